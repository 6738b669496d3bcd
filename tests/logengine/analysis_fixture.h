#pragma once
// A stand-in main window for the analysis passes: a real event grid, and
// status-bar panels, menus and the log-file list as plain values.
#include "app/logs/analysis.h"
#include "app/mainwindow/eventgrid.h"

#include <QMap>
#include <QString>

struct FakeMainWindow : AnalysisWindow {
    EventGrid grid;
    QString panels[8];
    QString tips[8];
    QMap<QString, bool> menus;
    QMap<QString, QString> menuIcons;
    int logFileResets = 0;
    QRect geometry{0, 0, 12000, 9000};
    QString pathText;

    EventGrid* Grid1() override { return &grid; }
    void setPanelText(int panel, const QString& text) override { panels[panel] = text; }
    QString panelText(int panel) const override { return panels[panel]; }
    void setPanelToolTip(int panel, const QString& tip) override { tips[panel] = tip; }
    void setMenuEnabled(const QString& menu, bool enabled) override { menus[menu] = enabled; }
    void setMenuIcon(const QString& menu, const QString& key) override { menuIcons[menu] = key; }
    void selectFirstLogFile() override { ++logFileResets; }
    QRect geometryTwips() const override { return geometry; }
    QString plainLogPathText() const override { return pathText; }
};
