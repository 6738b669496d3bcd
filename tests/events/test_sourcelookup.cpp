// Explaining a source on the details window: built-in table, cache, the
// online-access setting with its two dialogs, and the online store on a
// loopback web server.
#include "app/core/modHuntERR31.h"
#include "app/events/frmCodConnect.h"
#include "app/events/frmInternetOptions.h"
#include "app/events/sourceinfo.h"
#include "app/events/sourcetable.h"
#include "app/logs/engine/modLinux.h"
#include "eventstestutil.h"
#include "support/heldclock.h"
#include "support/screenshots.h"
#include "support/smalldisk.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using Mark = frmLinuxEventProperties::SourceMark;

namespace {

QByteArray pngPicture(QColor color = QColor(10, 200, 30)) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns the marker "<missing>" when the file cannot be opened, so an expectation can tell an
// absent file apart from an empty one, which reads as "".
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE in a void helper returns from this helper only: a failed open is recorded as a
// failure, but the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const QString kNotFoundOnline = QStringLiteral(
    "Could not find the source description online. Please submit the source information. Thanks!");

// The placeholder shown while a lookup is under way. A lookup that ends without a result leaves it
// in place, e.g. waitingText("askd") gives "searching for askd source information...".
QString waitingText(const QString& shown) {
    return QStringLiteral("searching for ") + shown + QStringLiteral(" source information...");
}

} // namespace

// Each test starts from events state reset against its own loopback server, and works on the
// single details window that linuxEventProperties() returns.
class SourceLookup : public ::testing::Test {
protected:
    // The server is handed to the reset so that lookups address it; the form pointer is taken only
    // after the reset.
    void SetUp() override {
        resetEventsState(server);
        form = &linuxEventProperties();
    }
    // Restores the speed factor to 1 whatever a test set, so a sped-up clock cannot leak into the
    // next test.
    void TearDown() override {
        closeDetailsWindow();
        Clock::SetSpeedFactor(1);
    }
    // As the grid does it: the shown name on the window, the key lower-cased.
    void lookup(const QString& shown) {
        // The label keeps the name as shown, while SourceDescription gets the trimmed, lower-cased
        // key. When nothing is found, the header falls back to the label text, e.g. "unknownd".
        form->lbSource->setText(shown);
        modLinux::SourceDescription(shown.toLower().trimmed());
    }
    QString header() const { return form->lbSourceHeader->text(); }
    QString description() const { return form->txtbSourceDesc->toPlainText(); }
    // Checks isHidden rather than isVisible, so the answer does not depend on whether the window
    // itself is on screen.
    bool submitShown() const { return !form->cmdSendSourceInformation->isHidden(); }
    QString sourcesPath(const QString& name) const { return QStringLiteral("/qyb/sources/") + name; }

    // requests() lists every target the server was asked for; an empty list is how the tests prove
    // that no online query happened.
    LoopbackWebServer server;
    frmLinuxEventProperties* form = nullptr;
};

TEST_F(SourceLookup, BuiltInTableMatchesExactKeysAfterThePowersaveRule) {
    // Access "0" forbids the store, so any recorded request would be a leak.
    settings::setText(settings::OnlineDatabaseAccess, "0");
    // A cache for sshd must not be read: the table comes first.
    writeFile(modLinux::SourceCacheTextPath("sshd"), "Cached\r\nCached text\r\n");
    // The three powersave spellings reach one entry only because ApplyPowersaveRule rewrites the
    // key before the exact table match.
    struct Case {
        const char* source;
        const char* fullName; // nullptr: not in the table
    } cases[] = {
        {"sshd", "Secure Shell Daemon"},
        {"crond", "Cron Daemon"},
        {"cron", "Cron Daemon"},
        {"initd", "Init Daemon"},
        {"hpiod", "Hewlett-Packard Linux Imaging & Printing"},
        {"hpssd", "Hewlett-Packard Linux Imaging & Printing"},
        {"rcpowersave", "Powersave Daemon"},
        {"xpowersave2", "Powersave Daemon"},
        {"powersaved", "Powersave Daemon"},
        {"sdpd", "Bluetooth Service Discovery Protocol Daemon"},
        {"hal-resmgr", nullptr},
        {"syslog", nullptr},
    };
    // Each key goes through the whole SourceDescription path. A table hit must show the full name,
    // the built-in mark and tooltip, hide the submit button, and give a description longer than 40
    // characters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        lookup(QString::fromLatin1(c.source));
        if (c.fullName) {
            EXPECT_EQ(header(), QString::fromUtf8(c.fullName));
            EXPECT_EQ(form->sourceMark(), Mark::BuiltIn);
            EXPECT_EQ(form->imgSourceStar->toolTip(), " source information retrieved from Talvenor ");
            EXPECT_FALSE(submitShown());
            EXPECT_GT(description().size(), 40);
        } else {
            // Keys missing from the table find no cache either, and with access "0" they end as
            // not found.
            EXPECT_EQ(form->sourceMark(), Mark::NotFound);
        }
    }
    // The comparison is exact: case and blanks count.
    for (const char* key : {"SSHD", "Sshd", " sshd", "PowerSave"})
        EXPECT_EQ(modLinux::FindBuiltInSource(modLinux::ApplyPowersaveRule(QString::fromLatin1(key))),
                  nullptr)
            << key;
    // Covers both loops: neither the table lookups nor the cache misses may reach the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

// Holds the table to its shape: 34 entries, each description over 40 characters, each key
// lower-case and unique. Since lookups lower-case the key, a key can then match at most one entry.
TEST_F(SourceLookup, BuiltInTableShapeAndTheIconHeadlinesAgree) {
    const auto table = modLinux::BuiltInSources();
    EXPECT_EQ(table.size(), 34u);
    QStringList keys;
    for (const auto& entry : table) {
        EXPECT_GT(qstrlen(entry.description), 40u) << entry.fullName;
        // keys collects every key seen so far, so a duplicate fails at its second occurrence,
        // whichever entries hold it.
        for (const char* k : entry.keys) {
            EXPECT_EQ(QString::fromLatin1(k), QString::fromLatin1(k).toLower());
            EXPECT_FALSE(keys.contains(QString::fromLatin1(k))) << k;
            keys << QString::fromLatin1(k);
        }
    }
    // The full names the grid's icon headlines give for the same sources.
    for (const char* key : {"sshd", "su", "sudo", "auditd", "audispd", "cron", "gconfd", "namcd"}) {
        // fnSourceIcon followed by fnSourceHeader must give the same full name as the table, so
        // the grid's headline and the details window agree.
        const auto* entry = modLinux::FindBuiltInSource(QString::fromLatin1(key));
        ASSERT_NE(entry, nullptr) << key;
        // Both sides are C strings, so wrapping them in std::string compares their texts rather
        // than their pointers.
        EXPECT_EQ(std::string(modLinux::fnSourceHeader(modLinux::fnSourceIcon(key))),
                  std::string(entry->fullName));
    }
}

TEST_F(SourceLookup, CacheTextAndPicture) {
    // Access "0" keeps the cache as the last place asked, so every outcome here comes from the
    // files written below.
    settings::setText(settings::OnlineDatabaseAccess, "0");
    // A null text or picture means that file is not written at all. A null description means the
    // waiting text is expected.
    struct Case {
        const char* source;
        QByteArray text; // null: no text file
        QByteArray picture;
        const char* header;
        const char* description;
        Mark mark;
    } cases[] = {
        {"twolines", "Two Lines\r\nWhat it does\r\n", {}, "Two Lines", "What it does", Mark::Cache},
        {"oneline", "Only A Name\r\n", {}, "Only A Name", "", Mark::Cache},
        {"empty", "", {}, "", "", Mark::Cache},
        {"morelines", "Name\r\nFirst\r\nSecond\r\n", {}, "Name", "First", Mark::Cache},
        {"lonelf", "Name\nstill name\r\nText\r\n", {}, "Name\nstill name", "Text", Mark::Cache},
        {"pictureonly", {}, pngPicture(), "pictureonly", nullptr, Mark::Cache},
        {"badpicture",
         {},
         "GIF89a this is not a picture",
         "badpicture",
         "Please submit the source information. Thanks!",
         Mark::NotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const QString source = QString::fromLatin1(c.source);
        // Each case writes only under its own source name, so no case can read another case's
        // files.
        if (!c.text.isNull()) writeFile(modLinux::SourceCacheTextPath(source), c.text);
        if (!c.picture.isNull()) writeFile(modLinux::SourceCachePicturePath(source), c.picture);
        // The picture is cleared first, so a pixmap left by an earlier case cannot satisfy the
        // check below.
        form->setSourcePicture(QPixmap());
        lookup(source);
        EXPECT_EQ(header(), QString::fromUtf8(c.header));
        // The header is the first CR LF line and the description is the second only. "morelines"
        // drops its third line, and "lonelf" keeps a bare LF inside its header because only CR LF
        // ends a line. "pictureonly" has no text, so it shows its name and the waiting text while
        // still being marked Cache.
        EXPECT_EQ(description(), c.description ? QString::fromUtf8(c.description) : waitingText(source));
        EXPECT_EQ(form->sourceMark(), c.mark);
        // The tooltip is checked only for cache hits; "badpicture" ends as not found.
        if (c.mark == Mark::Cache) {
            EXPECT_EQ(form->imgSourceStar->toolTip(), " source information retrieved from cache ");
        }
        // The pixmap may be set only when the case's bytes equal a fresh pngPicture(): a null
        // picture and the GIF-headed bytes must both leave it null.
        EXPECT_EQ(form->picSource->pixmap().isNull(), c.picture != pngPicture());
    }
    // A picture that does not load is removed instead of failing every time.
    EXPECT_FALSE(QFile::exists(modLinux::SourceCachePicturePath("badpicture")));
    // Access "0" kept every case off the network.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SourceLookup, NeverQueryingOnline) {
    // With "0", the lookup goes straight to not found, and the submit button is offered.
    settings::setText(settings::OnlineDatabaseAccess, "0");
    lookup("unknownd");
    EXPECT_EQ(header(), "unknownd");
    EXPECT_EQ(description(), "Please submit the source information. Thanks!");
    EXPECT_EQ(form->sourceMark(), Mark::NotFound);
    EXPECT_EQ(form->imgSourceStar->toolTip(), " source information not found ");
    EXPECT_TRUE(submitShown());
    EXPECT_TRUE(server.requests().isEmpty());

    // Stored values other than the three choices, here "7" and the empty text, neither ask nor
    // query: the call ends in Searching with the waiting text. An empty value is not a missing
    // one; a missing setting opens the options window (SettingNeverMadeAsksForItFirst).
    for (const char* value : {"7", ""}) {
        settings::setText(settings::OnlineDatabaseAccess, value);
        lookup("unknownd");
        EXPECT_EQ(form->sourceMark(), Mark::Searching) << "value '" << value << "' ends without a result";
        EXPECT_EQ(description(), waitingText("unknownd"));
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SourceLookup, EachServerAnswer) {
    // Access "2" queries the store on every miss. In each route, the last field holds the answer
    // back, as slowd's 5000 shows below. missingd has no route, so it gets the server's HTML 404
    // page.
    settings::setText(settings::OnlineDatabaseAccess, "2");
    server.route("/qyb/sources/hitd.txt", LoopbackWebServer::text("Hit Daemon\nServes hits.\n"));
    server.route("/qyb/sources/hitd.gif", {200, "OK", "image/png", pngPicture(), 0});
    server.route("/qyb/sources/onelined.txt", LoopbackWebServer::text("One Line Daemon"));
    server.route("/qyb/sources/crlfd.txt",
                 LoopbackWebServer::text("CR LF Daemon\r\nEnds lines the other way.\r\n"));
    server.route("/qyb/sources/faild.txt",
                 {500, "Internal Server Error", "text/plain", "Internal error\nsecond", 0});
    server.route("/qyb/sources/badpicd.txt",
                 LoopbackWebServer::text("Bad Picture Daemon\nHas a bad picture.\n"));
    server.route("/qyb/sources/badpicd.gif", {200, "OK", "image/gif", "GIF89a not really", 0});
    server.route("/qyb/sources/kernel.txt", LoopbackWebServer::text("Kernel\nThe kernel itself.\n"));

    // A null cache means no record may exist afterwards. picture covers both the cached file and
    // the shown pixmap.
    struct Case {
        const char* source;
        const char* header;
        const char* description; // nullptr: the not-found text
        Mark mark;
        QByteArray cache; // null: no cache file
        bool picture;
    } cases[] = {
        {"hitd", "Hit Daemon", "Serves hits.", Mark::Online, "Hit Daemon\r\nServes hits.\r\n", true},
        {"onelined", "One Line Daemon", nullptr, Mark::NotFound, "One Line Daemon\r\n", false},
        {"crlfd", "CR LF Daemon", "Ends lines the other way.", Mark::Online,
         "CR LF Daemon\r\nEnds lines the other way.\r\n", false},
        {"missingd", "missingd", nullptr, Mark::NotFound, {}, false}, // the server's HTML 404 page
        {"faild", "faild", nullptr, Mark::NotFound, {}, false},       // a plain 500
        {"badpicd", "Bad Picture Daemon", "Has a bad picture.", Mark::Online,
         "Bad Picture Daemon\r\nHas a bad picture.\r\n", false},
        {"kernel", "Kernel", "The kernel itself.", Mark::Online, "Kernel\r\nThe kernel itself.\r\n", false},
    };
    // Each case clears the shown picture first, so only that case's download can set it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const QString source = QString::fromLatin1(c.source);
        form->setSourcePicture(QPixmap());
        lookup(source);
        EXPECT_EQ(header(), QString::fromUtf8(c.header));
        EXPECT_EQ(description(), c.description ? QString::fromUtf8(c.description) : kNotFoundOnline);
        EXPECT_EQ(form->sourceMark(), c.mark);
        EXPECT_EQ(form->imgSourceStar->toolTip(), c.mark == Mark::Online
                                                      ? " source information retrieved from internet "
                                                      : " source information not found ");
        // The submit button shows exactly when the lookup ends as not found.
        EXPECT_EQ(submitShown(), c.mark == Mark::NotFound);
        // The step buttons must be enabled after every outcome, including the failed answers.
        EXPECT_TRUE(form->cmdUp->isEnabled() && form->cmdDown->isEnabled());
        // The record is rewritten with CR LF endings whatever the server sent, e.g. "Hit
        // Daemon\nServes hits.\n" becomes "Hit Daemon\r\nServes hits.\r\n". The 404 and 500
        // answers leave no file.
        EXPECT_EQ(readFile(modLinux::SourceCacheTextPath(source)), c.cache.isNull() ? "<missing>" : c.cache);
        // badpicd's picture does not load, so it is neither kept nor shown.
        EXPECT_EQ(QFile::exists(modLinux::SourceCachePicturePath(source)), c.picture);
        EXPECT_EQ(form->picSource->pixmap().isNull(), !c.picture);
    }
    // A CR LF answer reads back whole from the cache.
    EXPECT_EQ(modLinux::GetSourceHeader(modLinux::SourceCacheTextPath("crlfd")), "CR LF Daemon");
    EXPECT_EQ(modLinux::GetSourceDescription(modLinux::SourceCacheTextPath("crlfd")),
              "Ends lines the other way.");
    // A source with an icon of its own gets no picture request.
    EXPECT_FALSE(server.requests().contains("/qyb/sources/kernel.gif"));
    EXPECT_TRUE(server.requests().contains("/qyb/sources/hitd.gif"));

    // The cache answers next time; an online hit never replaces a record.
    server.clearRequests();
    lookup("hitd");
    EXPECT_EQ(form->sourceMark(), Mark::Cache);
    EXPECT_TRUE(server.requests().isEmpty());
    // A user's record now replaces the cached one. The labels are set the way a lookup leaves
    // them, because the online step is called directly, without SourceDescription.
    writeFile(modLinux::SourceCacheTextPath("hitd"), "Mine\r\nMy words\r\n");
    form->lbSource->setText("hitd");
    form->lbSourceHeader->setText("Hit Daemon");
    modLinux::fnOnlineSourceDescription("hitd");
    // The online step found a record already there and left it untouched.
    EXPECT_EQ(readFile(modLinux::SourceCacheTextPath("hitd")), "Mine\r\nMy words\r\n");
}

// On a full disk the cache keeps its record and picture: the record's
// writer fails with "Device I/O error", the picture stays the one there was.
// With room again both are replaced.
TEST_F(SourceLookup, AFullDiskKeepsTheCachedRecordAndPicture) {
    zhqtest::SmallDisk disk(cacheDir(), 64);
    // When the small disk cannot be set up on this machine, the test is skipped with the reason it
    // gives.
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString record = modLinux::SourceCacheTextPath("cached");
    const QString picture = modLinux::SourceCachePicturePath("cached");
    const QByteArray oldRecord = "Cached Daemon\r\nWhat the user sent in.\r\n";
    const QByteArray oldPicture = pngPicture();
    const QByteArray newPicture = pngPicture(QColor(200, 10, 30));
    writeFile(record, oldRecord);
    writeFile(picture, oldPicture);
    // The picture is served at its own path, so the download address is built from the server's
    // base URL rather than from the sources address.
    server.route("/pictures/cached.gif", {200, "OK", "image/png", newPicture, 0});
    const QUrl address(server.baseUrl() + "pictures/cached.gif");

    // From here the disk has no room. The record writer must throw RuntimeError carrying
    // errDeviceIO; if it returns normally, ADD_FAILURE records that.
    disk.fill();
    try {
        modLinux::WriteSourceCacheRecord("cached", "Cached Daemon", "Sent in again.");
        ADD_FAILURE() << "a record that cannot be written must fail";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().Number, errDeviceIO);
    }
    // The download is expected to return without throwing, leaving the old picture in place.
    modLinux::DownloadWebPicture(address, picture);
    EXPECT_EQ(readFile(record), oldRecord);
    EXPECT_EQ(readFile(picture), oldPicture);
    // Hidden files are listed too, so a leftover temporary file of any kind would show. Only the
    // two cache files and the disk's own "filler" may be present.
    EXPECT_EQ(QDir(cacheDir()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"cached.gif", "cached.txt", "filler"}));

    // With room again, both writers replace what was there.
    disk.empty();
    modLinux::WriteSourceCacheRecord("cached", "Cached Daemon", "Sent in again.");
    modLinux::DownloadWebPicture(address, picture);
    EXPECT_EQ(readFile(record), "Cached Daemon\r\nSent in again.\r\n");
    EXPECT_EQ(readFile(picture), newPicture);
}

// A new record from the online store that the disk cuts short (no room at
// all, or room for its first block only) is not left behind: it fails with
// the disk's reason while the window shows what was fetched, and the next
// showing asks the store again instead of taking a cut record as the
// explanation for good.
TEST_F(SourceLookup, ANewRecordTheDiskCutsShortIsNotKept) {
    zhqtest::SmallDisk disk(cacheDir(), 64);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    settings::setText(settings::OnlineDatabaseAccess, "2");
    // The phrase is 26 characters, so 240 copies trimmed make 6239 characters. That is longer than
    // the 4096-byte round below can hold.
    const QString description = QString("Writes long explanations. ").repeated(240).trimmed();
    server.route("/qyb/sources/longd.txt",
                 LoopbackWebServer::text("Long Daemon\n" + description.toUtf8() + "\n"));
    const QString record = modLinux::SourceCacheTextPath("longd");
    const QString room = cacheDir() + "/room";
    // Round 0 fills the disk completely. Round 4096 writes a room file before filling and removes
    // it afterwards, so about that much space becomes free: enough to start the record but not to
    // finish it.
    for (const int roomBytes : {0, 4096}) {
        SCOPED_TRACE(roomBytes);
        if (roomBytes > 0) writeFile(room, QByteArray(roomBytes, 'r'));
        disk.fill();
        QFile::remove(room);
        server.clearRequests();
        try {
            lookup("longd");
            ADD_FAILURE() << "a record that cannot be written must fail";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.info().Number, errDeviceIO);
        }
        // The saved report carries the system's reason for the failure.
        EXPECT_TRUE(modHuntERR31::SavedError().ReportText.contains("No space left on device"))
            << modHuntERR31::SavedError().ReportText.toStdString();
        // No cut record may remain; if one does, the failure message shows how many bytes it kept.
        EXPECT_FALSE(QFile::exists(record)) << readFile(record).size() << " bytes kept";
        // this-> is needed because the local QString description hides the fixture's description()
        // method.
        EXPECT_EQ(this->description(), description) << "what was fetched shows all the same";
        EXPECT_EQ(form->sourceMark(), Mark::Online);

        // With room again and no record cached, the lookup must go back to the store and then
        // write the record in full.
        disk.empty();
        server.clearRequests();
        lookup("longd");
        EXPECT_TRUE(server.requests().contains("/qyb/sources/longd.txt")) << "the store is asked again";
        EXPECT_EQ(form->sourceMark(), Mark::Online);
        EXPECT_EQ(this->description(), description);
        EXPECT_EQ(readFile(record), "Long Daemon\r\n" + description.toUtf8() + "\r\n");
        // Removing the record lets the next round start with nothing cached.
        QFile::remove(record);
    }
}

TEST_F(SourceLookup, NoAnswerIsAFailureAndTheStepButtonsComeBack) {
    settings::setText(settings::OnlineDatabaseAccess, "2");
    // The answer is held back 5000 ms, far longer than the read limit.
    server.route("/qyb/sources/slowd.txt", {200, "OK", "text/plain", "Slow\nToo late.\n", 5000});
    {
        // The limit passes once the request is there, long before the answer.
        zhqtest::HeldClock clock;
        // The held clock jumps by kSourceReadLimitMs only once the request has reached the server,
        // so the limit runs out while the answer is still being held back.
        clock.advanceWhen([&] { return server.requests().contains("/qyb/sources/slowd.txt"); },
                          modLinux::kSourceReadLimitMs);
        try {
            lookup("slowd");
            ADD_FAILURE() << "a read past the time limit must fail";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.info().Number, 35761);
        }
    }
    // The report names SourceDescription with its argument on its call stack.
    EXPECT_TRUE(
        modHuntERR31::SavedError().ReportText.contains("Call Stack: modLinux.SourceDescription(sSource="))
        << modHuntERR31::SavedError().ReportText.toStdString();
    EXPECT_TRUE(form->cmdUp->isEnabled());
    EXPECT_TRUE(form->cmdDown->isEnabled());
    // A read that timed out leaves no cache record.
    EXPECT_FALSE(QFile::exists(modLinux::SourceCacheTextPath("slowd")));

    quint16 closedPort;
    {
        // Listening on port 0 takes a free port. The probe closes when it leaves scope, leaving a
        // port on which connections are refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    settings::setText(settings::WebBase, QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    // A refused connection throws as well, and the step buttons still come back.
    EXPECT_THROW(lookup("refusedd"), RuntimeError);
    EXPECT_TRUE(form->cmdUp->isEnabled());
}

TEST_F(SourceLookup, SourceNamesStayInsideTheCacheAndAreEncodedInAddresses) {
    struct Case {
        const char* source;
        const char* name;
    } names[] = {
        {"sshd", "sshd"},
        {"in.rlogind", "in.rlogind"},
        {"hal-resmgr", "hal-resmgr"},
        {"../../x", "%2E.%2F..%2Fx"},
        {"..", "%2E."},
        {"a b/c", "a%20b%2Fc"},
        {"x?y#z%", "x%3Fy%23z%25"},
        {"\xc3\xbc", "%C3%BC"},
    };
    for (const Case& c : names)
        EXPECT_EQ(modLinux::fnSourceResourceName(QString::fromUtf8(c.source)), c.name) << c.source;

    settings::setText(settings::OnlineDatabaseAccess, "2");
    // No route is set for this name yet, so the server answers with its 404 page.
    lookup("../../x"); // not found: the server's 404 page
    ASSERT_FALSE(server.requests().isEmpty());
    // Each target must stay under /qyb/sources/ with exactly three slashes, so the name adds no
    // path segment.
    for (const QByteArray& target : server.requests()) {
        EXPECT_TRUE(target.startsWith("/qyb/sources/")) << target.constData();
        EXPECT_EQ(target.count('/'), 3) << target.constData();
    }
    // Answer it, so the lookup writes its cache files.
    server.route(server.requests().first(), LoopbackWebServer::text("Escaper\nTries to leave.\n"));
    QByteArray pictureTarget = server.requests().first();
    pictureTarget.replace(".txt", ".gif");
    server.route(pictureTarget, {200, "OK", "image/png", pngPicture(), 0});
    lookup("../../x");
    EXPECT_EQ(header(), "Escaper");
    QStringList written;
    // Walks the whole data folder looking for any x.txt or x.gif written outside the cache
    // directory.
    for (QDirIterator it(gsDataFolder(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (!path.startsWith(cacheDir() + "/") && (path.endsWith("x.txt") || path.endsWith("x.gif")))
            written << path;
    }
    EXPECT_EQ(written, QStringList({})) << "nothing outside the cache";
    const QStringList cached = QDir(cacheDir()).entryList(QDir::Files, QDir::Name);
    // Both cache files are named by the encoded name, and sorting by name puts .gif before .txt.
    EXPECT_EQ(cached, QStringList({"%2E.%2F..%2Fx.gif", "%2E.%2F..%2Fx.txt"}));
    EXPECT_FALSE(QFile::exists(gsDataFolder() + "/x.txt"));
    EXPECT_FALSE(QFile::exists(gsDataFolder() + "/Linux/x.txt"));
}

TEST_F(SourceLookup, InternalSourceServerWhenSetAndAnswering) {
    LoopbackWebServer internal;
    // When the configured source server answers, the base becomes its root plus "qyb/", without
    // the "sources/" level, as innerd's route shows.
    settings::setText(settings::SourceServer, internal.baseUrl());
    EXPECT_EQ(modLinux::SourceBaseAddress(), internal.baseUrl() + "qyb/");
    settings::setText(settings::OnlineDatabaseAccess, "2");
    internal.route("/qyb/innerd.txt", LoopbackWebServer::text("Inner Daemon\nKnown inside.\n"));
    lookup("innerd");
    EXPECT_EQ(header(), "Inner Daemon");
    // The main server got no request, so the lookup used the internal server only.
    EXPECT_TRUE(server.requests().isEmpty());

    quint16 closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // A source server that refuses connections, or one whose address is not http, falls back to
    // the main server's "qyb/sources/".
    settings::setText(settings::SourceServer, QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    EXPECT_EQ(modLinux::SourceBaseAddress(), server.baseUrl() + "qyb/sources/");
    settings::setText(settings::SourceServer, "ftp://127.0.0.1/");
    EXPECT_EQ(modLinux::SourceBaseAddress(), server.baseUrl() + "qyb/sources/");
}

namespace {

using Act = std::function<void(QWidget*)>;

// Builds a step for ModalScript: it checks that the modal is the access question with its title,
// then answers it. "close" uses the close box instead of any button. ASSERT_NE returns from the
// lambda only.
Act ask(const char* button) {
    return [button](QWidget* modal) {
        auto* dialog = qobject_cast<frmCodConnect*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Access the Corvalis Online Database?");
        const QByteArray b(button);
        if (b == "yes") dialog->cmdYes->click();
        if (b == "no") dialog->cmdNo->click();
        if (b == "configure") dialog->cmdConfigure->click();
        if (b == "close") dialog->close();
    };
}

// Picks an option ("0", "1", "2") in the options window and saves.
Act choose(const char* value, bool expectSaveEnabled = true) {
    // expectSaveEnabled is false when no choice was stored, because Save stays disabled until an
    // option is picked; after the click it must be enabled.
    return [value, expectSaveEnabled](QWidget* modal) {
        auto* options = qobject_cast<frmInternetOptions*>(modal);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->cmdSave->isEnabled(), expectSaveEnabled);
        const QByteArray v(value);
        // Any value other than "0" or "1" picks "always".
        QRadioButton* option = v == "0"   ? options->optNoNever
                               : v == "1" ? options->optYesAsk
                                          : options->optYesAlways;
        option->click();
        EXPECT_TRUE(options->cmdSave->isEnabled());
        options->cmdSave->click();
    };
}

} // namespace

TEST_F(SourceLookup, AskDialogAnswers) {
    // Access "1" asks before each store query. ModalScript answers the modals in order, and ran()
    // counts how many appeared.
    settings::setText(settings::OnlineDatabaseAccess, "1");
    server.route("/qyb/sources/askd.txt", LoopbackWebServer::text("Asked Daemon\nAsked first.\n"));

    { // no: not found, the waiting text stays, nothing is read
        // Hiding the submit button first lets the check below prove that answering "no" does not
        // show it.
        form->cmdSendSourceInformation->hide();
        ModalScript script({ask("no")});
        lookup("askd");
        EXPECT_EQ(script.ran(), 1u);
        EXPECT_EQ(form->sourceMark(), Mark::NotFound);
        EXPECT_EQ(description(), waitingText("askd"));
        EXPECT_FALSE(submitShown());
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_EQ(form->tag(), "");
    }
    { // closed with its close box: no answer, no result
        ModalScript script({ask("close")});
        lookup("askd");
        EXPECT_EQ(script.ran(), 1u);
        // Closing the question gives no answer, so the call ends in Searching, unlike "no", which
        // ends as not found.
        EXPECT_EQ(form->sourceMark(), Mark::Searching);
        EXPECT_TRUE(server.requests().isEmpty());
    }
    { // configure, then "never": the call ends without a result
        // The saved "0" is not acted on in this call: the lookup stays in Searching instead of
        // going to not found.
        ModalScript script({ask("configure"), choose("0")});
        lookup("askd");
        EXPECT_EQ(script.ran(), 2u);
        EXPECT_EQ(form->sourceMark(), Mark::Searching);
        EXPECT_EQ(settings::text(settings::OnlineDatabaseAccess), "0");
        EXPECT_TRUE(server.requests().isEmpty());
    }
    // The previous block stored "0", so "ask" is restored before the next question.
    settings::setText(settings::OnlineDatabaseAccess, "1");
    { // yes: read now
        ModalScript script({ask("yes")});
        lookup("askd");
        EXPECT_EQ(form->sourceMark(), Mark::Online);
        EXPECT_EQ(header(), "Asked Daemon");
        EXPECT_EQ(form->tag(), "");
        // Removing the cached record makes the next block go to the store again instead of reading
        // the cache.
        QFile::remove(modLinux::SourceCacheTextPath("askd"));
    }
    { // configure, then "always": read in the same call
        ModalScript script({ask("configure"), choose("2")});
        lookup("askd");
        EXPECT_EQ(script.ran(), 2u);
        EXPECT_EQ(form->sourceMark(), Mark::Online);
        EXPECT_EQ(settings::text(settings::OnlineDatabaseAccess), "2");
    }
}

TEST_F(SourceLookup, SettingNeverMadeAsksForItFirst) {
    // With no stored setting, the options window opens first, with Save disabled, and the saved
    // choice takes effect in the same call.
    server.route("/qyb/sources/firstd.txt", LoopbackWebServer::text("First Daemon\nFirst time.\n"));
    { // saved "ask": the question follows in the same call
        ModalScript script({choose("1", false), ask("no")});
        lookup("firstd");
        EXPECT_EQ(script.ran(), 2u);
        EXPECT_EQ(settings::text(settings::OnlineDatabaseAccess), "1");
        EXPECT_EQ(form->sourceMark(), Mark::NotFound);
    }
    // Each block starts again from no stored setting. Neither "no" nor "never" cached a record for
    // firstd.
    settings::remove(settings::OnlineDatabaseAccess);
    { // saved "never"
        ModalScript script({choose("0", false)});
        lookup("firstd");
        EXPECT_EQ(description(), "Please submit the source information. Thanks!");
    }
    settings::remove(settings::OnlineDatabaseAccess);
    { // saved "always": read at once
        ModalScript script({choose("2", false)});
        lookup("firstd");
        EXPECT_EQ(form->sourceMark(), Mark::Online);
    }
}

// A null member pointer means no option may be checked. A missing setting disables Save, while "7"
// checks nothing yet leaves Save enabled.
TEST(InternetOptions, LoadsTheStoredChoiceAndCannotBeClosedUnsaved) {
    struct Case {
        const char* stored; // nullptr: never made
        QRadioButton* frmInternetOptions::*selected;
        bool saveEnabled;
    } cases[] = {
        {nullptr, nullptr, false},
        {"0", &frmInternetOptions::optNoNever, true},
        {"1", &frmInternetOptions::optYesAsk, true},
        {"2", &frmInternetOptions::optYesAlways, true},
        {"7", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "missing");
        if (c.stored)
            settings::setText(settings::OnlineDatabaseAccess, c.stored);
        else
            settings::remove(settings::OnlineDatabaseAccess);
        frmInternetOptions options;
        for (QRadioButton* o : {options.optNoNever, options.optYesAsk, options.optYesAlways})
            EXPECT_EQ(o->isChecked(), c.selected && o == options.*c.selected);
        EXPECT_EQ(options.cmdSave->isEnabled(), c.saveEnabled);
    }
    // A stored text of its own saves as the empty text.
    frmInternetOptions options;
    options.show();
    QTest::keyClick(&options, Qt::Key_Escape);
    options.close();
    // Neither Esc nor close() hides the window; only Save does.
    EXPECT_TRUE(options.isVisible()) << "neither Esc nor the close command leaves it";
    options.cmdSave->click();
    EXPECT_FALSE(options.isVisible());
    EXPECT_TRUE(settings::exists(settings::OnlineDatabaseAccess));
    EXPECT_EQ(settings::text(settings::OnlineDatabaseAccess), "");
    // The setting is removed so no stored choice leaks into later tests.
    settings::remove(settings::OnlineDatabaseAccess);
    if (zhqtest::screenshotsWanted()) {
        frmInternetOptions shown;
        zhqtest::saveScreenshot(&shown, "zhq-internet-options.png");
        frmCodConnect ask;
        zhqtest::saveScreenshot(&ask, "zhq-codconnect.png");
    }
}

TEST(InternetOptions, WideEnoughForTheWholeTitleUnderAWindowManager) {
    // The window manager shows the title in a bold face, between the frame's
    // icon and buttons.
    frmInternetOptions options;
    QFont bold = options.font();
    bold.setBold(true);
    // The title is measured in bold, as the window manager draws it. A title of 300 px, for
    // example, needs a window at least 372 px wide.
    const int title = QFontMetrics(bold).horizontalAdvance(options.windowTitle());
    EXPECT_GE(options.width(), title + 3 * 24) << "title of " << title << " px";
    EXPECT_EQ(options.minimumSize(), options.maximumSize()) << "still of a fixed size";
    EXPECT_EQ(options.height(), 262);
    // Every control stays inside the widened window, the button at its right edge.
    for (QWidget* w : options.findChildren<QWidget*>())
        EXPECT_TRUE(options.rect().contains(w->geometry())) << w->metaObject()->className();
    // QRect::right() is left plus width minus one, so the button's last pixel column sits at width
    // - 15.
    EXPECT_EQ(options.cmdSave->geometry().right(), options.width() - 15);
}
