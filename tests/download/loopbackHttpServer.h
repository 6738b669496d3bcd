#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for the download tests: it records
// every request header it receives and answers each connection by playing a
// script of writes, pauses and a close. With a certificate it speaks TLS.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>

class LoopbackHttpServer : public QTcpServer {
    Q_OBJECT
public:
    struct Step {
        QByteArray bytes;   // written and flushed as one piece
        int pauseMs = 0;    // waited before this step's bytes go out
        bool close = false; // close the connection (after the bytes)
        std::function<void()> before = {}; // run just before the bytes go out
        // Waited for (besides the pause) before this step: a test whose clock
        // moves with the script lets the client take each piece before the
        // next one moves the clock, however the machine stalls either side.
        std::function<bool()> after = {};
    };
    using Script = QList<Step>;

    // Plain HTTP; listens at once on a free loopback port.
    LoopbackHttpServer();
    // TLS with this certificate and key.
    LoopbackHttpServer(const QSslCertificate& certificate, const QSslKey& key);

    quint16 serverPort() const { return QTcpServer::serverPort(); }
    void setScript(Script script) { m_script = std::move(script); }
    // The request headers received so far, each up to and including the blank line.
    const QList<QByteArray>& requests() const { return m_requests; }
    int connections() const { return m_connections; }

    // A complete answer: status line, headers, blank line and body, in one step.
    static QByteArray response(const QByteArray& status, const QList<QByteArray>& headers,
                               const QByteArray& body);
    // Deterministic bytes that are not all alike.
    static QByteArray pattern(qsizetype size, quint32 seed = 1);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve(QTcpSocket* socket);
    void play(QTcpSocket* socket, int index, bool pause = true);

    Script m_script;
    QList<QByteArray> m_requests;
    QSslCertificate m_certificate;
    QSslKey m_key;
    int m_connections = 0;
};
