/*
 * Plays a fixed script of answers to each loopback connection, so tests can check what a client
 * sends and how it copes with each answer. incomingConnection wraps the accepted descriptor in a
 * plain or TLS socket. serve then gathers the request header up to its blank line and records it.
 * play walks the script from its first step, waiting out pauses and the steps' `after` checks on
 * timers. Every connection replays the same script from its start.
 */
#include "loopbackHttpServer.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

LoopbackHttpServer::LoopbackHttpServer() {
    // Port 0 lets the system pick a free port, which serverPort then reports; the tests check
    // isListening before use.
    listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpServer::LoopbackHttpServer(const QSslCertificate& certificate, const QSslKey& key)
    : m_certificate(certificate), m_key(key) {
    listen(QHostAddress::LocalHost, 0);
}

QByteArray LoopbackHttpServer::response(const QByteArray& status, const QList<QByteArray>& headers,
                                        const QByteArray& body) {
    QByteArray out = "HTTP/1.1 " + status + "\r\n";
    for (const QByteArray& h : headers)
        out += h + "\r\n";
    return out + "\r\n" + body;
}

QByteArray LoopbackHttpServer::pattern(qsizetype size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xff);
    }
    return out;
}

void LoopbackHttpServer::incomingConnection(qintptr descriptor) {
    ++m_connections;
    QTcpSocket* socket;
    // A null certificate means plain HTTP; otherwise the handshake starts before serve connects
    // readyRead, so readyRead gives the request already decrypted.
    if (!m_certificate.isNull()) {
        auto* ssl = new QSslSocket(this);
        ssl->setSocketDescriptor(descriptor);
        ssl->setLocalCertificate(m_certificate);
        ssl->setPrivateKey(m_key);
        ssl->startServerEncryption();
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    }
    serve(socket);
}

void LoopbackHttpServer::serve(QTcpSocket* socket) {
    auto request = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
        // Once a header is complete, any further bytes are drained unread, so the script plays
        // only once per connection.
        if (request->endsWith("\r\n\r\n")) {
            socket->readAll(); // the request is complete; ignore anything further
            return;
        }
        *request += socket->readAll();
        const qsizetype end = request->indexOf("\r\n\r\n");
        if (end < 0) return;
        // Anything after the blank line is dropped, so a recorded request always ends with
        // "\r\n\r\n".
        request->truncate(end + 4);
        m_requests << *request;
        play(socket, 0);
    });
}

void LoopbackHttpServer::play(QTcpSocket* socket, int index, bool pause) {
    if (index >= m_script.size()) return;
    // The step is copied, so a later setScript cannot change it while a timer holds it; the guard
    // ends the script once the socket is deleted.
    const Step step = m_script[index];
    QPointer<QTcpSocket> guard(socket);
    auto run = [this, guard, step, index] {
        if (!guard) return;
        if (step.after && !step.after()) {
            // A step whose `after` is still false is retried every 5 ms while the socket stays
            // connected, and its pause is not waited again.
            QTimer::singleShot(5, this, [this, guard, index] {
                if (guard && guard->state() == QAbstractSocket::ConnectedState) play(guard, index, false);
            });
            return;
        }
        if (step.before) step.before();
        if (!step.bytes.isEmpty()) {
            guard->write(step.bytes);
            guard->flush();
        }
        if (step.close) {
            guard->disconnectFromHost();
            return;
        }
        play(guard, index + 1);
    };
    // Steps without a pause run at once, so consecutive ones go out within one call.
    if (pause && step.pauseMs > 0)
        QTimer::singleShot(step.pauseMs, this, run);
    else
        run();
}
