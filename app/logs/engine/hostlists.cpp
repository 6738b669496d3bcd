#include "app/logs/engine/hostlists.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modLinux {
namespace {

bool writeLines(const std::string& path, const std::vector<std::string>& lines, std::string* error) {
    // Written beside the target and renamed over it, so a reader never sees
    // half a list.
    const std::string tmp = path + ".part";
    // Private like every other working file (0600).
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::fchmod(fd, 0600);
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !f) ::close(fd);
    bool ok = f != nullptr;
    for (size_t i = 0; ok && i < lines.size(); ++i)
        ok = std::fwrite(lines[i].data(), 1, lines[i].size(), f) == lines[i].size() &&
             std::fwrite("\r\n", 1, 2, f) == 2;
    if (f && std::fclose(f) != 0)
        ok = false;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        std::remove(tmp.c_str());
        if (error)
            *error = "cannot write " + path;
    }
    return ok;
}

} // namespace

bool writeHostAndSourceLists(const logengine::EventTable& table, const std::string& folder, std::string* error) {
    for (const char* work : {"/allsources.txt", "/allhosts.txt"})
        std::remove((folder + work).c_str());
    return writeLines(folder + "/sources.txt", table.listSources(), error) &&
           writeLines(folder + "/hosts.txt", table.listHosts(), error);
}

std::unique_ptr<logengine::EventTable> ExtractSources(const std::string& sFile, const std::string& folder,
                                                      std::string* error, int threads) {
    for (const char* name : {"/allsources.txt", "/sources.txt", "/allhosts.txt", "/hosts.txt"})
        std::remove((folder + name).c_str());
    MappedLog::Status status;
    std::shared_ptr<MappedLog> log = MappedLog::open(sFile, &status);
    if (!log) {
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

} // namespace modLinux
