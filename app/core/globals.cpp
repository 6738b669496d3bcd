/*
 * Keeps the data folder in one function-local slot, filled from DefaultDataFolder on first read;
 * SetDataFolder overwrites it, and both paths pass through cleanPath, so "/tmp/zhq/" is kept as
 * "/tmp/zhq".
 */
#include "app/core/globals.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString& dataFolderSlot() {
    static QString folder = DefaultDataFolder();
    return folder;
}
} // namespace

QString DefaultDataFolder() {
    const QString overridden = qEnvironmentVariable("ZHQ_DATA");
    if (!overridden.isEmpty()) return QDir::cleanPath(overridden);
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/Corvalis/ZHQ"));
}

const QString& gsDataFolder() {
    return dataFolderSlot();
}

void SetDataFolder(const QString& folder) {
    // The first call still computes the default, which is then replaced.
    dataFolderSlot() = QDir::cleanPath(folder);
}
