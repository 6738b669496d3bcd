// libFuzzer target for the response reader: any bytes, cut at any place, must
// neither crash nor give a body longer than what was fed or than the length
// it is read by.
#include "components/download/httpResponseReader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte chooses the piece size, the rest is the answer.
    const qsizetype piece = qsizetype(data[0] % 17) + 1;
    const QByteArrayView input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    tamblin::HttpResponseReader reader;
    qint64 delivered = 0;
    const auto sink = [&delivered](QByteArrayView slice) {
        delivered += slice.size();
        return true;
    };
    for (qsizetype pos = 0; pos < input.size() && !reader.failed() && !reader.bodyComplete();) {
        QByteArrayView view = input.sliced(pos, qMin(piece, input.size() - pos));
        pos += view.size();
        if (!reader.headerComplete())
            view = view.sliced(reader.readHeader(view));
        if (reader.headerComplete() && !reader.failed())
            reader.readBody(view, sink);
    }
    if (delivered != reader.bodyBytes() || delivered > input.size())
        std::abort();
    // A body read by its length never passes it; one read otherwise (chunked,
    // or to the end of the connection) that also announces a length is held
    // to it by the download, not here.
    if (reader.bodyMode() == tamblin::HttpResponseReader::BodyMode::Length && delivered > reader.contentLength())
        std::abort();
    return 0;
}
