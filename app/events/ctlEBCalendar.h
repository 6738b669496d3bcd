#pragma once
// The calendar date box: a one-line date field with a drop-down button that
// opens a Sunday-first month calendar below it. The container reads `Text`
// when it needs the date; the box raises no events of its own.
#include <QDate>
#include <QDateTime>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

class ctlEBCalendar : public QWidget {
    Q_OBJECT
public:
    explicit ctlEBCalendar(QWidget* parent = nullptr);

    // The chosen day at midnight, or the current date and time when no date
    // is set. Writing an invalid value clears the date (and the field).
    QDateTime Text() const;
    void setText(const QDateTime& value);
    bool AutoSelect() const { return bAutoSelect; }
    void setAutoSelect(bool on) { bAutoSelect = on; }

    bool droppedDown() const { return bDroppedDown; }
    QDate shownMonth() const { return dtShownMonth; }

    // The controls, for the container's focus order and for tests.
    QFrame* picInputBack = nullptr;
    QLineEdit* txtDate = nullptr;
    QToolButton* cmdDropDown = nullptr;
    QFrame* shpMonthYearBack = nullptr;
    QLabel* lblMonthPrev = nullptr;
    QLabel* lblMonthYear = nullptr;
    QLabel* lblMonthNext = nullptr;
    QLabel* lblDOW[7] = {};
    QLabel* lblDay[42] = {};

    void cmdDropDown_Click();
    void lblDay_Click(int index);
    void lblMonthNext_Click();
    void lblMonthPrev_Click();

    static constexpr int kWidth = 2175, kClosedHeight = 315, kOpenHeight = 2475;  // twips

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawMonth();
    void applySize();
    void setDropped(bool open);
    void moveMonths(int months);
    bool checkTypedDate();
    void keyPreview(int key);

    bool bDroppedDown = false;
    QDate dtShownMonth;
    QDateTime dtValue;  // invalid: no date
    bool bAutoSelect = true;
    bool sizing_ = false;
};
