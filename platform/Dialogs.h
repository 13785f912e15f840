#pragma once
// The one seam through which the program asks the user: message boxes, file, colour and modal forms.
// The program installs the Qt implementation (platform/QtDialogs.h); tests install a scripted double
// that answers in order and records every text.
// Message boxes keep the codes of the original platform:
//   flags = buttons (0 OK, 1 OK+Cancel, 2 Abort+Retry+Ignore, 3 Yes+No+Cancel, 4 Yes+No, 5 Retry+Cancel,
//   and our own 8 Abort+Ignore, the pair of the class library's warning dialogs) + icon (16 error,
//   32 question, 48 warning, 64 information); answers 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes,
//   7 No.
#include "platform/Export.h"
#include <QString>
#include <QStringList>

class QObject;

namespace Mb {
enum : int {
    Ok = 0, OkCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5, AbortIgnore = 8,
    IconError = 16, IconQuestion = 32, IconWarning = 48, IconInformation = 64,
    ButtonMask = 0x0F, IconMask = 0xF0,
};
enum Answer : int { IdOk = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5, IdYes = 6, IdNo = 7 };
}  // namespace Mb

// Modal results of forms, as the original platform numbers them.
namespace Mr {
enum : int { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
}

// A file open or save request. The filter is in the form "Text (*.txt)|*.txt|Alle Dateien|*.*".
struct FileDialogRequest {
    QString title;
    QString filter;
    QString initialDir;
    QString fileName;          // proposed name
    QString defaultExt;        // "txt": added when the chosen name has no extension
    bool overwritePrompt = false;
};

class PLATFORM_API DialogService {
public:
    virtual ~DialogService();
    // A message box; returns the answer code.
    virtual int messageBox(const QString& text, const QString& caption, int flags) = 0;
    // The chosen file, or an empty text when cancelled.
    virtual QString openFileName(const FileDialogRequest& request) = 0;
    virtual QString saveFileName(const FileDialogRequest& request) = 0;
    // Colour dialog on a colour 0x00BBGGRR; true and the new colour when confirmed.
    virtual bool chooseColor(int& color) = 0;
    // Shows a form modally (a QDialog); returns its modal result.
    virtual int execModal(QObject* form) = 0;
};

namespace Dialogs {

// The installed service (a fallback that writes boxes to stderr and cancels everything when none is).
PLATFORM_API DialogService& Service();
// Installs a service (not owned); null restores the fallback. Returns the one it replaces.
PLATFORM_API DialogService* Install(DialogService* service);
// Whether a service is installed (false while the fallback answers).
PLATFORM_API bool Installed();

// The application's title, caption of its message boxes ("Pelvane Demo").
PLATFORM_API QString ApplicationTitle();
PLATFORM_API void SetApplicationTitle(const QString& title);

// The platform's plain message box: application title, OK button.
PLATFORM_API void ShowMessage(const QString& text);
// The application's message box: application title as caption and the given flags.
PLATFORM_API int ApplicationMessageBox(const QString& text, int flags);
// A message box with its own caption.
PLATFORM_API int MessageBox(const QString& text, const QString& caption, int flags);

}  // namespace Dialogs
