/*
 * Fills the main window's server box from the server store, either for the default site read from
 * the settings or for a site chosen later, and drops single entries from it. Each function runs
 * its body inside InnerProcedure under its own name and arguments. The box is rebuilt or edited
 * with its signals blocked, and then entry 0 is selected through SelectListEntry. When no real
 * server is left, the placeholder kServerNotFound is its only entry, and showNoServer disables the
 * log-file box and the remote-console menu.
 */
#include "app/servers/serverlist.h"

#include "app/core/clock.h"
#include "app/core/modHandleErr.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/servers/serverstore.h"
#include "platform/registry/registry.h"

#include <QAction>
#include <QComboBox>
#include <QSignalBlocker>

namespace {

// Fills cbServer with the servers of the site; true when at least one was added.
// A site name that cannot name a key of the store (a "\\" in it, say) has none.
bool fillServers(const QString& site) {
    Mainfrm& m = mainForm();
    const QStringList names = serverStore::serverNames(site);
    m.cbServer->setEnabled(true);
    {
        const QSignalBlocker quiet(m.cbServer);
        m.cbServer->clear();
        for (const QString& name : names) {
            const QString trimmed = name.trimmed();
            if (!trimmed.isEmpty()) m.cbServer->addItem(trimmed);
        }
        // Names that trim to nothing are skipped, so a site whose names are all blank also gets
        // the placeholder.
        if (m.cbServer->count() == 0) m.cbServer->addItem(modLinux::kServerNotFound);
    }
    // Item 0 can be the placeholder only when nothing was added.
    return m.cbServer->itemText(0) != modLinux::kServerNotFound;
}

// Without a server there is no log to fetch and no console to open.
void showNoServer() {
    Mainfrm& m = mainForm();
    m.cbServer->setFocus();
    m.cbLogFile->setEnabled(false);
    m.mnuRC->setEnabled(false);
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
        if (!any) showNoServer();
    });
}

void ShowServersFromSite(const QString& strSite) {
    InnerProcedure(QStringLiteral("modLinux.ShowServersFromSite(strSite)"), {strSite}, [&] {
        const bool any = fillServers(strSite);
        mainForm().SelectListEntry(mainForm().cbServer, 0);
        if (!any) showNoServer();
    });
}

void DropServerEntry(const QString& server) {
    InnerProcedure(QStringLiteral("modLinux.DropServerEntry(server)"), {server}, [&] {
        Mainfrm& m = mainForm();
        int index = -1;
        // The loop ends at the first match, because index stops being negative.
        for (int i = 0; i < m.cbServer->count() && index < 0; ++i)
            if (m.cbServer->itemText(i).trimmed().compare(server, Qt::CaseInsensitive) == 0) index = i;
        if (index < 0) return;
        {
            const QSignalBlocker quiet(m.cbServer);
            m.cbServer->removeItem(index);
        }
        Clock::PumpEvents();
        // Removing the last server leaves the box empty, so it gets the placeholder, again without
        // signals, before the no-server state is shown.
        if (m.cbServer->count() == 0) {
            {
                const QSignalBlocker quiet(m.cbServer);
                m.cbServer->addItem(kServerNotFound);
            }
            m.SelectListEntry(m.cbServer, 0);
            showNoServer();
            return;
        }
        m.SelectListEntry(m.cbServer, 0);
        Clock::PumpEvents();
    });
}

} // namespace modLinux
