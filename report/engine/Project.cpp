#include "report/engine/Project.h"

#include "report/engine/L10.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPageSize>
#include <QRectF>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

struct PageSizeName {
    const char* name;
    QPageSize::PageSizeId id;
};
const PageSizeName kPageSizes[] = {
    {"A3", QPageSize::A3}, {"A4", QPageSize::A4}, {"A5", QPageSize::A5},
    {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal},
};

// Limits that keep a damaged or hostile file from making pages nobody can lay out.
constexpr std::size_t kMaxItems = 1000;

bool inRange(double v, double lo, double hi)
{
    return std::isfinite(v) && v >= lo && v <= hi;
}

QJsonObject fontToJson(const ReportFont& f)
{
    return {{"family", f.family}, {"size", f.size}, {"bold", f.bold}};
}

bool fontFromJson(const QJsonValue& v, ReportFont& f)
{
    if (v.isUndefined())
        return true;
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    f.family = o.value("family").toString(f.family);
    f.size = o.value("size").toDouble(f.size);
    f.bold = o.value("bold").toBool(f.bold);
    return inRange(f.size, ReportProject::MinFontSize, ReportProject::MaxFontSize) && !f.family.isEmpty();
}

bool alignOk(int a)
{
    return a >= 0 && a <= 2;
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
                                     {"font", fontToJson(t.font)}, {"align", t.align}, {"text", t.text}});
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
        json.insert("table", QJsonObject{{"top", tableTop}, {"font", fontToJson(tableFont)}, {"columns", cols}});
    }
    return json;
}

bool ReportProject::fromJson(const QJsonObject& json)
{
    if (json.value("format").toString() != QLatin1String(FormatId))
        return false;
    const int version = json.value("version").toInt(0);
    if (version < 1 || version > FormatVersion)
        return false;
    ReportProject p;
    p.type = json.value("type").toInt(0);
    if (p.type != Ll::ProjectList && p.type != Ll::ProjectCard)
        return false;

    const QJsonObject page = json.value("page").toObject();
    p.pageSize = page.value("size").toString(p.pageSize);
    if (!PageSizeNames().contains(p.pageSize))
        return false;
    p.landscape = page.value("landscape").toBool(false);
    const QJsonArray m = page.value("margins").toArray();
    if (!m.isEmpty()) {
        if (m.size() != 4)
            return false;
        p.marginLeft = m[0].toDouble(-1);
        p.marginTop = m[1].toDouble(-1);
        p.marginRight = m[2].toDouble(-1);
        p.marginBottom = m[3].toDouble(-1);
    }
    for (double v : {p.marginLeft, p.marginTop, p.marginRight, p.marginBottom})
        if (!inRange(v, 0, 100))
            return false;
    if (p.marginTop + p.marginBottom >= p.paperHeight() || p.marginLeft + p.marginRight >= p.paperWidth())
        return false;

    const QJsonObject printer = json.value("printer").toObject();
    p.printerName = printer.value("name").toString();
    p.copies = printer.value("copies").toInt(1);
    if (p.copies < 1 || p.copies > 999)
        return false;

    const QJsonArray textArray = json.value("texts").toArray();
    if (static_cast<std::size_t>(textArray.size()) > kMaxItems)
        return false;
    for (const auto& v : textArray) {
        const QJsonObject o = v.toObject();
        ReportTextBlock t;
        t.x = o.value("x").toDouble(-1);
        t.y = o.value("y").toDouble(-1);
        t.width = o.value("width").toDouble(-1);
        t.height = o.value("height").toDouble(-1);
        t.align = o.value("align").toInt(0);
        t.text = o.value("text").toString();
        if (!inRange(t.x, 0, MaxLength) || !inRange(t.y, 0, MaxLength) || !inRange(t.width, 0, MaxLength)
            || !inRange(t.height, 0, MaxLength) || !alignOk(t.align) || !fontFromJson(o.value("font"), t.font))
            return false;
        p.texts.push_back(t);
    }

    if (json.contains("table")) {
        const QJsonObject table = json.value("table").toObject();
        p.tableTop = table.value("top").toDouble(p.tableTop);
        if (!inRange(p.tableTop, 0, MaxLength) || !fontFromJson(table.value("font"), p.tableFont))
            return false;
        const QJsonArray cols = table.value("columns").toArray();
        if (static_cast<std::size_t>(cols.size()) > kMaxItems)
            return false;
        for (const auto& v : cols) {
            const QJsonObject o = v.toObject();
            ReportColumn c;
            c.field = o.value("field").toString();
            c.header = o.value("header").toString(c.field);
            c.width = o.value("width").toDouble(-1);
            c.align = o.value("align").toInt(0);
            c.decimals = o.value("decimals").toInt(-1);
            if (!inRange(c.width, 0, MaxLength) || !alignOk(c.align) || c.decimals < -1 || c.decimals > MaxDecimals)
                return false;
            p.columns.push_back(c);
        }
    }
    *this = p;
    return true;
}

int ReportProject::Load(const QString& file, ReportProject& project)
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
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return Ll::ErrCfgBadFile;
    return project.fromJson(doc.object()) ? 0 : Ll::ErrCfgBadFile;
}

int ReportProject::save(const QString& file) const
{
    QSaveFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::WriteOnly))
        return Ll::ErrCfgBadFile;
    f.write(QJsonDocument(toJson()).toJson(QJsonDocument::Indented));
    return f.commit() ? 0 : Ll::ErrCfgBadFile;
}

ReportProject ReportProject::Default(int type, const QStringList& variables, const QStringList& fields)
{
    ReportProject p;
    p.type = type == Ll::ProjectList ? Ll::ProjectList : Ll::ProjectCard;
    // A column per field, 25 mm wide while they fit across the paper. A wider table turns the paper
    // across and, if it still does not fit, narrows its columns evenly (to whole tenths of a mm) and
    // its font with them, so that every field is on the paper.
    constexpr double naturalColumn = 25;
    double columnWidth = naturalColumn;
    if (p.type == Ll::ProjectList && !fields.isEmpty()) {
        const auto printable = [&p] { return p.paperWidth() - p.marginLeft - p.marginRight; };
        const auto count = static_cast<double>(fields.size());
        if (naturalColumn * count > printable()) {
            p.landscape = true;
            columnWidth = std::min(naturalColumn, std::floor(printable() / count * 10) / 10);
            p.tableFont.size = std::clamp(std::round(columnWidth * 0.4), 5.0, p.tableFont.size);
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
    p.texts.push_back(title);

    // The variables as "Name: {Name}" lines below the title, in as many side-by-side blocks as it
    // takes to keep them above the table (a list project) or on the page (a card project).
    const double top = p.marginTop + 12;
    const double bottom = p.type == Ll::ProjectList ? p.paperHeight() * 0.45 : p.paperHeight() - p.marginBottom;
    const int count = static_cast<int>(variables.size());
    double size = 10, lineHeight = 4.6;   // one line of 10 points is about 4.5 mm
    int perBlock = std::max(1, static_cast<int>((bottom - top) / lineHeight));
    if (count > perBlock) {
        size = 7;
        lineHeight = 3.3;
        perBlock = std::max(1, static_cast<int>((bottom - top) / lineHeight));
    }
    const int blocks = std::max(1, (count + perBlock - 1) / perBlock);
    double usedHeight = 8;
    for (int b = 0; b < blocks; ++b) {
        ReportTextBlock lines;
        lines.x = p.marginLeft + b * width / blocks;
        lines.y = top;
        lines.width = width / blocks;
        lines.font.size = size;
        QStringList text;
        for (int i = b * perBlock; i < std::min(count, (b + 1) * perBlock); ++i)
            text << variables[i] + QStringLiteral(": {") + variables[i] + u'}';
        lines.text = text.join(u'\n');
        lines.height = std::max(8.0, lineHeight * static_cast<double>(text.size()));
        usedHeight = std::max(usedHeight, lines.height);
        p.texts.push_back(lines);
    }

    p.tableTop = top + usedHeight + 4;
    if (p.type == Ll::ProjectList) {
        for (const auto& field : fields) {
            ReportColumn c;
            c.field = field;
            c.header = field;
            c.width = columnWidth;
            p.columns.push_back(c);
        }
    }
    return p;
}
