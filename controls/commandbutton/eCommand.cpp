#include "controls/commandbutton/eCommand.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>

namespace {

// The library cannot use the program's twips helper (it must not link the
// program), so it keeps the same rule here: 15 twips = 1 pixel.
constexpr int twipsToPixels(int twips) {
    return (twips + 7) / 15;
}
constexpr int kDefaultWidth = twipsToPixels(1215); // 81
constexpr int kDefaultHeight = twipsToPixels(375); // 25

constexpr int kFocusInset = 3;

// The system colour indexes nn of a colour value 0x800000nn and the palette
// role that stands for each on this desktop.
struct SystemColor {
    quint8 index;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};
constexpr SystemColor kSystemColors[] = {
    {0x00, QPalette::Active, QPalette::Button},          // scroll bar
    {0x01, QPalette::Active, QPalette::Window},          // desktop
    {0x02, QPalette::Active, QPalette::Highlight},       // active title bar
    {0x03, QPalette::Inactive, QPalette::Highlight},     // inactive title bar
    {0x04, QPalette::Active, QPalette::Window},          // menu bar
    {0x05, QPalette::Active, QPalette::Base},            // window background
    {0x06, QPalette::Active, QPalette::Shadow},          // window frame
    {0x07, QPalette::Active, QPalette::WindowText},      // menu text
    {0x08, QPalette::Active, QPalette::Text},            // window text
    {0x09, QPalette::Active, QPalette::HighlightedText}, // title bar text
    {0x0A, QPalette::Active, QPalette::Mid},             // active border
    {0x0B, QPalette::Inactive, QPalette::Mid},           // inactive border
    {0x0C, QPalette::Active, QPalette::Dark},            // application workspace
    {0x0D, QPalette::Active, QPalette::Highlight},       // highlight
    {0x0E, QPalette::Active, QPalette::HighlightedText}, // highlight text
    {0x0F, QPalette::Active, QPalette::Button},          // button face
    {0x10, QPalette::Active, QPalette::Dark},            // button shadow
    {0x11, QPalette::Disabled, QPalette::Text},          // grey text
    {0x12, QPalette::Active, QPalette::ButtonText},      // button text
    {0x13, QPalette::Inactive, QPalette::WindowText},    // inactive title bar text
    {0x14, QPalette::Active, QPalette::Light},           // button highlight
    {0x15, QPalette::Active, QPalette::Shadow},          // 3-D dark shadow
    {0x16, QPalette::Active, QPalette::Midlight},        // 3-D light
    {0x17, QPalette::Active, QPalette::ToolTipText},     // tool tip text
    {0x18, QPalette::Active, QPalette::ToolTipBase},     // tool tip background
    {0x1A, QPalette::Active, QPalette::Link},            // hot-tracked item
};

} // namespace

eCommand::eCommand(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent); // paintEvent covers every pixel
    resize(kDefaultWidth, kDefaultHeight);
    // In design the raised edge always shows.
    m_edge = Edge::Raised;
    UpdateAppearance(ApplyBackColor | ApplyCaption | ApplyEnabled | ApplyFont);
}

eCommand::~eCommand() = default;

QSize eCommand::sizeHint() const {
    return {kDefaultWidth, kDefaultHeight};
}

// ---------------------------------------------------------------- properties

int eCommand::setAlwaysHighlighted(bool value) {
    if (!isDesigning()) return ErrorPropertyReadOnly;
    m_alwaysHighlighted = value;
    return 0;
}

void eCommand::setBackColor(quint32 oleColor) {
    m_backColor = oleColor;
    // The edge stays as it is: a new background must not put the raised edge
    // on a button at rest.
    UpdateAppearance(ApplyBackColor);
}

void eCommand::setCaption(const QString& caption) {
    m_caption = caption;
    UpdateAppearance(ApplyCaption);
}

bool eCommand::Enabled() const {
    return !testAttribute(Qt::WA_ForceDisabled);
}

int eCommand::setFocusRect(bool value) {
    if (!isDesigning()) return ErrorPropertyReadOnly;
    m_focusRect = value;
    return 0;
}

void eCommand::setHoverColor(quint32 oleColor) {
    m_hoverColor = oleColor; // used from the next hover on; nothing redrawn
}

// ---------------------------------------------------------- stored properties

void eCommand::load() {
    if (m_loaded) return;
    m_loaded = true;
    UpdateAppearance(ApplyBackColor | ApplyCaption | ApplyEnabled | ApplyFont);
    // The design look goes; at run time the edge shows at rest only when
    // AlwaysHighlighted.
    eraseEdge();
    if (m_alwaysHighlighted) UpdateAppearance(DrawRaisedEdge);
    m_tracking = true;
    trackHover(underMouse());
}

void eCommand::ReadProperties(const PropertyBag& bag) {
    if (m_loaded) return;
    auto find = [&bag](const char* name) -> QVariant {
        for (const auto& [key, value] : bag)
            if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return value;
        return {};
    };
    auto readBool = [&](const char* name, bool fallback) {
        const QVariant v = find(name);
        return v.canConvert<bool>() && v.isValid() ? v.toBool() : fallback;
    };
    auto readColor = [&](const char* name, quint32 fallback) {
        bool ok = false;
        const qlonglong n = find(name).toLongLong(&ok);
        return ok && n >= 0 && n <= 0xFFFFFFFFLL ? quint32(n) : fallback;
    };

    m_alwaysHighlighted = readBool("AlwaysHighlighted", true);
    m_backColor = readColor("BackColor", ColorButtonFace);
    const QVariant caption = find("Caption");
    m_caption = caption.isValid() ? caption.toString() : QStringLiteral("eCommand");
    setEnabled(readBool("Enabled", true));
    m_focusRect = readBool("FocusRect", true);
    const QVariant font = find("Font");
    QFont f;
    if (font.typeId() == QMetaType::QFont)
        setFont(font.value<QFont>());
    else if (font.isValid() && f.fromString(font.toString()))
        setFont(f);
    m_hoverColor = readColor("HoverColor", DefaultHoverColor);
    load();
}

eCommand::PropertyBag eCommand::WriteProperties() const {
    PropertyBag bag;
    if (!m_alwaysHighlighted) bag.append({QStringLiteral("AlwaysHighlighted"), false});
    if (m_backColor != ColorButtonFace) bag.append({QStringLiteral("BackColor"), m_backColor});
    if (m_caption != QLatin1String("eCommand")) bag.append({QStringLiteral("Caption"), m_caption});
    if (!Enabled()) bag.append({QStringLiteral("Enabled"), false});
    if (!m_focusRect) bag.append({QStringLiteral("FocusRect"), false});
    const QFont containerFont = parentWidget() ? parentWidget()->font() : QFont();
    if (font() != containerFont) bag.append({QStringLiteral("Font"), font().toString()});
    if (m_hoverColor != DefaultHoverColor) bag.append({QStringLiteral("HoverColor"), m_hoverColor});
    return bag;
}

// ----------------------------------------------------------------- appearance

QChar eCommand::accessKeyOf(const QString& caption) {
    const QChar amp = QLatin1Char('&');
    for (qsizetype i = caption.size() - 1; i >= 0; --i) {
        if (caption[i] != amp) continue;
        if (i == 0) return caption.size() > 1 ? caption[1] : QChar();
        if (caption[i - 1] == amp) {
            --i; // an "&&" pair stands for a plain ampersand
            continue;
        }
        return i + 1 < caption.size() ? caption[i + 1] : QChar();
    }
    return {};
}

// The caption as shown: "&&" becomes "&", a single "&" disappears.
QString eCommand::displayedText(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) out += caption[++i];
            continue;
        }
        out += caption[i];
    }
    return out;
}

QColor eCommand::colorFromOle(quint32 oleColor, const QPalette& palette) {
    if (oleColor & 0x80000000u) {
        const quint32 index = oleColor & 0xFFu;
        for (const SystemColor& sc : kSystemColors)
            if (sc.index == index) return palette.color(sc.group, sc.role);
        return palette.color(QPalette::Active, QPalette::Button);
    }
    return QColor(int(oleColor & 0xFF), int((oleColor >> 8) & 0xFF), int((oleColor >> 16) & 0xFF));
}

void eCommand::UpdateAppearance(int flags) {
    if (flags & ApplyBackColor) update();
    if (flags & ApplyCaption) {
        setAccessibleName(displayedText(m_caption));
        m_accessKey = accessKeyOf(m_caption);
        if (m_shortcutId != 0) {
            releaseShortcut(m_shortcutId);
            m_shortcutId = 0;
        }
        if (!m_accessKey.isNull())
            m_shortcutId = grabShortcut(QKeySequence::mnemonic(QStringLiteral("&") + m_accessKey));
        update();
    }
    if (flags & ApplyFont) layoutCaption();
    if ((flags & ApplyEnabled) && !isDesigning())
        update(); // the enabled state is the widget's own; the caption greys when painted
    if (flags & DrawRaisedEdge) {
        m_edge = Edge::Raised;
        update();
    }
}

// The caption's box: as tall as a line of the font, centred vertically, one
// pixel in from the left and right.
void eCommand::layoutCaption() {
    const int lineHeight = QFontMetrics(font()).height();
    m_captionRest = QRect(1, height() / 2 - lineHeight / 2, qMax(0, width() - 2), lineHeight);
    update();
}

void eCommand::eraseEdge() {
    m_edge = Edge::None;
    update();
}

void eCommand::showHoverLook() {
    UpdateAppearance(DrawRaisedEdge);
    m_captionColor = m_hoverColor;
    m_captionUnderlined = true;
    m_hover = true;
}

void eCommand::showRestLook() {
    eraseEdge();
    m_captionColor = ColorButtonText;
    m_captionUnderlined = false;
    if (m_alwaysHighlighted) UpdateAppearance(DrawRaisedEdge);
    m_hover = false;
}

// What the cursor poll did: the look changes only when the cursor crosses
// the edge of the button. A disabled button never counts as under the cursor.
void eCommand::trackHover(bool underCursor) {
    if (!m_tracking) return;
    underCursor = underCursor && isEnabled() && isVisible();
    if (underCursor && !m_hover)
        showHoverLook();
    else if (!underCursor && m_hover)
        showRestLook();
}

void eCommand::pressedLook() {
    m_tracking = false;
    m_captionShift = QPoint(1, 1);
    m_edge = Edge::Sunken;
    update();
}

void eCommand::releasedLook(bool underCursor) {
    m_captionShift = QPoint();
    if (underCursor || m_alwaysHighlighted) {
        UpdateAppearance(DrawRaisedEdge);
        m_hover = true;
    } else {
        eraseEdge();
        m_captionColor = ColorButtonText;
        m_captionUnderlined = false;
        m_hover = false;
    }
    m_tracking = true;
    trackHover(underCursor);
}

void eCommand::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    const int w = width();
    const int h = height();
    p.fillRect(rect(), colorFromOle(m_backColor, pal));

    if (m_edge != Edge::None && w > 1 && h > 1) {
        const QColor light = pal.color(QPalette::Active, QPalette::Light);
        const QColor dark = pal.color(QPalette::Active, QPalette::Dark);
        const bool raised = m_edge == Edge::Raised;
        const QColor topLeft = raised ? light : dark;
        const QColor bottomRight = raised ? dark : light;
        p.fillRect(0, 0, w, 1, topLeft);
        p.fillRect(0, 0, 1, h, topLeft);
        p.fillRect(0, h - 1, w, 1, bottomRight);
        p.fillRect(w - 1, 0, 1, h, bottomRight);
    }

    if (m_focusShown && w > 2 * kFocusInset + 1 && h > 2 * kFocusInset + 1) {
        // A dotted rectangle: every other pixel along its outline.
        const int left = kFocusInset, top = kFocusInset;
        const int right = w - kFocusInset - 1, bottom = h - kFocusInset - 1;
        QList<QPoint> dots;
        for (int x = left; x <= right; ++x)
            for (int y : {top, bottom})
                if ((x + y) % 2 == 0) dots.append({x, y});
        for (int y = top + 1; y < bottom; ++y)
            for (int x : {left, right})
                if ((x + y) % 2 == 0) dots.append({x, y});
        p.setPen(pal.color(QPalette::Active, QPalette::ButtonText));
        p.drawPoints(dots.constData(), int(dots.size()));
    }

    QFont captionFont = font();
    captionFont.setUnderline(m_captionUnderlined);
    p.setFont(captionFont);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextSingleLine;
    const QRect box = m_captionRest.translated(m_captionShift);
    if (isEnabled()) {
        p.setPen(colorFromOle(m_captionColor, pal));
        p.drawText(box, flags, m_caption);
    } else {
        // Greyed caption, etched like a disabled label.
        p.setPen(pal.color(QPalette::Active, QPalette::Light));
        p.drawText(box.translated(1, 1), flags, m_caption);
        p.setPen(pal.color(QPalette::Active, QPalette::Dark));
        p.drawText(box, flags, m_caption);
    }
}

// --------------------------------------------------------------------- events

bool eCommand::event(QEvent* e) {
    if (e->type() == QEvent::Shortcut) {
        auto* se = static_cast<QShortcutEvent*>(e);
        if (m_shortcutId != 0 && se->shortcutId() == m_shortcutId) {
            if (!m_loaded || !isEnabled()) return true;
            setFocus(Qt::ShortcutFocusReason);
            if (!se->isAmbiguous()) emit Click(b2kReasonAccessKey);
            return true;
        }
    }
    return QWidget::event(e);
}

void eCommand::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    eraseEdge();
    layoutCaption();
    // A button under the mouse keeps its hover edge through a resize.
    if (m_alwaysHighlighted || isDesigning() || m_hover) UpdateAppearance(DrawRaisedEdge);
}

void eCommand::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    load(); // a button shown before its window loaded it loads itself
}

void eCommand::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    trackHover(false); // a hidden button is under no cursor
}

void eCommand::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    switch (e->type()) {
    case QEvent::FontChange:
        UpdateAppearance(ApplyFont);
        break;
    case QEvent::EnabledChange:
        UpdateAppearance(ApplyEnabled);
        if (!isEnabled() && !m_tracking && m_loaded)
            releasedLook(false); // disabled while held down: no key or button release will come
        trackHover(isEnabled() && underMouse());
        break;
    default:
        break;
    }
}

void eCommand::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    trackHover(true);
}

void eCommand::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    trackHover(false);
}

void eCommand::mousePressEvent(QMouseEvent* e) {
    if (!m_loaded) {
        e->ignore();
        return;
    }
    pressedLook();
    e->accept();
}

void eCommand::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_loaded) {
        e->ignore();
        return;
    }
    const bool inside = rect().contains(e->position().toPoint());
    releasedLook(inside);
    e->accept();
    if (inside && e->button() == Qt::LeftButton) emit Click(b2kReasonMouse);
}

namespace {
bool isClickKey(const QKeyEvent* e) {
    const int key = e->key();
    if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    return (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == 0;
}
} // namespace

void eCommand::keyPressEvent(QKeyEvent* e) {
    if (!m_loaded || !isClickKey(e)) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    // Every press, auto-repeated ones too, clicks; the pressed look stays
    // until the key is really released.
    pressedLook();
    emit Click(b2kReasonKeyboard);
}

void eCommand::keyReleaseEvent(QKeyEvent* e) {
    if (!m_loaded || !isClickKey(e)) {
        QWidget::keyReleaseEvent(e);
        return;
    }
    e->accept();
    if (e->isAutoRepeat()) return;
    releasedLook(underMouse());
}

void eCommand::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    if (m_focusRect) {
        m_focusShown = true;
        update();
    }
}

void eCommand::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    if (m_focusRect) {
        m_focusShown = false;
        update();
    }
    // The key release goes elsewhere once the focus has moved on.
    if (m_loaded && !m_tracking) releasedLook(underMouse());
}
