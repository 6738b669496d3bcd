/*
 * Makes the application, shows an 800 by 600 main window titled Talvenor, and returns the event
 * loop's result.
 */
#include "app/core/startup.h"

#include <QApplication>
#include <QMainWindow>

int Main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral(" Talvenor"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
