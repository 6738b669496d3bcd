/*
 * A modal dialog that gathers filter criteria for the syslog messages view and applies them to the
 * main window's event grid. The criteria are host, source, a range by event number or by date, and
 * process or message text. Form_Load fills the lists from hosts.txt and sources.txt in the data
 * folder. The two range lists always share one index, and applyMode shows the number boxes or the
 * calendars to match it. cmdFilter_Click builds FilterCriteria through criteria(), then either
 * hides failing rows in place or rebuilds the grid from a written filter file through
 * showFilterRows. Each pass runs its work on a worker thread through runWithProgress,
 * restoreAfterFailure undoes preparePass when a pass throws, and commonEnd marks the filter view
 * in the status bar and menus.
 */
#include "app/events/frmFilterMessages.h"

#include "app/core/clock.h"
#include "app/core/fileutils.h"
#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/modHuntERR31.h"
#include "app/core/shellutils.h"
#include "app/core/uiservices.h"
#include "app/core/windowutils.h"
#include "app/events/ctlEBCalendar.h"
#include "app/events/datetexts.h"
#include "app/events/eventpictures.h"
#include "app/logs/engine/modLinux.h"
#include "app/logs/engine/text1252.h"
#include "app/logs/frmProgress.h"
#include "app/logs/globals.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/gridinteraction.h"
#include "app/mainwindow/pictures.h"
#include "app/mainwindow/statusbar.h"
#include "controls/commandbutton/eCommand.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using logengine::FilterCriteria;

namespace {

// Background of the number boxes while they are read-only, that is, outside the event-number mode.
const QColor kButtonFace(236, 233, 216);
// First entries of the host and source lists. criteria() compares the trimmed current text with
// these, so choosing one adds no criterion.
const char* const kAllHosts = "[all hosts]";
const char* const kAllSources = "[all sources]";

// Fits a picture into 16 x 16 keeping its shape: 24 x 24 becomes 16 x 16, and a 48 x 24 picture
// becomes 16 x 8.
QPixmap small(const QPixmap& p) {
    return p.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Only the Base role changes, which is the background behind the typed text.
void setBack(QLineEdit* box, const QColor& c) {
    QPalette p = box->palette();
    p.setColor(QPalette::Base, c);
    box->setPalette(p);
}

// Items of hosts.txt and sources.txt: an item ends at a line end or a comma,
// blanks around it go, and double quotes around it are dropped. Only blanks
// go, as the filter trims the cells it compares: a tab or a no-break space
// belongs to the host or source (`web01<TAB>` is not `web01`), and a line
// that holds a tab is an item.
QStringList listItems(const QString& path) {
    QStringList items;
    QFile f(path);
    // A missing or unreadable file gives an empty list, so the combo box holds only its "[all
    // ...]" entry.
    if (!f.open(QIODevice::ReadOnly))
        return items;
    QByteArray all = f.readAll();
    // Turning every CR into LF splits CRLF, LF and lone-CR files alike. The empty line that a CRLF
    // leaves is skipped below.
    all.replace('\r', '\n');
    for (const QByteArray& line : all.split('\n')) {
        // A line is skipped only when all of it is blank. An empty piece between two commas on a
        // kept line still becomes an empty item.
        if (logtext::trimBlanks(std::string_view(line.constData(), size_t(line.size()))).empty())
            continue;
        for (const QByteArray& bytes : line.split(',')) {
            QString item = logtext::trimBlanks(logtext::fromAnsi(std::string_view(bytes.constData(), size_t(bytes.size()))));
            // Quotes go only when both ends hold one, so a lone quote stays as it is. Trimming
            // comes first, so blanks inside the quotes are kept: a quoted "web 01" becomes web 01.
            if (item.size() >= 2 && item.startsWith(QLatin1Char('"')) && item.endsWith(QLatin1Char('"')))
                item = item.mid(1, item.size() - 2);
            items << item;
        }
    }
    return items;
}

// Runs `work` on a worker thread and calls `tick` every 30 ms on this one
// until it is done; no window messages are processed meanwhile unless tick
// does so. An exception of the work reaches the caller.
template <class Work, class Tick> void runWithProgress(Work&& work, Tick&& tick) {
    // The worker writes failure and the caller reads it only after join(), which orders the two.
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // done is set under the lock that the waiting loop holds, so the predicate cannot miss it
        // between the check and the wait.
        const std::lock_guard<std::mutex> hold(lock);
        done = true;
        finished.notify_one();
    });
    // A tick every 30 ms while the work runs; none after it ends.
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock);
            // The predicate is checked before waiting, so work that ends within 30 ms gets no tick
            // at all.
            if (finished.wait_for(hold, std::chrono::milliseconds(30), [&] { return done; }))
                break;
        }
        // tick runs with the lock released, so the worker can finish meanwhile. The next wait then
        // returns at once.
        tick();
    }
    // Joining before the rethrow keeps the locals captured by reference alive for as long as the
    // worker uses them.
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Puts the main window back as it was before a pass when the pass fails.
void restoreAfterFailure() {
    Mainfrm& m = mainForm();
    m.Grid1->setRedraw(true);
    m.ProgressBar1->setVisible(false);
    m.ProgressBar1->setValue(0);
    // Pops every override cursor, not only one, so the wait cursor that preparePass set is sure to
    // go.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void preparePass(qint64 maximum) {
    Mainfrm& m = mainForm();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m.Grid1->setRedraw(false);
    m.StatusBar1->setBarStyle(StatusBar::Panels);
    m.StatusBar1->repaint();
    // The maximum is clamped to 1..INT_MAX. An empty grid thus gets 1 instead of 0, which would
    // turn QProgressBar into a busy indicator when the minimum is also 0.
    m.ProgressBar1->setMaximum(int(std::clamp<qint64>(maximum, 1, INT_MAX)));
    m.ProgressBar1->setValue(0);
    m.ProgressBar1->setVisible(true);
    modPrgb2Statb::SetProgressBarToStatusBar(m.ProgressBar1, m.StatusBar1, 5);
    m.StatusBar1->repaint();
    // Events are pumped before and after update() so the wait cursor, the bar and the frozen grid
    // show before the blocking work starts.
    Clock::PumpEvents();
    m.update();
    Clock::PumpEvents();
}

// Shows the filter picture in status panel 1 and moves the menu point from "view all" to "view
// filter", with both menus enabled.
void commonEnd() {
    Mainfrm& m = mainForm();
    m.StatusBar1->Panel(1)->setPicture(m.imgFilter);
    m.StatusBar1->update();
    m.mnuViewAll->setEnabled(true);
    m.mnuViewFilter->setEnabled(true);
    m.SetMenuIcon(m.mnuViewAll, QStringLiteral("NOPOINT"));
    m.SetMenuIcon(m.mnuViewFilter, QStringLiteral("POINT"));
    m.StatusBar1->update();
    Clock::PumpEvents();
}

} // namespace

frmFilterMessages::frmFilterMessages(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmFilterMessages"));
    // Show() creates the dialog on the stack, so it must not delete itself on close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("/var/log/messages"));
    // Sizes and positions are given in twips and converted to pixels, here and through the at
    // helper.
    setFixedSize(twipsToPixels(6990), twipsToPixels(8820));
    auto at = [](QWidget* w, int l, int t, int wd, int h) { w->setGeometry(twipsToPixels(l, t, wd, h)); };

    picFarbband = new QFrame(this);
    at(picFarbband, 0, 0, 6990, 780);
    auto* band = new QLabel(picFarbband);
    // The band is drawn at the frame's own pixel size, so it fills the heading exactly.
    band->setPixmap(eventpictures::colourBand(twipsToPixels(6990), twipsToPixels(780)));
    band->setGeometry(picFarbband->rect());
    lbFilterEvents = new QLabel(QStringLiteral("filter events"), picFarbband);
    QFont head = lbFilterEvents->font();
    head.setPointSizeF(12);
    head.setBold(true);
    lbFilterEvents->setFont(head);
    lbFilterEvents->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    at(lbFilterEvents, 300, 210, 4000, 400);

    auto frame = [&](const char* name, const char* caption, int l, int t, int w, int h) {
        auto* f = new QGroupBox(QString::fromLatin1(caption), this);
        f->setObjectName(QString::fromLatin1(name));
        at(f, l, t, w, h);
        return f;
    };
    auto list = [&](QWidget* parent, const char* name, int l, int t, int w) {
        auto* c = new QComboBox(parent);
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(false);
        c->setGeometry(twipsToPixels(l), twipsToPixels(t), twipsToPixels(w), twipsToPixels(330));
        c->setIconSize(QSize(16, 16));
        return c;
    };
    auto box = [&](QWidget* parent, const char* name, int l, int t, int w) {
        auto* b = new QLineEdit(parent);
        b->setObjectName(QString::fromLatin1(name));
        at(b, l, t, w, 300);
        return b;
    };
    FrameHosts = frame("FrameHosts", " hosts ", 300, 1020, 6375, 990);
    cbHosts = list(FrameHosts, "cbHosts", 240, 390, 3015);
    FrameSource = frame("FrameSource", " source ", 300, 2250, 6375, 990);
    cbSource = list(FrameSource, "cbSource", 240, 390, 3015);
    lbSourceDesc = new QLabel(FrameSource);
    lbSourceDesc->setObjectName(QStringLiteral("lbSourceDesc"));
    lbSourceDesc->setWordWrap(true);
    at(lbSourceDesc, 3600, 360, 2655, 495);
    lbRange = new QLabel(QStringLiteral(" range "), this);
    at(lbRange, 435, 3480, 1500, 300);
    cbRangeFrom = list(this, "cbRangeFrom", 540, 3885, 3015);
    cbRangeTo = list(this, "cbRangeTo", 540, 4530, 3015);
    txtbEventNumberFrom = box(this, "txtbEventNumberFrom", 3810, 3885, 2580);
    txtbEventNumberTo = box(this, "txtbEventNumberTo", 3810, 4530, 2580);
    for (QLineEdit* b : {txtbEventNumberFrom, txtbEventNumberTo}) {
        // The pattern accepts the empty text too. criteria() reads empty text as 0 and rejects it
        // as a start number below 1.
        b->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), b));
        // The filter catches FocusIn for these boxes; see eventFilter.
        b->installEventFilter(this);
    }
    FrameProcess = frame("FrameProcess", " process ", 300, 5400, 6390, 975);
    txtbProcess = box(FrameProcess, "txtbProcess", 240, 390, 5820);
    FrameMessage = frame("FrameMessage", " message ", 300, 6630, 6390, 975);
    txtbMessage = box(FrameMessage, "txtbMessage", 240, 390, 5820);
    for (QLineEdit* b : {txtbProcess, txtbMessage}) {
        // The hint stands in the box as text. criteria() ignores it, and the GotFocus handlers
        // clear it.
        b->setText(kHint);
        b->installEventFilter(this);
    }
    auto button = [&](const char* name, const char* caption, int l) {
        auto* b = new eCommand(this);
        b->setObjectName(QString::fromLatin1(name));
        at(b, l, 8220, 1800, 375);
        b->setCaption(QString::fromLatin1(caption));
        b->load();
        return b;
    };
    cmdExit = button("cmdExit", "exit", 300);
    cmdHelp = button("cmdHelp", "help", 2595);
    cmdFilter = button("cmdFilter", "filter events", 4890);
    // The date boxes come last, so an open calendar lies over the rest.
    calStartDate = new ctlEBCalendar(this);
    calStartDate->setObjectName(QStringLiteral("calStartDate"));
    calEndDate = new ctlEBCalendar(this);
    calEndDate->setObjectName(QStringLiteral("calEndDate"));

    // Links each widget to the next: 13 widgets give 12 setTabOrder calls, from the host list to
    // the filter button.
    QWidget* order[] = {cbHosts, cbSource, cbRangeFrom, txtbEventNumberFrom, calStartDate, cbRangeTo,
                        txtbEventNumberTo, calEndDate, txtbProcess, txtbMessage, cmdExit, cmdHelp, cmdFilter};
    for (size_t k = 0; k + 1 < std::size(order); ++k)
        setTabOrder(order[k], order[k + 1]);

    // Hosts react only to a user's pick (activated). Source reacts to any index change, so its
    // description follows every change; Form_Load blocks that signal while filling the list.
    connect(cbHosts, &QComboBox::activated, this, [this] { cbHosts_Click(); });
    connect(cbSource, &QComboBox::currentIndexChanged, this, [this] { cbSource_Click(); });
    connect(cbRangeFrom, &QComboBox::activated, this, [this] { cbRangeFrom_Click(); });
    connect(cbRangeTo, &QComboBox::activated, this, [this] { cbRangeTo_Click(); });
    connect(cmdExit, &eCommand::Click, this, [this] { cmdExit_Click(); });
    connect(cmdHelp, &eCommand::Click, this, [this] { cmdHelp_Click(); });
    connect(cmdFilter, &eCommand::Click, this, [this] { cmdFilter_Click(); });
    // Runs last, once every widget it fills or moves exists.
    Form_Load();
}

// The file that rebuildPass writes and showFilterRows reads back.
QString frmFilterMessages::filterFile() {
    return gsDataFolder() + QStringLiteral("/Linux/MessagesFilter.txt");
}

void frmFilterMessages::Form_Load() {
    EventHandler(QStringLiteral("frmFilterMessages.Form_Load"), {}, [this] {
        if (mainFormLoaded()) {
            const QRect m = mainForm().frameGeometry();
            // Centres the dialog on the main window in twips, then moves it 1020 twips lower. For
            // a main window 12000 twips wide at x 1500, left = (12000 - 6990) / 2 + 1500 = 4005.
            const double left = (pixelsToTwips(m.width()) - pixelsToTwips(width())) / 2 + pixelsToTwips(m.x());
            const double top = (pixelsToTwips(m.height()) - pixelsToTwips(height())) / 2 + pixelsToTwips(m.y()) + 1020;
            move(twipsToPixels(left), twipsToPixels(top));
        }
        const QString folder = gsDataFolder() + QStringLiteral("/Linux/");
        const GridImageList& images = GridImageList::standard();
        // With signals blocked, each addItem stays silent, and one explicit cbSource_Click after
        // the fill sets the description.
        cbSource->blockSignals(true);
        cbSource->addItem(QIcon(small(mainFormLoaded() ? mainForm().imgFilter : QPixmap())),
                          QStringLiteral("  ") + QString::fromLatin1(kAllSources), 107);
        for (const QString& s : listItems(folder + QStringLiteral("sources.txt"))) {
            // Each source's icon number comes from its text through fnSourceIcon and is kept as
            // the item's data.
            const int icon = modLinux::fnSourceIcon(logtext::toAnsi(s));
            cbSource->addItem(images.icon(icon), QStringLiteral("  ") + s, icon);
        }
        cbSource->setCurrentIndex(0);
        cbSource->blockSignals(false);
        cbSource_Click();
        const QIcon host(small(eventpictures::host()));
        cbHosts->addItem(host, QStringLiteral("  ") + QString::fromLatin1(kAllHosts), 45);
        for (const QString& h : listItems(folder + QStringLiteral("hosts.txt")))
            cbHosts->addItem(host, QStringLiteral("  ") + h, 45);
        cbHosts->setCurrentIndex(0);
        const QIcon first(small(eventpictures::stepUp())), last(small(eventpictures::stepDown()));
        const QIcon number(small(pictures::get(QStringLiteral("imgFile")))), date(small(eventpictures::calendar()));
        // Both range lists keep the order first/last, event number, date, because rangeMode and
        // applyMode read the index as the mode.
        cbRangeFrom->addItem(first, QStringLiteral("  [from first entry]"), 46);
        cbRangeFrom->addItem(number, QStringLiteral("  from event number..."), 48);
        cbRangeFrom->addItem(date, QStringLiteral("  from selected date..."), 49);
        cbRangeTo->addItem(last, QStringLiteral("  [to last entry]"), 47);
        cbRangeTo->addItem(number, QStringLiteral("  to event number..."), 48);
        cbRangeTo->addItem(date, QStringLiteral("  to selected date..."), 49);
        cbRangeFrom->setCurrentIndex(0);
        cbRangeTo->setCurrentIndex(0);
        // Starts in mode 0: read-only number boxes and hidden calendars.
        applyMode(0);
        cmdExit->setFocus();
    });
}

// Only moves the focus away from the list to the exit button.
void frmFilterMessages::cbHosts_Click() {
    EventHandler(QStringLiteral("frmFilterMessages.cbHosts_Click"), {}, [this] { cmdExit->setFocus(); });
}

// Reads the icon number kept with the chosen source and shows fnSourceHeader's text for it.
void frmFilterMessages::cbSource_Click() {
    EventHandler(QStringLiteral("frmFilterMessages.cbSource_Click"), {}, [this] {
        const int icon = cbSource->currentData().toInt();
        lbSourceDesc->setText(QString::fromLatin1(modLinux::fnSourceHeader(int16_t(icon))));
        cmdExit->setFocus();
    });
}

// The From list's index is the mode, because rangeClick keeps the To list equal to it. An index of
// -1 (nothing chosen) counts as 0.
int frmFilterMessages::rangeMode() const {
    return std::max(0, cbRangeFrom->currentIndex());
}

void frmFilterMessages::applyMode(int mode) {
    // Mode 0 is first to last entry, 1 is by event number, 2 is by date.
    const bool numbers = mode == 1, dates = mode == 2;
    for (QLineEdit* b : {txtbEventNumberFrom, txtbEventNumberTo}) {
        // The number boxes show in modes 0 and 1 and can be edited only in mode 1. Clearing them
        // on each change drops numbers from an earlier mode.
        b->setVisible(!dates);
        b->setReadOnly(!numbers);
        setBack(b, numbers ? QColor(Qt::white) : kButtonFace);
        b->clear();
    }
    if (numbers) {
        txtbEventNumberFrom->setText(QStringLiteral("1"));
        // The default number range is 1 to the grid's row count, or 0 when the main window is not
        // loaded.
        txtbEventNumberTo->setText(QString::number(mainFormLoaded() ? mainForm().Grid1->rows() : 0));
    }
    // In date mode the calendars take the number boxes' place beside the range lists. Otherwise
    // they are parked hidden, lower at 7650 twips.
    calStartDate->move(twipsToPixels(dates ? 4200 : 300), twipsToPixels(dates ? 3885 : 7650));
    calEndDate->move(twipsToPixels(dates ? 4200 : 2760), twipsToPixels(dates ? 4530 : 7650));
    calStartDate->setVisible(dates);
    calEndDate->setVisible(dates);
    if (dates && mainFormLoaded()) {
        // The status bar's first and last entry, as dates of their syslog year.
        StatusBar* bar = mainForm().StatusBar1;
        // The start calendar takes status panel 3 and the end calendar panel 2.
        const std::pair<ctlEBCalendar*, int> presets[] = {{calStartDate, 3}, {calEndDate, 2}};
        for (const auto& [box, panel] : presets) {
            const QDate d = datetexts::readDate(modLinux::fnCalDateString(bar->Panel(panel)->Text()));
            // Panel text that reads as no valid date leaves the calendar's date unchanged.
            if (d.isValid())
                box->setText(QDateTime(d, QTime(0, 0)));
        }
    }
    // Raising the end calendar and then the start one leaves the start calendar on top, and both
    // above every other widget.
    calEndDate->raise();
    calStartDate->raise();
}

// Copies the chosen index into the other list, so both always show one mode. Choosing "to selected
// date..." (index 2) also sets the From list to 2 and shows the calendars.
void frmFilterMessages::rangeClick(QComboBox* list, QComboBox* other, const QString& identity) {
    EventHandler(identity, {}, [&] {
        const int m = list->currentIndex();
        other->setCurrentIndex(m);
        applyMode(m);
        cmdExit->setFocus();
    });
}

void frmFilterMessages::cbRangeFrom_Click() {
    rangeClick(cbRangeFrom, cbRangeTo, QStringLiteral("frmFilterMessages.cbRangeFrom_Click"));
}

void frmFilterMessages::cbRangeTo_Click() {
    rangeClick(cbRangeTo, cbRangeFrom, QStringLiteral("frmFilterMessages.cbRangeTo_Click"));
}

// A read-only number box hands the focus on to the exit button, so outside the number mode the box
// cannot be entered.
void frmFilterMessages::txtbEventNumberFrom_GotFocus() {
    EventHandler(QStringLiteral("frmFilterMessages.txtbEventNumberFrom_GotFocus"), {}, [this] {
        if (txtbEventNumberFrom->isReadOnly())
            cmdExit->setFocus();
    });
}

void frmFilterMessages::txtbEventNumberTo_GotFocus() {
    EventHandler(QStringLiteral("frmFilterMessages.txtbEventNumberTo_GotFocus"), {}, [this] {
        if (txtbEventNumberTo->isReadOnly())
            cmdExit->setFocus();
    });
}

// Clears the box only while it still holds the hint, so text the user typed stays.
void frmFilterMessages::txtbProcess_GotFocus() {
    EventHandler(QStringLiteral("frmFilterMessages.txtbProcess_GotFocus"), {}, [this] {
        if (txtbProcess->text() == kHint)
            txtbProcess->clear();
    });
}

void frmFilterMessages::txtbMessage_GotFocus() {
    EventHandler(QStringLiteral("frmFilterMessages.txtbMessage_GotFocus"), {}, [this] {
        if (txtbMessage->text() == kHint)
            txtbMessage->clear();
    });
}

void frmFilterMessages::cmdHelp_Click() {
    EventHandler(QStringLiteral("frmFilterMessages.cmdHelp_Click"), {},
                 [] { modHelp::HTMLHelp_ShowTopic(QStringLiteral("_messages/messages-filteropt.htm")); });
}

// Closes without touching the grid.
void frmFilterMessages::cmdExit_Click() {
    EventHandler(QStringLiteral("frmFilterMessages.cmdExit_Click"), {}, [this] { reject(); });
}

// Turns FocusIn on the four watched boxes into their GotFocus handlers. The base result is
// returned, so the focus change itself still happens.
bool frmFilterMessages::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == txtbEventNumberFrom)
            txtbEventNumberFrom_GotFocus();
        else if (watched == txtbEventNumberTo)
            txtbEventNumberTo_GotFocus();
        else if (watched == txtbProcess)
            txtbProcess_GotFocus();
        else if (watched == txtbMessage)
            txtbMessage_GotFocus();
    }
    return QDialog::eventFilter(watched, event);
}

// F1 with no modifier shows the help topic and Escape rejects; both are handled before QDialog
// sees the key, and every other key goes to QDialog.
void frmFilterMessages::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        EventHandler(QStringLiteral("frmFilterMessages.Form_KeyDown(KeyCode,Shift)"), {112, 0},
                     [] { modHelp::HTMLHelp_ShowTopic(QStringLiteral("_messages/messages-filteropt.htm")); });
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        EventHandler(QStringLiteral("frmFilterMessages.Form_KeyPress(KeyAscii)"), {27}, [this] { reject(); });
        return;
    }
    QDialog::keyPressEvent(event);
}

// Returns month * 100 + day for a date text written in the system short date pattern. For a
// pattern of "dd", "mm" and "yyyy" parts, a text whose parts read 24, 12 and a year gives 1224.
int16_t frmFilterMessages::fnDateToInteger(const QString& sDate) {
    try {
        const QString p = modMainbas::GetSysShortDate();
        // A locale may write its dates in digits of its own script (Arabic-
        // Indic, Persian, Bengali, Myanmar; some beyond the first 65,536
        // characters, in two units each): digits are read by code point, in
        // any script, as the calendar texts were written.
        const QList<uint> points = sDate.toUcs4();
        qsizetype s = 0;
        // The separator is the text's first non-digit code point. A text made only of digits has
        // none and raises a type mismatch.
        while (s < points.size() && QChar::isDigit(char32_t(points[s])))
            ++s;
        if (s >= points.size())
            Raise(errTypeMismatch, QStringLiteral("no separator in the date"));
        const char32_t separator = points[s];
        const QString sep = QString::fromUcs4(&separator, 1);
        // The pattern is split on the separator found in the text, so the pattern must use the
        // same separator to yield its three parts.
        const QStringList pp = p.split(sep), dp = sDate.split(sep);
        if (pp.size() < 3)
            Raise(errSubscript, QStringLiteral("the short date pattern has fewer than three parts"));
        int dayPart = 0, monthPart = 0;
        // Only the first three pattern parts are searched. When no part contains 'd' or 'm', that
        // part index stays 0.
        for (int k = 0; k < 3; ++k) {
            if (pp[k].contains(QLatin1Char('d')))
                dayPart = k;
            if (pp[k].contains(QLatin1Char('m')))
                monthPart = k;
        }
        // The whole number a part's digits make; 0 for a part that is empty,
        // holds anything but digits or is too long, as for a number that
        // cannot be read.
        auto value = [&](int k) {
            // A date with fewer parts than the chosen index reads that part as 0.
            if (k >= dp.size())
                return 0;
            qint64 v = 0;
            const QList<uint> digits = dp[k].trimmed().toUcs4();
            for (uint d : digits) {
                // Stopping when v > INT_MAX / 10 keeps v * 10 + digit inside qint64. The check
                // after the loop then rejects values above INT_MAX.
                if (!QChar::isDigit(char32_t(d)) || v > INT_MAX / 10)
                    return 0;
                v = v * 10 + QChar::digitValue(char32_t(d));
            }
            return v > INT_MAX ? 0 : int(v);
        };
        // A valid month and day give at most 1231, which fits int16_t.
        return int16_t(value(monthPart) * 100 + value(dayPart));
    } catch (...) {
        // Any error is reported through ErrorIn, and the function then returns 0.
        modHuntERR31::ErrorIn(QStringLiteral("frmFilterMessages.fnDateToInteger(sDate)"), sDate, modHuntERR31::kInner);
    }
    return 0;
}

int16_t frmFilterMessages::fnGridDateToInteger(const QString& sGridDate) {
    try {
        return int16_t(logengine::gridDateToInteger(logtext::toAnsi(sGridDate)));
    } catch (...) {
        modHuntERR31::ErrorIn(QStringLiteral("frmFilterMessages.fnGridDateToInteger(sGridDate)"), sGridDate,
                              modHuntERR31::kInner);
    }
    return 0;
}

// Fills c with each criterion set and counts them in count. It returns false after a message when
// none is set or a range is invalid.
bool frmFilterMessages::criteria(FilterCriteria& c, int& count) {
    count = 0;
    // A chosen entry is a criterion, a blank one too: it keeps the rows whose
    // cell is empty. Only the blanks before and after it go, as in the list.
    const QString host = logtext::trimBlanks(cbHosts->currentText()),
                  source = logtext::trimBlanks(cbSource->currentText());
    if (host != QLatin1String(kAllHosts)) {
        c.host = host;
        ++count;
    }
    if (source != QLatin1String(kAllSources)) {
        c.source = source;
        ++count;
    }
    const int mode = rangeMode();
    // A range by number or by date counts as one criterion.
    count += mode > 0;
    // Process and message text count only when they are neither empty nor the hint.
    for (auto [box, text] : {std::pair{txtbProcess, &c.process}, std::pair{txtbMessage, &c.message}})
        if (box->text() != kHint && !box->text().isEmpty()) {
            *text = box->text();
            ++count;
        }
    if (count == 0) {
        MsgBox(QStringLiteral("Please set a filter option     \r\nto continue."), vbInformation);
        return false;
    }
    // The calendar dates go through the locale's short format and back into month * 100 + day, to
    // pair with their years. The order check runs on the QDate values themselves.
    if (mode == 2) {
        const QString format = datetexts::qtShortFormat();
        const QDate start = calStartDate->Text().date(), end = calEndDate->Text().date();
        const QString a = QLocale().toString(start, format), b = QLocale().toString(end, format);
        if (end < start) {
            MsgBox(QStringLiteral("Invalid date range!\r\nPlease choose another end date.     "), vbExclamation);
            return false;
        }
        const int from = fnDateToInteger(a), to = fnDateToInteger(b);
        c.dates = logengine::DaySpan::between(start.year(), from / 100, from % 100, end.year(), to / 100, to % 100);
    }
    // toULongLong gives 0 for empty or unreadable text, so an empty start box fails the check
    // against 1.
    const uint64_t from = txtbEventNumberFrom->text().toULongLong(), to = txtbEventNumberTo->text().toULongLong();
    const qint64 rows = mainForm().Grid1->rows();
    if (mode == 1) {
        // The start must lie in 1..rows: with 500 rows, a start of 0 gives the message "between 1
        // and 500".
        if (from < 1 || from > uint64_t(rows)) {
            MsgBox(QStringLiteral("Invalid start event number!\r\nPlease enter a start event number     \r\nbetween 1 and ") +
                       QString::number(rows) + QLatin1Char('.'),
                   vbExclamation);
            txtbEventNumberFrom->setFocus();
            return false;
        }
        // The end must lie from the start up to rows, so a one-event range (to == from) passes.
        if (to < from || to > uint64_t(rows)) {
            MsgBox(QStringLiteral("Invalid end event number!\r\nPlease enter an end event number     \r\nbetween ") +
                       QString::number(from) + QStringLiteral(" and ") + QString::number(rows) + QLatin1Char('.'),
                   vbExclamation);
            txtbEventNumberTo->setFocus();
            return false;
        }
        c.events = std::pair(from, to);
    }
    return true;
}

void frmFilterMessages::cmdFilter_Click() {
    EventHandler(QStringLiteral("frmFilterMessages.cmdFilter_Click"), {}, [this] {
        FilterCriteria c;
        int count = 0;
        if (!criteria(c, count))
            return;
        try {
            // Grids below kRebuildRows rows are filtered by hiding rows. Larger ones are rebuilt
            // from a written filter file.
            if (mainForm().Grid1->rows() < kRebuildRows)
                inPlacePass(c, count);
            else
                rebuildPass(c);
        } catch (...) {
            // Puts the main window back, then rethrows so EventHandler still sees the error.
            restoreAfterFailure();
            throw;
        }
    });
}

void frmFilterMessages::inPlacePass(const FilterCriteria& c, int count) {
    Mainfrm& m = mainForm();
    EventGrid* g = m.Grid1;
    logengine::EventTableModel* model = g->eventModel();
    const qint64 rows = g->rows();
    // The maximum is rows * count to match the tick, which multiplies the rows done by count. With
    // 1000 rows and 3 criteria the maximum is 3000, and after 400 rows the bar stands at 1200.
    preparePass(rows * count);
    std::atomic<uint64_t> done{0};
    std::vector<uint64_t> fail;
    // The worker collects the failing rows and advances done. Rows are hidden only afterwards, on
    // this thread.
    runWithProgress([&] { fail = logengine::failingRows(*model, c, &done); },
                    [&] {
                        m.ProgressBar1->setValue(int(std::min<uint64_t>(done * uint64_t(count), INT_MAX)));
                        m.ProgressBar1->repaint();
                    });
    model->hideBaseRows(fail);
    m.ProgressBar1->setVisible(false);
    m.ProgressBar1->setValue(0);
    // The first shown row is selected; with none shown the selection stays.
    const qint64 first = model->rowOfViewRow(0);
    if (first >= 0)
        g->setSelectedRow(first + 1);
    const qint64 selected = g->selectedRow();
    // The find position is updated only while the find panel shows, the log type is MESSAGES and a
    // row is selected.
    if (!m.picFind->isHidden() && gsLogType == QLatin1String("MESSAGES") && selected > 0)
        m.txtbFindPosition->setText(g->cellText(selected, gridinteraction::kColEventNumber) + QLatin1Char('/') +
                                    QString::number(rows));
    StatusPanel* pos = m.StatusBar1->Panel(1);
    // Shows visible/total, for example 120/1000.
    pos->setText(QString::number(model->rowCount()) + QLatin1Char('/') + QString::number(rows));
    pos->setToolTip(QStringLiteral(" visible rows / total rows "));
    accept();
    g->setRedraw(true);
    QApplication::restoreOverrideCursor();
    m.StatusBar1->update();
    Clock::PumpEvents();
    commonEnd();
}

void frmFilterMessages::rebuildPass(const FilterCriteria& c) {
    Mainfrm& m = mainForm();
    EventGrid* g = m.Grid1;
    logengine::EventTableModel* model = g->eventModel();
    const qint64 rows = g->rows();
    preparePass(rows);
    const QString file = filterFile();
    // Any old filter file is removed before the new one is written. A failed write raises
    // errPathFileAccess with the writer's error text.
    QFile::remove(file);
    std::atomic<uint64_t> done{0};
    std::vector<uint32_t> keep;
    std::optional<logengine::FilterFileRows> rowsWritten;
    std::string error;
    bool written = false;
    runWithProgress(
        [&] {
            keep = logengine::matchingRows(*model, c, &done);
            // The writer may hand back the rows it wrote in rowsWritten, which spares
            // showFilterRows reading the file again.
            written = logengine::writeFilterFile(QFile::encodeName(file).toStdString(), *model, keep, &error,
                                                 &rowsWritten);
        },
        [&] {
            m.ProgressBar1->setValue(int(std::min<uint64_t>(done, INT_MAX)));
            // Unlike the in-place pass, this tick also pumps window events while the work runs.
            Clock::PumpEvents();
        });
    if (!written)
        Raise(errPathFileAccess, QString::fromStdString(error));
    const qint64 n = qint64(keep.size());
    // Swapping with an empty vector frees the row index before the grid is filled.
    std::vector<uint32_t>().swap(keep);
    m.ProgressBar1->setVisible(false);
    m.ProgressBar1->setValue(0);
    // The grid is resized to the n kept rows before showFilterRows fills them.
    g->setRows(n);
    accept();
    g->setRedraw(true);
    QApplication::restoreOverrideCursor();
    m.StatusBar1->update();
    Clock::PumpEvents();
    // The rows just written are in hand: the file is read back only when the
    // writer could not hand them over.
    showFilterRows(file, std::move(rowsWritten));
    // The rebuilt grid always starts with its first row selected.
    g->setSelectedRow(1);
    StatusPanel* pos = m.StatusBar1->Panel(1);
    pos->setText(QString::number(n) + QLatin1Char('/') + QString::number(rows));
    if (!m.picFind->isHidden() && gsLogType == QLatin1String("MESSAGES"))
        m.txtbFindPosition->setText(g->cellText(1, gridinteraction::kColEventNumber) + QLatin1Char('/') +
                                    QString::number(g->rows()));
    pos->setToolTip(QStringLiteral(" visible events / total events "));
    commonEnd();
}

// Always reads the rows back from sFile.
void frmFilterMessages::ShowFilterMessages(const QString& sFile) {
    showFilterRows(sFile, std::nullopt);
}

void frmFilterMessages::showFilterRows(const QString& sFile, std::optional<logengine::FilterFileRows> rows) {
    // g stays null until the main window is reached, so the error path turns redraw back on only
    // for a grid it actually froze.
    EventGrid* g = nullptr;
    try {
        Mainfrm& m = mainForm();
        g = m.Grid1;
        logengine::EventTableModel* model = g->eventModel();
        // Holding the shared pointer keeps the table alive through the worker's read and through
        // showLines.
        const std::shared_ptr<const logengine::EventTable> table = model->tablePtr();
        const QRect geo = m.frameGeometry();
        frmProgress::ComputeAnchor(pixelsToTwips(geo.x()), pixelsToTwips(geo.y()), pixelsToTwips(geo.width()),
                                   pixelsToTwips(geo.height()));
        frmProgress* p = frmProgress::instance();
        // The bar starts at width 15. grow sets 45 per percent, so 100 % is 4500.
        p->setBarWidth(15);
        p->moveTwips(gnAnchorX, gnAnchorY);
        p->lbProgress->setText(QStringLiteral("filtering messages..."));
        p->lbPass->setText(QStringLiteral("Final Pass"));
        p->show();
        p->repaint();
        Clock::PumpEvents();
        g->setRedraw(false);
        // The bar grows with the share done, in whole percent rounded, and
        // never shrinks.
        const auto grow = [p](uint64_t done, uint64_t total) {
            if (total == 0)
                return false;
            // For 333 of 1000, 33.3 + 0.5 rounds down to 33, and the width becomes 1485. 334 of
            // 1000 still gives 33, so the bar does not change.
            const int percent = int(double(done) / double(total) * 100 + 0.5);
            if (p->barWidth() / 45 >= percent)
                return false;
            p->setBarWidth(percent * 45);
            return true;
        };
        if (!rows) {
            // Read from the file: the bar counts the bytes read.
            const uint64_t size = uint64_t(std::max<qint64>(QFileInfo(sFile).size(), 1));
            rows.emplace();
            std::atomic<uint64_t> done{0};
            std::string error;
            bool ok = false;
            runWithProgress(
                [&] {
                    ok = logengine::readFilterFile(QFile::encodeName(sFile).toStdString(), table.get(), *rows, &done,
                                                   &error);
                },
                [&] {
                    grow(done.load(), size);
                    Clock::PumpEvents();
                });
            if (!ok)
                Raise(62, QString::fromStdString(error));
        }
        // The rows go into the grid; the bar counts the rows handed over.
        const logengine::FilterFileRows& read = *rows;
        // The sizes are taken before showLines takes the lines by move.
        const uint64_t total = read.lines.size();
        const uint64_t ownRows = read.own.size();
        model->showLines(table, std::move(rows->lines));
        // Lines handed over at once count as done: with 1000 lines of which 200 are own rows, the
        // bar jumps to 80 %.
        if (grow(total - ownRows, total))
            Clock::PumpEvents();
        using namespace gridinteraction;
        uint64_t handed = total - ownRows;
        for (const auto& own : read.own) {
            // own.row counts from 0 and the grid from 1.
            const qint64 r = qint64(own.row) + 1;
            // own.texts holds the six texts in this column order.
            const int cols[6] = {kColDate, kColTime, kColHost, kColSource, kColProcess, kColMessage};
            for (int k = 0; k < 6; ++k)
                g->setCellText(r, cols[k], logtext::fromAnsi(own.texts[k]));
            g->setCellText(r, kColEventNumber, logtext::fromAnsi(own.number));
            g->setCellIcon(r, kColState, modLinux::kStateIcon);
            g->setCellIcon(r, kColSourceIcon, own.sourceIcon);
            g->setCellIcon(r, kColProcessIcon, modLinux::kProcessIcon);
            for (int col : {kColState, kColSourceIcon, kColProcessIcon})
                g->setCellTextAlign(r, col, logengine::EventTableModel::kImageCellFlags);
            if (grow(++handed, total))
                Clock::PumpEvents();
        }
        // The source icons listed apart are set after the own rows.
        for (const auto& [row, icon] : read.icons)
            g->setCellIcon(qint64(row) + 1, kColSourceIcon, icon);
        // The bar is reset to its starting width before the progress window is unloaded.
        p->setBarWidth(15);
        frmProgress::Unload();
        g->setRedraw(true);
        Clock::PumpEvents();
        m.StatusBar1->update();
        Clock::PumpEvents();
    } catch (...) {
        // On failure the progress window goes and the grid redraws again. The error is reported
        // through ErrorIn and not rethrown.
        frmProgress::Unload();
        if (g)
            g->setRedraw(true);
        modHuntERR31::ErrorIn(QStringLiteral("frmFilterMessages.ShowFilterMessages(sFile)"), sFile,
                              modHuntERR31::kInner);
    }
}

namespace filterdialog {

// The dialog lives on the stack and is parented to the main window when one is loaded. exec()
// blocks until it closes, and the dialog is destroyed on return.
void Show() {
    frmFilterMessages dialog(mainFormLoaded() ? &mainForm() : nullptr);
    dialog.exec();
}

} // namespace filterdialog
