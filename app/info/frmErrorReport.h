#pragma once
// The window the error capture shows after a handler failed: it offers to
// send the report to the maker through the mail form page (optionally with a
// reply address), to read it in the desktop's text editor, and a mail
// operation that prepares a report mail in the user's mail client (or, with
// no mail client, a file with instructions). Borderless, dragged by its
// surface or caption; one instance, shown without waiting.

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

class frmErrorReport : public QWidget {
    Q_OBJECT
public:
    explicit frmErrorReport(QWidget* parent = nullptr);

    QLabel* lbFormCaption;
    QLabel* lbHeadline;
    QLabel* lbPZVBold;
    QLabel* lbPZVexe;
    QLabel* lbReport1;
    QLabel* lbReport2;
    QLabel* lbReport6;
    QLabel* lbErrorReport;
    QCheckBox* chkContact;
    QPushButton* cmdSubmit;
    QLabel* imgDataProtection;
    QLabel* imgCloseCommand;
    QLabel* lbAbsAddress;

    // Handlers (public, so tests run them as the controls do).
    void Form_Load();
    void cmdSubmit_Click();
    void lbErrorReport_Click();
    void imgDataProtection_Click();
    void imgCloseCommand_Click();
    // The mail operation; no control of the window is bound to it.
    void cmdClose_Click(int ClickReason);
    void lbEMail_Click();

    // The text-editor copy of the report.
    static QString reportPath();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mailReport();
    void setLinkHover(bool over);
};

// The window's one instance, created on first use.
frmErrorReport& errorReportForm();
bool errorReportFormLoaded();
// Shows the window (or brings it forward when open): the error capture's
// presenter.
void ShowErrorReport();
