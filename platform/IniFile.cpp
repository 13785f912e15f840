#include "platform/IniFile.h"

#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QVarLengthArray>

#include <algorithm>
#include <climits>
#include <cstring>
#include <sys/stat.h>

namespace {

bool sameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// The hash of a name folded as the case-insensitive comparison folds it (code point by code point), so
// that names that compare equal hash equal.
size_t FoldedHash(const QString& name, size_t seed)
{
    const qsizetype n = name.size();
    const char16_t* p = reinterpret_cast<const char16_t*>(name.utf16());
    QVarLengthArray<char16_t, 256> folded(n);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80) {
            folded[i] = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            const char32_t f = QChar::toCaseFolded(QChar::surrogateToUcs4(c, p[i + 1]));
            folded[i] = QChar::highSurrogate(f);
            folded[++i] = QChar::lowSurrogate(f);
        } else {
            folded[i] = static_cast<char16_t>(QChar::toCaseFolded(static_cast<char32_t>(c)));
        }
    }
    return qHash(QStringView(folded.constData(), n), seed);
}

QString decodeValue(const QString& raw)
{
    QString v = raw.trimmed();
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
        v = v.mid(1, v.size() - 2);
    return v;
}

}  // namespace

IniFile::IniFile(const QString& fileName, Mode mode)
    : m_fileName(fileName), m_mode(mode), m_seed(QHashSeed::globalSeed())
{
}

bool IniFile::exists() const
{
    return QFileInfo(m_fileName).isFile();
}

bool IniFile::parseInteger(const QString& text, int& value)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(u'$')) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    if (t.isEmpty())
        return false;
    for (QChar c : t) {
        const char16_t u = c.unicode();
        const bool digit = u >= '0' && u <= '9';
        const bool hexLetter = (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!(digit || (base == 16 && hexLetter)))
            return false;
    }
    bool ok = false;
    const qlonglong magnitude = t.toLongLong(&ok, base);
    if (!ok)
        return false;
    if (base == 16) {
        // Hexadecimal integers are 32-bit patterns: $FFFFFFFF is -1.
        if (magnitude > 0xFFFFFFFFLL)
            return false;
        // The sign applies to the 32-bit pattern, wrapping as the pattern does: -$80000000 is INT_MIN.
        const quint32 bits = static_cast<quint32>(magnitude);
        value = static_cast<qint32>(negative ? 0u - bits : bits);
        return true;
    }
    const qlonglong v = negative ? -magnitude : magnitude;
    if (v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

void IniFile::load() const
{
    m_lines.clear();
    m_source.clear();
    m_sourceOnDisk = true;
    m_encoding = Encoding::Utf8;
    m_bomSize = 0;
    m_textEnd = 0;
    m_end = Line::Lf;
    dropIndex();
    QFile f(m_fileName);
    m_stamp = currentStamp();
    m_loaded = true;
    // Without a name the ini is held in memory only.
    if (m_fileName.isEmpty() || !f.open(QIODevice::ReadOnly))
        return;
    m_source = f.readAll();
    const QByteArray& bytes = m_source;
    auto add = [this](const QString& row, qsizetype from, qsizetype size, Line::End end) {
        Line line;
        line.raw = row;
        line.from = from;
        line.size = size;
        line.end = end;
        const QStringView t = QStringView(row).trimmed();
        if (t.startsWith(u'[') && t.endsWith(u']') && t.size() >= 2) {
            line.kind = Line::Section;
            line.name = t.mid(1, t.size() - 2).trimmed().toString();
        } else if (!t.isEmpty() && !t.startsWith(u';') && !t.startsWith(u'#') && t.contains(u'=')) {
            const qsizetype eq = row.indexOf(u'=');
            const QStringView key = QStringView(row).left(eq).trimmed();
            if (!key.isEmpty()) {
                line.kind = Line::Entry;
                line.name = key.toString();
                line.value = decodeValue(row.mid(eq + 1));
            }
        }
        m_lines.push_back(std::move(line));
    };

    // The file's form: byte-order mark, width of a code unit, and one encoding for all its text.
    m_encoding = Detect(bytes, m_bomSize);
    const bool utf16 = m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE;
    const qsizetype unit = utf16 ? 2 : 1;
    const bool little = m_encoding == Encoding::Utf16LE;
    const auto codeAt = [&](qsizetype i) -> char16_t {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (!utf16)
            return b0;
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(little ? b0 | (b1 << 8) : (b0 << 8) | b1);
    };
    // The text ends with the last whole code unit: an odd byte at the end of a UTF-16 file is no
    // character and belongs to no line (it stays at the file's end when the file is written).
    const qsizetype total = bytes.size();
    const qsizetype textEnd = total - (total - m_bomSize) % unit;
    m_textEnd = textEnd;
    // A U+FEFF at the start of a line is a character: the file's own mark is behind us already.
    QStringDecoder decoder(utf16 ? (little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE) : QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    bool firstEnd = true;
    m_lines.reserve((textEnd - m_bomSize) / (utf16 ? 40 : 20) + 1);
    for (qsizetype start = m_bomSize; start < textEnd;) {
        qsizetype nl = start;
        if (!utf16) {
            const char* hit = static_cast<const char*>(
                std::memchr(bytes.constData() + start, '\n', static_cast<size_t>(textEnd - start)));
            nl = hit ? hit - bytes.constData() : textEnd;
        } else {
            while (nl < textEnd && codeAt(nl) != u'\n')
                nl += unit;
        }
        qsizetype size = nl - start;
        Line::End end = nl < textEnd ? Line::Lf : Line::None;
        if (end == Line::Lf && size >= unit && codeAt(nl - unit) == u'\r') {
            size -= unit;
            end = Line::CrLf;
        }
        if (end != Line::None && firstEnd) {
            m_end = end;
            firstEnd = false;
        }
        const QByteArray piece = QByteArray::fromRawData(bytes.constData() + start, size);
        add(m_encoding == Encoding::Windows1252 ? DecodeWindows1252(piece) : QString(decoder.decode(piece)), start,
            size, end);
        start = nl + unit;
    }
    if (m_encoding == Encoding::Utf8 && m_bomSize == 0 && m_end == Line::CrLf) {
        // An ASCII file with CR LF was most likely made on Windows, whose ini files are in its code page.
        const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return (c & 0x80) == 0; });
        if (ascii)
            m_encoding = Encoding::Windows1252;
    }
}

IniFile::Encoding IniFile::Detect(QByteArrayView bytes, qsizetype& bomSize)
{
    bomSize = 0;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        bomSize = 2;
        return bytes.startsWith("\xFF\xFE") ? Encoding::Utf16LE : Encoding::Utf16BE;
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bomSize = 3;
    // The whole file in one encoding: a single byte that is not UTF-8 makes all of it Windows-1252.
    return bytes.sliced(bomSize).isValidUtf8() ? Encoding::Utf8 : Encoding::Windows1252;
}

bool IniFile::ReadsBackAs(const QByteArray& bytes, Encoding encoding, qsizetype bomSize)
{
    qsizetype bom = 0;
    const Encoding read = Detect(bytes, bom);
    if (bom != bomSize)
        return false;
    if (read == encoding)
        return true;
    // ASCII reads the same in both 8-bit encodings.
    const QByteArrayView text = QByteArrayView(bytes).sliced(bom);
    return encoding == Encoding::Windows1252 && read == Encoding::Utf8
           && std::all_of(text.cbegin(), text.cend(), [](char c) { return (c & 0x80) == 0; });
}

void IniFile::refresh() const
{
    if (!m_loaded) {
        load();
        return;
    }
    if (m_mode != WriteThrough)
        return;
    if (currentStamp() != m_stamp)
        load();
}

IniFile::Stamp IniFile::currentStamp() const
{
    struct stat st {};
    Stamp s;
    if (::stat(QFile::encodeName(m_fileName).constData(), &st) != 0)
        return s;
    s.inode = st.st_ino;
    s.ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.size = st.st_size;
    return s;
}

QString IniFile::encodeValue(const QString& raw)
{
    // A value is one line: a line break inside it would end the entry and start foreign lines.
    QString value = raw;
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    const bool quoted = value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
    if (value != value.trimmed() || quoted)
        return u'"' + value + u'"';
    return value;
}

QString IniFile::lineText(const Line& l)
{
    switch (l.kind) {
    case Line::Section:
        return l.raw.isEmpty() ? u'[' + l.name + u']' : l.raw;
    case Line::Entry:
        return l.raw.isEmpty() || l.edited ? l.name + u'=' + encodeValue(l.value) : l.raw;
    case Line::Other:
        break;
    }
    return l.raw;
}

QString IniFile::text() const
{
    refresh();
    QString out;
    for (const Line& l : m_lines)
        out += lineText(l) + u'\n';
    return out;
}

bool IniFile::encode(const QString& text, Encoding encoding, QByteArray& bytes)
{
    switch (encoding) {
    case Encoding::Utf8:
        bytes = text.toUtf8();
        return true;
    case Encoding::Windows1252:
        return EncodeWindows1252(text, bytes);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        QStringEncoder encoder(encoding == Encoding::Utf16LE ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE,
                               QStringEncoder::Flag::Stateless);
        bytes = encoder.encode(text);
        return true;
    }
    }
    return false;
}

bool IniFile::bytesIn(Encoding encoding, bool keepSource, QByteArray& out) const
{
    out.clear();
    out.reserve(m_source.size() + 64);
    if (keepSource) {
        out.append(m_source.constData(), m_bomSize);
    } else if (encoding == Encoding::Utf16LE) {
        out.append("\xFF\xFE", 2);
    }
    QByteArray piece, lf, crlf;
    encode(QStringLiteral("\n"), encoding, lf);
    encode(QStringLiteral("\r\n"), encoding, crlf);
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line& l = m_lines.at(i);
        // A line as read keeps its bytes; a changed or new line is written in the file's encoding.
        if (keepSource && l.from >= 0 && !l.edited) {
            out.append(m_source.constData() + l.from, l.size);
        } else if (encode(lineText(l), encoding, piece)) {
            out += piece;
        } else {
            return false;
        }
        // Each line keeps its end; a line that had none gets the file's when lines follow it.
        Line::End end = l.end;
        if (end == Line::None && i + 1 < m_lines.size())
            end = m_end;
        if (end != Line::None)
            out += end == Line::CrLf ? crlf : lf;
    }
    // What follows the text (an odd byte of a UTF-16 file) stays at the end.
    if (keepSource && m_textEnd < m_source.size())
        out.append(m_source.constData() + m_textEnd, m_source.size() - m_textEnd);
    return true;
}

QByteArray IniFile::bytes() const
{
    refresh();
    QByteArray out;
    // A line this code page cannot hold, or bytes that would be read in another encoding (Windows-1252
    // text that happens to be valid UTF-8, or that begins like a byte-order mark): the whole file in
    // UTF-16, never two encodings in one file.
    if (!bytesIn(m_encoding, true, out) || !ReadsBackAs(out, m_encoding, m_bomSize))
        bytesIn(Encoding::Utf16LE, false, out);
    return out;
}

bool IniFile::store()
{
    if (m_mode != WriteThrough) {
        m_dirty = true;
        return true;
    }
    m_dirty = true;
    return updateFile();
}

bool IniFile::updateFile()
{
    if (!m_dirty)
        return true;
    const QByteArray bytes = this->bytes();
    // Writes that came back to the file's text as read leave the file alone while nobody changed it.
    if (m_sourceOnDisk && bytes == m_source && currentStamp() == m_stamp) {
        m_dirty = false;
        return true;
    }
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(bytes) != bytes.size() || !f.commit())
        return false;
    m_sourceOnDisk = false;
    m_dirty = false;
    m_stamp = currentStamp();
    return true;
}

quint64 IniFile::sectionHash(const QString& name) const
{
    return FoldedHash(name, m_seed);
}

quint64 IniFile::keyHash(int sectionLine, const QString& key) const
{
    return qHashMulti(m_seed, sectionLine, FoldedHash(key, m_seed));
}

void IniFile::indexLine(int line, int section) const
{
    const QList<Line>& lines = m_lines;
    const Line& l = lines[line];
    if (l.kind == Line::Other || (l.kind == Line::Entry && section < 0))
        return;   // an entry before the first section is never looked up
    const bool isSection = l.kind == Line::Section;
    QHash<quint64, Slot>& index = isSection ? m_sections : m_keys;
    const quint64 hash = isSection ? sectionHash(l.name) : keyHash(section, l.name);
    const auto it = index.find(hash);
    if (it == index.end()) {
        index.insert(hash, Slot{line, section});
        return;
    }
    // The first line of a name wins; a different name of the same hash makes the hash ambiguous.
    if (it->line == Ambiguous)
        return;
    if (!sameName(lines[it->line].name, l.name) || (!isSection && it->section != section))
        it->line = Ambiguous;
}

void IniFile::ensureIndex() const
{
    if (m_indexed)
        return;
    m_sections.clear();
    m_keys.clear();
    m_sections.reserve(64);
    m_keys.reserve(m_lines.size());
    int section = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).kind == Line::Section)
            section = i;
        indexLine(i, section);
    }
    m_indexed = true;
}

int IniFile::scanSection(const QString& section) const
{
    // Read through a constant reference: the list is never detached by a lookup.
    const QList<Line>& lines = m_lines;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Line::Section && sameName(lines[i].name, section))
            return i;
    return -1;
}

int IniFile::scanKey(int sectionLine, const QString& key) const
{
    const QList<Line>& lines = m_lines;
    for (int i = sectionLine + 1; i < lines.size() && lines[i].kind != Line::Section; ++i)
        if (lines[i].kind == Line::Entry && sameName(lines[i].name, key))
            return i;
    return -1;
}

int IniFile::findSection(const QString& section) const
{
    ensureIndex();
    const auto it = m_sections.constFind(sectionHash(section));
    if (it == m_sections.cend())
        return -1;
    if (it->line == Ambiguous)
        return scanSection(section);
    return sameName(m_lines.at(it->line).name, section) ? it->line : -1;
}

int IniFile::sectionEnd(int sectionLine) const
{
    const QList<Line>& lines = m_lines;
    int i = sectionLine + 1;
    while (i < lines.size() && lines[i].kind != Line::Section)
        ++i;
    return i;
}

int IniFile::findKey(int sectionLine, const QString& key) const
{
    if (sectionLine < 0)
        return -1;
    ensureIndex();
    const auto it = m_keys.constFind(keyHash(sectionLine, key));
    if (it == m_keys.cend())
        return -1;
    if (it->line == Ambiguous)
        return scanKey(sectionLine, key);
    return it->section == sectionLine && sameName(m_lines.at(it->line).name, key) ? it->line : -1;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    refresh();
    const int k = findKey(findSection(section), key);
    return k < 0 ? def : m_lines[k].value;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    refresh();
    const int k = findKey(findSection(section), key);
    int v = def;
    if (k < 0 || !parseInteger(m_lines[k].value, v))
        return def;
    return v;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    refresh();
    int s = findSection(section);
    if (s < 0) {
        // Lines appended at the end keep the index.
        if (!m_lines.isEmpty() && !m_lines.last().edited && !m_lines.last().raw.trimmed().isEmpty())
        {
            Line blank;
            blank.end = m_end;
            m_lines.push_back(blank);
        }
        Line head;
        head.end = m_end;
        head.kind = Line::Section;
        head.name = section;
        m_lines.push_back(head);
        s = m_lines.size() - 1;
        indexLine(s, s);
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        // The value the file holds already: the line stays as it was, and nothing is to be written.
        Line& line = m_lines[k];
        if (line.value == value)
            return true;
        line.value = value;
        // A value set back to the one read gives the line as read again.
        line.edited = line.raw.isEmpty() || decodeValue(line.raw.mid(line.raw.indexOf(u'=') + 1)) != value;
    } else {
        // After the section's last non-empty line.
        int at = sectionEnd(s);
        while (at - 1 > s && m_lines[at - 1].kind == Line::Other && m_lines[at - 1].raw.trimmed().isEmpty())
            --at;
        Line entry;
        entry.end = m_end;
        entry.edited = true;
        entry.kind = Line::Entry;
        entry.name = key;
        entry.value = value;
        if (at == m_lines.size()) {
            m_lines.push_back(entry);
            indexLine(at, s);
        } else {
            m_lines.insert(at, entry);
            dropIndex();
        }
    }
    return store();
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::sectionExists(const QString& section) const
{
    refresh();
    return findSection(section) >= 0;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    refresh();
    return findKey(findSection(section), key) >= 0;
}

QStringList IniFile::readSection(const QString& section) const
{
    refresh();
    QStringList keys;
    const int s = findSection(section);
    if (s < 0)
        return keys;
    const int end = sectionEnd(s);
    for (int i = s + 1; i < end; ++i)
        if (m_lines[i].kind == Line::Entry)
            keys << m_lines[i].name;
    return keys;
}

QStringList IniFile::readSections() const
{
    refresh();
    QStringList names;
    for (const Line& l : m_lines)
        if (l.kind == Line::Section)
            names << l.name;
    return names;
}

bool IniFile::eraseSection(const QString& section)
{
    refresh();
    const int s = findSection(section);
    if (s < 0)
        return true;
    m_lines.remove(s, sectionEnd(s) - s);
    dropIndex();
    return store();
}

bool IniFile::deleteKey(const QString& section, const QString& key)
{
    refresh();
    const int k = findKey(findSection(section), key);
    if (k < 0)
        return true;
    m_lines.removeAt(k);
    dropIndex();
    return store();
}
