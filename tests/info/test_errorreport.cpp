// The error-report window, the reply-address dialog, the message window and
// the report mail, with real widgets offscreen, a loopback mail form page,
// the shell recorder and a real clipboard.
#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/modHuntERR31.h"
#include "app/core/settings.h"
#include "app/core/shellutils.h"
#include "app/core/uiservices.h"
#include "app/events/frmSubmitSourceInfo.h"
#include "app/info/frmEMailAddress.h"
#include "app/info/frmErrorReport.h"
#include "app/info/frmMessage.h"
#include "app/info/mailgateway.h"
#include "controls/commandbutton/eCommand.h"
#include "events/eventstestutil.h"
#include "platform/shell/shell.h"
#include "support/heldclock.h"
#include "support/smalldisk.h"
#include "support/mailform_server.h"
#include "support/uibox_texts.h"
#include "support/texteditor_path.h"

#include <QCheckBox>
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// This is the sender label's text while no reply address is known. The dialog restores it when an
// address is rejected, and the report window shows it and sends it.
const QString kPlaceholder = QStringLiteral("bugreport(at)corvalis.example");

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A missing file reads as empty, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A handler that fails with this description; its report is the one the
// window sends and shows.
void failingHandler(const QString& description) {
    // Raise with number 5 inside a named handler produces the report that fnErrorReportText
    // returns, carrying this description.
    EventHandler(QStringLiteral("frmTest.cmdFail_Click"), ErrValue(), [&] { Raise(5, description); });
}

void settle() {
    // Closed windows are deleted later. Delivering the deferred deletes first lets the ...Loaded()
    // checks see them gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        modHuntERR31::ResetForTest();
        // A presenter that does nothing keeps failures raised by tests from opening the window
        // unasked.
        modHandleErr::SetErrorReportPresenter([] {});
        // Submissions go to the loopback form page.
        settings::setText(settings::WebBase, form.baseUrl());
        settings::remove(settings::EMailReply);
        // Every box records whether the report window was visible at that moment, and gets the
        // default answer.
        setUiScript([this](const UiRequest& r) {
            shownWhileReportOpen << (errorReportFormLoaded() && errorReportForm().isVisible());
            Q_UNUSED(r);
            return UiAnswer{};
        });
        clearUiRecord();
        gbErrorReportMode = false;
        // Files left by earlier tests are removed, so every read sees only what this test wrote.
        QFile::remove(frmErrorReport::reportPath());
        QFile::remove(frmMessage::bugReportPath());
    }
    void TearDown() override {
        // Windows are closed and deletions settled, so none carries over into the next test; the
        // clock's speed is reset as well.
        if (errorReportFormLoaded()) errorReportForm().close();
        if (messageFormLoaded()) messageForm().close();
        settle();
        clearUiScript();
        modHandleErr::SetErrorReportPresenter(nullptr);
        Clock::SetSpeedFactor(1);
    }
    frmErrorReport& openReport() {
        // ShowErrorReport shows the single report window, and errorReportForm returns it.
        ShowErrorReport();
        return errorReportForm();
    }

    MailFormServer form;
    // The recorder takes the requests to open files and links instead of starting anything.
    zhq::shell::Recorder shell;
    QList<bool> shownWhileReportOpen;
};

TEST_F(ErrorReportTest, ReplyAddressDialog) {
    // Each row gives the stored reply address, what the field starts with, what is typed, whether
    // Return accepts it, and what is stored afterwards.
    const struct {
        const char* stored; // nullptr: no value
        const char* prefill;
        const char* typed;
        bool accepted;
        const char* storedAfter;
    } cases[] = {
        {nullptr, "", "ann@example.org", true, "ann(at)example.org"},
        {"ann@example.org", "", "", false, "ann@example.org"},
        {"  ann(at)example.org ", "ann@example.org", "  bob@example.org", true, "  bob(at)example.org"},
        {nullptr, "", "   ", false, nullptr},
        {nullptr, "", "bob @example.org", false, nullptr},
        {nullptr, "", "bob@exam\tple.org", false, nullptr},
        {nullptr, "", "bob@example.org\x1b", false, nullptr},
        {nullptr, "", "a@b@c.d", true, "a(at)b(at)c.d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.stored)
            settings::setText(settings::EMailReply, c.stored);
        else
            settings::remove(settings::EMailReply);
        clearUiRecord();
        QLabel sender(kPlaceholder);
        frmEMailAddress dialog(nullptr, &sender);
        EXPECT_EQ(dialog.windowTitle(), " Talvenor");
        dialog.show();
        EXPECT_EQ(dialog.txtbEMailAddress->text(), c.prefill);
        // A prefilled address starts fully selected, so typing replaces it.
        if (*c.prefill) {
            EXPECT_EQ(dialog.txtbEMailAddress->selectedText(), c.prefill);
        }
        QTest::keyClick(dialog.txtbEMailAddress, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible()) << "Esc does nothing";
        dialog.txtbEMailAddress->setText(c.typed);
        // Return checks the typed text. An accepted address is stored with each @ replaced by
        // (at), leading blanks kept, as in the third row. Blanks only, an inner blank, a tab or a
        // control character are rejected.
        QTest::keyClick(dialog.txtbEMailAddress, Qt::Key_Return);
        EXPECT_EQ(!dialog.isVisible(), c.accepted);
        // An accepted address raises no box and is written into the sender label in its stored
        // form.
        if (c.accepted) {
            EXPECT_TRUE(uiRecord().empty());
            EXPECT_EQ(sender.text(), c.storedAfter);
        } else {
            // A rejected address gives one box and leaves the dialog open, with the typed text
            // still in the field and the label unchanged.
            EXPECT_EQ(uiBoxTexts(),
                      QStringList({"Invalid email address!\r\nPlease enter a valid email address.     "}));
            EXPECT_EQ(dialog.txtbEMailAddress->text(), c.typed);
            EXPECT_EQ(sender.text(), kPlaceholder);
        }
        // The setting exists afterwards exactly when the row names a stored value.
        EXPECT_EQ(settings::exists(settings::EMailReply), c.storedAfter != nullptr);
        if (c.storedAfter) {
            EXPECT_EQ(settings::text(settings::EMailReply), c.storedAfter);
        }
    }
}

TEST_F(ErrorReportTest, SubmitSendsTheReportWithTheSender) {
    failingHandler("Disk #2 & tape+? failed");
    const QString report = modHuntERR31::fnErrorReportText();
    ASSERT_TRUE(report.contains("Disk #2 & tape+? failed"));

    // Placeholder sender; the outcome comes when the window has gone.
    frmErrorReport& window = openReport();
    EXPECT_EQ(window.lbAbsAddress->text(), kPlaceholder);
    EXPECT_FALSE(window.chkContact->isChecked());
    window.cmdSubmit->click();
    // The request has already reached the form page when the click returns.
    ASSERT_EQ(form.requests().size(), 1);
    const MailFormServer::Request& sent = form.requests()[0];
    // The field names and their order are fixed.
    EXPECT_EQ(sent.names(), QStringList({"abs", "emp", "betr", "msg"}));
    EXPECT_EQ(sent.value("abs"), kPlaceholder);
    EXPECT_EQ(sent.value("emp"), "support@corvalis.example");
    EXPECT_EQ(sent.value("betr"), mailgateway::ErrorReportSubject());
    EXPECT_TRUE(sent.value("betr").startsWith("BUGREPORT: info_tests "));
    EXPECT_EQ(sent.value("msg"), mailgateway::Escape(report));
    // The escaping is visible in the text: "#" becomes ~1, "&" ~2, "+" ~3 and "?" ~4, so "Disk #2
    // & tape+? failed" is sent as "Disk ~12 ~2 tape~3~4 failed".
    EXPECT_TRUE(sent.value("msg").contains("Disk ~12 ~2 tape~3~4 failed"));
    EXPECT_EQ(uiBoxTexts(),
              QStringList({"The error report was successfully submitted.     \r\nThanks for your support!"}));
    // The one box came after the report window had gone.
    EXPECT_EQ(shownWhileReportOpen, QList<bool>({false}));
    EXPECT_FALSE(gbErrorReportMode);
    settle();
    EXPECT_FALSE(errorReportFormLoaded());

    // A stored reply address is the sender, trimmed and marked; a reply
    // dialog closed by its close box changes nothing.
    settings::setText(settings::EMailReply, " ann(at)example.org ");
    frmErrorReport& again = openReport();
    // A stored address is trimmed and shown with a trailing tilde.
    EXPECT_EQ(again.lbAbsAddress->text(), "ann(at)example.org~");
    again.chkContact->setChecked(true);
    // ModalScript runs its function on the next modal dialog; here the reply dialog is closed by
    // its close box and the stored sender is kept.
    ModalScript closeReply({[](QWidget* dialog) {
        EXPECT_TRUE(qobject_cast<frmEMailAddress*>(dialog));
        dialog->close();
    }});
    // The form page now answers with a failure, which gives the failure box.
    form.setAnswer(MailFormServer::Answer::NotSent);
    clearUiRecord();
    again.cmdSubmit->click();
    EXPECT_EQ(closeReply.ran(), 1u);
    ASSERT_EQ(form.requests().size(), 2);
    EXPECT_EQ(form.requests()[1].value("abs"), "ann(at)example.org~");
    EXPECT_EQ(uiBoxTexts(), QStringList({"The error report could not be submitted!     \r\n"
                                    "Please check your internet connection."}));
    EXPECT_FALSE(gbErrorReportMode);

    // An address typed in the reply dialog becomes the sender.
    frmErrorReport& third = openReport();
    third.chkContact->setChecked(true);
    // An address typed into the reply dialog is sent with (at) and no tilde.
    ModalScript typeReply({[](QWidget* dialog) {
        auto* reply = qobject_cast<frmEMailAddress*>(dialog);
        ASSERT_TRUE(reply);
        reply->txtbEMailAddress->setText("bob@example.org");
        QTest::keyClick(reply->txtbEMailAddress, Qt::Key_Enter);
    }});
    third.cmdSubmit->click();
    ASSERT_EQ(form.requests().size(), 3);
    EXPECT_EQ(form.requests()[2].value("abs"), "bob(at)example.org");
}

TEST_F(ErrorReportTest, LongReportIsCutAndTimeOutIsAFailure) {
    // 3000 "#" escape to 6000 characters, so the sent message is cut to its first 1900.
    failingHandler(QString(3000, QLatin1Char('#')));
    const QString report = modHuntERR31::fnErrorReportText();
    form.setAnswer(MailFormServer::Answer::TooLate);
    // The 30 s limit passes once the request is there, however busy the machine.
    zhqtest::HeldClock clock;
    clock.advanceWhen([&] { return !form.requests().isEmpty(); }, mailgateway::kRequestLimitMs);
    openReport().cmdSubmit->click();
    ASSERT_EQ(form.requests().size(), 1);
    EXPECT_EQ(form.requests()[0].value("msg"), mailgateway::Escape(report).left(1900));
    EXPECT_EQ(form.requests()[0].value("msg").size(), 1900);
    EXPECT_EQ(uiBoxTexts(), QStringList({"The error report could not be submitted!     \r\n"
                                    "Please check your internet connection."}));
    // The busy cursor is removed after the failure.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The text editor always gets the whole report.
    TextEditorOnPath editor(true);
    openReport().lbErrorReport_Click();
    // The file for the text editor holds the whole report, not the cut one, plus a CR LF.
    EXPECT_EQ(readFile(frmErrorReport::reportPath()), (report + "\r\n").toUtf8());
}

TEST_F(ErrorReportTest, ViewingTheReport) {
    failingHandler("first failure");
    frmErrorReport& window = openReport();
    {
        TextEditorOnPath editor(true);
        window.lbErrorReport_Click();
        failingHandler("second failure");
        // Each click rewrites the file, so after the second failure the file holds the current
        // report.
        window.lbErrorReport_Click();
    }
    EXPECT_EQ(readFile(frmErrorReport::reportPath()), (modHuntERR31::fnErrorReportText() + "\r\n").toUtf8());
    EXPECT_TRUE(readFile(frmErrorReport::reportPath()).contains("second failure"));
    ASSERT_EQ(shell.requests.size(), 2u);
    for (const auto& r : shell.requests) {
        EXPECT_EQ(r.kind, zhq::shell::RequestKind::TextFile);
        EXPECT_EQ(r.target, frmErrorReport::reportPath());
    }

    // An empty report gives an empty line; without a text editor the window
    // says so and stays.
    modHuntERR31::ResetForTest();
    TextEditorOnPath none(false);
    window.lbErrorReport_Click();
    // With no failures left, the report file is only a line end.
    EXPECT_EQ(readFile(frmErrorReport::reportPath()), "\r\n");
    EXPECT_EQ(uiBoxTexts(),
              QStringList({"No text editor found.\r\nThe error report could not be showed!     \r\n"}));
    // No request goes to the shell without an editor, and the window stays open.
    EXPECT_EQ(shell.requests.size(), 2u);
    EXPECT_TRUE(window.isVisible());

    // The data-protection note, the hover colour and the close image.
    clearUiRecord();
    window.imgDataProtection_Click();
    EXPECT_EQ(uiRecord().at(0).style, vbInformation);
    EXPECT_TRUE(uiRecord().at(0).text.startsWith("It's our policy to respect your privacy therefore\r\n"));
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QCoreApplication::sendEvent(window.lbErrorReport, &enter);
    // Hovering turns the link blue, and leaving turns it black again.
    EXPECT_EQ(window.lbErrorReport->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCoreApplication::sendEvent(window.lbErrorReport, &leave);
    EXPECT_EQ(window.lbErrorReport->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    // The close image closes and destroys the window without sending anything.
    QTest::mouseClick(window.imgCloseCommand, Qt::LeftButton);
    settle();
    EXPECT_FALSE(errorReportFormLoaded());
    EXPECT_TRUE(form.requests().isEmpty());
}

TEST_F(ErrorReportTest, DraggedOnlyWithTheLeftButton) {
    frmErrorReport& window = openReport();
    const QPoint start = window.pos();
    // A right-button drag on the caption does not move the window.
    QTest::mousePress(window.lbFormCaption, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseMove(window.lbFormCaption, QPoint(60, 40));
    QTest::mouseRelease(window.lbFormCaption, Qt::RightButton, {}, QPoint(60, 40));
    EXPECT_EQ(window.pos(), start);
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(200, 200));
    // The move event is built by hand so that it carries the left button as held; the window then
    // moves by the same 40 by 30 as the pointer.
    QMouseEvent move(QEvent::MouseMove, QPointF(240, 230), window.mapToGlobal(QPointF(240, 230)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(240, 230));
    EXPECT_EQ(window.pos(), start + QPoint(40, 30));
}

TEST_F(ErrorReportTest, TheErrorCaptureShowsTheWindow) {
    // With the real presenter, a failure alone shows the window: not modal and without a frame.
    modHandleErr::SetErrorReportPresenter(ShowErrorReport);
    failingHandler("shown");
    ASSERT_TRUE(errorReportFormLoaded());
    frmErrorReport* first = &errorReportForm();
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    EXPECT_EQ(first->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    failingHandler("again");
    // A second failure reuses the window already open.
    EXPECT_EQ(&errorReportForm(), first);
    EXPECT_TRUE(uiBoxTexts().isEmpty()) << "no plain box any more";
}

TEST_F(ErrorReportTest, MailOperationWithAndWithoutMailClient) {
    // A mail client: the link goes to the shell, encoded; no file, no notice.
    shell.mailHandler = true;
    openReport().lbEMail_Click();
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_EQ(shell.requests[0].kind, zhq::shell::RequestKind::Mail);
    // StrictMode parsing requires the link to be well formed; its path is the address.
    const QUrl link(shell.requests[0].target, QUrl::StrictMode);
    EXPECT_EQ(link.path(), "info@corvalis.example");
    const QUrlQuery query(link.query(QUrl::FullyEncoded));
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), mailgateway::ErrorReportSubject());
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
              "ATTENTION: Please paste the error message via CTRL-V here...");
    EXPECT_FALSE(shell.requests[0].target.contains(' '));
    // With a mail client, no instruction file is written and no message window appears; the report
    // window is gone after settling.
    EXPECT_FALSE(QFile::exists(frmMessage::bugReportPath()));
    EXPECT_FALSE(messageFormLoaded() && messageForm().isVisible());
    settle();
    EXPECT_FALSE(errorReportFormLoaded());

    // None: the instructions in a private file, the clipboard's text last,
    // an older file replaced, and the message window.
    shell.mailHandler = false;
    QFile old(frmMessage::bugReportPath());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // A 5000-byte older file must be replaced, not kept or appended to.
    old.write(QByteArray(5000, 'x'));
    old.close();
    QGuiApplication::clipboard()->setText("Error 5 in frmTest\nsecond line");
    openReport().cmdClose_Click(0);
    const QString path = frmMessage::bugReportPath();
    const QStringList lines = QString::fromUtf8(readFile(path)).split("\r\n");
    // Splitting sixteen CR LF-ended lines gives seventeen pieces, the last one empty.
    ASSERT_EQ(lines.size(), 17); // sixteen lines, each ended
    EXPECT_EQ(lines[0], "Please submit following details via e-mail to...");
    EXPECT_EQ(lines[2], "address: info@corvalis.example");
    EXPECT_EQ(lines[3], "subject: " + mailgateway::ErrorReportSubject());
    EXPECT_EQ(lines[5], "body:");
    EXPECT_EQ(lines[8], "Attachment: (required)");
    EXPECT_EQ(lines[9], path);
    EXPECT_EQ(lines[11], "Thanks for your support!");
    EXPECT_EQ(lines[15], "Error 5 in frmTest\nsecond line");
    for (int empty : {1, 4, 7, 10, 12, 13, 14, 16})
        EXPECT_TRUE(lines[empty].isEmpty()) << empty;
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The instruction file can be read and written only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(messageFormLoaded());
    EXPECT_TRUE(messageForm().isVisible());
    EXPECT_EQ(messageForm().lbHeadline->text(), "E-Mail Client Not Found!");
    settle();
    EXPECT_FALSE(errorReportFormLoaded());
}

// On a full disk both files the window writes keep their old bytes, and a
// box names the file and the disk's reason; the window stays, and nothing
// else follows (no text editor, no message window). With room again the
// file is replaced.
TEST_F(ErrorReportTest, AFullDiskKeepsTheReportFilesAndSaysSo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("small");
    zhqtest::SmallDisk disk(folder, 64);
    // The test is skipped when no small disk can be made here.
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    failingHandler("the failure to report");
    const QString saved = gsDataFolder();
    SetDataFolder(folder);
    TextEditorOnPath editor(true);
    shell.mailHandler = false;
    const struct {
        const char* name;
        QString path;
        std::function<void()> write;
        const char* what;
        // These are the names expected in the folder after the failed write: the old file and
        // nothing the write left behind.
        QStringList files; // in the folder afterwards
    } writers[] = {
        {"the report", frmErrorReport::reportPath(), [this] { openReport().lbErrorReport_Click(); },
         "The error report", {"filler", "report.txt"}},
        {"the mail instructions", frmMessage::bugReportPath(), [this] { openReport().cmdClose_Click(0); },
         "The instructions for the report mail", {"BUGREPORT.TXT", "filler"}},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        // Old contents of 4500 bytes are written before the disk is filled.
        const QByteArray old = QByteArray("an older file\r\n").repeated(300);
        {
            QFile f(w.path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(old), old.size());
        }
        disk.fill();
        clearUiRecord();
        shell.requests.clear();
        w.write();
        // On the full disk the old bytes survive and one box names the file and the reason.
        EXPECT_EQ(readFile(w.path), old);
        EXPECT_EQ(uiBoxTexts(), QStringList({QString(w.what) + "...\r\n" + w.path +
                                             "     \r\ncould not be written: No space left on device"}));
        EXPECT_TRUE(shell.requests.empty());
        EXPECT_TRUE(errorReportFormLoaded() && errorReportForm().isVisible());
        EXPECT_FALSE(messageFormLoaded() && messageForm().isVisible());
        // Hidden files are listed too, so a leftover temporary file would fail the check.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), w.files) << "no half-written file beside it";

        // With room again, the same write goes through silently and replaces the old bytes.
        disk.empty();
        clearUiRecord();
        w.write();
        EXPECT_TRUE(uiBoxTexts().isEmpty()) << uiBoxTexts().join('|').toStdString();
        EXPECT_NE(readFile(w.path), old);
        EXPECT_FALSE(readFile(w.path).isEmpty());
        // The file and any message window are removed, so the next writer starts clean.
        QFile::remove(w.path);
        if (messageFormLoaded()) messageForm().close();
        settle();
    }
    SetDataFolder(saved);
}

TEST_F(ErrorReportTest, MessageWindowClosing) {
    const QString path = frmMessage::bugReportPath();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The notice with the file and a text editor: the file opens, the window goes.
    {
        TextEditorOnPath editor(true);
        modMainbas::NoMailClient();
        frmMessage& message = messageForm();
        EXPECT_EQ(message.lbFormCaption->text(), "ATTENTION:");
        EXPECT_EQ(message.lbZeile[3]->text(), path);
        EXPECT_EQ(message.cmdClose->Caption(), "close");
        EXPECT_EQ(message.size(), QSize(243, 312));
        EXPECT_EQ(message.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
        message.activateWindow();
        message.cmdClose->setFocus();
        // Space on the focused close button closes the window and opens the file in the editor.
        QTest::keyClick(message.cmdClose, Qt::Key_Space);
        settle();
        EXPECT_FALSE(messageFormLoaded());
        ASSERT_EQ(shell.requests.size(), 1u);
        EXPECT_EQ(shell.requests[0].kind, zhq::shell::RequestKind::TextFile);
        EXPECT_EQ(shell.requests[0].target, path);
    }
    // Without a text editor: the message, then the window goes.
    {
        TextEditorOnPath none(false);
        modMainbas::NoMailClient();
        // Without an editor, closing gives the missing-editor box and the window still goes.
        messageForm().cmdClose_Click(2);
        settle();
        EXPECT_FALSE(messageFormLoaded());
        EXPECT_EQ(uiBoxTexts(), QStringList({"No text editor found.\r\nCould not show " + path + "!     \r\n"}));
    }
    // Another headline, or no file: the window only goes (Enter closes too).
    TextEditorOnPath editor(true);
    frmMessage& other = messageForm();
    other.setTexts("NOTE:", "Something else", {"a", "b"});
    other.showMessage();
    EXPECT_EQ(other.lbZeile[2]->text(), "");
    QTest::keyClick(other.cmdClose, Qt::Key_Return);
    settle();
    EXPECT_FALSE(messageFormLoaded());
    // With the file removed, closing opens nothing either.
    QFile::remove(path);
    modMainbas::NoMailClient();
    messageForm().cmdClose_Click(0);
    settle();
    EXPECT_FALSE(messageFormLoaded());
    // The counts still hold only the single request and the single box from earlier in this test.
    EXPECT_EQ(shell.requests.size(), 1u);
    EXPECT_EQ(uiRecord().size(), 1u);
}

// An editor that cannot start, at once or after a while (the desktop's
// opener answers later), gives what each caller gives for an editor that
// cannot start, once: the error-report window's link the box of a missing
// editor, the message window's close the error report of its handler. One
// that starts gives nothing.
TEST_F(ErrorReportTest, AnEditorThatCannotStartIsSaid) {
    QStringList reports;
    // Each report the capture would present is collected here instead of shown.
    modHandleErr::SetErrorReportPresenter([&] { reports << modHuntERR31::fnErrorReportText(); });
    failingHandler("a failure");
    QFile bugReport(frmMessage::bugReportPath());
    ASSERT_TRUE(bugReport.open(QIODevice::WriteOnly));
    bugReport.close();
    TextEditorOnPath editor(true);
    // Each caller opens a file through the editor and answers a refusal in its own way: the report
    // window with a box, the message window with a handler failure.
    const struct {
        const char* name;
        std::function<void()> open;
        QString target;
        QStringList boxes;    // the box of a missing editor
        const char* identity; // or the error report of this handler
        QString description;
        std::function<bool()> shown; // the caller's window
        bool staysOpen;              // also when the editor was taken
    } callers[] = {
        {"the error report's link", [&] { openReport().lbErrorReport_Click(); }, frmErrorReport::reportPath(),
         {"No text editor found.\r\nThe error report could not be showed!     \r\n"}, nullptr, QString(),
         [] { return errorReportFormLoaded() && errorReportForm().isVisible(); }, true},
        {"the message window's close",
         [] {
             modMainbas::NoMailClient();
             messageForm().cmdClose_Click(0);
         },
         frmMessage::bugReportPath(), {}, "frmMessage.cmdClose_Click",
         "The text editor could not be started for " + frmMessage::bugReportPath(),
         [] { return messageFormLoaded() && messageForm().isVisible(); }, false},
    };
    const struct {
        const char* name;
        // The first answer is the opener's immediate reply; refusedLater then fires the refusal
        // afterwards.
        bool accepted; // the opener's first answer
        bool refusedLater;
    } cases[] = {
        {"refused at once", false, false},
        {"refused later", true, true},
        {"started", true, false},
    };
    for (const auto& caller : callers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(caller.name) + ", " + c.name);
            clearUiRecord();
            reports.clear();
            // This recorder gives every request the first answer and keeps a refused callback that
            // the test can fire later.
            zhq::shell::Recorder opener(c.accepted);
            caller.open();
            ASSERT_EQ(opener.requests.size(), 1u);
            EXPECT_EQ(opener.requests[0].kind, zhq::shell::RequestKind::TextFile);
            EXPECT_EQ(opener.requests[0].target, caller.target);
            ASSERT_TRUE(opener.requests[0].refused);
            const bool refused = !c.accepted || c.refusedLater;
            // An accepted request closes the message window but leaves the report window open.
            EXPECT_EQ(caller.shown(), !c.accepted || caller.staysOpen) << "a refusal at once keeps the window";
            if (c.refusedLater) {
                EXPECT_TRUE(uiRecord().empty() && reports.isEmpty()) << "nothing said before the answer";
                // Firing the stored callback stands for the opener failing after it first
                // accepted.
                opener.requests[0].refused();
            }
            EXPECT_EQ(uiBoxTexts(), refused ? caller.boxes : QStringList());
            // Only the message window's close turns a refusal into a handler report, which must
            // name that handler and the file.
            ASSERT_EQ(reports.size(), refused && caller.identity ? 1 : 0);
            if (!reports.isEmpty()) {
                EXPECT_TRUE(reports[0].contains(caller.identity)) << reports[0].toStdString();
                EXPECT_TRUE(reports[0].contains(caller.description)) << reports[0].toStdString();
            }
            if (errorReportFormLoaded()) errorReportForm().close();
            if (messageFormLoaded()) messageForm().close();
            settle();
        }
    }
}

// Not a check: with ZHQ_TRIAL set and a real display, a failing handler opens
// the error-report window over a loopback mail form page and waits until the
// person trying it has closed every window.
TEST(ErrorReportTrial, ByHandOnADesktop) {
    // This test runs only when ZHQ_TRIAL is set.
    if (!qEnvironmentVariableIsSet("ZHQ_TRIAL")) GTEST_SKIP() << "set ZHQ_TRIAL to try the windows by hand";
    MailFormServer form;
    settings::setText(settings::WebBase, form.baseUrl());
    modHandleErr::SetErrorReportPresenter(ShowErrorReport);
    failingHandler("Trial: the handler failed on purpose (#1 & +2?)");
    // The clipboard gets text after half a second, while the window is up.
    QTimer::singleShot(500, [] { QGuiApplication::clipboard()->setText("clipboard text of the trial"); });
    QEventLoop wait;
    QTimer poll;
    // Every half second the loop checks the windows and ends once none is visible.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) return;
        wait.quit();
    });
    poll.start(500);
    wait.exec();
    // Then the source submission over an event's details.
    frmLinuxEventProperties& details = linuxEventProperties();
    // The second stage is source submission from an event's details window.
    details.lbSource->setText("mydaemon");
    details.show();
    frmSubmitSourceInfo::OpenFor(details, "mydaemon");
    details.close();
    // And the mail operation without a mail client: the message window.
    zhq::shell::Recorder shell(true);
    shell.mailHandler = false;
    ShowErrorReport();
    errorReportForm().lbEMail_Click();
    wait.exec();
    // This prints what the form page received: the field names and the first 80 characters of the
    // message.
    for (const auto& r : form.requests())
        std::printf("mail form got: %s\n",
                    qPrintable(r.names().join(',') + " msg=" + r.value("msg").left(80)));
    modHandleErr::SetErrorReportPresenter(nullptr);
}
