#pragma once
// The welcome window: introduces the program and leads to the server manager;
// its check box keeps it from appearing at start (ShowLinuxWizard).
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class frmZHQWelcome : public QDialog {
    Q_OBJECT
public:
    explicit frmZHQWelcome(QWidget* owner);
    QLabel* lbText1;
    QLabel* lbText2;
    QLabel* lbText3;
    QCheckBox* chkShowTip;
    QLabel* lbShowTip;
    QPushButton* cmdAddLinuxServer;

    void lbShowTip_Click();
    void cmdAddLinuxServer_Click();

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool stored_ = false;
};
