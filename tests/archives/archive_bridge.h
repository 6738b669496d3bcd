#pragma once
// What the archive tests read of the main window.
#include "app/logs/analysis.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/statusbar.h"

#include <QAction>

// The main window as the archive commands and the analysis see it: its event
// grid and the status-bar panels through its analysis window.
struct MainWindowView {
    EventGrid& grid() const { return *mainForm().Grid1; }
    QString panelText(int panel) const { return analysisWindow()->panelText(panel); }
};

inline const QByteArray kLog =
    "Jan 12 10:00:01 web01 kernel: Linux version 6.1\r\n"
    "Jan 12 10:00:02 web01 sshd[712]: Server listening on 0.0.0.0 port 22.\r\n"
    "Jan 30 23:59:59 web01 CRON[8812]: (root) CMD (run-parts /etc/cron.hourly)\r\n"
    "Feb  3 08:15:00 db02 sshd[901]: error: PAM: Authentication failure for root\r\n";
