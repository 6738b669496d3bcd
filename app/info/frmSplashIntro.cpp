/*
 * Shows the splash picture in a frameless, always-on-top tool window that is exactly the size of
 * that picture, and lets the startup code wait until the picture has really reached the screen.
 * showEvent clears the painted flag. paintEvent sets it only once the native window is exposed.
 * WaitUntilPainted spins the event loop until that flag is set or about three seconds pass.
 * Activation and focus changes all lead to Vordergrund, which pushes the window back on top; a
 * left press hands the move to the window system, and a double click closes the window.
 */
#include "app/info/frmSplashIntro.h"

#include "app/core/clock.h"
#include "app/core/modHandleErr.h"
#include "app/mainwindow/pictures.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

frmSplashIntro::frmSplashIntro(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmSplashIntro"));
    // Without delete-on-close, close() after a double click only hides the window, so the object
    // stays usable.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(pictures::get(QStringLiteral("splash")).size());
}

void frmSplashIntro::Vordergrund() {
    EventHandler(QStringLiteral("frmSplashIntro.Vordergrund"), {}, [this] {
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (!isVisible()) show();
        raise();
    });
}

bool frmSplashIntro::WaitUntilPainted() {
    // The limit is counted from the call: started at tick 10000, the loop gives up once TickMs
    // reaches 13000, painted or not.
    const qint64 limit = Clock::TickMs() + 3000;
    while (Clock::TickMs() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (paintedOnScreen_) break;
        // repaint paints at once instead of queuing an update, so the flag can be tested again on
        // the very next line.
        if (windowHandle() && windowHandle()->isExposed()) repaint();
        if (paintedOnScreen_) break;
        Clock::SleepMs(5);
    }
    // Hand the painted picture to the window system before the caller blocks.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return paintedOnScreen_;
}

void frmSplashIntro::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, pictures::get(QStringLiteral("splash")));
    // A paint before the native window is exposed reaches nothing visible, so it does not count as
    // painted.
    if (windowHandle() && windowHandle()->isExposed()) paintedOnScreen_ = true;
}

void frmSplashIntro::mousePressEvent(QMouseEvent* event) {
    EventHandler(QStringLiteral("frmSplashIntro.Form_MouseDown(Button,Shift,X,Y)"), {}, [&] {
        if (event->button() != Qt::LeftButton) return;
        ++dragStarts_;
        if (windowHandle()) windowHandle()->startSystemMove();
    });
}

void frmSplashIntro::mouseDoubleClickEvent(QMouseEvent*) {
    EventHandler(QStringLiteral("frmSplashIntro.Form_DblClick"), {}, [this] { close(); });
}

void frmSplashIntro::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing starts unpainted, so a later WaitUntilPainted waits for a paint that follows
    // this show.
    paintedOnScreen_ = false;
    raise();
}

void frmSplashIntro::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isVisible()) {
        EventHandler(isActiveWindow() ? QStringLiteral("frmSplashIntro.Form_Activate")
                                     : QStringLiteral("frmSplashIntro.Form_Deactivate"),
                     {}, [this] { Vordergrund(); });
    }
}

void frmSplashIntro::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    EventHandler(QStringLiteral("frmSplashIntro.Form_GotFocus"), {}, [this] { Vordergrund(); });
}

void frmSplashIntro::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (isVisible()) EventHandler(QStringLiteral("frmSplashIntro.Form_LostFocus"), {}, [this] { Vordergrund(); });
}
