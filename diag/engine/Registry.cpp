/*
 * Wraps the diagnostic's hive view in a class that reads and writes values, lists keys and values,
 * and deletes them, each addressed by a root handle and a subkey path. Every method opens its key
 * afresh through hiveOrMachine, so a root of 0 reaches the local machine. Failure shows as an
 * empty or absent result, not an error code. dwordText and typeName give the text forms that the
 * reads and listings share.
 */
#include "diag/engine/Registry.h"

#include "diag/engine/NulText.h"

#include <QtEndian>

namespace reg = platform::registry;

namespace kestrim {
namespace {

// GetRegistryValue reads a value as "" when its data is longer than this many bytes.
constexpr qsizetype kBufferBytes = 260;

hive::HKEY hiveOrMachine(hive::HKEY h) {
    return h == 0 ? hive::HKEY_LOCAL_MACHINE : h;
}

} // namespace

QString Registry::dwordText(const QByteArray& data) {
    // A value of 255 gives "&HFF": no leading zeros, digits in upper case.
    return QStringLiteral("&H") + QString::number(hive::dwordOf(data), 16).toUpper();
}

QString Registry::typeName(std::uint32_t type) {
    static const char* const names[] = {"REG_NONE",  "REG_SZ",   "REG_EXPAND_SZ", "REG_BINARY",       "REG_DWORD",
                                        "REG_DWORD_BIG_ENDIAN", "REG_LINK", "REG_MULTI_SZ", "REG_RESOURCE_LIST"};
    // The array index is the type code, so codes 0 to 8 have a name and any higher code gives
    // "UNKNOWN_TYPE".
    return type < std::size(names) ? QString::fromLatin1(names[type]) : QStringLiteral("UNKNOWN_TYPE");
}

QVariant Registry::GetRegistryValue(const QString& xi_strSubKey, const QString& xi_strValueName,
                                    hive::HKEY xi_lngRegistryHive) {
    hive::Key key;
    // An invalid QVariant here, unlike the empty string below, lets the caller tell a missing key
    // from a missing or too long value.
    if (hive::open(hiveOrMachine(xi_lngRegistryHive), xi_strSubKey, key) != reg::ERROR_SUCCESS) return QVariant();
    std::uint32_t type = reg::REG_NONE;
    QByteArray data;
    if (hive::queryValue(key, xi_strValueName, &type, &data) != reg::ERROR_SUCCESS || data.size() > kBufferBytes)
        return QString();
    if (type == reg::REG_DWORD) return dwordText(data);
    // Text stops at the first NUL, which drops a string's terminator and keeps only the first
    // string of a multi-string.
    return hive::textOf(upToNul(data));
}

void Registry::SetRegistryValue(const QString& xi_strSubKey, const QString& xi_strValueName,
                                const QString& xi_strValue, hive::HKEY xi_lngRegistryHive,
                                std::uint32_t xi_lngValueType) {
    if (xi_lngValueType == 0) xi_lngValueType = reg::REG_SZ;
    hive::Key key;
    // The key is created when missing, even when the type then turns out to write nothing.
    if (hive::create(hiveOrMachine(xi_lngRegistryHive), xi_strSubKey, key) != reg::ERROR_SUCCESS) return;
    if (xi_lngValueType == reg::REG_SZ) {
        hive::setValue(key, xi_strValueName, reg::REG_SZ, hive::bytesOf(xi_strValue));
    } else if (xi_lngValueType == reg::REG_DWORD) {
        // A text that is no 32-bit number writes nothing, as its conversion fails.
        bool ok = false;
        const qint64 number = xi_strValue.trimmed().toLongLong(&ok);
        // The range test keeps "-5" but drops "4294967295", which does not fit a signed 32-bit
        // number.
        if (!ok || number < INT32_MIN || number > INT32_MAX) return;
        QByteArray data(4, '\0');
        qToLittleEndian(static_cast<std::int32_t>(number), data.data());
        hive::setValue(key, xi_strValueName, reg::REG_DWORD, data);
    }
}

std::optional<QList<Registry::KeyEntry>> Registry::EnumerateRegistryKeys(const QString& xi_strSubKey,
                                                                         hive::HKEY xi_lngRegistryHive) {
    hive::Key key;
    if (hive::open(hiveOrMachine(xi_lngRegistryHive), xi_strSubKey, key) != reg::ERROR_SUCCESS) return std::nullopt;
    QList<KeyEntry> keys;
    QString name;
    for (std::uint32_t i = 0; hive::enumKey(key, i, &name) == reg::ERROR_SUCCESS; ++i)
        keys.append({name, QString()}); // the hive keeps no class names
    return keys;
}

std::optional<QList<Registry::ValueEntry>> Registry::EnumerateRegistryValues(const QString& xi_strSubKey,
                                                                             hive::HKEY xi_lngRegistryHive) {
    hive::Key key;
    if (hive::open(hiveOrMachine(xi_lngRegistryHive), xi_strSubKey, key) != reg::ERROR_SUCCESS) return std::nullopt;
    QList<ValueEntry> values;
    QString name;
    std::uint32_t type = reg::REG_NONE;
    QByteArray data;
    // Every value, however long its data (a fixed read buffer would end the list).
    for (std::uint32_t i = 0; hive::enumValue(key, i, &name, &type, &data) == reg::ERROR_SUCCESS; ++i)
        values.append({name, type == reg::REG_DWORD ? dwordText(data) : hive::textOf(data), typeName(type)});
    return values;
}

bool Registry::DeleteRegistryKey(const QString& xi_strSubKey, hive::HKEY xi_lngRegistryHive) {
    if (xi_strSubKey.trimmed().isEmpty()) return false;
    const qsizetype cut = xi_strSubKey.lastIndexOf(QLatin1Char('\\'));
    // A path without "\" has no parent to open, so "Software" alone is refused. "Software\Foo"
    // opens "Software" first and then deletes the full path.
    if (cut < 0) return false;
    hive::Key parent;
    if (hive::open(hiveOrMachine(xi_lngRegistryHive), xi_strSubKey.left(cut), parent) != reg::ERROR_SUCCESS)
        return false;
    return hive::deleteKey(hiveOrMachine(xi_lngRegistryHive), xi_strSubKey) == reg::ERROR_SUCCESS;
}

bool Registry::DeleteRegistryValue(const QString& xi_strSubKey, const QString& xi_strValueName,
                                   hive::HKEY xi_lngRegistryHive) {
    hive::Key key;
    if (hive::open(hiveOrMachine(xi_lngRegistryHive), xi_strSubKey, key) != reg::ERROR_SUCCESS) return false;
    return hive::deleteValue(key, xi_strValueName) == reg::ERROR_SUCCESS;
}

} // namespace kestrim
