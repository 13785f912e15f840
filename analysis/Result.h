#pragma once
// TResult: a named result record, an ordered list of TResultItem values (name, kind, text and, for
// numbers, the double). A record is written as one line of a tab-separated text file (with a header
// line of names when the file is new) or as one row of a workbook (with a header row when the
// workbook is new) through TExcelOLE. The main window gathers the results of one analysis into one
// record; the per-object detail export fills one record per object; the report library reads records
// through Count and Item.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class TExcelOLE;

class TResultItem {
public:
    // Kinds: 1 double, 2 string, 3 integer (the program writes 1 and 2; readers handle 3 as well).
    unsigned char Kind = 2;
    QString Name;
    QString Text;          // the value as text, also for numbers
    QString DisplayName;   // caption in a result grid; the name when the item is added
    double Value = 0.0;    // the number of a double item
    int GridRow = -1;      // row of a result grid that shows the item; -1 none
    int Decimals = 1;      // digits after the decimal separator in a grid
    QString UnitText;      // unit shown beside the value in a grid
    bool IsSecondary = false;   // second statistic (SD or median) of a per-object grid row
};

class TResult {
public:
    TResult();
    // Closes an open workbook (saving it) as CloseExcel does.
    ~TResult();
    TResult(const TResult&) = delete;
    TResult& operator=(const TResult&) = delete;

    // The values in the order in which their names were first added; names are unique (compared
    // exactly, case-sensitive).
    std::vector<std::unique_ptr<TResultItem>> Items;
    // The connection of the open workbook (null when none is open), its file and the workbook.
    std::unique_ptr<TExcelOLE> Excel;
    QString WorkbookName;
    QVariant Workbook;
    // Why the last workbook step failed, as the connection gave it (its TExcelOLE::LastError): kept
    // for the caller's own message. SaveToFileAsExcel empties it as it starts; a failure of it or of
    // CloseExcel sets it.
    QString LastError;

    // A string item (kind 2).
    void AddString(const QString& name, const QString& text);
    // A double item (kind 1): Text is FloatToStr(value) (15 significant digits, the locale's separator).
    void AddDouble(const QString& name, double value);
    // The item gets the name as Name and DisplayName, Decimals 1, UnitText empty, IsSecondary false.
    // When an item of that name exists, it takes the new item's Value, Kind, Name and Text (its
    // presentation members stay), the new item is dropped, and the result is false; otherwise the
    // item is appended and the result is true.
    bool AddItem(std::unique_ptr<TResultItem> item, const QString& name);

    bool Contains(const QString& name) const;
    TResultItem* FindItem(const QString& name) const;
    // The item's text; empty when there is none.
    QString GetText(const QString& name) const;
    // The item's value; 0 when there is none. An item of another kind shows
    // "Internal error: Result <name> is no double" and gives 0.
    double GetDouble(const QString& name) const;
    // Deletes every item (an open workbook stays open).
    void Clear();
    // Count and Item are all the report library reads; they live in this header.
    int Count() const { return static_cast<int>(Items.size()); }
    // The item at index; null when the index is out of range.
    TResultItem* Item(int index) const
    {
        return index >= 0 && index < Count() ? Items[static_cast<std::size_t>(index)].get() : nullptr;
    }

    // Appends the texts as one tab-separated line (LF, UTF-8), after a line of the names when the
    // file does not exist yet. Tab, CR and LF inside a text are written as a blank. False when the
    // file cannot be created or appended to.
    bool SaveToFileAsText(const QString& fileName);
    // Appends the values as one row of sheet "Tabelle1" of the workbook fileName (names in row 1 when
    // the sheet holds nothing in the record's columns, as a new workbook), in the first row none of
    // whose cells in the record's columns holds anything. Each item's cell follows its kind: a
    // double or integer item whose text is a number (in the locale's form or the C locale's,
    // exponent forms included) is a number cell, and so is a double item with a finite value whose
    // text is in no such form; any other item is a text cell whatever its text looks like. An empty
    // text empties the cell. The workbook stays open until CloseExcel or a save into another file. status receives 0
    // on success and -1 on failure; the first failed step shows its one message and ends the save.
    // The result is whether status is 0.
    bool SaveToFileAsExcel(const QString& fileName, int* status);
    // Saves and closes an open workbook and ends the connection, holding the workbook's lock file
    // from the first try to the last (waiting for another station's save first). When another
    // program saved the workbook since it was read, the rows of this connection are written again
    // into the workbook as it is now, below what it holds, and saved (a few times at most, with a
    // short growing pause): no row of either is lost.
    // False when the workbook could not be saved (LastError says why: the message the connection
    // showed, or that another program holds or keeps changing the workbook, which no box has shown
    // yet); true otherwise, also when nothing was open.
    bool CloseExcel();
    // CloseExcel in two steps, for workbooks saved together or not at all: PrepareExcel does all of
    // it that may be refused (as CloseExcel, on failure dropping the connection, LastError set) and
    // leaves the file as it is, with the complete new workbook ready beside it; CommitExcel puts it
    // in place and ends the connection. False from CommitExcel when it could not (LastError says why;
    // *touched tells whether the file was changed all the same: a copy into it stopped part way).
    // Both are true when nothing is open. DiscardExcel drops a prepared workbook.
    bool PrepareExcel();
    bool CommitExcel(bool* touched = nullptr);
    // Closes an open workbook without saving it and ends the connection: the rows written through it
    // are dropped (LastError keeps what the connection knew of a failure).
    void DiscardExcel();

private:
    // The names and cell values of a row written through the open connection.
    struct WrittenRow {
        QStringList Names;
        std::vector<QVariant> Values;
    };
    int WriteWorkbook(const QString& fileName);
    bool OpenConnection(const QString& fileName);
    bool AppendRow(const WrittenRow& written);
    bool PrepareConnection();
    void DropConnection();
    std::vector<WrittenRow> m_written;   // the rows of the open connection
};
