#include "app/remote/remoteactions.h"

#include "app/core/debuglog.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/coolbar.h"
#include "app/remote/serverinfomenu.h"
#include "app/remote/sysinforun.h"

#include <QToolButton>

namespace modRemote {

void ToolbarButton(const QString& sKey) {
    if (sKey == QLatin1String("LinuxInfo")) {
        if (QToolButton* button = mainForm().Coolbar1->Button(sKey)) button->showMenu();
        return;
    }
    if (sKey == QLatin1String("SysInfoReport")) {
        modLinux::LinuxSysInfoReport();
        return;
    }
    modMainbas::WriteDebugLine(QStringLiteral("toolbar button ") + sKey +
                               QStringLiteral(" is not available yet"));
}

void ToolbarMenuItem(int nButton, int nMenuItem, const QString& sMenuKey) {
    if (nButton == 1) {
        RunServerInfoItem(nMenuItem);
        return;
    }
    modMainbas::WriteDebugLine(QStringLiteral("toolbar menu %1/%2 (%3) is not available yet")
                                   .arg(nButton)
                                   .arg(nMenuItem)
                                   .arg(sMenuKey));
}

void RemoteConsole() {
    modMainbas::WriteDebugLine(QStringLiteral("remote console is not available yet"));
}

} // namespace modRemote
