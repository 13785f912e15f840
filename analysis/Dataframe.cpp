/*
 * A table of named columns of cells with a shared row count. AddCol fills a new column with
 * RowCount cells and AddRow adds one cell to every column, keeping the columns in step.
 * Out-of-range cell lookups show a message and return null instead of throwing.
 */
#include "analysis/Dataframe.h"

#include "platform/Dialogs.h"

int TCol::AddCell()
{
    Cells.push_back(std::make_unique<TCell>());
    // The index of the new cell, its row.
    return Count() - 1;
}

TCell* TCol::Cell(int row)
{
    if (row < 0 || row >= Count()) {
        Dialogs::ShowMessage(QStringLiteral("Error in column: Row (") + QString::number(row)
                             + QStringLiteral(") in column '") + Name
                             + QStringLiteral("' out of bounds"));
        return nullptr;
    }
    return Cells[static_cast<size_t>(row)].get();
}

void TDataFrame::Clear()
{
    Columns.clear();
    RowCount = 0;
}

TCol* TDataFrame::Col(int index)
{
    // Unlike Cell, an out-of-range index returns null without a message.
    if (index < 0 || index >= ColCount())
        return nullptr;
    return Columns[static_cast<size_t>(index)].get();
}

int TDataFrame::FindCol(const QString& name) const
{
    for (int i = 0; i < ColCount(); ++i)
        if (Columns[static_cast<size_t>(i)]->Name == name)
            return i;
    return -1;
}

QString TDataFrame::AddCol(const QString& name)
{
    QString used = name;
    // An empty or taken name gets the first free number: "Area" taken gives "Area1", or "Area2"
    // when "Area1" is also taken; an empty name gives "Col1". The caller learns the name used from
    // the return value.
    if (name.isEmpty() || FindCol(name) >= 0) {
        const QString stem = name.isEmpty() ? QStringLiteral("Col") : name;
        for (int n = 1;; ++n) {
            used = stem + QString::number(n);
            if (FindCol(used) < 0)
                break;
        }
    }
    auto col = std::make_unique<TCol>();
    col->SetName(used);
    col->Cells.reserve(static_cast<size_t>(RowCount));
    for (int i = 0; i < RowCount; ++i)
        col->AddCell();
    Columns.push_back(std::move(col));
    return used;
}

int TDataFrame::AddRow()
{
    ++RowCount;
    for (auto& col : Columns)
        col->AddCell();
    return RowCount - 1;
}

TCell* TDataFrame::Cell(int col, int row)
{
    if (col < 0 || col >= ColCount()) {
        Dialogs::ShowMessage(QStringLiteral("Error in DataFrame: Column (") + QString::number(col)
                             + QStringLiteral(") out of bounds"));
        return nullptr;
    }
    if (row < 0 || row >= RowCount) {
        Dialogs::ShowMessage(QStringLiteral("Error in DataFrame: Row (") + QString::number(row)
                             + QStringLiteral(") out of bounds"));
        return nullptr;
    }
    // The column checks the row again against its own cell count, with its own message.
    return Columns[static_cast<size_t>(col)]->Cell(row);
}
