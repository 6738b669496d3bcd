#pragma once
// The system-information report as an HTML page: a head template, one block
// per section of the server script's output (sysinfo.txt), a footer. The
// server's text is marked up lightly (bold process header, green "on",
// anchor for the xinetd services, umlaut entities in section entries) and
// otherwise escaped, so nothing the server prints becomes markup of the page.
// Every write is checked: a failure (a full disk) raises, the page is then
// not opened, and a file rewritten in place keeps its old bytes.

#include "app/remote/textlines.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace modLinux {

struct ReportSection {
    QString anchor;
    QString heading;
};

// The 49 sections in the order of the page.
const std::vector<ReportSection>& ReportSections();

// The folders and files of the report in the data folder.
QString ReportTemplatesFolder(); // <data>/Reports/Templates
QString SysInfoOutputFile();     // <data>/Reports/sysinfo.txt

// Builds the report into sHTMLReport (mode 0600): the head template copied
// there and filled by UpdateHTMLHead, the 49 sections appended by
// AppendSysInfoSection, the footer; then opens it through the desktop shell,
// or, where the desktop cannot, says where it lies. The page is written under
// a hidden name beside sHTMLReport (".~<name>.part") and renamed when whole;
// a failure removes it. Missing templates or script output: a message box,
// no file.
void CreateHTMLReport(const QString& sHTMLReport);
// The box of a run that brought no output: "The execution of the sysinfo
// shell script has failed, ...".
void ScriptFailedMessage();
// Fills "$Title", "$ServerName" and "$DateTime" in sFile, in place.
void UpdateHTMLHead(const QString& sFile);
// Appends the block of one section to sFile.
void AppendSysInfoSection(const QString& sFile, const QString& sSection, const QString& sAnker);
// Indents every line of sFile by three blanks (lines that have them stay), in
// place, a piece at a time (memory does not grow with the file); a UTF-8
// byte-order mark at its start is dropped.
void AddLeftSpace(const QString& sFile);
// "JAN" ... "DEC" for 1-12, "" otherwise.
QString strMonth(int iMonth);

// The section text of one heading in the lines of sysinfo.txt, as HTML. A
// line that holds several headings of the section table starts only the
// first of them in the table's order.
QString SectionText(const QStringList& lines, const QString& sSection);
// "created with Talvenor x.y.z (date)", the program file's whole short date.
QString ReportReleaseText();
// The day name and date-time of "$DateTime" for a moment.
QString ReportDateTime(const QDateTime& when);

// Copies the shipped templates and the report script into the data folder
// where they are missing.
void InstallReportFiles();

} // namespace modLinux
