#pragma once
// What the program's own borderless windows (the error report and the message
// window) share: their painted background, and moving the window with the
// left mouse button pressed on its surface or caption label.

#include <QPoint>
#include <QPointer>
#include <QRect>

class QMouseEvent;
class QPainter;
class QWidget;

namespace infowindow {

// A dark blue band (height band) across the top, a light grey band below it
// (height strip) with the server symbol at its left, a white body with a faint
// pattern of 0 and 1, a thin rule above ruleY (none when 0) and a one-pixel frame.
void PaintBackground(QPainter& painter, const QRect& area, int band, int strip, int ruleY);

// Places the window in the middle of its screen.
void CentreOnScreen(QWidget* window);

// Moves a frameless window while the left button is held on one of its drag
// areas. The desktop's window manager moves it where it can; elsewhere the
// window follows the pointer itself.
class Dragger {
public:
    explicit Dragger(QWidget* window) : window_(window) {}
    // A press on a drag area: only the left button starts a move.
    void press(QMouseEvent* event);
    // Movement and release anywhere in the window.
    void move(QMouseEvent* event);
    void release(QMouseEvent* event);

private:
    QPointer<QWidget> window_;
    bool dragging_ = false;
    QPoint grab_;
};

} // namespace infowindow
