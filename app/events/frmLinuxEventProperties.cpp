/*
 * Shows one syslog event from an EventRowSource in a single detail window that is reused. From
 * there the user can step through the grid's visible rows, copy the event, search the web for its
 * message or source, and open the form for submitting source information. linuxEventProperties
 * creates the window on demand and keeps it in gInstance. Close events, the destructor and
 * UnloadLinuxEventProperties clear that pointer, and ForgetEventRowSource detaches a grid that
 * goes away. OpenEventDetails and step both fill the labels through FillFromRow and pass the
 * returned source key to modLinux::SourceDescription, then use a QPointer to check that the window
 * still exists. Keys are caught by an event filter on every child, so paging, help and Escape work
 * wherever the focus is.
 */
#include "app/events/frmLinuxEventProperties.h"

#include "app/core/modHandleErr.h"
#include "app/core/plaintext.h"
#include "app/core/settings.h"
#include "app/core/shellutils.h"
#include "app/events/eventpictures.h"
#include "app/events/frmSubmitSourceInfo.h"
#include "app/events/sourceinfo.h"
#include "app/info/inetreader.h"
#include "app/logs/engine/text1252.h"
#include "platform/shell/shell.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <algorithm>

namespace {

// A QPointer becomes null by itself when the window is deleted. The explicit resets clear it
// earlier, at close, while the window still waits for deletion.
QPointer<frmLinuxEventProperties> gInstance;

// The search page of the public web search the two search buttons use.
const QString kSearchPage = QStringLiteral("https://www.google.com/search");
// The topic the unmodified F1 key opens in handleKey.
const QString kHelpTopic = QStringLiteral("_messages/messages-evntprop.htm");

// Addresses that inet::IsWebAddress rejects are dropped silently; only accepted ones go to the
// shell.
void openLink(const QUrl& url) {
    if (inet::IsWebAddress(url)) zhq::shell::openUrl(url);
}

// The picture of each outcome and its tooltip.
struct MarkLook {
    QColor colour;
    const char* tip;
};

// Each helper creates a control as a child of parent at a fixed pixel geometry. Qt's parent
// ownership deletes these controls together with the window.
QLabel* label(QWidget* parent, const QString& text, const QRect& at) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(at);
    return l;
}

QLabel* iconLabel(QWidget* parent, const QPixmap& picture, const QPoint& at) {
    auto* l = new QLabel(parent);
    l->setPixmap(picture);
    // The label takes exactly the picture's size, so callers give only its top-left corner.
    l->setGeometry(QRect(at, picture.size()));
    return l;
}

QPlainTextEdit* readOnlyBox(QWidget* parent, const QRect& at) {
    auto* t = new QPlainTextEdit(parent);
    t->setReadOnly(true);
    t->setGeometry(at);
    // The vertical bar is always shown and the horizontal one never, so long lines wrap to the box
    // width instead of scrolling sideways.
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; }"));
    return t;
}

// A link button: flat, blue underlined text, a hand cursor.
QPushButton* linkButton(QWidget* parent, const QString& text, const QRect& at) {
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: #0000c0; text-decoration: underline; border: none; "
                                    "text-align: right; }"));
    b->setGeometry(at);
    return b;
}

QToolButton* pictureButton(QWidget* parent, const QPixmap& picture, const QString& tip, const QRect& at) {
    auto* b = new QToolButton(parent);
    b->setIcon(QIcon(picture));
    b->setIconSize(picture.size());
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setGeometry(at);
    return b;
}

QGroupBox* frame(QWidget* parent, const QString& title, const QRect& at) {
    auto* g = new QGroupBox(title, parent);
    g->setGeometry(at);
    return g;
}

} // namespace

// WA_DeleteOnClose deletes the window after it closes. The next linuxEventProperties call then
// builds a fresh one.
frmLinuxEventProperties::frmLinuxEventProperties(QWidget* parent) : QWidget(parent, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("/var/log/messages"));
    build();
    modForms::PlainTextLabels(this);
}

// gInstance is cleared only while it still points here, so a newer instance is not forgotten.
frmLinuxEventProperties::~frmLinuxEventProperties() {
    if (gInstance == this) gInstance = nullptr;
}

void frmLinuxEventProperties::build() {
    // Client area 6990 x 8820 twips.
    setFixedSize(466, 588);
    // This blue is the background the legend's shadow rims are drawn against.
    // setAutoFillBackground makes the widget paint its palette's Window colour.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(111, 161, 217));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* band = new QLabel(this);
    band->setObjectName(QStringLiteral("picFarbbandBlau"));
    band->setGeometry(0, 0, 466, 38);
    band->setPixmap(eventpictures::colourBand(466, 38));
    // Laid over the colour band with the band's full height; QLabel's default vertical centring
    // places the heading in the middle of the band.
    lbEventProperties = label(this, QStringLiteral("Event Properties"), QRect(14, 0, 300, 38));
    QFont heading = font();
    heading.setPointSize(heading.pointSize() + 5);
    heading.setBold(true);
    lbEventProperties->setFont(heading);
    lbEventProperties->setStyleSheet(QStringLiteral("color: white;"));

    QFont bold = font();
    bold.setBold(true);

    auto* dateFrame = frame(this, QStringLiteral(" Date and Time "), QRect(8, 46, 450, 52));
    iconLabel(dateFrame, eventpictures::calendar(), QPoint(12, 24));
    lbDate = label(dateFrame, QString(), QRect(34, 22, 110, 20));
    iconLabel(dateFrame, eventpictures::clock(), QPoint(150, 24));
    lbTime = label(dateFrame, QString(), QRect(172, 22, 100, 20));
    lbEventPraefix = label(dateFrame, QStringLiteral("Event #"), QRect(300, 22, 50, 20));
    lbEventNumber = label(dateFrame, QString(), QRect(350, 22, 90, 20));
    // The event number uses the system's fixed-width font in bold and is right-aligned.
    // FillFromRow pads it with leading blanks.
    QFont numberFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    numberFont.setBold(true);
    lbEventNumber->setFont(numberFont);
    lbEventNumber->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* messageFrame = frame(this, QStringLiteral(" Event Message "), QRect(8, 104, 450, 166));
    iconLabel(messageFrame, eventpictures::host(), QPoint(12, 24));
    lbHost = label(messageFrame, QString(), QRect(34, 22, 400, 20));
    lbHost->setFont(bold);
    txtbMessage = readOnlyBox(messageFrame, QRect(12, 46, 426, 90));
    cmdMessageSearch = linkButton(messageFrame, QStringLiteral("internet search"), QRect(318, 138, 120, 22));

    auto* processFrame = frame(this, QStringLiteral(" Process "), QRect(8, 276, 450, 50));
    iconLabel(processFrame, eventpictures::process(), QPoint(12, 24));
    lbProcess = label(processFrame, QString(), QRect(34, 22, 400, 20));

    auto* sourceFrame = frame(this, QStringLiteral(" Source "), QRect(8, 332, 450, 190));
    picSource = new QLabel(sourceFrame);
    picSource->setGeometry(12, 22, 32, 32);
    picSource->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbSource = label(sourceFrame, QString(), QRect(52, 20, 360, 18));
    lbSource->setFont(bold);
    imgSourceStar = new QLabel(sourceFrame);
    imgSourceStar->setGeometry(422, 20, 16, 16);
    lbSourceHeader = label(sourceFrame, QString(), QRect(52, 38, 386, 18));
    txtbSourceDesc = readOnlyBox(sourceFrame, QRect(12, 60, 426, 98));
    cmdSendSourceInformation = new QPushButton(QStringLiteral("source information"), sourceFrame);
    cmdSendSourceInformation->setGeometry(12, 160, 140, 24);
    // The button starts hidden, and ShowSubmittedSource hides it again after a submission.
    cmdSendSourceInformation->hide();
    cmdSourceSearch = linkButton(sourceFrame, QStringLiteral("internet search"), QRect(318, 162, 120, 22));

    // The legend of the four stars.
    struct Legend {
        const char* name;
        const char* text;
        QColor colour;
        QColor star;
    };
    const Legend legend[] = {
        {"lbSourceQuelle1", "Source not found!", QColor(128, 128, 128), eventpictures::kStarGrey},
        {"lbSourceQuelle2", "QYB Source!", QColor(0, 0, 192), eventpictures::kStarBlue},
        {"lbSourceQuelle3", "Cache Source!", QColor(255, 128, 0), eventpictures::kStarOrange},
        {"lbSourceQuelle4", " Internet Source! ", QColor(255, 255, 0), eventpictures::kStarYellow},
    };
    QFont legendFont = font();
    legendFont.setBold(true);
    legendFont.setPointSizeF(legendFont.pointSizeF() * 0.9);
    // The metrics are taken from the legend font itself, 90 percent of the window font and bold,
    // so measured widths match what is drawn.
    const QFontMetrics metrics(legendFont);
    // Two rows of two, left of the picture buttons; the second column starts
    // after the wider text of the first, with a gap before its stars.
    const int firstColumn = std::max(metrics.horizontalAdvance(QString::fromLatin1(legend[0].text)),
                                     metrics.horizontalAdvance(QString::fromLatin1(legend[2].text)));
    // The first column needs an 18-pixel star, its wider text, 4 pixels of text padding and an
    // 8-pixel gap. If that text measures 100 pixels the sum is 130, and the minimum lifts it to
    // 132. At 120 pixels the column is 150.
    const int secondColumn = std::max(132, 18 + firstColumn + 4 + 8);
    for (int i = 0; i < 4; ++i) {
        const Legend& l = legend[i];
        // i % 2 picks the column and i / 2 the row: entry 0 at (10, 532), 1 at (10 + secondColumn,
        // 532), 2 at (10, 556), 3 at (10 + secondColumn, 556).
        const QPoint at(10 + (i % 2) * secondColumn, 532 + (i / 2) * 24);
        const QString caption = QString::fromLatin1(l.text);
        iconLabel(this, eventpictures::star(l.star), at + QPoint(0, 2));
        QLabel* text = label(this, caption,
                             QRect(at + QPoint(18, 0), QSize(metrics.horizontalAdvance(caption) + 4, 20)));
        text->setObjectName(QString::fromLatin1(l.name));
        text->setFont(legendFont);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(l.colour.name()));
        // A dark rim keeps the grey, orange and yellow texts readable on the
        // window's blue.
        auto* rim = new QGraphicsDropShadowEffect(text);
        rim->setOffset(1, 1);
        rim->setBlurRadius(2);
        rim->setColor(QColor(0, 0, 32, 230));
        text->setGraphicsEffect(rim);
    }

    cmdUp = pictureButton(this, eventpictures::stepUp(), QStringLiteral(" previous event "),
                          QRect(300, 544, 30, 30));
    cmdDown = pictureButton(this, eventpictures::stepDown(), QStringLiteral(" next event "),
                            QRect(334, 544, 30, 30));
    cmdCopy = pictureButton(this, eventpictures::copy(), QStringLiteral(" copy the event "),
                            QRect(384, 544, 30, 30));
    cmdExit = pictureButton(this, eventpictures::exit(), QStringLiteral(" close "), QRect(426, 544, 30, 30));

    connect(cmdUp, &QToolButton::clicked, this, [this] { cmdUp_Click(); });
    connect(cmdDown, &QToolButton::clicked, this, [this] { cmdDown_Click(); });
    connect(cmdCopy, &QToolButton::clicked, this, [this] { cmdCopy_Click(); });
    connect(cmdExit, &QToolButton::clicked, this, [this] { cmdExit_Click(); });
    connect(cmdMessageSearch, &QPushButton::clicked, this, [this] { cmdMessageSearch_Click(); });
    connect(cmdSourceSearch, &QPushButton::clicked, this, [this] { cmdSourceSearch_Click(); });
    connect(cmdSendSourceInformation, &QPushButton::clicked, this,
            [this] { cmdSendSourceInformation_Click(); });

    // The window starts on the searching mark until a later call sets an outcome. The filter loop
    // below reaches only children that exist at that point, so it has to run last in build.
    setSourceMark(SourceMark::Searching);
    // The window sees every key before the control that has the focus.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

// mark_ keeps the current outcome. Each outcome gets a star colour matching the legend: grey for
// not found, blue for built-in, orange for cache, yellow for online. Searching shows a magnifier
// instead.
void frmLinuxEventProperties::setSourceMark(SourceMark mark) {
    mark_ = mark;
    switch (mark) {
    case SourceMark::Searching:
        imgSourceStar->setPixmap(eventpictures::magnifier());
        imgSourceStar->setToolTip(QStringLiteral(" searching for source information... "));
        break;
    case SourceMark::BuiltIn:
        imgSourceStar->setPixmap(eventpictures::star(eventpictures::kStarBlue));
        imgSourceStar->setToolTip(QStringLiteral(" source information retrieved from Talvenor "));
        break;
    case SourceMark::Cache:
        imgSourceStar->setPixmap(eventpictures::star(eventpictures::kStarOrange));
        imgSourceStar->setToolTip(QStringLiteral(" source information retrieved from cache "));
        break;
    case SourceMark::Online:
        imgSourceStar->setPixmap(eventpictures::star(eventpictures::kStarYellow));
        imgSourceStar->setToolTip(QStringLiteral(" source information retrieved from internet "));
        break;
    case SourceMark::NotFound:
        imgSourceStar->setPixmap(eventpictures::star(eventpictures::kStarGrey));
        imgSourceStar->setToolTip(QStringLiteral(" source information not found "));
        break;
    }
}

// The box is cleared first, so a null picture leaves it empty rather than showing the previous
// event's picture. A 64×48 picture in the 32×32 box becomes 32×24, while a 16×16 picture is shown
// as is.
void frmLinuxEventProperties::setSourcePicture(const QPixmap& picture) {
    picSource->clear();
    if (picture.isNull()) return;
    // Large pictures are shown at the box's size.
    picSource->setPixmap(
        picture.width() > picSource->width() || picture.height() > picSource->height()
            ? picture.scaled(picSource->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : picture);
}

// Without a row source nothing changes and an empty key comes back. The key is the source cell
// trimmed and lower-cased but not display-cut, because it serves as a lookup name, not as display
// text.
QString frmLinuxEventProperties::FillFromRow(qint64 r, bool withHeader) {
    if (!rows_) return QString();
    const EventRowSource& g = *rows_;
    // Labels show bounded texts: a line of many megabytes would otherwise be
    // laid out whole.
    auto cell = [&](int col) { return logtext::displayCut(logtext::trimBlanks(g.cellText(r, col))); };
    const QString number = cell(eventcol::EventNumber);
    // The number sits right-aligned in a field of six digits; longer numbers
    // simply take more room.
    const int blanks = std::max<int>(0, int(6 - number.size()) * 2);
    const QString key = logtext::trimBlanks(g.cellText(r, eventcol::Source).toLower());
    lbDate->setText(cell(eventcol::Date));
    lbTime->setText(cell(eventcol::Time));
    lbHost->setText(cell(eventcol::Host));
    lbSource->setText(cell(eventcol::Source));
    // Only OpenEventDetails passes true. When stepping, lbSourceHeader keeps its text in this
    // method.
    if (withHeader) lbSourceHeader->setText(cell(eventcol::Source));
    lbProcess->setText(cell(eventcol::Process));
    // message_ keeps the whole trimmed message, and only the box gets the cut, so wholeMessage can
    // give the full text back.
    message_ = logtext::trimBlanks(g.cellText(r, eventcol::Message));
    txtbMessage->setPlainText(logtext::displayCut(message_));
    // For "42" there are (6 - 2) * 2 = 8 blanks before the digits. A seven-digit number would give
    // -2, which the max turns into no blanks.
    lbEventNumber->setText(QString(blanks, QLatin1Char(' ')) + number);
    return key;
}

// No row source, or a row outside 1..rows(), leaves the box empty. A negative icon index means the
// cell holds no icon.
void frmLinuxEventProperties::showGridIcon(qint64 row) {
    picSource->clear();
    if (!rows_ || row < 1 || row > rows_->rows()) return;
    const int icon = rows_->cellIcon(row, eventcol::SourceIcon);
    if (icon >= 0) setSourcePicture(rows_->iconPicture(icon));
}

void frmLinuxEventProperties::step(int direction) {
    if (!rows_) return;
    QPointer<frmLinuxEventProperties> alive(this);
    EventRowSource& g = *rows_;
    const qint64 count = g.rows();
    const qint64 selected = g.selectedRow();
    // Rows are 1-based. With 10 rows, stepping down from row 10 or up from row 1 does nothing.
    if (direction > 0 ? selected >= count : selected < 2) return;
    qint64 c = selected + direction;
    if (g.cellIcon(c, eventcol::State) < 0) return; // the grid shows no events
    if (!g.rowVisible(c)) {
        qint64 found = 0;
        // Rows hidden by a filter are skipped in the step direction. From row 5 going down with
        // rows 6 and 7 hidden and row 8 visible, c becomes 8. If no visible row is found, the
        // selection stays.
        for (qint64 r = c; r >= 1 && r <= count; r += direction) {
            if (g.rowVisible(r)) {
                found = r;
                break;
            }
        }
        if (found == 0) return;
        c = found;
    }
    g.setSelectedRow(c);
    // Only when the entry box shows the all-events form does it get "event number/row count", for
    // example "1234/5000". The event number comes from its cell, not from the row index.
    if (g.entryPosShowsAllEvents())
        g.setEntryPosText(g.cellText(c, eventcol::EventNumber) + QLatin1Char('/') + QString::number(count));
    showGridIcon(c);
    const QString key = FillFromRow(c, false);
    // The window and its row source are checked again after the lookup, so nothing below touches a
    // deleted window or a detached grid.
    modLinux::SourceDescription(key);
    if (!alive || !rows_) return;
    rows_->setSimpleText(logtext::trimBlanks(rows_->cellText(c, eventcol::Message)));
    update();
}

void frmLinuxEventProperties::cmdUp_Click() {
    EventHandler(QStringLiteral("frmLinuxEventProperties.cmdUp_Click"), ErrValue(), [&] { step(-1); });
}

void frmLinuxEventProperties::cmdDown_Click() {
    EventHandler(QStringLiteral("frmLinuxEventProperties.cmdDown_Click"), ErrValue(), [&] { step(+1); });
}

// When the box text is longer than kDisplayLimit and equals displayCut(message_), the box still
// shows this event's cut message, and the full stored message is returned. Otherwise the box text
// itself is returned.
QString frmLinuxEventProperties::wholeMessage() const {
    const QString shown = txtbMessage->toPlainText();
    return shown.size() > logtext::kDisplayLimit && shown == logtext::displayCut(message_) ? message_ : shown;
}

QString frmLinuxEventProperties::EventText() const {
    QString date = lbDate->text();
    // A double blank in the date becomes one, so "Jan  5" becomes "Jan 5".
    date.replace(QLatin1String("  "), QLatin1String(" "));
    // CRLF is folded to LF first, so the later LF-to-CRLF step cannot produce "\r\r\n". For
    // example, "a\rb\nc" becomes "a\r\nb\r\nc".
    auto crlf = [](QString s) {
        s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return s.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    };
    const QStringList lines{
        QStringLiteral(" "),
        QStringLiteral("Event # ") + logtext::trimBlanks(lbEventNumber->text()),
        QStringLiteral(" "),
        QStringLiteral("Date: ") + date,
        QStringLiteral("Time: ") + lbTime->text(),
        QStringLiteral(" "),
        QStringLiteral("Host: ") + lbHost->text(),
        QStringLiteral(" "),
        QStringLiteral("Message"),
        QStringLiteral("-------"),
        crlf(wholeMessage()),
        QStringLiteral(" "),
        QStringLiteral("Process: ") + lbProcess->text(),
        QStringLiteral(" "),
        QStringLiteral("Source:             ") + lbSource->text(),
        QStringLiteral("Source Full Name:   ") + lbSourceHeader->text(),
        QStringLiteral(" "),
        QStringLiteral("Source Description"),
        QStringLiteral("------------------"),
        crlf(txtbSourceDesc->toPlainText()),
        QStringLiteral(" "),
        QStringLiteral(" "),
    };
    // Every line, the single-blank spacer lines included, ends in CRLF.
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1String("\r\n");
    return text;
}

void frmLinuxEventProperties::cmdCopy_Click() {
    EventHandler(QStringLiteral("frmLinuxEventProperties.cmdCopy_Click"), ErrValue(), [&] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(EventText());
    });
}

namespace {
// The query must already be percent-encoded. In a query "+" stands for a blank, so the search
// reads "linux" followed by the query.
QUrl searchAddress(const QByteArray& query) {
    return QUrl::fromEncoded(kSearchPage.toLatin1() + "?q=linux+" + query, QUrl::StrictMode);
}
} // namespace

QUrl frmLinuxEventProperties::MessageSearchAddress() const {
    // The message is capped at kDisplayLimit characters and trimmed, then wrapped in encoded
    // quotes for a phrase search. "disk full" gives q=linux+%22disk%20full%22.
    const QByteArray text = QUrl::toPercentEncoding(wholeMessage().left(logtext::kDisplayLimit).trimmed());
    return searchAddress("%22" + text + "%22");
}

QUrl frmLinuxEventProperties::SourceSearchAddress() const {
    const QString source = lbSource->text().trimmed();
    const QByteArray text = QUrl::toPercentEncoding(source);
    // A source is quoted only when it contains a blank: "cron" gives linux+cron, while "usb hub"
    // gives linux+%22usb%20hub%22.
    return searchAddress(source.contains(QLatin1Char(' ')) ? "%22" + text + "%22" : text);
}

void frmLinuxEventProperties::cmdMessageSearch_Click() {
    EventHandler(QStringLiteral("frmLinuxEventProperties.cmdMessageSearch_Click"), ErrValue(),
                 [&] { openLink(MessageSearchAddress()); });
}

void frmLinuxEventProperties::cmdSourceSearch_Click() {
    EventHandler(QStringLiteral("frmLinuxEventProperties.cmdSourceSearch_Click"), ErrValue(),
                 [&] { openLink(SourceSearchAddress()); });
}

void frmLinuxEventProperties::cmdSendSourceInformation_Click() {
    EventHandler(QStringLiteral("frmLinuxEventProperties.cmdSendSourceInformation_Click"), ErrValue(), [&] {
        frmSubmitSourceInfo::OpenFor(*this, lbSource->text());
    });
}

// Shows an entry that has just been submitted: header and description are replaced, the cache star
// is set, and the send button is hidden.
void frmLinuxEventProperties::ShowSubmittedSource(const QString& fullName, const QString& description) {
    lbSourceHeader->setText(fullName);
    txtbSourceDesc->setPlainText(description);
    setSourceMark(SourceMark::Cache);
    cmdSendSourceInformation->hide();
}

void frmLinuxEventProperties::cmdExit_Click() {
    EventHandler(QStringLiteral("frmLinuxEventProperties.cmdExit_Click"), ErrValue(), [&] { close(); });
}

void frmLinuxEventProperties::Form_Activate() {
    EventHandler(QStringLiteral("frmLinuxEventProperties.Form_Activate"), ErrValue(), [&] {
        // The cache holds lower-case names, as the lookup writes them.
        const QString path = modLinux::SourceCachePicturePath(lbSource->text().toLower());
        if (QFile::exists(path)) {
            QPixmap picture;
            if (picture.load(path)) {
                setSourcePicture(picture);
                return;
            }
            // A picture that does not load would fail every time: drop it.
            QFile::remove(path);
        }
        // Without a loadable cached picture, the grid icon of the selected row is shown. Without a
        // row source, row 0 makes showGridIcon only clear the box.
        showGridIcon(rows_ ? rows_->selectedRow() : 0);
    });
}

// Returns true for keys it handles, so the filter swallows them. F1 counts only without Shift,
// Ctrl or Alt, while PageUp, PageDown and Escape count with any modifiers.
bool frmLinuxEventProperties::handleKey(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (e->key()) {
    case Qt::Key_F1:
        if (mods) return false;
        EventHandler(QStringLiteral("frmLinuxEventProperties.Form_KeyDown(KeyCode,Shift)"),
                     ErrValue{int(112), int(0)}, [&] { modHelp::HTMLHelp_ShowTopic(kHelpTopic); });
        return true;
    case Qt::Key_PageUp:
        cmdUp_Click();
        return true;
    case Qt::Key_PageDown:
        cmdDown_Click();
        return true;
    case Qt::Key_Escape:
        EventHandler(QStringLiteral("frmLinuxEventProperties.Form_KeyPress(KeyAscii)"), ErrValue(int(27)),
                     [&] { close(); });
        return true;
    default:
        return false;
    }
}

// Only key presses on widgets inside this window are examined. Keys handleKey declines go on to
// the focused control as usual.
bool frmLinuxEventProperties::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        if (handleKey(static_cast<QKeyEvent*>(event))) return true;
    return QWidget::eventFilter(watched, event);
}

// Covers key presses delivered to the window itself, which is not among the filtered children.
void frmLinuxEventProperties::keyPressEvent(QKeyEvent* event) {
    if (!handleKey(event)) QWidget::keyPressEvent(event);
}

bool frmLinuxEventProperties::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) Form_Activate();
    // gInstance is cleared when the window closes, not when it is deleted later. A call to
    // linuxEventProperties in between therefore builds a new window instead of returning the
    // closing one.
    if (event->type() == QEvent::Close && gInstance == this) gInstance = nullptr;
    return QWidget::event(event);
}

// Builds the window lazily, without a parent, so it is a top-level window of its own.
frmLinuxEventProperties& linuxEventProperties() {
    if (!gInstance) gInstance = new frmLinuxEventProperties(nullptr);
    return *gInstance;
}

bool linuxEventPropertiesLoaded() {
    return !gInstance.isNull();
}

void UnloadLinuxEventProperties() {
    if (gInstance) {
        frmLinuxEventProperties* form = gInstance;
        // gInstance is cleared before close, so the close path finds it already null.
        gInstance = nullptr;
        form->close();
    }
}

// Only the window that shows this grid lets go of it. Afterwards FillFromRow and step do nothing
// until a new row source is set.
void ForgetEventRowSource(EventRowSource* source) {
    if (gInstance && gInstance->rowSource() == source) gInstance->setRowSource(nullptr);
}

void OpenEventDetails(EventRowSource& grid, qint64 r, QWidget* over) {
    // Nothing opens without a messages view, for an empty grid, for a row outside 1..rows(), or
    // for a row whose state icon is negative.
    if (!grid.messagesView() || grid.rows() < 1 || r < 1 || r > grid.rows()) return;
    if (grid.cellIcon(r, eventcol::State) < 0) return;
    frmLinuxEventProperties& form = linuxEventProperties();
    // The window is placed only when it is not yet visible, so an open window stays where it is.
    if (over && !form.isVisible()) {
        // Opens over the centre of the window it was asked from, on its screen.
        QRect place(QPoint(), form.frameGeometry().size());
        place.moveCenter(over->frameGeometry().center());
        if (const QScreen* screen = over->screen()) {
            const QRect free = screen->availableGeometry();
            // Keeps the window inside the free screen area. With free.right() at 1919, a width of
            // 466 and a centred left of 1700, the left edge becomes min(1700, 1453) = 1453.
            place.moveLeft(std::max(free.left(), std::min(place.left(), free.right() - place.width())));
            place.moveTop(std::max(free.top(), std::min(place.top(), free.bottom() - place.height())));
        }
        form.move(place.topLeft());
    }
    QPointer<frmLinuxEventProperties> alive(&form);
    form.setRowSource(&grid);
    const QString key = form.FillFromRow(r, true);
    form.show();
    form.raise();
    form.activateWindow();
    // Pending non-input events, paint among them, run before the source lookup. They may end the
    // window, so alive is checked first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!alive) return;
    modLinux::SourceDescription(key);
}
