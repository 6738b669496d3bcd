/*
 * Loads the program's compiled-in pictures from the zhq resource by name and caches each one after
 * its first load. On that store it builds the keyed image list and the grid backgrounds. Every
 * lookup calls init first, so the resource is registered before any picture is read.
 */
#include "app/mainwindow/pictures.h"

#include <QHash>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this file-scope helper.
static void initZhqResources() {
    Q_INIT_RESOURCE(zhq);
}

namespace pictures {

void init() {
    // The static's initializer runs once, so the resource is registered only on the first call.
    static const bool done = (initZhqResources(), true);
    (void)done;
}

QPixmap get(const QString& name) {
    init();
    static QHash<QString, QPixmap> cache;
    auto it = cache.find(name);
    // A missing file gives a null pixmap. That null pixmap is cached too, so the path is not tried
    // again.
    if (it == cache.end()) it = cache.insert(name, QPixmap(QStringLiteral(":/pictures/%1.png").arg(name)));
    return it.value();
}

} // namespace pictures

ImageList::ImageList()
    : keys_{QStringLiteral("OPEN"),    QStringLiteral("SAVE"),     QStringLiteral("RELOAD"),
            QStringLiteral("CLOSE"),   QStringLiteral("EXIT1"),    QStringLiteral("RCCLINUX"),
            QStringLiteral("SYSINFO"), QStringLiteral("WINSCP"),   QStringLiteral("VNC"),
            QStringLiteral("NXC"),     QStringLiteral("WEBMIN"),   QStringLiteral("UNLOCKED"),
            QStringLiteral("LOCKED"),  QStringLiteral("FILTER"),   QStringLiteral("FIND"),
            QStringLiteral("GOTO"),    QStringLiteral("POINT"),    QStringLiteral("NOPOINT"),
            QStringLiteral("TUX"),     QStringLiteral("DATABASE"), QStringLiteral("SECURITY"),
            QStringLiteral("MLINKS"),  QStringLiteral("LOGFILES"), QStringLiteral("HELP"),
            QStringLiteral("EMAIL"),   QStringLiteral("BULB"),     QStringLiteral("HOMEPAGE"),
            QStringLiteral("UPDATE")} {}

int ImageList::index(const QString& key) const {
    // indexOf gives -1 for an absent key, which becomes 0; "OPEN" gives 1.
    return int(keys_.indexOf(key)) + 1;
}

QIcon ImageList::icon(int index) const {
    if (index < 1 || index > count()) return {};
    // Index 1 maps to keys_[0], "OPEN".
    return QIcon(pictures::get(keys_.at(index - 1)));
}

frmImages& imagesForm() {
    // Loaded on the first call; later calls return the same object.
    static frmImages images{
        pictures::get(QStringLiteral("picLogo1024")), pictures::get(QStringLiteral("picLogo1280")),
        pictures::get(QStringLiteral("picLogo1024Dark")), pictures::get(QStringLiteral("picLogo1280Dark"))};
    return images;
}
