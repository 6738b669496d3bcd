/*
 * Reads SCSI ports, adapters and device lines from the HARDWARE\Devicemap\Scsi tree of the local
 * machine hive into four function-local static records that every caller shares. ReadScsiPort0 and
 * ReadScsiPort1 fill their records only when bus 0 of the port has an Initiator Id 255 child, and
 * store placeholder texts otherwise. ReadScsiAdapters looks for initiator ids 0, 7 or 15 instead,
 * and ListScsiDevices rebuilds DeviceList from every bus holding any of the four ids. The records
 * keep their contents until the next read overwrites them.
 */
#include "diag/engine/SCSI.h"

#include "diag/engine/Registry.h"

namespace kestrim::SCSI {
namespace {

const QString kScsi = QStringLiteral("HARDWARE\\Devicemap\\Scsi\\");
// DeviceList holds kLastLine + 1 entries so lines can be numbered from 1; entry 0 stays empty.
constexpr int kLastLine = 30;

QString valueOf(const QString& key, const QString& name) {
    return Registry().GetRegistryValue(key, name, hive::HKEY_LOCAL_MACHINE).toString();
}

QStringList subkeysOf(const QString& key) {
    QStringList names;
    if (const auto keys = Registry().EnumerateRegistryKeys(key, hive::HKEY_LOCAL_MACHINE))
        for (const Registry::KeyEntry& k : *keys)
            names.append(k.name);
    return names;
}

bool hasAnyOf(const QStringList& names, const QStringList& wanted) {
    for (const QString& w : wanted)
        if (names.contains(w, Qt::CaseInsensitive)) return true;
    return false;
}

// Identifier + type text of a target's first logical unit; "" without one.
QString targetText(const QString& busKey, int target) {
    // Only logical unit 0 of a target is read.
    const QString unit = busKey + QStringLiteral("Target Id %1\\Logical Unit Id 0\\").arg(target);
    const QString identifier = valueOf(unit, QStringLiteral("Identifier"));
    return identifier.isEmpty() ? QString() : identifier + TypeText(valueOf(unit, QStringLiteral("Type")));
}

bool readPort(int number, ScsiPortRecord& record) {
    const QString port = kScsi + QStringLiteral("Scsi Port %1\\").arg(number);
    const QString missing = QStringLiteral("nicht vorhanden");
    // Without the initiator entry the record gets placeholders, while DeviceName keeps whatever an
    // earlier read left in it.
    if (!subkeysOf(port + QStringLiteral("SCSI Bus 0\\")).contains(QStringLiteral("Initiator Id 255"), Qt::CaseInsensitive)) {
        record.Target0 = missing;
        record.Target1 = missing;
        record.Driver = QStringLiteral("unbekannt");
        return false;
    }
    record.DeviceName = valueOf(port, QStringLiteral("DeviceName"));
    record.Driver = valueOf(port, QStringLiteral("Driver"));
    if (record.Driver.isEmpty()) record.Driver = QStringLiteral("unbekannt");
    const QString bus = port + QStringLiteral("Scsi Bus 0\\");
    record.Target0 = targetText(bus, 0);
    record.Target1 = targetText(bus, 1);
    if (record.Target0.isEmpty()) record.Target0 = missing;
    if (record.Target1.isEmpty()) record.Target1 = missing;
    return true;
}

} // namespace

ScsiPortRecord& Port0() {
    static ScsiPortRecord record;
    return record;
}

ScsiPortRecord& Port1() {
    static ScsiPortRecord record;
    return record;
}

ScsiAdapterRecord& Adapter() {
    static ScsiAdapterRecord record;
    return record;
}

QStringList& DeviceList() {
    static QStringList lines(kLastLine + 1);
    return lines;
}

QString TypeText(const QString& type) {
    if (type == QLatin1String("DiskPeripheral")) return QStringLiteral(" (FESTPLATTE)");
    if (type == QLatin1String("CdRomPeripheral")) return QStringLiteral(" (CDROM)");
    if (type == QLatin1String("TapePeripheral")) return QStringLiteral(" (TAPE)");
    // An empty type stays empty, and a type already ending in ")" is taken as formatted, so
    // applying TypeText twice changes nothing.
    if (type.isEmpty() || type.endsWith(QLatin1Char(')'))) return type;
    return QStringLiteral(" (") + type + QLatin1Char(')');
}

bool ReadScsiPort0() {
    return readPort(0, Port0());
}

bool ReadScsiPort1() {
    return readPort(1, Port1());
}

bool ReadScsiAdapters() {
    bool found = false;
    // Port names come without a trailing backslash, hence the separator added before each deeper
    // key.
    for (const QString& port : subkeysOf(kScsi)) {
        const QString portKey = kScsi + port;
        if (!hasAnyOf(subkeysOf(portKey + QStringLiteral("\\SCSI Bus 0\\")),
                      {QStringLiteral("Initiator Id 0"), QStringLiteral("Initiator Id 7"), QStringLiteral("Initiator Id 15")}))
            continue;
        // Every matching port overwrites the same record, so the last match wins; targets 0 to 15
        // without an identifier are left empty.
        ScsiAdapterRecord& record = Adapter();
        record.DeviceName = valueOf(portKey, QStringLiteral("DeviceName"));
        record.Driver = valueOf(portKey, QStringLiteral("Driver"));
        if (record.Driver.isEmpty()) record.Driver = QStringLiteral("unbekannt");
        for (int target = 0; target < 16; ++target)
            record.Targets[target] = targetText(portKey + QStringLiteral("\\Scsi Bus 0\\"), target);
        found = true;
    }
    return found;
}

bool ListScsiDevices() {
    QStringList& lines = DeviceList();
    // Reset to 31 empty entries on each call, so no lines from an earlier listing remain.
    lines = QStringList(kLastLine + 1);
    int line = 1;
    const auto add = [&](const QString& text) {
        if (line <= kLastLine) lines[line++] = text;
    };
    const QStringList initiators{QStringLiteral("Initiator Id 0"), QStringLiteral("Initiator Id 7"),
                                 QStringLiteral("Initiator Id 15"), QStringLiteral("Initiator Id 255")};
    for (const QString& port : subkeysOf(kScsi)) {
        const QString portKey = kScsi + port + QLatin1Char('\\');
        for (const QString& bus : subkeysOf(portKey)) {
            const QString busKey = portKey + bus + QLatin1Char('\\');
            const QStringList children = subkeysOf(busKey);
            if (!hasAnyOf(children, initiators)) continue;
            const QString description = valueOf(portKey, QStringLiteral("DeviceName"));
            if (bus.compare(QLatin1String("Scsi Bus 0"), Qt::CaseInsensitive) == 0 && !description.isEmpty())
                add(QStringLiteral("Beschreibung:   ") + description);
            // The target ids probed run from 0 up to one less than the bus's subkey count,
            // initiator entries included; ids with no identifier are skipped.
            for (int target = 0; target < children.size(); ++target) {
                const QString unit = busKey + QStringLiteral("Target Id %1\\Logical Unit Id 0\\").arg(target);
                const QString identifier = valueOf(unit, QStringLiteral("Identifier"));
                if (identifier.isEmpty()) continue;
                QString text = identifier.leftJustified(32, QLatin1Char(' '));
                // An identifier of 32 or more characters is not cut, so one blank is forced before
                // the type.
                if (!text.endsWith(QLatin1Char(' '))) text += QLatin1Char(' ');
                const QString type = valueOf(unit, QStringLiteral("Type"));
                if (type == QLatin1String("DiskPeripheral")) text += QStringLiteral("FESTPLATTE");
                else if (type == QLatin1String("CdRomPeripheral")) text += QStringLiteral("CDROM");
                else if (type == QLatin1String("TapePeripheral")) text += QStringLiteral("TAPE");
                else text += type;
                add(text);
            }
        }
        const QString driver = valueOf(portKey, QStringLiteral("Driver"));
        // A driver line is added for each port that names a driver, even one whose buses matched
        // no initiator.
        if (!driver.isEmpty()) add(QStringLiteral("Treiber:                        ") + driver);
    }
    // line starts at 1, so true means at least one line was added.
    return line > 1;
}

} // namespace kestrim::SCSI
