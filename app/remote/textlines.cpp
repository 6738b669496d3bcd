#include "app/remote/textlines.h"

#include "app/core/ansi.h"
#include "app/core/modHandleErr.h"

#include <QFile>
#include <QStringDecoder>

namespace modLinux {

namespace {

// The text of the bytes: UTF-8 when they are that, else Windows-1252. A
// character cut at the read bound stays in the decoder's state, not an error;
// one the file itself leaves unfinished is an error.
QString decodeText(const QByteArray& bytes, bool cutAtBound) {
    QStringDecoder utf8(QStringDecoder::Utf8,
                        cutAtBound ? QStringConverter::Flag::Default : QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = Ansi::ToText(bytes);
    return text;
}

// Where a line that starts at start and ends before stop is cut: after
// kTextLineLimit code points (a surrogate pair is one), or stop.
qsizetype lineCutAt(const QString& text, qsizetype start, qsizetype stop) {
    if (stop - start <= kTextLineLimit) return stop;
    qsizetype at = start;
    for (qsizetype points = 0; at < stop && points < kTextLineLimit; ++points)
        at += text.at(at).isHighSurrogate() && at + 1 < stop && text.at(at + 1).isLowSurrogate() ? 2 : 1;
    return at;
}

} // namespace

TextLines ReadBoundedTextLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) Raise(errPathFileAccess, QStringLiteral("Path/File access error: ") + path);
    TextLines result;
    QByteArray bytes = file.read(kTextReadLimit + 1);
    if (bytes.size() > kTextReadLimit) {
        result.cut = true;
        bytes.truncate(kTextReadLimit);
    }
    // A UTF-8 byte-order mark at the start is no text, whichever way the rest reads.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    const QString text = decodeText(bytes, result.cut);
    bytes = QByteArray();
    const auto take = [&](qsizetype start, qsizetype stop) {
        const qsizetype cutAt = lineCutAt(text, start, stop);
        if (cutAt == stop)
            result.lines << text.mid(start, stop - start);
        else
            result.lines << text.mid(start, cutAt - start) + QLatin1String(kCutLineMark);
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size() && result.lines.size() < kTextLineCountLimit; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            take(start, i);
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) {
        if (result.lines.size() < kTextLineCountLimit)
            take(start, text.size());
        else
            result.linesCut = true;
    } else if (!result.cut && start > 0 && text.at(start - 1) == QLatin1Char('\n') &&
               (start < 2 || text.at(start - 2) != QLatin1Char('\r'))) {
        result.endsInLineFeed = true;
    }
    return result;
}

QStringList ReadTextLines(const QString& path) {
    return ReadBoundedTextLines(path).lines;
}

} // namespace modLinux
