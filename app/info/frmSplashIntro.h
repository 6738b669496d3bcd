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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
