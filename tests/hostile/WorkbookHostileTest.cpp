// Workbooks that broke the .xlsx layer: sheets whose rows or cells run past the sheet's limits, and
// millions of unnumbered empty rows. Each file of tests/data/hostile is replayed here.
#include "analysis/Result.h"
#include "fuzz/ZipParts.h"
#include "platform/Workbook.h"

#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

namespace {

QByteArray Fixture(const char* name)
{
    QFile f(QStringLiteral(PELVANE_SOURCE_DIR "/tests/data/hostile/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

void FillRecord(TResult& r)
{
    r.Clear();
    r.AddString(QStringLiteral("FileName"), QStringLiteral("pic.png"));
    r.AddDouble(QStringLiteral("Value"), 12.5);
}

TEST(HostileWorkbookTest, SheetsPastTheLimitsAreRefusedWithTheOpenMessageAndLeftUntouched)
{
    const char* files[] = {
        "workbook-column-past-XFD.xlsx",          // unreferenced cells counted on past XFD
        "workbook-row-past-1048576.xlsx",         // an unnumbered row after the last row
        "column_past_limit_after_append.xlsx",    // what the old layer wrote from them
        "row_past_limit_after_append.xlsx",
    };
    for (const char* name : files) {
        SCOPED_TRACE(name);
        TestDir dir;
        const QByteArray original = Fixture(name);
        const QString file = dir.write(QLatin1String(name), original);

        QString error;
        EXPECT_FALSE(Workbook::Open(file, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(Workbook::Read(original));

        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Fehler beim Öffnen der Arbeitsmappe \"") + file + u'"');
        TResult r;
        FillRecord(r);
        int status = 0;
        EXPECT_FALSE(r.SaveToFileAsExcel(file, &status));
        EXPECT_EQ(status, -1);
        r.CloseExcel();
        EXPECT_EQ(dir.read(QLatin1String(name)), original);
    }
}

TEST(HostileWorkbookTest, MillionsOfUnnumberedEmptyRowsReadAsAnEmptySheet)
{
    TestDir dir;
    const QString file = dir.write(QStringLiteral("rows.xlsx"), Fixture("rows_20M_unnumbered.xlsx"));
    QString error;
    {
        auto book = Workbook::Open(file, &error);
        ASSERT_TRUE(book) << error.toStdString();
        EXPECT_EQ(book->LastRow(0), 0);
        EXPECT_FALSE(book->Cell(0, 1, 1).isValid());
    }
    // A result row goes into row 1, and the workbook written opens again, small.
    TResult r;
    FillRecord(r);
    int status = -1;
    ASSERT_TRUE(r.SaveToFileAsExcel(file, &status));
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(r.CloseExcel());
    EXPECT_LT(QFileInfo(file).size(), 4096);
    auto again = Workbook::Open(file, &error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_EQ(again->LastRow(0), 1);
    EXPECT_EQ(again->Cell(0, 1, 1), QVariant(QStringLiteral("pic.png")));
    EXPECT_EQ(again->Cell(0, 1, 2), QVariant(12.5));
}

QByteArray Repeat(const QByteArray& piece, int times)
{
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(HostileWorkbookTest, RowAndCellNumberingWithinTheLimits)
{
    const QByteArray one = "<c><v>1</v></c>";
    const QByteArray sheet = SheetXml("");
    struct Case {
        const char* what;
        QByteArray sheetXml;
        bool opens;
        int lastRow;      // when it opens
        int row, column;  // a cell holding a number 1..9 (0: none)
        double value;
    };
    const Case cases[] = {
        {"unnumbered empty rows only move the next row on",
         SheetXml("<row/><row></row><row> \n</row><!-- <row/> --><row><c/><c><v>7</v></c></row>"), true, 4, 4, 2, 7},
        {"an unnumbered empty row with attributes keeps its number",
         SheetXml("<row/><row ht=\"20\" customHeight=\"1\"/>"), true, 2, 0, 0, 0},
        {"numbered and unnumbered rows mixed",
         SheetXml("<row/><row r=\"5\"><c r=\"C5\"><v>1</v></c></row><row><c><v>2</v></c></row>"), true, 6, 6, 1, 2},
        {"prefixed elements", "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<x:sheetData><x:row/><x:row><x:c><x:v>3</x:v></x:c></x:row></x:sheetData></x:worksheet>", true, 2, 2, 1, 3},
        {"unreferenced cells up to XFD", SheetXml("<row>" + Repeat(one, Workbook::MaxColumns) + "</row>"), true, 1,
         1, Workbook::MaxColumns, 1},
        {"empty unnumbered rows past the last row",
         SheetXml("<row><c><v>5</v></c></row>" + Repeat("<row/>", Workbook::MaxRows + 10)), true, 1, 1, 1, 5},
        {"an unnumbered row with a cell on the last row",
         SheetXml(Repeat("<row/>", Workbook::MaxRows - 1) + "<row>" + one + "</row>"), true, Workbook::MaxRows,
         Workbook::MaxRows, 1, 1},
        {"an unnumbered row with a cell past the last row",
         SheetXml(Repeat("<row/>", Workbook::MaxRows) + "<row>" + one + "</row>"), false, 0, 0, 0, 0},
        {"an unnumbered row with attributes past the last row",
         SheetXml(Repeat("<row/>", Workbook::MaxRows) + "<row ht=\"3\"/>"), false, 0, 0, 0, 0},
        {"unreferenced cells past XFD", SheetXml("<row>" + Repeat(one, Workbook::MaxColumns + 1) + "</row>"), false,
         0, 0, 0, 0},
        {"a referenced cell past XFD", SheetXml("<row r=\"1\"><c r=\"XFE1\"/></row>"), false, 0, 0, 0, 0},
        {"a numbered row past the last row", SheetXml("<row r=\"1048577\"/>"), false, 0, 0, 0, 0},
        {"a row number of many digits", SheetXml("<row r=\"99999999999999999999\"/>"), false, 0, 0, 0, 0},
        {"rows out of order", SheetXml("<row r=\"3\"/><row r=\"2\"/>"), false, 0, 0, 0, 0},
        {"an unnumbered row then a lower number", SheetXml("<row r=\"2\"/><row/><row r=\"3\"/>"), false, 0, 0, 0, 0},
        {"a cell of another row", SheetXml("<row r=\"2\"><c r=\"A3\"/></row>"), false, 0, 0, 0, 0},
        {"cells out of order", SheetXml("<row><c r=\"B1\"/><c r=\"A1\"/></row>"), false, 0, 0, 0, 0},
        {"a document type", "<!DOCTYPE worksheet [<!ENTITY a \"b\">]>" + sheet, false, 0, 0, 0, 0},
        {"unbalanced markup", SheetXml("<row><c></row>"), false, 0, 0, 0, 0},
        {"an unterminated part", sheet.left(sheet.size() - 3), false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = ZipParts(OneSheetWorkbook(c.sheetXml));
        ASSERT_FALSE(bytes.isEmpty());
        QString error;
        auto book = Workbook::Read(bytes, &error);
        ASSERT_EQ(static_cast<bool>(book), c.opens) << error.toStdString();
        if (!book)
            continue;
        EXPECT_EQ(book->LastRow(0), c.lastRow);
        if (c.row) {
            EXPECT_EQ(book->Cell(0, c.row, c.column), QVariant(c.value));
        }
        // What the layer writes it reads again, with the same cells.
        ASSERT_TRUE(book->SetCell(0, 1, 3, QStringLiteral("neu")));
        const QByteArray packed = book->Pack(&error);
        ASSERT_FALSE(packed.isEmpty()) << error.toStdString();
        auto again = Workbook::Read(packed, &error);
        ASSERT_TRUE(again) << error.toStdString();
        EXPECT_EQ(again->LastRow(0), std::max(c.lastRow, 1));
        EXPECT_EQ(again->Cell(0, 1, 3), QVariant(QStringLiteral("neu")));
        if (c.row) {
            EXPECT_EQ(again->Cell(0, c.row, c.column), QVariant(c.value));
        }
    }
}

}  // namespace
