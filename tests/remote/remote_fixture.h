#pragma once
// The main window with one site and server selected, a fresh hive, data
// folder and PuTTY store, a fast clock, scripted message boxes, and a record
// of every console window the remote commands open.
#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/uiservices.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/remote/frmLinuxConsole.h"
#include "app/servers/credentials.h"
#include "app/servers/logincheck.h"
#include "app/servers/puttytools.h"
#include "platform/registry/registry.h"
#include "support/sshd_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// What one console window showed.
struct ShownConsole {
    QString title;
    QString headline;
    QString text;
};

// Derived fixtures that override SetUp or TearDown call these base versions, as LauncherTest and
// the others do.
class RemoteTest : public ::testing::Test {
protected:
    static constexpr const char* kSite = "Lab";
    static constexpr const char* kServer = "web01";

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        platform::registry::reopenHive(dir_.filePath(QStringLiteral("hive/registry.db")));
        qputenv("ZHQ_DATA", dataFolder().toUtf8());
        SetDataFolder(DefaultDataFolder());
        QDir().mkpath(dataFolder() + QStringLiteral("/PuTTY"));
        // Kept so that TearDown can put back the caller's PUTTYDIR.
        savedPuttyDir_ = qgetenv("PUTTYDIR");
        QDir().mkpath(puttyStore());
        qputenv("PUTTYDIR", puttyStore().toUtf8());
        QDir().mkpath(toolFolder());
        puttyTools::SetFolderForTest(toolFolder());
        // Every host counts as reachable, and asking for the server manager opens nothing.
        modLinux::SetHostReachableTest([](const QString&) { return true; });
        modLinux::SetServerManagerOpener([](const QString&, const QString&) {});
        // Tests that need real limits to pass slowly lower this again, as the server info tests do
        // with 200 and then 1.
        Clock::SetSpeedFactor(1000);
        clearUiRecord();
        // Each dialog gets a default UiAnswer unless a test queues its own answer.
        setUiScript([](const UiRequest&) { return UiAnswer{}; });
        gbLocked = false;
        gbMainWindowReady = false;
        Mainfrm& m = mainForm();
        m.cbSite->clear();
        m.cbSite->addItem(QString::fromLatin1(kSite));
        m.cbServer->clear();
        m.cbServer->addItem(QString::fromLatin1(kServer));
        consoles.clear();
        // The lambda captures this, so TearDown clears it first, before anything else is torn
        // down.
        modLinux::SetConsoleObserver([this](frmLinuxConsole& form) {
            consoles.push_back({form.windowTitle(), form.lbHeadline->text(), form.Text1->toPlainText()});
        });
    }

    void TearDown() override {
        modLinux::SetConsoleObserver({});
        unloadMainForm();
        // The unloaded main window is deleted here, before the hooks and the hive it may still use
        // are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        modLinux::SetHostReachableTest({});
        modLinux::SetServerManagerOpener({});
        puttyTools::SetFolderForTest({});
        qputenv("PUTTYDIR", savedPuttyDir_);
        clearUiScript();
        Clock::SetSpeedFactor(1);
        platform::registry::reopenHive();
    }

    QString dataFolder() const { return dir_.filePath(QStringLiteral("data")); }
    QString puttyStore() const { return dir_.filePath(QStringLiteral("putty-store")); }
    QString toolFolder() const { return dir_.filePath(QStringLiteral("PuTTY")); }
    QString scratch() const { return dir_.filePath(QStringLiteral("scratch")); }

    // The real plink in the program's PuTTY folder.
    void useRealPlink() {
        QFile::link(QStandardPaths::findExecutable(QStringLiteral("plink")),
                    toolFolder() + QStringLiteral("/plink"));
    }
    // A plink stand-in: a shell script of the given body.
    void useStandIn(const QByteArray& body) {
        QFile script(toolFolder() + QStringLiteral("/plink"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The login of the selected server, stored for a running sshd whose host
    // key PuTTY has accepted.
    void storeLogin(const zhqtest::SshdFixture& sshd, const QString& password = QString()) {
        credentials::write(QString::fromLatin1(kSite), QString::fromLatin1(kServer), sshd.host(), sshd.user(),
                           password.isEmpty() ? sshd.password() : password, QString::number(sshd.port()));
    }
    // A login for a server that is not there (stand-ins only), with a host key.
    void storeFakeLogin(const QString& password = QStringLiteral("Secret-Pass-42"),
                        const QString& user = QStringLiteral("admin")) {
        credentials::write(QString::fromLatin1(kSite), QString::fromLatin1(kServer),
                           QStringLiteral("127.0.0.1"), user, password, QStringLiteral("2222"));
        QFile store(puttyStore() + QStringLiteral("/sshhostkeys"));
        // Append keeps earlier entries when a test stores more than one fake login.
        ASSERT_TRUE(store.open(QIODevice::Append));
        store.write("ssh-ed25519@2222:127.0.0.1 0x1,0x2\n");
    }

    QString outputFile(const QString& stem) const {
        // Example: stem "uname" gives <data>/PuTTY/uname.txt.
        return dataFolder() + QStringLiteral("/PuTTY/") + stem + QStringLiteral(".txt");
    }
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        // A missing or unreadable file gives an empty array, so callers can compare with ""
        // without a separate existence check.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList shownBoxes() const {
        // Only message boxes are kept, in the order they were shown; other UI requests are
        // skipped.
        QStringList out;
        for (const UiRequest& r : uiRecord())
            if (r.kind == UiKind::MessageBox) out << r.text;
        return out;
    }

    std::vector<ShownConsole> consoles;

private:
    QTemporaryDir dir_;
    QByteArray savedPuttyDir_;
};

// The do/while(0) makes the macro a single statement. GTEST_SKIP returns from the test body, so
// the test goes no further when skipReason is not empty.
#define SKIP_WITHOUT_SSHD()                                                                                  \
    do {                                                                                                     \
        const QString reason = zhqtest::SshdFixture::skipReason();                                           \
        if (!reason.isEmpty()) GTEST_SKIP() << reason.toStdString();                                         \
    } while (0)
