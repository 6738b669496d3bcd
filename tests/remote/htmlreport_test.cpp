// The HTML report builder: the section cut and markup, byte for byte, and
// the whole page from templates and a fixture output.
#include "remote_fixture.h"

#include "app/core/modHandleErr.h"
#include "app/remote/htmlreport.h"
#include "platform/shell/shell.h"
#include "support/datalimit.h"
#include "support/sanitizers.h"
#include "support/smalldisk.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>

#include <functional>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using modLinux::SectionText;

const QStringList kTrailer{"   ", "   ------", "   ", "   "};

class HtmlReportTest : public RemoteTest {
protected:
    void writeTemplates(bool head = true, bool block = true, bool close = true) {
        const QString folder = modLinux::ReportTemplatesFolder();
        QDir().mkpath(folder);
        if (head) write(folder + "/head.htp", "<HTML><TITLE>$Title</TITLE>\n<H1>$ServerName $ServerName</H1>\n");
        if (block) write(folder + "/sysinfo.htp", "<A NAME=\"%ANKER%\"></A><PRE>\n$SysInfo</PRE>\n");
        if (close) write(folder + "/closep.htp", "<P>$ZHQRelease</P>\n</HTML>\n");
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

TEST_F(HtmlReportTest, SectionCutAndMarkup) {
    const QString ps = "==:: CURRENTLY RUNNING PROCESSES ::==";
    const QString long144 = "   root " + QString(136, 'x');
    const QString long143 = long144.left(143);
    // Characters are code points: an emoji is one of them, never cut in two.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString emoji143 = "   root " + emoji + QString(134, 'x');
    const QString emoji146 = "   " + QString(140, 'x') + emoji + "yz";
    const struct {
        QString section;
        QStringList lines;
        QString expected;
    } cases[] = {
        // Underline of the heading's length beyond its indent, the last four lines dropped.
        {"-: Memory :-",
         QStringList{"   noise", "   -: Memory :-", "   MemTotal: 1 kB"} + kTrailer +
             QStringList{"   -: Next :-"},
         "   ____________\r\n   \r\n   -: Memory :-\r\n   MemTotal: 1 kB\r\n"},
        // Four content lines: heading only.
        {"-: Memory :-", QStringList{"   -: Memory :-"} + kTrailer,
         "   ____________\r\n   \r\n   -: Memory :-\r\n"},
        // ps's state flags in the heading line too.
        {"-: Memory :-", QStringList{"   S<sl -: Memory :- S<s", "   a"} + kTrailer,
         "   " + QString(21, '_') + "\r\n   \r\n   S'sl -: Memory :- S's\r\n   a\r\n"},
        // The underline counts characters.
        {"-: Memory :-", QStringList{"   -: Memory :- " + emoji, "   a"} + kTrailer,
         "   " + QString(14, '_') + "\r\n   \r\n   -: Memory :- " + emoji + "\r\n   a\r\n"},
        // Not there at all.
        {"-: Sound Card :-", QStringList{"   -: Memory :-", "   a"}, ""},
        // A line holding several headings starts only the first of them in
        // the table's order ("-: CPU Information :-" comes before "-: Memory :-").
        {"-: Memory :-", QStringList{"   -: CPU Information :- -: Memory :-", "   a"} + kTrailer, ""},
        {"-: Memory :-",
         QStringList{"   -: Memory :- -: CPU Information :-", "   a"} + kTrailer +
             QStringList{"   -: Memory :-", "   b"} + kTrailer,
         "   ____________\r\n   \r\n   -: Memory :-\r\n   b\r\n"},
        {"-: CPU Information :-", QStringList{"   -: Memory :- -: CPU Information :-", "   a"} + kTrailer,
         "   " + QString(34, '_') + "\r\n   \r\n   -: Memory :- -: CPU Information :-\r\n   a\r\n"},
        // A later heading line starts the section afresh.
        {"-: Memory :-",
         QStringList{"   -: Memory :-", "   old"} + QStringList{"   -: Memory :-", "   new"} + kTrailer,
         "   ____________\r\n   \r\n   -: Memory :-\r\n   new\r\n"},
        {ps, QStringList{"   " + ps, emoji143, emoji146} + kTrailer,
         "   " + QString(ps.size(), '_') + "\r\n   \r\n   " + ps + "\r\n" + emoji143 + "\r\n" +
             emoji146.left(145) + "...\r\n"},
        {ps,
         QStringList{"   " + ps, "   USER       PID %CPU %MEM    VSZ", long144, long143, "   root 2 S<sl x",
                     "   root 3 S<s y", "   root 4 <script>alert(1)</script> & \"q\""} +
             kTrailer,
         "   " + QString(ps.size(), '_') + "\r\n   \r\n   " + ps +
             "\r\n<B>   USER       PID %CPU %MEM    VSZ</B>\r\n" + long144 + "...\r\n" + long143 +
             "\r\n   root 2 S'sl x\r\n   root 3 S's y\r\n" +
             "   root 4 &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;q&quot;\r\n"},
        {"-: Service Startup Configuration :-",
         QStringList{"   -: Service Startup Configuration :-", "   sshd 0:off 1:off 2:on 3:on 5:on 6:off",
                     "   xinetd based services:", "   <b>:off"} +
             kTrailer,
         "   " + QString(35, '_') + "\r\n   \r\n   -: Service Startup Configuration :-\r\n" +
             "   sshd 0:off 1:off 2:<B><FONT COLOR=\"#00ae00\">on</FONT></B> 3:<B><FONT "
             "COLOR=\"#00ae00\">on</FONT></B> "
             "5:<B><FONT COLOR=\"#00ae00\">on</FONT></B> 6:off\r\n"
             "<A NAME=\"XinetdServices\"><B><FONT COLOR=\"#000080\">   xinetd based "
             "services:</FONT></B></A>\r\n"
             "   &lt;b&gt;:off\r\n"},
        {"-: BIOS Information :-",
         QStringList{"   -: BIOS Information :-", "   \tVendor: Acme", "   ___ table", "   \t-",
                     "   " + emoji + "Vendor"} +
             kTrailer,
         "   " + QString(22, '_') +
             "\r\n   \r\n   -: BIOS Information :-\r\n   Vendor: Acme\r\n   ___ table\r\n   -\r\n   "
             "Vendor\r\n"},
        {"-: Cache Information :-", QStringList{"   -: Cache Information :-", "   \tL1", "   \t-"} + kTrailer,
         "   " + QString(23, '_') + "\r\n   \r\n   -: Cache Information :-\r\n   L1\r\n\r\n"},
        {"-: /etc/passwd (file printout) :-",
         QStringList{"   -: /etc/passwd (file printout) :-", QString::fromUtf8("   müller:x:Straße Ärger")} +
             kTrailer,
         "   " + QString(33, '_') + "\r\n   \r\n   -: /etc/passwd (file printout) :-\r\n" +
             "   m&uuml;ller:x:Stra&szlig;e &Auml;rger\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SectionText(c.lines, c.section).toStdString(), c.expected.toStdString());
}

TEST_F(HtmlReportTest, WholePageFromTheTemplates) {
    writeTemplates();
    mainForm().cbServer->setItemText(0, "web<01>");
    QByteArray output;
    for (const modLinux::ReportSection& s : modLinux::ReportSections())
        output += "   " + s.heading.toUtf8() + "\r\n   line of " + s.anchor.toUtf8() + "\r\n   \r\n   --\r\n   \r\n   \r\n";
    write(modLinux::SysInfoOutputFile(), output);
    zhq::shell::Recorder shell;
    const QString report = dataFolder() + "/Reports/SysInfoReport-X.html";
    modLinux::CreateHTMLReport(report);
    const QString page = QString::fromUtf8(readAll(report));
    EXPECT_TRUE(page.startsWith("<HTML><TITLE>SysInfo Report web&lt;01&gt;</TITLE>\r\n<H1>web&lt;01&gt; web&lt;01&gt;</H1>\r\n"))
        << page.left(200).toStdString();
    int anchors = 0;
    for (const modLinux::ReportSection& s : modLinux::ReportSections()) {
        anchors += page.count("<A NAME=\"" + s.anchor + "\"></A><PRE>\r\n");
        // (the hardware tables drop the fourth character of each line)
        EXPECT_TRUE(page.contains("ine of " + s.anchor + "\r\n</PRE>\r\n")) << s.anchor.toStdString();
    }
    EXPECT_EQ(anchors, 49);
    // The page, byte for byte: the head, one block per section, the footer.
    QString expected =
        "<HTML><TITLE>SysInfo Report web&lt;01&gt;</TITLE>\r\n<H1>web&lt;01&gt; web&lt;01&gt;</H1>\r\n";
    const QStringList lines = modLinux::ReadTextLines(modLinux::SysInfoOutputFile());
    for (const modLinux::ReportSection& s : modLinux::ReportSections())
        expected +=
            "<A NAME=\"" + s.anchor + "\"></A><PRE>\r\n" + SectionText(lines, s.heading) + "</PRE>\r\n";
    expected += "<P>" + modLinux::ReportReleaseText() + "</P>\r\n</HTML>\r\n";
    EXPECT_EQ(page.toStdString(), expected.toStdString());
    EXPECT_TRUE(modLinux::ReportReleaseText().startsWith("created with Talvenor "));
    EXPECT_EQ(QFile::permissions(report) & 0x0077, 0); // the user's alone
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_EQ(shell.requests[0].target, report);
    EXPECT_TRUE(shownBoxes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(report + ".tmp"));
}

// Output whose lines hold many headings at once, the first one all 49: each
// line of sysinfo.txt appears in the page at most once, so the page stays
// about as long as the output.
TEST_F(HtmlReportTest, EachLineOfTheOutputAppearsInThePageAtMostOnce) {
    writeTemplates();
    const std::vector<modLinux::ReportSection>& sections = modLinux::ReportSections();
    QStringList lines;
    const auto add = [&](const QString& text) {
        lines << QString("   #%1# ").arg(lines.size(), 4, 10, QChar('0')) + text;
    };
    QString all;
    for (auto s = sections.rbegin(); s != sections.rend(); ++s)
        all += s->heading + " ";
    add(all);
    for (int i = 0; i < 6; ++i)
        add("content");
    for (const modLinux::ReportSection& section : sections) {
        add(section.heading);
        for (int i = 0; i < 6; ++i)
            add("content");
    }
    write(modLinux::SysInfoOutputFile(), lines.join("\r\n").toUtf8() + "\r\n");
    zhq::shell::Recorder shell;
    const QString report = dataFolder() + "/Reports/SysInfoReport-X.html";
    modLinux::CreateHTMLReport(report);
    const QString page = QString::fromUtf8(readAll(report));
    ASSERT_TRUE(page.endsWith("</HTML>\r\n"));
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_LE(page.count(QString("#%1#").arg(i, 4, 10, QChar('0'))), 1)
            << lines[i].left(60).toStdString();
    // Every section starts at its own heading line.
    for (const modLinux::ReportSection& s : sections)
        EXPECT_TRUE(page.contains(QRegularExpression("NAME=\"" + s.anchor +
                                                     "\"></A><PRE>\r\n   _+\r\n   \r\n   #\\d{4}# " +
                                                     QRegularExpression::escape(s.heading))))
            << s.anchor.toStdString();
    EXPECT_LT(page.size(), 3 * lines.join("\r\n").size());
}

// Where the desktop cannot show the page, the user learns where it lies:
// a refusing opener, and the desktop's own xdg-open finding no program.
TEST_F(HtmlReportTest, APageTheDesktopCannotShowIsNamed) {
    writeTemplates();
    write(modLinux::SysInfoOutputFile(), "   -: Memory :-\r\n");
    const QString report = dataFolder() + "/Reports/SysInfoReport-X.html";
    const QString bin = scratch() + "/bin";
    const QByteArray path = qgetenv("PATH");
    const QStringList told{
        "The sysinfo html report has been created, but no program could be started to show "
        "it.     \r\n\r\nThe report lies in:\r\n" +
        report + "     "};
    const struct {
        int xdgOpenExit; // -1: a recorder that refuses
        QStringList boxes;
    } cases[] = {{-1, told}, {0, {}}, {3, told}};
    for (const auto& c : cases) {
        clearUiRecord();
        if (c.xdgOpenExit < 0) {
            zhq::shell::Recorder refusing(false);
            modLinux::CreateHTMLReport(report);
            EXPECT_EQ(refusing.requests.size(), 1u);
        } else {
            write(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" > \"$0.called\"\ntouch \"$0.done\"\nexit " +
                                         QByteArray::number(c.xdgOpenExit) + "\n");
            QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("PATH", QFile::encodeName(bin) + ":" + path);
            QFile::remove(bin + "/xdg-open.called");
            QFile::remove(bin + "/xdg-open.done");
            modLinux::CreateHTMLReport(report);
            qputenv("PATH", path);
            // xdg-open answers after a while; the box comes with its answer.
            QDeadlineTimer deadline(20000);
            while (!deadline.hasExpired() &&
                   (uiRecord().size() < size_t(c.boxes.size()) || !QFile::exists(bin + "/xdg-open.done")))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            EXPECT_EQ(readAll(bin + "/xdg-open.called"), QUrl::fromLocalFile(report).toEncoded() + "\n");
        }
        EXPECT_EQ(shownBoxes(), c.boxes) << c.xdgOpenExit;
        EXPECT_TRUE(readAll(report).endsWith("</HTML>\r\n"));
    }
}

// The two steps the page is made of, each on its own.
TEST_F(HtmlReportTest, HeadAndSectionSteps) {
    writeTemplates();
    write(modLinux::SysInfoOutputFile(),
          "   -: Memory :-\r\n   MemTotal: 1 kB\r\n   \r\n   --\r\n   \r\n   \r\n   -: Next :-\r\n");
    const QString file = scratch() + "/page.html";
    const struct {
        QString server;
        QByteArray before;
        std::function<void()> step;
        QString after; // "%1": the day and time of the step
    } cases[] = {
        // The head: markup characters escaped, nothing more.
        {QString::fromUtf8("Müller & <Söhne> \"1\""), "<T>$Title</T>\n$ServerName|$ServerName\r\n$DateTime\n",
         [&] { modLinux::UpdateHTMLHead(file); },
         QString::fromUtf8(
             "<T>SysInfo Report Müller &amp; &lt;Söhne&gt; &quot;1&quot;</T>\r\n"
             "Müller &amp; &lt;Söhne&gt; &quot;1&quot;|Müller &amp; &lt;Söhne&gt; &quot;1&quot;\r\n%1\r\n")},
        {"web01", "no placeholders", [&] { modLinux::UpdateHTMLHead(file); }, "no placeholders\r\n"},
        // One section's block appended after what the file holds.
        {"web01", "<HTML>\r\n", [&] { modLinux::AppendSysInfoSection(file, "-: Memory :-", "memory"); },
         "<HTML>\r\n<A NAME=\"memory\"></A><PRE>\r\n   ____________\r\n   \r\n   -: Memory :-\r\n"
         "   MemTotal: 1 kB\r\n</PRE>\r\n"},
        {"web01", "", [&] { modLinux::AppendSysInfoSection(file, "-: Sound Card :-", "SoundCard"); },
         "<A NAME=\"SoundCard\"></A><PRE>\r\n</PRE>\r\n"},
    };
    for (const auto& c : cases) {
        mainForm().cbServer->setItemText(0, c.server);
        write(file, c.before);
        const QDateTime start = QDateTime::currentDateTime();
        c.step();
        const QString end = modLinux::ReportDateTime(QDateTime::currentDateTime());
        const QString page = QString::fromUtf8(readAll(file));
        const auto at = [&](const QString& when) { return QString(c.after).replace("%1", when).toStdString(); };
        if (page.toStdString() != at(end)) { // the minute may have turned during the step
            EXPECT_EQ(page.toStdString(), at(modLinux::ReportDateTime(start)));
        }
        EXPECT_FALSE(QFileInfo::exists(file + ".tmp"));
    }
    // Appending to a full device fails as a full disk.
    EXPECT_THROW(modLinux::AppendSysInfoSection("/dev/full", "-: Memory :-", "memory"), std::exception);
    EXPECT_EQ(Err().Number, errDiskFull);
    Err().Clear();
}

// The Reports folder on a small file system of its own with only a few
// blocks left: every write of the report is checked, the error capture
// reports the full disk, the page is not opened and sysinfo.txt keeps its
// bytes. Mounting needs root.
TEST_F(HtmlReportTest, FullDisk) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const QString reports = dataFolder() + "/Reports";
    const QString report = reports + "/SysInfoReport-X.html";
    QByteArray output; // about 20 KB
    for (const modLinux::ReportSection& s : modLinux::ReportSections()) {
        output += "   " + s.heading.toUtf8() + "\r\n";
        for (int i = 0; i < 5; ++i)
            output += "   " + QByteArray(60, 'a' + i) + "\r\n";
    }
    const struct {
        const char* name;
        int freeBlocks;
        bool indented;       // sysinfo.txt as the run hands it over
        QByteArray previous; // a whole report of the same name made before
        std::function<void()> step;
    } cases[] = {
        {"indent", 1, false, {}, [] { modLinux::AddLeftSpace(modLinux::SysInfoOutputFile()); }},
        {"head", 1, true, {}, [&] { modLinux::CreateHTMLReport(report); }},
        {"sections", 2, true, {}, [&] { modLinux::CreateHTMLReport(report); }},
        {"over an earlier report", 2, true, "<HTML>earlier</HTML>\r\n",
         [&] { modLinux::CreateHTMLReport(report); }},
    };
    int reportsShown = 0;
    modHandleErr::SetErrorReportPresenter([&] { ++reportsShown; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zhqtest::SmallDisk disk(reports, 128);
        if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
        writeTemplates();
        const QByteArray sysinfo = c.indented ? output : QByteArray(output).replace("\r\n   ", "\r\n").mid(3);
        write(modLinux::SysInfoOutputFile(), sysinfo);
        if (!c.previous.isEmpty()) write(report, c.previous);
        struct statvfs fs {};
        ASSERT_EQ(::statvfs(QFile::encodeName(reports).constData(), &fs), 0);
        write(reports + "/filler",
              QByteArray(qsizetype(fs.f_bavail - c.freeBlocks) * qsizetype(fs.f_bsize), 'f'));
        zhq::shell::Recorder shell;
        reportsShown = 0;
        EventHandler(QStringLiteral("Mainfrm.mnuSysInfoReport_Click"), {}, c.step);
        EXPECT_EQ(reportsShown, 1);
        EXPECT_EQ(modHuntERR31::SavedError().Number, errDiskFull);
        EXPECT_TRUE(shell.requests.empty());
        EXPECT_EQ(readAll(modLinux::SysInfoOutputFile()), sysinfo);
        // No cut page among the reports, no part of one anywhere: an earlier
        // report of the name keeps its bytes.
        EXPECT_EQ(QFile::exists(report), !c.previous.isEmpty());
        EXPECT_EQ(readAll(report), c.previous);
        QStringList left = QDir(reports).entryList(QDir::Files | QDir::Hidden);
        left.removeOne(QFileInfo(report).fileName());
        EXPECT_EQ(left, (QStringList{"filler", "sysinfo.txt"}));
    }
    modHandleErr::SetErrorReportPresenter(nullptr);
}

// An output many times the memory the run may take is indented a piece at a
// time: AddLeftSpace in a process of its own under a data limit.
TEST_F(HtmlReportTest, LargeOutputIsIndentedInPieces) {
    if (const char* why = zhqtest::dataLimitSkipReason()) GTEST_SKIP() << why;
    constexpr qint64 kOutput = 192ll << 20;
    const QString file = scratch() + "/sysinfo.txt";
    QDir().mkpath(scratch());
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(out.write("line one\n  two\n"));
        ASSERT_TRUE(out.resize(kOutput)); // the rest sparse: one long line of NULs, no disk needed
    }
    QProcess run;
    run.setProgram(ZHQ_LEFTSPACE_RUN);
    run.setArguments({file});
    // The indenting takes a few MiB; the output read whole would take more than the file.
    zhqtest::limitData(run, 96 << 20);
    run.start();
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
    QFile indented(file);
    ASSERT_TRUE(indented.open(QIODevice::ReadOnly));
    // Three blanks and a CR before each of the three line ends, the last one added.
    EXPECT_EQ(indented.size(), kOutput + 4 + 4 + 5);
    EXPECT_EQ(indented.read(27), QByteArray("   line one\r\n     two\r\n   \0", 27));
    ASSERT_TRUE(indented.seek(kOutput + 13 - 3));
    EXPECT_EQ(indented.read(3), QByteArray("\0\r\n", 3));
}

TEST_F(HtmlReportTest, MissingTemplatesAndOutput) {
    writeTemplates(false, true, false);
    zhq::shell::Recorder shell;
    const QString report = dataFolder() + "/Reports/r.html";
    modLinux::CreateHTMLReport(report);
    ASSERT_EQ(uiRecord().size(), 1u);
    EXPECT_EQ(uiRecord()[0].title, " HTML Template('s) missing!");
    EXPECT_EQ(uiRecord()[0].text,
              "Talvenor: a SysInfo HTML-Report can not be created because        \r\nthe following HTML "
              "Template('s) is/are missed in the templates subdirectory...\r\n\r\nhead.htp\rclosep.htp\r\r\n"
              "Please reinstall Talvenor to solve this problem.");
    writeTemplates();
    clearUiRecord();
    modLinux::CreateHTMLReport(report);
    EXPECT_EQ(shownBoxes(), QStringList{"The execution of the sysinfo shell script has failed,     \r\ntherefore it "
                                        "is  not possible to generate a sysinfo     \r\nhtml report."});
    EXPECT_FALSE(QFile::exists(report));
    EXPECT_TRUE(shell.requests.empty());
}

TEST_F(HtmlReportTest, MonthsLinesAndLeftSpace) {
    EXPECT_EQ(modLinux::strMonth(0), "");
    EXPECT_EQ(modLinux::strMonth(1), "JAN");
    EXPECT_EQ(modLinux::strMonth(12), "DEC");
    EXPECT_EQ(modLinux::strMonth(13), "");
    const QString file = scratch() + "/sysinfo.txt";
    const struct {
        QByteArray bytes;
        QStringList lines;   // as the builder reads them
        QByteArray indented; // after AddLeftSpace, and again after a second one
    } cases[] = {
        // CR LF is one line end, as LF and a lone CR are.
        {"a\n   b\n\nc\r\n", {"a", "   b", "", "c"}, "   a\r\n   b\r\n   \r\n   c\r\n"},
        {"a\r\n\r\nb\rc", {"a", "", "b", "c"}, "   a\r\n   \r\n   b\r\n   c\r\n"},
        // A UTF-8 byte-order mark at the start is dropped, also before Windows-1252 text.
        {"\xEF\xBB\xBF"
         "a\xC3\xA4\n",
         {QString::fromUtf8("a\xC3\xA4")},
         "   a\xC3\xA4\r\n"},
        {"\xEF\xBB\xBF"
         "a\xE4\n",
         {QString::fromUtf8("a\xC3\xA4")},
         "   a\xE4\r\n"},
    };
    for (const auto& c : cases) {
        write(file, c.bytes);
        EXPECT_EQ(modLinux::ReadTextLines(file), c.lines) << c.bytes.toStdString();
        modLinux::AddLeftSpace(file);
        EXPECT_EQ(readAll(file), c.indented);
        modLinux::AddLeftSpace(file);
        EXPECT_EQ(readAll(file), c.indented);
    }
    EXPECT_FALSE(QFileInfo::exists(file + ".tmp"));
    // The file is indented a piece of 256 KiB at a time: lines and line ends
    // across the pieces' borders, short lines, lines that have their blanks.
    const QByteArray piece(256 << 10, 'x');
    const std::pair<QByteArray, QByteArray> pieces[] = {
        {piece.left(piece.size() - 1) + "\r\ny", "   " + piece.left(piece.size() - 1) + "\r\n   y\r\n"},
        {piece.left(piece.size() - 1) + "\r\r\n", "   " + piece.left(piece.size() - 1) + "\r\n   \r\n"},
        {piece.left(piece.size() - 2) + "\n  " + "  z",
         "   " + piece.left(piece.size() - 2) + "\r\n    z\r\n"},
        {"ab", "   ab\r\n"},
        {"  x\n   \n \r", "     x\r\n   \r\n    \r\n"},
        {"", ""},
    };
    for (const auto& [bytes, indented] : pieces) {
        write(file, bytes);
        modLinux::AddLeftSpace(file);
        EXPECT_EQ(readAll(file), indented) << bytes.right(8).toStdString();
    }

    // The release text holds the whole short date, also where it has blanks.
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    const QString date = QLocale().toString(
        QFileInfo(QCoreApplication::applicationFilePath()).lastModified().date(), QLocale::ShortFormat);
    EXPECT_TRUE(date.contains(' ')) << date.toStdString();
    EXPECT_TRUE(modLinux::ReportReleaseText().endsWith(" (" + date + ")"));
    QLocale::setDefault(QLocale::c());
}

} // namespace
