// The filter passes on a large syslog, without a window:
//   zhq_bench_filter <syslog> [host] [message text] [rounds]
// (e.g. 10 million lines from zhq_gensyslog; host "gw" keeps about 13 %).
// The message and rebuild passes run `rounds` times (3 unless given); the
// fastest round is printed, with the CPU time all threads spent in it.
// Times, in one run on the same file: the rebuild pass by host (matching
// rows found, MessagesFilter.txt written and its rows shown; wall/cpu ms per
// step, and apart the time to read the file back), the
// in-place pass by a message text against `grep -ci` of the same text, the
// in-place pass on the log's first 40,000 lines, and the peak memory of the
// passes above the table (anonymous memory, per event).
#include "app/logs/engine/eventfilter.h"
#include "app/logs/engine/eventtable.h"
#include "app/logs/engine/mappedlog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>

using namespace logengine;

namespace {

double ms(QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// CPU time of the whole process (every thread, user and system), in ms.
double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

uint64_t anonKb() {
    std::ifstream f("/proc/self/status");
    std::string key;
    uint64_t kb = 0;
    while (f >> key) {
        if (key == "RssAnon:") {
            f >> kb;
            return kb;
        }
        f.ignore(1 << 12, '\n');
    }
    return 0;
}

// Samples anonymous memory every millisecond while alive; peak() above the start.
class PeakWatch {
public:
    PeakWatch() : base_(anonKb()), peak_(base_) {
        thread_ = std::thread([this] {
            while (!stop_) {
                const uint64_t now = anonKb();
                if (now > peak_)
                    peak_ = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~PeakWatch() { finish(); }
    uint64_t finish() {
        if (!stop_.exchange(true))
            thread_.join();
        return (peak_ - base_) * 1024;
    }

private:
    uint64_t base_;
    std::atomic<uint64_t> peak_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::shared_ptr<EventTable> analyse(std::shared_ptr<MappedLog> log) {
    const int threads = linescan::defaultThreads();
    return std::shared_ptr<EventTable>(
        EventTable::build(log, EventTable::Kind::Syslog, threads, EventTable::countLines(*log, threads)));
}

void bind(EventTableModel& m, std::shared_ptr<EventTable> t) {
    for (const char* key : {"state", "date", "time", "host", "sourceicon", "source", "processicon", "process",
                            "eventnumber", "message"})
    {
        GridColumn c;
        c.key = c.header = QString::fromLatin1(key);
        m.addColumn(c);
    }
    m.setRows(qint64(t->lineCount()));
    m.setTable(std::move(t));
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <syslog> [host] [message text] [rounds]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const QString host = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("gw");
    const QString text = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("failed password");
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    std::printf("threads %d\n", linescan::defaultThreads());

    std::shared_ptr<MappedLog> log = MappedLog::open(path);
    if (!log) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    QElapsedTimer t;
    t.start();
    std::shared_ptr<EventTable> table = analyse(log);
    const uint64_t events = table->lineCount();
    std::printf("analysis: %.0f ms, %llu events\n", ms(t), static_cast<unsigned long long>(events));
    QTemporaryDir dir;
    const std::string filterPath = (dir.path() + QStringLiteral("/MessagesFilter.txt")).toStdString();

    // Message text, in place, against grep -ci (the file's pages are read once
    // by a warm-up pass so both find them in memory).
    {
        EventTableModel m;
        bind(m, table);
        FilterCriteria c;
        c.message = text;
        failingRows(m, c);
        double best = 1e18, bestCpu = 0, peakBytes = 0;
        for (int round = 0; round < rounds; ++round) {
            m.showAllRows();
            PeakWatch peak;
            const double cpu = cpuMs();
            t.restart();
            const std::vector<uint64_t> fail = failingRows(m, c);
            m.hideBaseRows(fail);
            const double took = ms(t);
            if (took < best) {
                best = took;
                bestCpu = cpuMs() - cpu;
            }
            peakBytes = std::max(peakBytes, double(peak.finish()));
        }
        std::printf("message \"%s\", in place: %.0f ms (cpu %.0f ms), %d rows kept, peak %.2f bytes/event\n",
                    qPrintable(text), best, bestCpu, m.rowCount(), peakBytes / double(events));
        QProcess grep;
        t.restart();
        grep.start(QStringLiteral("grep"), {QStringLiteral("-ci"), text, QString::fromStdString(path)});
        grep.waitForFinished(-1);
        std::printf("grep -ci \"%s\": %.0f ms, %s", qPrintable(text), ms(t), grep.readAllStandardOutput().constData());
    }
    // Host, rebuilt: rows found, the filter file written, and the rows shown
    // from what the writer hands back (as the window does); then, apart, the
    // file read back as a file from elsewhere would be.
    {
        FilterCriteria c;
        c.host = host;
        struct Phase {
            double wall = 0, cpu = 0;
        };
        struct Round {
            Phase total{1e18, 0}, found, written, shown, readBack;
            qint64 rows = 0;
        } best;
        double peakBytes = 0;
        for (int round = 0; round < rounds; ++round) {
            Round r;
            EventTableModel m;
            bind(m, table);
            PeakWatch peak;
            const double cpu0 = cpuMs();
            t.restart();
            auto phase = [&](Phase& p, double& wallBefore, double& cpuBefore) {
                const double wall = ms(t), cpu = cpuMs();
                p = {wall - wallBefore, cpu - cpuBefore};
                wallBefore = wall;
                cpuBefore = cpu;
            };
            double wall = 0, cpu = cpu0;
            std::vector<uint32_t> rows = matchingRows(m, c);
            phase(r.found, wall, cpu);
            std::optional<FilterFileRows> inHand;
            if (!writeFilterFile(filterPath, m, rows, nullptr, &inHand))
                return 1;
            phase(r.written, wall, cpu);
            r.rows = qint64(rows.size());
            std::vector<uint32_t>().swap(rows);
            FilterFileRows read;
            if (!inHand && !readFilterFile(filterPath, table.get(), read))
                return 1;
            const size_t own = inHand ? inHand->own.size() : read.own.size();
            m.showLines(table, inHand ? std::move(inHand->lines) : std::move(read.lines));
            phase(r.shown, wall, cpu);
            r.total = {r.found.wall + r.written.wall + r.shown.wall, r.found.cpu + r.written.cpu + r.shown.cpu};
            peakBytes = std::max(peakBytes, double(peak.finish()));
            if (!readFilterFile(filterPath, table.get(), read))
                return 1;
            phase(r.readBack, wall, cpu);
            // What was shown is what reading the file gives.
            bool same = read.own.size() == own && read.icons.empty() && qint64(read.lines.size()) == m.rows();
            for (qint64 row = 0; same && row < m.rows(); ++row)
                same = read.lines[size_t(row)] == FilterFileRows::kNoLine ? m.lineOfRow(row) < 0
                                                                          : m.lineOfRow(row) == read.lines[size_t(row)];
            if (!same) {
                std::fprintf(stderr, "the rows shown differ from the file read back\n");
                return 1;
            }
            if (r.total.wall < best.total.wall)
                best = r;
        }
        std::printf("host \"%s\", rebuilt: %.0f ms (cpu %.0f ms; rows %.0f/%.0f, file written %.0f/%.0f, rows shown "
                    "%.0f/%.0f), %lld rows (%.1f %%), file %.0f MB, peak %.2f bytes/event; the file read back "
                    "%.0f/%.0f ms\n",
                    qPrintable(host), best.total.wall, best.total.cpu, best.found.wall, best.found.cpu,
                    best.written.wall, best.written.cpu, best.shown.wall, best.shown.cpu,
                    static_cast<long long>(best.rows), 100.0 * double(best.rows) / double(events),
                    double(QFileInfo(QString::fromStdString(filterPath)).size()) / 1e6, peakBytes / double(events),
                    best.readBack.wall, best.readBack.cpu);
    }
    // The first 40,000 lines, in place by host.
    {
        size_t end = 0;
        const std::string_view all = log->bytes();
        for (int k = 0; k < 40000 && end < all.size(); ++k) {
            const size_t nl = all.find('\n', end);
            end = nl == std::string_view::npos ? all.size() : nl + 1;
        }
        std::shared_ptr<EventTable> small = analyse(MappedLog::fromBytes(all.substr(0, end)));
        EventTableModel m;
        bind(m, small);
        FilterCriteria c;
        c.host = host;
        double best = 1e9;
        for (int round = 0; round < 5; ++round) {
            m.showAllRows();
            t.restart();
            m.hideBaseRows(failingRows(m, c));
            best = std::min(best, ms(t));
        }
        std::printf("40,000 lines by host, in place: %.2f ms, %d rows kept\n", best, m.rowCount());
    }
    return 0;
}
