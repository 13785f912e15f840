#pragma once
// The program's folder and file, and the folders for temporary files.
#include "platform/Export.h"
#include <QString>

namespace Paths {

// The folder of the running program (beside it: PVLang.ini, VXPVdefault.ini, PVGeneral.ini, manual.pdf).
PLATFORM_API QString ProgramFolder();
// The running program's full path.
PLATFORM_API QString ProgramFile();
// Tests point the program folder elsewhere; an empty text restores the real one.
PLATFORM_API void SetProgramFolderForTesting(const QString& folder);

// The TEMP folder: the environment variable TEMP when set and not empty, else the system's.
PLATFORM_API QString TempFolder();
// A folder only this user may enter (0700), made inside TempFolder() on first use for this process
// and removed with everything in it when the process ends normally.
// Empty when it cannot be made.
PLATFORM_API QString PrivateTempFolder();

}  // namespace Paths
