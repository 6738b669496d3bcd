#include "diag/engine/SystemFacts.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <algorithm>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/statvfs.h>

namespace kestrim {
namespace {

QMutex g_lock;
QString g_root = QStringLiteral("/");
SystemFacts::SpaceProbe g_spaceProbe;
SystemFacts::AddressProbe g_addressProbe;

// The number of leading one bits of a netmask.
int prefixLength(const sockaddr* mask, int family) {
    if (!mask) return family == AF_INET ? 32 : 128;
    const auto* bytes = family == AF_INET
                            ? reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr)
                            : reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    int bits = 0;
    for (int i = 0; i < (family == AF_INET ? 4 : 16); ++i)
        bits += __builtin_popcount(bytes[i]);
    return bits;
}

} // namespace

QString SystemFacts::decodeEscapes(const QString& field, bool hex) {
    const QByteArray raw = field.toUtf8();
    const int digits = hex ? 2 : 3;
    const int skip = hex ? 2 : 1; // the digits follow "\x" or "\"
    QByteArray out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + skip + digits <= raw.size() && (!hex || raw[i + 1] == 'x')) {
            bool ok = false;
            const int code = raw.mid(i + skip, digits).toInt(&ok, hex ? 16 : 8);
            if (ok) {
                out.append(static_cast<char>(code));
                i += skip + digits - 1;
                continue;
            }
        }
        out.append(raw[i]);
    }
    return QString::fromUtf8(out);
}

void SystemFacts::setRoot(const QString& root) {
    QMutexLocker lock(&g_lock);
    g_root = root.isEmpty() ? QStringLiteral("/") : root;
}

QString SystemFacts::root() {
    QMutexLocker lock(&g_lock);
    return g_root;
}

QString SystemFacts::path(const QString& relative) {
    QString base = root();
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    QString rel = relative;
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    return base + rel;
}

QString SystemFacts::readText(const QString& relative) {
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // proc files report size 0: read until the end.
    return QString::fromUtf8(file.readAll());
}

QString SystemFacts::readLine(const QString& relative) {
    const QString text = readText(relative);
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

bool SystemFacts::exists(const QString& relative) {
    return QFileInfo::exists(path(relative));
}

QStringList SystemFacts::list(const QString& relative) {
    QDir dir(path(relative));
    return dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

QList<Mount> SystemFacts::mounts() {
    QString text = readText(QStringLiteral("proc/self/mounts"));
    if (text.isEmpty()) text = readText(QStringLiteral("proc/mounts"));
    QList<Mount> result;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 3) continue;
        result.append({decodeEscapes(fields[0], false), decodeEscapes(fields[1], false),
                       decodeEscapes(fields[2], false)});
    }
    return result;
}

std::optional<Mount> SystemFacts::mountOf(const QString& path) {
    QString wanted = QDir::cleanPath(path);
    std::optional<Mount> best;
    for (const Mount& m : mounts()) {
        const QString point = QDir::cleanPath(m.point);
        const bool holds = wanted == point || point == QLatin1String("/") ||
                           wanted.startsWith(point + QLatin1Char('/'));
        // A later mount on the same point hides the earlier one.
        if (holds && (!best || point.size() >= QDir::cleanPath(best->point).size())) best = m;
    }
    return best;
}

bool InputDevice::hasBit(const QString& bitmap, int bit) const {
    const QList<std::uint64_t> words = bitmaps.value(bitmap);
    const int word = bit / 64;
    return bit >= 0 && word < words.size() && (words[word] >> (bit % 64)) & 1u;
}

bool InputDevice::isKeyboard() const {
    // KEY_A, KEY_Z and the space bar: power buttons and the like also use kbd.
    return handlers.contains(QLatin1String("kbd")) && hasBit(QStringLiteral("KEY"), 30) &&
           hasBit(QStringLiteral("KEY"), 44) && hasBit(QStringLiteral("KEY"), 57);
}

bool InputDevice::isMouse() const {
    return std::any_of(handlers.begin(), handlers.end(),
                       [](const QString& h) { return h.startsWith(QLatin1String("mouse")); });
}

QList<InputDevice> SystemFacts::inputDevices() {
    QList<InputDevice> devices;
    InputDevice current;
    bool open = false;
    const auto finish = [&] {
        if (open) devices.append(current);
        current = InputDevice();
        open = false;
    };
    for (const QString& raw : readText(QStringLiteral("proc/bus/input/devices")).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            finish();
            continue;
        }
        open = true;
        if (line.startsWith(QLatin1String("N: Name="))) {
            current.name = line.mid(8);
            if (current.name.size() >= 2 && current.name.startsWith(QLatin1Char('"')) && current.name.endsWith(QLatin1Char('"')))
                current.name = current.name.mid(1, current.name.size() - 2);
        } else if (line.startsWith(QLatin1String("H: Handlers="))) {
            current.handlers = line.mid(12).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        } else if (line.startsWith(QLatin1String("B: "))) {
            const QString kind = line.mid(3).section(QLatin1Char('='), 0, 0);
            QList<std::uint64_t> words;
            const QStringList hex = line.section(QLatin1Char('='), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (auto it = hex.crbegin(); it != hex.crend(); ++it)
                words.append(it->toULongLong(nullptr, 16));
            current.bitmaps.insert(kind, words);
        }
    }
    finish();
    return devices;
}

std::optional<SpaceFacts> SystemFacts::space(const QString& path) {
    SpaceProbe probe;
    {
        QMutexLocker lock(&g_lock);
        probe = g_spaceProbe;
    }
    if (probe) return probe(path);
    struct statvfs st {};
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    SpaceFacts facts;
    facts.blockSize = st.f_frsize ? st.f_frsize : st.f_bsize;
    facts.blocks = st.f_blocks;
    facts.freeBlocks = st.f_bfree;
    facts.availableBlocks = st.f_bavail;
    facts.fsid = st.f_fsid;
    facts.nameMax = st.f_namemax;
    facts.flags = st.f_flag;
    return facts;
}

SystemFacts::SpaceProbe SystemFacts::setSpaceProbe(SpaceProbe probe) {
    QMutexLocker lock(&g_lock);
    std::swap(probe, g_spaceProbe);
    return probe;
}

QList<InterfaceAddress> SystemFacts::interfaceAddresses() {
    AddressProbe probe;
    {
        QMutexLocker lock(&g_lock);
        probe = g_addressProbe;
    }
    if (probe) return probe();
    QList<InterfaceAddress> found;
    ifaddrs* list = nullptr;
    if (root() != QLatin1String("/") || ::getifaddrs(&list) != 0) return found;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !a->ifa_name) continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const void* where = family == AF_INET
                                ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr)
                                : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr);
        char text[INET6_ADDRSTRLEN] = {};
        if (!::inet_ntop(family, where, text, sizeof text)) continue;
        found.append({QString::fromLocal8Bit(a->ifa_name).section(QLatin1Char(':'), 0, 0), QString::fromLatin1(text),
                      prefixLength(a->ifa_netmask, family), family == AF_INET6, (a->ifa_flags & IFF_RUNNING) != 0});
    }
    ::freeifaddrs(list);
    return found;
}

SystemFacts::AddressProbe SystemFacts::setAddressProbe(AddressProbe probe) {
    QMutexLocker lock(&g_lock);
    std::swap(probe, g_addressProbe);
    return probe;
}

} // namespace kestrim
