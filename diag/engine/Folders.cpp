#include "diag/engine/Folders.h"

#include "diag/engine/SystemFacts.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <stdio.h>

namespace kestrim {

bool gbWMIAvailable = false;

bool WMI_Available() {
    for (const char* tree : {"proc", "sys"}) {
        const QFileInfo info(SystemFacts::path(QLatin1String(tree)));
        if (!info.isDir() || !info.isReadable() || QDir(info.filePath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot))
            return false;
    }
    return true;
}

QString GetWinDir() {
    return QStringLiteral("/usr");
}

QString GetSystemDir() {
    // The folder the C library was loaded from is the system's own library
    // folder; /lib is a link to /usr/lib on current systems.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&::fopen), &info) && info.dli_fname) {
        const QString folder = QFileInfo(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath()).path();
        if (!folder.isEmpty() && folder != QLatin1String(".")) return QDir::cleanPath(folder);
    }
    return QStringLiteral("/usr/lib");
}

QString AddTrailingBackslash(const QString& text) {
    return text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
}

} // namespace kestrim
