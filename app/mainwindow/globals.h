#pragma once
// Program-wide state of the main window and navigation.
#include "app/logs/globals.h"            // gsLogType, gnAnchorX, gnAnchorY
#include "app/mainwindow/mediaarchive.h" // gsMediaFolder
#include "app/mainwindow/menuicons.h"

#include <QPixmap>
#include <QString>
#include <QtGlobal>

// The logo picture of frmImages behind the grid while no log is shown (null
// until the start-up chooses one). A pointer: pictures exist only once the
// application object does.
inline const QPixmap* goGridBackground = nullptr;
// Draws list pictures beside menu entries of the main window.
inline MenuIcons goMenuIcons;
