/*
 * Maps log files read-only and guards each mapping against SIGBUS when the file shrinks. open maps
 * the file and records its address range in one of 64 slots. A SIGBUS handler, installed once,
 * looks up the faulting address in those slots. On a match it lays zero pages over the mapping
 * from the faulting page to its end and marks the slot stale; any other fault goes to the previous
 * handler. The destructor empties its slot before unmapping. read chooses between the mapping and
 * pread by the warm and stale flags.
 */
#include "app/logs/engine/mappedlog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Registered mappings, read lock-free from the signal handler.
constexpr int kSlots = 64;
// A slot is in use while begin is nonzero; registerRange stores end before begin, so the lock-free
// handler never pairs a new begin with an old end.
struct Slot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> stale{false};
};
Slot g_slots[kSlots];
std::mutex g_slotMutex;
// The SIGBUS disposition in place before installGuard, used for faults outside every slot.
struct sigaction g_previous;
std::once_flag g_installed;

void onSigbus(int sig, siginfo_t* info, void* ctx) {
    const uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& s : g_slots) {
        const uintptr_t b = s.begin.load(std::memory_order_acquire);
        const uintptr_t e = s.end.load(std::memory_order_acquire);
        if (b && addr >= b && addr < e) {
            // The file shrank under us: put zero pages over the rest of the
            // mapping so the read that faulted (and all later ones) succeed.
            const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
            // Rounds down to a page, e.g. with 4096-byte pages 0x12345 gives 0x12000; mmap returns
            // page-aligned mappings, so from stays at or after begin.
            const uintptr_t from = addr & ~(page - 1);
            void* r = mmap(reinterpret_cast<void*>(from), e - from, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (r != MAP_FAILED) {
                s.stale.store(true, std::memory_order_release);
                return;
            }
        }
    }
    // A fault outside a shown log: the handler that was set before this one
    // takes it, else the default action ends the program as the fault asks.
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction) {
            g_previous.sa_sigaction(sig, info, ctx);
            return;
        }
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
        return;
    }
    // With SA_NODEFER the signal is not blocked inside the handler, so raise triggers the default
    // action at once.
    signal(sig, SIG_DFL);
    raise(sig);
}

void installGuard() {
    std::call_once(g_installed, [] {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = onSigbus;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, &g_previous);
    });
}

// Returns -1 when all 64 slots are taken; that mapping then has no guard and stale() stays false.
int registerRange(const char* p, uint64_t len) {
    std::lock_guard lock(g_slotMutex);
    for (int i = 0; i < kSlots; ++i) {
        if (g_slots[i].begin.load() == 0) {
            g_slots[i].stale.store(false);
            g_slots[i].end.store(reinterpret_cast<uintptr_t>(p) + len, std::memory_order_release);
            g_slots[i].begin.store(reinterpret_cast<uintptr_t>(p), std::memory_order_release);
            return i;
        }
    }
    return -1;
}

uint64_t mtimeOf(const struct stat& st) {
    return uint64_t(st.st_mtim.tv_sec) * 1000000000ull + uint64_t(st.st_mtim.tv_nsec);
}

} // namespace

std::shared_ptr<MappedLog> MappedLog::open(const std::string& path, Status* status) {
    auto set = [&](Status s) {
        if (status)
            *status = s;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        set(errno == ENOENT || errno == ENOTDIR ? Status::Missing : Status::Unreadable);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        set(Status::Unreadable);
        return nullptr;
    }
    std::shared_ptr<MappedLog> log(new MappedLog);
    log->path_ = path;
    log->size_ = uint64_t(st.st_size);
    log->mtimeNs_ = mtimeOf(st);
    // An empty file is not mapped (mmap rejects length 0): data_ stays null and no slot is taken.
    if (log->size_ > 0) {
        installGuard();
        void* p = mmap(nullptr, log->size_, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            ::close(fd);
            set(Status::Unreadable);
            return nullptr;
        }
        madvise(p, log->size_, MADV_WILLNEED);
        log->data_ = static_cast<const char*>(p);
        log->mapLength_ = log->size_;
        log->guardSlot_ = registerRange(log->data_, log->size_);
    }
    // The descriptor stays open for read()'s pread and is closed in the destructor.
    log->fd_ = fd;
    set(Status::Ok);
    return log;
}

void MappedLog::warmInBackground(const std::shared_ptr<const MappedLog>& log) {
    if (!log || !log->mapLength_)
        return;
    // Holds only a weak_ptr and locks it per chunk, so the thread never keeps a released log
    // alive.
    std::thread([weak = std::weak_ptr<const MappedLog>(log)] {
        sched_param idle{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
        // For a 100 MB log the chunks start at 0, 32, 64 and 96 MB, the last being 4 MB; at 128 MB
        // warm_ is set.
        constexpr uint64_t kChunk = 32ull << 20;
        for (uint64_t at = 0;; at += kChunk) {
            const std::shared_ptr<const MappedLog> l = weak.lock();
            if (!l || l->stale())
                return;
            if (at >= l->mapLength_) {
                l->warm_.store(true, std::memory_order_release);
                return;
            }
            const uint64_t n = std::min(kChunk, l->mapLength_ - at);
            char* p = const_cast<char*>(l->data_) + at;
#ifdef MADV_POPULATE_READ
            // EINVAL, as from a kernel without MADV_POPULATE_READ, falls through to touching the
            // pages; other errors end the thread without setting warm_.
            if (madvise(p, n, MADV_POPULATE_READ) != 0 && errno != EINVAL)
                return;  // a vanished part: nothing more to warm
#endif
            // And one read per page: under shadow paging the first touch of
            // a page costs even when the kernel has mapped it (the guard
            // covers a file that shrinks meanwhile).
            const long page = sysconf(_SC_PAGESIZE);
            for (uint64_t o = 0; o < n; o += uint64_t(page))
                (void)*static_cast<volatile const char*>(p + o);
        }
    }).detach();
}

// No descriptor, no slot and no mapping: read always slices, stale() is false and changedOnDisk is
// false because path_ is empty.
std::shared_ptr<MappedLog> MappedLog::fromBytes(std::string_view bytes) {
    std::shared_ptr<MappedLog> log(new MappedLog);
    log->owned_.assign(bytes);
    log->data_ = log->owned_.data();
    log->size_ = bytes.size();
    return log;
}

MappedLog::~MappedLog() {
    // The slot is emptied before munmap, so the handler cannot patch a range the address space may
    // reuse.
    if (guardSlot_ >= 0) {
        std::lock_guard lock(g_slotMutex);
        g_slots[guardSlot_].begin.store(0, std::memory_order_release);
        g_slots[guardSlot_].end.store(0, std::memory_order_release);
    }
    if (mapLength_)
        munmap(const_cast<char*>(data_), mapLength_);
    if (fd_ >= 0)
        ::close(fd_);
}

std::string_view MappedLog::read(uint64_t begin, uint64_t end, std::string& buf) const {
    if (end > size_)
        end = size_;
    if (begin >= end)
        return {};
    if (fd_ < 0 || (warm() && !stale()))
        return slice(begin, end);
    const size_t n = size_t(end - begin);
    // The buffer only grows; clearing first avoids copying old bytes, and 25% spare (4 MB asked
    // gives 5 MB) spares regrowth on slightly larger pieces.
    if (buf.size() < n) {
        // Grow with room to spare and without keeping the old bytes.
        buf.clear();
        buf.shrink_to_fit();
        buf.resize(n + n / 4);
    }
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd_, buf.data() + got, n - got, off_t(begin + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += size_t(r);
    }
    // Bytes a shrunken file no longer has read as zeros, like the guard's zero pages.
    if (got < n)
        std::memset(buf.data() + got, 0, n - got);
    return {buf.data(), n};
}

std::string_view MappedLog::slice(uint64_t begin, uint64_t end) const {
    if (end > size_)
        end = size_;
    if (begin > end)
        begin = end;
    return {data_ + begin, size_t(end - begin)};
}

bool MappedLog::changedOnDisk(const std::string& path) const {
    if (path_.empty())
        return false;
    struct stat st;
    // A file that cannot be stat'ed, e.g. deleted, counts as changed.
    if (stat(path.c_str(), &st) != 0)
        return true;
    return uint64_t(st.st_size) != size_ || mtimeOf(st) != mtimeNs_;
}

bool MappedLog::stale() const {
    return guardSlot_ >= 0 && g_slots[guardSlot_].stale.load(std::memory_order_acquire);
}
