/*
 * Shared support for the fuzz targets: a registry keyed by name that RegisterFuzzTarget fills
 * during static initialization, a reporter that prints a broken invariant and aborts, a temporary
 * folder per process for inputs that must be read from disk, and a dialog service that answers
 * every prompt on its own. In libFuzzer builds it also creates an offscreen QApplication before
 * any input runs, and QuietDialogs installs the quiet service on its first call only.
 */
#include "fuzz/FuzzTarget.h"

#include "platform/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

std::map<std::string, FuzzFunction>& FuzzTargets();

std::map<std::string, FuzzFunction>& FuzzTargets()
{
    // A function-local static is built on first use, so registrations from other files' static
    // initializers never reach the map before it exists.
    static std::map<std::string, FuzzFunction> targets;
    return targets;
}

bool RegisterFuzzTarget(const char* name, FuzzFunction function)
{
    // A duplicate name replaces the earlier function; the true result lets the call initialize a
    // static bool.
    FuzzTargets()[name] = function;
    return true;
}

void FuzzFail(const char* file, int line, const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", detail.toLocal8Bit().constData());
    // abort does not flush stdio buffers, so without this the message could be lost.
    std::fflush(stderr);
    std::abort();
}

namespace Fuzz {

namespace {
QString Folder()
{
    // Made once per process; QTemporaryDir fills the XXXXXX with a unique suffix and removes the
    // folder when it is destroyed at exit.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pelvane-fuzz-XXXXXX"));
    return dir.path();
}

class Quiet : public DialogService {
public:
    int messageBox(const QString&, const QString&, int flags) override
    {
        // Each button set gets the answer that declines or skips, e.g. YesNo gets No and
        // RetryCancel gets Cancel; any other set gets OK.
        switch (flags & Mb::ButtonMask) {
        case Mb::AbortRetryIgnore:
        case Mb::AbortIgnore:
            return Mb::IdIgnore;
        case Mb::YesNoCancel:
        case Mb::YesNo:
            return Mb::IdNo;
        case Mb::RetryCancel:
            return Mb::IdCancel;
        default:
            return Mb::IdOk;
        }
    }
    QString openFileName(const FileDialogRequest&) override { return {}; }
    QString saveFileName(const FileDialogRequest&) override { return {}; }
    bool chooseColor(int&) override { return false; }
    int execModal(QObject*) override { return Mr::Cancel; }
};
}  // namespace

QString FilePath(const QString& name)
{
    return Folder() + u'/' + name;
}

QString WriteFile(const QString& name, const QByteArray& bytes)
{
    const QString path = FilePath(name);
    QFile f(path);
    // A short write fails just like a failed open, so a target is never handed a path with partial
    // content.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        FuzzFail(__FILE__, __LINE__, "the fuzz folder cannot be written", path);
    return path;
}

DialogService& QuietService()
{
    static Quiet quiet;
    return quiet;
}

void QuietDialogs()
{
#ifdef PELVANE_LIBFUZZER
    static bool installed = false;
    if (!installed) {
        Dialogs::Install(&QuietService());
        installed = true;
    }
#endif
}

}  // namespace Fuzz

#ifdef PELVANE_LIBFUZZER
// The libFuzzer programs need an application object for widgets; offscreen, without a display.
// Qt gets an argument list of its own, so that it never takes one of libFuzzer's.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Must be set before the QApplication is constructed, which is when the platform plugin is
    // chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps referring to argc and argv for its whole lifetime.
    static int count = 1;
    static char name[] = "pelvane-fuzz";
    static char* arguments[] = {name, nullptr};
    // Never destroyed: libFuzzer leaves through exit(), and Qt must not tear down its widgets then.
    static QApplication* app = new QApplication(count, arguments);
    (void)app;
    return 0;
}
#endif
