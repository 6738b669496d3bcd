// The offscreen platform's default screen (800 x 800) is smaller than the main
// window's minimum size. Before the test main creates the application, give
// this test program one 1600 x 1200 screen, so window places can be checked.
// The screen's file lies in the test program's temporary folder, below its
// sandbox, and goes with it however the program ends.
#include "support/beforeapplication.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace {
const bool bigScreen = zhqtest::beforeApplication([] {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen") return;
    const QString path = QDir::tempPath() + QStringLiteral("/mainwindow-screens.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(R"({"screens":[{"name":"big","x":0,"y":0,"width":1600,"height":1200,)"
               R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
});
} // namespace
