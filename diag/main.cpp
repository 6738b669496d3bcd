// Kestrim, the setup diagnostic: writes kestrim.txt into the program's data
// folder, silently ("/s", "/silent") or with its window.
#include "diag/engine/Messages.h"
#include "diag/frmKestrim.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString commandLine = arguments.join(QLatin1Char(' '));
    if (frmKestrim::IsSilent(commandLine)) {
        // A silent run needs no screen: support may ask for it over a remote
        // shell, where the display is missing or out of reach. The display's
        // own platform comes first; without one the report leaves out the
        // screen's lines.
        QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
        if (platforms.isEmpty()) {
            if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) platforms += "wayland;";
            if (!qEnvironmentVariableIsEmpty("DISPLAY")) platforms += "xcb;";
        } else {
            platforms += ';';
        }
        qputenv("QT_QPA_PLATFORM", platforms + "offscreen");
    }
    QApplication app(argc, argv);
    frmKestrim window(commandLine);
    if (frmKestrim::IsSilent(commandLine)) {
        // A silent run shows no box; what a box would say only stays in the report.
        return window.CreateReport() ? 0 : 1;
    }
    kestrim::setMessageHook([&window](const kestrim::Message& m) {
        QMessageBox box(&window);
        box.setWindowTitle(m.title);
        box.setText(QString(m.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        box.setIcon(m.icon == kestrim::MessageIcon::Information ? QMessageBox::Information
                    : m.icon == kestrim::MessageIcon::Critical  ? QMessageBox::Critical
                    : m.icon == kestrim::MessageIcon::Exclamation ? QMessageBox::Warning
                                                                  : QMessageBox::NoIcon);
        box.exec();
    });
    window.show();
    return app.exec();
}
