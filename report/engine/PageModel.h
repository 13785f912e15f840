#pragma once
// The device-independent page model of a print run: pages of positioned texts and lines in millimetres,
// laid out from a project, the variables and one table line at a time; and its rendering onto any
// paged device (printer, PDF writer, preview).
//
// Nothing is cut: a text block wraps within its width and grows downwards (pushing the table down
// when it runs into it); a table cell that is too narrow for its text shrinks the font of a single
// word (a digest, say) down to a readable floor, and otherwise wraps it, at blanks where it can and
// within the word where it must. A number is never broken. A number that stands alone in its cell and
// does not fit with its decimals drops decimals first (50018.25 becomes 50018.3 or 50018); when not even
// its whole part fits, the cell's font shrinks down to that floor; only a whole part too wide even so
// takes the exponent form, with at least four significant digits. Every number standing alone in a
// cell of a column prints in one font size on a page. A cell of several words shrinks its font until
// each of its numbers fits whole on a line. A number that cannot be shown in any of these forms (or a
// date or time too wide for its column) fails the run, naming the value and the room it needs. A table
// line taller than the room a page has goes on over the next pages, below their header.
// What cannot be shown whole fails the run with an error code and a text that says what does not fit.
#include "report/engine/EngineExport.h"
#include "report/engine/Project.h"

#include <QHash>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPainter;

// A defined variable or field: its contents as text and its type (Ll::Type*).
struct QUORBIS_ENGINE_API ReportValue {
    QString contents;
    int type = 0;
};

// Names in the order of their first definition, each defined once; a new definition replaces the old.
class QUORBIS_ENGINE_API ReportValues {
public:
    ReportValues();
    void clear();
    void define(const QString& name, const QString& contents, int type);
    const ReportValue* find(const QString& name) const;
    const QStringList& names() const { return m_names; }
    // Changes with every change of the values (unique across all instances).
    quint64 generation() const { return m_generation; }

private:
    QStringList m_names;
    QHash<QString, ReportValue> m_values;
    quint64 m_generation = 0;
};

// The forms a number may take where it has not the room to be shown as given, in the order they are
// preferred: as given (with its decimals), then with one decimal fewer at a time down to none (the
// first `fixed` texts), then in the exponent form with 15 down to 4 significant digits, the zeros that
// end its mantissa dropped ("1.235E+14", "1E+14"). A value shown in the exponent form because it is
// too small for its decimals ("2.89E-04") has that form and the same with two and one digits ("2.9E-04",
// "3E-04"), each of which says more than the decimals would. No texts: not a number.
struct QUORBIS_ENGINE_API NumberForms {
    QStringList texts;
    int fixed = 0;
    bool empty() const { return texts.isEmpty(); }
};

struct QUORBIS_ENGINE_API PageItem {
    enum Kind { Text, Line };
    Kind kind = Text;
    QRectF rect;   // mm; a line runs from its top left to its bottom right
    QString text;  // lines separated by '\n', each of which fits the rect's width in the font
    ReportFont font;
    int align = 0;
};

struct QUORBIS_ENGINE_API ReportPage {
    // The page's text blocks; pages whose blocks read the same share them.
    std::shared_ptr<const std::vector<PageItem>> blocks;
    // The table: header, rule and lines.
    std::vector<PageItem> items;
    // Blocks and table together.
    std::vector<PageItem> allItems() const;
};

// Memory a print run takes for its pages, which it keeps whole until they are output: a table cell is
// an item with its text. An estimate to tell before the run whether it can fit.
namespace ReportMemory {
QUORBIS_ENGINE_API qint64 TableNeed(qint64 lines, qint64 columns);
}  // namespace ReportMemory

// Measures and breaks text in millimetres, the same way for every output device.
namespace TextFit {
// The width of a line of text in the font.
QUORBIS_ENGINE_API double Width(const QString& text, const ReportFont& font);
// The text broken into lines no wider than width: at its line breaks, at blanks, after '/', '\', '-',
// '_', '.', ',' and ';' or between a small and a capital letter, and where nothing else helps between
// any two characters. Stops after maxLines + 1 lines, so that a caller learns that the text needs
// more than maxLines without paying for all of it.
QUORBIS_ENGINE_API QStringList Wrap(const QString& text, const ReportFont& font, double width, int maxLines);
// The smallest font size a table cell is shrunk to (points), unless the table's own font is smaller.
constexpr double MinCellFontSize = 6.0;
}  // namespace TextFit

class QUORBIS_ENGINE_API Paginator {
public:
    // Its failures write lengths with the decimal separator of the language (EngineUi's codes; the
    // point for any but German).
    explicit Paginator(const ReportProject& project, int language = 0);

    // Closes the current page, if any, and starts the next: its text blocks with the variables and,
    // for a list project, the table's header row. After a failure it answers the failure's code.
    int startPage(const ReportValues& variables);
    // Lays one table line out of the fields on the current page (starting one when there is none).
    // Ll::RepeatData when it does not fit below the lines already there but would fit on a page of its
    // own; a line taller than that starts below the lines there and goes on over as many new pages as
    // it needs. A number that cannot be shown whole fails the run (Ll::ErrNoValidPages).
    // Ll::ErrNoTableObject for a project without columns.
    int addLine(const ReportValues& fields, const ReportValues& variables);

    bool hasPage() const { return !m_pages.empty(); }
    const std::vector<ReportPage>& pages() const { return m_pages; }
    std::vector<ReportPage> takePages() { return std::move(m_pages); }
    // The first failure of the run (0 while there is none) and what did not fit.
    int error() const { return m_error; }
    const QString& errorText() const { return m_errorText; }

    // Height of one text line of a font, in millimetres.
    static double LineHeight(const ReportFont& font);
    // Height of a header row or table line of that many text lines, with its padding.
    static double RowHeight(int lines, const ReportFont& font);
    // The text with every "{Name}" replaced: "{Page}" by the page number, other names by the lookup
    // (an unknown name by nothing). A "{" that no "}" closes before the next "{" is plain text.
    static QString Expand(const QString& text, int page, const std::function<const ReportValue*(const QString&)>& lookup);
    // The text of a field value in a column: numbers are given the column's decimals when it has some.
    static QString CellText(const ReportColumn& column, const ReportValue* value);
    // Whether a text is a number as the driver or the host writes it: a sign, digits with at most one
    // decimal separator, '.' or ',', an exponent ("-12.5", "3e-05", "1,2345678901234E20").
    static bool IsNumberText(QStringView text);
    // The value of a text that IsNumberText (either separator) and is finite; false for any other.
    static bool ReadNumber(QStringView text, double& value);
    // A number as a report shows it, with the decimal separator of the program's own number texts
    // (QLocale()): with that many digits after it (a value too small to show any in the exponent form
    // of the result grids, "2.89E-04"; one of 1e15 or more in that form with up to 15 significant
    // digits, "1.5E+20"); for decimals -1 as given. A value
    // of the number type is a number; a text one when it reads as a number and decimals are asked
    // for. Anything else as given.
    static QString NumberText(const ReportValue* value, int decimals);
    // The forms of a value that is a number, shown with that many decimals (-1: as given); the first
    // is NumberText. None for a value that is no number (or none).
    static NumberForms FormsOf(const ReportValue* value, int decimals);
    // The width of the widest word of a text that a table cell never breaks (a number, a date, a
    // time) in the font; 0 when there is none.
    static double NumberWordWidth(const QString& text, const ReportFont& font);

private:
    struct Cell {
        QString text;
        ReportFont font;
        int lines = 1;
        std::shared_ptr<const NumberForms> number;   // a number alone in its cell: its forms
    };
    // The numbers alone in their cells of one column on the current page, and their font size.
    struct ColumnNumbers {
        double size = 0;   // 0: none yet
        std::vector<std::pair<std::size_t, std::shared_ptr<const NumberForms>>> items;   // item index, forms
    };
    struct BlockCache {
        bool usesPage = false;
        QString expanded;
        PageItem item;
        double textBottom = 0;   // mm: below the last line of the text
        bool laidOut = false;
    };
    int fail(int code, const QString& text);
    // The cells of a row and its height. False when a cell needs more than maxHeight or holds a number
    // that cannot be shown whole; then why (when given) says which.
    // numbers (when given) holds the forms of the cells that are numbers (null for the others).
    bool layCells(const QStringList& texts, const ReportFont& font, bool header, double maxHeight,
                  std::vector<Cell>& cells, double& height, QString* why = nullptr,
                  const std::vector<std::shared_ptr<const NumberForms>>* numbers = nullptr) const;
    void placeRow(ReportPage& page, const std::vector<Cell>& cells, double y, double height);
    // Brings a number placed in a column to the font size of the column's numbers on the page (or
    // theirs to its size, when it needs a smaller one).
    void evenNumbers(ReportPage& page, std::size_t column, PageItem& item,
                     const std::shared_ptr<const NumberForms>& forms);
    // Places a row taller than the rest of the page: as many of its text lines as fit, then the rest
    // on new pages. 0 or the failure of a new page.
    int placeSplitRow(std::vector<Cell> cells, const ReportValues& variables);
    double bottom() const;
    bool onPage(const ReportTextBlock& block, int page) const;

    const ReportProject& m_project;
    QChar m_point;   // the decimal separator of the failures' lengths
    std::vector<ReportPage> m_pages;
    std::vector<BlockCache> m_blocks;
    std::shared_ptr<const std::vector<PageItem>> m_lastBlocks;
    quint64 m_blocksGeneration = 0;   // of the variables the blocks were laid out with
    bool m_lastBlocksFirst = false;   // whether they are the first page's
    bool m_pagesDiffer = false;       // whether the first page has other blocks or table top than the rest
    bool m_headerDone = false;
    std::vector<Cell> m_header;
    double m_headerHeight = 0;
    double m_tableStart = 0;   // top of the table on the current page
    double m_y = 0;            // top of the next table line on the current page
    int m_linesOnPage = 0;
    std::vector<ColumnNumbers> m_pageNumbers;   // per column, on the current page
    int m_error = 0;
    QString m_errorText;
};

// Renders the pages onto a paged device whose page layout the caller has set (no margins): mm are
// converted with the device's resolution. The painter must be active on the device. After each page
// the callback (when given) learns the count of pages done; when it answers false the rendering stops
// and RenderPages answers false.
QUORBIS_ENGINE_API bool RenderPages(QPainter& painter, QPagedPaintDevice& device, const std::vector<ReportPage>& pages,
                                    const std::function<bool(int)>& pageDone = {});
