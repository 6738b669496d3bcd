#pragma once
// The main window's status bar: seven panels addressed by position (from 1)
// or key, each with a text, a picture and a hover tip; or one simple text
// across the whole bar. The date and time panels keep themselves current.
#include <QFrame>
#include <QPixmap>
#include <QStatusBar>
#include <QString>
#include <vector>

class QLabel;
class QTimer;

class StatusPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(int panelIndex READ Index CONSTANT)
public:
    StatusPanel(int index, const QString& key, QWidget* parent);
    int Index() const { return index_; }
    const QString& Key() const { return key_; }
    QString Text() const;
    void setText(const QString& text);
    // Pictures compare by their handle (QPixmap::cacheKey).
    const QPixmap& Picture() const { return picture_; }
    void setPicture(const QPixmap& picture);
    QLabel* textLabel() const { return text_; }
    // The design width (pixels): the panel is never narrower, and grows to
    // its text and picture where the font needs more.
    void setDesignWidth(int width);

signals:
    void pressed();
    void clicked(StatusPanel* panel);
    void doubleClicked(StatusPanel* panel);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int index_;
    QString key_;
    QPixmap picture_;
    QLabel* icon_;
    QLabel* text_;
    int designWidth_ = 0;
    void fitContent();
};

class StatusBar : public QStatusBar {
    Q_OBJECT
public:
    enum BarStyle { Panels = 0, SimpleText = 1 };

    explicit StatusBar(QWidget* parent = nullptr);
    int PanelCount() const { return int(panels_.size()); }
    // Position 1..7; nullptr outside.
    StatusPanel* Panel(int index) const;
    // By key, without regard to case; nullptr when unknown.
    StatusPanel* Panel(const QString& key) const;
    int barStyle() const { return style_; }
    void setBarStyle(int style);
    // Back to the panel style with the texts shown while no log is open:
    // "x/y", "last entry", "first entry", "file size".
    void ShowIdleTexts();
    QString simpleText() const;
    void setSimpleText(const QString& text);
    void setBold(bool bold);
    // Refreshes the date and time panels now.
    void updateClock();

signals:
    void Click();
    void PanelClick(StatusPanel* panel);
    void PanelDblClick(StatusPanel* panel);

protected:
    // A click on the simple text is a click on the bar.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<StatusPanel*> panels_;
    QLabel* simple_;
    QTimer* clock_;
    int style_ = Panels;
    // The release that ends a double click belongs to it: it is no click of
    // its own (else it would take back at once what the double click showed).
    bool releaseEndsDoubleClick_ = false;
    bool takeClick();
};
