#include "app/info/frmSplashIntro.h"

#include "app/mainwindow/pictures.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

frmSplashIntro::frmSplashIntro(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmSplashIntro"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(pictures::get(QStringLiteral("splash")).size());
}

void frmSplashIntro::Vordergrund() {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
}

void frmSplashIntro::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, pictures::get(QStringLiteral("splash")));
}

void frmSplashIntro::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
}

void frmSplashIntro::mouseDoubleClickEvent(QMouseEvent*) {
    close();
}

void frmSplashIntro::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    raise();
}
