#pragma once
// Paints a picture centred behind the rows of any item view (the grid's
// background while no log is shown).
#include <QObject>
#include <QPixmap>
#include <QPointer>

class QAbstractScrollArea;

class GridBackground : public QObject {
    Q_OBJECT
public:
    explicit GridBackground(QAbstractScrollArea* view);
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractScrollArea> view_;
    QPixmap picture_;
};
