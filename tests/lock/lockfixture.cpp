#include "lockfixture.h"

#include "app/core/clock.h"
#include "app/core/frmUnlock.h"
#include "app/core/globals.h"
#include "app/core/lock.h"
#include "app/core/settings.h"

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <sodium.h>

LockTestWindow::LockTestWindow() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    picLockStatus = new QLabel(central);
    cmdKey = new QPushButton(central);
    cbSite = new QComboBox(central);
    cbServer = new QComboBox(central);
    cbLogFile = new QComboBox(central);
    mnuLockStatus = menuBar()->addMenu(QStringLiteral("File"))->addAction(QString());
    resize(800, 600);
}

bool LockTestWindow::showsLocked() const {
    return picLockStatus->text() == "LOCKED" && cmdKey->text() == "unlock ZHQ..." &&
           mnuLockStatus->text() == "unlock ZHQ..." && !cbSite->isEnabled() && !cbServer->isEnabled() &&
           !cbLogFile->isEnabled();
}

bool LockTestWindow::showsUnlocked() const {
    return picLockStatus->text() == "UNLOCKED" && cmdKey->text() == "lock ZHQ" &&
           mnuLockStatus->text() == "lock ZHQ" && cbSite->isEnabled() && cbServer->isEnabled() &&
           cbLogFile->isEnabled();
}

void LockTest::SetUp() {
    settings::remove(settings::Security);
    gbLocked = false;
    gbUnlocked = false;
    // The cheapest Argon2id hashes; one test checks the program's own cost.
    masterpassword::SetHashCost({crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN});
    // Waits after wrong passwords pass a thousand times faster.
    Clock::SetSpeedFactor(1000);
    clearUiScript();
    clearUiRecord();
    // Message boxes take their default button unless a test queues another.
    setUiScript([](const UiRequest&) { return UiAnswer{}; });

    window = new LockTestWindow;
    LockTestWindow* w = window;
    modLinux::SetLockElements({[w](bool locked) {
                                   w->picLockStatus->setText(locked ? "LOCKED" : "UNLOCKED");
                                   w->cmdKey->setText(locked ? "unlock ZHQ..." : "lock ZHQ");
                                   w->mnuLockStatus->setText(locked ? "unlock ZHQ..." : "lock ZHQ");
                                   for (QComboBox* list : {w->cbSite, w->cbServer, w->cbLogFile})
                                       list->setEnabled(!locked);
                               },
                               [w] { return static_cast<QWidget*>(w); }});
    window->show();
}

void LockTest::TearDown() {
    modLinux::SetLockElements({});
    delete window;
    window = nullptr;
    clearUiScript();
    // Let a wait of an earlier wrong try run out before the next test.
    QTest::qWait(10);
    Clock::SetSpeedFactor(1);
    masterpassword::SetHashCost(masterpassword::DefaultHashCost());
}

void typeAndEnter(frmUnlock* dialog, const QString& text) {
    dialog->txtbPassword->setText(text);
    QTest::keyClick(dialog->txtbPassword, Qt::Key_Return);
}
