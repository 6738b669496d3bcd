/*
 * Builds and runs a modal dialog that edits one per-server list of named string values under the
 * machine registry root. It comes in three variants, for logfiles, management links and paths; a
 * static Design table chosen by ServerListKind supplies each variant's object names, captions,
 * input rules and message texts. Loading fills the server list from the main window's hooks, and
 * picking a server reads its key root\site\server into a sorted entry list; picking an entry shows
 * its value. Add, save and remove check the typed input first, then run their registry writes
 * through storeChange, which rechecks site, server and name inside one transaction, and
 * reportStored turns any refusal into a message box. All access to the main window goes through a
 * replaceable ServerListsMainWindow hook set, which is filled from the main form on first use.
 */
#include "app/servers/frmServerLists.h"

#include "app/core/gradient.h"
#include "app/core/modHandleErr.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/core/shellutils.h"
#include "app/core/uiservices.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/servers/serverlist.h"
#include "app/servers/serverstore.h"
#include "app/servers/sortedlist.h"

#include "platform/registry/registry.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Line break placed between the lines of every message box text built below.
const QString kCrLf = QStringLiteral("\r\n");
const QString kQ = QStringLiteral("\"");
const QString kGap = QStringLiteral("       "); // the blanks that end a message's lines

// How a change of a list ended: stored; refused because the main window's
// site is not stored (another copy of the program removed or renamed it),
// because the site no longer holds the window's server (another copy
// deleted it or moved it to another site), or because the name is taken;
// or not written (a full disk, a lock held too long).
enum class Stored { Yes, SiteNotStored, ServerNotStored, NameTaken, NotWritten };

// What differs between the three windows.
struct Design {
    QString window;       // class and object name
    QString title;        // caption
    QLatin1String root;   // R\<root>\<site>\<server>
    QString entryList;    // object name of the entry list
    QString entryLabel;   // its label
    QString nameBox;      // object name of the name box
    QString dataBox;      // object name of the data box
    QString dataLabel;    // its label
    bool asTyped;         // name and data taken as typed (else trimmed)
    bool trailingSlash;   // data stored ending in "/"
    bool refreshAfterAdd; // the main window rebuilt after every add (else only for its server)
    bool emptyAtLoad;     // loading ends with empty boxes and no entry selected
    // Messages: name, server, entry as the notation of the table.
    QString addTitle, removeTitle, saveTitle;
    // Each builder gets the name or server text as the handler read it; a null save builder means
    // the add builder's text is used, as nameMissing and dataMissing choose.
    std::function<QString(const QString& name, const QString& server)> exists;
    std::function<QString(const QString&server)> nameMissingAdd, nameMissingSave;
    std::function<QString(const QString&name)> dataMissingAdd, dataMissingSave;
    QString noneSelected;
    std::function<QString(const QString& entry)> removeQuestion;
    QString saved;
};

// Returns one of three function-local statics, each built once on the first call. Their brace
// initialisers follow the field order of Design exactly, so inserting or reordering a Design field
// shifts every value in all three tables.
const Design& design(ServerListKind kind) {
    // Logfiles keep name and data as typed, append no slash, refresh the main window only for its
    // own server, and end loading with empty boxes.
    static const Design logfiles{
        QStringLiteral("frmServerLogfiles"),
        QStringLiteral(" Server Logfiles"),
        settings::kLogfilesKey,
        QStringLiteral("lstbLogfiles"),
        QStringLiteral("Logfiles"),
        QStringLiteral("txtbComboboxEntry"),
        QStringLiteral("txtbLogfilePath"),
        QStringLiteral("Logfile Path"),
        true,
        false,
        false,
        true,
        QStringLiteral(" add a new logfile"),
        QStringLiteral(" remove logfile"),
        QStringLiteral(" save a modified logfile"),
        [](const QString& name, const QString& server) {
            // Unlike the other two tables, this text does not quote the server name.
            return QStringLiteral("The ") + kQ + name + kQ + QStringLiteral(" logfile was already") + kGap +
                   kCrLf + QStringLiteral("added to Server ") + server +
                   QStringLiteral(". Please use the save") + kGap + kCrLf +
                   QStringLiteral("command button to save a modified logfile entry.") + kGap;
        },
        [](const QString& server) {
            return QStringLiteral("The logfile entry is missing!") + kGap + kCrLf +
                   QStringLiteral("Please add a new logfile") + kGap + kCrLf + QStringLiteral("for server ") +
                   server + QStringLiteral(".") + kGap;
        },
        nullptr, // as when adding
        [](const QString& name) {
            return QStringLiteral("The logfile path entry is missing!") + kGap + kCrLf +
                   QStringLiteral("Please enter the path for the") + kGap + kCrLf + name +
                   QStringLiteral(" logfile.") + kGap;
        },
        nullptr, // as when adding
        QStringLiteral("Please select a logfile to remove") + kGap + kCrLf +
            QStringLiteral("in the logfiles listbox."),
        [](const QString& entry) {
            return QStringLiteral("Remove the logfile entry") + kGap + kCrLf + kQ + entry + kQ +
                   QStringLiteral(" now?") + kGap;
        },
        QStringLiteral("The logfile entries were") + kGap + kCrLf + QStringLiteral("sucessfully saved!"),
    };
    // Links trim input, refresh the main window after every add and show the first entry at load;
    // only this kind's data must also pass the URL check in acceptableData.
    static const Design links{
        QStringLiteral("frmManagementLinks"),
        QStringLiteral(" Management Links"),
        settings::kManagementLinksKey,
        QStringLiteral("lstbManagementLinks"),
        QStringLiteral("Management Links"),
        QStringLiteral("txtbDescription"),
        QStringLiteral("txtbURL"),
        QStringLiteral("URL"),
        false,
        false,
        true,
        false,
        QStringLiteral(" add a new server management link"),
        QStringLiteral(" remove a management link"),
        QStringLiteral(" save a modified management link"),
        [](const QString& name, const QString& server) {
            return QStringLiteral("The ") + kQ + name + kQ + QStringLiteral(" management link was already") +
                   kGap + kCrLf + QStringLiteral("added to Server ") + kQ + server + kQ +
                   QStringLiteral(". Please use the save") + kGap + kCrLf +
                   QStringLiteral("command button to save a modified management link.") + kGap;
        },
        [](const QString& server) {
            return QStringLiteral("The description for the management link is missing!") + kGap + kCrLf +
                   QStringLiteral("Please enter a description for the new management link") + kGap + kCrLf +
                   QStringLiteral("for server ") + kQ + server + kQ + QStringLiteral(".") + kGap;
        },
        [](const QString& server) {
            return QStringLiteral("The description for the management link is missing!") + kGap + kCrLf +
                   QStringLiteral("Please enter a description for the management link") + kGap + kCrLf +
                   QStringLiteral("for server ") + kQ + server + kQ + QStringLiteral(".") + kGap;
        },
        [](const QString& name) {
            return QStringLiteral("The url for the management link is missing!") + kGap + kCrLf +
                   QStringLiteral("Please enter a valid url for the new ") + kQ + name + kQ + kGap + kCrLf +
                   QStringLiteral("management link.") + kGap;
        },
        [](const QString& name) {
            return QStringLiteral("The url for the management link is missing!") + kGap + kCrLf +
                   QStringLiteral("Please enter a valid url for the ") + kQ + name + kQ + kGap + kCrLf +
                   QStringLiteral("management link.") + kGap;
        },
        QStringLiteral("Please select a management link to remove") + kGap + kCrLf +
            QStringLiteral("in the management links listbox.") + kGap,
        [](const QString& entry) {
            return QStringLiteral("Remove the management link") + kGap + kCrLf + kQ + entry + kQ +
                   QStringLiteral(" now?") + kGap;
        },
        QStringLiteral("The management link was") + kGap + kCrLf + QStringLiteral("sucessfully saved!"),
    };
    // Paths behave like links, but stored data gets a trailing '/' when missing: "logs" is stored
    // as "logs/", while "logs/" stays as it is.
    static const Design winscp{
        QStringLiteral("frmWinSCP"),
        QStringLiteral(" WinSCP Paths"),
        settings::kWinScpKey,
        QStringLiteral("lstbWinSCPPaths"),
        QStringLiteral("WinSCP Paths"),
        QStringLiteral("txtbDescription"),
        QStringLiteral("txtbPath"),
        QStringLiteral("Path"),
        false,
        true,
        true,
        false,
        QStringLiteral(" add a new WinSCP Path"),
        QStringLiteral(" remove a WinSCP Entry"),
        QStringLiteral(" save a modified WinSCP Entry"),
        [](const QString& name, const QString& server) {
            return QStringLiteral("The ") + kQ + name + kQ + QStringLiteral(" path was already") + kGap +
                   kCrLf + QStringLiteral("added to Server ") + kQ + server + kQ +
                   QStringLiteral(". Please use the save") + kGap + kCrLf +
                   QStringLiteral("command button to save a modified WinSCP Path.") + kGap;
        },
        [](const QString& server) {
            return QStringLiteral("The description for the WinSCP Path is missing!") + kGap + kCrLf +
                   QStringLiteral("Please enter a description for the new WinSCP Path") + kGap + kCrLf +
                   QStringLiteral("for server ") + kQ + server + kQ + QStringLiteral(".") + kGap;
        },
        [](const QString& server) {
            return QStringLiteral("The description for the WinSCP Entry is missing!") + kGap + kCrLf +
                   QStringLiteral("Please enter a description for the WinSCP Entry") + kGap + kCrLf +
                   QStringLiteral("for server ") + kQ + server + kQ + QStringLiteral(".") + kGap;
        },
        [](const QString& name) {
            return QStringLiteral("The path for the WinSCP Entry is missing!") + kGap + kCrLf +
                   QStringLiteral("Please enter a valid path for the ") + kQ + name + kQ + kGap + kCrLf +
                   QStringLiteral("WinSCP Entry.") + kGap;
        },
        nullptr, // as when adding
        QStringLiteral("Please select a WinSCP Entry to remove") + kGap + kCrLf +
            QStringLiteral("in the WinSCP Paths listbox.") + kGap,
        [](const QString& entry) {
            return QStringLiteral("Remove the WinSCP Entry") + kGap + kCrLf + kQ + entry + kQ +
                   QStringLiteral(" now?") + kGap;
        },
        QStringLiteral("The WinSCP Entry was") + kGap + kCrLf + QStringLiteral("sucessfully saved!"),
    };
    // Any value besides the first two kinds, including one cast from an out-of-range integer,
    // falls through to the path table.
    switch (kind) {
    case ServerListKind::Logfiles:
        return logfiles;
    case ServerListKind::ManagementLinks:
        return links;
    case ServerListKind::WinSCP:
        break;
    }
    return winscp;
}

// Save refuses a name another entry of the list has already: the key holds
// one value per name (case ignored), so the list would show the name twice
// and the other entry's data would be lost. Add's refusal sends the user to
// save; this one cannot.
QString nameTaken(const QString& name, const QString& server) {
    return QStringLiteral("An entry named ") + kQ + name + kQ + QStringLiteral(" already exists for server ") +
           server + QStringLiteral(".");
}

// Uses the save text only when saving and the table has one; the logfiles table has none, so its
// save shows the add text. Every add builder is set, so the fallback never calls a null function.
QString nameMissing(const Design& d, bool save, const QString& server) {
    return save && d.nameMissingSave ? d.nameMissingSave(server) : d.nameMissingAdd(server);
}

// Same fallback for data; the logfiles and path tables leave dataMissingSave null.
QString dataMissing(const Design& d, bool save, const QString& name) {
    return save && d.dataMissingSave ? d.dataMissingSave(name) : d.dataMissingAdd(name);
}

// Runs a list's writes as one transaction. Asked inside it, where no other
// copy of the program can change them: whether the site and the server are
// still stored where the window found them (a list stored for a server
// another copy deleted or moved would be no server's list, shown by none and
// inherited by the next server of that name; a removal would change a list
// that is no longer the server's), and whether the name the change stores
// under is taken (another copy may have stored an entry of that name since
// the list was filled, which the write would replace). A change the store did
// not take leaves it as it was.
Stored storeChange(const QString& site, const QString& server, const std::function<bool()>& nameTaken,
                   const std::function<void()>& writes) {
    // Created before the checks so that they read inside the transaction; every early return
    // leaves without reaching commit.
    platform::registry::Transaction tx;
    // The site is checked before the server, so a removed site reports SiteNotStored, not
    // ServerNotStored for each of its servers.
    if (!serverStore::siteStored(site)) return Stored::SiteNotStored;
    if (!serverStore::serverStored(site, server)) return Stored::ServerNotStored;
    // A null predicate, as removal passes, skips the name check.
    if (nameTaken && nameTaken()) return Stored::NameTaken;
    // Writes run only once all checks pass. Their result is reported only through commit: a failed
    // commit gives NotWritten.
    writes();
    return tx.commit() ? Stored::Yes : Stored::NotWritten;
}

// Says why a change was not stored; true when it was. outcome: what the
// refusal means for the entry; takenMessage: the box of a name another copy
// of the program has just stored.
bool reportStored(Stored stored, const QString& site, const QString& server, const QString& title,
                  const QString& outcome, const QString& takenMessage = {}) {
    // Each refusal shows one exclamation box under the caller's title; outcome gets kGap appended
    // so that its line ends like the other message lines.
    switch (stored) {
    case Stored::Yes:
        return true;
    // Only add and save pass a name predicate, so only they can reach this case; takenMessage is
    // empty by default.
    case Stored::NameTaken:
        MsgBox(takenMessage, vbExclamation, title);
        return false;
    case Stored::SiteNotStored:
        MsgBox(serverStore::siteNotStoredMessage(site, outcome + kGap), vbExclamation, title);
        return false;
    case Stored::ServerNotStored:
        MsgBox(serverStore::serverNotStoredMessage(site, server, outcome + kGap), vbExclamation, title);
        return false;
    // NotWritten leaves the switch for the generic retry message below.
    case Stored::NotWritten:
        break;
    }
    MsgBox(settings::notStoredMessage(QStringLiteral("Nothing was changed, please try again.") + kGap),
           vbExclamation, title);
    return false;
}

// Outcome texts given to reportStored, the first for add and save, the second for remove.
const QString kNotSaved = QStringLiteral("the entry could not be saved!");
const QString kNotRemoved = QStringLiteral("the entry could not be removed!");

// Line and paragraph separators are refused along with control characters, since they split a
// value across lines just the same; a tab, for instance, is Other_Control and is refused.
bool hasControlCharacter(const QString& text) {
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            return true;
    return false;
}

// Data the window may store: paths and folders reach the SFTP tools as one
// argument and must not hide control characters; a link is opened by the
// desktop and must be a web address.
bool acceptableData(ServerListKind kind, const QString& data) {
    // Applies to every kind; callers have already refused empty data before calling this.
    if (hasControlCharacter(data)) return false;
    if (kind != ServerListKind::ManagementLinks) return true;
    // StrictMode makes QUrl reject malformed text instead of correcting it, so isValid judges the
    // text as typed.
    const QUrl url(data, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// The function-local static exists from first use, whatever the order of static initialisation; it
// starts with every hook null.
ServerListsMainWindow& hooks() {
    static ServerListsMainWindow mainWindowHooks;
    return mainWindowHooks;
}

// Each hook reads the main form at the moment it is called, so the dialog sees the combo boxes as
// they are at that time.
ServerListsMainWindow mainFormHooks() {
    ServerListsMainWindow m;
    m.window = [] { return static_cast<QWidget*>(&mainForm()); };
    m.geometry = [] { return mainForm().frameGeometry(); };
    m.selectedSite = [] { return mainForm().cbSite->currentText(); };
    // Server names in combo order, untrimmed; Form_Load trims them when it lists them.
    m.servers = [] {
        QStringList names;
        for (int i = 0; i < mainForm().cbServer->count(); ++i)
            names << mainForm().cbServer->itemText(i);
        return names;
    };
    m.selectedServer = [] { return mainForm().cbServer->currentText(); };
    // Each refresh hook rebuilds the main window's view of one kind; refreshMainWindow picks one
    // by m_kind.
    m.setLogfileEntries = [] { mainForm().SetLogfileEntries(); };
    m.setManagementLinks = [] { mainForm().SetManagementLinks(); };
    m.setWinSCPCoolbar = [] { mainForm().SetWinSCPCoolbar(); };
    m.showHelp = [](const QString& topic) { modHelp::HTMLHelp_ShowTopic(topic); };
    return m;
}

// The window hook serves as the 'installed' mark: a hook set without a window, including one
// installed through SetServerListsMainWindow, is replaced by the main-form hooks on the next call.
const ServerListsMainWindow& mainWindow() {
    if (!hooks().window) hooks() = mainFormHooks();
    return hooks();
}

} // namespace

// Replaces the whole hook set at once. Every other hook is null-checked where this file calls it,
// so a partial set is accepted, but one without a window is replaced as mainWindow shows.
void SetServerListsMainWindow(ServerListsMainWindow mainWindowHooks) {
    hooks() = std::move(mainWindowHooks);
}

// The same hook set for other code, with the same fallback to the main form.
const ServerListsMainWindow& serverListsMainWindow() {
    return mainWindow();
}

// Only the controls are built here; reading the registry waits for the first show, in showEvent.
frmServerList::frmServerList(ServerListKind kind, QWidget* parent) : QDialog(parent), m_kind(kind) {
    setObjectName(design(kind).window);
    setWindowTitle(design(kind).title);
    buildControls();
}

void frmServerList::buildControls() {
    const Design& d = design(m_kind);
    // Labels paint no background of their own, so the gradient applied in Form_Load shows behind
    // them.
    auto label = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setStyleSheet(QStringLiteral("color: black;"));
        return l;
    };
    auto box = [this](const QString& name) {
        auto* b = new QLineEdit(this);
        b->setObjectName(name);
        return b;
    };
    // The minimum width fits the caption without its '&' mnemonic marker, plus 36 of padding.
    // Auto-default is off, so pressing Enter in a box presses no button.
    auto button = [this](const QString& caption, const QString& name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QString(caption).remove(QLatin1Char('&'))) +
                           36);
        return b;
    };
    // Both lists are SelectionLists; their chosen signal, connected below, runs the click
    // handlers.
    lstbServer = new SelectionList(this);
    lstbServer->setObjectName(QStringLiteral("lstbServer"));
    txtbSelectedServer = box(QStringLiteral("txtbSelectedServer"));
    // Read-only: only lstbServer_Click sets it by choosing, Form_Load sets it directly, and
    // updateCommands and the handlers compare its text with the placeholder.
    txtbSelectedServer->setReadOnly(true);
    lstbEntries = new SelectionList(this);
    lstbEntries->setObjectName(d.entryList);
    txtbName = box(d.nameBox);
    txtbData = box(d.dataBox);
    cmdNew = button(QStringLiteral("&new"), QStringLiteral("cmdNew"));
    cmdAdd = button(QStringLiteral("&add"), QStringLiteral("cmdAdd"));
    cmdRemove = button(QStringLiteral("&remove"), QStringLiteral("cmdRemove"));
    cmdSave = button(QStringLiteral("&save"), QStringLiteral("cmdSave"));
    cmdExit = button(QStringLiteral("&exit"), QStringLiteral("cmdExit"));
    cmdHelp = button(QStringLiteral("&help"), QStringLiteral("cmdHelp"));

    auto* servers = new QVBoxLayout;
    servers->addWidget(label(QStringLiteral("Server")));
    servers->addWidget(lstbServer, 1);
    auto* entries = new QVBoxLayout;
    entries->addWidget(label(d.entryLabel));
    entries->addWidget(lstbEntries, 1);
    auto* fields = new QVBoxLayout;
    fields->addWidget(label(QStringLiteral("Selected Server")));
    fields->addWidget(txtbSelectedServer);
    fields->addSpacing(8);
    fields->addWidget(label(QStringLiteral("Description")));
    fields->addWidget(txtbName);
    fields->addSpacing(8);
    fields->addWidget(label(d.dataLabel));
    fields->addWidget(txtbData);
    fields->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    // The three columns share the width 2:3:4 between servers, entries and fields.
    columns->addLayout(servers, 2);
    columns->addLayout(entries, 3);
    columns->addLayout(fields, 4);

    auto* commands = new QHBoxLayout;
    for (QPushButton* b : {cmdNew, cmdAdd, cmdRemove, cmdSave})
        commands->addWidget(b);
    commands->addStretch(1);
    commands->addWidget(cmdHelp);
    commands->addWidget(cmdExit);

    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(14, 12, 14, 12);
    all->addLayout(columns, 1);
    all->addSpacing(10);
    all->addLayout(commands);
    // The fixed size is what Form_Load uses when it centres the dialog on the main window.
    setFixedSize(720, 330);

    // The window sees F1 and Esc before its controls.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    // Each handler runs wrapped in EventHandler under a name built from objectName, for example
    // "frmServerLogfiles.lstbServer_Click".
    connect(lstbServer, &SelectionList::chosen, this, [this] {
        EventHandler(objectName() + QStringLiteral(".lstbServer_Click"), {}, [this] { lstbServer_Click(); });
    });
    connect(lstbEntries, &SelectionList::chosen, this, [this] {
        EventHandler(objectName() + QLatin1Char('.') + lstbEntries->objectName() + QStringLiteral("_Click"),
                     {}, [this] { lstbEntries_Click(); });
    });
    // Binds a button to a member function pointer; name and handler are captured by value because
    // the lambda outlives this call.
    auto onClick = [this](QPushButton* b, const QString& name, void (frmServerList::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, name, handler] {
            EventHandler(objectName() + QLatin1Char('.') + name, {}, [this, handler] { (this->*handler)(); });
        });
    };
    onClick(cmdNew, QStringLiteral("cmdNew_Click"), &frmServerList::cmdNew_Click);
    onClick(cmdAdd, QStringLiteral("cmdAdd_Click"), &frmServerList::cmdAdd_Click);
    onClick(cmdRemove, QStringLiteral("cmdRemove_Click"), &frmServerList::cmdRemove_Click);
    onClick(cmdSave, QStringLiteral("cmdSave_Click"), &frmServerList::cmdSave_Click);
    onClick(cmdExit, QStringLiteral("cmdExit_Click"), &frmServerList::cmdExit_Click);
    onClick(cmdHelp, QStringLiteral("cmdHelp_Click"), &frmServerList::cmdHelp_Click);
}

// Used by both the event filter and keyPressEvent, so F1 and Esc act the same whichever control
// has focus. F1 counts only without Shift, Ctrl or Alt; Esc closes with any modifiers. True means
// the key was consumed.
bool frmServerList::windowKey(QKeyEvent* event) {
    const bool plain =
        (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == Qt::NoModifier;
    if (event->key() == Qt::Key_F1 && plain) {
        EventHandler(objectName() + QStringLiteral(".Form_KeyDown(KeyCode,Shift)"), {},
                     [this] { cmdHelp_Click(); });
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return false;
}

bool frmServerList::eventFilter(QObject* watched, QEvent* event) {
    // A consumed key press never reaches the child; every other event goes on to QDialog.
    if (event->type() == QEvent::KeyPress && windowKey(static_cast<QKeyEvent*>(event))) return true;
    return QDialog::eventFilter(watched, event);
}

void frmServerList::keyPressEvent(QKeyEvent* event) {
    // Keys the window did not take get QDialog's own handling.
    if (!windowKey(event)) QDialog::keyPressEvent(event);
}

void frmServerList::showEvent(QShowEvent* event) {
    // m_loaded makes Form_Load run on the first show only, and it runs before the base class
    // handles the show.
    if (!m_loaded) {
        m_loaded = true;
        EventHandler(objectName() + QStringLiteral(".Form_Load"), {}, [this] { Form_Load(); });
    }
    QDialog::showEvent(event);
}

// The site is read through the hook on every call rather than once at load; root "R", site "A" and
// server "web1" give "R\A\web1".
QString frmServerList::listKey(const QString& server) const {
    return design(m_kind).root + QLatin1Char('\\') + site() + QLatin1Char('\\') + server;
}

QString frmServerList::site() const {
    // Empty when no hook is set, which leaves the key with an empty site segment.
    return mainWindow().selectedSite ? mainWindow().selectedSite() : QString();
}

bool frmServerList::isMainWindowServer(const QString& server) const {
    const QString selected = mainWindow().selectedServer ? mainWindow().selectedServer() : QString();
    // Lowercases both sides and trims only the main window's text; the argument comes from the
    // dialog's list, whose names Form_Load already trimmed.
    return server.toLower() == selected.trimmed().toLower();
}

void frmServerList::refreshMainWindow() const {
    const ServerListsMainWindow& m = mainWindow();
    // Picked by kind; the last branch covers every kind other than the first two.
    const std::function<void()>& refresh = m_kind == ServerListKind::Logfiles          ? m.setLogfileEntries
                                           : m_kind == ServerListKind::ManagementLinks ? m.setManagementLinks
                                                                                       : m.setWinSCPCoolbar;
    if (refresh) refresh();
}

// "server not found" is offered as the main window lists it, but nothing can
// be added to it.
void frmServerList::updateCommands() {
    // Add and save are disabled for the placeholder. Their handlers check it again, because the
    // button state changes only here.
    const bool placeholder = txtbSelectedServer->text() == modLinux::kServerNotFound;
    cmdAdd->setEnabled(!placeholder);
    cmdSave->setEnabled(!placeholder);
}

void frmServerList::Form_Load() {
    const Design& d = design(m_kind);
    if (mainWindow().geometry) {
        // Centres the dialog on the main window's frame: a frame at left 100 that is 1000 wide
        // gives 100 + (1000 - 720) / 2 = 240. The top is then moved 68 (1020/15) further down and
        // both are rounded.
        const QRect main = mainWindow().geometry();
        const double left = main.left() + (main.width() - width()) / 2.0;
        const double top = main.top() + (main.height() - height()) / 2.0 + 1020.0 / 15;
        move(int(std::nearbyint(left)), int(std::nearbyint(top)));
    }
    MakeGradient(this, 0xF9F9F9u, 0x525252u, 1, GradientRule::HalfEvenFlooredRest);
    txtbSelectedServer->setFocus();
    lstbServer->clear();
    if (mainWindow().servers) {
        // sortedList::insert keeps the server list ordered; names are trimmed here, which is why
        // the main window's text is trimmed before it is compared.
        for (const QString& server : mainWindow().servers())
            sortedList::insert(lstbServer, server.trimmed());
    }
    const QString selected =
        mainWindow().selectedServer ? mainWindow().selectedServer().trimmed() : QString();
    // Exact, case-sensitive match with the trimmed current server. With no match, no server is
    // chosen and the entry list stays empty.
    const QList<QListWidgetItem*> found =
        lstbServer->findItems(selected, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!found.isEmpty()) {
        lstbServer->setCurrentItem(found.first());
        txtbSelectedServer->setText(found.first()->text());
        // Called directly rather than through the chosen signal, to fill the entries of the
        // preselected server.
        lstbServer_Click();
    }
    updateCommands();
    // Only the logfiles table sets this: the first entry that lstbServer_Click just showed is
    // cleared again and nothing is selected.
    if (d.emptyAtLoad) {
        txtbName->clear();
        txtbData->clear();
        lstbEntries->setCurrentRow(-1);
        lstbEntries->clearSelection();
        txtbName->setFocus();
    } else if (lstbEntries->count() > 0 && !lstbEntries->item(0)->text().isEmpty()) {
        // lstbServer_Click has shown the first entry's value already.
        txtbName->setText(lstbEntries->item(0)->text().trimmed());
        // The first entry is selected without calling showEntry again.
        lstbEntries->setCurrentRow(0);
        cmdExit->setFocus();
    }
}

// Reads the value under the machine root and trims it for display, so logfile data stored as typed
// with outer blanks is shown without them.
void frmServerList::showEntry(const QString& key, const QString& name) {
    txtbName->setText(name);
    txtbData->setText(modRegistry::Reg_GetValue(settings::kMachineRoot, key, name).trimmed());
}

void frmServerList::lstbServer_Click() {
    QListWidgetItem* chosen = lstbServer->currentItem();
    // With no current item the server is empty, and so is the last segment of the key.
    const QString server = chosen ? chosen->text() : QString();
    const QString key = listKey(server);
    txtbSelectedServer->setText(server);
    txtbName->clear();
    txtbData->clear();
    // Boxes and entries are cleared before the read, so a server without values shows nothing
    // selected.
    lstbEntries->clear();
    updateCommands();
    // Every name returned for the server's key is listed in sorted order; empty names are skipped.
    // showEntry later reads each one back as a value of that key.
    for (const QString& name : modRegistry::Reg_GetAllKeys(platform::registry::HKEY_LOCAL_MACHINE, key))
        if (!name.isEmpty()) sortedList::insert(lstbEntries, name);
    // The first entry in sorted order is selected and shown, and focus moves to exit.
    if (lstbEntries->count() > 0 && !lstbEntries->item(0)->text().isEmpty()) {
        lstbEntries->setCurrentRow(0);
        showEntry(key, lstbEntries->item(0)->text());
        cmdExit->setFocus();
    }
}

void frmServerList::lstbEntries_Click() {
    QListWidgetItem* chosen = lstbEntries->currentItem();
    txtbName->clear();
    txtbData->clear();
    // The key is built from the selected-server box, so it follows the server last loaded.
    if (chosen) showEntry(listKey(txtbSelectedServer->text()), chosen->text());
    cmdExit->setFocus();
}

void frmServerList::cmdNew_Click() {
    txtbName->clear();
    txtbData->clear();
    // Clearing the selection makes a later save store a new entry, since cmdSave_Click's old is
    // empty then.
    lstbEntries->setCurrentRow(-1);
    lstbEntries->clearSelection();
    txtbName->setFocus();
}

void frmServerList::cmdAdd_Click() {
    const Design& d = design(m_kind);
    // Logfiles keep outer blanks; the other kinds trim name and data.
    const QString name = d.asTyped ? txtbName->text() : txtbName->text().trimmed();
    QString data = d.asTyped ? txtbData->text() : txtbData->text().trimmed();
    const QString server = txtbSelectedServer->text();
    if (server == modLinux::kServerNotFound) return;
    // Checked against the listed names before the empty checks, so a listed name is refused even
    // when data is missing.
    if (sortedList::contains(lstbEntries, name)) {
        MsgBox(d.exists(name, server), vbExclamation, d.addTitle);
        return;
    }
    if (name.isEmpty()) {
        MsgBox(nameMissing(d, false, server), vbExclamation, d.addTitle);
        txtbName->setFocus();
        return;
    }
    if (data.isEmpty() || !acceptableData(m_kind, data)) {
        MsgBox(dataMissing(d, false, name), vbExclamation, d.addTitle);
        txtbData->setFocus();
        return;
    }
    if (d.trailingSlash && !data.endsWith(QLatin1Char('/'))) data += QLatin1Char('/');
    // Listed only once stored.
    const QString key = listKey(server);
    const Stored stored = storeChange(
        site(), server, [&] { return modRegistry::RegSZExist(settings::kMachineRoot, key, name); },
        [&] { modRegistry::Reg_SetString(settings::kMachineRoot, key, name, data); });
    // Stored now, or by another copy of the program meanwhile: listed either way.
    if (stored == Stored::Yes || stored == Stored::NameTaken) listStoredName(name);
    // On NameTaken the box shows the table's exists text; the name is listed by now, so the user
    // can go on with save.
    if (!reportStored(stored, site(), server, d.addTitle, kNotSaved, d.exists(name, server))) return;
    // Links and paths rebuild the main window after every add; logfiles only when the server is
    // the main window's.
    if (d.refreshAfterAdd || isMainWindowServer(server)) refreshMainWindow();
}

// Lists a name the store holds, the selection staying on the entry it was
// on: one just added, or one another copy of the program stored after the
// list was filled (the refusal sends the user to save, which needs it listed).
void frmServerList::listStoredName(const QString& name) {
    // The list's signals are blocked while it is changed and reselected here, so none of these
    // selection changes is emitted.
    const QSignalBlocker quiet(lstbEntries);
    QListWidgetItem* current = lstbEntries->currentItem();
    // Only a current item that is also selected counts; otherwise nothing is selected afterwards.
    const QString selected = current && current->isSelected() ? current->text() : QString();
    sortedList::insert(lstbEntries, name);
    // Found again by its text, because the insert can shift rows; the search is exact and
    // case-sensitive.
    const QList<QListWidgetItem*> again = lstbEntries->findItems(selected, Qt::MatchExactly);
    lstbEntries->setCurrentRow(-1);
    lstbEntries->clearSelection();
    if (!selected.isEmpty() && !again.isEmpty()) lstbEntries->setCurrentItem(again.first());
}

void frmServerList::cmdRemove_Click() {
    const Design& d = design(m_kind);
    QListWidgetItem* current = lstbEntries->currentItem();
    // A current item that is not selected counts as no selection.
    const QString entry = current && current->isSelected() ? current->text() : QString();
    const QString server = txtbSelectedServer->text();
    if (entry.isEmpty()) {
        MsgBox(d.noneSelected, vbExclamation, d.removeTitle);
        return;
    }
    // The second button, No, is the default, so Enter declines.
    if (MsgBox(d.removeQuestion(entry), vbYesNo + vbQuestion + vbDefaultButton2, d.removeTitle) != vbYes)
        return;
    // No name predicate: removal only needs the site and server still stored.
    const Stored stored = storeChange(site(), server, nullptr, [&] {
        modRegistry::Reg_DeleteValue(settings::kMachineRoot, listKey(server), entry);
    });
    if (!reportStored(stored, site(), server, d.removeTitle, kNotRemoved)) return;
    txtbName->clear();
    txtbData->clear();
    // Removes the item read at the start, only once the store has taken the delete.
    delete lstbEntries->takeItem(lstbEntries->row(current));
    lstbEntries->setCurrentRow(-1);
    lstbEntries->clearSelection();
    if (isMainWindowServer(server)) refreshMainWindow();
}

void frmServerList::cmdSave_Click() {
    const Design& d = design(m_kind);
    QListWidgetItem* current = lstbEntries->currentItem();
    // old is empty when no entry is selected; save then stores a new entry, like add but with
    // save's messages and checks.
    const QString old = current && current->isSelected() ? current->text() : QString();
    const QString name = d.asTyped ? txtbName->text() : txtbName->text().trimmed();
    QString data = d.asTyped ? txtbData->text() : txtbData->text().trimmed();
    const QString server = txtbSelectedServer->text();
    if (server == modLinux::kServerNotFound) return;
    if (name.isEmpty()) {
        MsgBox(nameMissing(d, true, server), vbExclamation, d.saveTitle);
        txtbName->setFocus();
        return;
    }
    if (data.isEmpty() || !acceptableData(m_kind, data)) {
        MsgBox(dataMissing(d, true, name), vbExclamation, d.saveTitle);
        txtbData->setFocus();
        return;
    }
    for (int i = 0; i < lstbEntries->count(); ++i) {
        QListWidgetItem* other = lstbEntries->item(i);
        // Any listed name equal ignoring case is taken, except the selected entry itself. With
        // 'Admin' selected, saving it as 'admin' passes, while saving it as 'Logs' when 'Logs' is
        // also listed is refused.
        if (other->text().compare(name, Qt::CaseInsensitive) == 0 && !(other == current && !old.isEmpty())) {
            MsgBox(nameTaken(name, server), vbExclamation, d.saveTitle);
            return;
        }
    }
    if (d.trailingSlash && !data.endsWith(QLatin1Char('/'))) data += QLatin1Char('/');
    // The old entry goes and the new one comes in one transaction: a delete
    // stored without the write would lose the entry. A name the entry does
    // not have already must be free in the store, not only in the list.
    const QString key = listKey(server);
    // renames is true for a new entry or a change of name beyond case; only then is the store
    // asked about the name, since a save under the same name replaces its own value.
    const bool renames = old.isEmpty() || old.compare(name, Qt::CaseInsensitive) != 0;
    const Stored stored = storeChange(
        site(), server, [&] { return renames && modRegistry::RegSZExist(settings::kMachineRoot, key, name); },
        [&] {
            // The old value is deleted and the new one written in the same transaction. For a
            // change of case only, the delete removes the value that the write then stores again
            // under the new spelling.
            if (!old.isEmpty()) modRegistry::Reg_DeleteValue(settings::kMachineRoot, key, old);
            modRegistry::Reg_SetString(settings::kMachineRoot, key, name, data);
        });
    // The name another copy has stored is listed, so the list matches the store; the selection
    // stays where it was.
    if (stored == Stored::NameTaken) listStoredName(name);
    if (!reportStored(stored, site(), server, d.saveTitle, kNotSaved, nameTaken(name, server))) return;
    {
        // With signals blocked, the old item is replaced by the new name in sorted order; this
        // block selects nothing.
        const QSignalBlocker quiet(lstbEntries);
        if (!old.isEmpty()) delete lstbEntries->takeItem(lstbEntries->row(current));
        sortedList::insert(lstbEntries, name);
    }
    if (isMainWindowServer(server)) refreshMainWindow();
    // The success box comes last, after the main window has been rebuilt.
    MsgBox(d.saved, vbInformation, d.saveTitle);
}

void frmServerList::cmdExit_Click() {
    close();
}

void frmServerList::cmdHelp_Click() {
    // Every kind opens the same help topic.
    if (mainWindow().showHelp) mainWindow().showHelp(QStringLiteral("_welcome/ServerLogfiles.htm"));
}

// Blocks until the dialog closes. The dialog lives on the stack, so each call builds a new one and
// Form_Load runs again.
void ShowServerListWindow(ServerListKind kind) {
    QWidget* owner = mainWindow().window ? mainWindow().window() : nullptr;
    frmServerList window(kind, owner);
    // ApplicationModal blocks input to every other window of the program while the dialog is open.
    window.setWindowModality(Qt::ApplicationModal);
    window.exec();
}
