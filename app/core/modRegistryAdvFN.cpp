/*
 * Typed reads and writes of registry values, plus whole-key copy, delete and rename, built on
 * platform::registry, with each key opened through a local ScopedKey for one call. QueryValue
 * opens a key and hands the read to QueryValueEx, which turns the raw bytes into a QVariant
 * according to the type the caller asked for. SetKeyValue, GetPathDepth, DeleteKey and RenameKey
 * run their bodies inside RegistryOperation, so a conversion fault raised by RaiseRegistryFault
 * collects each operation's identity and arguments on its way up. RenameKey is CopyKey followed by
 * DeleteKey, and both of those recurse over subkeys.
 */
#include "app/core/modRegistryAdvFN.h"

#include "app/core/registryfault.h"
#include "platform/registry/registry.h"

#include <QStringList>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace reg = platform::registry;

namespace modRegistryAdvFN {
namespace {

bool isArray(const QVariant& v) {
    // Both list kinds count as arrays; a QByteArray is tested separately by the callers that need
    // to tell bytes from lists.
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

// The 32-bit number a value converts to: a number or the text of one,
// fractions rounded to the nearest (a half to the even neighbour); nothing
// converts to 0. Anything else is a type mismatch, a number beyond 32 bits
// an overflow.
qint32 toLong(const QVariant& value) {
    // An empty variant converts to 0 without a fault, so SetKeyValue stores an empty DWORD value
    // as 0.
    if (!value.isValid()) return 0;
    const int type = value.typeId();
    // Byte arrays are refused even though QVariant could parse digit bytes such as "12", so raw
    // data is never read as a number.
    if (isArray(value) || type == QMetaType::QByteArray) RaiseRegistryFault(errTypeMismatch, "SetKeyValue");
    bool ok = false;
    double number = 0;
    // Integers and integer text are tried exactly first, so a 64-bit number is not rounded through
    // double; floating values skip this step and are rounded by nearbyint instead, for example
    // "2.5" gives 2 and 3.5 gives 4.
    if (type != QMetaType::Double && type != QMetaType::Float) number = double(value.toLongLong(&ok));
    if (!ok) number = std::nearbyint(value.toDouble(&ok));
    if (!ok) RaiseRegistryFault(errTypeMismatch, "SetKeyValue");
    // Written as a negation so that NaN, which fails both comparisons, is an overflow too, as is
    // 2147483648.
    if (!(number >= std::numeric_limits<qint32>::min() && number <= std::numeric_limits<qint32>::max()))
        RaiseRegistryFault(errOverflow, "SetKeyValue");
    return static_cast<qint32>(number);
}

bool isTextType(std::int64_t type) {
    // The three text types, 1, 2 and 7, share UTF-8 storage and NUL handling in both reads and
    // writes.
    return type == reg::REG_SZ || type == reg::REG_EXPAND_SZ || type == reg::REG_MULTI_SZ;
}

// A key path compared as the hive compares it: empty parts dropped, case folded.
QString normalPath(const QString& path) {
    // For example "Software\\\\App\\" and "software\\app" both become "software\\app", so
    // spellings that differ only in case or separators compare equal.
    QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (QString& part : parts)
        part = part.toCaseFolded();
    return parts.join(QLatin1Char('\\'));
}

QByteArray dwordBytes(qint32 value) {
    QByteArray bytes(4, '\0');
    // Stored little-endian as the hive's DWORD layout: 1 becomes the bytes 01 00 00 00.
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Stored text data written back with exactly one terminating NUL.
QByteArray withOneNul(QByteArray data) {
    // Adds a NUL only when none ends the data: "ab" and "ab\0" both become "ab\0", while "ab\0\0"
    // keeps both NULs.
    if (data.endsWith('\0')) data.chop(1);
    data.append('\0');
    return data;
}

} // namespace

bool KeyExists(std::uint32_t MainKey, const QString& SubKey) {
    // A key counts as existing only when it opens; a key that is present but refuses to open reads
    // as missing.
    return reg::ScopedKey(MainKey, SubKey).ok();
}

TaggedValue QueryValue(std::uint32_t MainKey, const QString& SubKey, const QString& strValueName,
                       std::int32_t& lngType) {
    reg::ScopedKey key(MainKey, SubKey);
    // lngType is left as passed when the key does not open, and the result code of QueryValueEx is
    // not passed on.
    if (!key.ok()) return TaggedValue();
    TaggedValue value;
    QueryValueEx(key.handle(), strValueName, value, lngType);
    return value;
}

std::int32_t QueryValueEx(std::uint32_t lngKeyHandle, const QString& strValueName,
                          TaggedValue& varRetrievedValue, std::int32_t& lngType) {
    // Kept because lngType is overwritten with the stored type below; the data are still read by
    // the type asked for, so asking 4 for the bytes 31 32 00 yields 12849.
    const std::int32_t asked = lngType;
    if (!isTextType(asked) && asked != reg::REG_BINARY && asked != reg::REG_DWORD) {
        // Any other type is not read at all: lngType stays as passed, and the call reports
        // success.
        varRetrievedValue = TaggedValue(static_cast<qint16>(-1));
        return reg::ERROR_SUCCESS;
    }
    std::uint32_t actual = reg::REG_NONE;
    QByteArray data;
    std::int32_t rc = reg::RegQueryValueEx(lngKeyHandle, strValueName, &actual, &data);
    // lngType changes only after a successful read.
    if (rc == reg::ERROR_SUCCESS) lngType = static_cast<std::int32_t>(actual);
    if (isTextType(asked)) {
        if (rc != reg::ERROR_SUCCESS) {
            varRetrievedValue = TaggedValue();
            return rc;
        }
        QString text = QString::fromUtf8(data);
        // Only one trailing NUL is dropped, so a multi-string "a\0b\0\0" comes back as "a\0b\0".
        if (text.endsWith(QChar(0))) text.chop(1);
        varRetrievedValue = text;
    } else if (asked == reg::REG_BINARY) {
        // A failed binary read still replaces the value, with an empty byte array, and returns the
        // failure code.
        varRetrievedValue = rc == reg::ERROR_SUCCESS ? data : QByteArray();
    } else if (rc == reg::ERROR_SUCCESS) {
        // A 32-bit read buffer: longer data do not fit.
        if (data.size() > 4) return reg::ERROR_MORE_DATA;
        // Shorter data are zero-padded, so the two bytes 01 02 read as 513; on a failed read, or
        // data longer than four bytes, varRetrievedValue keeps its old content.
        data.append(QByteArray(4 - data.size(), '\0'));
        varRetrievedValue = TaggedValue(qFromLittleEndian<qint32>(data.constData()));
    }
    return rc;
}

std::int32_t SetKeyValue(std::uint32_t MainKey, const QString& SubKey, const QString& strValueName,
                         const TaggedValue& ValueSetting, std::int32_t lngType) {
    return RegistryOperation(
        "modRegistryAdvFN.SetKeyValue(MainKey,SubKey,strValueName,ValueSetting,lngType)",
        [&] {
            // Built only when a fault passes through; RegistryTagged shows a secret value as
            // {secret} in the report.
            return ErrValue{static_cast<qint32>(MainKey), SubKey, strValueName,
                            RegistryTagged(ValueSetting, strValueName), lngType};
        },
        [&] {
            reg::ScopedKey key(MainKey, SubKey);
            // The key is opened, never created, so a missing SubKey returns the open's result and
            // writes nothing.
            if (!key.ok()) return key.result();
            QByteArray data;
            if (isTextType(lngType)) {
                // An empty variant passes this test and is stored as a single NUL.
                if (isArray(ValueSetting) || (ValueSetting.isValid() && !ValueSetting.canConvert<QString>()))
                    RaiseRegistryFault(errTypeMismatch, "SetKeyValue");
                data = ValueSetting.toString().toUtf8();
                data.append('\0');
            } else if (lngType == reg::REG_BINARY) {
                if (ValueSetting.typeId() == QMetaType::QByteArray) {
                    data = ValueSetting.toByteArray();
                } else if (isArray(ValueSetting)) {
                    // Every element is checked before the write, so {1, 256} raises Overflow at
                    // 256 and nothing is stored.
                    for (const QVariant& element : ValueSetting.toList()) {
                        bool ok = false;
                        const qlonglong byte = element.toLongLong(&ok);
                        if (!ok) RaiseRegistryFault(errTypeMismatch, "SetKeyValue");
                        if (byte < 0 || byte > 255) RaiseRegistryFault(errOverflow, "SetKeyValue");
                        data.append(static_cast<char>(byte));
                    }
                } else {
                    RaiseRegistryFault(errTypeMismatch, "SetKeyValue");
                }
            } else if (lngType == reg::REG_DWORD) {
                data = dwordBytes(toLong(ValueSetting));
            } else {
                // An unsupported type returns -1 without any fault and without a write.
                return -1;
            }
            return reg::RegSetValueEx(key.handle(), strValueName, static_cast<std::uint32_t>(lngType), data);
        });
}

std::int32_t DeleteValue(std::uint32_t MainKey, const QString& SubKey, const QString& strValueName) {
    reg::ScopedKey key(MainKey, SubKey);
    // A missing key gives the open's result rather than the delete's.
    if (!key.ok()) return key.result();
    return reg::RegDeleteValue(key.handle(), strValueName);
}

std::int32_t ValueCount(std::uint32_t MainKey, const QString& SubKey) {
    reg::ScopedKey key(MainKey, SubKey);
    if (!key.ok()) return -1;
    std::int32_t count = 0;
    // Counting stops at the first result other than success, so an error part-way through the
    // enumeration gives a short count with no sign of the error.
    while (reg::RegEnumValue(key.handle(), static_cast<std::uint32_t>(count), nullptr) == reg::ERROR_SUCCESS)
        ++count;
    return count;
}

std::int16_t GetPathDepth(const QString& strSubKey) {
    return RegistryOperation(
        "modRegistryAdvFN.GetPathDepth(strSubKey)", [&] { return ErrValue(strSubKey); },
        [&] {
            if (strSubKey.isEmpty()) return std::int16_t(0);
            // Separators are counted, not parts, so doubled or trailing backslashes add to the
            // depth: "a\\b\\" gives 3.
            const qsizetype parts = strSubKey.count(QLatin1Char('\\')) + 1;
            // More than 32767 parts do not fit the 16-bit result.
            if (parts > std::numeric_limits<std::int16_t>::max()) RaiseRegistryFault(errOverflow, "GetPathDepth");
            return static_cast<std::int16_t>(parts);
        });
}

bool CopyKey(std::uint32_t MainKeySource, const QString& SubKeySource, std::uint32_t MainKeyDest,
             const QString& SubKeyDest, bool blnCopySubKeys) {
    // Checked before the destination is created, so a missing source leaves nothing behind.
    if (!KeyExists(MainKeySource, SubKeySource)) return false;
    // A destination inside the source (or the source itself) would copy the
    // copy again without end.
    if (MainKeySource == MainKeyDest) {
        const QString source = normalPath(SubKeySource);
        const QString dest = normalPath(SubKeyDest);
        // An empty source is the root itself, which contains every destination. The test only
        // applies when both handles are the same root; for example "Software\\A" to
        // "software\\a\\b" is refused.
        if (dest == source || source.isEmpty() || dest.startsWith(source + QLatin1Char('\\'))) return false;
    }
    reg::HKEY destKey = 0;
    // Opens an existing destination or creates a new one; its raw handle is closed by hand on
    // every path below.
    if (reg::RegCreateKeyEx(MainKeyDest, SubKeyDest, &destKey) != reg::ERROR_SUCCESS) return false;
    reg::ScopedKey source(MainKeySource, SubKeySource);
    if (!source.ok()) {
        reg::RegCloseKey(destKey);
        return false;
    }

    bool failed = false;
    QString name;
    std::uint32_t type = reg::REG_NONE;
    QByteArray data;
    std::int32_t rc = reg::ERROR_SUCCESS;
    std::uint32_t index = 0;
    for (; (rc = reg::RegEnumValue(source.handle(), index, &name, &type, &data)) == reg::ERROR_SUCCESS;
         ++index) {
        // The default (unnamed) value is never copied.
        if (name.isEmpty()) continue;
        if (isTextType(type)) {
            data = withOneNul(data);
        } else if (type == reg::REG_DWORD) {
            // DWORD data are cut or zero-padded to exactly four bytes.
            data = data.left(4);
            data.append(QByteArray(4 - data.size(), '\0'));
        } else if (type != reg::REG_BINARY) {
            // Values of any other type are skipped and do not count as a failure.
            continue;
        }
        // A failed write marks the copy as failed but the loop continues, so as much as possible
        // is copied.
        if (reg::RegSetValueEx(destKey, name, type, data) != reg::ERROR_SUCCESS) failed = true;
    }
    // The loop also ends on an enumeration error, and only the normal end-of-items result is not a
    // failure.
    if (rc != reg::ERROR_NO_MORE_ITEMS) failed = true;

    // Each direct subkey is created in the destination even without blnCopySubKeys, which leaves
    // it empty.
    for (index = 0; (rc = reg::RegEnumKeyEx(source.handle(), index, &name)) == reg::ERROR_SUCCESS; ++index) {
        reg::HKEY child = 0;
        if (reg::RegCreateKeyEx(destKey, name, &child) == reg::ERROR_SUCCESS)
            reg::RegCloseKey(child);
        else
            failed = true;
        // The recursion reopens the child by its full path under both roots; a failed subtree
        // makes the result false but does not stop its siblings.
        if (blnCopySubKeys && !CopyKey(MainKeySource, SubKeySource + QLatin1Char('\\') + name, MainKeyDest,
                                       SubKeyDest + QLatin1Char('\\') + name, blnCopySubKeys))
            failed = true;
    }
    if (rc != reg::ERROR_NO_MORE_ITEMS) failed = true;
    reg::RegCloseKey(destKey);
    return !failed;
}

std::int32_t DeleteKey(std::uint32_t MainKey, const QString& SubKey, bool blnIncludeSubkeys,
                       std::int16_t intMinimumPathDepth) {
    return RegistryOperation(
        "modRegistryAdvFN.DeleteKey(MainKey,SubKey,blnIncludeSubkeys,intMinimumPathDepth)",
        [&] {
            // Built only when a fault passes through.
            return ErrValue{static_cast<qint32>(MainKey), SubKey, blnIncludeSubkeys, intMinimumPathDepth};
        },
        [&] {
            // The subkeys go first, so that the key's own delete is tried
            // once, when it can succeed: a refused delete fails the
            // transaction it is part of.
            if (blnIncludeSubkeys && GetPathDepth(SubKey) >= intMinimumPathDepth) {
                // Example: with intMinimumPathDepth 3, "Software\\App" has depth 2, so this block
                // is skipped and only the key's own delete is tried.
                reg::ScopedKey key(MainKey, SubKey);
                // Always the first remaining subkey; a subkey that cannot be
                // deleted ends the loop, and the key's own delete then
                // reports the failure.
                QString name;
                // Always index 0, because each delete shifts the remaining subkeys down one place.
                while (key.ok() && reg::RegEnumKeyEx(key.handle(), 0, &name) == reg::ERROR_SUCCESS) {
                    const QString child = SubKey + QLatin1Char('\\') + name;
                    // Children are deleted with a minimum depth of 3, so a child shallower than
                    // that, such as "A\\B", has only its own delete tried.
                    if (DeleteKey(MainKey, child, blnIncludeSubkeys, 3) != reg::ERROR_SUCCESS) break;
                }
            }
            // Returned as is; a key whose subkeys remain fails here.
            return reg::RegDeleteKey(MainKey, SubKey);
        });
}

bool RenameKey(std::uint32_t MainKeySource, const QString& SubKeySource, std::uint32_t MainKeyDest,
               const QString& SubKeyDest, bool blnCopySubKeys, std::int16_t intMinimumPathDepth) {
    // blnCopySubKeys is only reported: whole trees always move.
    return RegistryOperation(
        "modRegistryAdvFN.RenameKey(MainKeySource,SubKeySource,MainKeyDest,SubKeyDest,blnCopySubKeys,"
        "intMinimumPathDepth)",
        [&] {
            // Built only when a fault passes through.
            return ErrValue{static_cast<qint32>(MainKeySource), SubKeySource, static_cast<qint32>(MainKeyDest),
                            SubKeyDest, blnCopySubKeys, intMinimumPathDepth};
        },
        [&] {
            // The same key under another spelling: copying it onto itself and
            // deleting the source would lose it, so it is renamed in place.
            if (MainKeySource == MainKeyDest && normalPath(SubKeySource) == normalPath(SubKeyDest)) {
                // The last part of the destination spelling is the new name: "Software\\app"
                // renamed to "Software\\App" becomes "App".
                const QStringList parts = SubKeyDest.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
                // A path made only of separators has no name and returns false.
                return !parts.isEmpty() &&
                       reg::RegRenameKey(MainKeySource, SubKeySource, parts.last()) == reg::ERROR_SUCCESS;
            }
            // The copy always includes the whole subtree, whatever blnCopySubKeys says.
            if (!CopyKey(MainKeySource, SubKeySource, MainKeyDest, SubKeyDest, true)) return false;
            // The source is deleted only after the whole copy succeeded; when the delete fails,
            // the copy stays in place and the result is false.
            return DeleteKey(MainKeySource, SubKeySource, true, intMinimumPathDepth) == reg::ERROR_SUCCESS;
        });
}

} // namespace modRegistryAdvFN
