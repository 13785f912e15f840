// The ini reader: any bytes read as an ini file. What was read, written into a new file and read back,
// gives the same sections, keys and values (a line break inside a value becoming a blank, as the
// writer promises); an integer value survives its own write; values written into the file itself,
// whatever its encoding, read back from the disk as written, and every other value as it was.
#include "fuzz/FuzzTarget.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <set>

FUZZ_TARGET(ini)
{
    const QString file = Fuzz::WriteFile(QStringLiteral("in.ini"), Fuzz::Bytes(data, size));
    const IniFile in(file, IniFile::Buffered);

    // The text as the reader gives it, read again, has the same sections, keys and values (text that
    // UTF-8 cannot carry, a lone surrogate of a UTF-16 file, becomes the replacement character).
    // A byte-order mark goes in front: the reader drops one there, and the text may begin with U+FEFF.
    const QByteArray text = in.text().toUtf8();
    const QString again = Fuzz::WriteFile(QStringLiteral("again.ini"), "\xEF\xBB\xBF" + text);
    const IniFile reread(again, IniFile::Buffered);
    const auto utf8 = [](const QString& s) {
        // Through UTF-8 and back, a leading U+FEFF kept (QString::fromUtf8 would drop it as a mark).
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return QString(decode(s.toUtf8()));
    };
    FUZZ_CHECK(reread.readSections().size() == in.readSections().size());
    int compared = 0;
    for (const QString& section : in.readSections())
        for (const QString& key : in.readSection(section)) {
            if (++compared > 200)
                break;
            FUZZ_CHECK_SAY(reread.readString(utf8(section), utf8(key), QStringLiteral("?"))
                               == utf8(in.readString(section, key, QString())),
                           section + u'/' + key);
        }

    // Every value, written through the writer into a fresh file, reads back unchanged.
    const QString fresh = Fuzz::FilePath(QStringLiteral("fresh.ini"));
    QFile::remove(fresh);
    IniFile out(fresh, IniFile::Buffered);
    int entries = 0;
    for (const QString& section : in.readSections()) {
        if (section.trimmed().isEmpty() || section != section.trimmed())
            continue;   // a name the writer cannot make a section of
        for (const QString& key : in.readSection(section)) {
            if (++entries > 200)
                break;
            const QString value = in.readString(section, key, QString());
            FUZZ_CHECK(in.valueExists(section, key));
            if (key.trimmed().isEmpty() || key != key.trimmed() || key.contains(u'=') || key.startsWith(u'[')
                || key.startsWith(u';'))
                continue;   // a key the writer cannot make an entry of
            if (out.valueExists(section, key))
                continue;   // the first of two keys of one name is the one read
            out.writeString(section, key, value);
            FUZZ_CHECK_SAY(out.readString(section, key, QStringLiteral("?")) == value, section + u'/' + key);
            int number = 0;
            if (IniFile::parseInteger(value, number)) {
                FUZZ_CHECK(in.readInteger(section, key, number == 0 ? 1 : 0) == number);
                IniFile numbers(fresh + QStringLiteral(".n"), IniFile::Buffered);
                numbers.writeInteger(section, key, number);
                FUZZ_CHECK(numbers.readInteger(section, key, number == 0 ? 1 : 0) == number);
            }
        }
    }
    FUZZ_CHECK(out.updateFile());

    // Values written into the file itself (changed entries and a new key, texts whose bytes in one
    // encoding form another's, and characters an 8-bit code page lacks) read back from the disk.
    const QString into = Fuzz::WriteFile(QStringLiteral("into.ini"), Fuzz::Bytes(data, size));
    IniFile edit(into, IniFile::Buffered);
    const QString probes[] = {QString::fromUtf8("Ã©"), QString::fromUtf8("KÃ©x Größe"), QString::fromUtf8("Ω → ő"),
                              QStringLiteral("1")};
    QHash<QString, QString> wrote;   // section + '\n' + key (as first found) -> value
    const auto usable = [](const QString& name) { return !name.trimmed().isEmpty() && name == name.trimmed(); };
    std::set<QString> sections;
    int edits = 0;
    for (const QString& section : in.readSections()) {
        // (a second section of a name: writes go to the first)
        if (!usable(section) || edits > 50 || !sections.insert(section.toCaseFolded()).second)
            continue;
        for (const QString& key : in.readSection(section)) {
            if (++edits > 50)
                break;
            if (!usable(key) || key.contains(u'=') || key.startsWith(u'[') || key.startsWith(u';'))
                continue;
            const QString id = section.toCaseFolded() + u'\n' + key.toCaseFolded();
            const QString value = probes[edits % 4];
            FUZZ_CHECK(edit.writeString(section, key, value));
            wrote.insert(id, value);
        }
        const QString id = section.toCaseFolded() + u'\n' + QString::fromUtf8("KÃ©x").toCaseFolded();
        if (!wrote.contains(id) && !in.valueExists(section, QString::fromUtf8("KÃ©x"))) {
            FUZZ_CHECK(edit.writeString(section, QString::fromUtf8("KÃ©x"), probes[0]));
            wrote.insert(id, probes[0]);
        }
    }
    FUZZ_CHECK(edit.updateFile());
    const IniFile back(into, IniFile::Buffered);
    int checked = 0;
    for (const QString& section : edit.readSections())
        for (const QString& key : edit.readSection(section)) {
            if (++checked > 400)
                break;
            const auto it = wrote.constFind(section.toCaseFolded() + u'\n' + key.toCaseFolded());
            const QString expected = it != wrote.cend() ? *it : in.readString(section, key, QStringLiteral("?"));
            FUZZ_CHECK_SAY(back.readString(section, key, QStringLiteral("?")) == expected, section + u'/' + key);
        }
    // An entry is one line: a line break inside a value is written as a blank. (The fresh file is
    // UTF-8: a lone surrogate read from a UTF-16 file becomes the replacement character there.)
    const IniFile written(fresh, IniFile::Buffered);
    for (const QString& section : out.readSections())
        for (const QString& key : out.readSection(section)) {
            QString expected = utf8(out.readString(section, key, QString()));
            expected.replace(u'\r', u' ').replace(u'\n', u' ');
            FUZZ_CHECK_SAY(written.readString(utf8(section), utf8(key), QStringLiteral("?")) == expected,
                           section + u'/' + key);
        }
    return 0;
}
