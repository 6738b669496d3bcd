/*
 * Paints, places and drags the program's frameless windows. A window's paint handler calls
 * PaintBackground once for its whole decoration, and CentreOnScreen places it by its frame size. A
 * Dragger filters the mouse events of the window and its caption label: a left press starts a
 * move, each move shifts the window while the button stays down, and a release ends the move.
 */
#include "app/info/infowindowlook.h"

#include "app/core/modHandleErr.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace infowindow {

void PaintBackground(QPainter& painter, const QRect& area, int band, int strip, int ruleY) {
    painter.save();
    painter.fillRect(area, Qt::white);
    // The faint digits of the body.
    QFont digits = painter.font();
    // Digit rows start 10 px below the strip and step 11 px, and columns step 7 px. The cell at
    // row r, column c shows 1 when (7r + 3c + rc) mod 5 is 0 or 1, so row 0 begins 1 0 1 0 0 and
    // row 1, column 1 gives 11 mod 5 = 1, a 1. The pattern is the same on every paint.
    digits.setPixelSize(9);
    painter.setFont(digits);
    painter.setPen(QColor(236, 240, 248));
    const int top = area.top() + band + strip;
    for (int y = top + 10, row = 0; y < area.bottom(); y += 11, ++row)
        for (int x = area.left() + 2, col = 0; x < area.right(); x += 7, ++col)
            painter.drawText(
                x, y, ((row * 7 + col * 3 + row * col) % 5) < 2 ? QStringLiteral("1") : QStringLiteral("0"));
    painter.fillRect(QRect(area.left(), area.top(), area.width(), band), QColor(0, 0, 128));
    const QRect stripArea(area.left(), area.top() + band, area.width(), strip);
    painter.fillRect(stripArea, QColor(224, 224, 224));
    painter.setPen(QColor(160, 160, 160));
    painter.drawLine(stripArea.bottomLeft(), stripArea.bottomRight());
    const QPixmap server(QStringLiteral(":/pictures/picServer.png"));
    // The symbol is scaled to fit 8 px less than the strip's height, keeping its shape, and is
    // centred vertically. Example: a strip of 40 gives at most 32 by 32 px, drawn 4 px below the
    // strip's top. A strip of 8 px or less, or a missing picture, leaves the symbol out.
    if (!server.isNull() && strip > 8) {
        const QPixmap symbol =
            server.scaled(strip - 8, strip - 8, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawPixmap(stripArea.left() + 12, stripArea.top() + (strip - symbol.height()) / 2, symbol);
    }
    if (ruleY > 0) {
        painter.setPen(QColor(176, 176, 176));
        painter.drawLine(area.left() + 8, ruleY, area.right() - 8, ruleY);
    }
    painter.setPen(QColor(64, 64, 64));
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.restore();
}

void CentreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QSize size = window->frameGeometry().size();
    window->move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
}

Dragger::Dragger(QWidget* window, QWidget* caption, QString surfaceHandler, QString captionHandler)
    : QObject(window), window_(window), caption_(caption), surfaceHandler_(std::move(surfaceHandler)),
      captionHandler_(std::move(captionHandler)) {
    window->installEventFilter(this);
    caption->installEventFilter(this);
}

void Dragger::press(QMouseEvent* event) {
    if (!window_ || event->button() != Qt::LeftButton) return;
    // Wayland lets only the compositor move a window; elsewhere the window
    // follows the pointer itself, which works under every X11 window manager.
    QWindow* handle = window_->windowHandle();
    if (QGuiApplication::platformName() == QLatin1String("wayland") && handle && handle->startSystemMove())
        return;
    dragging_ = true;
    // grab_ is the pointer's offset from the frame's corner and stays fixed through the drag.
    // Pressing at (130, 110) on a frame at (100, 100) gives (30, 10), and a pointer later at (230,
    // 160) moves the frame to (200, 150).
    grab_ = event->globalPosition().toPoint() - window_->frameGeometry().topLeft();
}

bool Dragger::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ && watched != caption_) return false;
    // Every event of the two widgets passes here (a platform-surface event as
    // the window is made); only the three mouse events are read as such.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        // The press is consumed, so the widgets never see it. It runs inside EventHandler with the
        // button, modifiers and position, under the caption's handler name when the caption was
        // hit.
        EventHandler(watched == caption_ ? captionHandler_ : surfaceHandler_,
                     ErrValue{int(mouse->button()), int(mouse->modifiers()), mouse->position().x(),
                              mouse->position().y()},
                     [&] { press(mouse); });
        return true;
    case QEvent::MouseMove:
        if (dragging_ && window_) {
            // A move with the left button no longer down means the release went elsewhere, so the
            // drag ends here rather than jumping the window later.
            if (mouse->buttons() & Qt::LeftButton)
                window_->move(mouse->globalPosition().toPoint() - grab_);
            else
                dragging_ = false;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton) dragging_ = false;
        return false;
    default:
        return false;
    }
}

} // namespace infowindow
