/*
 * Runs the commands that act on the shown log as a whole: showing all events again, opening the
 * filter dialog, the three ways to close the log, and opening the fetched syslog in the text
 * editor. Each command runs inside EventHandler under its own name, and all but two first pass
 * modLinux::LockGuard. mnuViewAll_Click picks between two paths. It rebuilds the syslog table from
 * the fetched messages file when a filter file exists beside it; otherwise it unhides every row
 * the grid holds. Both paths leave status panel 1 showing "row/total" with the same tooltip.
 */
#include "app/logs/views.h"

#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/lock.h"
#include "app/core/modHandleErr.h"
#include "app/core/windowutils.h"
#include "app/events/frmFilterMessages.h"
#include "app/logs/analysis.h"
#include "app/logs/fetch.h"
#include "app/logs/globals.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/gridinteraction.h"
#include "app/mainwindow/mainbas.h"
#include "app/mainwindow/statusbar.h"
#include "platform/shell/shell.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <stdexcept>

namespace views {

namespace {

const QString kEntryPosTip = QStringLiteral(" selected event / total events ");

// The filter file's presence, together with the messages file, selects the rebuild path. rebuild
// deletes it at the end, so a second "all events" falls to unhide.
QString filterFile() {
    return gsDataFolder() + QStringLiteral("/Linux/MessagesFilter.txt");
}

// Empties the grid, recreates the "MESSAGES" table and fills it from the messages file, under busy
// cursors on the window and the log list. Both cursors are reset before the filter file is
// removed.
void rebuild(Mainfrm& m, const QString& messages) {
    m.Grid1->clearRows();
    m.setCursor(Qt::BusyCursor);
    m.cbLogFile->setCursor(Qt::BusyCursor);
    // Lets the cleared grid and the busy cursor paint before the table is rebuilt.
    Clock::PumpEvents();
    modMainbas::CreateNewTable(QStringLiteral("MESSAGES"));
    m.Grid1->setDefaultRowHeight(18);
    m.Grid1->setRows(modMainbas::MessagesRows(messages));
    modMainbas::ShowMessages(messages);
    m.StatusBar1->Panel(1)->setPicture(m.imgFile);
    m.StatusBar1->Panel(1)->setToolTip(kEntryPosTip);
    m.unsetCursor();
    m.cbLogFile->unsetCursor();
    // A hidden close button keeps its state; only a visible one is enabled for the rebuilt log.
    if (m.cmdCloseLogfile->isVisible())
        m.cmdCloseLogfile->setEnabled(true);
    Clock::PumpEvents();
    // Removing the filter file marks the view as unfiltered for the next mnuViewAll_Click.
    QFile::remove(filterFile());
}

// Shows every hidden row with redraw off and a progress bar docked in status panel 5. It then
// selects row 1 and writes "position/total" into panel 1.
void unhide(Mainfrm& m) {
    EventGrid* g = m.Grid1;
    StatusBar* bar = m.StatusBar1;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    g->setRedraw(false);
    bar->setBarStyle(StatusBar::Panels);
    bar->update();
    const qint64 rows = g->rows();
    // The bar takes an int, so the row count is clamped; 5,000,000,000 rows show as a maximum of
    // 2147483647.
    m.ProgressBar1->setMaximum(int(std::min<qint64>(rows, INT_MAX)));
    m.ProgressBar1->setVisible(true);
    modPrgb2Statb::SetProgressBarToStatusBar(m.ProgressBar1, bar, 5);
    Clock::PumpEvents();
    // The bar is filled to its maximum, hidden and reset to 0 in one step after the rows show: it
    // never shows partial progress.
    g->showAllRows();
    m.ProgressBar1->setValue(int(std::min<qint64>(rows, INT_MAX)));
    m.ProgressBar1->setVisible(false);
    m.ProgressBar1->setValue(0);
    g->setRedraw(true);
    g->setSelectedRow(1);
    bar->Panel(1)->setPicture(m.imgFile);
    bar->update();
    const QString rowsText = QString::number(rows);
    // In the syslog view panel 1 starts with row 1's event number; otherwise it starts with the
    // literal 1. For example, 250 rows give "1/250".
    if (gridinteraction::messagesView())
        bar->Panel(1)->setText(g->cellText(1, gridinteraction::kColEventNumber) + QLatin1Char('/') + rowsText);
    else
        bar->Panel(1)->setText(QStringLiteral("1/") + rowsText);
    // The find position is rewritten only while the find bar shows and the grid has a row 1 to
    // describe.
    if (!m.picFind->isHidden() && rows > 0)
        m.txtbFindPosition->setText(gridinteraction::positionText(m, 1));
    bar->Panel(1)->setToolTip(kEntryPosTip);
    // With all events shown, neither view entry stays enabled, and the point icon marks "all
    // events" as the current view.
    m.mnuViewAll->setEnabled(false);
    m.mnuViewFilter->setEnabled(false);
    m.SetMenuIcon(m.mnuViewAll, QStringLiteral("POINT"));
    m.SetMenuIcon(m.mnuViewFilter, QStringLiteral("NOPOINT"));
    // Pops the override cursor pushed at the start of unhide.
    QApplication::restoreOverrideCursor();
}

} // namespace

void mnuViewAll_Click(Mainfrm& m) {
    EventHandler(QStringLiteral("Mainfrm.mnuViewAll_Click"), {}, [&] {
        if (!modLinux::LockGuard())
            return;
        const QString messages = modFetch::MessagesFile();
        try {
            // Rebuilding needs all three: the syslog view, the fetched messages file and the
            // filter file. Any other case only unhides rows.
            if (gridinteraction::messagesView() && QFile::exists(messages) && QFile::exists(filterFile()))
                rebuild(m, messages);
            else
                unhide(m);
        } catch (...) {
            // Undoes the cursors either path set. Only unhide pushes an override cursor, so one is
            // popped only when set. The exception is then rethrown for EventHandler to report.
            m.unsetCursor();
            m.cbLogFile->unsetCursor();
            if (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
            throw;
        }
    });
}

void mnuFilter_Click(Mainfrm&) {
    EventHandler(QStringLiteral("Mainfrm.mnuFilter_Click"), {}, [] {
        if (!modLinux::LockGuard())
            return;
        // The dialog opens only for a syslog log; any other log type, or none, does nothing.
        if (gsLogType == QLatin1String("MESSAGES"))
            filterdialog::Show();
    });
}

void mnuCloseFile_Click(Mainfrm&) {
    // Unlike the button and the picture, this command closes without a LockGuard or gsLogType
    // check.
    EventHandler(QStringLiteral("Mainfrm.mnuCloseFile_Click"), {}, [] { modMainbas::CloseFile(); });
}

void cmdCloseLogfile_Click(Mainfrm& m) {
    EventHandler(QStringLiteral("Mainfrm.cmdCloseLogfile_Click"), {}, [&] {
        // Does nothing while locked or when no log is shown.
        if (!modLinux::LockGuard() || gsLogType.isEmpty())
            return;
        basSevCommand::HighlightButton(m.cmdCloseLogfile);
        modMainbas::CloseFile();
    });
}

void picCloseLogfile_DblClick(Mainfrm&) {
    // Needs no LockGuard, only a shown log.
    EventHandler(QStringLiteral("Mainfrm.picCloseLogfile_DblClick"), {}, [] {
        if (!gsLogType.isEmpty())
            modMainbas::CloseFile();
    });
}

void picLogfile_DblClick(Mainfrm& m) {
    const QString identity = QStringLiteral("Mainfrm.picLogfile_DblClick");
    EventHandler(identity, {}, [&] {
        // Returns when no log is shown, the log list is hidden, or the caption contains
        // "LOGFILE:".
        if (gsLogType.isEmpty() || m.cbLogFile->isHidden() || m.windowTitle().contains(QLatin1String("LOGFILE:")))
            return;
        if (!gridinteraction::messagesView())
            return;
        // Throwing inside an EventHandler body makes the failure a reported error under this
        // handler's name.
        const auto cannotStart = [] { throw std::runtime_error("The text editor could not be started."); };
        // The editor's refusal may come after this handler has ended: the
        // same report then.
        const auto refused = [identity, cannotStart] { EventHandler(identity, {}, cannotStart); };
        // A false return reports at once. The refused callback captures the identity by value,
        // because it may run after this frame is gone.
        if (!zhq::shell::showTextFile(modFetch::MessagesFile(), refused)) cannotStart();
    });
}

} // namespace views
