/*
 * Reads the text of a desktop entry file: unescapeString decodes the backslash escapes of a value,
 * groupKeys gathers the keys of the [Desktop Entry] group, and splitExec runs unescapeString on an
 * Exec value before splitting it into arguments, so its quoting rules apply to the already decoded
 * text.
 */
#include "platform/desktopentry/desktopentry.h"

namespace platform::desktopentry {

// A backslash before s, n, t, r or a second backslash becomes that character ("a\sb" gives "a b");
// any other pair, and a backslash at the very end, stays as written.
QString unescapeString(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        switch (value[i + 1].unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            out += c;
            out += value[i + 1];
            break;
        }
        // Skips the character after the backslash, which the switch has already handled.
        ++i;
    }
    return out;
}

QHash<QString, QString> groupKeys(const QString& text) {
    QHash<QString, QString> keys;
    bool inEntry = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header ends the entry group, so the same key in a later group is
            // ignored.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals <= 0 drops lines without '=' and lines whose key would be empty.
        if (!inEntry || line.startsWith(QLatin1Char('#')) || equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        // The first value of a key wins; later duplicates are dropped.
        if (!keys.contains(key)) keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

QStringList splitExec(const QString& exec) {
    static const QString quotedEscapes = QStringLiteral("\"`$\\");
    const QString value = unescapeString(exec);
    QStringList arguments;
    QString current;
    bool quoted = false, started = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < value.size() && quotedEscapes.contains(value[i + 1]))
                current += value[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (started) arguments.append(current);
            current.clear();
            started = false;
        } else if (c == QLatin1Char('"')) {
            // Marking the argument as started makes a bare "" count as one empty argument.
            quoted = started = true;
        } else {
            current += c;
            started = true;
        }
    }
    // An unclosed quote yields an empty list, the same as an empty Exec value.
    if (quoted) return {};
    if (started) arguments.append(current);
    return arguments;
}

} // namespace platform::desktopentry
