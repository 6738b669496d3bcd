#pragma once
// The program's message box, input box and file dialogs. Every window goes
// through these four functions, so tests answer them by script instead of
// blocking, and can see what was shown.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

// Message-box styles (buttons | icon | default button), as the texts of the
// program give them, e.g. 48 = exclamation with OK, 292 = question, Yes/No, No preset.
enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    vbDefaultButton1 = 0,
    vbDefaultButton2 = 256,
    vbDefaultButton3 = 512,
    vbApplicationModal = 0,
    vbSystemModal = 4096,
};

// Message-box results.
enum MsgBoxResult : int {
    vbOK = 1,
    vbCancel = 2,
    vbAbort = 3,
    vbRetry = 4,
    vbIgnore = 5,
    vbYes = 6,
    vbNo = 7
};

// Shows a modal message box over the active window and answers the button
// pressed. Closing the box with Esc or its close button answers Cancel (or No /
// OK where the box has no Cancel), as users expect.
int MsgBox(const QString& text, int style = vbOKOnly, const QString& title = QStringLiteral(" Talvenor"));

// Asks for one line of text; the empty text when the user cancels.
QString InputBox(const QString& prompt, const QString& title = QStringLiteral(" Talvenor"),
                 const QString& defaultText = QString());

// What a file dialog is asked to show. Filters are pairs such as
// {"Talvenor Files (*.zhq)", "*.zhq"}; filterIndex counts from 1.
struct FileDialogRequest {
    QString title;
    QList<QPair<QString, QString>> filters;
    int filterIndex = 1;
    QString initialFolder;
    QString proposedName;         // file name or full path shown at first
    bool multiSelect = false;     // open dialog only
    bool confirmOverwrite = true; // save dialog only
    QWidget* owner = nullptr;     // the window it belongs to; else the active window
    // Where the dialog's frame goes when it is shown, from the rectangle of
    // its screen and the size of its frame; unset: centred on its owner.
    std::function<QPoint(const QRect& screen, const QSize& dialog)> place;
};

struct FileDialogResult {
    bool cancelled = true;
    QString folder;        // the chosen files' folder, no trailing slash
    QStringList fileNames; // names without folder, in the order chosen
    int filterIndex = 1;
    // Full path of the first chosen file (empty when cancelled).
    QString firstPath() const;
};

FileDialogResult OpenFileDialog(const FileDialogRequest& request);
FileDialogResult SaveFileDialog(const FileDialogRequest& request);

// Moves `window` by `place` (as FileDialogRequest::place) when it is next
// shown, in place of the toolkit's own placement.
void PlaceWhenShown(QWidget* window, std::function<QPoint(const QRect& screen, const QSize& window)> place);

// ---- test hook -------------------------------------------------------------

enum class UiKind { MessageBox, InputBox, OpenDialog, SaveDialog };

// One box or dialog the program asked to show.
struct UiRequest {
    UiKind kind = UiKind::MessageBox;
    QString text; // message or prompt
    QString title;
    int style = 0; // message boxes
    QString defaultText;
    FileDialogRequest dialog; // file dialogs
};

// How a script answers a request. For message boxes `button` (0 = the box's
// default button); for input boxes `text` (cancelled = true gives the empty
// text); for file dialogs `paths` (full paths) unless cancelled.
struct UiAnswer {
    int button = 0;
    QString text;
    QStringList paths;
    bool cancelled = false;
    int filterIndex = 0; // 0 = keep the request's
};

using UiScript = std::function<UiAnswer(const UiRequest&)>;

// With a script set, no window is shown: each request is recorded and answered
// by the script. A queued answer is used before the script. Without script,
// queue or display (the offscreen platform), boxes take their default answer.
void setUiScript(UiScript script);
void queueUiAnswer(const UiAnswer& answer);
void clearUiScript();
const std::vector<UiRequest>& uiRecord();
void clearUiRecord();
