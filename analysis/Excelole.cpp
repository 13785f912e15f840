#include "analysis/Excelole.h"

#include "platform/Dialogs.h"
#include "platform/MessageFormat.h"
#include "platform/Workbook.h"
#include "settings/Language.h"

#include <QLocale>

#include <cmath>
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

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The number a text is when it is a plain decimal number as the program writes numbers: an optional
// '-', digits, and optionally the locale's decimal separator or '.' followed by digits, with at most
// 15 significant digits (as many as a double gives back unchanged, so no digit of a longer string of
// digits is lost). None for anything else.
std::optional<double> PlainNumber(const QString& text)
{
    const qsizetype n = text.size();
    qsizetype i = text.startsWith(u'-') ? 1 : 0;
    const qsizetype whole = i;
    while (i < n && IsDigit(text[i]))
        ++i;
    if (i == whole)
        return std::nullopt;
    QString normal = text.left(i);
    if (i < n) {
        const QString separator = QLocale().decimalPoint();
        if (text[i] == u'.')
            ++i;
        else if (!separator.isEmpty() && QStringView(text).sliced(i).startsWith(separator))
            i += separator.size();
        else
            return std::nullopt;
        const qsizetype fraction = i;
        while (i < n && IsDigit(text[i]))
            ++i;
        if (i == fraction || i != n)
            return std::nullopt;
        normal += u'.' + text.sliced(fraction);
    }
    qsizetype significant = 0;
    bool leading = true;
    for (const QChar c : normal) {
        if (!IsDigit(c) || (leading && c == u'0'))
            continue;
        leading = false;
        ++significant;
    }
    if (significant > 15)
        return std::nullopt;
    bool ok = false;
    const double value = normal.toDouble(&ok);   // the C locale's '.'
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value == 0.0 ? 0.0 : value;   // "-0" is 0
}

}  // namespace

void TExcelOLE::Fail(QLabel* TFormLanguage::*format, const QStringList& arguments, const QString& cause)
{
    const QString message = LanguageText(format, arguments);
    LastError = cause.isEmpty() ? message : cause;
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
        Fail(&TFormLanguage::LExcelOpen, {name}, refusal.TooLarge ? SizeRefusal(refusal) : error);
        return false;
    }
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
    QVariant cell = value;
    if (value.typeId() == QMetaType::QString)
        if (const std::optional<double> number = PlainNumber(value.toString()))
            cell = *number;
    if (!ref.Book || !ref.Book->Book || !ref.Book->Book->SetCell(ref.Index, row, column, cell)) {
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

bool TExcelOLE::RowIsEmpty(const QVariant& workbook, const QString& sheetName, int row, bool* ok)
{
    if (ok)
        *ok = false;
    const QVariant sheet = GetSheet(workbook, sheetName);
    if (sheet.isNull())
        return false;
    const ExcelSheetRef ref = sheet.value<ExcelSheetRef>();
    QString error;
    const bool has = ref.Book && ref.Book->Book ? ref.Book->Book->RowHasValue(ref.Index, row, &error) : false;
    if (!ref.Book || !ref.Book->Book || !error.isEmpty()) {
        Fail(&TFormLanguage::LExcelRead);
        return false;
    }
    if (ok)
        *ok = true;
    return !has;
}

bool TExcelOLE::SaveWorkbookAs(const QString& name, const QVariant& workbook)
{
    ::Workbook* book = OpenBook(workbook);
    QString error;
    if (Application.isNull() || !book) {
        Fail(&TFormLanguage::LExcelSave);
        return false;
    }
    // A workbook open in a spreadsheet program is left alone: that program would write its own copy
    // over the rows saved here.
    if (const QString lock = ::Workbook::LockFile(name); !lock.isEmpty()) {
        Fail(&TFormLanguage::LWorkbookLocked, {name, lock});
        return false;
    }
    if (!book->Save(name, &error)) {
        Fail(&TFormLanguage::LExcelSave, {}, error);
        return false;
    }
    return true;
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
