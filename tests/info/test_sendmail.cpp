// The realtime monitor's alert mail: the main window's SendEMail through its
// mail sender against a real loopback SMTP server (aiosmtpd) with STARTTLS
// and a login, the four subjects, and the failures that reach the error capture.
#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/modHuntERR31.h"
#include "app/core/modPassword.h"
#include "app/core/secrets.h"
#include "app/core/settings.h"
#include "app/info/sendmail.h"
#include "app/mainwindow/Mainfrm.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kFixtures = QStringLiteral(ZHQ_TEST_FIXTURES);

// One aiosmtpd server for a test: STARTTLS and login when asked.
class SmtpServer {
public:
    // Starts the server script and takes the first line it prints as the port. If python3 does not
    // start, or no line arrives while the script keeps quiet for 15 s, port_ stays 0, which each
    // test checks with ASSERT_GT before using it.
    SmtpServer(bool tls, bool login) {
        out_ = dir_.filePath("mail.jsonl");
        QStringList args{kFixtures + "/smtp_server.py", "--out", out_};
        // With TLS the script gets the fixture certificate and key; the client verifies them
        // through the ca.pem that SetUp hands to MailSender.
        if (tls)
            args << "--cert" << kFixtures + "/download/server.pem"
                 << "--key" << kFixtures + "/download/server.key";
        // These credentials are the same ones SetUp stores in the settings, so a login fails only
        // when a test changes the stored password.
        if (login)
            args << "--user"
                 << "monitor"
                 << "--password"
                 << "s3cret:%pw";
        process_.start("/usr/bin/python3", args);
        if (!process_.waitForStarted(10000)) return;
        // Waits until a whole line can be read or 15 s pass without output; the empty body only
        // repeats the wait.
        while (!process_.canReadLine() && process_.waitForReadyRead(15000)) {
        }
        // Text that is not a number gives 0 from toInt, which the tests treat as no server.
        port_ = process_.readLine().trimmed().toInt();
    }
    ~SmtpServer() { stop(); }
    // Returns at once when the process is not running, so an explicit stop followed by the
    // destructor is harmless. Otherwise it closes stdin and waits up to 10 s for the script to
    // end, then kills it and waits up to 2 s more.
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(2000);
    }
    int port() const { return port_; }
    // Parses one JSON object per non-empty line, in file order. A missing file gives an empty
    // list, which is how tests see that nothing was delivered.
    QList<QJsonObject> messages() const {
        QList<QJsonObject> list;
        QFile file(out_);
        if (!file.open(QIODevice::ReadOnly)) return list;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) list << QJsonDocument::fromJson(line).object();
        return list;
    }

private:
    // Owns the output file, which is deleted with the server. The destructor body stops the
    // process before the members are destroyed.
    QTemporaryDir dir_;
    QString out_;
    QProcess process_;
    int port_ = 0;
};

// True only if python3 imports aiosmtpd and exits normally with code 0 within 20 s; a missing
// interpreter also gives false.
bool aiosmtpdPresent() {
    QProcess probe;
    probe.start("/usr/bin/python3", {"-c", "import aiosmtpd"});
    return probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

} // namespace

class SendEMailTest : public ::testing::Test {
protected:
    // Skips the whole fixture without aiosmtpd. Otherwise it resets the error capture and counts
    // each error report in reports instead of presenting it. It runs the clock at normal speed,
    // points the sender at the fixture CA and stores the user, sealed password and switches that
    // match SmtpServer's login.
    void SetUp() override {
        if (!aiosmtpdPresent()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
        modHuntERR31::ResetForTest();
        modHandleErr::SetErrorReportPresenter([this] { ++reports; });
        Clock::SetSpeedFactor(1);
        MailSender::SetAuthorityFile(kFixtures + "/download/ca.pem");
        settings::setText(settings::SmtpHost, "localhost");
        settings::setText(settings::MailFrom, "monitor@corvalis.example");
        settings::setText(settings::MailUserName, "monitor");
        settings::setText(settings::MailPassword, Secrets::Seal("s3cret:%pw"));
        settings::setText(settings::SmtpAuthentication, "1");
        settings::setText(settings::Pop3Authentication, "0");
    }
    // Drops the CA file and the presenter, whose lambda captures this fixture, so reports from
    // later tests cannot reach a destroyed object.
    void TearDown() override {
        MailSender::SetAuthorityFile(QString());
        modHandleErr::SetErrorReportPresenter(nullptr);
    }
    // Each SmtpServer has its own port, so this must be called again for every server.
    void usePort(int port) { settings::setText(settings::SmtpPort, QString::number(port)); }
    // Recipient and server name are fixed; as the cases below show, the message text alone picks
    // the subject.
    void send(const QString& message) { mainForm().SendEMail("admin@example.org", "web01", message); }

    int reports = 0;
};

// Four sends to one server: "###" gives the test alert, "+++" started, "***" the heartbeat, and
// any other text an alert naming server web01.
TEST_F(SendEMailTest, EachSubjectArrivesOverStartTlsWithLogin) {
    SmtpServer server(true, true);
    ASSERT_GT(server.port(), 0);
    usePort(server.port());
    ASSERT_TRUE(mainForm().poSendMail) << "made when the main window loads";
    const struct {
        const char* message;
        const char* subject;
        bool scrambled; // the password in the old scrambled form
    } cases[] = {{"###", "Realtime Event Monitor Alert (TEST)", false},
                 {"+++", "Realtime Monitoring Started", true},
                 {"***", "Realtime Monitoring Heartbeat Notification", false},
                 {"disk /var is full", "Realtime Event Monitor Alert Server web01", true}};
    // The password is stored again before each send, alternating between the sealed and the
    // scrambled form, so both ways ReadSettings decodes it are exercised.
    for (const auto& c : cases) {
        settings::setText(settings::MailPassword,
                          c.scrambled ? modPassword::EncodeString("s3cret:%pw", modPassword::kScramblerKey)
                                      : Secrets::Seal("s3cret:%pw"));
        send(c.message);
    }
    // On failure the captured report text is printed to show why a send failed.
    EXPECT_EQ(reports, 0) << modHuntERR31::fnErrorReportText().toStdString();
    const QList<QJsonObject> got = server.messages();
    // The server writes messages in arrival order, so got[i] belongs to cases[i].
    ASSERT_EQ(got.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QString content = got[i]["content"].toString();
        EXPECT_EQ(got[i]["from"].toString(), "monitor@corvalis.example");
        EXPECT_EQ(got[i]["to"].toArray().first().toString(), "admin@example.org");
        EXPECT_TRUE(content.contains(QString("Subject: ") + cases[i].subject + "\r\n"))
            << content.toStdString();
        // The blank line ends the headers, so the message text must open the body.
        EXPECT_TRUE(content.contains(QString("\r\n\r\n") + cases[i].message)) << content.toStdString();
        EXPECT_TRUE(content.contains("To: <admin@example.org>"));
    }
}

// Three failed sends in a row, each adding exactly one report and delivering nothing.
TEST_F(SendEMailTest, FailuresGoToTheErrorCapture) {
    // A server without STARTTLS never sees the login.
    {
        SmtpServer plain(false, false);
        ASSERT_GT(plain.port(), 0);
        usePort(plain.port());
        send("###");
        EXPECT_EQ(reports, 1);
        EXPECT_TRUE(plain.messages().isEmpty());
    }
    // A wrong password.
    {
        SmtpServer server(true, true);
        ASSERT_GT(server.port(), 0);
        usePort(server.port());
        settings::setText(settings::MailPassword, Secrets::Seal("Xq9wrongpass"));
        send("###");
        EXPECT_EQ(reports, 2);
        EXPECT_TRUE(server.messages().isEmpty());
        // A stopped server.
        server.stop();
        send("###");
        // With the script gone nothing listens on the port, and the send still ends in one report.
        EXPECT_EQ(reports, 3);
    }
    // The capture keeps all three failures; its text must name the method and must not contain the
    // wrong password.
    const QString report = modHuntERR31::fnErrorReportText();
    EXPECT_TRUE(report.contains("Method: Mainfrm.SendEMail")) << report.toStdString();
    EXPECT_FALSE(report.contains("Xq9wrongpass")) << "the password is never in the report";
}

// In debug mode the sender notes its status, the conversation and each
// outcome in debug.txt; never the login's data, and nothing without debug mode.
TEST_F(SendEMailTest, DebugModeLines) {
    // Three sends: one with debug mode off that must leave no debug.txt, then, with debug mode on,
    // one success and one failure from a wrong password. That is why two "through" lines and one
    // report are expected.
    SmtpServer server(true, true);
    ASSERT_GT(server.port(), 0);
    usePort(server.port());
    const QString debugFile = gsDataFolder() + "/debug.txt";
    // Removes a log left by earlier runs, so the first check sees only this test's output.
    QFile::remove(debugFile);
    // A missing file reads as an empty string, which is what a send with debug mode off must
    // leave.
    const auto debugLog = [&] {
        QFile file(debugFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    };
    send("###");
    EXPECT_EQ(debugLog(), "") << "debug mode is off";

    gbDebugMode = true;
    send("###");
    settings::setText(settings::MailPassword, Secrets::Seal("Xq9wrongpass"));
    send("###");
    gbDebugMode = false;
    EXPECT_EQ(reports, 1);
    const QString log = debugLog();
    const QString through =
        QString("SendMail: Mail to admin@example.org through smtp://localhost:%1 with login monitor\r\n")
            .arg(server.port());
    EXPECT_EQ(log.count(through), 2) << log.toStdString();
    for (const char* line :
         {"SendMail: > EHLO ", "SendMail: < 250", "SendMail: > MAIL FROM:<monitor@corvalis.example>\r\n",
          "SendMail: > RCPT TO:<admin@example.org>\r\n", "SendMail: > DATA\r\n", "SendMail: > QUIT\r\n",
          "SendMail: < 535"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
    // Outcome lines carry " - SendMail: " after a prefix, unlike the conversation lines that start
    // with "SendMail:"; there is one per send made in debug mode.
    const QStringList outcomes = log.split("\r\n").filter(" - SendMail: ");
    ASSERT_EQ(outcomes.size(), 2) << log.toStdString();
    EXPECT_TRUE(outcomes[0].endsWith(" - SendMail: Mail to admin@example.org sent through localhost"));
    EXPECT_TRUE(
        outcomes[1].contains(" - SendMail: Mail to admin@example.org FAILED! Mail through localhost: "));
    // The AUTH command is logged with its argument replaced by {secret}.
    EXPECT_TRUE(log.contains(QRegularExpression("SendMail: > AUTH [A-Z0-9-]+ \\{secret\\}\r\n")));
    // Each password is checked raw, in base64, and as the base64 of NUL, user, NUL, password (the
    // SASL PLAIN form), so no encoding of the login reaches the log.
    for (const QByteArray& password : {QByteArray("s3cret:%pw"), QByteArray("Xq9wrongpass")}) {
        for (const QByteArray& secret :
             {password, password.toBase64(), QByteArray("\0monitor\0", 9).append(password).toBase64()})
            EXPECT_FALSE(log.contains(QString::fromLatin1(secret))) << secret.toStdString();
    }
}

// ReadSettings unscrambles the scrambled form, takes "True" as on and parses the port. A value
// with the zhq1: prefix that does not unseal under this key throws instead of yielding a password.
TEST(SendMailSettings, PasswordFormsAndSwitches) {
    settings::setText(settings::MailPassword,
                      modPassword::EncodeString("old:pw", modPassword::kScramblerKey));
    settings::setText(settings::SmtpAuthentication, "True");
    settings::setText(settings::Pop3Authentication, "0");
    settings::setText(settings::SmtpPort, "587");
    MailSettings s = modSendMail::ReadSettings();
    EXPECT_EQ(s.password, "old:pw");
    EXPECT_TRUE(s.smtpAuthentication);
    EXPECT_FALSE(s.pop3Authentication);
    EXPECT_EQ(s.smtpPort, 587);
    settings::setText(settings::MailPassword, Secrets::Seal("new pw"));
    EXPECT_EQ(modSendMail::ReadSettings().password, "new pw");
    // Sealed under another key: no password is made up from it.
    settings::setText(settings::MailPassword, "zhq1:" + QByteArray(64, 'A').toBase64());
    EXPECT_ANY_THROW(modSendMail::ReadSettings());
}
