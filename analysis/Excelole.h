#pragma once
// TExcelOLE: the workbook connection of the result files. It keeps the method set of a spreadsheet
// automation (start, new or open workbook, sheet by name, write and read cells, save as, close, quit)
// and works on .xlsx files through the workbook layer (platform/Workbook.h); no spreadsheet program
// is needed. "Starting the application" succeeds when that layer works.
// Every failure shows its message (from the language file; the built-in texts are German) in a box
// titled "Fehler" (also from the language file) with an OK button and makes the operation return
// false or an empty QVariant; only a save that another program's lock file (or, when asked, a change
// of the file) keeps from writing shows none and leaves its message to the caller (LastError).
// Rows and columns count from 1.
// The automation objects are QVariants: the application and the workbook collection are markers, a
// workbook holds an ExcelWorkbookRef and a sheet an ExcelSheetRef.
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Workbook.h"

class QLabel;
class TFormLanguage;

// One workbook of the connection: the loaded file, null once it is closed.
struct ExcelBook {
    std::unique_ptr<::Workbook> Book;
    QString File;   // the file it was read from (empty for a new workbook)
};
struct ExcelWorkbookRef {
    std::shared_ptr<ExcelBook> Book;
};
struct ExcelSheetRef {
    std::shared_ptr<ExcelBook> Book;
    int Index = -1;
};
Q_DECLARE_METATYPE(ExcelWorkbookRef)
Q_DECLARE_METATYPE(ExcelSheetRef)

class TExcelOLE {
public:
    TExcelOLE();
    ~TExcelOLE();
    TExcelOLE(const TExcelOLE&) = delete;
    TExcelOLE& operator=(const TExcelOLE&) = delete;

    // The application (set while started), the workbook collection (after OpenWorkbook: the opened
    // workbook), the last workbook made and the last sheet found; all empty on construction.
    QVariant Application;
    QVariant Workbooks;
    QVariant Workbook;
    QVariant Sheet;

    // The workbook collection; an empty QVariant, without a message, when the workbook layer does
    // not work. visible has no effect.
    QVariant StartApplication(bool visible);
    // Adds a new workbook (one empty sheet "Tabelle1") and gives the n-th workbook of the collection.
    QVariant NewWorkbook(int n);
    // Reads the workbook file into the collection and workbook. A failure's message names its cause
    // below it (the file cannot be read, is no .xlsx workbook, or is too large).
    bool OpenWorkbook(const QString& name, QVariant* workbook);
    // Closes the workbook held in Workbooks (or every workbook of the collection), without saving.
    bool CloseWorkbook(const QString& name);
    // The sheet of that name (also kept in Sheet); a sheet that cannot be read counts as missing. For
    // a workbook read from a file that has no such sheet, the cause names the sheets it has and what
    // to do.
    QVariant GetSheet(const QVariant& workbook, const QString& sheetName);
    // Writes a value: a number as a number cell, a string as a text cell whatever it looks like (the
    // caller decides what is a number), an empty value empties the cell. A missing sheet shows only
    // the sheet message. False on failure.
    bool WriteCell(const QVariant& workbook, const QString& sheetName, int row, int column, const QVariant& value);
    // The cell's value; an empty QVariant for an empty cell (it reads as an empty text).
    QVariant ReadCell(const QVariant& workbook, const QString& sheetName, int row, int column);
    // True when no cell of the row up to lastColumn holds a value or a formula and no range merged
    // from a row above with something in its first cell covers it (Workbook::RowHasValue). A row
    // that cannot be read shows the read message and sets *ok to false (true otherwise).
    bool RowIsEmpty(const QVariant& workbook, const QString& sheetName, int row, bool* ok,
                    int lastColumn = ::Workbook::MaxColumns);
    // True when no row of the sheet holds anything up to lastColumn (as RowIsEmpty); the read message
    // and *ok false when that cannot be told.
    bool SheetIsEmpty(const QVariant& workbook, const QString& sheetName, int lastColumn, bool* ok);
    // Saves the workbook under that name, replacing an existing file without a question (written
    // beside it and renamed). False on failure, with the cause below the message (a full disk, a
    // read-only file or folder). A workbook held by another program (its lock file beside it) is
    // not written at all, and no box is shown: LastError holds the message (LockedMessage) for the
    // caller's one box. With changed given, a workbook read from that file replaces it only while it
    // is still the file read (a new one writes only where there is no file): otherwise nothing is
    // written, no box is shown and *changed is true.
    bool SaveWorkbookAs(const QString& name, const QVariant& workbook, bool* changed = nullptr);
    // SaveWorkbookAs in two steps, for files saved together or not at all (Workbook::Prepare and
    // Commit): the first does all that may be refused and leaves the file as it is; the second puts
    // the new workbook in place (its failure's cause says, where the copy into the file stopped part
    // way, that the file is not complete and where the whole new workbook is). The same failures,
    // boxes and LastError as SaveWorkbookAs. A workbook closed or dropped in between is not saved.
    bool PrepareWorkbookAs(const QString& name, const QVariant& workbook, bool* changed = nullptr);
    // *touched: the file was changed though the commit failed (the copy into it stopped part way).
    bool CommitWorkbook(const QString& name, const QVariant& workbook, bool* touched = nullptr);
    // The message for a workbook held by another program: who holds it and since when, its lock
    // file, and that the lock file may be deleted when that program no longer runs.
    static QString LockedMessage(const QString& name, const ::Workbook::LockHolder& holder);
    // Who holds a workbook, as the messages name them: the user, and the computer where the lock file
    // names it.
    static QString HolderText(const ::Workbook::LockHolder& holder);
    // Why a save of the workbook name was refused, in the program's language: who holds it, that the
    // wait was cancelled, what is wrong with the workbook (a table's totals row, a damaged part), or
    // why the system does not let it be written (the refusal's error number, else as the file and its
    // folder tell), with the file beside it that holds the whole new workbook where a copy into the
    // file stopped part way; the layer's error where none of these is known. Empty for a workbook
    // changed meanwhile.
    static QString RefusalMessage(const QString& name, const ::Workbook::SaveRefusal& refusal,
                                  const QString& error = QString());

    // While one exists, failures show no box: their message stays in LastError for the caller's one
    // box of a whole save.
    class Quiet {
    public:
        Quiet();
        ~Quiet();
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;
    };
    // Ends the application: every workbook of the connection is closed without saving.
    bool Quit();

    // What is known of the last failure's cause, for a caller's own message: the cause shown below
    // the failure's message, or the message itself where it names no further cause (such as a
    // workbook open in another program). Empty until an operation fails.
    QString LastError;

private:
    // Shows the failure's message (a language-form label with its arguments) with the cause below it,
    // and keeps the cause in LastError.
    void Fail(QLabel* TFormLanguage::*format, const QStringList& arguments = {}, const QString& cause = QString());
    // The open workbook a QVariant holds, or null.
    static ::Workbook* OpenBook(const QVariant& workbook);
    // Why the system does not let the workbook name be written, by the error number (0: the layer's
    // error where it gives one).
    static QString SystemReason(const QString& name, int code, const QString& error);
    // The end of a save that wrote nothing or failed: LastError and, unless the caller shows it,
    // the box.
    bool SaveRefused(const QString& name, const ::Workbook::SaveRefusal& refusal, const QString& error, bool* changed);
    // Whether the question asked of the sheet finds nothing; the read message and *ok false when it
    // cannot be answered.
    bool HoldsNothing(const QVariant& workbook, const QString& sheetName, bool* ok,
                      const std::function<bool(::Workbook&, int, QString*)>& holds);
    std::vector<std::shared_ptr<ExcelBook>> m_books;   // the collection
};
