/*
 * Catches, on X11 only, the window manager's WM_DELETE_WINDOW message for the main window while a
 * modal window blocks it. The constructor looks up the two atoms and installs itself as a native
 * event filter. nativeEventFilter marks the close and queues closeModalWindows, and the caller
 * later calls passOn so the main window closes itself. The destructor removes the filter.
 */
#include "app/core/closewatch.h"

#include <QApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace {

quint32 existingAtom(xcb_connection_t* x, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, uint16_t(std::strlen(name)), name), nullptr);
    const quint32 atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

// From the top: each modal window's own loop ends once control returns to it.
void closeModalWindows() {
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        if (QApplication::activeModalWidget() == modal) break; // it refused
    }
}

} // namespace

MainWindowCloseWatch::MainWindowCloseWatch(QWidget* mainWindow) : m_window(mainWindow) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The offscreen platform answers too, without a connection.
    xcb_connection_t* connection = x11 && QGuiApplication::platformName() == QLatin1String("xcb")
                                       ? x11->connection()
                                       : nullptr;
    // Without an X connection, a main window, or a shown main window, no filter is installed and
    // closed() stays false.
    if (!connection || !mainWindow || !mainWindow->isVisible()) return;
    m_windowId = quint32(mainWindow->winId());
    m_protocols = existingAtom(connection, "WM_PROTOCOLS");
    m_delete = existingAtom(connection, "WM_DELETE_WINDOW");
    if (m_protocols != 0 && m_delete != 0) QCoreApplication::instance()->installNativeEventFilter(this);
}

MainWindowCloseWatch::~MainWindowCloseWatch() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool MainWindowCloseWatch::passOn() {
    if (m_closed && m_window) m_window->close();
    return m_closed;
}

bool MainWindowCloseWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (m_closed || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit of response_type marks an event sent by another client, as the window manager's
    // close is, so it is masked off.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* close = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (close->window != m_windowId || close->format != 32 || close->type != m_protocols ||
        close->data.data32[0] != m_delete)
        return false;
    // Not blocked: Qt hands the close to the main window itself.
    if (!QApplication::activeModalWidget()) return false;
    m_closed = true;
    // Queued so the modal windows close after this filter returns. Returning true keeps Qt from
    // handling the message itself.
    QMetaObject::invokeMethod(QCoreApplication::instance(), closeModalWindows, Qt::QueuedConnection);
    return true;
}
