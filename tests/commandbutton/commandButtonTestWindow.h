// A small window with eCommand buttons, built the way the program's windows
// build theirs, and pixel helpers for reading the buttons' looks.
#pragma once

// Mouse events go through the window, as the desktop delivers them: the
// window finds the widget under the cursor, sends enter and leave, and keeps
// the pressed button's grab.
#define QTEST_QPA_MOUSE_HANDLING

#include "controls/commandbutton/eCommand.h"

#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

struct ButtonDesign {
    QString caption = QStringLiteral("&Save");
    bool alwaysHighlighted = false;
    bool focusRect = false;
    quint32 backColor = 0x00EEEEEE;
};

// The window: a button at (20, 20), a second button below it and a text box,
// so the mouse and the focus have somewhere else to go.
class CommandButtonTestWindow : public QWidget {
public:
    explicit CommandButtonTestWindow(const ButtonDesign& design = {}) {
        resize(240, 140);
        button = new eCommand(this);
        button->move(20, 20);
        apply(button, design);
        other = new eCommand(this);
        other->move(20, 60);
        apply(other, ButtonDesign{QStringLiteral("&close"), true, true, eCommand::ColorButtonFace});
        edit = new QLineEdit(this);
        edit->setGeometry(20, 100, 120, 24);
        button->load();
        other->load();
    }

    static void apply(eCommand* b, const ButtonDesign& d) {
        b->setCaption(d.caption);
        EXPECT_EQ(b->setAlwaysHighlighted(d.alwaysHighlighted), 0);
        EXPECT_EQ(b->setFocusRect(d.focusRect), 0);
        b->setBackColor(d.backColor);
    }

    // Shows the window, active, with the mouse away from the button.
    void showActive() {
        show();
        activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(this));
        edit->setFocus();
        // The platform may put the cursor of an earlier window over the new
        // one; a real move (Qt drops a move to the same spot) settles it.
        QTest::mouseMove(this, QPoint(201, 11));
        QTest::mouseMove(this, QPoint(200, 10));
        QCoreApplication::processEvents();
    }

    QImage look() const { return button->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    eCommand* button = nullptr;
    eCommand* other = nullptr;
    QLineEdit* edit = nullptr;
};

// The pixels of a rendered button.
struct ButtonPixels {
    QImage image;
    QColor background;

    // Colours compare by their RGB value: a palette's colour may be held in
    // another of Qt's colour models (HSV, CMYK) and then differs from an RGB one.
    QColor at(int x, int y) const { return QColor(image.pixel(x, y)); }

    // Where the caption's pixels lie (anything but the background, inside
    // the edge and the focus rectangle).
    QRect captionBox() const {
        QRect box;
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 4; x < image.width() - 4; ++x)
                if (QRgb(image.pixel(x, y)) != background.rgb()) box |= QRect(x, y, 1, 1);
        return box;
    }

    int countOf(const QColor& c) const {
        int n = 0;
        for (int y = 1; y < image.height() - 1; ++y)
            for (int x = 1; x < image.width() - 1; ++x)
                n += QRgb(image.pixel(x, y)) == c.rgb();
        return n;
    }

    // The longest horizontal run of one colour inside the caption box.
    int longestRun(const QColor& c) const {
        int best = 0;
        for (int y = 1; y < image.height() - 1; ++y) {
            int run = 0;
            for (int x = 1; x < image.width() - 1; ++x) {
                run = QRgb(image.pixel(x, y)) == c.rgb() ? run + 1 : 0;
                best = qMax(best, run);
            }
        }
        return best;
    }

    enum class Edge { None, Raised, Sunken, Other };
    Edge edge(const QPalette& pal) const {
        const QRgb light = pal.color(QPalette::Active, QPalette::Light).rgb();
        const QRgb dark = pal.color(QPalette::Active, QPalette::Dark).rgb();
        const QRgb bg = background.rgb();
        const int w = image.width(), h = image.height();
        const QRgb top = image.pixel(w / 2, 0), left = image.pixel(0, h / 2),
                   bottom = image.pixel(w / 2, h - 1), right = image.pixel(w - 1, h / 2);
        if (top == bg && left == bg && bottom == bg && right == bg) return Edge::None;
        if (top == light && left == light && bottom == dark && right == dark) return Edge::Raised;
        if (top == dark && left == dark && bottom == light && right == light) return Edge::Sunken;
        return Edge::Other;
    }
};

inline ButtonPixels pixelsOf(const CommandButtonTestWindow& w) {
    return {w.look(), eCommand::colorFromOle(w.button->BackColor(), w.button->palette())};
}
