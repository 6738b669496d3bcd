// What a running program holds in folders that other programs share (its
// password files, its media folder, its staging folders) stays when a
// program in another pid namespace sweeps there; what a killed program of
// the sweeper's own namespace left goes.
#include "app/core/runtimesecret.h"
#include "app/logs/engine/archiveio.h"
#include "app/mainwindow/mediaarchive.h"
#include "platform/process/process.h"
#include "ziptestutil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const QString kArchive = QStringLiteral(ZHQ_BIN_DIR "/ZHQ.dat");
const QString kPassword = QStringLiteral("quortbanyxwep");

// Why a pid namespace of a child's own cannot be made here, or empty.
QString namespaceSkipReason() {
    if (::geteuid() != 0) return QStringLiteral("making a pid namespace (unshare --pid) needs root");
    if (platform::process::FindProgram("unshare").empty())
        return QStringLiteral("unshare (util-linux) is not installed");
    return QString();
}

// A saved text log of one line in root, for an open to stage.
QString savedTextLog(const QTemporaryDir& root) {
    const QString textLog = root.filePath("saved.pzv");
    ziptest::writeFile(textLog, "MESSAGES\r\nweb01\r\n1\r\nJan 12\r\nJan 12\r\n1 KB\r\n"
                                "Jan 12 10:00:01 web01 kernel: up\r\n");
    return textLog;
}

// The sweeper runs as a program in a container does: in a pid namespace of
// its own (with its own /proc), sharing the test's runtime and data folders.
// Its ids count from 1, so this test's id names no process there.
TEST(SharedFolders, ASweepInAnotherPidNamespaceKeepsWhatRunningProgramsHold) {
    if (const QString why = namespaceSkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString work = root.filePath("data/Linux");
    const QString textLog = savedTextLog(root);

    // What this running program holds.
    RuntimeSecretFile secret(QStringLiteral("s3cret"));
    ASSERT_TRUE(mediaarchive::ExtractResources(kArchive, kPassword));
    const QString media = gsMediaFolder;
    logarchive::StagedArchive staged;
    ASSERT_TRUE(logarchive::stageTextLog(textLog, work, &staged).ok);
    const QStringList held = {secret.path(), media, staged.folder()};

    QProcess sweeper;
    sweeper.start("unshare", {"--pid", "--fork", "--kill-child", "--mount-proc", ZHQ_SHARED_FOLDERS_CHILD,
                              "killed-then-sweep", kArchive, kPassword, textLog, work});
    ASSERT_TRUE(sweeper.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(sweeper.readAllStandardError());
    if (sweeper.exitCode() != 0 && errors.startsWith("unshare:"))
        GTEST_SKIP() << "no pid namespace can be made here: " << errors.toStdString();
    ASSERT_EQ(sweeper.exitCode(), 0) << errors.toStdString();
    QStringList left;
    bool swept = false;
    for (const QString& line : QString::fromLocal8Bit(sweeper.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("left ")) left << line.mid(5);
        swept = swept || line == "swept";
    }
    ASSERT_TRUE(swept);
    ASSERT_EQ(left.size(), 3) << left.join(' ').toStdString();

    for (const QString& path : held)
        EXPECT_TRUE(QFileInfo::exists(path))
            << "a running program's " << path.toStdString() << " was removed";
    for (const QString& path : left)
        EXPECT_FALSE(QFileInfo::exists(path)) << "a killed program's " << path.toStdString() << " stayed";
    mediaarchive::RemoveMediaFolder();
}

// Two programs, each in a pid namespace of its own (as in two containers
// that share the data and runtime folders), both with the id 1 there. One
// holds an open; the other cannot read its place (its /proc is mounted
// subset=pid, which hides the boot id) and so names what it makes by its id
// alone. Its start's sweeps and its end's removal of its own staging
// folders take only what it made: 1-XXXXXX, never the other's
// 1-<start>.<place>-XXXXXX.
TEST(SharedFolders, ASweepThatCannotReadItsPlaceKeepsAnotherNamespacesOpen) {
    if (const QString why = namespaceSkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString work = root.filePath("data/Linux");
    const QString textLog = savedTextLog(root);
    const QStringList inNamespace = {"--pid", "--fork", "--kill-child", "--mount-proc",
                                     ZHQ_SHARED_FOLDERS_CHILD};
    const QStringList files = {kArchive, kPassword, textLog, work};

    // Ends with the test: the holder's input closes, unshare ends it.
    QProcess holder;
    holder.start("unshare", inNamespace + QStringList{"hold"} + files);
    ASSERT_TRUE(holder.waitForStarted());
    QStringList held;
    QString line;
    while (line != "ready") {
        if (!holder.canReadLine() && !holder.waitForReadyRead(60000)) break;
        line = QString::fromLocal8Bit(holder.readLine()).trimmed();
        if (line.startsWith("held ")) held << line.mid(5);
    }
    const QString errors = QString::fromLocal8Bit(holder.readAllStandardError());
    if (line != "ready" && errors.startsWith("unshare:"))
        GTEST_SKIP() << "no pid namespace can be made here: " << errors.toStdString();
    ASSERT_EQ(line, "ready") << errors.toStdString();
    ASSERT_EQ(held.size(), 3);
    ASSERT_TRUE(QFileInfo(held.last()).fileName().startsWith(".staging-1-")) << held.last().toStdString();

    QProcess sweeper;
    sweeper.start("unshare", inNamespace + QStringList{"sweep-without-place"} + files);
    ASSERT_TRUE(sweeper.waitForFinished(60000));
    const QString sweepErrors = QString::fromLocal8Bit(sweeper.readAllStandardError());
    if (sweeper.exitCode() == 77) GTEST_SKIP() << sweepErrors.toStdString();
    ASSERT_EQ(sweeper.exitCode(), 0) << sweepErrors.toStdString();
    QString maker, own;
    bool swept = false;
    for (const QString& out : QString::fromLocal8Bit(sweeper.readAllStandardOutput()).split('\n')) {
        if (out.startsWith("maker ")) maker = out.mid(6);
        if (out.startsWith("own ")) own = out.mid(4);
        swept = swept || out == "swept";
    }
    ASSERT_TRUE(swept);
    ASSERT_EQ(maker, "1") << "the sweeper was to know its process id alone";

    EXPECT_FALSE(QFileInfo::exists(own)) << "its own staging folder " << own.toStdString() << " stayed";
    for (const QString& path : held)
        EXPECT_TRUE(QFileInfo::exists(path))
            << "a running program's " << path.toStdString() << " was removed";

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(60000));
    EXPECT_EQ(holder.exitCode(), 0) << "its open failed: " << holder.readAllStandardError().toStdString();
}

} // namespace
