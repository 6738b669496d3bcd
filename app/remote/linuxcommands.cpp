/*
 * Holds the table of the fifteen Server Info commands and runs one of them through plink. The
 * drop-down key lookup and the fifteen named entry points all read the same static table, so each
 * row's key or procedure name must match exactly. RunInfoCommand refuses while another remote
 * action waits, then holds a RemoteActionScope while it checks plink, deletes the old output and
 * runs the login check. It then runs the command with a 30-second limit and hands the output file
 * and RunNote's note to the console window.
 */
#include "app/remote/linuxcommands.h"

#include "app/core/clock.h"
#include "app/core/modHandleErr.h"
#include "app/core/waits.h"
#include "app/remote/frmLinuxConsole.h"
#include "app/remote/remotecommand.h"
#include "app/servers/logincheck.h"

#include <QFile>

namespace modLinux {

namespace {
// Padding that row appends to every missingText, which PlinkMissingMessage shows as the last line
// of its box.
const QString kMissingEnd = QStringLiteral("       ");

// Builds one InfoCommand in field order from Latin-1 literals; for example, missing "Linux Kernel"
// gives "is missing, the Linux Kernel could not be requested!" followed by the padding.
InfoCommand row(const char* caption, const char* key, const char* procedure, const char* stem,
                const char* command, const char* headline, int blankLines, bool header, const char* missing) {
    return {QString::fromLatin1(caption),  QString::fromLatin1(key),      QString::fromLatin1(procedure),
            QString::fromLatin1(stem),     QString::fromLatin1(command),  QString::fromLatin1(headline),
            blankLines,                    header,
            QStringLiteral("is missing, the ") + QString::fromLatin1(missing) +
                QStringLiteral(" could not be requested!") + kMissingEnd};
}
} // namespace

const std::vector<InfoCommand>& InfoCommands() {
    // A function-local static is built once, on the first call, and lives until the program ends,
    // so pointers and references into it stay valid. Only "process information" turns its first
    // output line into the headline, and only it and "startup configuration" ask for 0 blank
    // lines.
    static const std::vector<InfoCommand> commands{
        row("kernel", "LinuxKernelInfo", "LinuxKernelInfo", "kernel", "uname -srvpi",
            "operating system: linux kernel info", 1, false, "Linux Kernel"),
        row("mount points", "MountPoints", "LinuxMountPoints", "mount", "mount",
            "operating system: linux mount points", 1, false, "Linux Mount Points"),
        row("uptime", "Uptime", "LinuxUptime", "uptime", "uptime", "operating system: linux server uptime", 1,
            false, "Linux Server Uptime"),
        row("startup configuration", "StartupConfiguration", "LinuxServices", "services", "chkconfig --list",
            "services && processes: startup configuration", 0, false, "startup configuration"),
        row("process information", "ProcessInfo", "LinuxProcesses", "processes", "ps aux",
            "services && processes: process information", 0, true, "process information"),
        row("network configuration         ", "NetworkConfig", "LinuxNetworkConfiguration", "ifconfig",
            "ifconfig", "network: network configuration", 1, false, "network configuration"),
        row("routing table", "RoutingTable", "LinuxRoutingTable", "routes", "netstat -r",
            "network: routing table", 1, false, "network routing table"),
        row("interface table", "InterfaceTable", "LinuxInterfaceTable", "interface", "netstat -i",
            "network: interface table", 1, false, "interface table"),
        row("internet connections", "InternetConnections", "LinuxInternetConnections", "iconnections",
            "netstat -l", "network: internet connections", 1, false, "internet connections"),
        row("active connections", "ActiveConnections", "LinuxActiveConnections", "aconnections", "netstat -t",
            "network: active connections", 1, false, "active connections"),
        row("display arp cache", "ARPCache", "LinuxARPCache", "arpcache", "arp", "network: arp cache", 1, false,
            "arp cache"),
        row("memory statistics", "MemoryStatistics", "LinuxMemoryStatistics", "memory", "free -o",
            "resources: memory statistics", 1, false, "memory statistics"),
        row("file system statistics", "FileSystemStatistics", "LinuxFileSystemStatistics", "filesystem", "df -h",
            "resources: file system statistics", 1, false, "file system statistics"),
        row("cpu information", "CPUInfo", "LinuxCPUInfo", "cpuinfo", "less /proc/cpuinfo",
            "resources: cpu information", 1, false, "cpu details"),
        row("pci hardware", "PCIHardware", "LinuxPCIHardware", "pcihardware", "lspci", "resources: pci hardware",
            1, false, "pci hardware details"),
    };
    return commands;
}

// Searches the fifteen rows in order and returns the first one whose key matches exactly.
const InfoCommand* InfoCommandByKey(const QString& key) {
    for (const InfoCommand& command : InfoCommands())
        if (command.key == key) return &command;
    return nullptr;
}

// The checks run in order: TimedOut is tested first and never gets errorText appended; a good run
// or an OutputCut gives an empty note. For example, an Ended run with exit code 127 gives "--- the
// command failed (exit code 127) ---", followed by plink's error text on a new line if there is
// any.
QString RunNote(const RemoteRun& run, int limitSeconds) {
    if (run.outcome == RemoteRun::Outcome::TimedOut)
        return QStringLiteral("--- the command did not finish within %1 seconds and was ended ---").arg(limitSeconds);
    // The console's own line says where the output was cut.
    if (run.ok() || run.outcome == RemoteRun::Outcome::OutputCut) return QString();
    QString note = run.outcome == RemoteRun::Outcome::NotStarted
                       ? QStringLiteral("--- plink could not be started ---")
                       : QStringLiteral("--- the command failed (exit code %1) ---").arg(run.exitCode);
    if (!run.errorText.isEmpty()) note += QLatin1Char('\n') + run.errorText;
    return note;
}

void RunInfoCommand(const InfoCommand& command) {
    // The name handed on is "modLinux." plus the procedure column, e.g. "modLinux.LinuxUptime";
    // the lambda captures by reference, which works because command is an entry of the static
    // table.
    InnerProcedure(QStringLiteral("modLinux.") + command.procedure, {}, [&] {
        // The refusal test must come before the scope is opened, or this action would count itself
        // as the running one and always refuse.
        if (RefuseWhileRemoteActionRuns()) return;
        RemoteActionScope scope;
        if (!PlinkExists()) {
            PlinkMissingMessage(command.missingText);
            return;
        }
        const QString outputFile = RemoteOutputFile(command.stem);
        // The old file is removed so that a run which writes no file does not show the previous
        // run's output.
        if (QFile::exists(outputFile)) QFile::remove(outputFile);
        // A failed login check ends the call with no console, and the scope closes on return.
        if (!fnLinuxLoginPossible()) return;
        Clock::PumpEvents();
        // For example, with an exit code of 0 and an existing file, the console shows the output
        // with an empty note.
        const RemoteRun run = RunPlink(command.remoteCommand, outputFile, kInfoCommandLimitSeconds);
        // The user quit meanwhile: plink was ended, nothing is shown.
        if (ProgramEnding()) return;
        // Without an output file (plink did not start) the console still says why.
        const QString note = RunNote(run, kInfoCommandLimitSeconds);
        // When plink did not start there is no file, but the note is not empty, so the console
        // still opens; a good run that left no file shows nothing.
        if (QFile::exists(outputFile) || !note.isEmpty())
            ShowLinuxConsole(outputFile, command.blankLines, command.headline, command.headerLine, note);
    });
}

namespace {
// Finds the row whose procedure column equals the given name; a name not in the table does
// nothing.
void runByProcedure(const char* procedure) {
    for (const InfoCommand& command : InfoCommands())
        if (command.procedure == QLatin1String(procedure)) return RunInfoCommand(command);
}
} // namespace

// Each wrapper's string must equal a procedure column exactly, or the call silently does nothing.
void LinuxKernelInfo() { runByProcedure("LinuxKernelInfo"); }
void LinuxMountPoints() { runByProcedure("LinuxMountPoints"); }
void LinuxUptime() { runByProcedure("LinuxUptime"); }
void LinuxServices() { runByProcedure("LinuxServices"); }
void LinuxProcesses() { runByProcedure("LinuxProcesses"); }
void LinuxNetworkConfiguration() { runByProcedure("LinuxNetworkConfiguration"); }
void LinuxRoutingTable() { runByProcedure("LinuxRoutingTable"); }
void LinuxInterfaceTable() { runByProcedure("LinuxInterfaceTable"); }
void LinuxInternetConnections() { runByProcedure("LinuxInternetConnections"); }
void LinuxActiveConnections() { runByProcedure("LinuxActiveConnections"); }
void LinuxARPCache() { runByProcedure("LinuxARPCache"); }
void LinuxMemoryStatistics() { runByProcedure("LinuxMemoryStatistics"); }
void LinuxFileSystemStatistics() { runByProcedure("LinuxFileSystemStatistics"); }
void LinuxCPUInfo() { runByProcedure("LinuxCPUInfo"); }
void LinuxPCIHardware() { runByProcedure("LinuxPCIHardware"); }

} // namespace modLinux
