/*
 * Carries out the main window's close-log, show-boxes and hide-boxes operations on the one form
 * that mainForm() returns. CloseFile clears gsLogType and the grid, resets the status bar panels
 * and tips, and disables the log-only menu entries. It also unloads the properties window and the
 * find bar, and restores the grid background. It calls HideTextboxes, so the lists come back in
 * place of the info boxes. Each operation runs inside InnerProcedure under its own name.
 */
#include "app/events/frmLinuxEventProperties.h"
#include "app/mainwindow/mainbas.h"

#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/windowutils.h"
#include "app/core/modHandleErr.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/globals.h"
#include "app/mainwindow/statusbar.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace modMainbas {

void CloseFile() {
    InnerProcedure(QStringLiteral("modMainbas.CloseFile"), {}, [] {
        Mainfrm& m = mainForm();
        // Clearing the log type first makes the grid handlers treat the window as having no log
        // from here on.
        gsLogType.clear();
        m.Grid1->clearRows();
        StatusBar* bar = m.StatusBar1;
        bar->ShowIdleTexts();
        bar->Panel(5)->setText(QString());
        bar->Panel(1)->setPicture(m.imgFile);
        bar->Panel(1)->setToolTip(QStringLiteral(" selected event / total events "));
        bar->Panel(2)->setToolTip(QStringLiteral(" last entry "));
        bar->Panel(3)->setToolTip(QStringLiteral(" first entry "));
        bar->repaint();
        // Filter, find, goto, save and reload all need a shown log, so they are disabled; goto
        // itself stays visible.
        for (QAction* entry : {m.mnuFilter, m.mnuFind, m.mnuGoto, m.mnuSave, m.mnuReload})
            entry->setEnabled(false);
        m.mnuCloseFile->setText(QStringLiteral("close logfile"));
        m.mnuCloseFile->setEnabled(false);
        m.mnuViewAll->setEnabled(false);
        m.mnuViewFilter->setEnabled(false);
        m.mnuGoto->setVisible(true);
        // The first log-file entry is selected only when the list has entries.
        if (m.cbLogFile->count() > 0)
            m.SelectListEntry(m.cbLogFile, 0);
        bar->Panel(5)->setPicture(m.imgNoFlag);
        m.setBaseCaption(QStringLiteral(" Talvenor"));
        m.SetMenuIcon(m.mnuCloseFile, QStringLiteral("CLOSE"));
        m.SetMenuIcon(m.mnuViewAll, QStringLiteral("POINT"));
        m.SetMenuIcon(m.mnuViewFilter, QStringLiteral("NOPOINT"));
        if (linuxEventPropertiesLoaded())
            UnloadLinuxEventProperties();
        if (!m.picFind->isHidden())
            m.HideFindBar();
        Clock::PumpEvents();
        // The close button and its picture return to their idle left positions (12140 and 12705
        // twips) only while the button is visible.
        if (m.cmdCloseLogfile->isVisible()) {
            m.picCloseLogfile->move(twipsToPixels(12140), m.picCloseLogfile->y());
            m.cmdCloseLogfile->move(twipsToPixels(12705), m.cmdCloseLogfile->y());
        }
        HideTextboxes();
        m.mnuRC->setEnabled(true);
        bar->repaint();
        // The caption shows the debug-mode suffix by itself while it is on.
        m.updateCaption();
        Clock::PumpEvents();
        m.cmdCloseLogfile->setText(QStringLiteral("&close logfile"));
        m.cmdCloseLogfile->setEnabled(false);
        Clock::PumpEvents();
        // goGridBackground stays null until the start-up chooses a logo; an empty pixmap is passed
        // in that case.
        m.SetGridBackground(goGridBackground ? *goGridBackground : QPixmap());
    });
}

void ShowTextboxes() {
    InnerProcedure(QStringLiteral("modMainbas.ShowTextboxes"), {}, [] {
        Mainfrm& m = mainForm();
        for (QComboBox* list : {m.cbSite, m.cbServer, m.cbLogFile})
            list->hide();
        // The boxes stand where the lists stand in the window; the volume box
        // is never shown.
        const std::pair<QLineEdit*, int> places[] = {{m.txtbTree, 1140}, {m.txtbServer, 4950}, {m.txtbLogfile, 8910}};
        // All three boxes share the same placement apart from the left edge, e.g. the log-file box
        // starts at 8910 twips, where its list stands.
        for (const auto& [box, left] : places) {
            box->setGeometry(twipsToPixels(left, 300, 2700, 315));
            box->show();
        }
        m.txtbVolume->hide();
        m.picTree->setToolTip(QString());
        m.picServer->setToolTip(QString());
        m.picLogfile->setToolTip(QString());
        // The close picture's tip names the open log type, e.g. " doubleclick to close the
        // MESSAGES file ".
        m.picCloseLogfile->setToolTip(QStringLiteral(" doubleclick to close the ") + gsLogType +
                                      QStringLiteral(" file "));
    });
}

void HideTextboxes() {
    InnerProcedure(QStringLiteral("modMainbas.HideTextboxes"), {}, [] {
        Mainfrm& m = mainForm();
        // Parked small and empty beside the log list.
        const std::pair<QLineEdit*, int> parked[] = {
            {m.txtbTree, 9675}, {m.txtbServer, 10200}, {m.txtbVolume, 10725}, {m.txtbLogfile, 11250}};
        // Each box is emptied as well as hidden, so no earlier log's text remains in it.
        for (const auto& [box, left] : parked) {
            box->setGeometry(twipsToPixels(left, 600, 450, 285));
            box->clear();
            box->hide();
        }
        for (QComboBox* list : {m.cbSite, m.cbServer, m.cbLogFile})
            list->show();
        m.picTree->setToolTip(QStringLiteral(" please select your edirectory tree... "));
        // The server tip uses the current server entry, trimmed, so it names whichever server the
        // list now shows.
        m.picServer->setToolTip(QStringLiteral(" doubleclick to open a remote console to server ") +
                                m.cbServer->currentText().trimmed() + QStringLiteral(" "));
        m.picLogfile->setToolTip(QStringLiteral(" please select a logfile to analyse... "));
        m.picCloseLogfile->setToolTip(QStringLiteral(" ...there is no logfile to close! "));
    });
}

} // namespace modMainbas
