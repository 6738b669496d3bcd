/*
 * Addresses the hive by a root index and a key path, as free functions without shared state. Each
 * Write function first builds every level of the path with CreateKeyPath and then hands the bytes
 * to WriteValue. CreateKeyPath splits the path with SplitFirst and calls CreateSubkey parent by
 * parent. Reads and deletions open the key directly.
 */
#include "diag/engine/Registry_Bas.h"

#include "diag/engine/DiagHive.h"
#include "diag/engine/NulText.h"

#include <QtEndian>

namespace reg = platform::registry;

namespace kestrim::Registry_Bas {
namespace {

hive::HKEY rootOf(int index) {
    // Index 0 is HKEY_CLASSES_ROOT and each higher index the handle that many above it; a negative
    // index gives 0.
    return index < 0 ? 0 : hive::HKEY_CLASSES_ROOT + static_cast<hive::HKEY>(index);
}

} // namespace

QString ReadValue(int hive, const QString& keyPath, const QString& valueName) {
    hive::Key key;
    if (hive::open(rootOf(hive), keyPath, key) != reg::ERROR_SUCCESS) return QString();
    std::uint32_t type = reg::REG_NONE;
    QByteArray data;
    if (hive::queryValue(key, valueName, &type, &data) != reg::ERROR_SUCCESS) return QString();
    switch (type) {
    case reg::REG_SZ: return hive::textOf(upToNul(data));
    case reg::REG_DWORD: return QString::number(static_cast<qint32>(hive::dwordOf(data)));
    // Binary data turns into one character per byte; types other than these three read as "".
    case reg::REG_BINARY: return QString::fromLatin1(data);
    default: return QString();
    }
}

QString SplitFirst(QString& text, const QString& delimiter) {
    const qsizetype at = delimiter.isEmpty() ? -1 : text.indexOf(delimiter);
    // Without the delimiter, or with an empty one, the whole text is returned and text is emptied.
    // With "a\b" and "\", the result is "a" and text becomes "b".
    if (at < 0) return std::exchange(text, QString());
    const QString first = text.left(at);
    text = text.mid(at + delimiter.size());
    return first;
}

void CreateKeyPath(int hive, const QString& keyPath) {
    QString rest = keyPath;
    QString parent;
    while (!rest.isEmpty()) {
        const QString name = SplitFirst(rest, QStringLiteral("\\"));
        // Empty pieces from a leading, trailing or doubled "\" are skipped, so "\a\\b" creates "a"
        // and then "a\b".
        if (name.isEmpty()) continue;
        CreateSubkey(hive, parent, name);
        parent = parent.isEmpty() ? name : parent + QLatin1Char('\\') + name;
    }
}

void CreateSubkey(int hive, const QString& parentPath, const QString& name) {
    // A root is always there, also the current configuration, whose key in
    // the hive file is made with its first subkey.
    hive::Key parent;
    // A child is created only under a parent that already opens, which is why CreateKeyPath goes
    // from the top level down.
    if (!parentPath.isEmpty() && hive::open(rootOf(hive), parentPath, parent) != reg::ERROR_SUCCESS) return;
    hive::Key child;
    hive::create(rootOf(hive), parentPath + QLatin1Char('\\') + name, child);
}

void WriteValue(int hive, const QString& keyPath, const QString& valueName, std::uint32_t type,
                const QByteArray& data, int byteCount) {
    hive::Key key;
    if (hive::open(rootOf(hive), keyPath, key) != reg::ERROR_SUCCESS) return;
    // byteCount picks the leading bytes to store; a negative count stores no data.
    hive::setValue(key, valueName, type, data.left(qMax(0, byteCount)));
}

void WriteString(int hive, const QString& keyPath, const QString& valueName, const QString& text) {
    CreateKeyPath(hive, keyPath);
    const QByteArray bytes = hive::bytesOf(text);
    WriteValue(hive, keyPath, valueName, reg::REG_SZ, bytes, static_cast<int>(bytes.size()));
}

void WriteBinary(int hive, const QString& keyPath, const QString& valueName, const QString& text) {
    CreateKeyPath(hive, keyPath);
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text)
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    WriteValue(hive, keyPath, valueName, reg::REG_BINARY, bytes, static_cast<int>(bytes.size()));
}

void WriteDword(int hive, const QString& keyPath, const QString& valueName, std::int32_t number) {
    CreateKeyPath(hive, keyPath);
    QByteArray bytes(4, '\0');
    qToLittleEndian(number, bytes.data());
    WriteValue(hive, keyPath, valueName, reg::REG_DWORD, bytes, 4);
}

void DeleteKeyByIndex(int hive, const QString& keyPath) {
    hive::deleteKey(rootOf(hive), keyPath);
}

void DeleteValueByIndex(int hive, const QString& keyPath, const QString& valueName) {
    hive::Key key;
    if (hive::open(rootOf(hive), keyPath, key) != reg::ERROR_SUCCESS) return;
    hive::deleteValue(key, valueName);
}

} // namespace kestrim::Registry_Bas
