/*
 * Builds the main window's toolbar from fixed-size tool buttons appended one at a time, keeping
 * for each an entry with its key, the holder action, the separator before it and an optional
 * drop-down menu. A button's position, counted from 1, is its place in that list and never
 * changes, because buttons are only appended. Button clicks and drop-down picks come out as
 * ButtonClick and MenuButtonClick signals carrying the position, the item number and the key. The
 * look comes from one style sheet built from the class colours, and every picture passes through
 * Picture. An application-wide event filter, activation and enablement changes and closing menus
 * all call RefreshHover.
 */
#include "app/mainwindow/coolbar.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

// The toolbar's colours (red, green, blue).
const QColor Coolbar::kGradientTop{0xDD, 0xEC, 0xFE};
const QColor Coolbar::kGradientBottom{0x81, 0xA9, 0xE2};
const QColor Coolbar::kHover{0xFF, 0xDD, 0xA6};
const QColor Coolbar::kToggled{0xFF, 0xC0, 0x6F};
const QColor Coolbar::kPressed{0xFE, 0x80, 0x3E};
const QColor Coolbar::kBorder{0x00, 0x00, 0x80};
const QColor Coolbar::kMenuBack{0xFA, 0xFA, 0xFA};
const QColor Coolbar::kMask{0x00, 0xFF, 0xFF};

namespace {

// A 20-pixel picture over a caption of one 8.25 pt line fills the 40 pixels.
constexpr int kIconSize = 20;

// Builds the style sheet. The arguments fill %1 to %7 in order: gradient top, gradient bottom,
// hover, toggled, pressed, border and menu back; %6 frames every state. The QToolBar#Coolbar1
// rules only match because the constructor sets that object name. The popupMode="1" rule widens
// buttons made with MenuButtonPopup, which is what AddButton sets for a drop-down.
QString lookSheet() {
    const auto c = [](const QColor& colour) { return colour.name(); };
    return QStringLiteral(
               "QToolBar#Coolbar1 { border: none; spacing: 1px; padding: 0px 2px;"
               " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2); }"
               "QToolBar#Coolbar1::separator { width: 2px; margin: 12px 2px;"
               " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #6A8CCB, stop:0.5 #6A8CCB,"
               " stop:0.51 #FFFFFF, stop:1 #FFFFFF); }"
               "QToolBar#Coolbar1 QToolButton { color: black; background: transparent;"
               " border: 1px solid transparent; padding: 1px; }"
               "QToolBar#Coolbar1 QToolButton:hover { background: %3; border-color: %6; }"
               "QToolBar#Coolbar1 QToolButton:checked { background: %4; border-color: %6; }"
               "QToolBar#Coolbar1 QToolButton:pressed { background: %5; border-color: %6; }"
               "QToolBar#Coolbar1 QToolButton:disabled { color: #808080; }"
               "QToolBar#Coolbar1 QToolButton[popupMode=\"1\"] { padding-right: 13px; }"
               "QToolBar#Coolbar1 QToolButton::menu-button { width: 12px; border: 1px solid transparent; }"
               "QToolBar#Coolbar1 QToolButton::menu-button:hover { border-color: %6; }"
               "QToolBar#Coolbar1 QToolButton::menu-button:pressed { background: %5; border-color: %6; }"
               "QMenu { background: %7; border: 1px solid %6; padding: 1px; }"
               "QMenu::item { color: black; background: transparent; border: 1px solid transparent;"
               " padding: 3px 24px 3px 6px; }"
               "QMenu::item:selected { background: %3; border-color: %6; }"
               "QMenu::item:disabled { color: #808080; background: transparent; border-color: transparent; }"
               "QMenu::icon { padding-left: 4px; }"
               "QMenu::separator { height: 1px; background: #C5C5C5; margin: 2px 2px 2px 28px; }")
        .arg(c(Coolbar::kGradientTop), c(Coolbar::kGradientBottom), c(Coolbar::kHover), c(Coolbar::kToggled),
             c(Coolbar::kPressed), c(Coolbar::kBorder), c(Coolbar::kMenuBack));
}

} // namespace

// The families are tried in order and the first installed one is used; the style hint picks a
// sans-serif face when none of them is installed.
QFont Coolbar::CaptionFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    return font;
}

// Example: a caption 60 pixels wide gives max(48, 74) = 74, or 88 with a drop-down; a 20-pixel
// caption is raised to the minimum of 48 (62 with the arrow).
int Coolbar::FittingWidth(const QString& caption, bool dropDown) {
    // A blank's room on either side of the caption inside the frame; the
    // arrow takes the drop-down's padding beside it.
    constexpr int kMinimum = 48, kBeside = 14, kArrow = 14;
    const int text = QFontMetrics(CaptionFont()).horizontalAdvance(caption);
    return std::max(kMinimum, text + kBeside) + (dropDown ? kArrow : 0);
}

// A null picture gives an empty icon.
QIcon Coolbar::Picture(const QPixmap& picture) {
    if (picture.isNull()) return {};
    // ARGB32 holds each pixel as one QRgb, so the mask can be compared exactly; only pixels that
    // equal the mask colour exactly turn fully transparent, so near-cyan pixels stay.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb mask = kMask.rgb();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == mask) line[x] = 0;
    }
    return QIcon(QPixmap::fromImage(std::move(image)));
}

Coolbar::Coolbar(QWidget* parent) : QToolBar(parent) {
    // The style sheet selectors depend on this name.
    setObjectName(QStringLiteral("Coolbar1"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(kIconSize, kIconSize));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setFont(CaptionFont());
    setStyleSheet(lookSheet());
    // The filter is installed on the whole application, so Enter events of every widget reach
    // eventFilter, not only those of the bar's own children.
    qApp->installEventFilter(this);
}

QToolButton* Coolbar::AddButton(const QString& key, const QString& caption, const QIcon& icon, bool dropDown,
                                int width) {
    auto* button = new QToolButton(this);
    button->setObjectName(key);
    button->setText(caption);
    // The icon is rendered at its actual size, at most 64 by 64, then masked; it is drawn at
    // kIconSize.
    button->setIcon(Picture(icon.pixmap(icon.actualSize(QSize(64, 64)))));
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFont(CaptionFont());
    button->setFixedSize(width, kButtonHeight);
    QMenu* menu = nullptr;
    if (dropDown) {
        menu = new QMenu(button);
        menu->setFont(CaptionFont());
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    // The position the signals report: the first button is 1. It is captured by value in the
    // lambdas below.
    const int index = int(buttons_.size()) + 1;
    connect(button, &QToolButton::clicked, this, [this, index, key] { emit ButtonClick(index, key); });
    if (menu) {
        // The menu had the pointer: once it is gone, the button may still
        // look hovered though the pointer is elsewhere.
        connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, &Coolbar::RefreshHover); });
        connect(menu, &QMenu::triggered, this, [this, index, menu](QAction* action) {
            // Separator actions count too: in a menu with A, a separator, then B, picking B
            // reports item 3.
            const int item = int(menu->actions().indexOf(action)) + 1;
            emit MenuButtonClick(index, item, action->data().toString());
        });
    }
    // Every button except the first gets a separator before it; updateSeparators then decides
    // which separators show.
    QAction* separator = buttons_.empty() ? nullptr : addSeparator();
    QAction* holder = addWidget(button);
    buttons_.push_back({key, button, holder, separator, menu});
    updateSeparators();
    return button;
}

QToolButton* Coolbar::Button(int index) const {
    // Out-of-range positions, including the 0 that ButtonIndex returns for an unknown key, give
    // nullptr, so Button(key) of an unknown key is nullptr.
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
    // Visibility is read from the holder action, not from the button widget.
    return index >= 1 && index <= ButtonCount() && buttons_[size_t(index - 1)].action->isVisible();
}

void Coolbar::SetButtonVisible(int index, bool visible) {
    if (index < 1 || index > ButtonCount()) return;
    buttons_[size_t(index - 1)].action->setVisible(visible);
    updateSeparators();
}

// Example: with buttons 1, 2 and 3 and button 2 hidden, the separator before 2 hides and the one
// before 3 shows, leaving one separator between 1 and 3. With button 1 hidden, the separator
// before 2 hides, because nothing is shown before it.
void Coolbar::updateSeparators() {
    bool shownBefore = false;
    for (const Entry& e : buttons_) {
        const bool shown = e.action->isVisible();
        if (e.separator) e.separator->setVisible(shown && shownBefore);
        shownBefore = shownBefore || shown;
    }
}

QMenu* Coolbar::DropDown(int index) const {
    return index >= 1 && index <= ButtonCount() ? buttons_[size_t(index - 1)].menu : nullptr;
}

void Coolbar::ClearMenu(int index) {
    if (QMenu* menu = DropDown(index)) menu->clear();
}

void Coolbar::AddMenuItem(int index, const QString& key, const QString& caption, const QPixmap& picture) {
    QMenu* menu = DropDown(index);
    // A position without a drop-down, or out of range, adds nothing.
    if (!menu) return;
    if (key.isEmpty() && caption.isEmpty()) {
        menu->addSeparator();
        return;
    }
    QAction* action = menu->addAction(caption);
    // The key is stored in the action's data, and the triggered handler in AddButton hands it on
    // as sMenuKey.
    action->setData(key);
    if (!picture.isNull()) action->setIcon(Picture(picture));
}

void Coolbar::RefreshHover() {
    for (const Entry& e : buttons_) {
        QToolButton* b = e.button;
        // Only buttons the toolkit marks as under the mouse are checked; a hidden or disabled
        // button counts as not under the pointer.
        if (!b->testAttribute(Qt::WA_UnderMouse)) continue;
        const bool over = b->isVisible() && b->isEnabled() && b->rect().contains(b->mapFromGlobal(QCursor::pos()));
        if (over) continue;
        b->setAttribute(Qt::WA_UnderMouse, false);
        // Clearing the attribute alone does not repaint, so the button is updated explicitly.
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
        // Only widgets in the bar's own top-level window trigger a refresh; the event is then
        // passed to the base class filter unchanged.
        if (widget->window() == window()) RefreshHover();
    }
    return QToolBar::eventFilter(watched, event);
}
