// Draws the animation of the fetch wait window: 13 frames of 42 x 42 pixels
// (a ring of dots running round a small log page, a line of the page filling
// in), saved as frames/waitNN.png and as the looping GIF89a tuxwait.gif that
// the window plays. Not part of the build; run it after changing a drawing:
//   g++ -std=c++20 -fPIC makewaitanimation.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/makewaitanimation
//   QT_QPA_PLATFORM=offscreen /tmp/makewaitanimation app/resources/fetch
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kSize = 42;
constexpr int kFrames = 13;
constexpr int kDelayCs = 8; // hundredths of a second per frame

QImage drawFrame(int frame) {
    QImage img(kSize, kSize, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // The ring: 13 dots, the current one dark blue, the four behind it fading.
    const QPointF centre(kSize / 2.0, kSize / 2.0);
    const double radius = 16.5;
    for (int i = 0; i < kFrames; ++i) {
        const double angle = -M_PI / 2 + 2 * M_PI * i / kFrames;
        const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
        const int behind = (frame - i + kFrames) % kFrames;
        QColor c(200, 206, 220);
        double r = 2.0;
        if (behind < 5) {
            const double t = 1.0 - behind / 5.0;
            c = QColor::fromRgbF(0.78 - 0.78 * t, 0.81 - 0.81 * t, 0.86 - 0.36 * t);
            r = 2.0 + 1.4 * t;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(at, r, r);
    }

    // The log page in the middle, its lines filling in as the ring turns.
    const QRectF page(14.5, 12.5, 13, 17);
    QPainterPath sheet;
    sheet.moveTo(page.topLeft());
    sheet.lineTo(page.right() - 4, page.top());
    sheet.lineTo(page.right(), page.top() + 4);
    sheet.lineTo(page.bottomRight());
    sheet.lineTo(page.bottomLeft());
    sheet.closeSubpath();
    p.setBrush(QColor(250, 250, 250));
    p.setPen(QPen(QColor(82, 82, 82), 1.0));
    p.drawPath(sheet);
    const int lines = 4;
    const int filled = frame * (lines + 1) / kFrames; // 0..lines
    for (int l = 0; l < lines; ++l) {
        const double y = page.top() + 4.5 + l * 3.2;
        const double right = page.right() - (l % 2 ? 4.0 : 2.5);
        p.setPen(QPen(l < filled ? QColor(0, 0, 128) : QColor(190, 190, 190), 1.3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(page.left() + 2.5, y), QPointF(right, y));
    }
    p.end();
    return img;
}

// The palette: a 6 x 6 x 6 colour cube and 40 greys (256 entries).
std::vector<QRgb> palette() {
    std::vector<QRgb> pal;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                pal.push_back(qRgb(r * 51, g * 51, b * 51));
    for (int i = 0; i < 40; ++i) {
        const int v = 4 + i * 6;
        pal.push_back(qRgb(v, v, v));
    }
    return pal;
}

uint8_t nearest(const std::vector<QRgb>& pal, QRgb c) {
    int best = 0;
    long bestDist = -1;
    for (size_t i = 0; i < pal.size(); ++i) {
        const long dr = qRed(pal[i]) - qRed(c), dg = qGreen(pal[i]) - qGreen(c), db = qBlue(pal[i]) - qBlue(c);
        const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = int(i);
        }
    }
    return uint8_t(best);
}

// LZW data of one frame, kept simple: 9-bit codes, a clear code before the
// table would grow past them, every pixel sent as its own literal code.
QByteArray lzw(const std::vector<uint8_t>& pixels) {
    QByteArray out;
    uint32_t bits = 0;
    int count = 0;
    const auto put = [&](int code) {
        bits |= uint32_t(code) << count;
        count += 9;
        while (count >= 8) {
            out.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    const int clear = 256, end = 257;
    int sinceClear = 0;
    put(clear);
    for (uint8_t px : pixels) {
        if (sinceClear == 254) { // the decoder's table would reach 512 entries
            put(clear);
            sinceClear = 0;
        }
        put(px);
        ++sinceClear;
    }
    put(end);
    if (count > 0)
        out.append(char(bits & 0xFF));
    return out;
}

void appendWord(QByteArray& a, int v) {
    a.append(char(v & 0xFF));
    a.append(char((v >> 8) & 0xFF));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out + "/frames");
    const std::vector<QRgb> pal = palette();

    QByteArray gif("GIF89a");
    appendWord(gif, kSize);
    appendWord(gif, kSize);
    gif.append(char(0xF7)); // global colour table of 256 entries
    gif.append(char(0));
    gif.append(char(0));
    for (QRgb c : pal) {
        gif.append(char(qRed(c)));
        gif.append(char(qGreen(c)));
        gif.append(char(qBlue(c)));
    }
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loop for ever

    for (int f = 0; f < kFrames; ++f) {
        const QImage img = drawFrame(f);
        img.save(QStringLiteral("%1/frames/wait%2.png").arg(out).arg(f + 1, 2, 10, QLatin1Char('0')));
        std::vector<uint8_t> pixels;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                pixels.push_back(nearest(pal, img.pixel(x, y)));
        gif.append("\x21\xF9\x04\x04", 4); // graphic control: dispose to background
        appendWord(gif, kDelayCs);
        gif.append(char(0));
        gif.append(char(0));
        gif.append(char(0x2C));
        appendWord(gif, 0);
        appendWord(gif, 0);
        appendWord(gif, kSize);
        appendWord(gif, kSize);
        gif.append(char(0));
        gif.append(char(8)); // minimum code size
        const QByteArray data = lzw(pixels);
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            gif.append(char(block.size()));
            gif.append(block);
        }
        gif.append(char(0));
    }
    gif.append(char(0x3B));
    QFile file(out + "/tuxwait.gif");
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(gif);
    return 0;
}
