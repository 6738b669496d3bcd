// runsetup <package.deb>
//
// Installs a downloaded update package once the program that downloaded it has
// ended: waits for the process named by ZHQ_PARENT_PID to go, checks the
// package's minisign signature (the .minisig file beside it) against the
// maker's key once more, and then hands it to apt-get through pkexec, which
// asks for the administrator's consent. Nothing unsigned is ever installed.
#include "platform/minisign/minisign.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kWaitLimitSeconds = 120;

bool processAlive(pid_t pid) {
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

int fail(const QString& text) {
    std::fprintf(stderr, "runsetup: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail(QStringLiteral("usage: runsetup <package.deb>"));
    const QFileInfo package(QString::fromLocal8Bit(argv[1]));
    if (!package.isFile()) return fail(QStringLiteral("%1 does not exist.").arg(package.filePath()));

    bool ok = false;
    const pid_t parent = pid_t(qEnvironmentVariableIntValue("ZHQ_PARENT_PID", &ok));
    for (int i = 0; ok && processAlive(parent) && i < kWaitLimitSeconds * 5; ++i)
        usleep(200 * 1000);
    if (ok && processAlive(parent)) return fail(QStringLiteral("the program is still running."));

    QString why;
    const auto key = minisign::UpdateKey(&why);
    if (!key) return fail(why);
    const QString path = package.absoluteFilePath();
    if (const QString error = minisign::VerifyFileWithSignatureBeside(path, *key); !error.isEmpty())
        return fail(QStringLiteral("%1 is not installed: %2").arg(path, error));

    const QByteArray file = QFile::encodeName(path);
    char* const args[] = {const_cast<char*>("pkexec"), const_cast<char*>("apt-get"),
                          const_cast<char*>("install"), const_cast<char*>("-y"),
                          const_cast<char*>(file.constData()), nullptr};
    execvp("pkexec", args);
    return fail(QStringLiteral("pkexec could not be started: %1").arg(QString::fromLocal8Bit(strerror(errno))));
}
