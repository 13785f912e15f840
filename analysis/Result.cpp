#include "analysis/Result.h"

#include "analysis/Excelole.h"
#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "platform/Workbook.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <cmath>

namespace {

const QString kSheet = QStringLiteral("Tabelle1");

// Shared by every record of the process: the last row written to a workbook, and whether a new
// workbook's header row is still to be written.
int gRowCache = 0;
bool gNewWorkbook = false;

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

int TResult::WriteWorkbook(const QString& fileName)
{
    // The record goes to another file: the previous workbook is saved first, and a failure of that
    // save is this save's failure (its message has been shown).
    if (fileName != WorkbookName && !CloseExcel())
        return -1;
    WorkbookName = fileName;
    // A step of the open connection failed: its cause is kept for the caller.
    const auto failed = [this] {
        LastError = Excel->LastError;
        return -1;
    };

    if (!Excel) {
        Excel = std::make_unique<TExcelOLE>();
        Excel->StartApplication(false);
        if (fileName.isEmpty()) {
            // Nowhere to save it: refused at once, as opening the file would be.
            QVariant none;
            Excel->OpenWorkbook(fileName, &none);
            DropConnection();
            return -1;
        }
        if (QFileInfo::exists(fileName)) {
            gNewWorkbook = false;
            if (!Excel->OpenWorkbook(fileName, &Workbook)) {
                DropConnection();
                return -1;
            }
        } else {
            gNewWorkbook = true;
            Workbook = Excel->NewWorkbook(1);
            if (Workbook.isNull()) {
                DropConnection();
                return -1;
            }
        }
        if (Excel->GetSheet(Workbook, kSheet).isNull()) {
            DropConnection();
            return -1;
        }
    }

    if (gNewWorkbook) {
        for (int i = 0; i < Count(); ++i)
            if (!Excel->WriteCell(Workbook, kSheet, 1, i + 1, Items[static_cast<std::size_t>(i)]->Name))
                return failed();
        gNewWorkbook = false;
    }

    // The first row none of whose cells holds a value or a formula: a row the user wrote into is never
    // overwritten, whatever its first column holds. A row that cannot be read ends the save (one
    // message).
    bool readable = true;
    auto empty = [this, &readable](int row) { return Excel->RowIsEmpty(Workbook, kSheet, row, &readable); };
    int row = 1;
    if (gRowCache > 0) {
        const bool isEmpty = empty(gRowCache);
        if (!readable)
            return failed();
        if (!isEmpty)
            row = gRowCache + 1;
    }
    while (row <= ::Workbook::MaxRows) {
        const bool isEmpty = empty(row);
        if (!readable)
            return failed();
        if (isEmpty)
            break;
        ++row;
    }
    if (row <= ::Workbook::MaxRows)
        gRowCache = row;

    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    for (int i = 0; i < Count(); ++i) {
        const TResultItem& item = *Items[static_cast<std::size_t>(i)];
        QVariant value = item.Text;
        bool ok = false;
        if (item.Kind == 1) {
            const double number = locale.toDouble(item.Text, &ok);
            if (ok && std::isfinite(number))
                value = number;
        } else if (item.Kind == 3) {
            const qlonglong number = item.Text.trimmed().toLongLong(&ok);
            if (ok)
                value = number;
        }
        if (!Excel->WriteCell(Workbook, kSheet, row, i + 1, value))
            return failed();
    }
    return 0;
}

bool TResult::CloseExcel()
{
    bool ok = true;
    if (Excel && !WorkbookName.isEmpty()) {
        ok = Excel->SaveWorkbookAs(WorkbookName, Workbook);
        if (!ok)
            LastError = Excel->LastError;
        Excel->CloseWorkbook(WorkbookName);
        Excel->Quit();
    }
    Excel.reset();
    Workbook = QVariant();
    WorkbookName.clear();
    return ok;
}
