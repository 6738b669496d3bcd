#include "app/logs/engine/eventmodel.h"

#include "app/logs/engine/text1252.h"

namespace logengine {

EventTableModel::EventTableModel(QObject* parent) : QAbstractTableModel(parent) {}

Field EventTableModel::fieldFor(const QString& key) const {
    static const QHash<QString, Field> fields = {
        {"state", Field::State},         {"date", Field::Date},
        {"time", Field::Time},           {"host", Field::Host},
        {"sourceicon", Field::SourceIcon}, {"source", Field::Source},
        {"processicon", Field::ProcessIcon}, {"process", Field::Process},
        {"eventnumber", Field::EventNumber}, {"message", Field::Message},
        {"col1", Field::RowNumber},      {"col2", Field::WholeLine}};
    return fields.value(key, Field::None);
}

void EventTableModel::clearColumns() {
    beginResetModel();
    columns_.clear();
    cells_.clear();
    endResetModel();
}

int EventTableModel::addColumn(const GridColumn& c) {
    const int at = int(columns_.size());
    beginInsertColumns({}, at, at);
    columns_.push_back(c);
    columns_.back().field = fieldFor(c.key);
    endInsertColumns();
    return at;
}

int EventTableModel::columnIndex(const QString& key) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].key == key)
            return i;
    return -1;
}

void EventTableModel::clearRows() {
    beginResetModel();
    rows_ = 0;
    table_.reset();
    perm_.clear();
    perm_.shrink_to_fit();
    cells_.clear();
    hidden_.clear();
    endResetModel();
}

void EventTableModel::setRows(qint64 rows) {
    // A model row is an int; more rows than that cannot be shown.
    rows = std::clamp<qint64>(rows, 0, std::numeric_limits<int>::max() - 1);
    beginResetModel();
    rows_ = rows;
    perm_.clear();
    perm_.shrink_to_fit();
    cells_.clear();
    hidden_.clear();
    endResetModel();
}

void EventTableModel::setTable(std::shared_ptr<const EventTable> table) {
    beginResetModel();
    table_ = std::move(table);
    perm_.clear();
    perm_.shrink_to_fit();
    endResetModel();
}

qint64 EventTableModel::lineOfRow(qint64 row) const {
    if (!table_ || row < 0 || row >= rows_)
        return -1;
    const qint64 base = baseRow(row);
    const qint64 lines = qint64(table_->lineCount());
    const qint64 line = table_->kind() == EventTable::Kind::Syslog ? rows_ - base - 1 : base;
    return line < lines ? line : -1;
}

const EventTableModel::Cell* EventTableModel::findCell(qint64 row, int col) const {
    if (cells_.isEmpty())
        return nullptr;
    auto it = cells_.constFind(cellKey(baseRow(row), col));
    return it == cells_.constEnd() ? nullptr : &it.value();
}

EventTableModel::Cell& EventTableModel::cellFor(qint64 row, int col) {
    return cells_[cellKey(baseRow(row), col)];
}

void EventTableModel::changed(qint64 row, int col) {
    if (!redraw_) {
        dirty_ = true;
        return;
    }
    const QModelIndex i = index(int(row), col);
    emit dataChanged(i, i);
}

QString EventTableModel::cellText(qint64 row, int col) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= columns_.size())
        return {};
    if (const Cell* c = findCell(row, col); c && c->text)
        return *c->text;
    const qint64 line = lineOfRow(row);
    if (line < 0)
        return {};
    return logtext::fromAnsi(table_->cellText(uint64_t(line), columns_[col].field));
}

int EventTableModel::cellIcon(qint64 row, int col) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= columns_.size())
        return -1;
    if (const Cell* c = findCell(row, col); c && c->icon)
        return *c->icon;
    const qint64 line = lineOfRow(row);
    return line < 0 ? -1 : table_->cellIcon(uint64_t(line), columns_[col].field);
}

void EventTableModel::setCellText(qint64 row, int col, const QString& text) {
    cellFor(row, col).text = text;
    changed(row, col);
}
void EventTableModel::setCellIcon(qint64 row, int col, int icon) {
    cellFor(row, col).icon = icon;
    changed(row, col);
}
void EventTableModel::setCellForeColor(qint64 row, int col, uint rgb) {
    cellFor(row, col).fore = rgb;
    changed(row, col);
}
void EventTableModel::setCellBackColor(qint64 row, int col, uint rgb) {
    cellFor(row, col).back = rgb;
    changed(row, col);
}
void EventTableModel::setCellTextAlign(qint64 row, int col, int flags) {
    cellFor(row, col).align = flags;
    changed(row, col);
}

bool EventTableModel::rowVisible(qint64 row) const {
    return !hidden_.contains(baseRow(row));
}

void EventTableModel::setRowVisible(qint64 row, bool visible) {
    if (visible)
        hidden_.remove(baseRow(row));
    else
        hidden_.insert(baseRow(row), true);
}

void EventTableModel::sortRows(int col, SortType type, bool descending) {
    if (col < 0 || col >= columns_.size() || rows_ == 0)
        return;
    const qint64 lines = table_ ? qint64(table_->lineCount()) : 0;
    const bool syslog = table_ && table_->kind() == EventTable::Kind::Syslog;
    const int threads = linescan::defaultThreads();
    RowOrder perm;
    if (table_ && lines == rows_) {
        // The usual case: every row holds a line; turn lines into rows in place.
        perm = sortLines(*table_, columns_[col].field, type, descending, threads);
        if (syslog) {
            const int pieces = int(std::min<qint64>(std::max<qint64>(rows_ / 65536, 1), 1024));
            linescan::parallelFor(pieces, threads, [&](int p) {
                const qint64 b = rows_ * p / pieces, e = rows_ * (p + 1) / pieces;
                for (qint64 i = b; i < e; ++i)
                    perm[size_t(i)] = uint32_t(rows_ - 1 - perm[size_t(i)]);
            });
        }
    } else {
        // Rows without a line hold no text: first when ascending, last otherwise.
        perm.reserve(size_t(rows_));
        std::vector<uint32_t> spare;
        for (qint64 b = 0; b < rows_; ++b) {
            const qint64 line = syslog ? rows_ - b - 1 : b;
            if (!table_ || line >= lines)
                spare.push_back(uint32_t(b));
        }
        if (!descending)
            perm.insert(perm.end(), spare.begin(), spare.end());
        if (table_ && lines > 0) {
            for (uint32_t line : sortLines(*table_, columns_[col].field, type, descending, threads)) {
                const qint64 b = syslog ? rows_ - 1 - qint64(line) : qint64(line);
                if (b >= 0 && b < rows_)
                    perm.push_back(uint32_t(b));
            }
        }
        if (descending)
            perm.insert(perm.end(), spare.begin(), spare.end());
    }
    emit layoutAboutToBeChanged();
    perm_.swap(perm);
    emit layoutChanged();
    emit rowsReordered();
}

void EventTableModel::clearSort() {
    emit layoutAboutToBeChanged();
    perm_.clear();
    perm_.shrink_to_fit();
    emit layoutChanged();
    emit rowsReordered();
}

void EventTableModel::setRedraw(bool on) {
    redraw_ = on;
    if (on && dirty_) {
        dirty_ = false;
        if (rows_ > 0 && !columns_.isEmpty())
            emit dataChanged(index(0, 0), index(int(rows_ - 1), int(columns_.size() - 1)));
    }
}

int EventTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_);
}

int EventTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant EventTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_.size())
        return {};
    const qint64 row = index.row();
    const int col = index.column();
    const Cell* cell = findCell(row, col);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        const QString text = cellText(row, col);
        if (role == Qt::ToolTipRole && text.size() < 40)
            return {};
        return text;
    }
    case IconRole: return cellIcon(row, col);
    case TextAlignFlagsRole: return cell && cell->align ? *cell->align : 0;
    case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignVCenter);
    case RowSelectRole: return columns_[col].rowSelect;
    case EventNumberRole: {
        const qint64 line = lineOfRow(row);
        return line < 0 ? qint64(0) : line + 1;
    }
    case ForeRgbRole:
    case BackRgbRole: {
        if (cell) {
            const auto& v = role == ForeRgbRole ? cell->fore : cell->back;
            if (v)
                return *v;
        }
        const qint64 line = lineOfRow(row);
        if (line < 0)
            return {};
        if (table_->kind() == EventTable::Kind::Syslog) {
            if (col > 0 && table_->redRow(uint64_t(line)))
                return role == ForeRgbRole ? kRedFore : kRedBack;
        } else if (role == BackRgbRole && (line + 1) % 2 == 0) {
            return kShade;
        }
        return {};
    }
    default: return {};
    }
}

QVariant EventTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || section < 0 || section >= columns_.size())
        return {};
    if (role == Qt::DisplayRole)
        return columns_[section].header;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

} // namespace logengine
