/*
 * Builds a fixed-size dialog centred on the primary screen, fills it with a stored reply address
 * and acts on Enter from the field or the dialog. A stored value is shown only if it contains
 * "(at)" and "."; it is shown with "@" put back. On Enter, Form_KeyPress checks the text with
 * IsAcceptable, turns each "@" into "(at)", writes the result into the sender label and the
 * settings, and accepts the dialog. Return, Enter and Esc reach keyPressEvent from the dialog
 * itself and, through the event filter, from the line edit.
 */
#include "app/info/frmEMailAddress.h"

#include "app/core/modHandleErr.h"
#include "app/core/settings.h"
#include "app/core/uiservices.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The stored form of the at sign. Form_Load turns it back into "@", and Form_KeyPress turns each
// "@" into it.
const QString kAt = QStringLiteral("(at)");

// The three keys the dialog takes away from the line edit and from QDialog's own handling. Esc is
// among them so that QDialog does not reject on it.
bool handled(QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape;
}

} // namespace

frmEMailAddress::frmEMailAddress(QWidget* owner, QLabel* senderLabel) : QDialog(owner), sender_(senderLabel) {
    setObjectName(QStringLiteral("frmEMailAddress"));
    setWindowTitle(QStringLiteral(" Talvenor"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 16);
    Label1 = new QLabel(QStringLiteral("Please type in your e-mail address and hit the ENTER key..."), this);
    txtbEMailAddress = new QLineEdit(this);
    Label2 =
        new QLabel(QStringLiteral("The Corvalis technical support normally responds to all inquiries within "
                                  "two days. This may take longer during weekends and on holidays."),
                   this);
    Label2->setWordWrap(true);
    layout->addWidget(Label1);
    layout->addWidget(txtbEMailAddress);
    layout->addSpacing(8);
    layout->addWidget(Label2);
    // The width is at least 420 pixels, or more for a wider first label; the 32 covers the
    // layout's left and right margins of 16 each.
    setFixedWidth(std::max(420, Label1->sizeHint().width() + 32));
    // heightForWidth answers 0 or less when the layout has no height-for-width; the size hint's
    // height is used then.
    setFixedHeight(heightForWidth(width()) > 0 ? heightForWidth(width()) : sizeHint().height());
    txtbEMailAddress->installEventFilter(this);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    Form_Load();
}

bool frmEMailAddress::IsStoredAddress(const QString& stored) {
    return stored.contains(kAt) && stored.contains(QLatin1Char('.'));
}

bool frmEMailAddress::IsAcceptable(const QString& text) {
    if (!text.contains(QLatin1Char('.')) || !text.contains(QLatin1Char('@'))) return false;
    // The address becomes the sender of a mail: no blanks inside it and no
    // control characters anywhere. Blanks around it are kept and trimmed later.
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Control and format characters fail anywhere in the text, also among the leading or
        // trailing blanks.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return false;
        if (i >= begin && i < end && c.isSpace()) return false;
    }
    return true;
}

void frmEMailAddress::Form_Load() {
    EventHandler(QStringLiteral("frmEMailAddress.Form_Load"), ErrValue(), [&] {
        QString stored = settings::text(settings::EMailReply);
        // A stored text without "(at)" and "." leaves the field empty.
        if (!IsStoredAddress(stored)) return;
        stored.replace(kAt, QStringLiteral("@"));
        txtbEMailAddress->setText(stored.trimmed());
        // The text is selected so that typing replaces the whole stored address.
        txtbEMailAddress->selectAll();
    });
}

void frmEMailAddress::Form_KeyPress(int KeyAscii) {
    EventHandler(QStringLiteral("frmEMailAddress.Form_KeyPress(KeyAscii)"), ErrValue(KeyAscii), [&] {
        // 13 is the code keyPressEvent passes for Return and Enter; any other code does nothing.
        if (KeyAscii != 13) return;
        QString address = txtbEMailAddress->text();
        if (!IsAcceptable(address)) {
            MsgBox(QStringLiteral("Invalid email address!\r\nPlease enter a valid email address.     "),
                   vbExclamation, QStringLiteral(" Talvenor"));
            return;
        }
        // Every "@" becomes "(at)", both in the label and in the store.
        address.replace(QLatin1Char('@'), kAt);
        if (sender_) sender_->setText(address);
        // The report takes the address all the same; a store that refused it
        // keeps it from the next report, and the box says so.
        if (!settings::setText(settings::EMailReply, address) &&
            settings::text(settings::EMailReply) != address)
            MsgBox(settings::notStoredMessage(
                       QStringLiteral("The address is used for this report only.       ")),
                   vbExclamation);
        accept();
    });
}

void frmEMailAddress::keyPressEvent(QKeyEvent* event) {
    if (!handled(event)) return QDialog::keyPressEvent(event);
    // Esc is swallowed here: it neither closes nor rejects the dialog.
    if (event->key() != Qt::Key_Escape) Form_KeyPress(13);
}

bool frmEMailAddress::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps the line edit from handling these keys itself, so Enter confirms only
    // once.
    if (event->type() == QEvent::KeyPress && handled(static_cast<QKeyEvent*>(event))) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
