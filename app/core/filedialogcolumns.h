#pragma once
// The columns of a file dialog's detail view (name, size, type, date) kept as
// wide as their texts, for every folder the dialog shows: the toolkit's own
// widths cut long names and dates. A shown dialog grows to show them without
// scrolling, as far as its screen allows.

class QFileDialog;

void FitFileDialogColumns(QFileDialog& dialog);
