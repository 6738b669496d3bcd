/*
 * Gives each test its own hive file inside a fresh temporary folder: SetUp reopens the registry on
 * that file, and TearDown reopens it with no argument.
 */
#pragma once

// A fresh, private hive file for each test.

#include "platform/registry/registry.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

class HiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        platform::registry::reopenHive(hiveFile());
    }
    void TearDown() override { platform::registry::reopenHive(); }
    QString hiveFile() const { return m_dir.filePath(QStringLiteral("hive/registry.db")); }

private:
    QTemporaryDir m_dir;
};
