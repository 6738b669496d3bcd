#pragma once
// The main window's event grid and status bar as the details window reads
// them, and the call the grid's double click and Enter make.

#include "app/events/eventrowsource.h"

#include <QPixmap>
#include <QPointer>

class EventGrid;
class StatusBar;

class GridEventRows : public EventRowSource {
public:
    // allEventsPicture: the picture the position panel carries while every
    // event is shown (the main window's imgFile).
    GridEventRows(EventGrid* grid, StatusBar* bar, const QPixmap& allEventsPicture);
    ~GridEventRows() override;
    bool reads(const EventGrid* grid, const StatusBar* bar) const;

    bool messagesView() const override;
    qint64 rows() const override;
    qint64 selectedRow() const override;
    void setSelectedRow(qint64 row) override;
    bool rowVisible(qint64 row) const override;
    QString cellText(qint64 row, int col) const override;
    int cellIcon(qint64 row, int col) const override;
    QPixmap iconPicture(int icon) const override;
    bool entryPosShowsAllEvents() const override;
    void setEntryPosText(const QString& text) override;
    void setSimpleText(const QString& text) override;

private:
    QPointer<EventGrid> grid_;
    QPointer<StatusBar> bar_;
    QPixmap allEvents_;
};

// The main window's grid and status bar as the details window reads them.
EventRowSource& MainGridRows();

// Grid1_DblClick and Enter in the main window: opens the details of grid row
// lRow (from 1) when the grid shows a syslog and the row holds an event.
void ShowEventDetailsOfMainGrid(qint64 lRow);
