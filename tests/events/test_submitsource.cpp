// The source submission window against a loopback mail form page: the check
// before anything is sent, the cache record, the keys and their escape, the
// internal source server, the outcomes and the details window afterwards.
#include "app/core/uiservices.h"
#include "app/events/frmSubmitSourceInfo.h"
#include "app/events/sourceinfo.h"
#include "eventstestutil.h"
#include "platform/shell/shell.h"
#include "support/mailform_server.h"
#include "support/uibox_texts.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Unlike its twin in test_sourcelookup.cpp, it returns an empty array for a missing file, so tests
// that must tell absence apart use QFile::exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Submissions go to the mail form server through WebBase. The details window starts in the
// not-found state, with its submit button shown, and the submission window is opened over it.
class SubmitSource : public ::testing::Test {
protected:
    void SetUp() override {
        resetEventsState(web);
        settings::setText(settings::WebBase, form.baseUrl());
        // Every message box is answered at once with an empty answer, so none blocks; uiRecord
        // keeps what each box showed.
        setUiScript([](const UiRequest&) { return UiAnswer{}; });
        clearUiRecord();
        gbErrorReportMode = false;
        details = &linuxEventProperties();
        details->lbSource->setText("mydaemon");
        details->lbSourceHeader->setText("unknown");
        details->txtbSourceDesc->setPlainText("Please submit the source information. Thanks!");
        details->cmdSendSourceInformation->show();
        window = new frmSubmitSourceInfo(details);
        window->txtbSource->setText("mydaemon");
        window->show();
    }
    void TearDown() override {
        if (window) window->close();
        closeDetailsWindow();
        clearUiScript();
        Clock::SetSpeedFactor(1);
    }

    LoopbackWebServer web;
    MailFormServer form;
    zhq::shell::Recorder shell;
    QPointer<frmLinuxEventProperties> details;
    // QPointer turns null if a window is deleted; the tests check that with isNull before touching
    // the window.
    QPointer<frmSubmitSourceInfo> window;
};

TEST_F(SubmitSource, NothingTypedAsksAndSendsNothing) {
    // With every field empty, the submit shows one information box, writes no record, sends
    // nothing and keeps the window open.
    window->cmdSubmit->click();
    ASSERT_EQ(uiRecord().size(), 1u);
    EXPECT_EQ(uiRecord()[0].text,
              "Please enter the full source name and/or     \r\nsource description. Thanks!");
    EXPECT_EQ(uiRecord()[0].style, vbInformation);
    EXPECT_EQ(uiRecord()[0].title, " Talvenor");
    EXPECT_FALSE(QFile::exists(modLinux::SourceCacheTextPath("mydaemon")));
    EXPECT_TRUE(form.requests().isEmpty());
    EXPECT_TRUE(window && window->isVisible());

    // A full name of blanks is something typed: it goes out, and the record
    // keeps it trimmed, as an empty first line.
    window->txtbFullSourceName->setText("   ");
    window->cmdSubmit->click();
    ASSERT_EQ(form.requests().size(), 1);
    EXPECT_EQ(readFile(modLinux::SourceCacheTextPath("mydaemon")), "\r\n");
    EXPECT_EQ(form.requests()[0].value("msg"),
              "[Full Source Name:]  [Source Description:]  (submitted by: ) EMailReply to ");
}

// The cache's first line: the full name trimmed, even to nothing; the
// source's own name only where no full name was typed at all.
TEST_F(SubmitSource, CacheRecordsFirstLine) {
    // The first line is the trimmed name. An empty description adds no second line, and the
    // source's own name is used only when the name field is truly empty.
    const struct {
        const char *name, *description, *record;
    } cases[] = {
        {"   ", "", "\r\n"},
        {"   ", "text", "\r\ntext\r\n"},
        {"", "text", "mydaemon\r\ntext\r\n"},
        {" My Daemon ", "", "My Daemon\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string("|") + c.description);
        // A successful submit may close the window, so the next case recreates it when the pointer
        // is null.
        if (!window) {
            window = new frmSubmitSourceInfo(details);
            window->txtbSource->setText("mydaemon");
            window->show();
        }
        QFile::remove(modLinux::SourceCacheTextPath("mydaemon"));
        window->txtbFullSourceName->setText(c.name);
        window->txtbSourceDescription->setPlainText(c.description);
        window->cmdSubmit->click();
        EXPECT_EQ(readFile(modLinux::SourceCacheTextPath("mydaemon")), c.record);
        if (window) window->close();
        // Lets pending events run before the next case checks whether the window still exists.
        QCoreApplication::processEvents();
    }
}

TEST_F(SubmitSource, KeysCarryTheEscapedTextsAndTheCacheKeepsThemAsTyped) {
    window->txtbFullSourceName->setText("  My #1 Daemon & Co+ ?  ");
    window->txtbSourceDescription->setPlainText(" Runs jobs\nand #tags\nfor A&B+C? ");
    window->txtbSubmittedBy->setText(" Ann ");
    window->txtbEMailAddress->setText(" ann@example.org ");
    // The texts are trimmed and newlines become spaces. Each "#", "&", "+" and "?" becomes "~1" to
    // "~4", so "#1" turns into "~11" and "A&B+C?" into "A~2B~3C~4".
    window->cmdSubmit->click();

    // The form must carry exactly four fields, in this order.
    ASSERT_EQ(form.requests().size(), 1);
    const MailFormServer::Request& sent = form.requests()[0];
    EXPECT_EQ(sent.path, "/email.php");
    EXPECT_EQ(sent.names(), QStringList({"abs", "emp", "betr", "msg"}));
    EXPECT_EQ(sent.value("abs"), "sources(at)corvalis.example");
    EXPECT_EQ(sent.value("emp"), "info@corvalis.example");
    EXPECT_EQ(sent.value("betr"), "New Linux Source: mydaemon");
    EXPECT_EQ(sent.value("msg"),
              "[Full Source Name:] My ~11 Daemon ~2 Co~3 ~4 [Source Description:] Runs jobs and "
              "~1tags for A~2B~3C~4 (submitted by: Ann) EMailReply to ann@example.org");
    // The cache keeps the marks as typed but stores the trimmed, single-line texts.
    EXPECT_EQ(readFile(modLinux::SourceCacheTextPath("mydaemon")),
              "My #1 Daemon & Co+ ?\r\nRuns jobs and #tags for A&B+C?\r\n");

    // The outcome: the window has gone, the message says so, the pointer is back.
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_EQ(
        uiBoxTexts(),
        QStringList({"The source information was successfully submitted.     \r\nThanks for your support!"}));
    // No override cursor may be left once the submit is over.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The details window shows what was typed.
    EXPECT_EQ(details->lbSourceHeader->text(), "  My #1 Daemon & Co+ ?  ");
    EXPECT_EQ(details->txtbSourceDesc->toPlainText(), " Runs jobs\nand #tags\nfor A&B+C? ");
    EXPECT_EQ(details->sourceMark(), frmLinuxEventProperties::SourceMark::Cache);
    EXPECT_TRUE(details->cmdSendSourceInformation->isHidden());
}

TEST_F(SubmitSource, ASourceNameWithPathPartsStaysInTheCache) {
    window->txtbSource->setText("../../x");
    window->txtbFullSourceName->setText("Escaper");
    window->cmdSubmit->click();
    // The name "../../x" must produce exactly one file, inside the cache directory and with no
    // slash in its name. The mail subject still carries the raw name.
    const QStringList files = QDir(cacheDir()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_FALSE(files[0].contains('/'));
    EXPECT_EQ(readFile(modLinux::SourceCacheTextPath("../../x")), "Escaper\r\n");
    EXPECT_FALSE(QFile::exists(gsDataFolder() + "/x.txt"));
    EXPECT_FALSE(QFile::exists(gsDataFolder() + "/../x.txt"));
    ASSERT_EQ(form.requests().size(), 1);
    EXPECT_EQ(form.requests()[0].value("betr"), "New Linux Source: ../../x");
}

TEST_F(SubmitSource, RecipientIsLeftOutWhileTheInternalSourceServerAnswers) {
    LoopbackWebServer internal;
    settings::setText(settings::SourceServer, internal.baseUrl());
    window->txtbFullSourceName->setText("My Daemon");
    window->cmdSubmit->click();
    ASSERT_EQ(form.requests().size(), 1);
    // While the internal source server answers, the recipient field is left out of the form.
    EXPECT_EQ(form.requests()[0].names(), QStringList({"abs", "betr", "msg"}));

    // The server down: the recipient is back.
    const QString down = QStringLiteral("http://127.0.0.1:%1/").arg(internal.serverPort());
    internal.close();
    settings::setText(settings::SourceServer, down);
    // The first submit closed the earlier window, so a new one is made.
    window = new frmSubmitSourceInfo(details);
    window->txtbSource->setText("mydaemon");
    window->txtbFullSourceName->setText("My Daemon");
    window->cmdSubmit->click();
    ASSERT_EQ(form.requests().size(), 2);
    EXPECT_EQ(form.requests()[1].names(), QStringList({"abs", "emp", "betr", "msg"}));
}

TEST_F(SubmitSource, EveryAnswerButTheMarkerIsAFailure) {
    const QString failed =
        "The source information could not be submitted!     \r\nPlease check your internet connection.";
    const struct {
        MailFormServer::Answer answer;
        bool delivered;
    } cases[] = {{MailFormServer::Answer::Sent, true},
                 {MailFormServer::Answer::NotSent, false},
                 {MailFormServer::Answer::ServerError, false},
                 {MailFormServer::Answer::TooLate, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answer));
        form.setAnswer(c.answer);
        // TooLate runs the clock 100 times faster so the wait for the answer runs out quickly.
        Clock::SetSpeedFactor(c.answer == MailFormServer::Answer::TooLate ? 100 : 1);
        clearUiRecord();
        if (!window) {
            window = new frmSubmitSourceInfo(details);
            window->txtbSource->setText("mydaemon");
        }
        window->txtbFullSourceName->setText("My Daemon");
        window->cmdSubmit->click();
        ASSERT_EQ(uiRecord().size(), 1u);
        // Only the Sent answer counts as delivered; every other answer shows the failure text as
        // an exclamation box.
        EXPECT_EQ(uiRecord()[0].text == failed, !c.delivered);
        EXPECT_EQ(uiRecord()[0].style, c.delivered ? vbInformation : vbExclamation);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(window.isNull() || !window->isVisible());
        // The record is written in every case, whatever the answer was.
        EXPECT_EQ(readFile(modLinux::SourceCacheTextPath("mydaemon")), "My Daemon\r\n");
    }
}

TEST_F(SubmitSource, AnErrorReportOutcomeLeavesTheDetailsWindowAlone) {
    gbErrorReportMode = true;
    // An error report goes through the same Navigate path in ErrorReport mode.
    frmSubmitSourceInfo::Navigate(mailgateway::BuildRequest("me(at)example.org~",
                                                            QString("support@x.example"),
                                                            "BUGREPORT: zhq 1.0.0", "report"),
                                  mailgateway::Mode::ErrorReport);
    // The mode flag is cleared once the report's outcome is handled.
    EXPECT_FALSE(gbErrorReportMode);
    EXPECT_EQ(uiBoxTexts(),
              QStringList({"The error report was successfully submitted.     \r\nThanks for your support!"}));
    // A report's outcome leaves the details window's not-found state, and its submit button, as
    // they were.
    EXPECT_EQ(details->lbSourceHeader->text(), "unknown");
    EXPECT_EQ(details->txtbSourceDesc->toPlainText(), "Please submit the source information. Thanks!");
    EXPECT_FALSE(details->cmdSendSourceInformation->isHidden());
    EXPECT_TRUE(window && window->isVisible()) << "a report does not touch an open submission";
}

TEST_F(SubmitSource, SearchHelpAndEscape) {
    // The search takes the name from the details label, trims it, quotes it and escapes its blank
    // as %20.
    details->lbSource->setText(" my daemon ");
    window->cmdSourceSearch->click();
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_TRUE(shell.requests[0].target.endsWith("/search?q=linux+%22my%20daemon%22"))
        << shell.requests[0].target.toStdString();

    // F1 opens help through the shell instead of typing anything into the description.
    QTest::keyClick(window->txtbSourceDescription, Qt::Key_F1);
    ASSERT_EQ(shell.requests.size(), 2u);
    EXPECT_EQ(shell.requests[1].kind, zhq::shell::RequestKind::Url);
    EXPECT_TRUE(window->txtbSourceDescription->toPlainText().isEmpty());

    window->txtbFullSourceName->setText("typed");
    // Esc closes the window without sending the form or writing a record.
    QTest::keyClick(window->txtbFullSourceName, Qt::Key_Escape);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_TRUE(form.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(modLinux::SourceCacheTextPath("mydaemon")));
}
