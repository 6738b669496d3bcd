#include "app/remote/remoteactions.h"

#include "app/core/debuglog.h"

namespace modRemote {

void ToolbarButton(const QString& sKey) {
    modMainbas::WriteDebugLine(QStringLiteral("toolbar button ") + sKey +
                               QStringLiteral(" is not available yet"));
}

void ToolbarMenuItem(int nButton, int nMenuItem, const QString& sMenuKey) {
    modMainbas::WriteDebugLine(QStringLiteral("toolbar menu %1/%2 (%3) is not available yet")
                                   .arg(nButton)
                                   .arg(nMenuItem)
                                   .arg(sMenuKey));
}

void RemoteConsole() {
    modMainbas::WriteDebugLine(QStringLiteral("remote console is not available yet"));
}

} // namespace modRemote
