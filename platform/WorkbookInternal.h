#pragma once
// What the units of the workbook layer share: the layer's private state (Workbook::Private, with the
// index of a sheet's markup and the cells written), the identity of a file read, and the helpers for
// parts and relationships. Internal: only platform/Workbook*.cpp include it; the rest of the program
// uses platform/Workbook.h.
#include "platform/Workbook.h"
#include "platform/WorkbookMarkup.h"

#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <zip.h>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace WorkbookDetail Q_DECL_HIDDEN {

constexpr qint64 kMegabyte = 1024 * 1024;

// Sets the error text where the caller asks for one.
void SetError(QString* error, const QString& text);

// The relationships of a part: id -> (type, resolved target).
struct Relation {
    std::string type;
    std::string target;
};

// The relationships part of sourcePart read (*ok false when it is no valid XML).
std::map<std::string, Relation> ReadRelations(const QByteArray& bytes, const std::string& sourcePart, bool* ok);
// The relationships part of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels").
std::string RelsPart(const std::string& part);
bool EndsWith(const char* text, const char* tail);

class SheetWriter;

}  // namespace WorkbookDetail

// What tells one version of a file from another: the file itself (device and inode), its size and
// its last change. Every save of a workbook writes a new file, and a program that writes in place
// changes the size or the time.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 changedNs = 0;

    static FileIdentity Of(const QString& fileName)
    {
        FileIdentity id;
        struct stat st {};
        if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
            return id;
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.size = st.st_size;
        id.changedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        return id;
    }
    bool operator==(const FileIdentity& o) const
    {
        return exists == o.exists
            && (!exists || (device == o.device && inode == o.inode && size == o.size && changedNs == o.changedNs));
    }
};

struct Workbook::Private {
    struct Entry {
        std::string name;
        zip_int64_t index = -1;   // in the archive read from; -1 for a part held in data
        qint64 size = 0;          // uncompressed size (as the archive's directory declares it)
        qint64 stored = 0;        // compressed size
        QByteArray data;          // a part held in memory: built-in parts and the structure parts read
        bool held = false;
    };

    // What is written into a cell.
    enum class Kind { Empty, Number, Bool, Text };
    struct EditCell {
        int column = 0;
        Kind kind = Kind::Empty;
        QByteArray payload;   // the number's text, "1"/"0", or the text as UTF-8
    };

    // A change to the stored markup of a sheet at an offset: bytes removed, bytes inserted, or a
    // stored row rewritten with the cells written into it.
    struct Splice {
        qint64 offset = 0;
        qint64 remove = 0;
        QByteArray insert;
        int mergeRow = 0;   // the row rewritten (0: none)
        int numbers = 0;    // for a number given to a row: that row
        bool fromCell = false;   // the row is rewritten from the cell at the offset on (see SheetIndex)
        int moveTo = 0;          // the row rewritten is written as that row (a totals row moved down)
    };

    enum RowFlag : uint8_t { HasValue = 1, ValueUnknown = 2, Formula = 4 };

    // What a walk through a sheet's markup found: its rows (those with an entry; empty unnumbered
    // rows are left out) with their offsets and what they hold, and where a save changes the markup.
    struct SheetIndex {
        std::vector<int> rows;           // ascending
        std::vector<qint64> offsets;     // of each row's start tag
        std::vector<uint8_t> flags;      // RowFlag
        // For a row holding a formula whose markup up to its first formula cell a rewrite would
        // copy unchanged (its start tag as a rewrite writes it, every cell before with its
        // reference and without a formula, the formula cell with its reference): the bytes from
        // the row's start tag to that cell, which are copied as stored; 0 otherwise.
        std::vector<uint32_t> formulaFrom;
        // The first column of each row whose cell holds something, and the first (before it) whose
        // content cannot be told (its shared string cannot be read); 0 for none.
        std::vector<uint16_t> valueColumn, unknownColumn;
        // Ranges merged over more than one row: their first row, last row and first column.
        struct Merge {
            int firstRow = 0, lastRow = 0, firstColumn = 0;
            int holds = -1;   // whether the first cell holds something as stored: -1 not known yet
        };
        std::vector<Merge> merges;         // by their first row
        std::vector<int> mergeReach;       // the last row any of the merges up to each one covers
        qint64 size = 0;                 // bytes of the markup
        bool converted = false;          // the part is not UTF-8: it is written as UTF-8
        qint64 declOffset = -1, declLength = 0;
        std::string declaration;
        qint64 dimOffset = -1, dimLength = 0;
        std::string dimName;
        qint64 dataOffset = -1, dataLength = 0;   // sheetData; its length when it is an empty tag
        qint64 dataEnd = -1;                      // its end tag
        qint64 dataInsert = -1;                   // where a missing sheetData goes
        std::string prefix;                       // of the sheet's elements ("x:" or "")
        int minRow = 0, maxRow = 0, minColumn = 0, maxColumn = 0;   // of the cells
        std::vector<Splice> renumbering;   // empty rows left out, numbers given to the rows after them
        qint64 growth = 0;                 // what numbering rows and cells may add on saving
        bool formulas = false;             // a cell holds a formula
    };

    struct Sheet {
        QString name;
        std::string part;
        bool indexed = false;
        int formulaScan = -2;   // see scanFormulas; -2 not scanned
        QString failure;   // why the sheet cannot be read (once it was tried)
        SheetIndex index;
        std::map<int, std::vector<EditCell>> edits;   // rows written to; cells ascending
        std::map<int, std::vector<WorkbookDetail::StoredCell>> rowCache;   // stored rows read for their cells
        // The totals rows of tables that a save moves down: stored row -> by how many rows (the rows
        // written below it go above it, each one row higher).
        std::map<int, int> totalsMoves;
    };

    ~Private()
    {
        if (archive)
            zip_discard(archive);
    }

    // The archive the workbook was read from (null for a new one) and, for one read from memory,
    // the bytes it reads; parts that are not held are unpacked from it when needed and copied from
    // it on saving.
    zip_t* archive = nullptr;
    QByteArray archiveBytes;
    // The file read (its absolute name) and what it was then; a save replaces it only when it is
    // still that file.
    QString readPath;
    FileIdentity readIdentity;
    // A copy of the file read, which the archive reads from once a save copied the new workbook into
    // that file (see keepOwnCopy); removed with the workbook.
    std::unique_ptr<QTemporaryFile> ownCopy;
    Refusal* refusal = nullptr;    // where a refusal for size is told while opening

    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> entryIndex;   // part name -> entries index
    std::vector<Sheet> sheets;
    std::unordered_map<QString, int> sheetIndex;             // first sheet of each name
    std::string workbookPart;
    std::string sharedStringsPart;
    std::string calcChainPart;

    // The shared strings: which are empty (read through once when a row's value depends on it), and a
    // window of their texts (read when a cell's text is asked for).
    int sharedState = 0;           // 0 not read, 1 read, 2 cannot be read
    QString sharedError;
    std::vector<bool> sharedEmpty;
    long sharedFrom = -1;
    std::vector<QString> sharedWindow;
    std::map<std::string, QByteArray> replacedParts;   // structure parts changed by a save

    Entry* find(const std::string& name)
    {
        const auto it = entryIndex.find(name);
        return it == entryIndex.end() ? nullptr : &entries[it->second];
    }
    // Appends a part; of two parts with one name the first is the one read.
    void add(Entry entry)
    {
        entryIndex.emplace(entry.name, entries.size());
        entries.push_back(std::move(entry));
    }

    static std::unique_ptr<Workbook> read(zip_t* archive, const QByteArray& bytes, QString* error,
                                          Refusal* refusal);
    bool keepOwnCopy(const QString& target, QString& error);

    bool tooLarge(const Entry& part, qint64 limit, QString* error);
    bool checkDeclared(const Entry& e, qint64 limit, QString* error);
    bool unpack(const Entry& e, qint64 limit, QByteArray& out, QString* error);
    // Opens a part to stream; with checked unset, its checksum is not checked again (a sheet a save
    // streams through was read through, checked, from the same open file).
    bool openPart(const Entry& e, WorkbookDetail::PartStream& in, QString& error, bool checked = true);
    const QByteArray* structure(const std::string& name, QString* error);
    bool readStructure(QString* error);
    Sheet* sheet(int index, QString* error);
    // The sheet, when the cell position lies within the limits (column 1 for a row alone).
    Sheet* cellSheet(int index, int row, int column, QString* error);
    bool indexSheet(Sheet& s, QString& reason);
    const std::vector<WorkbookDetail::StoredCell>* storedRow(Sheet& s, int row, QString* error);
    bool walkShared(long from, QString& reason);
    bool sharedIsEmpty(long index, bool* empty, QString& reason);
    bool sharedText(long index, QString* text, QString& reason);
    // Whether a stored cell holds a value: 1 yes, 0 no, -1 cannot tell (reason set).
    int storedHasValue(const WorkbookDetail::StoredCell& c, QString& reason);
    // Whether a cell of the row up to that column holds something (as written, else as stored): 1 yes,
    // 0 no, -1 cannot tell (error set).
    int rowHolds(Sheet& s, int row, int lastColumn, QString* error);
    // Whether the row lies below the first row of a merged range that starts at or before that column
    // and whose first cell holds something: 1 yes, 0 no, -1 cannot tell (error set).
    int rowCovered(Sheet& s, int row, int lastColumn, QString* error);
    QVariant storedValue(const WorkbookDetail::StoredCell& c, QString* error);
    // The writers stream the changed sheets while the archive is closed, and live until then.
    bool writeParts(zip_t* out, std::vector<std::unique_ptr<WorkbookDetail::SheetWriter>>& writers, QString* error);
    QByteArray dimensionTag(const Sheet& s) const;
    // Sets the workbook to be calculated in full when it is opened, into the parts replaced.
    bool requestCalculation(std::map<std::string, QByteArray>& replaced);
    // Whether the sheet's markup holds a formula, by a scan of its bytes (a formula element's start
    // tag; a scan may take something else for one, never miss one): 1 yes, 0 no, -1 it cannot be read.
    int scanFormulas(Sheet& s);
    // The tables of a sheet written to whose range ends at the row above a row written into their
    // columns grow to take it in (their filter range too), into the parts replaced; a table ending
    // in a totals row takes it above that row (see totalsMoves). False, and the reason in error,
    // when a totals row cannot be moved exactly.
    bool growTables(Sheet& s, std::map<std::string, QByteArray>& replaced, QString* error);
    bool totalsMovable(Sheet& s, int lastRow, int totals, int c1, int c2, int written, QString& why);
    int formulaRefersFrom(Sheet& s, bool sameSheet, const QString& sheetName, int row, QString& reason);
    std::vector<Splice> splices(const Sheet& s, qint64* bound) const;

    // The table whose totals row kept the last save from writing (empty when none did).
    QString totalsTable;
    // A save prepared and not yet put in place (see Workbook::Prepare); destroyed first.
    struct PendingSave;
    struct PendingSaveEnd {
        void operator()(PendingSave* save) const;
    };
    std::unique_ptr<PendingSave, PendingSaveEnd> pending;
};

namespace WorkbookDetail Q_DECL_HIDDEN {

// The markup of a cell written: its reference, the attributes it keeps from the cell it replaces
// (its format) and its value; empty for an empty cell that keeps no format.
QByteArray CellMarkup(const std::string& prefix, int row, const Workbook::Private::EditCell& c,
                      const QByteArray& keptAttributes = {}, bool formatted = false);

}  // namespace WorkbookDetail
