/*
 * Routes every request to the user through one process-wide service pointer, and a built-in
 * responder answers while none is installed. Install swaps the pointer without taking ownership.
 * The helpers without their own caption use the set title, else the application name.
 */
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <cstdio>

DialogService::~DialogService() = default;

namespace {

// Without an installed service nobody can answer: boxes go to stderr, everything is cancelled.
class FallbackDialogs : public DialogService {
public:
    int messageBox(const QString& text, const QString& caption, int flags) override
    {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(caption), qPrintable(text));
        // Only the button bits choose the answer: flags 48 (warning, OK) give IdOk, flags 1
        // (OK+Cancel) give IdCancel.
        const int buttons = flags & Mb::ButtonMask;
        return buttons == Mb::Ok ? Mb::IdOk : Mb::IdCancel;
    }
    QString openFileName(const FileDialogRequest&) override { return {}; }
    QString saveFileName(const FileDialogRequest&) override { return {}; }
    bool chooseColor(int&) override { return false; }
    int execModal(QObject*) override { return Mr::Cancel; }
};

FallbackDialogs g_fallback;
DialogService* g_service = nullptr;
QString g_title;

}  // namespace

namespace Dialogs {

DialogService& Service()
{
    // The fallback stands in whenever the pointer is null, so callers always get a usable
    // reference.
    return g_service ? *g_service : g_fallback;
}

DialogService* Install(DialogService* service)
{
    DialogService* old = g_service;
    g_service = service;
    return old;
}

bool Installed()
{
    return g_service != nullptr;
}

QString ApplicationTitle()
{
    // An empty title counts as unset, so SetApplicationTitle with empty text brings back the
    // application name.
    if (!g_title.isEmpty())
        return g_title;
    return QCoreApplication::applicationName();
}

void SetApplicationTitle(const QString& title)
{
    g_title = title;
}

void ShowMessage(const QString& text)
{
    Service().messageBox(text, ApplicationTitle(), Mb::Ok);
}

int ApplicationMessageBox(const QString& text, int flags)
{
    return Service().messageBox(text, ApplicationTitle(), flags);
}

int MessageBox(const QString& text, const QString& caption, int flags)
{
    return Service().messageBox(text, caption, flags);
}

}  // namespace Dialogs
