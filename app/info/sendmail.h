#pragma once
// The main window's mail sender: one message over SMTP through libcurl. A
// login goes out only inside TLS (SMTPS on port 465, else STARTTLS, which is
// then required) with the server's certificate checked against the system's
// authorities. Failures raise, with the server's answer in the text and never
// the password. While debug mode is on, the sender writes its status, the
// mail conversation (without a login's data) and the outcome to debug.txt.

#include <QString>

// The mail settings of the companion program's realtime monitor.
struct MailSettings {
    QString smtpHost;
    int smtpPort = 25;
    QString pop3Host;
    QString userName;
    QString password;
    QString from;
    bool smtpAuthentication = false;
    bool pop3Authentication = false;
};

class MailSender {
public:
    MailSender();
    ~MailSender();
    MailSender(const MailSender&) = delete;
    MailSender& operator=(const MailSender&) = delete;

    // Sends a plain-text message to one recipient. With POP3 authentication
    // the mailbox is opened first (some servers take mail only after that).
    void Send(const MailSettings& settings, const QString& to, const QString& subject, const QString& body);

    // Trusts the authorities in this file instead of the system's (for a
    // private mail server; tests use it for their own authority).
    static void SetAuthorityFile(const QString& path);

private:
    void sendOnce(const MailSettings& settings, const QString& to, const QString& subject,
                  const QString& body);
};

namespace modSendMail {
// The settings as stored; the password is opened when sealed, else read in
// the old scrambled form. Raises when a sealed password cannot be opened.
MailSettings ReadSettings();
// The subject of an alert mail for a message and a server.
QString AlertSubject(const QString& sMsg, const QString& sServer);
} // namespace modSendMail
