/*
 * Sends one plain-text mail over SMTP with libcurl, after an optional POP3 login.
 * Mainfrm::SendEMail reads the settings anew and builds the subject, then MailSender::Send logs
 * the outcome around sendOnce. sendOnce checks the settings before any connection and then runs
 * one Transfer per protocol, each owning a libcurl handle. Failures come as Raise with
 * errMailSettings or errMailRefused. In debug mode a callback writes the conversation to the log
 * and holds any exception until the transfer ends.
 */
#include "app/info/sendmail.h"

#include "app/core/clock.h"
#include "app/core/debuglog.h"
#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/modPassword.h"
#include "app/core/secrets.h"
#include "app/core/settings.h"
#include "app/mainwindow/Mainfrm.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

// Error numbers of a mail that did not go out.
constexpr int32_t errMailRefused = 35800;  // the server or the TLS layer refused
constexpr int32_t errMailSettings = 35801; // the settings cannot make a mail

// Time limits in the program clock's milliseconds.
constexpr qint64 kConnectLimitMs = 20000;
constexpr qint64 kMailLimitMs = 60000;

// SetAuthorityFile sets this path and each Transfer reads it as it is built, so a change applies
// from the next mail. While it is empty, the handle keeps libcurl's default certificate store.
QString& authorityFile() {
    static QString path;
    return path;
}

// Converts a program-clock limit into real milliseconds for libcurl: divide by the clock's speed
// factor, round up, and hold the result between 1 ms and one hour. Example: 20000 at a factor of
// 10 gives 2000.
long realMs(qint64 clockMs) {
    return long(std::clamp(std::ceil(double(clockMs) / Clock::SpeedFactor()), 1.0, 3600000.0));
}

bool switchedOn(const QString& value) {
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("-1") || v == QLatin1String("true") ||
           v == QLatin1String("yes");
}

// A host name or address as it may stand in a mail URL.
void checkHost(const QString& host, const char* what) {
    // Only letters, digits, dot, underscore and hyphen pass. A colon, slash or space, any of which
    // would change the URL built from the host, fails, so ports and IPv6 literals are refused.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (!plain.match(host).hasMatch())
        Raise(errMailSettings,
              QStringLiteral("The %1 host \"%2\" is not a host name").arg(QLatin1String(what), host));
}

// A mailbox as it may stand in an envelope and a header line.
void checkAddress(const QString& address, const char* what) {
    // The local part may hold no space, angle bracket, quote, parenthesis, comma, semicolon,
    // colon, backslash or square bracket, and the domain only letters, digits, dots and hyphens.
    // The address therefore cannot close the angle brackets it is placed in.
    static const QRegularExpression plain(QStringLiteral("^[^\\s<>\"(),;:\\\\\\[\\]]+@[A-Za-z0-9.-]+$"));
    if (!plain.match(address).hasMatch())
        Raise(
            errMailSettings,
            QStringLiteral("The %1 address \"%2\" is not a mail address").arg(QLatin1String(what), address));
}

// A header text: one line; encoded when it is not plain ASCII.
QByteArray headerText(QString text) {
    // Line breaks become spaces so the subject stays on its one header line. Any character outside
    // 32 to 126, a tab included, sends the whole text as one UTF-8 base64 encoded word.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() >= 32 && c.unicode() < 127;
    if (ascii) return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray bodyText(QString body) {
    // Order matters: CRLF pairs become LF first, then lone CRs become LF, and only then does every
    // LF become CRLF. So "a\r\nb\rc" ends as "a\r\nb\r\nc" with no doubled CR.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    body.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return body.toUtf8();
}

struct Upload {
    QByteArray data;
    qsizetype at = 0;
};

// libcurl pulls the message through this function in pieces of at most size * count bytes. at
// records how far the upload got, and returning 0 once everything is sent ends the upload.
size_t readUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, size_t(upload->data.size() - upload->at));
    std::memcpy(buffer, upload->data.constData() + upload->at, n);
    upload->at += qsizetype(n);
    return n;
}

// Drops whatever the POP3 login returns; returning the full count tells libcurl that all of it was
// taken.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The sender's lines in the debug log, while debug mode is on: status and the
// conversation as lines of their own, success and failure time-stamped.
void debugStatus(const QString& text) {
    if (gbDebugMode) modMainbas::WriteDebugFile(false, QStringLiteral("SendMail: ") + text, false);
}

void debugOutcome(const QString& text) {
    if (gbDebugMode) modMainbas::WriteDebugLine(QStringLiteral("SendMail: ") + text);
}

// A command line of ours as the log may show it: a login's data never, only
// the commands that carry none.
QString commandForLog(const QByteArray& line) {
    // Only verbs in this list are logged with their arguments. Lines such as USER, PASS and the
    // answers to an AUTH challenge return empty and are not logged at all.
    static const QList<QByteArray> plain = {"EHLO", "HELO", "STARTTLS", "MAIL", "RCPT", "DATA", "QUIT",
                                            "RSET", "NOOP", "CAPA",     "STLS", "STAT", "LIST"};
    const qsizetype blank = line.indexOf(' ');
    const QByteArray verb = (blank < 0 ? line : line.first(blank)).toUpper();
    if (plain.contains(verb)) return QString::fromLatin1(line);
    // AUTH keeps only its first two words, so "AUTH PLAIN xyz" is logged as "AUTH PLAIN {secret}".
    if (verb == "AUTH")
        return QString::fromLatin1(line.split(' ').mid(0, 2).join(' ')) + QStringLiteral(" {secret}");
    return QString();
}

// Runs inside the library: a failure to write is kept for after the transfer.
int logConversation(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* failure = static_cast<std::exception_ptr*>(user);
    // Only incoming and outgoing header lines are logged, so the mail's body, which travels as
    // data, never reaches the log. Once a write has failed, the rest of the conversation is
    // skipped.
    if (*failure || (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)) return 0;
    // No exception may pass back into the C library. The first one is stored, and run rethrows it
    // after the transfer.
    try {
        for (QByteArray line : QByteArray(data, qsizetype(size)).split('\n')) {
            line = line.trimmed();
            if (line.isEmpty()) continue;
            if (type == CURLINFO_HEADER_IN) {
                debugStatus(QStringLiteral("< ") + QString::fromUtf8(line));
            } else if (const QString command = commandForLog(line); !command.isEmpty()) {
                debugStatus(QStringLiteral("> ") + command);
            }
        }
    } catch (...) {
        *failure = std::current_exception();
    }
    return 0;
}

// One libcurl transfer with the common safety settings.
class Transfer {
public:
    Transfer() : curl_(curl_easy_init()) {
        if (!curl_) Raise(errMailRefused, QStringLiteral("The mail library could not start"));
        errorText_[0] = 0;
        set(CURLOPT_ERRORBUFFER, errorText_);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        set(CURLOPT_CONNECTTIMEOUT_MS, realMs(kConnectLimitMs));
        set(CURLOPT_TIMEOUT_MS, realMs(kMailLimitMs));
        // One connection a transfer: it ends inside the transfer, so its QUIT
        // belongs to the conversation the debug log shows.
        set(CURLOPT_FORBID_REUSE, 1L);
        if (!authorityFile().isEmpty()) {
            authority_ = authorityFile().toLocal8Bit();
            set(CURLOPT_CAINFO, authority_.constData());
        }
        if (gbDebugMode) {
            set(CURLOPT_DEBUGFUNCTION, logConversation);
            set(CURLOPT_DEBUGDATA, &logFailure_);
            set(CURLOPT_VERBOSE, 1L);
        }
    }
    ~Transfer() {
        if (recipients_) curl_slist_free_all(recipients_);
        curl_easy_cleanup(curl_);
    }
    template <class T> void set(CURLoption option, T value) { curl_easy_setopt(curl_, option, value); }
    void text(CURLoption option, const QByteArray& value) {
        kept_.append(value);
        set(option, kept_.last().constData());
    }
    void login(const QString& user, const QString& password) {
        text(CURLOPT_USERNAME, user.toUtf8());
        text(CURLOPT_PASSWORD, password.toUtf8());
    }
    void recipient(const QByteArray& address) {
        recipients_ = curl_slist_append(recipients_, address.constData());
    }
    void run(const QString& what) {
        if (recipients_) set(CURLOPT_MAIL_RCPT, recipients_);
        const CURLcode code = curl_easy_perform(curl_);
        // A failed log write is rethrown before the transfer's own result is checked. libcurl's
        // detailed error text is preferred over the generic text for the code.
        if (logFailure_) std::rethrow_exception(logFailure_);
        if (code == CURLE_OK) return;
        const QString detail =
            errorText_[0] ? QString::fromUtf8(errorText_) : QString::fromUtf8(curl_easy_strerror(code));
        Raise(errMailRefused, what + QStringLiteral(": ") + detail);
    }

private:
    CURL* curl_;
    char errorText_[CURL_ERROR_SIZE];
    QByteArray authority_;
    QList<QByteArray> kept_;
    curl_slist* recipients_ = nullptr;
    std::exception_ptr logFailure_;
};

} // namespace

MailSender::MailSender() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

MailSender::~MailSender() = default;

void MailSender::SetAuthorityFile(const QString& path) {
    authorityFile() = path;
}

void MailSender::Send(const MailSettings& s, const QString& to, const QString& subject, const QString& body) {
    // A failure is logged with its description and passed on unchanged; the success line is
    // written only after sendOnce returns.
    try {
        sendOnce(s, to, subject, body);
    } catch (const RuntimeError& failure) {
        debugOutcome(QStringLiteral("Mail to ") + to + QStringLiteral(" FAILED! ") +
                     failure.info().Description);
        throw;
    }
    debugOutcome(QStringLiteral("Mail to ") + to + QStringLiteral(" sent through ") + s.smtpHost);
}

void MailSender::sendOnce(const MailSettings& s, const QString& to, const QString& subject,
                          const QString& body) {
    // Every setting is checked before any connection, so a bad host, port or address fails without
    // touching the network.
    checkHost(s.smtpHost, "SMTP");
    if (s.smtpPort < 1 || s.smtpPort > 65535)
        Raise(errMailSettings, QStringLiteral("The SMTP port %1 is not a port").arg(s.smtpPort));
    checkAddress(s.from, "sender");
    checkAddress(to, "recipient");

    // When configured, a POP3 login comes first and always requires TLS; if it fails, the mail
    // stops before SMTP starts.
    if (s.pop3Authentication) {
        checkHost(s.pop3Host, "POP3");
        Transfer pop;
        pop.text(CURLOPT_URL, "pop3://" + s.pop3Host.toLatin1() + "/");
        pop.set(CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        pop.login(s.userName, s.password);
        pop.set(CURLOPT_WRITEFUNCTION, discard);
        debugStatus(QStringLiteral("POP3 login at ") + s.pop3Host);
        pop.run(QStringLiteral("POP3 login at ") + s.pop3Host);
    }

    // Port 465 uses TLS from the first byte. Any other port starts plain and upgrades with
    // STARTTLS: with a login the upgrade is required, and without one it happens only when the
    // server offers it.
    const bool implicitTls = s.smtpPort == 465;
    Transfer smtp;
    smtp.text(CURLOPT_URL, (implicitTls ? "smtps://" : "smtp://") + s.smtpHost.toLatin1() + ':' +
                               QByteArray::number(s.smtpPort) + '/');
    // A login never goes out in the clear; without one, TLS is used when offered.
    smtp.set(CURLOPT_USE_SSL, long(s.smtpAuthentication ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (s.smtpAuthentication) smtp.login(s.userName, s.password);
    smtp.text(CURLOPT_MAIL_FROM, '<' + s.from.toLatin1() + '>');
    smtp.recipient('<' + to.toLatin1() + '>');

    Upload upload;
    // The whole message is built in memory: the headers, a blank line, then the body in CRLF
    // lines. The Message-ID joins a fresh UUID with the SMTP host.
    upload.data = "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n" +
                  "From: <" + s.from.toLatin1() + ">\r\n" + "To: <" + to.toLatin1() + ">\r\n" +
                  "Subject: " + headerText(subject) + "\r\n" + "Message-ID: <" +
                  QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' +
                  s.smtpHost.toLatin1() + ">\r\n" + "MIME-Version: 1.0\r\n" +
                  "Content-Type: text/plain; charset=UTF-8\r\n" + "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                  bodyText(body) + "\r\n";
    smtp.set(CURLOPT_UPLOAD, 1L);
    smtp.set(CURLOPT_READFUNCTION, readUpload);
    smtp.set(CURLOPT_READDATA, &upload);
    debugStatus(QStringLiteral("Mail to ") + to + QStringLiteral(" through ") +
                (implicitTls ? "smtps://" : "smtp://") + s.smtpHost + QLatin1Char(':') +
                QString::number(s.smtpPort) +
                (s.smtpAuthentication ? QStringLiteral(" with login ") + s.userName : QString()));
    smtp.run(QStringLiteral("Mail through ") + s.smtpHost);
}

namespace modSendMail {

MailSettings ReadSettings() {
    MailSettings s;
    s.smtpHost = settings::text(settings::SmtpHost).trimmed();
    bool ok = false;
    // A port that is not a number becomes 0, which sendOnce then refuses as out of range.
    s.smtpPort = settings::text(settings::SmtpPort).trimmed().toInt(&ok);
    if (!ok) s.smtpPort = 0;
    s.pop3Host = settings::text(settings::Pop3Host).trimmed();
    s.userName = settings::text(settings::MailUserName);
    s.from = settings::text(settings::MailFrom).trimmed();
    s.smtpAuthentication = switchedOn(settings::text(settings::SmtpAuthentication));
    s.pop3Authentication = switchedOn(settings::text(settings::Pop3Authentication));
    const QString stored = settings::text(settings::MailPassword);
    // A sealed password that cannot be opened stops here with errMailSettings; an unsealed one
    // goes through modPassword::DecodeString.
    if (Secrets::IsSealed(stored)) {
        const std::optional<QString> plain = Secrets::Open(stored);
        if (!plain) Raise(errMailSettings, QStringLiteral("The stored mail password cannot be opened"));
        s.password = *plain;
    } else {
        s.password = modPassword::DecodeString(stored, modPassword::kScramblerKey);
    }
    return s;
}

QString AlertSubject(const QString& sMsg, const QString& sServer) {
    // Three marker messages get fixed subjects, and any other text names the server. The marker
    // itself is still sent as the body.
    if (sMsg == QLatin1String("###")) return QStringLiteral("Realtime Event Monitor Alert (TEST)");
    if (sMsg == QLatin1String("+++")) return QStringLiteral("Realtime Monitoring Started");
    if (sMsg == QLatin1String("***")) return QStringLiteral("Realtime Monitoring Heartbeat Notification");
    return QStringLiteral("Realtime Event Monitor Alert Server ") + sServer;
}

} // namespace modSendMail

void Mainfrm::SendEMail(const QString& sEMailAddr, const QString& sServer, const QString& sMsg) {
    EventHandler(QStringLiteral("Mainfrm.SendEMail(sEMailAddr,sServer,sMsg)"), {sEMailAddr, sServer, sMsg},
                 [&] {
                     // Error 91 is raised when no mail sender exists. The settings are read anew
                     // for each mail, so a change applies to the next one.
                     if (!poSendMail) Raise(91, QStringLiteral("The mail sender is not loaded"));
                     poSendMail->Send(modSendMail::ReadSettings(), sEMailAddr,
                                      modSendMail::AlertSubject(sMsg, sServer), sMsg);
                 });
}
