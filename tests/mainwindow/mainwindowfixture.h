#pragma once
// A fresh hive, data folder and main window for each test, fast clocks, a
// recorder instead of the desktop shell and scripted message boxes. Modal
// windows the start-up opens (the welcome window) are closed at once.
#include "app/core/clock.h"
#include "app/core/frmSecuritySettings.h"
#include "app/core/globals.h"
#include "app/core/lock.h"
#include "app/startup.h"
#include "app/core/uiservices.h"
#include "app/info/frmExit.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/globals.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

// Closes every modal window as soon as it runs its own event loop; the exit
// window of a user who quits during the start-up ends by itself.
class ModalCloser {
public:
    ModalCloser() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->objectName() != QLatin1String("frmExit")) {
                closed << modal->objectName();
                modal->close();
            }
        });
        timer_.start(5);
    }
    // The object names of the windows closed, in order.
    QStringList closed;

private:
    QTimer timer_;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        platform::registry::reopenHive(dir_.filePath(QStringLiteral("hive/registry.db")));
        qputenv("ZHQ_DATA", dataFolder().toUtf8());
        SetDataFolder(DefaultDataFolder());
        QApplication::setQuitOnLastWindowClosed(false);
        Clock::SetSpeedFactor(1000);
        clearUiScript();
        clearUiRecord();
        setUiScript([](const UiRequest&) { return UiAnswer{}; });
        modMainbas::ClearStartupTrace();
        modMainbas::SetCtrlHeldProbe([] { return false; });
        frmExit::SetProgramEnder([this] { ++programEnds; });
        gbLocked = false;
        gbDebugMode = false;
        gbMainWindowReady = false;
        gbServersLoaded = false;
        gsLogType.clear();
        goGridBackground = nullptr;
    }

    void TearDown() override {
        unloadMainForm();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        frmExit::SetProgramEnder({});
        clearUiScript();
        Clock::SetSpeedFactor(1);
        platform::registry::reopenHive();
    }

    QString dataFolder() const { return dir_.filePath(QStringLiteral("data")); }

    // Runs the start-up as the program does (after its first-run step).
    modMainbas::StartupResult start(const QString& commandText = QString(), bool securityFlag = true) {
        if (securityFlag) modLinux::SetSecurityFlag();
        ModalCloser closer;
        return modMainbas::Startup(commandText);
    }

    // Ends the run as the program does and forgets the window.
    void restart() {
        unloadMainForm();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    zhq::shell::Recorder shell;
    int programEnds = 0;

private:
    QTemporaryDir dir_;
};
