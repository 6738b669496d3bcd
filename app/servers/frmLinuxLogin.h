#pragma once
// The server manager: the sites and the servers of the chosen site, the
// settings of one server (address, user, port, remote-desktop command line,
// Webmin address, PuTTY host key; never the stored password) and the commands
// on them. One instance for the whole program (linuxLoginForm()).

#include "app/servers/logintestconsole.h"
#include "app/servers/puttytools.h"
#include "app/servers/selectionlist.h"

#include <QDialog>
#include <QPointer>
#include <QRect>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// What the manager needs of the main window: the main window itself unless
// tests install another.
struct ServerManagerMainWindow {
    std::function<QWidget*()> window;                 // owner of a modal manager
    std::function<QRect()> geometry;                  // frame in pixels, for placement
    std::function<QString()> selectedSite;            // text of its selected site entry
    std::function<QString()> selectedServer;          // text of its selected server entry
    std::function<void()> refreshServers;             // its site handler (rebuilds its server list)
    std::function<void(const QString&)> selectServer; // selects an entry equal to the text (exact)
    std::function<void(const QString&)> serverAdded;  // a new server of its shown site
    std::function<void(const QString&)> siteAdded;    // appends a site to its site list
    // Refills its site list from the store and selects the entry equal to the text (exact).
    std::function<void(const QString&)> sitesReloaded;
    // Removes its first site entry equal to the text (any case) and selects entry 0.
    std::function<void(const QString&)> siteRemoved;
    // A server of a site was deleted: it drops the entry when it shows that site.
    std::function<void(const QString& site, const QString& server)> serverDeleted;
    std::function<void()> showHelp;                   // F1: the handbook page of the manager
};
void SetServerManagerMainWindow(ServerManagerMainWindow mainWindow); // empty: the main window again
const ServerManagerMainWindow& serverManagerMainWindow();

class frmLinuxLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLinuxLogin(QWidget* parent = nullptr);
    ~frmLinuxLogin() override;

    // Public methods.
    void FormOnTop(bool OnTop);
    void CheckInputStatus();
    void SelectServer(const QString& strServer);
    bool bSiteExists(const QString& strSite) const;

    // Opens the manager modally over the main window (toolbar, menu, welcome window).
    void ShowModal();
    // Opens it without owner and without waiting.
    void ShowModeless();
    // Opens it without owner and without waiting on a server: on the given
    // site (the main window's, not the default one) when it is listed, with
    // the server selected there (login check, remote-desktop launcher).
    void ShowOnServer(const QString& site, const QString& server);

    // "VNC" while opened by the remote-desktop launcher, else empty.
    QString Tag;

    // Event handlers.
    void Form_Load();
    void Form_Unload();
    void cbSite_Click();
    void ServerListbox_Click();
    void cmdNewServer_Click();
    void cmdAddServer_Click();
    void cmdSave_Click();
    void cmdTest_Click();
    void cmdGetFingerprint_Click();
    void cmdDeleteFingerprint_Click();
    void txtbIPAddress_GotFocus();
    // Site commands and moving or deleting a server.
    void cmdDefaultSite_Click();
    void cmdNewSite_Click();
    void cmdRenameSite_Click();
    // Enter (13) confirms, Esc (27) cancels; KeyAscii 0 when the key was used.
    void txtbSite_KeyPress(int& KeyAscii);
    void cmdRemoveSite_Click();
    void cmdMoveServer_Click();
    void cmdMoveServer_MenuClick(int Item, const QString& Key);
    void cmdDeleteServer_Click();

    // The site box's three states; the box counts as active while it shows
    // the tooltip background.
    enum class SiteBoxState { Idle, NewSite, Rename };
    void setSiteBoxState(SiteBoxState state);
    bool siteBoxActive() const;

    // Controls.
    QLabel* lbSite = nullptr;
    QComboBox* cbSite = nullptr;
    QLineEdit* txtbSite = nullptr;
    QPushButton *cmdNewSite = nullptr, *cmdRenameSite = nullptr, *cmdRemoveSite = nullptr,
                *cmdDefaultSite = nullptr;
    QLabel* lbConfirmWithEnter = nullptr;
    QLabel* lbLinuxServer = nullptr;
    SelectionList* ServerListbox = nullptr;
    QLineEdit *txtbServerName = nullptr, *txtbIPAddress = nullptr, *txtbUser = nullptr,
              *txtbPassword1 = nullptr, *txtbPort = nullptr, *txtbWebmin = nullptr, *txtbVNC = nullptr,
              *txtbFingerprint = nullptr;
    QPushButton *cmdGetFingerprint = nullptr, *cmdDeleteFingerprint = nullptr, *cmdNewServer = nullptr,
                *cmdAddServer = nullptr, *cmdSave = nullptr, *cmdTest = nullptr, *cmdDeleteServer = nullptr,
                *cmdMoveServer = nullptr;
    QMenu* moveMenu = nullptr;
    QLabel* picMoveSite = nullptr; // hidden: the picture of the move menu's entries

    // The console of the last login test (while it is open).
    LoginTestConsole* lastTestConsole() const { return m_lastTestConsole; }

    // The mask shown for a stored password.
    static QString passwordMask() { return QStringLiteral("************"); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void fillServerList(const QString& site);
    void setBoxColour(QLineEdit* box, bool infoBackground);
    // Reads the host key for the boxes' port and address into txtbFingerprint.
    void showHostKey(const QString& port, const QString& address);
    // The fingerprint and test commands follow whether a host key is shown.
    void showFingerprintCommands();
    bool validateInput(bool forAdd);
    // Each shows its box's message and focuses the box when it refuses.
    bool checkUser(const QString& user);
    bool checkPassword(const QString& password, bool forAdd);
    bool storeServer(const QString& site, const QString& name, const QString& address, const QString& user,
                     const QString& port);
    // Opens PuTTY's window and shows the key it stored. When the window does
    // not come up, the keys a renew removed (renewed) are put back first.
    void fetchHostKey(const QString& port, const QString& user, const QString& host, bool missingMeansSave,
                      const puttyhostkeys::DeleteResult& renewed = {});
    // Says why PuTTY's window was not started (missing, a refused host or
    // user name, or the system's reason a start failed) and answers true;
    // false for a window that was started.
    bool hostKeyWindowRefused(puttyTools::FetchResult result, bool missingMeansSave, const QString& reason);
    void fillMoveMenu();

    bool m_loaded = false;
    QPointer<LoginTestConsole> m_lastTestConsole;
};

// Where the login test puts its copy of the server's syslog (never the file
// of the log fetch, which the main window may be showing).
QString LoginTestCopyFile();

// The single instance, made on first use.
frmLinuxLogin& linuxLoginForm();
bool linuxLoginFormLoaded();
// Closes and forgets the instance (tests).
void unloadLinuxLoginForm();
