/*
 * Converts between twips and pixels and keeps windows' places. RegFormDimensions either saves a
 * window's size, position and maximized state as twips in the settings or reads them back. When
 * nothing was stored it chooses a first-run size by screen width, and it pulls the frame onto the
 * screen's free area. Around that sit helpers that bound a window's size and later restore it,
 * hide its close button, widen it for its whole title, centre it over another window, test the
 * mouse against a control, flash a button's hover colours and lay a progress bar over a status-bar
 * panel.
 */
#include "app/core/windowutils.h"

#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/mainwindowlink.h"
#include "app/core/modHandleErr.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"

#include <QColor>
#include <QCursor>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVariant>
#include <QWidget>
#include <cmath>

// Rounds to the nearest pixel, halves away from zero.
int twipsToPixels(double twips) {
    return int(std::lround(twips / kTwipsPerPixel));
}

double pixelsToTwips(double pixels) {
    return pixels * kTwipsPerPixel;
}

// Each value is rounded on its own, so the right edge can differ by a pixel from rounding left
// plus width together.
QRect twipsToPixels(double left, double top, double width, double height) {
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

namespace {

// Falls back to the primary screen for a null window or one with no screen; callers still test for
// null.
QScreen* screenOf(const QWidget* window) {
    QScreen* screen = window ? window->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

// A stored value as a whole number of twips; text that is not a number is a
// conversion error, as with any bad number.
double storedNumber(const QString& windowName, const char* suffix) {
    // A missing entry reads as "0", so a window never saved yields zeros in every field, which
    // RegFormDimensions takes as the first run.
    const QString text = modRegistry::GetSetting(settings::kAppSettingsName, settings::kAppSettingsSection,
                                                 windowName + QLatin1String(suffix), QStringLiteral("0"));
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok) Raise(errTypeMismatch);
    return std::nearbyint(value); // halves to even
}

// For example, 1234.0 is saved as "1234" and 1234.5 as "1234.5".
QString twipsText(double value) {
    // Whole numbers have no decimal part.
    return value == std::floor(value) ? QString::number(qint64(value)) : QString::number(value);
}

// On the first run only the log-file pair is placed, at screen widths of 1024 pixels and more, and
// hidden below that. Later, all four corner controls are shown when the stored width reaches 14970
// twips, and all are hidden below it. Without a main-window link nothing happens.
void placeCloseControls(bool firstRun, int sw, double storedWidth) {
    MainWindowLink* link = mainWindowLink();
    if (!link) return;
    const MainWindowLink::CornerControls m = link->cornerControls();
    // Takes top before left, the reverse of move's order.
    const auto place = [](QWidget* w, int top, int left) {
        w->move(twipsToPixels(left), twipsToPixels(top));
    };
    if (firstRun) {
        if (sw < 1024) {
            m.picCloseLogfile->hide();
            m.cmdCloseLogfile->hide();
        } else {
            place(m.picCloseLogfile, 210, 12140);
            place(m.cmdCloseLogfile, 270, 12780);
        }
        return;
    }
    if (storedWidth >= 14970) {
        place(m.picCloseLogfile, 270, 12140);
        place(m.cmdCloseLogfile, 270, 12780);
        place(m.picLockStatus, 210, 15390);
        m.picLockStatus->show();
        place(m.cmdKey, 270, 16170);
    } else {
        m.picCloseLogfile->hide();
        m.cmdCloseLogfile->hide();
        m.picLockStatus->hide();
        m.cmdKey->hide();
    }
}

} // namespace

namespace modWindowPos {

// Answers twips, not pixels, for a screen of sw by sh pixels. A width of 0 or less, or above 2048,
// leaves width and height 0, which RegFormDimensions treats as no usable size.
QRect FirstRunGeometry(int sw, int sh) {
    constexpr double kFullWidth = 18600; // twips: 1240 pixels
    double w = 0, h = 0;
    // Below 800 pixels the window fills the screen, at 15 twips per pixel.
    if (sw >= 1 && sw <= 799) {
        w = sw * 15.0;
        h = sh * 15.0;
    } else if (sw == 800) {
        w = 12000;
        h = 9000;
    } else if (sw >= 801 && sw <= 1023) {
        w = sw * 15.0;
        h = 9000;
    } else if (sw >= 1024 && sw < 1280) {
        w = 15360;
        h = 9000;
    } else if (sw >= 1280 && sw <= 2048) {
        // Wide enough that the About button, the lock picture and the key
        // button at the right end of the top area show; centred.
        w = kFullWidth;
        h = 9000;
    }
    // Centres an 800 by 600 pixel area; sw 1024 gives nearbyint(224 / 2 * 15) = 1680 twips.
    double left = sw > 800 ? std::nearbyint((sw - 800) / 2.0 * 15) : 0;
    // The full-width case centres the window itself: sw 1280 gives (19200 - 18600) / 2 = 300 twips
    // in place of 3600 from the line above.
    if (w == kFullWidth) left = std::nearbyint((sw * 15.0 - w) / 2);
    // sh 768 gives 168 / 2 * 15 = 1260 twips; screens 600 high or less start at the top.
    const double top = sh > 600 ? std::nearbyint((sh - 600) / 2.0 * 15) : 0;
    return QRect(int(left), int(top), int(w), int(h));
}

// Moves but never resizes. Each axis is clamped so the frame lies inside available, and a frame
// larger than it gets its left or top edge on available's edge. An empty available area leaves the
// frame as it is.
QRect PullOntoScreen(const QRect& frame, const QRect& available) {
    if (available.isEmpty()) return frame;
    QRect r = frame;
    // QRect's right() is left + width - 1, hence the + 1. With available 0..1919 and a 400-wide
    // frame at 1800, maxLeft is 1520, so the frame moves to 1520.
    const int maxLeft = std::max(available.left(), available.right() + 1 - r.width());
    const int maxTop = std::max(available.top(), available.bottom() + 1 - r.height());
    r.moveLeft(std::clamp(r.left(), available.left(), maxLeft));
    r.moveTop(std::clamp(r.top(), available.top(), maxTop));
    return r;
}

// Reads the entries named after the window plus W, H, X, Y and State; State is 2 for maximized, as
// saved below.
StoredGeometry ReadGeometry(const QString& name) {
    StoredGeometry g;
    g.width = storedNumber(name, "W");
    g.height = storedNumber(name, "H");
    g.left = storedNumber(name, "X");
    g.top = storedNumber(name, "Y");
    g.state = int(storedNumber(name, "State"));
    return g;
}

// With fVerifyAndSave set it writes the window's present geometry, otherwise it reads it back and
// applies it. Keys come from objectName, so windows sharing a name share one stored geometry.
void RegFormDimensions(QWidget* frmF, bool fVerifyAndSave) {
    InnerProcedure(
        QStringLiteral("WindowPos.RegFormDimensions(frmF,fVerifyAndSave)"), {frmF, fVerifyAndSave}, [&] {
            const QScreen* screen = screenOf(frmF);
            const QSize screenSize = screen ? screen->geometry().size() : QSize();
            const int sw = screenSize.width();
            const int sh = screenSize.height();
            // Set on every call, saving or reading, from the screen width in pixels.
            gbLargeScreen = sw > 1024;
            const QString name = frmF->objectName();

            if (fVerifyAndSave) {
                // A minimized window saves nothing, so its last normal geometry stays stored.
                if (frmF->isMinimized()) return;
                // Width and height come from geometry, the client area, while X and Y come from
                // pos, the frame's corner.
                const QRect g = frmF->geometry();
                const QPoint pos = frmF->pos();
                const auto save = [&](const char* suffix, const QString& value) {
                    modRegistry::SaveSetting(settings::kAppSettingsName, settings::kAppSettingsSection,
                                             name + QLatin1String(suffix), value);
                };
                save("W", twipsText(pixelsToTwips(g.width())));
                save("H", twipsText(pixelsToTwips(g.height())));
                save("X", twipsText(pixelsToTwips(pos.x())));
                save("Y", twipsText(pixelsToTwips(pos.y())));
                // Only maximized is recorded, as 2; any other state is saved as 0.
                save("State", QString::number(frmF->isMaximized() ? 2 : 0));
                return;
            }

            const StoredGeometry stored = ReadGeometry(name);
            QRect target; // pixels
            // All four zero means nothing was stored, since a missing entry reads as 0.
            if (stored.width == 0 && stored.height == 0 && stored.left == 0 && stored.top == 0) {
                placeCloseControls(true, sw, 0);
                const QRect t = FirstRunGeometry(sw, sh);
                if (t.width() == 0) // no usable screen width: open at the minimum size
                    target = QRect(twipsToPixels(t.left()), twipsToPixels(t.top()), frmF->minimumWidth(),
                                   frmF->minimumHeight());
                else
                    target = twipsToPixels(t.left(), t.top(), t.width(), t.height());
            } else {
                placeCloseControls(false, sw, stored.width);
                target = twipsToPixels(stored.left, stored.top, stored.width, stored.height);
            }
            // Clears maximized and minimized so the window opens in its normal state at the target
            // size.
            frmF->setWindowState(frmF->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
            frmF->resize(target.size());
            const QSize actual = frmF->size(); // after the size limits
            const QRect available = screen ? screen->availableGeometry() : QRect();
            // Keeps the requested corner but the size the window actually took, then pulls that
            // frame onto the available area, e.g. a stored left beyond a now smaller screen.
            const QRect placed = PullOntoScreen(QRect(target.topLeft(), actual), available);
            frmF->move(placed.topLeft());
        });
}

} // namespace modWindowPos

namespace modMinMaxForm {
namespace {
// One slot only: a second SetMinMax replaces the first window's saved limits, so only the latest
// window can be restored.
struct Kept {
    QWidget* window = nullptr;
    QSize minimum, maximum;
};
Kept& kept() {
    static Kept k;
    return k;
}
} // namespace

void SetMinMax(QWidget* Form, int minWidth, int minHeight, int maxWidth, int maxHeight) {
    InnerProcedure(QStringLiteral("modMinMaxForm.SetMinMax(Form,minWidth,minHeight,maxWidth,maxHeight)"),
                   {Form, minWidth, minHeight, maxWidth, maxHeight}, [&] {
                       // Saves the old limits before changing them, for UnloadMinMax to put back.
                       kept() = {Form, Form->minimumSize(), Form->maximumSize()};
                       Form->setMinimumSize(minWidth, minHeight);
                       Form->setMaximumSize(maxWidth, maxHeight);
                   });
}

void UnloadMinMax(QWidget* Form) {
    InnerProcedure(QStringLiteral("modMinMaxForm.UnloadMinMax(Form)"), {Form}, [&] {
        // Another window, or a second call after the slot was cleared, changes nothing.
        if (kept().window != Form) return;
        Form->setMinimumSize(kept().minimum);
        Form->setMaximumSize(kept().maximum);
        kept() = {};
    });
}
} // namespace modMinMaxForm

namespace modForms {
// CustomizeWindowHint makes the window system honour the hints set here; the title bar is kept.
void ShowCloseButton(QWidget* window, bool bShowButton) {
    InnerProcedure(QStringLiteral("modForms.ShowCloseButton(hwnd,bShowButton)"), {window, bShowButton}, [&] {
        const bool visible = window->isVisible();
        Qt::WindowFlags flags = window->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        flags.setFlag(Qt::WindowCloseButtonHint, bShowButton);
        window->setWindowFlags(flags);
        if (visible) window->show(); // changing the flags hides a window
    });
}

// Measures the caption as the window system will show it, plus room for the frame's decorations.
int WholeTitleWidth(const QWidget* window) {
    // The program sets no display name, so the window system gets the
    // caption as it is; Qt puts the program's name in place of an empty one.
    QString title = window->windowTitle();
    if (title.isEmpty()) title = QCoreApplication::applicationName();
    // Window managers draw titles in a bold face, often smaller than the
    // program's own font: measuring in the program's font, bold, errs on the
    // side of room. The frame shows an icon and up to three buttons.
    QFont font = window->font();
    font.setBold(true);
    // Four 24-pixel slots plus 16 make 112; a title measuring 200 pixels asks for 312.
    constexpr int kFrameDecorations = 4 * 24 + 16;
    return QFontMetrics(font).horizontalAdvance(title) + kFrameDecorations;
}

// Only widens, since a window already wide enough keeps its width. A fixed-width window, with
// equal minimum and maximum, gets both limits moved, because resize alone could not pass them.
// Answers the width the window ends with, which a maximum may still cap.
int WidenForTitle(QWidget* window) {
    const int needed = WholeTitleWidth(window);
    if (window->width() >= needed) return window->width();
    if (window->minimumWidth() == window->maximumWidth())
        window->setFixedWidth(needed);
    else
        window->resize(needed, window->height());
    return window->width();
}
} // namespace modForms

// Centres window over the frame of over, 1020 twips below the exact centre. Without over it is
// centred on the primary screen's available area, and with no screen it stays where it is.
void PlaceOver(QWidget* window, const QWidget* over) {
    // Before the window is first shown its frame may not yet include decorations, so the larger of
    // frame and client size is taken.
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    if (over) {
        const QRect o = over->frameGeometry();
        window->move(o.left() + (o.width() - size.width()) / 2,
                     o.top() + (o.height() - size.height()) / 2 + twipsToPixels(1020));
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        window->move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

// Uses the first visible top-level window named Mainfrm; when none is visible the dialog is
// centred on the primary screen.
void PlaceOverMainWindow(QWidget* dialog) {
    const QWidget* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("Mainfrm") && w->isVisible()) {
            main = w;
            break;
        }
    }
    PlaceOver(dialog, main);
}

namespace modMousePositions {
// 0 answers x and 1 answers y, in global screen pixels; any other value answers 0.
int MousePosition(int ChosenCoordinate) {
    return InnerProcedure(QStringLiteral("modMousePositions.MousePosition(ChosenCoordinate)"),
                          {ChosenCoordinate}, [&] {
                              const QPoint p = QCursor::pos();
                              return ChosenCoordinate == 0 ? p.x() : ChosenCoordinate == 1 ? p.y() : 0;
                          });
}

bool MouseHasLeftObject(QWidget* Frm, QWidget* AnyFormObject) {
    return InnerProcedure(QStringLiteral("modMousePositions.MouseHasLeftObject(Frm,AnyFormObject)"),
                          {Frm, AnyFormObject}, [&] {
                              // Works in global coordinates, so the control's place inside its
                              // window does not matter. For a control at global x 100 that is 80
                              // wide, x 180 is inside and 181 has left.
                              const QPoint topLeft = AnyFormObject->mapToGlobal(QPoint(0, 0));
                              const int x = MousePosition(0);
                              const int y = MousePosition(1);
                              // The edge counts as inside.
                              return x < topLeft.x() || x > topLeft.x() + AnyFormObject->width() ||
                                     y < topLeft.y() || y > topLeft.y() + AnyFormObject->height();
                          });
}
} // namespace modMousePositions

namespace basSevCommand {
// Saves the three colours first, because the hover colours are written into the same properties.
// Then it repaints at once rather than scheduling, so the change shows before the 512 wait, and
// afterwards puts the saved colours back.
void HighlightButton(QObject* cmdObject) {
    InnerProcedure(QStringLiteral("basSevCommand.HighlightButton(cmdObject)"), {cmdObject}, [&] {
        const QVariant fore = cmdObject->property("ForeColor");
        const QVariant from = cmdObject->property("BackColorFrom");
        const QVariant to = cmdObject->property("BackColorTo");
        cmdObject->setProperty("ForeColor", cmdObject->property("ForeColorHover"));
        cmdObject->setProperty("BackColorFrom", cmdObject->property("HoverColorFrom"));
        cmdObject->setProperty("BackColorTo", cmdObject->property("HoverColorTo"));
        if (auto* widget = qobject_cast<QWidget*>(cmdObject)) widget->repaint();
        modLinux::Wait(512);
        cmdObject->setProperty("ForeColor", fore);
        cmdObject->setProperty("BackColorFrom", from);
        cmdObject->setProperty("BackColorTo", to);
        if (auto* widget = qobject_cast<QWidget*>(cmdObject)) widget->repaint();
    });
}
} // namespace basSevCommand

namespace modPrgb2Statb {
void SetProgressBarToStatusBar(QProgressBar* pbar, QStatusBar* sbar, int nPanel) {
    InnerProcedure(QStringLiteral("Prgb2Statb.SetProgressBarToStatusBar(hWnd_PBar,hWnd_SBar,nPanel)"),
                   {pbar, sbar, nPanel}, [&] {
                       // The last direct child whose panelIndex equals nPanel gives the rectangle;
                       // with no match the bar goes to (1, 0) with zero size.
                       QRect r;
                       // The panels are the bar's children that know their position.
                       for (QWidget* panel : sbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                           if (panel->property("panelIndex").toInt() == nPanel) r = panel->geometry();
                       // After reparenting, the bar's geometry is relative to the status bar, as
                       // the panel's already is.
                       pbar->setParent(sbar);
                       // Inset by one pixel on each side, so a panel at 300 that is 120 wide gives
                       // a bar at 301 that is 118 wide; max stops a panel under 2 pixels from
                       // giving a negative width.
                       pbar->setGeometry(r.left() + 1, r.top(), std::max(0, r.width() - 2), r.height());
                       pbar->show();
                       // Keeps the bar above the panel it covers, which is its sibling under the
                       // same parent.
                       pbar->raise();
                   });
}
} // namespace modPrgb2Statb
