// Helpers: version strings, temporary file names, the tolerant number parser and one-value ini access.
#include "platform/Paths.h"
#include "platform/VersionTable.h"
#include "settings/Versioninfo.h"
#include "settings/Vxutil_core.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const char* const kVersionNames[] = {"CompanyName",      "FileDescription",  "FileVersion",
                                     "InternalName",     "LegalCopyright",   "LegalTrademarks",
                                     "OriginalFilename", "ProductName",      "ProductVersion",
                                     "Comments"};

VersionTable TestTable(const QString& productName)
{
    VersionTable t;
    for (int i = 0; i < 10; ++i)
        t.strings.insert(kVersionNames[i], QString("v%1-").arg(i) + kVersionNames[i]);
    t.strings.insert("ProductName", productName);
    return t;
}

unsigned ModeBits(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return ~0u;
    return st.st_mode & 0777u;
}

// Points the program folder and the version table elsewhere and restores both afterwards.
class ProgramFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        Paths::SetProgramFolderForTesting(QString());
        Version::ResetForTesting();
    }
    TestDir dir;
};

// Points TEMP at the test's own folder and restores it afterwards.
class TempFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hadTemp = qEnvironmentVariableIsSet("TEMP");
        m_oldTemp = qgetenv("TEMP");
        qputenv("TEMP", dir.path().toLocal8Bit());
    }
    void TearDown() override
    {
        if (m_hadTemp)
            qputenv("TEMP", m_oldTemp);
        else
            qunsetenv("TEMP");
    }
    TestDir dir;

private:
    bool m_hadTemp = false;
    QByteArray m_oldTemp;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Version strings

TEST_F(ProgramFixture, VerInfoReadsTheProgramsOwnStringsByIndex)
{
    VersionTable table = TestTable("PVTest");
    // Another translation entry: the key prefix must follow it.
    table.language = 0x0409;
    table.codePage = 0x04B0;
    Version::SetForTesting(table);

    const VerInfo own(Paths::ProgramFile());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(own.GetVerInfo(i), table.strings.value(kVersionNames[i])) << i;
    EXPECT_EQ(own.GetVerInfo(10), table.strings.value("FileVersion"));
    EXPECT_EQ(own.GetVerInfo(-1), table.strings.value("FileVersion"));
    EXPECT_EQ(own.CompanyName, "v0-CompanyName");
    EXPECT_EQ(own.Comments, "v9-Comments");

    // A file that does not exist stands for the program.
    const VerInfo missing(dir.file("nothing.exe"));
    const VerInfo empty(QString{});
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(missing.GetVerInfo(i), own.GetVerInfo(i)) << i;
        EXPECT_EQ(empty.GetVerInfo(i), own.GetVerInfo(i)) << i;
    }
    EXPECT_EQ(FileVersionString(dir.file("nothing.exe")), "v2-FileVersion");
    EXPECT_EQ(FileVersionString(Paths::ProgramFile()), "v2-FileVersion");

    // The program reached through another spelling of its path is still the program.
    const QString other = QFileInfo(Paths::ProgramFile()).absolutePath() + "/./"
                          + QFileInfo(Paths::ProgramFile()).fileName();
    EXPECT_EQ(VerInfo(other).ProductName, "PVTest");
}

TEST_F(ProgramFixture, VerInfoOfAnotherFileIsEmpty)
{
    Version::SetForTesting(TestTable("PVTest"));
    const QString file = dir.write("other.exe", "MZ not a program of ours");
    const VerInfo info(file);
    for (int i = -1; i <= 10; ++i)
        EXPECT_EQ(info.GetVerInfo(i), QString()) << i;
    EXPECT_EQ(FileVersionString(file), QString());
    // A folder is no file: the program's own strings.
    EXPECT_EQ(FileVersionString(dir.path()), "v2-FileVersion");
}

TEST_F(ProgramFixture, VersionDataWithoutTranslationOrKeyGivesEmptyStrings)
{
    VersionTable table = TestTable("PVTest");
    const QMap<QString, QString> raw = table.rawData();
    const QString prefix = "\\StringFileInfo\\040704E4";
    EXPECT_EQ(VerInfo::GetVersionKey(raw, prefix, "ProductName"), "PVTest");
    EXPECT_EQ(VerInfo::GetVersionKey(raw, prefix, "NoSuchName"), "");
    EXPECT_EQ(VerInfo::GetVersionKey(raw, "\\StringFileInfo\\040904B0", "ProductName"), "");

    // A table whose strings lack some names gives those empty.
    table.strings.remove("Comments");
    table.strings.remove("FileVersion");
    Version::SetForTesting(table);
    const VerInfo own(Paths::ProgramFile());
    EXPECT_EQ(own.Comments, "");
    EXPECT_EQ(own.GetVerInfo(42), "");
    EXPECT_EQ(own.ProductName, "PVTest");
}

// ---------------------------------------------------------------------------------------------------
// Temporary file names

TEST_F(TempFixture, TempFileNameTakesTheFirstFreeNumberInThePrivateFolder)
{
    const QString first = TempFileName("VXPVC", "ini");
    ASSERT_FALSE(first.isEmpty());
    const QFileInfo info(first);
    EXPECT_EQ(info.fileName(), "VXPVC0.ini");
    // Made empty at once, readable by this user only.
    EXPECT_TRUE(info.isFile());
    EXPECT_EQ(info.size(), 0);
    EXPECT_EQ(ModeBits(first), 0600u);

    // The folder is the private one, inside TEMP, closed to everybody else.
    const QString folder = info.absolutePath();
    EXPECT_EQ(folder, Paths::PrivateTempFolder());
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    EXPECT_EQ(ModeBits(folder), 0700u);

    // "ini" and ".ini" name the same file.
    ASSERT_TRUE(QFile::remove(first));
    EXPECT_EQ(TempFileName("VXPVC", ".ini"), first);

    // With 0 and 1 taken the next is 2.
    QFile taken(folder + "/VXPVC1.ini");
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    EXPECT_EQ(QFileInfo(TempFileName("VXPVC", "ini")).fileName(), "VXPVC2.ini");
    EXPECT_EQ(QFileInfo(TempFileName("VXPVC", "ini")).fileName(), "VXPVC3.ini");

    // Another prefix starts at 0; an empty extension gives a name without one.
    EXPECT_EQ(QFileInfo(TempFileName("sSHAtmp", "ini")).fileName(), "sSHAtmp0.ini");
    EXPECT_EQ(QFileInfo(TempFileName("sSHAtmp", "")).fileName(), "sSHAtmp0");
}

TEST_F(TempFixture, TempFileNameNeverFollowsALinkPlantedUnderTheName)
{
    const QString folder = Paths::PrivateTempFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QString target = dir.file("victim.ini");
    ASSERT_TRUE(QFile::link(target, folder + "/VXPVC0.ini"));   // dangling link
    EXPECT_EQ(QFileInfo(TempFileName("VXPVC", "ini")).fileName(), "VXPVC1.ini");
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(TempFixture, TempFileNameIsEmptyWhenNoPrivateFolderCanBeMade)
{
    const QString blocker = dir.write("plain-file", "x");
    qputenv("TEMP", (blocker + "/sub").toLocal8Bit());
    EXPECT_EQ(TempFileName("VXPVC", "ini"), QString());
}

// ---------------------------------------------------------------------------------------------------
// Tolerant number parser

TEST(StrToFloatTolerant, AcceptsPointOrCommaUnderEitherLocaleSeparator)
{
    const double kDefault = 7;
    const struct {
        const char* text;
        double result;
        bool error;
    } cases[] = {
        {"-2,25", -2.25, false},
        {"3,5", 3.5, false},
        {"3.5", 3.5, false},
        {"42", 42, false},
        {"+4", 4, false},
        {"1.000", 1, false},   // never read as a group separator
        {"1,000", 1, false},
        {",5", 0.5, false},
        {"5.", 5, false},
        {"", kDefault, true},
        {"-", kDefault, true},
        {"--3", kDefault, true},
        {"3-", kDefault, true},
        {"1.2.3", kDefault, true},
        {"1e5", kDefault, true},
        {" 3", kDefault, true},
        {"3 ", kDefault, true},
        {"1.5,2", kDefault, true},
        {"abc", kDefault, true},
        {"inf", kDefault, true},
        {"3;5", kDefault, true},
    };

    const QLocale saved;
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QLocale::setDefault(locale);
        ASSERT_EQ(QLocale().decimalPoint(), locale.decimalPoint());
        for (const auto& c : cases) {
            SCOPED_TRACE(locale.name().toStdString() + " [" + c.text + "]");
            bool error = !c.error;
            EXPECT_EQ(StrToFloatTolerant(c.text, kDefault, &error), c.result);
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(StrToFloatTolerant(c.text, kDefault, nullptr), c.result);
        }
        bool error = false;
        EXPECT_EQ(StrToFloatTolerant(QString(400, QLatin1Char('9')), kDefault, &error), kDefault);
        EXPECT_TRUE(error);
    }
    QLocale::setDefault(saved);
}

// ---------------------------------------------------------------------------------------------------
// Ini access

TEST_F(ProgramFixture, IniReadsGiveTheValueOrTheDefault)
{
    const QString path = dir.write("opt.ini",
                                   "[FormOptions]\n"
                                   "CheckBoxA=1\n"
                                   "Two=2\n"
                                   "Zero=0\n"
                                   "Word=abc\n"
                                   "Name=Hello\n");
    const struct {
        const char* key;
        const char* section;
        bool def;
        bool result;
    } bools[] = {
        {"CheckBoxA", "FormOptions", false, true},
        {"CHECKBOXA", "formoptions", false, true},
        {"Two", "FormOptions", false, true},
        {"Zero", "FormOptions", true, false},
        {"Word", "FormOptions", true, true},
        {"Word", "FormOptions", false, false},
        {"Missing", "FormOptions", true, true},
        {"CheckBoxA", "Other", false, false},
        {"CheckBoxA", "", false, false},   // an empty section is not replaced when reading
    };
    for (const auto& c : bools) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        bool error = true;
        EXPECT_EQ(IniReadBool(c.key, c.section, path, c.def, &error), c.result);
        EXPECT_FALSE(error);
    }

    bool error = true;
    EXPECT_EQ(IniReadString("name", "FORMOPTIONS", path, "d", &error), "Hello");
    EXPECT_FALSE(error);
    error = true;
    EXPECT_EQ(IniReadString("Missing", "FormOptions", path, "d", &error), "d");
    EXPECT_FALSE(error);
    error = true;
    EXPECT_EQ(IniReadString("Name", "FormOptions", dir.file("absent.ini"), "d", &error), "d");
    EXPECT_FALSE(error);
    EXPECT_EQ(IniReadString("Name", "FormOptions", path, "d"), "Hello");

    // A bare name is looked for in the program folder.
    Paths::SetProgramFolderForTesting(dir.path());
    EXPECT_EQ(IniReadString("Name", "FormOptions", "opt.ini", "d", nullptr), "Hello");
    EXPECT_TRUE(IniReadBool("Two", "FormOptions", "opt.ini", false, nullptr));
}

TEST_F(ProgramFixture, IniWriteBoolWritesAtOnceAndPutsEmptySectionsIntoProgram)
{
    const QString path = dir.file("w.ini");
    EXPECT_EQ(IniWriteBool("Flag", true, "", path), path);
    EXPECT_EQ(IniWriteBool("Off", false, "Section", path), path);
    EXPECT_EQ(IniFile(path).readString("Program", "Flag", "x"), "1");
    EXPECT_EQ(IniFile(path).readString("Section", "Off", "x"), "0");
    EXPECT_TRUE(IniReadBool("flag", "PROGRAM", path, false));
    bool error = true;
    EXPECT_FALSE(IniReadBool("Flag", "", path, false, &error));
    EXPECT_FALSE(error);

    EXPECT_EQ(IniWriteBool("Flag", false, "Program", path), path);
    EXPECT_FALSE(IniReadBool("Flag", "Program", path, true));

    // A file that cannot be written gives "".
    EXPECT_EQ(IniWriteBool("Flag", true, "Program", dir.file("no-such-folder/w.ini")), QString());

    // The empty name goes to the program's ini file.
    Paths::SetProgramFolderForTesting(dir.path());
    Version::SetForTesting(TestTable("PVTest"));
    EXPECT_EQ(IniWriteBool("Flag", true, "", ""), dir.path() + "/PVTest.ini");
    EXPECT_TRUE(IniReadBool("Flag", "Program", "PVTest.ini", false));
}

TEST_F(ProgramFixture, OpenIniFileResolvesTheName)
{
    Paths::SetProgramFolderForTesting(dir.path());
    const QString programIni =
        dir.path() + "/" + QFileInfo(Paths::ProgramFile()).completeBaseName() + ".ini";
    const struct {
        const char* product;
        QString file;
        QString resolved;
    } cases[] = {
        {"PVTest", "", dir.path() + "/PVTest.ini"},
        {"", "", programIni},
        {"PVTest", "PVGeneral.ini", dir.path() + "/PVGeneral.ini"},
        {"PVTest", "/somewhere/else/x.ini", "/somewhere/else/x.ini"},
        {"PVTest", "sub/x.ini", "sub/x.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " [" + c.file.toStdString() + "]");
        Version::SetForTesting(TestTable(c.product));
        IniAccess access;
        access.Ini = std::make_unique<IniFile>("/stale.ini");
        EXPECT_TRUE(OpenIniFile(c.file, "Sec", "Key", access));
        ASSERT_NE(access.Ini, nullptr);
        EXPECT_EQ(access.FileName, c.resolved);
        EXPECT_EQ(access.Ini->fileName(), c.resolved);
        EXPECT_EQ(access.Section, "Sec");
        EXPECT_EQ(access.Key, "Key");
    }
}

// ---------------------------------------------------------------------------------------------------
// File names of the options

TEST(CheckFilePath, WindowsPathsAndMissingFoldersCannotBeUsed)
{
    TestDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("Messungen"));
    struct Case {
        QString file;
        QString relativeTo;
        PathProblem expected;
    } cases[] = {
        {QString::fromUtf8("C:\\Messungen\\Größe_µm\\Ergebnis.xlsx"), {}, PathProblem::WindowsPath},
        {QString::fromUtf8("\\\\server\\share\\Müller\\Detail.txt"), {}, PathProblem::WindowsPath},
        {"Messungen\\Ergebnis.txt", dir.path(), PathProblem::WindowsPath},
        {"d:Ergebnis.txt", {}, PathProblem::WindowsPath},
        {"C:/Messungen/Ergebnis.xlsx", {}, PathProblem::WindowsPath},
        {dir.file("kein/Ordner/Ergebnis.txt"), {}, PathProblem::MissingFolder},
        {"kein/Ergebnis.txt", dir.path(), PathProblem::MissingFolder},
        {dir.file("Messungen/Ergebnis.txt"), {}, PathProblem::None},
        {"Messungen/Ergebnis.txt", dir.path(), PathProblem::None},
        {dir.file("a:b.txt"), {}, PathProblem::None},
        {"Ergebnis.txt", {}, PathProblem::None},
        {"", {}, PathProblem::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckFilePath(c.file, c.relativeTo), c.expected) << c.file.toStdString();
    EXPECT_EQ(FolderOfPath("kein/Ergebnis.txt", dir.path()), dir.file("kein"));
}

