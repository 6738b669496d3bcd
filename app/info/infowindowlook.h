#pragma once
// What the program's own borderless windows (the error report and the message
// window) share: their painted background, and moving the window with the
// left mouse button pressed on its surface or caption label.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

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

// Moves a frameless window while the left button is held on its surface or
// its caption label; other buttons do nothing. Under Wayland the compositor
// moves it; elsewhere the window follows the pointer itself.
// Presses reach the error capture under the two handler names given.
class Dragger : public QObject {
public:
    Dragger(QWidget* window, QWidget* caption, QString surfaceHandler, QString captionHandler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(QMouseEvent* event);

    QPointer<QWidget> window_;
    QWidget* caption_;
    QString surfaceHandler_;
    QString captionHandler_;
    bool dragging_ = false;
    QPoint grab_;
};

} // namespace infowindow
