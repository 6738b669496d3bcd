#include "app/remote/textlines.h"

#include "app/core/ansi.h"
#include "app/core/modHandleErr.h"

#include <QFile>
#include <QStringDecoder>

namespace modLinux {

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
    // A character cut at the bound stays in the decoder's state, not an error.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = Ansi::ToText(bytes);
    bytes.clear();
    const auto take = [&](qsizetype start, qsizetype length) {
        if (length <= kTextLineLimit)
            result.lines << text.mid(start, length);
        else
            result.lines << text.mid(start, kTextLineLimit) + QLatin1String(kCutLineMark);
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            take(start, i - start);
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) take(start, text.size() - start);
    return result;
}

QStringList ReadTextLines(const QString& path) {
    return ReadBoundedTextLines(path).lines;
}

} // namespace modLinux
