#include "app/info/frmMessage.h"

#include "app/core/globals.h"
#include "platform/shell/shell.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

frmMessage::frmMessage(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmMessage"));
    setWindowTitle(QStringLiteral(" Talvenor"));
    auto* layout = new QVBoxLayout(this);
    lbFormCaption = new QLabel(this);
    lbHeadline = new QLabel(this);
    QFont bold = font();
    bold.setBold(true);
    lbFormCaption->setFont(bold);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    lbHeadline->setFont(bold);
    layout->addWidget(lbFormCaption);
    layout->addWidget(lbHeadline);
    for (QLabel*& line : lbZeile) {
        line = new QLabel(this);
        line->setTextFormat(Qt::PlainText);
        line->setMinimumHeight(fontMetrics().height());
        layout->addWidget(line);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    // However the window closes (button, Esc, title bar), the notice about the
    // missing mail client ends with the report file in the text editor.
    connect(this, &QDialog::finished, this, [this] {
        if (lbHeadline->text() == QLatin1String("E-Mail Client Not Found!"))
            zhq::shell::showTextFile(bugReportPath());
    });
}

void frmMessage::setTexts(const QString& caption, const QString& headline, const QStringList& lines) {
    lbFormCaption->setText(caption);
    lbHeadline->setText(headline);
    for (int i = 0; i < 8; ++i)
        lbZeile[i]->setText(i < lines.size() ? lines.at(i) : QString());
}

QString frmMessage::bugReportPath() {
    return gsDataFolder() + QStringLiteral("/BUGREPORT.TXT");
}

frmMessage& messageForm() {
    static QPointer<frmMessage> form;
    if (!form) form = new frmMessage;
    return *form;
}

namespace modMainbas {

void NoMailClient() {
    frmMessage& message = messageForm();
    message.setTexts(QStringLiteral("ATTENTION:"), QStringLiteral("E-Mail Client Not Found!"),
                     {QStringLiteral("Talvenor has written all"),
                      QStringLiteral("needed information into the file..."), QString(),
                      QDir::toNativeSeparators(frmMessage::bugReportPath()), QString(),
                      QStringLiteral("Please submit the requested details"),
                      QStringLiteral("described in this file. Thanks in advance!"), QString()});
    message.show();
}

} // namespace modMainbas
