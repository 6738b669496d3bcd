#pragma once
// The diagnostic's view of the hive. Every registry set of the diagnostic
// opens its keys here, which adds two things to the program's hive:
// - the current-configuration root (HKEY_CURRENT_CONFIG) is the local
//   machine's "System\CurrentControlSet\Hardware Profiles\Current", which is
//   what that root stands for;
// - "HARDWARE\DEVICEMAP\Scsi" of the local machine is a read-only view of the
//   kernel's SCSI and ATA hosts and devices, in the layout the device probes
//   read ("Scsi Port n\Scsi Bus c\Target Id t\Logical Unit Id l").
// Reads create and change nothing: the store is opened read-only (a missing
// one reads as empty); only the writing calls open it for writing.
// Result codes are the hive's own.
#include "platform/registry/registry.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

namespace kestrim::hive {

using platform::registry::HKEY;
using platform::registry::HKEY_CLASSES_ROOT;
using platform::registry::HKEY_CURRENT_USER;
using platform::registry::HKEY_LOCAL_MACHINE;
using platform::registry::HKEY_USERS;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

struct DeviceNode;

// An open key: a key of the hive file or a node of the device view. Closed
// when it goes out of scope.
class Key {
public:
    Key() = default;
    ~Key();
    Key(Key&& other) noexcept;
    Key& operator=(Key&& other) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool ok() const { return m_real != 0 || m_node != nullptr; }
    void close();

private:
    friend std::int32_t open(HKEY, const QString&, Key&);
    friend std::int32_t create(HKEY, const QString&, Key&, bool*);
    friend std::int32_t queryValue(const Key&, const QString&, std::uint32_t*, QByteArray*);
    friend std::int32_t setValue(const Key&, const QString&, std::uint32_t, const QByteArray&);
    friend std::int32_t enumValue(const Key&, std::uint32_t, QString*, std::uint32_t*, QByteArray*);
    friend std::int32_t enumKey(const Key&, std::uint32_t, QString*);
    friend std::int32_t deleteValue(const Key&, const QString&);
    HKEY m_real = 0;
    std::shared_ptr<const DeviceNode> m_tree; // keeps m_node alive
    const DeviceNode* m_node = nullptr;
};

// Opens path below a root handle (the four roots and HKEY_CURRENT_CONFIG).
std::int32_t open(HKEY root, const QString& path, Key& key);
// Opens path, creating every missing part; ERROR_ACCESS_DENIED in the device view.
std::int32_t create(HKEY root, const QString& path, Key& key, bool* created = nullptr);
std::int32_t queryValue(const Key& key, const QString& name, std::uint32_t* type, QByteArray* data);
std::int32_t setValue(const Key& key, const QString& name, std::uint32_t type, const QByteArray& data);
std::int32_t enumValue(const Key& key, std::uint32_t index, QString* name, std::uint32_t* type = nullptr,
                       QByteArray* data = nullptr);
std::int32_t enumKey(const Key& key, std::uint32_t index, QString* name);
std::int32_t deleteValue(const Key& key, const QString& name);
// Deletes path (without subkeys) below a root.
std::int32_t deleteKey(HKEY root, const QString& path);

// Registry text (UTF-8, as the program stores strings) and back.
QString textOf(const QByteArray& data);
QByteArray bytesOf(const QString& text);
// The first four bytes of a DWORD value, low byte first (missing bytes are 0).
std::uint32_t dwordOf(const QByteArray& data);
// Each byte as two upper-case hexadecimal digits, separated by blanks.
QString hexBytes(const QByteArray& data);

} // namespace kestrim::hive
