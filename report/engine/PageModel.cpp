#include "report/engine/PageModel.h"

#include "report/engine/L10.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr double kCellPadding = 0.8;   // mm above and below the text of a table line
constexpr double kCellInset = 0.5;     // mm left and right of a cell's text
constexpr double kBlockGap = 1.0;      // mm between a text block that runs into the table and the table
// Text is measured at this resolution and given this much room to spare, so that the small
// differences between devices never make a line wider than its place.
constexpr double kMeasureDpi = 1200.0;
constexpr double kSpare = 1.01;

std::atomic<quint64> g_generation{0};

Qt::Alignment alignmentOf(int align)
{
    switch (align) {
    case 1: return Qt::AlignHCenter;
    case 2: return Qt::AlignRight;
    default: return Qt::AlignLeft;
    }
}

// The Qt font of a report font: no hinting and no kerning, so that a line is as wide as the sum of
// its characters on every device.
QFont qtFont(const ReportFont& f)
{
    QFont font(f.family);
    font.setPointSizeF(f.size);
    font.setBold(f.bold);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Character advances of one font in mm, measured once each.
class Advances {
public:
    explicit Advances(const ReportFont& font) : m_metrics(qtFont(font), device()) {}
    double of(QChar c)
    {
        const auto it = m_cache.constFind(c.unicode());
        if (it != m_cache.constEnd())
            return it.value();
        const double mm = c.isSurrogate() ? 0.0 : m_metrics.horizontalAdvance(c) * 25.4 / kMeasureDpi;
        m_cache.insert(c.unicode(), mm);
        return mm;
    }
    double of(QStringView text)
    {
        double w = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                w += m_metrics.horizontalAdvance(text.mid(i, 2).toString()) * 25.4 / kMeasureDpi;
                ++i;
            } else {
                w += of(text[i]);
            }
        }
        return w;
    }

private:
    static const QPaintDevice* device()
    {
        static QImage image = [] {
            QImage i(1, 1, QImage::Format_RGB32);
            const int dpm = static_cast<int>(std::lround(kMeasureDpi / 0.0254));
            i.setDotsPerMeterX(dpm);
            i.setDotsPerMeterY(dpm);
            return i;
        }();
        return &image;
    }
    QFontMetricsF m_metrics;
    QHash<char16_t, double> m_cache;
};

QHash<QString, std::shared_ptr<Advances>>& measuredFonts()
{
    static QHash<QString, std::shared_ptr<Advances>> fonts;
    return fonts;
}

void forgetMeasuredFonts()
{
    measuredFonts().clear();
}

Advances& advancesOf(const ReportFont& font)
{
    // The measured fonts go with the application, before the font database they come from.
    static const bool cleanedUp = [] {
        qAddPostRoutine(forgetMeasuredFonts);
        return true;
    }();
    (void)cleanedUp;
    auto& fonts = measuredFonts();
    const QString key = font.family + u'|' + QString::number(font.size, 'g', 17) + (font.bold ? u'b' : u'n');
    auto it = fonts.find(key);
    if (it == fonts.end()) {
        if (fonts.size() > 256)
            fonts.clear();
        it = fonts.insert(key, std::make_shared<Advances>(font));
    }
    return *it.value();
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Whether a line may end between a and b inside a word.
bool breakBetween(QChar a, QChar b)
{
    if (b.isLowSurrogate())
        return false;
    switch (a.unicode()) {
    case u'/': case u'\\': case u'-': case u'_': case u'.': case u',': case u';':
        return true;
    default:
        return a.isLower() && b.isUpper();
    }
}

// Breaks one paragraph (no line breaks in it) into lines, appending them; false once the lines number
// more than maxLines.
bool wrapParagraph(QStringView para, Advances& adv, double width, int maxLines, QStringList& lines)
{
    const auto push = [&](QStringView line) {
        while (!line.isEmpty() && isBlank(line.back()))
            line.chop(1);
        lines.append(line.toString());
        return lines.size() <= maxLines;
    };
    if (para.isEmpty())
        return push(para);
    const qsizetype n = para.size();
    qsizetype i = 0;
    while (i < n) {
        double w = 0;
        qsizetype j = i, lastBlank = -1, lastBreak = -1;
        while (j < n) {
            const QChar c = para[j];
            const double a = adv.of(c);
            if (!isBlank(c) && j > i && w + a > width)
                break;
            w += a;
            if (isBlank(c))
                lastBlank = j;
            else if (j > i && breakBetween(para[j - 1], c))
                lastBreak = j;
            ++j;
        }
        if (j >= n)
            return push(para.mid(i));
        qsizetype end = j, next = j;
        if (lastBlank > i) {
            end = lastBlank;
            next = lastBlank + 1;
        } else if (lastBreak > i) {
            end = next = lastBreak;
        } else if (para[j].isLowSurrogate() && j - 1 > i) {
            end = next = j - 1;
        }
        if (!push(para.mid(i, end - i)))
            return false;
        i = next;
        while (i < n && isBlank(para[i]))
            ++i;
    }
    return true;
}

QString shortText(const QString& text)
{
    QString s = text.left(40);
    s.replace(u'\n', u' ');
    return text.size() > 40 ? s + QStringLiteral("...") : s;
}

QString mm(double v)
{
    return QString::number(v, 'f', 1);
}

}  // namespace

std::vector<PageItem> ReportPage::allItems() const
{
    std::vector<PageItem> all;
    if (blocks)
        all = *blocks;
    all.insert(all.end(), items.begin(), items.end());
    return all;
}

double TextFit::Width(const QString& text, const ReportFont& font)
{
    return advancesOf(font).of(QStringView(text));
}

QStringList TextFit::Wrap(const QString& text, const ReportFont& font, double width, int maxLines)
{
    QStringList lines;
    Advances& adv = advancesOf(font);
    const double room = std::max(0.0, width) / kSpare;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = text.indexOf(u'\n', start);
        const QStringView para = QStringView(text).mid(start, (end < 0 ? text.size() : end) - start);
        if (!wrapParagraph(para, adv, room, maxLines, lines) || end < 0)
            break;
        start = end + 1;
    }
    return lines;
}

ReportValues::ReportValues() : m_generation(++g_generation) {}

void ReportValues::clear()
{
    m_names.clear();
    m_values.clear();
    m_generation = ++g_generation;
}

void ReportValues::define(const QString& name, const QString& contents, int type)
{
    if (!m_values.contains(name))
        m_names.append(name);
    m_values.insert(name, ReportValue{contents, type});
    m_generation = ++g_generation;
}

const ReportValue* ReportValues::find(const QString& name) const
{
    const auto it = m_values.constFind(name);
    return it == m_values.constEnd() ? nullptr : &it.value();
}

Paginator::Paginator(const ReportProject& project) : m_project(project)
{
    m_blocks.resize(project.texts.size());
    for (std::size_t i = 0; i < project.texts.size(); ++i)
        m_blocks[i].usesPage = project.texts[i].text.contains(QLatin1String("{Page}"));
}

double Paginator::LineHeight(const ReportFont& font)
{
    // Line spacing of about 1.25 times the size: points to millimetres.
    return font.size * 1.25 * 25.4 / 72.0;
}

double Paginator::RowHeight(int lines, const ReportFont& font)
{
    return lines * LineHeight(font) + 2 * kCellPadding;
}

QString Paginator::Expand(const QString& text, int page,
                          const std::function<const ReportValue*(const QString&)>& lookup)
{
    // One pass: a place runs from the last "{" before a "}" to that "}".
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0, open = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'{') {
            open = i;
        } else if (c == u'}' && open >= 0) {
            out += QStringView(text).mid(copied, open - copied);
            const QStringView name = QStringView(text).mid(open + 1, i - open - 1);
            if (name == QLatin1String("Page"))
                out += QString::number(page);
            else if (const ReportValue* v = lookup(name.toString()))
                out += v->contents;
            copied = i + 1;
            open = -1;
        }
    }
    out += QStringView(text).mid(copied);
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

int Paginator::fail(int code, const QString& text)
{
    if (m_error == 0) {
        m_error = code;
        m_errorText = text;
    }
    return m_error;
}

double Paginator::bottom() const
{
    return m_project.paperHeight() - m_project.marginBottom;
}

bool Paginator::layCells(const QStringList& texts, const ReportFont& font, double maxHeight,
                         std::vector<Cell>& cells, double& height) const
{
    cells.clear();
    cells.reserve(m_project.columns.size());
    const double floorSize = std::min(TextFit::MinCellFontSize, font.size);
    height = LineHeight(font);
    for (std::size_t i = 0; i < m_project.columns.size(); ++i) {
        const double inner = std::max(0.0, m_project.columns[i].width - 2 * kCellInset);
        Cell cell;
        cell.font = font;
        cell.text = texts[static_cast<qsizetype>(i)];
        const bool oneWord = !cell.text.isEmpty()
                             && std::none_of(cell.text.begin(), cell.text.end(),
                                             [](QChar c) { return c.isSpace(); });
        const double width = TextFit::Width(cell.text, font) * kSpare;
        bool shrunk = false;
        if (width > inner && oneWord && !font.bold && inner > 0) {
            // A single word (a number, a digest) is made smaller rather than broken, down to the floor.
            ReportFont smaller = font;
            smaller.size = std::floor(font.size * inner / width * 10) / 10;
            if (smaller.size >= floorSize && TextFit::Width(cell.text, smaller) * kSpare <= inner) {
                cell.font = smaller;
                shrunk = true;
            }
        }
        const double lineHeight = LineHeight(cell.font);
        if (!shrunk && (width > inner || cell.text.contains(u'\n'))) {
            const int maxLines = static_cast<int>(std::floor((maxHeight - 2 * kCellPadding) / lineHeight + 1e-9));
            const QStringList lines = TextFit::Wrap(cell.text, font, inner, std::max(0, maxLines));
            if (lines.size() > maxLines)
                return false;
            cell.text = lines.join(u'\n');
            cell.lines = static_cast<int>(lines.size());
        }
        height = std::max(height, cell.lines * lineHeight);
        cells.push_back(cell);
    }
    height += 2 * kCellPadding;
    return height <= maxHeight + 1e-9;
}

void Paginator::placeRow(ReportPage& page, const std::vector<Cell>& cells, double y, double height) const
{
    double x = m_project.marginLeft;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const ReportColumn& c = m_project.columns[i];
        PageItem item;
        item.rect = QRectF(x + kCellInset, y + kCellPadding, std::max(0.0, c.width - 2 * kCellInset),
                           std::max(0.0, height - 2 * kCellPadding));
        item.text = cells[i].text;
        item.font = cells[i].font;
        item.align = c.align;
        page.items.push_back(item);
        x += c.width;
    }
}

int Paginator::startPage(const ReportValues& variables)
{
    if (m_error)
        return m_error;
    m_pages.emplace_back();
    ReportPage& page = m_pages.back();
    const int number = static_cast<int>(m_pages.size());
    const auto lookup = [&variables](const QString& name) { return variables.find(name); };
    const bool newValues = !m_lastBlocks || variables.generation() != m_blocksGeneration;
    bool changed = newValues;
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        BlockCache& cache = m_blocks[i];
        if (cache.laidOut && !cache.usesPage && !newValues)
            continue;
        const ReportTextBlock& t = m_project.texts[i];
        QString expanded = Expand(t.text, number, lookup);
        if (cache.laidOut && expanded == cache.expanded)
            continue;
        changed = true;
        cache.expanded = std::move(expanded);
        const double lineHeight = LineHeight(t.font);
        const double limit = std::min(m_project.paperHeight(), std::max(t.y + t.height, bottom()));
        const int maxLines = std::max(0, static_cast<int>(std::floor((limit - t.y) / lineHeight + 1e-9)));
        const QStringList lines =
            cache.expanded.isEmpty() ? QStringList() : TextFit::Wrap(cache.expanded, t.font, t.width, maxLines);
        if (lines.size() > maxLines) {
            m_pages.pop_back();
            return fail(Ll::ErrNoValidPages,
                        QStringLiteral("The text block at %1 mm, %2 mm (\"%3\") does not fit on the page: "
                                       "it needs more than the %4 lines of its width and font that there "
                                       "is room for below it.")
                            .arg(mm(t.x), mm(t.y), shortText(cache.expanded)).arg(maxLines));
        }
        cache.item.rect = QRectF(t.x, t.y, t.width, std::max(t.height, lines.size() * lineHeight));
        cache.item.text = lines.join(u'\n');
        cache.item.font = t.font;
        cache.item.align = t.align;
        cache.laidOut = true;
        cache.textBottom = t.y + lines.size() * lineHeight;
    }
    double tableRight = m_project.marginLeft;
    for (const auto& c : m_project.columns)
        tableRight += c.width;
    if (changed) {
        auto blocks = std::make_shared<std::vector<PageItem>>();
        blocks->reserve(m_blocks.size());
        for (const auto& cache : m_blocks)
            blocks->push_back(cache.item);
        m_lastBlocks = std::move(blocks);
        m_blocksGeneration = variables.generation();
        // A block above the table whose text runs into it pushes the table down.
        m_tableStart = m_project.tableTop;
        for (std::size_t i = 0; i < m_blocks.size(); ++i) {
            const ReportTextBlock& t = m_project.texts[i];
            if (t.y < m_project.tableTop && t.x < tableRight && t.x + t.width > m_project.marginLeft
                && m_blocks[i].textBottom > m_project.tableTop)
                m_tableStart = std::max(m_tableStart, m_blocks[i].textBottom + kBlockGap);
        }
    }
    page.blocks = m_lastBlocks;
    m_y = m_tableStart;
    m_linesOnPage = 0;
    if (m_project.columns.empty())
        return 0;

    // Header row, then a rule under it; below them at least one line of the table's font.
    if (!m_headerDone) {
        ReportFont headerFont = m_project.tableFont;
        headerFont.bold = true;
        QStringList headers;
        for (const auto& c : m_project.columns)
            headers << c.header;
        m_headerDone = true;
        if (!layCells(headers, headerFont, bottom() - m_project.marginTop, m_header, m_headerHeight)) {
            m_pages.pop_back();
            return fail(Ll::ErrNoValidPages, QStringLiteral("The table's header row is taller than the page."));
        }
    }
    const double firstLine = RowHeight(1, m_project.tableFont);
    if (m_y + m_headerHeight + firstLine > bottom() + 1e-9) {
        m_pages.pop_back();
        return fail(Ll::ErrNoValidPages,
                    QStringLiteral("The table has no room for a line below its header: it starts at %1 mm, its "
                                   "header ends at %2 mm and a line needs %3 mm more, but the page's printable "
                                   "area ends at %4 mm.")
                        .arg(mm(m_y), mm(m_y + m_headerHeight), mm(firstLine), mm(bottom())));
    }
    placeRow(page, m_header, m_y, m_headerHeight);
    m_y += m_headerHeight;
    PageItem rule;
    rule.kind = PageItem::Line;
    rule.rect = QRectF(QPointF(m_project.marginLeft, m_y), QPointF(tableRight, m_y));
    page.items.push_back(rule);
    return 0;
}

int Paginator::addLine(const ReportValues& fields, const ReportValues& variables)
{
    if (m_error)
        return m_error;
    if (m_project.columns.empty())
        return Ll::ErrNoTableObject;
    if (m_pages.empty())
        if (const int rc = startPage(variables); rc < 0)
            return rc;

    QStringList texts;
    for (const auto& c : m_project.columns)
        texts << CellText(c, fields.find(c.field));
    // The room of a page without lines: what this line may need at most.
    const double room = bottom() - (m_tableStart + m_headerHeight);
    std::vector<Cell> cells;
    double height = 0;
    if (!layCells(texts, m_project.tableFont, room, cells, height)) {
        QStringList shown;
        for (const auto& t : texts)
            shown << shortText(t);
        return fail(Ll::ErrNoValidPages,
                    QStringLiteral("A line of the table is taller than the %1 mm that a page has for it, "
                                   "so it cannot be printed whole: %2")
                        .arg(mm(room), shown.join(QStringLiteral(" | "))));
    }
    if (m_y + height > bottom() + 1e-9) {
        if (m_linesOnPage > 0)
            return Ll::RepeatData;
        return fail(Ll::ErrNoValidPages, QStringLiteral("A line of the table does not fit on a page."));
    }
    placeRow(m_pages.back(), cells, m_y, height);
    m_y += height;
    ++m_linesOnPage;
    return 0;
}

bool RenderPages(QPainter& painter, QPagedPaintDevice& device, const std::vector<ReportPage>& pages,
                 const std::function<bool(int)>& pageDone)
{
    const double sx = device.logicalDpiX() / 25.4;
    const double sy = device.logicalDpiY() / 25.4;
    const auto toDevice = [sx, sy](const QRectF& r) {
        return QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
    };
    const auto draw = [&](const PageItem& item) {
        const QRectF r = toDevice(item.rect);
        if (item.kind == PageItem::Line) {
            painter.setPen(QPen(Qt::black, std::max(1.0, 0.2 * sx)));
            painter.drawLine(r.topLeft(), r.bottomRight());
            return;
        }
        if (item.text.isEmpty())
            return;
        painter.setFont(qtFont(item.font));
        painter.setPen(Qt::black);
        // The lines were broken to fit: each is drawn on its own, a line height apart.
        const double lineHeight = Paginator::LineHeight(item.font) * sy;
        const int flags = static_cast<int>(alignmentOf(item.align) | Qt::AlignTop) | Qt::TextSingleLine
                          | Qt::TextDontClip;
        qsizetype start = 0;
        for (int k = 0;; ++k) {
            const qsizetype end = item.text.indexOf(u'\n', start);
            const QString line = item.text.mid(start, (end < 0 ? item.text.size() : end) - start);
            painter.drawText(QRectF(r.x(), r.y() + k * lineHeight, r.width(), lineHeight), flags, line);
            if (end < 0)
                break;
            start = end + 1;
        }
    };
    for (std::size_t p = 0; p < pages.size(); ++p) {
        if (p > 0)
            device.newPage();
        if (pages[p].blocks)
            for (const auto& item : *pages[p].blocks)
                draw(item);
        for (const auto& item : pages[p].items)
            draw(item);
        if (pageDone && !pageDone(static_cast<int>(p + 1)))
            return false;
    }
    return true;
}
