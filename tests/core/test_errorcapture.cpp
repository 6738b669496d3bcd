// Error capture: the report layout byte for byte, the call-stack lines, the
// value list, error.txt records and the top-level handler.
#include "app/core/debuglog.h"
#include "app/core/frmShowError.h"
#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/modHuntERR31.h"
#include "app/core/modPassword.h"
#include "app/core/uiservices.h"
#include "support/datafolder.h"
#include "support/screenshots.h"
#include "support/smalldisk.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace modHuntERR31;

namespace {

class ErrorCapture : public ::testing::Test {
protected:
    // Every test starts with no saved error, no error.txt, a UI script that answers each request
    // with an empty UiAnswer, an empty record of UI requests and no report presenter set.
    void SetUp() override {
        ResetForTest();
        QFile::remove(logPath());
        setUiScript([](const UiRequest&) { return UiAnswer{}; });
        clearUiRecord();
        modHandleErr::SetErrorReportPresenter(nullptr);
    }
    void TearDown() override {
        clearUiScript();
        ResetForTest();
    }
    static QString logPath() { return gsDataFolder() + "/error.txt"; }
    // A missing log reads as an empty array, so tests can compare against it without first
    // checking that it exists.
    static QByteArray readLog() {
        QFile f(logPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Pads a call-stack line with dashes to 100 characters, the width that the report's call-stack
// lines have.
QString dashes(const QString& head) {
    return head.leftJustified(100, '-');
}

// The time, program, version and computer vary by machine: masked out.
QString masked(QString report) {
    report.replace(QRegularExpression("  Time='[^']*' App='[^']*' ADO-version='[^']*' Computer='[^']*' "),
                   "  Time='T' App='A' ADO-version='D' Computer='C' ");
    return report;
}

// Raises error 5 and hands it on through ErrorIn with kInner, so the outer EventHandler adds its
// own call-stack line.
void innerWithoutArguments() {
    try {
        Raise(5);
    } catch (...) {
        ErrorIn("modTest.InnerProc", ErrValue(), kInner);
    }
}

// The procedure name lists the argument names, which are matched in order with the three values; a
// QObject pointer shows as {QObject}, and a null one as {Empty}.
void innerWithArguments(const QString& sFile, int nCount, const QObject* oOwner) {
    try {
        Raise(53, "File not found");
    } catch (...) {
        ErrorIn("modTest.Load(sFile,nCount,oOwner)", {sFile, nCount, oOwner}, kInner);
    }
}

} // namespace

TEST_F(ErrorCapture, InnerFailureThroughMenuHandlerGivesTwoCallStackLines) {
    EventHandler("Mainfrm.mnuTest_Click", ErrValue(), [] { innerWithoutArguments(); });

    // vbObjectError is -2147221504, so 5 is vbObjectError + 2147221509; ERRMAP_APP_FIRST is
    // -2147216306, as the ERR_GENERAL test shows, so 5 is ERRMAP_APP_FIRST + 2147216311. The
    // innermost call-stack line comes first.
    const QString expected = QString("Invalid procedure call or argument \r\n"
                                     "  Time='T' App='A' ADO-version='D' Computer='C' \r\n"
                                     "  Method: modTest.InnerProc \r\n"
                                     "  Number: 5 = &H5 = vbObjectError + 2147221509 = ERRMAP_APP_FIRST + "
                                     "2147216311 \r\n"
                                     "  Source: ZHQ \r\n"
                                     "  Description: Invalid procedure call or argument\r\n") +
                             dashes("  Call Stack: modTest.InnerProc() ") + "\r\n" +
                             dashes("  Call Stack: Mainfrm.mnuTest_Click() ") + "\r\n";
    EXPECT_EQ(masked(fnErrorReportText()).toStdString(), expected.toStdString());

    // The log holds the report and three empty lines; the top-level handler
    // showed it to the user.
    EXPECT_EQ(readLog(), fnErrorReportText().toUtf8() + "\r\n\r\n\r\n");
    ASSERT_EQ(uiRecord().size(), 1u);
    EXPECT_EQ(uiRecord()[0].text, fnErrorReportText());
    EXPECT_EQ(Err().Number, 0); // the handler ended the failure
}

TEST_F(ErrorCapture, TimeLineHasItsFixedShape) {
    EventHandler("Mainfrm.Form_Load", ErrValue(), [] { Raise(5); });
    const QStringList lines = fnErrorReportText().split("\r\n");
    ASSERT_GE(lines.size(), 2);
    // The time line is checked by its shape only, and \D accepts whatever separator the locale
    // puts between the parts of the date and the time.
    EXPECT_TRUE(QRegularExpression("^  Time='\\d\\d\\D\\d\\d\\D\\d{4} \\d\\d\\D\\d\\d\\D\\d\\d' "
                                   "App='core_errors_tests:\\d+\\.\\d+\\.\\d+' "
                                   "ADO-version='[^']+' Computer='[^']*' $")
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ReportTime(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1))), "07.03.2024 09:05:01");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // With the United States locale the date still comes out day first, 07/03/2024, with a 24-hour
    // time.
    EXPECT_EQ(ReportTime(QDateTime(QDate(2024, 3, 7), QTime(19, 5, 1))), "07/03/2024 19:05:01");
    QLocale::setDefault(QLocale::c());
}

TEST_F(ErrorCapture, ArgumentsLongTextsObjectsAndSecrets) {
    QObject owner;
    const QString longText(39, 'x'); // 41 characters with its quotes
    EventHandler("frmTest.cmdGo_Click", ErrValue(), [&] { innerWithArguments(longText, 7, &owner); });
    const QString report = fnErrorReportText();
    // A quoted value longer than 40 characters shows as {Text} in the call-stack line and is
    // written in full in a Value Of block below it.
    EXPECT_TRUE(
        report.contains(dashes("  Call Stack: modTest.Load(sFile={Text}, nCount=7, oOwner={QObject}) ") +
                        "\r\n    Value Of sFile:\r\n      '" + longText + "'\r\n"))
        << report.toStdString();

    // A value of exactly 40 characters stays in the line.
    ResetForTest();
    EventHandler("frmTest.cmdGo_Click", ErrValue(),
                 [&] { innerWithArguments(QString(38, 'y'), 1, nullptr); });
    // 38 characters plus two quotes make exactly 40, so the value stays inline.
    EXPECT_TRUE(fnErrorReportText().contains("sFile='" + QString(38, 'y') + "', nCount=1, oOwner={Empty})"));

    // Secrets never show, by marker or by their argument's name.
    ResetForTest();
    // sPassword is hidden because of its name, sRecord because of the ErrValue::Secret() marker,
    // and neither the report nor the log may hold the password text.
    EventHandler("frmTest.cmdLogin_Click(sUser,sPassword,sRecord)",
                 {QString("root"), QString("hunter22"), ErrValue::Secret()}, [] { Raise(5); });
    EXPECT_TRUE(fnErrorReportText().contains("(sUser='root', sPassword={secret}, sRecord={secret})"));
    EXPECT_FALSE(fnErrorReportText().contains("hunter22"));
    EXPECT_FALSE(readLog().contains("hunter22"));
}

TEST_F(ErrorCapture, ValueTextsAndLocalVariables) {
    QString longValues;
    // Empty, Null, a boolean and an array each have their own text in the list.
    EXPECT_EQ(ValueList("a,b,c,d", {ErrValue::Empty(), ErrValue::Null(), true, {1, 2}}, longValues),
              "a={Empty}, b={Null}, c=True, d={Array}");
    EXPECT_EQ(ValueList("", ErrValue(), longValues), "");
    EXPECT_EQ(ValueList("x", {1, 2}, longValues), "x=1, 2"); // more values than names
    EXPECT_TRUE(longValues.isEmpty());
    // Text with a line break goes to longValues, quoted, with each of its lines indented six
    // spaces, while the list itself shows {Text}.
    EXPECT_EQ(ValueList("s", QString("two\r\nlines"), longValues), "s={Text}");
    EXPECT_EQ(longValues, "    Value Of s:\r\n      'two\r\n      lines'");

    EventHandler("Mainfrm.cbLogFile_Click", ErrValue(), [] {
        try {
            Raise(9);
        } catch (...) {
            // The names and values after kInner are local variables, written as an Env line under
            // that procedure's call-stack line.
            ErrorIn("modMainbas.ShowMessages", ErrValue(), kInner, "Zeile,Datum", {QString("abc"), 12});
        }
    });
    EXPECT_TRUE(fnErrorReportText().contains(dashes("  Call Stack: modMainbas.ShowMessages() ") +
                                             "\r\n    Env: Zeile='abc', Datum=12\r\n"));
}

TEST_F(ErrorCapture, LostErrorInformationIsReportedAsErrGeneral) {
    // ErrorIn called with no pending error reports the loss as ERR_GENERAL: -2147216306 is
    // vbObjectError + 5198 and ERRMAP_APP_FIRST + 0.
    const QString report = ErrorIn("modTest.NoError", ErrValue(), kTopLevel);
    EXPECT_TRUE(
        report.startsWith("ErrorIn: Error information was lost. To fix: call ErrPreserve before doing "
                          "anything in error handler. \r\n"));
    EXPECT_TRUE(
        report.contains("  Number: -2147216306 = &H8004144E = vbObjectError + 5198 = ERRMAP_APP_FIRST + 0 "
                        "= ERR_GENERAL\r\n"))
        << report.toStdString();
}

TEST_F(ErrorCapture, SystemErrorLineAndItsExceptions) {
    struct Case {
        int code;
        bool line;
    };
    // Raise's fourth argument is a system error code: ENOENT gets an API Error line, while 0 and
    // 203 get none.
    for (const Case c : {Case{ENOENT, true}, Case{0, false}, Case{203, false}}) {
        ResetForTest();
        EventHandler("Mainfrm.mnuOpen_Click", ErrValue(), [&] { Raise(53, "", "", c.code); });
        EXPECT_EQ(fnErrorReportText().contains("  API Error: ("), c.line) << c.code;
    }
    ResetForTest();
    // RaiseErrno builds the description from the errno text and the path, and puts the code in the
    // API Error line.
    EventHandler("Mainfrm.mnuOpen_Click", ErrValue(), [] { RaiseErrno(ENOENT, "/nowhere"); });
    EXPECT_TRUE(fnErrorReportText().contains("  Description: File not found: /nowhere\r\n  API Error: (2) "));
}

TEST_F(ErrorCapture, OffsetsOfLargeNumbersAndStandardExceptions) {
    // 300000 is &H493E0; adding 2147221504 gives the vbObjectError offset 2147521504, and adding
    // 2147216306 gives the ERRMAP_APP_FIRST offset 2147516306.
    EventHandler("Mainfrm.Test", ErrValue(), [] { Raise(300000); });
    EXPECT_TRUE(fnErrorReportText().contains(
        "  Number: 300000 = &H493E0 = vbObjectError + 2147521504 = ERRMAP_APP_FIRST + 2147516306 \r\n"));

    ResetForTest();
    // A std::out_of_range becomes error 9, with its what() text as the description.
    EventHandler("Mainfrm.Test", ErrValue(), [] { throw std::out_of_range("index 12"); });
    EXPECT_TRUE(fnErrorReportText().contains("  Number: 9 = &H9 "));
    EXPECT_TRUE(fnErrorReportText().contains("  Description: index 12\r\n"));
}

// A number in the pass-through range comes out of ErrorIn unchanged: the number and description
// are kept, the source is not the error-capture source, and no report is saved.
TEST_F(ErrorCapture, PassThroughRangeBuildsNoReport) {
    try {
        try {
            Raise(kPassThroughFirst, "passing");
        } catch (...) {
            ErrorIn("modTest.Inner", ErrValue(), kInner);
        }
        FAIL() << "ErrorIn must raise again";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().Number, kPassThroughFirst);
        EXPECT_EQ(e.info().Description, "passing");
        EXPECT_NE(e.info().Source, kErrorInSource);
    }
    EXPECT_TRUE(SavedError().ReportText.isEmpty());
}

TEST_F(ErrorCapture, TwoFailuresGiveTwoRecordsAndEmptyReportWritesNothing) {
    EventHandler("Mainfrm.A", ErrValue(), [] { Raise(5); });
    const QString first = fnErrorReportText();
    EventHandler("Mainfrm.B", ErrValue(), [] { Raise(6); });
    // Each record is appended with three CR LF after it, so two failures give two records in the
    // order they happened.
    EXPECT_EQ(readLog(), (first + "\r\n\r\n\r\n" + fnErrorReportText() + "\r\n\r\n\r\n").toUtf8());

    ResetForTest();
    QFile::remove(logPath());
    int shown = 0;
    modHandleErr::SetErrorReportPresenter([&] { ++shown; });
    // With no saved report, the top-level handler writes no log but still calls the presenter
    // once.
    modHandleErr::HandleTopLevelError();
    EXPECT_FALSE(QFile::exists(logPath()));
    EXPECT_EQ(shown, 1);
}

TEST_F(ErrorCapture, ModalDialogIsClosedButMainWindowStays) {
    QWidget main;
    main.setObjectName("Mainfrm");
    main.show();
    QWidget other;
    other.setObjectName("frmOther");
    other.show();
    QDialog dialog(&main);
    dialog.setObjectName("frmDialog");
    bool handled = false;
    // This runs inside the dialog's event loop once exec() has started, so the handler meets an
    // open modal dialog.
    QTimer::singleShot(0, &dialog, [&] {
        EventHandler("frmDialog.cmdOK_Click", ErrValue(), [] { Raise(5); });
        handled = true;
    });
    dialog.exec(); // returns because the handler closes it
    EXPECT_TRUE(handled);
    EXPECT_TRUE(main.isVisible());
    // The window named Mainfrm stays visible, while the other top-level window is expected hidden
    // too.
    EXPECT_FALSE(other.isVisible());

    // Without a modal window nothing is closed.
    other.show();
    // With no modal dialog open, the handler leaves the other window shown.
    EventHandler("Mainfrm.mnuX_Click", ErrValue(), [] { Raise(5); });
    EXPECT_TRUE(other.isVisible());
}

TEST_F(ErrorCapture, InnerProcedureHelperHandsOnWithItsLine) {
    // InnerProcedure takes the procedure name, the argument value 3 and the work to run, and when
    // the work fails it adds modX.Work(n=3) above the handler's own line.
    EventHandler("Mainfrm.cmd_Click", ErrValue(),
                 [] { InnerProcedure("modX.Work(n)", 3, []() -> int { Raise(11); }); });
    EXPECT_TRUE(fnErrorReportText().contains(dashes("  Call Stack: modX.Work(n=3) ") + "\r\n" +
                                             dashes("  Call Stack: Mainfrm.cmd_Click() ") + "\r\n"));
}

TEST_F(ErrorCapture, ScramblerFailureKeepsPasswordsOutOfTheLog) {
    // This call fails, and the report begins with Subscript out of range; both arguments appear in
    // the report and the log only as {secret}.
    EventHandler("frmSecuritySettings.cmdSetMasterPassword_Click", ErrValue(),
                 [] { modPassword::EncodeString("TopSecret!4711", ""); });
    const QByteArray log = readLog();
    EXPECT_TRUE(
        log.contains("  Call Stack: modPassword.EncodeString(strToEncode={secret}, strPassword={secret}) "));
    EXPECT_FALSE(log.contains("TopSecret!4711"));
    EXPECT_FALSE(fnErrorReportText().contains("TopSecret!4711"));

    frmShowError window;
    window.ErrorReport(fnErrorReportText());
    EXPECT_TRUE(window.isVisible());
    // The window shows the report with plain line feeds where the report text has CR LF.
    EXPECT_TRUE(window.text().startsWith("Subscript out of range \n  Time='"));
    zhqtest::saveScreenshot(window.grab(), "zhq-frmShowError.png");
}

// On a full disk the record does not fit: the log keeps its earlier bytes,
// holds no half record, and the call says so; with room the record is added.
TEST_F(ErrorCapture, ARecordThatDoesNotFitLeavesTheLogAsItWas) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("small");
    zhqtest::SmallDisk disk(folder, 64);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString log = folder + "/error.txt";
    // Nearly a whole block, so the record cannot hide in the last block's rest.
    const QByteArray earlier = QByteArray("an earlier record\r\n").repeated(215);
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(earlier), earlier.size());
    }
    try {
        // This runs outside any EventHandler only to leave a saved report, and the error it throws
        // is ignored.
        innerWithArguments("a file", 3, nullptr);
    } catch (...) {
    }
    ASSERT_FALSE(fnErrorReportText().isEmpty());
    disk.fill();
    // WriteErrorLog returns false when the record does not fit, and the log then holds exactly the
    // earlier bytes.
    EXPECT_FALSE(WriteErrorLog(log));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlier);
    f.close();

    disk.empty();
    EXPECT_TRUE(WriteErrorLog(log));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    EXPECT_TRUE(now.startsWith(earlier));
    // With room again, the record is appended after the earlier bytes and ends with its three CR
    // LF.
    EXPECT_TRUE(now.endsWith("\r\n\r\n\r\n")) << now.right(40).toStdString();
}

// A full disk makes neither log empty: a record or debug entry that does not
// fit removes the log its append made, and a log that was there stays,
// however empty (the append only cuts it back).
TEST_F(ErrorCapture, AFullDiskMakesNoEmptyLog) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("small");
    zhqtest::SmallDisk disk(folder, 64);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    // The data folder is set to the small disk, which is where the debug writers put debug.txt.
    const zhqtest::DataFolder data(folder);
    try {
        innerWithArguments("a file", 3, nullptr);
    } catch (...) {
    }
    ASSERT_FALSE(fnErrorReportText().isEmpty());
    disk.fill();
    // There are three appenders, each returning success as a bool; WriteDebugLine's throw is
    // turned into false so that all three can be checked the same way.
    const struct {
        const char* name;
        QString file;
        std::function<bool()> append;
    } writers[] = {
        {"error record", "error.txt", [] { return WriteErrorLog("error.txt"); }},
        {"debug line", "debug.txt",
         [] {
             try {
                 modMainbas::WriteDebugLine("lost");
                 return true;
             } catch (const RuntimeError&) {
                 return false;
             }
         }},
        {"quiet debug note", "debug.txt", [] { return modMainbas::NoteDebugLine("lost"); }},
    };
    for (const auto& w : writers) {
        // Each appender is tried once with no log yet and once with an empty log already in place.
        for (const bool existed : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (existed ? ", empty log there" : ", no log yet"));
            const QString path = folder + "/" + w.file;
            QFile::remove(path);
            if (existed) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly)); // an inode, no block
            }
            // Every append fails, and afterwards the file exists only if it existed before, and it
            // is empty either way.
            EXPECT_FALSE(w.append());
            EXPECT_EQ(QFileInfo::exists(path), existed);
            EXPECT_EQ(QFileInfo(path).size(), 0);
        }
    }
}
