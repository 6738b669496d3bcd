#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: answers GET requests by
// path from a table of canned answers (status, type, body, an optional delay)
// and records the request targets exactly as they arrived.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

#include <functional>

class LoopbackWebServer : public QTcpServer {
public:
    struct Answer {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray contentType = "text/plain";
        QByteArray body;
        int delayMs = 0; // real milliseconds before the answer goes out
        // A body sent in two parts: the first partBytes bytes at once, the rest
        // restDelayMs real milliseconds later (-1: when the test calls
        // sendRests(), the connection staying open till then). With
        // cutAfterPart the connection closes after the first part.
        qsizetype partBytes = -1;
        int restDelayMs = -1;
        bool cutAfterPart = false;
    };

    // Listens at once on a free loopback port.
    LoopbackWebServer();

    // "http://127.0.0.1:<port>/"
    QString baseUrl() const;
    // The answer for an exact request target ("/qyb/sources/sshd.txt").
    void route(const QByteArray& target, const Answer& answer) { m_routes.insert(target, answer); }
    void clearRoutes() { m_routes.clear(); }
    // Targets without a route get a 404 HTML page.
    const QList<QByteArray>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Sends the rests kept back (restDelayMs -1) and closes their connections.
    void sendRests();

    static Answer text(const QByteArray& body) { return Answer{200, "OK", "text/plain", body, 0}; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void answer(QTcpSocket* socket, const QByteArray& target);

    QHash<QByteArray, Answer> m_routes;
    QList<QByteArray> m_requests;
    QList<std::function<void()>> m_rests;
};
