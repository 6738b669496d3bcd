// The button's looks, read from rendered pixels: rest, hover, pressed,
// focus, disabled, and the properties that shape them.
#include "commandButtonTestWindow.h"
#include "support/screenshots.h"

#include <QDir>

namespace {

using Edge = ButtonPixels::Edge;

// Takes the active-group colour of the given role from the button's own palette and rebuilds it
// from rgb() as an opaque RGB colour, so it compares equal to colours read from pixels of an RGB32
// grab.
QColor role(const eCommand* b, QPalette::ColorRole r) {
    return QColor(b->palette().color(QPalette::Active, r).rgb());
}

// colorFromOle(0x00C00000) gives exactly this colour, as OleColours checks, because the low byte
// is red and the third byte blue.
const QColor kHoverBlue(0, 0, 0xC0); // the default hover colour 0xC00000 (BGR)

// Moves the mouse to (40, 12) inside the button and pumps events so the enter is handled before
// the next grab; the press and click tests use the same point, so they land where the hover was.
void hover(CommandButtonTestWindow& w) {
    QTest::mouseMove(w.button, QPoint(40, 12));
    QCoreApplication::processEvents();
}
// Moves the mouse to (200, 10) on the window, outside the button, and pumps events so the button
// handles the leave before the next grab.
void unhover(CommandButtonTestWindow& w) {
    QTest::mouseMove(&w, QPoint(200, 10));
    QCoreApplication::processEvents();
}

TEST(eCommandLooks, NewInstanceHasTheDefaults) {
    QWidget container;
    QFont containerFont(QStringLiteral("DejaVu Serif"), 11);
    container.setFont(containerFont);
    // Built with a parent so the Font default can be checked against the container's font rather
    // than the application font.
    eCommand b(&container);
    // At 15 twips to the pixel, 1215 / 15 = 81 and 375 / 15 = 25.
    EXPECT_EQ(b.size(), QSize(81, 25)); // 1215 x 375 twips
    EXPECT_TRUE(b.AlwaysHighlighted());
    EXPECT_EQ(b.BackColor(), 0x8000000Fu);
    EXPECT_EQ(b.Caption(), QStringLiteral("eCommand"));
    EXPECT_TRUE(b.Enabled());
    EXPECT_TRUE(b.FocusRect());
    EXPECT_EQ(b.Font(), containerFont);
    EXPECT_EQ(b.HoverColor(), 0x00C00000u);
    // A new button stays unloaded until load(), show() or ReadProperties runs, as the later tests
    // show.
    EXPECT_FALSE(b.isLoaded());
    // With every property at its default the written bag is empty; StoredPropertiesRoundTrip shows
    // that non-default values are written.
    EXPECT_TRUE(b.WriteProperties().isEmpty());

    // In design the raised edge shows whatever AlwaysHighlighted says.
    EXPECT_EQ(b.setAlwaysHighlighted(false), 0);
    // The button is grabbed without ever being shown, so it is still unloaded and
    // AlwaysHighlighted can still be changed; the background handed in is the palette's Button
    // colour.
    const ButtonPixels design{b.grab().toImage().convertToFormat(QImage::Format_RGB32),
                              role(&b, QPalette::Button)};
    EXPECT_EQ(design.edge(b.palette()), Edge::Raised);
}

TEST(eCommandLooks, DesignTimePropertiesAreReadOnlyAfterTheLoad) {
    // Both starting values are tried so that a refusal cannot be mistaken for a setter that
    // happens to leave the value unchanged.
    for (bool initial : {true, false}) {
        SCOPED_TRACE(initial);
        eCommand b;
        ASSERT_EQ(b.setAlwaysHighlighted(initial), 0);
        ASSERT_EQ(b.setFocusRect(initial), 0);
        // After load() the two design-time setters return ErrorPropertyReadOnly and leave their
        // values as they were.
        b.load();
        EXPECT_EQ(b.setAlwaysHighlighted(!initial), eCommand::ErrorPropertyReadOnly);
        EXPECT_EQ(b.setFocusRect(!initial), eCommand::ErrorPropertyReadOnly);
        EXPECT_EQ(b.AlwaysHighlighted(), initial);
        EXPECT_EQ(b.FocusRect(), initial);
        // Through the property system too: refused, value kept.
        b.setProperty("AlwaysHighlighted", !initial);
        EXPECT_EQ(b.AlwaysHighlighted(), initial);
    }
}

TEST(eCommandLooks, ShowingAnUnloadedButtonLoadsIt) {
    eCommand b;
    b.show();
    EXPECT_TRUE(b.isLoaded());
    // Showing loaded the button, so a design-time setter is now refused.
    EXPECT_EQ(b.setFocusRect(false), eCommand::ErrorPropertyReadOnly);
}

TEST(eCommandLooks, StoredPropertiesRoundTrip) {
    QWidget container;
    eCommand first(&container);
    QFont f(QStringLiteral("DejaVu Sans"), 8);
    f.setBold(true);
    // Every stored property gets a non-default value, so each one must be read in and then written
    // back out.
    const eCommand::PropertyBag bag = {
        {"AlwaysHighlighted", false}, {"BackColor", 0x00EEEEEEu}, {"Caption", "&close"},
        {"Enabled", false},           {"FocusRect", false},       {"Font", f.toString()},
        {"HoverColor", 0x000000FFu},
    };
    // ReadProperties also marks the button loaded.
    first.ReadProperties(bag);
    EXPECT_TRUE(first.isLoaded());
    EXPECT_FALSE(first.AlwaysHighlighted());
    EXPECT_EQ(first.BackColor(), 0x00EEEEEEu);
    EXPECT_EQ(first.Caption(), QStringLiteral("&close"));
    EXPECT_FALSE(first.Enabled());
    // Enabled false reaches the widget's own enabled state as well as the stored value.
    EXPECT_FALSE(first.isEnabled());
    EXPECT_FALSE(first.FocusRect());
    EXPECT_TRUE(first.Font().bold());
    EXPECT_EQ(first.HoverColor(), 0x000000FFu);
    // The ampersand in the caption marks the next letter, here c, as the access key.
    EXPECT_EQ(first.accessKey(), QChar('c'));

    // The bag is written in the fixed order listed below, and a second button that reads it must
    // write back an equal bag.
    const eCommand::PropertyBag saved = first.WriteProperties();
    QStringList names;
    for (const auto& [name, value] : saved)
        names << name;
    EXPECT_EQ(names, QStringList({"AlwaysHighlighted", "BackColor", "Caption", "Enabled", "FocusRect", "Font",
                                  "HoverColor"}));

    eCommand second(&container);
    second.ReadProperties(saved);
    EXPECT_EQ(second.WriteProperties(), saved);

    // Missing and unreadable values take their defaults.
    eCommand third(&container);
    // A string that is no colour cannot be read as BackColor, so it falls back to ColorButtonFace;
    // AlwaysHighlighted is absent and keeps its default true.
    third.ReadProperties({{"BackColor", "not a colour"}, {"Caption", "ok"}});
    EXPECT_EQ(third.BackColor(), eCommand::ColorButtonFace);
    EXPECT_TRUE(third.AlwaysHighlighted());
    EXPECT_EQ(third.Caption(), QStringLiteral("ok"));
}

// Values with the top bit set, 0x8000000F and 0x80000012, take the palette's Button and ButtonText
// colours; the others hold red in the low byte, green in the next and blue above it, so 0x000080FF
// gives red 0xFF, green 0x80 and blue 0x00.
TEST(eCommandLooks, OleColours) {
    QPalette pal;
    pal.setColor(QPalette::Button, QColor(1, 2, 3));
    pal.setColor(QPalette::ButtonText, QColor(4, 5, 6));
    EXPECT_EQ(eCommand::colorFromOle(0x8000000F, pal), QColor(1, 2, 3));
    EXPECT_EQ(eCommand::colorFromOle(0x80000012, pal), QColor(4, 5, 6));
    EXPECT_EQ(eCommand::colorFromOle(0x00C00000, pal), QColor(0, 0, 0xC0));
    EXPECT_EQ(eCommand::colorFromOle(0x00EEEEEE, pal), QColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(eCommand::colorFromOle(0x000080FF, pal), QColor(0xFF, 0x80, 0x00));
}

// Each look of a button that is not AlwaysHighlighted, and of one that is.
TEST(eCommandLooks, RestHoverPressedAndReleasedOutside) {
    // The test runs once for a plain button, whose raised edge shows only on hover, and once for
    // an AlwaysHighlighted button, whose raised edge shows at rest too.
    for (bool always : {false, true}) {
        SCOPED_TRACE(always ? "AlwaysHighlighted" : "plain");
        ButtonDesign design;
        design.alwaysHighlighted = always;
        CommandButtonTestWindow w(design);
        w.showActive();
        const QPalette pal = w.button->palette();
        const QColor text = role(w.button, QPalette::ButtonText);
        const Edge restEdge = always ? Edge::Raised : Edge::None;

        const ButtonPixels rest = pixelsOf(w);
        EXPECT_EQ(rest.edge(pal), restEdge);
        EXPECT_GT(rest.countOf(text), 0);
        EXPECT_EQ(rest.countOf(kHoverBlue), 0);
        // The caption's box at rest is the reference for the underline length and for the offset
        // of the pressed caption.
        const QRect restBox = rest.captionBox();
        ASSERT_FALSE(restBox.isEmpty());
        if (!always) zhqtest::saveScreenshot(rest.image, "ecommand-rest.png");

        hover(w);
        const ButtonPixels hovered = pixelsOf(w);
        EXPECT_EQ(hovered.edge(pal), Edge::Raised);
        EXPECT_GT(hovered.countOf(kHoverBlue), 0);
        // While hovered, the caption is drawn in the hover colour, so no pixel of the plain text
        // colour is left.
        EXPECT_EQ(hovered.countOf(text), 0);
        // Underlined: one unbroken line of the hover colour under the caption.
        EXPECT_GE(hovered.longestRun(kHoverBlue), restBox.width() * 8 / 10);
        EXPECT_LT(rest.longestRun(text), restBox.width() * 8 / 10);
        if (!always) zhqtest::saveScreenshot(hovered.image, "ecommand-hover.png");

        unhover(w);
        const ButtonPixels left = pixelsOf(w);
        EXPECT_EQ(left.edge(pal), restEdge);
        // Leaving must restore the rest image pixel for pixel, not only its edge.
        EXPECT_EQ(left.image, rest.image);

        hover(w);
        // While pressed, the edge is sunken and the caption moves one pixel right and one pixel
        // down.
        QTest::mousePress(w.button, Qt::LeftButton, {}, QPoint(40, 12));
        const ButtonPixels pressed = pixelsOf(w);
        EXPECT_EQ(pressed.edge(pal), Edge::Sunken);
        EXPECT_EQ(pressed.captionBox(), restBox.translated(1, 1));
        if (!always) zhqtest::saveScreenshot(pressed.image, "ecommand-pressed.png");

        // Dragged off and released outside: back to rest.
        QSignalSpy clicks(w.button, &eCommand::Click);
        QTest::mouseMove(&w, QPoint(200, 10));
        // In the button's own coordinates (180, -10) lies outside it, so this release must draw
        // the rest look and emit no Click, as the spy checks.
        QTest::mouseRelease(w.button, Qt::LeftButton, {}, QPoint(180, -10));
        QCoreApplication::processEvents();
        const ButtonPixels released = pixelsOf(w);
        EXPECT_EQ(released.edge(pal), restEdge);
        EXPECT_EQ(released.countOf(kHoverBlue), 0);
        EXPECT_EQ(released.captionBox(), restBox);
        EXPECT_EQ(clicks.count(), 0);
    }
}

TEST(eCommandLooks, ReleasedInsideShowsTheHoverLook) {
    // After a click released inside, the mouse is still over the button, so the raised hover look
    // stays and the caption is back where it was before the press.
    CommandButtonTestWindow w;
    w.showActive();
    hover(w);
    const ButtonPixels hovered = pixelsOf(w);
    QTest::mouseClick(w.button, Qt::LeftButton, {}, QPoint(40, 12));
    const ButtonPixels after = pixelsOf(w);
    EXPECT_EQ(after.edge(w.button->palette()), Edge::Raised);
    EXPECT_EQ(after.captionBox(), hovered.captionBox());
    EXPECT_GT(after.countOf(kHoverBlue), 0);
}

TEST(eCommandLooks, HiddenWhileHoveredComesBackAtRest) {
    CommandButtonTestWindow w;
    w.showActive();
    const QImage rest = w.look();
    hover(w);
    // The leave happens while the button is hidden; showing it again must still give the rest
    // image, not the hover image from before.
    w.button->hide();
    unhover(w);
    w.button->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.look(), rest);
}

TEST(eCommandLooks, FocusRectangleShownAndErased) {
    ButtonDesign design;
    design.focusRect = true;
    CommandButtonTestWindow w(design);
    w.showActive();
    const QColor text = role(w.button, QPalette::ButtonText);
    const ButtonPixels before = pixelsOf(w);
    // right and bottom are the last column and row of the outline, width - 1 - 3 and height - 1 -
    // 3, three pixels in from the far edges.
    const int right = w.button->width() - 4, bottom = w.button->height() - 4;

    w.button->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.button->hasFocus());
    const ButtonPixels focused = pixelsOf(w);
    zhqtest::saveScreenshot(focused.image, "ecommand-focus.png");
    // Dotted, three pixels in: every other pixel of the outline.
    EXPECT_EQ(focused.at(3, 3), text);
    EXPECT_EQ(focused.at(4, 3), focused.background);
    EXPECT_EQ(focused.at(5, 3), text);
    EXPECT_EQ(focused.at(3, 5), text);
    // This picks the dot at or left of right that shares column 3's odd parity: width 81 gives
    // right 77, already odd; width 80 gives right 76 and so column 75.
    EXPECT_EQ(focused.at(right - (right + 3) % 2, 3), text);
    EXPECT_EQ(focused.at(3, bottom - (bottom + 3) % 2), text);
    // One pixel left of the outline, and one pixel above it near the middle, stay background.
    EXPECT_EQ(focused.at(2, 3), focused.background);
    EXPECT_EQ(focused.at(w.button->width() / 2 + 1, 2), focused.background);

    w.edit->setFocus();
    QCoreApplication::processEvents();
    // Moving focus to the edit must erase the rectangle completely, back to the image taken before
    // focus.
    EXPECT_EQ(pixelsOf(w).image, before.image);
}

TEST(eCommandLooks, NoFocusRectangleWhenSwitchedOff) {
    CommandButtonTestWindow w; // FocusRect False
    w.showActive();
    const QImage before = w.look();
    w.button->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.button->hasFocus());
    // With FocusRect off, taking focus and losing it change no pixel.
    EXPECT_EQ(w.look(), before);
    w.edit->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.look(), before);
}

TEST(eCommandLooks, NewHoverColourShowsAtTheNextHover) {
    CommandButtonTestWindow w;
    w.showActive();
    hover(w);
    const QImage hovered = w.look();
    const QColor red(0xFF, 0, 0);
    // A new hover colour set while the mouse is over the button does not repaint the current
    // hover; only the next enter uses the new colour, red as colorFromOle reads 0x000000FF.
    w.button->setHoverColor(0x000000FF);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.look(), hovered);
    unhover(w);
    hover(w);
    const ButtonPixels again = pixelsOf(w);
    EXPECT_GT(again.countOf(red), 0);
    EXPECT_EQ(again.countOf(kHoverBlue), 0);
}

TEST(eCommandLooks, BackColourAndCaptionRepaint) {
    CommandButtonTestWindow w;
    w.showActive();
    // With ColorButtonFace the background takes the palette's Button colour, right into the corner
    // at (1, 1).
    w.button->setBackColor(eCommand::ColorButtonFace);
    const ButtonPixels face = pixelsOf(w);
    EXPECT_EQ(face.background, role(w.button, QPalette::Button));
    EXPECT_EQ(face.at(1, 1), face.background);
    EXPECT_EQ(face.edge(w.button->palette()), Edge::None); // no edge put up at rest
    const QRect saveBox = face.captionBox();
    // '&&' stands for one literal ampersand and '&S' marks the access key; the longer caption must
    // widen the caption box.
    w.button->setCaption(QStringLiteral("&Save && close"));
    EXPECT_GT(pixelsOf(w).captionBox().width(), saveBox.width());
}

TEST(eCommandLooks, DisabledCaptionIsGreyAndNeverHovers) {
    CommandButtonTestWindow w;
    w.showActive();
    const QImage enabled = w.look();
    // Disabling the widget directly is also reflected by the Enabled property.
    w.button->setEnabled(false);
    EXPECT_FALSE(w.button->Enabled());
    const ButtonPixels disabled = pixelsOf(w);
    EXPECT_NE(disabled.image, enabled);
    // The disabled caption is drawn in the palette's Dark colour instead of ButtonText.
    EXPECT_EQ(disabled.countOf(role(w.button, QPalette::ButtonText)), 0);
    EXPECT_GT(disabled.countOf(role(w.button, QPalette::Dark)), 0);
    zhqtest::saveScreenshot(disabled.image, "ecommand-disabled.png");

    hover(w);
    const ButtonPixels hovered = pixelsOf(w);
    // Hovering a disabled button shows neither an edge nor the hover colour.
    EXPECT_EQ(hovered.edge(w.button->palette()), Edge::None);
    EXPECT_EQ(hovered.countOf(kHoverBlue), 0);

    // Enabled again under the mouse: the hover look comes back.
    w.button->setEnabled(true);
    // Re-enabled with the mouse still over it, the button shows the hover colour again without the
    // mouse moving.
    EXPECT_GT(pixelsOf(w).countOf(kHoverBlue), 0);

    // A disabled parent leaves the stored value alone.
    w.setEnabled(false);
    EXPECT_TRUE(w.button->Enabled());
    EXPECT_FALSE(w.button->isEnabled());
    w.setEnabled(true);
}

TEST(eCommandLooks, FontChangeLaysTheCaptionOut) {
    CommandButtonTestWindow w;
    w.showActive();
    const QRect small = pixelsOf(w).captionBox();
    QFont big = w.button->font();
    big.setPointSize(big.pointSize() + 4);
    w.button->setFont(big);
    const QRect large = pixelsOf(w).captionBox();
    EXPECT_GT(large.height(), small.height());
    // Still centred vertically (within a pixel).
    EXPECT_LE(std::abs((large.top() + large.bottom()) - (small.top() + small.bottom())), 4);
}

} // namespace
