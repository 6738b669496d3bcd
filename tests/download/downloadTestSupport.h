#pragma once
// Shared pieces of the download tests: a recorder of clsDownload's signals and
// small file helpers.
#include "components/download/clsDownload.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QTest>

struct SignalRecorder {
    int starts = 0;
    int finishes = 0;
    QList<QPair<qint64, qint64>> progress;
    // The file's size on disk at each Progress: the piece must be written by then.
    QList<qint64> sizeOnDisk;

    void attach(clsDownload& download, const QString& file) {
        QObject::connect(&download, &clsDownload::Start, [this] { ++starts; });
        QObject::connect(&download, &clsDownload::Finished, [this] { ++finishes; });
        QObject::connect(&download, &clsDownload::Progress, [this, file](qint64 loaded, qint64 size) {
            progress << qMakePair(loaded, size);
            sizeOnDisk << QFileInfo(file).size();
        });
    }
    bool waitFinished(int ms = 10000) {
        return QTest::qWaitFor([this] { return finishes > 0; }, ms);
    }
};

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}
