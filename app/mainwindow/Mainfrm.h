#pragma once
// The main window: site, server and log-file lists, toolbar, event grid, find
// bar and status bar; it owns the program's orderly end. One instance lives
// for the whole run, created on first use (mainForm()).
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/pictures.h"

#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class Coolbar;
class EventGrid;
class StatusBar;
class TipOfTheDay;

// A picture control that reports double clicks (picServer, picLogfile, ...).
class PictureBox : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class Mainfrm : public QMainWindow {
    Q_OBJECT
public:
    Mainfrm();
    ~Mainfrm() override;

    // The caption without the debug-mode suffix; the shown caption adds
    // "   [DEBUG MODE=ON]" while debug mode is on.
    void setBaseCaption(const QString& caption);
    QString baseCaption() const { return baseCaption_; }
    void updateCaption();
    static QString debugSuffix() { return QStringLiteral("   [DEBUG MODE=ON]"); }

    // Window events, as the window system delivers them.
    void Form_Load();
    void Form_Activate();
    void Form_Resize();
    // unloadMode 1: the program itself closes the window.
    void Form_QueryUnload(bool& cancel, int unloadMode);
    void Form_KeyDown(int& keyCode, int& shift);
    void Form_KeyPress(int& keyAscii);

    // Closes the window for good (the program's end or "/SetSecurityFlag").
    void Unload();

    // Public operations.
    void ApplicationShutdown();
    void ShowLinuxCoolbar();
    static bool AutoUpdateCheck();
    void SetLogfileEntries();
    // The toolbar's SFTP-folder and management-link drop-downs for the
    // selected server (toolbardropdowns.cpp).
    void SetWinSCPCoolbar();
    void SetManagementLinks();
    void ShowFindBar();
    void HideFindBar();
    void ExtractResources();
    void AboutZHQ();
    static bool FileExists(const QString& sFile);
    // The file sFile names: sFile itself when that is a file, else sFile
    // without its double quotes when that is one; "" when neither is.
    static QString ExistingFile(const QString& sFile);
    // The same for anything that exists: a folder, a FIFO, a device.
    static QString ExistingPath(const QString& sFile);
    static QString fParseDir(const QString& strInFile);
    static QString fGetLongName(const QString& strFileName);
    // Operations the window offers that no flow of the program calls.
    // DOS umlauts (codes 129, 132, 148, 142, 153, 154, 225) to their letters,
    // line feeds to blanks.
    static QString ConvertString(const QString& Textstring);
    // The first entry of a text log: the date word that starts it, and its
    // line number (from 1); "" and 0 when the file has no entry.
    static QString fnFirstEntryDate(const QString& Logfile);
    static qint64 fnFirstEntryRow(const QString& Logfile);
    // Reads the error log on volume SYS of the selected server (below the
    // share mount folder) up to the item after the given number of entries;
    // empties status panel 2 when that item holds no double blank.
    void LastEntryDate(int Entries);
    // A date written with "-", "." or "/" as dd<sep>mm<sep>yyyy.
    static QString FormatDatum(const QString& Datum);
    static void ComboboxSetDropDownHeight(QWidget* F, QComboBox* Combo, int nHeight);
    static void ComboboxSetListWidth(QComboBox* oCombo, int nFixWidth = -1);
    // Selects entry index of a list from code and runs the list's handler,
    // as a user's pick does (-1 clears the selection without a handler).
    void SelectListEntry(QComboBox* list, int index);
    // Puts the grid's background picture (a null picture removes it).
    // Shows the lock state: lock picture, lock captions, menu picture, lists.
    void ShowLockState(bool locked);
    void SetGridBackground(const QPixmap& picture);
    // Gives a menu entry the image list picture of a key (through goMenuIcons).
    bool SetMenuIcon(QAction* entry, const QString& key);
    // The release text "major.minor.revision (date)" of the running program.
    static QString ReleaseText();
    // MousePointer: 99 shows the window's own busy pointer (while a remote
    // command or report waits), 0 the default pointer.
    void SetMousePointer(int pointer);
    int MousePointer() const { return mousePointer_; }
    // Sends an alert mail of the companion program's realtime monitor with
    // poSendMail; a failure goes to the error capture.
    void SendEMail(const QString& sEMailAddr, const QString& sServer, const QString& sMsg);
    // The mail sender: made at load, released at shut-down.
    std::shared_ptr<class MailSender> poSendMail;
    // The remote tools for the selected server (app/remote/launchers.cpp).
    void RemoteControl();
    void VNCConnect();
    void OpenWebminURL();
    void OpenManagementURL(const QString& sManagementKey);

    // Handlers.
    void cbSite_Click();
    void cbServer_Click();
    void cbLogFile_Click();
    void Coolbar1_ButtonClick(int nButton, const QString& sKey);
    void Coolbar1_MenuButtonClick(int nButton, int nMenuItem, const QString& sMenuKey);
    void Grid1_DblClick(int lRow, int lCol);
    void mnuAbout_Click();
    void mnuExit_Click();
    void mnuEMail_Click();
    void mnuHelp_Click();
    void mnuHomepage_Click();
    void mnuLinuxWizard_Click();
    void mnuUpdateCheck_Click();
    void mnuTipOfTheDay_Click();
    void mnuFind_Click();
    void cmdCloseFindBox_Click();
    void OpenWebLink(const QString& entryName);
    void mnuDebian_Click() { OpenWebLink(QStringLiteral("mnuDebian")); }
    void mnuDebianSupport_Click() { OpenWebLink(QStringLiteral("mnuDebianSupport")); }
    void mnuFedora_Click() { OpenWebLink(QStringLiteral("mnuFedora")); }
    void mnuFedoraSupport_Click() { OpenWebLink(QStringLiteral("mnuFedoraSupport")); }
    void mnuFreshmeat_Click() { OpenWebLink(QStringLiteral("mnuFreshmeat")); }
    void mnuGnomeDocumentation_Click() { OpenWebLink(QStringLiteral("mnuGnomeDocumentation")); }
    void mnuGnomeFiles_Click() { OpenWebLink(QStringLiteral("mnuGnomeFiles")); }
    void mnuGnomeLook_Click() { OpenWebLink(QStringLiteral("mnuGnomeLook")); }

    // ---- controls ----
    QFrame* Line1 = nullptr;
    QFrame* Line2 = nullptr;
    PictureBox* picTree = nullptr;
    QComboBox* cbSite = nullptr;
    PictureBox* picServer = nullptr;
    QComboBox* cbServer = nullptr;
    PictureBox* picLogfile = nullptr;
    QComboBox* cbLogFile = nullptr;
    PictureBox* picCloseLogfile = nullptr;
    QPushButton* cmdCloseLogfile = nullptr;
    PictureBox* picLockStatus = nullptr;
    QPushButton* cmdKey = nullptr;
    QLineEdit* txtbTree = nullptr;
    QLineEdit* txtbServer = nullptr;
    QLineEdit* txtbVolume = nullptr;
    QLineEdit* txtbLogfile = nullptr;
    Coolbar* Coolbar1 = nullptr;
    EventGrid* Grid1 = nullptr;
    QFrame* picFind = nullptr;
    QFrame* ShapeFind1 = nullptr;
    QLabel* imgFind = nullptr;
    QLabel* lbFind = nullptr;
    QLineEdit* txtbSearchText = nullptr;
    QPushButton* cmdFindUp = nullptr;
    QPushButton* cmdFindDown = nullptr;
    QLabel* lbPosition = nullptr;
    QLineEdit* txtbFindPosition = nullptr;
    QLineEdit* txtbFoundText = nullptr;
    QPushButton* cmdCloseFindBox = nullptr;
    StatusBar* StatusBar1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    TipOfTheDay* TipOfTheDay1 = nullptr;
    ImageList ImgList2;

    // Pictures that code copies into other controls.
    QPixmap imgLocked, imgUnlocked, imgKey, imgRoot1, imgRoot2, imgHttp, imgFile, imgFilter, imgDate, imgTime,
        imgFileSize, imgFirst, imgLast, imgNoFlag, imgDeFlag, imgUSAFlag, imgUKFlag, imgUnknownFlag;

    // ---- menus ----
    QMenu *mnuFile = nullptr, *mnuTools = nullptr, *mnuSearch = nullptr, *mnuView = nullptr,
          *mnuWeb = nullptr, *mnuOptions = nullptr, *mnuInfo = nullptr;
    QAction *mnuOpen = nullptr, *mnuSave = nullptr, *mnuReload = nullptr, *mnuCloseFile = nullptr,
            *mnuExit = nullptr;
    QAction *mnuRC = nullptr, *mnuSysInfoReport = nullptr, *mnuWinSCP = nullptr, *mnuVNC = nullptr,
            *mnuNXC = nullptr, *mnuWebmin = nullptr, *mnuLockStatus = nullptr;
    QAction *mnuFilter = nullptr, *mnuFind = nullptr, *mnuGoto = nullptr;
    QAction *mnuViewAll = nullptr, *mnuViewFilter = nullptr;
    QAction *mnuLinuxLoginOptions = nullptr, *mnuInternetOptions = nullptr, *mnuSecurity = nullptr,
            *mnuManagementLinks = nullptr, *mnuServerLogfiles = nullptr, *mnuWinSCPOptions = nullptr;
    QAction *mnuHelp = nullptr, *mnuEMail = nullptr, *mnuTipOfTheDay = nullptr, *mnuHomepage = nullptr,
            *mnuLinuxWizard = nullptr, *mnuUpdateCheck = nullptr, *mnuAbout = nullptr;
    // The entries of the Web-Support menu by name (headings included).
    QAction* webEntry(const QString& name) const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void buildToolbar();
    void buildFindBar();
    QAction* addEntry(QMenu* menu, const char* name, const char* caption, const char* shortcut = nullptr);

    QWidget* client_ = nullptr;
    QString baseCaption_;
    bool unloading_ = false;
    bool shuttingDown_ = false;
    int mousePointer_ = 0;
    QList<QAction*> webActions_;
    std::unique_ptr<class MainAnalysisWindow> analysisWindow_;
    std::unique_ptr<class MainWindowLink> windowLink_;
};

// The one main window, created (and loaded) on first use.
Mainfrm& mainForm();
// True while the main window exists.
bool mainFormLoaded();
// Closes the main window as the program does (no shut-down sequence) and
// forgets it; the next mainForm() loads a new one. The window is deleted once
// no wait runs. After the program's shut-down the program is ending
// (app/core/waits.h): until the window is gone, mainForm() answers with it.
void unloadMainForm();
