#pragma once
// How the user works with the filled event grid: header clicks sort (each
// column keeps its own direction), dragged widths are stored for the next
// syslog table, a double click or Enter opens the event details, and every
// selection change brings the status bar and the find bar up to date.
#include <QString>
#include <QtGlobal>

class Mainfrm;

namespace gridinteraction {

// Columns of the syslog view.
inline constexpr int kColState = 1, kColDate = 2, kColTime = 3, kColHost = 4, kColSourceIcon = 5,
                     kColSource = 6, kColProcessIcon = 7, kColProcess = 8, kColEventNumber = 9,
                     kColMessage = 10;

bool messagesView();
bool plainView();
// True while the position panel shows the all-events picture.
bool fullView(const Mainfrm& m);
// "<position>/<rows>" of a row: the event number text (syslog view) or the
// row number (plain view).
QString positionText(const Mainfrm& m, qint64 row);
// The column the find bar and the simple text read: 10 (syslog) or 2 (plain).
int messageColumn();

// The four grid handlers (each reports its own failures).
void Grid1_ColumnClick(Mainfrm& m, int lCol);
void Grid1_ColumnWidthChanged(Mainfrm& m, int lCol, int lWidth);
void Grid1_DblClick(Mainfrm& m, int lRow, int lCol);
void Grid1_SelectionChange(Mainfrm& m, qint64 lRow, int lCol);

} // namespace gridinteraction
