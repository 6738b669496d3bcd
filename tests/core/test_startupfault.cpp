// The program as a user starts it, when its start-up meets a fault: the
// report reaches the user and the exit code says it failed.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(StartupFault, IsReportedOnStandardErrorWithAFailingExitCode) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The data folder's parent is a file: the folder cannot be created.
    QFile blocker(root.filePath("afile"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QDir().mkpath(root.filePath("home"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root.filePath("home"));
    env.insert("XDG_CONFIG_HOME", root.filePath("home/.config"));
    env.insert("XDG_DATA_HOME", root.filePath("home/.local/share"));
    env.insert("ZHQ_REGISTRY", root.filePath("home/.config/registry.db"));
    env.insert("ZHQ_KEYFILE", root.filePath("home/.config/secret.key"));
    env.insert("ZHQ_DATA", root.filePath("afile/data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess zhq;
    zhq.setProcessEnvironment(env);
    zhq.start(ZHQ_BIN_DIR "/zhq", {});
    ASSERT_TRUE(zhq.waitForFinished(60000)) << "the program must end after a start-up fault";
    const QString err = QString::fromLocal8Bit(zhq.readAllStandardError());
    EXPECT_EQ(zhq.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(zhq.exitCode(), 0);
    EXPECT_TRUE(err.contains("Talvenor could not start")) << err.toStdString();
    EXPECT_TRUE(err.contains("Path/File access error")) << err.toStdString();
    EXPECT_TRUE(err.contains("modMainbas.FolderCheck")) << err.toStdString();
}

} // namespace
