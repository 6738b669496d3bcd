#pragma once
// What the two parts of the setup starter share: where its helpers are, the
// package check and the start of a child that is waited for.
#include "platform/minisign/minisign.h"

#include <QByteArray>
#include <QString>

namespace runsetup {

// No package of the program comes near this; a larger file is no package of it.
constexpr qint64 kPackageLimit = qint64(1) << 30;
constexpr qint64 kSignatureLimit = 64 * 1024;

// The full path of a helper (pkexec, apt-get): /usr/bin in the shipped
// starter, the starter's own folder in the tests' build.
QByteArray helperPath(const char* name);

// Empty when the package and the signature text are the maker's update for
// this installation, else why not.
QString checkPackage(const QString& path, const QByteArray& signature);

// Prints "runsetup: text" on standard error; returns 1.
int fail(const QString& text);
QString systemError();

struct ChildEnd {
    bool started = false;
    int exitCode = -1; // -1 when a signal ended it
    int signal = 0;
    bool succeeded() const { return started && exitCode == 0; }
};
// Runs program with args (args[0] is the program) as a child of this
// process and waits for its end. With errors, the child's standard error
// goes there (its last 64 KiB); without, the child shares this one's.
ChildEnd runChild(const QList<QByteArray>& args, QByteArray* errors = nullptr);

// The install step that pkexec runs as root.
int install(const QString& package);

} // namespace runsetup
