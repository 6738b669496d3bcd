/*
 * Implements the goto dialog. Show builds it, takes the date range and total from the main
 * window's status bar, calls prepare so the boxes and labels fit the mode, and runs it modally. On
 * goto, jump reads the date box first and then the event box, turns the entry into a grid row
 * through RowOfDate or RowOfEvent, and selects that row. Focusing either box empties the other, so
 * only one entry decides the jump. NumericValue parses every number the dialog reads from boxes,
 * cells and the status bar.
 */
#include "app/mainwindow/frmGoto.h"

#include "app/core/modHandleErr.h"
#include "app/core/shellutils.h"
#include "app/core/uiservices.h"
#include "app/core/windowutils.h"
#include "app/logs/globals.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/gridinteraction.h"
#include "app/mainwindow/pictures.h"
#include "app/mainwindow/statusbar.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <cmath>

using gridinteraction::kColDate;
using gridinteraction::kColEventNumber;

namespace {

const QColor kWindowColour = QColor(255, 255, 255);
const QColor kButtonFaceColour = QColor(236, 233, 216);

// Sets the box's Base palette colour, the background behind its text.
void setBoxColour(QLineEdit* box, const QColor& c) {
    QPalette p = box->palette();
    p.setColor(QPalette::Base, c);
    box->setPalette(p);
}

// Total after the first "/" of the position panel (0 when there is none).
qint64 entryPosTotal() {
    // The position panel reads like "12/18875", so the text after the slash is the total; blanks
    // in it are removed first, so "12/ 18 875" gives 18875.
    const QString text = mainForm().StatusBar1->Panel(1)->Text();
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return 0;
    QString rest = text.mid(slash + 1);
    rest.remove(QLatin1Char(' '));
    const double v = frmGoto::NumericValue(rest);
    // Negative values and values past 1e15 give 0 instead of going into the integer cast.
    return v < 0 || v > 1e15 ? 0 : qint64(v);
}

} // namespace

frmGoto::frmGoto(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmGoto"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Sizes and positions are given in twips and converted to pixels.
    setFixedSize(twipsToPixels(5400), twipsToPixels(2760));
    // Builds one framed group at the given top, in twips.
    auto frame = [this](const char* name, const char* caption, int top) {
        auto* f = new QGroupBox(QString::fromLatin1(caption), this);
        f->setObjectName(QString::fromLatin1(name));
        f->setGeometry(twipsToPixels(120, top, 5160, 900));
        return f;
    };
    Frame1 = frame("Frame1", " Date ", 60);
    Frame2 = frame("Frame2", " Event # ", 1020);
    // Puts a picture, an entry box and two labels into a frame and hands the new widgets back
    // through the reference parameters.
    auto fill = [](QGroupBox* f, QLineEdit*& box, QLabel*& label, QLabel*& range, QLabel*& image, const char* boxName,
                   const char* rangeName, const char* picture) {
        image = new QLabel(f);
        image->setPixmap(pictures::get(QString::fromLatin1(picture)).scaled(16, 16, Qt::KeepAspectRatio,
                                                                             Qt::SmoothTransformation));
        image->setGeometry(twipsToPixels(150, 390, 300, 300));
        box = new QLineEdit(f);
        box->setObjectName(QString::fromLatin1(boxName));
        box->setGeometry(twipsToPixels(540, 360, 1500, 315));
        label = new QLabel(QStringLiteral("valid range  ->"), f);
        label->setGeometry(twipsToPixels(2160, 390, 1080, 240));
        range = new QLabel(f);
        range->setObjectName(QString::fromLatin1(rangeName));
        range->setGeometry(twipsToPixels(3270, 390, 1800, 240));
    };
    fill(Frame1, txtDate, Label2, lbDateRange, Image1, "txtDate", "lbDateRange", "imgDate");
    fill(Frame2, txtEvent, Label3, lbEventRange, Image2, "txtEvent", "lbEventRange", "imgFile");
    lbDateRange->setText(QStringLiteral("01.01.2000 - 12.12.2002"));
    lbEventRange->setText(QStringLiteral("1 - 18875"));
    cmdCancel = new QPushButton(QStringLiteral("&cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(twipsToPixels(2400, 2040, 1320, 420));
    cmdGoto = new QPushButton(QStringLiteral("got&o"), this);
    cmdGoto->setObjectName(QStringLiteral("cmdGoto"));
    cmdGoto->setGeometry(twipsToPixels(3900, 2040, 1320, 420));
    // Enter in either box triggers goto; the cancel button does not become the default when it has
    // focus.
    cmdGoto->setDefault(true);
    cmdCancel->setAutoDefault(false);
    setTabOrder(txtDate, txtEvent);
    setTabOrder(txtEvent, cmdCancel);
    setTabOrder(cmdCancel, cmdGoto);
    // Focus-in events of both boxes reach the GotFocus handlers through eventFilter.
    txtDate->installEventFilter(this);
    txtEvent->installEventFilter(this);
    connect(cmdGoto, &QPushButton::clicked, this, &frmGoto::cmdGoto_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmGoto::cmdCancel_Click);
}

void frmGoto::prepare(Mode mode, const QString& dateRange, qint64 total) {
    // Only DateAndNumber enables the date box; otherwise it is disabled and coloured like a button
    // face.
    dateOffered_ = mode == Mode::DateAndNumber;
    txtDate->setEnabled(dateOffered_);
    setBoxColour(txtDate, dateOffered_ ? kWindowColour : kButtonFaceColour);
    txtEvent->setEnabled(true);
    setBoxColour(txtEvent, kWindowColour);
    lbDateRange->setText(dateRange);
    // With a total of 18875 the label reads "1 - 18875".
    lbEventRange->setText(QStringLiteral("1 - ") + QString::number(total));
    setWindowTitle(dateOffered_ ? QStringLiteral(" goto date...") : QStringLiteral(" goto event number..."));
}

frmGoto::Mode frmGoto::mode() const {
    return dateOffered_ ? Mode::DateAndNumber : Mode::NumberOnly;
}

// Parses the leading number of the text: blanks and tabs, an optional sign, ASCII digits and an
// optional fraction; anything after them is ignored. Text with no digit gives 0.
double frmGoto::NumericValue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    bool digits = false;
    // The check for code points below 128 keeps only the digits 0 to 9.
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) {
        ++i;
        digits = true;
    }
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < text.size() && text[i].unicode() < 128 && text[i].isDigit()) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return 0;
    bool ok = false;
    const double v = text.mid(start, i - start).toDouble(&ok);
    // Examples: " 2.5" gives 2, "3.5x" gives 4, "-7" gives -7, "1e5" gives 1 and "abc" gives 0.
    return ok ? std::nearbyint(v) : 0;  // the default rounding is half to even
}

void frmGoto::Form_Load() {
    EventHandler(QStringLiteral("frmGoto.Form_Load"), {}, [this] {
        // Does nothing while the main form is not loaded.
        if (!mainFormLoaded())
            return;
        const QRect m = mainForm().frameGeometry();
        // Centres the dialog horizontally on the main window's frame and puts it 1020 twips below
        // the vertical centre; the arithmetic is done in twips and rounded before converting back.
        const double left = pixelsToTwips(m.x()) + (pixelsToTwips(m.width()) - pixelsToTwips(width())) / 2;
        const double top =
            pixelsToTwips(m.y()) + (pixelsToTwips(m.height()) - pixelsToTwips(height())) / 2 + 1020;
        move(twipsToPixels(std::nearbyint(left)), twipsToPixels(std::nearbyint(top)));
    });
}

void frmGoto::showEvent(QShowEvent* event) {
    // The position is worked out again on every show, before the dialog appears.
    Form_Load();
    QDialog::showEvent(event);
}

void frmGoto::txtDate_GotFocus() {
    EventHandler(QStringLiteral("frmGoto.txtDate_GotFocus"), {}, [this] {
        setWindowTitle(QStringLiteral(" goto date..."));
        setWindowIcon(QIcon(pictures::get(QStringLiteral("imgDate"))));
        // Emptying the other box means jump sees only the entry the user is working on.
        txtEvent->clear();
    });
}

void frmGoto::txtEvent_GotFocus() {
    EventHandler(QStringLiteral("frmGoto.txtEvent_GotFocus"), {}, [this] {
        setWindowIcon(QIcon(pictures::get(QStringLiteral("imgFile"))));
        // The title and frame caption change only in the messages view.
        if (gridinteraction::messagesView()) {
            setWindowTitle(QStringLiteral(" goto event number..."));
            Frame2->setTitle(QStringLiteral(" Event # "));
        }
        txtDate->clear();
    });
}

bool frmGoto::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == txtDate)
            txtDate_GotFocus();
        else if (watched == txtEvent)
            txtEvent_GotFocus();
    }
    // Focus events are only observed here; the base filter still decides whether they are
    // consumed.
    return QDialog::eventFilter(watched, event);
}

void frmGoto::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        EventHandler(QStringLiteral("frmGoto.Form_KeyPress(KeyAscii)"), {27}, [this] { close(); });
        return;
    }
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        EventHandler(QStringLiteral("frmGoto.Form_KeyDown(KeyCode,Shift)"), {112, 0}, [] {
            // F1 without modifiers opens help only in the messages view, and the key is consumed
            // either way.
            if (gridinteraction::messagesView())
                modHelp::HTMLHelp_ShowTopic(QStringLiteral("_messages/goto.htm"));
        });
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmGoto::cmdCancel_Click() {
    EventHandler(QStringLiteral("frmGoto.cmdCancel_Click"), {}, [this] { close(); });
}

void frmGoto::focusBox(QLineEdit* box) {
    box->setFocus();
}

void frmGoto::cmdGoto_Click() {
    EventHandler(QStringLiteral("frmGoto.cmdGoto_Click"), {}, [this] {
        // The dialog closes with accept only after a successful jump; a failed one leaves it open,
        // focused on the box to correct.
        if (jump())
            accept();
    });
}

bool frmGoto::jump() {
    Mainfrm& m = mainForm();
    EventGrid* g = m.Grid1;
    // The total comes from the status bar's position panel, not from the grid's row count.
    const qint64 total = entryPosTotal();
    const bool messages = gridinteraction::messagesView();
    // The date path runs only in the messages view and only when the date box holds text;
    // otherwise the event box decides.
    if (messages && !txtDate->text().isEmpty()) {
        const QString d = txtDate->text().toLower().trimmed();
        // Dates shorter than five characters are refused before any search.
        if (d.size() < 5) {
            MsgBox(QStringLiteral("Invalid Value!"), vbExclamation);
            focusBox(txtDate);
            return false;
        }
        // Searches rows 1 to min(total, rows) for a date cell that, lower-cased and trimmed,
        // equals d.
        const qint64 row = gotodialog::RowOfDate(d, total);
        if (row == 0) {
            MsgBox(QStringLiteral("Date \"") + d + QStringLiteral("\" was not found!     "), vbExclamation);
            focusBox(txtDate);
            return false;
        }
        QString number = g->cellText(row, kColEventNumber);
        number.remove(QLatin1Char(' '));
        // The event number is read from the found row's cell, so the status panel shows the event
        // rather than the row.
        const qint64 ev = qint64(NumericValue(number));
        g->setSelectedRow(row);
        if (gridinteraction::fullView(m))
            m.StatusBar1->Panel(1)->setText(QString::number(ev) + QLatin1Char('/') + QString::number(total));
        txtDate->clear();
        return true;
    }
    if (txtEvent->text().isEmpty()) {
        MsgBox(QStringLiteral("Invalid Value!"), vbExclamation);
        // Focus returns to the date box when it is offered and enabled, otherwise to the event
        // box.
        focusBox(txtDate->isEnabled() && dateOffered_ ? txtDate : txtEvent);
        return false;
    }
    // A double compares safely with the total, however long the number is.
    const double value = NumericValue(txtEvent->text());
    // Example: with a total of 18875, both "18876" and "0.4" (rounded to 0) are refused.
    if (value < 1 || value > double(total)) {
        MsgBox(QStringLiteral("Invalid Value!"), vbExclamation);
        focusBox(txtEvent);
        return false;
    }
    const qint64 n = qint64(value);
    // In the messages view the number names an event that is mapped to a row; in other views it is
    // the row number itself.
    if (messages) {
        const qint64 row = gotodialog::RowOfEvent(n);
        if (row == 0) {
            MsgBox(QStringLiteral("Invalid Value!"), vbExclamation);
            focusBox(txtEvent);
            return false;
        }
        // A filtered-out row cannot be selected, so the user is told instead and the box is
        // emptied.
        if (!g->rowVisible(row)) {
            MsgBox(QStringLiteral("Event ") + txtEvent->text().trimmed() +
                       QStringLiteral(" is not visible,\r\nthe view is currently filtered.     "),
                   vbInformation);
            txtEvent->clear();
            return false;
        }
        g->setSelectedRow(row);
        if (gridinteraction::fullView(m))
            m.StatusBar1->Panel(1)->setText(QString::number(n) + QLatin1Char('/') + QString::number(total));
    } else {
        g->setSelectedRow(n);
        // Outside the messages view the status panel is always updated, not only in the full view.
        m.StatusBar1->Panel(1)->setText(QString::number(n) + QLatin1Char('/') + QString::number(total));
    }
    txtEvent->clear();
    return true;
}

namespace gotodialog {

namespace {
// Reads a row's event number, with blanks removed as for the status-bar total.
qint64 eventOfRow(const EventGrid& g, qint64 row) {
    QString text = g.cellText(row, kColEventNumber);
    text.remove(QLatin1Char(' '));
    return qint64(frmGoto::NumericValue(text));
}
} // namespace

// Finds the row holding event n by trying the two cheap places first. Example with 100 rows and n
// = 30: row 30 (events in ascending order), then row 71 (descending order), then the model's line
// lookup.
qint64 RowOfEvent(qint64 n) {
    const EventGrid& g = *mainForm().Grid1;
    const qint64 rows = g.rows();
    if (n < 1)
        return 0;
    if (n <= rows && eventOfRow(g, n) == n)
        return n;
    const qint64 newestFirst = rows - n + 1;
    if (newestFirst >= 1 && newestFirst <= rows && eventOfRow(g, newestFirst) == n)
        return newestFirst;
    // Sorted by another column: look the event up through the row order.
    const qint64 row = g.eventModel()->rowOfLine(n - 1) + 1;
    // Each candidate is confirmed by reading its event number, so a wrong guess yields 0 instead
    // of another event's row.
    return row >= 1 && eventOfRow(g, row) == n ? row : 0;
}

qint64 RowOfDate(const QString& d, qint64 total) {
    const EventGrid& g = *mainForm().Grid1;
    return g.findDate(kColDate, d, std::min(total, g.rows()));
}

void Show(frmGoto::Mode mode) {
    Mainfrm& m = mainForm();
    // With WA_DeleteOnClose the dialog deletes itself when closed, and the QPointer then reads
    // null instead of dangling.
    QPointer<frmGoto> dialog = new frmGoto(&m);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The date range shown is panel 3, a dash, then panel 2.
    const QString range = m.StatusBar1->Panel(3)->Text() + QStringLiteral(" - ") + m.StatusBar1->Panel(2)->Text();
    // In date mode the total comes from the status bar's position panel; in number mode it is the
    // grid's row count.
    const qint64 total = mode == frmGoto::Mode::DateAndNumber ? entryPosTotal() : m.Grid1->rows();
    dialog->prepare(mode, range, total);
    if (mode == frmGoto::Mode::NumberOnly)
        dialog->txtEvent->setFocus();
    dialog->exec();
}

} // namespace gotodialog
