#include "app/mainwindow/coolbar.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

Coolbar::Coolbar(QWidget* parent) : QToolBar(parent) {
    setObjectName(QStringLiteral("Coolbar1"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(32, 32));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    qApp->installEventFilter(this);
}

QToolButton* Coolbar::AddButton(const QString& key, const QString& caption, const QIcon& icon,
                                bool dropDown) {
    auto* button = new QToolButton(this);
    button->setObjectName(key);
    button->setText(caption);
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setMinimumWidth(84);
    QMenu* menu = nullptr;
    if (dropDown) {
        menu = new QMenu(button);
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    const int index = int(buttons_.size()) + 1;
    connect(button, &QToolButton::clicked, this, [this, index, key] { emit ButtonClick(index, key); });
    if (menu) {
        // The menu had the pointer: once it is gone, the button may still
        // look hovered though the pointer is elsewhere.
        connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, &Coolbar::RefreshHover); });
        connect(menu, &QMenu::triggered, this, [this, index, menu](QAction* action) {
            const int item = int(menu->actions().indexOf(action)) + 1;
            emit MenuButtonClick(index, item, action->data().toString());
        });
    }
    QAction* holder = addWidget(button);
    buttons_.push_back({key, button, holder, menu});
    return button;
}

QToolButton* Coolbar::Button(int index) const {
    return index >= 1 && index <= ButtonCount() ? buttons_[size_t(index - 1)].button : nullptr;
}

QToolButton* Coolbar::Button(const QString& key) const {
    return Button(ButtonIndex(key));
}

int Coolbar::ButtonIndex(const QString& key) const {
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].key.compare(key, Qt::CaseInsensitive) == 0) return int(i) + 1;
    return 0;
}

bool Coolbar::ButtonVisible(int index) const {
    return index >= 1 && index <= ButtonCount() && buttons_[size_t(index - 1)].action->isVisible();
}

void Coolbar::SetButtonVisible(int index, bool visible) {
    if (index >= 1 && index <= ButtonCount()) buttons_[size_t(index - 1)].action->setVisible(visible);
}

QMenu* Coolbar::DropDown(int index) const {
    return index >= 1 && index <= ButtonCount() ? buttons_[size_t(index - 1)].menu : nullptr;
}

void Coolbar::ClearMenu(int index) {
    if (QMenu* menu = DropDown(index)) menu->clear();
}

void Coolbar::AddMenuItem(int index, const QString& key, const QString& caption) {
    QMenu* menu = DropDown(index);
    if (!menu) return;
    if (key.isEmpty() && caption.isEmpty()) {
        menu->addSeparator();
        return;
    }
    QAction* action = menu->addAction(caption);
    action->setData(key);
}

void Coolbar::RefreshHover() {
    for (const Entry& e : buttons_) {
        QToolButton* b = e.button;
        if (!b->testAttribute(Qt::WA_UnderMouse)) continue;
        const bool over = b->isVisible() && b->isEnabled() && b->rect().contains(b->mapFromGlobal(QCursor::pos()));
        if (over) continue;
        b->setAttribute(Qt::WA_UnderMouse, false);
        b->update();
    }
}

void Coolbar::changeEvent(QEvent* event) {
    QToolBar::changeEvent(event);
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::EnabledChange) RefreshHover();
}

bool Coolbar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() == window()) RefreshHover();
    }
    return QToolBar::eventFilter(watched, event);
}
