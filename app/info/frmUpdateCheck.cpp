/*
 * Implements the update check. Helper functions in updatecheck fetch the site's version file,
 * parse its short answer into a Release and compare it with the running release. IsUpdateAvailable
 * runs the check at start without showing the dialog and only touches the main window's status bar
 * and menu entry. ShowAndCheck shows the dialog, and GetInternetRelease reports the outcome in its
 * labels and, for a newer release, enables the what's-new and download buttons. Form_Load reads
 * the stored startup choice into a tri-state box, Form_Unload writes it back once on close, and
 * updateCheckForm hands out the single instance, replacing it after it has been unloaded.
 */
#include "app/info/frmUpdateCheck.h"

#include "app/core/debuglog.h"
#include "app/core/modHandleErr.h"
#include "app/core/plaintext.h"
#include "app/core/settings.h"
#include "app/core/shellutils.h"
#include "app/core/uiservices.h"
#include "app/core/waits.h"
#include "app/core/windowutils.h"
#include "app/info/frmDownload.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/pictures.h"
#include "app/mainwindow/statusbar.h"
#include "controls/commandbutton/eCommand.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>

namespace updatecheck {
namespace {
// A function-local static is created on first use and starts empty, which stands for the real
// release.
std::optional<Release>& ownReleaseOverride() {
    static std::optional<Release> release;
    return release;
}
} // namespace

QString Release::text() const {
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(revision);
}

// Example: "  -12ab" skips the blanks, takes the minus, reads 1 and 2 and stops at 'a', giving
// -12; "x5" gives 0.
int LenientNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    qint64 value = 0;
    // Only ASCII digits count, because isDigit also accepts digits of other scripts; reading stops
    // once the value reaches a billion.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128 && value < 1000000000; ++i)
        value = value * 10 + (text[i].unicode() - '0');
    return int(negative ? -value : value);
}

Answer ReadAnswer(const QString& body) {
    Answer answer;
    // Returning here keeps kind at its default, NoVersion, which the window shows as "?.?.?".
    if (body.isEmpty() || body.size() > 50) return answer; // NoVersion
    QString rest = body;
    // Only the text before the first carriage return counts, so "2.13\r\n" still leaves the four
    // characters "2.13".
    if (const qsizetype cr = rest.indexOf(QLatin1Char('\r')); cr >= 0) rest.truncate(cr);
    const qsizetype point = rest.indexOf(QLatin1Char('.'));
    if (point < 0 || rest.size() != 4) {
        answer.kind = AnswerKind::Invalid;
        return answer;
    }
    answer.kind = AnswerKind::Version;
    // For "2.13" the point sits at index 1, so major reads "2", minor the character after the
    // point, "1", and revision the last character, "3": release 2.1.3.
    answer.release.major = LenientNumber(rest.left(point));
    answer.release.minor = LenientNumber(rest.mid(point + 1, 1));
    answer.release.revision = LenientNumber(rest.right(1));
    return answer;
}

Answer ReadAnswer(const inet::Reply& reply) {
    // A reply that is not ok becomes a default Answer, NoVersion, whatever its body holds.
    return reply.ok() ? ReadAnswer(QString::fromUtf8(reply.body)) : Answer{};
}

bool ReadFailed(const inet::Reply& reply) {
    // A reply that ended with an HTTP status counts as reached, so it goes through ReadAnswer and
    // ends as NoVersion rather than on the failure path.
    return !reply.ok() && reply.outcome != inet::Reply::Outcome::HttpStatus;
}

Release OwnRelease() {
    if (ownReleaseOverride()) return *ownReleaseOverride();
    const QStringList parts = QStringLiteral(ZHQ_VERSION).split(QLatin1Char('.'));
    // Missing parts read as 0 through value and toInt, so a version string such as "3.1" would
    // give 3.1.0.
    return Release{parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt()};
}

void SetOwnRelease(std::optional<Release> release) {
    ownReleaseOverride() = release;
}

QUrl FileUrl(const QString& suffix) {
    // completeBaseName drops only the last suffix, and lower-casing makes the site file name
    // independent of how the executable's name is spelt.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toLower();
    return makerweb::page(name + suffix);
}

inet::Reply ReadSiteFile(const QUrl& url) {
    // Whatever the limit lets through, ReadAnswer accepts no body longer than 50 characters.
    return inet::Get(url, inet::kDefaultLimitMs, 64 * 1024);
}

} // namespace updatecheck

using namespace updatecheck;

namespace {
const QColor kDarkBlue(0, 0, 192);
const QColor kRed(255, 0, 0);

// These three helpers create a child under parent, give it the member's name as object name and
// place it at fixed coordinates.
QGroupBox* frame(QWidget* parent, const char* name, const QString& title, const QRect& geometry) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    return box;
}

eCommand* button(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
    auto* b = new eCommand(parent);
    b->setObjectName(QLatin1String(name));
    b->setCaption(caption);
    b->setGeometry(geometry);
    b->load();
    return b;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    return l;
}
} // namespace

// Never modal; shown, it belongs to the main window and stays in front of it.
frmUpdateCheck::frmUpdateCheck() : QDialog(nullptr) {
    setObjectName(QStringLiteral("frmUpdateCheck"));
    setWindowTitle(QStringLiteral(" Internet Update Check..."));
    // Closing deletes the dialog later; updateCheckForm copes with the time in between through its
    // QPointer and unloaded_.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(500, 250);

    Image1 = label(this, "Image1", QString(), QRect(14, 14, 48, 48));
    Image1->setPixmap(pictures::get(QStringLiteral("UPDATE")).scaled(48, 48, Qt::KeepAspectRatio,
                                                                      Qt::SmoothTransformation));
    Label2 = label(this, "Label2", QString(), QRect(14, 70, 48, 16));

    Frame1 = frame(this, "Frame1", QStringLiteral("Talvenor Release "), QRect(76, 8, 410, 54));
    lbZHQRelease = label(Frame1, "lbZHQRelease", QStringLiteral("application release..."), QRect(14, 24, 380, 20));

    Frame2 = frame(this, "Frame2", QStringLiteral(" Current Internet Release "), QRect(76, 68, 410, 66));
    lbInternetRelease = label(Frame2, "lbInternetRelease", QStringLiteral("n/a"), QRect(14, 30, 130, 20));
    QPalette blue = lbInternetRelease->palette();
    blue.setColor(QPalette::WindowText, kDarkBlue);
    lbInternetRelease->setPalette(blue);
    // The frame around "download": 90 twips (6 pixels) outside it on every side.
    Shape1 = new QFrame(Frame2);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFrameShape(QFrame::Box);
    // The numbers follow from cmdDownload's rectangle (290, 26, 102, 28): 290 - 6 = 284, 26 - 6 =
    // 20, 102 + 12 = 114 and 28 + 12 = 40.
    Shape1->setGeometry(284, 20, 114, 40);
    // The frame stays hidden until GetInternetRelease finds a newer release, and cmdCheckNow_Click
    // hides it again.
    Shape1->hide();
    cmdWhatsNew = button(Frame2, "cmdWhatsNew", QStringLiteral("What's new?"), QRect(162, 26, 102, 28));
    cmdDownload = button(Frame2, "cmdDownload", QStringLiteral("download"), QRect(290, 26, 102, 28));

    Frame3 = frame(this, "Frame3", QStringLiteral(" Status "), QRect(76, 140, 410, 66));
    lbStatus = label(Frame3, "lbStatus", QStringLiteral("ready"), QRect(14, 30, 268, 20));
    lbStatus->setPalette(blue);
    cmdCheckNow = button(Frame3, "cmdCheckNow", QStringLiteral("check now!"), QRect(290, 26, 102, 28));

    chkUpdate = new QCheckBox(
        QStringLiteral("perform a background update check during application startup"), this);
    chkUpdate->setObjectName(QStringLiteral("chkUpdate"));
    // Grey only as stored; a click ticks or clears it.
    connect(chkUpdate, &QCheckBox::stateChanged, this, [this](int state) {
        if (state != Qt::PartiallyChecked) chkUpdate->setTristate(false);
    });
    chkUpdate->setGeometry(14, 216, 444, 22);
    imgDataProtection = label(this, "imgDataProtection", QString(), QRect(464, 214, 24, 24));
    imgDataProtection->setPixmap(pictures::get(QStringLiteral("SECURITY"))
                                     .scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    imgDataProtection->setToolTip(QStringLiteral(" data protection statement "));
    imgDataProtection->setCursor(Qt::PointingHandCursor);
    // Mouse events of the picture reach eventFilter, which turns a release into
    // imgDataProtection_Click.
    imgDataProtection->installEventFilter(this);

    connect(cmdCheckNow, &eCommand::Click, this, [this] { cmdCheckNow_Click(); });
    connect(cmdWhatsNew, &eCommand::Click, this, [this] { cmdWhatsNew_Click(); });
    connect(cmdDownload, &eCommand::Click, this, [this] { cmdDownload_Click(); });
    // Key preview: the window sees every key before its controls.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    modForms::PlainTextLabels(this);
    // Form_Load runs inside the constructor, so the window updateCheckForm returns is already
    // filled in, though not shown.
    Form_Load();
}

void frmUpdateCheck::Form_Load() {
    EventHandler(QStringLiteral("frmUpdateCheck.Form_Load"), {}, [this] {
        PlaceOverMainWindow(this);
        const QString stored = settings::text(settings::AutoUpdateCheck);
        const int value = LenientNumber(stored);
        // A stored 2 makes the box tri-state and grey; 1 ticks it; anything else, including text
        // that reads as 0, clears it.
        chkUpdate->setTristate(value == 2);
        chkUpdate->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
        // A release set with SetOwnRelease before construction appears here instead of the
        // built-in one.
        lbZHQRelease->setText(OwnRelease().text());
        cmdCheckNow->setEnabled(true);
        // What's-new and download stay off until a check finds a newer release.
        cmdWhatsNew->setEnabled(false);
        cmdDownload->setEnabled(false);
    });
}

void frmUpdateCheck::Form_Unload() {
    EventHandler(QStringLiteral("frmUpdateCheck.Form_Unload(Cancel)"), {0}, [this] {
        // unloaded_ makes the store run at most once; updateCheckForm also reads it to know this
        // instance is finished.
        if (unloaded_) return;
        unloaded_ = true;
        // The check state maps back to the numbers Form_Load reads: checked 1, partially checked
        // 2, unchecked 0.
        const int value = chkUpdate->checkState() == Qt::Checked            ? 1
                          : chkUpdate->checkState() == Qt::PartiallyChecked ? 2
                                                                            : 0;
        // A choice the store refused is not taken: the box says what the
        // next start does instead.
        if (!settings::setText(settings::AutoUpdateCheck, QString::number(value)) &&
            settings::text(settings::AutoUpdateCheck) != QString::number(value))
            MsgBox(settings::notStoredMessage(
                       settings::autoUpdateCheckAtStart()
                           ? QStringLiteral("Updates will still be checked at startup.       ")
                           : QStringLiteral("Updates will still not be checked at startup.       ")),
                   vbExclamation);
    });
}

void frmUpdateCheck::closeEvent(QCloseEvent* event) {
    Form_Unload(); // the window can not refuse to close
    event->accept();
}

void frmUpdateCheck::setStatus(bool bold, bool red, const QString& text) {
    QFont f = lbStatus->font();
    f.setBold(bold);
    lbStatus->setFont(f);
    QPalette p = lbStatus->palette();
    // Any status not marked red returns to dark blue, so a fresh check drops the red of an earlier
    // "ERROR!".
    p.setColor(QPalette::WindowText, red ? kRed : kDarkBlue);
    lbStatus->setPalette(p);
    lbStatus->setText(text);
}

bool frmUpdateCheck::IsUpdateAvailable() {
    // The lambda uses no member of this dialog, only the main window, so the check works on a
    // window that was loaded but never shown.
    return InnerProcedure(QStringLiteral("frmUpdateCheck.IsUpdateAvailable"), {}, [] {
        Mainfrm& m = mainForm();
        m.StatusBar1->setSimpleText(QStringLiteral(" Internet Update Check in progress..."));
        // The menu entry is off while the read runs and is switched on again afterwards unless the
        // program is ending.
        m.mnuUpdateCheck->setEnabled(false);
        const inet::Reply reply = ReadSiteFile(FileUrl(QStringLiteral(".version")));
        // If the program began ending during the read, the main window is left untouched and the
        // result is false.
        if (ProgramEnding()) return false;
        bool newer = false;
        if (ReadFailed(reply)) {
            // Offline is a normal start: no report, only the debug log knows.
            // A note that cannot be written (a full disk) is dropped: it
            // never stops the start.
            modMainbas::NoteDebugFile(
                true, QStringLiteral("frmUpdateCheck.IsUpdateAvailable: Background Internet Update Check FAILED!"),
                true);
        } else {
            const Answer answer = ReadAnswer(reply);
            // Only a Version answer can count as newer; NoVersion and Invalid give false, just as
            // an equal or older release does.
            newer = answer.kind == AnswerKind::Version && answer.release > OwnRelease();
        }
        m.mnuUpdateCheck->setEnabled(true);
        // When a newer release exists, the in-progress text stays in the status bar.
        if (!newer) m.StatusBar1->setSimpleText(QString());
        return newer;
    });
}

void frmUpdateCheck::ShowAndCheck() {
    // Shown for the main window, the window manager keeps it in front of
    // that window, also once a window over both (the welcome) has closed.
    if (mainFormLoaded() && parentWidget() != &mainForm()) setParent(&mainForm(), windowFlags());
    show();
    raise();
    activateWindow();
    // GetInternetRelease switches this button on again only for a NoVersion or Invalid answer.
    cmdCheckNow->setEnabled(false);
    GetInternetRelease();
}

void frmUpdateCheck::GetInternetRelease() {
    const auto readError = [this] {
        lbInternetRelease->setText(QStringLiteral("unknown"));
        setStatus(true, true, QStringLiteral("ERROR!"));
        // The try keeps a failing log write from throwing out of readError; Err().Clear drops the
        // error it recorded.
        try {
            modMainbas::WriteDebugFile(
                true, QStringLiteral("frmUpdateCheck.GetInternetRelease: Internet Update Check FAILED!"), true);
        } catch (...) {
            Err().Clear(); // the window has shown the failure; the log is a courtesy
        }
    };
    try {
        setStatus(false, false, QStringLiteral("online update check in progress..."));
        // If the dialog is deleted during the read (closing deletes it), self turns null and no
        // label of the deleted window is touched.
        const QPointer<frmUpdateCheck> self(this);
        const inet::Reply reply = ReadSiteFile(FileUrl(QStringLiteral(".version")));
        if (!self) return;
        if (ReadFailed(reply)) {
            readError();
            return;
        }
        const Answer answer = ReadAnswer(reply);
        if (answer.kind != AnswerKind::Version) {
            // NoVersion (empty, too long or not a 200 reply) shows "?.?.?"; Invalid shows
            // "unknown".
            lbInternetRelease->setText(answer.kind == AnswerKind::NoVersion ? QStringLiteral("?.?.?")
                                                                            : QStringLiteral("unknown"));
            setStatus(true, true, QStringLiteral("ERROR!"));
            cmdCheckNow->setEnabled(true);
            return;
        }
        lbInternetRelease->setText(answer.release.text());
        // Example: site 2.2.0 against own 2.1.12 finds 2 = 2, then 2 > 1, so the update path is
        // taken.
        if (answer.release > OwnRelease()) {
            setStatus(true, false, QStringLiteral("There is a new update available!"));
            Shape1->show();
            cmdCheckNow->setEnabled(false);
            cmdWhatsNew->setEnabled(true);
            cmdDownload->setEnabled(true);
        } else {
            setStatus(true, false, QStringLiteral("This release is up to date!"));
        }
    } catch (...) {
        // Any exception from the read or the parsing ends in the same display as a failed read.
        Err().Clear();
        readError();
    }
}

void frmUpdateCheck::cmdCheckNow_Click() {
    EventHandler(QStringLiteral("frmUpdateCheck.cmdCheckNow_Click(ClickReason)"), {0}, [this] {
        // The labels, the frame and the buttons go back to their state before a check, and then
        // the check runs again.
        lbInternetRelease->setText(QStringLiteral("n/a"));
        lbStatus->setText(QStringLiteral("ready"));
        Shape1->hide();
        cmdWhatsNew->setEnabled(false);
        cmdDownload->setEnabled(false);
        cmdCheckNow->setEnabled(false);
        GetInternetRelease();
    });
}

void frmUpdateCheck::cmdWhatsNew_Click() {
    EventHandler(QStringLiteral("frmUpdateCheck.cmdWhatsNew_Click(ClickReason)"), {0}, [this] {
        modMainbas::URLGoTo(this, makerweb::page(QStringLiteral("qybnew.html")).toString());
    });
}

void frmUpdateCheck::cmdDownload_Click() {
    EventHandler(QStringLiteral("frmUpdateCheck.cmdDownload_Click(ClickReason)"), {0}, [this] {
        // The download window belongs to the main window when there is one, not to this dialog,
        // which close() below deletes.
        QWidget* owner = mainFormLoaded() ? &mainForm() : nullptr;
        auto* download = new frmDownload(owner);
        download->setAttribute(Qt::WA_DeleteOnClose);
        download->setWindowTitle(QStringLiteral(" Talvenor Update ") + lbInternetRelease->text() +
                                 QStringLiteral("..."));
        // close() runs Form_Unload through closeEvent, so the startup choice is stored before the
        // download window appears.
        close();
        // Modal without a nested loop of its own: taking the close box away
        // while a transfer runs hides and shows the window again.
        download->setWindowModality(Qt::ApplicationModal);
        download->show();
    });
}

void frmUpdateCheck::imgDataProtection_Click() {
    EventHandler(QStringLiteral("frmUpdateCheck.imgDataProtection_Click"), {}, [] {
        MsgBox(QStringLiteral("The internet update check does not\r\n"
                              "submit any information! It simply does a     \r\n"
                              "read-only access to a zhq version file."),
               vbInformation, QStringLiteral(" protection of data privacy "));
    });
}

bool frmUpdateCheck::Form_KeyDown(int keyCode) {
    bool taken = false;
    EventHandler(QStringLiteral("frmUpdateCheck.Form_KeyDown(KeyCode,Shift)"), {keyCode, 0}, [&] {
        if (keyCode == Qt::Key_F1) {
            taken = true;
            modHelp::HTMLHelp_ShowTopic(QStringLiteral("_welcome/updatecheck.htm"));
        }
    });
    return taken;
}

bool frmUpdateCheck::Form_KeyPress(int keyAscii, QObject* target) {
    bool taken = false;
    EventHandler(QStringLiteral("frmUpdateCheck.Form_KeyPress(KeyAscii)"), {keyAscii}, [&] {
        // 27 is the code eventFilter produces for Escape; it closes the dialog and consumes the
        // key.
        if (keyAscii == 27) {
            taken = true;
            close();
            return;
        }
        // No character reaches a control; the buttons still answer Space and Enter.
        const bool buttonKey = qobject_cast<eCommand*>(target) && (keyAscii == 32 || keyAscii == 13);
        // Example: 'a' typed into the checkbox is taken and swallowed, while Space (32) on an
        // eCommand is not taken, so the button acts on it.
        taken = keyAscii > 0 && !buttonKey;
    });
    return taken;
}

bool frmUpdateCheck::eventFilter(QObject* watched, QEvent* event) {
    // The picture has no click handling of its own, so its mouse release becomes the click here.
    if (watched == imgDataProtection && event->type() == QEvent::MouseButtonRelease) {
        imgDataProtection_Click();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // F1 is checked first and ends the key; only keys not taken there go on to the character
        // check.
        if (Form_KeyDown(key->key())) return true;
        const QString text = key->text();
        // Escape maps to 27 whatever its text; any other key counts only with exactly one
        // character of text, else 0.
        const int ascii = key->key() == Qt::Key_Escape ? 27 : text.size() == 1 ? text[0].unicode() : 0;
        // Only codes 1 to 255 reach Form_KeyPress: 'é' (233) does, '€' (8364) does not.
        if (ascii > 0 && ascii < 256 && Form_KeyPress(ascii, watched)) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmUpdateCheck::keyPressEvent(QKeyEvent* event) {
    // Keys aimed at the dialog itself pass the same filter, so F1, Escape and the swallowing rule
    // also apply when no child has focus.
    if (!eventFilter(this, event)) QDialog::keyPressEvent(event);
}

frmUpdateCheck& updateCheckForm() {
    static QPointer<frmUpdateCheck> form;
    // A closed window lives on until its deletion runs; the next check gets a new one.
    if (!form || form->unloaded_) form = new frmUpdateCheck;
    return *form;
}
