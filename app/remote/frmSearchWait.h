#pragma once
// The small wait window of the system report: no title bar, kept in front,
// a line telling the step, a turning animation, dragged by its grip; a double
// click closes it without stopping the run.

#include <QLabel>
#include <QWidget>

class QFrame;
class QTimer;

class frmSearchWait : public QWidget {
    Q_OBJECT
public:
    explicit frmSearchWait(QWidget* mainWindow = nullptr);
    ~frmSearchWait() override;

    // Shows a step text at once.
    void SetMessage(const QString& text);
    // Keeps the window in front at its own place and size.
    void Vordergrund();

    QLabel* lbMessage = nullptr;
    QLabel* lbZHQ = nullptr;
    QLabel* lbWhiteBar = nullptr;
    QFrame* Frame1 = nullptr;
    QLabel* imgNovell = nullptr;
    QWidget* Gif1 = nullptr;
    QLabel* imgGriff = nullptr;
    QLabel* lbTempFile = nullptr; // hidden; this window writes no temporary picture

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void removeTempFile();
};
