#pragma once
// The main window as the analysis passes see it, for the archive tests: the
// real status bar and menus, and an event grid the passes fill.
#include "app/logs/analysis.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/statusbar.h"

#include <QAction>

// The analysis window of the real main window, with the event grid the
// passes fill (the main window's own grid is a placeholder).
class MainWindowBridge : public AnalysisWindow {
public:
    EventGrid grid;
    EventGrid* Grid1() override { return &grid; }
    void setPanelText(int panel, const QString& text) override {
        if (StatusPanel* p = mainForm().StatusBar1->Panel(panel)) p->setText(text);
    }
    QString panelText(int panel) const override {
        StatusPanel* p = mainForm().StatusBar1->Panel(panel);
        return p ? p->Text() : QString();
    }
    void setPanelToolTip(int panel, const QString& tip) override {
        if (StatusPanel* p = mainForm().StatusBar1->Panel(panel)) p->setToolTip(tip);
    }
    void setMenuEnabled(const QString& menu, bool enabled) override {
        if (QAction* a = mainForm().findChild<QAction*>(menu)) a->setEnabled(enabled);
    }
    void setMenuIcon(const QString& menu, const QString& key) override {
        if (QAction* a = mainForm().findChild<QAction*>(menu)) mainForm().SetMenuIcon(a, key);
    }
    void selectFirstLogFile() override {}
    QRect geometryTwips() const override { return {0, 0, 12000, 9000}; }
    QString plainLogPathText() const override { return {}; }
};

inline const QByteArray kLog =
    "Jan 12 10:00:01 web01 kernel: Linux version 6.1\r\n"
    "Jan 12 10:00:02 web01 sshd[712]: Server listening on 0.0.0.0 port 22.\r\n"
    "Jan 30 23:59:59 web01 CRON[8812]: (root) CMD (run-parts /etc/cron.hourly)\r\n"
    "Feb  3 08:15:00 db02 sshd[901]: error: PAM: Authentication failure for root\r\n";
