#pragma once
// Export macro of the Tamblin download library: everything else stays hidden.
#include <QtCore/qglobal.h>

#if defined(TAMBLIN_BUILD)
#define TAMBLIN_EXPORT Q_DECL_EXPORT
#else
#define TAMBLIN_EXPORT Q_DECL_IMPORT
#endif
