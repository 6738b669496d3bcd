/*
 * Plays a mail form page on a loopback port. Each connection buffers bytes until the header block
 * is complete, then splits the request target into a path and decoded query pairs and records
 * them. It answers with a small HTML page chosen by the path and by the answer the test set. Each
 * reply closes the connection; with TooLate it goes out three seconds later.
 */
#include "mailform_server.h"

#include <QPointer>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

QString MailFormServer::Request::value(const QString& key) const {
    // Linear search: a key sent twice yields its first value, and an unknown key yields a null
    // QString.
    for (const auto& [name, text] : keys)
        if (name == key) return text;
    return QString();
}

QStringList MailFormServer::Request::names() const {
    // Names in the order sent, duplicates kept.
    QStringList list;
    for (const auto& item : keys)
        list << item.first;
    return list;
}

MailFormServer::MailFormServer() {
    // Port 0 lets the system choose a free port, reported by serverPort().
    listen(QHostAddress::LocalHost, 0);
}

QString MailFormServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort());
}

void MailFormServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        if (buffer->indexOf("\r\n\r\n") < 0) return;
        // The second space-separated field of the request line, query included; empty when the
        // line has no space.
        const QByteArray target = buffer->left(buffer->indexOf("\r\n")).split(' ').value(1);
        buffer->clear();
        const qsizetype mark = target.indexOf('?');
        Request request;
        // For "/email.php?a=1" mark is 10, so the path is "/email.php" and the pairs come from
        // "a=1".
        request.path = mark < 0 ? target : target.left(mark);
        if (mark >= 0) {
            // Each pair split at its first "=", then percent-decoded.
            for (const QByteArray& pair : target.mid(mark + 1).split('&')) {
                const qsizetype eq = pair.indexOf('=');
                request.keys.append({QUrl::fromPercentEncoding(pair.left(eq)),
                                     QUrl::fromPercentEncoding(eq < 0 ? QByteArray() : pair.mid(eq + 1))});
            }
        }
        // Recorded before answering, so a TooLate request is visible at once.
        requests_ << request;

        int status = 200;
        QByteArray body = "<html><body>eMail wurde versand</body></html>";
        // Any other path gets 404 whatever answer was set.
        if (request.path != "/email.php") {
            status = 404;
            body = "<html><body>Not Found</body></html>";
        } else if (answer_ == Answer::NotSent) {
            body = "<html><body>Fehler beim Versand</body></html>";
        } else if (answer_ == Answer::ServerError) {
            status = 500;
            body = "<html><body>eMail wurde versand? no: Internal Server Error</body></html>";
        }
        const QByteArray bytes =
            "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/html\r\n" +
            "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        QPointer<QTcpSocket> guarded(socket);
        auto send = [guarded, bytes] {
            if (!guarded) return;
            guarded->write(bytes);
            guarded->disconnectFromHost();
        };
        // The timer is tied to the socket, so it dies with the socket if the client disconnects
        // first.
        if (answer_ == Answer::TooLate)
            QTimer::singleShot(3000, socket, send);
        else
            send();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}
