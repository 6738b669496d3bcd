#pragma once
// Registry operations that name the root by a small index: 0 classes root,
// 1 current user, 2 local machine, 3 users, 5 current configuration.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace kestrim::Registry_Bas {

// String: its text up to the first NUL; DWORD: decimal; binary: one
// character per byte; anything else or nothing there: "".
QString ReadValue(int hive, const QString& keyPath, const QString& valueName);
// The part before the first delimiter; text keeps the part after it (the
// whole text, and text becomes empty, when there is no delimiter).
QString SplitFirst(QString& text, const QString& delimiter);
// Creates every level of the path from the top.
void CreateKeyPath(int hive, const QString& keyPath);
void CreateSubkey(int hive, const QString& parentPath, const QString& name);
// Writes byteCount bytes of data with the given type.
void WriteValue(int hive, const QString& keyPath, const QString& valueName, std::uint32_t type,
                const QByteArray& data, int byteCount);
void WriteString(int hive, const QString& keyPath, const QString& valueName, const QString& text);
// One byte per character.
void WriteBinary(int hive, const QString& keyPath, const QString& valueName, const QString& text);
// The number's four bytes, low byte first.
void WriteDword(int hive, const QString& keyPath, const QString& valueName, std::int32_t number);
void DeleteKeyByIndex(int hive, const QString& keyPath);
void DeleteValueByIndex(int hive, const QString& keyPath, const QString& valueName);

} // namespace kestrim::Registry_Bas
