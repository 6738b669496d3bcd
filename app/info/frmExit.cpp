#include "app/info/frmExit.h"

#include "app/core/clock.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/globals.h"
#include "app/mainwindow/pictures.h"

#include <QApplication>
#include <QPainter>

namespace {
std::function<void()>& programEnder() {
    static std::function<void()> ender;
    return ender;
}
} // namespace

void frmExit::SetProgramEnder(std::function<void()> ender) {
    programEnder() = std::move(ender);
}

frmExit::frmExit() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmExit"));
    setFixedSize(426, 342);
    setWindowModality(Qt::ApplicationModal);
}

void frmExit::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(24, 28, 34));
    const QPixmap logo =
        pictures::get(QStringLiteral("picLogo1024Dark"))
            .scaled(width() - 20, height() / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.drawPixmap((width() - logo.width()) / 2, 30, logo);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, height() / 2 + 40, width(), 30), Qt::AlignCenter,
               QStringLiteral("Talvenor ") + QStringLiteral(ZHQ_VERSION));
    p.drawText(QRect(0, height() / 2 + 75, width(), 30), Qt::AlignCenter,
               QStringLiteral("Server Administration Toolkit for Linux Servers"));
}

void frmExit::Run() {
    show();
    raise();
    modMainbas::Delay(1);
    mediaarchive::RemoveMediaFolder();
    hide();
    unloadMainForm();
    if (programEnder())
        programEnder()();
    else
        QCoreApplication::exit(0);
}
