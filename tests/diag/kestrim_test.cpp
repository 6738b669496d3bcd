// The window and the command line: a report per run, the wait of an empty
// command line, the failure of an unwritable data folder, the silent run.
#include "diag/Display.h"
#include "diag/engine/Clock.h"
#include "diag/engine/Messages.h"
#include "diag/engine/PrinterInfos.h"
#include "diag/engine/SystemFacts.h"
#include "diag/frmKestrim.h"
#include "diagfixture.h"
#include "platform/shell/shell.h"

#include "registry/hivefixture.h"
#include "support/datalimit.h"
#include "support/leftovers.h"
#include "support/sanitizers.h"
#include "support/scopedenv.h"
#include "support/xserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <optional>
#include <thread>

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
    // Centred on the screen before it shows: a box shown while the report
    // starts is centred on the window, not on a corner.
    EXPECT_EQ(window.geometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    EXPECT_FALSE(window.cmdExit->isEnabled());
    EXPECT_EQ(window.lbStatus1->text(), "creating report -");
    // The clock at a tenth of real time: the report's own work on a loaded
    // machine stays far below the four seconds of the wait.
    kestrim::Clock::SetSpeedFactor(0.1);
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

    // A silent run tells it by its exit code alone: no box holds the script.
    frmKestrim silent("/s");
    silent.screenOverride = frmKestrim::ScreenValues{800, 600, 16, 0};
    EXPECT_FALSE(silent.CreateReport());
    for (const auto& box : kestrim::takeRecordedMessages())
        EXPECT_NE(box.icon, kestrim::MessageIcon::Critical) << qPrintable(box.text);
}

namespace {

// The desktop of one test: which program it names for plain text (xdg-mime's
// answer from mimeapps.list) and the entries and programs it may name; none
// of the machine's own.
class TextDesktop {
public:
    TextDesktop() {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP",
                                 "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "XDG_MENU_PREFIX"})
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "XDG_MENU_PREFIX"})
            qunsetenv(name);
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());
        qputenv("XDG_DATA_DIRS", m_dir.filePath("system").toUtf8());
        QDir().mkpath(m_dir.filePath("config"));
        QDir().mkpath(m_dir.filePath("data/applications"));
        QDir().mkpath(m_dir.filePath("bin"));
    }
    ~TextDesktop() {
        for (const auto& [name, value, set] : m_saved) {
            if (set) qputenv(name, value);
            else qunsetenv(name);
        }
    }
    TextDesktop(const TextDesktop&) = delete;
    TextDesktop& operator=(const TextDesktop&) = delete;

    void setDefault(const QString& id) {
        write(m_dir.filePath("config/mimeapps.list"), "[Default Applications]\ntext/plain=" + id.toUtf8() + "\n");
    }
    void addEntry(const QString& id, const QString& exec) {
        write(m_dir.filePath("data/applications/" + id),
              "[Desktop Entry]\nType=Application\nName=Editor\nMimeType=text/plain;\nExec=" + exec.toUtf8() + "\n");
    }
    // An executable script; its path.
    QString program(const QString& name, const QByteArray& script) {
        const QString path = m_dir.filePath("bin/" + name);
        write(path, script);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

private:
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
        f.write(bytes);
    }

    QTemporaryDir m_dir;
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QList<Saved> m_saved;
};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray waitForFile(const QString& path) {
    for (int i = 0; i < 200 && !QFileInfo(path).size(); ++i)
        QTest::qWait(50);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST_F(DiagWindow, ShowReportOpensTheReportInTheDesktopsTextEditor) {
    TextDesktop desktop;
    const auto showReportEnabled = [] {
        frmKestrim window("x");
        window.screenOverride = frmKestrim::ScreenValues{800, 600, 16, 0};
        return window.CreateReport() && window.cmdShowReport->isEnabled();
    };
    // No program named for plain text, or one that is not here: "show report" stays off.
    EXPECT_FALSE(frmKestrim::NotepadExist());
    desktop.addEntry("gone.desktop", "/nowhere/editor %f");
    desktop.setDefault("gone.desktop");
    EXPECT_FALSE(frmKestrim::NotepadExist());
    EXPECT_FALSE(showReportEnabled());

    // An editor that notes what it was given, whatever the report looks like.
    const QString noted = m_dir.filePath("noted.txt");
    const QString editor =
        desktop.program("editor", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + noted.toUtf8() + "'\n");
    desktop.addEntry("editor.desktop", editor + " --line %f");
    desktop.setDefault("editor.desktop");
    EXPECT_TRUE(frmKestrim::NotepadExist());
    frmKestrim window("x");
    window.screenOverride = frmKestrim::ScreenValues{800, 600, 16, 0};
    ASSERT_TRUE(window.CreateReport());
    ASSERT_TRUE(window.cmdShowReport->isEnabled());
    kestrim::takeRecordedMessages(); // no dependency list beside the test program
    zhq::shell::Recorder recorder;
    window.cmdShowReport->click();
    // The data folder goes to the desktop, the report to the editor itself.
    ASSERT_EQ(recorder.requests.size(), 1u);
    EXPECT_EQ(recorder.requests[0].kind, zhq::shell::RequestKind::File);
    EXPECT_EQ(recorder.requests[0].target, m_dir.filePath("data"));
    EXPECT_EQ(waitForFile(noted), "--line\n" + report().toUtf8() + "\n");
    for (const auto& m : kestrim::takeRecordedMessages())
        ADD_FAILURE() << qPrintable(m.text);

    // An editor that cannot start: a box names the report.
    desktop.program("editor", "#!/nowhere/interpreter\n");
    window.cmdShowReport->click();
    auto boxes = kestrim::takeRecordedMessages();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "The report could not be opened: " + report());

    window.cmdAbout->click();
    boxes = kestrim::takeRecordedMessages();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, " About Kestrim");
    EXPECT_EQ(boxes[0].text, "Talvenor       \r\nSetup Diagnostic Tool\r\nRelease 2.0.2");
}

TEST_F(DiagWindow, SilentRunOfTheProgram) {
    QProcess run;
    run.setProgram(ZHQ_BIN_DIR "/kestrim");
    run.setArguments({"/SILENT"});
    // No display at all: the screen's probes fail and lose their lines.
    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        headless.remove(name);
    // The program's settings store is not there, and stays so.
    const QString store = m_dir.filePath("config/registry.db");
    headless.insert("ZHQ_REGISTRY", store);
    // The programs Kestrim starts get the caller's QT_QPA_PLATFORM, none
    // where he set none, not the platforms Kestrim gave Qt: xdg-mime, asked
    // for the desktop's text editor, notes the one it got.
    const QString noted = m_dir.filePath("platform.txt");
    QDir().mkpath(m_dir.filePath("bin"));
    {
        QFile xdgMime(m_dir.filePath("bin/xdg-mime"));
        ASSERT_TRUE(xdgMime.open(QIODevice::WriteOnly));
        xdgMime.write("#!/bin/sh\nprintf '%s' \"${QT_QPA_PLATFORM-<none>}\" > '" + QFile::encodeName(noted) +
                      "'\n");
        xdgMime.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    headless.insert("PATH", m_dir.filePath("bin") + ":" + headless.value("PATH"));
    run.setProcessEnvironment(headless);
    run.start();
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
    EXPECT_EQ(fileBytes(noted), QByteArray("<none>"));
    QFile file(report());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // This machine's report: every section there, the program found beside Kestrim.
    for (const char* part : {"[Operating System]", "Workstation OS               :  ", "[Talvenor]",
                             "Release                      :  1.0.0", "[Network Interface Card]", "[CPU]", "[RAM]",
                             "[Graphic Card]", "[Files]", "zhq              Talvenor   1.0.0",
                             "Kestrim Release 2.0.2\r\n"})
        EXPECT_TRUE(text.contains(part)) << part;
    for (const char* made : {"Resolution", "Color Depth", "Refresh Rate", "800 x 800 Pixel"})
        EXPECT_FALSE(text.contains(made)) << made;
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(store).path()));

    // Without a usable display, any command line writes the report as the
    // silent run does; only a run that meant to show the window says so.
    QString unused;
    for (int n = 4711; unused.isEmpty() && n < 4800; ++n)
        if (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n))) unused = QString(":%1").arg(n);
    const QByteArray told = "kestrim: no display; the report was written to " + report().toLocal8Bit() + "\n";
    const struct {
        const char* layout;
        QStringList arguments;
        QString display;
        QByteArray error;
        QByteArray platform = {}; // the caller's QT_QPA_PLATFORM, null for none
    } runs[] = {
        {"silent, display out of reach", {"/s"}, unused, ""},
        {"no argument, no display", {}, "", told},
        {"no argument, display out of reach", {}, unused, told},
        {"an argument, display out of reach", {"now"}, unused, told},
        {"silent, the caller's platform out of reach", {"/s"}, unused, "", "xcb"},
    };
    for (const auto& r : runs) {
        QProcessEnvironment env = headless;
        if (!r.display.isEmpty()) env.insert("DISPLAY", r.display);
        if (!r.platform.isNull()) env.insert("QT_QPA_PLATFORM", r.platform);
        run.setProcessEnvironment(env);
        run.setArguments(r.arguments);
        QFile::remove(report());
        QFile::remove(noted);
        run.start();
        ASSERT_TRUE(run.waitForFinished(60000)) << r.layout;
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << r.layout;
        EXPECT_EQ(run.exitCode(), 0) << r.layout;
        EXPECT_EQ(run.readAllStandardError(), r.error) << r.layout;
        QFile again(report());
        ASSERT_TRUE(again.open(QIODevice::ReadOnly)) << r.layout;
        const QByteArray written = again.readAll();
        EXPECT_TRUE(written.contains("[Graphic Card]\r\n")) << r.layout;
        EXPECT_FALSE(written.contains("Resolution")) << r.layout;
        EXPECT_EQ(fileBytes(noted), r.platform.isNull() ? QByteArray("<none>") : r.platform) << r.layout;
    }
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(store).path()));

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

namespace {

// Runs ip with the arguments; true when it succeeded.
bool ip(const QStringList& arguments) {
    QProcess run;
    run.start("ip", arguments);
    return run.waitForFinished(30000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

// A network namespace of this test process's own, removed at its end. Named
// for this process: a run killed before its end leaves the namespace to the
// next run, which removes it (support/leftovers.h). A process without a tag
// (its place unreadable) names it by its id and a random number instead,
// which no other run takes and no sweep removes.
struct OwnNetNamespace {
    QString name = "kestrim-test-" + ownTag();
    bool made = ip({"netns", "add", name});
    OwnNetNamespace() = default;
    static QString ownTag() {
        const QString tag = zhqtest::processTag();
        return !tag.isEmpty() ? tag
                              : QStringLiteral("untagged-%1-%2")
                                    .arg(::getpid())
                                    .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    }
    OwnNetNamespace(const OwnNetNamespace&) = delete;
    OwnNetNamespace& operator=(const OwnNetNamespace&) = delete;
    ~OwnNetNamespace() {
        if (made) ip({"netns", "del", name});
    }
};

// What ip with the arguments writes; "" where it fails.
QString ipOutput(const QStringList& arguments) {
    QProcess run;
    run.start("ip", arguments);
    const bool done =
        run.waitForFinished(30000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    return done ? QString::fromUtf8(run.readAllStandardOutput()) : QString();
}

// The value of a labelled report line, "<none>" without one.
QString reportValue(const QString& report, const QString& label) {
    const QString head = label.leftJustified(29) + ":  ";
    const qsizetype at = report.indexOf("\r\n" + head);
    if (at < 0) return "<none>";
    const qsizetype start = at + 2 + head.size();
    return report.mid(start, report.indexOf("\r\n", start) - start);
}

} // namespace

namespace {

// A layout of a namespace's routing that undoes its setup.
struct Layout {
    QString layout;
    QStringList setup, cleanup;
    QStringList shown; // as SilentRunInNetworkNamespace::check takes it
};

// Kestrim's silent run in a network namespace of the test's own, set up by
// ip as a machine's cards, addresses and routes are: the report's network
// lines, and the gateway and connection type a datagram sent in the
// namespace meets. Each test is a group of layouts in a namespace of its
// own, so that the groups run side by side.
class SilentRunInNetworkNamespace : public DiagWindow {
protected:
    void SetUp() override {
        DiagWindow::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        if (const QString why = machineFactsHidden(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
        if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        m_space.emplace();
        if (!m_space->made) GTEST_SKIP() << "network namespaces cannot be made here";
        ns = m_space->name;
        // What the desktop names for plain text is no part of these runs: a
        // stand-in for xdg-mime answers at once, in place of the dozens of
        // programs the real one starts on every run.
        const QString bin = m_dir.filePath("bin");
        QDir().mkpath(bin);
        QFile xdgMime(bin + "/xdg-mime");
        ASSERT_TRUE(xdgMime.open(QIODevice::WriteOnly));
        xdgMime.write("#!/bin/sh\nexit 1\n");
        xdgMime.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment = QProcessEnvironment::systemEnvironment(); // with the fixture's data folder
        m_environment.insert("PATH", bin + ":" + m_environment.value("PATH"));
        in("link set lo up"); // as on every machine: the printer service is asked over it
        // A fixed seed for the kernel's multipath hash (of both families),
        // where it has one. With it (6.18), of each IPv4 route with several
        // hops below, a lookup from the card's address, which an IPv4
        // datagram takes, names another hop than one without a source; of
        // each IPv6 one whose hops are weighted, a lookup without a source,
        // which an IPv6 datagram takes, names another hop than one from the
        // card's address. So only the datagram's own hop passes.
        if (QFile::exists("/proc/sys/net/ipv4/fib_multipath_hash_seed"))
            run("sysctl -qw net.ipv4.fib_multipath_hash_seed=1");
    }
    void TearDown() override {
        m_space.reset();
        DiagWindow::TearDown();
    }

    // An ip command in the namespace.
    void in(const QString& command) {
        EXPECT_TRUE(ip(QStringList{"-n", ns} + command.split(' '))) << qPrintable(command);
    }
    // A command of a layout: ip's, or sysctl's inside the namespace.
    void run(const QString& command) {
        if (command.startsWith("sysctl "))
            EXPECT_TRUE(ip(QStringList{"netns", "exec", ns} + command.split(' '))) << qPrintable(command);
        else
            in(command);
    }
    void runAll(const QStringList& commands) {
        for (const QString& command : commands)
            run(command);
    }

    // The kernel tells a link that came or went to the rest of the system a
    // moment later (its link watch): wait until the card shows it.
    void waitForCarrier(const QString& card, bool carrier) {
        for (int i = 0; i < 50; ++i) {
            if (ipOutput({"-n", ns, "-br", "link", "show", card})
                    .contains(carrier ? "LOWER_UP" : "NO-CARRIER"))
                return;
            QTest::qWait(100);
        }
        ADD_FAILURE() << qPrintable(card) << (carrier ? " gets no carrier" : " keeps its carrier");
    }

    // The report's values of the labels, of a silent run in the namespace.
    QStringList network(const QStringList& labels = {"NIC Type", "IP Address", "Subnet Mask", "Gateway"}) {
        QFile::remove(report());
        QProcess kestrim;
        kestrim.setProcessEnvironment(m_environment);
        kestrim.start("ip", {"netns", "exec", ns, ZHQ_BIN_DIR "/kestrim", "/s"});
        EXPECT_TRUE(kestrim.waitForFinished(60000));
        EXPECT_EQ(kestrim.exitCode(), 0) << kestrim.readAllStandardError().constData();
        QFile file(report());
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        QStringList values;
        for (const QString& label : labels)
            values << reportValue(text, label);
        return values;
    }

    // Where a datagram to the internet address Kestrim asks about goes, sent
    // from a UDP socket inside the namespace: nowhere where the kernel
    // refuses the socket's connection, else the card and gateway of the
    // neighbour the kernel resolves for it (the gateway, or the address
    // itself on a route without one). Nothing answers here, so the entry
    // stays unresolved and names the hop; the table is emptied first. A
    // datagram sent into the loopback card leaves by none: the kernel
    // resolves no neighbour for it (the loopback card's entries need no
    // resolving, and ip lists none of them).
    struct KernelRoute {
        bool sends = false;
        QString gateway, card;
    };
    KernelRoute kernelRoute(bool ipv6) {
        const QString address = ipv6 ? kestrim::kInternetIPv6 : kestrim::kInternetIPv4;
        EXPECT_TRUE(ip({"-n", ns, "neigh", "flush", "all"}));
        KernelRoute route;
        // A thread joins the namespace; the socket stays in it.
        std::thread([&] {
            const int space = ::open(QFile::encodeName("/run/netns/" + ns).constData(), O_RDONLY | O_CLOEXEC);
            const bool joined = space >= 0 && ::setns(space, CLONE_NEWNET) == 0;
            const int error = errno;
            if (space >= 0) ::close(space);
            ASSERT_TRUE(joined) << std::strerror(error);
            sockaddr_storage target{};
            socklen_t size = 0;
            if (ipv6) {
                auto* a = reinterpret_cast<sockaddr_in6*>(&target);
                a->sin6_family = AF_INET6;
                a->sin6_port = htons(53);
                ::inet_pton(AF_INET6, kestrim::kInternetIPv6, &a->sin6_addr);
                size = sizeof *a;
            } else {
                auto* a = reinterpret_cast<sockaddr_in*>(&target);
                a->sin_family = AF_INET;
                a->sin_port = htons(53);
                ::inet_pton(AF_INET, kestrim::kInternetIPv4, &a->sin_addr);
                size = sizeof *a;
            }
            const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            route.sends = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), size) == 0;
            if (route.sends) {
                EXPECT_EQ(::send(fd, "?", 1, 0), 1) << std::strerror(errno);
            }
            ::close(fd);
        }).join();
        if (!route.sends) return route;
        const QStringList neighbours =
            ipOutput({"-n", ns, ipv6 ? "-6" : "-4", "neigh", "show"}).split('\n', Qt::SkipEmptyParts);
        EXPECT_LE(neighbours.size(), 1) << qPrintable(neighbours.join(" | "));
        route.sends = !neighbours.isEmpty();
        if (!route.sends) return route;
        const QStringList words = neighbours.value(0).simplified().split(' ');
        route.gateway = words.first() == address ? QString() : words.first();
        route.card = words.value(words.indexOf("dev") + 1);
        return route;
    }

    // The report's card, address, mask, gateway and connection type, as
    // expected; its gateway and connection type must also be those a
    // datagram meets: its gateway where it leaves by the card shown (an IPv6
    // datagram for a card shown by its IPv6 address), and a connection where
    // IPv4 is sent, or IPv6 on a machine shown by its IPv6 address (the card
    // an IPv6 route leaves by counts by the global address its datagrams
    // carry, its own or one held on loopback or another card). A gateway
    // expected as "a|b" is either: the hop the kernel's multipath hash picks
    // of a route with several.
    void check(const QStringList& expected, const QString& layout) {
        // The neighbour table emptied first, as for the datagrams: a next hop
        // group passes over a hop whose neighbour is not resolved.
        EXPECT_TRUE(ip({"-n", ns, "neigh", "flush", "all"}));
        const QStringList shown =
            network({"NIC Type", "IP Address", "Subnet Mask", "Gateway", "Connection Type"});
        QStringList wanted = expected;
        if (wanted[3].split('|').contains(shown[3])) wanted[3] = shown[3];
        EXPECT_EQ(shown.join(" | ").toStdString(), wanted.join(" | ").toStdString()) << qPrintable(layout);
        const bool byIPv6 = shown[1].contains(':');
        const KernelRoute ipv4 = kernelRoute(false), ipv6 = kernelRoute(true);
        const KernelRoute& taken = byIPv6 ? ipv6 : ipv4;
        const QStringList kernel{taken.sends && taken.card == shown[0] ? taken.gateway : "",
                                 ipv4.sends || (byIPv6 && ipv6.sends) ? "LAN" : "unknown"};
        EXPECT_EQ(shown.mid(3).join(" | ").toStdString(), kernel.join(" | ").toStdString())
            << qPrintable(layout);
    }

    // Each layout set up, checked and undone: the rules, the routes of every
    // table and the next hops are those it found.
    void checkLayouts(const QList<Layout>& layouts) {
        const auto hostCompatibility = [] { return fileBytes("/proc/sys/net/ipv4/nexthop_compat_mode"); };
        const QByteArray hostCompatibilityBefore = hostCompatibility();
        const std::string before = routing();
        for (const Layout& l : layouts) {
            runAll(l.setup);
            EXPECT_EQ(hostCompatibility(), hostCompatibilityBefore) << qPrintable(l.layout);
            check(l.shown, l.layout);
            runAll(l.cleanup);
            EXPECT_EQ(routing(), before) << qPrintable(l.layout);
        }
    }

    // The rules, the routes of every table but the kernel's local one (which
    // gains a card's link-local address once its duplicate check ends) and
    // the next hops.
    std::string routing() {
        QStringList state;
        for (const QString show :
             {"rule", "-6 rule", "route show table all", "-6 route show table all", "nexthop"})
            for (const QString& line : ipOutput(QStringList{"-n", ns} + show.split(' ')).split('\n'))
                if (!line.contains(" table local ")) state << line;
        return state.join('\n').toStdString();
    }

    // A card in a pair (veth) whose peer is up: its link runs.
    void cardWithLink(const QString& card, const QString& peer) {
        runAll({"link add " + card + " type veth peer name " + peer, "link set " + peer + " up",
                "link set " + card + " up"});
    }
    // A machine on IPv4: eth0 with 192.168.50.2/24, its default route via
    // 192.168.50.1.
    void ipv4Machine() {
        cardWithLink("eth0", "peer0");
        in("addr add 192.168.50.2/24 dev eth0");
        in("route add default via 192.168.50.1 dev eth0 onlink");
    }
    // A machine on IPv6 alone: eth0 with 2001:db8:5::10/64, its default
    // route via 2001:db8:5::1. No duplicate address detection: the address
    // is usable at once.
    void ipv6Machine() {
        cardWithLink("eth0", "peer0");
        in("addr add 2001:db8:5::10/64 dev eth0 nodad");
        in("-6 route add default via 2001:db8:5::1 dev eth0");
    }

    QString ns;
    QProcessEnvironment m_environment; // of the runs of Kestrim

private:
    std::optional<OwnNetNamespace> m_space;
};

const QStringList kAddress{"eth0", "192.168.50.2", "255.255.255.0"};
const QStringList kIPv6Address{"eth0", "2001:db8:5::10", "64"};
const QStringList kViaMain = kAddress + QStringList{"192.168.50.1", "LAN"};
const QStringList kRefused = kAddress + QStringList{"", "unknown"};
const QStringList kViaMain6 = kIPv6Address + QStringList{"2001:db8:5::1", "LAN"};
const QStringList kRefused6 = kIPv6Address + QStringList{"", "unknown"};
const QStringList kVpnCard{"link add vpn0 type veth peer name vpnpeer", "link set vpnpeer up",
                           "link set vpn0 up"};

// A rule that sends every packet to table 100, which holds a default route of
// each kind: the kernel sends nothing (refused), but after a throw route it
// goes on to the main table (viaMain).
QList<Layout> killSwitches(const QString& family, const QStringList& refused, const QStringList& viaMain) {
    QList<Layout> layouts;
    for (const QString kind : {"unreachable", "prohibit", "blackhole", "throw"})
        layouts.append(
            {(family.isEmpty() ? "" : "IPv6: ") + kind + " default route in a rule's table",
             {family + "route add " + kind + " default table 100", family + "rule add lookup 100 pref 100"},
             {family + "rule del lookup 100 pref 100", family + "route del " + kind + " default table 100"},
             kind == "throw" ? viaMain : refused});
    return layouts;
}

// A WireGuard-style table: every packet without the tunnel's mark goes by
// table 51820, and the main table's routes serve only those more specific
// than a default one.
const QStringList kMarkedTable{"rule add not fwmark 51820 table 51820",
                               "rule add table main suppress_prefixlength 0"};
const QStringList kMarkedTableGone{"rule del table main suppress_prefixlength 0",
                                   "rule del not fwmark 51820 table 51820", "link del vpn0"};

// The commands for IPv6: ip's, but on links.
QStringList forIPv6(const QStringList& commands) {
    QStringList out;
    for (const QString& command : commands)
        out << (command.startsWith("link") ? command : "-6 " + command);
    return out;
}

} // namespace

// Cards that are up and hold an address, with a link or without one: the
// card shown is the last one whose link runs. Cards come in pairs (veth):
// each card's peer comes before it, without an address; a card's link runs
// while its peer is up.
TEST_F(SilentRunInNetworkNamespace, TheCardShownIsTheLastWithALink) {
    // No card, only a default route that leaves by none: no connection.
    in("route add unreachable default");
    check({"", "", "", "", "unknown"}, "an unreachable default route alone");
    in("route del unreachable default");
    // A configured card, and a card without an address listed after it.
    ipv4Machine();
    in("link add eth1 type veth peer name peer1");
    const QStringList configured{"eth0", "192.168.50.2", "255.255.255.0", "192.168.50.1"};
    EXPECT_EQ(network(), configured);
    in("link set peer1 up");
    in("link set eth1 up"); // now with a link-local IPv6 address only
    EXPECT_EQ(network(), configured);

    // Cards that are up and hold an address but have no link, listed after
    // the configured card: a bridge without ports (docker0 before its first
    // container, and once its last container stopped), a card whose cable is
    // out. Once its link runs, the last card is the one shown.
    in("link add docker0 type bridge");
    in("addr add 172.17.0.1/16 dev docker0");
    in("link set docker0 up");
    // A bridge that never had a port: current kernels (6.18) give it
    // carrier 1 and the running flag all the same.
    EXPECT_EQ(network(), configured);
    // With a running port the bridge is a card like any other, the last one.
    cardWithLink("container0", "inside0");
    in("link set container0 master docker0");
    waitForCarrier("docker0", true);
    EXPECT_EQ(network(), (QStringList{"docker0", "172.17.0.1", "255.255.0.0", ""}));
    in("link del container0");
    waitForCarrier("docker0", false);
    EXPECT_EQ(network(), configured);
    in("link set peer1 down");
    in("addr add 192.168.60.2/24 dev eth1");
    waitForCarrier("eth1", false);
    EXPECT_EQ(network(), configured);
    in("link set peer1 up");
    EXPECT_EQ(network(), (QStringList{"eth1", "192.168.60.2", "255.255.255.0", ""}));
}

// Default routes: the kernel takes the one with the lowest metric, and the
// card's gateway is that route's; one without a gateway names none.
TEST_F(SilentRunInNetworkNamespace, TheGatewayIsTheDefaultRouteTheKernelTakes) {
    ipv4Machine();
    in("route add default dev eth0 metric 50");
    check(kAddress + QStringList{"192.168.50.1", "LAN"}, "before a default route without a gateway");
    in("route del default via 192.168.50.1 dev eth0");
    check(kAddress + QStringList{"", "LAN"}, "a default route without a gateway");
    in("route del default dev eth0 metric 50");
    in("route add default via 192.168.50.1 dev eth0 metric 200 onlink");
    in("route add default via 192.168.50.254 dev eth0 metric 100 onlink");
    check(kAddress + QStringList{"192.168.50.254", "LAN"}, "two default routes");
    // A default route that leaves by no card, with a lower metric, is the
    // one the kernel takes (it sends nothing): no gateway, no connection.
    for (const QString kind : {"unreachable", "blackhole", "prohibit"}) {
        in("route add " + kind + " default metric 10");
        check(kAddress + QStringList{"", "unknown"}, kind + " default route first");
        in("route del " + kind + " default metric 10");
    }
    // A default route with several next hops: the hop the kernel picks.
    in("route add default metric 50 nexthop via 192.168.50.3 dev eth0 onlink"
       " nexthop via 192.168.50.4 dev eth0 onlink");
    check(kAddress + QStringList{"192.168.50.3|192.168.50.4", "LAN"}, "several next hops");
    in("route del default metric 50");
}

// Addresses without a route that covers them; then a machine on IPv6 alone:
// its card shows its global address, that address's prefix length and the
// IPv6 default route's gateway, and the route gives the connection type.
// While a card whose link runs holds an IPv4 address, that card is shown,
// not the IPv6 one.
TEST_F(SilentRunInNetworkNamespace, AddressesWithoutARouteAndAMachineOnIPv6Alone) {
    cardWithLink("eth0", "peer0");
    cardWithLink("eth1", "peer1");
    in("addr add 10.9.9.9/32 dev eth0");
    in("addr add 192.168.7.7/24 dev eth1");
    in("route del 192.168.7.0/24 dev eth1");
    EXPECT_EQ(network(), (QStringList{"eth0", "10.9.9.9", "255.255.255.255", ""}));
    in("addr del 10.9.9.9/32 dev eth0");
    EXPECT_EQ(network(), (QStringList{"eth1", "192.168.7.7", "255.255.255.0", ""}));

    // No duplicate address detection: the address is usable at once.
    in("addr add 2001:db8:5::10/64 dev eth0 nodad");
    in("route add default via 2001:db8:5::1 dev eth0");
    check({"eth1", "192.168.7.7", "255.255.255.0", "", "unknown"}, "beside a running IPv4 card");
    in("link del eth1");
    check(kViaMain6, "IPv6 alone");
    // So on IPv6: an unreachable default route with a lower metric leaves
    // no connection.
    in("-6 route add unreachable default metric 10");
    check(kRefused6, "an unreachable IPv6 default route first");
    in("-6 route del unreachable default metric 10");
    // A policy table's unreachable default route that no rule sends packets
    // to: the main table's route is the one the kernel takes.
    in("-6 route add unreachable default metric 1 table 100");
    check(kViaMain6, "an unreachable route in a table without a rule");
    in("-6 route del unreachable default metric 1 table 100");
    // A default route with several next hops, before the other by its
    // metric: the hop the kernel picks.
    in("-6 route add default metric 100 nexthop via 2001:db8:5::2 dev eth0 nexthop via 2001:db8:5::3 dev eth0");
    check(kIPv6Address + QStringList{"2001:db8:5::2|2001:db8:5::3", "LAN"}, "several IPv6 next hops");
    in("-6 route del default metric 100");
    // A deprecated address, listed before it as the newer one, is not the
    // card's address.
    in("addr add 2001:db8:5::5/64 dev eth0 nodad preferred_lft 0");
    check(kViaMain6, "beside a deprecated address");
    // Where the card holds no other, the kernel sends from the deprecated one.
    in("addr del 2001:db8:5::10/64 dev eth0");
    check({"eth0", "2001:db8:5::5", "64", "2001:db8:5::1", "LAN"}, "a deprecated address alone");
}

// What decides the kernel's choice beyond the main table's default routes,
// on a machine with IPv4: policy rules and their tables (a VPN's kill
// switch, a WireGuard-style table for every packet without the tunnel's
// mark, a throw route that hands the lookup on), routes more specific than
// the default one (a VPN's two halves of the address space), rules for
// packets from an address, next hop objects (of which a route names only the
// id where the compatibility mode is off: a setting of each namespace).
// vpn0 stands for a VPN's card.
TEST_F(SilentRunInNetworkNamespace, IPv4PolicyRoutingDecidesTheRoute) {
    ipv4Machine();
    const QStringList viaVpn{"vpn0", "172.16.8.2", "255.255.255.0", "172.16.8.1", "LAN"};
    checkLayouts(killSwitches("", kRefused, kViaMain) +
                 QList<Layout>{
                     {"a WireGuard-style table",
                      kVpnCard +
                          QStringList{"addr add 172.16.8.2/24 dev vpn0",
                                      "route add default via 172.16.8.1 dev vpn0 table 51820"} +
                          kMarkedTable,
                      kMarkedTableGone, viaVpn},
                     {"a VPN's two halves of the address space",
                      kVpnCard + QStringList{"addr add 172.16.8.2/24 dev vpn0",
                                             "route add 0.0.0.0/1 via 172.16.8.1 dev vpn0",
                                             "route add 128.0.0.0/1 via 172.16.8.1 dev vpn0"},
                      {"link del vpn0"},
                      viaVpn},
                     {"a next hop object",
                      {"sysctl -w net.ipv4.nexthop_compat_mode=0",
                       "nexthop add id 10 via 192.168.50.1 dev eth0 onlink",
                       "route del default via 192.168.50.1 dev eth0", "route add default nhid 10"},
                      {"route del default nhid 10", "nexthop del id 10",
                       "route add default via 192.168.50.1 dev eth0 onlink",
                       "sysctl -w net.ipv4.nexthop_compat_mode=1"},
                      kViaMain},
                     {"a rule that sends the packets from the card's address to a prohibit route",
                      {"route add prohibit default table 201", "rule add from 192.168.50.2 lookup 201"},
                      {"rule del from 192.168.50.2 lookup 201", "route del prohibit default table 201"},
                      kRefused},
                     // What is sent into the loopback card comes back: nothing leaves.
                     {"a default route into the loopback card",
                      {"route del default via 192.168.50.1 dev eth0", "route add default dev lo"},
                      {"route del default dev lo", "route add default via 192.168.50.1 dev eth0 onlink"},
                      kRefused},
                 });
}

// The same on a machine with IPv6 alone: a kill switch's table, and rules
// for packets from the card's address. The kernel looks up the route of an
// IPv6 socket whose source is not yet picked without a source, and again
// with the source it picked only where that lookup finds no route that sends
// (as for a default route from the card's prefix alone): a rule or a route
// for packets from the card's address is not the one the socket takes beside
// a route for every source.
TEST_F(SilentRunInNetworkNamespace, IPv6PolicyRulesDecideTheRoute) {
    ipv6Machine();
    QList<Layout> layouts = killSwitches("-6 ", kRefused6, kViaMain6);
    for (const QString kind : {"unreachable", "prohibit", "blackhole"})
        layouts.append(
            {"a rule that sends the packets from the card's address to an IPv6 " + kind + " route",
             {"-6 route add " + kind + " default table 201", "-6 rule add from 2001:db8:5::10 lookup 201"},
             {"-6 rule del from 2001:db8:5::10 lookup 201", "-6 route del " + kind + " default table 201"},
             kViaMain6});
    checkLayouts(layouts);
}

// IPv6 routes out of a VPN's card or another card than the one that holds
// the machine's address. vpn0, the last card, is the one shown where the
// route leaves by eth0. The card a route leaves by needs no global address
// of its own: a routed host keeps its address on loopback, and the kernel
// sends from it by a card with a link-local address alone; so from another
// card's address. The card shows the address its packets carry.
TEST_F(SilentRunInNetworkNamespace, IPv6RoutesOutOfAnotherCard) {
    ipv6Machine();
    const QStringList viaVpn6{"vpn0", "2001:db8:8::2", "64", "2001:db8:8::1", "LAN"};
    const QStringList vpnCardViaMain6{"vpn0", "2001:db8:8::2", "64", "", "LAN"};
    checkLayouts({
        {"a WireGuard-style table for IPv6",
         kVpnCard + forIPv6(QStringList{"addr add 2001:db8:8::2/64 dev vpn0 nodad",
                                        "route add default via 2001:db8:8::1 dev vpn0 table 51820"} +
                            kMarkedTable),
         forIPv6(kMarkedTableGone), viaVpn6},
        {"a VPN's two halves of the IPv6 address space",
         kVpnCard + QStringList{"addr add 2001:db8:8::2/64 dev vpn0 nodad",
                                "-6 route add ::/1 via 2001:db8:8::1 dev vpn0",
                                "-6 route add 8000::/1 via 2001:db8:8::1 dev vpn0"},
         {"link del vpn0"},
         viaVpn6},
        {"a rule that sends the packets from the card's address out of another card",
         kVpnCard + QStringList{"addr add 2001:db8:8::2/64 dev vpn0 nodad",
                                "-6 route add default via 2001:db8:8::1 dev vpn0 table 202",
                                "-6 rule add from 2001:db8:5::10 lookup 202"},
         {"-6 rule del from 2001:db8:5::10 lookup 202", "link del vpn0"},
         vpnCardViaMain6},
        {"a default route from the card's address out of another card",
         kVpnCard + QStringList{"addr add 2001:db8:8::2/64 dev vpn0 nodad",
                                "-6 route add default from 2001:db8:5::10 via 2001:db8:8::1 dev vpn0"},
         {"link del vpn0"},
         vpnCardViaMain6},
        {"the machine's address on loopback, the route's card with a link-local address alone",
         {"addr del 2001:db8:5::10/64 dev eth0", "addr add 2001:db8:5::10/128 dev lo",
          "-6 route del default via 2001:db8:5::1 dev eth0", "-6 route add default via fe80::6 dev eth0"},
         {"-6 route del default via fe80::6 dev eth0", "addr del 2001:db8:5::10/128 dev lo",
          "addr add 2001:db8:5::10/64 dev eth0 nodad", "-6 route add default via 2001:db8:5::1 dev eth0"},
         {"eth0", "2001:db8:5::10", "128", "fe80::6", "LAN"}},
        {"the machine's address on another card than the route's",
         {"link add eth1 type veth peer name peer1", "link set peer1 up", "link set eth1 up",
          "-6 route del default via 2001:db8:5::1 dev eth0", "-6 route add default via fe80::6 dev eth1"},
         {"link del eth1", "-6 route add default via 2001:db8:5::1 dev eth0"},
         {"eth1", "2001:db8:5::10", "64", "fe80::6", "LAN"}},
    });
}

// IPv6 routes from a source prefix (where the kernel's own choice of source
// decides), next hop objects and weighted hops, a link-local gateway.
TEST_F(SilentRunInNetworkNamespace, IPv6SourceRoutesAndNextHops) {
    ipv6Machine();
    checkLayouts({
        {"a default route from a source prefix",
         {"-6 route add default from 2001:db8:99::/64 via 2001:db8:5::2 dev eth0 metric 1"},
         {"-6 route del default from 2001:db8:99::/64 via 2001:db8:5::2 dev eth0 metric 1"},
         kViaMain6},
        {"a default route from the card's prefix beside one from every source",
         {"-6 route add default from 2001:db8:5::/64 via 2001:db8:5::3 dev eth0"},
         {"-6 route del default from 2001:db8:5::/64 via 2001:db8:5::3 dev eth0"},
         kViaMain6},
        {"a default route from the card's prefix alone",
         {"-6 route del default via 2001:db8:5::1 dev eth0",
          "-6 route add default from 2001:db8:5::/64 via 2001:db8:5::2 dev eth0"},
         {"-6 route del default from 2001:db8:5::/64 via 2001:db8:5::2 dev eth0",
          "-6 route add default via 2001:db8:5::1 dev eth0"},
         kIPv6Address + QStringList{"2001:db8:5::2", "LAN"}},
        {"an unreachable default route from a source prefix",
         {"-6 route add unreachable default from 2001:db8:99::/64 metric 1"},
         {"-6 route del unreachable default from 2001:db8:99::/64 metric 1"},
         kViaMain6},
        {"an IPv6 next hop object",
         {"sysctl -w net.ipv4.nexthop_compat_mode=0", "-6 nexthop add id 10 via 2001:db8:5::1 dev eth0",
          "-6 route del default via 2001:db8:5::1 dev eth0", "-6 route add default nhid 10"},
         {"-6 route del default nhid 10", "nexthop del id 10",
          "-6 route add default via 2001:db8:5::1 dev eth0", "sysctl -w net.ipv4.nexthop_compat_mode=1"},
         kViaMain6},
        // Hops weighted so that the hash without a source and the one from
        // the card's address pick different hops (the fixed seed).
        {"weighted IPv6 next hops",
         {"-6 route add default metric 100 nexthop via 2001:db8:5::2 dev eth0 weight 1"
          " nexthop via 2001:db8:5::3 dev eth0 weight 5"},
         {"-6 route del default metric 100"},
         kIPv6Address + QStringList{"2001:db8:5::2|2001:db8:5::3", "LAN"}},
        {"a weighted IPv6 next hop group",
         {"-6 nexthop add id 11 via 2001:db8:5::2 dev eth0",
          "-6 nexthop add id 12 via 2001:db8:5::3 dev eth0", "nexthop add id 20 group 11,1/12,5",
          "-6 route add default metric 100 nhid 20"},
         {"-6 route del default metric 100", "nexthop del id 20", "nexthop del id 12", "nexthop del id 11"},
         kIPv6Address + QStringList{"2001:db8:5::2|2001:db8:5::3", "LAN"}},
        {"a link-local gateway",
         {"-6 route add default via fe80::1 dev eth0 metric 10"},
         {"-6 route del default via fe80::1 dev eth0 metric 10"},
         kIPv6Address + QStringList{"fe80::1", "LAN"}},
    });
}

// A print server on this machine that takes the connection and never
// answers, listening on 127.0.0.1:631 and [::1]:631 in a network namespace of
// the test's own: the run ends once the printer query's five seconds have
// passed, and its report's printer section says the printers could not be
// read and why. So where the loopback card was set down after it was up (no
// connection comes through then). The query's process ends with its wait:
// nothing runs in the namespace after the run, and the connections the
// server got are closed.
TEST_F(DiagWindow, APrintServerThatNeverAnswersHoldsTheRunNoLongerThanItsLimit) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    const OwnNetNamespace space;
    if (!space.made) GTEST_SKIP() << "network namespaces cannot be made here";
    const QString& ns = space.name;
    ASSERT_TRUE(ip({"-n", ns, "link", "set", "lo", "up"}));
    // The server's sockets, made by a thread that joins the namespace; they
    // stay in it. Nothing takes their connections.
    struct Listeners {
        int fd[2] = {-1, -1};
        ~Listeners() {
            for (const int f : fd)
                if (f >= 0) ::close(f);
        }
    } server;
    std::thread([&] {
        const int space = ::open(QFile::encodeName("/run/netns/" + ns).constData(), O_RDONLY | O_CLOEXEC);
        const bool joined = space >= 0 && ::setns(space, CLONE_NEWNET) == 0;
        const int error = errno;
        if (space >= 0) ::close(space);
        ASSERT_TRUE(joined) << std::strerror(error);
        sockaddr_in ipv4{};
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(631);
        ipv4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in6 ipv6{};
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(631);
        ipv6.sin6_addr = in6addr_loopback;
        const std::pair<const sockaddr*, socklen_t> addresses[] = {
            {reinterpret_cast<const sockaddr*>(&ipv4), sizeof ipv4},
            {reinterpret_cast<const sockaddr*>(&ipv6), sizeof ipv6}};
        for (int i = 0; i < 2; ++i) {
            server.fd[i] = ::socket(addresses[i].first->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ASSERT_GE(server.fd[i], 0) << std::strerror(errno);
            ASSERT_EQ(::bind(server.fd[i], addresses[i].first, addresses[i].second), 0) << std::strerror(errno);
            ASSERT_EQ(::listen(server.fd[i], 16), 0) << std::strerror(errno);
        }
    }).join();
    ASSERT_TRUE(server.fd[0] >= 0 && server.fd[1] >= 0);
    // The connections the server got, taken now, and of them those whose
    // client still holds its end.
    const auto connections = [&] {
        int made = 0, open = 0;
        for (const int listener : server.fd) {
            for (int c; (c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0; ::close(c)) {
                ++made;
                char byte;
                ssize_t n;
                while ((n = ::recv(c, &byte, 1, 0)) > 0) {
                }
                if (n < 0 && errno == EAGAIN) ++open;
            }
        }
        return std::pair{made, open};
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CUPS_SERVER", "localhost"); // the print server on this machine, whatever this one names
    const QString limitText =
        "The printers could not be read: the print server localhost:631 did not answer within 5 seconds.";
    const struct {
        const char* layout;
        QStringList setup;
        bool connects;
    } layouts[] = {
        {"the loopback card up", {}, true},
        {"the loopback card set down after it was up", {"link", "set", "lo", "down"}, false},
    };
    for (const auto& l : layouts) {
        if (!l.setup.isEmpty()) {
            ASSERT_TRUE(ip(QStringList{"-n", ns} + l.setup)) << l.layout;
        }
        QFile::remove(report());
        QProcess run;
        run.setProcessEnvironment(env);
        run.start("ip", {"netns", "exec", ns, ZHQ_BIN_DIR "/kestrim", "/s"});
        ASSERT_TRUE(run.waitForFinished(60000)) << l.layout;
        EXPECT_EQ(run.exitCode(), 0) << l.layout << ": " << run.readAllStandardError().constData();
        EXPECT_EQ(ipOutput({"netns", "pids", ns}).toStdString(), "") << l.layout;
        QFile file(report());
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        // The printer section's lines, up to the blank line before the next one.
        const qsizetype at = text.indexOf("\r\n[Printer]\r\n");
        const qsizetype start = at + qsizetype(std::strlen("\r\n[Printer]\r\n"));
        const qsizetype end = text.indexOf("\r\n[Sound Card]\r\n", start);
        ASSERT_TRUE(at >= 0 && end >= 0) << l.layout;
        EXPECT_EQ(text.mid(start, end - start).toStdString(), (limitText + "\r\n").toStdString()) << l.layout;
        const auto [made, open] = connections();
        EXPECT_EQ(made > 0, l.connects) << l.layout;
        EXPECT_EQ(open, 0) << l.layout;
    }
}

namespace {

// Starts a silent run of Kestrim shown in env.
void startSilentRun(QProcess& run, const QProcessEnvironment& env) {
    run.setProcessEnvironment(env);
    run.start(ZHQ_BIN_DIR "/kestrim", {"/s"});
}

// The screen's lines of the report a silent run wrote, once it has ended.
QStringList screenLinesOf(QProcess& run, const QString& report) {
    if (!run.waitForFinished(60000)) return {"the run did not end"};
    const QString errors = QString::fromLocal8Bit(run.readAllStandardError());
    if (run.exitCode() != 0) return {"exit code " + QString::number(run.exitCode()), errors};
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly)) return {"no report", errors};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList lines;
    for (const char* label : {"Resolution", "Color Depth", "Refresh Rate"})
        lines << reportValue(text, label);
    return lines;
}

// The screen's lines of a silent run of Kestrim shown in env.
QStringList screenLines(const QProcessEnvironment& env, const QString& report) {
    QFile::remove(report);
    QProcess run;
    startSilentRun(run, env);
    return screenLinesOf(run, report);
}

const QStringList kXvfbScreen{"1280 x 1024 Pixel", "16777216 Farben (True Color)", "0 Hz (Hardware default)"};

} // namespace

// The screen's lines under a real X server (Xvfb): its mode as RandR gives
// it, also when Qt scales the screen by a fraction. Xvfb's mode carries no
// timings, so its rate is 0.
TEST_F(DiagWindow, ScreenLinesAreTheDisplaysOwnMode) {
    if (!XServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    XServer x;
    ASSERT_TRUE(x.start()) << qPrintable(x.error());
    QProcessEnvironment env = x.environment();
    for (const char* scale : {"1", "1.5"}) {
        env.insert("QT_SCALE_FACTOR", scale);
        const QStringList lines = screenLines(env, report());
        EXPECT_EQ(lines, kXvfbScreen) << scale << ": " << qPrintable(lines.join(" | "));
    }
}

// An X server that ends when its last client leaves: the display check's
// connection is its only client until Qt connects, so the check must not
// leave first, or Qt finds no server and the screen lines are lost.
TEST_F(DiagWindow, TheDisplayCheckKeepsAServerThatEndsWithItsLastClient) {
    if (!XServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    XServer x;
    ASSERT_TRUE(x.start({"-terminate", "0"})) << qPrintable(x.error());
    const QStringList lines = screenLines(x.environment(), report());
    EXPECT_EQ(lines, kXvfbScreen) << qPrintable(lines.join(" | "));
}

namespace {

// An X display on 127.0.0.1 that takes the connection and never answers, as
// a stopped server does: a listening TCP port at 6000 + its number, where
// the kernel completes each connection and nothing ever writes. No socket in
// /tmp/.X11-unix is involved.
class SilentDisplay {
public:
    SilentDisplay() {
        for (int n = 70; n < 200 && m_fd < 0; ++n) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(6000 + n));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd, 16) == 0) {
                m_fd = fd;
                m_display = QString("127.0.0.1:%1").arg(n);
            } else {
                ::close(fd);
            }
        }
    }
    ~SilentDisplay() {
        if (m_fd >= 0) ::close(m_fd);
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;
    // "127.0.0.1:N"; "" when no port could be had.
    QString display() const { return m_display; }

private:
    int m_fd = -1;
    QString m_display;
};

} // namespace

// A display that takes the connection and never answers: the display check
// gives up after its limit, on the diagnostic's clock, and the run goes on
// as without a display, its report without the screen's lines; Qt does not
// wait for that display either.
TEST_F(DiagWindow, ADisplayThatNeverAnswersIsNoDisplay) {
    SilentDisplay silent;
    ASSERT_FALSE(silent.display().isEmpty()) << "no free port for a display";
    const QByteArray oldDisplay = qgetenv("DISPLAY");
    const bool hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
    qputenv("DISPLAY", silent.display().toUtf8());
    kestrim::Clock::SetSpeedFactor(1000);
    {
        const kestrim::X11DisplayCheck check;
        EXPECT_FALSE(check.reachable());
        EXPECT_TRUE(check.silent());
    }
    kestrim::Clock::SetSpeedFactor(1);
    if (hadDisplay)
        qputenv("DISPLAY", oldDisplay);
    else
        qunsetenv("DISPLAY");

    // The program itself: its silent run ends and writes the report.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    env.insert("DISPLAY", silent.display());
    const QStringList lines = screenLines(env, report());
    EXPECT_EQ(lines, (QStringList{"<none>", "<none>", "<none>"})) << qPrintable(lines.join(" | "));
    EXPECT_TRUE(fileBytes(report()).contains("[Graphic Card]\r\n"));
}

namespace {

// A Wayland display of the test's own: a socket in a private runtime folder
// (a socket folder of the test's, whose path is short whatever TMPDIR is),
// whose compositor (a thread) takes every connection, reads the client's
// get_registry and sync requests and answers them as told, or not at all.
// A socket it cannot make fails the test, with the reason. Messages are
// words in the machine's byte order: object, size << 16 | opcode, arguments.
class FakeCompositor {
public:
    enum class Answers {
        Nothing,          // takes the connection and never answers
        Done,             // the sync callback's done event
        GlobalsThenDone,  // the registry's globals, then done
        GlobalsThenError, // the registry's globals, then an error of wl_display
        Closes,           // closes the connection
    };
    explicit FakeCompositor(Answers answers, const QString& name = "wayland-kestrim") : m_name(name) {
        if (!m_dir.isValid()) {
            ADD_FAILURE() << "no runtime folder for the compositor: " << qPrintable(m_dir.errorString());
            return;
        }
        const QByteArray path = QFile::encodeName(m_dir.filePath(name));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= qsizetype(sizeof address.sun_path)) {
            ADD_FAILURE() << "the compositor's socket path " << path.constData() << " is " << path.size()
                          << " bytes long; a socket's holds " << sizeof address.sun_path - 1;
            return;
        }
        std::memcpy(address.sun_path, path.constData(), path.size());
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 || ::pipe2(m_stop, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "the compositor cannot listen on " << path.constData() << ": "
                          << std::strerror(errno);
            return;
        }
        m_thread = std::thread([this, answers] { serve(answers); });
    }
    ~FakeCompositor() {
        if (m_thread.joinable()) {
            const char stop = 0;
            (void)!::write(m_stop[1], &stop, 1);
            m_thread.join();
        }
        for (const int fd : {m_listener, m_stop[0], m_stop[1]})
            if (fd >= 0) ::close(fd);
    }
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;
    bool listening() const { return m_thread.joinable(); }
    QString runtimeDir() const { return m_dir.path(); }
    QString name() const { return m_name; }

private:
    static void word(QByteArray& message, quint32 value) {
        message.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    static void text(QByteArray& message, const QByteArray& value) {
        word(message, quint32(value.size() + 1));
        message.append(value);
        message.append(4 - value.size() % 4, '\0'); // its NUL, padded to a word
    }
    static QByteArray message(quint32 object, quint16 opcode, const QByteArray& arguments) {
        QByteArray m;
        word(m, object);
        word(m, quint32(8 + arguments.size()) << 16 | opcode);
        return m + arguments;
    }
    // The answer to get_registry (registry id) and sync (callback id).
    static QByteArray answer(Answers answers, quint32 registry, quint32 callback) {
        QByteArray globals;
        quint32 number = 0;
        for (const char* interface : {"wl_compositor", "wl_shm", "wl_seat"}) {
            QByteArray arguments;
            word(arguments, ++number); // the global's name
            text(arguments, interface);
            word(arguments, 1); // its version
            globals += message(registry, 0, arguments);
        }
        QByteArray serial;
        word(serial, 1);
        QByteArray error;
        word(error, 1); // the object at fault: wl_display
        word(error, 1); // invalid method
        text(error, "no such request");
        switch (answers) {
        case Answers::Done:
            return message(callback, 0, serial);
        case Answers::GlobalsThenDone:
            return globals + message(callback, 0, serial);
        case Answers::GlobalsThenError:
            return globals + message(1, 0, error);
        default:
            return QByteArray();
        }
    }
    void serve(Answers answers) {
        QList<int> clients;
        QHash<int, QByteArray> requests;
        for (;;) {
            QList<pollfd> watched{{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const int client : clients)
                watched.append({client, POLLIN, 0});
            if (::poll(watched.data(), nfds_t(watched.size()), -1) < 0) continue;
            if (watched[0].revents) break;
            if (watched[1].revents) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) clients.append(client);
            }
            for (qsizetype i = 2; i < watched.size(); ++i) {
                if (!watched[i].revents) continue;
                const int client = watched[i].fd;
                char buffer[256];
                const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0 || answers == Answers::Closes) {
                    ::close(client);
                    clients.removeOne(client);
                    requests.remove(client);
                    continue;
                }
                QByteArray& received = requests[client];
                received.append(buffer, n);
                // get_registry (object 1, opcode 1), then sync (opcode 0),
                // each with its new id, 24 bytes in all; answered once.
                if (received.size() != 24 || answers == Answers::Nothing) continue;
                quint32 w[6];
                std::memcpy(w, received.constData(), sizeof w);
                if (w[0] == 1 && w[1] == (12u << 16 | 1) && w[3] == 1 && w[4] == 12u << 16) {
                    const QByteArray reply = answer(answers, w[2], w[5]);
                    (void)!::send(client, reply.constData(), reply.size(), MSG_NOSIGNAL);
                }
            }
        }
        for (const int client : clients)
            ::close(client);
    }

    QTemporaryDir m_dir{zhqtest::socketFolderTemplate()};
    QString m_name;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace

// The Wayland display check asks the compositor for a round trip: only the
// sync's done event, within the limit on the diagnostic's clock, makes a
// display. A compositor that takes the connection and never answers is a
// silent one; an error or a closed connection is no display. The clock
// runs slow where the compositor answers (the answer always comes within
// the limit) and fast where it never does.
TEST_F(DiagWindow, AWaylandDisplayIsOneThatAnswersARoundTrip) {
    using Answers = FakeCompositor::Answers;
    const struct {
        const char* layout;
        Answers answers;
        bool named; // WAYLAND_DISPLAY names the socket; else it is wayland-0
        bool reachable;
        bool silent;
    } cases[] = {
        {"the sync answered", Answers::Done, true, true, false},
        {"the registry's globals, then the sync answered", Answers::GlobalsThenDone, true, true, false},
        {"wayland-0 without WAYLAND_DISPLAY", Answers::GlobalsThenDone, false, true, false},
        {"the registry's globals, then an error", Answers::GlobalsThenError, true, false, false},
        {"the connection closed", Answers::Closes, true, false, false},
        {"taken and never answered", Answers::Nothing, true, false, true},
    };
    for (const auto& c : cases) {
        const FakeCompositor compositor(c.answers, c.named ? "wayland-kestrim" : "wayland-0");
        ASSERT_TRUE(compositor.listening()) << c.layout;
        const zhqtest::ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(compositor.runtimeDir()));
        const zhqtest::ScopedEnv display("WAYLAND_DISPLAY",
                                         c.named ? compositor.name().toUtf8() : QByteArray());
        kestrim::Clock::SetSpeedFactor(c.silent ? 1000 : 0.01);
        const kestrim::WaylandDisplayCheck check;
        kestrim::Clock::SetSpeedFactor(1);
        EXPECT_EQ(check.reachable(), c.reachable) << c.layout;
        EXPECT_EQ(check.silent(), c.silent) << c.layout;
    }
    // No socket there at all.
    QTemporaryDir empty;
    const zhqtest::ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(empty.path()));
    const zhqtest::ScopedEnv display("WAYLAND_DISPLAY", "wayland-kestrim");
    const kestrim::WaylandDisplayCheck check;
    EXPECT_FALSE(check.reachable());
    EXPECT_FALSE(check.silent());
}

// Kestrim's silent run with a compositor that takes the connection and never
// answers, alone and beside an X server that answers: the run ends after the
// check's limit and writes the report, on X where X answers. Qt's Wayland
// platform would wait for that compositor for ever.
TEST_F(DiagWindow, AWaylandDisplayThatNeverAnswersIsNoDisplay) {
    const FakeCompositor silent(FakeCompositor::Answers::Nothing);
    ASSERT_TRUE(silent.listening());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    env.insert("XDG_RUNTIME_DIR", silent.runtimeDir());
    env.insert("WAYLAND_DISPLAY", silent.name());
    QStringList lines = screenLines(env, report());
    EXPECT_EQ(lines, (QStringList{"<none>", "<none>", "<none>"})) << qPrintable(lines.join(" | "));
    EXPECT_TRUE(fileBytes(report()).contains("[Graphic Card]\r\n"));

    if (!XServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    XServer x;
    ASSERT_TRUE(x.start()) << qPrintable(x.error());
    env.insert("DISPLAY", x.display());
    lines = screenLines(env, report());
    EXPECT_EQ(lines, kXvfbScreen) << qPrintable(lines.join(" | "));
}

// A platform the caller names in QT_QPA_PLATFORM is checked as Kestrim's own
// choice is: kept where its display answers, left out where it is silent,
// and the offscreen platform is the last resort. Qt's X and Wayland
// platforms would wait for a silent display for ever.
TEST_F(DiagWindow, ThePlatformTheCallerNamesIsTriedOnlyWhereItsDisplayAnswers) {
    SilentDisplay silentX;
    ASSERT_FALSE(silentX.display().isEmpty()) << "no free port for a display";
    const FakeCompositor silentWayland(FakeCompositor::Answers::Nothing);
    ASSERT_TRUE(silentWayland.listening());
    const bool xvfb = XServer::installed();
    XServer x;
    if (xvfb) {
        ASSERT_TRUE(x.start()) << qPrintable(x.error());
    }
    const QStringList none{"<none>", "<none>", "<none>"};
    const struct Run {
        const char* platforms;
        QString display; // "" for none
        bool wayland;    // WAYLAND_DISPLAY names the silent compositor
        QStringList lines;
    } runs[] = {
        {"xcb", silentX.display(), false, none},         {"wayland", "", true, none},
        {"wayland;xcb", silentX.display(), true, none},  {"xcb", x.display(), false, kXvfbScreen},
        {"wayland;xcb", x.display(), true, kXvfbScreen},
    };
    // The runs side by side, each with a data folder of its own: a run on a
    // silent display waits out the display check's limit.
    struct Started {
        Started(const Run& r, const QString& file) : run(r), report(file) {}
        const Run& run;
        const QString report;
        QProcess kestrim;
    };
    std::list<Started> started;
    for (const Run& r : runs) {
        if (r.lines == kXvfbScreen && !xvfb) continue; // no X server to show it
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        env.insert("QT_QPA_PLATFORM", r.platforms);
        if (!r.display.isEmpty()) env.insert("DISPLAY", r.display);
        env.insert("XDG_RUNTIME_DIR", silentWayland.runtimeDir());
        if (r.wayland) env.insert("WAYLAND_DISPLAY", silentWayland.name());
        const QString data = m_dir.filePath(QString("data-%1").arg(started.size()));
        ASSERT_TRUE(QDir().mkpath(data));
        env.insert("ZHQ_DATA", data);
        startSilentRun(started.emplace_back(r, data + "/kestrim.txt").kestrim, env);
    }
    for (Started& s : started) {
        const QStringList lines = screenLinesOf(s.kestrim, s.report);
        EXPECT_EQ(lines, s.run.lines) << s.run.platforms << " on " << qPrintable(s.run.display) << ": "
                                      << qPrintable(lines.join(" | "));
    }
}

// Every display handed on is checked, whatever platforms are named, and a
// silent one is dropped from the environment the programs Kestrim starts
// get: xdg-mime asks the X server in DISPLAY and would wait on a stopped one
// until its limit, and "show report" would stay off. A -platform argument
// outranks QT_QPA_PLATFORM for Qt, so it is the caller's list, and a
// -display argument outranks DISPLAY for Qt's X platform; a connection
// handed on in WAYLAND_SOCKET, which Qt's Wayland platform would take
// unchecked, is closed and dropped. The clock runs fast where a display is
// silent, slow where every display answers.
TEST_F(DiagWindow, EveryDisplayHandedOnIsChecked) {
    SilentDisplay silentX;
    ASSERT_FALSE(silentX.display().isEmpty()) << "no free port for a display";
    const FakeCompositor silentWayland(FakeCompositor::Answers::Nothing);
    const FakeCompositor answering(FakeCompositor::Answers::GlobalsThenDone, "wayland-answers");
    ASSERT_TRUE(silentWayland.listening() && answering.listening());
    XServer x;
    const bool xvfb = XServer::installed() && x.start();
    enum class X { None, Silent, Answers };
    enum class Wayland { None, Silent, Answers };
    const struct {
        const char* layout;
        QList<QByteArray> arguments;
        QByteArray qpa; // QT_QPA_PLATFORM, null for none
        X x;
        Wayland wayland;
        QList<QByteArray> left; // the arguments Qt gets
        QByteArray platforms;
        bool keepsDisplay, keepsWaylandDisplay;
    } cases[] = {
        {"offscreen named, a stopped X server", {"/s"}, "offscreen", X::Silent, Wayland::None, {"/s"}, "offscreen",
         false, false},
        {"wayland named, a stopped X server", {}, "wayland", X::Silent, Wayland::None, {}, "offscreen", false, false},
        {"xcb named, a silent compositor", {}, "xcb", X::None, Wayland::Silent, {}, "offscreen", false, false},
        {"-platform xcb, a stopped X server", {"/s", "-platform", "xcb"}, QByteArray(), X::Silent, Wayland::None,
         {"/s"}, "offscreen", false, false},
        {"--platform wayland, a silent compositor", {"--platform", "wayland", "/s"}, QByteArray(), X::None,
         Wayland::Silent, {"/s"}, "offscreen", false, false},
        {"-platform before QT_QPA_PLATFORM", {"-platform", "xcb", "now"}, "offscreen", X::Answers, Wayland::None,
         {"now"}, "xcb;offscreen", true, false},
        {"the last -platform counts", {"-platform", "wayland", "-platform", "xcb"}, QByteArray(), X::Answers,
         Wayland::None, {}, "xcb;offscreen", true, false},
        // Qt's X platform takes a -display argument before DISPLAY.
        {"-display names a stopped X server", {"/s", "-display", silentX.display().toUtf8()}, QByteArray(),
         X::Answers, Wayland::None, {"/s"}, "offscreen", false, false},
        {"an answering X server, offscreen named", {}, "offscreen", X::Answers, Wayland::None, {},
         "offscreen", true, false},
        {"an answering compositor, xcb named", {}, "xcb;wayland", X::None, Wayland::Answers, {}, "wayland;offscreen",
         false, true},
    };
    for (const auto& c : cases) {
        if (c.x == X::Answers && !xvfb) continue; // no X server to answer
        const QByteArray display = c.x == X::Silent    ? silentX.display().toUtf8()
                                   : c.x == X::Answers ? x.display().toUtf8()
                                                       : QByteArray();
        const FakeCompositor& compositor = c.wayland == Wayland::Answers ? answering : silentWayland;
        const zhqtest::ScopedEnv displayVariable("DISPLAY", display);
        const zhqtest::ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(compositor.runtimeDir()));
        const zhqtest::ScopedEnv wayland("WAYLAND_DISPLAY",
                                         c.wayland == Wayland::None ? QByteArray() : compositor.name().toUtf8());
        const zhqtest::ScopedEnv qpa("QT_QPA_PLATFORM", c.qpa);
        const zhqtest::ScopedEnv socket("WAYLAND_SOCKET", QByteArray());
        const bool silent =
            c.x == X::Silent || c.wayland == Wayland::Silent || c.arguments.contains("-display");
        kestrim::Clock::SetSpeedFactor(silent ? 1000 : 0.01);
        QList<QByteArray> arguments = c.arguments;
        const kestrim::DisplaySetup setup(arguments);
        kestrim::Clock::SetSpeedFactor(1);
        EXPECT_EQ(arguments, c.left) << c.layout;
        EXPECT_EQ(setup.platforms(), c.platforms) << c.layout;
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), c.platforms) << c.layout;
        EXPECT_EQ(qgetenv("DISPLAY"), c.keepsDisplay ? display : QByteArray()) << c.layout;
        EXPECT_EQ(qEnvironmentVariableIsSet("WAYLAND_DISPLAY"), c.keepsWaylandDisplay) << c.layout;
    }

    // A stopped X server beside the offscreen platform the caller named: the
    // desktop's text editor is found at once, and "show report" is on.
    {
        TextDesktop desktop;
        desktop.addEntry("editor.desktop", desktop.program("editor", "#!/bin/sh\n") + " %f");
        desktop.setDefault("editor.desktop");
        const zhqtest::ScopedEnv displayVariable("DISPLAY", silentX.display().toUtf8());
        const zhqtest::ScopedEnv qpa("QT_QPA_PLATFORM", "offscreen");
        QList<QByteArray> arguments;
        kestrim::Clock::SetSpeedFactor(1000);
        const kestrim::DisplaySetup setup(arguments);
        kestrim::Clock::SetSpeedFactor(1);
        frmKestrim window("x");
        window.screenOverride = frmKestrim::ScreenValues{800, 600, 16, 0};
        ASSERT_TRUE(window.CreateReport());
        EXPECT_TRUE(window.cmdShowReport->isEnabled());
        kestrim::takeRecordedMessages(); // no dependency list beside the test program
    }

    // A connection handed on in WAYLAND_SOCKET: closed (its peer reads the
    // end) and dropped; the checked WAYLAND_DISPLAY is the one Qt gets.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    {
        const zhqtest::ScopedEnv displayVariable("DISPLAY", QByteArray());
        const zhqtest::ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(answering.runtimeDir()));
        const zhqtest::ScopedEnv wayland("WAYLAND_DISPLAY", answering.name().toUtf8());
        const zhqtest::ScopedEnv qpa("QT_QPA_PLATFORM", QByteArray());
        const zhqtest::ScopedEnv socket("WAYLAND_SOCKET", QByteArray::number(pair[0]));
        QList<QByteArray> arguments;
        kestrim::Clock::SetSpeedFactor(0.01);
        const kestrim::DisplaySetup setup(arguments);
        kestrim::Clock::SetSpeedFactor(1);
        EXPECT_EQ(setup.platforms(), "wayland;offscreen");
        EXPECT_FALSE(qEnvironmentVariableIsSet("WAYLAND_SOCKET"));
        EXPECT_EQ(qgetenv("WAYLAND_DISPLAY"), answering.name().toUtf8());
    }
    pollfd peer{pair[1], POLLIN, 0};
    EXPECT_EQ(::poll(&peer, 1, 0), 1);
    char byte;
    EXPECT_EQ(::recv(pair[1], &byte, 1, MSG_DONTWAIT), 0);
    ::close(pair[1]);
}

namespace {

// A Wayland compositor of the test's own (weston's headless backend) in a
// private runtime folder (a socket folder of the test's): with one output or
// with none. Stopped when the test ends, and with the test program however
// that ends.
class Weston {
public:
    static bool installed() { return !QStandardPaths::findExecutable("weston").isEmpty(); }
    ~Weston() {
        if (m_server.state() == QProcess::NotRunning) return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) m_server.kill();
    }
    // False when it did not start or made no socket; error() says why.
    bool start(bool outputs) {
        if (!m_dir.isValid()) {
            m_error = "no runtime folder for weston: " + m_dir.errorString();
            return false;
        }
        m_error = zhqtest::endWithThisProgram(m_server);
        if (!m_error.isEmpty()) return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_dir.path());
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{"--backend=headless-backend.so", "--socket=wayland-kestrim", "--idle-time=0"};
        if (!outputs) arguments << "--no-outputs";
        m_server.start(QStandardPaths::findExecutable("weston"), arguments);
        if (!m_server.waitForStarted()) return false;
        // Its socket is there once it listens; a client that connects
        // before it runs its loop waits in the socket's queue.
        for (int i = 0; i < 600 && m_server.state() == QProcess::Running; ++i) {
            if (QFileInfo(m_dir.filePath("wayland-kestrim")).exists()) return true;
            m_server.waitForFinished(100);
        }
        return false;
    }
    QString error() { return m_error.isEmpty() ? QString::fromLocal8Bit(m_server.readAll()) : m_error; }
    // The environment of a program shown on this compositor.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_SOCKET"})
            env.remove(name);
        env.insert("XDG_RUNTIME_DIR", m_dir.path());
        env.insert("WAYLAND_DISPLAY", "wayland-kestrim");
        return env;
    }

private:
    QTemporaryDir m_dir{zhqtest::socketFolderTemplate()};
    QProcess m_server;
    QString m_error;
};

} // namespace

// A compositor without outputs (a headless one): Qt's Wayland platform
// stands a screen in, without a size, and the report would show "0 x 0
// Pixel" and numbers Qt never had. No screen is no screen lines, as on the
// offscreen platform; a compositor's real output shows its own.
TEST_F(DiagWindow, ACompositorWithoutOutputsHasNoScreenLines) {
    if (!Weston::installed()) GTEST_SKIP() << "weston is not installed";
    const struct {
        bool outputs;
        QStringList lines;
    } runs[] = {
        {false, {"<none>", "<none>", "<none>"}},
        // weston's headless output: 1024 x 640, whose rate Qt gives.
        {true, {"1024 x 640 Pixel", "4294967296 Farben (True Color)", "60 Hz (User-selected)"}},
    };
    for (const auto& r : runs) {
        Weston weston;
        ASSERT_TRUE(weston.start(r.outputs)) << qPrintable(weston.error());
        const QStringList lines = screenLines(weston.environment(), report());
        EXPECT_EQ(lines, r.lines) << (r.outputs ? "one output: " : "no outputs: ") << qPrintable(lines.join(" | "));
    }
}

// Where a display answers, the warning box for a missing dependency list
// shows in a silent run too and holds the run until it is closed; here a
// script answers it as the user would. Without a display the run ends with
// the report alone.
TEST_F(DiagWindow, MissingDependencyListHoldsASilentRunUntilItsBoxIsClosed) {
    if (!XServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    XServer x;
    ASSERT_TRUE(x.start()) << qPrintable(x.error());
    // Kestrim in a folder of its own: no kestrim.fdp beside it.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("alone")));
    const QString program = m_dir.filePath("alone/kestrim");
    ASSERT_TRUE(QFile::copy(ZHQ_BIN_DIR "/kestrim", program));
    const QByteArray missing = "\r\nTalvenor file dependencies list (kestrim.fdp) not found!\r\n";

    QProcess run;
    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        headless.remove(name);
    run.setProcessEnvironment(headless);
    run.start(program, {"/s"});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
    EXPECT_TRUE(fileBytes(report()).contains(missing));

    QFile::remove(report());
    const auto xdo = [&](const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(x.environment());
        tool.start(xdotool, arguments);
        tool.waitForFinished(30000);
        return QString::fromLatin1(tool.readAllStandardOutput()).section('\n', 0, 0);
    };
    run.setProcessEnvironment(x.environment());
    run.start(program, {"/s"});
    ASSERT_TRUE(run.waitForStarted());
    QString box;
    for (int i = 0; i < 600 && box.isEmpty() && !run.waitForFinished(100); ++i)
        box = xdo({"search", "--onlyvisible", "--name", "^ Kestrim$"});
    ASSERT_FALSE(box.isEmpty()) << "the run ended without a box: " << run.readAllStandardError().constData();
    // The run waits for the box: no report yet.
    EXPECT_FALSE(QFile::exists(report()));
    EXPECT_EQ(run.state(), QProcess::Running);
    xdo({"windowfocus", "--sync", box});
    xdo({"key", "--window", box, "Return"});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
    EXPECT_TRUE(fileBytes(report()).contains(missing));
}

TEST_F(DiagWindow, LargeLogsAreCopiedInPieces) {
    if (const char* why = zhqtest::dataLimitSkipReason()) GTEST_SKIP() << why;
    // A log many times the memory the run may take: it is copied a piece at a time.
    constexpr qint64 kLog = 192ll << 20;
    QFile log(m_dir.filePath("data/debug.txt"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    ASSERT_TRUE(log.resize(kLog)); // sparse: no disk needed
    log.close();
    QProcess run;
    run.setProgram(ZHQ_BIN_DIR "/kestrim");
    run.setArguments({"/s"});
    // A silent run takes under 48 MiB; a log read whole would take several times its size.
    zhqtest::limitData(run, 128 << 20);
    run.start();
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
    EXPECT_GT(QFileInfo(report()).size(), kLog);
}

TEST(DiagPackage, TheDependencyListIsInstalledBesideKestrim) {
    if (const char* why = zhqtest::neededLibrariesSkipReason()) GTEST_SKIP() << why;
    QTemporaryDir prefix;
    QProcess install;
    install.start(ZHQ_CMAKE, {"--install", ZHQ_BUILD_DIR, "--prefix", prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();
    const QString folder = prefix.filePath("lib/zhq");
    ASSERT_TRUE(QFile::exists(folder + "/kestrim"));
    ASSERT_TRUE(QFile::exists(folder + "/kestrim.fdp"));
    // Every listed file is there, beside Kestrim or in the system folder.
    const QStringList lines = kestrim::CheckFiles(folder);
    EXPECT_GE(lines.size(), 10);
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains("not found")) << qPrintable(line);
    EXPECT_TRUE(kestrim::takeRecordedMessages().isEmpty());
    // Every library the package's programs need is listed, where its name
    // fits the list's 17 columns.
    QFile list(folder + "/kestrim.fdp");
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    QStringList names;
    for (const QString& record : kestrim::DependencyRecords(QString::fromUtf8(list.readAll())))
        names << record.left(17).trimmed();
    for (const char* program : {"zhq", "kestrim", "runsetup", "libplovette.so", "libtamblin.so"}) {
        EXPECT_TRUE(names.contains(program)) << program;
        QProcess needed;
        needed.start("readelf", {"-d", folder + "/" + program});
        ASSERT_TRUE(needed.waitForFinished(30000));
        static const QRegularExpression library("\\(NEEDED\\)\\s+Shared library: \\[([^]]+)\\]");
        for (auto it = library.globalMatch(QString::fromUtf8(needed.readAllStandardOutput())); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (name.size() <= 17) {
                EXPECT_TRUE(names.contains(name)) << program << " needs " << qPrintable(name);
            }
        }
    }
}
