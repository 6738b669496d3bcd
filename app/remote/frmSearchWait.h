#pragma once
// The small wait window of the system report: no title bar, kept in front,
// a line telling the step, the log fetch's waiting animation (played from a
// temporary copy that closing the window deletes), dragged by its grip; a
// double click closes it without stopping the run.

#include <QLabel>
#include <QWidget>

class QFrame;
class QMovie;

class frmSearchWait : public QWidget {
    Q_OBJECT
public:
    explicit frmSearchWait(QWidget* mainWindow = nullptr);
    ~frmSearchWait() override;

    // Shows a step text at once.
    void SetMessage(const QString& text);
    // Keeps the window in front at its own place and size.
    void Vordergrund();
    // Writes bData unchanged into a new file "~RES<unique>.tmp" in the
    // temporary folder and returns its full path (raises when it cannot).
    static QString resSaveDataTemp(const QByteArray& bData);
    // The animation Gif1 plays (none when its picture could not be written).
    QMovie* animation() const { return movie_; }

    QLabel* lbMessage = nullptr;
    QLabel* lbZHQ = nullptr;
    QLabel* lbWhiteBar = nullptr;
    QFrame* Frame1 = nullptr;
    QLabel* imgNovell = nullptr;
    QLabel* Gif1 = nullptr;
    QLabel* imgGriff = nullptr;
    QLabel* lbTempFile = nullptr; // hidden: the path of the animation's temporary file

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Form_Load();
    void removeTempFile();

    QMovie* movie_ = nullptr;
};
