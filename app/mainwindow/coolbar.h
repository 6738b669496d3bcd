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
    // Gives each button the hover look exactly when the pointer is over it.
    // A button left while another window had the input (the fetch's progress
    // window) never hears of it and would keep its hover look.
    void RefreshHover();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Entry {
        QString key;
        QToolButton* button;
        QAction* action; // the toolbar's action holding the button (visibility)
        QMenu* menu;
    };
    std::vector<Entry> buttons_;
};
