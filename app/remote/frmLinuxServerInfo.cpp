/*
 * Builds a fixed-size card about the server selected in the main window, laid out in twips,
 * coloured like a tooltip and topped by a painted blue band. Form_Load fills the name rows from
 * the main window's server box once all labels exist. fnGetOSVersion is a separate static query.
 * It checks that no other remote action runs, that plink is present and that login is possible,
 * then runs `uname -srv` into a fresh output file. FirstDelimitedField then takes the first field
 * of the file's first line.
 */
#include "app/remote/frmLinuxServerInfo.h"

#include "app/core/modHandleErr.h"
#include "app/core/waits.h"
#include "app/core/windowutils.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/pictures.h"
#include "app/remote/remotecommand.h"
#include "app/servers/logincheck.h"

#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

namespace {

// The headline bar: a blue band fading to the card's colour.
QPixmap headlineBar() {
    // Painted at 500×25 pixels; the label scales it to its 7500×375-twip box.
    QPixmap bar(500, 25);
    QPainter p(&bar);
    QLinearGradient band(0, 0, 500, 0);
    band.setColorAt(0.0, QColor(0, 32, 128));
    band.setColorAt(0.6, QColor(60, 110, 200));
    band.setColorAt(1.0, QColor(200, 220, 250));
    p.fillRect(bar.rect(), band);
    // A semi-transparent white line runs along the band's top edge.
    p.setPen(QColor(255, 255, 255, 90));
    p.drawLine(0, 0, 500, 0);
    return bar;
}

// Creates a plain-text label in Arial 9.75 pt, optionally bold, with its box given in twips.
QLabel* label(QWidget* parent, const char* name, int l, int t, int w, int h, const QString& text = QString(),
              bool bold = false) {
    auto* lb = new QLabel(text, parent);
    lb->setObjectName(QString::fromLatin1(name));
    lb->setGeometry(twipsToPixels(l, t, w, h));
    lb->setTextFormat(Qt::PlainText);
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(9.75);
    font.setBold(bold);
    lb->setFont(font);
    return lb;
}

} // namespace

frmLinuxServerInfo::frmLinuxServerInfo(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmLinuxServerInfo"));
    setWindowTitle(QString());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(twipsToPixels(7500), twipsToPixels(3240));
    setAutoFillBackground(true);
    // The card takes the Window and WindowText colours from the current palette's tooltip colours.
    QPalette card = palette();
    card.setColor(QPalette::Window, card.color(QPalette::ToolTipBase));
    card.setColor(QPalette::WindowText, card.color(QPalette::ToolTipText));
    setPalette(card);

    imgBlueHeadline = new QLabel(this);
    imgBlueHeadline->setObjectName(QStringLiteral("imgBlueHeadline"));
    imgBlueHeadline->setGeometry(twipsToPixels(0, 0, 7500, 375));
    imgBlueHeadline->setPixmap(headlineBar());
    imgBlueHeadline->setScaledContents(true);
    imgLinuxServer = new QLabel(this);
    imgLinuxServer->setObjectName(QStringLiteral("imgLinuxServer"));
    imgLinuxServer->setGeometry(twipsToPixels(300, 660, 360, 360));
    imgLinuxServer->setPixmap(
        pictures::get(QStringLiteral("picServer")).scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    lbServerHeadline = label(this, "lbServerHeadline", 1770, 630, 1725, 480);
    QFont big = lbServerHeadline->font();
    big.setPointSizeF(20.25);
    big.setBold(true);
    lbServerHeadline->setFont(big);
    lbServerHeadline->setStyleSheet(QStringLiteral("QLabel { color: rgb(0, 0, 128); }"));
    // The name may be longer than its usual box: let it run to the card's edge.
    lbServerHeadline->setGeometry(twipsToPixels(1770, 630, 7500 - 1770 - 120, 480));
    // The captions get the room up to the value column: their usual boxes
    // are narrower than this font's bold texts.
    lbName = label(this, "lbName", 330, 1320, 1400, 240, QStringLiteral("Name:"), true);
    lbLinuxServerName = label(this, "lbLinuxServerName", 1770, 1320, 5550, 240);
    lbFullName = label(this, "lbFullName", 330, 1680, 1400, 240, QStringLiteral("Full Name:"), true);
    lbLinuxServerFullName = label(this, "lbLinuxServerFullName", 1770, 1680, 5550, 240);
    lbOSType = label(this, "lbOSType", 330, 2040, 1400, 240, QStringLiteral("OS Type:"), true);
    // This box is narrower than the other value boxes; it holds only the fixed word "LINUX".
    lbLinuxOSType = label(this, "lbLinuxOSType", 1770, 2040, 1000, 240);
    lbOSVersion = label(this, "lbOSVersion", 330, 2400, 1400, 240, QStringLiteral("OS Version:"), true);
    // The version box is 600 twips high and top-aligned, with word wrap, so a long version string
    // runs over several lines.
    lbLinuxOSVersion = label(this, "lbLinuxOSVersion", 1770, 2400, 5550, 600);
    lbLinuxOSVersion->setWordWrap(true);
    lbLinuxOSVersion->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Called last, because Form_Load writes into labels created above.
    Form_Load();
}

void frmLinuxServerInfo::Form_Load() {
    EventHandler(QStringLiteral("frmLinuxServerInfo.Form_Load"), {}, [this] {
        // The server's name is trimmed and lower-cased, then shown in both the headline and the
        // Name row.
        const QString name = mainForm().cbServer->currentText().trimmed().toLower();
        const QString fullName;
        const QString version;
        lbServerHeadline->setText(name);
        lbLinuxServerName->setText(name);
        lbLinuxServerFullName->setText(fullName);
        lbLinuxOSType->setText(QStringLiteral("LINUX"));
        lbLinuxOSVersion->setText(version);
        // The tooltip pads the full name with a space on each side.
        lbLinuxServerFullName->setToolTip(QStringLiteral(" ") + fullName + QStringLiteral(" "));
    });
}

void frmLinuxServerInfo::keyPressEvent(QKeyEvent* event) {
    // Esc maps to 27 and any other key to 0. Only non-Esc keys go on to QDialog, so Esc closes the
    // card only through the reject below.
    const int keyAscii = event->key() == Qt::Key_Escape ? 27 : 0;
    EventHandler(QStringLiteral("frmLinuxServerInfo.Form_KeyPress(KeyAscii)"), {keyAscii}, [&] {
        if (keyAscii == 27) reject();
    });
    if (keyAscii != 27) QDialog::keyPressEvent(event);
}

QString frmLinuxServerInfo::fnGetOSVersion() {
    return InnerProcedure(QStringLiteral("frmLinuxServerInfo.fnGetOSVersion"), {}, []() -> QString {
        // Returns "" while another remote action runs; otherwise scope is held until the lambda
        // returns.
        if (modLinux::RefuseWhileRemoteActionRuns()) return QString();
        modLinux::RemoteActionScope scope;
        if (!modLinux::PlinkExists()) {
            modLinux::PlinkMissingMessage(QStringLiteral("is missing, the OS Version could not be detected!       "));
            return QString();
        }
        const QString outputFile = modLinux::RemoteOutputFile(QStringLiteral("uname"));
        // An earlier output file is removed first, so only this run's output can be read.
        if (QFile::exists(outputFile)) QFile::remove(outputFile);
        if (!modLinux::fnLinuxLoginPossible()) return QString();
        const modLinux::RemoteRun run =
            modLinux::RunPlink(QStringLiteral("uname -srv"), outputFile, kOSVersionLimitSeconds);
        // A failed run, or a program that is ending, gives "".
        if (!run.ok() || ProgramEnding()) return QString();
        QFile file(outputFile);
        if (!file.open(QIODevice::ReadOnly)) return QString();
        // Only the first line is read; its line ending is stripped by FirstDelimitedField.
        const QByteArray line = file.readLine();
        return modLinux::FirstDelimitedField(QString::fromUtf8(line));
    });
}

namespace modLinux {

QString FirstDelimitedField(const QString& line) {
    QString text = line;
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' ')) ++i;
    if (i < text.size() && text.at(i) == QLatin1Char('"')) {
        // A quoted field runs to the next quote, or to the line's end if none follows. Example: `
        // "Linux 5.4", x` gives `Linux 5.4`.
        const qsizetype end = text.indexOf(QLatin1Char('"'), i + 1);
        return end < 0 ? text.mid(i + 1) : text.mid(i + 1, end - i - 1);
    }
    const qsizetype comma = text.indexOf(QLatin1Char(','), i);
    // Without a comma the whole rest of the line is the field.
    QString field = comma < 0 ? text.mid(i) : text.mid(i, comma - i);
    // A delimited read drops the blanks after an unquoted field too.
    while (field.endsWith(QLatin1Char(' '))) field.chop(1);
    return field;
}

} // namespace modLinux
