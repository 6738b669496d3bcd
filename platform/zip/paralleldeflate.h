#pragma once

// One raw deflate stream of a file, made on all cores: the file is cut into
// blocks that worker threads deflate at the same time, each primed with the
// last 32 KiB of the block before it and ended on a byte boundary (a sync
// flush), so the blocks joined in order are the one stream any inflater
// reads. The CRC-32 of the whole file is joined from the blocks' own.
//
// The consumer reads the stream in order from one thread; only a window of
// blocks is ever held in memory, however large the file.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zhqzip {

class ParallelDeflate {
public:
    // Deflates `size` bytes of the open file `fd` (read with pread, so the
    // caller keeps the descriptor) at `level` (1-9).
    ParallelDeflate(int fd, uint64_t size, int level, int threads = 0, uint64_t blockSize = kBlockSize);
    ~ParallelDeflate(); // stops the workers, also in mid-stream
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // Copies up to `len` further bytes of the stream into `out`: the count,
    // 0 at its end, -1 on a failure (then `error()` says why and errno-like
    // `systemError()` holds the cause of a failed read).
    int64_t read(char* out, uint64_t len);

    // Input bytes whose output has been handed out so far.
    uint64_t consumed() const { return m_consumed; }
    // Valid once read() has returned 0.
    uint32_t crc() const { return m_crc; }
    uint64_t compressedSize() const { return m_produced; }
    const std::string& error() const { return m_error; }
    int systemError() const { return m_errno; }

    static constexpr uint64_t kBlockSize = uint64_t(1) << 20;

private:
    struct Block;
    void work();
    bool deflateBlock(uint64_t index, Block& block, std::vector<char>& input, void* stream);

    const int m_fd;
    const uint64_t m_size;
    const int m_level;
    const uint64_t m_blockSize;
    const uint64_t m_blocks;
    const uint64_t m_window;

    std::mutex m_mutex;
    std::condition_variable m_ready;   // a block was finished
    std::condition_variable m_room;    // the consumer took a block
    std::vector<std::unique_ptr<Block>> m_slots;
    uint64_t m_nextToClaim = 0;
    uint64_t m_nextToHand = 0; // the block the consumer reads from
    bool m_stop = false;
    bool m_failed = false;
    std::vector<std::thread> m_workers;

    // Consumer side (one thread).
    uint64_t m_offsetInBlock = 0;
    uint64_t m_consumed = 0;
    uint64_t m_produced = 0;
    uint32_t m_crc = 0;
    std::string m_error;
    int m_errno = 0;
};

} // namespace zhqzip
