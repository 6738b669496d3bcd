// The choices five windows store: the welcome window's tick, the tip of the
// day's tick, the source database's setting, the update window's "check at
// start" tick and the error report's reply address, each made on a store that
// refuses writes (the settings file's disk full of blocks or of inodes at
// the start). A choice that is not stored is not claimed: a box names the
// file, the reason and what the next start does, and the store keeps its
// value. A choice the store already holds needs no write and gets no box.
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/core/uiservices.h"
#include "app/events/frmInternetOptions.h"
#include "app/info/frmEMailAddress.h"
#include "app/info/frmUpdateCheck.h"
#include "app/info/frmZHQWelcome.h"
#include "app/mainwindow/tipoftheday.h"
#include "lock/lockfixture.h"
#include "platform/registry/registry.h"
#include "support/smalldisk.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kTipValue = QStringLiteral("TipOfTheDayAtStartup");

void storeWelcome(const QString& value) {
    settings::setText(settings::ShowLinuxWizard, value);
}
QString welcomeStored() {
    return settings::text(settings::ShowLinuxWizard);
}
void storeTip(const QString& value) {
    modRegistry::SaveSetting(settings::kAppSettingsName, settings::kAppSettingsSection, kTipValue, value);
}
QString tipStored() {
    return modRegistry::GetSetting(settings::kAppSettingsName, settings::kAppSettingsSection, kTipValue);
}
void storeOptions(const QString& value) {
    settings::setText(settings::OnlineDatabaseAccess, value);
}
QString optionsStored() {
    return settings::text(settings::OnlineDatabaseAccess);
}

void storeUpdate(const QString& value) {
    settings::setText(settings::AutoUpdateCheck, value);
}
QString updateStored() {
    return settings::text(settings::AutoUpdateCheck);
}
void storeReply(const QString& value) {
    settings::setText(settings::EMailReply, value);
}
QString replyStored() {
    return settings::text(settings::EMailReply);
}

// Closes the update window with its "check at start" box ticked or not.
std::function<void()> update(bool ticked) {
    return [ticked] {
        frmUpdateCheck window;
        window.show();
        window.chkUpdate->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        window.close();
        EXPECT_FALSE(window.isVisible());
    };
}

// Enters a reply address; the report takes it whether stored or not.
std::function<void()> reply(const QString& typed) {
    return [typed] {
        QLabel sender;
        frmEMailAddress window(nullptr, &sender);
        window.show();
        window.txtbEMailAddress->setText(typed);
        QTest::keyClick(window.txtbEMailAddress, Qt::Key_Return);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(sender.text(), QString(typed).replace("@", "(at)"));
    };
}

// Closes the welcome window with its box ticked or not.
std::function<void()> welcome(bool ticked) {
    return [ticked] {
        frmZHQWelcome window(nullptr);
        window.chkShowTip->setChecked(ticked);
        window.show();
        QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
    };
}

// Closes the tip of the day with its box ticked or not.
std::function<void()> tip(const QString& tipFile, bool ticked) {
    return [tipFile, ticked] {
        TipOfTheDay tips;
        tips.setTipFile(tipFile);
        bool shown = false;
        whenModal<QDialog>([&](QDialog* dialog) {
            shown = true;
            dialog->findChild<QCheckBox*>()->setChecked(ticked);
            dialog->reject();
        });
        tips.ShowTip(nullptr);
        EXPECT_TRUE(shown);
    };
}

// Saves an option of the source database's settings window.
std::function<void()> options(QRadioButton* frmInternetOptions::*option) {
    return [option] {
        frmInternetOptions window;
        window.show();
        (window.*option)->click();
        window.cmdSave->click();
        EXPECT_FALSE(window.isVisible()) << "the window is left, as it cannot be otherwise";
    };
}

} // namespace

TEST(StoredChoices, AChoiceTheStoreRefusesIsNotClaimed) {
    QTemporaryDir tips;
    const QString tipFile = tips.filePath("tips.tdy");
    {
        QFile file(tipFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("A tip.\n");
    }
    const struct {
        const char* name;
        int inodes; // 0: the disk runs out of blocks
        void (*store)(const QString&);
        QString (*stored)();
        QString before;
        std::function<void()> choose;
        QString outcome; // empty: no box at all
    } cases[] = {
        {"welcome ticked", 0, storeWelcome, welcomeStored, "1", welcome(true),
         "This window will be shown again at the next start.       "},
        {"welcome cleared", 64, storeWelcome, welcomeStored, "0", welcome(false),
         "This window will not be shown at the next start.       "},
        {"welcome cleared as stored", 0, storeWelcome, welcomeStored, "1", welcome(false), ""},
        {"tip cleared", 64, storeTip, tipStored, "1", tip(tipFile, false),
         "Tips will still be shown at startup.       "},
        {"tip ticked", 0, storeTip, tipStored, "0", tip(tipFile, true),
         "Tips will still not be shown at startup.       "},
        {"source database always", 0, storeOptions, optionsStored, "0",
         options(&frmInternetOptions::optYesAlways), "The setting stays as it was.       "},
        {"source database never as stored", 64, storeOptions, optionsStored, "0",
         options(&frmInternetOptions::optNoNever), ""},
        {"update check ticked", 0, storeUpdate, updateStored, "0", update(true),
         "Updates will still not be checked at startup.       "},
        {"update check cleared", 64, storeUpdate, updateStored, "1", update(false),
         "Updates will still be checked at startup.       "},
        {"update check ticked as stored", 0, storeUpdate, updateStored, "1", update(true), ""},
        {"reply address", 0, storeReply, replyStored, "old(at)example.org", reply("new@example.org"),
         "The address is used for this report only.       "},
        {"reply address as stored", 64, storeReply, replyStored, "old(at)example.org",
         reply("old@example.org"), ""},
    };
    setUiScript([](const UiRequest&) { return UiAnswer{}; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        zhqtest::SmallDisk disk(dir.filePath("small"), 256, c.inodes);
        if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
        const QString hive = dir.filePath("small/registry.db");
        platform::registry::reopenHive(hive);
        c.store(c.before);
        platform::registry::reopenHive(hive); // the program starts on the full disk
        if (c.inodes)
            disk.fillInodes();
        else
            disk.fill();
        clearUiRecord();

        c.choose();

        QStringList boxes;
        for (const UiRequest& r : uiRecord())
            boxes << QString::number(r.style) + "|" + r.text;
        EXPECT_EQ(boxes, c.outcome.isEmpty()
                             ? QStringList{}
                             : QStringList{"48|The settings could not be written.       \r\n" + hive +
                                           ": database or disk is full       \r\n" + c.outcome});
        platform::registry::reopenHive(hive); // a restart
        EXPECT_EQ(c.stored(), c.before);
        platform::registry::reopenHive();
    }
    clearUiScript();
    clearUiRecord();
}
