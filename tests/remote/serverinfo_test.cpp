// The server card and fnGetOSVersion.
#include "remote_fixture.h"

#include "app/remote/frmLinuxServerInfo.h"
#include "support/heldclock.h"

#include <QProcess>
#include <QTest>

namespace {

class ServerInfoTest : public RemoteTest {};

TEST_F(ServerInfoTest, CardShowsTheSelectedServer) {
    mainForm().cbServer->setItemText(0, "  Web01 ");
    frmLinuxServerInfo card;
    EXPECT_EQ(card.lbServerHeadline->text(), "web01");
    EXPECT_EQ(card.lbLinuxServerName->text(), "web01");
    EXPECT_EQ(card.lbLinuxOSType->text(), "LINUX");
    EXPECT_EQ(card.lbLinuxServerFullName->text(), "");
    EXPECT_EQ(card.lbLinuxOSVersion->text(), "");
    EXPECT_EQ(card.lbLinuxServerFullName->toolTip(), "  ");
    EXPECT_EQ(card.windowTitle(), "");
    card.show();
    QTest::keyClick(&card, Qt::Key_Escape);
    EXPECT_FALSE(card.isVisible());
}

TEST_F(ServerInfoTest, FirstDelimitedField) {
    const std::pair<const char*, const char*> cases[] = {
        {"Linux 6.1.0 #1 SMP, Debian\n", "Linux 6.1.0 #1 SMP"},
        {"   Linux 6.1.0\r\n", "Linux 6.1.0"},
        {"\"a, b\", c", "a, b"},
        {"", ""},
    };
    for (const auto& [line, field] : cases)
        EXPECT_EQ(modLinux::FirstDelimitedField(line), field) << line;
}

TEST_F(ServerInfoTest, OSVersionFromTheServer) {
    SKIP_WITHOUT_SSHD();
    zhqtest::SshdFixture sshd;
    ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
    ASSERT_TRUE(sshd.acceptHostKey(puttyStore()));
    useRealPlink();
    zhqtest::HeldClock clock; // no limit passes while the real server answers, however busy the machine

    // The login check refuses: "" and no file.
    EXPECT_EQ(frmLinuxServerInfo::fnGetOSVersion(), "");
    EXPECT_FALSE(QFile::exists(outputFile("uname")));

    storeLogin(sshd);
    QProcess uname;
    uname.start("uname", {"-srv"});
    uname.waitForFinished(5000);
    const QString expected = modLinux::FirstDelimitedField(QString::fromUtf8(uname.readAllStandardOutput()));
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(frmLinuxServerInfo::fnGetOSVersion(), expected);
    EXPECT_TRUE(QFile::exists(outputFile("uname")));
}

// Only a run that ended well is an answer: the first line of one ended at
// its limit may be cut, and a failed one printed something else.
TEST_F(ServerInfoTest, OSVersionEmptyWhenMissingHangingOrFailed) {
    EXPECT_EQ(frmLinuxServerInfo::fnGetOSVersion(), "");
    ASSERT_EQ(shownBoxes().size(), 1);
    EXPECT_TRUE(shownBoxes()[0].endsWith("is missing, the OS Version could not be detected!       \r\n"));

    storeFakeLogin();
    useStandIn("echo 'Linux 6.1, partial'\nexec sleep 600");
    Clock::SetSpeedFactor(200);
    EXPECT_EQ(frmLinuxServerInfo::fnGetOSVersion(), "");
    Clock::SetSpeedFactor(1); // these end within their limit on any machine
    useStandIn("echo 'This account is restricted.'\nexit 1");
    EXPECT_EQ(frmLinuxServerInfo::fnGetOSVersion(), "");
    EXPECT_EQ(readAll(outputFile("uname")), "This account is restricted.\n");
    useStandIn("echo 'Linux 6.1.0-18-amd64 #1 SMP'");
    EXPECT_EQ(frmLinuxServerInfo::fnGetOSVersion(), "Linux 6.1.0-18-amd64 #1 SMP");
}

} // namespace
