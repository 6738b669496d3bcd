#pragma once
// The exit window: the last window of a run. It shows the program's name over
// a dark picture for a moment, removes the unpacked media folder, closes the
// main window and ends the program.
#include <QWidget>
#include <functional>

class frmExit : public QWidget {
    Q_OBJECT
public:
    frmExit();
    // Shows the window (modal) and ends the program; returns when the event
    // loop has been told to end.
    void Run();
    // How the program ends (default: the application's event loop ends).
    // Tests record the request instead.
    static void SetProgramEnder(std::function<void()> ender);

protected:
    void paintEvent(QPaintEvent* event) override;
};
