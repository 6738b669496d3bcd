#pragma once
// A real tinyproxy on a free loopback port with its configuration in a
// temporary folder, for the tests of downloads through a proxy.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class Tinyproxy {
public:
    static constexpr const char* kBinary = "/usr/bin/tinyproxy";

    // Empty when it runs, else why not.
    QString start();
    ~Tinyproxy();
    quint16 port() const { return m_port; }
    QString proxyText() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // What it has written so far (its log goes to its output).
    QByteArray log() { return m_process.readAll(); }
    // Its process id (0 when it does not run).
    qint64 processId() const { return m_process.processId(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
