#pragma once
// The update check window. Today it knows no release file to read: the
// background check answers that no newer release exists, and the window says
// the release is up to date.
#include <QDialog>

class QLabel;
class QPushButton;

class frmUpdateCheck : public QDialog {
    Q_OBJECT
public:
    frmUpdateCheck();
    // The background check at start: true only when a newer release exists.
    bool IsUpdateAvailable();
    // The interactive check inside the window.
    void GetInternetRelease();
    QLabel* lbStatus;
    QPushButton* cmdCheckNow;
};

frmUpdateCheck& updateCheckForm();
