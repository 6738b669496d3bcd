/*
 * Paints a two-colour gradient as a run of solid bands and keeps it on a widget. GradientImage
 * walks from c2 towards c1 in fixed steps held in hundredths. It fills one band per step from the
 * far edge inward, then fills the strip still uncovered near the origin. MakeGradient attaches one
 * GradientKeeper per widget, and the keeper sets the widget's window brush again on each resize,
 * with BandsForDepth of the widget's depth.
 */
#include "app/core/gradient.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Red sits in the low byte, green in the second and blue in the third.
int red(uint32_t c) { return int(c & 0xFF); }
int green(uint32_t c) { return int((c >> 8) & 0xFF); }
int blue(uint32_t c) { return int((c >> 16) & 0xFF); }

// The largest whole number not above x (also for a negative x, where a cast
// would round towards zero).
long long intOf(double x) { return static_cast<long long>(std::floor(x)); }

// A child of the widget it paints, so it is deleted with it; MakeGradient finds it among the
// widget's children to change its colours rather than add a second filter.
class GradientKeeper : public QObject {
public:
    GradientKeeper(QWidget* w, uint32_t c1, uint32_t c2, int d, GradientRule rule)
        : QObject(w), m_w(w), m_c1(c1), m_c2(c2), m_d(d), m_rule(rule) {
        w->installEventFilter(this);
        apply();
    }
    void set(uint32_t c1, uint32_t c2, int d, GradientRule rule) {
        m_c1 = c1;
        m_c2 = c2;
        m_d = d;
        m_rule = rule;
        apply();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == m_w && e->type() == QEvent::Resize)
            apply();
        // Never swallows the event, so the widget still handles its own resize.
        return false;
    }

private:
    void apply() {
        // A widget that is gone or has zero size is left alone; the QPointer turns null when the
        // widget is destroyed.
        if (!m_w || m_w->size().isEmpty())
            return;
        QPalette pal = m_w->palette();
        pal.setBrush(QPalette::Window, QPixmap::fromImage(GradientImage(m_w->size(), m_c1, m_c2, m_d, BandsForDepth(m_w->depth()), m_rule)));
        m_w->setPalette(pal);
        m_w->setAutoFillBackground(true);
    }
    QPointer<QWidget> m_w;
    uint32_t m_c1, m_c2;
    int m_d;
    GradientRule m_rule;
};

} // namespace

QImage GradientImage(QSize size, uint32_t c1, uint32_t c2, int direction, int bands, GradientRule rule) {
    const int W = size.width(), H = size.height();
    QImage img(size, QImage::Format_RGB32);
    if (size.isEmpty() || bands <= 0)
        return img;
    QPainter p(&img);
    // Steps and running values in hundredths, as the band arithmetic is kept.
    const long long stepR = intOf((red(c1) - red(c2) + 1) / double(bands) * 100);
    const long long stepG = intOf((green(c1) - green(c2) + 1) / double(bands) * 100);
    const long long stepB = intOf((blue(c1) - blue(c2) + 1) / double(bands) * 100);
    long long r = red(c2) * 100LL, g = green(c2) * 100LL, b = blue(c2) * 100LL;
    // Band height in hundredths of a pixel; for H = 100 and 64 bands, 100 / 64 * 100 = 156.25
    // floors to 156.
    const long long h = intOf(H / double(bands) * 100);
    const long long w = intOf(W / double(bands) * 100);
    // The fill rectangle shrinks band by band from the far edge.
    int left = 0, top = 0, right = W, bottom = H;
    const bool halfEven = rule == GradientRule::HalfEvenFlooredRest;
    // std::nearbyint rounds in the default mode: a half to the even neighbour.
    auto whole = [halfEven](double v) { return halfEven ? std::nearbyint(v) : double(std::llround(v)); };
    auto component = [&](long long v) { return int(std::clamp<double>(whole(v / 100.0), 0, 255)); };
    QColor last;
    for (int i = 0; i < bands; ++i) {
        last = QColor(component(r), component(g), component(b));
        if (direction == 1) {
            // In that example band 1 starts at whole(100 - 1.56) = 98 and band 63 at whole(100 -
            // 98.28) = 2; band 0 starts at H itself, so its rectangle is empty.
            top = int(whole(H - i * h / 100.0));
            p.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), last);
            bottom = top;
        } else {
            left = int(whole(W - i * w / 100.0));
            p.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), last);
            right = left;
        }
        // The colour does not advance after the last band, so the rest strip starts from the last
        // band's running value.
        if (i < bands - 1) {
            r += stepR;
            g += stepG;
            b += stepB;
        }
    }
    // What is left between the edge and the last band.
    if (halfEven) {
        // Rounds each running component down instead of to the nearest whole number.
        auto floored = [](long long v) { return int(std::clamp<long long>(intOf(v / 100.0), 0, 255)); };
        last = QColor(floored(r), floored(g), floored(b));
    }
    // In the example bottom ends at 2, so rows 0 and 1 get this colour.
    if (direction == 1 && bottom > 0)
        p.fillRect(QRect(0, 0, W, bottom), last);
    else if (direction != 1 && right > 0)
        p.fillRect(QRect(0, 0, right, H), last);
    return img;
}

int BandsForDepth(int depth) {
    switch (depth) {
    case 15:
        return 32;
    case 16:
    case 24:
    case 32:
        return 256;
    default:
        return 64; // 4 and 8 bits, and anything unknown counted as 4
    }
}

void MakeGradient(QWidget* object, uint32_t c1, uint32_t c2, int direction, GradientRule rule) {
    if (!object)
        return;
    // A widget that already has a keeper gets new settings on that keeper, which paints again at
    // once.
    for (QObject* child : object->children())
        if (auto* keeper = dynamic_cast<GradientKeeper*>(child)) {
            keeper->set(c1, c2, direction, rule);
            return;
        }
    new GradientKeeper(object, c1, c2, direction, rule);
}
