#pragma once
// The system-information report of the selected server: our script goes up
// with pscp into the login's home (root: /root), is made executable and run
// with plink; its output becomes an HTML page in the data folder's Reports
// folder, opened through the desktop shell. A wait window shows the steps.

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <QString>

namespace modLinux {

// The time limit of each remote step, in seconds of the program's clock.
inline constexpr int kReportStepLimitSeconds = 90;

void LinuxSysInfoReport();

// Where the script goes on the server for a user: "/root/sysinfov24.sh" for
// root, else "sysinfov24.sh" in the login's home.
QString RemoteScriptPath(const QString& user);
// The local script in the data folder.
QString LocalScriptPath();
// pscp's arguments for the upload (batch mode, SFTP, "-l" user, the password
// file, localFile, "host:remotePath": the user by -l alone, see
// modFetch::PscpArguments).
QStringList PscpUploadArguments(const QString& port, const QString& user, const QString& passwordFile,
                                const QString& localFile, const QString& host, const QString& remotePath);
// The report file for a server at a moment: "...SysInfoReport-WEB01-2026-DEC-3.html",
// or with "-09h05" before ".html" when that file exists already; "/" and
// control characters of the server's name become "_".
QString ReportFileName(const QString& server, const QDateTime& when);

// True when the file system of folder has no block left that this user may
// write.
bool DiskFull(const QString& folder);

// Tests look at the wait window's texts (empty: no observer).
void SetSearchWaitObserver(std::function<void(const QString&)> observer);

} // namespace modLinux
