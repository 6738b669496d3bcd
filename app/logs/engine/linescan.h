#pragma once
// Line cutting shared by every pass: a line ends at LF, CR LF or a lone CR.
// A file of n line ends holds n lines, plus one when bytes follow the last
// line end; an empty file holds none.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace linescan {

// First CR or LF in [p, end), or end.
const char* findEol(const char* p, const char* end);
// Position just after the line end that starts at eol (end stays end).
inline const char* skipEol(const char* eol, const char* end) {
    if (eol >= end)
        return end;
    if (*eol == '\r' && eol + 1 < end && eol[1] == '\n')
        return eol + 2;
    return eol + 1;
}
// End of a line that starts at `begin` (at no blank), trimmed of its line
// end and trailing blanks, given where the next line's text starts: a few
// bytes looked at backwards instead of the whole line.
inline const char* trimmedEnd(const char* begin, const char* next) {
    const char* q = next;
    while (q > begin && q[-1] == ' ')  // the next line's leading blanks
        --q;
    if (q > begin && q[-1] == '\n')
        --q;
    if (q > begin && q[-1] == '\r')
        --q;
    while (q > begin && q[-1] == ' ')
        --q;
    return q;
}
// Start of the first line that begins at or after `pos` (pos itself when a
// line starts there).
uint64_t lineStartAtOrAfter(const char* data, uint64_t size, uint64_t pos);
// Number of line ends whose last byte lies in [begin, end); CR LF counts once.
uint64_t countEols(const char* data, uint64_t size, uint64_t begin, uint64_t end);

// The file split at line starts into pieces for worker threads.
struct Plan {
    std::vector<uint64_t> bounds;     // pieces+1 offsets, bounds[0] = 0, back() = size
    std::vector<uint64_t> firstLine;  // pieces+1 line indexes, back() = total lines
    uint64_t lines() const { return firstLine.empty() ? 0 : firstLine.back(); }
};
// Counts the lines of data in parallel; `onBytes` (may be empty) is called
// from the workers with the number of bytes just finished.
// Pieces are about pieceBytes long (a few MB; tests use tiny ones). With a
// reader, the pieces are counted in the bytes it gives (data is then only
// used to find the piece borders).
using PieceReader = std::function<std::string_view(uint64_t begin, uint64_t end, std::string& buf)>;
Plan plan(const char* data, uint64_t size, int threads,
          const std::function<void(uint64_t)>& onBytes = {}, uint64_t pieceBytes = 4ull << 20,
          const PieceReader& reader = {});

// Runs fn(task) for task in [0, tasks) on up to `threads` threads.
void parallelFor(int tasks, int threads, const std::function<void(int)>& fn);
// The same on the kept workers only: false (and nothing run) while they
// are busy with another pass, for work the caller may as well do alone.
bool parallelForIfIdle(int tasks, int threads, const std::function<void(int)>& fn);
int defaultThreads();

} // namespace linescan
