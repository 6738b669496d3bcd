#pragma once
// The status bar as a small navigation bar: double clicks on its panels jump
// to the first or last event, open the go-to dialog for a number, or show the
// selected event's whole message across the bar; a click brings the panels back.
class Mainfrm;
class StatusPanel;

namespace statusbarcommands {
void StatusBar1_Click(Mainfrm& m);
void StatusBar1_PanelClick(Mainfrm& m, StatusPanel* panel);
void StatusBar1_PanelDblClick(Mainfrm& m, StatusPanel* panel);
} // namespace statusbarcommands
