// Converts a generated syslog of N MiB (default 512) with LF line ends and
// reports the throughput and the peak resident memory, which stays flat
// however large the file: the conversion streams in blocks. A plain `cp` of
// the result in the same run shows what the page cache takes here.
//
//   bench_linefeed [MiB] [folder]
#include "app/core/fileutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    const QString path = folder + "/bench-linefeed-messages.txt";

    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    QByteArray chunk;
    for (int i = 0; chunk.size() < (1 << 20); ++i)
        chunk += "Dec 13 08:00:" + QByteArray::number(10 + i % 50) + " srv01 sshd[" +
                 QByteArray::number(1000 + i) + "]: Accepted publickey for admin from 10.0.0." +
                 QByteArray::number(i % 250) + " port 22\n";
    qint64 lines = 0;
    for (qint64 i = 0; i < mib; ++i) {
        out.write(chunk);
        lines += chunk.count('\n');
    }
    out.close();
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);

    QElapsedTimer timer;
    timer.start();
    modLinux::ReplaceLineFeed(path);
    const double seconds = timer.nsecsElapsed() / 1e9;
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    const qint64 size = QFileInfo(path).size();
    std::printf(
        "ReplaceLineFeed: %lld MiB in, %lld lines, %.2f s, %.0f MiB/s, peak RSS %ld MiB (before %ld MiB), "
        "result %s\n",
        static_cast<long long>(mib * chunk.size() >> 20), static_cast<long long>(lines), seconds,
        double(mib * chunk.size()) / (1 << 20) / seconds, after.ru_maxrss / 1024, before.ru_maxrss / 1024,
        size == mib * chunk.size() + lines ? "ok" : "WRONG SIZE");
    const QString copy = path + ".cp";
    QElapsedTimer cp;
    cp.start();
    const int rc = QProcess::execute("cp", {path, copy});
    const double cpSeconds = cp.nsecsElapsed() / 1e9;
    if (rc == 0)
        std::printf("cp of the result: %.2f s, %.0f MiB/s (ReplaceLineFeed = %.2f x cp's time)\n", cpSeconds,
                    double(size) / (1 << 20) / cpSeconds, seconds / cpSeconds);
    QFile::remove(copy);
    QFile::remove(path);
    return 0;
}
