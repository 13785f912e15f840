// The markup of a workbook's parts: encodings, the XML helpers, cell references, the tokenizer and
// the reading of a cell's markup (see WorkbookMarkup.h).
#include "platform/WorkbookMarkup.h"

#include <cstring>
#include <cstdlib>

using namespace WorkbookDetail;

namespace {

// The local part of an element or attribute name ("x:row" -> "row").
const char* LocalName(const char* name)
{
    // The last colon counts, so "a:b:c" gives "c"; a name without a colon is returned whole.
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// A part's markup as UTF-8: converted from the encoding it is in (see EncodingOf). False when that
// encoding is unknown here or the bytes are not in it.
bool Utf8Markup(const QByteArray& bytes, QByteArray& out, bool* converted = nullptr)
{
    // Conversion is needed only for UTF-16 or a declared encoding other than UTF-8 or ASCII;
    // otherwise the bytes pass through, less a UTF-8 byte-order mark (e.skip of 3).
    const MarkupEncoding e = EncodingOf(bytes.constData(), bytes.size());
    if (converted)
        *converted = e.utf16 || !e.name.isEmpty();
    if (!e.utf16 && e.name.isEmpty()) {
        out = e.skip ? bytes.mid(e.skip) : bytes;
        return true;
    }
    QStringDecoder decoder = DecoderFor(e);
    if (!decoder.isValid())
        return false;
    QString text = decoder(bytes);
    if (decoder.hasError())
        return false;
    // A leading U+FEFF left by the decoding would come before the markup, so it is dropped.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // The declaration may still name the old encoding; ParseXml therefore loads the result as
    // UTF-8 regardless, and WriteXml rewrites that declaration to UTF-8.
    out = text.toUtf8();
    return true;
}

// Bijective base 26, where 1 is A and 26 is Z. For 28: r = 27 % 26 = 1 gives "B", column becomes
// 1, then r = 0 gives "A", so the result is "AB". Zero or less gives an empty string.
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

// Writes one code point as 1 to 4 UTF-8 bytes. For example, 0xE9 gives 0xC0|3 = 0xC3, then
// 0x80|0x29 = 0xA9. AppendXmlText only passes values up to 0x10FFFF that are not surrogates.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

namespace WorkbookDetail Q_DECL_HIDDEN {

// Only the local name is compared, so "row" matches "row", "x:row" and any other prefix;
// non-element nodes never match.
bool IsNamed(const pugi::xml_node& node, const char* local)
{
    return node.type() == pugi::node_element && std::strcmp(LocalName(node.name()), local) == 0;
}

// Searches direct children only, in document order; returns a null (false) node when none matches.
pugi::xml_node Child(const pugi::xml_node& parent, const char* local)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (IsNamed(n, local))
            return n;
    return {};
}

// The prefix is ignored, so "r:id" and a plain "id" both match "id"; whichever comes first in the
// element wins.
pugi::xml_attribute LocalAttribute(const pugi::xml_node& node, const char* local)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::strcmp(LocalName(a.name()), local) == 0)
            return a;
    return {};
}

// Checks in this order: UTF-16 from a byte-order mark or from a "<" paired with a zero byte (1
// little-endian, 2 big-endian, as DecoderFor reads them), then a UTF-8 byte-order mark, then the
// encoding in an XML declaration within the first 512 bytes.
MarkupEncoding EncodingOf(const char* data, qsizetype size)
{
    MarkupEncoding e;
    if (size >= 2) {
        const auto b0 = static_cast<unsigned char>(data[0]), b1 = static_cast<unsigned char>(data[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == '<' && b1 == 0))
            e.utf16 = 1;
        else if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0 && b1 == '<'))
            e.utf16 = 2;
        if (e.utf16)
            return e;
    }
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        e.skip = 3;
        return e;
    }
    const std::string_view head(data, static_cast<std::size_t>(std::min<qsizetype>(size, 512)));
    if (head.substr(0, 5) != "<?xml")
        return e;
    // Without "?>", end is npos and the search below covers all 512 bytes.
    const auto end = head.find("?>");
    const auto at = head.substr(0, end).find("encoding");
    if (at == std::string_view::npos)
        return e;
    // The value lies between the first quote after "encoding" and the next quote of the same kind;
    // encoding='iso-8859-1' gives "ISO-8859-1" after trimming and upper-casing.
    const auto open = head.find_first_of("\"'", at);
    const auto close = open == std::string_view::npos ? open : head.find(head[open], open + 1);
    if (close == std::string_view::npos)
        return e;
    const QByteArray name = QByteArray(head.data() + open + 1, static_cast<qsizetype>(close - open - 1)).trimmed().toUpper();
    // UTF-8 and ASCII names leave name empty, which means the bytes are already usable as they
    // are.
    if (name != "UTF-8" && name != "UTF8" && name != "US-ASCII" && name != "ASCII")
        e.name = name;
    return e;
}

// Latin-1 spellings map to Qt's built-in converter; any other name is looked up by Qt, and an
// unknown one yields an invalid decoder, which Utf8Markup reports as failure.
QStringDecoder DecoderFor(const MarkupEncoding& e)
{
    if (e.utf16)
        return QStringDecoder(e.utf16 == 1 ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    if (e.name == "ISO-8859-1" || e.name == "LATIN1" || e.name == "ISO_8859-1" || e.name == "L1")
        return QStringDecoder(QStringConverter::Latin1);
    return QStringDecoder(e.name.constData());
}

bool ParseXml(pugi::xml_document& doc, const QByteArray& bytes)
{
    QByteArray utf8;
    if (!Utf8Markup(bytes, utf8))
        return false;
    // The declaration is kept as a node so WriteXml can rewrite its encoding;
    // parse_ws_pcdata_single keeps whitespace that is an element's only content, such as the text
    // of <t> </t>.
    const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;
    return static_cast<bool>(doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), options,
                                             pugi::encoding_utf8));
}

QByteArray WriteXml(pugi::xml_document& doc)
{
    struct Writer : pugi::xml_writer {
        QByteArray out;
        void write(const void* data, size_t size) override
        {
            out.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
        }
    } writer;
    // The output below is always UTF-8, so any declared encoding must say so, or a reader would
    // decode it wrongly.
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_declaration)
            if (pugi::xml_attribute encoding = n.attribute("encoding"))
                encoding.set_value("UTF-8");
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.out;
}

// Accepts an optional "$" before the letters and before the digits, letters in either case, at
// most 3 letters and 7 digits, and nothing after them. "$B$12" gives column 2, row 12. The limits
// keep both ints far from overflow, but the row is not range-checked: "A0" gives row 0.
bool ParseReference(std::string_view ref, int& column, int& row)
{
    column = 0;
    row = 0;
    std::size_t i = 0;
    const std::size_t n = ref.size();
    while (i < n && ref[i] == '$')
        ++i;
    int letters = 0;
    while (i < n && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        const int c = (ref[i] >= 'a' ? ref[i] - 'a' : ref[i] - 'A') + 1;
        column = column * 26 + c;
        if (++letters > 3)
            return false;
        ++i;
    }
    while (i < n && ref[i] == '$')
        ++i;
    int digits = 0;
    while (i < n && ref[i] >= '0' && ref[i] <= '9') {
        row = row * 10 + (ref[i] - '0');
        if (++digits > 7)
            return false;
        ++i;
    }
    return i == n && letters > 0 && digits > 0;
}

// The inverse of ParseReference without "$": (2, 12) gives "B12".
std::string Reference(int column, int row)
{
    return ColumnName(column) + QByteArray::number(row).toStdString();
}

bool NextToken(Cursor& c, Token& t, QString& reason)
{
    t = Token();
    auto fail = [&](const QString& why) {
        reason = c.failed() ? c.error() : why;
        t.kind = Tok::Failed;
        return false;
    };
    // An empty buffer that cannot be refilled is the end, unless the cursor failed.
    if (c.avail() == 0 && !c.fill(1)) {
        if (c.failed())
            return fail(QString());
        t.kind = Tok::End;
        return true;
    }
    t.offset = c.offset();
    // Text runs only to the next "<" among the bytes already buffered, with no refill, so one run
    // of text may arrive as several Text tokens.
    if (*c.here() != '<') {
        const void* lt = std::memchr(c.here(), '<', c.avail());
        t.kind = Tok::Text;
        t.p = c.here();
        t.len = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - c.here()) : c.avail();
        c.advance(t.len);
        return true;
    }
    // Two bytes are needed to tell "<?" or "<!" from a tag.
    if (c.avail() < 2)
        c.fill(2);
    const char second = c.avail() > 1 ? c.here()[1] : '\0';
    auto broken = [] { return QStringLiteral("the markup is broken"); };
    // Finds the end marker of a markup token, refilling as needed; the token's length, or 0.
    auto findEnd = [&](std::string_view marker, std::size_t from) -> std::size_t {
        for (;;) {
            const std::string_view view(c.here(), c.avail());
            const auto at = view.find(marker, from);
            if (at != std::string_view::npos)
                return at + marker.size();
            const std::size_t before = c.avail();
            // Gives up when the buffered bytes pass kMaxMarkup or a refill adds nothing; the comma
            // makes the fill run before the size is compared.
            if (before > kMaxMarkup || (c.fill(before + kChunk), c.avail() == before))
                return 0;
        }
    };
    // Only processing instructions, comments and CDATA are allowed after "<?" or "<!"; anything
    // else, such as a document type, is refused. Nine bytes is the length of "<![CDATA[".
    if (second == '?' || second == '!') {
        c.fill(9);
        const std::string_view head(c.here(), std::min<std::size_t>(c.avail(), 9));
        if (head.substr(0, 2) != "<?" && head.substr(0, 4) != "<!--" && head != "<![CDATA[")
            return fail(QStringLiteral("the part declares a document type"));
        const std::string_view marker = head[1] == '?' ? "?>" : head[2] == '-' ? "-->" : "]]>";
        // The search starts after the opener, so in "<!-->" the "-->" overlapping "<!--" does not
        // end the comment.
        const std::size_t len = findEnd(marker, head[1] == '?' ? 2 : head[2] == '-' ? 4 : 9);
        if (!len)
            return fail(c.avail() > kMaxMarkup ? QStringLiteral("the markup holds a part longer than 4 MB") : broken());
        t.kind = Tok::Other;
        t.p = c.here();
        t.len = len;
        c.advance(len);
        return true;
    }
    // A tag: up to the first ">" outside quotes.
    std::size_t i = 1;
    char quote = 0;
    for (;;) {
        const std::size_t n = c.avail();
        // i and quote carry across refills, so the scan resumes where it stopped instead of
        // starting the tag again.
        i = TagEnd(c.here(), n, i, quote);
        if (i == std::string_view::npos)
            return fail(broken());
        if (i < n)
            break;
        if (n > kMaxMarkup)
            return fail(QStringLiteral("the markup holds a tag longer than 4 MB"));
        c.fill(n + kChunk);
        if (c.avail() == n)
            return fail(QStringLiteral("the markup is not complete"));
    }
    t.p = c.here();
    t.len = i + 1;
    c.advance(t.len);
    // For a closing tag the name follows "</"; only whitespace may come between the name and ">".
    const bool close = t.p[1] == '/';
    const char* name = t.p + (close ? 2 : 1);
    const char* end = t.p + t.len - 1;   // the ">"
    const char* q = name;
    while (q < end && !IsSpace(*q) && *q != '/')
        ++q;
    if (q == name)
        return fail(broken());
    t.name = std::string_view(name, static_cast<std::size_t>(q - name));
    t.local = LocalPart(t.name);
    if (close) {
        while (q < end && IsSpace(*q))
            ++q;
        if (q != end)
            return fail(broken());
        t.kind = Tok::Close;
    } else {
        t.kind = Tok::Start;
        // A "/" just before ">" and not inside the name marks "<c/>" as self-closing.
        t.selfClosing = end[-1] == '/' && end - 1 >= q;
    }
    return true;
}

void AppendXmlText(std::string& out, std::string_view raw)
{
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char ch = raw[i];
        // Line ends are normalized as XML requires: "\r\n" and a lone "\r" both become "\n".
        if (ch == '\r') {
            out += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
            continue;
        }
        if (ch != '&') {
            out += ch;
            continue;
        }
        const auto semi = raw.find(';', i);
        // An "&" with no ";" within 12 bytes, or with an entity that is unknown or malformed, is
        // kept as a literal "&", and the following bytes are copied as text.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += ch;
            continue;
        }
        const std::string_view ent = raw.substr(i + 1, semi - i - 1);
        uint32_t cp = 0;
        bool ok = true;
        if (ent == "lt") cp = '<';
        else if (ent == "gt") cp = '>';
        else if (ent == "amp") cp = '&';
        else if (ent == "quot") cp = '"';
        else if (ent == "apos") cp = '\'';
        else if (ent.size() > 1 && ent[0] == '#') {
            const bool hex = ent[1] == 'x';
            const std::string digits(ent.substr(hex ? 2 : 1));
            char* stop = nullptr;
            const unsigned long v = digits.empty() ? 0 : std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
            // "&#65;" and "&#x41;" both give "A"; zero, surrogates and values above 0x10FFFF are
            // rejected.
            ok = !digits.empty() && stop && *stop == '\0' && v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
            cp = static_cast<uint32_t>(v);
        } else {
            ok = false;
        }
        if (!ok) {
            out += ch;
            continue;
        }
        AppendUtf8(out, cp);
        i = semi;
    }
}

// Escapes only what element text needs; quotes pass unchanged.
void AppendEscaped(QByteArray& out, const QByteArray& text)
{
    for (const char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += ch;
        }
    }
}

// Text tokens are unescaped, CDATA content is copied without its 9-byte opener and 3-byte "]]>",
// and other tokens add nothing. The size is checked before and after each append, so a token may
// overshoot kMaxRawText, but the result is then false.
bool AppendFormulaText(std::string& into, const Token& t)
{
    if (into.size() > kMaxRawText)
        return false;
    const std::string_view raw(t.p, t.len);
    if (t.kind == Tok::Text)
        AppendXmlText(into, raw);
    else if (raw.substr(0, 9) == "<![CDATA[")
        into.append(raw.substr(9, raw.size() - 12));
    return into.size() <= kMaxRawText;
}

// A fast path for the common cell bodies "<v>…</v></c>" and "<is><t>…</t></is></c>", with no
// markup inside and all of it already buffered. The cursor is not refilled here; false leaves the
// cell to the tokenizer. The length check against kText keeps view[1] and view[2] in range.
bool QuickCell(Cursor& c, CellReader& cell, QString& reason)
{
    static constexpr std::string_view kValue = "<v>", kValueEnd = "</v></c>";
    static constexpr std::string_view kText = "<is><t>", kTextEnd = "</t></is></c>";
    const std::string_view view(c.here(), c.avail());
    if (view.size() < kText.size() || view[0] != '<')
        return false;
    const bool value = view[1] == 'v' && view[2] == '>';
    if (!value && std::memcmp(view.data(), kText.data(), kText.size()) != 0)
        return false;
    const std::size_t from = value ? kValue.size() : kText.size();
    const std::string_view end = value ? kValueEnd : kTextEnd;
    const auto lt = view.find('<', from);
    // The first "<" after the opener must begin the exact closing sequence, so
    // "<v>1<!--x--></v></c>" falls back to the tokenizer.
    if (lt == std::string_view::npos || view.size() - lt < end.size()
        || std::memcmp(view.data() + lt, end.data(), end.size()) != 0)
        return false;
    // Too long: returns true with reason set, and the cursor is not advanced.
    if (lt - from > kMaxRawText) {
        reason = QStringLiteral("a cell holds more than %1 characters").arg(Workbook::MaxTextLength);
        return true;
    }
    cell.quick(value, view.substr(from, lt - from));
    c.advance(lt + end.size());
    return true;
}

// The colon is kept, so "x:row" gives "x:", ready to prepend to a local name; no prefix gives an
// empty string.
std::string PrefixOf(std::string_view name)
{
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

// The leading space lets this follow a tag name directly: 5 gives ` r="5"`.
QByteArray RowNumberAttribute(int row)
{
    return " r=\"" + QByteArray::number(row) + "\"";
}

QString CellText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Valid surrogate pairs are kept; lone surrogates and U+FFFE/U+FFFF are dropped, and control
    // characters below 0x20, tab and newline included, become spaces.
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
        // A cut at MaxTextLength may split a pair, and the lone high surrogate it leaves is then
        // dropped.
        if (out.back().isHighSurrogate())
            out.chop(1);
    }
    return out;
}

// Finds an element named f with any prefix: each "f" followed by ">", "/", whitespace or the end,
// with a prefix skipped back over, must be preceded by "<". "<x:f>" counts; "<if>", "</f>" and an
// attribute "x:f=" do not. Starting at 1 keeps markup[j - 1] in range.
bool HoldsFormulaTag(std::string_view markup)
{
    for (std::size_t i = markup.find('f', 1); i != std::string_view::npos; i = markup.find('f', i + 1)) {
        const char next = i + 1 < markup.size() ? markup[i + 1] : '>';
        if (next != '>' && next != '/' && !IsSpace(next))
            continue;
        std::size_t j = i;
        if (markup[j - 1] == ':') {
            --j;
            while (j > 0 && markup[j - 1] != '<' && !IsSpace(markup[j - 1]) && markup[j - 1] != '>')
                --j;
        }
        if (j > 0 && markup[j - 1] == '<')
            return true;
    }
    return false;
}

}  // namespace WorkbookDetail
