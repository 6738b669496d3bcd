#pragma once
// The download window: decides from the site's update file between the update
// package and the full setup, fetches it with a Tamblin clsDownload (a new one
// per transfer), checks its minisign signature and hands the verified package
// to the setup starter.
#include "app/core/clock.h"
#include "components/download/clsDownload.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>


class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The progress bar: a filled box and the percentage over it.
class ProgressBox : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBox(QWidget* parent = nullptr);
    int fill() const { return fill_; }       // pixels filled, 0 when empty
    int percent() const { return percent_; } // -1 while nothing is shown
    void draw(int fill, int percent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int fill_ = 0;
    int percent_ = -1;
};

class frmDownload : public QDialog {
    Q_OBJECT
public:
    explicit frmDownload(QWidget* owner = nullptr);
    ~frmDownload() override;

    // Reads the update file and fills the address and the local file.
    void SetUpdateFile();
    // The HTTP proxy for target from the environment (https_proxy or http_proxy
    // by the address's scheme, also in capitals; no_proxy honoured) as
    // "host:port" (port 80 when none is given); empty without a proxy.
    static QString GetProxy(const QUrl& target);
    // The file-name part of an address or path.
    static QString DateiName(const QString& Pfad);
    // Draws the bar for Value between Min and Max, with the percentage when asked.
    static void ShowProgress(ProgressBox* picProgress, qint64 Value, qint64 Min, qint64 Max, bool bShowProzent);

    void Timer1_Timer();
    void cmdDownload_Click();
    void cmdAbort_Click();
    void cmdInstall_Click();
    void FileDownload_Start();
    void FileDownload_Progress(qint64 BytesLoaded, qint64 Filesize);
    void FileDownload_Finished();

    // True while a transfer runs (the close box is gone meanwhile).
    bool transferring() const { return FileDownload != nullptr; }

    // Where the setup starter is looked for (default: "runsetup" beside the
    // program); tests point it elsewhere.
    static QString StarterPath();
    static void SetStarterPath(const QString& path);
    // Without a byte for this long (program clock) a transfer is given up.
    static constexpr qint64 kStallLimitMs = 60000;
    // No package of the program comes near this; a body that passes it (or the
    // length the server announced) is stopped and deleted.
    static constexpr qint64 kPackageLimit = qint64(256) << 20;

    QLineEdit* txtURL;
    QLineEdit* txtLocalFile;
    QLabel* lblStatus;
    ProgressBox* picProgress;
    QPushButton* cmdDownload;
    QPushButton* cmdAbort;
    QPushButton* cmdInstall;
    QGroupBox* Frame1;
    QCheckBox* chkbProxy;
    QLineEdit* txtbProxyServer;
    QLabel* Label1;
    QLineEdit* txtbProxyPort;
    QLabel* Picture1;
    QTimer* Timer1;
    QPointer<clsDownload> FileDownload;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void Form_Load();
    void setStatus(bool bold, const QColor& color, const QString& text);
    void releaseDownload();
    // Brings the close box back, or, while the abort question is open, once
    // it is answered: taking the box away or back shows the window anew,
    // which would put it over its own question.
    void restoreCloseBox();
    // Deletes the file and its signature, shows the failure and says why.
    void refuse(const QString& why);
    // Empty when the local file and its signature beside it are the maker's.
    QString verifyLocalFile() const;
    // The stall limit, on the program clock.
    Clock::LimitTimer stallTimer_;
    bool questionOpen_ = false;  // the abort question waits for an answer
    bool closeBoxPending_ = false;
    QString pendingRefusal_;     // a refusal shown once the question is answered
};
