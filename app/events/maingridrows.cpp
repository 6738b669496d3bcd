/*
 * Lets the details window read the main window's grid and status bar through EventRowSource, with
 * one shared adapter for the run. Each method tests its pointer first, so once the grid is gone
 * the adapter answers zero rows, empty text and icon -1. The destructor makes the details window
 * drop the adapter before it dies, and MainGridRows builds a new one whenever the main window's
 * grid or status bar is another object.
 */
#include "app/events/maingridrows.h"

#include "app/events/frmLinuxEventProperties.h"
#include "app/logs/globals.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/statusbar.h"

#include <memory>

GridEventRows::GridEventRows(EventGrid* grid, StatusBar* bar, const QPixmap& allEventsPicture)
    : grid_(grid), bar_(bar), allEvents_(allEventsPicture) {}

GridEventRows::~GridEventRows() {
    ForgetEventRowSource(this);
}

bool GridEventRows::reads(const EventGrid* grid, const StatusBar* bar) const {
    return grid_.data() == grid && bar_.data() == bar;
}

bool GridEventRows::messagesView() const {
    return gsLogType == QLatin1String("MESSAGES");
}

qint64 GridEventRows::rows() const {
    return grid_ ? grid_->rows() : 0;
}

qint64 GridEventRows::selectedRow() const {
    // Without a grid the selection reads as row 0.
    return grid_ ? grid_->selectedRow() : 0;
}

void GridEventRows::setSelectedRow(qint64 row) {
    if (grid_) grid_->setSelectedRow(row);
}

bool GridEventRows::rowVisible(qint64 row) const {
    return grid_ && grid_->rowVisible(row);
}

QString GridEventRows::cellText(qint64 row, int col) const {
    return grid_ ? grid_->cellText(row, col) : QString();
}

int GridEventRows::cellIcon(qint64 row, int col) const {
    return grid_ ? grid_->cellIcon(row, col) : -1;
}

QPixmap GridEventRows::iconPicture(int icon) const {
    // With no grid the standard image list still supplies the picture, at 16 by 16 pixels.
    const GridImageList* images = grid_ ? grid_->imageList() : &GridImageList::standard();
    return images->icon(icon).pixmap(16, 16);
}

bool GridEventRows::entryPosShowsAllEvents() const {
    const StatusPanel* panel = bar_ ? bar_->Panel(QStringLiteral("EntryPos")) : nullptr;
    // Compares pixmap cache keys, so the panel counts as showing all events only when its picture
    // shares data with the one given at construction; a null picture never matches.
    return panel && !allEvents_.isNull() && panel->Picture().cacheKey() == allEvents_.cacheKey();
}

void GridEventRows::setEntryPosText(const QString& text) {
    if (StatusPanel* panel = bar_ ? bar_->Panel(QStringLiteral("EntryPos")) : nullptr) panel->setText(text);
}

void GridEventRows::setSimpleText(const QString& text) {
    if (bar_) bar_->setSimpleText(text);
}

EventRowSource& MainGridRows() {
    Mainfrm& m = mainForm();
    // One reader of the main grid for the whole run; a new one replaces it
    // when the window's grid or status bar is another.
    static std::unique_ptr<GridEventRows> rows;
    if (!rows || !rows->reads(m.Grid1, m.StatusBar1))
        rows = std::make_unique<GridEventRows>(m.Grid1, m.StatusBar1, m.imgFile);
    return *rows;
}

void ShowEventDetailsOfMainGrid(qint64 lRow) {
    // Does nothing while the main window has no grid; otherwise opens the details centred over the
    // main window.
    if (!mainForm().Grid1) return;
    OpenEventDetails(MainGridRows(), lRow, &mainForm());
}
