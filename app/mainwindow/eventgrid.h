#pragma once
// Grid1: the event grid. A QTableView over the engine's EventTableModel that
// offers the members the main window and the analysis call: keyed columns,
// rows, cells with icons and colours, row visibility, a sort object, drawing
// on/off and a background picture. Cells of an analysed log come from the
// table on demand, so ten million rows cost no more than the first screen.
#include "app/logs/engine/eventmodel.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QTableView>
#include <memory>
#include <vector>

// The grid's image list (ImgList1): 51 state, 52 a source outside the known
// table, 53 process, 54-106 known sources. Pictures are drawn once, on first use.
class GridImageList {
public:
    virtual ~GridImageList() = default;
    virtual QIcon icon(int index) const;
    static const GridImageList& standard();

private:
    mutable QHash<int, QIcon> cache_;
};

class EventGrid : public QTableView {
    Q_OBJECT
public:
    // Sort orders and types of the sort object.
    enum SortOrder { SortAscending = 1, SortDescending = 2 };
    enum SortType { SortNumeric = 100, SortTextNoCase = 102, SortIcon = 300 };
    struct SortKey {
        int column;
        int order;
        int type;
    };
    struct SortObject {
        std::vector<SortKey> keys;
        void Clear() { keys.clear(); }
        void Add(int column, int order, int type) { keys.push_back({column, order, type}); }
    };

    explicit EventGrid(QWidget* parent = nullptr);
    ~EventGrid() override;

    logengine::EventTableModel* eventModel() const { return model_; }

    // Columns, numbered from 1; 0 means "no such column".
    void clearColumns();
    int addColumn(const QString& key, const QString& header = {}, int headerAlign = 0, int headerIcon = -1,
                  int width = 64, bool visible = true, bool fixedWidth = false, bool rowSelect = true);
    int columns() const;
    int columnIndex(const QString& key) const;
    QString columnKey(int col) const;
    QString columnTag(int col) const;
    void setColumnTag(int col, const QString& tag);
    int columnWidthPx(int col) const;
    void setColumnWidthPx(int col, int width);
    // Finishes a new set of columns and names the key column.
    void finishColumns(int keyColumn = 0);

    // Rows, numbered from 1; selectedRow() is 0 when none is selected. While
    // every row is hidden the selection stays on the row it was on.
    void clearRows();
    qint64 rows() const;
    void setRows(qint64 rows);
    qint64 selectedRow() const;
    void setSelectedRow(qint64 row);
    // Hidden rows keep their numbers; the view leaves them out. Hiding many
    // rows one by one is cheap: the view catches up once, afterwards.
    bool rowVisible(qint64 row) const;
    void setRowVisible(qint64 row, bool visible);
    void showAllRows();
    int defaultRowHeight() const { return rowHeight_; }
    void setDefaultRowHeight(int px);

    // Shows an analysed table in the rows already set (and reads the log's
    // pages in on an idle thread, for the first search over it).
    void showTable(std::shared_ptr<const logengine::EventTable> table);

    // Cells: column by number (from 1) or by key.
    QString cellText(qint64 row, int col) const;
    // The cell as shown: bounded for display (see logtext::displayCut).
    QString displayText(qint64 row, int col) const;
    QString cellText(qint64 row, const QString& key) const { return cellText(row, columnIndex(key)); }
    void setCellText(qint64 row, int col, const QString& text);
    void setCellTextAlign(qint64 row, int col, int flags);
    int cellIcon(qint64 row, int col) const;  // below 0 when the cell has none
    int cellIcon(qint64 row, const QString& key) const { return cellIcon(row, columnIndex(key)); }
    void setCellIcon(qint64 row, int col, int icon);
    void setCellForeColor(qint64 row, int col, const QColor& c);
    void setCellBackColor(qint64 row, int col, const QColor& c);

    // Searches over the shown rows (numbers from 1; 0 when nothing is found):
    // rows after `from` (direction > 0) or before it whose cell holds the
    // text without regard to case, and rows 1..last whose cell, lower-cased
    // and trimmed, is the given text.
    qint64 findText(int col, const QString& text, qint64 from, int direction) const;
    qint64 findDate(int col, const QString& lowerTrimmed, qint64 last) const;

    // The sort object and the sort of all rows by its first key.
    SortObject& sortObject() { return sort_; }
    void sort();

    // Drawing.
    bool redraw() const { return model_->redraw(); }
    void setRedraw(bool on);
    void setImageList(const GridImageList* list);
    const GridImageList* imageList() const { return images_; }
    void setBackgroundPicture(const QPixmap& picture);
    void clearBackgroundPicture();
    QPixmap backgroundPicture() const { return background_; }
    void setBackColor(const QColor& c);
    QColor backColor() const { return backColor_; }

    // Brings the row into view; the sideways scroll stays where the user left it.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    void columnClick(int col);                   // from 1
    void columnWidthChanged(int col, int width); // col counted from 0, as the grid reports it
    void dblClick(qint64 row, int col);          // from 1
    void selectionChange(qint64 row, int col);   // from 1

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    int toModelColumn(int col) const { return col - 1; }

    logengine::EventTableModel* model_;
    const GridImageList* images_;
    SortObject sort_;
    QPixmap background_;
    QColor backColor_{236, 236, 235};
    int rowHeight_ = 18;
    qint64 heldRow_ = 0;  // the selected row while every row is hidden
    bool settingWidths_ = false;
};
