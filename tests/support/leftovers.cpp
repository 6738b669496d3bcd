#include "support/leftovers.h"

#include "platform/process/maker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zhqtest {

namespace {

bool isNumber(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

bool procIsThisNamespace() {
    return platform::process::ProcListsThisNamespace();
}

// What a process of the maker's run carries in its environment: the path of
// the maker's sandbox (its temporary folder, its PuTTY folder, ...), which
// every program the maker starts inherits.
QByteArray runMark(const QString& tag) {
    return "zhq-test-" + tag.toLatin1() + '-';
}

bool carries(pid_t pid, const QByteArray& mark) {
    QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
    return environment.open(QIODevice::ReadOnly) && environment.readAll().contains(mark);
}

// The id /proc gives the process that a pid file descriptor of this process
// holds (the "Pid:" of /proc/self/fdinfo/<fd>): 0 when it cannot be read,
// -1 for a process that ended.
pid_t heldProcess(int pidfd) {
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(pidfd));
    if (!info.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : info.readAll().split('\n'))
        if (line.startsWith("Pid:")) return pid_t(line.mid(4).trimmed().toLongLong());
    return 0;
}

} // namespace

// The processes that carry `mark` in their environment, this one excepted;
// a process that ended (a zombie) carries none. None where /proc lists
// another pid namespace's processes: its ids name other processes here.
QList<pid_t> processesCarrying(const QByteArray& mark) {
    QList<pid_t> found;
    if (!procIsThisNamespace()) return found;
    const QStringList ids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& id : ids) {
        if (!isNumber(id)) continue;
        const pid_t pid = pid_t(id.toLongLong());
        if (pid != ::getpid() && carries(pid, mark)) found << pid;
    }
    return found;
}

// Kills `pid` if it still carries `mark`, through a pid file descriptor
// opened on it. Signalled is the process the descriptor holds, and only when
// /proc names that process by `pid` (so /proc counts ids in this process's
// namespace, and the environment it shows is the held process's) and it
// carries `mark` there. A held process that ends meanwhile takes no signal,
// and whoever has its id next takes none either. Without pid file
// descriptors (a kernel older than 5.3, a program under valgrind, which
// knows no such calls) nothing is signalled: see runNatively.
void killCarrying(pid_t pid, const QByteArray& mark) {
    if (!procIsThisNamespace()) return;
    const int held = int(::syscall(SYS_pidfd_open, pid, 0));
    if (held < 0) return;
    if (heldProcess(held) == pid && carries(pid, mark))
        ::syscall(SYS_pidfd_send_signal, held, SIGKILL, nullptr, 0);
    ::close(held);
}

namespace {

// Removes `path` and what lies below it without following links. An entry
// another sweeper removed first is gone, which is what was asked: only a
// failure other than ENOENT stops the removal, so the folder itself goes
// too. True when `path` is gone.
bool removeTree(const QByteArray& path) {
    // A folder that gained an entry while it was emptied (ENOTEMPTY) is
    // emptied again, a few times at most.
    for (int pass = 0; pass < 5; ++pass) {
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0) return errno == ENOENT;
        if (!S_ISDIR(info.st_mode)) return ::unlink(path.constData()) == 0 || errno == ENOENT;
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) return true;
            if (errno != ENOTDIR && errno != ELOOP) return false;
            continue; // it became something else meanwhile: look again
        }
        DIR* folder = ::fdopendir(fd);
        if (folder == nullptr) {
            ::close(fd);
            return false;
        }
        bool emptied = true;
        while (const dirent* entry = ::readdir(folder)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..") continue;
            emptied = removeTree(path + '/' + name) && emptied;
        }
        ::closedir(folder);
        if (!emptied) return false;
        if (::rmdir(path.constData()) == 0 || errno == ENOENT) return true;
        if (errno != ENOTEMPTY && errno != EEXIST) return false;
    }
    return false;
}

// The mount points of this mount namespace, as /proc/self/mountinfo lists
// them (blanks and backslashes written as octal escapes).
QStringList mountPoints() {
    QStringList points;
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly)) return points;
    for (const QByteArray& line : info.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5) continue;
        const QByteArray& escaped = fields.at(4);
        QByteArray path;
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            if (escaped.at(i) == '\\' && i + 3 < escaped.size()) {
                path += char(escaped.mid(i + 1, 3).toInt(nullptr, 8));
                i += 3;
            } else {
                path += escaped.at(i);
            }
        }
        points << QFile::decodeName(path);
    }
    return points;
}

// Detaches the mounts on and below `path`, deepest first. False when one
// stays: its contents belong to the mount's source, never removed through it.
bool detachMounts(const QString& path) {
    QStringList below;
    for (const QString& point : mountPoints())
        if (point == path || point.startsWith(path + QLatin1Char('/'))) below << point;
    std::sort(below.begin(), below.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    below.removeDuplicates();
    bool detached = true;
    for (const QString& point : below)
        detached = ::umount2(QFile::encodeName(point).constData(), MNT_DETACH) == 0 && detached;
    return detached;
}

// Why a run has no tag.
constexpr char kPlaceUnreadable[] = "this run's place (its boot id and namespaces) cannot be read in /proc";

// The argument by which a test program runs as a watcher (watchWhenAsked).
constexpr char kWatcherArgument[] = "--zhq-leftovers-watcher";

// Whether this process can hold processes by pid file descriptors.
bool holdsProcesses() {
    const int own = int(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (own < 0) return false;
    ::close(own);
    return true;
}

// Waits until the test is gone, the test that holds the other end of the
// pipe whose reading end is `alive` and that runs as `test` with `tag`;
// then ends the programs it left running and removes what it left below
// `tempFolder`, /tmp and /run.
[[noreturn]] void watch(int alive, pid_t test, const QString& tag, const QString& tempFolder) {
    // The pipe's end held by the test closes when the test is gone, however
    // it ends; its programs never hold it (close-on-exec).
    char byte = 0;
    ssize_t got = 0;
    do
        got = ::read(alive, &byte, 1);
    while (got > 0 || (got < 0 && errno == EINTR));
    // The pipe closes while the test is still ending: wait until it has
    // ended (one that waits to be collected counts as gone).
    for (int i = 0; i < 3000 && processTag(test) == tag; ++i)
        ::usleep(10000);
    // The programs it started end with it: the servers on their
    // parent-death signal (given a moment to remove what they made outside
    // the sandbox), the rest (a PuTTY tool in a session of its own, say)
    // killed here.
    const QByteArray mark = runMark(tag);
    for (int i = 0; i < 100 && !processesCarrying(mark).isEmpty(); ++i)
        ::usleep(50000);
    for (int i = 0; i < 600; ++i) {
        const QList<pid_t> left = processesCarrying(mark);
        if (left.isEmpty()) break;
        for (const pid_t pid : left)
            killCarrying(pid, mark);
        ::usleep(50000);
    }
    removeAllLeftovers(tempFolder);
    ::_exit(0);
}

// A watcher that cannot hold processes by pid file descriptors runs the test
// program anew as a watcher (kWatcherArgument) in its place. Under valgrind,
// which follows no program a child runs unless told to, that program runs
// natively, where those calls work. The reading end of the pipe stays open
// for it. Returns only where that cannot be done.
void runNatively(int alive, pid_t test, const QString& tag, const QString& tempFolder) {
    // Under valgrind /proc/self/exe names the test program, not valgrind.
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return;
    path[length] = '\0';
    if (::fcntl(alive, F_SETFD, 0) != 0) return;
    QByteArray arguments[] = {path,
                              kWatcherArgument,
                              QByteArray::number(alive),
                              QByteArray::number(test),
                              tag.toLatin1(),
                              QFile::encodeName(tempFolder)};
    char* argv[std::size(arguments) + 1] = {};
    for (size_t i = 0; i < std::size(arguments); ++i)
        argv[i] = arguments[i].data();
    ::execv(path, argv);
    ::fcntl(alive, F_SETFD, FD_CLOEXEC);
}

} // namespace

void watchWhenAsked(int argc, char** argv) {
    if (argc != 6 || std::strcmp(argv[1], kWatcherArgument) != 0) return;
    watch(std::atoi(argv[2]), pid_t(std::atoll(argv[3])), QString::fromLatin1(argv[4]),
          QFile::decodeName(argv[5]));
}

QString placeUnreadable() {
    return processTag().isEmpty() ? QString::fromLatin1(kPlaceUnreadable) : QString();
}

QString endedProcessTag() {
    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0) return QString();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(gate[1]);
        char byte = 0;
        while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(gate[0]);
    const QString tag = child > 0 ? processTag(child) : QString();
    ::close(gate[1]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return tag;
}

QStringList removeLeftovers(const QString& folder, const QString& prefix) {
    QStringList removed;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        {prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // A name that names no place ("<pid>-<start>" alone, or with a pid
        // namespace alone) has a tag of no place: its process id and start
        // time may count on any machine, in any namespace, so no lookup
        // proves its maker gone.
        const QString maker = platform::process::MakerTagIn(entry.fileName(), prefix);
        if (maker.isEmpty() || !platform::process::MakerIsGone(maker)) continue;
        // A program the maker started may outlive it and still write below
        // its sandbox (a PuTTY tool saves its random seed as it ends): the
        // run is over once they are gone too.
        if (!processesCarrying(runMark(maker)).isEmpty()) continue;
        const QString path = entry.absoluteFilePath();
        if (!detachMounts(path)) continue;
        if (removeTree(QFile::encodeName(path))) removed << path;
    }
    return removed;
}

QString socketFolderTemplate(const QString& tag) {
    return QStringLiteral("/tmp/zhq-sock-%1-XXXXXX").arg(tag);
}

void removeAllLeftovers(const QString& tempFolder) {
    removeLeftovers(QStringLiteral("/run/netns"), QStringLiteral("kestrim-test-"));
    removeLeftovers(QStringLiteral("/run"), QStringLiteral("zhq-sshd-"));
    removeLeftovers(QStringLiteral("/tmp"), QStringLiteral("zhq-sock-"));
    removeLeftovers(tempFolder, QStringLiteral("zhq-test-"));
}

QString removeLeftoversWhenGone(const QString& tempFolder) {
    // A watcher that read another namespace's ids in /proc would take a
    // process of the machine for one of the test's, and signal by its id
    // another process here.
    if (!procIsThisNamespace())
        return QStringLiteral("/proc lists the processes of another pid namespace: no watcher ends the "
                              "programs this test leaves running or removes what it leaves");
    // A run that cannot read its place (a /proc mounted subset=pid hides the
    // boot id) has no tag: its programs would carry the mark "zhq-test--",
    // which those of every other such run carry too.
    const QString tag = processTag();
    if (tag.isEmpty())
        return QStringLiteral(
                   "%1: no watcher ends the programs this test leaves running or removes what it leaves")
            .arg(QLatin1String(kPlaceUnreadable));
    // Called before any thread runs, so that the fork is plain. The watcher
    // is a grandchild: no child of the test, whose own children are counted
    // and collected by what it tests.
    const pid_t test = ::getpid();
    int alive[2];
    if (::pipe2(alive, O_CLOEXEC) != 0) return QString();
    const pid_t middle = ::fork();
    if (middle == 0) {
        if (::fork() != 0) ::_exit(0);
        ::close(alive[1]);
        // Ctrl-C reaches the whole process group: the watcher stays for it.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            std::signal(signal, SIG_IGN);
        // Holds none of the test's outputs, which CTest reads to their end.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(null, fd);
        if (!holdsProcesses()) runNatively(alive[0], test, tag, tempFolder);
        watch(alive[0], test, tag, tempFolder);
    }
    ::close(alive[0]);
    if (middle > 0) ::waitpid(middle, nullptr, 0);
    return QString();
}

} // namespace zhqtest
