// Click and its reasons: the mouse, the access key, Space and Enter.
#include "commandButtonTestWindow.h"

#include <QApplication>

namespace {

using Edge = ButtonPixels::Edge;

// Click carries its reason as its first argument; this lists those reasons as ints in the order
// the clicks came.
QList<int> reasons(const QSignalSpy& spy) {
    QList<int> out;
    for (const QList<QVariant>& args : spy)
        out << args.at(0).value<eCommand::b2kClickReason>();
    return out;
}

// sendEvent hands the event straight to target, skipping focus and shortcut handling. The text is
// " " for Space and "\r" for every other key, which covers Return and Enter.
void sendKey(QWidget* target, QEvent::Type type, int key, bool autoRepeat = false,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    QKeyEvent e(type, key, mods, text, autoRepeat);
    QApplication::sendEvent(target, &e);
}

// Each case gives a caption, the key accessKeyOf must find (a null QChar for none) and the text
// shown. As the cases show, "&&" shows one &, the last lone & before a character names the key
// ("&a&b" gives b, "&&&x" gives &), and a trailing lone & leaves no key even after "&S".
TEST(eCommandClick, AccessKeyOfCaption) {
    const struct {
        const char* caption;
        QChar key;
        const char* shown;
    } cases[] = {
        {"&Save", 'S', "Save"},      {"in&stall", 's', "install"},
        {"&&", QChar(), "&"},        {"Save&", QChar(), "Save"},
        {"&", QChar(), ""},          {"a && b", QChar(), "a & b"},
        {"&&&x", '&', "&x"},         {"Save && &go", 'g', "Save & go"},
        {"&a&b", 'b', "ab"},         {"", QChar(), ""},
        {"&Save&", QChar(), "Save"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(eCommand::accessKeyOf(QString::fromLatin1(c.caption)), c.key);
        EXPECT_EQ(eCommand::displayedText(QString::fromLatin1(c.caption)), QString::fromLatin1(c.shown));
    }
    eCommand b;
    b.setCaption(QStringLiteral("&Save && close"));
    // The accessible name is the shown text, with the doubled & made single.
    EXPECT_EQ(b.accessibleName(), QStringLiteral("Save & close"));
}

TEST(eCommandClick, PrimaryButtonClicks) {
    CommandButtonTestWindow w;
    w.showActive();
    QSignalSpy clicks(w.button, &eCommand::Click);
    // Positions are relative to the button, so (40, 12) lies inside it; the click also gives the
    // button focus.
    QTest::mouseClick(w.button, Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_EQ(reasons(clicks), QList<int>{eCommand::b2kReasonMouse});
    EXPECT_TRUE(w.button->hasFocus());
}

TEST(eCommandClick, OtherButtonsShowThePressedLookOnly) {
    CommandButtonTestWindow w;
    w.showActive();
    QSignalSpy clicks(w.button, &eCommand::Click);
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseMove(w.button, QPoint(40, 12));
        QTest::mousePress(w.button, b, {}, QPoint(40, 12));
        // edge reads the button's outermost pixels: sunken is dark at top and left, light at
        // bottom and right.
        EXPECT_EQ(pixelsOf(w).edge(w.button->palette()), Edge::Sunken);
        QTest::mouseRelease(w.button, b, {}, QPoint(40, 12));
        EXPECT_EQ(pixelsOf(w).edge(w.button->palette()), Edge::Raised);
    }
    EXPECT_EQ(clicks.count(), 0);
}

TEST(eCommandClick, AccessKeyClicks) {
    CommandButtonTestWindow w;
    w.showActive();
    QSignalSpy clicks(w.button, &eCommand::Click);
    QSignalSpy otherClicks(w.other, &eCommand::Click);
    // Alt+S typed into the text box reaches the button through the S of "&Save"; Alt+C reaches
    // other through "&close".
    QTest::keyClick(w.edit, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(reasons(clicks), QList<int>{eCommand::b2kReasonAccessKey});
    EXPECT_TRUE(w.button->hasFocus());
    QTest::keyClick(w.edit, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(reasons(otherClicks), QList<int>{eCommand::b2kReasonAccessKey});
    // Alt+C clicks only other; the button keeps its one click.
    EXPECT_EQ(clicks.count(), 1);

    // Captions without an access key answer no key.
    for (const char* caption : {"&&", "Save&"}) {
        SCOPED_TRACE(caption);
        w.button->setCaption(QString::fromLatin1(caption));
        EXPECT_TRUE(w.button->accessKey().isNull());
        clicks.clear();
        for (Qt::Key k : {Qt::Key_S, Qt::Key_E, Qt::Key_Ampersand})
            QTest::keyClick(w.edit, k, Qt::AltModifier);
        EXPECT_EQ(clicks.count(), 0);
    }
}

TEST(eCommandClick, SpaceAndEnterClick) {
    CommandButtonTestWindow w;
    w.showActive();
    w.button->setFocus();
    QSignalSpy clicks(w.button, &eCommand::Click);
    // Click fires on the press; after the release, with the mouse away, the button shows no edge.
    for (Qt::Key k : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(k);
        sendKey(w.button, QEvent::KeyPress, k);
        EXPECT_EQ(pixelsOf(w).edge(w.button->palette()), Edge::Sunken);
        sendKey(w.button, QEvent::KeyRelease, k);
        EXPECT_EQ(pixelsOf(w).edge(w.button->palette()), Edge::None);
    }
    // Neither a plain letter nor Ctrl+Space clicks, so only the three keys above count.
    QTest::keyClick(w.button, Qt::Key_A);
    QTest::keyClick(w.button, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(reasons(clicks), QList<int>(3, eCommand::b2kReasonKeyboard));
}

TEST(eCommandClick, HeldSpaceRepeatsWhileStayingPressed) {
    CommandButtonTestWindow w;
    w.showActive();
    w.button->setFocus();
    QSignalSpy clicks(w.button, &eCommand::Click);
    const ButtonPixels rest = pixelsOf(w);

    sendKey(w.button, QEvent::KeyPress, Qt::Key_Space);
    const ButtonPixels pressed = pixelsOf(w);
    // Each repeated press clicks again while the repeated releases keep the pressed look: 1 + 3 =
    // 4 clicks.
    for (int i = 0; i < 3; ++i) { // the key's auto-repeat: release and press pairs
        sendKey(w.button, QEvent::KeyRelease, Qt::Key_Space, true);
        EXPECT_EQ(pixelsOf(w).image, pressed.image);
        sendKey(w.button, QEvent::KeyPress, Qt::Key_Space, true);
        EXPECT_EQ(pixelsOf(w).image, pressed.image);
    }
    EXPECT_EQ(reasons(clicks), QList<int>(4, eCommand::b2kReasonKeyboard));
    // Only the final, non-repeated release brings back the rest look, and it adds no click.
    sendKey(w.button, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(pixelsOf(w).image, rest.image);
    EXPECT_EQ(clicks.count(), 4);
}

TEST(eCommandClick, DisabledButtonRaisesNothing) {
    CommandButtonTestWindow w;
    w.showActive();
    // While disabled, the mouse, the access key and Space all leave Click silent.
    w.button->setEnabled(false);
    QSignalSpy clicks(w.button, &eCommand::Click);
    QTest::mouseClick(w.button, Qt::LeftButton, {}, QPoint(40, 12));
    QTest::keyClick(w.edit, Qt::Key_S, Qt::AltModifier);
    sendKey(w.button, QEvent::KeyPress, Qt::Key_Space);
    sendKey(w.button, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 0);
}

// A handler that disables its own button while Space is held: the release
// goes elsewhere, and the button must not stay sunken.
TEST(eCommandClick, DisabledByItsClickDoesNotStayPressed) {
    CommandButtonTestWindow w;
    w.showActive();
    w.button->setFocus();
    const QImage rest = w.look();
    // Disabling the button in its own Click takes its focus away, so the Space release goes to
    // another widget.
    QObject::connect(w.button, &eCommand::Click, w.button, [&w] { w.button->setEnabled(false); });
    sendKey(w.button, QEvent::KeyPress, Qt::Key_Space);
    EXPECT_FALSE(w.button->hasFocus());
    const ButtonPixels after = pixelsOf(w);
    EXPECT_EQ(after.edge(w.button->palette()), Edge::None);
    w.button->setEnabled(true);
    // The whole image must equal the one taken before the press.
    EXPECT_EQ(w.look(), rest) << "the caption is back at its rest place";
}

TEST(eCommandClick, ClickHandlerMayDeleteTheWindow) {
    auto* w = new CommandButtonTestWindow;
    w->showActive();
    // The handler queues the window's deletion; sendPostedEvents runs that deletion now, after the
    // click has returned.
    QObject::connect(w->button, &eCommand::Click, w, &QObject::deleteLater);
    QPointer<QWidget> alive(w);
    QTest::mouseClick(w->button, Qt::LeftButton, {}, QPoint(40, 12));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // QPointer turns null once the window is gone.
    EXPECT_TRUE(alive.isNull());
}

} // namespace
