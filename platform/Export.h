#pragma once
// Symbol visibility of the two platform shared libraries.
#include <QtCore/qglobal.h>

#if defined(PLATFORM_BUILD)
#define PLATFORM_API Q_DECL_EXPORT
#else
#define PLATFORM_API Q_DECL_IMPORT
#endif

#if defined(PLATFORM_WIDGETS_BUILD)
#define PLATFORM_WIDGETS_API Q_DECL_EXPORT
#else
#define PLATFORM_WIDGETS_API Q_DECL_IMPORT
#endif
