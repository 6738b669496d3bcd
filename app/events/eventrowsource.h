#pragma once
// What the event details window needs of the main window's event grid and
// status bar. The grid layer implements it; tests use a fake over the real
// event table model. Rows and columns count from 1, as the grid counts them.

#include <QPixmap>
#include <QString>

class EventRowSource {
public:
    virtual ~EventRowSource() = default;

    // True while the grid shows a syslog (the messages view).
    virtual bool messagesView() const = 0;
    virtual qint64 rows() const = 0;
    // 0 when no row is selected.
    virtual qint64 selectedRow() const = 0;
    // Selects the row and brings it into view.
    virtual void setSelectedRow(qint64 row) = 0;
    // False for rows a filter hides.
    virtual bool rowVisible(qint64 row) const = 0;
    virtual QString cellText(qint64 row, int col) const = 0;
    // Icon number of the cell, negative when it has none.
    virtual int cellIcon(qint64 row, int col) const = 0;
    // The grid's picture of an icon number (16 x 16).
    virtual QPixmap iconPicture(int icon) const = 0;

    // Status bar: whether the position panel shows the all-events picture
    // (not the filter's), its text, and the bar's simple text.
    virtual bool entryPosShowsAllEvents() const = 0;
    virtual void setEntryPosText(const QString& text) = 0;
    virtual void setSimpleText(const QString& text) = 0;
};

// Columns of the messages view as the details window reads them.
namespace eventcol {
inline constexpr int State = 1;
inline constexpr int Date = 2;
inline constexpr int Time = 3;
inline constexpr int Host = 4;
inline constexpr int SourceIcon = 5;
inline constexpr int Source = 6;
inline constexpr int Process = 8;
inline constexpr int EventNumber = 9;
inline constexpr int Message = 10;
} // namespace eventcol
