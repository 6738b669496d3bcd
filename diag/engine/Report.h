#pragma once
// The report kestrim.txt: its sections in their fixed order, the file list of
// kestrim.fdp and the copies of the program's logs.
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QIODevice>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace kestrim {

// What the report takes from outside the kernel facts: places, the screen
// and the moment. The window fills it from the running system; tests set it.
struct ReportEnvironment {
    QString dataFolder;    // the program's data folder
    QString programFolder; // Kestrim's own folder: zhq and kestrim.fdp are looked for here
    QString releaseCaption; // "Release 1.0.0" or "File not found!"
    QString dateCaption;    // "Date: 12/13/26" or "Date: unknown"
    // The screen's size in pixels, bits per pixel and refresh rate; none
    // where there is no real screen to ask.
    std::optional<QSize> screenSize;
    std::optional<int> colorBits, refreshRate;
    QDateTime now;
};

// The program's data folder: the user's data location + "Corvalis/ZHQ";
// ZHQ_DATA overrides.
QString DataFolder();
// Kestrim's own version, as the build sets it.
inline constexpr int kMajor = KESTRIM_VERSION_MAJOR, kMinor = KESTRIM_VERSION_MINOR,
                     kRevision = KESTRIM_VERSION_REVISION;
QString OwnVersion(); // "2.0.2"

// The report's text as it reaches the file, its one rule for all it writes:
// each control character, which would break a line or act on the reader's
// terminal, shows as a visible stand-in, and the rest of the text stays
// whole. C0 controls (CR, LF and TAB among them) and DEL show as their
// Unicode control pictures (U+2400-U+241F, U+2421: ESC as "␛", CR LF as
// "␍␊"); C1 controls (U+0080-U+009F) and the line and paragraph separators
// (U+2028, U+2029), which have no picture, as U+FFFD (one character in
// place of one, so columns stay as they were). It takes
// UTF-8 a piece at a time: a character cut at the end of a piece waits for
// the next. Bytes that are no UTF-8 are kept as they are.
class VisibleText {
public:
    // Appends bytes to out, shown so.
    void append(QByteArrayView bytes, QByteArray& out);
    // Appends what waits of a cut character, as it came: the text ends here.
    void end(QByteArray& out);
    // A whole text shown so, as UTF-8.
    static QByteArray of(const QString& text);

private:
    QByteArray m_held; // the start of a character cut at the end of a piece
};

// label padded to 29 + ":  " + value.
QString ReportLine(const QString& label, const QString& value);
// The system's short date, numeric.
QString ShortDateText(const QDate& date);
// A file's date and time as the file list writes it: the short date, then
// the time with seconds unless it is exactly midnight.
QString FileDateTimeText(const QDateTime& when);
// "###,###,###": grouped, "" for 0.
QString FileSizeText(qint64 size);
// The captions of the program's executable in folder: "Release " + version
// or "File not found!", "Date: " + date or "Date: unknown".
void ExecutableCaptions(const QString& folder, QString& release, QString& date);
// True for a file that is there and not hidden (no dot file).
bool VisibleFileExists(const QString& path);

// The "[Files]" lines of the dependency list in the program folder.
QStringList CheckFiles(const QString& programFolder);
// The records of a dependency list's text.
QStringList DependencyRecords(const QString& text);
// Copies a log into out line by line, each line ended by CR LF (LF, CR LF or
// a lone CR end a line in the log), its text shown as VisibleText shows it;
// "File not found!" when there is no such log. Reads a piece at a time, so a log of any size
// costs little memory. False when out takes less than it was given.
bool CopyLog(const QString& path, QIODevice& out);

// The report's lines from its start to the end of the file list.
QStringList BuildReport(const ReportEnvironment& environment);
// Writes the whole report as UTF-8 with CR LF into path, replacing an
// earlier report: the lines of BuildReport, the program's two logs and the
// closing lines, each shown as VisibleText shows it, so no value breaks a
// line. False when the file cannot be written whole.
bool WriteReport(const QString& path, const ReportEnvironment& environment);
QString ReportPath(const QString& dataFolder);

} // namespace kestrim
