/*
 * Reads and writes the text values named in settings.h through the modRegistry value calls. A
 * reader gets each Setting's default while its value is missing, and the typed readers trim and
 * check what they get. When a write does not land, the failure text comes from the hive's open
 * failure or else from the last write failure. RegistryCheck only adds missing keys and default
 * values, and reports whether every addition was stored.
 */
#include "app/core/settings.h"

#include "app/core/modRegistry.h"
#include "app/core/modHuntERR31.h"
#include "platform/registry/registry.h"

#include <QDir>

using namespace modRegistry;

namespace settings {

// Column n maps to index n-1 of both tables, so column 4 gives the name "column4" and the default
// "124". The range check runs first, so no index outside 0..9 is ever read.
Setting columnWidthSetting(int column) {
    if (column < 1 || column > kColumnCount) Raise(errSubscript);
    static constexpr const char* kNames[kColumnCount] = {"column1", "column2", "column3", "column4",
                                                         "column5", "column6", "column7", "column8",
                                                         "column9", "column10"};
    static constexpr const char* kWidths[kColumnCount] = {"25",  "58", "58",  "124", "55",
                                                          "124", "55", "144", "50",  "1220"};
    return Setting{kMachineRoot, kColumnsMessagesKey, QLatin1String(kNames[column - 1]),
                   QLatin1String(kWidths[column - 1])};
}

QString text(const Setting& setting) {
    // Only a missing value yields the default. A value that is there but empty comes back empty,
    // which is why webBase and shareMountFolder check for blank text themselves.
    if (!RegSZExist(setting.root, setting.key, setting.name)) return setting.defaultValue;
    return Reg_GetValue(setting.root, setting.key, setting.name);
}

bool setText(const Setting& setting, const QString& value) {
    return Reg_SetString(setting.root, setting.key, setting.name, value);
}

namespace {

// Why the last write did not land, and whether for a full disk: a file that
// cannot be opened at all was never written to, so its own reason.
platform::registry::WriteFailure whyNotStored() {
    const platform::registry::HiveFailure open = platform::registry::hiveFailure();
    // A non-empty cause from opening the hive wins. Only when there is none is the last write's
    // failure used.
    if (!open.cause.isEmpty()) return {open.cause, open.diskFull};
    return platform::registry::lastWriteFailure();
}

} // namespace

void RaiseNotStored() {
    const platform::registry::WriteFailure why = whyNotStored();
    QString text = QStringLiteral("The settings file ") +
                   QDir::toNativeSeparators(platform::registry::hivePath()) +
                   QStringLiteral(" could not be written");
    // The cause is added only when one is known, so without it the text ends with "could not be
    // written."
    if (!why.cause.isEmpty()) text += QStringLiteral(": ") + why.cause;
    Raise(why.diskFull ? errDiskFull : errPathFileAccess, text + QLatin1Char('.'));
}

QString notStoredMessage(const QString& outcome) {
    const QString cause = whyNotStored().cause;
    QString text = QStringLiteral("The settings could not be written.       \r\n") +
                   QDir::toNativeSeparators(platform::registry::hivePath());
    if (!cause.isEmpty()) text += QStringLiteral(": ") + cause;
    // The parts are the fixed headline, the settings path with any cause, and the caller's
    // outcome, each separated by CR LF.
    return text + QStringLiteral("       \r\n") + outcome;
}

bool exists(const Setting& setting) {
    return RegSZExist(setting.root, setting.key, setting.name);
}

void remove(const Setting& setting) {
    Reg_DeleteValue(setting.root, setting.key, setting.name);
}

bool showWelcomeWindow() {
    // The default is "1", so a missing value shows the window and only an explicit "0" hides it.
    return text(ShowLinuxWizard) != QLatin1String("0");
}

bool autoUpdateCheckAtStart() {
    // The default is empty, so a missing value means no check.
    return text(AutoUpdateCheck) == QLatin1String("1");
}

bool securityFlagSet() {
    return exists(Security);
}

QString defaultSite() {
    return text(DefaultSite);
}

int columnWidth(int column) {
    const Setting s = columnWidthSetting(column);
    bool ok = false;
    // The text is trimmed before parsing, so " 80 " gives 80. A non-number such as "wide" falls
    // back to the default, which is 25 for column 1.
    const int width = text(s).trimmed().toInt(&ok);
    return ok ? width : s.defaultValue.toInt();
}

void setColumnWidth(int column, int pixels) {
    setText(columnWidthSetting(column), QString::number(pixels));
}

QString webBase() {
    QString base = text(WebBase).trimmed();
    if (base.isEmpty()) base = WebBase.defaultValue;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return base;
}

QString sourceServer() {
    return text(SourceServer).trimmed();
}

QString sftpFileManager() {
    return text(SftpFileManager).trimmed();
}

QString mediaArchivePassword() {
    return text(MediaArchivePassword);
}

QString shareMountFolder() {
    const QString folder = text(ShareMountFolder).trimmed();
    // A blank stored folder gives the default "/mnt".
    return folder.isEmpty() ? QString(ShareMountFolder.defaultValue) : folder;
}

} // namespace settings

namespace modMainbas {

bool RegistryCheck() {
    using namespace settings;
    const std::int16_t root = kMachineRoot;
    const QString defaultSiteKey = QLatin1Char('\\') + QString(kDefaultSiteName);
    // Each step puts its own result before "&& stored", so every later step still runs after a
    // failure.
    bool stored = true;
    const auto make = [&](const QString& key) {
        RegCreate(root, key);
        // Success is judged by the key existing afterwards, not by what RegCreate returns.
        stored = RegKeyExist(root, key) && stored;
    };
    const auto write = [&](const QString& key, const QString& name, const QString& value) {
        stored = Reg_SetString(root, key, name, value) && stored;
    };

    if (!RegKeyExist(root, kProgramKey)) make(kProgramKey);
    // These two values are added one by one, even when the program key already existed.
    for (const Setting* s : {&Product, &ShowLinuxWizard}) {
        if (!RegSZExist(root, s->key, s->name)) write(s->key, s->name, s->defaultValue);
    }
    // The default site subkey and the DefaultSite value are made only together with a new server
    // key.
    if (!RegKeyExist(root, kServerKey)) {
        make(kServerKey);
        make(QString(kServerKey) + defaultSiteKey);
        write(DefaultSite.key, DefaultSite.name, DefaultSite.defaultValue);
    }
    if (!RegKeyExist(root, kSitesKey)) {
        make(kSitesKey);
        // The Sites key is given an empty value named after the default site.
        write(kSitesKey, kDefaultSiteName, QString());
    }
    for (const QLatin1String key : {kLogfilesKey, kManagementLinksKey, kWinScpKey, kWebminKey, kVncKey}) {
        if (!RegKeyExist(root, key)) {
            make(key);
            // Each tool key is given a default site subkey, for example Logfiles\default site.
            make(QString(key) + defaultSiteKey);
        }
    }
    if (!RegKeyExist(root, kColumnsKey)) make(kColumnsKey);
    if (!RegKeyExist(root, kColumnsMessagesKey)) {
        make(kColumnsMessagesKey);
        // The width values are written only when the messages key itself was missing. The
        // RegSZExist check inside the loop skips any width already there.
        for (int column = 1; column <= kColumnCount; ++column) {
            const Setting s = columnWidthSetting(column);
            if (!RegSZExist(root, s.key, s.name)) write(s.key, s.name, s.defaultValue);
        }
    }
    return stored;
}

} // namespace modMainbas
