#pragma once
// The console window of the server manager's login test: plink logs in to
// the server with the stored login (password through a private file), runs
// one harmless command and its verbose dialogue appears line by line. The
// window does not block; the password file goes when plink ends.

#include <QDialog>
#include <QProcess>

#include <memory>

class QPlainTextEdit;
class RuntimeSecretFile;

class LoginTestConsole : public QDialog {
    Q_OBJECT
public:
    // Starts plink at once. server names the window.
    LoginTestConsole(const QString& server, const QString& plink, const QString& host, const QString& user,
                     const QString& port, const QString& password, QWidget* parent = nullptr);
    ~LoginTestConsole() override;

    QString output() const;
    bool finished() const { return m_process.state() == QProcess::NotRunning; }
    int exitCode() const { return m_process.exitCode(); }

    // The command plink runs on the server.
    static QString remoteCommand() { return QStringLiteral("uname -a"); }

private:
    void append(const QByteArray& bytes);

    QPlainTextEdit* m_text = nullptr;
    QProcess m_process;
    std::unique_ptr<RuntimeSecretFile> m_passwordFile;
};
