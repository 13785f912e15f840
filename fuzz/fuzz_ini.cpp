// The ini reader: any bytes read as an ini file. What was read, written into a new file and read back,
// gives the same sections, keys and values; an integer value survives its own write.
#include "fuzz/FuzzTarget.h"
#include "platform/IniFile.h"

#include <QFile>

FUZZ_TARGET(ini)
{
    const QString file = Fuzz::WriteFile(QStringLiteral("in.ini"), Fuzz::Bytes(data, size));
    const IniFile in(file, IniFile::Buffered);

    // The text as the reader would write it reads back as itself.
    const QString text = in.text();
    const QString again = Fuzz::WriteFile(QStringLiteral("again.ini"), text.toUtf8());
    const IniFile reread(again, IniFile::Buffered);
    FUZZ_CHECK_SAY(reread.text() == text, text);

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
    const IniFile written(fresh, IniFile::Buffered);
    for (const QString& section : out.readSections())
        for (const QString& key : out.readSection(section))
            FUZZ_CHECK_SAY(written.readString(section, key, QStringLiteral("?")) == out.readString(section, key, QString()),
                           section + u'/' + key);
    return 0;
}
