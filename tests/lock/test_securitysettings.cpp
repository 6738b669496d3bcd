// The master-password settings: set, change and remove with every message,
// the boxes and the lock state afterwards, the keys and the look.
#include "lockfixture.h"

#include "app/mainwindow/Mainfrm.h"

#include "app/core/frmSecuritySettings.h"
#include "app/core/globals.h"
#include "app/core/lock.h"
#include "app/core/settings.h"
#include "app/core/modHandleErr.h"
#include "controls/commandbutton/eCommand.h"
#include "platform/registry/registry.h"
#include "support/smalldisk.h"
#include "support/screenshots.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The texts are compared verbatim, including the \r\n breaks, the runs of trailing spaces and the
// spelling. Any change to the dialog's wording must be mirrored here.
const QString kTooShort = QStringLiteral("The new master password is to short,\r\n"
                                         "the minimum password length is 5 characters!       \r\n"
                                         "Please enter a new master password.");
const QString kNoMatch = QStringLiteral("The new master passwords doesn't match,\r\n"
                                        "please enter the same new master password       \r\ntwice.");
const QString kWrongCurrent = QStringLiteral("The master password does not match,\r\n"
                                             "please enter the current master password!       ");
const QString kRemove = QStringLiteral("Do you want to remove the master password and set\r\n"
                                       "the Talvenor in unprotected mode?       ");
const QString kUnprotected = QStringLiteral("The Talvenor       \r\nis unprotected now!");
const QString kSaved = QStringLiteral("The new master password       \r\nwas successfully saved.");

// One row of the table: the state before, the text typed into the three boxes, and the answer to
// the removal question. It then lists what must hold afterwards: the boxes shown with their
// styles, whether the dialog closes, which password verifies, the lock state, and the three boxes'
// text.
struct Case {
    const char* name;
    const char* stored; // nullptr: no master password set
    const char* current;
    const char* new1;
    const char* new2;
    // Only requests whose style has the vbYesNo bits get this answer; every other box gets a
    // default UiAnswer.
    int answer; // to the removal question
    std::vector<std::pair<QString, int>> expectedMessages;
    bool closes;
    const char* storedAfter; // nullptr: no master password set afterwards
    bool lockedAfter;
    const char *currentAfter, *new1After, *new2After;
};

// Shows the window, fills its three boxes and presses "set master password".
void enterAndSet(frmSecuritySettings& dialog, const char* current, const char* new1, const char* new2) {
    // The button is pressed with a real mouse click, so its connection to the slot is exercised
    // too.
    dialog.show();
    dialog.txtbMasterPassword->setText(current);
    dialog.txtbNewMasterPassword1->setText(new1);
    dialog.txtbNewMasterPassword2->setText(new2);
    QTest::mouseClick(dialog.cmdSetMasterPassword, Qt::LeftButton);
}

} // namespace

// Only the first failed rule produces a box. For example "abcd" with "xyz" gets just kTooShort
// although the boxes also differ, and an empty new box with "Other22" in the second is also too
// short rather than a mismatch.
TEST_F(LockTest, SetChangeAndRemoveWithEveryMessage) {
    const std::vector<Case> cases = {
        {"set: too short, whatever the second box holds",
         nullptr,
         "",
         "abcd",
         "xyz",
         0,
         {{kTooShort, 48}},
         false,
         nullptr,
         false,
         "",
         "",
         ""},
        {"set: not matching",
         nullptr,
         "",
         "abcde",
         "abcdf",
         0,
         {{kNoMatch, 48}},
         false,
         nullptr,
         false,
         "",
         "",
         ""},
        {"set: case counts",
         nullptr,
         "",
         "Abcde",
         "abcde",
         0,
         {{kNoMatch, 48}},
         false,
         nullptr,
         false,
         "",
         "",
         ""},
        {"set: saved and locked",
         nullptr,
         "",
         "Secret1",
         "Secret1",
         0,
         {{kSaved, 64}},
         true,
         "Secret1",
         true,
         "",
         "Secret1",
         "Secret1"},
        {"change: wrong current empties only that box",
         "Secret1",
         "secret1",
         "Other22",
         "Other22",
         0,
         {{kWrongCurrent, 48}},
         false,
         "Secret1",
         false,
         "",
         "Other22",
         "Other22"},
        {"change: new password only in the second box",
         "Secret1",
         "Secret1",
         "",
         "Other22",
         0,
         {{kTooShort, 48}},
         false,
         "Secret1",
         false,
         "Secret1",
         "",
         ""},
        {"change: not matching",
         "Secret1",
         "Secret1",
         "Other22",
         "Other23",
         0,
         {{kNoMatch, 48}},
         false,
         "Secret1",
         false,
         "Secret1",
         "",
         ""},
        {"change: saved and locked",
         "Secret1",
         "Secret1",
         "Other22",
         "Other22",
         0,
         {{kSaved, 64}},
         true,
         "Other22",
         true,
         "Secret1",
         "Other22",
         "Other22"},
        {"remove: No keeps everything",
         "Secret1",
         "Secret1",
         "",
         "",
         vbNo,
         {{kRemove, 292}},
         false,
         "Secret1",
         false,
         "Secret1",
         "",
         ""},
        {"remove: Yes",
         "Secret1",
         "Secret1",
         "",
         "",
         vbYes,
         {{kRemove, 292}, {kUnprotected, 320}},
         true,
         nullptr,
         false,
         "Secret1",
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own starting value, either a password or the no-password marker, so
        // it does not inherit what the previous case saved or removed.
        if (c.stored)
            masterpassword::Store(c.stored);
        else
            modLinux::SetSecurityFlag();
        // The flag and the window's lock elements are reset together, because a previous "saved
        // and locked" case leaves both locked.
        gbLocked = false;
        modLinux::ZHQIsUnlocked();
        // After clearing, uiRecord holds only this case's boxes, which the size check below relies
        // on.
        clearUiRecord();
        // The script captures c by reference, which stays valid because it is replaced in the next
        // iteration before c changes.
        setUiScript([&c](const UiRequest& r) {
            UiAnswer a;
            if (r.style & vbYesNo) a.button = c.answer;
            return a;
        });

        // A fresh dialog per case, parented to the main window, so all three boxes start empty.
        frmSecuritySettings dialog(window);
        enterAndSet(dialog, c.current, c.new1, c.new2);

        ASSERT_EQ(uiRecord().size(), c.expectedMessages.size());
        for (size_t i = 0; i < c.expectedMessages.size(); ++i) {
            EXPECT_EQ(uiRecord()[i].text, c.expectedMessages[i].first);
            EXPECT_EQ(uiRecord()[i].style, c.expectedMessages[i].second);
            // Every box carries the same title, leading space included.
            EXPECT_EQ(uiRecord()[i].title, " Talvenor");
        }
        // The dialog closes only after a save or a confirmed removal; every refused input leaves
        // it open.
        EXPECT_EQ(dialog.isVisible(), !c.closes);
        // When a password is expected, Verify must accept it. Otherwise the stored value must read
        // as no password.
        if (c.storedAfter) {
            EXPECT_EQ(masterpassword::Verify(c.storedAfter), masterpassword::Check::Right);
            EXPECT_FALSE(frmSecuritySettings::bIsStandardPassword());
        } else {
            EXPECT_TRUE(frmSecuritySettings::bIsStandardPassword());
        }
        // A save locks the program at once; a removal, refused or confirmed, leaves it unlocked.
        EXPECT_EQ(gbLocked, c.lockedAfter);
        EXPECT_TRUE(c.lockedAfter ? showsLocked() : showsUnlocked());
        // The boxes afterwards show what gets emptied: a wrong current password empties only the
        // current box, a rejected new password empties both new boxes, and a save keeps all three.
        EXPECT_EQ(dialog.txtbMasterPassword->text(), c.currentAfter);
        EXPECT_EQ(dialog.txtbNewMasterPassword1->text(), c.new1After);
        EXPECT_EQ(dialog.txtbNewMasterPassword2->text(), c.new2After);
    }
}

// With the settings file's disk full neither a new master password nor its
// removal is stored: the error capture reports it ("Disk full", naming the
// settings file) instead of the success box, and the lock stays as it was,
// as it would be after a restart.
TEST_F(LockTest, SetOrRemoveOnAFullDiskGoesToTheErrorCapture) {
    // The expected boxes are those shown before the write fails. Setting shows none, and removing
    // shows only the removal question. Neither may show the success or unprotected box.
    const struct {
        const char* name;
        const char* stored; // nullptr: no master password set
        const char *current, *new1, *new2;
        QStringList boxes;
    } cases[] = {
        {"set", nullptr, "", "Secret1", "Secret1", {}},
        {"remove", "Secret1", "Secret1", "", "", {kRemove}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary directory and the small disk live for one iteration only. When SmallDisk
        // reports a reason it cannot be used, GTEST_SKIP ends the whole test.
        QTemporaryDir dir;
        zhqtest::SmallDisk disk(dir.filePath("small"));
        if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
        const QString hive = dir.filePath("small/registry.db");
        // The hive is moved onto the small disk and the starting value is stored while space
        // remains. fill() comes only afterwards, so only the dialog's own write meets the full
        // disk.
        platform::registry::reopenHive(hive);
        if (c.stored)
            ASSERT_TRUE(masterpassword::Store(c.stored));
        else
            ASSERT_TRUE(modLinux::SetSecurityFlag());
        gbLocked = false;
        modLinux::ZHQIsUnlocked();
        clearUiRecord();
        // Yes to the removal question, so the removal reaches the failing write.
        setUiScript([](const UiRequest& r) {
            UiAnswer a;
            if (r.style & vbYesNo) a.button = vbYes;
            return a;
        });
        int reports = 0;
        // The presenter counts reports instead of showing them. It is cleared right after the
        // click, because the lambda refers to this iteration's local counter.
        modHandleErr::SetErrorReportPresenter([&] { ++reports; });
        disk.fill();

        frmSecuritySettings dialog(window);
        enterAndSet(dialog, c.current, c.new1, c.new2);
        modHandleErr::SetErrorReportPresenter(nullptr);

        EXPECT_EQ(reports, 1);
        // The captured error must be errDiskFull, and the report text must name the hive path on
        // the small disk.
        EXPECT_EQ(modHuntERR31::SavedError().Number, errDiskFull);
        EXPECT_TRUE(modHuntERR31::fnErrorReportText().contains("The settings file " + hive + " could not be written"))
            << modHuntERR31::fnErrorReportText().toStdString();
        QStringList boxes;
        for (const UiRequest& r : uiRecord())
            boxes << r.text;
        EXPECT_EQ(boxes, c.boxes) << "no success box";
        EXPECT_FALSE(gbLocked);
        EXPECT_TRUE(showsUnlocked());
        // Reopening the same hive reads back only what reached the file, as after a restart. The
        // stored password must still verify, or the marker must still mean no password.
        platform::registry::reopenHive(hive);
        if (c.stored)
            EXPECT_EQ(masterpassword::Verify(c.stored), masterpassword::Check::Right) << "still stored";
        else
            EXPECT_TRUE(frmSecuritySettings::bIsStandardPassword()) << "nothing was stored";
        // Called before dir goes out of scope, so the hive is reopened without the small disk's
        // path.
        platform::registry::reopenHive();
    }
}

// Without a password the current box is read-only and grey, and focus lands on the first new box;
// even a click into it plus setFocus leaves focus there. With a password the current box is white,
// editable and takes the focus.
TEST_F(LockTest, CurrentPasswordBoxFollowsWhetherOneIsSet) {
    {
        frmSecuritySettings dialog(window);
        dialog.show();
        // The dialog is made the active window because the focus checks below depend on the dialog
        // being active.
        QApplication::setActiveWindow(&dialog);
        EXPECT_TRUE(dialog.txtbMasterPassword->isReadOnly());
        EXPECT_EQ(dialog.txtbMasterPassword->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.txtbNewMasterPassword1->hasFocus(); }, 1000));
        // Clicking into the grey box passes the focus on.
        QTest::mouseClick(dialog.txtbMasterPassword, Qt::LeftButton);
        dialog.txtbMasterPassword->setFocus();
        EXPECT_TRUE(dialog.txtbNewMasterPassword1->hasFocus());
    }
    masterpassword::Store("Secret1");
    frmSecuritySettings dialog(window);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    EXPECT_FALSE(dialog.txtbMasterPassword->isReadOnly());
    EXPECT_EQ(dialog.txtbMasterPassword->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.txtbMasterPassword->hasFocus(); }, 1000));
    // All three boxes hide what is typed.
    for (QLineEdit* box :
         {dialog.txtbMasterPassword, dialog.txtbNewMasterPassword1, dialog.txtbNewMasterPassword2})
        EXPECT_EQ(box->echoMode(), QLineEdit::Password);
}

// F1 leaves the dialog open, while Esc and the cancel button close it. None of them stores
// anything: the raw Security value stays identical, the lock stays off and no box appears.
TEST_F(LockTest, EscCancelAndF1StoreNothing) {
    masterpassword::Store("Secret1");
    const QString stored = settings::text(settings::Security);
    {
        frmSecuritySettings dialog(window);
        dialog.show();
        dialog.txtbNewMasterPassword1->setText("Other22");
        dialog.txtbNewMasterPassword2->setText("Other22");
        QTest::keyClick(dialog.txtbNewMasterPassword1, Qt::Key_F1);
        EXPECT_TRUE(dialog.isVisible());
        QTest::keyClick(dialog.txtbNewMasterPassword1, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
    }
    {
        frmSecuritySettings dialog(window);
        dialog.show();
        dialog.txtbMasterPassword->setText("Secret1");
        QTest::mouseClick(dialog.cmdCancel, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
    }
    EXPECT_EQ(settings::text(settings::Security), stored);
    EXPECT_FALSE(gbLocked);
    EXPECT_TRUE(messages().empty());
}

TEST_F(LockTest, SettingsWindowLayout) {
    frmSecuritySettings dialog(window);
    // Sizes and positions are pinned in pixels; the three boxes are 64 pixels apart vertically.
    EXPECT_EQ(dialog.size(), QSize(386, 427));
    EXPECT_EQ(dialog.windowTitle(), "");
    EXPECT_EQ(dialog.txtbMasterPassword->geometry(), QRect(22, 160, 337, 25));
    // The three boxes stand in one column.
    EXPECT_EQ(dialog.txtbNewMasterPassword1->geometry(), QRect(22, 224, 337, 25));
    EXPECT_EQ(dialog.txtbNewMasterPassword2->geometry(), QRect(22, 288, 337, 25));
    EXPECT_EQ(dialog.cmdSetMasterPassword->geometry(), QRect(200, 368, 160, 28));
    EXPECT_EQ(dialog.cmdSetMasterPassword->Caption(), "set master password");
    EXPECT_EQ(dialog.cmdCancel->Caption(), "cancel");
    EXPECT_EQ(dialog.lbNewMasterPassword2->text(), "new master password (2nd input)");
    EXPECT_TRUE(dialog.lbInfoText->text().startsWith("For security reasons you can lock the Talvenor"));
    // The grey gradient: light at the top, dark at the bottom.
    const QImage look = dialog.grab().toImage();
    // The gradient is sampled 5 pixels from the left edge: grey above 215 at y=50, and below 100
    // two pixels above the bottom.
    EXPECT_GT(qGray(look.pixel(5, 50)), 215);
    EXPECT_LT(qGray(look.pixel(5, look.height() - 2)), 100);
    // The dialog is shown only for the optional screenshot; the checks above use grab alone.
    if (zhqtest::screenshotsWanted()) {
        dialog.show();
        zhqtest::saveScreenshot(&dialog, "frmSecuritySettings.png");
    }
}
