#pragma once
// A report project ("*.lst"): versioned JSON, data only. A project holds its page setup, its printer,
// positioned text blocks whose "{Name}" places take the values of variables ("{Page}" the page number)
// and that print on every page, on the first page only or on the pages after the first, and, for a
// list project, one table whose columns show fields, with a header row on every page; the table has a
// top on the first page and one on the pages after it. All lengths are millimetres from the paper's
// top left corner. Version 1 files (without pages, block decimals and the later pages' table top) are
// read as blocks on every page and one table top.
#include "report/engine/EngineExport.h"

#include <QJsonObject>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <vector>

struct QUORBIS_ENGINE_API ReportFont {
    QString family = QStringLiteral("DejaVu Sans");
    double size = 10.0;   // points
    bool bold = false;
};

// Alignment of a text block or a column: 0 left, 1 centre, 2 right.
struct QUORBIS_ENGINE_API ReportTextBlock {
    // The pages a block prints on.
    enum Pages { EveryPage = 0, FirstPage = 1, LaterPages = 2 };
    double x = 0, y = 0, width = 100, height = 8;
    ReportFont font;
    int align = 0;
    QString text;
    int pages = EveryPage;
    int decimals = -1;   // number variables in its places: digits after the point; -1 as given
};

struct QUORBIS_ENGINE_API ReportColumn {
    QString field;
    QString header;
    double width = 25;
    int align = 0;
    int decimals = -1;   // number fields: digits after the point; -1 prints the value as given
};

// Two things that print over each other: two text blocks (by index), or a text block and the table
// (second == Table); pages: where (ReportTextBlock::Pages).
struct QUORBIS_ENGINE_API ReportOverlap {
    static constexpr std::size_t Table = static_cast<std::size_t>(-1);
    std::size_t first = 0;
    std::size_t second = 0;
    int pages = 0;
};

class QUORBIS_ENGINE_API ReportProject {
public:
    static constexpr const char* FormatId = "Quorbis report project";
    static constexpr int FormatVersion = 2;
    // Project files larger than this are refused as not a project.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;
    // What a project may hold: lengths (mm) up to MaxLength, font sizes (points) and column decimals
    // (-1 for none) within these bounds.
    static constexpr double MaxLength = 2000.0;
    static constexpr double MinFontSize = 1, MaxFontSize = 200;
    // Each margin lies within 0 to MaxMargin mm.
    static constexpr double MaxMargin = 100;
    static constexpr int MaxDecimals = 15;
    // At most this many text blocks and as many table columns.
    static constexpr std::size_t MaxItems = 1000;
    static constexpr int MaxCopies = 999;

    int type = 3;   // 2 list, 3 card
    QString pageSize = QStringLiteral("A4");   // one of PageSizeNames()
    bool landscape = false;
    double marginLeft = 15, marginTop = 15, marginRight = 15, marginBottom = 15;
    QString printerName;   // empty: the default printer
    int copies = 1;
    std::vector<ReportTextBlock> texts;
    // The table of a list project: its top edge on the first page and on the pages after it, its font
    // and its columns (from the left margin).
    double tableTop = 40;
    double tableTopLater = -1;   // -1: the same as tableTop
    double laterTop() const { return tableTopLater < 0 ? tableTop : tableTopLater; }
    ReportFont tableFont;
    std::vector<ReportColumn> columns;

    static QStringList PageSizeNames();
    // The name in PageSizeNames() of a paper of that size; empty for any other paper.
    static QString PageSizeName(const QPageSize& size);
    QPageLayout pageLayout() const;
    // Paper width and height in millimetres, turned for landscape.
    double paperWidth() const;
    double paperHeight() const;

    // The text blocks that print over another block or over the table's lines, in the order of the
    // blocks. A block overlaps the table when it starts at or below the table's top on a page both print
    // on and reaches across its columns (a block above the top whose text runs down pushes the table).
    std::vector<ReportOverlap> overlaps() const;
    // A place within the margins for a new block of this size that prints on these pages where it
    // overlaps no block and not the table: below the lowest block where there is room, else the first
    // free place from the top left. False when there is none; the place is then below the lowest block,
    // kept on the paper.
    bool freePlace(double width, double height, int pages, double& x, double& y) const;

    QJsonObject toJson() const;
    // False when the object is not a project of this format or, when checked, breaks a rule of check();
    // then why (when given) says what is wrong and the project stays as it was. Unchecked, a project
    // of this format is read whatever check() says of it (so that the designer can mend it).
    // Its lengths are written with the decimal separator of the language (EngineUi's codes; the point
    // for any but German).
    bool fromJson(const QJsonObject& json, QString* why = nullptr, bool checked = true, int language = 0);
    // Empty when the project keeps every rule that a loaded project must keep (values in range, room
    // on the paper within the margins, text blocks and the table's columns on the paper, in the
    // margins or not, room for the table's header and a line below both its tops within the margins,
    // no more than MaxItems blocks and columns, a file of at most MaxFileSize); otherwise what is wrong,
    // its lengths with the decimal separator of the language (as fromJson).
    QString check(int language = 0) const;

    // 0, or Ll::ErrCfgNotFound (no such file) or Ll::ErrCfgBadFile (not a readable project; why says
    // what is wrong when given). Unchecked, as fromJson.
    static int Load(const QString& file, ReportProject& project, QString* why = nullptr, bool checked = true,
                    int language = 0);
    // 0, or Ll::ErrCfgBadFile when it breaks a rule of check() or cannot be written (written beside,
    // then renamed): what is saved always loads again.
    int save(const QString& file) const;

    // A new project of the given type: a title and one "Name: {Name}" line per variable; a list project
    // also gets a table with a column per field, as wide as its header and its sample value (in the
    // order of the fields, when given) need, numbers at NumberDecimals; its title and variables print
    // on the first page only and its table starts at the top of the pages after it (a card project's
    // on every page). Sample values of the variables size their blocks.
    static constexpr int NumberDecimals = 2;
    static ReportProject Default(int type, const QStringList& variables, const QStringList& fields,
                                 const QStringList& samples = {}, const QStringList& variableSamples = {});
};
