/*
 * Shows the welcome dialog: a picture beside word-wrapped text, a button that opens the Linux
 * server login manager, and a "do not show this tip again" box whose label also toggles it. The
 * constructor builds the layout, places the dialog over its owner and ticks the box when the
 * stored wizard value is exactly "0". Every way of finishing the dialog passes through done. done
 * stores the choice once, as "0" to hide or "1" to show. It then either reports that the store
 * refused the choice or explains how to get the window back. F1 opens the help topic and Escape
 * closes the dialog.
 */
#include "app/info/frmZHQWelcome.h"

#include "app/core/modHandleErr.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/core/shellutils.h"
#include "app/core/uiservices.h"
#include "app/core/windowutils.h"
#include "app/mainwindow/pictures.h"
#include "app/servers/frmLinuxLogin.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

frmZHQWelcome::frmZHQWelcome(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmZHQWelcome"));
    setWindowTitle(QStringLiteral(" Welcome to Talvenor"));
    QFont verdana(QStringLiteral("Verdana"));
    setFont(verdana);
    auto* layout = new QHBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(pictures::get(QStringLiteral("imgLinux1")));
    picture->setAlignment(Qt::AlignTop);
    layout->addWidget(picture);
    auto* column = new QVBoxLayout;
    layout->addLayout(column, 1);
    lbText1 = new QLabel(QStringLiteral("Using the Talvenor you can administrate an unlimited number of "
                                        "linux servers. You can organize the servers "
                                        "by location, site or group (for example you can build server groups "
                                        "by functionality as webservers, "
                                        "database servers and so on)."),
                         this);
    lbText2 = new QLabel(
        QStringLiteral("However, to administrate any linux server you need to add the linux server login "
                       "credentials into the "
                       "database (please note: for security reasons all inputs will be stored encrypted)."),
        this);
    lbText3 = new QLabel(QStringLiteral("Corvalis - Tools for your needs."), this);
    for (QLabel* label : {lbText1, lbText2, lbText3}) {
        label->setWordWrap(true);
        // Plain text keeps the labels from being read as rich text, whatever characters the
        // strings hold.
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
    }
    cmdAddLinuxServer = new QPushButton(QStringLiteral("add linux server..."), this);
    column->addWidget(cmdAddLinuxServer, 0, Qt::AlignLeft);
    auto* tipRow = new QHBoxLayout;
    chkShowTip = new QCheckBox(this);
    lbShowTip = new QLabel(QStringLiteral("do not show this tip again"), this);
    // The filter lets a click on the text act like a click on the box, through lbShowTip_Click.
    lbShowTip->installEventFilter(this);
    tipRow->addWidget(chkShowTip);
    tipRow->addWidget(lbShowTip, 1);
    column->addLayout(tipRow);
    setMinimumWidth(520);

    connect(cmdAddLinuxServer, &QPushButton::clicked, this, &frmZHQWelcome::cmdAddLinuxServer_Click);

    // This load step runs inside the constructor; without an owner the dialog keeps its default
    // size and position.
    EventHandler(QStringLiteral("frmZHQWelcome.Form_Load"), {}, [&] {
        if (owner) {
            adjustSize();
            PlaceOver(this, owner);
        }
        // Only the exact value "0" ticks the box; a missing value or any other value leaves it
        // clear.
        chkShowTip->setChecked(
            modRegistry::Reg_GetValue(settings::ShowLinuxWizard.root, settings::ShowLinuxWizard.key,
                                      settings::ShowLinuxWizard.name) == QLatin1String("0"));
    });
}

void frmZHQWelcome::lbShowTip_Click() {
    EventHandler(QStringLiteral("frmZHQWelcome.lbShowTip_Click"), {}, [this] {
        // A partially checked box, which done also treats as hide, goes to unchecked on a label
        // click.
        chkShowTip->setCheckState(chkShowTip->checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
    });
}

void frmZHQWelcome::cmdAddLinuxServer_Click() {
    EventHandler(QStringLiteral("frmZHQWelcome.cmdAddLinuxServer_Click"), {}, [&] {
        // The choice is stored (and its notice shown) before the manager opens.
        close();
        linuxLoginForm().ShowModal();
    });
}

void frmZHQWelcome::done(int result) {
    // stored_ makes the store and its message happen at most once per dialog, however often done
    // is reached.
    if (!stored_) {
        stored_ = true;
        EventHandler(QStringLiteral("frmZHQWelcome.Form_Unload(Cancel)"), {false}, [&] {
            // Any state other than unchecked, partially checked included, means hide.
            const bool hide = chkShowTip->checkState() != Qt::Unchecked;
            // A choice the store refused is not taken: the box says what the
            // next start does instead of the notice.
            if (!settings::setText(settings::ShowLinuxWizard,
                                   hide ? QStringLiteral("0") : QStringLiteral("1")) &&
                settings::showWelcomeWindow() == hide) {
                MsgBox(settings::notStoredMessage(
                           hide ? QStringLiteral("This window will be shown again at the next start.       ")
                                : QStringLiteral("This window will not be shown at the next start.       ")),
                       vbExclamation);
            } else if (hide) {
                MsgBox(QStringLiteral("You can show this information again      \r\n"
                                      "if you select the linux wizard menu\r\n"
                                      "entry of the help menu."),
                       vbOKOnly | vbInformation);
            }
        });
    }
    QDialog::done(result);
}

void frmZHQWelcome::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        EventHandler(QStringLiteral("frmZHQWelcome.Form_KeyDown(KeyCode,Shift)"), {112}, [&] {
            // F1 with any modifier is still consumed, but it opens no help.
            if (event->modifiers() == Qt::NoModifier)
                modHelp::HTMLHelp_ShowTopic(QStringLiteral("_Linux/LinuxWizard.htm"));
        });
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // close() ends in done like any other close, so the choice is stored on Escape too.
        EventHandler(QStringLiteral("frmZHQWelcome.Form_KeyPress(KeyAscii)"), {27}, [&] { close(); });
        return;
    }
    QDialog::keyPressEvent(event);
}

bool frmZHQWelcome::eventFilter(QObject* watched, QEvent* event) {
    // A release on the label toggles the box and is consumed.
    if (watched == lbShowTip && event->type() == QEvent::MouseButtonRelease) {
        lbShowTip_Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
