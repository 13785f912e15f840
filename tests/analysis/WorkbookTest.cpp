// The number text of the result files, the .xlsx layer and TExcelOLE on top of it. Workbooks are
// checked with a second reader (openpyxl), and workbooks that openpyxl wrote are appended to.
#include "analysis/Excelole.h"
#include "fuzz/ZipParts.h"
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

// The parts of a workbook of two sheets: "Tabelle1" with the given rows and "Daten" without formulas,
// with the given workbook part.
ZipPartList TwoSheetWorkbook(const QByteArray& rows, const QByteArray& workbookXml = {})
{
    ZipPartList parts = OneSheetWorkbook(SheetXml(rows));
    const QByteArray rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    for (auto& [name, data] : parts) {
        if (name == "xl/workbook.xml")
            data = !workbookXml.isEmpty() ? workbookXml
                : "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + rels + "\">"
                  "<sheets><sheet name=\"Tabelle1\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Daten\" sheetId=\"2\" "
                  "r:id=\"rId2\"/></sheets></workbook>";
        else if (name == "xl/_rels/workbook.xml.rels")
            data.replace("</Relationships>", "<Relationship Id=\"rId2\" Type=\"" + rels
                                                 + "/worksheet\" Target=\"worksheets/daten.xml\"/></Relationships>");
    }
    parts.push_back({"xl/worksheets/daten.xml", SheetXml("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>Wert</v></c>"
                                                         "<c r=\"B1\"><v>7</v></c></row>")});
    return parts;
}

// The sheetData of a sheet part.
QByteArray SheetData(const QByteArray& sheet)
{
    const qsizetype from = sheet.indexOf("<sheetData>"), to = sheet.indexOf("</sheetData>");
    return from < 0 || to < 0 ? QByteArray() : sheet.mid(from + 11, to - from - 11);
}

// What is written may change what any formula gives: a save drops the stored result of every
// formula, with the type and value metadata that describe it, so that the result is calculated
// again; everything else of the rows stays, and a sheet without formulas is copied as stored.
TEST(WorkbookTest, ASaveDropsTheStoredResultsOfFormulas)
{
    struct Case {
        const char* what;
        QByteArray rows;
        QByteArray saved;   // the rows after the save, before row 10 that was written
    };
    const Case cases[] = {
        {"a text result", R"(<row r="1"><c r="A1" t="str"><f>"a"&amp;"b"</f><v>ab</v></c></row>)",
         R"(<row r="1"><c r="A1"><f>"a"&amp;"b"</f></c></row>)"},
        {"an error result beside a value, with a format",
         R"(<row r="1" spans="1:2" ht="20"><c r="A1" t="e" s="2"><f>1/0</f><v>#DIV/0!</v></c><c r="B1" t="n"><v>3</v></c></row>)",
         R"(<row r="1" spans="1:2" ht="20"><c r="A1" s="2"><f>1/0</f></c><c r="B1" t="n"><v>3</v></c></row>)"},
        {"an inline text result", R"(<row r="1"><c r="A1" t="inlineStr"><f>"x"</f><is><t>x</t></is></c></row>)",
         R"(<row r="1"><c r="A1"><f>"x"</f></c></row>)"},
        {"a boolean and an empty text result",
         R"(<row r="1"><c r="A1" t="b"><f>TRUE()</f><v>1</v></c><c r="B1" t="str"><f>""</f><v></v></c></row>)",
         R"(<row r="1"><c r="A1"><f>TRUE()</f></c><c r="B1"><f>""</f></c></row>)"},
        {"a shared formula over two rows",
         R"(<row r="1"><c r="A1"><f t="shared" ref="A1:A2" si="0">B1*2</f><v>4</v></c></row>)"
         R"(<row r="2"><c r="A2"><f t="shared" si="0"/><v>6</v></c></row>)",
         R"(<row r="1"><c r="A1"><f t="shared" ref="A1:A2" si="0">B1*2</f></c></row>)"
         R"(<row r="2"><c r="A2"><f t="shared" si="0"/></c></row>)"},
        {"a dynamic array with value metadata",
         R"(<row r="1"><c r="A1" cm="1" vm="2"><f t="array" ref="A1">SEQUENCE(1)</f><v>1</v></c></row>)",
         R"(<row r="1"><c r="A1" cm="1"><f t="array" ref="A1">SEQUENCE(1)</f></c></row>)"},
        {"rows and cells without references",
         R"(<row><c><v>1</v></c><c t="str"><f>A1&amp;""</f><v>1</v></c></row>)",
         R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>A1&amp;""</f></c></row>)"},
        {"a formula without a stored result, and a row without formulas",
         R"(<row r="1"><c r="A1"><f>1+1</f></c></row><row r="2" spans="1:1"><c r="A2" t="n"><v>5</v></c></row>)",
         R"(<row r="1"><c r="A1"><f>1+1</f></c></row><row r="2" spans="1:1"><c r="A2" t="n"><v>5</v></c></row>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        const QByteArray bytes = ZipParts(TwoSheetWorkbook(c.rows));
        const QString file = dir.write(QStringLiteral("formeln.xlsx"), bytes);
        QString error;
        auto book = Workbook::Open(file, &error);
        ASSERT_TRUE(book) << error.toStdString();
        ASSERT_TRUE(book->SetCell(0, 10, 1, 1.0));
        ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();
        EXPECT_EQ(SheetData(PartOf(file, "xl/worksheets/sheet1.xml")).toStdString(),
                  (c.saved + R"(<row r="10"><c r="A10"><v>1</v></c></row>)").toStdString());
        // The sheet without formulas as it was stored, the other parts as they were.
        for (const char* part : {"xl/worksheets/daten.xml", "_rels/.rels", "xl/_rels/workbook.xml.rels"})
            EXPECT_EQ(PartOf(file, part), PartOf(dir.write(QStringLiteral("vorher.xlsx"), bytes), part)) << part;
        auto again = Workbook::Open(file, &error);
        ASSERT_TRUE(again) << error.toStdString();
        EXPECT_TRUE(again->RowHasValue(0, 1));
    }

    // A save that writes nothing leaves every stored result.
    TestDir dir;
    const QByteArray bytes = ZipParts(TwoSheetWorkbook(cases[0].rows));
    const QString file = dir.write(QStringLiteral("ohne.xlsx"), bytes);
    auto book = Workbook::Open(file);
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->Save(file));
    EXPECT_EQ(SheetData(PartOf(file, "xl/worksheets/sheet1.xml")), cases[0].rows);
}

// After a save that dropped stored results, the workbook asks to be calculated in full when it is
// opened: the setting goes into the workbook's calculation properties, or these are added in their
// place among the workbook's elements. A workbook without formulas keeps its workbook part.
TEST(WorkbookTest, ASaveAsksForAFullCalculationWhenFormulasAreThere)
{
    const QByteArray head = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    const QByteArray sheets = "<sheets><sheet name=\"Tabelle1\" sheetId=\"1\" r:id=\"rId1\"/>"
                              "<sheet name=\"Daten\" sheetId=\"2\" r:id=\"rId2\"/></sheets>";
    const QByteArray names = "<definedNames><definedName name=\"x\">Tabelle1!$A$1</definedName></definedNames>";
    const QByteArray formula = R"(<row r="1"><c r="A1"><f>Daten!B1</f><v>7</v></c></row>)";
    const QByteArray declaration = "<?xml version=\"1.0\"?>";   // written when the part had none
    struct Case {
        const char* what;
        QByteArray workbook;
        QByteArray rows;
        QByteArray saved;   // the workbook part after the save ("": as stored)
    };
    const Case cases[] = {
        {"no calculation properties", head + sheets + names + "</workbook>", formula,
         declaration + head + sheets + names + "<calcPr fullCalcOnLoad=\"1\"/></workbook>"},
        {"before the extensions", head + sheets + "<extLst><ext uri=\"u\"/></extLst></workbook>", formula,
         declaration + head + sheets + "<calcPr fullCalcOnLoad=\"1\"/><extLst><ext uri=\"u\"/></extLst></workbook>"},
        {"calculation properties of their own",
         head + sheets + "<calcPr calcId=\"191029\" fullCalcOnLoad=\"0\"/><fileRecoveryPr/></workbook>", formula,
         declaration + head + sheets + "<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/><fileRecoveryPr/></workbook>"},
        {"already asking for it", head + sheets + "<calcPr fullCalcOnLoad=\"1\"/></workbook>", formula, {}},
        {"no formulas", head + sheets + "</workbook>", "<row r=\"1\"><c r=\"A1\"><v>8</v></c></row>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        const QString file = dir.write(QStringLiteral("rechnen.xlsx"), ZipParts(TwoSheetWorkbook(c.rows, c.workbook)));
        QString error;
        auto book = Workbook::Open(file, &error);
        ASSERT_TRUE(book) << error.toStdString();
        ASSERT_TRUE(book->SetCell(1, 5, 1, QStringLiteral("neu")));   // on the sheet without formulas
        ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();
        EXPECT_EQ(PartOf(file, "xl/workbook.xml").toStdString(), (c.saved.isEmpty() ? c.workbook : c.saved).toStdString());
        EXPECT_EQ(SheetData(PartOf(file, "xl/worksheets/sheet1.xml")).toStdString(),
                  QByteArray(c.rows).replace("<v>7</v>", "").toStdString());
    }
}

// A row holds something of the user's when any of its cells holds a value, a formula (with or without
// a stored result), a date, a boolean, an error or a text; formats alone and empty texts are nothing.
TEST(WorkbookTest, RowsHoldingValuesFormulasOrDates)
{
    struct Case {
        const char* what;
        QByteArray cells;
        bool used;
    };
    const Case cases[] = {
        {"a number", R"(<c r="C2"><v>0</v></c>)", true},
        {"a formula without a stored result", R"(<c r="A2"><f>1+1</f></c>)", true},
        {"a formula whose result is an empty text", R"(<c r="A2" t="str"><f>""</f><v></v></c>)", true},
        {"a shared formula's later cell", R"(<c r="A2"><f t="shared" si="0"/></c>)", true},
        {"a date", R"(<c r="A2" t="d"><v>2024-05-06</v></c>)", true},
        {"a boolean false", R"(<c r="A2" t="b"><v>0</v></c>)", true},
        {"an error", R"(<c r="A2" t="e"><v>#N/A</v></c>)", true},
        {"an inline text", R"(<c r="A2" t="inlineStr"><is><t>x</t></is></c>)", true},
        {"a text after formatted empty cells", R"(<c r="A2" s="1"/><c r="B2" s="1"/><c r="Z2" t="str"><v>z</v></c>)", true},
        {"formatted empty cells", R"(<c r="A2" s="1"/><c r="B2" s="2" t="n"/>)", false},
        {"an empty inline text and an empty date", R"(<c r="A2" t="inlineStr"><is><t></t></is></c><c r="B2" t="d"/>)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto book = Workbook::Read(ZipParts(OneSheetWorkbook(SheetXml("<row r=\"2\">" + c.cells + "</row>"))));
        ASSERT_TRUE(book);
        QString error;
        EXPECT_EQ(book->RowHasValue(0, 2, &error), c.used);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    auto book = Workbook::Read(ZipParts(OneSheetWorkbook(SheetXml(R"(<row r="1"><c r="A1" t="d"><v>2024-05-06</v></c></row>)"))));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->Cell(0, 1, 1), QVariant(QStringLiteral("2024-05-06")));
}

// A spreadsheet program keeps a lock file beside a workbook it has open; saving over that workbook
// would be lost when the program saves its copy. Nothing is written then.
TEST(WorkbookTest, AWorkbookOpenInAnotherProgramIsNotReplaced)
{
    for (const QString& lock : {QStringLiteral(".~lock.offen.xlsx#"), QStringLiteral("~$offen.xlsx")}) {
        SCOPED_TRACE(lock.toStdString());
        TestDir dir;
        const QString file = OpenpyxlWorkbook(dir, QStringLiteral("offen.xlsx"));
        const QString lockFile = dir.write(lock, "lock");
        const QByteArray before = dir.read(QStringLiteral("offen.xlsx"));
        EXPECT_EQ(Workbook::LockFile(file), lockFile);
        auto book = Workbook::Open(file);
        ASSERT_TRUE(book);
        ASSERT_TRUE(book->SetCell(1, 4, 1, QStringLiteral("neu")));
        QString error;
        EXPECT_FALSE(book->Save(file, &error));
        EXPECT_TRUE(error.contains(lockFile)) << error.toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("offen.xlsx")), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        // Once the program has closed it, the same save goes through.
        ASSERT_TRUE(QFile::remove(lockFile));
        EXPECT_TRUE(Workbook::LockFile(file).isEmpty());
        ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();
        EXPECT_EQ(openpyxl::Cell(openpyxl::Read(file), kSheetName, 4, 1), (QJsonArray{"s", "neu"}));
    }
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

// A text written as a cell's value becomes a number cell when it is a plain decimal number as the
// program writes numbers (in the locale's form or with '.'), so that sums over the column count it;
// anything else that merely looks numeric stays the text it is.
TEST(ExcelOleTest, TextsThatArePlainNumbersBecomeNumberCells)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QString digest = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    struct Case {
        QString text;
        const QLocale* locale;
        bool number;
        double value;
    };
    const Case cases[] = {
        {"90", &english, true, 90},
        {"90", &german, true, 90},
        {"0,322853794506966", &german, true, 0.322853794506966},
        {"0,322853794506966", &english, false, 0},   // not this locale's separator
        {"1.5", &english, true, 1.5},
        {"1.5", &german, true, 1.5},
        {"-3", &german, true, -3},
        {"0", &german, true, 0},
        {"-0", &english, true, 0},
        {"007", &english, true, 7},
        {"123456789012345", &english, true, 123456789012345.0},
        {"1234567890123456789", &english, false, 0},   // more digits than a number keeps
        {"1e5", &english, false, 0},
        {"1E-5", &german, false, 0},
        {"12:30:01", &german, false, 0},
        {"2024-05-06", &english, false, 0},
        {"15.12.2026", &german, false, 0},
        {"0x1F", &english, false, 0},
        {"+5", &english, false, 0},
        {" 5", &english, false, 0},
        {"5 ", &english, false, 0},
        {"5.", &english, false, 0},
        {".5", &english, false, 0},
        {"-", &english, false, 0},
        {"1,234.5", &english, false, 0},
        {"1.234,5", &german, false, 0},
        {"NAN", &english, false, 0},
        {"INF", &german, false, 0},
        {digest, &english, false, 0},
        {"", &english, false, 0},
    };
    TestDir dir;
    const QString file = dir.file(QStringLiteral("zahlen.xlsx"));
    ScriptedDialogs dialogs;
    const QLocale previous;
    {
        TExcelOLE excel;
        excel.StartApplication(false);
        const QVariant book = excel.NewWorkbook(1);
        int row = 0;
        for (const Case& c : cases) {
            QLocale::setDefault(*c.locale);
            EXPECT_TRUE(excel.WriteCell(book, kSheetName, ++row, 1, c.text)) << c.text.toStdString();
        }
        QLocale::setDefault(previous);
        ASSERT_TRUE(excel.SaveWorkbookAs(file, book));
    }
    QString error;
    const QJsonObject read = openpyxl::Read(file, false, &error);
    ASSERT_FALSE(read.isEmpty()) << error.toStdString();
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (c.locale == &german ? " (de)" : " (en)"));
        const QJsonArray cell = openpyxl::Cell(read, kSheetName, ++row, 1);
        if (c.text.isEmpty()) {
            EXPECT_TRUE(cell.isEmpty());
        } else if (c.number) {
            EXPECT_EQ(cell.at(0).toString(), "n");
            EXPECT_DOUBLE_EQ(cell.at(1).toDouble(), c.value);
        } else {
            EXPECT_EQ(cell, (QJsonArray{"s", c.text}));
        }
    }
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
