// Kestrim, the setup diagnostic: writes kestrim.txt into the program's data
// folder, silently ("/s", "/silent") or with its window.
#include "diag/Display.h"
#include "diag/engine/Messages.h"
#include "diag/engine/PrinterInfos.h"
#include "diag/frmKestrim.h"

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    // The printer query runs in a process of its own, which a print server
    // that never answers may hold until Kestrim kills it: Kestrim started
    // for the query alone does nothing else.
    if (argc == 2 && std::strcmp(argv[1], kestrim::PrinterInfos::kQueryArgument) == 0)
        return kestrim::PrinterInfos::RunQuery();
    // Only a display that answers is handed on (DisplaySetup); the X
    // server's check stays connected until Qt has connected.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(argv[i]);
    kestrim::DisplaySetup displays(arguments);
    std::vector<char*> qtArgv{argv[0]};
    for (QByteArray& argument : arguments)
        qtArgv.push_back(argument.data());
    qtArgv.push_back(nullptr);
    int qtArgc = int(qtArgv.size()) - 1;
    QApplication app(qtArgc, qtArgv.data());
    kestrim::PrinterInfos::setQueryProgram(QCoreApplication::applicationFilePath());
    displays.qtConnected();
    displays.qtStarted();
    // The command line is what Qt leaves of it: Qt's own arguments are no
    // words of Kestrim's ("/s -style fusion" is a silent run).
    QStringList words;
    for (int i = 1; i < qtArgc; ++i)
        words.append(QString::fromLocal8Bit(qtArgv[size_t(i)]));
    const QString commandLine = words.join(QLatin1Char(' '));
    // Without a display the report is written as a silent run writes it.
    const bool noDisplay = !frmKestrim::HasRealScreen();
    const bool silent = noDisplay || frmKestrim::IsSilent(commandLine);
    frmKestrim window(silent ? QStringLiteral("/s") : commandLine);
    // Where a display answers, the boxes show, in a silent run too: the box
    // for a missing dependency list holds the run until it is closed. Without
    // a display what a box would say only stays in the report.
    if (!noDisplay) {
        kestrim::setMessageHook([&window](const kestrim::Message& m) {
            QMessageBox box(window.isVisible() ? &window : nullptr);
            box.setWindowTitle(m.title);
            box.setText(QString(m.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            box.setIcon(m.icon == kestrim::MessageIcon::Information ? QMessageBox::Information
                        : m.icon == kestrim::MessageIcon::Critical  ? QMessageBox::Critical
                        : m.icon == kestrim::MessageIcon::Exclamation ? QMessageBox::Warning
                                                                      : QMessageBox::NoIcon);
            box.exec();
        });
    }
    if (silent) {
        const bool written = window.CreateReport();
        if (noDisplay && !frmKestrim::IsSilent(commandLine))
            std::fprintf(stderr, "kestrim: no display; the report %s %s\n",
                         written ? "was written to" : "could not be written to",
                         window.reportPath().toLocal8Bit().constData());
        return written ? 0 : 1;
    }
    window.show();
    return app.exec();
}
