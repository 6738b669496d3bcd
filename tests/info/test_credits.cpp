// The credits window: each button's licence text from the media folder, and
// what it shows when a file is missing, empty or ends without a line end.
#include "app/info/frmCredits.h"
#include "app/mainwindow/mediaarchive.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class CreditsTest : public ::testing::Test {
protected:
    // gsMediaFolder is a global the window reads, so each test points it where it needs and
    // teardown restores it.
    void SetUp() override { saved_ = gsMediaFolder; }
    void TearDown() override { gsMediaFolder = saved_; }
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The write result is not checked; a short write would only show up in the expected texts.
        f.write(bytes);
    }
    // Each test gets a fresh temporary folder, which is removed with the fixture.
    QTemporaryDir dir;

private:
    QString saved_;
};

// Each entry ties a button, reached through a member pointer, to its licence file and to the
// product name used in the not-found message.
struct Button {
    QPushButton* frmCredits::*button;
    const char* file;
    // The leading blank is part of the message line the window shows.
    const char* product;
};
// Order matters: the first entry's licence is the one shown when the window opens.
const Button kButtons[] = {
    {&frmCredits::cmdVBAccLicense, mediaarchive::kGridLicence, " The Qt License File"},
    {&frmCredits::cmdPuttyLicense, mediaarchive::kPuttyLicence, " The PuTTY License File"},
    {&frmCredits::cmdKDELookLicense, mediaarchive::kIconsLicence, " The Talvenor Icons License File"},
    {&frmCredits::cmdWinSCPLicense, mediaarchive::kLibrariesLicence,
     " The libzip, SQLite and libsodium License File"},
};
} // namespace

TEST_F(CreditsTest, EachButtonShowsItsOwnLicenceAndTheFirstOpensWithTheWindow) {
    // This test reads the real licence files from the source media folder.
    gsMediaFolder = QStringLiteral(ZHQ_MEDIA_SOURCE);
    frmCredits credits(nullptr);
    QSet<QString> texts;
    for (const Button& b : kButtons) {
        QFile f(gsMediaFolder + "/" + b.file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << b.file;
        const QString firstLine = QString::fromUtf8(f.readLine()).trimmed();
        if (&b == &kButtons[0]) {
            // The window shows the text with CR LF line ends, so the trimmed first line must be
            // followed by "\r\n".
            EXPECT_TRUE(credits.shownText().startsWith(firstLine + "\r\n")) << "shown without a press";
        }
        (credits.*b.button)->click();
        EXPECT_TRUE(credits.shownText().startsWith(firstLine + "\r\n")) << b.file;
        EXPECT_EQ((credits.*b.button)->text(), "[show license]");
        texts << credits.shownText();
    }
    // Four distinct texts mean no two buttons load the same file.
    EXPECT_EQ(texts.size(), 4) << "no two buttons show one text";
}

TEST_F(CreditsTest, MissingFolderNamesEachProductInThreeLines) {
    gsMediaFolder = dir.filePath("gone");
    frmCredits credits(nullptr);
    for (const Button& b : kButtons) {
        (credits.*b.button)->click();
        // Three lines: a blank one, the product name, then the not-found notice.
        EXPECT_EQ(credits.shownText(), " \r\n" + QString::fromUtf8(b.product) + "\r\n was not found!\r\n");
    }
    // An empty folder path also ends in the not-found message.
    gsMediaFolder.clear();
    credits.ShowPuttyLicense();
    EXPECT_TRUE(credits.shownText().endsWith(" was not found!\r\n"));
}

TEST_F(CreditsTest, EmptyFilesAndLastLinesWithoutAnEnd) {
    write(mediaarchive::kGridLicence, "");
    write(mediaarchive::kPuttyLicence, "first\r\nsecond");
    write(mediaarchive::kIconsLicence, "one\n\ntwo\n");
    gsMediaFolder = dir.path();
    frmCredits credits(nullptr);
    // The first licence is empty, and it is the one loaded when the window opens.
    EXPECT_EQ(credits.shownText(), "") << "an empty file gives an empty box, no message";
    credits.cmdPuttyLicense->click();
    // A last line without a line end still gets CR LF, and CR LF in the file stays one line end.
    EXPECT_EQ(credits.shownText(), "first\r\nsecond\r\n");
    credits.cmdKDELookLicense->click();
    // LF line ends become CR LF, and an empty line in the middle is kept.
    EXPECT_EQ(credits.shownText(), "one\r\n\r\ntwo\r\n");
    credits.show();
    QTest::keyClick(&credits, Qt::Key_Escape);
    EXPECT_FALSE(credits.isVisible());
}
