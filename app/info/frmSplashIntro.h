#pragma once
// The splash window: a picture without title bar that stays on top while the
// program starts, can be dragged with the left button and closes on a double
// click.
#include <QWidget>

class frmSplashIntro : public QWidget {
    Q_OBJECT
public:
    explicit frmSplashIntro(QWidget* parent = nullptr);
    // Puts the window at the top of the always-on-top order.
    void Vordergrund();
    // Handles window events until the window system shows the window and its
    // picture has been painted into it (at most a few seconds), so a wait
    // that follows without event handling keeps a finished picture on screen.
    // True when the picture was painted.
    bool WaitUntilPainted();
    // How often the left button started a drag (tests).
    int dragStarts() const { return dragStarts_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool paintedOnScreen_ = false;
    int dragStarts_ = 0;
};
