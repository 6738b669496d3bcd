/*
 * Shows the unlock dialog and slows down wrong master passwords. A click or Enter sends the typed
 * text to masterpassword::Verify. A right answer clears the count and accepts. A wrong one raises
 * the file-level count, sets a deadline on the program clock and disables the box and button. They
 * come back when checkWait, polled by a 25 ms timer, sees the deadline pass. The count and
 * deadline live at file scope, so a dialog built while a wait runs starts with its controls
 * disabled. The background is painted once into a pixmap at construction and drawn on every paint.
 */
#include "app/core/frmUnlock.h"

#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/lock.h"
#include "app/core/modHandleErr.h"
#include "app/core/uiservices.h"
#include "app/core/windowutils.h"
#include "controls/commandbutton/eCommand.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <cmath>

namespace {

// Turns the twip sizes used for the layout into pixels.
int px(int twips) {
    return twipsToPixels(twips);
}

// Wrong tries since the last right password, and the clock time before which
// the next try is not taken.
int s_wrongTries = 0;
// With 0 there is no deadline: isWaiting is false for any clock reading that is not negative.
qint64 s_notBefore = 0;

const QString kCompromised =
    QStringLiteral("The security settings are compromised,\r\nplease reinstall Talvenor.       ");

// Every size comes from body's width or height, so the padlock scales with the rectangle it is
// given; the shackle is drawn first so the body covers its feet.
void drawPadlock(QPainter& p, const QRectF& body) {
    // Shackle.
    QPen shackle(QColor(0xC9, 0xD3, 0xDE), body.width() * 0.16, Qt::SolidLine, Qt::FlatCap);
    p.setPen(shackle);
    p.setBrush(Qt::NoBrush);
    const qreal r = body.width() * 0.30;
    const QPointF centre(body.center().x(), body.top());
    QPainterPath arc;
    arc.moveTo(centre.x() - r, body.top() + 2);
    arc.lineTo(centre.x() - r, centre.y() - r * 0.4);
    // Starting at 180 degrees and sweeping -180 runs clockwise over the top, from the left leg to
    // the right one.
    arc.arcTo(QRectF(centre.x() - r, centre.y() - r * 1.4 - r * 0.6, 2 * r, 2 * r), 180, -180);
    arc.lineTo(centre.x() + r, body.top() + 2);
    p.drawPath(arc);
    // Body.
    QLinearGradient metal(body.topLeft(), body.bottomLeft());
    metal.setColorAt(0, QColor(0xF2, 0xC1, 0x4E));
    metal.setColorAt(1, QColor(0xC8, 0x8A, 0x12));
    p.setPen(QPen(QColor(0x7A, 0x52, 0x08), 1.5));
    p.setBrush(metal);
    p.drawRoundedRect(body, 6, 6);
    // Keyhole.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3A, 0x26, 0x04));
    const QPointF hole(body.center().x(), body.top() + body.height() * 0.42);
    p.drawEllipse(hole, body.width() * 0.10, body.width() * 0.10);
    p.drawRect(QRectF(hole.x() - body.width() * 0.045, hole.y(), body.width() * 0.09, body.height() * 0.30));
}

} // namespace

frmUnlock::frmUnlock(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmUnlock"));
    setWindowTitle(QStringLiteral(" Talvenor"));
    setFixedSize(px(6780), px(3030));
    m_background = BackgroundPicture();

    txtbPassword = new QLineEdit(this);
    txtbPassword->setObjectName(QStringLiteral("txtbPassword"));
    txtbPassword->setGeometry(px(420), px(2130), px(4095), px(420));
    txtbPassword->setEchoMode(QLineEdit::Password);
    txtbPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 35; }"));
    txtbPassword->setAccessibleName(QStringLiteral("master password"));

    cmdUnlock = new eCommand(this);
    cmdUnlock->setObjectName(QStringLiteral("cmdUnlock"));
    cmdUnlock->setGeometry(px(4800), px(2100), px(1455), px(465));
    cmdUnlock->setCaption(QStringLiteral("unlock"));
    cmdUnlock->load();
    setTabOrder(txtbPassword, cmdUnlock);
    connect(cmdUnlock, &eCommand::Click, this, [this] { cmdUnlock_Click(); });

    // Both children pass their key presses through eventFilter first, so Enter and Esc work
    // whichever of them has the focus.
    txtbPassword->installEventFilter(this);
    cmdUnlock->installEventFilter(this);

    // The wait after a wrong password is measured on the program clock; this
    // timer only looks at it now and then.
    m_waitTimer.setInterval(25);
    connect(&m_waitTimer, &QTimer::timeout, this, [this] { checkWait(); });

    // Runs after the box and button exist, because startWaitIfDue disables them when a wait from
    // an earlier showing is still running.
    Form_Load(owner);
    txtbPassword->setFocus();
}

void frmUnlock::Form_Load(QWidget* owner) {
    EventHandler(QStringLiteral("frmUnlock.Form_Load"), ErrValue(), [&] {
        if (owner) {
            const QRect main = owner->frameGeometry();
            const double left = main.left() + (main.width() - width()) / 2.0;
            // Centres the dialog over the owner's frame and then lowers it by 1020 twips; an owner
            // 1000 pixels wide at left 0 and a dialog 452 wide give left (1000 - 452) / 2 = 274.
            const double top = main.top() + (main.height() - height()) / 2.0 + twipsToPixels(1020);
            move(int(std::lround(left)), int(std::lround(top)));
        }
        startWaitIfDue();
    });
}

bool frmUnlock::isWaiting() const {
    return Clock::TickMs() < s_notBefore;
}

int frmUnlock::WrongTries() {
    return s_wrongTries;
}

void frmUnlock::cmdUnlock_Click() {
    EventHandler(QStringLiteral("frmUnlock.cmdUnlock_Click"), ErrValue(), [this] {
        // Form_KeyPress calls this method without looking at the wait, so this guard is what keeps
        // tries out while a wait runs.
        if (isWaiting()) return;
        switch (masterpassword::Verify(txtbPassword->text())) {
        case masterpassword::Check::Right:
        case masterpassword::Check::NotSet: // removed meanwhile: nothing left to check
            s_wrongTries = 0;
            s_notBefore = 0;
            txtbPassword->clear();
            gbUnlocked = true;
            accept();
            break;
        case masterpassword::Check::Wrong:
            ++s_wrongTries;
            // The delay is looked up with the count just raised, so the first wrong try uses
            // WrongPasswordDelayMs(1).
            s_notBefore = Clock::TickMs() + lockcommands::WrongPasswordDelayMs(s_wrongTries);
            txtbPassword->clear();
            gbUnlocked = false;
            // The controls are disabled before the message is shown.
            startWaitIfDue();
            MsgBox(QStringLiteral("Wrong master password!"), vbCritical);
            break;
        // A damaged stored value neither counts as a wrong try nor empties the box.
        case masterpassword::Check::Damaged:
            MsgBox(kCompromised, vbCritical);
            break;
        }
    });
}

void frmUnlock::startWaitIfDue() {
    if (!isWaiting()) return;
    txtbPassword->setEnabled(false);
    cmdUnlock->setEnabled(false);
    m_waitTimer.start();
}

void frmUnlock::checkWait() {
    // Keeps polling until the clock passes the deadline, then stops the timer and gives the
    // controls and the focus back.
    if (isWaiting()) return;
    m_waitTimer.stop();
    txtbPassword->setEnabled(true);
    cmdUnlock->setEnabled(true);
    txtbPassword->setFocus();
}

bool frmUnlock::Form_KeyPress(int key) {
    bool used = false;
    EventHandler(QStringLiteral("frmUnlock.Form_KeyPress(KeyAscii)"), key, [&] {
        if (key == Qt::Key_Escape) {
            used = true;
            reject();
        } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            used = true;
            cmdUnlock_Click();
        }
    });
    return used;
}

bool frmUnlock::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter arrives with KeypadModifier, so it is taken along with unmodified keys;
        // keys held with Ctrl, Alt or Shift go on to the control.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier)
            if (Form_KeyPress(key->key())) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmUnlock::keyPressEvent(QKeyEvent* event) {
    // Handles the keys that reach the dialog itself rather than a watched child.
    if (Form_KeyPress(event->key())) return;
    QDialog::keyPressEvent(event);
}

void frmUnlock::mousePressEvent(QMouseEvent* event) {
    EventHandler(QStringLiteral("frmUnlock.Form_MouseDown(Button,Shift,X,Y)"), ErrValue(), [&] {
        if (event->button() != Qt::LeftButton) return;
        // The window has no title bar: its whole surface drags it.
        if (windowHandle() && windowHandle()->startSystemMove()) return;
        m_dragging = true;
        // This offset stays fixed while dragging, so the grabbed point stays under the cursor.
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    });
}

void frmUnlock::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void frmUnlock::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_dragging = false;
}

void frmUnlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The fill colour equals the picture's bottom colour, so the area the picture leaves
    // uncovered, including the one-pixel margin from drawing at (1,1), blends with it.
    p.fillRect(rect(), QColor(0x0E, 0x1D, 0x2E));
    p.drawPixmap(1, 1, m_background);
}

QPixmap frmUnlock::BackgroundPicture() {
    QPixmap picture(450, 200);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 200);
    sky.setColorAt(0, QColor(0x27, 0x4B, 0x73));
    sky.setColorAt(1, QColor(0x0E, 0x1D, 0x2E));
    p.fillRect(picture.rect(), sky);
    p.setPen(QColor(0x4F, 0x77, 0xA3));
    p.setBrush(Qt::NoBrush);
    // Half-pixel offsets put the one-pixel border on pixel centres, so under antialiasing it
    // covers columns 0 to 449 and rows 0 to 199.
    p.drawRect(QRectF(0.5, 0.5, 449, 199));

    drawPadlock(p, QRectF(30, 46, 52, 46));

    QFont title(QStringLiteral("Sans Serif"));
    title.setPixelSize(22);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(110, 22, 330, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Talvenor is locked"));
    QFont text(QStringLiteral("Sans Serif"));
    text.setPixelSize(12);
    p.setFont(text);
    p.setPen(QColor(0xC9, 0xD3, 0xDE));
    p.drawText(QRectF(110, 56, 330, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Enter the master password to unlock the program."));
    p.setPen(QColor(0x9F, 0xB4, 0xCA));
    p.drawText(QRectF(28, 118, 250, 18), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("master password"));
    return picture;
}
