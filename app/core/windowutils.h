#pragma once
// Window utilities: the one twips <-> pixels conversion of the program, the
// main window's geometry memory and size limits, and small helpers several
// windows share (close button, cursor position, button flash, progress bar in
// a status panel).
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QObject;
class QProgressBar;
class QStatusBar;
class QWidget;

// Window positions and sizes are given in twips: 15 twips are one pixel.
inline constexpr int kTwipsPerPixel = 15;
int twipsToPixels(double twips);
double pixelsToTwips(double pixels);
QRect twipsToPixels(double left, double top, double width, double height);

namespace modWindowPos {
// Geometry as stored, in twips; state 0 normal, 2 maximized.
struct StoredGeometry {
    double width = 0, height = 0, left = 0, top = 0;
    int state = 0;
};
// Save (true) or restore (false) the window's size, place and state in the
// per-user settings store, keyed by the window's object name. Restoring pulls
// a window that would lie off every screen back onto the nearest one, and a
// window saved maximized reopens in the normal state at that geometry.
void RegFormDimensions(QWidget* frmF, bool fVerifyAndSave);
// The first-run size and place (twips) for a screen of sw x sh pixels; a
// width of 0 means "none" (the window then opens at its minimum size).
QRect FirstRunGeometry(int sw, int sh);
// Moves a rectangle (pixels) so that it overlaps the available area enough to
// be grabbed; unchanged when it already does.
QRect PullOntoScreen(const QRect& frame, const QRect& available);
StoredGeometry ReadGeometry(const QString& windowName);
} // namespace modWindowPos

namespace modMinMaxForm {
// Limits the window's size (pixels) until UnloadMinMax gives the old limits back.
void SetMinMax(QWidget* Form, int minWidth, int minHeight, int maxWidth, int maxHeight);
void UnloadMinMax(QWidget* Form);
} // namespace modMinMaxForm

namespace modForms {
// Removes (false) or restores (true) the window's close button.
void ShowCloseButton(QWidget* window, bool bShowButton);
// The width (pixels) a window needs for the window manager to show its whole
// title: the caption as the window system receives it, measured in the bold
// title font, plus room for the frame's icon and buttons.
int WholeTitleWidth(const QWidget* window);
// Widens a window that is narrower than WholeTitleWidth (a fixed-size window
// keeps its height); returns the width it has then.
int WidenForTitle(QWidget* window);
} // namespace modForms

// Places a window over another: centred across, 1020 twips below its centre;
// on the screen's centre when there is no other window.
void PlaceOver(QWidget* window, const QWidget* over);
// The same over the main window, when it is shown.
void PlaceOverMainWindow(QWidget* dialog);

namespace modMousePositions {
// The cursor position in screen pixels: selector 0 = x, 1 = y, else 0.
int MousePosition(int ChosenCoordinate);
// True when the cursor lies outside the control (its edge counts as inside).
bool MouseHasLeftObject(QWidget* Frm, QWidget* AnyFormObject);
} // namespace modMousePositions

namespace basSevCommand {
// Shows the button's hover colours for 512 ms, then its own colours again.
// Works on any widget with the colour properties ForeColor, BackColorFrom,
// BackColorTo, ForeColorHover, HoverColorFrom and HoverColorTo.
void HighlightButton(QObject* cmdObject);
} // namespace basSevCommand

namespace modPrgb2Statb {
// Puts the progress bar inside panel nPanel (from 1) of the status bar.
void SetProgressBarToStatusBar(QProgressBar* pbar, QStatusBar* sbar, int nPanel);
} // namespace modPrgb2Statb
