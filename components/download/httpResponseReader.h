#pragma once
// Incremental reader of one HTTP/1.x response: collects the header across any
// number of pieces, then decodes the body (fixed length, chunked, or up to the
// end of the connection) and hands each body slice to a sink without copying.
//
// Not thread-safe; one reader per response. Feed it bytes in arrival order.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>

namespace tamblin {

// The body length that the values of a response's Content-Length fields
// announce: each value is "n" or a list of equal numbers "n, n", and all of
// them must agree. -1 when there is none, kInvalidLength when they are
// malformed or disagree (such an answer is refused whole).
constexpr qint64 kInvalidLength = -2;
qint64 AnnouncedLength(const QList<QByteArray>& values);

class HttpResponseReader {
public:
    enum class BodyMode { Unknown, Length, Chunked, UntilClose };
    // A sink returns false when it could not store the slice; the reader stops.
    using BodySink = std::function<bool(QByteArrayView slice)>;

    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype kMaxChunkLineBytes = 4096;

    void reset();

    // Takes header bytes until the blank line after the final (non-1xx) header;
    // returns how many bytes of `data` it used. The rest is body.
    qsizetype readHeader(QByteArrayView data);
    // Decodes body bytes; returns how many bytes of `data` it used (bytes after
    // the end of the body are left over). Stops early when the sink refuses.
    qsizetype readBody(QByteArrayView data, const BodySink& sink);

    bool headerComplete() const { return m_headerComplete; }
    bool bodyComplete() const { return m_bodyComplete; }
    bool failed() const { return !m_error.isEmpty(); }
    const QString& errorText() const { return m_error; }
    bool sinkRefused() const { return m_sinkRefused; }

    int statusCode() const { return m_status; }
    const QByteArray& reasonPhrase() const { return m_reason; }
    bool isSuccess() const { return m_status >= 200 && m_status <= 299; }
    BodyMode bodyMode() const { return m_mode; }
    // The announced body size (Content-Length), -1 when none was announced.
    qint64 contentLength() const { return m_contentLength; }
    qint64 bodyBytes() const { return m_bodyBytes; }

private:
    enum class ChunkState { SizeLine, Data, DataEnd, Done };

    bool parseHeader(const QByteArray& header);
    bool fail(const QString& text);
    bool deliver(QByteArrayView slice, const BodySink& sink);
    // Collects one line ended by LF into m_line; true once it is complete.
    bool takeLine(QByteArrayView data, qsizetype& pos);

    QByteArray m_header;
    QByteArray m_line;
    QByteArray m_reason;
    QString m_error;
    int m_status = 0;
    BodyMode m_mode = BodyMode::Unknown;
    ChunkState m_chunkState = ChunkState::SizeLine;
    qint64 m_contentLength = -1;
    qint64 m_chunkLeft = 0;
    qint64 m_bodyBytes = 0;
    bool m_headerComplete = false;
    bool m_bodyComplete = false;
    bool m_sinkRefused = false;
};

} // namespace tamblin
