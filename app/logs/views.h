#pragma once
// The commands that act on the shown log as a whole: back to all events,
// the filter dialog, the three ways to close the log, and the fetched syslog
// opened in the text editor.
class Mainfrm;

namespace views {
void mnuViewAll_Click(Mainfrm& m);
void mnuFilter_Click(Mainfrm& m);
void mnuCloseFile_Click(Mainfrm& m);
void cmdCloseLogfile_Click(Mainfrm& m);
void picCloseLogfile_DblClick(Mainfrm& m);
void picLogfile_DblClick(Mainfrm& m);
} // namespace views
