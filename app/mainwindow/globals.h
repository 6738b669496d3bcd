#pragma once
// Program-wide state of the main window and navigation.
#include "app/mainwindow/mediaarchive.h" // gsMediaFolder
#include "app/mainwindow/menuicons.h"

#include <QPixmap>
#include <QString>
#include <QtGlobal>

// The kind of log the grid shows: empty when none, "MESSAGES" for the syslog,
// "LinuxLogfile" for any other log.
inline QString gsLogType;
// Where the analysis progress window is placed (twips, never negative).
inline qint32 gnAnchorX = 0;
inline qint32 gnAnchorY = 0;
// The logo picture of frmImages behind the grid while no log is shown (null
// until the start-up chooses one). A pointer: pictures exist only once the
// application object does.
inline const QPixmap* goGridBackground = nullptr;
// Draws list pictures beside menu entries of the main window.
inline MenuIcons goMenuIcons;
