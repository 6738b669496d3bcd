#pragma once
// The three per-server list windows, one design: a server's extra log files
// (frmServerLogfiles), its management links (frmManagementLinks) and its
// SFTP start folders (frmWinSCP). Each edits the values of one key per server
// of the main window's site; a table of differences (ServerListKind) says
// what each window names, checks and refreshes. The windows are modal over
// the main window and keep no state but their controls: every command reads
// the site from the main window again and writes at once.

#include "app/servers/selectionlist.h"

#include <QDialog>
#include <QRect>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// What the list windows need of the main window: the main window itself
// unless tests install another.
struct ServerListsMainWindow {
    std::function<QWidget*()> window;        // owner of the modal windows
    std::function<QRect()> geometry;         // frame in pixels, for placement
    std::function<QString()> selectedSite;   // text of its selected site entry
    std::function<QStringList()> servers;    // texts of its server list's entries
    std::function<QString()> selectedServer; // text of its selected server entry
    std::function<void()> setLogfileEntries;
    std::function<void()> setManagementLinks;
    std::function<void()> setWinSCPCoolbar;
    std::function<void(const QString&)> showHelp; // a handbook topic
};
void SetServerListsMainWindow(ServerListsMainWindow mainWindow); // empty: the main window again
const ServerListsMainWindow& serverListsMainWindow();

enum class ServerListKind { Logfiles, ManagementLinks, WinSCP };

class frmServerList : public QDialog {
    Q_OBJECT
public:
    explicit frmServerList(ServerListKind kind, QWidget* parent = nullptr);

    ServerListKind kind() const { return m_kind; }

    // Handlers (the entry list's click is lstbLogfiles_Click,
    // lstbManagementLinks_Click or lstbWinSCPPaths_Click by window).
    void Form_Load();
    void lstbServer_Click();
    void lstbEntries_Click();
    void cmdNew_Click();
    void cmdAdd_Click();
    void cmdRemove_Click();
    void cmdSave_Click();
    void cmdExit_Click();
    void cmdHelp_Click();

    // The key of a server's list in the main window's site.
    QString listKey(const QString& server) const;
    // The main window's site.
    QString site() const;

    // Controls (object names per window, e.g. lstbLogfiles, txtbLogfilePath).
    SelectionList* lstbServer = nullptr;
    QLineEdit* txtbSelectedServer = nullptr;
    SelectionList* lstbEntries = nullptr;
    QLineEdit* txtbName = nullptr;
    QLineEdit* txtbData = nullptr;
    QPushButton *cmdNew = nullptr, *cmdAdd = nullptr, *cmdRemove = nullptr, *cmdSave = nullptr,
                *cmdExit = nullptr, *cmdHelp = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    // F1 and Esc, before the controls see them; true when used.
    bool windowKey(QKeyEvent* event);
    // Shows an entry's name and its value stored under key (the server's list key).
    void showEntry(const QString& key, const QString& name);
    void listStoredName(const QString& name);
    bool isMainWindowServer(const QString& server) const;
    void refreshMainWindow() const;
    void updateCommands();

    ServerListKind m_kind;
    bool m_loaded = false;
};

// Runs the Options-menu and log-file-list commands: opens the window of the
// kind modally over the main window.
void ShowServerListWindow(ServerListKind kind);

class frmServerLogfiles : public frmServerList {
    Q_OBJECT
public:
    explicit frmServerLogfiles(QWidget* parent = nullptr) : frmServerList(ServerListKind::Logfiles, parent) {}
};

class frmManagementLinks : public frmServerList {
    Q_OBJECT
public:
    explicit frmManagementLinks(QWidget* parent = nullptr)
        : frmServerList(ServerListKind::ManagementLinks, parent) {}
};

class frmWinSCP : public frmServerList {
    Q_OBJECT
public:
    explicit frmWinSCP(QWidget* parent = nullptr) : frmServerList(ServerListKind::WinSCP, parent) {}
};
