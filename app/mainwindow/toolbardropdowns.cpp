// The toolbar's two drop-downs of the selected server: its SFTP start folders
// (ten fixed folders, then the stored ones) and its management links. The
// stored names are the value names of the server's key, sorted without
// regard to case.
#include "app/core/modHandleErr.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/logs/engine/hostlists.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/coolbar.h"
#include "app/servers/serverstore.h"

#include "platform/registry/registry.h"

#include <QComboBox>

namespace {

// Toolbar buttons holding the drop-downs.
constexpr int kWinScpButton = 5;
constexpr int kManagementLinksButton = 9;

QStringList sortedNames(const QString& key) {
    QStringList names = modRegistry::Reg_GetAllKeys(platform::registry::HKEY_LOCAL_MACHINE, key);
    names.removeAll(QString());
    modLinux::QuickSortStrings(names);
    return names;
}

} // namespace

void Mainfrm::SetWinSCPCoolbar() {
    InnerProcedure(QStringLiteral("Mainfrm.SetWinSCPCoolbar"), {}, [this] {
        const QString server = cbServer->currentText().trimmed();
        const QString site = cbSite->currentText();
        Coolbar1->ClearMenu(kWinScpButton);
        static const char* const fixed[][2] = {
            {"/", "root"},      {"etc", "etc"},       {"etc/init.d", "initd"}, {"home", "home"},
            {"media", "media"}, {"mnt", "mnt"},       {"root", "roothome"},    {"srv", "srv"},
            {"usr", "usr"},     {"var/log", "varlog"}};
        for (const auto& [caption, key] : fixed)
            Coolbar1->AddMenuItem(kWinScpButton, QString::fromLatin1(key), QString::fromLatin1(caption),
                                  imgRoot1);
        for (const QString& name : sortedNames(serverStore::winScpKey(site, server)))
            Coolbar1->AddMenuItem(kWinScpButton, name, name, imgRoot2);
    });
}

void Mainfrm::SetManagementLinks() {
    InnerProcedure(QStringLiteral("Mainfrm.SetManagementLinks"), {}, [this] {
        const QString server = cbServer->currentText().trimmed();
        const QString site = cbSite->currentText();
        Coolbar1->ClearMenu(kManagementLinksButton);
        for (const QString& name : sortedNames(serverStore::managementLinksKey(site, server)))
            Coolbar1->AddMenuItem(kManagementLinksButton, name, name, imgHttp);
    });
}
