/*
 * Builds the fixed-size About dialog from absolutely placed labels, two link boxes and two
 * buttons. The link setup runs inside the constructor through EventHandler, after the widgets
 * exist. The mail link carries a subject made from ReleaseText. The credits button closes this
 * dialog and then runs the credits window modally on the same owner.
 */
#include "app/info/frmAbout.h"

#include "app/core/modHandleErr.h"
#include "app/core/shellutils.h"
#include "app/core/windowutils.h"
#include "app/info/cHyperLabel.h"
#include "app/info/frmCredits.h"
#include "app/mainwindow/pictures.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QUrl>

namespace {
QLabel* label(QWidget* parent, const QString& text, QRect geometry, int pointSize = 9, bool bold = false) {
    // The label is owned by the parent, and every label gets Arial at the given size and weight.
    auto* l = new QLabel(text, parent);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(pointSize);
    font.setBold(bold);
    l->setFont(font);
    l->setGeometry(geometry);
    return l;
}
} // namespace

// The time's text would follow the date after a blank; the date alone is
// kept. Taken from the date itself, so short date formats that contain a
// blank ("5 Mar 2026") stay whole.
QString frmAbout::FileDateText(const QDateTime& modified) {
    // Only modified.date() is formatted, so the result never holds a time of day, whatever the
    // locale's short format is.
    return QStringLiteral(" (") + QLocale().toString(modified.date(), QLocale::ShortFormat) + QStringLiteral(")");
}

QString frmAbout::ReleaseText() {
    // The release text is the compile-time ZHQ_VERSION followed by the running program file's
    // last-modified date.
    return QStringLiteral(ZHQ_VERSION) +
           FileDateText(QFileInfo(QCoreApplication::applicationFilePath()).lastModified());
}

frmAbout::frmAbout(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral(" About ZHQ"));
    setFixedSize(440, 300);
    setFont(QFont(QStringLiteral("Arial")));

    auto* logo = new QLabel(this);
    logo->setPixmap(pictures::get(QStringLiteral("zhq")).scaled(72, 72, Qt::KeepAspectRatio,
                                                                Qt::SmoothTransformation));
    logo->setGeometry(20, 20, 72, 72);
    lbSoftware = label(this, QStringLiteral("Talvenor"), {110, 18, 310, 34}, 20, true);
    lbRelease = label(this, QStringLiteral("Release 0.0.0 (Datum)"), {112, 56, 310, 20});
    label(this, QStringLiteral("Corvalis - Tools for your needs.  \u00a9 2026"), {112, 78, 310, 20});
    lbContact = label(this, QStringLiteral("Contact"), {20, 122, 200, 20}, 9, true);
    lbEMail = label(this, QStringLiteral("E-Mail:"), {20, 150, 90, 20});
    lbInternet = label(this, QStringLiteral("Internet:"), {20, 178, 90, 20});

    picMail = new QWidget(this);
    picInternet = new QWidget(this);
    picMail->setGeometry(120, 148, 240, 20);
    picInternet->setGeometry(120, 176, 240, 20);
    nHyperMail = new cHyperLabel(this);
    nHyperURL = new cHyperLabel(this);

    cmdCredits = new QPushButton(QStringLiteral("&credits"), this);
    cmdExit = new QPushButton(QStringLiteral("e&xit"), this);
    cmdCredits->setGeometry(224, 250, 96, 28);
    cmdExit->setGeometry(328, 250, 96, 28);
    connect(cmdCredits, &QPushButton::clicked, this, &frmAbout::cmdCredits_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmAbout::cmdExit_Click);

    // The link setup runs once, during construction, with the procedure name and an empty argument
    // list handed to EventHandler.
    EventHandler(QStringLiteral("frmAbout.Form_Load"), {}, [&] {
        if (owner) PlaceOver(this, owner);
        // The subject carries the release and date, for example "ZHQ-Release 1.2.3 (…)".
        const QString subject = QStringLiteral("ZHQ-Release ") + ReleaseText();
        const QString mail = makerweb::supportMailAddress();
        // In the address only '@' is left unencoded, and in the subject every blank and bracket is
        // encoded ("ZHQ-Release 1.2.3" becomes "ZHQ-Release%201.2.3"). Type 1 makes Target add
        // "mailto:", while the caption shows the plain address.
        SetUpInfoLink(*nHyperMail, picMail, mail, 1,
                      QString::fromLatin1(QUrl::toPercentEncoding(mail, "@")) + QStringLiteral("?subject=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(subject)));
        // The site is stored with its scheme, so the link opens it as it stands.
        const QString site = makerweb::webBase().toString();
        SetUpInfoLink(*nHyperURL, picInternet, site, 0, site);
    });
}

void frmAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus goes to the exit button each time the dialog is shown, not only the first time.
    EventHandler(QStringLiteral("frmAbout.Form_Activate"), {}, [&] { cmdExit->setFocus(); });
}

void frmAbout::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape is handled here and not passed on; 27 is the ASCII code of Escape, given to
        // EventHandler as the key argument.
        EventHandler(QStringLiteral("frmAbout.Form_KeyPress(KeyAscii)"), {27}, [&] { close(); });
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmAbout::cmdExit_Click() {
    EventHandler(QStringLiteral("frmAbout.cmdExit_Click"), {}, [&] {
        basSevCommand::HighlightButton(cmdExit);
        close();
    });
}

void frmAbout::cmdCredits_Click() {
    EventHandler(QStringLiteral("frmAbout.cmdCredits_Click"), {}, [&] {
        basSevCommand::HighlightButton(cmdCredits);
        // The dialog closes first, and the credits window gets this dialog's parent, so it is
        // placed over the owner and does not depend on the About box.
        close();
        frmCredits credits(parentWidget());
        // exec blocks until the credits window is closed, and the window is destroyed when the
        // block ends.
        credits.exec();
    });
}
