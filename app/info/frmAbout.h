#pragma once
// The About box: product, release with the program file's date, the maker and
// two links (support mail and web site); its credits button leads on to the
// credits window.
#include <QDateTime>
#include <QDialog>

class QLabel;
class QPushButton;
class cHyperLabel;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* owner);

    // " (" + the date of a file time in the system's short format + ")",
    // without the time of day.
    static QString FileDateText(const QDateTime& modified);
    // The program's release with its file's date: "1.2.3 (12/13/2026)".
    static QString ReleaseText();

    QLabel* lbSoftware;
    QLabel* lbRelease;
    QLabel* lbContact;
    QLabel* lbEMail;
    QLabel* lbInternet;
    QWidget* picMail;
    QWidget* picInternet;
    QPushButton* cmdCredits;
    QPushButton* cmdExit;
    cHyperLabel* nHyperMail;
    cHyperLabel* nHyperURL;

    void cmdCredits_Click();
    void cmdExit_Click();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
