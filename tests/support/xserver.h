#pragma once
// A private X server (Xvfb) for one test, on a display number it takes
// itself; stopped when the test ends, and with the test program however that
// ends (support/childend.h), so that no display stays taken. By default it
// does not reset when its last client leaves: a program that connects during
// a reset (Kestrim's display check, each xdotool call) is refused.
#include "support/childend.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

class XServer {
public:
    static bool installed() { return !QStandardPaths::findExecutable("Xvfb").isEmpty(); }
    ~XServer() {
        if (m_server.state() == QProcess::NotRunning) return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) m_server.kill();
    }
    // False when it did not start; error() says why. lifetime: how the
    // server ends its session when the last client leaves.
    bool start(const QStringList& lifetime = {"-noreset"}) {
        m_error = zhqtest::endWithThisProgram(m_server);
        if (!m_error.isEmpty()) return false;
        // Xvfb writes the display number it took on standard output.
        m_server.start(QStandardPaths::findExecutable("Xvfb"),
                       QStringList{"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"} +
                           lifetime);
        if (!m_server.waitForStarted()) return false;
        QByteArray number;
        for (int i = 0; i < 600 && !number.contains('\n') && m_server.state() == QProcess::Running; ++i) {
            m_server.waitForReadyRead(100);
            number += m_server.readAllStandardOutput();
        }
        if (!number.endsWith('\n')) return false;
        m_display = ":" + QString::fromLatin1(number.trimmed());
        return true;
    }
    // The display's name (":N").
    QString display() const { return m_display; }
    QString error() {
        return m_error.isEmpty() ? QString::fromLocal8Bit(m_server.readAllStandardError()) : m_error;
    }
    // The server's process id (0 when it does not run).
    qint64 processId() const { return m_server.processId(); }
    // The environment of a program shown on this server.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        env.insert("DISPLAY", m_display);
        return env;
    }

private:
    QProcess m_server;
    QString m_display;
    QString m_error;
};
