#include "app/core/gradient.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace gradient {
namespace {

// Rounding to the nearest whole number with halves to even, as the original
// arithmetic does.
int roundHalfEven(double v) {
    return int(std::nearbyint(v));
}

// Fills left..right-1 by top..bottom-1; nothing when that is empty.
void fillSpan(QPainter& painter, int left, int top, int right, int bottom, const QColor& color) {
    if (right > left && bottom > top) painter.fillRect(QRect(left, top, right - left, bottom - top), color);
}

int clampComponent(double hundredths) {
    return std::clamp(roundHalfEven(hundredths / 100.0), 0, 255);
}

} // namespace

int ColorRed(quint32 color) {
    return int(color & 0xFF);
}

int ColorGreen(quint32 color) {
    return int((color >> 8) & 0xFF);
}

int ColorBlue(quint32 color) {
    return int((color >> 16) & 0xFF);
}

int BandsForDepth(int depth) {
    switch (depth) {
    case 4:
    case 8:
        return 64;
    case 15:
        return 32;
    case 16:
    case 24:
    case 32:
        return 256;
    default:
        return 64;
    }
}

QImage GradientImage(QSize size, quint32 fromColor, quint32 toColor, int direction, int bands) {
    const int W = std::max(size.width(), 0);
    const int H = std::max(size.height(), 0);
    QImage image(std::max(W, 1), std::max(H, 1), QImage::Format_RGB32);
    if (bands <= 0) bands = 64;

    // Everything in hundredths, as the bands are computed.
    const double stepR = std::floor(double(ColorRed(fromColor) - ColorRed(toColor) + 1) / bands * 100.0);
    const double stepG = std::floor(double(ColorGreen(fromColor) - ColorGreen(toColor) + 1) / bands * 100.0);
    const double stepB = std::floor(double(ColorBlue(fromColor) - ColorBlue(toColor) + 1) / bands * 100.0);
    double r = ColorRed(toColor) * 100.0;
    double g = ColorGreen(toColor) * 100.0;
    double b = ColorBlue(toColor) * 100.0;
    const double bandH = std::floor(double(H) / bands * 100.0);
    const double bandW = std::floor(double(W) / bands * 100.0);

    QPainter painter(&image);
    int left = 0, top = 0, right = W, bottom = H;
    QColor color;
    for (int i = 0; i < bands; ++i) {
        color = QColor(clampComponent(r), clampComponent(g), clampComponent(b));
        if (direction == 1) {
            top = roundHalfEven(H - i * bandH / 100.0);
            fillSpan(painter, left, top, right, bottom, color);
            bottom = top;
        } else {
            left = roundHalfEven(W - i * bandW / 100.0);
            fillSpan(painter, left, top, right, bottom, color);
            right = left;
        }
        if (i < bands - 1) {
            r += stepR;
            g += stepG;
            b += stepB;
        }
    }
    // What is left between the edge and the last band takes the last colour.
    if (direction == 1)
        fillSpan(painter, 0, 0, W, bottom, color);
    else
        fillSpan(painter, 0, 0, right, H, color);
    return image;
}

void MakeGradient(QWidget* object, quint32 fromColor, quint32 toColor, int direction) {
    if (!object) return;
    int depth = 32;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) depth = screen->depth();
    const QImage image = GradientImage(object->size(), fromColor, toColor, direction, BandsForDepth(depth));
    QPalette palette = object->palette();
    palette.setBrush(QPalette::Window, QBrush(image));
    object->setPalette(palette);
    object->setAutoFillBackground(true);
}

} // namespace gradient
