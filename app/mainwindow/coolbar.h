#pragma once
// The main window's toolbar: buttons by position (from 1) and key, some with a
// drop-down menu whose entries carry keys of their own. Its look: a light to
// dark blue gradient, buttons and menus framed in dark blue, orange shades
// for a button under the pointer, toggled on or pressed, separators between
// the buttons, and pictures whose cyan (the mask colour) is see-through.
#include <QColor>
#include <QToolBar>
#include <vector>

class QAction;
class QMenu;
class QToolButton;

class Coolbar : public QToolBar {
    Q_OBJECT
public:
    explicit Coolbar(QWidget* parent = nullptr);

    // The look's colours.
    static const QColor kGradientTop, kGradientBottom, kHover, kToggled, kPressed, kBorder, kMenuBack, kMask;
    static constexpr int kDefaultWidth = 100;
    static constexpr int kButtonHeight = 40;
    // The captions' and menus' font: a small sans-serif face at the size the
    // buttons' captions are laid out for, so none is cut.
    static QFont CaptionFont();
    // A picture as the bar draws it: the mask colour see-through.
    static QIcon Picture(const QPixmap& picture);

    // The width of a button that shows its whole caption in CaptionFont,
    // with room for the drop-down arrow; no narrower than the picture needs.
    static int FittingWidth(const QString& caption, bool dropDown);

    // Adds a button (width in pixels, 40 high); with a drop-down, clicking
    // its arrow opens the menu.
    QToolButton* AddButton(const QString& key, const QString& caption, const QIcon& icon,
                           bool dropDown = false, int width = kDefaultWidth);
    int ButtonCount() const { return int(buttons_.size()); }
    QToolButton* Button(int index) const;
    QToolButton* Button(const QString& key) const;
    int ButtonIndex(const QString& key) const;
    bool ButtonVisible(int index) const;
    void SetButtonVisible(int index, bool visible);
    // Drop-down entries of a button, each with a key (empty key: separator).
    QMenu* DropDown(int index) const;
    void ClearMenu(int index);
    void AddMenuItem(int index, const QString& key, const QString& caption,
                     const QPixmap& picture = QPixmap());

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
        QAction* action;    // the toolbar's action holding the button (visibility)
        QAction* separator; // the separator before the button (none before the first)
        QMenu* menu;
    };
    // A separator stands between two shown buttons only.
    void updateSeparators();
    std::vector<Entry> buttons_;
};
