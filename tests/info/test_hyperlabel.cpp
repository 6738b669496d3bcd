// The hyperlink label: layout, targets, hover look and the visited state.
#include "app/core/windowutils.h"
#include "app/info/cHyperLabel.h"
#include "platform/shell/shell.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
// A 200 by 20 box at x 100 inside a 400 by 100 window, so its centre is x 200. It has dark blue
// text and is bound to the label together with a caption.
struct LinkBox {
    QWidget window;
    QWidget* box = new QWidget(&window);
    cHyperLabel link;
    LinkBox() {
        window.resize(400, 100);
        box->setGeometry(100, 10, 200, 20);
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, QColor(0, 0, 192));
        box->setPalette(palette);
        link.setHyperlabel(box);
        link.LinkCaption = QStringLiteral("https://www.corvalis.example/");
    }
};
} // namespace

// InitHyperLabel raises any margin below 30, negatives included, to 30 and leaves larger ones as
// they are.
TEST(HyperLabelTest, SmallMarginsAreRaisedTo30) {
    const int cases[][2] = {{10, 30}, {-5, 30}, {29, 30}, {30, 30}, {350, 350}};
    for (const auto& c : cases) {
        LinkBox b;
        b.link.MarginX = c[0];
        b.link.MarginY = c[0];
        b.link.InitHyperLabel();
        EXPECT_EQ(b.link.MarginX, c[1]) << c[0];
        EXPECT_EQ(b.link.MarginY, c[1]) << c[0];
    }
}

TEST(HyperLabelTest, PrefixesAddedInLowerCaseAndKeptInAnyCase) {
    struct Case {
        int type;
        const char* url;
        const char* target;
    };
    // Type 0 adds a lower-case http prefix unless an http or https prefix is present in any case.
    // Type 1 adds mailto unless it is already there, even in front of a web address. Type 2 passes
    // the text through, and an empty URL stays empty.
    const Case cases[] = {
        {0, "www.qt.io", "http://www.qt.io"},
        {0, "HTTP://www.qt.io", "HTTP://www.qt.io"},
        {0, "Https://www.qt.io/", "Https://www.qt.io/"},
        {1, "support@corvalis.example", "mailto:support@corvalis.example"},
        {1, "MailTo:support@corvalis.example", "MailTo:support@corvalis.example"},
        {1, "http://www.qt.io", "mailto:http://www.qt.io"},
        {2, "www.qt.io", "www.qt.io"},
        {0, "", ""},
    };
    for (const Case& c : cases) {
        cHyperLabel link;
        link.LinkType = c.type;
        link.LinkURL = QString::fromLatin1(c.url);
        EXPECT_EQ(link.Target(), QString::fromLatin1(c.target)) << c.url;
        EXPECT_EQ(link.LinkURL, QString::fromLatin1(c.url)) << "the stored property stays";
    }
}

// The resting colour is captured on the first Enter, not at layout. The red set after
// InitHyperLabel is therefore what Leave restores, and the second Enter must not overwrite it with
// the hover black.
TEST(HyperLabelTest, HoverOnceAndLeaveRestoresTheColourSeenBefore) {
    LinkBox b;
    b.link.BoldOnHover = false;
    b.link.InitHyperLabel();
    b.link.HoverColor = Qt::black;
    QPalette palette = b.box->palette();
    palette.setColor(QPalette::WindowText, Qt::red); // changed after the layout
    b.box->setPalette(palette);
    const QRect before = b.box->geometry();
    b.link.Enter();
    EXPECT_EQ(b.link.textColor(), QColor(Qt::black));
    b.link.Enter(); // a second move inside changes nothing
    EXPECT_TRUE(b.link.hovering());
    EXPECT_EQ(b.box->geometry(), before);
    b.link.Leave();
    EXPECT_FALSE(b.link.hovering());
    EXPECT_EQ(b.link.textColor(), QColor(Qt::red));
}

// The Recorder logs each shell request and reports success according to opened. Visited is set
// only on success, and a label with no URL sends no request.
TEST(HyperLabelTest, VisitedUnlessTheShellOpenedNothing) {
    for (bool opened : {false, true}) {
        LinkBox b;
        b.link.LinkURL = QStringLiteral("https://www.qt.io/");
        b.link.InitHyperLabel();
        zhq::shell::Recorder shell(opened);
        b.link.Enter();
        b.link.Click();
        ASSERT_EQ(shell.requests.size(), 1u);
        EXPECT_EQ(shell.requests[0].target, "https://www.qt.io/");
        EXPECT_EQ(b.link.visited(), opened);
        // Opened: back to the resting look at once; else the hover look stays.
        EXPECT_EQ(b.link.hovering(), !opened);
        if (opened) {
            b.link.Enter();
            EXPECT_EQ(b.link.textColor(), b.link.VisitedHoverColor);
        }
    }
    cHyperLabel empty;
    zhq::shell::Recorder shell;
    empty.Click();
    EXPECT_TRUE(shell.requests.empty());
    EXPECT_FALSE(empty.visited());
}

TEST(HyperLabelTest, BoldGrowsAndShrinksAroundTheCentre) {
    LinkBox b;
    b.link.BoldOnHover = true;
    b.link.InitHyperLabel();
    const QRect rest = b.box->geometry();
    b.link.Enter();
    const QRect hover = b.box->geometry();
    EXPECT_GT(hover.width(), rest.width());
    // Comparing left + right sums checks the centre. A tolerance of one pixel allows for halving
    // an odd width change.
    EXPECT_LE(std::abs((hover.left() + hover.right()) - (rest.left() + rest.right())), 1);
    EXPECT_TRUE(b.box->font().bold());
    b.link.Leave();
    EXPECT_FALSE(b.box->font().bold());
    EXPECT_EQ(b.box->width(), rest.width());
    EXPECT_LE(std::abs(b.box->x() - rest.x()), 1);
}

TEST(HyperLabelTest, LayoutFitsTheUnderlinedCaptionAndKeepsTheCentre) {
    LinkBox b;
    b.link.MarginX = 350;
    b.link.MarginY = 80;
    b.link.BoldOnHover = false;
    const int centre = b.box->x() + b.box->width() / 2;
    b.link.InitHyperLabel();
    const QFontMetrics metrics(b.box->font());
    EXPECT_TRUE(b.box->font().underline());
    // The width is the caption's advance plus MarginX converted from twips. The centre is kept
    // within one pixel, while MarginY is not checked here.
    EXPECT_EQ(b.box->width(), metrics.horizontalAdvance(b.link.LinkCaption) + twipsToPixels(350));
    EXPECT_LE(std::abs(b.box->x() + b.box->width() / 2 - centre), 1);
}
