#pragma once
// The exit window: the last window of a run. Credit lines scroll up over a
// dark picture, fading out towards the top, while the soundtrack loops; when
// the last line has gone the window closes, the media folder is removed and
// the program ends. Space makes the credits start again; Esc ends at once.
#include <QImage>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QEventLoop;
class SoundtrackPlayer;

class frmExit : public QWidget {
    Q_OBJECT
public:
    frmExit();
    ~frmExit() override;

    // Shows the window over everything and runs until the program's end has
    // been requested.
    void Run();
    // How the program ends (default: the application's event loop ends).
    // Tests record the request instead.
    static void SetProgramEnder(std::function<void()> ender);
    // Ends the program the way SetProgramEnder chose.
    static void EndProgram();

    // The 100 built-in lines, index 0 to 99.
    static QStringList Credits();
    // The colour of a line whose top is at y (buffer pixels).
    static QColor LineColor(int y);
    // Pixels from one line's top to the next.
    static constexpr int kLineStep = 18;

    // One tick of the scrolling; drawing the frame is optional so a late
    // timer can catch up without drawing every frame it skipped.
    void Tick(bool draw = true);

    // State, readable by tests.
    int lineCount() const { return lineCount_; }
    QString line(int index) const { return lines_.value(index); }
    int scrollPosition() const { return scroll_; }
    bool looping() const { return loop_; }
    bool scrolling() const { return timer_.isActive(); }
    bool ended() const { return ended_; }
    const QImage& buffer() const { return buffer_; }
    SoundtrackPlayer* player() const { return player_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void load();
    void onTimer();
    void draw();
    void endNormally();
    void endAtOnce();
    void finish();

    QStringList lines_; // index 0 unused for drawing: lines are drawn from 1
    int lineCount_ = 0;
    int scroll_ = 0;
    bool music_ = false;
    bool loop_ = false;
    bool ended_ = false;
    QImage background_;
    QImage buffer_;
    QTimer timer_;
    qint64 startMs_ = 0;
    qint64 ticksDone_ = 0;
    std::unique_ptr<SoundtrackPlayer> player_;
    QEventLoop* loop_running_ = nullptr;
};
