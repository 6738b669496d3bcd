// eCommand: a flat, owner-drawn command button for dialog windows.
//
// At rest it shows its caption on its background colour (with a thin raised
// edge when AlwaysHighlighted); under the mouse it shows the raised edge and
// the caption underlined in HoverColor; while pressed (any mouse button, Space
// or Enter) a thin sunken edge with the caption one pixel right and down; with
// the focus a dotted rectangle three pixels inside. Click(reason) tells whether
// the primary mouse button, the caption's access key (Alt+key) or Space/Enter
// caused it.
//
// Life cycle: a window creates the button (the defaults of a new instance
// apply), sets its design values, then calls load() (or ReadProperties()); a
// button that is shown unloaded loads itself. Until then it is "in design":
// the raised edge always shows and the mouse is not tracked. After the load,
// AlwaysHighlighted and FocusRect are read-only: their setters return
// ErrorPropertyReadOnly and keep the value.
//
// Colours are 32-bit values: 0x80000000 | index picks a system colour (the
// palette role that gives it, e.g. 0x8000000F button face, 0x80000012 button
// text); any other value is 0x00BBGGRR.
//
// Enabled and Font are the widget's own enabled state and font (the font
// defaults to the parent's), so QWidget::setEnabled and QWidget::setFont work
// as usual. Not thread-safe: GUI thread only, like every widget.
#pragma once

#include "controls/commandbutton/plovette_global.h"

#include <QFont>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QWidget>

class PLOVETTE_EXPORT eCommand : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool AlwaysHighlighted READ AlwaysHighlighted WRITE setAlwaysHighlighted)
    Q_PROPERTY(quint32 BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QFont Font READ Font WRITE setFont)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(bool FocusRect READ FocusRect WRITE setFocusRect)
    Q_PROPERTY(quint32 HoverColor READ HoverColor WRITE setHoverColor)

public:
    enum b2kClickReason : qint32 {
        b2kReasonMouse = 0,     // click of the primary button on the control
        b2kReasonAccessKey = 1, // the caption's access key
        b2kReasonKeyboard = 2,  // Space or Enter
    };
    Q_ENUM(b2kClickReason)

    // Run-time error of a property that may only be set before the load.
    static constexpr int ErrorPropertyReadOnly = 383;

    // Colour values: 0x00BBGGRR is a colour of its own, 0x800000nn the
    // desktop's system colour nn (button face, button text, ...).
    static constexpr quint32 ColorButtonFace = 0x8000000Fu;
    static constexpr quint32 ColorButtonText = 0x80000012u;
    static constexpr quint32 DefaultHoverColor = 0x00C00000u;

    // Flag bits of UpdateAppearance, handled in the order 2, 4, 16, 8, 1.
    enum AppearanceFlag : int {
        DrawRaisedEdge = 1,
        ApplyBackColor = 2,
        ApplyCaption = 4,
        ApplyEnabled = 8,
        ApplyFont = 16,
    };

    // Stored properties as name/value pairs, in their fixed order.
    using PropertyBag = QList<QPair<QString, QVariant>>;

    // A new instance: 1215 x 375 twips, the defaults, UpdateAppearance(30).
    explicit eCommand(QWidget* parent = nullptr);
    ~eCommand() override;

    bool AlwaysHighlighted() const { return m_alwaysHighlighted; }
    // 0, or ErrorPropertyReadOnly after the load (value kept).
    int setAlwaysHighlighted(bool value);

    quint32 BackColor() const { return m_backColor; }
    void setBackColor(quint32 oleColor);

    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);

    QFont Font() const { return font(); }

    // The stored Enabled value: the widget's own enabled flag, whatever its
    // parent's state. Set through QWidget::setEnabled.
    bool Enabled() const;

    bool FocusRect() const { return m_focusRect; }
    // 0, or ErrorPropertyReadOnly after the load (value kept).
    int setFocusRect(bool value);

    // Takes effect from the next time the mouse enters the button.
    quint32 HoverColor() const { return m_hoverColor; }
    void setHoverColor(quint32 oleColor);

    // The load of the stored properties: UpdateAppearance(30), the raised
    // edge when AlwaysHighlighted, hover tracking on. Loading twice is a no-op.
    void load();
    bool isLoaded() const { return m_loaded; }

    // Reads "AlwaysHighlighted", "BackColor", "Caption", "Enabled",
    // "FocusRect", "Font", "HoverColor" (each with its default when missing
    // or unreadable), then load(). Does nothing once loaded.
    void ReadProperties(const PropertyBag& bag);
    // The same names in the same order; a value equal to its default is
    // left out.
    PropertyBag WriteProperties() const;

    // The access key that Caption gives, or a null QChar.
    QChar accessKey() const { return m_accessKey; }

    // The access key of a caption: scanned from its end, the last "&" not
    // part of an "&&" pair names the character after it; "&&" alone and a
    // trailing "&" give none.
    static QChar accessKeyOf(const QString& caption);

    // The caption as the button shows it: "&&" gives "&", a single "&" only
    // marks the access key.
    static QString displayedText(const QString& caption);

    // The colour a colour value (0x00BBGGRR, or 0x800000nn for a system
    // colour) stands for under a palette.
    static QColor colorFromOle(quint32 oleColor, const QPalette& palette);

    QSize sizeHint() const override;

signals:
    void Click(eCommand::b2kClickReason ClickReason);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    enum class Edge { None, Raised, Sunken };

    void UpdateAppearance(int flags);
    void layoutCaption();
    void eraseEdge();
    void showHoverLook();
    void showRestLook();
    void trackHover(bool underCursor);
    void pressedLook();
    void releasedLook(bool underCursor);
    bool isDesigning() const { return !m_loaded; }

    // Properties.
    bool m_alwaysHighlighted = true;
    quint32 m_backColor = ColorButtonFace;
    QString m_caption = QStringLiteral("eCommand");
    bool m_focusRect = true;
    quint32 m_hoverColor = DefaultHoverColor;

    // Drawing state.
    Edge m_edge = Edge::None;
    bool m_focusShown = false;
    bool m_hover = false;
    quint32 m_captionColor = ColorButtonText;
    bool m_captionUnderlined = false;
    QRect m_captionRest;   // the caption's box as laid out by the last resize
    QPoint m_captionShift; // (1, 1) while pressed
    bool m_resizedOnce = false;

    // Input state.
    bool m_loaded = false;
    bool m_tracking = false; // hover tracking (stops while pressed)
    QChar m_accessKey;
    int m_shortcutId = 0;
};
