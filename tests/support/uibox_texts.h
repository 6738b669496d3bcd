#pragma once
// The texts of the boxes the program asked to show since the record was
// last cleared, in order.
#include "app/core/uiservices.h"

#include <QStringList>

inline QStringList uiBoxTexts() {
    QStringList texts;
    for (const UiRequest& r : uiRecord())
        texts << r.text;
    return texts;
}
