#pragma once

// Faults of the registry modules' own logic (a negative root index, a value
// that does not convert, a byte out of range) are run-time errors like any
// other: the operation adds its call-stack line, with its argument values, and
// hands the fault on to its caller, whose handler reports it. Failures of the
// hive itself (a key that does not open, a write that does not land) are
// never raised here: they are the operations' results.

#include "app/core/modHuntERR31.h"

#include <QVariant>

// Raises a fault of a registry operation with the number's standard text.
// With typedOperation (a modRegistryAdvFN operation's name, "SetKeyValue")
// the user first sees that module's box: the text + " (" + the name + ")",
// title "Error " + the number, exclamation icon, OK. The operations above it
// in the chain add their call-stack lines without a second box.
[[noreturn]] void RaiseRegistryFault(int32_t number, const char* typedOperation = nullptr);

// A stored value's text as an argument of the report. A secret shows as
// {secret} whatever its parameter's name: a sealed login record, a master
// password hash, and anything written under the value name "Security".
ErrValue RegistryText(const QString& text, const QString& valueName = QString());
// A tagged value as an argument: texts as above, numbers as numbers, byte
// and other arrays as {Array}, nothing as {Empty}.
ErrValue RegistryTagged(const QVariant& value, const QString& valueName);

// Runs the body of a registry operation. A fault in it, or one handed up by
// an operation it called, gets the operation's identity text and the values
// args() gives (built only then) and goes on to the caller.
template <class Args, class Body>
auto RegistryOperation(const char* identity, Args&& args, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        modHuntERR31::ErrorIn(QString::fromLatin1(identity), args(), modHuntERR31::kInner);
        throw; // not reached: ErrorIn raises again
    }
}
