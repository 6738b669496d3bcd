// The Debian package of the build: made with CPack, unpacked into a
// throwaway root with dpkg -x, and looked at file by file.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs one program to its end and returns its exit code with its standard output and error
// together; the code is -1 when the program crashed or did not end in time. An empty folder leaves
// the working directory as it is.
std::pair<int, QString> run(const QString& program, const QStringList& args, const QString& folder = {}) {
    QProcess p;
    // Merging the channels lets the error text of a failing tool reach the assertion message with
    // the rest of its output.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    p.start(program, args);
    // Within the test's limit (600 s, tests/update/CMakeLists.txt), so that a
    // hang says which program did not end.
    if (!p.waitForFinished(570000)) return {-1, QStringLiteral("%1 did not end").arg(program)};
    // A crash gives -1 rather than an exit code, so it can never pass a comparison with 0.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
}

} // namespace

TEST(Package, CpackMakesAnInstallablePackage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // cpack both writes into and runs in the temporary folder, so neither the package nor cpack's
    // working files stay in the build tree.
    const auto [code, output] = run(QStringLiteral("cpack"),
                                     {"-G", "DEB", "--config", ZHQ_BUILD_DIR "/CPackConfig.cmake", "-B", dir.path()},
                                     dir.path());
    ASSERT_EQ(code, 0) << output.toStdString();
    // The pattern leaves out version and architecture, but exactly one package must come out of
    // the run.
    const QStringList debs = QDir(dir.path()).entryList({"zhq_*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << output.toStdString();
    const QString deb = dir.filePath(debs[0]);

    const auto [fieldCode, depends] = run(QStringLiteral("dpkg-deb"), {"-f", deb, "Depends"});
    ASSERT_EQ(fieldCode, 0);
    // These are substring checks on the whole Depends text, so "libsodium" also matches a package
    // name that carries a version after it.
    for (const char* dependency : {"putty-tools", "putty", "pkexec", "xdg-utils", "libfile-mimeinfo-perl",
                                   "iputils-ping", "libqt6widgets6", "libsodium"})
        EXPECT_TRUE(depends.contains(QLatin1String(dependency))) << depends.toStdString();

    const QString root = dir.filePath("root");
    // dpkg -x only unpacks the package under root, without installing it or needing root's rights.
    ASSERT_EQ(run(QStringLiteral("dpkg"), {"-x", deb, root}).first, 0);
    const QString lib = root + "/usr/lib/zhq/";
    QStringList files = {lib + "zhq",
                         lib + "runsetup",
                         lib + "libplovette.so",
                         lib + "libtamblin.so",
                         lib + "ZHQ.dat",
                         root + "/usr/share/applications/zhq.desktop",
                         root + "/usr/share/mime/packages/zhq.xml",
                         root + "/usr/share/icons/hicolor/scalable/mimetypes/application-x-zhq.svg"};
    // kestrim is expected only when the build made it.
    if (QFileInfo::exists(ZHQ_BIN_DIR "/kestrim")) files << lib + "kestrim";
    for (const QString& file : files)
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    for (const QString& program : {QStringLiteral("zhq"), QStringLiteral("runsetup")})
        EXPECT_TRUE(QFileInfo(lib + program).isExecutable()) << program.toStdString();

    // symLinkTarget resolves the link inside the unpacked root, so this only holds for a relative
    // link; an absolute /usr/lib/zhq/zhq would point outside root and fail.
    EXPECT_EQ(QFileInfo(root + "/usr/bin/zhq").symLinkTarget(), QFileInfo(lib + "zhq").absoluteFilePath());
    // These links must name the system's PuTTY tools absolutely; the targets need not exist here,
    // as only the link text is compared.
    for (const char* tool : {"plink", "pscp", "putty"})
        EXPECT_EQ(QFileInfo(lib + "PuTTY/" + tool).symLinkTarget(), QStringLiteral("/usr/bin/") + tool) << tool;

    // The program finds its own libraries beside itself.
    const auto [lddCode, libraries] = run(QStringLiteral("ldd"), {lib + "zhq"});
    EXPECT_EQ(lddCode, 0);
    EXPECT_FALSE(libraries.contains("not found")) << libraries.toStdString();
    // The library must resolve to the unpacked folder itself, not to a copy somewhere on the
    // system.
    EXPECT_TRUE(libraries.contains(lib + "libplovette.so")) << libraries.toStdString();

    // An unreadable file gives empty text, so the checks below fail instead of the test stopping.
    const QString desktop = QString::fromUtf8([&] {
        QFile f(root + "/usr/share/applications/zhq.desktop");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    EXPECT_TRUE(desktop.contains("Exec=zhq %f"));
    EXPECT_TRUE(desktop.contains("MimeType=application/x-zhq;"));
    // The menu entry passes the desktop's own check without a word, one that
    // would list the program twice in a menu included.
    if (QFileInfo::exists("/usr/bin/desktop-file-validate")) {
        const auto [validCode, validation] = run(QStringLiteral("/usr/bin/desktop-file-validate"),
                                                 {root + "/usr/share/applications/zhq.desktop"});
        EXPECT_EQ(validCode, 0);
        // Comparing with an empty string makes warnings fail the test, not only errors.
        EXPECT_EQ(validation.toStdString(), "");
    }
}
