// The console window: rows from any line ends, the row marking, Esc.
#include "remote_fixture.h"

#include "app/remote/linuxcommands.h"
#include "app/remote/textlines.h"
#include "support/datalimit.h"
#include "support/heldclock.h"
#include "support/sanitizers.h"

#include <QProcess>
#include <QTest>
#include <QTextBlock>


namespace {

class ConsoleTest : public RemoteTest {
protected:
    QString writeFile(const QByteArray& bytes) {
        QDir().mkpath(scratch());
        const QString path = scratch() + "/out" + QString::number(++files_) + ".txt";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    int files_ = 0;
};

// Every line end gives a row; output that ends in a LF without CR (as a Linux
// server's does) keeps an empty row after its last line.
TEST_F(ConsoleTest, LineEndsGiveRows) {
    const struct {
        QByteArray output;
        QString text;
    } cases[] = {
        {"alpha\nbeta\n", "\nalpha\nbeta\n\n"},
        {"alpha\r\nbeta\r\n", "\nalpha\nbeta\n"},
        {"alpha\rbeta\r", "\nalpha\nbeta\n"},
        {"alpha\nbeta", "\nalpha\nbeta\n"},
        {"alpha\r\nbeta\n", "\nalpha\nbeta\n\n"},
    };
    for (const auto& c : cases) {
        frmLinuxConsole form;
        form.Fill(writeFile(c.output), 1, "network: routing table", false);
        EXPECT_EQ(form.Text1->toPlainText(), c.text) << c.output.toStdString();
        EXPECT_EQ(form.GetCurrentLine(), 2); // the caret at the first row of output
        EXPECT_EQ(form.GetCurrentCol(), 1);
    }
}

TEST_F(ConsoleTest, HeadlineFromTheFirstLineAndAmpersands) {
    frmLinuxConsole form;
    form.Fill(writeFile("USER PID\r\nroot 1\r\n"), 0, "services && processes: process information", true);
    EXPECT_EQ(form.lbHeadline->text(), "USER PID");
    EXPECT_EQ(form.GetRowContent(1), "USER PID");
    form.Fill(writeFile(""), 0, "services && processes: process information", true);
    EXPECT_EQ(form.lbHeadline->text(), "services & processes: process information");
    EXPECT_EQ(form.Text1->toPlainText(), "");
    form.Fill(scratch() + "/missing.txt", 1, "resources: pci hardware", false, "--- failed ---\nno lspci");
    EXPECT_EQ(form.Text1->toPlainText(), "\n\n--- failed ---\nno lspci\n");
}

// A server's output is read within bounds: one endless line keeps its first
// 64 Ki characters and a mark; output beyond 16 MiB is not read, and the
// console says so above the command's own note.
TEST_F(ConsoleTest, OutputIsReadWithinBounds) {
    const QByteArray longLine(modLinux::kTextLineLimit + 5000, 'x');
    const QByteArray cutLine = QByteArray(modLinux::kTextLineLimit, 'x') + modLinux::kCutLineMark;
    {
        frmLinuxConsole form;
        form.Fill(writeFile("first\n" + longLine + "\r\nlast"), 0, "h", false);
        EXPECT_EQ(form.Text1->toPlainText().toLatin1(), "first\n" + cutLine + "\nlast\n");
    }
    // 16 MiB of rows of 1 KiB, then more that is never read; a two-byte
    // character straddles the bound and the rest still reads as UTF-8.
    QByteArray big;
    const QByteArray row = QByteArray(1023, 'y') + '\n';
    while (big.size() + row.size() <= modLinux::kTextReadLimit - 1) big += row;
    big += QByteArray(modLinux::kTextReadLimit - 1 - big.size(), 'z') + "\xc3\xa9" + "after the bound\n";
    big += QByteArray(4 << 20, 'w');
    const QString path = writeFile(big);
    const modLinux::TextLines read = modLinux::ReadBoundedTextLines(path);
    EXPECT_TRUE(read.cut);
    ASSERT_FALSE(read.lines.isEmpty());
    // Read as UTF-8 (Windows-1252 would end in an "Ã"), and nothing past the bound.
    EXPECT_TRUE(read.lines.last().endsWith("zzz")) << read.lines.last().right(3).toStdString();
    EXPECT_FALSE(modLinux::ReadBoundedTextLines(writeFile("a\nb\n")).cut);
    frmLinuxConsole form;
    form.Fill(path, 0, "h", false, "--- the command did not finish within 30 seconds and was ended ---");
    EXPECT_TRUE(form.Text1->toPlainText().endsWith(
        "\n--- the output was longer than 16 MiB: the rest was cut ---\n\n"
        "--- the command did not finish within 30 seconds and was ended ---\n"));
}

// 20 MiB of bare line feeds from the server, run end to end in a process of
// its own under a memory limit: read whole as lines and shown as one block
// per line, they took gigabytes; within the line bound they fit well below it.
constexpr char kUnderMemoryLimit[] = "ZHQ_CONSOLE_UNDER_MEMORY_LIMIT";

TEST(ConsoleMemory, BareLineFeedsStayWithinAMemoryLimit) {
    if (const char* why = zhqtest::dataLimitSkipReason()) GTEST_SKIP() << why;
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({"--gtest_filter=UnderMemoryLimit.*"});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kUnderMemoryLimit, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    zhqtest::limitData(child, rlim_t(256) << 20);
    child.start();
    ASSERT_TRUE(child.waitForFinished(150000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

class UnderMemoryLimit : public RemoteTest {};

TEST_F(UnderMemoryLimit, BareLineFeedsFromTheServer) {
    if (!qEnvironmentVariableIsSet(kUnderMemoryLimit))
        GTEST_SKIP() << "run by ConsoleMemory.BareLineFeedsStayWithinAMemoryLimit";
    storeFakeLogin();
    useStandIn("head -c 20971520 /dev/zero | tr '\\0' '\\n'");
    zhqtest::HeldClock clock; // the stand-in ends within its limit, however busy the machine
    int rows = 0;
    QString cutLine;
    modLinux::SetConsoleObserver([&](frmLinuxConsole& form) {
        rows = form.TotalRows();
        cutLine = form.GetRowContent(rows - 1);
    });
    modLinux::LinuxUptime();
    // The blank row above the output, the kept lines, the cut line and the end.
    EXPECT_EQ(rows, 1 + modLinux::kTextLineCountLimit + 2);
    EXPECT_EQ(cutLine, "--- the output has more than 200000 lines: the rest was cut ---");
}

TEST_F(ConsoleTest, MarkingSelectsTheCaretsWholeRow) {
    const QString longRow = QString(300, 'x') + "END";
    frmLinuxConsole form;
    form.Fill(writeFile(("first\n" + longRow + "\n\nlast\n").toUtf8()), 1, "h", false);
    form.show();
    QApplication::setActiveWindow(&form);
    form.Text1->setFocus();

    // A click in the long row, near its start.
    const QTextBlock row = form.Text1->document()->findBlockByNumber(2);
    QTextCursor at(row);
    at.setPosition(row.position() + 5);
    form.Text1->setTextCursor(at);
    QTest::mouseClick(form.Text1->viewport(), Qt::LeftButton, {}, form.Text1->cursorRect(at).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Text1->textCursor().selectedText(), longRow);
    EXPECT_EQ(form.Text1->textCursor().position(), row.position()); // the caret at the row's start
    EXPECT_EQ(form.GetRowContent(0), longRow);

    // Down onto the empty row: the caret at its start, nothing selected.
    QTest::keyClick(form.Text1, Qt::Key_Down);
    EXPECT_EQ(form.Text1->textCursor().selectedText(), "");
    EXPECT_EQ(form.GetCurrentLine(), 4);

    // Shift+Up marks the row above whole.
    QTest::keyClick(form.Text1, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(form.Text1->textCursor().selectedText(), longRow);
    EXPECT_EQ(form.GetCurrentLine(), 3);
    EXPECT_EQ(form.GetCurrentCol(), 1);
}

// Row positions count from 1; a row ends just after its last character.
TEST_F(ConsoleTest, RowBeginAndEnd) {
    frmLinuxConsole form;
    form.Fill(writeFile(("first\n" + QString(300, 'x') + "\n\nlast\n").toUtf8()), 1, "h", false);
    ASSERT_EQ(form.TotalRows(), 7);
    const struct {
        int row, begin, end;
    } rows[] = {{1, 1, 1},     {2, 2, 7},     {3, 8, 308},   {4, 309, 309}, {5, 310, 314},
                {6, 315, 315}, {7, 316, 316}, {8, 0, 0},     {0, 0, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(form.RowBegin(r.row), r.begin) << r.row;
        EXPECT_EQ(form.RowEnd(r.row), r.end) << r.row;
    }
}

TEST_F(ConsoleTest, EscClosesFromAnyControl) {
    for (int target = 0; target < 3; ++target) {
        frmLinuxConsole form;
        form.Fill(writeFile("a\n"), 1, "h", false);
        form.show();
        QWidget* widgets[] = {form.Text1, form.lbHeadline, &form};
        QTest::keyClick(widgets[target], Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible()) << target;
    }
}

// Shown by the commands: modal over the main window, titled by the server.
TEST_F(ConsoleTest, ShownModalOverTheMainWindow) {
    mainForm().cbServer->setItemText(0, "  web01 ");
    bool modal = false;
    QWidget* owner = nullptr;
    modLinux::SetConsoleObserver([&](frmLinuxConsole& form) {
        modal = form.isModal();
        owner = form.parentWidget();
        consoles.push_back({form.windowTitle(), form.lbHeadline->text(), form.Text1->toPlainText()});
    });
    modLinux::ShowLinuxConsole(writeFile("x\n"), 0, "network: arp cache", false);
    ASSERT_EQ(consoles.size(), 1u);
    EXPECT_EQ(consoles[0].title, " web01");
    EXPECT_TRUE(modal);
    EXPECT_EQ(owner, &mainForm());
}

} // namespace
