/*
 * Keeps the analysis progress display as one frameless, always-on-top tool window held in a
 * QPointer: instance() creates it on demand, and Unload() hides and deletes it, which nulls the
 * pointer for isLoaded() and the next instance(). Callers place it and size its blue bar in twips,
 * then call Vordergrund to show and raise it. The event override raises it again on activation,
 * focus and resize changes while it is visible. ComputeAnchor only derives a position from the
 * main window's geometry into gnAnchorX and gnAnchorY.
 */
#include "app/logs/frmProgress.h"

#include "app/core/modHandleErr.h"
#include "app/core/windowutils.h"
#include "app/mainwindow/globals.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace {
int px(double twips) {
    return twipsToPixels(twips);
}
const QColor kBlue(0, 0, 192);
} // namespace

QPointer<frmProgress> frmProgress::s_instance;

frmProgress* frmProgress::instance() {
    if (!s_instance)
        s_instance = new frmProgress;
    return s_instance;
}

void frmProgress::Unload() {
    if (s_instance) {
        s_instance->hide();
        delete s_instance.data();
    }
}

bool frmProgress::isLoaded() {
    return !s_instance.isNull();
}

frmProgress::frmProgress()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus) {
    // Shown without activation and never taking focus, so showing it leaves the keyboard with the
    // window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(px(4740), px(945));
    // Arial 9.75 pt; where the system's stand-in runs wider, the size shrinks
    // until the pass texts fit their boxes as they do in Arial.
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9.75);
    // Steps down by 0.25 pt until both sample texts fit their label widths, and stops at 6.5 pt
    // whether or not they fit; from 9.75 pt that is at most 13 steps.
    for (;;) {
        QFont bold = font;
        bold.setBold(true);
        const bool fits = QFontMetrics(font).horizontalAdvance(QStringLiteral("ZHQ is analyzing the logfile...")) <= px(2565) &&
                          QFontMetrics(bold).horizontalAdvance(QStringLiteral("   Pass 2/2")) <= px(975);
        if (fits || font.pointSizeF() <= 6.5)
            break;
        font.setPointSizeF(font.pointSizeF() - 0.25);
    }
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, kBlue);

    lbProgress = new QLabel(QStringLiteral("ZHQ is analyzing the logfile..."), this);
    lbProgress->setObjectName("lbProgress");
    lbProgress->setGeometry(px(150), px(120), px(2565), px(240));
    lbProgress->setFont(font);
    lbProgress->setPalette(pal);

    lbPass = new QLabel(QStringLiteral("Final Pass"), this);
    lbPass->setObjectName("lbPass");
    lbPass->setGeometry(px(3615), px(120), px(975), px(240));
    QFont bold = font;
    bold.setBold(true);
    lbPass->setFont(bold);
    lbPass->setPalette(pal);

    lbBar = new QLabel(this);
    lbBar->setObjectName("lbBar");
    lbBar->setAutoFillBackground(true);
    QPalette bar = palette();
    bar.setColor(QPalette::Window, kBlue);
    lbBar->setPalette(bar);
    setBarWidth(15);
}

void frmProgress::setBarWidth(int twips) {
    barTwips_ = twips;
    // The bar is at least one pixel wide, so a width that converts to 0 px still draws; barTwips_
    // keeps the twips value exactly as asked.
    lbBar->setGeometry(px(120), px(480), std::max(1, px(twips)), px(330));
}

void frmProgress::moveTwips(int left, int top) {
    move(px(left), px(top));
}

void frmProgress::Vordergrund() {
    // Keeps itself in front of every window, the main window included.
    show();
    raise();
}

void frmProgress::ComputeAnchor(double left, double top, double width, double height) {
    // Halves round to even.
    const float x = float(width / 2 + left - 2385 - 180);
    const float y = float(height / 2 + top - 480 + 180);
    gnAnchorX = std::max<int32_t>(0, int32_t(std::nearbyint(x)));
    gnAnchorY = std::max<int32_t>(0, int32_t(std::nearbyint(y)));
}

bool frmProgress::event(QEvent* e) {
    const QEvent::Type t = e->type();
    const bool front = t == QEvent::WindowActivate || t == QEvent::WindowDeactivate || t == QEvent::FocusIn ||
                       t == QEvent::FocusOut || t == QEvent::Resize;
    const bool result = QWidget::event(e);
    // raise() runs after the base handler and only while the window is visible; the name passed to
    // EventHandler records which event caused it.
    if (front && isVisible()) {
        const char* name = t == QEvent::WindowActivate     ? "frmProgress.Form_Activate"
                           : t == QEvent::WindowDeactivate ? "frmProgress.Form_Deactivate"
                           : t == QEvent::FocusIn          ? "frmProgress.Form_GotFocus"
                           : t == QEvent::FocusOut         ? "frmProgress.Form_LostFocus"
                                                           : "frmProgress.Form_Resize";
        EventHandler(QString::fromLatin1(name), ErrValue(), [this] { raise(); });
    }
    return result;
}

void frmProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Fills with the window colour and draws the thin border in the palette's Dark colour;
    // adjusted keeps the right and bottom lines inside the widget.
    p.fillRect(rect(), palette().window());
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
