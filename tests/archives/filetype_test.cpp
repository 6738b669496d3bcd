// The ".zhq" file type: desktop entry and MIME type, written once, quoted.
#include "app/core/filetype.h"
#include "ziptestutil.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

using namespace modRegisterFileType;

namespace {

QByteArray execLine(const QString& desktopFile) {
    for (const QByteArray& line : ziptest::readAll(desktopFile).split('\n'))
        if (line.startsWith("Exec=")) return line.mid(5);
    return {};
}

TEST(FileType, WrittenOnceWithTheProgramPathQuoted) {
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
    EXPECT_EQ(execLine(moved.desktopFile), "\"/usr/local/zhq/zhq\" %f");
}

TEST(FileType, ExecLineEscapesWhatTheShellRulesReserve) {
    const std::pair<QString, QByteArray> cases[] = {
        {"/a b/zhq", "\"/a b/zhq\" %f"},
        {"/a\"b/zhq", "\"/a\\\\\"b/zhq\" %f"}, // \" inside quotes, then \\ for the string
        {"/a$HOME/zhq", "\"/a\\\\$HOME/zhq\" %f"},
        {"/a`x`/zhq", "\"/a\\\\`x\\\\`/zhq\" %f"},
        {"/a\\b/zhq", "\"/a\\\\\\\\b/zhq\" %f"},
        {"/100%/zhq", "\"/100%%/zhq\" %f"},
    };
    for (const auto& [program, exec] : cases)
        EXPECT_EQ(desktopExecLine(program).toUtf8(), exec) << exec.data();
    EXPECT_FALSE(registerFileType(".zhq", "/a\nb/zhq", "/x.svg", false).error.isEmpty());
}

} // namespace
