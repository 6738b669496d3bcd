#pragma once
// The remote tools started from the main window's toolbar, its Tools menu and
// the server picture. Until the remote tools exist these only note the request
// in the debug log.
#include <QString>

namespace modRemote {
// A toolbar button other than "AboutZHQ", by key.
void ToolbarButton(const QString& sKey);
// An entry of a toolbar drop-down (server information commands, WinSCP
// folders, management links).
void ToolbarMenuItem(int nButton, int nMenuItem, const QString& sMenuKey);
// A remote console to the selected server (double click on the server picture).
void RemoteConsole();
} // namespace modRemote
