/*
 * Builds the calendar date box from a sunken input frame (date field and drop-down button), a
 * highlighted month header with arrow labels, seven weekday labels and a 6 by 7 grid of day
 * labels, all placed in twips. The widget filters events of its input controls and clickable
 * labels, so keys, clicks and focus changes all pass through eventFilter, which sends them to the
 * click handlers, keyPreview and checkTypedDate. The state is dtValue (the chosen date, invalid
 * for none), dtShownMonth (the month the grid shows) and bDroppedDown. setDropped switches the
 * fixed size between the closed and open heights, and DrawMonth refills the grid from the shown
 * month.
 */
#include "app/events/ctlEBCalendar.h"

#include "app/core/clock.h"
#include "app/core/windowutils.h"
#include "app/events/datetexts.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>

namespace {

// An arrow as the style draws it, for the month labels.
QPixmap arrow(QStyle::PrimitiveElement which, const QColor& colour, int size) {
    // The colour goes into three palette roles so the arrow comes out in it whichever role the
    // style draws with.
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QStyleOption o;
    o.rect = QRect(0, 0, size, size);
    o.palette.setColor(QPalette::ButtonText, colour);
    o.palette.setColor(QPalette::WindowText, colour);
    o.palette.setColor(QPalette::Text, colour);
    o.state = QStyle::State_Enabled;
    QApplication::style()->drawPrimitive(which, &o, &p);
    return pm;
}

// The label does not fill its background, so the header's colour shows through; only the day
// labels turn filling on later.
QLabel* label(QWidget* parent, const QRect& twips) {
    auto* l = new QLabel(parent);
    l->setGeometry(twipsToPixels(twips.x(), twips.y(), twips.width(), twips.height()));
    l->setAlignment(Qt::AlignCenter);
    l->setAutoFillBackground(false);
    return l;
}

// The Window colour only shows on labels that fill their background, which is why header labels
// can be passed an invalid back colour.
void setColours(QLabel* l, const QColor& back, const QColor& text) {
    QPalette p = l->palette();
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::WindowText, text);
    l->setPalette(p);
}

} // namespace

ctlEBCalendar::ctlEBCalendar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ctlEBCalendar"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The box's own background takes the field colour (Base) rather than the window colour.
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    const QPalette sys = QApplication::palette();

    picInputBack = new QFrame(this);
    picInputBack->setObjectName(QStringLiteral("picInputBack"));
    picInputBack->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picInputBack->setLineWidth(1);
    picInputBack->setFocusPolicy(Qt::StrongFocus);
    picInputBack->setAutoFillBackground(true);
    // 2175 x 315 twips is 145 x 21 pixels.
    picInputBack->setGeometry(twipsToPixels(0, 0, 2175, 315));
    // inner is 30 twips, 2 pixels, so inner / 2 is 1 pixel: the field sits at (2, 1) with 121 x 17
    // pixels, and the button at (126, 1) with 16 x 17.
    const int inner = twipsToPixels(30);
    txtDate = new QLineEdit(picInputBack);
    txtDate->setObjectName(QStringLiteral("txtDate"));
    txtDate->setFrame(false);
    txtDate->setGeometry(QRect(inner / 2 + twipsToPixels(15), inner / 2 + twipsToPixels(15) - 1, twipsToPixels(1815),
                               twipsToPixels(255)));
    cmdDropDown = new QToolButton(picInputBack);
    cmdDropDown->setObjectName(QStringLiteral("cmdDropDown"));
    cmdDropDown->setArrowType(Qt::DownArrow);
    cmdDropDown->setGeometry(QRect(inner / 2 + twipsToPixels(1875), inner / 2, twipsToPixels(240), twipsToPixels(255)));
    cmdDropDown->setFocusPolicy(Qt::TabFocus);
    // Tab order is frame, button, field. The button takes focus only by Tab, and cmdDropDown_Click
    // hands the focus back to the frame.
    setTabOrder(picInputBack, cmdDropDown);
    setTabOrder(cmdDropDown, txtDate);

    shpMonthYearBack = new QFrame(this);
    // The header band starts at 20 pixels and overlaps the input frame's last pixel row.
    shpMonthYearBack->setGeometry(twipsToPixels(0, 300, 2160, 315));
    shpMonthYearBack->setAutoFillBackground(true);
    QPalette hp = shpMonthYearBack->palette();
    hp.setColor(QPalette::Window, sys.color(QPalette::Highlight));
    shpMonthYearBack->setPalette(hp);
    const QColor headText = sys.color(QPalette::HighlightedText);
    // 2235 - 75 = 2160 twips, 144 pixels: the header's full width.
    lblMonthYear = label(this, QRect(0, 360, 2235 - 75, 255));
    lblMonthYear->setObjectName(QStringLiteral("lblMonthYear"));
    QFont bold = lblMonthYear->font();
    bold.setBold(true);
    lblMonthYear->setFont(bold);
    setColours(lblMonthYear, QColor(), headText);
    lblMonthPrev = label(this, QRect(60, 360, 195, 195));
    lblMonthPrev->setObjectName(QStringLiteral("lblMonthPrev"));
    lblMonthPrev->setPixmap(arrow(QStyle::PE_IndicatorArrowLeft, headText, twipsToPixels(195)));
    lblMonthNext = label(this, QRect(1920, 360, 195, 195));
    lblMonthNext->setObjectName(QStringLiteral("lblMonthNext"));
    lblMonthNext->setPixmap(arrow(QStyle::PE_IndicatorArrowRight, headText, twipsToPixels(195)));
    for (QLabel* l : {lblMonthPrev, lblMonthNext}) {
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
    }
    const QLocale locale;
    for (int k = 0; k < 7; ++k) {
        lblDOW[k] = label(this, QRect(60 + 300 * k, 660, 255, 255));
        // Qt numbers days Monday 1 to Sunday 7, so column 0 asks for day 7 and the week runs
        // Sunday first; left(2) keeps two letters.
        lblDOW[k]->setText(locale.dayName(k == 0 ? 7 : k, QLocale::ShortFormat).left(2));
        setColours(lblDOW[k], QColor(), sys.color(QPalette::ButtonText));
    }
    for (int i = 0; i < 42; ++i) {
        // Column i % 7 and row i / 7: index 41 lands at 1860, 2160 twips (124, 144 pixels) and
        // ends at 161 pixels, inside the open height of 165.
        lblDay[i] = label(this, QRect(60 + 300 * (i % 7), 960 + 240 * (i / 7), 255, 255));
        lblDay[i]->setObjectName(QStringLiteral("lblDay%1").arg(i));
        lblDay[i]->setAutoFillBackground(true);
        lblDay[i]->installEventFilter(this);
        // Hidden until DrawMonth shows the days of the shown month.
        lblDay[i]->hide();
    }
    // Key preview: the box sees every key of its children first.
    for (QWidget* w : {static_cast<QWidget*>(picInputBack), static_cast<QWidget*>(txtDate),
                       static_cast<QWidget*>(cmdDropDown)})
        w->installEventFilter(this);
    connect(cmdDropDown, &QToolButton::clicked, this, &ctlEBCalendar::cmdDropDown_Click);
    // Closes the calendar only when focus moves to another widget of the same window outside this
    // box; focus going elsewhere or to none leaves it open.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (bDroppedDown && now && now != this && !isAncestorOf(now) && now->window() == window())
            setDropped(false);
    });
    dtShownMonth = Clock::Now().date();
    // A new box holds today, but its field stays empty until a date is set.
    dtValue = Clock::Now();
    applySize();
}

// No stored date gives the current date and time; a stored date gives its day at midnight,
// dropping any time of day.
QDateTime ctlEBCalendar::Text() const {
    if (!dtValue.isValid())
        return Clock::Now();
    return QDateTime(dtValue.date(), QTime(0, 0));
}

// Also moves the grid to the value's month; the grid is redrawn only while open, since
// cmdDropDown_Click draws it on opening.
void ctlEBCalendar::setText(const QDateTime& value) {
    dtValue = value;
    if (value.isValid()) {
        dtShownMonth = value.date();
        txtDate->setText(datetexts::boxText(value.date()));
    } else {
        dtShownMonth = Clock::Now().date();
        txtDate->clear();
    }
    if (bDroppedDown)
        DrawMonth();
}

void ctlEBCalendar::DrawMonth() {
    const QLocale locale;
    const QDate first(dtShownMonth.year(), dtShownMonth.month(), 1);
    lblMonthYear->setText(locale.toString(first, QStringLiteral("MMMM yyyy")));
    const QPalette sys = QApplication::palette();
    // Every one of the 42 labels is first reset to plain colours, not bold and hidden, so nothing
    // from the previous month remains.
    for (QLabel* l : lblDay) {
        setColours(l, sys.color(QPalette::Base), sys.color(QPalette::Text));
        QFont f = l->font();
        f.setBold(false);
        l->setFont(f);
        l->hide();
    }
    // dayOfWeek % 7 turns Monday 1 to Sunday 7 into Sunday 0 to Saturday 6, the grid's columns. A
    // 31-day month starting on Saturday fills indices 6 to 36, using the sixth row.
    const int f = first.dayOfWeek() % 7;  // Sunday 0
    const int n = first.daysInMonth();
    const QDate today = Clock::Now().date();
    for (int day = 1; day <= n; ++day) {
        QLabel* l = lblDay[f + day - 1];
        l->setText(QString::number(day));
        const QDate date(first.year(), first.month(), day);
        // Today is bold and the chosen day highlighted; one day may be both.
        if (date == today) {
            QFont bold = l->font();
            bold.setBold(true);
            l->setFont(bold);
        }
        if (dtValue.isValid() && date == dtValue.date())
            setColours(l, sys.color(QPalette::Highlight), sys.color(QPalette::HighlightedText));
        l->show();
    }
}

void ctlEBCalendar::applySize() {
    // setFixedSize causes a resize event; the flag keeps resizeEvent from calling applySize again
    // while it runs.
    sizing_ = true;
    // Closed is 145 x 21 pixels, open 145 x 165.
    const QSize want(twipsToPixels(kWidth), twipsToPixels(bDroppedDown ? kOpenHeight : kClosedHeight));
    setFixedSize(want);
    sizing_ = false;
}

void ctlEBCalendar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Any resize from outside is undone by putting the fixed size back.
    if (!sizing_)
        applySize();
}

void ctlEBCalendar::setDropped(bool open) {
    bDroppedDown = open;
    applySize();
    if (open)
        raise();  // over the neighbours below the box
}

void ctlEBCalendar::cmdDropDown_Click() {
    setDropped(!bDroppedDown);
    if (bDroppedDown) {
        // Opening always shows the chosen day's month, or today's when no date is set.
        dtShownMonth = dtValue.isValid() ? dtValue.date() : Clock::Now().date();
        DrawMonth();
    }
    // Focus goes to the frame, whose keys the filter sees, so the arrow keys work at once.
    picInputBack->setFocus();
}

void ctlEBCalendar::lblDay_Click(int index) {
    const QDate day(dtShownMonth.year(), dtShownMonth.month(), lblDay[index]->text().toInt());
    // setText redraws the grid while still open, then the box closes.
    setText(QDateTime(day, QTime(0, 0)));
    setDropped(false);
}

void ctlEBCalendar::moveMonths(int months) {
    // The shown month is kept as its first day from here on.
    dtShownMonth = QDate(dtShownMonth.year(), dtShownMonth.month(), 1).addMonths(months);
    DrawMonth();
}

void ctlEBCalendar::lblMonthNext_Click() {
    moveMonths(1);
}

void ctlEBCalendar::lblMonthPrev_Click() {
    moveMonths(-1);
}

void ctlEBCalendar::keyPreview(int key) {
    // Keys act only while the calendar is open. PageUp goes a year forward and PageDown a year
    // back.
    if (!bDroppedDown)
        return;
    switch (key) {
    case Qt::Key_Escape: setDropped(false); break;
    case Qt::Key_Right: moveMonths(1); break;
    case Qt::Key_Left: moveMonths(-1); break;
    case Qt::Key_PageUp: moveMonths(12); break;
    case Qt::Key_PageDown: moveMonths(-12); break;
    default: break;
    }
}

bool ctlEBCalendar::checkTypedDate() {
    // Text that does not read as a date, an empty field included, gives false and leaves dtValue
    // unchanged; a good one is rewritten in the box's form by setText.
    const QDate d = datetexts::readDate(txtDate->text());
    if (!d.isValid())
        return false;
    setText(QDateTime(d, QTime(0, 0)));
    return true;
}

bool ctlEBCalendar::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        keyPreview(static_cast<QKeyEvent*>(event)->key());
        // Not consumed: keyPreview runs and the child still handles the key.
        break;  // the child still gets the key
    case QEvent::MouseButtonPress:
        if (watched == lblMonthNext) {
            lblMonthNext_Click();
            return true;
        }
        if (watched == lblMonthPrev) {
            lblMonthPrev_Click();
            return true;
        }
        // Searches the 42 day labels for the pressed one; the press is consumed when found.
        for (int i = 0; i < 42; ++i)
            if (watched == lblDay[i]) {
                lblDay_Click(i);
                return true;
            }
        break;
    case QEvent::FocusIn:
        if (watched == txtDate && bAutoSelect)
            QTimer::singleShot(0, txtDate, [t = txtDate] { t->selectAll(); });
        break;
    case QEvent::FocusOut:
        if (watched == txtDate) {
            const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            // Only a move to another control is checked, not the window losing the focus.
            if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason && isVisible() &&
                !checkTypedDate())
                QTimer::singleShot(0, txtDate, [t = txtDate] { t->setFocus(Qt::OtherFocusReason); });
        }
        break;
    default: break;
    }
    // The base filter does not stop the event, so all events except the handled presses still
    // reach their target.
    return QWidget::eventFilter(watched, event);
}

void ctlEBCalendar::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The frame lines are only drawn while open.
    if (!bDroppedDown)
        return;
    QPainter p(this);
    const QPalette sys = QApplication::palette();
    auto line = [&](const QColor& c, int x1, int y1, int x2, int y2) {
        p.setPen(c);
        p.drawLine(twipsToPixels(x1), twipsToPixels(y1), twipsToPixels(x2), twipsToPixels(y2));
    };
    const QColor shadow = sys.color(QPalette::Shadow);
    // Lines under the header (40 pixels), under the weekday row (60), down both sides (0 and 144)
    // and along the bottom (164); 2190 twips is 146 pixels, beyond the width, and is clipped.
    line(shadow, 2160, 600, 0, 600);
    line(sys.color(QPalette::Button), 60, 900, 2100, 900);
    line(shadow, 0, 300, 0, 2475);
    line(shadow, 2160, 300, 2160, 2475);
    line(sys.color(QPalette::WindowText), 0, 2460, 2190, 2460);
}
