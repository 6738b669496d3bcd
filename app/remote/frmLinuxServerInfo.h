#pragma once
// A small card about the server selected in the main window: its name as a
// headline and the rows Name, Full Name, OS Type and OS Version. It also
// offers fnGetOSVersion, which asks the server for its kernel name, release
// and version; loading the card does not call it.

#include <QDialog>

class QLabel;

class frmLinuxServerInfo : public QDialog {
    Q_OBJECT
public:
    explicit frmLinuxServerInfo(QWidget* owner = nullptr);

    // The first comma-separated field of `uname -srv` on the selected server
    // (10 s limit); "" when plink is missing, the login check refuses, the
    // server sent nothing or the limit passed.
    static QString fnGetOSVersion();

    // The time limit of fnGetOSVersion, in seconds of the program's clock.
    static constexpr int kOSVersionLimitSeconds = 10;

    QLabel* imgBlueHeadline = nullptr;
    QLabel* imgLinuxServer = nullptr;
    QLabel* lbServerHeadline = nullptr;
    QLabel* lbName = nullptr;
    QLabel* lbLinuxServerName = nullptr;
    QLabel* lbFullName = nullptr;
    QLabel* lbLinuxServerFullName = nullptr;
    QLabel* lbOSType = nullptr;
    QLabel* lbLinuxOSType = nullptr;
    QLabel* lbOSVersion = nullptr;
    QLabel* lbLinuxOSVersion = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Form_Load();
};

namespace modLinux {
// The first field of a delimited line: leading blanks skipped, up to the
// first comma or the line's end; a field opened by a double quote runs to
// the next double quote.
QString FirstDelimitedField(const QString& line);
} // namespace modLinux
