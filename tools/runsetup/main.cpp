// runsetup <package.deb>
//
// Installs a downloaded update package once the program that downloaded it has
// ended. It waits for the process named by ZHQ_PARENT_PID to go and checks the
// package against the maker's key, so that a package that is not an update
// fails before anyone is asked. Then it starts pkexec to run its own install
// step as root (installstep.cpp) and waits for it: pkexec serves only a caller
// that is still alive, and the program that started the starter is gone.
//
// Every failure, of the check or of the install, is shown in a message window
// of the starter's own (and always written to standard error, which is all
// there is without a display); the package stays where it is for another try.
#include "runsetup.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace runsetup {

QByteArray helperPath(const char* name) {
#ifdef ZHQ_RUNSETUP_BESIDE_ITSELF
    // The tests' build takes stand-ins and its key from the folder it lies
    // in, so that every test runs a copy of its own.
    return QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()) + '/' + name;
#else
    return QByteArray("/usr/bin/") + name;
#endif
}

int fail(const QString& text) {
    std::fprintf(stderr, "runsetup: %s\n", qPrintable(text));
    return 1;
}

QString systemError() {
    return QString::fromLocal8Bit(strerror(errno));
}

namespace {

minisign::ReleaseVersion installedRelease() {
    const QList<QByteArray> parts = QByteArrayLiteral(ZHQ_VERSION).split('.');
    return {parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt()};
}

std::optional<minisign::PublicKey> makersKey(QString* why) {
#ifdef ZHQ_RUNSETUP_BESIDE_ITSELF
    QFile file(QFile::decodeName(helperPath("key.pub")));
    minisign::SetUpdateKey(file.open(QIODevice::ReadOnly) ? minisign::ParsePublicKey(file.read(4096)) : std::nullopt);
#endif
    return minisign::UpdateKey(why);
}

} // namespace

QString checkPackage(const QString& path, const QByteArray& signature) {
    QString why;
    const auto key = makersKey(&why);
    if (!key) return why;
    QByteArray comment;
    if (QString error = minisign::VerifyFile(path, signature, *key, &comment); !error.isEmpty()) return error;
    return minisign::CheckPurpose(comment, QFileInfo(path).fileName(), installedRelease());
}

ChildEnd runChild(const QList<QByteArray>& args, QByteArray* errors) {
    ChildEnd end;
    int pipeEnds[2] = {-1, -1};
    if (errors && pipe2(pipeEnds, O_CLOEXEC) != 0) return end;
    std::vector<char*> argv;
    for (const QByteArray& arg : args)
        argv.push_back(const_cast<char*>(arg.constData()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (errors) dup2(pipeEnds[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        std::fprintf(stderr, "%s could not be started: %s\n", argv[0], strerror(errno));
        _exit(127);
    }
    const int forkError = errno;
    if (errors) {
        close(pipeEnds[1]);
        constexpr qsizetype kKept = 64 * 1024;
        char buffer[4096];
        while (child > 0) {
            const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            errors->append(buffer, n);
            if (errors->size() > 2 * kKept) errors->remove(0, errors->size() - kKept);
        }
        if (errors->size() > kKept) errors->remove(0, errors->size() - kKept);
        close(pipeEnds[0]);
    }
    if (child < 0) {
        errno = forkError;
        return end;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    end.started = true;
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

namespace {

constexpr int kWaitLimitSeconds = 120;
// The reason in the window: the last lines of what the failing step wrote,
// each cut to a length a window shows, for a child that writes a whole file
// on one line.
constexpr int kReasonLines = 6;
constexpr int kReasonLineLength = 300;
// The package as a reason line names it: its file name, a longer one cut in
// its middle. Its full path (a data folder's may take most of a line) would
// push the reason itself past the cut.
constexpr int kPackageNameLength = 60;

bool processAlive(pid_t pid) {
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// The start of `text`, `length` UTF-16 units at most, cut between whole
// characters: one of two units (an emoji) or of several code points (a flag,
// a hand and its skin tone) is kept or left out whole, never shown in part
// (a lone half of an emoji shows as "?").
QString wholeLeft(const QString& text, qsizetype length) {
    if (text.size() <= length) return text;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(length);
    if (!characters.isAtBoundary()) characters.toPreviousBoundary();
    return text.left(characters.position());
}

// The end of `text`, `length` units at most, cut as wholeLeft cuts.
QString wholeRight(const QString& text, qsizetype length) {
    if (text.size() <= length) return text;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(text.size() - length);
    if (!characters.isAtBoundary()) characters.toNextBoundary();
    return text.mid(characters.position());
}

QString packageName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (name.size() <= kPackageNameLength) return name;
    const int end = kPackageNameLength / 2;
    return wholeLeft(name, kPackageNameLength - end - 3) + QStringLiteral("...") + wholeRight(name, end);
}

// The last few lines a child wrote on its standard error, each cut to a
// readable length, with the starter's own prefix taken off its lines and
// the package's path shown as its name.
QString lastLines(const QByteArray& errors, const QString& package) {
    const QString name = packageName(package);
    QStringList lines;
    for (const QByteArray& line : errors.split('\n')) {
        QString text = QString::fromLocal8Bit(line).trimmed();
        if (text.startsWith(QLatin1String("runsetup: "))) text.remove(0, 10);
        text.replace(package, name);
        if (text.size() > kReasonLineLength)
            text = wholeLeft(text, kReasonLineLength) + QStringLiteral("...");
        if (!text.isEmpty()) lines << text;
    }
    if (lines.size() > kReasonLines) {
        lines = lines.mid(lines.size() - kReasonLines);
        lines.prepend(QStringLiteral("..."));
    }
    return lines.join(QLatin1Char('\n'));
}

// Shows the text in a message window when there is a display. The window runs
// in a child, so that a display that can not be reached ends only the child.
void showWindow(const QString& text) {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
#ifdef ZHQ_RUNSETUP_BESIDE_ITSELF
    // The tests' windows are offscreen.
    const bool display = platform.startsWith(QLatin1String("offscreen")) || qEnvironmentVariableIsSet("DISPLAY");
#else
    const bool display = (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) &&
                         !platform.startsWith(QLatin1String("offscreen")) && !platform.startsWith(QLatin1String("minimal"));
#endif
    if (!display) return;
    const pid_t child = fork();
    if (child == 0) {
        // A display that went away ends the child with an abort: no core file.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        int argc = 1;
        char name[] = "runsetup";
        char* argv[] = {name, nullptr};
        QApplication application(argc, argv);
        QMessageBox box(QMessageBox::Critical, QStringLiteral("ZHQ update"), text, QMessageBox::Ok);
#ifdef ZHQ_RUNSETUP_BESIDE_ITSELF
        // The tests read what the window showed, and the window goes at once.
        QTimer::singleShot(0, &box, [&box] {
            QFile record(QFile::decodeName(helperPath("window")));
            if (box.isVisible() && record.open(QIODevice::WriteOnly | QIODevice::Append))
                record.write((box.windowTitle() + QLatin1Char('\n') + box.text() + QLatin1Char('\n')).toUtf8());
            box.accept();
        });
#endif
        box.exec();
        _exit(0);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

int refuse(const QString& reason) {
    const QString text = QStringLiteral("The update could not be installed.\n\n") + reason;
    std::fprintf(stderr, "%s\n", qPrintable(text));
    showWindow(text);
    return 1;
}

} // namespace
} // namespace runsetup

using namespace runsetup;

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--install") == 0) return install(QFile::decodeName(argv[2]));
    if (argc != 2) return fail(QStringLiteral("usage: runsetup <package.deb>"));
    const QFileInfo package(QFile::decodeName(argv[1]));
    if (!package.isFile()) return refuse(QStringLiteral("%1 does not exist.").arg(package.filePath()));

    bool ok = false;
    const pid_t parent = pid_t(qEnvironmentVariableIntValue("ZHQ_PARENT_PID", &ok));
    for (int i = 0; ok && processAlive(parent) && i < kWaitLimitSeconds * 5; ++i)
        usleep(200 * 1000);
    if (ok && processAlive(parent)) return refuse(QStringLiteral("The program is still running."));

    // Checked here only to spare the user a consent for a package that is
    // refused anyway; the install step checks its own copy.
    const QString path = package.absoluteFilePath();
    QFile signatureFile(path + QStringLiteral(".minisig"));
    const QByteArray signature = signatureFile.open(QIODevice::ReadOnly) ? signatureFile.read(kSignatureLimit) : QByteArray();
    if (const QString error = checkPackage(path, signature); !error.isEmpty())
        return refuse(QStringLiteral("%1: %2").arg(path, error));

    const QByteArray self = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    const QByteArray pkexec = helperPath("pkexec");
    QByteArray errors;
    const ChildEnd end = runChild({pkexec, self, "--install", QFile::encodeName(path)}, &errors);
    if (end.succeeded()) return 0;
    if (!end.started)
        return refuse(QStringLiteral("%1 could not be started: %2").arg(QFile::decodeName(pkexec), systemError()));
    QString reason = lastLines(errors, path);
    if (reason.isEmpty())
        reason = end.signal ? QStringLiteral("%1 was ended by signal %2.").arg(QFile::decodeName(pkexec)).arg(end.signal)
                            : QStringLiteral("%1 ended with exit code %2.").arg(QFile::decodeName(pkexec)).arg(end.exitCode);
    return refuse(reason);
}
