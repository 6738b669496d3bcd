#include "app/remote/htmlreport.h"

#include "app/core/ansi.h"
#include "app/core/fileutils.h"
#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/uiservices.h"
#include "app/mainwindow/Mainfrm.h"
#include "platform/io/writeall.h"
#include "platform/shell/shell.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <span>
#include <unistd.h>
#include <utility>

static void initReportResources() {
    Q_INIT_RESOURCE(report);
}

namespace modLinux {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kIndent = QStringLiteral("   ");
const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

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

// The markup characters and their escapes, then the umlauts and their named
// entities.
constexpr std::pair<char16_t, const char*> kEntities[] = {
    {u'&', "&amp;"},       {u'<', "&lt;"},        {u'>', "&gt;"},        {u'"', "&quot;"},
    {u'\u00E4', "&auml;"}, {u'\u00C4', "&Auml;"}, {u'\u00F6', "&ouml;"}, {u'\u00D6', "&Ouml;"},
    {u'\u00FC', "&uuml;"}, {u'\u00DC', "&Uuml;"}, {u'\u00DF', "&szlig;"}};
constexpr size_t kMarkupEntities = 4;

// Server text as page text: the markup characters escaped and, in the
// entries of a section only, the umlauts as entities. The head and the
// footer get the markup escapes alone.
enum class Umlauts { Keep, AsEntities };
QString escape(const QString& text, Umlauts umlauts = Umlauts::Keep) {
    const std::span<const std::pair<char16_t, const char*>> entities(
        kEntities, umlauts == Umlauts::AsEntities ? std::size(kEntities) : kMarkupEntities);
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const auto found = std::find_if(entities.begin(), entities.end(),
                                        [c](const auto& entity) { return entity.first == c.unicode(); });
        if (found != entities.end())
            out += QLatin1String(found->second);
        else
            out += c;
    }
    return out;
}

// Lengths and cuts count characters (code points): a character outside the
// Basic Multilingual Plane, an emoji say, is one character and is never cut
// in two. The UTF-16 length of the first n characters of text:
qsizetype unitsOf(QStringView text, qsizetype n) {
    qsizetype i = 0;
    for (; n > 0 && i < text.size(); --n)
        i += text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    return i;
}

qsizetype characterCount(QStringView text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); i += unitsOf(text.mid(i), 1))
        ++count;
    return count;
}

// ps's state flags, written as the report always showed them.
QString stateFlags(QString text) {
    return text.replace(QStringLiteral("S<sl"), QStringLiteral("S'sl")).replace(QStringLiteral("S<s"), QStringLiteral("S's"));
}

// A collected entry of a section as page text.
QString entry(const QString& text) {
    return escape(stateFlags(text), Umlauts::AsEntities);
}

// One content line of a section, marked up: the rules test the server's own
// text; what comes from the server is escaped, only our tags are not.
QString markUp(const QString& sSection, const QString& line) {
    if (sSection == QLatin1String(kProcessesHeading)) {
        if (characterCount(line) >= 144) return entry(line.left(unitsOf(line, 144))) + QStringLiteral("...");
        if (line.contains(QStringLiteral("USER       PID %CPU %MEM")))
            return QStringLiteral("<B>") + entry(line) + QStringLiteral("</B>");
        return entry(line);
    }
    if (sSection == QLatin1String(kStartupHeading)) {
        if (line.contains(QStringLiteral(":on"))) {
            QStringList pieces = line.split(QStringLiteral(":on"));
            for (QString& piece : pieces)
                piece = entry(piece);
            return pieces.join(QStringLiteral(":<B><FONT COLOR=\"#00ae00\">on</FONT></B>"));
        }
        if (line.contains(QStringLiteral("xinetd based services:")))
            return QStringLiteral("<A NAME=\"XinetdServices\"><B><FONT COLOR=\"#000080\">") + entry(line) +
                   QStringLiteral("</FONT></B></A>");
        return entry(line);
    }
    const bool table = isOneOf(sSection, kHardwareHeadings);
    const bool list = isOneOf(sSection, kHardwareListHeadings);
    if (table || list) {
        // The indent stays and the line's fourth character goes.
        QString cut = line.startsWith(QLatin1String("   ___")) ? line : kIndent + line.mid(unitsOf(line, 4));
        if (list && cut == QLatin1String("   -")) cut.clear();
        return entry(cut);
    }
    return entry(line);
}

QStringList templateLines(const QString& name) {
    return ReadTextLines(ReportTemplatesFolder() + QLatin1Char('/') + name);
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Raise(errPathFileAccess, QStringLiteral("Path/File access error: ") + path);
    return file.readAll();
}

// Lines as the page holds them: each ended by CR LF, in UTF-8.
QByteArray pageBytes(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + kCrLf;
    return text.toUtf8();
}

// A file the report writes: every write is checked, and a failure raises
// with the system's reason (a full disk is "Disk full"). New files are the
// user's alone.
class ReportFile {
public:
    ReportFile(const QString& path, int flags)
        : path_(path), fd_(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | flags, 0600)) {
        if (fd_ < 0) RaiseErrno(errno, path_);
    }
    ~ReportFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    void write(QByteArrayView bytes) {
        if (!platform::io::writeAll(fd_, bytes.data(), size_t(bytes.size()))) RaiseErrno(errno, path_);
    }
    void close() {
        if (::close(std::exchange(fd_, -1)) != 0) RaiseErrno(errno, path_);
    }

private:
    QString path_;
    int fd_;
};

void writeFile(const QString& path, const QByteArray& bytes, int flags) {
    ReportFile file(path, flags);
    file.write(bytes);
    file.close();
}

void appendBytes(const QString& sFile, const QByteArray& bytes) {
    writeFile(sFile, bytes, O_CREAT | O_APPEND);
}

// Replaces a file through its ".tmp" sibling, created new and filled by
// fill: the file changes only once the whole new text is written, so a full
// disk leaves it as it was.
void rewriteInPlace(const QString& sFile, const std::function<void(ReportFile&)>& fill) {
    const QString temp = sFile + QStringLiteral(".tmp");
    const QByteArray nativeTemp = QFile::encodeName(temp);
    ::unlink(nativeTemp.constData());
    try {
        ReportFile out(temp, O_CREAT | O_EXCL);
        fill(out);
        out.close();
        if (::rename(nativeTemp.constData(), QFile::encodeName(sFile).constData()) != 0)
            RaiseErrno(errno, sFile);
    } catch (...) {
        ::unlink(nativeTemp.constData());
        throw;
    }
}

// AddLeftSpace's rule over a stream of bytes: a line that does not start
// with three blanks gets them in front, and every line ends in CR LF (LF,
// CR LF and a lone CR end a line). Only a line's first three bytes decide,
// so a line of any length passes through piece by piece.
class LeftSpacer {
public:
    // The indented form of the next bytes, appended to out.
    void feed(QByteArrayView bytes, QByteArray& out) {
        for (qsizetype i = 0; i < bytes.size();) {
            const char c = bytes[i];
            if (std::exchange(afterCr_, false) && c == '\n') {
                ++i; // the LF of a CR LF: the line has ended already
            } else if (c == '\n' || c == '\r') {
                endLine(out);
                afterCr_ = c == '\r';
                ++i;
            } else if (head_.size() < 3) {
                head_ += c;
                if (head_.size() == 3) out += head_ == "   " ? head_ : "   " + head_;
                ++i;
            } else {
                qsizetype end = i;
                while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
                    ++end;
                out += bytes.sliced(i, end - i);
                i = end;
            }
        }
    }
    // Ends a last line that has no line end.
    void finish(QByteArray& out) {
        if (inLine()) endLine(out);
    }

private:
    bool inLine() const { return !head_.isEmpty(); }
    void endLine(QByteArray& out) {
        if (head_.size() < 3) out += "   " + head_; // an empty or short line
        out += "\r\n";
        head_.clear();
    }

    QByteArray head_; // the line's first bytes, up to three
    bool afterCr_ = false;
};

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
    // The date of the program file, as the About window shows it: the whole
    // short date, also in locales whose short date holds blanks (cut at the
    // first blank, "2026. 12. 14." would leave "2026.").
    const QFileInfo program(QCoreApplication::applicationFilePath());
    return QStringLiteral("created with Talvenor ") + QStringLiteral(ZHQ_VERSION) + QStringLiteral(" (") +
           QLocale().toString(program.lastModified().date(), QLocale::ShortFormat) + QStringLiteral(")");
}

QString ReportDateTime(const QDateTime& when) {
    return QLocale(QLocale::English).dayName(when.date().dayOfWeek()) + QStringLiteral(", ") +
           QLocale().toString(when, QLocale::ShortFormat);
}

namespace {

// A line starts at most one section: when it holds the headings of several,
// only the first of them in the table's order. A line holding every heading
// would otherwise start all 49 sections, and each of them would copy the
// rest of the output into the page. The headings before sSection in the
// table (none for a heading the table does not hold):
std::span<const ReportSection> headingsBefore(const QString& sSection) {
    const std::vector<ReportSection>& sections = ReportSections();
    const auto own = std::find_if(sections.begin(), sections.end(),
                                  [&](const ReportSection& s) { return s.heading == sSection; });
    return own == sections.end()
               ? std::span<const ReportSection>()
               : std::span<const ReportSection>(sections.data(), size_t(own - sections.begin()));
}

bool startsSection(const QString& line, const QString& sSection, std::span<const ReportSection> earlier) {
    return line.contains(sSection) &&
           std::none_of(earlier.begin(), earlier.end(),
                        [&](const ReportSection& s) { return line.contains(s.heading); });
}

} // namespace

QString SectionText(const QStringList& lines, const QString& sSection) {
    const std::span<const ReportSection> earlier = headingsBefore(sSection);
    QStringList entries;
    bool started = false;
    for (const QString& line : lines) {
        if (startsSection(line, sSection, earlier)) {
            entries = {kIndent + QString(qMax<qsizetype>(0, characterCount(line) - 3), QLatin1Char('_')),
                       kIndent, entry(line)};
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
        rewriteInPlace(sFile, [&](ReportFile& out) { out.write(pageBytes(lines)); });
    });
}

void AppendSysInfoSection(const QString& sFile, const QString& sSection, const QString& sAnker) {
    InnerProcedure(
        QStringLiteral("modLinux.AppendSysInfoSection(sFile,sSection,sAnker)"), {sFile, sSection, sAnker},
        [&] {
            appendBytes(sFile, pageBytes(sectionBlock(sectionTemplate(), ReadTextLines(SysInfoOutputFile()),
                                                      sSection, sAnker)));
        });
}

void AddLeftSpace(const QString& sFile) {
    InnerProcedure(QStringLiteral("modLinux.AddLeftSpace(sFile)"), {sFile}, [&] {
        // Bytes as they are (the indent is plain ASCII, the text keeps its
        // encoding), a piece at a time: the output can be as long as the
        // server made it.
        QFile in(sFile);
        if (!in.open(QIODevice::ReadOnly))
            Raise(errPathFileAccess, QStringLiteral("Path/File access error: ") + sFile);
        rewriteInPlace(sFile, [&](ReportFile& out) {
            constexpr qint64 kPiece = 256 << 10;
            LeftSpacer spacer;
            QByteArray indented;
            for (bool first = true;; first = false) {
                QByteArray piece = in.read(kPiece);
                if (in.error() != QFileDevice::NoError)
                    Raise(errDeviceIO, in.errorString() + QStringLiteral(": ") + sFile);
                if (piece.isEmpty()) break;
                if (first && piece.startsWith(kUtf8Bom)) piece.remove(0, 3);
                indented.clear();
                spacer.feed(piece, indented);
                out.write(indented);
            }
            indented.clear();
            spacer.finish(indented);
            out.write(indented);
        });
    });
}

void ScriptFailedMessage() {
    MsgBox(QStringLiteral("The execution of the sysinfo shell script has failed,     ") + kCrLf +
               QStringLiteral("therefore it is  not possible to generate a sysinfo     ") + kCrLf +
               QStringLiteral("html report."),
           vbExclamation, QStringLiteral(" Talvenor"));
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
            ScriptFailedMessage();
            return;
        }
        // The head template copied onto the page and filled there, then one
        // block per section and the footer appended. The page grows under a
        // hidden name of its own and takes the report's name only when whole:
        // a failure (a full disk) leaves no cut page among the reports, and a
        // report of that name stays as it was.
        const QFileInfo target(sHTMLReport);
        const QString page =
            target.absolutePath() + QStringLiteral("/.~") + target.fileName() + QStringLiteral(".part");
        const QByteArray nativePage = QFile::encodeName(page);
        try {
            const QByteArray head = readBytes(ReportTemplatesFolder() + QStringLiteral("/head.htp"));
            ::unlink(nativePage.constData());
            writeFile(page, head, O_CREAT | O_EXCL);
            UpdateHTMLHead(page);
            for (const ReportSection& section : ReportSections())
                AppendSysInfoSection(page, section.heading, section.anchor);
            QStringList footer = templateLines(QStringLiteral("closep.htp"));
            const QString release = ReportReleaseText();
            for (QString& line : footer)
                line.replace(QStringLiteral("$ZHQRelease"), escape(release));
            appendBytes(page, pageBytes(footer));
            if (::rename(nativePage.constData(), QFile::encodeName(sHTMLReport).constData()) != 0)
                RaiseErrno(errno, sHTMLReport);
        } catch (...) {
            ::unlink(nativePage.constData());
            throw;
        }
        const auto sayWhere = [sHTMLReport] {
            MsgBox(QStringLiteral(
                       "The sysinfo html report has been created, but no program could be started to show "
                       "it.     ") +
                       kCrLf + kCrLf + QStringLiteral("The report lies in:") + kCrLf + sHTMLReport +
                       QStringLiteral("     "),
                   vbInformation, QStringLiteral(" Talvenor"));
        };
        if (!zhq::shell::openFile(sHTMLReport, sayWhere)) sayWhere();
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
    for (const auto& [resource, target] : files)
        InstallShippedFile(QString::fromLatin1(resource), target);
}

} // namespace modLinux
