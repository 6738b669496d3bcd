#pragma once
// The program's own explanations of well-known Linux daemons and programs
// that write to the system log. The lookup of the details window asks this
// table first; a source it knows never goes to the cache or online.

#include <QString>

#include <span>

namespace modLinux {

struct BuiltInSource {
    std::span<const char* const> keys; // lower-case source names
    const char* fullName;
    const char* description;
};

// Every entry in the order the lookup compares them.
std::span<const BuiltInSource> BuiltInSources();

// The entry with a key equal to sSource (exact, case-sensitive, untrimmed),
// or nullptr. The caller applies the powersave rule first.
const BuiltInSource* FindBuiltInSource(const QString& sSource);

// The powersave rule: a source that contains "powersave" anywhere
// (case-sensitive) is looked up as "powersaved".
QString ApplyPowersaveRule(const QString& sSource);

} // namespace modLinux
