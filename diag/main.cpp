// Kestrim, the setup diagnostic.
#include "diag/engine/Folders.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kestrim::gbWMIAvailable = kestrim::WMI_Available();
    return 0;
}
