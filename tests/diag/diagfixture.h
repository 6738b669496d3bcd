#pragma once
// The fixture roots of the diagnostic's kernel facts.
#include <QString>

inline QString diagRoot(const char* name) {
    return QStringLiteral(ZHQ_TEST_FIXTURES "/diag/") + QLatin1String(name);
}


