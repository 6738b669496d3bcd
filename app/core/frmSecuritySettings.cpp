/*
 * A modal dialog that sets, changes or unprotects the master password. The constructor lays out
 * fixed widgets in twips converted to pixels, wires the two command buttons and routes the keys
 * and focus of every box and button through eventFilter. Form_Load, called last, centres the
 * dialog on its owner and lets the current-password box be typed in only when a password is
 * stored. cmdSetMasterPassword_Click checks that current password first; with both new boxes empty
 * it offers the unprotected mode, otherwise it stores a long enough, twice-typed new password and
 * sets gbLocked. ShowModal runs one instance on the stack until it is accepted or rejected.
 */
#include "app/core/frmSecuritySettings.h"

#include "app/core/globals.h"
#include "app/core/gradient.h"
#include "app/core/lock.h"
#include "app/core/modHandleErr.h"
#include "app/core/settings.h"
#include "app/core/uiservices.h"
#include "app/core/windowutils.h"
#include "controls/commandbutton/eCommand.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Every size and position below is written in twips; this turns one into pixels through
// twipsToPixels.
int px(int twips) {
    return twipsToPixels(twips);
}

// A masked input box placed in twips; the mask character comes from the style sheet's
// lineedit-password-character property rather than from the echo mode alone.
QLineEdit* passwordBox(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(px(left), px(top), px(width), px(height));
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 35; }"));
    return box;
}

// A named label placed in twips that widens itself to its size hint when its text would not fit;
// its height is never changed.
QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
              int height) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(px(left), px(top), px(width), px(height));
    // Fonts here are wider than the ones the sizes were made for: a label
    // grows to the right rather than cutting its text.
    if (l->sizeHint().width() > l->width()) l->resize(l->sizeHint().width(), l->height());
    return l;
}

// Changes the Base role, the background behind the typed text; Form_Load uses it to grey out the
// current-password box when it is read-only.
void setBoxColour(QLineEdit* box, QRgb colour) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, QColor(colour));
    box->setPalette(palette);
}

} // namespace

frmSecuritySettings::frmSecuritySettings(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmSecuritySettings"));
    setWindowTitle(QString());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(px(5790), px(6405));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, px(6435), px(705));
    // The banner picture is painted at the same size as Image1's geometry, so it fills the label
    // exactly.
    Image1->setPixmap(BannerPicture());

    lbInfoText = label(this, "lbInfoText",
                       QStringLiteral("For security reasons you can lock the Talvenor to protect it against "
                                      "unauthorized access by supplying a master password."),
                       360, 1080, 5055, 855);
    lbInfoText->setWordWrap(true);
    // label() may have widened the box to the one-line width of this long text; setting the
    // geometry again after word wrap is on restores the wrapping width.
    lbInfoText->setGeometry(px(360), px(1080), px(5055), px(855));
    lbInfoText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbMasterPassword =
        label(this, "lbMasterPassword", QStringLiteral("master password"), 360, 2160, 1545, 240);
    txtbMasterPassword = passwordBox(this, "txtbMasterPassword", 330, 2400, 5055, 375);
    lbNewMasterPassword1 =
        label(this, "lbNewMasterPassword1", QStringLiteral("new master password"), 360, 3120, 1950, 240);
    txtbNewMasterPassword1 = passwordBox(this, "txtbNewMasterPassword1", 330, 3360, 5055, 375);
    lbNewMasterPassword2 = label(this, "lbNewMasterPassword2",
                                 QStringLiteral("new master password (2nd input)"), 360, 4080, 2910, 240);
    // All three boxes share one left edge.
    txtbNewMasterPassword2 = passwordBox(this, "txtbNewMasterPassword2", 330, 4320, 5055, 375);
    lbMasterPassword->setBuddy(txtbMasterPassword);
    lbNewMasterPassword1->setBuddy(txtbNewMasterPassword1);
    lbNewMasterPassword2->setBuddy(txtbNewMasterPassword2);

    cmdCancel = new eCommand(this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(px(360), px(5520), px(2400), px(420));
    cmdCancel->setCaption(QStringLiteral("cancel"));
    cmdCancel->load();
    cmdSetMasterPassword = new eCommand(this);
    cmdSetMasterPassword->setObjectName(QStringLiteral("cmdSetMasterPassword"));
    cmdSetMasterPassword->setGeometry(px(3000), px(5520), px(2400), px(420));
    cmdSetMasterPassword->setCaption(QStringLiteral("set master password"));
    cmdSetMasterPassword->load();
    connect(cmdCancel, &eCommand::Click, this, [this] { cmdCancel_Click(); });
    connect(cmdSetMasterPassword, &eCommand::Click, this, [this] { cmdSetMasterPassword_Click(); });

    setTabOrder(txtbMasterPassword, txtbNewMasterPassword1);
    setTabOrder(txtbNewMasterPassword1, txtbNewMasterPassword2);
    setTabOrder(txtbNewMasterPassword2, cmdCancel);
    setTabOrder(cmdCancel, cmdSetMasterPassword);

    // Keys typed in any box or button reach Form_KeyDown through the filter, so F1 and Escape are
    // handled wherever the focus is.
    for (QWidget* w :
         {static_cast<QWidget*>(txtbMasterPassword), static_cast<QWidget*>(txtbNewMasterPassword1),
          static_cast<QWidget*>(txtbNewMasterPassword2), static_cast<QWidget*>(cmdCancel),
          static_cast<QWidget*>(cmdSetMasterPassword)})
        w->installEventFilter(this);

    // Form_Load uses the boxes built above, so it must run after them.
    Form_Load(owner);
}

// True when no master password is stored; the check runs inside InnerProcedure under this method's
// name.
bool frmSecuritySettings::bIsStandardPassword() {
    return InnerProcedure(QStringLiteral("frmSecuritySettings.bIsStandardPassword"), ErrValue(),
                          [] { return !masterpassword::IsSet(); });
}

// The window lives on the stack; exec blocks until accept or reject, and the window is destroyed
// on return.
void frmSecuritySettings::ShowModal(QWidget* owner) {
    frmSecuritySettings window(owner);
    window.exec();
}

void frmSecuritySettings::Form_Load(QWidget* owner) {
    EventHandler(QStringLiteral("frmSecuritySettings.Form_Load"), ErrValue(), [&] {
        if (owner) {
            const QRect main = owner->frameGeometry();
            // Centres on the owner's frame, then moves down by 1020 twips. Example: owner left 100
            // and 800 wide, dialog 400 wide, gives left 100 + (800 - 400) / 2 = 300.
            const double left = main.left() + (main.width() - width()) / 2.0;
            const double top = main.top() + (main.height() - height()) / 2.0 + twipsToPixels(1020);
            move(int(std::lround(left)), int(std::lround(top)));
        }
        MakeGradient(this, 0xF9F9F9, 0x525252, 1);
        txtbMasterPassword->clear();
        // With a stored password the current box is editable and white and gets the first focus;
        // without one it is read-only and grey, and focus starts in the first new box.
        if (!bIsStandardPassword()) {
            txtbMasterPassword->setReadOnly(false);
            setBoxColour(txtbMasterPassword, 0xFFFFFF);
            m_firstFocus = txtbMasterPassword;
        } else {
            txtbMasterPassword->setReadOnly(true);
            setBoxColour(txtbMasterPassword, 0xC0C0C0);
            m_firstFocus = txtbNewMasterPassword1;
        }
    });
}

// The first focus is applied once, after the window is shown, and then cleared, so a later show
// leaves the focus where it was.
void frmSecuritySettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_firstFocus) {
        m_firstFocus->setFocus(Qt::OtherFocusReason);
        m_firstFocus = nullptr;
    }
}

void frmSecuritySettings::txtbMasterPassword_GotFocus() {
    EventHandler(QStringLiteral("frmSecuritySettings.txtbMasterPassword_GotFocus"), ErrValue(), [this] {
        // No password to enter: the box cannot be entered.
        if (bIsStandardPassword()) txtbNewMasterPassword1->setFocus(Qt::OtherFocusReason);
    });
}

void frmSecuritySettings::cmdCancel_Click() {
    EventHandler(QStringLiteral("frmSecuritySettings.cmdCancel_Click"), ErrValue(), [this] { reject(); });
}

void frmSecuritySettings::cmdSetMasterPassword_Click() {
    EventHandler(QStringLiteral("frmSecuritySettings.cmdSetMasterPassword_Click"), ErrValue(), [this] {
        const QString current = txtbMasterPassword->text();
        const QString new1 = txtbNewMasterPassword1->text();
        const QString new2 = txtbNewMasterPassword2->text();

        // The current password is checked only when one is stored; a wrong one clears the box and
        // stops here.
        if (!bIsStandardPassword()) {
            if (masterpassword::Verify(current) != masterpassword::Check::Right) {
                MsgBox(QStringLiteral("The master password does not match,\r\n"
                                      "please enter the current master password!       "),
                       vbExclamation);
                txtbMasterPassword->clear();
                txtbMasterPassword->setFocus(Qt::OtherFocusReason);
                return;
            }
            // Both new boxes empty means no new password: the dialog asks, with No as the default
            // button, before leaving protected mode.
            if (new1.isEmpty() && new2.isEmpty()) {
                if (MsgBox(QStringLiteral("Do you want to remove the master password and set\r\n"
                                          "the Talvenor in unprotected mode?       "),
                           vbYesNo + vbQuestion + vbDefaultButton2) != vbYes)
                    return;
                // A password that stays stored locks the program at the
                // next press of the lock button: no "unprotected" box then.
                if (!modLinux::SetSecurityFlag()) settings::RaiseNotStored();
                accept();
                MsgBox(QStringLiteral("The Talvenor       \r\nis unprotected now!"),
                       vbInformation + vbDefaultButton2);
                return;
            }
        }

        // Length is tested before the two entries are compared, so a short first entry is reported
        // as too short even when the second differs.
        if (new1.size() >= masterpassword::kMinimumLength) {
            if (new2 == new1) {
                // A lock the user believes in must be there: a password that
                // was not stored leaves the lock state as it was.
                if (!masterpassword::Store(new1)) settings::RaiseNotStored();
                // Reached only after Store reported success: the program is then marked locked.
                modLinux::ZHQIsLocked();
                gbLocked = true;
                MsgBox(QStringLiteral("The new master password       \r\nwas successfully saved."),
                       vbInformation);
                accept();
            } else {
                MsgBox(QStringLiteral("The new master passwords doesn't match,\r\n"
                                      "please enter the same new master password       \r\ntwice."),
                       vbExclamation);
                txtbNewMasterPassword1->clear();
                txtbNewMasterPassword2->clear();
                txtbNewMasterPassword1->setFocus(Qt::OtherFocusReason);
            }
        } else {
            MsgBox(QStringLiteral("The new master password is to short,\r\n"
                                  "the minimum password length is 5 characters!       \r\n"
                                  "Please enter a new master password."),
                   vbExclamation);
            txtbNewMasterPassword1->clear();
            txtbNewMasterPassword2->clear();
            txtbNewMasterPassword1->setFocus(Qt::OtherFocusReason);
        }
    });
}

// Runs two handlers in turn: F1 with no Shift, Ctrl or Alt is swallowed, and only if it was not,
// Escape rejects the dialog. The return value tells the callers to stop the event.
bool frmSecuritySettings::Form_KeyDown(int key, Qt::KeyboardModifiers modifiers) {
    bool used = false;
    EventHandler(QStringLiteral("frmSecuritySettings.Form_KeyDown(KeyCode,Shift)"),
                 ErrValue{key, int(modifiers)}, [&] {
                     const Qt::KeyboardModifiers held =
                         modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
                     // F1 opens no help here.
                     if (key == Qt::Key_F1 && held == Qt::NoModifier) used = true;
                 });
    if (used) return true;
    EventHandler(QStringLiteral("frmSecuritySettings.Form_KeyPress(KeyAscii)"), key, [&] {
        if (key == Qt::Key_Escape) {
            used = true;
            reject();
        }
    });
    return used;
}

// Key presses that Form_KeyDown consumes go no further; a focus gain of the current-password box
// may send the focus on to the first new box.
bool frmSecuritySettings::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (Form_KeyDown(key->key(), key->modifiers())) return true;
    } else if (event->type() == QEvent::FocusIn && watched == txtbMasterPassword) {
        txtbMasterPassword_GotFocus();
    }
    return QDialog::eventFilter(watched, event);
}

// Keys that reach the dialog itself rather than a filtered child take the same path.
void frmSecuritySettings::keyPressEvent(QKeyEvent* event) {
    if (Form_KeyDown(event->key(), event->modifiers())) return;
    QDialog::keyPressEvent(event);
}

// Draws the banner at run time: a dark-to-light blue band from left to right, a key figure and a
// title.
QPixmap frmSecuritySettings::BannerPicture() {
    QPixmap picture(px(6435), px(705));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, picture.width(), 0);
    band.setColorAt(0, QColor(0x1B, 0x36, 0x55));
    band.setColorAt(1, QColor(0x3E, 0x6C, 0x9C));
    p.fillRect(picture.rect(), band);

    // A key: ring, shaft and two teeth.
    const qreal cy = picture.height() / 2.0;
    // The key's ring, shaft and teeth use fixed pixel positions measured from the band's vertical
    // centre, so they do not follow the twips scaling.
    p.setPen(QPen(QColor(0xF2, 0xC1, 0x4E), 3.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(26, cy), 8, 8);
    p.drawLine(QPointF(34, cy), QPointF(58, cy));
    p.drawLine(QPointF(50, cy), QPointF(50, cy + 7));
    p.drawLine(QPointF(56, cy), QPointF(56, cy + 6));

    QFont title(QStringLiteral("Sans Serif"));
    title.setPixelSize(17);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    // The title starts right of the key and is centred vertically in the band.
    p.drawText(QRectF(74, 0, picture.width() - 80, picture.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Master password"));
    return picture;
}
