#pragma once
// The window system's close of the main window while a modal window of the
// program runs over it.
//
// A modal window blocks the main window, and Qt drops a close that the window
// system sends to a blocked window before any handler of the program sees it.
// Where that close must still end the program, a watch sees it on its way in:
// the start-up's welcome window and tip (a click on the main window's close
// box an instant before the welcome window showed reached the program after
// it, and the quit was lost) and the lock's password window. The watch closes
// the modal windows over the main window; `passOn` then closes the main
// window, which is the program's quit. Only on X11; elsewhere it sees nothing.
#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

class MainWindowCloseWatch : public QAbstractNativeEventFilter {
public:
    explicit MainWindowCloseWatch(QWidget* mainWindow);
    ~MainWindowCloseWatch() override;
    MainWindowCloseWatch(const MainWindowCloseWatch&) = delete;
    MainWindowCloseWatch& operator=(const MainWindowCloseWatch&) = delete;

    // Whether the window system closed the main window while it was blocked.
    bool closed() const { return m_closed; }
    // Once the modal window has ended: closes the main window when the close
    // came. Answers closed().
    bool passOn();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> m_window;
    quint32 m_windowId = 0;
    quint32 m_protocols = 0;
    quint32 m_delete = 0;
    bool m_closed = false;
};
