#pragma once
// The credits window: the outside work the program is built on, each with a
// web link and a button that shows its licence text from the media folder.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class cHyperLabel;

class frmCredits : public QDialog {
    Q_OBJECT
public:
    explicit frmCredits(QWidget* owner);

    // Each replaces the shown text by one licence file of the media folder,
    // or by three lines naming it when the file is missing.
    void ShowVBAccLicense();   // the Qt toolkit
    void ShowPuttyLicense();   // PuTTY
    void ShowKDELookLicense(); // the program's icons
    void ShowWinSCPLicense();  // the libraries the program links

    // The text on show, every line ended by CR LF.
    QString shownText() const { return text_; }

    QPlainTextEdit* Text1;
    QPushButton* cmdVBAccLicense;
    QPushButton* cmdPuttyLicense;
    QPushButton* cmdWinSCPLicense;
    QPushButton* cmdKDELookLicense;
    cHyperLabel* nHyperURL1;
    cHyperLabel* nHyperURL2;
    cHyperLabel* nHyperURL3;
    cHyperLabel* nHyperURL4;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showLicence(const QString& procedure, const char* file, const QString& product);
    // The licence of one row (0 Qt, 1 libraries, 2 icons, 3 PuTTY).
    void showSlot(size_t index, const QString& procedure);
    QString text_;
};
