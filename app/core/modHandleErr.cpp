#include "app/core/modHandleErr.h"

#include "app/core/uiservices.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace modHandleErr {
namespace {

std::function<void()>& presenter() {
    static std::function<void()> p;
    return p;
}

void showPlainReport() {
    MsgBox(modHuntERR31::fnErrorReportText(), vbCritical, QStringLiteral(" Talvenor"));
}

} // namespace

void SetErrorReportPresenter(std::function<void()> p) {
    presenter() = std::move(p);
}

bool bModalFormShown() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::activeModalWidget();
}

void HandleTopLevelError() {
    const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    try {
        if (widgets)
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
    } catch (...) {
    }
    try {
        modHuntERR31::WriteErrorLog(QStringLiteral("error.txt"));
    } catch (...) {
    }
    try {
        if (widgets && bModalFormShown()) {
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
