#pragma once
// Kestrim's only window: the program's release and date, the report status
// with its picture, and the about, show-report and exit buttons.
#include "diag/engine/Report.h"

#include <QWidget>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;

class frmKestrim : public QWidget {
    Q_OBJECT
public:
    // Load: the kernel-facts test and the executable's captions.
    explicit frmKestrim(const QString& commandLine, QWidget* parent = nullptr);

    // "/s" or "/silent" in any case.
    static bool IsSilent(const QString& commandLine);
    // Writes the report (after the 4 s wait when the command line is empty);
    // true when it was written whole. Runs once per window.
    bool CreateReport();
    // True when the desktop's default program for plain text can start here:
    // its program is there, and a program for the terminal finds
    // x-terminal-emulator.
    static bool NotepadExist();
    QString reportPath() const;

    // False on a platform without a display (offscreen, minimal) and on a
    // screen Qt stands in where the display has none (a compositor without
    // outputs): the report then leaves out the screen's lines.
    static bool HasRealScreen();
    // Screen values for tests without a real screen.
    struct ScreenValues {
        int width, height, bits, refresh;
    };
    std::optional<ScreenValues> screenOverride;

    QLabel* lbZHQ;
    QLabel* lbZHQRelease;
    QLabel* lbZHQDate;
    QLabel* lbStatus1;
    QLabel* lbStatus2;
    QLabel* imgStatus;
    QLabel* imgOK;
    QLabel* imgError;
    QLabel* lbInfoText;
    QPushButton* cmdAbout;
    QPushButton* cmdShowReport;
    QPushButton* cmdExit;
    QListWidget* List1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void cmdAbout_Click();
    void cmdShowReport_Click();
    kestrim::ReportEnvironment environment() const;

    QString m_commandLine;
    QString m_programFolder;
    QString m_dataFolder;
    bool m_started = false;
};
