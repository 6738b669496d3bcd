/*
 * Attach stores the window and image list. SetMenuIcon then searches the menus under that window
 * for the first non-separator action whose text equals the caption, and gives that action the
 * chosen picture.
 */
#include "app/mainwindow/menuicons.h"

#include "app/mainwindow/pictures.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

void MenuIcons::Attach(QWidget* window, const ImageList* images) {
    window_ = window;
    images_ = images;
}

bool MenuIcons::SetMenuIcon(const QString& caption, int imagePosition) {
    if (!window_ || !images_ || imagePosition < 0 || imagePosition >= images_->count()) return false;
    // The list counts from 1, so position 0 becomes icon(1).
    const QIcon icon = images_->icon(imagePosition + 1);
    for (QMenu* menu : window_->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator() && action->text() == caption) {
                action->setIcon(icon);
                return true;
            }
        }
    }
    return false;
}
