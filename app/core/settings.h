#pragma once

// The settings tree: every hive key and value name the program uses, with its
// default, in one place. Windows read and write settings through these typed
// functions instead of spelling paths and names themselves.
//
// The program key is "SOFTWARE\Corvalis\ZHQ" under the local-machine root;
// RegistryCheck makes sure it exists with its defaults at every start.

#include <QString>
#include <cstdint>

namespace settings {

inline constexpr std::int16_t kMachineRoot = 2; // the program's own settings
inline constexpr std::int16_t kUserRoot = 1;    // per-user data (PuTTY, window geometry)

// Keys (paths below the root).
inline const QString kProgramKey = QStringLiteral("SOFTWARE\\Corvalis\\ZHQ");
inline const QString kServerKey = kProgramKey + QStringLiteral("\\Server");
inline const QString kSitesKey = kProgramKey + QStringLiteral("\\Sites");
inline const QString kLogfilesKey = kProgramKey + QStringLiteral("\\Logfiles");
inline const QString kManagementLinksKey = kProgramKey + QStringLiteral("\\Management Links");
inline const QString kWinScpKey = kProgramKey + QStringLiteral("\\WinSCP");
inline const QString kWebminKey = kProgramKey + QStringLiteral("\\Webmin");
inline const QString kVncKey = kProgramKey + QStringLiteral("\\VNC");
inline const QString kColumnsKey = kProgramKey + QStringLiteral("\\Columns");
inline const QString kColumnsMessagesKey = kColumnsKey + QStringLiteral("\\messages");
inline const QString kDefaultSiteName = QStringLiteral("default site");
// Keys of the companion programs, read by some views.
inline const QString kPzvKey = QStringLiteral("SOFTWARE\\Corvalis\\PZV");
inline const QString kQybLogfilesKey = QStringLiteral("Software\\Corvalis\\QYB\\Logfiles\\");
// The per-user application settings store: the application's name and the
// section of the window geometry (see modRegistry::GetSetting).
inline const QString kAppSettingsName = QStringLiteral("ZHQ");
inline const QString kAppSettingsSection = QStringLiteral("Settings");

// One text value of the tree.
struct Setting {
    std::int16_t root;
    QString key;
    QString name;
    QString defaultValue; // what a reader gets while the value is missing
};

// Values of the program key.
inline const Setting Product{kMachineRoot, kProgramKey, QStringLiteral("Product"),
                             QStringLiteral("Talvenor")};
inline const Setting ShowLinuxWizard{kMachineRoot, kProgramKey, QStringLiteral("ShowLinuxWizard"),
                                     QStringLiteral("1")};
inline const Setting Security{kMachineRoot, kProgramKey, QStringLiteral("Security"), QString()};
inline const Setting AutoUpdateCheck{kMachineRoot, kProgramKey, QStringLiteral("AutoUpdateCheck"), QString()};
inline const Setting OnlineDatabaseAccess{kMachineRoot, kProgramKey, QStringLiteral("OnlineDatabaseAccess"),
                                          QString()};
inline const Setting DefaultSite{kMachineRoot, kServerKey, QStringLiteral("DefaultSite"), kDefaultSiteName};
// The base of the maker's web addresses (site, handbook, version files,
// source descriptions, mail form) and the internal source server (empty: off).
inline const Setting WebBase{kMachineRoot, kProgramKey, QStringLiteral("WebBase"),
                             QStringLiteral("https://www.corvalis.example/")};
inline const Setting SourceServer{kMachineRoot, kProgramKey, QStringLiteral("SourceServer"), QString()};
// The SFTP file manager started for a server (a command line; empty: not set).
inline const Setting SftpFileManager{kMachineRoot, kProgramKey, QStringLiteral("SftpFileManager"), QString()};
// The password of the media archive shipped beside the program.
inline const Setting MediaArchivePassword{kMachineRoot, kProgramKey, QStringLiteral("MediaArchivePassword"),
                                          QStringLiteral("quortbanyxwep")};
// The reply address of the companion program's mail forms.
inline const Setting EMailReply{kMachineRoot, kPzvKey, QStringLiteral("EMailReply"), QString()};

// Number of syslog grid columns with a stored width, and their defaults (pixels).
inline constexpr int kColumnCount = 10;
inline constexpr int kDefaultColumnWidths[kColumnCount] = {25, 58, 58, 124, 55, 124, 55, 144, 50, 1220};
// The width value of column 1..10 ("column1".."column10").
Setting columnWidthSetting(int column);

// The stored text, or the setting's default while the value is missing.
QString text(const Setting& setting);
// Writes the text (creating the key path when missing).
void setText(const Setting& setting, const QString& value);
bool exists(const Setting& setting);
void remove(const Setting& setting);

// Typed readers.
bool showWelcomeWindow();      // any text but "0" shows it
bool autoUpdateCheckAtStart(); // "1" only
bool securityFlagSet();        // the value exists
QString defaultSite();
int columnWidth(int column); // 1..10; the default when missing or not a number
void setColumnWidth(int column, int pixels);
QString webBase(); // always ends with "/"
QString sourceServer();
QString sftpFileManager();
QString mediaArchivePassword();

} // namespace settings

namespace modMainbas {

// Makes sure the settings tree exists with its defaults. Only adds what is
// missing: an existing value is never changed, and an existing key is not
// looked into further.
void RegistryCheck();

} // namespace modMainbas
