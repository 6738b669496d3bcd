#include "app/logs/engine/eventsort.h"

#include "app/logs/engine/bytehash.h"
#include "app/logs/engine/linescan.h"
#include "app/logs/engine/text1252.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <numeric>
#include <string>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>

// How a column is sorted (10 million lines in well under a second, also on
// two cores):
// - line numbers need no sorting, and number keys with few values (host and
//   source ranks, icons) are counted straight into the result;
// - texts with few distinct values (repeated messages) are gathered in a
//   dictionary per thread, ranked once, and counted likewise;
// - other texts sort by a packed key (their first eight bytes squeezed to the
//   bits that vary, the line in the low bits) with a radix sort. Groups of
//   equal keys are then refined by reading their texts again: one pass in
//   log order first notes where the text of every line in a group lies, at
//   its place in the result, so that each later read costs one miss rather
//   than three. Each group's texts are compared with its first from where
//   they are known to agree, which skips long shared starts in one step,
//   and sorted by their word where the first of them departs; the next word
//   is noted at the same read, so what ties there goes one word on without
//   reading again. Large groups are refined by all workers together, the
//   many small ones each by one worker, in batches whose texts are read
//   ahead. A bit per place of the result marks where each group begins.
// Passes over the log read it with pread until its pages are mapped (the
// first touch of each page of the mapping costs more than the whole sort).
// For the same reason scratch memory is kept small (about 20 bytes a line at
// the peak: the packed keys and their radix scratch, and where each text lies
// in its line; later the result and where each text lies in the log) and
// asks for huge pages.

namespace logengine {

namespace detail {
namespace {
constexpr size_t kLarge = size_t(256) << 10;
constexpr size_t kHuge = size_t(2) << 20;

// Blocks of a huge page and more start on one, since only a huge page's
// whole span gets one; those of a few are rounded up to whole ones (in
// smaller ones that would waste too much).
size_t mappedLength(size_t bytes) {
    return bytes >= 4 * kHuge ? (bytes + kHuge - 1) & ~(kHuge - 1) : bytes;
}
}

void* allocateLarge(size_t bytes) {
    if (bytes < kLarge)
        return ::operator new(bytes);
    const size_t length = mappedLength(bytes);
    const size_t slack = length >= kHuge ? kHuge : 0;
    void* m = mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
    char* p = static_cast<char*>(m);
    if (slack) {
        // Keep the aligned span, give back what lies before and after it.
        char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1));
        if (aligned > p)
            munmap(p, size_t(aligned - p));
        if (const size_t after = size_t(p + length + slack - (aligned + length)))
            munmap(aligned + length, after);
        p = aligned;
    }
    madvise(p, length, MADV_HUGEPAGE);
    // Every page is written right after. Mapping the block in one call is
    // many times cheaper than a fault per page (under shadow paging a fault
    // costs microseconds, and huge pages are not always to be had); older
    // kernels ignore it. The kernel clears the pages it maps at a few GB/s:
    // a block of several huge pages is mapped by the workers when they are
    // idle, a slice of whole huge pages each.
#ifdef MADV_POPULATE_WRITE
    const int slices = int(std::min<size_t>(length / kHuge, size_t(linescan::defaultThreads())));
    auto populate = [&](int c) {
        const size_t b = length / kHuge * size_t(c) / size_t(slices) * kHuge;
        const size_t e = c + 1 == slices ? length : length / kHuge * size_t(c + 1) / size_t(slices) * kHuge;
        madvise(p + b, e - b, MADV_POPULATE_WRITE);
    };
    if (slices < 2 || !linescan::parallelForIfIdle(slices, slices, populate))
        madvise(p, length, MADV_POPULATE_WRITE);
#endif
    return p;
}

void freeLarge(void* p, size_t bytes) {
    if (!p)
        return;
    if (bytes < kLarge)
        ::operator delete(p);
    else
        munmap(p, mappedLength(bytes));
}
} // namespace detail

namespace {

template <class T> using Buffer = std::vector<T, NoInitAllocator<T>>;

const std::array<uint8_t, 256> kLower = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = logtext::lowerAnsi(uint8_t(i));
    return t;
}();

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Eight bytes as lower case, in memory order.
inline uint64_t lowerWord(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (!(w & kHighBits)) {
        // Plain ASCII: fold A-Z to a-z in all eight bytes at once.
        const uint64_t geA = w + 0x3F3F3F3F3F3F3F3Full;  // high bit set where byte >= 'A'
        const uint64_t gtZ = w + 0x2525252525252525ull;  // high bit set where byte > 'Z'
        return w | ((geA & ~gtZ & kHighBits) >> 2);
    }
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i)
        r |= uint64_t(kLower[uint8_t(p[i])]) << (8 * i);
    return r;
}

// Eight lowered bytes of a text from `from` on, zero padded, first byte most
// significant, so keys compare as the texts do.
inline uint64_t textKey(const char* p, size_t len, size_t from) {
    if (from + 8 <= len)
        return __builtin_bswap64(lowerWord(p + from));
    if (from >= len)
        return 0;
    // The last 1-7 bytes: two overlapping loads instead of a loop.
    const size_t r = len - from;
    const char* q = p + from;
    uint64_t w;
    if (r >= 4) {
        uint32_t a, b;
        std::memcpy(&a, q, 4);
        std::memcpy(&b, q + r - 4, 4);
        w = a | uint64_t(b) << (8 * (r - 4));
    } else {
        w = uint64_t(uint8_t(q[0])) | uint64_t(uint8_t(q[r / 2])) << (8 * (r / 2)) |
            uint64_t(uint8_t(q[r - 1])) << (8 * (r - 1));
    }
    char bytes[8];
    std::memcpy(bytes, &w, 8);
    return __builtin_bswap64(lowerWord(bytes));
}

// Length of the common lowered prefix of a and b, counted from `from`, at most `limit`.
size_t commonPrefix(const char* a, const char* b, size_t from, size_t limit) {
    size_t i = from;
    for (; i + 8 <= limit; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x == y)
            continue;
        x = lowerWord(a + i);
        y = lowerWord(b + i);
        if (x != y)
            return i + size_t(std::countr_zero(x ^ y)) / 8;
    }
    while (i < limit && kLower[uint8_t(a[i])] == kLower[uint8_t(b[i])])
        ++i;
    return i;
}

int compareNoCase(std::string_view a, std::string_view b) {
    const size_t common = commonPrefix(a.data(), b.data(), 0, std::min(a.size(), b.size()));
    if (common < a.size() && common < b.size())
        return kLower[uint8_t(a[common])] < kLower[uint8_t(b[common])] ? -1 : 1;
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Lines [b, e) of chunk c of `chunks` (chunk 0 holds the oldest lines).
struct Chunks {
    uint64_t n;
    int count;
    uint64_t begin(int c) const { return n * uint64_t(c) / uint64_t(count); }
    uint64_t end(int c) const { return n * uint64_t(c + 1) / uint64_t(count); }
};

// ---- Field texts ----------------------------------------------------------

bool cutField(Field f) {
    return f == Field::Date || f == Field::Time || f == Field::Process || f == Field::Message;
}

// True when the line at p (which starts with no blank) is at least `need`
// bytes long once trimmed.
bool reaches(const char* p, const char* lim, size_t need) {
    if (size_t(lim - p) < need)
        return false;
    for (size_t k = 0; k + 1 < need; ++k)
        if (p[k] == '\r' || p[k] == '\n')
            return false;
    for (const char* q = p + need - 1; q < lim; ++q) {
        if (*q == '\r' || *q == '\n')
            return false;
        if (*q != ' ')
            return true;
    }
    return false;
}

// A field of a trimmed, non-empty syslog line, cut alone: the whole cut
// costs a third of a sort by one of them.
std::string_view fieldOfLine(std::string_view z, Field f) {
    switch (f) {
    case Field::Date: return modLinux::syslogDate(z);
    case Field::Time: return modLinux::syslogTime(z);
    case Field::Process: return modLinux::syslogProcess(z);
    case Field::Message: return modLinux::syslogMessage(z);
    default: return {};
    }
}

// The text a line shows in a text column, read through the mapping.
std::string_view mappedText(const EventTable& t, Field f, uint64_t line) {
    if (f == Field::WholeLine)
        return t.rawLine(line);
    if (t.kind() != EventTable::Kind::Syslog || !cutField(f) || t.record(line).empty())
        return {};
    return fieldOfLine(t.trimmedLine(line), f);
}

// Calls fn(line, text, offset of the text in its trimmed line) for lines
// [b, e) in order. Syslog fields come from blocks read with pread. Stops
// early (between blocks) once *stop is set.
template <class Fn>
void visitTexts(const EventTable& t, Field f, uint64_t b, uint64_t e, std::string& buf, Fn&& fn,
                const std::atomic<bool>* stop = nullptr) {
    if (f == Field::WholeLine || t.kind() != EventTable::Kind::Syslog || !cutField(f)) {
        for (uint64_t i = b; i < e; ++i)
            fn(i, f == Field::WholeLine ? t.rawLine(i) : std::string_view(), uint64_t(0));
        return;
    }
    const uint64_t n = t.lineCount(), size = t.log().size();
    auto pos = [&](uint64_t i) { return i < n ? std::min(t.record(i).pos(), size) : size; };
    for (uint64_t lb = b; lb < e;) {
        if (stop && stop->load(std::memory_order_relaxed))
            return;
        // About a MB at a time; a longer line is read alone.
        uint64_t lo = lb + 1, hi = std::min(e, lb + 16384);
        while (lo < hi) {
            const uint64_t mid = (lo + hi + 1) / 2;
            if (pos(mid) - pos(lb) <= (uint64_t(1) << 20))
                lo = mid;
            else
                hi = mid - 1;
        }
        const uint64_t le = lo, base = pos(lb), end = std::max(base, pos(le));
        const std::string_view bytes = t.log().read(base, end, buf);
        for (uint64_t i = lb; i < le; ++i) {
            if (t.record(i).empty()) {
                fn(i, std::string_view(), uint64_t(0));
                continue;
            }
            const char* lim = bytes.data() + std::min<size_t>(bytes.size(), pos(i + 1) - base);
            const char* p = std::min(lim, bytes.data() + (pos(i) - base));
            std::string_view v;
            if (f == Field::Date || f == Field::Time) {
                // Fixed places (as cutSyslogLine has them): only whether the
                // line reaches them matters, not where it ends.
                const size_t at = f == Field::Date ? 0 : 7, size = f == Field::Date ? 6 : 8;
                if (reaches(p, lim, at + size))
                    v = std::string_view(p + at, size);
            } else {
                const char* q = linescan::trimmedEnd(p, lim);
                if (q > p)
                    v = fieldOfLine(std::string_view(p, size_t(q - p)), f);
            }
            fn(i, v, v.empty() ? uint64_t(0) : uint64_t(v.data() - p));
        }
        lb = le;
    }
}

// ---- Number keys counted into the result ----------------------------------

// Stable counting sort by keyOf(line) < buckets; equal keys newest first.
template <class KeyOf>
void countingSort(uint64_t n, int threads, uint32_t buckets, bool desc, KeyOf keyOf, RowOrder& out) {
    const Chunks ch{n, threads};
    out.resize(n);
    const size_t stride = (size_t(buckets) + 15) & ~size_t(15);  // whole cache lines per worker
    std::vector<uint64_t> at(size_t(threads) * stride, 0);
    auto slot = [&](int c, uint32_t k) -> uint64_t& {
        return at[size_t(c) * stride + (desc ? buckets - 1 - k : k)];
    };
    linescan::parallelFor(threads, threads, [&](int c) {
        for (uint64_t i = ch.begin(c), end = ch.end(c); i < end; ++i)
            ++slot(c, keyOf(i));
    });
    // Buckets in output order; within one, the newest chunk first.
    uint64_t next = 0;
    for (uint32_t k = 0; k < buckets; ++k)
        for (int c = threads - 1; c >= 0; --c) {
            const uint64_t count = at[size_t(c) * stride + k];
            at[size_t(c) * stride + k] = next;
            next += count;
        }
    linescan::parallelFor(threads, threads, [&](int c) {
        for (uint64_t i = ch.end(c), begin = ch.begin(c); i-- > begin;)
            out[slot(c, keyOf(i))++] = uint32_t(i);
    });
}

// ---- Dictionary of distinct texts ------------------------------------------

constexpr uint32_t kFull = 0xFFFFFFFFu;

class alignas(64) Dictionary {  // one per worker, never sharing a cache line
public:
    struct Entry {
        uint64_t hash;
        uint64_t off;
        uint32_t len;
        uint32_t count;
    };
    Dictionary() : slots_(1024, 0) {}

    // Id of s (added when new), or kFull once more than maxEntries texts or
    // maxBytes bytes would be held.
    uint32_t add(std::string_view s, size_t maxEntries, size_t maxBytes) {
        const uint64_t h = hashBytes(s);
        size_t mask = slots_.size() - 1;
        size_t i = h & mask;
        for (; slots_[i]; i = (i + 1) & mask) {
            const Entry& en = entries_[slots_[i] - 1];
            if (en.hash == h && text(en) == s)
                return slots_[i] - 1;
        }
        if (entries_.size() >= maxEntries || bytes_.size() + s.size() > maxBytes)
            return kFull;
        entries_.push_back({h, bytes_.size(), uint32_t(s.size()), 0});
        bytes_.append(s);
        slots_[i] = uint32_t(entries_.size());
        if (entries_.size() * 2 > slots_.size())
            grow();
        return uint32_t(entries_.size() - 1);
    }
    std::string_view text(const Entry& en) const { return std::string_view(bytes_).substr(en.off, en.len); }
    std::vector<Entry>& entries() { return entries_; }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    void grow() {
        slots_.assign(slots_.size() * 2, 0);
        const size_t mask = slots_.size() - 1;
        for (uint32_t id = 0; id < entries_.size(); ++id) {
            size_t i = entries_[id].hash & mask;
            while (slots_[i])
                i = (i + 1) & mask;
            slots_[i] = id + 1;
        }
    }
    std::vector<uint32_t> slots_;  // entry + 1; 0 is free
    std::vector<Entry> entries_;
    std::string bytes_;
};

// Sorts by dictionary when every thread meets at most maxDistinct texts;
// false (and out untouched) otherwise.
bool sortByDictionary(const EventTable& t, Field f, bool desc, int threads, size_t maxDistinct, RowOrder& out) {
    const uint64_t n = t.lineCount();
    const Chunks ch{n, threads};
    // Ids per chunk, each allocated once its first lines showed that the
    // dictionary may pay off: a column of distinct texts gives up at once.
    std::vector<Buffer<uint32_t>> ids(static_cast<size_t>(threads));
    std::vector<Dictionary> dicts(static_cast<size_t>(threads));
    std::atomic<bool> full{false};
    const size_t maxBytes = std::min<size_t>(maxDistinct, size_t(1) << 24) * 64;
    linescan::parallelFor(threads, threads, [&](int c) {
        Dictionary& d = dicts[size_t(c)];
        Buffer<uint32_t>& own = ids[size_t(c)];
        constexpr uint64_t kTrial = 16384;
        std::vector<uint32_t> trial;
        std::string buf;
        uint64_t seen = 0;
        visitTexts(
            t, f, ch.begin(c), ch.end(c), buf,
            [&](uint64_t i, std::string_view s, uint64_t) {
                // Half the lines distinct: no dictionary pays off; find that out early.
                if (++seen % 4096 == 0 && d.entries().size() > 4096 && d.entries().size() * 2 > seen)
                    full = true;
                const uint32_t id = full.load(std::memory_order_relaxed) ? kFull : d.add(s, maxDistinct, maxBytes);
                if (id == kFull) {
                    full = true;
                    return;
                }
                ++d.entries()[id].count;
                const uint64_t k = i - ch.begin(c);
                if (k < kTrial) {
                    trial.push_back(id);
                    if (k + 1 < kTrial && i + 1 < ch.end(c))
                        return;
                    own.resize(ch.end(c) - ch.begin(c));
                    std::copy(trial.begin(), trial.end(), own.begin());
                    return;
                }
                own[k] = id;
            },
            &full);
    });
    if (full)
        return false;

    // One dictionary of all; texts equal but for case share one rank.
    Dictionary all;
    std::vector<std::vector<uint32_t>> global(static_cast<size_t>(threads));
    std::vector<uint64_t> count;
    for (int c = 0; c < threads; ++c) {
        const Dictionary& d = dicts[size_t(c)];
        for (const Dictionary::Entry& en : d.entries()) {
            const uint32_t g = all.add(d.text(en), SIZE_MAX, SIZE_MAX);
            if (g >= count.size())
                count.resize(g + 1, 0);
            count[g] += en.count;
            global[size_t(c)].push_back(g);
        }
    }
    const size_t distinct = all.entries().size();
    std::vector<uint64_t> head(distinct);
    for (size_t g = 0; g < distinct; ++g) {
        const std::string_view s = all.text(all.entries()[g]);
        head[g] = textKey(s.data(), s.size(), 0);
    }
    std::vector<uint32_t> order(distinct);
    std::iota(order.begin(), order.end(), 0u);
    auto cmp = [&](uint32_t a, uint32_t b) {
        if (head[a] != head[b])
            return head[a] < head[b] ? -1 : 1;
        return compareNoCase(all.text(all.entries()[a]), all.text(all.entries()[b]));
    };
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return cmp(a, b) < 0; });
    std::vector<uint32_t> rank(distinct);
    uint32_t ranks = 0;
    for (size_t k = 0; k < distinct; ++k) {
        if (k > 0 && cmp(order[k - 1], order[k]) != 0)
            ++ranks;
        rank[order[k]] = ranks;
    }
    ++ranks;
    if (desc)
        for (uint32_t& r : rank)
            r = ranks - 1 - r;
    std::vector<uint64_t> next(ranks, 0);  // first row of each rank
    for (size_t g = 0; g < distinct; ++g)
        next[rank[g]] += count[g];
    uint64_t row = 0;
    for (uint64_t& x : next) {
        const uint64_t c = x;
        x = row;
        row += c;
    }
    // Per thread one cursor per rank it met; the newest chunk goes first.
    std::vector<std::vector<uint64_t>> cursor(static_cast<size_t>(threads));
    std::vector<std::vector<uint32_t>> cursorOf(static_cast<size_t>(threads));
    std::vector<uint32_t> slotOfRank(ranks, kFull);
    for (int c = threads - 1; c >= 0; --c) {
        const auto& entries = dicts[size_t(c)].entries();
        auto& cur = cursor[size_t(c)];
        auto& of = cursorOf[size_t(c)];
        of.resize(entries.size());
        std::vector<uint32_t> rankOfSlot;
        std::vector<uint64_t> sizeOfSlot;
        for (size_t id = 0; id < entries.size(); ++id) {
            const uint32_t r = rank[global[size_t(c)][id]];
            if (slotOfRank[r] == kFull) {
                slotOfRank[r] = uint32_t(rankOfSlot.size());
                rankOfSlot.push_back(r);
                sizeOfSlot.push_back(0);
            }
            of[id] = slotOfRank[r];
            sizeOfSlot[of[id]] += entries[id].count;
        }
        cur.resize(rankOfSlot.size());
        for (size_t s = 0; s < rankOfSlot.size(); ++s) {
            cur[s] = next[rankOfSlot[s]];
            next[rankOfSlot[s]] += sizeOfSlot[s];
            slotOfRank[rankOfSlot[s]] = kFull;
        }
    }
    out.resize(n);
    linescan::parallelFor(threads, threads, [&](int c) {
        std::vector<uint64_t> cur = cursor[size_t(c)];  // the worker's own copy: no shared cache lines
        const auto& of = cursorOf[size_t(c)];
        const Buffer<uint32_t>& own = ids[size_t(c)];
        for (uint64_t i = ch.end(c), begin = ch.begin(c); i-- > begin;)
            out[cur[of[own[i - begin]]]++] = uint32_t(i);
    });
    return true;
}

// ---- Packed keys, radix sort and refining -----------------------------------

// Which values each of the eight key bytes takes: a byte per value, as
// plain stores cost less than setting bits in words that the next key most
// often sets again.
struct ByteSets {
    std::array<std::array<uint8_t, 256>, 8> seen{};
    void add(uint64_t k) {
        for (int b = 0; b < 8; ++b)
            seen[size_t(b)][(k >> (56 - 8 * b)) & 0xFF] = 1;
    }
    void merge(const ByteSets& o) {
        for (size_t b = 0; b < 8; ++b)
            for (size_t v = 0; v < 256; ++v)
                seen[b][v] |= o.seen[b][v];
    }
};

// Maps a key to the ranks of its bytes among the values seen at each place,
// packed into as few bits as that takes; order is kept.
struct Squeeze {
    std::array<std::array<uint64_t, 256>, 8> code{};
    int bits = 0;
    explicit Squeeze(const ByteSets& s) {
        std::array<int, 8> width{};
        for (size_t b = 0; b < 8; ++b) {
            int values = 0;
            for (uint8_t x : s.seen[b])
                values += x;
            width[b] = values > 1 ? int(std::bit_width(unsigned(values - 1))) : 0;
            bits += width[b];
        }
        int shift = bits;
        for (size_t b = 0; b < 8; ++b) {
            shift -= width[b];
            uint64_t below = 0;  // seen values below v
            for (unsigned v = 0; v < 256; ++v) {
                code[b][v] = below << shift;
                below += s.seen[b][v];
            }
        }
    }
    uint64_t operator()(uint64_t k) const {
        uint64_t r = 0;
        for (size_t b = 0; b < 8; ++b)
            r += code[b][unsigned(k >> (56 - 8 * b)) & 0xFF];
        return r;
    }
};

// Stable LSD radix sort of src[0, n) on bits [low, low + bits), with dst as
// scratch; returns whichever of the two holds the result.
uint64_t* radixSort(uint64_t* src, uint64_t* dst, uint64_t n, int threads, int low, int bits) {
    const Chunks ch{n, threads};
    const int passes = (bits + 10) / 11;
    for (int p = 0; p < passes; ++p) {
        const int from = low + bits * p / passes, width = low + bits * (p + 1) / passes - from;
        const size_t buckets = size_t(1) << width, stride = std::max<size_t>(buckets, 16);
        const uint64_t mask = buckets - 1;
        std::vector<uint64_t> at(size_t(threads) * stride, 0);
        linescan::parallelFor(threads, threads, [&](int c) {
            uint64_t* h = &at[size_t(c) * stride];
            for (uint64_t j = ch.begin(c), end = ch.end(c); j < end; ++j)
                ++h[(src[j] >> from) & mask];
        });
        uint64_t next = 0;
        bool oneBucket = false;
        for (size_t d = 0; d < buckets; ++d) {
            uint64_t all = 0;
            for (int c = 0; c < threads; ++c) {
                const uint64_t count = at[size_t(c) * stride + d];
                at[size_t(c) * stride + d] = next;
                next += count;
                all += count;
            }
            oneBucket |= all == n;
        }
        if (oneBucket)
            continue;  // this digit is the same everywhere
        linescan::parallelFor(threads, threads, [&](int c) {
            uint64_t* h = &at[size_t(c) * stride];
            for (uint64_t j = ch.begin(c), end = ch.end(c); j < end; ++j) {
                const uint64_t v = src[j];
                dst[h[(v >> from) & mask]++] = v;
            }
        });
        std::swap(src, dst);
    }
    return src;
}

// Bucket counts to the first place of each bucket.
template <class Counts> void countsToStarts(Counts& counts) {
    uint32_t next = 0;
    for (uint32_t& x : counts) {
        const uint32_t k = x;
        x = next;
        next += k;
    }
}

// Stable LSD radix sort of src[0, m) on bits [low, low + bits) on this
// thread alone, with dst as scratch and `count` for the counts; returns
// whichever of the two holds the result.
uint64_t* radixSortAlone(uint64_t* src, uint64_t* dst, uint64_t m, int low, int bits, std::vector<uint32_t>& count) {
    const int passes = (bits + 10) / 11;
    for (int p = 0; p < passes; ++p) {
        const int from = low + bits * p / passes, width = low + bits * (p + 1) / passes - from;
        const uint64_t mask = (uint64_t(1) << width) - 1;
        count.assign(size_t(1) << width, 0);
        for (uint64_t k = 0; k < m; ++k)
            ++count[(src[k] >> from) & mask];
        if (std::find(count.begin(), count.end(), uint32_t(m)) != count.end())
            continue;  // this digit is the same throughout
        countsToStarts(count);
        for (uint64_t k = 0; k < m; ++k)
            dst[count[(src[k] >> from) & mask]++] = src[k];
        std::swap(src, dst);
    }
    return src;
}

// A radix sort for many keys: one pass by the top digit scatters them into
// buckets, which are then sorted each alone while they are in the caches
// (buckets too large for that by all workers). The result ends in src.
uint64_t* radixSortByBuckets(uint64_t* src, uint64_t* dst, uint64_t n, int threads, int low, int bits) {
    constexpr int kDigit = 11;
    if (bits <= 2 * kDigit || n < 2048) {
        uint64_t* r = radixSort(src, dst, n, threads, low, bits);
        if (r != src)
            std::copy(r, r + n, src);
        return src;
    }
    const int from = low + bits - kDigit, restBits = bits - kDigit;
    constexpr size_t kBuckets = size_t(1) << kDigit;
    const Chunks ch{n, threads};
    std::vector<std::array<uint64_t, kBuckets>> at(static_cast<size_t>(threads));
    linescan::parallelFor(threads, threads, [&](int c) {
        std::array<uint64_t, kBuckets> h{};
        for (uint64_t j = ch.begin(c), end = ch.end(c); j < end; ++j)
            ++h[(src[j] >> from) & (kBuckets - 1)];
        at[size_t(c)] = h;
    });
    std::vector<uint64_t> start(kBuckets + 1, 0);
    for (size_t d = 0; d < kBuckets; ++d) {
        uint64_t next = start[d];
        for (int c = 0; c < threads; ++c) {
            const uint64_t count = at[size_t(c)][d];
            at[size_t(c)][d] = next;
            next += count;
        }
        start[d + 1] = next;
    }
    linescan::parallelFor(threads, threads, [&](int c) {
        std::array<uint64_t, kBuckets> h = at[size_t(c)];
        for (uint64_t j = ch.begin(c), end = ch.end(c); j < end; ++j) {
            const uint64_t v = src[j];
            dst[h[(v >> from) & (kBuckets - 1)]++] = v;
        }
    });
    // Buckets of a modest size on one worker each, from dst back to src.
    const uint64_t alone = std::max<uint64_t>(n / uint64_t(threads * 4), 1024);
    std::atomic<size_t> next{0};
    linescan::parallelFor(threads, threads, [&](int) {
        std::vector<uint32_t> count(kBuckets);
        for (size_t d; (d = next.fetch_add(1, std::memory_order_relaxed)) < kBuckets;) {
            const uint64_t b = start[d], m = start[d + 1] - b;
            if (m > alone)
                continue;
            const uint64_t* x = radixSortAlone(dst + b, src + b, m, low, restBits, count);
            if (x != src + b)
                std::copy(x, x + m, src + b);
        }
    });
    for (size_t d = 0; d < kBuckets; ++d) {
        const uint64_t b = start[d], m = start[d + 1] - b;
        if (m > alone) {
            uint64_t* r = radixSort(dst + b, src + b, m, threads, low, restBits);
            if (r != src + b)
                std::copy(r, r + m, src + b);
        }
    }
    return src;
}

// Makes v hold m elements whose values do not matter: growing drops the
// old ones instead of copying them.
template <class T> void resizeScratch(Buffer<T>& v, size_t m) {
    if (m > v.capacity()) {
        v = Buffer<T>();
        v.reserve(std::max(m, size_t(4096)));
    }
    v.resize(m);
}

// The texts being sorted, found again by line in passes over the log. For a
// cut field the key pass keeps where the text lies in its trimmed line
// (offset << 16 | length, or kFull when it does not fit), so lines need not
// be cut twice.
class Texts {
public:
    Texts(const EventTable& t, Field f, const Buffer<uint32_t>& where)
        : t_(t), f_(f), where_(where), data_(t.log().data()) {}

    std::string_view operator()(uint32_t line) const {
        if (!where_.empty() && where_[line] != kFull)
            return std::string_view(data_ + t_.record(line).pos() + (where_[line] >> 16), where_[line] & 0xFFFF);
        return mappedText(t_, f_, line);
    }

private:
    const EventTable& t_;
    Field f_;
    const Buffer<uint32_t>& where_;
    const char* data_;
};

// Where the texts of the result lie in the log, noted once in log order at
// their places in the result: a refiner then reads each text with one miss
// instead of three (where it lies in its line, the line, the text). Per
// place the text's offset in the log (48 bits) and its length (16 bits;
// kLongText for longer ones, which are found again from their line).
constexpr uint64_t kLongText = 0xFFFF;
constexpr uint64_t kOffsetMask = (uint64_t(1) << 48) - 1;

inline uint64_t placedText(const char* data, std::string_view s) {
    if (s.empty())
        return 0;
    return uint64_t(s.data() - data) | std::min<uint64_t>(s.size(), kLongText) << 48;
}

class PlacedTexts {
public:
    PlacedTexts(const EventTable& t, Field f, const uint32_t* lines, const uint64_t* at)
        : t_(t), f_(f), lines_(lines), at_(at), data_(t.log().data()) {}

    // The text at place j of the result; lines_[j] must still be its line.
    std::string_view operator()(uint64_t j) const {
        const uint64_t a = at_[j];
        if ((a >> 48) != kLongText)
            return std::string_view(data_ + (a & kOffsetMask), size_t(a >> 48));
        return mappedText(t_, f_, lines_[j]);
    }
    // The length alone, which most often needs no read of the log.
    size_t size(uint64_t j) const {
        const uint64_t a = at_[j];
        return (a >> 48) != kLongText ? size_t(a >> 48) : mappedText(t_, f_, lines_[j]).size();
    }
    void prefetch(uint64_t j, size_t from = 0) const { __builtin_prefetch(data_ + (at_[j] & kOffsetMask) + from); }

private:
    const EventTable& t_;
    Field f_;
    const uint32_t* lines_;
    const uint64_t* at_;
    const char* data_;
};

// How much of a text is left from word d on: 0-8 bytes, or 9 for more. Of
// texts equal in word d (zero padded), the one with less left is a prefix of
// the other and sorts first.
inline uint32_t restAt(size_t len, size_t d) {
    return len <= 8 * d ? 0 : uint32_t(std::min<size_t>(len - 8 * d, 9));
}

// Refining a run of lines that share their first 8 * d bytes: every text is
// compared once with the run's first from there on, which skips what they
// all share however long that is; the texts are then sorted by their word
// where the first of them departs (and what is left of them there), and what
// still ties goes on one word further.

// The word where s departs from ref, looking from word d on.
inline size_t departure(std::string_view ref, std::string_view s, size_t d) {
    const size_t limit = std::min(ref.size(), s.size());
    return commonPrefix(ref.data(), s.data(), std::min(8 * d, limit), limit) / 8;
}

// Ties at a word that go on to the next: longer texts than the word.
inline bool goesOn(uint32_t rest, bool desc) { return rest == (desc ? 0u : 9u); }

// A run of lines [b, e) of the result that share their first 8 * d bytes.
struct Run {
    uint32_t b, e;
    uint32_t d;
};

// Orders the lines of runs whose packed keys were equal, by their texts,
// on one worker (runs of modest size).
class Refiner {
public:
    Refiner(const PlacedTexts& texts, bool desc, size_t minSqueezed)
        : texts_(texts), desc_(desc), minSqueezed_(std::max<size_t>(minSqueezed, 2)) {}

    // Refines runs[0, count) of `lines`; the lines of each are in their
    // final order for equal texts (newest first). The texts of all are
    // found in one go, a few ahead of use: runs are often short, and
    // reading ahead pays off only over many lines.
    void refine(uint32_t* lines, const Run* runs, size_t count) {
        size_t m = 0;
        for (size_t r = 0; r < count; ++r)
            m += size_t(runs[r].e - runs[r].b);
        scratch_ = m > kKeptScratch ? &large_ : &kept_;
        resizeScratch(scratch_->items, m);
        for (size_t r = 0, k = 0; r < count; ++r)
            for (uint32_t j = runs[r].b; j < runs[r].e; ++j, ++k) {
                scratch_->items[k].line = lines[j];
                scratch_->items[k].key = j;  // the place, until its text is read
                scratch_->items[k].rest = runs[r].d;  // where reading it begins
            }
        // Read ahead where the texts of a batch are compared, so that they
        // are in the caches by then; a large run would push them out first,
        // and is read ahead as it is compared instead.
        constexpr size_t kAhead = 16;
        const bool ahead = m <= kKeptScratch;
        auto prefetch = [&](size_t k) { texts_.prefetch(scratch_->items[k].key, 8 * scratch_->items[k].rest); };
        for (size_t k = 0; ahead && k < std::min(m, kAhead); ++k)
            prefetch(k);
        for (size_t k = 0; k < m; ++k) {
            if (ahead && k + kAhead < m)
                prefetch(k + kAhead);
            const std::string_view s = texts_(scratch_->items[k].key);
            scratch_->items[k].text = s.data();
            scratch_->items[k].len = uint32_t(s.size());
        }
        for (size_t r = 0, k = 0; r < count; ++r) {
            const size_t size = size_t(runs[r].e - runs[r].b);
            tasks_.push_back({k, k + size, runs[r].d, false});
            while (!tasks_.empty()) {
                const Task task = tasks_.back();
                tasks_.pop_back();
                step(task);
            }
            for (size_t i = 0; i < size; ++i)
                lines[runs[r].b + i] = scratch_->items[k + i].line;
            k += size;
        }
    }

    static constexpr size_t kKeptScratch = 16384;

private:
    struct Item {
        uint64_t key;
        uint64_t next;  // the word after the one sorted by, noted when the text was read
        const char* text;
        uint32_t len;
        uint32_t line;
        uint32_t rest;
    };
    struct Task {
        size_t b, e, d;
        bool known;  // every item's next word is its word at d
    };
    static std::string_view view(const Item& i) { return std::string_view(i.text, i.len); }

    void step(const Task& task) {
        Item* b = scratch_->items.data() + task.b;
        Item* e = scratch_->items.data() + task.e;
        if (e - b < 2)
            return;
        if (task.known) {
            // The words at d were noted when the texts were last read.
            for (Item* i = b; i < e; ++i) {
                const uint32_t r = restAt(i->len, task.d);
                i->key = desc_ ? ~i->next : i->next;
                i->rest = desc_ ? 9 - r : r;
            }
            finish(b, e, task.d, false);
            return;
        }
        // Where each text departs from the first; its word there and the
        // next one, so that what ties there goes on without a read.
        const std::string_view ref = view(*b);
        size_t d = SIZE_MAX;
        for (Item* i = b; i < e; ++i) {
            if (i + 8 < e)
                __builtin_prefetch(i[8].text + 8 * task.d);
            const size_t at = i == b ? ref.size() / 8 : departure(ref, view(*i), task.d);
            i->rest = uint32_t(at);
            i->key = textKey(i->text, i->len, 8 * at);
            i->next = textKey(i->text, i->len, 8 * at + 8);
            d = std::min(d, at);
        }
        // Texts that depart later agree with the first at d, and at d + 1
        // unless they depart there.
        const uint64_t first = textKey(ref.data(), ref.size(), 8 * d);
        const uint64_t second = textKey(ref.data(), ref.size(), 8 * d + 8);
        for (Item* i = b; i < e; ++i) {
            const size_t a = i->rest;
            const uint64_t w = a == d ? i->key : first;
            i->next = a == d ? i->next : a == d + 1 ? i->key : second;
            const uint32_t r = restAt(i->len, d);
            i->key = desc_ ? ~w : w;
            i->rest = desc_ ? 9 - r : r;
        }
        finish(b, e, d, true);
    }

    // Sorts by the words at d and hands on what still ties.
    void finish(Item* b, Item* e, size_t d, bool known) {
        sortByKey(b, e);
        for (Item* r = b; r < e;) {
            Item* s = r + 1;
            while (s < e && s->key == r->key && s->rest == r->rest)
                ++s;
            if (s - r > 1 && goesOn(r->rest, desc_))
                tasks_.push_back({size_t(r - scratch_->items.data()), size_t(s - scratch_->items.data()), d + 1, known});
            r = s;
        }
    }

    // Stable, by key and rest.
    void sortByKey(Item* b, Item* e) {
        const size_t m = size_t(e - b);
        auto less = [](const Item& x, const Item& y) { return x.key < y.key || (x.key == y.key && x.rest < y.rest); };
        if (m <= 32) {
            for (Item* i = b + 1; i < e; ++i) {
                const Item x = *i;
                Item* j = i;
                for (; j > b && less(x, j[-1]); --j)
                    *j = j[-1];
                *j = x;
            }
            return;
        }
        if (m < minSqueezed_ || !sortBySqueezedKey(b, e))
            std::stable_sort(b, e, less);
    }

    // The keys squeezed to the bits that vary, with the rest and the item's
    // place below them, sort as plain words in a few passes of 11 bits.
    // False when they do not fit one word.
    bool sortBySqueezedKey(Item* b, Item* e) {
        const size_t m = size_t(e - b);
        ByteSets sets;
        for (Item* i = b; i < e; ++i)
            sets.add(i->key);
        const Squeeze squeeze(sets);
        const int placeBits = int(std::bit_width(m - 1));
        const int bits = squeeze.bits + 4;
        if (bits + placeBits > 64)
            return false;
        resizeScratch(scratch_->words, m);
        resizeScratch(scratch_->spareWords, m);
        for (size_t k = 0; k < m; ++k)
            scratch_->words[k] = (squeeze(b[k].key) << 4 | b[k].rest) << placeBits | k;
        const uint64_t* src = radixSortAlone(scratch_->words.data(), scratch_->spareWords.data(), m, placeBits, bits, count_);
        uint64_t* dst = src == scratch_->words.data() ? scratch_->spareWords.data() : scratch_->words.data();
        // The items are moved in place, cycle by cycle (a copy of them would
        // be the largest scratch of all): from[k] is where item k comes from.
        const uint64_t placeMask = (uint64_t(1) << placeBits) - 1;
        uint64_t* from = dst;
        for (size_t k = 0; k < m; ++k)
            from[k] = src[k] & placeMask;
        for (size_t k = 0; k < m; ++k) {
            if (from[k] == k)
                continue;
            const Item first = b[k];
            size_t j = k;
            while (from[j] != k) {
                const size_t next = size_t(from[j]);
                b[j] = b[next];
                from[j] = j;
                j = next;
            }
            b[j] = first;
            from[j] = j;
        }
        return true;
    }

    const PlacedTexts& texts_;
    bool desc_;
    size_t minSqueezed_;
    // Scratch for the batches, and for the large runs alone, each kept for
    // the worker's whole share: fresh pages cost more than refining a few
    // lines, and the runs come largest first.
    struct Scratch {
        Buffer<Item> items;
        Buffer<uint64_t> words, spareWords;
    };
    Scratch kept_, large_;
    Scratch* scratch_ = &kept_;
    std::vector<uint32_t> count_;
    std::vector<Task> tasks_;
};

// Notes in `starts` (a bit per place of the result) where each group of
// equal keyOf(j) among [b, e) begins; every place of a group that does not
// go on (goesOn(key) false: its texts are equal) counts as a group of its
// own. Groups that go on and have at least `least` places are handed to
// big(gb, ge), in order. Bits already set stay set; each worker sets those
// of whole words of its own.
template <class KeyOf, class GoesOn, class Big>
void markGroups(uint64_t* starts, uint64_t b, uint64_t e, int threads, KeyOf keyOf, GoesOn goesOnKey, uint64_t least,
                Big big) {
    const uint64_t m = e - b;
    threads = int(std::clamp<uint64_t>(m / 4096, 1, uint64_t(threads)));
    const uint64_t firstWord = b / 64, words = (e - 1) / 64 + 1 - firstWord;
    std::vector<std::vector<Run>> found(static_cast<size_t>(threads));
    linescan::parallelFor(threads, threads, [&](int c) {
        const uint64_t pb = std::max(b, (firstWord + words * uint64_t(c) / uint64_t(threads)) * 64);
        const uint64_t pe = std::min(e, (firstWord + words * uint64_t(c + 1) / uint64_t(threads)) * 64);
        if (pb >= pe)
            return;
        std::vector<Run> own;
        uint64_t prev = pb > b ? keyOf(pb - 1) : 0, groupStart = UINT64_MAX;
        auto close = [&](uint64_t end) {
            if (groupStart != UINT64_MAX && end - groupStart >= least)
                own.push_back({uint32_t(groupStart), uint32_t(end), 0});
        };
        for (uint64_t j = pb; j < pe; ++j) {
            const uint64_t k = keyOf(j);
            const bool goes = goesOnKey(k);
            if (j == b || k != prev || !goes) {
                starts[j / 64] |= uint64_t(1) << (j % 64);
                close(j);
                groupStart = goes ? j : UINT64_MAX;
            }
            prev = k;
        }
        // The last group may go on past this worker's places.
        uint64_t end = pe;
        if (groupStart != UINT64_MAX)
            while (end < e && keyOf(end) == prev)
                ++end;
        close(end);
        found[size_t(c)] = std::move(own);
    });
    for (const auto& f : found)
        for (const Run& r : f)
            big(r.b, r.e);
}

// The place after j where the next group begins (n when none does).
inline uint64_t nextStart(const uint64_t* starts, uint64_t j, uint64_t n) {
    ++j;
    if (j >= n)
        return n;
    uint64_t w = j / 64;
    uint64_t bits = starts[w] & (~uint64_t(0) << (j % 64));
    const uint64_t last = (n - 1) / 64;
    while (!bits) {
        if (++w > last)
            return n;
        bits = starts[w];
    }
    return std::min(n, w * 64 + uint64_t(std::countr_zero(bits)));
}

inline bool startsGroup(const uint64_t* starts, uint64_t j) { return starts[j / 64] >> (j % 64) & 1; }

// Sorts distinct words in place with all workers, for runs too large for a
// radix sort's scratch: by their top byte (of `bits`) into 256 buckets in one
// pass, then each bucket alone.
void sortDistinctInPlace(uint64_t* w, uint64_t m, int threads, int bits) {
    if (m < 2048) {
        std::sort(w, w + m);
        return;
    }
    const int shift = std::max(0, bits - 8);
    auto bucket = [&](uint64_t v) { return unsigned(v >> shift) & 255; };
    const Chunks ch{m, threads};
    std::vector<std::array<uint64_t, 256>> counts(static_cast<size_t>(threads));
    linescan::parallelFor(threads, threads, [&](int c) {
        std::array<uint64_t, 256> own{};
        for (uint64_t k = ch.begin(c), end = ch.end(c); k < end; ++k)
            ++own[bucket(w[k])];
        counts[size_t(c)] = own;
    });
    std::array<uint64_t, 257> start{};
    for (unsigned b = 0; b < 256; ++b) {
        uint64_t sum = 0;
        for (const auto& own : counts)
            sum += own[b];
        start[b + 1] = start[b] + sum;
    }
    std::array<uint64_t, 256> next;
    std::copy(start.begin(), start.end() - 1, next.begin());
    for (unsigned b = 0; b < 256; ++b)
        while (next[b] < start[b + 1]) {
            uint64_t v = w[next[b]];
            for (unsigned d = bucket(v); d != b; d = bucket(v))
                std::swap(v, w[next[d]++]);
            w[next[b]++] = v;
        }
    std::atomic<unsigned> nextBucket{0};
    linescan::parallelFor(threads, threads, [&](int) {
        for (unsigned b; (b = nextBucket.fetch_add(1, std::memory_order_relaxed)) < 256;)
            std::sort(w + start[b], w + start[b + 1]);
    });
}

// Refines one large run of the result by one level, with all workers: every
// text is read once (in the order of the result, with one miss each, as
// `placed` tells where it lies), where it departs from the run's first
// text, its word there and what is left of it. The run is sorted by those,
// its lines and their places moved along, and its groups noted in `starts`;
// groups of at least `least` lines that still tie come back in `again`.
// Its scratch is kept from run to run: fresh pages cost more than the sort.
struct SharedScratch {
    Buffer<uint64_t> words, nexts;  // the nexts are the radix sort's scratch later
    Buffer<uint32_t> departs;
};

void refineShared(const PlacedTexts& texts, bool desc, int threads, uint32_t* out, uint64_t* at, uint64_t* starts,
                  uint64_t n, const Run& run, uint64_t least, std::vector<Run>& again, SharedScratch& scratch) {
    const uint64_t m = run.e - run.b;
    threads = int(std::clamp<uint64_t>(m / 4096, 1, uint64_t(threads)));
    // Pieces taken in turn: reading texts at random takes uneven times, and
    // a worker may be held up.
    const Chunks ch{m, threads * 4};
    const std::string ref(texts(run.b));
    // The sort's peak leaves room for a radix sort's scratch, and for the
    // word after the one sorted by, where the run is a few tenths of the log
    // at most; a larger one is sorted in place by one word.
    const bool roomy = m * 5 <= n * 2;
    resizeScratch(scratch.words, m);
    if (roomy)
        resizeScratch(scratch.nexts, m);
    else
        scratch.nexts = Buffer<uint64_t>();  // no room for it beside the others
    resizeScratch(scratch.departs, m);
    uint64_t* words = scratch.words.data();
    uint64_t* nexts = scratch.nexts.data();
    uint32_t* departs = scratch.departs.data();  // departure << 4 | what is left there; later scratch
    std::vector<uint32_t> least0(size_t(ch.count), UINT32_MAX);
    linescan::parallelFor(ch.count, threads, [&](int c) {
        constexpr uint64_t kAhead = 16;
        const uint64_t pb = ch.begin(c), pe = ch.end(c);
        for (uint64_t k = pb; k < std::min(pe, pb + kAhead); ++k)
            texts.prefetch(run.b + k);
        uint32_t low = UINT32_MAX;
        for (uint64_t k = pb; k < pe; ++k) {
            if (k + kAhead < pe)
                texts.prefetch(run.b + k + kAhead);
            const std::string_view s = texts(run.b + k);
            const size_t a = departure(ref, s, run.d);
            words[k] = textKey(s.data(), s.size(), 8 * a);
            if (roomy)
                nexts[k] = textKey(s.data(), s.size(), 8 * a + 8);
            departs[k] = uint32_t(a) << 4 | restAt(s.size(), a);
            low = std::min(low, uint32_t(a));
        }
        least0[size_t(c)] = low;
    });
    // Texts that depart after the first departure d have the first text's
    // word there; of them only one exactly 8 * (d + 1) long has 8 bytes left.
    const uint32_t d = *std::min_element(least0.begin(), least0.end());
    const uint64_t first = textKey(ref.data(), ref.size(), 8 * size_t(d));
    const uint64_t second = textKey(ref.data(), ref.size(), 8 * size_t(d) + 8);
    std::vector<ByteSets> sets(static_cast<size_t>(ch.count)), nextSets(static_cast<size_t>(ch.count));
    linescan::parallelFor(ch.count, threads, [&](int c) {
        ByteSets local, localNext;
        for (uint64_t k = ch.begin(c), end = ch.end(c); k < end; ++k) {
            const uint32_t a = departs[k] >> 4, left = departs[k] & 15;
            const uint64_t x = a == d ? words[k] : first;
            const uint32_t rest = a == d ? left : (a == d + 1 && left == 0) ? 8 : 9;
            if (roomy) {
                // The word after, and what is left there (the texts that go
                // on past word d + 1 are 9 bytes and more; the rest of them
                // is told by their length).
                const uint64_t y = a == d ? nexts[k] : a == d + 1 ? words[k] : second;
                const uint32_t rest2 = rest < 9 ? 0 : restAt(texts.size(run.b + k), d + 1);
                nexts[k] = (desc ? ~y : y);
                localNext.add(nexts[k]);
                departs[k] = (desc ? 9 - rest : rest) << 4 | (desc ? 9 - rest2 : rest2);
            } else {
                departs[k] = desc ? 9 - rest : rest;
            }
            words[k] = desc ? ~x : x;
            local.add(words[k]);
        }
        sets[size_t(c)] = local;
        nextSets[size_t(c)] = localNext;
    });
    for (int c = 1; c < ch.count; ++c) {
        sets[0].merge(sets[size_t(c)]);
        nextSets[0].merge(nextSets[size_t(c)]);
    }
    const Squeeze squeeze(sets[0]);
    const int placeBits = std::max(1, int(std::bit_width(m - 1)));
    // Both words where they fit one packed word with what is left at each:
    // what ties then goes on two words further.
    const Squeeze squeezeNext(nextSets[0]);
    const bool both = roomy && squeeze.bits + squeezeNext.bits + 8 + placeBits <= 64;
    // Words too wide to pack whole are sorted by their first bits; what ties
    // there is looked at again from the same word.
    const int drop = both ? 0 : std::max(0, squeeze.bits + 4 - (64 - placeBits));
    const int bits = both ? squeeze.bits + squeezeNext.bits + 8 : squeeze.bits - drop + (drop ? 0 : 4);
    linescan::parallelFor(ch.count, threads, [&](int c) {
        for (uint64_t k = ch.begin(c), end = ch.end(c); k < end; ++k) {
            uint64_t x;
            if (both)
                x = ((squeeze(words[k]) << 4 | departs[k] >> 4) << (squeezeNext.bits + 4)) |
                    squeezeNext(nexts[k]) << 4 | (departs[k] & 15);
            else if (drop)
                x = squeeze(words[k]) >> drop;
            else
                x = squeeze(words[k]) << 4 | (roomy ? departs[k] >> 4 : departs[k]);
            words[k] = x << placeBits | k;
        }
    });
    // The nexts are folded into the words now: their room is the scratch.
    uint64_t* spare = roomy ? nexts : nullptr;
    uint64_t* sorted = words;
    if (spare)
        sorted = radixSort(words, spare, m, threads, placeBits, bits);
    else
        sortDistinctInPlace(words, m, threads, bits + placeBits);
    const uint64_t placeMask = (uint64_t(1) << placeBits) - 1;
    // The lines, then the places of their texts, moved along through scratch.
    uint32_t* moved = departs;
    linescan::parallelFor(ch.count, threads, [&](int c) {
        for (uint64_t k = ch.begin(c), end = ch.end(c); k < end; ++k)
            moved[k] = out[run.b + (sorted[k] & placeMask)];
    });
    linescan::parallelFor(ch.count, threads, [&](int c) {
        std::copy(moved + ch.begin(c), moved + ch.end(c), out + run.b + ch.begin(c));
    });
    markGroups(
        starts, run.b, run.e, threads, [&](uint64_t j) { return sorted[j - run.b] >> placeBits; },
        [&](uint64_t key) { return drop || goesOn(uint32_t(key) & 15, desc); }, least,
        [&](uint64_t gb, uint64_t ge) { again.push_back({uint32_t(gb), uint32_t(ge), drop ? d : both ? d + 2 : d + 1}); });
    linescan::parallelFor(ch.count, threads, [&](int c) {
        for (uint64_t k = ch.begin(c), end = ch.end(c); k < end; ++k)
            moved[k] = uint32_t(sorted[k] & placeMask);
    });
    uint64_t* movedAt = sorted == words ? (spare ? spare : words) : words;
    linescan::parallelFor(ch.count, threads, [&](int c) {
        for (uint64_t k = ch.begin(c), end = ch.end(c); k < end; ++k)
            movedAt[k] = at[run.b + moved[k]];
    });
    linescan::parallelFor(ch.count, threads, [&](int c) {
        std::copy(movedAt + ch.begin(c), movedAt + ch.end(c), at + run.b + ch.begin(c));
    });
}

// Sorts by 64-bit keys that fill(b, e, keys, where, sets) writes for lines
// [b, e) at keys[n - 1 - line] (newest first). Text keys (`text`) are the
// first eight bytes of the text and are refined further where needed.
template <class Fill>
void packedSort(const EventTable& t, Field f, bool desc, int threads, bool text, const SortTuning& tuning, Fill fill,
                RowOrder& out) {
    const uint64_t n = t.lineCount();
    // The lines go to the workers in pieces, four a worker, taken in turn:
    // lines take uneven times to cut, and a worker may be held up.
    const Chunks ch{n, threads * 4};
    Buffer<uint64_t> keys(n);
    const bool keepWhere = text && t.kind() == EventTable::Kind::Syslog && (f == Field::Process || f == Field::Message);
    Buffer<uint32_t> where(keepWhere ? n : 0);
    std::vector<ByteSets> sets(static_cast<size_t>(ch.count));
    std::vector<uint8_t> longOnes(size_t(ch.count), 0);
    linescan::parallelFor(ch.count, threads, [&](int c) {
        ByteSets local;  // kept on the worker's own stack: shared lines would be fought over
        longOnes[size_t(c)] = fill(ch.begin(c), ch.end(c), keys, where, local);
        sets[size_t(c)] = local;
    });
    for (int c = 1; c < ch.count; ++c)
        sets[0].merge(sets[size_t(c)]);
    const Squeeze squeeze(sets[0]);
    const int lineBits = std::max(1, int(std::bit_width(n - 1)));
    const int room = std::min(64 - lineBits, text ? tuning.maxKeyBits : 64);
    const int drop = std::max(0, squeeze.bits - room);
    // Where the packed key holds the first eight bytes whole, one bit more
    // tells the texts it holds whole (eight bytes at most, no NUL byte) from
    // longer ones: a group of the former is one text repeated, done already.
    const bool flagged = text && drop == 0 && squeeze.bits < room && (!where.empty() || f == Field::WholeLine);
    auto longer = [&](uint64_t line, uint64_t key) {
        size_t len;
        if (!where.empty()) {
            if (where[line] == kFull)
                return true;
            len = where[line] & 0xFFFF;
        } else {
            len = t.rawLine(line).size();
        }
        if (len > 8)
            return true;
        const uint64_t x = key | (len >= 8 ? 0 : ~uint64_t(0) >> (8 * len));  // the padding counts as no NUL
        return ((x - 0x0101010101010101ull) & ~x & kHighBits) != 0;
    };
    const int bits = squeeze.bits - drop + (flagged ? 1 : 0);
    const uint64_t top = bits ? (~uint64_t(0) >> (64 - bits)) : 0;
    linescan::parallelFor(ch.count, threads, [&](int c) {
        for (uint64_t j = n - ch.end(c), end = n - ch.begin(c); j < end; ++j) {
            uint64_t k = squeeze(keys[j]) >> drop;
            if (flagged)
                k = k << 1 | uint64_t(longer(n - 1 - j, keys[j]));
            keys[j] = ((desc ? top - k : k) << lineBits) | (n - 1 - j);
        }
    });
    {
        Buffer<uint64_t> spare(bits ? n : 0);
        if (bits)
            radixSortByBuckets(keys.data(), spare.data(), n, threads, lineBits, bits);
    }
    const uint64_t lineMask = (uint64_t(1) << lineBits) - 1;
    out.resize(n);  // now that the spare keys are freed: it reuses their pages
    linescan::parallelFor(ch.count, threads, [&](int c) {
        for (uint64_t j = ch.begin(c), end = ch.end(c); j < end; ++j)
            out[j] = uint32_t(keys[j] & lineMask);
    });
    const bool anyLong = std::any_of(longOnes.begin(), longOnes.end(), [](uint8_t x) { return x != 0; });
    if (!text || (!drop && !anyLong))
        return;

    // Groups of equal keys are refined by their texts: large ones by all
    // workers together, level by level, reading their texts where `at`
    // notes them, until their parts are small; the many small ones then each
    // by one worker, in batches. A bit per place notes where each group
    // begins.
    const uint64_t shared = tuning.minSharedRun ? tuning.minSharedRun
                                                : std::max<uint64_t>(n / uint64_t(threads * 8), uint64_t(1) << 15);
    Buffer<uint64_t> starts((n + 63) / 64);
    std::fill(starts.begin(), starts.end(), 0);
    std::vector<Run> large;
    markGroups(
        starts.data(), 0, n, threads, [&](uint64_t j) { return keys[j] >> lineBits; },
        [&](uint64_t key) { return !flagged || ((key & 1) != 0) != desc; }, shared, [&](uint64_t b, uint64_t e) { large.push_back({uint32_t(b), uint32_t(e), 0}); });
    keys = Buffer<uint64_t>();
    const Texts texts(t, f, where);
    Buffer<uint32_t> place(n);
    linescan::parallelFor(ch.count, threads, [&](int c) {
        for (uint64_t j = ch.begin(c), end = ch.end(c); j < end; ++j)
            place[out[j]] = uint32_t(j);
    });
    // Where the text of each line in a group lies, at its place.
    Buffer<uint64_t> at(n);
    const char* data = t.log().data();
    linescan::parallelFor(ch.count, threads, [&](int c) {
        for (uint64_t i = ch.begin(c), end = ch.end(c); i < end; ++i) {
            const uint64_t j = place[i];
            if (startsGroup(starts.data(), j) && (j + 1 == n || startsGroup(starts.data(), j + 1)))
                continue;  // alone in its group: in place already
            at[j] = placedText(data, texts(uint32_t(i)));
        }
    });
    place = Buffer<uint32_t>();
    where = Buffer<uint32_t>();
    const PlacedTexts placed(t, f, out.data(), at.data());
    {
        SharedScratch scratch;
        while (!large.empty()) {
            const Run run = large.back();
            large.pop_back();
            refineShared(placed, desc, threads, out.data(), at.data(), starts.data(), n, run, shared, large, scratch);
        }
    }
    // The small groups, in pieces of the result taken by the workers in
    // turn; groups go to the refiner in batches of a few thousand lines, so
    // their texts and its scratch stay in the caches and reading ahead pays.
    // Groups of many lines come first, the largest first: one of them keeps
    // a worker busy a while, and started last it would keep the others
    // waiting.
    constexpr uint64_t kPiece = uint64_t(1) << 16, kBatch = 4096;
    // (Over 128 lines: a group that long spans a whole word of the bits.)
    const uint64_t kAlone = std::max<uint64_t>(128, std::min(4 * kBatch, shared / 2));
    std::vector<Run> alone;
    for (uint64_t w = 0, words = starts.size(), last = 0; w < words;) {
        if (starts[w]) {
            last = w * 64 + 63 - uint64_t(std::countl_zero(starts[w]));
            ++w;
            continue;
        }
        uint64_t z = w;
        while (z < words && !starts[z])
            ++z;
        const uint64_t end = z < words ? z * 64 + uint64_t(std::countr_zero(starts[z])) : n;
        if (end - last > kAlone)
            alone.push_back({uint32_t(last), uint32_t(end), 0});
        w = z;
    }
    std::sort(alone.begin(), alone.end(), [](const Run& x, const Run& y) { return x.e - x.b > y.e - y.b; });
    const uint64_t pieces = (n + kPiece - 1) / kPiece, tasks = alone.size() + pieces;
    std::atomic<uint64_t> nextTask{0};
    linescan::parallelFor(threads, threads, [&](int) {
        Refiner refiner(placed, desc, tuning.minSqueezedRun);  // one per worker: its scratch is touched once
        std::vector<Run> batch;
        uint64_t rows = 0;
        for (uint64_t task; (task = nextTask.fetch_add(1, std::memory_order_relaxed)) < tasks;) {
            if (task < alone.size()) {
                refiner.refine(out.data(), &alone[task], 1);
                continue;
            }
            const uint64_t p = task - alone.size(), pe = std::min(n, (p + 1) * kPiece);
            uint64_t g = p * kPiece;
            if (!startsGroup(starts.data(), g))
                g = nextStart(starts.data(), g, n);  // the group under way belongs to an earlier piece
            while (g < pe) {
                const uint64_t h = nextStart(starts.data(), g, n);
                if (h - g > 1 && h - g <= kAlone) {
                    if (rows + (h - g) > kBatch && !batch.empty()) {
                        refiner.refine(out.data(), batch.data(), batch.size());
                        batch.clear();
                        rows = 0;
                    }
                    batch.push_back({uint32_t(g), uint32_t(h), 0});
                    rows += h - g;
                }
                g = h;
            }
        }
        if (!batch.empty())
            refiner.refine(out.data(), batch.data(), batch.size());
    });
    // The workers' scratch went back to the allocator; give it back to the
    // system too, or the next sort's peak would count it.
    malloc_trim(0);
}

} // namespace

RowOrder sortLines(const EventTable& t, Field field, SortType type, bool desc, int threads) {
    return sortLines(t, field, type, desc, threads, SortTuning());
}

RowOrder sortLines(const EventTable& t, Field field, SortType type, bool desc, int threads,
                   const SortTuning& tuning) {
    const uint64_t n = t.lineCount();
    // More threads than the CPUs we may run on only add chunks to merge.
    cpu_set_t cpus;
    const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : threads;
    threads = std::clamp(threads, 1, std::max(1, usable));
    RowOrder out;  // allocated by each way once its own scratch is freed
    if (n == 0)
        return out;
    const Chunks ch{n, threads};
    const bool syslog = t.kind() == EventTable::Kind::Syslog;

    if (type != SortType::Icon && (field == Field::EventNumber || field == Field::RowNumber)) {
        out.resize(n);
        linescan::parallelFor(threads, threads, [&](int c) {
            for (uint64_t i = ch.begin(c), end = ch.end(c); i < end; ++i)
                out[i] = uint32_t(desc ? n - 1 - i : i);
        });
        return out;
    }

    // Number keys: icons, or the rank of a host or source text.
    std::vector<uint32_t> rank;
    uint32_t buckets = 0;
    auto rankTexts = [&](size_t count, auto textOf) {
        std::vector<uint32_t> ids(count);
        std::iota(ids.begin(), ids.end(), 0u);
        std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
            const std::string_view x = textOf(a), y = textOf(b);
            if (const int c = compareNoCase(x, y))
                return c < 0;
            return x < y;  // equal but for case: a fixed order
        });
        rank.assign(count, 0);
        for (uint32_t r = 0; r < count; ++r)
            rank[ids[r]] = r;
        buckets = uint32_t(count) + 1;  // 0: empty lines
    };
    if (type == SortType::Icon) {
        int top = std::max(modLinux::kStateIcon, modLinux::kProcessIcon);
        if (syslog)
            for (const SourceEntry& s : t.sources())
                top = std::max<int>(top, s.icon);
        buckets = uint32_t(top) + 2;  // icon + 1; 0: none
    } else if (syslog && field == Field::Host) {
        rankTexts(t.hosts().size(), [&](uint32_t id) -> std::string_view { return t.hosts()[id]; });
    } else if (syslog && field == Field::Source) {
        rankTexts(t.sources().size(), [&](uint32_t id) -> std::string_view { return t.sources()[id].text; });
    }
    if (buckets) {
        auto keyOf = [&](uint64_t i) -> uint32_t {
            if (type == SortType::Icon)
                return uint32_t(t.cellIcon(i, field) + 1);
            const EventRecord& r = t.record(i);
            return r.empty() ? 0 : rank[field == Field::Host ? r.host : r.source] + 1;
        };
        if (buckets <= tuning.maxBuckets) {
            countingSort(n, threads, buckets, desc, keyOf, out);
        } else {
            packedSort(t, field, desc, threads, false, tuning,
                       [&](uint64_t b, uint64_t e, Buffer<uint64_t>& keys, Buffer<uint32_t>&, ByteSets& sets) {
                           for (uint64_t i = b; i < e; ++i) {
                               keys[n - 1 - i] = keyOf(i);
                               sets.add(keys[n - 1 - i]);
                           }
                           return false;
                       },
                       out);
        }
        return out;
    }

    // Texts.
    // Dates and times fit the packed key whole: the radix sort is exact and
    // cheaper than a dictionary.
    const bool shortTexts = syslog && (field == Field::Date || field == Field::Time);
    if (tuning.maxDistinct > 0 && !shortTexts && sortByDictionary(t, field, desc, threads, tuning.maxDistinct, out))
        return out;
    packedSort(t, field, desc, threads, true, tuning,
               [&](uint64_t b, uint64_t e, Buffer<uint64_t>& keys, Buffer<uint32_t>& where, ByteSets& sets) {
                   bool anyLong = false;
                   std::string buf;
                   visitTexts(t, field, b, e, buf, [&](uint64_t i, std::string_view s, uint64_t off) {
                       const uint64_t k = textKey(s.data(), s.size(), 0);
                       keys[n - 1 - i] = k;
                       sets.add(k);
                       // Longer than the key, or a NUL byte in it: equal keys
                       // may still differ.
                       const uint64_t pad = s.size() >= 8 ? 0 : ~uint64_t(0) >> (8 * s.size());
                       const uint64_t x = k | pad;
                       anyLong |= s.size() > 8 || ((x - 0x0101010101010101ull) & ~x & kHighBits);
                       if (!where.empty())
                           where[i] = off < 0xFFFF && s.size() < 0xFFFF ? uint32_t(off << 16 | s.size()) : kFull;
                   });
                   return anyLong;
               },
               out);
    return out;
}

} // namespace logengine
