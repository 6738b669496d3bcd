/*
 * Builds and runs the program's main window. The constructor lays out controls, menus, toolbar and
 * find bar in twips and registers the window with the lock and window utilities. mainForm creates
 * the single instance on first use and calls Form_Load, which loads settings and picks the default
 * site. Qt events are routed into Form_ handlers: the client area's resize into Form_Resize, keys
 * of every widget of this window into Form_KeyDown and Form_KeyPress, and close into
 * Form_QueryUnload. Form_QueryUnload turns any close not made through Unload into
 * ApplicationShutdown. unloadMainForm hides the window and defers its deletion until no wait runs.
 */
#include "app/mainwindow/Mainfrm.h"
#include "app/events/maingridrows.h"

#include "app/core/globals.h"
#include "app/core/lock.h"
#include "app/core/mainwindowlink.h"
#include "app/core/modHandleErr.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/core/shellutils.h"
#include "app/core/waits.h"
#include "app/core/windowutils.h"
#include "app/info/frmAbout.h"
#include "app/info/frmExit.h"
#include "app/info/frmUpdateCheck.h"
#include "app/info/frmZHQWelcome.h"
#include "app/info/sendmail.h"
#include "app/logs/archives.h"
#include "app/logs/analysis.h"
#include "app/events/frmInternetOptions.h"
#include "app/logs/logfilelist.h"
#include "app/servers/frmLinuxLogin.h"
#include "app/servers/frmServerLists.h"
#include "app/mainwindow/coolbar.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/globals.h"
#include "app/core/clock.h"
#include "app/mainwindow/findbar.h"
#include "app/mainwindow/gotocommand.h"
#include "app/mainwindow/gridinteraction.h"
#include "app/mainwindow/statusbarcommands.h"
#include "app/logs/views.h"
#include "app/mainwindow/mainbas.h"
#include "app/mainwindow/statusbar.h"
#include "app/mainwindow/tipoftheday.h"
#include "app/mainwindow/weblinks.h"
#include "app/remote/remoteactions.h"
#include "app/remote/serverinfomenu.h"
#include "app/servers/serverlist.h"
#include "platform/registry/registry.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QToolButton>
#include <cmath>

// ---------------------------------------------------------------------------
// The one instance

namespace {
// A function-local QPointer that empties itself when the window is deleted, so mainForm then
// builds a new one.
QPointer<Mainfrm>& instanceSlot() {
    static QPointer<Mainfrm> instance;
    return instance;
}

// The window unloadMainForm closed, until it is deleted.
QPointer<Mainfrm>& leavingSlot() {
    // Lets mainForm hand out the closing window while the program is ending, instead of creating a
    // fresh window.
    static QPointer<Mainfrm> leaving;
    return leaving;
}

// The main window ran its shut-down: its unload ends the program.
bool gbShutdownRan = false;

QRect twips(double l, double t, double w, double h) {
    return twipsToPixels(l, t, w, h);
}

// Qt key codes as the window's key handlers know them.
int keyCodeOf(const QKeyEvent* e) {
    // Maps Qt keys to the codes the key handlers test. F1..F24 give 112..135 (F1 is 112), Return
    // and Enter give 13, and Escape gives 27. Letters and digits keep Qt's values, which equal
    // their upper-case character codes, so D is 68. Every other key gives 0, which eventFilter
    // skips.
    const int key = e->key();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return 13;
    if (key == Qt::Key_Escape) return 27;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key; // 65..90, as the letters' upper-case codes
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;
    return 0;
}

// Modifier bits as Form_KeyDown tests them: Shift 1, Ctrl 2, Alt 4. Ctrl+Alt gives 6.
int shiftOf(const QKeyEvent* e) {
    const Qt::KeyboardModifiers m = e->modifiers();
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
           (m & Qt::AltModifier ? 4 : 0);
}
} // namespace

Mainfrm& mainForm() {
    QPointer<Mainfrm>& slot = instanceSlot();
    if (!slot) {
        // A wait that outlived the user's quit gets the closed window, never a new one.
        if (ProgramEnding() && leavingSlot()) return *leavingSlot();
        // A new window starts a new session, so the ending and quit flags and the shutdown mark
        // from the last one are cleared.
        SetProgramEnding(false);
        SetUserHasQuit(false);
        gbShutdownRan = false;
        slot = new Mainfrm;
        // Form_Load runs once per instance, right after construction and before any caller gets
        // the window.
        slot->Form_Load(); // the first use loads the window
    }
    return *slot;
}

bool mainFormLoaded() {
    return !instanceSlot().isNull();
}

void unloadMainForm() {
    // Calling this with no window loaded does nothing.
    QPointer<Mainfrm>& slot = instanceSlot();
    if (!slot) return;
    Mainfrm* window = slot;
    // The slot is emptied before the unload, so mainFormLoaded is false from here on.
    slot = nullptr;
    // Only an unload that follows ApplicationShutdown marks the program as ending. The destroyed
    // connection clears ProgramEnding again once the window object is gone.
    if (gbShutdownRan) {
        // Ending until the window is gone, which is once every wait has returned.
        SetProgramEnding(true);
        SetUserHasQuit(true);
        QObject::connect(window, &QObject::destroyed, [] { SetProgramEnding(false); });
    }
    // Kept so that a wait still running in one of this window's handlers receives it from
    // mainForm.
    leavingSlot() = window;
    // Unload sets unloading_ first, so closeEvent passes mode 1 and this close is not turned into
    // another shutdown.
    window->Unload();
    window->hide(); // also when the unload came from inside its own close
    // The user may close the window during a wait that runs in one of its own
    // handlers (a menu entry, a button): it goes once that wait has returned.
    Clock::WhenNoWaitRuns([leaving = QPointer<Mainfrm>(window)] {
        if (leaving) leaving->deleteLater();
    });
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // Emits before the base handling, so listeners see the double click first.
    emit doubleClicked();
    QLabel::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------------------
// What the lock and the window utilities use of the window

namespace {
// Exposes to the lock and window utilities only what they need: the window, the lock display, the
// shutdown and the four controls in the list row's corner.
class MainfrmLink : public MainWindowLink {
public:
    explicit MainfrmLink(Mainfrm& window) : m_(window) {}
    QWidget* window() override { return &m_; }
    void showLockState(bool locked) override { m_.ShowLockState(locked); }
    void shutDown() override { m_.ApplicationShutdown(); }
    CornerControls cornerControls() override {
        return {m_.picCloseLogfile, m_.cmdCloseLogfile, m_.picLockStatus, m_.cmdKey};
    }

private:
    Mainfrm& m_;
};
} // namespace

// ---------------------------------------------------------------------------
// What the analysis passes use of the window

class MainAnalysisWindow : public AnalysisWindow {
public:
    explicit MainAnalysisWindow(Mainfrm& window) : m_(window) {}
    EventGrid* Grid1() override { return m_.Grid1; }
    void setPanelText(int panel, const QString& text) override {
        if (StatusPanel* p = m_.StatusBar1->Panel(panel)) p->setText(text);
    }
    QString panelText(int panel) const override {
        const StatusPanel* p = m_.StatusBar1->Panel(panel);
        return p ? p->Text() : QString();
    }
    void setPanelToolTip(int panel, const QString& tip) override {
        if (StatusPanel* p = m_.StatusBar1->Panel(panel)) p->setToolTip(tip);
    }
    void setMenuEnabled(const QString& menu, bool enabled) override {
        // Menu entries are found by the object names addEntry gives them, such as "mnuFilter".
        if (QAction* entry = m_.findChild<QAction*>(menu)) entry->setEnabled(enabled);
    }
    void setMenuIcon(const QString& menu, const QString& imageKey) override {
        if (QAction* entry = m_.findChild<QAction*>(menu)) m_.SetMenuIcon(entry, imageKey);
    }
    // Goes through SelectListEntry, so the log-list handler runs for entry 0 just as for a pick.
    void selectFirstLogFile() override { m_.SelectListEntry(m_.cbLogFile, 0); }
    QRect geometryTwips() const override {
        const QRect r = m_.frameGeometry();
        return QRect(int(pixelsToTwips(r.x())), int(pixelsToTwips(r.y())), int(pixelsToTwips(r.width())),
                     int(pixelsToTwips(r.height())));
    }
    // Returns the part of panel 5's text after the prefix, or an empty string without it. For
    // example, " Linux Logfile:   /var/log/x" gives "/var/log/x".
    QString plainLogPathText() const override {
        static const QString prefix = QStringLiteral(" Linux Logfile:   ");
        const QString tips = panelText(5);
        const qsizetype at = tips.indexOf(prefix);
        return at < 0 ? QString() : tips.mid(at + prefix.size());
    }

private:
    Mainfrm& m_;
};

// ---------------------------------------------------------------------------
// Design

Mainfrm::Mainfrm() {
    setObjectName(QStringLiteral("Mainfrm"));
    // The picture store is filled first; every pictures::get below reads from it.
    pictures::init();
    setWindowIcon(QIcon(pictures::get(QStringLiteral("zhq"))));
    imgLocked = pictures::get(QStringLiteral("imgLocked"));
    imgUnlocked = pictures::get(QStringLiteral("imgUnlocked"));
    imgKey = pictures::get(QStringLiteral("imgKey"));
    imgRoot1 = pictures::get(QStringLiteral("imgRoot1"));
    imgRoot2 = pictures::get(QStringLiteral("imgRoot2"));
    imgHttp = pictures::get(QStringLiteral("imgHttp"));
    imgFile = pictures::get(QStringLiteral("imgFile"));
    imgFilter = pictures::get(QStringLiteral("imgFilter"));
    imgDate = pictures::get(QStringLiteral("imgDate"));
    imgTime = pictures::get(QStringLiteral("imgTime"));
    imgFileSize = pictures::get(QStringLiteral("imgFileSize"));
    imgFirst = pictures::get(QStringLiteral("imgFirst"));
    imgLast = pictures::get(QStringLiteral("imgLast"));
    imgNoFlag = pictures::get(QStringLiteral("imgNoFlag"));
    imgDeFlag = pictures::get(QStringLiteral("imgDeFlag"));
    imgUSAFlag = pictures::get(QStringLiteral("imgUSAFlag"));
    imgUKFlag = pictures::get(QStringLiteral("imgUKFlag"));
    imgUnknownFlag = pictures::get(QStringLiteral("imgUnknownFlag"));

    setBaseCaption(QStringLiteral(" Talvenor"));
    buildControls();
    buildMenus();
    buildToolbar();
    buildFindBar();
    // The design size is in twips. The menu bar's height is added so the client area keeps the
    // full design height.
    resize(twipsToPixels(15240), twipsToPixels(10710) + menuBar()->sizeHint().height());
    // The window sees every key before the focused control does.
    qApp->installEventFilter(this);
    // The destructor withdraws this registration only while it is still the current one.
    windowLink_ = std::make_unique<MainfrmLink>(*this);
    SetMainWindowLink(windowLink_.get());
}

Mainfrm::~Mainfrm() {
    if (qApp)
        qApp->removeEventFilter(this);
    // Each registration is cleared only if it still points at this window, so one made by a newer
    // window survives.
    if (analysisWindow() == analysisWindow_.get())
        SetAnalysisWindow(nullptr);
    if (mainWindowLink() == windowLink_.get())
        SetMainWindowLink(nullptr);
    // TipOfTheDay1 is created without a parent, so it is deleted here.
    delete TipOfTheDay1;
}

void Mainfrm::buildControls() {
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    setCentralWidget(client_);
    // Lets eventFilter see the client area's resizes and call Form_Resize.
    client_->installEventFilter(this);

    Line1 = new QFrame(client_);
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);
    Line1->setGeometry(0, 0, twipsToPixels(13965), 2);
    Line2 = new QFrame(client_);
    Line2->setFrameShape(QFrame::HLine);
    Line2->setFrameShadow(QFrame::Plain);
    Line2->setGeometry(0, 1, twipsToPixels(12000), 1);

    const auto picture = [this](const char* name, const QString& pic, QRect place) {
        auto* box = new PictureBox(client_);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(place);
        box->setAlignment(Qt::AlignCenter);
        // An empty picture name leaves the box without a pixmap; picLockStatus gets its pixmap
        // right after.
        if (!pic.isEmpty()) box->setPixmap(pictures::get(pic));
        return box;
    };
    const auto list = [this](const char* name, QRect place) {
        auto* combo = new QComboBox(client_);
        combo->setObjectName(QString::fromLatin1(name));
        combo->setGeometry(place);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        return combo;
    };
    // Places from the design in twips (left, top, width, height); Form_Resize later moves only
    // some of them.
    picTree = picture("picTree", QStringLiteral("picTree"), twips(420, 120, 600, 600));
    cbSite = list("cbSite", twips(1140, 300, 2700, 315));
    picServer = picture("picServer", QStringLiteral("picServer"), twips(4410, 180, 300, 450));
    cbServer = list("cbServer", twips(4950, 300, 2700, 315));
    picLogfile = picture("picLogfile", QStringLiteral("picLogfile"), twips(8220, 180, 480, 480));
    cbLogFile = list("cbLogFile", twips(8910, 300, 2700, 315));
    // Sized to sit in the list row; RegFormDimensions places them.
    picCloseLogfile =
        picture("picCloseLogfile", QStringLiteral("picCloseLogfile"), twips(12140, 210, 480, 480));
    cmdCloseLogfile = new QPushButton(QStringLiteral("close logfile"), client_);
    cmdCloseLogfile->setObjectName(QStringLiteral("cmdCloseLogfile"));
    cmdCloseLogfile->setGeometry(twips(12780, 270, 1560, 375));
    // Hidden until Form_Resize finds the window at least 18555 twips wide.
    picLockStatus = picture("picLockStatus", QString(), twips(15390, 210, 480, 480));
    picLockStatus->setPixmap(imgUnlocked);
    picLockStatus->setScaledContents(false);
    picLockStatus->hide();
    cmdKey = new QPushButton(QStringLiteral("lock ZHQ"), client_);
    cmdKey->setObjectName(QStringLiteral("cmdKey"));
    cmdKey->setGeometry(twips(16170, 270, 1560, 375));

    const auto infoBox = [this](const char* name) {
        auto* box = new QLineEdit(client_);
        box->setObjectName(QString::fromLatin1(name));
        box->setReadOnly(true);
        box->hide();
        return box;
    };
    txtbTree = infoBox("txtbTree");
    txtbServer = infoBox("txtbServer");
    txtbVolume = infoBox("txtbVolume");
    txtbLogfile = infoBox("txtbLogfile");

    picTree->setToolTip(QStringLiteral(" select a site... "));
    picLogfile->setToolTip(QStringLiteral(" please select a logfile to analyse... "));
    picCloseLogfile->setToolTip(QStringLiteral(" ...there is no logfile to close! "));

    Coolbar1 = new Coolbar(client_);
    Coolbar1->setGeometry(twips(0, 840, 19200, 1020));

    Grid1 = new EventGrid(client_);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setGeometry(twips(120, 2040, 14970, 5910));

    StatusBar1 = new StatusBar(client_);
    ProgressBar1 = new QProgressBar(client_);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(twips(6480, 8640, 5610, 255));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    TipOfTheDay1 = new TipOfTheDay;

    // activated fires only on a user's pick. Code-made picks reach the same handlers through
    // SelectListEntry.
    connect(cbSite, &QComboBox::activated, this, [this] { cbSite_Click(); });
    connect(cbServer, &QComboBox::activated, this, [this] { cbServer_Click(); });
    connect(cbLogFile, &QComboBox::activated, this, [this] { cbLogFile_Click(); });
    connect(picServer, &PictureBox::doubleClicked, this, [] {
        EventHandler(QStringLiteral("Mainfrm.picServer_DblClick"), {}, [] { modRemote::RemoteConsole(); });
    });
    connect(cmdKey, &QPushButton::clicked, this, [] { lockcommands::cmdKey_Click(); });
    connect(cmdCloseLogfile, &QPushButton::clicked, this, [this] { views::cmdCloseLogfile_Click(*this); });
    connect(picCloseLogfile, &PictureBox::doubleClicked, this, [this] { views::picCloseLogfile_DblClick(*this); });
    connect(picLogfile, &PictureBox::doubleClicked, this, [this] { views::picLogfile_DblClick(*this); });
    connect(Grid1, &EventGrid::columnClick, this, [this](int col) { gridinteraction::Grid1_ColumnClick(*this, col); });
    connect(Grid1, &EventGrid::columnWidthChanged, this,
            [this](int col, int width) { gridinteraction::Grid1_ColumnWidthChanged(*this, col, width); });
    // The grid reports 64-bit rows; the double-click handler takes an int.
    connect(Grid1, &EventGrid::dblClick, this, [this](qint64 row, int col) { Grid1_DblClick(int(row), col); });
    connect(Grid1, &EventGrid::selectionChange, this,
            [this](qint64 row, int col) { gridinteraction::Grid1_SelectionChange(*this, row, col); });
    connect(StatusBar1, &StatusBar::Click, this, [this] { statusbarcommands::StatusBar1_Click(*this); });
    connect(StatusBar1, &StatusBar::PanelClick, this,
            [this](StatusPanel* p) { statusbarcommands::StatusBar1_PanelClick(*this, p); });
    connect(StatusBar1, &StatusBar::PanelDblClick, this,
            [this](StatusPanel* p) { statusbarcommands::StatusBar1_PanelDblClick(*this, p); });
}

// The shortcut, when given, works only while this window is active. Without one, the entry gets
// none.
QAction* Mainfrm::addEntry(QMenu* menu, const char* name, const char* caption, const char* shortcut) {
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    if (shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

void Mainfrm::buildMenus() {
    QMenuBar* bar = menuBar();
    const auto menu = [bar](const char* name, const char* caption) {
        QMenu* m = bar->addMenu(QString::fromLatin1(caption));
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    mnuFile = menu("mnuFile", "&File");
    mnuOpen = addEntry(mnuFile, "mnuOpen", "open...", "Ctrl+O");
    mnuSave = addEntry(mnuFile, "mnuSave", "save...", "Ctrl+S");
    mnuFile->addSeparator();
    mnuReload = addEntry(mnuFile, "mnuReload", "&reload logfile      ", "Ctrl+F5");
    mnuCloseFile = addEntry(mnuFile, "mnuCloseFile", "&close logfile", "Ctrl+F4");
    mnuFile->addSeparator();
    mnuExit = addEntry(mnuFile, "mnuExit", "&exit    ", "Ctrl+Q");

    mnuTools = menu("mnuTools", "&Tools");
    mnuRC = addEntry(mnuTools, "mnuRC", "Remote Console          ", "F6");
    mnuSysInfoReport = addEntry(mnuTools, "mnuSysInfoReport", "SysInfo Report", "F7");
    mnuWinSCP = addEntry(mnuTools, "mnuWinSCP", "WinSCP", "F8");
    mnuVNC = addEntry(mnuTools, "mnuVNC", "VNC", "F9");
    mnuNXC = addEntry(mnuTools, "mnuNXC", "NX Client", "F11");
    mnuWebmin = addEntry(mnuTools, "mnuWebmin", "Webmin", "F12");
    mnuLockStatus = addEntry(mnuTools, "mnuLockStatus", "lock ZHQ", "F4");

    mnuSearch = menu("mnuSearch", "&Search");
    mnuFilter = addEntry(mnuSearch, "mnuFilter", "Filter Events...     ", "Ctrl+F1");
    mnuFind = addEntry(mnuSearch, "mnuFind", "Find String...", "Ctrl+F2");
    mnuSearch->addSeparator();
    mnuGoto = addEntry(mnuSearch, "mnuGoto", "Goto...     ", "Ctrl+F3");

    mnuView = menu("mnuView", "&View");
    mnuViewAll = addEntry(mnuView, "mnuViewAll", "&all events");
    mnuViewFilter = addEntry(mnuView, "mnuViewFilter", "&filtered");

    mnuWeb = menu("mnuWeb", "&Web-Support");
    // Every heading stands between two lines, the first one too: a leading
    // line is kept, and drawn clear of the menu's top edge, which covers it.
    mnuWeb->setSeparatorsCollapsible(false);
    mnuWeb->setContentsMargins(0, 3, 0, 0);
    // Separators, disabled bold headings and links come from one table. Every action but a
    // separator lands in webActions_ for webEntry.
    for (const WebMenuEntry& entry : webMenuEntries()) {
        if (entry.kind == WebMenuEntry::Separator) {
            mnuWeb->addSeparator();
            continue;
        }
        QAction* action = mnuWeb->addAction(entry.caption);
        action->setObjectName(entry.name);
        if (entry.kind == WebMenuEntry::Heading) {
            action->setEnabled(false);
            QFont f = action->font();
            f.setBold(true);
            action->setFont(f);
        } else {
            action->setIcon(QIcon(imgHttp));
            if (!entry.shortcut.isEmpty()) action->setShortcut(QKeySequence(entry.shortcut));
            // The entry name is copied so that each link's lambda keeps its own name.
            const QString name = entry.name;
            connect(action, &QAction::triggered, this, [this, name] { OpenWebLink(name); });
        }
        webActions_ << action;
    }

    mnuOptions = menu("mnuOptions", "&Options");
    mnuLinuxLoginOptions =
        addEntry(mnuOptions, "mnuLinuxLoginOptions", "Linux Server Login Credentials", "Ctrl+L");
    mnuInternetOptions = addEntry(mnuOptions, "mnuInternetOptions", "Linux Source Information Database     ");
    mnuSecurity = addEntry(mnuOptions, "mnuSecurity", "Security Settings");
    mnuManagementLinks = addEntry(mnuOptions, "mnuManagementLinks", "Management Links");
    mnuServerLogfiles = addEntry(mnuOptions, "mnuServerLogfiles", "Server Logfiles");
    mnuWinSCPOptions = addEntry(mnuOptions, "mnuWinSCPOptions", "WinSCP Paths");

    mnuInfo = menu("mnuInfo", "&Help");
    mnuHelp = addEntry(mnuInfo, "mnuHelp", "Online Help", "F1");
    mnuEMail = addEntry(mnuInfo, "mnuEMail", "E-Mail Contact...", "Shift+F1");
    mnuInfo->addSeparator();
    mnuTipOfTheDay = addEntry(mnuInfo, "mnuTipOfTheDay", "Tip of the day", "Shift+F2");
    mnuHomepage = addEntry(mnuInfo, "mnuHomepage", "Talvenor Homepage     ", "Shift+F4");
    mnuLinuxWizard = addEntry(mnuInfo, "mnuLinuxWizard", "Linux Wizard", "Shift+F5");
    mnuUpdateCheck = addEntry(mnuInfo, "mnuUpdateCheck", "Internet Update Check", "Shift+F6");
    mnuInfo->addSeparator();
    mnuAbout = addEntry(mnuInfo, "mnuAbout", "About ZHQ       ");

    connect(mnuExit, &QAction::triggered, this, &Mainfrm::mnuExit_Click);
    connect(mnuAbout, &QAction::triggered, this, &Mainfrm::mnuAbout_Click);
    connect(mnuEMail, &QAction::triggered, this, &Mainfrm::mnuEMail_Click);
    connect(mnuHelp, &QAction::triggered, this, &Mainfrm::mnuHelp_Click);
    connect(mnuHomepage, &QAction::triggered, this, &Mainfrm::mnuHomepage_Click);
    connect(mnuLinuxWizard, &QAction::triggered, this, &Mainfrm::mnuLinuxWizard_Click);
    connect(mnuUpdateCheck, &QAction::triggered, this, &Mainfrm::mnuUpdateCheck_Click);
    connect(mnuTipOfTheDay, &QAction::triggered, this, &Mainfrm::mnuTipOfTheDay_Click);
    connect(mnuFind, &QAction::triggered, this, &Mainfrm::mnuFind_Click);
    logarchives::ConnectMenu(*this); // File > open..., save...
    connect(mnuGoto, &QAction::triggered, this, [this] { gotocommand::mnuGoto_Click(*this); });
    connect(mnuViewAll, &QAction::triggered, this, [this] { views::mnuViewAll_Click(*this); });
    connect(mnuFilter, &QAction::triggered, this, [this] { views::mnuFilter_Click(*this); });
    connect(mnuCloseFile, &QAction::triggered, this, [this] { views::mnuCloseFile_Click(*this); });
    connect(mnuLockStatus, &QAction::triggered, this, [] { lockcommands::mnuLockStatus_Click(); });
    connect(mnuLinuxLoginOptions, &QAction::triggered, this, [] {
        EventHandler(QStringLiteral("Mainfrm.mnuLinuxLoginOptions_Click"), {}, [] {
            if (modLinux::LockGuard()) linuxLoginForm().ShowModal();
        });
    });
    connect(mnuInternetOptions, &QAction::triggered, this, [this] {
        EventHandler(QStringLiteral("Mainfrm.mnuInternetOptions_Click"), {}, [this] {
            if (modLinux::LockGuard()) frmInternetOptions(this).exec();
        });
    });
    connect(mnuSecurity, &QAction::triggered, this, [] { lockcommands::mnuSecurity_Click(); });
    connect(mnuReload, &QAction::triggered, this, [this] { logfileList::mnuReload_Click(*this); });
    connect(mnuServerLogfiles, &QAction::triggered, this, [this] { logfileList::mnuServerLogfiles_Click(*this); });
    connect(mnuManagementLinks, &QAction::triggered, this, [] {
        EventHandler(QStringLiteral("Mainfrm.mnuManagementLinks_Click"), {}, [] {
            if (modLinux::LockGuard()) ShowServerListWindow(ServerListKind::ManagementLinks);
        });
    });
    connect(mnuWinSCPOptions, &QAction::triggered, this, [] {
        EventHandler(QStringLiteral("Mainfrm.mnuWinSCPOptions_Click"), {}, [] {
            if (modLinux::LockGuard()) ShowServerListWindow(ServerListKind::WinSCP);
        });
    });
    // Each of the six tool entries dispatches by its object name to modRemote::MenuEntry. It is
    // reported as "Mainfrm.<name>_Click".
    for (QAction* entry : {mnuRC, mnuSysInfoReport, mnuWinSCP, mnuVNC, mnuNXC, mnuWebmin}) {
        const QString name = entry->objectName();
        connect(entry, &QAction::triggered, this, [name] {
            EventHandler(QStringLiteral("Mainfrm.") + name + QStringLiteral("_Click"), {}, [&] {
                if (modLinux::LockGuard()) modRemote::MenuEntry(name);
            });
        });
    }
}

void Mainfrm::buildToolbar() {
    const struct {
        const char* key;
        const char* caption;
        bool dropDown;
    } buttons[] = {
        {"LinuxInfo", "Server Info", true},
        {"LoginCredentials", "Login Credentials", false},
        {"RCLinux", "Remote Console", false},
        {"SysInfoReport", "SysInfo Report", false},
        {"WinSCP", "WinSCP", true},
        {"VNC", "VNC", false},
        {"NXC", "NX Client", false},
        {"Webmin", "Webmin", false},
        {"WebLinks", "Management Links", true},
        {"AboutZHQ", "About ZHQ", false},
    };
    // Each button as wide as its caption: so every button the resize rules
    // show fits on the bar from the smallest window up, and none ends in
    // the toolbar's overflow menu.
    for (const auto& b : buttons) {
        // Each button's icon is the picture "tb_" plus its key, such as "tb_VNC". Its width comes
        // from Coolbar::FittingWidth for the caption and the drop-down arrow.
        const QString key = QString::fromLatin1(b.key);
        const QString caption = QString::fromLatin1(b.caption);
        Coolbar1->AddButton(key, caption, QIcon(pictures::get(QStringLiteral("tb_") + key)), b.dropDown,
                            Coolbar::FittingWidth(caption, b.dropDown));
    }
    // The button indexes below must match the order of the table above; ShowLinuxCoolbar shows the
    // same four indexes.
    modRemote::FillServerInfoMenu(*Coolbar1, 1);
    // The Linux buttons appear with ShowLinuxCoolbar.
    for (int index : {1, 3, 5, 6})
        Coolbar1->SetButtonVisible(index, false);
    connect(Coolbar1, &Coolbar::ButtonClick, this, &Mainfrm::Coolbar1_ButtonClick);
    connect(Coolbar1, &Coolbar::MenuButtonClick, this, &Mainfrm::Coolbar1_MenuButtonClick);
}

void Mainfrm::buildFindBar() {
    // The bar is built hidden at its design place. While it shows, Form_Resize moves it 120 twips
    // under the grid and widens it to the grid's width.
    picFind = new QFrame(client_);
    picFind->setObjectName(QStringLiteral("picFind"));
    picFind->setGeometry(twips(120, 9840, 14955, 495));
    picFind->hide();
    ShapeFind1 = new QFrame(picFind);
    ShapeFind1->setFrameStyle(QFrame::Box | QFrame::Plain);
    // The border frame covers the whole bar; Form_Resize widens it with the bar.
    ShapeFind1->setGeometry(0, 0, picFind->width(), picFind->height());
    imgFind = new QLabel(picFind);
    imgFind->setPixmap(
        pictures::get(QStringLiteral("FIND")).scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    imgFind->setGeometry(twips(180, 90, 300, 300));
    lbFind = new QLabel(QStringLiteral("find:"), picFind);
    lbFind->setGeometry(twips(660, 120, 420, 240));
    txtbSearchText = new QLineEdit(picFind);
    txtbSearchText->setObjectName(QStringLiteral("txtbSearchText"));
    txtbSearchText->setGeometry(twips(1140, 60, 2970, 360));
    cmdFindUp =
        new QPushButton(QIcon(pictures::get(QStringLiteral("imgFirst"))), QStringLiteral("up"), picFind);
    cmdFindUp->setObjectName(QStringLiteral("cmdFindUp"));
    cmdFindUp->setGeometry(twips(4320, 60, 1200, 375));
    cmdFindDown =
        new QPushButton(QIcon(pictures::get(QStringLiteral("imgLast"))), QStringLiteral("down"), picFind);
    cmdFindDown->setObjectName(QStringLiteral("cmdFindDown"));
    cmdFindDown->setGeometry(twips(5700, 60, 1200, 375));
    lbPosition = new QLabel(QStringLiteral("position:"), picFind);
    lbPosition->setGeometry(twips(7200, 120, 850, 240));
    txtbFindPosition = new QLineEdit(picFind);
    txtbFindPosition->setObjectName(QStringLiteral("txtbFindPosition"));
    txtbFindPosition->setReadOnly(true);
    txtbFindPosition->setGeometry(twips(8100, 60, 1590, 360));
    txtbFoundText = new QLineEdit(picFind);
    txtbFoundText->setObjectName(QStringLiteral("txtbFoundText"));
    txtbFoundText->setReadOnly(true);
    txtbFoundText->setGeometry(twips(9900, 60, 3000, 360));
    cmdCloseFindBox = new QPushButton(QIcon(pictures::get(QStringLiteral("CLOSE"))), QString(), picFind);
    cmdCloseFindBox->setObjectName(QStringLiteral("cmdCloseFindBox"));
    cmdCloseFindBox->setToolTip(QStringLiteral(" close the find bar "));
    cmdCloseFindBox->setGeometry(twips(14000, 60, 720, 375));
    connect(cmdCloseFindBox, &QPushButton::clicked, this, &Mainfrm::cmdCloseFindBox_Click);
    connect(cmdFindDown, &QPushButton::clicked, this, [this] { findbar::cmdFindDown_Click(*this); });
    connect(cmdFindUp, &QPushButton::clicked, this, [this] { findbar::cmdFindUp_Click(*this); });
}

QAction* Mainfrm::webEntry(const QString& name) const {
    // Finds a web menu action by object name, or returns nullptr when none has that name.
    for (QAction* action : webActions_)
        if (action->objectName() == name) return action;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Caption

void Mainfrm::setBaseCaption(const QString& caption) {
    // The caption is rebuilt from this base, so the debug suffix can be added or removed later.
    baseCaption_ = caption;
    updateCaption();
}

void Mainfrm::updateCaption() {
    // The suffix shows while gbDebugMode is on; Ctrl+Alt+D toggles it in Form_KeyDown.
    setWindowTitle(baseCaption_ + (gbDebugMode ? debugSuffix() : QString()));
}

// ---------------------------------------------------------------------------
// Window events

void Mainfrm::Form_Load() {
    EventHandler(QStringLiteral("Mainfrm.Form_Load"), {}, [this] {
        // The analysis window is registered before anything else in the load, so work started from
        // the site selection below already finds it.
        analysisWindow_ = std::make_unique<MainAnalysisWindow>(*this);
        SetAnalysisWindow(analysisWindow_.get());
        modMainbas::RegistryCheck();
        modMinMaxForm::SetMinMax(this, 1024, 768, 1280, 1024);
        modWindowPos::RegFormDimensions(this, false);
        // Menu icons can be set only after the icon list is attached. Form_Load sets them below,
        // and ShowLockState and the view commands change them later.
        goMenuIcons.Attach(this, &ImgList2);
        const std::pair<QAction*, const char*> icons[] = {{mnuOpen, "OPEN"},
                                                          {mnuSave, "SAVE"},
                                                          {mnuReload, "RELOAD"},
                                                          {mnuCloseFile, "CLOSE"},
                                                          {mnuExit, "EXIT1"},
                                                          {mnuRC, "RCCLINUX"},
                                                          {mnuSysInfoReport, "SYSINFO"},
                                                          {mnuWinSCP, "WINSCP"},
                                                          {mnuVNC, "VNC"},
                                                          {mnuNXC, "NXC"},
                                                          {mnuWebmin, "WEBMIN"},
                                                          {mnuLockStatus, "UNLOCKED"},
                                                          {mnuFilter, "FILTER"},
                                                          {mnuFind, "FIND"},
                                                          {mnuGoto, "GOTO"},
                                                          {mnuViewAll, "POINT"},
                                                          {mnuViewFilter, "NOPOINT"},
                                                          {mnuLinuxLoginOptions, "TUX"},
                                                          {mnuInternetOptions, "DATABASE"},
                                                          {mnuManagementLinks, "MLINKS"},
                                                          {mnuServerLogfiles, "LOGFILES"},
                                                          {mnuWinSCPOptions, "WINSCP"},
                                                          {mnuSecurity, "SECURITY"},
                                                          {mnuHelp, "HELP"},
                                                          {mnuTipOfTheDay, "BULB"},
                                                          {mnuHomepage, "HOMEPAGE"},
                                                          {mnuEMail, "EMAIL"},
                                                          {mnuUpdateCheck, "UPDATE"},
                                                          {mnuLinuxWizard, "TUX"}};
        // Each entry must find its icon key in ImgList2. A missing one raises errSubscript naming
        // the key, reported as a Form_Load failure.
        for (const auto& [entry, key] : icons)
            if (!SetMenuIcon(entry, QString::fromLatin1(key)))
                Raise(errSubscript,
                      QStringLiteral("Picture \"%1\" is missing").arg(QString::fromLatin1(key)));
        StatusBar1->Panel(5)->setPicture(imgDeFlag);

        // The site list, with the default site selected.
        const QString defaultSite = modRegistry::Reg_GetValue(
            settings::DefaultSite.root, settings::DefaultSite.key, settings::DefaultSite.name);
        const QStringList sites =
            modRegistry::Reg_GetAllKeys(platform::registry::HKEY_LOCAL_MACHINE, settings::kSitesKey);
        {
            const QSignalBlocker quiet(cbSite);
            cbSite->clear();
            for (const QString& site : sites)
                if (!site.isEmpty()) cbSite->addItem(site);
            cbSite->setCurrentIndex(-1);
        }
        // A default site that is not in the list selects nothing. Without a default site, the
        // first site is picked. Either pick runs cbSite_Click once through SelectListEntry.
        if (!defaultSite.isEmpty()) {
            const int index = cbSite->findText(defaultSite, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index >= 0) SelectListEntry(cbSite, index);
        } else if (cbSite->count() > 0) {
            SelectListEntry(cbSite, 0);
        }
        poSendMail = std::make_shared<MailSender>();
        StatusBar1->Panel(5)->setPicture(imgNoFlag);
        // The position panel starts in the all-events look.
        StatusBar1->Panel(1)->setPicture(imgFile);
        ProgressBar1->setStyleSheet(
            QStringLiteral("QProgressBar::chunk { background-color: rgb(0, 0, 128); }"));
    });
}

void Mainfrm::Form_Activate() {
    EventHandler(QStringLiteral("Mainfrm.Form_Activate"), {}, [this] {
        // Centres an anchor point on the window, measured in twips and clamped at 0. A window at
        // 0,0 sized 15240×10710 gives 7620−2565 = 5055 across and 5355−300 = 5055 down.
        const QRect outer = frameGeometry();
        const double left = pixelsToTwips(outer.left()), top = pixelsToTwips(outer.top());
        const double width = pixelsToTwips(outer.width()), height = pixelsToTwips(outer.height());
        gnAnchorX = qint32(std::max(0.0, std::nearbyint(left + width / 2 - 2385 - 180)));
        gnAnchorY = qint32(std::max(0.0, std::nearbyint(top + height / 2 - 480 + 180)));
    });
}

void Mainfrm::Form_Resize() {
    EventHandler(QStringLiteral("Mainfrm.Form_Resize"), {}, [this] {
        const double innerWidth = pixelsToTwips(client_->width());
        const double innerHeight = pixelsToTwips(client_->height());
        // A zero-sized or minimized client area leaves the layout as it is.
        if (innerWidth == 0 || innerHeight == 0 || isMinimized()) return;
        const double outerWidth = pixelsToTwips(frameGeometry().width());
        // The status bar keeps the bottom edge of the client area.
        const int barHeight = std::max(StatusBar1->sizeHint().height(), twipsToPixels(300));
        StatusBar1->setGeometry(0, client_->height() - barHeight, client_->width(), barHeight);
        // The grid keeps 255 twips less than the inner width. Its height is the inner height less
        // 2400 twips, and 650 more while the find bar shows. An inner 15000×9000 gives 14745×6600,
        // or 14745×5950 with the find bar.
        const double gridWidth = std::max(0.0, std::nearbyint(innerWidth - 255));
        const double gridHeight =
            std::max(0.0, std::nearbyint(innerHeight - 2400 - (picFind->isVisible() ? 650 : 0)));
        Grid1->setGeometry(twips(120, 2040, gridWidth, gridHeight));
        Line1->resize(std::max(0, twipsToPixels(outerWidth - 30)), Line1->height());
        Line2->resize(std::max(0, twipsToPixels(outerWidth - 30)), Line2->height());
        Coolbar1->resize(client_->width(), Coolbar1->height());
        // The About button shows only from an outer width of 16125 twips, the lock button and its
        // picture only from 18555.
        Coolbar1->SetButtonVisible(Coolbar1->ButtonIndex(QStringLiteral("AboutZHQ")), outerWidth >= 16125);
        const bool lockVisible = outerWidth >= 18555;
        cmdKey->setVisible(lockVisible);
        picLockStatus->setVisible(lockVisible);
        // The find bar follows the grid's width. Its close button sits 885 twips from the right
        // edge, and the found-text box stretches to 1095 twips short of it.
        if (picFind->isVisible()) {
            const int width = Grid1->width();
            picFind->setGeometry(Grid1->x(), Grid1->y() + Grid1->height() + twipsToPixels(120), width,
                                 picFind->height());
            ShapeFind1->resize(width, ShapeFind1->height());
            cmdCloseFindBox->move(width - twipsToPixels(885), cmdCloseFindBox->y());
            txtbFoundText->resize(std::max(0, width - txtbFoundText->x() - twipsToPixels(1095)),
                                  txtbFoundText->height());
        }
    });
}

void Mainfrm::Form_QueryUnload(bool& cancel, int unloadMode) {
    EventHandler(QStringLiteral("Mainfrm.Form_QueryUnload(Cancel,UnloadMode)"), {cancel, unloadMode}, [&] {
        // Runs for every close request, also one that is cancelled.
        modMinMaxForm::UnloadMinMax(this);
        // Mode 1 comes only from Unload. Any other close, such as the window system's, is
        // cancelled and becomes ApplicationShutdown, which decides how the program ends.
        if (unloadMode != 1) {
            cancel = true;
            ApplicationShutdown();
        }
    });
}

void Mainfrm::Form_KeyDown(int& keyCode, int& shift) {
    EventHandler(QStringLiteral("Mainfrm.Form_KeyDown(KeyCode,Shift)"), {keyCode, shift}, [&] {
        // Zeroing keyCode marks a key as handled, and eventFilter then swallows the event. F1
        // without modifiers opens help on the shown log type, or the default topic when none is
        // shown.
        if (keyCode == 112 && shift == 0) {
            keyCode = 0;
            modHelp::HTMLHelp_ShowTopic(gsLogType.isEmpty() ? QStringLiteral("ZHQ.htm") : gsLogType);
        }
        // Enter, with any modifiers, acts as a double click on the selected row's first column.
        if (keyCode == 13) {
            keyCode = 0;
            Grid1_DblClick(int(Grid1->selectedRow()), 1);
        }
        // Ctrl+Alt+D (68 with modifiers 6) toggles debug mode and updates the caption.
        if (keyCode == 68 && shift == 6) {
            gbDebugMode = !gbDebugMode;
            updateCaption();
            keyCode = 0;
            shift = 0;
        }
    });
}

void Mainfrm::Form_KeyPress(int& keyAscii) {
    EventHandler(QStringLiteral("Mainfrm.Form_KeyPress(KeyAscii)"), {keyAscii}, [&] {
        // Escape is swallowed so no control of this window acts on it.
        if (keyAscii == 27) keyAscii = 0;
    });
}

void Mainfrm::Unload() {
    // Set before close so closeEvent reports unload mode 1 and the close goes through.
    unloading_ = true;
    close();
}

bool Mainfrm::event(QEvent* e) {
    // Form_Activate runs on each activation, and the base class still handles the event.
    if (e->type() == QEvent::WindowActivate) Form_Activate();
    return QMainWindow::event(e);
}

// Installed on the whole application, so it sees key presses of every widget. Only widgets whose
// top-level window is this one are handled. An event is swallowed only when a handler zeroed its
// code; everything else goes on to the base class.
bool Mainfrm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == client_ && e->type() == QEvent::Resize) {
        Form_Resize();
        return false;
    }
    if (e->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            auto* keyEvent = static_cast<QKeyEvent*>(e);
            int keyCode = keyCodeOf(keyEvent);
            int shift = shiftOf(keyEvent);
            if (keyCode != 0) {
                Form_KeyDown(keyCode, shift);
                if (keyCode == 0) return true;
            }
            // Escape is the only key passed on to Form_KeyPress.
            int keyAscii = keyEvent->key() == Qt::Key_Escape ? 27 : 0;
            if (keyAscii == 27) {
                Form_KeyPress(keyAscii);
                if (keyAscii == 0) return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void Mainfrm::closeEvent(QCloseEvent* e) {
    bool cancel = false;
    // A close made through Unload passes mode 1. Any other close passes 0 and is cancelled in
    // favour of ApplicationShutdown.
    Form_QueryUnload(cancel, unloading_ ? 1 : 0);
    if (cancel)
        e->ignore();
    else
        e->accept();
}

// ---------------------------------------------------------------------------
// Public operations

void Mainfrm::ApplicationShutdown() {
    // The guard makes the shutdown run once, also when a close request arrives while the exit
    // window runs.
    if (shuttingDown_) return;
    shuttingDown_ = true;
    // Tells unloadMainForm to mark the program as ending.
    gbShutdownRan = true;
    InnerProcedure(QStringLiteral("Mainfrm.ApplicationShutdown"), {}, [this] {
        // A shown log is closed before the other windows go.
        if (!gsLogType.isEmpty()) modMainbas::CloseFile();
        // Every other visible top-level window is closed; menus are left to close themselves.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window != this && window->isVisible() && !qobject_cast<QMenu*>(window)) window->close();
        modWindowPos::RegFormDimensions(this, true);
        poSendMail.reset();
        frmImages& images = imagesForm();
        // The grid shows the dark logo sized for the screen while the exit window runs.
        goGridBackground = gbLargeScreen ? &images.picLogo1280Dark : &images.picLogo1024Dark;
        SetGridBackground(*goGridBackground);
        StatusBar1->setBarStyle(StatusBar::Panels);
        StatusBar1->Panel(5)->setText(QStringLiteral(" please turn on your speakers..."));
        StatusBar1->repaint();
        auto* exitWindow = new frmExit;
        exitWindow->setAttribute(Qt::WA_DeleteOnClose);
        const QRect main = frameGeometry();
        const QPoint gridTopLeft = Grid1->mapTo(this, QPoint(0, 0));
        // The exit window is centred over the grid in screen pixels and moved 8 pixels right. A
        // 1000-pixel grid and a 400-pixel exit window give 300 plus the window's left and the
        // grid's offset, plus 8.
        const int left = (Grid1->width() - exitWindow->width()) / 2 + main.left() + gridTopLeft.x() + 8;
        const int top = (Grid1->height() - exitWindow->height()) / 2 + main.top() + gridTopLeft.y();
        exitWindow->move(left, top);
        exitWindow->Run();
        exitWindow->close();
    });
}

void Mainfrm::ShowLinuxCoolbar() {
    InnerProcedure(QStringLiteral("Mainfrm.ShowLinuxCoolbar"), {}, [this] {
        // Shows the same four toolbar buttons that buildToolbar hid, and sets the remote-console
        // menu icon.
        for (int index : {1, 3, 5, 6})
            Coolbar1->SetButtonVisible(index, true);
        SetMenuIcon(mnuRC, QStringLiteral("RCCLINUX"));
    });
}

bool Mainfrm::AutoUpdateCheck() {
    return InnerProcedure(QStringLiteral("Mainfrm.AutoUpdateCheck"), {}, [] {
        // True only when the stored value is exactly "1".
        return modRegistry::Reg_GetValue(settings::AutoUpdateCheck.root, settings::AutoUpdateCheck.key,
                                         settings::AutoUpdateCheck.name) == QLatin1String("1");
    });
}

void Mainfrm::SetLogfileEntries() {
    InnerProcedure(QStringLiteral("Mainfrm.SetLogfileEntries"), {}, [this] {
        const QString server = cbServer->currentText().trimmed();
        const QString site = cbSite->currentText();
        {
            // The fixed entries are added with signals blocked. The texts must match logfileList's
            // constants, because the log-list handler compares against them.
            const QSignalBlocker quiet(cbLogFile);
            cbLogFile->clear();
            cbLogFile->addItems({QStringLiteral("select logfile..."), QStringLiteral("boot.msg"),
                                 QStringLiteral("messages"), QStringLiteral("add a new logfile...")});
        }
        // Selecting entry 0 through SelectListEntry runs the log-list handler for "select
        // logfile...".
        SelectListEntry(cbLogFile, 0);
        cbLogFile->setEnabled(true);
        cbLogFile->update();
        ShowLinuxCoolbar();
        // The configured logs of this site and server are stored under the logfiles key as
        // site\server. Each non-empty name is added after the fixed four as "» name", the prefix
        // configuredPath strips.
        const QStringList names = modRegistry::Reg_GetAllKeys(
            platform::registry::HKEY_LOCAL_MACHINE, settings::kLogfilesKey + "\\" + site + "\\" + server);
        {
            const QSignalBlocker quiet(cbLogFile);
            for (const QString& name : names)
                if (!name.isEmpty()) cbLogFile->addItem(QStringLiteral("» ") + name);
        }
        // The list width and drop-down height are fitted only after every entry is in; 250 pixels
        // is the drop-down height asked for.
        ComboboxSetListWidth(cbLogFile);
        ComboboxSetDropDownHeight(this, cbLogFile, 250);
        cbLogFile->update();
    });
}

void Mainfrm::ShowFindBar() {
    if (picFind->isVisible())
        return;
    // The bar is prepared before it shows. Form_Resize comes after show, because it places the bar
    // only while visible and then shrinks the grid by 650 twips.
    findbar::PrepareFindBar(*this);
    picFind->show();
    Form_Resize();
    txtbSearchText->setFocus();
}

void Mainfrm::HideFindBar() {
    picFind->hide();
    // The resize gives the grid back the room the find bar took.
    Form_Resize();
}

void Mainfrm::ExtractResources() {
    InnerProcedure(QStringLiteral("Mainfrm.ExtractResources"), {}, [] {
        // A missing or damaged archive is no failure: the start goes on.
        mediaarchive::ExtractResources(QCoreApplication::applicationDirPath() + QStringLiteral("/ZHQ.dat"),
                                       settings::mediaArchivePassword());
    });
}

void Mainfrm::AboutZHQ() {
    InnerProcedure(QStringLiteral("Mainfrm.AboutZHQ"), {}, [this] {
        frmAbout about(this);
        about.lbRelease->setText(QStringLiteral("Release ") + ReleaseText());
        about.exec();
    });
}

QString Mainfrm::ReleaseText() {
    return frmAbout::ReleaseText();
}

bool Mainfrm::FileExists(const QString& sFile) {
    // True when sFile, or sFile without its double quotes, names a regular file.
    return !ExistingFile(sFile).isEmpty();
}

namespace {
// The path sFile names where `names` holds for it: sFile itself, else sFile
// without its double quotes. A double quote is a character of a file name
// like any other, and the shell has already taken the quotes a user typed:
// a path that names a file is that file. Only a path that names none is
// tried once more without its quotes, as a caller that quoted the whole
// path hands it.
QString namedPath(const QString& sFile, bool (*names)(const QFileInfo&)) {
    const auto holds = [&](const QString& path) { return !path.isEmpty() && names(QFileInfo(path)); };
    // For example, a quoted path that names no file is retried without quotes. An empty path,
    // quoted or not, names nothing.
    if (holds(sFile)) return sFile;
    QString unquoted = sFile;
    unquoted.remove(QLatin1Char('"'));
    return unquoted != sFile && holds(unquoted) ? unquoted : QString();
}
} // namespace

QString Mainfrm::ExistingFile(const QString& sFile) {
    // Directories do not count here; ExistingPath accepts them.
    return namedPath(sFile, [](const QFileInfo& info) { return info.isFile(); });
}

QString Mainfrm::ExistingPath(const QString& sFile) {
    // A link that leads nowhere names nothing either.
    return namedPath(sFile, [](const QFileInfo& info) { return info.exists(); });
}

QString Mainfrm::fParseDir(const QString& strInFile) {
    return InnerProcedure(QStringLiteral("Mainfrm.fParseDir(strInFile)"), {strInFile}, [&] {
        // Splits at the last separator of either kind. "C:\logs/x.txt" gives "C:\logs", "/x" gives
        // an empty string, and a path without a separator comes back whole.
        const qsizetype slash =
            std::max(strInFile.lastIndexOf(QLatin1Char('\\')), strInFile.lastIndexOf(QLatin1Char('/')));
        return slash < 0 ? strInFile : strInFile.left(slash);
    });
}

QString Mainfrm::fGetLongName(const QString& strFileName) {
    return InnerProcedure(QStringLiteral("Mainfrm.fGetLongName(strFileName)"), {strFileName}, [&] {
        // A path has one form here: an existing path is its own long form, made absolute.
        const QFileInfo info(strFileName);
        // A path that does not exist gives an empty string.
        return info.exists() ? info.absoluteFilePath() : QString();
    });
}

void Mainfrm::ComboboxSetDropDownHeight(QWidget* F, QComboBox* Combo, int nHeight) {
    InnerProcedure(QStringLiteral("Mainfrm.ComboboxSetDropDownHeight(F,Combo,nHeight)"), {F, Combo, nHeight},
                   [&] {
                       // The row height comes from the view's first row, or from the font's height
                       // plus 2 when that row gives none, and is at least 1.
                       const int rowHeight = std::max(1, Combo->view()->sizeHintForRow(0) > 0
                                                             ? Combo->view()->sizeHintForRow(0)
                                                             : Combo->fontMetrics().height() + 2);
                       // Shows as many rows as fit below the box, and at least one. With 250
                       // pixels, a 22-pixel box and 19-pixel rows, that is 228/19 = 12.
                       Combo->setMaxVisibleItems(std::max(1, (nHeight - Combo->height()) / rowHeight));
                   });
}

void Mainfrm::ComboboxSetListWidth(QComboBox* oCombo, int nFixWidth) {
    InnerProcedure(QStringLiteral("Mainfrm.ComboboxSetListWidth(oCombo,nFixWidth,nScaleMode)"),
                   {oCombo, nFixWidth}, [&] {
                       int width = nFixWidth;
                       // A negative width means "measure". The widest entry's text plus 10 pixels
                       // is used, plus 15 more when the list has over 8 entries. The widest text
                       // at 180 pixels with 12 entries gives 205.
                       if (width < 0) {
                           const QFontMetrics metrics(oCombo->view()->font());
                           width = 0;
                           for (int i = 0; i < oCombo->count(); ++i)
                               width = std::max(width, metrics.horizontalAdvance(oCombo->itemText(i)));
                           width += 10;
                           if (oCombo->count() > 8) width += 15;
                       }
                       oCombo->view()->setMinimumWidth(width);
                   });
}

void Mainfrm::SelectListEntry(QComboBox* list, int index) {
    {
        // The index is set with signals blocked. The list's own handler is then called directly,
        // once.
        const QSignalBlocker quiet(list);
        list->setCurrentIndex(index);
    }
    // A negative index clears the selection and runs no handler.
    if (index < 0) return;
    if (list == cbSite)
        cbSite_Click();
    else if (list == cbServer)
        cbServer_Click();
    else if (list == cbLogFile)
        cbLogFile_Click();
}

void Mainfrm::ShowLockState(bool locked) {
    // The button and the menu entry share one caption. The site, server and log lists are disabled
    // while locked.
    picLockStatus->setPixmap(locked ? imgLocked : imgUnlocked);
    const QString caption = locked ? QStringLiteral("unlock ZHQ...") : QStringLiteral("lock ZHQ");
    cmdKey->setText(caption);
    mnuLockStatus->setText(caption);
    SetMenuIcon(mnuLockStatus, locked ? QStringLiteral("LOCKED") : QStringLiteral("UNLOCKED"));
    cbSite->setEnabled(!locked);
    cbServer->setEnabled(!locked);
    cbLogFile->setEnabled(!locked);
}

void Mainfrm::SetGridBackground(const QPixmap& picture) {
    // A null picture removes the background instead of setting an empty one.
    if (picture.isNull())
        Grid1->clearBackgroundPicture();
    else
        Grid1->setBackgroundPicture(picture);
}

bool Mainfrm::SetMenuIcon(QAction* entry, const QString& key) {
    // The icon list counts from 1 and gives 0 for a missing key; the menu icon store counts from
    // 0. Entries are matched by their text. A false return tells Form_Load the key is missing.
    const int index = ImgList2.index(key);
    if (index == 0) return false;
    return goMenuIcons.SetMenuIcon(entry->text(), index - 1);
}

// ---------------------------------------------------------------------------
// Handlers

void Mainfrm::cbSite_Click() {
    EventHandler(QStringLiteral("Mainfrm.cbSite_Click"), {},
                 [this] { modLinux::ShowServersFromSite(cbSite->currentText()); });
}

void Mainfrm::cbServer_Click() {
    EventHandler(QStringLiteral("Mainfrm.cbServer_Click"), {}, [this] {
        // Picks that arrive before the main window is ready are ignored.
        if (!gbMainWindowReady) return;
        const QString server = cbServer->currentText().trimmed();
        // For a site without servers, the log list is cut to "select logfile..." and disabled, so
        // no fetch can start.
        if (server == modLinux::kServerNotFound) {
            picServer->setToolTip(QString());
            const QSignalBlocker quiet(cbLogFile);
            cbLogFile->clear();
            cbLogFile->addItem(QStringLiteral("select logfile..."));
            cbLogFile->setCurrentIndex(0);
            cbLogFile->setEnabled(false);
        } else {
            picServer->setToolTip(QStringLiteral(" doubleclick to open a remote console to server ") + server +
                                  QStringLiteral(" "));
            // A real server refills the log list, sets the toolbar's server menus and links,
            // closes any shown log, and enables the remote console.
            SetLogfileEntries();
            SetWinSCPCoolbar();
            SetManagementLinks();
            modMainbas::CloseFile();
            mnuRC->setEnabled(true);
        }
        // When no log is shown, the list is put back on entry 0 without running its handler, and
        // focus moves to the server picture.
        if (cbLogFile->currentIndex() != -1 && gsLogType.isEmpty()) {
            const QSignalBlocker quiet(cbLogFile);
            cbLogFile->setCurrentIndex(0);
            picServer->setFocus();
        }
    });
}

void Mainfrm::cbLogFile_Click() { logfileList::cbLogFile_Click(*this); }

void Mainfrm::Coolbar1_ButtonClick(int nButton, const QString& sKey) {
    EventHandler(QStringLiteral("Mainfrm.Coolbar1_ButtonClick(nButton,sKey,bValue,Button,Shift)"),
                 {nButton, sKey}, [&] {
                     // About passes through LockGuard like the rest. "LinuxInfo" is the only key
                     // that skips it.
                     if (sKey == QLatin1String("AboutZHQ")) {
                         if (modLinux::LockGuard()) AboutZHQ();
                         return;
                     }
                     if (sKey != QLatin1String("LinuxInfo") && !modLinux::LockGuard()) return;
                     // The credentials button opens the login dialog; every other key goes to
                     // modRemote::ToolbarButton.
                     if (sKey == QLatin1String("LoginCredentials")) {
                         linuxLoginForm().ShowModal();
                         return;
                     }
                     modRemote::ToolbarButton(sKey);
                 });
}

void Mainfrm::Coolbar1_MenuButtonClick(int nButton, int nMenuItem, const QString& sMenuKey) {
    EventHandler(QStringLiteral("Mainfrm.Coolbar1_MenuButtonClick(nButton,nMenuItem,sMenuKey)"),
                 {nButton, nMenuItem, sMenuKey}, [&] {
                     if (modLinux::LockGuard()) modRemote::ToolbarMenuItem(nButton, nMenuItem, sMenuKey);
                 });
}

void Mainfrm::Grid1_DblClick(int lRow, int lCol) {
    gridinteraction::Grid1_DblClick(*this, lRow, lCol);
}

void Mainfrm::mnuAbout_Click() {
    EventHandler(QStringLiteral("Mainfrm.mnuAbout_Click"), {}, [this] {
        if (modLinux::LockGuard()) AboutZHQ();
    });
}

void Mainfrm::mnuExit_Click() {
    // The menu exit runs the same shutdown as closing the window.
    EventHandler(QStringLiteral("Mainfrm.mnuExit_Click"), {}, [this] { ApplicationShutdown(); });
}

void Mainfrm::mnuEMail_Click() {
    EventHandler(QStringLiteral("Mainfrm.mnuEMail_Click"), {}, [] {
        modHandleErr::MailToDefaultClient(makerweb::supportMailAddress(),
                                          QStringLiteral("ZHQ-Release ") + ReleaseText(), QString(),
                                          QString());
    });
}

void Mainfrm::mnuHelp_Click() {
    EventHandler(QStringLiteral("Mainfrm.mnuHelp_Click"), {}, [] { modHelp::HTMLHelp_ShowTopic(QString()); });
}

void Mainfrm::mnuHomepage_Click() {
    EventHandler(QStringLiteral("Mainfrm.mnuHomepage_Click"), {},
                 [this] { modMainbas::URLGoTo(this, makerweb::webBase().toString()); });
}

void Mainfrm::mnuLinuxWizard_Click() {
    EventHandler(QStringLiteral("Mainfrm.mnuLinuxWizard_Click"), {}, [this] {
        if (!modLinux::LockGuard()) return;
        frmZHQWelcome welcome(this);
        welcome.exec();
    });
}

void Mainfrm::mnuUpdateCheck_Click() {
    EventHandler(QStringLiteral("Mainfrm.mnuUpdateCheck_Click"), {}, [] {
        if (!modLinux::LockGuard()) return;
        updateCheckForm().ShowAndCheck(); // not modal; one window for every check
    });
}

void Mainfrm::mnuTipOfTheDay_Click() {
    EventHandler(QStringLiteral("Mainfrm.mnuTipOfTheDay_Click"), {}, [this] { TipOfTheDay1->ShowTip(this); });
}

void Mainfrm::mnuFind_Click() {
    EventHandler(QStringLiteral("Mainfrm.mnuFind_Click"), {}, [this] {
        // Does nothing while locked or while the find bar already shows.
        if (modLinux::LockGuard() && !picFind->isVisible()) ShowFindBar();
    });
}

void Mainfrm::cmdCloseFindBox_Click() {
    EventHandler(QStringLiteral("Mainfrm.cmdCloseFindBox_Click"), {}, [this] {
        HideFindBar();
        // Lets the hidden bar and the grown grid paint before focus returns to the grid.
        Clock::PumpEvents();
        Grid1->setFocus();
    });
}

void Mainfrm::OpenWebLink(const QString& entryName) {
    // Reported as "Mainfrm.<entry>_Click". An entry whose URL is not valid opens nothing.
    EventHandler(QStringLiteral("Mainfrm.") + entryName + QStringLiteral("_Click"), {}, [&] {
        const QUrl url = webLink(entryName);
        if (url.isValid()) modMainbas::URLGoTo(this, url.toString());
    });
}
