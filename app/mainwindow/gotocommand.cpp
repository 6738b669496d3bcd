/*
 * Runs the Search menu's go-to command. Behind the lock guard it checks the position panel, then
 * opens the dialog for date and number, but only in the syslog view.
 */
#include "app/mainwindow/gotocommand.h"

#include "app/core/lock.h"
#include "app/core/modHandleErr.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/frmGoto.h"
#include "app/mainwindow/gridinteraction.h"
#include "app/mainwindow/statusbar.h"

#include <stdexcept>

namespace gotocommand {

void mnuGoto_Click(Mainfrm& m) {
    EventHandler(QStringLiteral("Mainfrm.mnuGoto_Click"), {}, [&] {
        if (!modLinux::LockGuard())
            return;
        const QString pos = m.StatusBar1->Panel(1)->Text();
        const qsizetype slash = pos.indexOf(QLatin1Char('/'));
        bool ok = false;
        // The panel must read "<position>/<total>": "12/340" gives 340, while a text with no slash
        // or a non-numeric total leaves ok false and throws.
        const qint64 total = slash < 0 ? 0 : pos.mid(slash + 1).trimmed().toLongLong(&ok);
        if (!ok)
            throw std::runtime_error("Type mismatch");
        if (!gridinteraction::messagesView())
            return;
        gotodialog::Show(frmGoto::Mode::DateAndNumber);
        (void)total;
    });
}

} // namespace gotocommand
