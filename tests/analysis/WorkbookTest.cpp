// The number text of the result files, the .xlsx layer and TExcelOLE on top of it. Workbooks are
// checked with a second reader (openpyxl), and workbooks that openpyxl wrote are appended to.
#include "analysis/Excelole.h"
#include "platform/Numbers.h"
#include "platform/Workbook.h"

#include "tests/analysis/Openpyxl.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <limits>

namespace {

const QString kSheetName = QStringLiteral("Tabelle1");

TEST(FloatToStrTest, GeneralFormatWith15DigitsUnderCAndGermanLocale)
{
    struct Case {
        double value;
        const char* c;
        const char* german;
    };
    const Case cases[] = {
        {0.5, "0.5", "0,5"},
        {-1.0, "-1", "-1"},
        {0.0, "0", "0"},
        {1234567.0, "1234567", "1234567"},            // never a group separator
        {1.0 / 3.0, "0.333333333333333", "0,333333333333333"},
        {2.0 / 3.0, "0.666666666666667", "0,666666666666667"},
        {0.1 + 0.2, "0.3", "0,3"},                   // rounded to 15 digits
        {123.456, "123.456", "123,456"},
        {0.0001, "0.0001", "0,0001"},
        {0.00001, "1E-5", "1E-5"},
        {-2.5e-7, "-2.5E-7", "-2,5E-7"},
        {999999999999999.0, "999999999999999", "999999999999999"},
        {1e15, "1E15", "1E15"},
        {999999999999999.9, "1E15", "1E15"},          // the rounding carries into the exponent
        {1.5e20, "1.5E20", "1,5E20"},
        {1e20, "1E20", "1E20"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN"},
        {std::numeric_limits<double>::infinity(), "INF", "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF", "-INF"},
    };
    const QLocale german(QLocale::German, QLocale::Germany);
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToStr(c.value, QLocale::c()), QString::fromLatin1(c.c)) << c.c;
        EXPECT_EQ(FloatToStr(c.value, german), QString::fromLatin1(c.german)) << c.german;
    }
    QLocale::setDefault(german);
    EXPECT_EQ(FloatToStr(0.5), QStringLiteral("0,5"));
    QLocale::setDefault(QLocale::c());
}

// A workbook written by openpyxl: a first sheet with a bold header, shared strings and a formula,
// and "Tabelle1" with three filled rows.
QString OpenpyxlWorkbook(const TestDir& dir, const QString& name, bool withTabelle1 = true)
{
    static const QString script = QStringLiteral(R"PY(
import sys, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Übersicht"
ws["A1"] = "Kopf"
ws["A1"].font = Font(bold=True)
ws["A2"] = 2
ws["A3"] = "=A2*2"
if sys.argv[2] == "1":
    t = wb.create_sheet("Tabelle1")
    t.append(["Name", "Wert"])
    t.append(["eins", 1.5])
    t.append(["zwei", 2.5])
    t["B2"].number_format = "0.00"
wb.save(sys.argv[1])
)PY");
    const QString file = dir.file(name);
    QString error;
    openpyxl::Run(script, {file, withTabelle1 ? QStringLiteral("1") : QStringLiteral("0")}, &error);
    EXPECT_TRUE(QFileInfo::exists(file)) << error.toStdString();
    return file;
}

TEST(WorkbookTest, NewWorkbookRoundTripThroughOpenpyxlAndBack)
{
    TestDir dir;
    auto book = Workbook::Create(QStringLiteral("Tabelle1"));
    ASSERT_TRUE(book);
    ASSERT_EQ(book->SheetNames(), QStringList{QStringLiteral("Tabelle1")});
    const int sheet = book->SheetIndex(QStringLiteral("Tabelle1"));
    ASSERT_EQ(sheet, 0);
    EXPECT_EQ(book->SheetIndex(QStringLiteral("tabelle1")), -1);

    EXPECT_TRUE(book->SetCell(sheet, 1, 1, QStringLiteral("Name")));
    EXPECT_TRUE(book->SetCell(sheet, 1, 2, 0.5));
    EXPECT_TRUE(book->SetCell(sheet, 1, 3, QStringLiteral("  Rand  ")));
    EXPECT_TRUE(book->SetCell(sheet, 2, 1, QStringLiteral("=SUM(B1)")));   // stays a text
    EXPECT_TRUE(book->SetCell(sheet, 2, 2, true));
    EXPECT_TRUE(book->SetCell(sheet, 3, 3, QStringLiteral("a\tb\nc\rd") + QChar(1) + u'e'));
    EXPECT_TRUE(book->SetCell(sheet, 4, 1, QStringLiteral("weg")));
    EXPECT_TRUE(book->SetCell(sheet, 4, 1, QVariant()));                    // emptied again
    EXPECT_TRUE(book->SetCell(sheet, 5, 28, 1e20));                         // column AB
    EXPECT_TRUE(book->SetCell(sheet, 5, 1, -12));                           // before AB in the row
    EXPECT_TRUE(book->SetCell(sheet, 6, 1, QString()));                     // nothing to write

    QString error;
    EXPECT_FALSE(book->SetCell(sheet, 7, 1, std::nan(""), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(book->SetCell(sheet, Workbook::MaxRows + 1, 1, 1.0));
    EXPECT_FALSE(book->SetCell(sheet, 1, Workbook::MaxColumns + 1, 1.0));
    EXPECT_FALSE(book->SetCell(1, 1, 1, 1.0));

    const QString file = dir.file(QStringLiteral("neu.xlsx"));
    ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();

    const QJsonObject read = openpyxl::Read(file, false, &error);
    ASSERT_FALSE(read.isEmpty()) << error.toStdString();
    const QString t = QStringLiteral("Tabelle1");
    EXPECT_EQ(openpyxl::Cell(read, t, 1, 1), (QJsonArray{"s", "Name"}));
    EXPECT_EQ(openpyxl::Cell(read, t, 1, 2), (QJsonArray{"n", 0.5}));
    EXPECT_EQ(openpyxl::Cell(read, t, 1, 3), (QJsonArray{"s", "  Rand  "}));
    EXPECT_EQ(openpyxl::Cell(read, t, 2, 1), (QJsonArray{"s", "=SUM(B1)"}));
    EXPECT_EQ(openpyxl::Cell(read, t, 2, 2), (QJsonArray{"b", true}));
    EXPECT_EQ(openpyxl::Cell(read, t, 3, 3), (QJsonArray{"s", "a b c d e"}));
    EXPECT_TRUE(openpyxl::Cell(read, t, 4, 1).isEmpty());
    EXPECT_EQ(openpyxl::Cell(read, t, 5, 1), (QJsonArray{"n", -12}));
    EXPECT_EQ(openpyxl::Cell(read, t, 5, 28), (QJsonArray{"n", 1e20}));
    EXPECT_EQ(read.value("max_row").toObject().value(t).toInt(), 5);

    auto again = Workbook::Open(file, &error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_EQ(again->Cell(0, 1, 1), QVariant(QStringLiteral("Name")));
    EXPECT_EQ(again->Cell(0, 1, 2), QVariant(0.5));
    EXPECT_EQ(again->Cell(0, 2, 2), QVariant(true));
    EXPECT_EQ(again->Cell(0, 5, 28), QVariant(1e20));
    EXPECT_FALSE(again->Cell(0, 4, 1).isValid());
    EXPECT_FALSE(again->Cell(0, 99, 99).isValid());
    EXPECT_EQ(again->LastRow(0), 5);
}

TEST(WorkbookTest, AppendsToAWorkbookOpenpyxlWroteAndKeepsEverythingElse)
{
    TestDir dir;
    const QString file = OpenpyxlWorkbook(dir, QStringLiteral("fremd.xlsx"));
    QString error;
    auto book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    EXPECT_EQ(book->SheetNames(), (QStringList{QStringLiteral("Übersicht"), QStringLiteral("Tabelle1")}));
    const int sheet = book->SheetIndex(QStringLiteral("Tabelle1"));
    // Shared strings and numbers of the other writer read back.
    EXPECT_EQ(book->Cell(sheet, 2, 1), QVariant(QStringLiteral("eins")));
    EXPECT_EQ(book->Cell(sheet, 3, 2), QVariant(2.5));
    EXPECT_FALSE(book->Cell(sheet, 4, 1).isValid());
    EXPECT_EQ(book->LastRow(sheet), 3);

    ASSERT_TRUE(book->SetCell(sheet, 4, 1, QStringLiteral("drei")));
    ASSERT_TRUE(book->SetCell(sheet, 4, 2, 3.5));
    ASSERT_TRUE(book->SetCell(sheet, 2, 2, 9.0));   // overwrite keeps the cell's number format
    ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();

    const QJsonObject read = openpyxl::Read(file, false, &error);
    ASSERT_FALSE(read.isEmpty()) << error.toStdString();
    const QString t = QStringLiteral("Tabelle1");
    const QString u = QStringLiteral("Übersicht");
    EXPECT_EQ(openpyxl::Cell(read, t, 1, 1), (QJsonArray{"s", "Name"}));
    EXPECT_EQ(openpyxl::Cell(read, t, 3, 1), (QJsonArray{"s", "zwei"}));
    EXPECT_EQ(openpyxl::Cell(read, t, 4, 1), (QJsonArray{"s", "drei"}));
    EXPECT_EQ(openpyxl::Cell(read, t, 4, 2), (QJsonArray{"n", 3.5}));
    EXPECT_EQ(openpyxl::Cell(read, t, 2, 2), (QJsonArray{"n", 9}));
    EXPECT_EQ(openpyxl::Cell(read, u, 1, 1), (QJsonArray{"s", "Kopf"}));
    EXPECT_EQ(openpyxl::Cell(read, u, 3, 1), (QJsonArray{"f", "=A2*2"}));
    EXPECT_EQ(read.value("bold").toArray(), (QJsonArray{QJsonArray{u, 1, 1}}));

    // The number format of the overwritten cell survived.
    const QByteArray format = openpyxl::Run(QStringLiteral(
        "import sys, openpyxl\nprint(openpyxl.load_workbook(sys.argv[1])['Tabelle1']['B2'].number_format)"), {file});
    EXPECT_EQ(format.trimmed(), QByteArray("0.00"));
}

TEST(WorkbookTest, OverwritingAFormulaDropsTheStaleCalculationChain)
{
    TestDir dir;
    const QString file = OpenpyxlWorkbook(dir, QStringLiteral("kette.xlsx"));
    // Give the workbook the calculation chain a spreadsheet program would have written.
    QString error;
    openpyxl::Run(QStringLiteral(R"PY(
import sys, zipfile
src = sys.argv[1]
parts = {}
with zipfile.ZipFile(src) as z:
    for n in z.namelist():
        parts[n] = z.read(n)
parts["xl/calcChain.xml"] = b'<?xml version="1.0" encoding="UTF-8"?><calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="A3" i="1"/></calcChain>'
parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(b"</Relationships>",
    b'<Relationship Id="rIdCalc" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>')
parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(b"</Types>",
    b'<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>')
with zipfile.ZipFile(src, "w", zipfile.ZIP_DEFLATED) as z:
    for n, data in parts.items():
        z.writestr(n, data)
)PY"), {file}, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    // A change that leaves the formulas alone keeps the chain.
    auto book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    ASSERT_TRUE(book->SetCell(1, 9, 1, 1.0));
    ASSERT_TRUE(book->Save(file));
    static const QString listParts = QStringLiteral(
        "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
        "print('calcChain.xml' in z.read('xl/_rels/workbook.xml.rels').decode(), "
        "'calcChain' in z.read('[Content_Types].xml').decode(), 'xl/calcChain.xml' in z.namelist())");
    EXPECT_EQ(openpyxl::Run(listParts, {file}).trimmed(), QByteArray("True True True"));

    book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    ASSERT_TRUE(book->SetCell(0, 3, 1, QStringLiteral("keine Formel")));
    ASSERT_TRUE(book->Save(file));
    EXPECT_EQ(openpyxl::Run(listParts, {file}).trimmed(), QByteArray("False False False"));
    const QJsonObject read = openpyxl::Read(file);
    EXPECT_EQ(openpyxl::Cell(read, QStringLiteral("Übersicht"), 3, 1), (QJsonArray{"s", "keine Formel"}));
    EXPECT_EQ(openpyxl::Cell(read, QStringLiteral("Tabelle1"), 9, 1), (QJsonArray{"n", 1}));
}

TEST(WorkbookTest, PrefixedPartsAndRowsWithoutReferences)
{
    // Some writers put the spreadsheet namespace under a prefix and leave out row and cell references.
    TestDir dir;
    const QString file = dir.file(QStringLiteral("prefix.xlsx"));
    QString error;
    openpyxl::Run(QStringLiteral(R"PY(
import sys, zipfile
M = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
P = "http://schemas.openxmlformats.org/package/2006/relationships"
parts = {
 "[Content_Types].xml": '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
   '<Default Extension="xml" ContentType="application/xml"/>'
   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
   '<Override PartName="/xl/worksheets/s.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
   '<Override PartName="/xl/strings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>',
 "_rels/.rels": '<Relationships xmlns="%s"><Relationship Id="a" Type="%s/officeDocument" Target="/xl/workbook.xml"/></Relationships>' % (P, R),
 "xl/workbook.xml": '<x:workbook xmlns:x="%s" xmlns:rel="%s"><x:sheets><x:sheet name="Tabelle1" sheetId="1" rel:id="s1"/></x:sheets></x:workbook>' % (M, R),
 "xl/_rels/workbook.xml.rels": '<Relationships xmlns="%s"><Relationship Id="s1" Type="%s/worksheet" Target="worksheets/../worksheets/s.xml"/>'
   '<Relationship Id="s2" Type="%s/sharedStrings" Target="strings.xml"/></Relationships>' % (P, R, R),
 "xl/strings.xml": '<x:sst xmlns:x="%s"><x:si><x:t>Kopf</x:t></x:si><x:si><x:r><x:t>ge</x:t></x:r><x:r><x:t>teilt</x:t></x:r></x:si></x:sst>' % M,
 "xl/worksheets/s.xml": '<x:worksheet xmlns:x="%s"><x:dimension ref="A1:B2"/><x:sheetData>'
   '<x:row><x:c t="s"><x:v>0</x:v></x:c><x:c><x:v>2.5</x:v></x:c></x:row>'
   '<x:row><x:c t="s"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>' % M,
}
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for n, d in parts.items():
        z.writestr(n, d)
)PY"), {file}, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    auto book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    EXPECT_EQ(book->Cell(0, 1, 1), QVariant(QStringLiteral("Kopf")));
    EXPECT_EQ(book->Cell(0, 1, 2), QVariant(2.5));
    EXPECT_EQ(book->Cell(0, 2, 1), QVariant(QStringLiteral("geteilt")));
    ASSERT_TRUE(book->SetCell(0, 3, 2, QStringLiteral("neu")));
    ASSERT_TRUE(book->SetCell(0, 2, 2, 4.0));
    ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();
    const QJsonObject read = openpyxl::Read(file, false, &error);
    ASSERT_FALSE(read.isEmpty()) << error.toStdString();
    EXPECT_EQ(openpyxl::Cell(read, kSheetName, 1, 1), (QJsonArray{"s", "Kopf"}));
    EXPECT_EQ(openpyxl::Cell(read, kSheetName, 2, 1), (QJsonArray{"s", "geteilt"}));
    EXPECT_EQ(openpyxl::Cell(read, kSheetName, 2, 2), (QJsonArray{"n", 4}));
    EXPECT_EQ(openpyxl::Cell(read, kSheetName, 3, 2), (QJsonArray{"s", "neu"}));
    const QByteArray dimension = openpyxl::Run(QStringLiteral(
        "import sys, zipfile, re\nprint(re.search(r'<x:dimension ref=\"([^\"]*)\"', "
        "zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/s.xml').decode()).group(1))"), {file});
    EXPECT_EQ(dimension.trimmed(), QByteArray("A1:B3"));
}

TEST(WorkbookTest, ReadingRefusesWhatIsNoWorkbook)
{
    TestDir dir;
    const QString text = dir.write(QStringLiteral("text.xlsx"), "kein Archiv");
    const QString junkZip = dir.file(QStringLiteral("junk.xlsx"));
    openpyxl::Run(QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                 "z.writestr('a.txt', 'x')\nz.close()"), {junkZip});
    const QString badXml = dir.file(QStringLiteral("badxml.xlsx"));
    openpyxl::Run(QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                 "z.writestr('xl/workbook.xml', '<workbook><sheets>')\nz.close()"), {badXml});
    for (const QString& file : {text, junkZip, badXml, dir.file(QStringLiteral("fehlt.xlsx"))}) {
        QString error;
        EXPECT_FALSE(Workbook::Open(file, &error)) << file.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(WorkbookTest, SaveReplacesTheFileAndLeavesNothingBeside)
{
    TestDir dir;
    const QString file = OpenpyxlWorkbook(dir, QStringLiteral("ziel.xlsx"));
    auto book = Workbook::Create(QStringLiteral("Tabelle1"));
    ASSERT_TRUE(book->SetCell(0, 1, 1, QStringLiteral("neu")));
    ASSERT_TRUE(book->Save(file));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ziel.xlsx")});
    const QJsonObject read = openpyxl::Read(file);
    EXPECT_EQ(read.value("sheets").toArray(), QJsonArray{"Tabelle1"});

    // A save that cannot be done leaves the old file as it was.
    const QByteArray before = dir.read(QStringLiteral("ziel.xlsx"));
    QString error;
    EXPECT_FALSE(book->Save(dir.path(), &error));   // a folder
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(dir.read(QStringLiteral("ziel.xlsx")), before);
    EXPECT_TRUE(Workbook::Available());
}

// TExcelOLE on the layer: its operations and its messages.
TEST(ExcelOleTest, NewWorkbookWrittenSavedAndReadBack)
{
    TestDir dir;
    ScriptedDialogs dialogs;
    const QString file = dir.file(QStringLiteral("ole.xlsx"));
    dir.write(QStringLiteral("ole.xlsx"), "altes");   // replaced without a question
    {
        TExcelOLE excel;
        EXPECT_FALSE(excel.StartApplication(false).isNull());
        const QVariant book = excel.NewWorkbook(1);
        ASSERT_FALSE(book.isNull());
        EXPECT_FALSE(excel.GetSheet(book, QStringLiteral("Tabelle1")).isNull());
        EXPECT_TRUE(excel.WriteCell(book, QStringLiteral("Tabelle1"), 1, 1, QStringLiteral("Wert")));
        EXPECT_TRUE(excel.WriteCell(book, QStringLiteral("Tabelle1"), 2, 1, 0.25));
        EXPECT_EQ(excel.ReadCell(book, QStringLiteral("Tabelle1"), 2, 1), QVariant(0.25));
        EXPECT_TRUE(excel.ReadCell(book, QStringLiteral("Tabelle1"), 3, 1).toString().isEmpty());
        EXPECT_TRUE(excel.SaveWorkbookAs(file, book));
        EXPECT_TRUE(excel.CloseWorkbook(file));
        EXPECT_TRUE(excel.Quit());
    }
    const QJsonObject read = openpyxl::Read(file);
    EXPECT_EQ(openpyxl::Cell(read, QStringLiteral("Tabelle1"), 2, 1), (QJsonArray{"n", 0.25}));

    TExcelOLE excel;
    excel.StartApplication(false);
    QVariant opened;
    ASSERT_TRUE(excel.OpenWorkbook(file, &opened));
    EXPECT_EQ(excel.ReadCell(opened, QStringLiteral("Tabelle1"), 1, 1), QVariant(QStringLiteral("Wert")));
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST(ExcelOleTest, EveryFailureShowsItsOneMessage)
{
    TestDir dir;
    const QString broken = dir.write(QStringLiteral("kaputt.xlsx"), "kein Archiv");
    const QString fehler = QStringLiteral("Fehler");

    {
        // Nothing works before the start.
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Fehler beim Öffnen der OLE-Schnittstelle"))
            .expectBox(QStringLiteral("Fehler beim Beenden von Excel"));
        TExcelOLE excel;
        EXPECT_TRUE(excel.NewWorkbook(1).isNull());
        EXPECT_FALSE(excel.Quit());
    }
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Fehler beim Öffnen der Arbeitsmappe \"%1\"").arg(broken))
            .expectBox(QStringLiteral("Fehler beim Ermitteln der Tabelle \"X\""))
            .expectBox(QStringLiteral("Fehler beim Ermitteln der Tabelle \"X\""))   // WriteCell: only this one
            .expectBox(QStringLiteral("Fehler beim Schreiben einer Zelle"))
            .expectBox(QStringLiteral("Fehler beim Lesen einer Zelle"))
            .expectBox(QStringLiteral("Fehler beim Speichern einer Arbeitsmappe"));
        TExcelOLE excel;
        excel.StartApplication(false);
        QVariant opened;
        EXPECT_FALSE(excel.OpenWorkbook(broken, &opened));
        const QVariant book = excel.NewWorkbook(1);
        EXPECT_TRUE(excel.GetSheet(book, QStringLiteral("X")).isNull());
        EXPECT_FALSE(excel.WriteCell(book, QStringLiteral("X"), 1, 1, 1.0));
        EXPECT_FALSE(excel.WriteCell(book, QStringLiteral("Tabelle1"), Workbook::MaxRows + 1, 1, 1.0));
        EXPECT_FALSE(excel.ReadCell(book, QStringLiteral("Tabelle1"), 0, 1).isValid());
        EXPECT_FALSE(excel.SaveWorkbookAs(dir.path(), book));
        for (const auto& box : dialogs.boxes()) {
            EXPECT_EQ(box.caption, fehler);
            EXPECT_EQ(box.flags, Mb::Ok);
        }
    }
}

}  // namespace
