// The program as a user starts it: when its start-up meets a fault, the
// report reaches the user and the exit code says it failed; its memory stays
// out of core dumps and other processes.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program's environment: a home, settings, a runtime folder and a data
// folder below root, and nothing the program starts writes outside it.
// - Its start registers the file type and starts the desktop's database tools
//   detached; on a loaded machine they wrote into the home after the test had
//   removed it. Stand-ins that do nothing come first on PATH instead.
// - Qt makes a runtime folder in /tmp when the one it is given belongs to
//   another user: the runtime folder belongs to root's owner, as the program
//   runs as that user.
QProcessEnvironment programEnvironment(const QTemporaryDir& root, const QString& data) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString bin = root.filePath("bin");
    QDir().mkpath(bin);
    for (const char* tool : {"update-mime-database", "update-desktop-database"}) {
        QFile standIn(bin + "/" + tool);
        if (standIn.open(QIODevice::WriteOnly)) standIn.write("#!/bin/sh\nexit 0\n");
        standIn.close();
        standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                               QFile::ExeOther);
    }
    env.insert("PATH", bin + ":" + env.value("PATH"));
    const QString run = root.filePath("run");
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFileInfo owner(root.path());
    EXPECT_EQ(::chown(QFile::encodeName(run).constData(), owner.ownerId(), owner.groupId()), 0);
    env.insert("XDG_RUNTIME_DIR", run);
    env.insert("HOME", root.filePath("home"));
    env.insert("XDG_CONFIG_HOME", root.filePath("home/.config"));
    env.insert("XDG_DATA_HOME", root.filePath("home/.local/share"));
    env.insert("ZHQ_REGISTRY", root.filePath("home/.config/registry.db"));
    env.insert("ZHQ_KEYFILE", root.filePath("home/.config/secret.key"));
    env.insert("ZHQ_DATA", data);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

TEST(StartupFault, IsReportedOnStandardErrorWithAFailingExitCode) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The data folder's parent is a file: the folder cannot be created.
    QFile blocker(root.filePath("afile"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QDir().mkpath(root.filePath("home"));

    QProcess zhq;
    zhq.setProcessEnvironment(programEnvironment(root, root.filePath("afile/data")));
    zhq.start(ZHQ_BIN_DIR "/zhq", {});
    ASSERT_TRUE(zhq.waitForFinished(60000)) << "the program must end after a start-up fault";
    const QString err = QString::fromLocal8Bit(zhq.readAllStandardError());
    EXPECT_EQ(zhq.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(zhq.exitCode(), 0);
    EXPECT_TRUE(err.contains("Talvenor could not start")) << err.toStdString();
    EXPECT_TRUE(err.contains("Path/File access error")) << err.toStdString();
    EXPECT_TRUE(err.contains("modMainbas.FolderCheck")) << err.toStdString();
}

// Server passwords pass through the program's memory: it writes no core
// dump, and it is not dumpable, so no other process of the user reads its
// memory or its open files through /proc. The kernel shows such a process's
// /proc files as root's. As root (who may read every process) the program
// runs as nobody, so that the owner tells.
TEST(StartupPrivacy, NoCoreDumpAndNoReadingThroughProc) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const bool asRoot = ::geteuid() == 0;
    const passwd* nobody = ::getpwnam("nobody");
    if (asRoot) {
        if (!nobody) GTEST_SKIP() << "no account nobody to run the program as";
        ASSERT_EQ(::chown(QFile::encodeName(root.path()).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    QProcess zhq;
    zhq.setProcessEnvironment(programEnvironment(root, root.filePath("data")));
    if (asRoot)
        zhq.start("setpriv", {QString("--reuid=%1").arg(nobody->pw_uid), QString("--regid=%1").arg(nobody->pw_gid),
                              "--clear-groups", ZHQ_BIN_DIR "/zhq"});
    else
        zhq.start(ZHQ_BIN_DIR "/zhq", {});
    ASSERT_TRUE(zhq.waitForStarted(10000));
    // The start has made the data folder: Main's first steps are long done.
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo(root.filePath("data/Linux")).isDir() && zhq.state() == QProcess::Running &&
           waited.elapsed() < 60000)
        QThread::msleep(50);
    ASSERT_EQ(zhq.state(), QProcess::Running) << zhq.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo(root.filePath("data/Linux")).isDir());
    const QString proc = QString("/proc/%1").arg(zhq.processId());

    QFile limits(proc + "/limits");
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    QString coreLine;
    for (const QByteArray& line : limits.readAll().split('\n'))
        if (line.startsWith("Max core file size")) coreLine = QString::fromLatin1(line).simplified();
    EXPECT_EQ(coreLine.toStdString(), "Max core file size 0 0 bytes");

    // The folder /proc/<pid> keeps the process's owner, whatever it allows.
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(proc).constData(), &folder), 0);
    struct stat environ {};
    ASSERT_EQ(::stat(QFile::encodeName(proc + "/environ").constData(), &environ), 0);
    EXPECT_NE(folder.st_uid, 0u) << "the program runs as a user";
    EXPECT_EQ(environ.st_uid, 0u) << "the process is dumpable: the user's other processes read its memory";

    zhq.kill();
    zhq.waitForFinished(10000);
}

} // namespace
