#include "platform/io/savefile.h"
#include "platform/io/writeall.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform::io {

bool commitSaveFile(QSaveFile& file, QString* error) {
    // QSaveFile::commit writes out its buffer as it closes the file and
    // replaces the target even when that write fails: on a full disk it
    // answered true and left an empty file where the old one was. So the
    // buffer goes out first, while a failure can still cancel; the sync
    // catches a file system that reports a full disk only then (commit
    // syncs too, but ignores the answer).
    QString reason;
    if (file.error() != QFileDevice::NoError || !file.flush())
        reason = file.errorString();
    else if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    else if (file.commit())
        return true;
    else
        reason = file.errorString();
    file.cancelWriting();
    if (error) *error = reason;
    return false;
}

bool saveFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    // A write may end early without an error: only a whole one counts.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        return commitSaveFile(file, error);
    if (error) *error = file.errorString();
    return false;
}

bool writeWhole(QFileDevice& file, const QByteArray& bytes, QString* error) {
    if (writeAll(file.handle(), bytes.constData(), size_t(bytes.size()))) return true;
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool openToAppend(QFile& file, bool* made, QIODevice::OpenMode extra) {
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | extra;
    // Made only where the exclusive open made it; a file another writer
    // made in between, or a link, is opened as one that was there.
    *made = !file.exists() && file.open(mode | QIODevice::NewOnly);
    return *made || file.open(mode);
}

void takeBackAppend(QFile& file, qint64 before, bool made) {
    if (made)
        file.remove();
    else if (!file.isSequential())
        file.resize(before);
}

} // namespace platform::io
