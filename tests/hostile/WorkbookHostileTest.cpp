// Workbooks that broke the .xlsx layer: sheets whose rows or cells run past the sheet's limits,
// millions of unnumbered empty rows, and parts that unpack to hundreds of megabytes. Each file of
// tests/data/hostile is replayed here.
#include "analysis/Result.h"
#include "fuzz/ZipParts.h"
#include "platform/Workbook.h"
#include "settings/Language.h"

#include "tests/support/DeflatedZip.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <zip.h>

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

// A result row saved into the workbook file fails with status -1.
void ExpectSaveFails(const QString& file)
{
    TResult r;
    FillRecord(r);
    int status = 0;
    EXPECT_FALSE(r.SaveToFileAsExcel(file, &status));
    EXPECT_EQ(status, -1);
    r.CloseExcel();
}

TEST(HostileWorkbookTest, SheetsPastTheLimitsAreRefusedWithTheSheetMessageAndLeftUntouched)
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

        // The workbook opens; its sheet is refused when it is first used, saying why.
        QString error;
        auto book = Workbook::Open(file, &error);
        ASSERT_TRUE(book) << error.toStdString();
        EXPECT_FALSE(book->ReadSheet(0, &error));
        EXPECT_TRUE(error.contains(QLatin1String("past"))) << error.toStdString();
        EXPECT_EQ(book->LastRow(0), -1);
        EXPECT_FALSE(book->SetCell(0, 1, 1, 1.0));
        auto fromBytes = Workbook::Read(original);
        ASSERT_TRUE(fromBytes);
        EXPECT_FALSE(fromBytes->ReadSheet(0));

        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Fehler beim Ermitteln der Tabelle \"Tabelle1\""));
        ExpectSaveFails(file);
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
    // The sheet holds nothing: the names go into row 1 and the result into row 2, and the workbook
    // written opens again, small.
    TResult r;
    FillRecord(r);
    int status = -1;
    ASSERT_TRUE(r.SaveToFileAsExcel(file, &status));
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(r.CloseExcel());
    EXPECT_LT(QFileInfo(file).size(), 4096);
    auto again = Workbook::Open(file, &error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_EQ(again->LastRow(0), 2);
    EXPECT_EQ(again->Cell(0, 1, 1), QVariant(QStringLiteral("FileName")));
    EXPECT_EQ(again->Cell(0, 2, 1), QVariant(QStringLiteral("pic.png")));
    EXPECT_EQ(again->Cell(0, 2, 2), QVariant(12.5));
}

QByteArray Repeat(const QByteArray& piece, int times)
{
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A sheet's markup in UTF-16 (little endian, with its byte order mark), declared so.
QByteArray Utf16Sheet(const QByteArray& sheetData)
{
    QByteArray xml = SheetXml(sheetData);
    xml.replace("<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    const QString text = QString::fromUtf8(xml);
    QByteArray out("\xFF\xFE", 2);
    for (const QChar c : text) {
        out += static_cast<char>(c.unicode() & 0xFF);
        out += static_cast<char>(c.unicode() >> 8);
    }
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
        {"a sheet in UTF-16", Utf16Sheet("<row/><row><c r=\"B2\"><v>6</v></c></row>"), true, 2, 2, 2, 6},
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
        ASSERT_TRUE(book) << error.toStdString();
        ASSERT_EQ(book->ReadSheet(0, &error), c.opens) << error.toStdString();
        if (!c.opens)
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

// Workbooks whose parts unpack to far more than they hold.

constexpr int kMegabyte = 1 << 20;

DeflatedPart Lying(DeflatedPart part)
{
    part.declared = 1000;
    return part;
}

DeflatedPart SmallSheet(const std::string& name)
{
    return RepeatedPart(name, SheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>FileName</t></is></c></row>"));
}

// Raw bytes and sizes of a part as stored in an archive, without unpacking it.
struct StoredPart {
    QByteArray compressed;
    quint32 crc = 0;
    quint64 size = 0;
};

StoredPart Stored(const QByteArray& archiveBytes, const char* name)
{
    StoredPart out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(archiveBytes.constData(), static_cast<zip_uint64_t>(archiveBytes.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return out;
    }
    zip_stat_t st;
    if (zip_stat(archive, name, 0, &st) == 0) {
        out.crc = st.crc;
        out.size = st.size;
        if (zip_file_t* f = zip_fopen(archive, name, ZIP_FL_COMPRESSED)) {
            out.compressed.resize(static_cast<qsizetype>(st.comp_size));
            if (zip_fread(f, out.compressed.data(), st.comp_size) != static_cast<zip_int64_t>(st.comp_size))
                out.compressed.clear();
            zip_fclose(f);
        }
    }
    zip_discard(archive);
    return out;
}

TEST(HostileWorkbookTest, PartsThatUnpackPastTheirLimitsAreRefusedSayingWhy)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QString part;   // the part named as too large ("": all parts together)
        bool save;      // also tried through the result writer
    };
    // Parts of hundreds of megabytes packed a thousand times denser than any real markup packs.
    const Case cases[] = {
        {"three sheets of 450 MB each",
         DeflatedWorkbook({RowsPart("sheet1.xml", 450), RowsPart("sheet2.xml", 450), RowsPart("sheet3.xml", 450)}),
         QStringLiteral("xl/worksheets/sheet1.xml"), true},
        {"a data sheet of 450 MB beside the results",
         DeflatedWorkbook({SmallSheet("sheet1.xml"), RowsPart("sheet2.xml", 450)}),
         QStringLiteral("xl/worksheets/sheet2.xml"), false},
        {"shared strings of one 400 MB string", Fixture("workbook-shared-string-400MB.xlsx"),
         QStringLiteral("xl/sharedStrings.xml"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        Workbook::Refusal refusal;
        EXPECT_FALSE(Workbook::Read(c.bytes, &error, &refusal));
        EXPECT_TRUE(refusal.TooLarge) << error.toStdString();
        EXPECT_EQ(refusal.Part, c.part);
        ASSERT_GT(refusal.Limit, 0);
        EXPECT_LE(refusal.Limit, 256 * kMegabyte);
        if (!c.save)
            continue;

        // The user is told why, below the open message, and the file stays as it was.
        TestDir dir;
        const QString file = dir.write(QStringLiteral("big.xlsx"), c.bytes);
        const QString megabytes = QString::number(refusal.Limit / kMegabyte);
        const QString why = QStringLiteral("Der Teil \"%1\" der Arbeitsmappe ist entpackt größer als %2 MB; die "
                                           "Arbeitsmappe wird nicht geöffnet.").arg(c.part, megabytes);
        ScriptedDialogs dialogs;
        dialogs.expectBox();
        ExpectSaveFails(file);
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].text,
                  QStringLiteral("Fehler beim Öffnen der Arbeitsmappe \"") + file + QStringLiteral("\"\n\n") + why);
        EXPECT_EQ(dir.read(QStringLiteral("big.xlsx")), c.bytes);
    }
}

TEST(HostileWorkbookTest, LargeSheetsBesideOrBeforeTheResultsAreNoObstacle)
{
    // Only the results sheet is read, streaming; a large sheet beside it is copied as it is stored.
    struct Case {
        const char* what;
        QByteArray bytes;
        int row;             // where the result goes
        const char* other;   // the part copied as stored
    };
    const Case cases[] = {
        {"a data sheet of 250 MB beside the results",
         DeflatedWorkbook({SmallSheet("sheet1.xml"), RowsPart("sheet2.xml", 250)}), 2, "xl/worksheets/sheet2.xml"},
        {"results after 150 MB of empty rows (below the names), beside another such sheet",
         DeflatedWorkbook({RowsPart("s1.xml", 150, true), RowsPart("s2.xml", 150, true)}), 2, "xl/worksheets/s2.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        const QString file = dir.write(QStringLiteral("gross.xlsx"), c.bytes);
        TResult r;
        FillRecord(r);
        int status = -1;
        ASSERT_TRUE(r.SaveToFileAsExcel(file, &status));
        ASSERT_TRUE(r.CloseExcel());
        const QByteArray saved = dir.read(QStringLiteral("gross.xlsx"));
        EXPECT_EQ(Stored(saved, c.other).compressed, Stored(c.bytes, c.other).compressed);
        QString error;
        auto book = Workbook::Open(file, &error);
        ASSERT_TRUE(book) << error.toStdString();
        EXPECT_EQ(book->LastRow(0), c.row);
        EXPECT_EQ(book->Cell(0, c.row, 1), QVariant(QStringLiteral("pic.png")));
        EXPECT_EQ(book->Cell(0, c.row, 2), QVariant(12.5));
    }
}

TEST(HostileWorkbookTest, APartHoldingMoreThanItsEntryDeclaresIsRefusedAsDamaged)
{
    // The directory says 1000 bytes for a sheet of 450 MB: nothing beyond the declared size is
    // unpacked, and the sheet is refused as damaged when it is first used, with the sheet message.
    const QByteArray bytes = DeflatedWorkbook({Lying(RowsPart("sheet1.xml", 450))});
    QString error;
    Workbook::Refusal refusal;
    auto book = Workbook::Read(bytes, &error, &refusal);
    ASSERT_TRUE(book) << error.toStdString();
    EXPECT_FALSE(refusal.TooLarge);
    EXPECT_FALSE(book->ReadSheet(0, &error));
    EXPECT_TRUE(error.contains(QLatin1String("\"xl/worksheets/sheet1.xml\" holds more"))) << error.toStdString();

    TestDir dir;
    const QString file = dir.write(QStringLiteral("lying.xlsx"), bytes);
    ScriptedDialogs dialogs;
    dialogs.expectBox();
    ExpectSaveFails(file);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Fehler beim Ermitteln der Tabelle \"Tabelle1\""));
    EXPECT_EQ(dir.read(QStringLiteral("lying.xlsx")), bytes);
}

TEST(HostileWorkbookTest, SharedStringsHoldingMoreThanTheirEntryDeclaresFailTheTextCellsNotTheRows)
{
    // Read only when a text cell is: the cell cannot be read, so no row is taken for empty and
    // written over.
    DeflatedPart strings = RepeatedPart("xl/sharedStrings.xml",
                                        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>",
                                        QByteArray(kMegabyte, 'x'), 450, "</t></si></sst>");
    const QByteArray bytes = DeflatedWorkbook(
        {RepeatedPart("sheet1.xml", SheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"))}, {Lying(strings)});
    QString error;
    auto book = Workbook::Read(bytes, &error);
    ASSERT_TRUE(book) << error.toStdString();
    EXPECT_FALSE(book->Cell(0, 1, 1, &error).isValid());
    EXPECT_TRUE(error.contains(QLatin1String("xl/sharedStrings.xml"))) << error.toStdString();
    error.clear();
    EXPECT_FALSE(book->RowHasValue(0, 1, &error));
    EXPECT_FALSE(error.isEmpty());

    TestDir dir;
    const QString file = dir.write(QStringLiteral("strings.xlsx"), bytes);
    ScriptedDialogs dialogs;
    dialogs.expectBox(QStringLiteral("Fehler beim Lesen einer Zelle"));
    ExpectSaveFails(file);
    // The workbook is written back as it was: no cell changed, every part as stored.
    const QByteArray saved = dir.read(QStringLiteral("strings.xlsx"));
    for (const char* part : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
        SCOPED_TRACE(part);
        const QByteArray before = Stored(bytes, part).compressed;
        ASSERT_FALSE(before.isEmpty());
        EXPECT_EQ(Stored(saved, part).compressed, before);
    }
}

TEST(HostileWorkbookTest, PartsTheLayerDoesNotReadAreCopiedAsStoredWithoutUnpacking)
{
    // A picture of 450 MB and a thumbnail whose directory entry claims 1000 bytes for 450 MB: neither
    // is unpacked on opening or saving, and both reach the saved file as they were stored.
    const QByteArray block(kMegabyte, 'p');
    const QByteArray bytes = DeflatedWorkbook(
        {SmallSheet("sheet1.xml")},
        {RepeatedPart("xl/media/image1.png", "", block, 450),
         Lying(RepeatedPart("docProps/thumbnail.jpeg", "", block, 450)),
         RepeatedPart("xl/styles.xml", "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>")});
    TestDir dir;
    const QString file = dir.write(QStringLiteral("pictures.xlsx"), bytes);

    // Twice: the second save replaces the file the workbook was read from, which stays readable.
    QString error;
    auto book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(book->SetCell(0, round + 1, 2, round * 1.5));
        ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();
        const QByteArray saved = dir.read(QStringLiteral("pictures.xlsx"));
        for (const char* part : {"xl/media/image1.png", "docProps/thumbnail.jpeg", "xl/styles.xml", "_rels/.rels"}) {
            SCOPED_TRACE(part);
            const StoredPart before = Stored(bytes, part), after = Stored(saved, part);
            ASSERT_FALSE(before.compressed.isEmpty());
            EXPECT_EQ(after.compressed, before.compressed);
            EXPECT_EQ(after.crc, before.crc);
            EXPECT_EQ(after.size, before.size);
        }
        auto again = Workbook::Open(file, &error);
        ASSERT_TRUE(again) << error.toStdString();
        EXPECT_EQ(again->Cell(0, 1, 1), QVariant(QStringLiteral("FileName")));
        EXPECT_EQ(again->Cell(0, round + 1, 2), QVariant(round * 1.5));
    }
}

}  // namespace
