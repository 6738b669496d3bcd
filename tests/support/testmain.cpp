// Test entry point: one QApplication (offscreen) for every test program, and a
// private sandbox so no test touches the user's own hive, data or PuTTY files,
// nor sees the machine's data folders (menu entries, MIME types).
// The sandbox is also the temporary folder of the test and of the programs it
// starts: an interrupted test leaves nothing beside it.
#include "support/beforeapplication.h"
#include "support/leftovers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <sys/stat.h>

namespace {

std::vector<void (*)()>& stepsBeforeApplication() {
    static std::vector<void (*)()> steps;
    return steps;
}

} // namespace

bool zhqtest::beforeApplication(void (*step)()) {
    stepsBeforeApplication().push_back(step);
    return true;
}

int main(int argc, char** argv) {
    zhqtest::watchWhenAsked(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString tempFolder = QDir::tempPath();
    zhqtest::removeAllLeftovers(tempFolder);
    const QString unwatched = zhqtest::removeLeftoversWhenGone(tempFolder);
    if (!unwatched.isEmpty()) std::fprintf(stderr, "note: %s\n", qPrintable(unwatched));
    QTemporaryDir sandbox(tempFolder + "/zhq-test-" + zhqtest::processTag() + "-XXXXXX");
    const QString root = sandbox.path();
    // The temporary folder is the machine's in small: tests run programs as
    // another user (nobody) on files in it, so it and the way to it are open
    // as /tmp is.
    QDir().mkpath(root + "/tmp");
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                    QFile::ExeOther);
    ::chmod(QFile::encodeName(root + "/tmp").constData(), 01777);
    qputenv("TMPDIR", QFile::encodeName(root + "/tmp"));
    QDir().mkpath(root + "/home/.putty");
    QDir().mkpath(root + "/data");
    if (qEnvironmentVariableIsEmpty("ZHQ_KEEP_ENV")) {
        qputenv("ZHQ_REGISTRY", (root + "/registry.db").toUtf8());
        qputenv("ZHQ_KEYFILE", (root + "/secret.key").toUtf8());
        qputenv("ZHQ_DATA", (root + "/data").toUtf8());
        qputenv("PUTTYDIR", (root + "/home/.putty").toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + "/home/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (root + "/home/.local/share").toUtf8());
        // The system's data folders too: an installed package's menu entry
        // there changes what the file-type registration and the desktop's
        // opener do, so a test sees only what it puts there. The one thing
        // of the machine's kept is the MIME database, which the toolkit
        // needs to tell files apart (Qt Core depends on shared-mime-info).
        const QString systemData = root + "/system/share";
        QDir().mkpath(systemData);
        QString machineData = qEnvironmentVariable("XDG_DATA_DIRS");
        if (machineData.isEmpty()) machineData = QStringLiteral("/usr/local/share:/usr/share");
        for (const QString& folder : machineData.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            if (QFile::exists(folder + "/mime/mime.cache")) {
                QFile::link(folder + "/mime", systemData + "/mime");
                break;
            }
        }
        qputenv("XDG_DATA_DIRS", QFile::encodeName(systemData));
        qputenv("XDG_RUNTIME_DIR", (root + "/run").toUtf8());
        QDir().mkpath(root + "/run");
        QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    for (void (*step)() : stepsBeforeApplication())
        step();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
