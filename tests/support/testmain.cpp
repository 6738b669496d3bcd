// Test entry point: one QApplication (offscreen) for every test program, and a
// private sandbox so no test touches the user's own hive, data or PuTTY files.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir sandbox(QDir::tempPath() + "/zhq-test-XXXXXX");
    const QString root = sandbox.path();
    QDir().mkpath(root + "/home/.putty");
    QDir().mkpath(root + "/data");
    if (qEnvironmentVariableIsEmpty("ZHQ_KEEP_ENV")) {
        qputenv("ZHQ_REGISTRY", (root + "/registry.db").toUtf8());
        qputenv("ZHQ_KEYFILE", (root + "/secret.key").toUtf8());
        qputenv("ZHQ_DATA", (root + "/data").toUtf8());
        qputenv("PUTTYDIR", (root + "/home/.putty").toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + "/home/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (root + "/home/.local/share").toUtf8());
        qputenv("XDG_RUNTIME_DIR", (root + "/run").toUtf8());
        QDir().mkpath(root + "/run");
        QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
