#include "app/info/inetreader.h"

#include "app/core/clock.h"
#include "app/core/waits.h"
#include "components/download/httpResponseReader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace inet {
namespace {

// The workstation's proxy for outside hosts, none for this machine itself.
class ProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString host = query.peerHostName();
        QHostAddress address;
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
            (address.setAddress(host) && address.isLoopback()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

QNetworkAccessManager& manager() {
    // Owned by the application object, so it goes before the sockets' thread.
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        shared->setProxyFactory(new ProxyFactory);
        shared->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return *shared;
}

} // namespace

bool IsWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

Reply Get(const QUrl& url, qint64 limitMs, qint64 maxBytes) {
    Reply result;
    if (!IsWebAddress(url)) {
        result.outcome = Reply::Outcome::BadAddress;
        result.error = QStringLiteral("not a web address: %1").arg(url.toString());
        return result;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = manager().get(request);

    QEventLoop loop;
    bool timedOut = false;
    bool tooLarge = false;
    bool badLength = false;
    Clock::LimitTimer limit([&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    // Two lengths that disagree leave the body's end open to guesses:
    // refused, as the download's reader refuses them.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        QList<QByteArray> lengths;
        for (const auto& [name, value] : reply->rawHeaderPairs())
            if (name.compare("content-length", Qt::CaseInsensitive) == 0) lengths << value;
        if (tamblin::AnnouncedLength(lengths) == tamblin::kInvalidLength) {
            badLength = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The limit runs on the program clock.
    limit.start(limitMs);
    if (!reply->isFinished()) {
        const Clock::WaitScope wait;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    limit.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = status.isValid() ? status.toInt() : 0;
    if (timedOut) {
        result.outcome = Reply::Outcome::TimedOut;
        result.error = QStringLiteral("no answer from %1 within %2 s").arg(url.host()).arg(limitMs / 1000.0);
    } else if (badLength) {
        result.outcome = Reply::Outcome::Failed;
        result.error = QStringLiteral("the answer of %1 has an invalid Content-Length").arg(url.host());
    } else if (tooLarge) {
        result.outcome = Reply::Outcome::Failed;
        result.error =
            QStringLiteral("the answer of %1 is larger than %2 bytes").arg(url.host()).arg(maxBytes);
    } else if (result.status != 0 && result.status != 200) {
        result.outcome = Reply::Outcome::HttpStatus;
        result.error = QStringLiteral("HTTP %1 from %2").arg(result.status).arg(url.host());
    } else if (reply->error() != QNetworkReply::NoError || result.status == 0) {
        result.outcome = Reply::Outcome::Failed;
        result.error = reply->errorString();
    } else {
        result.body = reply->readAll();
        result.outcome = Reply::Outcome::Ok;
    }
    reply->deleteLater();
    return result;
}

} // namespace inet
