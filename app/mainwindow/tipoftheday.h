#pragma once
// The tip of the day: tips from a text file ("tips.tdy": one tip per line,
// lines starting with "#" are comments), shown one at a time in a small
// window whose check box says whether a tip appears at start.
#include <QString>
#include <QStringList>

class QWidget;

// Copies the program's own tips to dataFolder/tips.tdy where no tip file is
// there yet (the user's own file stays).
void InstallTipFile(const QString& dataFolder);

class TipOfTheDay {
public:
    // The tip file; the empty text means none.
    void setTipFile(const QString& path);
    const QString& tipFile() const { return file_; }
    // Whether a tip is to be shown at start (kept per user); the setter
    // answers whether it was stored.
    bool showAtStartup() const;
    bool setShowAtStartup(bool show);
    // Shows the next tip (modal over owner); does nothing without tips.
    void ShowTip(QWidget* owner);
    // The tips read from the file.
    QStringList tips() const;

private:
    QString file_;
};
