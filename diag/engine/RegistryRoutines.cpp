/*
 * Works on one key chosen by the object's fields: hkey, KeyRoot and Subkey are set first. keyPath
 * then joins KeyRoot + "\" + Subkey (or another name) for each call, and each call opens the key
 * anew. GetRegistryValue and SetRegistryValue convert between the hive's bytes and QVariant by
 * value type. Expanded strings resolve their %NAME% references through expandEnvironment. The two
 * listing functions take their own root and path instead of the fields.
 */
#include "diag/engine/RegistryRoutines.h"

#include "diag/engine/NulText.h"

#include <QRegularExpression>
#include <QtEndian>

namespace reg = platform::registry;

namespace kestrim {

QString RegistryRoutines::keyPath() const {
    return keyPath(Subkey);
}

QString RegistryRoutines::keyPath(const QString& name) const {
    return KeyRoot + QLatin1Char('\\') + name;
}

bool RegistryRoutines::KeyExists() {
    hive::Key key;
    return hive::open(hkey, keyPath(), key) == reg::ERROR_SUCCESS;
}

QString RegistryRoutines::CreateKey(const QString& KeyName) {
    hive::Key key;
    const QString name = KeyName.isEmpty() ? Subkey : KeyName;
    return hive::create(hkey, keyPath(name), key) == reg::ERROR_SUCCESS ? QStringLiteral("0") : QString();
}

bool RegistryRoutines::DeleteKey(const QString& KeyName) {
    return hive::deleteKey(hkey, keyPath(KeyName)) == reg::ERROR_SUCCESS;
}

std::int32_t RegistryRoutines::DeleteValue(const QString& ValueName) {
    hive::Key key;
    const std::int32_t rc = hive::open(hkey, keyPath(), key);
    if (rc != reg::ERROR_SUCCESS) return rc;
    return hive::deleteValue(key, ValueName);
}

QStringList RegistryRoutines::EnumRegistryKeys(hive::HKEY hKey, const QString& KeyName) {
    QStringList names;
    hive::Key key;
    if (hive::open(hKey, KeyName, key) != reg::ERROR_SUCCESS) return names;
    QString name;
    for (std::uint32_t i = 0; hive::enumKey(key, i, &name) == reg::ERROR_SUCCESS; ++i)
        names.append(name);
    return names;
}

QList<QPair<QString, QVariant>> RegistryRoutines::EnumRegistryValues(hive::HKEY hKey, const QString& KeyName) {
    QList<QPair<QString, QVariant>> values;
    hive::Key key;
    if (hive::open(hKey, KeyName, key) != reg::ERROR_SUCCESS) return values;
    QString name;
    std::uint32_t type = reg::REG_NONE;
    QByteArray data;
    for (std::uint32_t i = 0; hive::enumValue(key, i, &name, &type, &data) == reg::ERROR_SUCCESS; ++i) {
        QVariant item;
        switch (type) {
        case reg::REG_SZ: item = hive::textOf(data.endsWith('\0') ? data.chopped(1) : data); break;
        case reg::REG_EXPAND_SZ:
            item = expandEnvironment(hive::textOf(data.endsWith('\0') ? data.chopped(1) : data));
            break;
        case reg::REG_BINARY: item = hive::hexBytes(data); break;
        case reg::REG_DWORD: item = static_cast<qint32>(hive::dwordOf(data)); break;
        case reg::REG_MULTI_SZ: {
            QByteArray strings = data;
            // Every trailing NUL goes before the inner NULs become commas: "a\0b\0\0" gives "a,b".
            while (strings.endsWith('\0'))
                strings.chop(1);
            item = hive::textOf(strings).replace(QChar(0), QLatin1Char(','));
            break;
        }
        // Types without a rule, such as REG_NONE, still appear in the list, with an empty text.
        default: item = QString(); break;
        }
        values.append({name, item});
    }
    return values;
}

QVariant RegistryRoutines::GetRegistryValue(const QString& ValueName, const QVariant& DefaultValue) {
    hive::Key key;
    // A key that cannot be opened gives an empty string, not DefaultValue.
    if (hive::open(hkey, keyPath(), key) != reg::ERROR_SUCCESS) return QString();
    std::uint32_t type = reg::REG_NONE;
    QByteArray data; // the hive hands out the whole value, however long
    if (hive::queryValue(key, ValueName, &type, &data) != reg::ERROR_SUCCESS) return DefaultValue;
    const auto withoutNul = [](QByteArray bytes) {
        if (bytes.endsWith('\0')) bytes.chop(1);
        return bytes;
    };
    switch (type) {
    case reg::REG_SZ:
        // Only data of zero bytes gives DefaultValue; a lone terminator reads as "".
        return data.isEmpty() ? DefaultValue : QVariant(hive::textOf(withoutNul(data)));
    case reg::REG_EXPAND_SZ:
        return expandEnvironment(hive::textOf(withoutNul(data)));
    case reg::REG_BINARY:
        return data;
    case reg::REG_DWORD:
        return static_cast<qint32>(hive::dwordOf(data));
    case reg::REG_MULTI_SZ: {
        // A multi-string whose first string is empty answers DefaultValue.
        if (upToNul(data).isEmpty()) return DefaultValue;
        QByteArray strings = data;
        // At most two closing NULs are cut, so "a\0b\0\0" gives "a\0b" with its inner NUL kept,
        // unlike the comma-joined form of EnumRegistryValues.
        for (int i = 0; i < 2 && strings.endsWith('\0'); ++i)
            strings.chop(1);
        return hive::textOf(strings);
    }
    default:
        return DefaultValue;
    }
}

bool RegistryRoutines::SetRegistryValue(const QString& ValueName, const QVariant& value, std::uint32_t DType) {
    hive::Key key;
    if (hive::open(hkey, keyPath(), key) != reg::ERROR_SUCCESS) return false;
    QByteArray data;
    switch (DType) {
    case reg::REG_SZ:
    case reg::REG_EXPAND_SZ:
    case reg::REG_MULTI_SZ: data = hive::bytesOf(value.toString()); break;
    case reg::REG_BINARY: data = value.toByteArray(); break;
    case reg::REG_DWORD: {
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        if (!ok) return false;
        data.resize(4);
        // Only the low 32 bits are written, little-endian, so -1 becomes FF FF FF FF and
        // 4294967296 becomes 0.
        qToLittleEndian(static_cast<std::uint32_t>(number), data.data());
        break;
    }
    // Unknown types leave the key untouched but report success.
    default: return true;
    }
    return hive::setValue(key, ValueName, DType, data) == reg::ERROR_SUCCESS;
}

QString RegistryRoutines::TrimNull(QString& item) {
    // The argument itself is shortened, and its new value is also returned.
    item = upToNul(item);
    return item;
}

QString RegistryRoutines::expandEnvironment(const QString& text) {
    // A name needs at least one character, so "%%" is left as it is. Matches do not overlap, so in
    // "%A%B%" only "%A%" is a candidate.
    static const QRegularExpression variable(QStringLiteral("%([^%]+)%"));
    QString out;
    qsizetype last = 0;
    for (auto it = variable.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QByteArray name = m.captured(1).toLocal8Bit();
        // With HOME set to "/root", "%HOME%\x" gives "/root\x"; an unset name keeps its whole
        // "%NAME%" text.
        out += qEnvironmentVariableIsSet(name.constData()) ? qEnvironmentVariable(name.constData()) : m.captured(0);
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

} // namespace kestrim
