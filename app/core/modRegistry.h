#pragma once

// Text access to the hive by root index: 0 classes root, 1 current user,
// 2 local machine (the program's settings), 3 users. Every value reads and
// writes as text. Registry failures are never raised: a missing or unreadable
// value reads as the empty text, existence tests answer false, deleters do
// nothing, and the value writers answer false. A negative root index is a
// fault of the caller: it is raised (Overflow, 6) and handed on with the
// operation's call-stack line (see registryfault.h).
//
// Text data are stored as UTF-8. All calls are thread-safe and keep no key
// open after they return.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace modRegistry {

// True when SubKey exists below root KeyIndex.
bool RegKeyExist(std::int16_t KeyIndex, const QString& SubKey);

// True when SubKey exists and holds a value Name of any type.
bool RegSZExist(std::int16_t KeyIndex, const QString& SubKey, const QString& Name);

// The value as text: REG_SZ up to its first NUL; REG_BINARY byte by byte as
// Windows-1252 characters; REG_DWORD as signed decimal; REG_MULTI_SZ with
// every NUL (and one more at the end) shown as "#". Empty for a missing key or
// value and for every other type, REG_EXPAND_SZ included.
QString Reg_GetValue(std::int16_t KeyIndex, const QString& SubKey, const QString& Name);

// The names of the values of sFolder below the root handle hKey (such as
// platform::registry::HKEY_LOCAL_MACHINE), in creation order, without the
// default value. Never empty: {""} when there is no named value or no key.
QStringList Reg_GetAllKeys(std::uint32_t hKey, const QString& sFolder);

// Creates the path key part by part, then writes Name sch as REG_SZ holding
// the text wrt without a terminating NUL. Overwrites an existing value. True
// when the value was stored; callers for which a lost write matters check it.
bool Reg_SetString(std::int16_t mainkey, const QString& key, const QString& sch, const QString& wrt);

// Creates every key along the path key; existing keys stay as they are.
void RegCreate(std::int16_t mainkey, const QString& key);

// Creates (or opens) NewSubKey below the existing key SubKey (empty: the root).
void RegCreateKey(std::int16_t KeyIndex, const QString& SubKey, const QString& NewSubKey);

// Writes value Name of type lTyp into the existing key SubKey: the first
// lByte bytes of Wert's text (clamped to the text's length). True when the
// value was stored.
bool RegSetValue(std::int16_t KeyIndex, const QString& SubKey, const QString& Name, std::int32_t lTyp,
                 const QString& Wert, std::int32_t lByte);

// Deletes value sch of key key; silent when either is missing.
void Reg_DeleteValue(std::int16_t KeyIndex, const QString& key, const QString& sch);

// Deletes key key when it has no subkeys; silent otherwise.
void Reg_DeleteKey(std::int16_t KeyIndex, const QString& key);

// Splits a at the first ch (case-sensitive): returns the part before it and
// leaves the rest after it in a. Without ch in a: returns a and empties it.
QString ZeichenNext(QString& a, const QString& ch);

// The per-user application settings store (window geometry and the like),
// kept in the hive under the current-user root, below
// "Software\Corvalis\Application Settings\<appName>\<section>".
QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
// SaveSetting answers whether the value was stored.
bool SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& value);
// Deletes one setting, or the whole section when key is empty.
void DeleteSetting(const QString& appName, const QString& section, const QString& key = QString());

} // namespace modRegistry
