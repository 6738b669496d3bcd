#pragma once
// The printers CUPS knows, with the kind of each.
#include <QList>
#include <QMap>
#include <QString>
#include <functional>

namespace kestrim::PrinterInfos {

struct PrinterRecord {
    QString Name;
    QString ServerName;
    QString Kind;
};

// One CUPS destination: its name, whether it is the default, its options
// ("printer-type", "printer-is-shared", "printer-uri-supported", ...).
struct Destination {
    QString name;
    bool isDefault = false;
    QMap<QString, QString> options;
};

// 21 records; EnumLocalPrinters fills them from 0.
QList<PrinterRecord>& PrinterTable();
// Lists the destinations into the table (at most 21) and returns their number.
long EnumLocalPrinters();
// The NUL-terminated text at address.
QString CopyAnsiString(const char* address);

// "Standard-Drucker" and "Netzwerkdrucker", or "Lokaler Drucker" and
// " mit Freigabe", as the destination's options say.
QString KindText(const Destination& destination);
// What the printer query found: the destinations, or why they could not be
// read. A machine whose own print server (the one CUPS asks where the
// configuration names none) is not running has no printers, as one whose
// print server has none (no failure). A print server the configuration
// names that takes no connection, one that gives no usable answer, and one
// whose name cannot be looked up are failures, each with its reason.
struct DestinationQuery {
    QList<Destination> destinations;
    QString failure; // "" where they were read
};
// The CUPS destinations. CUPS waits without a limit on a print server that
// takes the connection and never answers (two minutes and more), so the
// query runs in a process of its own, which is killed and reaped once it has
// not answered within five seconds on the diagnostic's clock; nothing of it
// outlives the query. Tests replace the source.
DestinationQuery QueryDestinations();
// Its destinations alone.
QList<Destination> Destinations();
using DestinationSource = std::function<QList<Destination>()>;
DestinationSource setDestinationSource(DestinationSource source);

// The argument that makes Kestrim run the printer query alone (RunQuery)
// and write its answer to standard output.
inline constexpr char kQueryArgument[] = "--printer-query";
// The program the query runs in, given kQueryArgument: Kestrim itself, which
// its main() sets. Without one the printers cannot be read. Returns the
// previous one.
QString setQueryProgram(QString program);
// The query's own run: writes the destinations CUPS lists to standard
// output, or why there are none, and the stages it reaches on the way (the
// lookup, the connection, the first bytes of the server's answer: so
// Kestrim can tell what a query it kills was waiting on); the process's exit
// code.
int RunQuery();

} // namespace kestrim::PrinterInfos
