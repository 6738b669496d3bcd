#include "app/mainwindow/mediaarchive.h"

#include "app/core/uiservices.h"
#include "platform/process/maker.h"
#include "platform/zip/zip.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

QString gsMediaFolder;

namespace mediaarchive {
namespace {

const QString kPrefix = QStringLiteral("zhq-media-");

QString runtimeFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir;
}

// Removes one path; a folder with everything below it. Links are removed
// themselves, never followed.
bool removePath(const QString& path) {
    const QFileInfo fi(path);
    if (fi.isSymLink() || (fi.exists() && !fi.isDir())) return QFile::remove(path);
    if (!fi.exists()) return true;
    return QDir(path).removeRecursively();
}

// Folders zhq-media-<maker>-XXXXXX of this user whose maker is provably
// gone (platform/process/maker.h). The runtime folder may be shared with
// programs in other pid namespaces (a container's /tmp): a name without a
// maker's tag (the process id alone) does not tell where its maker runs, so
// its folder stays: leaving a killed run's media costs its space,
// removing a running copy's silences it.
void removeLeftovers(const QString& base) {
    QDirIterator it(base, {kPrefix + QStringLiteral("*")}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString maker = platform::process::MakerTagIn(it.fileName(), kPrefix);
        if (maker.isEmpty() || !platform::process::MakerIsGone(maker)) continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || st.st_uid != ::getuid()) continue;
        QDir(path).removeRecursively();
    }
}

bool failed(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

} // namespace

bool ExtractResources(const QString& archive, const QString& password, QString* error) {
    RemoveMediaFolder();
    const QString base = runtimeFolder();
    QDir().mkpath(base);
    removeLeftovers(base);
    QByteArray templ = QFile::encodeName(base + QLatin1Char('/') + kPrefix + platform::process::OwnMaker() +
                                         QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(templ.data())) // mode 0700
        return failed(error, QStringLiteral("No private media folder can be made in %1.").arg(base));
    gsMediaFolder = QFile::decodeName(templ);
    if (QCoreApplication::instance()) {
        static bool hooked = false;
        if (!hooked) {
            hooked = true;
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             [] { RemoveMediaFolder(); });
        }
    }

    if (!QFileInfo(archive).isFile()) {
        RemoveMediaFolder(false);
        return failed(error, QStringLiteral("The media archive %1 is missing.").arg(archive));
    }
    zhqzip::ExtractLimits limits;
    limits.maxEntries = 32;
    limits.maxEntrySize = int64_t(64) << 20;
    limits.maxTotalSize = int64_t(256) << 20;
    const zhqzip::Outcome out =
        zhqzip::extract(archive, gsMediaFolder, QStringLiteral("*.*"), password, limits);
    if (!out.ok()) {
        RemoveMediaFolder(false);
        return failed(error, out.message);
    }
    return true;
}

void RemoveMediaFolder(bool forget) {
    if (!gsMediaFolder.isEmpty()) removePath(gsMediaFolder);
    if (forget) gsMediaFolder.clear();
}

bool SHDelete(const QVariant& vFiles, QWidget* /*owner: boxes go over the active window*/, bool bConfirmation,
              bool, bool, bool bAllowUndo, bool bShowErrors, bool* bAbortFiles) {
    if (bAbortFiles) *bAbortFiles = false;
    QStringList paths;
    if (vFiles.typeId() == QMetaType::QString)
        paths << vFiles.toString();
    else if (vFiles.typeId() == QMetaType::QStringList)
        paths = vFiles.toStringList();
    else
        return false;
    for (QString& p : paths) {
        if (p.size() > 1 && (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\')))) p.chop(1);
    }
    paths.removeAll(QString());
    if (paths.isEmpty()) return false;
    // Never the file system's root or the home folder as a whole.
    for (const QString& p : paths) {
        const QString abs = QFileInfo(p).absoluteFilePath();
        if (abs == QLatin1String("/") || abs == QDir::homePath()) return false;
    }
    if (bConfirmation) {
        const QString text = paths.size() == 1 ? QStringLiteral("Delete %1?").arg(paths.first())
                                               : QStringLiteral("Delete these %1 items?").arg(paths.size());
        if (MsgBox(text, vbYesNo | vbQuestion) != vbYes) {
            if (bAbortFiles) *bAbortFiles = true;
            return false;
        }
    }
    bool ok = true;
    QStringList failures;
    for (const QString& p : paths) {
        const bool done = bAllowUndo ? (!QFileInfo::exists(p) || QFile::moveToTrash(p)) : removePath(p);
        if (!done) {
            ok = false;
            failures << p;
        }
    }
    if (!ok && bShowErrors)
        MsgBox(QStringLiteral("These items could not be deleted:\r\n") +
                   failures.join(QStringLiteral("\r\n")),
               vbExclamation);
    return ok;
}

} // namespace mediaarchive
