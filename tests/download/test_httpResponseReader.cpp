// The response reader on its own: headers and bodies fed whole and byte by
// byte must give the same status, body and verdict.
#include "components/download/httpResponseReader.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

using tamblin::HttpResponseReader;
using Mode = HttpResponseReader::BodyMode;

// One run of the reader: the reader itself, the body bytes the sink received, and any input after
// the end of the body.
struct Result {
    HttpResponseReader reader;
    QByteArray body;
    QByteArray leftOver;
};

// Feeds `input` in pieces of `piece` bytes (0: all at once).
Result feed(const QByteArray& input, qsizetype piece) {
    Result r;
    // The sink accepts every slice by returning true; `StopsWhenTheSinkRefuses` covers the false
    // case.
    const auto sink = [&r](QByteArrayView slice) {
        r.body += slice.toByteArray();
        return true;
    };
    qsizetype pos = 0;
    // Feeding stops as soon as the reader fails. Otherwise it runs until every piece has been
    // handed over or the body completes.
    while (pos < input.size() && !r.reader.failed()) {
        // With `piece` 0 the view spans the whole input. Otherwise it spans `min(piece,
        // remaining)`: for example, 7 asked with 3 bytes remaining gives a 3-byte view.
        QByteArrayView view(input.constData() + pos,
                            piece > 0 ? qMin(piece, input.size() - pos) : input.size());
        pos += view.size();
        // `readHeader` returns how many bytes it consumed. The rest of the same view goes on to
        // `readBody`, so body bytes that arrive in the piece that ends the header are not lost.
        if (!r.reader.headerComplete()) view = view.sliced(r.reader.readHeader(view));
        if (r.reader.failed() || !r.reader.headerComplete()) continue;
        const qsizetype used = r.reader.readBody(view, sink);
        if (r.reader.bodyComplete()) {
            // Leftover is the unread tail of the current view plus all input not yet fed. For
            // "abcdEXTRA" this gives "EXTRA" whatever the piece size.
            r.leftOver = view.sliced(used).toByteArray() + input.mid(pos);
            break;
        }
    }
    return r;
}

TEST(HttpResponseReader, DecodesEachFramingAlikeInAnyPieces) {
    struct Case {
        const char* name;
        QByteArray input;
        int status;
        Mode mode;
        qint64 length;
        QByteArray body;
        bool complete;
        QByteArray leftOver = {};
    };
    // Note the chunked case: `contentLength` still reports the 99 from the header, the body is
    // built from the chunk sizes 3 and A (ten bytes), and the trailer stays as leftover. A 204
    // reports length 0 despite its header, and until-close reports -1 and never completes.
    const QList<Case> cases = {
        {"fixed length, extra bytes left over", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcdEXTRA", 200,
         Mode::Length, 4, "abcd", true, "EXTRA"},
        {"names without regard to case", "HTTP/1.1 200 OK\r\nCONTENT-length:   3  \r\n\r\nxyz", 200,
         Mode::Length, 3, "xyz", true},
        {"bare LF line ends", "HTTP/1.0 200 OK\nContent-Length: 2\n\nhi", 200, Mode::Length, 2, "hi", true},
        {"interim 100 answer skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz", 200, Mode::Length, 1,
         "z", true},
        {"chunked with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\nContent-Length: 99\r\n\r\n"
         "3;name=val\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n",
         200, Mode::Chunked, 99, "abc0123456789", true, "X-Trailer: 1\r\n\r\n"}, // the last chunk ends it
        {"until close", "HTTP/1.1 200 OK\r\nContent-Type: x\r\n\r\nrest of it", 200, Mode::UntilClose, -1,
         "rest of it", false},
        {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", 204, Mode::Length, 0, "",
         true},
        {"equal repeated lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok", 200, Mode::Length, 2,
         "ok", true},
        {"status without reason", "HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n", 404, Mode::Length, 0, "",
         true},
    };
    for (const Case& c : cases) {
        // Pieces of 1, 2 and 7 bytes split status lines, header names, CRLF pairs and chunk-size
        // lines at every position, so the results must match the whole-input run.
        for (qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(7)}) {
            SCOPED_TRACE(std::string(c.name) + " / piece " + std::to_string(piece));
            const Result r = feed(c.input, piece);
            ASSERT_FALSE(r.reader.failed()) << r.reader.errorText().toStdString();
            EXPECT_TRUE(r.reader.headerComplete());
            EXPECT_EQ(r.reader.statusCode(), c.status);
            EXPECT_EQ(r.reader.bodyMode(), c.mode);
            EXPECT_EQ(r.reader.contentLength(), c.length);
            EXPECT_EQ(r.body, c.body);
            EXPECT_EQ(r.reader.bodyBytes(), c.body.size());
            EXPECT_EQ(r.reader.bodyComplete(), c.complete);
            EXPECT_EQ(r.leftOver, c.leftOver);
        }
    }
}

TEST(HttpResponseReader, RefusesMalformedAnswers) {
    // Inputs: not HTTP, a non-digit status, an unsupported version, non-numeric, negative,
    // conflicting and overflowing lengths, a 101, a chunk size too large, chunk data not followed
    // by CRLF, an endless chunk-size line, and a header exceeding `kMaxHeaderBytes` with no end.
    const QList<QByteArray> inputs = {
        "<html>not http</html>\r\n\r\n",
        "HTTP/1.1 2OO OK\r\n\r\n",
        "HTTP/2 200 OK\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "HTTP/1.1 101 Switching Protocols\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffff\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(5000, '1'),
        "HTTP/1.1 200 OK\r\nX: " + QByteArray(HttpResponseReader::kMaxHeaderBytes, 'a'),
    };
    for (const QByteArray& input : inputs) {
        SCOPED_TRACE(input.left(60).toStdString());
        for (qsizetype piece : {qsizetype(0), qsizetype(3)}) {
            const Result r = feed(input, piece);
            EXPECT_TRUE(r.reader.failed());
            EXPECT_FALSE(r.reader.bodyComplete());
        }
    }
}

TEST(HttpResponseReader, StopsWhenTheSinkRefuses) {
    HttpResponseReader reader;
    const QByteArray input = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdef";
    const qsizetype used = reader.readHeader(input);
    // The header is read in one call. The refusing sink then leaves `bodyBytes` at 0, so refused
    // bytes are not counted as received.
    reader.readBody(QByteArrayView(input).sliced(used), [](QByteArrayView) { return false; });
    EXPECT_TRUE(reader.sinkRefused());
    EXPECT_FALSE(reader.bodyComplete());
    EXPECT_EQ(reader.bodyBytes(), 0);
}

} // namespace
