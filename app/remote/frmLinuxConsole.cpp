/*
 * Builds the console dialog, fills it from an output file and answers row and column queries on
 * its text. Fill turns the bounded reader's lines into one text with optional leading blank rows,
 * a cut notice and a note. The row methods translate between 1-based rows or positions and the
 * text document's 0-based blocks and offsets. The event filter sends Esc from the label, the text
 * box or its viewport to Form_KeyPress, and sends clicks and Up/Down to MarkupCurrentRow.
 * ShowLinuxConsole runs the dialog modally and can hand it to the one stored observer first.
 */
#include "app/remote/frmLinuxConsole.h"

#include "app/core/waits.h"
#include "app/remote/textlines.h"
#include "app/core/modHandleErr.h"
#include "app/core/windowutils.h"
#include "app/mainwindow/Mainfrm.h"

#include <QComboBox>
#include <QFileInfo>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTimer>

namespace {

// A function-local static holds the single observer. The reference lets SetConsoleObserver replace
// it and lets ShowLinuxConsole test it and call it; an empty function means there is no observer.
std::function<void(frmLinuxConsole&)>& consoleObserver() {
    static std::function<void(frmLinuxConsole&)> observer;
    return observer;
}

QFont consoleFont() {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(9.75);
    return font;
}

} // namespace

frmLinuxConsole::frmLinuxConsole(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmLinuxConsole"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The height is the 330-twip headline strip plus the 6510-twip text box placed right under it.
    setFixedSize(twipsToPixels(10110), twipsToPixels(330 + 6510));
    lbHeadline = new QLabel(this);
    lbHeadline->setObjectName(QStringLiteral("lbHeadline"));
    lbHeadline->setGeometry(twipsToPixels(45, 45, 10095, 300));
    lbHeadline->setAutoFillBackground(true);
    lbHeadline->setTextFormat(Qt::PlainText);
    lbHeadline->setStyleSheet(QStringLiteral("QLabel { background: white; color: rgb(0, 0, 192); }"));
    lbHeadline->setFont(consoleFont());
    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipsToPixels(0, 330, 10110, 6510));
    Text1->setReadOnly(true);
    Text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setFont(consoleFont());
    Text1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: white; "
                                        "selection-background-color: rgb(0, 120, 215); selection-color: white; }"));
    // Mouse events reach the viewport and not the text box, so both are watched; the label is
    // watched too so that Esc works whichever control has focus.
    Text1->installEventFilter(this);
    Text1->viewport()->installEventFilter(this);
    lbHeadline->installEventFilter(this);
}

void frmLinuxConsole::Fill(const QString& sTextFile, int nBlankLines, const QString& sHeadline, bool bGridHeadline,
                           const QString& sNote) {
    QString headline = sHeadline;
    modLinux::TextLines output;
    // Only an existing regular file is read. Otherwise output stays empty, and the text holds only
    // the blank rows and the note.
    if (QFileInfo(sTextFile).isFile()) {
        output = modLinux::ReadBoundedTextLines(sTextFile);
        // The file's first line replaces sHeadline only when the file has at least one line.
        if (bGridHeadline && !output.lines.isEmpty()) headline = output.lines.first();
    }
    const QStringList& lines = output.lines;
    // The label shows a doubled ampersand as one.
    lbHeadline->setText(QString(headline).replace(QStringLiteral("&&"), QStringLiteral("&")));
    // Every line adds its length plus one LF, and the blank rows add one each; the extra 1 is for
    // a trailing LF. Example: 2 blank rows and the lines "ab" and "c" give 2+3+2 = 7, so 8 is
    // reserved.
    qsizetype size = nBlankLines;
    for (const QString& line : lines) size += line.size() + 1;
    QString text;
    text.reserve(size + 1);
    for (int i = 0; i < nBlankLines; ++i) text += QLatin1Char('\n');
    for (const QString& line : lines) {
        text += line;
        text += QLatin1Char('\n');
    }
    // A LF on its own does not end a line here, so output that ends in one
    // keeps it as an empty row; CR LF and a lone CR end the last line.
    if (output.endsInLineFeed) text += QLatin1Char('\n');
    // The line limit is tested first, so at most one cut notice appears even when both flags are
    // set. The shift turns the byte limit into MiB.
    if (output.linesCut)
        text += QStringLiteral("--- the output has more than %1 lines: the rest was cut ---\n")
                    .arg(modLinux::kTextLineCountLimit);
    else if (output.cut)
        text += QStringLiteral("--- the output was longer than %1 MiB: the rest was cut ---\n")
                    .arg(modLinux::kTextReadLimit >> 20);
    if (!sNote.isEmpty()) {
        text += QLatin1Char('\n');
        // The note is split on any line ending so that each of its lines ends in exactly one LF.
        for (const QString& line : sNote.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
            text += line + QLatin1Char('\n');
    }
    Text1->setPlainText(text);
    QTextCursor cursor(Text1->document());
    // The caret starts at the top. With blank rows it moves to block nBlankLines, which is the
    // first row after them; for example 2 blank rows put it at the start of row 3.
    if (nBlankLines > 0) {
        const QTextBlock first = Text1->document()->findBlockByNumber(nBlankLines);
        if (first.isValid()) cursor.setPosition(first.position());
    }
    Text1->setTextCursor(cursor);
}

int frmLinuxConsole::GetCurrentLine() const {
    const QTextCursor cursor = Text1->textCursor();
    // The selection's start is used, so with a selection this is the row where it begins; blocks
    // count from 0, hence the +1.
    return Text1->document()->findBlock(cursor.selectionStart()).blockNumber() + 1;
}

int frmLinuxConsole::GetCurrentCol() const {
    const QTextCursor cursor = Text1->textCursor();
    const QTextBlock block = Text1->document()->findBlock(cursor.selectionStart());
    // The offset inside the block plus 1 gives a 1-based column.
    return cursor.selectionStart() - block.position() + 1;
}

int frmLinuxConsole::TotalRows() const {
    return Text1->document()->blockCount();
}

QString frmLinuxConsole::GetRowContent(int nLine) const {
    QTextBlock block;
    // A row number below 1 means the row that holds the selection's end.
    if (nLine < 1)
        block = Text1->document()->findBlock(Text1->textCursor().selectionEnd());
    else
        block = Text1->document()->findBlockByNumber(nLine - 1);
    return block.isValid() ? block.text() : QString();
}

int frmLinuxConsole::RowBegin(int nLine) const {
    const QTextBlock block = Text1->document()->findBlockByNumber(nLine - 1);
    // A row starting at document offset 10 gives 11. The nLine test turns 0 and negative rows into
    // 0.
    return nLine >= 1 && block.isValid() ? block.position() + 1 : 0;
}

int frmLinuxConsole::RowEnd(int nLine) const {
    const QTextBlock block = Text1->document()->findBlockByNumber(nLine - 1);
    // For a row at offset 10 holding "abc", this gives 10+3+1 = 14, while RowBegin gives 11.
    return nLine >= 1 && block.isValid() ? block.position() + int(block.text().size()) + 1 : 0;
}

void frmLinuxConsole::MarkupCurrentRow() {
    EventHandler(QStringLiteral("frmLinuxConsole.MarkupCurrentRow"), {}, [this] {
        // The caret's row (after Shift+Up the caret, not the selection's end,
        // is where the user went).
        QTextCursor cursor = Text1->textCursor();
        // cursor.position() is the caret and not the selection's start.
        const int row = Text1->document()->findBlock(cursor.position()).blockNumber() + 1;
        const int begin = RowBegin(row);
        if (begin < 1) return;
        // The anchor goes at the row's end and the caret is then moved back to its start, both
        // converted to 0-based. For begin 11 and end 14 the anchor is at 13 and the caret at 10.
        cursor.setPosition(RowEnd(row) - 1);
        cursor.setPosition(begin - 1, QTextCursor::KeepAnchor);
        Text1->setTextCursor(cursor);
    });
}

bool frmLinuxConsole::eventFilter(QObject* watched, QEvent* event) {
    // Esc is consumed here, so the text box or label never handles it.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Form_KeyPress(27);
        return true;
    }
    if (watched == Text1->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // After the text box has placed the caret.
        QTimer::singleShot(0, this, [this] {
            EventHandler(QStringLiteral("frmLinuxConsole.Text1_Click"), {}, [this] { MarkupCurrentRow(); });
        });
    }
    // Key release, so the caret has already moved; Shift makes no difference because
    // MarkupCurrentRow goes by the caret.
    if (watched == Text1 && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) MarkupCurrentRow();
    }
    return QDialog::eventFilter(watched, event);
}

// Covers Esc when the dialog itself has focus and the event filter does not see the key.
void frmLinuxConsole::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Form_KeyPress(27);
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmLinuxConsole::Form_KeyPress(int keyAscii) {
    EventHandler(QStringLiteral("frmLinuxConsole.Form_KeyPress(KeyAscii)"), {keyAscii}, [&] {
        if (keyAscii == 27) reject();
    });
}

namespace modLinux {

void SetConsoleObserver(std::function<void(frmLinuxConsole&)> observer) {
    consoleObserver() = std::move(observer);
}

void ShowLinuxConsole(const QString& sTextFile, int nBlankLines, const QString& sHeadline, bool bGridHeadline,
                      const QString& sNote) {
    InnerProcedure(QStringLiteral("modLinux.ShowLinuxConsole(sTextFile,sHeadline,bGridHeadline)"),
                   {sTextFile, sHeadline, bGridHeadline}, [&] {
                       // No window is opened while the program is ending.
                       if (ProgramEnding()) return;
                       Mainfrm& main = mainForm();
                       // The form lives on the stack; exec blocks until it closes, and the form is
                       // destroyed when the lambda returns.
                       frmLinuxConsole form(&main);
                       form.setWindowTitle(QStringLiteral(" ") + main.cbServer->currentText().trimmed());
                       form.Fill(sTextFile, nBlankLines, sHeadline, bGridHeadline, sNote);
                       if (consoleObserver()) {
                           // The timer is tied to the form and starts once exec's loop runs.
                           // QPointer covers the case where the form is gone before the observer
                           // runs or returns, and a still-visible form is closed so exec returns.
                           QPointer<frmLinuxConsole> shown(&form);
                           QTimer::singleShot(0, &form, [shown] {
                               if (!shown) return;
                               consoleObserver()(*shown);
                               if (shown && shown->isVisible()) shown->reject();
                           });
                       }
                       form.exec();
                   });
}

} // namespace modLinux
