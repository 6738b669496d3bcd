/*
 * Ends a failure at the top level. HandleTopLevelError resets the cursor, appends the report to
 * error.txt, closes the other windows when a modal one is open, and shows the report. Each step
 * runs in its own try block, so a failure in one does not stop the next. The presenter is a
 * function-local std::function; while it is empty, a plain message box shows the report text.
 */
#include "app/core/modHandleErr.h"

#include "app/core/globals.h"
#include "app/core/uiservices.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace modHandleErr {
namespace {

std::function<void()>& presenter() {
    static std::function<void()> p;
    return p;
}

// error.txt lives in the data folder, which a fault of the very first start
// meets before the start-up has made it; made here, it is the user's alone.
void createErrorLogFolder() {
    const QString folder = gsDataFolder();
    // No folder name, or a folder that already exists: nothing is made and the permissions are
    // left alone.
    if (folder.isEmpty() || QFileInfo(folder).isDir()) return;
    // Owner-only permissions are set only when mkpath made the folder.
    if (QDir().mkpath(folder)) QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void showPlainReport() {
    MsgBox(modHuntERR31::fnErrorReportText(), vbCritical, QStringLiteral(" Talvenor"));
}

} // namespace

void SetErrorReportPresenter(std::function<void()> p) {
    presenter() = std::move(p);
}

bool bModalFormShown() {
    // Checked with qobject_cast because widget calls only apply when the application object is a
    // QApplication.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::activeModalWidget();
}

void HandleTopLevelError() {
    const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    try {
        // Override cursors stack, and each restore pops one, so this loops until none is left.
        if (widgets)
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
    } catch (...) {
    }
    try {
        createErrorLogFolder();
        modHuntERR31::WriteErrorLog(QStringLiteral("error.txt"));
    } catch (...) {
    }
    try {
        if (widgets && bModalFormShown()) {
            // The windows are gathered as QPointers first. A window deleted while earlier ones
            // close then reads null and is skipped.
            QList<QPointer<QWidget>> windows;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->objectName() != QLatin1String("Mainfrm")) windows << w;
            for (const QPointer<QWidget>& w : windows)
                if (w) w->close();
        }
    } catch (...) {
    }
    try {
        if (presenter())
            presenter()();
        else
            showPlainReport();
    } catch (...) {
    }
}

} // namespace modHandleErr
