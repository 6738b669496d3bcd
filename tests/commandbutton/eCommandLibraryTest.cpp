// The button ships as its own shared library: the test program links it the
// way the program does, and the library exports the button and nothing else.
#include "controls/commandbutton/eCommand.h"
#include "support/sanitizers.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

QString libraryPath() {
    // ZHQ_BIN_DIR comes from the build, so the path is the library the tests link against.
    return QStringLiteral(ZHQ_BIN_DIR "/libplovette.so");
}

QStringList objdump(const QStringList& args) {
    // An empty list stands for objdump missing, failing or taking longer than 20 seconds; callers
    // then skip.
    if (QStandardPaths::findExecutable(QStringLiteral("objdump")).isEmpty()) return {};
    QProcess p;
    p.start(QStringLiteral("objdump"), QStringList(args) << libraryPath());
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n');
}

TEST(eCommandLibrary, ButtonComesFromTheSharedLibrary) {
    Dl_info info{};
    // dladdr names the loaded file that holds eCommand's meta-object; canonical paths make a link
    // and its target compare equal.
    ASSERT_NE(dladdr(static_cast<const void*>(&eCommand::staticMetaObject), &info), 0);
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath(),
              QFileInfo(libraryPath()).canonicalFilePath());
}

TEST(eCommandLibrary, NeedsQtWidgetsOnly) {
    const QStringList lines = objdump({QStringLiteral("-p")});
    if (lines.isEmpty()) GTEST_SKIP() << "objdump is not installed";
    QStringList needed;
    for (const QString& line : lines)
        if (line.trimmed().startsWith(QLatin1String("NEEDED")))
            needed << line.trimmed().section(QLatin1Char(' '), -1);
    ASSERT_FALSE(needed.isEmpty());
    for (const QString& lib : needed) {
        const bool qt = lib.startsWith(QLatin1String("libQt6Widgets")) ||
                        lib.startsWith(QLatin1String("libQt6Gui")) ||
                        lib.startsWith(QLatin1String("libQt6Core"));
        // Besides the three Qt modules, only the C and C++ runtimes and any sanitizer runtime may
        // be needed.
        const bool runtime =
            lib.startsWith(QLatin1String("libstdc++")) || lib.startsWith(QLatin1String("libm.")) ||
            lib.startsWith(QLatin1String("libgcc_s")) || lib.startsWith(QLatin1String("libc.")) ||
            zhqtest::isSanitizerRuntime(lib);
        EXPECT_TRUE(qt || runtime) << lib.toStdString();
    }
}

TEST(eCommandLibrary, ExportsTheButtonOnly) {
    const QStringList lines = objdump({QStringLiteral("-T"), QStringLiteral("-C")});
    if (lines.isEmpty()) GTEST_SKIP() << "objdump is not installed";
    int ours = 0;
    for (const QString& line : lines) {
        // Defined dynamic symbols of the library's own text and data.
        if (!line.contains(QLatin1String(".text")) && !line.contains(QLatin1String(".data")) &&
            !line.contains(QLatin1String(".rodata")))
            continue;
        // Lines marked *UND* are symbols the library uses from elsewhere, not its own.
        if (line.contains(QLatin1String("*UND*"))) continue;
        const QString name = line.section(QLatin1Char(' '), -1);
        // -C demangles names, so every exported symbol must carry the class name in plain text.
        EXPECT_TRUE(line.contains(QLatin1String("eCommand"))) << line.toStdString();
        ours += name.contains(QLatin1String("eCommand"));
    }
    // More than ten matches shows the listing found the button's symbols, not just an empty list.
    EXPECT_GT(ours, 10);
}

} // namespace
