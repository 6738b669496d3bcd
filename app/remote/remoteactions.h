#pragma once
// The remote actions of the main window: its toolbar buttons and their
// drop-down items, the Tools menu's remote entries and the server picture
// hand over to the information commands, the server card, the system report
// and the launchers here. The callers have run the lock test where one is due.
#include <QString>

namespace modRemote {

// A toolbar button other than "LoginCredentials" and "AboutZHQ", by key.
void ToolbarButton(const QString& sKey);
// An item of a toolbar drop-down, by button and position: the Server Info
// items (button 1), the SFTP folders (button 5: ten fixed ones, then the
// stored ones, looked up under the item's key) and the management links
// (button 9). A stored item named like a fixed key runs only itself.
void ToolbarMenuItem(int nButton, int nMenuItem, const QString& sMenuKey);
// A remote entry of the Tools menu, by its object name ("mnuRC", ...).
void MenuEntry(const QString& entryName);
// A double click on the server picture: PuTTY's terminal, after the lock test.
void RemoteConsole();

// The folder of a fixed item of the SFTP drop-down (positions 1-10); "" otherwise.
QString FixedSftpFolder(int nMenuItem);

} // namespace modRemote
