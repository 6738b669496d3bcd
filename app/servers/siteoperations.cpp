// The server manager's site commands (set as default, new, rename, remove)
// and moving or deleting a whole server. A site lives in R\Sites and in the
// six per-site keys; a server in its site's Server, VNC and Webmin values and
// in its own Logfiles, Management Links and WinSCP keys. New, rename, remove,
// move and delete change all of these in one hive transaction, so an
// interrupted command leaves the old state whole, and a command the store
// refuses changes no list. What another copy of the program may have changed
// meanwhile (a site added, removed or renamed, a server saved into a site)
// is asked inside that transaction, where no other copy can change it.
#include "app/core/clock.h"
#include "app/core/modRegistry.h"
#include "app/core/modRegistryAdvFN.h"
#include "app/core/settings.h"
#include "app/core/uiservices.h"
#include "app/servers/credentials.h"
#include "app/servers/frmLinuxLogin.h"
#include "app/servers/puttytools.h"
#include "app/servers/serverstore.h"

#include "platform/registry/registry.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

namespace {

namespace reg = platform::registry;

const QString kCrLf = QStringLiteral("\r\n");
const QString kQ = QStringLiteral("\"");
constexpr std::uint32_t kMachine = reg::HKEY_LOCAL_MACHINE;

const ServerManagerMainWindow& mainWindow() {
    return serverManagerMainWindow();
}

int warn(const QString& text) {
    return MsgBox(text, vbExclamation);
}

bool ask(const QString& text, bool noPreset) {
    return MsgBox(text, vbYesNo + vbQuestion + (noPreset ? vbDefaultButton2 : vbDefaultButton1)) == vbYes;
}

// The per-site keys in the order the commands walk them.
QString siteKey(QLatin1String root, const QString& site) {
    return root + QLatin1Char('\\') + site;
}

using serverStore::deleteTree;
using serverStore::kListKeyDepth;
using serverStore::kSiteKeyDepth;

// Whether a site name makes keys of its own below each root: a blank name or
// one holding "\" would name the root itself or another site's or server's
// key, which removing the site must not delete.
bool ownsKeys(const QString& site) {
    return !site.trimmed().isEmpty() && !site.contains(QLatin1Char('\\'));
}

// Gives a site's key below root the new name, with its values and subkeys
// as they are stored. A key already there under the new name belongs to no
// site (the caller has asked that Sites does not hold the name): it goes
// first, so that its lists are not merged into the renamed site's and no
// server of the site inherits them. A name that makes no key of its own is
// copied and deleted. False when the key was not renamed.
bool renameSiteKey(QLatin1String root, const QString& old, const QString& name) {
    if (ownsKeys(old)) deleteTree(siteKey(root, name), kSiteKeyDepth);
    if (!modRegistryAdvFN::KeyExists(kMachine, siteKey(root, old))) return true;
    if (!ownsKeys(old))
        return modRegistryAdvFN::RenameKey(kMachine, siteKey(root, old), kMachine, siteKey(root, name), true,
                                           kSiteKeyDepth - 1);
    return reg::RegRenameKey(kMachine, siteKey(root, old), name) == reg::ERROR_SUCCESS;
}

// A command whose transaction could not be written changed nothing; the box
// names the settings file and the store's reason (a full disk, say).
void storeFailed() {
    warn(settings::notStoredMessage(QStringLiteral("Nothing was changed, please try again.       ")));
}

// Remove refuses the last site: the server manager always shows one.
void onlySiteLeft(const QString& site) {
    warn(QStringLiteral("Please note: You cannot remove the only       ") + kCrLf +
         QStringLiteral("location, site or group ") + site + QStringLiteral("!       "));
}

// Why a site name cannot be used, or empty.
QString siteNameProblem(const QString& name) {
    switch (serverStore::checkName(name)) {
    case serverStore::NameProblem::None:
    case serverStore::NameProblem::Empty:
        return QString();
    case serverStore::NameProblem::Reserved:
        return kQ + name + kQ +
               QStringLiteral(" cannot be used as the name of a location, site or group.       ");
    case serverStore::NameProblem::Backslash:
    case serverStore::NameProblem::ControlCharacter:
        break;
    }
    return QStringLiteral("Please enter a name for the location, site or group       ") + kCrLf +
           QStringLiteral("without \"\\\" and control characters.       ");
}

// Other stored servers (of any site) logging in to this host and port.
bool hostUsedElsewhere(const QString& site, const QString& server, const QString& host, const QString& port) {
    for (const QString& otherSite : serverStore::siteNames()) {
        for (const QString& other : serverStore::serverNames(otherSite)) {
            if (otherSite.compare(site, Qt::CaseInsensitive) == 0 &&
                other.compare(server, Qt::CaseInsensitive) == 0)
                continue;
            const std::optional<ServerLoginCredentials> login =
                credentials::fromStored(serverStore::storedRecord(otherSite, other));
            if (login && login->usable && login->host.trimmed() == host.trimmed() &&
                login->port.trimmed() == port.trimmed())
                return true;
        }
    }
    return false;
}

} // namespace

void frmLinuxLogin::cmdDefaultSite_Click() {
    const QString site = cbSite->currentText();
    if (!ask(QStringLiteral("Do you want to set...") + kCrLf + kQ + site + kQ + kCrLf +
                 QStringLiteral("as new default location, site or group?       "),
             false))
        return;
    // Asked inside the transaction: a default another copy of the program
    // removed or renamed meanwhile would select no site at the next start.
    bool siteThere = false;
    bool stored = false;
    {
        reg::Transaction tx;
        siteThere = serverStore::siteStored(site);
        stored = siteThere &&
                 modRegistry::Reg_SetString(settings::kMachineRoot, settings::kServerKey,
                                            QStringLiteral("DefaultSite"), site) &&
                 tx.commit();
    }
    if (!siteThere)
        warn(serverStore::siteNotStoredMessage(site,
                                               QStringLiteral("it could not be set as the default!       ")));
    else if (!stored)
        storeFailed();
}

void frmLinuxLogin::cmdNewSite_Click() {
    setSiteBoxState(SiteBoxState::NewSite);
}

void frmLinuxLogin::cmdRenameSite_Click() {
    const QString site = cbSite->currentText();
    if (!ask(QStringLiteral("Do you want to rename the location,       ") + kCrLf +
                 QStringLiteral("site or group ") + kQ + site + kQ + QStringLiteral("?       "),
             true))
        return;
    setSiteBoxState(SiteBoxState::Rename);
    txtbSite->setText(site);
    txtbSite->setCursorPosition(int(site.size()));
}

void frmLinuxLogin::txtbSite_KeyPress(int& KeyAscii) {
    if (KeyAscii == 27) {
        setSiteBoxState(SiteBoxState::Idle);
        KeyAscii = 0;
        return;
    }
    if (KeyAscii != 13 || !siteBoxActive()) return;
    KeyAscii = 0;
    const QString name = txtbSite->text().trimmed();
    if (name.isEmpty()) return;
    // A name that cannot name a key of the store is refused; the box stays active.
    if (const QString problem = siteNameProblem(name); !problem.isEmpty()) {
        warn(problem);
        txtbSite->setFocus();
        return;
    }

    if (txtbSite->property("Tag").toString() != QLatin1String("RENAME")) {
        if (!ask(QStringLiteral("Do you want to add ") + kQ + name + kQ + QStringLiteral("       ") + kCrLf +
                     QStringLiteral("as new location, site or group?       "),
                 false)) {
            setSiteBoxState(SiteBoxState::Idle);
            return;
        }
        const auto exists = [&] {
            warn(QStringLiteral("The new location, site or group ") + kQ + name + kQ +
                 QStringLiteral("       ") + kCrLf +
                 QStringLiteral("already exists, please enter a new name.       "));
            txtbSite->setFocus();
        };
        if (bSiteExists(name)) {
            exists();
            return;
        }
        // Listed only once stored: a site the store refused would be gone
        // after a restart, and a server saved into it with it.
        bool addedMeanwhile = false;
        bool stored = false;
        {
            reg::Transaction tx;
            addedMeanwhile = serverStore::siteStored(name);
            if (!addedMeanwhile) {
                modRegistry::Reg_SetString(settings::kMachineRoot, settings::kSitesKey, name, QString());
                for (QLatin1String root :
                     {settings::kServerKey, settings::kVncKey, settings::kWebminKey, settings::kLogfilesKey,
                      settings::kManagementLinksKey, settings::kWinScpKey}) {
                    if (!tx.ok()) break; // the writes stop at the first that fails
                    modRegistry::RegCreateKey(settings::kMachineRoot, root, name);
                }
                stored = tx.commit();
            }
        }
        if (addedMeanwhile) {
            exists();
            return;
        }
        if (!stored) {
            storeFailed();
            txtbSite->setFocus();
            return;
        }
        cbSite->addItem(name);
        cbSite->setCurrentIndex(cbSite->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
        cbSite_Click();
        lbLinuxServer->setText(QStringLiteral("Linux Server (") + name + QLatin1Char(')'));
        if (mainWindow().siteAdded) mainWindow().siteAdded(name);
        setSiteBoxState(SiteBoxState::Idle);
        return;
    }

    const QString old = cbSite->currentText();
    const auto exists = [&] {
        warn(QStringLiteral("The location, site or group       ") + kCrLf + kQ + name + kQ +
             QStringLiteral(" already exists,       ") + kCrLf +
             QStringLiteral("please change the name for it.       "));
        txtbSite->setFocus();
    };
    for (int i = 0; i < cbSite->count(); ++i) {
        if (cbSite->itemText(i).compare(name, Qt::CaseInsensitive) == 0) {
            exists();
            return;
        }
    }
    // Asked inside the transaction, where no other copy of the program can
    // change them; the boxes show once it has ended, so that no other copy
    // waits for the lock while one is open.
    bool oldGone = false;
    bool nameTaken = false;
    bool stored = false;
    {
        reg::Transaction tx;
        oldGone = !serverStore::siteStored(old);
        nameTaken = !oldGone && serverStore::siteStored(name);
        if (!oldGone && !nameTaken) {
            // The writes stop at the first that fails; a key not renamed
            // fails the command.
            bool moved = true;
            for (QLatin1String root :
                 {settings::kServerKey, settings::kLogfilesKey, settings::kManagementLinksKey,
                  settings::kVncKey, settings::kWebminKey, settings::kWinScpKey}) {
                if (!moved || !tx.ok()) break;
                moved = renameSiteKey(root, old, name);
            }
            if (moved && tx.ok())
                modRegistry::Reg_SetString(settings::kMachineRoot, settings::kSitesKey, name, QString());
            if (tx.ok()) modRegistry::Reg_DeleteValue(settings::kMachineRoot, settings::kSitesKey, old);
            const QString defaultSite = modRegistry::Reg_GetValue(
                settings::kMachineRoot, settings::kServerKey, QStringLiteral("DefaultSite"));
            if (tx.ok() && defaultSite.compare(old, Qt::CaseInsensitive) == 0)
                modRegistry::Reg_SetString(settings::kMachineRoot, settings::kServerKey,
                                           QStringLiteral("DefaultSite"), name);
            stored = moved && tx.commit();
        }
    }
    if (oldGone) {
        warn(serverStore::siteNotStoredMessage(old, QStringLiteral("it could not be renamed!     ")));
        txtbSite->setFocus();
        return;
    }
    if (nameTaken) {
        exists();
        return;
    }
    if (!stored) {
        storeFailed();
        txtbSite->setFocus();
        return;
    }
    cbSite->clear();
    Clock::PumpEvents();
    cbSite->addItems(serverStore::siteNames());
    Clock::PumpEvents();
    cbSite->setCurrentIndex(cbSite->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    cbSite_Click();
    lbLinuxServer->setText(QStringLiteral("Linux Server (") + name + QLatin1Char(')'));
    if (mainWindow().sitesReloaded) mainWindow().sitesReloaded(name);
    cbSite->update();
    Clock::PumpEvents();
    setSiteBoxState(SiteBoxState::Idle);
}

void frmLinuxLogin::cmdRemoveSite_Click() {
    const QString site = cbSite->currentText().trimmed();
    if (cbSite->count() < 2) {
        onlySiteLeft(site);
        return;
    }
    if (!ask(QStringLiteral("Do you want to remove        ") + kCrLf +
                 QStringLiteral("the location, site or group       ") + kCrLf + site +
                 QStringLiteral("?       "),
             true))
        return;
    // The first site left in the list becomes the default when this one was
    // it; where another copy of the program removed or renamed that one, the
    // next stored site of the list, else the first the store holds.
    QStringList candidates;
    for (int i = 0; i < cbSite->count(); ++i)
        if (i != cbSite->currentIndex()) candidates << cbSite->itemText(i).trimmed();
    QString next;
    bool holdsServers = false;
    bool onlySite = false;
    bool wasDefault = false;
    bool stored = false;
    {
        reg::Transaction tx;
        // Asked here, where no other copy of the program can save a server
        // into the site before it is gone with that server's login.
        holdsServers = modRegistryAdvFN::ValueCount(kMachine, serverStore::serverKey(site)) >= 1;
        wasDefault = modRegistry::Reg_GetValue(settings::kMachineRoot, settings::kServerKey,
                                               QStringLiteral("DefaultSite")) == site;
        candidates << serverStore::siteNames();
        for (const QString& candidate : std::as_const(candidates)) {
            if (candidate.compare(site, Qt::CaseInsensitive) != 0 && serverStore::siteStored(candidate)) {
                next = candidate;
                break;
            }
        }
        onlySite = next.isEmpty();
        if (!holdsServers && !onlySite) {
            // Each key of the site goes with everything below it: a list
            // left there (another copy of the program stored it for a
            // server it had not yet seen deleted) would be inherited by the
            // next site and server of those names.
            for (QLatin1String root :
                 {settings::kServerKey, settings::kLogfilesKey, settings::kManagementLinksKey,
                  settings::kVncKey, settings::kWebminKey, settings::kWinScpKey}) {
                if (!tx.ok()) break; // the writes stop at the first that fails
                if (ownsKeys(site)) deleteTree(siteKey(root, site), kSiteKeyDepth);
            }
            if (tx.ok()) modRegistry::Reg_DeleteValue(settings::kMachineRoot, settings::kSitesKey, site);
            if (tx.ok() && wasDefault)
                modRegistry::Reg_SetString(settings::kMachineRoot, settings::kServerKey,
                                           QStringLiteral("DefaultSite"), next);
            stored = tx.commit();
        }
    }
    if (onlySite && !holdsServers) {
        onlySiteLeft(site);
        return;
    }
    if (holdsServers) {
        warn(QStringLiteral("Please note: The location, site or group       ") + kCrLf + kQ + site + kQ +
             QStringLiteral(" is not empty, please       ") + kCrLf +
             QStringLiteral("delete or move the servers first!       "));
        return;
    }
    if (!stored) {
        storeFailed();
        return;
    }

    cbSite->removeItem(cbSite->currentIndex());
    cbSite->setCurrentIndex(0);
    cbSite_Click();
    cbSite->update();
    Clock::PumpEvents();
    if (mainWindow().siteRemoved) mainWindow().siteRemoved(site);
    if (wasDefault)
        MsgBox(QStringLiteral("The new default location, site or group       ") + kCrLf +
                   QStringLiteral("is ") + kQ + next + kQ + QStringLiteral(".       "),
               vbInformation);
}

void frmLinuxLogin::cmdMoveServer_Click() {
    cmdMoveServer->showMenu();
}

void frmLinuxLogin::cmdMoveServer_MenuClick(int Item, const QString& Key) {
    Q_UNUSED(Key);
    const QList<QAction*> entries = moveMenu->actions();
    if (Item < 0 || Item >= entries.size()) return;
    const QString source = cbSite->currentText();
    const QString target = entries[Item]->text();
    // The server selected in the list, not whatever the name box holds now.
    QListWidgetItem* selected = ServerListbox->currentItem();
    if (!selected) return;
    const QString server = selected->text();
    if (!ask(QStringLiteral("Do you want to move the server ") + kQ + server + kQ +
                 QStringLiteral("       ") + kCrLf + QStringLiteral("into the location, site or group ") +
                 kQ + target + kQ + QStringLiteral(" now?       "),
             true))
        return;
    // Asked inside the transaction, where no other copy of the program can
    // change them: the target site is stored (the menu may still list one
    // another copy removed, and what is stored under it would show nowhere),
    // holds no server of that name (copying onto it would overwrite its
    // login and merge its lists), and the server is still in its site.
    enum class Refusal { None, SiteNotStored, NameTaken, ServerGone } refusal = Refusal::None;
    bool stored = false;
    {
        reg::Transaction tx;
        if (!serverStore::siteStored(target))
            refusal = Refusal::SiteNotStored;
        else if (serverStore::serverStored(target, server))
            refusal = Refusal::NameTaken;
        else if (!serverStore::serverStored(source, server))
            refusal = Refusal::ServerGone;
        if (refusal == Refusal::None) {
            // The writes stop at the first that fails: a delete after a
            // failed copy would lose what was not copied. The lists' values
            // are stored as add stores them: the text alone.
            for (QLatin1String root :
                 {settings::kLogfilesKey, settings::kManagementLinksKey, settings::kWinScpKey}) {
                const QString from = siteKey(root, source) + QLatin1Char('\\') + server;
                const QString to = siteKey(root, target) + QLatin1Char('\\') + server;
                if (!tx.ok()) break;
                if (!modRegistryAdvFN::KeyExists(kMachine, from)) continue;
                // A list there is no server's (the target holds no server of
                // that name): it goes, so that the moved server's is not
                // merged with it.
                deleteTree(to, kListKeyDepth);
                if (tx.ok()) modRegistry::RegCreate(settings::kMachineRoot, to);
                for (const QString& name : modRegistry::Reg_GetAllKeys(kMachine, from)) {
                    if (!tx.ok()) break;
                    if (!name.isEmpty())
                        modRegistry::Reg_SetString(
                            settings::kMachineRoot, to, name,
                            modRegistry::Reg_GetValue(settings::kMachineRoot, from, name));
                }
                if (tx.ok()) deleteTree(from, kListKeyDepth);
            }
            for (QLatin1String root : {settings::kServerKey, settings::kVncKey, settings::kWebminKey}) {
                if (!tx.ok()) break;
                // Stored as add stores it: the text alone.
                const QString value =
                    modRegistry::Reg_GetValue(settings::kMachineRoot, siteKey(root, source), server);
                if (modRegistry::Reg_SetString(settings::kMachineRoot, siteKey(root, target), server, value))
                    modRegistryAdvFN::DeleteValue(kMachine, siteKey(root, source), server);
            }
            stored = tx.commit();
        }
    }
    switch (refusal) {
    case Refusal::None:
        if (!stored) {
            storeFailed();
            return;
        }
        break;
    case Refusal::SiteNotStored:
        warn(serverStore::siteNotStoredMessage(target,
                                               QStringLiteral("the server could not be moved!       ")));
        return;
    case Refusal::NameTaken:
        warn(QStringLiteral("The location, site or group ") + kQ + target + kQ + QStringLiteral("       ") +
             kCrLf + QStringLiteral("already holds a server ") + kQ + server + kQ +
             QStringLiteral(",       ") + kCrLf + QStringLiteral("the server could not be moved!       "));
        return;
    case Refusal::ServerGone:
        warn(QStringLiteral("Server ") + kQ + server + kQ + QStringLiteral(" was not found.     ") + kCrLf +
             QStringLiteral("It could not be moved!     "));
        return;
    }
    cbSite_Click();
}

void frmLinuxLogin::cmdDeleteServer_Click() {
    const QString site = cbSite->currentText();
    const QString server = txtbServerName->text().trimmed();
    int row = -1;
    for (int i = 0; i < ServerListbox->count(); ++i) {
        if (ServerListbox->item(i)->text().trimmed().compare(server, Qt::CaseInsensitive) == 0) {
            row = i;
            break;
        }
    }
    if (row < 0) {
        warn(QStringLiteral("Server ") + kQ + server + kQ + QStringLiteral(" was not found.     ") + kCrLf +
             QStringLiteral("It could not be deleted!     "));
        return;
    }
    if (!ask(QStringLiteral("Delete server ") + kQ + server + kQ + QStringLiteral(" now?     "), true))
        return;
    // The stored name and login, not what the boxes hold now.
    const QString stored = ServerListbox->item(row)->text();
    const std::optional<ServerLoginCredentials> login =
        credentials::fromStored(serverStore::storedRecord(site, stored));
    bool deleted = false;
    {
        reg::Transaction tx;
        // The writes stop at the first that fails.
        for (const QString& key :
             {serverStore::logfilesKey(site, stored), serverStore::managementLinksKey(site, stored)})
            if (tx.ok()) deleteTree(key, kListKeyDepth);
        for (const QString& key :
             {serverStore::serverKey(site), serverStore::vncKey(site), serverStore::webminKey(site)})
            if (tx.ok()) modRegistry::Reg_DeleteValue(settings::kMachineRoot, key, stored);
        if (tx.ok()) deleteTree(serverStore::winScpKey(site, stored), kListKeyDepth);
        deleted = tx.commit();
    }
    if (!deleted) {
        storeFailed();
        return;
    }
    delete ServerListbox->takeItem(row);
    // The list moves its selection to the next entry; no server is shown,
    // so none stays selected.
    ServerListbox->setCurrentItem(nullptr);
    ServerListbox->clearSelection();
    if (mainWindow().serverDeleted) mainWindow().serverDeleted(site, stored.trimmed());
    cmdMoveServer->setEnabled(false); // no server is selected any more
    cmdNewServer_Click();
    // PuTTY's key of the stored host and port goes unless another server still
    // logs in there. Last, so that a store that cannot be rewritten is reported
    // after the server is gone everywhere.
    if (login && login->usable && !hostUsedElsewhere(site, stored, login->host, login->port))
        puttyTools::deleteHostKeys(login->host.trimmed(), login->port.trimmed());
}
