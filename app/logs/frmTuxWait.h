#pragma once
// The fetch wait window: a small window that stays in front while a log is
// fetched from a server, with a looping animation and one line of text
// (lbMessage) that shows the pass ("Pass 2/5:  loading logfile...") or the
// failure ("TIMEOUT:  Download failed!!!"). It has no close entry; a double
// click closes it. One shared instance, loaded on first use.
#include <QByteArray>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QFrame;
class QMovie;
class QTimer;

// Writes data unchanged into a new file "~RES<unique>.tmp" that the system
// names in its temporary folder, and returns the file's full path; raises
// when the file cannot be made or written (a part written is removed). The
// wait windows' resSaveDataTemp write their pictures through it.
QString SaveDataToTempFile(const QByteArray& data);

class frmTuxWait : public QWidget {
    Q_OBJECT
public:
    // The shared instance; the first use after an unload loads a new one
    // (placement over the main window, gradient, a new temporary picture file).
    static frmTuxWait& instance();
    static bool isLoaded();
    // Unloads the shared instance (deletes its temporary picture file); does
    // nothing when none is loaded.
    static void Unload();

    // Writes a pass or failure text and repaints the line at once. Loads the
    // window when it is not loaded (the window then still has to be shown).
    static void SetMessage(const QString& text);
    // Tests see every text written through SetMessage (empty: no observer).
    static void SetMessageObserver(std::function<void(const QString&)> observer);

    QLabel* lbMessage = nullptr;
    QLabel* Gif89a1 = nullptr;
    QLabel* lbTempFile = nullptr; // hidden: the path of the temporary picture file
    QFrame* Shape1 = nullptr;
    QFrame* Shape2 = nullptr;
    QFrame* Shape3 = nullptr;
    QTimer* Timer1 = nullptr;

    // Keeps the window in front at its own place and size.
    void Vordergrund();
    // Writes bytes into a new file "~RES....tmp" in the temporary folder and
    // returns its full path (raises when the file cannot be written).
    static QString resSaveDataTemp(const QByteArray& data);
    // Removes (false) or restores (true) the window's close entry.
    void ShowCloseButton(bool show);
    // The tick of Timer1 (never enabled): steps through the five pass texts.
    void Timer1_Timer();

    // The animation's bytes (GIF89a, 42 x 42, 13 frames, looping).
    static QByteArray AnimationData();
    QMovie* animation() const { return movie_; }

protected:
    bool event(QEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    frmTuxWait();
    ~frmTuxWait() override;
    void Form_Load();
    void Form_Unload();

    QMovie* movie_ = nullptr;
    int tag_ = 0;
    bool unloading_ = false;
    static QPointer<frmTuxWait> s_instance;
};
