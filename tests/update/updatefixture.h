#pragma once
// The update check and download against a loopback web site: the main window
// fixture plus a site at WebBase, a minisign key made for the test run (the
// program checks against it in place of the maker's) and helpers to sign and
// serve packages.
#include "mainwindow/mainwindowfixture.h"
#include "support/heldclock.h"
#include "support/loopback_http.h"

#include "app/core/settings.h"
#include "app/info/frmDownload.h"
#include "app/info/frmUpdateCheck.h"
#include "platform/minisign/minisign.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <optional>

namespace updatetest {

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A minisign key pair in a folder of its own.
struct SigningKey {
    QTemporaryDir dir;
    QString pub() const { return dir.filePath(QStringLiteral("key.pub")); }
    QString sec() const { return dir.filePath(QStringLiteral("key.sec")); }
    // Empty when made, else why not.
    QString make() {
        QProcess p;
        p.start(QStringLiteral("minisign"), {"-G", "-W", "-p", pub(), "-s", sec()});
        if (!p.waitForFinished(20000) || p.exitCode() != 0)
            return QStringLiteral("minisign -G failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    // The .minisig text of bytes with this trusted comment (empty: minisign's
    // own; legacy: the file itself is signed).
    QByteArray sign(const QByteArray& bytes, const QByteArray& comment = {}, bool legacy = false) const {
        const QString file = dir.filePath(QStringLiteral("payload"));
        writeAll(file, bytes);
        QFile::remove(file + QStringLiteral(".minisig"));
        QStringList args = {"-S", "-s", sec(), "-m", file};
        if (!comment.isEmpty()) args << "-t" << QString::fromUtf8(comment);
        if (legacy) args << "-l";
        QProcess p;
        p.start(QStringLiteral("minisign"), args);
        p.waitForFinished(20000);
        return readAll(file + QStringLiteral(".minisig"));
    }
};

} // namespace updatetest

class UpdateTest : public MainWindowTest {
protected:
    static void SetUpTestSuite() {
        key_ = new updatetest::SigningKey;
        otherKey_ = new updatetest::SigningKey;
        keyError_ = key_->make();
        if (keyError_.isEmpty()) keyError_ = otherKey_->make();
    }
    static void TearDownTestSuite() {
        delete key_;
        delete otherKey_;
    }

    void SetUp() override {
        MainWindowTest::SetUp();
        if (!keyError_.isEmpty()) GTEST_SKIP() << keyError_.toStdString();
        minisign::SetUpdateKey(minisign::ParsePublicKey(updatetest::readAll(key_->pub())));
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(name);
        QDir().mkpath(gsDataFolder());
        settings::setText(settings::WebBase, site.baseUrl());
        updatecheck::SetOwnRelease(updatecheck::Release{2, 1, 3});
        // The clock stands still: the site's answers always beat the read
        // limit and the stall limit, however busy the machine; a test that
        // wants a limit to pass moves the clock past it.
        clock.emplace();
        // An end without the exit window skipped the shut-down sequence.
        frmExit::SetProgramEnder([this] {
            ++programEnds;
            bool exitWindow = false;
            for (QWidget* w : QApplication::topLevelWidgets())
                exitWindow |= w->objectName() == QLatin1String("frmExit");
            if (!exitWindow) ++immediateEnds;
        });
    }

    void TearDown() override {
        clock.reset();
        updatecheck::SetOwnRelease(std::nullopt);
        frmDownload::SetStarterPath(QString());
        minisign::SetUpdateKey(std::nullopt);
        MainWindowTest::TearDown();
    }

    // The site's path of one of the program's files ("/update_tests.version").
    static QByteArray sitePath(const QString& suffix) {
        return '/' + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toLower().toUtf8() +
               suffix.toUtf8();
    }
    void serveVersion(const QByteArray& body) { site.route(sitePath(".version"), LoopbackWebServer::text(body)); }
    void serveUpdateFile(const QByteArray& body) { site.route(sitePath(".update"), LoopbackWebServer::text(body)); }
    // The trusted comment of the maker's release 2.1.4 (the site's newer one) of a package.
    static QByteArray purpose(const QByteArray& name, minisign::ReleaseVersion release = {2, 1, 4}) {
        return minisign::PurposeComment(QString::fromUtf8(name), release);
    }
    // A package and its signature at zhq/<name>.
    void servePackage(const QByteArray& name, const QByteArray& content) {
        site.route("/zhq/" + name, LoopbackWebServer::Answer{200, "OK", "application/octet-stream", content});
        site.route("/zhq/" + name + ".minisig", LoopbackWebServer::text(key_->sign(content, purpose(name))));
    }

    static updatetest::SigningKey* key_;
    static updatetest::SigningKey* otherKey_;
    static QString keyError_;
    LoopbackWebServer site;
    int immediateEnds = 0;
    std::optional<zhqtest::HeldClock> clock;
};

inline updatetest::SigningKey* UpdateTest::key_ = nullptr;
inline updatetest::SigningKey* UpdateTest::otherKey_ = nullptr;
inline QString UpdateTest::keyError_;
