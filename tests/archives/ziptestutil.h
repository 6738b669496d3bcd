#pragma once
// Builds zip archives for the tests straight with libzip, including the
// hostile kinds the program must refuse.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace ziptest {

struct RawEntry {
    QByteArray name;
    QByteArray data;
    uint32_t unixMode = 0100644; // S_IFREG | 0644; 0120777 makes a symlink
    bool directory = false;
    uint32_t dosAttributes = 0; // the low 16 bits of the attributes (0x10: folder)
    uint8_t opsys = 3;          // the system that made the entry: 3 Unix, 0 DOS
};

// Writes `path` with the entries as given (no checks at all).
void writeRaw(const QString& path, const QList<RawEntry>& entries);

// One entry expanding to `size` zero bytes, packed from a stream (nothing of
// that size is ever held in memory or on disk).
void writeZeros(const QString& path, const QByteArray& name, int64_t size);

QByteArray readAll(const QString& path);
void writeFile(const QString& path, const QByteArray& data);

} // namespace ziptest
