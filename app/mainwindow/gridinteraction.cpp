/*
 * Handles the event grid's header clicks, column resizes, double clicks and selection changes,
 * branching on gsLogType: "MESSAGES" is the syslog view and "LinuxLogfile" the plain view. Whether
 * the position panel shows the all-events picture (imgFile) decides whether the panel's position
 * text is rewritten. Each handler runs inside EventHandler under its own name and arguments.
 */
#include "app/mainwindow/gridinteraction.h"

#include "app/core/modHandleErr.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/events/eventrowsource.h"
#include "app/events/frmLinuxEventProperties.h"
#include "app/events/maingridrows.h"
#include "app/logs/globals.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/statusbar.h"

#include <QLineEdit>
#include <QFrame>

namespace gridinteraction {

bool messagesView() {
    return gsLogType == QLatin1String("MESSAGES");
}

bool plainView() {
    return gsLogType == QLatin1String("LinuxLogfile");
}

bool fullView(const Mainfrm& m) {
    // Pictures are compared by cache key, so the panel must hold imgFile itself (or a copy of it),
    // not an equal-looking image loaded separately.
    return m.StatusBar1->Panel(1)->Picture().cacheKey() == m.imgFile.cacheKey();
}

QString positionText(const Mainfrm& m, qint64 row) {
    const QString rows = QString::number(m.Grid1->rows());
    // The syslog view shows the event number cell, which differs from the row once the grid is
    // sorted.
    if (messagesView())
        return m.Grid1->cellText(row, kColEventNumber) + QLatin1Char('/') + rows;
    return QString::number(row) + QLatin1Char('/') + rows;
}

int messageColumn() {
    return plainView() ? 2 : kColMessage;
}

namespace {
QString syslogKey(int col) {
    // Stored key names of the syslog layout, by 1-based column; any column outside 1..10 gives an
    // empty string.
    static const char* const keys[] = {"state",       "date",    "time",        "host",    "sourceicon",
                                       "source",      "processicon", "process", "eventnumber", "message"};
    return col >= 1 && col <= 10 ? QString::fromLatin1(keys[col - 1]) : QString();
}
} // namespace

void Grid1_ColumnClick(Mainfrm& m, int lCol) {
    EventHandler(QStringLiteral("Mainfrm.Grid1_ColumnClick(lCol)"), {lCol}, [&] {
        if (!messagesView())
            return;
        EventGrid* g = m.Grid1;
        // Clicking the date column sorts by event number instead; the state, time and process-icon
        // columns and out-of-range indexes do not sort at all.
        if (lCol == kColDate)
            lCol = kColEventNumber;
        if (lCol == kColState || lCol == kColTime || lCol == kColProcessIcon || lCol < 1 || lCol > g->columns())
            return;
        const QString key = g->columnKey(lCol);
        int type = EventGrid::SortTextNoCase;
        if (key == QLatin1String("eventnumber"))
            type = EventGrid::SortNumeric;
        else if (key == QLatin1String("sourceicon"))
            type = EventGrid::SortIcon;
        int order;
        // The column tag holds the direction: the first click on a column sorts descending and
        // stores "DESC", the next sorts ascending and clears it. Each column therefore alternates
        // on its own.
        if (g->columnTag(lCol).isEmpty()) {
            order = EventGrid::SortDescending;
            g->setColumnTag(lCol, QStringLiteral("DESC"));
        } else {
            order = EventGrid::SortAscending;
            g->setColumnTag(lCol, QString());
        }
        // Earlier sort keys are dropped so that only the clicked column orders the rows.
        g->sortObject().Clear();
        g->sortObject().Add(lCol, order, type);
        g->sort();
        if (g->rows() < 1)
            return;
        StatusBar* bar = m.StatusBar1;
        // In the full view the first row is selected and the panel shows its event number. In a
        // filtered view the first visible row is selected, and the panel is left unchanged.
        if (fullView(m)) {
            g->setSelectedRow(1);
            bar->Panel(1)->setText(g->cellText(1, kColEventNumber) + QLatin1Char('/') + QString::number(g->rows()));
            bar->setSimpleText(g->displayText(1, kColMessage));
        } else {
            for (qint64 r = 1; r <= g->rows(); ++r) {
                if (g->rowVisible(r)) {
                    g->setSelectedRow(r);
                    break;
                }
            }
            if (g->selectedRow() > 0)
                bar->setSimpleText(g->displayText(g->selectedRow(), kColMessage));
        }
    });
}

// Widths are stored as "column<n>", with n one more than the reported index. E.g. reported column
// 8 resized to 120 stores column9 = 120, but only while the grid's key for column 9 matches the
// syslog layout.
void Grid1_ColumnWidthChanged(Mainfrm& m, int lCol, int lWidth) {
    EventHandler(QStringLiteral("Mainfrm.Grid1_ColumnWidthChanged(lCol,lWidth,bCancel)"), {lCol, lWidth, false},
                 [&] {
                     // Only a syslog table's own columns are stored (not a table being rebuilt).
                     if (!messagesView() || m.Grid1->columnKey(lCol + 1) != syslogKey(lCol + 1))
                         return;
                     // The grid reports columns from 0; the stored names count from 1.
                     modRegistry::Reg_SetString(settings::kMachineRoot, settings::kColumnsMessagesKey,
                                                QStringLiteral("column") + QString::number(lCol + 1),
                                                QString::number(lWidth));
                 });
}

void Grid1_DblClick(Mainfrm& m, int lRow, int lCol) {
    EventHandler(QStringLiteral("Mainfrm.Grid1_DblClick(lRow,lCol)"), {lRow, lCol}, [&] {
        if (m.Grid1->rows() == 0 || lRow < 1)
            return;
        // A negative state-icon index in the row means no details are opened.
        if (m.Grid1->cellIcon(lRow, kColState) < 0)
            return;
        ShowEventDetailsOfMainGrid(lRow);
    });
}

void Grid1_SelectionChange(Mainfrm& m, qint64 lRow, int lCol) {
    EventHandler(QStringLiteral("Mainfrm.Grid1_SelectionChange(lRow,lCol)"), {lRow, lCol}, [&] {
        EventGrid* g = m.Grid1;
        const qint64 row = g->selectedRow();
        // With no selected row or no open log, the status bar is left as it is.
        if (row < 1 || gsLogType.isEmpty())
            return;
        StatusBar* bar = m.StatusBar1;
        const QString rows = QString::number(g->rows());
        if (messagesView()) {
            // The syslog view always refreshes the message text, and the position only in the full
            // view. The plain view updates the position from column 1 only in the full view and
            // never sets the message text.
            if (fullView(m))
                bar->Panel(1)->setText(g->cellText(row, kColEventNumber) + QLatin1Char('/') + rows);
            bar->setSimpleText(g->displayText(row, kColMessage));
        } else if (plainView() && fullView(m)) {
            bar->Panel(1)->setText(g->cellText(row, 1) + QLatin1Char('/') + rows);
        }
        // The find bar's position box follows the selection only while that bar is shown.
        if (!m.picFind->isHidden())
            m.txtbFindPosition->setText(positionText(m, row));
        bar->update();
    });
}

} // namespace gridinteraction
