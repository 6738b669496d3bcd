/*
 * Builds a fixed 330 by 170 frameless help note in the tooltip palette from labels at fixed
 * positions, and turns two of its pictures into controls through an event filter on this widget.
 * The close picture tells a click from a double click with a single-shot timer. A release only
 * arms the timer, and the timer's timeout closes the note. A double click stops the timer, closes
 * the note and calls frmExit::EndProgram. The drag picture hands a left press to the window
 * system's move and counts it.
 */
#include "app/info/frmToolboxHelp.h"

#include "app/info/frmExit.h"
#include "app/mainwindow/pictures.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QToolTip>
#include <QWindow>

frmToolboxHelp::frmToolboxHelp(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmToolboxHelp"));
    setFixedSize(330, 170);
    setAutoFillBackground(true);
    // With auto-fill on, the tooltip palette paints the whole background in tooltip colours, not
    // only the labels' text.
    setPalette(QToolTip::palette());

    imgLogo = new QLabel(this);
    imgLogo->setPixmap(pictures::get(QStringLiteral("zhq")).scaled(32, 32, Qt::KeepAspectRatio,
                                                                   Qt::SmoothTransformation));
    imgLogo->setGeometry(10, 10, 32, 32);
    imgFly = new QLabel(this);
    imgFly->setPixmap(pictures::get(QStringLiteral("POINT")));
    imgFly->setGeometry(282, 8, 18, 18);
    imgFly->setCursor(Qt::SizeAllCursor);
    imgFly->setToolTip(QStringLiteral("drag"));
    imgClose = new QLabel(this);
    imgClose->setPixmap(pictures::get(QStringLiteral("CLOSE")));
    imgClose->setGeometry(304, 8, 18, 18);
    imgClose->setCursor(Qt::PointingHandCursor);
    imgClose->setToolTip(QStringLiteral("close"));

    lbToolboxHeadline = new QLabel(QStringLiteral("Directory synchronisation"), this);
    QFont bold = lbToolboxHeadline->font();
    bold.setBold(true);
    lbToolboxHeadline->setFont(bold);
    lbToolboxHeadline->setGeometry(52, 12, 224, 20);
    lbToolboxHelp = new QLabel(QStringLiteral("This step compares the user accounts of the server with those of "
                                              "the directory. Accounts found on one side only are listed, so "
                                              "you can add or remove them before the next run."),
                               this);
    lbToolboxHelp->setWordWrap(true);
    lbToolboxHelp->setGeometry(52, 40, 266, 80);
    lbToolboxNote = new QLabel(QStringLiteral("Note: the check only reads; it changes nothing."), this);
    QFont italic = lbToolboxNote->font();
    italic.setItalic(true);
    lbToolboxNote->setFont(italic);
    lbToolboxNote->setWordWrap(true);
    lbToolboxNote->setGeometry(52, 126, 266, 36);

    pendingClose_.setSingleShot(true);
    // The timer is a member, so it and any pending timeout are destroyed together with the note.
    connect(&pendingClose_, &QTimer::timeout, this, &QWidget::close);
    // The labels have no click handling of their own; only these filters let eventFilter see their
    // mouse events.
    imgClose->installEventFilter(this);
    imgFly->installEventFilter(this);
}

bool frmToolboxHelp::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the two pictures passes here; a button is read only
    // from the mouse events.
    const auto leftButton = [event] { return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton; };
    if (watched == imgClose) {
        // A click closes once it is clear that no second click follows.
        if (event->type() == QEvent::MouseButtonRelease && leftButton()) {
            // A running timer is not restarted, so a second release cannot push the close further
            // out; with a 400 ms interval, a release at 0 ms closes the note at 400 ms unless a
            // double click stops the timer first.
            if (!pendingClose_.isActive()) pendingClose_.start(QApplication::doubleClickInterval());
            // Returning true consumes the release, so the label and the note never see it.
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            pendingClose_.stop();
            close();
            frmExit::EndProgram();
            return true;
        }
    } else if (watched == imgFly && event->type() == QEvent::MouseButtonPress && leftButton()) {
        ++dragStarts_;
        // Without a native window handle nothing moves, but the press is still counted and
        // consumed.
        if (windowHandle()) windowHandle()->startSystemMove();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
