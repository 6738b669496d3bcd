/*
 * Runs the find bar's up and down searches over the grid's message column and reports a hit
 * through the selection, the status bar and the find bar's boxes; PrepareFindBar resets the boxes
 * before the bar opens.
 */
#include "app/mainwindow/findbar.h"

#include "app/core/modHandleErr.h"
#include "app/logs/globals.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/gridinteraction.h"
#include "app/mainwindow/statusbar.h"

#include <QLineEdit>

namespace findbar {

qint64 FindRow(const EventGrid& grid, int col, const QString& text, qint64 from, int direction) {
    return grid.findText(col, text, from, direction);
}

void PrepareFindBar(Mainfrm& m) {
    InnerProcedure(QStringLiteral("Mainfrm.ShowFindBar"), {}, [&] {
        m.txtbSearchText->clear();
        m.txtbFoundText->clear();
        const qint64 row = m.Grid1->selectedRow();
        // The position is filled only when a log type is set and a row is selected.
        if (!gsLogType.isEmpty() && row >= 1)
            m.txtbFindPosition->setText(gridinteraction::positionText(m, row));
    });
}

namespace {

void find(Mainfrm& m, int direction) {
    EventGrid* g = m.Grid1;
    // With no selection the search starts from 0, so searching down begins at row 1.
    const qint64 start = std::max<qint64>(g->selectedRow(), 0);
    const QString text = m.txtbSearchText->text().trimmed();
    if (text.isEmpty())
        return;
    const int col = gridinteraction::messageColumn();
    const qint64 hit = FindRow(*g, col, text, start, direction);
    if (hit > 0) {
        g->setSelectedRow(hit);
        const QString rows = QString::number(g->rows());
        const int posCol = gridinteraction::messagesView() ? gridinteraction::kColEventNumber : 1;
        // The status panel shows the event number in the messages view, otherwise column 1, over
        // the total row count.
        m.StatusBar1->Panel(1)->setText(g->cellText(hit, posCol) + QLatin1Char('/') + rows);
        m.txtbFindPosition->setText(gridinteraction::positionText(m, hit));
        m.txtbFoundText->setText(g->displayText(hit, col));
        m.txtbFoundText->setCursorPosition(0); // the message shows from its start
    } else {
        // A miss leaves the selection where it was.
        m.txtbFoundText->setText(kSearchCompleted);
    }
    g->setFocus();
}

} // namespace

void cmdFindDown_Click(Mainfrm& m) {
    EventHandler(QStringLiteral("Mainfrm.cmdFindDown_Click"), {}, [&] { find(m, +1); });
}

void cmdFindUp_Click(Mainfrm& m) {
    EventHandler(QStringLiteral("Mainfrm.cmdFindUp_Click"), {}, [&] { find(m, -1); });
}

} // namespace findbar
