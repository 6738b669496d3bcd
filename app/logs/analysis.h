#pragma once
// The analysis passes that turn a log file into the event grid: the table
// layouts, the two syslog passes, the two plain-log passes and the host and
// source lists. The counting and cutting run on worker threads; this thread
// shows the progress window, keeps the windows alive and fills the grid.
//
// Failures go to the error capture and on to the caller (modHuntERR31).
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class EventGrid;
class QWidget;
namespace logengine {
class EventTable;
}

// What the passes need of the main window. The main window implements it and
// registers itself with SetAnalysisWindow; tests use a stand-in.
class AnalysisWindow {
public:
    virtual ~AnalysisWindow() = default;
    virtual EventGrid* Grid1() = 0;
    // Status-bar panels by position from 1.
    virtual void setPanelText(int panel, const QString& text) = 0;
    virtual QString panelText(int panel) const = 0;
    virtual void setPanelToolTip(int panel, const QString& tip) = 0;
    // Menu entries by name (mnuFilter, ...); icons by image key (POINT, NOPOINT).
    virtual void setMenuEnabled(const QString& menu, bool enabled) = 0;
    virtual void setMenuIcon(const QString& menu, const QString& imageKey) = 0;
    // Selects entry 0 of the log-file list (which runs its handler).
    virtual void selectFirstLogFile() = 0;
    // The main window's position and size in twips.
    virtual QRect geometryTwips() const = 0;
    // The text after " Linux Logfile:   " in the tips panel of a plain log.
    virtual QString plainLogPathText() const = 0;
    // Removes the picture shown behind the grid while no log is open.
    virtual void removeGridBackground();
};

// Without a registered window the passes work on the main window (Mainfrm).
void SetAnalysisWindow(AnalysisWindow* window);
AnalysisWindow* analysisWindow();

// Tests: sees each pass start its work on its worker thread (1 counts the
// lines, 2 cuts the events), before the work asks whether to go on.
void SetPassObserver(std::function<void(int pass)> observer);
// Tests: sees each pass's work end, on this thread, before its result is
// shown (the grid filled).
void SetPassEndObserver(std::function<void(int pass)> observer);

namespace modMainbas {

// Builds the columns of "MESSAGES" or "LinuxLogfile" (widths of MESSAGES from
// Columns\messages); any other name only resets the grid.
void CreateNewTable(const QString& Logfile);

// Pass 1 of a syslog: counts its lines; at least 1.
int32_t MessagesRows(const QString& file);
// Pass 2 of a syslog: fills the grid newest first.
void ShowMessages(const QString& file);

// The same two passes for any other log, shown line by line.
int32_t LinuxLogfilesRows(const QString& file);
void ViewLinuxLogfile(const QString& file);

} // namespace modMainbas

namespace modLinux {

// Writes hosts.txt and sources.txt of the data folder's Linux folder from the
// syslog sFile (nothing when it is missing or empty). The passes that follow
// on the same unchanged file reuse this scan.
void ExtractSources(const QString& sFile);

// Hands the passes that follow the table of sFile analysed elsewhere (a
// staged log whose lists were made before it was moved to sFile), so they
// reuse that scan while the file stays as it was. A null table hands nothing.
void KeepAnalysed(const QString& sFile, std::shared_ptr<logengine::EventTable> table);

// First entry of the data folder's Linux\messages.txt (six characters).
QString fnFirstMessagesDateEntry();

// Colours columns 2 to 10 of grid row iRow red.
void RedGridRow(int32_t iRow);

} // namespace modLinux
