/*
 * Wraps the platform registry layer in indexed registry helpers and a per-user settings store. The
 * indexed helpers map a 16-bit root number to a root handle with rootOf and open keys through
 * ScopedKey. Each runs its work inside RegistryOperation, together with its identity text and a
 * builder of its argument list for the error report. Values are written as UTF-8 bytes and read
 * back through valueText according to their registry type. GetSetting, SaveSetting and
 * DeleteSetting work under one fixed path below HKEY_CURRENT_USER, with one subkey per application
 * and section.
 */
#include "app/core/modRegistry.h"

#include "app/core/registryfault.h"
#include "platform/registry/registry.h"

#include <QtEndian>

namespace reg = platform::registry;

namespace modRegistry {
namespace {

// Settings keys are this root, then appName, a backslash and section: appName "App" and section
// "Login" end in ...\App\Login.
const QString kSettingsRoot = QStringLiteral("Software\\Corvalis\\Application Settings\\");

// The root handle of an index. A negative index is an overflow (the index
// is a 16-bit root number, 0 to 3, for every caller) and is raised; indexes
// above 3 give a handle that opens nothing.
reg::HKEY rootOf(std::int16_t index) {
    if (index < 0) RaiseRegistryFault(errOverflow);
    // Index 0 is HKEY_CLASSES_ROOT and each further index adds one to that handle value, so
    // rootOf(1) is the next root number.
    return reg::HKEY_CLASSES_ROOT + static_cast<reg::HKEY>(index);
}

// Windows-1252 for the bytes 0x80..0x9F; the rest matches Latin-1. Unassigned
// codes keep their C1 value.
QChar ansiChar(unsigned char byte) {
    static const char16_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Bytes below 0x80 and from 0xA0 up map to the same code point, e.g. 0xE9 gives U+00E9.
    return byte >= 0x80 && byte < 0xA0 ? QChar(k80[byte - 0x80]) : QChar(byte);
}

QString settingsKey(const QString& appName, const QString& section) {
    return kSettingsRoot + appName + QLatin1Char('\\') + section;
}

QString valueText(const QByteArray& data, std::uint32_t type) {
    switch (type) {
    case reg::REG_SZ: {
        const qsizetype nul = data.indexOf('\0');
        // The text ends at the first NUL, so a stored terminator and anything after it are
        // dropped.
        return QString::fromUtf8(nul < 0 ? data : data.left(nul));
    }
    case reg::REG_BINARY: {
        QString text;
        text.reserve(data.size());
        for (const char c : data)
            text.append(ansiChar(static_cast<unsigned char>(c)));
        return text;
    }
    case reg::REG_DWORD: {
        if (data.size() > 4) // does not fit the 32-bit read buffer
            return QString();
        QByteArray number = data;
        // Shorter data is zero-padded and read as signed little-endian: bytes FF FF FF FF give
        // "-1", the single byte 2A gives "42".
        if (number.size() < 4) number.append(QByteArray(4 - number.size(), '\0'));
        return QString::number(qFromLittleEndian<qint32>(number.constData()));
    }
    case reg::REG_MULTI_SZ: {
        // The read buffer is one character longer than the data.
        QString text = QString::fromUtf8(data);
        text.append(QChar(0));
        // Every NUL, the appended one included, becomes '#', so the text always ends in '#': data
        // "a" gives "a#".
        text.replace(QChar(0), QLatin1Char('#'));
        return text;
    }
    default:
        // Any other type reads as empty text.
        return QString();
    }
}

} // namespace

bool RegKeyExist(std::int16_t KeyIndex, const QString& SubKey) {
    // The key counts as existing when it opens. The ErrValue builder feeds only the error report.
    return RegistryOperation(
        "Registry.RegKeyExist(KeyIndex%,SubKey)", [&] { return ErrValue{KeyIndex, SubKey}; },
        [&] { return reg::ScopedKey(rootOf(KeyIndex), SubKey).ok(); });
}

bool RegSZExist(std::int16_t KeyIndex, const QString& SubKey, const QString& Name) {
    return RegistryOperation(
        "Registry.RegSZExist(KeyIndex%,SubKey,Name)", [&] { return ErrValue{KeyIndex, SubKey, Name}; },
        [&] {
            reg::ScopedKey key(rootOf(KeyIndex), SubKey);
            // Null type and data pointers ask only whether the value is present.
            return key.ok() && reg::RegQueryValueEx(key.handle(), Name, nullptr, nullptr) == reg::ERROR_SUCCESS;
        });
}

QString Reg_GetValue(std::int16_t KeyIndex, const QString& SubKey, const QString& Name) {
    return RegistryOperation(
        "Registry.Reg_GetValue(KeyIndex%,SubKey,Name)", [&] { return ErrValue{KeyIndex, SubKey, Name}; },
        [&] {
            reg::ScopedKey key(rootOf(KeyIndex), SubKey);
            if (!key.ok()) return QString();
            std::uint32_t type = reg::REG_NONE;
            QByteArray data;
            // A key that does not open or a missing value gives empty text, the same as an empty
            // stored value.
            if (reg::RegQueryValueEx(key.handle(), Name, &type, &data) != reg::ERROR_SUCCESS) return QString();
            return valueText(data, type);
        });
}

// Takes a raw root handle and runs outside RegistryOperation, unlike the indexed helpers.
QStringList Reg_GetAllKeys(std::uint32_t hKey, const QString& sFolder) {
    // The list starts with one empty entry, so the result is never empty. It stays that way for a
    // missing key or one with no named values. Otherwise the first name overwrites it.
    QStringList names{QString()};
    reg::ScopedKey key(hKey, sFolder);
    if (!key.ok()) return names;
    bool first = true;
    QString name;
    // Enumeration stops at the first index that does not succeed. Unnamed (default) values are
    // skipped.
    for (std::uint32_t i = 0; reg::RegEnumValue(key.handle(), i, &name) == reg::ERROR_SUCCESS; ++i) {
        if (name.isEmpty()) continue;
        if (first)
            names[0] = name;
        else
            names.append(name);
        first = false;
    }
    return names;
}

bool Reg_SetString(std::int16_t mainkey, const QString& key, const QString& sch, const QString& wrt) {
    return RegistryOperation(
        "Registry.Reg_SetString(mainkey%,key$,sch$,wrt$)",
        [&] { return ErrValue{mainkey, key, sch, RegistryText(wrt, sch)}; },
        [&] {
            // rootOf runs first, so a negative index raises before any key is created.
            rootOf(mainkey);
            RegCreate(mainkey, key);
            // lByte is the full UTF-8 byte count, so the whole value is stored with no terminator.
            return RegSetValue(mainkey, key, sch, reg::REG_SZ, wrt, static_cast<std::int32_t>(wrt.toUtf8().size()));
        });
}

void RegCreate(std::int16_t mainkey, const QString& key) {
    RegistryOperation(
        "Registry.RegCreate(mainkey%,key$)", [&] { return ErrValue{mainkey, key}; },
        [&] {
            rootOf(mainkey);
            QString rest = key;
            QString path;
            // Creates each level in turn. For "A\B\C" it makes A under the root, then B under A,
            // and finally C under A\B after the loop.
            while (rest.contains(QLatin1Char('\\'))) {
                const QString part = ZeichenNext(rest, QStringLiteral("\\"));
                RegCreateKey(mainkey, path, part);
                if (!path.isEmpty()) path += QLatin1Char('\\');
                path += part;
            }
            RegCreateKey(mainkey, path, rest);
        });
}

void RegCreateKey(std::int16_t KeyIndex, const QString& SubKey, const QString& NewSubKey) {
    RegistryOperation(
        "Registry.RegCreateKey(KeyIndex,SubKey,NewSubKey)", [&] { return ErrValue{KeyIndex, SubKey, NewSubKey}; },
        [&] {
            reg::ScopedKey parent(rootOf(KeyIndex), SubKey);
            // A parent that does not open means nothing is created, with no error.
            if (!parent.ok()) return;
            reg::HKEY child = 0;
            // The new handle is closed at once, since only the key's existence matters.
            if (reg::RegCreateKeyEx(parent.handle(), NewSubKey, &child) == reg::ERROR_SUCCESS)
                reg::RegCloseKey(child);
        });
}

bool RegSetValue(std::int16_t KeyIndex, const QString& SubKey, const QString& Name, std::int32_t lTyp,
                 const QString& Wert, std::int32_t lByte) {
    return RegistryOperation(
        "Registry.RegSetValue(KeyIndex%,SubKey,Name,lTyp&,Wert,lByte&)",
        [&] { return ErrValue{KeyIndex, SubKey, Name, lTyp, RegistryText(Wert, Name), lByte}; },
        [&] {
            reg::ScopedKey key(rootOf(KeyIndex), SubKey);
            // A negative byte count or type gives false without writing.
            if (!key.ok() || lByte < 0 || lTyp < 0) return false;
            const QByteArray bytes = Wert.toUtf8();
            // Only the first lByte bytes are stored; a count above the length stores them all.
            return reg::RegSetValueEx(key.handle(), Name, static_cast<std::uint32_t>(lTyp), bytes.left(lByte)) ==
                   reg::ERROR_SUCCESS;
        });
}

void Reg_DeleteValue(std::int16_t KeyIndex, const QString& key, const QString& sch) {
    RegistryOperation(
        "Registry.Reg_DeleteValue(KeyIndex%,key$,sch$)", [&] { return ErrValue{KeyIndex, key, sch}; },
        [&] {
            reg::ScopedKey k(rootOf(KeyIndex), key);
            // A missing key or value is ignored.
            if (k.ok()) reg::RegDeleteValue(k.handle(), sch);
        });
}

void Reg_DeleteKey(std::int16_t KeyIndex, const QString& key) {
    RegistryOperation(
        "Registry.Reg_DeleteKey(KeyIndex%,key$)", [&] { return ErrValue{KeyIndex, key}; },
        [&] { reg::RegDeleteKey(rootOf(KeyIndex), key); });
}

QString ZeichenNext(QString& a, const QString& ch) {
    // Splits a at the first ch: it returns the text before it and leaves the rest in a. For a =
    // "A\B" it returns "A" and leaves "B". Without ch it returns all of a and empties it.
    const qsizetype at = a.indexOf(ch, 0, Qt::CaseSensitive);
    if (at < 0) {
        QString all = a;
        a.clear();
        return all;
    }
    const QString before = a.left(at);
    a = a.mid(at + ch.size());
    return before;
}

QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue) {
    reg::ScopedKey k(reg::HKEY_CURRENT_USER, settingsKey(appName, section));
    if (!k.ok()) return defaultValue;
    std::uint32_t type = reg::REG_NONE;
    QByteArray data;
    // A missing key, a missing value or a type other than REG_SZ all give the default.
    if (reg::RegQueryValueEx(k.handle(), key, &type, &data) != reg::ERROR_SUCCESS || type != reg::REG_SZ)
        return defaultValue;
    // Unlike Reg_GetValue, the bytes are not cut at a NUL.
    return QString::fromUtf8(data);
}

bool SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& value) {
    reg::HKEY k = 0;
    // A section key that cannot be created or opened gives false without writing.
    if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, settingsKey(appName, section), &k) != reg::ERROR_SUCCESS)
        return false;
    const bool stored = reg::RegSetValueEx(k, key, reg::REG_SZ, value.toUtf8()) == reg::ERROR_SUCCESS;
    // The handle is closed whether or not the write succeeded.
    reg::RegCloseKey(k);
    return stored;
}

void DeleteSetting(const QString& appName, const QString& section, const QString& key) {
    const QString path = settingsKey(appName, section);
    // A named key removes only that value. An empty key deletes the whole section key below.
    if (!key.isEmpty()) {
        reg::ScopedKey k(reg::HKEY_CURRENT_USER, path);
        if (k.ok()) reg::RegDeleteValue(k.handle(), key);
        return;
    }
    // A section holds values only; it has no subkeys of its own.
    reg::RegDeleteKey(reg::HKEY_CURRENT_USER, path);
}

} // namespace modRegistry
