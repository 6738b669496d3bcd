// The HTTP reader against a loopback server: only 200 counts, the time limit
// follows the program clock, and no other scheme is read.
#include "app/core/clock.h"
#include "app/info/inetreader.h"
#include "support/heldclock.h"
#include "support/loopback_http.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using Outcome = inet::Reply::Outcome;

TEST(InetReader, OnlyStatus200CountsAndEveryOtherAnswerHasItsOutcome) {
    LoopbackWebServer server;
    server.route("/hit.txt", LoopbackWebServer::text("Name\nText\n"));
    server.route("/error.txt", {500, "Internal Server Error", "text/plain", "Internal error", 0});
    server.route("/big.txt", LoopbackWebServer::text(QByteArray(2000, 'x')));
    const QString base = server.baseUrl();

    inet::Reply hit = inet::Get(QUrl(base + "hit.txt"));
    EXPECT_EQ(hit.outcome, Outcome::Ok);
    EXPECT_EQ(hit.status, 200);
    EXPECT_EQ(hit.body, QByteArray("Name\nText\n"));

    inet::Reply missing = inet::Get(QUrl(base + "missing.txt"));
    EXPECT_EQ(missing.outcome, Outcome::HttpStatus);
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.body.isEmpty()) << "an error page is never handed out as text";

    inet::Reply error = inet::Get(QUrl(base + "error.txt"));
    EXPECT_EQ(error.outcome, Outcome::HttpStatus);
    EXPECT_EQ(error.status, 500);
    EXPECT_TRUE(error.body.isEmpty());

    inet::Reply big = inet::Get(QUrl(base + "big.txt"), inet::kDefaultLimitMs, 1000);
    EXPECT_EQ(big.outcome, Outcome::Failed);
    EXPECT_TRUE(big.body.isEmpty());
}

TEST(InetReader, TimeLimitRunsOnTheProgramClock) {
    LoopbackWebServer server;
    server.route("/later.txt", {200, "OK", "text/plain", "later", 200});
    server.route("/slow.txt", {200, "OK", "text/plain", "late", 5000});
    Clock::SetSpeedFactor(1000); // 20 s of the program would be 20 ms here
    {
        // Held, the clock stands still while the server takes its time...
        zhqtest::HeldClock clock;
        const inet::Reply later = inet::Get(QUrl(server.baseUrl() + "later.txt"));
        EXPECT_EQ(later.outcome, Outcome::Ok);
        EXPECT_EQ(later.body, "later");
        // ... and the limit passes once the clock is moved past it.
        clock.advanceWhen([&] { return server.requests().contains("/slow.txt"); }, inet::kDefaultLimitMs);
        const inet::Reply slow = inet::Get(QUrl(server.baseUrl() + "slow.txt"));
        EXPECT_EQ(slow.outcome, Outcome::TimedOut);
        EXPECT_TRUE(slow.body.isEmpty());
        EXPECT_FALSE(slow.error.isEmpty());
    }
    Clock::SetSpeedFactor(1);
}

TEST(InetReader, RefusedConnectionsAndOtherSchemesFail) {
    quint16 closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const inet::Reply refused = inet::Get(QUrl(QStringLiteral("http://127.0.0.1:%1/x.txt").arg(closedPort)));
    EXPECT_EQ(refused.outcome, Outcome::Failed);

    for (const char* address : {"ftp://127.0.0.1/x.txt", "file:///etc/passwd", "x.txt", "http:///x.txt"}) {
        const inet::Reply r = inet::Get(QUrl(QString::fromLatin1(address)));
        EXPECT_EQ(r.outcome, Outcome::BadAddress) << address;
    }
}

// An offline machine's read: the name cannot be resolved, and the manager's
// worker is done with the read (and may be gone) before this thread, held
// up meanwhile, hears of it. The read ends as a failure.
TEST(InetReader, ANameThatCannotBeResolvedFailsAlsoWhileThisThreadIsHeldUp) {
    // A name of more than 253 characters: the resolver refuses it without
    // asking any server.
    const QString label(60, QLatin1Char('a'));
    const QUrl url(QStringLiteral("https://%1.%1.%1.%1.%1.example/x.txt").arg(label));
    ASSERT_TRUE(inet::IsWebAddress(url));
    for (int i = 0; i < 3; ++i) {
        QTimer::singleShot(0, [] { QThread::msleep(100); });
        const inet::Reply r = inet::Get(url);
        EXPECT_EQ(r.outcome, Outcome::Failed) << r.error.toStdString();
    }
}

namespace {

// Answers every connection with the same bytes and closes it.
class CannedServer : public QTcpServer {
public:
    explicit CannedServer(QByteArray answer) : answer_(std::move(answer)) {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket, this] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    socket->write(answer_);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/x.txt").arg(serverPort()); }

private:
    QByteArray answer_;
};

} // namespace

// Content-Length as the download's reader takes it: repeated fields must agree.
TEST(InetReader, ContentLengthsThatDisagreeAreRefused) {
    struct Case {
        const char* name;
        QByteArray headers;
        Outcome outcome;
    };
    for (const Case& c : {Case{"one", "Content-Length: 5\r\n", Outcome::Ok},
                          Case{"twice the same", "Content-Length: 5\r\nContent-Length: 5\r\n", Outcome::Ok},
                          Case{"a list of the same", "Content-Length: 5, 5\r\n", Outcome::Ok},
                          Case{"two different", "Content-Length: 5\r\nContent-Length: 3\r\n", Outcome::Failed},
                          Case{"a list of different", "Content-Length: 3, 5\r\n", Outcome::Failed}}) {
        SCOPED_TRACE(c.name);
        CannedServer server("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + c.headers + "\r\nhello");
        const inet::Reply reply = inet::Get(QUrl(server.url()));
        EXPECT_EQ(reply.outcome, c.outcome) << reply.error.toStdString();
        if (c.outcome == Outcome::Ok) {
            EXPECT_EQ(reply.body, "hello");
        } else {
            EXPECT_TRUE(reply.body.isEmpty());
            EXPECT_TRUE(reply.error.contains("Content-Length")) << reply.error.toStdString();
        }
    }
}

// What a read leaves its manager's thread is waited for, but a thread that
// does not answer holds the caller up only until the limit, and its late
// answer finds nothing freed.
TEST(InetReader, SettlingAThreadThatDoesNotAnswerEndsAtTheLimit) {
    const struct {
        const char* name;
        bool stuck;
        int limitMs;
    } cases[] = {{"answering", false, 60000}, {"stuck", true, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QThread thread;
        thread.start();
        auto* inThread = new QObject;
        inThread->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, inThread, &QObject::deleteLater);
        QSemaphore release;
        if (c.stuck)
            QMetaObject::invokeMethod(
                inThread, [&] { release.acquire(); }, Qt::QueuedConnection);
        // Without a limit the settle would wait for good: the thread is freed
        // after 20 s (the settle's event loop lets the timer pass), and the
        // settle then answers that it settled.
        QTimer freeing;
        freeing.setSingleShot(true);
        QObject::connect(&freeing, &QTimer::timeout, [&] { release.release(); });
        freeing.start(20000);
        EXPECT_EQ(inet::SettleThread(&thread, c.limitMs), !c.stuck);
        freeing.stop();
        release.release();
        thread.quit();
        ASSERT_TRUE(thread.wait(60000));
        QCoreApplication::processEvents(); // a late answer, if one were sent here
    }
}
