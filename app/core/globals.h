#pragma once
// Program-wide state of the core services: the data folder, the lock state and
// the start-up flags. Every subsystem reads these; only the owners named beside
// each write them.

#include <QString>

// The data folder (no trailing slash): $ZHQ_DATA when set, else the user's
// data location + "/Corvalis/ZHQ". Computed on first use; Init may set it again.
const QString& gsDataFolder();
void SetDataFolder(const QString& folder);
// The folder the rules above give, without caching (for Init and tests).
QString DefaultDataFolder();

// Lock state: gbLocked is true while the master password locks the program;
// gbUnlocked holds the result of the last unlock dialog.
inline bool gbLocked = false;
inline bool gbUnlocked = false;

// Debug mode ("-debug", Ctrl at start, Ctrl+Alt+D in the main window).
inline bool gbDebugMode = false;

// Set by Init to false; the start-up and the main window set them later.
inline bool gbErrorReportMode = false;
inline bool gbServersLoaded = false;
inline bool gbMainWindowReady = false;

// True when the screen is wider than 1024 pixels (written by the window
// geometry memory, read to choose the grid's background picture).
inline bool gbLargeScreen = false;
