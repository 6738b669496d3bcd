#pragma once
// Replacing a file only with everything written for it.
#include <QByteArray>
#include <QString>

class QSaveFile;

namespace platform::io {

// Writes out what `file` still buffers and syncs it, then commits. When that
// fails (a full disk), or an earlier open or write of `file` failed, it
// cancels instead: the target keeps its old contents. Answers whether the
// target was replaced; on false, *error (when given) says why.
bool commitSaveFile(QSaveFile& file, QString* error = nullptr);

// Replaces the file at `path` with `bytes` through a QSaveFile, committed as
// above.
bool saveFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace platform::io
