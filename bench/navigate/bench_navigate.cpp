// Sort, find, go-to by date and back to all events on a large syslog, in the
// real grid of the main window.
//   zhq_bench_navigate <syslog> [--no-sort]   (e.g. 10 million lines from zhq_gensyslog)
// The log is copied into a temporary folder with one line in the middle
// marked by a unique word, for a find whose hit is half the log away.
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/logs/analysis.h"
#include "app/logs/globals.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/findbar.h"

#include <QApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QRect>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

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
        std::fprintf(stderr, "usage: %s <syslog> [--no-sort]\n", argv[0]);
        return 2;
    }
    const bool sorts = !(argc > 2 && QByteArray(argv[2]) == "--no-sort");
    const QString file = hive.path() + QStringLiteral("/marked.log");
    if (!QFile::copy(QString::fromLocal8Bit(argv[1]), file)) {
        std::fprintf(stderr, "cannot copy %s\n", argv[1]);
        return 1;
    }
    {
        // The last nine bytes before the line end of the line at the middle.
        QFile f(file);
        if (!f.open(QIODevice::ReadWrite))
            return 1;
        uchar* d = f.map(0, f.size());
        qint64 p = f.size() / 2;
        while (p < f.size() && d[p] != '\n')
            ++p;
        qint64 e = p + 1;
        while (e < f.size() && d[e] != '\r' && d[e] != '\n')
            ++e;
        if (e - p > 40)
            std::memcpy(d + e - 9, "ZHQMARKER", 9);
        f.unmap(d);
    }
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

    for (int col : {9, 3, 4, 6, 8, 10, 5}) {
        if (!sorts)
            break;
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
    // A find whose hit is 5 million rows away: the message of a row there
    // that occurs nowhere before it.
    w.grid.sortObject().Clear();
    w.grid.sortObject().Add(9, EventGrid::SortDescending, EventGrid::SortNumeric);
    w.grid.sort();
    const QString needle = QStringLiteral("zhqmarker");
    // The first search right after loading may meet pages of the log not
    // yet mapped (the background warm-up gets idle time only); then again.
    for (const char* pass : {"first", "again"}) {
        t.restart();
        const qint64 hit = findbar::FindRow(w.grid, 10, needle, 0, +1);
        std::printf("find down to row %lld (%lld rows away), %s: %.0f ms\n", (long long)hit, (long long)hit, pass,
                    ms(t));
        t.restart();
        const qint64 up = findbar::FindRow(w.grid, 10, needle, rows + 1, -1);
        std::printf("find up to row %lld (%lld rows away), %s: %.0f ms\n", (long long)up, (long long)(rows + 1 - up),
                    pass, ms(t));
    }
    t.restart();
    const qint64 none = findbar::FindRow(w.grid, 10, QStringLiteral("no such text anywhere"), 0, +1);
    std::printf("find down over all %lld rows, no hit (%lld): %.0f ms\n", (long long)rows, (long long)none, ms(t));
    // Go-to by date: the oldest date is at the bottom of the newest-first view.
    const QString oldest = w.grid.cellText(rows, 2).toLower().trimmed();
    t.restart();
    const qint64 dateRow = w.grid.findDate(2, oldest, rows);
    std::printf("go-to date %s (row %lld): %.0f ms\n", qPrintable(oldest), (long long)dateRow, ms(t));
    // Go-to by event number in a grid sorted by message.
    w.grid.sortObject().Clear();
    w.grid.sortObject().Add(10, EventGrid::SortAscending, EventGrid::SortTextNoCase);
    w.grid.sort();
    t.restart();
    const qint64 numberRow = w.grid.eventModel()->rowOfLine(rows / 2) + 1;
    std::printf("go-to event %lld sorted by message (row %lld): %.0f ms\n", (long long)(rows / 2 + 1),
                (long long)numberRow, ms(t));
    w.grid.sortObject().Clear();
    w.grid.sortObject().Add(9, EventGrid::SortDescending, EventGrid::SortNumeric);
    w.grid.sort();
    // A filter pass hiding every second row, then back to all events.
    t.restart();
    w.grid.setRedraw(false);
    for (qint64 r = 1; r <= rows; r += 2)
        w.grid.setRowVisible(r, false);
    w.grid.setRedraw(true);
    w.grid.setSelectedRow(2);
    std::printf("hide every second row: %.0f ms (grid shows %d rows)\n", ms(t), w.grid.model()->rowCount());
    t.restart();
    const qint64 found = findbar::FindRow(w.grid, 10, QStringLiteral("no such text anywhere"), 0, +1);
    std::printf("find over the filtered rows, no hit (%lld): %.0f ms\n", (long long)found, ms(t));
    t.restart();
    w.grid.setRedraw(false);
    w.grid.showAllRows();
    w.grid.setRedraw(true);
    w.grid.setSelectedRow(1);
    std::printf("all events again (half hidden): %.0f ms (grid shows %d rows)\n", ms(t), w.grid.model()->rowCount());
    SetAnalysisWindow(nullptr);
    return 0;
}
