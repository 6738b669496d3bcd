#pragma once
// Shared pieces of the lock tests: a clean lock state per test, the message
// boxes recorded instead of shown, the main window's lock elements, and a way to act inside a modal dialog
// once it runs.

#include "app/core/uiservices.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

class Mainfrm;

// The main window's lock elements all in their locked / unlocked state.
bool showsLocked(const Mainfrm& m);
bool showsUnlocked(const Mainfrm& m);

class LockTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The message boxes shown since the test began.
    std::vector<UiRequest> messages() const { return uiRecord(); }
    QString lastMessage() const { return uiRecord().empty() ? QString() : uiRecord().back().text; }

    // The program's main window (loaded once, kept for every test).
    Mainfrm* window = nullptr;
    bool showsLocked() const { return ::showsLocked(*window); }
    bool showsUnlocked() const { return ::showsUnlocked(*window); }
};

// Runs action with the first modal dialog of type T as soon as it is shown
// (polled by a timer); with it the test drives dialogs that run their own
// event loop. The dialog's type is checked, so a wrong dialog fails the test.
template <class T> void whenModal(std::function<void(T*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        timer->stop();
        timer->deleteLater();
        T* dialog = qobject_cast<T*>(modal);
        EXPECT_NE(dialog, nullptr) << "an unexpected modal window: " << modal->metaObject()->className();
        if (dialog)
            action(dialog);
        else
            modal->close();
    });
    timer->start();
}

// An Argon2id hash at the lowest cost, so tests do not spend a tenth of a
// second on every stored password.
QString cheapArgon2id(const QString& password);

// Types text into the unlock dialog's box and presses Enter.
class frmUnlock;
void typeAndEnter(frmUnlock* dialog, const QString& text);
