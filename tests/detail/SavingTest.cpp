// Saving: the saved record (keys, scaling, empty values) as text and workbook, the save command with
// its messages and the workbook probe, the marked picture, and the report table.
#include "analysis/Dataframe.h"
#include "analysis/Result.h"
#include "app/Saving.h"
#include "platform/Numbers.h"
#include "tests/analysis/Openpyxl.h"
#include "tests/detail/DetailFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QTextStream>

#include <stdexcept>

namespace {

// The 22 feature names as the gathered record spells them, in the order the saved record follows:
// Size's three values start at index 17 and Rugosity's at 17 + 19 × 3 = 74. "Bright" and "Form"
// are saved as "Brightness" and "FormFactor".
const char* const kShortKeys[22] = {"Size", "Perimeter", "DiamFeretMin", "DiamFeretMax", "DiamFeretRatio", "Bright",
                                    "Form", "RadiusInnerCircle", "RadiusOuterCircle", "RadiiRatio",
                                    "CircleDiameterFromArea", "CircleDiameterFromPerimeter",
                                    "WadellCircularityShapeRatio", "DegreeOfCircularity", "HortonCompactnessFactor",
                                    "TickelRatio", "PentlandProjectionSphericityRatio", "ModificationRatio",
                                    "ExtentRatio", "RugosityCoefficient", "ConvexityRatio", "Solidity"};

// A gathered record: global entries and, with sd given, mean 10, that sd and median 12 for every
// feature ("SizeMean" 16).
std::unique_ptr<TResult> Record(std::optional<double> sd, double density = 0.01)
{
    // The record keeps Date and Time apart; the saved record joins them into the single key
    // DateTime, "14.12.2026 18:30:00".
    auto r = std::make_unique<TResult>();
    r->AddString("FileName", "picture.png");
    r->AddString("FilePath", "/data/pictures");
    r->AddString("Date", "14.12.2026");
    r->AddString("Time", "18:30:00");
    r->AddString("Unit", "px");
    r->AddString("Count", "3");
    r->AddString("ManIncl", "1");
    r->AddString("ManExcl", "0");
    r->AddDouble("Area", 400.0);
    r->AddDouble("ObjectArea", 40.0);
    // A density of -1.0 is the sentinel for no analysed area, which saving must leave empty rather
    // than scale.
    r->AddDouble("Density", density);
    // Porosity, Count and the other texts hold numbers, so the workbook test can check that they
    // become number cells.
    r->AddString("Porosity", "0.1");
    r->AddString("EdgePercent", "0");
    r->AddString("SHAFile", "aa");
    r->AddString("SHAOptions", "bb");
    r->AddString("SHAResult", "cc");
    // With no sd given, the record has no feature entries at all, as for a picture without an
    // included object. An sd of -1.0 stands for a deviation of a single value, which is saved
    // empty.
    if (sd) {
        for (const char* k : kShortKeys) {
            // Size gets 16, so its scaled mean differs from the other features: at two pixels per
            // millimetre an area divides by 4 (16 → 4) and a length by 2 (10 → 5).
            r->AddDouble(QString::fromLatin1(k) + "Mean", QLatin1String(k) == QLatin1String("Size") ? 16.0 : 10.0);
            r->AddDouble(QString::fromLatin1(k) + "SD", *sd);
            r->AddDouble(QString::fromLatin1(k) + "Median", 12.0);
        }
    }
    return r;
}

// Settings of two pixels per millimetre. Areas divide by 2² = 4, lengths by 2, a density per area
// multiplies by 4, and ratios stay as they are.
TSaveSettings Millimetres()
{
    TSaveSettings s;
    s.Unit.Unit = "mm";
    s.Unit.Scale = 2.0;
    // Saved split into OptionFileName "mine.ini" and OptionFilePath "/home/user/options", the
    // folder without a trailing slash.
    s.OptionsFileName = "/home/user/options/mine.ini";
    return s;
}

// Returns no lines when the file cannot be opened, so a file that was never written reads the same
// as an empty one. SkipEmptyParts drops the empty piece after the final newline, which keeps the
// count equal to the number of written rows.
QStringList Lines(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The value of a key in a written line (header line 0).
QString Field(const QStringList& lines, int line, const QString& key)
{
    // The column is looked up in the header row, so each check does not depend on the key order.
    // An absent key yields "<missing>", which a failing check then prints; a short row yields an
    // empty value.
    const int col = int(lines.at(0).split(u'\t').indexOf(key));
    return col < 0 ? QStringLiteral("<missing>") : lines.at(line).split(u'\t').value(col);
}

// Fixture for the save command tests, built on the picture, objects and options that DetailFixture
// provides.
class SavingTest : public DetailFixture {
protected:
    // A picture with two objects whose record goes into a result workbook and its detail rows into a
    // detail workbook: the save's input.
    TSaveResultsInput TwoObjectsIntoWorkbooks(TResult& current)
    {
        // Two squares, the fourth argument being their status. The later workbook checks count one
        // detail row for each of them.
        OpenPicture(40, 30);
        AddSquare(5, 5, 4, 4);
        AddSquare(20, 5, 4, 9);
        options->PicturePath = picturePath;
        options->EditResultFileDetail->setText("detail.xlsx");
        // Item 1 selects workbooks for the result file; the detail name ending in ".xlsx" makes
        // the detail file a workbook too.
        options->RadioGroupSaveKind->setItemIndex(1);
        options->CheckBoxResultDetail->setChecked(true);
        TSaveResultsInput input;
        input.Current = &current;
        input.Analysis = analysis.get();
        input.Options = options.get();
        // The workbook probe always succeeds here, so only the files themselves can stop the save.
        input.Probe = [] { return true; };
        // The input holds raw pointers to current, the analysis and the options, so the caller's
        // record must outlive every save made with it.
        return input;
    }
};

}  // namespace

TEST(SavedRecord, KeysAreTheEightyThreeNamesInRecordOrder)
{
    const QStringList& keys = SavedRecordKeys();
    // 17 global entries and three values (Mean, SD, Median) for each of the 22 features: 17 + 22 ×
    // 3 = 83.
    ASSERT_EQ(keys.size(), 83);
    EXPECT_EQ(keys.mid(0, 17),
              QStringList({"DateTime", "FileName", "FilePath", "Unit", "Count", "ManIncl", "ManExcl", "Area",
                           "ObjectArea", "Density", "Porosity", "EdgePercent", "SHAFile", "SHAOptions", "SHAResult",
                           "OptionFileName", "OptionFilePath"}));
    EXPECT_EQ(keys.mid(17, 3), QStringList({"SizeMean", "SizeSD", "SizeMedian"}));
    // Index 32 = 17 + 5 × 3: Brightness is the sixth feature, after Size, Perimeter and the three
    // Feret values.
    EXPECT_EQ(keys.mid(32, 6), QStringList({"BrightnessMean", "BrightnessSD", "BrightnessMedian", "FormFactorMean",
                                            "FormFactorSD", "FormFactorMedian"}));
    EXPECT_EQ(keys.mid(77, 6), QStringList({"ConvexityRatioMean", "ConvexityRatioSD", "ConvexityRatioMedian",
                                            "SolidityMean", "SoliditySD", "SolidityMedian"}));
    EXPECT_EQ(keys.indexOf("RugosityCoefficientMean"), 74) << "rugosity before convexity";
    // BuildSavedRecord must yield exactly the names of SavedRecordKeys in the same order, since
    // the text header and the workbook columns come from that list.
    auto record = BuildSavedRecord(*Record(2.0), Millimetres());
    QStringList names;
    for (const auto& item : record->Items)
        names << item->Name;
    EXPECT_EQ(names, keys);
}

TEST(SavedRecord, TextFileWithAScaleOfTwoPixelsPerMillimetre)
{
    TestDir dir;
    const QString file = dir.file("results.txt");
    auto current = Record(2.0);
    // The false argument writes text, tab-separated; the workbook test passes true for the same
    // record.
    ASSERT_TRUE(WriteResultRecord(*current, file, false, Millimetres()));
    QStringList lines = Lines(file);
    // Only a file that did not exist before gets the header line.
    ASSERT_EQ(lines.size(), 2) << "a new file gets the header line";
    EXPECT_EQ(lines[0].split(u'\t'), SavedRecordKeys());
    struct Case {
        const char* key;
        QString text;
    };
    // Worked values at scale 2. Area 400 → 100 and ObjectArea 40 → 10 (÷4). Density 0.01 → 0.04
    // (×4). SizeMean 16 → 4, SizeSD 2 → 0.5 and SizeMedian 12 → 3 (÷4). PerimeterMean 10 → 5,
    // RadiusOuterCircleMedian 12 → 6 and CircleDiameterFromPerimeterSD 2 → 1 (÷2). Ratios such as
    // FormFactor and DiamFeretRatio stay 10.
    const Case cases[] = {
        {"DateTime", "14.12.2026 18:30:00"},
        {"FilePath", "/data/pictures"},
        {"Unit", "mm"},
        {"Count", "3"},
        {"Area", FloatToStr(100.0)},
        {"ObjectArea", FloatToStr(10.0)},
        {"Density", FloatToStr(0.04)},
        {"OptionFileName", "mine.ini"},
        {"OptionFilePath", "/home/user/options"},
        {"SizeMean", FloatToStr(4.0)},
        {"SizeSD", FloatToStr(0.5)},
        {"SizeMedian", FloatToStr(3.0)},
        {"PerimeterMean", FloatToStr(5.0)},
        {"RadiusOuterCircleMedian", FloatToStr(6.0)},
        {"CircleDiameterFromPerimeterSD", FloatToStr(1.0)},
        {"FormFactorMean", FloatToStr(10.0)},
        {"BrightnessMedian", FloatToStr(12.0)},
        {"DiamFeretRatioMean", FloatToStr(10.0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Field(lines, 1, c.key), c.text) << c.key;

    // Writing to the existing file appends one data line and no second header.
    ASSERT_TRUE(WriteResultRecord(*current, file, false, Millimetres()));
    lines = Lines(file);
    ASSERT_EQ(lines.size(), 3) << "a second save appends one line";
    EXPECT_EQ(lines[2], lines[1]);
    // A folder that does not exist makes the write return false rather than create it.
    EXPECT_FALSE(WriteResultRecord(*current, dir.file("missing/results.txt"), false, Millimetres()));
}

TEST(SavedRecord, MissingValuesSingleValueDeviationsAndTheDensitySentinelAreEmpty)
{
    TSaveSettings pixels;
    struct Case {
        const char* what;
        std::optional<double> sd;
        double density;
        TSaveSettings settings;
        bool featuresEmpty;   // every mean and median empty as well
    };
    // An sd of -1.0 marks a single-value deviation, which leaves every SD empty. With nullopt and
    // density 0 there is no included object, so every mean and median is empty as well. A density
    // of -1.0 is the sentinel for no analysed area.
    const Case cases[] = {
        {"one object, no scale", -1.0, 0.01, pixels, false},
        {"one object, scale 2", -1.0, 0.01, Millimetres(), false},
        {"no included object, scale 2", std::nullopt, 0.0, Millimetres(), true},
        {"no analysed area, scale 2", -1.0, -1.0, Millimetres(), false},
    };
    for (const Case& c : cases) {
        auto saved = BuildSavedRecord(*Record(c.sd, c.density), c.settings);
        for (const char* k : kShortKeys) {
            // The saved names differ from the short keys only for Brightness and FormFactor.
            const QString name = QLatin1String(k) == QLatin1String("Bright") ? QStringLiteral("Brightness")
                                 : QLatin1String(k) == QLatin1String("Form") ? QStringLiteral("FormFactor")
                                                                             : QString::fromLatin1(k);
            EXPECT_EQ(saved->GetText(name + "SD"), "") << c.what << " " << k;
            EXPECT_EQ(saved->GetText(name + "Mean").isEmpty(), c.featuresEmpty) << c.what << " " << k;
            EXPECT_EQ(saved->GetText(name + "Median").isEmpty(), c.featuresEmpty) << c.what << " " << k;
        }
        // The sentinel must not become -1 × 2² = -4. Any other density is multiplied by the square
        // of the scale: 0.01 → 0.04, and 0 stays 0.
        if (c.density == -1.0)
            EXPECT_EQ(saved->GetText("Density"), "") << c.what << ": the sentinel is never scaled";
        else
            EXPECT_EQ(saved->GetText("Density"), FloatToStr(c.density * c.settings.Unit.Scale * c.settings.Unit.Scale))
                << c.what;
    }
    // A record with no entries at all: every value from the features on is an empty text, never 0.
    TResult empty;
    // Even a record with no entries gives all 83 items, so the column layout never depends on the
    // record's contents.
    auto saved = BuildSavedRecord(empty, pixels);
    ASSERT_EQ(saved->Count(), 83);
    for (int i = 17; i < 83; ++i)
        EXPECT_EQ(saved->Item(i)->Text, "") << saved->Item(i)->Name.toStdString();
    EXPECT_EQ(saved->GetText("Area"), "");
    // The unit comes from the settings, not the record, so it is filled even here.
    EXPECT_EQ(saved->GetText("Unit"), "px");
    EXPECT_EQ(saved->GetText("OptionFileName"), "");
}

TEST(SavedRecord, WorkbookRowsReadBackByAnIndependentReader)
{
    TestDir dir;
    const QString file = dir.file("results.xlsx");
    // Row 2 comes from the record with single-value deviations and row 3 from the one with SD 2.
    // The second call adds to the workbook the first call created.
    ASSERT_TRUE(WriteResultRecord(*Record(-1.0), file, true, Millimetres()));
    ASSERT_TRUE(WriteResultRecord(*Record(2.0), file, true, Millimetres()));
    QString error;
    // openpyxl reads the file outside this program. Each cell comes back as [type, value], with
    // "n" for a number and "s" for a string, and an empty cell comes back as an empty array.
    const QJsonObject book = openpyxl::Read(file, false, &error);
    ASSERT_FALSE(book.isEmpty()) << error.toStdString();
    EXPECT_EQ(book.value("sheets").toArray().at(0).toString(), "Tabelle1");
    // A header row plus the two appended records.
    EXPECT_EQ(book.value("max_row").toObject().value("Tabelle1").toInt(), 3);
    const QStringList& keys = SavedRecordKeys();
    for (int c = 0; c < 83; ++c)
        ASSERT_EQ(openpyxl::Cell(book, "Tabelle1", 1, c + 1).at(1).toString(), keys[c]) << c;
    const auto cell = [&](int row, const char* key) {
        return openpyxl::Cell(book, "Tabelle1", row, int(keys.indexOf(key)) + 1);
    };
    EXPECT_EQ(cell(2, "Unit").at(1).toString(), "mm");
    EXPECT_EQ(cell(2, "Area").at(0).toString(), "n");
    // 400 px² ÷ 2² = 100 mm², stored as a number cell, not as text.
    EXPECT_DOUBLE_EQ(cell(2, "Area").at(1).toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(cell(2, "PerimeterMean").at(1).toDouble(), 5.0);
    EXPECT_TRUE(cell(2, "PerimeterSD").isEmpty()) << "a single value's deviation stays empty";
    // The second record's SD of 2 px becomes 1 mm.
    EXPECT_DOUBLE_EQ(cell(3, "PerimeterSD").at(1).toDouble(), 1.0);
    EXPECT_EQ(cell(3, "DateTime").at(1).toString(), "14.12.2026 18:30:00");
    // Entries kept as texts are number cells where they are numbers, so that sums over them count;
    // the others stay texts.
    struct Case {
        const char* key;
        QJsonArray cell;
    };
    // Texts that parse as numbers (Count "3", Porosity "0.1", EdgePercent "0") are written as
    // numbers; hashes, names and the date stay strings.
    const Case cases[] = {{"Count", {"n", 3}},      {"ManIncl", {"n", 1}},    {"ManExcl", {"n", 0}},
                          {"Porosity", {"n", 0.1}}, {"EdgePercent", {"n", 0}}, {"SHAFile", {"s", "aa"}},
                          {"FileName", {"s", "picture.png"}}, {"DateTime", {"s", "14.12.2026 18:30:00"}}};
    for (const Case& c : cases)
        EXPECT_EQ(cell(2, c.key), c.cell) << c.key;
}

TEST(SavedRecord, TheStateGuardRestoresTheStateAlsoWhenTheSaveThrows)
{
    std::vector<int> states;
    const auto set = [&states](int s) { states.push_back(s); };
    try {
        // The guard sets state 4 when built and sets 3 when destroyed. Because the destructor runs
        // during stack unwinding, the throw below still restores the state.
        TStateGuard guard(set, 4, 3);
        EXPECT_EQ(states, std::vector<int>({4}));
        throw std::runtime_error("writer failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(states, std::vector<int>({4, 3}));
}

TEST_F(SavingTest, SaveCommandWithItsMessagesTheProbeAndTheDetailFile)
{
    OpenPicture(40, 30);
    AddSquare(5, 5, 4, 4);
    AddSquare(20, 5, 4, 9);
    AddSquare(20, 20, 4, 6);
    options->PicturePath = picturePath;
    options->EditResultFileDetail->setText("detail.txt");   // the check box asks for a file otherwise
    auto current = Record(2.0);
    struct Case {
        const char* what;
        int kind;            // 0 text, 1 workbook
        const char* result;  // result file name; "" none; a "/" in it: a folder that does not exist
        bool probe;
        bool detail;
        std::vector<QString> boxes;
        bool resultWritten;
        int tag;             // the options' marker after the save; 99: not touched
    };
    // The German message the save shows when no result file name is given.
    const QString missingResult = QString::fromUtf8("Es wurde keine Ergebnisdatei angegeben");
    // Tag 99 means the save did not touch the marker. A successful workbook save sets it to 0 and
    // a failed probe sets it to -1. In the unwritable text case the detail box is off, so only the
    // result file's failure box appears.
    const std::vector<Case> cases = {
        {"text", 0, "r.txt", true, true, {}, true, 99},
        {"no result file", 0, "", true, true, {missingResult}, false, 99},
        {"text file cannot be written", 0, "none/r.txt", true, false, {"none/r.txt"}, false, 99},
        {"workbook", 1, "r.xlsx", true, false, {}, true, 0},
        {"workbook probe fails", 1, "r.xlsx", false, true, {"No workbook today"}, false, -1},
    };
    for (const Case& c : cases) {
        TestDir out;
        options->RadioGroupSaveKind->setItemIndex(c.kind);
        // The tag is reset to 99 before each case, so a value left by the previous case cannot
        // pass for this one.
        options->RadioGroupSaveKind->setProperty("Tag", 99);
        // An empty case name becomes an empty ResultFile, which leads to the missing-file box.
        options->ResultFile = *c.result ? out.file(QString::fromLatin1(c.result)) : QString();
        // The detail file is always detail.txt here, so detail rows are written as text even when
        // the result file is a workbook.
        options->ResultFileDetail = out.file("detail.txt");
        options->CheckBoxResultDetail->setChecked(c.detail);
        ScriptedDialogs dialogs;
        for (const QString& box : c.boxes)
            dialogs.expectBox(box);
        TSaveResultsInput input;
        input.Current = current.get();
        input.Analysis = analysis.get();
        input.Options = options.get();
        input.LanguageFile = languageFile;
        input.Probe = [&c] { return c.probe; };
        // It starts true, so the failed-probe case shows that the save sets it to false; for text
        // saves it is not checked.
        bool excelStarted = true;
        SaveResultFiles(input, excelStarted);
        EXPECT_EQ(dialogs.pending(), 0) << c.what;
        // An empty name never counts as written, even if a file of that path existed.
        EXPECT_EQ(!options->ResultFile.isEmpty() && QFileInfo::exists(options->ResultFile), c.resultWritten) << c.what;
        EXPECT_EQ(options->RadioGroupSaveKind->property("Tag").toInt(), c.tag) << c.what;
        if (c.kind == 1) {
            EXPECT_EQ(excelStarted, c.probe) << c.what;
        }
        const QStringList detail = Lines(out.file("detail.txt"));
        if (c.detail) {
            // Three of the objects exist, but only two are included, so the file holds the header
            // and two rows. This also holds in the case where the workbook probe fails: the detail
            // text file is still written.
            ASSERT_EQ(detail.size(), 3) << c.what << ": header and the two included objects, as text";
            EXPECT_TRUE(detail[0].startsWith("DateTime\tFileName")) << c.what;
        } else {
            EXPECT_TRUE(detail.isEmpty()) << c.what;
        }
    }
    // Detail file asked for but not set.
    options->RadioGroupSaveKind->setItemIndex(0);
    options->ResultFile.clear();
    options->ResultFileDetail.clear();
    options->CheckBoxResultDetail->setChecked(true);
    ScriptedDialogs dialogs;
    dialogs.expectBox(missingResult).expectBox(QString::fromUtf8("keine Detail-Ergebnisdatei"));
    TSaveResultsInput input;
    input.Current = current.get();
    input.Analysis = analysis.get();
    input.Options = options.get();
    bool excelStarted = false;
    SaveResultFiles(input, excelStarted);
}

// A result file held by another program (a LibreOffice lock file beside it): nothing is written to
// either file, the result workbook or the detail workbook, and one box names the file held, who holds
// it since when, and that neither file was written. Once the program has closed it, the same save writes both.
TEST_F(SavingTest, AResultFileHeldByAnotherProgramStopsTheWholeSaveWithOneBox)
{
    auto current = Record(2.0);
    const TSaveResultsInput input = TwoObjectsIntoWorkbooks(*current);
    // Each file in turn is held, so a lock on either the result or the detail workbook must stop
    // both writes.
    for (const char* held : {"r.xlsx", "detail.xlsx"}) {
        SCOPED_TRACE(held);
        TestDir out;
        options->ResultFile = out.file("r.xlsx");
        options->ResultFileDetail = out.file("detail.xlsx");
        // The lock file beside the workbook is ".~lock.<name>#", and its fields give the user, the
        // host and the time that the message repeats.
        const QString lock = out.write(QStringLiteral(".~lock.%1#").arg(QString::fromLatin1(held)),
                                       ",jemand,rechner,15.12.2026 10:00,file:///home/jemand/.config/libreoffice/4;");
        bool excelStarted = false;
        {
            ScriptedDialogs dialogs;
            const QString message = QStringLiteral("Speichern unter '%1' nicht möglich!\n\nDie Arbeitsmappe \"%2\" ist in "
                                                   "einem anderen Programm geöffnet: jemand (rechner) hat sie seit 15.12.2026 "
                                                   "10:00 geöffnet (Sperrdatei \"%3\"). Schließen Sie sie dort zuerst; läuft "
                                                   "jenes Programm nicht mehr, darf die Sperrdatei gelöscht werden. Es wurde "
                                                   "nichts geschrieben; speichern Sie danach erneut.")
                                        .arg(out.file(QString::fromLatin1(held)), out.file(QString::fromLatin1(held)), lock);
            // The message for the held file ends with one sentence saying that neither file was
            // written.
            dialogs.expectBox(message + QStringLiteral("\n\nIn keine der beiden Dateien wurde etwas geschrieben."));
            SaveResultFiles(input, excelStarted);
            EXPECT_EQ(dialogs.pending(), 0);
            // One box in all: the refusal is reported once for the whole save, not once per file.
            EXPECT_EQ(dialogs.boxes().size(), 1u);
        }
        EXPECT_FALSE(QFileInfo::exists(options->ResultFile));
        EXPECT_FALSE(QFileInfo::exists(options->ResultFileDetail));

        // With the lock gone, the same input saves normally. The result workbook gets a header
        // plus one record (2 rows) and the detail workbook a header plus two objects (3 rows).
        ASSERT_TRUE(QFile::remove(lock));
        ScriptedDialogs none;
        SaveResultFiles(input, excelStarted);
        EXPECT_EQ(openpyxl::Read(options->ResultFile).value("max_row").toObject().value("Tabelle1").toInt(), 2);
        EXPECT_EQ(openpyxl::Read(options->ResultFileDetail).value("max_row").toObject().value("Tabelle1").toInt(), 3);
    }
}

// The detail workbook refused when it is written, after the result workbook was written beside its
// file: its table ends in a totals row whose formula names cells, so the detail rows cannot go above
// it. Neither file is written and nothing is left beside them; the one box names the table in the
// program's language. Once the table has no totals row, saving again gives every row once.
TEST_F(SavingTest, ADetailWorkbookRefusedWhenWrittenLeavesTheResultWorkbookUnwritten)
{
    auto current = Record(2.0);
    const TSaveResultsInput input = TwoObjectsIntoWorkbooks(*current);
    TestDir out;
    options->ResultFile = out.file("r.xlsx");
    // The detail workbook exists before the save, and its table's last row is a totals row, which
    // makes the detail save refuse to insert rows.
    options->ResultFileDetail = out.file("detail.xlsx");
    // Three rows in columns A and B, a table "Objekte" over them; with totals, its last row sums by cells.
    static const QString script = QStringLiteral(R"PY(
import sys, openpyxl
from openpyxl.worksheet.table import Table, TableColumn
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Tabelle1"
ws.append(["Objekt", "Wert"])
ws.append(["a", 1])
totals = sys.argv[2] == "totals"
ws.append(["Summe", "=SUM(B2:B2)"] if totals else ["b", 2])
t = Table(displayName="Objekte", ref="A1:B3", totalsRowCount=1 if totals else None)
t.tableColumns = [TableColumn(id=1, name="Objekt"), TableColumn(id=2, name="Wert")]
ws.add_table(t)
wb.save(sys.argv[1])
)PY");
    // Runs the script with the detail path and the variant: "totals" ends the table in a SUM row,
    // while "plain" fills that row with data.
    const auto detailWorkbook = [&](const char* variant) {
        QString error;
        openpyxl::Run(script, {options->ResultFileDetail, QString::fromLatin1(variant)}, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    };
    detailWorkbook("totals");
    QFile detail(options->ResultFileDetail);
    ASSERT_TRUE(detail.open(QIODevice::ReadOnly));
    // The bytes before the save, to prove that the refused save leaves the detail workbook
    // unchanged.
    const QByteArray detailBefore = detail.readAll();
    detail.close();

    bool excelStarted = false;
    {
        ScriptedDialogs dialogs;
        // The message names the table "Objekte" and the detail workbook, and ends with the same
        // sentence that neither file was written.
        dialogs.expectBox(QStringLiteral("Speichern unter '%1' nicht möglich!\n\nDie Tabelle \"Objekte\" der Arbeitsmappe \"%1\" "
                                         "endet in einer Ergebniszeile, über der die neuen Ergebnisse nicht genau eingefügt "
                                         "werden können. Es wurde nichts geschrieben; schalten Sie die Ergebniszeile der "
                                         "Tabelle aus oder geben Sie in den Optionen eine andere Datei an.\n\nIn keine der "
                                         "beiden Dateien wurde etwas geschrieben.")
                              .arg(options->ResultFileDetail));
        SaveResultFiles(input, excelStarted);
        EXPECT_EQ(dialogs.pending(), 0);
        EXPECT_EQ(dialogs.boxes().size(), 1u);
    }
    // The result workbook, written first, must not remain once the detail workbook is refused.
    EXPECT_FALSE(QFileInfo::exists(options->ResultFile));
    ASSERT_TRUE(detail.open(QIODevice::ReadOnly));
    EXPECT_EQ(detail.readAll(), detailBefore);
    detail.close();
    // Only detail.xlsx remains: no result file, temporary copy or lock file is left beside it.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("detail.xlsx")});

    detailWorkbook("plain");
    ScriptedDialogs none;
    SaveResultFiles(input, excelStarted);
    EXPECT_EQ(openpyxl::Read(options->ResultFile).value("max_row").toObject().value("Tabelle1").toInt(), 2)
        << "the names and one result row";
    // 3 rows from the script plus one row for each of the two objects gives 5.
    EXPECT_EQ(openpyxl::Read(options->ResultFileDetail).value("max_row").toObject().value("Tabelle1").toInt(), 5)
        << "the three rows there and one row per object";
}

TEST_F(SavingTest, MarkedPictureAsBmpOrJpegByItsExtension)
{
    OpenPicture(37, 21);
    AddSquare(5, 5, 6, 4);
    TFormManualSelection view;
    view.SetSource(Source());
    struct Case {
        const char* name;
        bool written;
    };
    // Only .jpg and .bmp are accepted, in any letter case. .jpeg, .png and a name without an
    // extension are refused with a box, and so is a folder that does not exist.
    const Case cases[] = {{"x.jpeg", false}, {"x.JPG", true}, {"y.jpg", true}, {"x.bmp", true}, {"x.Bmp", true},
                          {"x.png", false}, {"x", false}, {"missing/x.bmp", false}};
    TestDir out;
    for (const Case& c : cases) {
        const QString file = out.file(QString::fromLatin1(c.name));
        ScriptedDialogs dialogs;
        // The scripted save dialog returns this file name as the user's choice.
        dialogs.expectSave(file);
        if (!c.written)
            dialogs.expectBox(QString::fromUtf8("Konnte Bild nicht als ") + file);
        // The filter is in the pipe-separated form of description|pattern pairs; the dialog
        // request below must carry it unchanged.
        SaveMarkedPictureCommand(view, "JPEG-Grafikdatei (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp");
        EXPECT_EQ(dialogs.pending(), 0) << c.name;
        const FileDialogRequest& request = dialogs.fileRequests().at(0);
        EXPECT_EQ(request.filter, "JPEG-Grafikdatei (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp");
        EXPECT_EQ(request.defaultExt, "jpg");
        EXPECT_TRUE(request.overwritePrompt);
        EXPECT_EQ(QFileInfo::exists(file), c.written) << c.name;
        if (c.written) {
            EXPECT_EQ(QImage(file).size(), QSize(37, 21)) << c.name;
            QFile bytes(file);
            ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
            // The format is read from the file's contents, so a ".JPG" name must really hold JPEG
            // data.
            EXPECT_EQ(QImageReader::imageFormat(&bytes), file.toLower().endsWith(".bmp") ? "bmp" : "jpeg")
                << c.name << ": the contents, not only the name";
        }
    }
    // The written files are x.JPG, y.jpg, x.bmp and x.Bmp; their count shows that the refused
    // names left no file.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 4) << "no file left beside";
    // The BMP is exact: the object's outline in its status colour on the original picture.
    const QImage bmp(out.file("x.bmp"));
    // BMP keeps exact pixels. (5, 5) is on the square's outline and takes the colour of its
    // status; (7, 7) inside it keeps the original picture's pixel.
    EXPECT_EQ(bmp.pixel(5, 5), ColorBox::toQColor(AutoIncl).rgb());
    EXPECT_EQ(bmp.pixel(7, 7), picture.pixel(7, 7));
    // Overwriting replaces the file; the object list is untouched by the rendering.
    view.RadioGroupView->setItemIndex(3);
    ASSERT_TRUE(SaveMarkedPicture(view, out.file("x.bmp")));
    EXPECT_EQ(QImage(out.file("x.bmp")).pixel(5, 5), qRgb(90, 90, 90)) << "the last view mode: grey, unmarked";
    // Rendering must neither change the object list nor leave an edit open or a detail picture
    // behind.
    EXPECT_EQ(Objects().size(), 1u);
    EXPECT_FALSE(analysis->ObjectEditOpen());
    EXPECT_EQ(TAnalysisImage::DetailPicture, nullptr);
}

TEST_F(SavingTest, ReportTableHasTwentyNineColumnsAndARowPerIncludedAnalysedObject)
{
    OpenPicture(60, 30);
    // Seven squares 8 px apart; two entries are then changed by hand. Only the first two objects
    // give rows, shown as "Auto" and "ManualIncl".
    const int statuses[] = {4, 9, 9, 6, 8, 12, 2};
    for (int i = 0; i < 7; ++i)
        AddSquare(2 + 8 * i, 5, 4, statuses[i]);
    Objects()[1]->AnalysisStatus = 6;   // included by hand
    Objects()[2]->AnalysisStatus = 9;   // added by the user
    Objects()[0]->DiamFeretMin = 3.0;
    Objects()[0]->RadiusInnerCircle = 1.5;
    Objects()[0]->Solidity = 0.9;
    auto current = Record(2.0);
    TUnitScale mm;
    mm.Unit = "mm";
    mm.Scale = 2.0;
    // The report columns follow their own order, with Perimeter after FormFactor and the outer
    // radius before the inner one, unlike the saved record.
    auto table = BuildReportTable(*current, *analysis->SingleResult, "/data/pictures/picture.png", mm);
    ASSERT_NE(table, nullptr);
    QStringList names;
    for (const auto& col : table->Columns)
        names << col->Name;
    EXPECT_EQ(names, QStringList({"DateTime", "FileName", "FilePath", "Status", "X", "Y", "Unit", "Size",
                                  "DiamFeretMin", "DiamFeretMax", "DiamFeretRatio", "Brightness", "FormFactor",
                                  "Perimeter", "RadiusOuterCircle", "RadiusInnerCircle", "RadiiRatio",
                                  "CircleDiameterFromArea", "CircleDiameterFromPerimeter",
                                  "WadellCircularityShapeRatio", "DegreeOfCircularity", "HortonCompactnessFactor",
                                  "TickelRatio", "PentlandProjectionSphericityRatio", "ModificationRatio",
                                  "ExtentRatio", "RugosityCoefficient", "ConvexityRatio", "Solidity"}));
    ASSERT_EQ(table->RowCount, 2);
    const auto value = [&](const char* col, int row) { return table->Cell(table->FindCol(col), row)->Value; };
    EXPECT_EQ(value("Status", 0).toString(), "Auto");
    EXPECT_EQ(value("Status", 1).toString(), "ManualIncl");
    EXPECT_EQ(value("DateTime", 0).toString(), "14.12.2026 18:30:00");
    EXPECT_EQ(value("FileName", 1).toString(), "picture.png");
    // The path from the full file name keeps its trailing slash, unlike FilePath in the saved
    // record.
    EXPECT_EQ(value("FilePath", 0).toString(), "/data/pictures/");
    EXPECT_EQ(value("Unit", 0).toString(), "mm");
    // X and FormFactor are floats while Size is a double, so a consumer must not assume one number
    // type for all columns.
    EXPECT_EQ(value("X", 0).typeId(), QMetaType::Float);
    EXPECT_FLOAT_EQ(value("X", 0).toFloat(), 4.0f);
    EXPECT_EQ(value("FormFactor", 0).typeId(), QMetaType::Float);
    EXPECT_EQ(value("Size", 0).typeId(), QMetaType::Double);
    // A 4 × 4 square is 16 px²; ÷ 2² gives 4 mm². Its perimeter of 16 px ÷ 2 gives 8, the Feret
    // minimum 3 ÷ 2 = 1.5 and the inner radius 1.5 ÷ 2 = 0.75.
    EXPECT_DOUBLE_EQ(value("Size", 0).toDouble(), 4.0) << "16 px / 2²";
    EXPECT_DOUBLE_EQ(value("Perimeter", 0).toDouble(), 8.0);
    EXPECT_DOUBLE_EQ(value("DiamFeretMin", 0).toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(value("RadiusInnerCircle", 0).toDouble(), 0.75);
    EXPECT_DOUBLE_EQ(value("Solidity", 0).toDouble(), 0.9) << "ratios unscaled";
    // The second row's X is 8 more than the first, the spacing of the squares, so rows follow the
    // object list.
    EXPECT_FLOAT_EQ(value("X", 1).toFloat(), 12.0f) << "rows in list order";

    TResult emptyRecord;
    TSingleResult none;
    // Empty inputs still give all 29 columns and no rows, never a null table.
    auto empty = BuildReportTable(emptyRecord, none, QString(), TUnitScale{});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->ColCount(), 29);
    EXPECT_EQ(empty->RowCount, 0);
}
