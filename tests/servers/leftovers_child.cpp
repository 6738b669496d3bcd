// Child program of the leftovers test: a test that makes its folders (its
// sandbox and, where the sshd fixture can run, a session root below /run),
// prints them, then waits for the signal that ends it.
#include "support/sshd_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

TEST(LeftoversChild, WaitsForTheSignalThatEndsIt) {
    // The sandbox holds the temporary folder (support/testmain.cpp).
    QStringList folders{QFileInfo(qEnvironmentVariable("TMPDIR")).absolutePath()};
    zhqtest::SshdFixture sshd;
    if (zhqtest::SshdFixture::skipReason().isEmpty() && sshd.serveFile("/var/log/messages", "x\n"))
        folders << QDir::cleanPath(sshd.localPath("/"));
    for (const QString& folder : folders)
        std::printf("folder %s\n", qPrintable(folder));
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
