/*
 * Starts the outside programs that reach the selected server: a PuTTY terminal, an SFTP file
 * manager, a remote-desktop client, and stored web pages such as Webmin. Each entry point runs
 * inside InnerProcedure and reads the site and server from the main window's combo boxes. Before a
 * program that logs in is started, fnLinuxLoginPossible is checked, and then the gsLinux* login
 * values are used. A stored command line is split into words without a shell, and its first word
 * is resolved through FindProgram. Stored addresses open only as http or https. A failure either
 * shows a box or raises errFileNotFound.
 */
#include "app/remote/launchers.h"

#include "app/core/modHandleErr.h"
#include "app/core/modRegistry.h"
#include "app/core/modTasks.h"
#include "app/core/runtimesecret.h"
#include "app/core/settings.h"
#include "app/core/shellutils.h"
#include "app/core/uiservices.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/servers/frmLinuxLogin.h"
#include "app/servers/globals.h"
#include "app/servers/logincheck.h"
#include "app/servers/puttytools.h"
#include "app/servers/serverstore.h"
#include "platform/process/process.h"
#include "platform/shell/shell.h"

#include <QComboBox>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString selectedSite() {
    return mainForm().cbSite->currentText().trimmed();
}

QString selectedServer() {
    return mainForm().cbServer->currentText().trimmed();
}

// The server manager on this server with its remote-desktop line marked.
void openManagerForRemoteDesktop(const QString& server) {
    frmLinuxLogin& manager = linuxLoginForm();
    manager.Tag = QStringLiteral("VNC");
    manager.ShowOnServer(mainForm().cbSite->currentText(), server);
}

// The article picks the wording: VNCConnect passes "a" when no line is stored and "the" after a
// stored line failed to start.
QString configureRemoteDesktopText(const QString& article, const QString& server) {
    return QStringLiteral("Please configure the settings of ") + article +
           QStringLiteral(" remote control client to etablish       ") + kCrLf +
           QStringLiteral("a X11 session to server ") + server +
           QStringLiteral(" (be sure there is a remote control       ") + kCrLf +
           QStringLiteral("service like VNC Server or NoMACHINE NX Server running on       ") + kCrLf +
           QStringLiteral("server ") + server + QStringLiteral(").");
}

// Only web pages are opened from stored values.
bool openStoredAddress(const QString& address) {
    // A value of blanks alone counts as nothing stored, so no box is shown and false is returned.
    if (address.trimmed().isEmpty()) return false; // nothing stored: nothing to open
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        MsgBox(QStringLiteral("The stored address       ") + kCrLf + address + QStringLiteral("       ") + kCrLf +
                   QStringLiteral("is not a web address (http or https) and is not opened.       "),
               vbExclamation, QStringLiteral(" Talvenor"));
        return false;
    }
    return modMainbas::URLGoTo(&mainForm(), url.toString());
}

} // namespace

namespace modLinux {

// For example, port "22", user "root", file "/run/p" and host "srv" give: -P 22 -l root -pwfile
// /run/p root@srv. With an empty passwordFile the -pwfile pair is left out.
QStringList PuttyArguments(const QString& port, const QString& user, const QString& passwordFile,
                           const QString& host) {
    QStringList args{QStringLiteral("-P"), port, QStringLiteral("-l"), user};
    if (!passwordFile.isEmpty()) args << QStringLiteral("-pwfile") << passwordFile;
    args << user + QLatin1Char('@') + host;
    return args;
}

QString SftpAddress(const QString& user, const QString& host, const QString& port, const QString& folder) {
    QString path = folder == QLatin1String("//") ? QStringLiteral("/") : folder;
    if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
    return QStringLiteral("sftp://") + QString::fromLatin1(QUrl::toPercentEncoding(user)) + QLatin1Char('@') + host +
           QLatin1Char(':') + port + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

void RunWinSCP(const QString& sRemoteDirectory) {
    InnerProcedure(QStringLiteral("modLinux.RunWinSCP(sRemoteDirectory)"), {sRemoteDirectory}, [&] {
        const QString command = settings::sftpFileManager();
        // The lambda captures command by value because openUrl may call it after this procedure
        // has returned.
        const auto missing = [command] {
            const QString manager =
                command.isEmpty()
                    ? QStringLiteral("the desktop's program for sftp:// addresses (SftpFileManager = \"\")")
                    : QStringLiteral("SftpFileManager = \"") + command + QLatin1Char('"');
            MsgBox(QStringLiteral("The SFTP file manager...") + kCrLf + manager + QStringLiteral("       ") +
                       kCrLf + QStringLiteral("is missing, WinSCP could not be started!       ") + kCrLf,
                   vbCritical, QStringLiteral(" Talvenor"));
        };
        // Without a command of its own the desktop's handler of sftp:// takes the address.
        if (command.isEmpty()) {
            // The handler is checked before fnLinuxLoginPossible, so a missing handler is reported
            // without any login step.
            if (!zhq::shell::hasSftpHandler()) return missing();
            if (!fnLinuxLoginPossible()) return;
            const QUrl address(SftpAddress(gsLinuxUser, gsLinuxHost, gsLinuxPort, sRemoteDirectory),
                               QUrl::StrictMode);
            // The handler may fail after this procedure has ended: the same box then.
            if (!zhq::shell::openUrl(address, missing)) missing();
            return;
        }
        // splitCommand honours quotes. An empty or unresolvable first word makes program empty,
        // which leads to the missing box.
        const QStringList words = QProcess::splitCommand(command);
        const QString program =
            words.isEmpty()
                ? QString()
                : QString::fromStdString(platform::process::FindProgram(words.first().toStdString()));
        if (program.isEmpty()) return missing();
        if (!fnLinuxLoginPossible()) return;
        const QStringList args =
            words.mid(1) << SftpAddress(gsLinuxUser, gsLinuxHost, gsLinuxPort, sRemoteDirectory);
        // StartTask returns 0 when nothing started; the raise carries lastStartError's reason.
        if (modTasks::StartTask(program, args, modTasks::kNormalFocus) == 0)
            Raise(errFileNotFound, QStringLiteral("File not found: ") + program + QStringLiteral(" (") +
                                       modTasks::lastStartError() + QLatin1Char(')'));
    });
}

} // namespace modLinux

void Mainfrm::RemoteControl() {
    InnerProcedure(QStringLiteral("Mainfrm.RemoteControl"), {}, [this] {
        const QString putty = puttyTools::PuttyPath();
        // PuTTY's presence is checked first, so a missing client never leads to the login check.
        if (!puttyTools::isProgram(putty)) {
            MsgBox(QStringLiteral("The PuTTY SSH Client...") + kCrLf + putty + QStringLiteral("       ") + kCrLf +
                       QStringLiteral("is missing, a remote session could not be opened!       ") + kCrLf,
                   vbCritical, QStringLiteral(" Talvenor"));
            return;
        }
        if (!modLinux::fnLinuxLoginPossible()) return;
        // The password file lives as long as the terminal needs it to log in.
        auto password = std::make_shared<RuntimeSecretFile>(gsLinuxPassword);
        const int32_t task = modTasks::StartTask(
            putty, modLinux::PuttyArguments(gsLinuxPort, gsLinuxUser, password->path(), gsLinuxHost), modTasks::kNormalFocus);
        // No watcher exists yet, so the file is removed here before raising.
        if (task == 0) {
            password->remove();
            Raise(errFileNotFound, QStringLiteral("File not found: ") + putty);
        }
        // The timer is parented to the main window and polls every 100 ms. The file is removed
        // once the task ends or after 600 ticks (about 60 s), whichever comes first. deleteLater
        // then drops the lambda and with it the last copy of the pointer.
        auto* watch = new QTimer(this);
        connect(watch, &QTimer::timeout, this, [watch, password, task] {
            // The "ticks" property is unset at first, so toInt reads 0.
            if (modTasks::IsTaskActive(task) && watch->property("ticks").toInt() < 600) {
                watch->setProperty("ticks", watch->property("ticks").toInt() + 1);
                return;
            }
            password->remove();
            watch->deleteLater();
        });
        watch->start(100);
    });
}

void Mainfrm::VNCConnect() {
    InnerProcedure(QStringLiteral("Mainfrm.VNCConnect"), {}, [] {
        const QString site = selectedSite();
        const QString server = selectedServer();
        // The line is stored per site under vncKey, in a value named after the server.
        const QString line = modRegistry::Reg_GetValue(
            settings::kMachineRoot, serverStore::vncKey(site), server);
        if (line.isEmpty()) {
            MsgBox(configureRemoteDesktopText(QStringLiteral("a"), server), vbExclamation, QStringLiteral(" Talvenor"));
            openManagerForRemoteDesktop(server);
            return;
        }
        // The line is split into words without a shell; the first names the program.
        const QStringList words = QProcess::splitCommand(line);
        const QString program =
            words.isEmpty() ? QString() : QString::fromStdString(platform::process::FindProgram(words.first().toStdString()));
        // The line is refused when it has no words, when its first word begins with '-', or when
        // its first word is neither found on the search path nor a path. For example, an
        // uninstalled "vncviewer" gets the invalid box here.
        if (words.isEmpty() || words.first().startsWith(QLatin1Char('-')) ||
            (program.isEmpty() && !words.first().contains(QLatin1Char('/')))) {
            const QStringList lines{
                QStringLiteral("The NXC or VNC Command Line..."), QString(), line, QString(),
                QStringLiteral("for Server \"") + server +
                    QStringLiteral("\" is invalid. Please see the following examples...      "),
                QString(), QStringLiteral("VNCviewer:"), QStringLiteral("/usr/bin/xtigervncviewer <IP Address>[:<Display>]"),
                QStringLiteral("/usr/bin/xtigervncviewer <DNS Name>[:<Display>]"), QString(),
                QStringLiteral("NoMachine NX-Client:"), QStringLiteral("nxplayer --session \"session.nxs\", e.g."), QString(),
                QStringLiteral("/usr/NX/bin/nxplayer --session \"/home/ulmar/Documents/NoMachine/session.nxs\"       "),
                QString(), QStringLiteral("to correct the command line entry.")};
            MsgBox(lines.join(kCrLf), vbExclamation, QStringLiteral(" Talvenor"));
            openManagerForRemoteDesktop(server);
            return;
        }
        // A first word holding a '/' that FindProgram did not resolve passes the test above but
        // leaves program empty. It ends here with the start-failure box, the configure box and the
        // manager.
        if (program.isEmpty() || modTasks::StartTask(program, words.mid(1), modTasks::kNormalFocus) == 0) {
            MsgBox(QStringLiteral("The remote control client...       ") + kCrLf + line + QStringLiteral("       ") + kCrLf +
                       QStringLiteral("could not be startet!"),
                   vbExclamation, QStringLiteral("File Not Found!"));
            MsgBox(configureRemoteDesktopText(QStringLiteral("the"), server), vbExclamation, QStringLiteral(" Talvenor"));
            openManagerForRemoteDesktop(server);
        }
    });
}

void Mainfrm::OpenWebminURL() {
    InnerProcedure(QStringLiteral("Mainfrm.OpenWebminURL(sURL)"), {}, [] {
        const QString server = selectedServer();
        // The Webmin address is stored per site under webminKey, in a value named after the
        // server.
        const QString url = modRegistry::Reg_GetValue(
            settings::kMachineRoot, serverStore::webminKey(selectedSite()), server);
        if (!url.isEmpty()) {
            // A stored address goes through openStoredAddress, so a non-web scheme is refused
            // there with its own box.
            openStoredAddress(url);
            return;
        }
        const int answer =
            MsgBox(QStringLiteral("The Webmin URL for Server \"") + server +
                       QStringLiteral("\" is currently not configured!       ") + kCrLf +
                       QStringLiteral("Webmin is a free web-based interface for the system administration       ") + kCrLf +
                       QStringLiteral("of linux servers. Do you want to learn more about Webmin?       "),
                   vbQuestion | vbYesNo, QStringLiteral(" Talvenor"));
        // Only an empty value offers the project site, and only on Yes.
        if (answer == vbYes) modMainbas::URLGoTo(&mainForm(), modLinux::kWebminProjectSite);
    });
}

void Mainfrm::OpenManagementURL(const QString& sManagementKey) {
    InnerProcedure(QStringLiteral("Mainfrm.OpenManagementURL(sManagementKey)"), {sManagementKey}, [&] {
        // The address is stored under a key per site and server, in the value named
        // sManagementKey. An empty value opens nothing and shows no box.
        const QString url = modRegistry::Reg_GetValue(
            settings::kMachineRoot, serverStore::managementLinksKey(selectedSite(), selectedServer()), sManagementKey);
        openStoredAddress(url);
    });
}
