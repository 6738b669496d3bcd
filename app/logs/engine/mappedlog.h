#pragma once
// A log file held read-only in memory: mapped from disk (page-cache backed,
// so it costs no private memory) or, for tests and fuzzing, an owned buffer.
//
// A mapped file that another program truncates while we still show it would
// normally kill the process (SIGBUS) on the next read. Every mapping is
// registered with a process-wide guard that replaces vanished pages by zero
// pages instead, and marks the mapping stale; readers then see NUL bytes,
// never a crash.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class MappedLog {
public:
    enum class Status { Ok, Missing, Unreadable };

    // Maps the whole file. An empty file gives an empty, valid log.
    static std::shared_ptr<MappedLog> open(const std::string& path, Status* status = nullptr);
    // Keeps a copy of the bytes (tests, fuzzing, small logs).
    static std::shared_ptr<MappedLog> fromBytes(std::string_view bytes);

    ~MappedLog();
    MappedLog(const MappedLog&) = delete;
    MappedLog& operator=(const MappedLog&) = delete;

    const char* data() const { return data_; }
    uint64_t size() const { return size_; }
    std::string_view bytes() const { return {data_, size_t(size_)}; }
    std::string_view slice(uint64_t begin, uint64_t end) const;
    // The bytes [begin, end) for a pass over the whole file: read into buf
    // with pread (no page faults on the mapping, which costs more than the
    // copy), or straight from memory for a log held in memory or once all
    // its pages are mapped (warm()). Bytes a shrunken file no longer has read
    // as zeros.
    std::string_view read(uint64_t begin, uint64_t end, std::string& buf) const;

    // Identity of the file as mapped (size and modification time in ns), to
    // tell whether it changed on disk since.
    uint64_t mtimeNs() const { return mtimeNs_; }
    bool changedOnDisk() const { return changedOnDisk(path_); }
    // The same for the file at `path`: a mapped file that was renamed (a
    // staged log moved into the working folder) is still the one mapped.
    bool changedOnDisk(const std::string& path) const;
    // True once the guard had to patch a vanished page of this mapping.
    bool stale() const;

    // Maps the file's pages into the process on an idle-priority thread, so
    // the first search over the whole log does not pay a page fault per few
    // pages. Stops early when the log is released.
    static void warmInBackground(const std::shared_ptr<const MappedLog>& log);
    // True once warmInBackground has mapped every page.
    bool warm() const { return warm_.load(std::memory_order_acquire); }
    const std::string& path() const { return path_; }

private:
    MappedLog() = default;
    const char* data_ = nullptr;
    uint64_t size_ = 0;
    uint64_t mapLength_ = 0;
    uint64_t mtimeNs_ = 0;
    int guardSlot_ = -1;
    int fd_ = -1;
    std::string path_;
    std::string owned_;
    mutable std::atomic<bool> warm_{false};
};
