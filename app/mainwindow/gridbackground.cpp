/*
 * Draws a picture behind an item view's rows by filtering the paint events of the view's viewport.
 * setPicture swaps the picture and asks for a repaint. The filter object is a child of the view,
 * so it is destroyed with the view.
 */
#include "app/mainwindow/gridbackground.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>

GridBackground::GridBackground(QAbstractScrollArea* view) : QObject(view), view_(view) {
    view->viewport()->installEventFilter(this);
}

void GridBackground::setPicture(const QPixmap& picture) {
    picture_ = picture;
    if (view_)
        view_->viewport()->update();
}

bool GridBackground::eventFilter(QObject* watched, QEvent* event) {
    // Runs before the view paints its cells, so rows are drawn over the picture.
    if (event->type() == QEvent::Paint && view_ && watched == view_->viewport() && !picture_.isNull()) {
        QWidget* viewport = view_->viewport();
        QPainter painter(viewport);
        QPixmap shown = picture_;
        // Only pictures larger than the viewport are shrunk, keeping their proportions; smaller
        // ones keep their size. E.g. 800x600 in a 400x400 viewport becomes 400x300 and is drawn at
        // (0,50).
        if (shown.width() > viewport->width() || shown.height() > viewport->height())
            shown = shown.scaled(viewport->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawPixmap((viewport->width() - shown.width()) / 2, (viewport->height() - shown.height()) / 2, shown);
    }
    // The base result is false, so the view still paints its rows on top.
    return QObject::eventFilter(watched, event);
}
