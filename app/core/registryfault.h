#pragma once

#include <QString>

// Run-time error numbers of the faults the registry modules can meet.
inline constexpr int kErrOverflow = 6;
inline constexpr int kErrSubscriptOutOfRange = 9;
inline constexpr int kErrTypeMismatch = 13;

// Where the registry modules and the settings tree report a fault of their own
// logic (a bad argument, an overflow, a failed conversion). procedureText is
// the procedure's error text, such as "Registry.Reg_GetValue(KeyIndex%,SubKey,Name)".
// With showMessage the user first sees a message box of the typed-access
// module: text description + " (" + the procedure's name + ")", title
// "Error " + errorNumber, exclamation icon, OK. Registry failures themselves
// are never reported here: they are results.
void reportRegistryFault(const QString& procedureText, int errorNumber, const QString& description,
                         bool showMessage = false);
