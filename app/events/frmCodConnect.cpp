/*
 * Builds a fixed-size modal question asked before an online source lookup: a globe picture, a bold
 * question, a data protection statement that names the lookup host, and yes, no and configure
 * buttons. Each button goes through answer(), which runs inside EventHandler, writes its word into
 * the details window's tag when that window is loaded, and then accepts. The close box is tied to
 * nothing, so it leaves the tag as it was. The dialog centres itself on the primary screen's free
 * area.
 */
#include "app/events/frmCodConnect.h"

#include "app/core/modHandleErr.h"
#include "app/core/settings.h"
#include "app/events/eventpictures.h"
#include "app/events/frmLinuxEventProperties.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

// Parses settings::webBase() as a URL and keeps only its host. A setting with no scheme parses as
// a relative path with no host, so the raw setting text is shown instead.
QString MakerHostName() {
    // The host the source lookup reads from.
    const QString host = QUrl(settings::webBase()).host();
    return host.isEmpty() ? settings::webBase() : host;
}

frmCodConnect::frmCodConnect(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Access the Corvalis Online Database?"));
    setModal(true);
    setFixedSize(450, 210);

    auto* picInternet = new QLabel(this);
    picInternet->setObjectName(QStringLiteral("picInternet"));
    picInternet->setPixmap(eventpictures::globe());
    picInternet->setGeometry(14, 14, 48, 48);

    QFont bold = font();
    bold.setBold(true);
    lbQuestion =
        new QLabel(QStringLiteral("Search for source information in the Corvalis Online Database?"), this);
    lbQuestion->setWordWrap(true);
    lbQuestion->setFont(bold);
    lbQuestion->setGeometry(76, 14, 360, 40);

    auto* imgSecure = new QLabel(this);
    imgSecure->setObjectName(QStringLiteral("imgSecure"));
    imgSecure->setPixmap(eventpictures::padlock());
    imgSecure->setGeometry(26, 76, 24, 24);
    lbDataProtection = new QLabel(QStringLiteral("Data Protection Statement"), this);
    lbDataProtection->setFont(bold);
    lbDataProtection->setGeometry(76, 70, 360, 20);
    lbStatement =
        new QLabel(QStringLiteral("The source query does NOT submit any information! It simply does a "
                                  "read-only access to the Corvalis Online Database") +
                       QStringLiteral(" at ") + MakerHostName(),
                   this);
    lbStatement->setWordWrap(true);
    lbStatement->setGeometry(76, 90, 360, 64);

    cmdYes = new QPushButton(QStringLiteral("&yes"), this);
    cmdNo = new QPushButton(QStringLiteral("&no"), this);
    cmdConfigure = new QPushButton(QStringLiteral("&configure"), this);
    cmdYes->setGeometry(150, 170, 90, 28);
    cmdNo->setGeometry(246, 170, 90, 28);
    cmdConfigure->setGeometry(346, 170, 90, 28);
    // As the default button, yes is what Enter answers.
    cmdYes->setDefault(true);
    connect(cmdYes, &QPushButton::clicked, this,
            [this] { answer(QStringLiteral("frmCodConnect.cmdYes_Click"), QStringLiteral("yes")); });
    connect(cmdNo, &QPushButton::clicked, this,
            [this] { answer(QStringLiteral("frmCodConnect.cmdNo_Click"), QStringLiteral("no")); });
    connect(cmdConfigure, &QPushButton::clicked, this, [this] {
        answer(QStringLiteral("frmCodConnect.cmdConfigure_Click"), QStringLiteral("configure"));
    });

    // The screen can be null when no screen is known; the dialog then keeps the position Qt gives
    // it. Otherwise it moves the dialog's 450 x 210 size back by half, 225 and 105 pixels, from
    // the centre.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void frmCodConnect::answer(const QString& identity, const QString& text) {
    // The identity names the handler for EventHandler. The tag is written only when the details
    // window is loaded, so the question can also run without it. The dialog closes in both cases.
    EventHandler(identity, ErrValue(), [&] {
        if (linuxEventPropertiesLoaded()) linuxEventProperties().setTag(text);
        accept();
    });
}
