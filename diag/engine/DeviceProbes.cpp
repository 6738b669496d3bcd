/*
 * Gathers the report's processor, memory, display, printer, sound, keyboard and mouse facts from
 * kernel files through SystemFacts, from the hive through Registry and hive, and from printer
 * destinations through PrinterInfos. The probes that read processor facts take them through
 * cpuFields, which parses the first processor block of proc/cpuinfo on each call unless a
 * CpuInfoOnce is alive and holds one reading. GetWMICPUInfos and GetWMIVGAInfos write into the one
 * DeviceInfos returned by gDeviceInfos, while the other probes return their texts. The memory and
 * video-controller probes read nothing when gbWMIAvailable is false.
 */
#include "diag/engine/DeviceProbes.h"

#include "diag/engine/Folders.h"
#include "diag/engine/NetFacts.h"
#include "diag/engine/PrinterInfos.h"
#include "diag/engine/Registry.h"
#include "diag/engine/System.h"
#include "diag/engine/SystemFacts.h"

#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <cmath>
#include <optional>

namespace kestrim {
namespace {

// The fields read while a CpuInfoOnce lives.
std::optional<QMap<QString, QString>>& heldCpuFields() {
    // Empty unless a CpuInfoOnce is alive; there is one instance for the whole program, shared by
    // every CpuInfoOnce.
    static std::optional<QMap<QString, QString>> fields;
    return fields;
}

// The fields of the first processor in proc/cpuinfo.
QMap<QString, QString> readCpuFields() {
    QMap<QString, QString> fields;
    for (const QString& line : SystemFacts::readText(QStringLiteral("proc/cpuinfo")).split(QLatin1Char('\n'))) {
        // A blank line ends a processor's block, so once fields have been read it ends the scan
        // and only the first processor counts; blank lines before that block are skipped.
        if (line.trimmed().isEmpty()) {
            if (!fields.isEmpty()) break;
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Lines without a colon, or starting with one, are skipped, and a repeated key keeps its
        // first value; e.g. "cpu MHz\t\t: 800.000" gives key "cpu MHz" and value "800.000".
        if (colon > 0 && !fields.contains(line.left(colon).trimmed()))
            fields.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return fields;
}

QMap<QString, QString> cpuFields() {
    // Takes the held reading while a CpuInfoOnce lives, else reads the file again on this call.
    return heldCpuFields() ? *heldCpuFields() : readCpuFields();
}

QString machineValue(const QString& key, const QString& name) {
    // The named value under the key in the local machine's hive, converted to text.
    return Registry().GetRegistryValue(key, name, hive::HKEY_LOCAL_MACHINE).toString();
}

} // namespace

DeviceInfos& gDeviceInfos() {
    // Created on first call; every probe and caller shares this one instance.
    static DeviceInfos infos;
    return infos;
}

namespace CPU {

QString GetCPUVendor() {
    const QString vendor = cpuFields().value(QStringLiteral("vendor_id"));
    return vendor.isEmpty() ? QStringLiteral("unbekannt") : vendor;
}

QString GetCPUIdentifier() {
    const auto f = cpuFields();
    if (!f.contains(QStringLiteral("cpu family"))) return QStringLiteral("unbekannt");
    // Built in the form modelName parses back: family 6, model 7, stepping 3 give "x86 Family 6
    // Model 7 Stepping 3".
    return QStringLiteral("x86 Family %1 Model %2 Stepping %3")
        .arg(f.value(QStringLiteral("cpu family")), f.value(QStringLiteral("model")), f.value(QStringLiteral("stepping")));
}

void GetWMICPUInfos() {
    QString name = cpuFields().value(QStringLiteral("model name"));
    // Replacing double blanks until none is left collapses any run; four blanks become two, then
    // one.
    while (name.contains(QStringLiteral("  ")))
        name.replace(QStringLiteral("  "), QStringLiteral(" "));
    // An empty or missing name leaves the earlier CPUModel as it was.
    if (!name.trimmed().isEmpty()) gDeviceInfos().CPUModel = name.trimmed();
}

QString modelName(const QString& vendor, const QString& identifier) {
    if (!identifier.contains(QLatin1String("x86"))) return QStringLiteral("unbekannte CPU");
    static const QRegularExpression family(QStringLiteral("Family (\\d+)")), model(QStringLiteral("Model (\\d+)"));
    // A missing number captures an empty text, which toInt turns into 0, so it matches no table
    // entry.
    const int f = family.match(identifier).captured(1).toInt();
    const int m = model.match(identifier).captured(1).toInt();
    QString name;
    if (vendor.contains(QLatin1String("AMD"))) {
        if (f == 4) name = QStringLiteral("5x86");
        else if (f == 5 && m <= 3) name = QStringLiteral("K5");
        else if (f == 5 && (m == 6 || m == 7)) name = QStringLiteral("K6");
        else if (f == 5 && m == 8) name = QStringLiteral("K6-2 3DNow");
        else if (f == 5 && m == 9) name = QStringLiteral("K6-III 3DNow");
        else if (f == 6) {
            static const QMap<int, QString> k7{{1, "K7 (Slot A)"}, {2, "Athlon (Slot A)"}, {3, "Duron (Socket A)"},
                                               {4, "Athlon Thunderbird (Socket A)"}, {6, "Athlon MP"},
                                               {7, "Mobile Duron"}};
            name = k7.value(m);
        }
        // Family and model pairs absent from the table give "unbekannte CPU"; e.g. AMD family 6
        // model 5 finds no k7 entry.
        return name.isEmpty() ? QStringLiteral("unbekannte CPU") : QStringLiteral("AMD ") + name;
    }
    if (vendor.contains(QLatin1String("Intel"))) {
        static const QMap<int, QMap<int, QString>> intel{
            {4, {{0, "486 DX"}, {1, "486 DX"}, {2, "486 SX"}, {3, "486 DX2"}, {7, "486 DX2"}, {4, "486 SL"},
                 {5, "486 SX2"}, {8, "486 DX4"}}},
            {5, {{1, "Pentium"}, {2, "Pentium"}, {3, "Pentium Overdrive"}, {4, "Pentium MMX"}}},
            {6, {{1, "Pentium Pro"}, {3, "Pentium II"}, {5, "Pentium II bzw. Intel Celeron"}, {6, "Celeron"},
                 {7, "Pentium III"}, {8, "Pentium III bzw. Intel Celeron"}, {10, "Pentium III Xeon"}}}};
        if (f == 3) name = QStringLiteral("386 SX/DX");
        else if (f == 15) name = QStringLiteral("Pentium 4");
        else name = intel.value(f).value(m);
        return name.isEmpty() ? QStringLiteral("unbekannte CPU") : QStringLiteral("Intel ") + name;
    }
    // A vendor naming neither AMD nor Intel gives an empty text, not "unbekannte CPU".
    return QString();
}

QString GetCPUModelName() {
    const auto f = cpuFields();
    return modelName(f.value(QStringLiteral("vendor_id")), GetCPUIdentifier());
}

int snapClock(int mhz) {
    static const int nominal[] = {
        60,   66,   75,   90,   100,  120,  133,  150,  166,  200,  233,  266,  300,  333,  350,  366,
        380,  400,  433,  450,  466,  475,  500,  533,  550,  566,  600,  633,  650,  666,  700,  733,
        750,  766,  800,  833,  850,  866,  900,  933,  950,  966,  1000, 1100, 1133, 1166, 1200, 1233,
        1266, 1300, 1333, 1366, 1400, 1433, 1466, 1500, 1533, 1566, 1600, 1633, 1666, 1700, 1733, 1766,
        1800, 1833, 1866, 1900, 1933, 1966, 2000, 2033, 2066, 2100, 2133, 2166, 2200};
    for (const int n : nominal) {
        // Each nominal clock accepts 5 MHz either side, except 60, 66 and 466, whose windows are
        // set by hand; where windows meet, the earlier entry wins, so 95 gives 90.
        const int low = n == 60 ? 57 : n == 66 ? 63 : n == 466 ? 461 : n - 5;
        const int high = n == 60 ? 62 : n == 66 ? 69 : n == 466 ? 469 : n + 5;
        if (mhz >= low && mhz <= high) return n;
    }
    // Outside every window, e.g. 3000 above the table's end, the measured value comes back
    // unchanged.
    return mhz;
}

CpuInfoOnce::CpuInfoOnce() {
    // Reads the first processor's fields once; every cpuFields call until destruction returns this
    // copy.
    heldCpuFields() = readCpuFields();
}

CpuInfoOnce::~CpuInfoOnce() {
    // Clears the held copy so later calls read proc/cpuinfo again.
    heldCpuFields().reset();
}

QString GetCPUClock() {
    // "cpu MHz" is the first processor's clock of the moment (800 MHz on an
    // idle core): the rated clock comes from the model name ("... @ 3.00GHz"),
    // else the kernel's base or highest frequency (kHz). A virtual machine
    // has neither file, and there "cpu MHz" holds the host's clock.
    const auto f = cpuFields();
    static const QRegularExpression rating(QStringLiteral("@\\s*(\\d+(?:\\.\\d+)?)\\s*([GM])Hz"));
    const auto m = rating.match(f.value(QStringLiteral("model name")));
    double mhz = 0;
    bool ok = m.hasMatch();
    if (ok) {
        // E.g. "... @ 3.00GHz" gives 3.00 × 1000 = 3000 MHz; an "M" unit keeps the number as it
        // is.
        mhz = m.captured(1).toDouble() * (m.captured(2) == QLatin1String("G") ? 1000 : 1);
    } else {
        for (const char* file : {"base_frequency", "cpuinfo_max_freq"}) {
            // The kernel files give kHz: 2400000 becomes 2400 MHz.
            mhz = SystemFacts::readLine(QStringLiteral("sys/devices/system/cpu/cpu0/cpufreq/") + QLatin1String(file))
                      .toDouble(&ok) / 1000;
            if (ok && mhz > 0) break;
            // An unreadable or zero value clears ok so the next file, and after both the "cpu MHz"
            // field, is tried.
            ok = false;
        }
    }
    if (!ok) mhz = f.value(QStringLiteral("cpu MHz")).toDouble(&ok);
    if (!ok) return QStringLiteral("unbekannt");
    // Rounded and snapped: 798.9 rounds to 799, which falls in 800's window, giving "800 MHz".
    return QString::number(snapClock(int(std::lround(mhz)))) + QStringLiteral(" MHz");
}

} // namespace CPU

namespace Memory {

QString FormatMemorySize(double bytes) {
    double value = bytes / 1024.0;
    QString unit = QStringLiteral(" KB");
    // Picks the largest unit in which the value is at least 1: GB, then MB, else KB, each 1024
    // times the one below.
    if (bytes / (1024.0 * 1024.0 * 1024.0) >= 1) {
        value = bytes / (1024.0 * 1024.0 * 1024.0);
        unit = QStringLiteral(" GB");
    } else if (bytes / (1024.0 * 1024.0) >= 1) {
        value = bytes / (1024.0 * 1024.0);
        unit = QStringLiteral(" MB");
    }
    // "###,##0.0#": grouped, one or two decimals.
    const QLocale locale;
    // Two decimals, then one trailing zero dropped: 8 GiB gives "8.00", then "8.0 GB"; 1.25 stays
    // "1.25".
    QString text = locale.toString(value, 'f', 2);
    if (text.endsWith(QLatin1Char('0'))) text.chop(1);
    // A locale that omits group separators is formatted again with them switched on, so values of
    // a thousand or more come out grouped.
    if (locale.numberOptions() & QLocale::OmitGroupSeparator) {
        QLocale grouped = locale;
        grouped.setNumberOptions(locale.numberOptions() & ~QLocale::NumberOptions(QLocale::OmitGroupSeparator));
        text = grouped.toString(value, 'f', 2);
        if (text.endsWith(QLatin1Char('0'))) text.chop(1);
    }
    return text + unit;
}

void GetRAMInfo(QString& sTotal, QString& sFree) {
    // Without kernel facts both outputs keep whatever the caller passed in.
    if (!gbWMIAvailable) return;
    QMap<QString, double> kb;
    for (const QString& line : SystemFacts::readText(QStringLiteral("proc/meminfo")).split(QLatin1Char('\n'))) {
        // Splitting on colons and blanks turns "MemTotal:  16314964 kB" into MemTotal, 16314964
        // and kB; the second field is the size in kB.
        const QStringList f = line.split(QRegularExpression(QStringLiteral("[:\\s]+")), Qt::SkipEmptyParts);
        if (f.size() >= 2) kb.insert(f[0], f[1].toDouble());
    }
    // Each output is set only when its line exists; the values are kB, so multiplying by 1024
    // gives bytes.
    if (kb.contains(QStringLiteral("MemTotal"))) sTotal = FormatMemorySize(kb.value(QStringLiteral("MemTotal")) * 1024);
    if (kb.contains(QStringLiteral("MemAvailable")))
        sFree = FormatMemorySize(kb.value(QStringLiteral("MemAvailable")) * 1024);
}

} // namespace Memory

namespace GrafikInfos {

void GetWMIVGAInfos() {
    DeviceInfos& d = gDeviceInfos();
    // Cleared before the availability check so controllers from an earlier call never survive this
    // one.
    d.VideoController1.clear();
    d.VideoController2.clear();
    d.List1.clear();
    if (!gbWMIAvailable) return;
    for (const QString& device : SystemFacts::list(QStringLiteral("sys/bus/pci/devices"))) {
        const QString dir = QStringLiteral("sys/bus/pci/devices/") + device;
        // Only devices whose class begins with 0x03, the display controllers, are kept, in the
        // order the directory listing returns them.
        if (!SystemFacts::readLine(dir + QStringLiteral("/class")).startsWith(QLatin1String("0x03"))) continue;
        d.List1.append(pciDeviceText(dir));
    }
    // The first two found become VideoController1 and VideoController2; further ones stay only in
    // List1.
    if (!d.List1.isEmpty()) d.VideoController1 = d.List1[0];
    if (d.List1.size() > 1) d.VideoController2 = d.List1[1];
}

namespace {
// A value of the adapter's service key: binary as its non-zero bytes, text trimmed.
QString adapterValue(const char* name) {
    const QString video = machineValue(QStringLiteral("HARDWARE\\Devicemap\\Video"), QStringLiteral("\\Device\\Video0"));
    const qsizetype at = video.indexOf(QLatin1String("\\Services\\"), 0, Qt::CaseInsensitive);
    if (at < 0) return QString();
    // Skips the ten characters of "\Services\", reads at most 99, and drops the last eight:
    // "...\Services\abc\Device0" gives "abc".
    const QString service = video.mid(at + 10, 99).chopped(qMin<qsizetype>(8, video.mid(at + 10, 99).size()));
    hive::Key key;
    const QString path = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\") + service + QStringLiteral("\\Device0");
    if (hive::open(hive::HKEY_LOCAL_MACHINE, path, key) != 0) return QString();
    std::uint32_t type = 0;
    QByteArray data;
    if (hive::queryValue(key, QLatin1String(name), &type, &data) != 0) return QString();
    // Type 3 data keeps each non-zero byte as a Latin-1 character; any other type is read as UTF-8
    // up to the first NUL and trimmed.
    if (type == 3) {
        QString text;
        for (const char c : data)
            if (c) text += QLatin1Char(c);
        return text;
    }
    return hive::textOf(data).section(QChar(0), 0, 0).trimmed();
}
} // namespace

QString GetVideoAdapterName() {
    QString name = adapterValue("Device Description");
    // Falls back to the adapter string when the description is empty or missing.
    if (name.isEmpty()) name = adapterValue("HardwareInformation.AdapterString");
    return name.isEmpty() ? QStringLiteral("unbekannt") : name;
}

QString GetVideoChipType() {
    const QString chip = adapterValue("HardwareInformation.ChipType");
    return chip.isEmpty() ? QStringLiteral("unbekannt") : chip;
}

QString GetResolution(int width, int height) {
    return QStringLiteral("%1 x %2 Pixel").arg(width).arg(height);
}

QString GetColorDepth(int bitsPerPixel) {
    // Colours are 2 to the power of the bit depth, the shift held within 0 to 63: 16 bits give
    // "65536 Farben (High Color)".
    QString text = QString::number(std::uint64_t(1) << qBound(0, bitsPerPixel, 63)) + QStringLiteral(" Farben");
    switch (bitsPerPixel) {
    case 4: return text + QStringLiteral(" (16 Color)");
    case 8: return text + QStringLiteral(" (256 Color)");
    case 16: return text + QStringLiteral(" (High Color)");
    case 24:
    case 32: return text + QStringLiteral(" (True Color)");
    default: return text;
    }
}

QString GetRefreshRate(int rate) {
    return QString::number(rate) + QStringLiteral(" Hz ") +
           (rate <= 1 ? QStringLiteral("(Hardware default)") : QStringLiteral("(User-selected)"));
}

} // namespace GrafikInfos

namespace Printers {
namespace {
QString option(const QString& deviceName, const char* name) {
    // Linear search; the first destination with exactly that name wins, and an unknown name or
    // missing option gives an empty text.
    for (const PrinterInfos::Destination& d : PrinterInfos::Destinations())
        if (d.name == deviceName) return d.options.value(QLatin1String(name));
    return QString();
}
} // namespace

QString GetPrinterDriver(const QString& deviceName) {
    return option(deviceName, "printer-make-and-model");
}

QString GetPrinterPort(const QString& deviceName) {
    return option(deviceName, "device-uri");
}

QStringList PrinterLines() {
    const PrinterInfos::DestinationQuery query = PrinterInfos::QueryDestinations();
    // A failed query replaces the whole list with one line carrying the failure text.
    if (!query.failure.isEmpty())
        return {QStringLiteral("The printers could not be read: ") + query.failure + QLatin1Char('.')};
    QStringList lines;
    for (const PrinterInfos::Destination& d : query.destinations)
        lines.append(d.name + QStringLiteral(" - Driver: ") + d.options.value(QStringLiteral("printer-make-and-model")) +
                     QStringLiteral(" - Port: ") + d.options.value(QStringLiteral("device-uri")));
    return lines;
}

} // namespace Printers

namespace Hardware {

QString GetSoundState() {
    // Matches a line starting with a card number and "[", such as " 0 [PCH ]: ..."; one such line
    // is enough for "installed".
    static const QRegularExpression card(QStringLiteral("(?m)^\\s*\\d+\\s+\\["));
    return card.match(SystemFacts::readText(QStringLiteral("proc/asound/cards"))).hasMatch()
               ? QStringLiteral("installed")
               : QStringLiteral("not installed");
}

QString GetKeyboardText() {
    return System().KeyboardType();
}

QString GetMouseName() {
    QStringList names;
    for (const InputDevice& d : SystemFacts::inputDevices())
        if (d.isMouse()) names.append(d.name);
    if (names.isEmpty()) return QStringLiteral("unknown");
    // The last mouse's name is preferred; when it is empty, joining and taking the first section
    // yields the first listed name, and "unknown" when that is empty too.
    QString result = names.last();
    if (result.isEmpty()) {
        const QString joined = names.join(QLatin1Char('|'));
        result = joined.contains(QLatin1Char('|')) ? joined.section(QLatin1Char('|'), 0, 0) : joined.trimmed();
    }
    return result.isEmpty() ? QStringLiteral("unknown") : result;
}

} // namespace Hardware

} // namespace kestrim
