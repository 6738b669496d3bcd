#pragma once
// The event details window: one event of the grid with its source explained.
// One instance for the program, shown without owner and without blocking;
// closing destroys it and the next opening creates it afresh.

#include "app/events/eventrowsource.h"

#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class frmLinuxEventProperties : public QWidget {
    Q_OBJECT
public:
    // Where the source explanation came from (the star beside the source).
    enum class SourceMark { Searching, BuiltIn, Cache, Online, NotFound };

    explicit frmLinuxEventProperties(QWidget* parent = nullptr);
    ~frmLinuxEventProperties() override;

    // The grid the window reads and steps through (not owned; may be null).
    void setRowSource(EventRowSource* source) { rows_ = source; }
    EventRowSource* rowSource() const { return rows_; }

    // Fills the event controls from grid row r (the header label too when
    // withHeader is set) and answers the source key: column 6 lower-cased,
    // then trimmed.
    QString FillFromRow(qint64 r, bool withHeader);

    // Sets the outcome star and its tooltip.
    void setSourceMark(SourceMark mark);
    SourceMark sourceMark() const { return mark_; }
    // Shows a picture in the source box (an empty one clears it).
    void setSourcePicture(const QPixmap& picture);

    // The answer slot of the online-access question ("yes", "no", "configure").
    QString tag() const { return tag_; }
    void setTag(const QString& tag) { tag_ = tag; }

    // Written by the submission window after a submission.
    void ShowSubmittedSource(const QString& fullName, const QString& description);

    // Handlers (public, so the keys and tests run them as the buttons do).
    void cmdUp_Click();
    void cmdDown_Click();
    void cmdCopy_Click();
    void cmdMessageSearch_Click();
    void cmdSourceSearch_Click();
    void cmdSendSourceInformation_Click();
    void cmdExit_Click();
    void Form_Activate();

    // The text the copy button puts on the clipboard.
    QString EventText() const;
    // The addresses of the two web searches.
    QUrl MessageSearchAddress() const;
    QUrl SourceSearchAddress() const;

    // Controls other parts of the program read and write.
    QLabel* lbEventProperties;
    QLabel* lbDate;
    QLabel* lbTime;
    QLabel* lbEventPraefix;
    QLabel* lbEventNumber;
    QLabel* lbHost;
    // Shows the message bounded for display; the copy takes the whole message.
    QPlainTextEdit* txtbMessage;
    QPushButton* cmdMessageSearch;
    QLabel* lbProcess;
    QLabel* picSource;
    QLabel* lbSource;
    QLabel* lbSourceHeader;
    QLabel* imgSourceStar;
    QPlainTextEdit* txtbSourceDesc;
    QPushButton* cmdSourceSearch;
    QPushButton* cmdSendSourceInformation;
    QToolButton* cmdUp;
    QToolButton* cmdDown;
    QToolButton* cmdCopy;
    QToolButton* cmdExit;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The message the box stands for: the whole one when the box shows it cut.
    QString wholeMessage() const;
    QString message_; // the whole message of the shown event
    void build();
    bool handleKey(QKeyEvent* event);
    void step(int direction);
    void showGridIcon(qint64 row);

    QPointer<QWidget> self_;
    EventRowSource* rows_ = nullptr;
    SourceMark mark_ = SourceMark::Searching;
    QString tag_;
};

// The window's one instance: created on first use.
frmLinuxEventProperties& linuxEventProperties();
// True while the instance exists.
bool linuxEventPropertiesLoaded();
// Closes and destroys the instance when it exists (closing a log does this).
void UnloadLinuxEventProperties();
// Forgets a grid that goes away, so the window never reads a dead one.
void ForgetEventRowSource(EventRowSource* source);

// The grid's double click and Enter: fills the details window from row r,
// shows it without owner, lets the window paint, and explains the source.
// Does nothing when the grid shows no syslog, has no rows, or the row has no
// state icon. A failure of the source lookup goes on to the caller, whose
// event handler reports it. A window that opens is centred over `over`.
void OpenEventDetails(EventRowSource& grid, qint64 r, QWidget* over = nullptr);
