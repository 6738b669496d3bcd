#pragma once
// The workstation probes of the report's processor, memory, display and
// device sections. Processor facts come from proc/cpuinfo; memory and video
// controllers need kernel facts (gbWMIAvailable); the screen's values come
// from the window, which knows the screen.
#include <QString>
#include <QStringList>

namespace kestrim {

// The program-wide texts the kernel-facts probes fill.
struct DeviceInfos {
    QString CPUModel, VideoController1, VideoController2;
    QStringList List1; // the video controllers found
};
DeviceInfos& gDeviceInfos();

namespace CPU {
QString GetCPUVendor();
QString GetCPUIdentifier();
// The processor's "model name", blanks tidied, into gDeviceInfos().
void GetWMICPUInfos();
QString GetCPUModelName();
QString GetCPUClock();
// The model table of a vendor text and an identifier.
QString modelName(const QString& vendor, const QString& identifier);
// The nominal clock of a measured one.
int snapClock(int mhz);
// While one lives, the functions above take the processor's facts from one
// reading of proc/cpuinfo (a report's CPU section reads it once).
class CpuInfoOnce {
public:
    CpuInfoOnce();
    ~CpuInfoOnce();
    CpuInfoOnce(const CpuInfoOnce&) = delete;
    CpuInfoOnce& operator=(const CpuInfoOnce&) = delete;
};
} // namespace CPU

namespace Memory {
// Total and available memory through FormatMemorySize; untouched without kernel facts.
void GetRAMInfo(QString& sTotal, QString& sFree);
QString FormatMemorySize(double bytes);
} // namespace Memory

namespace GrafikInfos {
// The PCI display controllers into gDeviceInfos().
void GetWMIVGAInfos();
QString GetVideoAdapterName();
QString GetVideoChipType();
QString GetResolution(int width, int height);
QString GetColorDepth(int bitsPerPixel);
QString GetRefreshRate(int rate);
} // namespace GrafikInfos

namespace Printers {
// "name - Driver: make and model - Port: device URI" per CUPS destination;
// where they could not be read, one line that says so and why.
QStringList PrinterLines();
QString GetPrinterDriver(const QString& deviceName);
QString GetPrinterPort(const QString& deviceName);
} // namespace Printers

namespace Hardware {
// "installed" when ALSA lists a sound card.
QString GetSoundState();
QString GetKeyboardText();
// The mouse devices' names: the last, else the first; "unknown" without.
QString GetMouseName();
} // namespace Hardware

} // namespace kestrim
