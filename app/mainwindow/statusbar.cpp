/*
 * Builds the status bar's seven panels from a fixed design table and turns their mouse signals
 * into the bar's Click, PanelClick and PanelDblClick signals. Each panel is a framed row holding a
 * 16x16 picture label and a plain-text label. A one-second timer refreshes the date and time
 * panels. The panels' handlers and the bar's own share the flag releaseEndsDoubleClick_: presses
 * clear it, a double click sets it, and takeClick consumes it. This way the release that follows a
 * double click raises no click.
 */
#include "app/mainwindow/statusbar.h"

#include "app/logs/engine/text1252.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QTime>
#include <QTimer>

#include <utility>

StatusPanel::StatusPanel(int index, const QString& key, QWidget* parent)
    : QFrame(parent), index_(index), key_(key), icon_(new QLabel(this)), text_(new QLabel(this)) {
    setObjectName(key);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 1, 3, 1);
    layout->setSpacing(4);
    icon_->setFixedSize(16, 16);
    icon_->hide();
    layout->addWidget(icon_);
    layout->addWidget(text_, 1);
    text_->setTextFormat(Qt::PlainText);
}

QString StatusPanel::Text() const {
    return text_->text();
}

void StatusPanel::setText(const QString& text) {
    // The text passes through displayCut before it is shown, so Text() returns the label's text as
    // shown, not the text that was given.
    text_->setText(logtext::displayCut(text));
    fitContent();
}

void StatusPanel::setDesignWidth(int width) {
    designWidth_ = width;
    fitContent();
}

void StatusPanel::fitContent() {
    // Only panels with a design width get a minimum, the larger of that width and the layout's
    // hint. For example, a width of 110 and a hint of 130 give 130.
    if (designWidth_ > 0) setMinimumWidth(std::max(designWidth_, layout()->sizeHint().width()));
}

void StatusPanel::setPicture(const QPixmap& picture) {
    picture_ = picture;
    // picture_ keeps the picture unscaled, while the label shows a 16x16 copy with its aspect
    // kept. A null picture hides the label.
    icon_->setPixmap(
        picture.isNull() ? QPixmap() : picture.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon_->setVisible(!picture.isNull());
    fitContent();
}

void StatusPanel::mousePressEvent(QMouseEvent* event) {
    // The panel keeps its presses, so that their releases come back to it.
    event->setAccepted(event->button() == Qt::LeftButton);
    if (event->button() == Qt::LeftButton) emit pressed();
}

void StatusPanel::mouseReleaseEvent(QMouseEvent* event) {
    // Other buttons get QFrame's default handling.
    if (event->button() != Qt::LeftButton) return QFrame::mouseReleaseEvent(event);
    emit clicked(this);
}

void StatusPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QFrame::mouseDoubleClickEvent(event);
    emit doubleClicked(this);
}

namespace {
struct PanelDesign {
    const char* key;
    const char* text;
    const char* tip;
    int width; // 0 = takes the remaining room
};
// The design texts and tips; the date and time panels are filled by the clock.
const PanelDesign kPanels[] = {
    {"EntryPos", "x/y", " selected event / total events ", 140},
    {"LastEntry", "last entry", "", 150},
    {"FirstEntry", "first entry", "", 150},
    {"FileSize", "file size", " file size ", 110},
    {"Tips", "", " tips and status information... ", 0},
    {"SystemDate", "", " system date ", 100},
    {"SystemTime", "", " system time ", 80},
};
} // namespace

StatusBar::StatusBar(QWidget* parent)
    : QStatusBar(parent), simple_(new QLabel(this)), clock_(new QTimer(this)) {
    setObjectName(QStringLiteral("StatusBar1"));
    setSizeGripEnabled(false);
    int index = 1;
    for (const PanelDesign& design : kPanels) {
        // Positions count from 1 in table order, so EntryPos is 1 and SystemTime is 7.
        auto* panel = new StatusPanel(index++, QString::fromLatin1(design.key), this);
        panel->setText(QString::fromLatin1(design.text));
        panel->setToolTip(QString::fromLatin1(design.tip));
        if (design.width > 0) panel->setDesignWidth(design.width);
        // Stretch 0 keeps the fixed panels at their size; only Tips (width 0) takes the remaining
        // room.
        addWidget(panel, design.width > 0 ? 0 : 1);
        connect(panel, &StatusPanel::clicked, this, [this](StatusPanel* p) {
            // A release that ends a double click yields neither Click nor PanelClick.
            if (!takeClick()) return;
            emit Click();
            emit PanelClick(p);
        });
        // A new press starts afresh, also where a dialog took the last release.
        connect(panel, &StatusPanel::pressed, this, [this] { releaseEndsDoubleClick_ = false; });
        connect(panel, &StatusPanel::doubleClicked, this, [this](StatusPanel* p) {
            releaseEndsDoubleClick_ = true;
            emit PanelDblClick(p);
        });
        panels_.push_back(panel);
    }
    simple_->setTextFormat(Qt::PlainText);
    // A long message shows what fits; it never widens the window.
    simple_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(simple_, 1);
    // Stays hidden until setBarStyle(SimpleText) shows it.
    simple_->hide();
    // Fills in the date and time at once instead of a second later.
    updateClock();
    connect(clock_, &QTimer::timeout, this, &StatusBar::updateClock);
    clock_->start(1000);
}

bool StatusBar::takeClick() {
    // Returns false and clears the flag when it was set. After a double click, the next release is
    // dropped and the one after it counts again.
    return !std::exchange(releaseEndsDoubleClick_, false);
}

void StatusBar::mousePressEvent(QMouseEvent* event) {
    // Like the panel press: only left presses are accepted, and they clear the flag so that a
    // fresh click counts.
    event->setAccepted(event->button() == Qt::LeftButton);
    if (event->button() == Qt::LeftButton) releaseEndsDoubleClick_ = false;
}

void StatusBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QStatusBar::mouseReleaseEvent(event);
    if (takeClick()) emit Click();
}

StatusPanel* StatusBar::Panel(int index) const {
    if (index < 1 || index > PanelCount()) return nullptr;
    // Index 1 is panels_[0].
    return panels_[size_t(index - 1)];
}

StatusPanel* StatusBar::Panel(const QString& key) const {
    for (StatusPanel* panel : panels_)
        if (panel->Key().compare(key, Qt::CaseInsensitive) == 0) return panel;
    return nullptr;
}

void StatusBar::setBarStyle(int style) {
    // Any value other than SimpleText falls back to Panels.
    style_ = style == SimpleText ? SimpleText : Panels;
    for (StatusPanel* panel : panels_)
        panel->setVisible(style_ == Panels);
    simple_->setVisible(style_ == SimpleText);
}

QString StatusBar::simpleText() const {
    return simple_->text();
}

void StatusBar::setSimpleText(const QString& text) {
    simple_->setText(logtext::displayCut(text));
}

void StatusBar::setBold(bool bold) {
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}

void StatusBar::updateClock() {
    const QLocale locale;
    const QString date = locale.toString(QDate::currentDate(), QLocale::ShortFormat);
    const QString time = locale.toString(QTime::currentTime(), QLocale::ShortFormat);
    // Slots 5 and 6 are the sixth and seventh design entries, SystemDate and SystemTime. A text is
    // set only when it changed, so the per-second tick leaves unchanged panels alone.
    if (panels_[5]->Text() != date) panels_[5]->setText(date);
    if (panels_[6]->Text() != time) panels_[6]->setText(time);
}

void StatusBar::ShowIdleTexts() {
    setBarStyle(Panels);
    // Panels 1 to 4 always exist, because the constructor makes all seven.
    Panel(1)->setText(QStringLiteral("x/y"));
    Panel(2)->setText(QStringLiteral("last entry"));
    Panel(3)->setText(QStringLiteral("first entry"));
    Panel(4)->setText(QStringLiteral("file size"));
}
