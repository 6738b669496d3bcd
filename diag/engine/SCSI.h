#pragma once
// SCSI ports, adapters and the device list, read from the device map.
#include <QString>
#include <QStringList>
#include <array>

namespace kestrim::SCSI {

struct ScsiPortRecord {
    QString DeviceName;
    QString Driver;
    QString Target0;
    QString Target1;
};

struct ScsiAdapterRecord {
    QString DeviceName;
    QString Driver;
    std::array<QString, 16> Targets;
};

ScsiPortRecord& Port0();
ScsiPortRecord& Port1();
ScsiAdapterRecord& Adapter();
// 31 lines; the list fills lines 1 to 30.
QStringList& DeviceList();

bool ReadScsiPort0();
bool ReadScsiPort1();
// True when a port with an adapter's initiator id (0, 7 or 15) exists; the
// record holds the last one found.
bool ReadScsiAdapters();
// Fills DeviceList with each port's description, devices and driver.
bool ListScsiDevices();

// " (FESTPLATTE)", " (CDROM)", " (TAPE)" or " (" + type + ")".
QString TypeText(const QString& type);

} // namespace kestrim::SCSI
