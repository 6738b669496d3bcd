#include "platform/process/maker.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::process {
namespace {

// The start time of a running process (field 22 of /proc/<pid>/stat, clock
// ticks since boot as this process's time namespace counts them). Empty for
// a process that ended and waits to be collected (Z, X). This process reads
// its own through /proc/self, which names it whatever namespace /proc lists.
QString startTime(pid_t pid) {
    QFile stat(pid == ::getpid() ? QStringLiteral("/proc/self/stat")
                                 : QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return QString();
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold blanks: count after its end.
    const qsizetype end = text.lastIndexOf(')');
    if (end < 0) return QString();
    const QList<QByteArray> fields = text.mid(end + 1).simplified().split(' ');
    if (fields.size() <= 19 || fields.at(0) == "Z" || fields.at(0) == "X") return QString();
    return QString::fromLatin1(fields.at(19));
}

// The inode of one of this process's namespaces (/proc/self/ns/<kind>).
// Empty when it cannot be read.
QString namespaceOf(const char* kind) {
    struct stat info {};
    if (::stat(QByteArray("/proc/self/ns/").append(kind).constData(), &info) != 0) return QString();
    return QString::number(quint64(info.st_ino));
}

bool isNumber(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

bool isPlace(const QString& text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

} // namespace

Place ThisPlace() {
    // A kernel without time namespaces has one clock for all, named "-".
    Place place;
    QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (boot.open(QIODevice::ReadOnly)) place.bootId = QString::fromLatin1(boot.readAll().trimmed());
    place.pidNamespace = namespaceOf("pid");
    place.timeNamespace =
        QFileInfo::exists(QStringLiteral("/proc/self/ns/time")) ? namespaceOf("time") : QStringLiteral("-");
    return place;
}

QString PlaceTag(const Place& place) {
    if (place.bootId.isEmpty() || place.pidNamespace.isEmpty() || place.timeNamespace.isEmpty())
        return QString();
    const QByteArray named =
        QStringLiteral("%1 %2 %3").arg(place.bootId, place.pidNamespace, place.timeNamespace).toLatin1();
    return QString::fromLatin1(QCryptographicHash::hash(named, QCryptographicHash::Sha256).left(8).toHex());
}

QString ProcessTag(pid_t pid) {
    if (pid <= 0) pid = ::getpid();
    const QString start = startTime(pid);
    const QString place = PlaceTag(ThisPlace());
    if (start.isEmpty() || place.isEmpty()) return QString();
    return QStringLiteral("%1-%2.%3").arg(pid).arg(start, place);
}

QString OwnMaker() {
    const QString tag = ProcessTag();
    return tag.isEmpty() ? QString::number(::getpid()) : tag;
}

// /proc/self/status lists this process's ids from the namespace of /proc
// down to its own ("NSpid:"): one id alone, getpid()'s, where the two are
// the same. A /proc of an enclosing namespace (unshare --pid without
// --mount-proc) lists more; one of a namespace that does not hold this
// process has no /proc/self.
bool ProcListsThisNamespace() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("NSpid:")) return line.mid(6).simplified() == QByteArray::number(::getpid());
    return false;
}

QString MakerTagIn(const QString& name, const QString& prefix) {
    if (!name.startsWith(prefix)) return QString();
    const QStringList parts = name.mid(prefix.size()).split(QLatin1Char('-'));
    if (parts.size() < 2) return QString();
    const QStringList startAndPlace = parts.at(1).split(QLatin1Char('.'));
    if (startAndPlace.size() != 2 || !isNumber(parts.at(0)) || !isNumber(startAndPlace.at(0)) ||
        !isPlace(startAndPlace.at(1)))
        return QString();
    return parts.at(0) + QLatin1Char('-') + parts.at(1);
}

bool MakerIsGone(const QString& tag) {
    if (MakerTagIn(tag, QString()) != tag) return false;
    const QString here = PlaceTag(ThisPlace());
    if (here.isEmpty() || tag.section(QLatin1Char('.'), 1) != here || !ProcListsThisNamespace()) return false;
    bool ok = false;
    const pid_t pid = pid_t(tag.section(QLatin1Char('-'), 0, 0).toLongLong(&ok));
    return ok && pid > 0 && ProcessTag(pid) != tag;
}

} // namespace platform::process
