#include "platform/Workbook.h"

#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <climits>
#include <map>
#include <string_view>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kMegabyte = 1024 * 1024;

// Limits on what the layer unpacks, set from what a result workbook needs: a workbook comes from
// outside, and each part the layer reads is unpacked whole, the sheet in use also parsed into a tree
// of several times the size of its markup (empty unnumbered rows left out). A part the layer never
// reads is never unpacked: a save copies it from the old file as it is stored there.
constexpr qint64 kMaxStructurePart = 16 * kMegabyte;   // workbook, relationships, content types
constexpr qint64 kMaxSheetPart = 160 * kMegabyte;      // a worksheet as stored
constexpr qint64 kMaxSheetTree = 32 * kMegabyte;       // what is parsed of it: some 8,500 result rows
constexpr qint64 kMaxSharedStrings = 8 * kMegabyte;    // some 100,000 texts
constexpr qint64 kMaxOpenTotal = 256 * kMegabyte;      // every part read or checked on opening


// The local part of an element or attribute name ("x:row" -> "row").
const char* LocalName(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool IsNamed(const pugi::xml_node& node, const char* local)
{
    return node.type() == pugi::node_element && std::strcmp(LocalName(node.name()), local) == 0;
}

pugi::xml_node Child(const pugi::xml_node& parent, const char* local)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (IsNamed(n, local))
            return n;
    return {};
}

// The attribute with that local name (any prefix).
pugi::xml_attribute LocalAttribute(const pugi::xml_node& node, const char* local)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::strcmp(LocalName(a.name()), local) == 0)
            return a;
    return {};
}

// The prefix of an element's name including its colon ("x:"), or "".
std::string Prefix(const pugi::xml_node& node)
{
    const char* name = node.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? std::string(name, colon + 1) : std::string();
}

bool ParseXml(pugi::xml_document& doc, const QByteArray& bytes)
{
    const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;
    return static_cast<bool>(doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), options,
                                             pugi::encoding_auto));
}

QByteArray WriteXml(const pugi::xml_document& doc)
{
    struct Writer : pugi::xml_writer {
        QByteArray out;
        void write(const void* data, size_t size) override
        {
            out.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
        }
    } writer;
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.out;
}

// "AB12" -> column 28, row 12; false for anything else.
bool ParseReference(const char* ref, int& column, int& row)
{
    column = 0;
    row = 0;
    const char* p = ref;
    while (*p == '$')
        ++p;
    int letters = 0;
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) {
        const int c = (*p >= 'a' ? *p - 'a' : *p - 'A') + 1;
        column = column * 26 + c;
        if (++letters > 3)
            return false;
        ++p;
    }
    while (*p == '$')
        ++p;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        row = row * 10 + (*p - '0');
        if (++digits > 7)
            return false;
        ++p;
    }
    return *p == '\0' && letters > 0 && digits > 0;
}

std::string ColumnName(int column)
{
    std::string s;
    while (column > 0) {
        const int r = (column - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + r));
        column = (column - 1) / 26;
    }
    return s;
}

std::string Reference(int column, int row)
{
    return ColumnName(column) + std::to_string(row);
}

// A part's markup as UTF-8 bytes: a part in UTF-16 (with its byte order mark, or starting with "<"
// and a zero byte) is converted; any other part is taken as it is.
QByteArray Utf8Markup(const QByteArray& bytes)
{
    if (bytes.size() < 2)
        return bytes;
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    const bool little = (b0 == 0xFF && b1 == 0xFE) || (b0 == '<' && b1 == 0);
    const bool big = (b0 == 0xFE && b1 == 0xFF) || (b0 == 0 && b1 == '<');
    if (!little && !big)
        return bytes;
    QStringDecoder decode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                          QStringConverter::Flag::Stateless);
    QString text = decode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text.toUtf8();
}

// Walks the markup of a worksheet part without building a tree: checks that its rows and cells stay
// within the sheet's limits and in order and, with out set, writes the copy the sheet is read from.
// In that copy a row that carries no number, no attribute and no cell is left out (it only moves
// the number of the next row on), and every other row without a number gets its number, so that
// a part of millions of such rows costs no more than its bytes. False, and the reason, when the
// part is no well-formed markup this walk understands or a row or cell lies past the limits.
class SheetScan {
public:
    // With a limit, the copy may grow to that many bytes: beyond it the walk stops, overflowed().
    SheetScan(const QByteArray& in, QByteArray* out, qsizetype limit = -1)
        : m_p(in.constData()), m_end(in.constData() + in.size()), m_out(out), m_limit(limit)
    {
        if (m_out) {
            m_out->clear();
            m_out->reserve(in.size());
        }
    }

    bool run(QString& reason)
    {
        while (m_p < m_end) {
            if (m_inSheetData && depth() == 2 && !bareRows(reason))
                return false;
            const char* lt = static_cast<const char*>(std::memchr(m_p, '<', static_cast<std::size_t>(m_end - m_p)));
            if (!lt) {
                put(m_p, m_end);
                break;
            }
            put(m_p, lt);
            m_p = lt;
            if (!markup(reason))
                return false;
            if (m_out && m_limit >= 0 && m_out->size() > m_limit) {
                m_overflowed = true;
                return fail(reason, QStringLiteral("the sheet is too large"));
            }
        }
        if (!m_open.empty() || !m_closedRoot)
            return fail(reason, QStringLiteral("the markup is not complete"));
        return true;
    }

    bool overflowed() const { return m_overflowed; }

private:
    // A run of bare empty rows ("<row/>"), the bulk of such parts, counted without the general walk.
    bool bareRows(QString& reason)
    {
        const char* p = m_p;
        while (m_end - p >= 6 && p[0] == '<' && p[1] == 'r' && p[2] == 'o' && p[3] == 'w' && p[4] == '/' && p[5] == '>') {
            if (m_row == INT_MAX)
                return fail(reason, QStringLiteral("rows run past row %1").arg(Workbook::MaxRows));
            ++m_row;
            p += 6;
        }
        m_p = p;
        return true;
    }

    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool IsNameEnd(char c) { return IsSpace(c) || c == '/' || c == '>'; }
    static bool fail(QString& reason, const QString& text)
    {
        reason = text;
        return false;
    }
    int depth() const { return static_cast<int>(m_open.size()); }

    void put(const char* from, const char* to)
    {
        if (m_out && to > from)
            m_out->append(from, static_cast<qsizetype>(to - from));
    }

    bool startsWith(const char* text) const
    {
        const std::size_t n = std::strlen(text);
        return static_cast<std::size_t>(m_end - m_p) >= n && std::memcmp(m_p, text, n) == 0;
    }

    // Copies everything up to and including the end marker; false when the part ends first.
    bool skipPast(std::string_view marker)
    {
        const std::string_view rest(m_p, static_cast<std::size_t>(m_end - m_p));
        const auto at = rest.find(marker, 2);
        if (at == std::string_view::npos)
            return false;
        put(m_p, m_p + at + marker.size());
        m_p += at + marker.size();
        return true;
    }

    bool markup(QString& reason)
    {
        const QString broken = QStringLiteral("the markup is broken");
        if (startsWith("<?"))
            return skipPast("?>") || fail(reason, broken);
        if (startsWith("<!--"))
            return skipPast("-->") || fail(reason, broken);
        if (startsWith("<![CDATA["))
            return skipPast("]]>") || fail(reason, broken);
        if (startsWith("<!"))
            return fail(reason, QStringLiteral("the part declares a document type"));
        if (startsWith("</"))
            return endTag(reason);
        return startTag(reason);
    }

    bool endTag(QString& reason)
    {
        const char* tagStart = m_p;
        const char* name = m_p + 2;
        const char* q = name;
        while (q < m_end && !IsNameEnd(*q))
            ++q;
        const std::string_view tag(name, static_cast<std::size_t>(q - name));
        while (q < m_end && IsSpace(*q))
            ++q;
        if (q >= m_end || *q != '>' || m_open.empty() || m_open.back() != tag)
            return fail(reason, QStringLiteral("the markup is broken"));
        m_p = q + 1;
        m_open.pop_back();
        if (m_open.empty())
            m_closedRoot = true;
        if (m_inRow && depth() == 2) {
            m_inRow = false;
            if (m_dropRow) {
                if (m_out)
                    m_out->truncate(m_rowOut);
                return true;
            }
        } else if (m_inSheetData && depth() == 1) {
            m_inSheetData = false;
        }
        put(tagStart, m_p);
        return true;
    }

    bool startTag(QString& reason)
    {
        const QString broken = QStringLiteral("the markup is broken");
        const char* tagStart = m_p;
        const char* name = m_p + 1;
        const char* q = name;
        while (q < m_end && !IsNameEnd(*q))
            ++q;
        if (q == name || q >= m_end || m_closedRoot)
            return fail(reason, broken);
        const std::string_view tag(name, static_cast<std::size_t>(q - name));
        const auto colon = tag.rfind(':');
        const std::string_view local = colon == std::string_view::npos ? tag : tag.substr(colon + 1);
        const char* nameEnd = q;

        int attributes = 0;
        std::string_view r;
        bool hasR = false;
        bool selfClosing = false;
        for (;;) {
            while (q < m_end && IsSpace(*q))
                ++q;
            if (q >= m_end)
                return fail(reason, broken);
            if (*q == '>') {
                ++q;
                break;
            }
            if (*q == '/') {
                if (q + 1 >= m_end || q[1] != '>')
                    return fail(reason, broken);
                q += 2;
                selfClosing = true;
                break;
            }
            const char* attrName = q;
            while (q < m_end && *q != '=' && !IsSpace(*q) && *q != '>' && *q != '/')
                ++q;
            const std::string_view attr(attrName, static_cast<std::size_t>(q - attrName));
            while (q < m_end && IsSpace(*q))
                ++q;
            if (attr.empty() || q >= m_end || *q != '=')
                return fail(reason, broken);
            ++q;
            while (q < m_end && IsSpace(*q))
                ++q;
            if (q >= m_end || (*q != '"' && *q != '\''))
                return fail(reason, broken);
            const char quote = *q++;
            const char* value = q;
            q = static_cast<const char*>(std::memchr(q, quote, static_cast<std::size_t>(m_end - q)));
            if (!q)
                return fail(reason, broken);
            if (attr == "r") {
                r = std::string_view(value, static_cast<std::size_t>(q - value));
                hasR = true;
            }
            ++q;
            ++attributes;
        }
        m_p = q;
        const int level = depth();
        if (selfClosing) {
            if (level == 0)
                m_closedRoot = true;
        } else {
            m_open.push_back(tag);
        }

        if (level == 1 && local == "sheetData") {
            m_inSheetData = !selfClosing;
        } else if (level == 2 && m_inSheetData && local == "row") {
            return row(tagStart, nameEnd, hasR ? &r : nullptr, attributes, selfClosing, reason);
        } else if (level == 3 && m_inRow) {
            if (m_dropRow) {
                // The row holds something after all: it stays, with its number.
                m_dropRow = false;
                if (m_row > Workbook::MaxRows)
                    return fail(reason, QStringLiteral("rows run past row %1").arg(Workbook::MaxRows));
                if (m_out)
                    m_out->insert(m_rowOut + m_rowNameLength, " r=\"" + QByteArray::number(m_row) + "\"");
            }
            if (local == "c" && !cell(hasR ? &r : nullptr, reason))
                return false;
        }
        put(tagStart, m_p);
        return true;
    }

    bool row(const char* tagStart, const char* nameEnd, const std::string_view* r, int attributes, bool selfClosing,
             QString& reason)
    {
        m_column = 0;
        m_dropRow = false;
        if (r) {
            int number = 0;
            std::size_t i = 0;
            for (; i < r->size() && (*r)[i] >= '0' && (*r)[i] <= '9' && number <= Workbook::MaxRows; ++i)
                number = number * 10 + ((*r)[i] - '0');
            if (i != r->size() || r->empty() || number <= m_row || number > Workbook::MaxRows)
                return fail(reason, QStringLiteral("rows are out of order or past row %1").arg(Workbook::MaxRows));
            m_row = number;
            put(tagStart, m_p);
        } else {
            if (m_row == INT_MAX)
                return fail(reason, QStringLiteral("rows run past row %1").arg(Workbook::MaxRows));
            ++m_row;
            const bool bare = attributes == 0;
            if (!bare && m_row > Workbook::MaxRows)
                return fail(reason, QStringLiteral("rows run past row %1").arg(Workbook::MaxRows));
            if (bare && selfClosing)
                return true;   // left out
            if (m_out) {
                m_rowOut = m_out->size();
                m_rowNameLength = nameEnd - tagStart;
                m_out->append(tagStart, static_cast<qsizetype>(nameEnd - tagStart));
                if (!bare)
                    m_out->append(" r=\"" + QByteArray::number(m_row) + "\"");
                m_out->append(nameEnd, static_cast<qsizetype>(m_p - nameEnd));
            }
            m_dropRow = bare;   // numbered only when a cell follows
        }
        m_inRow = !selfClosing;
        return true;
    }

    bool cell(const std::string_view* r, QString& reason)
    {
        int column = m_column + 1;
        if (r) {
            int row = 0;
            const std::string ref(*r);
            if (!ParseReference(ref.c_str(), column, row) || row != m_row)
                return fail(reason, QStringLiteral("a cell reference is invalid"));
        }
        if (column <= m_column || column > Workbook::MaxColumns)
            return fail(reason, QStringLiteral("cells are out of order or past column XFD"));
        m_column = column;
        return true;
    }

    const char* m_p;
    const char* m_end;
    QByteArray* m_out;
    qsizetype m_limit;
    bool m_overflowed = false;
    std::vector<std::string_view> m_open;   // names of the open elements
    bool m_closedRoot = false;
    bool m_inSheetData = false;
    bool m_inRow = false;
    bool m_dropRow = false;
    qsizetype m_rowOut = 0;
    qsizetype m_rowNameLength = 0;
    int m_row = 0;
    int m_column = 0;
};

// The folder part of a part name, with its trailing "/" ("xl/workbook.xml" -> "xl/").
std::string Folder(const std::string& part)
{
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target resolved against the folder of its source part, "." and ".." removed.
std::string ResolveTarget(const std::string& folder, const std::string& target)
{
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const std::string piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (piece == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// The relationships part of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels").
std::string RelsPart(const std::string& part)
{
    const auto slash = part.rfind('/');
    if (slash == std::string::npos)
        return "_rels/" + part + ".rels";
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

bool EndsWith(const char* text, const char* tail)
{
    const std::size_t a = std::strlen(text), b = std::strlen(tail);
    return a >= b && std::strcmp(text + a - b, tail) == 0;
}

// A text as a cell may hold it: control characters (tab, CR, LF included) become blanks, characters
// XML cannot carry are dropped, and the text is cut at the cell limit.
QString CellText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            continue;
        out += c.unicode() < 0x20 ? QChar(u' ') : c;
    }
    if (out.size() > Workbook::MaxTextLength) {
        out.truncate(Workbook::MaxTextLength);
        if (out.back().isHighSurrogate())
            out.chop(1);
    }
    return out;
}

const char kContentTypes[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(</Types>)";

const char kRootRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
    R"(</Relationships>)";

const char kApp[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">)"
    R"(<Application>Pelvane</Application></Properties>)";

const char kCore[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
    R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"></cp:coreProperties>)";

const char kWorkbookRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

const char kStyles[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

const char kSheet[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<dimension ref="A1"/><sheetData/></worksheet>)";

}  // namespace

struct Workbook::Private {
    struct Entry {
        std::string name;
        zip_int64_t index = -1;   // in the archive read from; -1 for a part held in data
        qint64 size = 0;          // uncompressed size (as the archive's directory declares it)
        QByteArray data;          // a part held in memory: built-in parts and the structure parts read
        bool held = false;
    };
    struct Sheet {
        QString name;
        std::string part;
        QByteArray markup;   // the copy that is parsed (kept from opening), then the buffer the tree lives in
        std::unique_ptr<pugi::xml_document> doc;   // null until first used
        pugi::xml_node sheetData;
        std::vector<std::pair<int, pugi::xml_node>> rows;   // ascending row numbers
        bool modified = false;

        // The first entry whose row is not below row.
        std::vector<std::pair<int, pugi::xml_node>>::iterator lowerBound(int row)
        {
            return std::lower_bound(rows.begin(), rows.end(), row,
                                    [](const std::pair<int, pugi::xml_node>& e, int r) { return e.first < r; });
        }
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
    bool opening = false;
    qint64 unpacked = 0;           // bytes unpacked while opening
    Refusal* refusal = nullptr;    // where a refusal for size is told while opening

    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> entryIndex;   // part name -> entries index
    std::vector<Sheet> sheets;
    std::unordered_map<QString, int> sheetIndex;             // first sheet of each name
    std::string workbookPart;
    std::string sharedStringsPart;
    std::string calcChainPart;
    bool formulaRemoved = false;   // the calculation chain no longer fits the sheets
    bool sharedLoaded = false;
    QString sharedError;           // why the shared strings cannot be read
    std::vector<QString> sharedStrings;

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

    bool tooLarge(const Entry* part, qint64 limit, QString* error);
    bool unpack(const Entry& e, qint64 limit, QByteArray& out, QString* error);
    const QByteArray* structure(const std::string& name, QString* error);
    bool readStructure(QString* error);
    Sheet* sheet(int index, QString* error);
    bool loadSharedStrings();
    // A cell's value; failed set (and the reason in error) when its text cannot be read.
    QVariant cellValue(const pugi::xml_node& c, QString* error, bool* failed);
};

namespace {

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The relationships of a part: id -> (type, resolved target).
struct Relation {
    std::string type;
    std::string target;
};

std::map<std::string, Relation> ReadRelations(const QByteArray& bytes, const std::string& sourcePart, bool* ok)
{
    std::map<std::string, Relation> out;
    pugi::xml_document doc;
    *ok = ParseXml(doc, bytes);
    if (!*ok)
        return out;
    const pugi::xml_node root = doc.document_element();
    const std::string folder = Folder(sourcePart);
    for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling()) {
        if (!IsNamed(r, "Relationship"))
            continue;
        if (std::strcmp(r.attribute("TargetMode").value(), "External") == 0)
            continue;
        out[r.attribute("Id").value()] = {r.attribute("Type").value(),
                                         ResolveTarget(folder, r.attribute("Target").value())};
    }
    return out;
}

QString MegabytesText(qint64 bytes)
{
    return QString::number(bytes / kMegabyte);
}

}  // namespace

// Refuses a part (null: the parts read on opening together) for its size: the reason in error, and
// what was too large in the refusal asked for.
bool Workbook::Private::tooLarge(const Entry* part, qint64 limit, QString* error)
{
    const QString name = part ? QString::fromStdString(part->name) : QString();
    const QString megabytes = MegabytesText(limit);
    SetError(error, part ? QStringLiteral("the part \"%1\" unpacks to more than %2 MB").arg(name, megabytes)
                         : QStringLiteral("the parts of the workbook unpack to more than %1 MB").arg(megabytes));
    if (refusal) {
        refusal->TooLarge = true;
        refusal->Part = name;
        refusal->Limit = limit;
    }
    return false;
}

// Unpacks a part into out: refused when the size the directory declares is above the limit, and
// never unpacked beyond that size: a part that holds more than its entry declares is refused as
// damaged as soon as the first byte more comes.
bool Workbook::Private::unpack(const Entry& e, qint64 limit, QByteArray& out, QString* error)
{
    out.clear();
    if (e.held) {
        out = e.data;
        return true;
    }
    if (e.size > limit)
        return tooLarge(&e, limit, error);
    const QString name = QString::fromStdString(e.name);
    zip_file_t* file = archive ? zip_fopen_index(archive, static_cast<zip_uint64_t>(e.index), 0) : nullptr;
    if (!file) {
        SetError(error, QStringLiteral("the part \"%1\" cannot be read").arg(name));
        return false;
    }
    out.resize(static_cast<qsizetype>(e.size));
    qsizetype got = 0;
    zip_int64_t n = 1;
    while (got < out.size() && n > 0) {
        n = zip_fread(file, out.data() + got, static_cast<zip_uint64_t>(out.size() - got));
        got += n > 0 ? static_cast<qsizetype>(n) : 0;
    }
    char more = 0;
    if (n > 0)
        n = zip_fread(file, &more, 1);   // the end of the part (where its checksum is checked)
    zip_fclose(file);
    if (n != 0) {
        SetError(error, n > 0 ? QStringLiteral("the part \"%1\" holds more than its entry declares").arg(name)
                              : QStringLiteral("the part \"%1\" cannot be read").arg(name));
        out = QByteArray();
        return false;
    }
    out.truncate(got);
    if (opening)
        unpacked += got;
    return true;
}

// A structure part (workbook, relationships, content types), unpacked once and then held; null when
// there is none or it cannot be read (error says why then).
const QByteArray* Workbook::Private::structure(const std::string& name, QString* error)
{
    Entry* e = find(name);
    if (!e)
        return nullptr;
    if (!e->held) {
        QByteArray bytes;
        if (!unpack(*e, kMaxStructurePart, bytes, error))
            return nullptr;
        e->data = std::move(bytes);
        e->held = true;
    }
    return &e->data;
}

bool Workbook::Private::readStructure(QString* error)
{
    bool ok = true;
    QString failure;
    workbookPart = "xl/workbook.xml";
    if (const QByteArray* rootRels = structure("_rels/.rels", &failure)) {
        const auto rels = ReadRelations(*rootRels, "", &ok);
        if (!ok) {
            SetError(error, QStringLiteral("the package relationships are no valid XML"));
            return false;
        }
        for (const auto& [id, rel] : rels)
            if (EndsWith(rel.type.c_str(), "/officeDocument"))
                workbookPart = rel.target;
    } else if (!failure.isEmpty()) {
        SetError(error, failure);
        return false;
    }
    const QByteArray* wb = structure(workbookPart, &failure);
    if (!wb) {
        SetError(error, failure.isEmpty() ? QStringLiteral("no workbook part") : failure);
        return false;
    }
    std::map<std::string, Relation> rels;
    if (const QByteArray* wbRels = structure(RelsPart(workbookPart), &failure)) {
        rels = ReadRelations(*wbRels, workbookPart, &ok);
        if (!ok) {
            SetError(error, QStringLiteral("the workbook relationships are no valid XML"));
            return false;
        }
    } else if (!failure.isEmpty()) {
        SetError(error, failure);
        return false;
    }
    for (const auto& [id, rel] : rels) {
        if (EndsWith(rel.type.c_str(), "/sharedStrings"))
            sharedStringsPart = rel.target;
        else if (EndsWith(rel.type.c_str(), "/calcChain"))
            calcChainPart = rel.target;
    }

    pugi::xml_document doc;
    if (!ParseXml(doc, *wb)) {
        SetError(error, QStringLiteral("the workbook part is no valid XML"));
        return false;
    }
    const pugi::xml_node sheetsNode = Child(doc.document_element(), "sheets");
    for (pugi::xml_node s = sheetsNode.first_child(); s; s = s.next_sibling()) {
        if (!IsNamed(s, "sheet"))
            continue;
        const auto rel = rels.find(LocalAttribute(s, "id").value());
        if (rel == rels.end() || !EndsWith(rel->second.type.c_str(), "/worksheet"))
            continue;   // chart sheets and the like hold no cells
        Sheet sheet;
        sheet.name = QString::fromUtf8(s.attribute("name").value());
        sheet.part = rel->second.target;
        if (!find(sheet.part)) {
            SetError(error, QStringLiteral("a sheet part is missing"));
            return false;
        }
        sheetIndex.emplace(sheet.name, static_cast<int>(sheets.size()));
        sheets.push_back(std::move(sheet));
    }

    // What the directory declares is checked before anything large is unpacked: every sheet, the
    // shared strings, and all of it together.
    qint64 declared = unpacked;
    std::vector<const Entry*> parts;
    for (const Sheet& sheet : sheets)
        parts.push_back(find(sheet.part));
    if (const Entry* shared = sharedStringsPart.empty() ? nullptr : find(sharedStringsPart))
        parts.push_back(shared);
    for (const Entry* e : parts) {
        const bool shared = e->name == sharedStringsPart;
        if (e->size > (shared ? kMaxSharedStrings : kMaxSheetPart))
            return tooLarge(e, shared ? kMaxSharedStrings : kMaxSheetPart, error);
        declared += e->size;
        if (declared > kMaxOpenTotal)
            return tooLarge(nullptr, kMaxOpenTotal, error);
    }
    // Each sheet is checked as it unpacks, one at a time, and what would be parsed of it against
    // the limit of the tree. The copies that would be parsed are kept while they fit that limit
    // together (a result workbook's one sheet), so that using the sheet unpacks it no second time.
    qint64 kept = 0;
    for (Sheet& sheet : sheets) {
        QByteArray bytes, compact;
        const Entry& e = *find(sheet.part);
        if (!unpack(e, kMaxSheetPart, bytes, error))
            return false;
        QString reason;
        const QByteArray markup = Utf8Markup(bytes);
        SheetScan scan(markup, &compact, kMaxSheetTree);
        if (!scan.run(reason)) {
            if (scan.overflowed())
                return tooLarge(&e, kMaxSheetTree, error);
            SetError(error, QStringLiteral("the sheet \"%1\" cannot be read: %2").arg(sheet.name, reason));
            return false;
        }
        if (kept + compact.size() <= kMaxSheetTree) {
            kept += compact.size();
            sheet.markup = std::move(compact);
        }
    }
    return true;
}

Workbook::Private::Sheet* Workbook::Private::sheet(int index, QString* error)
{
    if (index < 0 || index >= static_cast<int>(sheets.size())) {
        SetError(error, QStringLiteral("no such sheet"));
        return nullptr;
    }
    Sheet& s = sheets[static_cast<std::size_t>(index)];
    if (s.doc)
        return &s;
    Entry* e = find(s.part);
    auto doc = std::make_unique<pugi::xml_document>();
    QByteArray compact = std::exchange(s.markup, QByteArray());
    if (compact.isEmpty()) {
        QByteArray bytes;
        QString reason;
        if (!e || !unpack(*e, kMaxSheetPart, bytes, error))
            return nullptr;
        if (!SheetScan(Utf8Markup(bytes), &compact, kMaxSheetTree).run(reason)) {
            SetError(error, QStringLiteral("the sheet \"%1\" cannot be read").arg(s.name));
            return nullptr;
        }
    }
    // The tree lives in the copy itself (parsed in place), which the sheet keeps; the text of an
    // element that holds only text (a cell's value) is kept in the element, without a node of its own.
    const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single
        | pugi::parse_embed_pcdata;
    if (!doc->load_buffer_inplace(compact.data(), static_cast<size_t>(compact.size()), options, pugi::encoding_utf8)) {
        SetError(error, QStringLiteral("the sheet \"%1\" cannot be read").arg(s.name));
        return nullptr;
    }
    pugi::xml_node root = doc->document_element();
    pugi::xml_node data = Child(root, "sheetData");
    if (!data) {
        // A worksheet without sheetData: add it where the schema expects it (after the leading parts).
        const std::string name = Prefix(root) + "sheetData";
        pugi::xml_node before;
        for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
            const char* l = LocalName(n.name());
            if (n.type() == pugi::node_element && std::strcmp(l, "sheetPr") != 0 && std::strcmp(l, "dimension") != 0
                && std::strcmp(l, "sheetViews") != 0 && std::strcmp(l, "sheetFormatPr") != 0
                && std::strcmp(l, "cols") != 0) {
                before = n;
                break;
            }
        }
        data = before ? root.insert_child_before(name.c_str(), before) : root.append_child(name.c_str());
    }
    // Index the rows; rows and cells without a reference get one, counting on from their predecessor.
    std::vector<std::pair<int, pugi::xml_node>> rows;
    int previousRow = 0;
    for (pugi::xml_node r = data.first_child(); r; r = r.next_sibling()) {
        if (!IsNamed(r, "row"))
            continue;
        int number = r.attribute("r").as_int(0);
        if (number <= previousRow || number > MaxRows) {
            if (r.attribute("r")) {
                SetError(error, QStringLiteral("the sheet \"%1\" has rows out of order").arg(s.name));
                return nullptr;
            }
            number = previousRow + 1;
            if (number > MaxRows) {
                SetError(error, QStringLiteral("the sheet \"%1\" has rows past the last row").arg(s.name));
                return nullptr;
            }
            r.append_attribute("r") = number;
        }
        previousRow = number;
        rows.emplace_back(number, r);
        int previousColumn = 0;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (!IsNamed(c, "c"))
                continue;
            int column = 0, row = 0;
            if (!c.attribute("r")) {
                column = previousColumn + 1;
                if (column > MaxColumns) {
                    SetError(error, QStringLiteral("the sheet \"%1\" has cells past the last column").arg(s.name));
                    return nullptr;
                }
                c.append_attribute("r") = Reference(column, number).c_str();
            } else if (!ParseReference(c.attribute("r").value(), column, row) || row != number
                       || column <= previousColumn || column > MaxColumns) {
                SetError(error, QStringLiteral("the sheet \"%1\" has invalid cell references").arg(s.name));
                return nullptr;
            }
            previousColumn = column;
        }
    }
    s.markup = std::move(compact);
    s.doc = std::move(doc);
    s.sheetData = data;
    s.rows = std::move(rows);
    return &s;
}

bool Workbook::Private::loadSharedStrings()
{
    if (sharedLoaded)
        return sharedError.isEmpty();
    sharedLoaded = true;
    Entry* e = sharedStringsPart.empty() ? nullptr : find(sharedStringsPart);
    if (!e)
        return true;
    pugi::xml_document doc;
    {
        QByteArray bytes;
        if (!unpack(*e, kMaxSharedStrings, bytes, &sharedError))
            return false;
        if (!ParseXml(doc, bytes)) {
            sharedError = QStringLiteral("the shared strings are no valid XML");
            return false;
        }
    }
    for (pugi::xml_node si = doc.document_element().first_child(); si; si = si.next_sibling()) {
        if (!IsNamed(si, "si"))
            continue;
        QString text;
        for (pugi::xml_node n = si.first_child(); n; n = n.next_sibling()) {
            if (IsNamed(n, "t")) {
                text += QString::fromUtf8(n.text().get());
            } else if (IsNamed(n, "r")) {
                text += QString::fromUtf8(Child(n, "t").text().get());
            }
        }
        sharedStrings.push_back(text);
    }
    return true;
}

QVariant Workbook::Private::cellValue(const pugi::xml_node& c, QString* error, bool* failed)
{
    const std::string type = c.attribute("t").value();
    if (type == "inlineStr") {
        const pugi::xml_node is = Child(c, "is");
        QString text;
        for (pugi::xml_node n = is.first_child(); n; n = n.next_sibling()) {
            if (IsNamed(n, "t"))
                text += QString::fromUtf8(n.text().get());
            else if (IsNamed(n, "r"))
                text += QString::fromUtf8(Child(n, "t").text().get());
        }
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    const pugi::xml_node v = Child(c, "v");
    if (!v)
        return {};
    const char* raw = v.text().get();
    if (type == "s") {
        if (!loadSharedStrings()) {
            // A text cell whose text cannot be read is no empty cell.
            SetError(error, sharedError);
            *failed = true;
            return {};
        }
        const long index = std::strtol(raw, nullptr, 10);
        if (index < 0 || index >= static_cast<long>(sharedStrings.size()))
            return {};
        const QString& text = sharedStrings[static_cast<std::size_t>(index)];
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    if (type == "str" || type == "e") {
        const QString text = QString::fromUtf8(raw);
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    if (type == "b")
        return QVariant(std::strcmp(raw, "1") == 0 || std::strcmp(raw, "true") == 0);
    bool ok = false;
    const double number = QByteArray(raw).trimmed().toDouble(&ok);
    return ok ? QVariant(number) : QVariant();
}

Workbook::Workbook() : d(std::make_unique<Private>()) {}

Workbook::~Workbook() = default;

std::unique_ptr<Workbook> Workbook::Create(const QString& sheetName)
{
    std::unique_ptr<Workbook> wb(new Workbook);
    QString name = sheetName;
    name.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"))
        .replace(u'"', QStringLiteral("&quot;"));
    const QByteArray workbookXml =
        QByteArray(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                   "\n"
                   R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                   R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                   R"(<bookViews><workbookView/></bookViews><sheets><sheet name=")")
        + CellText(name).toUtf8() + QByteArray(R"(" sheetId="1" r:id="rId1"/></sheets></workbook>)");
    const std::pair<const char*, QByteArray> parts[] = {
        {"[Content_Types].xml", QByteArray(kContentTypes)},
        {"_rels/.rels", QByteArray(kRootRels)},
        {"docProps/app.xml", QByteArray(kApp)},
        {"docProps/core.xml", QByteArray(kCore)},
        {"xl/workbook.xml", workbookXml},
        {"xl/_rels/workbook.xml.rels", QByteArray(kWorkbookRels)},
        {"xl/styles.xml", QByteArray(kStyles)},
        {"xl/worksheets/sheet1.xml", QByteArray(kSheet)},
    };
    for (const auto& [name, data] : parts) {
        Private::Entry entry;
        entry.name = name;
        entry.size = data.size();
        entry.data = data;
        entry.held = true;
        wb->d->add(std::move(entry));
    }
    if (!wb->d->readStructure(nullptr))
        return nullptr;
    return wb;
}

std::unique_ptr<Workbook> Workbook::Private::read(zip_t* archive, const QByteArray& bytes, QString* error,
                                                  Refusal* refusal)
{
    std::unique_ptr<Workbook> wb(new Workbook);
    Private& d = *wb->d;
    d.archive = archive;
    d.archiveBytes = bytes;
    // The directory only: no part is unpacked here.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!name || zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE)) {
            SetError(error, QStringLiteral("a part of the workbook cannot be read"));
            return nullptr;
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            SetError(error, QStringLiteral("the part \"%1\" is encrypted").arg(QString::fromUtf8(name)));
            return nullptr;
        }
        Entry entry;
        entry.name = name;
        entry.index = i;
        entry.size = st.size > static_cast<zip_uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<qint64>(st.size);
        d.add(std::move(entry));
    }
    d.opening = true;
    d.refusal = refusal;
    const bool ok = d.readStructure(error);
    d.opening = false;
    d.refusal = nullptr;
    if (!ok)
        return nullptr;
    // The parts a save copies as they are stored (every part of the file; of two of one name the
    // first) must be there whole: their stored bytes are read through once (no more than the file
    // holds), without unpacking them.
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
        const Entry& e = d.entries[i];
        if ((!e.name.empty() && e.name.back() == '/') || d.entryIndex.at(e.name) != i)
            continue;
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(e.index), ZIP_FL_COMPRESSED);
        zip_int64_t n = file ? 1 : -1;
        char buffer[65536];
        while (n > 0)
            n = zip_fread(file, buffer, sizeof buffer);
        if (file)
            zip_fclose(file);
        if (n < 0) {
            SetError(error, QStringLiteral("the part \"%1\" cannot be read").arg(QString::fromStdString(e.name)));
            return nullptr;
        }
    }
    return wb;
}

std::unique_ptr<Workbook> Workbook::Open(const QString& fileName, QString* error, Refusal* refusal)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        SetError(error, QStringLiteral("the file cannot be opened as a workbook (zip error %1)").arg(code));
        return nullptr;
    }
    return Private::read(archive, QByteArray(), error, refusal);
}

std::unique_ptr<Workbook> Workbook::Read(const QByteArray& bytes, QString* error, Refusal* refusal)
{
    zip_error_t zerror;
    zip_error_init(&zerror);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &zerror);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &zerror) : nullptr;
    if (!archive) {
        SetError(error, QStringLiteral("the bytes are no workbook (zip error %1)").arg(zip_error_code_zip(&zerror)));
        if (source)
            zip_source_free(source);
        zip_error_fini(&zerror);
        return nullptr;
    }
    zip_error_fini(&zerror);
    // The archive reads from the bytes, which the workbook keeps (shared, not copied).
    return Private::read(archive, bytes, error, refusal);
}

bool Workbook::Available()
{
    auto wb = Create(QStringLiteral("Tabelle1"));
    return wb && !wb->Pack().isEmpty();
}

QStringList Workbook::SheetNames() const
{
    QStringList names;
    for (const auto& s : d->sheets)
        names << s.name;
    return names;
}

int Workbook::SheetIndex(const QString& name) const
{
    const auto it = d->sheetIndex.find(name);
    return it == d->sheetIndex.end() ? -1 : it->second;
}

QVariant Workbook::Cell(int sheet, int row, int column, QString* error)
{
    Private::Sheet* s = d->sheet(sheet, error);
    if (!s)
        return {};
    if (row < 1 || row > MaxRows || column < 1 || column > MaxColumns) {
        SetError(error, QStringLiteral("cell position out of range"));
        return {};
    }
    const auto it = s->lowerBound(row);
    if (it == s->rows.end() || it->first != row)
        return {};
    for (pugi::xml_node c = it->second.first_child(); c; c = c.next_sibling()) {
        if (!IsNamed(c, "c"))
            continue;
        int col = 0, r = 0;
        ParseReference(c.attribute("r").value(), col, r);
        if (col == column) {
            bool failed = false;
            return d->cellValue(c, error, &failed);
        }
        if (col > column)
            break;
    }
    return {};
}

bool Workbook::RowHasValue(int sheet, int row, QString* error)
{
    Private::Sheet* s = d->sheet(sheet, error);
    if (!s)
        return false;
    if (row < 1 || row > MaxRows) {
        SetError(error, QStringLiteral("cell position out of range"));
        return false;
    }
    const auto it = s->lowerBound(row);
    if (it == s->rows.end() || it->first != row)
        return false;
    for (pugi::xml_node c = it->second.first_child(); c; c = c.next_sibling()) {
        if (!IsNamed(c, "c"))
            continue;
        bool failed = false;
        const QVariant value = d->cellValue(c, error, &failed);
        if (failed)
            return false;
        if (value.isValid() && !(value.typeId() == QMetaType::QString && value.toString().isEmpty()))
            return true;
    }
    return false;
}

int Workbook::LastRow(int sheet, QString* error)
{
    Private::Sheet* s = d->sheet(sheet, error);
    if (!s)
        return -1;
    return s->rows.empty() ? 0 : s->rows.back().first;
}

bool Workbook::SetCell(int sheet, int row, int column, const QVariant& value, QString* error)
{
    Private::Sheet* s = d->sheet(sheet, error);
    if (!s)
        return false;
    if (row < 1 || row > MaxRows || column < 1 || column > MaxColumns) {
        SetError(error, QStringLiteral("cell position out of range"));
        return false;
    }

    // What goes into the cell.
    enum class Kind { Empty, Number, Bool, Text } kind = Kind::Empty;
    QByteArray payload;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        break;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        const double v = value.toDouble();
        if (!std::isfinite(v)) {
            SetError(error, QStringLiteral("a number cell cannot hold %1").arg(v));
            return false;
        }
        kind = Kind::Number;
        payload = QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
        break;
    }
    case QMetaType::Bool:
        kind = Kind::Bool;
        payload = value.toBool() ? "1" : "0";
        break;
    default: {
        const QString text = CellText(value.toString());
        if (!text.isEmpty()) {
            kind = Kind::Text;
            payload = text.toUtf8();
        }
        break;
    }
    }

    const std::string prefix = Prefix(s->sheetData);
    // The row.
    pugi::xml_node rowNode;
    const auto it = s->lowerBound(row);
    if (it != s->rows.end() && it->first == row) {
        rowNode = it->second;
    } else {
        if (kind == Kind::Empty)
            return true;   // nothing there, nothing to empty
        const std::string name = prefix + "row";
        rowNode = it != s->rows.end() ? s->sheetData.insert_child_before(name.c_str(), it->second)
                                      : s->sheetData.append_child(name.c_str());
        rowNode.append_attribute("r") = row;
        s->rows.emplace(it, row, rowNode);
    }
    rowNode.remove_attribute("spans");

    // The cell.
    pugi::xml_node cell;
    pugi::xml_node next;
    for (pugi::xml_node c = rowNode.first_child(); c; c = c.next_sibling()) {
        if (!IsNamed(c, "c"))
            continue;
        int col = 0, r = 0;
        ParseReference(c.attribute("r").value(), col, r);
        if (col == column) {
            cell = c;
            break;
        }
        if (col > column) {
            next = c;
            break;
        }
    }
    if (!cell) {
        if (kind == Kind::Empty)
            return true;
        const std::string name = prefix + "c";
        cell = next ? rowNode.insert_child_before(name.c_str(), next) : rowNode.append_child(name.c_str());
        cell.append_attribute("r") = Reference(column, row).c_str();
    }
    while (pugi::xml_node child = cell.first_child()) {
        if (IsNamed(child, "f"))
            d->formulaRemoved = true;
        cell.remove_child(child);
    }
    cell.remove_attribute("t");
    cell.remove_attribute("cm");
    cell.remove_attribute("vm");
    switch (kind) {
    case Kind::Empty:
        if (!cell.attribute("s"))
            rowNode.remove_child(cell);
        break;
    case Kind::Number:
        cell.append_child((prefix + "v").c_str()).text().set(payload.constData());
        break;
    case Kind::Bool:
        cell.append_attribute("t") = "b";
        cell.append_child((prefix + "v").c_str()).text().set(payload.constData());
        break;
    case Kind::Text: {
        cell.append_attribute("t") = "inlineStr";
        pugi::xml_node t = cell.append_child((prefix + "is").c_str()).append_child((prefix + "t").c_str());
        if (payload.front() == ' ' || payload.back() == ' ')
            t.append_attribute("xml:space") = "preserve";
        t.text().set(payload.constData());
        break;
    }
    }
    s->modified = true;
    return true;
}

QByteArray Workbook::Pack(QString* error)
{
    // Brings the used range of every changed sheet up to date and serialises it.
    std::vector<QByteArray> sheetBytes(d->sheets.size());
    for (std::size_t i = 0; i < d->sheets.size(); ++i) {
        Private::Sheet& s = d->sheets[i];
        if (!s.modified)
            continue;
        const pugi::xml_node root = s.doc->document_element();
        if (pugi::xml_node dim = Child(root, "dimension")) {
            int minRow = 0, maxRow = 0, minCol = 0, maxCol = 0;
            for (const auto& [number, r] : s.rows) {
                for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
                    if (!IsNamed(c, "c"))
                        continue;
                    int col = 0, rr = 0;
                    ParseReference(c.attribute("r").value(), col, rr);
                    if (minRow == 0)
                        minRow = number;
                    maxRow = number;
                    if (minCol == 0 || col < minCol)
                        minCol = col;
                    if (col > maxCol)
                        maxCol = col;
                }
            }
            const std::string ref = minRow == 0 ? std::string("A1")
                : (minRow == maxRow && minCol == maxCol) ? Reference(minCol, minRow)
                : Reference(minCol, minRow) + ":" + Reference(maxCol, maxRow);
            if (!dim.attribute("ref"))
                dim.append_attribute("ref");
            dim.attribute("ref") = ref.c_str();
        }
        sheetBytes[i] = WriteXml(*s.doc);
    }

    // A formula that was overwritten leaves the calculation chain stale: it is dropped, with its
    // relationship and content type, and the spreadsheet program rebuilds it.
    std::map<std::string, QByteArray> replaced;
    std::string dropped;
    if (d->formulaRemoved && !d->calcChainPart.empty() && d->find(d->calcChainPart)) {
        dropped = d->calcChainPart;
        const std::string relsPart = RelsPart(d->workbookPart);
        pugi::xml_document rels;
        if (const QByteArray* bytes = d->structure(relsPart, nullptr); bytes && ParseXml(rels, *bytes)) {
            pugi::xml_node root = rels.document_element();
            for (pugi::xml_node r = root.first_child(); r;) {
                const pugi::xml_node next = r.next_sibling();
                if (IsNamed(r, "Relationship") && EndsWith(r.attribute("Type").value(), "/calcChain"))
                    root.remove_child(r);
                r = next;
            }
            replaced[relsPart] = WriteXml(rels);
        }
        pugi::xml_document types;
        if (const QByteArray* bytes = d->structure("[Content_Types].xml", nullptr); bytes && ParseXml(types, *bytes)) {
            pugi::xml_node root = types.document_element();
            const std::string partName = "/" + dropped;
            for (pugi::xml_node o = root.first_child(); o;) {
                const pugi::xml_node next = o.next_sibling();
                if (IsNamed(o, "Override") && partName == o.attribute("PartName").value())
                    root.remove_child(o);
                o = next;
            }
            replaced["[Content_Types].xml"] = WriteXml(types);
        }
    }

    zip_error_t zerror;
    zip_error_init(&zerror);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zerror);
    if (!buffer) {
        SetError(error, QStringLiteral("no memory for the workbook"));
        zip_error_fini(&zerror);
        return {};
    }
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &zerror);
    if (!archive) {
        SetError(error, QStringLiteral("the workbook cannot be packed"));
        zip_source_free(buffer);
        zip_error_fini(&zerror);
        return {};
    }
    std::unordered_map<std::string, const QByteArray*> rewritten;
    for (std::size_t i = 0; i < d->sheets.size(); ++i)
        if (d->sheets[i].modified)
            rewritten[d->sheets[i].part] = &sheetBytes[i];
    bool ok = true;
    for (std::size_t i = 0; i < d->entries.size(); ++i) {
        const Private::Entry& e = d->entries[i];
        // Of two parts of one name only the first is ever read, and a zip holds each name once.
        if (e.name == dropped || d->entryIndex.at(e.name) != i)
            continue;
        const QByteArray* data = e.held && e.index < 0 ? &e.data : nullptr;
        if (const auto r = replaced.find(e.name); r != replaced.end())
            data = &r->second;
        if (const auto r = rewritten.find(e.name); r != rewritten.end())
            data = r->second;
        if (!e.name.empty() && e.name.back() == '/') {
            if (zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
                ok = false;
                break;
            }
            continue;
        }
        // A part the layer did not change is copied from the file read as it is stored there, without
        // unpacking it.
        zip_source_t* part =
            data ? zip_source_buffer(archive, data->constData(), static_cast<zip_uint64_t>(data->size()), 0)
                 : zip_source_zip(archive, d->archive, static_cast<zip_uint64_t>(e.index), ZIP_FL_COMPRESSED, 0, -1);
        const zip_int64_t added = part ? zip_file_add(archive, e.name.c_str(), part, ZIP_FL_ENC_UTF_8) : -1;
        if (added < 0) {
            if (part)
                zip_source_free(part);
            ok = false;
            break;
        }
        // What is packed anew is deflated at the fastest level: a sheet of tens of megabytes is packed
        // in a fraction of the time, for a file a little larger.
        if (data && zip_set_file_compression(archive, static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE, 1) < 0) {
            ok = false;
            break;
        }
    }
    if (!ok || zip_close(archive) < 0) {
        zip_discard(archive);
        SetError(error, QStringLiteral("the workbook cannot be packed"));
        zip_source_free(buffer);
        zip_error_fini(&zerror);
        return {};
    }
    QByteArray out;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            out.resize(static_cast<qsizetype>(size));
            if (zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size)) != size)
                out.clear();
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&zerror);
    if (out.isEmpty())
        SetError(error, QStringLiteral("the workbook cannot be packed"));
    return out;
}

bool Workbook::Save(const QString& fileName, QString* error)
{
    const QByteArray bytes = Pack(error);
    if (bytes.isEmpty())
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        SetError(error, file.errorString());
        return false;
    }
    return true;
}
