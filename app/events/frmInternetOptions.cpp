/*
 * Asks which of three online-lookup choices to keep and stores it as the text "0", "1" or "2" in
 * the OnlineDatabaseAccess setting. The constructor lays out a fixed-size window, puts the three
 * radio buttons in one exclusive group, makes every option click enable the save button, and ends
 * by calling Form_Load. Form_Load selects the stored choice; with nothing stored it leaves save
 * disabled until an option is clicked. cmdSave_Click is the only place that sets saved_, and
 * closeEvent and reject both check that flag, so the window cannot be closed or escaped before a
 * save has run.
 */
#include "app/events/frmInternetOptions.h"

#include "app/core/modHandleErr.h"
#include "app/core/settings.h"
#include "app/core/shellutils.h"
#include "app/core/uiservices.h"
#include "app/core/windowutils.h"
#include "app/events/eventpictures.h"
#include "app/events/frmCodConnect.h"
#include "app/events/frmLinuxEventProperties.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

// CustomizeWindowHint with only WindowTitleHint asks for a title bar without close, minimise or
// maximise buttons, which backs up the closeEvent and reject overrides.
frmInternetOptions::frmInternetOptions(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral(" Access the Linux Source Information Database?"));
    setModal(true);
    setFixedSize(470, 262);
    // The window manager would cut the long title short: the window is as wide
    // as its whole title needs, and the texts and the button use the width.
    modForms::WidenForTitle(this);
    // Texts start at x 76 and keep a 14-pixel right margin. width() is read after WidenForTitle,
    // so with the fixed 470 the texts are 380 pixels wide.
    const int textWidth = width() - 76 - 14;

    auto* picInternet = new QLabel(this);
    picInternet->setObjectName(QStringLiteral("picInternet"));
    picInternet->setPixmap(eventpictures::globe());
    picInternet->setGeometry(14, 14, 48, 48);

    lbQuestion = new QLabel(
        QStringLiteral("Search for source information in the Linux Source Information Database?"), this);
    lbQuestion->setWordWrap(true);
    lbQuestion->setGeometry(76, 14, textWidth, 40);
    QFont bold = font();
    bold.setBold(true);
    lbQuestion->setFont(bold);

    optNoNever =
        new QRadioButton(QStringLiteral("no, never do an online search for source information"), this);
    optYesAsk = new QRadioButton(QStringLiteral("yes, do it once and ask at future requests again"), this);
    optYesAlways =
        new QRadioButton(QStringLiteral("yes, always search for source information without query"), this);
    optNoNever->setGeometry(76, 62, textWidth, 22);
    optYesAsk->setGeometry(76, 86, textWidth, 22);
    optYesAlways->setGeometry(76, 110, textWidth, 22);
    // A QButtonGroup is exclusive by default, so at most one option is checked at a time.
    options_ = new QButtonGroup(this);
    options_->addButton(optNoNever);
    options_->addButton(optYesAsk);
    options_->addButton(optYesAlways);

    auto* imgSecure = new QLabel(this);
    imgSecure->setObjectName(QStringLiteral("imgSecure"));
    imgSecure->setPixmap(eventpictures::padlock());
    imgSecure->setGeometry(26, 150, 24, 24);
    lbDataProtection = new QLabel(QStringLiteral("Data Protection Statement"), this);
    lbDataProtection->setFont(bold);
    lbDataProtection->setGeometry(76, 146, textWidth, 20);
    lbStatement =
        new QLabel(QStringLiteral("The source query does not submit any information. It simply does a "
                                  "read-only access to the Linux Source Information Database") +
                       QStringLiteral(" at ") + MakerHostName(),
                   this);
    lbStatement->setWordWrap(true);
    lbStatement->setGeometry(76, 166, textWidth, 48);

    cmdSave = new QPushButton(QStringLiteral("save"), this);
    // Right-aligned with a 14-pixel margin: at width 470 the button starts at x 366.
    cmdSave->setGeometry(width() - 14 - 90, 222, 90, 28);
    cmdSave->setDefault(true);

    // A click only enables save. Which option is checked is read later in cmdSave_Click, so the
    // order of clicks does not matter.
    auto optionClick = [this](const char* identity) {
        EventHandler(QString::fromLatin1(identity), ErrValue(), [&] { cmdSave->setEnabled(true); });
    };
    connect(optNoNever, &QRadioButton::clicked, this,
            [optionClick] { optionClick("frmInternetOptions.optNoNever_Click"); });
    connect(optYesAsk, &QRadioButton::clicked, this,
            [optionClick] { optionClick("frmInternetOptions.optYesAsk_Click"); });
    connect(optYesAlways, &QRadioButton::clicked, this,
            [optionClick] { optionClick("frmInternetOptions.optYesAlways_Click"); });
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });

    Form_Load();
}

// An exclusive group will not let its checked button be unchecked, so exclusivity is switched off
// around the three resets and then restored.
void frmInternetOptions::ClearOptions() {
    options_->setExclusive(false);
    optYesAlways->setChecked(false);
    optYesAsk->setChecked(false);
    optNoNever->setChecked(false);
    options_->setExclusive(true);
}

void frmInternetOptions::Form_Load() {
    EventHandler(QStringLiteral("frmInternetOptions.Form_Load"), ErrValue(), [&] {
        PlaceOverMainWindow(this);
        ClearOptions();
        // With no stored setting every option stays clear and save stays disabled, so the first
        // save needs an explicit choice.
        if (!settings::exists(settings::OnlineDatabaseAccess)) {
            cmdSave->setEnabled(false);
            return;
        }
        const QString value = settings::text(settings::OnlineDatabaseAccess);
        // A stored value other than "0", "1" or "2" leaves every option clear while save is
        // enabled. cmdSave_Click would then pass an empty string.
        if (value == QLatin1String("0"))
            optNoNever->setChecked(true);
        else if (value == QLatin1String("1"))
            optYesAsk->setChecked(true);
        else if (value == QLatin1String("2"))
            optYesAlways->setChecked(true);
        cmdSave->setEnabled(true);
    });
}

void frmInternetOptions::cmdSave_Click() {
    EventHandler(QStringLiteral("frmInternetOptions.cmdSave_Click"), ErrValue(), [&] {
        QString value;
        // The checks run in this order, and exclusivity allows at most one match. If none is
        // checked, value stays empty.
        if (optNoNever->isChecked()) value = QStringLiteral("0");
        if (optYesAsk->isChecked()) value = QStringLiteral("1");
        if (optYesAlways->isChecked()) value = QStringLiteral("2");
        // A choice the store refused is not taken; the window still closes,
        // as it cannot be left otherwise, and the setting stays as it was.
        if (!settings::setText(settings::OnlineDatabaseAccess, value) &&
            !(settings::exists(settings::OnlineDatabaseAccess) &&
              settings::text(settings::OnlineDatabaseAccess) == value))
            MsgBox(settings::notStoredMessage(QStringLiteral("The setting stays as it was.       ")),
                   vbExclamation);
        // saved_ is set before accept() so that any later close or reject on this dialog is let
        // through.
        saved_ = true;
        accept();
    });
}

// Only an unmodified F1 opens the help topic. F1 with Shift, Ctrl or Alt goes on to QDialog's own
// handling.
void frmInternetOptions::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 &&
        !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        EventHandler(QStringLiteral("frmInternetOptions.Form_KeyDown(KeyCode,Shift)"), ErrValue{112, 0},
                     [&] { modHelp::HTMLHelp_ShowTopic(QStringLiteral("_Linux/SourceDatabase.htm")); });
        event->accept();
        return;
    }
    // QDialog's own Escape handling would call reject. Accepting the key here stops it before it
    // gets there.
    if (event->key() == Qt::Key_Escape) {
        event->accept(); // Esc does not close this window
        return;
    }
    // Other keys reach QDialog, where Enter presses the default button, which is save.
    QDialog::keyPressEvent(event);
}

// Ignoring the event keeps the window open when the window manager or a system shortcut asks it to
// close.
void frmInternetOptions::closeEvent(QCloseEvent* event) {
    // No close command: the choice has to be saved.
    if (saved_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

// Without saved_ the call does nothing, so no path through reject ends the dialog unsaved.
void frmInternetOptions::reject() {
    if (saved_) QDialog::reject();
}
