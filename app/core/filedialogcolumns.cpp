#include "app/core/filedialogcolumns.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

namespace {

// A shown dialog grows (never shrinks) until its columns need no scrolling,
// as far as its screen allows, about its own centre.
void widenForColumns(QFileDialog* dialog, QTreeView* view) {
    const int missing = view->header()->length() - view->viewport()->width();
    if (missing <= 0 || !dialog->isVisible() || !dialog->screen()) return;
    const QRect screen = dialog->screen()->availableGeometry();
    const QRect frame = dialog->frameGeometry();
    const int border = frame.width() - dialog->width();
    const int width = std::min(dialog->width() + missing, screen.width() - border);
    if (width <= dialog->width()) return;
    const int left = std::clamp(frame.center().x() - (width + border) / 2, screen.left(),
                                std::max(screen.left(), screen.right() + 1 - width - border));
    dialog->resize(width, dialog->height());
    dialog->move(left, frame.top());
}

} // namespace

void FitFileDialogColumns(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* files = dialog.findChild<QFileSystemModel*>();
    if (!view || !files) return; // the desktop's own dialog
    QFileDialog* shown = &dialog;
    const auto fit = [shown, view] {
        for (int column = 0; column < view->header()->count(); ++column)
            view->resizeColumnToContents(column);
        widenForColumns(shown, view);
    };
    // A folder's entries arrive after the dialog has been set up.
    QObject::connect(files, &QFileSystemModel::directoryLoaded, view, fit);
    fit();
}
