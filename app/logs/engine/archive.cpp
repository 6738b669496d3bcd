/*
 * Builds and reads the six-line header.txt of a saved-log archive, and derives small texts and
 * kinds from status-bar values and file paths. formatHeader and parseHeader round-trip any fields
 * free of CR and LF: formatting turns line breaks into blanks so each field stays on one line, and
 * parsing splits on CR LF, LF or a lone CR. readHeaderFile and writeHeaderFile put file input and
 * output around those two and report a failure as text in `error`. pathKind goes by the extension
 * alone, while opensAsArchive also checks the first four bytes of a file whose name does not mark
 * it as an archive.
 */
#include "app/logs/engine/archive.h"
#include "platform/io/savefile.h"

#include <QFile>
#include <cmath>

namespace logarchive {
namespace {

QByteArray oneLine(QByteArray field) {
    field.replace('\r', ' ');
    field.replace('\n', ' ');
    return field;
}

// Six lines at most ever matter; a header file bigger than this is no header.
constexpr qint64 kHeaderReadCap = 64 * 1024;

} // namespace

QByteArray formatHeader(const Header& h) {
    QByteArray out;
    for (const QByteArray* f :
         {&h.kind, &h.server, &h.eventCount, &h.firstEntry, &h.lastEntry, &h.fileSize}) {
        out += oneLine(*f);
        out += "\r\n";
    }
    return out;
}

bool parseHeader(const QByteArray& data, Header* header, QString* error) {
    QByteArray lines[6];
    int count = 0;
    qsizetype pos = 0;
    const qsizetype n = data.size();
    // A CR LF pair counts as one break, but a lone CR is a break of its own. So "\r\r" gives two
    // empty lines, and "A\r\nB\nC" gives the three lines A, B and C. That is fewer than six, so
    // the data is refused.
    while (count < 6 && pos < n) {
        qsizetype end = pos;
        while (end < n && data[end] != '\r' && data[end] != '\n')
            ++end;
        lines[count++] = data.mid(pos, end - pos);
        if (end < n && data[end] == '\r' && end + 1 < n && data[end + 1] == '\n')
            pos = end + 2;
        else
            pos = end + 1;
    }
    if (count < 6) {
        if (error) *error = QStringLiteral("The header has %1 of its six lines.").arg(count);
        return false;
    }
    *header = Header{lines[0], lines[1], lines[2], lines[3], lines[4], lines[5]};
    return true;
}

bool readHeaderFile(const QString& path, Header* header, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("%1 cannot be read: %2").arg(path, f.errorString());
        return false;
    }
    // At most 64 KiB are read. A longer file still parses if its six lines come first, while an
    // empty or short read fails with the number of lines found.
    return parseHeader(f.read(kHeaderReadCap), header, error);
}

bool writeHeaderFile(const QString& path, const Header& header, QString* error) {
    QString reason;
    // The reason comes back from saveFile and is put in the message after the path.
    if (!platform::io::saveFile(path, formatHeader(header), &reason)) {
        if (error) *error = QStringLiteral("%1 cannot be written: %2").arg(path, reason);
        return false;
    }
    return true;
}

QString eventCountFromPosition(const QString& entryPos) {
    const qsizetype slash = entryPos.indexOf(QLatin1Char('/'));
    // "3/120" gives "120", and "120" with no slash stays "120". The result is cut to 99 characters
    // either way.
    return (slash < 0 ? entryPos : entryPos.mid(slash + 1)).left(99);
}

QString defaultArchiveName(const QString& logType, const QString& server, const QString& firstEntry,
                           const QString& lastEntry) {
    QString first = firstEntry;
    QString last = lastEntry;
    first.remove(QLatin1Char(' '));
    last.remove(QLatin1Char(' '));
    return logType + QLatin1Char('-') + server + QLatin1Char('-') + first + QLatin1Char('-') + last +
           QLatin1String(".zhq");
}

int64_t leadingNumber(const QByteArray& text) {
    // Every blank, tab and line break is dropped first, wherever it stands. So "- 1 2.5e 3"
    // becomes "-12.5e3" and reads as -12500.
    QByteArray s;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s += c;
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const qsizetype start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
    }
    const QByteArray mantissa = s.mid(start, i - start);
    // A text with no digits gives 0, as do a bare sign and a lone ".". A text such as ".5" still
    // reads as 0.5.
    if (mantissa.isEmpty() || mantissa == ".") return 0;
    double value = mantissa.toDouble();
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        qsizetype j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const qsizetype expStart = j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9')
            ++j;
        // The exponent text may keep its sign ("-3"). An 'e' or 'd' with no digits after it leaves
        // the value unscaled.
        if (j > expStart) value *= std::pow(10.0, s.mid(i + 1, j - i - 1).toDouble());
    }
    if (negative) value = -value;
    // Infinity, NaN and anything beyond ±9e18 give 0, which keeps the cast inside the int64 range.
    // Otherwise 2.5 rounds to 2 and 3.5 rounds to 4.
    if (!std::isfinite(value) || value > 9.0e18 || value < -9.0e18) return 0;
    return int64_t(std::nearbyint(value)); // default rounding mode: halves to even
}

PathKind pathKind(const QString& path) {
    const qsizetype nul = path.indexOf(QChar(0));
    // For example, "log.QYB" followed by a NUL and more text gives ".qyb". A path shorter than
    // four characters is compared whole.
    const QString p = (nul < 0 ? path : path.left(nul)).right(4).toLower();
    if (p == QLatin1String(".zhq") || p == QLatin1String(".qyb")) return PathKind::Archive;
    if (p == QLatin1String(".pzv")) return PathKind::Text;
    return PathKind::Other;
}

bool opensAsArchive(const QString& path) {
    if (pathKind(path) == PathKind::Archive) return true;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false; // opened as a text log, which says why it cannot be read
    const QByteArray start = f.read(4);
    return start == QByteArray("PK\x03\x04", 4) || start == QByteArray("PK\x05\x06", 4);
}

} // namespace logarchive
