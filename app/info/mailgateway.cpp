/*
 * Builds and sends requests for the mail form page. BuildRequest joins texts that are already
 * escaped into one query, and Send runs that query through inet::Get and looks for the success
 * marker in the body.
 */
#include "app/info/mailgateway.h"

#include "app/core/settings.h"
#include "app/info/inetreader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace mailgateway {

QString Escape(QString text) {
    text.replace(QLatin1Char('#'), QLatin1String("~1"));
    text.replace(QLatin1Char('&'), QLatin1String("~2"));
    text.replace(QLatin1Char('+'), QLatin1String("~3"));
    text.replace(QLatin1Char('?'), QLatin1String("~4"));
    return text;
}

QUrl PageAddress() {
    return QUrl(settings::webBase() + QStringLiteral("email.php"));
}

QUrl BuildRequest(const QString& sender, const std::optional<QString>& recipient, const QString& subject,
                  const QString& message) {
    const auto pair = [](const char* key, const QString& value) {
        return QByteArray(key) + '=' + QUrl::toPercentEncoding(value);
    };
    QByteArray query = pair("abs", sender);
    if (recipient) query += '&' + pair("emp", *recipient);
    query += '&' + pair("betr", subject);
    query += '&' + pair("msg", message);
    // Every value is already percent-encoded, so StrictMode takes the bytes as they stand rather
    // than encoding them again.
    return QUrl::fromEncoded(PageAddress().toEncoded() + '?' + query, QUrl::StrictMode);
}

QString ErrorReportSubject() {
    QStringList version = QStringLiteral(ZHQ_VERSION).split(QLatin1Char('.'));
    while (version.size() < 3)
        version << QStringLiteral("0");
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return QStringLiteral("BUGREPORT: ") + program + QLatin1Char(' ') +
           version.mid(0, 3).join(QLatin1Char('.'));
}

bool Send(const QUrl& request) {
    const inet::Reply reply = inet::Get(request, kRequestLimitMs);
    return reply.ok() && QString::fromUtf8(reply.body).contains(kSuccessMarker);
}

} // namespace mailgateway
