#include "app/info/inetreader.h"

#include "app/core/clock.h"
#include "app/core/waits.h"
#include "components/download/httpResponseReader.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <memory>
#include <mutex>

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

// Learns the manager's own thread, which carries the read, as the read's
// worker moves there: each object that leaves this thread while the watch
// stands gets a call queued with it, and the call runs where the object
// arrives. Nothing is asked of an object that may be gone meanwhile (the
// worker ends in its own thread whenever it likes, and the sender of a
// signal queued before that is then a dangling pointer): a call queued with
// an object that was deleted never runs.
class HttpThreadWatch : public QObject {
public:
    HttpThreadWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~HttpThreadWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    // The first thread other than this one that an object moved to; null
    // while none has arrived there, or once that thread object is gone.
    QThread* found() const {
        const std::lock_guard lock(m_found->mutex);
        return m_found->thread;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Sent while the object still lives in this thread; the calls queued
        // with it move along.
        if (event->type() == QEvent::ThreadChange) {
            QMetaObject::invokeMethod(
                watched,
                [found = m_found, home = QObject::thread()] {
                    QThread* here = QThread::currentThread();
                    const std::lock_guard lock(found->mutex);
                    if (!found->thread && here != home) found->thread = here;
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    struct Found {
        std::mutex mutex;
        QPointer<QThread> thread;
    };
    std::shared_ptr<Found> m_found = std::make_shared<Found>();
};

// Where the manager's thread answers a settle round: the settle's event loop
// while it waits, nobody once it has given up.
struct SettleAnswer {
    std::mutex mutex;
    QEventLoop* loop = nullptr;
};

} // namespace

bool SettleThread(QThread* thread, int limitMs) {
    if (!thread || !thread->isRunning()) return true;
    const Clock::WaitScope wait;
    QEventLoop loop;
    const auto answer = std::make_shared<SettleAnswer>();
    answer->loop = &loop;
    QObject* marker = new QObject;
    marker->moveToThread(thread);
    // Real time: the program clock runs fast or stands still in tests, and a
    // thread that handles what was sent to it takes far less on any machine.
    bool late = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        late = true;
        loop.quit();
    });
    limit.start(limitMs);
    for (int round = 0; round < 3 && !late; ++round) {
        QMetaObject::invokeMethod(
            marker,
            [answer] {
                const std::lock_guard lock(answer->mutex);
                if (answer->loop)
                    QMetaObject::invokeMethod(answer->loop, &QEventLoop::quit, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    {
        // A round answered after the limit finds nobody.
        const std::lock_guard lock(answer->mutex);
        answer->loop = nullptr;
    }
    marker->deleteLater();
    return !late;
}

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
    // A manager for this read alone: its thread ends with the read, so that
    // nothing of it outlives the call.
    QNetworkAccessManager manager;
    manager.setProxyFactory(new ProxyFactory);
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    const HttpThreadWatch httpThread;
    QNetworkReply* reply = manager.get(request);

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
    // The read's objects go now: the reply here (its finished is behind it),
    // the rest in the manager's thread.
    if (!reply->isFinished()) reply->abort();
    delete reply;
    SettleThread(httpThread.found());
    return result;
}

} // namespace inet
