/*
 * Shows the program's message boxes, file dialogs, color picker and modal forms through Qt, after
 * the pure functions of QtDialogsDetail have translated the program's flags, filters and
 * extensions. messageBox takes its buttons, icon, default and escape button from the flag bits and
 * maps the clicked button back to an answer code. The file dialogs turn the bar-separated filter
 * into Qt's ";;" form and append the default extension to the chosen name; saving asks again until
 * the user accepts an overwrite or cancels. InstallQtDialogs registers one static instance with
 * Dialogs.
 */
#include "platform/QtDialogs.h"

#include "platform/Errors.h"
#include "platform/Widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Button codes beyond the ones the program uses, as the Windows message box knows them.
enum : int { DefaultButton2 = 0x100, DefaultButton3 = 0x200 };

// The innermost open modal dialog is the parent, so a new dialog stacks above it; otherwise the
// active window, which may be null.
QWidget* ParentWidget()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

// Qt's default suffix takes no leading dot: ".txt" and "txt" both give "txt", and an empty
// extension stays empty.
QString FileDialogSuffix(const QString& defaultExt)
{
    return defaultExt.startsWith(QLatin1Char('.')) ? defaultExt.mid(1) : defaultExt;
}

// Patterns of a "Description|pattern" filter entry in Qt's spelling.
QStringList QtPatterns(const QString& patterns)
{
    // Patterns may be separated by semicolons, commas or blanks; SkipEmptyParts drops the empty
    // pieces that "*.a; *.b" leaves between them.
    static const QRegularExpression separators(QStringLiteral("[;, ]"));
    QStringList result;
    for (const QString& p : patterns.split(separators, Qt::SkipEmptyParts))
        result << (p == QLatin1String("*.*") ? QStringLiteral("*") : p);
    return result;
}

}  // namespace

namespace QtDialogsDetail {

QString QtFileFilter(const QString& filter, bool shownAsGiven)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Parts come in description/pattern pairs; with parts "A|*.a|B" the loop stops after the first
    // pair because 2 + 1 is not below 3, so the lone trailing description is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QStringList patterns = QtPatterns(parts[i + 1]);
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        const QString patternText = patterns.join(QLatin1Char(' '));
        if (shownAsGiven) {
            // The dialog shows what stands before the last brackets; the patterns in them select.
            entries << (description.isEmpty() ? patternText : description) + QStringLiteral(" (") + patternText + u')';
            continue;
        }
        // "Text (*.txt)" already names its patterns; keep it and only respell them.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open >= 0 && description.endsWith(QLatin1Char(')'))
            && QtPatterns(description.mid(open + 1, description.size() - open - 2)) == patterns)
            description = description.left(open).trimmed();
        entries << (description.isEmpty() ? patternText : description + QStringLiteral(" (") + patternText + u')');
    }
    return entries.join(QStringLiteral(";;"));
}

QString WithDefaultExt(const QString& fileName, const QString& defaultExt)
{
    const QString ext = FileDialogSuffix(defaultExt);
    if (fileName.isEmpty() || ext.isEmpty())
        return fileName;
    // lastIndexOf gives -1 when there is no slash, so mid(0) takes the whole name as its file
    // part.
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const QString base = fileName.mid(slash + 1);
    // Traced with defaultExt "txt": "a/b.c/name" has base "name" without a dot and gives
    // "a/b.c/name.txt"; "name." gives "name.txt"; ".cfg" has its dot at 0, counted as no
    // extension, and gives ".cfg.txt".
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < base.size() - 1)
        return fileName;   // has an extension
    if (dot > 0)           // "name." : the dot is already there
        return fileName + ext;
    return fileName + u'.' + ext;
}

QList<QMessageBox::StandardButton> MessageBoxButtons(int flags)
{
    // Only the ButtonMask bits choose the set, so icon and default-button bits in the same flags
    // do not disturb it.
    switch (flags & Mb::ButtonMask) {
    case Mb::OkCancel:
        return {QMessageBox::Ok, QMessageBox::Cancel};
    case Mb::AbortRetryIgnore:
        return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case Mb::AbortIgnore:
        return {QMessageBox::Abort, QMessageBox::Ignore};
    case Mb::YesNoCancel:
        return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case Mb::YesNo:
        return {QMessageBox::Yes, QMessageBox::No};
    case Mb::RetryCancel:
        return {QMessageBox::Retry, QMessageBox::Cancel};
    default:
        return {QMessageBox::Ok};
    }
}

QMessageBox::Icon MessageBoxIcon(int flags)
{
    switch (flags & Mb::IconMask) {
    case Mb::IconError:
        return QMessageBox::Critical;
    case Mb::IconQuestion:
        return QMessageBox::Question;
    case Mb::IconWarning:
        return QMessageBox::Warning;
    case Mb::IconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButton MessageBoxDefaultButton(int flags)
{
    const QList<QMessageBox::StandardButton> buttons = MessageBoxButtons(flags);
    qsizetype index = 0;
    // DefaultButton3 wins when both default bits are set.
    if (flags & DefaultButton3)
        index = 2;
    else if (flags & DefaultButton2)
        index = 1;
    // Every case of MessageBoxButtons gives at least one button, so front() is valid; YesNo with
    // DefaultButton3 asks for index 2 of two buttons and falls back to Yes.
    return index < buttons.size() ? buttons[index] : buttons.front();
}

QMessageBox::StandardButton MessageBoxEscapeButton(int flags)
{
    // Checked in the order Cancel, No, Abort: Yes+No+Cancel escapes to Cancel rather than No, and
    // Abort+Ignore to Abort.
    const QList<QMessageBox::StandardButton> buttons = MessageBoxButtons(flags);
    if (buttons.contains(QMessageBox::Cancel))
        return QMessageBox::Cancel;
    if (buttons.contains(QMessageBox::No))
        return QMessageBox::No;
    if (buttons.contains(QMessageBox::Abort))
        return QMessageBox::Abort;
    return QMessageBox::Ok;
}

int MessageBoxAnswer(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok:
        return Mb::IdOk;
    case QMessageBox::Cancel:
        return Mb::IdCancel;
    case QMessageBox::Abort:
        return Mr::Abort;
    case QMessageBox::Retry:
        return Mr::Retry;
    case QMessageBox::Ignore:
        return Mr::Ignore;
    case QMessageBox::Yes:
        return Mb::IdYes;
    case QMessageBox::No:
        return Mb::IdNo;
    default:
        return Mb::IdCancel;
    }
}

int ModalResultOf(int execResult)
{
    switch (execResult) {
    case QDialog::Accepted:
        return Mr::Ok;
    case QDialog::Rejected:
        return Mr::Cancel;
    // Codes that done() gives other than Accepted and Rejected pass through unchanged, so a form
    // can return its own modal result.
    default:
        return execResult;
    }
}

}  // namespace QtDialogsDetail

using namespace QtDialogsDetail;

int QtDialogs::messageBox(const QString& text, const QString& caption, int flags)
{
    QMessageBox box(MessageBoxIcon(flags), caption, text, QMessageBox::NoButton, ParentWidget());
    // Texts come from files and user input: never rendered as markup.
    box.setTextFormat(Qt::PlainText);
    for (QMessageBox::StandardButton b : MessageBoxButtons(flags))
        box.addButton(b);
    box.setDefaultButton(MessageBoxDefaultButton(flags));
    box.setEscapeButton(MessageBoxEscapeButton(flags));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // clickedButton is null when the box closes without a button press, for example through the
    // window's close control; that counts as the escape button's answer.
    return MessageBoxAnswer(clicked ? box.standardButton(clicked) : MessageBoxEscapeButton(flags));
}

QString QtDialogs::openFileName(const FileDialogRequest& request)
{
    // Qt's own dialog matches the patterns whatever the case of a name (a native one may not); it shows
    // each entry's text as the filter gives it, and selects by its patterns.
    QFileDialog dialog(ParentWidget(), request.title, request.initialDir, QtFileFilter(request.filter, true));
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(FileDialogSuffix(request.defaultExt));
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return WithDefaultExt(dialog.selectedFiles().constFirst(), request.defaultExt);
}

QString QtDialogs::saveFileName(const FileDialogRequest& request)
{
    // After a declined overwrite the loop opens a new dialog proposing the name just chosen, its
    // extension already added.
    QString proposal = request.fileName;
    for (;;) {
        QFileDialog dialog(ParentWidget(), request.title, request.initialDir, QtFileFilter(request.filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // We ask ourselves, about the name with its default extension, and only when the request says so.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.setDefaultSuffix(FileDialogSuffix(request.defaultExt));
        if (!proposal.isEmpty())
            dialog.selectFile(proposal);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        const QString name = WithDefaultExt(dialog.selectedFiles().constFirst(), request.defaultExt);
        // Existence is checked for the name with the default extension, the file that would
        // actually be written.
        if (request.overwritePrompt && QFileInfo::exists(name)) {
            const QString question = QString::fromUtf8("%1 ist bereits vorhanden.\nMöchten Sie sie ersetzen?")
                                         .arg(QFileInfo(name).fileName());
            if (messageBox(question, request.title, Mb::YesNo | Mb::IconWarning) != Mb::IdYes) {
                proposal = name;
                continue;
            }
        }
        return name;
    }
}

bool QtDialogs::chooseColor(int& color)
{
    // getColor returns an invalid color when the user cancels, and then color stays unchanged.
    const QColor chosen = QColorDialog::getColor(ColorBox::toQColor(color), ParentWidget());
    if (!chosen.isValid())
        return false;
    color = ColorBox::fromQColor(chosen);
    return true;
}

int QtDialogs::execModal(QObject* form)
{
    auto* dialog = qobject_cast<QDialog*>(form);
    // A null form or one that is not a QDialog raises InternalError naming its class instead of
    // giving a result.
    if (!dialog)
        throw InternalError(QStringLiteral("Internal error: QtDialogs::execModal: %1 is not a dialog")
                                .arg(form ? QString::fromLatin1(form->metaObject()->className())
                                          : QStringLiteral("null")));
    return ModalResultOf(dialog->exec());
}

void InstallQtDialogs()
{
    // A function-local static made on the first call and alive until program end, so the pointer
    // handed to Dialogs stays valid; later calls install the same instance again.
    static QtDialogs dialogs;
    Dialogs::Install(&dialogs);
}
