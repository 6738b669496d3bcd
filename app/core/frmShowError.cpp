/*
 * Builds a top-level window holding one read-only, fixed-width, unwrapped text box; ErrorReport
 * fills it and brings it forward, and text() reads back what the box shows.
 */
#include "app/core/frmShowError.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

frmShowError::frmShowError(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmShowError"));
    setWindowTitle(QStringLiteral(" Talvenor"));
    m_txtError = new QPlainTextEdit(this);
    m_txtError->setObjectName(QStringLiteral("txtError"));
    m_txtError->setReadOnly(true);
    m_txtError->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_txtError->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_txtError);
    resize(760, 420);
}

void frmShowError::ErrorReport(const QString& text) {
    QString shown = text;
    // Each CRLF pair becomes a single newline before the text reaches the box.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_txtError->setPlainText(shown);
    show();
    // raise also brings a window that is already open to the front.
    raise();
}

QString frmShowError::text() const {
    return m_txtError->toPlainText();
}
