/*
 * Paints the lock state on the main form. It sets the lock picture, one caption shared by the lock
 * button and its menu entry, and the menu icon, and disables the three lists while locked.
 * InstallMainWindowLockElements hands this painter and the main form to SetLockElements.
 */
#include "app/core/masterlock.h"

#include "app/mainwindow/Mainfrm.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>

namespace modLinux {

namespace {
void showLockState(bool locked) {
    Mainfrm& m = mainForm();
    m.picLockStatus->setPixmap(locked ? m.imgLocked : m.imgUnlocked);
    const QString caption = locked ? QStringLiteral("unlock ZHQ...") : QStringLiteral("lock ZHQ");
    m.cmdKey->setText(caption);
    m.mnuLockStatus->setText(caption);
    m.SetMenuIcon(m.mnuLockStatus, locked ? QStringLiteral("LOCKED") : QStringLiteral("UNLOCKED"));
    m.cbSite->setEnabled(!locked);
    m.cbServer->setEnabled(!locked);
    m.cbLogFile->setEnabled(!locked);
}
} // namespace

void InstallMainWindowLockElements() {
    SetLockElements({showLockState, []() -> QWidget* { return &mainForm(); }});
}

} // namespace modLinux
