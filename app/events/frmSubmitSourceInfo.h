#pragma once
// Sends a description of an unknown event source to the maker through the
// mail form page, after keeping it in the local source cache. The same
// completion reports the outcome of an error report sent through that page.
#include "app/info/mailgateway.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class frmLinuxEventProperties;

class frmSubmitSourceInfo : public QDialog {
    Q_OBJECT
public:
    explicit frmSubmitSourceInfo(frmLinuxEventProperties* details);

    // Shows the window modally over the details window for its source.
    static void OpenFor(frmLinuxEventProperties& details, const QString& source);

    // Sends a request and reports its outcome in the words of its mode. The
    // mouse pointer shows the hourglass until the outcome is in. A window
    // given is closed by the completion.
    static void Navigate(const QUrl& request, mailgateway::Mode mode, frmSubmitSourceInfo* window = nullptr);

    QLabel* lbSource;
    QLineEdit* txtbSource;
    QLabel* lbFullSourceName;
    QLineEdit* txtbFullSourceName;
    QLabel* lbSourceDescription;
    QPlainTextEdit* txtbSourceDescription;
    QLabel* lbSubmittedBy;
    QLineEdit* txtbSubmittedBy;
    QLabel* lbEmailAddress;
    QLineEdit* txtbEMailAddress;
    QPushButton* cmdSourceSearch;
    QPushButton* cmdSubmit;
    QLabel* lbAdvantages;
    QLabel* imgDataProtection;
    QLabel* lbDataProtection;
    QLabel* lbDataProtectionStatement;

    // Handlers (public, so tests run them as the controls do).
    void cmdSourceSearch_Click();
    void cmdSubmit_Click();
    void Form_Activate();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool handleKey(QKeyEvent* event);
    static void NavigateComplete(frmSubmitSourceInfo* window, mailgateway::Mode mode, bool delivered);

    QPointer<frmLinuxEventProperties> details_;
};
