/*
 * Converts between text and single-byte strings, one byte per character, with decoding stopping at
 * the first zero byte.
 */
#include "diag/engine/NetWareAPI.h"

#include "diag/engine/NulText.h"

namespace kestrim::NetWareAPI {

QByteArray StringToBytes(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text)
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    return bytes;
}

QString BytesToString(const QByteArray& bytes) {
    return QString::fromLatin1(upToNul(bytes));
}

} // namespace kestrim::NetWareAPI
