// Child program of the shared-folders test, run in a pid namespace of its
// own that shares the test's folders. Its first argument says what it does:
//
// killed-then-sweep: a process of that namespace leaves what a killed
// program leaves (a password file, a media folder, a staging folder) and
// ends without removing them; each path goes to standard output as
// "left <path>". Then this process sweeps as the program's start does and
// writes "swept".
//
// hold: makes a password file, a media folder and a staging folder as a
// running program holds them, writes "held <path>" for each and "ready",
// and keeps them until its standard input closes; then it opens the staged
// log (ends with 9 and the reason when that fails).
//
// sweep-without-place: mounts /proc again with subset=pid, as hardened
// services and sandboxes do, so that the boot id cannot be read and this
// process names what it makes by its process id alone ("maker <maker>").
// Then it does what a program's run does in the shared folders: the start's
// sweeps, an open of its own that the user quits during ("own <path>"), and
// the end's removal of its own staging folders; and writes "swept".
// Ends with 77 and the reason when /proc cannot be mounted so.
//
// Further arguments: the media archive, its password, a saved text log, the
// working folder.
#include "app/core/modHuntERR31.h"
#include "app/core/runtimesecret.h"
#include "app/logs/engine/archiveio.h"
#include "app/mainwindow/mediaarchive.h"
#include "platform/process/maker.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void say(const char* what, const QString& path = QString()) {
    std::printf("%s%s%s\n", what, path.isEmpty() ? "" : " ", qPrintable(path));
    std::fflush(stdout);
}

// Makes the three and ends at once: no destructor, exit handler or quit runs.
[[noreturn]] void leave(const QString& media, const QString& password, const QString& textLog,
                        const QString& work) {
    try {
        auto* secret = new RuntimeSecretFile(QStringLiteral("s3cret"));
        say("left", secret->path());
    } catch (const RuntimeError&) {
        ::_exit(3);
    }
    if (!mediaarchive::ExtractResources(media, password)) ::_exit(4);
    say("left", gsMediaFolder);
    auto* staged = new logarchive::StagedArchive;
    if (!logarchive::stageTextLog(textLog, work, staged).ok) ::_exit(5);
    say("left", staged->folder());
    ::_exit(0);
}

int killedThenSweep(int argc, char** argv, const QString& media, const QString& password,
                    const QString& textLog, const QString& work) {
    const pid_t maker = ::fork();
    if (maker < 0) return 6;
    if (maker == 0) leave(media, password, textLog, work);
    int status = 0;
    if (::waitpid(maker, &status, 0) != maker || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 7;

    QCoreApplication app(argc, argv);
    RuntimeSecretFile::PrivateFolder();
    if (!mediaarchive::ExtractResources(media, password)) return 8;
    mediaarchive::RemoveMediaFolder();
    logarchive::RemoveStagingLeftovers(work);
    say("swept");
    return 0;
}

int hold(const QString& media, const QString& password, const QString& textLog, const QString& work) {
    RuntimeSecretFile secret(QStringLiteral("s3cret"));
    say("held", secret.path());
    if (!mediaarchive::ExtractResources(media, password)) return 4;
    say("held", gsMediaFolder);
    logarchive::StagedArchive staged;
    if (!logarchive::stageTextLog(textLog, work, &staged).ok) return 5;
    say("held", staged.folder());
    say("ready");
    char byte = 0;
    for (ssize_t got = 1; got > 0 || (got < 0 && errno == EINTR);)
        got = ::read(0, &byte, 1);
    mediaarchive::RemoveMediaFolder();
    // The user opens the log.
    const logarchive::Result opened = staged.commit(work, {QStringLiteral("messages.txt")});
    if (!opened.ok) std::fprintf(stderr, "%s\n", qPrintable(opened.message));
    return opened.ok ? 0 : 9;
}

int sweepWithoutPlace(const QString& media, const QString& password, const QString& textLog,
                      const QString& work) {
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "subset=pid") != 0) {
        std::fprintf(stderr, "/proc cannot be mounted with subset=pid here: %s\n", std::strerror(errno));
        return 77;
    }
    say("maker", platform::process::OwnMaker());
    // The start's sweeps.
    RuntimeSecretFile::PrivateFolder();
    if (!mediaarchive::ExtractResources(media, password)) return 8;
    logarchive::RemoveStagingLeftovers(work);
    // An open the user quits during leaves its staging folder to the end:
    // never discarded here (held by a static, so the leak checker passes it).
    static auto* staged = new logarchive::StagedArchive;
    if (!logarchive::stageTextLog(textLog, work, staged).ok) return 5;
    say("own", staged->folder());
    // The end.
    mediaarchive::RemoveMediaFolder();
    logarchive::RemoveOwnStaging(work);
    say("swept");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString media = QString::fromLocal8Bit(argv[2]);
    const QString password = QString::fromLocal8Bit(argv[3]);
    const QString textLog = QString::fromLocal8Bit(argv[4]);
    const QString work = QString::fromLocal8Bit(argv[5]);
    if (mode == "killed-then-sweep") return killedThenSweep(argc, argv, media, password, textLog, work);
    QCoreApplication app(argc, argv);
    if (mode == "hold") return hold(media, password, textLog, work);
    if (mode == "sweep-without-place") return sweepWithoutPlace(media, password, textLog, work);
    return 2;
}
