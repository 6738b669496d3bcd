/*
 * Cuts a file into fixed-size blocks, deflates them on worker threads and hands the compressed
 * bytes out in file order through read(). Workers claim block indexes under one mutex and put each
 * finished block into a ring of m_window slots at index modulo the window. read() waits on m_ready
 * for the slot of m_nextToHand, copies it out, empties the slot and wakes the workers through
 * m_room. A worker claims an index only while it lies less than m_window ahead of the block being
 * handed out, so no slot is filled twice. Any failure sets m_failed, which stops claiming and
 * wakes the consumer.
 */
#include "platform/zip/paralleldeflate.h"

#include "platform/process/processors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

namespace zhqzip {

namespace {
constexpr uint64_t kDictionary = 32 * 1024; // deflate's window
}

struct ParallelDeflate::Block {
    std::vector<char> out;
    uint64_t inputSize = 0;
    uint32_t crc = 0;
    bool failed = false;
    std::string error;
    int err = 0;
};


// Blocks is size/blockSize rounded up, at least 1, so an empty file still yields one final block.
// Example: 2.5 MiB in 1 MiB blocks gives 3 blocks; 4 threads give a window of 12 slots.
ParallelDeflate::ParallelDeflate(int fd, uint64_t size, int level, int threads, uint64_t blockSize)
    : m_fd(fd), m_size(size), m_level(std::clamp(level, 1, 9)), m_blockSize(std::max<uint64_t>(blockSize, 1)),
      m_blocks(std::max<uint64_t>(1, (size + m_blockSize - 1) / m_blockSize)),
      m_window(uint64_t(threads > 0 ? threads : platform::process::usableProcessors()) * 3) {
    m_slots.resize(m_window);
    // One worker per thread, but no more workers than there are blocks.
    const int workers = int(std::min<uint64_t>(m_blocks, m_window / 3));
    m_workers.reserve(size_t(workers));
    for (int i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { work(); });
}

ParallelDeflate::~ParallelDeflate() {
    {
        std::lock_guard lock(m_mutex);
        // Setting the flag under the lock means a worker evaluating its wait condition cannot miss
        // it.
        m_stop = true;
    }
    m_room.notify_all();
    for (auto& t : m_workers)
        t.join();
}

void ParallelDeflate::work() {
    z_stream zs{};
    // Negative window bits make raw deflate with no header, so the blocks can be joined end to
    // end.
    if (deflateInit2(&zs, m_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::lock_guard lock(m_mutex);
        m_failed = true;
        m_ready.notify_all();
        return;
    }
    // Holds up to 32 KiB before the block plus the block itself; reused for every block.
    std::vector<char> input(size_t(m_blockSize + kDictionary));
    for (;;) {
        uint64_t index;
        {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [&] {
                return m_stop || m_failed || m_nextToClaim >= m_blocks || m_nextToClaim < m_nextToHand + m_window;
            });
            // Woken for a reason other than room: stop, failure or nothing left to claim ends the
            // worker.
            if (m_stop || m_failed || m_nextToClaim >= m_blocks) break;
            index = m_nextToClaim++;
        }
        auto block = std::make_unique<Block>();
        deflateBlock(index, *block, input, &zs);
        {
            std::lock_guard lock(m_mutex);
            // The failure flag is set before the block is stored, so the consumer sees it as soon
            // as it wakes.
            if (block->failed) m_failed = true;
            m_slots[size_t(index % m_window)] = std::move(block);
        }
        m_ready.notify_all();
    }
    deflateEnd(&zs);
}

bool ParallelDeflate::deflateBlock(uint64_t index, Block& block, std::vector<char>& input, void* stream) {
    auto* zs = static_cast<z_stream*>(stream);
    const uint64_t start = index * m_blockSize;
    const uint64_t length = start < m_size ? std::min(m_blockSize, m_size - start) : 0;
    // Example: block 1 of 1 MiB blocks reads from 1 MiB minus 32 KiB, so its back references may
    // reach into block 0; block 0 has no dictionary.
    const uint64_t dictionary = std::min(kDictionary, start);
    const bool last = index + 1 == m_blocks;

    uint64_t have = 0;
    const uint64_t want = dictionary + length;
    while (have < want) {
        const ssize_t n = ::pread(m_fd, input.data() + have, size_t(want - have), off_t(start - dictionary + have));
        if (n < 0 && errno == EINTR) continue;
        // A read of zero before all wanted bytes arrive means the file ended early.
        if (n <= 0) {
            block.failed = true;
            block.err = n < 0 ? errno : 0;
            block.error = n < 0 ? std::strerror(errno) : "the file became shorter while it was packed";
            return false;
        }
        have += uint64_t(n);
    }

    // The stream is reused per block; the reset drops the previous block's state before the
    // dictionary is set.
    deflateReset(zs);
    if (dictionary > 0)
        deflateSetDictionary(zs, reinterpret_cast<const Bytef*>(input.data()), uInt(dictionary));
    block.inputSize = length;
    block.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(input.data() + dictionary), uInt(length)));
    // Room for the worst case and the flush marker; grown if ever too small.
    block.out.resize(size_t(deflateBound(zs, uLong(length)) + 16));
    zs->next_in = reinterpret_cast<Bytef*>(input.data() + dictionary);
    zs->avail_in = uInt(length);
    size_t produced = 0;
    for (;;) {
        zs->next_out = reinterpret_cast<Bytef*>(block.out.data() + produced);
        zs->avail_out = uInt(block.out.size() - produced);
        // Every block but the last ends on a byte boundary without the final
        // mark, so the next block's bits follow it directly.
        const int rc = deflate(zs, last ? Z_FINISH : Z_SYNC_FLUSH);
        produced = block.out.size() - zs->avail_out;
        if (rc == Z_STREAM_ERROR) {
            block.failed = true;
            block.error = "the compressor failed";
            return false;
        }
        // A non-last block is done only once its input is used up and output room is left; a full
        // buffer may hold back flush bytes, so the buffer doubles and deflate continues from
        // produced.
        const bool complete = last ? rc == Z_STREAM_END : (zs->avail_in == 0 && zs->avail_out > 0);
        if (complete) break;
        block.out.resize(block.out.size() * 2);
    }
    block.out.resize(produced);
    return true;
}

int64_t ParallelDeflate::read(char* out, uint64_t len) {
    uint64_t copied = 0;
    while (copied < len && m_nextToHand < m_blocks) {
        Block* block;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [&] { return m_slots[size_t(m_nextToHand % m_window)] != nullptr || m_failed; });
            block = m_slots[size_t(m_nextToHand % m_window)].get();
            // An empty slot here means m_failed was set by another block or by a worker that could
            // not start.
            if (!block || block->failed) {
                // A block later in the file may have failed first; report that.
                for (const auto& slot : m_slots)
                    if (slot && slot->failed) block = slot.get();
                m_error = block && block->failed ? block->error : "the compressor failed";
                m_errno = block ? block->err : 0;
                return -1;
            }
        }
        const uint64_t n = std::min<uint64_t>(len - copied, block->out.size() - m_offsetInBlock);
        std::memcpy(out + copied, block->out.data() + m_offsetInBlock, size_t(n));
        copied += n;
        m_offsetInBlock += n;
        if (m_offsetInBlock == block->out.size()) {
            // Appends the block's CRC to the running one, given the block's input length.
            m_crc = uint32_t(crc32_combine(m_crc, block->crc, z_off_t(block->inputSize)));
            m_consumed += block->inputSize;
            m_produced += block->out.size();
            m_offsetInBlock = 0;
            {
                std::lock_guard lock(m_mutex);
                // Emptying the slot and advancing happen under the lock because the workers' wait
                // condition reads m_nextToHand.
                m_slots[size_t(m_nextToHand % m_window)].reset();
                ++m_nextToHand;
            }
            m_room.notify_all();
        }
    }
    return int64_t(copied);
}

} // namespace zhqzip
