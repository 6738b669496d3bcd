/*
 * Keeps outside text from being rendered as Qt markup in labels and tooltips.
 */
#include "app/core/plaintext.h"

#include <QLabel>
#include <QTextDocument>

namespace modForms {

void PlainTextLabels(QWidget* window) {
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->textFormat() == Qt::AutoText) label->setTextFormat(Qt::PlainText);
}

QString PlainToolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

} // namespace modForms
