#pragma once
// A small floating help note without title bar, in the tooltip colours: a
// headline, the help text and a note, a close mark (a click closes the note,
// a double click also ends the program) and a handle to drag it by.
#include <QTimer>
#include <QWidget>

class QLabel;

class frmToolboxHelp : public QWidget {
    Q_OBJECT
public:
    explicit frmToolboxHelp(QWidget* parent = nullptr);
    QLabel* lbToolboxHeadline;
    QLabel* lbToolboxHelp;
    QLabel* lbToolboxNote;
    QLabel* imgClose;
    QLabel* imgFly;
    QLabel* imgLogo;
    // How often the drag handle started a drag (tests).
    int dragStarts() const { return dragStarts_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int dragStarts_ = 0;
    QTimer pendingClose_;
};
