#include "tinyproxy.h"

#include "support/childend.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

QString Tinyproxy::start() {
    if (!QFile::exists(kBinary)) return QStringLiteral("%1 is not installed").arg(kBinary);
    if (!m_dir.isValid()) return QStringLiteral("no temporary folder");
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return QStringLiteral("no free loopback port");
        m_port = probe.serverPort();
    }
    const QStringList config = {
        QStringLiteral("Port %1").arg(m_port),
        QStringLiteral("Listen 127.0.0.1"),
        QStringLiteral("Timeout 30"),
        QStringLiteral("MaxClients 8"),
        QStringLiteral("Allow 127.0.0.1"),
        QStringLiteral("LogLevel Info"),
        QStringLiteral("PidFile \"%1\"").arg(m_dir.filePath("tinyproxy.pid")),
    };
    // As root it would otherwise warn and keep root; as anyone else no change of user is possible.
    QFile file(m_dir.filePath("tinyproxy.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.join('\n').toUtf8() + '\n') < 0)
        return QStringLiteral("the configuration can not be written");
    file.close();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // It ends with the test program, however that ends: a proxy left running
    // keeps its port. Killed: its end on SIGTERM may wait for a connection
    // that never comes, and it leaves nothing but files in the test's folder.
    if (const QString reason = zhqtest::endWithThisProgram(m_process, SIGKILL); !reason.isEmpty())
        return reason;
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

Tinyproxy::~Tinyproxy() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) m_process.kill();
        m_process.waitForFinished(3000);
    }
}
