// Ini files: case-insensitive names, value encodings, kept order and foreign lines, atomic writes.
#include "platform/IniFile.h"
#include "tests/support/TempDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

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

// One byte that is not UTF-8 decodes its own line as Windows-1252 and no other; lines the program
// does not change go back to the disk byte for byte, changed and new lines as UTF-8.
TEST(IniFile, EachLineIsDecodedByItselfAndUnchangedLinesKeepTheirBytes)
{
    TestDir dir;
    const QByteArray original = "[FormLanguage]\r\n"
                                "Size=Gr\xF6\xDF" "e\r\n"                  // Windows-1252
                                "Unit=\xC2\xB5m\r\n"                          // UTF-8
                                "; Kommentar \xE4\r\n"
                                "Changed=\xE9t\xE9\r\n";
    const QString path = dir.write("d.ini", original);
    IniFile ini(path);
    EXPECT_EQ(ini.readString("FormLanguage", "Size", ""), QString::fromUtf8("Größe"));
    EXPECT_EQ(ini.readString("FormLanguage", "Unit", ""), QString::fromUtf8("µm"));
    EXPECT_EQ(ini.readString("FormLanguage", "Changed", ""), QString::fromUtf8("été"));
    ASSERT_TRUE(ini.writeString("FormLanguage", "Changed", QString::fromUtf8("Ära")));
    ASSERT_TRUE(ini.writeString("FormLanguage", "Other", QString::fromUtf8("µ")));
    EXPECT_EQ(dir.read("d.ini"), QByteArray("[FormLanguage]\n"
                                            "Size=Gr\xF6\xDF" "e\n"
                                            "Unit=\xC2\xB5m\n"
                                            "; Kommentar \xE4\n"
                                            "Changed=\xC3\x84ra\n"
                                            "Other=\xC2\xB5\n"));
    // Read again: nothing was encoded twice.
    IniFile again(path);
    EXPECT_EQ(again.readString("FormLanguage", "Size", ""), QString::fromUtf8("Größe"));
    EXPECT_EQ(again.readString("FormLanguage", "Unit", ""), QString::fromUtf8("µm"));
    EXPECT_EQ(again.readString("FormLanguage", "Changed", ""), QString::fromUtf8("Ära"));
}

TEST(IniFile, Utf16FilesWithAByteOrderMarkAreRead)
{
    const QString text = QString::fromUtf8("[Options]\r\nName=Größe µm\r\nValue=7\r\n");
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "UTF-16LE" : "UTF-16BE");
        QByteArray bytes = little ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
        for (const QChar c : text) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            bytes.append(little ? lo : hi).append(little ? hi : lo);
        }
        TestDir dir;
        IniFile ini(dir.write("u.ini", bytes));
        EXPECT_EQ(ini.readString("Options", "Name", ""), QString::fromUtf8("Größe µm"));
        EXPECT_EQ(ini.readInteger("Options", "Value", 0), 7);
        ASSERT_TRUE(ini.writeInteger("Options", "Value", 8));
        EXPECT_EQ(dir.read("u.ini"), QByteArray("[Options]\nName=Gr\xC3\xB6\xC3\x9F" "e \xC2\xB5m\nValue=8\n"));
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
