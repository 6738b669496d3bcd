// What a test program leaves outside a single test's folders when it does not
// reach its destructors: removed once it is gone, however it ended, and never
// while its maker runs, in this place or another (another pid namespace,
// time namespace or boot); the servers and tools it started end with it. No
// process is signalled by an id read in another namespace's /proc, and a
// test's sockets have room whatever its temporary folder.
#include "support/leftovers.h"

#include "support/childend.h"
#include "support/sanitizers.h"
#include "support/smalldisk.h"
#include "support/tinyproxy.h"
#include "support/xserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
    if (const QString why = zhqtest::placeUnreadable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    QTemporaryDir folder;
    Sleeper running;
    Sleeper ended;
    const QString runningTag = running.tag();
    const QString endedTag = ended.tag();
    ASSERT_FALSE(runningTag.isEmpty());
    ASSERT_FALSE(endedTag.isEmpty());
    ended.end();
    const QString mine = zhqtest::processTag();
    ASSERT_FALSE(mine.isEmpty());
    // This process's id with another start time: a killed process whose id
    // went to another one.
    const QString reused = QString::number(::getpid()) + "-" +
                           QString::number(mine.section('-', 1).section('.', 0, 0).toLongLong() + 1) + "." +
                           mine.section('.', 1);
    // The ended process's id and start time in another place: counted on
    // another machine sharing the folder (another boot id), in another pid
    // namespace (a container's run: there the id names another process), or
    // read on another clock (a time namespace with a shifted boot time).
    const QString idAndStart = endedTag.section('.', 0, 0);
    const zhqtest::Place here = zhqtest::thisPlace();
    ASSERT_EQ(zhqtest::placeTag(here), endedTag.section('.', 1));
    zhqtest::Place otherBoot = here;
    otherBoot.bootId = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    zhqtest::Place otherPidNamespace = here;
    otherPidNamespace.pidNamespace = QString::number(here.pidNamespace.toULongLong() + 1);
    zhqtest::Place otherClock = here;
    otherClock.timeNamespace = QString::number(here.timeNamespace.toULongLong() + 1);
    const QString anotherBoot = idAndStart + "." + zhqtest::placeTag(otherBoot);
    const QString anotherPidNamespace = idAndStart + "." + zhqtest::placeTag(otherPidNamespace);
    const QString anotherClock = idAndStart + "." + zhqtest::placeTag(otherClock);
    // Tags that name no place: the id and start time alone, and with the pid
    // namespace alone.
    const QString unplaced = idAndStart;
    const QString pidNamespaceOnly = idAndStart + "." + here.pidNamespace;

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
        {"zhq-test-" + anotherBoot + "-Ab12Cd", true, true},
        {"zhq-test-" + anotherBoot, false, true},
        {"zhq-test-" + anotherPidNamespace + "-Ab12Cd", true, true},
        {"zhq-test-" + anotherPidNamespace, false, true},
        {"zhq-test-" + anotherClock + "-Ab12Cd", true, true},
        {"zhq-test-" + unplaced + "-Ab12Cd", true, true},
        {"zhq-test-" + unplaced, false, true},
        {"zhq-test-" + pidNamespaceOnly + "-Ab12Cd", true, true},
        {"zhq-test-" + pidNamespaceOnly, false, true},
        {"zhq-test-" + endedTag + "x-Ab12Cd", true, true},   // not a place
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
    if (const QString why = zhqtest::placeUnreadable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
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
    if (const QString why = zhqtest::placeUnreadable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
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

// A run sharing /tmp with this one in a pid namespace of its own (a
// container's) counts its process ids there: this run's id names another
// process, or none, and this run's namespace knows nothing of the other's
// ids. A run in a time namespace whose boot time is shifted reads every start
// time shifted. Neither run removes the other's live folders.
TEST(Leftovers, RunsInOtherNamespacesKeepEachOthersLiveFolders) {
    if (const QString why = zhqtest::placeUnreadable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    if (::geteuid() != 0) GTEST_SKIP() << "namespaces of its own (unshare) need root";
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        GTEST_SKIP() << "unshare is not installed (Debian package util-linux)";
    const struct {
        const char* name;
        QStringList unshare; // with a mount namespace of its own, for /run
    } places[] = {
        {"pid namespace", {"--pid", "--fork", "--mount-proc"}},
        {"time namespace", {"--time", "--boottime", "100000", "--mount", "--fork"}},
    };
    int ran = 0;
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        {
            QProcess probe;
            probe.start("unshare", place.unshare + QStringList{"true"});
            if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit ||
                probe.exitCode() != 0) {
                std::printf("%s cannot be made here: %s\n", place.name,
                            probe.readAllStandardError().trimmed().constData());
                continue;
            }
        }
        ++ran;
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
        // starts. Its /run is a folder of its own too: the machine's, where
        // other runs keep their session roots, stays out of the test's
        // reach. It ends with this test (unshare's child ends with unshare).
        QProcess other;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", shared.path());
        other.setProcessEnvironment(environment);
        ASSERT_EQ(zhqtest::endWithThisProgram(other), QString());
        other.start("unshare",
                    place.unshare + QStringList{"--kill-child", "sh", "-c",
                                                "mount -t tmpfs zhq-test /run && exec \"$0\" \"$@\"",
                                                ZHQ_LEFTOVERS_CHILD,
                                                "--gtest_filter=LeftoversChild.ShowsItsSandboxAndWaits"});
        ASSERT_TRUE(other.waitForStarted());
        const QByteArray output = readUntilReady(other);
        ASSERT_TRUE(output.endsWith("ready\n"))
            << output.constData() << other.readAllStandardError().constData();
        const QStringList theirs = valuesOf(output, "folder");
        ASSERT_EQ(theirs.size(), 1) << output.constData();
        EXPECT_EQ(QFileInfo(theirs.first()).absolutePath(), QFileInfo(shared.path()).absoluteFilePath());

        // Its start-up sweep left this run's live folder; this run's sweep
        // leaves its live folder, and removes only what a process of this
        // place left.
        EXPECT_TRUE(QFileInfo(ours).isDir()) << "the other run's sweep removed " << qPrintable(ours);
        const QStringList removed = zhqtest::removeLeftovers(shared.path(), "zhq-test-");
        EXPECT_TRUE(QFileInfo(theirs.first()).isDir()) << "this sweep removed " << qPrintable(theirs.first());
        EXPECT_EQ(removed.join('\n').toStdString(), left.toStdString());

        other.kill();
        other.waitForFinished();
    }
    if (ran == 0) GTEST_SKIP() << "neither namespace can be made here";
}

// When a whole run is interrupted, the watchers of all its test programs
// sweep the same leftovers at once: each finds files another one removed
// first, and the folders still go.
TEST(Leftovers, SweepersAtOnceLeaveNothingOfTheSameLeftovers) {
    if (const QString why = zhqtest::placeUnreadable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        QStringList tags;
        for (int maker = 0; maker < 4; ++maker) {
            Sleeper ended;
            tags << ended.tag();
            ended.end();
        }
        for (const QString& tag : tags) {
            for (const QString& entry : {"zhq-test-" + tag + "-Ab12Cd", "zhq-sshd-" + tag + "-Ef34Gh"}) {
                for (int sub = 0; sub < 4; ++sub) {
                    const QString inner = folder.filePath(entry + "/home/" + QString::number(sub));
                    ASSERT_TRUE(QDir().mkpath(inner));
                    for (int file = 0; file < 50; ++file)
                        ASSERT_TRUE(QFile(inner + "/" + QString::number(file)).open(QIODevice::WriteOnly));
                }
            }
        }
        std::latch start(8);
        std::vector<std::thread> sweepers;
        for (int sweeper = 0; sweeper < 8; ++sweeper)
            sweepers.emplace_back([&] {
                start.arrive_and_wait();
                zhqtest::removeLeftovers(folder.path(), "zhq-test-");
                zhqtest::removeLeftovers(folder.path(), "zhq-sshd-");
            });
        for (std::thread& sweeper : sweepers)
            sweeper.join();
        EXPECT_EQ(QDir(folder.path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                      .join(' ')
                      .toStdString(),
                  "");
    }
}

// A PuTTY tool runs in a session of its own (Ctrl-C and the parent-death
// signal reach it not) and writes its random seed below the sandbox as it
// ends: a tool that outlives its killed test keeps the sandbox until it has
// ended, one that would run on is ended by the test's watcher, and then
// nothing of the test stays. So also for a test run under valgrind, where
// no pid file descriptor can be opened.
TEST(Leftovers, APuttyToolThatOutlivesItsKilledTestLeavesNothing) {
    if (const QString why = zhqtest::placeUnreadable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const struct {
        const char* name;
        bool endsOnItsOwn;
        bool underValgrind;
    } runs[] = {
        {"the tool ends on its own", true, false},
        {"the tool would run on", false, false},
        {"the tool would run on, its test under valgrind", false, true},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        const bool endsOnItsOwn = run.endsOnItsOwn;
        QString program = ZHQ_LEFTOVERS_CHILD;
        QStringList arguments{"--gtest_filter=LeftoversChild.RunsAPuttyToolAndWaits"};
        if (run.underValgrind) {
            if (const char* reason = zhqtest::valgrindSkipReason()) GTEST_SKIP() << reason;
            const QString valgrind = QStandardPaths::findExecutable("valgrind");
            if (valgrind.isEmpty()) GTEST_SKIP() << "valgrind is not installed";
            arguments.prepend(program);
            arguments.prepend("-q");
            program = valgrind;
        }
        // Holds the tool's connection: plink waits for the server's greeting.
        QTcpServer holder;
        ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZHQ_HELD_PORT", QString::number(holder.serverPort()));
        child.setProcessEnvironment(environment);
        child.start(program, arguments);
        ASSERT_TRUE(child.waitForStarted());
        const QByteArray output = readUntilReady(child);
        ASSERT_TRUE(output.endsWith("ready\n"))
            << output.constData() << child.readAllStandardError().constData();
        const QStringList folders = valuesOf(output, "folder");
        ASSERT_EQ(folders.size(), 1) << output.constData();
        const QString sandbox = folders.first();
        const QStringList tools = valuesOf(output, "tool");
        if (tools.isEmpty()) {
            child.kill();
            child.waitForFinished();
            GTEST_SKIP() << "plink is not installed (Debian package putty-tools)";
        }
        const pid_t tool = pid_t(tools.first().toLongLong());
        const QString toolTag = zhqtest::processTag(tool);
        ASSERT_FALSE(toolTag.isEmpty());
        const auto toolRuns = [&] { return zhqtest::processTag(tool) == toolTag; };
        ASSERT_TRUE(holder.waitForNewConnection(60000)) << "plink did not connect";
        QTcpSocket* connection = holder.nextPendingConnection();
        ASSERT_NE(connection, nullptr);

        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(60000));
        // A sweep (another test program's, as it starts) keeps the sandbox
        // while the tool runs.
        zhqtest::removeLeftovers(QFileInfo(sandbox).absolutePath(), "zhq-test-");
        if (toolRuns()) {
            EXPECT_TRUE(QFileInfo(sandbox).isDir()) << "swept while its tool ran";
        }

        // The tool ends, on its own or by the child's watcher; then the
        // sandbox goes and stays gone.
        if (endsOnItsOwn) connection->abort();
        for (int i = 0; i < 600 && toolRuns(); ++i)
            QThread::msleep(100);
        EXPECT_FALSE(toolRuns()) << "plink outlived its test";
        for (int i = 0; i < 600 && QFileInfo::exists(sandbox); ++i)
            QThread::msleep(100);
        EXPECT_FALSE(QFileInfo::exists(sandbox)) << qPrintable(sandbox);
        if (toolRuns()) ::kill(tool, SIGKILL);
    }
}

namespace {

// A process of a pid namespace: its id in this program's namespace, its id
// in its own, and its program.
struct Member {
    pid_t here;
    pid_t there;
    QString program;
};

// The processes of the pid namespace whose inode is `space` ("NSpid:" ends
// with a process's id in its own namespace).
QList<Member> membersOf(ino_t space) {
    QList<Member> members;
    for (const QString& id : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        struct stat info {};
        if (::stat(QFile::encodeName("/proc/" + id + "/ns/pid").constData(), &info) != 0 ||
            info.st_ino != space)
            continue;
        QFile status("/proc/" + id + "/status");
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("NSpid:"))
                members << Member{pid_t(id.toLongLong()),
                                  pid_t(line.simplified().split(' ').last().toLongLong()),
                                  QFileInfo("/proc/" + id + "/exe").canonicalFilePath()};
    }
    return members;
}

// The id here of the member whose id there is `there`; 0 for none.
pid_t idHere(const QList<Member>& members, pid_t there) {
    for (const Member& member : members)
        if (member.there == there) return member.here;
    return 0;
}

} // namespace

// A run in a pid namespace of its own that sees the machine's /proc
// (unshare --pid without --mount-proc) reads the machine's ids there. A
// watcher would find the PuTTY tool of its killed test by the tool's id on
// the machine and signal the process that has that id in the run's
// namespace, an unrelated one, while the tool runs on. No watcher runs
// there, the run says so, and no process of its namespace is signalled.
TEST(Leftovers, NoProcessIsSignalledByAnIdOfAnotherNamespacesProc) {
    if (const QString why = zhqtest::placeUnreadable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    if (::geteuid() != 0) GTEST_SKIP() << "a pid namespace of its own (unshare) needs root";
    for (const char* tool : {"unshare", "nsenter"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed (Debian package util-linux)";
    {
        QProcess probe;
        probe.start("unshare", {"--pid", "--fork", "true"});
        if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            GTEST_SKIP() << "a pid namespace cannot be made here: "
                         << probe.readAllStandardError().trimmed().constData();
    }
    // Holds the tool's connection: plink waits for the server's greeting.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir temporary; // the run's temporary folder
    ASSERT_TRUE(temporary.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", temporary.path());
    environment.insert("ZHQ_HELD_PORT", QString::number(holder.serverPort()));
    // The test program runs beside sh, the namespace's first process, whose
    // end ends every process of the namespace: it waits for a line that
    // never comes, and ends with unshare, and unshare with this test.
    QProcess run;
    run.setProcessEnvironment(environment);
    ASSERT_EQ(zhqtest::endWithThisProgram(run), QString());
    run.start("unshare", {"--pid", "--fork", "--kill-child", "sh", "-c", "\"$0\" \"$@\" </dev/null & read -r _",
                          ZHQ_LEFTOVERS_CHILD, "--gtest_filter=LeftoversChild.RunsAPuttyToolAndWaits"});
    ASSERT_TRUE(run.waitForStarted());
    QProcess unrelated;
    const auto endBoth = [&] {
        run.kill();
        run.waitForFinished();
        unrelated.kill();
        unrelated.waitForFinished();
    };
    const QByteArray output = readUntilReady(run);
    const QByteArray said = run.readAllStandardError();
    ASSERT_TRUE(output.endsWith("ready\n")) << output.constData() << said.constData();
    const QStringList folders = valuesOf(output, "folder");
    const QStringList tools = valuesOf(output, "tool");
    if (tools.isEmpty()) {
        endBoth();
        GTEST_SKIP() << "plink is not installed (Debian package putty-tools)";
    }
    EXPECT_TRUE(said.contains("/proc lists the processes of another pid namespace")) << said.constData();
    struct stat space {};
    const QByteArray spacePath =
        QFile::encodeName(QStringLiteral("/proc/%1/ns/pid_for_children").arg(run.processId()));
    ASSERT_EQ(::stat(spacePath.constData(), &space), 0) << std::strerror(errno);
    // The test program's id there is the one in its sandbox's name.
    ASSERT_EQ(folders.size(), 1) << output.constData();
    const pid_t testThere = pid_t(QFileInfo(folders.first()).fileName().section('-', 2, 2).toLongLong());
    QList<Member> members = membersOf(space.st_ino);
    const pid_t test = idHere(members, testThere);
    const pid_t first = idHere(members, 1);
    const pid_t plink = idHere(members, pid_t(tools.first().toLongLong()));
    ASSERT_TRUE(test > 0 && first > 0 && plink > 0) << output.constData();
    ASSERT_TRUE(holder.waitForNewConnection(60000)) << "plink did not connect";

    // An unrelated process of the namespace whose id there is plink's here.
    ASSERT_EQ(zhqtest::endWithThisProgram(unrelated), QString());
    unrelated.start("nsenter",
                    {"--target", QString::number(first), "--pid", "--", "sh", "-c",
                     "echo $(($0 - 1)) > /proc/sys/kernel/ns_last_pid && { sleep 600 & echo $!; wait; }",
                     QString::number(plink)});
    ASSERT_TRUE(unrelated.waitForStarted());
    QByteArray unrelatedThere;
    while (!unrelatedThere.endsWith('\n') && unrelated.waitForReadyRead(60000))
        unrelatedThere += unrelated.readAllStandardOutput();
    ASSERT_EQ(unrelatedThere.trimmed().toLongLong(), plink) << unrelated.readAllStandardError().constData();
    const pid_t sleeper = idHere(membersOf(space.st_ino), plink);
    const QString sleeperTag = zhqtest::processTag(sleeper);
    ASSERT_FALSE(sleeperTag.isEmpty());

    // The test is killed. Once no process of its program is left in the
    // namespace (no watcher, or one that has ended), the unrelated process
    // still runs.
    ::kill(test, SIGKILL);
    const QString program = QFileInfo(ZHQ_LEFTOVERS_CHILD).canonicalFilePath();
    const auto programRuns = [&] {
        members = membersOf(space.st_ino);
        return std::any_of(members.begin(), members.end(),
                           [&](const Member& m) { return m.program == program; });
    };
    for (int i = 0; i < 600 && programRuns(); ++i)
        QThread::msleep(100);
    EXPECT_FALSE(programRuns());
    EXPECT_TRUE(zhqtest::processTag(sleeper) == sleeperTag)
        << "the watcher signalled a process by plink's id outside";
    endBoth();
}

// A socket's path holds 107 bytes: the folder for a test's sockets stays
// short with a temporary folder of 200 characters, and with a 7-digit
// process id and a 20-digit start time in its name it still leaves 40 bytes
// for a socket's name.
TEST(Leftovers, ASocketHasRoomWhateverTheTemporaryFolder) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString longFolder = base.path() + "/" + QString(200 - base.path().size() - 1, 'a');
    ASSERT_TRUE(QDir().mkpath(longFolder));
    const QByteArray temporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(longFolder));
    const QString longestTag = "9999999-18446744073709551615." + zhqtest::placeTag(zhqtest::thisPlace());
    const QString longest = zhqtest::socketFolderTemplate(longestTag) + "/" + QString(40, 's');
    QTemporaryDir sockets(zhqtest::socketFolderTemplate());
    qputenv("TMPDIR", temporary);
    EXPECT_LT(QFile::encodeName(longest).size(), qsizetype(sizeof(sockaddr_un::sun_path)))
        << qPrintable(longest);

    // A socket of that name in a folder of this test's own.
    ASSERT_TRUE(sockets.isValid()) << qPrintable(sockets.errorString());
    EXPECT_EQ(QFileInfo(sockets.path()).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                   QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    const QByteArray path = QFile::encodeName(sockets.filePath(QString(40, 's')));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), qsizetype(sizeof address.sun_path)) << path.constData();
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ::close(fd);
}
