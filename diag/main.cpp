// Kestrim, the setup diagnostic: writes kestrim.txt into the program's data
// folder, silently ("/s", "/silent") or with its window.
#include "diag/Display.h"
#include "diag/engine/Messages.h"
#include "diag/frmKestrim.h"

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>
#include <optional>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString commandLine = arguments.join(QLatin1Char(' '));
    // Support may ask for the report over a remote shell, where the display is
    // missing or out of reach: only a display that answers is tried, and the
    // offscreen platform takes over without one (Qt would end the program,
    // after a line for each platform that failed). The platforms are the
    // caller's (QT_QPA_PLATFORM), else Wayland where WAYLAND_DISPLAY is set and
    // X; a Wayland or X platform stays only where its display answers, also
    // where the caller named it. The X server's check stays connected until Qt
    // has connected: an X server that resets or ends when its last client
    // leaves is then still there for Qt.
    QList<QByteArray> named = qgetenv("QT_QPA_PLATFORM").split(';');
    named.removeAll(QByteArray());
    if (named.isEmpty()) {
        if (!qgetenv("WAYLAND_DISPLAY").isEmpty()) named.append("wayland");
        named.append("xcb");
    }
    std::optional<kestrim::WaylandDisplayCheck> wayland;
    std::optional<kestrim::X11DisplayCheck> x11;
    QByteArray platforms;
    for (const QByteArray& platform : named) {
        // A platform's name may carry options after a colon; Qt takes it in
        // any letter case.
        const QByteArray name = platform.split(':').constFirst().toLower();
        if (name.startsWith("wayland")) {
            if (!wayland) wayland.emplace();
            if (!wayland->reachable()) continue;
        } else if (name == "xcb") {
            if (!x11) x11.emplace();
            if (!x11->reachable()) continue;
        }
        platforms += platform + ';';
    }
    // A display that never answered is no display, for Qt and for the
    // programs Kestrim asks (xdg-mime asks the X server, and would wait on it
    // in the same way).
    if (wayland && wayland->silent()) qunsetenv("WAYLAND_DISPLAY");
    if (x11 && x11->silent()) qunsetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", platforms + "offscreen");
    QApplication app(argc, argv);
    x11.reset();
    // Without a display the report is written as a silent run writes it.
    const bool noDisplay = !frmKestrim::HasRealScreen();
    const bool silent = noDisplay || frmKestrim::IsSilent(commandLine);
    frmKestrim window(silent ? QStringLiteral("/s") : commandLine);
    // Where a display answers, the boxes show, in a silent run too: the box
    // for a missing dependency list holds the run until it is closed. Without
    // a display what a box would say only stays in the report.
    if (!noDisplay) {
        kestrim::setMessageHook([&window](const kestrim::Message& m) {
            QMessageBox box(window.isVisible() ? &window : nullptr);
            box.setWindowTitle(m.title);
            box.setText(QString(m.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            box.setIcon(m.icon == kestrim::MessageIcon::Information ? QMessageBox::Information
                        : m.icon == kestrim::MessageIcon::Critical  ? QMessageBox::Critical
                        : m.icon == kestrim::MessageIcon::Exclamation ? QMessageBox::Warning
                                                                      : QMessageBox::NoIcon);
            box.exec();
        });
    }
    if (silent) {
        const bool written = window.CreateReport();
        if (noDisplay && !frmKestrim::IsSilent(commandLine))
            std::fprintf(stderr, "kestrim: no display; the report %s %s\n",
                         written ? "was written to" : "could not be written to",
                         window.reportPath().toLocal8Bit().constData());
        return written ? 0 : 1;
    }
    window.show();
    return app.exec();
}
