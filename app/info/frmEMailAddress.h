#pragma once
// Asks for the user's reply address for an error report. Enter checks it and,
// when it passes, stores it with "(at)" for the at sign, writes it into the
// error-report window's sender label and closes. Esc does nothing; the close
// box closes without change.
#include <QDialog>

class QLabel;
class QLineEdit;

class frmEMailAddress : public QDialog {
    Q_OBJECT
public:
    // senderLabel: the label that takes the address (may be null).
    frmEMailAddress(QWidget* owner, QLabel* senderLabel);

    QLabel* Label1;
    QLineEdit* txtbEMailAddress;
    QLabel* Label2;

    // Handlers (public, so tests run them as the keys do).
    void Form_Load();
    void Form_KeyPress(int KeyAscii);

    // True when text passes the check of an entered address.
    static bool IsAcceptable(const QString& text);
    // True when a stored text counts as an address ("(at)" and ".").
    static bool IsStoredAddress(const QString& stored);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* sender_;
};
