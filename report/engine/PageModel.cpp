#include "report/engine/PageModel.h"

#include "report/engine/L10.h"

#include "platform/Numbers.h"
#include "report/engine/EngineDialogs.h"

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
#include <limits>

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

// The Qt font of a report font: no hinting, no kerning and no shaping, so that a line is as wide as
// the sum of its characters on every device and every character prints as itself (no ligature puts
// one glyph for "fi" into a path, which would read back from a PDF as another character).
QFont qtFont(const ReportFont& f)
{
    QFont font(f.family);
    font.setPointSizeF(f.size);
    font.setBold(f.bold);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferNoShaping);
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

// A length to a tenth of a millimetre ("13.0").
QString mm(double v, QChar point)
{
    return FloatToStrDecimals(v, 1, point, TrailingZeros::Keep);
}

// A font size in points as the reasons write it: whole ones without decimals ("6", "5,5").
QString pt(double size, QChar point)
{
    return FloatToStrDecimals(size, 2, point, TrailingZeros::Drop);
}

// A word that reads as a number, a date or a time ("1234.5", "-3e-05", "2026-12-15", "22:31:07"):
// digits with points, commas, colons and signs only. Such a word is never broken across lines.
bool isNumberWord(QStringView word)
{
    bool digit = false;
    for (const QChar c : word) {
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c != u'.' && c != u',' && c != u':' && c != u'+' && c != u'-')
            return Paginator::IsNumberText(word);
    }
    return digit;
}

// The widest number word of a text in the font (0 when it has none) and that word.
double widestNumberWord(const QString& text, const ReportFont& font, QString& word)
{
    Advances& adv = advancesOf(font);
    double widest = 0;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool blank = i == text.size() || text[i].isSpace();
        if (!blank && start < 0)
            start = i;
        if (blank && start >= 0) {
            const QStringView w = QStringView(text).mid(start, i - start);
            if (isNumberWord(w)) {
                const double width = adv.of(w);
                if (width > widest) {
                    widest = width;
                    word = w.toString();
                }
            }
            start = -1;
        }
    }
    return widest;
}

// The whole digits of a report's fixed form: every value below 1e15 (larger ones take the exponent form
// before) is written out whole.
constexpr int kWholeDigits = 18;

// The exponent form of the result grids ("1.2346E+21") with at most that many significant digits,
// without the zeros that end its mantissa ("1E+21").
QString exponentText(double value, int digits)
{
    QString text = FloatToStrExponent(value, digits, 2);
    qsizetype e = text.indexOf(u'E');
    qsizetype end = e;
    while (end > 0 && text[end - 1] == u'0')
        --end;
    if (end > 0 && !text[end - 1].isDigit())
        --end;   // the separator before nothing
    text.remove(end, e - end);
    return text;
}

// Whether a text fits a room of that inner width in the font: just inside it, as the wrapping
// measures it.
bool fitsIn(const QString& text, const ReportFont& font, double inner)
{
    return TextFit::Width(text, font) * kSpare <= inner * (1 - 1e-9);
}

// The first of the texts [first, end) that fits the room in the font; -1 for none.
int firstFitting(const QStringList& texts, int first, int end, const ReportFont& font, double inner)
{
    for (int k = first; k < end; ++k)
        if (fitsIn(texts[k], font, inner))
            return k;
    return -1;
}

// The largest font from the given one down to the floor (in steps of a tenth of a point) in which the
// text fits the room; false when it fits in none.
bool largestFont(const QString& text, const ReportFont& font, double floorSize, double inner, ReportFont& shown)
{
    shown = font;
    if (fitsIn(text, font, inner))
        return true;
    const double width = TextFit::Width(text, font) * kSpare;
    shown.size = std::max(floorSize, std::min(font.size, std::floor(font.size * inner / width * 10) / 10));
    while (!fitsIn(text, shown, inner)) {
        if (shown.size <= floorSize)
            return false;
        shown.size = std::max(floorSize, (std::round(shown.size * 10) - 1) / 10);
    }
    return true;
}

// A number alone in a cell of that inner width: in the table's font the first of its fixed forms that
// fits (the decimals go first); else its whole part in the largest smaller font down to the floor that
// holds it, with as many decimals as fit there; else the exponent form with as many significant digits
// as fit in the smallest font, in the largest font that holds them. False when none of these fits.
bool fitNumber(const NumberForms& forms, const ReportFont& font, double floorSize, double inner, QString& text,
               ReportFont& shown)
{
    const int n = static_cast<int>(forms.texts.size());
    if (const int k = firstFitting(forms.texts, 0, forms.fixed, font, inner); k >= 0) {
        text = forms.texts[k];
        shown = font;
        return true;
    }
    if (forms.fixed > 0 && largestFont(forms.texts[forms.fixed - 1], font, floorSize, inner, shown)) {
        const int k = firstFitting(forms.texts, 0, forms.fixed, shown, inner);
        text = forms.texts[k >= 0 ? k : forms.fixed - 1];
        return true;
    }
    ReportFont smallest = font;
    smallest.size = floorSize;
    const int k = firstFitting(forms.texts, forms.fixed, n, smallest, inner);
    if (k < 0 || !largestFont(forms.texts[k], font, floorSize, inner, shown))
        return false;
    text = forms.texts[k];
    return true;
}

// The room a text needs in the font: the width of a column that holds it, to the tenth of a millimetre
// above.
QString roomFor(const QString& text, const ReportFont& font, QChar point)
{
    return mm(std::ceil((TextFit::Width(text, font) * kSpare / (1 - 1e-9) + 2 * kCellInset) * 10) / 10, point);
}

// The most text lines one table line may have (some hundred pages of them).
constexpr int kMaxRowLines = 100000;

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

Paginator::Paginator(const ReportProject& project, int language)
    : m_project(project), m_point(EngineUi::DecimalPoint(language)), m_pagesDiffer(project.laterTop() != project.tableTop)
{
    m_blocks.resize(project.texts.size());
    for (std::size_t i = 0; i < project.texts.size(); ++i)
    {
        m_blocks[i].usesPage = project.texts[i].text.contains(QLatin1String("{Page}"));
        m_pagesDiffer = m_pagesDiffer || project.texts[i].pages != ReportTextBlock::EveryPage;
    }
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
    return NumberText(value, column.decimals);
}

bool Paginator::IsNumberText(QStringView text)
{
    return IsNumberForm(text);
}

bool Paginator::ReadNumber(QStringView text, double& value)
{
    // A field's text as it stands: blanks around it make it a text.
    if (!IsNumberForm(text))
        return false;
    const std::optional<double> v = ::ReadNumber(text);
    if (!v)
        return false;
    value = *v;
    return true;
}

double Paginator::NumberWordWidth(const QString& text, const ReportFont& font)
{
    QString word;
    return widestNumberWord(text, font, word);
}

QString Paginator::NumberText(const ReportValue* value, int decimals)
{
    if (!value)
        return {};
    // A number of the number type shows the program's decimal separator even as given; a text that
    // reads as a number only when it is given decimals.
    const bool number = value->type == Ll::TypeNumber;
    if (decimals < 0 && !number)
        return value->contents;
    double v = 0;
    if (!ReadNumber(value->contents, v))
        return value->contents;
    if (decimals < 0)
        return LocalisedNumberText(value->contents);
    if (std::fabs(v) >= 1e15)
        return exponentText(v, 15);
    // As the result grids show numbers: a value too small for its decimals in the exponent form,
    // with three significant digits ("2.89E-04"), which does not make it look like nothing.
    if (v != 0 && std::fabs(v) < std::pow(10.0, -decimals))
        return FloatToStrExponent(v, 3, 2);
    return FloatToStrFixed(v, kWholeDigits, decimals);
}

NumberForms Paginator::FormsOf(const ReportValue* value, int decimals)
{
    NumberForms forms;
    double v = 0;
    if (!value || !ReadNumber(value->contents, v))
        return forms;
    const QString standard = NumberText(value, decimals);
    if (!IsNumberText(standard))
        return forms;
    forms.texts << standard;
    const bool exponent = standard.contains(u'E') || standard.contains(u'e');
    if (exponent && std::fabs(v) < 1) {
        // Too small for its decimals: the grids' form, then with fewer digits, which still say more
        // than the decimals asked for would ("0.01" for 0.00928).
        for (int digits = 2; digits >= 1; --digits)
            if (const QString text = exponentText(v, digits); text != forms.texts.back())
                forms.texts << text;
        return forms;
    }
    if (!exponent) {
        // Its decimals, one fewer at a time, each rounded from the value itself, as long as four
        // significant digits stay (or as many as it has): 0.00928 never becomes "0.01" or "0".
        const auto significant = [](const QString& text) {
            qsizetype n = 0;
            bool leading = true;
            for (const QChar c : text) {
                if (!c.isDigit() || (leading && c == u'0'))
                    continue;
                leading = false;
                ++n;
            }
            return n;
        };
        const qsizetype least = std::min<qsizetype>(4, significant(standard));
        const qsizetype separator = std::max(standard.lastIndexOf(u'.'), standard.lastIndexOf(u','));
        const int given = separator < 0 ? 0 : static_cast<int>(standard.size() - separator - 1);
        for (int k = given - 1; k >= 0; --k) {
            const QString text = FloatToStrFixed(v, kWholeDigits, k);
            if (significant(text) < least)
                break;
            if (text != forms.texts.back())
                forms.texts << text;
        }
        forms.fixed = static_cast<int>(forms.texts.size());
    }
    for (int digits = 15; digits >= 4; --digits) {
        const QString text = exponentText(v, digits);
        if (text != forms.texts.back())
            forms.texts << text;
    }
    return forms;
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

bool Paginator::layCells(const QStringList& texts, const ReportFont& font, bool header, double maxHeight,
                         std::vector<Cell>& cells, double& height, QString* why,
                         const std::vector<std::shared_ptr<const NumberForms>>* numbers) const
{
    cells.clear();
    cells.reserve(m_project.columns.size());
    const double floorSize = std::min(TextFit::MinCellFontSize, font.size);
    height = LineHeight(font);
    for (std::size_t i = 0; i < m_project.columns.size(); ++i) {
        const ReportColumn& column = m_project.columns[i];
        const double inner = std::max(0.0, column.width - 2 * kCellInset);
        Cell cell;
        cell.font = font;
        cell.text = texts[static_cast<qsizetype>(i)];
        const bool oneWord = !cell.text.isEmpty()
                             && std::none_of(cell.text.begin(), cell.text.end(),
                                             [](QChar c) { return c.isSpace(); });
        if (const auto& forms = numbers && i < numbers->size() ? (*numbers)[i] : nullptr;
            !header && oneWord && forms && !forms->empty()) {
            if (!fitNumber(*forms, font, floorSize, inner, cell.text, cell.font)) {
                if (why) {
                    // The narrowest form it may take, and the room that needs.
                    ReportFont smallest = font;
                    smallest.size = floorSize;
                    QString narrowest = forms->texts.back();
                    if (forms->fixed > 0
                        && TextFit::Width(forms->texts[forms->fixed - 1], smallest) <= TextFit::Width(narrowest, smallest))
                        narrowest = forms->texts[forms->fixed - 1];
                    *why = QStringLiteral("The value %1 of the column %2 (%3) needs a column of %4 mm, as \"%5\" in "
                                          "the smallest font of %6 points; the column is %7 mm wide: make it wider.")
                               .arg(shortText(forms->texts.front()), QString::number(i + 1), column.field,
                                    roomFor(narrowest, smallest, m_point), narrowest,
                                    pt(floorSize, m_point),
                                    mm(column.width, m_point));
                }
                return false;
            }
            cell.number = forms;
            height = std::max(height, LineHeight(cell.font));
            cells.push_back(cell);
            continue;
        }
        const double width = TextFit::Width(cell.text, font) * kSpare;
        bool shrunk = false;
        QString number;
        const double numberWidth = header ? 0.0 : widestNumberWord(cell.text, font, number) * kSpare;
        // Just inside the room, as the wrapping measures it.
        const auto fits = [inner](double w) { return w <= inner * (1 - 1e-9); };
        if (!fits(numberWidth)) {
            // A number (a date, a time) among other words is made smaller rather than broken, down to
            // the floor.
            ReportFont smaller = font;
            smaller.size = std::floor(font.size * inner / numberWidth * 10) / 10;
            QString widest;
            if (smaller.size >= floorSize && fits(widestNumberWord(cell.text, smaller, widest) * kSpare)) {
                cell.font = smaller;
                shrunk = oneWord;
            } else {
                if (why) {
                    ReportFont smallest = font;
                    smallest.size = floorSize;
                    *why = QStringLiteral("The value \"%1\" of the column %2 (%3) does not fit its width of %4 mm "
                                          "even in the smallest font of %5 points, where it needs a column of %6 mm, "
                                          "and a number is never broken: make the column wider.")
                               .arg(shortText(number), QString::number(i + 1), column.field, mm(column.width, m_point),
                                    pt(floorSize, m_point), roomFor(number, smallest, m_point));
                }
                return false;
            }
        } else if (width > inner && oneWord && !header && inner > 0) {
            // A single word (a digest) is made smaller rather than broken, down to the floor.
            ReportFont smaller = font;
            smaller.size = std::floor(font.size * inner / width * 10) / 10;
            if (smaller.size >= floorSize && TextFit::Width(cell.text, smaller) * kSpare <= inner) {
                cell.font = smaller;
                shrunk = true;
            }
        }
        const double lineHeight = LineHeight(cell.font);
        // The width measured above unless the font was made smaller.
        if (!shrunk && ((cell.font.size == font.size ? width : TextFit::Width(cell.text, cell.font) * kSpare) > inner
                        || cell.text.contains(u'\n'))) {
            const int maxLines = static_cast<int>(
                std::min<double>(kMaxRowLines, std::floor((maxHeight - 2 * kCellPadding) / lineHeight + 1e-9)));
            const QStringList lines = TextFit::Wrap(cell.text, cell.font, inner, std::max(0, maxLines));
            if (lines.size() > maxLines) {
                if (why)
                    *why = QStringLiteral("The column %1 (%2) needs more than the %3 lines there is room for: %4")
                               .arg(QString::number(i + 1), column.field, QString::number(std::max(0, maxLines)),
                                    shortText(cell.text));
                return false;
            }
            cell.text = lines.join(u'\n');
            cell.lines = static_cast<int>(lines.size());
        }
        height = std::max(height, cell.lines * lineHeight);
        cells.push_back(cell);
    }
    height += 2 * kCellPadding;
    return height <= maxHeight + 1e-9;
}

void Paginator::placeRow(ReportPage& page, const std::vector<Cell>& cells, double y, double height)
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
        // A line split over pages leaves a number on one of them.
        if (cells[i].number && !item.text.isEmpty())
            evenNumbers(page, i, item, cells[i].number);
        page.items.push_back(item);
        x += c.width;
    }
}

void Paginator::evenNumbers(ReportPage& page, std::size_t column, PageItem& item,
                            const std::shared_ptr<const NumberForms>& forms)
{
    if (m_pageNumbers.size() <= column)
        m_pageNumbers.resize(m_project.columns.size());
    ColumnNumbers& numbers = m_pageNumbers[column];
    // In a smaller font a number takes the first of its forms that fits there: it never loses digits.
    const auto refit = [](PageItem& placed, const NumberForms& f, double size) {
        placed.font.size = size;
        const int k = firstFitting(f.texts, 0, static_cast<int>(f.texts.size()), placed.font, placed.rect.width());
        if (k >= 0)
            placed.text = f.texts[k];
    };
    if (numbers.size == 0) {
        numbers.size = item.font.size;
    } else if (item.font.size > numbers.size) {
        refit(item, *forms, numbers.size);
    } else if (item.font.size < numbers.size) {
        for (const auto& [index, placedForms] : numbers.items)
            refit(page.items[index], *placedForms, item.font.size);
        numbers.size = item.font.size;
    }
    numbers.items.emplace_back(page.items.size(), forms);
}

int Paginator::startPage(const ReportValues& variables)
{
    if (m_error)
        return m_error;
    m_pages.emplace_back();
    ReportPage& page = m_pages.back();
    const int number = static_cast<int>(m_pages.size());
    const bool first = number == 1;
    // A block shows its number variables as numbers are shown (with its decimals when it has some).
    // A number wider than its block takes the first of its forms that fits the block's width.
    ReportValue formatted;
    int decimals = -1;
    const ReportTextBlock* block = nullptr;
    const auto lookup = [&variables, &formatted, &decimals, &block](const QString& name) -> const ReportValue* {
        const ReportValue* value = variables.find(name);
        if (!value || (decimals < 0 && value->type != Ll::TypeNumber))
            return value;
        const NumberForms forms = FormsOf(value, decimals);
        int k = forms.empty() ? -1 : firstFitting(forms.texts, 0, static_cast<int>(forms.texts.size()), block->font,
                                                   block->width);
        formatted = ReportValue{k >= 0 ? forms.texts[k] : NumberText(value, decimals), value->type};
        return &formatted;
    };
    const bool newValues = !m_lastBlocks || variables.generation() != m_blocksGeneration
                           || (m_pagesDiffer && first != m_lastBlocksFirst);
    bool changed = newValues;
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        BlockCache& cache = m_blocks[i];
        const ReportTextBlock& t = m_project.texts[i];
        if (!onPage(t, number) || (cache.laidOut && !cache.usesPage && !newValues))
            continue;
        decimals = t.decimals;
        block = &t;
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
                            .arg(mm(t.x, m_point), mm(t.y, m_point), shortText(cache.expanded)).arg(maxLines));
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
        for (std::size_t i = 0; i < m_blocks.size(); ++i)
            if (onPage(m_project.texts[i], number))
                blocks->push_back(m_blocks[i].item);
        m_lastBlocks = std::move(blocks);
        m_blocksGeneration = variables.generation();
        m_lastBlocksFirst = first;
        // A block of the page above the table whose text runs into it pushes the table down.
        const double top = first ? m_project.tableTop : m_project.laterTop();
        m_tableStart = top;
        for (std::size_t i = 0; i < m_blocks.size(); ++i) {
            const ReportTextBlock& t = m_project.texts[i];
            if (onPage(t, number) && t.y < top && t.x < tableRight && t.x + t.width > m_project.marginLeft
                && m_blocks[i].textBottom > top)
                m_tableStart = std::max(m_tableStart, m_blocks[i].textBottom + kBlockGap);
        }
    }
    page.blocks = m_lastBlocks;
    m_y = m_tableStart;
    m_linesOnPage = 0;
    m_pageNumbers.assign(m_project.columns.size(), ColumnNumbers());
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
        if (!layCells(headers, headerFont, true, bottom() - m_project.marginTop, m_header, m_headerHeight)) {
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
                        .arg(mm(m_y, m_point), mm(m_y + m_headerHeight, m_point), mm(firstLine, m_point),
                             mm(bottom(), m_point)));
    }
    placeRow(page, m_header, m_y, m_headerHeight);
    m_y += m_headerHeight;
    PageItem rule;
    rule.kind = PageItem::Line;
    rule.rect = QRectF(QPointF(m_project.marginLeft, m_y), QPointF(tableRight, m_y));
    page.items.push_back(rule);
    return 0;
}

bool Paginator::onPage(const ReportTextBlock& block, int page) const
{
    switch (block.pages) {
    case ReportTextBlock::FirstPage: return page == 1;
    case ReportTextBlock::LaterPages: return page > 1;
    default: return true;
    }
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
    std::vector<std::shared_ptr<const NumberForms>> numbers;
    numbers.reserve(m_project.columns.size());
    for (const auto& c : m_project.columns) {
        const ReportValue* value = fields.find(c.field);
        texts << CellText(c, value);
        NumberForms forms = FormsOf(value, c.decimals);
        numbers.push_back(forms.empty() ? nullptr : std::make_shared<const NumberForms>(std::move(forms)));
    }
    std::vector<Cell> cells;
    double height = 0;
    QString why;
    if (!layCells(texts, m_project.tableFont, false, std::numeric_limits<double>::max(), cells, height, &why,
                  &numbers))
        return fail(Ll::ErrNoValidPages, QStringLiteral("A line of the table cannot be printed whole. ") + why);
    if (m_y + height <= bottom() + 1e-9) {
        placeRow(m_pages.back(), cells, m_y, height);
        m_y += height;
        ++m_linesOnPage;
        return 0;
    }
    // The room of this page without lines: a line that fits there goes onto a new page; a taller one
    // starts here and goes on over the next pages.
    const double room = bottom() - (m_tableStart + m_headerHeight);
    if (m_linesOnPage > 0 && height <= room + 1e-9)
        return Ll::RepeatData;
    return placeSplitRow(std::move(cells), variables);
}

int Paginator::placeSplitRow(std::vector<Cell> cells, const ReportValues& variables)
{
    std::vector<QStringList> rest;
    rest.reserve(cells.size());
    for (const Cell& cell : cells)
        rest.push_back(cell.text.split(u'\n'));
    const auto done = [&rest] {
        return std::all_of(rest.begin(), rest.end(), [](const QStringList& lines) { return lines.isEmpty(); });
    };
    bool fresh = m_linesOnPage == 0;
    while (!done()) {
        const double room = bottom() - m_y - 2 * kCellPadding;
        std::vector<Cell> part = cells;
        double height = 0;
        bool progress = false;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const double lineHeight = LineHeight(cells[i].font);
            const auto fit = static_cast<qsizetype>(std::floor(std::max(0.0, room) / lineHeight + 1e-9));
            const auto n = std::min<qsizetype>(rest[i].size(), fit);
            part[i].text = QStringList(rest[i].mid(0, n)).join(u'\n');
            part[i].lines = static_cast<int>(n);
            rest[i].remove(0, n);
            height = std::max(height, n * lineHeight);
            progress = progress || n > 0;
        }
        if (progress) {
            height += 2 * kCellPadding;
            placeRow(m_pages.back(), part, m_y, height);
            m_y += height;
            ++m_linesOnPage;
        } else if (fresh) {
            // Cannot happen: every page has room for a line of the table's font below its header.
            return fail(Ll::ErrNoValidPages, QStringLiteral("A line of the table does not fit on a page."));
        }
        if (!done()) {
            if (const int rc = startPage(variables); rc < 0)
                return rc;
            fresh = true;
        }
    }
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

namespace ReportMemory {

qint64 TableNeed(qint64 lines, qint64 columns)
{
    // An item, its text (a number of a dozen characters) with the allocator's share, the room a
    // growing list of items leaves and the PDF output's share (a report of 40,000 lines of 29 fields
    // took about 263 MB more while it ran).
    constexpr qint64 kCell = qint64(sizeof(PageItem)) + 64 + 64;
    if (lines <= 0 || columns <= 0)
        return 0;
    const qint64 cells = lines > std::numeric_limits<qint64>::max() / columns ? std::numeric_limits<qint64>::max()
                                                                             : lines * columns;
    return cells > std::numeric_limits<qint64>::max() / kCell ? std::numeric_limits<qint64>::max() : cells * kCell;
}

}  // namespace ReportMemory
