#include "analysis/Result.h"

#include "analysis/Excelole.h"
#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "platform/Workbook.h"
#include "platform/WorkbookLock.h"
#include "settings/Language.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString kSheet = QStringLiteral("Tabelle1");

// Shared by every record of the process: the last row written to a workbook.
int gRowCache = 0;
// How often a save takes up what another program saved in between before it gives up.
constexpr int kSaveAttempts = 8;

// What an item's cell holds: by the item's kind, a number for a double (1) or an integer (3) whose
// text is a number (a double whose text is not: its value, when that is finite), and a text for any
// other kind whatever it looks like; an empty text empties the cell.
QVariant CellValue(const TResultItem& item)
{
    if (item.Text.isEmpty())
        return QVariant(item.Text);
    if (item.Kind == 3) {
        bool ok = false;
        const qlonglong number = item.Text.trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    if (item.Kind == 1 || item.Kind == 3)
        if (const std::optional<double> number = ReadNumber(item.Text))
            return *number;
    // A double whose text is in no form read here is still its number.
    if (item.Kind == 1 && std::isfinite(item.Value))
        return item.Value;
    return QVariant(item.Text);
}

// A text as one field of a line: tab, CR and LF become blanks.
QString FieldText(QString text)
{
    for (QChar& c : text)
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    return text;
}

}  // namespace

TResult::TResult() = default;

TResult::~TResult()
{
    Items.clear();
    CloseExcel();
}

void TResult::AddString(const QString& name, const QString& text)
{
    auto item = std::make_unique<TResultItem>();
    item->Kind = 2;
    item->Text = text;
    AddItem(std::move(item), name);
}

void TResult::AddDouble(const QString& name, double value)
{
    auto item = std::make_unique<TResultItem>();
    item->Kind = 1;
    item->Text = FloatToStr(value);
    item->Value = value;
    AddItem(std::move(item), name);
}

bool TResult::AddItem(std::unique_ptr<TResultItem> item, const QString& name)
{
    item->Name = name;
    item->DisplayName = name;
    item->Decimals = 1;
    item->UnitText.clear();
    item->IsSecondary = false;
    if (TResultItem* existing = FindItem(name)) {
        existing->Value = item->Value;
        existing->Kind = item->Kind;
        existing->Name = item->Name;
        existing->Text = item->Text;
        return false;
    }
    Items.push_back(std::move(item));
    return true;
}

bool TResult::Contains(const QString& name) const
{
    return FindItem(name) != nullptr;
}

TResultItem* TResult::FindItem(const QString& name) const
{
    for (const auto& item : Items)
        if (item->Name == name)
            return item.get();
    return nullptr;
}

QString TResult::GetText(const QString& name) const
{
    const TResultItem* item = FindItem(name);
    return item ? item->Text : QString();
}

double TResult::GetDouble(const QString& name) const
{
    const TResultItem* item = FindItem(name);
    if (!item)
        return 0.0;
    if (item->Kind != 1) {
        Dialogs::ShowMessage(QStringLiteral("Internal error: Result ") + name + QStringLiteral(" is no double"));
        return 0.0;
    }
    return item->Value;
}

void TResult::Clear()
{
    Items.clear();
}

bool TResult::SaveToFileAsText(const QString& fileName)
{
    auto line = [this](bool names) {
        QStringList fields;
        for (const auto& item : Items)
            fields << FieldText(names ? item->Name : item->Text);
        return (fields.join(u'\t') + u'\n').toUtf8();
    };

    bool ok = true;
    if (!QFileInfo::exists(fileName)) {
        QFile header(fileName);
        if (header.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const QByteArray bytes = line(true);
            ok = header.write(bytes) == bytes.size() && header.flush();
            header.close();
        } else {
            ok = false;
        }
    }
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = line(false);
    if (file.write(bytes) != bytes.size() || !file.flush())
        ok = false;
    file.close();
    return ok;
}

bool TResult::SaveToFileAsExcel(const QString& fileName, int* status)
{
    LastError.clear();
    int result = -1;
    try {
        result = WriteWorkbook(fileName);
    } catch (...) {
        Dialogs::ShowMessage(QStringLiteral("Internal error: TResult::SaveToFileAsExcel"));
        result = -1;
    }
    if (status)
        *status = result;
    return result == 0;
}

void TResult::DropConnection()
{
    if (Excel)
        LastError = Excel->LastError;
    Excel.reset();
    Workbook = QVariant();
    WorkbookName.clear();
}

bool TResult::OpenConnection(const QString& fileName)
{
    if (!Excel) {
        Excel = std::make_unique<TExcelOLE>();
        Excel->StartApplication(false);
    }
    if (fileName.isEmpty()) {
        // Nowhere to save it: refused at once, as opening the file would be.
        QVariant none;
        Excel->OpenWorkbook(fileName, &none);
        return false;
    }
    if (QFileInfo::exists(fileName)) {
        if (!Excel->OpenWorkbook(fileName, &Workbook))
            return false;
    } else {
        Workbook = Excel->NewWorkbook(1);
        if (Workbook.isNull())
            return false;
    }
    return !Excel->GetSheet(Workbook, kSheet).isNull();
}

bool TResult::AppendRow(const WrittenRow& written)
{
    const int columns = std::max(1, static_cast<int>(written.Values.size()));
    // A sheet that holds nothing in the record's columns, as in a new workbook, gets the names in row 1.
    bool readable = true;
    const bool emptySheet = Excel->SheetIsEmpty(Workbook, kSheet, columns, &readable);
    if (!readable)
        return false;
    if (emptySheet)
        for (int i = 0; i < static_cast<int>(written.Names.size()); ++i)
            if (!Excel->WriteCell(Workbook, kSheet, 1, i + 1, written.Names[i]))
                return false;

    // The first row none of whose cells in the record's columns holds a value or a formula (and that
    // no merged range with something in its first cell covers): a row the user wrote into there is
    // never overwritten, and what stands to the right of those columns (prepared formulas, notes)
    // stays. A row that cannot be read ends the save (one message).
    auto empty = [&](int row) { return Excel->RowIsEmpty(Workbook, kSheet, row, &readable, columns); };
    int row = 1;
    if (gRowCache > 0) {
        const bool isEmpty = empty(gRowCache);
        if (!readable)
            return false;
        if (!isEmpty)
            row = gRowCache + 1;
    }
    while (row <= ::Workbook::MaxRows) {
        const bool isEmpty = empty(row);
        if (!readable)
            return false;
        if (isEmpty)
            break;
        ++row;
    }
    if (row <= ::Workbook::MaxRows)
        gRowCache = row;
    for (int i = 0; i < static_cast<int>(written.Values.size()); ++i)
        if (!Excel->WriteCell(Workbook, kSheet, row, i + 1, written.Values[static_cast<std::size_t>(i)]))
            return false;
    return true;
}

int TResult::WriteWorkbook(const QString& fileName)
{
    // The record goes to another file: the previous workbook is saved first, and a failure of that
    // save is this save's failure (its message has been shown).
    if (fileName != WorkbookName && !CloseExcel())
        return -1;
    WorkbookName = fileName;
    if (!Excel) {
        m_written.clear();
        if (!OpenConnection(fileName)) {
            DropConnection();
            return -1;
        }
    }
    WrittenRow written;
    for (const auto& item : Items) {
        written.Names << item->Name;
        written.Values.push_back(CellValue(*item));
    }
    if (!AppendRow(written)) {
        // A step of the open connection failed: its cause is kept for the caller.
        LastError = Excel->LastError;
        return -1;
    }
    m_written.push_back(std::move(written));
    return 0;
}

bool TResult::PrepareConnection()
{
    // The lock is held from here to the end: a workbook read again after another station's save is
    // read, changed and written while no other save of this program can come in between.
    // (A workbook that cannot be written at all is left to the save, which says why.)
    ::Workbook::SaveRefusal refusal;
    const std::unique_ptr<WorkbookLock> lock = WorkbookLock::Acquire(WorkbookName, nullptr, &refusal);
    if (!lock && (refusal.Locked || refusal.Cancelled)) {
        LastError = TExcelOLE::RefusalMessage(WorkbookName, refusal);
        return false;
    }
    for (int attempt = 1;; ++attempt) {
        bool changed = false;
        if (Excel->PrepareWorkbookAs(WorkbookName, Workbook, &changed))
            return true;
        if (!changed || attempt == kSaveAttempts) {
            LastError = changed ? LanguageText(&TFormLanguage::LWorkbookChanged, {WorkbookName}) : Excel->LastError;
            return false;
        }
        // Another program saved the workbook since it was read: the rows of this connection go into
        // the workbook as it is now, below what it holds. A program that writes without a lock file
        // may still be at it: a short pause, growing with each try.
        if (attempt > 1)
            QThread::msleep(static_cast<unsigned long>(25 << std::min(attempt, 6)));
        Excel->CloseWorkbook(WorkbookName);
        if (!OpenConnection(WorkbookName)) {
            LastError = Excel->LastError;
            return false;
        }
        for (const WrittenRow& written : m_written) {
            if (!AppendRow(written)) {
                LastError = Excel->LastError;
                return false;
            }
        }
    }
}

void TResult::DiscardExcel()
{
    Excel.reset();
    Workbook = QVariant();
    WorkbookName.clear();
    m_written.clear();
}

bool TResult::CloseExcel()
{
    return PrepareExcel() && CommitExcel();
}

bool TResult::PrepareExcel()
{
    if (!Excel || WorkbookName.isEmpty() || PrepareConnection())
        return true;
    DiscardExcel();
    return false;
}

bool TResult::CommitExcel(bool* touched)
{
    bool ok = true;
    if (touched)
        *touched = false;
    if (Excel && !WorkbookName.isEmpty()) {
        ok = Excel->CommitWorkbook(WorkbookName, Workbook, touched);
        if (!ok)
            LastError = Excel->LastError;
        Excel->CloseWorkbook(WorkbookName);
        Excel->Quit();
    }
    DiscardExcel();
    return ok;
}
