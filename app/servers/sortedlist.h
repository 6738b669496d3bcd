#pragma once
// The server management's lists keep their entries in alphabetical order
// without regard to case, whatever order they are added in.
#include <QListWidget>

namespace sortedList {

// True when an entry equals name, ignoring case.
inline bool contains(const QListWidget* list, const QString& name) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Adds name at its place in the order; the row it took.
inline int insert(QListWidget* list, const QString& name) {
    int row = 0;
    while (row < list->count() && list->item(row)->text().compare(name, Qt::CaseInsensitive) <= 0)
        ++row;
    list->insertItem(row, name);
    return row;
}

// Takes out the entry that equals name, ignoring case.
inline void remove(QListWidget* list, const QString& name) {
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
            delete list->takeItem(i);
            return;
        }
    }
}

} // namespace sortedList
