/*
 * Writes the host and source lists of an analysed syslog as CR LF text files, and sorts Qt string
 * lists without regard to case. ExtractSources deletes the old lists, maps the log, builds a table
 * with the lists gathered and hands it to writeHostAndSourceLists. That function writes
 * sources.txt and then hosts.txt through writeLines. writeLines fills a ".part" file and renames
 * it over the target only when every step succeeded. QuickSortStrings clamps its range and sorts
 * with a case-insensitive QCollator.
 */
#include "app/logs/engine/hostlists.h"

#include <QCollator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modLinux {
namespace {

bool writeLines(const std::string& folder, const char* name, const std::vector<std::string>& lines,
                std::string* error) {
    const std::string path = folder + "/" + name;
    // Written beside the target and renamed over it, so a reader never sees
    // half a list.
    const std::string tmp = path + ".part";
    // Keeps the first failing step's errno; EIO stands in when errno is 0, so a short write still
    // counts as a failure.
    int failure = 0; // the system's reason of the first step that failed
    const auto fail = [&failure] {
        if (!failure) failure = errno ? errno : EIO;
    };
    // Private like every other working file (0600).
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // open's mode applies only when it creates the file and is reduced by the umask, so an
    // existing .part file is forced to 0600 here.
    if (fd >= 0) ::fchmod(fd, 0600);
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) fail();
    // After a successful fdopen the stream owns the descriptor and fclose releases it; only a
    // failed fdopen leaves fd to close here.
    if (fd >= 0 && !f) ::close(fd);
    // Stops at the first failure; a null stream has already set failure, so fwrite never receives
    // null.
    for (size_t i = 0; !failure && i < lines.size(); ++i)
        if (std::fwrite(lines[i].data(), 1, lines[i].size(), f) != lines[i].size() ||
            std::fwrite("\r\n", 1, 2, f) != 2)
            fail();
    // fclose flushes the buffer, so a full disk may only show up here.
    if (f && std::fclose(f) != 0)
        fail();
    if (!failure && std::rename(tmp.c_str(), path.c_str()) != 0)
        fail();
    if (failure) {
        std::remove(tmp.c_str());
        // The reason tells a full disk from a folder that cannot be written.
        if (error)
            *error = "The file " + std::string(name) + " cannot be written in the folder " + folder + ": " +
                     std::strerror(failure);
    }
    return !failure;
}

} // namespace

bool writeHostAndSourceLists(const logengine::EventTable& table, const std::string& folder, std::string* error) {
    for (const char* work : {"/allsources.txt", "/allhosts.txt"})
        std::remove((folder + work).c_str());
    // The && stops at the first failed list: hosts.txt is not attempted when sources.txt fails.
    return writeLines(folder, "sources.txt", table.listSources(), error) &&
           writeLines(folder, "hosts.txt", table.listHosts(), error);
}

std::unique_ptr<logengine::EventTable> ExtractSources(const std::string& sFile, const std::string& folder,
                                                      std::string* error, int threads) {
    // Old lists go first, so a missing, empty or unreadable log leaves no lists behind.
    for (const char* name : {"/allsources.txt", "/sources.txt", "/allhosts.txt", "/hosts.txt"})
        std::remove((folder + name).c_str());
    MappedLog::Status status;
    std::shared_ptr<MappedLog> log = MappedLog::open(sFile, &status);
    if (!log) {
        // A missing file answers null with *error untouched.
        if (status != MappedLog::Status::Missing && error)
            *error = "cannot read " + sFile;
        return nullptr;
    }
    if (log->size() == 0)
        return nullptr;
    if (threads <= 0)
        threads = linescan::defaultThreads();
    auto table = logengine::EventTable::build(log, logengine::EventTable::Kind::Syslog, threads, {}, true);
    if (!writeHostAndSourceLists(*table, folder, error))
        return nullptr;
    return table;
}

namespace {

// Hoare partition quicksort over [low, high]; both scans stop at texts equal to the pivot, so i
// and j stay inside the range. For example, sorting ["b","A","c"] picks pivot "A", swaps items 0
// and 1 into ["A","b","c"], then sorts [0,0] and loops on [1,2].
void quickSort(QStringList& arr, qsizetype low, qsizetype high, const QCollator& order) {
    while (low < high) {
        qsizetype i = low, j = high;
        const QString pivot = arr[low + (high - low) / 2];
        do {
            while (order.compare(arr[i], pivot) < 0)
                ++i;
            while (order.compare(arr[j], pivot) > 0)
                --j;
            if (i <= j) {
                arr.swapItemsAt(i, j);
                ++i;
                --j;
            }
        } while (i <= j);
        // The smaller side recursively, the larger one in this loop: the
        // depth stays logarithmic however the texts lie.
        if (j - low < high - i) {
            quickSort(arr, low, j, order);
            low = i;
        } else {
            quickSort(arr, i, high, order);
            high = j;
        }
    }
}

} // namespace

void QuickSortStrings(QStringList& arr, qsizetype low, qsizetype high) {
    if (low < 0) low = 0;
    // Negative bounds mean the whole list; an empty list gives high = -1, so the next test
    // returns.
    if (high < 0 || high >= arr.size()) high = arr.size() - 1;
    if (high - low < 1) return;
    // The sort is not stable, so texts equal but for case keep no fixed order.
    QCollator order; // the user's locale
    order.setCaseSensitivity(Qt::CaseInsensitive);
    quickSort(arr, low, high, order);
}

} // namespace modLinux
