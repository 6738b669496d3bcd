/*
 * Reads the settings hive by root name and path for the installed-programs module. HiveFromName
 * and JoinKeyPath turn names and parts into a root handle and a path. EnumSubkeys lists a key's
 * children. ReadKeyValue opens a key and hands it to QueryValueText, which turns the raw bytes
 * into text by value type. No function keeps state between calls.
 */
#include "diag/engine/ProgramsInstalled.h"

#include <QtEndian>

namespace reg = platform::registry;

namespace kestrim::ProgramsInstalled {

hive::HKEY HiveFromName(const QString& hiveName) {
    const QString name = hiveName.toUpper();
    if (name == QLatin1String("HKEY_CURRENT_USER")) return hive::HKEY_CURRENT_USER;
    if (name == QLatin1String("HKEY_LOCAL_MACHINE")) return hive::HKEY_LOCAL_MACHINE;
    if (name == QLatin1String("HKEY_USERS")) return hive::HKEY_USERS;
    if (name == QLatin1String("HKEY_CLASSES_ROOT")) return hive::HKEY_CLASSES_ROOT;
    if (name == QLatin1String("HKEY_CURRENT_CONFIG")) return hive::HKEY_CURRENT_CONFIG;
    return 0;
}

QString JoinKeyPath(const QString& part1, const QString& part2, const QString& part3) {
    QStringList parts;
    for (const QString& p : {part1, part2, part3})
        if (!p.isEmpty()) parts.append(p);
    QString path = parts.join(QLatin1Char('\\'));
    // Empty parts are dropped before the join, and a part that already ends in "\" collapses with
    // the joining one: "Software\" and "Run" become "Software\Run". Slashes turn into backslashes
    // only after this collapse, so "a\/b" ends with two.
    path.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return path;
}

std::int32_t EnumSubkeys(QStringList& names, QList<bool>& hasSubkeys, const QString& hiveName,
                         const QString& keyPath, bool withChildren) {
    names.clear();
    hasSubkeys.clear();
    const hive::HKEY root = HiveFromName(hiveName);
    const QString path = JoinKeyPath(keyPath, QString(), QString());
    std::int32_t rc = reg::ERROR_SUCCESS;
    // The key is opened again for each index and closed once the name is read. The loop ends at
    // the first index that the open or the enumeration refuses, so rc stays at success when the
    // list simply runs out.
    for (std::uint32_t index = 0;; ++index) {
        hive::Key key;
        rc = hive::open(root, path, key);
        QString name;
        if (rc != reg::ERROR_SUCCESS || hive::enumKey(key, index, &name) != reg::ERROR_SUCCESS) break;
        key.close();
        // Trailing NUL characters are cut from the returned name before it is stored and joined
        // into the child path.
        while (name.endsWith(QChar(0)))
            name.chop(1);
        names.append(name);
        if (withChildren) {
            hive::Key child;
            QString grandchild;
            // A child counts as having subkeys when it opens and its index 0 enumerates;
            // hasSubkeys then runs parallel to names.
            hasSubkeys.append(hive::open(root, JoinKeyPath(path, name, QString()), child) == reg::ERROR_SUCCESS &&
                              hive::enumKey(child, 0, &grandchild) == reg::ERROR_SUCCESS);
        }
    }
    return rc;
}

QVariant ReadKeyValue(const QString& keyPart1, const QString& keyPart2, const QString& valueName,
                      const QString& defaultText, hive::HKEY hive, const QString& basePath, bool writeAccess) {
    Q_UNUSED(writeAccess) // every key opens with full access
    hive::Key key;
    if (hive::open(hive, JoinKeyPath(basePath, keyPart1, keyPart2), key) != reg::ERROR_SUCCESS) return defaultText;
    QString value;
    std::uint32_t type = reg::REG_NONE;
    // A value of only blanks counts as missing, as does any type that QueryValueText cannot turn
    // into text.
    if (QueryValueText(key, valueName, value, type) != reg::ERROR_SUCCESS || value.trimmed().isEmpty())
        return defaultText;
    return value;
}

std::int32_t QueryValueText(const hive::Key& key, const QString& valueName, QString& value, std::uint32_t& type) {
    value.clear();
    QByteArray data;
    const std::int32_t rc = hive::queryValue(key, valueName, &type, &data);
    if (rc != reg::ERROR_SUCCESS) return rc;
    switch (type) {
    case reg::REG_SZ:
    case reg::REG_EXPAND_SZ:
        if (data.endsWith('\0')) data.chop(1);
        value = hive::textOf(data);
        return rc;
    case reg::REG_BINARY:
        value = hive::hexBytes(data);
        return rc;
    case reg::REG_DWORD:
    case reg::REG_DWORD_BIG_ENDIAN: {
        QByteArray four = data.left(4);
        // Short data is padded with zero bytes to four, so the two bytes 01 00 read as
        // little-endian give 1. Longer data uses only its first four bytes. The number prints
        // signed, so FF FF FF FF gives "-1".
        four.append(QByteArray(4 - four.size(), '\0'));
        const std::uint32_t number = type == reg::REG_DWORD ? qFromLittleEndian<std::uint32_t>(four.constData())
                                                            : qFromBigEndian<std::uint32_t>(four.constData());
        value = QString::number(static_cast<qint32>(number));
        return rc;
    }
    default:
        return -1;
    }
}

} // namespace kestrim::ProgramsInstalled
