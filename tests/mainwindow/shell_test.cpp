// Shell, mail and help utilities: what reaches the desktop, and how.
#include "mainwindowfixture.h"

#include "app/core/shellutils.h"
#include "app/info/frmMessage.h"
#include "support/texteditor_path.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QUrlQuery>

using zhq::shell::RequestKind;

TEST(MailLinkTest, EveryPartIsPercentEncoded) {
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
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "ZHQ-Release 1.2.3 (a & b? c=d)");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), "line one\r\nline two & more");
}

TEST(MailLinkTest, ARecipientCannotAddHeaders) {
    zhq::shell::Recorder shell;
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
    for (const Case& c : {Case{"https://www.debian.org/", true, RequestKind::Url},
                          Case{"http://192.168.1.5:10000/", true, RequestKind::Url},
                          Case{"/var/tmp/report.html", true, RequestKind::File},
                          Case{"file:///var/tmp/report.html", true, RequestKind::File},
                          Case{"javascript:alert(1)", false, RequestKind::Url},
                          Case{"smb://server/share", false, RequestKind::Url},
                          Case{"", false, RequestKind::Url}, Case{"   ", false, RequestKind::Url}}) {
        shell.requests.clear();
        EXPECT_EQ(modMainbas::URLGoTo(nullptr, c.url), c.opened) << c.url.toStdString();
        ASSERT_EQ(shell.requests.size(), c.opened ? 1u : 0u) << c.url.toStdString();
        if (c.opened) {
            EXPECT_EQ(shell.requests.front().kind, c.kind) << c.url.toStdString();
        }
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy pointer is reset";
}

TEST(HelpTest, EveryTopicOpensTheHandbook) {
    zhq::shell::Recorder shell;
    for (const QString& topic :
         {QString(), QStringLiteral("MESSAGES"), QStringLiteral("_Linux/LinuxWizard.htm")})
        modHelp::HTMLHelp_ShowTopic(topic);
    ASSERT_EQ(shell.requests.size(), 3u);
    for (const auto& r : shell.requests)
        EXPECT_EQ(r.target, "https://www.corvalis.example/zhqbook.html");
}

TEST_F(MainWindowTest, SupportMailCarriesTheRelease) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    mainForm().mnuEMail_Click();
    ASSERT_EQ(shell.requests.size(), 1u);
    const QUrl link(shell.requests.front().target);
    EXPECT_EQ(link.path(), "support@corvalis.example");
    const QString subject =
        QUrlQuery(link.query(QUrl::FullyEncoded)).queryItemValue("subject", QUrl::FullyDecoded);
    EXPECT_EQ(subject, "ZHQ-Release " + Mainfrm::ReleaseText());
    EXPECT_TRUE(subject.startsWith("ZHQ-Release " ZHQ_VERSION " ("));
    EXPECT_FALSE(shell.requests.front().target.contains(' '));
}

TEST_F(MainWindowTest, NoMailClientNoticeThenTheReportInTheEditor) {
    TextEditorOnPath editor(true);
    QDir().mkpath(gsDataFolder());
    QFile report(frmMessage::bugReportPath());
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.close();
    modMainbas::NoMailClient();
    frmMessage& message = messageForm();
    EXPECT_TRUE(message.isVisible());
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
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(message.lbZeile[i]->text(), lines[i]) << i;
    message.cmdClose_Click(0);
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_EQ(shell.requests.front().kind, RequestKind::TextFile);
    EXPECT_EQ(shell.requests.front().target, frmMessage::bugReportPath());
}
