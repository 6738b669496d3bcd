// Child program of the shared-folders test, run in a pid namespace of its
// own that shares the test's folders. A process of that namespace leaves
// what a killed program leaves (a password file, a media folder, a staging
// folder) and ends without removing them; each path goes to standard output
// as "left <path>". Then this process sweeps as the program's start does
// and writes "swept".
//
// Arguments: the media archive, its password, a saved text log, the working
// folder.
#include "app/core/modHuntERR31.h"
#include "app/core/runtimesecret.h"
#include "app/logs/engine/archiveio.h"
#include "app/mainwindow/mediaarchive.h"

#include <QCoreApplication>

#include <cstdio>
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

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const QString media = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const QString work = QString::fromLocal8Bit(argv[4]);
    const pid_t maker = ::fork();
    if (maker < 0) return 6;
    if (maker == 0) leave(media, password, QString::fromLocal8Bit(argv[3]), work);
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
