#include "app/core/registryfault.h"

#include "app/core/modHuntERR31.h"
#include "app/core/uiservices.h"

// A fault of the registry modules' own logic is logged like any other failure
// (error.txt), but the module answers with its neutral result instead of
// raising: a caller that reads a setting never ends in an error box for it.
void reportRegistryFault(const QString& procedureText, int errorNumber, const QString& description,
                         bool showMessage) {
    ErrInfo& err = Err();
    const ErrInfo saved = err;
    err.Clear();
    err.Number = errorNumber;
    err.Source = procedureText;
    err.Description = description;
    try {
        modHuntERR31::ErrorIn(procedureText, ErrValue(), modHuntERR31::kBuildReport);
        modHuntERR31::WriteErrorLog(QStringLiteral("error.txt"));
    } catch (...) {
    }
    if (showMessage) {
        const QString procedure = procedureText.section(QLatin1Char('.'), 1).section(QLatin1Char('('), 0, 0);
        MsgBox(description + QStringLiteral(" (") + procedure + QLatin1Char(')'), vbExclamation,
               QStringLiteral("Error ") + QString::number(errorNumber));
    }
    err = saved;
}
