#pragma once

// Typed value access and whole-key operations on a root handle (callers pass
// platform::registry::HKEY_LOCAL_MACHINE). Registry failures come back as
// the hive's result codes, false, -1 or an empty value. Faults of the caller
// (a value that does not convert: Type mismatch, 13; a number out of range:
// Overflow, 6) first show this module's box, then are raised and handed on
// with the operation's call-stack line (see registryfault.h).
//
// A tagged value is a QVariant holding nothing (empty), a QString, a qint16,
// a qint32, a QByteArray or a QVariantList (an array of other elements).

#include <QString>
#include <QVariant>
#include <cstdint>

namespace modRegistryAdvFN {

using TaggedValue = QVariant;

// True when SubKey exists below MainKey.
bool KeyExists(std::uint32_t MainKey, const QString& SubKey);

// Opens SubKey and reads strValueName through QueryValueEx; lngType comes back
// as the value's actual type. The empty value when SubKey does not open.
TaggedValue QueryValue(std::uint32_t MainKey, const QString& SubKey, const QString& strValueName,
                       std::int32_t& lngType);

// Typed read from an open key, interpreting the data by the lngType given:
// 1, 2, 7 text with every NUL kept but one final NUL dropped; 3 a byte array;
// 4 a 32-bit integer (varRetrievedValue unchanged on failure); any other type
// the qint16 -1 with result 0. lngType comes back as the value's actual type.
std::int32_t QueryValueEx(std::uint32_t lngKeyHandle, const QString& strValueName,
                          TaggedValue& varRetrievedValue, std::int32_t& lngType);

// Typed write into the existing key SubKey (not created): 1, 2, 7 text plus
// one NUL; 3 a QByteArray as it is or a QVariantList of numbers 0..255;
// 4 a 32-bit integer (a number or the text of one, rounded; nothing is 0).
// -1 for any other type.
std::int32_t SetKeyValue(std::uint32_t MainKey, const QString& SubKey, const QString& strValueName,
                         const TaggedValue& ValueSetting, std::int32_t lngType);

// Deletes one value; the result of the open when SubKey does not open.
std::int32_t DeleteValue(std::uint32_t MainKey, const QString& SubKey, const QString& strValueName);

// Number of values of SubKey (every one, however long); -1 when it does not open.
std::int32_t ValueCount(std::uint32_t MainKey, const QString& SubKey);

// Number of "\"-separated parts: 0 for "", 1 for "a", 3 for "a\b\".
std::int16_t GetPathDepth(const QString& strSubKey);

// Copies SubKeySource's values and, when blnCopySubKeys, its whole subtree to
// SubKeyDest (created when missing); without it each direct subkey is made
// empty. False when the source is missing (nothing is created), when the
// destination lies inside the source, or when any write failed.
bool CopyKey(std::uint32_t MainKeySource, const QString& SubKeySource, std::uint32_t MainKeyDest,
             const QString& SubKeyDest, bool blnCopySubKeys);

// Deletes SubKey; with blnIncludeSubkeys also all its subkeys, but only when
// SubKey has at least intMinimumPathDepth parts. The result of the last delete
// of SubKey (0 = deleted).
std::int32_t DeleteKey(std::uint32_t MainKey, const QString& SubKey, bool blnIncludeSubkeys,
                       std::int16_t intMinimumPathDepth);

// Moves a whole tree: CopyKey with all subkeys (blnCopySubKeys is ignored),
// then DeleteKey of the source. A new name differing only in case renames the
// key in place. True when the copy succeeded and the delete returned 0.
bool RenameKey(std::uint32_t MainKeySource, const QString& SubKeySource, std::uint32_t MainKeyDest,
               const QString& SubKeyDest, bool blnCopySubKeys, std::int16_t intMinimumPathDepth);

} // namespace modRegistryAdvFN
