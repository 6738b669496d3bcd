#pragma once
// The summary of a saved log picked in the open dialog: what the archive's
// header says (kind, server, events, first and last entry, size, path) and
// the button "&open" that shows it. Modeless; Esc closes it without opening.
// While it is shown, the unpacked archive waits in its staging folder: the
// working files change only when the user presses "&open".

#include "app/logs/engine/archiveio.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class frmOpenFile : public QDialog {
    Q_OBJECT
public:
    explicit frmOpenFile(QWidget* parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *lbFirstEntryIcon, *lbLastEntryIcon;
    QLabel *lbLogfile, *lbServer, *lbRecords, *lbFirstEntry, *lbLastEntry, *lbFileSize, *lbLogfilePath;
    QLabel *Image1, *Image2, *Image3, *imgFirst, *imgLast, *imgFirstEntry, *imgLastEntry;
    QProgressBar* ProgressBar1;
    QPushButton* cmdOpen;

    // What "&open" opens: the staged archive (or, for a text log, the
    // header's file) and the header read from it.
    logarchive::StagedArchive staged;
    QString sourceFile;        // the file chosen in the open dialog
    logarchive::Header header; // its six header lines

    void Form_Load();
    void Form_KeyPress(int& KeyAscii);
    void cmdOpen_Click();
    // Colours of a progress bar (0x00BBGGRR values).
    static void SetProgressbarColor(QProgressBar* bar, uint32_t nForeColor, uint32_t nBackColor);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Gives the path label the lines its text needs; the window grows by
    // as much, about its centre.
    void fitLogfilePath();
};
