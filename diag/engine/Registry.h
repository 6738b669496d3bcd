#pragma once
// The diagnostic's registry class for values and key lists by hive handle and
// path. Every operation ignores errors and goes on; a hive of 0 means the
// local machine.
#include "diag/engine/DiagHive.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace kestrim {

class Registry {
public:
    struct KeyEntry {
        QString name;
        QString className;
    };
    struct ValueEntry {
        QString name;
        QString data;
        QString typeName;
    };

    // Invalid (Empty) when the key cannot be opened; else the value's text as
    // read into 260 bytes: "&H" + hexadecimal for a DWORD, other types up to
    // their first NUL, "" for a missing or longer value.
    QVariant GetRegistryValue(const QString& xi_strSubKey, const QString& xi_strValueName,
                              hive::HKEY xi_lngRegistryHive);
    // Type 0 counts as 1; type 1 writes a string, 4 a DWORD; others nothing.
    void SetRegistryValue(const QString& xi_strSubKey, const QString& xi_strValueName, const QString& xi_strValue,
                          hive::HKEY xi_lngRegistryHive, std::uint32_t xi_lngValueType);
    // The subkeys in enumeration order; nullopt when the key cannot be opened.
    std::optional<QList<KeyEntry>> EnumerateRegistryKeys(const QString& xi_strSubKey, hive::HKEY xi_lngRegistryHive);
    // Every value with its text and type name; nullopt when the key cannot be opened.
    std::optional<QList<ValueEntry>> EnumerateRegistryValues(const QString& xi_strSubKey,
                                                             hive::HKEY xi_lngRegistryHive);
    // False for a blank path or one without "\".
    bool DeleteRegistryKey(const QString& xi_strSubKey, hive::HKEY xi_lngRegistryHive);
    bool DeleteRegistryValue(const QString& xi_strSubKey, const QString& xi_strValueName,
                             hive::HKEY xi_lngRegistryHive);

    // "&H" + the upper-case hexadecimal digits of a DWORD's bit pattern.
    static QString dwordText(const QByteArray& data);
    // The type names of EnumerateRegistryValues.
    static QString typeName(std::uint32_t type);
};

} // namespace kestrim
