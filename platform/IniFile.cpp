#include "platform/IniFile.h"

#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <climits>
#include <sys/stat.h>

namespace {

bool sameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

QString decodeValue(const QString& raw)
{
    QString v = raw.trimmed();
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
        v = v.mid(1, v.size() - 2);
    return v;
}

}  // namespace

IniFile::IniFile(const QString& fileName, Mode mode) : m_fileName(fileName), m_mode(mode) {}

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
    QFile f(m_fileName);
    m_stamp = currentStamp();
    m_loaded = true;
    // Without a name the ini is held in memory only.
    if (m_fileName.isEmpty() || !f.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = f.readAll();
    // Each line is decoded by itself (UTF-8, else Windows-1252) and keeps its bytes, so that a line
    // the program does not change is written back as it was. A UTF-16 file (byte-order mark) is
    // decoded whole; it is written back as UTF-8.
    QStringList rows;
    QList<QByteArray> rowBytes;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                             QStringDecoder::Flag::Stateless);
        rows = QString(utf16.decode(bytes.mid(2))).split(u'\n');
        if (!rows.isEmpty() && rows.last().isEmpty())
            rows.removeLast();
        for (QString& row : rows) {
            if (row.endsWith(u'\r'))
                row.chop(1);
        }
        rowBytes.resize(rows.size());
    } else {
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        rowBytes = bytes.split('\n');
        if (!rowBytes.isEmpty() && rowBytes.last().isEmpty())
            rowBytes.removeLast();
        for (QByteArray& row : rowBytes) {
            if (row.endsWith('\r'))
                row.chop(1);
            rows.push_back(DecodeText(row));
        }
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString& row = rows[i];
        Line line;
        line.raw = row;
        line.bytes = rowBytes[i];
        const QString t = row.trimmed();
        if (t.startsWith(u'[') && t.endsWith(u']') && t.size() >= 2) {
            line.kind = Line::Section;
            line.name = t.mid(1, t.size() - 2).trimmed();
        } else if (!t.isEmpty() && !t.startsWith(u';') && !t.startsWith(u'#') && t.contains(u'=')) {
            const qsizetype eq = row.indexOf(u'=');
            const QString key = row.left(eq).trimmed();
            if (!key.isEmpty()) {
                line.kind = Line::Entry;
                line.name = key;
                line.value = decodeValue(row.mid(eq + 1));
            }
        }
        m_lines.push_back(line);
    }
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
        return l.raw.isEmpty() ? l.name + u'=' + encodeValue(l.value) : l.raw;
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

QByteArray IniFile::bytes() const
{
    refresh();
    QByteArray out;
    for (const Line& l : m_lines) {
        // A line as read keeps its bytes; a changed or new line is written as UTF-8.
        out += !l.raw.isEmpty() && !l.bytes.isNull() ? l.bytes : lineText(l).toUtf8();
        out += '\n';
    }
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
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = this->bytes();
    if (f.write(bytes) != bytes.size() || !f.commit())
        return false;
    m_dirty = false;
    m_stamp = currentStamp();
    return true;
}

int IniFile::findSection(const QString& section) const
{
    // Read through a constant reference: the list is never detached by a lookup.
    const QList<Line>& lines = m_lines;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Line::Section && sameName(lines[i].name, section))
            return i;
    return -1;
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
    const QList<Line>& lines = m_lines;
    for (int i = sectionLine + 1; i < lines.size() && lines[i].kind != Line::Section; ++i)
        if (lines[i].kind == Line::Entry && sameName(lines[i].name, key))
            return i;
    return -1;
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
        if (!m_lines.isEmpty() && !m_lines.last().raw.trimmed().isEmpty())
            m_lines.push_back(Line{});
        Line head;
        head.kind = Line::Section;
        head.name = section;
        m_lines.push_back(head);
        s = m_lines.size() - 1;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        m_lines[k].value = value;
        m_lines[k].raw.clear();
    } else {
        // After the section's last non-empty line.
        int at = sectionEnd(s);
        while (at - 1 > s && m_lines[at - 1].kind == Line::Other && m_lines[at - 1].raw.trimmed().isEmpty())
            --at;
        Line entry;
        entry.kind = Line::Entry;
        entry.name = key;
        entry.value = value;
        m_lines.insert(at, entry);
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
    return store();
}

bool IniFile::deleteKey(const QString& section, const QString& key)
{
    refresh();
    const int k = findKey(findSection(section), key);
    if (k < 0)
        return true;
    m_lines.removeAt(k);
    return store();
}
