/*
 * Turns a plain widget into a link by installing this object as its event filter. The filter
 * paints the caption itself, swaps the text colour on Enter and Leave, and opens the target on a
 * left-button release inside the widget. setHyperlabel must come before InitHyperLabel, because
 * layout and painting read the bound box. hovering_ and normalColor_ carry the caption's own
 * colour from Enter to Leave, and visited_, set by Click, picks the hover colour of the next
 * Enter.
 */
#include "app/info/cHyperLabel.h"

#include "app/core/shellutils.h"
#include "app/core/windowutils.h"
#include "platform/shell/shell.h"

#include <QCoreApplication>
#include <algorithm>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
bool startsWithNoCase(const QString& text, QLatin1String prefix) {
    return text.startsWith(prefix, Qt::CaseInsensitive);
}
} // namespace

cHyperLabel::cHyperLabel(QObject* parent) : QObject(parent) {}

void cHyperLabel::setHyperlabel(QWidget* box) {
    // The filter is removed from the previous box, so its events stop reaching this object once
    // another box is bound.
    if (box_) box_->removeEventFilter(this);
    box_ = box;
    if (box_) {
        box_->installEventFilter(this);
        box_->setAttribute(Qt::WA_Hover, false);
    }
}

QColor cHyperLabel::textColor() const {
    return box_ ? box_->palette().color(QPalette::WindowText) : QColor();
}

void cHyperLabel::InitHyperLabel() {
    if (!box_) return;
    // The floor is applied on every call, so a margin set below 30 beforehand is raised here and
    // stays raised.
    MarginX = std::max(MarginX, 30);
    MarginY = std::max(MarginY, 30);
    QFont font = box_->font();
    font.setUnderline(true);
    box_->setFont(font);
    const QFontMetrics metrics(font);
    // The height is one line of the underlined font plus MarginY converted to pixels; the width is
    // left to relayout.
    box_->resize(box_->width(), metrics.height() + twipsToPixels(MarginY));
    // The current weight is passed on, so initialising never changes whether the caption is bold.
    relayout(font.bold());
}

// Width from the caption in the given weight; the box keeps its centre. The
// shift is the width change halved toward zero, as a resize by hand would.
void cHyperLabel::relayout(bool bold) {
    QFont font = box_->font();
    font.setBold(bold);
    box_->setFont(font);
    const int oldWidth = box_->width();
    const int newWidth = QFontMetrics(font).horizontalAdvance(LinkCaption) + twipsToPixels(MarginX);
    // The integer division truncates toward zero: widening from 100 to 121 pixels moves x left by
    // 10, and narrowing from 121 to 100 moves it right by 10.
    box_->setGeometry(box_->x() - (newWidth - oldWidth) / 2, box_->y(), newWidth, box_->height());
    box_->update();
}

QString cHyperLabel::Target() const {
    if (LinkURL.isEmpty()) return {};
    if (LinkType == 0 && !startsWithNoCase(LinkURL, QLatin1String("http://")) &&
        !startsWithNoCase(LinkURL, QLatin1String("https://")))
        return QStringLiteral("http://") + LinkURL;
    if (LinkType == 1 && !startsWithNoCase(LinkURL, QLatin1String("mailto:")))
        return QStringLiteral("mailto:") + LinkURL;
    return LinkURL;
}

void cHyperLabel::Click() {
    const QString target = Target();
    if (target.isEmpty()) return;
    bool opened;
    // The prefix is tested on the finished target, so a type-2 link written as "mailto:..." also
    // goes to the mail opener.
    if (startsWithNoCase(target, QLatin1String("mailto:")))
        opened = zhq::shell::openMail(QUrl(target, QUrl::StrictMode));
    else
        opened = modMainbas::URLGoTo(box_ ? box_->window() : nullptr, target);
    // visited_ is overwritten on each click, so a failed open clears an earlier visited state.
    visited_ = opened;
    // Leave resets hovering_, so the next Enter saves the normal colour again and shows the
    // visited hover colour.
    if (visited_) Leave();
    QCoreApplication::processEvents();
}

void cHyperLabel::Enter() {
    // Without this guard, a second Enter would save the hover colour as normalColor_, and Leave
    // could never restore the real one.
    if (!box_ || hovering_) return;
    hovering_ = true;
    normalColor_ = textColor();
    QPalette palette = box_->palette();
    palette.setColor(QPalette::WindowText, visited_ ? VisitedHoverColor : HoverColor);
    box_->setPalette(palette);
    if (BoldOnHover) relayout(true);
    box_->update();
}

void cHyperLabel::Leave() {
    if (!box_ || !hovering_) return;
    hovering_ = false;
    QPalette palette = box_->palette();
    palette.setColor(QPalette::WindowText, normalColor_);
    box_->setPalette(palette);
    if (BoldOnHover) relayout(false);
    box_->update();
}

void cHyperLabel::paint() {
    QPainter painter(box_);
    painter.setFont(box_->font());
    painter.setPen(textColor());
    const QFontMetrics metrics(box_->font());
    painter.drawText(twipsToPixels(TextLeft), twipsToPixels(TextTop) + metrics.ascent(), LinkCaption);
}

bool cHyperLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != box_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint:
        paint();
        // Returning true keeps the widget from painting itself; only the caption drawn here is
        // shown.
        return true;
    case QEvent::Enter:
        Enter();
        break;
    case QEvent::Leave:
        Leave();
        break;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The release is consumed for every button; only a left-button release inside the box
        // counts as a click.
        if (mouse->button() == Qt::LeftButton && box_->rect().contains(mouse->position().toPoint())) Click();
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void SetUpInfoLink(cHyperLabel& link, QWidget* box, const QString& caption, int linkType, const QString& url) {
    // The font and palette are set before binding, so InitHyperLabel measures the 8-point face,
    // and Enter saves this dark blue as the normal colour.
    box->setCursor(Qt::PointingHandCursor);
    QFont font = box->font();
    font.setPointSize(8);
    font.setBold(false);
    box->setFont(font);
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 192));
    box->setPalette(palette);
    link.setHyperlabel(box);
    link.MarginY = 80;
    link.MarginX = 350;
    link.LinkCaption = caption;
    link.LinkType = linkType;
    link.LinkURL = url;
    link.TextLeft = 0;
    link.TextTop = 0;
    link.BoldOnHover = false;
    link.InitHyperLabel();
    link.HoverColor = Qt::black;
    link.VisitedHoverColor = Qt::black;
}
