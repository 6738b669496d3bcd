#pragma once
// The master-password settings: set a master password, change it, or remove
// it (both new boxes left empty). Every showing starts with empty boxes;
// wrong input is answered by a message and never stores anything. Saving a
// new password locks the program at once.

#include <QDialog>

class QLabel;
class QLineEdit;
class eCommand;

class frmSecuritySettings : public QDialog {
    Q_OBJECT
public:
    explicit frmSecuritySettings(QWidget* owner = nullptr);

    // True when no master password is set (the stored value is the default
    // marker, or has gone missing while the program runs).
    static bool bIsStandardPassword();

    // Shows a fresh window modally over owner.
    static void ShowModal(QWidget* owner);

    QLabel* Image1 = nullptr;
    QLabel* lbInfoText = nullptr;
    QLabel* lbMasterPassword = nullptr;
    QLineEdit* txtbMasterPassword = nullptr;
    QLabel* lbNewMasterPassword1 = nullptr;
    QLineEdit* txtbNewMasterPassword1 = nullptr;
    QLabel* lbNewMasterPassword2 = nullptr;
    QLineEdit* txtbNewMasterPassword2 = nullptr;
    eCommand* cmdCancel = nullptr;
    eCommand* cmdSetMasterPassword = nullptr;

    void cmdCancel_Click();
    void cmdSetMasterPassword_Click();

    // The banner picture at the top of the window.
    static QPixmap BannerPicture();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load(QWidget* owner);
    bool Form_KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void txtbMasterPassword_GotFocus();

    QWidget* m_firstFocus = nullptr;
};
