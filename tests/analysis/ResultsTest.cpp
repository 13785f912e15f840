// Object records and their statistics, the result record and its text and workbook files, and the
// per-object detail file. Workbooks are read back with openpyxl.
#include "analysis/Excelole.h"
#include "analysis/Result.h"
#include "analysis/Singleresult.h"
#include "fuzz/ZipParts.h"
#include "platform/Services.h"
#include "platform/Widgets.h"
#include "platform/Workbook.h"
#include "settings/Language.h"
#include "settings/Options.h"
#include "settings/Vxutil_core.h"

#include "tests/analysis/Openpyxl.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/SystemLocale.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <QCryptographicHash>

#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Exercises the analysis results, which are kept and written in two ways. TResult collects named
// entries in the order added and writes them as a tab-separated text line or as a row of the sheet
// named by kSheet. TSingleResult keeps one record per object, derives counts and statistics from
// them and exports one detail row per included object. SaveToFileAsExcel keeps the workbook in
// memory (Excel, WorkbookName); the file is written on CloseExcel or when a save names another
// file. Failures raise one message box, answered by ScriptedDialogs, and leave their cause in
// LastError. The tests read written files back through openpyxl scripts, the project's Workbook
// class or plain text, under default locales they set and reset to C.
const QString kSheet = QStringLiteral("Tabelle1");

// Reads a written text file as UTF-8 and splits it on LF; "a\nb\n" gives "a", "b" and a last empty
// element, which the expectation checks and which is then dropped.
QStringList Lines(const TestDir& dir, const QString& name)
{
    const QString text = QString::fromUtf8(dir.read(name));
    QStringList lines = text.split(u'\n');
    EXPECT_TRUE(lines.last().isEmpty()) << "the last line ends with LF";
    lines.removeLast();
    return lines;
}

// --- the result record ---

TEST(ResultTest, AddingANameAgainReplacesTheValueInPlaceAndKeepsThePresentation)
{
    TResult r;
    r.AddDouble(QStringLiteral("Count"), 3);
    // FindItem returns a pointer into the record; keeping it shows that later replacements reuse
    // this very object rather than a new one put at the same index.
    TResultItem* count = r.FindItem(QStringLiteral("Count"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->DisplayName, QStringLiteral("Count"));
    // A new entry takes its name as display name, no grid row (-1) and one decimal.
    EXPECT_EQ(count->GridRow, -1);
    EXPECT_EQ(count->Decimals, 1);
    count->DisplayName = QStringLiteral("Anzahl");
    count->GridRow = 4;
    count->Decimals = 0;
    count->UnitText = QStringLiteral("µm");
    count->IsSecondary = true;
    // A second entry, so that the replaced one can be checked to stay first instead of moving to
    // the end.
    r.AddString(QStringLiteral("Unit"), QStringLiteral("px"));

    auto again = std::make_unique<TResultItem>();
    again->Kind = 1;
    again->Value = 5;
    again->Text = QStringLiteral("5");
    // AddItem under a name already present returns false and copies the new item's kind, value and
    // text into the existing item, leaving the display fields set above as they are.
    EXPECT_FALSE(r.AddItem(std::move(again), QStringLiteral("Count")));
    r.AddString(QStringLiteral("Count"), QStringLiteral("fünf"));   // a string now, still first
    ASSERT_EQ(r.Count(), 2);
    EXPECT_EQ(r.Item(0), count);
    // AddString replaces in the same way; the kind becomes 2, the string kind.
    EXPECT_EQ(count->Kind, 2);
    EXPECT_EQ(count->Text, QStringLiteral("fünf"));
    EXPECT_EQ(count->Value, 0.0);   // the new item's value
    EXPECT_EQ(count->DisplayName, QStringLiteral("Anzahl"));
    EXPECT_EQ(count->GridRow, 4);
    EXPECT_EQ(count->Decimals, 0);
    EXPECT_EQ(count->UnitText, QStringLiteral("µm"));
    EXPECT_TRUE(count->IsSecondary);

    EXPECT_TRUE(r.AddItem(std::make_unique<TResultItem>(), QStringLiteral("count")));   // names keep their case
    EXPECT_EQ(r.Count(), 3);
    // Item counts from 0 and returns null outside 0..Count()-1; with three entries, index 3 is
    // already outside.
    EXPECT_EQ(r.Item(3), nullptr);
    EXPECT_EQ(r.Item(-1), nullptr);
    // Names are compared exactly: "COUNT" matches neither "Count" nor "count".
    EXPECT_FALSE(r.Contains(QStringLiteral("COUNT")));
    EXPECT_EQ(r.GetText(QStringLiteral("Unit")), QStringLiteral("px"));
    // A missing name gives a null text, without any message.
    EXPECT_EQ(r.GetText(QStringLiteral("fehlt")), QString());
    r.Clear();
    EXPECT_EQ(r.Count(), 0);
}

TEST(ResultTest, DoublesKeepTheirLocaleTextAndGetDoubleRefusesOtherKinds)
{
    // German makes the decimal comma visible; the default locale is process-wide, so the test sets
    // it back to C at its end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TResult r;
    r.AddDouble(QStringLiteral("Half"), 0.5);
    r.AddDouble(QStringLiteral("Third"), 1.0 / 3.0);
    r.AddString(QStringLiteral("Name"), QStringLiteral("x"));
    EXPECT_EQ(r.GetText(QStringLiteral("Half")), QStringLiteral("0,5"));
    // The text keeps 15 significant digits, "0,333333333333333", while GetDouble returns the exact
    // stored 1/3, so the value is not parsed back from the text.
    EXPECT_EQ(r.GetText(QStringLiteral("Third")), QStringLiteral("0,333333333333333"));
    EXPECT_EQ(r.GetDouble(QStringLiteral("Third")), 1.0 / 3.0);
    // A missing name returns 0 silently; only an entry of another kind raises the internal-error
    // box.
    EXPECT_EQ(r.GetDouble(QStringLiteral("fehlt")), 0.0);
    {
        ScriptedDialogs dialogs;
        // The box, answered by the ScriptedDialogs of this scope, names the entry that was asked
        // for.
        dialogs.expectBox(QStringLiteral("Internal error: Result Name is no double"));
        EXPECT_EQ(r.GetDouble(QStringLiteral("Name")), 0.0);
    }
    QLocale::setDefault(QLocale::c());
}

TEST(ResultTest, TextFileGetsItsHeaderOnlyWhenNew)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TestDir dir;
    const QString file = dir.file(QStringLiteral("ergebnis.txt"));
    TResult r;
    // Tab, CR and LF inside a value each become a space, so "Bild\tmit\r\nTab.bmp" is written as
    // "Bild mit  Tab.bmp" with two spaces; a record stays on one line with its fields apart.
    r.AddString(QStringLiteral("FileName"), QStringLiteral("Bild\tmit\r\nTab.bmp"));
    r.AddDouble(QStringLiteral("Density"), 0.5);
    r.AddString(QStringLiteral("Unit"), QStringLiteral("µm"));
    // A new file gets the names as its first line, then the values, tab-separated, each line
    // ending in a lone LF.
    ASSERT_TRUE(r.SaveToFileAsText(file));
    EXPECT_EQ(Lines(dir, QStringLiteral("ergebnis.txt")),
              (QStringList{QStringLiteral("FileName\tDensity\tUnit"), QStringLiteral("Bild mit  Tab.bmp\t0,5\tµm")}));
    r.AddDouble(QStringLiteral("Density"), 2);
    // Saving again appends only a value line; Density was replaced in place, so it keeps its
    // column.
    ASSERT_TRUE(r.SaveToFileAsText(file));
    r.AddDouble(QStringLiteral("Density"), 1e-7);
    ASSERT_TRUE(r.SaveToFileAsText(file));
    const QStringList lines = Lines(dir, QStringLiteral("ergebnis.txt"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], QStringLiteral("Bild mit  Tab.bmp\t2\tµm"));
    // A very small double is written in exponent form: 1e-7 gives "1E-7".
    EXPECT_EQ(lines[3], QStringLiteral("Bild mit  Tab.bmp\t1E-7\tµm"));
    // Density goes back to 2, so the line appended below is the one expected there.
    r.AddDouble(QStringLiteral("Density"), 2);
    EXPECT_FALSE(dir.read(QStringLiteral("ergebnis.txt")).contains('\r'));

    // A file that exists gets no header, whatever it holds.
    dir.write(QStringLiteral("alt.txt"), "irgendwas\n");
    // The header is written only when the file did not exist, so the old text stays first and no
    // names line is put in front of the values.
    ASSERT_TRUE(r.SaveToFileAsText(dir.file(QStringLiteral("alt.txt"))));
    EXPECT_EQ(Lines(dir, QStringLiteral("alt.txt")),
              (QStringList{QStringLiteral("irgendwas"), QStringLiteral("Bild mit  Tab.bmp\t2\tµm")}));

    // A folder path and a path inside a missing folder both return false; no folder is created.
    EXPECT_FALSE(r.SaveToFileAsText(dir.path()));
    EXPECT_FALSE(r.SaveToFileAsText(dir.file(QStringLiteral("fehlt/ergebnis.txt"))));
    QLocale::setDefault(QLocale::c());
}

// A record with three values as the result writer saves it.
void FillRecord(TResult& r, const QString& name, double value)
{
    // Cleared first, so a reused record holds exactly these three entries in this order, which
    // become columns A, B and C.
    r.Clear();
    r.AddString(QStringLiteral("FileName"), name);
    r.AddDouble(QStringLiteral("Value"), value);
    // A text that looks like a formula, to check that a text entry ends up as a text cell.
    r.AddString(QStringLiteral("Note"), QStringLiteral("=1+1"));
}

// Saves one record into the workbook file and closes it, as one save command does.
void SaveRecord(const QString& file, const QString& name, double value)
{
    TResult r;
    FillRecord(r, name, value);
    int status = -1;
    // The save puts the row only into the workbook held in memory; CloseExcel writes the file.
    // ASSERT in this void helper returns from the helper only, and the calling test goes on.
    ASSERT_TRUE(r.SaveToFileAsExcel(file, &status));
    ASSERT_TRUE(r.CloseExcel()) << r.LastError.toStdString();
}

TEST(ResultWorkbookTest, ThreeSavesIntoANewWorkbookAndOnIntoAnother)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TestDir dir;
    ScriptedDialogs dialogs;
    const QString first = dir.file(QStringLiteral("erste.xlsx"));
    const QString second = dir.file(QStringLiteral("zweite.xlsx"));
    TResult r;
    int status = 1;
    // Three saves to the same file reuse the open workbook, each one row further down; status 0
    // marks a successful save.
    for (int i = 0; i < 3; ++i) {
        FillRecord(r, QStringLiteral("bild%1.bmp").arg(i), 0.5 + i);
        ASSERT_TRUE(r.SaveToFileAsExcel(first, &status));
        EXPECT_EQ(status, 0);
    }
    EXPECT_FALSE(QFileInfo::exists(first)) << "the workbook stays open until it is closed";
    FillRecord(r, QStringLiteral("anders.bmp"), 7);
    ASSERT_TRUE(r.SaveToFileAsExcel(second, &status));
    EXPECT_TRUE(QFileInfo::exists(first)) << "a save into another file closes the first";
    EXPECT_TRUE(r.CloseExcel());
    // After the close the record holds neither workbook nor name, so a next save opens the file
    // afresh.
    EXPECT_TRUE(r.WorkbookName.isEmpty());
    EXPECT_FALSE(r.Excel);

    QString error;
    const QJsonObject book = openpyxl::Read(first, false, &error);
    ASSERT_FALSE(book.isEmpty()) << error.toStdString();
    EXPECT_EQ(book.value("sheets").toArray(), QJsonArray{kSheet});
    // Header in row 1 and three records in rows 2 to 4: the sheet's last row is 4.
    EXPECT_EQ(book.value("max_row").toObject().value(kSheet).toInt(), 4);
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 1, 1), (QJsonArray{"s", "FileName"}));
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 1, 3), (QJsonArray{"s", "Note"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(openpyxl::Cell(book, kSheet, i + 2, 1), (QJsonArray{"s", QStringLiteral("bild%1.bmp").arg(i)}));
        EXPECT_EQ(openpyxl::Cell(book, kSheet, i + 2, 2), (QJsonArray{"n", 0.5 + i}));   // a number, not "0,5"
        EXPECT_EQ(openpyxl::Cell(book, kSheet, i + 2, 3), (QJsonArray{"s", "=1+1"}));   // a text, not a formula
    }
    const QJsonObject other = openpyxl::Read(second);
    EXPECT_EQ(openpyxl::Cell(other, kSheet, 2, 2), (QJsonArray{"n", 7}));

    // Another record appends to the existing workbook.
    TResult later;
    // A second TResult with no workbook open reads the file from disk and appends in row 5, the
    // first free row; 1e20 stays a number cell.
    FillRecord(later, QStringLiteral("später.bmp"), 1e20);
    ASSERT_TRUE(later.SaveToFileAsExcel(first, &status));
    later.CloseExcel();
    const QJsonObject appended = openpyxl::Read(first);
    EXPECT_EQ(openpyxl::Cell(appended, kSheet, 5, 1), (QJsonArray{"s", "später.bmp"}));
    EXPECT_EQ(openpyxl::Cell(appended, kSheet, 5, 2), (QJsonArray{"n", 1e20}));
    // The whole sequence passes without any message box.
    EXPECT_TRUE(dialogs.boxes().empty());
    QLocale::setDefault(QLocale::c());
}

TEST(ResultWorkbookTest, AppendsBelowWhatAnotherProgramWrote)
{
    TestDir dir;
    const QString file = dir.file(QStringLiteral("fremd.xlsx"));
    QString error;
    // The script builds a workbook whose first sheet is another one with a bold cell, and whose
    // Tabelle1 holds a header, two records and a stray text in D7.
    openpyxl::Run(QStringLiteral(R"PY(
import sys, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Notizen"
ws["A1"] = "bleibt"
ws["A1"].font = Font(bold=True)
t = wb.create_sheet("Tabelle1")
t.append(["FileName", "Value", "Note"])
t.append(["a.bmp", 1, "x"])
t.append(["b.bmp", 2, "y"])
t["D7"] = "abseits"
wb.save(sys.argv[1])
)PY"), {file}, &error);
    ASSERT_TRUE(QFileInfo::exists(file)) << error.toStdString();

    // The result takes row 4, the first empty row, rather than a row below D7; the other sheet,
    // its bold font and the text in D7 come through the save unchanged.
    SaveRecord(file, QStringLiteral("c.bmp"), 3);
    const QJsonObject book = openpyxl::Read(file);
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 4, 1), (QJsonArray{"s", "c.bmp"}));
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 4, 2), (QJsonArray{"n", 3}));
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 3, 1), (QJsonArray{"s", "b.bmp"}));
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 7, 4), (QJsonArray{"s", "abseits"}));
    EXPECT_EQ(openpyxl::Cell(book, QStringLiteral("Notizen"), 1, 1), (QJsonArray{"s", "bleibt"}));
    // "bold" lists every bold cell as sheet, row and column; exactly the one set by the script
    // remains.
    EXPECT_EQ(book.value("bold").toArray(), (QJsonArray{QJsonArray{"Notizen", 1, 1}}));
}

TEST(ResultWorkbookTest, FindsTheFirstEmptyRowFarDownALongSheet)
{
    TestDir dir;
    const QString file = dir.file(QStringLiteral("lang.xlsx"));
    // 60,000 filled rows, so the search for the first free row has to run far down the sheet.
    const int filled = 60000;
    {
        // SetCell takes the sheet index from 0 and row and column from 1; row 1 gets the name, the
        // others their row number.
        auto book = Workbook::Create(kSheet);
        for (int row = 1; row <= filled; ++row)
            ASSERT_TRUE(book->SetCell(0, row, 1, row == 1 ? QVariant(QStringLiteral("FileName")) : QVariant(row)));
        ASSERT_TRUE(book->Save(file));
    }
    TResult r;
    FillRecord(r, QStringLiteral("unten.bmp"), 1);
    int status = -1;
    // The first save reads the file and writes into row 60001; the second goes into the same
    // workbook in memory and takes row 60002.
    ASSERT_TRUE(r.SaveToFileAsExcel(file, &status));
    FillRecord(r, QStringLiteral("darunter.bmp"), 2);
    ASSERT_TRUE(r.SaveToFileAsExcel(file, &status));
    ASSERT_TRUE(r.CloseExcel());
    QString error;
    const QJsonObject tail = openpyxl::Read(file, true, &error);
    ASSERT_FALSE(tail.isEmpty()) << error.toStdString();
    // A last row of 60002 shows that both rows landed directly under the filled ones, with no gap.
    EXPECT_EQ(tail.value("max_row").toObject().value(kSheet).toInt(), filled + 2);
    EXPECT_EQ(openpyxl::Cell(tail, kSheet, filled, 1), (QJsonArray{"n", filled}));
    EXPECT_EQ(openpyxl::Cell(tail, kSheet, filled + 1, 1), (QJsonArray{"s", "unten.bmp"}));
    EXPECT_EQ(openpyxl::Cell(tail, kSheet, filled + 2, 1), (QJsonArray{"s", "darunter.bmp"}));
}

TEST(ResultWorkbookTest, AResultGoesBelowFiftyThousandRowsWhichStayAsTheyWere)
{
    // 50,000 result rows below the names, written as the sheet's markup (far past what a sheet held in
    // memory as a tree could take).
    constexpr int kRows = 50000;
    // The sheet markup as bytes: a dimension claiming A1:H50001 and one header row of eight inline
    // texts, Name0 to Name7, in A1:H1.
    QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\""
                       "http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension ref=\"A1:H"
        + QByteArray::number(kRows + 1) + "\"/><sheetData><row r=\"1\">";
    for (int c = 0; c < 8; ++c)
        sheet += "<c r=\"" + QByteArray(1, static_cast<char>('A' + c)) + "1\" t=\"inlineStr\"><is><t>Name" + QByteArray::number(c)
                 + "</t></is></c>";
    sheet += "</row>";
    // Room for about 360 bytes per row, so appending 50,000 rows does not keep regrowing the
    // buffer.
    sheet.reserve(sheet.size() + kRows * 360);
    for (int r = 2; r <= kRows + 1; ++r) {
        const QByteArray n = QByteArray::number(r);
        // Each row has inline texts in A and B and six numbers in C to H; the number in 0-based
        // column c is r * 0.125 + c with three decimals, so row 2, column C holds 2.250.
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>15.12.2026 07:00:" + n
                 + "</t></is></c><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>bild_" + n + ".bmp</t></is></c>";
        for (int c = 2; c < 8; ++c)
            sheet += "<c r=\"" + QByteArray(1, static_cast<char>('A' + c)) + n + "\"><v>" + QByteArray::number(r * 0.125 + c, 'f', 3)
                     + "</v></c>";
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    TestDir dir;
    // Wraps the markup into a one-sheet workbook package and adds a content-types part before the
    // parts are zipped into the file.
    ZipPartList parts = OneSheetWorkbook(sheet);
    parts.emplace_back("[Content_Types].xml",
                       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-"
                       "officedocument.spreadsheetml.sheet.main+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" "
                       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>");
    const QString file = dir.write(QStringLiteral("fuenfzigtausend.xlsx"), ZipParts(parts));

    SaveRecord(file, QStringLiteral("neu.bmp"), 2.5);

    // The rows before it are the bytes they were; only the used range and the new row are new.
    const QByteArray saved = PartOf(file, "xl/worksheets/sheet1.xml");
    // rowsTo points past the last "</row>", which is 6 characters long, so the compared span runs
    // from sheetData through the last old row; the same length is taken from the saved markup.
    const qsizetype rowsFrom = sheet.indexOf("<sheetData>"), rowsTo = sheet.lastIndexOf("</row>") + 6;
    const qsizetype savedFrom = saved.indexOf("<sheetData>");
    ASSERT_GT(savedFrom, 0);
    EXPECT_TRUE(saved.mid(savedFrom, rowsTo - rowsFrom) == sheet.mid(rowsFrom, rowsTo - rowsFrom));
    // The used range grows by exactly one row, to H50002, and keeps its columns A to H.
    EXPECT_TRUE(saved.contains("<dimension ref=\"A1:H50002\"/>"));

    QString error;
    const QJsonObject tail = openpyxl::Read(file, true, &error);
    ASSERT_FALSE(tail.isEmpty()) << error.toStdString();
    EXPECT_EQ(tail.value("max_row").toObject().value(kSheet).toInt(), kRows + 2);
    EXPECT_EQ(openpyxl::Cell(tail, kSheet, kRows + 1, 2), (QJsonArray{"s", "bild_50001.bmp"}));
    // Row 50001, column H reads 50001 * 0.125 + 7 = 6257.125, a number from the untouched markup.
    EXPECT_EQ(openpyxl::Cell(tail, kSheet, kRows + 1, 8), (QJsonArray{"n", 50001 * 0.125 + 7}));
    EXPECT_EQ(openpyxl::Cell(tail, kSheet, kRows + 2, 1), (QJsonArray{"s", "neu.bmp"}));
    EXPECT_EQ(openpyxl::Cell(tail, kSheet, kRows + 2, 2), (QJsonArray{"n", 2.5}));
    EXPECT_EQ(openpyxl::Cell(tail, kSheet, kRows + 2, 3), (QJsonArray{"s", "=1+1"}));
    // The record has three entries, so column D of the new row stays empty.
    EXPECT_TRUE(openpyxl::Cell(tail, kSheet, kRows + 2, 4).isEmpty());
}

// A workbook of one sheet "Tabelle1" packed by hand; sheetBody is a Python expression for the XML inside
// the sheet's worksheet element.
void MakeRawWorkbook(const QString& file, const QString& sheetBody, QString* error)
{
    // sheetBody replaces %1 inside parentheses, so it is evaluated as a Python expression and put
    // between the worksheet tags; the other four parts are fixed and name a single sheet Tabelle1.
    // sys.argv[1] is the target file.
    openpyxl::Run(QStringLiteral(R"PY(
import sys, zipfile
ct = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      '<Default Extension="xml" ContentType="application/xml"/>'
      '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
      '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>')
rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
wb = ('<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Tabelle1" sheetId="1" r:id="rId1"/></sheets></workbook>')
wbrels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
          '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
sheet = ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
         + (%1) + '</worksheet>')
z = zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED)
for name, data in (("[Content_Types].xml", ct), ("_rels/.rels", rels), ("xl/workbook.xml", wb),
                   ("xl/_rels/workbook.xml.rels", wbrels), ("xl/worksheets/sheet1.xml", sheet)):
    z.writestr(name, data)
z.close()
)PY").arg(sheetBody),
                  {file}, error);
}

TEST(ResultWorkbookTest, ASheetThatCannotTakeAnotherRowIsAFailure)
{
    TestDir dir;
    const QString file = dir.file(QStringLiteral("voll.xlsx"));
    // Every row of column 1 filled, written directly as the XML of the sheet.
    QString error;
    // One row per number from 1 to 1048576, the last row an .xlsx sheet can have, each with a 1 in
    // column A.
    MakeRawWorkbook(file, QStringLiteral("'<sheetData>' + \"\".join('<row r=\"%d\"><c r=\"A%d\"><v>1</v></c></row>' "
                                         "% (i, i) for i in range(1, 1048577)) + '</sheetData>'"),
                    &error);
    ASSERT_TRUE(QFileInfo::exists(file)) << error.toStdString();
    // The bytes before the save, to show afterwards that the refused save changed nothing.
    const QByteArray before = dir.read(QStringLiteral("voll.xlsx"));

    // The workbook is read, but no row is left for the result: writing it fails, with one box.
    ScriptedDialogs dialogs;
    dialogs.expectBox(QStringLiteral("Fehler beim Schreiben einer Zelle"));
    TResult r;
    FillRecord(r, QStringLiteral("zuviel.bmp"), 1);
    int status = 0;
    EXPECT_FALSE(r.SaveToFileAsExcel(file, &status));
    // The failure sets status to -1, overwriting the 0 the test put in.
    EXPECT_EQ(status, -1);
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    r.Excel.reset();   // nothing to save: the row was refused
    r.WorkbookName.clear();
    // The file on disk is byte for byte what it was.
    EXPECT_EQ(dir.read(QStringLiteral("voll.xlsx")), before);
}

TEST(ResultWorkbookTest, FailuresEndWithOneMessageAndLeaveTheFileAlone)
{
    TestDir dir;
    TResult r;
    FillRecord(r, QStringLiteral("a.bmp"), 1);
    int status = 0;

    // No sheet "Tabelle1".
    const QString other = dir.file(QStringLiteral("ohne.xlsx"));
    // A workbook whose only sheet is named Daten, so the results sheet is missing.
    openpyxl::Run(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nwb.active.title = 'Daten'\n"
                                 "wb.save(sys.argv[1])"), {other});
    ASSERT_TRUE(QFileInfo::exists(other));
    const QByteArray otherBytes = dir.read(QStringLiteral("ohne.xlsx"));
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Fehler beim Ermitteln der Tabelle \"Tabelle1\""));
        EXPECT_FALSE(r.SaveToFileAsExcel(other, &status));
        EXPECT_EQ(status, -1);
        // CloseExcel after a failed open has nothing to write and returns true; LastError still
        // holds the longer explanation afterwards.
        EXPECT_TRUE(r.CloseExcel());
        // What to do: the sheets the workbook has, and which to rename.
        EXPECT_EQ(r.LastError, QStringLiteral("Die Arbeitsmappe \"%1\" hat keine Tabelle \"Tabelle1\"; in diese Tabelle "
                                              "schreibt das Programm die Ergebnisse. Die Arbeitsmappe hat die Tabellen: "
                                              "\"Daten\". Benennen Sie eine davon in \"Tabelle1\" um (oder geben Sie in den "
                                              "Optionen eine andere Datei an). Es wurde nichts geschrieben.").arg(other));
    }
    EXPECT_EQ(dir.read(QStringLiteral("ohne.xlsx")), otherBytes);

    // Not a workbook at all.
    const QString text = dir.write(QStringLiteral("text.xlsx"), "FileName\tValue\n");
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Fehler beim Öffnen der Arbeitsmappe \"%1\"").arg(text));
        // A tab-separated text under an .xlsx name fails at the open, and the message names the
        // file.
        EXPECT_FALSE(r.SaveToFileAsExcel(text, &status));
        EXPECT_EQ(status, -1);
        EXPECT_TRUE(r.CloseExcel());
    }
    EXPECT_EQ(dir.read(QStringLiteral("text.xlsx")), QByteArray("FileName\tValue\n"));

    // No file name at all.
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Fehler beim Öffnen der Arbeitsmappe \"\""));
        // An empty name fails the same way, with an empty path in the message, and leaves no
        // workbook in the record.
        EXPECT_FALSE(r.SaveToFileAsExcel(QString(), &status));
        EXPECT_EQ(status, -1);
        EXPECT_FALSE(r.Excel);
    }

    // The folder is gone when the workbook is saved.
    const QString folder = dir.file(QStringLiteral("weg"));
    ASSERT_TRUE(QDir().mkdir(folder));
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Fehler beim Speichern einer Arbeitsmappe"));
        // The save only fills the workbook in memory, so it succeeds although the folder is
        // removed right after; the failure comes at CloseExcel, which also drops the workbook.
        ASSERT_TRUE(r.SaveToFileAsExcel(folder + QStringLiteral("/neu.xlsx"), &status));
        ASSERT_TRUE(QDir(folder).removeRecursively());
        EXPECT_FALSE(r.CloseExcel());
        EXPECT_FALSE(r.Excel);
    }
}

// A row counts as empty only when none of its cells holds a value: notes the user wrote beside an
// empty first column stay.
TEST(ResultWorkbookTest, RowsWithAValueInAnyColumnAreNeverOverwritten)
{
    TestDir dir;
    const QString file = dir.file(QStringLiteral("notizen.xlsx"));
    QString error;
    openpyxl::Run(QStringLiteral(R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
t = wb.active
t.title = "Tabelle1"
t.append(["FileName", "Value"])
t["C2"] = "Notiz"
t["A3"] = ""
t["B4"] = 0
wb.save(sys.argv[1])
)PY"), {file}, &error);
    ASSERT_TRUE(QFileInfo::exists(file)) << error.toStdString();
    // Row 2 holds a note in C, row 3 only an empty text in A and row 4 a zero in B; the result
    // must land in row 3, since an empty text counts as no value while 0 does.
    SaveRecord(file, QStringLiteral("neu.bmp"), 7);
    const QJsonObject book = openpyxl::Read(file);
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 2, 3), (QJsonArray{"s", "Notiz"}));
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 4, 2), (QJsonArray{"n", 0}));
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 3, 1), (QJsonArray{"s", "neu.bmp"})) << "a row of one empty text is empty";
}

// A row holding a formula (also one without a stored result, as most writers but spreadsheet programs
// leave them) or a date is the user's, like a row holding a value.
TEST(ResultWorkbookTest, RowsWithAFormulaOrADateAreNeverOverwritten)
{
    TestDir dir;
    const QString file = dir.file(QStringLiteral("formel.xlsx"));
    // Raw markup for a formula with no stored result and for a cell of type d; these exact bytes
    // are searched for in the saved sheet.
    const QByteArray formula = R"(<c r="A2"><f>1+1</f></c>)";
    const QByteArray date = R"(<c r="A3" t="d"><v>2024-05-06</v></c>)";
    QString error;
    // Row 4 holds only B4 with a style and no value, so it is the first free row. The quotes of
    // both fragments are escaped as \" because the body is spliced into a Python string literal.
    MakeRawWorkbook(file, QStringLiteral("'<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>FileName</t></is></c></row>"
                                         "<row r=\"2\">%1</row><row r=\"3\">%2</row><row r=\"4\"><c r=\"B4\" s=\"0\"/></row>"
                                         "</sheetData>'").arg(QString::fromLatin1(formula).replace(u'"', QStringLiteral("\\\"")),
                                                             QString::fromLatin1(date).replace(u'"', QStringLiteral("\\\""))),
                    &error);
    ASSERT_TRUE(QFileInfo::exists(file)) << error.toStdString();
    SaveRecord(file, QStringLiteral("neu.bmp"), 7);
    const QByteArray sheet = PartOf(file, "xl/worksheets/sheet1.xml");
    // Both cells come out of the save byte for byte as they went in.
    EXPECT_TRUE(sheet.contains(formula)) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(date)) << sheet.toStdString();
    const QJsonObject book = openpyxl::Read(file);
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 2, 1), (QJsonArray{"f", "=1+1"}));
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 4, 1), (QJsonArray{"s", "neu.bmp"}));
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 4, 2), (QJsonArray{"n", 7}));
}

// A workbook LibreOffice saved, whose second sheet sums whole columns of the results and whose
// results sheet prepares a formula in each of its rows: LibreOffice, like Excel, shows a formula's
// stored result unless it has none. After the save no formula has one any more, and the workbook asks
// to be calculated in full when it is opened.
TEST(ResultWorkbookTest, AfterASaveEveryFormulaIsCalculatedAgainByWhoeverOpensTheWorkbook)
{
    TestDir dir;
    const QString file = dir.file(QStringLiteral("summen.xlsx"));
    // The prepared workbook from the test data is copied into the temporary folder and made
    // writable for its owner so the save can replace it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELVANE_TESTDATA_DIR "/libreoffice-sums.xlsx"), file));
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    const QString before = dir.file(QStringLiteral("vorher.xlsx"));
    // A second copy, to compare afterwards the parts the save must not touch.
    ASSERT_TRUE(QFile::copy(file, before));
    // Before the save the sums sheet carries a stored result.
    ASSERT_TRUE(PartOf(file, "xl/worksheets/sheet2.xml").contains("<v>3006</v>"));

    TResult r;
    for (int i = 1; i <= 13; ++i)
        r.AddDouble(QStringLiteral("Wert%1").arg(i), i * 1000.5);
    int status = -1;
    ASSERT_TRUE(r.SaveToFileAsExcel(file, &status));
    ASSERT_TRUE(r.CloseExcel());

    // The rows whose formulas wait for values are the user's: the result goes below them.
    QString error;
    auto book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    // The new row is 201, below the rows already there, whose values such as the 1003 in column 9
    // of row 4 stay as they were.
    EXPECT_EQ(book->LastRow(0), 201);
    EXPECT_EQ(book->Cell(0, 201, 9), QVariant(9004.5));
    EXPECT_EQ(book->Cell(0, 4, 9), QVariant(1003.0));
    EXPECT_FALSE(book->Cell(1, 1, 1).isValid()) << "no stored total";

    const QByteArray sums = PartOf(file, "xl/worksheets/sheet2.xml");
    EXPECT_TRUE(sums.contains(R"(<c r="A1" s="0"><f aca="false">SUM(Tabelle1!I:I)</f></c>)")) << sums.toStdString();
    // No <v> at all in the sums sheet: every stored result was dropped, so the total has to be
    // computed again when the file is opened.
    EXPECT_FALSE(sums.contains("<v>")) << sums.toStdString();
    const QByteArray results = PartOf(file, "xl/worksheets/sheet1.xml");
    EXPECT_FALSE(results.contains("</f><v")) << "a stored result under a formula";
    EXPECT_TRUE(results.contains(R"(<c r="M2" s="0"><f aca="false">IF(I2=&quot;&quot;,&quot;&quot;,I2*2)</f></c>)"));
    // Plain number cells keep their values; only results stored under formulas are removed.
    EXPECT_TRUE(results.contains(R"(<c r="I2" s="2" t="n"><v>1001</v></c>)"));
    const QByteArray workbook = PartOf(file, "xl/workbook.xml");
    // The calculation properties ask for a full calculation on load, and the test requires them
    // before extLst.
    const qsizetype calc = workbook.indexOf(R"(<calcPr iterateCount="100" refMode="A1" iterate="false" iterateDelta="0.0001" fullCalcOnLoad="1"/>)");
    EXPECT_GT(calc, 0) << workbook.toStdString();
    EXPECT_LT(calc, workbook.indexOf("<extLst>"));
    // Shared strings, styles, custom properties and content types must equal the copy made before
    // the save, byte for byte.
    for (const char* part : {"xl/sharedStrings.xml", "xl/styles.xml", "docProps/custom.xml", "[Content_Types].xml"})
        EXPECT_EQ(PartOf(file, part), PartOf(before, part)) << part;

    const QJsonObject read = openpyxl::Read(file);
    EXPECT_EQ(openpyxl::Cell(read, QStringLiteral("Summe"), 1, 1), (QJsonArray{"f", "=SUM(Tabelle1!I:I)"}));
    EXPECT_EQ(openpyxl::Cell(read, kSheet, 201, 13), (QJsonArray{"n", 13006.5}));
}

// Why a workbook could not be opened or saved is shown below the program's message.
TEST(ResultWorkbookTest, AFailedOpenOrSaveNamesItsCause)
{
    const bool root = ::geteuid() == 0;   // for root, no file or folder is read-only
    TestDir dir;
    TResult r;
    FillRecord(r, QStringLiteral("a.bmp"), 1);
    int status = 0;

    // Files that are no .xlsx workbook, and one that cannot be read.
    const QString xls = dir.write(QStringLiteral("alt.xlsx"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
    // A zip archive without a workbook part, expected to get the same wording as the file above.
    const QString ods = dir.write(QStringLiteral("calc.xlsx"), ZipParts({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                                                         {"content.xml", "<office:document-content/>"}}));
    // A proper one-sheet package whose xl/workbook.xml is cut to half its length, so that part
    // cannot be parsed.
    ZipPartList brokenParts = OneSheetWorkbook(SheetXml({}));
    for (auto& [name, bytes] : brokenParts)
        if (name == "xl/workbook.xml")
            bytes.truncate(bytes.size() / 2);
    const QString broken = dir.write(QStringLiteral("kaputt.xlsx"), ZipParts(brokenParts));
    const QString unreadable = dir.write(QStringLiteral("unlesbar.xlsx"), ZipParts(OneSheetWorkbook(SheetXml({}))));
    // No permission bits at all, so the file cannot be opened for reading unless the process runs
    // as root.
    QFile::setPermissions(unreadable, QFileDevice::Permissions());
    struct OpenCase {
        QString file;
        QString cause;
    };
    const QString kNoWorkbook = QStringLiteral("\"%1\" ist keine .xlsx-Arbeitsmappe, sondern eine Datei anderer Art. Es wurde "
                                               "nichts geschrieben; geben Sie in den Optionen eine Arbeitsmappe an.");
    std::vector<OpenCase> opens = {
        {xls, kNoWorkbook.arg(xls)},
        {ods, kNoWorkbook.arg(ods)},
        {broken, QStringLiteral("Die Arbeitsmappe \"%1\" ist beschädigt: ein Teil davon kann nicht gelesen werden. Es wurde "
                                "nichts geschrieben; öffnen und speichern Sie sie im Tabellenprogramm erneut oder geben Sie "
                                "in den Optionen eine andere Datei an.")
                     .arg(broken)}};
    if (!root)
        opens.push_back({unreadable, QStringLiteral("Sie dürfen \"%1\" nicht lesen (die Datei gehört anderen oder ist für Sie gesperrt).").arg(unreadable)});
    for (const OpenCase& c : opens) {
        SCOPED_TRACE(c.file.toStdString());
        // The bytes before the attempt, empty when the file cannot be read, compared with the
        // bytes after it.
        const QByteArray bytes = QFileInfo(c.file).isReadable() ? dir.read(QFileInfo(c.file).fileName()) : QByteArray();
        ScriptedDialogs dialogs;
        // One box: the program's line, a blank line, then the cause.
        dialogs.expectBox(QStringLiteral("Fehler beim Öffnen der Arbeitsmappe \"%1\"\n\n%2").arg(c.file, c.cause));
        EXPECT_FALSE(r.SaveToFileAsExcel(c.file, &status));
        EXPECT_TRUE(r.CloseExcel());
        // Kept for the caller's own message: the cause below the box's message.
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        // section from field 1 takes everything after the first blank line, which must equal
        // LastError.
        EXPECT_EQ(r.LastError.toStdString(), dialogs.boxes()[0].text.section(QStringLiteral("\n\n"), 1).toStdString());
        EXPECT_TRUE(r.LastError.startsWith(c.cause));
        EXPECT_EQ(dir.read(QFileInfo(c.file).fileName()), bytes);
    }

    // Saves that cannot be written: the system's reason in the program's words, and the file as it was.
    const QString gone = dir.file(QStringLiteral("weg"));
    const QString readOnlyFolder = dir.file(QStringLiteral("nurlesen"));
    ASSERT_TRUE(QDir().mkdir(readOnlyFolder));
    const QString readOnlyFile = dir.write(QStringLiteral("nurlesen.xlsx"), ZipParts(OneSheetWorkbook(SheetXml({}))));
    const QString large = dir.file(QStringLiteral("gross.xlsx"));
    const QString kNoPermission =
        QStringLiteral("Sie dürfen \"%1\" nicht schreiben (die Datei oder ihr Ordner ist schreibgeschützt oder gehört anderen).");
    struct SaveCase {
        const char* what;
        QString file;
        std::function<void()> before;   // after the rows were written, before the save
        QString cause;
        bool asRoot;
    };
    // asRoot marks the cases that fail for root as well: a missing folder and a file size limit,
    // which permission bits do not govern.
    const SaveCase saves[] = {
        {"the folder is gone", gone + QStringLiteral("/neu.xlsx"),
         [&] { ASSERT_TRUE(QDir(gone).removeRecursively()); },
         QStringLiteral("%1/neu.xlsx (der Ordner %1 existiert nicht)").arg(gone), true},
        {"a read-only folder", readOnlyFolder + QStringLiteral("/neu.xlsx"),
         [&] { QFile::setPermissions(readOnlyFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner); },
         kNoPermission.arg(readOnlyFolder + QStringLiteral("/neu.xlsx")), false},
        {"a read-only file", readOnlyFile, [&] { QFile::setPermissions(readOnlyFile, QFileDevice::ReadOwner); },
         kNoPermission.arg(readOnlyFile), false},
        // The disk taking no more bytes: here the file size the process may write, which fails a
        // write the way a full disk does.
        {"no room for the file", large, [] {}, QStringLiteral("Auf dem Datenträger von \"%1\" ist nicht genug Platz.").arg(large), true},
    };
    for (const SaveCase& c : saves) {
        SCOPED_TRACE(c.what);
        // Permission cases are skipped for root, whose writes would succeed.
        if (!c.asRoot && root)
            continue;
        // The target's folder is created, and its present bytes read (empty for a new file), to
        // compare after the failed close.
        QDir().mkpath(QFileInfo(c.file).path());
        const QByteArray bytes = dir.read(QFileInfo(c.file).fileName());
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Fehler beim Speichern einer Arbeitsmappe\n\n") + c.cause);
        // The save into memory succeeds; the hook then breaks the target before CloseExcel writes.
        ASSERT_TRUE(r.SaveToFileAsExcel(c.file, &status));
        c.before();
        bool closed = true;
        if (c.file == large) {
            for (int i = 0; i < 400; ++i) {   // texts that pack badly, enough to pass the limit
                QByteArray text;
                for (int j = 0; j < 4; ++j)
                    text += QCryptographicHash::hash(QByteArray::number(i * 4 + j), QCryptographicHash::Sha256).toBase64();
                r.AddString(QStringLiteral("Text%1").arg(i), QString::fromLatin1(text));
            }
            ASSERT_TRUE(r.SaveToFileAsExcel(c.file, &status));
            // The record returns to the three usual entries; the workbook in memory keeps the long
            // row written just before.
            r.Clear();
            FillRecord(r, QStringLiteral("a.bmp"), 1);
            rlimit old{};
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            // Caps the size of any file this process writes at 16 KiB.
            small.rlim_cur = 16 * 1024;
            // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending
            // the process; limit and handler are restored right after the close.
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &small);
            closed = r.CloseExcel();
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, previous);
        } else {
            closed = r.CloseExcel();
        }
        EXPECT_FALSE(closed);
        EXPECT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(r.LastError.toStdString(), dialogs.texts().value(0).section(QStringLiteral("\n\n"), 1).toStdString());
        // The test expects the full-disk wording for the write stopped by the size limit.
        EXPECT_EQ(r.LastError, c.cause);
        // The box must not carry a cancellation wording.
        EXPECT_FALSE(dialogs.boxes().empty() || dialogs.boxes()[0].text.contains(QLatin1String("canceled")));
        EXPECT_EQ(dir.read(QFileInfo(c.file).fileName()), bytes);
        // Gives the file's folder owner read, write and search rights again, so later cases and
        // the removal of the temporary folder can write there.
        QFile::setPermissions(QFileInfo(c.file).path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

// Why a save was refused, in the program's words: by the kind the layer gives and the system's error
// number, never by the wording of the layer's English reason (kept only where neither is known).
TEST(ResultWorkbookTest, ARefusalIsWordedByItsKindAndErrorNumber)
{
    TestDir dir;
    const QString file = dir.file(QStringLiteral("r.xlsx"));
    // A full disk and an exceeded quota get the same wording.
    const QString diskFull = QStringLiteral("Auf dem Datenträger von \"%1\" ist nicht genug Platz.").arg(file);
    struct Case {
        const char* what;
        int code;
        Workbook::Fault kind;
        QString table, keptIn, error, message;
    };
    const Case cases[] = {
        {"full disk", ENOSPC, Workbook::Fault::None, {}, {}, {}, diskFull},
        {"quota", EDQUOT, Workbook::Fault::None, {}, {}, {}, diskFull},
        {"read-only disk", EROFS, Workbook::Fault::None, {}, {}, {},
         QStringLiteral("\"%1\" liegt auf einem schreibgeschützten Datenträger.").arg(file)},
        {"no permission, whatever the text says", EACCES, Workbook::Fault::None, {}, {}, QStringLiteral("No space left on device"),
         QStringLiteral("Sie dürfen \"%1\" nicht schreiben (die Datei oder ihr Ordner ist schreibgeschützt oder gehört anderen).").arg(file)},
        {"another error", EIO, Workbook::Fault::None, {}, {}, {},
         QStringLiteral("\"%1\" konnte nicht geschrieben werden (Systemfehler %2).").arg(file).arg(EIO)},
        {"a totals row", 0, Workbook::Fault::TotalsRow, QStringLiteral("Ergebnisse"), {},
         QStringLiteral("the table \"Ergebnisse\" ends in a totals row that cannot be moved below the rows written: x"),
         QStringLiteral("Die Tabelle \"Ergebnisse\" der Arbeitsmappe \"%1\" endet in einer Ergebniszeile, über der die neuen "
                        "Ergebnisse nicht genau eingefügt werden können. Es wurde nichts geschrieben; schalten Sie die "
                        "Ergebniszeile der Tabelle aus oder geben Sie in den Optionen eine andere Datei an.").arg(file)},
        {"a damaged sheet", 0, Workbook::Fault::Damaged, {}, {}, QStringLiteral("the markup is broken"),
         QStringLiteral("Die Arbeitsmappe \"%1\" ist beschädigt: ein Teil davon kann nicht gelesen werden. Es wurde nichts "
                        "geschrieben; öffnen und speichern Sie sie im Tabellenprogramm erneut oder geben Sie in den Optionen "
                        "eine andere Datei an.").arg(file)},
        {"a copy into the file cut short", ENOSPC, Workbook::Fault::None, {}, file + QStringLiteral(".Ab12Cd"), {},
         diskFull + QStringLiteral(" \"%1\" ist unvollständig, da das Kopieren der neuen Arbeitsmappe hinein abbrach. Die "
                                   "ganze neue Arbeitsmappe liegt in \"%1.Ab12Cd\": setzen Sie sie an die Stelle der Datei.").arg(file)},
        {"no kind and no number", 0, Workbook::Fault::None, {}, {}, QStringLiteral("the workbook cannot be packed"),
         QStringLiteral("the workbook cannot be packed")},
    };
    for (const Case& c : cases) {
        // A SaveRefusal built by hand: system error number, kind of fault, the table concerned and
        // the name under which a complete copy was kept.
        Workbook::SaveRefusal refusal;
        refusal.SystemError = c.code;
        refusal.Kind = c.kind;
        refusal.Table = c.table;
        refusal.KeptIn = c.keptIn;
        // RefusalMessage picks its words by kind and number: the EACCES case, whose English text
        // speaks of a full disk, gets the permission wording, and only the refusal with neither
        // returns its English text as it is.
        EXPECT_EQ(TExcelOLE::RefusalMessage(file, refusal, c.error).toStdString(), c.message.toStdString()) << c.what;
    }
}

TEST(ResultWorkbookTest, UnreadableRowsAndAFailedSaveOfThePreviousWorkbookAreFailures)
{
    TestDir dir;
    // The sheet's rows cannot be read: the sheet is refused on its first use, with one message; no
    // row written, the file left alone.
    const QString broken = dir.file(QStringLiteral("kaputt.xlsx"));
    QString error;
    // The markup opens a row and sheetData that are never closed, so the rows cannot be read.
    MakeRawWorkbook(broken, QStringLiteral("'<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>'"), &error);
    ASSERT_TRUE(QFileInfo::exists(broken)) << error.toStdString();
    const QByteArray before = dir.read(QStringLiteral("kaputt.xlsx"));
    TResult r;
    FillRecord(r, QStringLiteral("a.bmp"), 1);
    int status = 0;
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Fehler beim Ermitteln der Tabelle \"Tabelle1\""));
        EXPECT_FALSE(r.SaveToFileAsExcel(broken, &status));
        EXPECT_EQ(status, -1);
        EXPECT_EQ(dialogs.boxes().size(), 1u);
        // The workbook and its name are dropped, so the record holds none for the next part.
        r.Excel.reset();
        r.WorkbookName.clear();
    }
    EXPECT_EQ(dir.read(QStringLiteral("kaputt.xlsx")), before);

    // The record moves to another file while the previous workbook cannot be saved.
    const QString folder = dir.file(QStringLiteral("weg"));
    ASSERT_TRUE(QDir().mkdir(folder));
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Fehler beim Speichern einer Arbeitsmappe"));
        // The row goes into a workbook in memory meant for a folder that is removed right after.
        ASSERT_TRUE(r.SaveToFileAsExcel(folder + QStringLiteral("/erst.xlsx"), &status));
        ASSERT_TRUE(QDir(folder).removeRecursively());
        // A save naming another file first closes the previous workbook; that close fails, so this
        // save fails too, with status -1 and the saving box only.
        EXPECT_FALSE(r.SaveToFileAsExcel(dir.file(QStringLiteral("dann.xlsx")), &status));
        EXPECT_EQ(status, -1);
    }
}

// A cell's type follows what the record's entry is: a double or an integer entry is a number cell
// whatever its size or form, a text entry a text cell whatever it looks like (a picture named
// "0042" stays "0042").
TEST(ResultWorkbookTest, CellsFollowTheKindOfTheRecordsEntries)
{
    // A 64-character hexadecimal text, which has to stay a text cell.
    const QString digest = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Builds an entry of kind 3 holding only a text, for the integer case below.
    auto integer = [](const QString& text) {
        auto item = std::make_unique<TResultItem>();
        item->Kind = 3;
        item->Text = text;
        return item;
    };
    struct Case {
        const char* name;
        std::function<void(TResult&)> add;
        QJsonArray cell;   // empty: an empty cell
    };
    // The cases fill columns 1 to 17 in this order. A NaN double becomes the text "NAN", a double
    // whose text was altered still gives its value 3, and one whose text was cleared gives an
    // empty cell.
    const std::vector<Case> cases = {
        {"Porosity", [](TResult& r) { r.AddDouble("Porosity", 4.9591064453125e-5); }, {"n", 4.9591064453125e-5}},
        {"Large", [](TResult& r) { r.AddDouble("Large", 1.5e20); }, {"n", 1.5e20}},
        {"Negative", [](TResult& r) { r.AddDouble("Negative", -2.5e-7); }, {"n", -2.5e-7}},
        {"Half", [](TResult& r) { r.AddDouble("Half", 0.5); }, {"n", 0.5}},
        {"Digits", [](TResult& r) { r.AddDouble("Digits", 1.0 / 3.0); }, {"n", 0.333333333333333}},
        {"Whole", [](TResult& r) { r.AddDouble("Whole", 1e15); }, {"n", 1e15}},
        {"NoNumber", [](TResult& r) { r.AddDouble("NoNumber", std::nan("")); }, {"s", "NAN"}},
        {"OddText", [](TResult& r) { r.AddDouble("OddText", 3); r.FindItem("OddText")->Text = "3,,"; }, {"n", 3}},
        {"Emptied", [](TResult& r) { r.AddDouble("Emptied", -1); r.FindItem("Emptied")->Text.clear(); }, {}},
        {"Count", [&](TResult& r) { r.AddItem(integer("90"), "Count"); }, {"n", 90}},
        {"FileName", [](TResult& r) { r.AddString("FileName", "0042"); }, {"s", "0042"}},
        {"Other", [](TResult& r) { r.AddString("Other", "0042.1"); }, {"s", "0042.1"}},
        {"Exponent", [](TResult& r) { r.AddString("Exponent", "1E5"); }, {"s", "1E5"}},
        {"Text90", [](TResult& r) { r.AddString("Text90", "90"); }, {"s", "90"}},
        {"SHAFile", [&](TResult& r) { r.AddString("SHAFile", digest); }, {"s", digest}},
        {"DateTime", [](TResult& r) { r.AddString("DateTime", "15.12.2026 07:00:01"); }, {"s", "15.12.2026 07:00:01"}},
        {"Unit", [](TResult& r) { r.AddString("Unit", "µm"); }, {"s", "µm"}},
    };
    // Runs under US English and German defaults: number cells must not depend on the locale's
    // decimal separator.
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        TestDir dir;
        const QString file = dir.file(QStringLiteral("arten.xlsx"));
        ScriptedDialogs dialogs;
        TResult r;
        for (const Case& c : cases)
            c.add(r);
        int status = -1;
        ASSERT_TRUE(r.SaveToFileAsExcel(file, &status));
        ASSERT_TRUE(r.CloseExcel());
        QString error;
        const QJsonObject book = openpyxl::Read(file, false, &error);
        ASSERT_FALSE(book.isEmpty()) << error.toStdString();
        for (int i = 0; i < static_cast<int>(cases.size()); ++i) {
            SCOPED_TRACE(cases[static_cast<std::size_t>(i)].name);
            EXPECT_EQ(openpyxl::Cell(book, kSheet, 1, i + 1), (QJsonArray{"s", cases[static_cast<std::size_t>(i)].name}));
            const QJsonArray& expected = cases[static_cast<std::size_t>(i)].cell;
            const QJsonArray cell = openpyxl::Cell(book, kSheet, 2, i + 1);
            // Number cells are compared with a relative tolerance of 1e-14, for example 1.5e6
            // around 1.5e20; other cells must match exactly, an empty expectation meaning an empty
            // cell.
            if (expected.size() == 2 && expected.at(0) == QJsonValue("n")) {
                ASSERT_EQ(cell.size(), 2);
                EXPECT_EQ(cell.at(0), QJsonValue("n"));
                EXPECT_NEAR(cell.at(1).toDouble(), expected.at(1).toDouble(), std::abs(expected.at(1).toDouble()) * 1e-14);
            } else {
                EXPECT_EQ(cell, expected);
            }
        }
    }
    QLocale::setDefault(QLocale::c());
}

// A workbook whose Tabelle1 holds nothing in the record's columns gets the names in row 1, as a new
// workbook does; what stands to the right of those columns stays.
TEST(ResultWorkbookTest, AnEmptyTabelle1GetsTheHeaderRow)
{
    // Two contents for Tabelle1: nothing, and a name and formula in column CH (column 86, 3 * 26 +
    // 8) plus a number format on A5 without a value. Neither puts a value into A to C, so the
    // first save writes the names into row 1.
    for (const char* content : {"", "t['CH1'] = 'Doppelt'\nt['CH2'] = '=IF(C2=\"\",\"\",C2*2)'\nt['A5'].number_format = '0.00'"}) {
        SCOPED_TRACE(content);
        TestDir dir;
        const QString file = dir.file(QStringLiteral("leer.xlsx"));
        QString error;
        // The content lines go into the script between creating Tabelle1 and saving.
        openpyxl::Run(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nwb.active.title = 'Notizen'\n"
                                     "t = wb.create_sheet('Tabelle1')\n%1\nwb.save(sys.argv[1])").arg(QString::fromLatin1(content)),
                      {file}, &error);
        ASSERT_TRUE(QFileInfo::exists(file)) << error.toStdString();
        SaveRecord(file, QStringLiteral("erstes.bmp"), 1.5);
        // The second save finds the names and goes below the first record, into row 3.
        SaveRecord(file, QStringLiteral("zweites.bmp"), 2.5);
        const QJsonObject book = openpyxl::Read(file);
        EXPECT_EQ(openpyxl::Cell(book, kSheet, 1, 1), (QJsonArray{"s", "FileName"}));
        EXPECT_EQ(openpyxl::Cell(book, kSheet, 1, 3), (QJsonArray{"s", "Note"}));
        EXPECT_EQ(openpyxl::Cell(book, kSheet, 2, 1), (QJsonArray{"s", "erstes.bmp"}));
        EXPECT_EQ(openpyxl::Cell(book, kSheet, 2, 2), (QJsonArray{"n", 1.5}));
        EXPECT_EQ(openpyxl::Cell(book, kSheet, 3, 1), (QJsonArray{"s", "zweites.bmp"}));
        if (*content) {
            EXPECT_EQ(openpyxl::Cell(book, kSheet, 1, 86), (QJsonArray{"s", "Doppelt"}));
            EXPECT_EQ(openpyxl::Cell(book, kSheet, 2, 86), (QJsonArray{"f", "=IF(C2=\"\",\"\",C2*2)"}));
        }
    }
}

// A record of 83 entries as the program saves it: texts in the first four columns, "Count" in column
// E, numbers after them.
void FillWideRecord(TResult& r, const QString& name, int count)
{
    // Five named entries and V6 to V83, 78 more: 83 entries, columns A to CE, with V83 = 83 * 0.5
    // = 41.5 in column 83.
    r.Clear();
    r.AddString(QStringLiteral("DateTime"), QStringLiteral("15.12.2026 07:00:00"));
    r.AddString(QStringLiteral("FileName"), name);
    r.AddString(QStringLiteral("FilePath"), QStringLiteral("/lab/"));
    r.AddString(QStringLiteral("Unit"), QStringLiteral("px"));
    r.AddDouble(QStringLiteral("Count"), count);
    for (int i = 6; i <= 83; ++i)
        r.AddDouble(QStringLiteral("V%1").arg(i), i * 0.5);
}

// Workbooks as a lab prepares them: a table "Ergebnisse" over the results (A1:E11), and a column of
// formulas right of the record's columns, waiting for rows (CH2:CH500). The result goes below the
// last result, the prepared formulas see it, and the table takes it in (its filter too). Made by
// openpyxl here, and by LibreOffice (tests/data).
TEST(ResultWorkbookTest, PreparedFormulasAndTablesTakeTheNewRows)
{
    TestDir dir;
    const QString made = dir.file(QStringLiteral("openpyxl.xlsx"));
    QString error;
    // Tabelle1 gets a header, ten records in rows 2 to 11, formulas in CH2:CH500 that read column
    // E, a table over A1:E11 and a second sheet summing the table's Count column.
    openpyxl::Run(QStringLiteral(R"PY(
import sys, openpyxl
from openpyxl.worksheet.table import Table
wb = openpyxl.Workbook()
t = wb.active
t.title = "Tabelle1"
t.append(["DateTime", "FileName", "FilePath", "Unit", "Count"])
for i in range(2, 12):
    t.append(["15.12.2026 06:00", "bild%d.png" % i, "/lab/", "px", i * 10])
t["CH1"] = "Doppelt"
for r in range(2, 501):
    t["CH%d" % r] = '=IF(E%d="","",E%d*2)' % (r, r)
t.add_table(Table(displayName="Ergebnisse", ref="A1:E11"))
s = wb.create_sheet("Summe")
s["A1"] = "=SUM(Ergebnisse[Count])"
wb.save(sys.argv[1])
)PY"), {made}, &error);
    ASSERT_TRUE(QFileInfo::exists(made)) << error.toStdString();
    const QString office = dir.file(QStringLiteral("libreoffice.xlsx"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELVANE_TESTDATA_DIR "/libreoffice-prepared.xlsx"), office));
    ASSERT_TRUE(QFile::setPermissions(office, QFile::ReadOwner | QFile::WriteOwner));
    // Prints each table of Tabelle1 as JSON, name to [range, filter range or null].
    static const QString tables = QStringLiteral(R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Tabelle1"]
print(json.dumps({n: [ws.tables[n].ref, ws.tables[n].autoFilter.ref if ws.tables[n].autoFilter else None] for n in ws.tables}))
)PY");
    for (const QString& file : {made, office}) {
        SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
        const QJsonObject before = QJsonDocument::fromJson(openpyxl::Run(tables, {file}, &error)).object();
        // Each workbook holds exactly one table; its name is read from the output rather than
        // fixed.
        ASSERT_EQ(before.size(), 1) << error.toStdString();
        const QString table = before.keys().at(0);
        EXPECT_EQ(before.value(table).toArray().at(0).toString(), "A1:E11");
        // Two saves, each with its own open and close, fill rows 12 and 13; the formulas in CH,
        // right of the record's 83 columns, do not make those rows count as taken.
        for (int i = 0; i < 2; ++i) {
            TResult r;
            FillWideRecord(r, QStringLiteral("neu%1.png").arg(i), 90 + i);
            int status = -1;
            ASSERT_TRUE(r.SaveToFileAsExcel(file, &status));
            ASSERT_TRUE(r.CloseExcel());
        }
        const QJsonObject book = openpyxl::Read(file, false, &error);
        ASSERT_FALSE(book.isEmpty()) << error.toStdString();
        EXPECT_EQ(openpyxl::Cell(book, kSheet, 11, 2), (QJsonArray{"s", "bild11.png"}));
        EXPECT_EQ(openpyxl::Cell(book, kSheet, 12, 2), (QJsonArray{"s", "neu0.png"}));
        EXPECT_EQ(openpyxl::Cell(book, kSheet, 12, 5), (QJsonArray{"n", 90}));
        EXPECT_EQ(openpyxl::Cell(book, kSheet, 13, 2), (QJsonArray{"s", "neu1.png"}));
        EXPECT_EQ(openpyxl::Cell(book, kSheet, 13, 83), (QJsonArray{"n", 41.5}));
        EXPECT_TRUE(openpyxl::Cell(book, kSheet, 14, 1).isEmpty());
        for (int row : {12, 13, 500})
            EXPECT_EQ(openpyxl::Cell(book, kSheet, row, 86), (QJsonArray{"f", QStringLiteral("=IF(E%1=\"\",\"\",E%1*2)").arg(row)}))
                << row;
        const QJsonObject after = QJsonDocument::fromJson(openpyxl::Run(tables, {file})).object();
        // The table grows from A1:E11 to A1:E13, taking in both new rows.
        EXPECT_EQ(after.value(table).toArray().at(0).toString(), "A1:E13");
        const QJsonValue filter = before.value(table).toArray().at(1);
        // Only a table that had a filter is checked for one stretched to the same range.
        if (!filter.isNull()) {
            EXPECT_EQ(after.value(table).toArray().at(1).toString(), "A1:E13");
        }
    }
}

// Stations saving into one workbook: each save holds the lock file while it writes, and a save that
// finds the workbook saved by another station since it was read writes its rows again into the
// workbook as it is now. No row is lost. The stations are processes of this test program.
TEST(ResultWorkbookTest, DISABLED_OneStationSaves)
{
    const QString file = qEnvironmentVariable("PELVANE_STATION_FILE");
    // Runs only as a child of the next test, which sets the environment; alone it is skipped.
    if (file.isEmpty())
        GTEST_SKIP() << "run by StationsSavingIntoOneWorkbookLoseNoRow";
    const QString name = qEnvironmentVariable("PELVANE_STATION_NAME");
    // Each station saves its number of records, named station and index, each with its own open
    // and close.
    for (int i = 0; i < qEnvironmentVariableIntValue("PELVANE_STATION_SAVES"); ++i)
        SaveRecord(file, QStringLiteral("%1-%2.bmp").arg(name).arg(i), i);
}

TEST(ResultWorkbookTest, StationsSavingIntoOneWorkbookLoseNoRow)
{
    TestDir dir;
    const QString file = dir.file(QStringLiteral("geteilt.xlsx"));
    // The shared workbook starts with a header and 2999 names in column A.
    constexpr int kFilled = 3000;
    {
        auto book = Workbook::Create(kSheet);
        for (int row = 1; row <= kFilled; ++row)
            ASSERT_TRUE(book->SetCell(0, row, 1, row == 1 ? QVariant(QStringLiteral("FileName")) : QVariant(QStringLiteral("alt%1.bmp").arg(row))));
        ASSERT_TRUE(book->Save(file));
    }
    // Starts this test program again as a child that runs only the disabled station test, passing
    // the file, a station name and a number of saves through its environment.
    auto station = [&](const QString& name, int saves) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELVANE_STATION_FILE"), file);
        env.insert(QStringLiteral("PELVANE_STATION_NAME"), name);
        env.insert(QStringLiteral("PELVANE_STATION_SAVES"), QString::number(saves));
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=ResultWorkbookTest.DISABLED_OneStationSaves")});
        return p;
    };
    auto finished = [](QProcess& p) {
        // Waits up to 300000 ms, five minutes; a child whose test failed exits non-zero, and its
        // output is shown.
        EXPECT_TRUE(p.waitForFinished(300000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
    };
    QStringList expected;

    // This station has written its row when another one saves two rows: its save takes them up.
    TResult r;
    FillRecord(r, QStringLiteral("hier.bmp"), 1);
    int status = -1;
    // This save holds the row only in memory; the other station then saves its two rows to the
    // file before this one closes.
    ASSERT_TRUE(r.SaveToFileAsExcel(file, &status));
    auto other = station(QStringLiteral("dort"), 2);
    finished(*other);
    // The close finds the file changed since it was read and writes its row into the workbook as
    // it is now, so all three rows survive.
    ASSERT_TRUE(r.CloseExcel()) << r.LastError.toStdString();
    expected << QStringLiteral("dort-0.bmp") << QStringLiteral("dort-1.bmp") << QStringLiteral("hier.bmp");

    // Six stations saving at once, twenty times each: every save succeeds (a station whose save
    // fails ends with a failed test).
    std::vector<std::unique_ptr<QProcess>> stations;
    // Six stations start at once with 20 saves each, 120 rows; with the three above, 123 rows
    // follow the filled 3000.
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        stations.push_back(station(QString::fromLatin1(name), 20));
        for (int i = 0; i < 20; ++i)
            expected << QStringLiteral("%1-%2.bmp").arg(QString::fromLatin1(name)).arg(i);
    }
    for (auto& p : stations)
        finished(*p);

    QString error;
    const QJsonObject tail = openpyxl::Read(file, false, &error);
    ASSERT_FALSE(tail.isEmpty()) << error.toStdString();
    QStringList names;
    // Collects column-1 cells below the filled rows; an entry holds row and column first and the
    // value at index 3.
    for (const QJsonValue& v : tail.value("cells").toObject().value(kSheet).toArray())
        if (v.toArray().at(0).toInt() > kFilled && v.toArray().at(1).toInt() == 1)
            names << v.toArray().at(3).toString();
    EXPECT_EQ(names.size(), expected.size()) << names.join(u' ').toStdString();
    // Rows of different stations come in no fixed order, so both lists are sorted; the size check
    // before catches a lost or doubled row.
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
    // The last row is 3000 + 123 = 3123, so no row was left empty in between.
    EXPECT_EQ(tail.value("max_row").toObject().value(kSheet).toInt(), kFilled + expected.size());
    // No lock file is left once all saves are done.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral(".~lock.geteilt.xlsx#"))));
}

TEST(DetailDateTest, FourDigitYearInEveryLocale)
{
    // A time with 5 minutes, and one at midnight whose text should show the date alone.
    const QDateTime afternoon(QDate(2026, 3, 4), QTime(13, 5, 6));
    const QDateTime midnight(QDate(1999, 12, 31), QTime(0, 0));
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::English, QLocale::UnitedKingdom), QLocale(QLocale::French, QLocale::France),
                                  QLocale(QLocale::Japanese, QLocale::Japan), QLocale::c()}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        // Under each locale the text keeps the four-digit year and the minutes as 05.
        const QString text = DateTimeText(afternoon);
        EXPECT_TRUE(text.contains(QStringLiteral("2026"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("05"))) << text.toStdString();
        const QString date = DateTimeText(midnight);
        // At midnight no time part is written, so the text holds no colon.
        EXPECT_TRUE(date.contains(QStringLiteral("1999")) && !date.contains(u':')) << date.toStdString();
    }
    // Exact texts under German, US English and C show that the date order follows the default
    // locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(DateTimeText(midnight), QStringLiteral("31.12.1999"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(DateTimeText(midnight), QStringLiteral("12/31/1999"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(DateTimeText(midnight), QStringLiteral("31 Dec 1999"));
}

// --- object records and statistics ---

TEST(StatisticsTest, MeanDeviationAndMedianTable)
{
    struct Case {
        std::vector<double> values;
        double mean, sd, median;
    };
    // The deviation is the sample one, dividing by n - 1: for 1, 2, 4 the mean is 7/3 and the
    // squared deviations sum to 42/9, so sd = sqrt(42/18) ≈ 1.5275. A single value gives -1, and
    // an even count takes the mean of the middle two as median.
    const Case cases[] = {
        {{1, 2, 4}, 2.3333333333333335, 1.5275252316519465, 2},
        {{4, 1, 2}, 2.3333333333333335, 1.5275252316519465, 2},
        {{5}, 5, -1.0, 5},
        {{1, 2, 3, 4}, 2.5, 1.2909944487358056, 2.5},
        {{4, 3, 2, 1}, 2.5, 1.2909944487358056, 2.5},
        // The mean is summed over the sorted values: -1e16 + 1 + 1e16 gives 0, the list order 1/3.
        {{1e16, -1e16, 1}, 0.0, 1e16, 1},
    };
    // For 1e16, -1e16, 1 the sorted sum is 0, so the mean is 0, the squared deviations sum to
    // about 2e32 and sd = sqrt(2e32 / 2) = 1e16; the median is the middle sorted value, 1.
    for (const Case& c : cases) {
        TSingleResult s;
        for (double v : c.values) {
            // No region; status and AnalysisStatus 4 make each object included and measured.
            TResultObject* o = s.AddResultObject(nullptr, 4);
            o->Size = v;
            o->AnalysisStatus = 4;
        }
        double mean = 0, sd = 0, median = 0;
        ASSERT_TRUE(s.GetStatisticsSize(&mean, &sd, &median));
        EXPECT_EQ(mean, c.mean);
        EXPECT_EQ(sd, c.sd);
        EXPECT_EQ(median, c.median);
    }

    // No values: false and nothing written; min/max at their start values.
    TSingleResult none;
    double mean = 7, sd = 7, median = 7, min = 0, max = 0;
    EXPECT_FALSE(none.GetStatisticsSize(&mean, &sd, &median));
    EXPECT_EQ(mean, 7);
    EXPECT_EQ(sd, 7);
    EXPECT_EQ(median, 7);
    // With no values GetMinMaxSize returns false, yet min and max hold its start values 1e37 and
    // -1e37.
    EXPECT_FALSE(none.GetMinMaxSize(&min, &max));
    EXPECT_EQ(min, 1e37);
    EXPECT_EQ(max, -1e37);
    // A null array with count 0 returns false and leaves mean as it was.
    EXPECT_FALSE(MeanAndDeviation(nullptr, 0, &mean, &sd));
    EXPECT_EQ(mean, 7);

    // The median sorts in place; no values is an internal error.
    double values[] = {3, 1, 2, 5, 4};
    // The median of 3, 1, 2, 5, 4 is 3, and the array is left sorted.
    EXPECT_EQ(GetMedian(values, 5), 3);
    EXPECT_EQ(std::vector<double>(values, values + 5), (std::vector<double>{1, 2, 3, 4, 5}));
    double withNan[] = {2, std::nan(""), 1, std::nan(""), 3};   // must not run off the array
    GetMedian(withNan, 5);
    ScriptedDialogs dialogs;
    dialogs.expectBox(QStringLiteral("Internal error calculating median (GetMedian(double *Scores, int Count))"));
    // A count of 0 raises the internal-error box and returns 0.
    EXPECT_EQ(GetMedian(values, 0), 0.0);
}

TEST(StatisticsTest, StatusMixCountsAndSkipsUnmeasuredObjects)
{
    TSingleResult s;
    struct Rec {
        signed char status, analysisStatus;
        double size;
        bool atEdge;
    };
    // Excluded objects get large sizes, so counting any of them would show in min, max and area.
    const Rec recs[] = {
        {4, 4, 10, true},    // included by the analysis
        {9, 9, -1, false},   // added by the user
        {8, 4, 500, false},  // excluded by hand
        {6, 6, 600, true},   // excluded for size
        {12, 12, 700, false},
        {2, 2, 800, false},
        {9, 6, 30, false},   // included by hand
    };
    for (const Rec& r : recs) {
        TResultObject* o = s.AddResultObject(nullptr, r.status);
        o->AnalysisStatus = r.analysisStatus;
        o->Size = r.size;
        o->AtEdge = r.atEdge;
    }
    // Status 4 or 9 counts as included, three objects. Both status-9 objects count as included by
    // hand, whether the analysis had set 9 or 6; status 8 over an analysis status of 4 is the one
    // excluded by hand.
    EXPECT_EQ(s.GetIncludedCount(), 3);
    EXPECT_EQ(s.GetManualInclCount(), 2);
    EXPECT_EQ(s.GetManualExclCount(), 1);
    // Area sums the sizes of measured included objects, 10 + 30 = 40; the never-measured object
    // with size -1 is left out.
    EXPECT_EQ(s.GetObjectArea(), 40.0);
    // Without an analysed area the density is -1; with 300 it is the included count over the area,
    // 3 / 300.
    EXPECT_EQ(s.GetDensity(), -1.0);
    s.AnalysedArea = 300;
    EXPECT_EQ(s.GetDensity(), 3.0 / 300);
    EXPECT_EQ(s.GetEdgePercent(), 100.0 / 3);   // (100 * 1) / 3 as doubles
    double min = 0, max = 0, mean = 0, sd = 0, median = 0;
    // Min, max, mean and median come from the same two measured objects, 10 and 30.
    ASSERT_TRUE(s.GetMinMaxSize(&min, &max));
    EXPECT_EQ(min, 10);
    EXPECT_EQ(max, 30);
    ASSERT_TRUE(s.GetStatisticsSize(&mean, &sd, &median));
    EXPECT_EQ(mean, 20);
    EXPECT_EQ(median, 20);

    TSingleResult edge;
    // With no objects the percentage is 0.
    EXPECT_EQ(edge.GetEdgePercent(), 0.0);
    for (int i = 0; i < 10; ++i)
        edge.AddResultObject(nullptr, 4)->AtEdge = i < 3;
    // An excluded object at the edge does not count: 3 edge objects among 10 included give 30 %.
    edge.AddResultObject(nullptr, 6)->AtEdge = true;
    EXPECT_EQ(edge.GetEdgePercent(), 30.0);

    // StoreAnalysisStatus copies each object's Status into AnalysisStatus.
    s.StoreAnalysisStatus();
    for (const auto& o : s.ResultObjects)
        EXPECT_EQ(o->AnalysisStatus, o->Status);
}

TEST(StatisticsTest, EveryFeatureOperationReadsItsOwnField)
{
    using MinMax = bool (TSingleResult::*)(double*, double*) const;
    using Stats = bool (TSingleResult::*)(double*, double*, double*) const;
    struct Feature {
        const char* name;
        MinMax minMax;
        Stats stats;
    };
// FEATURE pairs a feature's name with its min/max and statistics member functions through token
// pasting.
#define FEATURE(F) {#F, &TSingleResult::GetMinMax##F, &TSingleResult::GetStatistics##F}
    const Feature features[] = {
        FEATURE(Size), FEATURE(Perimeter), FEATURE(DiamFeretMin), FEATURE(DiamFeretMax), FEATURE(DiamFeretRatio),
        FEATURE(Brightness), FEATURE(FormFactor), FEATURE(RadiusInnerCircle), FEATURE(RadiusOuterCircle),
        FEATURE(RadiiRatio), FEATURE(CircleDiameterFromArea), FEATURE(CircleDiameterFromPerimeter),
        FEATURE(WadellCircularityShapeRatio), FEATURE(DegreeOfCircularity), FEATURE(HortonCompactnessFactor),
        FEATURE(TickelRatio), FEATURE(PentlandProjectionSphericityRatio), FEATURE(ModificationRatio),
        FEATURE(ExtentRatio), FEATURE(ConvexityRatio), FEATURE(RugosityCoefficient), FEATURE(Solidity),
    };
#undef FEATURE
    // Two records whose every feature has its own values: k + 0.5 and 10 * (k + 1) + 0.25.
    TSingleResult s;
    for (int r = 0; r < 2; ++r) {
        TResultObject* o = s.AddResultObject(nullptr, 4);
        o->AnalysisStatus = 4;
        // Feature k gets k + 0.5 in the first object and 10 * (k + 1) + 0.25 in the second, for
        // example 5.5 and 60.25 for Brightness; such values are exact in float as well, so the
        // float fields compare equal.
        auto v = [r](int k) { return r == 0 ? k + 0.5 : 10.0 * (k + 1) + 0.25; };
        o->Size = v(0), o->Perimeter = v(1), o->DiamFeretMin = v(2), o->DiamFeretMax = v(3);
        o->DiamFeretRatio = v(4), o->Brightness = float(v(5)), o->FormFactor = float(v(6));
        o->RadiusInnerCircle = v(7), o->RadiusOuterCircle = v(8), o->RadiiRatio = v(9);
        o->CircleDiameterFromArea = v(10), o->CircleDiameterFromPerimeter = v(11);
        o->WadellCircularityShapeRatio = v(12), o->DegreeOfCircularity = v(13);
        o->HortonCompactnessFactor = v(14), o->TickelRatio = v(15), o->PentlandProjectionSphericityRatio = v(16);
        o->ModificationRatio = v(17), o->ExtentRatio = v(18), o->ConvexityRatio = v(19);
        o->RugosityCoefficient = v(20), o->Solidity = v(21);
    }
    // A getter reading another field would return another k's numbers. With two values the median
    // is their mean: (0.5 + 10.25) / 2 = 5.375 for Size.
    for (int k = 0; k < 22; ++k) {
        const Feature& f = features[k];
        double min = 0, max = 0, mean = 0, sd = 0, median = 0;
        ASSERT_TRUE((s.*f.minMax)(&min, &max)) << f.name;
        EXPECT_EQ(min, k + 0.5) << f.name;
        EXPECT_EQ(max, 10.0 * (k + 1) + 0.25) << f.name;
        ASSERT_TRUE((s.*f.stats)(&mean, &sd, &median)) << f.name;
        EXPECT_EQ(median, (min + max) * 0.5) << f.name;
    }
}

TEST(StatisticsTest, AddResultObjectTakesTheRegionAndItsMeanGrey)
{
    TSingleResult s;
    // A 3 x 3 region with two masked pixels of grey 10 and 21.
    auto region = std::make_unique<TAnalysisData>(3, 3);
    region->Mask[1][1] = 1;
    region->Grey[1][1] = 10;
    region->Mask[2][1] = 1;
    region->Grey[2][1] = 21;
    TAnalysisData* raw = region.get();
    // The object takes the region; its Brightness is the mean grey of the masked pixels, (10 + 21)
    // / 2 = 15.5, and the region's boundary is traced.
    TResultObject* o = s.AddResultObject(std::move(region), 4);
    EXPECT_EQ(o->Region.get(), raw);
    EXPECT_EQ(o->Status, 4);
    // A new object's AnalysisStatus stays -1 until StoreAnalysisStatus runs.
    EXPECT_EQ(o->AnalysisStatus, -1);
    EXPECT_EQ(o->Brightness, 15.5f);
    EXPECT_GT(raw->Boundary.Count, 0);

    // A region with no masked pixel gives Brightness -1.
    TResultObject* empty = s.AddResultObject(std::make_unique<TAnalysisData>(2, 2), 6);
    EXPECT_EQ(empty->Brightness, -1.0f);
    EXPECT_EQ(s.ResultObjects.size(), 2u);
}

// --- the detail file ---

class FakeBar : public ProgressBar {
public:
    // Keeps the maximum and position the export sets, for the test to read; the minimum is always
    // 0.
    int minimum() const override { return 0; }
    int maximum() const override { return m_max; }
    int position() const override { return m_pos; }
    void setPosition(int p) override { m_pos = p; }
    void setMaximum(int m) override { m_max = m; }
    int m_max = 100, m_pos = 0;
};

// The detail file's column names in written order; RugosityCoefficient comes before ConvexityRatio
// here.
const QStringList kDetailNames = {
    "DateTime", "FileName", "FilePath", "Status", "X", "Y", "Unit", "Measure", "Size", "Perimeter",
    "DiamFeretMin", "DiamFeretMax", "DiamFeretRatio", "Brightness", "FormFactor", "RadiusInnerCircle",
    "RadiusOuterCircle", "RadiiRatio", "CircleDiameterFromArea", "CircleDiameterFromPerimeter",
    "WadellCircularityShapeRatio", "DegreeOfCircularity", "HortonCompactnessFactor", "TickelRatio",
    "PentlandProjectionSphericityRatio", "ModificationRatio", "ExtentRatio", "RugosityCoefficient",
    "ConvexityRatio", "Solidity"};

class DetailExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The export reads language and options through the globals FormLanguage and FormOptions,
        // so SetUp points them at the fixture's objects and TearDown clears them before they go.
        FormLanguage = &language;
        options = std::make_unique<TFormOptions>();
        FormOptions = options.get();

        // A measured object included by the analysis: every feature k (written order) is 2 * (k + 1).
        TResultObject* a = result.AddResultObject(nullptr, 4);
        a->X = 1.5f, a->Y = 2.5f;
        a->Size = 2, a->Perimeter = 4, a->DiamFeretMin = 6, a->DiamFeretMax = 8, a->DiamFeretRatio = 10;
        a->Brightness = 12, a->FormFactor = 14, a->RadiusInnerCircle = 16, a->RadiusOuterCircle = 18;
        a->RadiiRatio = 20, a->CircleDiameterFromArea = 22, a->CircleDiameterFromPerimeter = 24;
        a->WadellCircularityShapeRatio = 26, a->DegreeOfCircularity = 28, a->HortonCompactnessFactor = 30;
        a->TickelRatio = 32, a->PentlandProjectionSphericityRatio = 34, a->ModificationRatio = 36;
        a->ExtentRatio = 38, a->RugosityCoefficient = 40, a->ConvexityRatio = 42, a->Solidity = 44;
        result.AddResultObject(nullptr, 6)->Size = 99;   // excluded: no row
        TResultObject* c = result.AddResultObject(nullptr, 9);   // included by hand
        c->Size = 8, c->Perimeter = 2;
        // StoreAnalysisStatus runs before c's AnalysisStatus is set to 6, so c ends as an object
        // the analysis excluded and the user included.
        result.StoreAnalysisStatus();
        c->AnalysisStatus = 6;
        // Added by the user: never measured.
        TResultObject* d = result.AddResultObject(nullptr, 9);
        d->AnalysisStatus = 9;
        d->Brightness = 50, d->X = 7, d->Y = 8;
    }
    void TearDown() override
    {
        FormOptions = nullptr;
        options.reset();
        FormLanguage = nullptr;
        QLocale::setDefault(QLocale::c());
    }
    // Turns units on; the combo item names the unit after "Pixel/", and Measure is the pixels per
    // unit that divide lengths and, squared, areas.
    void UseUnits(const QString& item, double measure)
    {
        options->CheckBoxUseUnit->setChecked(true);
        options->ComboBoxMeasureUnit->setCurrentText(item);
        options->Measure = measure;
    }

    // Language and options live as long as the fixture, so the globals stay valid for the whole
    // test.
    TFormLanguage language;
    std::unique_ptr<TFormOptions> options;
    TSingleResult result;
    TestDir dir;
};

TEST_F(DetailExportTest, TextRowsForIncludedObjectsWithUnits)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    UseUnits(QStringLiteral("Pixel/m"), 2.0);
    FakeBar bar;
    ScriptedDialogs dialogs;
    const QString file = dir.file(QStringLiteral("detail.txt"));
    // Four objects give the bar a maximum and position of 4 although only three rows are written:
    // the excluded object moves the bar too.
    ASSERT_TRUE(result.ExportSingleResults(QStringLiteral("/bilder/probe 1.bmp"), file, false, &bar));
    EXPECT_EQ(bar.m_max, 4);
    EXPECT_EQ(bar.m_pos, 4);

    const QStringList lines = Lines(dir, QStringLiteral("detail.txt"));
    // Header plus rows for a, c and d; the excluded object gets none.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].split(u'\t'), kDetailNames);
    const QStringList a = lines[1].split(u'\t');
    ASSERT_EQ(a.size(), kDetailNames.size());
    // The first field is the export time, only checked to be present.
    EXPECT_FALSE(a[0].isEmpty());
    const QStringList expectedA = {
        a[0], "probe 1.bmp", "/bilder/", "Auto", "1.5", "2.5", "m", "2",
        "0.5",   // Size / 2²
        "2", "3", "4",   // Perimeter and the Feret diameters / 2
        "10", "12", "14",   // ratio, brightness, form factor as they are
        "8", "9",   // radii / 2
        "20", "11", "12",   // ratio as it is, circle diameters / 2
        "26", "28", "30", "32", "34", "36", "38", "40", "42", "44"};
    EXPECT_EQ(a, expectedA);
    const QStringList c = lines[2].split(u'\t');
    // c shows ManualIncl and its values scaled: Size 8 / 2² = 2, Perimeter 2 / 2 = 1.
    EXPECT_EQ(c[3], QStringLiteral("ManualIncl"));
    EXPECT_EQ(c[8], QStringLiteral("2"));
    EXPECT_EQ(c[9], QStringLiteral("1"));
    // The object added by hand: what was set as it is, the rest empty.
    const QStringList d = lines[3].split(u'\t');
    ASSERT_EQ(d.size(), kDetailNames.size());
    // d's Size stays -1, unscaled; its form factor reads -1 although the test never set it.
    EXPECT_EQ(d.mid(3, 6), (QStringList{"ManualIncl", "7", "8", "m", "2", "-1"}));
    EXPECT_EQ(d[13], QStringLiteral("50"));
    EXPECT_EQ(d[14], QStringLiteral("-1"));
    for (int i : {9, 10, 11, 12, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29})
        EXPECT_TRUE(d[i].isEmpty()) << kDetailNames[i].toStdString();

    // A second export appends rows only.
    ASSERT_TRUE(result.ExportSingleResults(QStringLiteral("/bilder/probe 1.bmp"), file, false, nullptr));
    // The second export adds three rows and no second header: 4 + 3 = 7 lines.
    EXPECT_EQ(Lines(dir, QStringLiteral("detail.txt")).size(), 7);
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(DetailExportTest, UnitTextFollowsTheScaleSetting)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A scale that is not above 0 counts as no units.
    struct Case {
        bool units;
        QString item;
        double measure;
        QString unit, size, radius;
    };
    // Under German the sizes show a comma: with µm and 5 pixels per unit, Size 2 / 25 = 0,08 and
    // RadiusOuterCircle 18 / 5 = 3,6. With units off, or a measure of 0 or -1, the unit is px and
    // nothing is scaled.
    const Case cases[] = {
        {false, "Pixel/mm", 5, "px", "2", "18"},
        {true, "Pixel/µm", 5, "µm", "0,08", "3,6"},
        {true, "Pixel/km", 5, "km", "0,08", "3,6"},
        {true, "Pixel/mm", 0, "px", "2", "18"},
        {true, "Pixel/mm", -1, "px", "2", "18"},
    };
    int n = 0;
    for (const Case& c : cases) {
        options->CheckBoxUseUnit->setChecked(c.units);
        options->ComboBoxMeasureUnit->setCurrentText(c.item);
        options->Measure = c.measure;
        const QString name = QStringLiteral("d%1.txt").arg(n++);
        ASSERT_TRUE(result.ExportSingleResults(QStringLiteral("b.bmp"), dir.file(name), false, nullptr));
        const QStringList a = Lines(dir, name).value(1).split(u'\t');
        EXPECT_EQ(a.value(2), QString());   // a picture without folder
        EXPECT_EQ(a.value(6), c.unit);
        EXPECT_EQ(a.value(8), c.size);
        EXPECT_EQ(a.value(16), c.radius);   // RadiusOuterCircle
    }
}

TEST_F(DetailExportTest, WorkbookRowsReadBackAndTheUnavailableMarker)
{
    const QString file = dir.file(QStringLiteral("detail.xlsx"));
    ScriptedDialogs dialogs;
    ASSERT_TRUE(result.ExportSingleResults(QStringLiteral("/bilder/x.bmp"), file, true, nullptr));
    QString error;
    const QJsonObject book = openpyxl::Read(file, false, &error);
    ASSERT_FALSE(book.isEmpty()) << error.toStdString();
    // Header and three rows as in the text file, numbers as number cells and no units set.
    EXPECT_EQ(book.value("max_row").toObject().value(kSheet).toInt(), 4);
    for (int i = 0; i < kDetailNames.size(); ++i)
        EXPECT_EQ(openpyxl::Cell(book, kSheet, 1, i + 1), (QJsonArray{"s", kDetailNames[i]}));
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 2, 4), (QJsonArray{"s", "Auto"}));
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 2, 5), (QJsonArray{"n", 1.5}));
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 2, 9), (QJsonArray{"n", 2}));
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 4, 9), (QJsonArray{"n", -1}));
    EXPECT_EQ(openpyxl::Cell(book, kSheet, 4, 14), (QJsonArray{"n", 50}));
    EXPECT_TRUE(openpyxl::Cell(book, kSheet, 4, 10).isEmpty());   // never measured: an empty cell
    EXPECT_TRUE(openpyxl::Cell(book, kSheet, 4, 30).isEmpty());

    // With the workbook marked as unavailable nothing is written.
    options->RadioGroupSaveKind->setProperty("Tag", -1);
    const QString none = dir.file(QStringLiteral("keins.xlsx"));
    EXPECT_TRUE(result.ExportSingleResults(QStringLiteral("x.bmp"), none, true, nullptr));
    EXPECT_FALSE(QFileInfo::exists(none));
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(DetailExportTest, AFailedExportEndsAtItsFirstFailureWithOneMessage)
{
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Speichern unter '%1' nicht möglich!").arg(dir.path()));
        // A folder as text target fails with the program's message alone.
        EXPECT_FALSE(result.ExportSingleResults(QStringLiteral("x.bmp"), dir.path(), false, nullptr));
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Speichern unter '%1' nicht möglich!").arg(dir.path()))
            << "a text file gives no cause";
    }
    const QString text = dir.write(QStringLiteral("text.xlsx"), "kein Archiv");
    {
        // One box: the program's message, with the cause the workbook connection found below it.
        ScriptedDialogs dialogs;
        // A non-archive .xlsx target fails with the message and, after a blank line, the cause;
        // the file keeps its bytes.
        dialogs.expectBox(QStringLiteral("Speichern unter '%1' nicht möglich!\n\n\"%1\" ist keine .xlsx-Arbeitsmappe").arg(text));
        EXPECT_FALSE(result.ExportSingleResults(QStringLiteral("x.bmp"), text, true, nullptr));
        EXPECT_EQ(dialogs.boxes().size(), 1u);
    }
    EXPECT_EQ(dir.read(QStringLiteral("text.xlsx")), QByteArray("kein Archiv"));
}

}  // namespace

namespace {

// The cells of a workbook's first sheet, row by row (rows and columns from 1, to the last row).
QList<QVariantList> WorkbookCells(const QString& file, int columns)
{
    QList<QVariantList> rows;
    QString error;
    const auto book = Workbook::Open(file, &error);
    EXPECT_NE(book, nullptr) << error.toStdString();
    if (!book)
        return rows;
    // LastRow of sheet 0 bounds the rows, and each row gets exactly the given number of columns,
    // with invalid QVariants for empty cells; a file that does not open fails the expectation and
    // gives an empty list.
    const int last = book->LastRow(0);
    for (int r = 1; r <= last; ++r) {
        QVariantList row;
        for (int c = 1; c <= columns; ++c)
            row << book->Cell(0, r, c);
        rows << row;
    }
    return rows;
}

// The fields of a text file read back as the program reads a number typed in either separator;
// the texts of the other fields as they are, the first field (the time of the export) left out.
QList<QVariantList> TextFields(const TestDir& dir, const QString& name)
{
    QList<QVariantList> rows;
    for (const QString& line : Lines(dir, name)) {
        QVariantList row;
        for (const QString& field : line.split(u'\t').mid(1)) {
            bool error = true;
            // A field StrToFloatTolerant cannot read as a number is kept as its text.
            const double v = StrToFloatTolerant(field, 0, &error);
            row << (error ? QVariant(field) : QVariant(v));
        }
        rows << row;
    }
    return rows;
}

}  // namespace

// The result record as a text file and a workbook row and the detail file as text and workbook, written
// on a German system and read on an English one, and the reverse: the same values.
TEST_F(DetailExportTest, FilesWrittenUnderOneLocaleReadBackEqualUnderAnother)
{
    // The first object gets a fraction needing 15 digits, a large, a negative and a small value.
    TResultObject& a = *result.ResultObjects.front();
    a.Size = 1.0 / 3.0, a.Perimeter = 114982.125, a.FormFactor = -6.380986, a.Solidity = 0.000123456789;
    // kGermanAndEnglish lists pairs of writer and reader system locales; each way writes all four
    // files under one and reads them under the other.
    for (const LocaleWay& way : kGermanAndEnglish) {
        SCOPED_TRACE(way.name());
        const TestDir out;
        QList<QVariantList> written[4];
        {
            const SystemLocale writer(way.writer);
            // The writer locale's decimal separator, to check the raw texts below.
            const QString separator = QLocale().decimalPoint();
            ScriptedDialogs dialogs;
            UseUnits(QStringLiteral("Pixel/m"), 2.5);
            TResult record;
            record.AddString("FileName", "coins.png");
            record.AddString("Count", "90");
            for (const double v : {0.5, 2.0, 114982.0, 3712237500000.0, 1.0 / 3.0, -6.380986, 0.000123456789})
                record.AddDouble(QStringLiteral("V%1").arg(record.Count()), v);
            ASSERT_TRUE(record.SaveToFileAsText(out.file("record.txt")));
            int status = -1;
            ASSERT_TRUE(record.SaveToFileAsExcel(out.file("record.xlsx"), &status));
            ASSERT_TRUE(record.CloseExcel());
            ASSERT_TRUE(result.ExportSingleResults("/pictures/coins.png", out.file("detail.txt"), false, nullptr));
            ASSERT_TRUE(result.ExportSingleResults("/pictures/coins.png", out.file("detail.xlsx"), true, nullptr));
            // The texts carry the writer's separator ("0,5" under German).
            EXPECT_TRUE(Lines(out, "record.txt").value(1).contains("\t0" + separator + "5"));
            EXPECT_EQ(Lines(out, "detail.txt").value(1).split(u'\t').value(7), "2" + separator + "5");
            // For the record file the field TextFields drops is FileName, so the row starts with
            // Count's 90.
            written[0] = TextFields(out, "record.txt");
            written[1] = TextFields(out, "detail.txt");
            written[2] = WorkbookCells(out.file("record.xlsx"), record.Count());
            written[3] = WorkbookCells(out.file("detail.xlsx"), 30);
        }
        // The values as written: the numbers of the record and the scaled features.
        ASSERT_EQ(written[0].size(), 2);
        // 1/3 reads back as 0.333333333333333, since its text holds 15 significant digits.
        EXPECT_EQ(written[0][1], (QVariantList{90.0, 0.5, 2.0, 114982.0, 3712237500000.0,
                                               0.333333333333333, -6.380986, 0.000123456789}));
        EXPECT_EQ(written[2].value(1).value(1), QVariant(90.0));
        EXPECT_EQ(written[2].value(1).value(8), QVariant(0.000123456789));
        ASSERT_EQ(written[1].size(), 4);
        EXPECT_EQ(written[1][1].value(6), QVariant(2.5));                      // Measure
        EXPECT_EQ(written[1][1].value(7), QVariant(0.0533333333333333));       // Size / 2.5²
        EXPECT_EQ(written[1][1].value(8), QVariant(45992.85));                 // Perimeter / 2.5

        // Read again under the other locale, every field and cell must give the same value.
        const SystemLocale reader(way.reader);
        EXPECT_EQ(TextFields(out, "record.txt"), written[0]);
        EXPECT_EQ(TextFields(out, "detail.txt"), written[1]);
        // The record workbook is read with as many columns as its header row has.
        EXPECT_EQ(WorkbookCells(out.file("record.xlsx"), int(written[2].value(0).size())), written[2]);
        EXPECT_EQ(WorkbookCells(out.file("detail.xlsx"), 30), written[3]);
    }
}
