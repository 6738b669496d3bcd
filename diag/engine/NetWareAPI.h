#pragma once
#include <QByteArray>
#include <QString>

namespace kestrim::NetWareAPI {

// The character codes of text, from index 0 (one byte each).
QByteArray StringToBytes(const QString& text);
// The text of bytes from index 0 up to the first zero byte.
QString BytesToString(const QByteArray& bytes);

} // namespace kestrim::NetWareAPI
