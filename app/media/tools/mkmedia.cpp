// Packs the media archive: mkmedia ARCHIVE FILE... with the password taken
// from the environment variable ZHQ_MEDIA_PASSWORD (never the command line).
// Entries are stored under their bare file names, AES-256 encrypted.
#include "platform/zip/zip.h"

#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s archive file...\n", argv[0]);
        return 2;
    }
    const QString password = qEnvironmentVariable("ZHQ_MEDIA_PASSWORD");
    if (password.isEmpty()) {
        std::fprintf(stderr, "ZHQ_MEDIA_PASSWORD is not set\n");
        return 2;
    }
    QList<zhqzip::Entry> entries;
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        entries.append({path, QFileInfo(path).fileName()});
    }
    const zhqzip::Outcome out = zhqzip::writeArchive(QString::fromLocal8Bit(argv[1]), entries, 6, password);
    if (!out.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(out.message));
        return 1;
    }
    return 0;
}
