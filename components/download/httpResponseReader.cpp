/*
 * Turns the raw bytes of one HTTP/1.x response into a status, a body mode and body slices for a
 * sink. readHeader buffers bytes in m_header until the blank line. parseHeader then reads the
 * status line and the Content-Length and Transfer-Encoding fields to choose the body mode.
 * readBody decodes the body in that mode; for chunked bodies a small state machine keeps partial
 * lines in m_line across calls. The first error text sticks and stops both readers, and a refusing
 * sink also stops readBody. Callers feed readHeader until headerComplete, then pass its leftover
 * bytes to readBody.
 */
#include "components/download/httpResponseReader.h"

#include <QList>

namespace tamblin {

namespace {

// Strips spaces and tabs on both sides and a trailing CR, so the CR of a CRLF line goes; a leading
// CR stays.
QByteArrayView trimmed(QByteArrayView v) {
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t'))
        v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
        v.chop(1);
    return v;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits only, at most 18 of them (fits qint64); -1 when malformed.
qint64 parseDecimal(QByteArrayView v) {
    if (v.isEmpty() || v.size() > 18) return -1;
    qint64 n = 0;
    for (char c : v) {
        if (!isDigit(c)) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// A chunk size: hex digits, at most 15 (no overflow); -1 when malformed.
qint64 parseHex(QByteArrayView v) {
    if (v.isEmpty() || v.size() > 15) return -1;
    qint64 n = 0;
    for (char c : v) {
        int d;
        if (isDigit(c))
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        n = n * 16 + d;
    }
    return n;
}

// Copies the view so QByteArray's case-insensitive compare can be used; "Content-Length" matches
// "content-length".
bool nameIs(QByteArrayView name, const char* expected) {
    return QByteArray(name.data(), name.size()).compare(QByteArrayView(expected), Qt::CaseInsensitive) == 0;
}

} // namespace

// Example: {"5", "5, 5"} gives 5; {"5", "6"} or "5," (an empty part) gives kInvalidLength; an
// empty list gives -1.
qint64 AnnouncedLength(const QList<QByteArray>& values) {
    qint64 length = -1;
    for (const QByteArray& value : values) {
        // "n" or a list of equal values "n, n"; anything else is refused.
        for (const QByteArray& part : value.split(',')) {
            const qint64 n = parseDecimal(trimmed(part));
            if (n < 0 || (length >= 0 && n != length)) return kInvalidLength;
            length = n;
        }
    }
    return length;
}

void HttpResponseReader::reset() {
    *this = HttpResponseReader();
}

// Only the first error text is kept; it always returns false, so callers can write "return
// fail(...)".
bool HttpResponseReader::fail(const QString& text) {
    if (m_error.isEmpty()) m_error = text;
    return false;
}

// Each pass appends all remaining bytes and then cuts m_header back to the end of the header, so
// one piece may hold an interim header, the final one and the start of the body.
qsizetype HttpResponseReader::readHeader(QByteArrayView data) {
    qsizetype used = 0;
    while (!m_headerComplete && !failed() && used < data.size()) {
        const qsizetype oldSize = m_header.size();
        const QByteArrayView rest = data.sliced(used);
        m_header.append(rest.data(), rest.size());
        if (m_header.size() >= 5 && !m_header.startsWith("HTTP/")) {
            fail(QStringLiteral("The server's answer is not an HTTP response."));
            return used;
        }
        // The header ends at the first empty line (CR LF CR LF, or a bare LF LF).
        const qsizetype from = qMax<qsizetype>(0, oldSize - 3);
        const qsizetype crlf = m_header.indexOf("\n\r\n", from);
        const qsizetype lf = m_header.indexOf("\n\n", from);
        qsizetype end = -1;
        // The earlier of the two terminators wins.
        if (crlf >= 0 && (lf < 0 || crlf < lf))
            end = crlf + 3;
        else if (lf >= 0)
            end = lf + 2;
        // No end yet: the whole piece is consumed, and the size limit is checked on what has been
        // gathered.
        if (end < 0) {
            used = data.size();
            if (m_header.size() > kMaxHeaderBytes)
                fail(QStringLiteral("The server's response header is too long."));
            return used;
        }
        if (end > kMaxHeaderBytes) {
            fail(QStringLiteral("The server's response header is too long."));
            return used;
        }
        // Only this piece's bytes up to the header end count as used; with oldSize 10 and end 14,
        // four bytes of data are used and the rest is left over.
        used += end - oldSize;
        m_header.truncate(end);
        // m_header is emptied before parsing, so a header after an interim answer starts fresh.
        const QByteArray header = m_header;
        m_header.clear();
        if (!parseHeader(header)) return used;
        // An interim answer (100 Continue and the like) is followed by the real one.
        if (m_status >= 100 && m_status <= 199) {
            m_status = 0;
            m_reason.clear();
            continue;
        }
        m_headerComplete = true;
    }
    return used;
}

bool HttpResponseReader::parseHeader(const QByteArray& header) {
    // Lines split on LF; trimmed drops each CR.
    const QList<QByteArray> lines = header.split('\n');
    const QByteArrayView status = trimmed(lines.value(0));
    // "HTTP/1.x NNN reason"
    if (status.size() < 12 || !status.startsWith("HTTP/1.") || !isDigit(status[7]) || status[8] != ' ' ||
        !isDigit(status[9]) || !isDigit(status[10]) || !isDigit(status[11]) ||
        (status.size() > 12 && status[12] != ' '))
        return fail(QStringLiteral("The server's status line is malformed."));
    m_status = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');
    m_reason = status.size() > 13 ? status.sliced(13).toByteArray() : QByteArray();
    if (m_status < 100) return fail(QStringLiteral("The server's status line is malformed."));
    if (m_status == 101) return fail(QStringLiteral("The server switched to another protocol."));
    if (m_status <= 199) return true;

    QList<QByteArray> lengths;
    QByteArray transferEncoding;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or with one at the start, are skipped; this includes the blank
        // closing line.
        if (colon <= 0) continue;
        const QByteArrayView name = trimmed(line.first(colon));
        const QByteArrayView value = trimmed(line.sliced(colon + 1));
        if (nameIs(name, "content-length")) {
            lengths << value.toByteArray();
        } else if (nameIs(name, "transfer-encoding")) {
            // Several Transfer-Encoding fields join into one list, so the last coding across all
            // of them decides the mode.
            if (!transferEncoding.isEmpty()) transferEncoding += ',';
            transferEncoding += value.toByteArray();
        }
    }

    const qint64 length = AnnouncedLength(lengths);
    if (length == kInvalidLength) return fail(QStringLiteral("The server's Content-Length is invalid."));

    // 204 and 304 have no body, whatever the fields say.
    if (m_status == 204 || m_status == 304) {
        m_mode = BodyMode::Length;
        m_contentLength = 0;
    } else if (!transferEncoding.isEmpty()) {
        // The length then comes from the coding, never from Content-Length.
        const QList<QByteArray> codings = transferEncoding.split(',');
        const QByteArrayView last = trimmed(codings.constLast());
        m_mode = nameIs(last, "chunked") ? BodyMode::Chunked : BodyMode::UntilClose;
        m_contentLength = length; // announced all the same: the body may not pass it
    } else if (length >= 0) {
        m_mode = BodyMode::Length;
        m_contentLength = length;
    } else {
        m_mode = BodyMode::UntilClose;
    }
    // An empty fixed-length body is complete at once, so readBody then uses nothing.
    if (m_mode == BodyMode::Length && m_contentLength == 0) m_bodyComplete = true;
    return true;
}

// Empty slices never reach the sink; m_bodyBytes counts only the bytes the sink accepted.
bool HttpResponseReader::deliver(QByteArrayView slice, const BodySink& sink) {
    if (slice.isEmpty()) return true;
    if (!sink(slice)) {
        m_sinkRefused = true;
        return false;
    }
    m_bodyBytes += slice.size();
    return true;
}

// A line split across calls builds up in m_line. The length check also covers an unfinished line,
// so an overlong one fails before its LF arrives. False means either unfinished or failed; callers
// tell these apart with failed().
bool HttpResponseReader::takeLine(QByteArrayView data, qsizetype& pos) {
    const qsizetype lf = data.indexOf('\n', pos);
    const qsizetype end = lf < 0 ? data.size() : lf;
    m_line.append(data.data() + pos, end - pos);
    pos = lf < 0 ? data.size() : lf + 1;
    if (m_line.size() > kMaxChunkLineBytes)
        return fail(QStringLiteral("The server's chunked body is malformed."));
    if (lf < 0) return false;
    if (m_line.endsWith('\r')) m_line.chop(1);
    return true;
}

qsizetype HttpResponseReader::readBody(QByteArrayView data, const BodySink& sink) {
    // Nothing is used before the header is complete, after the body ends, or after a failure or a
    // refusal.
    if (!m_headerComplete || m_bodyComplete || failed() || m_sinkRefused) return 0;
    switch (m_mode) {
    case BodyMode::Length: {
        // Example: with length 10, 7 bytes already taken and 5 offered, it takes 3 and returns 3;
        // the other 2 stay left over.
        const qsizetype take = qsizetype(qMin<qint64>(m_contentLength - m_bodyBytes, data.size()));
        if (!deliver(data.first(take), sink)) return 0;
        if (m_bodyBytes == m_contentLength) m_bodyComplete = true;
        return take;
    }
    // All bytes are body until the connection ends, so this mode never marks the body complete.
    case BodyMode::UntilClose:
        return deliver(data, sink) ? data.size() : 0;
    case BodyMode::Chunked:
        break;
    case BodyMode::Unknown:
        return 0;
    }

    qsizetype pos = 0;
    // A break in the switch only ends the current state step; the loop condition then decides
    // whether to go on, and a line still unfinished at the end of the data ends the loop.
    while (pos < data.size() && !m_bodyComplete && !failed()) {
        switch (m_chunkState) {
        case ChunkState::SizeLine: {
            if (!takeLine(data, pos)) break;
            QByteArrayView sizeText = m_line;
            // Chunk extensions after ';' are ignored: "1a;name=x" gives 26.
            const qsizetype semicolon = sizeText.indexOf(';');
            if (semicolon >= 0) sizeText = sizeText.first(semicolon);
            const qint64 size = parseHex(trimmed(sizeText));
            m_line.clear();
            if (size < 0) {
                fail(QStringLiteral("The server's chunked body is malformed."));
                return pos;
            }
            // Any trailer bytes after the last chunk are not counted as used and stay left over.
            if (size == 0) {
                // The last chunk: trailers, if any, do not matter to the file.
                m_chunkState = ChunkState::Done;
                m_bodyComplete = true;
            } else {
                m_chunkLeft = size;
                m_chunkState = ChunkState::Data;
            }
            break;
        }
        case ChunkState::Data: {
            // Example: with 100 bytes left in the chunk and 40 offered, 40 are delivered, 60
            // remain, and the state stays Data.
            const qsizetype take = qsizetype(qMin<qint64>(m_chunkLeft, data.size() - pos));
            if (!deliver(data.sliced(pos, take), sink)) return pos;
            pos += take;
            m_chunkLeft -= take;
            if (m_chunkLeft == 0) m_chunkState = ChunkState::DataEnd;
            break;
        }
        case ChunkState::DataEnd:
            if (!takeLine(data, pos)) break;
            // The CRLF after chunk data must form an empty line; any other byte there is
            // malformed.
            if (!m_line.isEmpty()) {
                fail(QStringLiteral("The server's chunked body is malformed."));
                return pos;
            }
            m_chunkState = ChunkState::SizeLine;
            break;
        case ChunkState::Done:
            return pos;
        }
    }
    return pos;
}

} // namespace tamblin
