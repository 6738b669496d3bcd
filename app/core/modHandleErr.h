#pragma once
// The end of every failure that reaches an event handler, and the guards that
// keep exceptions from crossing a Qt event handler.

#include "app/core/modHuntERR31.h"

#include <functional>
#include <type_traits>

namespace modHandleErr {

// Resets the mouse pointer, appends the report to error.txt, closes every
// window but the main one when a modal window is open, and shows the report.
// Never throws, never loops.
void HandleTopLevelError();

// True when a modal window is open.
bool bModalFormShown();

// Shows the report to the user. The error-report window installs itself here;
// until then a plain message box shows the report text.
void SetErrorReportPresenter(std::function<void()> presenter);

} // namespace modHandleErr

// Runs an event handler's body: a failure ends here (ErrorIn with the
// top-level option set, then HandleTopLevelError); nothing escapes.
template <class Body> void EventHandler(const QString& identity, const ErrValue& args, Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        try {
            modHuntERR31::ErrorIn(identity, args, modHuntERR31::kTopLevel);
        } catch (...) {
        }
        modHandleErr::HandleTopLevelError();
        Err().Clear();
    }
}

// Runs an inner procedure's body: a failure gets this procedure's call-stack
// line and goes on to the caller.
template <class Body>
auto InnerProcedure(const QString& identity, const ErrValue& args, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        modHuntERR31::ErrorIn(identity, args, modHuntERR31::kInner);
        throw; // not reached: ErrorIn raises again
    }
}
