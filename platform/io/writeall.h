#pragma once
// Writing a whole buffer to a file descriptor: write and pwrite may write
// less than asked, or be interrupted by a signal, and are called again for
// the rest. Both return false with errno set when the rest cannot be written
// (a write that makes no progress counts as EIO).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <unistd.h>

namespace platform::io {

namespace detail {
// Calls write(data, size, done) for the rest until all of it is written;
// done counts the bytes already written.
template <class Write> bool writeEach(const void* data, size_t size, Write write) {
    const char* p = static_cast<const char*>(data);
    uint64_t done = 0;
    while (size > 0) {
        const ssize_t n = write(p, size, done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        size -= size_t(n);
        done += uint64_t(n);
    }
    return true;
}
} // namespace detail

inline bool writeAll(int fd, const void* data, size_t size) {
    return detail::writeEach(data, size, [fd](const char* p, size_t n, uint64_t) { return ::write(fd, p, n); });
}

inline bool writeAllAt(int fd, const void* data, size_t size, uint64_t offset) {
    return detail::writeEach(data, size, [fd, offset](const char* p, size_t n, uint64_t done) {
        return ::pwrite(fd, p, n, off_t(offset + done));
    });
}

} // namespace platform::io
