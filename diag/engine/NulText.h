#pragma once
// Texts from fixed-size buffers and registry strings end at their first NUL;
// what follows it is padding or garbage.

#include <QByteArray>
#include <QString>

namespace kestrim {

// The part before the first NUL, or all of it when there is none.
inline QByteArray upToNul(const QByteArray& data) {
    const qsizetype nul = data.indexOf('\0');
    return nul < 0 ? data : data.left(nul);
}

inline QString upToNul(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

} // namespace kestrim
