// Text and log helpers the main window offers beside its own flows.
#include "app/core/fileutils.h"
#include "app/core/modHandleErr.h"
#include "app/core/settings.h"
#include "app/logs/engine/text1252.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/statusbar.h"

#include <QComboBox>
#include <QFile>

namespace {

bool isDateSeparator(QChar c) {
    return c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('/');
}

// The first word of a line when it is a date: 7 to 10 characters of digits
// and separators, two of them separators.
QString leadingDate(const QString& line) {
    // Example: "12.03.2004 Server down" gives "12.03.2004" (10 characters, two separators).
    // "1.3.04" is too short and gives "", and "12.3.2004a" gives "" because of the letter.
    const QString word = line.section(QLatin1Char(' '), 0, 0);
    if (word.size() < 7 || word.size() > 10) return {};
    int separators = 0;
    for (const QChar c : word) {
        if (isDateSeparator(c))
            ++separators;
        else if (!c.isDigit())
            return {};
    }
    return separators == 2 ? word : QString();
}

struct FirstEntry {
    QString date;
    qint64 row = 0;
};

// The first line that is an entry: not empty, longer than six characters,
// neither the error log's title nor a line of stars.
FirstEntry firstEntry(const QString& logfile) {
    QFile file(logfile);
    // A file that cannot be opened raises errFileNotFound with its path.
    if (!file.open(QIODevice::ReadOnly)) Raise(errFileNotFound, logfile);
    qint64 row = 0;
    while (!file.atEnd()) {
        QByteArray bytes = file.readLine();
        // Every line read, including the skipped ones, is counted, so row is the file's own line
        // number from 1.
        ++row;
        while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
        const QString line = logtext::fromAnsi(std::string_view(bytes.constData(), size_t(bytes.size())));
        if (line.isEmpty() || line.size() <= 6 || line.contains(QLatin1String("SYS$LOG.ERR")) ||
            line.contains(QLatin1String("*****")))
            continue;
        // The first qualifying line ends the search even without a date: the date is then "" while
        // the row is not 0.
        return {leadingDate(line), row};
    }
    return {};
}

// The items of a text file as a line-by-line reader of comma-separated items
// reads them: commas and line ends part them, quotes around an item go.
QStringList readItems(const QString& path, int count) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) Raise(errFileNotFound, path);
    QStringList items;
    // A line can add several items, so the last line read may overshoot the count; mid trims the
    // list. Example: with count 3 and the lines a,b and "c,d",e, the items are a, b, c,d and e,
    // and the result is a, b and c,d.
    while (!file.atEnd() && items.size() < count) {
        QByteArray bytes = file.readLine();
        while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
        const QString line = logtext::fromAnsi(std::string_view(bytes.constData(), size_t(bytes.size())));
        QString item;
        bool quoted = false;
        for (const QChar c : line) {
            // Each quote flips the quoted state and is itself dropped, even in the middle of an
            // item; commas inside quotes stay in the item.
            if (c == QLatin1Char('"')) {
                quoted = !quoted;
            } else if (c == QLatin1Char(',') && !quoted) {
                items << item;
                item.clear();
            } else {
                item += c;
            }
        }
        // Every line read, an empty one too, adds at least one item.
        items << item;
    }
    return items.mid(0, count);
}

} // namespace

QString Mainfrm::ConvertString(const QString& Textstring) {
    return InnerProcedure(QStringLiteral("Mainfrm.ConvertString(Textstring)"), {Textstring}, [&] {
        static const std::pair<uint8_t, char16_t> dos[] = {{129, u'ü'}, {132, u'ä'}, {148, u'ö'}, {142, u'Ä'},
                                                           {153, u'Ö'}, {154, u'Ü'}, {225, u'ß'}};
        QString out;
        out.reserve(Textstring.size());
        for (const QChar c : Textstring) {
            if (c == QLatin1Char('\n')) {
                out += QLatin1Char(' ');
                continue;
            }
            // The character's code as the code page numbers it.
            const std::string code = logtext::toAnsi(QString(c));
            // A character the code page cannot encode comes back as "?", so it gets byte 0 and no
            // match, unless it really is a question mark.
            const uint8_t byte = code.size() == 1 && (code[0] != '?' || c == QLatin1Char('?')) ? uint8_t(code[0]) : 0;
            QChar converted = c;
            for (const auto& [from, to] : dos)
                if (byte == from || c.unicode() == from) converted = QChar(to);
            out += converted;
        }
        return out;
    });
}

QString Mainfrm::fnFirstEntryDate(const QString& Logfile) {
    return InnerProcedure(QStringLiteral("Mainfrm.fnFirstEntryDate(Logfile)"), {Logfile},
                          [&] { return firstEntry(Logfile).date; });
}

qint64 Mainfrm::fnFirstEntryRow(const QString& Logfile) {
    return InnerProcedure(QStringLiteral("Mainfrm.fnFirstEntryRow(Logfile)"), {Logfile},
                          [&] { return firstEntry(Logfile).row; });
}

void Mainfrm::LastEntryDate(int Entries) {
    InnerProcedure(QStringLiteral("Mainfrm.LastEntryDate(Entries)"), {Entries}, [&] {
        const QString path = settings::shareMountFolder() + QLatin1Char('/') +
                             modLinux::ServerFileNamePart(cbServer->currentText().trimmed()) +
                             QStringLiteral("/SYS/SYSTEM/SYS$LOG.ERR");
        // A negative count is treated as 0, so at least one item is read; the last item read is
        // the one at position Entries counted from 0. An empty or short file gives an item without
        // a double blank, which clears panel 2.
        const QStringList items = readItems(path, std::max(Entries, 0) + 1);
        const QString item = items.isEmpty() ? QString() : items.last();
        if (!item.contains(QLatin1String("  "))) StatusBar1->Panel(2)->setText(QString());
    });
}

QString Mainfrm::FormatDatum(const QString& Datum) {
    return InnerProcedure(QStringLiteral("Mainfrm.FormatDatum(Datum)"), {Datum}, [&] {
        const QString trimmed = Datum.trimmed();
        // Text without any separator comes back only trimmed; with separators, everything but
        // digits and separators is dropped.
        if (!std::any_of(trimmed.begin(), trimmed.end(), isDateSeparator)) return trimmed;
        QString kept;
        for (const QChar c : trimmed)
            if (c.isDigit() || isDateSeparator(c)) kept += c;
        // A '.' wins over '-' when both appear; a date written only with '/' returns here as its
        // digits and slashes, without padding.
        const QChar separator = kept.contains(QLatin1Char('.'))   ? QLatin1Char('.')
                                : kept.contains(QLatin1Char('-')) ? QLatin1Char('-')
                                                                  : QChar();
        if (separator.isNull()) return kept;
        const QStringList parts = kept.split(separator);
        if (parts.size() != 3) return kept;
        QString year = parts[2];
        // Example: "5.3.04" becomes "05.03.2004" and "1.2.99" becomes "01.02.1999"; a three-digit
        // year such as "123" keeps its last two digits and becomes 2023. The month keeps its last
        // two digits, while the day is only padded, never cut.
        if (year.size() < 4) {
            const int yy = year.right(2).toInt();
            year = QString::number(yy < 50 ? 2000 + yy : 1900 + yy);
        }
        return parts[0].rightJustified(2, QLatin1Char('0')) + separator +
               parts[1].rightJustified(2, QLatin1Char('0')).right(2) + separator + year;
    });
}
