/*
 * Builds and runs the program's message window. The constructor places the labels and the close
 * button, setTexts fills and sizes them, and showMessage puts the window up without waiting. One
 * instance is held through a guarded pointer that empties when the window deletes itself on close,
 * so messageForm makes a fresh one the next time. NoMailClient fills the window with the notice
 * whose headline cmdClose_Click checks before opening the bug report file.
 */
#include "app/info/frmMessage.h"

#include "app/core/fileutils.h"
#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/uiservices.h"
#include "app/core/windowutils.h"
#include "app/info/infowindowlook.h"
#include "controls/commandbutton/eCommand.h"
#include "platform/shell/shell.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextOption>

namespace {

// Compared with the headline text on close. It must stay equal to the headline NoMailClient sets,
// or the report file is never opened.
const QString kNoMailClientHeadline = QStringLiteral("E-Mail Client Not Found!");

// QPointer turns null when WA_DeleteOnClose deletes the window, so no dangling pointer is kept.
QPointer<frmMessage> gInstance;

QFont arial(bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    font.setBold(bold);
    return font;
}

// A text line that breaks anywhere (a long path) when it has the room of
// more than one line.
class LineLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Draws the text itself so a line with no spaces, such as a path, can still break. A second
    // row shows only when setTexts has made the label two rows high.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(rect()), text(), option);
    }
};

// Plain text shows paths and messages as written, never read as rich text. The translucent
// background lets the painted window background show through.
template <class Label = QLabel> QLabel* label(QWidget* parent, const QRect& place, const QFont& font) {
    auto* l = new Label(parent);
    l->setTextFormat(Qt::PlainText);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setGeometry(place);
    l->setFont(font);
    return l;
}

} // namespace

frmMessage::frmMessage(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmMessage"));
    // Each close deletes the window; messageForm relies on this to start afresh.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(twipsToPixels(3645), twipsToPixels(4680));
    QFont own = font();
    own.setPointSizeF(8.25);
    setFont(own);

    lbFormCaption = label(this, twipsToPixels(180, 45, 1215, 210), arial(true));
    QPalette white = lbFormCaption->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    lbFormCaption->setPalette(white);
    lbPZVBold = label(this, twipsToPixels(840, 480, 2310, 210), arial(true));
    lbPZVBold->setText(QStringLiteral("Talvenor"));
    lbPZVexe = label(this, twipsToPixels(840, 720, 2175, 240), arial(false));
    lbPZVexe->setText(QStringLiteral("ZHQ.EXE"));
    lbHeadline = label(this, twipsToPixels(150, 1335, 3510, 420), arial(true));
    lbHeadline->setWordWrap(true);
    lbHeadline->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette blue = lbHeadline->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 0xC0));
    lbHeadline->setPalette(blue);
    for (int n = 0; n < 8; ++n)
        lbZeile[n] = label<LineLabel>(this, twipsToPixels(150, 1890 + 240 * n, 3375, 240), own);

    cmdClose = new eCommand(this);
    cmdClose->setGeometry(twipsToPixels(1140, 4170, 1335, 375));
    cmdClose->ReadProperties({{QStringLiteral("BackColor"), QVariant::fromValue(quint32(0x00EEEEEE))},
                              {QStringLiteral("Caption"), QStringLiteral("close")},
                              {QStringLiteral("FocusRect"), false},
                              {QStringLiteral("Font"), QVariant::fromValue(own)}});
    connect(cmdClose, &eCommand::Click, this,
            [this](eCommand::b2kClickReason reason) { cmdClose_Click(int(reason)); });
    setFocusProxy(cmdClose);
    // The caption is left out, so presses on it still reach the Dragger.
    for (QLabel* l : findChildren<QLabel*>())
        if (l != lbFormCaption) l->installEventFilter(this);
    new infowindow::Dragger(this, lbFormCaption,
                            QStringLiteral("frmMessage.Form_MouseDown(Button,Shift,X,Y)"),
                            QStringLiteral("frmMessage.lbFormCaption_MouseDown(Button,Shift,X,Y)"));
}

void frmMessage::setTexts(const QString& caption, const QString& headline, const QStringList& lines) {
    lbFormCaption->setText(caption);
    lbFormCaption->adjustSize();
    lbHeadline->setText(headline);
    layoutHeadline();
    // All eight texts are set before the sizing loop, because each line's height depends on
    // whether the next line is empty.
    for (int i = 0; i < 8; ++i)
        lbZeile[i]->setText(lines.value(i));
    // A line too long for its place may run on into an empty line below it.
    const int row = twipsToPixels(240);
    for (int i = 0; i < 8; ++i) {
        const bool tooLong =
            lbZeile[i]->fontMetrics().horizontalAdvance(lbZeile[i]->text()) > lbZeile[i]->width();
        const bool roomBelow = i + 1 < 8 && lbZeile[i + 1]->text().isEmpty();
        lbZeile[i]->resize(lbZeile[i]->width(), tooLong && roomBelow ? 2 * row : row);
    }
}

void frmMessage::layoutHeadline() {
    // The headline takes the height its text needs; the lines keep their places.
    const int width = twipsToPixels(3510);
    // heightForWidth yields the wrapped text's height because word wrap is on.
    lbHeadline->resize(width, lbHeadline->heightForWidth(width));
}

void frmMessage::showMessage() {
    // Centres only when newly shown, so a window the user has moved stays where it is.
    if (!isVisible()) {
        infowindow::CentreOnScreen(this);
        show();
    }
    raise();
    activateWindow();
    cmdClose->setFocus();
}

QString frmMessage::bugReportPath() {
    return gsDataFolder() + QStringLiteral("/BUGREPORT.TXT");
}

void frmMessage::cmdClose_Click(int ClickReason) {
    const QString identity = QStringLiteral("frmMessage.cmdClose_Click(ClickReason)");
    EventHandler(identity, ErrValue(ClickReason), [&] {
        const QString path = bugReportPath();
        // The editor is tried only after the no-mail-client notice and only when the report file
        // exists; any other message just closes.
        if (lbHeadline->text() == kNoMailClientHeadline && QFile::exists(path)) {
            if (modMainbas::NotepadExist()) {
                const auto cannotStart = [path] {
                    Raise(errFileNotFound, QStringLiteral("The text editor could not be started for ") + path);
                };
                // The editor's refusal may come after the window has gone:
                // the same report then.
                const auto refused = [identity, ClickReason, cannotStart] {
                    EventHandler(identity, ErrValue(ClickReason), cannotStart);
                };
                // A false return means the editor did not start, and this is reported at once
                // inside this handler. A later refusal comes through refused, whose lambdas hold
                // copies of their values, so it still works after the window has been deleted.
                if (!zhq::shell::showTextFile(path, refused)) cannotStart();
            } else {
                MsgBox(QStringLiteral("No text editor found.\r\nCould not show ") +
                           QDir::toNativeSeparators(path) + QStringLiteral("!     \r\n"),
                       vbExclamation, QStringLiteral(" Talvenor"));
            }
        }
        close();
    });
}

void frmMessage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    infowindow::PaintBackground(painter, rect(), twipsToPixels(300), twipsToPixels(1140) - twipsToPixels(300),
                                twipsToPixels(4050));
}

bool frmMessage::eventFilter(QObject*, QEvent* event) {
    // The lines and names take presses and do nothing.
    return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
}

frmMessage& messageForm() {
    // Created without a parent, on first use or after the previous window has closed.
    if (!gInstance) gInstance = new frmMessage;
    return *gInstance;
}

bool messageFormLoaded() {
    return !gInstance.isNull();
}

namespace modMainbas {

void NoMailClient() {
    frmMessage& message = messageForm();
    message.setTexts(QStringLiteral("ATTENTION:"), QStringLiteral("E-Mail Client Not Found!"),
                     {QStringLiteral("Talvenor has written all"),
                      QStringLiteral("needed information into the file..."), QString(),
                      QDir::toNativeSeparators(frmMessage::bugReportPath()), QString(),
                      QStringLiteral("Please submit the requested details"),
                      QStringLiteral("described in this file. Thanks in advance!"), QString()});
    message.showMessage();
}

} // namespace modMainbas
