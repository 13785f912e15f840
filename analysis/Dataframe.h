#pragma once
// A small table of named columns of variant cells. A Null cell is a missing value; readers show the
// table's MissingText for it. Shared with the report library, so this header needs Qt Core only.
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class TCell {
public:
    TCell() = default;
    QVariant Value;   // Null after construction
};

class TCol {
public:
    TCol() = default;
    TCol(const TCol&) = delete;
    TCol& operator=(const TCol&) = delete;

    void SetName(const QString& name) { Name = name; }
    int Count() const { return static_cast<int>(Cells.size()); }
    // Appends a Null cell; returns its index.
    int AddCell();
    // The cell of that row, or null after a message box when the row is out of bounds.
    TCell* Cell(int row);

    std::vector<std::unique_ptr<TCell>> Cells;
    // Variant type code of the values: 256 (text); the report library reads 3 and 5 as numbers and
    // 9 as a date.
    int TypeCode = 256;
    QString Name;
};

class TDataFrame {
public:
    TDataFrame() = default;
    TDataFrame(const TDataFrame&) = delete;
    TDataFrame& operator=(const TDataFrame&) = delete;
    ~TDataFrame() { Clear(); }

    // Removes every column; no rows remain.
    void Clear();
    int ColCount() const { return static_cast<int>(Columns.size()); }
    // The column, or null (silently) when index is out of bounds.
    TCol* Col(int index);
    // Index of the first column of exactly that name, -1 when none.
    int FindCol(const QString& name) const;
    // Appends a column of RowCount Null cells under a unique name: an empty name becomes "Col" + n,
    // a taken name gets n appended (n the smallest of 1, 2, ... giving a free name). Returns the name.
    QString AddCol(const QString& name);
    // Appends a Null cell to every column; returns the new row's index.
    int AddRow();
    // The cell, or null after a message box when the column or the row is out of bounds.
    TCell* Cell(int col, int row);

    std::vector<std::unique_ptr<TCol>> Columns;
    int RowCount = 0;
    QString MissingText = QStringLiteral("NA");
};
