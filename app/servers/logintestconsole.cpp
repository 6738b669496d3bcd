/*
 * Runs pscp in the background and shows its merged standard and error output in a read-only black
 * console as it arrives. The password file is made before the start and dropped as soon as pscp
 * finishes or fails to start, and the finished handler appends a pass or fail line by exit code.
 * The window deletes itself on close, and its destructor kills a pscp that is still running.
 */
#include "app/servers/logintestconsole.h"

#include "app/core/runtimesecret.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

QStringList LoginTestConsole::arguments(const QString& host, const QString& user, const QString& port,
                                        const QString& passwordFile, const QString& localFile) {
    return {QStringLiteral("-v"),     QStringLiteral("-batch"), QStringLiteral("-sftp"), QStringLiteral("-P"),
            port,                     QStringLiteral("-l"),     user,                    QStringLiteral("-pwfile"),
            passwordFile,             host + QLatin1Char(':') + remoteFile(),
            localFile};
}

LoginTestConsole::LoginTestConsole(const QString& server, const QString& pscp, const QString& host,
                                   const QString& user, const QString& port, const QString& password,
                                   const QString& localFile, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("LoginTestConsole"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral(" login test: ") + server);
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: #d0d0d0; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    resize(760, 420);

    // Made before the start so that its path can go on pscp's command line.
    m_passwordFile = std::make_unique<RuntimeSecretFile>(password);
    // Merged channels put errors and the verbose dialogue into the one readyRead stream, in the
    // order pscp writes them.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_process, &QProcess::readyRead, this, [this] { append(m_process.readAll()); });
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        m_passwordFile.reset();
        // The rest of the output is read before the verdict line, so the verdict comes last.
        append(m_process.readAll());
        append(status == QProcess::NormalExit && code == 0
                   ? QByteArray("\n--- login test passed ---\n")
                   : "\n--- login test failed (exit code " + QByteArray::number(code) + ") ---\n");
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start is handled here, because no finished signal follows it and the file
        // would otherwise stay.
        if (error == QProcess::FailedToStart) {
            m_passwordFile.reset();
            append("--- pscp could not be started: " + m_process.errorString().toLocal8Bit() + " ---\n");
        }
    });
    m_process.start(pscp, arguments(host, user, port, m_passwordFile->path(), localFile));
}

LoginTestConsole::~LoginTestConsole() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waits up to 2000 ms after the kill, so the process has ended before the QProcess member
        // is destroyed.
        m_process.waitForFinished(2000);
    }
}

QString LoginTestConsole::output() const {
    return m_text->toPlainText();
}

void LoginTestConsole::append(const QByteArray& bytes) {
    // Moving to the end before inserting keeps new text off wherever the user clicked; moving
    // again after keeps the end in view.
    if (bytes.isEmpty()) return;
    m_text->moveCursor(QTextCursor::End);
    m_text->insertPlainText(QString::fromLocal8Bit(bytes));
    m_text->moveCursor(QTextCursor::End);
}
