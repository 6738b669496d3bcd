// The window and the command line: a report per run, the wait of an empty
// command line, the failure of an unwritable data folder, the silent run.
#include "diag/engine/Clock.h"
#include "diag/engine/Messages.h"
#include "diag/engine/PrinterInfos.h"
#include "diag/frmKestrim.h"
#include "platform/shell/shell.h"

#include "registry/hivefixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

class DiagWindow : public HiveTest {
protected:
    void SetUp() override {
        HiveTest::SetUp();
        m_oldData = qgetenv("ZHQ_DATA");
        qputenv("ZHQ_DATA", m_dir.filePath("data").toUtf8());
        QDir().mkpath(m_dir.filePath("data"));
        m_printers = kestrim::PrinterInfos::setDestinationSource([] { return QList<kestrim::PrinterInfos::Destination>(); });
        kestrim::takeRecordedMessages();
    }
    void TearDown() override {
        kestrim::PrinterInfos::setDestinationSource(m_printers);
        qputenv("ZHQ_DATA", m_oldData);
        kestrim::Clock::SetSpeedFactor(1);
        HiveTest::TearDown();
    }
    QString report() const { return m_dir.filePath("data/kestrim.txt"); }

    QTemporaryDir m_dir;
    QByteArray m_oldData;
    kestrim::PrinterInfos::DestinationSource m_printers;
};

} // namespace

TEST(DiagCommandLine, SilentSwitches) {
    for (const char* text : {"/s", "/S", "/silent", "/SILENT", "/Silent"})
        EXPECT_TRUE(frmKestrim::IsSilent(text)) << text;
    for (const char* text : {"", "/s x", "/sil", "report", "-s"})
        EXPECT_FALSE(frmKestrim::IsSilent(text)) << text;
}

TEST_F(DiagWindow, OtherTextWritesAtOnceAndOnlyOnce) {
    frmKestrim window("now");
    window.screenOverride = frmKestrim::ScreenValues{1280, 1024, 32, 60};
    EXPECT_FALSE(window.cmdExit->isEnabled());
    EXPECT_EQ(window.lbStatus1->text(), "creating report -");
    const qint64 before = kestrim::Clock::TickMs();
    ASSERT_TRUE(window.CreateReport());
    EXPECT_LT(kestrim::Clock::TickMs() - before, 4000);
    EXPECT_FALSE(window.CreateReport()); // one report per run
    QFile file(report());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("[Operating System]\r\n"));
    EXPECT_TRUE(text.contains("Color Depth                  :  4294967296 Farben (True Color)\r\n"));
    EXPECT_EQ(window.lbStatus1->text(), "Report KESTRIM.TXT");
    EXPECT_EQ(window.lbStatus2->text(), "successfully created!");
    EXPECT_EQ(window.lbInfoText->text(), report());
    EXPECT_EQ(window.imgStatus->pixmap().toImage(), window.imgOK->pixmap().toImage());
    EXPECT_TRUE(window.cmdExit->isEnabled());
    EXPECT_TRUE(window.cmdAbout->isEnabled());
    EXPECT_EQ(window.lbZHQRelease->text(), "File not found!"); // no zhq beside the test program
    EXPECT_EQ(window.lbZHQDate->text(), "Date: unknown");
}

TEST_F(DiagWindow, EmptyCommandLineWaitsFourSeconds) {
    kestrim::Clock::SetSpeedFactor(1000);
    frmKestrim window("");
    window.screenOverride = frmKestrim::ScreenValues{800, 600, 16, 0};
    const qint64 before = kestrim::Clock::TickMs();
    ASSERT_TRUE(window.CreateReport());
    EXPECT_GE(kestrim::Clock::TickMs() - before, 4000);
    EXPECT_TRUE(QFile::exists(report()));
}

TEST_F(DiagWindow, UnwritableDataFolderIsAVisibleFailure) {
    QFile blocker(m_dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("ZHQ_DATA", m_dir.filePath("file/data").toUtf8());
    frmKestrim window("x");
    window.screenOverride = frmKestrim::ScreenValues{800, 600, 16, 0};
    EXPECT_FALSE(window.CreateReport());
    EXPECT_EQ(window.lbStatus2->text(), "could not be written!");
    EXPECT_EQ(window.imgStatus->pixmap().toImage(), window.imgError->pixmap().toImage());
    EXPECT_FALSE(window.cmdShowReport->isEnabled());
    const auto boxes = kestrim::takeRecordedMessages();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.last().icon, kestrim::MessageIcon::Critical);
}

TEST_F(DiagWindow, AboutAndShowReport) {
    // A desktop entry for plain text stands for Notepad.
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    QDir().mkpath(apps);
    QFile entry(apps + "/editor.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nName=Editor\nExec=editor %f\nType=Application\nMimeType=text/plain;\n");
    entry.close();
    EXPECT_TRUE(frmKestrim::NotepadExist());

    frmKestrim window("x");
    window.screenOverride = frmKestrim::ScreenValues{800, 600, 16, 0};
    ASSERT_TRUE(window.CreateReport());
    ASSERT_TRUE(window.cmdShowReport->isEnabled());
    zhq::shell::Recorder recorder;
    window.cmdShowReport->click();
    ASSERT_EQ(recorder.requests.size(), 2u);
    EXPECT_EQ(recorder.requests[0].kind, zhq::shell::RequestKind::File);
    EXPECT_EQ(recorder.requests[0].target, m_dir.filePath("data"));
    EXPECT_EQ(recorder.requests[1].kind, zhq::shell::RequestKind::TextFile);
    EXPECT_EQ(recorder.requests[1].target, report());

    kestrim::takeRecordedMessages();
    window.cmdAbout->click();
    const auto boxes = kestrim::takeRecordedMessages();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, " About Kestrim");
    EXPECT_EQ(boxes[0].text, "Talvenor       \r\nSetup Diagnostic Tool\r\nRelease 2.0.2");
    entry.remove();
}

TEST_F(DiagWindow, SilentRunOfTheProgram) {
    QProcess run;
    run.setProgram(ZHQ_BIN_DIR "/kestrim");
    run.setArguments({"/SILENT"});
    run.start();
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
    QFile file(report());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // This machine's report: every section there, the program found beside Kestrim.
    for (const char* part : {"[Operating System]", "Workstation OS               :  ", "[Talvenor]",
                             "Release                      :  1.0.0", "[Network Interface Card]", "[CPU]", "[RAM]",
                             "[Graphic Card]", "[Files]", "zhq              Talvenor   1.0.0",
                             "Kestrim Release 2.0.2\r\n"})
        EXPECT_TRUE(text.contains(part)) << part;

    QFile blocker(m_dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZHQ_DATA", m_dir.filePath("file/data"));
    run.setProcessEnvironment(env);
    run.setArguments({"/s"});
    run.start();
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_NE(run.exitCode(), 0);
}
