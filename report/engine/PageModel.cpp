#include "report/engine/PageModel.h"

#include "report/engine/L10.h"

#include <QFont>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kCellPadding = 0.8;   // mm above and below the text of a table line
constexpr double kCellInset = 1.0;     // mm left and right of a cell's text

int linesOf(const QString& text)
{
    return static_cast<int>(text.count(u'\n')) + 1;
}

Qt::Alignment alignmentOf(int align)
{
    switch (align) {
    case 1: return Qt::AlignHCenter;
    case 2: return Qt::AlignRight;
    default: return Qt::AlignLeft;
    }
}

// The height of a table row that holds the texts in the font.
double rowHeight(const QStringList& texts, const ReportFont& font)
{
    int lines = 1;
    for (const auto& text : texts)
        lines = std::max(lines, linesOf(text));
    return lines * Paginator::LineHeight(font) + 2 * kCellPadding;
}

// Lays a table row out on the page at y: a cell per column from the left margin, each text inset and
// padded within it. Answers the row's right edge.
double layRow(ReportPage& page, const ReportProject& project, const QStringList& texts, const ReportFont& font,
              double y, double height)
{
    double x = project.marginLeft;
    for (std::size_t i = 0; i < project.columns.size(); ++i) {
        const ReportColumn& c = project.columns[i];
        PageItem item;
        item.rect = QRectF(x + kCellInset, y + kCellPadding, std::max(0.0, c.width - 2 * kCellInset),
                           std::max(0.0, height - 2 * kCellPadding));
        item.text = texts[static_cast<qsizetype>(i)];
        item.font = font;
        item.align = c.align;
        page.items.push_back(item);
        x += c.width;
    }
    return x;
}

}  // namespace

void ReportValues::clear()
{
    m_names.clear();
    m_values.clear();
}

void ReportValues::define(const QString& name, const QString& contents, int type)
{
    if (!m_values.contains(name))
        m_names.append(name);
    m_values.insert(name, ReportValue{contents, type});
}

const ReportValue* ReportValues::find(const QString& name) const
{
    const auto it = m_values.constFind(name);
    return it == m_values.constEnd() ? nullptr : &it.value();
}

Paginator::Paginator(const ReportProject& project) : m_project(project) {}

double Paginator::LineHeight(const ReportFont& font)
{
    // Line spacing of about 1.25 times the size: points to millimetres.
    return font.size * 1.25 * 25.4 / 72.0;
}

QString Paginator::Expand(const QString& text, int page,
                          const std::function<const ReportValue*(const QString&)>& lookup)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'{', i);
        if (open < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        const qsizetype close = text.indexOf(u'}', open + 1);
        const qsizetype nested = text.indexOf(u'{', open + 1);
        if (close < 0 || (nested >= 0 && nested < close)) {
            // Not a place: the brace is plain text.
            out += QStringView(text).mid(i, open + 1 - i);
            i = open + 1;
            continue;
        }
        out += QStringView(text).mid(i, open - i);
        const QString name = text.mid(open + 1, close - open - 1);
        if (name == QLatin1String("Page")) {
            out += QString::number(page);
        } else if (const ReportValue* v = lookup(name)) {
            out += v->contents;
        }
        i = close + 1;
    }
    return out;
}

QString Paginator::CellText(const ReportColumn& column, const ReportValue* value)
{
    if (!value)
        return {};
    if (value->type == Ll::TypeNumber && column.decimals >= 0) {
        bool ok = false;
        const double v = value->contents.toDouble(&ok);   // the driver writes numbers with '.'
        if (ok && std::isfinite(v) && std::fabs(v) < 1e15)
            return QLocale::c().toString(v, 'f', column.decimals);
    }
    return value->contents;
}

void Paginator::startPage(const ReportValues& variables)
{
    m_pages.emplace_back();
    ReportPage& page = m_pages.back();
    const int number = static_cast<int>(m_pages.size());
    const auto lookup = [&variables](const QString& name) { return variables.find(name); };
    for (const auto& t : m_project.texts) {
        PageItem item;
        item.rect = QRectF(t.x, t.y, t.width, t.height);
        item.text = Expand(t.text, number, lookup);
        item.font = t.font;
        item.align = t.align;
        page.items.push_back(item);
    }
    m_y = m_project.tableTop;
    m_linesOnPage = 0;
    if (m_project.columns.empty())
        return;

    // Header row, then a rule under it.
    ReportFont headerFont = m_project.tableFont;
    headerFont.bold = true;
    QStringList headers;
    for (const auto& c : m_project.columns)
        headers << c.header;
    const double height = rowHeight(headers, headerFont);
    const double x = layRow(page, m_project, headers, headerFont, m_y, height);
    m_y += height;
    PageItem rule;
    rule.kind = PageItem::Line;
    rule.rect = QRectF(QPointF(m_project.marginLeft, m_y), QPointF(x, m_y));
    page.items.push_back(rule);
}

int Paginator::addLine(const ReportValues& fields, const ReportValues& variables)
{
    if (m_project.columns.empty())
        return Ll::ErrNoTableObject;
    if (m_pages.empty())
        startPage(variables);

    QStringList texts;
    for (const auto& c : m_project.columns)
        texts << CellText(c, fields.find(c.field));
    double height = rowHeight(texts, m_project.tableFont);
    const double bottom = m_project.paperHeight() - m_project.marginBottom;
    if (m_y + height > bottom) {
        if (m_linesOnPage > 0)
            return Ll::RepeatData;
        // Even an empty page cannot hold it: clip it at the margin rather than ask for pages forever.
        height = std::max(0.0, bottom - m_y);
    }

    layRow(m_pages.back(), m_project, texts, m_project.tableFont, m_y, height);
    m_y += height;
    ++m_linesOnPage;
    return 0;
}

void RenderPages(QPainter& painter, QPagedPaintDevice& device, const std::vector<ReportPage>& pages)
{
    const double sx = device.logicalDpiX() / 25.4;
    const double sy = device.logicalDpiY() / 25.4;
    const auto toDevice = [sx, sy](const QRectF& r) {
        return QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
    };
    for (std::size_t p = 0; p < pages.size(); ++p) {
        if (p > 0)
            device.newPage();
        for (const auto& item : pages[p].items) {
            const QRectF r = toDevice(item.rect);
            if (item.kind == PageItem::Line) {
                painter.setPen(QPen(Qt::black, std::max(1.0, 0.2 * sx)));
                painter.drawLine(r.topLeft(), r.bottomRight());
                continue;
            }
            QFont font(item.font.family);
            font.setPointSizeF(item.font.size);
            font.setBold(item.font.bold);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.save();
            painter.setClipRect(r);
            painter.drawText(r, static_cast<int>(alignmentOf(item.align) | Qt::AlignTop), item.text);
            painter.restore();
        }
    }
}
