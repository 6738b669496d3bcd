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

// Keys (paths below the root). Compile-time constants, so that they are ready
// before any static initializer of another file uses them.
inline constexpr QLatin1String kProgramKey{"SOFTWARE\\Corvalis\\ZHQ"};
inline constexpr QLatin1String kServerKey{"SOFTWARE\\Corvalis\\ZHQ\\Server"};
inline constexpr QLatin1String kSitesKey{"SOFTWARE\\Corvalis\\ZHQ\\Sites"};
inline constexpr QLatin1String kLogfilesKey{"SOFTWARE\\Corvalis\\ZHQ\\Logfiles"};
inline constexpr QLatin1String kManagementLinksKey{"SOFTWARE\\Corvalis\\ZHQ\\Management Links"};
inline constexpr QLatin1String kWinScpKey{"SOFTWARE\\Corvalis\\ZHQ\\WinSCP"};
inline constexpr QLatin1String kWebminKey{"SOFTWARE\\Corvalis\\ZHQ\\Webmin"};
inline constexpr QLatin1String kVncKey{"SOFTWARE\\Corvalis\\ZHQ\\VNC"};
inline constexpr QLatin1String kColumnsKey{"SOFTWARE\\Corvalis\\ZHQ\\Columns"};
inline constexpr QLatin1String kColumnsMessagesKey{"SOFTWARE\\Corvalis\\ZHQ\\Columns\\messages"};
inline constexpr QLatin1String kDefaultSiteName{"default site"};
// Keys of the companion programs, read by some views.
inline constexpr QLatin1String kPzvKey{"SOFTWARE\\Corvalis\\PZV"};
inline constexpr QLatin1String kQybLogfilesKey{"Software\\Corvalis\\QYB\\Logfiles\\"};
// The per-user application settings store: the application's name and the
// section of the window geometry (see modRegistry::GetSetting).
inline constexpr QLatin1String kAppSettingsName{"ZHQ"};
inline constexpr QLatin1String kAppSettingsSection{"Settings"};

// One text value of the tree.
struct Setting {
    std::int16_t root;
    QLatin1String key;
    QLatin1String name;
    QLatin1String defaultValue; // what a reader gets while the value is missing
};

// Values of the program key.
inline constexpr Setting Product{kMachineRoot, kProgramKey, QLatin1String("Product"),
                                 QLatin1String("Talvenor")};
inline constexpr Setting ShowLinuxWizard{kMachineRoot, kProgramKey, QLatin1String("ShowLinuxWizard"),
                                         QLatin1String("1")};
inline constexpr Setting Security{kMachineRoot, kProgramKey, QLatin1String("Security"), QLatin1String()};
inline constexpr Setting AutoUpdateCheck{kMachineRoot, kProgramKey, QLatin1String("AutoUpdateCheck"),
                                         QLatin1String()};
inline constexpr Setting OnlineDatabaseAccess{kMachineRoot, kProgramKey,
                                              QLatin1String("OnlineDatabaseAccess"), QLatin1String()};
inline constexpr Setting DefaultSite{kMachineRoot, kServerKey, QLatin1String("DefaultSite"),
                                     kDefaultSiteName};
// The base of the maker's web addresses (site, handbook, version files,
// source descriptions, mail form) and the internal source server (empty: off).
inline constexpr Setting WebBase{kMachineRoot, kProgramKey, QLatin1String("WebBase"),
                                 QLatin1String("https://www.corvalis.example/")};
inline constexpr Setting SourceServer{kMachineRoot, kProgramKey, QLatin1String("SourceServer"),
                                      QLatin1String()};
// The SFTP file manager started for a server (a command line; empty: not set).
inline constexpr Setting SftpFileManager{kMachineRoot, kProgramKey, QLatin1String("SftpFileManager"),
                                         QLatin1String()};
// The password of the media archive shipped beside the program.
inline constexpr Setting MediaArchivePassword{
    kMachineRoot, kProgramKey, QLatin1String("MediaArchivePassword"), QLatin1String("quortbanyxwep")};
// The folder where the servers' shares are mounted: a server's volume SYS is
// read as <folder>/<server>/SYS.
inline constexpr Setting ShareMountFolder{kMachineRoot, kProgramKey, QLatin1String("ShareMountFolder"),
                                          QLatin1String("/mnt")};
// The reply address of the companion program's mail forms.
inline constexpr Setting EMailReply{kMachineRoot, kPzvKey, QLatin1String("EMailReply"), QLatin1String()};
// The maker's mailboxes behind the mail form page: source submissions go to
// the information mailbox, error reports to the support mailbox. Senders are
// written with "(at)" for the at sign, as the page expects them.
inline constexpr Setting InfoMailbox{kMachineRoot, kProgramKey, QLatin1String("InfoMailbox"),
                                     QLatin1String("info@corvalis.example")};
inline constexpr Setting SupportMailbox{kMachineRoot, kProgramKey, QLatin1String("SupportMailbox"),
                                        QLatin1String("support@corvalis.example")};
inline constexpr Setting SubmissionSender{kMachineRoot, kProgramKey, QLatin1String("SubmissionSender"),
                                          QLatin1String("sources(at)corvalis.example")};
inline constexpr Setting ErrorReportSender{kMachineRoot, kProgramKey, QLatin1String("ErrorReportSender"),
                                           QLatin1String("bugreport(at)corvalis.example")};
// The alert mail of the companion program's realtime monitor.
inline constexpr QLatin1String kPzvMailKey{"Software\\Corvalis\\PZV\\Realtime Monitor\\E-Mail"};
inline constexpr Setting SmtpHost{kMachineRoot, kPzvMailKey, QLatin1String("SMTP HOST"), QLatin1String()};
inline constexpr Setting SmtpPort{kMachineRoot, kPzvMailKey, QLatin1String("SMTP Port"), QLatin1String("25")};
inline constexpr Setting Pop3Host{kMachineRoot, kPzvMailKey, QLatin1String("POP3 HOST"), QLatin1String()};
inline constexpr Setting MailUserName{kMachineRoot, kPzvMailKey, QLatin1String("User Name"), QLatin1String()};
inline constexpr Setting MailPassword{kMachineRoot, kPzvMailKey, QLatin1String("Password"), QLatin1String()};
inline constexpr Setting MailFrom{kMachineRoot, kPzvMailKey, QLatin1String("From"), QLatin1String()};
inline constexpr Setting SmtpAuthentication{kMachineRoot, kPzvMailKey, QLatin1String("SMTP Authentication"),
                                            QLatin1String("0")};
inline constexpr Setting Pop3Authentication{kMachineRoot, kPzvMailKey, QLatin1String("POP3 Authentication"),
                                            QLatin1String("0")};

// Number of syslog grid columns with a stored width, and their defaults (pixels).
inline constexpr int kColumnCount = 10;
inline constexpr int kDefaultColumnWidths[kColumnCount] = {25, 58, 58, 124, 55, 124, 55, 144, 50, 1220};
// The width value of column 1..10 ("column1".."column10"); any other column
// is raised (Subscript out of range, 9).
Setting columnWidthSetting(int column);

// The stored text, or the setting's default while the value is missing.
QString text(const Setting& setting);
// Writes the text (creating the key path when missing); true when it was stored.
bool setText(const Setting& setting, const QString& value);
// Raises the failure of a write that did not land, for the callers that must
// not go on as if it had (a stored server, the master password, the marker
// of "no master password"): "Disk full" (61) when the settings file's disk
// is full, else "Path/File access error" (75), each naming the settings file
// and the cause (why the file cannot be opened, where it cannot).
[[noreturn]] void RaiseNotStored();
// The text of a box about a settings write that did not land, for the
// callers that go on without it: "The settings could not be written.", the
// settings file with the cause RaiseNotStored names ("<file>: database or
// disk is full"; the file alone where the store gave none), then outcome,
// what holds now. Lines end with CR LF.
QString notStoredMessage(const QString& outcome);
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
QString shareMountFolder();

} // namespace settings

namespace modMainbas {

// Makes sure the settings tree exists with its defaults. Only adds what is
// missing: an existing value is never changed, and an existing key is not
// looked into further. True when every key and value it made was stored.
bool RegistryCheck();

} // namespace modMainbas
