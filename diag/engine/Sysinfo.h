#pragma once
// The disks and drives on the first two ATA channels, found in the device map.
#include <QString>

namespace kestrim::Sysinfo {

// "identifier   (FESTPLATTE)" or "... (CD-ROM)"; "nicht vorhanden" when the
// channel or the device is missing.
QString GetPrimaryMaster();
QString GetPrimarySlave();
QString GetSecondaryMaster();
QString GetSecondarySlave();

} // namespace kestrim::Sysinfo
