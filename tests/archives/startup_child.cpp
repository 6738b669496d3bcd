// Child program of the start-up tests: the program's start-up as the program
// runs it, on a clock a thousand times faster, held at one point while the
// test acts on its windows from outside.
//
// Arguments: the point ("step:" and a step's name, "pass end:" and a pass's
// number, or "shows:" and the class of a window as it shows), optionally
// "then:open" (once the start-up is done, the open command of the main
// window's menu, as the user chooses it), then the program's own command
// line. Each step's name is
// written on standard output as "step <name>" before the step runs. At the
// point the child writes "held <the main window's X window>" and waits,
// processing no events, until a line comes on its standard input. Each window
// that shows is written as "shows <its class> <its title>". Its last line is
// "end <exit code>".
#include "app/core/clock.h"
#include "app/logs/analysis.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/startup.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void hold() {
    say("held " + std::to_string(quint64(mainForm().winId())));
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) say("no line on standard input");
}

class ShownWindows : public QObject {
public:
    std::string point;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            const std::string kind = watched->metaObject()->className();
            say("shows " + kind + " " + static_cast<QWidget*>(watched)->windowTitle().toStdString());
            if (point == "shows:" + kind) hold();
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string point = argv[1];
    int first = 2;
    const bool thenOpen = argc > 2 && std::string(argv[2]) == "then:open";
    if (thenOpen) ++first;
    Clock::SetSpeedFactor(1000);
    ShownWindows shown;
    shown.point = point;
    modMainbas::SetStepObserver([&](const QString& step) {
        if (step == QLatin1String("controls")) qApp->installEventFilter(&shown);
        say("step " + step.toStdString());
        if (point == "step:" + step.toStdString()) hold();
        if (thenOpen && step == QLatin1String("tip of the day"))
            QMetaObject::invokeMethod(qApp, [] { mainForm().mnuOpen->trigger(); }, Qt::QueuedConnection);
    });
    SetPassEndObserver([&](int pass) {
        if (point == "pass end:" + std::to_string(pass)) hold();
    });
    std::vector<char*> args{argv[0]};
    for (int i = first; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    const int code = Main(int(args.size()) - 1, args.data());
    say("end " + std::to_string(code));
    return code;
}
