// The ".zhq" file type: desktop entry and MIME type, written once, the
// program's path bare where it may be; the desktop's opener starts the
// program with an archive; a full disk keeps the entry there is; beside the
// system's entry for the same program none of the user's own is left.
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

// Sets an environment variable while it lives, such as the per-user data
// folder (XDG_DATA_HOME) or the system's (XDG_DATA_DIRS).
class Env {
public:
    Env(const char* name, const QByteArray& value) : m_name(name), m_saved(qgetenv(name)) {
        qputenv(name, value);
    }
    ~Env() { qputenv(m_name, m_saved); }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

private:
    const char* m_name;
    QByteArray m_saved;
};

class DataHome : public Env {
public:
    explicit DataHome(const QString& path) : Env("XDG_DATA_HOME", path.toUtf8()) {}
};

// The environment of the desktop's opener on a bare window manager, with
// the given home and system data folder.
QProcessEnvironment openerEnvironment(const QString& home, const QString& systemData, const QString& system) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "DE",
          "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
          "LXQT_SESSION_CONFIG", "XDG_MENU_PREFIX", "DBUS_SESSION_BUS_ADDRESS", "BROWSER"})
        env.remove(name);
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_DIRS", systemData);
    env.insert("XDG_CONFIG_DIRS", system + "/xdg");
    // A display session for the opener to find; nothing connects to it.
    env.insert("WAYLAND_DISPLAY", system + "/no-display");
    return env;
}

// A stand-in for the program that writes down what it was started with.
void writeStandIn(const QString& program, const QString& started) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
    ziptest::writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + started.toUtf8() + "'\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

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
    writeStandIn(program, started);
    if (program.contains(QRegularExpression("[^A-Za-z0-9/._-]")))
        GTEST_SKIP() << "the temporary folder's path needs quoting: " << program.toStdString();

    const Registration r = registerFileType(".zhq", program, dir.filePath("bin/zhqfile.svg"), false);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    // The databases a start refreshes in the background, here at once.
    ASSERT_EQ(QProcess::execute(updateMime, {dataHome + "/mime"}), 0);
    ASSERT_EQ(QProcess::execute(updateDesktop, {dataHome + "/applications"}), 0);

    const QString archive = dir.filePath("Saved.zhq");
    ziptest::writeFile(archive, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')); // an empty zip archive
    QProcess open;
    open.setProcessEnvironment(openerEnvironment(home, dir.filePath("system/share"), dir.filePath("system")));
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

// The installed program: the package's menu entry (in a system data folder)
// opens ".zhq" archives with the program through a link on PATH.
struct Installed {
    QString root;    // the temporary folder
    QString program; // the program's own path, as the running program sees it
    QString system;  // the system's data folder the package fills (for XDG_DATA_DIRS)

    explicit Installed(const QString& dir)
        : root(dir), program(dir + "/lib/Talvenor \"Tools\" $x/zhq"), system(dir + "/system/share") {}

    static QByteArray packageEntry() { return ziptest::readAll(ZHQ_PACKAGING "/zhq.desktop"); }
    static QByteArray packageMime() { return ziptest::readAll(ZHQ_PACKAGING "/zhq-mime.xml"); }

    // The program, a link to it on PATH as the package makes, and a program
    // of another name beside it.
    void install(const QString& started) const {
        writeStandIn(program, started);
        ASSERT_TRUE(QDir().mkpath(root + "/bin"));
        ASSERT_TRUE(QFile::link("../lib/Talvenor \"Tools\" $x/zhq", root + "/bin/zhq"));
        writeStandIn(root + "/bin/other", started);
    }
    Registration start() const {
        return registerFileType(".zhq", program, QFileInfo(program).path() + "/zhqfile.svg", false);
    }
};

QByteArray withExec(const QByteArray& entry, const QByteArray& exec) {
    QByteArray out;
    for (const QByteArray& line : entry.split('\n'))
        out += (line.startsWith("Exec=") ? "Exec=" + exec : line) + '\n';
    return out.left(out.size() - 1);
}

// Where an entry of the system's data folders opens ".zhq" with this very
// program, a start writes no entry of the user's own and removes the one an
// earlier start wrote; any other entry leaves the registration as without one.
TEST(FileType, NoEntryOfItsOwnBesideTheSystemsForTheSameProgram) {
    const QByteArray package = Installed::packageEntry();
    ASSERT_TRUE(package.contains("\nExec=zhq %f\n")) << package.constData();
    const struct {
        const char* name;
        const char* file;  // below the system's applications folder
        QByteArray entry;  // "@ROOT@" is the temporary folder
        bool leftOut;      // the system's entry opens the type with this program
        QByteArray shadow; // an entry of the same name in an earlier system folder
    } cases[] = {
        {"the package's entry, its program a link on PATH", "zhq.desktop", package, true, {}},
        {"an entry in a subfolder naming the link's path",
         "vendor/zhq.desktop",
         withExec(package, "@ROOT@/bin/zhq %f"),
         true,
         {}},
        {"an entry naming the program's own path, quoted",
         "zhq.desktop",
         withExec(package, "\"@ROOT@/lib/Talvenor \\\\\"Tools\\\\\" \\\\$x/zhq\" %f"),
         true,
         {}},
        {"an entry of another program", "zhq.desktop", withExec(package, "other %f"), false, {}},
        {"an entry of a program not there", "zhq.desktop", withExec(package, "zhq-gone %f"), false, {}},
        {"an entry not naming the type",
         "zhq.desktop",
         QByteArray(package).replace("MimeType=application/x-zhq;", "MimeType=application/zip;"),
         false,
         {}},
        {"a hidden entry", "zhq.desktop", package + "Hidden=true\n", false, {}},
        {"an entry overridden by one of its name in an earlier folder", "zhq.desktop", package, false,
         "[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\nMimeType=text/plain;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const Installed installed(dir.path());
        installed.install(dir.filePath("started.txt"));
        const DataHome data(dir.filePath("home/.local/share"));
        const Env path("PATH", QFile::encodeName(dir.filePath("bin")) + ':' + qgetenv("PATH"));
        const Env systemData("XDG_DATA_DIRS",
                             QFile::encodeName(dir.filePath("first/share") + ':' + installed.system));

        // With no system entry a start writes the user's own entry and type.
        const Registration earlier = installed.start();
        ASSERT_TRUE(earlier.error.isEmpty()) << earlier.error.toStdString();
        EXPECT_TRUE(earlier.systemEntry.isEmpty());
        ASSERT_TRUE(earlier.desktopWritten && earlier.mimeWritten);

        const QString entry = installed.system + "/applications/" + c.file;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
        ziptest::writeFile(entry, QByteArray(c.entry).replace("@ROOT@", QFile::encodeName(dir.path())));
        if (!c.shadow.isNull()) {
            ASSERT_TRUE(QDir().mkpath(dir.filePath("first/share/applications")));
            ziptest::writeFile(dir.filePath("first/share/applications/zhq.desktop"), c.shadow);
        }
        const Registration next = installed.start();
        EXPECT_TRUE(next.error.isEmpty()) << next.error.toStdString();
        EXPECT_FALSE(next.desktopWritten);
        EXPECT_FALSE(next.mimeWritten);
        EXPECT_EQ(next.systemEntry.toStdString(), c.leftOut ? entry.toStdString() : "");
        EXPECT_EQ(next.desktopRemoved, c.leftOut);
        EXPECT_EQ(next.mimeRemoved, c.leftOut);
        EXPECT_EQ(QFileInfo::exists(earlier.desktopFile), !c.leftOut);
        EXPECT_EQ(QFileInfo::exists(earlier.mimeFile), !c.leftOut);

        // The start after it finds nothing to do.
        const Registration third = installed.start();
        EXPECT_TRUE(third.error.isEmpty()) << third.error.toStdString();
        EXPECT_FALSE(third.desktopWritten || third.mimeWritten || third.desktopRemoved || third.mimeRemoved);
    }
}

// A user who started the installed program, after the package goes: the
// desktop's opener finds no opener for ".zhq" left, where an entry of the
// user's own would name the removed program.
TEST(FileType, NothingOpensArchivesWithTheProgramOnceThePackageGoes) {
    const QString xdgOpen = QStandardPaths::findExecutable("xdg-open");
    const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
    const QString updateMime = QStandardPaths::findExecutable("update-mime-database");
    const QString updateDesktop = QStandardPaths::findExecutable("update-desktop-database");
    if (xdgOpen.isEmpty() || xdgMime.isEmpty() || updateMime.isEmpty() || updateDesktop.isEmpty())
        GTEST_SKIP() << "xdg-utils, shared-mime-info or desktop-file-utils is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath("home");
    const QString dataHome = home + "/.local/share";
    const DataHome data(dataHome);
    const Installed installed(dir.path());
    const QString started = dir.filePath("started.txt");
    installed.install(started);
    const Env path("PATH", QFile::encodeName(dir.filePath("bin")) + ':' + qgetenv("PATH"));
    const auto refresh = [&](const QString& share) {
        ASSERT_EQ(QProcess::execute(updateMime, {share + "/mime"}), 0);
        ASSERT_EQ(QProcess::execute(updateDesktop, {share + "/applications"}), 0);
    };
    QProcessEnvironment env = openerEnvironment(home, installed.system, dir.filePath("system"));
    env.insert("PATH", qEnvironmentVariable("PATH"));

    // An earlier start, before the package's entry was there.
    {
        const Env systemData("XDG_DATA_DIRS", QFile::encodeName(dir.filePath("empty")));
        ASSERT_TRUE(installed.start().desktopWritten);
    }
    refresh(dataHome);

    // The package's entry and type, and a start beside them; the databases
    // it refreshes in the background, here at once.
    ASSERT_TRUE(QDir().mkpath(installed.system + "/applications"));
    ASSERT_TRUE(QDir().mkpath(installed.system + "/mime/packages"));
    ziptest::writeFile(installed.system + "/applications/zhq.desktop", Installed::packageEntry());
    ziptest::writeFile(installed.system + "/mime/packages/zhq.xml", Installed::packageMime());
    const Env systemData("XDG_DATA_DIRS", QFile::encodeName(installed.system));
    refresh(installed.system);
    EXPECT_TRUE(installed.start().desktopRemoved);
    refresh(dataHome);

    // The archive opens with the program through the package's entry.
    const QString archive = dir.filePath("Saved.zhq");
    ziptest::writeFile(archive, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')); // an empty zip archive
    QProcess open;
    open.setProcessEnvironment(env);
    open.start(xdgOpen, {archive});
    ASSERT_TRUE(open.waitForFinished(60000));
    EXPECT_EQ(open.exitCode(), 0) << open.readAllStandardError().constData();
    EXPECT_EQ(ziptest::readAll(started).toStdString(), (archive + "\n").toStdString());

    // The package goes: its entry, its type and the program.
    ASSERT_TRUE(QFile::remove(installed.system + "/applications/zhq.desktop"));
    ASSERT_TRUE(QFile::remove(installed.system + "/mime/packages/zhq.xml"));
    ASSERT_TRUE(QFile::remove(dir.filePath("bin/zhq")));
    ASSERT_TRUE(QDir(QFileInfo(installed.program).path()).removeRecursively());
    refresh(installed.system);
    QProcess query;
    query.setProcessEnvironment(env);
    query.start(xdgMime, {"query", "default", "application/x-zhq"});
    ASSERT_TRUE(query.waitForFinished(60000));
    EXPECT_EQ(query.readAllStandardOutput().trimmed().toStdString(), "");
}

} // namespace
