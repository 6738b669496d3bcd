/*
 * Decides whether the selected server can be logged in to in the background by passing three gates
 * in order: a stored login record, a complete record whose host and port PuTTY already has a key
 * for, and a host that answers a ping. Each failing gate shows one message and returns false
 * before CurrentLogin is touched; the first two gates also open the server manager on that server.
 * The manager opener and the ping live in function-local statics that tests can replace, and while
 * a slot holds an empty function the real window or ping is used.
 */
#include "app/servers/logincheck.h"

#include "app/core/modHandleErr.h"
#include "app/core/modIPAdressCheck.h"
#include "app/core/uiservices.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/servers/credentials.h"
#include "app/servers/frmLinuxLogin.h"
#include "app/servers/globals.h"
#include "app/servers/puttytools.h"
#include "app/servers/serverstore.h"

#include "platform/puttyhostkeys/puttyhostkeys.h"

#include <QComboBox>

namespace modLinux {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

ServerManagerOpener& managerOpener() {
    static ServerManagerOpener opener;
    return opener;
}

HostReachableTest& reachableTest() {
    static HostReachableTest test;
    return test;
}

bool hostReachable(const QString& host) {
    // An installed test wins; an empty function falls through to the core's ping.
    if (reachableTest()) return reachableTest()(host);
    return modIPAdressCheck::bHostReachable(host);
}

// Complete: host, user and password present (user and password not blank),
// each fit for the PuTTY tools (the password goes through a one-line file).
bool isComplete(const ServerLoginCredentials& login) {
    // For example, user "-root" fails usableUser because of the leading "-", and a password of "
    // " fails the trimmed test, so both count as incomplete.
    return login.usable && puttyTools::usableHost(login.host) && !login.user.trimmed().isEmpty() &&
           puttyTools::usableUser(login.user) && !login.password.trimmed().isEmpty() &&
           !login.password.contains(QLatin1Char('\n')) && !login.password.contains(QLatin1Char('\r'));
}

bool hostKeyKnown(const ServerLoginCredentials& login) {
    // Port text that is no number gives no port, and the key then counts as unknown without the
    // store being asked.
    const std::optional<int> port = puttyhostkeys::portFromText(login.port);
    return port && puttyhostkeys::HostKeyStore().isKnown(login.host, *port);
}

} // namespace

// The wording matches LoginIncompleteMessage; the two differ only in the trailing blanks of the
// last line.
QString LoginMissingMessage() {
    return QStringLiteral("Please setup the server login credentials (user name,       ") + kCrLf +
           QStringLiteral("password, ip address and server fingerprint) to access       ") + kCrLf +
           QStringLiteral("the server with background authentication the next time.      ");
}

QString LoginIncompleteMessage() {
    return QStringLiteral("Please setup the server login credentials (user name,       ") + kCrLf +
           QStringLiteral("password, ip address and server fingerprint) to access       ") + kCrLf +
           QStringLiteral("the server with background authentication the next time.     ");
}

QString LoginUserRefusedMessage() {
    // The reason comes first, then the incomplete-login text on a new line.
    return puttyTools::unusableUserText() + QStringLiteral("       ") + kCrLf + LoginIncompleteMessage();
}

QString OfflineMessage(const QString& server, const QString& host) {
    return QStringLiteral("Server \"") + server + QStringLiteral("\" is OFFLINE!       ") + kCrLf +
           QStringLiteral("(a ping failed on host ip address       ") + kCrLf + host + QStringLiteral(")");
}

void SetServerManagerOpener(ServerManagerOpener opener) {
    managerOpener() = std::move(opener);
}

void OpenServerManager(const QString& site, const QString& server) {
    // An installed opener replaces the server manager form entirely.
    if (managerOpener()) {
        managerOpener()(site, server);
        return;
    }
    linuxLoginForm().ShowOnServer(site, server);
}

void SetHostReachableTest(HostReachableTest test) {
    reachableTest() = std::move(test);
}

bool fnLinuxLoginPossible() {
    Mainfrm& main = mainForm();
    return fnLinuxLoginPossible(main.cbSite->currentText(), main.cbServer->currentText());
}

bool fnLinuxLoginPossible(const QString& site, const QString& serverEntry) {
    return InnerProcedure(QStringLiteral("modLinux.fnLinuxLoginPossible"), ErrValue(), [&] {
        const QString server = serverEntry.trimmed();
        const std::optional<ServerLoginCredentials> login = credentials::read(site, server);
        if (!login) {
            MsgBox(LoginMissingMessage(), vbInformation);
            OpenServerManager(site, server);
            return false;
        }
        // Record first, then the host key: a complete login whose key PuTTY
        // does not know is incomplete, and no ping is sent for it. A stored
        // user name the tools cannot take comes with the reason, so that the
        // user knows what to mend in the manager.
        if (!isComplete(*login) || !hostKeyKnown(*login)) {
            // userRefused holds only for a non-blank user the tools refuse, such as "jdoe smith"
            // with its blank; an empty user or any other gap gets the plain incomplete message.
            const bool userRefused = !login->user.trimmed().isEmpty() && !puttyTools::usableUser(login->user);
            MsgBox(userRefused ? LoginUserRefusedMessage() : LoginIncompleteMessage(), vbInformation);
            OpenServerManager(site, server);
            return false;
        }
        // Only a record that passed both checks is pinged; an offline host gets a critical message
        // but does not open the manager.
        if (!hostReachable(login->host)) {
            MsgBox(OfflineMessage(server, login->host), vbCritical);
            return false;
        }
        // Written only after all three gates, so a false result leaves the previous login in
        // place.
        gsLinuxHost = login->host;
        gsLinuxUser = login->user;
        gsLinuxPassword = login->password;
        gsLinuxPort = login->port;
        return true;
    });
}

} // namespace modLinux
