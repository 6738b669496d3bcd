#include "app/logs/logfilelist.h"

#include "app/core/debuglog.h"
#include "app/core/globals.h"
#include "app/core/lock.h"
#include "app/core/modHandleErr.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/core/uiservices.h"
#include "app/logs/analysis.h"
#include "app/logs/fetch.h"
#include "app/logs/globals.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/coolbar.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/globals.h"
#include "app/mainwindow/mainbas.h"
#include "app/mainwindow/statusbar.h"
#include "app/servers/frmServerLists.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <vector>

namespace logfileList {

namespace {

bool g_running = false;
QString g_runningEntry;

// Blocks whatever could start a second fetch, close the log or change the
// lists while a fetch runs, and gives every control its state back after.
class FetchBusy {
public:
    FetchBusy(Mainfrm& m, const QString& entry) {
        for (QWidget* w : {static_cast<QWidget*>(m.cbSite), static_cast<QWidget*>(m.cbServer),
                           static_cast<QWidget*>(m.cbLogFile), static_cast<QWidget*>(m.cmdKey),
                           static_cast<QWidget*>(m.Coolbar1->Button(QStringLiteral("LoginCredentials")))})
            if (w) {
                widgets_.push_back({w, w->isEnabled()});
                w->setEnabled(false);
            }
        for (QAction* a :
             {m.mnuOpen, m.mnuServerLogfiles, m.mnuLinuxLoginOptions, m.mnuLockStatus, m.mnuSecurity})
            if (a) {
                actions_.push_back({a, a->isEnabled()});
                a->setEnabled(false);
            }
        g_running = true;
        g_runningEntry = entry;
    }
    ~FetchBusy() {
        g_running = false;
        g_runningEntry.clear();
        for (auto& [w, enabled] : widgets_)
            if (w) w->setEnabled(enabled);
        for (auto& [a, enabled] : actions_)
            if (a) a->setEnabled(enabled);
    }
    FetchBusy(const FetchBusy&) = delete;
    FetchBusy& operator=(const FetchBusy&) = delete;

private:
    std::vector<std::pair<QPointer<QWidget>, bool>> widgets_;
    std::vector<std::pair<QPointer<QAction>, bool>> actions_;
};

// The close step: the shown log goes before the picked entry is handled.
// Closing resets the list to "select logfile..."; the list is put back on the
// entry it showed, the one being fetched (or reloaded).
void closeShownLog(Mainfrm& m) {
    const int picked = m.cbLogFile->currentIndex();
    modMainbas::CloseFile();
    {
        const QSignalBlocker quiet(m.cbLogFile);
        m.cbLogFile->setCurrentIndex(picked);
    }
    m.Grid1->clearRows();
    m.StatusBar1->Panel(5)->setPicture(m.imgNoFlag);
    m.StatusBar1->Panel(1)->setPicture(m.imgFile);
    m.StatusBar1->update();
    m.cmdCloseLogfile->setText(QStringLiteral("close logfile"));
    if (m.cmdCloseLogfile->isVisible()) m.cmdCloseLogfile->setEnabled(false);
    m.SetGridBackground(goGridBackground ? *goGridBackground : QPixmap());
    gsLogType.clear();
}

void setTooltips(Mainfrm& m, const QString& entry) {
    if (entry == kSelectLogfile) {
        m.picLogfile->setToolTip(QStringLiteral(" please select a logfile to analyse... "));
        m.picCloseLogfile->setToolTip(QStringLiteral(" ...there is no logfile to close! "));
        return;
    }
    const QString s = QStringLiteral(" ") + entry + QStringLiteral(" ");
    m.picLogfile->setToolTip(QStringLiteral(" doubleclick to open the") + s +
                             QStringLiteral("file with notepad.exe "));
    m.picCloseLogfile->setToolTip(QStringLiteral(" doubleclick to close the") + s + QStringLiteral("file "));
}

// The remote path stored for a configured entry ("» name"), or empty.
QString configuredPath(const QString& site, const QString& server, const QString& entry) {
    if (!entry.startsWith(kConfiguredPrefix)) return QString();
    const QString name = entry.mid(kConfiguredPrefix.size());
    return modRegistry::Reg_GetValue(
        settings::kMachineRoot,
        settings::kLogfilesKey + QStringLiteral("\\") + site + QStringLiteral("\\") + server, name);
}

// The path the "Access to logfile" box names for an entry.
QString workingPath(const QString& entry) {
    if (entry == kMessages) return modFetch::MessagesFile();
    if (entry == kBootMsg || entry.startsWith(kConfiguredPrefix)) return modFetch::LinuxLogfileFile();
    return QStringLiteral(" ") + entry + QStringLiteral(" ");
}

void handle(Mainfrm& m) {
    const QString site = m.cbSite->currentText();
    if (!m.cbLogFile->isEnabled()) return;
    if (gbServersLoaded) {
        gbServersLoaded = false; // the one selection start-up makes is swallowed
        return;
    }
    if (!gbMainWindowReady) return;
    const QString entry = m.cbLogFile->currentText();
    const QString server = m.cbServer->currentText().trimmed();
    if (!gsLogType.isEmpty()) closeShownLog(m);
    setTooltips(m, entry);

    if (entry == kMessages) {
        FetchBusy busy(m, entry);
        modFetch::FetchMessages(m, site, server);
    } else if (entry == kBootMsg) {
        FetchBusy busy(m, entry);
        modFetch::ShowLinuxLogfile(m, QStringLiteral("/var/log/boot.msg"));
    } else if (entry == kAddLogfile) {
        if (!modLinux::LockGuard()) return;
        modFetch::ResetToNoLog(m);
        ShowServerListWindow(ServerListKind::Logfiles);
    } else if (entry.startsWith(kConfiguredPrefix)) {
        // Only configured entries are looked up: a configured log that happens
        // to be named "messages" must not follow the syslog fetch.
        const QString remotePath = configuredPath(site, server, entry);
        if (!remotePath.isEmpty()) {
            FetchBusy busy(m, entry);
            m.ShowLinuxCoolbar();
            modFetch::ShowLinuxLogfile(m, remotePath);
        }
    }
    if (m.cbLogFile->currentText() == kSelectLogfile) modFetch::ResetToNoLog(m);
}

// A pick that arrives while a fetch runs: entry 0 (a pass giving up, or the
// list being refilled) resets the window; any other pick is undone.
void refuseWhileBusy(Mainfrm& m) {
    if (m.cbLogFile->currentIndex() == 0) {
        modFetch::ResetToNoLog(m);
        return;
    }
    const QSignalBlocker quiet(m.cbLogFile);
    const int running = m.cbLogFile->findText(g_runningEntry);
    if (running >= 0) m.cbLogFile->setCurrentIndex(running);
}

} // namespace

bool bFetchRunning() {
    return g_running;
}

void cbLogFile_Click(Mainfrm& m) {
    if (g_running) {
        EventHandler(QStringLiteral("Mainfrm.cbLogFile_Click"), {}, [&] { refuseWhileBusy(m); });
        return;
    }
    const QString entry = m.cbLogFile->currentText();
    try {
        handle(m);
    } catch (...) {
        modHuntERR31::CaptureCurrentException();
        const bool badFileName = Err().Number == errBadFileName;
        try {
            if (badFileName) {
                MsgBox(QStringLiteral("Access to logfile...") + "\r" + workingPath(entry) +
                           QStringLiteral("    ") + "\r" + QStringLiteral("impossible!"),
                       vbExclamation, QStringLiteral(" Talvenor"));
            } else {
                modHuntERR31::ErrorIn(QStringLiteral("Mainfrm.cbLogFile_Click"), {}, modHuntERR31::kTopLevel,
                                      QStringLiteral("Logfile"), entry);
                modHandleErr::HandleTopLevelError();
            }
            // Nothing of a broken fetch stays half shown.
            modFetch::ResetToNoLog(m);
        } catch (...) {
        }
        Err().Clear();
    }
}

void mnuReload_Click(Mainfrm& m) {
    EventHandler(QStringLiteral("Mainfrm.mnuReload_Click"), {}, [&] {
        if (g_running) return;
        if (!modLinux::LockGuard()) return;
        if (MsgBox(QStringLiteral("Reload logfile now?     "), vbYesNo + vbQuestion,
                   QStringLiteral(" Talvenor")) != vbYes) {
            m.Grid1->setFocus();
            return;
        }
        m.Grid1->clearRows();
        StatusBar* bar = m.StatusBar1;
        bar->ShowIdleTexts();
        bar->Panel(5)->setText(QString());
        bar->Panel(1)->setPicture(m.imgFile);
        bar->Panel(1)->setToolTip(QStringLiteral(" selected event / total events "));
        bar->update();
        for (QAction* entry : {m.mnuFilter, m.mnuFind, m.mnuGoto, m.mnuSave, m.mnuReload, m.mnuCloseFile,
                               m.mnuViewAll, m.mnuViewFilter})
            entry->setEnabled(false);
        m.SetMenuIcon(m.mnuViewAll, QStringLiteral("POINT"));
        m.SetMenuIcon(m.mnuViewFilter, QStringLiteral("NOPOINT"));
        gsLogType.clear();
        cbLogFile_Click(m);
        // A reload that ends without a log (a refused login, a failed
        // download) closes what the old one left: the find bar, the event
        // details, the caption and the grid's background.
        if (gsLogType.isEmpty()) closeShownLog(m);
    });
}

void mnuServerLogfiles_Click(Mainfrm& m) {
    Q_UNUSED(m); // the window reads the main window's selection itself
    EventHandler(QStringLiteral("Mainfrm.mnuServerLogfiles_Click"), {}, [&] {
        if (!modLinux::LockGuard()) return;
        ShowServerListWindow(ServerListKind::Logfiles);
    });
}

} // namespace logfileList
