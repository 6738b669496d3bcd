#include "app/logs/engine/linescan.h"

#include "platform/process/processors.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace linescan {

const char* findEol(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (m)
            return p + __builtin_ctz(unsigned(m));
        p += 16;
    }
#endif
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

uint64_t lineStartAtOrAfter(const char* data, uint64_t size, uint64_t pos) {
    if (pos == 0 || pos >= size)
        return std::min(pos, size);
    // The line end that covers byte pos-1 or comes after it.
    const char* eol = findEol(data + pos - 1, data + size);
    return uint64_t(skipEol(eol, data + size) - data);
}

uint64_t countEols(const char* data, uint64_t size, uint64_t begin, uint64_t end) {
    uint64_t n = 0;
    uint64_t i = begin;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    // Needs one byte of look-ahead for "CR followed by LF".
    while (i + 17 <= end || (i + 16 <= end && i + 16 < size)) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const unsigned mn = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        const unsigned mr = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        if (mn | mr) {
            const unsigned next = (mn >> 1) | (data[i + 16] == '\n' ? 0x8000u : 0u);
            n += unsigned(__builtin_popcount(mn)) + unsigned(__builtin_popcount(mr & ~next));
        }
        i += 16;
    }
#endif
    for (; i < end; ++i) {
        const char c = data[i];
        if (c == '\n' || (c == '\r' && !(i + 1 < size && data[i + 1] == '\n')))
            ++n;
    }
    return n;
}

int defaultThreads() {
    return platform::process::usableProcessors();
}

namespace {

// Workers kept for the whole run: starting a thread costs as much as a pass
// over a few MB (its stack is fresh memory), and a sort or a scan starts
// dozens of passes. One pass at a time uses them; a pass started meanwhile
// (from a worker, or from another thread) starts threads of its own.
class Workers {
public:
    static Workers& shared() {
        static Workers* w = new Workers;  // never destroyed: its threads wait until the process ends
        return *w;
    }

    bool run(int tasks, int threads, const std::function<void(int)>& fn) {
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock())
            return false;
        std::unique_lock<std::mutex> lock(mutex_);
        while (int(threads_.size()) < threads) {
            const int id = int(threads_.size());
            threads_.emplace_back([this, id] { loop(id); });
            threads_.back().detach();
        }
        fn_ = &fn;
        tasks_ = tasks;
        next_ = 0;
        wanted_ = threads;
        active_ = threads;
        ++generation_;
        wake_.notify_all();
        done_.wait(lock, [&] { return active_ == 0; });
        fn_ = nullptr;
        return true;
    }

private:
    void loop(int id) {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            if (id >= wanted_)
                continue;
            const std::function<void(int)>& fn = *fn_;
            const int tasks = tasks_;
            lock.unlock();
            for (int t = next_++; t < tasks; t = next_++)
                fn(t);
            lock.lock();
            if (--active_ == 0)
                done_.notify_one();
        }
    }

    std::mutex busy_;  // held by the caller of the pass under way
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)>* fn_ = nullptr;
    int tasks_ = 0, wanted_ = 0, active_ = 0;
    uint64_t generation_ = 0;
    std::atomic<int> next_{0};
};

} // namespace

void parallelFor(int tasks, int threads, const std::function<void(int)>& fn) {
    threads = std::max(1, std::min(threads, tasks));
    if (threads <= 1) {
        for (int t = 0; t < tasks; ++t)
            fn(t);
        return;
    }
    // The caller only waits: its stack holds what the workers read, and its
    // own writes there would take those cache lines from them on every step.
    if (Workers::shared().run(tasks, threads, fn))
        return;
    std::atomic<int> next{0};
    auto worker = [&] {
        for (int t = next++; t < tasks; t = next++)
            fn(t);
    };
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(worker);
    for (auto& th : pool)
        th.join();
}

bool parallelForIfIdle(int tasks, int threads, const std::function<void(int)>& fn) {
    threads = std::max(1, std::min(threads, tasks));
    return threads > 1 && Workers::shared().run(tasks, threads, fn);
}

Plan plan(const char* data, uint64_t size, int threads, const std::function<void(uint64_t)>& onBytes,
          uint64_t pieceBytes, const PieceReader& reader) {
    Plan p;
    // Pieces of a few MB keep all workers busy to the end.
    const uint64_t kPiece = std::max<uint64_t>(pieceBytes, 1);
    const uint64_t pieces = std::max<uint64_t>(1, std::min<uint64_t>((size + kPiece - 1) / kPiece, 1u << 16));
    p.bounds.resize(pieces + 1);
    p.bounds[0] = 0;
    for (uint64_t i = 1; i < pieces; ++i)
        p.bounds[i] = lineStartAtOrAfter(data, size, size * i / pieces);
    p.bounds[pieces] = size;
    for (uint64_t i = 1; i < pieces; ++i)
        p.bounds[i] = std::max(p.bounds[i], p.bounds[i - 1]);
    std::vector<uint64_t> counts(pieces, 0);
    parallelFor(int(pieces), threads, [&](int t) {
        const uint64_t b = p.bounds[size_t(t)], e = p.bounds[size_t(t) + 1];
        if (reader) {
            thread_local std::string buf;
            const std::string_view piece = reader(b, e, buf);
            counts[size_t(t)] = countEols(piece.data(), piece.size(), 0, piece.size());
        } else {
            counts[size_t(t)] = countEols(data, size, b, e);
        }
        if (onBytes)
            onBytes(e - b);
    });
    // A last line without a line end still counts.
    // (It belongs to the last piece that holds bytes: pieces after it are empty
    // when the last line is longer than a piece.)
    if (size > 0) {
        const char last = data[size - 1];
        if (last != '\n' && last != '\r') {
            size_t holder = size_t(pieces - 1);
            while (holder > 0 && p.bounds[holder] == p.bounds[holder + 1])
                --holder;
            counts[holder] += 1;
        }
    }
    p.firstLine.resize(pieces + 1);
    p.firstLine[0] = 0;
    for (uint64_t i = 0; i < pieces; ++i)
        p.firstLine[i + 1] = p.firstLine[i] + counts[i];
    return p;
}

} // namespace linescan
