#include "analysis/Excelole.h"

#include "platform/Dialogs.h"
#include "platform/MessageFormat.h"
#include "platform/Workbook.h"
#include "platform/WorkbookLock.h"
#include "settings/Language.h"


#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>
#include <optional>

namespace {

const QString kCollection = QStringLiteral("Workbooks");
const QString kApplication = QStringLiteral("Excel.Application");

// Why a workbook was refused for its size, in the language of the program's messages.
QString SizeRefusal(const ::Workbook::Refusal& refusal)
{
    if (!refusal.TooLarge)
        return {};
    const QString megabytes = QString::number(refusal.Limit / (1024 * 1024));
    return FormatMessage(LanguageCaption(&TFormLanguage::LWorkbookPartTooLarge), {refusal.Part, megabytes});
}

// What is wrong with the workbook name's content, in the program's language; empty where no kind is
// known.
QString FaultText(const QString& name, ::Workbook::Fault kind, const QString& table = QString())
{
    switch (kind) {
    case ::Workbook::Fault::NotWorkbook:
        return LanguageText(&TFormLanguage::LWorkbookNotWorkbook, {name});
    case ::Workbook::Fault::Damaged:
        return LanguageText(&TFormLanguage::LWorkbookDamaged, {name});
    case ::Workbook::Fault::TotalsRow:
        return LanguageText(&TFormLanguage::LWorkbookTotalsRow, {table, name});
    case ::Workbook::Fault::None:
        break;
    }
    return {};
}

int gQuiet = 0;   // Quiet scopes open

}  // namespace

TExcelOLE::Quiet::Quiet()
{
    ++gQuiet;
}

TExcelOLE::Quiet::~Quiet()
{
    --gQuiet;
}

void TExcelOLE::Fail(QLabel* TFormLanguage::*format, const QStringList& arguments, const QString& cause)
{
    const QString message = LanguageText(format, arguments);
    LastError = cause.isEmpty() ? message : cause;
    if (gQuiet > 0)
        return;
    Dialogs::MessageBox(LanguageText(format, arguments, cause), LanguageCaption(&TFormLanguage::LExcelErrorTitle),
                        Mb::Ok);
}

TExcelOLE::TExcelOLE() = default;

TExcelOLE::~TExcelOLE() = default;

::Workbook* TExcelOLE::OpenBook(const QVariant& workbook)
{
    if (workbook.metaType() != QMetaType::fromType<ExcelWorkbookRef>())
        return nullptr;
    const ExcelWorkbookRef ref = workbook.value<ExcelWorkbookRef>();
    return ref.Book ? ref.Book->Book.get() : nullptr;
}

QVariant TExcelOLE::StartApplication(bool /*visible*/)
{
    if (!::Workbook::Available())
        return {};
    Application = kApplication;
    Workbooks = kCollection;
    return Workbooks;
}

QVariant TExcelOLE::NewWorkbook(int n)
{
    if (Application.isNull() || Workbooks.isNull()) {
        Fail(&TFormLanguage::LExcelInterface);
        return {};
    }
    auto book = std::make_shared<ExcelBook>();
    book->Book = ::Workbook::Create(QStringLiteral("Tabelle1"));
    if (!book->Book) {
        Fail(&TFormLanguage::LExcelInterface);
        return {};
    }
    m_books.push_back(book);
    if (n < 1 || n > static_cast<int>(m_books.size()) || !m_books[static_cast<std::size_t>(n - 1)]->Book) {
        Fail(&TFormLanguage::LExcelInterface);
        return {};
    }
    Workbook = QVariant::fromValue(ExcelWorkbookRef{m_books[static_cast<std::size_t>(n - 1)]});
    return Workbook;
}

bool TExcelOLE::OpenWorkbook(const QString& name, QVariant* workbook)
{
    if (Application.isNull()) {
        Fail(&TFormLanguage::LExcelOpen, {name});
        return false;
    }
    auto book = std::make_shared<ExcelBook>();
    ::Workbook::Refusal refusal;
    QString error;
    book->Book = ::Workbook::Open(name, &error, &refusal);
    if (!book->Book) {
        // A file this user may not read: the system's reason in the program's words.
        const bool unreadable = QFileInfo::exists(name) && ::access(QFile::encodeName(name).constData(), R_OK) != 0;
        const QString fault = FaultText(name, refusal.Kind);
        Fail(&TFormLanguage::LExcelOpen, {name},
             refusal.TooLarge ? SizeRefusal(refusal)
             : unreadable     ? LanguageText(&TFormLanguage::LWorkbookCannotRead, {name})
             : fault.isEmpty() ? error
                               : fault);
        return false;
    }
    book->File = name;
    m_books.push_back(book);
    Workbooks = QVariant::fromValue(ExcelWorkbookRef{book});
    if (workbook)
        *workbook = Workbooks;
    return true;
}

bool TExcelOLE::CloseWorkbook(const QString& name)
{
    if (Workbooks.metaType() == QMetaType::fromType<ExcelWorkbookRef>()) {
        const ExcelWorkbookRef ref = Workbooks.value<ExcelWorkbookRef>();
        if (!ref.Book || !ref.Book->Book) {
            Fail(&TFormLanguage::LExcelClose, {name});
            return false;
        }
        ref.Book->Book.reset();
        return true;
    }
    if (Workbooks.isNull() || Application.isNull()) {
        Fail(&TFormLanguage::LExcelClose, {name});
        return false;
    }
    for (auto& book : m_books)
        book->Book.reset();
    return true;
}

QVariant TExcelOLE::GetSheet(const QVariant& workbook, const QString& sheetName)
{
    // The sheet is read on its first use: one that cannot be read is not found.
    ::Workbook* book = OpenBook(workbook);
    const int index = book ? book->SheetIndex(sheetName) : -1;
    if (book && index < 0) {
        // What the user can do about it: the sheets there are, and which one to rename.
        const QString file = workbook.value<ExcelWorkbookRef>().Book->File;
        QStringList quoted;
        for (const QString& name : book->SheetNames())
            quoted << QStringLiteral("\"%1\"").arg(name);
        Fail(&TFormLanguage::LExcelSheet, {sheetName},
             LanguageText(&TFormLanguage::LWorkbookNoSheet, {file, sheetName, quoted.join(QStringLiteral(", ")), sheetName}));
        return {};
    }
    if (index < 0 || !book->ReadSheet(index)) {
        Fail(&TFormLanguage::LExcelSheet, {sheetName});
        return {};
    }
    Sheet = QVariant::fromValue(ExcelSheetRef{workbook.value<ExcelWorkbookRef>().Book, index});
    return Sheet;
}

bool TExcelOLE::WriteCell(const QVariant& workbook, const QString& sheetName, int row, int column,
                          const QVariant& value)
{
    const QVariant sheet = GetSheet(workbook, sheetName);
    if (sheet.isNull())
        return false;
    const ExcelSheetRef ref = sheet.value<ExcelSheetRef>();
    if (!ref.Book || !ref.Book->Book || !ref.Book->Book->SetCell(ref.Index, row, column, value)) {
        Fail(&TFormLanguage::LExcelWrite);
        return false;
    }
    return true;
}

QVariant TExcelOLE::ReadCell(const QVariant& workbook, const QString& sheetName, int row, int column)
{
    const QVariant sheet = GetSheet(workbook, sheetName);
    if (sheet.isNull())
        return {};
    const ExcelSheetRef ref = sheet.value<ExcelSheetRef>();
    QString error;
    const QVariant value = ref.Book && ref.Book->Book ? ref.Book->Book->Cell(ref.Index, row, column, &error) : QVariant();
    if (!ref.Book || !ref.Book->Book || !error.isEmpty()) {
        Fail(&TFormLanguage::LExcelRead);
        return {};
    }
    return value;
}

bool TExcelOLE::HoldsNothing(const QVariant& workbook, const QString& sheetName, bool* ok,
                             const std::function<bool(::Workbook&, int, QString*)>& holds)
{
    if (ok)
        *ok = false;
    const QVariant sheet = GetSheet(workbook, sheetName);
    if (sheet.isNull())
        return false;
    const ExcelSheetRef ref = sheet.value<ExcelSheetRef>();
    QString error;
    const bool has = ref.Book && ref.Book->Book ? holds(*ref.Book->Book, ref.Index, &error) : false;
    if (!ref.Book || !ref.Book->Book || !error.isEmpty()) {
        Fail(&TFormLanguage::LExcelRead);
        return false;
    }
    if (ok)
        *ok = true;
    return !has;
}

bool TExcelOLE::RowIsEmpty(const QVariant& workbook, const QString& sheetName, int row, bool* ok, int lastColumn)
{
    return HoldsNothing(workbook, sheetName, ok, [row, lastColumn](::Workbook& book, int sheet, QString* error) {
        return book.RowHasValue(sheet, row, error, lastColumn);
    });
}

bool TExcelOLE::SheetIsEmpty(const QVariant& workbook, const QString& sheetName, int lastColumn, bool* ok)
{
    return HoldsNothing(workbook, sheetName, ok, [lastColumn](::Workbook& book, int sheet, QString* error) {
        return book.HasValues(sheet, lastColumn, error);
    });
}

QString TExcelOLE::HolderText(const ::Workbook::LockHolder& holder)
{
    return holder.Host.isEmpty() ? holder.User : holder.User + QStringLiteral(" (") + holder.Host + u')';
}

QString TExcelOLE::LockedMessage(const QString& name, const ::Workbook::LockHolder& holder)
{
    return LanguageText(&TFormLanguage::LWorkbookLocked, {name, HolderText(holder), holder.Since, holder.File});
}

QString TExcelOLE::RefusalMessage(const QString& name, const ::Workbook::SaveRefusal& refusal, const QString& error)
{
    if (refusal.Locked)
        return LockedMessage(name, refusal.Lock);
    if (refusal.Cancelled)
        return LanguageText(&TFormLanguage::LWorkbookWaitCancelled, {name});
    if (refusal.Changed)
        return {};
    if (const QString fault = FaultText(name, refusal.Kind, refusal.Table); !fault.isEmpty())
        return fault;
    const QString reason = SystemReason(name, refusal.SystemError ? refusal.SystemError : WorkbookLock::WriteProblem(name), error);
    return refusal.KeptIn.isEmpty() ? reason
                                    : reason + u' ' + LanguageText(&TFormLanguage::LWorkbookKeptBeside, {name, refusal.KeptIn});
}

QString TExcelOLE::SystemReason(const QString& name, int code, const QString& error)
{
    switch (code) {
    case 0:
        // No reason of the system: the layer's own (a workbook it cannot write as read).
        return error.isEmpty() ? LanguageText(&TFormLanguage::LWorkbookWriteFailed, {name, QStringLiteral("-")}) : error;
    case EACCES:
    case EPERM:
        return LanguageText(&TFormLanguage::LWorkbookNoPermission, {name});
    case EROFS:
        return LanguageText(&TFormLanguage::LWorkbookReadOnlyDisk, {name});
    case ENOENT:
    case ENOTDIR:
        return LanguageText(&TFormLanguage::LPathNoFolder, {name, QFileInfo(name).absolutePath()});
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return LanguageText(&TFormLanguage::LWorkbookDiskFull, {name});
    default:
        return LanguageText(&TFormLanguage::LWorkbookWriteFailed, {name, QString::number(code)});
    }
}

bool TExcelOLE::SaveWorkbookAs(const QString& name, const QVariant& workbook, bool* changed)
{
    return PrepareWorkbookAs(name, workbook, changed) && CommitWorkbook(name, workbook);
}

bool TExcelOLE::PrepareWorkbookAs(const QString& name, const QVariant& workbook, bool* changed)
{
    if (changed)
        *changed = false;
    ::Workbook* book = OpenBook(workbook);
    if (Application.isNull() || !book) {
        Fail(&TFormLanguage::LExcelSave);
        return false;
    }
    QString error;
    ::Workbook::SaveRefusal refusal;
    return book->Prepare(name, &error, &refusal, changed != nullptr) || SaveRefused(name, refusal, error, changed);
}

bool TExcelOLE::CommitWorkbook(const QString& name, const QVariant& workbook, bool* touched)
{
    if (touched)
        *touched = false;
    ::Workbook* book = OpenBook(workbook);
    if (Application.isNull() || !book) {
        Fail(&TFormLanguage::LExcelSave);
        return false;
    }
    QString error;
    ::Workbook::SaveRefusal refusal;
    if (book->Commit(&error, &refusal))
        return true;
    if (touched)
        *touched = !refusal.KeptIn.isEmpty();
    return SaveRefused(name, refusal, error, nullptr);
}

bool TExcelOLE::SaveRefused(const QString& name, const ::Workbook::SaveRefusal& refusal, const QString& error, bool* changed)
{
    // A workbook held by another program is left alone: that program would write its own copy over
    // the rows saved here. Its message is the caller's to show, once.
    if (refusal.Locked || refusal.Cancelled) {
        LastError = RefusalMessage(name, refusal);
    } else if (refusal.Changed && changed) {
        *changed = true;
        LastError = error;
    } else {
        Fail(&TFormLanguage::LExcelSave, {}, RefusalMessage(name, refusal, error));
    }
    return false;
}

bool TExcelOLE::Quit()
{
    if (Application.isNull()) {
        Fail(&TFormLanguage::LExcelQuit);
        return false;
    }
    for (auto& book : m_books)
        book->Book.reset();
    m_books.clear();
    Application = QVariant();
    Workbooks = QVariant();
    Workbook = QVariant();
    Sheet = QVariant();
    return true;
}
