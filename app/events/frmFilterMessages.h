#pragma once
// The filter dialog: which events of the shown syslog stay in the grid (one
// host, one source, a range of event numbers or dates, texts in the process
// and the message). Created fresh for every opening, modal over the main
// window. Small tables are filtered in place; from kRebuildRows rows on the
// matching rows go to MessagesFilter.txt and the grid is rebuilt from it.
#include "app/logs/engine/eventfilter.h"

#include <QComboBox>
#include <QDialog>
#include <QString>
#include <optional>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class ctlEBCalendar;
class eCommand;

class frmFilterMessages : public QDialog {
    Q_OBJECT
public:
    static constexpr qint64 kRebuildRows = 50000;
    inline static const QString kHint = QStringLiteral("enter search string...");

    explicit frmFilterMessages(QWidget* owner = nullptr);

    void Form_Load();
    void cbHosts_Click();
    void cbSource_Click();
    void cbRangeFrom_Click();
    void cbRangeTo_Click();
    void txtbEventNumberFrom_GotFocus();
    void txtbEventNumberTo_GotFocus();
    void txtbProcess_GotFocus();
    void txtbMessage_GotFocus();
    void cmdHelp_Click();
    void cmdExit_Click();
    void cmdFilter_Click();
    int rangeMode() const;

    // MMDD of a date in the short date pattern, and of a grid date.
    static int16_t fnDateToInteger(const QString& sDate);
    static int16_t fnGridDateToInteger(const QString& sGridDate);
    // Fills the grid, already sized, from a filter file.
    static void ShowFilterMessages(const QString& sFile);
    static QString filterFile();

    QFrame* picFarbband = nullptr;
    QLabel* lbFilterEvents = nullptr;
    QGroupBox* FrameHosts = nullptr;
    QComboBox* cbHosts = nullptr;
    QGroupBox* FrameSource = nullptr;
    QComboBox* cbSource = nullptr;
    QLabel* lbSourceDesc = nullptr;
    QLabel* lbRange = nullptr;
    QComboBox* cbRangeFrom = nullptr;
    QComboBox* cbRangeTo = nullptr;
    QLineEdit* txtbEventNumberFrom = nullptr;
    QLineEdit* txtbEventNumberTo = nullptr;
    ctlEBCalendar* calStartDate = nullptr;
    ctlEBCalendar* calEndDate = nullptr;
    QGroupBox* FrameProcess = nullptr;
    QLineEdit* txtbProcess = nullptr;
    QGroupBox* FrameMessage = nullptr;
    QLineEdit* txtbMessage = nullptr;
    eCommand* cmdExit = nullptr;
    eCommand* cmdHelp = nullptr;
    eCommand* cmdFilter = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rangeClick(QComboBox* list, QComboBox* other, const QString& identity);
    void applyMode(int mode);
    bool criteria(logengine::FilterCriteria& c, int& count);
    void inPlacePass(const logengine::FilterCriteria& c, int count);
    void rebuildPass(const logengine::FilterCriteria& c);
    // ShowFilterMessages, from the rows the writer of the file handed back
    // when there are any (else from the file).
    static void showFilterRows(const QString& sFile, std::optional<logengine::FilterFileRows> rows);
};

namespace filterdialog {
// The main window's filter command: the dialog over the main window, modal.
void Show();
} // namespace filterdialog
