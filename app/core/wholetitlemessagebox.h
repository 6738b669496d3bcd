#pragma once
#include <QMessageBox>

// The message box that MsgBox shows: fitted to its whole text before it
// shows, and as wide as its whole title needs under a window manager (a box
// sized to a short text would show its title cut short).
class WholeTitleMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    // The program's text, shown whole: plain, its lines ended by CR LF, LF or
    // a lone CR.
    void setProgramText(const QString& text);

    // Showing first fits the box to its title, icon, buttons and wrapped
    // text, and keeps that size as its least while it shows.
    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;

private:
    QSize fittedSize();

    QSize m_least;
};
