#pragma once
// The console window of the server manager's login test: pscp logs in to the
// server with the login of the boxes (password through a private file) and
// copies the server's syslog once into a file of the test's own, while its
// verbose dialogue appears line by line. The window does not block; the
// password file goes when pscp ends.

#include <QDialog>
#include <QProcess>

#include <memory>

class QPlainTextEdit;
class RuntimeSecretFile;

class LoginTestConsole : public QDialog {
    Q_OBJECT
public:
    // Starts pscp at once, copying remoteFile() into localFile. server names
    // the window; a parent owns it (it stays in front of the parent).
    LoginTestConsole(const QString& server, const QString& pscp, const QString& host, const QString& user,
                     const QString& port, const QString& password, const QString& localFile,
                     QWidget* parent = nullptr);
    ~LoginTestConsole() override;

    QString output() const;
    bool finished() const { return m_process.state() == QProcess::NotRunning; }
    int exitCode() const { return m_process.exitCode(); }

    // The file copied from the server.
    static QString remoteFile() { return QStringLiteral("/var/log/messages"); }
    // pscp's arguments: verbose, batch (an unknown host key ends the test),
    // SFTP only, "-l" user, the password file, "host:remoteFile()" (the user
    // by -l alone: see modFetch::PscpArguments), localFile.
    static QStringList arguments(const QString& host, const QString& user, const QString& port,
                                 const QString& passwordFile, const QString& localFile);

private:
    void append(const QByteArray& bytes);

    QPlainTextEdit* m_text = nullptr;
    QProcess m_process;
    std::unique_ptr<RuntimeSecretFile> m_passwordFile;
};
