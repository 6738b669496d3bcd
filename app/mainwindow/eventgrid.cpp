/*
 * Builds the event grid: a QTableView whose cells come from an EventTableModel and are painted
 * through a delegate that adds icons, per-cell colours and plain-text tooltips. Public members
 * count rows and columns from 1 and convert to the model's 0-based indexes on every call, so a
 * result of 0 means "none". Column widths are kept both in the header and in the model. The
 * settingWidths_ flag marks width changes the grid makes itself, so the header's resize signal
 * writes back and reports only the other changes. While every row is hidden, heldRow_ keeps the
 * selected row so it can be selected again when rows return.
 */
#include "app/mainwindow/eventgrid.h"

#include "app/core/plaintext.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

using logengine::EventTableModel;

namespace {

// Short labels of the known-source pictures, by icon number.
QString sourceLabel(int n) {
    // Only numbers listed here get a label; any other number gets no text, so its picture is the
    // coloured square alone.
    static const QHash<int, const char*> labels = {
        {54, "ssh"}, {55, "su"},  {56, "sudo"}, {57, "aud"}, {58, "aud"}, {59, "cron"}, {60, "fw"},
        {61, "gc"},  {62, "gdm"}, {63, "kdm"},  {64, "hal"}, {65, "hal"}, {66, "if+"},  {67, "if-"},
        {68, "if~"}, {69, "if?"}, {70, "init"}, {71, "klog"}, {72, "log"}, {73, "log"}, {74, "pwr"},
        {75, "hal"}, {76, "pw"},  {77, "off"},  {78, "smrt"}, {79, "reg"}, {80, "usr"}, {81, "xi"},
        {82, "dns"}, {83, "dhcp"}, {84, "ca"},  {85, "tab"}, {86, "hp"},  {87, "nic"},  {89, "hp"},
        {90, "cma"}, {91, "vc"},  {92, "http"}, {93, "kern"}, {94, "lgn"}, {95, "nam"}, {96, "nmb"},
        {97, "ntp"}, {98, "wbem"}, {99, "pam"}, {100, "pw"}, {101, "rc"},  {102, "rlg"}, {103, "rsh"},
        {104, "smb"}, {105, "vm"}, {106, "zmd"}};
    return QString::fromLatin1(labels.value(n, ""));
}

// Draws at twice the logical resolution: a 32x32 pixmap with device pixel ratio 2 is 16x16 logical
// pixels, so every coordinate below lies in 0..16. Numbers outside 51..106 come back as a fully
// transparent pixmap.
QPixmap drawIcon(int n) {
    const qreal dpr = 2.0;
    QPixmap pm(int(16 * dpr), int(16 * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (n == 51) {  // state: a page of text
        p.setPen(QColor(90, 90, 90));
        p.setBrush(QColor(250, 250, 245));
        p.drawRect(QRectF(3.5, 1.5, 9, 13));
        p.setPen(QColor(70, 110, 170));
        // Four text lines at y 4, 6, 8 and 10; 12 ends the loop. The half pixel puts the one-pixel
        // pen exactly on a pixel row.
        for (int y = 4; y <= 11; y += 2)
            p.drawLine(QPointF(5, y + 0.5), QPointF(11, y + 0.5));
    } else if (n == 53) {  // process: a cog
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 90, 150));
        // Eight teeth, one every 45 degrees, each a rectangle above the centre in a frame turned
        // about (8, 8); save/restore undoes the turn before the next tooth.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(8, 8);
            p.rotate(i * 45);
            p.drawRect(QRectF(-1.5, -7, 3, 4));
            p.restore();
        }
        // The body covers the teeth's inner ends, and the light hole of radius 2 is drawn last, on
        // top of it.
        p.drawEllipse(QPointF(8, 8), 5, 5);
        p.setBrush(QColor(250, 250, 250));
        p.drawEllipse(QPointF(8, 8), 2, 2);
    } else if (n == 52) {  // a source we know nothing about
        p.setPen(QColor(120, 120, 120));
        p.setBrush(QColor(220, 220, 220));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        QFont f;
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, "?");
    } else if (n >= 54 && n <= 106) {  // a known source: its own colour and name
        // Each known source gets a hue from its number; for example n = 54 gives 54*47 = 2538, and
        // 2538 % 360 = 18.
        const int hue = (n * 47) % 360;
        p.setPen(QColor::fromHsv(hue, 200, 110));
        p.setBrush(QColor::fromHsv(hue, 120, 235));
        QPainterPath path;
        path.addRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        p.drawPath(path);
        QFont f;
        const QString label = sourceLabel(n);
        // Longer labels get a smaller font so they fit in 16 pixels: four or more characters use 6
        // px, three use 7 px, shorter ones 9 px.
        f.setPixelSize(label.size() > 3 ? 6 : label.size() > 2 ? 7 : 9);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor::fromHsv(hue, 255, 70));
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, label);
    }
    return pm;
}

// A tooltip wraps only between words: a run of characters without a blank
// (a long line of one word) would run off the screen. Such runs are broken
// into lines no wider than `maxWidth` pixels in the tooltip's font.
QString breakLongRuns(const QString& text, const QFontMetrics& metrics, int maxWidth) {
    QString out;
    // Room for the text plus about one inserted break per 40 characters.
    out.reserve(text.size() + text.size() / 40);
    // Pixel width of the current run of non-blank characters since the last blank or inserted
    // break.
    int run = 0;
    for (const QChar c : text) {
        if (c.isSpace()) {
            // A blank resets the width count.
            run = 0;
        } else {
            const int w = metrics.horizontalAdvance(c);
            // A break goes in only before a character that would push a non-empty run past
            // maxWidth, so one character wider than maxWidth still gets a line of its own.
            // Example: with 10 px characters and maxWidth 25, "abcdef" becomes "ab\ncd\nef".
            if (run > 0 && run + w > maxWidth) {
                out += QLatin1Char('\n');
                run = 0;
            }
            run += w;
        }
        out += c;
    }
    return out;
}

// Delegate for every cell: it fills the style option from the model's icon, colour and row-select
// roles, and shows tooltips with long words broken.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(EventGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        // Other help events, and points that are not on a cell, go to the base class unchanged.
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = index.data(Qt::ToolTipRole).toString();
        const QScreen* screen = view->screen();
        // Long runs break at half the screen's available width, or at 600 px when the view has no
        // screen.
        const int maxWidth = screen ? screen->availableGeometry().width() / 2 : 600;
        // A log line is shown as it stands, never as markup.
        QToolTip::showText(event->globalPos(),
                           modForms::PlainToolTip(breakLongRuns(text, QFontMetrics(QToolTip::font()), maxWidth)),
                           view, option.rect);
        event->setAccepted(!text.isEmpty()); // an empty text hides the tip
        return event->isAccepted();
    }

protected:
    void initStyleOption(QStyleOptionViewItem* opt, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(opt, index);
        // A negative icon number means the cell has none; without an image list no icon is drawn
        // either.
        const int icon = index.data(EventTableModel::IconRole).toInt();
        if (icon >= 0 && grid_->imageList()) {
            opt->icon = grid_->imageList()->icon(icon);
            opt->features |= QStyleOptionViewItem::HasDecoration;
            opt->decorationSize = QSize(16, 16);
        }
        const QVariant fore = index.data(EventTableModel::ForeRgbRole);
        // Colours are stored as 0xRRGGBB; QColor::fromRgb treats the missing alpha as opaque, so
        // the masked values from setCellForeColor and setCellBackColor come back fully opaque.
        if (fore.isValid())
            opt->palette.setColor(QPalette::Text, QColor::fromRgb(fore.toUInt()));
        const QVariant back = index.data(EventTableModel::BackRgbRole);
        if (back.isValid())
            opt->backgroundBrush = QColor::fromRgb(back.toUInt());
        // A column whose rowSelect flag is off shows no selection highlight, although its row is
        // selected.
        if (!index.data(EventTableModel::RowSelectRole).toBool())
            opt->state &= ~QStyle::State_Selected;
        // No cell ever draws the focus frame.
        opt->state &= ~QStyle::State_HasFocus;
        opt->textElideMode = Qt::ElideRight;
    }

private:
    // The grid that owns this delegate; its image list is read on every paint, so setImageList
    // takes effect on the next repaint.
    EventGrid* grid_;
};

} // namespace

// Pictures are drawn on first request and cached by number; the cache is mutable so this const
// method can fill it. Later calls for the same number return the cached icon.
QIcon GridImageList::icon(int index) const {
    auto it = cache_.find(index);
    if (it == cache_.end())
        it = cache_.insert(index, QIcon(drawIcon(index)));
    return it.value();
}

const GridImageList& GridImageList::standard() {
    // One list shared by the whole process, built on the first call; every new grid starts with
    // it.
    static GridImageList list;
    return list;
}

EventGrid::EventGrid(QWidget* parent)
    : QTableView(parent), model_(new EventTableModel(this)), images_(&GridImageList::standard()) {
    setModel(model_);
    setItemDelegate(new GridDelegate(this));
    // The grid's small font: the stored column widths were made for it.
    QFont small = font();
    small.setPointSizeF(8.25);
    setFont(small);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setShowGrid(true);
    setGridStyle(Qt::DotLine);
    setIconSize(QSize(16, 16));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height taken from rowHeight_, 18 px until setDefaultRowHeight changes it.
    verticalHeader()->setDefaultSectionSize(rowHeight_);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setMinimumSectionSize(4);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    // Applies the default back colour to the palette's Base role, the colour behind the cells.
    setBackColor(backColor_);
    // A view without rows has no current row: while every row is hidden the
    // grid keeps the selected row's number, and selects it again when rows
    // come back without a selection.
    connect(model_, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { heldRow_ = selectedRow(); });
    connect(model_, &QAbstractItemModel::layoutChanged, this, [this] {
        // The held row is selected again only when no row is current and the view has rows;
        // setSelectedRow ignores it if that row is still hidden.
        if (!currentIndex().isValid() && heldRow_ > 0 && model_->rowCount() > 0)
            setSelectedRow(heldRow_);
    });
    // A reset drops the held row, so a new table never selects a row number left over from the old
    // one.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { heldRow_ = 0; });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // Header sections count from 0; listeners get the column numbered from 1.
        emit columnClick(section + 1);
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // Ignored while the grid sets widths itself and for sections with no model column;
        // otherwise the model keeps the width from the header.
        if (settingWidths_ || section >= model_->columnCount())
            return;
        model_->setColumnWidth(section, size);
        emit columnWidthChanged(section, size);
    });
}

EventGrid::~EventGrid() = default;

void EventGrid::clearColumns() {
    model_->clearColumns();
}

int EventGrid::addColumn(const QString& key, const QString& header, int headerAlign, int headerIcon, int width,
                         bool visible, bool fixedWidth, bool rowSelect) {
    // A header never shows cut: the width grows to the caption where the
    // font needs more than the given width.
    if (visible && width > 0 && !header.isEmpty()) {
        const QFontMetrics metrics(horizontalHeader()->font());
        // Example: with a caption 70 px wide and a header margin metric of 4, the width becomes
        // max(64, 70 + 8 + 4) = 82.
        width = std::max(width, metrics.horizontalAdvance(header) + 2 * style()->pixelMetric(QStyle::PM_HeaderMargin) + 4);
    }
    logengine::GridColumn c;
    c.key = key;
    c.header = header;
    c.headerAlign = headerAlign;
    c.headerIcon = headerIcon;
    c.width = width;
    c.visible = visible;
    c.fixedWidth = fixedWidth;
    c.rowSelect = rowSelect;
    // The model appends the column and returns its 0-based position; the caller gets it as
    // 1-based.
    const int at = model_->addColumn(c);
    // The flag keeps the header's resize signal from writing the width into the model again and
    // from emitting columnWidthChanged.
    settingWidths_ = true;
    QTableView::setColumnWidth(at, width);
    settingWidths_ = false;
    setColumnHidden(at, !visible);
    // Fixed columns cannot be resized by dragging the header edge.
    horizontalHeader()->setSectionResizeMode(at, fixedWidth ? QHeaderView::Fixed : QHeaderView::Interactive);
    return at + 1;
}

int EventGrid::columns() const {
    return model_->columnCount();
}

int EventGrid::columnIndex(const QString& key) const {
    // A model result of -1 for an unknown key becomes 0, the grid's "no such column".
    return model_->columnIndex(key) + 1;
}

QString EventGrid::columnKey(int col) const {
    // Numbers out of range give an empty string.
    return col >= 1 && col <= columns() ? model_->column(col - 1).key : QString();
}

QString EventGrid::columnTag(int col) const {
    return col >= 1 && col <= columns() ? model_->column(col - 1).tag : QString();
}

void EventGrid::setColumnTag(int col, const QString& tag) {
    if (col >= 1 && col <= columns())
        model_->setColumnTag(col - 1, tag);
}

int EventGrid::columnWidthPx(int col) const {
    // Reads the header's width, so a column resized by dragging reports its current size.
    return col >= 1 && col <= columns() ? QTableView::columnWidth(col - 1) : 0;
}

void EventGrid::setColumnWidthPx(int col, int width) {
    if (col < 1 || col > columns())
        return;
    // Both the view and the model get the width; the flag keeps the resize signal from storing it
    // a second time and from emitting columnWidthChanged.
    settingWidths_ = true;
    QTableView::setColumnWidth(col - 1, width);
    model_->setColumnWidth(col - 1, width);
    settingWidths_ = false;
}

void EventGrid::finishColumns(int) {
    horizontalHeader()->setSectionsMovable(false);
}

void EventGrid::clearRows() {
    model_->clearRows();
    // An empty grid, and the next log, start at the first column.
    horizontalScrollBar()->setValue(0);
}

qint64 EventGrid::rows() const {
    return model_->rows();
}

void EventGrid::setRows(qint64 rows) {
    model_->setRows(rows);
}

qint64 EventGrid::selectedRow() const {
    const QModelIndex i = currentIndex();
    // With no current index, the held row is reported only while the view is empty and the held
    // row still exists; otherwise 0.
    if (!i.isValid())
        return model_->rowCount() == 0 && heldRow_ <= rows() ? heldRow_ : 0;
    // View rows leave hidden rows out, so the view row is mapped back to the table row before
    // adding 1.
    return model_->rowOfViewRow(i.row()) + 1;
}

void EventGrid::setSelectedRow(qint64 row) {
    // Rows out of range, and a grid without columns, are ignored: the index below needs column 0
    // to exist.
    if (row < 1 || row > rows() || columns() == 0)
        return;
    // Visibility is published before the mapping, so hidden rows are counted as the view will
    // count them.
    model_->publishVisibility();
    const qint64 v = model_->viewRowOfRow(row - 1);
    if (v < 0)
        return;  // a hidden row cannot be selected
    const QModelIndex i = model_->index(int(v), 0);
    // ClearAndSelect with Rows replaces any selection with the whole row and makes it current,
    // which emits selectionChange when the row differs from the previous one.
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Goes through the scrollTo override, so the sideways scroll stays put.
    scrollTo(i);
}

bool EventGrid::rowVisible(qint64 row) const {
    return row >= 1 && row <= rows() && model_->rowVisible(row - 1);
}

void EventGrid::setRowVisible(qint64 row, bool visible) {
    if (row < 1 || row > rows())
        return;
    model_->setRowVisible(row - 1, visible);
}

void EventGrid::showAllRows() {
    model_->showAllRows();
}

qint64 EventGrid::findText(int col, const QString& text, qint64 from, int direction) const {
    // Numbers convert both ways: from = 0 becomes -1 for the model, and a model result of -1
    // (nothing found) becomes 0.
    return model_->findText(col - 1, text, from - 1, direction) + 1;
}

qint64 EventGrid::findDate(int col, const QString& lowerTrimmed, qint64 last) const {
    return model_->findDate(col - 1, lowerTrimmed, last - 1) + 1;
}

void EventGrid::setDefaultRowHeight(int px) {
    rowHeight_ = px;
    // Only the default size changes; rows are fixed-height, so every row takes it.
    verticalHeader()->setDefaultSectionSize(px);
}

void EventGrid::showTable(std::shared_ptr<const logengine::EventTable> table) {
    // A null table goes to the model with no background reading started.
    if (table)
        MappedLog::warmInBackground(table->logPtr());
    model_->setTable(std::move(table));
}

QString EventGrid::cellText(qint64 row, int col) const {
    return model_->cellText(row - 1, col - 1);
}

QString EventGrid::displayText(qint64 row, int col) const {
    return model_->displayText(row - 1, col - 1);
}

void EventGrid::setCellText(qint64 row, int col, const QString& text) {
    if (row >= 1 && row <= rows() && col >= 1 && col <= columns())
        model_->setCellText(row - 1, col - 1, text);
}

void EventGrid::setCellTextAlign(qint64 row, int col, int flags) {
    if (row >= 1 && row <= rows() && col >= 1 && col <= columns())
        model_->setCellTextAlign(row - 1, col - 1, flags);
}

int EventGrid::cellIcon(qint64 row, int col) const {
    return model_->cellIcon(row - 1, col - 1);
}

void EventGrid::setCellIcon(qint64 row, int col, int icon) {
    if (row >= 1 && row <= rows() && col >= 1 && col <= columns())
        model_->setCellIcon(row - 1, col - 1, icon);
}

void EventGrid::setCellForeColor(qint64 row, int col, const QColor& c) {
    if (row >= 1 && row <= rows() && col >= 1 && col <= columns())
        model_->setCellForeColor(row - 1, col - 1, c.rgb() & 0xFFFFFF);
}

void EventGrid::setCellBackColor(qint64 row, int col, const QColor& c) {
    if (row >= 1 && row <= rows() && col >= 1 && col <= columns())
        model_->setCellBackColor(row - 1, col - 1, c.rgb() & 0xFFFFFF);
}

void EventGrid::sort() {
    // Only the first key sorts; with no keys, or a column out of range, the order stays as it is.
    if (sort_.keys.empty())
        return;
    const SortKey& k = sort_.keys.front();
    if (k.column < 1 || k.column > columns())
        return;
    // The key's column is 1-based and becomes 0-based here; its type value goes to the engine's
    // SortType as it stands.
    model_->sortRows(k.column - 1, logengine::SortType(k.type), k.order == SortDescending);
}

void EventGrid::setRedraw(bool on) {
    // Visibility is published before drawing resumes, so the first repaint leaves out rows hidden
    // while drawing was off.
    if (on)
        model_->publishVisibility();
    model_->setRedraw(on);
    setUpdatesEnabled(on);
    if (on)
        viewport()->update();
}

void EventGrid::setImageList(const GridImageList* list) {
    images_ = list;
    viewport()->update();
}

void EventGrid::setBackgroundPicture(const QPixmap& picture) {
    background_ = picture;
    viewport()->update();
}

void EventGrid::clearBackgroundPicture() {
    background_ = QPixmap();
    viewport()->update();
}

void EventGrid::setBackColor(const QColor& c) {
    backColor_ = c;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, c);
    setPalette(pal);
}

void EventGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    QScrollBar* sideways = horizontalScrollBar();
    // The base scrollTo may also scroll sideways to reach the cell; the saved horizontal position
    // is restored right after, so only vertical movement remains.
    const int kept = sideways->value();
    QTableView::scrollTo(index, hint);
    sideways->setValue(kept);
}

void EventGrid::paintEvent(QPaintEvent* e) {
    // The picture shows only while the table has no rows.
    if (!background_.isNull() && model_->rows() == 0) {
        QPainter p(viewport());
        const QSize s = background_.deviceIndependentSize().toSize();
        const QRect r = viewport()->rect();
        // Near the top rather than centred: windows that open over the middle
        // of the main window (welcome, About) leave the picture in view.
        p.drawPixmap(r.center().x() - s.width() / 2, std::min(r.center().y() - s.height() / 2, 8), background_);
    }
    // The picture is drawn first, so the table's own painting goes over it.
    QTableView::paintEvent(e);
}

void EventGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    const QModelIndex i = indexAt(e->position().toPoint());
    // A double-click outside a cell emits nothing; the base handler is never called, and the event
    // is accepted either way.
    if (i.isValid())
        emit dblClick(model_->rowOfViewRow(i.row()) + 1, i.column() + 1);
    e->accept();
}

void EventGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // Emits only when the current row changes, not when the current cell moves to another column
    // of the same row.
    if (current.isValid() && (!previous.isValid() || current.row() != previous.row()))
        emit selectionChange(model_->rowOfViewRow(current.row()) + 1, current.column() + 1);
}
