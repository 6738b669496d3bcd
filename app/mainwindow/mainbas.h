#pragma once
// Main-window operations other parts of the program call by name.
namespace modMainbas {
// Closes the shown log without asking (also when none is shown): empties the
// grid and puts its background back, resets the status bar, menus and caption.
void CloseFile();
// Shows the four info boxes in place of the site, server and log-file lists.
void ShowTextboxes();
// Hides the info boxes and gives the pictures their idle tips again.
void HideTextboxes();
} // namespace modMainbas
