#pragma once
// A fresh hive and PuTTY store for each test of the server management, with
// message boxes answered by script and recorded.

#include "app/core/uiservices.h"
#include "platform/registry/registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A scripted press of a message box's button (vbYes, vbNo...).
inline UiAnswer button(int pressed) {
    UiAnswer answer;
    answer.button = pressed;
    return answer;
}

// Every key and value below a key, as "path" and "path|name=data".
inline QStringList hiveSnapshot(platform::registry::HKEY key, const QString& path) {
    namespace reg = platform::registry;
    QStringList all;
    QString name;
    QByteArray data;
    for (std::uint32_t i = 0; reg::RegEnumValue(key, i, &name, nullptr, &data) == reg::ERROR_SUCCESS; ++i)
        all << path + QLatin1Char('|') + name + QLatin1Char('=') + QString::fromUtf8(data);
    for (std::uint32_t i = 0; reg::RegEnumKeyEx(key, i, &name) == reg::ERROR_SUCCESS; ++i) {
        reg::ScopedKey sub(key, name);
        all << path + QLatin1Char('\\') + name;
        all << hiveSnapshot(sub.handle(), path + QLatin1Char('\\') + name);
    }
    return all;
}

// The program's settings (R = SOFTWARE\Corvalis\ZHQ) as hiveSnapshot lists them.
inline QStringList storedSettings() {
    platform::registry::ScopedKey root(platform::registry::HKEY_LOCAL_MACHINE,
                                       QStringLiteral("SOFTWARE\\Corvalis\\ZHQ"));
    return root.ok() ? hiveSnapshot(root.handle(), QStringLiteral("R")) : QStringList{};
}

class ServersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        platform::registry::reopenHive(hiveFile());
        m_savedPuttyDir = qgetenv("PUTTYDIR");
        QDir().mkpath(puttyDir());
        qputenv("PUTTYDIR", puttyDir().toUtf8());
        clearUiRecord();
        setUiScript([](const UiRequest&) { return UiAnswer{}; });
    }
    void TearDown() override {
        clearUiScript();
        clearUiRecord();
        qputenv("PUTTYDIR", m_savedPuttyDir);
        platform::registry::reopenHive();
    }
    QString hiveFile() const { return m_dir.filePath(QStringLiteral("hive/registry.db")); }
    QString puttyDir() const { return m_dir.filePath(QStringLiteral("putty")); }
    void addHostKeyLine(const QByteArray& line) {
        QFile store(puttyDir() + QStringLiteral("/sshhostkeys"));
        ASSERT_TRUE(store.open(QIODevice::Append));
        store.write(line + '\n');
    }
#ifdef ZHQ_HIVE_WRITER
    // Stores a text value below the local-machine root as another copy of
    // the program does: from a process of its own, through its own
    // connection to the hive in use.
    void storeAsAnotherCopy(const QString& key, const QString& name, const QString& data) {
        QProcess writer;
        writer.start(QStringLiteral(ZHQ_HIVE_WRITER),
                     {platform::registry::hivePath(), QStringLiteral("--set"), key, name, data});
        ASSERT_TRUE(writer.waitForFinished(60000)) << qPrintable(writer.errorString());
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    }
    // Deletes a value, or without a name a key with everything below it, as
    // another copy of the program does.
    void deleteAsAnotherCopy(const QString& key, const QString& name = QString()) {
        QStringList arguments{platform::registry::hivePath(), QStringLiteral("--delete"), key};
        if (!name.isNull()) arguments << name;
        QProcess writer;
        writer.start(QStringLiteral(ZHQ_HIVE_WRITER), arguments);
        ASSERT_TRUE(writer.waitForFinished(60000)) << qPrintable(writer.errorString());
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    }
#endif
    // Every message box shown so far: "<style>|<title>|<text>".
    QStringList shownBoxes() const {
        QStringList boxes;
        for (const UiRequest& r : uiRecord()) {
            if (r.kind == UiKind::MessageBox)
                boxes << QString::number(r.style) + QLatin1Char('|') + r.title + QLatin1Char('|') + r.text;
        }
        return boxes;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPuttyDir;
};
