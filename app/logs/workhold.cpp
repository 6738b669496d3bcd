/*
 * Holds user input during long work by filtering every event the application delivers. It drops
 * key, mouse, wheel, touch and tablet input, either only for widgets of the main window
 * (MainWindow) or for all widgets (AllWindows). A Close event always passes. A close of the main
 * window sets m_quit and runs onQuit, and from then on nothing is held. The destructor removes the
 * filter again.
 */
#include "app/logs/workhold.h"

#include <QCoreApplication>
#include <QEvent>

WorkInputHold::WorkInputHold(QWidget* mainWindow, Held held, std::function<void()> onQuit)
    : m_window(mainWindow), m_held(held), m_onQuit(std::move(onQuit)) {
    // MainWindow mode without a window would let every event pass, so the filter is not installed
    // at all then.
    if (m_window || m_held == Held::AllWindows) QCoreApplication::instance()->installEventFilter(this);
}

WorkInputHold::~WorkInputHold() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool WorkInputHold::eventFilter(QObject* watched, QEvent* event) {
    // After the quit, and for events of non-widget objects, every event passes untouched.
    if (m_quit || !watched->isWidgetType()) return false;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    if (event->type() == QEvent::Close) {
        if (m_window && watched == m_window) {
            m_quit = true;
            if (m_onQuit) m_onQuit();
        }
        return false;
    }
    // In MainWindow mode, input for widgets of other top-level windows passes, so a progress
    // window's Cancel still works.
    if (m_held == Held::MainWindow && (!m_window || window != m_window)) return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        event->accept(); // the key stays with the window, which drops it: no shortcut runs
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}
