/*
 * Runs the exit window. load picks the credit lines, from a credits file in the data folder or
 * else the built-in list. It paints the dimmed logo background once and starts the soundtrack and
 * the timer. Each tick moves the lines up one pixel in scroll_ and can redraw buffer_ from
 * background_; paintEvent only copies buffer_ to the screen. Every way of ending meets in finish,
 * guarded by ended_. finish removes the media folder, then either quits the local loop of Run,
 * which unloads the main window and ends the program, or does both itself when Run is not waiting.
 */
#include "app/info/frmExit.h"

#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/shellutils.h"
#include "platform/soundtrack/soundtrack.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/mediaarchive.h"
#include "app/mainwindow/pictures.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <cmath>

namespace {
// A function-local static exists on first use, whatever the order of static initialisation. Left
// empty, EndProgram falls back to ending the application's event loop.
std::function<void()>& programEnder() {
    static std::function<void()> ender;
    return ender;
}

// Caps the lines read from the credits file; any further lines are dropped.
constexpr int kMaxLines = 3000;
// Program-clock milliseconds per tick. Each tick moves one pixel, so the lines rise 40 pixels a
// second at normal speed.
constexpr int kTickMs = 25;
// A late timer catches up at most this many ticks at once.
constexpr qint64 kMaxCatchUp = 4000;

QFont creditsFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(12);
    font.setBold(true);
    return font;
}

// std::nearbyint uses the current rounding mode, which by default sends ties to the even
// neighbour: 108.5 gives 108, and 109.5 gives 110.
int roundHalfEven(double value) {
    return int(std::nearbyint(value));
}
} // namespace

void frmExit::SetProgramEnder(std::function<void()> ender) {
    programEnder() = std::move(ender);
}

// Starts with 100 empty slots and fills fixed indices. The slots left empty become blank rows
// between groups, because draw skips empty text but still advances kLineStep for each index.
QStringList frmExit::Credits() {
    QStringList c;
    for (int i = 0; i < 100; ++i)
        c << QString();
    const QString rule(40, QLatin1Char('*'));
    c[1] = QStringLiteral("Talvenor ") + QStringLiteral(ZHQ_VERSION);
    c[3] = QStringLiteral("Server Administration Toolkit for Linux Servers");
    for (int i : {5, 13, 42, 48, 54, 68, 82, 92})
        c[i] = rule;
    c[7] = QStringLiteral("Programming & Design");
    c[9] = QStringLiteral("Corvalis, Luxembourg");
    c[11] = QStringLiteral("The Talvenor development team");
    c[15] = QStringLiteral("Programming Language");
    c[17] = QStringLiteral("C++20 with Qt 6 Widgets");
    c[18] = QStringLiteral("GCC and CMake on Debian GNU/Linux");
    c[20] = QStringLiteral("Additional Add-In");
    c[21] = QStringLiteral("GoogleTest");
    for (int i : {23, 30, 37, 87})
        c[i] = QStringLiteral("by");
    c[25] = QStringLiteral("Google LLC");
    c[26] = QStringLiteral("Mountain View, California, USA");
    c[28] = QStringLiteral("SEV Tools & Components");
    c[32] = QStringLiteral("The Plovette and Tamblin team");
    c[33] = QStringLiteral("Luxembourg, Luxembourg");
    c[35] = QStringLiteral("DejaVu Sans");
    c[39] = QStringLiteral("The DejaVu fonts team");
    c[40] = QStringLiteral("dejavu-fonts.github.io");
    c[44] = QStringLiteral("Distribution by");
    c[46] = QStringLiteral("Corvalis Download Service");
    c[50] = QStringLiteral("Web Page: ") + makerweb::webBase().toString();
    c[52] = QStringLiteral("E-Mail: ") + makerweb::supportMailAddress();
    c[56] = QStringLiteral("LIMITED WARRANTY");
    c[60] = QStringLiteral("without warranty of any kind either expressed");
    c[62] = QStringLiteral("or implied, including but not limited to the");
    c[64] = QStringLiteral("implied warranties merchantibility and fitness");
    c[66] = QStringLiteral("for a particular purpose.");
    c[70] = QStringLiteral("Special thanks to...");
    c[72] = QStringLiteral("Simon Tatham (PuTTY)");
    c[73] = QStringLiteral("WinSCP Development Team");
    c[75] = QStringLiteral("forum.qt.io");
    c[76] = QStringLiteral("freedesktop.org");
    c[77] = QStringLiteral("github.com");
    c[78] = QStringLiteral("wiki.debian.org");
    c[80] = QStringLiteral("all Linux Freaks in the World");
    c[84] = QStringLiteral("\"Winter Chime\"");
    c[85] = QStringLiteral("Soundtrack composed");
    c[89] = QStringLiteral("The Talvenor development team");
    c[90] = QStringLiteral("Luxembourg, Luxembourg");
    c[94] = QStringLiteral("Press SPACE to loop or ESC to exit.");
    c[96] = QStringLiteral("This form closes automatically at the end.");
    return c;
}

// Fades lines from black at the top to white near the bottom. Example: y=100 gives red and green
// round(100*255/235)=109 and blue round(100*255/220)=116, a bluish grey. The min calls cap the
// parts just below the white band.
QColor frmExit::LineColor(int y) {
    if (y >= 245) return Qt::white;
    if (y <= 15) return Qt::black;
    const int rg = std::min(255, roundHalfEven(y * 255.0 / 235.0));
    const int b = std::min(255, roundHalfEven(y * 255.0 / 220.0));
    return QColor(rg, rg, b);
}

// Application-modal, so the rest of the program takes no input while the credits run. load runs in
// the constructor, so the lines, background and timer are ready before Run shows the window.
frmExit::frmExit() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmExit"));
    setFixedSize(426, 342);
    setWindowModality(Qt::ApplicationModal);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&timer_, &QTimer::timeout, this, &frmExit::onTimer);
    EventHandler(QStringLiteral("frmExit.Form_Load"), {}, [this] { load(); });
}

frmExit::~frmExit() {
    timer_.stop();
    if (music_ && player_) player_->Close();
}

void frmExit::load() {
    loop_ = false;
    lineCount_ = 0;
    // A credits file of our own replaces the built-in lines; an empty one counts
    // as missing, since nothing would ever scroll out and end the window.
    lines_ = QStringList{QString()};
    // Reads in the local 8-bit encoding. CRLF and lone CR become LF before the split, so every
    // kind of line ending gives the same lines.
    QFile file(gsDataFolder() + QStringLiteral("/credits.txt"));
    if (file.open(QIODevice::ReadOnly)) {
        QString content = QString::fromLocal8Bit(file.readAll());
        content.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QStringList read = content.split(QLatin1Char('\n'));
        // A final line break would add an empty last line: "a\nb\n" splits into a, b and an empty
        // string, which is dropped here.
        if (!read.isEmpty() && read.last().isEmpty()) read.removeLast();
        for (const QString& l : read) {
            if (lineCount_ == kMaxLines) break;
            lines_ << l;
            ++lineCount_;
        }
    }
    // The built-in list fills indices 0 to 99, while file lines start at 1 after the placeholder;
    // draw reads from index 1 either way.
    if (lineCount_ == 0) {
        lines_ = Credits();
        lineCount_ = 100;
    }

    // The background: the dark logo, dimmed so white text stands out.
    background_ = QImage(size(), QImage::Format_RGB32);
    background_.fill(QColor(16, 20, 26));
    {
        QPainter p(&background_);
        const QPixmap logo = pictures::get(QStringLiteral("picLogo1024Dark"))
                                 .scaled(width() - 40, height() - 40, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.setOpacity(0.45);
        p.drawPixmap((width() - logo.width()) / 2, (height() - logo.height()) / 2, logo);
    }
    buffer_ = background_;
    scroll_ = buffer_.height();

    const QString soundtrack = gsMediaFolder + QLatin1Char('/') + QLatin1String(mediaarchive::kSoundtrack);
    music_ = false;
    // With no media folder, no soundtrack file or a player that fails to open, music_ stays false
    // and the credits run silent.
    if (!gsMediaFolder.isEmpty() && QFile::exists(soundtrack)) {
        player_ = makeSoundtrackPlayer();
        if (player_->Open(soundtrack)) {
            player_->PlayFromStart();
            music_ = true;
        }
    }
    startMs_ = Clock::TickMs();
    ticksDone_ = 0;
    timer_.start(int(Clock::ToRealMs(kTickMs)));
}

// The timer runs on real time; the ticks follow the program clock, so a sped-up
// clock (or a late timer) makes up the ticks that are due.
void frmExit::onTimer() {
    // Example: 110 ms after start with 2 ticks done, 110/25 = 4 are due in all, so 2 run now and
    // only the second draws. A count of zero or less runs nothing. The isActive check stops the
    // catch-up once a tick has ended the window.
    const qint64 due = std::min(kMaxCatchUp, (Clock::TickMs() - startMs_) / kTickMs - ticksDone_);
    for (qint64 i = 0; i < due && timer_.isActive(); ++i)
        Tick(i == due - 1);
}

void frmExit::Tick(bool drawFrame) {
    // Counted before anything can throw, so a failed tick is not run again by the catch-up.
    ++ticksDone_;
    try {
        if (music_ && player_) {
            const qint64 length = player_->Length();
            if (length > 0 && player_->Position() >= length) player_->PlayFromStart();
        }
        // Only the last line decides the end: it has climbed above the window.
        const int lastTop = scroll_ + lineCount_ * kLineStep;
        // With 100 lines the last top starts at 342 + 1800 = 2142. It passes -25 on the 2169th
        // tick, about 54 seconds at normal speed.
        if (lastTop < -25) {
            if (loop_) {
                // loop_ is never cleared here, so after Space the credits repeat until Esc or a
                // close.
                scroll_ = buffer_.height();
            } else {
                draw();
                endNormally();
                return;
            }
        }
        if (drawFrame) draw();
        // Moving after drawing means each frame shows the position its tick started from.
        --scroll_;
    } catch (...) {
        // A failed tick is skipped; the next one goes on.
    }
}

void frmExit::draw() {
    buffer_ = background_;
    QPainter p(&buffer_);
    p.setFont(creditsFont());
    const QFontMetrics metrics(p.font());
    for (int i = 1; i <= lineCount_; ++i) {
        const int y = scroll_ + i * kLineStep;
        // Skips lines wholly outside the buffer: a top below the bottom edge, or more than one
        // step above the top.
        if (y > buffer_.height() || y < -kLineStep) continue;
        const QString text = lines_.value(i); // the built-in list ends at index 99
        if (text.isEmpty()) continue;
        p.setPen(LineColor(y));
        p.drawText(buffer_.width() / 2 - metrics.horizontalAdvance(text) / 2, y + metrics.ascent(), text);
    }
    p.end();
    update();
}

void frmExit::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, buffer_);
}

void frmExit::keyPressEvent(QKeyEvent* event) {
    EventHandler(QStringLiteral("frmExit.Form_KeyPress(KeyAscii)"), {event->key()}, [&] {
        if (event->key() == Qt::Key_Escape)
            endAtOnce();
        else if (event->key() == Qt::Key_Space)
            loop_ = true;
    });
}

void frmExit::closeEvent(QCloseEvent* event) {
    timer_.stop();
    QWidget::closeEvent(event);
    // Closed from outside (the window manager's close box or Alt+F4): nothing
    // else would end the program, so it ends as Esc ends it.
    if (!ended_) endAtOnce();
}

void frmExit::endNormally() {
    // Unlike endAtOnce, this path pauses before and after hide, so the last frame stays a moment
    // before the program ends.
    timer_.stop();
    if (music_ && player_) player_->Close();
    music_ = false;
    Clock::PumpEvents();
    modMainbas::Delay(2);
    hide();
    Clock::PumpEvents();
    modMainbas::Delay(1);
    finish();
}

// Esc: no pauses. The media folder goes too: it belongs to this process alone.
void frmExit::endAtOnce() {
    timer_.stop();
    if (music_ && player_) player_->Close();
    music_ = false;
    Clock::PumpEvents();
    hide();
    Clock::PumpEvents();
    finish();
}

void frmExit::finish() {
    // The last tick, Esc and a close from outside can all lead here; only the first one acts.
    if (ended_) return;
    ended_ = true;
    mediaarchive::RemoveMediaFolder();
    // Inside Run the main window goes once the window's own loop has ended:
    // it may be deleted only from the loop that asked for its close.
    if (loop_running_) {
        loop_running_->quit();
        return;
    }
    unloadMainForm();
    EndProgram();
}

void frmExit::EndProgram() {
    if (programEnder())
        programEnder()();
    else
        QCoreApplication::exit(0);
}

void frmExit::Run() {
    show();
    raise();
    activateWindow();
    setFocus();
    // If the end came while the window was being shown, finish found no loop to quit and has
    // already ended the program itself.
    if (ended_) return;
    QEventLoop loop;
    loop_running_ = &loop;
    loop.exec();
    // Cleared before unloading, so a later finish cannot quit a loop that no longer exists.
    loop_running_ = nullptr;
    unloadMainForm();
    EndProgram();
}
