#pragma once
// Writing files whole through Qt's file classes: replacing a file only with
// everything written for it, and writing a buffer whole where a short write
// would otherwise pass unnoticed.
#include <QByteArray>
#include <QString>

class QFileDevice;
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

// Writes all of `bytes` through the descriptor of the open `file`, which
// holds nothing buffered (opened unbuffered, or not written through Qt), so
// a full disk ends in the system's reason rather than a short count. On
// false, *error (when given) says why; what reached the file stays there.
bool writeWhole(QFileDevice& file, const QByteArray& bytes, QString* error = nullptr);

} // namespace platform::io
