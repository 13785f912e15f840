/*
 * Finds the running program's file and folder and the temporary folders. ProgramFolder uses the
 * folder set for testing first, then QCoreApplication, then the directory of ProgramFile, which
 * resolves /proc/self/exe when no application exists. PrivateTempFolder keeps one QTemporaryDir
 * per process and makes it again inside TempFolder when TEMP changes or the folder vanishes.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

namespace {
QString g_programFolder;

// A function-local static, so the directory object exists from the first call until normal program
// end, when QTemporaryDir removes the folder with its contents.
std::unique_ptr<QTemporaryDir>& privateDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
}  // namespace

namespace Paths {

QString ProgramFile()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString ProgramFolder()
{
    if (!g_programFolder.isEmpty())
        return g_programFolder;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(ProgramFile()).absolutePath();
}

void SetProgramFolderForTesting(const QString& folder)
{
    g_programFolder = folder;
}

QString TempFolder()
{
    const QString env = qEnvironmentVariable("TEMP");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    return QDir::tempPath();
}

QString PrivateTempFolder()
{
    std::unique_ptr<QTemporaryDir>& dir = privateDir();
    // Made again when TEMP has changed or the folder was removed under us.
    if (dir && (!dir->isValid() || !QFileInfo(dir->path()).isDir()
                || QFileInfo(dir->path()).absolutePath() != QFileInfo(TempFolder() + "/x").absolutePath()))
        dir.reset();
    if (!dir) {
        QDir().mkpath(TempFolder());
        // QTemporaryDir replaces the trailing XXXXXX with random characters, so each process gets
        // a folder of its own.
        auto made = std::make_unique<QTemporaryDir>(TempFolder() + QStringLiteral("/Pelvane-XXXXXX"));
        if (!made->isValid())
            return {};
        // QTemporaryDir makes it 0700 already; say so explicitly.
        QFile::setPermissions(made->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        dir = std::move(made);
    }
    return dir->path();
}

}  // namespace Paths
