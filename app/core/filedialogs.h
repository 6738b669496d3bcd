#pragma once
// The open and save dialogs of the log archives, on top of the program's one
// file-dialog service (uiservices.h), so tests answer them by script.

#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>

class QWidget;

namespace modZIRUVCommonDialog {

// Dialog flags as the callers pass them.
inline constexpr uint32_t OFN_HIDEREADONLY = 0x4;
inline constexpr uint32_t OFN_ALLOWMULTISELECT = 0x200;
inline constexpr uint32_t OFN_CREATEPROMPT = 0x2000;
inline constexpr uint32_t OFN_EXPLORER = 0x80000;
inline constexpr uint32_t OFN_NODEREFERENCELINKS = 0x100000;
inline constexpr uint32_t OFN_LONGNAMES = 0x200000;
inline constexpr uint32_t kDefaultFlags = 0x382204;

// The open-file record: the caller fills filter, index, proposed name,
// initial folder, title and flags; ShowOpen fills in the choice.
struct OpenFileName {
    QList<QPair<QString, QString>> lpstrFilter; // (description, pattern) pairs
    int nFilterIndex = 1;
    QString lpstrFile;      // in: proposed name; out: the chosen path (the first one)
    QString lpstrFileTitle; // out: the chosen file's name (one file only)
    QString lpstrInitialDir;
    QString lpstrTitle;
    uint32_t Flags = 0;
    int nFileOffset = 0; // out: where the name starts in lpstrFile
};
extern OpenFileName gOFN;

struct OpenDialogResult {
    int16_t nFileCount = 0;
    QStringList sFileNames; // names without folder
    QString sFolder;        // one file: with trailing "/"; several: without
    bool bCancelled = true;
};

// At most this many names are taken from one multiple selection.
inline constexpr int kMaxFiles = 200;

// Shows the open dialog described by gOFN, centred on `owner` (centerForm)
// or on the screen. More than 200 chosen files raise a range error.
OpenDialogResult ShowOpen(QWidget* owner, bool centerForm);

// Where a dialog of `dialog` size goes to be centred on `owner` / `screen`
// (halves rounded to even).
QPoint WinProcCenterForm(const QRect& owner, const QSize& dialog);
QPoint WinProcCenterScreen(const QSize& screen, const QSize& dialog);

} // namespace modZIRUVCommonDialog

namespace modCD {

// The save dialog of the log: filter list of all files, ".pzv", ".qyb" and
// ".zhq" files, title " Save logfile...", asks before replacing a file. True
// with `fileName` set to the chosen full path; false (names unchanged) when
// cancelled or failed. A chosen path whose folder does not exist, or a file
// that cannot be written, is refused: `refusal` (when given) then says why,
// with the path and the system's reason; it is left alone on a cancel.
bool ShowSaveDialog(QWidget* owner, QString& fileName, int16_t& filterIndex, QString* refusal = nullptr);

// The filters of the save dialog, in the order of their indexes (1-4).
QList<QPair<QString, QString>> saveFilters();

} // namespace modCD
