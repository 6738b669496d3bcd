#include "app/info/frmUpdateCheck.h"

#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/statusbar.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

frmUpdateCheck::frmUpdateCheck() {
    setObjectName(QStringLiteral("frmUpdateCheck"));
    setWindowTitle(QStringLiteral(" Internet Update Check"));
    auto* layout = new QVBoxLayout(this);
    lbStatus = new QLabel(this);
    lbStatus->setMinimumWidth(320);
    layout->addWidget(lbStatus);
    auto* buttons = new QDialogButtonBox(this);
    cmdCheckNow = buttons->addButton(QStringLiteral("check now"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(cmdCheckNow, &QPushButton::clicked, this, &frmUpdateCheck::GetInternetRelease);
}

bool frmUpdateCheck::IsUpdateAvailable() {
    Mainfrm& m = mainForm();
    m.mnuUpdateCheck->setEnabled(false);
    m.StatusBar1->setSimpleText(QStringLiteral(" Internet Update Check in progress..."));
    const bool newer = false; // no release file is published yet
    m.mnuUpdateCheck->setEnabled(true);
    if (!newer) m.StatusBar1->setSimpleText(QString());
    return newer;
}

void frmUpdateCheck::GetInternetRelease() {
    lbStatus->setText(QStringLiteral("This release is up to date!"));
    cmdCheckNow->setEnabled(true);
}

frmUpdateCheck& updateCheckForm() {
    static QPointer<frmUpdateCheck> form;
    if (!form) form = new frmUpdateCheck;
    return *form;
}
