// bench_archives [MiB=1024] [folder=/tmp]: writes a syslog of the given size
// (realistic lines: varying times, hosts, sources, pids and texts), then
// saves it as a log archive and stages it again, printing time, speed and
// the archive's size for each step. Progress callbacks run as in the program.
#include "app/logs/engine/archive.h"
#include "app/logs/engine/archiveio.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

// Returns 0 only when the save, the staging and `unzip -t` of our archive all succeed. The zip and
// plain unzip timings only feed the printed ratios.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The size is in MiB and becomes bytes through `mib << 20` in the loop below, so the default
    // 1024 asks for 1 GiB of log.
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    // The XXXXXX template makes a fresh folder under the chosen parent, and `QTemporaryDir`
    // removes it with its contents when `root` goes out of scope.
    QTemporaryDir root((argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath()) + "/zhq-bench-XXXXXX");
    // The log, the archive's work folder and the staging target are all this one "Linux"
    // subfolder.
    const QString work = root.filePath("Linux");
    QDir().mkpath(work);

    // A fixed seed makes every run of the same size write the same lines, so timings compare
    // across runs.
    std::mt19937 rng(42);
    const char* hosts[] = {"web01", "web02", "db01", "mail", "gw"};
    const char* sources[] = {"kernel", "sshd", "CRON", "postfix/smtpd", "systemd", "dhclient", "named"};
    const char* texts[] = {"Accepted password for admin from 10.1.2.3 port 52211 ssh2",
                           "(root) CMD (run-parts /etc/cron.hourly)",
                           "connect from unknown[192.0.2.7]",
                           "Started Session 4711 of user admin.",
                           "eth0: link up, 1000Mbps, full-duplex",
                           "failed to resolve example.org: timed out"};
    QFile log(work + "/messages.txt");
    log.open(QIODevice::WriteOnly);
    QByteArray buffer;
    qint64 lines = 0;
    // The test counts bytes already on disk plus those still buffered, so the file ends at most
    // one line past the requested size.
    while (log.size() + buffer.size() < mib << 20) {
        // One 32-bit draw feeds every field through different shifts and moduli; for example `r %
        // 24` gives the hour and `(r >> 5) % 60` the minute.
        const unsigned r = rng();
        // Width 2 space-pads the day as syslog does ("Jan  1"), and the time fields are
        // zero-padded. The trailing line number keeps each line distinct, and lines end in CRLF.
        buffer += QStringLiteral("Jan %1 %2:%3:%4 %5 %6[%7]: %8 #%9\r\n")
                      .arg(1 + r % 28, 2)
                      .arg(r % 24, 2, 10, QChar('0'))
                      .arg((r >> 5) % 60, 2, 10, QChar('0'))
                      .arg((r >> 11) % 60, 2, 10, QChar('0'))
                      .arg(hosts[(r >> 3) % 5])
                      .arg(sources[(r >> 7) % 7])
                      .arg(1000 + (r >> 13) % 30000)
                      .arg(texts[(r >> 17) % 6])
                      .arg(lines)
                      .toLatin1();
        ++lines;
        // Flushing once the buffer passes 8 MiB bounds memory however large the log is.
        if (buffer.size() > (8 << 20)) {
            log.write(buffer);
            buffer.clear();
        }
    }
    log.write(buffer);
    log.close();
    // These create empty sources.txt and hosts.txt next to the log; each temporary `QFile` closes
    // when destroyed.
    QFile(work + "/sources.txt").open(QIODevice::WriteOnly);
    QFile(work + "/hosts.txt").open(QIODevice::WriteOnly);
    // The real file size, not the requested one, is the numerator of both speeds printed below.
    const double mb = double(QFileInfo(work + "/messages.txt").size()) / (1 << 20);
    std::printf("log: %.0f MiB, %lld lines\n", mb, lines);

    int calls = 0;
    // The callback counts its calls and always returns true; the count is printed for each step.
    const logarchive::Progress progress = [&](int64_t, int64_t) {
        ++calls;
        return true;
    };
    const QString archive = root.filePath("bench.zhq");
    QElapsedTimer t;
    t.start();
    // The third entry is the generated line count as text. The two dates span the days 1 to 28
    // that the generator uses.
    const logarchive::Result saved = logarchive::saveArchive(
        archive, work, {"MESSAGES", "web01", QByteArray::number(lines), "Jan  1", "Jan 28", "1 GB"},
        progress);
    const double saveSec = t.elapsed() / 1000.0;
    std::printf("save:   %s %.1f s, %.0f MiB/s, archive %.0f MiB, %d progress calls\n",
                saved.ok ? "ok" : "FAILED", saveSec, mb / saveSec,
                double(QFileInfo(archive).size()) / (1 << 20), calls);

    // The counter is reset so the unpack step reports only its own calls.
    calls = 0;
    t.restart();
    logarchive::StagedArchive staged;
    // Staging targets the same work folder that was just archived.
    const logarchive::Result opened = logarchive::stageArchive(archive, work, &staged, {}, progress);
    const double openSec = t.elapsed() / 1000.0;
    std::printf("unpack: %s %.1f s, %.0f MiB/s, %d progress calls %s\n", opened.ok ? "ok" : "FAILED", openSec,
                mb / openSec, calls, qPrintable(opened.message));

    // The plain tools on the same file in the same run, for ratios.
    const auto timed = [](const QString& program, const QStringList& args, const QString& dir) {
        // The lambda returns the run's seconds, or -1.0 unless the program exited normally with
        // code 0. `waitForFinished(-1)` waits without a timeout.
        QProcess p;
        p.setWorkingDirectory(dir);
        // The child's stderr shows on ours, so a tool's error message is visible.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        p.start(program, args);
        p.waitForFinished(-1);
        const double s = clock.elapsed() / 1000.0;
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? s : -1.0;
    };
    const QString plain = root.filePath("plain.zip");
    // Level 6 and quiet; `-j` stores the entry without its folder path.
    const double zipSec = timed("zip", {"-6", "-q", "-j", plain, work + "/messages.txt"}, work);
    QDir().mkpath(root.filePath("unzipped"));
    // Extracting into a separate folder leaves the work folder's messages.txt untouched.
    const double unzipSec = timed("unzip", {"-q", "-o", plain, "-d", root.filePath("unzipped")}, work);
    // The standard unzip tests our archive, checking that it reads as a valid zip.
    const double testSec = timed("unzip", {"-tq", archive}, work);
    const double ours = double(QFileInfo(archive).size()), theirs = double(QFileInfo(plain).size());
    std::printf("zip -6: %.1f s (save = %.2f x zip -6), archive %.0f MiB (ours %.3f x its size)\n", zipSec,
                saveSec / zipSec, theirs / (1 << 20), ours / theirs);
    std::printf("unzip:  %.1f s (open = %.2f x unzip); unzip -t of our archive: %s\n", unzipSec,
                openSec / unzipSec, testSec >= 0 ? "ok" : "FAILED");
    return saved.ok && opened.ok && testSec >= 0 ? 0 : 1;
}
