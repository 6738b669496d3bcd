/*
 * Builds the line table of a mapped log and answers the grid's questions about each line from it.
 * For a plain log it only records where each line starts. For a syslog log, worker threads cut the
 * pieces of a line-count plan, filling one packed record per line (offset, flags, date id, host
 * and source ids) and filling their own dictionaries; these are then merged into one dictionary
 * and the records' ids rewritten to it. A failure on a worker stops workers from taking further
 * pieces and is rethrown, wrapped in LineFailure when it happened inside a line. Accessors re-read
 * the mapped bytes: lines come from the stored offsets, while date, time, process and message are
 * cut again on each call.
 */
#include "app/logs/engine/eventtable.h"

#include "app/logs/engine/bytehash.h"
#include "app/logs/engine/text1252.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <numeric>
#include <unordered_set>

namespace logengine {
namespace {

// Texts to small ids; open addressing over the ids.
class Interner {
public:
    // Slots start at 64 and only ever double, so the count stays a power of two and `& mask` can
    // stand in for a modulo; a slot holds id + 1, leaving 0 for empty.
    Interner() { slots_.assign(64, 0); }
    // An entry that lookups never find (the "no cell" entry 0).
    uint32_t addHidden(std::string_view s) {
        // Takes the next id but gets no slot and is not counted in used_, so it is only id 0 when
        // called on a fresh interner.
        items_.emplace_back(s);
        return uint32_t(items_.size() - 1);
    }
    // Linear probing from the hash; an empty slot ends the search because nothing is ever removed,
    // so a miss falls through to appending the text.
    uint32_t intern(std::string_view s, bool* added = nullptr) {
        const uint64_t h = hashBytes(s);
        size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const uint32_t v = slots_[i];
            if (v == 0)
                break;
            if (items_[v - 1] == s) {
                if (added)
                    *added = false;
                return v - 1;
            }
        }
        items_.emplace_back(s);
        const uint32_t id = uint32_t(items_.size() - 1);
        // used_ counts interned texts only; the table doubles once they pass half the slots (the
        // 33rd text on 64 slots: 66 > 64), so probes always reach an empty slot and both loops
        // end.
        if ((++used_) * 2 > slots_.size())
            rehash();
        // The mask is read again because rehash may have doubled the table; the new id is not yet
        // in any slot, so rehash skipped it and it is placed here.
        mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask)
            if (slots_[i] == 0) {
                slots_[i] = id + 1;
                break;
            }
        if (added)
            *added = true;
        return id;
    }
    const std::vector<std::string>& items() const { return items_; }
    std::vector<std::string>& items() { return items_; }

private:
    // Re-places every occupied slot by rehashing its text into a table twice the size; ids and
    // items_ stay as they were.
    void rehash() {
        std::vector<uint32_t> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, 0);
        const size_t mask = slots_.size() - 1;
        for (uint32_t v : old) {
            if (!v)
                continue;
            for (size_t i = hashBytes(items_[v - 1]) & mask;; i = (i + 1) & mask)
                if (slots_[i] == 0) {
                    slots_[i] = v;
                    break;
                }
        }
    }
    std::vector<std::string> items_;
    std::vector<uint32_t> slots_;
    size_t used_ = 0;
};

// What one worker gathers while cutting its pieces.
struct WorkerState {
    // Each of these three reserves id 0 in the constructor, so 0 in a record means no host, source
    // or date.
    Interner hosts;
    Interner sources;
    Interner dates;
    // Icon per worker source id, kept parallel to sources: one push for the hidden entry, one for
    // "unknown", one per text source() adds.
    std::vector<int16_t> sourceIcons;
    // The list dictionaries get no hidden entry, so every item in them is a real text.
    Interner listHosts;
    Interner listSources;
    // Scratch buffers reused by sourceText and gatherListLine to avoid an allocation per line.
    std::string buf1, buf2;
    std::string piece;  // the bytes of the piece being cut
    // Hosts and sources of the lists that equal a table host, or the lower
    // case of a table source, found without cutting the line again.
    std::vector<uint8_t> hostInList;
    std::vector<uint32_t> listSourceOf;  // by table source id; kNone until known
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    // Ids last returned by host() and date(); neighbouring lines often repeat them, so one
    // comparison skips the hash lookup. 0 means none yet.
    uint32_t lastHostId = 0;
    uint32_t lastDateId = 0;
    uint32_t unknownId = 0;

    // "unknown" takes source id 1 with icon 0; lines without a process get this source.
    WorkerState() {
        hosts.addHidden("");
        sources.addHidden("");
        dates.addHidden("");
        sourceIcons.push_back(0);
        bool added;
        unknownId = sources.intern("unknown", &added);
        sourceIcons.push_back(0);
    }
    uint32_t source(std::string_view s) {
        bool added;
        const uint32_t id = sources.intern(s, &added);
        if (added) {
            std::string lower(s);
            for (char& c : lower)
                c = char(logtext::foldAscii(uint8_t(c)));
            sourceIcons.push_back(s == "unknown" ? int16_t(0) : modLinux::fnSourceIcon(lower));
        }
        return id;
    }
    // Id of a date text; 0 once this worker has seen too many.
    uint32_t date(std::string_view d) {
        // The last text is compared as kept by the dictionary: the piece's
        // buffer is refilled between pieces.
        if (lastDateId && dates.items()[lastDateId] == d)
            return lastDateId;
        // The cap counts the hidden entry, so ids stay below kDateIds; once full, every date other
        // than the last one returned gives 0, even one already in the dictionary.
        if (dates.items().size() >= EventRecord::kDateIds)
            return 0;
        lastDateId = dates.intern(d);
        return lastDateId;
    }
    uint32_t host(std::string_view h) {
        if (lastHostId && hosts.items()[lastHostId] == h)
            return lastHostId;
        lastHostId = hosts.intern(h);
        return lastHostId;
    }
};

// fnExcludePID without a copy when the token has nothing to remove.
std::string_view sourceText(std::string_view token, std::string& buf) {
    // The returned view points either into token or into buf, so it is valid only until buf is
    // written again.
    if (token.find('[') == token.npos && token.find('(') == token.npos)
        return token;
    modLinux::excludePIDInto(token, buf);
    return buf;
}

// The red-row test runs on the message as shown (repaired when special).
bool isRed(std::string_view message, bool special) {
    if (special)
        return modLinux::containsErrorWord(modLinux::fnReplaceSpecialChars(message));
    return modLinux::containsErrorWord(message);
}

// Cuts host and source for the lists straight from the raw line: the host is the bytes from offset
// 16 up to the next blank, the source the lower-cased text before the first ':' after it, with PID
// and path removed. Lines under 18 bytes, or without that blank, add nothing.
void gatherListLine(std::string_view line, WorkerState& w) {
    if (line.size() < 18)
        return;
    const size_t p = line.find(' ', 16);
    if (p == line.npos)
        return;
    const std::string_view host = line.substr(16, p - 16);
    if (!host.empty())
        w.listHosts.intern(host);
    const std::string_view rest = line.substr(p + 1);
    const size_t colon = rest.find(':');
    if (colon == rest.npos || colon == 0)
        return;
    w.buf1.assign(rest.substr(0, colon));
    for (char& c : w.buf1)
        c = char(logtext::lowerAnsi(uint8_t(c)));
    modLinux::excludePIDInto(w.buf1, w.buf2);
    const std::string_view src = modLinux::fnExcludePath(w.buf2);
    if (!src.empty())
        w.listSources.intern(src);
}

} // namespace

linescan::Plan EventTable::countLines(const MappedLog& log, int threads, Progress* progress) {
    // The callback adds the bytes scanned so far, so progress moves while lines are being counted.
    if (progress)
        progress->bytesTotal = log.size();
    return linescan::plan(
        log.data(), log.size(), threads,
        [progress](uint64_t n) {
            if (progress)
                progress->bytesDone.fetch_add(n, std::memory_order_relaxed);
        },
        4ull << 20, [&log](uint64_t b, uint64_t e, std::string& buf) { return log.read(b, e, buf); });
}

std::unique_ptr<EventTable> EventTable::build(std::shared_ptr<const MappedLog> log, Kind kind,
                                              int threads, linescan::Plan plan, bool lists,
                                              Progress* progress) {
    std::unique_ptr<EventTable> t(new EventTable);
    t->kind_ = kind;
    t->log_ = log;
    // A plan without bounds is computed here, without progress reporting.
    if (plan.bounds.empty())
        plan = countLines(*log, threads);
    if (progress)
        progress->bytesTotal = log->size();
    t->lines_ = plan.lines();
    const int pieces = int(plan.bounds.size() - 1);
    // Capped by the number of pieces and kept at least 1, so even an empty plan runs with one
    // worker.
    threads = std::max(1, std::min(threads, pieces));

    const auto stopped = [progress] { return progress && progress->stop.load(); };

    if (kind == Kind::Plain) {
        t->starts_.resize(t->lines_);
        linescan::parallelFor(pieces, threads, [&](int piece) {
            if (stopped())
                return;
            // The buffer handed to read is reused by each pool thread across all the pieces it
            // takes.
            thread_local std::string buf;
            const uint64_t base = plan.bounds[size_t(piece)];
            const std::string_view bytes = log->read(base, plan.bounds[size_t(piece) + 1], buf);
            const char* p = bytes.data();
            const char* e = p + bytes.size();
            uint64_t i = plan.firstLine[size_t(piece)];
            const uint64_t last = plan.firstLine[size_t(piece) + 1];
            // Offsets are file positions of raw line starts; findEol ends a line and skipEol steps
            // over its line end.
            while (p < e && i < last) {
                t->starts_[i++] = base + uint64_t(p - bytes.data());
                p = linescan::skipEol(linescan::findEol(p, e), e);
            }
            while (i < last)  // the file changed under us: no such lines now
                t->starts_[i++] = base + bytes.size();
            if (progress)
                progress->bytesDone.fetch_add(bytes.size());
        });
        if (stopped())
            return nullptr;
        return t;
    }

    // Records are filled in place by the workers; no zeroing pass first.
    t->records_.reset(new EventRecord[t->lines_ ? t->lines_ : 1]);
    // One state per worker, not per piece; pieceWorker records which worker cut each piece, so the
    // remap pass can use that worker's maps.
    std::vector<WorkerState> workers(static_cast<size_t>(threads));
    std::vector<int> pieceWorker(size_t(pieces), 0);
    // Hands out pieces in order to whichever worker asks next, so a slow piece does not hold back
    // the others.
    std::atomic<int> next{0};
    // A failure on a worker ends the pass and reaches the caller, naming the
    // first line that failed.
    struct Cursor {
        const char* p = nullptr;  // start of the line being cut, if any
        const char* e = nullptr;
        EventRecord* rec = nullptr;
    };
    std::mutex failureLock;
    std::exception_ptr failure;
    LineIndex failedLine = 0;
    std::string failedText;
    bool inLine = false;
    std::atomic<bool> failed{false};
    // Keeps one failure: the first, replaced only by one inside a line when the kept one was not
    // in a line or was on a later line, so the report names the lowest failed line. Setting failed
    // stops workers only between pieces; pieces under way run to their end or their own failure.
    auto fail = [&](const Cursor& at) {
        const std::lock_guard<std::mutex> hold(failureLock);
        // The line index follows from how far rec stands into records_.
        const LineIndex line = at.rec ? LineIndex(at.rec - &t->records_[0]) : 0;
        if (!failure || (at.p && (!inLine || line < failedLine))) {
            failure = std::current_exception();
            inLine = at.p != nullptr;
            failedLine = line;
            try {
                failedText.clear();
                if (at.p) {
                    const char* eol = linescan::findEol(at.p, at.e);
                    failedText = logtext::trimBlanks(std::string_view(at.p, size_t(eol - at.p)));
                }
            } catch (...) {
                failedText.clear();  // short of memory: the line's number still tells
            }
        }
        failed = true;
    };
    // p and rec are references into the Cursor, so fail sees exactly where cutting stood when an
    // exception left.
    auto cutPiece = [&](int piece, WorkerState& st, Cursor& at) {
        const uint64_t base = plan.bounds[size_t(piece)];
        const std::string_view bytes = log->read(base, plan.bounds[size_t(piece) + 1], st.piece);
        // Offset in the file of a position in this piece.
        auto off = [&](const char* q) { return base + uint64_t(q - bytes.data()); };
        const char* const e = at.e = bytes.data() + bytes.size();
        EventRecord*& rec = at.rec = &t->records_[plan.firstLine[size_t(piece)]];
        EventRecord* const recEnd = &t->records_[0] + plan.firstLine[size_t(piece) + 1];
        const char*& p = at.p = bytes.data();
        while (p < e && rec < recEnd) {
            const char* eol = linescan::findEol(p, e);
            const std::string_view raw(p, size_t(eol - p));
            const std::string_view z = logtext::trimBlanks(raw);
            // An all-blank line keeps the offset of its raw start with kEmpty and ids 0.
            if (z.empty()) {
                *rec = {off(p) | EventRecord::kEmpty, 0, 0};
            } else {
                const modLinux::SyslogFields f = modLinux::cutSyslogLine(z);
                // The record stores the offset of the trimmed text; rawStart walks back over
                // blanks to find the raw start.
                uint64_t pf = off(z.data());
                uint32_t src = st.unknownId;
                std::string_view token;
                if (f.hasProcess) {
                    token = modLinux::fnExcludePath(f.process);
                    // The source is the process token without path and PID, so tokens that differ
                    // only there share one source id.
                    src = st.source(sourceText(token, st.buf1));
                    const bool special = modLinux::needsSpecialChars(f.message);
                    if (special)
                        pf |= EventRecord::kSpecial;
                    if (isRed(f.message, special))
                        pf |= EventRecord::kRed;
                }
                const uint32_t host = st.host(f.host);
                // The date id goes above kDateShift in posFlags; it is 0 when this worker's date
                // dictionary is full.
                pf |= uint64_t(st.date(f.date)) << EventRecord::kDateShift;
                *rec = {pf, host, src};
                if (lists) {
                    // Without leading blanks and with a host ended by a
                    // blank, the lists see the table's host; with a
                    // process ended by ":" and no "/", the lower case of
                    // the table's source.
                    const bool sameCut = raw.data() == z.data() && f.host.size() < z.size() - 16 &&
                                         z.size() > 16 && z[16] != ' ';
                    // When the lists would cut the same host and a lower-case source, the table's
                    // ids are reused: hosts are marked per worker host id, and listSourceOf stores
                    // listSources id + 1 (0 for an empty text) so each source is lowered once per
                    // worker.
                    if (sameCut && f.hasProcess && f.colon && f.process.find('/') == std::string_view::npos) {
                        if (st.hostInList.size() <= host)
                            st.hostInList.resize(host + 1, 0);
                        st.hostInList[host] = 1;
                        if (st.listSourceOf.size() <= src)
                            st.listSourceOf.resize(src + 1, WorkerState::kNone);
                        if (st.listSourceOf[src] == WorkerState::kNone) {
                            const std::string lower = logtext::lowerAnsi(st.sources.items()[src]);
                            st.listSourceOf[src] = lower.empty() ? 0 : st.listSources.intern(lower) + 1;
                        }
                    } else {
                        // Otherwise the line is cut again with the lists' own rules.
                        gatherListLine(raw, st);
                    }
                }
            }
            if (lists && z.empty())
                gatherListLine(raw, st);
            ++rec;
            p = linescan::skipEol(eol, e);
        }
        // Past the loop no line is being cut, so a failure from here on carries no line.
        p = nullptr;
        while (rec < recEnd)  // the file changed under us: no such lines now
            *rec++ = {(base + bytes.size()) | EventRecord::kEmpty, 0, 0};
        if (progress)
            progress->bytesDone.fetch_add(bytes.size());
    };
    auto work = [&](int w) {
        WorkerState& st = workers[size_t(w)];
        // A worker checks failed and stop only before taking a piece.
        for (int piece = next++; piece < pieces && !failed && !stopped(); piece = next++) {
            pieceWorker[size_t(piece)] = w;
            Cursor at;
            try {
                cutPiece(piece, st, at);
            } catch (...) {
                fail(at);
            }
        }
    };
    // One task per worker; each loops over pieces itself.
    linescan::parallelFor(threads, threads, work);
    if (stopped())
        return nullptr;
    // A failure inside a line reaches the caller as LineFailure with the original exception nested
    // in it; any other failure is rethrown unchanged.
    if (failure && inLine) {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            std::throw_with_nested(LineFailure(failedLine, std::move(failedText)));
        }
    }
    if (failure)
        std::rethrow_exception(failure);

    // One dictionary for the whole table; worker ids are mapped onto it.
    Interner hosts, sources, dates;
    std::vector<int16_t> icons;
    hosts.addHidden("");
    sources.addHidden("");
    dates.addHidden("");
    icons.push_back(0);
    std::vector<std::vector<uint32_t>> hostMap(workers.size()), sourceMap(workers.size()),
        dateMap(workers.size());
    // Workers are merged in index order. Worker 0's items go into the fresh dictionaries first and
    // in their own order, so its maps come out as the identity and its records need no rewrite.
    for (size_t w = 0; w < workers.size(); ++w) {
        const auto& hi = workers[w].hosts.items();
        hostMap[w].resize(hi.size(), 0);
        for (size_t i = 1; i < hi.size(); ++i)
            hostMap[w][i] = hosts.intern(hi[i]);
        const auto& si = workers[w].sources.items();
        sourceMap[w].resize(si.size(), 0);
        for (size_t i = 1; i < si.size(); ++i) {
            bool added;
            sourceMap[w][i] = sources.intern(si[i], &added);
            if (added)
                icons.push_back(workers[w].sourceIcons[i]);
        }
        const auto& di = workers[w].dates.items();
        dateMap[w].resize(di.size(), 0);
        for (size_t i = 1; i < di.size(); ++i) {
            // The merged date dictionary can outgrow kDateIds even when each worker stayed below
            // it; such dates map to 0, like the dates a worker had already given 0.
            const uint32_t id = dates.intern(di[i]);
            dateMap[w][i] = id < EventRecord::kDateIds ? id : 0;
        }
    }
    auto identity = [](const std::vector<uint32_t>& m) {
        for (size_t i = 0; i < m.size(); ++i)
            if (m[i] != i)
                return false;
        return true;
    };
    std::vector<bool> needsMap(workers.size());
    for (size_t w = 0; w < workers.size(); ++w)
        needsMap[w] = !identity(hostMap[w]) || !identity(sourceMap[w]) || !identity(dateMap[w]);
    // Rewrites ids piece by piece in parallel, using the maps of the worker that cut each piece.
    linescan::parallelFor(pieces, threads, [&](int piece) {
        const size_t w = size_t(pieceWorker[size_t(piece)]);
        if (!needsMap[w])
            return;
        const auto& hm = hostMap[w];
        const auto& sm = sourceMap[w];
        const auto& dm = dateMap[w];
        // Mask of the date bits in posFlags; only those bits are replaced, and the offset and
        // flags stay.
        constexpr uint64_t kDateBits = uint64_t(EventRecord::kDateIds - 1) << EventRecord::kDateShift;
        for (uint64_t i = plan.firstLine[size_t(piece)]; i < plan.firstLine[size_t(piece) + 1]; ++i) {
            EventRecord& r = t->records_[i];
            r.host = hm[r.host];
            r.source = sm[r.source];
            r.posFlags = (r.posFlags & ~kDateBits) | (uint64_t(dm[r.date()]) << EventRecord::kDateShift);
        }
    });
    t->hosts_ = std::move(hosts.items());
    t->dates_ = std::move(dates.items());
    t->sources_.reserve(sources.items().size());
    // icons is parallel to the merged sources because it is pushed only when intern reported a new
    // text.
    for (size_t i = 0; i < sources.items().size(); ++i)
        t->sources_.push_back({std::move(sources.items()[i]), icons[i]});

    if (lists) {
        std::unordered_set<std::string> lh, ls;
        for (auto& w : workers) {
            lh.insert(w.listHosts.items().begin(), w.listHosts.items().end());
            ls.insert(w.listSources.items().begin(), w.listSources.items().end());
            // hostInList is indexed by the worker's own host ids, so the texts are read from that
            // worker's dictionary, which still holds them; only the merged dictionaries were moved
            // out.
            for (size_t id = 0; id < w.hostInList.size(); ++id)
                if (w.hostInList[id] && !w.hosts.items()[id].empty())
                    lh.insert(w.hosts.items()[id]);
        }
        // The set drops texts that several workers gathered, before the lists are sorted.
        t->listHosts_.assign(lh.begin(), lh.end());
        t->listSources_.assign(ls.begin(), ls.end());
        sortListTexts(t->listHosts_);
        sortListTexts(t->listSources_);
    }
    return t;
}

// The message counts lines from 1; line keeps the 0-based index and zeile the trimmed text, empty
// when it could not be copied.
LineFailure::LineFailure(LineIndex failedLine, std::string trimmedLine)
    : std::runtime_error("the analysis failed in line " + std::to_string(failedLine + 1)), line(failedLine),
      zeile(std::move(trimmedLine)) {}

uint64_t EventTable::rawStart(LineIndex i) const {
    if (kind_ == Kind::Plain)
        return starts_[i];
    // Syslog records hold the offset of the trimmed text; stepping back over ' ' finds the raw
    // start, stopping at the previous line's end character or at the file start.
    uint64_t p = records_[i].pos();
    const char* d = log_->data();
    while (p > 0 && d[p - 1] == ' ')
        --p;
    return p;
}

namespace {
// Drops one line end at most: "\n", "\r\n" or a lone "\r". Example: "ab\r\n" with start 0 and e 4
// gives 2.
uint64_t stripEol(const char* d, uint64_t start, uint64_t e) {
    if (e > start && d[e - 1] == '\n') {
        --e;
        if (e > start && d[e - 1] == '\r')
            --e;
    } else if (e > start && d[e - 1] == '\r') {
        --e;
    }
    return e;
}
} // namespace

std::string_view EventTable::rawLine(LineIndex i) const {
    if (i >= lines_)
        return {};
    const uint64_t start = rawStart(i);
    // The next line's start bounds this one; max keeps the slice from running backwards when lines
    // past a changed file's end were all set to the piece end.
    const uint64_t next = i + 1 < lines_ ? rawStart(i + 1) : log_->size();
    return log_->slice(start, stripEol(log_->data(), start, std::max(start, next)));
}

uint64_t EventTable::trimmedEnd(LineIndex i) const {
    // Reads records_, so it serves syslog tables only.
    const uint64_t start = records_[i].pos();
    const uint64_t next = i + 1 < lines_ ? records_[i + 1].pos() : log_->size();
    const char* d = log_->data();
    return uint64_t(linescan::trimmedEnd(d + start, d + std::max(start, next)) - d);
}

std::string_view EventTable::trimmedLine(LineIndex i) const {
    if (i >= lines_)
        return {};
    if (kind_ == Kind::Plain)
        return logtext::trimBlanks(rawLine(i));
    if (records_[i].empty())
        return {};
    return log_->slice(records_[i].pos(), trimmedEnd(i));
}

modLinux::SyslogFields EventTable::fields(LineIndex i) const {
    // Nothing but offsets and ids is stored per line, so the fields are cut again on each call.
    const std::string_view z = trimmedLine(i);
    if (z.empty())
        return {};
    return modLinux::cutSyslogLine(z);
}

std::string EventTable::cellText(LineIndex i, Field f) const {
    return cellText(i, f, std::string::npos);
}

// RowNumber and WholeLine work for both kinds; the other fields need a non-empty syslog record.
// Host and source come from the dictionaries, the rest by cutting the line again; for the message
// the byte limit is applied before special characters are repaired.
std::string EventTable::cellText(LineIndex i, Field f, size_t maxBytes) const {
    if (i >= lines_)
        return {};
    const auto bounded = [maxBytes](std::string_view v) { return std::string(v.substr(0, maxBytes)); };
    switch (f) {
    case Field::RowNumber: return std::to_string(i + 1);
    case Field::WholeLine: return bounded(rawLine(i));
    default: break;
    }
    if (kind_ != Kind::Syslog || records_[i].empty())
        return {};
    const EventRecord& r = records_[i];
    switch (f) {
    case Field::EventNumber: return std::to_string(i + 1);
    case Field::Host: return bounded(hosts_[r.host]);
    case Field::Source: return bounded(sources_[r.source].text);
    case Field::Date: return bounded(fields(i).date);
    case Field::Time: return bounded(fields(i).time);
    case Field::Process: return bounded(fields(i).process);
    case Field::Message: {
        const std::string_view m = fields(i).message.substr(0, maxBytes);
        return modLinux::needsSpecialChars(m) ? modLinux::fnReplaceSpecialChars(m) : std::string(m);
    }
    default: return {};
    }
}

int EventTable::cellIcon(LineIndex i, Field f) const {
    if (i >= lines_ || kind_ != Kind::Syslog || records_[i].empty())
        return -1;
    switch (f) {
    case Field::State: return modLinux::kStateIcon;
    case Field::ProcessIcon: return modLinux::kProcessIcon;
    case Field::SourceIcon: {
        // Icon 0, as given to "unknown", means no icon and is reported as -1 like every other
        // absent icon.
        const int icon = sources_[records_[i].source].icon;
        return icon > 0 ? icon : -1;
    }
    default: return -1;
    }
}

uint64_t EventTable::heapBytes() const {
    // Counts the record array, the capacity of the start offsets, and for each dictionary text its
    // capacity plus the string object; spare capacity of the dictionary vectors is not counted.
    uint64_t n = (kind_ == Kind::Syslog ? lines_ * sizeof(EventRecord) : 0) +
                 starts_.capacity() * sizeof(uint64_t);
    for (const auto& h : hosts_)
        n += h.capacity() + sizeof(h);
    for (const auto& s : sources_)
        n += s.text.capacity() + sizeof(s);
    for (const auto& d : dates_)
        n += d.capacity() + sizeof(d);
    return n;
}

void sortListTexts(std::vector<std::string>& texts) {
    // Orders by the current locale's collation ignoring case, on texts decoded from the ANSI code
    // page. Texts that collate equal fall back to byte order, so the order is total and
    // repeatable; the strings are then moved into that order.
    QCollator coll{QLocale()};
    coll.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QString, size_t>> keyed;
    keyed.reserve(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        keyed.emplace_back(logtext::fromAnsi(texts[i]), i);
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        const int c = coll.compare(a.first, b.first);
        if (c != 0)
            return c < 0;
        return texts[a.second] < texts[b.second];
    });
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (auto& k : keyed)
        out.push_back(std::move(texts[k.second]));
    texts.swap(out);
}

std::string fileSizeText(uint64_t bytes, char decimalPoint) {
    float kb = float(bytes) / 1024.0f;
    const char* unit = " KB";
    float value = kb;
    // Only values above 1024 KB switch to MB, so exactly 1048576 bytes gives "1024.0 KB".
    if (kb > 1024.0f) {
        value = kb / 1024.0f;
        unit = " MB";
    }
    // "0.0#": one or two decimals, rounded half away from zero.
    const long long hundredths = (long long)std::llround(double(value) * 100.0);
    // Example: 1536 bytes gives 150 hundredths and "1.5 KB"; 1050 bytes gives 102.54, rounded to
    // 103, and "1.03 KB"; 0 bytes gives "0.0 KB".
    std::string s = std::to_string(hundredths / 100);
    s.push_back(decimalPoint);
    const int frac = int(hundredths % 100);
    s.push_back(char('0' + frac / 10));
    if (frac % 10)
        s.push_back(char('0' + frac % 10));
    return s + unit;
}

} // namespace logengine
