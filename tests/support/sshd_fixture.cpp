/*
 * Runs a real sshd on a loopback port for tests, chrooted into a session root below /run. That
 * root holds copies of chosen tools with their libraries, a small passwd and group, and the test
 * account's home. start() builds the root once and makes a temporary folder for the password file,
 * host keys, configuration and log. It then launches sshd and waits for its listening line in the
 * log, retrying when the port was taken in between. Other helpers read host key fingerprints and
 * let plink store the host key; roots left on disk are removed when the program exits.
 */
#include "support/sshd_fixture.h"

#include "support/childend.h"
#include "support/leftovers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zhqtest {

namespace {

const char* const kSshd = "/usr/sbin/sshd";

// Session roots still on disk, removed when the test program ends even if a
// test never destroys its fixture (a static one, say).
QStringList& leftoverRoots() {
    static QStringList* roots = new QStringList; // outlives every static fixture
    // The exit handler is registered once, on the first call; the bool only serves to run the
    // lambda a single time.
    static const bool cleanupAtExit = [] {
        // Roots the destructor already removed stay in the list; removing a missing folder at exit
        // does nothing.
        return std::atexit([] {
                   for (const QString& root : *roots)
                       QDir(root).removeRecursively();
               }) == 0;
    }();
    Q_UNUSED(cleanupAtExit)
    return *roots;
}

QString accountFile() {
    const QString fromEnv = qEnvironmentVariable("ZHQ_TEST_ACCOUNT_FILE");
    // Falls back to the fixed path when the variable is unset or empty.
    return fromEnv.isEmpty() ? QStringLiteral("/var/lib/zhq-test/account") : fromEnv;
}

struct Account {
    QString user;
    QString password;
};

// The account file written by tests/fixtures/test-account.sh: "user=..." and "password=..." lines.
Account readAccount() {
    // A missing file or missing lines leave fields empty, which skipReason() reports as no test
    // account.
    Account account;
    QFile file(accountFile());
    if (!file.open(QIODevice::ReadOnly)) return account;
    // A later line with the same key overwrites an earlier one; trimming drops a trailing "\r" or
    // spaces.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("user="))
            account.user = QString::fromUtf8(line.mid(5)).trimmed();
        else if (line.startsWith("password="))
            account.password = QString::fromUtf8(line.mid(9)).trimmed();
    }
    return account;
}

// Merged channels put stderr into output too. A run longer than 60 s is killed and counts as a
// failure; success needs a normal exit with code 0.
bool runTool(const QString& program, const QStringList& args, QByteArray* output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(2000);
        return false;
    }
    if (output) *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool writeFile(const QString& path, const QByteArray& contents, QFile::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const bool written = file.write(contents) == contents.size();
    file.close();
    // Permissions are set only after a complete write and close; a short write returns false.
    return written && file.setPermissions(permissions);
}

QString plinkProgram() {
    const QString beside = QStringLiteral(ZHQ_BIN_DIR "/PuTTY/plink");
    // A plink beside the built programs wins over one on PATH; the result is empty when neither
    // exists.
    if (QFileInfo(beside).isExecutable()) return beside;
    return QStandardPaths::findExecutable(QStringLiteral("plink"));
}

} // namespace

SshdFixture::SshdFixture(QStringList keyTypes)
    : m_keyTypes(std::move(keyTypes)),
      m_tools({"bash", "sh", "cat", "ls", "head", "tail", "echo", "true", "uname", "rm", "mkdir", "chmod"}) {
    // Read once here; prepareRoot() and the sshd configuration use m_user, and the password file
    // uses m_password.
    const Account account = readAccount();
    m_user = account.user;
    m_password = account.password;
}

SshdFixture::~SshdFixture() {
    // sshd stops before its chroot folder is removed.
    stop();
    if (m_rootReady) QDir(m_root).removeRecursively();
}

QString SshdFixture::skipReason() {
    if (::geteuid() != 0)
        return QStringLiteral("needs root: the loopback sshd and its test account exist only when the suite "
                              "runs as root (./test.sh as root)");
    if (!QFileInfo(QString::fromLatin1(kSshd)).isExecutable())
        return QStringLiteral("no %1 (Debian package openssh-server)").arg(QString::fromLatin1(kSshd));
    const Account account = readAccount();
    if (account.user.isEmpty() || account.password.isEmpty())
        return QStringLiteral("no test account: run tests/fixtures/test-account.sh create as root "
                              "(./test.sh does); %1 is missing")
            .arg(accountFile());
    // The account must exist on the machine, since its uid, gid and home go into the root's
    // passwd.
    if (::getpwnam(account.user.toLocal8Bit().constData()) == nullptr)
        return QStringLiteral("the test account %1 does not exist: run tests/fixtures/test-account.sh create")
            .arg(account.user);
    return QString();
}

QString SshdFixture::localPath(const QString& remotePath) const {
    // A relative remote path counts from "/", so "etc/x" and "/etc/x" both map to m_root +
    // "/etc/x".
    return m_root + QDir::cleanPath(QStringLiteral("/") + remotePath);
}

void SshdFixture::addTools(const QStringList& programs) {
    for (const QString& program : programs) {
        // Duplicates are skipped; new tools are copied at the next start().
        if (!m_tools.contains(program)) m_tools << program;
    }
}

bool SshdFixture::prepareRoot() {
    // Built once per fixture; later calls reuse the root.
    if (m_rootReady) return true;
    const QString reason = skipReason();
    if (!reason.isEmpty()) {
        m_error = reason;
        return false;
    }
    // sshd insists that every folder up to the session root belongs to root
    // and is writable by nobody else, which rules out /tmp. Named for this
    // process, so that the next run removes it when this one was killed.
    QByteArray pattern = "/run/zhq-sshd-" + processTag().toLatin1() + "-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the created path, made with mode
    // 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
        m_error = QStringLiteral("cannot make a session root below /run");
        return false;
    }
    // Set before the later steps, so a failure below still leaves the root to the destructor and
    // to the exit cleanup.
    m_root = QString::fromLocal8Bit(pattern);
    m_rootReady = true;
    leftoverRoots() << m_root;
    ::chmod(pattern.constData(), 0755);

    const struct passwd* pw = ::getpwnam(m_user.toLocal8Bit().constData());
    if (pw == nullptr) {
        m_error = QStringLiteral("no account %1").arg(m_user);
        return false;
    }
    QDir root(m_root);
    // Same merged-/usr links as the machine, so that tools and their libraries
    // sit at the paths they were built for.
    for (const char* top : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        const QFileInfo info(QStringLiteral("/") + QLatin1String(top));
        // Only links are mirrored: with /bin a link to /usr/bin, m_root/usr/bin is made and
        // m_root/bin links to "usr/bin", a relative target that stays inside the chroot.
        if (info.isSymLink()) {
            const QString target = info.symLinkTarget();
            root.mkpath(m_root + target);
            QFile::link(QDir(QStringLiteral("/")).relativeFilePath(target), m_root + QLatin1Char('/') + top);
        }
    }
    const QString home = QString::fromLocal8Bit(pw->pw_dir);
    for (const QString& folder :
         {QStringLiteral("/etc"), QStringLiteral("/dev"), QStringLiteral("/tmp"), home})
        root.mkpath(m_root + folder);
    ::chmod(QFile::encodeName(m_root + "/tmp").constData(), 01777);
    // The account owns its home so its sessions can write there.
    if (::chown(QFile::encodeName(m_root + home).constData(), pw->pw_uid, pw->pw_gid) != 0) {
        m_error = QStringLiteral("cannot hand the home folder to %1").arg(m_user);
        return false;
    }
    const QString shell = QStringLiteral("/bin/bash");
    // The root and the test account lines, with the machine's uid and gid, let tools inside the
    // chroot resolve the account's name.
    const QByteArray passwdLine = QStringLiteral("root:x:0:0:root:/root:/bin/bash\n%1:x:%2:%3::%4:%5\n")
                                      .arg(m_user)
                                      .arg(pw->pw_uid)
                                      .arg(pw->pw_gid)
                                      .arg(home, shell)
                                      .toUtf8();
    const QByteArray groupLine = QStringLiteral("root:x:0:\n%1:x:%2:\n").arg(m_user).arg(pw->pw_gid).toUtf8();
    const QFile::Permissions readable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    writeFile(m_root + "/etc/passwd", passwdLine, readable);
    writeFile(m_root + "/etc/group", groupLine, readable);
    // Optional: some tools write to /dev/null; a failing mknod only costs those.
    const QByteArray devNull = QFile::encodeName(m_root + "/dev/null");
    // Major 1, minor 3 is /dev/null on Linux; the chmod sets 0666, which the umask may have
    // narrowed in mknod.
    if (::mknod(devNull.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0) ::chmod(devNull.constData(), 0666);
    return true;
}

bool SshdFixture::copyTool(const QString& program) {
    // Bare names are looked up on PATH; absolute paths are kept.
    const QString path =
        program.startsWith(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty()) return true; // not installed here: sessions simply lack it
    // ldd is the slow part of preparing a root: ask once per tool and process.
    static QHash<QString, QStringList> librariesOf;
    if (!librariesOf.contains(path)) {
        QStringList libraries;
        QByteArray lddOutput;
        runTool(QStringLiteral("ldd"), {path}, &lddOutput); // fails for static programs; that is fine
        // Catches paths such as "/lib64/ld-linux-x86-64.so.2 (0x...)" or "libc.so.6 =>
        // /lib/.../libc.so.6 (0x...)"; lines without a path, like the vDSO, are skipped.
        static const QRegularExpression library(QStringLiteral("(/[^ \\t]+) \\(0x"));
        for (const QString& line : QString::fromLocal8Bit(lddOutput).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = library.match(line);
            if (match.hasMatch()) libraries << match.captured(1);
        }
        librariesOf.insert(path, libraries);
    }
    const QStringList files = QStringList{path} + librariesOf.value(path);
    for (const QString& file : files) {
        const QString target = m_root + file;
        // Files already in the root are skipped, so a library shared by several tools is copied
        // once.
        if (QFileInfo::exists(target)) continue;
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target)) { // follows links: the copy holds the contents
            m_error = QStringLiteral("cannot copy %1 into the session root").arg(file);
            return false;
        }
        // Each copied file gets mode 0755.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther);
    }
    return true;
}

bool SshdFixture::serveFile(const QString& remotePath, const QByteArray& contents, int mode) {
    // Relative paths are refused, although localPath() would accept them.
    if (!remotePath.startsWith(QLatin1Char('/'))) {
        m_error = QStringLiteral("remote path %1 is not absolute").arg(remotePath);
        return false;
    }
    if (!prepareRoot()) return false;
    const QString target = localPath(remotePath);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()) {
        m_error = QStringLiteral("cannot write %1").arg(target);
        return false;
    }
    file.close();
    ::chmod(QFile::encodeName(target).constData(), mode_t(mode));
    return true;
}

bool SshdFixture::generateHostKeys() {
    for (const QString& type : m_keyTypes) {
        const QString keyFile = m_work->filePath(QStringLiteral("host_") + type);
        // Keys are made once per work folder and reused across restarts.
        if (QFileInfo::exists(keyFile)) continue;
        // "-N" with an empty argument means no passphrase.
        QStringList args{QStringLiteral("-q"),
                         QStringLiteral("-t"),
                         type,
                         QStringLiteral("-N"),
                         QString(),
                         QStringLiteral("-f"),
                         keyFile};
        if (type == QLatin1String("rsa"))
            args << QStringLiteral("-b") << QStringLiteral("2048"); // quicker to make than the default 3072
        QByteArray output;
        if (!runTool(QStringLiteral("ssh-keygen"), args, &output)) {
            m_error = QStringLiteral("ssh-keygen -t %1 failed: %2").arg(type, QString::fromLocal8Bit(output));
            return false;
        }
    }
    return true;
}

bool SshdFixture::writeConfig() {
    // m_port is the one launch() just probed.
    QString config = QStringLiteral("ListenAddress 127.0.0.1\nPort %1\n").arg(m_port);
    for (const QString& type : m_keyTypes)
        config += QStringLiteral("HostKey %1\n").arg(m_work->filePath(QStringLiteral("host_") + type));
    // Password logins only, for the test account only, chrooted into m_root; internal-sftp needs
    // no sftp binary inside the chroot.
    config += QStringLiteral("PidFile %1\n"
                             "AllowUsers %2\n"
                             "ChrootDirectory %3\n"
                             "PermitRootLogin no\n"
                             "PasswordAuthentication yes\n"
                             "KbdInteractiveAuthentication no\n"
                             "PubkeyAuthentication no\n"
                             "AuthorizedKeysFile none\n"
                             "UsePAM no\n"
                             "UseDNS no\n"
                             "X11Forwarding no\n"
                             "AllowTcpForwarding no\n"
                             "AllowAgentForwarding no\n"
                             "PrintMotd no\n"
                             "PrintLastLog no\n"
                             "MaxStartups 64\n"
                             "Subsystem sftp internal-sftp\n"
                             "LogLevel VERBOSE\n")
                  .arg(m_work->filePath(QStringLiteral("sshd.pid")), m_user, m_root);
    return writeFile(m_work->filePath(QStringLiteral("sshd_config")), config.toUtf8(),
                     QFile::ReadOwner | QFile::WriteOwner);
}

bool SshdFixture::launch() {
    const QString logFile = m_work->filePath(QStringLiteral("sshd.log"));
    // At most five ports are tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        {
            // The probe closes at the end of this block, freeing the port for sshd; another
            // program may take it in between.
            QTcpServer probe; // a port free right now; sshd binds it a moment later
            if (!probe.listen(QHostAddress::LocalHost, 0)) {
                m_error = QStringLiteral("no free port on 127.0.0.1");
                return false;
            }
            m_port = probe.serverPort();
        }
        if (!writeConfig()) {
            m_error = QStringLiteral("cannot write the sshd configuration");
            return false;
        }
        // Removed so a listening line from an earlier attempt cannot match.
        QFile::remove(logFile);
        // sshd writes its log to a file: a pipe nobody drains would stall it.
        m_sshd.setStandardOutputFile(logFile);
        m_sshd.setStandardErrorFile(logFile, QIODevice::Append);
        m_sshd.setStandardInputFile(QProcess::nullDevice());
        // The server ends with the test program, however that ends.
        m_error = endWithThisProgram(m_sshd);
        if (!m_error.isEmpty()) return false;
        // "-D" keeps sshd in the foreground so QProcess tracks it; "-e" sends its log to stderr,
        // and so to the log file.
        m_sshd.start(QString::fromLatin1(kSshd),
                     {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                      m_work->filePath(QStringLiteral("sshd_config"))});
        if (!m_sshd.waitForStarted(5000)) {
            m_error =
                QStringLiteral("cannot start %1: %2").arg(QString::fromLatin1(kSshd), m_sshd.errorString());
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        // Polls the log for up to 10 s in 50 ms steps, stopping early when sshd exits.
        while (timer.elapsed() < 10000) {
            const QString text = log();
            if (text.contains(QStringLiteral("Server listening on 127.0.0.1 port %1").arg(m_port)))
                return true;
            if (m_sshd.state() == QProcess::NotRunning) break;
            m_sshd.waitForFinished(50);
        }
        const QString text = log();
        stop();
        // Only a port already in use is retried; any other failure reports the log.
        if (!text.contains(QStringLiteral("Address already in use"))) {
            m_error = QStringLiteral("sshd did not start listening:\n") + text;
            return false;
        }
    }
    m_error = QStringLiteral("sshd found no free port");
    return false;
}

bool SshdFixture::start() {
    m_error.clear();
    // A running server is kept as is, without copying new tools.
    if (isRunning()) return true;
    if (!prepareRoot()) return false;
    for (const QString& tool : m_tools) {
        if (!copyTool(tool)) return false;
    }
    // Made once per fixture, so the password file and host keys survive stop() and start(); a
    // restart gets a new port.
    if (!m_work) {
        m_work = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zhq-sshd-XXXXXX"));
        if (!m_work->isValid()) {
            m_error = QStringLiteral("cannot make a temporary folder");
            return false;
        }
        if (!writeFile(passwordFile(), m_password.toUtf8() + '\n', QFile::ReadOwner | QFile::WriteOwner)) {
            m_error = QStringLiteral("cannot write the password file");
            return false;
        }
    }
    // sshd needs this folder for privilege separation.
    QDir().mkpath(QStringLiteral("/run/sshd")); // sshd's privilege-separation folder
    return generateHostKeys() && launch();
}

void SshdFixture::stop() {
    // Asks sshd to end, then kills it if it has not ended within 5 s.
    if (m_sshd.state() == QProcess::NotRunning) return;
    m_sshd.terminate();
    if (!m_sshd.waitForFinished(5000)) {
        m_sshd.kill();
        m_sshd.waitForFinished(2000);
    }
}

bool SshdFixture::isRunning() const {
    return m_sshd.state() == QProcess::Running;
}

QString SshdFixture::passwordFile() const {
    // Empty before the first start().
    return m_work ? m_work->filePath(QStringLiteral("pwfile")) : QString();
}

QString SshdFixture::hostKeyPublicFile(const QString& keyType) const {
    return m_work ? m_work->filePath(QStringLiteral("host_") + keyType + QStringLiteral(".pub")) : QString();
}

QString SshdFixture::hostKeyFingerprint(const QString& keyType) const {
    QByteArray output;
    if (!runTool(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
                  hostKeyPublicFile(keyType)},
                 &output))
        return QString();
    // "ssh-keygen -l" prints "bits fingerprint comment (type)", so field 1 is the "SHA256:..."
    // fingerprint.
    const QStringList fields = QString::fromLatin1(output).split(QLatin1Char(' '));
    return fields.size() > 1 ? fields.at(1) : QString();
}

bool SshdFixture::acceptHostKey(const QString& puttyDir, const QStringList& launcher) const {
    const QString plink = plinkProgram();
    if (plink.isEmpty() || !isRunning()) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!puttyDir.isEmpty()) env.insert(QStringLiteral("PUTTYDIR"), puttyDir);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Without -batch plink asks "Store key in cache? (y/n, ...)" and reads the answer from stdin.
    const QStringList arguments = {plink,
                                   QStringLiteral("-ssh"),
                                   QStringLiteral("-P"),
                                   QString::number(m_port),
                                   QStringLiteral("-l"),
                                   m_user,
                                   QStringLiteral("-pwfile"),
                                   passwordFile(),
                                   host(),
                                   QStringLiteral("true")};
    // With a launcher, plink itself becomes the launcher's first argument; without one, mid(1)
    // drops it from the list.
    if (launcher.isEmpty())
        process.start(plink, arguments.mid(1));
    else
        process.start(launcher.first(), launcher.mid(1) + arguments);
    if (!process.waitForStarted(5000)) return false;
    // Answers the store prompt, then closes stdin so no further prompt can wait.
    process.write("y\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(2000);
        return false;
    }
    // plink stores the key before it authenticates, so a finished login
    // (exit code 0) means the key is in the store.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString SshdFixture::log() const {
    // Empty before the first start() or when no log was written.
    if (!m_work) return QString();
    QFile file(m_work->filePath(QStringLiteral("sshd.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

} // namespace zhqtest
