// Sort, find, go-to by date and back to all events on a large syslog, in the
// real grid of the main window.
//   zhq_bench_navigate <syslog>      (e.g. 10 million lines from zhq_gensyslog)
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/logs/analysis.h"
#include "app/logs/globals.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/findbar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRect>
#include <QTemporaryDir>
#include <cstdio>

namespace {

struct BenchWindow : AnalysisWindow {
    EventGrid grid;
    QString panels[8];
    EventGrid* Grid1() override { return &grid; }
    void setPanelText(int p, const QString& t) override { panels[p] = t; }
    QString panelText(int p) const override { return panels[p]; }
    void setPanelToolTip(int, const QString&) override {}
    void setMenuEnabled(const QString&, bool) override {}
    void setMenuIcon(const QString&, const QString&) override {}
    void selectFirstLogFile() override {}
    QRect geometryTwips() const override { return {0, 0, 12000, 9000}; }
    QString plainLogPathText() const override { return {}; }
};

double ms(QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private registry with the default column widths.
    QTemporaryDir hive;
    qputenv("ZHQ_REGISTRY", (hive.path() + QStringLiteral("/registry.db")).toUtf8());
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <syslog>\n", argv[0]);
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int widths[10] = {25, 58, 58, 124, 55, 124, 55, 144, 50, 1220};
    for (int i = 0; i < 10; ++i)
        modRegistry::Reg_SetString(settings::kMachineRoot, settings::kColumnsMessagesKey,
                                   QStringLiteral("column") + QString::number(i + 1), QString::number(widths[i]));
    BenchWindow w;
    SetAnalysisWindow(&w);
    QElapsedTimer t;
    t.start();
    modMainbas::CreateNewTable(QStringLiteral("MESSAGES"));
    w.grid.setRows(modMainbas::MessagesRows(file));
    modMainbas::ShowMessages(file);
    const qint64 rows = w.grid.rows();
    std::printf("load: %lld rows in %.0f ms\n", (long long)rows, ms(t));
    w.grid.resize(1200, 600);

    for (int col : {9, 4, 6, 10, 5}) {
        for (int order : {EventGrid::SortDescending, EventGrid::SortAscending}) {
            const QString key = w.grid.columnKey(col);
            const int type = key == QLatin1String("eventnumber") ? EventGrid::SortNumeric
                             : key == QLatin1String("sourceicon") ? EventGrid::SortIcon
                                                                  : EventGrid::SortTextNoCase;
            w.grid.sortObject().Clear();
            w.grid.sortObject().Add(col, order, type);
            t.restart();
            w.grid.sort();
            w.grid.setSelectedRow(1);
            std::printf("sort %-11s %s: %.0f ms\n", qPrintable(key), order == 1 ? "asc " : "desc", ms(t));
        }
    }
    // A find whose hit is 5 million rows away: a text that occurs only there.
    w.grid.sortObject().Clear();
    w.grid.sortObject().Add(9, EventGrid::SortDescending, EventGrid::SortNumeric);
    w.grid.sort();
    const qint64 target = std::min<qint64>(rows, 5000001);
    const QString needle = w.grid.cellText(target, 10).trimmed();
    t.restart();
    const qint64 hit = findbar::FindRow(w.grid, 10, needle, 1, +1);
    std::printf("find down to row %lld (wanted <= %lld): %.0f ms\n", (long long)hit, (long long)target, ms(t));
    t.restart();
    const qint64 back = findbar::FindRow(w.grid, 10, QStringLiteral("no such text anywhere"), target, -1);
    std::printf("find up over %lld rows, no hit (%lld): %.0f ms\n", (long long)target, (long long)back, ms(t));
    // Go-to by date: the oldest date is at the bottom of the newest-first view.
    const QString oldest = w.grid.cellText(rows, 2).toLower().trimmed();
    t.restart();
    qint64 dateRow = 0;
    for (qint64 r = 1; r <= rows && !dateRow; ++r)
        if (w.grid.rowVisible(r) && w.grid.cellText(r, 2).toLower().trimmed() == oldest)
            dateRow = r;
    std::printf("go-to date %s (row %lld): %.0f ms\n", qPrintable(oldest), (long long)dateRow, ms(t));
    // Back to all events: every row shown again.
    for (qint64 r = 1; r <= rows; r += 2)
        w.grid.setRowVisible(r, false);
    t.restart();
    w.grid.setRedraw(false);
    for (qint64 r = 1; r <= rows; ++r)
        if (!w.grid.rowVisible(r))
            w.grid.setRowVisible(r, true);
    w.grid.setRedraw(true);
    std::printf("all events again (half hidden): %.0f ms\n", ms(t));
    SetAnalysisWindow(nullptr);
    return 0;
}
