/*
 * Builds the toolbar's server-information drop-down from a fixed table and runs the item the user
 * picks. FillServerInfoMenu turns each table entry into an action, a separator or a disabled
 * heading, in table order. Because separators are actions too, a menu position counted from 1 is
 * the table index plus one. ServerInfoItemKey maps such a position back to the entry's key, and
 * RunServerInfoItem either opens the server card or hands the key to the information commands.
 */
#include "app/remote/serverinfomenu.h"

#include "app/mainwindow/coolbar.h"
#include "app/remote/frmLinuxServerInfo.h"
#include "app/remote/linuxcommands.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace modRemote {

namespace {

// An entry of the drop-down. A caption of "-" makes a separator, a null glyph makes a disabled
// heading, and any other entry is a runnable item whose key becomes the action's data.
struct Item {
    const char* caption; // "-" for a separator
    const char* key;     // empty for separators and headings
    const char* glyph;   // the item's picture: a short text on its group's colour
    QRgb colour;
};

// The fill colours of the item pictures, one per group. Headings and separators carry 0, which
// never reaches itemIcon.
constexpr QRgb kSystem = qRgb(40, 90, 170), kServices = qRgb(150, 70, 20), kNetwork = qRgb(20, 120, 60),
               kResources = qRgb(120, 40, 140), kCard = qRgb(60, 60, 60);

// Table order is menu order, separators included, so the item at position n is entry n - 1. A "&&"
// in a caption shows as a single "&" in a Qt menu.
const Item kItems[kServerInfoItems] = {
    {"-", "", nullptr, 0},
    {"operating system", "", nullptr, 0},
    {"-", "", nullptr, 0},
    {"kernel", "LinuxKernelInfo", "uk", kSystem},
    {"mount points", "MountPoints", "mt", kSystem},
    {"uptime", "Uptime", "up", kSystem},
    {"-", "", nullptr, 0},
    {"services && processes", "", nullptr, 0},
    {"-", "", nullptr, 0},
    {"startup configuration", "StartupConfiguration", "rc", kServices},
    {"process information", "ProcessInfo", "ps", kServices},
    {"-", "", nullptr, 0},
    {"network", "", nullptr, 0},
    {"-", "", nullptr, 0},
    {"network configuration         ", "NetworkConfig", "if", kNetwork},
    {"routing table", "RoutingTable", "rt", kNetwork},
    {"interface table", "InterfaceTable", "it", kNetwork},
    {"internet connections", "InternetConnections", "ic", kNetwork},
    {"active connections", "ActiveConnections", "ac", kNetwork},
    {"display arp cache", "ARPCache", "arp", kNetwork},
    {"-", "", nullptr, 0},
    {"resources", "", nullptr, 0},
    {"-", "", nullptr, 0},
    {"memory statistics", "MemoryStatistics", "mem", kResources},
    {"file system statistics", "FileSystemStatistics", "df", kResources},
    {"cpu information", "CPUInfo", "cpu", kResources},
    {"pci hardware", "PCIHardware", "pci", kResources},
    {"-", "", nullptr, 0},
    {"edirectory", "", nullptr, 0},
    {"-", "", nullptr, 0},
    {"linux server info", "LinuxServerInfo", "i", kCard},
};

// Draws a 32 x 32 tile with rounded corners in the group's colour and a border 40% darker, then
// centres the glyph on it in bold white. A glyph longer than two characters, such as "mem", gets
// 11 px text instead of 14 so it stays inside the tile.
QIcon itemIcon(const char* glyph, QRgb colour) {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
    p.fillPath(box, QColor(colour));
    p.setPen(QPen(QColor(colour).darker(140), 1.5));
    p.drawPath(box);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(qstrlen(glyph) > 2 ? 11 : 14);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QString::fromLatin1(glyph));
    p.end();
    return QIcon(picture);
}

} // namespace

void FillServerInfoMenu(Coolbar& bar, int nButton) {
    QMenu* menu = bar.DropDown(nButton);
    // A button without a drop-down leaves nothing to fill.
    if (!menu) return;
    // The menu is cleared first, so a second call rebuilds the items instead of appending another
    // set.
    menu->clear();
    for (const Item& item : kItems) {
        if (qstrcmp(item.caption, "-") == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromLatin1(item.caption));
        action->setData(QString::fromLatin1(item.key));
        if (item.glyph)
            action->setIcon(itemIcon(item.glyph, item.colour));
        else
            action->setEnabled(false); // a group heading
    }
}

// Positions count from 1. For example, 4 gives kItems[3] and so "LinuxKernelInfo", while 0 or 32
// gives an empty string.
QString ServerInfoItemKey(int nMenuItem) {
    if (nMenuItem < 1 || nMenuItem > kServerInfoItems) return QString();
    return QString::fromLatin1(kItems[nMenuItem - 1].key);
}

bool RunServerInfoItem(int nMenuItem) {
    const QString key = ServerInfoItemKey(nMenuItem);
    // An empty key covers separators, headings and positions outside the table.
    if (key.isEmpty()) return false;
    if (key == QLatin1String("LinuxServerInfo")) {
        // The card is shown modally, and exec returns only after it closes.
        frmLinuxServerInfo card;
        card.exec();
        return true;
    }
    // Any other key has to name an information command, and an unknown key makes the call return
    // false.
    const modLinux::InfoCommand* command = modLinux::InfoCommandByKey(key);
    if (!command) return false;
    modLinux::RunInfoCommand(*command);
    return true;
}

} // namespace modRemote
