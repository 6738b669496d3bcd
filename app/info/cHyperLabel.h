#pragma once
// Turns a plain box into a hyperlink: the box is sized to its underlined
// caption, the caption changes colour (and, if asked, weight) while the mouse
// is over it, and a click opens the target through the desktop shell.
// Lengths (margins, text position) are twips; colours are QColors.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class cHyperLabel : public QObject {
    Q_OBJECT
public:
    explicit cHyperLabel(QObject* parent = nullptr);

    int MarginX = 50;
    int MarginY = 50;
    QString LinkCaption;
    QColor HoverColor{0, 0, 255};
    QString LinkURL;
    int LinkType = 0; // 0 web, 1 mail, anything else: the URL as it stands
    bool BoldOnHover = true;
    int TextLeft = 0;
    int TextTop = 0;
    QColor VisitedHoverColor{192, 0, 192};

    // The box that shows the link. The object watches its events but does not
    // own it.
    void setHyperlabel(QWidget* box);
    QWidget* Hyperlabel() const { return box_; }

    // Lays the box out around its caption (keeping its centre) and draws it.
    // Margins below 30 are raised to 30.
    void InitHyperLabel();

    // What a click opens: LinkURL with the web or mail prefix added when it
    // lacks one (any case counts as present). Empty when LinkURL is.
    QString Target() const;
    // The click: opens Target(); the link counts as visited unless the shell
    // reports that nothing was opened.
    void Click();
    // Mouse entering and leaving the box.
    void Enter();
    void Leave();

    bool visited() const { return visited_; }
    bool hovering() const { return hovering_; }
    // The colour the caption is drawn in now.
    QColor textColor() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout(bool bold);
    void paint();

    QPointer<QWidget> box_;
    bool visited_ = false;
    bool hovering_ = false;
    QColor normalColor_;
};

// The links of the information windows: a small, plain, dark blue caption with
// the hand pointer, margins of 350 x 80 twips, no bold on hover, black while
// hovered. Binds `box` to `link` and lays it out.
void SetUpInfoLink(cHyperLabel& link, QWidget* box, const QString& caption, int linkType, const QString& url);
