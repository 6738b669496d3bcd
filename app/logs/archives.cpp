#include "app/logs/archives.h"

#include "app/core/ansi.h"
#include "app/core/filedialogs.h"
#include "app/core/fileutils.h"
#include "app/core/globals.h"
#include "app/core/lock.h"
#include "app/core/modHandleErr.h"
#include "app/core/uiservices.h"
#include "app/core/waits.h"
#include "app/logs/analysis.h"
#include "app/logs/engine/archive.h"
#include "app/logs/engine/archiveio.h"
#include "app/logs/frmOpenFile.h"
#include "app/logs/globals.h"
#include "app/logs/workhold.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/mainbas.h"
#include "app/mainwindow/statusbar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>

using logarchive::Header;
using logarchive::Progress;
using logarchive::Result;
using logarchive::StagedArchive;

namespace logarchives {
namespace {

const QString kSyslog = QStringLiteral("MESSAGES");
const QString kSyslogLabel = QStringLiteral("/var/log/messages");
const QString kCaptionStart = QStringLiteral(" ZHQ     LOGFILE:   ");

QString workFolder() {
    return gsDataFolder() + QStringLiteral("/Linux");
}
QString logfilesFolder() {
    return gsDataFolder() + QStringLiteral("/Logfiles");
}
QString workFile(const char* name) {
    return workFolder() + QLatin1Char('/') + QLatin1String(name);
}

QPointer<frmOpenFile> gSummary;

std::function<void(int64_t, int64_t)>& workObserver() {
    static std::function<void(int64_t, int64_t)> observer;
    return observer;
}

// Runs `work` on a worker thread. The main window keeps drawing; a progress
// window (with Cancel) appears when the work takes longer than half a
// second. A user who quits meanwhile cancels the work.
Result runWithProgress(const QString& label, const std::function<Result(const Progress&)>& work) {
    const Clock::WaitScope wait; // the progress window's owner stays until the work has ended
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> total{0};
    std::atomic<bool> cancel{false};
    QWidget* owner = mainFormLoaded() ? &mainForm() : nullptr;
    QProgressDialog dialog(label, QStringLiteral("Cancel"), 0, 1000, owner);
    dialog.setWindowTitle(QStringLiteral(" Talvenor"));
    dialog.setMinimumDuration(500);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, &dialog, [&] {
        const int64_t t = total;
        if (t > 0) dialog.setValue(int(qMin<int64_t>(999, done * 1000 / t)));
        if (dialog.wasCanceled()) cancel = true;
    });
    // The user's quit cancels the work, and its window goes at once: it
    // would otherwise show (or stay) through the whole exit.
    const WorkInputHold hold(owner, WorkInputHold::Held::MainWindow, [&] {
        cancel = true;
        tick.stop();
        dialog.cancel();
    });
    QFuture<Result> future = QtConcurrent::run([&] {
        try {
            return work([&](int64_t d, int64_t t) {
                done = d;
                total = t;
                if (workObserver()) workObserver()(d, t);
                return !cancel.load();
            });
        } catch (const std::exception& e) {
            return Result{false, QString::fromLocal8Bit(e.what())};
        }
    });
    QEventLoop loop;
    QFutureWatcher<Result> watcher;
    QObject::connect(&watcher, &QFutureWatcher<Result>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    tick.start();
    if (!future.isFinished()) loop.exec();
    if (UserHasQuit()) cancel = true;
    future.waitForFinished();
    return future.result();
}

// Status-bar panels, menu entries and the grid go through the analysis
// window, as the passes' own do.
AnalysisWindow& window() {
    if (!analysisWindow()) Raise(errInvalidCall, QStringLiteral("no main window for the analysis"));
    return *analysisWindow();
}
QString panelText(int panel) {
    return window().panelText(panel);
}
void setPanelText(int panel, const QString& text) {
    window().setPanelText(panel, text);
}

// The server of the shown log: the info box names it while a saved log is
// shown (the server list may have moved on), else the selected server.
QString shownServer() {
    Mainfrm& m = mainForm();
    if (!m.txtbServer->isHidden() && !m.txtbServer->text().trimmed().isEmpty())
        return m.txtbServer->text().trimmed();
    return m.cbServer->currentText().trimmed();
}

void setLogCaption(const QString& path) {
    mainForm().setBaseCaption(kCaptionStart + path);
    mainForm().updateCaption();
}

// Shows the syslog of the working folder with the texts of its archive header.
// False when the user quit while it let the events run: the caller then stops.
bool showOpenedSyslog(const QString& count, const QString& first, const QString& last, const QString& size,
                      const std::function<void()>& afterPanels) {
    // The events it lets run may hold the user's quit; the window it works on
    // must outlive this frame.
    Clock::WaitScope wait;
    Mainfrm& m = mainForm();
    m.StatusBar1->setBarStyle(StatusBar::Panels);
    setPanelText(1, count + QLatin1Char('/') + count);
    setPanelText(2, last);
    setPanelText(3, first);
    setPanelText(4, size);
    if (afterPanels) afterPanels();
    m.setCursor(Qt::BusyCursor);
    m.cbLogFile->setCursor(Qt::BusyCursor);
    struct RestoreCursor {
        Mainfrm& m;
        ~RestoreCursor() {
            m.unsetCursor();
            m.cbLogFile->unsetCursor();
        }
    } restore{m};
    QCoreApplication::processEvents();
    if (UserHasQuit() || ProgramEnding()) return false;
    const QString messages = workFile(logarchive::kMessagesFile);
    modMainbas::CreateNewTable(kSyslog);
    EventGrid* grid = window().Grid1();
    grid->setDefaultRowHeight(18);
    // The passes let the user's close through: after that quit nothing of
    // the log is shown.
    const int32_t rows = modMainbas::MessagesRows(messages);
    if (UserHasQuit() || ProgramEnding()) return false;
    grid->setRows(rows);
    modMainbas::ShowMessages(messages);
    if (UserHasQuit() || ProgramEnding()) return false;
    gsLogType = kSyslog;
    AnalysisWindow* w = &window();
    for (const char* entry : {"mnuFilter", "mnuFind", "mnuGoto", "mnuCloseFile"})
        w->setMenuEnabled(QLatin1String(entry), true);
    w->setMenuEnabled(QStringLiteral("mnuReload"), false);
    w->setMenuEnabled(QStringLiteral("mnuSave"), true);
    m.cmdCloseLogfile->setEnabled(true);
    if (StatusPanel* tips = m.StatusBar1->Panel(5)) tips->setPicture(m.imgNoFlag);
    w->setMenuIcon(QStringLiteral("mnuViewAll"), QStringLiteral("POINT"));
    w->setMenuIcon(QStringLiteral("mnuViewFilter"), QStringLiteral("NOPOINT"));
    return !UserHasQuit() && !ProgramEnding();
}

// Fills the info boxes that stand in place of the lists.
void fillInfoBoxes(const QString& server, const QString& site, bool syslogShown) {
    Mainfrm& m = mainForm();
    m.txtbServer->setText(server);
    m.txtbVolume->setText(syslogShown ? QStringLiteral("/var/log/") : QString());
    if (gsLogType == kSyslog) {
        m.txtbLogfile->setText(QStringLiteral("messages"));
        m.txtbTree->setText(site);
    } else {
        m.txtbLogfile->setText(gsLogType);
        m.txtbTree->setText(QStringLiteral("TREE"));
    }
    modMainbas::ShowTextboxes();
}

// Replaces the working files with the staged ones, which hold the host and
// source lists too (made in staging for a log that came without them).
// allsources.txt and allhosts.txt, the working names the list step clears
// before it writes sources.txt and hosts.txt, are removed with them: left
// beside the new log they would list another log's hosts and sources. The
// passes that follow reuse the scan that made the lists.
bool commitStaged(StagedArchive& staged, bool removeHealthLog) {
    QStringList replaced = {QStringLiteral("messages.txt"),   QStringLiteral("sources.txt"),
                            QStringLiteral("hosts.txt"),      QStringLiteral("header.txt"),
                            QStringLiteral("allsources.txt"), QStringLiteral("allhosts.txt")};
    if (removeHealthLog) replaced << QStringLiteral("health.log");
    const Result r = staged.commit(workFolder(), replaced);
    if (!r.ok) {
        MsgBox(r.message, vbExclamation);
        return false;
    }
    modLinux::KeepAnalysed(workFile(logarchive::kMessagesFile), staged.table());
    return true;
}

// Unpacks an archive or takes a text log's lines, into staging; `archive`
// tells which the file was. A file opens as an archive by its name or by its
// bytes: save writes an archive under whatever name the user typed.
Result stage(const QString& path, StagedArchive* staged, bool* archive = nullptr) {
    const QString label = QStringLiteral("Opening %1 ...").arg(QFileInfo(path).fileName());
    return runWithProgress(label, [&](const Progress& p) {
        const bool isArchive = logarchive::opensAsArchive(path);
        if (archive) *archive = isArchive;
        return isArchive ? logarchive::stageArchive(path, workFolder(), staged, {}, p)
                         : logarchive::stageTextLog(path, workFolder(), staged, p);
    });
}

} // namespace

QString unopenableMessage(const QString& path, bool hiddenRefused) {
    // Only a regular file is read: a FIFO would hold the open for ever, and a
    // folder, socket or device holds no saved log.
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    QString why;
    if (info.isFile()) {
        if (!hiddenRefused || !info.isHidden()) return {};
        why = QStringLiteral("it is a hidden file. Rename it without the leading dot to open it.");
    } else if (info.isDir()) {
        why = QStringLiteral("it is a folder, not a file.");
    } else if (info.exists()) {
        why =
            QStringLiteral("it is not a regular file (a pipe, socket or device), so it holds no saved log.");
    } else if (info.isSymLink()) {
        why = QStringLiteral("it is a link to a file that does not exist.");
    } else {
        why = QStringLiteral("it does not exist.");
    }
    return QStringLiteral("%1 cannot be opened: %2").arg(shown, why);
}

QString unknownKindMessage(const QString& path, const QString& kind) {
    return QStringLiteral("The log in %1 is of the kind \"%2\", which Talvenor cannot show.\r\n\r\n"
                          "Only saved syslogs (MESSAGES) can be opened.")
        .arg(QDir::toNativeSeparators(path), kind);
}

frmOpenFile* summaryForm() {
    return gSummary;
}

void RemoveOwnStaging() {
    logarchive::RemoveOwnStaging(workFolder());
}

void SetWorkObserver(std::function<void(int64_t, int64_t)> observer) {
    workObserver() = std::move(observer);
}

void ConnectMenu(Mainfrm& window) {
    QObject::connect(window.mnuOpen, &QAction::triggered, &window, [] { mnuOpen_Click(); });
    QObject::connect(window.mnuSave, &QAction::triggered, &window, [] { mnuSave_Click(); });
}

void mnuSave_Click() {
    EventHandler(QStringLiteral("Mainfrm.mnuSave_Click"), {}, [] {
        if (!modLinux::LockGuard()) return;
        QDir().mkpath(logfilesFolder());
        if (gsLogType != kSyslog) return;
        const QString first = panelText(3);
        const QString last = panelText(2);
        const QString server = shownServer();
        QString path =
            logfilesFolder() + QLatin1Char('/') +
            logarchive::defaultArchiveName(gsLogType, modLinux::ServerFileNamePart(server), first, last);
        int16_t filterIndex = 4;
        QString refusal;
        if (!modCD::ShowSaveDialog(&mainForm(), path, filterIndex, &refusal)) {
            if (!refusal.isEmpty())
                MsgBox(QStringLiteral("The logfile was not saved.\r\n\r\n") + refusal, vbExclamation);
            return;
        }

        const Header header{Ansi::FromText(gsLogType),
                            Ansi::FromText(server),
                            Ansi::FromText(logarchive::eventCountFromPosition(panelText(1))),
                            Ansi::FromText(first),
                            Ansi::FromText(last),
                            Ansi::FromText(panelText(4))};
        const Result r = runWithProgress(
            QStringLiteral("Saving %1 ...").arg(QFileInfo(path).fileName()),
            [&](const Progress& p) { return logarchive::saveArchive(path, workFolder(), header, p); });
        if (!r.ok) MsgBox(QStringLiteral("The logfile was not saved.\r\n\r\n") + r.message, vbExclamation);
    });
}

void mnuOpen_Click() {
    EventHandler(QStringLiteral("Mainfrm.mnuOpen_Click"), {}, [] {
        if (!modLinux::LockGuard()) return;
        QDir().mkpath(logfilesFolder());
        using namespace modZIRUVCommonDialog;
        gOFN = OpenFileName{};
        gOFN.lpstrFilter = {{QStringLiteral("Talvenor Files (*.zhq)"), QStringLiteral("*.zhq")},
                            {QStringLiteral("all files (*.*)"), QStringLiteral("*.*")}};
        gOFN.nFilterIndex = 1;
        gOFN.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_LONGNAMES;
        gOFN.lpstrTitle = QStringLiteral(" open logfile...");
        gOFN.lpstrInitialDir = logfilesFolder();
        const OpenDialogResult chosen = ShowOpen(&mainForm(), true);
        if (chosen.bCancelled) return;
        QString path = gOFN.lpstrFile; // file names keep their case here
        OpenFile(path);
    });
}

void OpenFile(QString& Logfile) {
    InnerProcedure(QStringLiteral("Mainfrm.OpenFile(Logfile)"), {Logfile}, [&] {
        QCoreApplication::processEvents();
        if (const QString why = unopenableMessage(Logfile, true); !why.isEmpty()) {
            MsgBox(why, vbExclamation);
            return;
        }
        QCoreApplication::processEvents();
        const QString chosen = Logfile;

        auto form = std::make_unique<frmOpenFile>();
        bool archive = false;
        const Result r = stage(chosen, &form->staged, &archive);
        if (UserHasQuit()) return; // no summary after the quit; the form drops what was staged
        if (!r.ok) {
            MsgBox(r.message, vbExclamation);
            return;
        }
        if (archive) Logfile = form->staged.folder() + QStringLiteral("/header.txt");
        form->sourceFile = chosen;
        form->header = form->staged.header();
        const QString kind = Ansi::ToText(form->header.kind).toUpper();
        form->lbLogfile->setText(kind == kSyslog ? kSyslogLabel : kind);
        form->lbServer->setText(Ansi::ToText(form->header.server));
        form->lbRecords->setText(Ansi::ToText(form->header.eventCount));
        form->lbFirstEntry->setText(Ansi::ToText(form->header.firstEntry));
        form->lbLastEntry->setText(Ansi::ToText(form->header.lastEntry));
        form->lbFileSize->setText(Ansi::ToText(form->header.fileSize));
        form->lbLogfilePath->setText(chosen);

        // One summary at a time: an earlier one drops its staged archive.
        if (gSummary) gSummary->close();
        form->setAttribute(Qt::WA_DeleteOnClose);
        gSummary = form.release();
        gSummary->show();
    });
}

void OpenSummarised(frmOpenFile& form) {
    EventHandler(QStringLiteral("frmOpenFile.cmdOpen_Click"), {}, [&] {
        frmOpenFile::SetProgressbarColor(form.ProgressBar1, 0x800000, 0xE0E0E0);
        const QString path = form.lbLogfilePath->text();
        if (form.lbLogfile->text() != kSyslogLabel) {
            // An unknown kind would leave an empty grid that no longer draws.
            MsgBox(unknownKindMessage(form.sourceFile, form.lbLogfile->text()), vbExclamation);
            form.close();
            return;
        }
        bool isNumber = false;
        const qint64 count = form.lbRecords->text().trimmed().toLongLong(&isNumber);
        if (!isNumber)
            Raise(errTypeMismatch,
                  QStringLiteral("The number of events \"%1\" is no number.").arg(form.lbRecords->text()));
        if (!commitStaged(form.staged, true)) {
            form.close();
            return;
        }
        setLogCaption(path);
        const QString countText = QString::number(count);
        if (!showOpenedSyslog(countText, form.lbFirstEntry->text(), form.lbLastEntry->text(),
                              form.lbFileSize->text(), [&] { form.hide(); })) {
            form.close(); // the user quit: the hidden summary goes too
            return;
        }
        Mainfrm& m = mainForm();
        fillInfoBoxes(form.lbServer->text(), m.cbSite->currentText(), true);
        if (m.cmdCloseLogfile->isVisible() && m.cmdCloseLogfile->isEnabled()) m.cmdCloseLogfile->setFocus();
        form.close();
        QCoreApplication::processEvents();
    });
}

} // namespace logarchives

namespace modMainbas {

void CmdOpenFile(const QString& LogfilePath) {
    using namespace logarchives;
    InnerProcedure(QStringLiteral("modMainbas.CmdOpenFile(LogfilePath)"), {LogfilePath}, [&] {
        if (logarchive::pathKind(LogfilePath) == logarchive::PathKind::Other) {
            MsgBox(
                QStringLiteral("%1 is not a saved log.\r\n\r\nTalvenor opens log archives (*.zhq, *.qyb) and "
                               "saved text logs (*.pzv).")
                    .arg(QDir::toNativeSeparators(LogfilePath)),
                vbExclamation);
            return;
        }
        if (const QString why = unopenableMessage(LogfilePath, false); !why.isEmpty()) {
            MsgBox(why, vbExclamation);
            return;
        }
        // Check the file before anything shown changes.
        StagedArchive staged;
        const Result r = stage(LogfilePath, &staged);
        if (UserHasQuit()) return; // nothing is shown after the quit; staged drops its folder
        if (!r.ok) {
            MsgBox(r.message, vbExclamation);
            return;
        }
        const Header header = staged.header();
        if (header.kind != kSyslog.toLatin1()) {
            MsgBox(unknownKindMessage(LogfilePath, Ansi::ToText(header.kind)), vbExclamation);
            return;
        }
        if (!gsLogType.isEmpty()) {
            if (MsgBox(QStringLiteral("Close Logfile now?     "), vbYesNo | vbQuestion,
                       QStringLiteral(" Talvenor")) != vbYes)
                return;
            modMainbas::CloseFile();
        }
        if (!commitStaged(staged, false)) return;
        setLogCaption(Mainfrm::fGetLongName(LogfilePath));
        if (!showOpenedSyslog(Ansi::ToText(header.eventCount).trimmed(), Ansi::ToText(header.firstEntry),
                              Ansi::ToText(header.lastEntry), Ansi::ToText(header.fileSize), {}))
            return;
        fillInfoBoxes(Ansi::ToText(header.server), QStringLiteral("n/a"), true);
    });
}

} // namespace modMainbas
