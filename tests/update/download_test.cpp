// The download window: the choice of package, the proxy, the transfer with
// its states, the signature check and the hand-over to the setup starter.
#include "updatefixture.h"

#include "support/smalldisk.h"
#include "support/tinyproxy.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Builds a scripted reply to a question box with only the button set; the helpers below give the
// Yes and No replies that queueUiAnswer and setUiScript hand back.
UiAnswer buttonAnswer(int button) {
    UiAnswer answer;
    answer.button = button;
    return answer;
}
UiAnswer yesAnswer() { return buttonAnswer(vbYes); }
UiAnswer noAnswer() { return buttonAnswer(vbNo); }

// Compares with pure red exactly, so a status drawn in any other shade counts as not red.
bool isRed(const QLabel* l) {
    return l->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
}

// Deterministic bytes, so a flipped byte or a cut body always differs from the served package.
// Each byte is seed plus a step below 26: with seed 'a', index 0 gives 'a', index 1 gives 'h' (7 %
// 26), and index 13 gives 'o' ((91 + 1) % 26 = 14).
QByteArray package(qsizetype size, char seed = 'a') {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 7 + i / 13) % 26);
    return bytes;
}

// Calls back on every event of one kind that reaches a widget.
class EventSpy : public QObject {
public:
    // Filters the target's events from construction on; the spy has no parent, so it watches only
    // while the object that holds it is alive.
    EventSpy(QWidget* target, QEvent::Type type, std::function<void()> seen)
        : type_(type), seen_(std::move(seen)) {
        target->installEventFilter(this);
    }
    // Returns false so the widget still gets every event it counts; the spy only observes.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) seen_();
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> seen_;
};

} // namespace

// Every test here works on frmDownload against the fixture's loopback site, UI record, shell
// recorder and program clock.
class DownloadTest : public UpdateTest {
protected:
    // Nothing below runs when the base fixture skipped the test. ZHQ_DATA is changed before
    // SetDataFolder reads it back through DefaultDataFolder, and the folder is made so the window
    // has somewhere to write its download.
    void SetUp() override {
        UpdateTest::SetUp();
        if (IsSkipped()) return;
        // A data folder with capitals: only the file's name is lower-cased.
        qputenv("ZHQ_DATA", dataFolder().toUtf8() + "/MixedCase");
        SetDataFolder(DefaultDataFolder());
        QDir().mkpath(gsDataFolder());
    }

    // A loaded window after its tick, as the user sees it once "download" is on.
    std::unique_ptr<frmDownload> openWindow() {
        // Waits up to 20 s for the download button, which comes on once the window has looked for
        // the update file. EXPECT rather than ASSERT, because an ASSERT cannot stand in a function
        // that returns a value.
        auto window = std::make_unique<frmDownload>();
        window->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->cmdDownload->isEnabled(); }, 20000));
        return window;
    }
    // True once the transfer has ended, however it ended; false after 10 s of waiting.
    bool waitUntilOver(frmDownload& w) {
        return QTest::qWaitFor([&] { return !w.transferring(); }, 10000);
    }
    // The window clears this flag while it transfers and sets it again when the transfer ends.
    static bool closeBoxShown(const QWidget& w) { return w.windowFlags().testFlag(Qt::WindowCloseButtonHint); }
    QString localFile(const char* name) const { return gsDataFolder() + '/' + name; }
};

// Own release 2.1.3 against the update file's text: "2.13" (a trailing CR LF allowed) or a lower
// value picks the update package, a higher value the full setup. A missing or five-character file
// also picks the setup, with the status in red bold.
TEST_F(DownloadTest, TheUpdateFileChoosesThePackage) {
    struct Case {
        const char* name;
        QByteArray updateFile; // empty: not on the site (an error page)
        const char* package;
        bool redBold;
        updatecheck::Release own{2, 1, 3};
    };
    const char* updateName = "zhqupdate.deb";
    const char* setupName = "zhqsetup.deb";
    for (const Case& c : {Case{"own release", "2.13\r\n", updateName, false},
                          Case{"lower release", "1.99", updateName, false},
                          Case{"higher release", "2.14", setupName, false},
                          Case{"missing", "", setupName, true},
                          Case{"five characters", "2.134", setupName, true},
                          // Part by part: 2.1.12 is older than 2.2.0, which the package needs.
                          Case{"2.2 after 2.1.12", "2.20", setupName, false, {2, 1, 12}}}) {
        // Names the failing case in the output, since all cases share one body.
        SCOPED_TRACE(c.name);
        updatecheck::SetOwnRelease(c.own);
        // Starts every case from an empty site; with no update file served, the lookup gets an
        // error page.
        site.clearRoutes();
        if (!c.updateFile.isEmpty()) serveUpdateFile(c.updateFile);
        auto w = std::make_unique<frmDownload>();
        // Right after construction, before the lookup has answered, nothing can be pressed yet.
        EXPECT_EQ(w->lblStatus->text(), "looking for update options...");
        EXPECT_FALSE(w->cmdDownload->isEnabled());
        EXPECT_FALSE(w->cmdAbort->isEnabled());
        EXPECT_FALSE(w->cmdInstall->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->cmdDownload->isEnabled(); }, 5000));
        EXPECT_EQ(w->txtURL->text(), site.baseUrl() + "zhq/" + c.package);
        EXPECT_EQ(w->txtLocalFile->text(), localFile(c.package));
        EXPECT_TRUE(w->txtLocalFile->text().contains("/MixedCase/"));
        EXPECT_EQ(w->lblStatus->text(), "ready to download now...");
        EXPECT_EQ(w->lblStatus->font().bold(), c.redBold);
        EXPECT_EQ(isRed(w->lblStatus), c.redBold);
    }
}

// GetProxy reads the usual proxy variables. The scheme and trailing slash are dropped, port 80 is
// added when none is given, https targets use only https_proxy, and no_proxy matches a domain
// suffix or "*".
TEST_F(DownloadTest, TheProxyComesFromTheEnvironment) {
    struct Case {
        QList<QPair<const char*, const char*>> environment;
        const char* target;
        const char* proxy;
    };
    const std::vector<Case> cases = {
        {{}, "http://www.corvalis.example/", ""},
        {{{"http_proxy", "http://proxy:8080/"}}, "http://www.corvalis.example/", "proxy:8080"},
        {{{"HTTP_PROXY", "proxy.lan:3128"}}, "http://www.corvalis.example/", "proxy.lan:3128"},
        {{{"http_proxy", "proxy"}}, "http://www.corvalis.example/", "proxy:80"},
        {{{"http_proxy", "plain:1"}, {"https_proxy", "secure:8443"}}, "https://www.corvalis.example/", "secure:8443"},
        {{{"http_proxy", "plain:1"}}, "https://www.corvalis.example/", ""},
        {{{"http_proxy", "proxy:8080"}, {"no_proxy", "localhost,.corvalis.example"}},
         "http://www.corvalis.example/", ""},
        {{{"http_proxy", "proxy:8080"}, {"NO_PROXY", "*"}}, "http://www.corvalis.example/", ""},
        {{{"http_proxy", "proxy:8080"}, {"no_proxy", "other.example"}}, "http://www.corvalis.example/", "proxy:8080"},
    };
    for (const Case& c : cases) {
        // Clears all six names, in both cases, so no variable of an earlier case leaks into this
        // one.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(name);
        for (const auto& [name, value] : c.environment)
            qputenv(name, value);
        SCOPED_TRACE(c.environment.isEmpty() ? "none" : c.environment.first().second);
        EXPECT_EQ(frmDownload::GetProxy(QUrl(QString::fromLatin1(c.target))), c.proxy);
    }
    // The window's load fills the boxes from it.
    settings::setText(settings::WebBase, QStringLiteral("http://www.corvalis.example/"));
    qputenv("http_proxy", "http://cache.lan:3128");
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    frmDownload w;
    EXPECT_TRUE(w.chkbProxy->isChecked());
    EXPECT_EQ(w.txtbProxyServer->text(), "cache.lan");
    EXPECT_EQ(w.txtbProxyPort->text(), "3128");
    qunsetenv("http_proxy");
    frmDownload direct;
    EXPECT_FALSE(direct.chkbProxy->isChecked());
    EXPECT_TRUE(direct.txtbProxyServer->text().isEmpty());
}

// A 300000-byte update package, sent at first as only 1000 bytes so the running state can be
// checked before sendRests releases the rest.
TEST_F(DownloadTest, AGoodPackageGoesThroughItsStatesAndEnablesInstall) {
    serveUpdateFile("2.10");
    const QByteArray content = package(300000);
    servePackage("zhqupdate.deb", content);
    // The body arrives in two parts so the transfer can be watched running;
    // the rest follows once the test has looked.
    LoopbackWebServer::Answer slow{200, "OK", "application/octet-stream", content};
    slow.partBytes = 1000;
    site.route("/zhq/zhqupdate.deb", slow);

    auto w = openWindow();
    EXPECT_TRUE(closeBoxShown(*w));
    w->cmdDownload->click();
    ASSERT_TRUE(w->transferring());
    EXPECT_FALSE(w->cmdDownload->isEnabled());
    EXPECT_TRUE(w->cmdAbort->isEnabled());
    EXPECT_FALSE(closeBoxShown(*w)) << "no close box while transferring";
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->lblStatus->text() == "1000 of 300000 bytes"; }, 5000));
    // 1000 of 300000 bytes is about 0.33 percent, shown as 0.
    EXPECT_EQ(w->picProgress->percent(), 0);
    // Closing is refused while the transfer runs; the window stays visible.
    w->close();
    EXPECT_TRUE(w->isVisible()) << "the window can not be closed while transferring";

    site.sendRests();
    ASSERT_TRUE(waitUntilOver(*w));
    EXPECT_EQ(w->lblStatus->text(), "Download completed.");
    EXPECT_TRUE(w->lblStatus->font().bold());
    EXPECT_EQ(w->lblStatus->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(w->picProgress->percent(), 100);
    EXPECT_EQ(w->picProgress->fill(), w->picProgress->width());
    EXPECT_FALSE(w->cmdDownload->isEnabled());
    EXPECT_FALSE(w->cmdAbort->isEnabled());
    EXPECT_TRUE(w->cmdInstall->isEnabled());
    EXPECT_TRUE(w->cmdInstall->isDefault());
    EXPECT_TRUE(closeBoxShown(*w));
    EXPECT_EQ(updatetest::readAll(localFile("zhqupdate.deb")), content);
    // The signature is kept beside the package after a good check.
    EXPECT_TRUE(QFileInfo::exists(localFile("zhqupdate.deb.minisig")));
    // A good download shows no box at all.
    EXPECT_TRUE(uiRecord().empty());
}

// The box is 200 pixels wide, and the fill follows the rounded percentage: 1 of 8 is 12.5 percent,
// shown as 13 with a fill of 26, and 5 of 1000 is 0.5 percent, shown as 1 with a fill of 2. Values
// outside the range are clamped to 0 or to the full width.
TEST_F(DownloadTest, ShowProgressDrawsTheBarAndThePercentage) {
    ProgressBox box;
    box.resize(200, 20);
    struct Case {
        qint64 value, min, max;
        int fill, percent;
    };
    for (const Case& c : {Case{50, 0, 200, 50, 25}, Case{-5, 0, 100, 0, 0}, Case{500, 0, 100, 200, 100},
                          Case{1, 0, 8, 26, 13}, Case{7, 0, 0, 0, 100}, Case{5, 0, 1000, 2, 1}}) {
        frmDownload::ShowProgress(&box, c.value, c.min, c.max, true);
        EXPECT_EQ(box.fill(), c.fill) << c.value << "/" << c.max;
        EXPECT_EQ(box.percent(), c.percent) << c.value << "/" << c.max;
    }
    // With the text switched off, the percentage reads -1.
    frmDownload::ShowProgress(&box, 50, 0, 100, false);
    EXPECT_EQ(box.percent(), -1);
}

// The body stops for good after 500 bytes, so the transfer is still open whenever the abort
// question is asked.
TEST_F(DownloadTest, AbortAnsweredNoGoesOnAndYesStops) {
    serveUpdateFile("2.10");
    const QByteArray content = package(50000);
    servePackage("zhqupdate.deb", content);
    LoopbackWebServer::Answer stalled{200, "OK", "application/octet-stream", content};
    stalled.partBytes = 500; // and then nothing more
    site.route("/zhq/zhqupdate.deb", stalled);

    auto w = openWindow();
    w->cmdDownload->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->lblStatus->text() == "500 of 50000 bytes"; }, 5000));

    // No keeps the transfer going; the question is default-No with a question mark.
    queueUiAnswer(noAnswer());
    w->cmdAbort->click();
    ASSERT_EQ(uiRecord().size(), 1u);
    EXPECT_EQ(uiRecord()[0].text, "Cancel download now?  ");
    EXPECT_EQ(uiRecord()[0].title, " Download");
    EXPECT_EQ(uiRecord()[0].style, vbYesNo | vbQuestion | vbDefaultButton2);
    EXPECT_TRUE(w->transferring());
    EXPECT_TRUE(w->cmdAbort->isEnabled());

    // Yes stops at once, resets the buttons and deletes the partly written file.
    queueUiAnswer(yesAnswer());
    w->cmdAbort->click();
    EXPECT_FALSE(w->transferring());
    EXPECT_EQ(w->lblStatus->text(), "Download incomplete.");
    EXPECT_TRUE(isRed(w->lblStatus));
    EXPECT_TRUE(w->cmdDownload->isEnabled());
    EXPECT_FALSE(w->cmdAbort->isEnabled());
    EXPECT_FALSE(w->cmdInstall->isEnabled());
    EXPECT_TRUE(closeBoxShown(*w));
    EXPECT_FALSE(QFileInfo::exists(localFile("zhqupdate.deb")));
}

// The rest of the body follows 200 ms after the first 100 bytes on its own, so the transfer ends
// while the abort question is still open.
TEST_F(DownloadTest, TheAbortQuestionStaysInFrontUntilAnsweredAndTheWindowWithIt) {
    serveUpdateFile("2.10");
    const QByteArray content = package(20000);
    servePackage("zhqupdate.deb", content);
    LoopbackWebServer::Answer slow{200, "OK", "application/octet-stream", content};
    slow.partBytes = 100;
    slow.restDelayMs = 200;
    site.route("/zhq/zhqupdate.deb", slow);

    // The window as the update check opens it: it deletes itself on close.
    auto* opened = openWindow().release();
    opened->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<frmDownload> w(opened);
    int shown = 0;
    // Counts Show events on the window, to see whether answering the question brings it up again.
    EventSpy showSpy(w, QEvent::Show, [&] { ++shown; });
    w->cmdDownload->click();
    ASSERT_TRUE(w->transferring());
    // The transfer ends while the question is open; then the user tries the
    // window's close box and says Yes at last, when nothing is left to stop.
    setUiScript([&](const UiRequest&) {
        shown = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] { return w && w->cmdInstall->isEnabled(); }, 10000));
        EXPECT_EQ(shown, 0) << "the window was shown anew over its question";
        EXPECT_FALSE(closeBoxShown(*w)) << "the close box waits for the answer";
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w) << "the window closed under its own question";
        return yesAnswer();
    });
    // The click returns only after the script has answered Yes.
    w->cmdAbort->click();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->lblStatus->text(), "Download completed.");
    EXPECT_TRUE(closeBoxShown(*w));
    EXPECT_TRUE(w->cmdInstall->isEnabled());
    EXPECT_FALSE(w->cmdAbort->isEnabled());
    // Yes came after the transfer had finished, so the complete package stays.
    EXPECT_EQ(updatetest::readAll(localFile("zhqupdate.deb")), content) << "the outcome stands";
    // With no question open, the close now deletes the window.
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w);
}

// Each case serves the setup package in a way the check must refuse; the box must give the reason,
// and neither file may be left.
TEST_F(DownloadTest, PackagesThatAreNotTheMakersAreRefusedAndDeleted) {
    const QByteArray content = package(40000);
    struct Case {
        const char* name;
        std::function<void()> serve;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"tampered",
         [&] {
             servePackage("zhqsetup.deb", content);
             QByteArray changed = content;
             // One bit flipped halfway through, while the signature stays that of the original
             // content.
             changed[20000] = char(changed[20000] ^ 1);
             site.route("/zhq/zhqsetup.deb", LoopbackWebServer::Answer{200, "OK", "application/octet-stream", changed});
         },
         "does not match"},
        {"truncated",
         [&] {
             servePackage("zhqsetup.deb", content);
             LoopbackWebServer::Answer cut{200, "OK", "application/octet-stream", content};
             // The body is cut after 10000 of its 40000 bytes.
             cut.partBytes = 10000;
             cut.cutAfterPart = true;
             site.route("/zhq/zhqsetup.deb", cut);
         },
         "failed"},
        {"404", [&] { site.route("/zhq/zhqsetup.deb.minisig", LoopbackWebServer::text("x")); }, "HTTP 404"},
        {"unsigned",
         [&] {
             // The package is served but its .minisig is not.
             site.route("/zhq/zhqsetup.deb", LoopbackWebServer::Answer{200, "OK", "application/octet-stream", content});
         },
         "no signature"},
        {"other key",
         [&] {
             site.route("/zhq/zhqsetup.deb", LoopbackWebServer::Answer{200, "OK", "application/octet-stream", content});
             // A signature that is valid, but made with a key the program does not hold.
             site.route("/zhq/zhqsetup.deb.minisig", LoopbackWebServer::text(otherKey_->sign(content)));
         },
         "another key"},
    };
    // The maker's signature, but for something else than this update.
    const auto signedAs = [&](const QByteArray& comment) {
        return [&, comment] {
            site.route("/zhq/zhqsetup.deb", LoopbackWebServer::Answer{200, "OK", "application/octet-stream", content});
            site.route("/zhq/zhqsetup.deb.minisig", LoopbackWebServer::text(key_->sign(content, comment)));
        };
    };
    // The purpose comment names the file and a release; a release not above the running 2.1.3 is
    // refused as not newer.
    cases.push_back({"the running release", signedAs(purpose("zhqsetup.deb", {2, 1, 3})), "not newer"});
    cases.push_back({"an older release", signedAs(purpose("zhqsetup.deb", {1, 9, 9})), "not newer"});
    cases.push_back({"another file", signedAs(purpose("zhqupdate.deb")), "for the file zhqupdate.deb"});
    cases.push_back({"no purpose", signedAs({}), "does not say which file"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without an update file the window always picks the full setup, the file every case
        // serves.
        site.clearRoutes(); // no update file: the full setup
        c.serve();
        clearUiRecord();
        auto w = openWindow();
        w->cmdDownload->click();
        ASSERT_TRUE(waitUntilOver(*w));
        EXPECT_EQ(w->lblStatus->text(), "Download incomplete.");
        EXPECT_TRUE(isRed(w->lblStatus));
        EXPECT_FALSE(w->cmdInstall->isEnabled());
        EXPECT_TRUE(w->cmdDownload->isEnabled());
        EXPECT_TRUE(closeBoxShown(*w));
        ASSERT_EQ(uiRecord().size(), 1u);
        EXPECT_EQ(uiRecord()[0].style, vbExclamation);
        EXPECT_TRUE(uiRecord()[0].text.contains(c.reason)) << uiRecord()[0].text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(localFile("zhqsetup.deb")));
        EXPECT_FALSE(QFileInfo::exists(localFile("zhqsetup.deb.minisig")));
    }
}

// Room for the package but not for its signature: the window refuses with
// the disk's reason, where a signature cut to nothing was taken for "not a
// minisign signature", and neither file is left.
TEST_F(DownloadTest, ASignatureTheDiskCannotHoldIsRefusedWithTheReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("small");
    // A small file system of its own at this folder; the test is skipped where it cannot be made.
    zhqtest::SmallDisk disk(folder, 64);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    // Exactly two blocks: the package fills the room that is left.
    const QByteArray content = package(8192);
    servePackage("zhqsetup.deb", content);
    auto w = openWindow();
    const QString local = folder + "/zhqsetup.deb";
    w->txtLocalFile->setText(local);
    // A file of the package's size holds room while the disk is filled, then is removed, so the
    // free space left is exactly the package and nothing more for its signature.
    updatetest::writeAll(folder + "/room", QByteArray(content.size(), 'r'));
    disk.fill();
    QFile::remove(folder + "/room");
    w->cmdDownload->click();
    ASSERT_TRUE(waitUntilOver(*w));
    EXPECT_EQ(w->lblStatus->text(), "Download incomplete.");
    EXPECT_FALSE(w->cmdInstall->isEnabled());
    ASSERT_EQ(uiRecord().size(), 1u);
    // The box carries the disk's own error text, so a signature cut short is not mistaken for a
    // malformed one.
    EXPECT_EQ(uiRecord()[0].text.toStdString(), "The signature can not be stored: No space left on device.");
    EXPECT_EQ(uiRecord()[0].style, vbExclamation);
    EXPECT_FALSE(QFileInfo::exists(local));
    EXPECT_FALSE(QFileInfo::exists(local + ".minisig"));
}

TEST_F(DownloadTest, ATransferWithoutBytesForAMinuteIsGivenUp) {
    const QByteArray content = package(5000);
    servePackage("zhqsetup.deb", content);
    LoopbackWebServer::Answer stalled{200, "OK", "application/octet-stream", content};
    stalled.partBytes = 10;
    site.route("/zhq/zhqsetup.deb", stalled);
    auto w = openWindow();
    // A minute of the program clock passes once the first bytes are in.
    clock->advanceWhen([&] { return w->lblStatus->text() == "10 of 5000 bytes"; }, 60000);
    w->cmdDownload->click();
    ASSERT_TRUE(waitUntilOver(*w));
    EXPECT_EQ(w->lblStatus->text(), "Download incomplete.");
    ASSERT_EQ(uiRecord().size(), 1u);
    EXPECT_TRUE(uiRecord()[0].text.contains("No data arrived")) << uiRecord()[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(localFile("zhqsetup.deb")));
}

TEST_F(DownloadTest, ThroughARealProxy) {
    // Skips when tinyproxy is missing or cannot listen; the proxy stops with the test.
    Tinyproxy proxy;
    if (const QString why = proxy.start(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    // Given without a scheme, as host:port.
    qputenv("http_proxy", proxy.proxyText().toUtf8());
    const QByteArray content = package(70000);
    servePackage("zhqsetup.deb", content);
    auto w = openWindow();
    EXPECT_TRUE(w->chkbProxy->isChecked());
    EXPECT_EQ(w->txtbProxyPort->text(), QString::number(proxy.port()));
    w->cmdDownload->click();
    ASSERT_TRUE(waitUntilOver(*w));
    EXPECT_EQ(w->lblStatus->text(), "Download completed.");
    EXPECT_EQ(updatetest::readAll(localFile("zhqsetup.deb")), content);
    // The proxy's log holds the requested path only if the request went through it.
    EXPECT_TRUE(proxy.log().contains("/zhq/zhqsetup.deb")) << "the transfer went through the proxy";
}

TEST_F(DownloadTest, InstallHandsThePackageToTheStarterAndShutsDown) {
    QTemporaryDir programFolder;
    const QString record = programFolder.filePath("record.txt");
    const QString starter = programFolder.filePath("runsetup");
    // The starter records its argument count, its first argument and ZHQ_PARENT_PID to a .part
    // file and then renames it, so the test never reads a half-written record.
    updatetest::writeAll(starter, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$ZHQ_PARENT_PID\" > \"%1.part\"\n"
                                                 "mv \"%1.part\" \"%1\"\n")
                                      .arg(record)
                                      .toUtf8());
    QFile::setPermissions(starter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    frmDownload::SetStarterPath(starter);

    const QByteArray content = package(1000);
    servePackage("zhqsetup.deb", content);
    mainForm().show();
    auto w = openWindow();
    w->cmdDownload->click();
    ASSERT_TRUE(waitUntilOver(*w));
    ASSERT_TRUE(w->cmdInstall->isEnabled());
    // The exit window's timers have to run on real time for the program to end.
    clock.reset(); // the exit window runs on the running clock
    w->cmdInstall->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(record); }, 10000));
    const QStringList lines = QString::fromUtf8(updatetest::readAll(record)).split('\n');
    EXPECT_EQ(lines.value(0), "1") << "the path is one argument";
    EXPECT_EQ(lines.value(1), localFile("zhqsetup.deb"));
    EXPECT_EQ(lines.value(2), QString::number(QCoreApplication::applicationPid()));
    // The normal shut-down ran once, with no immediate end.
    EXPECT_EQ(programEnds, 1) << "the program shut down";
    EXPECT_EQ(immediateEnds, 0);
}

// With no starter at its path, the window explains in a box and hands the package to the desktop's
// opener instead.
TEST_F(DownloadTest, InstallWithoutTheStarterHandsThePackageToTheDesktopAndEnds) {
    QTemporaryDir programFolder;
    frmDownload::SetStarterPath(programFolder.filePath("runsetup"));
    const QByteArray content = package(1000);
    servePackage("zhqsetup.deb", content);
    auto w = openWindow();
    w->cmdDownload->click();
    ASSERT_TRUE(waitUntilOver(*w));
    w->cmdInstall->click();
    const QString f = localFile("zhqsetup.deb");
    ASSERT_EQ(uiRecord().size(), 1u);
    EXPECT_EQ(uiRecord()[0].title, " Talvenor");
    EXPECT_EQ(uiRecord()[0].style, vbExclamation);
    EXPECT_EQ(uiRecord()[0].text, "File <runsetup> missing! Please exit the\r\nTalvenor now, execute...\r\n\r\n" + f +
                                      "     \r\n\r\nand restart the Talvenor manually.");
    // One request to open the package file, recorded by the shell recorder and never started.
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_EQ(shell.requests[0].kind, zhq::shell::RequestKind::File);
    EXPECT_EQ(shell.requests[0].target, f);
    EXPECT_FALSE(w->isVisible());
    // This path ends the program at once, skipping the exit window.
    EXPECT_EQ(immediateEnds, 1) << "no shut-down sequence, no exit window";
    EXPECT_EQ(programEnds, 1);
}

namespace {

// Sends a 200 header for a large body and then one byte every 100 real
// milliseconds, each 5 s of the program's held clock, never more.
class TrickleServer : public QTcpServer {
public:
    // Listens on a free loopback port. Once a request's blank line has arrived, it promises
    // 1000000 bytes and then drips one byte every 100 ms. Each drip also moves the program clock
    // on 5 s, so a program minute sees about 12 bytes, far below 1 KiB/s.
    TrickleServer() {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
                    // The timer belongs to the socket, so it goes when the socket is deleted; it
                    // also stops itself once the connection is down.
                    auto* drip = new QTimer(socket);
                    connect(drip, &QTimer::timeout, socket, [socket, drip] {
                        if (socket->state() != QAbstractSocket::ConnectedState) return drip->stop();
                        socket->write("x");
                        Clock::AdvanceMs(5000);
                    });
                    drip->start(100);
                });
            }
        });
    }
    // The path matches the setup package, though this server answers any path alike.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/zhq/zhqsetup.deb").arg(serverPort()); }
};

} // namespace

// The refusal says why in one sentence with one full stop, whether the
// component's reason has its own or not.
TEST_F(DownloadTest, AFailedTransferIsRefusedWithItsReasonAndOneFullStop) {
    // One transfer slowed to a trickle and one cut short; in both, the component's reason goes
    // after "failed:" with exactly one full stop.
    TrickleServer trickle;
    struct Case {
        const char* name;
        std::function<QString()> serve; // the address to fetch
        const char* reason;
    };
    const QByteArray content = package(40000);
    for (const Case& c : {Case{"a trickle", [&] { return trickle.url(); },
                               "The download was slower than 1 KiB/s for a minute."},
                          Case{"cut short",
                               [&] {
                                   LoopbackWebServer::Answer cut{200, "OK", "application/octet-stream", content};
                                   cut.partBytes = 10000;
                                   cut.cutAfterPart = true;
                                   site.route("/zhq/zhqsetup.deb", cut);
                                   return site.baseUrl() + "zhq/zhqsetup.deb";
                               },
                               "The connection closed after 10000 of 40000 bytes."}}) {
        SCOPED_TRACE(c.name);
        clearUiRecord();
        auto w = openWindow();
        // The address box is set after the window has loaded, so the download fetches this address
        // instead of the chosen package.
        w->txtURL->setText(c.serve());
        w->cmdDownload->click();
        ASSERT_TRUE(waitUntilOver(*w));
        EXPECT_EQ(w->lblStatus->text(), "Download incomplete.");
        ASSERT_EQ(uiRecord().size(), 1u);
        // The full sentence is compared, so a doubled or missing full stop fails.
        EXPECT_EQ(uiRecord()[0].text, "The download of " + w->txtURL->text() + " failed: " + c.reason);
        EXPECT_FALSE(QFileInfo::exists(localFile("zhqsetup.deb")));
    }
}

// The window has no key handling: Esc leaves it open, the close box closes it.
TEST_F(DownloadTest, EscDoesNotCloseTheWindowItsCloseBoxDoes) {
    // Esc sent to the window and to a button alike leaves the window open.
    auto w = openWindow();
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    QTest::keyClick(w->cmdDownload, Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    // Closing works here because no transfer is running.
    w->close();
    EXPECT_FALSE(w->isVisible());
}
