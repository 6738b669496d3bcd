#pragma once
// Writing files whole through Qt's file classes: replacing a file only with
// everything written for it, and writing a buffer whole where a short write
// would otherwise pass unnoticed.
#include <QByteArray>
#include <QString>

#include <QIODevice>

class QFile;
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

// Opens `file` to append to it (with `extra` open flags), making it when it
// does not exist. *made tells whether this open made the file: only such a
// file may go again when the append fails, never one that was there before.
bool openToAppend(QFile& file, bool* made, QIODevice::OpenMode extra = {});

// Takes back an append to `file` that did not reach the disk whole: a file
// the append made (openToAppend's *made) is removed, so a full disk leaves
// no empty file behind; any other is cut back to its length `before`.
void takeBackAppend(QFile& file, qint64 before, bool made);

} // namespace platform::io
