#include "app/logs/engine/eventsort.h"

#include "app/logs/engine/linescan.h"
#include "app/logs/engine/text1252.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace logengine {
namespace {

struct Pair {
    uint64_t key;
    uint64_t line;  // stored as ~line: equal keys put the newest line first
    bool operator<(const Pair& o) const { return key != o.key ? key < o.key : line < o.line; }
};

uint64_t textKey(std::string_view s, size_t from) {
    if (from + 8 <= s.size()) {
        uint64_t w;
        std::memcpy(&w, s.data() + from, 8);
        if (!(w & 0x8080808080808080ull)) {
            // Plain ASCII: fold A-Z to a-z in all eight bytes at once.
            const uint64_t heptets = w & 0x7F7F7F7F7F7F7F7Full;
            const uint64_t geA = heptets + 0x3F3F3F3F3F3F3F3Full;   // high bit set where byte >= 'A'
            const uint64_t gtZ = heptets + 0x2525252525252525ull;   // high bit set where byte > 'Z'
            const uint64_t upper = geA & ~gtZ & 0x8080808080808080ull;
            w |= upper >> 2;
            return __builtin_bswap64(w);
        }
    }
    uint64_t k = 0;
    for (size_t i = 0; i < 8; ++i) {
        const size_t j = from + i;
        const uint8_t c = j < s.size() ? logtext::lowerAnsi(uint8_t(s[j])) : 0;
        k = (k << 8) | c;
    }
    return k;
}

std::string_view fieldView(const EventTable& t, uint64_t line, Field f) {
    switch (f) {
    case Field::WholeLine: return t.rawLine(line);
    case Field::RowNumber: return {};
    default: break;
    }
    if (t.kind() != EventTable::Kind::Syslog || t.record(line).empty())
        return {};
    const modLinux::SyslogFields fs = t.fields(line);
    switch (f) {
    case Field::Date: return fs.date;
    case Field::Time: return fs.time;
    case Field::Host: return fs.host;
    case Field::Process: return fs.process;
    case Field::Message: return fs.message;
    case Field::Source: return t.source(t.record(line).source).text;
    default: return {};
    }
}

// One row of a run of equal first bytes, with its text cut once.
struct Item {
    uint64_t key;
    uint64_t nline;  // ~line, as in Pair
    std::string_view text;
    bool operator<(const Item& o) const { return key != o.key ? key < o.key : nline < o.nline; }
};

// Orders items whose first 8 * depth bytes are equal, eight bytes at a time
// (most significant first). Items arrive ordered by line, newest first.
void msd(Item* b, Item* e, size_t depth, bool desc) {
    // Runs of one repeated text (common in logs) need no ordering at all.
    bool identical = true;
    for (Item* i = b + 1; i < e && identical; ++i)
        identical = i->text == b->text;
    if (identical)
        return;
    for (;;) {
        if (e - b < 2)
            return;
        bool longer = false;
        for (Item* i = b; i < e; ++i)
            longer |= i->text.size() > 8 * depth;
        if (!longer)
            return;  // all ended here: equal, already newest first
        bool same = true;
        for (Item* i = b; i < e; ++i) {
            const uint64_t k = textKey(i->text, 8 * depth);
            i->key = desc ? ~k : k;
            same &= i->key == b->key;
        }
        if (same) {
            ++depth;
            continue;
        }
        std::sort(b, e);
        for (Item* r = b; r < e;) {
            Item* s = r + 1;
            while (s < e && s->key == r->key)
                ++s;
            msd(r, s, depth + 1, desc);
            r = s;
        }
        return;
    }
}

void refine(const EventTable& t, Field f, bool desc, Pair* b, Pair* e) {
    thread_local std::vector<Item> items;
    items.resize(size_t(e - b));
    for (size_t i = 0; i < items.size(); ++i)
        items[i] = {0, b[i].line, fieldView(t, ~b[i].line, f)};
    msd(items.data(), items.data() + items.size(), 1, desc);
    for (size_t i = 0; i < items.size(); ++i)
        b[i].line = items[i].nline;
}

using Pairs = std::vector<Pair, NoInitAllocator<Pair>>;

void parallelSort(Pairs& v, int threads) {
    const size_t n = v.size();
    int parts = 1;
    while (parts * 2 <= threads && n / size_t(parts * 2) > 65536)
        parts *= 2;
    std::vector<size_t> cut(size_t(parts) + 1);
    for (int i = 0; i <= parts; ++i)
        cut[size_t(i)] = n * size_t(i) / size_t(parts);
    linescan::parallelFor(parts, threads, [&](int i) {
        std::sort(v.begin() + long(cut[size_t(i)]), v.begin() + long(cut[size_t(i) + 1]));
    });
    if (parts == 1)
        return;
    Pairs tmp(n);
    Pair* src = v.data();
    Pair* dst = tmp.data();
    for (int width = 1; width < parts; width *= 2) {
        const int merges = parts / (2 * width);
        linescan::parallelFor(merges, threads, [&](int m) {
            const size_t a = cut[size_t(2 * m * width)], mid = cut[size_t(2 * m * width + width)],
                         z = cut[size_t(2 * m * width + 2 * width)];
            std::merge(src + a, src + mid, src + mid, src + z, dst + a);
        });
        std::swap(src, dst);
    }
    if (src != v.data())
        std::memcpy(v.data(), src, n * sizeof(Pair));
}

} // namespace

RowOrder sortLines(const EventTable& t, Field field, SortType type, bool desc, int threads) {
    const uint64_t n = t.lineCount();
    RowOrder out(n);
    const int pieces = int(std::min<uint64_t>(std::max<uint64_t>(n / 65536, 1), 1024));
    auto forPieces = [&](auto fn) {
        linescan::parallelFor(pieces, threads, [&](int p) {
            fn(n * uint64_t(p) / uint64_t(pieces), n * uint64_t(p + 1) / uint64_t(pieces));
        });
    };
    if (type == SortType::Numeric && (field == Field::EventNumber || field == Field::RowNumber)) {
        forPieces([&](uint64_t b, uint64_t e) {
            for (uint64_t i = b; i < e; ++i)
                out[i] = uint32_t(desc ? n - 1 - i : i);
        });
        return out;
    }
    // Rank of every host or source text, so those columns sort as numbers.
    std::vector<uint32_t> rank;
    auto rankTexts = [&](size_t count, auto textOf) {
        std::vector<uint32_t> ids(count);
        std::iota(ids.begin(), ids.end(), 0u);
        std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
            const std::string_view x = textOf(a), y = textOf(b);
            for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
                const uint8_t p = logtext::lowerAnsi(uint8_t(x[i])), q = logtext::lowerAnsi(uint8_t(y[i]));
                if (p != q)
                    return p < q;
            }
            if (x.size() != y.size())
                return x.size() < y.size();
            return x < y;
        });
        rank.assign(count, 0);
        for (uint32_t r = 0; r < count; ++r)
            rank[ids[r]] = r;
    };
    const bool syslog = t.kind() == EventTable::Kind::Syslog;
    if (syslog && field == Field::Host && type != SortType::Icon)
        rankTexts(t.hosts().size(), [&](uint32_t id) -> std::string_view { return t.hosts()[id]; });
    if (syslog && field == Field::Source && type != SortType::Icon)
        rankTexts(t.sources().size(), [&](uint32_t id) -> std::string_view { return t.sources()[id].text; });

    Pairs pairs(n);
    forPieces([&](uint64_t b, uint64_t e) {
        for (uint64_t i = b; i < e; ++i) {
            uint64_t k;
            if (type == SortType::Icon)
                k = uint64_t(t.cellIcon(i, field) + 1);
            else if (field == Field::EventNumber || field == Field::RowNumber)
                k = i;
            else if (!rank.empty())
                k = t.record(i).empty() ? 0 : uint64_t(rank[field == Field::Host ? t.record(i).host
                                                                                   : t.record(i).source]) + 1;
            else
                k = textKey(fieldView(t, i, field), 0);
            pairs[i] = {desc ? ~k : k, ~i};
        }
    });
    parallelSort(pairs, threads);

    const bool byText = type != SortType::Icon && rank.empty() && field != Field::EventNumber &&
                        field != Field::RowNumber;
    if (byText && field != Field::Date && field != Field::Time) {
        // Runs of equal first eight bytes, refined in parallel.
        std::vector<std::pair<uint64_t, uint64_t>> runs;
        for (uint64_t r = 0; r < n;) {
            uint64_t s = r + 1;
            while (s < n && pairs[s].key == pairs[r].key)
                ++s;
            if (s - r > 1)
                runs.emplace_back(r, s);
            r = s;
        }
        // Large runs one by one, the many small ones in batches.
        std::vector<std::pair<size_t, size_t>> tasks;  // ranges of runs
        const uint64_t batch = std::max<uint64_t>(n / uint64_t(std::max(1, threads) * 16), 4096);
        for (size_t r = 0; r < runs.size();) {
            size_t s2 = r;
            uint64_t rowsIn = 0;
            while (s2 < runs.size() && (s2 == r || rowsIn + (runs[s2].second - runs[s2].first) <= batch)) {
                rowsIn += runs[s2].second - runs[s2].first;
                ++s2;
            }
            tasks.emplace_back(r, s2);
            r = s2;
        }
        linescan::parallelFor(int(tasks.size()), threads, [&](int i) {
            for (size_t r = tasks[size_t(i)].first; r < tasks[size_t(i)].second; ++r)
                refine(t, field, desc, pairs.data() + runs[r].first, pairs.data() + runs[r].second);
        });
    }
    forPieces([&](uint64_t b, uint64_t e) {
        for (uint64_t i = b; i < e; ++i)
            out[i] = uint32_t(~pairs[i].line);
    });
    return out;
}

} // namespace logengine
