// Several processes on one hive: concurrent writers lose nothing, and a
// writer killed mid-way leaves a sound file with every committed write.
#include "platform/registry/registry.h"

#include "hivefixture.h"

#include <QProcess>

using namespace platform::registry;

namespace {

QProcess* startWriter(QObject* parent, const QString& hive, const QString& prefix, int count) {
    auto* p = new QProcess(parent);
    p->setProgram(QStringLiteral(ZHQ_HIVE_WRITER));
    p->setArguments({hive, prefix, QString::number(count)});
    p->start();
    EXPECT_TRUE(p->waitForStarted(10000)) << qPrintable(p->errorString());
    return p;
}

// Every write i of a writer with this prefix is in the hive.
void expectWrites(const QString& prefix, int count) {
    ScopedKey shared(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Race\\shared"));
    ASSERT_TRUE(shared.ok());
    int missing = 0;
    for (int i = 0; i < count; ++i) {
        const QString name = prefix + QString::number(i);
        const QByteArray expected = "value-" + name.toUtf8();
        QByteArray data;
        if (RegQueryValueEx(shared.handle(), name, nullptr, &data) != ERROR_SUCCESS || data != expected)
            ++missing;
        ScopedKey own(HKEY_LOCAL_MACHINE,
                      QStringLiteral("SOFTWARE\\Race\\%1\\k%2\\n%3").arg(prefix).arg(i % 7).arg(i));
        if (!own.ok() ||
            RegQueryValueEx(own.handle(), QStringLiteral("v"), nullptr, &data) != ERROR_SUCCESS ||
            data != expected)
            ++missing;
    }
    EXPECT_EQ(missing, 0) << "writes of " << qPrintable(prefix) << " lost";
}

} // namespace

using HiveProcessesTest = HiveTest;

TEST_F(HiveProcessesTest, TwoWritersAtOnceLoseNothing) {
    constexpr int kWrites = 400;
    QObject owner;
    // This process keeps the file open as well.
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Race"), &k), 0);
    RegCloseKey(k);
    QProcess* a = startWriter(&owner, hiveFile(), QStringLiteral("a"), kWrites);
    QProcess* b = startWriter(&owner, hiveFile(), QStringLiteral("b"), kWrites);
    for (QProcess* p : {a, b}) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
    }
    expectWrites(QStringLiteral("a"), kWrites);
    expectWrites(QStringLiteral("b"), kWrites);
    QString name;
    EXPECT_EQ(RegEnumValue(ScopedKey(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Race\\shared")).handle(),
                           2 * kWrites, &name),
              ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(checkIntegrity());
}

TEST_F(HiveProcessesTest, KilledWriterLeavesEveryCommittedWrite) {
    QObject owner;
    QProcess* writer = startWriter(&owner, hiveFile(), QStringLiteral("w"), 0);
    QByteArray out;
    // Let it get well into its writes, then kill it without warning.
    while (out.count('\n') < 300 && writer->state() == QProcess::Running) {
        writer->waitForReadyRead(10000);
        out += writer->readAllStandardOutput();
    }
    ASSERT_EQ(writer->state(), QProcess::Running) << writer->readAllStandardError().constData();
    writer->kill(); // SIGKILL
    ASSERT_TRUE(writer->waitForFinished(10000));
    EXPECT_EQ(writer->exitStatus(), QProcess::CrashExit);
    out += writer->readAllStandardOutput();

    // The last complete line is the last write reported as committed.
    const QList<QByteArray> lines = out.left(out.lastIndexOf('\n')).split('\n');
    ASSERT_GE(lines.size(), 300);
    bool ok = false;
    const int last = lines.last().toInt(&ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(last, lines.size() - 1);

    reopenHive(hiveFile());
    EXPECT_TRUE(checkIntegrity());
    expectWrites(QStringLiteral("w"), last + 1);
    // The hive stays writable.
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\after"), &k), 0);
    EXPECT_EQ(RegSetValueEx(k, QStringLiteral("v"), REG_SZ, "1"), 0);
    RegCloseKey(k);
}
