#pragma once
// The main window as the fetch meets it: the real Mainfrm (its own event grid
// and status bar) with one site and server in its lists, scripted message
// boxes, a held clock (the fetch's pauses pass at once, its time limit only
// where a test moves the clock past it) and a record of the wait window's
// texts.
#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/core/uiservices.h"
#include "app/logs/analysis.h"
#include "app/logs/fetch.h"
#include "app/logs/frmTuxWait.h"
#include "app/logs/globals.h"
#include "app/logs/logfilelist.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/statusbar.h"
#include "support/heldclock.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

class FetchWindowTest {
public:
    static constexpr const char* kSite = "Lab";
    static constexpr const char* kServer = "loghost";

    // Loads the main window with the site and server listed and, for each
    // pair, a configured log file of that server.
    void setUpWindow(const QList<QPair<QString, QString>>& configured = {}) {
        clock.emplace();
        gbDebugMode = false;
        gbLocked = false;
        gbServersLoaded = false;
        gsLogType.clear();
        clearUiRecord();
        setUiScript([](const UiRequest&) { return UiAnswer{}; });
        for (const auto& [name, path] : configured)
            modRegistry::Reg_SetString(settings::kMachineRoot,
                                       settings::kLogfilesKey + QStringLiteral("\\Lab\\loghost"), name, path);
        Mainfrm& m = mainForm();
        m.cbSite->clear();
        m.cbSite->addItem(QString::fromLatin1(kSite));
        m.cbServer->clear();
        m.cbServer->addItem(QString::fromLatin1(kServer));
        gbMainWindowReady = true;
        m.SetLogfileEntries();
        texts.clear();
        frmTuxWait::SetMessageObserver([this](const QString& t) { texts << t; });
    }

    void tearDownWindow() {
        frmTuxWait::SetMessageObserver({});
        frmTuxWait::Unload();
        unloadMainForm();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        modFetch::SetLoginCheck({});
        modFetch::SetPuttyFolderForTest({});
        clearUiScript();
        clock.reset();
        gbMainWindowReady = false;
        gsLogType.clear();
    }

    // Picks an entry of the log-file list as a user does.
    void pick(const QString& entry) {
        Mainfrm& m = mainForm();
        const int index = m.cbLogFile->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        m.cbLogFile->setCurrentIndex(index);
        emit m.cbLogFile->activated(index);
    }

    QStringList shownBoxes() const {
        QStringList out;
        for (const UiRequest& r : uiRecord())
            if (r.kind == UiKind::MessageBox) out << r.text;
        return out;
    }

    EventGrid& grid() { return *mainForm().Grid1; }
    QString panel(int i) { return mainForm().StatusBar1->Panel(i)->Text(); }

    QStringList texts; // what the wait window showed, in order
    std::optional<zhqtest::HeldClock> clock;
};
