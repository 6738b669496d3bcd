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

// Sorts sorted runs of equal keys further, eight bytes at a time.
void refine(const EventTable& t, Field f, bool desc, Pair* b, Pair* e, size_t depth,
            std::vector<std::string_view>& views) {
    const size_t n = size_t(e - b);
    if (n < 2)
        return;
    views.resize(n);
    bool longer = false;
    for (size_t i = 0; i < n; ++i) {
        views[i] = fieldView(t, ~b[i].line, f);
        longer |= views[i].size() > 8 * depth;
    }
    if (!longer)
        return;  // all ended: already ordered by line
    // Keys of this depth; skip the sort when they are all equal.
    bool same = true;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t k = textKey(views[i], 8 * depth);
        b[i].key = desc ? ~k : k;
        same &= b[i].key == b[0].key;
    }
    if (!same)
        std::sort(b, e);
    for (Pair* r = b; r < e;) {
        Pair* s = r + 1;
        while (s < e && s->key == r->key)
            ++s;
        if (s - r > 1) {
            std::vector<std::string_view> sub;
            refine(t, f, desc, r, s, depth + 1, sub);
        }
        r = s;
    }
}

void parallelSort(std::vector<Pair>& v, int threads) {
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
    std::vector<Pair> tmp(n);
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

std::vector<uint32_t> sortLines(const EventTable& t, Field field, SortType type, bool desc,
                                int threads) {
    const uint64_t n = t.lineCount();
    std::vector<uint32_t> out(n);
    if (type == SortType::Numeric && (field == Field::EventNumber || field == Field::RowNumber)) {
        for (uint64_t i = 0; i < n; ++i)
            out[i] = uint32_t(desc ? n - 1 - i : i);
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

    std::vector<Pair> pairs(n);
    const int pieces = int(std::min<uint64_t>(std::max<uint64_t>(n / 65536, 1), 1024));
    linescan::parallelFor(pieces, threads, [&](int p) {
        const uint64_t b = n * uint64_t(p) / uint64_t(pieces), e = n * uint64_t(p + 1) / uint64_t(pieces);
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
        std::sort(runs.begin(), runs.end(), [](auto& a, auto& b) { return a.second - a.first > b.second - b.first; });
        linescan::parallelFor(int(runs.size()), threads, [&](int i) {
            std::vector<std::string_view> views;
            refine(t, field, desc, pairs.data() + runs[size_t(i)].first, pairs.data() + runs[size_t(i)].second, 1, views);
        });
    }
    for (uint64_t i = 0; i < n; ++i)
        out[i] = uint32_t(~pairs[i].line);
    return out;
}

} // namespace logengine
