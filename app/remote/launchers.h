#pragma once
// The outside tools started for the selected server: PuTTY's terminal, the
// SFTP file manager, a remote-desktop client, Webmin and the stored
// management links (the Mainfrm methods RemoteControl, VNCConnect,
// OpenWebminURL and OpenManagementURL live in launchers.cpp). Nothing waits
// for the programs started here.

#include <QString>
#include <QStringList>

namespace modLinux {

// The SFTP file manager at a folder of the selected server, given the address
// "sftp://user@host:port/folder" (user and folder percent-encoded, no
// password; "//" stands for the root): the program the setting
// SftpFileManager names gets it as its last argument; while the setting is
// empty, the desktop's handler of sftp:// addresses opens it.
void RunWinSCP(const QString& sRemoteDirectory);

// The argument handed to the SFTP file manager.
QString SftpAddress(const QString& user, const QString& host, const QString& port, const QString& folder);

// The arguments of PuTTY's terminal for the login (the password through the
// private file when one is given).
QStringList PuttyArguments(const QString& port, const QString& user, const QString& passwordFile,
                           const QString& host);

// The public site of the Webmin project (after the user's "Yes").
inline const QString kWebminProjectSite = QStringLiteral("https://webmin.com/");

} // namespace modLinux
