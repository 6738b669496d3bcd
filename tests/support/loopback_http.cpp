/*
 * Serves canned HTTP answers on a loopback port. Each accepted connection gets its own socket and
 * byte buffer. Once a full header block has arrived, the request target is recorded and answered
 * from the route table, or with a 404 page when no route matches. An answer can be delayed as a
 * whole, or sent in two parts whose rest goes out on a timer or waits in m_rests until sendRests()
 * runs. The server closes the connection after each answer.
 */
#include "loopback_http.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

LoopbackWebServer::LoopbackWebServer() {
    // Port 0 lets the system pick a free port, which serverPort() and so baseUrl() then report.
    listen(QHostAddress::LocalHost, 0);
}

QString LoopbackWebServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort());
}

void LoopbackWebServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    // Shared by every readyRead call of this socket, so a request that arrives in several pieces
    // is gathered in one place.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        // Nothing is answered until the blank line that ends the headers has arrived; a request
        // body is never read.
        if (end < 0) return;
        const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
        buffer->clear();
        // For "GET /a?b HTTP/1.1" the second space-separated field is "/a?b", query included;
        // value(1) gives an empty array when the line has no space.
        const QByteArray target = requestLine.value(1);
        m_requests << target;
        answer(socket, target);
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void LoopbackWebServer::answer(QTcpSocket* socket, const QByteArray& target) {
    Answer a;
    if (auto it = m_routes.find(target); it != m_routes.end()) {
        a = *it;
    } else {
        a.status = 404;
        a.reason = "Not Found";
        a.contentType = "text/html";
        a.body = "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>404 Not "
                 "Found</title>\n"
                 "</head><body>\n<h1>Not Found</h1>\n</body></html>\n";
    }
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + a.reason +
                            "\r\nContent-Type: " + a.contentType + "\r\nContent-Length: " +
                            QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n";
    // A delayed send may run after the socket was deleted on disconnect; the QPointer is then null
    // and each lambda returns early.
    QPointer<QTcpSocket> guarded(socket);
    auto send = [this, guarded, head, a] {
        if (!guarded) return;
        if (a.partBytes < 0) {
            guarded->write(head + a.body);
            guarded->disconnectFromHost();
            return;
        }
        guarded->write(head + a.body.left(a.partBytes));
        // Flushed so the client sees the first part before the rest is decided on.
        guarded->flush();
        const auto sendRest = [guarded, rest = a.body.mid(a.partBytes)] {
            if (!guarded) return;
            guarded->write(rest);
            guarded->disconnectFromHost();
        };
        if (a.cutAfterPart)
            guarded->disconnectFromHost();
        else if (a.restDelayMs >= 0)
            QTimer::singleShot(a.restDelayMs, guarded, sendRest);
        else
            m_rests << sendRest;
    };
    if (a.delayMs > 0)
        QTimer::singleShot(a.delayMs, socket, send);
    else
        send();
}

void LoopbackWebServer::sendRests() {
    // Swapped out first, so m_rests is empty while the kept rests run.
    const QList<std::function<void()>> rests = std::exchange(m_rests, {});
    for (const auto& sendRest : rests)
        sendRest();
}
