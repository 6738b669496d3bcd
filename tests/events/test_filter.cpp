// The filter: date texts under pinned locales, the calendar date box, the
// dialog's checks and modes, and both filter passes on a shown syslog.
#include "tests/mainwindow/mainwindowfixture.h"

#include "app/core/fileutils.h"
#include "app/core/windowutils.h"
#include "app/events/ctlEBCalendar.h"
#include "app/events/datetexts.h"
#include "app/events/frmFilterMessages.h"
#include "app/logs/analysis.h"
#include "app/logs/engine/eventfilter.h"
#include "app/logs/engine/mappedlog.h"
#include "app/logs/engine/text1252.h"
#include "app/logs/frmProgress.h"
#include "app/logs/views.h"
#include "app/mainwindow/globals.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/mainbas.h"
#include "app/mainwindow/statusbar.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QTest>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>

namespace {

struct LocaleGuard {
    explicit LocaleGuard(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
};

struct NowGuard {
    explicit NowGuard(QDate d) { Clock::SetNow(QDateTime(d, QTime(12, 0))); }
    ~NowGuard() { Clock::SetNow({}); }
};

} // namespace

TEST(FilterDates, CalDateStringUnderEachLocale) {
    NowGuard now(QDate(2026, 12, 13));
    struct Case {
        const char* locale;
        const char* in;
        const char* out;
    } cases[] = {
        {"de_DE", "Nov 26", "26.11.26"}, {"de_DE", "Nov  5", "05.11.26"}, {"de_DE", "Okt 12", "12.10.26"},
        {"de_DE", "mai 3", "03.05.26"},  {"de_DE", "DEZ 1", "01.12.26"},  {"de_DE", "first entry", ""},
        {"en_US", "Nov  5", "11/5/26"},  {"en_GB", "Nov  5", "05/11/2026"}, {"C", "Nov  5", "2026-11-05"},
        {"en_GB", "Dec 24", "24/12/2025"},  // after today: last year's
        {"en_GB", "Dec\t5", ""},  // only blanks are trimmed: the grid reads no day of December there
        // Patterns that end in their separator.
        {"hu_HU", "Nov  5", "2026. 11. 05."}, {"ko_KR", "Nov  5", "26. 11. 5."},
    };
    for (const Case& c : cases) {
        LocaleGuard l(c.locale);
        const QString text = modLinux::fnCalDateString(QString::fromLatin1(c.in));
        EXPECT_EQ(text, QString::fromLatin1(c.out)) << c.locale << " " << c.in;
        // What it builds, the calendar takes.
        EXPECT_EQ(datetexts::readDate(text).isValid(), !text.isEmpty()) << c.locale << " " << c.in;
    }
    // The syslog year is chosen before the date is checked: 29 February in
    // January after a leap year is the leap year's; one year later there is
    // no such day. In January of the leap year itself the year before has
    // none either: the day is this year's.
    {
        LocaleGuard gb("en_GB");
        NowGuard afterLeap(QDate(2025, 1, 10));
        EXPECT_EQ(modLinux::fnCalDateString("Feb 29"), "29/02/2024");
        NowGuard later(QDate(2026, 1, 10));
        EXPECT_EQ(modLinux::fnCalDateString("Feb 29"), "");
        NowGuard leapJanuary(QDate(2024, 1, 10));
        EXPECT_EQ(modLinux::fnCalDateString("Feb 29"), "29/02/2024");
        EXPECT_EQ(modLinux::fnCalDateString("Feb 28"), "28/02/2023");
    }
    NowGuard january(QDate(2027, 1, 5));
    LocaleGuard gb("en_GB");
    EXPECT_EQ(modLinux::fnCalDateString("Dec 30"), "30/12/2026");
    EXPECT_EQ(modLinux::fnCalDateString("Jan  2"), "02/01/2027");
}

TEST(FilterDates, ShortPatternsAndMonthDays) {
    {
        LocaleGuard l("C");
        EXPECT_EQ(modMainbas::GetSysShortDate(), "yyyy-mm-dd");
        EXPECT_EQ(frmFilterMessages::fnDateToInteger("2024-12-05"), 1205);
    }
    {
        LocaleGuard l("de_DE");
        EXPECT_EQ(frmFilterMessages::fnDateToInteger("05.12.2024"), 1205);
    }
    {
        LocaleGuard l("en_US");
        EXPECT_EQ(frmFilterMessages::fnDateToInteger("12/5/2024"), 1205);
    }
    {
        LocaleGuard l("hu_HU");
        EXPECT_EQ(frmFilterMessages::fnDateToInteger("2024. 12. 05."), 1205);
    }
    struct {
        const char* in;
        int out;
    } grid[] = {{"Dec 31", 1231}, {"okt  1", 1001}, {"Mär 3", 3}, {"Dec  5", 1205}, {"Mai 17", 517}, {"Xyz 3", 3},
                {"Dec\t5", 1200}};  // only blanks stand before the day
    for (const auto& g : grid)
        EXPECT_EQ(frmFilterMessages::fnGridDateToInteger(QString::fromUtf8(g.in)), g.out) << g.in;
    using logengine::DaySpan;
    const DaySpan within = DaySpan::between(2026, 3, 1, 2026, 3, 31);
    EXPECT_TRUE(within.keeps(315));
    EXPECT_FALSE(within.keeps(401));
    EXPECT_FALSE(within.keeps(3));  // no month: fails every range
    const DaySpan across = DaySpan::between(2025, 12, 20, 2026, 1, 10);
    EXPECT_EQ(across.kind, DaySpan::Kind::AcrossYearEnd);
    EXPECT_TRUE(across.keeps(1225));
    EXPECT_TRUE(across.keeps(105));
    EXPECT_FALSE(across.keeps(601));
    EXPECT_TRUE(DaySpan::between(2025, 3, 1, 2026, 3, 1).keeps(601));
    // "Jan 00" and "Dec 32" are no day: no span keeps them.
    const DaySpan spans[] = {across, DaySpan::between(2025, 3, 1, 2026, 3, 1), DaySpan::between(2025, 1, 1, 2025, 12, 31)};
    for (const DaySpan& span : spans) {
        EXPECT_FALSE(span.keeps(100)) << span.from << "-" << span.to;
        EXPECT_FALSE(span.keeps(1232)) << span.from << "-" << span.to;
        EXPECT_TRUE(span.keeps(1231)) << span.from << "-" << span.to;
        EXPECT_TRUE(span.keeps(101)) << span.from << "-" << span.to;
    }
}

namespace {

// The filter file of `rows` written cell by cell from what the grid shows:
// the bytes the writer must give, whichever way it takes.
QByteArray recordsFromCells(const logengine::EventTableModel& m, const std::vector<uint32_t>& rows) {
    auto line = [](QByteArray& out, const QString& text) {
        out += QByteArray::fromStdString(std::string(logtext::trimBlanks(logtext::toAnsi(text)))) + "\r\n";
    };
    auto number = [](QByteArray& out, qint64 n) { out += " " + QByteArray::number(n) + " \r\n"; };
    QByteArray out;
    for (uint32_t r : rows) {
        auto text = [&](const char* key) { return m.cellText(r, m.columnIndex(QString::fromLatin1(key))); };
        number(out, 51);
        line(out, text("date"));
        line(out, text("time"));
        line(out, text("host"));
        number(out, m.cellIcon(r, m.columnIndex("sourceicon")) + 1);
        line(out, text("source"));
        number(out, 53);
        line(out, text("process"));
        number(out, text("eventnumber").trimmed().toLongLong());
        line(out, text("message"));
    }
    return out;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void expectSameRows(const logengine::FilterFileRows& a, const logengine::FilterFileRows& b) {
    EXPECT_EQ(a.lines, b.lines);
    ASSERT_EQ(a.own.size(), b.own.size());
    for (size_t i = 0; i < a.own.size(); ++i) {
        EXPECT_EQ(a.own[i].row, b.own[i].row);
        EXPECT_EQ(a.own[i].sourceIcon, b.own[i].sourceIcon);
        EXPECT_EQ(a.own[i].number, b.own[i].number);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(a.own[i].texts[k], b.own[i].texts[k]);
    }
    EXPECT_EQ(a.icons, b.icons);
}

} // namespace

// The writer works in runs of rows on all cores and hands back the rows it
// wrote; the file must hold the grid's cells byte for byte, and the rows
// handed back must be what reading the file gives.
TEST(FilterFile, WrittenAsTheGridShowsAndHandedBackAsReadBack) {
    const char* kinds[] = {
        "Mar  1 10:00:01 alpha sshd[10]: Accepted password for root",
        "",
        "Mar  2 10:00:02 beta kernel: M\xC3\xBCller \xC2\xA0 ok",
        "Mar  3 10:00:03 gamma no colon in this one",
        "Mar  4 10:00:04 delta",
        "   Mar  5 10:00:05 alpha CRON[12]:   blanks around   ",
        "Mar  6 10:00:06 alpha su: \xC2",
        "Mar  7 10:00:07 epsilon /usr/sbin/named[99]: query",
        "Mar  8 10:00:08 alpha sshd[1]: \xC2 x",
    };
    std::string log;
    for (int i = 0; i < 40000; ++i)
        log += std::string(kinds[i % std::size(kinds)]) + (i % 7 == 0 ? "\r\n" : "\n");
    std::shared_ptr<logengine::EventTable> table(logengine::EventTable::build(
        MappedLog::fromBytes(log), logengine::EventTable::Kind::Syslog, 4));
    logengine::EventTableModel m;
    for (const char* key : {"state", "date", "time", "host", "sourceicon", "source", "processicon", "process",
                            "eventnumber", "message"})
    {
        logengine::GridColumn c;
        c.key = c.header = QString::fromLatin1(key);
        m.addColumn(c);
    }
    m.setRows(qint64(table->lineCount()));
    m.setTable(table);
    QTemporaryDir dir;
    const QString path = dir.filePath("MessagesFilter.txt");

    std::vector<uint32_t> all(size_t(m.rows())), some, none;
    for (uint32_t r = 0; r < all.size(); ++r) {
        all[r] = r;
        if (r % 3 != 1)
            some.push_back(r);
    }
    for (const auto* rows : {&all, &some, &none}) {
        std::optional<logengine::FilterFileRows> inHand;
        ASSERT_TRUE(logengine::writeFilterFile(path.toStdString(), m, *rows, nullptr, &inHand));
        EXPECT_EQ(fileBytes(path), recordsFromCells(m, *rows));
        logengine::FilterFileRows read;
        ASSERT_TRUE(logengine::readFilterFile(path.toStdString(), table.get(), read));
        ASSERT_TRUE(inHand.has_value());
        expectSameRows(*inHand, read);
        EXPECT_EQ(read.lines.size(), rows->size());
    }
    EXPECT_FALSE(QFile::exists(path + ".tmp"));

    // A cell set one by one: every record comes from the cells, and the rows
    // are not handed back (the file has to be read).
    m.setCellText(5, m.columnIndex("message"), QStringLiteral("  set by hand "));
    std::optional<logengine::FilterFileRows> inHand;
    ASSERT_TRUE(logengine::writeFilterFile(path.toStdString(), m, some, nullptr, &inHand));
    EXPECT_EQ(fileBytes(path), recordsFromCells(m, some));
    EXPECT_FALSE(inHand.has_value());

    // A folder that cannot take the file: a reason, nothing handed back.
    std::string error;
    EXPECT_FALSE(logengine::writeFilterFile((dir.path() + "/missing/MessagesFilter.txt").toStdString(), m, some,
                                            &error, &inHand));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(inHand.has_value());
}

class CalendarTest : public ::testing::Test {
protected:
    void SetUp() override { window.resize(400, 300); }
    int firstShown() const {
        for (int i = 0; i < 42; ++i)
            if (!box->lblDay[i]->isHidden())
                return i;
        return -1;
    }
    int lastShown() const {
        for (int i = 41; i >= 0; --i)
            if (!box->lblDay[i]->isHidden())
                return i;
        return -1;
    }
    LocaleGuard locale{"en_GB"};
    NowGuard now{QDate(2026, 12, 13)};
    QWidget window;
    ctlEBCalendar* box = new ctlEBCalendar(&window);
};

TEST_F(CalendarTest, MonthLayoutsMarksAndBrowsing) {
    EXPECT_TRUE(box->txtDate->text().isEmpty());  // a new box: today, but no text yet
    EXPECT_EQ(box->Text().date(), QDate(2026, 12, 13));
    EXPECT_EQ(box->lblDOW[0]->text(), "Su");
    struct {
        QDate value;
        int first, last;
    } months[] = {{QDate(2026, 2, 10), 0, 27}, {QDate(2026, 8, 10), 6, 36}};
    for (const auto& m : months) {
        box->setText(QDateTime(m.value, QTime(9, 30)));
        box->cmdDropDown_Click();
        EXPECT_EQ(firstShown(), m.first);
        EXPECT_EQ(lastShown(), m.last);
        EXPECT_EQ(box->lblDay[m.first + 9]->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Highlight));
        box->cmdDropDown_Click();
    }
    EXPECT_EQ(box->Text(), QDateTime(QDate(2026, 8, 10), QTime(0, 0)));
    EXPECT_EQ(box->txtDate->text(), "10 Aug 2026");
    // Today is bold in its own month only.
    box->setText(QDateTime(QDate(2026, 12, 1), QTime()));
    box->cmdDropDown_Click();
    EXPECT_TRUE(box->lblDay[2 + 12]->font().bold());  // 1 Dec 2026 is a Tuesday
    box->lblMonthNext_Click();
    EXPECT_FALSE(box->lblDay[5 + 12]->font().bold());
    EXPECT_EQ(box->txtDate->text(), "01 Dec 2026");  // browsing leaves the value alone
    box->cmdDropDown_Click();
    box->cmdDropDown_Click();  // opens at the value's month again
    EXPECT_EQ(box->shownMonth().month(), 12);
    box->cmdDropDown_Click();

    box->setText(QDateTime(QDate(2026, 1, 31), QTime()));
    box->cmdDropDown_Click();
    QTest::keyClick(box->picInputBack, Qt::Key_Right);
    EXPECT_EQ(box->shownMonth().month(), 2);
    box->setText(QDateTime(QDate(2028, 2, 29), QTime()));
    QTest::keyClick(box->picInputBack, Qt::Key_PageUp);
    EXPECT_EQ(box->shownMonth(), QDate(2029, 2, 1));
    QTest::keyClick(box->picInputBack, Qt::Key_Escape);
    EXPECT_FALSE(box->droppedDown());
    const QDate shown = box->shownMonth();
    QTest::keyClick(box->picInputBack, Qt::Key_Right);  // closed: keys do nothing
    EXPECT_EQ(box->shownMonth(), shown);
    // A day click takes the day and closes.
    box->setText(QDateTime(QDate(2026, 2, 10), QTime()));
    box->cmdDropDown_Click();
    box->lblDay_Click(4);
    EXPECT_EQ(box->Text().date(), QDate(2026, 2, 5));
    EXPECT_FALSE(box->droppedDown());
    // Writing no date empties the field; reading then gives now.
    box->setText(QDateTime());
    EXPECT_TRUE(box->txtDate->text().isEmpty());
    EXPECT_EQ(box->Text().date(), QDate(2026, 12, 13));
}

TEST_F(CalendarTest, SizeRuleAndTypedDates) {
    const QSize closed(twipsToPixels(2175), twipsToPixels(315)), open(twipsToPixels(2175), twipsToPixels(2475));
    box->resize(500, 500);
    EXPECT_EQ(box->size(), closed);
    box->cmdDropDown_Click();
    EXPECT_EQ(box->size(), open);
    box->cmdDropDown_Click();

    auto* other = new QLineEdit(&window);
    other->move(0, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    box->txtDate->setFocus();
    box->txtDate->setText("1/2/2008");
    other->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(box->txtDate->text(), "01 Feb 2008");
    box->txtDate->setFocus();
    box->txtDate->setText("no date");
    other->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->txtDate->hasFocus());
    EXPECT_EQ(box->Text().date(), QDate(2008, 2, 1));
    // The open calendar closes when the focus leaves the box.
    box->setText(QDateTime(QDate(2008, 2, 1), QTime()));
    box->cmdDropDown_Click();
    other->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_FALSE(box->droppedDown());
}

namespace {

const char* const kLog[] = {
    "Mar  1 10:00:01 alpha sshd[10]: Accepted password for root",
    "Mar  2 10:00:02 Alpha CRON[11]: job started",
    "Mar 15 10:00:03 beta kernel: disk ERROR on sda",
    "Mar 31 10:00:04 beta sshd[12]: session closed",
    "Apr  1 10:00:05 alpha kernel: link failed on eth0",
    "Apr  2 10:00:06 gamma cron[13]: Job done",
};

class FilterTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        mainForm().show();
        QCoreApplication::processEvents();
    }
    EventGrid* grid() { return mainForm().Grid1; }
    StatusPanel* pos() { return mainForm().StatusBar1->Panel(1); }

    void load(const QStringList& lines) {
        QDir().mkpath(gsDataFolder() + QStringLiteral("/Linux"));
        const QString file = gsDataFolder() + QStringLiteral("/Linux/messages.txt");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString& l : lines)
            f.write(l.toLatin1() + "\n");
        f.close();
        modLinux::ExtractSources(file);
        modMainbas::CreateNewTable(QStringLiteral("MESSAGES"));
        grid()->setRows(modMainbas::MessagesRows(file));
        modMainbas::ShowMessages(file);
        mainForm().StatusBar1->Panel(3)->setText(lines.first().left(6));
        mainForm().StatusBar1->Panel(2)->setText(lines.last().left(6));
        ASSERT_EQ(gsLogType, "MESSAGES");
    }
    void loadSmall() {
        QStringList l;
        for (const char* s : kLog)
            l << QString::fromLatin1(s);
        load(l);
    }
    // n generated events; every tenth from host "gateway"; then `tail`.
    void loadGenerated(int n, const QStringList& tail = {}) {
        QStringList l;
        for (int i = 0; i < n; ++i)
            l << QStringLiteral("Mar %1 10:%2:%3 %4 sshd[%5]: message %6 %7")
                     .arg(1 + i % 28, 2)
                     .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 10 == 0 ? "gateway" : "web01")
                     .arg(100 + i % 900)
                     .arg(i)
                     .arg(i % 13 == 0 ? "failed" : "ok");
        load(l + tail);
    }
    // Event numbers of the shown rows, top to bottom.
    QList<qint64> shown() {
        QList<qint64> out;
        for (qint64 r = 1; r <= grid()->rows(); ++r)
            if (grid()->rowVisible(r))
                out << grid()->cellText(r, 9).trimmed().toLongLong();
        return out;
    }
    // Every cell of the grid, its text and its picture, row by row.
    QStringList cells() {
        QStringList out;
        for (qint64 r = 1; r <= grid()->rows(); ++r)
            for (int c = 1; c <= grid()->columns(); ++c)
                out << grid()->cellText(r, c) + QLatin1Char('|') + QString::number(grid()->cellIcon(r, c));
        return out;
    }
    QStringList messages() {
        QStringList out;
        for (const UiRequest& r : uiRecord())
            out << r.text;
        return out;
    }
};

} // namespace

TEST_F(FilterTest, ChecksModesAndInputRules) {
    loadSmall();
    frmFilterMessages d(&mainForm());
    EXPECT_TRUE(d.lbSourceDesc->text().isEmpty());
    EXPECT_EQ(d.cbHosts->count(), 5);  // all, Alpha, alpha, beta, gamma
    d.cmdFilter_Click();
    EXPECT_EQ(messages(), QStringList{"Please set a filter option     \r\nto continue."});
    // Mode 1 through either list; the boxes take digits only.
    d.cbRangeTo->setCurrentIndex(1);
    d.cbRangeTo_Click();
    EXPECT_EQ(d.cbRangeFrom->currentIndex(), 1);
    EXPECT_EQ(d.txtbEventNumberTo->text(), "6");
    d.txtbEventNumberFrom->clear();
    QTest::keyClicks(d.txtbEventNumberFrom, "a-7x");
    EXPECT_EQ(d.txtbEventNumberFrom->text(), "7");
    d.cmdFilter_Click();
    EXPECT_TRUE(messages().last().startsWith("Invalid start event number!\r\nPlease enter a start event number     "
                                             "\r\nbetween 1 and 6."));
    d.txtbEventNumberFrom->setText("3");
    d.txtbEventNumberTo->setText("2");
    d.cmdFilter_Click();
    EXPECT_EQ(messages().last(), "Invalid end event number!\r\nPlease enter an end event number     \r\nbetween 3 and 6.");
    // Mode 2: the calendars show, preset from the status bar.
    d.cbRangeFrom->setCurrentIndex(2);
    d.cbRangeFrom_Click();
    EXPECT_EQ(d.cbRangeTo->currentIndex(), 2);
    EXPECT_TRUE(d.calStartDate->isVisibleTo(&d));
    EXPECT_TRUE(d.txtbEventNumberFrom->isHidden());
    EXPECT_EQ(d.calStartDate->Text().date().month(), 3);
    EXPECT_EQ(d.calEndDate->Text().date(), QDate(d.calStartDate->Text().date().year(), 4, 2));
    d.calEndDate->setText(d.calStartDate->Text().addDays(-1));
    d.cmdFilter_Click();
    EXPECT_EQ(messages().last(), "Invalid date range!\r\nPlease choose another end date.     ");
    d.cbRangeTo->setCurrentIndex(0);
    d.cbRangeTo_Click();
    EXPECT_TRUE(d.calStartDate->isHidden());
    EXPECT_TRUE(d.txtbEventNumberFrom->isReadOnly());
    // Hints go at the first visit; sources show their full name.
    d.txtbProcess_GotFocus();
    EXPECT_TRUE(d.txtbProcess->text().isEmpty());
    for (int i = 0; i < d.cbSource->count(); ++i)
        if (d.cbSource->itemText(i).trimmed() == "sshd")
            d.cbSource->setCurrentIndex(i);
    EXPECT_FALSE(d.lbSourceDesc->text().isEmpty());
}

TEST_F(FilterTest, EachCriterionAloneAndTogether) {
    loadSmall();
    struct Case {
        const char *host, *source, *process, *message;
        int mode;
        const char *from, *to;
        QList<qint64> events;
    } cases[] = {
        {"alpha", nullptr, nullptr, nullptr, 0, "", "", {5, 1}},
        {"Alpha", nullptr, nullptr, nullptr, 0, "", "", {2}},
        {nullptr, "cron", nullptr, nullptr, 0, "", "", {6, 2}},  // the list is lower case, the log is not
        {nullptr, nullptr, "CRON", nullptr, 0, "", "", {6, 2}},
        {nullptr, nullptr, nullptr, "JOB", 0, "", "", {6, 2}},
        {nullptr, nullptr, nullptr, nullptr, 1, "2", "4", {4, 3, 2}},
        {"beta", nullptr, nullptr, "error", 1, "1", "6", {3}},
        {"alpha", nullptr, nullptr, "nothing like this", 0, "", "", {}},
    };
    for (const Case& c : cases) {
        grid()->showAllRows();
        clearUiRecord();
        frmFilterMessages d(&mainForm());
        auto pick = [](QComboBox* list, const char* text) {
            for (int i = 0; i < list->count(); ++i)
                if (list->itemText(i) == QStringLiteral("  ") + QString::fromLatin1(text))
                    list->setCurrentIndex(i);
        };
        if (c.host)
            pick(d.cbHosts, c.host);
        if (c.source)
            pick(d.cbSource, c.source);
        if (c.process)
            d.txtbProcess->setText(QString::fromLatin1(c.process));
        if (c.message)
            d.txtbMessage->setText(QString::fromLatin1(c.message));
        if (c.mode) {
            d.cbRangeFrom->setCurrentIndex(c.mode);
            d.cbRangeFrom_Click();
            d.txtbEventNumberFrom->setText(QString::fromLatin1(c.from));
            d.txtbEventNumberTo->setText(QString::fromLatin1(c.to));
        }
        d.cmdFilter_Click();
        EXPECT_EQ(messages(), QStringList());
        EXPECT_EQ(shown(), c.events) << (c.host ? c.host : "") << (c.message ? c.message : "");
        EXPECT_EQ(pos()->Text(), QStringLiteral("%1/6").arg(c.events.size()));
        EXPECT_EQ(pos()->toolTip(), " visible rows / total rows ");
    }
    EXPECT_FALSE(QFile::exists(frmFilterMessages::filterFile()));
    EXPECT_TRUE(mainForm().mnuViewAll->isEnabled());
    // A pass that hides every row leaves the selection where it was, and the
    // find bar names the selected row.
    grid()->showAllRows();
    grid()->setSelectedRow(1);
    mainForm().picFind->show();
    mainForm().txtbFindPosition->setText("old");
    {
        frmFilterMessages d(&mainForm());
        d.txtbMessage->setText("no such text");
        d.cmdFilter_Click();
    }
    EXPECT_EQ(shown(), QList<qint64>());
    EXPECT_EQ(grid()->selectedRow(), 1);
    EXPECT_EQ(mainForm().txtbFindPosition->text(), "6/6");
    mainForm().picFind->hide();
    EXPECT_TRUE(mainForm().mnuViewFilter->isEnabled());
    // Filtering twice narrows what the first filter left.
    grid()->showAllRows();
    for (const char* text : {"sshd", "closed"}) {
        frmFilterMessages d(&mainForm());
        d.txtbMessage->setText(QString::fromLatin1(text));
        if (QLatin1String(text) == QLatin1String("sshd")) {
            d.txtbMessage->setText(QString());
            d.txtbProcess->setText("sshd");
        }
        d.cmdFilter_Click();
    }
    EXPECT_EQ(shown(), QList<qint64>{4});
    // Dates: March only.
    grid()->showAllRows();
    {
        frmFilterMessages d(&mainForm());
        d.cbRangeFrom->setCurrentIndex(2);
        d.cbRangeFrom_Click();
        const int year = d.calStartDate->Text().date().year();
        d.calEndDate->setText(QDateTime(QDate(year, 3, 31), QTime()));
        d.cmdFilter_Click();
        EXPECT_EQ(shown(), (QList<qint64>{4, 3, 2, 1}));
    }
}

// Small logs with one odd line each, filtered in place as the user would.
TEST_F(FilterTest, OddLinesOfSmallLogs) {
    struct Case {
        const char* what;
        std::vector<const char*> log;
        const char *host = nullptr, *source = nullptr;
        bool dates = false;  // range by dates: the presets, or from and to when given
        QDate from = {}, to = {}, today = QDate(2026, 12, 13);
        const char* locale = "en_GB";
        QList<qint64> events = {};
        const char* message = nullptr;
        int generated = 0;  // events of loadGenerated before the log: from 50,000 rows the view is rebuilt
    } cases[] = {
        {"sources of any case",
         {"Mar  1 10:00:01 web01 CRON[1]: a", "Mar  1 10:00:02 web01 cron[2]: b",
          "Mar  1 10:00:03 web01 NetworkManager[3]: c", "Mar  1 10:00:04 web01 sshd[4]: d"},
         nullptr, "networkmanager", false, {}, {}, {}, "en_GB", {3}},
        {"two blanks before the process",
         {"Dec 21 00:07:05 web01 cron[1]: a", "Dec 21 00:07:06 web01  cron: b", "Dec 21 00:07:07 web01 sshd[2]: c"},
         nullptr, "cron", false, {}, {}, {}, "en_GB", {2, 1}},
        {"a host holding DEL",
         {"Mar  1 10:00:01 del\x7Fta sshd[1]: a", "Mar  1 10:00:02 delta sshd[2]: b"},
         "del\u2421ta", nullptr, false, {}, {}, {}, "en_GB", {1}},
        {"a tab before the day",
         {"Dec\t5 10:00:01 web01 sshd[1]: a", "Dec  5 10:00:02 web01 sshd[2]: b"},
         nullptr, nullptr, true, QDate(2026, 12, 1), QDate(2026, 12, 5), {}, "en_GB", {2}},
        {"no day across the year end",
         {"Jan 00 10:00:01 web01 sshd[1]: a", "Dec 31 10:00:02 web01 sshd[2]: b", "Dec 32 10:00:03 web01 sshd[3]: c",
          "Jan  1 10:00:04 web01 sshd[4]: d"},
         nullptr, nullptr, true, QDate(2025, 12, 20), QDate(2026, 1, 10), {}, "en_GB", {4, 2}},
        {"no day in a whole year",
         {"Jan 00 10:00:01 web01 sshd[1]: a", "Dec 31 10:00:02 web01 sshd[2]: b", "Dec 32 10:00:03 web01 sshd[3]: c"},
         nullptr, nullptr, true, QDate(2025, 1, 1), QDate(2026, 1, 1), {}, "en_GB", {2}},
        {"presets under a pattern ending in its separator",
         {"Mar  1 10:00:01 web01 sshd[1]: a", "Mar  2 10:00:02 web01 sshd[2]: b", "Mar  3 10:00:03 web01 sshd[3]: c"},
         nullptr, nullptr, true, {}, {}, {}, "hu_HU", {3, 2, 1}},
        {"the same, two-digit years",
         {"Mar  1 10:00:01 web01 sshd[1]: a", "Mar  2 10:00:02 web01 sshd[2]: b", "Mar  3 10:00:03 web01 sshd[3]: c"},
         nullptr, nullptr, true, {}, {}, {}, "ko_KR", {3, 2, 1}},
        {"presets on 29 February in the year after",
         {"Feb 29 10:00:01 web01 sshd[1]: a", "Mar  1 10:00:02 web01 sshd[2]: b"},
         nullptr, nullptr, true, {}, {}, QDate(2025, 1, 10), "en_GB", {2, 1}},
        {"presets on 29 February in January of the leap year",
         {"Feb 29 10:00:01 web01 sshd[1]: a", "Feb 29 10:00:02 web01 sshd[2]: b"},
         nullptr, nullptr, true, {}, {}, QDate(2024, 1, 10), "en_GB", {2, 1}},
        // The host ",b" lists as "" and "b": the blank entry keeps the rows
        // without a host, an empty line's too.
        {"a blank host entry",
         {"Jan  5 10:00:00 ,b sshd[1]: one", "Jan  5 10:00:01 web01 sshd[2]: two", "Jan  5 10:00:02 x"},
         "", nullptr, false, {}, {}, {}, "en_GB", {3}},
        {"a blank host entry and a message",
         {"Jan  5 10:00:00 ,b sshd[1]: one", "Jan  5 10:00:01 web01 sshd[2]: two", "Jan  5 10:00:02 x"},
         "", nullptr, false, {}, {}, {}, "en_GB", {}, "o"},
        {"a blank host entry and an empty line",  // which shows no event number
         {"Jan  5 10:00:00 ,b sshd[1]: one", "", "Jan  5 10:00:02 x"},
         "", nullptr, false, {}, {}, {}, "en_GB", {3, 0}},
        {"a blank source entry",
         {"Jan  5 10:00:00 web01 ,b[1]: one", "Jan  5 10:00:01 web01 sshd[2]: two", "Jan  5 10:00:02 web01 [3]: x"},
         nullptr, "", false, {}, {}, {}, "en_GB", {3}},
        // Only blanks go from an entry, as from the cells: a tab or a no-break
        // space is part of the host or source, as hosts.txt and sources.txt
        // list it, and a host that is a tab alone is an entry of its own.
        {"a tab after the host",
         {"Jan  5 10:00:00 web01\t sshd[1]: tab after host", "Jan  5 10:00:01 db01 cron[2]: other"},
         "web01\t", nullptr, false, {}, {}, {}, "en_GB", {1}},
        {"a no-break space after the host",
         {"Jan  5 10:00:00 web01\xA0 sshd[1]: no-break space after host", "Jan  5 10:00:01 web01 cron[2]: other"},
         "web01\u00A0", nullptr, false, {}, {}, {}, "en_GB", {1}},
        {"a tab after the source",
         {"Jan  5 10:00:00 web01 cron\t[1]: tab after source", "Jan  5 10:00:01 web01 cron[2]: other"},
         nullptr, "cron\t", false, {}, {}, {}, "en_GB", {1}},
        {"a host that is a tab",
         {"Jan  5 10:00:00 \t sshd[1]: tab for a host", "Jan  5 10:00:01 web01 sshd[2]: other"},
         "\t", nullptr, false, {}, {}, {}, "en_GB", {1}},
        // Locales that write dates in digits of their own script, some of
        // them beyond the first 65,536 characters.
        {"presets in Arabic-Indic digits",
         {"Jan  5 10:00:00 web01 sshd[1]: x"}, nullptr, nullptr, true, {}, {}, QDate(2026, 1, 10), "ar_EG", {1}},
        {"presets in Persian digits",
         {"Jan  5 10:00:00 web01 sshd[1]: x"}, nullptr, nullptr, true, {}, {}, QDate(2026, 1, 10), "fa_IR", {1}},
        {"presets in Chakma digits",
         {"Jan  5 10:00:00 web01 sshd[1]: x"}, nullptr, nullptr, true, {}, {}, QDate(2026, 1, 10), "ccp_BD", {1}},
        {"presets in ASCII digits",
         {"Jan  5 10:00:00 web01 sshd[1]: x"}, nullptr, nullptr, true, {}, {}, QDate(2026, 1, 10), "C", {1}},
        {"Arabic-Indic digits, rebuilt",
         {"Jan  5 10:00:00 web01 sshd[1]: x"}, nullptr, nullptr, true, QDate(2026, 1, 5), QDate(2026, 1, 5),
         QDate(2026, 1, 10), "ar_EG", {50000}, nullptr, 49999},
        {"Persian digits, rebuilt",
         {"Jan  5 10:00:00 web01 sshd[1]: x"}, nullptr, nullptr, true, QDate(2026, 1, 5), QDate(2026, 1, 5),
         QDate(2026, 1, 10), "fa_IR", {50000}, nullptr, 49999},
        {"a tab after the host, rebuilt",
         {"Jan  5 10:00:00 web01\t sshd[1]: tab after host", "Jan  5 10:00:01 db01 cron[2]: other"},
         "web01\t", nullptr, false, {}, {}, {}, "en_GB", {49999}, nullptr, 49998},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocaleGuard locale(c.locale);
        NowGuard now(c.today);
        QStringList lines;
        for (const char* l : c.log)
            lines << QString::fromLatin1(l);
        if (c.generated)
            loadGenerated(c.generated, lines);
        else
            load(lines);
        clearUiRecord();
        frmFilterMessages d(&mainForm());
        auto pick = [](QComboBox* list, const char* text) {
            const int i = list->findText(QStringLiteral("  ") + QString::fromUtf8(text));
            ASSERT_GE(i, 0) << text;
            list->setCurrentIndex(i);
        };
        if (c.host)
            pick(d.cbHosts, c.host);
        if (c.source)
            pick(d.cbSource, c.source);
        if (c.message)
            d.txtbMessage->setText(QString::fromLatin1(c.message));
        if (c.dates) {
            d.cbRangeFrom->setCurrentIndex(2);
            d.cbRangeFrom_Click();
            if (c.from.isValid()) {
                d.calStartDate->setText(QDateTime(c.from, QTime()));
                d.calEndDate->setText(QDateTime(c.to, QTime()));
            } else {
                EXPECT_NE(d.calStartDate->Text().date(), c.today);
                EXPECT_NE(d.calEndDate->Text().date(), c.today);
            }
        }
        d.cmdFilter_Click();
        EXPECT_EQ(messages(), QStringList());
        EXPECT_EQ(shown(), c.events);
    }
}

TEST_F(FilterTest, DecemberToJanuaryLogWithItsPresetDates) {
    NowGuard now(QDate(2027, 1, 5));
    load({"Dec 30 10:00:01 alpha sshd[1]: a", "Dec 31 10:00:02 alpha sshd[2]: b", "Jan  2 10:00:03 beta sshd[3]: c"});
    frmFilterMessages d(&mainForm());
    d.cbRangeFrom->setCurrentIndex(2);
    d.cbRangeFrom_Click();
    EXPECT_EQ(d.calStartDate->Text().date(), QDate(2026, 12, 30));
    EXPECT_EQ(d.calEndDate->Text().date(), QDate(2027, 1, 2));
    d.cmdFilter_Click();
    EXPECT_TRUE(uiRecord().empty());
    EXPECT_EQ(shown(), (QList<qint64>{3, 2, 1}));
}

TEST_F(FilterTest, InPlaceBelowTheThresholdRebuildFromIt) {
    loadGenerated(49999);
    {
        frmFilterMessages d(&mainForm());
        d.txtbMessage->setText("FAILED");
        d.cmdFilter_Click();
    }
    EXPECT_FALSE(QFile::exists(frmFilterMessages::filterFile()));
    EXPECT_EQ(pos()->Text(), "3847/49999");

    loadGenerated(50000);
    {
        frmFilterMessages d(&mainForm());
        for (int i = 0; i < d.cbHosts->count(); ++i)
            if (d.cbHosts->itemText(i) == "  gateway")
                d.cbHosts->setCurrentIndex(i);
        d.cmdFilter_Click();
    }
    ASSERT_TRUE(QFile::exists(frmFilterMessages::filterFile()));
    EXPECT_EQ(grid()->rows(), 5000);
    EXPECT_EQ(pos()->Text(), "5000/50000");
    EXPECT_EQ(pos()->toolTip(), " visible events / total events ");
    QFile f(frmFilterMessages::filterFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The newest event first, as the grid showed it.
    const QByteArray first = " 51 \r\nMar 11\r\n10:53:10\r\ngateway\r\n 55 \r\nsshd\r\n 53 \r\nsshd[590]\r\n 49991 \r\n"
                             "message 49990 ok\r\n";
    EXPECT_EQ(bytes.left(first.size()), first);
    EXPECT_EQ(bytes.count("\r\n"), 50000);
    EXPECT_EQ(grid()->cellText(1, 9), "49991");
    EXPECT_EQ(grid()->cellIcon(1, 5), 54);
    EXPECT_EQ(grid()->cellText(1, 4), "gateway");
    EXPECT_FALSE(grid()->eventModel()->data(grid()->eventModel()->index(0, 9), logengine::EventTableModel::ForeRgbRole).isValid());
    // The pass showed the rows the writer handed back; read from the file
    // they are the same.
    const QStringList inHand = cells();
    frmFilterMessages::ShowFilterMessages(frmFilterMessages::filterFile());
    EXPECT_EQ(cells(), inHand);
    EXPECT_EQ(grid()->rows(), 5000);
    // A second filter works on the rebuilt rows (in place, fewer than the threshold).
    {
        frmFilterMessages d(&mainForm());
        d.txtbMessage->setText("failed");
        d.cmdFilter_Click();
    }
    for (qint64 e : shown())
        EXPECT_EQ((e - 1) % 130, 0);
    // "&all events" brings the log back and deletes the file.
    views::mnuViewAll_Click(mainForm());
    EXPECT_EQ(grid()->rows(), 50000);
    EXPECT_FALSE(QFile::exists(frmFilterMessages::filterFile()));

    // A rebuild that cannot write its file ends in the error capture and
    // gives the grid back as it was: drawn again, no progress bar.
    ASSERT_TRUE(QDir().mkpath(frmFilterMessages::filterFile() + ".tmp"));
    clearUiRecord();
    {
        frmFilterMessages d(&mainForm());
        d.txtbMessage->setText("failed");
        d.cmdFilter_Click();
    }
    ASSERT_EQ(uiRecord().size(), 1u);
    EXPECT_EQ(uiRecord()[0].style, vbCritical);
    EXPECT_EQ(grid()->rows(), 50000);
    EXPECT_TRUE(grid()->redraw());
    EXPECT_TRUE(mainForm().ProgressBar1->isHidden());
    EXPECT_EQ(mainForm().ProgressBar1->value(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

namespace {

// What the progress window showed while it was up: its texts, where it
// stood, and the widths (twips) its bar took, in order.
class ProgressWatch : public QObject {
public:
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }
    struct Shown {
        QString progress, pass;
        QPoint at;
    };
    QList<Shown> shown;
    QList<int> bar;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (auto* w = qobject_cast<frmProgress*>(o); w && e->type() == QEvent::Show)
            shown << Shown{w->lbProgress->text(), w->lbPass->text(), w->pos()};
        if (e->type() == QEvent::Resize && o->objectName() == QLatin1String("lbBar"))
            if (auto* w = qobject_cast<frmProgress*>(o->parent()))
                bar << w->barWidth();
        return false;
    }
};

} // namespace

// The rows the writer handed back go into the grid under the progress
// window, placed at the anchor over the main window; its bar grows with the
// rows handed over, to the full 4500 twips, and is empty again when the
// window goes.
TEST_F(FilterTest, RebuildShowsItsProgressWindow) {
    loadGenerated(60000);
    const QRect main = mainForm().frameGeometry();
    frmProgress::ComputeAnchor(pixelsToTwips(main.x()), pixelsToTwips(main.y()), pixelsToTwips(main.width()),
                               pixelsToTwips(main.height()));
    const QPoint anchor(twipsToPixels(gnAnchorX), twipsToPixels(gnAnchorY));
    gnAnchorX = gnAnchorY = 0;
    auto expectShownOnce = [&](const ProgressWatch& watch) {
        ASSERT_EQ(watch.shown.size(), 1);
        EXPECT_EQ(watch.shown[0].progress, "filtering messages...");
        EXPECT_EQ(watch.shown[0].pass, "Final Pass");
        EXPECT_EQ(watch.shown[0].at, anchor);
        ASSERT_GE(watch.bar.size(), 3);
        EXPECT_EQ(watch.bar.first(), 15);
        EXPECT_TRUE(std::is_sorted(watch.bar.begin(), watch.bar.end() - 1)) << "the bar only grows";
        EXPECT_EQ(watch.bar[watch.bar.size() - 2], 4500);
        EXPECT_EQ(watch.bar.last(), 15);
        EXPECT_FALSE(frmProgress::isLoaded());
    };
    {
        ProgressWatch watch;
        frmFilterMessages d(&mainForm());
        d.txtbMessage->setText("failed");
        d.cmdFilter_Click();
        expectShownOnce(watch);
    }
    EXPECT_EQ(pos()->Text(), "4616/60000");
    // Read back from the file, the same window, its bar counting the bytes.
    ProgressWatch watch;
    frmFilterMessages::ShowFilterMessages(frmFilterMessages::filterFile());
    expectShownOnce(watch);
    EXPECT_EQ(grid()->rows(), 4616);
}

// The rebuilt grid shows the filter file's texts: cells trimmed, image cells
// single-line with word ellipsis; the rebuild compares the trimmed texts, so
// a row kept in place below the threshold is kept above it too, and a second
// filter on the rebuilt rows sees what the grid shows.
TEST_F(FilterTest, RebuiltRowsAsTheFileHoldsThem) {
    // A host ",b" (listed as "" and "b") and a line without a host first.
    const QStringList odd = {"Jan  5 10:00:00 ,b sshd[1]: one", "Jan  5 10:00:01 web01 sshd[2]: two",
                             "Jan  5 10:00:02 x",
                             "Dec 21 00:07:05 web01 CRON[7]: upper case", "Dec 21 00:07:06 web01  cron: two blanks",
                             "Dec\t5 00:07:07 web01 cron[8]: tab date"};
    auto filter = [this](QComboBox* frmFilterMessages::*list, const char* entry) {
        frmFilterMessages d(&mainForm());
        const int i = (d.*list)->findText(QStringLiteral("  ") + QString::fromLatin1(entry));
        ASSERT_GE(i, 0);
        (d.*list)->setCurrentIndex(i);
        d.cmdFilter_Click();
    };
    auto filterSource = [&](const char* source) { filter(&frmFilterMessages::cbSource, source); };
    loadGenerated(49993, odd);  // in place
    filter(&frmFilterMessages::cbHosts, "");
    EXPECT_EQ(shown(), QList<qint64>{49996});
    grid()->showAllRows();
    filterSource("cron");
    EXPECT_EQ(shown(), (QList<qint64>{49999, 49998, 49997}));
    EXPECT_EQ(pos()->Text(), "3/49999");

    loadGenerated(49994, odd);  // one row more: rebuilt
    filter(&frmFilterMessages::cbHosts, "");
    EXPECT_EQ(shown(), QList<qint64>{49997});
    EXPECT_EQ(fileBytes(frmFilterMessages::filterFile()),
              " 51 \r\nJan  5\r\n10:00:02\r\n\r\n 0 \r\nunknown\r\n 53 \r\n\r\n 49997 \r\n\r\n");
    frmFilterMessages::ShowFilterMessages(frmFilterMessages::filterFile());
    EXPECT_EQ(shown(), QList<qint64>{49997});
    views::mnuViewAll_Click(mainForm());
    filterSource("cron");
    EXPECT_EQ(shown(), (QList<qint64>{50000, 49999, 49998}));
    ASSERT_EQ(grid()->rows(), 3);
    EXPECT_EQ(pos()->Text(), "3/50000");
    const logengine::EventTableModel* m = grid()->eventModel();
    for (qint64 r = 1; r <= 3; ++r)
        for (int col : {1, 5, 7})
            EXPECT_EQ(m->data(m->index(int(r - 1), col - 1), logengine::EventTableModel::TextAlignFlagsRole).toInt(),
                      0x20 | 0x40000);
    EXPECT_EQ(grid()->cellText(1, 2), "Dec\t5");
    EXPECT_EQ(grid()->cellText(2, 6), "cron");
    EXPECT_EQ(grid()->cellText(2, 8), "cron");
    EXPECT_EQ(grid()->displayText(2, 6), "cron");
    EXPECT_EQ(grid()->cellText(3, 6), "CRON");
    // The same as read back from the file.
    const QStringList inHand = cells();
    frmFilterMessages::ShowFilterMessages(frmFilterMessages::filterFile());
    EXPECT_EQ(cells(), inHand);
    // A second filter (in place) on what the grid shows: " cron" is no
    // longer in any process cell.
    {
        frmFilterMessages d(&mainForm());
        d.txtbProcess->setText(" cron");
        d.cmdFilter_Click();
    }
    EXPECT_EQ(shown(), QList<qint64>());
    grid()->showAllRows();
    {
        frmFilterMessages d(&mainForm());
        d.cbRangeFrom->setCurrentIndex(2);
        d.cbRangeFrom_Click();
        const int year = d.calStartDate->Text().date().year();
        d.calStartDate->setText(QDateTime(QDate(year, 12, 1), QTime()));
        d.calEndDate->setText(QDateTime(QDate(year, 12, 31), QTime()));
        d.cmdFilter_Click();
    }
    EXPECT_EQ(shown(), (QList<qint64>{49999, 49998}));  // "Dec\t5" is in no month-day of December
}
