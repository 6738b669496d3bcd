/*
 * Sends the main window's toolbar buttons, drop-down items, remote Tools menu entries and
 * server-picture double click on to the information commands, the system report and the launchers.
 * Every path that starts something first calls RefuseWhileRemoteActionRuns; only opening a
 * drop-down skips that call. RemoteConsole also requires the server box to be enabled and
 * LockGuard to pass, in that order.
 */
#include "app/remote/remoteactions.h"

#include "app/core/lock.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/coolbar.h"
#include "app/remote/launchers.h"
#include "app/remote/remotecommand.h"
#include "app/remote/serverinfomenu.h"
#include "app/remote/sysinforun.h"
#include "app/servers/serverstore.h"

#include <QComboBox>
#include <QMenu>
#include <QToolButton>

namespace modRemote {

namespace {

// The button, its menu and a non-empty menu are each checked before the menu is shown.
void openDropDown(const QString& key) {
    QToolButton* button = mainForm().Coolbar1->Button(key);
    // An empty drop-down (no stored entries yet) has nothing to show.
    if (button && button->menu() && !button->menu()->isEmpty()) button->showMenu();
}

// A stored SFTP folder of the selected server.
void runStoredSftpFolder(const QString& sMenuKey) {
    Mainfrm& m = mainForm();
    // The value is read from the machine root, under the key for the selected site and trimmed
    // server name, with the item's menu key as the value name.
    QString folder = modRegistry::Reg_GetValue(
        settings::kMachineRoot, serverStore::winScpKey(m.cbSite->currentText(), m.cbServer->currentText().trimmed()),
        sMenuKey);
    // A relative folder such as "var/www" becomes "/var/www"; an empty value becomes "/".
    if (!folder.startsWith(QLatin1Char('/'))) folder.prepend(QLatin1Char('/'));
    modLinux::RunWinSCP(folder);
}

} // namespace

QString FixedSftpFolder(int nMenuItem) {
    static const char* const folders[] = {"//",    "/etc/",   "/etc/init.d/", "/home/", "/media/",
                                          "/mnt/", "/root/",  "/srv/",        "/usr/",  "/var/log/"};
    // Positions 1 to 10 map to indexes 0 to 9; for example, 3 gives "/etc/init.d/". Position 1
    // gives "//", the root as RunWinSCP reads it, and 0 or 11 gives "".
    return nMenuItem >= 1 && nMenuItem <= 10 ? QString::fromLatin1(folders[nMenuItem - 1]) : QString();
}

void ToolbarButton(const QString& sKey) {
    // These three only open their drop-down, so they are not refused while an action waits.
    if (sKey == QLatin1String("LinuxInfo") || sKey == QLatin1String("WinSCP") || sKey == QLatin1String("WebLinks")) {
        openDropDown(sKey);
        return;
    }
    if (modLinux::RefuseWhileRemoteActionRuns()) return;
    Mainfrm& m = mainForm();
    // A key not named here does nothing after the refusal test.
    if (sKey == QLatin1String("SysInfoReport"))
        modLinux::LinuxSysInfoReport();
    else if (sKey == QLatin1String("RCLinux"))
        m.RemoteControl();
    else if (sKey == QLatin1String("Webmin"))
        m.OpenWebminURL();
    else if (sKey == QLatin1String("NXC") || sKey == QLatin1String("VNC"))
        m.VNCConnect();
}

void ToolbarMenuItem(int nButton, int nMenuItem, const QString& sMenuKey) {
    if (modLinux::RefuseWhileRemoteActionRuns()) return;
    switch (nButton) {
    case 1:
        RunServerInfoItem(nMenuItem);
        break;
    case 5:
        // Positions 11 and up are stored folders looked up by key, 1 to 10 are fixed folders, and
        // 0 or less does nothing.
        if (nMenuItem >= 11)
            runStoredSftpFolder(sMenuKey);
        else if (nMenuItem >= 1)
            modLinux::RunWinSCP(FixedSftpFolder(nMenuItem));
        break;
    case 9:
        if (nMenuItem >= 1) mainForm().OpenManagementURL(sMenuKey);
        break;
    default:
        break;
    }
}

void MenuEntry(const QString& entryName) {
    if (modLinux::RefuseWhileRemoteActionRuns()) return;
    Mainfrm& m = mainForm();
    // An unknown entry name does nothing; mnuWinSCP always opens the root.
    if (entryName == QLatin1String("mnuRC"))
        m.RemoteControl();
    else if (entryName == QLatin1String("mnuSysInfoReport"))
        modLinux::LinuxSysInfoReport();
    else if (entryName == QLatin1String("mnuWinSCP"))
        modLinux::RunWinSCP(QStringLiteral("//"));
    else if (entryName == QLatin1String("mnuVNC") || entryName == QLatin1String("mnuNXC"))
        m.VNCConnect();
    else if (entryName == QLatin1String("mnuWebmin"))
        m.OpenWebminURL();
}

void RemoteConsole() {
    Mainfrm& m = mainForm();
    if (!m.cbServer->isEnabled()) return;
    // The picture opens a logged-in console, so the lock holds here too.
    if (!modLinux::LockGuard()) return;
    if (modLinux::RefuseWhileRemoteActionRuns()) return;
    m.RemoteControl();
}

} // namespace modRemote
