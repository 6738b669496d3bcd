#include "app/events/datetexts.h"

#include "app/core/clock.h"
#include "app/core/fileutils.h"
#include "app/core/modHuntERR31.h"
#include "app/logs/engine/text1252.h"

#include <QLocale>
#include <QRegularExpression>

namespace datetexts {
namespace {

// The pattern's fields in their order: 'd', 'm' and 'y'.
QString fieldOrder(const QString& pattern) {
    QString order;
    for (QChar c : pattern)
        if ((c == QLatin1Char('d') || c == QLatin1Char('m') || c == QLatin1Char('y')) && !order.contains(c))
            order += c;
    return order;
}

// Drops a time of day after the date ("10:15", "10:15:30", "10:15 PM").
QString withoutTime(const QString& text) {
    static const QRegularExpression time(
        QStringLiteral("\\s+\\d{1,2}:\\d{2}(:\\d{2})?(\\s*[AaPp][Mm])?\\s*$"));
    QString t = text.trimmed();
    t.remove(time);
    return t;
}

} // namespace

QString qtShortFormat() {
    QString p = modMainbas::GetSysShortDate();
    p.replace(QLatin1Char('m'), QLatin1Char('M'));
    return p;
}

QString boxText(const QDate& date) {
    return QLocale().toString(date, QStringLiteral("dd MMM yyyy"));
}

QDate readDate(const QString& text) {
    const QString t = withoutTime(text);
    if (t.isEmpty())
        return {};
    // Patterns such as "yyyy. mm. dd." end in their separator.
    static const QRegularExpression numbers(
        QStringLiteral("^(\\d{1,4})[^\\w\\s]\\s*(\\d{1,4})[^\\w\\s]\\s*(\\d{1,4})[^\\w\\s]?$"));
    const QRegularExpressionMatch m = numbers.match(t);
    if (m.hasMatch()) {
        const QString order = fieldOrder(modMainbas::GetSysShortDate());
        if (order.size() != 3)
            return {};
        int d = 0, mo = 0, y = -1;
        for (int k = 0; k < 3; ++k) {
            const QString part = m.captured(k + 1);
            const int v = part.toInt();
            switch (order.at(k).toLatin1()) {
            case 'd': d = part.size() <= 2 ? v : 0; break;
            case 'm': mo = part.size() <= 2 ? v : 0; break;
            default:
                if (part.size() == 4)
                    y = v;
                else if (part.size() <= 2)
                    y = v < 30 ? 2000 + v : 1900 + v;  // the customary two-digit window
            }
        }
        return y < 0 ? QDate() : QDate(y, mo, d);
    }
    const QLocale locale;
    for (const char* f : {"d MMM yyyy", "d MMMM yyyy"}) {
        const QDate d = locale.toDate(t, QString::fromLatin1(f));
        if (d.isValid())
            return d;
    }
    return {};
}

int syslogYear(int month, int day) {
    const QDate today = Clock::Now().date();
    // A month-day after today is last year's, unless last year has no such
    // day: 29 February read in January or February of a leap year stays this
    // year's.
    if (month * 100 + day > today.month() * 100 + today.day() && QDate::isValid(today.year() - 1, month, day))
        return today.year() - 1;
    return today.year();
}

} // namespace datetexts

namespace modLinux {

QString fnCalDateString(const QString& sCalDate) {
    try {
        const QString p = modMainbas::GetSysShortDate();
        QString d, month;
        for (QChar c : sCalDate) {
            if (c.isDigit() && c.unicode() < 128)
                d += c;
            else
                month += c;
        }
        if (p.contains(QLatin1String("dd")) && d.size() == 1)
            d.prepend(QLatin1Char('0'));
        // Only blanks are trimmed, as everywhere else: the grid reads
        // "Dec\t5" as no day of December, so it gives no date either.
        month = logtext::trimBlanks(month);
        static const struct {
            const char* names[2];
            int number;
        } months[] = {{{"jan", nullptr}, 1}, {{"feb", nullptr}, 2},  {{"mar", nullptr}, 3}, {{"apr", nullptr}, 4},
                      {{"may", "mai"}, 5},   {{"jun", nullptr}, 6},  {{"jul", nullptr}, 7}, {{"aug", nullptr}, 8},
                      {{"sep", nullptr}, 9}, {{"oct", "okt"}, 10},   {{"nov", nullptr}, 11}, {{"dec", "dez"}, 12}};
        const QString lower = month.toLower();
        int monthNumber = 0;
        for (const auto& m : months)
            for (const char* n : m.names)
                if (n && lower == QLatin1String(n))
                    monthNumber = m.number;
        if (monthNumber > 0)
            month = p.contains(QLatin1String("mm")) ? QStringLiteral("%1").arg(monthNumber, 2, 10, QLatin1Char('0'))
                                                    : QString::number(monthNumber);
        auto build = [&](int year) {
            QString y = QString::number(year);
            if (!p.contains(QLatin1String("yyyy")))
                y = y.right(2);
            QString r = p;
            if (r.contains(QLatin1String("dd")))
                r.replace(QLatin1String("dd"), d);
            else
                r.replace(QLatin1String("d"), d);
            if (r.contains(QLatin1String("mm")))
                r.replace(QLatin1String("mm"), month);
            else
                r.replace(QLatin1String("m"), month);
            if (r.contains(QLatin1String("yyyy")))
                r.replace(QLatin1String("yyyy"), y);
            else
                r.replace(QLatin1String("yy"), y);
            return r;
        };
        // A month-day after today was written last year: the year is chosen
        // before the date is checked, so 29 February read in January of the
        // year after a leap year is that leap year's.
        const int year = monthNumber > 0 && !d.isEmpty() ? datetexts::syslogYear(monthNumber, d.toInt())
                                                         : Clock::Now().date().year();
        const QString r = build(year);
        return datetexts::readDate(r).isValid() ? r : QString();
    } catch (...) {
        modHuntERR31::ErrorIn(QStringLiteral("modLinux.fnCalDateString(sCalDate)"), sCalDate, modHuntERR31::kInner);
    }
    return {};
}

} // namespace modLinux
