/*
 * The model behind the event grid maps each grid row to a line of a shared EventTable, and for a
 * syslog table the last line is shown on top. With showLines it maps through a list of chosen
 * lines instead, whose cells are shown trimmed. Each row goes through three numberings: the base
 * row fixes which line it shows, perm_ orders base rows into rows once sorted, and shown_ lists
 * the rows a filter leaves visible, which are the ones a view counts. Texts, icons, colours and
 * alignment set cell by cell are kept by base row and win over the table's. Hiding, searching and
 * sorting split their work over every core through linescan.
 */
#include "app/logs/engine/eventmodel.h"

#include "app/logs/engine/eventsearch.h"
#include "app/logs/engine/text1252.h"

#include <QStringMatcher>
#include <atomic>
#include <bit>
#include <unordered_map>

namespace logengine {

EventTableModel::EventTableModel(QObject* parent) : QAbstractTableModel(parent) {}

Field EventTableModel::fieldFor(const QString& key) const {
    // Keys compare exactly, case included; a key not listed gives Field::None, which addColumn
    // stores on the column in place of any field the caller gave.
    static const QHash<QString, Field> fields = {
        {"state", Field::State},         {"date", Field::Date},
        {"time", Field::Time},           {"host", Field::Host},
        {"sourceicon", Field::SourceIcon}, {"source", Field::Source},
        {"processicon", Field::ProcessIcon}, {"process", Field::Process},
        {"eventnumber", Field::EventNumber}, {"message", Field::Message},
        {"col1", Field::RowNumber},      {"col2", Field::WholeLine}};
    return fields.value(key, Field::None);
}

// Set cells go too, since they are found by column index and would land on the wrong columns.
void EventTableModel::clearColumns() {
    beginResetModel();
    columns_.clear();
    cells_.clear();
    endResetModel();
}

// Returns the new column's index; its field always comes from its key.
int EventTableModel::addColumn(const GridColumn& c) {
    const int at = int(columns_.size());
    beginInsertColumns({}, at, at);
    columns_.push_back(c);
    columns_.back().field = fieldFor(c.key);
    endInsertColumns();
    return at;
}

// The first column with that key wins; -1 when none has it.
int EventTableModel::columnIndex(const QString& key) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].key == key)
            return i;
    return -1;
}

// Unlike setRows, this also lets go of the table, so every row then shows empty cells.
void EventTableModel::clearRows() {
    beginResetModel();
    rows_ = 0;
    table_.reset();
    perm_.clear();
    perm_.shrink_to_fit();
    dropChosenLines();
    cells_.clear();
    resetVisibility();
    endResetModel();
}

// Keeps the table but drops any chosen lines, so rows map straight onto the table's lines again;
// for example, -5 gives no rows.
void EventTableModel::setRows(qint64 rows) {
    // A model row is an int; more rows than that cannot be shown.
    rows = std::clamp<qint64>(rows, 0, std::numeric_limits<int>::max() - 1);
    beginResetModel();
    rows_ = rows;
    perm_.clear();
    perm_.shrink_to_fit();
    dropChosenLines();
    cells_.clear();
    resetVisibility();
    endResetModel();
}

// Rows, set cells and hidden rows stay as they were; only the order and any chosen lines are
// dropped.
void EventTableModel::setTable(std::shared_ptr<const EventTable> table) {
    beginResetModel();
    table_ = std::move(table);
    perm_.clear();
    perm_.shrink_to_fit();
    dropChosenLines();
    endResetModel();
}

void EventTableModel::dropChosenLines() {
    lines_.clear();
    lines_.shrink_to_fit();
    chosen_ = false;
}

// Base row b shows line lines[b]; lines beyond the largest int row count are cut off before the
// reset starts.
void EventTableModel::showLines(std::shared_ptr<const EventTable> table, std::vector<uint32_t> lines) {
    const qint64 rows = std::min<qint64>(qint64(lines.size()), std::numeric_limits<int>::max() - 1);
    lines.resize(size_t(rows));
    beginResetModel();
    table_ = std::move(table);
    rows_ = rows;
    perm_.clear();
    perm_.shrink_to_fit();
    cells_.clear();
    resetVisibility();
    lines_ = std::move(lines);
    chosen_ = true;
    endResetModel();
}

qint64 EventTableModel::lineOfRow(qint64 row) const {
    if (!table_ || row < 0 || row >= rows_)
        return -1;
    return lineOfBase(baseRow(row));
}

qint64 EventTableModel::lineOfBase(qint64 base) const {
    if (!table_)
        return -1;
    if (chosen_) {
        if (base < 0 || base >= qint64(lines_.size()) || lines_[size_t(base)] == kNoLine)
            return -1;
        const qint64 line = lines_[size_t(base)];
        return line < qint64(table_->lineCount()) ? line : -1;
    }
    const qint64 line = table_->kind() == EventTable::Kind::Syslog ? rows_ - base - 1 : base;
    return line < qint64(table_->lineCount()) ? line : -1;
}

const EventTableModel::Cell* EventTableModel::findCell(qint64 row, int col) const {
    if (cells_.isEmpty())
        return nullptr;
    auto it = cells_.constFind(cellKey(baseRow(row), col));
    return it == cells_.constEnd() ? nullptr : &it.value();
}

// Creates an empty entry when the cell has none yet.
EventTableModel::Cell& EventTableModel::cellFor(qint64 row, int col) {
    return cells_[cellKey(baseRow(row), col)];
}

// While redraw is off, a change only marks the model dirty, and setRedraw(true) then repaints the
// whole grid once. A row hidden from the view sends nothing.
void EventTableModel::changed(qint64 row, int col) {
    if (!redraw_) {
        dirty_ = true;
        return;
    }
    const qint64 v = viewRowOfRow(row);
    if (v < 0)
        return;
    const QModelIndex i = index(int(v), col);
    emit dataChanged(i, i);
}

QString EventTableModel::cellText(qint64 row, int col) const {
    if (row < 0 || row >= rows_)
        return {};
    return baseCellText(baseRow(row), col);
}

// A set text wins; otherwise the table's bytes for that cell are read in full (npos means no
// bound) and turned into a QString.
QString EventTableModel::baseCellText(qint64 base, int col) const {
    if (base < 0 || base >= rows_ || col < 0 || col >= columns_.size())
        return {};
    if (!cells_.isEmpty()) {
        auto it = cells_.constFind(cellKey(base, col));
        if (it != cells_.constEnd() && it.value().text)
            return *it.value().text;
    }
    const qint64 line = lineOfBase(base);
    if (line < 0)
        return {};
    return logtext::fromAnsi(tableText(line, col, std::string::npos));
}

std::string EventTableModel::tableText(qint64 line, int col, size_t maxBytes) const {
    const Field f = columns_[col].field;
    if (!chosen_)
        return table_->cellText(uint64_t(line), f, maxBytes);
    // Chosen lines show their cells trimmed of blanks, as the filter file
    // holds them; the blanks cut from the front do not count against the
    // bound.
    std::string text = table_->cellText(uint64_t(line), f, maxBytes);
    // With a bound of 5 and the cell "  abcdef", the first read gives "  abc". The lead of 2 makes
    // the second read use a bound of 7, giving "  abcde", which trims to "abcde", so the full 5
    // bytes are kept. A cell of blanks only gives an empty text.
    size_t lead = text.find_first_not_of(' ');
    if (lead == std::string::npos)
        return {};
    if (lead > 0 && maxBytes != std::string::npos && text.size() >= maxBytes)
        text = table_->cellText(uint64_t(line), f, maxBytes + lead);
    return std::string(logtext::trimBlanks(text));
}

bool EventTableModel::anyCellTextSet() const {
    for (auto it = cells_.cbegin(); it != cells_.cend(); ++it)
        if (it.value().text)
            return true;
    return false;
}

QString EventTableModel::displayText(qint64 row, int col) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= columns_.size())
        return {};
    const qint64 base = baseRow(row);
    if (!cells_.isEmpty()) {
        auto it = cells_.constFind(cellKey(base, col));
        if (it != cells_.constEnd() && it.value().text)
            return logtext::displayCut(*it.value().text);
    }
    const qint64 line = lineOfBase(base);
    if (line < 0)
        return {};
    // One byte is one character here; a byte more tells a cut text.
    return logtext::displayCut(logtext::fromAnsi(tableText(line, col, size_t(logtext::kDisplayLimit) + 1)));
}

// A set icon wins; otherwise the table gives the icon for the column's field, and a row with no
// line gives -1.
int EventTableModel::cellIcon(qint64 row, int col) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= columns_.size())
        return -1;
    if (const Cell* c = findCell(row, col); c && c->icon)
        return *c->icon;
    const qint64 line = lineOfRow(row);
    return line < 0 ? -1 : table_->cellIcon(uint64_t(line), columns_[col].field);
}

// Each setter keeps its value by base row, so the value stays with the same line through sorts and
// filters, and each tells the views or marks the model dirty.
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
    return row >= 0 && row < rows_ && !hiddenBase(baseRow(row));
}

// The bitset is only made on the first hide, so showing a row when nothing is hidden does nothing.
// Base 70 sits in word 1, bit 6. The early return when the bit already holds the asked state keeps
// hiddenCount_ exact.
void EventTableModel::setRowVisible(qint64 row, bool visible) {
    if (row < 0 || row >= rows_)
        return;
    const qint64 base = baseRow(row);
    if (hidden_.empty()) {
        if (visible)
            return;
        hidden_.assign(size_t(rows_ + 63) / 64, 0);
    }
    uint64_t& word = hidden_[size_t(base) >> 6];
    const uint64_t bit = 1ull << (base & 63);
    if (bool(word & bit) == !visible)
        return;
    word ^= bit;
    hiddenCount_ += visible ? -1 : 1;
    visibilityPending_ = true;
    if (!publishQueued_) {
        // A filter hides thousands of rows one by one: the views hear of it
        // once, when the caller is done.
        publishQueued_ = true;
        // The queued call runs publishVisibility once the event loop gets control again, so a
        // whole batch of hides costs one layout change.
        QMetaObject::invokeMethod(
            this,
            [this] {
                publishQueued_ = false;
                publishVisibility();
            },
            Qt::QueuedConnection);
    }
}

void EventTableModel::showAllRows() {
    // viewFiltered_ may still be set with nothing hidden, when shown_ still lists rows a queued
    // publish has not yet rebuilt; such a call must still publish.
    if (hiddenCount_ == 0 && !viewFiltered_)
        return;
    hidden_.clear();
    hidden_.shrink_to_fit();
    hiddenCount_ = 0;
    visibilityPending_ = true;
    publishVisibility();
}

// The incoming bits are ORed in by base row, and words past the model's rows are ignored. The
// count is taken again over the whole bitset because a bit may hide a row that was hidden already.
// Views are told at once, and only when the count changed.
void EventTableModel::hideBaseRows(const std::vector<uint64_t>& bits) {
    if (rows_ == 0)
        return;
    if (hidden_.empty())
        hidden_.assign(size_t(rows_ + 63) / 64, 0);
    const size_t words = std::min(bits.size(), hidden_.size());
    qint64 count = 0;
    for (size_t w = 0; w < hidden_.size(); ++w) {
        if (w < words)
            hidden_[w] |= bits[w];
        count += std::popcount(hidden_[w]);
    }
    if (count == hiddenCount_)
        return;
    hiddenCount_ = count;
    visibilityPending_ = true;
    publishVisibility();
}

// Sends no signal; each caller runs it inside a model reset.
void EventTableModel::resetVisibility() {
    hidden_.clear();
    hidden_.shrink_to_fit();
    hiddenCount_ = 0;
    shown_.clear();
    shown_.shrink_to_fit();
    viewFiltered_ = false;
    visibilityPending_ = false;
}

// With nothing hidden, view rows equal rows and shown_ is freed.
void EventTableModel::rebuildShown() {
    if (hiddenCount_ == 0) {
        viewFiltered_ = false;
        shown_.clear();
        shown_.shrink_to_fit();
        return;
    }
    // Counted per piece, then filled per piece, on all cores.
    const int threads = linescan::defaultThreads();
    // About one piece per 65536 rows, between 1 and 1024; for example, 1,000,000 rows give 15
    // pieces.
    const int pieces = int(std::min<qint64>(std::max<qint64>(rows_ / 65536, 1), 1024));
    std::vector<qint64> counts(size_t(pieces) + 1, 0);
    auto bounds = [&](int p) { return std::pair(rows_ * p / pieces, rows_ * (p + 1) / pieces); };
    linescan::parallelFor(pieces, threads, [&](int p) {
        const auto [b, e] = bounds(p);
        qint64 n = 0;
        for (qint64 r = b; r < e; ++r)
            n += !hiddenBase(baseRow(r));
        counts[size_t(p) + 1] = n;
    });
    // After the running sum, counts[p] is the first slot of piece p in shown_, so the pieces fill
    // shown_ side by side without locking. shown_ ends up in rising row order, which
    // viewRowOfRow's binary search needs.
    for (int p = 0; p < pieces; ++p)
        counts[size_t(p) + 1] += counts[size_t(p)];
    shown_.resize(size_t(counts.back()));
    shown_.shrink_to_fit();
    linescan::parallelFor(pieces, threads, [&](int p) {
        const auto [b, e] = bounds(p);
        uint32_t* out = shown_.data() + counts[size_t(p)];
        for (qint64 r = b; r < e; ++r)
            if (!hiddenBase(baseRow(r)))
                *out++ = uint32_t(r);
    });
    viewFiltered_ = true;
}

// Persistent indexes are read as rows before shown_ is rebuilt, because their view rows change
// with it; they are then mapped back, and an index whose row is now hidden becomes invalid.
void EventTableModel::publishVisibility() {
    if (!visibilityPending_)
        return;
    visibilityPending_ = false;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The current row and the selection stay on their rows (or go, when
    // their row is hidden now).
    const QModelIndexList from = persistentIndexList();
    std::vector<qint64> rowsOf;
    rowsOf.reserve(size_t(from.size()));
    for (const QModelIndex& i : from)
        rowsOf.push_back(rowOfViewRow(i.row()));
    rebuildShown();
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype k = 0; k < from.size(); ++k) {
        const qint64 v = rowsOf[size_t(k)] < 0 ? -1 : viewRowOfRow(rowsOf[size_t(k)]);
        to.push_back(v < 0 ? QModelIndex() : index(int(v), from[k].column()));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

qint64 EventTableModel::rowOfViewRow(qint64 v) const {
    if (!viewFiltered_)
        return v >= 0 && v < rows_ ? v : -1;
    return v >= 0 && v < qint64(shown_.size()) ? qint64(shown_[size_t(v)]) : -1;
}

qint64 EventTableModel::viewRowOfRow(qint64 row) const {
    if (row < 0 || row >= rows_)
        return -1;
    if (!viewFiltered_)
        return row;
    const auto it = std::lower_bound(shown_.begin(), shown_.end(), uint32_t(row));
    return it != shown_.end() && *it == uint32_t(row) ? qint64(it - shown_.begin()) : -1;
}

// Returns the first row from `from`, walking in `direction`, among `count` rows where pred holds,
// or -1.
template <class Pred>
qint64 EventTableModel::firstRow(qint64 from, qint64 count, int direction, const Pred& pred) const {
    if (count <= 0)
        return -1;
    const qint64 step = direction < 0 ? -1 : 1;
    auto scan = [&](qint64 b, qint64 e) -> qint64 {
        for (qint64 k = b; k < e; ++k)
            if (pred(from + step * k))
                return k;
        return -1;
    };
    // Near hits are the usual case: the first rows on this thread.
    const qint64 head = std::min<qint64>(count, 4096);
    if (const qint64 k = scan(0, head); k >= 0)
        return from + step * k;
    if (head == count)
        return -1;
    // Then blocks in order on every core; a block after a hit is not needed.
    constexpr qint64 kBlock = 16384;
    // For example, 100,000 rows give a head of 4096 and then ceil(95904 / 16384) = 6 blocks.
    const qint64 blocks = (count - head + kBlock - 1) / kBlock;
    std::atomic<qint64> best{count};
    std::atomic<qint64> next{0};
    // Blocks are taken in rising order from a shared counter. A worker returns after a hit or once
    // its next block starts past the best hit so far. Every block before the best is therefore
    // scanned to its end by someone, so the nearest hit wins even when it is found later. The
    // compare-exchange loop only ever lowers best.
    auto worker = [&] {
        for (;;) {
            const qint64 b = next.fetch_add(1, std::memory_order_relaxed);
            const qint64 s = head + b * kBlock;
            if (b >= blocks || s >= best.load(std::memory_order_relaxed))
                return;
            const qint64 k = scan(s, std::min(count, s + kBlock));
            if (k >= 0) {
                qint64 cur = best.load();
                while (k < cur && !best.compare_exchange_weak(cur, k)) {
                }
                return;
            }
        }
    };
    const int threads = int(std::min<qint64>(linescan::defaultThreads(), blocks));
    linescan::parallelFor(threads, threads, [&](int) { worker(); });
    const qint64 k = best.load();
    return k < count ? from + step * k : -1;
}

// Set texts of this column are gathered first; the loop reads each cell key as a base row above
// its low 12 bits, which hold the column. Hidden rows never match. A row whose text is set is
// tested on that text, and every other row is tested on its line, which is -1 when it has none.
template <class SetTest, class LineTest>
qint64 EventTableModel::searchShown(int col, qint64 from, qint64 count, int direction, const SetTest& setTest,
                                    const LineTest& lineTest) const {
    // Texts set cell by cell win over the table's.
    std::unordered_map<qint64, QString> set;
    for (auto it = cells_.cbegin(); it != cells_.cend(); ++it)
        if ((it.key() & 0xFFF) == quint64(col) && it.value().text)
            set.emplace(qint64(it.key() >> 12), *it.value().text);
    return firstRow(from, count, direction, [&](qint64 r) {
        const qint64 base = baseRow(r);
        if (hiddenBase(base))
            return false;
        if (!set.empty())
            if (auto it = set.find(base); it != set.end())
                return setTest(it->second);
        return lineTest(lineOfBase(base));
    });
}

qint64 EventTableModel::findText(int col, const QString& text, qint64 from, int direction) const {
    if (col < 0 || col >= columns_.size() || rows_ == 0)
        return -1;
    // Forward from -1 (or anything lower) starts at row 0. Backward from rows_ with 100 rows
    // starts at 99 and looks at all 100 rows, while backward from 0 gives a count of 0 and so -1.
    const qint64 start = direction > 0 ? std::max<qint64>(from, -1) + 1 : std::min(from, rows_) - 1;
    const qint64 count = direction > 0 ? rows_ - start : start + 1;
    const TextMatcher matcher(text);
    // Set texts are matched case-insensitively by QStringMatcher; table lines are matched on their
    // bytes by TextMatcher.
    const QStringMatcher plain(text, Qt::CaseInsensitive);
    const Field field = columns_[col].field;
    return searchShown(
        col, start, count, direction, [&](const QString& set) { return plain.indexIn(set) >= 0; },
        [&](qint64 line) {
            if (line < 0)
                return matcher.find({}) != std::string_view::npos;
            return cellContains(*table_, uint64_t(line), field, matcher);
        });
}

// Looks forward from row 0 through row `last`. Set texts must equal the lowered, trimmed text
// exactly.
qint64 EventTableModel::findDate(int col, const QString& lowerTrimmed, qint64 last) const {
    if (col < 0 || col >= columns_.size() || rows_ == 0 || last < 0)
        return -1;
    const DateMatcher matcher(lowerTrimmed);
    const Field field = columns_[col].field;
    const bool byId = table_ && table_->kind() == EventTable::Kind::Syslog && field == Field::Date;
    // Each distinct date of the table is tested once; lines then only
    // compare their date id.
    std::vector<uint8_t> idMatches;
    // Id 0 is never tested and stays 0; records that are empty or have date 0 are tested line by
    // line below.
    if (byId) {
        idMatches.resize(table_->dates().size(), 0);
        for (size_t id = 1; id < idMatches.size(); ++id)
            idMatches[id] = matcher.matchesText(table_->dates()[id]);
    }
    return searchShown(
        col, 0, std::min(last + 1, rows_), +1,
        [&](const QString& set) { return set.toLower().trimmed() == lowerTrimmed; },
        [&](qint64 line) {
            if (line < 0)
                return matcher.matchesText({});
            if (byId) {
                const EventRecord& rec = table_->record(uint64_t(line));
                if (!rec.empty() && rec.date() != 0)
                    return bool(idMatches[rec.date()]);
                return matcher.matches(*table_, uint64_t(line));
            }
            return matcher.matchesText(table_->cellText(uint64_t(line), field));
        });
}

// With chosen lines, every row is searched. Otherwise the base follows from the line as in
// lineOfBase, and perm_ is searched for the row that holds that base.
qint64 EventTableModel::rowOfLine(qint64 line) const {
    if (!table_ || line < 0 || line >= qint64(table_->lineCount()))
        return -1;
    if (chosen_)
        return firstRow(0, rows_, +1, [&](qint64 r) { return lineOfRow(r) == line; });
    const qint64 base = table_->kind() == EventTable::Kind::Syslog ? rows_ - 1 - line : line;
    if (base < 0 || base >= rows_)
        return -1;
    if (perm_.empty())
        return base;
    return firstRow(0, rows_, +1, [&](qint64 r) { return perm_[size_t(r)] == uint32_t(base); });
}

void EventTableModel::sortRows(int col, SortType type, bool descending) {
    if (col < 0 || col >= columns_.size() || rows_ == 0)
        return;
    const qint64 lines = table_ ? qint64(table_->lineCount()) : 0;
    const bool syslog = table_ && table_->kind() == EventTable::Kind::Syslog;
    const int threads = linescan::defaultThreads();
    RowOrder perm;
    // Any queued visibility change is published first, so shown_ is current before the layout
    // change starts.
    publishVisibility();
    emit layoutAboutToBeChanged();
    if (table_ && lines == rows_ && !chosen_) {
        // The usual case: every row holds a line; turn lines into rows in
        // place. The old order goes first: the views wait for the new one.
        perm_ = RowOrder();
        try {
            perm = sortLines(*table_, columns_[col].field, type, descending, threads);
        } catch (...) {
            // Out of memory: the rows stay unsorted rather than half changed.
            if (viewFiltered_)
                rebuildShown();
            emit layoutChanged();
            // perm_ was emptied above, so the views are left with unsorted rows and a rebuilt
            // shown_ before the error goes on to the caller.
            throw;
        }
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
        std::vector<uint32_t> baseOfLine;  // chosen lines: the row that shows each line
        if (chosen_ && table_)
            baseOfLine.assign(size_t(lines), kNoLine);
        // Rows with no line (no table, a kNoLine entry, or past the table) gather in spare. For
        // chosen lines, baseOfLine records the row that shows each line.
        for (qint64 b = 0; b < rows_; ++b) {
            const qint64 line = chosen_ ? lineOfBase(b) : syslog ? rows_ - b - 1 : b;
            if (!table_ || line < 0 || line >= lines)
                spare.push_back(uint32_t(b));
            else if (chosen_)
                baseOfLine[size_t(line)] = uint32_t(b);
        }
        if (!descending)
            perm.insert(perm.end(), spare.begin(), spare.end());
        // Lines that no row shows are skipped.
        if (table_ && lines > 0) {
            for (uint32_t line : sortLines(*table_, columns_[col].field, type, descending, threads)) {
                const qint64 b = chosen_ ? (baseOfLine[line] == kNoLine ? -1 : qint64(baseOfLine[line]))
                                 : syslog ? rows_ - 1 - qint64(line) : qint64(line);
                if (b >= 0 && b < rows_)
                    perm.push_back(uint32_t(b));
            }
        }
        if (descending)
            perm.insert(perm.end(), spare.begin(), spare.end());
    }
    perm_.swap(perm);
    if (viewFiltered_)
        rebuildShown();
    emit layoutChanged();
}

// Rows go back to base order; any pending visibility change is published first, so shown_ matches.
void EventTableModel::clearSort() {
    publishVisibility();
    emit layoutAboutToBeChanged();
    perm_.clear();
    perm_.shrink_to_fit();
    if (viewFiltered_)
        rebuildShown();
    emit layoutChanged();
}

// One dataChanged over the whole grid covers every change made while redraw was off.
void EventTableModel::setRedraw(bool on) {
    redraw_ = on;
    if (on && dirty_) {
        dirty_ = false;
        if (rowCount() > 0 && !columns_.isEmpty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, int(columns_.size() - 1)));
    }
}

int EventTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : viewFiltered_ ? int(shown_.size()) : int(rows_);
}

int EventTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

// The view row is first turned into a row through shown_; that row then goes through the order to
// its base.
QVariant EventTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= columns_.size())
        return {};
    const qint64 row = rowOfViewRow(index.row());
    if (row < 0)
        return {};
    const int col = index.column();
    const Cell* cell = findCell(row, col);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        const QString text = displayText(row, col);
        // Tooltips are only given for texts of 40 characters or more, and never for chosen lines.
        if (role == Qt::ToolTipRole && (chosen_ || text.size() < 40))
            return {};
        return text;
    }
    case IconRole: return cellIcon(row, col);
    case TextAlignFlagsRole: {
        if (cell && cell->align)
            return *cell->align;
        const Field f = columns_[col].field;
        const bool image = f == Field::State || f == Field::SourceIcon || f == Field::ProcessIcon;
        // Image columns of chosen rows that show a line get kImageCellFlags; everything else gets
        // no flags.
        return chosen_ && image && lineOfRow(row) >= 0 ? kImageCellFlags : 0;
    }
    case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignVCenter);
    case RowSelectRole: return columns_[col].rowSelect;
    case EventNumberRole: {
        const qint64 line = lineOfRow(row);
        // Event numbers count lines from 1; a row without a line gives 0.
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
        // Set colours win. Syslog rows the table marks red are coloured in every column but the
        // first, except for chosen lines. Other tables shade every line with an even event number.
        if (table_->kind() == EventTable::Kind::Syslog) {
            if (col > 0 && !chosen_ && table_->redRow(uint64_t(line)))
                return role == ForeRgbRole ? kRedFore : kRedBack;
        } else if (role == BackRgbRole && (line + 1) % 2 == 0) {
            return kShade;
        }
        return {};
    }
    default: return {};
    }
}

bool EventTableModel::removeRows(int row, int count, const QModelIndex& parent) {
    // Only removing every row at once is accepted, and it clears the table as well.
    if (parent.isValid() || row != 0 || count != rowCount())
        return false;
    clearRows();
    return true;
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
