#pragma once
// A registry object that holds a root key and a path: its value and key
// operations work on KeyRoot + "\" + Subkey below hkey, in this machine's
// settings store (the hive file, opened through the diagnostic's view of
// it). Another computer's store is neither read nor written: no operation
// takes a computer's name, so what the report reads is this machine's.
#include "diag/engine/DiagHive.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kestrim {

class RegistryRoutines {
public:
    hive::HKEY hkey = 0;
    QString KeyRoot;
    QString Subkey;

    bool KeyExists();
    // "0" when KeyRoot\KeyName (default Subkey) exists or was created, else "".
    QString CreateKey(const QString& KeyName = QString());
    bool DeleteKey(const QString& KeyName);
    // The hive's result code (0 on success).
    std::int32_t DeleteValue(const QString& ValueName);
    // Subkey names of KeyName below hKey (of hKey itself when KeyName is empty).
    QStringList EnumRegistryKeys(hive::HKEY hKey, const QString& KeyName);
    // (name, data) of every value, data by type as GetRegistryValue reads it
    // (binary as blank-separated hexadecimal, multi-strings joined by ",").
    QList<QPair<QString, QVariant>> EnumRegistryValues(hive::HKEY hKey, const QString& KeyName);
    // The value by type: string, expanded string, QByteArray, qint32 or the
    // multi-string without its closing NULs; DefaultValue when missing.
    QVariant GetRegistryValue(const QString& ValueName, const QVariant& DefaultValue = QVariant());
    // DType 1, 2, 7 strings, 3 binary (QByteArray), 4 DWORD; other types write
    // nothing and answer true.
    bool SetRegistryValue(const QString& ValueName, const QVariant& value, std::uint32_t DType);
    // Cuts item at its first NUL and returns it.
    static QString TrimNull(QString& item);

    // %NAME% replaced by the environment variable's value; unknown names kept.
    static QString expandEnvironment(const QString& text);

private:
    QString keyPath() const;
    QString keyPath(const QString& name) const;
};

} // namespace kestrim
