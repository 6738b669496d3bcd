#include "app/logs/engine/eventfilter.h"

#include "app/logs/engine/eventsearch.h"
#include "app/logs/engine/text1252.h"
#include "platform/io/writeall.h"

#include <QStringMatcher>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace logengine {
namespace {

// Rows per piece of work: whole words of the bit sets, so pieces never share one.
constexpr qint64 kPiece = 64 * 1024;

// Per id of a host or source list, whether its text, trimmed of blanks,
// equals the value (byte classes compared when `anyCase`). Empty when no
// text of the code page equals the value: then no line passes.
template <class List, class TextOf>
std::vector<uint8_t> idsOf(const List& list, const QString& value, bool anyCase, TextOf textOf) {
    std::vector<uint8_t> ids;
    const std::string bytes = logtext::toAnsi(value);
    if (logtext::fromAnsi(bytes) != value)
        return ids;  // a character the code page lacks: no log text equals it
    ids.assign(list.size(), 0);
    auto same = [&](std::string_view text) {
        if (!anyCase)
            return text == bytes;
        if (text.size() != bytes.size())
            return false;
        for (size_t k = 0; k < text.size(); ++k)
            if (TextMatcher::classOf(uint8_t(text[k])) != TextMatcher::classOf(uint8_t(bytes[k])))
                return false;
        return true;
    };
    for (size_t i = 0; i < list.size(); ++i)
        ids[i] = same(logtext::trimBlanks(textOf(list[i])));
    return ids;
}

// Whether a text criterion looks at the cell trimmed of blanks: only a
// needle that starts or ends with a blank can tell the two apart.
bool edgeBlank(const QString& needle) {
    return !needle.isEmpty() && (needle.front() == QLatin1Char(' ') || needle.back() == QLatin1Char(' '));
}

// The criteria made ready for one table: ids, per-date answers, matchers.
// Hosts and sources are compared trimmed, sources without regard to case
// (the source list is lower case, the log keeps its case). Process and
// message texts are compared trimmed when `trimmedTexts`.
class Tester {
public:
    Tester(const EventTableModel& m, const FilterCriteria& c, bool trimmedTexts)
        : m_(m), c_(c), t_(m.table()), process_(c.process), message_(c.message),
          processPlain_(c.process, Qt::CaseInsensitive), messagePlain_(c.message, Qt::CaseInsensitive),
          trimProcess_(trimmedTexts && edgeBlank(c.process)), trimMessage_(trimmedTexts && edgeBlank(c.message)) {
        syslog_ = t_ && t_->kind() == EventTable::Kind::Syslog;
        if (syslog_) {
            if (c.host)
                hosts_ = idsOf(t_->hosts(), *c.host, false, [](const std::string& s) -> const std::string& { return s; });
            if (c.source)
                sources_ = idsOf(t_->sources(), *c.source, true,
                                 [](const SourceEntry& s) -> const std::string& { return s.text; });
            if (c.dates) {
                dateKeeps_.resize(t_->dates().size(), 0);
                for (size_t id = 1; id < dateKeeps_.size(); ++id)
                    dateKeeps_[id] = c.dates->keeps(gridDateToInteger(t_->dates()[id]));
            }
        }
        for (const char* key : {"date", "host", "source", "process", "eventnumber", "message"})
            cols_.push_back(m.columnIndex(QString::fromLatin1(key)));
        slowAll_ = m.anyCellTextSet();
    }

    // Whether base row `base` meets every criterion.
    bool passes(qint64 base) const {
        const qint64 line = m_.lineOfBase(base);
        if (line < 0 || !syslog_ || slowAll_)
            return passesCells(base);
        const EventRecord& rec = t_->record(uint64_t(line));
        const bool empty = rec.empty();
        // An empty line's cells are all empty: only a blank host or source
        // keeps it.
        if (c_.host && !(empty ? c_.host->isEmpty() : hasId(hosts_, rec.host)))
            return false;
        if (c_.source && !(empty ? c_.source->isEmpty() : hasId(sources_, rec.source)))
            return false;
        if (c_.events) {
            const uint64_t n = empty ? 0 : uint64_t(line) + 1;
            if (n < c_.events->first || n > c_.events->second)
                return false;
        }
        if (!c_.process.isEmpty() && !contains(uint64_t(line), Field::Process, process_, trimProcess_))
            return false;
        if (!c_.message.isEmpty() && !contains(uint64_t(line), Field::Message, message_, trimMessage_))
            return false;
        if (c_.dates) {
            bool keep;
            if (!empty && rec.date() != 0)
                keep = dateKeeps_[rec.date()];
            else
                keep = c_.dates->keeps(empty ? 0 : gridDateToInteger(modLinux::syslogDate(t_->trimmedLine(uint64_t(line)))));
            if (!keep)
                return false;
        }
        return true;
    }

private:
    static bool hasId(const std::vector<uint8_t>& ids, uint32_t id) { return id < ids.size() && ids[id]; }

    bool contains(uint64_t line, Field f, const TextMatcher& m, bool trim) const {
        if (!trim)
            return cellContains(*t_, line, f, m);
        return m.find(logtext::trimBlanks(t_->cellText(line, f))) != std::string_view::npos;
    }

    QString cell(qint64 base, int k) const {
        return cols_[size_t(k)] < 0 ? QString() : m_.baseCellText(base, cols_[size_t(k)]);
    }
    QString trimmedCell(qint64 base, int k) const {
        return logtext::fromAnsi(logtext::trimBlanks(logtext::toAnsi(cell(base, k))));
    }
    QString textCell(qint64 base, int k, bool trim) const { return trim ? trimmedCell(base, k) : cell(base, k); }

    // The same tests on the texts the grid shows (rows set cell by cell).
    bool passesCells(qint64 row) const {
        if (c_.host && trimmedCell(row, 1) != *c_.host)
            return false;
        if (c_.source && trimmedCell(row, 2).compare(*c_.source, Qt::CaseInsensitive) != 0)
            return false;
        if (c_.events) {
            const std::string digits = cell(row, 4).trimmed().toStdString();
            const uint64_t n = std::strtoull(digits.c_str(), nullptr, 10);
            if (n < c_.events->first || n > c_.events->second)
                return false;
        }
        if (!c_.process.isEmpty() && processPlain_.indexIn(textCell(row, 3, trimProcess_)) < 0)
            return false;
        if (!c_.message.isEmpty() && messagePlain_.indexIn(textCell(row, 5, trimMessage_)) < 0)
            return false;
        if (c_.dates && !c_.dates->keeps(gridDateToInteger(logtext::toAnsi(cell(row, 0)))))
            return false;
        return true;
    }

    const EventTableModel& m_;
    const FilterCriteria& c_;
    const EventTable* t_;
    bool syslog_ = false;
    bool slowAll_ = false;
    std::vector<uint8_t> hosts_, sources_;  // by id: meets the criterion
    std::vector<uint8_t> dateKeeps_;
    TextMatcher process_, message_;
    QStringMatcher processPlain_, messagePlain_;
    bool trimProcess_, trimMessage_;
    std::vector<int> cols_;
};

// Bits by base row of the rows that meet every criterion; hidden rows count
// as failing when `skipHidden`.
std::vector<uint64_t> passBits(const EventTableModel& m, const FilterCriteria& c, bool skipHidden,
                               std::atomic<uint64_t>* rowsDone) {
    const qint64 rows = m.rows();
    std::vector<uint64_t> bits(size_t(rows + 63) / 64, 0);
    // Rows written to the filter file are compared by their trimmed texts,
    // and so are the rows of a rebuilt view (the grid shows them trimmed).
    const Tester tester(m, c, !skipHidden || m.showsChosenLines());
    const int pieces = int((rows + kPiece - 1) / kPiece);
    linescan::parallelFor(pieces, linescan::defaultThreads(), [&](int p) {
        const qint64 b = qint64(p) * kPiece, e = std::min(rows, b + kPiece);
        for (qint64 base = b; base < e; ++base)
            if (!(skipHidden && m.baseHidden(base)) && tester.passes(base))
                bits[size_t(base) >> 6] |= 1ull << (base & 63);
        if (rowsDone)
            rowsDone->fetch_add(uint64_t(e - b), std::memory_order_relaxed);
    });
    return bits;
}

std::string_view trimmed(std::string_view s) {
    return logtext::trimBlanks(s);
}

// The bytes of a run of records, written by hand: room is made once per
// record, then fields are copied in without further checks.
class OutBuf {
public:
    void clear() { size_ = 0; }
    size_t size() const { return size_; }
    const char* data() const { return buf_.get(); }
    // At least `n` bytes of room after the end.
    char* room(size_t n) {
        if (cap_ - size_ < n) {
            const size_t cap = std::max(cap_ * 2, size_ + n + 4096);
            std::unique_ptr<char[]> grown(new char[cap]);
            if (size_)
                std::memcpy(grown.get(), buf_.get(), size_);
            buf_ = std::move(grown);
            cap_ = cap;
        }
        return buf_.get() + size_;
    }
    void setEnd(char* end) { size_ = size_t(end - buf_.get()); }
    void append(std::string_view s) {
        std::memcpy(room(s.size()), s.data(), s.size());
        size_ += s.size();
    }

private:
    std::unique_ptr<char[]> buf_;
    size_t size_ = 0, cap_ = 0;
};

char* put(char* at, std::string_view s) {
    // An empty view may have no data at all, which memcpy must not be given.
    if (!s.empty()) std::memcpy(at, s.data(), s.size());
    return at + s.size();
}

char* putLine(char* at, std::string_view text) {
    at = put(at, trimmed(text));
    *at++ = '\r';
    *at++ = '\n';
    return at;
}

// A number with a blank each side, as its own line: " 123 \r\n".
constexpr size_t kNumberLine = 26;
char* putNumber(char* at, int64_t n) {
    char digits[24];
    char* d = digits + sizeof digits;
    uint64_t u = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
    do {
        *--d = char('0' + u % 10);
        u /= 10;
    } while (u);
    *at++ = ' ';
    if (n < 0)
        *at++ = '-';
    at = put(at, std::string_view(d, size_t(digits + sizeof digits - d)));
    return put(at, " \r\n");
}

// One text per id, packed one after the other.
class Texts {
public:
    void add(std::string_view s) {
        bytes_.append(s);
        ends_.push_back(bytes_.size());
    }
    std::string_view operator[](uint32_t id) const {
        const size_t b = id ? ends_[id - 1] : 0;
        return std::string_view(bytes_).substr(b, ends_[id] - b);
    }
    size_t size() const { return ends_.size(); }

private:
    std::string bytes_;
    std::vector<size_t> ends_;
};

// The records of the filter file. Rows of a syslog table are written from
// the table's line and, for host and source, from lines made once per id;
// rows whose cells were set one by one (or of another table) from the texts
// the grid shows.
class RecordWriter {
public:
    explicit RecordWriter(const EventTableModel& m) : m_(m), t_(m.table()) {
        for (const char* key : {"date", "time", "host", "sourceicon", "source", "process", "eventnumber", "message"})
            cols_.push_back(m.columnIndex(QString::fromLatin1(key)));
        slowAll_ = m.anyCellTextSet() || !t_ || t_->kind() != EventTable::Kind::Syslog;
        if (slowAll_)
            return;
        std::string line;
        for (const std::string& h : t_->hosts()) {
            line.assign(trimmed(h));
            line += "\r\n";
            hosts_.add(line);
        }
        for (uint32_t id = 0; id < t_->sources().size(); ++id) {
            const SourceEntry& e = t_->source(id);
            char number[kNumberLine];
            line.assign(number, size_t(putNumber(number, (e.icon > 0 ? e.icon : -1) + 1) - number));
            line += trimmed(e.text);
            line += "\r\n 53 \r\n";
            sources_.add(line);
        }
    }

    // True when every record is written from the table's lines: the file
    // then holds nothing a reader would not find in the table.
    bool fromTable() const { return !slowAll_; }

    // Asks for the bytes of a row's line some records ahead of their use:
    // kept lines lie far apart in the log, each one a trip to memory.
    void prefetch(qint64 row) const {
        const qint64 line = slowAll_ ? -1 : m_.lineOfRow(row);
        if (line < 0)
            return;
        const char* p = t_->log().data() + t_->record(uint64_t(line)).pos();
        __builtin_prefetch(p);
        __builtin_prefetch(p + 64);
        __builtin_prefetch(p + 128);
    }

    // Appends the record of display row `row`; returns the line it names by
    // its event number, or -1 when it names none.
    qint64 write(qint64 row, OutBuf& out) const {
        const qint64 line = m_.lineOfRow(row);
        if (line < 0 || slowAll_) {
            writeCells(row, out);
            return -1;
        }
        const EventRecord& rec = t_->record(uint64_t(line));
        if (rec.empty()) {
            out.append(" 51 \r\n\r\n\r\n\r\n 0 \r\n\r\n 53 \r\n\r\n 0 \r\n\r\n");
            return -1;
        }
        const std::string_view z = t_->trimmedLine(uint64_t(line));
        const modLinux::SyslogFields f = modLinux::cutSyslogLine(z);
        const std::string_view host = hosts_[rec.host], source = sources_[rec.source];
        // Every field but host and source is a part of the line, and the
        // message's repair only drops bytes.
        char* at = out.room(z.size() + host.size() + source.size() + kNumberLine + 16);
        at = put(at, " 51 \r\n");
        at = putLine(at, f.date);
        at = putLine(at, f.time);
        at = put(at, host);
        at = put(at, source);
        at = putLine(at, f.process);
        at = putNumber(at, line + 1);
        if (rec.special()) {
            at = putLine(at, modLinux::fnReplaceSpecialChars(f.message));
        } else {
            at = putLine(at, f.message);
        }
        out.setEnd(at);
        return line;
    }

private:
    void writeCells(qint64 row, OutBuf& out) const {
        auto text = [&](int k) {
            return cols_[size_t(k)] < 0 ? std::string() : logtext::toAnsi(m_.cellText(row, cols_[size_t(k)]));
        };
        const std::string texts[6] = {text(0), text(1), text(2), text(4), text(5), text(7)};
        const std::string number = text(6);
        size_t need = 6 + 6 + 2 * kNumberLine + 6 * 2;
        for (const std::string& s : texts)
            need += s.size();
        char* at = out.room(need);
        at = put(at, " 51 \r\n");
        at = putLine(at, texts[0]);
        at = putLine(at, texts[1]);
        at = putLine(at, texts[2]);
        at = putNumber(at, (cols_[3] < 0 ? -1 : m_.cellIcon(row, cols_[3])) + 1);
        at = putLine(at, texts[3]);
        at = put(at, " 53 \r\n");
        at = putLine(at, texts[4]);
        at = putNumber(at, std::strtoll(std::string(trimmed(number)).c_str(), nullptr, 10));
        at = putLine(at, texts[5]);
        out.setEnd(at);
    }

    const EventTableModel& m_;
    const EventTable* t_;
    std::vector<int> cols_;
    bool slowAll_ = false;
    Texts hosts_;    // "host\r\n"
    Texts sources_;  // " icon + 1 \r\nsource\r\n 53 \r\n"
};

// The number at the start of a text; blanks before the digits are skipped
// (a blank is the space, nothing else).
uint64_t numericValue(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    uint64_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        n = n * 10 + uint64_t(s[i] - '0');
    return n;
}

} // namespace

int monthValue(std::string_view a) {
    if (a.size() < 3)
        return 0;
    char k[4] = {char(logtext::foldAscii(uint8_t(a[0]))), char(logtext::foldAscii(uint8_t(a[1]))),
                 char(logtext::foldAscii(uint8_t(a[2]))), 0};
    static const struct {
        const char* name;
        int value;
    } months[] = {{"jan", 100}, {"feb", 200}, {"mar", 300}, {"apr", 400}, {"may", 500}, {"mai", 500},
                  {"jun", 600}, {"jul", 700}, {"aug", 800}, {"sep", 900}, {"oct", 1000}, {"okt", 1000},
                  {"nov", 1100}, {"dec", 1200}, {"dez", 1200}};
    for (const auto& m : months)
        if (std::memcmp(k, m.name, 3) == 0)
            return m.value;
    return 0;
}

int gridDateToInteger(std::string_view d) {
    const std::string_view s = trimmed(d);
    const int month = monthValue(s);
    if (s.size() <= 3)
        return month;
    return month + int(std::min<uint64_t>(numericValue(s.substr(3)), 9999));
}

bool DaySpan::keeps(int md) const {
    switch (kind) {
    case Kind::Within: return md >= from && md <= to;
    case Kind::AcrossYearEnd: return (md >= from && md <= kLastDay) || (md >= kFirstDay && md <= to);
    case Kind::EveryDay: return md >= kFirstDay && md <= kLastDay;
    }
    return false;
}

DaySpan DaySpan::between(int y1, int m1, int d1, int y2, int m2, int d2) {
    DaySpan s;
    s.from = m1 * 100 + d1;
    s.to = m2 * 100 + d2;
    if (y2 <= y1)
        s.kind = Kind::Within;
    else if (y2 == y1 + 1 && s.to < s.from)
        s.kind = Kind::AcrossYearEnd;
    else
        s.kind = Kind::EveryDay;
    return s;
}

bool FilterCriteria::any() const {
    return host || source || events || dates || !process.isEmpty() || !message.isEmpty();
}

std::vector<uint64_t> failingRows(const EventTableModel& m, const FilterCriteria& c, std::atomic<uint64_t>* rowsDone) {
    std::vector<uint64_t> bits = passBits(m, c, true, rowsDone);
    const qint64 rows = m.rows();
    for (size_t w = 0; w < bits.size(); ++w) {
        bits[w] = ~bits[w];
        if (qint64(w + 1) * 64 > rows)
            bits[w] &= (rows & 63) ? (1ull << (rows & 63)) - 1 : ~0ull;
    }
    return bits;
}

std::vector<uint32_t> matchingRows(const EventTableModel& m, const FilterCriteria& c, std::atomic<uint64_t>* rowsDone) {
    const std::vector<uint64_t> bits = passBits(m, c, false, rowsDone);
    // Display rows in pieces on all cores: each piece counts its matches,
    // then writes them at its place in the result.
    const qint64 rows = m.rows();
    const int pieces = int((rows + kPiece - 1) / kPiece);
    auto passes = [&](qint64 r) {
        const qint64 base = m.baseRow(r);
        return (bits[size_t(base) >> 6] >> (base & 63)) & 1;
    };
    std::vector<size_t> at(size_t(pieces) + 1, 0);
    const int threads = linescan::defaultThreads();
    linescan::parallelFor(pieces, threads, [&](int p) {
        const qint64 b = qint64(p) * kPiece, e = std::min(rows, b + kPiece);
        size_t n = 0;
        for (qint64 r = b; r < e; ++r)
            n += passes(r);
        at[size_t(p) + 1] = n;
    });
    for (size_t p = 0; p < size_t(pieces); ++p)
        at[p + 1] += at[p];
    std::vector<uint32_t> out(at.back());
    linescan::parallelFor(pieces, threads, [&](int p) {
        const qint64 b = qint64(p) * kPiece, e = std::min(rows, b + kPiece);
        uint32_t* to = out.data() + at[size_t(p)];
        for (qint64 r = b; r < e; ++r)
            if (passes(r))
                *to++ = uint32_t(r);
    });
    return out;
}

bool writeFilterFile(const std::string& path, const EventTableModel& m, const std::vector<uint32_t>& rows,
                     std::string* error, std::optional<FilterFileRows>* readBack) {
    if (readBack)
        readBack->reset();
    const std::string part = path + ".tmp";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    // Runs of rows go to the workers in order. A worker formats its run, then
    // waits until the run before it has its size, which gives its own place
    // in the file, and writes it there while the next runs are formatted.
    const RecordWriter writer(m);
    FilterFileRows back;
    if (readBack && writer.fromTable())
        back.lines.assign(rows.size(), FilterFileRows::kNoLine);
    std::vector<std::vector<FilterFileRows::Own>> own;
    constexpr size_t kRun = 16384;
    const size_t runs = (rows.size() + kRun - 1) / kRun;
    constexpr uint64_t kOpen = UINT64_MAX;
    std::unique_ptr<std::atomic<uint64_t>[]> ends(new std::atomic<uint64_t>[runs ? runs : 1]);
    for (size_t k = 0; k < runs; ++k)
        ends[k].store(kOpen, std::memory_order_relaxed);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<int> failure{0};
    const int workers = int(std::min<size_t>(size_t(linescan::defaultThreads()), std::max<size_t>(runs, 1)));
    own.resize(size_t(workers));
    std::atomic<int> worker{0};
    linescan::parallelFor(workers, workers, [&](int) {
        const int w = worker++;
        OutBuf out;
        for (size_t k = next++; k < runs && !failed.load(std::memory_order_relaxed); k = next++) {
            out.clear();
            const size_t b = k * kRun, e = std::min(rows.size(), b + kRun);
            constexpr size_t kAhead = 8;
            for (size_t i = b; i < std::min(e, b + kAhead); ++i)
                writer.prefetch(qint64(rows[i]));
            for (size_t i = b; i < e; ++i) {
                if (i + kAhead < e)
                    writer.prefetch(qint64(rows[i + kAhead]));
                const qint64 line = writer.write(qint64(rows[i]), out);
                if (back.lines.empty())
                    continue;
                if (line >= 0)
                    back.lines[i] = uint32_t(line);
                else
                    own[size_t(w)].push_back({uint32_t(i), -1, "0", {}});  // an empty line
            }
            uint64_t at = 0;
            if (k > 0) {
                ends[k - 1].wait(kOpen, std::memory_order_acquire);
                at = ends[k - 1].load(std::memory_order_acquire);
            }
            // Published before writing, so no later run waits on a failure.
            ends[k].store(at + out.size(), std::memory_order_release);
            ends[k].notify_all();
            if (!platform::io::writeAllAt(fd, out.data(), out.size(), at)) {
                failure = errno;
                failed = true;
            }
        }
    });
    int code = failed ? (failure ? failure.load() : EIO) : 0;
    if (::close(fd) != 0 && !code)
        code = errno;
    if (!code && std::rename(part.c_str(), path.c_str()) != 0)
        code = errno;
    if (code) {
        if (error)
            *error = std::strerror(code);
        std::remove(part.c_str());
        return false;
    }
    if (readBack && writer.fromTable()) {
        for (auto& list : own)
            back.own.insert(back.own.end(), list.begin(), list.end());
        std::sort(back.own.begin(), back.own.end(),
                  [](const FilterFileRows::Own& a, const FilterFileRows::Own& b) { return a.row < b.row; });
        *readBack = std::move(back);
    }
    return true;
}

bool readFilterFile(const std::string& path, const EventTable* table, FilterFileRows& out,
                    std::atomic<uint64_t>* bytesDone, std::string* error) {
    out = {};
    MappedLog::Status status;
    const std::shared_ptr<MappedLog> file = MappedLog::open(path, &status);
    if (!file) {
        if (error)
            *error = status == MappedLog::Status::Missing ? "file not found" : "file cannot be read";
        return false;
    }
    const std::string_view all = file->bytes();
    const bool syslog = table && table->kind() == EventTable::Kind::Syslog;
    // Pieces of the file that start at line starts; each counts its lines,
    // then reads the records that start in it (the last may run past its end).
    const int threads = linescan::defaultThreads();
    const int pieces = int(std::clamp<uint64_t>(all.size() >> 20, 1, uint64_t(threads) * 4));
    std::vector<size_t> bound(size_t(pieces) + 1, all.size());
    bound[0] = 0;
    for (int k = 1; k < pieces; ++k) {
        size_t at = std::max(bound[size_t(k) - 1], all.size() * size_t(k) / size_t(pieces));
        const size_t nl = at == 0 ? 0 : all.find('\n', at - 1);
        bound[size_t(k)] = nl == std::string_view::npos ? all.size() : nl + 1;
    }
    std::vector<uint64_t> linesBefore(size_t(pieces) + 1, 0);
    linescan::parallelFor(pieces, threads, [&](int k) {
        const char* b = all.data() + bound[size_t(k)];
        linesBefore[size_t(k) + 1] = uint64_t(std::count(b, all.data() + bound[size_t(k) + 1], '\n'));
    });
    for (int k = 0; k < pieces; ++k)
        linesBefore[size_t(k) + 1] += linesBefore[size_t(k)];
    const uint64_t lineCount = linesBefore.back() + (!all.empty() && all.back() != '\n' ? 1 : 0);
    if (lineCount % 10 != 0) {
        if (error)
            *error = "the file ends inside a record";
        return false;
    }
    out.lines.assign(size_t(lineCount / 10), FilterFileRows::kNoLine);
    std::vector<std::vector<FilterFileRows::Own>> own(static_cast<size_t>(pieces));
    std::vector<std::vector<std::pair<uint32_t, int>>> icons(static_cast<size_t>(pieces));
    std::atomic<uint64_t> read{0};
    linescan::parallelFor(pieces, threads, [&](int k) {
        size_t at = bound[size_t(k)];
        auto nextLine = [&](std::string_view& line) {
            const void* nl = std::memchr(all.data() + at, '\n', all.size() - at);
            const size_t end = nl ? size_t(static_cast<const char*>(nl) - all.data()) : all.size();
            line = all.substr(at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            at = std::min(all.size(), end + 1);
        };
        std::string_view l[10];
        uint64_t lineNo = linesBefore[size_t(k)];
        uint64_t pending = 0;
        for (; lineNo % 10 != 0 && at < bound[size_t(k) + 1]; ++lineNo)
            nextLine(l[0]);
        while (at < bound[size_t(k) + 1]) {
            const size_t from = at;
            for (auto& line : l)
                nextLine(line);
            const uint32_t row = uint32_t(lineNo / 10);
            lineNo += 10;
            const uint64_t number = numericValue(l[8]);
            const int icon = int(numericValue(l[4])) - 1;
            if (syslog && number >= 1 && number <= table->lineCount()) {
                out.lines[row] = uint32_t(number - 1);
                if (table->cellIcon(number - 1, Field::SourceIcon) != icon)
                    icons[size_t(k)].emplace_back(row, icon);
            } else {
                FilterFileRows::Own o{row, icon, std::string(trimmed(l[8])), {}};
                const int textLines[6] = {1, 2, 3, 5, 7, 9};
                for (int t = 0; t < 6; ++t)
                    o.texts[t] = std::string(l[textLines[t]]);
                own[size_t(k)].push_back(std::move(o));
            }
            pending += at - from;
            if (bytesDone && pending >= (1u << 20)) {
                bytesDone->store(read.fetch_add(pending, std::memory_order_relaxed) + pending, std::memory_order_relaxed);
                pending = 0;
            }
        }
        read.fetch_add(pending, std::memory_order_relaxed);
    });
    for (int k = 0; k < pieces; ++k) {
        for (auto& o : own[size_t(k)])
            out.own.push_back(std::move(o));
        out.icons.insert(out.icons.end(), icons[size_t(k)].begin(), icons[size_t(k)].end());
    }
    if (bytesDone)
        bytesDone->store(all.size(), std::memory_order_relaxed);
    return true;
}

} // namespace logengine
