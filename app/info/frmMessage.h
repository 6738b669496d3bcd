#pragma once
// The program's own message window: a caption line, a headline and up to
// eight text lines, shown without waiting. Closing it after the "no mail
// client" notice opens the bug report in the text editor.
#include <QDialog>
#include <QStringList>

class QLabel;

class frmMessage : public QDialog {
    Q_OBJECT
public:
    explicit frmMessage(QWidget* parent = nullptr);
    void setTexts(const QString& caption, const QString& headline, const QStringList& lines);
    QLabel* lbFormCaption;
    QLabel* lbHeadline;
    QLabel* lbZeile[8];
    // Where the error report writes the file the user sends by hand.
    static QString bugReportPath();
};

// The one message window, created on first use.
frmMessage& messageForm();

namespace modMainbas {
// Tells the user that no mail client exists and where the report was written.
void NoMailClient();
} // namespace modMainbas
