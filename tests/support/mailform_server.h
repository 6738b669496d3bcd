#pragma once
// A loopback stand-in for the maker's mail form page: answers GET /email.php
// and records each request's keys in their order, decoded as the page
// decodes them. It answers with the success text, without it, with a server
// error, or too late, as the test chooses.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>

class MailFormServer : public QTcpServer {
public:
    enum class Answer { Sent, NotSent, ServerError, TooLate };

    struct Request {
        QByteArray path;
        QList<QPair<QString, QString>> keys; // in the order sent, decoded
        QString value(const QString& key) const;
        QStringList names() const;
    };

    MailFormServer();
    // "http://127.0.0.1:<port>/"
    QString baseUrl() const;
    void setAnswer(Answer answer) { answer_ = answer; }
    const QList<Request>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Answer answer_ = Answer::Sent;
    QList<Request> requests_;
};
