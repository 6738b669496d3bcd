#include "app/core/registryfault.h"

#include <QtGlobal>

void reportRegistryFault(const QString& procedureText, const QString& description, bool showMessage) {
    Q_UNUSED(showMessage);
    qWarning("%s: %s", qPrintable(procedureText), qPrintable(description));
}
