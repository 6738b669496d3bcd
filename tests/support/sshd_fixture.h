#pragma once

// A real OpenSSH server on 127.0.0.1 for end-to-end tests with the PuTTY tools.
//
//   SshdFixture sshd;                       // ed25519 and RSA host keys
//   if (!SshdFixture::skipReason().isEmpty()) GTEST_SKIP() << SshdFixture::skipReason().toStdString();
//   sshd.serveFile("/var/log/messages", "Jan 12 10:01:00 host sshd[1]: ...\n");
//   ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
//   ... plink/pscp -P sshd.port() -l sshd.user() -pwfile sshd.passwordFile() 127.0.0.1 ...
//   sshd.stop();                            // also done by the destructor
//
// The server runs as a child of the test on a free high port, with fresh host
// keys of the types asked for, and logs the throwaway test account (made by
// tests/fixtures/test-account.sh, see ./test.sh) into a private root folder:
// remote paths such as /var/log/messages name files in that folder, never the
// machine's own. Sessions find bash and a few basic tools there; SFTP (pscp's
// default) needs nothing. Needs root; skipReason() says why it cannot run.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zhqtest {

class SshdFixture {
public:
    // keyTypes: host-key types for ssh-keygen ("ed25519", "rsa", "ecdsa").
    explicit SshdFixture(QStringList keyTypes = {QStringLiteral("ed25519"), QStringLiteral("rsa")});
    ~SshdFixture();
    SshdFixture(const SshdFixture&) = delete;
    SshdFixture& operator=(const SshdFixture&) = delete;

    // Empty when the fixture can run here; otherwise why not (not root, no
    // test account, no sshd). Tests GTEST_SKIP() with it.
    static QString skipReason();

    // Puts a file into the server's root folder at an absolute remote path
    // (parents made as needed). Works before and after start().
    bool serveFile(const QString& remotePath, const QByteArray& contents, int mode = 0644);
    // Full local path of a remote path, to read what a test uploaded.
    QString localPath(const QString& remotePath) const;
    // Programs (names on PATH) that sessions can run, besides the default set
    // (bash, sh, cat, ls, head, tail, echo, true, uname, rm, mkdir, chmod).
    void addTools(const QStringList& programs);

    // Starts the server and waits until it listens. False with error() set on failure.
    bool start();
    void stop();
    bool isRunning() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // A 0600 file holding the password, for plink/pscp -pwfile.
    QString passwordFile() const;
    // The public key file of one host-key type ("ed25519", "rsa", ...).
    QString hostKeyPublicFile(const QString& keyType) const;
    // "SHA256:..." fingerprint of that host key (empty when unknown).
    QString hostKeyFingerprint(const QString& keyType) const;

    // Accepts the server's host key into a PuTTY store folder the way a user
    // would: runs plink without -batch and answers "y" to PuTTY's question.
    // puttyDir: folder for $PUTTYDIR ("" = the environment's own). launcher:
    // a program and its arguments that run plink (given after them), as
    // `unshare` does. True when plink accepted the key and logged in.
    bool acceptHostKey(const QString& puttyDir = QString(), const QStringList& launcher = {}) const;

    QString error() const { return m_error; }
    // What sshd printed (connections, authentication results), for failure output.
    QString log() const;

private:
    bool prepareRoot();
    bool copyTool(const QString& program);
    bool generateHostKeys();
    bool writeConfig();
    bool launch();

    QStringList m_keyTypes;
    QStringList m_tools;
    std::unique_ptr<QTemporaryDir> m_work; // config, host keys, password file
    QString m_root;                        // the sessions' root folder (below /run)
    QString m_user;
    QString m_password;
    int m_port = 0;
    QProcess m_sshd;
    QString m_error;
    bool m_rootReady = false;
};

} // namespace zhqtest
