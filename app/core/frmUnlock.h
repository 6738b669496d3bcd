#pragma once
// The unlock dialog: a borderless window with a password box and an "unlock"
// button over its own picture. Enter unlocks, Esc leaves it, dragging its
// surface moves it. The result goes to gbUnlocked.
//
// After each wrong password the dialog waits a little longer (1, 2, 4, then 5
// seconds on the program clock) before it takes the next try; it never locks
// the user out. The count of wrong tries lasts until the next right one, also
// across showings.

#include <QDialog>
#include <QPoint>
#include <QTimer>

class QLineEdit;
class eCommand;

class frmUnlock : public QDialog {
    Q_OBJECT
public:
    explicit frmUnlock(QWidget* owner = nullptr);

    QLineEdit* txtbPassword = nullptr;
    eCommand* cmdUnlock = nullptr;

    // Checks the typed password: right sets gbUnlocked and closes the dialog;
    // wrong says so, empties the box and starts the wait; a damaged stored
    // value gives the reinstall message. Ignored while a wait runs.
    void cmdUnlock_Click();

    // True while the dialog waits after a wrong password.
    bool isWaiting() const;

    // Wrong tries since the last right one (this run of the program).
    static int WrongTries();

    // The dialog's background picture (450 x 200 pixels).
    static QPixmap BackgroundPicture();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Form_Load(QWidget* owner);
    // Answers the keys the window sees before its controls; true when used.
    bool Form_KeyPress(int key);
    void startWaitIfDue();
    void checkWait();

    QTimer m_waitTimer;
    QPixmap m_background;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
