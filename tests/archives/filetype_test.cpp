// The ".zhq" file type: desktop entry and MIME type, written once, the
// program's path bare where it may be; the desktop's opener starts the
// program with an archive; a full disk keeps the entry there is.
#include "app/core/filetype.h"
#include "support/smalldisk.h"
#include "ziptestutil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace modRegisterFileType;

namespace {

QByteArray execLine(const QString& desktopFile) {
    for (const QByteArray& line : ziptest::readAll(desktopFile).split('\n'))
        if (line.startsWith("Exec=")) return line.mid(5);
    return {};
}

// Points the per-user data folder (XDG_DATA_HOME) elsewhere while it lives.
class DataHome {
public:
    explicit DataHome(const QString& path) : m_saved(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", path.toUtf8());
    }
    ~DataHome() { qputenv("XDG_DATA_HOME", m_saved); }
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;

private:
    QByteArray m_saved;
};

TEST(FileType, WrittenOnceWithTheProgramPathAsGiven) {
    const QString program = "/opt/Talvenor Tools/bin/zhq";
    const Registration first =
        registerFileType(".zhq", program, "/opt/Talvenor Tools/bin/zhqfile.svg", false);
    ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
    EXPECT_TRUE(first.desktopWritten);
    EXPECT_TRUE(first.mimeWritten);
    EXPECT_TRUE(
        first.desktopFile.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
    EXPECT_EQ(first.mimeType, "application/x-zhq");
    EXPECT_EQ(execLine(first.desktopFile), "\"/opt/Talvenor Tools/bin/zhq\" %f");
    const QByteArray desktop = ziptest::readAll(first.desktopFile);
    EXPECT_TRUE(desktop.contains("\nMimeType=application/x-zhq;\n"));
    EXPECT_TRUE(desktop.contains("\nIcon=/opt/Talvenor Tools/bin/zhqfile.svg\n"));
    const QByteArray mime = ziptest::readAll(first.mimeFile);
    EXPECT_TRUE(mime.contains("<glob pattern=\"*.zhq\"/>"));
    EXPECT_TRUE(mime.contains("type=\"application/x-zhq\""));

    // The next start (any spelling of the type) finds them equal and writes nothing.
    const QDateTime stamp = QFileInfo(first.desktopFile).lastModified();
    QThread::msleep(20);
    for (const char* spelling : {".zhq", "ZHQ", "zhq"}) {
        const Registration again =
            registerFileType(spelling, program, "/opt/Talvenor Tools/bin/zhqfile.svg", false);
        EXPECT_EQ(again.desktopFile, first.desktopFile);
        EXPECT_FALSE(again.desktopWritten) << spelling;
        EXPECT_FALSE(again.mimeWritten) << spelling;
    }
    EXPECT_EQ(QFileInfo(first.desktopFile).lastModified(), stamp);

    // A moved program updates the command on its next start.
    const Registration moved =
        registerFileType(".zhq", "/usr/local/zhq/zhq", "/usr/local/zhq/zhqfile.svg", false);
    EXPECT_TRUE(moved.desktopWritten);
    EXPECT_FALSE(moved.mimeWritten);
    EXPECT_EQ(execLine(moved.desktopFile), "/usr/local/zhq/zhq %f");
}

TEST(FileType, ExecLineQuotesOnlyWhatTheShellRulesReserve) {
    const std::pair<QString, QByteArray> cases[] = {
        // Bare: nothing in the path needs quoting.
        {"/usr/lib/zhq/zhq", "/usr/lib/zhq/zhq %f"},
        {"/opt/zhq-1.0_rc+2/b@c,d=e:f.g/zhq", "/opt/zhq-1.0_rc+2/b@c,d=e:f.g/zhq %f"},
        {"/opt/Tälvenor/zhq", "/opt/Tälvenor/zhq %f"},
        {"/100%/zhq", "/100%%/zhq %f"},
        // Quoted: a blank or a reserved character.
        {"/a b/zhq", "\"/a b/zhq\" %f"},
        {"/a\"b/zhq", "\"/a\\\\\"b/zhq\" %f"}, // \" inside quotes, then \\ for the string
        {"/a$HOME/zhq", "\"/a\\\\$HOME/zhq\" %f"},
        {"/a`x`/zhq", "\"/a\\\\`x\\\\`/zhq\" %f"},
        {"/a\\b/zhq", "\"/a\\\\\\\\b/zhq\" %f"},
        {"/a b/100%/zhq", "\"/a b/100%%/zhq\" %f"},
        {"/a'b/zhq", "\"/a'b/zhq\" %f"},
        {"/a<b>c/zhq", "\"/a<b>c/zhq\" %f"},
        {"/a~b/zhq", "\"/a~b/zhq\" %f"},
        {"/a|b&c;d/zhq", "\"/a|b&c;d/zhq\" %f"},
        {"/a*b?c/zhq", "\"/a*b?c/zhq\" %f"},
        {"/a#b/zhq", "\"/a#b/zhq\" %f"},
        {"/a(b)/zhq", "\"/a(b)/zhq\" %f"},
    };
    for (const auto& [program, exec] : cases)
        EXPECT_EQ(desktopExecLine(program).toUtf8(), exec) << exec.data();
    EXPECT_FALSE(registerFileType(".zhq", "/a\nb/zhq", "/x.svg", false).error.isEmpty());
}

// The desktop's opener where no desktop environment runs (a bare window
// manager: xdg-open's generic mode) starts the program the entry names with
// the archive's path.
TEST(FileType, TheDesktopsOpenerStartsTheProgramWithAnArchive) {
    const QString xdgOpen = QStandardPaths::findExecutable("xdg-open");
    const QString updateMime = QStandardPaths::findExecutable("update-mime-database");
    const QString updateDesktop = QStandardPaths::findExecutable("update-desktop-database");
    if (xdgOpen.isEmpty() || updateMime.isEmpty() || updateDesktop.isEmpty())
        GTEST_SKIP() << "xdg-utils, shared-mime-info or desktop-file-utils is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath("home");
    const QString dataHome = home + "/.local/share";
    const DataHome data(dataHome);

    // A stand-in for the program writes down what it was started with.
    const QString program = dir.filePath("bin/zhq");
    const QString started = dir.filePath("started.txt");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("bin")));
    ziptest::writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + started.toUtf8() + "'\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (program.contains(QRegularExpression("[^A-Za-z0-9/._-]")))
        GTEST_SKIP() << "the temporary folder's path needs quoting: " << program.toStdString();

    const Registration r = registerFileType(".zhq", program, dir.filePath("bin/zhqfile.svg"), false);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    // The databases a start refreshes in the background, here at once.
    ASSERT_EQ(QProcess::execute(updateMime, {dataHome + "/mime"}), 0);
    ASSERT_EQ(QProcess::execute(updateDesktop, {dataHome + "/applications"}), 0);

    const QString archive = dir.filePath("Saved.zhq");
    ziptest::writeFile(archive, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')); // an empty zip archive
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "DE",
          "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
          "LXQT_SESSION_CONFIG", "XDG_MENU_PREFIX", "DBUS_SESSION_BUS_ADDRESS", "BROWSER"})
        env.remove(name);
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", dataHome);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_DIRS", dir.filePath("system/share"));
    env.insert("XDG_CONFIG_DIRS", dir.filePath("system/xdg"));
    // A display session for the opener to find; nothing connects to it.
    env.insert("WAYLAND_DISPLAY", dir.filePath("no-display"));
    QProcess open;
    open.setProcessEnvironment(env);
    open.start(xdgOpen, {archive});
    ASSERT_TRUE(open.waitForFinished(60000));
    EXPECT_EQ(open.exitCode(), 0) << open.readAllStandardError().constData();
    EXPECT_EQ(ziptest::readAll(started).toStdString(), (archive + "\n").toStdString());
}

// On a full disk an entry that differs is not replaced: the registration
// says why and the files stay as they were.
TEST(FileType, AFullDiskKeepsTheFilesThereAre) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dataHome = dir.filePath("share");
    zhqtest::SmallDisk disk(dataHome, 64);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const DataHome data(dataHome);
    const struct {
        const char* name;
        QString program;    // the program of the next start
        QByteArray mimeWas; // what the type file holds before it, if not as written
    } cases[] = {
        {"a moved program", "/opt/zhq/zhq", {}},
        {"a changed type file", "/usr/lib/zhq/zhq", "<mime-info/>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        disk.empty();
        const Registration first =
            registerFileType(".zhq", "/usr/lib/zhq/zhq", "/usr/lib/zhq/zhqfile.svg", false);
        ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
        if (!c.mimeWas.isNull()) ziptest::writeFile(first.mimeFile, c.mimeWas);
        const QByteArray desktop = ziptest::readAll(first.desktopFile);
        const QByteArray mime = ziptest::readAll(first.mimeFile);
        disk.fill();
        const Registration next =
            registerFileType(".zhq", c.program, QFileInfo(c.program).path() + "/zhqfile.svg", false);
        EXPECT_TRUE(next.error.contains("No space left on device")) << next.error.toStdString();
        EXPECT_FALSE(next.desktopWritten);
        EXPECT_FALSE(next.mimeWritten);
        EXPECT_EQ(ziptest::readAll(first.desktopFile), desktop);
        EXPECT_EQ(ziptest::readAll(first.mimeFile), mime);
    }
}

} // namespace
