#include "app/info/frmAbout.h"

#include "app/core/shellutils.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/pictures.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

frmAbout::frmAbout(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral(" About ZHQ"));
    QFont arial(QStringLiteral("Arial"));
    setFont(arial);
    auto* grid = new QGridLayout(this);
    auto* logo = new QLabel(this);
    logo->setPixmap(pictures::get(QStringLiteral("zhq")));
    grid->addWidget(logo, 0, 0, 3, 1, Qt::AlignTop);
    lbSoftware = new QLabel(QStringLiteral("Talvenor"), this);
    QFont big = arial;
    big.setPointSize(18);
    big.setBold(true);
    lbSoftware->setFont(big);
    grid->addWidget(lbSoftware, 0, 1, 1, 2);
    lbRelease = new QLabel(QStringLiteral("Release 0.0.0 (Datum)"), this);
    grid->addWidget(lbRelease, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Corvalis"), this), 2, 1, 1, 2);
    auto* contact = new QLabel(QStringLiteral("Contact"), this);
    QFont bold = arial;
    bold.setBold(true);
    contact->setFont(bold);
    grid->addWidget(contact, 3, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("E-Mail:"), this), 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Internet:"), this), 5, 1);
    const QString mail = makerweb::supportMailAddress();
    const QString site = makerweb::webBase().toString();
    picMail = new QLabel(QStringLiteral("<a href=\"mail\">%1</a>").arg(mail.toHtmlEscaped()), this);
    picInternet = new QLabel(QStringLiteral("<a href=\"web\">%1</a>").arg(site.toHtmlEscaped()), this);
    grid->addWidget(picMail, 4, 2);
    grid->addWidget(picInternet, 5, 2);
    connect(picMail, &QLabel::linkActivated, this, [mail] {
        modHandleErr::MailToDefaultClient(mail, QStringLiteral("ZHQ-Release ") + Mainfrm::ReleaseText(),
                                          QString());
    });
    connect(picInternet, &QLabel::linkActivated, this, [this, site] { modMainbas::URLGoTo(this, site); });
    auto* buttons = new QHBoxLayout;
    cmdCredits = new QPushButton(QStringLiteral("&credits"), this);
    cmdExit = new QPushButton(QStringLiteral("e&xit"), this);
    cmdCredits->setEnabled(false); // the credits window comes later
    buttons->addStretch(1);
    buttons->addWidget(cmdCredits);
    buttons->addWidget(cmdExit);
    grid->addLayout(buttons, 6, 0, 1, 3);
    connect(cmdExit, &QPushButton::clicked, this, &QDialog::accept);
}
