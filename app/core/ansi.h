#pragma once
// The single-byte code page of stored texts and logs: Windows-1252. Each of
// the 256 byte values maps to exactly one character and back, so a round trip
// keeps every byte (the five bytes 1252 leaves undefined map to the C1
// control characters of the same value). A character outside the code page
// becomes "?" (63).

#include <QByteArray>
#include <QString>

namespace Ansi {

QString ToText(QByteArrayView bytes);
QByteArray FromText(QStringView text);
// The code of one character (63 when the code page lacks it).
unsigned char CodeOf(QChar c);
QChar CharOf(unsigned char code);

} // namespace Ansi
