// Export macro of the Plovette library: only the classes marked with it are
// visible outside libplovette.so (the library is built with hidden visibility).
#pragma once

#include <QtCore/qglobal.h>

#if defined(PLOVETTE_BUILD)
#define PLOVETTE_EXPORT Q_DECL_EXPORT
#else
#define PLOVETTE_EXPORT Q_DECL_IMPORT
#endif
