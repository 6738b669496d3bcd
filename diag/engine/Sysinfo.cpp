/*
 * Names the drive at a given position on the two ATA channels by scanning the device map for an
 * atapi port on the matching interrupt. The primary channel uses interrupt 14 and the secondary
 * 15; target 0 is master and 1 is slave.
 */
#include "diag/engine/Sysinfo.h"

#include "diag/engine/Registry_Bas.h"

namespace kestrim::Sysinfo {
namespace {

constexpr int kLocalMachine = 2;

// The device at target on the ATA channel that uses this interrupt.
QString ideDevice(int interrupt, int target) {
    for (int n = 0; n <= 8; ++n) {
        const QString port = QStringLiteral("Hardware\\Devicemap\\Scsi\\Scsi Port %1").arg(n);
        // The first port that matches both driver and interrupt decides; if that target has no
        // identifier, the scan stops and reports nicht vorhanden.
        if (Registry_Bas::ReadValue(kLocalMachine, port, QStringLiteral("Driver")).toLower() != QLatin1String("atapi") ||
            Registry_Bas::ReadValue(kLocalMachine, port, QStringLiteral("Interrupt")) != QString::number(interrupt))
            continue;
        const QString unit = port + QStringLiteral("\\Scsi Bus 0\\Target Id %1\\Logical Unit Id 0").arg(target);
        QString identifier = Registry_Bas::ReadValue(kLocalMachine, unit, QStringLiteral("Identifier"));
        if (identifier.isEmpty()) break;
        // The identifier is cut at its first run of three blanks; types other than CD-ROM and disk
        // are kept as read, possibly empty.
        const qsizetype gap = identifier.indexOf(QStringLiteral("   "));
        if (gap > 0) identifier.truncate(gap);
        QString type = Registry_Bas::ReadValue(kLocalMachine, unit, QStringLiteral("Type"));
        if (type == QLatin1String("CdRomPeripheral")) type = QStringLiteral("CD-ROM");
        else if (type == QLatin1String("DiskPeripheral")) type = QStringLiteral("FESTPLATTE");
        QString result = identifier + QStringLiteral("   (") + type + QLatin1Char(')');
        while (result.startsWith(QLatin1Char(' ')))
            result.remove(0, 1);
        return result;
    }
    return QStringLiteral("nicht vorhanden");
}

} // namespace

QString GetPrimaryMaster() {
    return ideDevice(14, 0);
}

QString GetPrimarySlave() {
    return ideDevice(14, 1);
}

QString GetSecondaryMaster() {
    return ideDevice(15, 0);
}

QString GetSecondarySlave() {
    return ideDevice(15, 1);
}

} // namespace kestrim::Sysinfo
