// The server manager's commands on the server in its boxes: add, save and
// test the login, and get, renew or delete the server's host key.
#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/modIPAdressCheck.h"
#include "app/core/modIPUtilities.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/core/uiservices.h"
#include "app/servers/credentials.h"
#include "app/servers/frmLinuxLogin.h"
#include "app/servers/logintestconsole.h"
#include "app/servers/puttytools.h"
#include "app/servers/serverstore.h"
#include "app/servers/sortedlist.h"
#include "platform/registry/registry.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kInvalidInput = QStringLiteral("Invalid input!") + kCrLf;

const ServerManagerMainWindow& mainWindow() {
    return serverManagerMainWindow();
}

int warn(const QString& text) {
    return MsgBox(text, vbExclamation);
}

// The input messages shared by add, save and the login test.
QString invalidAddressMessage() {
    return kInvalidInput + QStringLiteral("Please enter a valid IP Address.     ");
}

// Port 0 is refused too: no server listens there.
QString invalidPortMessage() {
    return kInvalidInput + QStringLiteral("Please enter a valid port (1-65535).     ") + kCrLf +
           QStringLiteral("The default SSH port is 22.");
}

QString missingUserMessage() {
    return kInvalidInput + QStringLiteral("Please enter a User Name.     ");
}

// A user name the PuTTY tools would read as an option or cut short.
QString refusedUserMessage() {
    return kInvalidInput + puttyTools::unusableUserText() + QStringLiteral("     ");
}

// "!" when adding, "." when saving.
QString missingPasswordMessage(const QString& user, bool forAdd) {
    return kInvalidInput + QStringLiteral("Please enter the password for user ") + user +
           (forAdd ? QStringLiteral("!     ") : QStringLiteral(".     ")) + kCrLf;
}

QString refusedPasswordMessage() {
    return kInvalidInput + QStringLiteral("A password cannot hold a line break.     ");
}

// A password of white space only (blanks, tabs, line breaks) counts as none.
bool missingPassword(const QString& password) {
    return password.trimmed().isEmpty();
}

// The password reaches the tools as the first line of a file.
bool passwordHoldsLineBreak(const QString& password) {
    return password.contains(QLatin1Char('\n')) || password.contains(QLatin1Char('\r'));
}

// A server is stored only under a site the store holds: add and save ask
// inside their transaction, so that no other copy of the program removes
// the site in between, and say so once it has ended.
void siteNotStored(const QString& site) {
    warn(serverStore::siteNotStoredMessage(site, QStringLiteral("the server could not be saved!     ")));
}

void notFound(const QString& name) {
    warn(QStringLiteral("Server \"") + name + QStringLiteral("\" was not found.     ") + kCrLf +
         QStringLiteral("Please use the add command button     ") + kCrLf +
         QStringLiteral("to add a new server."));
}

void alreadyAdded(const QString& name) {
    warn(QStringLiteral("Server \"") + name + QStringLiteral("\" was already added.     ") + kCrLf +
         QStringLiteral("To save configuration changes please     ") + kCrLf +
         QStringLiteral("use the save command button!"));
}

} // namespace

QString LoginTestCopyFile() {
    return gsDataFolder() + QStringLiteral("/Linux/LoginTest.txt");
}

// Shared checks of add and save; the first failure shows its message and
// puts the focus into its box.
bool frmLinuxLogin::validateInput(bool forAdd) {
    const QString name = txtbServerName->text().trimmed();
    const QString user = txtbUser->text().trimmed();
    // A blank or tab is part of a password: it is taken as typed.
    const QString password = txtbPassword1->text();
    switch (serverStore::checkName(name)) {
    case serverStore::NameProblem::None:
        break;
    case serverStore::NameProblem::Empty:
        warn(kInvalidInput + QStringLiteral("Please enter a Server Name.     "));
        txtbServerName->setFocus();
        return false;
    case serverStore::NameProblem::Reserved:
        warn(kInvalidInput + QStringLiteral("\"") + modLinux::kServerNotFound +
             QStringLiteral("\" cannot be used as a Server Name.     "));
        txtbServerName->setFocus();
        return false;
    case serverStore::NameProblem::Backslash:
    case serverStore::NameProblem::ControlCharacter:
        warn(kInvalidInput +
             QStringLiteral("Please enter a Server Name without \"\\\" and control characters.     "));
        txtbServerName->setFocus();
        return false;
    }
    if (!modIPAdressCheck::bValidIPAddress(txtbIPAddress->text())) {
        warn(invalidAddressMessage());
        txtbIPAddress->setFocus();
        return false;
    }
    if (!modIPUtilities::fCheckSSHPort(txtbPort->text())) {
        warn(invalidPortMessage());
        txtbPort->setFocus();
        return false;
    }
    if (!checkUser(user)) return false;
    return checkPassword(password, forAdd);
}

// The user name check of add, save and the login test: an empty box asks
// for the name, a name the PuTTY tools would read as an option or split is
// refused with its own message.
bool frmLinuxLogin::checkUser(const QString& user) {
    if (user.isEmpty() || !puttyTools::usableUser(user)) {
        warn(user.isEmpty() ? missingUserMessage() : refusedUserMessage());
        txtbUser->setFocus();
        return false;
    }
    return true;
}

// The password check of add, save and the login test: "!" in the missing
// password's message when adding, "." otherwise.
bool frmLinuxLogin::checkPassword(const QString& password, bool forAdd) {
    const bool missing = missingPassword(password);
    if (missing || passwordHoldsLineBreak(password)) {
        warn(missing ? missingPasswordMessage(txtbUser->text(), forAdd) : refusedPasswordMessage());
        txtbPassword1->setFocus();
        return false;
    }
    return true;
}

// The login record, the remote-desktop command line and the Webmin address
// of the server in the boxes, as add and save write them; true when all
// three were stored.
bool frmLinuxLogin::storeServer(const QString& site, const QString& name, const QString& address,
                                const QString& user, const QString& port) {
    return credentials::write(site, name, address, user, txtbPassword1->text(), port) &&
           modRegistry::Reg_SetString(settings::kMachineRoot, serverStore::vncKey(site), name,
                                      txtbVNC->text().trimmed()) &&
           modRegistry::Reg_SetString(settings::kMachineRoot, serverStore::webminKey(site), name,
                                      txtbWebmin->text().trimmed());
}

void frmLinuxLogin::cmdAddServer_Click() {
    if (!validateInput(true)) return;
    const QString site = cbSite->currentText();
    const QString name = txtbServerName->text().trimmed();
    const QString address = txtbIPAddress->text();
    const QString user = txtbUser->text().trimmed();
    const QString port = txtbPort->text().trimmed();
    if (sortedList::contains(ServerListbox, name)) {
        alreadyAdded(name);
        return;
    }
    // Asked inside the transaction, where no other copy of the program can
    // change them: the site is stored, and holds no server of that name
    // (another copy may have added one since the list was filled, and its
    // login would be replaced). The writes stop at the first that fails.
    enum class Refusal { None, SiteNotStored, NameTaken } refusal = Refusal::None;
    bool stored = false;
    {
        platform::registry::Transaction tx;
        if (!serverStore::siteStored(site))
            refusal = Refusal::SiteNotStored;
        else if (serverStore::serverStored(site, name))
            refusal = Refusal::NameTaken;
        else if (storeServer(site, name, address, user, port)) {
            // A list already there is no server's (the site holds no server
            // of that name): it goes, so that the new server starts with
            // empty lists.
            for (const QString& key :
                 {serverStore::logfilesKey(site, name), serverStore::managementLinksKey(site, name),
                  serverStore::winScpKey(site, name)}) {
                if (tx.ok()) serverStore::deleteTree(key, serverStore::kListKeyDepth);
                if (!tx.ok()) break;
                modRegistry::RegCreate(settings::kMachineRoot, key);
            }
            stored = tx.commit();
        }
    }
    switch (refusal) {
    case Refusal::SiteNotStored:
        siteNotStored(site);
        return;
    case Refusal::NameTaken:
        // The store holds it: listed, so that save finds it.
        sortedList::insert(ServerListbox, name);
        alreadyAdded(name);
        return;
    case Refusal::None:
        break;
    }
    if (!stored) settings::RaiseNotStored();
    sortedList::insert(ServerListbox, name);
    // The main window lists the new server only when it shows this site.
    if (mainWindow().serverAdded && mainWindow().selectedSite && mainWindow().selectedSite() == site)
        mainWindow().serverAdded(name);
    cmdNewServer->setFocus();
    MsgBox(QStringLiteral("The server login credentials were     ") + kCrLf +
               QStringLiteral("successfully saved. Trying to get") + kCrLf +
               QStringLiteral("the fingerprint now..."),
           vbInformation);
    fetchHostKey(port, user, address, true);
}

void frmLinuxLogin::cmdSave_Click() {
    const QString site = cbSite->currentText();
    const QString name = txtbServerName->text().trimmed();
    if (!sortedList::contains(ServerListbox, name)) {
        notFound(name);
        return;
    }
    if (!validateInput(false)) return;
    if (txtbPassword1->text() == passwordMask()) {
        txtbPassword1->clear();
        warn(QStringLiteral("Authorization required:") + kCrLf +
             QStringLiteral("please re-enter the password for user ") + txtbUser->text() +
             QStringLiteral("!     ") + kCrLf);
        txtbPassword1->setFocus();
        return;
    }
    // Asked inside the transaction: the site is stored, and still holds the
    // server (another copy of the program may have deleted or moved it since
    // the list was filled; saved, it would come back without its lists).
    enum class Refusal { None, SiteNotStored, ServerGone } refusal = Refusal::None;
    bool stored = false;
    {
        platform::registry::Transaction tx;
        if (!serverStore::siteStored(site))
            refusal = Refusal::SiteNotStored;
        else if (!serverStore::serverStored(site, name))
            refusal = Refusal::ServerGone;
        else
            stored = storeServer(site, name, txtbIPAddress->text(), txtbUser->text().trimmed(),
                                 txtbPort->text().trimmed()) &&
                     tx.commit();
    }
    switch (refusal) {
    case Refusal::SiteNotStored:
        siteNotStored(site);
        return;
    case Refusal::ServerGone:
        // Not listed any more, so that add takes it.
        sortedList::remove(ServerListbox, name);
        notFound(name);
        return;
    case Refusal::None:
        break;
    }
    if (!stored) settings::RaiseNotStored();
    MsgBox(QStringLiteral("The server login credentials were     ") + kCrLf +
               QStringLiteral("successfully saved."),
           vbInformation);
    const bool known = !txtbFingerprint->text().isEmpty();
    cmdGetFingerprint->setText(known ? QStringLiteral("renew fingerprint")
                                     : QStringLiteral("get fingerprint"));
    cmdGetFingerprint->setEnabled(true);
    cmdDeleteFingerprint->setEnabled(known);
}

void frmLinuxLogin::cmdTest_Click() {
    const QString pscp = puttyTools::PscpPath();
    if (!QFileInfo(pscp).isFile()) {
        MsgBox(QStringLiteral("The PuTTY Secure Copy Tool...") + kCrLf + pscp + QStringLiteral("       ") +
                   kCrLf + QStringLiteral("is missing, the test could not be done!       ") + kCrLf,
               vbCritical);
        return;
    }
    const QString site = cbSite->currentText();
    const QString name = txtbServerName->text().trimmed();
    const QString user = txtbUser->text().trimmed();
    const QString address = txtbIPAddress->text();
    const QString port = txtbPort->text();
    // The password typed into the box, else the stored one.
    QString password = txtbPassword1->text();
    if (password == passwordMask() || missingPassword(password)) {
        const std::optional<ServerLoginCredentials> login = credentials::read(site, name);
        password = login && login->usable ? login->password : QString();
    }
    if (!puttyTools::usableHost(address) || !modIPAdressCheck::bValidIPAddress(address)) {
        warn(invalidAddressMessage());
        txtbIPAddress->setFocus();
        return;
    }
    if (!modIPUtilities::fCheckSSHPort(port)) {
        warn(invalidPortMessage());
        txtbPort->setFocus();
        return;
    }
    if (!checkUser(user) || !checkPassword(password, false)) return;
    // The copy goes to a file of the test's own: the fetched syslog may be
    // the log the main window shows.
    const QString folder = gsDataFolder() + QStringLiteral("/Linux");
    QDir().mkpath(folder);
    const QString copy = LoginTestCopyFile();
    QFile::remove(copy);
    auto* console = new LoginTestConsole(name, pscp, address, user, port.trimmed(), password, copy, this);
    console->setWindowFlag(Qt::Window);
    console->show();
    console->raise();
    console->activateWindow();
    m_lastTestConsole = console;
    ServerListbox->setFocus();
    Clock::PumpEvents();
}

bool frmLinuxLogin::hostKeyWindowRefused(puttyTools::FetchResult result, bool missingMeansSave,
                                         const QString& reason) {
    const QString notGot = missingMeansSave ? QStringLiteral("the fingerprint could not be saved!       ")
                                            : QStringLiteral("the fingerprint could not be got!       ");
    switch (result) {
    case puttyTools::FetchResult::Missing:
        MsgBox(QStringLiteral("The PuTTY SSH Client...") + kCrLf + puttyTools::PuttyPath() +
                   QStringLiteral("       ") + kCrLf + QStringLiteral("is missing, ") + notGot + kCrLf,
               vbCritical);
        return true;
    case puttyTools::FetchResult::NotStarted:
        MsgBox(QStringLiteral("The PuTTY SSH Client...") + kCrLf + puttyTools::PuttyPath() +
                   QStringLiteral("       ") + kCrLf + QStringLiteral("could not be started (") + reason +
                   QStringLiteral("),") + kCrLf + notGot + kCrLf,
               vbCritical);
        return true;
    case puttyTools::FetchResult::BadHost:
        warn(invalidAddressMessage());
        txtbIPAddress->setFocus();
        return true;
    case puttyTools::FetchResult::BadUser:
        warn(refusedUserMessage());
        txtbUser->setFocus();
        return true;
    case puttyTools::FetchResult::TimedOut:
    case puttyTools::FetchResult::Ended:
        break;
    }
    return false;
}

void frmLinuxLogin::fetchHostKey(const QString& port, const QString& user, const QString& host,
                                 bool missingMeansSave, const puttyhostkeys::DeleteResult& renewed) {
    QString reason;
    const puttyTools::FetchResult result = puttyTools::FetchHostKeyInPuttyWindow(host, user, port, &reason);
    const bool started =
        result == puttyTools::FetchResult::Ended || result == puttyTools::FetchResult::TimedOut;
    // PuTTY that did not come up could not ask for a new key: the store gets
    // back the keys the renew removed, as they were.
    if (!started) puttyTools::restoreHostKeys(renewed);
    // However PuTTY's window ended, the key may have been accepted in it;
    // after a failed start the window shows the key kept.
    if (started || result == puttyTools::FetchResult::NotStarted) {
        showHostKey(port, host);
        showFingerprintCommands();
    }
    hostKeyWindowRefused(result, missingMeansSave, reason);
}

void frmLinuxLogin::cmdGetFingerprint_Click() {
    const QString port = txtbPort->text().trimmed();
    const QString host = txtbIPAddress->text().trimmed();
    const QString user = txtbUser->text().trimmed();
    // Everything PuTTY's window needs is checked before a renew deletes the
    // stored key: a window that cannot start would leave the server without
    // one, and every other server on that host and port with it. A start
    // that still fails (a file that is no program) puts the key back.
    if (!modIPUtilities::fCheckSSHPort(port)) {
        warn(QStringLiteral("Invalid Port!") + kCrLf +
             QStringLiteral("Please enter a valid port (1-65535).     ") + kCrLf +
             QStringLiteral("The default SSH port is 22."));
        txtbPort->setFocus();
        return;
    }
    QString reason;
    if (const std::optional<puttyTools::FetchResult> refused =
            puttyTools::HostKeyWindowRefusal(host, user, &reason)) {
        hostKeyWindowRefused(*refused, false, reason);
        return;
    }
    puttyhostkeys::DeleteResult renewed;
    if (cmdGetFingerprint->text() == QLatin1String("renew fingerprint")) {
        const int answer = MsgBox(QStringLiteral("Renew the fingerprint of server \"") +
                                      txtbServerName->text() + QStringLiteral("\" now?     "),
                                  vbYesNo + vbQuestion + vbDefaultButton2);
        if (answer != vbYes) return;
        renewed = puttyTools::deleteHostKeys(host, port);
        txtbFingerprint->clear();
    }
    fetchHostKey(port, user, host, false, renewed);
    cmdNewServer->setFocus();
}

void frmLinuxLogin::cmdDeleteFingerprint_Click() {
    const QString port = txtbPort->text().trimmed();
    const int answer = MsgBox(QStringLiteral("Delete the fingerprint of server \"") + txtbServerName->text() +
                                  QStringLiteral("\" now?     "),
                              vbYesNo + vbQuestion + vbDefaultButton2, QStringLiteral("Talvenor"));
    if (answer != vbYes) return;
    puttyTools::deleteHostKeys(txtbIPAddress->text(), port);
    txtbFingerprint->clear();
    cmdGetFingerprint->setText(QStringLiteral("get fingerprint"));
    cmdGetFingerprint->setEnabled(true);
    cmdDeleteFingerprint->setEnabled(false);
    cmdGetFingerprint->setFocus();
}
