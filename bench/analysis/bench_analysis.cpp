// Times, in one run on the same file: wc -l, the whole analysis (count,
// cut, host and source lists, model ready for display), a sort by each
// column, and reports peak anonymous memory per event.
//   zhq_bench_analysis <syslog> [--threads N] [--repeat N] [--sort KEY]
#include "app/logs/engine/eventmodel.h"
#include "app/logs/engine/eventsort.h"
#include "app/logs/engine/hostlists.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace logengine;
using Clock = std::chrono::steady_clock;

namespace {

// Returns the process's resident anonymous memory in kB, taken from the RssAnon line of
// /proc/self/status, or 0 when no such line is found. The rfind call with position 0 is a prefix
// test, and strtoull skips the blanks after the colon.
uint64_t rssAnonKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("RssAnon:", 0) == 0)
            return std::strtoull(line.c_str() + 8, nullptr, 10);
    return 0;
}

// Samples RssAnon every millisecond; peak() is the highest value seen.
class AnonSampler {
public:
    // The sampling thread starts in the constructor's initializer. It can read stop_ and peak_
    // there only because both are declared before thread_ and so are built first.
    AnonSampler() : thread_([this] {
        while (!stop_) {
            const uint64_t v = rssAnonKb();
            uint64_t p = peak_.load();
            // Raises peak_ and never lowers it. On failure compare_exchange_weak reloads p with
            // the current peak, so the loop ends once v is no longer above it or the swap
            // succeeds.
            while (v > p && !peak_.compare_exchange_weak(p, v)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }) {}
    // Stops the sampler and joins it, so the thread never outlives the atomics it reads.
    ~AnonSampler() {
        stop_ = true;
        thread_.join();
    }
    // Restarts the peak at the present level, so a later peak() covers only what happens after
    // this call.
    void reset() { peak_ = rssAnonKb(); }
    // Reads the value again at the moment of asking, in case a rise in the last millisecond came
    // after the thread's latest sample.
    uint64_t peak() {
        const uint64_t v = rssAnonKb();
        return std::max(v, peak_.load());
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> peak_{0};
    // Must stay the last member, because its thread starts as soon as this member is built.
    std::thread thread_;
};

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Wall time of a whole wc -l run, including the fork and exec. The child writes to /dev/null and
// exits with 127 if exec fails. The exit status is not checked, so a failed wc still yields a
// time.
double timeWc(const char* file) {
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", 1);
        dup2(devnull, 1);
        execlp("wc", "wc", "-l", file, (char*)nullptr);
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return seconds(t0, Clock::now());
}

// User plus system CPU time of the whole process, summed over all its threads. Parallel work can
// therefore exceed wall time.
double cpuSeconds() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Takes a copy so the caller's order is kept. For an even count it picks the upper middle: with 4
// values, index 2 is the third smallest. repeat is at least 1, so no vector passed here is empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <syslog> [--threads N] [--repeat N] [--sort KEY] [--sort-rounds N]\n", argv[0]);
        return 2;
    }
    const char* file = argv[1];
    int threads = linescan::defaultThreads();
    int repeat = 3;
    int sortRounds = 1;  // each sort again: the first one in a process pays for fresh memory
    const char* only = nullptr;  // one sort column only (for profiling)
    // Switches are read in pairs. A last switch without a value is ignored, and an unknown switch
    // is skipped together with its value.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--sort"))
            only = argv[i + 1];
        else if (!std::strcmp(argv[i], "--threads"))
            threads = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--sort-rounds"))
            sortRounds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--repeat"))
            repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    // Holds the host and source list files; the folder is removed when main returns.
    QTemporaryDir out;
    AnonSampler sampler;

    // Warm the page cache, then time wc -l.
    timeWc(file);
    std::vector<double> wc, analysis, cpu, tCount, tBuild, tLists;
    for (int r = 0; r < repeat; ++r)
        wc.push_back(timeWc(file));

    // baseKb is taken but feeds no output.
    uint64_t lines = 0, peakAnalysisKb = 0;
    const uint64_t baseKb = rssAnonKb();
    std::unique_ptr<EventTableModel> model;
    for (int r = 0; r < repeat; ++r) {
        // Frees the previous round's model, and with it its table, before the memory baseline is
        // read, so the rounds do not add up.
        model.reset();
        sampler.reset();
        const uint64_t before = rssAnonKb();
        const auto t0 = Clock::now();
        const double c0 = cpuSeconds();
        auto log = MappedLog::open(file);
        if (!log) {
            std::fprintf(stderr, "cannot open %s\n", file);
            return 1;
        }
        // The line count comes first, and its plan is moved into the build; t1 splits the two
        // timings.
        linescan::Plan plan = EventTable::countLines(*log, threads);
        const auto t1 = Clock::now();
        std::shared_ptr<const EventTable> table =
            EventTable::build(log, EventTable::Kind::Syslog, threads, std::move(plan), true);
        const auto t2 = Clock::now();
        modLinux::writeHostAndSourceLists(*table, out.path().toStdString());
        tCount.push_back(seconds(t0, t1));
        tBuild.push_back(seconds(t1, t2));
        tLists.push_back(seconds(t2, Clock::now()));
        model = std::make_unique<EventTableModel>();
        for (const char* key : {"state", "date", "time", "host", "sourceicon", "source", "processicon",
                                "process", "eventnumber", "message"})
        {
            GridColumn col;
            col.key = key;
            col.header = key;
            model->addColumn(col);
        }
        // At least one row, even for an empty log.
        model->setRows(qint64(std::max<uint64_t>(table->lineCount(), 1)));
        model->setTable(table);
        // Ready for display: the first screen of cells formatted.
        for (int row = 0; row < 60 && row < model->rowCount(); ++row)
            for (int c = 0; c < model->columnCount(); ++c)
                model->data(model->index(row, c));
        analysis.push_back(seconds(t0, Clock::now()));
        cpu.push_back(cpuSeconds() - c0);
        lines = table->lineCount();
        // Growth above this round's start, kept as the largest over all rounds. The min keeps the
        // unsigned subtraction from wrapping: if before is 500000 kB and the peak 480000 kB, the
        // growth counts as 0.
        peakAnalysisKb = std::max(peakAnalysisKb, sampler.peak() - std::min(before, sampler.peak()));
    }
    (void)baseKb;
    const double wcMed = median(wc), anMed = median(analysis);
    std::printf("file            %s\n", file);
    std::printf("events          %llu\n", (unsigned long long)lines);
    std::printf("threads         %d\n", threads);
    std::printf("wc -l           %.3f s (median of %d)\n", wcMed, repeat);
    std::printf("analysis        %.3f s (median of %d; best %.3f s) = %.2f x wc -l\n", anMed, repeat,
                *std::min_element(analysis.begin(), analysis.end()), anMed / wcMed);
    std::printf("  of which       count %.3f s, cut and lists scan %.3f s, list files %.3f s; CPU %.3f s in all\n",
                median(tCount), median(tBuild), median(tLists), median(cpu));
    // kB become bytes per event: 2,000,000 kB over 10,000,000 events gives 204.8 bytes/event. The
    // max guards against dividing by zero for an empty log.
    std::printf("anon peak       %.1f bytes/event during analysis (table %.1f bytes/event; lists of %zu hosts, %zu sources)\n",
                double(peakAnalysisKb) * 1024.0 / double(std::max<uint64_t>(lines, 1)),
                double(model->table()->heapBytes()) / double(std::max<uint64_t>(lines, 1)),
                model->table()->listHosts().size(), model->table()->listSources().size());

    // As the program does once a log is shown: its pages are mapped on an
    // idle thread, which passes over the whole log then read from memory.
    {
        const auto t0 = Clock::now();
        MappedLog::warmInBackground(model->table()->logPtr());
        // Polls every 10 ms until the log reports itself warm, giving up after 120 s.
        while (!model->table()->log().warm() && seconds(t0, Clock::now()) < 120)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::printf("warm-up         %.2f s (the program maps the log's pages after showing it)\n",
                    seconds(t0, Clock::now()));
    }

    struct SortCase {
        const char* key;
        SortType type;
    };
    // Eight columns are sorted, each with the comparison its content needs; state and processicon
    // are not sorted.
    const SortCase cases[] = {{"eventnumber", SortType::Numeric}, {"time", SortType::TextNoCase},
                              {"host", SortType::TextNoCase},     {"sourceicon", SortType::Icon},
                              {"source", SortType::TextNoCase},   {"process", SortType::TextNoCase},
                              {"message", SortType::TextNoCase},  {"date", SortType::TextNoCase}};
    sampler.reset();
    const uint64_t beforeSort = rssAnonKb();
    for (const SortCase& c : cases) {
        // With --sort, only the named column runs. A name not in the list runs no sort at all.
        if (only && std::strcmp(only, c.key))
            continue;
        // Each round sorts descending, then ascending. From the second round on, the memory of the
        // first round's sort is already there.
        for (int round = 0; round < sortRounds; ++round)
        for (bool desc : {true, false}) {
            const auto t0 = Clock::now();
            const double c0 = cpuSeconds();
            model->sortRows(model->columnIndex(c.key), c.type, desc);
            const double s = seconds(t0, Clock::now());
            std::printf("sort %-11s %s %.3f s (CPU %.3f s)\n", c.key, desc ? "desc" : "asc ", s, cpuSeconds() - c0);
        }
    }
    // Peak growth across all sorts above the level before the first one, in bytes per event.
    std::printf("anon peak       %.1f bytes/event above the table while sorting\n",
                double(sampler.peak() - std::min(beforeSort, sampler.peak())) * 1024.0 /
                    double(std::max<uint64_t>(lines, 1)));
    return 0;
}
