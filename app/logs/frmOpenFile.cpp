/*
 * Builds the fixed-size summary dialog of a picked log: pictures and caption/value label pairs
 * placed in twips down one column, a wrapping, selectable path label, a progress bar and the
 * default "&open" button. The constructor lays out every widget, then runs Form_Load, which resets
 * the bar to 0 of 100 and centres the window on the primary screen. On a show that the program
 * starts, fitLogfilePath gives the path label the height its wrapped text needs and pushes the bar
 * and button down by the same amount. Esc goes through Form_KeyPress and closes the dialog;
 * "&open" hands the dialog to logarchives::OpenSummarised.
 */
#include "app/logs/frmOpenFile.h"

#include "app/core/modHandleErr.h"
#include "app/core/plaintext.h"
#include "app/core/windowutils.h"
#include "app/logs/archives.h"
#include "app/mainwindow/pictures.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace {

// Positions in twips.
QRect twips(int left, int top, int width, int height) {
    // Each of the four values goes through twipsToPixels on its own, so width and height are
    // converted as lengths rather than as differences of converted edges.
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

// Every picture is a 240 x 240 twip square, and its pixmap is scaled to fill it whatever the
// pixmap's own size; left and top place its corner.
QLabel* picture(QWidget* parent, const char* name, const QString& pictureName, int left, int top) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setPixmap(pictures::get(pictureName));
    label->setGeometry(twips(left, top, 240, 240));
    label->setScaledContents(true);
    return label;
}

// With bold set, the label's inherited font is copied and only its weight changes, so value labels
// keep the dialog's family and size.
QLabel* label(QWidget* parent, const char* name, const QString& caption, const QRect& where,
              bool bold = false) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(where);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// Reads the value as 0x00BBGGRR, with red in the low byte, green in the next and blue in the
// third, and ignores the top byte; e.g. 0x00FF8000 gives red 0x00, green 0x80, blue 0xFF, that is
// "#0080ff".
QString colorCss(uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)).name();
}

} // namespace

frmOpenFile::frmOpenFile(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmOpenFile"));
    setWindowTitle(QStringLiteral(" open logfile..."));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // This is only the starting size: fitLogfilePath may later raise the height by calling
    // setFixedSize again.
    setFixedSize(twipsToPixels(4365), twipsToPixels(5055));

    // Caption column at 600 twips, values indented below each caption.
    Image1 = picture(this, "Image1", QStringLiteral("imgFile"), 180, 180);
    Label1 = label(this, "Label1", QStringLiteral("Logfile:"), twips(600, 180, 3500, 255));
    lbLogfile = label(this, "lbLogfile", QStringLiteral("Logfile"), twips(600, 435, 3600, 255), true);
    Image2 = picture(this, "Image2", QStringLiteral("picServer"), 180, 840);
    Label2 = label(this, "Label2", QStringLiteral("Server:"), twips(600, 840, 3500, 255));
    lbServer = label(this, "lbServer", QStringLiteral("Server"), twips(600, 1095, 3600, 255), true);
    Image3 = picture(this, "Image3", QStringLiteral("imgFileSize"), 180, 1500);
    Label3 = label(this, "Label3", QStringLiteral("Records, total:"), twips(600, 1500, 3500, 255));
    lbRecords = label(this, "lbRecords", QStringLiteral("Records"), twips(600, 1755, 3600, 255), true);
    imgFirstEntry = picture(this, "imgFirstEntry", QStringLiteral("imgDate"), 180, 2160);
    imgFirst = picture(this, "imgFirst", QStringLiteral("imgFirst"), 1620, 2160);
    lbFirstEntryIcon =
        label(this, "lbFirstEntryIcon", QStringLiteral("First Entry:"), twips(600, 2160, 1700, 255));
    lbFirstEntry =
        label(this, "lbFirstEntry", QStringLiteral("First Entry"), twips(600, 2415, 1700, 255), true);
    imgLastEntry = picture(this, "imgLastEntry", QStringLiteral("imgDate"), 180, 2820);
    imgLast = picture(this, "imgLast", QStringLiteral("imgLast"), 1620, 2820);
    lbLastEntryIcon =
        label(this, "lbLastEntryIcon", QStringLiteral("Last Entry"), twips(600, 2820, 1700, 255));
    lbLastEntry = label(this, "lbLastEntry", QStringLiteral("Last Entry"), twips(600, 3075, 1700, 255), true);
    // The size sits on the same row as the records value (top 1755) and is right-aligned at the
    // end of the column.
    lbFileSize = label(this, "lbFileSize", QStringLiteral("FileSize"), twips(2400, 1755, 1785, 255));
    lbFileSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The path label is two value rows high (480 twips) and wraps; it is grey and selectable by
    // mouse so the path can be copied.
    lbLogfilePath = label(this, "lbLogfilePath", QStringLiteral("LogFilePath"), twips(180, 3540, 4005, 480));
    lbLogfilePath->setWordWrap(true);
    lbLogfilePath->setStyleSheet(QStringLiteral("color: #555555;"));
    lbLogfilePath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(twips(180, 4110, 4005, 180));
    ProgressBar1->setTextVisible(false);
    cmdOpen = new QPushButton(QStringLiteral("&open"), this);
    cmdOpen->setObjectName(QStringLiteral("cmdOpen"));
    cmdOpen->setGeometry(twips(2745, 4440, 1440, 435));
    // As the default button, it is pressed by Enter anywhere in the dialog.
    cmdOpen->setDefault(true);
    connect(cmdOpen, &QPushButton::clicked, this, [this] { cmdOpen_Click(); });
    modForms::PlainTextLabels(this);
    // Form_Load centres by rect(), so it must come after setFixedSize; a later growth in
    // fitLogfilePath recentres by moving up half of it.
    Form_Load();
}

void frmOpenFile::Form_Load() {
    EventHandler(QStringLiteral("frmOpenFile.Form_Load"), {}, [this] {
        ProgressBar1->setRange(0, 100);
        ProgressBar1->setValue(0);
        // Centre on the screen.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    });
}

void frmOpenFile::Form_KeyPress(int& KeyAscii) {
    EventHandler(QStringLiteral("frmOpenFile.Form_KeyPress(KeyAscii)"), {KeyAscii}, [&] {
        // Only code 27 (Esc) closes the dialog, and any other code is ignored; KeyAscii also goes
        // to EventHandler in its argument list.
        if (KeyAscii == 27) close();
    });
}

// Esc is taken here and never reaches QDialog::keyPressEvent, whose own Esc handling would call
// reject(); every other key goes on to QDialog.
void frmOpenFile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        int key = 27;
        Form_KeyPress(key);
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmOpenFile::showEvent(QShowEvent* event) {
    // Spontaneous shows come from the window system (such as a restore), so only the program's own
    // show() triggers the fit; repeating it is harmless because extra is then zero.
    if (!event->spontaneous()) fitLogfilePath();
    QDialog::showEvent(event);
}

void frmOpenFile::fitLogfilePath() {
    // A long path wraps to more lines than the label's usual two: none is cut.
    const int extra = lbLogfilePath->heightForWidth(lbLogfilePath->width()) - lbLogfilePath->height();
    // When the path fits, or the label is already taller than needed, the layout is left as it is;
    // the label never shrinks.
    if (extra <= 0) return;
    lbLogfilePath->resize(lbLogfilePath->width(), lbLogfilePath->height() + extra);
    // Only the bar and the button lie below the path label; every other widget stays where it is.
    for (QWidget* below : {static_cast<QWidget*>(ProgressBar1), static_cast<QWidget*>(cmdOpen)})
        below->move(below->x(), below->y() + extra);
    // setFixedSize instead of resize, because the fixed size set in the constructor would clamp a
    // plain resize to the old height.
    setFixedSize(width(), height() + extra);
    // Integer halving: an odd extra moves the window up by less than half, e.g. extra 15 moves it
    // 7 up.
    move(x(), y() - extra / 2);
}

void frmOpenFile::cmdOpen_Click() {
    // The whole dialog is handed over, so OpenSummarised can reach the staged archive, sourceFile
    // and header held on it.
    logarchives::OpenSummarised(*this);
}

void frmOpenFile::SetProgressbarColor(QProgressBar* bar, uint32_t nForeColor, uint32_t nBackColor) {
    InnerProcedure(QStringLiteral("frmOpenFile.SetProgressbarColor(hWnd,nForeColor,nBackColor)"),
                   {ErrValue(bar), nForeColor, nBackColor}, [&] {
                       // Replaces the bar's whole style sheet, so any earlier one is lost: the
                       // background colour and a 1 px grey border go to the groove, and the fore
                       // colour goes to the filled chunk.
                       bar->setStyleSheet(
                           QStringLiteral("QProgressBar { background: %1; border: 1px solid #a0a0a0; }"
                                          " QProgressBar::chunk { background: %2; }")
                               .arg(colorCss(nBackColor), colorCss(nForeColor)));
                   });
}
