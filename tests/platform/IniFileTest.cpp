// Ini files: case-insensitive names, value encodings, kept order and foreign lines, atomic writes.
#include "platform/IniFile.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>
#include <vector>

TEST(IniFile, ReadsNamesWithoutRegardToCaseAndDecodesValues)
{
    TestDir dir;
    const QString path = dir.write("a.ini",
                                   "; comment\r\n"
                                   "[FormOptions]\r\n"
                                   "CheckBoxStepWise=1\r\n"
                                   "  EditMedian = 12 \r\n"
                                   "Label9=\"Schwelle : \"\r\n"
                                   "Hex=$FF\r\n"
                                   "Hex2=0x10\r\n"
                                   "Neg=-7\r\n"
                                   "Two=2\r\n"
                                   "Word=abc\r\n"
                                   "Float=1.5\r\n"
                                   "Empty=\r\n"
                                   "[General]\r\n"
                                   "Version=1000\r\n");
    IniFile ini(path);
    EXPECT_TRUE(ini.exists());
    EXPECT_EQ(ini.readString("formoptions", "CHECKBOXSTEPWISE", "x"), "1");
    EXPECT_EQ(ini.readString("FormOptions", "EditMedian", "x"), "12");
    EXPECT_EQ(ini.readString("FormOptions", "Label9", "x"), "Schwelle : ");
    EXPECT_EQ(ini.readString("FormOptions", "Empty", "x"), "");
    EXPECT_EQ(ini.readString("FormOptions", "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.readString("NoSection", "EditMedian", "dflt"), "dflt");

    struct IntCase {
        const char* key;
        int def;
        int expected;
    } ints[] = {{"EditMedian", 0, 12}, {"Hex", 0, 255}, {"Hex2", 0, 16}, {"Neg", 0, -7},
                {"Word", 42, 42},      {"Float", 42, 42}, {"Empty", 42, 42}, {"Missing", 42, 42}};
    for (const IntCase& c : ints)
        EXPECT_EQ(ini.readInteger("FormOptions", c.key, c.def), c.expected) << c.key;

    EXPECT_TRUE(ini.readBool("FormOptions", "Two", false));
    EXPECT_TRUE(ini.readBool("FormOptions", "CheckBoxStepWise", false));
    EXPECT_FALSE(ini.readBool("General", "Missing", false));
    EXPECT_TRUE(ini.readBool("FormOptions", "Word", true));   // not an integer: the default
    EXPECT_FALSE(ini.readBool("FormOptions", "Word", false));

    EXPECT_EQ(ini.readSections(), QStringList({"FormOptions", "General"}));
    EXPECT_EQ(ini.readSection("formoptions").first(), "CheckBoxStepWise");
    EXPECT_TRUE(ini.valueExists("GENERAL", "version"));
    EXPECT_FALSE(ini.valueExists("General", "Other"));
}

TEST(IniFile, IntegerParsingRule)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {{"0", true, 0},         {"+5", true, 5},          {"-2147483648", true, INT_MIN},
                 {"2147483648", false, 0}, {"$7FFFFFFF", true, INT_MAX}, {"$FFFFFFFF", true, -1},
                 {"0XfF", true, 255},    {"-$80000000", true, INT_MIN}, {"-0x1", true, -1},
                 {"-$FFFFFFFF", true, 1},    {"$", false, 0},          {"12a", false, 0},
                 {"1 2", false, 0},      {"", false, 0},           {"٣", false, 0}};
    for (const Case& c : cases) {
        int v = 0;
        EXPECT_EQ(IniFile::parseInteger(QString::fromUtf8(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(IniFile, WritesKeepOrderAndForeignLinesAndReachTheDiskAtOnce)
{
    TestDir dir;
    const QString path = dir.write("b.ini",
                                   "; written by hand\n"
                                   "[FormOptions]\n"
                                   "A=1\n"
                                   "Foreign=keep me\n"
                                   "\n"
                                   "[Other]\n"
                                   "X=y\n");
    IniFile ini(path);
    EXPECT_TRUE(ini.writeString("formoptions", "a", "2"));     // in place, name as it stood
    EXPECT_TRUE(ini.writeInteger("FormOptions", "B", -3));     // after the section's last entry
    EXPECT_TRUE(ini.writeBool("New", "Flag", true));           // a new section at the end
    EXPECT_TRUE(ini.writeString("Other", "Padded", " a b "));  // survives the trimming reader
    EXPECT_TRUE(ini.writeString("Other", "Quoted", "\"q\""));
    EXPECT_TRUE(ini.writeString("Other", "Broken", "/tmp/a\n[General]\r\nEditProgram=Y"));

    EXPECT_EQ(dir.read("b.ini"),
              "; written by hand\n"
              "[FormOptions]\n"
              "A=2\n"
              "Foreign=keep me\n"
              "B=-3\n"
              "\n"
              "[Other]\n"
              "X=y\n"
              "Padded=\" a b \"\n"
              "Quoted=\"\"q\"\"\n"
              "Broken=/tmp/a [General]  EditProgram=Y\n"
              "\n"
              "[New]\n"
              "Flag=1\n");

    IniFile again(path);
    EXPECT_EQ(again.readString("Other", "Padded", ""), " a b ");
    EXPECT_EQ(again.readString("Other", "Quoted", ""), "\"q\"");
    EXPECT_EQ(again.readInteger("FormOptions", "B", 0), -3);

    EXPECT_TRUE(again.deleteKey("FormOptions", "Foreign"));
    EXPECT_TRUE(again.eraseSection("Other"));
    EXPECT_EQ(IniFile(path).readSections(), QStringList({"FormOptions", "New"}));
    EXPECT_FALSE(IniFile(path).valueExists("FormOptions", "Foreign"));
}

TEST(IniFile, WriteThroughSeesOtherWritersAndBufferedWaitsForUpdate)
{
    TestDir dir;
    const QString path = dir.file("c.ini");
    IniFile first(path);
    IniFile second(path);
    ASSERT_TRUE(first.writeString("S", "One", "1"));
    ASSERT_TRUE(second.writeString("S", "Two", "2"));   // must not lose "One"
    EXPECT_EQ(first.readString("S", "Two", ""), "2");
    EXPECT_EQ(IniFile(path).readSection("S"), QStringList({"One", "Two"}));

    IniFile buffered(path, IniFile::Buffered);
    buffered.writeString("S", "Three", "3");
    EXPECT_FALSE(IniFile(path).valueExists("S", "Three"));
    EXPECT_TRUE(buffered.updateFile());
    EXPECT_TRUE(IniFile(path).valueExists("S", "Three"));
}

// A file is decoded in one encoding: one byte that is not UTF-8 makes all of it Windows-1252, so a
// line that happens to be valid UTF-8 reads as that code page too. Lines the program does not change
// go back to the disk byte for byte, changed and new lines in the file's code page.
TEST(IniFile, AFileIsDecodedInOneEncodingAndUnchangedLinesKeepTheirBytes)
{
    TestDir dir;
    const QByteArray original = "[FormLanguage]\r\n"
                                "Size=Gr\xF6\xDF" "e\r\n"
                                "Unit=\xC3\xA9t\xC3\xA9\r\n"   // valid UTF-8, yet Windows-1252 here
                                "; Kommentar \xE4\r\n"
                                "Changed=\xE9t\xE9\r\n";
    const QString path = dir.write("d.ini", original);
    IniFile ini(path);
    EXPECT_EQ(ini.readString("FormLanguage", "Size", ""), QString::fromUtf8("Größe"));
    EXPECT_EQ(ini.readString("FormLanguage", "Unit", ""), QString::fromUtf8("Ã©tÃ©"));
    EXPECT_EQ(ini.readString("FormLanguage", "Changed", ""), QString::fromUtf8("été"));
    ASSERT_TRUE(ini.writeString("FormLanguage", "Changed", QString::fromUtf8("Ära")));
    ASSERT_TRUE(ini.writeString("FormLanguage", "Other", QString::fromUtf8("µ")));
    EXPECT_EQ(dir.read("d.ini"), QByteArray("[FormLanguage]\r\n"
                                            "Size=Gr\xF6\xDF" "e\r\n"
                                            "Unit=\xC3\xA9t\xC3\xA9\r\n"
                                            "; Kommentar \xE4\r\n"
                                            "Changed=\xC4ra\r\n"
                                            "Other=\xB5\r\n"));
    // Read again: nothing was encoded twice.
    IniFile again(path);
    EXPECT_EQ(again.readString("FormLanguage", "Size", ""), QString::fromUtf8("Größe"));
    EXPECT_EQ(again.readString("FormLanguage", "Unit", ""), QString::fromUtf8("Ã©tÃ©"));
    EXPECT_EQ(again.readString("FormLanguage", "Changed", ""), QString::fromUtf8("Ära"));
}

namespace {

// The forms in which ini files come: encoding, byte-order mark, line end.
enum class Form { Utf8, Utf8Bom, Windows1252, Utf16LE, Utf16BE };
QByteArray InForm(const QString& text, Form form)
{
    switch (form) {
    case Form::Utf8:
        return text.toUtf8();
    case Form::Utf8Bom:
        return "\xEF\xBB\xBF" + text.toUtf8();
    case Form::Windows1252:
        return text.toLatin1();   // the texts below hold nothing beyond Latin-1's printable part
    case Form::Utf16LE:
    case Form::Utf16BE: {
        const bool little = form == Form::Utf16LE;
        QByteArray bytes = little ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
        for (const QChar c : text) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            bytes.append(little ? lo : hi).append(little ? hi : lo);
        }
        return bytes;
    }
    }
    return {};
}

ino_t Inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// A file keeps its encoding, its byte-order mark and its line ends when the program writes into it:
// a value written as the file holds it leaves the file alone, a changed and a new line come in the
// file's own form, and every other line stays byte for byte.
TEST(IniFile, AFileKeepsItsFormWhenWrittenInto)
{
    struct Case {
        const char* name;
        Form form;
        const char* end;
        bool lastLineEnded;
    } cases[] = {
        {"UTF-8, LF", Form::Utf8, "\n", true},
        {"UTF-8 with BOM, CR LF", Form::Utf8Bom, "\r\n", true},
        {"Windows-1252, CR LF", Form::Windows1252, "\r\n", true},
        {"Windows-1252, CR LF, last line without its end", Form::Windows1252, "\r\n", false},
        {"UTF-16 LE, CR LF", Form::Utf16LE, "\r\n", true},
        {"UTF-16 BE, LF", Form::Utf16BE, "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString end = QString::fromLatin1(c.end);
        const auto text = [&](const QStringList& lines, bool lastEnded) {
            return lines.join(end) + (lastEnded ? end : QString());
        };
        const QStringList lines = {QString::fromUtf8("; Pfade für Größe_µm"), "[FormOptions]",
                                   QString::fromUtf8("  EditResultFile = /daten/Größe_µm/ergebnis.xlsx "),
                                   "EditRelThresCol=0,8", "EditMedian=3"};
        TestDir dir;
        const QString path = dir.write("f.ini", InForm(text(lines, c.lastLineEnded), c.form));
        const QByteArray original = dir.read("f.ini");
        const ino_t inode = Inode(path);

        // Nothing changed: the file is not even written.
        IniFile buffered(path, IniFile::Buffered);
        EXPECT_EQ(buffered.readString("FormOptions", "EditResultFile", ""),
                  QString::fromUtf8("/daten/Größe_µm/ergebnis.xlsx"));
        EXPECT_TRUE(buffered.writeString("FormOptions", "editresultfile",
                                         QString::fromUtf8("/daten/Größe_µm/ergebnis.xlsx")));
        EXPECT_TRUE(buffered.writeString("FormOptions", "EditRelThresCol", "0,8"));
        EXPECT_TRUE(buffered.writeInteger("FormOptions", "EditMedian", 3));
        // Nor is it for a value changed and set back before the file is written.
        EXPECT_TRUE(buffered.writeString("FormOptions", "EditResultFile", "/anders"));
        EXPECT_TRUE(buffered.writeString("FormOptions", "EditResultFile",
                                         QString::fromUtf8("/daten/Größe_µm/ergebnis.xlsx")));
        EXPECT_TRUE(buffered.updateFile());
        EXPECT_EQ(dir.read("f.ini"), original);
        EXPECT_EQ(Inode(path), inode) << "the file was written";
        IniFile through(path);
        EXPECT_TRUE(through.writeString("FormOptions", "EditMedian", "3"));
        EXPECT_EQ(Inode(path), inode) << "the file was written";

        // A changed value and a new key: in the file's form, the other lines as they were.
        ASSERT_TRUE(through.writeString("FormOptions", "EditMedian", QString::fromUtf8("5 µm")));
        ASSERT_TRUE(through.writeString("FormOptions", "EditResultFileDetail", QString::fromUtf8("/daten/Müller.txt")));
        QStringList changed = lines;
        changed[4] = QString::fromUtf8("EditMedian=5 µm");
        changed << QString::fromUtf8("EditResultFileDetail=/daten/Müller.txt");
        EXPECT_EQ(dir.read("f.ini"), InForm(text(changed, true), c.form));
        IniFile again(path);
        EXPECT_EQ(again.readString("FormOptions", "EditMedian", ""), QString::fromUtf8("5 µm"));
        EXPECT_EQ(again.readString("FormOptions", "EditResultFileDetail", ""), QString::fromUtf8("/daten/Müller.txt"));
        // Set back to the value first read: the file gets that line as it was.
        ASSERT_TRUE(through.writeString("FormOptions", "EditMedian", "3"));
        EXPECT_EQ(dir.read("f.ini"), InForm(text(lines + QStringList{changed.last()}, true), c.form));
    }
}

// Option files as they come from Windows PCs: a line written into them reads back as written, and the
// file keeps its form. A Windows-1252 file takes a key whose bytes in that code page happen to form
// UTF-8 ("KÃ©x" is C3 A9 there, "é" in UTF-8); a UTF-16 file with a stray last byte (an odd size, as
// an 8-bit line end appended to it leaves it) takes lines after its text, the stray byte staying last.
TEST(IniFile, OptionFilesFromWindowsTakeLinesThatReadBackAsWritten)
{
    struct Case {
        const char* file;
        Form form;
        QByteArray after;   // what follows the text
        QString text;       // the file's text
        QString written;    // its text after the saves
    } cases[] = {
        {"windows1252.ini", Form::Windows1252, QByteArray(),
         QString::fromUtf8("; Einstellungen für Größe\r\n[FormOptions]\r\nEditProgram=VXKQ001\r\n"
                           "EditResultFile=C:\\Daten\\Maße.txt\r\nComboBoxMeasureUnit=1\r\n"),
         QString::fromUtf8("; Einstellungen für Größe\r\n[FormOptions]\r\nEditProgram=VXKQ001\r\n"
                           "EditResultFile=C:\\Daten\\Maße.txt\r\nComboBoxMeasureUnit=1\r\nKÃ©x=Ã©\r\n"
                           "EditMedian=5\r\n")},
        {"utf16-odd-byte.ini", Form::Utf16LE, QByteArray("\n"),
         QString::fromUtf8("[FormOptions]\r\nEditProgram=VXKQ001\r\nEditResultFile=C:\\Daten\\Größe.txt\r\n"
                           "EditMedian=3\r\n"),
         QString::fromUtf8("[FormOptions]\r\nEditProgram=VXKQ001\r\nEditResultFile=C:\\Daten\\Größe.txt\r\n"
                           "EditMedian=5\r\nKÃ©x=Ã©\r\n")},
    };
    const QString key = QString::fromUtf8("KÃ©x"), value = QString::fromUtf8("Ã©");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TestDir dir;
        const QString path = dir.file(c.file);
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELVANE_SOURCE_DIR "/tests/data/ini/") + c.file, path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_EQ(dir.read(c.file), InForm(c.text, c.form) + c.after);
        const QString resultFile = IniFile(path).readString("FormOptions", "EditResultFile", "");

        // Saves one after another: each reads back, and the file takes the new lines once.
        for (int save = 0; save < 3; ++save) {
            SCOPED_TRACE(save);
            IniFile ini(path, IniFile::Buffered);
            ASSERT_TRUE(ini.writeString("FormOptions", key, value));
            ASSERT_TRUE(ini.writeInteger("FormOptions", "EditMedian", 5));
            ASSERT_TRUE(ini.updateFile());
            const IniFile again(path);
            EXPECT_EQ(again.readString("FormOptions", key, "?"), value);
            EXPECT_EQ(again.readInteger("FormOptions", "EditMedian", -1), 5);
            EXPECT_EQ(again.readString("FormOptions", "EditProgram", ""), QStringLiteral("VXKQ001"));
            EXPECT_EQ(again.readString("FormOptions", "EditResultFile", ""), resultFile);
            EXPECT_EQ(again.readSection("FormOptions").size(), c.written.count(u'=')) ;
            EXPECT_EQ(dir.read(c.file), InForm(c.written, c.form) + c.after);
        }
    }
}

// The form of a file that does not say it: plain ASCII with CR LF comes from Windows and takes
// changed lines in its code page; with LF, and a new file, UTF-8.
TEST(IniFile, AnAsciiFileTakesTheEncodingItsLineEndsSuggest)
{
    TestDir dir;
    struct Case {
        const char* name;
        QByteArray original;
        QByteArray expected;
    } cases[] = {
        {"crlf.ini", "[S]\r\nA=1\r\n", "[S]\r\nA=\xC4\r\n"},
        {"lf.ini", "[S]\nA=1\n", "[S]\nA=\xC3\x84\n"},
        {"new.ini", QByteArray(), "[S]\nA=\xC3\x84\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.original.isNull() ? dir.file(c.name) : dir.write(c.name, c.original);
        ASSERT_TRUE(IniFile(path).writeString("S", "A", QString::fromUtf8("Ä")));
        EXPECT_EQ(dir.read(c.name), c.expected);
    }
}

// A Windows-1252 file that must take a character its code page has not, or whose bytes would then be
// read as UTF-8 (an ASCII file from Windows taking "Ã©"): the whole file becomes UTF-16 (with its
// byte-order mark and its line ends), never a file of two encodings nor one that reads back otherwise.
TEST(IniFile, TextTheCodePageCannotCarryTurnsTheWholeFileIntoUtf16)
{
    struct Case {
        const char* name;
        QByteArray original;
        QString value;
        QString written;
    } cases[] = {
        {"a character the code page lacks", "; Gr\xF6\xDF" "e\r\n[S]\r\nA=\xB5m\r\nB=1\r\n", QString::fromUtf8("Ω → ő"),
         QString::fromUtf8("; Größe\r\n[S]\r\nA=µm\r\nB=Ω → ő\r\n")},
        {"bytes that would be UTF-8", "[S]\r\nA=m\r\nB=1\r\n", QString::fromUtf8("Ã©"),
         QString::fromUtf8("[S]\r\nA=m\r\nB=Ã©\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const QString path = dir.write("w.ini", c.original);
        ASSERT_TRUE(IniFile(path).writeString("S", "B", c.value));
        EXPECT_EQ(dir.read("w.ini"), InForm(c.written, Form::Utf16LE));
        IniFile again(path);
        EXPECT_EQ(again.readString("S", "B", ""), c.value);
    }
}

TEST(IniFile, FailedWriteIsReportedAndKeepsTheValueInMemory)
{
    TestDir dir;
    IniFile ini(dir.file("no/such/folder/x.ini"));
    EXPECT_FALSE(ini.writeString("S", "A", "2"));
    EXPECT_EQ(ini.readString("S", "A", ""), "2");
    EXPECT_FALSE(QFileInfo::exists(dir.file("no/such/folder/x.ini")));
}

TEST(IniFile, MissingFileReadsDefaultsAndIsMadeOnFirstWrite)
{
    TestDir dir;
    IniFile ini(dir.file("new.ini"));
    EXPECT_FALSE(ini.exists());
    EXPECT_EQ(ini.readInteger("S", "K", 5), 5);
    EXPECT_FALSE(ini.sectionExists("S"));
    EXPECT_TRUE(ini.writeBool("S", "K", false));
    EXPECT_TRUE(ini.exists());
    EXPECT_EQ(dir.read("new.ini"), "[S]\nK=0\n");
}

namespace {

// The ini rules spelled out as a plain scan over the lines: the first section of a name, the first
// key of a name within it, compared without regard to case. The oracle for the indexed lookups.
struct LiteralIni {
    struct Line {
        int kind = 0;   // 0 other, 1 section, 2 entry
        QString name, value;
        bool written = false;   // made by a write (no text of its own as read)
        QString raw;
    };
    std::vector<Line> lines;

    static bool same(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }
    int section(const QString& name) const
    {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == 1 && same(lines[i].name, name))
                return static_cast<int>(i);
        return -1;
    }
    int end(int s) const
    {
        std::size_t i = static_cast<std::size_t>(s) + 1;
        while (i < lines.size() && lines[i].kind != 1)
            ++i;
        return static_cast<int>(i);
    }
    int key(int s, const QString& name) const
    {
        if (s < 0)
            return -1;
        for (int i = s + 1; i < end(s); ++i)
            if (lines[static_cast<std::size_t>(i)].kind == 2 && same(lines[static_cast<std::size_t>(i)].name, name))
                return i;
        return -1;
    }
    QString read(const QString& s, const QString& k) const
    {
        const int i = key(section(s), k);
        return i < 0 ? QStringLiteral("<none>") : lines[static_cast<std::size_t>(i)].value;
    }
    QStringList keys(const QString& name) const
    {
        QStringList out;
        const int s = section(name);
        if (s >= 0)
            for (int i = s + 1; i < end(s); ++i)
                if (lines[static_cast<std::size_t>(i)].kind == 2)
                    out << lines[static_cast<std::size_t>(i)].name;
        return out;
    }
    void write(const QString& sectionName, const QString& keyName, const QString& value)
    {
        int s = section(sectionName);
        if (s < 0) {
            if (!lines.empty() && !lines.back().raw.trimmed().isEmpty())
                lines.push_back({});
            lines.push_back({1, sectionName, {}, true, {}});
            s = static_cast<int>(lines.size()) - 1;
        }
        const int k = key(s, keyName);
        if (k >= 0) {
            lines[static_cast<std::size_t>(k)].value = value;
            lines[static_cast<std::size_t>(k)].raw.clear();
            lines[static_cast<std::size_t>(k)].written = true;
            return;
        }
        int at = end(s);
        while (at - 1 > s && lines[static_cast<std::size_t>(at - 1)].kind == 0
               && lines[static_cast<std::size_t>(at - 1)].raw.trimmed().isEmpty())
            --at;
        lines.insert(lines.begin() + at, Line{2, keyName, value, true, {}});
    }
    void erase(const QString& name)
    {
        const int s = section(name);
        if (s >= 0)
            lines.erase(lines.begin() + s, lines.begin() + end(s));
    }
    void remove(const QString& sectionName, const QString& keyName)
    {
        const int k = key(section(sectionName), keyName);
        if (k >= 0)
            lines.erase(lines.begin() + k);
    }
    QString text() const
    {
        QString out;
        for (const Line& l : lines)
            out += (!l.written ? l.raw : l.kind == 1 ? u'[' + l.name + u']' : l.name + u'=' + l.value) + u'\n';
        return out;
    }
};

}  // namespace

TEST(IniFile, IndexedLookupsAgreeWithALiteralScanThroughWritesAndDeletes)
{
    // Few names in many spellings: duplicate sections and keys, letters whose case folding is not
    // plain ASCII (sharp s, final sigma, Kelvin sign, dotted and dotless i, a letter beyond the BMP).
    const QStringList pieces = {"a", "A", "b", "B", QStringLiteral("ß"), QStringLiteral("ẞ"), QStringLiteral("σ"),
                                QStringLiteral("Σ"), QStringLiteral("ς"), QStringLiteral("\u212A"), "k", "K",
                                QStringLiteral("İ"), "i", QStringLiteral("ı"), QStringLiteral("é"), QStringLiteral("É"),
                                QString::fromUcs4(U"\U00010400"), QString::fromUcs4(U"\U00010428")};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        auto name = [&] {
            QString s;
            for (int i = 0, n = 1 + pick(2); i < n; ++i)
                s += pieces[pick(pieces.size())];
            return s;
        };
        LiteralIni model;
        QString file;
        for (int i = 0, n = 50 + pick(400); i < n; ++i) {
            LiteralIni::Line line;
            const int kind = pick(10);
            if (kind == 0) {
                line.raw = u'[' + name() + u']';
                line.kind = 1;
                line.name = line.raw.mid(1, line.raw.size() - 2);
            } else if (kind == 1) {
                line.raw = pick(2) ? QStringLiteral("; note") : QString();
            } else {
                line.kind = 2;
                line.name = name();
                line.value = QString::number(i);
                line.raw = line.name + u'=' + line.value;
            }
            model.lines.push_back(line);
            file += line.raw + u'\n';
        }
        TestDir dir;
        const QString path = dir.write("r.ini", file.toUtf8());
        IniFile ini(path, seed % 4 ? IniFile::Buffered : IniFile::WriteThrough);
        for (int step = 0; step < 150; ++step) {
            const QString section = name(), key = name(), value = QStringLiteral("v%1").arg(step);
            switch (pick(8)) {
            case 0:
            case 1:
                ASSERT_TRUE(ini.writeString(section, key, value));
                model.write(section, key, value);
                break;
            case 2:
                ASSERT_TRUE(ini.deleteKey(section, key));
                model.remove(section, key);
                break;
            case 3:
                if (pick(4) == 0) {
                    ASSERT_TRUE(ini.eraseSection(section));
                    model.erase(section);
                }
                break;
            default:
                break;
            }
            for (int q = 0; q < 40; ++q) {
                const QString s = name(), k = name();
                ASSERT_EQ(ini.readString(s, k, QStringLiteral("<none>")).toStdString(), model.read(s, k).toStdString())
                    << "[" << s.toStdString() << "] " << k.toStdString() << " at step " << step;
                ASSERT_EQ(ini.sectionExists(s), model.section(s) >= 0) << s.toStdString();
                ASSERT_EQ(ini.valueExists(s, k), model.key(model.section(s), k) >= 0);
            }
            const QString s = name();
            ASSERT_EQ(ini.readSection(s).join(u'|').toStdString(), model.keys(s).join(u'|').toStdString());
        }
        EXPECT_EQ(ini.text().toStdString(), model.text().toStdString());
    }
}
