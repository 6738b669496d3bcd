/*
 * Shows the credited products in four rows, each with a heading, a web link and a button that
 * loads that product's licence file from the media folder into a read-only text box. creditSlots
 * is the one table behind the rows, the links and the buttons, indexed 0 to 3 in the same order.
 * The load step, run in the constructor, sets up the links and shows row 0's licence. text_ keeps
 * the shown licence with CR LF line ends, and the text box gets the same text with LF ends.
 */
#include "app/info/frmCredits.h"

#include "app/core/modHandleErr.h"
#include "app/core/modHuntERR31.h"
#include "app/core/shellutils.h"
#include "app/core/windowutils.h"
#include "app/info/cHyperLabel.h"
#include "app/mainwindow/mediaarchive.h"
#include "app/mainwindow/pictures.h"

#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
// kCrLf is the line end stored in text_; it is turned back into LF only for the text box.
const QString kCrLf = QStringLiteral("\r\n");

// One credited product: its row on the window and what its button shows.
struct Slot {
    const char* title;   // the row's heading
    const char* product; // the name in the missing-file message
    const char* file;    // the licence file in the media folder
    QString caption;     // the link's text
    QString url;         // what the link opens
};

// The slots in the order of the window's rows.
std::vector<Slot> creditSlots() {
    // The table is rebuilt on each call, so makerweb::webBase() is read afresh for the icons row
    // every time.
    return {
        {"Qt toolkit (LGPL-3.0)", " The Qt License File", mediaarchive::kGridLicence,
         QStringLiteral("https://www.qt.io"), QStringLiteral("https://www.qt.io/")},
        {"libzip, SQLite, libsodium", " The libzip, SQLite and libsodium License File",
         mediaarchive::kLibrariesLicence, QStringLiteral("https://libzip.org"), QStringLiteral("https://libzip.org/")},
        {"Talvenor Icons", " The Talvenor Icons License File", mediaarchive::kIconsLicence,
         makerweb::webBase().toString(), makerweb::webBase().toString()},
        {"PuTTY \u00a9 Simon Tatham (MIT)", " The PuTTY License File", mediaarchive::kPuttyLicence,
         QStringLiteral("https://www.chiark.greenend.org.uk"),
         QStringLiteral("https://www.chiark.greenend.org.uk/~sgtatham/putty/")},
    };
}
} // namespace

frmCredits::frmCredits(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmCredits"));
    setWindowTitle(QStringLiteral(" Credits"));
    setFixedSize(560, 470);
    setFont(QFont(QStringLiteral("Arial")));

    const std::vector<Slot> rows = creditSlots();
    // Index i pairs these members with row i whatever their names, so cmdWinSCPLicense is the
    // libraries row and cmdKDELookLicense the icons row; the connections below call the Show
    // method of the same row.
    QPushButton** buttons[] = {&cmdVBAccLicense, &cmdWinSCPLicense, &cmdKDELookLicense, &cmdPuttyLicense};
    cHyperLabel** links[] = {&nHyperURL1, &nHyperURL2, &nHyperURL3, &nHyperURL4};
    QWidget* boxes[4];
    for (int i = 0; i < 4; ++i) {
        // The rows sit 44 pixels apart, with tops at 14, 58, 102 and 146. The last link box ends
        // at 146 + 19 + 18 = 183, above the text box at 196.
        const int top = 14 + i * 44;
        auto* title = new QLabel(QString::fromUtf8(rows[size_t(i)].title), this);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        title->setGeometry(16, top, 380, 18);
        boxes[i] = new QWidget(this);
        boxes[i]->setGeometry(16, top + 19, 380, 18);
        *buttons[i] = new QPushButton(QStringLiteral("[show license]"), this);
        (*buttons[i])->setGeometry(420, top + 4, 124, 28);
        *links[i] = new cHyperLabel(this);
    }
    Text1 = new QPlainTextEdit(this);
    Text1->setReadOnly(true);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 8));
    Text1->setGeometry(16, 196, 528, 258);

    connect(cmdVBAccLicense, &QPushButton::clicked, this, [this] {
        EventHandler(QStringLiteral("frmCredits.cmdVBAccLicense_Click"), {}, [this] { ShowVBAccLicense(); });
    });
    connect(cmdPuttyLicense, &QPushButton::clicked, this, [this] {
        EventHandler(QStringLiteral("frmCredits.cmdPuttyLicense_Click"), {}, [this] { ShowPuttyLicense(); });
    });
    connect(cmdWinSCPLicense, &QPushButton::clicked, this, [this] {
        EventHandler(QStringLiteral("frmCredits.cmdWinSCPLicense_Click"), {}, [this] { ShowWinSCPLicense(); });
    });
    connect(cmdKDELookLicense, &QPushButton::clicked, this, [this] {
        EventHandler(QStringLiteral("frmCredits.cmdKDELookLicense_Click"), {}, [this] { ShowKDELookLicense(); });
    });

    // The work runs inside the constructor, after every row widget exists, because SetUpInfoLink
    // needs the boxes.
    EventHandler(QStringLiteral("frmCredits.Form_Load"), {}, [&] {
        if (owner) PlaceOver(this, owner);
        for (int i = 0; i < 4; ++i) {
            QWidget* box = boxes[i];
            SetUpInfoLink(**links[i], box, rows[size_t(i)].caption, 0, rows[size_t(i)].url);
            // The links line up on the left under their headings.
            box->move(16, box->y());
        }
        // The window opens showing the Qt toolkit's licence.
        ShowVBAccLicense();
    });
}

void frmCredits::showLicence(const QString& procedure, const char* file, const QString& product) {
    InnerProcedure(procedure, {}, [&] {
        // Both texts are cleared before anything is read, so the previous licence never carries
        // over into this one.
        text_.clear();
        Text1->clear();
        const QString path = gsMediaFolder + QLatin1Char('/') + QString::fromLatin1(file);
        const QFileInfo info(path);
        // An empty media folder, a path that is not a regular file, or a hidden file all count as
        // missing and lead to the not-found text.
        if (!gsMediaFolder.isEmpty() && info.isFile() && !info.isHidden()) {
            QFile in(path);
            // Open and read errors both raise the path/file access error with the full path.
            if (!in.open(QIODevice::ReadOnly))
                Raise(errPathFileAccess, QStringLiteral("Path/File access error: ") + path);
            const QByteArray bytes = in.readAll();
            if (in.error() != QFileDevice::NoError)
                Raise(errPathFileAccess, QStringLiteral("Path/File access error: ") + path);
            // A line ends at LF, CR LF or a lone CR; a last line without an end still counts.
            QString content = QString::fromUtf8(bytes);
            // For example, "a\r\nb\rc\n" becomes "a\nb\nc\n", which splits into "a", "b", "c" and
            // an empty last part. Only that one trailing empty part is dropped, so a file ending
            // in "\n\n" keeps one empty line, and an empty file leaves text_ empty.
            content.replace(kCrLf, QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
            QStringList lines = content.split(QLatin1Char('\n'));
            if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
            for (const QString& line : lines)
                text_ += line + kCrLf;
        } else {
            // The product names in the table already start with a blank, so all three lines are
            // indented by one space.
            text_ = QStringLiteral(" ") + kCrLf + product + kCrLf + QStringLiteral(" was not found!") + kCrLf;
        }
        QString shown = text_;
        shown.replace(kCrLf, QStringLiteral("\n"));
        // Only one final line break is removed, so the box does not end in an empty line.
        if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
        Text1->setPlainText(shown);
    });
}

void frmCredits::showSlot(size_t index, const QString& procedure) {
    // The index is not checked; the four Show methods pass 0 to 3, matching the table's order.
    const Slot s = creditSlots()[index];
    showLicence(procedure, s.file, QString::fromUtf8(s.product));
}

void frmCredits::ShowVBAccLicense() {
    showSlot(0, QStringLiteral("frmCredits.ShowVBAccLicense"));
}

void frmCredits::ShowWinSCPLicense() {
    showSlot(1, QStringLiteral("frmCredits.ShowWinSCPLicense"));
}

void frmCredits::ShowKDELookLicense() {
    showSlot(2, QStringLiteral("frmCredits.ShowKDELookLicense"));
}

void frmCredits::ShowPuttyLicense() {
    showSlot(3, QStringLiteral("frmCredits.ShowPuttyLicense"));
}

void frmCredits::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        EventHandler(QStringLiteral("frmCredits.Form_KeyPress(KeyAscii)"), {27}, [&] { close(); });
        return;
    }
    QDialog::keyPressEvent(event);
}
