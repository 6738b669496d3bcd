#pragma once
// The grid's model: columns with keys, a row count, and cells that come from
// the analysed table on demand (only for the cells a view asks for), with a
// few cells set one by one on top. Sorting keeps a permutation of rows.
// Qt Core only: icons and colours travel as numbers in roles of their own;
// the widget layer turns them into pictures and brushes.
#include "app/logs/engine/eventsort.h"
#include "app/logs/engine/eventtable.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QVector>
#include <memory>
#include <optional>

namespace logengine {

struct GridColumn {
    QString key;
    QString header;
    int headerAlign = 0;
    int headerIcon = -1;
    int width = 64;
    bool visible = true;
    bool fixedWidth = false;
    bool rowSelect = true;  // takes part in the highlight of the selected row
    QString tag;            // free text (the click handler keeps the sort order here)
    Field field = Field::None;
};

class EventTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        IconRole = Qt::UserRole + 1,  // int, -1 when the cell has no icon
        ForeRgbRole,                  // uint 0xRRGGBB, invalid for the grid's colour
        BackRgbRole,
        TextAlignFlagsRole,           // the cell's text-drawing flags
        EventNumberRole,              // qint64 line number (from 1), 0 for none
        RowSelectRole,                // bool, from the column
    };
    static constexpr uint kRedFore = 0xFF0000;
    static constexpr uint kRedBack = 0xFFC0C0;
    static constexpr uint kShade = 0xC9DCF8;  // RGB(201, 220, 248)
    // Text-drawing flags of an image cell: single line, word ellipsis.
    static constexpr int kImageCellFlags = 0x20 | 0x40000;

    explicit EventTableModel(QObject* parent = nullptr);

    // Columns, numbered from 0 here (the grid layer counts from 1).
    void clearColumns();
    int addColumn(const GridColumn& c);
    int columnIndex(const QString& key) const;  // -1 when missing
    const GridColumn& column(int c) const { return columns_[c]; }
    void setColumnTag(int c, const QString& tag) { columns_[c].tag = tag; }
    void setColumnWidth(int c, int w) { columns_[c].width = w; }

    // Rows: the count set by the caller (empty rows until a table is bound).
    void clearRows();
    void setRows(qint64 rows);
    qint64 rows() const { return rows_; }

    // Binds the analysed table: syslog tables fill from the bottom (newest
    // line in row 0), plain tables from the top.
    void setTable(std::shared_ptr<const EventTable> table);
    const EventTable* table() const { return table_.get(); }
    std::shared_ptr<const EventTable> tablePtr() const { return table_; }
    // Shows chosen lines of a syslog table, one row each in the given order
    // (kNoLine for a row without a line, whose cells are set one by one), as
    // the filter's rebuilt view does: cell texts trimmed of blanks, image
    // cells with kImageCellFlags, no red rows and no cell tooltips.
    static constexpr uint32_t kNoLine = UINT32_MAX;
    void showLines(std::shared_ptr<const EventTable> table, std::vector<uint32_t> lines);
    bool showsChosenLines() const { return chosen_; }

    // Line index shown in a (display) row, or -1 for a row without a line.
    qint64 lineOfRow(qint64 row) const;
    qint64 baseRow(qint64 row) const { return perm_.empty() ? row : qint64(perm_[size_t(row)]); }
    // Line index of a row in file order (rows before sorting), or -1.
    qint64 lineOfBase(qint64 base) const;

    // Single cells, by display row.
    QString cellText(qint64 row, int col) const;
    QString baseCellText(qint64 base, int col) const;
    // True when some cell's text was set one by one.
    bool anyCellTextSet() const;
    // What the grid shows of a cell: its text bounded by logtext::displayCut.
    QString displayText(qint64 row, int col) const;
    int cellIcon(qint64 row, int col) const;
    void setCellText(qint64 row, int col, const QString& text);
    void setCellIcon(qint64 row, int col, int icon);
    void setCellForeColor(qint64 row, int col, uint rgb);
    void setCellBackColor(qint64 row, int col, uint rgb);
    void setCellTextAlign(qint64 row, int col, int flags);

    // Row visibility travels with the row when sorting. Hidden rows keep
    // their row numbers here but are not among the rows a view sees: views
    // see the shown rows in order (view rows). Changes of visibility reach
    // the views together, in publishVisibility (queued after the first
    // change, or called by whoever needs the views up to date).
    bool rowVisible(qint64 row) const;
    void setRowVisible(qint64 row, bool visible);
    void showAllRows();
    void publishVisibility();
    bool baseHidden(qint64 base) const { return hiddenBase(base); }
    // Hides at once every row whose bit (by base row) is set, and tells the
    // views once.
    void hideBaseRows(const std::vector<uint64_t>& bits);
    // Row of a view row and back (-1 for a hidden row or none).
    qint64 rowOfViewRow(qint64 viewRow) const;
    qint64 viewRowOfRow(qint64 row) const;

    // Searches over the shown rows, many rows at a time on all cores. Each
    // gives the first matching row, or -1.
    // Rows after `from` (direction > 0) or before it (direction < 0) whose
    // cell in column col holds the text (case-insensitive).
    qint64 findText(int col, const QString& text, qint64 from, int direction) const;
    // Rows 0..last whose cell in column col, lower-cased and trimmed, is the
    // given text.
    qint64 findDate(int col, const QString& lowerTrimmed, qint64 last) const;
    // The row that shows a line (hidden or not).
    qint64 rowOfLine(qint64 line) const;

    // Sorts all rows by one column; clearSort goes back to file order.
    void sortRows(int col, SortType type, bool descending);
    void clearSort();

    // While drawing is off no change is announced; switching it on announces
    // everything at once.
    void setRedraw(bool on);
    bool redraw() const { return redraw_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    // Removing every row empties the grid (columns stay); nothing else can be
    // removed row by row.
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

private:
    struct Cell {
        std::optional<QString> text;
        std::optional<int> icon;
        std::optional<uint> fore, back;
        std::optional<int> align;
    };
    static quint64 cellKey(qint64 base, int col) { return (quint64(base) << 12) | quint64(col); }
    Cell& cellFor(qint64 row, int col);
    // The table's text of a line's cell in column col, at most maxBytes.
    std::string tableText(qint64 line, int col, size_t maxBytes) const;
    const Cell* findCell(qint64 row, int col) const;
    void changed(qint64 row, int col);
    Field fieldFor(const QString& key) const;

    QVector<GridColumn> columns_;
    qint64 rows_ = 0;
    std::shared_ptr<const EventTable> table_;
    RowOrder perm_;
    std::vector<uint32_t> lines_;  // line of each base row while chosen_
    bool chosen_ = false;
    QHash<quint64, Cell> cells_;
    bool hiddenBase(qint64 base) const {
        return !hidden_.empty() && (hidden_[size_t(base) >> 6] >> (base & 63)) & 1;
    }
    void rebuildShown();
    void dropChosenLines();
    void resetVisibility();
    template <class Pred> qint64 firstRow(qint64 from, qint64 count, int direction, const Pred& pred) const;
    template <class SetTest, class LineTest>
    qint64 searchShown(int col, qint64 from, qint64 count, int direction, const SetTest& setTest,
                       const LineTest& lineTest) const;
    std::vector<uint64_t> hidden_;  // bits by base row; empty while none was hidden
    qint64 hiddenCount_ = 0;
    // What the views see: the shown rows (ascending), while rows are hidden.
    std::vector<uint32_t> shown_;
    bool viewFiltered_ = false;
    bool visibilityPending_ = false;
    bool publishQueued_ = false;
    bool redraw_ = true;
    bool dirty_ = false;
};

} // namespace logengine
