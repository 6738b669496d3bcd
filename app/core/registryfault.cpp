#include "app/core/registryfault.h"

#include <QtGlobal>

void reportRegistryFault(const QString& procedureText, int errorNumber, const QString& description,
                         bool showMessage) {
    Q_UNUSED(showMessage);
    qWarning("%s: error %d: %s", qPrintable(procedureText), errorNumber, qPrintable(description));
}
