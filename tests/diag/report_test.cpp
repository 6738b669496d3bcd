// The whole report, byte for byte, from a root with kernel facts and one
// without; the file list and the log copies.
#include "diag/engine/Folders.h"
#include "diag/engine/GetFileVer.h"
#include "diag/engine/Messages.h"
#include "diag/engine/PrinterInfos.h"
#include "diag/engine/Probes.h"
#include "diag/engine/Report.h"
#include "diag/engine/SystemFacts.h"

#include "diagfixture.h"
#include "registry/hivefixture.h"
#include "support/smalldisk.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

using namespace kestrim;

namespace {

void writeFile(const QString& path, const QByteArray& bytes, const QDateTime& when = QDateTime()) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(bytes);
    f.close();
    if (when.isValid()) {
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The head of an ELF file without sections: a program or library that
// carries no version note.
QByteArray elfWithoutSections() {
    QByteArray head(64, '\0');
    head.replace(0, 6, QByteArray("\x7f" "ELF\x02\x01", 6));
    return head;
}

class DiagReport : public HiveTest {
protected:
    void SetUp() override {
        HiveTest::SetUp();
        QLocale::setDefault(QLocale::c());
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            qunsetenv(name);
        m_printers = PrinterInfos::setDestinationSource([] { return QList<PrinterInfos::Destination>(); });
        m_program = m_dir.filePath("bin");
        m_data = m_dir.filePath("data");
        QDir().mkpath(m_program);
        QDir().mkpath(m_data);
        takeRecordedMessages();
    }
    void TearDown() override {
        PrinterInfos::setDestinationSource(m_printers);
        QLocale::setDefault(QLocale::system());
        HiveTest::TearDown();
    }

    ReportEnvironment environment() const {
        ReportEnvironment env;
        env.dataFolder = m_data;
        env.programFolder = m_program;
        ExecutableCaptions(m_program, env.releaseCaption, env.dateCaption);
        env.screenSize = QSize(1280, 1024);
        env.colorBits = 24;
        env.refreshRate = 60;
        env.now = QDateTime(QDate(2026, 12, 13), QTime(15, 4, 31));
        return env;
    }

    // The golden report with this machine's own values put in.
    QByteArray golden(const char* name) const {
        QByteArray text = readFile(QStringLiteral(ZHQ_TEST_FIXTURES "/diag/golden/") + QLatin1String(name));
        text.replace("@SYSTEM@", GetSystemDir().toLower().toUtf8());
        text.replace("@PROGRAM@", m_program.toLower().toUtf8());
        text.replace("@LANGUAGE@", RegionSettings::GetUserLanguage().toUtf8());
        text.replace("@USER@", WorkstationInfos::GetLogonUserName().toUtf8());
        text.replace("@ADMIN@", IsAdmin::GetIsAdminText().toUtf8());
        return text;
    }

    void compare(const char* name) {
        const QString report = ReportPath(m_data);
        ASSERT_TRUE(WriteReport(report, environment()));
        const QByteArray written = readFile(report);
        if (qEnvironmentVariableIsSet("KESTRIM_WRITE_GOLDEN")) {
            QByteArray generic = written;
            generic.replace(GetSystemDir().toLower().toUtf8(), "@SYSTEM@");
            generic.replace(m_program.toLower().toUtf8(), "@PROGRAM@");
            QFile out(QStringLiteral(ZHQ_TEST_FIXTURES "/diag/golden/") + QLatin1String(name));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(generic);
        }
        EXPECT_EQ(written.toStdString(), golden(name).toStdString());
    }

    QTemporaryDir m_dir;
    QString m_program, m_data;
    PrinterInfos::DestinationSource m_printers;
};

void placeFiles(const QString& program, const QString& data) {
    const QDateTime when(QDate(2026, 3, 14), QTime(9, 26, 53));
    writeFile(program + "/zhq", "not a program", when);
    writeFile(program + "/empty.cfg", "", QDateTime(QDate(2026, 1, 2), QTime(0, 0)));
    writeFile(program + "/.hidden.so", "x", when);
    writeFile(program + "/kestrim.fdp",
              "zhq              Talvenor\r\n"
              "empty.cfg        settings,missing.so.1     a library\r\n"
              ".hidden.so       hidden\r\n");
    writeFile(data + "/debug.txt", "first line\r\nsecond line\rthird line\nlast without end");
}

} // namespace

TEST_F(DiagReport, GoldenWithKernelFacts) {
    FixtureMachine machine("intel-ws");
    gbWMIAvailable = true;
    placeFiles(m_program, m_data);
    compare("intel-ws.txt");
    EXPECT_TRUE(takeRecordedMessages().isEmpty());
}

TEST_F(DiagReport, GoldenWithoutKernelFacts) {
    ScopedFactsRoot root(diagRoot("nosys"));
    gbWMIAvailable = WMI_Available();
    ASSERT_FALSE(gbWMIAvailable);
    writeFile(m_data + "/error.txt", "Error 91 in frmMain\r\n");
    compare("nosys.txt"); // no zhq, no list, no debug log
    const auto boxes = takeRecordedMessages();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, " Kestrim");
    EXPECT_EQ(boxes[0].text, "The Talvenor\r\nfile dependencies list (kestrim.fdp)       \r\ncould not be found!");
}

TEST_F(DiagReport, AReportIsReplacedNotAppended) {
    ScopedFactsRoot root(diagRoot("nosys"));
    const QString report = ReportPath(m_data);
    // The earlier report is NUL bytes, which no path, name or environment
    // value in a report can hold.
    writeFile(report, QByteArray(100000, '\0'));
    ASSERT_TRUE(WriteReport(report, environment()));
    const QByteArray written = readFile(report);
    EXPECT_TRUE(written.startsWith("[Operating System]\r\n"));
    const qsizetype old = written.indexOf('\0');
    EXPECT_EQ(old, -1) << "the earlier report's bytes stayed: "
                       << written.mid(std::max<qsizetype>(0, old - 300), 400).toStdString();
    EXPECT_FALSE(WriteReport(m_dir.filePath("no/such/folder/kestrim.txt"), environment()));
}

// On a full disk the earlier report stays as it was: the writer answers
// false, and a silent run of the program ends with exit code 1.
TEST_F(DiagReport, AFullDiskKeepsTheEarlierReport) {
    ScopedFactsRoot root(diagRoot("nosys"));
    const QString data = m_dir.filePath("small");
    zhqtest::SmallDisk disk(data, 64);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString report = ReportPath(data);
    const QByteArray earlier = "[Operating System]\r\nThe report support asked for last week.\r\n";
    writeFile(report, earlier);
    disk.fill();
    ReportEnvironment env = environment();
    env.dataFolder = data;
    EXPECT_FALSE(WriteReport(report, env));
    EXPECT_EQ(readFile(report), earlier);

    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        headless.remove(name);
    headless.insert("ZHQ_DATA", data);
    headless.insert("ZHQ_REGISTRY", m_dir.filePath("config/registry.db"));
    QProcess run;
    run.setProcessEnvironment(headless);
    run.start(ZHQ_BIN_DIR "/kestrim", {"/s"});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 1) << run.readAllStandardError().constData();
    EXPECT_EQ(readFile(report), earlier);
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden), QStringList({"filler", "kestrim.txt"}));
}

TEST_F(DiagReport, WithoutAScreenItsLinesAreLeftOut) {
    ScopedFactsRoot root(diagRoot("nosys"));
    ReportEnvironment env = environment();
    env.screenSize.reset();
    env.colorBits.reset();
    env.refreshRate.reset();
    const QStringList lines = BuildReport(env);
    const qsizetype card = lines.indexOf("[Graphic Card]");
    ASSERT_GE(card, 0);
    EXPECT_TRUE(lines[card + 1].startsWith("Video Card Model"));
    EXPECT_TRUE(lines[card + 2].startsWith("Chip Set"));
    EXPECT_EQ(lines[card + 3], "");
    EXPECT_EQ(lines[card + 4], "[Printer]");
    env.colorBits = 16; // one probe answered, the others still left out
    EXPECT_TRUE(BuildReport(env).contains(ReportLine("Color Depth", "65536 Farben (High Color)")));
    EXPECT_FALSE(BuildReport(env).join('\n').contains("Resolution"));
}

TEST(DiagFiles, RecordsOfTheDependencyList) {
    const struct {
        const char* text;
        QStringList records;
    } cases[] = {{"a.dll,b.dll\r\n", {"a.dll", "b.dll"}},
                 {"   padded.dll      note\r\n", {"padded.dll      note"}},
                 {"\"q.dll            with, comma\",next\r\n", {"q.dll            with, comma", "next"}},
                 {"\r\n,,\r\nlast", {"last"}},
                 {"", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(DependencyRecords(c.text), c.records) << c.text;
}

TEST(DiagFiles, LinesOfTheFileList) {
    QLocale::setDefault(QLocale::c());
    QTemporaryDir dir;
    const QString program = dir.path();
    const QDateTime when(QDate(2008, 12, 24), QTime(13, 45, 10));
    writeFile(program + "/zhq", QByteArray(1234567, 'z'), when);
    writeFile(program + "/averyveryverylongname.bin", "x", when);
    writeFile(program + "/averyveryverylong", "x", when);
    // A file of the system folder that is also here is listed once, from
    // here; empty, it is no library and has no version.
    writeFile(program + "/libc.so.6", "", when);
    writeFile(program + "/kestrim.fdp", "zhq              main, nothing.so\r\naveryveryverylongname.bin\r\nlibc.so.6\r\nlibm.so.6\r\n");
    const QStringList lines = CheckFiles(program);
    ASSERT_EQ(lines.size(), 5);
    const QString stamp = "2008-12-24   13:45:10"; // the C locale's short date has blanks: ISO instead
    EXPECT_EQ(lines[0].toStdString(), QString("zhq              main   " + QString(19, ' ') + stamp + QString(22 - 19, ' ') + "1,234,567").toStdString());
    EXPECT_EQ(lines[1].toStdString(), QString("nothing.so       [             ]   File not found!").toStdString());
    EXPECT_EQ(lines[2].toStdString(), QString("averyveryverylongname.bin   " + QString(19, ' ') + stamp + QString(3, ' ') + "1").toStdString());
    EXPECT_EQ(lines[3].toStdString(), QString("libc.so.6           " + QString(19, ' ') + stamp + QString(3, ' ')).toStdString());
    // From the system folder: its version from the name the library resolves to.
    const QFileInfo libm(AddTrailingBackslash(GetSystemDir()) + "libm.so.6");
    ASSERT_TRUE(libm.exists());
    EXPECT_TRUE(lines[4].startsWith("libm.so.6           " + GetFileVer::GetFileVersionText(libm.filePath()).leftJustified(19)))
        << qPrintable(lines[4]);
    EXPECT_TRUE(lines[4].mid(39, 24).contains(":")) << qPrintable(lines[4]);
    QLocale::setDefault(QLocale::system());
}

TEST(DiagFiles, VersionTextsAndNotes) {
    EXPECT_EQ(GetFileVer::versionText(2u << 16, 0), "2.0.0");
    EXPECT_EQ(GetFileVer::versionText(1u << 16 | 2, 3u << 16 | 4), "1.2.3.4");
    EXPECT_EQ(GetFileVer::versionText(65535u << 16 | 65535, 65535u << 16 | 65535), "65535.65535.65535.65535");
    EXPECT_EQ(GetFileVer::LoWord(0x00020001), 1);
    EXPECT_EQ(GetFileVer::HiWord(0x00020001), 2);
    EXPECT_EQ(GetFileVer::BufferToString("abcdef", 3), "abc");
    EXPECT_EQ(GetFileVer::BufferToString("abc", 0), "");
    EXPECT_EQ(GetFileVer::PointerToString("abc\0def"), "abc");

    // The built program and libraries carry their notes.
    EXPECT_EQ(GetFileVer::GetFileVersionText(ZHQ_BIN_DIR "/zhq"), "1.0.0");
    EXPECT_EQ(GetFileVer::GetFileVersionText(ZHQ_BIN_DIR "/kestrim"), "2.0.2.0");
    EXPECT_EQ(GetFileVer::GetFileVersionText(ZHQ_BIN_DIR "/libplovette.so"), "1.0.0");
    EXPECT_EQ(GetFileVer::GetFileVersionText(ZHQ_BIN_DIR "/libtamblin.so"), "1.0.0");
    EXPECT_EQ(GetFileVer::GetFileDescription(ZHQ_BIN_DIR "/kestrim"), "ZHQ Setup Diagnostic");
    EXPECT_EQ(GetFileVer::GetFileDescription(""), "");

    // A library without a note takes the numbers of the file its name leads to.
    QTemporaryDir dir;
    writeFile(dir.filePath("libfoo.so.3.2.1"), elfWithoutSections());
    ASSERT_TRUE(QFile::link("libfoo.so.3.2.1", dir.filePath("libfoo.so.3")));
    EXPECT_EQ(GetFileVer::GetFileVersionText(dir.filePath("libfoo.so.3")), "3.2.1.0");
    writeFile(dir.filePath("readme.txt"), "text");
    EXPECT_EQ(GetFileVer::GetFileVersionText(dir.filePath("readme.txt")), "");
    EXPECT_EQ(GetFileVer::GetFileVersionText(dir.filePath("missing")), "");
}

TEST(DiagFiles, OnlyProgramsAndLibrariesOfAPackageTakeItsVersion) {
    // The installed package: its data files carry no version of their own.
    QTemporaryDir root;
    const QString folder = root.filePath("usr/lib/zhq");
    QDir().mkpath(folder);
    QDir().mkpath(root.filePath("var/lib/dpkg/info"));
    const struct {
        const char* name;
        QByteArray content;
        const char* version;
    } files[] = {{"kestrim.fdp", "zhq              Talvenor\r\n", ""},
                 {"ZHQ.dat", QByteArray("\x00\x01\x02\x03" "data", 8), ""},
                 {"tips.tdy", "A tip.\r\n", ""},
                 {"zhqfile.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n", ""},
                 {"runsetup", elfWithoutSections(), "1.0.0"},
                 {"libhelper.so", elfWithoutSections(), "1.0.0"}};
    QByteArray list;
    for (const auto& f : files) {
        writeFile(folder + "/" + f.name, f.content);
        list += (folder + "/" + f.name).toUtf8() + "\n";
    }
    writeFile(root.filePath("var/lib/dpkg/info/zhq.list"), list);
    writeFile(root.filePath("var/lib/dpkg/status"),
              "Package: zhq\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1.0.0-1\n\n");
    ScopedFactsRoot facts(root.path());
    for (const auto& f : files)
        EXPECT_EQ(GetFileVer::GetFileVersionText(folder + "/" + f.name), f.version) << f.name;
}

TEST(DiagFiles, PackagedFilesTakeTheirPackagesVersion) {
    const struct {
        const char* package;
        const char* upstream;
    } versions[] = {{"3.40.1-2+deb12u1", "3.40.1"}, {"2:8.39-15", "8.39"}, {"1.0.18", "1.0.18"},
                    {"6.4.2+dfsg-10", "6.4.2+dfsg"}, {"1:2.3-4-1", "2.3-4"}};
    for (const auto& v : versions)
        EXPECT_EQ(GetFileVer::upstreamVersion(v.package), v.upstream) << v.package;
    {
        ScopedFactsRoot root(diagRoot("intel-ws"));
        const QString lib = "/usr/lib/x86_64-linux-gnu/";
        EXPECT_EQ(GetFileVer::packageVersion(lib + "libsqlite3.so.0"), "3.40.1");
        EXPECT_EQ(GetFileVer::packageVersion(lib + "libc.so.6"), "2.36"); // the package names /lib
        EXPECT_EQ(GetFileVer::packageVersion(lib + "libpcre.so.3"), "8.39");
        EXPECT_EQ(GetFileVer::packageVersion(lib + "libzip.so.4"), ""); // removed, its list kept
        EXPECT_EQ(GetFileVer::packageVersion(lib + "libnobody.so.1"), "");
    }
    // This machine: a library the package manager installed shows the
    // version of its package, not the numbers of its name (0.8.6).
    QProcess query;
    query.start("dpkg-query", {"-W", "-f", "${Version}", "libsqlite3-0"});
    if (!query.waitForFinished(30000) || query.exitCode() != 0) GTEST_SKIP() << "no package manager here";
    const QString library = AddTrailingBackslash(GetSystemDir()) + "libsqlite3.so.0";
    EXPECT_EQ(GetFileVer::GetFileVersionText(library),
              GetFileVer::upstreamVersion(QString::fromUtf8(query.readAllStandardOutput())));
    EXPECT_FALSE(GetFileVer::GetFileVersionText(library).startsWith("0."));
    // The program's own files keep the numbers of their notes.
    EXPECT_EQ(GetFileVer::GetFileVersionText(ZHQ_BIN_DIR "/zhq"), "1.0.0");
}

TEST(DiagFiles, LogsAreCopiedLineByLine) {
    QTemporaryDir dir;
    const auto copied = [&](const QString& name) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(CopyLog(dir.filePath(name), out));
        return out.data();
    };
    // LF, CR LF and a lone CR each end a line; the bytes are kept as they
    // are, also those that are no UTF-8.
    writeFile(dir.filePath("log.txt"), "a\r\nb\rc\n\nd\xe9\xff");
    EXPECT_EQ(copied("log.txt"), QByteArray("a\r\nb\r\nc\r\n\r\nd\xe9\xff\r\n"));
    // But no other control character reaches the report: C0 and DEL show as
    // their pictures, C1 controls and the line and paragraph separators as
    // U+FFFD; a no-break space, a dash and a sequence cut short are kept.
    writeFile(
        dir.filePath("controls.txt"),
        QByteArrayLiteral(
            "\x1b[1mbold\x07\t\x00\x7f\r\nx\xc2\x85y\xe2\x80\xa8z\xe2\x80\xa9\xc2\xa0\xe2\x80\x94\xe2\x80"));
    EXPECT_EQ(copied("controls.txt").toStdString(),
              "␛[1mbold␇␉␀␡\r\nx\xef\xbf\xbdy\xef\xbf\xbdz\xef\xbf\xbd\xc2\xa0\xe2\x80\x94\xe2\x80\r\n");
    writeFile(dir.filePath("end.txt"), "a\r\n");
    EXPECT_EQ(copied("end.txt"), "a\r\n");
    writeFile(dir.filePath("empty.txt"), "");
    EXPECT_EQ(copied("empty.txt"), "");
    writeFile(dir.filePath(".dot.txt"), "a");
    EXPECT_EQ(copied(".dot.txt"), "File not found!\r\n");
    EXPECT_EQ(copied("none.txt"), "File not found!\r\n");
    // The log is read a piece at a time: a CR LF split between two pieces
    // ends one line, and a line longer than a piece stays whole.
    for (const qsizetype at : {qsizetype(1 << 20) - 1, qsizetype(1 << 20)}) {
        QByteArray big(3 << 20, 'x');
        big[at] = '\r';
        big[at + 1] = '\n';
        writeFile(dir.filePath("big.txt"), big);
        EXPECT_EQ(copied("big.txt"), big + "\r\n") << at;
    }
    // A separator or a C1 control cut between two pieces is one all the same.
    for (const qsizetype at : {qsizetype(1 << 20) - 2, qsizetype(1 << 20) - 1}) {
        for (const QByteArray& control : {QByteArray("\xe2\x80\xa9"), QByteArray("\xc2\x9b")}) {
            QByteArray big(2 << 20, 'x');
            big.replace(at, control.size(), control);
            writeFile(dir.filePath("big.txt"), big);
            QByteArray expected = big;
            expected.replace(at, control.size(), "\xef\xbf\xbd");
            EXPECT_TRUE(copied("big.txt") == expected + "\r\n") << at << " " << control.toHex().constData();
        }
    }
    // A report whose file takes less than it is given is no report.
    QFile full("/dev/full");
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    EXPECT_FALSE(CopyLog(dir.filePath("big.txt"), full));
}
