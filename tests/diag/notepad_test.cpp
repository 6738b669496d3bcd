// The desktop's text editor: Exec lines of desktop
// entries and the commands they give.
#include "diag/engine/Notepad.h"
#include "platform/desktopentry/desktopentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace kestrim;

namespace {

// PATH holds only a private folder with the given (inert) programs.
class ProgramsOnPath {
public:
    explicit ProgramsOnPath(const QStringList& programs) : m_saved(qgetenv("PATH")) {
        for (const QString& name : programs) {
            QFile program(m_dir.filePath(name));
            if (program.open(QIODevice::WriteOnly)) program.write("#!/bin/sh\nexit 0\n");
            program.close();
            program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", m_dir.path().toLocal8Bit());
    }
    ~ProgramsOnPath() { qputenv("PATH", m_saved); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QByteArray m_saved;
    QTemporaryDir m_dir;
};

} // namespace

TEST(DiagNotepad, ExecLinesSplitAsTheDesktopSplitsThem) {
    const struct {
        const char* exec;
        QStringList arguments;
    } cases[] = {
        {"editor %f", {"editor", "%f"}},
        {"  editor   --new-window\t%U ", {"editor", "--new-window", "%U"}},
        {"\"/opt/my editor/ed\" %f", {"/opt/my editor/ed", "%f"}},
        // The value's own escapes first (\\ is one backslash), then the quoting.
        {"sh -c \"echo \\\\\"quoted\\\\\" \\\\$HOME\"", {"sh", "-c", "echo \"quoted\" $HOME"}},
        {"editor\\s%f", {"editor", "%f"}},
        {"editor \"\"", {"editor", ""}},
        {"editor \"unclosed %f", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::desktopentry::splitExec(c.exec), c.arguments) << c.exec;
}

TEST(DiagNotepad, AnEntryStartsItsProgramWithTheFile) {
    const QString file = "/tmp/report dir/kestrim.txt";
    const QString url = "file:///tmp/report%20dir/kestrim.txt";
    const QString entryPath = "/usr/share/applications/editor.desktop";
    const auto entry = [](const QString& keys) {
        return "[Desktop Entry]\nType=Application\nName=Editor\n" + keys;
    };
    ProgramsOnPath path({"editor"});
    const QString editor = path.path("editor");
    const struct {
        const char* layout;
        QString text;
        std::optional<Notepad::Command> command;
    } cases[] = {
        {"path code", entry("Exec=editor %f\n"), Notepad::Command{editor, {file}}},
        {"URL code", entry("Exec=editor --new %U\n"), Notepad::Command{editor, {"--new", url}}},
        {"no code: the file goes last", entry("Exec=editor\n"), Notepad::Command{editor, {file}}},
        {"every other code",
         entry("Icon=accessories-text-editor\nExec=editor %i --title=%c %k 100%% --file=%f %d\n"),
         Notepad::Command{
             editor,
             {"--icon", "accessories-text-editor", "--title=Editor", entryPath, "100%", "--file=" + file}}},
        {"no icon for %i", entry("Exec=editor %i %F\n"), Notepad::Command{editor, {file}}},
        {"the program by its path", entry("Exec=" + editor + " %f\n"), Notepad::Command{editor, {file}}},
        {"only the entry's own group counts",
         "[Desktop Action new]\nExec=editor --new\n" + entry("Exec=editor %f\n"),
         Notepad::Command{editor, {file}}},
        {"program missing", entry("Exec=gedit %f\n"), std::nullopt},
        {"program by a path that is none", entry("Exec=/nowhere/editor %f\n"), std::nullopt},
        {"no Exec line", entry(""), std::nullopt},
        {"broken Exec line", entry("Exec=\"editor %f\n"), std::nullopt},
        {"for the terminal, without one", entry("Exec=editor %f\nTerminal=true\n"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto command = Notepad::EntryCommand(c.text, entryPath, file);
        ASSERT_EQ(command.has_value(), c.command.has_value()) << c.layout;
        if (!command) continue;
        EXPECT_EQ(command->program, c.command->program) << c.layout;
        EXPECT_EQ(command->arguments, c.command->arguments) << c.layout;
    }

    // A program for the terminal runs in the desktop's terminal emulator.
    ProgramsOnPath withTerminal({"editor", "x-terminal-emulator"});
    const auto command = Notepad::EntryCommand(entry("Exec=editor %f\nTerminal=true\n"), entryPath, file);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->program, withTerminal.path("x-terminal-emulator"));
    EXPECT_EQ(command->arguments, (QStringList{"-e", withTerminal.path("editor"), file}));
}

// xdg-mime is a shell script, and a program it waits for (xprop, asking an X
// server that never answers) does not end when the shell is killed: it
// stays, blocked, without a parent that waits for it. The query past its
// limit ends the program with the shell and reaps it: once the query has
// answered, no such process is left, neither running nor ended unreaped.
TEST(DiagNotepad, AQueryPastItsLimitEndsWithWhatItStarted) {
    ProgramsOnPath path({"xdg-mime"});
    const QString pidFile = path.path("asker.pid");
    {
        QFile script(path.path("xdg-mime"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\n/bin/sh -c 'echo $$ > \"$0\"; exec /bin/sleep 600' '" +
                     QFile::encodeName(pidFile) + "'\n");
    }
    EXPECT_EQ(Notepad::DefaultEntryId(), "");
    QFile file(pidFile);
    const pid_t asker = file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
    ASSERT_GT(asker, 0) << "the script's program did not start";
    const bool left = QFileInfo::exists(QString("/proc/%1").arg(asker));
    EXPECT_FALSE(left) << "the query's program outlived it";
    if (left) ::kill(asker, SIGKILL);
}
