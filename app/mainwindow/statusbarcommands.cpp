/*
 * Handles the status bar's clicks for the main window, each one run through EventHandler with its
 * name and, for panels, the panel index. A click in simple-text style brings the panels back, and
 * a panel click does nothing beyond the wrapper. A double click acts by the panel's key. For the
 * position panels it then refreshes the find bar's position box when the find picture is shown.
 * Every double click on a panel with a log open ends by giving focus back to the grid.
 */
#include "app/mainwindow/statusbarcommands.h"

#include "app/core/modHandleErr.h"
#include "app/core/uiservices.h"
#include "app/logs/globals.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/frmGoto.h"
#include "app/mainwindow/gridinteraction.h"
#include "app/mainwindow/statusbar.h"

#include <QFrame>
#include <QLineEdit>

using namespace gridinteraction;

namespace statusbarcommands {

namespace {

const QString kFirstHidden = QStringLiteral("The first event is not visible,     \r\nthe view is currently filtered.");
const QString kLastHidden = QStringLiteral("The last event is not visible,     \r\nthe view is currently filtered.");

// Selects a row when it is shown, else says why not.
void selectOrTell(EventGrid* g, qint64 row, const QString& hiddenText) {
    // A row that the filter hides is not selected; the user gets the given message instead.
    if (g->rowVisible(row))
        g->setSelectedRow(row);
    else
        MsgBox(hiddenText, vbInformation);
}

void setEntryPosWhenFull(Mainfrm& m, const QString& text) {
    // EntryPos shows the new "n/total" only when fullView holds.
    if (fullView(m))
        m.StatusBar1->Panel(1)->setText(text);
}

} // namespace

void StatusBar1_Click(Mainfrm& m) {
    EventHandler(QStringLiteral("Mainfrm.StatusBar1_Click"), {}, [&] {
        if (m.StatusBar1->barStyle() == StatusBar::SimpleText)
            m.StatusBar1->setBarStyle(StatusBar::Panels);
    });
}

void StatusBar1_PanelClick(Mainfrm&, StatusPanel* panel) {
    // The body is empty; the wrapper runs with the panel's index, or 0 for a null panel.
    EventHandler(QStringLiteral("Mainfrm.StatusBar1_PanelClick(Panel)"), {panel ? panel->Index() : 0}, [] {});
}

void StatusBar1_PanelDblClick(Mainfrm& m, StatusPanel* panel) {
    EventHandler(QStringLiteral("Mainfrm.StatusBar1_PanelDblClick(Panel)"), {panel ? panel->Index() : 0}, [&] {
        // Nothing happens while no log type is set.
        if (gsLogType.isEmpty() || !panel)
            return;
        EventGrid* g = m.Grid1;
        StatusBar* bar = m.StatusBar1;
        const qint64 rows = g->rows();
        const QString rowsText = QString::number(rows);
        const QString key = panel->Key();
        const bool messages = messagesView();
        bool findBarUpdate = true;
        if (key == QLatin1String("EntryPos")) {
            gotodialog::Show(frmGoto::Mode::NumberOnly);
        } else if (key == QLatin1String("LastEntry") || key == QLatin1String("FirstEntry")) {
            const bool last = key == QLatin1String("LastEntry");
            if (messages) {
                // The row holding the newest (oldest) event, wherever a sort put it.
                const qint64 row = gotodialog::RowOfEvent(last ? rows : 1);
                // A row of 0 or less means the event was not found, so nothing is selected.
                if (row > 0) {
                    selectOrTell(g, row, last ? kLastHidden : kFirstHidden);
                    setEntryPosWhenFull(m, last ? rowsText + QLatin1Char('/') + rowsText : QStringLiteral("1/") + rowsText);
                }
            } else if (rows > 0) {
                // The plain view labels these panels the other way round.
                const qint64 row = last ? 1 : rows;
                selectOrTell(g, row, last ? kFirstHidden : kLastHidden);
                setEntryPosWhenFull(m, last ? QStringLiteral("1/") + rowsText : rowsText + QLatin1Char('/') + rowsText);
            }
        } else if (key == QLatin1String("Tips")) {
            findBarUpdate = false;
            if (messages && bar->barStyle() == StatusBar::Panels) {
                bar->setBarStyle(StatusBar::SimpleText);
                const qint64 row = g->selectedRow();
                // The message column of the selected row, or an empty bar when no row is selected.
                bar->setSimpleText(row > 0 ? g->displayText(row, kColMessage) : QString());
            }
        } else {
            findBarUpdate = false;
        }
        if (findBarUpdate && !m.picFind->isHidden()) {
            const qint64 row = g->selectedRow();
            if (messages)
                m.txtbFindPosition->setText(g->cellText(row, kColEventNumber) + QLatin1Char('/') + rowsText);
            else
                m.txtbFindPosition->setText(QString::number(row) + QLatin1Char('/') + rowsText);
        }
        g->setFocus();
    });
}

} // namespace statusbarcommands
