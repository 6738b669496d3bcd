#pragma once
// Program-wide state of the main window and navigation.
#include "app/mainwindow/mediaarchive.h" // gsMediaFolder
#include "app/mainwindow/menuicons.h"

#include <QPixmap>
#include <QString>
#include <QtGlobal>

// gsLogType (the kind of log the grid shows) and the progress window's anchor
// gnAnchorX/gnAnchorY belong to the log analysis; one definition each.
#include "app/logs/globals.h"
// The logo picture of frmImages behind the grid while no log is shown (null
// until the start-up chooses one). A pointer: pictures exist only once the
// application object does.
inline const QPixmap* goGridBackground = nullptr;
// Draws list pictures beside menu entries of the main window.
inline MenuIcons goMenuIcons;
