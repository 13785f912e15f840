#include "report/engine/Project.h"

#include "platform/Numbers.h"
#include "report/engine/EngineDialogs.h"
#include "report/engine/L10.h"
#include "report/engine/PageModel.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPageSize>
#include <QRectF>
#include <QSaveFile>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <limits>

namespace {

struct PageSizeName {
    const char* name;
    QPageSize::PageSizeId id;
};
const PageSizeName kPageSizes[] = {
    {"A3", QPageSize::A3}, {"A4", QPageSize::A4}, {"A5", QPageSize::A5},
    {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal},
};

bool inRange(double v, double lo, double hi)
{
    return std::isfinite(v) && v >= lo && v <= hi;
}

QJsonObject fontToJson(const ReportFont& f)
{
    return {{"family", f.family}, {"size", f.size}, {"bold", f.bold}};
}

// An integer member: absent keeps the default; anything but a whole number within int's range is
// refused (never wrapped or replaced by the default).
bool intFrom(const QJsonObject& o, const char* key, int& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return true;
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()) || d != std::floor(d))
        return false;
    out = static_cast<int>(d);
    return true;
}

bool fontFromJson(const QJsonValue& v, ReportFont& f)
{
    if (v.isUndefined())
        return true;
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    f.family = o.value("family").toString(f.family);
    f.size = o.value("size").toDouble(-1);
    if (!o.contains("size"))
        f.size = ReportFont().size;
    f.bold = o.value("bold").toBool(f.bold);
    return true;
}

bool alignOk(int a)
{
    return a >= 0 && a <= 2;
}

QString fontProblem(const ReportFont& f, const QString& what, QChar point)
{
    if (f.family.isEmpty())
        return what + QStringLiteral(" has no font family.");
    if (!inRange(f.size, ReportProject::MinFontSize, ReportProject::MaxFontSize))
        return what + QStringLiteral(" has a font size of %1 points; it must lie between %2 and %3.")
                          .arg(FloatToStrDecimals(f.size, 2, point, TrailingZeros::Drop))
                          .arg(ReportProject::MinFontSize)
                          .arg(ReportProject::MaxFontSize);
    return {};
}

// Height of a header row or a table line of that many lines in the font (as the page model lays it out).
double rowHeight(int lines, const ReportFont& font)
{
    return Paginator::RowHeight(lines, font);
}

// A length to a tenth of a millimetre, a whole one without decimals ("12.5 mm", "13 mm").
QString mm(double v, QChar point)
{
    return FloatToStrDecimals(v, 1, point, TrailingZeros::Drop) + QStringLiteral(" mm");
}

// Lengths within this much of an edge are on it (what a spin box or a rounded file may leave over).
constexpr double kTolerance = 1e-6;

QString paperName(const ReportProject& p)
{
    return p.pageSize + (p.landscape ? QStringLiteral(" landscape") : QStringLiteral(" portrait"));
}

// What of a rectangle lies past the paper's edges, as the rest of a sentence about it; empty when it
// lies on the paper (in the margins or not: a page number in the bottom margin prints).
QString outsideProblem(const ReportProject& p, double x, double y, double width, double height, QChar point)
{
    const double right = p.paperWidth(), bottom = p.paperHeight();
    if (x >= -kTolerance && x + width <= right + kTolerance && y >= -kTolerance && y + height <= bottom + kTolerance)
        return {};
    return QStringLiteral(" reaches from %1, %2 to %3, %4, past the edge of the %5 paper, which is %6 wide and %7 "
                          "high: move it or make it smaller.")
        .arg(mm(x, point), mm(y, point), mm(x + width, point), mm(y + height, point), paperName(p), mm(right, point),
             mm(bottom, point));
}

}  // namespace

QStringList ReportProject::PageSizeNames()
{
    QStringList out;
    for (const auto& p : kPageSizes)
        out << QString::fromLatin1(p.name);
    return out;
}

QString ReportProject::PageSizeName(const QPageSize& size)
{
    for (const auto& p : kPageSizes)
        if (QPageSize(p.id).isEquivalentTo(size))
            return QString::fromLatin1(p.name);
    return {};
}

QPageLayout ReportProject::pageLayout() const
{
    QPageSize::PageSizeId id = QPageSize::A4;
    for (const auto& p : kPageSizes)
        if (pageSize == QLatin1String(p.name))
            id = p.id;
    return QPageLayout(QPageSize(id), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

double ReportProject::paperWidth() const
{
    return pageLayout().fullRect(QPageLayout::Millimeter).width();
}

double ReportProject::paperHeight() const
{
    return pageLayout().fullRect(QPageLayout::Millimeter).height();
}

QJsonObject ReportProject::toJson() const
{
    QJsonArray textArray;
    for (const auto& t : texts)
        textArray.append(QJsonObject{{"x", t.x}, {"y", t.y}, {"width", t.width}, {"height", t.height},
                                     {"font", fontToJson(t.font)}, {"align", t.align}, {"text", t.text},
                                     {"pages", t.pages}, {"decimals", t.decimals}});
    QJsonObject json{
        {"format", QString::fromLatin1(FormatId)},
        {"version", FormatVersion},
        {"type", type},
        {"page", QJsonObject{{"size", pageSize}, {"landscape", landscape},
                             {"margins", QJsonArray{marginLeft, marginTop, marginRight, marginBottom}}}},
        {"printer", QJsonObject{{"name", printerName}, {"copies", copies}}},
        {"texts", textArray},
    };
    if (type == Ll::ProjectList) {
        QJsonArray cols;
        for (const auto& c : columns)
            cols.append(QJsonObject{{"field", c.field}, {"header", c.header}, {"width", c.width},
                                    {"align", c.align}, {"decimals", c.decimals}});
        json.insert("table", QJsonObject{{"top", tableTop}, {"topLater", tableTopLater},
                                         {"font", fontToJson(tableFont)}, {"columns", cols}});
    }
    return json;
}

bool ReportProject::fromJson(const QJsonObject& json, QString* why, bool checked, int language)
{
    const auto refuse = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (json.value("format").toString() != QLatin1String(FormatId))
        return refuse(QStringLiteral("The file is not a report project."));
    int version = 0;
    if (!intFrom(json, "version", version) || version < 1 || version > FormatVersion)
        return refuse(QStringLiteral("The project's format version is not one this program reads."));
    ReportProject p;
    p.type = 0;
    const QString badNumber = QStringLiteral("The project holds a value that is not a whole number in range: %1.");
    if (!intFrom(json, "type", p.type))
        return refuse(badNumber.arg(QStringLiteral("type")));

    const QJsonObject page = json.value("page").toObject();
    p.pageSize = page.value("size").toString(p.pageSize);
    p.landscape = page.value("landscape").toBool(false);
    const QJsonArray m = page.value("margins").toArray();
    if (!m.isEmpty()) {
        if (m.size() != 4)
            return refuse(QStringLiteral("The page's margins are not four lengths."));
        p.marginLeft = m[0].toDouble(-1);
        p.marginTop = m[1].toDouble(-1);
        p.marginRight = m[2].toDouble(-1);
        p.marginBottom = m[3].toDouble(-1);
    }

    const QJsonObject printer = json.value("printer").toObject();
    p.printerName = printer.value("name").toString();
    if (!intFrom(printer, "copies", p.copies))
        return refuse(badNumber.arg(QStringLiteral("copies")));

    const QJsonArray textArray = json.value("texts").toArray();
    if (static_cast<std::size_t>(textArray.size()) > MaxItems)
        return refuse(QStringLiteral("The project has more than %1 text blocks.").arg(MaxItems));
    for (const auto& v : textArray) {
        const QJsonObject o = v.toObject();
        ReportTextBlock t;
        t.x = o.value("x").toDouble(-1);
        t.y = o.value("y").toDouble(-1);
        t.width = o.value("width").toDouble(-1);
        t.height = o.value("height").toDouble(-1);
        t.text = o.value("text").toString();
        if (!intFrom(o, "align", t.align) || !intFrom(o, "pages", t.pages) || !intFrom(o, "decimals", t.decimals))
            return refuse(badNumber.arg(QStringLiteral("align, pages or decimals")));
        if (!fontFromJson(o.value("font"), t.font))
            return refuse(QStringLiteral("A text block's font is not a font."));
        p.texts.push_back(t);
    }

    if (json.contains("table")) {
        const QJsonObject table = json.value("table").toObject();
        p.tableTop = table.value("top").toDouble(p.tableTop);
        // Version 1 has one top for every page.
        p.tableTopLater = table.value("topLater").toDouble(-1);
        if (!fontFromJson(table.value("font"), p.tableFont))
            return refuse(QStringLiteral("The table's font is not a font."));
        const QJsonArray cols = table.value("columns").toArray();
        if (static_cast<std::size_t>(cols.size()) > MaxItems)
            return refuse(QStringLiteral("The table has more than %1 columns.").arg(MaxItems));
        for (const auto& v : cols) {
            const QJsonObject o = v.toObject();
            ReportColumn c;
            c.field = o.value("field").toString();
            c.header = o.value("header").toString(c.field);
            c.width = o.value("width").toDouble(-1);
            if (!intFrom(o, "align", c.align) || !intFrom(o, "decimals", c.decimals))
                return refuse(badNumber.arg(QStringLiteral("align or decimals")));
            p.columns.push_back(c);
        }
    }
    if (checked)
        if (const QString problem = p.check(language); !problem.isEmpty())
            return refuse(problem);
    *this = p;
    return true;
}

QString ReportProject::check(int language) const
{
    const QChar point = EngineUi::DecimalPoint(language);
    if (type != Ll::ProjectList && type != Ll::ProjectCard)
        return QStringLiteral("The project is neither a list nor a card project.");
    if (!PageSizeNames().contains(pageSize))
        return QStringLiteral("The paper \"%1\" is not one of %2.").arg(pageSize, PageSizeNames().join(QStringLiteral(", ")));
    for (double v : {marginLeft, marginTop, marginRight, marginBottom})
        if (!inRange(v, 0, MaxMargin))
            return QStringLiteral("A margin of %1 is outside 0 to %2.").arg(mm(v, point), mm(MaxMargin, point));
    const QString paper = paperName(*this);
    if (marginTop + marginBottom >= paperHeight())
        return QStringLiteral("The top and bottom margins (%1 and %2) leave no room on %3 paper, which is %4 high.")
            .arg(mm(marginTop, point), mm(marginBottom, point), paper, mm(paperHeight(), point));
    if (marginLeft + marginRight >= paperWidth())
        return QStringLiteral("The left and right margins (%1 and %2) leave no room on %3 paper, which is %4 wide.")
            .arg(mm(marginLeft, point), mm(marginRight, point), paper, mm(paperWidth(), point));
    if (copies < 1 || copies > MaxCopies)
        return QStringLiteral("The number of copies, %1, is outside 1 to %2.").arg(copies).arg(MaxCopies);
    if (texts.size() > MaxItems)
        return QStringLiteral("The project has %1 text blocks; at most %2 are allowed.").arg(texts.size()).arg(MaxItems);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const ReportTextBlock& t = texts[i];
        const QString what = QStringLiteral("Text block %1").arg(i + 1);
        for (double v : {t.x, t.y, t.width, t.height})
            if (!inRange(v, 0, MaxLength))
                return what + QStringLiteral(" has a position or size of %1, outside 0 to %2.")
                                  .arg(mm(v, point), mm(MaxLength, point));
        if (!alignOk(t.align))
            return what + QStringLiteral(" has the alignment %1; it must be 0, 1 or 2.").arg(t.align);
        if (t.pages < ReportTextBlock::EveryPage || t.pages > ReportTextBlock::LaterPages)
            return what + QStringLiteral(" prints on the pages %1; it must be 0 (every page), 1 (the first page only) "
                                         "or 2 (the pages after the first).").arg(t.pages);
        if (t.decimals < -1 || t.decimals > MaxDecimals)
            return what + QStringLiteral(" has %1 decimals; it must be -1 (as given) to %2.").arg(t.decimals).arg(MaxDecimals);
        if (const QString f = fontProblem(t.font, what, point); !f.isEmpty())
            return f;
        if (const QString outside = outsideProblem(*this, t.x, t.y, t.width, t.height, point); !outside.isEmpty())
            return what + outside;
    }
    if (tableTopLater != -1 && !inRange(tableTopLater, 0, MaxLength))
        return QStringLiteral("The table's top on the later pages, %1, is outside 0 to %2 (or -1, the same as on "
                              "the first).").arg(mm(tableTopLater, point), mm(MaxLength, point));
    for (const double top : {tableTop, laterTop()}) {
        if (!inRange(top, 0, MaxLength))
            return QStringLiteral("The table's top of %1 is outside 0 to %2.").arg(mm(top, point), mm(MaxLength, point));
    }
    if (const QString f = fontProblem(tableFont, QStringLiteral("The table"), point); !f.isEmpty())
        return f;
    if (columns.size() > MaxItems)
        return QStringLiteral("The table has %1 columns; at most %2 are allowed.").arg(columns.size()).arg(MaxItems);
    int headerLines = 1;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ReportColumn& c = columns[i];
        const QString what = QStringLiteral("Column %1 (%2)").arg(i + 1).arg(c.field);
        if (!inRange(c.width, 0, MaxLength))
            return what + QStringLiteral(" has a width of %1, outside 0 to %2.")
                              .arg(mm(c.width, point), mm(MaxLength, point));
        if (!alignOk(c.align))
            return what + QStringLiteral(" has the alignment %1; it must be 0, 1 or 2.").arg(c.align);
        if (c.decimals < -1 || c.decimals > MaxDecimals)
            return what + QStringLiteral(" has %1 decimals; it must be -1 (as given) to %2.").arg(c.decimals).arg(MaxDecimals);
        headerLines = std::max(headerLines, static_cast<int>(c.header.count(u'\n')) + 1);
    }
    if (type == Ll::ProjectList && !columns.empty()) {
        // Below the table's tops, its header and at least one line must fit on every page.
        ReportFont headerFont = tableFont;
        headerFont.bold = true;
        const double need = rowHeight(headerLines, headerFont) + rowHeight(1, tableFont);
        const double bottom = paperHeight() - marginBottom;
        for (const double top : {tableTop, laterTop()})
            if (top + need > bottom)
                return QStringLiteral("The table starts at %1, but its header and one line need %2 and the "
                                      "printable area of %3 paper ends at %4: move the table up.")
                    .arg(mm(top, point), mm(need, point), paper, mm(bottom, point));
        // The columns, side by side from the left margin, on the paper (the right margin may hold some).
        double right = marginLeft;
        for (const auto& c : columns)
            right += c.width;
        if (right > paperWidth() + kTolerance)
            return QStringLiteral("The table's columns reach from the left margin at %1 to %2, past the edge of "
                                  "the %3 paper, which is %4 wide: make the columns narrower or fewer.")
                .arg(mm(marginLeft, point), mm(right, point), paper, mm(paperWidth(), point));
    }
    if (QJsonDocument(toJson()).toJson(QJsonDocument::Indented).size() > MaxFileSize)
        return QStringLiteral("The project would be larger than %1 MB.").arg(MaxFileSize / (1024 * 1024));
    return {};
}

int ReportProject::Load(const QString& file, ReportProject& project, QString* why, bool checked, int language)
{
    QFileInfo info(file);
    if (file.isEmpty() || !info.isFile())
        return Ll::ErrCfgNotFound;
    if (info.size() > MaxFileSize)
        return Ll::ErrCfgBadFile;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return Ll::ErrCfgBadFile;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        if (why)
            *why = QStringLiteral("The file is not a report project.");
        return Ll::ErrCfgBadFile;
    }
    return project.fromJson(doc.object(), why, checked, language) ? 0 : Ll::ErrCfgBadFile;
}

int ReportProject::save(const QString& file) const
{
    if (!check().isEmpty())
        return Ll::ErrCfgBadFile;
    QSaveFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::WriteOnly))
        return Ll::ErrCfgBadFile;
    f.write(QJsonDocument(toJson()).toJson(QJsonDocument::Indented));
    return f.commit() ? 0 : Ll::ErrCfgBadFile;
}

namespace {

// The width a column needs for a text in the font, in mm: a text with blanks wraps, so its widest
// word; a header also wraps between the words of a name ("DiamFeretMin"); anything else whole.
double neededWidth(const QString& text, const ReportFont& font, bool header)
{
    double widest = 0;
    qsizetype start = 0;
    for (qsizetype i = 1; i <= text.size(); ++i) {
        const bool end = i == text.size() || text[i].isSpace()
                         || (header && text[i].isUpper() && text[i - 1].isLower());
        if (end) {
            widest = std::max(widest, TextFit::Width(text.mid(start, i - start).trimmed(), font));
            start = i;
        }
    }
    return widest;
}

}  // namespace

namespace {

// The pages two blocks share (ReportTextBlock::Pages), or -1 when none.
int sharedPages(int a, int b)
{
    if (a == ReportTextBlock::EveryPage)
        return b;
    if (b == ReportTextBlock::EveryPage)
        return a;
    return a == b ? a : -1;
}

struct Area {
    double left, top, right, bottom;
    bool meets(const Area& o) const
    {
        constexpr double e = 1e-9;
        return left < o.right - e && o.left < right - e && top < o.bottom - e && o.top < bottom - e;
    }
};

Area areaOf(const ReportTextBlock& t)
{
    return {t.x, t.y, t.x + t.width, t.y + t.height};
}

// The table's lines on the first page and on the pages after it: from its top there down to the bottom
// margin, across its columns; none without a table.
struct TableBands {
    bool present = false;
    Area first{}, later{};
};

TableBands tableBands(const ReportProject& p)
{
    TableBands bands;
    if (p.type != Ll::ProjectList || p.columns.empty())
        return bands;
    double right = p.marginLeft;
    for (const ReportColumn& c : p.columns)
        right += c.width;
    const double bottom = p.paperHeight() - p.marginBottom;
    bands.present = true;
    bands.first = {p.marginLeft, p.tableTop, right, bottom};
    bands.later = {p.marginLeft, p.laterTop(), right, bottom};
    return bands;
}

}  // namespace

std::vector<ReportOverlap> ReportProject::overlaps() const
{
    std::vector<ReportOverlap> out;
    const TableBands bands = tableBands(*this);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Area a = areaOf(texts[i]);
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const int pages = sharedPages(texts[i].pages, texts[j].pages);
            if (pages >= 0 && a.meets(areaOf(texts[j])))
                out.push_back({i, j, pages});
        }
        if (!bands.present)
            continue;
        const bool first = texts[i].pages != ReportTextBlock::LaterPages && texts[i].y >= bands.first.top - 1e-9
                           && a.meets(bands.first);
        const bool later = texts[i].pages != ReportTextBlock::FirstPage && texts[i].y >= bands.later.top - 1e-9
                           && a.meets(bands.later);
        if (first || later)
            out.push_back({i, ReportOverlap::Table,
                           first && later ? ReportTextBlock::EveryPage
                           : first        ? ReportTextBlock::FirstPage
                                          : ReportTextBlock::LaterPages});
    }
    return out;
}

bool ReportProject::freePlace(double width, double height, int pages, double& x, double& y) const
{
    std::vector<Area> taken;
    double lowest = marginTop;
    for (const ReportTextBlock& t : texts)
        if (sharedPages(t.pages, pages) >= 0) {
            taken.push_back(areaOf(t));
            lowest = std::max(lowest, t.y + t.height);
        }
    if (const TableBands bands = tableBands(*this); bands.present) {
        if (sharedPages(pages, ReportTextBlock::FirstPage) >= 0)
            taken.push_back(bands.first);
        if (sharedPages(pages, ReportTextBlock::LaterPages) >= 0)
            taken.push_back(bands.later);
    }
    const double maxX = paperWidth() - marginRight - width, maxY = paperHeight() - marginBottom - height;
    // Within the margins and clear of what lies there.
    const auto fits = [&](const std::vector<Area>& among, double left, double top) {
        if (left < marginLeft - 1e-9 || top < marginTop - 1e-9 || left > maxX + 1e-9 || top > maxY + 1e-9)
            return false;
        const Area place{left, top, left + width, top + height};
        return std::none_of(among.begin(), among.end(), [&](const Area& a) { return a.meets(place); });
    };
    if (fits(taken, marginLeft, lowest)) {
        x = marginLeft;
        y = lowest;
        return true;
    }
    // Else the places whose left edge is the margin or the right edge of something and whose top is the
    // margin or the bottom of something, from the top, each row from the left.
    std::vector<double> lefts{marginLeft}, tops{marginTop};
    for (const Area& a : taken) {
        lefts.push_back(a.right);
        tops.push_back(a.bottom);
    }
    std::sort(lefts.begin(), lefts.end());
    std::sort(tops.begin(), tops.end());
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    lefts.erase(std::unique(lefts.begin(), lefts.end()), lefts.end());
    std::vector<Area> band;
    for (const double top : tops) {
        if (top > maxY + 1e-9)
            break;
        // What lies across this row of places.
        band.clear();
        const Area row{marginLeft, top, paperWidth(), top + height};
        std::copy_if(taken.begin(), taken.end(), std::back_inserter(band), [&](const Area& a) { return a.meets(row); });
        for (const double left : lefts) {
            if (left > maxX + 1e-9)
                break;
            if (fits(band, left, top)) {
                x = left;
                y = top;
                return true;
            }
        }
    }
    x = marginLeft;
    y = std::max(0.0, std::min(lowest, paperHeight() - height));
    return false;
}

ReportProject ReportProject::Default(int type, const QStringList& variables, const QStringList& fields,
                                     const QStringList& samples, const QStringList& variableSamples)
{
    ReportProject p;
    p.type = type == Ll::ProjectList ? Ll::ProjectList : Ll::ProjectCard;
    // A column per field, 25 mm wide while they fit across the paper. A wider table turns the paper
    // across and shares its width among the columns by what their headers and sample values need, in
    // the largest font from 8 points down to the smallest cell font that lets them fit; where even
    // that is too narrow, in proportion to the need (values then wrap within their cells).
    constexpr double naturalColumn = 25;
    std::vector<double> widths(static_cast<std::size_t>(fields.size()), naturalColumn);
    // A field whose sample is a number shows NumberDecimals, and its column is sized for the sample so
    // shown with at least that many digits before the point (the other lines may hold larger values).
    const auto numberSample = [](const QString& sample, int digits) {
        const ReportValue value{sample, Ll::TypeText};
        QString shown = Paginator::NumberText(&value, NumberDecimals);
        const qsizetype point = shown.indexOf(QLocale().decimalPoint());
        const qsizetype integer = point < 0 ? shown.size() : point;
        return QString(std::max<qsizetype>(0, digits - integer), u'0') + shown;
    };
    std::vector<bool> numbers(static_cast<std::size_t>(fields.size()), false);
    QStringList measured = samples;
    for (qsizetype i = 0; i < fields.size() && i < samples.size(); ++i) {
        if (Paginator::IsNumberText(samples[i])) {
            numbers[static_cast<std::size_t>(i)] = true;
            const QString shown = numberSample(samples[i], 0);
            const auto integer = static_cast<int>(shown.indexOf(QLocale().decimalPoint()));
            measured[i] = numberSample(samples[i], std::max<int>(5, integer + 1));
        }
    }
    if (p.type == Ll::ProjectList && !fields.isEmpty()) {
        const auto printable = [&p] { return p.paperWidth() - p.marginLeft - p.marginRight; };
        if (naturalColumn * static_cast<double>(fields.size()) > printable()) {
            p.landscape = true;
            const double room = printable();
            for (double size = 8; size >= TextFit::MinCellFontSize; size -= 1) {
                ReportFont font = p.tableFont, bold = p.tableFont;
                font.size = bold.size = size;
                bold.bold = true;
                double sum = 0;
                for (qsizetype i = 0; i < fields.size(); ++i) {
                    const QString sample = i < measured.size() ? measured[i] : QString();
                    const double need = std::max(neededWidth(fields[i], bold, true), neededWidth(sample, font, false));
                    widths[static_cast<std::size_t>(i)] = std::max(4.0, need * 1.03 + 1.5);
                    sum += widths[static_cast<std::size_t>(i)];
                }
                p.tableFont.size = size;
                if (sum <= room) {
                    const double share = (room - sum) / static_cast<double>(fields.size());
                    for (double& w : widths)
                        w = std::floor((w + share) * 10) / 10;
                    break;
                }
                if (size - 1 < TextFit::MinCellFontSize) {
                    // Too wide even so: the fewest lines per value that let every column have its
                    // value's share of that many lines and its header's longest word.
                    // A number (a date, a time) is never broken: its column keeps it whole, at the
                    // size of the sample (without room for a larger value), and only the other
                    // columns are made narrower where the paper is too narrow for all.
                    const double even = room / static_cast<double>(fields.size());
                    for (int lines = 2; lines <= 12; ++lines) {
                        double total = 0, whole = 0;
                        for (qsizetype i = 0; i < fields.size(); ++i) {
                            const auto k = static_cast<std::size_t>(i);
                            const QString sample = i < samples.size() ? samples[i] : QString();
                            const QString shown = numbers[k] ? numberSample(sample, 3) : sample;
                            const double number = Paginator::NumberWordWidth(shown, font) * 1.03 + 1.5;
                            const double header = std::min(even, neededWidth(fields[i], bold, true) * 1.03 + 1.5);
                            const double text = TextFit::Width(shown, font) * 1.03 / lines + 1.5;
                            widths[k] = std::max({4.0, header, text, number});
                            total += widths[k];
                            if (number > 1.5)
                                whole += widths[k];
                        }
                        if (total <= room || lines == 12) {
                            const double scale = whole < room && total > whole
                                                     ? std::min(1.0, (room - whole) / (total - whole))
                                                     : std::min(1.0, room / total);
                            const double share = std::max(0.0, room - total) / static_cast<double>(fields.size());
                            for (qsizetype i = 0; i < fields.size(); ++i) {
                                double& w = widths[static_cast<std::size_t>(i)];
                                const QString sample = i < samples.size() ? samples[i] : QString();
                                const bool keep = whole < room && Paginator::NumberWordWidth(sample, font) > 0;
                                w = std::floor((keep ? w + share : w * scale + share) * 10) / 10;
                            }
                            break;
                        }
                    }
                    break;
                }
            }
        }
    }
    const double width = p.paperWidth() - p.marginLeft - p.marginRight;
    ReportTextBlock title;
    title.x = p.marginLeft;
    title.y = p.marginTop;
    title.width = width;
    title.height = 10;
    title.font.size = 14;
    title.font.bold = true;
    title.text = QStringLiteral("Report");
    // In a list the title and the variables are the same on every page: printed once, on the first.
    // (A card project shows the variables of each page.)
    const int recordPages = p.type == Ll::ProjectList ? ReportTextBlock::FirstPage : ReportTextBlock::EveryPage;
    title.pages = recordPages;
    p.texts.push_back(title);

    // The variables as "Name: {Name}" lines below the title, in the largest font and the fewest
    // side-by-side blocks that keep them, wrapped as their sample values wrap, within two fifths of the
    // page (a list project, whose table follows) or the page less a tenth (a card project).
    const double top = p.marginTop + 12;
    const double printableBottom = p.paperHeight() - p.marginBottom;
    const double bottom = top + (printableBottom - top) * (p.type == Ll::ProjectList ? 0.4 : 0.9);
    const int count = static_cast<int>(variables.size());
    const auto lineOf = [&](int i) {
        return variables[i] + QStringLiteral(": ") + (i < variableSamples.size() ? variableSamples[i] : QString());
    };
    ReportFont font;
    int blocks = 8;
    std::vector<int> first;    // the first variable of each block
    std::vector<int> lines;    // the wrapped lines of each block
    bool planned = false;
    for (const double size : {10.0, 8.0, 7.0, 6.0}) {
        font.size = size;
        const int budget = std::max(1, static_cast<int>((bottom - top) / Paginator::LineHeight(font)));
        for (blocks = 1; blocks <= 8 && !planned; ++blocks) {
            const double blockWidth = width / blocks - (blocks > 1 ? 2 : 0);
            first.assign(1, 0);
            lines.assign(1, 0);
            planned = true;
            for (int i = 0; i < count && planned; ++i) {
                const auto n = static_cast<int>(TextFit::Wrap(lineOf(i), font, blockWidth, budget).size());
                if (lines.back() + n > budget) {
                    first.push_back(i);
                    lines.push_back(0);
                }
                lines.back() += n;
                planned = n <= budget && static_cast<int>(first.size()) <= blocks;
            }
        }
        if (planned) {
            blocks = static_cast<int>(first.size());
            break;
        }
    }
    if (!planned) {
        // More than fits: as many per block as the smallest font holds, whatever they wrap to.
        font.size = 6;
        const int perBlock = std::max(1, (count + 7) / 8);
        first.clear();
        lines.clear();
        for (int i = 0; i < count; i += perBlock) {
            first.push_back(i);
            lines.push_back(std::min(perBlock, count - i));
        }
        blocks = std::max(1, static_cast<int>(first.size()));
    }
    double usedHeight = 8;
    for (int b = 0; b < static_cast<int>(first.size()); ++b) {
        ReportTextBlock block;
        block.x = p.marginLeft + b * width / blocks;
        block.y = top;
        block.width = width / blocks - (b + 1 < blocks ? 2 : 0);   // a gap between neighbours
        block.font = font;
        block.pages = recordPages;
        QStringList text;
        const int end = b + 1 < static_cast<int>(first.size()) ? first[static_cast<std::size_t>(b) + 1] : count;
        for (int i = first[static_cast<std::size_t>(b)]; i < end; ++i)
            text << variables[i] + QStringLiteral(": {") + variables[i] + u'}';
        block.text = text.join(u'\n');
        block.height = std::max(8.0, std::ceil(Paginator::LineHeight(font) * lines[static_cast<std::size_t>(b)] * 10) / 10);
        usedHeight = std::max(usedHeight, block.height);
        p.texts.push_back(block);
    }

    p.tableTop = top + usedHeight + 4;
    p.tableTopLater = p.marginTop;
    if (p.type == Ll::ProjectList) {
        for (const auto& field : fields) {
            const std::size_t i = p.columns.size();
            ReportColumn c;
            c.field = field;
            c.header = field;
            c.width = widths[i];
            if (numbers[i]) {
                c.decimals = NumberDecimals;
                c.align = 2;
            }
            p.columns.push_back(c);
        }
    }
    return p;
}
