#pragma once
// The program's own message window: a caption line, a headline and eight
// text lines set by its caller, on a borderless window dragged by its surface
// or caption, closed by its one button. Closing it after the "no mail client"
// notice opens the bug report file in the desktop's text editor.

#include <QWidget>

class QLabel;
class eCommand;

class frmMessage : public QWidget {
    Q_OBJECT
public:
    explicit frmMessage(QWidget* parent = nullptr);

    // Sets the caption, the headline and the eight lines (missing lines empty).
    void setTexts(const QString& caption, const QString& headline, const QStringList& lines);
    // Shows the window in the middle of the screen without waiting, or brings
    // it forward when it is already open.
    void showMessage();

    QLabel* lbFormCaption;
    QLabel* lbPZVBold;
    QLabel* lbPZVexe;
    QLabel* lbHeadline;
    QLabel* lbZeile[8];
    eCommand* cmdClose;

    // Handlers (public, so tests run them as the controls do).
    void cmdClose_Click(int ClickReason);

    // Where the error report writes the file the user sends by hand.
    static QString bugReportPath();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutHeadline();
};

// The one message window, created on first use.
frmMessage& messageForm();
// True while it exists.
bool messageFormLoaded();

namespace modMainbas {
// Tells the user that no mail client exists and where the report was written.
void NoMailClient();
} // namespace modMainbas
