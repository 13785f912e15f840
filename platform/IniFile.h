#pragma once
// Ini text files as the rest of the program expects them:
//  - "[Section]" lines followed by "key=value" lines;
//  - section and key names compare without regard to case;
//  - lines the program does not know (comments, foreign keys, other sections) and their order are kept;
//  - an existing key is updated in place, a new key goes after the last entry of its section,
//    a new section goes at the end of the file;
//  - booleans are written "1"/"0" and read as true for any integer other than 0;
//  - integers are written in decimal and read as decimal or hexadecimal ("$FF", "0xFF");
//    a value that is no integer gives the caller's default;
//  - values are trimmed; a value enclosed in a pair of double quotes loses them, and a value that
//    would not survive that (leading or trailing blanks, or enclosing quotes) is written quoted;
//    a line break inside a value is written as a blank (an entry is one line);
//  - a file keeps its form: its encoding, its byte-order mark and its line ends. A file with a UTF-16
//    byte-order mark is UTF-16 (little or big endian); an odd byte at its end is no character and stays
//    at the file's end. Any other file is decoded whole in one encoding: UTF-8 when all of it is valid
//    UTF-8, else Windows-1252; an ASCII file whose lines end in CR LF (as Windows writes ini files)
//    counts as Windows-1252 too. Lines the program did not change are written back byte for byte,
//    changed and new lines in the file's encoding with the file's line end (that of its first line).
//    A Windows-1252 file that has to take a character the code page does not have, or whose bytes
//    would then be read in another encoding (text that happens to be valid UTF-8), is written whole
//    as UTF-16 little endian with its byte-order mark (the form in which Windows itself keeps such ini
//    files), so that no file ever mixes two encodings and every value reads back as written. A new
//    file is UTF-8 with LF line ends;
//  - writing the value a key already holds changes nothing: its line stays as it was, and the file is
//    not written for it.
// Mode WriteThrough: every write reaches the disk at once and atomically (written beside, then renamed),
// and every access sees changes another writer made to the file meanwhile.
// Mode Buffered: the file is read once; writes stay in memory until updateFile(). With an empty file
// name nothing is ever read: the ini lives in memory only.
#include "platform/Export.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

class PLATFORM_API IniFile {
public:
    enum Mode { WriteThrough, Buffered };

    explicit IniFile(const QString& fileName, Mode mode = WriteThrough);

    QString fileName() const { return m_fileName; }
    bool exists() const;

    QString readString(const QString& section, const QString& key, const QString& def) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;

    // Each returns false when the file could not be written (WriteThrough) - the value stays in memory.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList readSection(const QString& section) const;     // key names, in file order
    QStringList readSections() const;                           // section names, in file order
    bool eraseSection(const QString& section);
    bool deleteKey(const QString& section, const QString& key);

    // Buffered mode: writes the file (atomically). WriteThrough mode: nothing left to write, true.
    bool updateFile();
    // The whole text as it would be written, and the bytes that are written.
    QString text() const;
    QByteArray bytes() const;

    // Parsing rule of integers, shared with callers that convert ini texts themselves.
    static bool parseInteger(const QString& text, int& value);

private:
    struct Line {
        enum Kind { Other, Section, Entry } kind = Other;
        enum End { None, Lf, CrLf } end = Lf;   // the line end as read (None: a last line without one)
        QString raw;    // the line as read; empty for a line made by a write
        bool edited = false;   // an entry whose value a write changed (its text is made from key and value)
        QString name;   // Section: its name; Entry: the key
        QString value;  // Entry: the decoded value
        // The line's bytes as read (without its end): where they stand in m_source (-1: none).
        qsizetype from = -1;
        qsizetype size = 0;
    };
    static QString lineText(const Line& l);
    enum class Encoding { Utf8, Windows1252, Utf16LE, Utf16BE };
    static bool encode(const QString& text, Encoding encoding, QByteArray& bytes);
    // The encoding in which bytes are read, and the size of their byte-order mark.
    static Encoding Detect(QByteArrayView bytes, qsizetype& bomSize);
    // Whether bytes written in an encoding behind a mark of that size are read in it again.
    static bool ReadsBackAs(const QByteArray& bytes, Encoding encoding, qsizetype bomSize);
    bool bytesIn(Encoding encoding, bool keepSource, QByteArray& out) const;

    void refresh() const;
    void load() const;
    bool store();
    int findSection(const QString& section) const;                 // line index or -1
    int findKey(int sectionLine, const QString& key) const;        // line index or -1
    int sectionEnd(int sectionLine) const;                         // index after the section's last line
    static QString encodeValue(const QString& raw);

    // Lookup index of the lines, so that a lookup costs the same whatever the file's size: the first
    // section of each name, and the first entry of each key within each section. It is built when
    // first needed and dropped when lines are inserted or removed other than at the end (a value
    // changed in place keeps it). Its keys are hashes of the case-folded names; a hash that two
    // different names share is marked, and a lookup of it scans the lines as without the index.
    struct Slot {
        int line = 0;      // line index; Ambiguous for a shared hash
        int section = 0;   // a key's section line
    };
    static constexpr int Ambiguous = -2;
    void ensureIndex() const;
    void indexLine(int line, int section) const;
    void dropIndex() const { m_indexed = false; }
    quint64 sectionHash(const QString& name) const;
    quint64 keyHash(int sectionLine, const QString& key) const;
    int scanSection(const QString& section) const;
    int scanKey(int sectionLine, const QString& key) const;

    QString m_fileName;
    Mode m_mode;
    mutable QList<Line> m_lines;
    mutable QByteArray m_source;   // the bytes of the file as read
    mutable bool m_sourceOnDisk = true;   // the file holds them still, as far as this object wrote it
    mutable Encoding m_encoding = Encoding::Utf8;
    mutable qsizetype m_bomSize = 0;   // the byte-order mark at the start of m_source
    mutable qsizetype m_textEnd = 0;   // the end of the text in m_source (before an odd byte of UTF-16)
    mutable Line::End m_end = Line::Lf;   // the end of new lines
    mutable bool m_loaded = false;
    mutable QHash<quint64, Slot> m_sections;
    mutable QHash<quint64, Slot> m_keys;
    mutable bool m_indexed = false;
    size_t m_seed;
    // Identity of the file as last read or written: inode, change time in ns, size (all 0: none).
    struct Stamp {
        quint64 inode = 0;
        qint64 ns = 0;
        qint64 size = -1;
        bool operator==(const Stamp&) const = default;
    };
    Stamp currentStamp() const;
    mutable Stamp m_stamp;
    bool m_dirty = false;
};
