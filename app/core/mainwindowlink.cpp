/*
 * Holds the one main-window link in a function-local static; it is nullptr until set, and setting
 * nullptr clears it.
 */
#include "app/core/mainwindowlink.h"

namespace {
MainWindowLink*& slot() {
    static MainWindowLink* link = nullptr;
    return link;
}
} // namespace

void SetMainWindowLink(MainWindowLink* link) {
    slot() = link;
}

MainWindowLink* mainWindowLink() {
    return slot();
}
