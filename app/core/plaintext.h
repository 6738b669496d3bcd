#pragma once
// Text from a log, a server or the web is shown as it stands, never as
// markup: Qt's labels and tooltips guess rich text from a leading tag.

#include <QString>

class QWidget;

namespace modForms {
// Every label of the window that would guess its format shows plain text.
void PlainTextLabels(QWidget* window);
// Such a text for a tooltip: one that Qt would take for markup goes escaped.
QString PlainToolTip(const QString& text);
} // namespace modForms
