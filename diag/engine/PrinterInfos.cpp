#include "diag/engine/PrinterInfos.h"

#include <QUrl>

#include <cups/cups.h>

namespace kestrim::PrinterInfos {
namespace {

constexpr int kTableSize = 21;
DestinationSource g_source;

QList<Destination> cupsDestinations() {
    QList<Destination> list;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < count; ++i) {
        Destination d;
        d.name = QString::fromUtf8(dests[i].name);
        if (dests[i].instance) d.name += QLatin1Char('/') + QString::fromUtf8(dests[i].instance);
        d.isDefault = dests[i].is_default != 0;
        for (int o = 0; o < dests[i].num_options; ++o)
            d.options.insert(QString::fromUtf8(dests[i].options[o].name), QString::fromUtf8(dests[i].options[o].value));
        list.append(d);
    }
    cupsFreeDests(count, dests);
    return list;
}

bool isRemote(const Destination& d) {
    return d.options.value(QStringLiteral("printer-type")).toUInt() & CUPS_PRINTER_REMOTE;
}

} // namespace

QList<PrinterRecord>& PrinterTable() {
    static QList<PrinterRecord> table(kTableSize);
    return table;
}

QString KindText(const Destination& d) {
    QString kind;
    if (d.isDefault) kind += QStringLiteral("Standard-Drucker");
    if (isRemote(d)) {
        kind += QStringLiteral("Netzwerkdrucker");
    } else {
        kind += QStringLiteral("Lokaler Drucker");
        if (d.options.value(QStringLiteral("printer-is-shared")) == QLatin1String("true"))
            kind += QStringLiteral(" mit Freigabe");
    }
    return kind;
}

QList<Destination> Destinations() {
    return g_source ? g_source() : cupsDestinations();
}

DestinationSource setDestinationSource(DestinationSource source) {
    std::swap(source, g_source);
    return source;
}

long EnumLocalPrinters() {
    QList<PrinterRecord>& table = PrinterTable();
    table = QList<PrinterRecord>(kTableSize);
    long count = 0;
    for (const Destination& d : Destinations()) {
        if (count == kTableSize) break;
        const QString server = isRemote(d) ? QUrl(d.options.value(QStringLiteral("printer-uri-supported"))).host()
                                           : QString();
        table[count++] = {d.name, server, KindText(d)};
    }
    return count;
}

QString CopyAnsiString(const char* address) {
    return address ? QString::fromLocal8Bit(address) : QString();
}

} // namespace kestrim::PrinterInfos
