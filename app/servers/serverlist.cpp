#include "app/servers/serverlist.h"

#include "app/core/modHandleErr.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/mainwindow/Mainfrm.h"
#include "platform/registry/registry.h"

#include <QAction>
#include <QComboBox>
#include <QSignalBlocker>

namespace {

// Fills cbServer with the servers of the site; true when at least one was added.
bool fillServers(const QString& site) {
    Mainfrm& m = mainForm();
    const QStringList names = modRegistry::Reg_GetAllKeys(platform::registry::HKEY_LOCAL_MACHINE,
                                                          settings::kServerKey + "\\" + site);
    {
        const QSignalBlocker quiet(m.cbServer);
        m.cbServer->clear();
        for (const QString& name : names) {
            const QString trimmed = name.trimmed();
            if (!trimmed.isEmpty()) m.cbServer->addItem(trimmed);
        }
        if (m.cbServer->count() == 0) m.cbServer->addItem(modLinux::kServerNotFound);
    }
    return m.cbServer->itemText(0) != modLinux::kServerNotFound;
}

} // namespace

namespace modLinux {

void AddLinuxServers() {
    InnerProcedure(QStringLiteral("modLinux.AddLinuxServers"), {}, [] {
        Mainfrm& m = mainForm();
        const QString site = modRegistry::Reg_GetValue(settings::DefaultSite.root, settings::DefaultSite.key,
                                                       settings::DefaultSite.name);
        const bool any = fillServers(site);
        m.SelectListEntry(m.cbServer, 0);
        m.cbServer->setFocus();
        if (!any) m.mnuRC->setEnabled(false);
    });
}

void ShowServersFromSite(const QString& strSite) {
    InnerProcedure(QStringLiteral("modLinux.ShowServersFromSite(strSite)"), {strSite}, [&] {
        fillServers(strSite);
        mainForm().SelectListEntry(mainForm().cbServer, 0);
    });
}

} // namespace modLinux
