/*
 * Shows a frameless error-report window, one at a time. errorReportForm creates it on demand, and
 * the QPointer reads null again once WA_DeleteOnClose has deleted it after a close, so the next
 * call builds a new one. ShowErrorReport ties the window to the main window, centres it, raises it
 * and activates it. Submit escapes the report text, can let frmEMailAddress replace the sender
 * label, builds a request cut to the body limit, closes the window and hands the request to
 * frmSubmitSourceInfo. Label clicks go through eventFilter: the link writes the report to the data
 * folder and opens it in a text editor, and mailReport either uses the mail client or writes
 * instructions to a file.
 */
#include "app/info/frmErrorReport.h"

#include "app/core/fileutils.h"
#include "app/core/globals.h"
#include "app/core/mainwindowlink.h"
#include "app/core/modHandleErr.h"
#include "app/core/settings.h"
#include "app/core/shellutils.h"
#include "app/core/uiservices.h"
#include "app/events/frmSubmitSourceInfo.h"
#include "app/info/frmEMailAddress.h"
#include "app/info/frmMessage.h"
#include "app/info/infowindowlook.h"
#include "app/info/mailgateway.h"
#include "platform/io/savefile.h"
#include "platform/shell/shell.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QWindow>

namespace {

// The title of the message boxes shown from this window.
const QString kTitle = QStringLiteral(" Talvenor");
const QString kMailBody = QStringLiteral("ATTENTION: Please paste the error message via CTRL-V here...");
// Fixed window size. The close image, the submit button, the sender line and the shield image are
// placed from its right and bottom edges.
constexpr int kWidth = 380;
constexpr int kHeight = 330;
// kBand and kStrip offset the rows below the top band and the strip. paintEvent passes the same
// values to PaintBackground, so the labels stay over their areas.
constexpr int kBand = 22;
constexpr int kStrip = 52;

// Null until errorReportForm creates the window, and null again once the closed window has been
// deleted.
QPointer<frmErrorReport> gInstance;

QFont arial(double points, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QLabel* label(QWidget* parent, const QString& text, const QRect& place, const QFont& font) {
    auto* l = new QLabel(text, parent);
    // Plain text, so markup characters in a label's text, such as a stored address, show exactly
    // as typed.
    l->setTextFormat(Qt::PlainText);
    // Translucent, so the background painted by paintEvent shows behind the text.
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setGeometry(place);
    l->setFont(font);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

void setColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Replaces a file with text, readable by the user alone when private. The
// old file stays until the new one is written whole (a full disk keeps it);
// answers "" or why the file could not be written.
QString writeFile(const QString& path, const QByteArray& bytes, bool privateFile) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // The owner-only permissions are set on the save file before any byte is written.
    if (privateFile && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return file.errorString();
    QString reason;
    // After a short write the commit is skipped and the uncommitted save file is discarded, which
    // leaves the old file as it was; a failed commit fills reason instead.
    if (file.write(bytes) != bytes.size())
        reason = file.errorString();
    else if (platform::io::commitSaveFile(file, &reason))
        return QString();
    return reason;
}

// The box of a report file that could not be written; the window stays.
void cannotWrite(const QString& what, const QString& path, const QString& reason) {
    MsgBox(what + QStringLiteral("...\r\n") + QDir::toNativeSeparators(path) +
               QStringLiteral("     \r\ncould not be written: ") + reason,
           vbExclamation, kTitle);
}

// The first n characters, without cutting a character of two code units.
QString cut(const QString& text, qsizetype n) {
    if (text.size() <= n) return text;
    // Example: with 5 code units and n 3, where unit 2 is a high surrogate, n drops to 2 so the
    // pair is left out whole.
    if (n > 0 && text[n - 1].isHighSurrogate()) --n;
    return text.left(n);
}

} // namespace

frmErrorReport::frmErrorReport(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmErrorReport"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    const QFont normal = arial(8.25, false);
    lbFormCaption =
        label(this, QStringLiteral("Application Error!"), QRect(10, 3, 200, 16), arial(8.25, true));
    // The caption is sized to its text; it is the handle that Dragger moves the window by.
    lbFormCaption->setWordWrap(false);
    lbFormCaption->adjustSize();
    setColour(lbFormCaption, Qt::white);
    imgCloseCommand = new QLabel(this);
    imgCloseCommand->setPixmap(QPixmap(QStringLiteral(":/pictures/CLOSE.png"))
                                   .scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // 22 from the right edge: a 16-pixel image plus a 6-pixel gap.
    imgCloseCommand->setGeometry(kWidth - 22, 3, 16, 16);
    imgCloseCommand->setCursor(Qt::PointingHandCursor);
    imgCloseCommand->setToolTip(QStringLiteral(" close "));
    lbPZVBold = label(this, QStringLiteral("Talvenor"), QRect(62, kBand + 9, 200, 16), arial(8.25, true));
    lbPZVexe = label(this, QStringLiteral("ZHQ.EXE"), QRect(62, kBand + 27, 200, 16), normal);
    lbHeadline = label(this, QStringLiteral("An error report was created."),
                       QRect(14, kBand + kStrip + 12, 350, 20), arial(9.75, true));
    setColour(lbHeadline, QColor(0, 0, 0xC0));
    lbReport1 =
        label(this, QStringLiteral("Please allow to send the error report to the Corvalis development team."),
              QRect(14, kBand + kStrip + 38, 352, 32), normal);
    lbReport2 =
        label(this,
              QStringLiteral("This will help to trace the bug and ensure a product enhancement for the "
                             "next release."),
              QRect(14, kBand + kStrip + 72, 352, 32), normal);
    lbReport6 = label(this, QStringLiteral("Thanks for your support!"),
                      QRect(14, kBand + kStrip + 108, 352, 16), normal);
    QFont link = arial(8.25, false);
    link.setUnderline(true);
    lbErrorReport =
        label(this, QStringLiteral("view the error report"), QRect(14, kBand + kStrip + 136, 200, 16), link);
    lbErrorReport->setWordWrap(false);
    lbErrorReport->adjustSize();
    lbErrorReport->setCursor(Qt::PointingHandCursor);
    lbErrorReport->setToolTip(QStringLiteral(" click to open the error report with the text editor "));
    setColour(lbErrorReport, Qt::black);
    chkContact = new QCheckBox(QStringLiteral("please contact me for help"), this);
    chkContact->setFont(normal);
    chkContact->setGeometry(14, kBand + kStrip + 162, 240, 20);
    // Starts with the ErrorReportSender setting. Form_Load replaces it with a stored reply
    // address, and frmEMailAddress with an entered one.
    lbAbsAddress = label(this, settings::text(settings::ErrorReportSender), QRect(14, kHeight - 40, 250, 16),
                         arial(7.5, false));
    lbAbsAddress->setWordWrap(false);
    setColour(lbAbsAddress, QColor(96, 96, 96));
    imgDataProtection = new QLabel(this);
    imgDataProtection->setPixmap(QPixmap(QStringLiteral(":/pictures/SECURITY.png"))
                                     .scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    imgDataProtection->setGeometry(kWidth - 142, kHeight - 44, 24, 24);
    imgDataProtection->setToolTip(QStringLiteral(" Data Protection Statement "));
    imgDataProtection->setCursor(Qt::PointingHandCursor);
    cmdSubmit = new QPushButton(QStringLiteral("&submit"), this);
    cmdSubmit->setGeometry(kWidth - 108, kHeight - 46, 94, 28);

    connect(cmdSubmit, &QPushButton::clicked, this, [this] { cmdSubmit_Click(); });
    // Every label built above except the caption, which Dragger handles, goes through eventFilter,
    // the images and the link included. Labels created after this point would not.
    for (QLabel* l : findChildren<QLabel*>())
        if (l != lbFormCaption) l->installEventFilter(this);
    new infowindow::Dragger(this, lbFormCaption,
                            QStringLiteral("frmErrorReport.Form_MouseDown(Button,Shift,X,Y)"),
                            QStringLiteral("frmErrorReport.lbFormCaption_MouseDown(Button,Shift,X,Y)"));
    // Form_Load runs only after lbAbsAddress exists, because it writes into it.
    Form_Load();
}

QString frmErrorReport::reportPath() {
    return gsDataFolder() + QStringLiteral("/report.txt");
}

void frmErrorReport::Form_Load() {
    EventHandler(QStringLiteral("frmErrorReport.Form_Load"), ErrValue(), [&] {
        const QString stored = settings::text(settings::EMailReply);
        if (frmEMailAddress::IsStoredAddress(stored))
            lbAbsAddress->setText(stored.trimmed() + QLatin1Char('~'));
    });
}

void frmErrorReport::cmdSubmit_Click() {
    EventHandler(QStringLiteral("frmErrorReport.cmdSubmit_Click"), ErrValue(), [&] {
        gbErrorReportMode = true;
        // The report text is taken and escaped before the address question, so it is the text as
        // it stood at the click.
        const QString escaped = mailgateway::Escape(modHuntERR31::fnErrorReportText());
        if (chkContact->isChecked()) {
            // The question is modal. An accepted address is written into lbAbsAddress in its
            // "(at)" form, so the request below reads it; closing the question without Enter
            // leaves the label as it was.
            frmEMailAddress reply(this, lbAbsAddress);
            reply.exec();
        }
        // The escaped text is cut to kReportBodyLimit code units, never splitting a surrogate
        // pair.
        const QUrl request = mailgateway::BuildRequest(
            lbAbsAddress->text(), settings::text(settings::SupportMailbox), mailgateway::ErrorReportSubject(),
            cut(escaped, mailgateway::kReportBodyLimit));
        // The window goes at once; the outcome follows when the page has answered.
        close();
        // Navigate runs after close(); WA_DeleteOnClose deletes the window only later, and the
        // request is already held in a local value.
        frmSubmitSourceInfo::Navigate(request, mailgateway::Mode::ErrorReport);
    });
}

void frmErrorReport::lbErrorReport_Click() {
    EventHandler(QStringLiteral("frmErrorReport.lbErrorReport_Click"), ErrValue(), [&] {
        const QString path = reportPath();
        // The report text plus a trailing CRLF is written as UTF-8 to report.txt in the data
        // folder, without owner-only permissions.
        if (const QString why =
                writeFile(path, (modHuntERR31::fnErrorReportText() + QStringLiteral("\r\n")).toUtf8(), false);
            !why.isEmpty()) {
            cannotWrite(QStringLiteral("The error report"), path, why);
            return;
        }
        if (!QFile::exists(path)) {
            MsgBox(QStringLiteral("The error report...\r\n") + QDir::toNativeSeparators(path) +
                       QStringLiteral("     \r\nwas not found!"),
                   vbExclamation, kTitle);
            return;
        }
        // The editor's refusal may come after this handler has ended: the
        // same box then.
        const auto noEditor = [] {
            MsgBox(QStringLiteral("No text editor found.\r\nThe error report could not be showed!     \r\n"),
                   vbExclamation, kTitle);
        };
        // If NotepadExist answers false, the shell call is skipped. If showTextFile answers false,
        // the box shows at once; a later refusal shows the same box through noEditor.
        if (!modMainbas::NotepadExist() || !zhq::shell::showTextFile(path, noEditor)) noEditor();
    });
}

void frmErrorReport::imgDataProtection_Click() {
    EventHandler(QStringLiteral("frmErrorReport.imgDataProtection_Click"), ErrValue(), [&] {
        MsgBox(QStringLiteral("It's our policy to respect your privacy therefore\r\nwe guarantees that the "
                              "information of the error     \r\nreport will be submitted only.\r\n"),
               vbInformation, kTitle);
    });
}

void frmErrorReport::imgCloseCommand_Click() {
    EventHandler(QStringLiteral("frmErrorReport.imgCloseCommand_Click"), ErrValue(), [&] { close(); });
}

// ClickReason only goes into the error value. This handler and lbEMail_Click both mail the report.
void frmErrorReport::cmdClose_Click(int ClickReason) {
    EventHandler(QStringLiteral("frmErrorReport.cmdClose_Click(ClickReason)"), ErrValue(ClickReason),
                 [&] { mailReport(); });
}

void frmErrorReport::lbEMail_Click() {
    EventHandler(QStringLiteral("frmErrorReport.lbEMail_Click"), ErrValue(), [&] { mailReport(); });
}

void frmErrorReport::mailReport() {
    const QString recipient = settings::text(settings::InfoMailbox);
    const QString subject = mailgateway::ErrorReportSubject();
    // With a mail handler, the client opens with kMailBody, which asks the user to paste with
    // Ctrl-V. Nothing is attached here.
    if (zhq::shell::hasMailHandler()) {
        modHandleErr::MailToDefaultClient(recipient, subject, kMailBody, QString());
    } else {
        // Without a mail handler, the instructions go to the bug-report file, readable by the user
        // alone, with the current clipboard text at its end.
        const QString path = frmMessage::bugReportPath();
        const QString clipboard = QGuiApplication::clipboard()->text();
        const QStringList lines = {QStringLiteral("Please submit following details via e-mail to..."),
                                   QString(),
                                   QStringLiteral("address: ") + recipient,
                                   QStringLiteral("subject: ") + subject,
                                   QString(),
                                   QStringLiteral("body:"),
                                   QStringLiteral("additional information you want to add (optional)"),
                                   QString(),
                                   QStringLiteral("Attachment: (required)"),
                                   QDir::toNativeSeparators(path),
                                   QString(),
                                   QStringLiteral("Thanks for your support!"),
                                   QString(),
                                   QString(),
                                   QString(),
                                   clipboard};
        if (const QString why =
                writeFile(path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(), true);
            !why.isEmpty()) {
            cannotWrite(QStringLiteral("The instructions for the report mail"), path, why);
            // A failed write keeps the window open, and NoMailClient is not called.
            return;
        }
        modMainbas::NoMailClient();
    }
    // Reached after either path has succeeded.
    close();
}

void frmErrorReport::setLinkHover(bool over) {
    EventHandler(QStringLiteral("frmErrorReport.Timer1_Timer"), ErrValue(),
                 [&] { setColour(lbErrorReport, over ? QColor(0, 0, 0xFF) : QColor(Qt::black)); });
}

void frmErrorReport::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Painted with the same band and strip heights that the labels are placed by.
    infowindow::PaintBackground(painter, rect(), kBand, kStrip, kHeight - 56);
}

bool frmErrorReport::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == lbErrorReport && (type == QEvent::Enter || type == QEvent::Leave)) {
        setLinkHover(type == QEvent::Enter);
        // Returning false lets the label still receive the enter and leave events.
        return false;
    }
    // The link and the two images act on the left button's release over them.
    if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        static_cast<QWidget*>(watched)->rect().contains(
            static_cast<QMouseEvent*>(event)->position().toPoint())) {
        if (watched == lbErrorReport)
            lbErrorReport_Click();
        else if (watched == imgDataProtection)
            imgDataProtection_Click();
        else if (watched == imgCloseCommand)
            imgCloseCommand_Click();
        // A release over any other watched label is swallowed too, without an action.
        return true;
    }
    // Other labels take presses and do nothing.
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
}

frmErrorReport& errorReportForm() {
    // Created without a parent. WA_DeleteOnClose deletes it after each close, and the QPointer
    // then reads null.
    if (!gInstance) gInstance = new frmErrorReport;
    return *gInstance;
}

bool errorReportFormLoaded() {
    return !gInstance.isNull();
}

bool frmErrorReport::event(QEvent* event) {
    // A modal window over the program (a tip, a box, the window the failure
    // came from) has closed, and the window system activates the window
    // under it, often the main window: the report comes to the front again,
    // with the focus, once that close has been handled.
    if (event->type() == QEvent::WindowUnblocked && isVisible())
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again when the queued call runs: the window may have closed, or another
                // modal window may have opened, since the event came.
                if (!isVisible() || QGuiApplication::modalWindow()) return;
                raise();
                activateWindow();
            },
            Qt::QueuedConnection);
    return QWidget::event(event);
}

void ShowErrorReport() {
    frmErrorReport& form = errorReportForm();
    // A window that is already visible is only raised and activated, so the transient parent is
    // set once per showing.
    if (!form.isVisible()) {
        // The main window's while that shows: the window manager keeps the
        // report above it, also when the main window is activated after a
        // modal window over both closed. Without it the report's owner was
        // the toolkit's hidden group window, and the main window covered it.
        MainWindowLink* link = mainWindowLink();
        QWidget* main = link ? link->window() : nullptr;
        // Skipped when there is no visible main window, or when the link's window is the report
        // itself.
        if (main && main->isVisible() && main != &form) {
            // createWinId makes the native window first, so windowHandle() is not null when
            // setTransientParent is called.
            form.createWinId();
            form.windowHandle()->setTransientParent(main->windowHandle());
        }
        infowindow::CentreOnScreen(&form);
        form.show();
    }
    form.raise();
    form.activateWindow();
}
