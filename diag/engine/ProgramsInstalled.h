#pragma once
// The registry part of the installed-programs module: roots by name, key
// lists and value reads with a default.
#include "diag/engine/DiagHive.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kestrim::ProgramsInstalled {

// The root handle of "HKEY_CURRENT_USER" and the like (any case); 0 otherwise.
hive::HKEY HiveFromName(const QString& hiveName);
// The non-empty parts joined by "\"; then "\\" becomes "\", and after that
// every "/" becomes "\".
QString JoinKeyPath(const QString& part1, const QString& part2, const QString& part3);
// The subkey names of keyPath; with withChildren, whether each has subkeys of
// its own. Returns the result code of the last open.
std::int32_t EnumSubkeys(QStringList& names, QList<bool>& hasSubkeys, const QString& hiveName,
                         const QString& keyPath, bool withChildren);
// The value's text, or defaultText when the key or value is missing or blank.
QVariant ReadKeyValue(const QString& keyPart1, const QString& keyPart2, const QString& valueName,
                      const QString& defaultText, hive::HKEY hive, const QString& basePath, bool writeAccess);
// String types: the text; binary: blank-separated hexadecimal; DWORDs: the
// number. -1 for other types, else the hive's result code.
std::int32_t QueryValueText(const hive::Key& key, const QString& valueName, QString& value, std::uint32_t& type);

} // namespace kestrim::ProgramsInstalled
