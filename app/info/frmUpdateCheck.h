#pragma once
// The update check: compares the running release with the one the maker's
// site announces in its version file and offers the what's-new page and the
// download window when the site's release is newer. It runs from the menu
// (shown) and in the background at start (loaded, not shown).
#include "app/info/inetreader.h"
#include "controls/commandbutton/eCommand.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QUrl>

#include <compare>
#include <optional>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;


namespace updatecheck {

// A release as major.minor.revision. Releases compare part by part, so
// 2.2.0 is newer than 2.1.12.
struct Release {
    int major = 0;
    int minor = 0;
    int revision = 0;
    auto operator<=>(const Release&) const = default;
    QString text() const; // "2.1.3"
};

// What a version file's answer is.
enum class AnswerKind {
    Version,   // four characters holding a point: a release
    NoVersion, // empty or longer than 50 characters (an error page): "?.?.?"
    Invalid,   // anything else: "unknown"
};
struct Answer {
    AnswerKind kind = AnswerKind::NoVersion;
    Release release;
};

// The acceptance rules of a version or update file: 1 to 50 characters, cut
// before the first carriage return, then exactly four characters with a
// point ("2.13" is release 2.1.3).
Answer ReadAnswer(const QString& body);
// The same for an HTTP reply: any answer but a 200 is no version.
Answer ReadAnswer(const inet::Reply& reply);
// True when the reply is no answer at all (no connection, time limit).
bool ReadFailed(const inet::Reply& reply);

// A number as a lenient reader takes it: leading blanks and a sign, then
// digits up to the first other character; no leading number reads as 0.
int LenientNumber(const QString& text);

// The running program's release; tests set another (nullopt: back to the real one).
Release OwnRelease();
void SetOwnRelease(std::optional<Release> release);

// <web base><executable name in lower case><suffix>, e.g. ".../zhq.version".
QUrl FileUrl(const QString& suffix);
// Reads one file of the maker's site through the program's HTTP reader.
inet::Reply ReadSiteFile(const QUrl& url);

} // namespace updatecheck

class frmUpdateCheck : public QDialog {
    Q_OBJECT
public:
    frmUpdateCheck();

    // The background check at start: true only when a newer release exists.
    // Every failed read ends quietly with a line in the debug log.
    bool IsUpdateAvailable();
    // The check inside the window: reads the version file and shows the outcome.
    void GetInternetRelease();
    // Shows the window in front of the main window, "check now!" disabled,
    // and reads the site's release again.
    void ShowAndCheck();

    void cmdCheckNow_Click();
    void cmdWhatsNew_Click();
    void cmdDownload_Click();
    void imgDataProtection_Click();

    QGroupBox *Frame1, *Frame2, *Frame3;
    QLabel* lbZHQRelease;
    QLabel* lbInternetRelease;
    eCommand* cmdWhatsNew;
    eCommand* cmdDownload;
    QFrame* Shape1; // the frame around "download" once a newer release exists
    QLabel* lbStatus;
    eCommand* cmdCheckNow;
    QCheckBox* chkUpdate;
    QLabel* imgDataProtection;
    QLabel* Image1;
    QLabel* Label2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    // Returns true when the key was taken.
    bool Form_KeyDown(int keyCode);
    bool Form_KeyPress(int keyAscii, QObject* target);
    void setStatus(bool bold, bool red, const QString& text);
    bool unloaded_ = false;
    friend frmUpdateCheck& updateCheckForm();
};

// The window's one instance, loaded on first use (not shown).
frmUpdateCheck& updateCheckForm();
