/*
 * Routes messages to an installed hook, or records them under one mutex while no hook is set.
 */
#include "diag/engine/Messages.h"

#include <QMutex>

namespace kestrim {
namespace {
QMutex g_lock;
MessageHook g_hook;
QList<Message> g_recorded;
} // namespace

void ShowMessage(const Message& message) {
    MessageHook hook;
    {
        QMutexLocker lock(&g_lock);
        if (!g_hook) {
            g_recorded.append(message);
            return;
        }
        hook = g_hook;
    }
    // Called after the lock is released, so the hook may itself call ShowMessage or setMessageHook
    // without deadlocking.
    hook(message);
}

MessageHook setMessageHook(MessageHook hook) {
    QMutexLocker lock(&g_lock);
    std::swap(hook, g_hook);
    return hook;
}

QList<Message> takeRecordedMessages() {
    QMutexLocker lock(&g_lock);
    return std::exchange(g_recorded, {});
}

} // namespace kestrim
