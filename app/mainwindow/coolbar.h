#pragma once
// The main window's toolbar: buttons by position (from 1) and key, some with a
// drop-down menu whose entries carry keys of their own.
#include <QToolBar>
#include <vector>

class QAction;
class QMenu;
class QToolButton;

class Coolbar : public QToolBar {
    Q_OBJECT
public:
    explicit Coolbar(QWidget* parent = nullptr);

    // Adds a button; with a drop-down, clicking its arrow opens the menu.
    QToolButton* AddButton(const QString& key, const QString& caption, const QIcon& icon,
                           bool dropDown = false);
    int ButtonCount() const { return int(buttons_.size()); }
    QToolButton* Button(int index) const;
    QToolButton* Button(const QString& key) const;
    int ButtonIndex(const QString& key) const;
    bool ButtonVisible(int index) const;
    void SetButtonVisible(int index, bool visible);
    // Drop-down entries of a button, each with a key (empty key: separator).
    QMenu* DropDown(int index) const;
    void ClearMenu(int index);
    void AddMenuItem(int index, const QString& key, const QString& caption);

signals:
    // nButton from 1, the button's key.
    void ButtonClick(int nButton, const QString& sKey);
    // nMenuItem from 1 among the entries of that button's drop-down.
    void MenuButtonClick(int nButton, int nMenuItem, const QString& sMenuKey);

public:
    // Takes the hover look from each button the pointer is not over. A button
    // the pointer reached or left while another window or a drop-down had the
    // input (the fetch's progress window, a list's or a button's own menu)
    // never hears that the pointer left and would keep its hover look. Runs
    // when the bar's window or enablement changes, when a drop-down closes,
    // and when the pointer enters any other control of the bar's window. The
    // look is never given here: the toolkit gives it when the pointer enters.
    void RefreshHover();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QString key;
        QToolButton* button;
        QAction* action; // the toolbar's action holding the button (visibility)
        QMenu* menu;
    };
    std::vector<Entry> buttons_;
};
