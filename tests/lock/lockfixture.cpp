#include "lockfixture.h"

#include "app/core/clock.h"
#include "app/core/frmUnlock.h"
#include "app/core/globals.h"
#include "app/core/lock.h"
#include "app/core/settings.h"
#include "app/mainwindow/Mainfrm.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <sodium.h>

namespace {
QImage iconImage(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage();
}

bool showsState(const Mainfrm& m, bool locked) {
    const QString caption = locked ? "unlock ZHQ..." : "lock ZHQ";
    const QImage picture = (locked ? m.imgLocked : m.imgUnlocked).toImage();
    return m.picLockStatus->pixmap().toImage() == picture && m.cmdKey->text() == caption &&
           m.mnuLockStatus->text() == caption &&
           iconImage(m.mnuLockStatus->icon()) ==
               iconImage(m.ImgList2.icon(locked ? QStringLiteral("LOCKED") : QStringLiteral("UNLOCKED"))) &&
           m.cbSite->isEnabled() == !locked && m.cbServer->isEnabled() == !locked &&
           m.cbLogFile->isEnabled() == !locked;
}
} // namespace

bool showsLocked(const Mainfrm& m) {
    return showsState(m, true);
}

bool showsUnlocked(const Mainfrm& m) {
    return showsState(m, false);
}

QString cheapArgon2id(const QString& password) {
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                              crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return QString();
    return QString::fromLatin1(out);
}

void LockTest::SetUp() {
    window = &mainForm();
    window->show();
    settings::remove(settings::Security);
    gbLocked = false;
    gbUnlocked = false;
    // The cheapest Argon2id hashes; one test checks the program's own cost.
    masterpassword::SetHasher(cheapArgon2id);
    // Waits after wrong passwords pass a thousand times faster.
    Clock::SetSpeedFactor(1000);
    clearUiScript();
    clearUiRecord();
    // Message boxes take their default button unless a test queues another.
    setUiScript([](const UiRequest&) { return UiAnswer{}; });
}

void LockTest::TearDown() {
    clearUiScript();
    // Let a wait of an earlier wrong try run out before the next test.
    QTest::qWait(10);
    Clock::SetSpeedFactor(1);
    masterpassword::SetHasher(nullptr);
}

void typeAndEnter(frmUnlock* dialog, const QString& text) {
    dialog->txtbPassword->setText(text);
    QTest::keyClick(dialog->txtbPassword, Qt::Key_Return);
}
