// Draws the program's own pictures (menu, toolbar and status icons, flags,
// grid backgrounds, splash) into app/resources/pictures/*.png.
// Not part of the build; run it after changing a drawing:
//   g++ -std=c++20 -fPIC makepictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/makepictures
//   QT_QPA_PLATFORM=offscreen /tmp/makepictures pictures
#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <cmath>
#include <functional>

namespace {

// The folder every save writes into. main sets it from the first argument before any picture is
// drawn.
QString outDir;

using Draw = std::function<void(QPainter&, double)>; // painter, size of the square

// Renders a w x h picture on a transparent image, with antialiasing for both shapes and text, and
// writes it as outDir/name.png. The draw callback works in the picture's own pixels.
void save(const QString& name, int w, int h, const std::function<void(QPainter&)>& draw) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
    p.end();
    img.save(outDir + "/" + name + ".png");
}

// Every icon drawing uses a 32-unit square, and the painter is scaled by size / 32. For example,
// size 16 halves each coordinate and size 96 triples it; the size handed to draw is always 32.
void icon(const QString& name, int size, const Draw& draw) {
    save(name, size, size, [&](QPainter& p) {
        p.scale(size / 32.0, size / 32.0);
        draw(p, 32);
    });
}

// Round caps and joins keep the ends and corners of thick short strokes, such as the white cross
// of CLOSE, smooth.
QPen pen(QColor c, double w) {
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Text is centred in r and bold by default. The pixel size is truncated to an int, so 12.5 becomes
// 12.
void text(QPainter& p, QRectF r, const QString& t, QColor c, double px, bool bold = true) {
    QFont f("DejaVu Sans");
    f.setPixelSize(int(px));
    f.setBold(bold);
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, t);
}

// Building blocks ----------------------------------------------------------
void document(QPainter& p, QRectF r, QColor fill = QColor("#fdfdfb"), QColor edge = QColor("#7a7f85")) {
    // A page outline whose top-right corner is cut off by a fold of 30% of the width. For a width
    // of 20 the fold is 6 units.
    QPainterPath path;
    const double fold = r.width() * 0.3;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setPen(pen(edge, 1.2));
    p.setBrush(fill);
    p.drawPath(path);
    // These two lines draw the fold's inner edges, so the cut corner reads as a turned-down page.
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

void textLines(QPainter& p, QRectF r, int n, QColor c = QColor("#9aa3ad")) {
    p.setPen(pen(c, 1.4));
    for (int i = 0; i < n; ++i) {
        const double y = r.top() + i * r.height() / std::max(1, n - 1);
        p.drawLine(QPointF(r.left(), y), QPointF(r.right() - (i % 2) * r.width() * 0.25, y));
    }
}

// The back panel carries a tab that rises 3 units below the top over the left 35% of the width and
// steps down at 42%. It stays flat, and only the front takes the gradient.
void folder(QPainter& p, QRectF r, bool open) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor("#f7d774"));
    g.setColorAt(1, QColor("#e0a82e"));
    p.setPen(pen(QColor("#a8761a"), 1.2));
    p.setBrush(QColor("#e9b949"));
    QPainterPath back;
    back.moveTo(r.left(), r.bottom());
    back.lineTo(r.left(), r.top() + 3);
    back.lineTo(r.left() + r.width() * 0.35, r.top() + 3);
    back.lineTo(r.left() + r.width() * 0.42, r.top() + 7);
    back.lineTo(r.right(), r.top() + 7);
    back.lineTo(r.right(), r.bottom());
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(g);
    // An open folder's front is a slanted quad that starts 12 units below the top and overhangs
    // the right edge by 1. A closed folder's front is a plain rectangle starting 10 units below
    // the top.
    if (open) {
        QPolygonF front{{r.left() + 4, r.top() + 12},
                        {r.right() + 1, r.top() + 12},
                        {r.right() - 3, r.bottom()},
                        {r.left(), r.bottom()}};
        p.drawPolygon(front);
    } else {
        p.drawRect(QRectF(r.left(), r.top() + 10, r.width(), r.height() - 10));
    }
}

// The body takes the top 72% of r, with the screen inset 2.5 units inside it. A neck 4 units wide
// fills the next 14%, and a foot half of r's width sits at the bottom.
void monitor(QPainter& p, QRectF r, QColor screen) {
    p.setPen(pen(QColor("#3b4148"), 1.4));
    p.setBrush(QColor("#555d66"));
    p.drawRoundedRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.72), 2, 2);
    p.setBrush(screen);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(r.left() + 2.5, r.top() + 2.5, r.width() - 5, r.height() * 0.72 - 5));
    p.setBrush(QColor("#555d66"));
    p.drawRect(QRectF(r.center().x() - 2, r.top() + r.height() * 0.72, 4, r.height() * 0.14));
    p.drawRoundedRect(QRectF(r.center().x() - r.width() * 0.25, r.bottom() - r.height() * 0.14,
                             r.width() * 0.5, r.height() * 0.12),
                      1, 1);
}

// Splits the height less a margin of 6 into three slots, each 2 units shorter than its share. For
// a height of 26 the share is about 6.67 and a slot about 4.67. The first slot's light is green
// and the others are blue.
void server(QPainter& p, QRectF r) {
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, QColor("#5d6875"));
    g.setColorAt(1, QColor("#8593a3"));
    p.setPen(pen(QColor("#2e353d"), 1.2));
    p.setBrush(g);
    p.drawRoundedRect(r, 2, 2);
    const int units = 3;
    for (int i = 0; i < units; ++i) {
        const double y = r.top() + 3 + i * (r.height() - 6) / units;
        p.setPen(pen(QColor("#2e353d"), 1));
        p.setBrush(QColor("#3a424b"));
        p.drawRect(QRectF(r.left() + 2.5, y, r.width() - 5, (r.height() - 6) / units - 2));
        p.setPen(Qt::NoPen);
        p.setBrush(i == 0 ? QColor("#59d65b") : QColor("#7fb6f0"));
        p.drawEllipse(QPointF(r.right() - 5, y + ((r.height() - 6) / units - 2) / 2), 1.4, 1.4);
    }
}

void padlock(QPainter& p, QRectF r, bool closed) {
    p.setPen(pen(QColor("#6b7078"), 3));
    p.setBrush(Qt::NoBrush);
    const double cx = r.center().x();
    const double w = r.width() * 0.5;
    QRectF shackle(cx - w / 2, r.top(), w, r.height() * 0.7);
    // An open shackle is moved right by 55% of its width and up by 2 units. Only its left leg is
    // drawn, at the unmoved left edge.
    if (closed)
        p.drawArc(shackle, 0, 180 * 16);
    else
        p.drawArc(shackle.translated(w * 0.55, -2), 0, 180 * 16);
    p.drawLine(QPointF(shackle.left(), shackle.center().y()),
               QPointF(shackle.left(), r.top() + r.height() * 0.5));
    if (closed)
        p.drawLine(QPointF(shackle.right(), shackle.center().y()),
                   QPointF(shackle.right(), r.top() + r.height() * 0.5));
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, closed ? QColor("#f2c14e") : QColor("#9ed36a"));
    g.setColorAt(1, closed ? QColor("#c98a12") : QColor("#4f9a2c"));
    p.setPen(pen(closed ? QColor("#8a5d05") : QColor("#356b1b"), 1.2));
    p.setBrush(g);
    // The body starts at 45% of the height and spans 76% of the width. It is gold when closed and
    // green when open, with a dark keyhole at 68% of the height.
    p.drawRoundedRect(
        QRectF(r.left() + r.width() * 0.12, r.top() + r.height() * 0.45, r.width() * 0.76, r.height() * 0.55),
        3, 3);
    p.setBrush(QColor("#3b2a05"));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(cx, r.top() + r.height() * 0.68), 2.2, 2.2);
}

void magnifier(QPainter& p, QPointF c, double rad) {
    p.setPen(pen(QColor("#4a5560"), 3.5));
    // The handle is drawn first so the lens covers its inner end. It runs diagonally from 0.7 to
    // 1.7 radii off the centre.
    p.drawLine(c + QPointF(rad * 0.7, rad * 0.7), c + QPointF(rad * 1.7, rad * 1.7));
    p.setPen(pen(QColor("#3b5f87"), 2.4));
    QRadialGradient g(c, rad);
    // Both lens colours are slightly translucent, at alpha 230.
    g.setColorAt(0, QColor(220, 238, 255, 230));
    g.setColorAt(1, QColor(150, 195, 240, 230));
    p.setBrush(g);
    p.drawEllipse(c, rad, rad);
}

void funnel(QPainter& p, QRectF r) {
    // The top edge spans the full width, then narrows to a stem 20% of the width wide below the
    // centre. The stem's left side ends 3 units above the bottom, which slants the spout.
    QPolygonF f{{r.left(), r.top()},
                {r.right(), r.top()},
                {r.center().x() + r.width() * 0.1, r.center().y()},
                {r.center().x() + r.width() * 0.1, r.bottom()},
                {r.center().x() - r.width() * 0.1, r.bottom() - 3},
                {r.center().x() - r.width() * 0.1, r.center().y()}};
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, QColor("#5aa0e6"));
    g.setColorAt(1, QColor("#1f5fa8"));
    p.setPen(pen(QColor("#17406f"), 1.2));
    p.setBrush(g);
    p.drawPolygon(f);
}

void globe(QPainter& p, QPointF c, double rad) {
    // The gradient's centre sits up and left of the middle by a third of the radius, which gives
    // the globe its highlight.
    QRadialGradient g(c - QPointF(rad / 3, rad / 3), rad * 1.4);
    g.setColorAt(0, QColor("#9fd4ff"));
    g.setColorAt(1, QColor("#2a74c4"));
    p.setPen(pen(QColor("#1b4f86"), 1.2));
    p.setBrush(g);
    p.drawEllipse(c, rad, rad);
    p.setBrush(Qt::NoBrush);
    // A meridian ellipse 0.45 radii wide, plus the equator and the axis, drawn in translucent
    // white.
    p.setPen(pen(QColor(255, 255, 255, 170), 1));
    p.drawEllipse(c, rad * 0.45, rad);
    p.drawLine(c - QPointF(rad, 0), c + QPointF(rad, 0));
    p.drawLine(c - QPointF(0, rad), c + QPointF(0, rad));
}

// The head's size follows the pen width, at l = 2.2 * w. For example, w = 2.6 gives l = 5.72. The
// tip reaches 0.6 * l past `to`, and the two wings sit 2.4 radians either side of the direction.
void arrow(QPainter& p, QPointF from, QPointF to, QColor c, double w) {
    p.setPen(pen(c, w));
    p.drawLine(from, to);
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    const double l = w * 2.2;
    QPolygonF head{to + QPointF(std::cos(a) * l * 0.6, std::sin(a) * l * 0.6),
                   to + QPointF(std::cos(a + 2.4) * l, std::sin(a + 2.4) * l),
                   to + QPointF(std::cos(a - 2.4) * l, std::sin(a - 2.4) * l)};
    p.setBrush(c);
    // The pen narrows to 1 after the shaft, so the head's outline stays thin.
    p.setPen(pen(c, 1));
    p.drawPolygon(head);
}

void terminal(QPainter& p, QRectF r) {
    p.setPen(pen(QColor("#2b2f33"), 1.2));
    p.setBrush(QColor("#c9ced4"));
    p.drawRoundedRect(r, 2.5, 2.5);
    p.setBrush(QColor("#1d2226"));
    // The screen is inset 2.5 units at the sides and bottom and 5 at the top, leaving a title
    // strip of the frame colour.
    p.drawRect(r.adjusted(2.5, 5, -2.5, -2.5));
    p.setPen(pen(QColor("#59e36b"), 1.8));
    // The prompt chevron and underscore sit at fixed offsets from r's top-left and do not scale
    // with r.
    p.drawLine(QPointF(r.left() + 6, r.top() + 10), QPointF(r.left() + 10, r.top() + 13.5));
    p.drawLine(QPointF(r.left() + 10, r.top() + 13.5), QPointF(r.left() + 6, r.top() + 17));
    p.drawLine(QPointF(r.left() + 12, r.top() + 18), QPointF(r.left() + 18, r.top() + 18));
}

void tux(QPainter& p, QRectF r) {
    // Every part is sized from r, and each shape paints over the ones before it. The order is
    // body, head, belly, eye whites, pupils, beak, then feet.
    const double cx = r.center().x();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#1e1e1e"));
    p.drawEllipse(
        QRectF(cx - r.width() * 0.36, r.top() + r.height() * 0.22, r.width() * 0.72, r.height() * 0.72));
    p.drawEllipse(QRectF(cx - r.width() * 0.24, r.top(), r.width() * 0.48, r.height() * 0.42));
    p.setBrush(QColor("#f6f6f2"));
    p.drawEllipse(
        QRectF(cx - r.width() * 0.24, r.top() + r.height() * 0.36, r.width() * 0.48, r.height() * 0.54));
    p.drawEllipse(QPointF(cx - r.width() * 0.08, r.top() + r.height() * 0.17), r.width() * 0.07,
                  r.width() * 0.08);
    p.drawEllipse(QPointF(cx + r.width() * 0.08, r.top() + r.height() * 0.17), r.width() * 0.07,
                  r.width() * 0.08);
    p.setBrush(QColor("#111"));
    p.drawEllipse(QPointF(cx - r.width() * 0.07, r.top() + r.height() * 0.18), r.width() * 0.03,
                  r.width() * 0.04);
    p.drawEllipse(QPointF(cx + r.width() * 0.07, r.top() + r.height() * 0.18), r.width() * 0.03,
                  r.width() * 0.04);
    p.setBrush(QColor("#f3b21b"));
    p.drawEllipse(
        QRectF(cx - r.width() * 0.11, r.top() + r.height() * 0.25, r.width() * 0.22, r.height() * 0.1));
    p.drawEllipse(
        QRectF(cx - r.width() * 0.42, r.bottom() - r.height() * 0.12, r.width() * 0.32, r.height() * 0.12));
    p.drawEllipse(
        QRectF(cx + r.width() * 0.1, r.bottom() - r.height() * 0.12, r.width() * 0.32, r.height() * 0.12));
}

void envelope(QPainter& p, QRectF r) {
    p.setPen(pen(QColor("#6a7580"), 1.2));
    p.setBrush(QColor("#fbfbf7"));
    p.drawRect(r);
    // The flap's two lines meet 1 unit below the centre.
    p.drawLine(r.topLeft(), QPointF(r.center().x(), r.center().y() + 1));
    p.drawLine(r.topRight(), QPointF(r.center().x(), r.center().y() + 1));
}

void calendar(QPainter& p, QRectF r) {
    p.setPen(pen(QColor("#6a7580"), 1.2));
    p.setBrush(QColor("#ffffff"));
    p.drawRect(r);
    p.setBrush(QColor("#d8453b"));
    // A red header fills the top 30%. The fixed text "12" fills the lower 70%, at half of r's
    // height in pixels.
    p.drawRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.3));
    text(p, QRectF(r.left(), r.top() + r.height() * 0.3, r.width(), r.height() * 0.7), "12", QColor("#333"),
         r.height() * 0.5);
}

void clock(QPainter& p, QPointF c, double rad) {
    p.setPen(pen(QColor("#3c4650"), 1.5));
    p.setBrush(QColor("#ffffff"));
    p.drawEllipse(c, rad, rad);
    p.setPen(pen(QColor("#222"), 1.6));
    // Both hands are fixed: one points straight up and the other right and slightly down.
    p.drawLine(c, c + QPointF(0, -rad * 0.7));
    p.drawLine(c, c + QPointF(rad * 0.5, rad * 0.15));
}

void flag(const QString& name, const std::function<void(QPainter&, QRectF)>& draw) {
    save(name, 22, 16, [&](QPainter& p) {
        // The field is 20 x 12 at (1, 2) inside the 22 x 16 picture. The drawing is clipped to the
        // field, and restore drops the clip before the translucent border goes round the field.
        const QRectF r(1, 2, 20, 12);
        p.save();
        p.setClipRect(r);
        draw(p, r);
        p.restore();
        p.setPen(pen(QColor(0, 0, 0, 110), 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    });
}

void logo(const QString& name, int w, int h, bool dark) {
    save(name, w, h, [&](QPainter& p) {
        const QColor ink = dark ? QColor(96, 104, 114) : QColor(206, 214, 224);
        const QColor ink2 = dark ? QColor(70, 76, 84) : QColor(226, 232, 240);
        p.setOpacity(1);
        // The layout is designed for a height of 300, and s scales it. For example, 640 x 300
        // gives s = 1 and 800 x 375 gives s = 1.25. Horizontal positions are measured from the
        // centre, w * 0.5.
        const double s = h / 300.0;
        // a server rack and a penguin, quiet watermark colours
        p.setPen(Qt::NoPen);
        p.setBrush(ink2);
        // The rack body sits 230 units left of the centre. Four units follow inside it at steps of
        // 46.
        p.drawRoundedRect(QRectF(w * 0.5 - 230 * s, 40 * s, 110 * s, 200 * s), 10 * s, 10 * s);
        p.setBrush(ink);
        for (int i = 0; i < 4; ++i)
            p.drawRoundedRect(QRectF(w * 0.5 - 220 * s, (52 + i * 46) * s, 90 * s, 36 * s), 4 * s, 4 * s);
        QFont f("DejaVu Sans");
        f.setPixelSize(int(72 * s));
        f.setBold(true);
        p.setFont(f);
        p.setPen(ink);
        // The name and the two lines below it start about 100 units right of the centre, beside
        // the rack.
        p.drawText(QRectF(w * 0.5 - 100 * s, 60 * s, 340 * s, 100 * s), Qt::AlignLeft | Qt::AlignVCenter,
                   "Talvenor");
        f.setPixelSize(int(22 * s));
        f.setBold(false);
        p.setFont(f);
        p.drawText(QRectF(w * 0.5 - 98 * s, 150 * s, 360 * s, 40 * s), Qt::AlignLeft | Qt::AlignVCenter,
                   "Server Administration Toolkit");
        p.drawText(QRectF(w * 0.5 - 98 * s, 182 * s, 360 * s, 40 * s), Qt::AlignLeft | Qt::AlignVCenter,
                   "for Linux Servers");
    });
}

} // namespace

int main(int argc, char** argv) {
    // The application object comes first, because fonts and text drawing need it.
    QGuiApplication app(argc, argv);
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("pictures");
    // mkpath creates the output folder, including any missing parent folders, and does nothing if
    // it already exists.
    QDir().mkpath(outDir);

    // Menu, toolbar and state pictures (ImgList2 keys), 32 px.
    icon("OPEN", 32, [](QPainter& p, double) { folder(p, QRectF(3, 6, 25, 20), true); });
    icon("SAVE", 32, [](QPainter& p, double) {
        p.setPen(pen(QColor("#1f3d66"), 1.2));
        p.setBrush(QColor("#3b6fb5"));
        p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
        p.setBrush(QColor("#f4f6f8"));
        p.drawRect(QRectF(8, 4, 16, 10));
        p.setBrush(QColor("#243b5a"));
        p.drawRect(QRectF(10, 19, 12, 9));
    });
    icon("RELOAD", 32, [](QPainter& p, double) {
        p.setPen(pen(QColor("#2f8a3b"), 3.2));
        p.setBrush(Qt::NoBrush);
        // The arc runs 280 degrees counter-clockwise from 60 degrees, leaving a gap at the top
        // right where the arrowhead sits.
        p.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 280 * 16);
        arrow(p, QPointF(21, 5), QPointF(25, 9), QColor("#2f8a3b"), 2.6);
    });
    // The red circle with a white cross, kept as a named lambda and drawn for CLOSE.
    const auto redX = [](QPainter& p, double) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#d2372c"));
        p.drawEllipse(QRectF(4, 4, 24, 24));
        p.setPen(pen(Qt::white, 3.2));
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
    };
    icon("CLOSE", 32, redX);
    icon("EXIT1", 32, [](QPainter& p, double) {
        p.setPen(pen(QColor("#6b4a2a"), 1.2));
        p.setBrush(QColor("#a8733e"));
        // A door with a knob, and an arrow leading out of it to the right.
        p.drawRect(QRectF(5, 3, 15, 26));
        p.setBrush(QColor("#e2c07a"));
        p.drawEllipse(QPointF(17, 16), 1.3, 1.3);
        arrow(p, QPointF(16, 16), QPointF(28, 16), QColor("#c0392b"), 2.6);
    });
    icon("RCCLINUX", 32, [](QPainter& p, double) { terminal(p, QRectF(3, 5, 26, 22)); });
    icon("SYSINFO", 32, [](QPainter& p, double) {
        document(p, QRectF(6, 3, 20, 26));
        p.setPen(Qt::NoPen);
        const QColor bars[] = {QColor("#3b82c4"), QColor("#4caf50"), QColor("#f0a030")};
        for (int i = 0; i < 3; ++i) {
            p.setBrush(bars[i]);
            const double hgt = 5 + i * 4;
            // Three bars of rising height, 5, 9 and 13 units, standing on the line at 25 inside
            // the page.
            p.drawRect(QRectF(9 + i * 5, 25 - hgt, 3.5, hgt));
        }
    });
    icon("WINSCP", 32, [](QPainter& p, double) {
        folder(p, QRectF(2, 8, 22, 18), false);
        // Two opposite arrows beside a closed folder: green to the right above, blue to the left
        // below.
        arrow(p, QPointF(18, 10), QPointF(29, 10), QColor("#2e7d32"), 2.2);
        arrow(p, QPointF(29, 17), QPointF(18, 17), QColor("#1565c0"), 2.2);
    });
    icon("VNC", 32, [](QPainter& p, double) {
        monitor(p, QRectF(3, 4, 26, 25), QColor("#2f7fd0"));
        // The screen colour and the centred label tell the two monitor icons apart.
        text(p, QRectF(5, 6, 22, 13), "VNC", Qt::white, 8);
    });
    icon("NXC", 32, [](QPainter& p, double) {
        monitor(p, QRectF(3, 4, 26, 25), QColor("#e07b20"));
        text(p, QRectF(5, 6, 22, 13), "NX", Qt::white, 10);
    });
    icon("WEBMIN", 32, [](QPainter& p, double) {
        globe(p, QPointF(16, 16), 12);
        text(p, QRectF(4, 4, 24, 24), "W", QColor("#0d3560"), 13);
    });
    icon("UNLOCKED", 32, [](QPainter& p, double) { padlock(p, QRectF(5, 3, 22, 27), false); });
    icon("LOCKED", 32, [](QPainter& p, double) { padlock(p, QRectF(5, 3, 22, 27), true); });
    icon("FILTER", 32, [](QPainter& p, double) { funnel(p, QRectF(4, 5, 24, 23)); });
    icon("FIND", 32, [](QPainter& p, double) { magnifier(p, QPointF(13, 13), 8); });
    icon("GOTO", 32, [](QPainter& p, double) {
        p.setPen(pen(QColor("#394652"), 2.5));
        p.drawLine(QPointF(26, 5), QPointF(26, 27));
        arrow(p, QPointF(4, 16), QPointF(21, 16), QColor("#1f6fc0"), 3);
    });
    icon("POINT", 32, [](QPainter& p, double) {
        p.setPen(pen(QColor("#1a4f8a"), 1.5));
        p.setBrush(QColor("#2f80d0"));
        p.drawEllipse(QPointF(16, 16), 6, 6);
    });
    icon("NOPOINT", 32, [](QPainter& p, double) {
        p.setPen(pen(QColor("#9aa3ad"), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 16), 6, 6);
    });
    icon("TUX", 32, [](QPainter& p, double) { tux(p, QRectF(5, 2, 22, 28)); });
    // The same penguin drawing as TUX, scaled by 3 into 96 pixels.
    icon("imgLinux1", 96, [](QPainter& p, double) { tux(p, QRectF(5, 2, 22, 28)); });
    icon("DATABASE", 32, [](QPainter& p, double) {
        QLinearGradient g(QPointF(6, 0), QPointF(26, 0));
        g.setColorAt(0, QColor("#6d8fb3"));
        g.setColorAt(1, QColor("#a9c3df"));
        p.setPen(pen(QColor("#2d4a6b"), 1.2));
        p.setBrush(g);
        p.drawRect(QRectF(6, 8, 20, 17));
        // The bottom ellipse is drawn first. A pen-less rectangle with the same gradient then
        // covers the body's lower outline and the ellipse's upper arc, so only the bottom curve
        // shows. Its 0.6-unit inset keeps the side outlines.
        p.drawEllipse(QRectF(6, 21, 20, 8));
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(6.6, 20, 18.8, 5));
        p.setPen(pen(QColor("#2d4a6b"), 1.2));
        p.setBrush(QColor("#cfe0f2"));
        p.drawEllipse(QRectF(6, 4, 20, 8));
    });
    icon("SECURITY", 32, [](QPainter& p, double) {
        QPainterPath s;
        s.moveTo(16, 3);
        s.lineTo(27, 7);
        // Two cubic curves close the shield from the right shoulder down to the point at (16, 29)
        // and back up to the left shoulder.
        s.cubicTo(27, 18, 22, 25, 16, 29);
        s.cubicTo(10, 25, 5, 18, 5, 7);
        s.closeSubpath();
        QLinearGradient g(QPointF(5, 0), QPointF(27, 0));
        g.setColorAt(0, QColor("#3f8f4a"));
        g.setColorAt(1, QColor("#7cc576"));
        p.setPen(pen(QColor("#245c2b"), 1.3));
        p.setBrush(g);
        p.drawPath(s);
        p.setPen(pen(Qt::white, 2.6));
        p.drawLine(QPointF(11, 16), QPointF(15, 20));
        p.drawLine(QPointF(15, 20), QPointF(22, 11));
    });
    // Two rounded links rotated by -45 degrees about the centre, overlapping between -1 and 1 on
    // the rotated axis. save and restore undo the transform for later drawings. The same lambda
    // serves MLINKS and tb_WebLinks.
    const auto chain = [](QPainter& p, double) {
        p.setBrush(Qt::NoBrush);
        p.setPen(pen(QColor("#5a6672"), 3));
        p.save();
        p.translate(16, 16);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-13, -4.5, 14, 9), 4.5, 4.5);
        p.setPen(pen(QColor("#1f6fc0"), 3));
        p.drawRoundedRect(QRectF(-1, -4.5, 14, 9), 4.5, 4.5);
        p.restore();
    };
    icon("MLINKS", 32, chain);
    icon("LOGFILES", 32, [](QPainter& p, double) {
        // The back page is drawn first, so the front page covers its lower left.
        document(p, QRectF(10, 3, 17, 21));
        document(p, QRectF(5, 8, 17, 21));
        textLines(p, QRectF(8, 16, 10, 9), 4);
    });
    icon("HELP", 32, [](QPainter& p, double) {
        p.setPen(pen(QColor("#1b4f86"), 1.2));
        p.setBrush(QColor("#2f80d0"));
        p.drawEllipse(QRectF(3, 3, 26, 26));
        text(p, QRectF(3, 3, 26, 26), "?", Qt::white, 19);
    });
    icon("EMAIL", 32, [](QPainter& p, double) { envelope(p, QRectF(3, 8, 26, 17)); });
    icon("BULB", 32, [](QPainter& p, double) {
        // The bulb's gradient centre is a little left of and above the glass's centre, which gives
        // it a highlight.
        QRadialGradient g(QPointF(14, 11), 11);
        g.setColorAt(0, QColor("#fff7c2"));
        g.setColorAt(1, QColor("#f2c12e"));
        p.setPen(pen(QColor("#a07a0a"), 1.2));
        p.setBrush(g);
        p.drawEllipse(QRectF(7, 2, 18, 18));
        p.setBrush(QColor("#9aa3ad"));
        p.drawRect(QRectF(12, 20, 8, 7));
        p.setPen(pen(QColor("#5a6470"), 1));
        p.drawLine(QPointF(12, 22.5), QPointF(20, 22.5));
        p.drawLine(QPointF(12, 25), QPointF(20, 25));
    });
    icon("HOMEPAGE", 32, [](QPainter& p, double) {
        p.setPen(pen(QColor("#7a2a1f"), 1.2));
        p.setBrush(QColor("#d2452f"));
        // The roof triangle is drawn before the wall, so the wall's top edge lies over the roof's
        // base.
        p.drawPolygon(QPolygonF{{16, 3}, {29, 15}, {3, 15}});
        p.setPen(pen(QColor("#6b5b43"), 1.2));
        p.setBrush(QColor("#f1e3c4"));
        p.drawRect(QRectF(7, 15, 18, 13));
        p.setBrush(QColor("#7a5330"));
        p.drawRect(QRectF(13.5, 19, 5, 9));
    });
    icon("UPDATE", 32, [](QPainter& p, double) {
        globe(p, QPointF(14, 14), 11);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#2e9b3e"));
        // A green disc at the lower right overlaps the globe, with a white downward arrow inside
        // it.
        p.drawEllipse(QRectF(16, 16, 15, 15));
        arrow(p, QPointF(23.5, 18.5), QPointF(23.5, 27), Qt::white, 2);
    });

    // Toolbar buttons, 32 px.
    icon("tb_LinuxInfo", 32, [](QPainter& p, double) {
        // A server with a blue "i" badge over its lower right. The toolbar drawings below reuse
        // the same building blocks, and several repeat menu drawings under their toolbar names.
        server(p, QRectF(4, 3, 17, 26));
        p.setPen(pen(QColor("#1b4f86"), 1.2));
        p.setBrush(QColor("#2f80d0"));
        p.drawEllipse(QRectF(16, 15, 14, 14));
        text(p, QRectF(16, 15, 14, 14), "i", Qt::white, 11);
    });
    icon("tb_LoginCredentials", 32, [](QPainter& p, double) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#4a6fa5"));
        p.drawEllipse(QRectF(5, 3, 11, 11));
        // A person's head and shoulders, with a key laid over the right side.
        p.drawRoundedRect(QRectF(2, 15, 17, 13), 6, 6);
        p.setPen(pen(QColor("#9a6b00"), 2.4));
        p.setBrush(QColor("#f2c14e"));
        p.drawEllipse(QPointF(21, 19), 4, 4);
        p.drawLine(QPointF(24, 22), QPointF(30, 28));
        p.drawLine(QPointF(27.5, 25.5), QPointF(29.5, 23.5));
    });
    icon("tb_RCLinux", 32, [](QPainter& p, double) { terminal(p, QRectF(3, 5, 26, 22)); });
    icon("tb_SysInfoReport", 32, [](QPainter& p, double) {
        document(p, QRectF(6, 3, 20, 26));
        // Five text lines on a page, unlike SYSINFO's bars.
        textLines(p, QRectF(9, 11, 12, 14), 5);
    });
    icon("tb_WinSCP", 32, [](QPainter& p, double) {
        folder(p, QRectF(2, 8, 22, 18), false);
        arrow(p, QPointF(18, 10), QPointF(29, 10), QColor("#2e7d32"), 2.2);
        arrow(p, QPointF(29, 17), QPointF(18, 17), QColor("#1565c0"), 2.2);
    });
    icon("tb_VNC", 32, [](QPainter& p, double) {
        monitor(p, QRectF(3, 4, 26, 25), QColor("#2f7fd0"));
        text(p, QRectF(5, 6, 22, 13), "VNC", Qt::white, 8);
    });
    icon("tb_NXC", 32, [](QPainter& p, double) {
        monitor(p, QRectF(3, 4, 26, 25), QColor("#e07b20"));
        text(p, QRectF(5, 6, 22, 13), "NX", Qt::white, 10);
    });
    icon("tb_Webmin", 32, [](QPainter& p, double) {
        globe(p, QPointF(16, 16), 12);
        text(p, QRectF(4, 4, 24, 24), "W", QColor("#0d3560"), 13);
    });
    icon("tb_WebLinks", 32, chain);
    icon("tb_AboutZHQ", 32, [](QPainter& p, double) {
        p.setPen(pen(QColor("#1b4f86"), 1.2));
        p.setBrush(QColor("#2f80d0"));
        p.drawEllipse(QRectF(3, 3, 26, 26));
        // The rectangle starts one unit lower than HELP's, which moves the "i" down.
        text(p, QRectF(3, 4, 26, 26), "i", Qt::white, 19);
    });

    // Main window pictures.
    save("picTree", 40, 40, [](QPainter& p) {
        // The connecting lines of a small tree come first, so the three boxes drawn after cover
        // their ends.
        p.setPen(pen(QColor("#6a7580"), 1.6));
        p.drawLine(QPointF(10, 12), QPointF(10, 33));
        p.drawLine(QPointF(10, 22), QPointF(20, 22));
        p.drawLine(QPointF(10, 33), QPointF(20, 33));
        p.setPen(pen(QColor("#1b4f86"), 1.2));
        p.setBrush(QColor("#2f80d0"));
        p.drawRoundedRect(QRectF(3, 3, 14, 11), 2, 2);
        p.setBrush(QColor("#59a14f"));
        p.drawRoundedRect(QRectF(20, 17, 16, 10), 2, 2);
        p.drawRoundedRect(QRectF(20, 28, 16, 10), 2, 2);
    });
    // Drawn in pixels at its final 20 x 30 size, without the 32-unit scaling.
    save("picServer", 20, 30, [](QPainter& p) { server(p, QRectF(1.5, 1.5, 17, 27)); });
    save("picLogfile", 32, 32, [](QPainter& p) {
        document(p, QRectF(5, 2, 22, 28));
        textLines(p, QRectF(9, 11, 13, 14), 5);
    });
    save("picCloseLogfile", 32, 32, [&](QPainter& p) {
        document(p, QRectF(3, 2, 20, 26));
        textLines(p, QRectF(6, 10, 12, 12), 4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#d2372c"));
        // A red disc with a white cross over the lower right of a page.
        p.drawEllipse(QRectF(15, 15, 16, 16));
        p.setPen(pen(Qt::white, 2.4));
        p.drawLine(QPointF(19.5, 19.5), QPointF(26.5, 26.5));
        p.drawLine(QPointF(26.5, 19.5), QPointF(19.5, 26.5));
    });

    // Status-bar and state images, 16 px.
    icon("imgLocked", 32, [](QPainter& p, double) { padlock(p, QRectF(5, 3, 22, 27), true); });
    // At 32 pixels the scale is 1, so this matches UNLOCKED.
    icon("imgUnlocked", 32, [](QPainter& p, double) { padlock(p, QRectF(5, 3, 22, 27), false); });
    // At 16 pixels every 32-unit coordinate is halved, and so is the pen width of 3.
    icon("imgKey", 16, [](QPainter& p, double) {
        p.setPen(pen(QColor("#9a6b00"), 3));
        p.setBrush(QColor("#f2c14e"));
        p.drawEllipse(QPointF(10, 12), 6, 6);
        p.drawLine(QPointF(15, 16), QPointF(28, 28));
        p.drawLine(QPointF(24, 24), QPointF(28, 20));
    });
    // A tall narrow server, 16 x 28 in icon units.
    icon("imgRoot1", 16, [](QPainter& p, double) { server(p, QRectF(8, 2, 16, 28)); });
    icon("imgRoot2", 16, [](QPainter& p, double) { folder(p, QRectF(3, 6, 26, 21), false); });
    icon("imgHttp", 16, [](QPainter& p, double) { globe(p, QPointF(16, 16), 13); });
    icon("imgFile", 16, [](QPainter& p, double) {
        document(p, QRectF(6, 2, 20, 28));
        textLines(p, QRectF(10, 11, 12, 14), 5);
    });
    icon("imgFilter", 16, [](QPainter& p, double) { funnel(p, QRectF(3, 3, 26, 26)); });
    icon("imgDate", 16, [](QPainter& p, double) { calendar(p, QRectF(3, 4, 26, 25)); });
    icon("imgTime", 16, [](QPainter& p, double) { clock(p, QPointF(16, 16), 13); });
    icon("imgFileSize", 16, [](QPainter& p, double) {
        p.setPen(pen(QColor("#5a6570"), 1.6));
        p.setBrush(QColor("#c7ced6"));
        p.drawRoundedRect(QRectF(3, 8, 26, 17), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#4caf50"));
        p.drawEllipse(QPointF(24, 16.5), 2.2, 2.2);
        p.setBrush(QColor("#8a949e"));
        p.drawRect(QRectF(7, 14, 11, 5));
    });
    icon("imgFirst", 16, [](QPainter& p, double) {
        p.setPen(pen(QColor("#394652"), 3));
        p.drawLine(QPointF(5, 5), QPointF(5, 27));
        arrow(p, QPointF(28, 16), QPointF(12, 16), QColor("#1f6fc0"), 3.4);
    });
    icon("imgLast", 16, [](QPainter& p, double) {
        p.setPen(pen(QColor("#394652"), 3));
        p.drawLine(QPointF(27, 5), QPointF(27, 27));
        arrow(p, QPointF(4, 16), QPointF(20, 16), QColor("#1f6fc0"), 3.4);
    });
    // An empty grey field, used as the picture for no flag.
    flag("imgNoFlag", [](QPainter& p, QRectF r) { p.fillRect(r, QColor("#e9ecef")); });
    flag("imgDeFlag", [](QPainter& p, QRectF r) {
        // Three equal bands: 4 units each on the 12-unit field.
        const double h = r.height() / 3;
        p.fillRect(QRectF(r.left(), r.top(), r.width(), h), QColor("#000000"));
        p.fillRect(QRectF(r.left(), r.top() + h, r.width(), h), QColor("#dd0000"));
        p.fillRect(QRectF(r.left(), r.top() + 2 * h, r.width(), h), QColor("#ffce00"));
    });
    flag("imgUSAFlag", [](QPainter& p, QRectF r) {
        // Seven stripes of 12 / 7, about 1.71 units each, starting and ending with red. The blue
        // canton covers 42% of the width over the top four stripes.
        const double h = r.height() / 7;
        for (int i = 0; i < 7; ++i)
            p.fillRect(QRectF(r.left(), r.top() + i * h, r.width(), h),
                       i % 2 ? Qt::white : QColor("#b22234"));
        p.fillRect(QRectF(r.left(), r.top(), r.width() * 0.42, h * 4), QColor("#3c3b6e"));
    });
    flag("imgUKFlag", [](QPainter& p, QRectF r) {
        p.fillRect(r, QColor("#012169"));
        // Wide white diagonals with narrow red ones on top, then a white cross 5 units wide with a
        // red cross 3 units wide on top.
        p.setPen(QPen(Qt::white, 3));
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
        p.setPen(QPen(QColor("#c8102e"), 1));
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
        p.fillRect(QRectF(r.center().x() - 2.5, r.top(), 5, r.height()), Qt::white);
        p.fillRect(QRectF(r.left(), r.center().y() - 2.5, r.width(), 5), Qt::white);
        p.fillRect(QRectF(r.center().x() - 1.5, r.top(), 3, r.height()), QColor("#c8102e"));
        p.fillRect(QRectF(r.left(), r.center().y() - 1.5, r.width(), 3), QColor("#c8102e"));
    });
    flag("imgUnknownFlag", [](QPainter& p, QRectF r) {
        p.fillRect(r, QColor("#c9ced4"));
        // A "?" on grey, used when no flag matches.
        text(p, r, "?", QColor("#4a5560"), 10);
    });

    // The program's and the archive type's icons.
    icon("zhq", 64, [](QPainter& p, double) {
        // At 64 pixels the scale is 2. A rounded blue tile carries a penguin in its middle.
        p.setPen(pen(QColor("#1b3d66"), 1));
        QLinearGradient g(QPointF(0, 0), QPointF(0, 32));
        g.setColorAt(0, QColor("#3f7fc4"));
        g.setColorAt(1, QColor("#1d4f8a"));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
        tux(p, QRectF(9, 5, 15, 21));
    });
    // At 48 pixels the scale is 1.5. A page with a small penguin on it.
    icon("zhqfile", 48, [](QPainter& p, double) {
        document(p, QRectF(5, 2, 22, 28));
        tux(p, QRectF(10, 11, 11, 15));
    });

    // Grid backgrounds (bright while no log is shown, dark at the end) and splash.
    logo("picLogo1024", 640, 300, false);
    // Each size is made twice: light ink when dark is false, darker ink when it is true.
    logo("picLogo1280", 800, 375, false);
    logo("picLogo1024Dark", 640, 300, true);
    logo("picLogo1280Dark", 800, 375, true);
    // Drawn in pixels at 480 x 300: a vertical blue gradient, a faint one-pixel frame, and a
    // penguin left of the title and tagline.
    save("splash", 480, 300, [](QPainter& p) {
        QLinearGradient g(QPointF(0, 0), QPointF(0, 300));
        g.setColorAt(0, QColor("#23486f"));
        g.setColorAt(1, QColor("#0e2138"));
        p.fillRect(QRect(0, 0, 480, 300), g);
        p.setPen(pen(QColor(255, 255, 255, 60), 1));
        p.drawRect(QRectF(0.5, 0.5, 479, 299));
        tux(p, QRectF(36, 70, 110, 150));
        text(p, QRectF(170, 80, 290, 70), "Talvenor", Qt::white, 52);
        text(p, QRectF(170, 150, 290, 30), "Server Administration Toolkit", QColor("#cfe0f2"), 16, false);
        text(p, QRectF(170, 175, 290, 30), "for Linux Servers", QColor("#cfe0f2"), 16, false);
        text(p, QRectF(170, 250, 290, 30), "Corvalis - Tools for your needs.", QColor("#8fb0d4"), 12, false);
    });
    // Every picture is drawn and written in the order above before the program ends.
    return 0;
}
