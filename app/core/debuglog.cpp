#include "app/core/debuglog.h"

#include "app/core/globals.h"
#include "app/core/modHuntERR31.h"
#include "platform/io/savefile.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

namespace modMainbas {
namespace {

const QByteArray kCrLf = "\r\n";

QString debugPath() {
    return gsDataFolder() + QStringLiteral("/debug.txt");
}

// Appends the lines as one buffer, written whole (what a short write leaves
// is written after it); a failure raises the matching error. An append that
// does not reach the disk whole (a full disk) is cut back off, so the next
// entry never follows half a one, and a log this append made goes again:
// a full disk at the start left an empty debug.txt.
void appendLines(const QStringList& lines) {
    QFile file(debugPath());
    bool made = false;
    if (!platform::io::openToAppend(file, &made)) {
        const bool folderMissing = !QFile::exists(gsDataFolder());
        Raise(folderMissing ? errPathNotFound : errPermissionDenied, file.errorString());
    }
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + kCrLf;
    // Through the descriptor, so a full disk ends in its reason, not a count.
    const qint64 before = file.size();
    QString reason;
    if (!platform::io::writeWhole(file, bytes, &reason)) {
        platform::io::takeBackAppend(file, before, made);
        Raise(errDeviceIO, reason);
    }
}

QStringList fileEntry(bool TimeStamp, const QString& DebugInfo, bool LineFeed) {
    QStringList lines;
    if (TimeStamp) {
        const QString rule(21, QLatin1Char('_'));
        const QString blank(21, QLatin1Char(' '));
        lines << rule << blank << QLatin1Char(' ') + DebugDate() + QLatin1Char(' ') + DebugTime() + QLatin1Char(' ')
              << rule << blank;
    }
    lines << DebugInfo;
    if (LineFeed) lines << QStringLiteral(" ");
    return lines;
}

QStringList lineEntry(const QString& text) {
    return {DebugDate() + QLatin1Char(' ') + DebugTime() + QStringLiteral(" - ") + text, QString()};
}

} // namespace

QString DebugDate() {
    return QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
}

QString DebugTime() {
    // The locale's long time form, without Qt's time-zone part.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    return QTime::currentTime().toString(format.trimmed());
}

void WriteDebugFile(bool TimeStamp, const QString& DebugInfo, bool LineFeed) {
    try {
        appendLines(fileEntry(TimeStamp, DebugInfo, LineFeed));
    } catch (...) {
        modHuntERR31::ErrorIn("modMainbas.WriteDebugFile(TimeStamp,DebugInfo,LineFeed)",
                              {TimeStamp, DebugInfo, LineFeed}, modHuntERR31::kInner);
    }
}

void WriteDebugLine(const QString& sDebugInfo) {
    try {
        appendLines(lineEntry(sDebugInfo));
    } catch (...) {
        modHuntERR31::ErrorIn("modMainbas.WriteDebugLine(sDebugInfo)", sDebugInfo, modHuntERR31::kInner);
    }
}

bool NoteDebugFile(bool TimeStamp, const QString& DebugInfo, bool LineFeed) noexcept {
    try {
        appendLines(fileEntry(TimeStamp, DebugInfo, LineFeed));
        return true;
    } catch (...) {
        return false;
    }
}

bool NoteDebugLine(const QString& sDebugInfo) noexcept {
    try {
        appendLines(lineEntry(sDebugInfo));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace modMainbas
