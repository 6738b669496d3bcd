#pragma once
// The windows' input while a long piece of work (an unpack, a save, an
// analysis pass) runs on a worker thread and this thread runs an event loop
// to keep the windows drawn.
//
// The windows take no input meanwhile, as under a modal window. A modal
// window (or an event loop that leaves out user input) would also hold back
// the window system's close of the main window, and the user's quit with it:
// the work ran to its end and showed its log anyway. Here that close gets
// through. A close of the main window is a quit, so `onQuit` runs first (the
// work is told to stop), and from then on input is no longer held: the exit
// window takes its keys.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class WorkInputHold : public QObject {
public:
    enum class Held {
        MainWindow, // the work's own progress window (with Cancel) takes input
        AllWindows, // nothing takes input but the main window's close
    };
    WorkInputHold(QWidget* mainWindow, Held held, std::function<void()> onQuit);
    ~WorkInputHold() override;
    WorkInputHold(const WorkInputHold&) = delete;
    WorkInputHold& operator=(const WorkInputHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    Held m_held;
    std::function<void()> m_onQuit;
    bool m_quit = false;
};
