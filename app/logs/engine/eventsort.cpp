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
#include <sched.h>
#include <sys/mman.h>

// How a column is sorted (10 million lines in well under a second, also on
// two cores):
// - line numbers need no sorting, and number keys with few values (host and
//   source ranks, icons) are counted straight into the result;
// - texts with few distinct values (repeated messages) are gathered in a
//   dictionary per thread, ranked once, and counted likewise;
// - other texts sort by a packed key (their first eight bytes squeezed to the
//   bits that vary, the line in the low bits) with a radix sort; runs of equal
//   keys are then refined from the next key bytes kept in the first pass, and
//   only texts longer than that are read again.
// Passes over the log read it with pread: the first touch of each page of
// the mapping costs more than the whole sort. For the same reason scratch
// memory is kept small and asks for huge pages.

namespace logengine {

namespace detail {
namespace {
constexpr size_t kLarge = size_t(4) << 20;
constexpr size_t kPopulate = size_t(64) << 20;
}

void* allocateLarge(size_t bytes) {
    if (bytes < kLarge)
        return ::operator new(bytes);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    madvise(p, bytes, MADV_HUGEPAGE);
    // Every page is written right after, by all workers at once. Mapping a
    // block of modest size in one call is many times cheaper than a fault per
    // page (older kernels ignore it); a big one is left to fault in the
    // workers, huge page by huge page, which beats mapping fresh huge pages
    // for it up front from one thread.
#ifdef MADV_POPULATE_WRITE
    if (bytes <= kPopulate)
        madvise(p, bytes, MADV_POPULATE_WRITE);
#endif
    return p;
}

void freeLarge(void* p, size_t bytes) {
    if (!p)
        return;
    if (bytes < kLarge)
        ::operator delete(p);
    else
        munmap(p, bytes);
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

// A field of a trimmed, non-empty syslog line. Date, time and process are
// cut alone: the whole cut costs a third of a sort by them.
std::string_view fieldOfLine(std::string_view z, Field f) {
    switch (f) {
    case Field::Date: return modLinux::syslogDate(z);
    case Field::Time: return modLinux::syslogTime(z);
    case Field::Process: return modLinux::syslogProcess(z);
    case Field::Message: return modLinux::cutSyslogLine(z).message;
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
        for (uint64_t i = ch.begin(c); i < ch.end(c); ++i)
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
        for (uint64_t i = ch.end(c); i-- > ch.begin(c);)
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
        for (uint64_t i = ch.end(c); i-- > ch.begin(c);)
            out[cur[of[own[i - ch.begin(c)]]]++] = uint32_t(i);
    });
    return true;
}

// ---- Packed keys, radix sort and refining -----------------------------------

// Which values each of the eight key bytes takes.
struct ByteSets {
    std::array<std::array<uint64_t, 4>, 8> seen{};
    void add(uint64_t k) {
        for (int b = 0; b < 8; ++b) {
            const unsigned v = unsigned(k >> (56 - 8 * b)) & 0xFF;
            seen[size_t(b)][v >> 6] |= uint64_t(1) << (v & 63);
        }
    }
    void merge(const ByteSets& o) {
        for (size_t b = 0; b < 8; ++b)
            for (size_t w = 0; w < 4; ++w)
                seen[b][w] |= o.seen[b][w];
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
            for (uint64_t w : s.seen[b])
                values += std::popcount(w);
            width[b] = values > 1 ? int(std::bit_width(unsigned(values - 1))) : 0;
            bits += width[b];
        }
        int shift = bits;
        for (size_t b = 0; b < 8; ++b) {
            shift -= width[b];
            uint64_t below = 0;  // seen values below v
            for (unsigned v = 0; v < 256; ++v) {
                code[b][v] = below << shift;
                below += s.seen[b][v >> 6] >> (v & 63) & 1;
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

// Stable LSD radix sort of src on bits [low, low + bits); the result ends in src.
void radixSort(Buffer<uint64_t>& src, Buffer<uint64_t>& dst, int threads, int low, int bits) {
    const uint64_t n = src.size();
    const Chunks ch{n, threads};
    const int passes = (bits + 10) / 11;
    for (int p = 0; p < passes; ++p) {
        const int from = low + bits * p / passes, width = low + bits * (p + 1) / passes - from;
        const size_t buckets = size_t(1) << width, stride = std::max<size_t>(buckets, 16);
        const uint64_t mask = buckets - 1;
        std::vector<uint64_t> at(size_t(threads) * stride, 0);
        linescan::parallelFor(threads, threads, [&](int c) {
            uint64_t* h = &at[size_t(c) * stride];
            for (uint64_t j = ch.begin(c); j < ch.end(c); ++j)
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
            for (uint64_t j = ch.begin(c); j < ch.end(c); ++j) {
                const uint64_t v = src[j];
                dst[h[(v >> from) & mask]++] = v;
            }
        });
        src.swap(dst);
    }
}

// What refining needs of a cut field, kept from the key pass so that texts
// of up to 24 bytes are never read again (reading them at random through the
// mapping costs more than all the rest): key bytes 8-23, and where the text
// lies in its trimmed line.
// Bucket counts to the first place of each bucket.
template <class Counts> void countsToStarts(Counts& counts) {
    uint32_t next = 0;
    for (uint32_t& x : counts) {
        const uint32_t k = x;
        x = next;
        next += k;
    }
}

struct Aux {
    uint32_t k[4];   // bytes 8-15 and 16-23 as two keys, high half first
    uint32_t where;  // offset << 16 | length, or kFull: cut the line again
};

// Makes v hold m elements whose values do not matter: growing drops the
// old ones instead of copying them.
template <class T> void resizeScratch(Buffer<T>& v, size_t m) {
    if (m > v.capacity()) {
        v = Buffer<T>();
        v.reserve(std::max(m, size_t(4096)));
    }
    v.resize(m);
}

// Orders the lines of runs whose packed keys were equal, by their texts.
class Refiner {
public:
    Refiner(const EventTable& t, Field f, bool desc, const Buffer<Aux>& aux, size_t minSqueezed)
        : t_(t), f_(f), desc_(desc), aux_(aux), minSqueezed_(std::max<size_t>(minSqueezed, 2)) {}

    // lines[0, m) hold one run, newest first; `known`: their first eight
    // bytes are known to be equal.
    void refine(uint32_t* lines, size_t m, bool known) {
        resizeScratch(items_, m);
        for (size_t k = 0; k < m; ++k) {
            Item& it = items_[k];
            it.line = lines[k];
            if (!aux_.empty() && k + 32 < m)
                __builtin_prefetch(&aux_[lines[k + 32]]);
            const Aux* a = aux_.empty() ? nullptr : &aux_[lines[k]];
            if (a && a->where != kFull) {
                it.len = a->where & 0xFFFF;
                it.k1 = uint64_t(a->k[0]) << 32 | a->k[1];
                it.k2 = uint64_t(a->k[2]) << 32 | a->k[3];
            } else {
                const std::string_view s = mappedText(t_, f_, lines[k]);
                it.len = uint32_t(s.size());
                it.k1 = textKey(s.data(), it.len, 8);
                it.k2 = textKey(s.data(), it.len, 16);
            }
        }
        tasks_.push_back({0, m, 0, known});
        while (!tasks_.empty()) {
            const Task task = tasks_.back();
            tasks_.pop_back();
            step(task);
        }
        for (size_t k = 0; k < m; ++k)
            lines[k] = items_[k].line;
    }

private:
    struct Item {
        uint64_t key;
        uint64_t k1, k2;  // key bytes 8-15 and 16-23
        uint32_t len;
        uint32_t line;
    };
    struct Task {
        size_t b, e, depth;
        bool known;  // all share the eight bytes at depth (and those before)
    };

    const char* text(const Item& i) const {
        if (!i.len)
            return nullptr;
        if (!aux_.empty() && aux_[i.line].where != kFull)
            return t_.log().data() + t_.record(i.line).pos() + (aux_[i.line].where >> 16);
        return mappedText(t_, f_, i.line).data();
    }
    uint64_t keyAt(const Item& i, size_t d) const {
        return d == 1 ? i.k1 : d == 2 ? i.k2 : textKey(text(i), i.len, 8 * d);
    }

    void step(const Task& task) {
        Item* b = items_.data() + task.b;
        Item* e = items_.data() + task.e;
        if (e - b < 2)
            return;
        const size_t d = task.depth;
        if (!task.known) {
            for (Item* i = b; i < e; ++i)
                i->key = keyAt(*i, d) ^ (desc_ ? ~uint64_t(0) : 0);
            sortByKey(b, e);
            for (Item* r = b; r < e;) {
                Item* s = r + 1;
                while (s < e && s->key == r->key)
                    ++s;
                if (s - r > 1)
                    tasks_.push_back({size_t(r - items_.data()), size_t(s - items_.data()), d, true});
                r = s;
            }
            return;
        }
        // Equal so far: texts that end within these eight bytes order by
        // length (a prefix first); the longer ones go on.
        auto rest = [&](const Item* i) { return unsigned(std::min<size_t>(i->len - 8 * d, 9)); };
        bool same = true;
        for (Item* i = b + 1; i < e && same; ++i)
            same = rest(i) == rest(b);
        if (!same) {
            for (Item* i = b; i < e; ++i)
                i->key = desc_ ? 9 - rest(i) : rest(i);
            sortByKey(b, e);
        }
        Item* longer = b;
        while (longer < e && rest(longer) != 9)
            ++longer;
        Item* longerEnd = longer;
        while (longerEnd < e && rest(longerEnd) == 9)
            ++longerEnd;
        if (longerEnd - longer > 1)
            goOn(longer, longerEnd, d + 1);
    }

    // All share the first 8 * d bytes and are longer: skip what they all
    // share with the first; a run of one repeated text is done.
    void goOn(Item* b, Item* e, size_t d) {
        if (d <= 2) {  // the next key bytes are at hand
            tasks_.push_back({size_t(b - items_.data()), size_t(e - items_.data()), d, false});
            return;
        }
        size_t common = SIZE_MAX;
        bool identical = true;
        for (Item* i = b + 1; i < e; ++i) {
            const size_t c = commonPrefix(text(*b), text(*i), 8 * d, std::min(b->len, i->len));
            common = std::min(common, c);
            identical &= c == b->len && i->len == b->len;
        }
        if (!identical)
            tasks_.push_back({size_t(b - items_.data()), size_t(e - items_.data()), common / 8, false});
    }

    // Stable, by key.
    void sortByKey(Item* b, Item* e) {
        const size_t m = size_t(e - b);
        if (m <= 32) {
            for (Item* i = b + 1; i < e; ++i) {
                const Item x = *i;
                Item* j = i;
                for (; j > b && j[-1].key > x.key; --j)
                    *j = j[-1];
                *j = x;
            }
            return;
        }
        uint64_t differ = 0;  // bits where some key differs from the first
        for (Item* i = b + 1; i < e; ++i)
            differ |= i->key ^ b->key;
        if (m >= minSqueezed_ && sortBySqueezedKey(b, e))
            return;
        std::array<std::array<uint32_t, 256>, 8> count{};
        for (int byte = 0; byte < 8; ++byte)
            if ((differ >> (8 * byte)) & 0xFF)
                for (Item* i = b; i < e; ++i)
                    ++count[size_t(byte)][(i->key >> (8 * byte)) & 0xFF];
        resizeScratch(tmp_, m);
        Item* src = b;
        Item* dst = tmp_.data();
        for (int byte = 0; byte < 8; ++byte) {
            if (!((differ >> (8 * byte)) & 0xFF))
                continue;  // all alike here
            auto& c = count[size_t(byte)];
            countsToStarts(c);
            for (size_t k = 0; k < m; ++k)
                dst[c[(src[k].key >> (8 * byte)) & 0xFF]++] = src[k];
            std::swap(src, dst);
        }
        if (src != b)
            std::copy(src, src + m, b);
    }

    // Big runs: the keys squeezed to the bits that vary, packed with the
    // item's place below them, sort as plain words in a few passes of 11
    // bits instead of a pass per byte moving whole items. False when they do
    // not fit one word.
    bool sortBySqueezedKey(Item* b, Item* e) {
        const size_t m = size_t(e - b);
        ByteSets sets;
        for (Item* i = b; i < e; ++i)
            sets.add(i->key);
        const Squeeze squeeze(sets);
        const int placeBits = int(std::bit_width(m - 1));
        if (squeeze.bits + placeBits > 64)
            return false;
        resizeScratch(words_, m);
        resizeScratch(spareWords_, m);
        for (size_t k = 0; k < m; ++k)
            words_[k] = squeeze(b[k].key) << placeBits | k;
        const int passes = (squeeze.bits + 10) / 11;
        uint64_t* src = words_.data();
        uint64_t* dst = spareWords_.data();
        std::vector<uint32_t> count;
        for (int p = 0; p < passes; ++p) {
            const int from = placeBits + squeeze.bits * p / passes;
            const int width = placeBits + squeeze.bits * (p + 1) / passes - from;
            const uint64_t mask = (uint64_t(1) << width) - 1;
            count.assign(size_t(1) << width, 0);
            for (size_t k = 0; k < m; ++k)
                ++count[(src[k] >> from) & mask];
            countsToStarts(count);
            for (size_t k = 0; k < m; ++k)
                dst[count[(src[k] >> from) & mask]++] = src[k];
            std::swap(src, dst);
        }
        resizeScratch(tmp_, m);
        const uint64_t placeMask = (uint64_t(1) << placeBits) - 1;
        for (size_t k = 0; k < m; ++k)
            tmp_[k] = b[src[k] & placeMask];
        std::copy(tmp_.begin(), tmp_.begin() + ptrdiff_t(m), b);
        return true;
    }

    const EventTable& t_;
    Field f_;
    bool desc_;
    const Buffer<Aux>& aux_;
    size_t minSqueezed_;
    Buffer<Item> items_, tmp_;
    Buffer<uint64_t> words_, spareWords_;
    std::vector<Task> tasks_;
};

// Sorts by 64-bit keys that fill(c, keys, aux, sets) writes for the lines
// of chunk c at keys[n - 1 - line] (newest first). Text keys (`text`) are the
// first eight bytes of the text and are refined further where needed.
template <class Fill>
void packedSort(const EventTable& t, Field f, bool desc, int threads, bool text, int maxKeyBits,
                size_t minSqueezedRun, Fill fill, RowOrder& out) {
    const uint64_t n = t.lineCount();
    const Chunks ch{n, threads};
    Buffer<uint64_t> keys(n);
    const bool keepAux = text && t.kind() == EventTable::Kind::Syslog && (f == Field::Process || f == Field::Message);
    Buffer<Aux> aux(keepAux ? n : 0);
    std::vector<ByteSets> sets(static_cast<size_t>(threads));
    std::vector<uint8_t> longOnes(size_t(threads), 0);
    linescan::parallelFor(threads, threads, [&](int c) {
        ByteSets local;  // kept on the worker's own stack: shared lines would be fought over
        longOnes[size_t(c)] = fill(c, keys, aux, local);
        sets[size_t(c)] = local;
    });
    for (int c = 1; c < threads; ++c)
        sets[0].merge(sets[size_t(c)]);
    const Squeeze squeeze(sets[0]);
    const int lineBits = std::max(1, int(std::bit_width(n - 1)));
    const int room = std::min(64 - lineBits, text ? maxKeyBits : 64);
    const int drop = std::max(0, squeeze.bits - room);
    const int bits = squeeze.bits - drop;
    const uint64_t top = bits ? (~uint64_t(0) >> (64 - bits)) : 0;
    linescan::parallelFor(threads, threads, [&](int c) {
        for (uint64_t j = n - ch.end(c); j < n - ch.begin(c); ++j) {
            const uint64_t k = squeeze(keys[j]) >> drop;
            keys[j] = ((desc ? top - k : k) << lineBits) | (n - 1 - j);
        }
    });
    {
        Buffer<uint64_t> spare(bits ? n : 0);
        radixSort(keys, spare, threads, lineBits, bits);
    }
    const uint64_t lineMask = (uint64_t(1) << lineBits) - 1;
    out.resize(n);  // now that the spare keys are freed: it reuses their pages
    linescan::parallelFor(threads, threads, [&](int c) {
        for (uint64_t j = ch.begin(c); j < ch.end(c); ++j)
            out[j] = uint32_t(keys[j] & lineMask);
    });
    const bool anyLong = std::any_of(longOnes.begin(), longOnes.end(), [](uint8_t x) { return x != 0; });
    if (!text || (!drop && !anyLong))
        return;

    // Runs of equal keys, found per chunk, refined in parallel: big runs one
    // by one, the many small ones in batches.
    std::vector<std::vector<std::pair<uint64_t, uint64_t>>> found(static_cast<size_t>(threads));
    linescan::parallelFor(threads, threads, [&](int c) {
        uint64_t j = ch.begin(c);
        while (j > 0 && j < ch.end(c) && (keys[j] >> lineBits) == (keys[ch.begin(c) - 1] >> lineBits))
            ++j;  // a run that started in an earlier chunk belongs to that one
        while (j < ch.end(c)) {
            const uint64_t k = keys[j] >> lineBits;
            uint64_t s = j + 1;
            while (s < n && (keys[s] >> lineBits) == k)
                ++s;
            if (s - j > 1)
                found[size_t(c)].emplace_back(j, s);
            j = s;
        }
    });
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    for (auto& f2 : found)
        runs.insert(runs.end(), f2.begin(), f2.end());
    std::vector<std::pair<size_t, size_t>> tasks;
    const uint64_t batch = std::max<uint64_t>(n / uint64_t(threads * 16), 4096);
    for (size_t r = 0; r < runs.size();) {
        size_t s = r;
        uint64_t rows = 0;
        while (s < runs.size() && (s == r || rows + (runs[s].second - runs[s].first) <= batch)) {
            rows += runs[s].second - runs[s].first;
            ++s;
        }
        tasks.emplace_back(r, s);
        r = s;
    }
    keys = Buffer<uint64_t>();
    // One refiner per worker: its scratch is touched once, not per task.
    std::atomic<size_t> nextTask{0};
    linescan::parallelFor(threads, threads, [&](int) {
        Refiner refiner(t, f, desc, aux, minSqueezedRun);
        for (size_t i; (i = nextTask.fetch_add(1, std::memory_order_relaxed)) < tasks.size();)
            for (size_t r = tasks[i].first; r < tasks[i].second; ++r)
                refiner.refine(out.data() + runs[r].first, size_t(runs[r].second - runs[r].first), drop == 0);
    });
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
            for (uint64_t i = ch.begin(c); i < ch.end(c); ++i)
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
            packedSort(t, field, desc, threads, false, 64, tuning.minSqueezedRun,
                       [&](int c, Buffer<uint64_t>& keys, Buffer<Aux>&, ByteSets& sets) {
                           for (uint64_t i = ch.begin(c); i < ch.end(c); ++i) {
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
    packedSort(t, field, desc, threads, true, tuning.maxKeyBits, tuning.minSqueezedRun,
               [&](int c, Buffer<uint64_t>& keys, Buffer<Aux>& aux, ByteSets& sets) {
                   bool anyLong = false;
                   std::string buf;
                   visitTexts(t, field, ch.begin(c), ch.end(c), buf, [&](uint64_t i, std::string_view s, uint64_t off) {
                       const uint64_t k = textKey(s.data(), s.size(), 0);
                       keys[n - 1 - i] = k;
                       sets.add(k);
                       // Longer than the key, or a NUL byte in it: equal keys
                       // may still differ.
                       const uint64_t pad = s.size() >= 8 ? 0 : ~uint64_t(0) >> (8 * s.size());
                       const uint64_t x = k | pad;
                       anyLong |= s.size() > 8 || ((x - 0x0101010101010101ull) & ~x & kHighBits);
                       if (!aux.empty()) {
                           const uint64_t k1 = textKey(s.data(), s.size(), 8), k2 = textKey(s.data(), s.size(), 16);
                           aux[i] = {{uint32_t(k1 >> 32), uint32_t(k1), uint32_t(k2 >> 32), uint32_t(k2)},
                                     off < 0xFFFF && s.size() < 0xFFFF ? uint32_t(off << 16 | s.size()) : kFull};
                       }
                   });
                   return anyLong;
               },
               out);
    return out;
}

} // namespace logengine
