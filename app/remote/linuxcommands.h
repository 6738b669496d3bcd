#pragma once
// The fifteen information commands of the "Server Info" drop-down: each runs
// one fixed command on the selected server with plink, keeps its standard
// output in <data folder>/PuTTY/<stem>.txt and shows it in the console window.

#include "app/remote/remotecommand.h"

#include <QString>

#include <vector>

namespace modLinux {

struct InfoCommand {
    QString caption;       // as the drop-down shows it
    QString key;           // the drop-down item's key
    QString procedure;     // "LinuxKernelInfo", ...
    QString stem;          // output file name without ".txt"
    QString remoteCommand; // what runs on the server
    QString headline;
    int blankLines;
    bool headerLine; // the first output line becomes the headline
    QString missingText;
};

// The fifteen commands, in the order of the drop-down.
const std::vector<InfoCommand>& InfoCommands();
// The command of a drop-down key; nullptr for any other key.
const InfoCommand* InfoCommandByKey(const QString& key);

// The time limit of an information command, in seconds of the program's clock.
inline constexpr int kInfoCommandLimitSeconds = 30;

// One run of a command of the table: plink test, the old output deleted, the
// login check, the run and its wait, the console.
void RunInfoCommand(const InfoCommand& command);

void LinuxKernelInfo();
void LinuxMountPoints();
void LinuxUptime();
void LinuxServices();
void LinuxProcesses();
void LinuxNetworkConfiguration();
void LinuxRoutingTable();
void LinuxInterfaceTable();
void LinuxInternetConnections();
void LinuxActiveConnections();
void LinuxARPCache();
void LinuxMemoryStatistics();
void LinuxFileSystemStatistics();
void LinuxCPUInfo();
void LinuxPCIHardware();

// What the console shows below the output of a run that did not end well
// (empty for a run that did).
QString RunNote(const RemoteRun& run, int limitSeconds);

} // namespace modLinux
