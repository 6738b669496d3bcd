#pragma once
// The question before one online source lookup. Each button writes its answer
// ("yes", "no", "configure") into the details window's tag and closes; the
// close box writes nothing.

#include <QDialog>

class QLabel;
class QPushButton;

class frmCodConnect : public QDialog {
    Q_OBJECT
public:
    explicit frmCodConnect(QWidget* owner = nullptr);

    QLabel* lbQuestion;
    QPushButton* cmdYes;
    QPushButton* cmdNo;
    QPushButton* cmdConfigure;
    QLabel* lbStatement;
    QLabel* lbDataProtection;

private:
    void answer(const QString& identity, const QString& text);
};

// The host name of the maker's web site, shown in the two statements.
QString MakerHostName();
