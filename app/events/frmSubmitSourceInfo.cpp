/*
 * Collects a full name and description for an event source, keeps them in the local source cache,
 * then sends them as a mail request and reports how it went. OpenFor creates the dialog over the
 * details window, puts the short name into the read-only field and runs it modally. The submit
 * handler checks the input, writes the cache record, builds the request and hands it to Navigate.
 * Navigate sends it with the hourglass shown, then NavigateComplete writes the submitted text back
 * to the details window, closes the dialog and shows a message in the words of the mode. Each
 * handler runs inside EventHandler under its own name, and key presses on any child pass through
 * the dialog's event filter.
 */
#include "app/events/frmSubmitSourceInfo.h"

#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/plaintext.h"
#include "app/core/settings.h"
#include "app/core/shellutils.h"
#include "app/core/uiservices.h"
#include "app/events/frmLinuxEventProperties.h"
#include "app/events/sourceinfo.h"
#include "app/info/inetreader.h"
#include "platform/shell/shell.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// Title of every message box this file shows; kHelpTopic is the page F1 opens.
const QString kTitle = QStringLiteral(" Talvenor");
const QString kHelpTopic = QStringLiteral("_Linux/SourceDatabase.htm");

// Used for the long texts, which must wrap to fit the fixed 520 pixel width set in the
// constructor.
QLabel* wrapped(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The description as one line: every line break becomes one blank.
QString oneLine(QString text) {
    // The two-character break is replaced first so it yields one blank, not two: "a\r\nb" gives "a
    // b", while a lone "\r" or "\n" each give one blank.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The Unicode paragraph and line separators count as line breaks too.
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    return text;
}

// The hourglass for the whole program while a request runs.
struct BusyPointer {
    // Pushes the wait cursor on construction; release pops it at most once, so an early release
    // followed by the destructor restores only one level.
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { release(); }
    void release() {
        if (active) QApplication::restoreOverrideCursor();
        active = false;
    }
    bool active = true;
};

} // namespace

// The details window is the Qt parent, so the dialog sits over it and is deleted with it; details_
// is a QPointer, so later reads see null once that window is gone, and WA_DeleteOnClose deletes
// the dialog after it closes.
frmSubmitSourceInfo::frmSubmitSourceInfo(frmLinuxEventProperties* details)
    : QDialog(details), details_(details) {
    setObjectName(QStringLiteral("frmSubmitSourceInfo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral(" please enter the source information..."));
    // Keeps the close button and drops the context help button from the title bar.
    setWindowFlags((windowFlags() | Qt::WindowCloseButtonHint) & ~Qt::WindowContextHelpButtonHint);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setVerticalSpacing(4);
    lbSource = new QLabel(QStringLiteral("short source name"), this);
    txtbSource = new QLineEdit(this);
    // The short source name is set by OpenFor and cannot be edited; click-only focus keeps Tab
    // from stopping on it.
    txtbSource->setReadOnly(true);
    QFont bold = txtbSource->font();
    bold.setBold(true);
    txtbSource->setFont(bold);
    txtbSource->setStyleSheet(QStringLiteral("QLineEdit { background: #E0E0E0; }"));
    txtbSource->setFocusPolicy(Qt::ClickFocus);
    cmdSourceSearch = new QPushButton(QStringLiteral("internet search"), this);
    cmdSourceSearch->setFlat(true);
    cmdSourceSearch->setCursor(Qt::PointingHandCursor);
    cmdSourceSearch->setStyleSheet(QStringLiteral("QPushButton { color: #0000C0; text-decoration: underline; "
                                                  "border: none; padding: 2px 6px; }"));
    lbFullSourceName = new QLabel(QStringLiteral("full source name without abbreviation"), this);
    txtbFullSourceName = new QLineEdit(this);
    lbSourceDescription = new QLabel(QStringLiteral("source description"), this);
    txtbSourceDescription = new QPlainTextEdit(this);
    txtbSourceDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next field instead of typing a tab into the description.
    txtbSourceDescription->setTabChangesFocus(true);
    txtbSourceDescription->setMinimumHeight(140);
    lbSubmittedBy = new QLabel(
        QStringLiteral("optional: appendix submitted by... (if you like to include your (nick-) name)"),
        this);
    txtbSubmittedBy = new QLineEdit(this);
    lbEmailAddress =
        wrapped(QStringLiteral("optional: your e-mail address (used for notification after "
                               "publishing the source information in the Corvalis Online Database)"),
                this);
    txtbEMailAddress = new QLineEdit(this);
    lbAdvantages =
        wrapped(QStringLiteral("Your input will be immediately and permanent available for the "
                               "Talvenor. After verification the source information will be published "
                               "in the Corvalis Online Database. Thanks for your support!"),
                this);
    imgDataProtection = new QLabel(this);
    imgDataProtection->setPixmap(QPixmap(QStringLiteral(":/pictures/SECURITY.png")));
    imgDataProtection->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    lbDataProtection = new QLabel(QStringLiteral("Data Protection Statement"), this);
    lbDataProtection->setFont(bold);
    lbDataProtectionStatement = wrapped(
        QStringLiteral("It's our policy to respect your privacy therefore we guarantees that the source "
                       "information seen in this formular will be submitted only."),
        this);
    cmdSubmit = new QPushButton(QStringLiteral("&submit"), this);
    // Not auto-default, so it does not become the default button that Enter presses.
    cmdSubmit->setAutoDefault(false);

    // Three columns: most rows span all three, the short name shares its row with the search link
    // in column 2, and the picture in column 0 spans the two rows of the data protection heading
    // and statement.
    int row = 0;
    grid->addWidget(lbSource, row++, 0, 1, 3);
    grid->addWidget(txtbSource, row, 0, 1, 2);
    grid->addWidget(cmdSourceSearch, row++, 2, Qt::AlignLeft);
    grid->addWidget(lbFullSourceName, row++, 0, 1, 3);
    grid->addWidget(txtbFullSourceName, row++, 0, 1, 3);
    grid->addWidget(lbSourceDescription, row++, 0, 1, 3);
    grid->addWidget(txtbSourceDescription, row++, 0, 1, 3);
    grid->addWidget(lbSubmittedBy, row++, 0, 1, 3);
    grid->addWidget(txtbSubmittedBy, row++, 0, 1, 3);
    grid->addWidget(lbEmailAddress, row++, 0, 1, 3);
    grid->addWidget(txtbEMailAddress, row++, 0, 1, 3);
    // Blank rows of at least 6 pixels set the advantages text apart above and below.
    grid->setRowMinimumHeight(row++, 6);
    grid->addWidget(lbAdvantages, row++, 0, 1, 3);
    grid->setRowMinimumHeight(row++, 6);
    grid->addWidget(imgDataProtection, row, 0, 2, 1);
    grid->addWidget(lbDataProtection, row++, 1, 1, 2);
    grid->addWidget(lbDataProtectionStatement, row++, 1, 1, 2);
    grid->addWidget(cmdSubmit, row++, 2, Qt::AlignRight);
    // Column 1 takes the spare width, and the fixed width leaves only the height to follow the
    // content.
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 40);
    setFixedWidth(520);

    connect(cmdSourceSearch, &QPushButton::clicked, this, [this] { cmdSourceSearch_Click(); });
    connect(cmdSubmit, &QPushButton::clicked, this, [this] { cmdSubmit_Click(); });
    // Every child present now forwards its key presses to eventFilter, so F1 and Escape act
    // whichever of these controls has focus.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    modForms::PlainTextLabels(this);
}

// adjustSize settles the size before centring, because the move uses the dialog's own rect; the
// dialog is centred on the screen's available area, and exec blocks until it closes.
void frmSubmitSourceInfo::OpenFor(frmLinuxEventProperties& details, const QString& source) {
    auto* window = new frmSubmitSourceInfo(&details);
    window->txtbSource->setText(source);
    window->adjustSize();
    if (const QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->exec();
}

// Opens only an address IsWebAddress accepts, and does nothing once the details window is gone.
void frmSubmitSourceInfo::cmdSourceSearch_Click() {
    EventHandler(QStringLiteral("frmSubmitSourceInfo.cmdSourceSearch_Click"), ErrValue(), [&] {
        // The search takes the source as the details window shows it.
        if (!details_) return;
        const QUrl address = details_->SourceSearchAddress();
        if (inet::IsWebAddress(address)) zhq::shell::openUrl(address);
    });
}

void frmSubmitSourceInfo::cmdSubmit_Click() {
    EventHandler(QStringLiteral("frmSubmitSourceInfo.cmdSubmit_Click"), ErrValue(), [&] {
        const QString source = txtbSource->text();
        std::optional<QString> recipient;
        // The recipient stays unset while the source server answers; otherwise it carries the
        // InfoMailbox setting to BuildRequest.
        if (!modLinux::SourceServerAnswers()) recipient = settings::text(settings::InfoMailbox);

        const QString typedName = txtbFullSourceName->text();
        const QString typedDescription = txtbSourceDescription->toPlainText();
        // The check uses the untrimmed texts, so with both empty nothing is cached or sent; a name
        // of only blanks passes here and trims to an empty fullName.
        if (typedName.isEmpty() && typedDescription.isEmpty()) {
            MsgBox(QStringLiteral(
                       "Please enter the full source name and/or     \r\nsource description. Thanks!"),
                   vbInformation, kTitle);
            return;
        }
        // An empty name falls back to the short name: source "sshd" with no typed name gives
        // fullName "sshd".
        const QString fullName = typedName.isEmpty() ? source : typedName.trimmed();
        const QString description = oneLine(typedDescription.trimmed());

        // The cache keeps the text whatever becomes of the mail. Its name is the
        // source as the lookup reads it.
        modLinux::WriteSourceCacheRecord(source.toLower().trimmed(), fullName, description);

        // Name and description pass through Escape; the submitter and the address are inserted
        // trimmed but not escaped.
        const QString message = QStringLiteral("[Full Source Name:] ") + mailgateway::Escape(fullName) +
                                QStringLiteral(" [Source Description:] ") + mailgateway::Escape(description) +
                                QStringLiteral(" (submitted by: ") + txtbSubmittedBy->text().trimmed() +
                                QStringLiteral(") EMailReply to ") + txtbEMailAddress->text().trimmed();
        // The subject carries the short name as it stands in txtbSource, not lower-cased as for
        // the cache.
        const QUrl request =
            mailgateway::BuildRequest(settings::text(settings::SubmissionSender), recipient,
                                      QStringLiteral("New Linux Source: ") + source, message);
        // Passing this lets the completion write back to the details window and close this dialog.
        Navigate(request, mailgateway::Mode::SourceSubmission, this);
    });
}

void frmSubmitSourceInfo::Navigate(const QUrl& request, mailgateway::Mode mode, frmSubmitSourceInfo* window) {
    // The QPointer becomes null if the dialog is deleted while Send runs, so NavigateComplete
    // never gets a dead window; the inner block ends BusyPointer first, so the message boxes show
    // the normal pointer.
    QPointer<frmSubmitSourceInfo> alive(window);
    bool delivered = false;
    {
        BusyPointer busy;
        delivered = mailgateway::Send(request);
    }
    NavigateComplete(alive, mode, delivered);
}

void frmSubmitSourceInfo::NavigateComplete(frmSubmitSourceInfo* window, mailgateway::Mode mode,
                                           bool delivered) {
    EventHandler(
        QStringLiteral("frmSubmitSourceInfo.WebBrowser1_NavigateComplete2(pDisp,URL)"), ErrValue(), [&] {
            // Only a source submission has anything to show on the details window.
            if (mode == mailgateway::Mode::SourceSubmission && window && window->details_) {
                const QString typed = window->txtbFullSourceName->text();
                window->details_->ShowSubmittedSource(typed.isEmpty() ? window->txtbSource->text() : typed,
                                                      window->txtbSourceDescription->toPlainText());
            }
            // The fields are read before this; closing ends the exec in OpenFor and, through
            // WA_DeleteOnClose, deletes the dialog.
            if (window) window->close();
            // A submission returns before gbErrorReportMode is touched; every other mode is
            // reported as an error report and clears that flag.
            if (mode == mailgateway::Mode::SourceSubmission) {
                if (delivered)
                    MsgBox(QStringLiteral("The source information was successfully submitted.     \r\n"
                                          "Thanks for your support!"),
                           vbInformation, kTitle);
                else
                    MsgBox(QStringLiteral("The source information could not be submitted!     \r\n"
                                          "Please check your internet connection."),
                           vbExclamation, kTitle);
                return;
            }
            if (delivered)
                MsgBox(QStringLiteral(
                           "The error report was successfully submitted.     \r\nThanks for your support!"),
                       vbInformation, kTitle);
            else
                MsgBox(QStringLiteral("The error report could not be submitted!     \r\n"
                                      "Please check your internet connection."),
                       vbExclamation, kTitle);
            gbErrorReportMode = false;
        });
}

// Runs on every WindowActivate through event(), so focus returns to the full name field whenever
// the dialog becomes active again, not just the first time.
void frmSubmitSourceInfo::Form_Activate() {
    EventHandler(QStringLiteral("frmSubmitSourceInfo.Form_Activate"), ErrValue(),
                 [&] { txtbFullSourceName->setFocus(Qt::ActiveWindowFocusReason); });
}

bool frmSubmitSourceInfo::handleKey(QKeyEvent* e) {
    // Only Shift, Control and Alt count, so F1 held with another modifier, such as the keypad one,
    // still opens help.
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (e->key() == Qt::Key_F1 && !mods) {
        modHelp::HTMLHelp_ShowTopic(kHelpTopic);
        return true;
    }
    // Escape closes the dialog whatever modifiers are held.
    if (e->key() == Qt::Key_Escape) {
        EventHandler(QStringLiteral("frmSubmitSourceInfo.Form_KeyPress(KeyAscii)"), ErrValue(int(27)),
                     [&] { close(); });
        return true;
    }
    return false;
}

bool frmSubmitSourceInfo::event(QEvent* event) {
    // Activation is handled before the base class sees the event.
    if (event->type() == QEvent::WindowActivate) Form_Activate();
    return QDialog::event(event);
}

bool frmSubmitSourceInfo::eventFilter(QObject* watched, QEvent* event) {
    // A handled key is swallowed so the child never receives it; all other events reach the child
    // as usual.
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) return true;
    return QDialog::eventFilter(watched, event);
}

void frmSubmitSourceInfo::keyPressEvent(QKeyEvent* event) {
    // Covers presses that reach the dialog itself rather than a filtered child.
    if (!handleKey(event)) QDialog::keyPressEvent(event);
}
