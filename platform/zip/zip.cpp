#include "platform/zip/zip.h"

#include "platform/io/writeall.h"
#include "platform/zip/paralleldeflate.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace zhqzip {
namespace {

QByteArray fsPath(const QString& path) {
    return QFile::encodeName(path);
}

Outcome fail(int32_t code, const QString& message) {
    Outcome o;
    o.code = code;
    o.message = message;
    return o;
}

QString libzipText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Maps a libzip error to our code: format faults are "damaged", the rest by kind.
int32_t codeFor(int zipError) {
    switch (zipError) {
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_EOF:
    case ZIP_ER_ENCRNOTSUPP:
        return ErrDamaged;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return ErrPassword;
    case ZIP_ER_CANCELLED:
        return ErrCancelled;
    case ZIP_ER_WRITE:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_RENAME:
    case ZIP_ER_CLOSE:
        return ErrWrite;
    default:
        return ErrOpen;
    }
}

struct Archive {
    zip_t* za = nullptr;
    ~Archive() {
        if (za) zip_discard(za);
    }
};

bool maskMatches(const QString& mask, const QString& name) {
    const QString m = mask.trimmed();
    if (m.isEmpty() || m == QLatin1String("*") || m == QLatin1String("*.*")) return true;
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(m),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

// A bare file name: no folder part, no "." or "..", no control characters.
bool isBareName(const QByteArray& raw) {
    if (raw.isEmpty() || raw.size() > 255 || raw == "." || raw == "..") return false;
    for (char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

// Plain file by its attributes: the file type of a Unix mode must be a
// regular file or none at all (tools that write archives from memory record
// only the permission bits), and the DOS directory bit must be clear.
bool isPlainFile(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
    if (attributes & 0x10) return false; // FILE_ATTRIBUTE_DIRECTORY
    if (opsys == ZIP_OPSYS_UNIX) {
        const mode_t type = (attributes >> 16) & S_IFMT;
        if (type != 0 && type != S_IFREG) return false;
    }
    return true;
}

struct Planned {
    zip_uint64_t index;
    QString name;
    int64_t size;
    zip_stat_t stat;
};

// One entry being unpacked into an open file, and how it went.
struct Unpack {
    Unpack(zip_t* archive, const Planned& e, const QByteArray& pw, int file, const Progress& p, int64_t all,
           int64_t& sum)
        : za(archive), entry(e), password(pw), fd(file), progress(p), total(all), done(sum) {}
    zip_t* za;
    const Planned& entry;
    const QByteArray& password;
    int fd;
    const Progress& progress;
    int64_t total;
    int64_t& done;
    int64_t got = 0;
    int32_t problemCode = Ok;
    QString problem;
    QString message; // replaces the usual one when set

    void failWith(int32_t code, const QString& why) {
        problemCode = code;
        problem = why;
    }
    // Counts bytes written; false once the callback asked to stop.
    bool advance(int64_t n) {
        got += n;
        done += n;
        if (progress && !progress(done, total)) {
            failWith(ErrCancelled, QStringLiteral("cancelled"));
            return false;
        }
        return true;
    }
};

// The usual way: libzip inflates and checks the CRC as the bytes stream by.
void unpackStreaming(Unpack& u) {
    zip_file_t* zf = u.password.isEmpty()
                         ? zip_fopen_index(u.za, u.entry.index, 0)
                         : zip_fopen_index_encrypted(u.za, u.entry.index, 0, u.password.constData());
    if (!zf) {
        const int ze = zip_error_code_zip(zip_get_error(u.za));
        u.failWith(codeFor(ze) == ErrOpen ? ErrDamaged : codeFor(ze), QString::fromUtf8(zip_strerror(u.za)));
        u.message =
            QStringLiteral("The archive entry \"%1\" cannot be read: %2").arg(u.entry.name, u.problem);
        return;
    }
    std::vector<char> buffer(size_t(1) << 18);
    for (;;) {
        const zip_int64_t n = zip_fread(zf, buffer.data(), buffer.size());
        if (n < 0) {
            const int ze = zip_error_code_zip(zip_file_get_error(zf));
            u.failWith(codeFor(ze) == ErrOpen ? ErrDamaged : codeFor(ze),
                       QString::fromUtf8(zip_file_strerror(zf)));
            break;
        }
        if (n == 0) break;
        if (u.got + n > u.entry.size) { // more data than the directory declares
            u.failWith(ErrDamaged, QStringLiteral("more data than declared"));
            break;
        }
        if (!platform::io::writeAll(u.fd, buffer.data(), size_t(n))) {
            u.failWith(ErrWrite, QString::fromLocal8Bit(strerror(errno)));
            break;
        }
        if (!u.advance(n)) break;
    }
    zip_fclose(zf);
}

// A deflated entry inflated with libdeflate, several times faster than
// zlib, in the pieces the stream itself marks: a stream packed on all cores
// ends every block with a sync flush (an empty stored block, whose length
// bytes read 00 00 FF FF) on a byte boundary. Each piece is inflated on its
// own behind a stored block that holds the last 32 KiB before it, which its
// back references may reach, and before an empty final block. Only a few MiB
// are held whatever the entry's size.
//
// The marker bytes can also occur by chance inside packed data; such a cut
// fails to inflate and the piece is extended to the next marker. A stream
// without markers (deflated in one piece, as other tools and earlier versions
// do), any failure, or a CRC that does not match sends the entry to the
// streaming path from its start, which then has the last word.
class PieceInflater {
public:
    explicit PieceInflater(Unpack& u) : m_u(u), m_inflater(libdeflate_alloc_decompressor()) {}
    ~PieceInflater() {
        if (m_zf) zip_fclose(m_zf);
        if (m_inflater) libdeflate_free_decompressor(m_inflater);
    }
    PieceInflater(const PieceInflater&) = delete;
    PieceInflater& operator=(const PieceInflater&) = delete;

    // True when the entry is unpacked, or failed in a way the streaming path
    // would not mend (a write failure, a cancel).
    bool run() {
        const zip_stat_t& st = m_u.entry.stat;
        const zip_uint64_t needed = ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
        if (!m_inflater || (st.valid & needed) != needed || st.comp_method != ZIP_CM_DEFLATE) return false;
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return false;
        m_zf = zip_fopen_index(m_u.za, m_u.entry.index, ZIP_FL_COMPRESSED);
        if (!m_zf) return false;
        // Buffers as large as the entry needs, up to their caps: a small
        // entry costs little memory. They are not cleared first.
        m_inCap = size_t(std::min<zip_uint64_t>(st.comp_size + 1, kWindow));
        m_outCap = size_t(std::min<int64_t>(m_u.entry.size, int64_t(kMaxPlain)));
        m_in.reset(new char[m_inCap]);
        m_out.reset(new char[kWindowBytes + m_outCap]);
        m_piece.reserve(m_inCap + kWindowBytes + 16);
        uint32_t crc = 0;
        for (;;) {
            if (!fill()) return false;
            if (m_begin == m_end) break; // all packed bytes used
            const size_t plain = inflateNext();
            if (plain == kFailed) return false;
            const char* data = m_out.get() + m_dictSize;
            crc = uint32_t(libdeflate_crc32(crc, data, plain));
            if (!platform::io::writeAll(m_u.fd, data, plain)) {
                m_u.failWith(ErrWrite, QString::fromLocal8Bit(strerror(errno)));
                return true;
            }
            if (!m_u.advance(int64_t(plain))) return true;
            keepDictionary(plain);
            if (m_last) break;
        }
        return m_last && m_u.got == m_u.entry.size && crc == st.crc;
    }

private:
    static constexpr size_t kFailed = size_t(-1);
    static constexpr size_t kWindowBytes = 32768;        // deflate's reach back
    static constexpr size_t kWindow = size_t(8) << 20;   // packed bytes held
    static constexpr size_t kMaxPlain = size_t(8) << 20; // longest piece, plain

    // Keeps at least half a window of packed bytes ahead, as far as there are.
    bool fill() {
        if (m_eof || m_end - m_begin >= m_inCap / 2) return true;
        std::memmove(m_in.get(), m_in.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
        while (m_end < m_inCap && !m_eof) {
            const zip_int64_t n = zip_fread(m_zf, m_in.get() + m_end, m_inCap - m_end);
            if (n < 0) return false;
            if (n == 0) m_eof = true;
            m_end += size_t(n);
        }
        return true;
    }

    // Inflates the next piece into m_out behind the dictionary: its plain
    // size, or kFailed.
    size_t inflateNext() {
        static const char kMarker[] = {0, 0, char(0xff), char(0xff)};
        const char* base = m_in.get();
        for (size_t from = m_begin + 1;;) {
            const void* hit = from < m_end ? ::memmem(base + from, m_end - from, kMarker, 4) : nullptr;
            if (!hit) {
                // No further cut in the window: the rest must be the last
                // piece, which ends with the stream's final block.
                if (!m_eof) return kFailed;
                const size_t plain = tryPiece(m_end, false);
                if (plain != kFailed) {
                    m_begin = m_end;
                    m_last = true;
                }
                return plain;
            }
            const size_t cut = size_t(static_cast<const char*>(hit) - base) + 4;
            const size_t plain = tryPiece(cut, true);
            if (plain != kFailed) {
                m_begin = cut;
                return plain;
            }
            from = cut - 3; // a false cut: look further
        }
    }

    size_t tryPiece(size_t cut, bool closeIt) {
        if (cut - m_begin > m_inCap) return kFailed;
        // A stored block with the dictionary, the piece, an empty final block.
        m_piece.clear();
        const auto n = uint16_t(m_dictSize);
        const char head[] = {0, char(n & 0xff), char(n >> 8), char(~n & 0xff), char((~n >> 8) & 0xff)};
        m_piece.insert(m_piece.end(), head, head + sizeof head);
        m_piece.insert(m_piece.end(), m_out.get(), m_out.get() + m_dictSize);
        m_piece.insert(m_piece.end(), m_in.get() + m_begin, m_in.get() + cut);
        if (closeIt) {
            const char tail[] = {1, 0, 0, char(0xff), char(0xff)};
            m_piece.insert(m_piece.end(), tail, tail + sizeof tail);
        }
        const auto left = size_t(m_u.entry.size - m_u.got);
        size_t produced = 0;
        const libdeflate_result r =
            libdeflate_deflate_decompress(m_inflater, m_piece.data(), m_piece.size(), m_out.get(),
                                          m_dictSize + std::min(left, m_outCap), &produced);
        if (r != LIBDEFLATE_SUCCESS || produced < m_dictSize) return kFailed;
        return produced - m_dictSize;
    }

    // The last 32 KiB inflated so far move to the front of m_out.
    void keepDictionary(size_t plain) {
        const size_t total = m_dictSize + plain;
        const size_t keep = std::min(total, kWindowBytes);
        std::memmove(m_out.get(), m_out.get() + total - keep, keep);
        m_dictSize = keep;
    }

    Unpack& m_u;
    libdeflate_decompressor* m_inflater;
    zip_file_t* m_zf = nullptr;
    std::unique_ptr<char[]> m_in, m_out;
    std::vector<char> m_piece;
    size_t m_inCap = 0, m_outCap = 0, m_begin = 0, m_end = 0, m_dictSize = 0;
    bool m_eof = false, m_last = false;
};

// The fast way where it applies; else, or when it gives up, the streaming
// way from the entry's start.
void unpackEntry(Unpack& u) {
    if (u.password.isEmpty()) {
        PieceInflater fast(u);
        if (fast.run()) return;
        if (u.problemCode != Ok) return;
        if (::ftruncate(u.fd, 0) != 0 || ::lseek(u.fd, 0, SEEK_SET) != 0) {
            u.failWith(ErrWrite, QString::fromLocal8Bit(strerror(errno)));
            return;
        }
        u.done -= u.got;
        u.got = 0;
    }
    unpackStreaming(u);
}

struct ProgressState {
    const Progress* progress;
    int64_t total;
    int64_t done = 0;
    bool cancelled = false;
};

// A file read for packing. Reading it ourselves reports progress byte by
// byte (libzip's own progress comes per entry) and lets a cancel stop at once.
// With a deflate level the reader hands libzip the finished deflate stream,
// made on all cores, and tells it so; libzip then stores it as it is.
struct FileReader {
    QByteArray path;
    int64_t size = 0;
    time_t mtime = 0;
    int level = 0; // 0: libzip gets the plain bytes
    ProgressState* state = nullptr;
    int fd = -1;
    std::unique_ptr<ParallelDeflate> deflater;
    bool deflated = false; // the whole stream was handed out
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    zip_error_t error;
    FileReader() { zip_error_init(&error); }
    ~FileReader() {
        if (fd >= 0) ::close(fd);
        zip_error_fini(&error);
    }
};

zip_int64_t readFile(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* r = static_cast<FileReader*>(ud);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        r->fd = ::open(r->path.constData(), O_RDONLY | O_CLOEXEC);
        if (r->fd < 0) {
            zip_error_set(&r->error, ZIP_ER_OPEN, errno);
            return -1;
        }
        r->deflated = false;
        if (r->level > 0) r->deflater = std::make_unique<ParallelDeflate>(r->fd, uint64_t(r->size), r->level);
        return 0;
    case ZIP_SOURCE_READ: {
        if (r->state->cancelled) {
            zip_error_set(&r->error, ZIP_ER_CANCELLED, 0);
            return -1;
        }
        if (r->deflater) {
            const uint64_t before = r->deflater->consumed();
            const int64_t n = r->deflater->read(static_cast<char*>(data), len);
            if (n < 0) {
                zip_error_set(&r->error, ZIP_ER_READ, r->deflater->systemError());
                return -1;
            }
            if (n == 0) {
                r->deflated = true;
                r->crc = r->deflater->crc();
                r->compressedSize = r->deflater->compressedSize();
            }
            r->state->done += int64_t(r->deflater->consumed() - before);
            const Progress& progress = *r->state->progress;
            if (progress && !progress(r->state->done, r->state->total)) r->state->cancelled = true;
            return n;
        }
        ssize_t n;
        do {
            n = ::read(r->fd, data, len);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            zip_error_set(&r->error, ZIP_ER_READ, errno);
            return -1;
        }
        r->state->done += n;
        const Progress& progress = *r->state->progress;
        if (progress && !progress(r->state->done, r->state->total)) r->state->cancelled = true;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        r->deflater.reset(); // stops its workers before the file goes
        if (r->fd >= 0) ::close(r->fd);
        r->fd = -1;
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = zip_uint64_t(r->size);
        st->mtime = r->mtime;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        if (r->level > 0) {
            st->comp_method = ZIP_CM_DEFLATE;
            st->valid |= ZIP_STAT_COMP_METHOD;
            if (r->deflated) {
                st->crc = r->crc;
                st->comp_size = r->compressedSize;
                st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
            }
        }
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&r->error, data, len);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&r->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

bool canEncrypt() {
    return zip_encryption_method_supported(ZIP_EM_AES_256, 1) != 0;
}

Outcome writeArchive(const QString& archive, const QList<Entry>& entries, int rate, const QString& password,
                     const Progress& progress) {
    if (archive.isEmpty() || entries.isEmpty()) return fail(ErrArgument, QStringLiteral("Nothing to write."));
    if (rate < 0 || rate > 9)
        return fail(ErrArgument, QStringLiteral("Compression rate %1 is out of range.").arg(rate));
    if (!password.isEmpty() && !canEncrypt())
        return fail(ErrArgument, QStringLiteral("This system's zip library cannot encrypt."));

    int64_t total = 0;
    for (const Entry& e : entries) {
        const QFileInfo fi(e.sourcePath);
        if (!fi.isFile())
            return fail(ErrOpen, QStringLiteral("The file %1 does not exist.").arg(e.sourcePath));
        if (e.name.isEmpty() || e.name.startsWith(QLatin1Char('/')) ||
            e.name.split(QLatin1Char('/')).contains(QLatin1String("..")))
            return fail(ErrArgument, QStringLiteral("The entry name %1 is not allowed.").arg(e.name));
        total += fi.size();
    }

    // libzip writes the archive under a temporary name in the same folder and
    // renames it over the target only in zip_close; zip_discard leaves the
    // target untouched.
    ProgressState state{&progress, total};
    std::vector<std::unique_ptr<FileReader>> readers; // outlive the archive handle below
    int err = 0;
    Archive a;
    a.za = zip_open(fsPath(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!a.za)
        return fail(codeFor(err) == ErrOpen ? ErrWrite : codeFor(err),
                    QStringLiteral("The archive %1 cannot be created: %2").arg(archive, libzipText(err)));

    Outcome result;
    for (const Entry& e : entries) {
        auto reader = std::make_unique<FileReader>();
        const QFileInfo fi(e.sourcePath);
        reader->path = fsPath(e.sourcePath);
        reader->size = fi.size();
        reader->mtime = time_t(fi.lastModified().toSecsSinceEpoch());
        reader->level = password.isEmpty() ? rate : 0; // encrypted entries: libzip deflates, then encrypts
        reader->state = &state;
        zip_source_t* src = zip_source_function(a.za, readFile, reader.get());
        if (!src)
            return fail(ErrOpen, QStringLiteral("The file %1 cannot be read: %2")
                                     .arg(e.sourcePath, QString::fromUtf8(zip_strerror(a.za))));
        readers.push_back(std::move(reader));
        const zip_int64_t idx =
            zip_file_add(a.za, e.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(src);
            return fail(ErrWrite, QStringLiteral("The entry %1 cannot be added: %2")
                                      .arg(e.name, QString::fromUtf8(zip_strerror(a.za))));
        }
        zip_set_file_compression(a.za, zip_uint64_t(idx), rate == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 zip_uint32_t(rate));
        zip_file_set_external_attributes(a.za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t(S_IFREG | 0644) << 16);
        if (!password.isEmpty() && zip_file_set_encryption(a.za, zip_uint64_t(idx), ZIP_EM_AES_256,
                                                           password.toUtf8().constData()) != 0)
            return fail(ErrWrite, QStringLiteral("The entry %1 cannot be encrypted.").arg(e.name));
        result.entries << e.name;
    }

    zip_register_cancel_callback_with_state(
        a.za, [](zip_t*, void* ud) { return static_cast<ProgressState*>(ud)->cancelled ? 1 : 0; }, nullptr,
        &state);
    if (zip_close(a.za) != 0) {
        const int ze = zip_error_code_zip(zip_get_error(a.za));
        const QString text = QString::fromUtf8(zip_strerror(a.za));
        if (state.cancelled || ze == ZIP_ER_CANCELLED)
            return fail(ErrCancelled, QStringLiteral("Writing %1 was cancelled.").arg(archive));
        return fail(codeFor(ze) == ErrOpen ? ErrWrite : codeFor(ze),
                    QStringLiteral("The archive %1 cannot be written: %2").arg(archive, text));
    }
    a.za = nullptr;

    // Read back the directory: a short or unreadable result counts as failed.
    QString error;
    if (entryNames(archive, &error) != result.entries) {
        QFile::remove(archive);
        return fail(ErrWrite,
                    QStringLiteral("The archive %1 was not written completely. %2").arg(archive, error));
    }
    return result;
}

QStringList entryNames(const QString& archive, QString* error) {
    int err = 0;
    Archive a;
    a.za = zip_open(fsPath(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!a.za) {
        if (error) *error = libzipText(err);
        return {};
    }
    QStringList names;
    const zip_int64_t n = zip_get_num_entries(a.za, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        names << QString::fromUtf8(zip_get_name(a.za, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
    return names;
}

Outcome extract(const QString& archive, const QString& targetFolder, const QString& mask,
                const QString& password, const ExtractLimits& limits, const Progress& progress,
                const QString& spaceFolder) {
    if (!QFileInfo(targetFolder).isDir())
        return fail(ErrWrite, QStringLiteral("The folder %1 does not exist.").arg(targetFolder));
    if (!QFileInfo(archive).isFile())
        return fail(ErrOpen, QStringLiteral("The archive %1 does not exist.").arg(archive));

    int err = 0;
    Archive a;
    a.za = zip_open(fsPath(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!a.za) {
        if (err == ZIP_ER_EXISTS) // libzip's own check of the directory
            return fail(ErrUnsafeEntry, QStringLiteral("The archive holds an entry name twice."));
        const int32_t code = codeFor(err);
        return fail(code == ErrOpen && err != ZIP_ER_OPEN && err != ZIP_ER_READ && err != ZIP_ER_NOENT
                        ? ErrDamaged
                        : code,
                    QStringLiteral("%1 is not a readable zip archive: %2").arg(archive, libzipText(err)));
    }

    const zip_int64_t count = zip_get_num_entries(a.za, 0);
    if (count > limits.maxEntries)
        return fail(ErrTooLarge, QStringLiteral("The archive holds %1 entries; at most %2 are accepted.")
                                     .arg(count)
                                     .arg(limits.maxEntries));

    // Check everything before the first byte is written.
    std::vector<Planned> plan;
    QStringList seen;
    int64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto idx = zip_uint64_t(i);
        const QByteArray raw(zip_get_name(a.za, idx, ZIP_FL_ENC_RAW));
        const QString name = QString::fromUtf8(zip_get_name(a.za, idx, ZIP_FL_ENC_GUESS));
        if (!isBareName(raw) || name.contains(QLatin1Char('/')))
            return fail(ErrUnsafeEntry,
                        QStringLiteral("The archive holds the entry \"%1\", which is not a plain file name.")
                            .arg(name));
        if (!isPlainFile(a.za, idx))
            return fail(
                ErrUnsafeEntry,
                QStringLiteral("The archive entry \"%1\" is a link, a folder or a device, not a file.")
                    .arg(name));
        if (seen.contains(name, Qt::CaseInsensitive))
            return fail(ErrUnsafeEntry,
                        QStringLiteral("The archive holds the entry \"%1\" twice.").arg(name));
        seen << name;
        zip_stat_t st;
        if (zip_stat_index(a.za, idx, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
            !(st.valid & ZIP_STAT_COMP_SIZE))
            return fail(ErrDamaged, QStringLiteral("The archive entry \"%1\" is damaged.").arg(name));
        if (!maskMatches(mask, name)) continue;
        const auto size = int64_t(st.size);
        if (size < 0 || size > limits.maxEntrySize)
            return fail(
                ErrTooLarge,
                QStringLiteral("The archive entry \"%1\" would expand to %2 bytes; at most %3 are accepted.")
                    .arg(name)
                    .arg(size)
                    .arg(limits.maxEntrySize));
        if (size >= limits.ratioCheckFrom &&
            (st.comp_size == 0 || size / int64_t(st.comp_size) > limits.maxRatio))
            return fail(
                ErrTooLarge,
                QStringLiteral("The archive entry \"%1\" would expand from %2 to %3 bytes, far more than "
                               "any log packs; it is refused.")
                    .arg(name)
                    .arg(st.comp_size)
                    .arg(size));
        total += size;
        if (total > limits.maxTotalSize)
            return fail(
                ErrTooLarge,
                QStringLiteral("The archive would expand to more than %1 bytes.").arg(limits.maxTotalSize));
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE &&
            password.isEmpty())
            return fail(ErrPassword, QStringLiteral("The archive entry \"%1\" needs a password.").arg(name));
        plan.push_back({idx, name, size, st});
    }

    // The unpacked files and a reserve of 16 MiB must fit; the message names
    // that whole amount and what is free.
    const QStorageInfo storage(targetFolder);
    const int64_t needed = total + (int64_t(16) << 20);
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < needed)
        return fail(ErrNoSpace,
                    QStringLiteral("The folder %1 has not enough free space: unpacking needs %2 bytes free "
                                   "(%3 bytes of files and 16 MiB to spare), and %4 bytes are free.")
                        .arg(spaceFolder.isEmpty() ? targetFolder : spaceFolder)
                        .arg(needed)
                        .arg(total)
                        .arg(storage.bytesAvailable()));

    Outcome result;
    QStringList written;
    auto undo = [&](int32_t code, const QString& message) {
        for (const QString& f : written)
            QFile::remove(f);
        return fail(code, message);
    };
    int64_t done = 0;
    const QByteArray pw = password.toUtf8();
    for (const Planned& p : plan) {
        const QString outPath = QDir(targetFolder).filePath(p.name);
        const QByteArray out = fsPath(outPath);
        ::unlink(out.constData()); // replace, and never write through a link left there
        const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const QString reason = QString::fromLocal8Bit(strerror(errno));
            if (!spaceFolder.isEmpty())
                return undo(ErrWrite, QStringLiteral("The file %1 cannot be written in the folder %2: %3")
                                          .arg(p.name, spaceFolder, reason));
            return undo(ErrWrite, QStringLiteral("The file %1 cannot be written: %2").arg(outPath, reason));
        }
        written << outPath;
        Unpack u(a.za, p, pw, fd, progress, total, done);
        unpackEntry(u);
        if (::close(fd) != 0 && u.problemCode == Ok)
            u.failWith(ErrWrite, QString::fromLocal8Bit(strerror(errno)));
        if (u.problemCode == Ok && u.got != p.size)
            u.failWith(ErrDamaged, QStringLiteral("size differs from the declared one"));
        if (u.problemCode != Ok)
            return undo(
                u.problemCode,
                u.message.isEmpty()
                    ? QStringLiteral("The archive entry \"%1\" cannot be unpacked: %2").arg(p.name, u.problem)
                    : u.message);
        result.entries << p.name;
    }
    return result;
}

// ----- The component calls -------------------------------------------------
namespace {
struct ComponentState {
    int32_t language = 0;
    int rate = 6;
    QString baseFolder;
    QString lastError;
};
thread_local ComponentState component;

int32_t remember(const Outcome& o) {
    component.lastError = o.message;
    return o.code;
}

Entry entryFor(const QString& file) {
    const QString abs = QFileInfo(file).absoluteFilePath();
    if (!component.baseFolder.isEmpty()) {
        const QString rel = QDir(component.baseFolder).relativeFilePath(abs);
        if (!rel.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(rel)) return {abs, rel};
    }
    return {abs, QFileInfo(abs).fileName()};
}
} // namespace

void SetLanguage(int32_t language) {
    component.language = language;
}

void SetCompressionRate(int32_t rate) {
    component.rate = qBound(0, int(rate), 9);
}

void SaveFolderLocation(const QString& folder) {
    component.baseFolder = folder;
}

int32_t ZipFile(const QString& archive, const QString& file, const QString&, int32_t, int32_t) {
    return remember(writeArchive(archive, {entryFor(file)}, component.rate));
}

int32_t ZipAddFile(const QString& archive, const QString& file, int32_t, int32_t) {
    if (!QFileInfo(archive).isFile()) return ZipFile(archive, file, {}, 1, 0);
    const Entry e = entryFor(file);
    if (!QFileInfo(e.sourcePath).isFile())
        return remember(fail(ErrOpen, QStringLiteral("The file %1 does not exist.").arg(file)));
    int err = 0;
    Archive a;
    a.za = zip_open(fsPath(archive).constData(), ZIP_CHECKCONS, &err);
    if (!a.za) return remember(fail(codeFor(err), QStringLiteral("%1: %2").arg(archive, libzipText(err))));
    zip_source_t* src = zip_source_file(a.za, fsPath(e.sourcePath).constData(), 0, -1);
    const zip_int64_t idx =
        src ? zip_file_add(a.za, e.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (idx < 0) {
        if (src) zip_source_free(src);
        return remember(fail(ErrWrite, QString::fromUtf8(zip_strerror(a.za))));
    }
    zip_set_file_compression(a.za, zip_uint64_t(idx), component.rate == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             zip_uint32_t(component.rate));
    zip_file_set_external_attributes(a.za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX,
                                     zip_uint32_t(S_IFREG | 0644) << 16);
    if (zip_close(a.za) != 0)
        return remember(
            fail(ErrWrite, QStringLiteral("%1: %2").arg(archive, QString::fromUtf8(zip_strerror(a.za)))));
    a.za = nullptr;
    return remember({});
}

int32_t UnZipEx(const QString& archive, const QString& targetFolder, const QString& mask, int32_t,
                const QString& password, int32_t, int32_t) {
    if (!QDir().mkpath(targetFolder))
        return remember(fail(ErrWrite, QStringLiteral("The folder %1 cannot be created.").arg(targetFolder)));
    return remember(extract(archive, targetFolder, mask, password));
}

QString LastErrorText() {
    return component.lastError;
}

} // namespace zhqzip
