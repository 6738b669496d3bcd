// The About window: release and file date, the two links, Esc and the way on
// to the credits.
#include "mainwindowfixture.h"

#include "app/core/shellutils.h"
#include "app/info/cHyperLabel.h"
#include "app/info/frmAbout.h"
#include "app/info/frmCredits.h"
#include "lock/lockfixture.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>

// The default locale is saved first and set back at the end, because each EXPECT goes on after a
// failure and later tests must not inherit another locale.
TEST(AboutDateTest, TheDateAloneInParentheses) {
    const QLocale saved;
    const QDate day(2026, 3, 5);
    // In US English the short format gives month/day/two-digit year, which is the expected text
    // below.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString date = QStringLiteral("3/5/26");
    // The time of day never appears: midnight and 15:04:07 both give the same bare date.
    EXPECT_EQ(frmAbout::FileDateText(QDateTime(day, QTime(0, 0))), " (" + date + ")") << "midnight: no time part";
    EXPECT_EQ(frmAbout::FileDateText(QDateTime(day, QTime(15, 4, 7))), " (" + date + ")");
    EXPECT_TRUE(frmAbout::ReleaseText().startsWith(QStringLiteral(ZHQ_VERSION " (")));
    // A short format with blanks keeps its whole date.
    QLocale::setDefault(QLocale::c());
    // The expected text comes from the same locale call, so the check holds whatever the C
    // locale's short format is.
    EXPECT_EQ(frmAbout::FileDateText(QDateTime(day, QTime(9, 0))),
              " (" + QLocale::c().toString(day, QLocale::ShortFormat) + ")");
    QLocale::setDefault(saved);
}

// whenModal runs its callback once the About window is up modally. AboutZHQ returns only after Esc
// closes it, so the captured values are read afterwards.
TEST_F(MainWindowTest, AboutShowsTheReleaseAndOpensMailAndSite) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    QString release;
    QString mailCaption;
    whenModal<frmAbout>([&](frmAbout* about) {
        release = about->lbRelease->text();
        mailCaption = about->nHyperMail->LinkCaption;
        about->nHyperMail->Click();
        // Both links are pressed in order, so the recorder sees the mail request first and the
        // site request second.
        about->nHyperURL->Click();
        QTest::keyClick(about, Qt::Key_Escape);
    });
    mainForm().AboutZHQ();
    EXPECT_EQ(release, "Release " + frmAbout::ReleaseText());
    EXPECT_EQ(mailCaption, makerweb::supportMailAddress());
    // Exactly two requests are expected, so the Esc that closed the window opened nothing.
    ASSERT_EQ(shell.requests.size(), 2u);
    const QString mail = shell.requests[0].target;
    EXPECT_EQ(shell.requests[0].kind, zhq::shell::RequestKind::Mail);
    EXPECT_TRUE(mail.startsWith("mailto:" + makerweb::supportMailAddress() + "?subject=ZHQ-Release%20"))
        << mail.toStdString();
    // The subject is percent-encoded, with no raw blanks or parentheses, and decoding it gives
    // back the plain subject with the release text.
    EXPECT_FALSE(mail.contains(' ') || mail.contains('(') || mail.contains(')')) << mail.toStdString();
    EXPECT_EQ(QUrl::fromPercentEncoding(mail.toLatin1()),
              "mailto:" + makerweb::supportMailAddress() + "?subject=ZHQ-Release " + frmAbout::ReleaseText());
    // The site is stored with its scheme and opens as it stands.
    EXPECT_EQ(shell.requests[1].target, makerweb::webBase().toString());
    // The setting's text form is also fixed to a known string, so a change in the stored base
    // shows up here.
    EXPECT_EQ(shell.requests[1].target, "https://www.corvalis.example/");
}

TEST_F(MainWindowTest, AboutEscOpensNothingAndCreditsCloseItForGood) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    whenModal<frmAbout>([](frmAbout* about) {
        // Focus starts on the exit button.
        EXPECT_EQ(about->focusWidget(), about->cmdExit);
        // Esc sent to the Credits button closes the window without pressing that button.
        QTest::keyClick(about->cmdCredits, Qt::Key_Escape);
    });
    mainForm().AboutZHQ();
    EXPECT_TRUE(shell.requests.empty());

    bool creditsShown = false;
    bool aboutHidden = false;
    whenModal<frmAbout>([&](frmAbout* about) {
        // The credits callback is registered from inside the About callback, so it waits for the
        // credits window that the click below opens.
        whenModal<frmCredits>([&](frmCredits* credits) {
            creditsShown = true;
            // About is already hidden while the credits window shows.
            aboutHidden = !about->isVisible();
            QTest::keyClick(credits, Qt::Key_Escape);
        });
        about->cmdCredits->click();
    });
    mainForm().AboutZHQ();
    EXPECT_TRUE(creditsShown);
    EXPECT_TRUE(aboutHidden);
    // After the credits window closes, no About window is left visible.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<frmAbout*>(w) && w->isVisible());
}
