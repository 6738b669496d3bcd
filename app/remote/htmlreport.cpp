#include "app/remote/htmlreport.h"

#include "app/core/ansi.h"
#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/uiservices.h"
#include "app/mainwindow/Mainfrm.h"
#include "platform/shell/shell.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

static void initReportResources() {
    Q_INIT_RESOURCE(report);
}

namespace modLinux {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kIndent = QStringLiteral("   ");

const char* const kProcessesHeading = "==:: CURRENTLY RUNNING PROCESSES ::==";
const char* const kStartupHeading = "-: Service Startup Configuration :-";
const char* const kHardwareHeadings[] = {"-: BIOS Information :-", "-: Base Board Information :-",
                                         "-: Memory Controller Information :-", "-: Chassis Information :-",
                                         "-: Processor Information :-"};
const char* const kHardwareListHeadings[] = {"-: Memory Module Information :-", "-: Cache Information :-",
                                             "-: System Slot Information :-", "-: Port Connector Information :-"};

bool isOneOf(const QString& section, const auto& headings) {
    for (const char* heading : headings)
        if (section == QLatin1String(heading)) return true;
    return false;
}

// Server text as page text: the markup characters escaped, the umlauts as
// the entities the report has always used.
QString escape(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case 0xE4: out += QStringLiteral("&auml;"); break;
        case 0xC4: out += QStringLiteral("&Auml;"); break;
        case 0xF6: out += QStringLiteral("&ouml;"); break;
        case 0xD6: out += QStringLiteral("&Ouml;"); break;
        case 0xFC: out += QStringLiteral("&uuml;"); break;
        case 0xDC: out += QStringLiteral("&Uuml;"); break;
        case 0xDF: out += QStringLiteral("&szlig;"); break;
        default: out += c;
        }
    }
    return out;
}

// ps's state flags, written as the report always showed them.
QString stateFlags(QString text) {
    return text.replace(QStringLiteral("S<sl"), QStringLiteral("S'sl")).replace(QStringLiteral("S<s"), QStringLiteral("S's"));
}

// One content line of a section, marked up: the rules test the server's own
// text; what comes from the server is escaped, only our tags are not.
QString markUp(const QString& sSection, const QString& line) {
    if (sSection == QLatin1String(kProcessesHeading)) {
        if (line.size() >= 144) return escape(stateFlags(line.left(144))) + QStringLiteral("...");
        if (line.contains(QStringLiteral("USER       PID %CPU %MEM")))
            return QStringLiteral("<B>") + escape(stateFlags(line)) + QStringLiteral("</B>");
        return escape(stateFlags(line));
    }
    if (sSection == QLatin1String(kStartupHeading)) {
        if (line.contains(QStringLiteral(":on"))) {
            QStringList pieces = line.split(QStringLiteral(":on"));
            for (QString& piece : pieces) piece = escape(stateFlags(piece));
            return pieces.join(QStringLiteral(":<B><FONT COLOR=\"#00ae00\">on</FONT></B>"));
        }
        if (line.contains(QStringLiteral("xinetd based services:")))
            return QStringLiteral("<A NAME=\"XinetdServices\"><B><FONT COLOR=\"#000080\">") + escape(stateFlags(line)) +
                   QStringLiteral("</FONT></B></A>");
        return escape(stateFlags(line));
    }
    const bool table = isOneOf(sSection, kHardwareHeadings);
    const bool list = isOneOf(sSection, kHardwareListHeadings);
    if (table || list) {
        QString cut = line.left(6) == QLatin1String("   ___") ? line : kIndent + line.mid(4);
        if (list && cut == QLatin1String("   -")) cut.clear();
        return escape(stateFlags(cut));
    }
    return escape(stateFlags(line));
}

QStringList templateLines(const QString& name) {
    return ReadTextLines(ReportTemplatesFolder() + QLatin1Char('/') + name);
}

void appendLines(const QString& sFile, const QStringList& lines) {
    QFile out(sFile);
    if (!out.open(QIODevice::Append)) Raise(errPathFileAccess, QStringLiteral("Path/File access error: ") + sFile);
    for (const QString& line : lines) out.write((line + kCrLf).toUtf8());
}

// Rewrites a file through its ".tmp" sibling, which replaces it when both exist.
void rewriteInPlace(const QString& sFile, const QStringList& lines, bool utf8) {
    const QString temp = sFile + QStringLiteral(".tmp");
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Raise(errPathFileAccess, QStringLiteral("Path/File access error: ") + temp);
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    for (const QString& line : lines) out.write(utf8 ? (line + kCrLf).toUtf8() : Ansi::FromText(line + kCrLf));
    out.close();
    if (QFile::exists(sFile) && QFile::exists(temp)) {
        QFile::remove(sFile);
        QFile::rename(temp, sFile);
    }
}

} // namespace

const std::vector<ReportSection>& ReportSections() {
    static const std::vector<ReportSection> sections = [] {
        const char* const table[][2] = {
            {"LocalUsers", "==:: LIST OF LOCAL USERS ::=="},
            {"LoggedInUsers", "==:: LIST OF USERS CURRENTLY LOGGED IN ::=="},
            {"passwd", "-: /etc/passwd (file printout) :-"},
            {"shadow", "-: /etc/shadow (file printout) :-"},
            {"groups", "==:: GROUPS INFORMATION ::=="},
            {"etcgroup", "-: /etc/group (file printout) :-"},
            {"cpu", "-: CPU Information :-"},
            {"memory", "-: Memory :-"},
            {"monitor", "-: Monitor Information :-"},
            {"idedrives", "-: IDE Drives :-"},
            {"scsidevices", "-: SCSI Devices :-"},
            {"SystemConfiguration", "==:: BASIC SYSTEM CONFIGURATION INFORMATION ::=="},
            {"cronjobs", "==:: CRON JOBS ::=="},
            {"crontab", "-: /etc/crontab (file printout) :-"},
            {"PartitionList", "-: List of Partitions (includes even unmounted partitions, if any) :-"},
            {"MountedFileSystems", "-: Mounted Filesystems :-"},
            {"DiskDriveUsage", "-: Disk Drive Usage :-"},
            {"fstab", "-: /etc/fstab (file printout) :-"},
            {"grub", "-: /etc/grub.conf (file printout) :-"},
            {"GraphicCard", "-: Graphic Card :-"},
            {"SoundCard", "-: Sound Card :-"},
            {"USBController", "-: USB Controller :-"},
            {"IDEController", "-: IDE Controller :-"},
            {"OtherDevices", "-: Other PCI Controller/Bridges/Devices :-"},
            {"SystemMemory", "==:: SYSTEM MEMORY USAGE ::=="},
            {"RunningProcesses", "==:: CURRENTLY RUNNING PROCESSES ::=="},
            {"interfaces", "==:: NETWORK INTERFACES ::=="},
            {"RoutingTable", "==:: ROUTING TABLE ::=="},
            {"ActiveConnections", "==:: ACTIVE INTERNET CONNECTIONS ::=="},
            {"ARPCache", "==:: ARP CACHE ::=="},
            {"etchosts", "-: /etc/hosts (file printout) :-"},
            {"resolvconf", "-: /etc/resolv.conf (file printout) :-"},
            {"slpconf", "-: /etc/slp.conf (file printout) :-"},
            {"snmpconf", "-: /etc/snmp/snmpd.conf (file printout) :-"},
            {"ntpconf", "-: /etc/ntp.conf (file printout) :-"},
            {"bios", "-: BIOS Information :-"},
            {"board", "-: Base Board Information :-"},
            {"chassis", "-: Chassis Information :-"},
            {"MemoryController", "-: Memory Controller Information :-"},
            {"MemoryModules", "-: Memory Module Information :-"},
            {"prozessor", "-: Processor Information :-"},
            {"cache", "-: Cache Information :-"},
            {"SystemSlots", "-: System Slot Information :-"},
            {"OnboardDevices", "-: Onboard Device Information :-"},
            {"ports", "-: Port Connector Information :-"},
            {"RunningServices", "-: Running Services :-"},
            {"StoppedServices", "-: Stopped Services :-"},
            {"DisabledServices", "-: Disabled Services :-"},
            {"ServiceStartup", "-: Service Startup Configuration :-"},
        };
        std::vector<ReportSection> out;
        for (const auto& row : table) out.push_back({QString::fromLatin1(row[0]), QString::fromLatin1(row[1])});
        return out;
    }();
    return sections;
}

QString ReportTemplatesFolder() {
    return gsDataFolder() + QStringLiteral("/Reports/Templates");
}

QString SysInfoOutputFile() {
    return gsDataFolder() + QStringLiteral("/Reports/sysinfo.txt");
}

QString strMonth(int iMonth) {
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    return iMonth >= 1 && iMonth <= 12 ? QString::fromLatin1(months[iMonth - 1]) : QString();
}

QString ReportReleaseText() {
    // The date of the program file, as the About window shows it.
    const QFileInfo program(QCoreApplication::applicationFilePath());
    return QStringLiteral("created with Talvenor ") + QStringLiteral(ZHQ_VERSION) + QStringLiteral(" (") +
           QLocale().toString(program.lastModified().date(), QLocale::ShortFormat) + QStringLiteral(")");
}

QString ReportDateTime(const QDateTime& when) {
    return QLocale(QLocale::English).dayName(when.date().dayOfWeek()) + QStringLiteral(", ") +
           QLocale().toString(when, QLocale::ShortFormat);
}

QString SectionText(const QStringList& lines, const QString& sSection) {
    QStringList entries;
    bool started = false;
    for (const QString& line : lines) {
        if (line.contains(sSection)) {
            entries = {kIndent + QString(qMax<qsizetype>(0, line.size() - 3), QLatin1Char('_')), kIndent,
                       escape(line)};
            started = true;
            continue;
        }
        if (!started) continue;
        if (line.contains(QStringLiteral("-:")) || line.contains(QStringLiteral("==::"))) break;
        entries << markUp(sSection, line);
    }
    // The script ends every section with four trailer lines.
    QString text;
    for (qsizetype i = 0; i + 4 < entries.size(); ++i) text += entries[i] + kCrLf;
    return text;
}

namespace {

// The head's placeholders filled with the selected server and this moment.
void fillHead(QStringList& lines) {
    const QString server = mainForm().cbServer->currentText();
    const QString when = ReportDateTime(QDateTime::currentDateTime());
    for (QString& line : lines) {
        line.replace(QStringLiteral("$Title"), QStringLiteral("SysInfo Report ") + escape(server));
        line.replace(QStringLiteral("$ServerName"), escape(server));
        line.replace(QStringLiteral("$DateTime"), escape(when));
    }
}

// The section template, one line at the least.
QStringList sectionTemplate() {
    QStringList block = templateLines(QStringLiteral("sysinfo.htp"));
    if (block.isEmpty()) block << QString();
    return block;
}

// The section template filled with one section of the script's output.
QStringList sectionBlock(QStringList block, const QStringList& sysinfo, const QString& sSection,
                         const QString& sAnker) {
    const QString text = SectionText(sysinfo, sSection);
    for (QString& line : block) {
        line.replace(QStringLiteral("%ANKER%"), sAnker);
        line.replace(QStringLiteral("$SysInfo"), text);
    }
    return block;
}

} // namespace

void UpdateHTMLHead(const QString& sFile) {
    InnerProcedure(QStringLiteral("modLinux.UpdateHTMLHead(sFile)"), {sFile}, [&] {
        QStringList lines = ReadTextLines(sFile);
        fillHead(lines);
        rewriteInPlace(sFile, lines, true);
    });
}

void AppendSysInfoSection(const QString& sFile, const QString& sSection, const QString& sAnker) {
    InnerProcedure(QStringLiteral("modLinux.AppendSysInfoSection(sFile,sSection,sAnker)"), {sFile, sSection, sAnker},
                   [&] {
                       appendLines(sFile, sectionBlock(sectionTemplate(), ReadTextLines(SysInfoOutputFile()),
                                                       sSection, sAnker));
                   });
}

void AddLeftSpace(const QString& sFile) {
    InnerProcedure(QStringLiteral("modLinux.AddLeftSpace(sFile)"), {sFile}, [&] {
        QFile in(sFile);
        if (!in.open(QIODevice::ReadOnly)) Raise(errPathFileAccess, QStringLiteral("Path/File access error: ") + sFile);
        // Bytes as they are: the indent is plain ASCII, the text keeps its encoding.
        QList<QByteArray> lines;
        QByteArray bytes = in.readAll();
        in.close();
        qsizetype start = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n' || bytes[i] == '\r') {
                lines << bytes.mid(start, i - start);
                if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
                start = i + 1;
            }
        }
        if (start < bytes.size()) lines << bytes.mid(start);
        const QString temp = sFile + QStringLiteral(".tmp");
        QFile out(temp);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Raise(errPathFileAccess, QStringLiteral("Path/File access error: ") + temp);
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        for (const QByteArray& line : lines) out.write((line.startsWith("   ") ? line : "   " + line) + "\r\n");
        out.close();
        if (QFile::exists(sFile) && QFile::exists(temp)) {
            QFile::remove(sFile);
            QFile::rename(temp, sFile);
        }
    });
}

void CreateHTMLReport(const QString& sHTMLReport) {
    InnerProcedure(QStringLiteral("modLinux.CreateHTMLReport(sHTMLReport)"), {sHTMLReport}, [&] {
        QString missing;
        for (const char* name : {"head.htp", "sysinfo.htp", "closep.htp"})
            if (!QFileInfo(ReportTemplatesFolder() + QLatin1Char('/') + QLatin1String(name)).isFile())
                missing += QLatin1String(name) + QLatin1Char('\r');
        if (!missing.isEmpty()) {
            MsgBox(QStringLiteral("Talvenor: a SysInfo HTML-Report can not be created because        ") + kCrLf +
                       QStringLiteral("the following HTML Template('s) is/are missed in the templates subdirectory...") +
                       kCrLf + kCrLf + missing + kCrLf + QStringLiteral("Please reinstall Talvenor to solve this problem."),
                   vbExclamation, QStringLiteral(" HTML Template('s) missing!"));
            return;
        }
        if (!QFileInfo(SysInfoOutputFile()).isFile()) {
            MsgBox(QStringLiteral("The execution of the sysinfo shell script has failed,     ") + kCrLf +
                       QStringLiteral("therefore it is  not possible to generate a sysinfo     ") + kCrLf +
                       QStringLiteral("html report."),
                   vbExclamation, QStringLiteral(" Talvenor"));
            return;
        }
        if (QFile::exists(sHTMLReport)) QFile::remove(sHTMLReport);
        QFile report(sHTMLReport);
        if (!report.open(QIODevice::WriteOnly)) Raise(errPathFileAccess, QStringLiteral("Path/File access error: ") + sHTMLReport);
        report.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        report.close();
        // Each template and the script's output are read once; the page is written in one go.
        QStringList page = templateLines(QStringLiteral("head.htp"));
        fillHead(page);
        const QStringList block = sectionTemplate();
        const QStringList sysinfo = ReadTextLines(SysInfoOutputFile());
        for (const ReportSection& section : ReportSections())
            page << sectionBlock(block, sysinfo, section.heading, section.anchor);
        QStringList footer = templateLines(QStringLiteral("closep.htp"));
        const QString release = ReportReleaseText();
        for (QString& line : footer) line.replace(QStringLiteral("$ZHQRelease"), escape(release));
        page << footer;
        appendLines(sHTMLReport, page);
        zhq::shell::openFile(sHTMLReport);
    });
}

void InstallReportFiles() {
    initReportResources();
    const QString data = gsDataFolder();
    const std::pair<const char*, QString> files[] = {
        {":/report/head.htp", data + QStringLiteral("/Reports/Templates/head.htp")},
        {":/report/sysinfo.htp", data + QStringLiteral("/Reports/Templates/sysinfo.htp")},
        {":/report/closep.htp", data + QStringLiteral("/Reports/Templates/closep.htp")},
        {":/report/sysinfov24.sh", data + QStringLiteral("/Scripts/sysinfov24.sh")},
    };
    for (const auto& [resource, target] : files) {
        if (QFileInfo::exists(target)) continue;
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (QFile::copy(QString::fromLatin1(resource), target))
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
}

} // namespace modLinux
