// clsDownload over TLS (a loopback server with a certificate from the test
// authority) and through a real proxy (tinyproxy, started on a free port).
#include "downloadTestSupport.h"
#include "loopbackHttpServer.h"
#include "support/tinyproxy.h"

#include <QDir>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using State = clsDownload::DownloadState;

// Joins the compile-time fixture root with the download subfolder, so `fixture("ca.pem")` names
// `<root>/download/ca.pem`.
QString fixture(const char* name) {
    return QStringLiteral(ZHQ_TEST_FIXTURES "/download/") + name;
}

class DownloadTlsProxyTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. If `server.pem` is missing or holds nothing, `value(0)` gives
    // a null certificate. If the key file cannot be opened, `s_key` stays default-constructed. In
    // both cases `requireTls` then fails the TLS tests with a message.
    static void SetUpTestSuite() {
        s_certificate = QSslCertificate::fromPath(fixture("server.pem")).value(0);
        QFile key(fixture("server.key"));
        if (key.open(QIODevice::ReadOnly)) s_key = QSslKey(&key, QSsl::Ec);
    }

    // Each test gets its own temporary directory. `target` names a file that does not exist yet,
    // so a test can check whether the download created it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath("setup.bin");
    }

    // The test authority joins the default trust store for the test's duration.
    void trustTestAuthority() {
        // The modified configuration becomes the process-wide default, so every TLS socket created
        // later trusts the test authority until `TearDown` puts the saved configuration back.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(fixture("ca.pem"));
        QSslConfiguration::setDefaultConfiguration(config);
    }
    // Restores the default captured when the fixture was constructed, before the test ran. Without
    // this, an authority trusted by one test would still be trusted in
    // `AnUntrustedCertificateIsRefused`.
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(m_savedConfiguration); }

    // The recorder is attached before `DoDownload` so it sees the start signal. `EXPECT` rather
    // than `ASSERT` lets the outcome still be returned when the start or the 15000 ms wait fails,
    // so the caller can print its error text.
    clsDownload::DownloadOutcome fetch(const QString& url, const QString& proxy = {}) {
        clsDownload download;
        rec.attach(download, target);
        EXPECT_TRUE(download.DoDownload(url, target, proxy));
        EXPECT_TRUE(rec.waitFinished(15000));
        return download.Outcome();
    }

    // `GTEST_SKIP` only leaves this helper, which is why each caller checks `IsSkipped()` before
    // going on.
    void requireTls() {
        if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "Qt has no TLS backend here";
        ASSERT_FALSE(s_certificate.isNull()) << "fixture certificate missing";
        ASSERT_FALSE(s_key.isNull()) << "fixture key missing";
    }

    // Built from empty data, so it stays null until `SetUpTestSuite` loads the fixture.
    static inline QSslCertificate s_certificate{QByteArray()};
    static inline QSslKey s_key;
    // Initialised when the fixture object is built, which is before `SetUp` and before the test
    // body can change the default.
    QSslConfiguration m_savedConfiguration = QSslConfiguration::defaultConfiguration();
    QTemporaryDir dir;
    QString target;
    SignalRecorder rec;
};

TEST_F(DownloadTlsProxyTest, HttpsDownloadEqualsTheServedFile) {
    requireTls();
    if (IsSkipped()) return;
    trustTestAuthority();
    LoopbackHttpServer server(s_certificate, s_key);
    const QByteArray body = LoopbackHttpServer::pattern(300000, 11);
    // The `Content-Length` header matches the 300000 bytes generated on the line above, so the
    // client stops exactly at the end of the body.
    server.setScript({{LoopbackHttpServer::response("200 OK", {"Content-Length: 300000"}, body)}});
    const auto outcome = fetch(QStringLiteral("https://localhost:%1/zhq/setup.exe").arg(server.serverPort()));
    ASSERT_TRUE(outcome.complete()) << outcome.errorText.toStdString();
    EXPECT_EQ(readFile(target), body);
    ASSERT_EQ(server.requests().size(), 1);
    // The whole request is compared byte for byte: request line, `Host` with the port, `Accept`,
    // `Connection: close` and the blank line, and nothing else.
    EXPECT_EQ(server.requests()[0], QStringLiteral("GET /zhq/setup.exe HTTP/1.1\r\nHost: localhost:%1\r\n"
                                                   "Accept: */*\r\nConnection: close\r\n\r\n")
                                        .arg(server.serverPort())
                                        .toLatin1());
    EXPECT_EQ(rec.starts, 1);
    EXPECT_EQ(rec.finishes, 1);
}

TEST_F(DownloadTlsProxyTest, AnUntrustedCertificateIsRefused) {
    requireTls();
    if (IsSkipped()) return;
    // The test authority is not trusted here.
    LoopbackHttpServer server(s_certificate, s_key);
    server.setScript({{LoopbackHttpServer::response("200 OK", {"Content-Length: 6"}, "secret")}});
    const auto outcome = fetch(QStringLiteral("https://localhost:%1/setup.exe").arg(server.serverPort()));
    // The handshake is refused before any HTTP is exchanged. The server therefore records no
    // request and no file is written. Finish is still signalled once, while start never is.
    EXPECT_EQ(outcome.state, State::Failed);
    EXPECT_TRUE(outcome.errorText.contains("certificate", Qt::CaseInsensitive))
        << outcome.errorText.toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(rec.starts, 0);
    EXPECT_EQ(rec.finishes, 1);
}

TEST_F(DownloadTlsProxyTest, ThroughTinyproxyTheDownloadEqualsTheServedFile) {
    Tinyproxy proxy;
    // `start` returns an empty text on success and a reason otherwise, so the test is skipped
    // where tinyproxy cannot be run.
    if (const QString why = proxy.start(); !why.isEmpty())
        GTEST_SKIP() << "tinyproxy unavailable: " << why.toStdString();
    LoopbackHttpServer server;
    const QByteArray body = LoopbackHttpServer::pattern(500000, 13);
    server.setScript({{LoopbackHttpServer::response("200 OK", {"Content-Length: 500000"}, body)}});
    const QString url = QStringLiteral("http://127.0.0.1:%1/zhq/setup.exe").arg(server.serverPort());
    const auto outcome = fetch(url, proxy.proxyText());
    ASSERT_TRUE(outcome.complete()) << outcome.errorText.toStdString() << proxy.log().toStdString();
    EXPECT_EQ(readFile(target), body);
    EXPECT_EQ(outcome.fileSize, 500000);
    ASSERT_EQ(server.requests().size(), 1); // the proxy, not we, reached the server
    EXPECT_TRUE(server.requests()[0].startsWith("GET /zhq/setup.exe HTTP/1."));
    EXPECT_TRUE(server.requests()[0].contains("(tinyproxy/")); // its Via header
    EXPECT_EQ(rec.finishes, 1);
}

TEST_F(DownloadTlsProxyTest, HttpsThroughTinyproxyUsesATunnel) {
    requireTls();
    if (IsSkipped()) return;
    Tinyproxy proxy;
    if (const QString why = proxy.start(); !why.isEmpty())
        GTEST_SKIP() << "tinyproxy unavailable: " << why.toStdString();
    trustTestAuthority();
    LoopbackHttpServer server(s_certificate, s_key);
    const QByteArray body = LoopbackHttpServer::pattern(200000, 17);
    // The chunk size is hexadecimal: 0x30d40 = 200000, the length of `body`. The stream is then
    // closed by the zero-size last chunk.
    server.setScript({{LoopbackHttpServer::response("200 OK", {"Transfer-Encoding: chunked"},
                                                    "30d40\r\n" + body + "\r\n0\r\n\r\n")}});
    const auto outcome =
        fetch(QStringLiteral("https://localhost:%1/setup.exe").arg(server.serverPort()), proxy.proxyText());
    ASSERT_TRUE(outcome.complete()) << outcome.errorText.toStdString() << proxy.log().toStdString();
    EXPECT_EQ(readFile(target), body);
    ASSERT_EQ(server.requests().size(), 1);
    // The server sees the ordinary request line that came through the tunnel, while the proxy's
    // log holds the `CONNECT` for the server's host and port.
    EXPECT_TRUE(server.requests()[0].startsWith("GET /setup.exe HTTP/1.1\r\n"));
    EXPECT_TRUE(proxy.log().contains(
        QStringLiteral("CONNECT localhost:%1 HTTP/1.1").arg(server.serverPort()).toLatin1()));
}

} // namespace
