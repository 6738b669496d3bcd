// Saving and opening logs through the main window: round trips by the open
// dialog and by path, refused archives that change nothing, text logs with
// their own events, and unknown log kinds.
#include "app/core/clock.h"
#include "app/core/filedialogs.h"
#include "app/core/globals.h"
#include "app/core/settings.h"
#include "app/core/uiservices.h"
#include "app/logs/analysis.h"
#include "app/logs/archives.h"
#include "app/logs/engine/archive.h"
#include "app/logs/engine/archiveio.h"
#include "app/logs/frmOpenFile.h"
#include "app/logs/globals.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/mainbas.h"
#include "app/mainwindow/statusbar.h"
#include "archive_bridge.h"
#include "platform/zip/zip.h"
#include "support/beforeapplication.h"
#include "support/datafolder.h"
#include "support/exfatdisk.h"
#include "support/scopedenv.h"
#include "support/screenshots.h"
#include "support/smalldisk.h"
#include "ziptestutil.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The disks these tests mount are seen by no other program.
const bool ownMounts = zhqtest::beforeApplication(zhqtest::ownMountNamespace);

struct Shown {
    QStringList panels;
    QStringList cells; // every cell of every row
    QString logType, server, caption;
    bool operator==(const Shown&) const = default;
};

class ArchiveFlows : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::SetSpeedFactor(1000);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        modMainbas::RegistryCheck();
        work = gsDataFolder() + "/Linux";
        QDir(work).removeRecursively();
        QDir().mkpath(work);
        mainForm(); // loads the window, which serves the analysis
        clearUiRecord();
        setUiScript([](const UiRequest&) { return UiAnswer{}; });
        modMainbas::CloseFile();
        gsLogType.clear();
        // The log of a fetch: the syslog and its lists.
        ziptest::writeFile(work + "/messages.txt", kLog);
        modLinux::ExtractSources(work + "/messages.txt");
    }
    void TearDown() override {
        if (frmOpenFile* f = logarchives::summaryForm()) delete f;
        clearUiScript();
        unloadMainForm();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Clock::SetSpeedFactor(1);
        QLocale::setDefault(QLocale::c());
    }

    // An archive of the working files as the program saves them.
    QString makeArchive(const QString& name, const QByteArray& server = "web01") {
        const QString path = scratch.filePath(name);
        const logarchive::Result r =
            logarchive::saveArchive(path, work, {"MESSAGES", server, "4", "Jan 12", "Feb  3", "294 Bytes"});
        EXPECT_TRUE(r.ok) << r.message.toStdString();
        return path;
    }

    Shown shown() const {
        Shown s;
        for (int i = 1; i <= 4; ++i)
            s.panels << bridge.panelText(i);
        for (qint64 r = 1; r <= bridge.grid().rows(); ++r)
            for (int c = 1; c <= bridge.grid().columns(); ++c)
                s.cells << bridge.grid().cellText(r, c);
        s.logType = gsLogType;
        s.server = mainForm().txtbServer->text();
        s.caption = mainForm().baseCaption();
        return s;
    }

    QMap<QString, QByteArray> workingFiles() const {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(work).entryList(QDir::Files | QDir::Hidden))
            files[name] = ziptest::readAll(work + "/" + name);
        return files;
    }

    // File > open... with `path` chosen in its window: the summary shown, or
    // nullptr.
    static frmOpenFile* chooseInOpenWindow(const QString& path) {
        setUiScript([path](const UiRequest& r) {
            UiAnswer a;
            if (r.kind == UiKind::OpenDialog) a.paths = {path};
            return a;
        });
        mainForm().mnuOpen->trigger();
        return logarchives::summaryForm();
    }

    static int messageBoxes(const QString& containing) {
        int n = 0;
        for (const UiRequest& r : uiRecord())
            if (r.kind == UiKind::MessageBox && r.text.contains(containing)) ++n;
        return n;
    }

    MainWindowView bridge;
    QString work;
    QTemporaryDir scratch; // the archives and files the cases open, gone with the case
};

TEST_F(ArchiveFlows, SaveThenOpenByPathAndByDialogShowsTheSameLog) {
    const QString first = makeArchive("zhq-flow-first.zhq");
    modMainbas::CmdOpenFile(first);
    ASSERT_EQ(gsLogType, "MESSAGES");
    const Shown opened = shown();
    EXPECT_EQ(bridge.grid().rows(), 4);
    EXPECT_EQ(opened.server, "web01");
    EXPECT_EQ(mainForm().txtbTree->text(), "n/a");
    EXPECT_EQ(mainForm().txtbVolume->text(), "/var/log/");
    EXPECT_EQ(mainForm().txtbLogfile->text(), "messages");
    EXPECT_TRUE(opened.caption.startsWith(" ZHQ     LOGFILE:   "));
    EXPECT_TRUE(mainForm().cmdCloseLogfile->isEnabled());
    EXPECT_FALSE(mainForm().mnuReload->isEnabled());
    EXPECT_TRUE(mainForm().mnuSave->isEnabled());

    // Save it again: the server is that of the shown log, not the server list's.
    mainForm().cbServer->addItem("other-server");
    mainForm().cbServer->setCurrentText("other-server");
    const QString second = scratch.filePath("ZHQ-Flow-Second.zhq");
    QFile::remove(second);
    QString proposed;
    setUiScript([&](const UiRequest& r) {
        UiAnswer a;
        if (r.kind == UiKind::SaveDialog) {
            proposed = r.dialog.proposedName;
            a.paths = {second};
        }
        return a;
    });
    mainForm().mnuSave->trigger(); // File > save...
    EXPECT_TRUE(proposed.endsWith("/Logfiles/MESSAGES-web01-Jan12-Feb3.zhq")) << proposed.toStdString();
    ASSERT_TRUE(QFileInfo::exists(second));
    EXPECT_EQ(ziptest::readAll(work + "/header.txt").split('\n').value(1), "web01\r");

    // By path, after closing the log.
    modMainbas::CloseFile();
    EXPECT_TRUE(gsLogType.isEmpty());
    modMainbas::CmdOpenFile(second);
    Shown again = shown();
    again.caption = opened.caption; // names the other file
    EXPECT_EQ(again, opened);

    // By the open dialog and the summary's "&open".
    modMainbas::CloseFile();
    frmOpenFile* summary = chooseInOpenWindow(second);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->lbLogfile->text(), "/var/log/messages");
    EXPECT_EQ(summary->lbServer->text(), "web01");
    EXPECT_EQ(summary->lbRecords->text(), "4");
    EXPECT_EQ(summary->lbFirstEntry->text(), "Jan 12");
    EXPECT_EQ(summary->lbLastEntry->text(), "Feb  3");
    EXPECT_EQ(summary->lbFileSize->text(), opened.panels.value(3)); // as the passes showed it
    EXPECT_EQ(summary->lbLogfilePath->text(), second);              // as on disk
    EXPECT_TRUE(gsLogType.isEmpty()) << "nothing is opened before \"&open\"";
    zhqtest::saveScreenshot(summary->grab(), "zhq-frmOpenFile.png");
    summary->cmdOpen->click();
    EXPECT_EQ(logarchives::summaryForm(), nullptr);
    Shown viaDialog = shown();
    viaDialog.caption = opened.caption;
    EXPECT_EQ(viaDialog.cells, opened.cells);
    EXPECT_EQ(viaDialog.panels.mid(1), opened.panels.mid(1));
    EXPECT_EQ(viaDialog.logType, "MESSAGES");
    EXPECT_EQ(mainForm().txtbTree->text(), mainForm().cbSite->currentText());
}

// Save writes an archive under whatever name is typed into its window, the
// text logs' ".pzv" of its filters included: each opens again, by the open
// window and by path, showing the saved log. A ".pzv" text log still shows its
// own lines.
TEST_F(ArchiveFlows, ALogSavedUnderAnyOfferedNameOpensAgain) {
    modMainbas::CmdOpenFile(makeArchive("zhq-flow-shown.zhq"));
    ASSERT_EQ(gsLogType, "MESSAGES");
    const Shown saved = shown();
    const auto openByDialog = [&](const QString& path) {
        modMainbas::CloseFile();
        frmOpenFile* summary = chooseInOpenWindow(path);
        if (!summary) return false;
        EXPECT_EQ(summary->lbLogfile->text().toStdString(), "/var/log/messages");
        summary->cmdOpen->click();
        return true;
    };
    const auto sameLog = [&](Shown now) {
        now.caption = saved.caption; // names the file opened
        return now;
    };
    for (const QString name : {"zhq-flow-saved.pzv", "zhq-flow-saved.qyb", "zhq-flow-saved.log"}) {
        SCOPED_TRACE(name.toStdString());
        modMainbas::CloseFile();
        modMainbas::CmdOpenFile(makeArchive("zhq-flow-shown.zhq"));
        const QString path = scratch.filePath(name);
        setUiScript([&](const UiRequest& r) {
            UiAnswer a;
            if (r.kind == UiKind::SaveDialog) a.paths = {path};
            return a;
        });
        clearUiRecord();
        mainForm().mnuSave->trigger(); // File > save... (Ctrl+S)
        ASSERT_TRUE(QFileInfo::exists(path));
        ASSERT_TRUE(openByDialog(path));
        EXPECT_EQ(messageBoxes(""), 0);
        EXPECT_EQ(sameLog(shown()), saved);
        EXPECT_EQ(mainForm().baseCaption(), " ZHQ     LOGFILE:   " + path);
        if (logarchive::pathKind(path) != logarchive::PathKind::Other) {
            modMainbas::CloseFile();
            modMainbas::CmdOpenFile(path);
            EXPECT_EQ(messageBoxes(""), 0);
            EXPECT_EQ(sameLog(shown()), saved);
        }
    }

    const QString text = scratch.filePath("zhq-flow-text.pzv");
    ziptest::writeFile(text, "MESSAGES\r\nmail\r\n1\r\nMar  1\r\nMar  1\r\n60 Bytes\r\n"
                             "Mar  1 12:00:00 mail postfix/smtpd[44]: connect from unknown\r\n");
    ASSERT_TRUE(openByDialog(text));
    EXPECT_EQ(bridge.grid().rows(), 1);
    EXPECT_TRUE(shown().cells.join('|').contains("connect from unknown"));
    EXPECT_EQ(mainForm().txtbServer->text(), "mail");
}

TEST_F(ArchiveFlows, SaveProposesOneFileWhateverTheServerIsCalled) {
    modMainbas::CmdOpenFile(makeArchive("zhq-flow-slash.zhq", "lab/web"));
    ASSERT_EQ(gsLogType, "MESSAGES");
    QString proposed;
    setUiScript([&](const UiRequest& r) {
        if (r.kind == UiKind::SaveDialog) proposed = r.dialog.proposedName;
        return UiAnswer{};
    });
    mainForm().mnuSave->trigger();
    EXPECT_TRUE(proposed.endsWith("/Logfiles/MESSAGES-lab_web-Jan12-Feb3.zhq")) << proposed.toStdString();
}

// A save that cannot make its archive (a working file went missing) says so
// instead of ending without a word.
TEST_F(ArchiveFlows, FailedSaveSaysTheLogWasNotSaved) {
    modMainbas::CmdOpenFile(makeArchive("zhq-flow-unsaved.zhq"));
    ASSERT_EQ(gsLogType, "MESSAGES");
    ASSERT_TRUE(QFile::remove(work + "/hosts.txt"));
    const QString target = scratch.filePath("zhq-flow-never-saved.zhq");
    QFile::remove(target);
    setUiScript([&](const UiRequest& r) {
        UiAnswer a;
        if (r.kind == UiKind::SaveDialog) a.paths = {target};
        return a;
    });
    clearUiRecord();
    mainForm().mnuSave->trigger();
    EXPECT_EQ(messageBoxes("The logfile was not saved."), 1);
    EXPECT_EQ(messageBoxes("hosts.txt"), 1);
    EXPECT_FALSE(QFileInfo::exists(target));
}

// A save into a place that cannot take the archive (a folder that does not
// exist, a plain file where the folder should be, a file on a read-only
// disk) says so as any failed save does, with the path and the system's
// reason, and writes nothing.
TEST_F(ArchiveFlows, SaveIntoAPlaceThatCannotTakeItSaysWhy) {
    modMainbas::CmdOpenFile(makeArchive("zhq-flow-place.zhq"));
    ASSERT_EQ(gsLogType, "MESSAGES");
    ziptest::writeFile(scratch.filePath("plain-file"), "not a folder");
    struct Case {
        QString path, reason;
    };
    QList<Case> cases = {{scratch.filePath("nonexist/sub/x.zhq"), "No such file or directory"},
                         {scratch.filePath("plain-file/x.zhq"), "Not a directory"}};
    zhqtest::SmallDisk disk(scratch.filePath("read-only"));
    const QString onDisk = scratch.filePath("read-only/kept.zhq");
    if (disk.skipReason().isEmpty()) {
        ziptest::writeFile(onDisk, "an earlier archive");
        if (disk.setReadOnly(true)) cases.append({onDisk, "Read-only file system"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QMap<QString, QByteArray> files = workingFiles();
        setUiScript([&](const UiRequest& r) {
            UiAnswer a;
            if (r.kind == UiKind::SaveDialog) a.paths = {c.path};
            return a;
        });
        clearUiRecord();
        mainForm().mnuSave->trigger();
        QStringList boxes;
        for (const UiRequest& r : uiRecord())
            if (r.kind == UiKind::MessageBox) boxes << r.text;
        EXPECT_EQ(boxes.join("|").toStdString(), ("The logfile was not saved.\r\n\r\nThe archive " + c.path +
                                                  " cannot be written: " + c.reason)
                                                     .toStdString());
        EXPECT_EQ(workingFiles(), files);
    }
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("nonexist")));
    EXPECT_EQ(ziptest::readAll(scratch.filePath("plain-file")), "not a folder");
    if (!disk.skipReason().isEmpty())
        GTEST_SKIP() << "not tried on a read-only disk: " << disk.skipReason().toStdString();
    EXPECT_EQ(ziptest::readAll(onDisk), "an earlier archive");
}

TEST_F(ArchiveFlows, RefusedArchivesLeaveTheShownLogAndWorkingFiles) {
    modMainbas::CmdOpenFile(makeArchive("zhq-flow-good.zhq"));
    ASSERT_EQ(gsLogType, "MESSAGES");
    const Shown before = shown();
    const QMap<QString, QByteArray> files = workingFiles();
    const QString bad = scratch.filePath("zhq-flow-bad.zhq");
    const QList<QList<ziptest::RawEntry>> archives = {
        {{"messages.txt", "x"}, {"../header.txt", "MESSAGES\r\n"}},
        {{"messages.txt", "x"}, {"header.txt", "MESSAGES\r\nweb01\r\n"}},
        {{"messages.txt", "x"}, {"header.txt", "/etc/passwd", 0120777}},
    };
    for (const auto& entries : archives) {
        ziptest::writeRaw(bad, entries);
        clearUiRecord();
        modMainbas::CmdOpenFile(bad);
        EXPECT_EQ(messageBoxes("not a valid log archive"), 1);
        EXPECT_EQ(messageBoxes("Close Logfile now?"), 0) << "refused before anything is asked";
        EXPECT_EQ(shown(), before);
        EXPECT_EQ(workingFiles(), files);
    }
    ziptest::writeFile(bad, "not a zip at all");
    clearUiRecord();
    QString path = bad;
    logarchives::OpenFile(path);
    EXPECT_EQ(messageBoxes("not a valid log archive"), 1);
    EXPECT_EQ(logarchives::summaryForm(), nullptr);
    EXPECT_EQ(workingFiles(), files);
}

// A path that names no regular file (a folder, a FIFO, nothing) is refused
// by the open window and by path with a box that says why, before anything
// opens it: a FIFO would hold the open for ever. A hidden file is refused
// by the open window alone. The shown log stays.
TEST_F(ArchiveFlows, WhatIsNoRegularFileIsRefusedWithItsReason) {
    modMainbas::CmdOpenFile(makeArchive("zhq-flow-kept.zhq"));
    ASSERT_EQ(gsLogType, "MESSAGES");
    const Shown before = shown();
    const QMap<QString, QByteArray> files = workingFiles();
    const QString fifo = scratch.filePath("zhq-flow-fifo.zhq"),
                  folder = scratch.filePath("zhq-flow-folder.zhq");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString hidden = makeArchive(".zhq-flow-hidden.zhq");
    struct Case {
        QString path, reason;
        bool byPath; // refused by path as well as by the open window
    } cases[] = {
        {fifo, "it is not a regular file (a pipe, socket or device), so it holds no saved log.", true},
        {folder, "it is a folder, not a file.", true},
        {scratch.filePath("zhq-flow-gone.zhq"), "it does not exist.", true},
        {hidden, "it is a hidden file. Rename it without the leading dot to open it.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QString box = c.path + " cannot be opened: " + c.reason;
        clearUiRecord();
        EXPECT_EQ(chooseInOpenWindow(c.path), nullptr);
        EXPECT_EQ(messageBoxes(box), 1);
        EXPECT_EQ(shown(), before);
        if (!c.byPath) continue;
        clearUiRecord();
        modMainbas::CmdOpenFile(c.path);
        EXPECT_EQ(messageBoxes(box), 1);
        EXPECT_EQ(messageBoxes("Close Logfile now?"), 0) << "refused before anything is asked";
        EXPECT_EQ(shown(), before);
        EXPECT_EQ(workingFiles(), files);
    }
    // By path a hidden file opens as any other.
    clearUiRecord();
    modMainbas::CloseFile();
    modMainbas::CmdOpenFile(hidden);
    EXPECT_EQ(messageBoxes(""), 0);
    EXPECT_EQ(gsLogType, "MESSAGES");
}

TEST_F(ArchiveFlows, CloseQuestionAnsweredNoKeepsTheLog) {
    const QString archive = makeArchive("zhq-flow-keep.zhq", "db02");
    modMainbas::CmdOpenFile(makeArchive("zhq-flow-shown.zhq"));
    const Shown before = shown();
    const QMap<QString, QByteArray> files = workingFiles();
    {
        UiAnswer no;
        no.button = vbNo;
        queueUiAnswer(no);
    }
    modMainbas::CmdOpenFile(archive);
    EXPECT_EQ(messageBoxes("Close Logfile now?"), 1);
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(workingFiles(), files);
    {
        UiAnswer yes;
        yes.button = vbYes;
        queueUiAnswer(yes);
    }
    modMainbas::CmdOpenFile(archive);
    EXPECT_EQ(mainForm().txtbServer->text(), "db02");
}

TEST_F(ArchiveFlows, EscInTheSummaryOpensNothing) {
    const QString archive = makeArchive("zhq-flow-esc.zhq", "db02");
    ziptest::writeFile(work + "/messages.txt", "Apr  1 00:00:00 gw kernel: other log\r\n");
    const QMap<QString, QByteArray> files = workingFiles();
    QString path = archive;
    logarchives::OpenFile(path);
    frmOpenFile* summary = logarchives::summaryForm();
    ASSERT_NE(summary, nullptr);
    const QString staging = summary->staged.folder();
    EXPECT_TRUE(QFileInfo(staging).isDir());
    EXPECT_EQ(path, staging + "/header.txt") << "the header read";
    QTest::keyClick(summary, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(logarchives::summaryForm(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_EQ(workingFiles(), files);
    EXPECT_TRUE(gsLogType.isEmpty());
}

TEST_F(ArchiveFlows, TextLogShowsItsOwnEventsAndUnknownKindsAreRefused) {
    const QString pzv = scratch.filePath("zhq-flow-own.pzv");
    ziptest::writeFile(pzv, "MESSAGES\r\nmail\r\n1\r\nMar  1\r\nMar  1\r\n60 Bytes\r\n"
                            "Mar  1 12:00:00 mail postfix/smtpd[44]: connect from unknown\r\n");
    modMainbas::CmdOpenFile(pzv);
    ASSERT_EQ(gsLogType, "MESSAGES");
    EXPECT_EQ(bridge.grid().rows(), 1);
    EXPECT_TRUE(shown().cells.join('|').contains("connect from unknown"));
    EXPECT_TRUE(QFileInfo::exists(work + "/hosts.txt"));

    const Shown before = shown();
    const QMap<QString, QByteArray> files = workingFiles();
    const QString other = scratch.filePath("zhq-flow-kind.pzv");
    ziptest::writeFile(other, "LinuxLogfile\r\nmail\r\n7\r\na\r\nb\r\nc\r\n");
    clearUiRecord();
    modMainbas::CmdOpenFile(other);
    EXPECT_EQ(messageBoxes("cannot show"), 1);
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(workingFiles(), files);
    EXPECT_TRUE(bridge.grid().redraw()) << "the grid keeps drawing";

    clearUiRecord();
    modMainbas::CmdOpenFile(scratch.filePath("zhq-flow.txt"));
    EXPECT_EQ(messageBoxes("is not a saved log"), 1);
}

// The data folder on exFAT (a memory card, a stick), which has no hard links
// and keeps no modes: an archive opened after a text log shows the second,
// and the shown log is saved there and opens again.
TEST_F(ArchiveFlows, ArchivesOpenOneAfterAnotherWithTheDataOnExfat) {
    zhqtest::ExfatDisk disk(scratch.filePath("exfat"), scratch.filePath("exfat.img"));
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString data = scratch.filePath("exfat/ZHQ");
    const zhqtest::ScopedEnv dataVariable("ZHQ_DATA", QFile::encodeName(data));
    const zhqtest::DataFolder dataFolder(data);
    work = data + "/Linux";
    ASSERT_TRUE(QDir().mkpath(work));
    // A saved text log and an archive.
    const QString first = data + "/zhq-exfat-first.pzv";
    ziptest::writeFile(
        first, logarchive::formatHeader({"MESSAGES", "web01", "4", "Jan 12", "Feb  3", "294 Bytes"}) + kLog);
    ziptest::writeFile(work + "/messages.txt", kLog + "Feb  3 09:00:00 db02 kernel: one more\r\n");
    modLinux::ExtractSources(work + "/messages.txt");
    const QString second = makeArchive("zhq-exfat-second.zhq", "db02");
    QDir(work).removeRecursively();

    modMainbas::CmdOpenFile(first);
    ASSERT_EQ(gsLogType, "MESSAGES");
    EXPECT_EQ(bridge.grid().rows(), 4);
    EXPECT_EQ(mainForm().txtbServer->text(), "web01");

    // File, Open, the summary's "&open", and Yes to closing the shown log.
    clearUiRecord();
    setUiScript([&](const UiRequest& r) {
        UiAnswer a;
        if (r.kind == UiKind::OpenDialog) a.paths = {second};
        if (r.kind == UiKind::MessageBox) a.button = vbYes;
        return a;
    });
    mainForm().mnuOpen->trigger();
    frmOpenFile* summary = logarchives::summaryForm();
    ASSERT_NE(summary, nullptr);
    summary->cmdOpen->click();
    for (const UiRequest& r : uiRecord())
        if (r.kind == UiKind::MessageBox && !r.text.contains("Close Logfile now?"))
            ADD_FAILURE() << "a box: " << r.text.toStdString();
    EXPECT_EQ(bridge.grid().rows(), 5);
    EXPECT_EQ(mainForm().txtbServer->text(), "db02");
    EXPECT_TRUE(shown().cells.join('|').contains("one more"));
    EXPECT_EQ(workingFiles().keys(), QStringList({"header.txt", "hosts.txt", "messages.txt", "sources.txt"}));
    EXPECT_EQ(QDir(work).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "no staging folder stays";

    // File, Save into the data folder's Logfiles, on the same disk.
    const QString saved = data + "/Logfiles/zhq-exfat-saved.zhq";
    clearUiRecord();
    setUiScript([&](const UiRequest& r) {
        UiAnswer a;
        if (r.kind == UiKind::SaveDialog) a.paths = {saved};
        if (r.kind == UiKind::OpenDialog) a.paths = {saved};
        if (r.kind == UiKind::MessageBox) a.button = vbYes;
        return a;
    });
    mainForm().mnuSave->trigger();
    EXPECT_EQ(messageBoxes("not saved"), 0);
    ASSERT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(zhqzip::entryNames(saved),
              QStringList({"messages.txt", "sources.txt", "hosts.txt", "header.txt"}));
    const Shown before = shown();
    mainForm().mnuOpen->trigger();
    summary = logarchives::summaryForm();
    ASSERT_NE(summary, nullptr);
    summary->cmdOpen->click();
    EXPECT_EQ(shown().cells, before.cells);
    EXPECT_EQ(shown().server, "db02");
    modMainbas::CloseFile();
}

// exFAT keeps the entry of a file deleted while it is still open, and a
// folder holding such an entry cannot be removed. A text log's open stages
// its lines and makes its lists from them, and the scan behind the lists
// keeps the staged log mapped: an open cancelled on its summary (Esc), or
// one that fails (no room on the disk to keep the earlier log meanwhile),
// leaves no staging folder behind, right away and not only when the
// program ends.
TEST_F(ArchiveFlows, ACancelledOrFailedOpenLeavesNoStagingFolderOnExfat) {
    zhqtest::ExfatDisk disk(scratch.filePath("exfat"), scratch.filePath("exfat.img"));
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString data = scratch.filePath("exfat/ZHQ");
    const zhqtest::ScopedEnv dataVariable("ZHQ_DATA", QFile::encodeName(data));
    const zhqtest::DataFolder dataFolder(data);
    work = data + "/Linux";
    ASSERT_TRUE(QDir().mkpath(work));
    // The working files of an earlier log, too large to be copied once the
    // disk is filled.
    QByteArray earlier;
    for (int i = 0; i < 4000; ++i)
        earlier += "Jan 11 10:00:01 old01 kernel: an event of the earlier log\r\n";
    ziptest::writeFile(work + "/messages.txt", earlier);
    modLinux::ExtractSources(work + "/messages.txt");
    const QMap<QString, QByteArray> before = workingFiles();
    const QString textLog = data + "/zhq-exfat-staged.pzv";
    ziptest::writeFile(textLog,
                       logarchive::formatHeader({"MESSAGES", "web01", "4", "Jan 12", "Feb  3", "294 Bytes"}) +
                           kLog);
    setUiScript([&](const UiRequest& r) {
        UiAnswer a;
        if (r.kind == UiKind::OpenDialog) a.paths = {textLog};
        return a;
    });
    const auto foldersInWork = [&] {
        return QDir(work)
            .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)
            .join(", ")
            .toStdString();
    };

    mainForm().mnuOpen->trigger();
    QPointer<frmOpenFile> summary = logarchives::summaryForm();
    ASSERT_NE(summary, nullptr);
    ASSERT_NE(foldersInWork(), "") << "the text log is staged";
    QTest::keyClick(summary, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(summary.isNull());
    EXPECT_EQ(foldersInWork(), "") << "after Esc";
    EXPECT_EQ(workingFiles(), before);

    clearUiRecord();
    mainForm().mnuOpen->trigger();
    summary = logarchives::summaryForm();
    ASSERT_NE(summary, nullptr);
    disk.fill(64 * 1024); // room for a folder, not for a copy of the earlier log
    summary->cmdOpen->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    disk.empty();
    EXPECT_TRUE(summary.isNull());
    EXPECT_EQ(messageBoxes("No space left on device"), 1);
    EXPECT_EQ(foldersInWork(), "") << "after the failed open";
    EXPECT_EQ(workingFiles(), before);
    EXPECT_TRUE(gsLogType.isEmpty());
}

} // namespace

// The summary shows the whole path of the archive, on as many lines as it
// needs; the bar and the button move down below it.
TEST(OpenSummary, LongPathShowsWhole) {
    for (const QString& path :
         {QStringLiteral("/data/a.zhq"),
          QStringLiteral("/tmp/events-x/Logfiles/old/2026/december-archives/"
                         "Talvenor-MESSAGES-web01.example.org-Jan12-Feb3-before-the-update.zhq")}) {
        SCOPED_TRACE(path.toStdString());
        frmOpenFile form;
        const QSize design = form.size();
        form.lbLogfilePath->setText(path);
        form.show();
        const QLabel* label = form.lbLogfilePath;
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "every line shows";
        EXPECT_LE(label->geometry().bottom(), form.ProgressBar1->geometry().top());
        EXPECT_LE(form.ProgressBar1->geometry().bottom(), form.cmdOpen->geometry().top());
        EXPECT_LE(form.cmdOpen->geometry().bottom(), form.height());
        if (path.size() < 20) {
            EXPECT_EQ(form.size(), design) << "a short path keeps the window's usual size";
        }
    }
}
