#pragma once

#include <QString>

// Where the registry modules and the settings tree report a fault of their own
// logic (a bad argument, an overflow, a failed conversion). procedureText is
// the procedure's error text, such as "Registry.Reg_GetValue(KeyIndex%,SubKey,Name)";
// showMessage asks for the message box that the typed-access module shows
// before handing the error on. Registry failures themselves are never
// reported here: they are results.
void reportRegistryFault(const QString& procedureText, const QString& description, bool showMessage = false);
