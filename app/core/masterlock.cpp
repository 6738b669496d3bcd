#include "app/core/masterlock.h"

#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/modPassword.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/globals.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>

bool bIsStandardPassword() {
    return InnerProcedure(QStringLiteral("frmSecuritySettings.bIsStandardPassword"), {}, [] {
        const QString stored =
            modRegistry::Reg_GetValue(settings::Security.root, settings::Security.key, settings::Security.name);
        if (stored.isEmpty())
            return false;
        return modPassword::DecodeString(stored, modPassword::kScramblerKey) == kDefaultMasterMarker;
    });
}

namespace modLinux {

void SetSecurityFlag() {
    InnerProcedure(QStringLiteral("modLinux.SetSecurityFlag"), {}, [] {
        modRegistry::Reg_SetString(settings::Security.root, settings::Security.key, settings::Security.name,
                                   modPassword::EncodeString(kDefaultMasterMarker, modPassword::kScramblerKey));
    });
}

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

void ZHQIsLocked() {
    InnerProcedure(QStringLiteral("modLinux.ZHQIsLocked"), {}, [] { showLockState(true); });
}

void ZHQIsUnlocked() {
    InnerProcedure(QStringLiteral("modLinux.ZHQIsUnlocked"), {}, [] { showLockState(false); });
}

bool fnUnlockZHQ() {
    return InnerProcedure(QStringLiteral("modLinux.fnUnlockZHQ"), {}, [] {
        // The unlock dialog comes with the master-password settings; until
        // then only a program without master password opens.
        gbUnlocked = bIsStandardPassword();
        return gbUnlocked;
    });
}

bool UnlockGuard() {
    if (!gbLocked)
        return true;
    if (!fnUnlockZHQ())
        return false;
    ZHQIsUnlocked();
    gbLocked = false;
    return true;
}

} // namespace modLinux
