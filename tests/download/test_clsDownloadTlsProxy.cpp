// clsDownload over TLS (a loopback server with a certificate from the test
// authority) and through a real proxy (tinyproxy, started on a free port).
#include "downloadTestSupport.h"
#include "loopbackHttpServer.h"

#include <QDir>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using State = clsDownload::DownloadState;

QString fixture(const char* name) {
    return QStringLiteral(ZHQ_TEST_FIXTURES "/download/") + name;
}

// tinyproxy on a free loopback port with its configuration in a temporary folder.
class Tinyproxy {
public:
    static constexpr const char* kBinary = "/usr/bin/tinyproxy";

    // Empty when it runs, else why not.
    QString start() {
        if (!QFile::exists(kBinary)) return QStringLiteral("%1 is not installed").arg(kBinary);
        if (!m_dir.isValid()) return QStringLiteral("no temporary folder");
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) return QStringLiteral("no free loopback port");
            m_port = probe.serverPort();
        }
        QStringList config = {
            QStringLiteral("Port %1").arg(m_port),
            QStringLiteral("Listen 127.0.0.1"),
            QStringLiteral("Timeout 30"),
            QStringLiteral("MaxClients 8"),
            QStringLiteral("Allow 127.0.0.1"),
            QStringLiteral("LogLevel Info"),
            QStringLiteral("PidFile \"%1\"").arg(m_dir.filePath("tinyproxy.pid")),
        };
        // As root it would otherwise warn and keep root; as anyone else no change of user is possible.
        writeFile(m_dir.filePath("tinyproxy.conf"), config.join('\n').toUtf8() + '\n');
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(kBinary, {"-d", "-c", m_dir.filePath("tinyproxy.conf")});
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("tinyproxy did not start: %1").arg(m_process.errorString());
        const bool listening = QTest::qWaitFor(
            [this] {
                if (m_process.state() != QProcess::Running) return true;
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, m_port);
                return s.waitForConnected(200);
            },
            5000);
        if (!listening || m_process.state() != QProcess::Running)
            return QStringLiteral("tinyproxy is not listening: %1")
                .arg(QString::fromLocal8Bit(m_process.readAll()).trimmed());
        return {};
    }
    ~Tinyproxy() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    QString proxyText() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QByteArray log() { return m_process.readAll(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

class DownloadTlsProxyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_certificate = QSslCertificate::fromPath(fixture("server.pem")).value(0);
        QFile key(fixture("server.key"));
        if (key.open(QIODevice::ReadOnly)) s_key = QSslKey(&key, QSsl::Ec);
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath("setup.bin");
    }

    // The test authority joins the default trust store for the test's duration.
    void trustTestAuthority() {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(fixture("ca.pem"));
        QSslConfiguration::setDefaultConfiguration(config);
    }
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(m_savedConfiguration); }

    clsDownload::DownloadOutcome fetch(const QString& url, const QString& proxy = {}) {
        clsDownload download;
        rec.attach(download, target);
        EXPECT_TRUE(download.DoDownload(url, target, proxy));
        EXPECT_TRUE(rec.waitFinished(15000));
        return download.Outcome();
    }

    void requireTls() {
        if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "Qt has no TLS backend here";
        ASSERT_FALSE(s_certificate.isNull()) << "fixture certificate missing";
        ASSERT_FALSE(s_key.isNull()) << "fixture key missing";
    }

    static inline QSslCertificate s_certificate{QByteArray()};
    static inline QSslKey s_key;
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
    server.setScript({{LoopbackHttpServer::response("200 OK", {"Content-Length: 300000"}, body)}});
    const auto outcome = fetch(QStringLiteral("https://localhost:%1/zhq/setup.exe").arg(server.serverPort()));
    ASSERT_TRUE(outcome.complete()) << outcome.errorText.toStdString();
    EXPECT_EQ(readFile(target), body);
    ASSERT_EQ(server.requests().size(), 1);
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
    server.setScript({{LoopbackHttpServer::response("200 OK", {"Transfer-Encoding: chunked"},
                                                    "30d40\r\n" + body + "\r\n0\r\n\r\n")}});
    const auto outcome =
        fetch(QStringLiteral("https://localhost:%1/setup.exe").arg(server.serverPort()), proxy.proxyText());
    ASSERT_TRUE(outcome.complete()) << outcome.errorText.toStdString() << proxy.log().toStdString();
    EXPECT_EQ(readFile(target), body);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].startsWith("GET /setup.exe HTTP/1.1\r\n"));
    EXPECT_TRUE(proxy.log().contains(
        QStringLiteral("CONNECT localhost:%1 HTTP/1.1").arg(server.serverPort()).toLatin1()));
}

} // namespace
