#pragma once
// The console window: the output of one information command as plain text in
// a fixed-pitch font, light on black, under a one-line headline. A click or
// Up/Down (with or without Shift) marks the whole row of the caret; Esc
// closes the window from any of its controls.

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;

class frmLinuxConsole : public QDialog {
    Q_OBJECT
public:
    explicit frmLinuxConsole(QWidget* owner = nullptr);

    // Fills the window from an output file: nBlankLines empty rows, then the
    // file's lines (ended by LF, CR LF or a lone CR; a file that ends in a LF
    // without CR gets an empty row after its last line), a line saying where
    // the output was cut, then sNote (if any) after an empty row. With
    // bGridHeadline the file's first line becomes the headline (it stays the
    // first row of the text too).
    void Fill(const QString& sTextFile, int nBlankLines, const QString& sHeadline, bool bGridHeadline,
              const QString& sNote = QString());

    // The row (from 1) of the caret, or of the selection's start.
    int GetCurrentLine() const;
    // The column (from 1) of the selection's start.
    int GetCurrentCol() const;
    // Selects the caret's whole row, from its end back to its start (the
    // caret ends at the row's start).
    void MarkupCurrentRow();
    int TotalRows() const;
    // The text of a row (from 1), whatever its length.
    QString GetRowContent(int nLine) const;
    // Positions, counted from 1, of a row's first character and of the place
    // just after its last one; 0 for a row the text does not have.
    int RowBegin(int nLine) const;
    int RowEnd(int nLine) const;

    QLabel* lbHeadline = nullptr;
    QPlainTextEdit* Text1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Form_KeyPress(int keyAscii);
};

namespace modLinux {

// Shows the console for an output file modally over the main window, its
// title the selected server; returns when the user has closed it. sNote is
// shown below the output (a command that failed or did not finish).
void ShowLinuxConsole(const QString& sTextFile, int nBlankLines, const QString& sHeadline, bool bGridHeadline,
                      const QString& sNote = QString());

// Tests look at the shown console: the observer runs once the window is up;
// the window closes after it unless the observer closed it already.
void SetConsoleObserver(std::function<void(frmLinuxConsole&)> observer);

} // namespace modLinux
