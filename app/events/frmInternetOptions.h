#pragma once
// The online-access setting: whether the source lookup may read the online
// source store never ("0"), after asking each time ("1") or always ("2").
// The window is left only through its save button.

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;
class QButtonGroup;

class frmInternetOptions : public QDialog {
    Q_OBJECT
public:
    explicit frmInternetOptions(QWidget* owner = nullptr);

    // Selects no option (the save button keeps its state).
    void ClearOptions();

    QLabel* lbQuestion;
    QRadioButton* optNoNever;
    QRadioButton* optYesAsk;
    QRadioButton* optYesAlways;
    QPushButton* cmdSave;
    QLabel* lbStatement;
    QLabel* lbDataProtection;

    void cmdSave_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Form_Load();
    QButtonGroup* options_;
    bool saved_ = false;
};
