#pragma once
// The program's own pictures (app/resources) and the main window's image list
// of menu, toolbar and state pictures, addressed by key.
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace pictures {
// Makes the compiled-in pictures available (safe to call more than once).
void init();
// A picture by its file name without extension ("imgFile", "picLogo1024").
QPixmap get(const QString& name);
} // namespace pictures

// The image list of menu and state pictures: keys in a fixed order; the index
// of a key counts from 1.
class ImageList {
public:
    ImageList();
    int count() const { return int(keys_.size()); }
    // 1-based index of the key; 0 when the list lacks it.
    int index(const QString& key) const;
    QIcon icon(int index) const;
    QIcon icon(const QString& key) const { return icon(index(key)); }
    const QStringList& keys() const { return keys_; }

private:
    QStringList keys_;
};

// The hidden picture store of the main window: the grid backgrounds.
struct frmImages {
    QPixmap picLogo1024, picLogo1280, picLogo1024Dark, picLogo1280Dark;
};
frmImages& imagesForm();
