// The log fetch end to end: the real main window, the real pscp and a real
// OpenSSH server on 127.0.0.1 serving fixture logs. One server for the whole
// program; each test loads a fresh main window.
#include "fetch_fixture.h"

#include "app/core/runtimesecret.h"
#include "support/sshd_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using zhqtest::SshdFixture;

namespace {

// 30 lines; the newest (last) holds "failed" so its row is red.
QByteArray syslogFixture() {
    // Builds 29 cron lines and then one sshd line, all dated Jan 12. For example, i = 1 gives "Jan
    // 12 10:11:00 loghost cron[101]: job 1 started" and i = 29 gives minute 39 and pid 129. The
    // sshd line comes last, so it is the newest event. Its "failed" text is what the grid colours
    // red.
    QByteArray log;
    for (int i = 1; i <= 29; ++i)
        log += "Jan 12 10:" + QByteArray::number(10 + i) + ":00 loghost cron[" + QByteArray::number(100 + i) +
               "]: job " + QByteArray::number(i) + " started\n";
    log += "Jan 12 11:00:00 loghost sshd[4242]: authentication failed for admin\n";
    return log;
}

// The three lines served as the configured "app log". The tests read them back as grid rows 1 to
// 3, in file order.
const QByteArray kAppLog = "first app line\nsecond app line\nthird app line\n";
const QByteArray kBootLog = "boot line one\nboot line two\n";

// The SSH server is static and shared by every test: it is started once in SetUpTestSuite. Each
// SetUp then re-serves the syslog, writes a fresh pscp wrapper into its own temporary folder,
// installs a login check that reads the member login, and loads a new main window.
class FetchEndToEnd : public ::testing::Test, public FetchWindowTest {
protected:
    static void SetUpTestSuite() {
        // When the fixture reports a skip reason, sshd stays null and started stays false. Each
        // test's SetUp then skips before it touches sshd.
        if (!SshdFixture::skipReason().isEmpty()) return;
        sshd = new SshdFixture;
        sshd->serveFile("/var/log/messages", syslogFixture());
        sshd->serveFile("/var/log/boot.msg", kBootLog);
        sshd->serveFile("/srv/app/app.log", kAppLog);
        // Served with no bytes, so the "empty log" failure case downloads a file that exists but
        // holds nothing.
        sshd->serveFile("/srv/app/empty.log", QByteArray());
        // The && leaves acceptHostKey uncalled when start fails. The error and the server's log
        // are kept in startError, so every test fails with the same text instead of each one
        // trying to start the server again.
        started = sshd->start() && sshd->acceptHostKey();
        if (!started) startError = sshd->error() + "\n" + sshd->log();
    }
    static void TearDownTestSuite() {
        // Runs after the last test. When the suite was skipped, sshd is null and the delete does
        // nothing.
        delete sshd;
        sshd = nullptr;
    }

    void SetUp() override {
        if (!SshdFixture::skipReason().isEmpty()) {
            GTEST_SKIP() << SshdFixture::skipReason().toStdString();
        }
        // Reached only when no skip applies. A server that failed to start fails every test here,
        // with the saved start error.
        ASSERT_TRUE(started) << startError.toStdString();
        if (!sshd->isRunning()) { // a test stopped it: a new port needs its key accepted
            ASSERT_TRUE(sshd->start() && sshd->acceptHostKey()) << sshd->error().toStdString();
        }
        // Re-served in every test because the failure cases remove this file and the reload test
        // replaces it. Without this, a test could inherit another test's syslog.
        sshd->serveFile("/var/log/messages", syslogFixture());
        // pscp through a wrapper that records its command line.
        ASSERT_TRUE(tools.isValid());
        // The log lives in this test's own temporary folder, so recordedArgs only ever sees the
        // pscp calls made in the current test.
        argsLog = tools.filePath("pscp-args.log");
        QFile wrapper(tools.filePath("pscp"));
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
        // The wrapper appends each argument on its own line and then execs the real pscp from the
        // build's PuTTY folder with the same arguments. The fetch therefore sees the real exit
        // status and output. The tests rely on this one-argument-per-line format when they split
        // the log on '\n'.
        wrapper.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + argsLog.toUtf8() +
                      "'\nexec " + QByteArray(ZHQ_BIN_DIR) + "/PuTTY/pscp \"$@\"\n");
        wrapper.close();
        // The owner execute bit is required because the fetch runs the file named pscp from the
        // folder that SetPuttyFolderForTest points at.
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        modFetch::SetPuttyFolderForTest(tools.path());
        // The login is a member that the lambda below reads through this when it is called. A test
        // can therefore change login.password or login.port before a pick, and the next fetch uses
        // the new value.
        login = {sshd->user(), sshd->password(), sshd->host(), QString::number(sshd->port())};
        // Records which site and server the fetch asked about, hands back the member login, and
        // always answers yes.
        modFetch::SetLoginCheck(
            [this](const QString& site, const QString& server, modFetch::ServerLogin& out) {
                checkedSite = site;
                checkedServer = server;
                out = login;
                return true;
            });
        // Three configured logs of loghost: one that is served, one path that is never served, and
        // one served empty. They appear in the list as "» app log", "» gone log" and "» empty
        // log".
        setUpWindow({{"app log", "/srv/app/app.log"},
                     {"gone log", "/srv/app/missing.log"},
                     {"empty log", "/srv/app/empty.log"}});
    }
    void TearDown() override { tearDownWindow(); }

    // Returns an empty string when the wrapper never ran and so never created the log.
    QString recordedArgs() const {
        QFile f(argsLog);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Nothing of a failed fetch is shown.
    void expectNothingShown() {
        // These checks are the whole state a failed fetch must leave: the wait window unloaded,
        // the list back on its select entry, no log type, an empty grid, panel 1 at "x/y", Reload
        // disabled, and both lists enabled again.
        Mainfrm& m = mainForm();
        EXPECT_FALSE(frmTuxWait::isLoaded());
        EXPECT_EQ(m.cbLogFile->currentText(), logfileList::kSelectLogfile);
        EXPECT_TRUE(gsLogType.isEmpty());
        EXPECT_EQ(grid().rows(), 0);
        EXPECT_EQ(panel(1), "x/y");
        EXPECT_FALSE(m.mnuReload->isEnabled());
        EXPECT_TRUE(m.cbLogFile->isEnabled()); // the list is usable again
        EXPECT_TRUE(m.cbServer->isEnabled());
    }

    static SshdFixture* sshd;
    static bool started;
    static QString startError;
    QTemporaryDir tools;
    QString argsLog;
    modFetch::ServerLogin login;
    QString checkedSite, checkedServer;
};

SshdFixture* FetchEndToEnd::sshd = nullptr;
bool FetchEndToEnd::started = false;
QString FetchEndToEnd::startError;

// The syslog path shows five wait-window passes. The configured-log test below shows only four,
// because there is no "extracting sources" pass for those logs.
TEST_F(FetchEndToEnd, MessagesAreFetchedAnalysedAndShown) {
    pick("messages");
    Mainfrm& m = mainForm();
    EXPECT_EQ(checkedSite, "Lab");
    EXPECT_EQ(checkedServer, "loghost");
    EXPECT_EQ(texts, (QStringList{"Pass 1/5:  connecting server...", "Pass 2/5:  loading logfile...",
                                  "Pass 3/5:  converting logfile...", "Pass 4/5:  extracting sources...",
                                  "Pass 5/5:  opening logfile..."}));
    EXPECT_FALSE(frmTuxWait::isLoaded());
    EXPECT_TRUE(shownBoxes().isEmpty()) << shownBoxes().join("|").toStdString();
    EXPECT_EQ(gsLogType, "MESSAGES");
    // The grid shows the newest line first. Row 1 is event 30, the sshd line, and row 30 is event
    // 1, the first cron line.
    ASSERT_EQ(grid().rows(), 30);
    // Row 1 holds the newest line, event number 30, in red for "failed".
    EXPECT_EQ(grid().cellText(1, "eventnumber").trimmed(), "30");
    EXPECT_EQ(grid().cellText(1, "source").trimmed(), "sshd");
    EXPECT_TRUE(grid().cellText(1, "message").contains("authentication failed"));
    EXPECT_EQ(grid().cellText(30, "eventnumber").trimmed(), "1");
    // Panel 1 reads "30/30" here and "1/2" for the boot log, whose first row is selected.
    EXPECT_EQ(panel(1), "30/30");
    // Both date panels read "Jan 12" because every line of the fixture carries that date.
    EXPECT_EQ(panel(2), "Jan 12");
    EXPECT_EQ(panel(3), "Jan 12");
    EXPECT_FALSE(panel(4).isEmpty());
    EXPECT_NE(panel(4), "file size");
    EXPECT_TRUE(m.mnuReload->isEnabled());
    EXPECT_TRUE(m.mnuFilter->isEnabled());
    EXPECT_EQ(m.cbLogFile->currentText(), "messages");
    // The working files: CR LF line ends, the host and source lists beside.
    QFile local(modFetch::MessagesFile());
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    const QByteArray bytes = local.readAll();
    // The fixture has 30 LF-ended lines. Exactly 30 CR LF pairs therefore means every line end was
    // converted, and none twice.
    EXPECT_EQ(bytes.count("\r\n"), 30);
    EXPECT_TRUE(QFileInfo::exists(gsDataFolder() + "/Linux/hosts.txt"));
    EXPECT_TRUE(QFileInfo::exists(gsDataFolder() + "/Linux/sources.txt"));
    // pscp's command line: batch mode, the password only in a file that is gone.
    const QStringList args = recordedArgs().split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(args.contains("-batch"));
    // The value after -pwfile is the password file's path. It must lie in the private runtime
    // folder and be gone once the fetch ends.
    const qsizetype pw = args.indexOf("-pwfile");
    ASSERT_GE(pw, 0);
    EXPECT_FALSE(QFileInfo::exists(args[pw + 1]));
    EXPECT_TRUE(args[pw + 1].startsWith(RuntimeSecretFile::PrivateFolder()));
    EXPECT_FALSE(recordedArgs().contains(login.password));
    EXPECT_TRUE(args.contains("127.0.0.1:/var/log/messages"));
    EXPECT_EQ(args.value(args.indexOf("-l") + 1), login.user);
}

// A configured log is typed LinuxLogfile. Column 2 of each row holds the raw line text.
TEST_F(FetchEndToEnd, ConfiguredLogIsShownAsNumberedLines) {
    pick("\u00BB app log");
    EXPECT_EQ(texts, (QStringList{"Pass 1/4:  connecting server...", "Pass 2/4:  loading logfile...",
                                  "Pass 3/4:  converting logfile...", "Pass 4/4:  opening logfile..."}));
    EXPECT_EQ(gsLogType, "LinuxLogfile");
    ASSERT_EQ(grid().rows(), 3);
    EXPECT_EQ(grid().cellText(1, 2), "first app line");
    EXPECT_EQ(grid().cellText(3, 2), "third app line");
    EXPECT_EQ(panel(1), "3/3");
    EXPECT_FALSE(frmTuxWait::isLoaded());
    EXPECT_TRUE(recordedArgs().split('\n').contains("127.0.0.1:/srv/app/app.log"));
}

// With two lines, the selection sits on row 1, and panel 1 reads "1/2".
TEST_F(FetchEndToEnd, BootLogSelectsItsFirstRow) {
    pick("boot.msg");
    ASSERT_EQ(grid().rows(), 2);
    EXPECT_EQ(panel(1), "1/2");
    EXPECT_EQ(grid().selectedRow(), 1);
    EXPECT_EQ(grid().cellText(1, 2), "boot line one");
}

TEST_F(FetchEndToEnd, FailuresShowTheirTextAndLeaveNothingShown) {
    // One table row per failure. arrange runs just before the pick. An empty waitText means the
    // wait window must never show the error text, and an empty boxText means no message box may
    // appear.
    struct Case {
        const char* name;
        const char* entry;
        std::function<void()> arrange;
        QString waitText;    // the failure text in the wait window ("" = none)
        const char* boxText; // a part of the box shown ("" = no box)
    };
    // Both values are changed by some cases. They are restored before each case and once more
    // after the loop.
    const QString goodPassword = login.password;
    const QByteArray puttyDir = qgetenv("PUTTYDIR");
    // An empty folder for the "unknown host key" case. With PUTTYDIR pointing there, pscp finds
    // none of the host keys stored by acceptHostKey.
    QTemporaryDir emptyStore;
    const std::vector<Case> cases = {
        {"missing messages", "messages",
         [] {
             // The file is first served empty and then deleted from the server's side, so the
             // remote path no longer exists at all.
             sshd->serveFile("/var/log/messages", {});
             QFile::remove(sshd->localPath("/var/log/messages"));
         },
         modFetch::kErrorText, ""},
        {"missing configured log", "\u00BB gone log", [] {}, QString(), "not found!"},
        {"empty configured log", "\u00BB empty log", [] {}, modFetch::kErrorText, ""},
        {"wrong password", "messages", [this] { login.password = "not-the-password"; }, modFetch::kErrorText,
         ""},
        {"unknown host key", "\u00BB app log", [&] { qputenv("PUTTYDIR", emptyStore.path().toUtf8()); },
         modFetch::kErrorText, ""},
        {"stopped server", "messages", [] { sshd->stop(); }, modFetch::kErrorText, ""},
    };
    // Every case starts from the same ground: the syslog is served again, the server is running,
    // and the password and PUTTYDIR are good. After a stop, start may bind a new port, so
    // login.port is updated to match.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sshd->serveFile("/var/log/messages", syslogFixture());
        if (!sshd->isRunning()) {
            ASSERT_TRUE(sshd->start() && sshd->acceptHostKey());
            login.port = QString::number(sshd->port());
        }
        login.password = goodPassword;
        qputenv("PUTTYDIR", puttyDir);
        // The first case starts from a shown log, which the failure must
        // leave closed (one more transfer per case would cost a second).
        if (&c == &cases.front()) {
            pick("boot.msg");
            ASSERT_EQ(gsLogType, "LinuxLogfile");
        }
        // Both records are cleared so the checks below see only what this case's pick produced.
        texts.clear();
        clearUiRecord();
        c.arrange();
        pick(c.entry);
        if (!c.waitText.isEmpty())
            EXPECT_EQ(texts.last(), c.waitText);
        else
            EXPECT_FALSE(texts.contains(modFetch::kErrorText));
        // The empty C string "" has a NUL first byte, so this branch runs only for cases that
        // expect a box.
        if (*c.boxText) {
            ASSERT_EQ(shownBoxes().size(), 1);
            EXPECT_TRUE(shownBoxes()[0].contains(c.boxText)) << shownBoxes()[0].toStdString();
        } else {
            EXPECT_TRUE(shownBoxes().isEmpty()) << shownBoxes().join("|").toStdString();
        }
        expectNothingShown();
    }
    // PUTTYDIR is process-wide and SetUp does not reset it. Leaving the empty store in place would
    // break the fetches of every later test.
    qputenv("PUTTYDIR", puttyDir);
    login.password = goodPassword;
    // A failed syslog download leaves an empty messages.txt, never a half one.
    EXPECT_EQ(QFileInfo(modFetch::MessagesFile()).size(), 0);
}

TEST_F(FetchEndToEnd, ReloadFetchesTheSameLogAgain) {
    pick("messages");
    ASSERT_EQ(grid().rows(), 30);
    // The server now holds one more line than the shown log, so a fetch that really runs can be
    // told apart by its row count.
    sshd->serveFile("/var/log/messages", syslogFixture() + "Jan 12 11:30:00 loghost kernel: one more\n");
    Mainfrm& m = mainForm();
    // The queued answer is consumed by the next UI request, here the reload question. Answering No
    // must leave the 30 shown rows untouched.
    UiAnswer no;
    no.button = vbNo;
    queueUiAnswer(no);
    m.mnuReload->trigger();
    EXPECT_EQ(grid().rows(), 30);
    UiAnswer yes;
    yes.button = vbYes;
    queueUiAnswer(yes);
    m.mnuReload->trigger();
    ASSERT_EQ(grid().rows(), 31);
    EXPECT_EQ(gsLogType, "MESSAGES");
    // The reload question is the last UI request, so a successful reload shows no box after it.
    EXPECT_EQ(uiRecord().back().text, "Reload logfile now?     ");
}

// Each pick while another log is shown closes that log and shows the picked
// one; the list stays on the picked entry.
TEST_F(FetchEndToEnd, PickingALogWhileAnotherIsShownShowsThePickedOne) {
    // The last entry repeats "messages", so the table also covers switching back from a
    // LinuxLogfile to the syslog.
    const struct {
        const char* entry;
        const char* logType;
        qint64 rows;
    } picks[] = {
        {"messages", "MESSAGES", 30},
        {"boot.msg", "LinuxLogfile", 2},
        {"\u00BB app log", "LinuxLogfile", 3},
        {"messages", "MESSAGES", 30},
    };
    Mainfrm& m = mainForm();
    for (const auto& p : picks) {
        SCOPED_TRACE(p.entry);
        pick(p.entry);
        EXPECT_EQ(gsLogType, p.logType);
        EXPECT_EQ(grid().rows(), p.rows);
        EXPECT_EQ(m.cbLogFile->currentText(), QString(p.entry));
        // The tooltip must name the entry just picked, not the one that was shown before.
        EXPECT_TRUE(m.picLogfile->toolTip().contains(QString(p.entry)));
        EXPECT_TRUE(m.mnuReload->isEnabled());
        EXPECT_FALSE(frmTuxWait::isLoaded());
    }
    EXPECT_TRUE(shownBoxes().isEmpty()) << shownBoxes().join("|").toStdString();
}

// A reload whose download fails leaves nothing of the old log shown, the
// find bar included.
TEST_F(FetchEndToEnd, FailedReloadClosesTheFindBar) {
    pick("messages");
    Mainfrm& m = mainForm();
    m.mnuFind_Click();
    m.txtbSearchText->setText("job");
    ASSERT_FALSE(m.picFind->isHidden());
    // Only the reload uses the wrong password. The first pick above ran with the good one.
    login.password = "not-the-password";
    UiAnswer yes;
    yes.button = vbYes;
    queueUiAnswer(yes);
    texts.clear();
    m.mnuReload->trigger();
    // value returns an empty string when texts is empty, so an empty record fails the check
    // instead of reading out of range.
    EXPECT_EQ(texts.value(texts.size() - 1), modFetch::kErrorText);
    EXPECT_TRUE(m.picFind->isHidden());
    expectNothingShown();
}

TEST_F(FetchEndToEnd, ASecondPickDuringAFetchIsRefused) {
    Mainfrm& m = mainForm();
    bool listEnabledDuringFetch = true, serversEnabledDuringFetch = true, openEnabledDuringFetch = true;
    bool tried = false;
    // Replaces the fixture's observer. It keeps recording texts and, on the first "Pass 2/5" (the
    // download), samples which controls are enabled and then makes a second pick. tried keeps the
    // second pick to a single run.
    frmTuxWait::SetMessageObserver([&](const QString& t) {
        texts << t;
        if (t.startsWith("Pass 2/5") && !tried) {
            tried = true;
            listEnabledDuringFetch = m.cbLogFile->isEnabled();
            serversEnabledDuringFetch = m.cbServer->isEnabled();
            openEnabledDuringFetch = m.mnuOpen->isEnabled();
            // What a second pick does from the code side: the handler runs
            // again with another entry selected.
            m.cbLogFile->setCurrentIndex(m.cbLogFile->findText("boot.msg"));
            m.cbLogFile_Click();
            EXPECT_EQ(m.cbLogFile->currentText(), "messages");
        }
    });
    pick("messages");
    EXPECT_TRUE(tried);
    EXPECT_FALSE(listEnabledDuringFetch);
    EXPECT_FALSE(serversEnabledDuringFetch);
    EXPECT_FALSE(openEnabledDuringFetch);
    EXPECT_EQ(gsLogType, "MESSAGES") << texts.join("|").toStdString() << shownBoxes().join("|").toStdString();
    EXPECT_EQ(grid().rows(), 30);
    EXPECT_TRUE(m.cbLogFile->isEnabled());
    EXPECT_TRUE(m.mnuOpen->isEnabled());
    // The refused pick must not have reached pscp: no call for boot.msg is in the wrapper's log.
    EXPECT_FALSE(recordedArgs().contains("/var/log/boot.msg"));
}

TEST_F(FetchEndToEnd, NoPasswordInFilesOrCommandLines) {
    pick("messages");
    // The second pick fails on this password. It holds a blank and a double quote, so it shows up
    // in the files even where quoting is involved.
    login.password = "Wr0ng pass\"word";
    pick("\u00BB app log");
    const QByteArray real = sshd->password().toUtf8();
    EXPECT_FALSE(recordedArgs().contains(sshd->password()));
    EXPECT_FALSE(recordedArgs().contains("Wr0ng"));
    // Walks every file under the data folder, hidden ones and subfolders included, looking for
    // both the real password and the wrong one.
    QDirIterator it(gsDataFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        EXPECT_FALSE(content.contains(real)) << it.filePath().toStdString();
        EXPECT_FALSE(content.contains("Wr0ng")) << it.filePath().toStdString();
        ++files;
    }
    // More than two files must be scanned, so an empty or wrong folder cannot pass the scan.
    EXPECT_GT(files, 2);
    EXPECT_TRUE(QFileInfo::exists(gsDataFolder() + "/debug.txt")); // the failure was noted there
    // No password file stays behind.
    QDir runtime(RuntimeSecretFile::PrivateFolder());
    EXPECT_TRUE(runtime.entryList(QDir::Files).isEmpty())
        << runtime.entryList(QDir::Files).join(",").toStdString();
}

} // namespace
