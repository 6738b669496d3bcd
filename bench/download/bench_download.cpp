// Downloads one large file over loopback with clsDownload and with curl, in
// turns, from the same in-process server, and reports times, the ratio and the
// peak memory of our side. Not a test: run it by hand on a quiet machine.
//
//   bench_download [--size-mb N] [--rounds N] [--dir FOLDER]
#include "components/download/clsDownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A minimal server: every connection gets the same body of `size` bytes.
class BodyServer {
public:
    // The body is this 1 MiB block repeated, and byte i depends only on i, so `at()` can recompute
    // any byte without storing the body. The listener binds loopback with port 0, so the kernel
    // picks a free port, which `getsockname` reads back.
    explicit BodyServer(qint64 size) : m_size(size), m_block(1 << 20) {
        for (size_t i = 0; i < m_block.size(); ++i)
            m_block[i] = char((i * 2654435761u) >> 13);
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 4);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // The thread starts last, after the listening socket and port are set, since `run()` uses
        // them at once.
        m_thread = std::thread([this] { run(); });
    }
    ~BodyServer() {
        // `m_stop` is set before the listening socket is shut down, so the blocked `accept`
        // returns with an error and the loop then sees the flag and ends.
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    quint16 port() const { return m_port; }
    // The byte at `offset` of the body.
    char at(qint64 offset) const { return m_block[size_t(offset % qint64(m_block.size()))]; }

private:
    // Connections are served one at a time, in order, on this single thread.
    void run() {
        while (!m_stop) {
            const int c = ::accept(m_listen, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[4096];
            // The loop reads only until the end of the headers, and the request's contents are
            // ignored, so any path gets the same body. A closed or failing peer just ends the
            // read.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, size_t(n));
            }
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_size) +
                "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
            // `MSG_NOSIGNAL` keeps a client that hangs up from raising SIGPIPE and killing the
            // benchmark; a short or failed send stops the body.
            bool ok = ::send(c, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
            for (qint64 sent = 0; ok && sent < m_size;) {
                // Each send offers at most one block, starting at the block's first byte.
                const size_t want = size_t(std::min<qint64>(m_size - sent, qint64(m_block.size())));
                const ssize_t n = ::send(c, m_block.data(), want, MSG_NOSIGNAL);
                ok = n > 0;
                sent += n;
            }
            ::shutdown(c, SHUT_WR);
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        }
    }

    qint64 m_size;
    std::vector<char> m_block;
    int m_listen = -1;
    quint16 m_port = 0;
    // The flag is atomic because the destructor writes it on the main thread while `run()` reads
    // it on the server thread.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The function returns the first number after `field` in /proc/self/status, in kB. For example,
// "VmRSS:   12345 kB" gives 12345. It returns -1 when the file cannot be read or the field is
// absent.
qint64 procStatusKb(const char* field) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// On Linux, writing "5" to clear_refs resets the peak resident size (VmHWM) to the current one; a
// failed open is ignored.
void resetPeakRss() {
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// `v` is a copy, so sorting leaves the caller's data alone. An empty list gives 0, and an even
// count averages the middle two: {1,3,4,9} gives 3.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// The file is mapped read-only and compared byte by byte with the served pattern. A size mismatch
// or failed map counts as different.
bool sameContent(const QString& a, const BodyServer& server, qint64 size) {
    QFile f(a);
    if (!f.open(QIODevice::ReadOnly) || f.size() != size) return false;
    uchar* p = f.map(0, size);
    if (!p) return false;
    for (qint64 i = 0; i < size; ++i)
        if (char(p[i]) != server.at(i)) return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 sizeMb = 1024;
    int rounds = 5;
    QString folder;
    const QStringList args = app.arguments();
    // Options are read as flag/value pairs; an unknown flag skips its pair, and a lone trailing
    // argument is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--size-mb")
            sizeMb = args[i + 1].toLongLong();
        else if (args[i] == "--rounds")
            rounds = args[i + 1].toInt();
        else if (args[i] == "--dir")
            folder = args[i + 1];
    }
    const qint64 size = sizeMb * 1024 * 1024;
    QTemporaryDir tmp(folder.isEmpty() ? QDir::tempPath() + "/zhq-bench-XXXXXX"
                                       : folder + "/zhq-bench-XXXXXX");
    if (!tmp.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    // The server is listening from its constructor on, before any download starts.
    BodyServer server(size);
    const QString url = QStringLiteral("http://127.0.0.1:%1/setup.bin").arg(server.port());
    const QString ours = tmp.filePath("tamblin.bin");
    const QString theirs = tmp.filePath("curl.bin");
    const QString curl = "/usr/bin/curl";
    const bool haveCurl = QFileInfo(curl).isExecutable();
    if (!haveCurl)
        std::printf("curl not found at %s: install the Debian package curl to compare; measuring ours only\n",
                    qPrintable(curl));

    std::printf("download of %lld MiB over loopback, %d rounds, files in %s\n", sizeMb, rounds,
                qPrintable(tmp.path()));
    std::vector<double> ourTimes, curlTimes;
    qint64 peakGrowthKb = 0;
    // curl and ours take turns at going first, so neither always meets a cold
    // page cache or the other's freshly deleted file.
    const auto runCurl = [&]() -> bool {
        // Removing the previous file ensures the size check below cannot pass on an earlier
        // round's output.
        QFile::remove(theirs);
        QElapsedTimer t;
        t.start();
        // `-f` makes an HTTP error a nonzero exit, and `-s -S` silences progress but still prints
        // errors.
        const int rc = QProcess::execute(curl, {"-s", "-S", "-f", "-o", theirs, url});
        curlTimes.push_back(t.nsecsElapsed() / 1e9);
        if (rc != 0 || QFileInfo(theirs).size() != size) {
            std::fprintf(stderr, "curl failed (exit %d)\n", rc);
            return false;
        }
        return true;
    };
    qint64 progressEvents = 0;
    const auto runOurs = [&]() -> bool {
        // Each round uses a fresh `clsDownload` and a local loop that runs until Finished is
        // emitted.
        clsDownload download;
        QEventLoop loop;
        QObject::connect(&download, &clsDownload::Finished, &loop, &QEventLoop::quit);
        progressEvents = 0;
        QObject::connect(&download, &clsDownload::Progress, [&](qint64, qint64) { ++progressEvents; });
        // The peak is reset before the baseline is read, so VmHWM minus `rssBefore` is the growth
        // during this download; `peakGrowthKb` keeps the largest over all rounds.
        resetPeakRss();
        const qint64 rssBefore = procStatusKb("VmRSS:");
        QElapsedTimer t;
        t.start();
        // When `DoDownload` refuses, no Finished is awaited and the round fails before
        // `loop.exec()`.
        if (!download.DoDownload(url, ours)) {
            std::fprintf(stderr, "DoDownload refused\n");
            return false;
        }
        loop.exec();
        ourTimes.push_back(t.nsecsElapsed() / 1e9);
        peakGrowthKb = std::max(peakGrowthKb, procStatusKb("VmHWM:") - rssBefore);
        const auto outcome = download.Outcome();
        if (!outcome.complete() || outcome.bytesLoaded != size) {
            std::fprintf(stderr, "download not complete: %s\n", qPrintable(outcome.errorText));
            return false;
        }
        return true;
    };
    for (int r = 0; r < rounds; ++r) {
        // With curl present, curl goes first on rounds 0, 2 and 4 and ours goes first otherwise;
        // five rounds give curl first three times.
        const bool curlFirst = haveCurl && r % 2 == 0;
        if (curlFirst && !runCurl()) return 1;
        if (!runOurs()) return 1;
        if (haveCurl && !curlFirst && !runCurl()) return 1;
        std::printf("round %d: tamblin %.3f s (%lld Progress signals)%s\n", r + 1, ourTimes.back(),
                    progressEvents,
                    haveCurl ? qPrintable(QStringLiteral(", curl %1 s%2")
                                              .arg(curlTimes.back(), 0, 'f', 3)
                                              .arg(curlFirst ? " (curl first)" : ""))
                             : "");
    }
    // Only the file left by the last round of ours is checked against the served bytes.
    if (!sameContent(ours, server, size)) {
        std::fprintf(stderr, "the downloaded file differs from the served bytes\n");
        return 1;
    }
    const double mOurs = median(ourTimes);
    std::printf("tamblin: median %.3f s, %.0f MiB/s; peak memory growth during a download %.1f MiB\n", mOurs,
                sizeMb / mOurs, peakGrowthKb / 1024.0);
    if (haveCurl) {
        const double mCurl = median(curlTimes);
        const double ratio = mOurs / mCurl;
        std::printf("curl:    median %.3f s, %.0f MiB/s\n", mCurl, sizeMb / mCurl);
        // The goal is ours taking at most 1.3 times curl's median, for example 2.6 s against 2.0
        // s. A missed goal exits with 3.
        std::printf("ratio tamblin/curl: %.2f (goal <= 1.30): %s\n", ratio, ratio <= 1.3 ? "met" : "NOT met");
        return ratio <= 1.3 ? 0 : 3;
    }
    // Without curl there is no ratio, so measuring ours alone exits 0.
    return 0;
}
