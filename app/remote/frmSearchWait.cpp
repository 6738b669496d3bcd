/*
 * Builds a small frameless waiting window that stays on top without taking focus. It shows a
 * headline strip, an animated picture and a message that callers can replace. The picture's data
 * is written to a temporary file; the window plays it from there and keeps the path in a hidden
 * label. Closing the window or destroying it removes that file, and a grip lets the user drag the
 * window. Activation, focus, resize and show events raise the window again.
 */
#include "app/remote/frmSearchWait.h"

#include "app/core/clock.h"
#include "app/core/modHandleErr.h"
#include "app/core/windowutils.h"
#include "app/logs/frmTuxWait.h"
#include "app/mainwindow/pictures.h"

#include <QFile>
#include <QFrame>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QWindow>

namespace {

QPixmap gripPicture() {
    // A 12×30 grip of 2 columns by 7 rows of dots, each a dark 2×2 square over a white one set one
    // pixel down and right.
    QPixmap grip(12, 30);
    grip.fill(Qt::transparent);
    QPainter p(&grip);
    for (int y = 3; y < 28; y += 4)
        for (int x = 2; x < 10; x += 4) {
            p.fillRect(x + 1, y + 1, 2, 2, QColor(255, 255, 255));
            p.fillRect(x, y, 2, 2, QColor(110, 110, 110));
        }
    return grip;
}

} // namespace

frmSearchWait::frmSearchWait(QWidget* mainWindow)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmSearchWait"));
    // Showing the window leaves focus with the main window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(twipsToPixels(4395), twipsToPixels(1185));
    setAutoFillBackground(true);
    QPalette back = palette();
    back.setColor(QPalette::Window, QColor(236, 240, 248));
    setPalette(back);

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Frame1->setStyleSheet(QStringLiteral("QFrame#Frame1 { border: 1px solid rgb(0, 40, 110); }"));
    // The frame covers the whole window as a 1-pixel border, and the white bar sits 1 pixel inside
    // it.
    Frame1->setGeometry(0, 0, width(), height());
    lbWhiteBar = new QLabel(this);
    lbWhiteBar->setObjectName(QStringLiteral("lbWhiteBar"));
    lbWhiteBar->setAutoFillBackground(true);
    lbWhiteBar->setStyleSheet(QStringLiteral("background: white;"));
    lbWhiteBar->setGeometry(1, 1, width() - 2, twipsToPixels(330));
    lbZHQ = new QLabel(QStringLiteral("Talvenor"), this);
    lbZHQ->setObjectName(QStringLiteral("lbZHQ"));
    QFont bold = lbZHQ->font();
    bold.setBold(true);
    lbZHQ->setFont(bold);
    lbZHQ->setStyleSheet(QStringLiteral("color: rgb(0, 40, 110); background: white;"));
    lbZHQ->setGeometry(twipsToPixels(480, 45, 2400, 255));
    imgNovell = new QLabel(this);
    imgNovell->setObjectName(QStringLiteral("imgNovell"));
    imgNovell->setPixmap(pictures::get(QStringLiteral("TUX")).scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    imgNovell->setGeometry(twipsToPixels(120, 30, 300, 285));
    imgNovell->setStyleSheet(QStringLiteral("background: white;"));
    Gif1 = new QLabel(this);
    Gif1->setObjectName(QStringLiteral("Gif1"));
    Gif1->setGeometry(twipsToPixels(180, 420, 630, 630));
    Gif1->setAlignment(Qt::AlignCenter);
    lbMessage = new QLabel(QStringLiteral("creating the sysinfo report, please wait..."), this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setWordWrap(true);
    lbMessage->setGeometry(twipsToPixels(960, 480, 3060, 540));
    imgGriff = new QLabel(this);
    imgGriff->setObjectName(QStringLiteral("imgGriff"));
    imgGriff->setPixmap(gripPicture());
    imgGriff->setCursor(Qt::SizeAllCursor);
    imgGriff->setToolTip(QStringLiteral(" drag to move "));
    // The grip sits 16 pixels from the right edge.
    imgGriff->setGeometry(width() - 16, twipsToPixels(420), 12, 30);
    imgGriff->installEventFilter(this);
    // This hidden label holds the temporary file's path, which removeTempFile reads.
    lbTempFile = new QLabel(this);
    lbTempFile->setObjectName(QStringLiteral("lbTempFile"));
    lbTempFile->hide();

    // Form_Load: below and right of the main window's corner.
    if (mainWindow) {
        const QPoint corner = mainWindow->frameGeometry().topLeft();
        // Offsets in twips from the main window's outer corner; without a main window Qt's default
        // position is kept.
        move(corner.x() + twipsToPixels(7650), corner.y() + twipsToPixels(4500));
    }
    Form_Load();
}

void frmSearchWait::Form_Load() {
    // The log fetch's waiting picture, played from a file of its own; a
    // failure to write it is reported and the window waits without it.
    EventHandler(QStringLiteral("frmSearchWait.Form_Load"), {}, [this] {
        lbTempFile->setText(resSaveDataTemp(frmTuxWait::AnimationData()));
        movie_ = new QMovie(lbTempFile->text(), QByteArray(), this);
        // Every frame is kept in memory once it has been read.
        movie_->setCacheMode(QMovie::CacheAll);
        Gif1->setMovie(movie_);
        movie_->start();
    });
}

QString frmSearchWait::resSaveDataTemp(const QByteArray& bData) {
    return InnerProcedure(QStringLiteral("frmSearchWait.resSaveDataTemp(bData)"), {},
                          [&] { return SaveDataToTempFile(bData); });
}

frmSearchWait::~frmSearchWait() {
    // The destructor also removes the file, for a window that is destroyed without being closed.
    removeTempFile();
}

void frmSearchWait::SetMessage(const QString& text) {
    lbMessage->setText(text);
    // repaint draws at once rather than on a later event-loop pass, so the text shows even while
    // the caller is busy.
    lbMessage->repaint();
}

void frmSearchWait::Vordergrund() {
    // A hidden window is not raised.
    if (!isVisible()) return;
    raise();
}

bool frmSearchWait::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Resize:
    case QEvent::Show:
        // The event is still passed on to QWidget after the raise.
        EventHandler(QStringLiteral("frmSearchWait.Vordergrund"), {}, [this] { Vordergrund(); });
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

bool frmSearchWait::eventFilter(QObject* watched, QEvent* e) {
    if (watched == imgGriff && e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        // The window system moves the window with the mouse.
        if (QWindow* window = windowHandle()) window->startSystemMove();
        // The press is consumed, so the grip label does nothing else with it.
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void frmSearchWait::mouseDoubleClickEvent(QMouseEvent*) {
    // A double click anywhere on the window closes it.
    EventHandler(QStringLiteral("frmSearchWait.Form_DblClick"), {}, [this] { close(); });
}

void frmSearchWait::closeEvent(QCloseEvent* e) {
    removeTempFile();
    QWidget::closeEvent(e);
}

void frmSearchWait::removeTempFile() {
    // Skips an empty path and a missing file, so calling this on close and again from the
    // destructor removes the file only once.
    if (lbTempFile && !lbTempFile->text().isEmpty() && QFile::exists(lbTempFile->text()))
        QFile::remove(lbTempFile->text());
}
