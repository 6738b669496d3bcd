#pragma once
#include <QMessageBox>

// The message box that MsgBox shows: as wide as its whole title needs under a
// window manager (a box sized to a short text would show its title cut short).
class WholeTitleMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    // The program's text, shown whole: plain, its lines ended by CR LF, LF or
    // a lone CR.
    void setProgramText(const QString& text);

protected:
    bool event(QEvent* event) override;
};
