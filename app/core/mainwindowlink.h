#pragma once
// What the lowest floor needs of the main window: the lock's owner window and
// lock elements, the program's end, and the corner controls the geometry
// restore places. The main window installs its link when it is built and takes
// it away when it goes; without one these calls find no window and do nothing.
class QWidget;

class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;
    virtual QWidget* window() = 0;
    // The lock picture, the lock button's caption, its menu entry and the
    // site, server and log-file lists in their locked / unlocked state.
    virtual void showLockState(bool locked) = 0;
    // Ends the program through the window's own shut-down.
    virtual void shutDown() = 0;
    // The close-log picture and button, the lock picture and the lock button.
    struct CornerControls {
        QWidget* picCloseLogfile = nullptr;
        QWidget* cmdCloseLogfile = nullptr;
        QWidget* picLockStatus = nullptr;
        QWidget* cmdKey = nullptr;
    };
    virtual CornerControls cornerControls() = 0;
};

// nullptr takes the link away.
void SetMainWindowLink(MainWindowLink* link);
MainWindowLink* mainWindowLink();
