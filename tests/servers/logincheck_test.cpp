// The login check: every outcome with its message, the order of the checks,
// and CurrentLogin written only on success.
#include "app/servers/logincheck.h"

#include "app/core/modPassword.h"
#include "app/core/modRegistry.h"
#include "app/servers/credentials.h"
#include "app/servers/frmLinuxLogin.h"
#include "app/servers/globals.h"
#include "app/servers/serverstore.h"
#include "servers_fixture.h"
#include "support/sshd_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// Site every test stores its records under and passes to the check; the expected manager openings
// are built as this site, "/", then the server name.
const QString kSite = "default site";

// Each test starts with CurrentLogin holding "previous-…" values and with recorders in place of
// the ping and of the server manager, so a test can tell which hosts were pinged, which server the
// manager was asked for, and whether a failed check left the login alone.
class LoginCheckTest : public ServersTest {
protected:
    void SetUp() override {
        ServersTest::SetUp();
        // No record in any test holds these values, so currentLoginUntouched can tell a write by
        // the check from the start state.
        gsLinuxHost = "previous-host";
        gsLinuxUser = "previous-user";
        gsLinuxPassword = "previous-password";
        gsLinuxPort = "previous-port";
        modLinux::SetHostReachableTest([this](const QString& host) {
            pinged << host;
            return host != "10.9.9.9";
        });
        // Openings are recorded as "site/server" instead of showing a window, so a test can
        // compare the exact server the check asked the manager for.
        modLinux::SetServerManagerOpener(
            [this](const QString& site, const QString& server) { managerOpened << site + "/" + server; });
    }
    void TearDown() override {
        // Both hooks are cleared before the base teardown, so later tests get the default ping and
        // opener again.
        modLinux::SetHostReachableTest({});
        modLinux::SetServerManagerOpener({});
        ServersTest::TearDown();
    }
    // Writes an old-format record: the plain "host:user:password:port" text, scrambled by
    // EncodeString with kScramblerKey, stored as a string value named after the server under the
    // site's server key in registry root 2.
    void storeLegacy(const QString& server, const QString& plain) {
        modRegistry::Reg_SetString(2, serverStore::serverKey(kSite), server,
                                   modPassword::EncodeString(plain, modPassword::kScramblerKey));
    }
    // True only while all four globals still hold exactly the values SetUp gave them.
    bool currentLoginUntouched() const {
        return gsLinuxHost == "previous-host" && gsLinuxUser == "previous-user" &&
               gsLinuxPassword == "previous-password" && gsLinuxPort == "previous-port";
    }
    QStringList pinged;
    QStringList managerOpened;
};

// A recorded box is expected as its style number, the title field and then the text; kInfo and
// kCritical are those leading parts for the two styles the check uses.
const QString kInfo = QString::number(vbInformation) + "| Talvenor|";
const QString kCritical = QString::number(vbCritical) + "| Talvenor|";

// The texts are pinned to the character, CRLF breaks and trailing blanks included: the missing
// message ends in six blanks and the incomplete one in five, so the two differ in a record
// although they read the same.
TEST_F(LoginCheckTest, MessagesAreExact) {
    EXPECT_EQ(modLinux::LoginMissingMessage(),
              "Please setup the server login credentials (user name,       \r\n"
              "password, ip address and server fingerprint) to access       \r\n"
              "the server with background authentication the next time.      ");
    EXPECT_EQ(modLinux::LoginIncompleteMessage(),
              "Please setup the server login credentials (user name,       \r\n"
              "password, ip address and server fingerprint) to access       \r\n"
              "the server with background authentication the next time.     ");
    // The refused-user text is its own reason line followed by the whole incomplete message.
    EXPECT_EQ(
        modLinux::LoginUserRefusedMessage(),
        "A user name cannot begin with \"-\" or hold blanks, control characters or \":\", which would make "
        "it an option or cut it short.       \r\n" +
            modLinux::LoginIncompleteMessage());
    // The offline text names the server and the address whose ping failed.
    EXPECT_EQ(modLinux::OfflineMessage("web01", "10.9.9.9"),
              "Server \"web01\" is OFFLINE!       \r\n(a ping failed on host ip address       \r\n10.9.9.9)");
}

TEST_F(LoginCheckTest, NoRecordAsksForTheLoginAndOpensTheManager) {
    // An unknown name, the "server not found" placeholder and a name padded with blanks all find
    // no record; the manager is asked for the trimmed name, so "  web01  " opens as "web01".
    for (const char* server : {"web01", "server not found", "  web01  "}) {
        // Both records are cleared each round so each round's expectations see only that round's
        // box and opening.
        clearUiRecord();
        managerOpened.clear();
        EXPECT_FALSE(modLinux::fnLinuxLoginPossible(kSite, server));
        EXPECT_EQ(shownBoxes(), QStringList{kInfo + modLinux::LoginMissingMessage()}) << server;
        EXPECT_EQ(managerOpened, QStringList{kSite + "/" + QString(server).trimmed()});
    }
    // With no record the check stops before the ping.
    EXPECT_TRUE(pinged.isEmpty());
    EXPECT_TRUE(currentLoginUntouched());
}

TEST_F(LoginCheckTest, IncompleteLoginsAndUnknownHostKeysAskAgainWithoutPing) {
    addHostKeyLine("ssh-ed25519@22:10.0.0.1 0x1,0x2");
    addHostKeyLine("rsa2@22:10.0.0.5 0x10001,0x3");
    // A user name the tools cannot take gets the reason first.
    const QString incomplete = kInfo + modLinux::LoginIncompleteMessage();
    const QString refusedUser = kInfo + modLinux::LoginUserRefusedMessage();
    struct Case {
        const char* server;
        const char* legacyPlain; // old scrambled record, or null for a sealed one of sealedUser
        QString message;
        const char* sealedUser = nullptr;
    } cases[] = {
        {"two-pieces", "10.0.0.1:root", incomplete},
        {"blank-password", "10.0.0.1:root:   :22", incomplete},
        {"blank-user", "10.0.0.1:   :pw:22", incomplete},
        {"no-host", ":root:pw:22", incomplete},
        {"option-user", "10.0.0.1:-oProxyCommand=x:pw:22", refusedUser},
        {"colon-user", nullptr, refusedUser, "127.0.0.2:x"},
        {"key-only-for-22", "10.0.0.5:root:pw:2222", incomplete}, // the key's name carries the record's port
        {"unknown-key", "10.0.0.6:root:pw:22", incomplete},
        {"bad-port", "10.0.0.1:root:pw:22abc", incomplete},
    };
    for (const Case& c : cases) {
        // The legacy path overwrites a value under the same site key, so a case never sees an
        // earlier case's record under its own name.
        if (c.legacyPlain)
            storeLegacy(c.server, c.legacyPlain);
        else
            credentials::write(kSite, c.server, "10.0.0.1", c.sealedUser, "pw", "22");
        clearUiRecord();
        managerOpened.clear();
        // Every case must fail, show only its own message and open the manager on that same
        // server.
        EXPECT_FALSE(modLinux::fnLinuxLoginPossible(kSite, c.server)) << c.server;
        EXPECT_EQ(shownBoxes(), QStringList{c.message}) << c.server;
        EXPECT_EQ(managerOpened, QStringList{kSite + "/" + c.server});
    }
    // A password holding a line break also fails; only the result is checked here, not the
    // message.
    credentials::write(kSite, "sealed-multiline", "10.0.0.1", "root", "pw\nsecond line", "22");
    EXPECT_FALSE(modLinux::fnLinuxLoginPossible(kSite, "sealed-multiline"));
    // All cases above stop before the ping, so nothing was recorded in pinged.
    EXPECT_TRUE(pinged.isEmpty()) << "no ping for an incomplete login";
    EXPECT_TRUE(currentLoginUntouched());
}

TEST_F(LoginCheckTest, UnreachableHostIsOfflineAndTheManagerStaysClosed) {
    addHostKeyLine("ssh-ed25519@22:10.9.9.9 0x1,0x2");
    credentials::write(kSite, "web01", "10.9.9.9", "root", "pw", "22");
    // The padded name " web01 " appears trimmed in the offline text; the box uses the critical
    // style and the manager is not opened.
    EXPECT_FALSE(modLinux::fnLinuxLoginPossible(kSite, " web01 "));
    EXPECT_EQ(shownBoxes(), QStringList{kCritical + "Server \"web01\" is OFFLINE!       \r\n"
                                                    "(a ping failed on host ip address       \r\n10.9.9.9)"});
    EXPECT_EQ(pinged, QStringList{"10.9.9.9"});
    EXPECT_TRUE(managerOpened.isEmpty());
    EXPECT_TRUE(currentLoginUntouched());
}

TEST_F(LoginCheckTest, SuccessFillsCurrentLogin) {
    addHostKeyLine("ssh-ed25519@2222:10.0.0.1 0x1,0x2"); // any key type counts
    // This key serves the two legacy records below, which end up on port 22.
    addHostKeyLine("rsa2@22:10.0.0.2 0x10001,0x3");
    // "%" and ":" in the user and password come back unchanged in the globals, so the sealed
    // record does not split on them.
    credentials::write(kSite, "web01", "10.0.0.1", "ad%min", "p%ss:word", "2222");
    ASSERT_TRUE(modLinux::fnLinuxLoginPossible(kSite, "web01"));
    EXPECT_TRUE(shownBoxes().isEmpty());
    EXPECT_EQ(gsLinuxHost, "10.0.0.1");
    EXPECT_EQ(gsLinuxUser, "ad%min");
    EXPECT_EQ(gsLinuxPassword, "p%ss:word");
    EXPECT_EQ(gsLinuxPort, "2222");

    // Old records: three pieces mean port 22, five pieces cut the password.
    storeLegacy("three", "10.0.0.2:root:secret");
    // Three pieces: port "22" is filled in and the password is "secret".
    ASSERT_TRUE(modLinux::fnLinuxLoginPossible(kSite, "three"));
    EXPECT_EQ(gsLinuxPort, "22");
    EXPECT_EQ(gsLinuxPassword, "secret");
    storeLegacy("five", "10.0.0.2:root:se:cret:2222");
    // Five pieces give password "se" and port "22", so neither "cret" nor "2222" is taken as the
    // port.
    ASSERT_TRUE(modLinux::fnLinuxLoginPossible(kSite, "five"));
    EXPECT_EQ(gsLinuxPassword, "se");
    EXPECT_EQ(gsLinuxPort, "22");
    // One ping per successful check, in call order.
    EXPECT_EQ(pinged, (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.2"}));
    EXPECT_TRUE(managerOpened.isEmpty());
}

// The manager opens beside the main window on the site the check was made
// for (not on the default site) and picks the server there (or its first one).
TEST_F(LoginCheckTest, OpensTheServerManagerOnTheServer) {
    // With the recording opener cleared, the check opens the real server manager window.
    modLinux::SetServerManagerOpener({});
    // The main window is given as no widget with a fixed 1000 by 700 geometry; the manager is
    // expected to have no parent widget.
    ServerManagerMainWindow main;
    main.window = [] { return nullptr; };
    main.geometry = [] { return QRect(0, 0, 1000, 700); };
    SetServerManagerMainWindow(main);
    modRegistry::Reg_SetString(2, "SOFTWARE\\Corvalis\\ZHQ\\Sites", kSite, "");
    modRegistry::Reg_SetString(2, "SOFTWARE\\Corvalis\\ZHQ\\Sites", "Lab", "");
    // The default site is kSite, so opening on "Lab" shows the check's site is used rather than
    // the default.
    modRegistry::Reg_SetString(2, "SOFTWARE\\Corvalis\\ZHQ\\Server", "DefaultSite", kSite);
    credentials::write(kSite, "alpha", "10.0.0.1", "root", "pw", "22");
    // WEB01 in kSite and both Lab servers have empty passwords, so checks on them end with the
    // incomplete message and open the manager.
    credentials::write(kSite, "WEB01", "10.0.0.2", "root", "", "22");
    credentials::write("Lab", "web01", "10.0.0.3", "root", "", "22");
    credentials::write("Lab", "db01", "10.0.0.4", "root", "", "22");

    EXPECT_FALSE(modLinux::fnLinuxLoginPossible("Lab", " web01 "));
    EXPECT_EQ(shownBoxes(), QStringList{kInfo + modLinux::LoginIncompleteMessage()});
    ASSERT_TRUE(linuxLoginFormLoaded());
    frmLinuxLogin& manager = linuxLoginForm();
    EXPECT_TRUE(manager.isVisible());
    EXPECT_FALSE(manager.isModal());
    EXPECT_EQ(manager.parentWidget(), nullptr);
    EXPECT_EQ(manager.cbSite->currentText(), "Lab");
    EXPECT_EQ(manager.lbLinuxServer->text(), "Linux Server (Lab)");
    EXPECT_EQ(manager.txtbServerName->text(), "web01");
    EXPECT_EQ(manager.txtbIPAddress->text(), "10.0.0.3");

    // "other" is not in Lab, so the manager falls back to the first server it lists there, "db01".
    EXPECT_FALSE(modLinux::fnLinuxLoginPossible("Lab", "other"));
    EXPECT_EQ(manager.txtbServerName->text(), "db01"); // no such server there: the first one

    // The already open manager switches back to kSite; the request for "web01" selects the stored
    // "WEB01" with its own address.
    EXPECT_FALSE(modLinux::fnLinuxLoginPossible(kSite, "web01")); // the open manager goes back
    EXPECT_EQ(manager.cbSite->currentText(), kSite);
    EXPECT_EQ(manager.txtbServerName->text(), "WEB01");
    EXPECT_EQ(manager.txtbIPAddress->text(), "10.0.0.2");
    // The form and the main window provider are reset so later tests build their own.
    unloadLinuxLoginForm();
    SetServerManagerMainWindow({});
}

// End to end: the host key accepted with real plink from a real sshd, the
// real ping of 127.0.0.1.
TEST_F(LoginCheckTest, RealHostKeyAndPing) {
    const QString reason = zhqtest::SshdFixture::skipReason();
    // The real sshd cannot run everywhere; the skip carries the reason given by the fixture.
    if (!reason.isEmpty()) GTEST_SKIP() << reason.toStdString();
    modLinux::SetHostReachableTest({});
    zhqtest::SshdFixture sshd;
    ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
    const QString port = QString::number(sshd.port());
    credentials::write(kSite, "loopback", "127.0.0.1", sshd.user(), sshd.password(), port);
    // Before its key is accepted the loopback server has no cached key, so the check asks for the
    // login again.
    EXPECT_FALSE(modLinux::fnLinuxLoginPossible(kSite, "loopback"));
    EXPECT_EQ(shownBoxes(), QStringList{kInfo + modLinux::LoginIncompleteMessage()});

    // The key is accepted into the folder the check reads, so the second check finds it.
    ASSERT_TRUE(sshd.acceptHostKey(puttyDir()));
    clearUiRecord();
    // On failure the boxes shown are printed, which tells which step refused.
    ASSERT_TRUE(modLinux::fnLinuxLoginPossible(kSite, "loopback")) << shownBoxes().join("\n").toStdString();
    EXPECT_EQ(gsLinuxHost, "127.0.0.1");
    EXPECT_EQ(gsLinuxUser, sshd.user());
    EXPECT_EQ(gsLinuxPassword, sshd.password());
    EXPECT_EQ(gsLinuxPort, port);
}

} // namespace
