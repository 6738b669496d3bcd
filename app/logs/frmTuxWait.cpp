/*
 * Runs the fetch wait window as one shared top-level widget held in a QPointer. instance() builds
 * it and runs Form_Load, which places it over the main window (or the primary screen) 690 twips
 * lower, hides the close entry, paints a gradient, writes the embedded animation to a temporary
 * file and plays it from there. SetMessage updates the status line and passes the text to an
 * optional test observer. Unload clears the pointer first, then Form_Unload stops the movie, hides
 * the window, removes the temporary file and schedules deletion; closeEvent refuses any close
 * until unloading has begun.
 */
#include "app/logs/frmTuxWait.h"

#include "app/core/gradient.h"
#include "app/core/modHandleErr.h"
#include "app/core/windowutils.h"
#include "app/mainwindow/Mainfrm.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QMovie>
#include <QScreen>
#include <QTemporaryFile>
#include <QTimer>
#include <cmath>

// Q_INIT_RESOURCE cannot be used inside a namespace, hence this file-level helper; AnimationData
// calls it before each read of the resource.
static void initFetchResources() {
    Q_INIT_RESOURCE(fetch);
}

namespace {
QRect px(double l, double t, double w, double h) {
    return twipsToPixels(l, t, w, h);
}

QFrame* filledShape(QWidget* parent, const char* name, QRect place, const QColor& colour) {
    auto* shape = new QFrame(parent);
    shape->setObjectName(QString::fromLatin1(name));
    shape->setGeometry(place);
    shape->setAutoFillBackground(true);
    QPalette pal = shape->palette();
    pal.setColor(QPalette::Window, colour);
    shape->setPalette(pal);
    return shape;
}
} // namespace

QPointer<frmTuxWait> frmTuxWait::s_instance;

namespace {
std::function<void(const QString&)>& messageObserver() {
    // As a function-local static, the observer is shared by every instance and survives Unload.
    static std::function<void(const QString&)> observer;
    return observer;
}
} // namespace

void frmTuxWait::SetMessageObserver(std::function<void(const QString&)> observer) {
    messageObserver() = std::move(observer);
}

frmTuxWait& frmTuxWait::instance() {
    if (!s_instance) {
        s_instance = new frmTuxWait;
        s_instance->Form_Load();
    }
    return *s_instance;
}

bool frmTuxWait::isLoaded() {
    // A window whose Form_Unload has begun counts as unloaded even while its deletion is still
    // pending.
    return !s_instance.isNull() && !s_instance->unloading_;
}

void frmTuxWait::Unload() {
    if (!s_instance) return;
    frmTuxWait* window = s_instance;
    // The pointer is cleared before Form_Unload, so an instance() or SetMessage reached during
    // unloading builds a new window instead of reaching the dying one.
    s_instance = nullptr;
    window->Form_Unload();
}

void frmTuxWait::SetMessage(const QString& text) {
    frmTuxWait& w = instance();
    w.lbMessage->setText(text);
    // repaint() paints at once instead of waiting for the event loop, so the text appears even
    // while the caller keeps the loop busy.
    w.lbMessage->repaint();
    if (messageObserver()) messageObserver()(text);
}

frmTuxWait::frmTuxWait()
    : QWidget(nullptr,
              Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmTuxWait"));
    // Closing never deletes the widget; only Form_Unload's deleteLater ends it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral(" Talvenor"));
    setFixedSize(twipsToPixels(4905), twipsToPixels(1320));
    QFont formFont(QStringLiteral("Tahoma"));
    formFont.setPointSizeF(8.25);
    setFont(formFont);

    // The bands behind the text and the square behind the animation.
    const QColor darkBlue(0, 0, 128);
    Shape2 = filledShape(this, "Shape2", px(0, 480, 330, 390), darkBlue);
    Shape1 = filledShape(this, "Shape1", px(1080, 480, 3820, 390), darkBlue);
    // Uses the palette's Base colour, so the square behind the animation follows the system's
    // field background.
    Shape3 = filledShape(this, "Shape3", px(330, 285, 780, 780), palette().color(QPalette::Base));

    Gif89a1 = new QLabel(this);
    Gif89a1->setObjectName(QStringLiteral("Gif89a1"));
    Gif89a1->setGeometry(px(405, 360, 600, 600));
    Gif89a1->setAlignment(Qt::AlignCenter);

    lbMessage = new QLabel(QStringLiteral("Pass 1/5:  connecting server..."), this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setGeometry(px(1290, 540, 3540, 240));
    QFont messageFont(QStringLiteral("Verdana"));
    messageFont.setPointSizeF(9.75);
    messageFont.setBold(true);
    lbMessage->setFont(messageFont);
    QPalette white = lbMessage->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    lbMessage->setPalette(white);
    // With a translucent background, the dark band Shape1 behind the label shows around the white
    // text.
    lbMessage->setAttribute(Qt::WA_TranslucentBackground);

    lbTempFile = new QLabel(this);
    lbTempFile->setObjectName(QStringLiteral("lbTempFile"));
    lbTempFile->hide();

    Timer1 = new QTimer(this);
    Timer1->setInterval(5500);
    connect(Timer1, &QTimer::timeout, this, [this] {
        EventHandler(QStringLiteral("frmTuxWait.Timer1_Timer"), {}, [this] { Timer1_Timer(); });
    });
}

frmTuxWait::~frmTuxWait() {
    // The deletion from Form_Unload arrives after Unload has cleared s_instance, and the check
    // leaves a newer instance's pointer alone.
    if (s_instance == this) s_instance = nullptr;
}

void frmTuxWait::Form_Load() {
    EventHandler(QStringLiteral("frmTuxWait.Form_Load"), {}, [this] {
        // Centred over the main window, 690 twips lower.
        QRect main;
        if (mainFormLoaded())
            main = mainForm().frameGeometry();
        else if (const QScreen* screen = QGuiApplication::primaryScreen())
            main = screen->availableGeometry();
        // Once the window system has framed the window, frameGeometry includes the title bar;
        // before that it can be smaller than size(), hence expandedTo.
        const QSize own = frameGeometry().size().expandedTo(size());
        // Example: a main window of 800 x 600 at (0,0) and an own size of 330 x 100 give x =
        // lround(235.0) = 235, and y = 250 plus 690 twips in pixels.
        move(main.left() + int(std::lround((main.width() - own.width()) / 2.0)),
             main.top() + int(std::lround((main.height() - own.height()) / 2.0)) + twipsToPixels(690));
        ShowCloseButton(false);
        MakeGradient(this, 0xF9F9F9, 0x525252, 1);
        // The movie plays from the temporary file, and lbTempFile keeps its path so Form_Unload
        // can delete it; CacheAll keeps the decoded frames in memory.
        const QString file = resSaveDataTemp(AnimationData());
        lbTempFile->setText(file);
        movie_ = new QMovie(file, QByteArray(), this);
        movie_->setCacheMode(QMovie::CacheAll);
        Gif89a1->setMovie(movie_);
        movie_->start();
    });
}

void frmTuxWait::Form_Unload() {
    unloading_ = true;
    EventHandler(QStringLiteral("frmTuxWait.Form_Unload(Cancel)"), {}, [this] {
        if (movie_) movie_->stop();
        hide();
        const QString file = lbTempFile->text();
        // Only a named, existing file is removed; if writing the file failed in Form_Load, the
        // path stays empty.
        if (!file.isEmpty() && QFile::exists(file)) QFile::remove(file);
    });
    // deleteLater rather than delete, because the unload can run from this window's own
    // double-click handler.
    deleteLater();
}

QByteArray frmTuxWait::AnimationData() {
    initFetchResources();
    QFile resource(QStringLiteral(":/fetch/tuxwait.gif"));
    if (!resource.open(QIODevice::ReadOnly))
        Raise(errFileNotFound, QStringLiteral("the wait animation is missing from the program"));
    return resource.readAll();
}

QString SaveDataToTempFile(const QByteArray& data) {
    // QTemporaryFile replaces XXXXXX with unique characters; auto-remove is off, so the file
    // outlives this object and the caller must delete it.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/~RESXXXXXX.tmp"));
    file.setAutoRemove(false);
    if (!file.open()) Raise(errPathFileAccess, file.errorString());
    // On a short write or a failed flush, the error text is taken first and the partial file is
    // removed before raising.
    if (file.write(data) != data.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.remove();
        Raise(errDeviceIO, reason);
    }
    file.close();
    return QFileInfo(file.fileName()).absoluteFilePath();
}

QString frmTuxWait::resSaveDataTemp(const QByteArray& data) {
    return InnerProcedure(QStringLiteral("frmTuxWait.resSaveDataTemp(Data)"), {},
                          [&] { return SaveDataToTempFile(data); });
}

void frmTuxWait::ShowCloseButton(bool show) {
    modForms::ShowCloseButton(this, show);
}

void frmTuxWait::Vordergrund() {
    if (!isVisible()) return;
    raise();
}

void frmTuxWait::Timer1_Timer() {
    static const char* const passes[] = {"Pass 1/5:  connecting server...", "Pass 2/5:  loading logfile...",
                                         "Pass 3/5:  converting logfile...",
                                         "Pass 4/5:  extracting sources...", "Pass 5/5:  opening logfile..."};
    // A tag outside 1..4, including the starting 0, restarts at 1; otherwise it steps up, giving
    // 1..5 and then 1 again, so passes[tag_ - 1] always stays in range.
    tag_ = tag_ >= 5 || tag_ < 1 ? 1 : tag_ + 1;
    lbMessage->setText(QString::fromLatin1(passes[tag_ - 1]));
}

bool frmTuxWait::event(QEvent* e) {
    const QEvent::Type t = e->type();
    const bool front = t == QEvent::WindowActivate || t == QEvent::WindowDeactivate || t == QEvent::FocusIn ||
                       t == QEvent::FocusOut || t == QEvent::Resize;
    const bool result = QWidget::event(e);
    // Vordergrund returns at once for a hidden window, so these events never raise one that is not
    // shown.
    if (front) EventHandler(QStringLiteral("frmTuxWait.Vordergrund"), {}, [this] { Vordergrund(); });
    return result;
}

void frmTuxWait::mouseDoubleClickEvent(QMouseEvent*) {
    EventHandler(QStringLiteral("frmTuxWait.Form_DblClick"), {}, [this] {
        // Only the current shared window unloads; an older one that is waiting for deletion
        // ignores the double click.
        if (s_instance == this) Unload();
    });
}

void frmTuxWait::closeEvent(QCloseEvent* e) {
    // No close entry: the window system's close request (Alt+F4) is refused;
    // the program and a double click unload it.
    if (!unloading_) e->ignore();
}
