#pragma once
// Symbol visibility of the report engine.
#include <QtCore/qglobal.h>

#if defined(QUORBIS_ENGINE_BUILD)
#define QUORBIS_ENGINE_API Q_DECL_EXPORT
#else
#define QUORBIS_ENGINE_API Q_DECL_IMPORT
#endif

