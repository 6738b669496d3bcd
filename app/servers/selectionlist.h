#pragma once
// A list box whose selection changes by mouse and by key alike reach one
// signal: `chosen` follows a click on an entry and every key (arrows, page
// keys, Home, End, typed letters) that moves the selection. Changes the
// program makes itself stay quiet; it runs its handler itself after them.
// After a key the focus stays in the list, wherever the handler put it, so
// that the next key moves on.
#include <QKeyEvent>
#include <QListWidget>

class SelectionList : public QListWidget {
    Q_OBJECT
public:
    explicit SelectionList(QWidget* parent = nullptr) : QListWidget(parent) {
        connect(this, &QListWidget::itemClicked, this, &SelectionList::chosen);
    }

signals:
    void chosen();

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int before = currentRow();
        QListWidget::keyPressEvent(event);
        if (currentRow() == before || !currentItem()) return;
        emit chosen();
        setFocus();
    }
};
