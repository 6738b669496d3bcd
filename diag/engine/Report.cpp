/*
 * Builds the diagnostic report kestrim.txt and the helpers it needs. BuildReport gathers labelled
 * lines section by section from the probe modules and ends with CheckFiles, which matches the
 * dependency list against the program and system folders. WriteReport writes those lines into a
 * QSaveFile, followed by the two log copies made by CopyLog and the closing lines. Every line
 * passes through VisibleText so no value can break a line, and the file is committed only when
 * every write went through whole.
 */
#include "diag/engine/Report.h"

#include "diag/engine/DeviceProbes.h"
#include "diag/engine/Folders.h"
#include "diag/engine/GetFileVer.h"
#include "diag/engine/Messages.h"
#include "diag/engine/Probes.h"
#include "diag/engine/System.h"
#include "platform/io/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>

namespace kestrim {
namespace {

// BuildReport compares the release caption with this text by value, so ExecutableCaptions must
// write exactly this text for a missing executable.
const QString kNotFound = QStringLiteral("File not found!");

// The line of 75 asterisks that frames each log's title in WriteReport.
QString rule() {
    return QString(75, QLatin1Char('*'));
}

} // namespace

QString DataFolder() {
    // A non-empty ZHQ_DATA wins outright; an empty one counts as unset.
    const QString overridden = qEnvironmentVariable("ZHQ_DATA");
    if (!overridden.isEmpty()) return QDir::cleanPath(overridden);
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // writableLocation may return an empty string; without this fallback the folder would become a
    // path starting at the root.
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/Corvalis/ZHQ"));
}

void VisibleText::append(QByteArrayView bytes, QByteArray& out) {
    QByteArray joined;
    // joined must outlive the loop because bytes becomes only a view onto it.
    if (!m_held.isEmpty()) {
        joined = m_held;
        joined.append(bytes);
        m_held.clear();
        bytes = joined;
    }
    const auto* b = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype run = 0; // start of the bytes not yet appended
    for (qsizetype i = 0; i < n;) {
        const uchar c = b[i];
        qsizetype length = 0;                       // of the control character at i, 0 for none
        char standIn[3] = {'\xef', '\xbf', '\xbd'}; // U+FFFD
        if (c < 0x20 || c == 0x7f) {
            // Its control picture: U+2400 + c, U+2421 for DEL.
            length = 1;
            standIn[0] = '\xe2';
            standIn[1] = '\x90';
            standIn[2] = char(c == 0x7f ? 0xa1 : 0x80 + c);
        } else if (c == 0xc2 || c == 0xe2) {
            // C2 80-9F is a C1 control, E2 80 A8 and E2 80 A9 the separators.
            const qsizetype need = c == 0xc2 ? 2 : 3;
            // Too few bytes are left for the whole sequence. A lone C2 is always held, since
            // whatever follows might make it a C1 control. E2 is held only when nothing or 80
            // follows it, the one way it can still become a separator; any other E2 passes through
            // as ordinary text.
            if (i + need > n) {
                if (c == 0xc2 || i + 1 == n || b[i + 1] == 0x80) { // the start of one, cut
                    out.append(bytes.data() + run, i - run);
                    // The held bytes are copied out of the view before returning, because joined
                    // dies with this call.
                    m_held = bytes.sliced(i).toByteArray();
                    return;
                }
            } else if (c == 0xc2 ? b[i + 1] >= 0x80 && b[i + 1] <= 0x9f
                                 : b[i + 1] == 0x80 && (b[i + 2] == 0xa8 || b[i + 2] == 0xa9)) {
                length = need;
            }
        }
        // Any byte that starts no control stays in the current run, including the bytes of other
        // characters and bytes that are not UTF-8.
        if (length == 0) {
            ++i;
            continue;
        }
        // Example: "a\x1bb" flushes "a", appends E2 90 9B (ESC's picture) and restarts the run at
        // "b".
        out.append(bytes.data() + run, i - run);
        out.append(standIn, 3);
        i += length;
        run = i;
    }
    out.append(bytes.data() + run, n - run);
}

// Held bytes are written unchanged: an incomplete sequence at the very end is no control, so it is
// kept as it came.
void VisibleText::end(QByteArray& out) {
    out += m_held;
    m_held.clear();
}

// A fresh VisibleText for each text, so no bytes held from one line can run into the next.
QByteArray VisibleText::of(const QString& text) {
    QByteArray out;
    VisibleText visible;
    visible.append(text.toUtf8(), out);
    visible.end(out);
    return out;
}

QString OwnVersion() {
    return QStringLiteral("%1.%2.%3").arg(kMajor).arg(kMinor).arg(kRevision);
}

QString ReportLine(const QString& label, const QString& value) {
    // leftJustified does not cut, so a label longer than 29 characters pushes its value right
    // instead of losing text.
    return label.leftJustified(29, QLatin1Char(' ')) + QStringLiteral(":  ") + value;
}

QString ShortDateText(const QDate& date) {
    // The report's columns are cut at blanks: a short form with blanks (the C
    // locale's "d MMM yyyy") gives way to the numeric ISO date.
    const QString format = QLocale().dateFormat(QLocale::ShortFormat);
    return QLocale().toString(date, format.contains(QLatin1Char(' ')) ? QStringLiteral("yyyy-MM-dd") : format);
}

QString FileDateTimeText(const QDateTime& when) {
    const QString date = ShortDateText(when.date());
    // A time of exactly midnight gives the date alone, and CheckFiles tells the two forms apart by
    // that.
    if (when.time() == QTime(0, 0)) return date;
    return date + QLatin1Char(' ') + when.time().toString(QStringLiteral("HH:mm:ss"));
}

QString FileSizeText(qint64 size) {
    // 0 gives an empty column rather than "0".
    return size == 0 ? QString() : System::groupedNumber(std::uint64_t(size));
}

bool VisibleFileExists(const QString& path) {
    const QFileInfo info(path);
    // isFile is false for folders and for paths that do not exist; a leading dot in the name
    // counts as hidden.
    return info.isFile() && !info.fileName().startsWith(QLatin1Char('.'));
}

void ExecutableCaptions(const QString& folder, QString& release, QString& date) {
    const QString zhq = folder + QStringLiteral("/zhq");
    if (!VisibleFileExists(zhq)) {
        release = kNotFound;
        date = QStringLiteral("Date: unknown");
        return;
    }
    release = QStringLiteral("Release ") + GetFileVer::GetFileVersionText(zhq);
    // ShortDateText never contains a blank, so the first blank-separated section is the date
    // without its time.
    date = QStringLiteral("Date: ") + FileDateTimeText(QFileInfo(zhq).lastModified()).section(QLatin1Char(' '), 0, 0);
}

QStringList DependencyRecords(const QString& text) {
    QStringList records;
    QString normalised = text;
    // CR LF is replaced first, then lone CRs, so every line end becomes a single LF before
    // splitting.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& line : normalised.split(QLatin1Char('\n'))) {
        qsizetype i = 0;
        bool more = true;
        // Each pass reads one record starting at i and leaves i on the comma after it or on the
        // line's end.
        while (more) {
            while (i < line.size() && line[i] == QLatin1Char(' '))
                ++i;
            QString record;
            // A quoted record keeps the commas inside its quotes. The quotes are dropped, and
            // anything between the closing quote and the next comma is discarded: the line "a,b"
            // x, c gives the records a,b and c. An unclosed quote takes the rest of the line.
            if (i < line.size() && line[i] == QLatin1Char('"')) {
                const qsizetype close = line.indexOf(QLatin1Char('"'), i + 1);
                record = line.mid(i + 1, close < 0 ? -1 : close - i - 1);
                i = close < 0 ? line.size() : close + 1;
                const qsizetype comma = line.indexOf(QLatin1Char(','), i);
                i = comma < 0 ? line.size() : comma;
            } else {
                const qsizetype comma = line.indexOf(QLatin1Char(','), i);
                // Leading blanks were skipped above, but trailing ones stay, because CheckFiles
                // reads fixed positions within the record.
                record = line.mid(i, comma < 0 ? -1 : comma - i);
                i = comma < 0 ? line.size() : comma;
            }
            more = i < line.size(); // a comma: another record follows
            // Steps past the comma; at the line's end i moves beyond the line, and the pass ends
            // because more is already false.
            ++i;
            // Empty records (an empty line, nothing between two commas) are skipped.
            if (!record.trimmed().isEmpty()) records.append(record);
        }
    }
    return records;
}

// For each record, the first 17 characters are the file name and the rest is a note. The file is
// looked for in the program folder first, then in the system folder, and the first hit supplies
// the version, date and size. A missing list shows a message box and returns one explanatory line;
// a list that cannot be opened returns no lines.
QStringList CheckFiles(const QString& programFolder) {
    const QString systemFolder = AddTrailingBackslash(GetSystemDir());
    const QString list = programFolder + QStringLiteral("/kestrim.fdp");
    if (!VisibleFileExists(list)) {
        ShowMessage({QStringLiteral("The Talvenor\r\nfile dependencies list (kestrim.fdp)       \r\ncould not be found!"),
                     MessageIcon::Exclamation, QStringLiteral(" Kestrim")});
        return {QStringLiteral("Talvenor file dependencies list (kestrim.fdp) not found!")};
    }
    QFile file(list);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    for (const QString& record : DependencyRecords(QString::fromUtf8(file.readAll()))) {
        const QString name = record.left(17).trimmed();
        // The note keeps its own spacing; three blanks separate it from the version column.
        const QString note = record.mid(17) + QStringLiteral("   ");
        QString line;
        const QString here = AddTrailingBackslash(programFolder) + name;
        const QString there = systemFolder + name;
        // A name holding a folder separator names no file of either folder.
        const bool plain = !name.contains(QLatin1Char('/')) && name != QLatin1String("..");
        if (plain && VisibleFileExists(here)) {
            const QFileInfo info(here);
            const QString when = FileDateTimeText(info.lastModified());
            QString widened = when;
            // The blank between date and time becomes three, but padding is counted from the
            // unwidened text. A 19-character date and time widens to 21 and gets 3 blanks, 24 in
            // all; a 10-character date alone gets 12 blanks, 22 in all.
            widened.replace(QLatin1Char(' '), QStringLiteral("   "));
            line = name.leftJustified(17) + note + GetFileVer::GetFileVersionText(here).leftJustified(19) + widened +
                   QString(qMax<qsizetype>(0, 22 - when.size()), QLatin1Char(' ')) + FileSizeText(info.size());
        } else if (plain && VisibleFileExists(there)) {
            const QFileInfo info(there);
            QString when = FileDateTimeText(info.lastModified());
            // Here a date alone is given a zero time, so this branch always shows both date and
            // time, padded to 24 columns.
            if (when.contains(QLatin1Char(':'))) when.replace(QLatin1Char(' '), QStringLiteral("   "));
            else when += QStringLiteral("   00:00:00");
            line = name.leftJustified(17) + note + GetFileVer::GetFileVersionText(there).leftJustified(19) +
                   when.leftJustified(24) + FileSizeText(info.size());
        } else {
            // The bracketed blanks stand in the place of the note and version columns.
            line = name.leftJustified(17) + QStringLiteral("[             ]   ") + kNotFound;
        }
        lines.append(line);
    }
    return lines;
}

// Line ends are found here, before VisibleText sees the bytes, so CR and LF never reach it and
// stay line breaks instead of pictures. visible.end closes each segment at its line end, so a
// character cut at a line end is kept raw. Example: "a\r\nb" gives "a\r\nb\r\n". A missing log
// writes the not-found line and returns whether that line was written whole.
bool CopyLog(const QString& path, QIODevice& out) {
    QFile file(path);
    if (!VisibleFileExists(path) || !file.open(QIODevice::ReadOnly)) {
        const QByteArray missing = kNotFound.toUtf8() + "\r\n";
        return out.write(missing) == missing.size();
    }
    // Reading 1 MiB at a time bounds memory whatever the log's size; copy is reused for each
    // piece's output.
    QByteArray piece(1 << 20, Qt::Uninitialized);
    QByteArray copy;
    VisibleText visible;   // the text between the line ends
    bool lineOpen = false; // bytes written since the last line end
    bool afterCr = false;  // the last byte read was a CR: an LF right after it ends no further line
    for (;;) {
        const qint64 size = file.read(piece.data(), piece.size());
        // Both end of file (0) and a read error (negative) stop the loop, and what is buffered is
        // then finished below.
        if (size <= 0) break;
        copy.clear();
        qint64 run = 0; // start of the bytes not yet copied
        const char* bytes = piece.constData();
        for (qint64 i = 0; i < size; ++i) {
            const char c = bytes[i];
            if (c != '\r' && c != '\n') {
                afterCr = false;
                continue;
            }
            visible.append(QByteArrayView(bytes + run, i - run), copy);
            run = i + 1;
            if (c == '\n' && afterCr) { // the LF of a CR LF, also across two pieces
                afterCr = false;
                continue;
            }
            visible.end(copy);
            copy.append("\r\n");
            lineOpen = false;
            afterCr = c == '\r';
        }
        // The text after the piece's last line end may continue in the next piece; visible keeps
        // any cut character across the boundary.
        visible.append(QByteArrayView(bytes + run, size - run), copy);
        if (size > run) lineOpen = true;
        if (out.write(copy) != copy.size()) return false;
    }
    copy.clear();
    visible.end(copy);
    // A last line without its own line end still gets CR LF; an empty log writes nothing and
    // returns true.
    if (lineOpen) copy.append("\r\n");
    return out.write(copy) == copy.size();
}

// The sections follow a fixed order, each closed by a blank line except the file list. The
// collecting calls (GetWMINetInfos, CollectInstalledPrograms, GetWMICPUInfos, GetWMIVGAInfos) are
// each made ahead of the reads that follow them, and that order should be kept.
QStringList BuildReport(const ReportEnvironment& env) {
    QStringList r;
    const auto line = [&r](const QString& label, const QString& value) { r.append(ReportLine(label, value)); };
    const QString blank;
    r << QStringLiteral("[Operating System]");
    line(QStringLiteral("Workstation OS"), WinVerInfo32::GetOSVersionText() + WinVerInfo32::fnOSArchitecture());
    line(QStringLiteral("Language"), RegionSettings::GetUserLanguage());
    line(QStringLiteral("Computer Name"), WorkstationInfos::GetHostName());
    r << blank << QStringLiteral("[Directories]");
    line(QStringLiteral("Windows"), GetWinDir().toLower());
    line(QStringLiteral("System32"), GetSystemDir().toLower());
    r << blank << QStringLiteral("[Talvenor]");
    line(QStringLiteral("Release"),
         env.releaseCaption == kNotFound ? env.releaseCaption : env.releaseCaption.mid(8, 22));
    // Strips "Date: " (6 characters), so "Date: unknown" gives "unknown".
    line(QStringLiteral("Date"), env.dateCaption.mid(6, 22));
    line(QStringLiteral("Home Directory"), env.programFolder.toLower());
    r << blank << QStringLiteral("[Windows User]");
    line(QStringLiteral("UserName"), WorkstationInfos::GetLogonUserName());
    line(QStringLiteral("IsAdmin?"), IsAdmin::GetIsAdminText());
    r << blank;

    r << QStringLiteral("[Network Interface Card]");
    if (gbWMIAvailable) {
        Netzwerk::GetWMINetInfos();
        const NetInfos& n = gNetInfos();
        line(QStringLiteral("NIC Type"), n.NICType);
        line(QStringLiteral("MAC Address"), n.MACAddress);
        r << blank << QStringLiteral("[TCP/IP]");
        line(QStringLiteral("Host Name"), n.HostName);
        line(QStringLiteral("IP Address"), n.IPAddress);
        line(QStringLiteral("Subnet Mask"), n.SubnetMask);
        line(QStringLiteral("Gateway"), n.Gateway);
        line(QStringLiteral("DNS Server"), n.DNSServer);
        line(QStringLiteral("DNS Domain"), n.DNSDomain);
        line(QStringLiteral("DNS Suffix"), n.DNSSuffix);
        line(QStringLiteral("DHCP Active"), n.DHCPActive);
        line(QStringLiteral("DHCP Server"), n.DHCPServer);
    } else {
        line(QStringLiteral("NIC Type"), Netzwerk::GetNICDescription());
        line(QStringLiteral("MAC Address"), Netzwerk::GetNetworkSetting(5));
        r << blank << QStringLiteral("[TCP/IP]");
        line(QStringLiteral("Host Name"), WorkstationInfos::GetHostName());
        line(QStringLiteral("IP Address"), WorkstationInfos::GetHostIPAddress());
        line(QStringLiteral("Subnet Mask"), Netzwerk::GetNetworkSetting(0));
        line(QStringLiteral("Gateway"), Netzwerk::GetNetworkSetting(1));
        // Without WMI these four labels still appear, with empty values, so both branches list the
        // same labels.
        for (const char* empty : {"DNS Server", "DNS Domain", "DNS Suffix", "DHCP Active"})
            line(QLatin1String(empty), QString());
        line(QStringLiteral("DHCP Server"), Netzwerk::GetDHCPEnabled());
    }
    r << blank;

    InstalledPrograms::CollectInstalledPrograms();
    r << QStringLiteral("[Internet]");
    // Asked once: the connection type and proxy lines appear only when it is true, while the
    // browser lines always appear.
    const bool state = Internet::InternetStateAvailable();
    if (state) line(QStringLiteral("Connection Type"), Internet::GetConnectionType());
    line(QStringLiteral("Internet Explorer"), Internet::GetIEVersionName());
    line(QStringLiteral("other Browsers"), InstalledPrograms::GetOtherBrowsers());
    if (state) line(QStringLiteral("Use ProxyServer?"), Internet::GetProxyUse());
    r << blank;

    r << QStringLiteral("[CPU]");
    const CPU::CpuInfoOnce cpuInfo;
    line(QStringLiteral("Manufacturer"), CPU::GetCPUVendor());
    line(QStringLiteral("Family"), CPU::GetCPUIdentifier());
    if (gbWMIAvailable) {
        CPU::GetWMICPUInfos();
        line(QStringLiteral("Model"), gDeviceInfos().CPUModel);
    } else {
        line(QStringLiteral("Model"), CPU::GetCPUModelName());
    }
    line(QStringLiteral("Clock"), CPU::GetCPUClock());
    r << blank;

    QString total, free;
    Memory::GetRAMInfo(total, free);
    r << QStringLiteral("[RAM]");
    line(QStringLiteral("Total Memory"), total);
    line(QStringLiteral("Free Memory"), free);
    r << blank;

    r << QStringLiteral("[Graphic Card]");
    if (gbWMIAvailable) {
        GrafikInfos::GetWMIVGAInfos();
        line(QStringLiteral("Video Card Model"), gDeviceInfos().VideoController1);
        line(QStringLiteral("Second Adapter"), gDeviceInfos().VideoController2);
    } else {
        line(QStringLiteral("Video Card Model"), GrafikInfos::GetVideoAdapterName());
        line(QStringLiteral("Chip Set"), GrafikInfos::GetVideoChipType());
    }
    // Without a screen each of the three probes fails and loses its own line.
    if (env.screenSize)
        line(QStringLiteral("Resolution"), GrafikInfos::GetResolution(env.screenSize->width(), env.screenSize->height()));
    if (env.colorBits) line(QStringLiteral("Color Depth"), GrafikInfos::GetColorDepth(*env.colorBits));
    if (env.refreshRate) line(QStringLiteral("Refresh Rate"), GrafikInfos::GetRefreshRate(*env.refreshRate));
    r << blank;

    r << QStringLiteral("[Printer]") << Printers::PrinterLines() << blank;
    r << QStringLiteral("[Sound Card]") << Hardware::GetSoundState() << blank;
    r << QStringLiteral("[Keyboard]") << Hardware::GetKeyboardText() << blank;
    r << QStringLiteral("[Mouse]") << Hardware::GetMouseName() << blank;
    // The file list ends the lines with no blank after it; WriteReport adds the spacing before the
    // logs.
    r << QStringLiteral("[Files]") << CheckFiles(env.programFolder);
    return r;
}

QString ReportPath(const QString& dataFolder) {
    return AddTrailingBackslash(dataFolder) + QStringLiteral("kestrim.txt");
}

// The previous report is replaced only on commit. whole turns false at the first short write or
// failed log copy. From then on, && skips every further write and CopyLog call, and commitSaveFile
// is never reached, so the earlier report stays in place.
bool WriteReport(const QString& path, const ReportEnvironment& env) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    bool whole = true;
    const auto write = [&](const QStringList& lines) {
        for (const QString& line : lines) {
            // VisibleText turns any CR or LF inside a value into a picture, so the appended CR LF
            // is the line's only end.
            const QByteArray bytes = VisibleText::of(line) + "\r\n";
            whole = whole && file.write(bytes) == bytes.size();
        }
    };
    write(BuildReport(env));
    const QString folder = AddTrailingBackslash(env.dataFolder);
    const QString blank;
    static const struct {
        const char* name;
        const char* title;
    } logs[] = {{"debug.txt", " D E B U G . T X T"}, {"error.txt", " E R R O R . T X T"}};
    for (const auto& log : logs) {
        write({blank, blank, blank, rule(), QLatin1String(log.title), rule(), blank});
        whole = whole && CopyLog(folder + QLatin1String(log.name), file);
    }
    // The closing lines give the creation date in the same blank-free short form as the file list,
    // the time to the minute, and Kestrim's own version.
    write({blank,
           QStringLiteral("Report created on ") + ShortDateText(env.now.date()) + QStringLiteral(" at ") +
               env.now.time().toString(QStringLiteral("HH:mm")) + QStringLiteral(" h"),
           QStringLiteral("Kestrim Release ") + OwnVersion(), blank});
    return whole && platform::io::commitSaveFile(file);
}

} // namespace kestrim
