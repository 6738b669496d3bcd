/*
 * Runs the dialog that keeps Linux server logins per site: a site combo box, the list of that
 * site's servers, and boxes for one server's address, port, user, password, Webmin URL, VNC
 * command and host key fingerprint. One instance is created on demand and deleted by
 * unloadLinuxLoginForm. It reaches the main window only through a ServerManagerMainWindow hook
 * set, which is built from Mainfrm when none with a window was installed. Every user action is
 * routed through EventHandler under a "frmLinuxLogin.<handler>" name. Form_Load runs on the first
 * show and Form_Unload from done, with m_loaded pairing the two. Choosing a site refills the list
 * and clears the boxes; choosing a server reads its record through credentials::fromStored and its
 * fingerprint from the PuTTY host key store.
 */
#include "app/servers/frmLinuxLogin.h"

#include "app/core/clock.h"
#include "app/core/gradient.h"
#include "app/core/modHandleErr.h"
#include "app/core/modIPAdressCheck.h"
#include "app/core/modIPUtilities.h"
#include "app/core/modRegistry.h"
#include "app/core/plaintext.h"
#include "app/core/settings.h"
#include "app/core/shellutils.h"
#include "app/core/uiservices.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/servers/credentials.h"
#include "app/servers/logintestconsole.h"
#include "app/servers/serverlist.h"
#include "app/servers/serverstore.h"
#include "app/mainwindow/pictures.h"

#include "platform/puttyhostkeys/puttyhostkeys.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The single form pointer, in a function-local static. The destructor resets it when that form is
// deleted, so linuxLoginFormLoaded never reports a form that is gone.
frmLinuxLogin*& instance() {
    static frmLinuxLogin* form = nullptr;
    return form;
}

// Stays empty until SetServerManagerMainWindow installs a set or mainWindow fills it with the main
// form's hooks.
ServerManagerMainWindow& hooks() {
    static ServerManagerMainWindow mainWindowHooks;
    return mainWindowHooks;
}

// The main window itself, where no other was installed.
ServerManagerMainWindow mainFormHooks() {
    ServerManagerMainWindow m;
    // Each hook calls mainForm() when it runs rather than capturing the window, so the set can be
    // built before the main window exists.
    m.window = [] { return static_cast<QWidget*>(&mainForm()); };
    m.geometry = [] { return mainForm().frameGeometry(); };
    m.selectedSite = [] { return mainForm().cbSite->currentText(); };
    m.selectedServer = [] { return mainForm().cbServer->currentText(); };
    m.refreshServers = [] { mainForm().cbSite_Click(); };
    m.selectServer = [](const QString& server) {
        Mainfrm& main = mainForm();
        // The match is exact and case-sensitive; a server that is not in the list leaves the
        // selection unchanged.
        const int index = main.cbServer->findText(server, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) main.SelectListEntry(main.cbServer, index);
    };
    m.serverAdded = [](const QString& server) {
        Mainfrm& main = mainForm();
        // MatchFixedString without MatchCaseSensitive is case-insensitive. The "not found"
        // placeholder is removed before the first real server is added.
        const int placeholder = main.cbServer->findText(modLinux::kServerNotFound, Qt::MatchFixedString);
        if (placeholder >= 0) main.cbServer->removeItem(placeholder);
        main.cbServer->addItem(server);
        // The lookup ignores case, so an earlier entry that differs only in case would be the one
        // selected.
        main.SelectListEntry(main.cbServer, main.cbServer->findText(server, Qt::MatchFixedString));
        main.cbServer->setFocus();
        Clock::PumpEvents();
    };
    m.siteAdded = [](const QString& site) { mainForm().cbSite->addItem(site); };
    m.sitesReloaded = [](const QString& site) {
        Mainfrm& main = mainForm();
        {
            // The blockers cover only the clearing and the refilling, so no per-item signals fire;
            // the final selection runs with signals on.
            const QSignalBlocker quiet(main.cbSite);
            main.cbSite->clear();
        }
        Clock::PumpEvents();
        {
            const QSignalBlocker quiet(main.cbSite);
            main.cbSite->addItems(serverStore::siteNames());
        }
        Clock::PumpEvents();
        const int index = main.cbSite->findText(site, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) main.SelectListEntry(main.cbSite, index);
        main.cbSite->update();
        Clock::PumpEvents();
    };
    m.siteRemoved = [](const QString& site) {
        Mainfrm& main = mainForm();
        // When the site is found, the first entry is selected after the removal; when it is
        // missing, nothing changes except the event pump.
        const int index = main.cbSite->findText(site, Qt::MatchFixedString);
        if (index >= 0) {
            {
                const QSignalBlocker quiet(main.cbSite);
                main.cbSite->removeItem(index);
            }
            main.SelectListEntry(main.cbSite, 0);
            main.cbSite->update();
        }
        Clock::PumpEvents();
    };
    m.serverDeleted = [](const QString& site, const QString& server) {
        // Only the list of the same site holds this server.
        if (mainForm().cbSite->currentText() == site) modLinux::DropServerEntry(server);
    };
    m.showHelp = [] { modHelp::HTMLHelp_ShowTopic(QStringLiteral("_Linux/LoginCredentials.htm")); };
    return m;
}

const ServerManagerMainWindow& mainWindow() {
    // The fallback is keyed on window alone: an installed set without a window is replaced as a
    // whole by the main form's hooks.
    if (!hooks().window) hooks() = mainFormHooks();
    return hooks();
}

// Besides colouring, kInfoBackground serves as state: siteBoxActive compares the site box's Base
// colour with it.
const QColor kWhite(255, 255, 255);
const QColor kInfoBackground(255, 255, 225); // the system's tooltip background
const QColor kIdleSiteBox(0xF0, 0xF0, 0xF0);

// A button wide enough for the longest of its captions with room at both
// edges, so a caption that changes never moves the layout.
void fitButton(QPushButton* button, const QStringList& captions) {
    const QFontMetrics metrics(button->font());
    int widest = 0;
    for (const QString& caption : captions)
        widest = std::max(widest, metrics.horizontalAdvance(QString(caption).remove(QLatin1Char('&'))));
    button->setMinimumWidth(widest + 28);
}

QString fingerprintText(const puttyhostkeys::HostKey& key) {
    // The key type and value joined by one space; an empty box later means no stored key.
    return key.type + QLatin1Char(' ') + key.value;
}

} // namespace

// Replaces every hook at once. A set with no window is swapped for the main form's hooks on the
// next mainWindow call.
void SetServerManagerMainWindow(ServerManagerMainWindow mainWindowHooks) {
    hooks() = std::move(mainWindowHooks);
}

const ServerManagerMainWindow& serverManagerMainWindow() {
    return mainWindow();
}

frmLinuxLogin& linuxLoginForm() {
    // Created without a parent; ShowModal and ShowModeless set the parent each time the form is
    // shown.
    if (!instance()) instance() = new frmLinuxLogin;
    return *instance();
}

bool linuxLoginFormLoaded() {
    return instance() != nullptr;
}

void unloadLinuxLoginForm() {
    // Deleting runs the destructor, which already nulls the pointer; the assignment also covers a
    // null pointer.
    delete instance();
    instance() = nullptr;
}

frmLinuxLogin::frmLinuxLogin(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmLinuxLogin"));
    setWindowTitle(QStringLiteral(" Linux Server Login Credentials"));
    buildControls();
    // Runs after buildControls, so every label it might touch already exists.
    modForms::PlainTextLabels(this);
}

frmLinuxLogin::~frmLinuxLogin() {
    if (instance() == this) instance() = nullptr;
}

void frmLinuxLogin::buildControls() {
    auto label = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        // Translucent labels let whatever is painted behind them show through.
        l->setAttribute(Qt::WA_TranslucentBackground);
        return l;
    };
    auto box = [this](const QString& name) {
        auto* b = new QLineEdit(this);
        b->setObjectName(name);
        // Installing the form as the filter is how eventFilter sees the keys and focus changes of
        // every line edit.
        b->installEventFilter(this);
        return b;
    };
    auto button = [this](const QString& caption, const QString& name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // With autoDefault off, Enter in a box never clicks one of these buttons.
        b->setAutoDefault(false);
        return b;
    };

    lbSite = label(QStringLiteral("Location, Site or Group..."));
    cbSite = new QComboBox(this);
    cbSite->setObjectName(QStringLiteral("cbSite"));
    txtbSite = box(QStringLiteral("txtbSite"));
    cmdNewSite = button(QStringLiteral("new"), QStringLiteral("cmdNewSite"));
    cmdRenameSite = button(QStringLiteral("rename"), QStringLiteral("cmdRenameSite"));
    cmdRemoveSite = button(QStringLiteral("remove"), QStringLiteral("cmdRemoveSite"));
    cmdDefaultSite = button(QStringLiteral("set as default"), QStringLiteral("cmdDefaultSite"));
    lbConfirmWithEnter = label(QStringLiteral("-> press enter to confirm the new site name"));
    lbConfirmWithEnter->hide();
    lbLinuxServer = label(QStringLiteral("Linux Server"));
    ServerListbox = new SelectionList(this);
    ServerListbox->setObjectName(QStringLiteral("ServerListbox"));

    txtbServerName = box(QStringLiteral("txtbServerName"));
    txtbIPAddress = box(QStringLiteral("txtbIPAddress"));
    txtbPort = box(QStringLiteral("txtbPort"));
    txtbUser = box(QStringLiteral("txtbUser"));
    txtbPassword1 = box(QStringLiteral("txtbPassword1"));
    txtbPassword1->setEchoMode(QLineEdit::Password);
    txtbWebmin = box(QStringLiteral("txtbWebmin"));
    txtbVNC = box(QStringLiteral("txtbVNC"));
    txtbFingerprint = box(QStringLiteral("txtbFingerprint"));
    // Read-only because the fingerprint box is filled only from the host key store by showHostKey.
    txtbFingerprint->setReadOnly(true);
    // Only digits and dots reach the address box, only digits the port box.
    txtbIPAddress->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), txtbIPAddress));
    txtbPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), txtbPort));
    for (QLineEdit* b : {txtbServerName, txtbIPAddress, txtbPort, txtbUser, txtbPassword1, txtbWebmin,
                         txtbVNC, txtbFingerprint})
        setBoxColour(b, false);

    cmdGetFingerprint = button(QStringLiteral("get fingerprint"), QStringLiteral("cmdGetFingerprint"));
    cmdDeleteFingerprint =
        button(QStringLiteral("delete fingerprint"), QStringLiteral("cmdDeleteFingerprint"));
    cmdNewServer = button(QStringLiteral("&new"), QStringLiteral("cmdNewServer"));
    cmdAddServer = button(QStringLiteral("&add"), QStringLiteral("cmdAddServer"));
    cmdSave = button(QStringLiteral("&save"), QStringLiteral("cmdSave"));
    cmdTest = button(QStringLiteral("&test"), QStringLiteral("cmdTest"));
    cmdDeleteServer = button(QStringLiteral("&delete"), QStringLiteral("cmdDeleteServer"));
    cmdMoveServer = button(QStringLiteral("&move"), QStringLiteral("cmdMoveServer"));
    moveMenu = new QMenu(cmdMoveServer);
    moveMenu->setObjectName(QStringLiteral("moveMenu"));
    cmdMoveServer->setMenu(moveMenu);
    picMoveSite = new QLabel(this);
    picMoveSite->setObjectName(QStringLiteral("picMoveSite"));
    picMoveSite->setPixmap(pictures::get(QStringLiteral("picTree"))
                               .scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Kept hidden; only its scaled pixmap is used, as the icon of the move menu entries.
    picMoveSite->hide();
    // The server buttons follow the server shown.
    for (QPushButton* b : {cmdDeleteServer, cmdMoveServer, cmdGetFingerprint, cmdDeleteFingerprint,
                           cmdAddServer, cmdSave, cmdTest})
        b->setEnabled(false);
    for (QPushButton* b : {cmdNewSite, cmdRenameSite, cmdRemoveSite, cmdDefaultSite, cmdDeleteFingerprint,
                           cmdNewServer, cmdAddServer, cmdSave, cmdTest, cmdDeleteServer, cmdMoveServer})
        fitButton(b, {b->text()});
    // Both captions are measured because the button switches between "get" and "renew" in
    // showFingerprintCommands and CheckInputStatus.
    fitButton(cmdGetFingerprint, {QStringLiteral("get fingerprint"), QStringLiteral("renew fingerprint")});

    // Layout: sites on top, the server list on the left, the boxes on the right.
    auto* siteRow = new QHBoxLayout;
    siteRow->addWidget(cbSite, 1);
    siteRow->addWidget(cmdNewSite);
    siteRow->addWidget(cmdRenameSite);
    siteRow->addWidget(cmdRemoveSite);
    siteRow->addWidget(cmdDefaultSite);
    auto* left = new QVBoxLayout;
    left->addWidget(txtbSite);
    // The hint takes the list's caption's place while a site name is typed.
    auto* caption = new QHBoxLayout;
    caption->addWidget(lbLinuxServer, 1);
    // Both labels share one row; setSiteBoxState keeps exactly one of them visible.
    caption->addWidget(lbConfirmWithEnter, 1);
    left->addLayout(caption);
    left->addWidget(ServerListbox, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(cmdDeleteServer);
    listButtons->addWidget(cmdMoveServer);
    left->addLayout(listButtons);

    auto* boxes = new QGridLayout;
    int row = 0;
    auto addRow = [&](const QString& caption, QWidget* field) {
        boxes->addWidget(label(caption), row, 0);
        boxes->addWidget(field, row, 1, 1, 2);
        ++row;
    };
    addRow(QStringLiteral("Server Name"), txtbServerName);
    addRow(QStringLiteral("IP Address"), txtbIPAddress);
    addRow(QStringLiteral("SSH Port"), txtbPort);
    addRow(QStringLiteral("User"), txtbUser);
    addRow(QStringLiteral("Password"), txtbPassword1);
    addRow(QStringLiteral("Webmin URL (optional)"), txtbWebmin);
    addRow(QStringLiteral("NXC or VNC Command Line (optional)"), txtbVNC);
    addRow(QStringLiteral("Fingerprint"), txtbFingerprint);
    auto* keyButtons = new QHBoxLayout;
    keyButtons->addStretch(1);
    keyButtons->addWidget(cmdGetFingerprint);
    keyButtons->addWidget(cmdDeleteFingerprint);
    boxes->addLayout(keyButtons, row, 0, 1, 3);
    ++row;
    boxes->setColumnStretch(1, 1);
    boxes->setColumnStretch(2, 1);
    boxes->setRowStretch(row, 1);

    auto* commands = new QHBoxLayout;
    commands->addStretch(1);
    for (QPushButton* b : {cmdNewServer, cmdAddServer, cmdSave, cmdTest})
        commands->addWidget(b);

    auto* body = new QHBoxLayout;
    body->addLayout(left, 2);
    body->addSpacing(12);
    body->addLayout(boxes, 3);

    auto* all = new QVBoxLayout(this);
    all->addWidget(lbSite);
    all->addLayout(siteRow);
    all->addSpacing(8);
    all->addLayout(body, 1);
    all->addSpacing(8);
    all->addLayout(commands);
    // The size is fixed, so any added row or control must fit within 720 by 470 pixels.
    setFixedSize(720, 470);

    // The chain links only the six entry boxes; the fingerprint box and the buttons keep the order
    // in which they were created.
    setTabOrder(txtbServerName, txtbIPAddress);
    setTabOrder(txtbIPAddress, txtbPort);
    setTabOrder(txtbPort, txtbUser);
    setTabOrder(txtbUser, txtbPassword1);
    setTabOrder(txtbPassword1, txtbWebmin);
    setTabOrder(txtbWebmin, txtbVNC);

    // The user's choices; a choice made by the program calls the handler itself.
    connect(cbSite, &QComboBox::activated, this, [this] {
        // activated fires only on a user's choice, not on setCurrentIndex; this is why
        // ShowOnServer and Form_Load call cbSite_Click after setting the index.
        EventHandler(QStringLiteral("frmLinuxLogin.cbSite_Click"), {}, [this] { cbSite_Click(); });
    });
    connect(ServerListbox, &SelectionList::chosen, this, [this] {
        EventHandler(QStringLiteral("frmLinuxLogin.ServerListbox_Click"), {},
                     [this] { ServerListbox_Click(); });
    });
    // Binds a member handler to a button; the identity string is the name EventHandler receives
    // for that click.
    auto onClick = [this](QPushButton* b, const QString& identity, void (frmLinuxLogin::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, identity, handler] {
            EventHandler(identity, {}, [this, handler] { (this->*handler)(); });
        });
    };
    onClick(cmdNewServer, QStringLiteral("frmLinuxLogin.cmdNewServer_Click"),
            &frmLinuxLogin::cmdNewServer_Click);
    onClick(cmdAddServer, QStringLiteral("frmLinuxLogin.cmdAddServer_Click"),
            &frmLinuxLogin::cmdAddServer_Click);
    onClick(cmdSave, QStringLiteral("frmLinuxLogin.cmdSave_Click"), &frmLinuxLogin::cmdSave_Click);
    onClick(cmdTest, QStringLiteral("frmLinuxLogin.cmdTest_Click"), &frmLinuxLogin::cmdTest_Click);
    onClick(cmdGetFingerprint, QStringLiteral("frmLinuxLogin.cmdGetFingerprint_Click"),
            &frmLinuxLogin::cmdGetFingerprint_Click);
    onClick(cmdDeleteFingerprint, QStringLiteral("frmLinuxLogin.cmdDeleteFingerprint_Click"),
            &frmLinuxLogin::cmdDeleteFingerprint_Click);
    onClick(cmdDefaultSite, QStringLiteral("frmLinuxLogin.cmdDefaultSite_Click"),
            &frmLinuxLogin::cmdDefaultSite_Click);
    onClick(cmdNewSite, QStringLiteral("frmLinuxLogin.cmdNewSite_Click"), &frmLinuxLogin::cmdNewSite_Click);
    onClick(cmdRenameSite, QStringLiteral("frmLinuxLogin.cmdRenameSite_Click"),
            &frmLinuxLogin::cmdRenameSite_Click);
    onClick(cmdRemoveSite, QStringLiteral("frmLinuxLogin.cmdRemoveSite_Click"),
            &frmLinuxLogin::cmdRemoveSite_Click);
    onClick(cmdDeleteServer, QStringLiteral("frmLinuxLogin.cmdDeleteServer_Click"),
            &frmLinuxLogin::cmdDeleteServer_Click);
    // The button opens its menu itself (cmdMoveServer_Click); a chosen entry names the target site.
    connect(moveMenu, &QMenu::triggered, this, [this](QAction* entry) {
        // The menu lists every site except the current one, in combo order, so the position is not
        // a combo index. With sites A, B and C and B current, A is entry 0 and C is entry 1.
        const int item = int(moveMenu->actions().indexOf(entry));
        EventHandler(QStringLiteral("frmLinuxLogin.cmdMoveServer_MenuClick(Item,Key)"), {item},
                     [this, item] { cmdMoveServer_MenuClick(item, QString()); });
    });
    // Starts the site box grey, read-only and disabled, with the list caption showing.
    setSiteBoxState(SiteBoxState::Idle);
}

void frmLinuxLogin::setBoxColour(QLineEdit* box, bool infoBackground) {
    QPalette palette = box->palette();
    // Only the Base role changes, so the text colour stays as it was.
    palette.setColor(QPalette::Base, infoBackground ? kInfoBackground : kWhite);
    box->setPalette(palette);
}

bool frmLinuxLogin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtbSite && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter become 13 and Escape becomes 27, the codes txtbSite_KeyPress takes; any
        // other key is handled as usual.
        int keyAscii = key == Qt::Key_Return || key == Qt::Key_Enter ? 13 : key == Qt::Key_Escape ? 27 : 0;
        if (keyAscii == 0) return QDialog::eventFilter(watched, event);
        EventHandler(QStringLiteral("frmLinuxLogin.txtbSite_KeyPress(KeyAscii)"), {keyAscii},
                     [&] { txtbSite_KeyPress(keyAscii); });
        return true; // Enter and Esc of the site box never reach the window
    }
    // Focus routing: entering the address box resolves the server name. Entering the name or user
    // box, or leaving the address, password or user box, rechecks the inputs under a name such as
    // "frmLinuxLogin.txtbUser_LostFocus". The event is always passed on afterwards.
    const bool in = event->type() == QEvent::FocusIn;
    const bool out = event->type() == QEvent::FocusOut;
    if (!in && !out) return QDialog::eventFilter(watched, event);
    if (in && watched == txtbIPAddress) {
        EventHandler(QStringLiteral("frmLinuxLogin.txtbIPAddress_GotFocus"), {},
                     [this] { txtbIPAddress_GotFocus(); });
    } else if ((in && (watched == txtbServerName || watched == txtbUser)) ||
               (out && (watched == txtbIPAddress || watched == txtbPassword1 || watched == txtbUser))) {
        const QString identity = QStringLiteral("frmLinuxLogin.") + watched->objectName() +
                                 (in ? QStringLiteral("_GotFocus") : QStringLiteral("_LostFocus"));
        EventHandler(identity, {}, [this] { CheckInputStatus(); });
    }
    return QDialog::eventFilter(watched, event);
}

void frmLinuxLogin::keyPressEvent(QKeyEvent* event) {
    // Only a bare F1 opens help; with Shift, Ctrl or Alt the key falls through to the Escape test
    // and then to the default handling.
    if (event->key() == Qt::Key_F1 && (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                             Qt::AltModifier)) == Qt::NoModifier) {
        if (mainWindow().showHelp) mainWindow().showHelp();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Not while a site name is being typed.
        if (!siteBoxActive()) close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmLinuxLogin::showEvent(QShowEvent* event) {
    // Form_Load runs only on the first show after the form was made or after done reset m_loaded,
    // so showing it again while it is loaded does not reload it.
    if (!m_loaded) {
        m_loaded = true;
        EventHandler(QStringLiteral("frmLinuxLogin.Form_Load"), {}, [this] { Form_Load(); });
    }
    QDialog::showEvent(event);
}

void frmLinuxLogin::ShowModal() {
    // When the form is already visible, the call returns without re-parenting. Qt::Dialog keeps it
    // a top-level window over its owner, and exec blocks until done.
    QWidget* owner = mainWindow().window ? mainWindow().window() : nullptr;
    if (isVisible()) return;
    setParent(owner, Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    exec();
}

void frmLinuxLogin::ShowModeless() {
    if (!isVisible()) {
        // The form is detached from any owner only while it is hidden, because setParent hides a
        // widget.
        setParent(nullptr, Qt::Dialog);
        setWindowModality(Qt::NonModal);
        show();
    }
    // Runs on every call, so a form that is already open is brought to the front.
    raise();
    activateWindow();
}

void frmLinuxLogin::ShowOnServer(const QString& site, const QString& server) {
    ShowModeless();
    const int index = cbSite->findText(site, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A site that is missing or already current leaves the list as it is; the server is then
    // chosen within whatever site is shown.
    if (index >= 0 && index != cbSite->currentIndex()) {
        cbSite->setCurrentIndex(index);
        cbSite_Click();
    }
    SelectServer(server);
}

void frmLinuxLogin::FormOnTop(bool OnTop) {
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, OnTop);
    if (visible) show(); // changing the flag hides the window
}

bool frmLinuxLogin::bSiteExists(const QString& strSite) const {
    // The comparison ignores case, so "lab" counts as existing when "Lab" is stored.
    const QStringList sites = serverStore::siteNames();
    return std::any_of(sites.begin(), sites.end(),
                       [&](const QString& site) { return site.compare(strSite, Qt::CaseInsensitive) == 0; });
}

void frmLinuxLogin::fillServerList(const QString& site) {
    ServerListbox->clear();
    QStringList names = serverStore::serverNames(site);
    // Alphabetical, as a sorted list box keeps them.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    ServerListbox->addItems(names);
}

void frmLinuxLogin::setSiteBoxState(SiteBoxState state) {
    QPalette palette = txtbSite->palette();
    // The colour is the state: grey when idle and the info background in both editing states.
    palette.setColor(QPalette::Base, state == SiteBoxState::Idle ? kIdleSiteBox : kInfoBackground);
    txtbSite->setPalette(palette);
    switch (state) {
    case SiteBoxState::Idle:
        txtbSite->clear();
        txtbSite->setReadOnly(true);
        txtbSite->setEnabled(false);
        // The Tag property is the only mark that tells renaming apart from a new site: "RENAME" or
        // empty.
        txtbSite->setProperty("Tag", QString());
        lbConfirmWithEnter->hide();
        lbLinuxServer->show();
        return;
    case SiteBoxState::NewSite:
        txtbSite->setProperty("Tag", QString());
        lbConfirmWithEnter->setText(QStringLiteral("-> press enter to confirm the new site"));
        // Integer arithmetic gives an indent of 24 pixels for a new site, against 0 for a rename.
        lbConfirmWithEnter->setIndent((1320 - 960) / 15);
        break;
    case SiteBoxState::Rename:
        txtbSite->setProperty("Tag", QStringLiteral("RENAME"));
        lbConfirmWithEnter->setText(QStringLiteral("-> press enter to confirm the new site name"));
        lbConfirmWithEnter->setIndent(0);
        break;
    }
    // Both editing states share this tail: the box opens for typing and the hint replaces the list
    // caption.
    txtbSite->setReadOnly(false);
    txtbSite->setEnabled(true);
    lbLinuxServer->hide();
    lbConfirmWithEnter->show();
    txtbSite->setFocus();
}

bool frmLinuxLogin::siteBoxActive() const {
    return txtbSite->palette().color(QPalette::Base) == kInfoBackground;
}

void frmLinuxLogin::fillMoveMenu() {
    moveMenu->clear();
    const QString current = cbSite->currentText();
    // The icon comes from the hidden picMoveSite label.
    const QIcon icon(picMoveSite->pixmap());
    for (int i = 0; i < cbSite->count(); ++i) {
        // The text comparison is exact, so only the current site is left out.
        if (cbSite->itemText(i) != current) moveMenu->addAction(icon, cbSite->itemText(i));
    }
}

void frmLinuxLogin::Form_Load() {
    setSiteBoxState(SiteBoxState::Idle);
    // Centred over the main window, 1020 twips below its centre.
    if (mainWindow().geometry) {
        const QRect main = mainWindow().geometry();
        // With the main window at (100,50) sized 1000 by 800 and this form at 720 by 470, left is
        // 140+100=240 and top is 165+50+68=283. nearbyint rounds halves to even under the default
        // rounding mode.
        const double left = (main.width() - width()) / 2.0 + main.left();
        const double top = (main.height() - height()) / 2.0 + main.top() + 1020.0 / 15;
        move(int(std::nearbyint(left)), int(std::nearbyint(top)));
    }
    lbLinuxServer->setText(QStringLiteral("Linux Server"));
    const QString site = settings::defaultSite();
    cbSite->clear();
    cbSite->addItems(serverStore::siteNames());
    // Without a default site, the first entry is selected and loaded.
    if (site.isEmpty()) {
        cbSite->setCurrentIndex(0);
        cbSite_Click();
    } else {
        const int index = cbSite->findText(site, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A default site that is not in the list leaves the index at -1: no site is loaded and the
        // caption stays plain.
        cbSite->setCurrentIndex(index);
        if (index >= 0) {
            cbSite_Click();
            lbLinuxServer->setText(QStringLiteral("Linux Server (") + site + QLatin1Char(')'));
        }
    }
    // The list is filled again, for the default site's name as read rather than for the combo's
    // current text.
    fillServerList(site);
    MakeGradient(this, 0xF9F9F9u, 0x525252u, 1, GradientRule::HalfEvenFlooredRest);
    txtbServerName->setFocus();
}

void frmLinuxLogin::Form_Unload() {
    // The main window's server is read before refreshServers changes its list, and it is selected
    // again afterwards.
    const QString remembered = mainWindow().selectedServer ? mainWindow().selectedServer() : QString();
    setBoxColour(txtbVNC, false);
    // A non-empty Tag, such as "VNC" from SelectServer, means the form was put on top; clearing
    // Tag and the flag undoes that.
    if (!Tag.isEmpty()) {
        Tag.clear();
        FormOnTop(false);
    }
    if (mainWindow().refreshServers) mainWindow().refreshServers();
    if (mainWindow().selectServer) mainWindow().selectServer(remembered);
    Clock::PumpEvents();
}

void frmLinuxLogin::done(int result) {
    // Form_Unload runs only once per load; done handles accepting, rejecting and closing alike,
    // and the reset lets the next show load again.
    if (m_loaded) EventHandler(QStringLiteral("frmLinuxLogin.Form_Unload"), {}, [this] { Form_Unload(); });
    m_loaded = false;
    QDialog::done(result);
}

void frmLinuxLogin::cbSite_Click() {
    const QString site = cbSite->currentText();
    lbLinuxServer->setText(QStringLiteral("Linux Server (") + site + QLatin1Char(')'));
    fillServerList(site);
    // Changing the site discards the shown server: the boxes are cleared and the server buttons
    // are disabled.
    cmdNewServer_Click();
    cmdMoveServer->setEnabled(false);
    txtbServerName->setFocus();
}

void frmLinuxLogin::cmdNewServer_Click() {
    for (QLineEdit* b :
         {txtbServerName, txtbIPAddress, txtbUser, txtbPassword1, txtbWebmin, txtbFingerprint, txtbVNC})
        b->clear();
    // The port returns to "22", the same default that ServerLoginCredentials uses.
    txtbPort->setText(QStringLiteral("22"));
    cmdGetFingerprint->setText(QStringLiteral("get fingerprint"));
    for (QPushButton* b :
         {cmdAddServer, cmdDeleteServer, cmdSave, cmdTest, cmdGetFingerprint, cmdDeleteFingerprint})
        b->setEnabled(false);
    txtbServerName->setFocus();
}

void frmLinuxLogin::showHostKey(const QString& port, const QString& address) {
    // A port that does not parse skips the lookup and clears the fingerprint box. Keys are looked
    // up by address and port together.
    const std::optional<int> portNumber = puttyhostkeys::portFromText(port);
    const std::optional<puttyhostkeys::HostKey> key =
        portNumber ? puttyhostkeys::HostKeyStore().storedKey(address, *portNumber) : std::nullopt;
    txtbFingerprint->setText(key ? fingerprintText(*key) : QString());
}

void frmLinuxLogin::showFingerprintCommands() {
    const bool known = !txtbFingerprint->text().isEmpty();
    cmdGetFingerprint->setText(known ? QStringLiteral("renew fingerprint")
                                     : QStringLiteral("get fingerprint"));
    cmdGetFingerprint->setEnabled(true);
    cmdDeleteFingerprint->setEnabled(known);
    // Testing needs a known fingerprint, so cmdTest follows the fingerprint box.
    cmdTest->setEnabled(known);
}

void frmLinuxLogin::ServerListbox_Click() {
    QListWidgetItem* item = ServerListbox->currentItem();
    const QString server = item ? item->text() : QString();
    const QString site = cbSite->currentText();
    cmdMoveServer->setEnabled(false);
    // Delete is enabled for any non-empty name and is never disabled here.
    if (!server.isEmpty()) cmdDeleteServer->setEnabled(true);
    // Moving needs at least one other site to move to.
    if (item && cbSite->count() >= 2) {
        fillMoveMenu();
        cmdMoveServer->setEnabled(true);
    }
    // nullopt means the server has no record; a present login can still be unusable.
    const std::optional<ServerLoginCredentials> login =
        credentials::fromStored(serverStore::storedRecord(site, server));
    if (login) {
        // For an unusable record, the boxes keep what they showed before, while the fingerprint,
        // VNC and Webmin values are still refreshed and saving is enabled.
        if (login->usable) {
            txtbServerName->setText(server);
            txtbIPAddress->setText(login->host);
            txtbUser->setText(login->user);
            txtbPassword1->setText(passwordMask()); // the stored password never goes into a box
            txtbWebmin->clear();
            txtbVNC->clear();
            setBoxColour(txtbVNC, false);
            txtbPort->setText(login->port);
        }
        // The lookup uses the texts in the boxes; with an empty address, the fingerprint box is
        // left untouched.
        if (!txtbIPAddress->text().isEmpty()) showHostKey(txtbPort->text(), txtbIPAddress->text());
        showFingerprintCommands();
        const QString vnc =
            modRegistry::Reg_GetValue(settings::kMachineRoot, serverStore::vncKey(site), server);
        // An empty registry value leaves the box as it was, which is cleared only when the record
        // was usable.
        if (!vnc.isEmpty()) txtbVNC->setText(vnc);
        const QString webmin =
            modRegistry::Reg_GetValue(settings::kMachineRoot, serverStore::webminKey(site), server);
        if (!webmin.isEmpty()) txtbWebmin->setText(webmin);
        cmdSave->setEnabled(true);
    } else {
        // With no record, only the name is kept and focus moves to the address box for typing.
        txtbServerName->setText(server);
        for (QLineEdit* b :
             {txtbIPAddress, txtbUser, txtbPassword1, txtbWebmin, txtbFingerprint, txtbVNC, txtbPort})
            b->clear();
        cmdGetFingerprint->setText(QStringLiteral("get fingerprint"));
        cmdGetFingerprint->setEnabled(true);
        cmdDeleteFingerprint->setEnabled(false);
        txtbIPAddress->setFocus();
        setBoxColour(txtbVNC, false);
    }
}

void frmLinuxLogin::SelectServer(const QString& strServer) {
    // The placeholder entry is never selected in the list.
    if (strServer == modLinux::kServerNotFound) return;
    int index = -1;
    for (int i = 0; i < ServerListbox->count(); ++i) {
        if (ServerListbox->item(i)->text().compare(strServer, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    }
    // With no match, the first row is chosen; on an empty list the row stays -1 and nothing is
    // loaded.
    if (index < 0 && ServerListbox->count() > 0) index = 0;
    ServerListbox->setCurrentRow(index);
    Clock::PumpEvents();
    // ServerListbox_Click is called directly, so the boxes are loaded without a user's choice.
    if (index >= 0) ServerListbox_Click();
    if (txtbFingerprint->text().isEmpty()) {
        cmdGetFingerprint->setText(QStringLiteral("get fingerprint"));
        cmdGetFingerprint->setEnabled(true);
    }
    // In the "VNC" case, the VNC box is highlighted and focused, and the form stays on top until
    // Form_Unload clears Tag.
    if (Tag == QLatin1String("VNC")) {
        setBoxColour(txtbVNC, true);
        txtbVNC->setFocus();
        FormOnTop(true);
    } else {
        // The last call wins, so the first empty box in the order address, user, password gets the
        // focus; with both user and password empty, the user box gets it.
        if (txtbPassword1->text().isEmpty()) txtbPassword1->setFocus();
        if (txtbUser->text().isEmpty()) txtbUser->setFocus();
        if (txtbIPAddress->text().isEmpty()) txtbIPAddress->setFocus();
    }
    Clock::PumpEvents();
}

void frmLinuxLogin::CheckInputStatus() {
    // Any three of the four inputs enable adding, deleting and saving, so a name, user and
    // password with an invalid address are enough. Nothing is disabled here.
    int count = 0;
    if (!txtbServerName->text().trimmed().isEmpty()) ++count;
    if (!txtbUser->text().trimmed().isEmpty()) ++count;
    if (!txtbPassword1->text().trimmed().isEmpty()) ++count;
    // The address counts only when it is a valid IP address, not merely when it is typed.
    if (!txtbIPAddress->text().isEmpty() && modIPAdressCheck::bValidIPAddress(txtbIPAddress->text())) ++count;
    if (count > 2) {
        cmdAddServer->setEnabled(true);
        cmdDeleteServer->setEnabled(true);
        cmdSave->setEnabled(true);
        const bool known = !txtbFingerprint->text().isEmpty();
        cmdGetFingerprint->setText(known ? QStringLiteral("renew fingerprint")
                                         : QStringLiteral("get fingerprint"));
        // Unlike showFingerprintCommands, this never enables cmdGetFingerprint or cmdTest.
        cmdDeleteFingerprint->setEnabled(known);
    }
}

void frmLinuxLogin::txtbIPAddress_GotFocus() {
    const QString name = txtbServerName->text();
    // Resolution happens only when a server name has been typed; otherwise only the input check
    // runs.
    if (!name.isEmpty()) {
        // What the user typed comes back when the name does not resolve.
        const QString typedAddress = txtbIPAddress->text();
        const QString typedPort = txtbPort->text();
        // The colour and the progress text are painted and the events pumped before
        // fnResolveHostName is called, so they are visible while it runs.
        setBoxColour(txtbIPAddress, true);
        txtbIPAddress->setText(QStringLiteral("name resolution in progress..."));
        txtbIPAddress->repaint();
        setBoxColour(txtbPort, true);
        txtbPort->clear();
        txtbPort->repaint();
        Clock::PumpEvents();
        QString message;
        const QString address = modIPUtilities::fnResolveHostName(name, message);
        Clock::PumpEvents();
        setBoxColour(txtbIPAddress, false);
        setBoxColour(txtbPort, false);
        // A valid result fills the address, resets the port to "22", proposes "root" as the user
        // with the cursor at its end, and moves focus to the user box.
        if (modIPAdressCheck::bValidIPAddress(address)) {
            txtbIPAddress->setText(address);
            txtbPort->setText(QStringLiteral("22"));
            txtbUser->setText(QStringLiteral("root"));
            txtbUser->setCursorPosition(txtbUser->text().size());
            txtbUser->setFocus();
        } else {
            txtbIPAddress->setText(typedAddress);
            txtbPort->setText(typedPort);
        }
    }
    // Runs whether or not a name was resolved, so the buttons reflect the boxes after every visit
    // to the address box.
    CheckInputStatus();
}
