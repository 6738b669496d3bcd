// Shell, mail and help utilities: what reaches the desktop, and how.
#include "mainwindowfixture.h"

#include "app/core/shellutils.h"
#include "app/info/frmMessage.h"
#include "support/texteditor_path.h"

#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>

using zhq::shell::RequestKind;

// The expected link is each part percent-encoded: in the subject a space becomes %20, "(" %28, "&"
// %26, "?" %3F, "=" %3D and ")" %29, and in the body CR LF becomes %0D%0A. The empty fourth
// argument adds no third query item.
TEST(MailLinkTest, EveryPartIsPercentEncoded) {
    // Requests made while this Recorder lives are read back from shell.requests, so the test
    // inspects the link rather than a mail window.
    zhq::shell::Recorder shell;
    modHandleErr::MailToDefaultClient("support@corvalis.example", "ZHQ-Release 1.2.3 (a & b? c=d)",
                                      "line one\r\nline two & more", "");
    ASSERT_EQ(shell.requests.size(), 1u);
    const auto& r = shell.requests.front();
    EXPECT_EQ(r.kind, RequestKind::Mail);
    EXPECT_EQ(r.target, "mailto:support@corvalis.example"
                        "?subject=ZHQ-Release%201.2.3%20%28a%20%26%20b%3F%20c%3Dd%29"
                        "&body=line%20one%0D%0Aline%20two%20%26%20more");
    // Read back, the parts are what was written.
    const QUrlQuery query(QUrl(r.target).query(QUrl::FullyEncoded));
    // Decoding the encoded query gives back the exact text. If "&" were left raw, the subject
    // would split into a second query item at "b?".
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "ZHQ-Release 1.2.3 (a & b? c=d)");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), "line one\r\nline two & more");
}

TEST(MailLinkTest, ARecipientCannotAddHeaders) {
    zhq::shell::Recorder shell;
    // The "?" and "=" inside the recipient are encoded as %3F and %3D. The address therefore stays
    // one mailto path, and the real query begins only at "?subject=", so "bcc" never becomes a
    // header.
    modHandleErr::MailToDefaultClient("a@b.example?bcc=x@y.example", "s", "", "");
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_TRUE(shell.requests.front().target.startsWith("mailto:a@b.example%3Fbcc%3Dx@y.example?subject=s"));
}

TEST(UrlGoToTest, WebAddressesAndLocalFilesOnly) {
    zhq::shell::Recorder shell;
    struct Case {
        QString url;
        bool opened;
        RequestKind kind;
    };
    // http and https addresses become Url requests, and absolute paths and file: URLs become File
    // requests. javascript:, smb:, empty and blank-only text are refused and leave no request at
    // all.
    for (const Case& c : {Case{"https://www.debian.org/", true, RequestKind::Url},
                          Case{"http://192.168.1.5:10000/", true, RequestKind::Url},
                          Case{"/var/tmp/report.html", true, RequestKind::File},
                          Case{"file:///var/tmp/report.html", true, RequestKind::File},
                          Case{"javascript:alert(1)", false, RequestKind::Url},
                          Case{"smb://server/share", false, RequestKind::Url},
                          Case{"", false, RequestKind::Url}, Case{"   ", false, RequestKind::Url}}) {
        // Clearing before each case makes the size check count only this case's request.
        shell.requests.clear();
        EXPECT_EQ(modMainbas::URLGoTo(nullptr, c.url), c.opened) << c.url.toStdString();
        // A refused address must record nothing, not even a request of another kind.
        ASSERT_EQ(shell.requests.size(), c.opened ? 1u : 0u) << c.url.toStdString();
        if (c.opened) {
            EXPECT_EQ(shell.requests.front().kind, c.kind) << c.url.toStdString();
        }
    }
    // The busy pointer set while an address is handled must be gone after every case, refused ones
    // included.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy pointer is reset";
}

TEST(HelpTest, EveryTopicOpensTheHandbook) {
    zhq::shell::Recorder shell;
    for (const QString& topic :
         {QString(), QStringLiteral("MESSAGES"), QStringLiteral("_Linux/LinuxWizard.htm")})
        modHelp::HTMLHelp_ShowTopic(topic);
    // Every topic, the null one too, maps to the same handbook page, so three calls give three
    // identical targets.
    ASSERT_EQ(shell.requests.size(), 3u);
    for (const auto& r : shell.requests)
        EXPECT_EQ(r.target, "https://www.corvalis.example/zhqbook.html");
}

TEST_F(MainWindowTest, SupportMailCarriesTheRelease) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    mainForm().mnuEMail_Click();
    ASSERT_EQ(shell.requests.size(), 1u);
    // In a mailto link the recipient is the URL's path, and the subject is read decoded from the
    // fully encoded query.
    const QUrl link(shell.requests.front().target);
    EXPECT_EQ(link.path(), "support@corvalis.example");
    const QString subject =
        QUrlQuery(link.query(QUrl::FullyEncoded)).queryItemValue("subject", QUrl::FullyDecoded);
    EXPECT_EQ(subject, "ZHQ-Release " + Mainfrm::ReleaseText());
    // ZHQ_VERSION joins the literal at compile time, so the subject must begin with the built
    // version followed by " (".
    EXPECT_TRUE(subject.startsWith("ZHQ-Release " ZHQ_VERSION " ("));
    // No raw space may remain anywhere in the target; every space was percent-encoded.
    EXPECT_FALSE(shell.requests.front().target.contains(' '));
}

TEST_F(MainWindowTest, NoMailClientNoticeThenTheReportInTheEditor) {
    TextEditorOnPath editor(true);
    QDir().mkpath(gsDataFolder());
    // The report file must exist before NoMailClient runs, because the notice names its path.
    QFile report(frmMessage::bugReportPath());
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.close();
    modMainbas::NoMailClient();
    frmMessage& message = messageForm();
    EXPECT_TRUE(message.isVisible());
    // The notice is modeless, so the test goes on while it shows.
    EXPECT_FALSE(message.isModal());
    EXPECT_EQ(message.lbFormCaption->text(), "ATTENTION:");
    EXPECT_EQ(message.lbHeadline->text(), "E-Mail Client Not Found!");
    const QStringList lines = {"Talvenor has written all",
                               "needed information into the file...",
                               "",
                               frmMessage::bugReportPath(),
                               "",
                               "Please submit the requested details",
                               "described in this file. Thanks in advance!",
                               ""};
    // All eight rows are compared, including the path row and the blank ones, so a shifted line
    // fails.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(message.lbZeile[i]->text(), lines[i]) << i;
    // After the notice is closed, exactly one request is recorded: the report, sent as a text
    // file.
    message.cmdClose_Click(0);
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_EQ(shell.requests.front().kind, RequestKind::TextFile);
    EXPECT_EQ(shell.requests.front().target, frmMessage::bugReportPath());
}

// Given a refusal callback, an address or a text file goes to xdg-open and
// its exit code, which comes later, decides: 0 is taken, another is refused.
TEST(DesktopOpenerTest, XdgOpenAnswersLater) {
    // The temporary folder holds a script named xdg-open and the text file to open. Putting the
    // folder first on PATH makes the helpers find this script.
    QTemporaryDir bin;
    const QString script = bin.filePath("xdg-open");
    const QByteArray path = qgetenv("PATH");
    QFile text(bin.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    // Each entry pairs a helper call with the argument xdg-open must get: the sftp address as
    // given, or the file as an encoded file: URL.
    const struct {
        const char* name;
        std::function<bool(std::function<void()>)> open;
        QByteArray argument;
    } requests[] = {
        {"sftp address",
         [](std::function<void()> refused) {
             return zhq::shell::openUrl(QUrl("sftp://admin@127.0.0.1:2222/etc/"), std::move(refused));
         },
         "sftp://admin@127.0.0.1:2222/etc/"},
        {"text file",
         [&](std::function<void()> refused) {
             return zhq::shell::showTextFile(text.fileName(), std::move(refused));
         },
         QUrl::fromLocalFile(text.fileName()).toEncoded()},
    };
    for (const auto& request : requests) {
        for (const int exitCode : {0, 3}) {
            QFile f(script);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The script sleeps 0.3 s, then writes its first argument to "$0.called" beside itself
            // and exits with the chosen code. Its answer therefore comes only after open() has
            // returned.
            f.write("#!/bin/sh\nsleep 0.3\necho \"$1\" > \"$0.called\"\nexit " +
                    QByteArray::number(exitCode) + "\n");
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::remove(script + ".called");
            qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
            int refusals = 0;
            const bool taken = request.open([&refusals] { ++refusals; });
            // PATH is restored before the script answers, so the program was already found when
            // the call started it.
            qputenv("PATH", path);
            EXPECT_TRUE(taken) << request.name;
            // While the script still sleeps, no refusal may have arrived.
            EXPECT_EQ(refusals, 0) << request.name << ": the answer comes later";
            // A refusal is awaited until it comes; no refusal for a second
            // after xdg-open has answered.
            QDeadlineTimer deadline(10000);
            // quiet starts as Forever and becomes a 1000 ms window once the marker file appears.
            // For exit 3 the refusal ends the loop at about 0.3 s. For exit 0 the loop runs to
            // about 1.3 s and ends with refusals still 0. The 10 s deadline bounds both.
            QDeadlineTimer quiet(QDeadlineTimer::Forever);
            while (!deadline.hasExpired() && refusals == 0 && !quiet.hasExpired()) {
                // Events are processed in short slices so that the process's finish can be
                // delivered while the test waits.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                QThread::msleep(5);
                if (quiet.isForever() && QFile::exists(script + ".called")) quiet.setRemainingTime(1000);
            }
            QFile called(script + ".called");
            EXPECT_TRUE(called.open(QIODevice::ReadOnly));
            EXPECT_EQ(called.readAll(), request.argument + "\n") << request.name;
            // A nonzero exit yields exactly one refusal, and exit 0 yields none.
            EXPECT_EQ(refusals, exitCode == 0 ? 0 : 1) << request.name << ", exit code " << exitCode;
        }
    }
}

// The desktop's answer for a scheme comes from its MIME database (xdg-mime):
// nothing named, then a handler set as the scheme's default.
TEST(DesktopHandlerTest, SftpHandlerFromTheMimeDatabase) {
    // Without xdg-mime no default can be set, so the test is skipped.
    const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
    if (xdgMime.isEmpty()) GTEST_SKIP() << "xdg-mime (xdg-utils) is not installed";
    QTemporaryDir root;
    // The desktop's folders point into the scratch folder for this test only.
    struct Environment {
        // saved keeps each variable's earlier value. A null value from qgetenv means the variable
        // was unset, so it is unset again rather than set to empty.
        QList<std::pair<QByteArray, QByteArray>> saved;
        void set(const QByteArray& name, const QByteArray& value) {
            saved.append({name, qgetenv(name)});
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        }
        // Restoring in the destructor also runs when an ASSERT leaves the test early.
        ~Environment() {
            for (const auto& [name, value] : saved)
                value.isNull() ? qunsetenv(name) : qputenv(name, value);
        }
    } environment;
    // Pointing all four XDG base folders into the scratch folder hides the user's and the system's
    // handlers.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
        environment.set(name, (root.path() + "/" + name).toUtf8());
    // With XDG_CURRENT_DESKTOP and DE cleared, xdg-mime uses its generic MIME lookup instead of a
    // desktop's own tool.
    environment.set("XDG_CURRENT_DESKTOP", QByteArray());
    environment.set("DE", QByteArray());

    EXPECT_FALSE(zhq::shell::hasSftpHandler());
    QDir().mkpath(root.path() + "/XDG_DATA_HOME/applications");
    QFile entry(root.path() + "/XDG_DATA_HOME/applications/files.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The entry declares itself an sftp scheme handler, and its Exec only runs true.
    entry.write(
        "[Desktop Entry]\nType=Application\nName=Files\nExec=true %u\nMimeType=x-scheme-handler/sftp;\n");
    entry.close();
    // xdg-mime default records files.desktop as the sftp default under XDG_CONFIG_HOME.
    QProcess::execute(xdgMime, {"default", "files.desktop", "x-scheme-handler/sftp"});
    EXPECT_TRUE(zhq::shell::hasSftpHandler());
    // The sftp default must not make a mail handler appear.
    EXPECT_FALSE(zhq::shell::hasMailHandler()) << "the mail scheme has a handler of its own";
}
