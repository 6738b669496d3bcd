/*
 * Drives the two analysis passes that fill the event grid from a log file, each as a worker thread
 * behind a progress window. Pass 1 (countPass) maps the file, counts its lines and sizes the
 * status panels; pass 2 (analyse, through ShowMessages or ViewLinuxLogfile) cuts the lines into an
 * EventTable that the grid then shows. Both passes and ExtractSources/KeepAnalysed share one
 * cache, g_prepared, so a later pass on the same unchanged file reuses the mapping, line plan or
 * table instead of scanning again. All screen work goes through window(): the registered
 * AnalysisWindow when there is one, else an adapter over the main form.
 */
#include "app/logs/analysis.h"

#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/modHuntERR31.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/core/uiservices.h"
#include "app/core/waits.h"
#include "app/core/windowutils.h"
#include "app/logs/engine/eventtable.h"
#include "app/logs/engine/hostlists.h"
#include "app/logs/engine/modLinux.h"
#include "app/logs/engine/text1252.h"
#include "app/logs/frmProgress.h"
#include "app/logs/workhold.h"
#include "app/mainwindow/globals.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/statusbar.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QtConcurrent>
#include <cmath>
#include <exception>

using logengine::EventTable;

namespace {

// The window set by SetAnalysisWindow, not owned; while it is null, window() falls back to the
// adapter over the main form.
AnalysisWindow* g_window = nullptr;

// The passes' view of the real main window.
class MainfrmWindow : public AnalysisWindow {
public:
    EventGrid* Grid1() override { return mainForm().Grid1; }
    void setPanelText(int panel, const QString& text) override {
        if (StatusPanel* p = mainForm().StatusBar1->Panel(panel))
            p->setText(text);
    }
    QString panelText(int panel) const override {
        StatusPanel* p = mainForm().StatusBar1->Panel(panel);
        return p ? p->Text() : QString();
    }
    void setPanelToolTip(int panel, const QString& tip) override {
        if (StatusPanel* p = mainForm().StatusBar1->Panel(panel))
            p->setToolTip(tip);
    }
    void setMenuEnabled(const QString& menu, bool enabled) override {
        if (QAction* a = entry(menu))
            a->setEnabled(enabled);
    }
    void setMenuIcon(const QString& menu, const QString& imageKey) override {
        if (QAction* a = entry(menu))
            mainForm().SetMenuIcon(a, imageKey);
    }
    void selectFirstLogFile() override {
        Mainfrm& m = mainForm();
        m.SelectListEntry(m.cbLogFile, 0);
    }
    // Uses the frame geometry (with the window's border), turned from pixels into twips, so the
    // progress window is anchored to the whole outer window.
    QRect geometryTwips() const override {
        const QRect g = mainForm().frameGeometry();
        return {int(pixelsToTwips(g.x())), int(pixelsToTwips(g.y())), int(pixelsToTwips(g.width())),
                int(pixelsToTwips(g.height()))};
    }
    // The server key's name is trimmed, but the chosen log-file text is used untrimmed as the
    // value name.
    QString plainLogPathText() const override {
        // The configured path of the chosen log file, as the list shows it.
        Mainfrm& m = mainForm();
        return modRegistry::Reg_GetValue(settings::kMachineRoot,
                                         settings::kQybLogfilesKey + m.cbServer->currentText().trimmed(),
                                         m.cbLogFile->currentText());
    }

    // Besides the grid's own picture, it also clears the main form's stored background, which the
    // base version leaves alone.
    void removeGridBackground() override {
        mainForm().Grid1->clearBackgroundPicture();
        mainForm().SetGridBackground(QPixmap());
    }

private:
    // An unknown name gives nullptr, so setMenuEnabled and setMenuIcon then do nothing for it.
    static QAction* entry(const QString& name) {
        Mainfrm& m = mainForm();
        const std::pair<const char*, QAction*> entries[] = {
            {"mnuFilter", m.mnuFilter}, {"mnuFind", m.mnuFind},       {"mnuGoto", m.mnuGoto},
            {"mnuSave", m.mnuSave},     {"mnuReload", m.mnuReload},   {"mnuCloseFile", m.mnuCloseFile},
            {"mnuViewAll", m.mnuViewAll}, {"mnuViewFilter", m.mnuViewFilter}};
        for (const auto& [n, a] : entries)
            if (name == QLatin1String(n))
                return a;
        return nullptr;
    }
};

// The details window's view of the main window's grid and status bar.
AnalysisWindow& window() {
    // The adapter is built once, at first use; a registered window is preferred over it on each
    // call.
    static MainfrmWindow mainWindow;
    if (g_window)
        return *g_window;
    // Without a registered window or a loaded main form there is nothing to work on, so this
    // raises errInvalidCall.
    if (!mainFormLoaded())
        Raise(errInvalidCall, QStringLiteral("no main window for the analysis"));
    return mainWindow;
}

// The engine takes std::string paths, so the path goes in the file system's 8-bit encoding.
std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// What pass 1 (or the host and source extraction) learnt about a file, kept
// for the pass that follows while the file stays as it was.
struct Prepared {
    QString path;
    EventTable::Kind kind = EventTable::Kind::Syslog;
    std::shared_ptr<MappedLog> log;
    linescan::Plan plan;
    std::shared_ptr<EventTable> table;

    // Valid only with a mapped log, the exact same path text and a file that has not changed on
    // disk since it was mapped.
    bool validFor(const QString& file) const {
        return log && path == file && !log->changedOnDisk(localPath(file));
    }
};
// One cache for all passes, and each writer replaces it whole: countPass keeps a plan with no
// table, analyse and KeepAnalysed keep a table with an empty plan.
Prepared g_prepared;

// Function-local statics, so each observer exists at its first use whatever the order of start-up.
std::function<void(int)>& passObserver() {
    static std::function<void(int)> observer;
    return observer;
}

std::function<void(int)>& passEndObserver() {
    static std::function<void(int)> observer;
    return observer;
}

// Runs work() on a worker thread while this thread keeps the windows alive
// and calls tick() every 40 ms. Exceptions of the worker come back here. The
// windows take no input meanwhile, but the main window's close gets through:
// that quit sets progress.stop, and the caller ends the pass there.
template <class R>
R runWorker(int pass, logengine::Progress& progress, std::function<R()> work,
            const std::function<void()>& tick) {
    // Set on the worker and read only after future.result() has waited for it, so this thread sees
    // it.
    std::exception_ptr failure;
    // The lambda holds references to this frame; they stay valid because the function waits for
    // the result before it returns.
    QFuture<R> future = QtConcurrent::run([&]() -> R {
        try {
            if (passObserver())
                passObserver()(pass);
            return work();
        } catch (...) {
            failure = std::current_exception();
            // A failed work yields a default R; the stored exception decides what the caller sees.
            return R();
        }
    });
    // Without an application object there is no event loop: future.result() below simply blocks
    // until the work ends.
    if (QCoreApplication::instance()) {
        const Clock::WaitScope wait; // a window closed meanwhile stays until the pass has ended
        // The hold's callback turns the main window's close into progress.stop, which the work
        // checks to end early.
        const WorkInputHold hold(mainFormLoaded() ? &mainForm() : nullptr, WorkInputHold::Held::AllWindows,
                                 [&progress] { progress.stop = true; });
        QEventLoop loop;
        QFutureWatcher<R> watcher;
        QObject::connect(&watcher, &QFutureWatcher<R>::finished, &loop, &QEventLoop::quit);
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (tick)
                tick();
        });
        timer.start(40);
        watcher.setFuture(future);
        // A future already done needs no loop, so none is entered.
        if (!future.isFinished())
            loop.exec();
        if (passEndObserver())
            passEndObserver()(pass);
        // A close the window system sent as the work ended is read before
        // anything of the pass is shown.
        Clock::TakeWindowSystemEvents();
        // A quit read by TakeWindowSystemEvents also stops the pass, even when the work had ended.
        if (UserHasQuit())
            progress.stop = true;
    }
    R result = future.result();
    // A worker failure is dropped when the user has quit; the caller then ends the pass by its
    // quit check instead.
    if (failure && !UserHasQuit())
        std::rethrow_exception(failure);
    // One last tick shows the final progress before the result is used.
    if (tick && !UserHasQuit())
        tick();
    return result;
}

// Sets gnAnchorX/gnAnchorY, which showProgress moves the progress window to.
void computeAnchor() {
    const QRect g = window().geometryTwips();
    frmProgress::ComputeAnchor(g.x(), g.y(), g.width(), g.height());
}

// The bar's widths on the passes' scale: 15 is the empty start, 4500 the full bar, so countPass's
// percent times 45 reaches 4500 at 100%.
frmProgress* showProgress(const QString& pass, int bar) {
    frmProgress* p = frmProgress::instance();
    p->setBarWidth(bar);
    p->moveTwips(gnAnchorX, gnAnchorY);
    p->lbProgress->setText(QStringLiteral("ZHQ is analyzing the logfile..."));
    p->lbPass->setText(pass);
    if (UserHasQuit())
        return p; // the events pumped before held the user's quit: no window shows after it
    p->Vordergrund();
    p->repaint();
    Clock::PumpEvents();
    return p;
}

int32_t countPass(const QString& file, EventTable::Kind kind, bool firstEntryPanel) {
    MappedLog::Status status = MappedLog::Status::Ok;
    std::shared_ptr<MappedLog> log = MappedLog::open(localPath(file), &status);
    // A missing file is not raised: the user is told, the list falls back to its first entry
    // (whose handler runs) and 1 row is reported.
    if (!log && status == MappedLog::Status::Missing) {
        MsgBox(QStringLiteral("Access to logfile...") + "\r" + file + "    " + "\r" + "impossible!", vbExclamation,
               QStringLiteral(" Talvenor"));
        window().selectFirstLogFile();
        return 1;
    }
    // Any other open failure raises errPermissionDenied with the system's errno.
    if (!log)
        Raise(errPermissionDenied, QString(), QString(), errno);
    if (firstEntryPanel) {
        Clock::PumpEvents();
        window().setPanelText(3, modLinux::fnFirstMessagesDateEntry());
        Clock::PumpEvents();
    }
    computeAnchor();
    frmProgress* bar = showProgress(QStringLiteral("   Pass 1/2"), 15);

    uint64_t lines = 0;
    logengine::Progress progress;
    progress.bytesTotal = log->size();
    // A table kept from before counts only when it was cut as the same kind; a plan with no table
    // is counted again.
    const bool reuse = g_prepared.validFor(file) && g_prepared.table && g_prepared.kind == kind;
    if (reuse) {
        lines = g_prepared.table->lineCount();
    } else {
        // Example: 1/3 of the bytes done gives done 0.333, percent floor(33.83) = 33 and width
        // 1485; the bar only grows, in whole-percent steps.
        auto tick = [&] {
            if (!frmProgress::isLoaded() || progress.bytesTotal == 0)
                return;
            const double done = double(progress.bytesDone.load()) / double(progress.bytesTotal);
            const int percent = int(std::floor(done * 100 + 0.5));
            if (bar->barWidth() / 45 < percent)
                bar->setBarWidth(percent * 45);
        };
        linescan::Plan plan = runWorker<linescan::Plan>(
            1, progress, [&] { return EventTable::countLines(*log, linescan::defaultThreads(), &progress); },
            tick);
        // A quit during the count leaves the cache as it was and reports 1 row.
        if (UserHasQuit()) {
            frmProgress::Unload();
            return 1;
        }
        lines = plan.lines();
        // Keeps the mapping and line plan, with no table, for pass 2 on this file.
        g_prepared = Prepared{file, kind, log, std::move(plan), nullptr};
    }
    // The progress window is one shared instance, so the bar is set back to its start before it is
    // unloaded.
    bar->setBarWidth(15);
    frmProgress::Unload();
    Clock::PumpEvents();

    // The size text uses the first character of the locale's decimal point as a Latin-1 byte.
    const std::string size = logengine::fileSizeText(log->size(), QLocale().decimalPoint().at(0).toLatin1());
    window().setPanelText(4, QString::fromLatin1(size));
    Clock::PumpEvents();
    window().setPanelText(1, QStringLiteral("1/") + QString::number(lines));
    // Counts past INT32_MAX are capped; an empty file still returns 1 row, while panel 1 shows
    // "1/0".
    const uint64_t shown = std::min<uint64_t>(lines, uint64_t(INT32_MAX));
    return shown == 0 ? 1 : int32_t(shown);
}

// The second pass's progress: a moving bar above 600 rows, else a full bar
// for 1024 ms. Returns whether the bar moves.
bool secondPassProgress(qint64 rows) {
    Clock::PumpEvents();
    computeAnchor();
    // Up to 600 rows the wait of 1024 ms is spent in full while the pass itself runs after it
    // without a moving bar.
    if (rows > 600) {
        showProgress(QStringLiteral("   Pass 2/2"), 15);
        return true;
    }
    showProgress(QStringLiteral("   Pass 2/2"), 4500);
    modLinux::Wait(1024);
    frmProgress::Unload();
    return false;
}

// The analysed table of file, from the pass before when it still fits;
// nullptr when the user quit during the pass.
std::shared_ptr<EventTable> analyse(const QString& file, EventTable::Kind kind, bool moving) {
    logengine::Progress progress;
    // Example: half the bytes done gives 15 + 15 * 150 = 2265; the cap of 4515 is reached when all
    // bytes are done.
    auto tick = [&] {
        if (!moving || !frmProgress::isLoaded() || progress.bytesTotal == 0)
            return;
        const double done = double(progress.bytesDone.load()) / double(progress.bytesTotal);
        frmProgress::instance()->setBarWidth(std::min(4515, 15 + 15 * int(done * 300)));
    };
    // A quit that came before pass 2 starts gives no table and no work.
    if (UserHasQuit())
        return nullptr;
    // A table already cut for this unchanged file and kind is shown again without a worker.
    if (g_prepared.validFor(file) && g_prepared.kind == kind && g_prepared.table)
        return g_prepared.table;
    std::shared_ptr<MappedLog> log;
    linescan::Plan plan;
    // Pass 1's mapping and plan are reused when still valid; otherwise the file is mapped anew and
    // an empty plan goes to build.
    if (g_prepared.validFor(file)) {
        log = g_prepared.log;
        plan = g_prepared.plan;
    } else {
        MappedLog::Status status;
        log = MappedLog::open(localPath(file), &status);
        if (!log)
            Raise(status == MappedLog::Status::Missing ? errFileNotFound : errPermissionDenied);
    }
    std::shared_ptr<EventTable> table = runWorker<std::shared_ptr<EventTable>>(
        2, progress,
        [&] {
            return std::shared_ptr<EventTable>(
                EventTable::build(log, kind, linescan::defaultThreads(), plan, false, &progress));
        },
        tick);
    if (!table || UserHasQuit())
        return nullptr;
    // The cut table replaces the plan in the cache, so a later pass 1 of the same kind takes its
    // line count from the table.
    g_prepared = Prepared{file, kind, log, {}, table};
    return table;
}

// The user quit during the second pass: it ends without a table, and the
// grid of the closed window shows nothing of it.
void quitDuringThePass(EventGrid* grid) {
    frmProgress::Unload();
    grid->setRedraw(true);
}

// Find, Goto, Reload and Close are always on; Filter and Save only for a syslog; both view entries
// are off, with "view all" marked as current.
void setMenus(bool syslog) {
    AnalysisWindow& w = window();
    for (const char* m : {"mnuFind", "mnuGoto", "mnuReload", "mnuCloseFile"})
        w.setMenuEnabled(QString::fromLatin1(m), true);
    for (const char* m : {"mnuFilter", "mnuSave"})
        w.setMenuEnabled(QString::fromLatin1(m), syslog);
    for (const char* m : {"mnuViewAll", "mnuViewFilter"})
        w.setMenuEnabled(QString::fromLatin1(m), false);
    w.setMenuIcon(QStringLiteral("mnuViewAll"), QStringLiteral("POINT"));
    w.setMenuIcon(QStringLiteral("mnuViewFilter"), QStringLiteral("NOPOINT"));
}

// A whole number from a stored width, as the conversion of text to an
// integer does it: blanks around it allowed, halves to even.
int widthFromText(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || v < -32768.5 || v > 32767.5)
        Raise(ok ? errOverflow : errTypeMismatch);
    return int(std::nearbyint(v));
}

// The plain view's row column is narrow by design; where the grid's font
// needs more, it widens just enough for the cell of the last (largest) row
// number to show whole.
void fitRowColumn(EventGrid* grid) {
    const qint64 last = grid->rows();
    logengine::EventTableModel* model = grid->eventModel();
    // The model's visibility is published first so that the row lookup below matches what the view
    // shows.
    model->publishVisibility();
    const qint64 viewRow = last > 0 ? model->viewRowOfRow(last - 1) : -1;
    // No rows, or a last row the view does not show, leaves the width as it is.
    if (viewRow < 0) return;
    const QModelIndex cell = model->index(int(viewRow), 0);
    QStyleOptionViewItem option;
    option.initFrom(grid);
    option.font = grid->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.widget = grid;
    const int needed =
        grid->itemDelegateForIndex(cell)->sizeHint(option, cell).width() + (grid->showGrid() ? 1 : 0);
    if (needed > grid->columnWidthPx(1)) grid->setColumnWidthPx(1, needed);
}

// The values of a line under the names the second pass's report gives
// them, cut as the pass cuts it; all empty for an empty line.
ErrValue lineValues(const std::string& zeile) {
    const auto bytes = [](std::string_view v) { return QByteArray(v.data(), qsizetype(v.size())); };
    if (zeile.empty())
        return {QByteArray(), QByteArray(), QByteArray(), QByteArray(),
                QByteArray(), QByteArray(), QByteArray()};
    const modLinux::SyslogFields f = modLinux::cutSyslogLine(zeile);
    return {bytes(zeile),
            bytes(f.date),
            bytes(f.time),
            bytes(f.host),
            bytes(f.process),
            QByteArray::fromStdString(modLinux::fnReplaceSpecialChars(f.message)),
            QByteArray::fromStdString(modLinux::sourceOf(f))};
}

// Reports the failure being handled with the values of the line it arose
// in. The lines are cut on several threads at once, so a failure outside
// any one line (the file, the grid) has no line to name: its values are
// empty.
void reportSecondPassFailure(const QString& file) {
    // Must be called while a failure is being handled: the bare throw below rethrows it to tell
    // its kind.
    const auto report = [&file](const ErrValue& values) {
        modHuntERR31::ErrorIn(QStringLiteral("modMainbas.ShowMessages(file)"), file, modHuntERR31::kInner,
                              QStringLiteral("Zeile,Datum,Uhrzeit,HOST,Process,Message,Source"), values);
    };
    try {
        throw;
    } catch (const logengine::LineFailure& failure) {
        // Starts empty so that a failure while cutting the line's values still leaves something to
        // report.
        ErrValue values = lineValues({});
        try {
            values = lineValues(failure.zeile);
        } catch (...) {
            // Short of memory even for the line's values: they stay empty.
        }
        // When the line failure holds a nested exception, it is reported first while that inner
        // exception is the one being handled; the line failure itself is then reported in every
        // case.
        try {
            std::rethrow_if_nested(failure);
        } catch (...) {
            report(values);
        }
        report(values);
    } catch (...) {
        // A failure outside a line reports empty values.
        report(lineValues({}));
    }
}

} // namespace

// The default only clears the grid's own picture.
void AnalysisWindow::removeGridBackground() {
    Grid1()->clearBackgroundPicture();
}

// Passing null goes back to the main form.
void SetAnalysisWindow(AnalysisWindow* w) {
    g_window = w;
}

AnalysisWindow* analysisWindow() {
    return g_window;
}

void SetPassObserver(std::function<void(int)> observer) {
    passObserver() = std::move(observer);
}

void SetPassEndObserver(std::function<void(int)> observer) {
    passEndObserver() = std::move(observer);
}

namespace modMainbas {

void CreateNewTable(const QString& Logfile) {
    try {
        EventGrid* grid = window().Grid1();
        // Drawing stays off while rows and columns are cleared, and again while the columns are
        // built.
        grid->setRedraw(false);
        grid->clearRows();
        grid->clearColumns();
        window().removeGridBackground();
        grid->setBackColor(QColor(236, 236, 235));
        grid->setRedraw(true);
        AnalysisWindow& w = window();
        // The plain layout has two columns: a narrow row column of 48 (fitRowColumn may widen it)
        // and a message column of 4096.
        if (Logfile == QLatin1String("LinuxLogfile")) {
            w.setPanelText(2, QStringLiteral("first entry"));
            w.setPanelText(3, QStringLiteral("last entry "));
            w.setPanelToolTip(2, QStringLiteral(" first entry "));
            w.setPanelToolTip(3, QStringLiteral(" last entry "));
            grid->setRedraw(false);
            grid->setImageList(&GridImageList::standard());
            grid->addColumn(QStringLiteral("col1"), QStringLiteral("row"), 0, -1, 48, true, false, true);
            grid->addColumn(QStringLiteral("col2"), QStringLiteral("message"), 0, -1, 4096, true, false, true);
            grid->finishColumns(grid->columnIndex(QStringLiteral("col1")));
            grid->setRedraw(true);
        }
        // Any other name, and LinuxLogfile too, ends here with the grid reset.
        if (Logfile != QLatin1String("MESSAGES"))
            return;
        // The tips are swapped against the plain layout because a syslog is shown newest first:
        // panel 2 holds the last entry, panel 3 the first.
        w.setPanelToolTip(2, QStringLiteral(" last entry "));
        w.setPanelToolTip(3, QStringLiteral(" first entry "));
        // Widths come from values column1 to column10 under Columns\messages, in the order of cols
        // below; a value that is not a valid width raises and lands in the catch.
        QString widths[10];
        for (int i = 0; i < 10; ++i)
            widths[i] = modRegistry::Reg_GetValue(settings::kMachineRoot, settings::kColumnsMessagesKey,
                                                  QStringLiteral("column") + QString::number(i + 1));
        grid->setRedraw(false);
        grid->setImageList(&GridImageList::standard());
        struct Col {
            const char* key;
            const char* header;
            bool rowSelect;
        };
        // The state and icon columns take no part in row selection.
        static const Col cols[10] = {{"state", "", false},          {"date", "date", true},
                                     {"time", "time", true},        {"host", "host", true},
                                     {"sourceicon", "source icon", false}, {"source", "source", true},
                                     {"processicon", "process icon", false}, {"process", "process", true},
                                     {"eventnumber", "event #", true}, {"message", "message", true}};
        for (int i = 0; i < 10; ++i)
            grid->addColumn(QString::fromLatin1(cols[i].key), QString::fromLatin1(cols[i].header), 0, -1,
                            widthFromText(widths[i]), true, false, cols[i].rowSelect);
        grid->finishColumns(grid->columnIndex(QStringLiteral("eventnumber")));
        grid->setRedraw(true);
    } catch (...) {
        modHuntERR31::ErrorIn(QStringLiteral("modMainbas.CreateNewTable(Logfile)"), Logfile);
    }
}

int32_t MessagesRows(const QString& file) {
    try {
        return countPass(file, EventTable::Kind::Syslog, true);
    } catch (...) {
        frmProgress::Unload();
        modHuntERR31::ErrorIn(QStringLiteral("modMainbas.MessagesRows(file)"), file);
    }
    // Reached only when ErrorIn returns instead of passing the failure on.
    return 1;
}

int32_t LinuxLogfilesRows(const QString& file) {
    try {
        return countPass(file, EventTable::Kind::Plain, false);
    } catch (...) {
        frmProgress::Unload();
        modHuntERR31::ErrorIn(QStringLiteral("modMainbas.LinuxLogfilesRows(file)"), file);
    }
    return 1;
}

void ShowMessages(const QString& file) {
    EventGrid* grid = nullptr;
    try {
        const QFileInfo info(file);
        if (!info.exists())
            Raise(errFileNotFound);
        // An empty file sets only the log type; the grid is left as CreateNewTable and pass 1 made
        // it.
        if (info.size() == 0) {
            gsLogType = QStringLiteral("MESSAGES");
            return;
        }
        grid = window().Grid1();
        const qint64 rows = grid->rows();
        const bool moving = secondPassProgress(rows);
        grid->setRedraw(false);
        std::shared_ptr<EventTable> table = analyse(file, EventTable::Kind::Syslog, moving);
        if (!table) {
            quitDuringThePass(grid);
            return;
        }
        // A file that changed since the first pass is shown as it is now.
        const qint64 lines = qint64(std::min<uint64_t>(table->lineCount(), uint64_t(INT32_MAX)));
        // The rows pass 1 set are corrected to what the table holds now, kept at least 1.
        if (lines != rows)
            grid->setRows(std::max<qint64>(lines, 1));
        grid->showTable(table);
        frmProgress::Unload();
        AnalysisWindow& w = window();
        // Only blanks are trimmed, as everywhere else: a leading tab or
        // no-break space is part of the date text.
        QString lastEntry = grid->cellText(1, QStringLiteral("date"));
        while (lastEntry.startsWith(QLatin1Char(' '))) lastEntry.remove(0, 1);
        while (lastEntry.endsWith(QLatin1Char(' '))) lastEntry.chop(1);
        w.setPanelText(2, lastEntry);
        grid->setSelectedRow(1);
        grid->setRedraw(true);
        grid->setFocus();
        gsLogType = QStringLiteral("MESSAGES");
        setMenus(true);
        // Panel 1 shows the first row's event number out of all rows.
        w.setPanelText(1, grid->cellText(1, QStringLiteral("eventnumber")) + "/" + QString::number(grid->rows()));
        w.setPanelText(5, QStringLiteral("double click here to view the message..."));
    } catch (...) {
        if (grid)
            grid->setRedraw(true);
        frmProgress::Unload();
        // A copy of the failing file is kept in the data folder's Linux folder, replacing any
        // earlier copy, before the failure is reported.
        if (QFileInfo::exists(file)) {
            const QString bug = gsDataFolder() + QStringLiteral("/Linux/messages-bug.txt");
            QFile::remove(bug);
            QFile::copy(file, bug);
        }
        reportSecondPassFailure(file);
    }
}

void ViewLinuxLogfile(const QString& file) {
    EventGrid* grid = nullptr;
    try {
        grid = window().Grid1();
        const qint64 rows = grid->rows();
        const bool moving = secondPassProgress(rows);
        grid->setRedraw(false);
        std::shared_ptr<EventTable> table = analyse(file, EventTable::Kind::Plain, moving);
        if (!table) {
            quitDuringThePass(grid);
            return;
        }
        const qint64 lines = qint64(std::min<uint64_t>(table->lineCount(), uint64_t(INT32_MAX)));
        // Only a grown file changes the row count here; a shrunk one keeps pass 1's rows.
        if (lines > rows)
            grid->setRows(lines);  // the file grew since the first pass: show it all
        grid->showTable(table);
        fitRowColumn(grid);
        frmProgress::Unload();
        // A plain log is shown in file order, so its last row, the newest line, is selected.
        grid->setSelectedRow(grid->rows());
        grid->setRedraw(true);
        grid->setFocus();
        gsLogType = QStringLiteral("LinuxLogfile");
        setMenus(false);
        AnalysisWindow& w = window();
        w.setPanelText(1, QString::number(grid->rows()) + "/" + QString::number(grid->rows()));
        w.setPanelText(5, QStringLiteral(" Linux Logfile:   ") + w.plainLogPathText());
    } catch (...) {
        if (grid)
            grid->setRedraw(true);
        // The current failure is captured first so that Err() gives its number and text for the
        // message box.
        modHuntERR31::CaptureCurrentException();
        const ErrInfo e = Err();
        frmProgress::Unload();
        MsgBox(QStringLiteral("Error #") + QString::number(e.Number) + "\r" + e.Description, vbExclamation,
               QStringLiteral(" Invalid Logfile Format"));
        modHuntERR31::ErrorIn(QStringLiteral("modMainbas.ViewLinuxLogfile(file)"), file);
    }
}

} // namespace modMainbas

namespace modLinux {

void ExtractSources(const QString& sFile) {
    try {
        std::string error;
        std::unique_ptr<EventTable> table =
            ExtractSources(localPath(sFile), localPath(gsDataFolder() + QStringLiteral("/Linux")), &error);
        // An error text from the extraction raises errPathFileAccess with that text.
        if (!error.empty())
            Raise(errPathFileAccess, QString::fromStdString(error));
        // The scan's table is kept so the syslog passes that follow on this file reuse it.
        KeepAnalysed(sFile, std::move(table));
    } catch (...) {
        modHuntERR31::ErrorIn(QStringLiteral("modLinux.ExtractSources(sFile)"), sFile);
    }
}

void KeepAnalysed(const QString& sFile, std::shared_ptr<EventTable> table) {
    if (!table)
        return;
    // The table holds its log as const; the cache keeps a non-const pointer, hence the cast.
    std::shared_ptr<const MappedLog> log = table->logPtr();
    // Kept as a syslog table with an empty plan, so only syslog passes reuse it.
    g_prepared =
        Prepared{sFile, EventTable::Kind::Syslog, std::const_pointer_cast<MappedLog>(log), {}, std::move(table)};
}

QString fnFirstMessagesDateEntry() {
    try {
        const std::string entry =
            fnFirstMessagesDateEntry(localPath(gsDataFolder() + QStringLiteral("/Linux/messages.txt")));
        // The entry is read as ANSI text; an empty string is returned only when ErrorIn returns
        // after a failure.
        return logtext::fromAnsi(entry);
    } catch (...) {
        modHuntERR31::ErrorIn(QStringLiteral("modLinux.fnFirstMessagesDateEntry"));
    }
    return {};
}

void RedGridRow(int32_t iRow) {
    try {
        EventGrid* grid = window().Grid1();
        // Columns 2 to 10: red text on a light red background.
        for (int col = 2; col <= 10; ++col) {
            grid->setCellForeColor(iRow, col, QColor(255, 0, 0));
            grid->setCellBackColor(iRow, col, QColor(255, 192, 192));
        }
    } catch (...) {
        modHuntERR31::ErrorIn(QStringLiteral("modLinux.RedGridRow(iRow)"), iRow);
    }
}

} // namespace modLinux
