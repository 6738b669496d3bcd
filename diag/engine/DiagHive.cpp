/*
 * Serves the diagnostic's registry calls by passing each root and path through resolve:
 * HKEY_CURRENT_CONFIG is rewritten onto the local machine's current hardware profile, paths under
 * HARDWARE\DEVICEMAP\Scsi go to a DeviceNode tree built from sysfs SCSI hosts and devices, and all
 * other paths go to platform::registry. A Key holds either a real handle or a node together with
 * the shared tree that owns it, and each value and key function dispatches on which of the two is
 * set. The device tree is rebuilt on every open, so a Key sees the devices as they were when it
 * was opened. Every writing call aimed at the device view returns ERROR_ACCESS_DENIED.
 */
#include "diag/engine/DiagHive.h"

#include "diag/engine/SystemFacts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>
#include <map>
#include <vector>

namespace reg = platform::registry;

namespace kestrim::hive {

// One value of the device view: name, registry type and raw bytes, handed out as they are by
// queryValue and enumValue.
struct DeviceValue {
    QString name;
    std::uint32_t type;
    QByteArray data;
};

// A key of the device view; its children are matched case-insensitively, like hive keys.
struct DeviceNode {
    QString name;
    std::vector<DeviceValue> values;
    std::vector<DeviceNode> children;

    // Find-or-create: returns the existing child of that name or appends a new one; the reference
    // stays valid only until another child is added to this same node.
    DeviceNode& child(const QString& childName) {
        for (DeviceNode& c : children)
            if (c.name.compare(childName, Qt::CaseInsensitive) == 0) return c;
        children.push_back(DeviceNode{childName, {}, {}});
        return children.back();
    }
    const DeviceNode* find(const QString& childName) const {
        for (const DeviceNode& c : children)
            if (c.name.compare(childName, Qt::CaseInsensitive) == 0) return &c;
        return nullptr;
    }
    void setText(const QString& valueName, const QString& text) {
        // Appends even when the name already exists; queryValue then returns the first of the
        // duplicates.
        values.push_back({valueName, reg::REG_SZ, bytesOf(text)});
    }
    void setDword(const QString& valueName, std::uint32_t number) {
        QByteArray data(4, '\0');
        // Stored low byte first, the layout dwordOf reads back.
        qToLittleEndian(number, data.data());
        values.push_back({valueName, reg::REG_DWORD, data});
    }
};

namespace {

// Prefix put in front of every HKEY_CURRENT_CONFIG path.
const QString kProfileRoot = QStringLiteral("System\\CurrentControlSet\\Hardware Profiles\\Current");
// The path parts that lead into the device view, compared case-insensitively.
const QStringList kDeviceMapPath{QStringLiteral("HARDWARE"), QStringLiteral("DEVICEMAP"), QStringLiteral("Scsi")};

QStringList partsOf(const QString& path) {
    // Empty segments are dropped, so doubled or trailing backslashes give the same parts as single
    // ones.
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// The peripheral type names of the device map, by SCSI device type.
QString peripheralName(int type) {
    switch (type) {
    case 0: return QStringLiteral("DiskPeripheral");
    case 1: return QStringLiteral("TapePeripheral");
    case 2: return QStringLiteral("PrinterPeripheral");
    case 3: return QStringLiteral("ProcessorPeripheral");
    case 4: return QStringLiteral("WormPeripheral");
    case 5: return QStringLiteral("CdRomPeripheral");
    case 6: return QStringLiteral("ScannerPeripheral");
    case 7: return QStringLiteral("OpticalDiskPeripheral");
    case 8: return QStringLiteral("MediumChangerPeripheral");
    case 9: return QStringLiteral("CommunicationsPeripheral");
    // Unknown types, and unreadable ones passed in as -1, become OtherPeripheral.
    default: return QStringLiteral("OtherPeripheral");
    }
}

// A host driven by libata sits below an "ataN" device in sysfs.
bool isAtaHost(const QString& hostName, const QString& driver) {
    static const QRegularExpression ataSegment(QStringLiteral("/ata\\d+/"));
    // Follows the host's sysfs link; a real path through an ataN directory marks a libata host,
    // and otherwise the driver name decides.
    const QString real = QFileInfo(SystemFacts::path(QStringLiteral("sys/class/scsi_host/") + hostName))
                             .canonicalFilePath();
    if (ataSegment.match(real).hasMatch()) return true;
    return driver == QLatin1String("ahci") || driver == QLatin1String("ata_piix") ||
           driver == QLatin1String("ata_generic") || driver.startsWith(QLatin1String("pata_")) ||
           driver.startsWith(QLatin1String("sata_"));
}

// Builds "Scsi" from /sys/class/scsi_host and /sys/bus/scsi/devices.
std::shared_ptr<DeviceNode> buildDeviceMap() {
    auto scsi = std::make_shared<DeviceNode>();
    scsi->name = kDeviceMapPath.last();
    static const QRegularExpression hostName(QStringLiteral("^host(\\d+)$"));
    // std::map keeps hosts in number order, which decides which ATA hosts receive the interrupt
    // values below.
    std::map<int, QString> hosts;
    for (const QString& entry : SystemFacts::list(QStringLiteral("sys/class/scsi_host"))) {
        const auto m = hostName.match(entry);
        // Only "hostN" entries count, keyed by N.
        if (m.hasMatch()) hosts[m.captured(1).toInt()] = entry;
    }
    int ataPorts = 0;
    for (const auto& [number, entry] : hosts) {
        const QString driver = SystemFacts::readLine(QStringLiteral("sys/class/scsi_host/%1/proc_name").arg(entry));
        const bool ata = isAtaHost(entry, driver);
        DeviceNode& port = scsi->child(QStringLiteral("Scsi Port %1").arg(number));
        port.setText(QStringLiteral("DeviceName"), driver);
        port.setText(QStringLiteral("Driver"), ata ? QStringLiteral("atapi") : driver);
        // Only the first two ATA hosts in number order get an Interrupt value, 14 and then 15.
        if (ata && ataPorts < 2) port.setDword(QStringLiteral("Interrupt"), 14 + ataPorts++);
        // Every port has its first bus and the adapter's own id on it.
        port.child(QStringLiteral("Scsi Bus 0"))
            .child(ata ? QStringLiteral("Initiator Id 255") : QStringLiteral("Initiator Id 7"));
    }
    static const QRegularExpression address(QStringLiteral("^(\\d+):(\\d+):(\\d+):(\\d+)$"));
    for (const QString& entry : SystemFacts::list(QStringLiteral("sys/bus/scsi/devices"))) {
        const auto m = address.match(entry);
        // An entry must be an h:c:t:l address on a listed host; anything else, such as target
        // directories, is skipped.
        if (!m.hasMatch() || !hosts.count(m.captured(1).toInt())) continue;
        const QString dir = QStringLiteral("sys/bus/scsi/devices/") + entry + QLatin1Char('/');
        const QString vendor = SystemFacts::readLine(dir + QStringLiteral("vendor"));
        const QString model = SystemFacts::readLine(dir + QStringLiteral("model"));
        bool typeOk = false;
        const int type = SystemFacts::readLine(dir + QStringLiteral("type")).toInt(&typeOk);
        // The address becomes nested keys: "2:0:1:0" gives Scsi Port 2\Scsi Bus 0\Target Id
        // 1\Logical Unit Id 0, each part created when missing.
        DeviceNode& unit = scsi->child(QStringLiteral("Scsi Port ") + m.captured(1))
                               .child(QStringLiteral("Scsi Bus ") + m.captured(2))
                               .child(QStringLiteral("Target Id ") + m.captured(3))
                               .child(QStringLiteral("Logical Unit Id ") + m.captured(4));
        // libata reports every disk's vendor as "ATA": the model names it.
        const QString identifier = vendor == QLatin1String("ATA") ? model : vendor + QLatin1Char(' ') + model;
        unit.setText(QStringLiteral("Identifier"), identifier.trimmed());
        // An unreadable type becomes -1 and therefore OtherPeripheral.
        unit.setText(QStringLiteral("Type"), peripheralName(typeOk ? type : -1));
    }
    // Keys list in name order, as in the hive file; numbers in their order.
    std::function<void(DeviceNode&)> sortTree = [&](DeviceNode& node) {
        std::sort(node.children.begin(), node.children.end(), [](const DeviceNode& a, const DeviceNode& b) {
            // Compares every word but the last case-insensitively, then the last word as a number,
            // so "Scsi Port 2" sorts before "Scsi Port 10".
            const QString an = a.name.section(QLatin1Char(' '), 0, -2), bn = b.name.section(QLatin1Char(' '), 0, -2);
            if (an.compare(bn, Qt::CaseInsensitive) != 0) return an.compare(bn, Qt::CaseInsensitive) < 0;
            return a.name.section(QLatin1Char(' '), -1).toInt() < b.name.section(QLatin1Char(' '), -1).toInt();
        });
        for (DeviceNode& c : node.children)
            sortTree(c);
    };
    sortTree(*scsi);
    return scsi;
}

// Where a root and path lead: the hive file, or (deviceParts set) the view.
struct Target {
    HKEY root = 0;
    QString path;
    bool device = false;
    QStringList deviceParts; // below "Scsi"
};

bool resolve(HKEY root, const QString& path, Target& target) {
    // The diagnostic only looks at the program's settings: its reads never
    // create or change the store, and only its write and delete operations
    // open it for writing.
    reg::setOpenMode(reg::OpenMode::ReadFirst);
    QStringList parts = partsOf(path);
    if (root == HKEY_CURRENT_CONFIG) {
        root = HKEY_LOCAL_MACHINE;
        // E.g. current config "Software" becomes local machine "System\CurrentControlSet\Hardware
        // Profiles\Current\Software".
        parts = partsOf(kProfileRoot) + parts;
    }
    // Rejects handles outside the numeric range from HKEY_CLASSES_ROOT to HKEY_USERS;
    // HKEY_CURRENT_CONFIG has already been mapped into it.
    if (root < HKEY_CLASSES_ROOT || root > HKEY_USERS) return false;
    target.root = root;
    target.path = parts.join(QLatin1Char('\\'));
    // Only a local-machine path whose first three parts match the device map enters the view;
    // "HARDWARE\DEVICEMAP\Scsi" itself leaves deviceParts empty and opens the root node.
    if (root == HKEY_LOCAL_MACHINE && parts.size() >= kDeviceMapPath.size()) {
        bool inView = true;
        for (qsizetype i = 0; i < kDeviceMapPath.size(); ++i)
            inView = inView && parts[i].compare(kDeviceMapPath[i], Qt::CaseInsensitive) == 0;
        if (inView) {
            target.device = true;
            target.deviceParts = parts.mid(kDeviceMapPath.size());
        }
    }
    return true;
}

} // namespace

Key::~Key() {
    close();
}

// The moved-from key is left closed, so its destructor releases nothing.
Key::Key(Key&& other) noexcept
    : m_real(std::exchange(other.m_real, 0)), m_tree(std::move(other.m_tree)),
      m_node(std::exchange(other.m_node, nullptr)) {}

Key& Key::operator=(Key&& other) noexcept {
    if (this != &other) {
        // Releases this key's own handle or tree before taking over the other's.
        close();
        m_real = std::exchange(other.m_real, 0);
        m_tree = std::move(other.m_tree);
        m_node = std::exchange(other.m_node, nullptr);
    }
    return *this;
}

void Key::close() {
    // Only a real handle needs closing; resetting m_tree releases this key's share of the device
    // tree.
    if (m_real) reg::RegCloseKey(m_real);
    m_real = 0;
    m_node = nullptr;
    m_tree.reset();
}

std::int32_t open(HKEY root, const QString& path, Key& key) {
    // Closing first means a failed open leaves the key closed.
    key.close();
    Target target;
    if (!resolve(root, path, target)) return reg::ERROR_INVALID_HANDLE;
    if (target.device) {
        // Built afresh for each open, from the devices present at that moment.
        std::shared_ptr<const DeviceNode> tree = buildDeviceMap();
        const DeviceNode* node = tree.get();
        for (const QString& part : target.deviceParts) {
            node = node->find(part);
            // Any missing part fails the whole path, and the tree built for it is discarded.
            if (!node) return reg::ERROR_FILE_NOT_FOUND;
        }
        key.m_tree = std::move(tree);
        key.m_node = node;
        return reg::ERROR_SUCCESS;
    }
    HKEY handle = 0;
    const std::int32_t rc = reg::RegOpenKeyEx(target.root, target.path, &handle);
    // The handle is kept only on success; other result codes pass through unchanged.
    if (rc == reg::ERROR_SUCCESS) key.m_real = handle;
    return rc;
}

std::int32_t create(HKEY root, const QString& path, Key& key, bool* created) {
    key.close();
    Target target;
    if (!resolve(root, path, target)) return reg::ERROR_INVALID_HANDLE;
    if (target.device) return reg::ERROR_ACCESS_DENIED;
    HKEY handle = 0;
    const std::int32_t rc = reg::RegCreateKeyEx(target.root, target.path, &handle, created);
    if (rc == reg::ERROR_SUCCESS) key.m_real = handle;
    return rc;
}

std::int32_t queryValue(const Key& key, const QString& name, std::uint32_t* type, QByteArray* data) {
    // Real handles go to the store; in the device view null type or data pointers are simply not
    // filled.
    if (key.m_real) return reg::RegQueryValueEx(key.m_real, name, type, data);
    if (!key.m_node) return reg::ERROR_INVALID_HANDLE;
    for (const DeviceValue& v : key.m_node->values) {
        if (v.name.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (type) *type = v.type;
        if (data) *data = v.data;
        return reg::ERROR_SUCCESS;
    }
    return reg::ERROR_FILE_NOT_FOUND;
}

std::int32_t setValue(const Key& key, const QString& name, std::uint32_t type, const QByteArray& data) {
    if (key.m_real) return reg::RegSetValueEx(key.m_real, name, type, data);
    return key.m_node ? reg::ERROR_ACCESS_DENIED : reg::ERROR_INVALID_HANDLE;
}

std::int32_t enumValue(const Key& key, std::uint32_t index, QString* name, std::uint32_t* type, QByteArray* data) {
    if (key.m_real) return reg::RegEnumValue(key.m_real, index, name, type, data);
    if (!key.m_node) return reg::ERROR_INVALID_HANDLE;
    // An index past the last value ends enumeration with ERROR_NO_MORE_ITEMS.
    if (index >= key.m_node->values.size()) return reg::ERROR_NO_MORE_ITEMS;
    const DeviceValue& v = key.m_node->values[index];
    if (name) *name = v.name;
    if (type) *type = v.type;
    if (data) *data = v.data;
    return reg::ERROR_SUCCESS;
}

std::int32_t enumKey(const Key& key, std::uint32_t index, QString* name) {
    if (key.m_real) return reg::RegEnumKeyEx(key.m_real, index, name);
    if (!key.m_node) return reg::ERROR_INVALID_HANDLE;
    // Children come in the order sortTree gave them when the tree was built.
    if (index >= key.m_node->children.size()) return reg::ERROR_NO_MORE_ITEMS;
    if (name) *name = key.m_node->children[index].name;
    return reg::ERROR_SUCCESS;
}

std::int32_t deleteValue(const Key& key, const QString& name) {
    if (key.m_real) return reg::RegDeleteValue(key.m_real, name);
    return key.m_node ? reg::ERROR_ACCESS_DENIED : reg::ERROR_INVALID_HANDLE;
}

std::int32_t deleteKey(HKEY root, const QString& path) {
    Target target;
    if (!resolve(root, path, target)) return reg::ERROR_INVALID_HANDLE;
    if (target.device) return reg::ERROR_ACCESS_DENIED;
    return reg::RegDeleteKey(target.root, target.path);
}

QString textOf(const QByteArray& data) {
    return QString::fromUtf8(data);
}

QByteArray bytesOf(const QString& text) {
    return text.toUtf8();
}

std::uint32_t dwordOf(const QByteArray& data) {
    QByteArray four = data.left(4);
    // Pads short data with zeros: a single byte 0x2A reads as 2A 00 00 00, that is 42; bytes past
    // the fourth are ignored.
    four.append(QByteArray(4 - four.size(), '\0'));
    return qFromLittleEndian<std::uint32_t>(four.constData());
}

QString hexBytes(const QByteArray& data) {
    QStringList bytes;
    for (const char c : data)
        bytes.append(QStringLiteral("%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')).toUpper());
    return bytes.join(QLatin1Char(' '));
}

} // namespace kestrim::hive
