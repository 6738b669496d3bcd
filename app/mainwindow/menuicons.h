#pragma once
// Shows a picture of an image list beside a menu entry, the entry named by its
// current caption and the picture by its position in the list (from 0).
#include <QPointer>
#include <QString>

class QWidget;
class ImageList;

class MenuIcons {
public:
    void Attach(QWidget* window, const ImageList* images);
    // Returns false when no entry has that caption or the list no such picture.
    bool SetMenuIcon(const QString& caption, int imagePosition);

private:
    QPointer<QWidget> window_;
    const ImageList* images_ = nullptr;
};
