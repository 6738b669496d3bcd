// The main window's own busy pointer (MousePointer 99): an arrow with a small
// hourglass beside it, drawn here.
#include "app/mainwindow/Mainfrm.h"

#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Draws a transparent 32x32 pixmap: a white arrow with a black outline at the top left, and an
// hourglass in the lower right corner.
QCursor busyPointer() {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The arrow.
    QPainterPath arrow;
    arrow.moveTo(1, 1);
    arrow.lineTo(1, 17);
    arrow.lineTo(5, 13);
    arrow.lineTo(8, 20);
    arrow.lineTo(10, 19);
    arrow.lineTo(7, 12);
    arrow.lineTo(12, 12);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    // The hourglass: two glass halves with sand below.
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    p.setBrush(QColor(255, 250, 230));
    const QPolygonF glass{{15, 14}, {27, 14}, {21, 21}, {27, 28}, {15, 28}, {21, 21}};
    p.drawPolygon(glass);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(214, 160, 40));
    p.drawPolygon(QPolygonF{{17, 27}, {25, 27}, {21, 23}});
    p.drawPolygon(QPolygonF{{18.5, 16}, {23.5, 16}, {21, 19}});
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.drawLine(QPointF(14, 13.5), QPointF(28, 13.5));
    p.drawLine(QPointF(14, 28.5), QPointF(28, 28.5));
    p.end();
    // The hot spot (1, 1) is the arrow's tip, the point where its path starts.
    return QCursor(picture, 1, 1);
}

} // namespace

void Mainfrm::SetMousePointer(int pointer) {
    mousePointer_ = pointer;
    // Only 99 sets the drawn pointer; any other value returns to the default cursor. mousePointer_
    // keeps the number given either way.
    if (pointer == 99) {
        // Built once on first use and reused by every later call.
        static const QCursor busy = busyPointer();
        setCursor(busy);
    } else {
        unsetCursor();
    }
}
