/*
 * Stands in for the main window's grid in the event-details tests. It builds a real syslog event
 * table from text and answers the grid interface from it. Grid rows and columns count from 1 and
 * map onto the model's 0-based rows and columns. The selection, the view flags and the two status
 * texts are plain public fields, so tests can set them up and read back what the details window
 * wrote.
 */
#pragma once
// The grid as the details window sees it, over the real event table model of
// an analysed syslog: row r of the grid is row r - 1 of the model.
#include "app/events/eventrowsource.h"
#include "app/logs/engine/eventmodel.h"
#include "app/logs/engine/eventtable.h"
#include "app/logs/engine/mappedlog.h"

#include <QColor>
#include <QPainter>

#include <string>

class FakeGrid : public EventRowSource {
public:
    // Columns are added in this order, so grid column c is model column c - 1 and the `eventcol`
    // constants line up with them.
    explicit FakeGrid(const std::string& syslog) {
        static const char* keys[] = {"state",  "date",        "time",    "host",        "sourceicon",
                                     "source", "processicon", "process", "eventnumber", "message"};
        for (const char* key : keys) {
            logengine::GridColumn c;
            c.key = QString::fromLatin1(key);
            model.addColumn(c);
        }
        auto log = MappedLog::fromBytes(syslog);
        std::shared_ptr<const logengine::EventTable> table =
            logengine::EventTable::build(log, logengine::EventTable::Kind::Syslog, 1);
        // The row count is set before the table is attached.
        model.setRows(qint64(table->lineCount()));
        model.setTable(table);
    }

    bool messagesView() const override { return messages; }
    qint64 rows() const override { return model.rows(); }
    qint64 selectedRow() const override { return selected; }
    void setSelectedRow(qint64 row) override { selected = row; }
    bool rowVisible(qint64 row) const override { return model.rowVisible(row - 1); }
    QString cellText(qint64 row, int col) const override { return model.cellText(row - 1, col - 1); }
    int cellIcon(qint64 row, int col) const override { return model.cellIcon(row - 1, col - 1); }
    QPixmap iconPicture(int icon) const override {
        QPixmap p(16, 16);
        p.fill(iconColour(icon));
        return p;
    }
    // Hue is (icon × 37) mod 360. For icon 54 that is 1998 mod 360 = 198. The pixmap is uniformly
    // filled, so tests can compare a single pixel with this colour.
    static QColor iconColour(int icon) { return QColor::fromHsv((icon * 37) % 360, 200, 200); }
    bool entryPosShowsAllEvents() const override { return allEvents; }
    void setEntryPosText(const QString& text) override { entryPos = text; }
    void setSimpleText(const QString& text) override { simpleText = text; }

    // Both ends are inclusive grid rows.
    void hideRows(qint64 from, qint64 to) {
        for (qint64 r = from; r <= to; ++r)
            model.setRowVisible(r - 1, false);
    }

    logengine::EventTableModel model;
    qint64 selected = 1;
    bool messages = true;
    bool allEvents = true;
    // Starts as "untouched" so a test can tell whether the window wrote the position at all.
    QString entryPos = QStringLiteral("untouched");
    QString simpleText;
};
