// The parts of the fetch that need no server: target checks and pscp's
// argument list, the wait window, the refusals before pscp starts, the
// time-out with a pscp that hangs, and the log-file list's fixed entries.
#include "fetch_fixture.h"
#include "support/screenshots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QMovie>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using modFetch::ServerLogin;

TEST(PscpTarget, ChecksUserHostPortAndRemotePath) {
    const ServerLogin good{"admin", "pw", "192.168.1.20", "22"};
    struct Case {
        const char* why;
        ServerLogin login;
        QString path;
        bool ok;
    };
    const Case cases[] = {
        {"plain", good, "/var/log/messages", true},
        {"path with blanks", good, "/var/log/my app.log", true},
        {"host name", {"admin", "pw", "log-host.example", "2222"}, "/x", true},
        {"user is an option", {"-oProxyCommand=x", "pw", "h", "22"}, "/x", false},
        {"user with blank", {"ad min", "pw", "h", "22"}, "/x", false},
        {"directory domain user", {"jdoe@corp.example", "pw", "h", "22"}, "/x", true},
        {"domain\\user", {"CORP\\jdoe", "pw", "h", "22"}, "/x", true},
        {"user with colon", {"a:b", "pw", "h", "22"}, "/x", false},
        {"host with @", {"admin", "pw", "a@h", "22"}, "/x", false},
        {"empty user", {"", "pw", "h", "22"}, "/x", false},
        {"host is an option", {"admin", "pw", "-P", "22"}, "/x", false},
        {"host with colon", {"admin", "pw", "h:/etc", "22"}, "/x", false},
        {"host with newline", {"admin", "pw", "h\nx", "22"}, "/x", false},
        {"port 0", {"admin", "pw", "h", "0"}, "/x", false},
        {"port too big", {"admin", "pw", "h", "65536"}, "/x", false},
        {"port not digits", {"admin", "pw", "h", "+22"}, "/x", false},
        {"relative path", good, "var/log/messages", false},
        {"path with control", good, "/var/log/a\x01", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modFetch::CheckPscpTarget(c.login, c.path).isEmpty(), c.ok) << c.why;
}

// The fixed order is flags, -P port, -l user, -pwfile file, then the remote host:path as a single
// argument with its blank kept, and the local file last. The password itself travels only through
// the file named after -pwfile.
TEST(PscpTarget, ArgumentsCarryNoPassword) {
    const ServerLogin login{"admin", "s3cret pass", "10.0.0.5", "2222"};
    const QStringList args = modFetch::PscpArguments(login, "/var/log/my app.log",
                                                     "/data/Linux/LinuxLogfile.txt", "/run/zhq/pw-1");
    EXPECT_EQ(args,
              (QStringList{"-p", "-q", "-batch", "-sftp", "-P", "2222", "-l", "admin", "-pwfile",
                           "/run/zhq/pw-1", "10.0.0.5:/var/log/my app.log", "/data/Linux/LinuxLogfile.txt"}));
    EXPECT_FALSE(args.join(' ').contains("s3cret"));
}

// A target that CheckPscpTarget refuses ends as Refused, with the refusal text, before any process
// is started.
TEST(PscpTarget, RefusedTargetStartsNothing) {
    const modFetch::PscpResult r = modFetch::RunPscp({"-oProxyCommand=touch /tmp/x", "pw", "h", "22"}, "/x",
                                                     QDir::temp().filePath("nothing"));
    EXPECT_EQ(r.outcome, modFetch::PscpOutcome::Refused);
    EXPECT_FALSE(r.message.isEmpty());
}

class WaitWindow : public ::testing::Test {
protected:
    // Unload and the flush of deferred deletes make sure no wait window survives into the next
    // test.
    void TearDown() override {
        frmTuxWait::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(WaitWindow, LoadsWithItsOwnPictureFileAndDeletesItOnUnload) {
    // SetMessage loads the window on demand. lbTempFile shows the path of the picture file written
    // at load time, which has a "~RES" prefix and a ".tmp" suffix. The animation is read from that
    // file.
    frmTuxWait::SetMessage("Pass 2/5:  loading logfile...");
    frmTuxWait& w = frmTuxWait::instance();
    const QString first = w.lbTempFile->text();
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith("~RES"));
    EXPECT_TRUE(first.endsWith(".tmp"));
    EXPECT_TRUE(QFileInfo::exists(first));
    ASSERT_NE(w.animation(), nullptr);
    EXPECT_TRUE(w.animation()->isValid());
    EXPECT_EQ(w.animation()->frameCount(), 13);
    EXPECT_EQ(w.animation()->currentImage().size(), QSize(42, 42));
    EXPECT_EQ(w.lbMessage->text(), "Pass 2/5:  loading logfile...");
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(w.windowTitle(), " Talvenor");
    EXPECT_EQ(w.size(), QSize(327, 88));

    // Unloading deletes the picture file. Loading again writes a new file under a different name.
    frmTuxWait::Unload();
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(frmTuxWait::isLoaded());
    frmTuxWait::SetMessage("again");
    const QString second = frmTuxWait::instance().lbTempFile->text();
    EXPECT_NE(second, first);
    EXPECT_TRUE(QFileInfo::exists(second));
}

TEST_F(WaitWindow, DoubleClickUnloadsAndTheWindowSystemCannotCloseIt) {
    frmTuxWait& w = frmTuxWait::instance();
    w.show();
    // close() returns false: the window refuses the window system's close. Only the double click
    // below unloads it, and that also deletes its picture file.
    EXPECT_FALSE(w.close()); // no close entry
    EXPECT_TRUE(frmTuxWait::isLoaded());
    const QString file = w.lbTempFile->text();
    QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(frmTuxWait::isLoaded());
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(WaitWindow, TimerStepsThroughTheFivePasses) {
    frmTuxWait& w = frmTuxWait::instance();
    // The timer is idle after load, with an interval of 5500 ms. Each direct call to Timer1_Timer
    // steps to the next pass, and the sixth call wraps back to pass 1.
    EXPECT_FALSE(w.Timer1->isActive());
    EXPECT_EQ(w.Timer1->interval(), 5500);
    QStringList seen;
    for (int i = 0; i < 6; ++i) {
        w.Timer1_Timer();
        seen << w.lbMessage->text();
    }
    EXPECT_EQ(seen.first(), "Pass 1/5:  connecting server...");
    EXPECT_EQ(seen[4], "Pass 5/5:  opening logfile...");
    EXPECT_EQ(seen[5], "Pass 1/5:  connecting server...");
}

TEST_F(WaitWindow, Looks) {
    frmTuxWait::SetMessage("Pass 4/5:  extracting sources...");
    frmTuxWait& w = frmTuxWait::instance();
    w.show();
    w.animation()->jumpToFrame(6);
    const QImage shot = w.grab().toImage();
    zhqtest::saveScreenshot(shot, "zhq-frmTuxWait.png");
    // Light grey at the top, dark grey at the bottom, the dark blue band.
    EXPECT_GT(qGray(shot.pixel(200, 2)), 200);
    EXPECT_LT(qGray(shot.pixel(200, shot.height() - 2)), 110);
    EXPECT_EQ(shot.pixelColor(5, 40), QColor(0, 0, 128));
}

TEST(TempPicture, WritesTheBytesAsTheyAre) {
    // The bytes include a NUL and 0xff, so any text conversion would change them. The test removes
    // the file itself.
    const QByteArray bytes("\x00\x01GIF\xff", 6);
    const QString path = frmTuxWait::resSaveDataTemp(bytes);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    f.remove();
}

class FetchLocal : public ::testing::Test, public FetchWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(tools.isValid());
        modFetch::SetPuttyFolderForTest(tools.path());
        modFetch::SetLoginCheck([](const QString&, const QString&, ServerLogin& out) {
            out = {"admin", "pw", "127.0.0.1", "22"};
            return true;
        });
        setUpWindow({{"app log", "/srv/app/app.log"}, {"", "/nameless"}, {"messages", "/srv/other"}});
    }
    void TearDown() override { tearDownWindow(); }
    // Writes a shell script as the pscp in tools. Scripts below use "for last; do :; done" to take
    // the last argument, which is the local target file in PscpArguments' order.
    void fakePscp(const QByteArray& script) {
        QFile f(tools.filePath("pscp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + script + "\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QTemporaryDir tools;
};

TEST_F(FetchLocal, ListHoldsTheFixedEntriesAndTheNamedConfiguredOnes) {
    Mainfrm& m = mainForm();
    QStringList entries;
    for (int i = 0; i < m.cbLogFile->count(); ++i)
        entries << m.cbLogFile->itemText(i);
    // The four fixed entries come first. After them come only the configured logs that have a
    // name, each prefixed "» ", for six entries in all.
    EXPECT_EQ(entries.mid(0, 4),
              (QStringList{"select logfile...", "boot.msg", "messages", "add a new logfile..."}));
    EXPECT_TRUE(entries.contains("\u00BB app log"));
    EXPECT_TRUE(entries.contains("\u00BB messages"));
    EXPECT_EQ(entries.size(), 6); // the nameless value is not listed
    EXPECT_EQ(m.cbLogFile->currentIndex(), 0);
}

TEST_F(FetchLocal, MissingPscpIsToldAndNothingStarts) {
    // No pscp script has been written, so the fetch shows a critical box naming the path it
    // expected and never opens the wait window.
    pick("messages");
    ASSERT_EQ(shownBoxes().size(), 1);
    EXPECT_TRUE(
        shownBoxes()[0].startsWith("The PuTTY Secure Copy Tool...\r\n" + tools.path() + "/pscp       \r\n"));
    EXPECT_EQ(uiRecord().back().style, vbCritical);
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_FALSE(frmTuxWait::isLoaded());
    EXPECT_TRUE(mainForm().cbLogFile->isEnabled());
}

TEST_F(FetchLocal, RefusedLoginIsToldBeforeAnythingStarts) {
    // The script leaves a "started" file if it ever runs, so its absence proves nothing was
    // started.
    fakePscp("touch '" + tools.filePath("started").toUtf8() + "'");
    modFetch::SetLoginCheck([](const QString&, const QString&, ServerLogin& out) {
        out = {"-oProxyCommand=evil", "pw", "127.0.0.1", "22"};
        return true;
    });
    pick("boot.msg");
    ASSERT_EQ(shownBoxes().size(), 1);
    EXPECT_TRUE(shownBoxes()[0].contains("begins with"));
    EXPECT_FALSE(QFileInfo::exists(tools.filePath("started")));
    EXPECT_TRUE(texts.isEmpty());
}

TEST_F(FetchLocal, LoginCheckSaysNo) {
    fakePscp("touch '" + tools.filePath("started").toUtf8() + "'");
    QFile old(modFetch::MessagesFile());
    QDir().mkpath(QFileInfo(old).path());
    // An old messages file is put in place to show that it is deleted even though the login check
    // then refuses.
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old\n");
    old.close();
    modFetch::SetLoginCheck([](const QString&, const QString&, ServerLogin&) { return false; });
    pick("messages");
    EXPECT_FALSE(QFileInfo::exists(modFetch::MessagesFile())); // deleted before the check
    EXPECT_FALSE(QFileInfo::exists(tools.filePath("started")));
    EXPECT_TRUE(texts.isEmpty());
    // Unlike the timeout and full-disk cases, a refused login leaves the list on the picked entry.
    EXPECT_EQ(mainForm().cbLogFile->currentText(), "messages");
}

TEST_F(FetchLocal, HangingTransferTimesOutAndIsEnded) {
    fakePscp("echo $$ > '" + tools.filePath("pid").toUtf8() + "'\nexec sleep 30");
    // Once the pid file has content, that is once the fake pscp has started, the held clock is
    // moved forward by 90000 ms. This lets the fetch's time limit pass without real waiting. exec
    // sleep keeps the pid the script wrote.
    clock->advanceWhen([&] { return QFileInfo(tools.filePath("pid")).size() > 0; }, 90000);
    pick("messages");
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.last(), modFetch::kTimeoutText);
    EXPECT_FALSE(frmTuxWait::isLoaded());
    EXPECT_EQ(mainForm().cbLogFile->currentText(), "select logfile...");
    QFile pidFile(tools.filePath("pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const QByteArray pid = pidFile.readAll().trimmed();
    EXPECT_FALSE(QFileInfo::exists("/proc/" + QString::fromLatin1(pid) + "/cmdline") &&
                 !QFile("/proc/" + QString::fromLatin1(pid) + "/stat").open(QIODevice::ReadOnly))
        << "pscp still runs";
}

TEST_F(FetchLocal, NonZeroExitIsAFailedDownloadEvenWithData) {
    // The script writes one valid syslog line to the target, reports an error and exits 1. The
    // data it wrote must not count: the work file is emptied and nothing is shown.
    fakePscp("for last; do :; done\nprintf 'Jan 12 10:00:00 h k: half\\n' > \"$last\"\necho 'Access denied' "
             ">&2\nexit 1");
    pick("messages");
    EXPECT_EQ(texts.last(), modFetch::kErrorText);
    EXPECT_EQ(QFileInfo(modFetch::MessagesFile()).size(), 0);
    EXPECT_TRUE(gsLogType.isEmpty());
    EXPECT_EQ(grid().rows(), 0);
}

TEST_F(FetchLocal, FailedDownloadOnAFullDiskEndsAsAFailedDownload) {
    // The fetch's note for support cannot be written: debug.txt is the full device.
    const QString debugFile = gsDataFolder() + "/debug.txt";
    QDir().mkpath(gsDataFolder());
    QFile::remove(debugFile);
    // A link to /dev/full makes every write to debug.txt fail with no space.
    ASSERT_TRUE(QFile::link("/dev/full", debugFile));
    // Writes 200000 bytes to the target file and then fails, so a partial file exists that the
    // fetch must empty.
    fakePscp(
        "for last; do :; done\nhead -c 200000 /dev/zero | tr '\\0' x > \"$last\"\necho 'No space left' >&2\n"
        "exit 1");
    // Both the syslog path and the configured-log path must end the same way on this disk.
    const std::pair<QString, QString> fetches[] = {{"messages", modFetch::MessagesFile()},
                                                   {"boot.msg", modFetch::LinuxLogfileFile()}};
    for (const auto& [entry, workFile] : fetches) {
        texts.clear();
        clearUiRecord();
        pick(entry);
        ASSERT_FALSE(texts.isEmpty()) << entry.toStdString();
        EXPECT_EQ(texts.last(), modFetch::kErrorText) << entry.toStdString();
        EXPECT_TRUE(shownBoxes().isEmpty())
            << entry.toStdString() << ": " << shownBoxes().join("|").toStdString();
        EXPECT_EQ(QFileInfo(workFile).size(), 0) << entry.toStdString() << ": the partial file is emptied";
        EXPECT_EQ(mainForm().cbLogFile->currentText(), "select logfile...") << entry.toStdString();
        EXPECT_FALSE(frmTuxWait::isLoaded()) << entry.toStdString();
    }
    // The link is removed so later tests can write debug.txt again.
    QFile::remove(debugFile);
}

TEST_F(FetchLocal, DebugModeStopsBeforeTheLastPass) {
    // Writes one valid line and exits 0. In debug mode the fetch stops with a box before its last
    // pass, after the log type is already set.
    fakePscp("for last; do :; done\nprintf 'Jan 12 10:00:00 h k: one\\n' > \"$last\"");
    gbDebugMode = true;
    pick("messages");
    gbDebugMode = false;
    ASSERT_EQ(shownBoxes().size(), 1);
    EXPECT_EQ(shownBoxes()[0], "replace then linux\\messages.txt       \r\nfile now...");
    EXPECT_EQ(uiRecord().back().title, " DEBUG MODE");
    EXPECT_EQ(gsLogType, "MESSAGES");
}

TEST_F(FetchLocal, PickingMessagesDoesNotAlsoFetchAConfiguredLogOfThatName) {
    // Each call appends one line to "calls". A configured log named "messages" exists too, so one
    // line proves that only the fixed entry was fetched.
    fakePscp("for last; do :; done\necho \"$@\" >> '" + tools.filePath("calls").toUtf8() +
             "'\nprintf 'Jan 12 10:00:00 h k: one\\n' > \"$last\"");
    pick("messages");
    QFile calls(tools.filePath("calls"));
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    EXPECT_EQ(calls.readAll().count('\n'), 1);
    EXPECT_EQ(gsLogType, "MESSAGES");
}

} // namespace
