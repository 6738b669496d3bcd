#pragma once
// The go-to dialog: jumps the event grid's selection to the first shown
// event of a date or to an event (row) number. Opened modally over the main
// window, either for date and number (the Search menu) or for the number only
// (a double click on the position panel); closing discards it.
#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmGoto : public QDialog {
    Q_OBJECT
public:
    explicit frmGoto(QWidget* owner = nullptr);

    // The two ways to open it.
    enum class Mode { DateAndNumber, NumberOnly };
    void prepare(Mode mode, const QString& dateRange, qint64 total);
    Mode mode() const;

    // The numeric value of a text: the number at its start (leading blanks
    // skipped, 0 when there is none), rounded half to even.
    static double NumericValue(const QString& text);

    void cmdGoto_Click();
    void cmdCancel_Click();
    void Form_Load();
    void txtDate_GotFocus();
    void txtEvent_GotFocus();

    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QLineEdit* txtDate = nullptr;
    QLineEdit* txtEvent = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lbDateRange = nullptr;
    QLabel* lbEventRange = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdGoto = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool jump();
    void focusBox(QLineEdit* box);
    bool dateOffered_ = true;
};

namespace gotodialog {
// The row that holds event `n` in the syslog view, whatever the sort: row n
// or row total - n + 1 when they hold it, else the first row that does; 0
// when no row holds it.
qint64 RowOfEvent(qint64 n);
// The first visible row whose date cell (lower-cased, trimmed) equals `d`; 0 when none.
qint64 RowOfDate(const QString& d, qint64 total);
// Opens the dialog in a mode over the main window and waits until it closes.
void Show(frmGoto::Mode mode);
} // namespace gotodialog
