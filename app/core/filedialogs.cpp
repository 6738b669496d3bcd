/*
 * Maps the open-file record gOFN and the log's save request onto the program's file-dialog
 * service, and computes where a dialog is centred. ShowOpen builds a FileDialogRequest with a
 * placement callback from gOFN, runs OpenFileDialog and writes the choice back into gOFN and its
 * result. ShowSaveDialog runs SaveFileDialog, then refuses a missing folder or an unwritable file.
 * ShowOpen reports and rethrows errors, while ShowSaveDialog answers false.
 */
#include "app/core/filedialogs.h"

#include "app/core/modHuntERR31.h"
#include "app/core/uiservices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace modZIRUVCommonDialog {

OpenFileName gOFN;

namespace {
int roundHalfEven(double v) {
    // std::nearbyint uses the current rounding mode, which by default is half to even: 2.5 gives 2
    // and 3.5 gives 4.
    return int(std::nearbyint(v));
}
} // namespace

QPoint WinProcCenterForm(const QRect& owner, const QSize& dialog) {
    // For example, owner left 100, owner width 301 and dialog width 200 give 100 + 150.5 - 100 =
    // 150.5, which rounds to 150.
    return {roundHalfEven(owner.left() + owner.width() / 2.0 - dialog.width() / 2.0),
            roundHalfEven(owner.top() + owner.height() / 2.0 - dialog.height() / 2.0)};
}

QPoint WinProcCenterScreen(const QSize& screen, const QSize& dialog) {
    return {roundHalfEven(screen.width() / 2.0 - dialog.width() / 2.0),
            roundHalfEven(screen.height() / 2.0 - dialog.height() / 2.0)};
}

OpenDialogResult ShowOpen(QWidget* owner, bool centerForm) {
    try {
        if (gOFN.Flags == 0) gOFN.Flags = kDefaultFlags;
        FileDialogRequest request;
        request.title = gOFN.lpstrTitle;
        request.filters = gOFN.lpstrFilter;
        request.filterIndex = gOFN.nFilterIndex;
        request.initialFolder = gOFN.lpstrInitialDir;
        request.proposedName = gOFN.lpstrFile;
        request.multiSelect = (gOFN.Flags & OFN_ALLOWMULTISELECT) != 0;
        request.owner = owner;
        if (centerForm && owner) {
            // A QPointer, since the callback may run after the owner is gone; the dialog is then
            // centred on the screen instead.
            const QPointer<QWidget> over(owner);
            request.place = [over](const QRect& screen, const QSize& dialog) {
                return over ? WinProcCenterForm(over->frameGeometry(), dialog)
                            : screen.topLeft() + WinProcCenterScreen(screen.size(), dialog);
            };
        } else {
            request.place = [](const QRect& screen, const QSize& dialog) {
                // WinProcCenterScreen gives an offset within the screen, so the screen's top-left
                // is added for a screen not at the origin.
                return screen.topLeft() + WinProcCenterScreen(screen.size(), dialog);
            };
        }
        const FileDialogResult chosen = OpenFileDialog(request);

        OpenDialogResult result;
        // On a cancel gOFN is left unchanged, and the default result keeps bCancelled true with no
        // names.
        if (chosen.cancelled || chosen.fileNames.isEmpty()) return result; // cancelled: nothing chosen
        if (chosen.fileNames.size() > kMaxFiles) Raise(errSubscript);
        gOFN.nFilterIndex = chosen.filterIndex;
        gOFN.lpstrFile = chosen.firstPath();
        // For one file, sFolder gets a trailing slash and nFileOffset points past it: folder /data
        // gives /data/ and offset 6. Several files keep the folder as given and clear
        // lpstrFileTitle.
        if (chosen.fileNames.size() == 1) {
            result.sFolder =
                chosen.folder.endsWith(QLatin1Char('/')) ? chosen.folder : chosen.folder + QLatin1Char('/');
            gOFN.nFileOffset = int(result.sFolder.size());
            gOFN.lpstrFileTitle = chosen.fileNames.first();
        } else {
            result.sFolder = chosen.folder;
            gOFN.nFileOffset = int(chosen.folder.size());
            gOFN.lpstrFileTitle.clear();
        }
        result.sFileNames = chosen.fileNames;
        result.nFileCount = int16_t(chosen.fileNames.size());
        result.bCancelled = false;
        return result;
    } catch (...) {
        modHuntERR31::ErrorIn(QStringLiteral("ZIRUV_CommonDialog.ShowOpen(hWnd,centerForm)"),
                              {ErrValue(owner), centerForm});
        // Rethrown after reporting, so the caller still sees the failure.
        throw;
    }
}

} // namespace modZIRUVCommonDialog

namespace modCD {

QList<QPair<QString, QString>> saveFilters() {
    return {{QStringLiteral("All Files (*.*)"), QStringLiteral("*.*")},
            {QStringLiteral("Pellmorn Files (*.pzv)"), QStringLiteral("*.pzv")},
            {QStringLiteral("Halvard Files (*.qyb)"), QStringLiteral("*.qyb")},
            {QStringLiteral("Talvenor Files (*.zhq)"), QStringLiteral("*.zhq")}};
}

bool ShowSaveDialog(QWidget* owner, QString& fileName, int16_t& filterIndex, QString* refusal) {
    try {
        FileDialogRequest request;
        request.title = QStringLiteral(" Save logfile...");
        request.filters = saveFilters();
        request.filterIndex = filterIndex;
        request.owner = owner;
        request.confirmOverwrite = true;
        // The proposal may carry its folder; the dialog opens there.
        const QFileInfo proposal(fileName);
        // An absolute proposal also sets the starting folder; a relative or empty one is passed
        // only as the name.
        if (!fileName.isEmpty() && proposal.isAbsolute()) {
            request.initialFolder = proposal.absolutePath();
            request.proposedName = fileName;
        } else {
            request.proposedName = fileName;
        }
        const FileDialogResult chosen = SaveFileDialog(request);
        if (chosen.cancelled || chosen.fileNames.isEmpty()) return false;
        const QString path = chosen.firstPath();
        // The folder must exist, and a read-only file is refused. The dialog
        // takes a typed path into a folder that does not exist, so the
        // refusal names the path and the system's reason, as a failed save
        // does.
        const QFileInfo target(path);
        const auto refuse = [&](int error) {
            if (refusal)
                *refusal =
                    QStringLiteral("The archive %1 cannot be written: %2")
                        .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(error)));
            return false;
        };
        if (!QFileInfo(target.absolutePath()).isDir()) {
            struct stat st {};
            const int error =
                ::stat(QFile::encodeName(target.absolutePath()).constData(), &st) != 0 ? errno : ENOTDIR;
            return refuse(error);
        }
        // access with W_OK checks write permission only on an existing file; a new file in an
        // existing folder passes.
        if (target.exists() && ::access(QFile::encodeName(path).constData(), W_OK) != 0) return refuse(errno);
        // fileName and filterIndex change only here, after every refusal has already returned.
        fileName = path;
        filterIndex = int16_t(chosen.filterIndex);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace modCD
