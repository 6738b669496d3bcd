// The offscreen platform's default screen (800 x 800) is smaller than the main
// window's minimum size. Before the test main creates the application, give
// this test program one 1600 x 1200 screen, so window places can be checked.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <unistd.h>

namespace {
struct BigOffscreenScreen {
    BigOffscreenScreen() {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        if (!platform.isEmpty() && platform != "offscreen") return;
        path = QDir::tempPath() + QStringLiteral("/zhq-mainwindow-screens-%1.json").arg(getpid());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        file.write(R"({"screens":[{"name":"big","x":0,"y":0,"width":1600,"height":1200,)"
                   R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
    }
    ~BigOffscreenScreen() {
        if (!path.isEmpty())
            QFile::remove(path);
    }
    QString path;
} bigScreen;
} // namespace
