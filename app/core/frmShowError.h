#pragma once
// A plain window that shows an error report in a read-only text box. Kept
// beside the error capture for diagnostics; the program's flows use the
// error-report window instead.

#include <QWidget>

class QPlainTextEdit;

class frmShowError : public QWidget {
    Q_OBJECT
public:
    explicit frmShowError(QWidget* parent = nullptr);
    // Shows text in the window (modeless).
    void ErrorReport(const QString& text);
    QString text() const;

private:
    QPlainTextEdit* m_txtError;
};
