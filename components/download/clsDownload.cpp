/*
 * Downloads one http or https URL into a local file over a bare socket, writing the HTTP/1.1
 * request by hand and optionally going through a "host:port" proxy. A plain request to a proxy
 * carries the absolute URL; https through a proxy first opens a CONNECT tunnel and starts TLS
 * inside it. DoDownload resets the shared state and calls Private::start, which checks the URL,
 * proxy and file and begins connecting. From then on socket signals drive the flow: onConnected,
 * handleTunnelAnswer or onEncrypted, sendRequest, then onReadyRead and pump, which feed the header
 * and body through the sink into the file. Both complete and end close the file, drop the socket,
 * set the outcome and raise Finished, while a generation counter lets code after an emit detect a
 * slot that aborted or restarted the download.
 */
#include "components/download/clsDownload.h"

#include "components/download/httpResponseReader.h"

#include <QFile>
#include <QMutex>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

#include <chrono>
#include <deque>

namespace {

// Bytes taken off the socket per read, and the most the socket may hold for us
// before TCP flow control holds the sender back: memory stays flat whatever
// the size of the file or the speed of the caller's slots.
constexpr qsizetype kReadBlock = 256 * 1024;
constexpr qint64 kSocketBuffer = 1024 * 1024;

// Error numbers shown in the "Fehler!" box; callers know them by these values.
constexpr int kErrInvalidArgument = 5;
constexpr int kErrTypeMismatch = 13;
constexpr int kErrBadFileName = 52;
constexpr int kErrPathAccess = 75;
constexpr int kErrInvalidValue = 380;
constexpr int kErrProtocolNotSupported = 10043;

// One mutex guards both hooks; readers copy the function under the lock and call it after
// releasing it, so a hook that calls setClock or setMessageHook does not deadlock on this
// non-recursive QMutex.
QMutex hookMutex;
clsDownload::MessageHook& messageHook() {
    static clsDownload::MessageHook hook;
    return hook;
}
clsDownload::Clock& clockHook() {
    static clsDownload::Clock clock;
    return clock;
}

// An installed clock wins over the steady clock; only differences between two readings are used,
// so the epoch does not matter.
qint64 nowMs() {
    clsDownload::Clock clock;
    {
        QMutexLocker lock(&hookMutex);
        clock = clockHook();
    }
    if (clock) return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Arrivals closer together than this share one entry of the speed record:
// its size stays bounded whatever the speed, and the count of the last minute
// misses at most this much of its start.
constexpr qint64 kArrivalGrainMs = 100;

// Space, every C0 control character and DEL count; non-ASCII letters such as "é" do not.
bool hasBlankOrControl(const QString& text) {
    for (QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

// ASCII passes unchanged; anything else goes out as percent-encoded UTF-8.
QByteArray wireText(const QString& text) {
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += '%';
            // Bytes of 0x80 and up always give two hex digits, so "é" (UTF-8 C3 A9) becomes
            // "%C3%A9"; ASCII, including '%', passes unescaped, so an existing "%20" stays as it
            // is.
            out += QByteArray::number(b, 16).toUpper();
        }
    }
    return out;
}

// toUInt rejects signs and trailing text, and 0 or anything above 65535 fails; port is only
// written on success.
bool parsePort(QStringView text, quint16& port) {
    bool ok = false;
    const uint n = text.toUInt(&ok);
    if (!ok || n < 1 || n > 65535) return false;
    port = quint16(n);
    return true;
}

// Filled by start and shown by DoDownload in the "Fehler!" text; the number is one of the kErr
// values above.
struct DownloadError {
    int number = 0;
    QString description;
};

} // namespace

class clsDownload::Private {
public:
    // Connecting lasts until the request is sent, which includes the TLS handshake of a direct
    // https connection; Tunnel waits for the proxy's CONNECT answer; Idle makes the socket
    // handlers return at once.
    enum class Phase { Idle, Connecting, Tunnel, Receiving };

    explicit Private(clsDownload* owner) : q(owner) {
        // The reader hands each body slice here before anything is written: with Content-Length
        // 1000, 900 bytes written and a 200-byte slice, after is 1100 > 1000, overrun is set and
        // the slice is refused whole; pump then ends with overrun as its reason.
        sink = [this](QByteArrayView slice) {
            const qint64 after = reader.bodyBytes() + slice.size();
            const qint64 announced = reader.contentLength();
            if (announced >= 0 && after > announced)
                overrun = QStringLiteral("The server sent more than the %1 bytes it announced; the download was stopped.")
                              .arg(announced);
            else if (after > bodyLimit)
                overrun = QStringLiteral("The download passed the limit of %1 bytes and was stopped.").arg(bodyLimit);
            if (!overrun.isEmpty()) return false;
            // A short write refuses the slice too, and then overrun stays empty, so pump reports
            // the file's error text instead.
            return file.write(slice.data(), slice.size()) == slice.size();
        };
    }

    bool start(const QString& url, const QString& localFile, const QString& proxy, DownloadError& error);
    void dropSocket();
    void closeFile() {
        if (file.isOpen()) file.close();
    }

    void onConnected();
    void onEncrypted() { sendRequest(); }
    void onReadyRead();
    void onClosed();
    void onSocketError(QAbstractSocket::SocketError error);

    void sendRequest();
    void handleTunnelAnswer();
    // Reads what the socket holds into the file; false when the download ended
    // or the object went away meanwhile.
    bool pump();
    void complete();
    // Notes n bytes arriving now; true when the transfer is too slow to go on.
    bool tooSlow(qint64 n);
    void end(DownloadState state, const QString& text);
    void raiseFinished();

    // Emits the public signals and serves as the context of every socket connection, so those
    // connections go when the owner goes.
    clsDownload* q;

    // The request.
    QString fullUrl;
    QByteArray hostHeader; // the URL's host as written, port included
    QByteArray path;
    // The host without IPv6 brackets or port; both the TCP connection and the TLS peer name use
    // it.
    QString connectHost;
    quint16 connectPort = 80;
    bool tls = false;
    bool useProxy = false;
    QString proxyHost;
    quint16 proxyPort = 0;

    // The transfer.
    Phase phase = Phase::Idle;
    // Owned here with no parent; released only through dropSocket.
    QAbstractSocket* socket = nullptr;
    // Collected from the sslErrors signal and appended to the error text in onSocketError.
    QStringList sslErrors;
    // Kept apart from reader so the proxy's answer never counts as the response to the GET.
    tamblin::HttpResponseReader tunnelReader;
    tamblin::HttpResponseReader reader;
    tamblin::HttpResponseReader::BodySink sink;
    QFile file;
    QByteArray buffer;
    // Raised by raiseFinished, DoDownload and AbortDownload; code that emits a signal saves it
    // first and compares afterwards to learn whether the slot ended or replaced this download.
    quint64 generation = 0;
    // The byte count last sent with Progress; -1 makes sure the first nonzero count is reported.
    qint64 reportedBytes = -1;
    qint64 bodyLimit = kDefaultBodyLimit;
    QString overrun; // why the body was cut off, when it was
    DownloadOutcome outcome;

    // The speed record: when the transfer started, every byte that arrived,
    // and (time, bytes before it) of the arrivals of the last minute.
    qint64 startedMs = 0;
    // Total bytes read off the socket, header included, as counted by tooSlow.
    qint64 arrived = 0;
    std::deque<std::pair<qint64, qint64>> arrivals;
};

// ---------------------------------------------------------------------------

bool clsDownload::Private::start(const QString& url, const QString& localFile, const QString& proxy,
                                 DownloadError& error) {
    // The full URL: "http://" in front unless a scheme of ours is there.
    tls = url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    const bool http = url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
    if (!http && !tls &&
        QRegularExpression(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://")).match(url).hasMatch()) {
        error = {kErrInvalidArgument, QStringLiteral("The URL \"%1\" is neither http nor https.").arg(url)};
        return false;
    }
    fullUrl = (http || tls) ? url : QStringLiteral("http://") + url;
    // Checked on the full URL, so blanks in the path must already be percent-encoded.
    if (hasBlankOrControl(fullUrl)) {
        error = {
            kErrInvalidArgument,
            QStringLiteral("The URL \"%1\" contains blanks or control characters.").arg(url.simplified())};
        return false;
    }

    // The proxy: "host:port".
    useProxy = !proxy.isEmpty();
    if (useProxy) {
        const qsizetype colon = proxy.indexOf(QLatin1Char(':'));
        proxyHost = colon < 0 ? QString() : proxy.left(colon).trimmed();
        if (colon < 0 || proxyHost.isEmpty() || hasBlankOrControl(proxyHost)) {
            error = {kErrInvalidArgument,
                     QStringLiteral("The proxy server \"%1\" is not of the form host:port.").arg(proxy)};
            return false;
        }
        // Two separate checks give two error numbers: "proxy:abc" fails here with 13, while
        // "proxy:70000" or "proxy:-1" pass toLongLong and fail parsePort with 380.
        const QString portText = proxy.mid(colon + 1).trimmed();
        bool isNumber = false;
        portText.toLongLong(&isNumber);
        if (!isNumber) {
            error = {kErrTypeMismatch,
                     QStringLiteral("The proxy port \"%1\" is not a number.").arg(portText)};
            return false;
        }
        if (!parsePort(portText, proxyPort)) {
            error = {kErrInvalidValue,
                     QStringLiteral("The proxy port %1 is out of range (1-65535).").arg(portText)};
            return false;
        }
    }

    // Host and path: split at the first "/" after the scheme; no "/" means "/".
    const QString rest = fullUrl.mid(tls ? 8 : 7);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const QString authority = slash < 0 ? rest : rest.left(slash);
    path = slash < 0 ? QByteArray("/") : wireText(rest.mid(slash));
    QString hostOnly = authority;
    QString portText;
    // "[::1]:8080" gives host "::1" and port "8080"; a missing ']' or anything after it other than
    // ':' empties the host and fails below; "[::1]:" keeps the default port.
    if (authority.startsWith(QLatin1Char('['))) { // [IPv6]:port
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        hostOnly = close < 0 ? QString() : authority.mid(1, close - 1);
        const QString after = close < 0 ? QString() : authority.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':'))) hostOnly.clear();
        portText = after.mid(1);
    } else if (const qsizetype colon = authority.indexOf(QLatin1Char(':')); colon >= 0) {
        // Only hosts without brackets reach here, split at their first colon.
        hostOnly = authority.left(colon);
        portText = authority.mid(colon + 1);
    }
    // Set before parsePort, so an empty port text keeps 443 or 80.
    connectPort = tls ? 443 : 80;
    if (hostOnly.isEmpty() || (!portText.isEmpty() && !parsePort(portText, connectPort))) {
        error = {kErrInvalidArgument,
                 QStringLiteral("The URL \"%1\" names no valid host and port.").arg(url)};
        return false;
    }
    connectHost = hostOnly;
    // An all-ASCII authority goes into the Host header exactly as written; otherwise the host is
    // converted to its ASCII-compatible form by QUrl::toAce and the port is appended.
    bool ascii = true;
    for (QChar c : authority)
        ascii = ascii && c.unicode() < 0x80;
    hostHeader =
        ascii ? authority.toLatin1()
              : QUrl::toAce(hostOnly) + (portText.isEmpty() ? QByteArray() : ":" + portText.toLatin1());

    // The target file goes first; the body is appended to a new one.
    if (localFile.isEmpty()) {
        error = {kErrBadFileName, QStringLiteral("No local file name was given.")};
        return false;
    }
    // The file is only named here and is opened once a successful header arrives, so an error page
    // never creates it; the old one is deleted now, before connecting.
    file.setFileName(localFile);
    if (QFile old(localFile); old.exists() && !old.remove()) {
        error = {kErrPathAccess,
                 QStringLiteral("The file \"%1\" cannot be deleted: %2").arg(localFile, old.errorString())};
        return false;
    }

    if (tls && !QSslSocket::supportsSsl()) {
        error = {kErrProtocolNotSupported,
                 QStringLiteral("https is not available: this system has no TLS support.")};
        return false;
    }

    // Connect; every answer arrives through the event loop.
    if (tls) {
        // SSL errors are only recorded here; nothing tells the socket to ignore them, so the
        // handshake fails and onSocketError reports them.
        auto* ssl = new QSslSocket;
        QObject::connect(ssl, &QSslSocket::encrypted, q, [this] { onEncrypted(); });
        QObject::connect(ssl, &QSslSocket::sslErrors, q, [this](const QList<QSslError>& errors) {
            for (const QSslError& e : errors)
                sslErrors << e.errorString();
        });
        socket = ssl;
    } else {
        socket = new QTcpSocket;
    }
    socket->setProxy(QNetworkProxy::NoProxy); // the proxy, if any, is spoken to by hand
    // Bounds how much the socket buffers unread, so TCP flow control slows the sender instead of
    // memory growing.
    socket->setReadBufferSize(kSocketBuffer);
    QObject::connect(socket, &QAbstractSocket::connected, q, [this] { onConnected(); });
    QObject::connect(socket, &QAbstractSocket::readyRead, q, [this] { onReadyRead(); });
    QObject::connect(socket, &QAbstractSocket::disconnected, q, [this] { onClosed(); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, q,
                     [this](QAbstractSocket::SocketError e) { onSocketError(e); });
    phase = Phase::Connecting;
    // Through a proxy even https connects in plain to the proxy; TLS starts in handleTunnelAnswer.
    if (useProxy)
        socket->connectToHost(proxyHost, proxyPort);
    else if (tls)
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(connectHost, connectPort);
    else
        socket->connectToHost(connectHost, connectPort);
    // True means only that connecting began; the result arrives later through Finished.
    return true;
}

// The socket has no parent and goes through deleteLater: a slot may delete the
// clsDownload while the socket is still inside one of its own signals.
void clsDownload::Private::dropSocket() {
    // Does nothing without a socket, so every exit path may call it again.
    if (!socket) return;
    // Disconnect before abort, so the disconnected and error signals that abort may raise cannot
    // reenter onClosed or onSocketError.
    QObject::disconnect(socket, nullptr, q, nullptr);
    socket->abort();
    socket->deleteLater();
    socket = nullptr;
}

void clsDownload::Private::onConnected() {
    // An IPv6 target is bracketed, giving e.g. "CONNECT [::1]:443 HTTP/1.1".
    if (useProxy && tls) {
        // A tunnel through the proxy first; TLS runs inside it.
        const QByteArray target =
            wireText(connectHost.contains(QLatin1Char(':')) ? "[" + connectHost + "]" : connectHost) + ':' +
            QByteArray::number(connectPort);
        socket->write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
        phase = Phase::Tunnel;
        return;
    }
    // For direct https, connectToHostEncrypted reports connected before the handshake; encrypted
    // later calls onEncrypted, which sends the request.
    if (tls) return; // the request follows the handshake (encrypted)
    sendRequest();
}

void clsDownload::Private::sendRequest() {
    // A plain proxy gets the absolute URL in the request line; directly or inside a tunnel only
    // the path is sent. "Connection: close" lets a body without a length end with the connection.
    const QByteArray target = (useProxy && !tls) ? wireText(fullUrl) : path;
    socket->write("GET " + target + " HTTP/1.1\r\n" + "Host: " + hostHeader + "\r\n" + "Accept: */*\r\n" +
                  "Connection: close\r\n\r\n");
    phase = Phase::Receiving;
    emit q->Start();
}

void clsDownload::Private::handleTunnelAnswer() {
    // Take the proxy's answer only; the bytes after it belong to TLS.
    const QByteArray peeked = socket->peek(tamblin::HttpResponseReader::kMaxHeaderBytes);
    const qsizetype used = tunnelReader.readHeader(peeked);
    socket->skip(used);
    if (tunnelReader.failed()) {
        end(DownloadState::Failed,
            QStringLiteral("The proxy's answer is not understood: %1").arg(tunnelReader.errorText()));
        return;
    }
    if (!tunnelReader.headerComplete()) return;
    if (!tunnelReader.isSuccess()) {
        end(DownloadState::Failed, QStringLiteral("The proxy refused the connection to %1:%2 (%3 %4).")
                                       .arg(connectHost)
                                       .arg(connectPort)
                                       .arg(tunnelReader.statusCode())
                                       .arg(QString::fromLatin1(tunnelReader.reasonPhrase())));
        return;
    }
    auto* ssl = static_cast<QSslSocket*>(socket);
    // The socket was opened to the proxy's host, so the certificate must be checked against the
    // target host instead.
    ssl->setPeerVerifyName(connectHost);
    ssl->startClientEncryption();
}

void clsDownload::Private::onReadyRead() {
    if (phase == Phase::Tunnel)
        handleTunnelAnswer();
    else if (phase == Phase::Receiving)
        pump();
}

// Reads in blocks until the socket is empty or the download ends, checking speed, then header,
// then body for each block; gen is saved for the check after Progress.
bool clsDownload::Private::pump() {
    const quint64 gen = generation;
    // Resized once and then reused for every block.
    if (buffer.size() != kReadBlock) buffer.resize(kReadBlock);
    while (socket && socket->bytesAvailable() > 0) {
        const qint64 n = socket->read(buffer.data(), buffer.size());
        if (n <= 0) break;
        // A slow download removes its partial file; the other failures keep what was written.
        if (tooSlow(n)) {
            closeFile();
            file.remove();
            end(DownloadState::Failed, QString::fromLatin1(kSlowReason));
            return false;
        }
        QByteArrayView view(buffer.constData(), n);
        // The header may span several reads; the bytes after it in the same block pass on to the
        // body.
        if (!reader.headerComplete()) {
            const qsizetype used = reader.readHeader(view);
            if (reader.failed()) {
                end(DownloadState::Failed, reader.errorText());
                return false;
            }
            if (!reader.headerComplete()) continue;
            view = view.sliced(used);
            outcome.httpStatus = reader.statusCode();
            // A response without a Content-Length gives a negative value, shown as 0.
            outcome.fileSize = qMax<qint64>(0, reader.contentLength());
            if (!reader.isSuccess()) {
                // An error page is not the file that was asked for.
                end(DownloadState::HttpError, QStringLiteral("The server answered %1 %2.")
                                                  .arg(reader.statusCode())
                                                  .arg(QString::fromLatin1(reader.reasonPhrase())));
                return false;
            }
            // Unbuffered so every slice goes to the operating system at once; the file was removed
            // in start, so Append starts empty.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
                end(DownloadState::Failed, QStringLiteral("The file \"%1\" cannot be written: %2")
                                               .arg(file.fileName(), file.errorString()));
                return false;
            }
        }
        reader.readBody(view, sink);
        outcome.bytesLoaded = reader.bodyBytes();
        if (reader.sinkRefused()) {
            end(DownloadState::Failed, !overrun.isEmpty()
                                           ? overrun
                                           : QStringLiteral("The file \"%1\" cannot be written: %2")
                                                 .arg(file.fileName(), file.errorString()));
            return false;
        }
        if (reader.failed()) {
            end(DownloadState::Failed, reader.errorText());
            return false;
        }
        if (reader.bodyComplete()) {
            complete();
            return false;
        }
    }
    // Progress goes out once per pump call, not per block, and only when the count changed; the
    // slot may delete the object or start another download, which alive and the generation check
    // detect.
    if (outcome.bytesLoaded != reportedBytes && reader.headerComplete() && outcome.bytesLoaded > 0) {
        reportedBytes = outcome.bytesLoaded;
        QPointer<clsDownload> alive(q);
        emit q->Progress(outcome.bytesLoaded, outcome.fileSize);
        if (!alive || generation != gen) return false;
    }
    // False also when a slot ended the download, so callers stop touching state.
    return phase == Phase::Receiving;
}

void clsDownload::Private::complete() {
    // Creates the file if it is not open yet, so a finished download always leaves a file, even an
    // empty one.
    if (!file.isOpen() && !file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        end(DownloadState::Failed,
            QStringLiteral("The file \"%1\" cannot be written: %2").arg(file.fileName(), file.errorString()));
        return;
    }
    closeFile();
    dropSocket();
    phase = Phase::Idle;
    outcome.state = DownloadState::Complete;
    outcome.errorText.clear();
    const quint64 gen = generation;
    // A last Progress goes out before Finished when the final count was not yet reported.
    if (outcome.bytesLoaded != reportedBytes) {
        reportedBytes = outcome.bytesLoaded;
        QPointer<clsDownload> alive(q);
        emit q->Progress(outcome.bytesLoaded, outcome.fileSize);
        if (!alive || generation != gen) return;
    }
    raiseFinished();
}

// Arrivals within 100 ms of the last entry share it: 1000 bytes at t=0 add entry (0, 0); 500 at
// t=50 add none; 200 at t=150 add (150, 1500), arrived 1700. Once entries older than kSlowWindowMs
// are dropped, lastWindow is arrived minus the oldest kept entry's count, here 1700 - 1500 = 200
// after t=0 leaves. Nothing is too slow before a whole window has passed since startedMs.
bool clsDownload::Private::tooSlow(qint64 n) {
    const qint64 now = nowMs();
    if (arrivals.empty() || now - arrivals.back().first >= kArrivalGrainMs) arrivals.emplace_back(now, arrived);
    arrived += n;
    while (!arrivals.empty() && arrivals.front().first <= now - kSlowWindowMs)
        arrivals.pop_front();
    const qint64 lastWindow = arrivals.empty() ? 0 : arrived - arrivals.front().second;
    return now - startedMs >= kSlowWindowMs && lastWindow < kSlowMinimumBytes;
}

// Finished comes last, after the outcome is set, so its slot sees the final state and may delete
// the object.
void clsDownload::Private::end(DownloadState state, const QString& text) {
    closeFile();
    dropSocket();
    phase = Phase::Idle;
    outcome.state = state;
    outcome.errorText = text;
    raiseFinished();
}

void clsDownload::Private::raiseFinished() {
    ++generation; // nothing of this download runs after Finished
    emit q->Finished();
}

void clsDownload::Private::onClosed() {
    if (phase == Phase::Idle) return;
    // What the server sent before it closed is still to be written.
    if (phase == Phase::Receiving && !pump()) return;
    if (phase == Phase::Receiving && reader.headerComplete()) {
        // Without a length the close is the normal end; otherwise it is Incomplete and the partial
        // file stays.
        if (reader.bodyMode() == tamblin::HttpResponseReader::BodyMode::UntilClose) {
            complete();
        } else if (reader.bodyMode() == tamblin::HttpResponseReader::BodyMode::Chunked) {
            end(DownloadState::Incomplete,
                QStringLiteral("The connection closed after %1 bytes, before the last chunk.")
                    .arg(outcome.bytesLoaded));
        } else {
            end(DownloadState::Incomplete, QStringLiteral("The connection closed after %1 of %2 bytes.")
                                               .arg(outcome.bytesLoaded)
                                               .arg(outcome.fileSize));
        }
    } else if (phase == Phase::Receiving) {
        end(DownloadState::Failed, QStringLiteral("The connection closed before the server answered."));
    } else if (phase == Phase::Tunnel) {
        end(DownloadState::Failed, QStringLiteral("The proxy closed the connection."));
    } else {
        // Only Connecting is left, which with TLS covers the handshake.
        end(DownloadState::Failed, QStringLiteral("The connection closed during the TLS handshake."));
    }
}

void clsDownload::Private::onSocketError(QAbstractSocket::SocketError error) {
    if (phase == Phase::Idle) return;
    // A close by the server is treated as an orderly close, so a body read until close still
    // completes.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onClosed();
        return;
    }
    // Keep what arrived before the error, then end with the reason.
    if (phase == Phase::Receiving && !pump()) return;
    QString text = socket ? socket->errorString() : QString();
    // The SSL errors are appended unless the socket's text already contains the first of them.
    if (!sslErrors.isEmpty() && !text.contains(sslErrors.constFirst()))
        text += QStringLiteral(" (%1)").arg(sslErrors.join(QStringLiteral("; ")));
    if (phase == Phase::Idle) return;
    end(DownloadState::Failed, text);
}

// ---------------------------------------------------------------------------

void clsDownload::setMessageHook(MessageHook hook) {
    // Both setters store under the same mutex the readers use.
    QMutexLocker lock(&hookMutex);
    messageHook() = std::move(hook);
}

void clsDownload::setClock(Clock clock) {
    QMutexLocker lock(&hookMutex);
    clockHook() = std::move(clock);
}

clsDownload::clsDownload(QObject* parent) : QObject(parent), d(std::make_unique<Private>(this)) {}

// No Finished is raised here; dropSocket defers the socket's deletion, which is safe even inside
// its own signal.
clsDownload::~clsDownload() {
    d->dropSocket();
    d->closeFile();
}

bool clsDownload::DoDownload(const QString& strURL, const QString& strLocalFile,
                             const QString& strProxyServer) {
    // A new download replaces any running one without further signals.
    d->dropSocket();
    // With the old socket disconnected, no signal of the previous download reaches this object
    // again.
    d->closeFile();
    // A slot of the previous download still waiting behind an emit sees the changed generation and
    // stops.
    ++d->generation;
    d->phase = Private::Phase::Idle;
    d->reader.reset();
    d->tunnelReader.reset();
    d->sslErrors.clear();
    d->reportedBytes = -1;
    d->overrun.clear();
    // The slow-transfer check counts its grace window from here.
    d->startedMs = nowMs();
    d->arrived = 0;
    d->arrivals.clear();
    d->outcome = {};
    d->outcome.state = DownloadState::Running;

    DownloadError error;
    // True means connecting started; Finished follows later.
    if (d->start(strURL, strLocalFile, strProxyServer, error)) return true;

    d->dropSocket();
    d->outcome.state = DownloadState::Failed;
    d->outcome.errorText = error.description;
    // A failure before connecting raises no Finished; the text goes to the message hook, with an
    // empty second argument, or to qWarning, e.g. "Fehler!\r\nError: 52\r\nNo local file name was
    // given.".
    const QString text =
        QStringLiteral("Fehler!\r\nError: %1\r\n%2").arg(error.number).arg(error.description);
    MessageHook hook;
    {
        QMutexLocker lock(&hookMutex);
        hook = messageHook();
    }
    if (hook)
        hook(text, QString());
    else
        qWarning("%s", qPrintable(text));
    return false;
}

// Raises no Finished and keeps any partial file; the state becomes Aborted only from Running, so a
// finished outcome stays as it was.
void clsDownload::AbortDownload() {
    d->dropSocket();
    d->closeFile();
    ++d->generation;
    if (d->outcome.state == DownloadState::Running) d->outcome.state = DownloadState::Aborted;
    d->phase = Private::Phase::Idle;
}

void clsDownload::SetBodyLimit(qint64 bytes) {
    // The sink reads the limit for every slice, so a change takes effect in a running download
    // too.
    d->bodyLimit = bytes;
}

clsDownload::DownloadOutcome clsDownload::Outcome() const {
    // Returned by value, a snapshot the caller may keep.
    return d->outcome;
}
