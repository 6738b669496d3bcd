// The syslog fetch of a 100 MB log from a loopback OpenSSH server: the time
// from the pick of "messages" to the filled grid, less the fixed pauses of
// the fetch, against plain pscp of the same file plus the analysis alone.
// Exits 2 ("OVER") where that time exceeds kBudget times theirs.
//   sudo ./bench_fetch [megabytes]
#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/modTasks.h"
#include "app/core/runtimesecret.h"
#include "app/logs/analysis.h"
#include "app/logs/fetch.h"
#include "app/logs/frmTuxWait.h"
#include "app/logs/globals.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "support/sshd_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QByteArray makeSyslog(qint64 bytes) {
    static const char* programs[] = {"sshd[812]",  "CRON[4411]",        "kernel", "postfix/smtpd[77]",
                                     "systemd[1]", "/usr/sbin/cron[9]", "sudo",   "named[530]"};
    QByteArray log;
    log.reserve(bytes + 200);
    for (qint64 i = 0; log.size() < bytes; ++i) {
        log += "Dec 1" + QByteArray::number(i % 3) + " 1" + QByteArray::number(i % 10) + ":" +
               QByteArray::number(10 + i % 50) + ":" + QByteArray::number(10 + i % 49) + " host" +
               QByteArray::number(i % 7) + " " + programs[i % 8] + ": request " + QByteArray::number(i) +
               (i % 13 == 0 ? " failed for user admin from 10.0.0." : " accepted from 192.168.1.") +
               QByteArray::number(i % 250) + " port " + QByteArray::number(1024 + i % 60000) + "\n";
    }
    return log;
}

// The most the fetch, less its fixed pauses, may take, as a multiple of
// plain pscp plus the analysis alone.
constexpr double kBudget = 1.25;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir sandbox;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* sub : {"ZHQ_REGISTRY=/registry.db", "ZHQ_KEYFILE=/secret.key", "ZHQ_DATA=/data",
                            "PUTTYDIR=/putty", "XDG_RUNTIME_DIR=/run"}) {
        const QByteArray s(sub);
        const qsizetype eq = s.indexOf('=');
        qputenv(s.left(eq).constData(), sandbox.path().toUtf8() + s.mid(eq + 1));
    }
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    if (!zhqtest::SshdFixture::skipReason().isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(zhqtest::SshdFixture::skipReason()));
        return 0;
    }
    zhqtest::SshdFixture sshd;
    const QByteArray log = makeSyslog(megabytes * 1024 * 1024);
    sshd.serveFile("/var/log/messages", log);
    if (!sshd.start() || !sshd.acceptHostKey()) {
        std::printf("sshd: %s\n", qPrintable(sshd.error()));
        return 1;
    }
    const modFetch::ServerLogin login{sshd.user(), sshd.password(), sshd.host(),
                                      QString::number(sshd.port())};
    const QString pscp = QStringLiteral(ZHQ_BIN_DIR) + "/PuTTY/pscp";
    modFetch::SetPuttyFolderForTest(QStringLiteral(ZHQ_BIN_DIR) + "/PuTTY");
    const int rounds = 3;

    // Plain pscp, same options.
    std::vector<double> plain;
    for (int r = 0; r < rounds; ++r) {
        RuntimeSecretFile pw(login.password);
        const QString out = sandbox.filePath("plain.log");
        QFile::remove(out);
        QElapsedTimer t;
        t.start();
        const int32_t task = modTasks::StartTask(
            pscp, modFetch::PscpArguments(login, "/var/log/messages", out, pw.path()), modTasks::kHidden);
        while (modTasks::IsTaskActive(task))
            QThread::msleep(2);
        plain.push_back(t.nsecsElapsed() / 1e6);
    }

    Mainfrm& m = mainForm();
    m.cbSite->clear();
    m.cbSite->addItem("Lab");
    m.cbServer->clear();
    m.cbServer->addItem("loghost");
    gbMainWindowReady = true;
    m.SetLogfileEntries();
    modFetch::SetLoginCheck([&](const QString&, const QString&, modFetch::ServerLogin& out) {
        out = login;
        return true;
    });

    // The analysis alone on the fetched file (LF ends as pscp leaves them).
    std::vector<double> analysis;
    QDir().mkpath(gsDataFolder() + "/Linux");
    const QString copy = gsDataFolder() + "/Linux/messages.txt";
    for (int r = 0; r < rounds; ++r) {
        QFile::remove(copy);
        QFile::copy(sandbox.filePath("plain.log"), copy);
        gsLogType.clear();
        QElapsedTimer t;
        t.start();
        modLinux::ExtractSources(copy);
        modMainbas::CreateNewTable("MESSAGES");
        m.Grid1->setDefaultRowHeight(18);
        m.Grid1->setRows(modMainbas::MessagesRows(copy));
        modMainbas::ShowMessages(copy);
        analysis.push_back(t.nsecsElapsed() / 1e6);
    }

    // Where the time of one fetch goes, by the wait window's texts.
    QElapsedTimer phase;
    frmTuxWait::SetMessageObserver(
        [&](const QString& text) { std::printf("  %6lld ms  %s\n", phase.elapsed(), qPrintable(text)); });
    // The whole fetch, from the pick to the filled grid.
    std::vector<double> fetch;
    qint64 rows = 0;
    const int index = m.cbLogFile->findText("messages");
    for (int r = 0; r < rounds; ++r) {
        m.SelectListEntry(m.cbLogFile, 0);
        QElapsedTimer t;
        t.start();
        phase.start();
        m.cbLogFile->setCurrentIndex(index);
        m.cbLogFile_Click();
        fetch.push_back(t.nsecsElapsed() / 1e6 - 6144.0);
        rows = m.Grid1->rows();
        std::printf("  %6lld ms  grid filled\n", phase.elapsed());
    }

    const double p = median(plain), a = median(analysis), f = median(fetch);
    // Besides the transfer and the analysis, the fetch converts the line ends
    // of the whole file and writes it once more (the whole comes to about 1.0
    // of their time on a quiet machine). The budget leaves room for that and
    // for the noise of three rounds, and still catches a fetch that waits or
    // copies far more.
    const double budget = kBudget * (p + a);
    std::printf("syslog: %.1f MB, %lld lines in the grid\n", log.size() / 1048576.0, rows);
    std::printf("plain pscp:                 %8.0f ms (median of %d)\n", p, rounds);
    std::printf("analysis alone:             %8.0f ms\n", a);
    std::printf("fetch less 6144 ms pauses:  %8.0f ms = %.3f x (pscp + analysis)\n", f, f / (p + a));
    std::printf("budget %.2f x (pscp + analysis): %5.0f ms  -> %s\n", kBudget, budget,
                f <= budget ? "within" : "OVER");
    return f <= budget ? 0 : 2;
}
