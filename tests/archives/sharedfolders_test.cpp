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

// The sweeper runs as a program in a container does: in a pid namespace of
// its own (with its own /proc), sharing the test's runtime and data folders.
// Its ids count from 1, so this test's id names no process there.
TEST(SharedFolders, ASweepInAnotherPidNamespaceKeepsWhatRunningProgramsHold) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a pid namespace (unshare --pid) needs root";
    if (platform::process::FindProgram("unshare").empty())
        GTEST_SKIP() << "unshare (util-linux) is not installed";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString work = root.filePath("data/Linux");
    const QString textLog = root.filePath("saved.pzv");
    ziptest::writeFile(textLog, "MESSAGES\r\nweb01\r\n1\r\nJan 12\r\nJan 12\r\n1 KB\r\n"
                                "Jan 12 10:00:01 web01 kernel: up\r\n");

    // What this running program holds.
    RuntimeSecretFile secret(QStringLiteral("s3cret"));
    ASSERT_TRUE(mediaarchive::ExtractResources(kArchive, kPassword));
    const QString media = gsMediaFolder;
    logarchive::StagedArchive staged;
    ASSERT_TRUE(logarchive::stageTextLog(textLog, work, &staged).ok);
    const QStringList held = {secret.path(), media, staged.folder()};

    QProcess sweeper;
    sweeper.start("unshare", {"--pid", "--fork", "--kill-child", "--mount-proc", ZHQ_SHARED_FOLDERS_CHILD,
                              kArchive, kPassword, textLog, work});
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

} // namespace
