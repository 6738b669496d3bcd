#pragma once
// The main window as the fetch meets it: the real Mainfrm with one site and
// server in its lists, an event grid handed to the analysis passes through a
// small adapter over the window's status bar and menus, scripted message
// boxes, a fast clock and a record of the wait window's texts.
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

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

// The analysis passes' view of the real main window, with a grid of its own.
struct MainWindowAnalysis : AnalysisWindow {
    EventGrid grid;
    Mainfrm& m;
    explicit MainWindowAnalysis(Mainfrm& window) : m(window) {}
    EventGrid* Grid1() override { return &grid; }
    void setPanelText(int panel, const QString& text) override { m.StatusBar1->Panel(panel)->setText(text); }
    QString panelText(int panel) const override { return m.StatusBar1->Panel(panel)->Text(); }
    void setPanelToolTip(int panel, const QString& tip) override {
        m.StatusBar1->Panel(panel)->setToolTip(tip);
    }
    void setMenuEnabled(const QString& menu, bool enabled) override {
        if (auto* a = m.findChild<QAction*>(menu)) a->setEnabled(enabled);
    }
    void setMenuIcon(const QString& menu, const QString& key) override {
        if (auto* a = m.findChild<QAction*>(menu)) m.SetMenuIcon(a, key);
    }
    void selectFirstLogFile() override { m.SelectListEntry(m.cbLogFile, 0); }
    QRect geometryTwips() const override { return {0, 0, 12000, 9000}; }
    QString plainLogPathText() const override { return m.cbLogFile->currentText(); }
};

class FetchWindowTest {
public:
    static constexpr const char* kSite = "Lab";
    static constexpr const char* kServer = "loghost";

    // Loads the main window with the site and server listed and, for each
    // pair, a configured log file of that server.
    void setUpWindow(const QList<QPair<QString, QString>>& configured = {}) {
        Clock::SetSpeedFactor(40);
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
        adapter = std::make_unique<MainWindowAnalysis>(m);
        SetAnalysisWindow(adapter.get());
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
        SetAnalysisWindow(nullptr);
        unloadMainForm();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        adapter.reset();
        modFetch::SetLoginCheck({});
        modFetch::SetPuttyFolderForTest({});
        clearUiScript();
        Clock::SetSpeedFactor(1);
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

    EventGrid& grid() { return adapter->grid; }
    QString panel(int i) { return mainForm().StatusBar1->Panel(i)->Text(); }

    std::unique_ptr<MainWindowAnalysis> adapter;
    QStringList texts; // what the wait window showed, in order
};
