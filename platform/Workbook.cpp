#include "platform/Workbook.h"
#include "platform/WorkbookLock.h"

#include "platform/Paths.h"

#include "platform/Numbers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QDateTime>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <pugixml.hpp>
#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <climits>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kMegabyte = 1024 * 1024;

// Limits on what the layer unpacks. A workbook comes from outside, but the limits guard only against
// what no real workbook holds: a sheet is never held whole (it streams through, see below), so its
// size costs time and never memory. A part the layer never reads is never unpacked: a save copies it
// from the old file as it is stored there.
constexpr qint64 kMaxStructurePart = 16 * kMegabyte;          // workbook, relationships, content types
constexpr qint64 kMaxSheetPart = 64 * 1024 * kMegabyte;       // a worksheet: far past a million result rows
constexpr qint64 kMaxSharedStringsPart = 16 * 1024 * kMegabyte;
constexpr long kMaxSharedStrings = 1L << 27;                  // shared strings counted
// A part above kDenseFrom that unpacks to more than kMaxDensity times its stored size is a zip bomb:
// markup that real workbooks hold packs far less densely.
constexpr qint64 kDenseFrom = 256 * kMegabyte;
constexpr qint64 kMaxDensity = 100;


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

// The encoding a part's markup is in: UTF-16 by its byte order mark or its first character, else what
// its declaration names (UTF-8 when it names none). Empty name: UTF-8 (or ASCII, a part of it).
struct MarkupEncoding {
    int utf16 = 0;           // 1 little endian, 2 big endian
    QByteArray name;         // an 8-bit encoding other than UTF-8
    qsizetype skip = 0;      // a byte order mark
};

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
    const auto end = head.find("?>");
    const auto at = head.substr(0, end).find("encoding");
    if (at == std::string_view::npos)
        return e;
    const auto open = head.find_first_of("\"'", at);
    const auto close = open == std::string_view::npos ? open : head.find(head[open], open + 1);
    if (close == std::string_view::npos)
        return e;
    const QByteArray name = QByteArray(head.data() + open + 1, static_cast<qsizetype>(close - open - 1)).trimmed().toUpper();
    if (name != "UTF-8" && name != "UTF8" && name != "US-ASCII" && name != "ASCII")
        e.name = name;
    return e;
}

// A decoder for a part's encoding; none (invalid) when the encoding is unknown here.
QStringDecoder DecoderFor(const MarkupEncoding& e)
{
    if (e.utf16)
        return QStringDecoder(e.utf16 == 1 ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    if (e.name == "ISO-8859-1" || e.name == "LATIN1" || e.name == "ISO_8859-1" || e.name == "L1")
        return QStringDecoder(QStringConverter::Latin1);
    return QStringDecoder(e.name.constData());
}

// A part's markup as UTF-8: converted from the encoding it is in (see EncodingOf). False when that
// encoding is unknown here or the bytes are not in it.
bool Utf8Markup(const QByteArray& bytes, QByteArray& out, bool* converted = nullptr)
{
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
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    out = text.toUtf8();
    return true;
}

bool ParseXml(pugi::xml_document& doc, const QByteArray& bytes)
{
    QByteArray utf8;
    if (!Utf8Markup(bytes, utf8))
        return false;
    const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;
    return static_cast<bool>(doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), options,
                                             pugi::encoding_utf8));
}

// A part written anew is UTF-8, and says so where its declaration names an encoding.
QByteArray WriteXml(pugi::xml_document& doc)
{
    struct Writer : pugi::xml_writer {
        QByteArray out;
        void write(const void* data, size_t size) override
        {
            out.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
        }
    } writer;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_declaration)
            if (pugi::xml_attribute encoding = n.attribute("encoding"))
                encoding.set_value("UTF-8");
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.out;
}

// "AB12" -> column 28, row 12; false for anything else.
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

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view LocalPart(std::string_view name)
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
std::size_t TagEnd(const char* p, std::size_t n, std::size_t i, char& quote)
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
bool NextToken(Cursor& c, Token& t, QString& reason)
{
    t = Token();
    auto fail = [&](const QString& why) {
        reason = c.failed() ? c.error() : why;
        t.kind = Tok::Failed;
        return false;
    };
    if (c.avail() == 0 && !c.fill(1)) {
        if (c.failed())
            return fail(QString());
        t.kind = Tok::End;
        return true;
    }
    t.offset = c.offset();
    if (*c.here() != '<') {
        const void* lt = std::memchr(c.here(), '<', c.avail());
        t.kind = Tok::Text;
        t.p = c.here();
        t.len = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - c.here()) : c.avail();
        c.advance(t.len);
        return true;
    }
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
            if (before > kMaxMarkup || (c.fill(before + kChunk), c.avail() == before))
                return 0;
        }
    };
    if (second == '?' || second == '!') {
        c.fill(9);
        const std::string_view head(c.here(), std::min<std::size_t>(c.avail(), 9));
        if (head.substr(0, 2) != "<?" && head.substr(0, 4) != "<!--" && head != "<![CDATA[")
            return fail(QStringLiteral("the part declares a document type"));
        const std::string_view marker = head[1] == '?' ? "?>" : head[2] == '-' ? "-->" : "]]>";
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
        t.selfClosing = end[-1] == '/' && end - 1 >= q;
    }
    return true;
}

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

// The text of markup: entities and character references resolved, line ends made LF; CDATA
// sections are passed in without their markers.
void AppendXmlText(std::string& out, std::string_view raw)
{
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char ch = raw[i];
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

// Text as markup: "&", "<" and ">" escaped.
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

// Adds a text or CDATA token of a formula element to its text; false once the text is longer than
// any cell's text may be (nothing is added then).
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
    if (lt == std::string_view::npos || view.size() - lt < end.size()
        || std::memcmp(view.data() + lt, end.data(), end.size()) != 0)
        return false;
    if (lt - from > kMaxRawText) {
        reason = QStringLiteral("a cell holds more than %1 characters").arg(Workbook::MaxTextLength);
        return true;
    }
    cell.quick(value, view.substr(from, lt - from));
    c.advance(lt + end.size());
    return true;
}

long SharedIndex(const std::string& text)
{
    return std::strtol(text.c_str(), nullptr, 10);
}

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

// What tells one version of a file from another: the file itself (device and inode), its size and
// its last change. Every save of a workbook writes a new file, and a program that writes in place
// changes the size or the time.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 changedNs = 0;

    static FileIdentity Of(const QString& fileName)
    {
        FileIdentity id;
        struct stat st {};
        if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
            return id;
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.size = st.st_size;
        id.changedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        return id;
    }
    bool operator==(const FileIdentity& o) const
    {
        return exists == o.exists
            && (!exists || (device == o.device && inode == o.inode && size == o.size && changedNs == o.changedNs));
    }
};

namespace {
class SheetWriter;
}

struct Workbook::Private {
    struct Entry {
        std::string name;
        zip_int64_t index = -1;   // in the archive read from; -1 for a part held in data
        qint64 size = 0;          // uncompressed size (as the archive's directory declares it)
        qint64 stored = 0;        // compressed size
        QByteArray data;          // a part held in memory: built-in parts and the structure parts read
        bool held = false;
    };

    // What is written into a cell.
    enum class Kind { Empty, Number, Bool, Text };
    struct EditCell {
        int column = 0;
        Kind kind = Kind::Empty;
        QByteArray payload;   // the number's text, "1"/"0", or the text as UTF-8
    };

    // A change to the stored markup of a sheet at an offset: bytes removed, bytes inserted, or a
    // stored row rewritten with the cells written into it.
    struct Splice {
        qint64 offset = 0;
        qint64 remove = 0;
        QByteArray insert;
        int mergeRow = 0;   // the row rewritten (0: none)
        int numbers = 0;    // for a number given to a row: that row
        bool fromCell = false;   // the row is rewritten from the cell at the offset on (see SheetIndex)
        int moveTo = 0;          // the row rewritten is written as that row (a totals row moved down)
    };

    enum RowFlag : uint8_t { HasValue = 1, ValueUnknown = 2, Formula = 4 };

    // What a walk through a sheet's markup found: its rows (those with an entry; empty unnumbered
    // rows are left out) with their offsets and what they hold, and where a save changes the markup.
    struct SheetIndex {
        std::vector<int> rows;           // ascending
        std::vector<qint64> offsets;     // of each row's start tag
        std::vector<uint8_t> flags;      // RowFlag
        // For a row holding a formula whose markup up to its first formula cell a rewrite would
        // copy unchanged (its start tag as a rewrite writes it, every cell before with its
        // reference and without a formula, the formula cell with its reference): the bytes from
        // the row's start tag to that cell, which are copied as stored; 0 otherwise.
        std::vector<uint32_t> formulaFrom;
        // The first column of each row whose cell holds something, and the first (before it) whose
        // content cannot be told (its shared string cannot be read); 0 for none.
        std::vector<uint16_t> valueColumn, unknownColumn;
        // Ranges merged over more than one row: their first row, last row and first column.
        struct Merge {
            int firstRow = 0, lastRow = 0, firstColumn = 0;
            int holds = -1;   // whether the first cell holds something as stored: -1 not known yet
        };
        std::vector<Merge> merges;         // by their first row
        std::vector<int> mergeReach;       // the last row any of the merges up to each one covers
        qint64 size = 0;                 // bytes of the markup
        bool converted = false;          // the part is not UTF-8: it is written as UTF-8
        qint64 declOffset = -1, declLength = 0;
        std::string declaration;
        qint64 dimOffset = -1, dimLength = 0;
        std::string dimName;
        qint64 dataOffset = -1, dataLength = 0;   // sheetData; its length when it is an empty tag
        qint64 dataEnd = -1;                      // its end tag
        qint64 dataInsert = -1;                   // where a missing sheetData goes
        std::string prefix;                       // of the sheet's elements ("x:" or "")
        int minRow = 0, maxRow = 0, minColumn = 0, maxColumn = 0;   // of the cells
        std::vector<Splice> renumbering;   // empty rows left out, numbers given to the rows after them
        qint64 growth = 0;                 // what numbering rows and cells may add on saving
        bool formulas = false;             // a cell holds a formula
    };

    struct Sheet {
        QString name;
        std::string part;
        bool indexed = false;
        int formulaScan = -2;   // see scanFormulas; -2 not scanned
        QString failure;   // why the sheet cannot be read (once it was tried)
        SheetIndex index;
        std::map<int, std::vector<EditCell>> edits;   // rows written to; cells ascending
        std::map<int, std::vector<StoredCell>> rowCache;   // stored rows read for their cells
        // The totals rows of tables that a save moves down: stored row -> by how many rows (the rows
        // written below it go above it, each one row higher).
        std::map<int, int> totalsMoves;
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
    // The file read (its absolute name) and what it was then; a save replaces it only when it is
    // still that file.
    QString readPath;
    FileIdentity readIdentity;
    // A copy of the file read, which the archive reads from once a save copied the new workbook into
    // that file (see keepOwnCopy); removed with the workbook.
    std::unique_ptr<QTemporaryFile> ownCopy;
    Refusal* refusal = nullptr;    // where a refusal for size is told while opening

    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> entryIndex;   // part name -> entries index
    std::vector<Sheet> sheets;
    std::unordered_map<QString, int> sheetIndex;             // first sheet of each name
    std::string workbookPart;
    std::string sharedStringsPart;
    std::string calcChainPart;

    // The shared strings: which are empty (read through once when a row's value depends on it), and a
    // window of their texts (read when a cell's text is asked for).
    int sharedState = 0;           // 0 not read, 1 read, 2 cannot be read
    QString sharedError;
    std::vector<bool> sharedEmpty;
    long sharedFrom = -1;
    std::vector<QString> sharedWindow;
    std::map<std::string, QByteArray> replacedParts;   // structure parts changed by a save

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
    bool keepOwnCopy(const QString& target, QString& error);

    bool tooLarge(const Entry& part, qint64 limit, QString* error);
    bool checkDeclared(const Entry& e, qint64 limit, QString* error);
    bool unpack(const Entry& e, qint64 limit, QByteArray& out, QString* error);
    // Opens a part to stream; with checked unset, its checksum is not checked again (a sheet a save
    // streams through was read through, checked, from the same open file).
    bool openPart(const Entry& e, PartStream& in, QString& error, bool checked = true);
    const QByteArray* structure(const std::string& name, QString* error);
    bool readStructure(QString* error);
    Sheet* sheet(int index, QString* error);
    // The sheet, when the cell position lies within the limits (column 1 for a row alone).
    Sheet* cellSheet(int index, int row, int column, QString* error);
    bool indexSheet(Sheet& s, QString& reason);
    const std::vector<StoredCell>* storedRow(Sheet& s, int row, QString* error);
    bool walkShared(long from, QString& reason);
    bool sharedIsEmpty(long index, bool* empty, QString& reason);
    bool sharedText(long index, QString* text, QString& reason);
    // Whether a stored cell holds a value: 1 yes, 0 no, -1 cannot tell (reason set).
    int storedHasValue(const StoredCell& c, QString& reason);
    // Whether a cell of the row up to that column holds something (as written, else as stored): 1 yes,
    // 0 no, -1 cannot tell (error set).
    int rowHolds(Sheet& s, int row, int lastColumn, QString* error);
    // Whether the row lies below the first row of a merged range that starts at or before that column
    // and whose first cell holds something: 1 yes, 0 no, -1 cannot tell (error set).
    int rowCovered(Sheet& s, int row, int lastColumn, QString* error);
    QVariant storedValue(const StoredCell& c, QString* error);
    // The writers stream the changed sheets while the archive is closed, and live until then.
    bool writeParts(zip_t* out, std::vector<std::unique_ptr<SheetWriter>>& writers, QString* error);
    QByteArray dimensionTag(const Sheet& s) const;
    // Sets the workbook to be calculated in full when it is opened, into the parts replaced.
    bool requestCalculation(std::map<std::string, QByteArray>& replaced);
    // Whether the sheet's markup holds a formula, by a scan of its bytes (a formula element's start
    // tag; a scan may take something else for one, never miss one): 1 yes, 0 no, -1 it cannot be read.
    int scanFormulas(Sheet& s);
    // The tables of a sheet written to whose range ends at the row above a row written into their
    // columns grow to take it in (their filter range too), into the parts replaced; a table ending
    // in a totals row takes it above that row (see totalsMoves). False, and the reason in error,
    // when a totals row cannot be moved exactly.
    bool growTables(Sheet& s, std::map<std::string, QByteArray>& replaced, QString* error);
    bool totalsMovable(Sheet& s, int lastRow, int totals, int c1, int c2, int written, QString& why);
    int formulaRefersFrom(Sheet& s, bool sameSheet, const QString& sheetName, int row, QString& reason);
    std::vector<Splice> splices(const Sheet& s, qint64* bound) const;

    // The table whose totals row kept the last save from writing (empty when none did).
    QString totalsTable;
    // A save prepared and not yet put in place (see Workbook::Prepare); destroyed first.
    struct PendingSave;
    struct PendingSaveEnd {
        void operator()(PendingSave* save) const;
    };
    std::unique_ptr<PendingSave, PendingSaveEnd> pending;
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

bool LeadingSheetElement(std::string_view local)
{
    return Is(local, "sheetPr") || Is(local, "dimension") || Is(local, "sheetViews") || Is(local, "sheetFormatPr")
        || Is(local, "cols");
}

std::string PrefixOf(std::string_view name)
{
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

QByteArray RowNumberAttribute(int row)
{
    return " r=\"" + QByteArray::number(row) + "\"";
}

}  // namespace

// Refuses a part for its size: the reason in error, and what was too large in the refusal asked for.
bool Workbook::Private::tooLarge(const Entry& part, qint64 limit, QString* error)
{
    const QString name = QString::fromStdString(part.name);
    SetError(error, QStringLiteral("the part \"%1\" unpacks to more than %2 MB").arg(name, MegabytesText(limit)));
    if (refusal) {
        refusal->TooLarge = true;
        refusal->Part = name;
        refusal->Limit = limit;
    }
    return false;
}

// A part the layer streams is refused by what the directory declares: above its limit, or large
// and packed more densely than any real markup packs (a zip bomb).
bool Workbook::Private::checkDeclared(const Entry& e, qint64 limit, QString* error)
{
    if (e.held)
        return true;
    if (e.size > limit)
        return tooLarge(e, limit, error);
    if (e.size > kDenseFrom && e.size / kMaxDensity > e.stored)
        return tooLarge(e, kDenseFrom, error);
    return true;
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
        return tooLarge(e, limit, error);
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
    return true;
}

bool Workbook::Private::openPart(const Entry& e, PartStream& in, QString& error, bool checked)
{
    const QString name = QString::fromStdString(e.name);
    if (e.held) {
        in.openHeld(e.data, name);
        return true;
    }
    return in.openArchive(archive, e.index, e.size, name, error, checked);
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
        if (failure.isEmpty() && refusal)
            refusal->Kind = Workbook::Fault::NotWorkbook;
        SetError(error, failure.isEmpty() ? QStringLiteral("the file is not an .xlsx workbook: it holds no workbook part")
                                          : failure);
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

    // What the directory declares is checked before anything is unpacked: every sheet and the shared
    // strings. The sheets themselves are read only when they are used.
    for (const Sheet& sheet : sheets)
        if (!checkDeclared(*find(sheet.part), kMaxSheetPart, error))
            return false;
    if (const Entry* shared = sharedStringsPart.empty() ? nullptr : find(sharedStringsPart))
        if (!checkDeclared(*shared, kMaxSharedStringsPart, error))
            return false;
    return true;
}

Workbook::Private::Sheet* Workbook::Private::sheet(int index, QString* error)
{
    if (index < 0 || index >= static_cast<int>(sheets.size())) {
        SetError(error, QStringLiteral("no such sheet"));
        return nullptr;
    }
    Sheet& s = sheets[static_cast<std::size_t>(index)];
    if (!s.indexed && s.failure.isEmpty()) {
        QString reason;
        if (indexSheet(s, reason)) {
            s.indexed = true;
        } else {
            s.index = SheetIndex();
            s.failure = QStringLiteral("the sheet \"%1\" cannot be read: %2").arg(s.name, reason);
        }
    }
    if (!s.indexed) {
        SetError(error, s.failure);
        return nullptr;
    }
    return &s;
}

Workbook::Private::Sheet* Workbook::Private::cellSheet(int index, int row, int column, QString* error)
{
    Sheet* s = sheet(index, error);
    if (s && (row < 1 || row > Workbook::MaxRows || column < 1 || column > Workbook::MaxColumns)) {
        SetError(error, QStringLiteral("cell position out of range"));
        return nullptr;
    }
    return s;
}

// Walks a sheet's markup once, checking that its rows and cells stay within the sheet's limits and
// in order, and notes its rows, what they hold and where a save changes the markup. A row that carries
// no number, no attribute and no cell is left out (it only moves the number of the next row on),
// so that a part of millions of such rows costs no more than its bytes.
bool Workbook::Private::indexSheet(Sheet& s, QString& reason)
{
    const Entry* e = find(s.part);
    PartStream in;
    if (!e || !openPart(*e, in, reason))
        return false;
    Cursor c(in);
    SheetIndex& x = s.index;
    x = SheetIndex();
    OpenElements open;
    auto fail = [&reason](const QString& why) {
        reason = why;
        return false;
    };
    const QString broken = QStringLiteral("the markup is broken");
    bool closedRoot = false, dataSeen = false, inData = false, dimOpen = false, first = true;
    int row = 0, lastKept = 0;
    // The row being walked.
    bool inRow = false, rowPending = false, rowKept = false;
    qint64 rowOffset = 0, rowNameEnd = 0;
    int column = 0;
    uint8_t rowFlags = 0;
    // The run of empty rows being left out.
    qint64 dropStart = -1, dropEnd = -1;
    auto flushDrop = [&] {
        if (dropStart >= 0)
            x.renumbering.push_back({dropStart, dropEnd - dropStart, {}, 0, 0});
        dropStart = -1;
    };
    auto drop = [&](qint64 from, qint64 to) {
        if (dropStart < 0)
            dropStart = from;
        dropEnd = to;
    };
    auto keepRow = [&](bool numbered) {
        flushDrop();
        if (!numbered && row != lastKept + 1) {
            // Rows left out before it: it gets its number.
            const QByteArray number = RowNumberAttribute(row);
            x.renumbering.push_back({rowNameEnd, 0, number, 0, row});
            x.growth += number.size();
        }
        x.rows.push_back(row);
        x.offsets.push_back(rowOffset);
        x.flags.push_back(0);
        x.formulaFrom.push_back(0);
        x.valueColumn.push_back(0);
        x.unknownColumn.push_back(0);
        lastKept = row;
        rowKept = true;
    };
    int rowValue = 0, rowUnknown = 0;   // the row's first cells holding something, or unknown
    // Where a rewrite of the row may start (see SheetIndex::formulaFrom): whether its start tag is
    // as a rewrite writes it, whether the cells so far (the one being read included) carry their
    // references, and the start of the cell being read and of the row's first formula cell.
    bool rowTagPlain = false, cellsPlain = false;
    qint64 cellOffset = 0, formulaAt = -1;
    std::string rowTag;
    auto endRow = [&](qint64 end) {
        if (rowKept) {
            if ((rowFlags & Formula) && formulaAt > rowOffset && formulaAt - rowOffset <= qint64(UINT32_MAX))
                x.formulaFrom.back() = static_cast<uint32_t>(formulaAt - rowOffset);
            x.flags.back() |= rowFlags;
            x.valueColumn.back() = static_cast<uint16_t>(rowValue);
            x.unknownColumn.back() = static_cast<uint16_t>(rowUnknown);
        }
        else
            drop(rowOffset, end);
        inRow = rowPending = rowKept = false;
    };
    CellReader cell;
    bool inCell = false;
    QString why;   // why a cell's value cannot be told (noted in the row's flags)
    auto endCell = [&]() -> bool {
        inCell = false;
        const StoredCell& sc = cell.cell();
        if (sc.formula) {
            if (!(rowFlags & Formula))
                formulaAt = rowTagPlain && cellsPlain ? cellOffset : rowOffset;
            rowFlags |= Formula;
            x.formulas = true;
        }
        if (!(rowFlags & HasValue)) {
            const int has = storedHasValue(sc, why);
            if (has > 0) {
                rowFlags = static_cast<uint8_t>((rowFlags | HasValue) & ~ValueUnknown);
                rowValue = sc.column;
            } else if (has < 0) {
                rowFlags |= ValueUnknown;
                if (!rowUnknown)
                    rowUnknown = sc.column;
            }
        }
        return true;
    };

    Token t;
    for (;;) {
        if (inData && !inRow && open.depth() == 2) {
            // A run of bare empty rows ("<row/>"), the bulk of such parts, counted without the
            // general walk.
            while (c.fill(6) && std::memcmp(c.here(), "<row/>", 6) == 0) {
                if (row == INT_MAX)
                    return fail(QStringLiteral("rows run past row %1").arg(Workbook::MaxRows));
                ++row;
                const qint64 at = c.offset();
                c.advance(6);
                drop(at, c.offset());
            }
        }
        if (!NextToken(c, t, reason))
            return false;
        if (t.kind == Tok::End)
            break;
        const int level = open.depth();
        if (t.kind == Tok::Other) {
            if (first && std::string_view(t.p, t.len).substr(0, 6) == "<?xml ") {
                x.declOffset = t.offset;
                x.declLength = static_cast<qint64>(t.len);
                x.declaration.assign(t.p, t.len);
            }
            first = false;
            if (inCell && !cell.feed(t, reason))
                return false;
            continue;
        }
        first = false;
        if (t.kind == Tok::Text) {
            if (inCell && !cell.feed(t, reason))
                return false;
            continue;
        }
        if (t.kind == Tok::Close) {
            if (!open.pop(t, reason))
                return false;
            const int now = open.depth();
            if (inCell) {
                if (now == 3)
                    endCell();
                else if (!cell.feed(t, reason))
                    return false;
            } else if (inRow && now == 2) {
                endRow(c.offset());
            } else if (inData && now == 1) {
                flushDrop();
                inData = false;
                x.dataEnd = t.offset;
            } else if (dimOpen && now == 1) {
                dimOpen = false;
                x.dimLength = c.offset() - x.dimOffset;
            } else if (now == 0) {
                closedRoot = true;
                if (!dataSeen && x.dataInsert < 0)
                    x.dataInsert = t.offset;
            }
            continue;
        }
        // A start tag.
        if (closedRoot)
            return fail(broken);
        if (inCell) {
            if (!ForAttributes(t, [](std::string_view, std::string_view) {}))
                return fail(broken);
            if (!t.selfClosing && !open.push(t, reason))
                return false;
            if (!cell.feed(t, reason))
                return false;
            continue;
        }
        std::string_view r, mergeRef;
        bool hasR = false;
        std::string_view type;
        int attributes = 0;
        if (!ForAttributes(t, [&](std::string_view n, std::string_view v) {
                ++attributes;
                if (Is(n, "r")) {
                    r = v;
                    hasR = true;
                } else if (Is(n, "t")) {
                    type = v;
                } else if (Is(n, "ref")) {
                    mergeRef = v;
                }
            }))
            return fail(broken);
        if (level == 0) {
            if (t.selfClosing)
                return fail(QStringLiteral("the worksheet is empty"));
            x.prefix = PrefixOf(t.name);
        } else if (level == 1) {
            if (Is(t.local, "sheetData")) {
                if (dataSeen)
                    return fail(QStringLiteral("the sheet holds two sheetData elements"));
                dataSeen = true;
                x.dataOffset = t.offset;
                x.prefix = PrefixOf(t.name);
                if (t.selfClosing)
                    x.dataLength = static_cast<qint64>(t.len);
                else
                    inData = true;
            } else {
                if (Is(t.local, "dimension") && x.dimOffset < 0) {
                    x.dimOffset = t.offset;
                    x.dimName.assign(t.name);
                    x.dimLength = static_cast<qint64>(t.len);
                    dimOpen = !t.selfClosing;
                }
                if (!dataSeen && x.dataInsert < 0 && !LeadingSheetElement(t.local))
                    x.dataInsert = t.offset;
            }
        } else if (level == 2 && !inData && Is(t.local, "mergeCell") && !mergeRef.empty()) {
            // A range merged over rows: the rows below its first cell are covered by it.
            const auto colon = mergeRef.find(':');
            int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
            if (colon != std::string_view::npos && ParseReference(mergeRef.substr(0, colon), c1, r1)
                && ParseReference(mergeRef.substr(colon + 1), c2, r2) && r2 > r1 && r2 <= Workbook::MaxRows
                && c1 <= c2 && c2 <= Workbook::MaxColumns)
                x.merges.push_back({r1, r2, c1, -1});
        } else if (level == 2 && inData && Is(t.local, "row")) {
            column = 0;
            rowFlags = 0;
            rowValue = rowUnknown = 0;
            rowTagPlain = false;
            cellsPlain = true;
            formulaAt = -1;
            rowOffset = t.offset;
            rowNameEnd = t.offset + 1 + static_cast<qint64>(t.name.size());
            if (hasR) {
                int number = 0;
                std::size_t i = 0;
                for (; i < r.size() && r[i] >= '0' && r[i] <= '9' && number <= Workbook::MaxRows; ++i)
                    number = number * 10 + (r[i] - '0');
                if (i != r.size() || r.empty() || number <= row || number > Workbook::MaxRows)
                    return fail(QStringLiteral("rows are out of order or past row %1").arg(Workbook::MaxRows));
                row = number;
                keepRow(true);
                // The start tag as a rewrite writes it (its number first, then its other attributes).
                if (!t.selfClosing && t.name.size() == x.prefix.size() + 3 && t.name.substr(0, x.prefix.size()) == x.prefix) {
                    rowTag.assign("<").append(t.name).append(RowNumberAttribute(row).constData());
                    ForAttributes(t, [&rowTag](std::string_view n, std::string_view v) {
                        if (!Is(n, "r"))
                            rowTag.append(" ").append(n).append("=").append(v.data() - 1, v.size() + 2);
                    });
                    rowTag += '>';
                    rowTagPlain = rowTag == std::string_view(t.p, t.len);
                }
            } else {
                if (row == INT_MAX)
                    return fail(QStringLiteral("rows run past row %1").arg(Workbook::MaxRows));
                ++row;
                const bool bare = attributes == 0;
                if (!bare && row > Workbook::MaxRows)
                    return fail(QStringLiteral("rows run past row %1").arg(Workbook::MaxRows));
                if (bare)
                    rowPending = true;   // kept only when a cell follows
                else
                    keepRow(false);
            }
            inRow = true;
            if (t.selfClosing) {
                endRow(c.offset());
                continue;
            }
        } else if (level == 3 && inRow) {
            if (rowPending) {
                // The row holds something after all: it stays, with its number.
                rowPending = false;
                if (row > Workbook::MaxRows)
                    return fail(QStringLiteral("rows run past row %1").arg(Workbook::MaxRows));
                keepRow(false);
            }
            if (Is(t.local, "c")) {
                int col = column + 1;
                if (hasR) {
                    int cellRow = 0;
                    if (!ParseReference(r, col, cellRow) || cellRow != row)
                        return fail(QStringLiteral("a cell reference is invalid"));
                } else {
                    x.growth += 16;   // a reference it gets when its row is rewritten
                }
                if (col <= column || col > Workbook::MaxColumns)
                    return fail(QStringLiteral("cells are out of order or past column XFD"));
                column = col;
                cellOffset = t.offset;
                cellsPlain = cellsPlain && hasR;
                if (x.minRow == 0)
                    x.minRow = row;
                x.maxRow = row;
                if (x.minColumn == 0 || col < x.minColumn)
                    x.minColumn = col;
                x.maxColumn = std::max(x.maxColumn, col);
                if (!t.selfClosing) {
                    // Once the row is known to hold a value, its further cells are only checked.
                    cell.start(type, col, rowFlags & HasValue ? CellReader::None : CellReader::Beginnings);
                    if (t.name.size() == 1 && QuickCell(c, cell, reason)) {
                        // The whole cell in one of the two forms writers use.
                        if (!reason.isEmpty())
                            return false;
                        endCell();
                        continue;
                    }
                    inCell = true;
                }
            }
        }
        if (!t.selfClosing && !open.push(t, reason))
            return false;
    }
    if (open.depth() != 0 || !closedRoot)
        return fail(QStringLiteral("the markup is not complete"));
    x.size = c.offset();
    x.converted = in.converted();
    std::stable_sort(x.merges.begin(), x.merges.end(),
                     [](const SheetIndex::Merge& a, const SheetIndex::Merge& b) { return a.firstRow < b.firstRow; });
    for (const SheetIndex::Merge& m : x.merges)
        x.mergeReach.push_back(std::max(x.mergeReach.empty() ? 0 : x.mergeReach.back(), m.lastRow));
    return true;
}

// The cells of a stored row, read from the part with the rows after it (a window of rows kept for
// the next questions); null and the reason in error when they cannot be read.
const std::vector<StoredCell>* Workbook::Private::storedRow(Sheet& s, int row, QString* error)
{
    if (const auto hit = s.rowCache.find(row); hit != s.rowCache.end())
        return &hit->second;
    const SheetIndex& x = s.index;
    const auto at = std::lower_bound(x.rows.begin(), x.rows.end(), row);
    if (at == x.rows.end() || *at != row)
        return nullptr;
    s.rowCache.clear();
    QString reason;
    const Entry* e = find(s.part);
    PartStream in;
    if (!e || !openPart(*e, in, reason)) {
        SetError(error, reason);
        return nullptr;
    }
    Cursor c(in);
    std::size_t kept = 0;
    for (std::size_t i = static_cast<std::size_t>(at - x.rows.begin());
         i < x.rows.size() && s.rowCache.size() < 256 && kept < 4 * kMegabyte; ++i) {
        if (!c.skipTo(x.offsets[i])) {
            SetError(error, c.failed() ? c.error() : QStringLiteral("the sheet \"%1\" changed").arg(s.name));
            s.rowCache.clear();
            return nullptr;
        }
        std::vector<StoredCell>& cells = s.rowCache[x.rows[i]];
        Token t;
        int depth = 0, column = 0;
        bool inCell = false;
        CellReader cell;
        do {
            if (!NextToken(c, t, reason) || t.kind == Tok::End) {
                SetError(error, reason.isEmpty() ? QStringLiteral("the sheet \"%1\" changed").arg(s.name) : reason);
                s.rowCache.clear();
                return nullptr;
            }
            if (t.kind == Tok::Start) {
                if (depth == 1 && Is(t.local, "c")) {
                    std::string ref, type;
                    ForAttributes(t, [&](std::string_view n, std::string_view v) {
                        if (Is(n, "r"))
                            ref.assign(v);
                        else if (Is(n, "t"))
                            type.assign(v);
                    });
                    int col = column + 1, r = 0;
                    if (!ref.empty())
                        ParseReference(ref.c_str(), col, r);
                    column = col;
                    cell.start(type, col, CellReader::Whole);
                    if (t.selfClosing)
                        cells.push_back(cell.cell());
                    else
                        inCell = true;
                } else if (inCell) {
                    cell.feed(t, reason);
                }
                if (!t.selfClosing)
                    ++depth;
            } else if (t.kind == Tok::Close) {
                --depth;
                if (inCell && depth == 1) {
                    inCell = false;
                    cells.push_back(cell.cell());
                    kept += cell.cell().text.size() + cell.cell().value.size() + cell.cell().formulaText.size() + 64;
                } else if (inCell) {
                    cell.feed(t, reason);
                }
            } else if (inCell) {
                cell.feed(t, reason);
            }
        } while (depth > 0);
    }
    return &s.rowCache[row];
}

// Walks the shared strings: from below 0 notes which are empty; otherwise keeps the texts of a
// window of them from that index on. False, and the reason, when they cannot be read.
bool Workbook::Private::walkShared(long from, QString& reason)
{
    const Entry* e = sharedStringsPart.empty() ? nullptr : find(sharedStringsPart);
    if (!e) {
        if (from < 0)
            sharedEmpty.clear();
        return true;
    }
    PartStream in;
    if (!openPart(*e, in, reason))
        return false;
    Cursor c(in);
    OpenElements open;
    Token t;
    long index = -1;
    std::string path;   // elements open inside a string: "t", "rt", or others
    std::size_t length = 0;
    std::string text;
    const bool emptiness = from < 0;
    if (emptiness)
        sharedEmpty.clear();
    else
        sharedWindow.clear();
    constexpr std::size_t kWindow = 1024;
    for (;;) {
        if (!NextToken(c, t, reason))
            return false;
        if (t.kind == Tok::End)
            break;
        const int level = open.depth();
        if (t.kind == Tok::Start) {
            if (level == 1 && Is(t.local, "si")) {
                ++index;
                if (index >= kMaxSharedStrings) {
                    reason = QStringLiteral("the workbook holds more than %1 shared strings").arg(kMaxSharedStrings);
                    return false;
                }
                length = 0;
                text.clear();
                path.clear();
                if (t.selfClosing) {
                    if (emptiness)
                        sharedEmpty.push_back(true);
                    else if (index >= from)
                        sharedWindow.emplace_back();
                }
            } else if (level >= 2 && index >= 0 && !t.selfClosing) {
                path += Is(t.local, "t") ? 't' : Is(t.local, "r") ? 'r' : 'o';
            }
            if (!t.selfClosing && !open.push(t, reason))
                return false;
        } else if (t.kind == Tok::Close) {
            if (!open.pop(t, reason))
                return false;
            if (open.depth() == 1 && Is(t.local, "si")) {
                if (emptiness) {
                    sharedEmpty.push_back(length == 0);
                } else if (index >= from) {
                    sharedWindow.push_back(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
                    if (sharedWindow.size() >= kWindow)
                        break;
                }
            } else if (open.depth() >= 2 && !path.empty()) {
                path.pop_back();
            }
        } else if (index >= 0 && level >= 2 && (path == "t" || path == "rt")) {
            std::string_view raw(t.p, t.len);
            if (t.kind == Tok::Other) {
                if (raw.substr(0, 9) != "<![CDATA[")
                    continue;
                raw = raw.substr(9, raw.size() - 12);
            }
            length += raw.size();
            if (length > kMaxRawText) {
                reason = QStringLiteral("a shared string holds more than %1 characters").arg(Workbook::MaxTextLength);
                return false;
            }
            if (!emptiness && index >= from) {
                if (t.kind == Tok::Other)
                    text.append(raw);
                else
                    AppendXmlText(text, raw);
            }
        }
    }
    if (!emptiness)
        sharedFrom = from;
    return true;
}

bool Workbook::Private::sharedIsEmpty(long index, bool* empty, QString& reason)
{
    if (sharedState == 0) {
        sharedState = walkShared(-1, sharedError) ? 1 : 2;
        if (sharedState == 2)
            sharedEmpty.clear();
    }
    if (sharedState == 2) {
        reason = sharedError;
        return false;
    }
    *empty = index < 0 || index >= static_cast<long>(sharedEmpty.size()) || sharedEmpty[static_cast<std::size_t>(index)];
    return true;
}

bool Workbook::Private::sharedText(long index, QString* text, QString& reason)
{
    bool empty = true;
    if (!sharedIsEmpty(index, &empty, reason))
        return false;
    text->clear();
    if (empty)
        return true;
    if (sharedFrom < 0 || index < sharedFrom || index >= sharedFrom + static_cast<long>(sharedWindow.size())) {
        if (!walkShared(index, reason)) {
            sharedFrom = -1;
            sharedWindow.clear();
            return false;
        }
    }
    const std::size_t i = static_cast<std::size_t>(index - sharedFrom);
    if (i < sharedWindow.size())
        *text = sharedWindow[i];
    return true;
}

int Workbook::Private::storedHasValue(const StoredCell& c, QString& reason)
{
    // A formula is the user's, whether or not a result of it is stored.
    if (c.formula)
        return 1;
    if (c.type == "inlineStr")
        return c.text.empty() ? 0 : 1;
    if (!c.hasValue)
        return 0;
    if (c.type == "s") {
        bool empty = true;
        if (!sharedIsEmpty(SharedIndex(c.value), &empty, reason))
            return -1;
        return empty ? 0 : 1;
    }
    if (c.type == "str" || c.type == "e" || c.type == "d")
        return c.value.empty() ? 0 : 1;
    if (c.type == "b")
        return 1;
    return ReadCNumber(c.value, nullptr) ? 1 : 0;
}

QVariant Workbook::Private::storedValue(const StoredCell& c, QString* error)
{
    auto text = [](const std::string& s) {
        return s.empty() ? QVariant() : QVariant(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
    };
    if (c.type == "inlineStr")
        return text(c.text);
    if (!c.hasValue)
        return {};
    if (c.type == "s") {
        QString value, reason;
        if (!sharedText(SharedIndex(c.value), &value, reason)) {
            // A text cell whose text cannot be read is no empty cell.
            SetError(error, reason);
            return {};
        }
        return value.isEmpty() ? QVariant() : QVariant(value);
    }
    if (c.type == "str" || c.type == "e" || c.type == "d")
        return text(c.value);
    if (c.type == "b")
        return QVariant(c.value == "1" || c.value == "true");
    double number = 0;
    return ReadCNumber(c.value, &number) ? QVariant(number) : QVariant();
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
            if (refusal)
                refusal->Kind = Fault::Damaged;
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
        entry.stored = (st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size <= static_cast<zip_uint64_t>(LLONG_MAX)
            ? static_cast<qint64>(st.comp_size) : 0;
        d.add(std::move(entry));
    }
    d.refusal = refusal;
    const bool ok = d.readStructure(error);
    d.refusal = nullptr;
    // What is neither too large nor no workbook at all is damaged.
    const auto damaged = [refusal] {
        if (refusal && !refusal->TooLarge && refusal->Kind == Fault::None)
            refusal->Kind = Fault::Damaged;
        return nullptr;
    };
    if (!ok)
        return damaged();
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
            return damaged();
        }
    }
    return wb;
}

std::unique_ptr<Workbook> Workbook::Open(const QString& fileName, QString* error, Refusal* refusal)
{
    // What the file is before it is read: a save replaces only that file (a newer one may be read
    // here, which a save then takes for changed).
    const FileIdentity identity = FileIdentity::Of(fileName);
    // A file that cannot be read is told apart from one that is no workbook, by the system's reason.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(error, QStringLiteral("the file cannot be read: %1").arg(file.errorString()));
        return nullptr;
    }
    file.close();
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t zerror;
        zip_error_init_with_code(&zerror, code);
        const QString why = QString::fromUtf8(zip_error_strerror(&zerror));
        zip_error_fini(&zerror);
        SetError(error, code == ZIP_ER_NOZIP
                            ? QStringLiteral("the file is not an .xlsx workbook (%1)").arg(why)
                            : QStringLiteral("the file cannot be opened as a workbook (%1)").arg(why));
        if (refusal)
            refusal->Kind = code == ZIP_ER_NOZIP ? Fault::NotWorkbook : Fault::Damaged;
        return nullptr;
    }
    std::unique_ptr<Workbook> wb = Private::read(archive, QByteArray(), error, refusal);
    if (wb) {
        wb->d->readPath = QFileInfo(fileName).absoluteFilePath();
        wb->d->readIdentity = identity;
    }
    return wb;
}

// Before a save copies the new workbook into the very file this workbook reads its parts from (see
// FileSink), the parts go on being read from a copy of that file in the private temporary folder, as
// the file itself holds the new workbook then. False, and the reason, when that copy cannot be made.
bool Workbook::Private::keepOwnCopy(const QString& target, QString& error)
{
    if (!archive || readPath.isEmpty() || !(FileIdentity::Of(target) == readIdentity))
        return true;   // read from memory, or from another file (or one already changed in place)
    const auto cannot = [&error](const QString& why) {
        error = QStringLiteral("no copy of the workbook can be kept while it is written into: %1").arg(why);
        return false;
    };
    QString folder = Paths::PrivateTempFolder();
    if (folder.isEmpty())
        folder = Paths::TempFolder();
    auto copy = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/workbook-XXXXXX.xlsx"));
    QFile in(target);
    if (!copy->open())
        return cannot(copy->errorString());
    if (!in.open(QIODevice::ReadOnly))
        return cannot(in.errorString());
    for (QByteArray chunk = in.read(1 << 20); !chunk.isEmpty(); chunk = in.read(1 << 20))
        if (copy->write(chunk) != chunk.size())
            return cannot(copy->errorString());
    if (in.error() != QFileDevice::NoError)
        return cannot(in.errorString());
    if (!copy->flush())
        return cannot(copy->errorString());
    int code = 0;
    zip_t* reopened = zip_open(QFile::encodeName(copy->fileName()).constData(), ZIP_RDONLY, &code);
    if (!reopened)
        return cannot(QStringLiteral("libzip error %1").arg(code));
    zip_discard(archive);
    archive = reopened;
    ownCopy = std::move(copy);
    return true;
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


bool Workbook::ReadSheet(int sheet, QString* error)
{
    return d->sheet(sheet, error) != nullptr;
}

QVariant Workbook::Cell(int sheet, int row, int column, QString* error)
{
    Private::Sheet* s = d->cellSheet(sheet, row, column, error);
    if (!s)
        return {};
    if (const auto edited = s->edits.find(row); edited != s->edits.end()) {
        for (const Private::EditCell& c : edited->second) {
            if (c.column != column)
                continue;
            switch (c.kind) {
            case Private::Kind::Empty: return {};
            case Private::Kind::Number: {
                double number = 0;
                ReadCNumber(std::string_view(c.payload.constData(), std::size_t(c.payload.size())), &number);
                return QVariant(number);
            }
            case Private::Kind::Bool: return QVariant(c.payload == "1");
            case Private::Kind::Text: return QVariant(QString::fromUtf8(c.payload));
            }
        }
    }
    QString reason;
    const std::vector<StoredCell>* cells = d->storedRow(*s, row, &reason);
    if (!cells) {
        if (!reason.isEmpty())
            SetError(error, reason);
        return {};
    }
    for (const StoredCell& c : *cells) {
        if (c.column == column) {
            return d->storedValue(c, error);
        }
    }
    return {};
}

bool Workbook::HasFormula(int sheet, int row, int column, QString* error)
{
    Private::Sheet* s = d->cellSheet(sheet, row, column, error);
    if (!s)
        return false;
    if (const auto edited = s->edits.find(row); edited != s->edits.end())
        for (const Private::EditCell& c : edited->second)
            if (c.column == column)
                return false;
    QString reason;
    const std::vector<StoredCell>* cells = d->storedRow(*s, row, &reason);
    if (!cells) {
        SetError(error, reason);
        return false;
    }
    return std::any_of(cells->begin(), cells->end(), [column](const StoredCell& c) { return c.column == column && c.formula; });
}

int Workbook::Private::rowHolds(Sheet& s, int row, int lastColumn, QString* error)
{
    const std::vector<EditCell>* edited = nullptr;
    if (const auto it = s.edits.find(row); it != s.edits.end()) {
        edited = &it->second;
        for (const EditCell& c : *edited)
            if (c.kind != Kind::Empty && c.column <= lastColumn)
                return 1;
    }
    const SheetIndex& x = s.index;
    const auto at = std::lower_bound(x.rows.begin(), x.rows.end(), row);
    if (at == x.rows.end() || *at != row)
        return 0;
    const std::size_t i = static_cast<std::size_t>(at - x.rows.begin());
    const int value = x.valueColumn[i], unknown = x.unknownColumn[i];
    const bool inValue = value && value <= lastColumn, inUnknown = unknown && unknown <= lastColumn;
    if (!inValue && !inUnknown)
        return 0;
    if (!edited) {
        if (inValue)
            return 1;
        QString reason;
        bool empty = true;
        sharedIsEmpty(0, &empty, reason);
        SetError(error, reason.isEmpty() ? QStringLiteral("the shared strings cannot be read") : reason);
        return -1;
    }
    // Cells were emptied in a row that held values: its other cells decide.
    QString reason;
    const std::vector<StoredCell>* cells = storedRow(s, row, &reason);
    if (!cells) {
        SetError(error, reason);
        return -1;
    }
    for (const StoredCell& c : *cells) {
        if (c.column > lastColumn)
            break;
        if (std::any_of(edited->begin(), edited->end(), [&c](const EditCell& e) { return e.column == c.column; }))
            continue;
        const int has = storedHasValue(c, reason);
        if (has < 0) {
            SetError(error, reason);
            return -1;
        }
        if (has > 0)
            return 1;
    }
    return 0;
}

int Workbook::Private::rowCovered(Sheet& s, int row, int lastColumn, QString* error)
{
    SheetIndex& x = s.index;
    // The merges starting above the row; none reaches it when the farthest of them ends above it.
    const auto end = std::lower_bound(x.merges.begin(), x.merges.end(), row,
                                      [](const SheetIndex::Merge& m, int r) { return m.firstRow < r; });
    std::size_t n = static_cast<std::size_t>(end - x.merges.begin());
    if (n == 0 || x.mergeReach[n - 1] < row)
        return 0;
    while (n-- > 0) {
        SheetIndex::Merge& m = x.merges[n];
        if (m.lastRow < row || m.firstColumn > lastColumn)
            continue;
        // Whether its first cell holds something: as written there, else as stored.
        int holds = -1;
        if (const auto it = s.edits.find(m.firstRow); it != s.edits.end())
            for (const EditCell& c : it->second)
                if (c.column == m.firstColumn)
                    holds = c.kind != Kind::Empty;
        if (holds < 0 && m.holds < 0) {
            const auto at = std::lower_bound(x.rows.begin(), x.rows.end(), m.firstRow);
            const std::size_t i = static_cast<std::size_t>(at - x.rows.begin());
            if (at == x.rows.end() || *at != m.firstRow) {
                m.holds = 0;
            } else if (x.valueColumn[i] == m.firstColumn) {
                m.holds = 1;
            } else if ((x.valueColumn[i] == 0 || x.valueColumn[i] > m.firstColumn)
                       && (x.unknownColumn[i] == 0 || x.unknownColumn[i] > m.firstColumn)) {
                m.holds = 0;
            } else {
                // A cell before it holds something: the cell itself is read.
                QString reason;
                const std::vector<StoredCell>* cells = storedRow(s, m.firstRow, &reason);
                if (!cells) {
                    SetError(error, reason);
                    return -1;
                }
                m.holds = 0;
                for (const StoredCell& c : *cells) {
                    if (c.column != m.firstColumn)
                        continue;
                    m.holds = storedHasValue(c, reason);
                    if (m.holds < 0) {
                        SetError(error, reason);
                        m.holds = -1;
                        return -1;
                    }
                }
            }
        }
        if ((holds < 0 ? m.holds : holds) > 0)
            return 1;
    }
    return 0;
}

bool Workbook::RowHasValue(int sheet, int row, QString* error, int lastColumn)
{
    Private::Sheet* s = d->cellSheet(sheet, row, 1, error);
    if (!s)
        return false;
    lastColumn = std::clamp(lastColumn, 1, MaxColumns);
    const int holds = d->rowHolds(*s, row, lastColumn, error);
    if (holds != 0)
        return holds > 0;
    return d->rowCovered(*s, row, lastColumn, error) > 0;
}

bool Workbook::HasValues(int sheet, int lastColumn, QString* error)
{
    Private::Sheet* s = d->sheet(sheet, error);
    if (!s)
        return false;
    lastColumn = std::clamp(lastColumn, 1, MaxColumns);
    // A covered row lies below the first row of its range, which holds something itself.
    for (const auto& [row, cells] : s->edits)
        if (const int holds = d->rowHolds(*s, row, lastColumn, error); holds != 0)
            return holds > 0;
    const Private::SheetIndex& x = s->index;
    for (std::size_t i = 0; i < x.rows.size(); ++i) {
        const int value = x.valueColumn[i], unknown = x.unknownColumn[i];
        if ((value && value <= lastColumn) || (unknown && unknown <= lastColumn)) {
            const int holds = d->rowHolds(*s, x.rows[i], lastColumn, error);
            if (holds != 0)
                return holds > 0;
        }
    }
    return false;
}

int Workbook::LastRow(int sheet, QString* error)
{
    Private::Sheet* s = d->sheet(sheet, error);
    if (!s)
        return -1;
    const int stored = s->index.rows.empty() ? 0 : s->index.rows.back();
    const int written = s->edits.empty() ? 0 : s->edits.rbegin()->first;
    return std::max(stored, written);
}

bool Workbook::SetCell(int sheet, int row, int column, const QVariant& value, QString* error)
{
    Private::Sheet* s = d->cellSheet(sheet, row, column, error);
    if (!s)
        return false;

    // What goes into the cell.
    Private::EditCell cell;
    cell.column = column;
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
        cell.kind = Private::Kind::Number;
        cell.payload = QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
        break;
    }
    case QMetaType::Bool:
        cell.kind = Private::Kind::Bool;
        cell.payload = value.toBool() ? "1" : "0";
        break;
    default: {
        const QString text = CellText(value.toString());
        if (!text.isEmpty()) {
            cell.kind = Private::Kind::Text;
            cell.payload = text.toUtf8();
        }
        break;
    }
    }

    auto it = s->edits.find(row);
    if (it == s->edits.end()) {
        const bool stored = std::binary_search(s->index.rows.begin(), s->index.rows.end(), row);
        if (cell.kind == Private::Kind::Empty && !stored)
            return true;   // nothing there, nothing to empty
        it = s->edits.emplace(row, std::vector<Private::EditCell>()).first;
    }
    std::vector<Private::EditCell>& cells = it->second;
    const auto at = std::lower_bound(cells.begin(), cells.end(), column,
                                     [](const Private::EditCell& c, int col) { return c.column < col; });
    if (at != cells.end() && at->column == column)
        *at = std::move(cell);
    else
        cells.insert(at, std::move(cell));
    return true;
}

// The dimension element of a changed sheet: the range of its cells as stored and as written (a
// stored cell emptied by a write may leave the range a little larger than the cells).
QByteArray Workbook::Private::dimensionTag(const Sheet& s) const
{
    const SheetIndex& x = s.index;
    int minRow = x.minRow, maxRow = x.maxRow, minCol = x.minColumn, maxCol = x.maxColumn;
    for (const auto& [row, cells] : s.edits) {
        for (const EditCell& c : cells) {
            if (c.kind == Kind::Empty)
                continue;
            minRow = minRow == 0 ? row : std::min(minRow, row);
            maxRow = std::max(maxRow, row);
            minCol = minCol == 0 ? c.column : std::min(minCol, c.column);
            maxCol = std::max(maxCol, c.column);
        }
    }
    const std::string ref = minRow == 0 ? std::string("A1")
        : (minRow == maxRow && minCol == maxCol) ? Reference(minCol, minRow)
        : Reference(minCol, minRow) + ":" + Reference(maxCol, maxRow);
    return "<" + QByteArray::fromStdString(x.dimName) + " ref=\"" + QByteArray::fromStdString(ref) + "\"/>";
}

namespace {

// The markup of a cell written: its reference, the attributes it keeps from the cell it replaces
// (its format) and its value; empty for an empty cell that keeps no format.
QByteArray CellMarkup(const std::string& prefix, int row, const Workbook::Private::EditCell& c,
                      const QByteArray& keptAttributes = {}, bool formatted = false)
{
    using Kind = Workbook::Private::Kind;
    const QByteArray p = QByteArray::fromStdString(prefix);
    QByteArray out = "<" + p + "c r=\"" + QByteArray::fromStdString(Reference(c.column, row)) + "\"" + keptAttributes;
    switch (c.kind) {
    case Kind::Empty:
        return formatted ? out + "/>" : QByteArray();
    case Kind::Number:
        return out + "><" + p + "v>" + c.payload + "</" + p + "v></" + p + "c>";
    case Kind::Bool:
        return out + " t=\"b\"><" + p + "v>" + c.payload + "</" + p + "v></" + p + "c>";
    case Kind::Text: {
        out += " t=\"inlineStr\"><" + p + "is><" + p + "t";
        if (c.payload.front() == ' ' || c.payload.back() == ' ')
            out += " xml:space=\"preserve\"";
        out += ">";
        AppendEscaped(out, c.payload);
        return out + "</" + p + "t></" + p + "is></" + p + "c>";
    }
    }
    return {};
}

QByteArray RowMarkup(const std::string& prefix, int row, const std::vector<Workbook::Private::EditCell>& cells)
{
    const QByteArray p = QByteArray::fromStdString(prefix);
    QByteArray out = "<" + p + "row" + RowNumberAttribute(row) + ">";
    for (const auto& c : cells)
        out += CellMarkup(prefix, row, c);
    return out + "</" + p + "row>";
}

qint64 EditBound(const std::vector<Workbook::Private::EditCell>& cells)
{
    qint64 bound = 64;
    for (const auto& c : cells)
        bound += 160 + 6 * static_cast<qint64>(c.payload.size());
    return bound;
}

}  // namespace

// Where a save changes a sheet's markup, in the order of the markup, and a bound of the size of
// what it writes.
std::vector<Workbook::Private::Splice> Workbook::Private::splices(const Sheet& s, qint64* bound) const
{
    const SheetIndex& x = s.index;
    std::vector<Splice> out;
    qint64 size = x.size + x.growth + 512;
    // A row written to, or holding a formula, is rewritten whole (with its number).
    auto rewritten = [&](int row) {
        if (s.edits.count(row) || s.totalsMoves.count(row))
            return true;
        const auto at = std::lower_bound(x.rows.begin(), x.rows.end(), row);
        return at != x.rows.end() && *at == row && (x.flags[static_cast<std::size_t>(at - x.rows.begin())] & Formula);
    };
    for (const Splice& r : x.renumbering)
        if (!(r.numbers && rewritten(r.numbers)))
            out.push_back(r);
    if (x.converted && x.declOffset >= 0) {
        std::string decl = x.declaration;
        const auto at = decl.find("encoding");
        if (at != std::string::npos) {
            const auto open = decl.find_first_of("\"'", at);
            const auto close = open == std::string::npos ? open : decl.find(decl[open], open + 1);
            if (close != std::string::npos)
                decl.replace(open + 1, close - open - 1, "UTF-8");
        }
        out.push_back({x.declOffset, x.declLength, QByteArray::fromStdString(decl), 0, 0});
    }
    if (x.dimOffset >= 0) {
        const QByteArray tag = dimensionTag(s);
        out.push_back({x.dimOffset, x.dimLength, tag, 0, 0});
        size += tag.size();
    }
    // Rows written: a stored row is rewritten where it stands, a new one goes before the first stored
    // row after it, or at the end of the rows.
    QByteArray pending;
    qint64 pendingAt = -1;
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        if (pendingAt >= 0) {
            out.push_back({pendingAt, 0, pending, 0, 0});
        } else {
            const QByteArray p = QByteArray::fromStdString(x.prefix);
            const QByteArray data = "<" + p + "sheetData>" + pending + "</" + p + "sheetData>";
            if (x.dataOffset >= 0)
                out.push_back({x.dataOffset, x.dataLength, data, 0, 0});   // an empty sheetData
            else
                out.push_back({x.dataInsert, 0, data, 0, 0});              // none at all
            size += data.size();
        }
        size += pending.size();
        pending.clear();
    };
    // The totals row a new row goes above: 0 for none.
    const auto totalsAbove = [&s](int row) {
        auto m = s.totalsMoves.lower_bound(row);
        if (m == s.totalsMoves.begin())
            return 0;
        --m;
        return row <= m->first + m->second ? m->first : 0;
    };
    for (const auto& [totalsRow, by] : s.totalsMoves) {
        const auto at = std::lower_bound(x.rows.begin(), x.rows.end(), totalsRow);
        out.push_back({x.offsets[static_cast<std::size_t>(at - x.rows.begin())], 0, {}, totalsRow, 0, false, totalsRow + by});
        size += 64 + 32 * static_cast<qint64>(x.maxColumn);   // its number and references made explicit
    }
    for (const auto& [row, cells] : s.edits) {
        if (const int totalsRow = totalsAbove(row)) {
            // Goes above the totals row, one row higher than written.
            const qint64 where = x.offsets[static_cast<std::size_t>(
                std::lower_bound(x.rows.begin(), x.rows.end(), totalsRow) - x.rows.begin())];
            if (where != pendingAt)
                flush();
            pendingAt = where;
            pending += RowMarkup(x.prefix, row - 1, cells);
            continue;
        }
        const auto at = std::lower_bound(x.rows.begin(), x.rows.end(), row);
        const std::size_t i = static_cast<std::size_t>(at - x.rows.begin());
        if (at != x.rows.end() && *at == row) {
            flush();
            out.push_back({x.offsets[i], 0, {}, row, 0});
            size += EditBound(cells);
            continue;
        }
        const qint64 where = at != x.rows.end() ? x.offsets[i] : x.dataEnd;
        if (where != pendingAt)
            flush();
        pendingAt = where;
        pending += RowMarkup(x.prefix, row, cells);
    }
    flush();
    // The rows holding formulas lose their stored results (rows written to are rewritten anyway).
    if (x.formulas)
        for (std::size_t i = 0; i < x.rows.size(); ++i)
            if ((x.flags[i] & Formula) && !s.edits.count(x.rows[i]) && !s.totalsMoves.count(x.rows[i])) {
                const uint32_t from = x.formulaFrom[i];
                out.push_back({x.offsets[i] + from, 0, {}, x.rows[i], 0, from > 0});
                size += 16;   // the row's number, made explicit
            }
    // In the order of the markup; at one offset, what is inserted before a row rewritten there.
    std::stable_sort(out.begin(), out.end(), [](const Splice& a, const Splice& b) {
        if (a.offset != b.offset)
            return a.offset < b.offset;
        return (a.mergeRow != 0) < (b.mergeRow != 0);
    });
    *bound = size;
    return out;
}

namespace {

// Whether markup holds the start tag of a formula element ("<f" or "<prefix:f", then a blank, ">"
// or "/"); it may take something else for one, but never misses one.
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

// Whether markup before a cell's end tag is the whole content of the cell: elements and text only
// (no comment, processing instruction or CDATA section, whose text may hold anything, "</c>" too),
// every element closed within it, and no end tag that closes more than it opened (the cell's own
// end tag written with blanks, "</c >", which would take the cells after it into this one).
bool PlainElements(std::string_view content)
{
    int depth = 0;
    for (std::size_t i = content.find('<'); i != std::string_view::npos; i = content.find('<', i + 1)) {
        if (i + 1 >= content.size() || content[i + 1] == '!' || content[i + 1] == '?')
            return false;
        char quote = 0;
        const std::size_t j = TagEnd(content.data(), content.size(), i + 1, quote);
        if (j == std::string_view::npos || j == content.size())
            return false;
        if (content[i + 1] == '/') {
            if (--depth < 0)
                return false;
        } else if (content[j - 1] != '/') {
            ++depth;
        }
        i = j;
    }
    return depth == 0;
}

// The length of a cell's content and end tag from the cursor on, when the content holds no formula
// and only plain elements (see PlainElements); 0 otherwise (the general walk takes it then). end
// holds the cells' end tag (made when it is not that tag yet).
std::size_t PlainCellContent(Cursor& c, std::string_view cellName, std::string& end)
{
    if (end.size() != cellName.size() + 3 || end.compare(2, cellName.size(), cellName) != 0) {
        end = "</";
        end.append(cellName);
        end += '>';
    }
    std::size_t from = 0;
    for (;;) {
        const std::string_view view(c.here(), c.avail());
        const auto at = view.find(end, from);
        if (at != std::string_view::npos) {
            const std::string_view content = view.substr(0, at);
            if (HoldsFormulaTag(content) || !PlainElements(content))
                return 0;
            return at + end.size();
        }
        const std::size_t before = c.avail();
        if (before > kMaxRawText + 4096 || (c.fill(before + 4096), c.avail() == before))
            return 0;
        from = before >= end.size() ? before - end.size() + 1 : 0;
    }
}

// The markup of a changed sheet, made as libzip reads it: the stored markup streams through, and
// the changes are made at their offsets, so that neither the old nor the new sheet is ever held whole.
class SheetWriter {
public:
    SheetWriter(Workbook::Private& d, Workbook::Private::Sheet& s) : m_d(d), m_s(s)
    {
        zip_error_init(&m_error);
        m_splices = d.splices(s, &m_bound);
    }
    ~SheetWriter() { zip_error_fini(&m_error); }

    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* w = static_cast<SheetWriter*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            return w->open() ? 0 : -1;
        case ZIP_SOURCE_READ:
            return w->read(static_cast<char*>(data), length);
        case ZIP_SOURCE_CLOSE:
            w->m_cursor.reset();
            w->m_in.close();
            return 0;
        case ZIP_SOURCE_STAT: {
            // The size is a bound: libzip takes the true size after reading, and the bound only
            // decides whether the entry needs the large-file form.
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE;
            st->size = static_cast<zip_uint64_t>(w->m_bound);
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&w->m_error, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&w->m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    const QString& failure() const { return m_failure; }

private:
    bool fail(const QString& why)
    {
        if (m_failure.isEmpty())
            m_failure = why;
        zip_error_set(&m_error, ZIP_ER_READ, 0);
        return false;
    }

    bool open()
    {
        const Workbook::Private::Entry* e = m_d.find(m_s.part);
        QString reason;
        if (!e || !m_d.openPart(*e, m_in, reason, false))
            return fail(reason);
        m_cursor = std::make_unique<Cursor>(m_in);
        m_next = 0;
        m_out.clear();
        m_outAt = 0;
        m_done = false;
        return true;
    }

    zip_int64_t read(char* data, zip_uint64_t length)
    {
        zip_uint64_t given = 0;
        while (given < length) {
            if (m_outAt == m_out.size()) {
                m_out.clear();
                m_outAt = 0;
                if (m_done)
                    break;
                // Stored bytes before the next change go straight from the part to libzip.
                Cursor& c = *m_cursor;
                const qint64 target = m_next < m_splices.size() ? m_splices[m_next].offset : std::numeric_limits<qint64>::max();
                if (c.offset() < target && c.avail() > 0) {
                    const std::size_t n = static_cast<std::size_t>(std::min<qint64>(
                        {target - c.offset(), static_cast<qint64>(c.avail()), static_cast<qint64>(length - given)}));
                    std::memcpy(data + given, c.here(), n);
                    c.advance(n);
                    given += n;
                    continue;
                }
                if (!produce())
                    return -1;
                continue;
            }
            const std::size_t n = std::min<std::size_t>(m_out.size() - m_outAt, static_cast<std::size_t>(length - given));
            std::memcpy(data + given, m_out.data() + m_outAt, n);
            m_outAt += n;
            given += n;
        }
        return static_cast<zip_int64_t>(given);
    }

    // Adds the next piece of the markup to the output: stored bytes up to the next change, or the change.
    bool produce()
    {
        Cursor& c = *m_cursor;
        const qint64 target = m_next < m_splices.size() ? m_splices[m_next].offset : std::numeric_limits<qint64>::max();
        if (c.offset() < target) {
            if (c.avail() == 0 && !c.fill(1)) {
                if (c.failed())
                    return fail(c.error());
                if (target != std::numeric_limits<qint64>::max())
                    return fail(QStringLiteral("the sheet \"%1\" changed").arg(m_s.name));
                m_done = true;
                return true;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<qint64>(target - c.offset(), static_cast<qint64>(c.avail())));
            m_out.append(c.here(), n);
            c.advance(n);
            return true;
        }
        const Workbook::Private::Splice& s = m_splices[m_next++];
        if (s.mergeRow)
            return mergeRow(s.mergeRow, s.fromCell, s.moveTo);
        if (s.remove > 0 && !c.skipTo(s.offset + s.remove))
            return fail(c.failed() ? c.error() : QStringLiteral("the sheet \"%1\" changed").arg(m_s.name));
        m_out.append(s.insert.constData(), static_cast<std::size_t>(s.insert.size()));
        return true;
    }

    void put(const QByteArray& bytes) { m_out.append(bytes.constData(), static_cast<std::size_t>(bytes.size())); }

    // A stored row rewritten, with the cells written into it and without the stored results of its
    // formulas: its number made explicit, the cells written placed by column (its spans are dropped
    // then, as they may no longer hold); a cell written over keeps its attributes but its type, and
    // every cell gets its reference. From a cell on (fromCell), the row's start tag and the cells before
    // that cell were copied as stored, as they would be written (see SheetIndex::formulaFrom). With
    // moveTo, the row is written as that row, every cell with its reference in it.
    bool mergeRow(int row, bool fromCell, int moveTo = 0)
    {
        using Private = Workbook::Private;
        static const std::vector<Private::EditCell> kNone;
        const auto written = m_s.edits.find(row);
        const std::vector<Private::EditCell>& edits = written == m_s.edits.end() ? kNone : written->second;
        Cursor& c = *m_cursor;
        Token t;
        QString reason;
        const auto changed = [this] { return QStringLiteral("the sheet \"%1\" changed").arg(m_s.name); };
        std::string rowName;
        if (fromCell) {
            // Only a row that is not written to is rewritten from a cell on.
            rowName = m_s.index.prefix + "row";
            if (!edits.empty() || !c.fill(2) || c.here()[0] != '<')
                return fail(changed());
        } else {
            if (!NextToken(c, t, reason) || t.kind != Tok::Start || !Is(t.local, "row"))
                return fail(reason.isEmpty() ? changed() : reason);
            rowName.assign(t.name);
        }
        const std::string prefix = PrefixOf(rowName);
        std::size_t e = 0;
        auto emitUpTo = [&](int column) {
            for (; e < edits.size() && edits[e].column < column; ++e)
                put(CellMarkup(prefix, row, edits[e]));
        };
        const QByteArray rowEnd = "</" + QByteArray::fromStdString(rowName) + ">";
        if (!fromCell) {
            QByteArray tag = "<" + QByteArray::fromStdString(rowName) + RowNumberAttribute(moveTo ? moveTo : row);
            ForAttributes(t, [&tag, &edits](std::string_view n, std::string_view v) {
                if (!Is(n, "r") && !(Is(n, "spans") && !edits.empty()))
                    tag += " " + QByteArray(n.data(), static_cast<qsizetype>(n.size())) + "="
                        + QByteArray(v.data() - 1, static_cast<qsizetype>(v.size() + 2));
            });
            put(tag + ">");
            if (t.selfClosing) {
                emitUpTo(INT_MAX);
                put(rowEnd);
                return true;
            }
        }
        int depth = 1, column = 0;
        // Copies the rest of an element whose start tag was read (skipping it when skip is set).
        auto rest = [&](bool skip) -> bool {
            int level = 1;
            while (level > 0) {
                if (!NextToken(c, t, reason) || t.kind == Tok::End)
                    return false;
                if (t.kind == Tok::Start && !t.selfClosing)
                    ++level;
                else if (t.kind == Tok::Close)
                    --level;
                if (!skip)
                    m_out.append(t.p, t.len);
            }
            return true;
        };
        for (;;) {
            if (!NextToken(c, t, reason) || t.kind == Tok::End)
                return fail(reason.isEmpty() ? changed() : reason);
            if (t.kind == Tok::Close && depth == 1) {
                emitUpTo(INT_MAX);
                put(rowEnd);
                return true;
            }
            if (t.kind != Tok::Start || depth != 1) {
                m_out.append(t.p, t.len);
                if (t.kind == Tok::Start && !t.selfClosing)
                    ++depth;
                else if (t.kind == Tok::Close)
                    --depth;
                continue;
            }
            if (!Is(t.local, "c")) {
                emitUpTo(INT_MAX);
                m_out.append(t.p, t.len);
                if (!t.selfClosing && !rest(false))
                    return fail(reason.isEmpty() ? changed() : reason);
                continue;
            }
            std::string_view ref;
            ForAttributes(t, [&](std::string_view n, std::string_view v) {
                if (Is(n, "r"))
                    ref = v;
            });
            int col = column + 1, r = 0;
            if (!ref.empty())
                ParseReference(ref, col, r);
            column = col;
            emitUpTo(col);
            if (e < edits.size() && edits[e].column == col) {
                // Written over: the cell keeps its attributes but its type.
                QByteArray kept;
                bool formatted = false;
                ForAttributes(t, [&](std::string_view n, std::string_view v) {
                    if (!Is(n, "r") && !Is(n, "t") && !Is(n, "cm") && !Is(n, "vm")) {
                        formatted = formatted || Is(n, "s");
                        kept += " " + QByteArray(n.data(), static_cast<qsizetype>(n.size())) + "="
                            + QByteArray(v.data() - 1, static_cast<qsizetype>(v.size() + 2));
                    }
                });
                put(CellMarkup(prefix, row, edits[e++], kept, formatted));
                if (!t.selfClosing && !rest(true))
                    return fail(reason.isEmpty() ? changed() : reason);
                continue;
            }
            // The cell keeps its place only with its reference, once cells go before it.
            if (!copyCell(t, moveTo ? Reference(col, moveTo) : ref.empty() ? Reference(col, row) : std::string(), reason))
                return fail(reason.isEmpty() ? changed() : reason);
        }
    }

    // Copies a stored cell whose start tag t was read, with the reference given (in place of its own).
    // A formula loses its stored result (its v or is element, and the type and value metadata that
    // describe that result), so that whoever opens the workbook calculates it anew.
    bool copyCell(Token& token, const std::string& reference, QString& reason)
    {
        // The start tag is kept: reading on moves the cursor's buffer.
        m_startTag.assign(token.p, token.len);
        Token t = token;
        t.p = m_startTag.data();
        t.name = std::string_view(m_startTag.data() + (token.name.data() - token.p), token.name.size());
        t.local = LocalPart(t.name);
        // Most cells hold no formula: their content up to their end tag is copied as it is, found by
        // its bytes (the general walk below takes the others).
        const std::size_t length = t.selfClosing ? 0 : PlainCellContent(*m_cursor, t.name, m_cellEnd);
        if (reference.empty() && (t.selfClosing || length)) {
            m_out.append(m_startTag);
            m_out.append(m_cursor->here(), length);
            m_cursor->advance(length);
            return true;
        }
        const QByteArray name(t.name.data(), static_cast<qsizetype>(t.name.size()));
        const QByteArray r = reference.empty() ? QByteArray()
                                               : " r=\"" + QByteArray::fromStdString(reference) + "\"";
        // The cell's own reference gives way to the one given.
        const bool replace = !reference.empty();
        QByteArray tag = QByteArray::fromStdString(m_startTag);
        if (replace) {
            tag = "<" + name + r;
            ForAttributes(t, [&tag](std::string_view n, std::string_view v) {
                if (!Is(n, "r"))
                    tag += " " + QByteArray(n.data(), static_cast<qsizetype>(n.size())) + "="
                        + QByteArray(v.data() - 1, static_cast<qsizetype>(v.size() + 2));
            });
            tag += t.selfClosing ? "/>" : ">";
        }
        if (t.selfClosing || length) {
            put(tag);
            m_out.append(m_cursor->here(), length);
            m_cursor->advance(length);
            return true;
        }
        QByteArray bare = "<" + name + r;
        ForAttributes(t, [&bare, replace](std::string_view n, std::string_view v) {
            if (Is(n, "t") || Is(n, "vm") || (replace && Is(n, "r")))
                return;
            bare += " " + QByteArray(n.data(), static_cast<qsizetype>(n.size())) + "="
                + QByteArray(v.data() - 1, static_cast<qsizetype>(v.size() + 2));
        });
        bare += ">";
        // The cell's content, and the same without its result.
        Cursor& c = *m_cursor;
        std::string body, kept;
        bool formula = false, result = false;
        int level = 1;
        while (level > 0) {
            if (!NextToken(c, t, reason) || t.kind == Tok::End)
                return false;
            if (level == 1 && t.kind == Tok::Start) {
                formula = formula || Is(t.local, "f");
                result = Is(t.local, "v") || Is(t.local, "is");
            }
            if (t.kind == Tok::Start && !t.selfClosing)
                ++level;
            else if (t.kind == Tok::Close)
                --level;
            body.append(t.p, t.len);
            if (!result)
                kept.append(t.p, t.len);
            if (level == 1)
                result = false;
        }
        if (formula) {
            put(bare);
            m_out.append(kept);
        } else {
            put(tag);
            m_out.append(body);
        }
        return true;
    }

    Workbook::Private& m_d;
    Workbook::Private::Sheet& m_s;
    std::vector<Workbook::Private::Splice> m_splices;
    qint64 m_bound = 0;
    std::size_t m_next = 0;
    PartStream m_in;
    std::unique_ptr<Cursor> m_cursor;
    std::string m_startTag;   // of the cell being copied
    std::string m_cellEnd;    // the end tag of cells
    std::string m_out;
    std::size_t m_outAt = 0;
    bool m_done = false;
    zip_error_t m_error;
    QString m_failure;
};

// libzip writing the new workbook into a file of its own beside the target (made exclusively), which
// takes the target's place only when it is complete and on the disk (see commit).
class FileSink {
public:
    explicit FileSink(const QString& name) : m_target(FinalName(name))
    {
        zip_error_init(&m_error);
        struct stat st {};
        m_keep = ::stat(QFile::encodeName(m_target).constData(), &st) == 0 && S_ISREG(st.st_mode);
        if (m_keep) {
            m_uid = st.st_uid;
            m_gid = st.st_gid;
            m_mode = st.st_mode & 07777;
        }
    }
    ~FileSink()
    {
        discard();
        zip_error_fini(&m_error);
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // libzip finished the archive (it is complete in the new file).
    bool committed() const { return m_committed; }
    // Why the file could not be written (the system's reason, noted when it happened), and its error
    // number (0 when none is known).
    const QString& failure() const { return m_failure; }
    int failureCode() const { return m_code; }

    // Removes the new file (a save that failed before its end).
    void discard()
    {
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (!m_temp.isEmpty() && !m_keepTemp)
            ::unlink(QFile::encodeName(m_temp).constData());
        m_temp.clear();
    }

    // Readies the complete new file to take the target's place: it takes the owner (where this user
    // may give it), the group, the extended attributes (the ACL among them) and the mode of the file
    // it replaces, and goes to the disk. Where the folder will not allow the rename (a folder with the
    // sticky bit whose files are not this user's, see renameRefused) but the target is writable, the
    // target is opened and the room for the new size reserved in it, so that a full disk fails here,
    // before the target is touched; beforeCopy runs first (false, with the reason, refuses the copy).
    // False, the reason in error and its error number in code (0 when none), the new file removed.
    bool prepare(QString& error, int& code, const std::function<bool(QString&)>& beforeCopy)
    {
        if (m_fd < 0)
            return fail(error, code, m_failure.isEmpty() ? qt_error_string(EBADF) : m_failure, m_code ? m_code : EBADF);
        keepAttributes();
        if (::fsync(m_fd) != 0)
            return fail(error, code, errno);
        return !renameRefused() || openForCopy(error, code, beforeCopy);
    }

    // Puts the prepared new file in the target's place: renamed over the target in one step, else
    // (the rename refused as foreseen, or refused now for lack of permission) copied into the target,
    // which is then cut to its size and synced; the new file is removed only once that succeeded, so
    // that a save cut short while copying leaves it beside the target, whole (keptIn names it then).
    // False, the reason in error and its error number in code.
    bool commit(QString& error, int& code, QString& keptIn, const std::function<bool(QString&)>& beforeCopy)
    {
        if (m_fd < 0)
            return fail(error, code, EBADF);
        if (m_out < 0) {
            const QByteArray temp = QFile::encodeName(m_temp), target = QFile::encodeName(m_target);
            if (::rename(temp.constData(), target.constData()) == 0) {
                ::close(m_fd);
                m_fd = -1;
                m_temp.clear();
                return true;
            }
            const int refused = errno;
            if (!m_keep || (refused != EPERM && refused != EACCES))
                return fail(error, code, refused);
            if (!openForCopy(error, code, beforeCopy))
                return false;
        }
        return copyInto(error, code, keptIn);
    }

    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* s = static_cast<FileSink*>(state);
        switch (command) {
        case ZIP_SOURCE_STAT:
            zip_error_set(&s->m_error, ZIP_ER_READ, ENOENT);   // a new archive
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
            if (s->m_fd < 0 && !s->create()) {
                zip_error_set(&s->m_error, ZIP_ER_OPEN, 0);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_WRITE: {
            // A write the disk does not take fails at once, with its reason.
            const char* p = static_cast<const char*>(data);
            zip_uint64_t left = length;
            while (left > 0) {
                const ssize_t n = ::write(s->m_fd, p, left);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    s->note(n == 0 ? ENOSPC : errno);
                    zip_error_set(&s->m_error, ZIP_ER_WRITE, 0);
                    return -1;
                }
                p += n;
                left -= static_cast<zip_uint64_t>(n);
            }
            return static_cast<zip_int64_t>(length);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            const off_t here = ::lseek(s->m_fd, 0, SEEK_CUR);
            struct stat st {};
            if (here < 0 || ::fstat(s->m_fd, &st) != 0) {
                s->note(errno);
                zip_error_set(&s->m_error, ZIP_ER_SEEK, 0);
                return -1;
            }
            const zip_int64_t at = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(here),
                                                                  static_cast<zip_uint64_t>(st.st_size), data, length,
                                                                  &s->m_error);
            if (at < 0)
                return -1;
            if (::lseek(s->m_fd, static_cast<off_t>(at), SEEK_SET) < 0) {
                s->note(errno);
                zip_error_set(&s->m_error, ZIP_ER_SEEK, 0);
                return -1;
            }
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return ::lseek(s->m_fd, 0, SEEK_CUR);
        case ZIP_SOURCE_COMMIT_WRITE:
            s->m_committed = true;
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            s->discard();
            return 0;
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->m_error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                ZIP_SOURCE_REMOVE, -1);
        default:
            zip_error_set(&s->m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    // The file a save writes: a symbolic link is followed, so that the link stays and its target
    // gets the new workbook.
    static QString FinalName(const QString& name)
    {
        QFileInfo info(name);
        for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
            info.setFile(info.symLinkTarget());
        return info.isSymLink() ? name : info.filePath();
    }

    // Makes the new file beside the target ("NAME.XXXXXX", exclusively). One that replaces a file is
    // this user's alone until it takes that file's attributes; a new workbook gets the mode a new
    // file gets in its folder.
    bool create()
    {
        if (m_keep && ::access(QFile::encodeName(m_target).constData(), W_OK) != 0) {
            m_failure = QStringLiteral("Existing file %1 is not writable").arg(m_target);
            m_code = EACCES;
            return false;
        }
        static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QString name = m_target + u'.';
            for (int i = 0; i < 6; ++i)
                name += QLatin1Char(kChars[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kChars - 1))]);
            m_fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                          m_keep ? 0600 : 0666);
            if (m_fd >= 0) {
                m_temp = name;
                return true;
            }
            if (errno != EEXIST)
                break;
        }
        note(errno);
        return false;
    }

    // The new file takes the owner, group, extended attributes and mode of the file it replaces: the
    // owner where this user may give it (only the superuser may), else the group where the user is in
    // it; every extended attribute the user may set (a POSIX ACL is one: without it, the mode's group
    // bits, which then hold the ACL's mask, would become the group's own rights); an access ACL the
    // folder's default ACL gave the new file is removed when the old file has none. The mode comes
    // last, as a change of owner clears its set-id bits; with an ACL its group bits are the mask
    // again, which leaves the ACL as it is.
    void keepAttributes()
    {
        if (!m_keep)
            return;
        if (::fchown(m_fd, m_uid, m_gid) != 0 && ::fchown(m_fd, static_cast<uid_t>(-1), m_gid) != 0) {
            // Neither: the file stays this user's, in the group a new file gets here.
        }
        const QByteArray target = QFile::encodeName(m_target);
        bool acl = false;
        std::vector<char> names(1024);
        ssize_t length = -1;
        for (int attempt = 0; attempt < 4; ++attempt) {
            length = ::listxattr(target.constData(), names.data(), names.size());
            if (length >= 0 || errno != ERANGE)
                break;
            const ssize_t needed = ::listxattr(target.constData(), nullptr, 0);
            if (needed < 0)
                break;
            names.resize(static_cast<std::size_t>(needed) + 256);
        }
        std::vector<char> value;
        for (ssize_t at = 0; length > 0 && at < length;) {
            const char* name = names.data() + at;
            at += static_cast<ssize_t>(std::strlen(name)) + 1;
            acl = acl || std::strcmp(name, kAccessAcl) == 0;
            const ssize_t size = ::getxattr(target.constData(), name, nullptr, 0);
            if (size < 0)
                continue;
            value.resize(static_cast<std::size_t>(size) + 1);
            const ssize_t got = ::getxattr(target.constData(), name, value.data(), value.size());
            if (got >= 0)
                (void)::fsetxattr(m_fd, name, value.data(), static_cast<std::size_t>(got), 0);
        }
        if (!acl)
            (void)::fremovexattr(m_fd, kAccessAcl);
        (void)::fchmod(m_fd, m_mode);
    }

    // Whether the folder will not let this user rename a file over the target: one with the sticky
    // bit where neither the target nor the folder is this user's (the superuser may).
    bool renameRefused() const
    {
        if (!m_keep)
            return false;
        struct stat folder {};
        const QByteArray dir = QFile::encodeName(QFileInfo(m_target).absolutePath());
        if (::stat(dir.constData(), &folder) != 0)
            return false;
        const uid_t me = ::geteuid();
        return (folder.st_mode & S_ISVTX) && me != 0 && m_uid != me && folder.st_uid != me;
    }

    // Opens the target to copy the new file into, once beforeCopy allows it, with room for the new
    // size asked for first, so that a disk without it fails before the target is touched.
    bool openForCopy(QString& error, int& code, const std::function<bool(QString&)>& beforeCopy)
    {
        QString why;
        if (beforeCopy && !beforeCopy(why))
            return fail(error, code, why, 0);
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return fail(error, code, errno);
        m_out = ::open(QFile::encodeName(m_target).constData(), O_WRONLY | O_CLOEXEC);
        if (m_out < 0)
            return fail(error, code, errno);
        if (::fallocate(m_out, FALLOC_FL_KEEP_SIZE, 0, st.st_size) != 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT))
            return fail(error, code, errno);
        return true;
    }

    // Copies the complete new file into the target opened for it (see commit).
    bool copyInto(QString& error, int& code, QString& keptIn)
    {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return fail(error, code, errno);
        // From here on the target is being overwritten: the new file stays until it is complete.
        m_keepTemp = true;
        std::vector<char> buffer(1 << 20);
        off_t at = 0;
        int problem = 0;
        while (at < st.st_size && problem == 0) {
            const ssize_t n = ::pread(m_fd, buffer.data(), buffer.size(), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                problem = n == 0 ? EIO : errno;
                break;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::pwrite(m_out, buffer.data() + done, static_cast<std::size_t>(n - done), at + done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    problem = w == 0 ? ENOSPC : errno;
                    break;
                }
                done += w;
            }
            at += n;
        }
        if (problem == 0 && ::ftruncate(m_out, st.st_size) != 0)
            problem = errno;
        if (problem == 0 && ::fsync(m_out) != 0)
            problem = errno;
        if (::close(m_out) != 0 && problem == 0)
            problem = errno;
        m_out = -1;
        if (problem != 0) {
            keptIn = m_temp;
            ::close(m_fd);
            m_fd = -1;
            m_temp.clear();
            code = problem;
            error = QStringLiteral("%1; the workbook is not complete, the whole new workbook is kept in \"%2\"")
                        .arg(qt_error_string(problem), keptIn);
            return false;
        }
        m_keepTemp = false;
        discard();
        return true;
    }

    bool fail(QString& error, int& code, const QString& why, int number)
    {
        error = why;
        code = number;
        discard();
        return false;
    }
    bool fail(QString& error, int& code, int number) { return fail(error, code, qt_error_string(number), number); }

    // Notes why the file failed, by the system's error number.
    void note(int code)
    {
        if (m_failure.isEmpty()) {
            m_failure = qt_error_string(code);
            m_code = code;
        }
    }

    static constexpr const char* kAccessAcl = "system.posix_acl_access";

    QString m_target;        // the file written (a symbolic link followed)
    QString m_temp;          // the new file beside it
    int m_fd = -1;
    int m_out = -1;          // the target, opened for the copy into it
    bool m_keepTemp = false; // the new file is the only whole copy
    zip_error_t m_error;
    bool m_keep = false;     // a file is replaced: its owner, group and mode
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    mode_t m_mode = 0;
    bool m_committed = false;
    QString m_failure;
    int m_code = 0;
};

}  // namespace

bool Workbook::Private::requestCalculation(std::map<std::string, QByteArray>& replaced)
{
    const QByteArray* bytes = structure(workbookPart, nullptr);
    pugi::xml_document doc;
    if (!bytes || !ParseXml(doc, *bytes))
        return false;
    pugi::xml_node root = doc.document_element();
    pugi::xml_node calc = Child(root, "calcPr");
    if (!calc) {
        // In its place among the workbook's elements: before the first of those that follow it.
        static const char* const kAfter[] = {"oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr",
                                            "smartTagTypes", "webPublishing", "fileRecoveryPr",
                                            "webPublishObjects", "extLst"};
        pugi::xml_node before;
        for (pugi::xml_node n = root.first_child(); n && !before; n = n.next_sibling())
            for (const char* name : kAfter)
                if (IsNamed(n, name))
                    before = n;
        const std::string rootName = root.name();
        const auto colon = rootName.rfind(':');
        const std::string name = (colon == std::string::npos ? std::string() : rootName.substr(0, colon + 1)) + "calcPr";
        calc = before ? root.insert_child_before(name.c_str(), before) : root.append_child(name.c_str());
    }
    pugi::xml_attribute full = calc.attribute("fullCalcOnLoad");
    const std::string value = full.value();
    if (full && (value == "1" || value == "true"))
        return true;
    if (!full)
        full = calc.append_attribute("fullCalcOnLoad");
    full.set_value("1");
    replaced[workbookPart] = WriteXml(doc);
    return true;
}

int Workbook::Private::scanFormulas(Sheet& s)
{
    if (s.formulaScan >= -1)
        return s.formulaScan;
    const Entry* e = find(s.part);
    PartStream in;
    QString reason;
    if (!e || !openPart(*e, in, reason))
        return s.formulaScan = -1;
    // The last bytes of a chunk are scanned again with the next, so that no tag is cut in two.
    std::string buffer;
    bool found = false;
    for (;;) {
        const qint64 got = in.read(buffer, reason);
        if (got < 0)
            return s.formulaScan = -1;
        found = HoldsFormulaTag(buffer);
        if (found || got == 0)
            break;
        buffer.erase(0, buffer.size() > 64 ? buffer.size() - 64 : 0);
    }
    return s.formulaScan = found ? 1 : 0;
}

namespace {

// The cell references of a formula's text: each(qualifier, row) for every row an A1 reference or a
// row range names, outside text literals and structured references ("Ergebnisse[Count]"); the
// qualifier is the sheet part before "!" (empty for none). A column range names no row. A defined
// name that looks like a reference is taken for one.
template <typename F>
void ForReferencedRows(std::string_view f, F&& each)
{
    const auto word = [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$' || ch == '.' || ch == '\\'
            || static_cast<unsigned char>(ch) >= 0x80;
    };
    std::string qualifier;
    bool keep = false;   // the qualifier applies to the next token too (a range)
    for (std::size_t i = 0; i < f.size();) {
        const char ch = f[i];
        if (!keep)
            qualifier.clear();
        keep = false;
        if (ch == '"' || ch == '\'') {
            std::string quoted;
            std::size_t j = i + 1;
            for (; j < f.size(); ++j) {
                if (f[j] == ch) {
                    if (j + 1 < f.size() && f[j + 1] == ch) {
                        quoted += ch;
                        ++j;
                        continue;
                    }
                    break;
                }
                quoted += f[j];
            }
            i = j + 1;
            if (ch == '\'' && i < f.size() && f[i] == '!') {
                qualifier = quoted;
                keep = true;
                ++i;
            }
            continue;
        }
        if (ch == '[') {
            int depth = 0;
            for (; i < f.size(); ++i) {
                depth += f[i] == '[' ? 1 : f[i] == ']' ? -1 : 0;
                if (depth == 0)
                    break;
            }
            ++i;
            continue;
        }
        if (!word(ch)) {
            keep = ch == ':' && !qualifier.empty();
            ++i;
            continue;
        }
        const std::size_t from = i;
        while (i < f.size() && word(f[i]))
            ++i;
        const std::string_view w = f.substr(from, i - from);
        const char next = i < f.size() ? f[i] : '\0';
        if (next == '!') {
            qualifier.assign(w);
            keep = true;
            ++i;
            continue;
        }
        if (next == '(' || next == '[')
            continue;
        std::size_t k = 0;
        if (k < w.size() && w[k] == '$')
            ++k;
        const std::size_t letters = k;
        while (k < w.size() && std::isalpha(static_cast<unsigned char>(w[k])))
            ++k;
        if (k - letters > 3)
            continue;
        const bool rowOnly = k == letters;   // "12" or "$12" of a row range "12:14"
        if (!rowOnly && k < w.size() && w[k] == '$')
            ++k;
        const std::size_t digits = k;
        while (k < w.size() && std::isdigit(static_cast<unsigned char>(w[k])))
            ++k;
        if (k != w.size() || k == digits || (rowOnly && next != ':' && (from == 0 || f[from - 1] != ':')))
            continue;
        int row = 0;
        std::from_chars(w.data() + digits, w.data() + k, row);
        each(std::string_view(qualifier), row == 0 ? INT_MAX : row);
        keep = next == ':';
    }
}

// Whether a formula of a sheet names a row at or below that row of the table's sheet: unqualified
// references of the table's own sheet, and every reference whose qualifier holds the sheet's name.
bool RefersToRowsFrom(std::string_view formula, bool sameSheet, const QString& sheetName, int row)
{
    bool found = false;
    ForReferencedRows(formula, [&](std::string_view qualifier, int r) {
        if (r < row || found)
            return;
        found = qualifier.empty() ? sameSheet
                                  : QString::fromUtf8(qualifier.data(), static_cast<qsizetype>(qualifier.size()))
                                        .contains(sheetName, Qt::CaseInsensitive);
    });
    return found;
}

}  // namespace

// Whether a formula of the sheet names a row at or below that row of the table's sheet (see
// RefersToRowsFrom): 1 yes, 0 no, -1 the sheet cannot be read (reason set).
int Workbook::Private::formulaRefersFrom(Sheet& s, bool sameSheet, const QString& sheetName, int row, QString& reason)
{
    if (scanFormulas(s) == 0)
        return 0;
    const Entry* e = find(s.part);
    PartStream in;
    if (!e || !openPart(*e, in, reason))
        return -1;
    Cursor c(in);
    Token t;
    std::string formula;
    int inFormula = 0;
    for (;;) {
        if (!NextToken(c, t, reason))
            return -1;
        if (t.kind == Tok::End)
            return 0;
        if (t.kind == Tok::Start && !t.selfClosing && Is(t.local, "f")) {
            inFormula = 1;
            formula.clear();
        } else if (inFormula && (t.kind == Tok::Text || t.kind == Tok::Other)) {
            if (!AppendFormulaText(formula, t))
                return 1;   // too long to tell: taken as naming such a row
        } else if (inFormula && t.kind == Tok::Close) {
            inFormula = 0;
            if (RefersToRowsFrom(formula, sameSheet, sheetName, row))
                return 1;
        }
    }
}

// A table grows by the rows written directly below it that hold something in its columns. A table
// ending in a totals row takes them above that row instead: the totals row moves down below them,
// its formulas still over the whole table. That move is made only where it changes nothing else:
// the totals row holds nothing outside the table's columns, no formula with a reference of its own
// (a range of rows would not grow), no shared formula; the rows written are new; no merged range
// reaches those rows; and no formula or defined name of the workbook names a row from the totals
// row on. Otherwise the save is refused, naming the table.
bool Workbook::Private::growTables(Sheet& s, std::map<std::string, QByteArray>& replaced, QString* error)
{
    s.totalsMoves.clear();
    bool ok = true;
    const QByteArray* rels = structure(RelsPart(s.part), nullptr);
    if (!rels)
        return true;
    for (const auto& [id, rel] : ReadRelations(*rels, s.part, &ok)) {
        if (!ok || !EndsWith(rel.type.c_str(), "/table"))
            continue;
        const QByteArray* bytes = structure(rel.target, nullptr);
        pugi::xml_document doc;
        if (!bytes || !ParseXml(doc, *bytes))
            continue;
        pugi::xml_node table = doc.document_element();
        pugi::xml_attribute ref = table.attribute("ref");
        const std::string range = ref.value();
        const auto colon = range.find(':');
        int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
        if (!ref || colon == std::string::npos || !ParseReference(std::string_view(range).substr(0, colon), c1, r1)
            || !ParseReference(std::string_view(range).substr(colon + 1), c2, r2))
            continue;
        const int totals = std::max(0, table.attribute("totalsRowCount").as_int());
        int last = r2;
        for (auto row = s.edits.upper_bound(last); row != s.edits.end() && row->first == last + 1; ++row) {
            const bool inside = std::any_of(row->second.begin(), row->second.end(), [c1, c2](const EditCell& c) {
                return c.kind != Kind::Empty && c.column >= c1 && c.column <= c2;
            });
            if (!inside)
                break;
            ++last;
        }
        if (last == r2 || last > Workbook::MaxRows)
            continue;
        if (totals > 0) {
            const QString name = QString::fromUtf8(table.attribute("displayName").value()).isEmpty()
                ? QString::fromUtf8(table.attribute("name").value())
                : QString::fromUtf8(table.attribute("displayName").value());
            QString why;
            if (!totalsMovable(s, r2, totals, c1, c2, last, why)) {
                totalsTable = name;
                SetError(error, QStringLiteral("the table \"%1\" ends in a totals row that cannot be moved below the "
                                               "rows written: %2")
                                    .arg(name, why));
                return false;
            }
            s.totalsMoves[r2] = last - r2;
        }
        const std::string grown = Reference(c1, r1) + ":" + Reference(c2, last);
        ref.set_value(grown.c_str());
        if (pugi::xml_node filter = Child(table, "autoFilter")) {
            // The filter range ends at the table's last row, or above its totals row.
            pugi::xml_attribute filterRef = filter.attribute("ref");
            const std::string old = filterRef.value();
            const auto at = old.find(':');
            int fc1 = 0, fr1 = 0, fc2 = 0, fr2 = 0;
            if (at != std::string::npos && ParseReference(std::string_view(old).substr(0, at), fc1, fr1)
                && ParseReference(std::string_view(old).substr(at + 1), fc2, fr2) && (fr2 == r2 || fr2 == r2 - totals))
                filterRef.set_value((Reference(fc1, fr1) + ":" + Reference(fc2, fr2 + last - r2)).c_str());
        }
        replaced[rel.target] = WriteXml(doc);
    }
    return true;
}

bool Workbook::Private::totalsMovable(Sheet& s, int lastRow, int totals, int c1, int c2, int written, QString& why)
{
    if (totals != 1) {
        why = QStringLiteral("it has more than one totals row");
        return false;
    }
    const SheetIndex& x = s.index;
    if (s.edits.count(lastRow)) {
        why = QStringLiteral("the totals row is written to");
        return false;
    }
    for (int row = lastRow + 1; row <= written; ++row)
        if (std::binary_search(x.rows.begin(), x.rows.end(), row)) {
            why = QStringLiteral("row %1 below it is not empty").arg(row);
            return false;
        }
    for (const auto& m : x.merges)
        if (m.firstRow <= written && m.lastRow >= lastRow) {
            why = QStringLiteral("a merged range reaches its totals row");
            return false;
        }
    QString reason;
    if (const std::vector<StoredCell>* cells = storedRow(s, lastRow, &reason)) {
        for (const StoredCell& c : *cells) {
            if (c.column < c1 || c.column > c2) {
                why = QStringLiteral("cell %1 beside its totals row would have to move").arg(QString::fromStdString(Reference(c.column, lastRow)));
                return false;
            }
            bool refers = false;
            ForReferencedRows(c.formulaText, [&refers](std::string_view, int) { refers = true; });
            if (c.formulaRange || refers) {
                why = QStringLiteral("the formula of cell %1 of its totals row names cells, not the table's columns")
                          .arg(QString::fromStdString(Reference(c.column, lastRow)));
                return false;
            }
        }
    } else if (!reason.isEmpty()) {
        why = reason;
        return false;
    }
    // No formula and no defined name may name the cells that move.
    const int self = static_cast<int>(&s - sheets.data());
    for (int i = 0; i < static_cast<int>(sheets.size()); ++i) {
        Sheet& other = sheets[static_cast<std::size_t>(i)];
        reason.clear();
        const int refers = formulaRefersFrom(other, i == self, s.name, lastRow, reason);
        if (refers != 0) {
            why = refers > 0 ? QStringLiteral("a formula of the sheet \"%1\" names a cell from its totals row on").arg(other.name)
                             : QStringLiteral("the sheet \"%1\" cannot be read: %2").arg(other.name, reason);
            return false;
        }
    }
    pugi::xml_document book;
    if (const QByteArray* bytes = structure(workbookPart, nullptr); bytes && ParseXml(book, *bytes)) {
        if (pugi::xml_node names = Child(book.document_element(), "definedNames"))
            for (pugi::xml_node n = names.first_child(); n; n = n.next_sibling())
                if (RefersToRowsFrom(n.text().get(), false, s.name, lastRow)) {
                    why = QStringLiteral("the defined name \"%1\" names a cell from its totals row on")
                              .arg(QString::fromUtf8(n.attribute("name").value()));
                    return false;
                }
    }
    return true;
}

// Adds every part to the archive being written: changed sheets as SheetWriters stream them, the
// structure parts that changed from memory, every other part as it is stored in the file read.
bool Workbook::Private::writeParts(zip_t* out, std::vector<std::unique_ptr<SheetWriter>>& writers, QString* error)
{
    // A formula that was overwritten leaves the calculation chain stale: it is dropped, with its
    // relationship and content type, and the spreadsheet program rebuilds it. (A row with a formula
    // that is written into counts as such.)
    bool formulaRemoved = false;
    for (const Sheet& s : sheets) {
        for (const auto& [row, cells] : s.edits) {
            const auto at = std::lower_bound(s.index.rows.begin(), s.index.rows.end(), row);
            if (at != s.index.rows.end() && *at == row
                && (s.index.flags[static_cast<std::size_t>(at - s.index.rows.begin())] & Formula))
                formulaRemoved = true;
        }
    }
    // Kept until the archive is closed, which reads them.
    std::map<std::string, QByteArray>& replaced = replacedParts;
    replaced.clear();
    std::string dropped;
    if (formulaRemoved && !calcChainPart.empty() && find(calcChainPart)) {
        dropped = calcChainPart;
        const std::string relsPart = RelsPart(workbookPart);
        pugi::xml_document rels;
        if (const QByteArray* bytes = structure(relsPart, nullptr); bytes && ParseXml(rels, *bytes)) {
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
        if (const QByteArray* bytes = structure("[Content_Types].xml", nullptr); bytes && ParseXml(types, *bytes)) {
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

    // What was written may change the result of any formula of the workbook: every sheet holding
    // formulas is rewritten without their stored results, and the workbook asks for a full
    // calculation when it is opened (also when a sheet cannot be read here and may hold formulas).
    // Sheets without formulas are copied as they are stored.
    std::unordered_map<std::string, Sheet*> changed;
    const bool written = std::any_of(sheets.begin(), sheets.end(), [](const Sheet& s) { return !s.edits.empty(); });
    bool calculate = false;
    for (int i = 0; written && i < static_cast<int>(sheets.size()); ++i) {
        Sheet& stored = sheets[static_cast<std::size_t>(i)];
        if (stored.edits.empty() && !stored.indexed && stored.failure.isEmpty()) {
            // A sheet not written and not read is copied as stored unless a scan of its markup finds
            // a formula (one that cannot be read is copied, and may hold formulas).
            const int formulas = scanFormulas(stored);
            if (formulas <= 0) {
                calculate = calculate || formulas < 0;
                continue;
            }
        }
        Sheet* s = sheet(i, nullptr);
        if (!s)
            calculate = true;
        else if (s->index.formulas || !s->edits.empty())
            changed.emplace(s->part, s);
        calculate = calculate || (s && s->index.formulas);
    }
    if (calculate && !requestCalculation(replaced)) {
        SetError(error, QStringLiteral("the workbook part is no valid XML"));
        return false;
    }
    for (Sheet& s : sheets)
        if (!s.edits.empty() && !growTables(s, replaced, error))
            return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // Of two parts of one name only the first is ever read, and a zip holds each name once.
        if (e.name == dropped || entryIndex.at(e.name) != i)
            continue;
        if (!e.name.empty() && e.name.back() == '/') {
            if (zip_dir_add(out, e.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
                SetError(error, QStringLiteral("the workbook cannot be packed"));
                return false;
            }
            continue;
        }
        const QByteArray* data = e.held && e.index < 0 ? &e.data : nullptr;
        if (const auto r = replaced.find(e.name); r != replaced.end())
            data = &r->second;
        zip_source_t* part = nullptr;
        bool fresh = data != nullptr;
        if (const auto c = changed.find(e.name); c != changed.end()) {
            writers.push_back(std::make_unique<SheetWriter>(*this, *c->second));
            part = zip_source_function(out, &SheetWriter::Callback, writers.back().get());
            fresh = true;
        } else if (data) {
            part = zip_source_buffer(out, data->constData(), static_cast<zip_uint64_t>(data->size()), 0);
        } else {
            // A part the layer did not change is copied from the file read as it is stored there,
            // without unpacking it.
            part = zip_source_zip(out, archive, static_cast<zip_uint64_t>(e.index), ZIP_FL_COMPRESSED, 0, -1);
        }
        const zip_int64_t added = part ? zip_file_add(out, e.name.c_str(), part, ZIP_FL_ENC_UTF_8) : -1;
        if (added < 0) {
            if (part)
                zip_source_free(part);
            SetError(error, QStringLiteral("the workbook cannot be packed"));
            return false;
        }
        // What is packed anew is deflated at the fastest level: a sheet of hundreds of megabytes is
        // packed in a fraction of the time, for a file a little larger.
        if (fresh && zip_set_file_compression(out, static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE, 1) < 0) {
            SetError(error, QStringLiteral("the workbook cannot be packed"));
            return false;
        }
    }
    return true;
}

QByteArray Workbook::Pack(QString* error)
{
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
    zip_error_fini(&zerror);
    if (!archive) {
        SetError(error, QStringLiteral("the workbook cannot be packed"));
        zip_source_free(buffer);
        return {};
    }
    std::vector<std::unique_ptr<SheetWriter>> writers;
    QString failure;
    if (!d->writeParts(archive, writers, &failure) || zip_close(archive) < 0) {
        zip_discard(archive);
        for (const auto& w : writers)
            if (failure.isEmpty() && !w->failure().isEmpty())
                failure = w->failure();
        SetError(error, failure.isEmpty() ? QStringLiteral("the workbook cannot be packed") : failure);
        zip_source_free(buffer);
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
    if (out.isEmpty())
        SetError(error, QStringLiteral("the workbook cannot be packed"));
    return out;
}

// A save prepared: the lock file it holds and the complete new workbook beside the file. Members go
// in reverse order: the new file (unless put in place) before the lock.
struct Workbook::Private::PendingSave {
    explicit PendingSave(const QString& name, std::unique_ptr<WorkbookLock> held)
        : lock(std::move(held)), fileName(name), sink(name)
    {
    }
    std::unique_ptr<WorkbookLock> lock;
    QString fileName;
    FileSink sink;
};

void Workbook::Private::PendingSaveEnd::operator()(PendingSave* save) const
{
    delete save;
}

namespace {

QString CannotWrite(const QString& fileName, const QString& why)
{
    return QStringLiteral("the workbook cannot be written to \"%1\": %2").arg(fileName, why);
}

}  // namespace

bool Workbook::Save(const QString& fileName, QString* error, SaveRefusal* refusal, bool onlyUnchanged)
{
    return Prepare(fileName, error, refusal, onlyUnchanged) && Commit(error, refusal);
}

bool Workbook::Prepare(const QString& fileName, QString* error, SaveRefusal* refusal, bool onlyUnchanged)
{
    Discard();
    if (refusal)
        *refusal = SaveRefusal();
    d->totalsTable.clear();
    // The save holds its lock file until the file is replaced (the caller may hold it already, for
    // the whole read, change and write); nothing is written while another program holds the workbook.
    std::unique_ptr<WorkbookLock> lock = WorkbookLock::Acquire(fileName, error, refusal);
    if (!lock)
        return false;
    const QString absolute = QFileInfo(fileName).absoluteFilePath();
    if (onlyUnchanged) {
        // The file read is replaced only while it is still that file; a workbook made new, or read
        // from another file, replaces none.
        const FileIdentity expected = absolute == d->readPath ? d->readIdentity : FileIdentity();
        if (!(FileIdentity::Of(fileName) == expected)) {
            if (refusal)
                refusal->Changed = true;
            SetError(error, QStringLiteral("the workbook \"%1\" was changed by another program since it was read").arg(fileName));
            return false;
        }
    }
    // The archive is written straight into a file beside the target, which replaces the target only
    // when it is complete; nothing of the size of a sheet is held in memory.
    std::unique_ptr<Private::PendingSave, Private::PendingSaveEnd> save(new Private::PendingSave(fileName, std::move(lock)));
    FileSink& sink = save->sink;
    zip_error_t zerror;
    zip_error_init(&zerror);
    zip_source_t* target = zip_source_function_create(&FileSink::Callback, &sink, &zerror);
    zip_t* archive = target ? zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &zerror) : nullptr;
    zip_error_fini(&zerror);
    if (!archive) {
        if (target)
            zip_source_free(target);
        SetError(error, QStringLiteral("the workbook cannot be written to \"%1\"").arg(fileName));
        return false;
    }
    std::vector<std::unique_ptr<SheetWriter>> writers;
    QString failure;
    const bool parts = d->writeParts(archive, writers, &failure);
    if (!parts || zip_close(archive) < 0) {
        // Why, as a kind where one fits: a totals row, a sheet that cannot be read, the disk.
        Fault kind = d->totalsTable.isEmpty() ? Fault::None : Fault::TotalsRow;
        if (failure.isEmpty()) {
            for (const auto& w : writers)
                if (failure.isEmpty() && !w->failure().isEmpty()) {
                    failure = w->failure();
                    kind = Fault::Damaged;
                }
        }
        if (failure.isEmpty())
            failure = sink.failure().isEmpty() ? QString::fromUtf8(zip_strerror(archive)) : CannotWrite(fileName, sink.failure());
        if (refusal) {
            refusal->Kind = kind;
            refusal->Table = d->totalsTable;
            refusal->SystemError = kind == Fault::None ? sink.failureCode() : 0;
        }
        zip_discard(archive);
        SetError(error, failure);
        return false;
    }
    QString why;
    int code = 0;
    const auto keepOwnCopy = [this, &fileName](QString& e) { return d->keepOwnCopy(fileName, e); };
    if (!sink.committed() || !sink.prepare(why, code, keepOwnCopy)) {
        if (refusal)
            refusal->SystemError = code;
        SetError(error, CannotWrite(fileName, why));
        return false;
    }
    d->pending = std::move(save);
    return true;
}

bool Workbook::Commit(QString* error, SaveRefusal* refusal)
{
    if (refusal)
        *refusal = SaveRefusal();
    const std::unique_ptr<Private::PendingSave, Private::PendingSaveEnd> save = std::move(d->pending);
    if (!save) {
        SetError(error, QStringLiteral("no save of the workbook is prepared"));
        return false;
    }
    const QString& fileName = save->fileName;
    QString why, kept;
    int code = 0;
    const auto keepOwnCopy = [this, &fileName](QString& e) { return d->keepOwnCopy(fileName, e); };
    if (!save->sink.commit(why, code, kept, keepOwnCopy)) {
        if (refusal) {
            refusal->SystemError = code;
            refusal->KeptIn = kept;
        }
        SetError(error, CannotWrite(fileName, why));
        return false;
    }
    // The workbook is now what the file holds.
    d->readPath = QFileInfo(fileName).absoluteFilePath();
    d->readIdentity = FileIdentity::Of(fileName);
    return true;
}

void Workbook::Discard()
{
    d->pending.reset();
}
