#pragma once
// The analysis progress window: a title, the pass name and a bar that grows
// from left to right. Small, borderless but for a thin line, always in front.
#include <QLabel>
#include <QPointer>
#include <QWidget>

class frmProgress : public QWidget {
    Q_OBJECT
public:
    // The default instance, created on first use; Unload() discards it so the
    // next use starts from the design values again.
    static frmProgress* instance();
    static void Unload();
    static bool isLoaded();

    QLabel* lbProgress;
    QLabel* lbPass;
    QLabel* lbBar;

    // The bar's width in twips (15 empty, 4500 full).
    int barWidth() const { return barTwips_; }
    void setBarWidth(int twips);
    // Places the window's top left corner (twips).
    void moveTwips(int left, int top);
    // Puts the window at the top of the topmost windows and shows it.
    void Vordergrund();

    // The anchor from the main window's left, top, width and height (twips).
    static void ComputeAnchor(double left, double top, double width, double height);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    frmProgress();
    int barTwips_ = 15;
    static QPointer<frmProgress> s_instance;
};
