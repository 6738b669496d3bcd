/*
 * Reads tips from the tip file and shows one in a modal dialog. It keeps two per-user settings:
 * whether tips appear at startup, and which tip comes next. ShowTip starts at the stored index and
 * lets "next tip" cycle through the list. On close it saves the tick and the index after the last
 * tip shown.
 */
#include "app/mainwindow/tipoftheday.h"

#include "app/core/fileutils.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/core/uiservices.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kShowKey = QStringLiteral("TipOfTheDayAtStartup");
const QString kNextKey = QStringLiteral("TipOfTheDayNext");
} // namespace

static void initTipResources() {
    Q_INIT_RESOURCE(tips);
}

void InstallTipFile(const QString& dataFolder) {
    initTipResources();
    // Copies from the tips resource, so that resource is registered first.
    modLinux::InstallShippedFile(QStringLiteral(":/tips/tips.tdy"), dataFolder + QStringLiteral("/tips.tdy"));
}

void TipOfTheDay::setTipFile(const QString& path) {
    file_ = path;
}

bool TipOfTheDay::showAtStartup() const {
    // A missing value defaults to "1"; anything stored other than "0" counts as on.
    return modRegistry::GetSetting(settings::kAppSettingsName, settings::kAppSettingsSection, kShowKey,
                                   QStringLiteral("1")) != QLatin1String("0");
}

bool TipOfTheDay::setShowAtStartup(bool show) {
    return modRegistry::SaveSetting(settings::kAppSettingsName, settings::kAppSettingsSection, kShowKey,
                                    show ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TipOfTheDay::tips() const {
    QStringList result;
    QFile file(file_);
    // No path, or a file that cannot be opened, gives an empty list.
    if (file_.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return result;
    while (!file.atEnd()) {
        // Lines are trimmed, and blank and "#" lines are skipped, so tip indexes count only the
        // lines kept.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) result << line;
    }
    return result;
}

void TipOfTheDay::ShowTip(QWidget* owner) {
    const QStringList all = tips();
    if (all.isEmpty()) return;
    int next = modRegistry::GetSetting(settings::kAppSettingsName, settings::kAppSettingsSection, kNextKey,
                                       QStringLiteral("0"))
                   .toInt();
    // A stored index out of range, such as 12 when the file now has 10 tips, restarts at 0; so
    // does text that toInt reads as 0.
    if (next < 0 || next >= all.size()) next = 0;

    QDialog dialog(owner);
    dialog.setWindowTitle(QStringLiteral(" Tip of the day"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(QStringLiteral("<b>Did you know...</b>"), &dialog);
    auto* tip = new QLabel(all.at(next), &dialog);
    tip->setWordWrap(true);
    tip->setTextFormat(Qt::PlainText);
    tip->setMinimumSize(360, 90);
    auto* atStart = new QCheckBox(QStringLiteral("show tips at startup"), &dialog);
    atStart->setChecked(showAtStartup());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QPushButton* nextButton = buttons->addButton(QStringLiteral("&next tip"), QDialogButtonBox::ActionRole);
    layout->addWidget(heading);
    layout->addWidget(tip, 1);
    layout->addWidget(atStart);
    layout->addWidget(buttons);
    // Close emits rejected, which ends exec.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(nextButton, &QPushButton::clicked, &dialog, [&] {
        // Wraps around: with 10 tips, 9 is followed by 0.
        next = (next + 1) % int(all.size());
        tip->setText(all.at(next));
    });
    dialog.exec();
    // A tick the store refused is not taken: the box says what the next start does.
    const bool show = atStart->isChecked();
    // The message appears only when saving failed and the stored value still differs from the
    // tick.
    if (!setShowAtStartup(show) && showAtStartup() != show)
        MsgBox(settings::notStoredMessage(
                   show ? QStringLiteral("Tips will still not be shown at startup.       ")
                        : QStringLiteral("Tips will still be shown at startup.       ")),
               vbExclamation);
    // Stores the tip after the one on screen at close. Closing on tip 9 of 10 stores 0, so the
    // next call opens on an unseen tip.
    modRegistry::SaveSetting(settings::kAppSettingsName, settings::kAppSettingsSection, kNextKey,
                             QString::number((next + 1) % int(all.size())));
}
