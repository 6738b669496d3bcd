#pragma once
// Shared pieces of the event details tests: a clean cache and settings
// pointing at a loopback web server, and answering a modal dialog.
#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/settings.h"
#include "app/events/frmLinuxEventProperties.h"
#include "support/loopback_http.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <functional>
#include <vector>

#include <ostream>

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

inline QString cacheDir() {
    return gsDataFolder() + QStringLiteral("/Linux/Cache");
}

inline void closeDetailsWindow() {
    UnloadLinuxEventProperties();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Fresh state: no details window, an empty cache, the online store on the
// given server, the setting never made.
inline void resetEventsState(const LoopbackWebServer& server) {
    closeDetailsWindow();
    QDir(cacheDir()).removeRecursively();
    QDir().mkpath(cacheDir());
    settings::remove(settings::OnlineDatabaseAccess);
    settings::remove(settings::SourceServer);
    settings::setText(settings::WebBase, server.baseUrl());
    Clock::SetSpeedFactor(1);
    modHandleErr::SetErrorReportPresenter([] {});
}

// Answers the next modal dialogs in turn, one action each, as soon as each is
// shown (the caller meanwhile blocks in that dialog's exec()).
class ModalScript {
public:
    explicit ModalScript(std::vector<std::function<void(QWidget*)>> acts) : acts_(std::move(acts)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal->property("zhqAnswered").toBool()) return;
            if (ran_ >= acts_.size()) return;
            modal->setProperty("zhqAnswered", true);
            acts_[ran_++](modal);
        });
        timer_.start();
    }
    size_t ran() const { return ran_; }

private:
    std::vector<std::function<void(QWidget*)>> acts_;
    QTimer timer_;
    size_t ran_ = 0;
};
