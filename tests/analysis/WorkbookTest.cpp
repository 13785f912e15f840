// The number text of the result files, the .xlsx layer and TExcelOLE on top of it. Workbooks are
// checked with a second reader (openpyxl), and workbooks that openpyxl wrote are appended to.
#include "analysis/Excelole.h"
#include "fuzz/ZipParts.h"
#include "platform/Numbers.h"
#include "platform/Workbook.h"

#include "tests/analysis/Openpyxl.h"
#include "tests/support/DeflatedZip.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocale>
#include <QStringDecoder>
#include <QSysInfo>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The sheet name a new workbook is created with and that the openpyxl fixtures add as their second
// sheet; tests that read a saved file back through openpyxl look cells up under it.
const QString kSheetName = QStringLiteral("Tabelle1");

// Each value is formatted twice, with the C locale and with a German one, and only the decimal
// separator may differ: 0.5 gives "0.5" and "0,5", while exponent forms, NaN and the infinities
// come out alike. The cases pin the 15-digit rule: 1/3 prints fifteen 3s, 0.1 + 0.2 prints "0.3",
// and 999999999999999.9 rounds up to 1000000000000000, which needs sixteen digits and so becomes
// 1E15. The switch to exponent form falls below 0.0001 and at 1e15.
TEST(FloatToStrTest, GeneralFormatWith15DigitsUnderCAndGermanLocale)
{
    struct Case {
        double value;
        const char* c;
        const char* german;
    };
    // The expected texts have no group separators and no trailing zeros, and the exponent is
    // written without a plus sign or leading zeros, as "1E-5" and "1E20".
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
    // The German locale is built explicitly, so the test does not depend on the default locale of
    // the machine it runs on.
    const QLocale german(QLocale::German, QLocale::Germany);
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToStr(c.value, QLocale::c()), QString::fromLatin1(c.c)) << c.c;
        EXPECT_EQ(FloatToStr(c.value, german), QString::fromLatin1(c.german)) << c.german;
    }
    // The overload without a locale uses the QLocale default. It is set to German for one check
    // and then set back to C, so later tests in the same process see the C default. EXPECT is used
    // so that a failed check cannot skip the reset.
    QLocale::setDefault(german);
    EXPECT_EQ(FloatToStr(0.5), QStringLiteral("0,5"));
    QLocale::setDefault(QLocale::c());
}

// A workbook written by openpyxl: a first sheet with a bold header, shared strings and a formula,
// and "Tabelle1" with three filled rows.
QString OpenpyxlWorkbook(const TestDir& dir, const QString& name, bool withTabelle1 = true)
{
    // The script gets the output path and a flag. It always writes a first sheet with a bold A1, a
    // number in A2 and a formula in A3. Only with "1" does it add "Tabelle1" with a header and two
    // rows, giving B2 the number format "0.00" that the append test later expects to survive an
    // overwrite.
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
    // The path is taken before the script runs, so the existence check below sees whether openpyxl
    // actually wrote it.
    const QString file = dir.file(name);
    QString error;
    // The output of Run is not used here. Success is judged by the file existing, and the error
    // text is printed only when it does not. EXPECT is needed rather than ASSERT because gtest's
    // ASSERT macros return from the function, which cannot be done from one that returns a
    // QString.
    openpyxl::Run(script, {file, withTabelle1 ? QStringLiteral("1") : QStringLiteral("0")}, &error);
    EXPECT_TRUE(QFileInfo::exists(file)) << error.toStdString();
    return file;
}

// A workbook made from nothing is saved, read by openpyxl as a second reader, and then reopened by
// the layer itself. Both readers must agree on every cell written.
TEST(WorkbookTest, NewWorkbookRoundTripThroughOpenpyxlAndBack)
{
    TestDir dir;
    auto book = Workbook::Create(QStringLiteral("Tabelle1"));
    ASSERT_TRUE(book);
    ASSERT_EQ(book->SheetNames(), QStringList{QStringLiteral("Tabelle1")});
    const int sheet = book->SheetIndex(QStringLiteral("Tabelle1"));
    ASSERT_EQ(sheet, 0);
    // Sheet lookup is exact about case: "tabelle1" is not found and gives -1.
    EXPECT_EQ(book->SheetIndex(QStringLiteral("tabelle1")), -1);

    // Sheet index first, then row and column, both counted from 1: row 1, column 1 comes back from
    // openpyxl as A1.
    EXPECT_TRUE(book->SetCell(sheet, 1, 1, QStringLiteral("Name")));
    EXPECT_TRUE(book->SetCell(sheet, 1, 2, 0.5));
    EXPECT_TRUE(book->SetCell(sheet, 1, 3, QStringLiteral("  Rand  ")));
    // A text beginning with "=" is written as a string, never as a formula, and openpyxl reads it
    // back with type "s".
    EXPECT_TRUE(book->SetCell(sheet, 2, 1, QStringLiteral("=SUM(B1)")));   // stays a text
    EXPECT_TRUE(book->SetCell(sheet, 2, 2, true));
    // Tab, line feed, carriage return and U+0001 are each expected to come back from openpyxl as a
    // single space, as the check of cell C3 below spells out: "a b c d e".
    EXPECT_TRUE(book->SetCell(sheet, 3, 3, QStringLiteral("a\tb\nc\rd") + QChar(1) + u'e'));
    EXPECT_TRUE(book->SetCell(sheet, 4, 1, QStringLiteral("weg")));
    // An invalid QVariant empties a cell that was filled earlier. Openpyxl then finds nothing at
    // A4, and the layer's Cell gives an invalid QVariant for it.
    EXPECT_TRUE(book->SetCell(sheet, 4, 1, QVariant()));                    // emptied again
    // Column 28 is AB, since 1 × 26 + 2 = 28. The value 1e20 must survive the round trip as a
    // number.
    EXPECT_TRUE(book->SetCell(sheet, 5, 28, 1e20));                         // column AB
    // Column 1 is written after column 28 of the same row, so the save must put the row's cells
    // into column order regardless of the order of the calls.
    EXPECT_TRUE(book->SetCell(sheet, 5, 1, -12));                           // before AB in the row
    // An empty string is accepted but writes nothing. Row 6 therefore never exists, and max_row
    // stays at 5.
    EXPECT_TRUE(book->SetCell(sheet, 6, 1, QString()));                     // nothing to write

    QString error;
    // A NaN is refused, with an error text. The three calls that follow are refused as well: a row
    // one past MaxRows, a column one past MaxColumns, and sheet index 1 in a workbook with a
    // single sheet. Both limits are therefore inclusive.
    EXPECT_FALSE(book->SetCell(sheet, 7, 1, std::nan(""), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(book->SetCell(sheet, Workbook::MaxRows + 1, 1, 1.0));
    EXPECT_FALSE(book->SetCell(sheet, 1, Workbook::MaxColumns + 1, 1.0));
    EXPECT_FALSE(book->SetCell(1, 1, 1, 1.0));

    const QString file = dir.file(QStringLiteral("neu.xlsx"));
    ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();

    // Read returns openpyxl's view of the file as JSON. Cell gives a pair of type and value, such
    // as ["n", 0.5], or an empty array for an empty cell.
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
    // Five rows: row 4 was emptied again, and rows 6 and 7 were never written, since the empty
    // string and the refused NaN left nothing behind.
    EXPECT_EQ(read.value("max_row").toObject().value(t).toInt(), 5);

    // The second reader is the layer's own. Cells never written, such as (99, 99), give an invalid
    // QVariant just as the emptied A4 does.
    auto again = Workbook::Open(file, &error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_EQ(again->Cell(0, 1, 1), QVariant(QStringLiteral("Name")));
    EXPECT_EQ(again->Cell(0, 1, 2), QVariant(0.5));
    EXPECT_EQ(again->Cell(0, 2, 2), QVariant(true));
    EXPECT_EQ(again->Cell(0, 5, 28), QVariant(1e20));
    EXPECT_FALSE(again->Cell(0, 4, 1).isValid());
    EXPECT_FALSE(again->Cell(0, 99, 99).isValid());
    // LastRow agrees with openpyxl's max_row for the same file.
    EXPECT_EQ(again->LastRow(0), 5);
}

// A workbook from another writer is opened, changed and saved over itself. The checks then cover
// the new cells, the untouched cells of both sheets, the formula, the bold style and the number
// format of an overwritten cell.
TEST(WorkbookTest, AppendsToAWorkbookOpenpyxlWroteAndKeepsEverythingElse)
{
    TestDir dir;
    const QString file = OpenpyxlWorkbook(dir, QStringLiteral("fremd.xlsx"));
    QString error;
    auto book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    // The sheets keep the order the other writer gave them, so "Tabelle1" is at index 1 here, not
    // 0.
    EXPECT_EQ(book->SheetNames(), (QStringList{QStringLiteral("Übersicht"), QStringLiteral("Tabelle1")}));
    const int sheet = book->SheetIndex(QStringLiteral("Tabelle1"));
    // Shared strings and numbers of the other writer read back.
    EXPECT_EQ(book->Cell(sheet, 2, 1), QVariant(QStringLiteral("eins")));
    EXPECT_EQ(book->Cell(sheet, 3, 2), QVariant(2.5));
    EXPECT_FALSE(book->Cell(sheet, 4, 1).isValid());
    // Three rows: the header plus the two data rows of the script.
    EXPECT_EQ(book->LastRow(sheet), 3);

    ASSERT_TRUE(book->SetCell(sheet, 4, 1, QStringLiteral("drei")));
    ASSERT_TRUE(book->SetCell(sheet, 4, 2, 3.5));
    ASSERT_TRUE(book->SetCell(sheet, 2, 2, 9.0));   // overwrite keeps the cell's number format
    // The save goes to the same path the workbook was read from, so the file is replaced by its
    // own changed copy.
    ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();

    const QJsonObject read = openpyxl::Read(file, false, &error);
    ASSERT_FALSE(read.isEmpty()) << error.toStdString();
    const QString t = QStringLiteral("Tabelle1");
    const QString u = QStringLiteral("Übersicht");
    EXPECT_EQ(openpyxl::Cell(read, t, 1, 1), (QJsonArray{"s", "Name"}));
    EXPECT_EQ(openpyxl::Cell(read, t, 3, 1), (QJsonArray{"s", "zwei"}));
    EXPECT_EQ(openpyxl::Cell(read, t, 4, 1), (QJsonArray{"s", "drei"}));
    EXPECT_EQ(openpyxl::Cell(read, t, 4, 2), (QJsonArray{"n", 3.5}));
    // The 9.0 written over B2 reads back through openpyxl as the number 9.
    EXPECT_EQ(openpyxl::Cell(read, t, 2, 2), (QJsonArray{"n", 9}));
    EXPECT_EQ(openpyxl::Cell(read, u, 1, 1), (QJsonArray{"s", "Kopf"}));
    // The untouched sheet keeps its formula as a formula, type "f", and not as its result.
    EXPECT_EQ(openpyxl::Cell(read, u, 3, 1), (QJsonArray{"f", "=A2*2"}));
    // The only bold cell is A1 of the first sheet, so the styles came through the save unchanged.
    EXPECT_EQ(read.value("bold").toArray(), (QJsonArray{QJsonArray{u, 1, 1}}));

    // The number format of the overwritten cell survived.
    const QByteArray format = openpyxl::Run(QStringLiteral(
        "import sys, openpyxl\nprint(openpyxl.load_workbook(sys.argv[1])['Tabelle1']['B2'].number_format)"), {file});
    EXPECT_EQ(format.trimmed(), QByteArray("0.00"));
}

// A stored calculation chain lists cells that hold formulas. The test shows that a save keeps it
// while no formula is touched, and removes it, with its relationship and its content type, once a
// formula cell is overwritten.
TEST(WorkbookTest, OverwritingAFormulaDropsTheStaleCalculationChain)
{
    TestDir dir;
    const QString file = OpenpyxlWorkbook(dir, QStringLiteral("kette.xlsx"));
    // Give the workbook the calculation chain a spreadsheet program would have written.
    QString error;
    // The script rewrites the zip, adding the chain part that names A3, a relationship from the
    // workbook to that part, and a content-type override for it. These are the three places
    // listParts checks.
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
    // Run leaves the error empty only when the script succeeded, so the fixture is complete before
    // the workbook is opened.
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    // A change that leaves the formulas alone keeps the chain.
    auto book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    // Sheet 1 is "Tabelle1", and row 9 holds no formula, so this change must leave all three parts
    // of the chain in place.
    ASSERT_TRUE(book->SetCell(1, 9, 1, 1.0));
    ASSERT_TRUE(book->Save(file));
    // The script prints three booleans: whether the workbook's relationships name the chain,
    // whether the content types do, and whether the chain part is in the archive.
    static const QString listParts = QStringLiteral(
        "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
        "print('calcChain.xml' in z.read('xl/_rels/workbook.xml.rels').decode(), "
        "'calcChain' in z.read('[Content_Types].xml').decode(), 'xl/calcChain.xml' in z.namelist())");
    EXPECT_EQ(openpyxl::Run(listParts, {file}).trimmed(), QByteArray("True True True"));

    book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    // A3 of the first sheet is the formula =A2*2 that the chain lists. Writing a text over it
    // turns all three booleans false.
    ASSERT_TRUE(book->SetCell(0, 3, 1, QStringLiteral("keine Formel")));
    ASSERT_TRUE(book->Save(file));
    EXPECT_EQ(openpyxl::Run(listParts, {file}).trimmed(), QByteArray("False False False"));
    const QJsonObject read = openpyxl::Read(file);
    EXPECT_EQ(openpyxl::Cell(read, QStringLiteral("Übersicht"), 3, 1), (QJsonArray{"s", "keine Formel"}));
    // Row 9 from the first save survives the second, so that save rewrote only what had to change.
    EXPECT_EQ(openpyxl::Cell(read, QStringLiteral("Tabelle1"), 9, 1), (QJsonArray{"n", 1}));
}

// The parts of a workbook of two sheets: "Tabelle1" with the given rows and "Daten" without formulas,
// with the given workbook part.
ZipPartList TwoSheetWorkbook(const QByteArray& rows, const QByteArray& workbookXml = {})
{
    // The parts of OneSheetWorkbook are changed in place. Unless a workbook part is passed in, a
    // workbook naming both sheets replaces the original. A relationship with Id rId2 is added for
    // the second sheet, and its part is appended. "Daten" holds a text in A1 and the number 7 in
    // B1, which later tests refer to as Daten!B1.
    ZipPartList parts = OneSheetWorkbook(SheetXml(rows));
    const QByteArray rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    for (auto& [name, data] : parts) {
        // A given workbook part replaces the whole part, which lets the calculation tests choose
        // what the workbook element holds around its sheets.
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
    // Finds the first opening and the first closing sheetData tag and returns what lies between;
    // 11 is the length of "<sheetData>". For "<sheetData><row/></sheetData>", from = 0 and to =
    // 17, so the result is mid(11, 6) = "<row/>". A part without both tags, or with them under a
    // prefix or self-closing, gives an empty result.
    const qsizetype from = sheet.indexOf("<sheetData>"), to = sheet.indexOf("</sheetData>");
    return from < 0 || to < 0 ? QByteArray() : sheet.mid(from + 11, to - from - 11);
}

// What is written may change what any formula gives: a save drops the stored result of every
// formula, with the type and value metadata that describe it, so that the result is calculated
// again; everything else of the rows stays, and a sheet without formulas is copied as stored.
TEST(WorkbookTest, ASaveDropsTheStoredResultsOfFormulas)
{
    // Each case holds a row text as stored and as it must look after the save. The cases show what
    // the rewrite does. On formula cells, t and vm go along with the v or is child. cm, s and
    // t="n" on non-formula cells stay. Missing row and cell references are filled in, and r is
    // moved first among a row's attributes. Comments and CDATA that only look like a formula stay
    // untouched.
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
        {"a formula right of values, after a comment and a text that looks like a formula",
         R"(<row r="1" spans="1:3"><c r="A1"><v>2</v></c> <!-- f --><c r="B1" t="inlineStr"><is><t><![CDATA[<f>x</f>]]></t></is></c><c r="C1" t="str" vm="1"><f>A1*2</f><v>4</v></c></row>)",
         R"(<row r="1" spans="1:3"><c r="A1"><v>2</v></c> <!-- f --><c r="B1" t="inlineStr"><is><t><![CDATA[<f>x</f>]]></t></is></c><c r="C1"><f>A1*2</f></c></row>)"},
        {"a formula after a cell without reference",
         R"(<row r="1" spans="1:3"><c r="A1"><v>2</v></c><c><v>3</v></c><c r="C1"><f>B1</f><v>3</v></c></row>)",
         R"(<row r="1" spans="1:3"><c r="A1"><v>2</v></c><c r="B1"><v>3</v></c><c r="C1"><f>B1</f></c></row>)"},
        {"a formula in a row whose number comes last",
         R"(<row spans="1:2" r="1"><c r="A1"><v>2</v></c><c r="B1"><f>A1</f><v>2</v></c></row>)",
         R"(<row r="1" spans="1:2"><c r="A1"><v>2</v></c><c r="B1"><f>A1</f></c></row>)"},
        {"formulas before and after a value",
         R"(<row r="1"><c r="A1"><f>1+1</f><v>2</v></c><c r="B1"><v>6</v></c><c r="C1"><f>B1</f><v>6</v></c></row>)",
         R"(<row r="1"><c r="A1"><f>1+1</f></c><c r="B1"><v>6</v></c><c r="C1"><f>B1</f></c></row>)"},
        {"a formula without a stored result, and a row without formulas",
         R"(<row r="1"><c r="A1"><f>1+1</f></c></row><row r="2" spans="1:1"><c r="A2" t="n"><v>5</v></c></row>)",
         R"(<row r="1"><c r="A1"><f>1+1</f></c></row><row r="2" spans="1:1"><c r="A2" t="n"><v>5</v></c></row>)"},
    };
    // Each case gets a folder of its own, so the before-and-after comparison of the other parts
    // below cannot pick up a file from an earlier case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        const QByteArray bytes = ZipParts(TwoSheetWorkbook(c.rows));
        const QString file = dir.write(QStringLiteral("formeln.xlsx"), bytes);
        QString error;
        auto book = Workbook::Open(file, &error);
        ASSERT_TRUE(book) << error.toStdString();
        // A value in row 10 of sheet 0 forces that sheet to be rewritten. The expected sheetData
        // is the case's saved rows with row 10 appended.
        ASSERT_TRUE(book->SetCell(0, 10, 1, 1.0));
        ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();
        // Comparing as std::string makes a failure print both XML texts in full.
        EXPECT_EQ(SheetData(PartOf(file, "xl/worksheets/sheet1.xml")).toStdString(),
                  (c.saved + R"(<row r="10"><c r="A10"><v>1</v></c></row>)").toStdString());
        // The sheet without formulas as it was stored, the other parts as they were.
        for (const char* part : {"xl/worksheets/daten.xml", "_rels/.rels", "xl/_rels/workbook.xml.rels"})
            EXPECT_EQ(PartOf(file, part), PartOf(dir.write(QStringLiteral("vorher.xlsx"), bytes), part)) << part;
        // After the rewrite, row 1 still counts as holding something, even where a formula has
        // lost its stored result.
        auto again = Workbook::Open(file, &error);
        ASSERT_TRUE(again) << error.toStdString();
        EXPECT_TRUE(again->RowHasValue(0, 1));
    }

    // A save that writes nothing leaves every stored result.
    TestDir dir;
    // The first case's rows are used again, now without any SetCell. A save that writes nothing
    // keeps the sheet byte for byte, including t="str" and <v>ab</v>.
    const QByteArray bytes = ZipParts(TwoSheetWorkbook(cases[0].rows));
    const QString file = dir.write(QStringLiteral("ohne.xlsx"), bytes);
    auto book = Workbook::Open(file);
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->Save(file));
    EXPECT_EQ(SheetData(PartOf(file, "xl/worksheets/sheet1.xml")), cases[0].rows);
}

// A sheet of many megabytes with a formula in every row streams through the save in pieces: every
// formula loses its stored result, and every other cell stays as it was stored.
TEST(WorkbookTest, AFormulaInEveryRowOfALargeSheetSurvivesTheSave)
{
    // 30000 rows of a few hundred bytes each make a sheet of several megabytes. That is enough for
    // the save to have to handle it in pieces rather than in one buffer.
    constexpr int kRows = 30000;
    QByteArray rows, expected;   // as stored, and as saved
    for (int r = 1; r <= kRows; ++r) {
        const QByteArray n = QByteArray::number(r);
        // The head is shared by the stored and the expected row. Only the CH cell differs: stored
        // with t="str" and a result, expected with the formula alone.
        const QByteArray head = "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>bild" + n
            + ".png</t></is></c><c r=\"B" + n + "\"><v>" + n + "</v></c><c r=\"CH" + n + "\"";
        const QByteArray formula = "<f>IF(B" + n + "=\"\",\"\",B" + n + "*2)</f>";
        rows += head + " t=\"str\">" + formula + "<v>" + n + "</v></c></row>";
        expected += head + ">" + formula + "</c></row>";
    }
    TestDir dir;
    const QString file = dir.write(QStringLiteral("gross.xlsx"), ZipParts(OneSheetWorkbook(SheetXml(rows))));
    QString error;
    auto book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    // The new row 30001 follows the last stored row. Its text is expected as an inline string, as
    // the comparison below shows.
    ASSERT_TRUE(book->SetCell(0, kRows + 1, 1, QStringLiteral("neu.png")));
    ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();
    // EXPECT_TRUE with == is used instead of EXPECT_EQ so that a failure does not print several
    // megabytes of XML.
    EXPECT_TRUE(SheetData(PartOf(file, "xl/worksheets/sheet1.xml")) == expected + R"(<row r="30001"><c r="A30001" t="inlineStr"><is><t>neu.png</t></is></c></row>)");
    auto again = Workbook::Open(file, &error);
    ASSERT_TRUE(again) << error.toStdString();
    // Reopening the saved file and asking for its last row shows that the streamed sheet is still
    // readable to its end.
    EXPECT_EQ(again->LastRow(0, &error), kRows + 1) << error.toStdString();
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
    // The formula refers to Daten!B1 and carries 7 as its stored result. After the save, only the
    // <v>7</v> is expected to be gone from sheet 1.
    const QByteArray formula = R"(<row r="1"><c r="A1"><f>Daten!B1</f><v>7</v></c></row>)";
    // Every changed workbook part is expected to start with this declaration, because the stored
    // parts of these cases have none. Unchanged parts stay without it.
    const QByteArray declaration = "<?xml version=\"1.0\"?>";   // written when the part had none
    struct Case {
        const char* what;
        QByteArray workbook;
        QByteArray rows;
        QByteArray saved;   // the workbook part after the save ("": as stored)
    };
    // The cases place the new calculation properties. They go after definedNames when nothing
    // follows, and before extLst when there is one. An existing element only gets fullCalcOnLoad
    // turned from "0" to "1", with calcId and the following element kept. A workbook that already
    // asks for it, and one without formulas, keeps its part byte for byte, so no declaration is
    // added either.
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
        // The write goes to sheet 1, "Daten", which holds no formula. The formula on sheet 0 still
        // loses its stored result, because the save drops results in every sheet, not just in the
        // one that was written.
        ASSERT_TRUE(book->SetCell(1, 5, 1, QStringLiteral("neu")));   // on the sheet without formulas
        ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();
        // An empty expectation stands for the part as stored. That covers both the case already
        // asking for a full calculation and the case without formulas.
        EXPECT_EQ(PartOf(file, "xl/workbook.xml").toStdString(), (c.saved.isEmpty() ? c.workbook : c.saved).toStdString());
        // QByteArray(c.rows) makes a copy, so replace does not touch the case. In the case without
        // formulas there is no <v>7</v>, and the rows must come back unchanged.
        EXPECT_EQ(SheetData(PartOf(file, "xl/worksheets/sheet1.xml")).toStdString(),
                  QByteArray(c.rows).replace("<v>7</v>", "").toStdString());
    }
}

// A row holds something of the user's when any of its cells holds a value, a formula (with or without
// a stored result), a date, a boolean, an error or a text; formats alone and empty texts are nothing.
TEST(WorkbookTest, RowsHoldingValuesFormulasOrDates)
{
    // Each case is a single row 2 of one sheet; the flag says whether RowHasValue must count it as
    // holding something of the user's.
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
        // Read takes the archive bytes straight from memory, so these cases need no file on disk.
        auto book = Workbook::Read(ZipParts(OneSheetWorkbook(SheetXml("<row r=\"2\">" + c.cells + "</row>"))));
        ASSERT_TRUE(book);
        QString error;
        // A row counts or not without an error in either case: the error text stays empty even for
        // rows judged empty.
        EXPECT_EQ(book->RowHasValue(0, 2, &error), c.used);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    auto book = Workbook::Read(ZipParts(OneSheetWorkbook(SheetXml(R"(<row r="1"><c r="A1" t="d"><v>2024-05-06</v></c></row>)"))));
    ASSERT_TRUE(book);
    // A date cell comes back as its stored text, not converted to a number or a QDateTime.
    EXPECT_EQ(book->Cell(0, 1, 1), QVariant(QStringLiteral("2024-05-06")));
}

// A spreadsheet program keeps a lock file beside a workbook it has open; saving over that workbook
// would be lost when the program saves its copy. Nothing is written then, and the refusal tells who
// holds the workbook and since when, as far as the lock file says.
TEST(WorkbookTest, AWorkbookOpenInAnotherProgramIsNotReplaced)
{
    // The user that is expected when a lock file names nobody: the owner of the temp folder.
    const QString me = QFileInfo(QDir::tempPath()).owner();
    struct Case {
        const char* what;
        QString lock;
        QByteArray content;
        QString user, host, since;   // since empty: the lock file's time
    };
    // Four lock files. The first two use the comma-separated form, where a backslash escapes ','
    // and ';' inside a field. The third uses a binary form with a "~$" name. The fourth holds
    // nothing readable. An empty since means the holder's time is expected to be the lock file's
    // modification time, formatted as dd.MM.yyyy hh:mm.
    const Case cases[] = {
        {"LibreOffice", QStringLiteral(".~lock.offen.xlsx#"),
         ",jemand,rechner,15.12.2026 10:00,file:///home/jemand/.config/libreoffice/4;\n", "jemand", "rechner",
         "15.12.2026 10:00"},
        {"LibreOffice with a full name and escapes", QStringLiteral(".~lock.offen.xlsx#"),
         "Eva Muster\\, Labor,eva,pc\\;7,01.02.2027 08:15,file:///u;", "Eva Muster, Labor", "pc;7", "01.02.2027 08:15"},
        {"Excel", QStringLiteral("~$offen.xlsx"), QByteArray("\x04") + "Anna" + QByteArray(50, ' '), "Anna", "", ""},
        {"a lock file that says nothing", QStringLiteral(".~lock.offen.xlsx#"), "lock", me, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        const QString file = OpenpyxlWorkbook(dir, QStringLiteral("offen.xlsx"));
        const QString lockFile = dir.write(c.lock, c.content);
        const QString since = c.since.isEmpty()
            ? QFileInfo(lockFile).lastModified().toString(QStringLiteral("dd.MM.yyyy hh:mm")) : c.since;
        // The workbook's bytes before the refused save, so it can be shown that the save wrote
        // nothing.
        const QByteArray before = dir.read(QStringLiteral("offen.xlsx"));
        const std::optional<Workbook::LockHolder> holder = Workbook::Lock(file);
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->File, lockFile);
        EXPECT_EQ(holder->User, c.user);
        EXPECT_EQ(holder->Host, c.host);
        EXPECT_EQ(holder->Since, since);
        // A foreign lock file is never taken for a save in progress; only the layer's own form can
        // be.
        EXPECT_FALSE(holder->Saving);
        auto book = Workbook::Open(file);
        ASSERT_TRUE(book);
        ASSERT_TRUE(book->SetCell(1, 4, 1, QStringLiteral("neu")));
        QString error;
        Workbook::SaveRefusal refusal;
        EXPECT_FALSE(book->Save(file, &error, &refusal));
        EXPECT_TRUE(refusal.Locked);
        // The refusal carries the same holder that Lock reported, and the error text names the
        // lock file's path.
        EXPECT_EQ(refusal.Lock.User, c.user);
        EXPECT_TRUE(error.contains(lockFile)) << error.toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("offen.xlsx")), before);
        EXPECT_EQ(dir.read(c.lock), c.content) << "the other program's lock file stays";
        // Only the workbook and the foreign lock file remain in the folder: the refused save left
        // no lock file of its own and no temporary file.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        // Once the program has closed it, the same save goes through.
        ASSERT_TRUE(QFile::remove(lockFile));
        // With the lock file gone, Lock reports no holder, and the same workbook object can save
        // after its refusal.
        EXPECT_FALSE(Workbook::Lock(file));
        ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();
        // The written text is found on "Tabelle1" in row 4, so the save that went through carried
        // the change made before the refusal.
        EXPECT_EQ(openpyxl::Cell(openpyxl::Read(file), kSheetName, 4, 1), (QJsonArray{"s", "neu"}));
    }
}

// While it saves, the layer holds a lock file of its own in LibreOffice's form; a save asked to keep
// what others saved replaces only the file it read, or writes where there is no file yet.
TEST(WorkbookTest, ASaveHoldsItsLockFileAndReplacesOnlyTheFileItRead)
{
    // One workbook object saves several times with the check that the file on disk is still the
    // one it read or last wrote. Other savers and lock files then come in between.
    TestDir dir;
    const QString file = OpenpyxlWorkbook(dir, QStringLiteral("geteilt.xlsx"));
    const QString lockFile = dir.file(QStringLiteral(".~lock.geteilt.xlsx#"));
    auto book = Workbook::Open(file);
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->SetCell(1, 4, 1, QStringLiteral("eins")));

    // The lock file exists while the workbook is written, and names this user and computer.
    QByteArray seen;
    // The slot copies the lock file the first time the folder changes. It can only run while
    // events are being processed, at processEvents below. If that happens after the lock file is
    // gone, seen stays empty and the content checks are skipped.
    QFileSystemWatcher watcher({dir.path()});
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] {
        if (seen.isEmpty()) {
            QFile f(lockFile);
            if (f.open(QIODevice::ReadOnly))
                seen = f.readAll();
        }
    });
    QString error;
    // The fourth argument asks the save to replace only the file this workbook read. Here it still
    // is, so the save goes through, and afterwards its lock file is gone.
    ASSERT_TRUE(book->Save(file, &error, nullptr, true)) << error.toStdString();
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(lockFile));
    if (!seen.isEmpty()) {   // the watcher may come late
        const QString text = QString::fromUtf8(seen);
        EXPECT_TRUE(text.contains(QSysInfo::machineHostName())) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral(",Pelvane:"))) << text.toStdString();
    }

    // Saved again by the same workbook: it is still the file it wrote.
    ASSERT_TRUE(book->SetCell(1, 5, 1, QStringLiteral("zwei")));
    // The file on disk is now the one this workbook wrote last, so the checked save goes through
    // again.
    ASSERT_TRUE(book->Save(file, &error, nullptr, true)) << error.toStdString();

    // Another program saves in between: nothing is written, the refusal says so.
    auto other = Workbook::Open(file);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->SetCell(1, 6, 1, QStringLiteral("fremd")));
    // A second workbook saves without the check, and the file on disk is no longer the one the
    // first workbook wrote.
    ASSERT_TRUE(other->Save(file));
    const QByteArray theirs = dir.read(QStringLiteral("geteilt.xlsx"));
    ASSERT_TRUE(book->SetCell(1, 6, 1, QStringLiteral("drei")));
    Workbook::SaveRefusal refusal;
    // The checked save is refused as Changed, not Locked. The other save's bytes stay, and this
    // save's own lock file is removed all the same.
    EXPECT_FALSE(book->Save(file, &error, &refusal, true));
    EXPECT_TRUE(refusal.Changed);
    EXPECT_FALSE(refusal.Locked);
    EXPECT_EQ(dir.read(QStringLiteral("geteilt.xlsx")), theirs);
    EXPECT_FALSE(QFileInfo::exists(lockFile));

    // A new workbook does not replace a file that appeared meanwhile; without the check it does.
    auto fresh = Workbook::Create(kSheetName);
    ASSERT_TRUE(fresh->SetCell(0, 1, 1, 1.0));
    // A new workbook read no file, so with the check it refuses any file already at the path. At a
    // path with no file it writes, and without the check it replaces the file.
    EXPECT_FALSE(fresh->Save(file, &error, &refusal, true));
    EXPECT_TRUE(refusal.Changed);
    EXPECT_TRUE(fresh->Save(dir.file(QStringLiteral("neu.xlsx")), &error, &refusal, true));
    EXPECT_TRUE(fresh->Save(file, &error));

    // A lock file of this layer is another station saving: a save waits until it is gone, but not for
    // one left behind long ago by a save that never ended.
    const QByteArray saving = ",kollege,station2,15.12.2026 10:00,Pelvane;";
    dir.write(QStringLiteral(".~lock.geteilt.xlsx#"), saving);
    ASSERT_TRUE(Workbook::Lock(file)->Saving);
    // The thread starts before the timer, so on the timer's clock the lock file goes a little
    // before 400 ms. That is why the check below asks for only 300 ms, which still shows that the
    // save waited for it.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        QFile::remove(lockFile);
    });
    QElapsedTimer waited;
    waited.start();
    // No wait handler is set here, and the save waits for the lock file to go by itself before it
    // writes.
    EXPECT_TRUE(fresh->Save(file, &error)) << error.toStdString();
    release.join();
    EXPECT_GE(waited.elapsed(), 300);
    dir.write(QStringLiteral(".~lock.geteilt.xlsx#"), saving);
    {
        // The modification time is set back 600 seconds. The lock file then no longer counts as a
        // save in progress, and the save refuses at once instead of waiting.
        QFile old(lockFile);
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    }
    EXPECT_FALSE(Workbook::Lock(file)->Saving);
    EXPECT_FALSE(fresh->Save(file, &error, &refusal));
    EXPECT_TRUE(refusal.Locked);
    // The refusal's holder is read from the lock file's fields, and the file itself is left as it
    // was.
    EXPECT_EQ(refusal.Lock.User, QStringLiteral("kollege"));
    EXPECT_EQ(refusal.Lock.Host, QStringLiteral("station2"));
    EXPECT_EQ(dir.read(QStringLiteral(".~lock.geteilt.xlsx#")), saving);
}

// A save writes a new file and renames it over the old one: the new file takes the old one's owner
// (where the user may give it), group and mode.
TEST(WorkbookTest, ASaveKeepsTheOwnerGroupAndModeOfTheFile)
{
    // Only the superuser may give a file to another user, so the case with a foreign owner runs
    // only as root.
    const bool root = ::geteuid() == 0;
    struct Case {
        mode_t mode;
        // chown with -1 leaves the owner or group as it is, so these cases keep the test user's
        // own file.
        uid_t uid;   // -1: the user's own
        gid_t gid;
    };
    const Case cases[] = {
        {0664, uid_t(-1), gid_t(-1)},
        {0640, uid_t(-1), gid_t(-1)},
        {0604, 1234, 100},   // another user's file in another group: only the superuser may keep them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((QString::number(c.mode, 8) + u' ' + QString::number(c.uid)).toStdString());
        // Without root, the chown to user 1234 would fail, so that case is skipped rather than
        // failed.
        if (c.uid != uid_t(-1) && !root)
            continue;
        TestDir dir;
        const QString file = OpenpyxlWorkbook(dir, QStringLiteral("rechte.xlsx"));
        const QByteArray name = QFile::encodeName(file);
        ASSERT_EQ(::chown(name.constData(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(name.constData(), c.mode), 0);
        struct stat before {};
        ASSERT_EQ(::stat(name.constData(), &before), 0);
        auto book = Workbook::Open(file);
        ASSERT_TRUE(book);
        ASSERT_TRUE(book->SetCell(1, 4, 1, QStringLiteral("neu")));
        QString error;
        ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();
        struct stat after {};
        ASSERT_EQ(::stat(name.constData(), &after), 0);
        // A different inode shows that the save wrote a new file and renamed it over the old one,
        // rather than writing into the old file.
        EXPECT_NE(after.st_ino, before.st_ino) << "a new file";
        // The mask keeps the permission, setuid, setgid and sticky bits, and drops the file-type
        // bits that st_mode also holds.
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
    }
}

// A row is used when a cell of it up to the record's last column holds something, or a range merged
// from a row above covers it whose first cell holds something and starts in those columns.
TEST(WorkbookTest, RowsUsedWithinTheirColumnsAndUnderMergedRanges)
{
    // Each case gives rows, optional merged ranges, and the last column to look at. used lists the
    // expected answer of RowHasValue for rows 1 to 3, and any is the expected answer of HasValues
    // for the sheet.
    struct Case {
        const char* what;
        QByteArray rows;
        QByteArray merges;
        int lastColumn;
        std::vector<bool> used;   // rows 1 to 3
        bool any;
    };
    const QByteArray title = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Titel</t></is></c></row>)";
    const QByteArray farFormula = R"(<row r="2"><c r="CH2"><f>IF(E2="","",E2*2)</f><v></v></c></row>)"
                                  R"(<row r="3"><c r="CH3"><f>IF(E3="","",E3*2)</f></c></row>)";
    // Column 83 is CE (3 × 26 + 5), and CH is 86. The cases with limit 83 therefore judge CH cells
    // and CH merges as outside the columns. A range counts only below its first cell, and only
    // when that cell holds something and the range starts within the limit: A1:F2 covers row 2, a
    // range with an empty first cell covers nothing, and A1:F1 covers no other row.
    const Case cases[] = {
        {"formulas right of the columns", farFormula, {}, 83, {false, false, false}, false},
        {"the same, every column", farFormula, {}, Workbook::MaxColumns, {false, true, true}, true},
        {"a value in the last column", R"(<row r="2"><c r="CE2"><v>0</v></c></row>)", {}, 83, {false, true, false}, true},
        {"a title merged over two rows", title, R"(<mergeCell ref="A1:F2"/>)", 83, {true, true, false}, true},
        {"a merged range with nothing in its first cell",
         R"(<row r="1"><c r="A1" s="1"/><c r="B1" t="inlineStr"><is><t>x</t></is></c></row>)",
         R"(<mergeCell ref="A1:A3"/>)", 83, {true, false, false}, true},
        {"a merged range whose first cell follows another value",
         R"(<row r="1"><c r="A1"><v>1</v></c><c r="C1" t="inlineStr"><is><t>x</t></is></c></row>)",
         R"(<mergeCell ref="C1:D3"/>)", 83, {true, true, true}, true},
        {"a merged title right of the columns", R"(<row r="1"><c r="CH1" t="inlineStr"><is><t>T</t></is></c></row>)",
         R"(<mergeCell ref="CH1:CJ3"/>)", 83, {false, false, false}, false},
        {"a range merged within one row", title, R"(<mergeCell ref="A1:F1"/>)", 83, {true, false, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sheet is built here because mergeCells must follow sheetData inside the worksheet
        // element.
        const QByteArray sheet = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/"
                                 "spreadsheetml/2006/main\"><sheetData>" + c.rows + "</sheetData>"
            + (c.merges.isEmpty() ? QByteArray() : "<mergeCells>" + c.merges + "</mergeCells>") + "</worksheet>";
        auto book = Workbook::Read(ZipParts(OneSheetWorkbook(sheet)));
        ASSERT_TRUE(book);
        QString error;
        for (int row = 1; row <= 3; ++row)
            EXPECT_EQ(book->RowHasValue(0, row, &error, c.lastColumn), c.used[row - 1]) << "row " << row;
        EXPECT_EQ(book->HasValues(0, c.lastColumn, &error), c.any);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

// A part the layer rewrites is written as UTF-8 and says so, whatever encoding it was read in: the
// workbook part (full calculation), the relationships and content types (a calculation chain
// dropped) and a sheet.
TEST(WorkbookTest, PartsInOtherEncodingsAreRewrittenAsUtf8)
{
    // The script writes a workbook with a formula on a second sheet and B2 = 1+1 on the first,
    // then adds a calculation chain naming B2. It removes any calcPr, makes sure each of four
    // parts starts with a declaration, rewrites the declaration's encoding, and stores those parts
    // as UTF-16 or Latin-1.
    static const QString script = QStringLiteral(R"PY(
import re, sys, zipfile, openpyxl
src, encoding = sys.argv[1], sys.argv[2]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Tabelle1"
ws["A1"] = "Name"
g = wb.create_sheet("Größen")
g["A1"] = "=Tabelle1!B2*2"
wb.save(src)
parts = {}
with zipfile.ZipFile(src) as z:
    for n in z.namelist():
        parts[n] = z.read(n)
parts["xl/calcChain.xml"] = b'<?xml version="1.0" encoding="UTF-8"?><calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="B2" i="1"/></calcChain>'
parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(b"</Relationships>",
    b'<Relationship Id="rIdCalc" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>')
parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(b"</Types>",
    b'<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>')
parts["xl/worksheets/sheet1.xml"] = parts["xl/worksheets/sheet1.xml"].replace(b"</sheetData>",
    b'<row r="2"><c r="A2" t="inlineStr"><is><t>Gr\xc3\xb6\xc3\x9fe</t></is></c><c r="B2"><f>1+1</f><v>2</v></c></row></sheetData>')
for name in ("xl/workbook.xml", "xl/_rels/workbook.xml.rels", "[Content_Types].xml", "xl/worksheets/sheet1.xml"):
    text = re.sub(r"<calcPr[^>]*/>", "", parts[name].decode("utf-8"))
    if not text.startswith("<?xml"):
        text = '<?xml version="1.0" encoding="UTF-8"?>' + text
    text = text.replace('encoding="UTF-8"', 'encoding="%s"' % encoding, 1).replace("encoding='UTF-8'", 'encoding="%s"' % encoding, 1)
    parts[name] = text.encode("utf-16" if encoding == "UTF-16" else "latin-1")
with zipfile.ZipFile(src, "w", zipfile.ZIP_DEFLATED) as z:
    for n, data in parts.items():
        z.writestr(n, data)
)PY");
    for (const QString& encoding : {QStringLiteral("UTF-16"), QStringLiteral("ISO-8859-1")}) {
        SCOPED_TRACE(encoding.toStdString());
        TestDir dir;
        const QString file = dir.file(QStringLiteral("kodiert.xlsx"));
        QString error;
        openpyxl::Run(script, {file, encoding}, &error);
        ASSERT_TRUE(QFileInfo::exists(file)) << error.toStdString();
        // Openpyxl must be able to open the re-encoded file first, so a failure later on lies with
        // the layer, not with the fixture.
        ASSERT_FALSE(openpyxl::Read(file, false, &error).isEmpty()) << "openpyxl opens it: " << error.toStdString();
        auto book = Workbook::Open(file, &error);
        ASSERT_TRUE(book) << error.toStdString();
        EXPECT_EQ(book->SheetNames(), (QStringList{kSheetName, QStringLiteral("Größen")}));
        EXPECT_EQ(book->Cell(0, 2, 1), QVariant(QStringLiteral("Größe")));
        // B2 held the formula 1+1 that the chain names, so overwriting it removes the chain as
        // well; the content-types check below shows this.
        ASSERT_TRUE(book->SetCell(0, 2, 2, QStringLiteral("Maß €")));   // overwrites the formula
        ASSERT_TRUE(book->SetCell(0, 3, 1, QStringLiteral("Fläche µm²")));
        ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();
        for (const char* part : {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "[Content_Types].xml",
                                 "xl/worksheets/sheet1.xml"}) {
            const QByteArray bytes = PartOf(file, part);
            // Each rewritten part must start with a declaration, and its first 100 bytes must not
            // name the old encoding.
            EXPECT_TRUE(bytes.startsWith("<?xml") && !bytes.left(100).contains(encoding.toLatin1())) << part << bytes.left(100).toStdString();
            // A strict UTF-8 decoder over the whole part: hasError shows whether any byte sequence
            // was not valid UTF-8.
            QStringDecoder utf8(QStringConverter::Utf8);
            const QString text = utf8(bytes);
            EXPECT_FALSE(utf8.hasError()) << part;
        }
        EXPECT_FALSE(PartOf(file, "[Content_Types].xml").contains("calcChain"));
        const QJsonObject read = openpyxl::Read(file, false, &error);
        ASSERT_FALSE(read.isEmpty()) << error.toStdString();
        EXPECT_EQ(read.value("sheets").toArray(), (QJsonArray{"Tabelle1", "Größen"}));
        EXPECT_EQ(openpyxl::Cell(read, kSheetName, 2, 1), (QJsonArray{"s", "Größe"}));
        EXPECT_EQ(openpyxl::Cell(read, kSheetName, 2, 2), (QJsonArray{"s", "Maß €"}));
        EXPECT_EQ(openpyxl::Cell(read, kSheetName, 3, 1), (QJsonArray{"s", "Fläche µm²"}));
        EXPECT_EQ(openpyxl::Cell(read, QStringLiteral("Größen"), 1, 1), (QJsonArray{"f", "=Tabelle1!B2*2"}));
    }
}

// A sheet whose deflate stream ends without its final block is read by the open; a save that rewrites
// it (its formulas lose their stored results) reads it just as well.
TEST(WorkbookTest, ASheetWithoutTheFinalDeflateBlockIsSavedAsItWasOpened)
{
    // Sheet 2 holds a formula with the stored result 2, so a save must rewrite it even though only
    // sheet 1 is written.
    DeflatedPart formulas = RepeatedPart("sheet2.xml", SheetXml(R"(<row r="1"><c r="A1"><f>Tabelle1!A1*2</f><v>2</v></c></row>)"));
    // The deflated stream must end in the two bytes of the empty final block for the chop below to
    // leave a stream without a final block.
    ASSERT_TRUE(formulas.deflated.endsWith(QByteArray("\x03\x00", 2)));
    formulas.deflated.chop(2);   // the empty final block
    const QByteArray bytes = DeflatedWorkbook({RepeatedPart("sheet1.xml", SheetXml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)")),
                                               formulas});
    TestDir dir;
    const QString file = dir.write(QStringLiteral("ohneende.xlsx"), bytes);
    QString error;
    auto book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    // The open reads the cut sheet to its end: the stored result 2 comes back as 2.0.
    EXPECT_EQ(book->Cell(1, 1, 1, &error), QVariant(2.0)) << error.toStdString();
    ASSERT_TRUE(book->SetCell(0, 2, 1, 5.0));
    ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();
    // The rewritten sheet 2 keeps its formula and loses only the stored result.
    EXPECT_EQ(SheetData(PartOf(file, "xl/worksheets/sheet2.xml")), QByteArray(R"(<row r="1"><c r="A1"><f>Tabelle1!A1*2</f></c></row>)"));
    auto again = Workbook::Open(file, &error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_EQ(again->Cell(0, 2, 1), QVariant(5.0));
}

TEST(WorkbookTest, PrefixedPartsAndRowsWithoutReferences)
{
    // Some writers put the spreadsheet namespace under a prefix and leave out row and cell references.
    TestDir dir;
    const QString file = dir.file(QStringLiteral("prefix.xlsx"));
    QString error;
    // The parts use the x: prefix for the spreadsheet namespace and rel: for relationships, and
    // they leave out row and cell references. The workbook is reached by an absolute target, the
    // sheet by a path going through "..", and the second shared string is split into two runs that
    // read as "geteilt".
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
    // Shared string 1 reads as the concatenation of its two runs.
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
    // The dimension grows from A1:B2 to A1:B3 once row 3 is written, and the element keeps the x:
    // prefix of the part.
    const QByteArray dimension = openpyxl::Run(QStringLiteral(
        "import sys, zipfile, re\nprint(re.search(r'<x:dimension ref=\"([^\"]*)\"', "
        "zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/s.xml').decode()).group(1))"), {file});
    EXPECT_EQ(dimension.trimmed(), QByteArray("A1:B3"));
}

// Four inputs that are no workbook: a text file, a zip without a workbook part, a workbook part
// cut off mid-element, and a path with no file. Each must give no workbook and a non-empty error
// text.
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

// A one-sheet workbook saved over the openpyxl file replaces it entirely: openpyxl then finds only
// "Tabelle1", and the folder holds nothing but the workbook, so no lock file and no temporary file
// remain.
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
    // A folder as the target fails with an error text, and the workbook saved before is left byte
    // for byte as it was.
    EXPECT_FALSE(book->Save(dir.path(), &error));   // a folder
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(dir.read(QStringLiteral("ziel.xlsx")), before);
    // Available still reports true after the failed save.
    EXPECT_TRUE(Workbook::Available());
}

// TExcelOLE on the layer: its operations and its messages.
TEST(ExcelOleTest, NewWorkbookWrittenSavedAndReadBack)
{
    TestDir dir;
    // ScriptedDialogs collects the message boxes shown. The empty list checked at the end means no
    // operation of this test showed a message.
    ScriptedDialogs dialogs;
    const QString file = dir.file(QStringLiteral("ole.xlsx"));
    // The target holds bytes that are no workbook; SaveWorkbookAs is expected to replace them
    // without asking, which the empty box list at the end confirms.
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
        // A cell that was never written reads back as an empty text.
        EXPECT_TRUE(excel.ReadCell(book, QStringLiteral("Tabelle1"), 3, 1).toString().isEmpty());
        EXPECT_TRUE(excel.SaveWorkbookAs(file, book));
        // The workbook is closed by its file name, the name it was saved under.
        EXPECT_TRUE(excel.CloseWorkbook(file));
        EXPECT_TRUE(excel.Quit());
    }
    const QJsonObject read = openpyxl::Read(file);
    EXPECT_EQ(openpyxl::Cell(read, QStringLiteral("Tabelle1"), 2, 1), (QJsonArray{"n", 0.25}));

    // A second instance opens the saved file and finds the text written by the first.
    TExcelOLE excel;
    excel.StartApplication(false);
    QVariant opened;
    ASSERT_TRUE(excel.OpenWorkbook(file, &opened));
    EXPECT_EQ(excel.ReadCell(opened, QStringLiteral("Tabelle1"), 1, 1), QVariant(QStringLiteral("Wert")));
    EXPECT_TRUE(dialogs.boxes().empty());
}

// Each failing call shows exactly one message, in the expected order. WriteCell on a missing sheet
// shows only the sheet's message and not also the one for writing. A row past MaxRows, a read of
// row 0, and a save to a folder each show their own message.
TEST(ExcelOleTest, EveryFailureShowsItsOneMessage)
{
    TestDir dir;
    const QString broken = dir.write(QStringLiteral("kaputt.xlsx"), "kein Archiv");
    const QString fehler = QStringLiteral("Fehler");

    {
        // Nothing works before the start.
        ScriptedDialogs dialogs;
        // Before StartApplication, NewWorkbook gives a null value and Quit fails, each with one
        // message.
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
        // Every box shown has the caption "Fehler" and a single OK button.
        for (const auto& box : dialogs.boxes()) {
            EXPECT_EQ(box.caption, fehler);
            EXPECT_EQ(box.flags, Mb::Ok);
        }
    }
}

}  // namespace
