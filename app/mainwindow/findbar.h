#pragma once
// The find bar below the grid: finds the next shown row up or down whose
// message contains a text, without regard to case, and never wraps around.
#include <QString>
#include <QtGlobal>

class EventGrid;
class Mainfrm;

namespace findbar {

// The end notice of a search that found nothing more.
inline const QString kSearchCompleted = QStringLiteral(" search completed!!! ");

// The first visible row after `from` (direction +1) or before it (-1) whose
// cell in column `col` contains `text` (case-insensitive); 0 when none.
qint64 FindRow(const EventGrid& grid, int col, const QString& text, qint64 from, int direction);

// Empties the search and found boxes and shows the selection's position
// (ShowFindBar runs it before it shows the bar).
void PrepareFindBar(Mainfrm& m);

void cmdFindDown_Click(Mainfrm& m);
void cmdFindUp_Click(Mainfrm& m);

} // namespace findbar
