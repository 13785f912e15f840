#pragma once
// Office Open XML workbooks (.xlsx): read a workbook, read and write the cells of its sheets, and save
// it again. Only the sheets written to are rewritten; every other part of the file (styles, other
// sheets, pictures, properties) is copied over from the file read as it is stored there, without
// unpacking it. A sheet is never held whole: it is unpacked only when it is first used, and then
// streams through once to find its rows; a save streams it through again, writing the cells written
// where they belong, so that a sheet of any size costs memory by its number of rows at most. Texts are written as inline text cells and numbers as number cells; a formula is
// never written (a cell that is overwritten loses its formula).
// What is written may change what any formula of the workbook gives: a save that writes cells drops
// the stored results of the formulas of every sheet (those sheets are rewritten; sheets without
// formulas are copied as stored), and sets the workbook to be calculated in full when it is opened.
// A reader that does not calculate sees no result for a formula then.
// A save writes a new file beside the target and renames it over the target, so a failed save never
// leaves a broken workbook behind; the new file keeps the owner (where the user may give it), the
// group and the mode of the file it replaces. While it saves, the layer holds a lock file in
// LibreOffice's form beside the workbook (platform/WorkbookLock.h), so that LibreOffice and other
// stations see the workbook in use and two saves never run at once; a caller that holds that lock
// already (for a whole read, change and write) keeps it.
// A part the layer rewrites is written as UTF-8 (with a declaration that says so), whatever encoding
// it was read in.
// The new file also keeps the ACL and the other extended attributes of the file it replaces (those
// the user may set). Where the folder does not allow replacing the file (a folder with the sticky bit,
// another user's file) but the file is writable, the complete new file, synced to the disk, is copied
// into the file and then removed; a copy that fails leaves it beside the file, whole, and says so.
// A table whose range ends at the row above rows written grows to take them in; one that ends in a
// totals row takes them above it, the totals row moving down. Where that cannot be done exactly, a
// save is refused and its reason names the table.
// Rows and columns count from 1.
#include "platform/Export.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

class PLATFORM_API Workbook {
public:
    static constexpr int MaxRows = 1048576;
    static constexpr int MaxColumns = 16384;
    static constexpr int MaxTextLength = 32767;

    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // What is wrong with a workbook's own content where the layer refuses it: the file is no .xlsx
    // workbook (no zip archive, or one without a workbook part); a part is damaged (it cannot be
    // unpacked, or its markup is broken); a table of the sheet written ends in a totals row that the
    // rows written cannot be placed above exactly (Table names it).
    enum class Fault { None, NotWorkbook, Damaged, TotalsRow };
    // Why a workbook was refused for its size: a part the layer reads (the workbook's structure, a
    // sheet, the shared strings) unpacks to more than the limit for such parts, or is so large and
    // packed so densely that no real workbook holds it (Limit is then the size above which the
    // density is checked). Limit in bytes. Kind: a refusal for its content (None for its size, and
    // where no kind fits, such as an encrypted part: the error text says why).
    struct Refusal {
        bool TooLarge = false;
        QString Part;
        qint64 Limit = 0;
        Fault Kind = Fault::None;
    };

    // A new workbook holding one empty sheet of that name.
    static std::unique_ptr<Workbook> Create(const QString& sheetName);
    // Reads a workbook file; null, and the reason in error, when it is no workbook this layer can read
    // (with refusal set, it tells a refusal for size apart). Only the parts the layer needs are
    // unpacked, each checked by the size the file's directory declares (sheets and shared strings
    // before anything is unpacked) and never unpacked beyond that size (a part holding more is
    // damaged). A sheet is read on its first use: one whose rows or cells lie past the limits or out
    // of order, or that is damaged, cannot be used (every operation on it fails, saying why). The
    // file stays open until the workbook is destroyed.
    static std::unique_ptr<Workbook> Open(const QString& fileName, QString* error = nullptr,
                                          Refusal* refusal = nullptr);
    // The same for a workbook file's bytes in memory.
    static std::unique_ptr<Workbook> Read(const QByteArray& bytes, QString* error = nullptr,
                                          Refusal* refusal = nullptr);
    // Whether the layer works here: a new workbook can be built and packed (in memory).
    static bool Available();

    QStringList SheetNames() const;
    // Index of the sheet of that name (compared exactly), -1 when there is none.
    int SheetIndex(const QString& name) const;

    // The value of a cell: an invalid QVariant for an empty or missing cell, a double for a number
    // (also the cached result of a formula), a QString for text, a bool for a boolean; an error value
    // and a date read as their texts ("#DIV/0!", "2024-05-06"). Invalid and the reason in error when the sheet or the position
    // is invalid or the sheet cannot be read.
    QVariant Cell(int sheet, int row, int column, QString* error = nullptr);
    // Whether the cell holds a formula as stored (a cell written holds none). False, and the reason
    // in error, when the sheet or the position is invalid or the sheet cannot be read.
    bool HasFormula(int sheet, int row, int column, QString* error = nullptr);
    // Writes a cell: a double or integer as a number (it must be finite), a bool as a boolean, any
    // other valid value as its text (tab, CR, LF and other control characters become blanks; longer
    // texts are cut at MaxTextLength), an invalid QVariant or an empty text empties the cell. The
    // cell's format is kept. False and the reason in error on failure (nothing changes then).
    bool SetCell(int sheet, int row, int column, const QVariant& value, QString* error = nullptr);
    // Whether a cell of the row up to column lastColumn holds a value (a number, a boolean, an error,
    // a date or a text that is not empty) or a formula (with or without a stored result), or the row
    // lies below the first row of a range merged over rows whose first cell holds something and
    // starts at or before lastColumn. Cells to the right of lastColumn do not count. False and the
    // reason in error when the sheet or the row is invalid or the sheet cannot be read.
    bool RowHasValue(int sheet, int row, QString* error = nullptr, int lastColumn = MaxColumns);
    // Whether any row of the sheet holds something up to column lastColumn (as RowHasValue); false
    // and the reason in error when that cannot be told.
    bool HasValues(int sheet, int lastColumn = MaxColumns, QString* error = nullptr);
    // The highest row that holds a row entry in the sheet (0 for none); -1 when the sheet is invalid.
    int LastRow(int sheet, QString* error = nullptr);
    // Reads the sheet now (the first use of a sheet does, and each later use gives the same answer):
    // false, and the reason in error, when it cannot be read.
    bool ReadSheet(int sheet, QString* error = nullptr);

    // Who holds a workbook, as its lock file tells: the lock file, the user (the name the file holds,
    // else the file's owner), the computer (where the file names it) and since when (as the file
    // says, else the file's time, "dd.MM.yyyy hh:mm"). Saving: the lock file is another save of this
    // program in progress, which a save waits for (platform/WorkbookLock.h says how it is told).
    struct LockHolder {
        QString File;
        QString User;
        QString Host;
        QString Since;
        bool Saving = false;
    };
    // Why a save wrote nothing: the workbook is held by another program (its lock file, or another
    // station's save that did not end in time); the wait for another save was cancelled; the system's
    // error number why the lock file or the workbook cannot be written (0 when none is known); or,
    // with onlyUnchanged, the file is no longer the one read; or the workbook's content (Kind, with
    // the table's name for a totals row). KeptIn: an in-place copy into the file failed part way (see
    // Commit), the file is not complete, and this file beside it holds the whole new workbook.
    struct SaveRefusal {
        bool Locked = false;
        LockHolder Lock;
        bool Cancelled = false;
        int SystemError = 0;
        bool Changed = false;
        Fault Kind = Fault::None;
        QString Table;
        QString KeptIn;
    };

    // Writes the workbook to the file (replacing it). False and the reason in error on failure (the
    // system's reason when the file cannot be written: a full disk, a read-only file or folder); the
    // file is then unchanged. Nothing is written while the file is held by another program (see
    // Lock): another save of this program is waited for. With onlyUnchanged,
    // a workbook read from that file replaces it only while it is still the file read (the same
    // file, size and time), and any other workbook writes the file only while there is none: what
    // another program saved in between is never lost.
    bool Save(const QString& fileName, QString* error = nullptr, SaveRefusal* refusal = nullptr,
              bool onlyUnchanged = false);
    // Save in two steps, for files that are written together or not at all. Prepare does all of
    // Save that can fail for the workbook's content, its size or the disk: it takes the lock file
    // (held until Commit or Discard), checks onlyUnchanged, writes the complete new workbook beside
    // the file, gives it the file's owner, group, attributes and mode and syncs it to the disk;
    // where the folder will not let it replace the file, it also keeps this workbook's own copy of
    // the file read and reserves the room the copy into the file needs. The file itself is not
    // touched. False and the reason as Save (nothing then remains of the save). A save prepared
    // earlier and not committed is discarded first.
    bool Prepare(const QString& fileName, QString* error = nullptr, SaveRefusal* refusal = nullptr,
                 bool onlyUnchanged = false);
    // Puts the prepared workbook in the file's place: a rename, or where the folder forbids it the
    // copy into the file. False and the reason when nothing is prepared, the rename fails (the file
    // is then unchanged), or the copy fails part way (KeptIn names the complete new workbook beside
    // the file). The lock file goes either way.
    bool Commit(QString* error = nullptr, SaveRefusal* refusal = nullptr);
    // Removes a prepared workbook and lets its lock file go; the file is unchanged.
    void Discard();
    // The lock file beside a workbook that a spreadsheet program keeps while it has it open
    // (LibreOffice's ".~lock.NAME#", also made by this layer while it saves; Excel's "~$NAME"),
    // with who holds it; none when there is none.
    static std::optional<LockHolder> Lock(const QString& fileName);
    // The packed workbook in memory; empty on failure.
    QByteArray Pack(QString* error = nullptr);

    // The implementation (opaque outside the layer's source).
    struct Private;

private:
    Workbook();
    std::unique_ptr<Private> d;
};
