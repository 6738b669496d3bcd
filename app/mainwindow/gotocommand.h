#pragma once
// The Search menu's "Goto..." command: opens the go-to dialog for a date or
// an event number of the syslog view.
class Mainfrm;

namespace gotocommand {
void mnuGoto_Click(Mainfrm& m);
} // namespace gotocommand
