// What a test program leaves outside a single test's folders when it does not
// reach its destructors: removed once it is gone, however it ended, and never
// while its maker runs, in this pid namespace or another; the servers it
// started end with it.
#include "support/leftovers.h"

#include "support/childend.h"
#include "support/smalldisk.h"
#include "support/tinyproxy.h"
#include "support/xserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// A running process of its own (not this test program), ended with the test
// and with this program.
struct Sleeper {
    Sleeper() {
        zhqtest::endWithThisProgram(process);
        process.start("sleep", {"600"});
        process.waitForStarted();
    }
    ~Sleeper() { end(); }
    void end() {
        process.kill();
        process.waitForFinished();
    }
    QString tag() const { return zhqtest::processTag(pid_t(process.processId())); }
    QProcess process;
};

bool isMountPoint(const QString& path) {
    QFile info("/proc/self/mountinfo");
    return info.open(QIODevice::ReadOnly) && info.readAll().contains(" " + QFile::encodeName(path) + " ");
}

} // namespace

TEST(Leftovers, OnlyThoseWhoseMakerIsGoneAreRemoved) {
    QTemporaryDir folder;
    Sleeper running;
    Sleeper ended;
    const QString runningTag = running.tag();
    const QString endedTag = ended.tag();
    ASSERT_FALSE(runningTag.isEmpty());
    ASSERT_FALSE(endedTag.isEmpty());
    ended.end();
    const QString mine = zhqtest::processTag();
    const QString space = mine.section('.', 1);
    ASSERT_FALSE(space.isEmpty()) << qPrintable(mine);
    // This process's id with another start time: a killed process whose id
    // went to another one.
    const QString reused = QString::number(::getpid()) + "-" +
                           QString::number(mine.section('-', 1).section('.', 0, 0).toLongLong() + 1) + "." +
                           space;
    // The ended process's id and start time, counted in another pid
    // namespace (a container's run: there the id names another process), and
    // named without a namespace.
    const QString elsewhere = endedTag.section('.', 0, 0) + "." + QString::number(space.toULongLong() + 1);
    const QString unplaced = endedTag.section('.', 0, 0);

    const struct {
        QString name;
        bool folder;
        bool kept;
    } cases[] = {
        {"zhq-test-" + endedTag + "-Ab12Cd", true, false},
        {"zhq-test-" + endedTag, false, false}, // a file, as a network namespace is
        {"zhq-test-" + reused + "-Ab12Cd", true, false},
        {"zhq-test-" + mine + "-Ab12Cd", true, true},
        {"zhq-test-" + runningTag + "-Ab12Cd", true, true},
        {"zhq-test-" + elsewhere + "-Ab12Cd", true, true},
        {"zhq-test-" + elsewhere, false, true},
        {"zhq-test-" + unplaced + "-Ab12Cd", true, true},
        {"zhq-test-" + unplaced, false, true},
        {"zhq-test-" + endedTag + "x-Ab12Cd", true, true},   // not a namespace
        {"zhq-test-Ab12Cd", true, true},                     // no maker in the name
        {"zhq-test-12a-34-Ab12Cd", true, true},              // not a tag
        {"zhq-testing-" + endedTag + "-Ab12Cd", true, true}, // another name
        {"zhq-sshd-" + endedTag + "-Ab12Cd", true, true},    // another prefix
    };
    for (const auto& c : cases) {
        const QString path = folder.filePath(c.name);
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(path + "/inner"));
            QFile file(path + "/inner/data.txt");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    const QStringList removed = zhqtest::removeLeftovers(folder.path(), "zhq-test-");
    for (const auto& c : cases) {
        EXPECT_EQ(QFileInfo::exists(folder.filePath(c.name)), c.kept) << qPrintable(c.name);
        EXPECT_EQ(removed.contains(folder.filePath(c.name)), !c.kept) << qPrintable(c.name);
    }
}

TEST(Leftovers, MountsInALeftoverAreDetachedAndTheirSourcesKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    QTemporaryDir folder;
    Sleeper ended;
    const QString tag = ended.tag();
    ended.end();
    // A killed test's small disk, a folder bound into it, and a file bound
    // onto an entry itself, as a network namespace's file is.
    const QString stale = folder.filePath("zhq-test-" + tag + "-Ab12Cd");
    const QString source = folder.filePath("source");
    ASSERT_TRUE(QDir().mkpath(source));
    QFile kept(source + "/kept.txt");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("stays");
    kept.close();
    const zhqtest::SmallDisk disk(stale + "/data/small");
    ASSERT_TRUE(disk.skipReason().isEmpty()) << qPrintable(disk.skipReason());
    ASSERT_TRUE(QDir().mkpath(stale + "/bound"));
    ASSERT_EQ(::mount(QFile::encodeName(source).constData(), QFile::encodeName(stale + "/bound").constData(),
                      nullptr, MS_BIND, nullptr),
              0)
        << std::strerror(errno);
    const QString entry = folder.filePath("zhq-test-" + tag);
    QFile(entry).open(QIODevice::WriteOnly);
    ASSERT_EQ(::mount(QFile::encodeName(kept.fileName()).constData(), QFile::encodeName(entry).constData(),
                      nullptr, MS_BIND, nullptr),
              0)
        << std::strerror(errno);

    zhqtest::removeLeftovers(folder.path(), "zhq-test-");
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_FALSE(QFileInfo::exists(entry));
    for (const QString& point : {stale + "/data/small", stale + "/bound", entry})
        EXPECT_FALSE(isMountPoint(point)) << qPrintable(point);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "stays");
}

namespace {

// The output of a child test program until it says "ready".
QByteArray readUntilReady(QProcess& child) {
    QByteArray output;
    while (!output.endsWith("ready\n") && child.waitForReadyRead(60000))
        output += child.readAllStandardOutput();
    return output;
}

// The values of the child's lines "<key> <value>".
QStringList valuesOf(const QByteArray& output, const QString& key) {
    QStringList values;
    for (const QString& line : QString::fromLocal8Bit(output).split('\n'))
        if (line.startsWith(key + ' ')) values << line.mid(key.size() + 1);
    return values;
}

} // namespace

TEST(Leftovers, ATestEndedByASignalLeavesNothingOnceItIsGone) {
    // Ctrl-C, CTest's time limit, and a kill that no handler sees.
    for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        QProcess child;
        child.start(ZHQ_LEFTOVERS_CHILD, {"--gtest_filter=LeftoversChild.WaitsForTheSignalThatEndsIt"});
        ASSERT_TRUE(child.waitForStarted());
        const QByteArray output = readUntilReady(child);
        ASSERT_TRUE(output.endsWith("ready\n"))
            << output.constData() << child.readAllStandardError().constData();
        const QStringList folders = valuesOf(output, "folder");
        ASSERT_FALSE(folders.isEmpty());
        for (const QString& path : folders)
            EXPECT_TRUE(QFileInfo(path).isDir()) << qPrintable(path);
        // Its servers ("<name> <pid>"), which would keep their display or
        // port for good.
        struct Server {
            QString name;
            QString tag;
        };
        QList<Server> servers;
        for (const QString& server : valuesOf(output, "server")) {
            servers << Server{server.section(' ', 0, 0),
                              zhqtest::processTag(pid_t(server.section(' ', 1).toLongLong()))};
            ASSERT_FALSE(servers.last().tag.isEmpty()) << qPrintable(server);
        }
        ASSERT_EQ(servers.size(), int(XServer::installed()) + int(QFileInfo::exists(Tinyproxy::kBinary)))
            << output.constData();
        const auto runs = [](const Server& server) {
            return zhqtest::processTag(pid_t(server.tag.section('-', 0, 0).toLongLong())) == server.tag;
        };

        ::kill(pid_t(child.processId()), signal);
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(child.exitCode(), signal);
        // The child's watcher removes them once the child is gone, and its
        // servers end with it.
        const auto anyLeft = [&] {
            return std::any_of(folders.begin(), folders.end(),
                               [](const QString& path) { return QFileInfo::exists(path); }) ||
                   std::any_of(servers.begin(), servers.end(), runs);
        };
        for (int i = 0; i < 600 && anyLeft(); ++i)
            QThread::msleep(100);
        for (const QString& path : folders)
            EXPECT_FALSE(QFileInfo::exists(path)) << qPrintable(path);
        for (const Server& server : servers) {
            EXPECT_FALSE(runs(server)) << qPrintable(server.name) << " outlived its test program";
            if (runs(server)) ::kill(pid_t(server.tag.section('-', 0, 0).toLongLong()), SIGTERM);
        }
    }
}

// A run in a container sharing /tmp with this one counts its process ids in
// a pid namespace of its own: there this run's id names another process, or
// none, and this run's namespace knows nothing of the other's ids. Neither
// removes the other's live folders.
TEST(Leftovers, RunsInTwoPidNamespacesKeepEachOthersLiveFolders) {
    if (::geteuid() != 0) GTEST_SKIP() << "a pid namespace of its own (unshare --pid) needs root";
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        GTEST_SKIP() << "unshare is not installed (Debian package util-linux)";
    {
        QProcess probe;
        probe.start("unshare", {"--pid", "--fork", "--mount-proc", "true"});
        if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            GTEST_SKIP() << "pid namespaces cannot be made here: "
                         << probe.readAllStandardError().trimmed().constData();
    }
    // The folder both runs share, as they share /tmp.
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString ours = shared.filePath("zhq-test-" + zhqtest::processTag() + "-Ab12Cd");
    ASSERT_TRUE(QDir().mkpath(ours));
    Sleeper ended;
    const QString endedTag = ended.tag();
    ended.end();
    const QString left = shared.filePath("zhq-test-" + endedTag + "-Ab12Cd");
    ASSERT_TRUE(QDir().mkpath(left));

    // The other run: a test program that sweeps the shared folder as it
    // starts, in a pid namespace of its own. Its /run is a folder of its own
    // too: the machine's, where other runs keep their session roots, stays
    // out of the test's reach. It ends with this test (unshare's child ends
    // with unshare).
    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", shared.path());
    other.setProcessEnvironment(environment);
    ASSERT_EQ(zhqtest::endWithThisProgram(other), QString());
    other.start("unshare", {"--pid", "--fork", "--mount-proc", "--kill-child", "sh", "-c",
                            "mount -t tmpfs zhq-test /run && exec \"$0\" \"$@\"", ZHQ_LEFTOVERS_CHILD,
                            "--gtest_filter=LeftoversChild.ShowsItsSandboxAndWaits"});
    ASSERT_TRUE(other.waitForStarted());
    const QByteArray output = readUntilReady(other);
    ASSERT_TRUE(output.endsWith("ready\n")) << output.constData() << other.readAllStandardError().constData();
    const QStringList theirs = valuesOf(output, "folder");
    ASSERT_EQ(theirs.size(), 1) << output.constData();
    EXPECT_EQ(QFileInfo(theirs.first()).absolutePath(), QFileInfo(shared.path()).absoluteFilePath());

    // Its start-up sweep left this run's live folder; this run's sweep
    // leaves its live folder, and removes only what a process of this
    // namespace left.
    EXPECT_TRUE(QFileInfo(ours).isDir()) << "the other namespace's sweep removed " << qPrintable(ours);
    const QStringList removed = zhqtest::removeLeftovers(shared.path(), "zhq-test-");
    EXPECT_TRUE(QFileInfo(theirs.first()).isDir()) << "this sweep removed " << qPrintable(theirs.first());
    EXPECT_EQ(removed.join('\n').toStdString(), left.toStdString());

    other.kill();
    other.waitForFinished();
}
