#pragma once
// Date texts of the calendar date box and the filter: the regional short
// date pattern, reading typed dates, the box's own "dd mmm yyyy" form, and
// the status bar's syslog month-days turned into dates.
#include <QDate>
#include <QString>

namespace datetexts {

// The short date pattern of GetSysShortDate in Qt's letters (d, dd, M, MM,
// yy, yyyy).
QString qtShortFormat();

// The box's form: two-digit day, the locale's short month name and the
// four-digit year ("05 Nov 2008" in English).
QString boxText(const QDate& date);

// A date typed under the regional settings: the short pattern's numbers
// (one or two digits for day and month, two or four for the year), or the
// box's own form, each with or without a time after it. Invalid otherwise.
QDate readDate(const QString& text);

// The year of a syslog month-day: this year, or the year before when the
// month-day lies after today and that year has it (29 February).
int syslogYear(int month, int day);

} // namespace datetexts

namespace modLinux {
// A status-bar month and day ("Nov 26", "Nov  5", "Okt 12") as a date text in
// the short date pattern, with the syslog year; empty when it gives no date.
QString fnCalDateString(const QString& sCalDate);
} // namespace modLinux
