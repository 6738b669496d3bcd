// The open and save dialogs of the log archives, answered by script.
#include "app/core/filedialogs.h"
#include "app/core/filedialogcolumns.h"
#include "app/core/uiservices.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace modZIRUVCommonDialog;

namespace {

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Start each test with an empty request record and a default gOFN, so the dialog settings
        // and recorded requests of one test never reach the next.
        clearUiRecord();
        gOFN = OpenFileName{};
    }
    // Remove the script so later dialogs are not answered by this test's canned reply.
    void TearDown() override { clearUiScript(); }
    // Installs a script that answers every UI request with the same paths and cancel flag; the
    // lambda captures both by value, so it outlives the call.
    static void answer(QStringList paths, bool cancelled = false) {
        setUiScript([=](const UiRequest&) {
            UiAnswer a;
            a.paths = paths;
            a.cancelled = cancelled;
            return a;
        });
    }
};

TEST_F(DialogTest, OpenOneFileGivesFolderWithSlash) {
    gOFN.lpstrFilter = {{"Talvenor Files (*.zhq)", "*.zhq"}, {"all files (*.*)", "*.*"}};
    gOFN.nFilterIndex = 1;
    gOFN.Flags = 0x280004;
    gOFN.lpstrTitle = " open logfile...";
    gOFN.lpstrInitialDir = "/data/Logfiles";
    answer({"/data/log1.zhq"});
    const OpenDialogResult r = ShowOpen(nullptr, true);
    EXPECT_FALSE(r.bCancelled);
    EXPECT_EQ(r.nFileCount, 1);
    // A single chosen file gives its folder with a trailing slash, while several files give it
    // without one (see the multiple-selection case).
    EXPECT_EQ(r.sFolder, "/data/");
    EXPECT_EQ(r.sFileNames, QStringList{"log1.zhq"});
    EXPECT_EQ(gOFN.lpstrFile, "/data/log1.zhq");
    // Exactly one request is recorded, so ShowOpen asks the UI once per call.
    ASSERT_EQ(uiRecord().size(), 1u);
    const UiRequest& req = uiRecord().front();
    EXPECT_EQ(req.kind, UiKind::OpenDialog);
    EXPECT_EQ(req.title, " open logfile...");
    EXPECT_EQ(req.dialog.initialFolder, "/data/Logfiles");
    // These flags do not ask for multiple selection, so the request has it off.
    EXPECT_FALSE(req.dialog.multiSelect);
}

TEST_F(DialogTest, CancelAndMultipleSelection) {
    answer({}, true);
    OpenDialogResult r = ShowOpen(nullptr, false);
    EXPECT_TRUE(r.bCancelled);
    EXPECT_EQ(r.nFileCount, 0);
    EXPECT_TRUE(r.sFolder.isEmpty());

    gOFN.Flags = 0; // the default flags allow several files
    answer({"/data/a.zhq", "/data/b.zhq", "/data/c.zhq"});
    r = ShowOpen(nullptr, false);
    // ShowOpen replaces zero flags with kDefaultFlags before asking.
    EXPECT_EQ(gOFN.Flags, kDefaultFlags);
    EXPECT_EQ(r.nFileCount, 3);
    EXPECT_EQ(r.sFolder, "/data");
    EXPECT_EQ(r.sFileNames, QStringList({"a.zhq", "b.zhq", "c.zhq"}));

    QStringList many;
    for (int i = 0; i < 201; ++i)
        many << QStringLiteral("/data/f%1.zhq").arg(i);
    answer(many);
    // With 201 chosen paths the test expects ShowOpen to throw rather than return a result.
    EXPECT_ANY_THROW(ShowOpen(nullptr, false));
}

TEST_F(DialogTest, CentringRoundsHalvesToEven) {
    // The owner's centre is (500, 400); subtracting half the 500x400 size gives (250, 200).
    EXPECT_EQ(WinProcCenterForm(QRect(100, 100, 800, 600), QSize(500, 400)), QPoint(250, 200));
    EXPECT_EQ(WinProcCenterScreen(QSize(1024, 768), QSize(501, 401)),
              QPoint(262, 184)); // 261.5 -> 262, 183.5 -> 184
    // (1024-503)/2 = 260.5 rounds down to the even 260, and (768-403)/2 = 182.5 to 182.
    EXPECT_EQ(WinProcCenterScreen(QSize(1024, 768), QSize(503, 403)), QPoint(260, 182)); // 260.5 -> 260
}

// The open dialog is centred on its owner, or on the screen (the owner
// stays its parent either way): a real dialog, placed as it is first shown.
TEST_F(DialogTest, OpenDialogCentredOnItsOwnerOrOnTheScreen) {
    QWidget owner;
    owner.setGeometry(20, 30, 300, 200);
    owner.show();
    // Allows up to two pixels in total of difference between two centres.
    const auto near = [](QPoint a, QPoint b) { return (a - b).manhattanLength() <= 2; };
    for (const bool centerForm : {true, false}) {
        SCOPED_TRACE(centerForm);
        answer({}, true);
        // A cancelled answer is enough here, since only the recorded request and its placement
        // callback are checked.
        ShowOpen(&owner, centerForm);
        const FileDialogRequest& request = uiRecord().back().dialog;
        EXPECT_EQ(request.owner, &owner);
        ASSERT_TRUE(request.place);
        // A plain QDialog stands in for the real dialog, placed by the recorded callback when it
        // is first shown.
        QDialog dialog(&owner);
        dialog.resize(500, 400);
        PlaceWhenShown(&dialog, request.place);
        dialog.show();
        const QPoint centre = dialog.frameGeometry().center();
        const QPoint screenCentre = dialog.screen()->geometry().center();
        // If the owner's centre sat on the screen centre, both modes would pass the same way and
        // the loop would prove nothing.
        EXPECT_FALSE(near(owner.frameGeometry().center(), screenCentre)) << "the case that tells them apart";
        EXPECT_TRUE(near(centre, centerForm ? owner.frameGeometry().center() : screenCentre))
            << centre.x() << "," << centre.y();
    }
}

TEST_F(DialogTest, SaveDialogKeepsTheProposalWhenCancelled) {
    QString name = QDir::tempPath() + "/MESSAGES-web01-Jan12-Feb3.zhq";
    const QString proposal = name;
    int16_t index = 4;
    answer({}, true);
    // A cancelled save returns false and leaves the proposed name untouched.
    EXPECT_FALSE(modCD::ShowSaveDialog(nullptr, name, index));
    EXPECT_EQ(name, proposal);
    const UiRequest& req = uiRecord().back();
    EXPECT_EQ(req.kind, UiKind::SaveDialog);
    EXPECT_EQ(req.title, " Save logfile...");
    EXPECT_EQ(req.dialog.filterIndex, 4);
    // filterIndex 4 is counted from one, so it picks the fourth filter, at list position 3;
    // value() returns an empty pair if the list is shorter.
    EXPECT_EQ(req.dialog.filters.value(3).first, "Talvenor Files (*.zhq)");
    EXPECT_TRUE(req.dialog.confirmOverwrite);
    // The initial folder is the folder of the proposed name.
    EXPECT_EQ(req.dialog.initialFolder, QDir::tempPath());

    answer({QDir::tempPath() + "/chosen"});
    EXPECT_TRUE(modCD::ShowSaveDialog(nullptr, name, index));
    // The chosen path is returned as given, even without the .zhq extension of the filter.
    EXPECT_EQ(name, QDir::tempPath() + "/chosen") << "no extension is added";
    answer({"/no/such/folder/x.zhq"});
    // A path whose folder does not exist is refused with false.
    EXPECT_FALSE(modCD::ShowSaveDialog(nullptr, name, index)) << "the folder must exist";
}

// The detail view shows a long archive name and its date whole, also in a
// folder the user goes to after the dialog opened.
TEST(FileDialogColumns, NameAndDateFitTheirTexts) {
    QTemporaryDir first, second;
    const QString name = "Talvenor-MESSAGES-web01.example.org-Jan12-Feb3-before-the-update.zhq";
    for (const QTemporaryDir* dir : {&first, &second}) {
        QFile f(dir->filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFileDialog dialog(nullptr, " Save logfile...", first.path());
    // Only the Qt widget dialog has the "treeView" child that the checks below look for.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    FitFileDialogColumns(dialog);
    dialog.show();
    auto* view = dialog.findChild<QTreeView*>("treeView");
    ASSERT_NE(view, nullptr);
    const auto fits = [view] {
        const QAbstractItemModel* model = view->model();
        // Each temporary folder holds just the one archive, so the view must show exactly one row
        // before widths are checked.
        if (model->rowCount(view->rootIndex()) != 1) return false;
        const QFontMetrics metrics(view->font());
        for (int column : {0, 3}) {
            const QString text = model->index(0, column, view->rootIndex()).data().toString();
            // Columns 0 and 3 hold the name and the date; each must be strictly wider than its
            // text.
            if (text.isEmpty() || view->columnWidth(column) <= metrics.horizontalAdvance(text)) return false;
        }
        return true;
    };
    for (const QTemporaryDir* dir : {&first, &second}) {
        SCOPED_TRACE(dir->path().toStdString());
        // Shrinking every column before changing folder makes the check pass only if the columns
        // are fitted again for the new folder.
        if (dir == &second) {
            for (int column = 0; column < 4; ++column)
                view->setColumnWidth(column, 40);
            dialog.setDirectory(second.path());
        }
        // The file model fills in the background, so the check is polled for up to 5000 ms.
        EXPECT_TRUE(QTest::qWaitFor(fits, 5000));
        // Shown whole without scrolling, or as wide as the screen allows.
        EXPECT_TRUE(view->header()->length() <= view->viewport()->width() ||
                    dialog.frameGeometry().width() >= dialog.screen()->availableGeometry().width());
    }
}

} // namespace
