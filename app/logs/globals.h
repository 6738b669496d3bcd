#pragma once
// Program-wide state of log acquisition and analysis.
#include <QString>
#include <cstdint>

// The kind of log the grid shows: "" (none), "MESSAGES" (syslog) or
// "LinuxLogfile" (any other log). The second analysis pass sets it; closing
// a log empties it.
inline QString gsLogType;

// Where the analysis progress window goes (twips, never negative); every pass
// and the main window's activation compute it.
inline int32_t gnAnchorX = 0;
inline int32_t gnAnchorY = 0;
