/*
 * Test helpers that write zip archives straight through libzip and read or write plain files with
 * QFile. writeRaw stores each entry's name bytes and external attributes exactly as given, so a
 * test can build archives the program must refuse. writeZeros packs one entry from a callback
 * source that makes zero bytes as libzip asks for them, so a huge entry costs almost no memory or
 * disk. Setup failures end the helper through gtest's fatal assertions.
 */
#include "ziptestutil.h"

#include <QFile>
#include <cstring>
#include <gtest/gtest.h>
#include <zip.h>

namespace ziptest {

void writeRaw(const QString& path, const QList<RawEntry>& entries) {
    int err = 0;
    // ZIP_TRUNCATE replaces any archive already at path, so each call starts from no entries.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const RawEntry& e : entries) {
        zip_int64_t idx;
        if (e.directory) {
            // ZIP_FL_ENC_RAW keeps the name's bytes unchanged, so names with odd bytes or folder
            // parts reach the archive as written.
            idx = zip_dir_add(za, e.name.constData(), ZIP_FL_ENC_RAW);
        } else {
            // libzip frees the bytes it is handed, except a buffer of none:
            // an empty entry gets no buffer.
            char* copy = nullptr;
            if (!e.data.isEmpty()) {
                copy = static_cast<char*>(malloc(size_t(e.data.size())));
                memcpy(copy, e.data.constData(), size_t(e.data.size()));
            }
            zip_source_t* src = zip_source_buffer(za, copy, zip_uint64_t(e.data.size()), copy != nullptr);
            idx = zip_file_add(za, e.name.constData(), src, ZIP_FL_ENC_RAW);
            // Unix mode in the high 16 bits, DOS attributes in the low 16: 0100644 with 0x10 gives
            // 0100644 << 16 | 0x10. Directory entries keep libzip's default attributes.
            zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, e.opsys,
                                             e.unixMode << 16 | e.dosAttributes);
        }
        // A fatal assertion here leaves only this helper; the calling test goes on.
        ASSERT_GE(idx, 0) << zip_strerror(za);
    }
    ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

namespace {
struct Zeros {
    int64_t size;
    int64_t pos = 0;
};
// The callback behind writeZeros; z counts how many zero bytes it has handed out so far.
zip_int64_t zerosSource(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* z = static_cast<Zeros*>(ud);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        z->pos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // At most what is left: with size 10 and len 4, reads return 4, 4, 2 and then 0, which
        // ends the data.
        const auto n = zip_int64_t(std::min<int64_t>(int64_t(len), z->size - z->pos));
        memset(data, 0, size_t(n));
        z->pos += n;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = zip_uint64_t(z->size);
        st->valid |= ZIP_STAT_SIZE;
        // Only the size is marked valid; libzip works out the rest while it packs.
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The list of commands this source answers; -1 ends it.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return -1;
    }
}
} // namespace

void writeZeros(const QString& path, const QByteArray& name, int64_t size) {
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    Zeros zeros{size};
    // libzip reads the source while zip_close writes the archive, so zeros must stay in scope
    // until then, as it does.
    zip_source_t* src = zip_source_function(za, zerosSource, &zeros);
    const zip_int64_t idx = zip_file_add(za, name.constData(), src, 0);
    ASSERT_GE(idx, 0);
    // Deflate at level 1 packs the zeros fast and very small.
    zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 1);
    ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so it compares equal to empty content.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // QFile flushes and closes when f leaves scope.
    f.write(data);
}

} // namespace ziptest
