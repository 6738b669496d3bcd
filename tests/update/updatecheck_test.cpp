// The update check window, its version-file rules, the setting it keeps and
// the background check at start, against a loopback site.
#include "updatefixture.h"

#include "app/core/modHuntERR31.h"
#include "app/mainwindow/statusbar.h"
#include "support/smalldisk.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QTcpServer>
#include <QWindow>

using updatecheck::Release;

namespace {

// Reads the program's debug log from the data folder as UTF-8. When the file cannot be opened,
// readAll gives an empty array, so a missing log turns every contains() check below false instead
// of failing the read.
QString debugLog() {
    return QString::fromUtf8(updatetest::readAll(gsDataFolder() + QStringLiteral("/debug.txt")));
}

// Counts a label as red only when its text colour is exactly 255, 0, 0. The tables expect that
// colour on the "ERROR!" status and on no other status.
bool isRed(const QLabel* l) {
    return l->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
}

// A loopback address where nothing listens.
QString refusedBase() {
    // Listening on port 0 lets the system pick a free loopback port. Closing the probe right away
    // leaves nothing listening there, so a request to that base URL is refused at once rather than
    // answered.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

} // namespace

// Each row serves one version-file body, sets the program's own release, runs the check and
// compares the shown version, the status and which controls end up enabled or visible. For
// example, "12.3" shows as 12.3.3 and is newer than 2.1.3. ".123" shows as 0.1.3 and is up to
// date. Against own 2.1.12, "2.20" shows 2.2.0 and is newer, while "2.13" shows 2.1.3 and is not.
TEST_F(UpdateTest, VersionAnswersAsOneTable) {
    struct Case {
        const char* name;
        QByteArray body; // empty with status 0: no route, the site's 404 page
        Release own;
        const char* shown;
        const char* status;
        bool checkNowAfter;
        bool offered; // "What's new?" and "download" enabled, frame shown
    };
    const Release v213{2, 1, 3};
    // Fifty-one '2' characters: the table expects this body to be rejected with "?.?.?" shown and
    // "ERROR!".
    const QByteArray long51(51, '2');
    const std::vector<Case> cases = {
        {"CR LF", "2.13\r\n", v213, "2.1.3", "This release is up to date!", false, false},
        {"LF alone", "2.13\n", v213, "unknown", "ERROR!", true, false},
        {"51 characters", long51, v213, "?.?.?", "ERROR!", true, false},
        {"empty", "", v213, "?.?.?", "ERROR!", true, false},
        {"12.3", "12.3", v213, "12.3.3", "There is a new update available!", false, true},
        {".123", ".123", v213, "0.1.3", "This release is up to date!", false, false},
        {"123.", "123.", v213, "123.0.0", "There is a new update available!", false, true},
        {"2.1a", "2.1a", v213, "2.1.0", "This release is up to date!", false, false},
        {"newer 2.14", "2.14", v213, "2.1.4", "There is a new update available!", false, true},
        {"2.2 after 2.1.12", "2.20", Release{2, 1, 12}, "2.2.0", "There is a new update available!", false, true},
        {"2.1.12 against 2.13", "2.13", Release{2, 1, 12}, "2.1.3", "This release is up to date!", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updatecheck::SetOwnRelease(c.own);
        serveVersion(c.body);
        frmUpdateCheck& check = updateCheckForm();
        check.show();
        // Switching "check now" off first shows what the check itself does to it. Only the
        // "ERROR!" rows turn it back on; the others leave it off.
        check.cmdCheckNow->setEnabled(false); // as the menu command does
        check.GetInternetRelease();
        EXPECT_EQ(check.lbInternetRelease->text(), c.shown);
        EXPECT_EQ(check.lbStatus->text(), c.status);
        EXPECT_TRUE(check.lbStatus->font().bold());
        EXPECT_EQ(isRed(check.lbStatus), QString(c.status) == "ERROR!");
        EXPECT_EQ(check.cmdCheckNow->isEnabled(), c.checkNowAfter);
        EXPECT_EQ(check.cmdDownload->isEnabled(), c.offered);
        EXPECT_EQ(check.cmdWhatsNew->isEnabled(), c.offered);
        EXPECT_EQ(check.Shape1->isVisible(), c.offered);
        if (c.offered) { // the frame lies 6 pixels outside "download" on every side
            EXPECT_EQ(check.Shape1->geometry(), check.cmdDownload->geometry().adjusted(-6, -6, 6, 6));
        }
        check.close();
        // Runs pending deferred deletions so that a closed window which deletes itself later is
        // gone before the next row builds one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // An error status of the site is no version either.
    site.clearRoutes();
    frmUpdateCheck& check = updateCheckForm();
    check.GetInternetRelease();
    EXPECT_EQ(check.lbInternetRelease->text(), "?.?.?");
    EXPECT_EQ(check.lbStatus->text(), "ERROR!");
    EXPECT_TRUE(check.cmdCheckNow->isEnabled());
}

// Covers the two failing reads. In "refused", WebBase points at a port where nothing listens. In
// "time-out", the answer is held for 3000 ms while the clock jumps 20000 ms. Both show "unknown"
// rather than "?.?.?" and leave the buttons as they were.
TEST_F(UpdateTest, AFailedReadInTheWindowShowsAnErrorAndLogsIt) {
    for (const bool timeOut : {false, true}) {
        SCOPED_TRACE(timeOut ? "time-out" : "refused");
        if (timeOut) {
            settings::setText(settings::WebBase, site.baseUrl());
            site.route(sitePath(".version"), LoopbackWebServer::Answer{200, "OK", "text/plain", "2.14", 3000});
            // The 20 s pass once the request is there.
            site.clearRequests();
            // Once the site has seen the request, the held clock moves 20 s ahead while the 3000
            // ms answer is still pending, so the read limit passes first.
            clock->advanceWhen([&] { return !site.requests().isEmpty(); }, 20000);
        } else {
            settings::setText(settings::WebBase, refusedBase());
        }
        frmUpdateCheck& check = updateCheckForm();
        check.show();
        check.cmdCheckNow->setEnabled(false);
        check.GetInternetRelease();
        EXPECT_EQ(check.lbInternetRelease->text(), "unknown");
        EXPECT_EQ(check.lbStatus->text(), "ERROR!");
        EXPECT_TRUE(isRed(check.lbStatus));
        EXPECT_FALSE(check.cmdCheckNow->isEnabled()) << "the buttons keep their state";
        EXPECT_TRUE(uiRecord().empty()) << "nothing is reported beyond the window";
        check.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Each loop pass adds the same note once, so the log holds exactly two after the refused and
    // time-out passes.
    EXPECT_EQ(debugLog().count("frmUpdateCheck.GetInternetRelease: Internet Update Check FAILED!"), 2);
}

// Loading maps the stored text to the box: absent or "0" gives unchecked, "1" gives checked and
// "2" gives grey. Unloading writes the box back, so an absent setting comes back as "0". Clicks
// only toggle between checked and unchecked; grey goes to checked on the first click.
TEST_F(UpdateTest, TheCheckBoxMirrorsTheSettingThroughLoadAndUnload) {
    struct Case {
        const char* stored; // nullptr: absent
        Qt::CheckState loaded;
        const char* written;
        Qt::CheckState clicked, clickedTwice; // one click, then another
    };
    for (const Case& c : {Case{nullptr, Qt::Unchecked, "0", Qt::Checked, Qt::Unchecked},
                          Case{"0", Qt::Unchecked, "0", Qt::Checked, Qt::Unchecked},
                          Case{"1", Qt::Checked, "1", Qt::Unchecked, Qt::Checked},
                          Case{"2", Qt::PartiallyChecked, "2", Qt::Checked, Qt::Unchecked}}) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        if (c.stored)
            settings::setText(settings::AutoUpdateCheck, QString::fromLatin1(c.stored));
        else
            settings::remove(settings::AutoUpdateCheck);
        frmUpdateCheck& check = updateCheckForm();
        EXPECT_EQ(check.chkUpdate->checkState(), c.loaded);
        EXPECT_EQ(check.lbZHQRelease->text(), "2.1.3");
        check.show();
        // Esc unloads the window, and unloading writes the box state into the setting that the
        // next lines read.
        QTest::keyClick(&check, Qt::Key_Escape); // Esc unloads the window
        EXPECT_FALSE(check.isVisible());
        EXPECT_EQ(settings::text(settings::AutoUpdateCheck), c.written);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A click only ticks or clears the box; grey is never a click away.
        frmUpdateCheck& clickedCheck = updateCheckForm();
        clickedCheck.show();
        clickedCheck.chkUpdate->click();
        EXPECT_EQ(clickedCheck.chkUpdate->checkState(), c.clicked);
        clickedCheck.chkUpdate->click();
        EXPECT_EQ(clickedCheck.chkUpdate->checkState(), c.clickedTwice);
        clickedCheck.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A changed box is stored by the close box too.
    frmUpdateCheck& check = updateCheckForm();
    check.show();
    check.chkUpdate->setCheckState(Qt::Checked);
    check.close();
    EXPECT_EQ(settings::text(settings::AutoUpdateCheck), "1");
}

TEST_F(UpdateTest, ButtonsKeysAndTheDataProtectionNote) {
    serveVersion("2.14");
    frmUpdateCheck& check = updateCheckForm();
    check.show();
    check.GetInternetRelease();
    ASSERT_TRUE(check.cmdWhatsNew->isEnabled());

    // "What's new?" goes through the shell record, so exactly one request is expected: the site
    // base with qybnew.html appended.
    check.cmdWhatsNew_Click();
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_EQ(shell.requests[0].target, site.baseUrl() + "qybnew.html");

    // F1 on a focused button opens the handbook as a second shell request; its target is left
    // unchecked.
    QTest::keyClick(check.cmdCheckNow, Qt::Key_F1);
    ASSERT_EQ(shell.requests.size(), 2u) << "F1 opens the handbook";

    // The note is a message box recorded by uiRecord. Title, information style and the text with
    // its CR LF breaks and padding spaces must match exactly.
    check.imgDataProtection_Click();
    ASSERT_EQ(uiRecord().size(), 1u);
    EXPECT_EQ(uiRecord()[0].title, " protection of data privacy ");
    EXPECT_EQ(uiRecord()[0].style, vbInformation);
    EXPECT_EQ(uiRecord()[0].text, "The internet update check does not\r\nsubmit any information! It simply does a     "
                                  "\r\nread-only access to a zhq version file.");

    // "check now!" starts over: everything off, then the check runs again.
    serveVersion("2.13");
    check.cmdCheckNow_Click();
    EXPECT_EQ(check.lbStatus->text(), "This release is up to date!");
    EXPECT_FALSE(check.cmdCheckNow->isEnabled());
    EXPECT_FALSE(check.cmdDownload->isEnabled());
    EXPECT_FALSE(check.Shape1->isVisible());
}

// After a newer version is read, "download" unloads the check window, which writes the box state
// ("0" here). It then shows the download window modally, with a title naming the release read from
// the version file.
TEST_F(UpdateTest, DownloadOpensTheDownloadWindowAndUnloadsTheCheck) {
    serveVersion("2.14");
    serveUpdateFile("2.10");
    frmUpdateCheck& check = updateCheckForm();
    check.show();
    check.GetInternetRelease();
    QPointer<frmUpdateCheck> checkWindow(&check);
    check.cmdDownload_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(checkWindow) << "the check window is unloaded";
    EXPECT_EQ(settings::text(settings::AutoUpdateCheck), "0");
    // The download window is found as the active modal widget, so it must still be open and modal
    // after the check window is gone.
    auto* download = qobject_cast<frmDownload*>(QApplication::activeModalWidget());
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->windowTitle(), " Talvenor Update 2.1.4...");
    EXPECT_TRUE(download->isVisible());
    download->close();
}

// The menu command shows the window and checks at once. After a successful read, "check now" stays
// off.
TEST_F(UpdateTest, MenuCommandShowsTheWindowAndChecks) {
    serveVersion("2.14");
    mainForm().mnuUpdateCheck->trigger();
    frmUpdateCheck& check = updateCheckForm();
    EXPECT_TRUE(check.isVisible());
    EXPECT_EQ(check.lbStatus->text(), "There is a new update available!");
    EXPECT_FALSE(check.cmdCheckNow->isEnabled());
}

// Starts the program with the setting on, once per site answer. Only a newer version brings up the
// window. An up-to-date version or a malformed body shows nothing and logs nothing. A time-out or
// a refusal logs the background note. In every row the menu item stays enabled and the status bar
// stays in panel style.
TEST_F(UpdateTest, BackgroundCheckAtStart) {
    struct Case {
        const char* name;
        LoopbackWebServer::Answer answer;
        bool refused;
        bool shown;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"newer", LoopbackWebServer::text("2.14\r\n"), false, true, false},
        {"up to date", LoopbackWebServer::text("2.13\r\n"), false, false, false},
        {"bad answer", LoopbackWebServer::text("<html>not here</html>"), false, false, false},
        {"time-out", LoopbackWebServer::Answer{200, "OK", "text/plain", "2.14", 3000}, false, false, true},
        {"refused", {}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the log first lets the contains() check and the line-position check see only
        // this start's notes.
        QFile::remove(gsDataFolder() + QStringLiteral("/debug.txt"));
        settings::setText(settings::AutoUpdateCheck, QStringLiteral("1"));
        settings::setText(settings::WebBase, c.refused ? refusedBase() : site.baseUrl());
        site.route(sitePath(".version"), c.answer);
        site.clearRequests();
        // An answer that comes too late: the 20 s pass once the request is there.
        if (c.answer.delayMs > 0) clock->advanceWhen([&] { return !site.requests().isEmpty(); }, 20000);
        start();
        Mainfrm& m = mainForm();
        frmUpdateCheck& check = updateCheckForm();
        EXPECT_EQ(check.isVisible(), c.shown);
        EXPECT_TRUE(m.mnuUpdateCheck->isEnabled());
        EXPECT_EQ(m.StatusBar1->barStyle(), StatusBar::Panels);
        if (c.shown) {
            EXPECT_FALSE(check.cmdCheckNow->isEnabled());
            EXPECT_EQ(check.lbStatus->text(), "There is a new update available!");
            // The version file is requested twice in the shown case: once by the background check
            // and once when the window checks again on showing.
            EXPECT_EQ(site.requests().count(sitePath(".version")), 2) << "read once more by the window";
            // The window manager keeps it in front of the main window, also
            // after the welcome window over both has closed.
            ASSERT_TRUE(check.windowHandle());
            EXPECT_EQ(check.windowHandle()->transientParent(), m.windowHandle());
            EXPECT_TRUE(check.isWindow());
        } else {
            EXPECT_TRUE(m.StatusBar1->simpleText().isEmpty());
        }
        const QString note = "frmUpdateCheck.IsUpdateAvailable: Background Internet Update Check FAILED!";
        EXPECT_EQ(debugLog().contains(note), c.logged);
        if (c.logged) {
            // In the time-stamp block, as the update window's own note.
            const QStringList lines = debugLog().split("\r\n");
            const qsizetype at = lines.indexOf(note);
            ASSERT_EQ(at, 5) << qPrintable(lines.join('|'));
            EXPECT_EQ(lines[0], QString(21, '_'));
            EXPECT_EQ(lines[6], " ");
        }
        EXPECT_TRUE(uiRecord().empty()) << "an offline start reports nothing";
        check.close();
        // Restarting resets the program so the next row's start() begins fresh.
        restart();
    }
    // Without the setting no check runs.
    settings::setText(settings::AutoUpdateCheck, QStringLiteral("0"));
    site.clearRequests();
    start();
    EXPECT_TRUE(site.requests().isEmpty());
}

// The data folder's disk is full and the site out of reach: the note for
// support cannot be written, and the start goes on as an offline one does.
TEST_F(UpdateTest, BackgroundCheckAtStartOnAFullDisk) {
    // The small disk is mounted over the data folder. When it cannot be set up on this machine,
    // the test is skipped with the stated reason.
    zhqtest::SmallDisk disk(gsDataFolder());
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    settings::setText(settings::AutoUpdateCheck, QStringLiteral("1"));
    settings::setText(settings::WebBase, refusedBase());
    disk.fill();
    // The start must still reach the run loop; otherwise the error report text is printed.
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop) << modHuntERR31::fnErrorReportText().toStdString();
    // The last traced start step being "tip of the day" shows that the start ran to its end.
    EXPECT_EQ(modMainbas::StartupTrace().last(), "tip of the day");
    EXPECT_TRUE(uiRecord().empty()) << uiRecord().front().text.toStdString();
    EXPECT_FALSE(updateCheckForm().isVisible());
    EXPECT_TRUE(mainForm().mnuUpdateCheck->isEnabled());
    EXPECT_TRUE(mainForm().StatusBar1->simpleText().isEmpty());
    // The failure note is absent because the full disk leaves no room to write it.
    EXPECT_FALSE(debugLog().contains("Background Internet Update Check FAILED!"));
    restart();
}
