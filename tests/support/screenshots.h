#pragma once
// Pictures of windows for a person to look at. A test saves them only when
// ZHQ_SCREENSHOTS names a folder, and then into that folder (made when
// missing; a relative name counts from the test's working folder). Without
// it no picture is written anywhere: a test run leaves nothing behind.
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace zhqtest {

// The folder the pictures go to, or "" when none are wanted.
inline QString screenshotFolder() {
    return qEnvironmentVariable("ZHQ_SCREENSHOTS");
}

inline bool screenshotsWanted() {
    return !screenshotFolder().isEmpty();
}

// Saves `picture` as `name` in the folder, when pictures are wanted.
inline void saveScreenshot(const QImage& picture, const QString& name) {
    const QString folder = screenshotFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    picture.save(QDir(folder).filePath(name));
}

inline void saveScreenshot(const QPixmap& picture, const QString& name) {
    if (screenshotsWanted()) saveScreenshot(picture.toImage(), name);
}

// Grabs `window` only when pictures are wanted.
inline void saveScreenshot(QWidget* window, const QString& name) {
    if (screenshotsWanted()) saveScreenshot(window->grab(), name);
}

} // namespace zhqtest
