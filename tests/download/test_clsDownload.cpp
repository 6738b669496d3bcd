// clsDownload against a scripted HTTP server on 127.0.0.1: the request bytes,
// the signals, and what ends up in the file for each kind of answer.
#include "downloadTestSupport.h"
#include "loopbackHttpServer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using State = clsDownload::DownloadState;
using Step = LoopbackHttpServer::Step;

// Only the status line and Content-Length; the body goes out in later script steps.
QByteArray head200(qsizetype length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// A complete 200 answer in one step, its Content-Length taken from the body.
QByteArray ok(const QByteArray& body) {
    return LoopbackHttpServer::response("200 OK", {"Content-Length: " + QByteArray::number(body.size())},
                                        body);
}

class DownloadTest : public ::testing::Test {
protected:
    // The message hook is set on the class, so boxes of every download in the test land here;
    // TearDown clears it so later tests are not affected.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.isListening());
        target = dir.filePath("setup.bin");
        clsDownload::setMessageHook([this](const QString& text, const QString& title) {
            boxes << text;
            boxTitles << title;
        });
    }
    void TearDown() override { clsDownload::setMessageHook({}); }

    // The URL carries the port the server was given at construction.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    // Runs one download to its end and returns its outcome.
    clsDownload::DownloadOutcome fetch(const QString& url, const QString& proxy = {}) {
        // The download object is local, so it is destroyed on return; Qt drops the recorder's
        // connections with it, and callers reset rec before each call.
        clsDownload download;
        rec.attach(download, target);
        EXPECT_TRUE(download.DoDownload(url, target, proxy));
        EXPECT_TRUE(rec.waitFinished());
        // Without this wait a second Finished could arrive after the outcome is returned and go
        // uncounted.
        QTest::qWait(50); // a second close notification would arrive by now
        return download.Outcome();
    }

    QTemporaryDir dir;
    LoopbackHttpServer server;
    QString target;
    SignalRecorder rec;
    QStringList boxes;
    QStringList boxTitles;
};

// --- Requests byte for byte -------------------------------------------------

TEST_F(DownloadTest, RequestIsExactlyTheMinimalGet) {
    // Each request must be exactly the request line, Host with the port, Accept, Connection: close
    // and the blank line; a missing scheme is taken as http.
    struct Case {
        QString url;     // %1 = 127.0.0.1:port
        QByteArray line; // expected request line
    };
    const QList<Case> cases = {
        {"%1", "GET / HTTP/1.1"},                                       // a host alone, no "http://"
        {"http://%1", "GET / HTTP/1.1"},                                // a host alone
        {"%1/zhq/update.exe", "GET /zhq/update.exe HTTP/1.1"},          // no "http://"
        {"HTTP://%1/a/b.exe?x=1&y=2", "GET /a/b.exe?x=1&y=2 HTTP/1.1"}, // scheme in capitals, query kept
        {"http://%1/caf\u00e9.exe", "GET /caf%C3%A9.exe HTTP/1.1"},     // non-ASCII goes out encoded
    };
    server.setScript({{ok("x")}});
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // Starts each case with zero counts and no progress.
        rec = {};
        const int before = server.requests().size();
        EXPECT_TRUE(fetch(c.url.arg(hostPort)).complete());
        // One more recorded request shows the connection reached this server, so the port in the
        // URL was used.
        ASSERT_EQ(server.requests().size(), before + 1); // the URL's port was used
        EXPECT_EQ(server.requests().last(), c.line + "\r\nHost: " + hostPort.toLatin1() +
                                                "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(readFile(target), "x");
    }
}

// The server's own address serves as proxy: the request line then carries the absolute URL, a
// scheme is added when missing, and Host keeps a non-default port such as 8080.
TEST_F(DownloadTest, ThroughAProxyTheRequestLineCarriesTheFullUrl) {
    // The scripted server plays the proxy and records what it is asked.
    const QString proxy = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    server.setScript({{ok("via proxy")}});
    struct Case {
        QString url;
        QByteArray line;
        QByteArray host;
    };
    const QList<Case> cases = {
        {"http://updates.example/zhq/setup.exe", "GET http://updates.example/zhq/setup.exe HTTP/1.1",
         "updates.example"},
        {"updates.example:8080/setup.exe", "GET http://updates.example:8080/setup.exe HTTP/1.1",
         "updates.example:8080"},
        {"updates.example", "GET http://updates.example HTTP/1.1", "updates.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        rec = {};
        EXPECT_TRUE(fetch(c.url, proxy).complete());
        EXPECT_EQ(server.requests().last(),
                  c.line + "\r\nHost: " + c.host + "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(readFile(target), "via proxy");
    }
}

// --- Answers and outcomes ---------------------------------------------------

TEST_F(DownloadTest, EachKindOfAnswerGivesItsOutcomeAndFile) {
    // fileSize is the announced Content-Length, 0 when there is none, as with chunked bodies or a
    // body running to the close. In "chunk size split from its data" the size arrives as "1" then
    // "4", which is hex 14, 20 bytes; the ";ext=1" after a size is ignored.
    const QByteArray body = LoopbackHttpServer::pattern(20000);
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n";
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        LoopbackHttpServer::Script script;
        State state;
        int status;
        qint64 fileSize; // announced
        QByteArray file; // expected content
        bool fileExists = true;
    };
    const QList<Case> cases = {
        {"fixed length", {{head + body}}, State::Complete, 200, 20000, body},
        {"header split over two writes",
         {{head.left(20)}, {head.mid(20) + body, 40}},
         State::Complete,
         200,
         20000,
         body},
        {"lower-case header names",
         {{"HTTP/1.1 200 OK\r\ncontent-length: 5\r\ncontent-type: text/plain\r\n\r\nhello"}},
         State::Complete,
         200,
         5,
         "hello"},
        {"chunked body",
         {{chunked + "5\r\nhello\r\n"}, {"7;ext=1\r\n, world\r\n", 30}, {"0\r\n\r\n", 30}},
         State::Complete,
         200,
         0,
         "hello, world"},
        {"chunk size split from its data",
         {{chunked + "1"}, {"4\r\n0123456789", 30}, {"abcdefghij\r\n0\r\n\r\n", 30}},
         State::Complete,
         200,
         0,
         "0123456789abcdefghij"},
        {"no length: the body runs to the close",
         {{"HTTP/1.1 200 OK\r\n\r\n" + body.left(3000)}, {body.mid(3000), 30, true}},
         State::Complete,
         200,
         0,
         body},
        {"empty body", {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}}, State::Complete, 200, 0, ""},
        {"early close", {{head + body.left(7000), 0, true}}, State::Incomplete, 200, 20000, body.left(7000)},
        {"chunked, closed before the last chunk",
         {{chunked + "5\r\nhello\r\n", 0, true}},
         State::Incomplete,
         200,
         0,
         "hello"},
        {"404: the error page is not the file",
         {{LoopbackHttpServer::response("404 Not Found", {"Content-Length: 9"}, "not found")}},
         State::HttpError,
         404,
         9,
         {},
         false},
        {"redirect is not followed",
         {{LoopbackHttpServer::response("302 Found", {"Location: /elsewhere", "Content-Length: 0"}, {})}},
         State::HttpError,
         302,
         0,
         {},
         false},
        {"not HTTP at all", {{"SSH-2.0-OpenSSH_9.2\r\n", 0, true}}, State::Failed, 0, 0, {}, false},
        {"closed without an answer", {{{}, 0, true}}, State::Failed, 0, 0, {}, false},
        {"malformed chunk size", {{chunked + "zz\r\nhello\r\n0\r\n\r\n"}}, State::Failed, 200, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec = {};
        // An old file at the target is gone in every case, failures included, so the target is
        // deleted before the transfer; a malformed chunk size leaves an empty file behind, an HTTP
        // error or a failed answer none.
        writeFile(target, "old file"); // deleted first in every case
        server.setScript(c.script);
        const clsDownload::DownloadOutcome outcome = fetch(base() + "/setup.bin");
        EXPECT_EQ(outcome.state, c.state) << outcome.errorText.toStdString();
        EXPECT_EQ(outcome.httpStatus, c.status);
        EXPECT_EQ(outcome.fileSize, c.fileSize);
        EXPECT_EQ(outcome.bytesLoaded, c.file.size());
        EXPECT_EQ(outcome.complete(), c.state == State::Complete);
        EXPECT_EQ(outcome.errorText.isEmpty(), c.state == State::Complete);
        EXPECT_EQ(QFile::exists(target), c.fileExists);
        EXPECT_EQ(readFile(target), c.file);
        // Every case, failures included, gives exactly one Start and one Finished.
        EXPECT_EQ(rec.starts, 1);
        EXPECT_EQ(rec.finishes, 1);
        if (c.state == State::Complete) {
            ASSERT_FALSE(rec.progress.isEmpty());
            // The last Progress of a complete download reports the whole file and the announced
            // size.
            EXPECT_EQ(rec.progress.last(), qMakePair(qint64(c.file.size()), c.fileSize));
        }
    }
    EXPECT_TRUE(boxes.isEmpty()); // failures after the start are outcomes, not boxes
}

TEST_F(DownloadTest, ABodyStopsAtItsAnnouncedLengthAndAtTheLimit) {
    const QByteArray body = LoopbackHttpServer::pattern(64 * 1024);
    struct Case {
        const char* name;
        LoopbackHttpServer::Script script;
        const char* reason;
    };
    // Bodies that would never end: piece after piece, never a close.
    LoopbackHttpServer::Script endless = {{"HTTP/1.1 200 OK\r\n\r\n" + body}};
    LoopbackHttpServer::Script endlessChunks = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 70000\r\nTransfer-Encoding: chunked\r\n\r\n"}};
    for (int i = 0; i < 40; ++i) {
        endless.append({body, 5});
        // A chunk size line is the size in hex: 65536 is "10000". The body passes its own
        // Content-Length of 70000 in the second chunk, before the limit of 1000000 is reached.
        endlessChunks.append({QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n", 5});
    }
    for (const Case& c : {Case{"no length", endless, "limit of 1000000 bytes"},
                          Case{"chunked beyond its Content-Length", endlessChunks, "more than the 70000 bytes"}}) {
        SCOPED_TRACE(c.name);
        rec = {};
        server.setScript(c.script);
        clsDownload download;
        download.SetBodyLimit(1000000);
        rec.attach(download, target);
        ASSERT_TRUE(download.DoDownload(base() + "/setup.bin", target));
        ASSERT_TRUE(rec.waitFinished());
        const clsDownload::DownloadOutcome outcome = download.Outcome();
        EXPECT_EQ(outcome.state, State::Failed);
        EXPECT_TRUE(outcome.errorText.contains(c.reason)) << outcome.errorText.toStdString();
        // The file never grows past the limit and always holds exactly the bytes counted as
        // loaded.
        EXPECT_LE(QFileInfo(target).size(), 1000000);
        EXPECT_EQ(QFileInfo(target).size(), outcome.bytesLoaded);
    }
}

TEST_F(DownloadTest, ProgressComesPerWrittenPieceWithRunningCounts) {
    const QByteArray body = LoopbackHttpServer::pattern(40000, 7);
    LoopbackHttpServer::Script script = {{"HTTP/1.1 200 OK\r\nContent-Length: 40000\r\n\r\n"}};
    // Four pieces of 10000 bytes, 60 ms apart, so at least two Progress signals arrive.
    for (int i = 0; i < 4; ++i)
        script << Step{body.mid(i * 10000, 10000), 60};
    server.setScript(script);
    const auto outcome = fetch(base() + "/slow.bin");
    ASSERT_TRUE(outcome.complete()) << outcome.errorText.toStdString();
    EXPECT_EQ(readFile(target), body);
    ASSERT_GE(rec.progress.size(), 2); // the pieces arrive apart
    qint64 last = 0;
    for (int i = 0; i < rec.progress.size(); ++i) {
        EXPECT_GT(rec.progress[i].first, last);
        EXPECT_EQ(rec.progress[i].second, 40000);
        // Each Progress comes after its piece is on disk: the file size seen in the slot equals
        // the loaded count.
        EXPECT_EQ(rec.sizeOnDisk[i], rec.progress[i].first); // written before it is reported
        last = rec.progress[i].first;
    }
    EXPECT_EQ(last, 40000);
    EXPECT_EQ(rec.starts, 1);
    EXPECT_EQ(rec.finishes, 1);
}

TEST_F(DownloadTest, AbortStopsAllSignalsAndKeepsThePartialFile) {
    const QByteArray body = LoopbackHttpServer::pattern(30000, 3);
    // The later steps come 150 ms and 50 ms after the first, and the close with the last, all
    // within the 400 ms waited below.
    server.setScript({{"HTTP/1.1 200 OK\r\nContent-Length: 30000\r\n\r\n" + body.left(10000)},
                      {body.mid(10000, 10000), 150},
                      {body.mid(20000), 50, true}});
    clsDownload download;
    rec.attach(download, target);
    qint64 atAbort = -1;
    // Connected after rec.attach, so the recorder sees the first Progress before this slot aborts.
    QObject::connect(&download, &clsDownload::Progress, [&](qint64 loaded, qint64) {
        if (atAbort < 0) {
            atAbort = loaded;
            download.AbortDownload();
        }
    });
    ASSERT_TRUE(download.DoDownload(base() + "/big.bin", target));
    ASSERT_TRUE(QTest::qWaitFor([&] { return atAbort >= 0; }, 5000));
    QTest::qWait(400); // the rest of the body and the close would have come by now
    EXPECT_EQ(rec.finishes, 0);
    EXPECT_EQ(rec.progress.size(), 1);
    EXPECT_EQ(download.Outcome().state, State::Aborted);
    // The partial file keeps exactly the bytes loaded when the abort came.
    EXPECT_EQ(readFile(target), body.left(atAbort));
}

TEST_F(DownloadTest, AnObjectServesOneDownloadAfterAnother) {
    // The second answer announces no size: its counts must not carry over.
    server.setScript({{ok("0123456789")}});
    clsDownload download;
    rec.attach(download, target);
    ASSERT_TRUE(download.DoDownload(base() + "/one", target));
    ASSERT_TRUE(rec.waitFinished());
    EXPECT_EQ(rec.progress.last(), qMakePair(qint64(10), qint64(10)));

    server.setScript({{"HTTP/1.1 200 OK\r\n\r\nabc", 0, true}});
    rec.progress.clear();
    ASSERT_TRUE(download.DoDownload(base() + "/two", target));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.finishes == 2; }, 5000));
    EXPECT_EQ(rec.progress.last(), qMakePair(qint64(3), qint64(0)));
    EXPECT_EQ(readFile(target), "abc");
    EXPECT_EQ(rec.starts, 2);
}

TEST_F(DownloadTest, ASlotMayDeleteTheObject) {
    const QByteArray body = LoopbackHttpServer::pattern(30000, 5);
    server.setScript({{"HTTP/1.1 200 OK\r\nContent-Length: 30000\r\n\r\n" + body.left(5000)},
                      {body.mid(5000), 100, true}});
    auto* download = new clsDownload;
    rec.attach(*download, target);
    // Deleting the object in its own Progress slot must end all further signals; the rest of the
    // body and the close come within the 300 ms waited.
    QObject::connect(download, &clsDownload::Progress, [&] { delete download; });
    ASSERT_TRUE(download->DoDownload(base() + "/f", target));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.progress.isEmpty(); }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(rec.progress.size(), 1);
    EXPECT_EQ(rec.finishes, 0);
}

TEST_F(DownloadTest, RefusedConnectionEndsWithFinishedAndTheReason) {
    // The server is destroyed at the end of the block, so nothing listens on its port when the
    // download connects.
    quint16 closedPort;
    {
        LoopbackHttpServer gone;
        closedPort = gone.serverPort();
    }
    const auto outcome = fetch(QStringLiteral("http://127.0.0.1:%1/setup.bin").arg(closedPort));
    EXPECT_EQ(outcome.state, State::Failed);
    EXPECT_TRUE(outcome.errorText.contains("refused", Qt::CaseInsensitive))
        << outcome.errorText.toStdString();
    // A refused connection emits Finished without Start and creates no file.
    EXPECT_EQ(rec.starts, 0);
    EXPECT_EQ(rec.finishes, 1);
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(DownloadTest, AFileThatCannotBeWrittenEndsTheTransfer) {
    server.setScript({{ok("data")}});
    // The target's folder does not exist, so the file cannot be opened and the error text names
    // the folder.
    target = dir.filePath("missing-folder/setup.bin");
    const auto outcome = fetch(base() + "/setup.bin");
    EXPECT_EQ(outcome.state, State::Failed);
    EXPECT_TRUE(outcome.errorText.contains("missing-folder")) << outcome.errorText.toStdString();
    EXPECT_EQ(rec.finishes, 1);
}

TEST_F(DownloadTest, AWriteThatFailsHalfwayEndsTheTransfer) {
    // A file-size limit makes the write fail after the first kilobytes, as a
    // full disk would.
    const QByteArray body = LoopbackHttpServer::pattern(200000, 9);
    server.setScript({{head200(body.size()) + body.left(50000)}, {body.mid(50000), 30, true}});
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ is ignored so that passing the size limit makes the write fail with an error instead
    // of ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 8192 bytes is far below the 50000 sent in the first piece, so the first write of the body
    // already passes the limit.
    small.rlim_cur = 8192;
    setrlimit(RLIMIT_FSIZE, &small);
    const auto outcome = fetch(base() + "/setup.bin");
    // The limit and the handler are restored right after the download, before any check.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(outcome.state, State::Failed);
    EXPECT_TRUE(outcome.errorText.contains("setup.bin")) << outcome.errorText.toStdString();
    EXPECT_LE(QFileInfo(target).size(), 8192);
    EXPECT_EQ(rec.finishes, 1);
}

// A transfer is timed on the clock it was given: here one the server sets as
// it sends each piece, so a minute passes in a few milliseconds.
TEST_F(DownloadTest, ATransferSlowerThan1KiBPerSecondForAMinuteIsStopped) {
    // The clock is set to now by each step's `before`, and each step's `after` holds it back until
    // the client has reported the bytes of all earlier pieces. At 20480 bytes per 20 s the rate is
    // 1024 B/s, exactly 1 KiB/s, and is not stopped; 20479 bytes per 20 s is just below and is
    // stopped.
    struct Case {
        const char* name;
        qsizetype piece;   // bytes per piece after the header
        qint64 stepMs;     // clock time between pieces
        qint64 firstAtMs;  // clock time of the header and the first piece
        bool stopped;
    };
    for (const Case& c : {Case{"a byte every 5 s", 1, 5000, 0, true},
                          Case{"20479 bytes every 20 s", 20479, 20000, 0, true},
                          Case{"1 KiB/s exactly", 20480, 20000, 0, false},
                          Case{"nothing for 61 s, then all at once", 6 * 20480, 20000, 61000, false}}) {
        SCOPED_TRACE(c.name);
        qint64 now = 0;
        clsDownload::setClock([&now] { return now; });
        // Transfers meant to be stopped get 40 pieces, more than enough minutes of clock for the
        // check to trigger before the body ends.
        const int pieces = c.stopped ? 40 : 6;
        const QByteArray body = LoopbackHttpServer::pattern(c.piece * pieces, 11);
        LoopbackHttpServer::Script script;
        for (int i = 0; i < pieces; ++i) {
            const QByteArray head = i == 0 ? head200(body.size()) : QByteArray();
            // The clock moves on only once the client has taken the pieces before.
            const qint64 taken = qint64(i) * c.piece;
            // Each piece after the first waits 20 ms, and the last one closes the connection.
            script << Step{head + body.mid(i * c.piece, c.piece), i == 0 ? 0 : 20, i == pieces - 1,
                           [&now, c, i] { now = c.firstAtMs + i * c.stepMs; },
                           [this, taken] { return taken == 0 || (!rec.progress.isEmpty() && rec.progress.last().first >= taken); }};
        }
        server.setScript(script);
        rec = {};
        const auto outcome = fetch(base() + "/setup.bin");
        // The real clock is put back before any check.
        clsDownload::setClock({});
        if (c.stopped) {
            EXPECT_EQ(outcome.state, State::Failed);
            EXPECT_EQ(outcome.errorText, "The download was slower than 1 KiB/s for a minute");
            EXPECT_LT(outcome.bytesLoaded, body.size());
            EXPECT_FALSE(QFileInfo::exists(target)) << "the partial file stays";
        } else {
            EXPECT_TRUE(outcome.complete()) << outcome.errorText.toStdString();
            EXPECT_EQ(readFile(target), body);
        }
    }
}

// --- Refused before the start -----------------------------------------------

TEST_F(DownloadTest, BadInputIsRefusedWithTheErrorBox) {
    // number is the error number each refused input must show in the box.
    struct Case {
        QString url;
        QString proxy;
        int number;
    };
    const QList<Case> cases = {
        {"http://updates.example/a", "proxy.example", 5},      // no ":"
        {"http://updates.example/a", ":3128", 5},              // no host
        {"http://updates.example/a", "proxy.example:abc", 13}, // port not a number
        {"http://updates.example/a", "proxy.example:0", 380},  // port out of range
        {"http://updates.example/a", "proxy.example:70000", 380},
        {"http://updates.example/a b", {}, 5},                // blank in the URL
        {"http://updates.example/a\r\nX-Injected: 1", {}, 5}, // header injection
        {"http://:8080/a", {}, 5},                            // no host
        {"http://updates.example:99999/a", {}, 5},            // bad port in the URL
        {"ftp://updates.example/a", {}, 5},                   // another scheme
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.url + " / " + c.proxy).toStdString());
        boxes.clear();
        boxTitles.clear();
        writeFile(target, "old file");
        clsDownload download;
        rec = {};
        rec.attach(download, target);
        // Each bad URL or proxy is refused at once by DoDownload, with one box whose text begins
        // with "Fehler!" and the error number and whose title is empty.
        EXPECT_FALSE(download.DoDownload(c.url, target, c.proxy));
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Fehler!\r\nError: %1\r\n").arg(c.number)))
            << boxes[0].toStdString();
        EXPECT_TRUE(boxTitles[0].isEmpty());
        EXPECT_EQ(download.Outcome().state, State::Failed);
        // Queued signals would have arrived within this wait; none may come from a refused
        // download.
        QTest::qWait(20);
        EXPECT_EQ(rec.starts + rec.finishes + rec.progress.size(), 0);
        EXPECT_EQ(readFile(target), "old file"); // refused before the file was touched
    }
    // No request was recorded, so no refused case ever connected.
    server.setScript({{ok("x")}});
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DownloadTest, ATargetThatCannotBeDeletedIsRefused) {
    // A non-empty folder in the file's place cannot be deleted as a file.
    QDir(dir.path()).mkpath("setup.bin/inner");
    clsDownload download;
    EXPECT_FALSE(download.DoDownload(base() + "/setup.bin", target));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Fehler!\r\nError: 75\r\n")) << boxes[0].toStdString();
}

} // namespace
