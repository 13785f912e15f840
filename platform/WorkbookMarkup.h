#pragma once
// The markup of a workbook's parts: the encodings a part may be in, the XML helpers for the small
// parts read whole, cell references, and the streaming walk over a sheet's markup (PartStream unpacks
// a part chunk by chunk, Cursor is a window on it, NextToken splits it into tokens, CellReader reads
// one cell). Internal to the workbook layer: only platform/Workbook*.cpp include it.
#include "platform/Workbook.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <pugixml.hpp>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The layer's internal helpers are hidden in the platform library: they are no part of its interface,
// and the units call them directly, not through the library's symbol table.
namespace WorkbookDetail Q_DECL_HIDDEN {

bool IsNamed(const pugi::xml_node& node, const char* local);
pugi::xml_node Child(const pugi::xml_node& parent, const char* local);
// The attribute with that local name (any prefix).
pugi::xml_attribute LocalAttribute(const pugi::xml_node& node, const char* local);

// The encoding a part's markup is in: UTF-16 by its byte order mark or its first character, else what
// its declaration names (UTF-8 when it names none). Empty name: UTF-8 (or ASCII, a part of it).
struct MarkupEncoding {
    int utf16 = 0;           // 1 little endian, 2 big endian
    QByteArray name;         // an 8-bit encoding other than UTF-8
    qsizetype skip = 0;      // a byte order mark
};

MarkupEncoding EncodingOf(const char* data, qsizetype size);
// A decoder for a part's encoding; none (invalid) when the encoding is unknown here.
QStringDecoder DecoderFor(const MarkupEncoding& e);
bool ParseXml(pugi::xml_document& doc, const QByteArray& bytes);
// A part written anew is UTF-8, and says so where its declaration names an encoding.
QByteArray WriteXml(pugi::xml_document& doc);
// "AB12" -> column 28, row 12; false for anything else.
bool ParseReference(std::string_view ref, int& column, int& row);
std::string Reference(int column, int row);

// ---------------------------------------------------------------------------------------------------
// Streaming markup. A sheet is never held whole: its part is unpacked in chunks, and the markup is
// walked token by token over a buffer of a chunk plus the longest tag (kMaxMarkup).

constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kMaxMarkup = 4 * 1024 * 1024;
// The raw bytes of one text (a cell's value, a shared string): 32,767 characters, each written as at
// most ten bytes of markup ("&#x10FFFF;" for two of them).
constexpr std::size_t kMaxRawText = static_cast<std::size_t>(Workbook::MaxTextLength) * 10;

// The unpacked bytes of one part as UTF-8 markup, chunk by chunk: a part in UTF-16 (with its byte
// order mark, or starting with "<" and a zero byte) is converted as it streams. Never unpacked beyond
// the size its entry declares: a part that holds more is damaged.
class PartStream {
public:
    PartStream() = default;
    PartStream(const PartStream&) = delete;
    PartStream& operator=(const PartStream&) = delete;
    ~PartStream() { close(); }

    // With checked unset, a deflated part is inflated here from its stored bytes, without checking
    // its checksum again (for a part read through and checked before from the same open file).
    bool openArchive(zip_t* archive, zip_int64_t index, qint64 declared, const QString& name, QString& error,
                     bool checked = true)
    {
        close();
        m_name = name;
        m_declared = declared;
        zip_stat_t st;
        zip_stat_init(&st);
        m_inflate = !checked && archive && index >= 0
            && zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) == 0
            && (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE
            && inflateInit2(&m_z, -MAX_WBITS) == Z_OK;
        m_file = archive && index >= 0
            ? zip_fopen_index(archive, static_cast<zip_uint64_t>(index), m_inflate ? ZIP_FL_COMPRESSED : 0) : nullptr;
        if (!m_file) {
            error = QStringLiteral("the part \"%1\" cannot be read").arg(name);
            return false;
        }
        return true;
    }
    void openHeld(const QByteArray& bytes, const QString& name)
    {
        close();
        m_name = name;
        m_held = bytes;
        m_isHeld = true;
        m_declared = bytes.size();
    }
    void close()
    {
        if (m_file)
            zip_fclose(m_file);
        m_file = nullptr;
        if (m_inflate)
            inflateEnd(&m_z);
        m_inflate = false;
        m_streamEnd = false;
        m_z = z_stream();
        m_isHeld = false;
        m_held = QByteArray();
        m_heldPos = m_got = 0;
        m_encoding = -1;
        m_firstText = true;
        m_decoder.reset();
    }
    // Whether the part is in another encoding than UTF-8 (it streams converted to UTF-8).
    bool converted() const { return m_encoding > 0; }

    // Appends the next chunk of markup to out: the bytes appended, 0 at the end, -1 on failure.
    qint64 read(std::string& out, QString& error)
    {
        for (;;) {
            qint64 n = 0;
            if (m_isHeld) {
                n = std::min<qint64>(static_cast<qint64>(kChunk), m_held.size() - m_heldPos);
                m_raw.assign(m_held.constData() + m_heldPos, static_cast<std::size_t>(n));
                m_heldPos += n;
            } else {
                m_raw.resize(kChunk);
                n = m_inflate ? inflateChunk() : m_file ? zip_fread(m_file, m_raw.data(), kChunk) : -1;
                if (n < 0) {
                    error = QStringLiteral("the part \"%1\" cannot be read").arg(m_name);
                    return -1;
                }
                m_raw.resize(static_cast<std::size_t>(n));
                m_got += n;
                if (m_got > m_declared) {
                    error = QStringLiteral("the part \"%1\" holds more than its entry declares").arg(m_name);
                    return -1;
                }
            }
            if (n == 0)
                return 0;
            if (m_encoding < 0) {
                const MarkupEncoding e = EncodingOf(m_raw.data(), static_cast<qsizetype>(m_raw.size()));
                m_encoding = e.utf16 || !e.name.isEmpty() ? 1 : 0;
                if (m_encoding > 0) {
                    m_decoder.emplace(DecoderFor(e));
                    if (!m_decoder->isValid()) {
                        error = QStringLiteral("the part \"%1\" is in the encoding %2, which cannot be read here")
                                    .arg(m_name, QString::fromLatin1(e.name));
                        return -1;
                    }
                }
            }
            if (m_encoding == 0) {
                out.append(m_raw);
                return n;
            }
            QString text = (*m_decoder)(QByteArrayView(m_raw.data(), static_cast<qsizetype>(m_raw.size())));
            if (m_firstText && !text.isEmpty()) {
                m_firstText = false;
                if (text.front() == QChar(0xFEFF))
                    text.remove(0, 1);
            }
            const QByteArray utf8 = text.toUtf8();
            out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
            if (!utf8.isEmpty())
                return utf8.size();
        }
    }

private:
    // The next chunk inflated from the stored bytes into m_raw: its size, 0 at the end, -1 when damaged.
    qint64 inflateChunk()
    {
        m_z.next_out = reinterpret_cast<Bytef*>(m_raw.data());
        m_z.avail_out = static_cast<uInt>(m_raw.size());
        while (m_z.avail_out > 0 && !m_streamEnd) {
            if (m_z.avail_in == 0) {
                m_stored.resize(kChunk);
                const zip_int64_t got = zip_fread(m_file, m_stored.data(), m_stored.size());
                if (got < 0)
                    return -1;
                m_z.next_in = reinterpret_cast<Bytef*>(m_stored.data());
                m_z.avail_in = static_cast<uInt>(got);
                if (got == 0) {
                    // The stored bytes end before the stream's final block: whole when they gave
                    // every byte the entry declares (as the checked read takes such a part).
                    if (m_got + static_cast<qint64>(m_raw.size() - m_z.avail_out) != m_declared)
                        return -1;
                    m_streamEnd = true;
                    break;
                }
            }
            const int r = inflate(&m_z, Z_NO_FLUSH);
            if (r == Z_STREAM_END)
                m_streamEnd = true;
            else if (r != Z_OK)
                return -1;
        }
        return static_cast<qint64>(m_raw.size() - m_z.avail_out);
    }

    zip_file_t* m_file = nullptr;
    bool m_inflate = false;
    bool m_streamEnd = false;
    z_stream m_z{};
    std::string m_stored;
    QByteArray m_held;
    qint64 m_heldPos = 0;
    bool m_isHeld = false;
    qint64 m_declared = 0;
    qint64 m_got = 0;
    int m_encoding = -1;   // -1 not yet known, 0 UTF-8, 1 converted
    bool m_firstText = true;
    std::optional<QStringDecoder> m_decoder;
    std::string m_raw;
    QString m_name;
};

// A window on a part's markup: the bytes from the position on, refilled chunk by chunk; offsets count
// from the part's first byte.
class Cursor {
public:
    explicit Cursor(PartStream& in) : m_in(in) {}

    qint64 offset() const { return m_base + static_cast<qint64>(m_pos); }
    const char* here() const { return m_buf.data() + m_pos; }
    std::size_t avail() const { return m_buf.size() - m_pos; }
    void advance(std::size_t n) { m_pos += n; }
    bool failed() const { return m_failed; }
    const QString& error() const { return m_error; }

    // Makes at least n bytes available from the position; false when the part ends (or fails) first.
    bool fill(std::size_t n)
    {
        while (avail() < n && !m_eof) {
            if (m_pos > 0 && m_pos >= m_buf.size() / 2) {
                m_buf.erase(0, m_pos);
                m_base += static_cast<qint64>(m_pos);
                m_pos = 0;
            }
            const qint64 got = m_in.read(m_buf, m_error);
            if (got < 0)
                m_failed = true;
            if (got <= 0)
                m_eof = true;
        }
        return avail() >= n;
    }
    bool atEnd() { return avail() == 0 && !fill(1); }

    // Moves on to the offset, reading and dropping what lies before it.
    bool skipTo(qint64 target)
    {
        while (offset() < target) {
            if (avail() == 0 && !fill(1))
                return false;
            const std::size_t step = static_cast<std::size_t>(std::min<qint64>(target - offset(), static_cast<qint64>(avail())));
            advance(step);
        }
        return true;
    }

private:
    PartStream& m_in;
    std::string m_buf;
    std::size_t m_pos = 0;
    qint64 m_base = 0;
    bool m_eof = false;
    bool m_failed = false;
    QString m_error;
};

enum class Tok { End, Text, Start, Close, Other, Failed };

struct Token {
    Tok kind = Tok::End;
    qint64 offset = 0;          // of the token's first byte in the part
    const char* p = nullptr;    // its bytes, valid until the cursor moves on
    std::size_t len = 0;
    std::string_view name;      // element name (Start, Close)
    std::string_view local;     // without its prefix
    bool selfClosing = false;
};

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline std::string_view LocalPart(std::string_view name)
{
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Whether a name is that literal (compared inline: names are short and compared per token).
template <std::size_t N>
inline bool Is(std::string_view name, const char (&literal)[N])
{
    if (name.size() != N - 1)
        return false;
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (name[i] != literal[i])
            return false;
    return true;
}

// Scans a tag's bytes from i on for its closing ">" outside quotes (quote carries an open quote from
// one call to the next): the position of the ">", n when the bytes end before it, npos at a "<"
// outside quotes (broken markup).
inline std::size_t TagEnd(const char* p, std::size_t n, std::size_t i, char& quote)
{
    for (; i < n; ++i) {
        const char ch = p[i];
        if (quote) {
            if (ch == quote)
                quote = 0;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == '>') {
            return i;
        } else if (ch == '<') {
            return std::string_view::npos;
        }
    }
    return n;
}

// The next token: a run of text (a text may come in several runs), a start or end tag, or other
// markup (declaration, processing instruction, comment, CDATA). Failed, with the reason, for broken
// markup, a document type, a tag longer than kMaxMarkup or a part that cannot be read.
bool NextToken(Cursor& c, Token& t, QString& reason);

// Walks the attributes of a start tag: f(name, raw value) for each; false when they are broken.
template <typename F>
bool ForAttributes(const Token& t, F&& f)
{
    const char* q = t.name.data() + t.name.size();
    const char* end = t.p + t.len - (t.selfClosing ? 2 : 1);
    for (;;) {
        while (q < end && IsSpace(*q))
            ++q;
        if (q >= end)
            return true;
        const char* attrName = q;
        while (q < end && *q != '=' && !IsSpace(*q))
            ++q;
        const std::string_view attr(attrName, static_cast<std::size_t>(q - attrName));
        while (q < end && IsSpace(*q))
            ++q;
        if (attr.empty() || q >= end || *q != '=')
            return false;
        ++q;
        while (q < end && IsSpace(*q))
            ++q;
        if (q >= end || (*q != '"' && *q != '\''))
            return false;
        const char quote = *q++;
        const char* value = q;
        while (q < end && *q != quote)
            ++q;
        if (q >= end)
            return false;
        f(attr, std::string_view(value, static_cast<std::size_t>(q - value)));
        ++q;
        if (q < end && !IsSpace(*q))
            return false;
    }
}

// The text of markup: entities and character references resolved, line ends made LF; CDATA
// sections are passed in without their markers.
void AppendXmlText(std::string& out, std::string_view raw);
// Text as markup: "&", "<" and ">" escaped.
void AppendEscaped(QByteArray& out, const QByteArray& text);
// Adds a text or CDATA token of a formula element to its text; false once the text is longer than
// any cell's text may be (nothing is added then).
bool AppendFormulaText(std::string& into, const Token& t);

// A cell as stored, read from its markup.
struct StoredCell {
    int column = 0;
    std::string type;        // the t attribute
    bool hasValue = false;   // a v element
    std::string value;       // its text
    bool inlineText = false; // an is element
    std::string text;        // the texts of the is element (without phonetic runs)
    bool formula = false;
    std::string formulaText;     // with whole texts: the formula's text
    // The formula is shared or spans a range (its f element has t or ref), or its text is too long
    // to be kept.
    bool formulaRange = false;
};

// What one cell's markup holds as it is walked: fed every token between the cell's start and end.
class CellReader {
public:
    // Starts a cell of that type (its t attribute). With keepTexts, the
    // texts are kept whole; otherwise only their beginnings (enough to tell empty from not).
    // Without texts, only the cell's formula and the lengths of its texts are noted.
    enum Texts { None, Beginnings, Whole };
    void start(std::string_view type, int column, Texts texts)
    {
        m_cell.column = column;
        if (texts == None)
            m_cell.type.clear();   // nothing is told from the cell but its formula
        else
            m_cell.type.assign(type);
        m_cell.hasValue = m_cell.inlineText = m_cell.formula = m_cell.formulaRange = false;
        m_cell.value.clear();
        m_cell.text.clear();
        m_cell.formulaText.clear();
        m_texts = texts;
        m_path.clear();
        m_rawLength = 0;
    }
    // A token inside the cell; false when a text runs past the limit.
    bool feed(const Token& t, QString& reason)
    {
        switch (t.kind) {
        case Tok::Start: {
            const char code = Is(t.local, "v") ? 'v' : Is(t.local, "f") ? 'f' : Is(t.local, "is") ? 'i'
                : Is(t.local, "t") ? 't' : Is(t.local, "r") ? 'r' : 'o';
            if (m_path.empty()) {
                if (code == 'v')
                    m_cell.hasValue = true;
                else if (code == 'f') {
                    m_cell.formula = true;
                    ForAttributes(t, [this](std::string_view n, std::string_view) {
                        m_cell.formulaRange = m_cell.formulaRange || Is(n, "t") || Is(n, "ref");
                    });
                }
                else if (code == 'i')
                    m_cell.inlineText = true;
            }
            if (!t.selfClosing)
                m_path.push_back(code);
            return true;
        }
        case Tok::Close:
            if (!m_path.empty())
                m_path.pop_back();
            return true;
        case Tok::Text:
        case Tok::Other: {
            const std::string_view path(m_path);
            if (Is(path, "f") && m_texts == Whole) {
                if (!AppendFormulaText(m_cell.formulaText, t))
                    m_cell.formulaRange = true;
                return true;
            }
            const bool value = Is(path, "v");
            if (!value && !Is(path, "it") && !Is(path, "irt"))
                return true;
            std::string_view raw(t.p, t.len);
            if (t.kind == Tok::Other) {
                if (raw.substr(0, 9) != "<![CDATA[")
                    return true;
                raw = raw.substr(9, raw.size() - 12);
            }
            m_rawLength += raw.size();
            if (m_rawLength > kMaxRawText) {
                reason = QStringLiteral("a cell holds more than %1 characters").arg(Workbook::MaxTextLength);
                return false;
            }
            std::string& into = value ? m_cell.value : m_cell.text;
            if (m_texts == Whole || (m_texts == Beginnings && into.size() < 256)) {
                if (t.kind == Tok::Other)
                    into.append(raw);
                else
                    AppendXmlText(into, raw);
            }
            return true;
        }
        default:
            return true;
        }
    }
    const StoredCell& cell() const { return m_cell; }
    // The cell's value or inline text, read at once.
    void quick(bool value, std::string_view raw)
    {
        (value ? m_cell.hasValue : m_cell.inlineText) = true;
        if (m_texts != None)
            AppendXmlText(value ? m_cell.value : m_cell.text, m_texts == Whole ? raw : raw.substr(0, 256));
    }

private:
    StoredCell m_cell;
    Texts m_texts = None;
    std::string m_path;   // the elements open inside the cell, one letter each
    std::size_t m_rawLength = 0;
};

// A cell's content in one of the forms nearly every cell has, "<v>text</v></c>" and
// "<is><t>text</t></is></c>" (unprefixed, the text without markup), read at once from the cursor
// into the reader: false, having read nothing, for anything else (the general walk reads it then).
// True with a reason when the text runs past the limit.
bool QuickCell(Cursor& c, CellReader& cell, QString& reason);

// The open elements of a walk, checked against the end tags.
class OpenElements {
public:
    bool push(const Token& t, QString& reason)
    {
        if (m_ends.size() >= 64) {
            reason = QStringLiteral("the markup nests too deeply");
            return false;
        }
        m_names.append(t.name);
        m_ends.push_back(m_names.size());
        return true;
    }
    bool pop(const Token& t, QString& reason)
    {
        const std::size_t end = m_ends.empty() ? 0 : m_ends.back();
        const std::size_t begin = m_ends.size() > 1 ? m_ends[m_ends.size() - 2] : 0;
        bool same = !m_ends.empty() && end - begin == t.name.size();
        for (std::size_t i = 0; same && i < t.name.size(); ++i)
            same = m_names[begin + i] == t.name[i];
        if (!same) {
            reason = QStringLiteral("the markup is broken");
            return false;
        }
        m_ends.pop_back();
        m_names.resize(begin);
        return true;
    }
    int depth() const { return static_cast<int>(m_ends.size()); }

private:
    std::string m_names;             // the names of the open elements, one after the other
    std::vector<std::size_t> m_ends; // where each ends
};

std::string PrefixOf(std::string_view name);
QByteArray RowNumberAttribute(int row);
// A text as a cell may hold it: control characters (tab, CR, LF included) become blanks, characters
// XML cannot carry are dropped, and the text is cut at the cell limit.
QString CellText(const QString& text);
// Whether markup holds the start tag of a formula element ("<f" or "<prefix:f", then a blank, ">"
// or "/"); it may take something else for one, but never misses one.
bool HoldsFormulaTag(std::string_view markup);

}  // namespace WorkbookDetail
