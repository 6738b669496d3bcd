/*
 * Builds the store's key paths from site and server names and reads sites, servers and login
 * records below the local-machine root. checkName decides whether a name may become a part of a
 * path. serverNames and storedRecord apply it before reading the store, while the key builders
 * join whatever names they are given. Existence checks and deletes go through the registry
 * modules, and deleteTree deletes a key only when it is there.
 */
#include "app/servers/serverstore.h"

#include "app/core/modRegistry.h"
#include "app/core/modRegistryAdvFN.h"
#include "app/core/settings.h"

#include "platform/registry/registry.h"

namespace serverStore {

namespace {

// Joins with one backslash: below(kServerKey, "Lab") gives kServerKey followed by "\Lab".
QString below(QLatin1String key, const QString& part) {
    return key + QLatin1Char('\\') + part;
}

QStringList namedValues(const QString& key) {
    QStringList names;
    for (const QString& name : modRegistry::Reg_GetAllKeys(platform::registry::HKEY_LOCAL_MACHINE, key)) {
        if (!name.isEmpty()) names << name;
    }
    return names;
}

} // namespace

// The trimmed name is tested in order: empty first, then each character, where the first offending
// one decides (so "a\" followed by a tab gives Backslash), and the reserved placeholder last, in
// any case, so " Server Not Found " gives Reserved.
NameProblem checkName(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return NameProblem::Empty;
    for (const QChar c : trimmed) {
        if (c == QLatin1Char('\\')) return NameProblem::Backslash;
        // Other_Control covers tabs and line ends, and the two separator categories catch Unicode
        // line and paragraph breaks.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            return NameProblem::ControlCharacter;
    }
    if (trimmed.compare(modLinux::kServerNotFound, Qt::CaseInsensitive) == 0) return NameProblem::Reserved;
    return NameProblem::None;
}

QString serverKey(const QString& site) {
    return below(settings::kServerKey, site);
}

QString vncKey(const QString& site) {
    return below(settings::kVncKey, site);
}

QString webminKey(const QString& site) {
    return below(settings::kWebminKey, site);
}

// Two levels below the root, site then server; neither name is checked here.
QString logfilesKey(const QString& site, const QString& server) {
    return below(settings::kLogfilesKey, site) + QLatin1Char('\\') + server;
}

QString managementLinksKey(const QString& site, const QString& server) {
    return below(settings::kManagementLinksKey, site) + QLatin1Char('\\') + server;
}

QString winScpKey(const QString& site, const QString& server) {
    return below(settings::kWinScpKey, site) + QLatin1Char('\\') + server;
}

bool siteStored(const QString& site) {
    return modRegistry::RegSZExist(settings::kMachineRoot, settings::kSitesKey, site);
}

QString siteNotStoredMessage(const QString& site, const QString& outcome) {
    return QStringLiteral("The location, site or group \"") + site +
           QStringLiteral("\" is not stored,     \r\n") + outcome;
}

bool serverStored(const QString& site, const QString& server) {
    return modRegistry::RegSZExist(settings::kMachineRoot, serverKey(site), server);
}

QString serverNotStoredMessage(const QString& site, const QString& server, const QString& outcome) {
    return QStringLiteral("The server \"") + server + QStringLiteral("\" is not stored     \r\n") +
           QStringLiteral("in the location, site or group \"") + site + QStringLiteral("\",     \r\n") +
           outcome;
}

void deleteTree(const QString& key, std::int16_t depth) {
    if (modRegistryAdvFN::KeyExists(platform::registry::HKEY_LOCAL_MACHINE, key))
        modRegistryAdvFN::DeleteKey(platform::registry::HKEY_LOCAL_MACHINE, key, true, depth);
}

QStringList siteNames() {
    return namedValues(settings::kSitesKey);
}

QStringList serverNames(const QString& site) {
    // An unusable site returns an empty list without reading the store.
    if (!isUsableName(site)) return {};
    return namedValues(serverKey(site));
}

QString storedRecord(const QString& site, const QString& server) {
    if (!isUsableName(site) || !isUsableName(server)) return QString();
    return modRegistry::Reg_GetValue(settings::kMachineRoot, serverKey(site), server);
}

} // namespace serverStore
