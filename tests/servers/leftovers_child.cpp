// Child program of the leftovers tests, run with one of its tests chosen
// (--gtest_filter): a test that makes what a test program makes beyond a
// single test's folders, prints it, then waits for the signal that ends it.
#include "platform/process/process.h"
#include "support/leftovers.h"
#include "support/sshd_fixture.h"
#include "support/tinyproxy.h"
#include "support/xserver.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The sandbox, which holds the temporary folder (support/testmain.cpp).
QString sandbox() {
    return QFileInfo(qEnvironmentVariable("TMPDIR")).absolutePath();
}

[[noreturn]] void waitForTheEnd() {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

// Its sandbox, a socket folder, a session root below /run where the sshd
// fixture can run, and the servers that are installed: an X server and a
// proxy.
TEST(LeftoversChild, WaitsForTheSignalThatEndsIt) {
    QStringList folders{sandbox()};
    QTemporaryDir sockets(zhqtest::socketFolderTemplate());
    ASSERT_TRUE(sockets.isValid()) << qPrintable(sockets.errorString());
    folders << sockets.path();
    zhqtest::SshdFixture sshd;
    if (zhqtest::SshdFixture::skipReason().isEmpty() && sshd.serveFile("/var/log/messages", "x\n"))
        folders << QDir::cleanPath(sshd.localPath("/"));
    for (const QString& folder : folders)
        std::printf("folder %s\n", qPrintable(folder));
    XServer x;
    if (XServer::installed()) {
        ASSERT_TRUE(x.start()) << qPrintable(x.error());
        std::printf("server Xvfb %lld\n", x.processId());
    }
    Tinyproxy proxy;
    if (QFileInfo::exists(Tinyproxy::kBinary)) {
        const QString reason = proxy.start();
        ASSERT_TRUE(reason.isEmpty()) << qPrintable(reason);
        std::printf("server tinyproxy %lld\n", proxy.processId());
    }
    waitForTheEnd();
}

// Its sandbox alone.
TEST(LeftoversChild, ShowsItsSandboxAndWaits) {
    std::printf("folder %s\n", qPrintable(sandbox()));
    waitForTheEnd();
}

// Its sandbox and a plink started as the program starts its PuTTY tools (in
// a session of its own, with the program's environment), connected to the
// port ZHQ_HELD_PORT names, whose server holds it until it lets go.
TEST(LeftoversChild, RunsAPuttyToolAndWaits) {
    std::printf("folder %s\n", qPrintable(sandbox()));
    QString plink = QStringLiteral(ZHQ_BIN_DIR "/PuTTY/plink");
    if (!QFileInfo(plink).isExecutable()) plink = QStandardPaths::findExecutable("plink");
    if (!plink.isEmpty()) {
        platform::process::StartRequest request;
        request.program = plink.toStdString();
        const std::string port = qEnvironmentVariable("ZHQ_HELD_PORT").toStdString();
        request.args = {"-batch", "-ssh", "-P", port, "127.0.0.1", "true"};
        const platform::process::StartResult started = platform::process::Start(request);
        ASSERT_NE(started.pid, 0) << started.message;
        std::printf("tool %d\n", started.pid);
    }
    waitForTheEnd();
}
