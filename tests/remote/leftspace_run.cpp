// Indents one file with AddLeftSpace, in a process of its own, so that a
// test can run it under a memory limit. Exit code 0 when it worked.
#include "app/remote/htmlreport.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    try {
        modLinux::AddLeftSpace(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "AddLeftSpace failed: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "AddLeftSpace failed\n");
        return 1;
    }
    return 0;
}
