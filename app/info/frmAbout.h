#pragma once
// The About box: product, release with the program file's date, the maker and
// two links (support mail and web site).
#include <QDialog>

class QLabel;
class QPushButton;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* owner);
    QLabel* lbSoftware;
    QLabel* lbRelease;
    QLabel* picMail;
    QLabel* picInternet;
    QPushButton* cmdCredits;
    QPushButton* cmdExit;
};
