#include "diag/frmKestrim.h"

#include "diag/Display.h"
#include "diag/engine/Clock.h"
#include "diag/engine/Folders.h"
#include "diag/engine/Messages.h"
#include "diag/engine/Notepad.h"
#include "platform/shell/shell.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

// Twips of the layout to pixels at 96 dpi.
constexpr int px(int twips) {
    return (twips + 7) / 15;
}

const QColor kBackground(0, 0, 128);

QLabel* label(QWidget* parent, const QString& text, int left, int top, const QColor& color, const QFont& font) {
    auto* l = new QLabel(text, parent);
    l->move(px(left), px(top));
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->adjustSize();
    return l;
}

// The status pictures, drawn for the program: an hourglass while the report
// is written, a green tick when it is done, a red cross when it failed.
QPixmap statusPicture(int kind) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (kind == 0) {
        QPainterPath glass;
        glass.moveTo(8, 3);
        glass.lineTo(24, 3);
        glass.lineTo(17, 16);
        glass.lineTo(24, 29);
        glass.lineTo(8, 29);
        glass.lineTo(15, 16);
        glass.closeSubpath();
        p.setPen(QPen(QColor(230, 230, 230), 2));
        p.setBrush(QColor(135, 174, 228, 90));
        p.drawPath(glass);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 200, 90));
        p.drawPolygon(QPolygonF({QPointF(10.5, 27), QPointF(21.5, 27), QPointF(16, 20)}));
        p.setPen(QPen(QColor(230, 230, 230), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(6, 3, 26, 3);
        p.drawLine(6, 29, 26, 29);
        return pixmap;
    }
    const QColor fill = kind == 1 ? QColor(40, 170, 70) : QColor(200, 40, 40);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(fill);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (kind == 1) {
        p.drawPolyline(QPolygonF({QPointF(9, 16.5), QPointF(14, 21.5), QPointF(23, 11)}));
    } else {
        p.drawLine(11, 11, 21, 21);
        p.drawLine(21, 11, 11, 21);
    }
    return pixmap;
}

QLabel* picture(QWidget* parent, int kind, int left, int top) {
    auto* l = new QLabel(parent);
    l->setPixmap(statusPicture(kind));
    l->setGeometry(px(left), px(top), 32, 32);
    return l;
}

QPushButton* button(QWidget* parent, const QString& text, int left, int top) {
    auto* b = new QPushButton(text, parent);
    b->setGeometry(px(left), px(top), px(1800), px(375));
    b->setEnabled(false);
    return b;
}

} // namespace

frmKestrim::frmKestrim(const QString& commandLine, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_commandLine(commandLine), m_programFolder(QCoreApplication::applicationDirPath()),
      m_dataFolder(kestrim::DataFolder()) {
    setWindowTitle(QStringLiteral(" Kestrim"));
    setFixedSize(px(9645), px(4965));
    // Centred on the screen by the window itself: left to the desktop, the
    // place arrives after the report has started, and a box shown by then
    // was centred on the corner of the screen instead of on the window.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setFocusPolicy(Qt::StrongFocus);
    QFont sans(QStringLiteral("Sans Serif"));
    sans.setPointSizeF(9.75);
    sans.setBold(true);
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSize(12);
    arial.setBold(true);
    const QColor statusBlue(0x87, 0xAE, 0xE4);

    lbZHQ = label(this, QStringLiteral("ZHQ"), 3480, 1680, Qt::white, sans);
    lbZHQRelease = label(this, QString(), 3480, 2040, Qt::white, sans);
    lbZHQDate = label(this, QString(), 3480, 2520, QColor(0x80, 0x80, 0x80), arial);
    lbStatus1 = label(this, QStringLiteral("creating report -"), 3480, 3060, statusBlue, arial);
    lbStatus2 = label(this, QStringLiteral("please wait..."), 3480, 3360, statusBlue, arial);
    imgStatus = picture(this, 0, 5760, 3180);
    imgOK = picture(this, 1, 8880, 960);
    imgOK->hide();
    imgError = picture(this, 2, 8040, 960);
    imgError->hide();
    QFont small = font();
    small.setPointSizeF(8);
    lbInfoText = label(this, QStringLiteral("creating report - please wait..."), 60, 4740, Qt::white, small);
    cmdAbout = button(this, QStringLiteral("&about"), 3480, 4110);
    cmdShowReport = button(this, QStringLiteral("&show report"), 5490, 4110);
    cmdExit = button(this, QStringLiteral("&exit"), 7500, 4110);
    List1 = new QListWidget(this);
    List1->setGeometry(px(6840), px(2280), px(2415), px(1230));
    List1->hide();

    connect(cmdAbout, &QPushButton::clicked, this, &frmKestrim::cmdAbout_Click);
    connect(cmdShowReport, &QPushButton::clicked, this, &frmKestrim::cmdShowReport_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);

    // Load.
    kestrim::gbWMIAvailable = kestrim::WMI_Available();
    QString release, date;
    kestrim::ExecutableCaptions(m_programFolder, release, date);
    lbZHQRelease->setText(release);
    lbZHQRelease->adjustSize();
    lbZHQDate->setText(date);
    lbZHQDate->adjustSize();
}

bool frmKestrim::IsSilent(const QString& commandLine) {
    const QString text = commandLine.toLower();
    return text == QLatin1String("/s") || text == QLatin1String("/silent");
}

QString frmKestrim::reportPath() const {
    return kestrim::ReportPath(m_dataFolder);
}

bool frmKestrim::NotepadExist() {
    // The desktop's default program for plain text opens the report.
    return kestrim::Notepad::DefaultCommand(QString()).has_value();
}

bool frmKestrim::HasRealScreen() {
    // The offscreen and minimal platforms answer with a screen they make up.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
    // So does Qt's Wayland platform on a compositor without outputs (a
    // headless one): a stand-in screen without a size, where the report
    // would show "0 x 0 Pixel" and numbers Qt never had.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && !screen->geometry().isEmpty();
}

kestrim::ReportEnvironment frmKestrim::environment() const {
    kestrim::ReportEnvironment env;
    env.dataFolder = m_dataFolder;
    env.programFolder = m_programFolder;
    env.releaseCaption = lbZHQRelease->text();
    env.dateCaption = lbZHQDate->text();
    env.now = QDateTime::currentDateTime();
    if (screenOverride) {
        env.screenSize = QSize(screenOverride->width, screenOverride->height);
        env.colorBits = screenOverride->bits;
        env.refreshRate = screenOverride->refresh;
    } else if (const QScreen* screen = HasRealScreen() ? QGuiApplication::primaryScreen() : nullptr) {
        env.colorBits = screen->depth();
        // The mode as the display reports it; Qt's own numbers only where
        // the display cannot tell.
        if (const auto mode = kestrim::CurrentDisplayMode(screen)) {
            env.screenSize = mode->size;
            env.refreshRate = mode->refreshRate;
        } else {
            env.screenSize = screen->geometry().size() * screen->devicePixelRatio();
            env.refreshRate = qRound(screen->refreshRate());
        }
    }
    return env;
}

bool frmKestrim::CreateReport() {
    if (m_started) return false;
    m_started = true;
    if (m_commandLine.isEmpty()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const qint64 start = kestrim::Clock::TickMs() / 1000;
        while (kestrim::Clock::TickMs() / 1000 < start + 4)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::restoreOverrideCursor();
    }
    const bool written = kestrim::WriteReport(reportPath(), environment());
    lbStatus1->setText(QStringLiteral("Report KESTRIM.TXT"));
    lbStatus1->adjustSize();
    lbStatus2->setText(written ? QStringLiteral("successfully created!") : QStringLiteral("could not be written!"));
    lbStatus2->adjustSize();
    imgStatus->move(px(6360), imgStatus->y());
    imgStatus->setPixmap((written ? imgOK : imgError)->pixmap());
    lbInfoText->setText(reportPath());
    lbInfoText->adjustSize();
    cmdShowReport->setEnabled(written && NotepadExist());
    cmdAbout->setEnabled(true);
    cmdExit->setEnabled(true);
    cmdExit->setFocus();
    // A silent run tells a report it could not write by its exit code alone:
    // a box would hold the script that asked for the report.
    if (!written && !IsSilent(m_commandLine))
        kestrim::ShowMessage({QStringLiteral("The report could not be written to\r\n") + reportPath(),
                              kestrim::MessageIcon::Critical, QStringLiteral(" Kestrim")});
    return written;
}

void frmKestrim::cmdAbout_Click() {
    kestrim::ShowMessage({QStringLiteral("Talvenor       \r\nSetup Diagnostic Tool\r\nRelease ") + kestrim::OwnVersion(),
                          kestrim::MessageIcon::Information, QStringLiteral(" About Kestrim")});
}

void frmKestrim::cmdShowReport_Click() {
    cmdExit->setFocus();
    zhq::shell::openFile(m_dataFolder);
    // The report goes to the text editor itself: the desktop's guess of its
    // type would take it for an INI file.
    if (!kestrim::Notepad::Open(reportPath()))
        kestrim::ShowMessage({QStringLiteral("The report could not be opened: ") + reportPath(),
                              kestrim::MessageIcon::Exclamation, QStringLiteral(" Kestrim")});
}

void frmKestrim::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The buttons start disabled, so the window holds the focus: the report
    // starts once it is on the screen.
    if (!m_started) QTimer::singleShot(0, this, [this] { CreateReport(); });
}

void frmKestrim::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    // The background picture: a workstation under a magnifier, drawn for Kestrim.
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF screen(px(600), px(1000), px(2100), px(1500));
    p.setPen(QPen(QColor(135, 174, 228), 3));
    p.setBrush(QColor(20, 40, 120));
    p.drawRoundedRect(screen, 6, 6);
    p.setPen(QPen(QColor(135, 174, 228, 160), 2));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(screen.left() + 14, screen.top() + 20 + i * 18),
                   QPointF(screen.left() + 14 + (i % 2 ? 70 : 100), screen.top() + 20 + i * 18));
    p.setPen(QPen(QColor(135, 174, 228), 3));
    p.drawLine(QPointF(screen.center().x(), screen.bottom()), QPointF(screen.center().x(), screen.bottom() + 16));
    p.drawLine(QPointF(screen.center().x() - 40, screen.bottom() + 16),
               QPointF(screen.center().x() + 40, screen.bottom() + 16));
    const QPointF lens(screen.right() - 20, screen.bottom() - 30);
    p.setPen(QPen(Qt::white, 5));
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawEllipse(lens, 28, 28);
    p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(lens + QPointF(20, 20), lens + QPointF(44, 44));
    // The black bar along the bottom behind the info text.
    p.fillRect(QRect(0, px(4695), width(), height() - px(4695)), Qt::black);
}
