// The scripted answers of message boxes, input boxes and file dialogs.
#include "app/core/uiservices.h"
#include "app/core/wholetitlemessagebox.h"
#include "app/core/windowutils.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

// Sizes in failure messages as width x height.
void PrintTo(const QSize& size, std::ostream* os) {
    *os << size.width() << "x" << size.height();
}

namespace {
class UiServices : public ::testing::Test {
protected:
    void SetUp() override {
        clearUiScript();
        clearUiRecord();
    }
    void TearDown() override { clearUiScript(); }
};
} // namespace

TEST_F(UiServices, MessageBoxDefaultsQueueScriptAndRecord) {
    struct Case {
        int style;
        int answer;
    };
    // Without a display every box takes its default button.
    for (const Case c : {Case{vbOKOnly, vbOK}, Case{vbYesNo + vbQuestion, vbYes}, Case{292, vbNo},
                         Case{vbYesNoCancel + vbDefaultButton3, vbCancel}, Case{vbRetryCancel, vbRetry}})
        EXPECT_EQ(MsgBox("text", c.style), c.answer) << c.style;

    UiAnswer no;
    no.button = vbNo;
    queueUiAnswer(no);
    UiAnswer esc;
    esc.cancelled = true;
    queueUiAnswer(esc);
    EXPECT_EQ(MsgBox("Do you want to remove the master password?", 292), vbNo);
    EXPECT_EQ(MsgBox("Esc on a Yes/No box", vbYesNo), vbNo);
    setUiScript([](const UiRequest& r) {
        UiAnswer a;
        a.button = r.text.contains("remove") ? vbYes : vbOK;
        return a;
    });
    EXPECT_EQ(MsgBox("remove it?", vbYesNo), vbYes);

    ASSERT_EQ(uiRecord().size(), 8u);
    const UiRequest& last = uiRecord().back();
    EXPECT_EQ(last.kind, UiKind::MessageBox);
    EXPECT_EQ(last.title, " Talvenor");
    EXPECT_EQ(last.text, "remove it?");
    EXPECT_EQ(last.style, int(vbYesNo));
}

TEST_F(UiServices, InputBoxAndFileDialogsByScript) {
    setUiScript([](const UiRequest& r) {
        UiAnswer a;
        switch (r.kind) {
        case UiKind::InputBox:
            a.text = r.defaultText + "!";
            break;
        case UiKind::OpenDialog:
            a.paths = QStringList{"/data/Logfiles/a.zhq", "/data/Logfiles/b.zhq"};
            break;
        case UiKind::SaveDialog:
            a.cancelled = true;
            break;
        default:
            break;
        }
        return a;
    });
    EXPECT_EQ(InputBox("Name?", " Talvenor", "srv"), "srv!");

    FileDialogRequest open;
    open.title = " Open logfile...";
    open.filters = {{"Talvenor Files (*.zhq)", "*.zhq"}};
    open.multiSelect = true;
    const FileDialogResult chosen = OpenFileDialog(open);
    EXPECT_FALSE(chosen.cancelled);
    EXPECT_EQ(chosen.folder, "/data/Logfiles");
    EXPECT_EQ(chosen.fileNames, QStringList({"a.zhq", "b.zhq"}));
    EXPECT_EQ(chosen.firstPath(), "/data/Logfiles/a.zhq");

    const FileDialogResult saved = SaveFileDialog(FileDialogRequest{});
    EXPECT_TRUE(saved.cancelled);
    EXPECT_TRUE(saved.firstPath().isEmpty());
    EXPECT_EQ(uiRecord()[1].dialog.title, " Open logfile...");

    clearUiScript();
    EXPECT_EQ(InputBox("headless"), ""); // no display: cancelled
}

TEST_F(UiServices, MessageBoxIsWideEnoughForItsWholeTitle) {
    // A short text under a long title: the box fits the text, and a window
    // manager would cut the title short; the program's box takes the width
    // the whole title needs, as the window system receives it: the caption
    // alone.
    const QString title = QStringLiteral(" add a new server management link");
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int whole = QFontMetrics(bold).horizontalAdvance(title) + 3 * 24;

    QMessageBox plain(QMessageBox::Warning, title, QStringLiteral("The url is missing!"));
    plain.show();
    EXPECT_LT(plain.width(), whole) << "the case that needs the wider box";

    WholeTitleMessageBox box(QMessageBox::Warning, title, QStringLiteral("The url is missing!"));
    box.show();
    QCoreApplication::processEvents();
    EXPECT_GE(box.width(), whole);
    QMessageBox fitted(QMessageBox::Warning, title, QStringLiteral("The url is missing!"));
    fitted.show();
    EXPECT_NEAR(box.geometry().center().x(), fitted.geometry().center().x(), 1) << "placed as the toolkit places it";
    // A layout request fits the box to its texts again (under a window manager
    // one follows the showing).
    const QRect shown = box.geometry();
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(&box, &relayout);
    EXPECT_EQ(box.geometry(), shown) << "after a layout request: as wide, in the same place";
    EXPECT_EQ(box.width(), modForms::WholeTitleWidth(&box));
    EXPECT_EQ(box.minimumWidth(), box.maximumWidth()) << "keeps its fixed size";
    // A box whose text is wider than its title keeps its own width.
    WholeTitleMessageBox wide(QMessageBox::Information, QStringLiteral(" Talvenor"),
                              QStringLiteral("The server login credentials were successfully saved. "
                                             "Trying to get the fingerprint now..."));
    QMessageBox same(QMessageBox::Information, QStringLiteral(" Talvenor"), wide.text());
    wide.show();
    same.show();
    EXPECT_EQ(wide.width(), same.width());
}

// A box is fitted to its whole text before its window is made, and keeps
// that size as its least, for boxes one after another over their owner, a
// short one first. Fitted only as it showed, a box got back the small size
// its window was made at when the window system reported that size late,
// and a layout request then left it so: its text cut.
TEST_F(UiServices, MessageBoxIsFittedToItsWholeTextBeforeItShows) {
    const QString path = QStringLiteral("/root/.local/share/Corvalis/ZHQ/Logfiles/old/2026/december/"
                                        "Talvenor-MESSAGES-web01.example.org-Jan12-Feb3-before-update.zhq");
    const QString texts[] = {
        QStringLiteral("Invalid Value!"),
        QStringLiteral("Date \"jan 5\" was not found!     "),
        "Access to logfile...\r" + path + "    \rimpossible!",
        QStringLiteral("Invalid Value!"),
    };
    // The box's size and least as its window is made.
    struct WindowMade : QObject {
        QSize size, least;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::PlatformSurface && size.isEmpty() &&
                static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                    QPlatformSurfaceEvent::SurfaceCreated) {
                size = static_cast<QWidget*>(watched)->size();
                least = static_cast<QWidget*>(watched)->minimumSize();
            }
            return false;
        }
    };
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // As MsgBox makes it.
        WholeTitleMessageBox box(&owner);
        box.setWindowTitle(QStringLiteral(" Talvenor"));
        box.setProgramText(text);
        box.setIcon(QMessageBox::Warning);
        box.addButton(QMessageBox::Ok);
        WindowMade made;
        box.installEventFilter(&made);
        box.show();
        QCoreApplication::processEvents();
        const QSize shown = box.size();
        EXPECT_EQ(made.size, shown) << "its window is made at the size it shows at";
        EXPECT_EQ(made.least, shown) << "that size is its least";
        // The window system reports the size the window was made at, or a
        // smaller one, late; a layout request follows.
        for (const QSize reported : {made.size, QSize(100, 30)}) {
            box.windowHandle()->resize(reported);
            QCoreApplication::processEvents();
            QEvent relayout(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(&box, &relayout);
            EXPECT_EQ(box.size(), shown) << "after a report of " << testing::PrintToString(reported);
            EXPECT_EQ(box.minimumSize(), shown);
            const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(label, nullptr);
            const int needed =
                label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << "every line shows";
            if (!label->wordWrap()) {
                EXPECT_GE(label->width(), label->sizeHint().width()) << "the whole line shows";
            }
        }
    }
}

// Every box shows its whole text, wrapped where a line is too wide: a long
// archive path keeps its last part and a second sentence its place; nothing
// hides behind "Show Details".
TEST_F(UiServices, MessageBoxShowsItsWholeTextWrapped) {
    const QString path = QStringLiteral("/root/.local/share/Corvalis/ZHQ/Logfiles/old/2026/december/"
                                        "Talvenor-MESSAGES-web01.example.org-Jan12-Feb3-before-update.zhq");
    const QString texts[] = {
        "The log in " + path + " is of the kind \"SECURE\", which Talvenor cannot show.\r\n\r\n"
                                "Only saved syslogs (MESSAGES) can be opened.",
        "Access to logfile...\r" + path + "    \rimpossible!",
        QStringLiteral("Please set a filter option     \r\nto continue."),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        WholeTitleMessageBox box(QMessageBox::Warning, QStringLiteral(" Talvenor"), QString());
        box.setProgramText(text);
        box.show();
        QCoreApplication::processEvents();
        QString lines = text;
        lines.replace("\r\n", "\n").replace('\r', '\n');
        EXPECT_EQ(box.text(), lines);
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        EXPECT_TRUE(box.detailedText().isEmpty());
        const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_LE(box.frameGeometry().width(), box.screen()->availableGeometry().width());
        EXPECT_LE(label->geometry().right(), box.width());
        const int needed =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_GE(label->height(), needed) << "every line shows";
        if (!label->wordWrap()) {
            EXPECT_GE(label->width(), label->sizeHint().width());
        }
    }
}
