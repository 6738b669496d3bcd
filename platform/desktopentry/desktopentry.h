#pragma once
// Reading the desktop's application entries (`.desktop` files).
#include <QHash>
#include <QString>
#include <QStringList>

namespace platform::desktopentry {

// A string value with its escapes undone: \s \n \t \r \\. A backslash before
// any other character stays, for the Exec line's own quoting to undo.
QString unescapeString(const QString& value);

// The keys of an entry's [Desktop Entry] group (the entry's text); where a
// key stands twice, the first counts.
QHash<QString, QString> groupKeys(const QString& text);

// The words of an Exec value: its string escapes undone, split at blanks
// outside double quotes, inside which a backslash escapes `"`, `` ` ``, `$`
// and `\`; field codes (%f, %%) are left as they stand. An empty list when
// the value is broken (an unclosed quote).
QStringList splitExec(const QString& exec);

} // namespace platform::desktopentry
