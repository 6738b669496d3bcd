/*
 * Paints the program's small pictures in code: 16-pixel icons, 24-pixel pictures (most of them on
 * a shared rounded button face), a 48-pixel globe and a horizontal colour band of any size. Each
 * function paints with antialiasing on a new pixmap and returns it. Most start from a transparent
 * square canvas, so the corners stay see-through. Nothing is kept between calls.
 */
#include "app/events/eventpictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace eventpictures {
namespace {

QPixmap canvas(int size) {
    // A new pixmap's pixels are undefined, so it is cleared to transparent before painting.
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    return p;
}

void begin(QPainter& g) {
    g.setRenderHint(QPainter::Antialiasing);
}

// A rounded button face with a soft gradient, shared by the picture buttons.
void buttonFace(QPainter& g, int size) {
    // Inset by 1.5 so the 1-pixel pen falls on pixel centres: on 24 pixels the face spans 1.5 to
    // 22.5.
    QLinearGradient grad(0, 0, 0, size);
    grad.setColorAt(0, QColor(250, 252, 255));
    grad.setColorAt(1, QColor(200, 215, 235));
    g.setPen(QPen(QColor(70, 100, 150), 1));
    g.setBrush(grad);
    g.drawRoundedRect(QRectF(1.5, 1.5, size - 3, size - 3), 4, 4);
}

} // namespace

// Ten points alternate between radius 7.4 and 3.1, 36 degrees apart, starting straight up: point 0
// is at (8, 1). The centre sits 0.4 below the middle.
QPixmap star(const QColor& fill) {
    QPixmap p = canvas(16);
    QPainter g(&p);
    begin(g);
    QPainterPath path;
    const QPointF c(8, 8.4);
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2 == 0) ? 7.4 : 3.1;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        // The first point starts the path and the others join it.
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    path.closeSubpath();
    g.setPen(QPen(fill.darker(160), 1));
    g.setBrush(fill);
    g.drawPath(path);
    return p;
}

// The handle is drawn first so the lens covers its inner end.
QPixmap magnifier() {
    QPixmap p = canvas(16);
    QPainter g(&p);
    begin(g);
    g.setPen(QPen(QColor(90, 60, 30), 2.6, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    g.setPen(QPen(QColor(60, 60, 70), 1.6));
    g.setBrush(QColor(200, 230, 255, 220));
    g.drawEllipse(QPointF(6.5, 6.5), 4.8, 4.8);
    g.setPen(QPen(Qt::white, 1.2));
    // Qt angles are in sixteenths of a degree: the highlight runs from 90 degrees through 80 more,
    // on the lens's upper left.
    g.drawArc(QRectF(3.5, 3.5, 5, 5), 90 * 16, 80 * 16);
    return p;
}

QPixmap calendar() {
    QPixmap p = canvas(16);
    QPainter g(&p);
    begin(g);
    g.setPen(QPen(QColor(60, 60, 80), 1));
    g.setBrush(Qt::white);
    g.drawRect(QRectF(1.5, 2.5, 13, 12));
    g.fillRect(QRectF(2, 3, 12, 3), QColor(200, 40, 40));
    g.setPen(QPen(QColor(90, 90, 110), 1));
    // Dots at y 8, 10 and 12 and x 4, 7 and 10: nine in all.
    for (int y = 8; y <= 12; y += 2)
        for (int x = 4; x <= 12; x += 3)
            g.drawPoint(x, y);
    return p;
}

QPixmap clock() {
    QPixmap p = canvas(16);
    QPainter g(&p);
    begin(g);
    g.setPen(QPen(QColor(40, 60, 110), 1.3));
    g.setBrush(Qt::white);
    g.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    g.setPen(QPen(QColor(20, 20, 20), 1.4, Qt::SolidLine, Qt::RoundCap));
    // The long hand points up and the short one down to the right.
    g.drawLine(QPointF(8, 8), QPointF(8, 3.8));
    g.drawLine(QPointF(8, 8), QPointF(11, 9.5));
    return p;
}

QPixmap host() {
    QPixmap p = canvas(16);
    QPainter g(&p);
    begin(g);
    // A small server box with two drive slots and a light.
    g.setPen(QPen(QColor(50, 50, 60), 1));
    g.setBrush(QColor(190, 195, 205));
    g.drawRoundedRect(QRectF(3.5, 1.5, 9, 13), 1.5, 1.5);
    g.fillRect(QRectF(5, 4, 6, 1.5), QColor(70, 70, 80));
    g.fillRect(QRectF(5, 7, 6, 1.5), QColor(70, 70, 80));
    g.setBrush(QColor(40, 200, 60));
    g.setPen(Qt::NoPen);
    g.drawEllipse(QPointF(10, 12), 1.2, 1.2);
    return p;
}

// Eight small circles at radius 6.2, 45 degrees apart, form the teeth; the 5.2 hub covers their
// inner halves and a white hole sits in the middle.
QPixmap process() {
    QPixmap p = canvas(16);
    QPainter g(&p);
    begin(g);
    // A gear: the running program.
    const QPointF c(8, 8);
    QPainterPath teeth;
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        QPointF t(c.x() + 6.2 * std::cos(a), c.y() + 6.2 * std::sin(a));
        teeth.addEllipse(t, 1.6, 1.6);
    }
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(90, 100, 120));
    g.drawPath(teeth);
    g.drawEllipse(c, 5.2, 5.2);
    g.setBrush(Qt::white);
    g.drawEllipse(c, 2, 2);
    return p;
}

namespace {
// The up triangle has its tip at y 6 and base at 15; the down one mirrors it about the middle.
QPixmap arrow(bool up) {
    QPixmap p = canvas(24);
    QPainter g(&p);
    begin(g);
    buttonFace(g, 24);
    QPolygonF tri;
    if (up)
        tri << QPointF(12, 6) << QPointF(18.5, 15) << QPointF(5.5, 15);
    else
        tri << QPointF(12, 18) << QPointF(18.5, 9) << QPointF(5.5, 9);
    g.setPen(QPen(QColor(20, 60, 130), 1));
    g.setBrush(QColor(50, 110, 200));
    g.drawPolygon(tri);
    return p;
}
} // namespace

QPixmap stepUp() {
    return arrow(true);
}

QPixmap stepDown() {
    return arrow(false);
}

QPixmap copy() {
    QPixmap p = canvas(24);
    QPainter g(&p);
    begin(g);
    buttonFace(g, 24);
    g.setPen(QPen(QColor(60, 60, 80), 1));
    g.setBrush(QColor(235, 235, 235));
    g.drawRect(QRectF(5.5, 5.5, 9, 11));
    g.setBrush(Qt::white);
    // The front sheet sits 4 right and 3 down from the back one, with four text lines at y 11 to
    // 17.
    g.drawRect(QRectF(9.5, 8.5, 9, 11));
    for (int y = 11; y <= 17; y += 2)
        g.drawLine(QPointF(11.5, y), QPointF(16.5, y));
    return p;
}

QPixmap exit() {
    QPixmap p = canvas(24);
    QPainter g(&p);
    begin(g);
    buttonFace(g, 24);
    // Round caps on the thick pen soften the ends of the cross.
    g.setPen(QPen(QColor(190, 30, 30), 2.6, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(7.5, 7.5), QPointF(16.5, 16.5));
    g.drawLine(QPointF(16.5, 7.5), QPointF(7.5, 16.5));
    return p;
}

QPixmap colourBand(int width, int height) {
    // No transparent fill is needed: the gradient covers the whole pixmap.
    QPixmap p(width, height);
    QPainter g(&p);
    QLinearGradient grad(0, 0, width, 0);
    grad.setColorAt(0, QColor(20, 60, 140));
    grad.setColorAt(0.6, QColor(60, 120, 200));
    grad.setColorAt(1, QColor(111, 161, 217));
    g.fillRect(p.rect(), grad);
    return p;
}

} // namespace eventpictures

namespace eventpictures {

QPixmap globe() {
    QPixmap p = canvas(48);
    QPainter g(&p);
    begin(g);
    // The gradient's centre is up and to the left of the globe's, which gives the lit side.
    QRadialGradient sea(QPointF(18, 16), 30);
    sea.setColorAt(0, QColor(140, 200, 255));
    sea.setColorAt(1, QColor(20, 80, 170));
    g.setPen(QPen(QColor(15, 50, 110), 1.5));
    g.setBrush(sea);
    g.drawEllipse(QPointF(24, 24), 21, 21);
    g.setBrush(Qt::NoBrush);
    g.setPen(QPen(QColor(230, 240, 255, 200), 1.2));
    // A narrow ellipse for the meridians, straight equator and central meridian, then two arcs as
    // latitude lines: the top half of the upper one and the bottom half of the lower one.
    g.drawEllipse(QPointF(24, 24), 9, 21);
    g.drawLine(QPointF(3, 24), QPointF(45, 24));
    g.drawLine(QPointF(24, 3), QPointF(24, 45));
    g.drawArc(QRectF(6, 8, 36, 12), 0, 180 * 16);
    g.drawArc(QRectF(6, 28, 36, 12), 180 * 16, 180 * 16);
    return p;
}

QPixmap padlock() {
    QPixmap p = canvas(24);
    QPainter g(&p);
    begin(g);
    g.setPen(QPen(QColor(110, 110, 120), 2.4));
    g.setBrush(Qt::NoBrush);
    // The shackle is the top half of a 10 x 12 ellipse, with short legs down into the body.
    g.drawArc(QRectF(7, 3, 10, 12), 0, 180 * 16);
    g.drawLine(QPointF(7, 9), QPointF(7, 11));
    g.drawLine(QPointF(17, 9), QPointF(17, 11));
    g.setPen(QPen(QColor(140, 100, 0), 1));
    g.setBrush(QColor(235, 185, 40));
    g.drawRoundedRect(QRectF(4.5, 10.5, 15, 11), 2, 2);
    g.setBrush(QColor(90, 60, 0));
    g.drawEllipse(QPointF(12, 15.5), 1.6, 1.6);
    return p;
}

} // namespace eventpictures
