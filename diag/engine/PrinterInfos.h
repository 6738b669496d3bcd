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
// The CUPS destinations; tests replace the source.
QList<Destination> Destinations();
using DestinationSource = std::function<QList<Destination>()>;
DestinationSource setDestinationSource(DestinationSource source);

} // namespace kestrim::PrinterInfos
