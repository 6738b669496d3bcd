// Child program of the media-archive test: unpacks the media archive the way
// the program's start does, prints the folder, and quits through the event
// loop as the program does at its end.
#include "app/mainwindow/mediaarchive.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    if (!mediaarchive::ExtractResources(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])))
        return 1;
    std::printf("%s\n", qPrintable(gsMediaFolder));
    std::fflush(stdout);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
