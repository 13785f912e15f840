#pragma once
// Symbol visibility of the report library Quorbis.
#include <QtCore/qglobal.h>

#if defined(QUORBIS_BUILD)
#define QUORBIS_API Q_DECL_EXPORT
#else
#define QUORBIS_API Q_DECL_IMPORT
#endif
