#pragma once
// The dialog seam's Qt implementation: QMessageBox, QFileDialog, QColorDialog and modal QDialogs.
// The translation between the Windows conventions the program speaks (message-box flags and answer
// codes, "Description|pattern" filters, default extensions, modal results) and Qt is done by the free
// functions below, so that it can be checked without opening a window.
#include "platform/Dialogs.h"
#include "platform/Export.h"

#include <QMessageBox>
#include <QString>

class PLATFORM_WIDGETS_API QtDialogs : public DialogService {
public:
    int messageBox(const QString& text, const QString& caption, int flags) override;
    QString openFileName(const FileDialogRequest& request) override;
    QString saveFileName(const FileDialogRequest& request) override;
    bool chooseColor(int& color) override;
    int execModal(QObject* form) override;
};

// Installs one QtDialogs instance that lives as long as the program.
PLATFORM_WIDGETS_API void InstallQtDialogs();

namespace QtDialogsDetail {

// "Text (*.txt)|*.txt|Alle Dateien|*.*" -> "Text (*.txt);;Alle Dateien (*)". A description that does
// not already end in its patterns gets them appended in brackets; ";" between patterns becomes a blank,
// and "*.*" (every file on Windows) becomes "*". A trailing description without a pattern is dropped.
// shownAsGiven: every description is kept whole and followed by its patterns in brackets, for a dialog
// that hides those (QFileDialog::HideNameFilterDetails) and so shows the description as given.
PLATFORM_WIDGETS_API QString QtFileFilter(const QString& filter, bool shownAsGiven = false);

// The name with "." + defaultExt appended when its file part has no extension (an empty name or
// extension leaves it as it is). A leading dot of defaultExt is ignored.
PLATFORM_WIDGETS_API QString WithDefaultExt(const QString& fileName, const QString& defaultExt);

// The buttons of the flags' button code (0 OK, 1 OK+Cancel, 2 Abort+Retry+Ignore, 3 Yes+No+Cancel,
// 4 Yes+No, 5 Retry+Cancel; any other code gives OK) in their order on the box.
PLATFORM_WIDGETS_API QList<QMessageBox::StandardButton> MessageBoxButtons(int flags);
// The icon of the flags (16 critical, 32 question, 48 warning, 64 information, else none).
PLATFORM_WIDGETS_API QMessageBox::Icon MessageBoxIcon(int flags);
// The default button: the first, or the second/third with 0x100/0x200 in the flags when there is one.
PLATFORM_WIDGETS_API QMessageBox::StandardButton MessageBoxDefaultButton(int flags);
// The button that Escape and closing the box stand for: Cancel where there is one, No for Yes+No,
// OK for an OK-only box, Abort for Abort+Retry+Ignore.
PLATFORM_WIDGETS_API QMessageBox::StandardButton MessageBoxEscapeButton(int flags);
// The answer code of a button (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No; 2 otherwise).
PLATFORM_WIDGETS_API int MessageBoxAnswer(QMessageBox::StandardButton button);

// The modal result of a finished QDialog::exec(): Accepted -> 1 (OK), Rejected -> 2 (Cancel), any
// other code that done() gave is the result itself.
PLATFORM_WIDGETS_API int ModalResultOf(int execResult);

}  // namespace QtDialogsDetail
