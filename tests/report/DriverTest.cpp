// The report driver and the exported facade against a recording engine job: what reaches the engine,
// in which order, and what the operations answer and show.
#include "analysis/Dataframe.h"
#include "analysis/Result.h"
#include "report/Dll_quorbis.h"
#include "report/Report.h"

#include "tests/report/RecordingJob.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/SystemLocale.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

// Every driver made while it lives gets a RecordingJob; job() is the last one made.
class DriverTest : public ::testing::Test {
protected:
    // Installs a factory that hands every new driver a fresh RecordingJob and keeps a non-owning
    // pointer to the newest one; the factory that was installed before is kept so TearDown can put
    // it back.
    void SetUp() override
    {
        m_previous = TReport::SetJobFactory([this] {
            auto job = std::make_unique<RecordingJob>();
            // The unique_ptr passes ownership to whoever called the factory; m_job only observes
            // the job, so job() is meant for the driver made last.
            m_job = job.get();
            return job;
        });
    }
    // Restores the earlier factory so that drivers made outside this fixture no longer get
    // recording jobs.
    void TearDown() override { TReport::SetJobFactory(m_previous); }
    // m_job is null until a TReport or TQuorbis has been built in the test, so each test
    // constructs one before calling this.
    RecordingJob& job() { return *m_job; }

    // A report driver with its construction calls forgotten and no dialogs of its own.
    std::unique_ptr<TReport> driver()
    {
        // Construction already records calls (see the construction test); they are cleared at the
        // end so each test sees only what its operation sends.
        auto r = std::make_unique<TReport>(2);
        // Points into m_project's buffer, which the fixture keeps alive longer than the driver;
        // this path is why expected calls read "/reports/objects.lst".
        r->ProjectFile = m_project.constData();
        // With the three switches off, no file dialog, print options dialog or message box is
        // involved unless a test turns one back on.
        r->SelectFile = false;
        r->ShowPrintOptions = false;
        r->ShowErrors = false;
        job().calls.clear();
        return r;
    }

    QByteArray m_project = "/reports/objects.lst";
    RecordingJob* m_job = nullptr;
    TReport::JobFactory m_previous;
};

// A table of text columns like the program's report table.
void addTextColumn(TDataFrame& t, const QString& name, const QStringList& cells)
{
    // Rows are added only while the frame has fewer than the cells, so a second column reuses the
    // rows already there; TypeCode is left as AddCol sets it, which the runs below report as text.
    t.AddCol(name);
    while (t.RowCount < cells.size())
        t.AddRow();
    for (int r = 0; r < cells.size(); ++r)
        t.Columns.back()->Cells[static_cast<std::size_t>(r)]->Value = cells[r];
}

TEST_F(DriverTest, ConstructionSetsUpTheJobAndTheDefaults)
{
    // The number given to the constructor reaches the job as the language, here SetLanguage(7).
    TReport r(7);
    EXPECT_EQ(job().calls, QStringList({"LlSetDebug(1)", "SetLanguage(7)", "LlSetDlgboxMode(9)"}));
    EXPECT_TRUE(r.ShowErrors);
    EXPECT_TRUE(r.SelectFile);
    EXPECT_TRUE(r.ShowPrintOptions);
    EXPECT_TRUE(r.ShowExportResult);
    EXPECT_FALSE(r.SortVariables);
    EXPECT_FALSE(r.FieldsAsText);
    EXPECT_EQ(r.TableSource, nullptr);
}

TEST_F(DriverTest, VariablesComeFromTheListThenTheRecordThenRowZeroWithDotDecimalsUnderAnyLocale)
{
    // A German system: the C library's printf writes a comma; the driver must not care.
    auto german = std::make_unique<SystemLocale>("de_DE.UTF-8");

    // Pairs are read name, value: Operator=Ann and Lab=B2; the lone trailing "Unpaired" has no
    // value and defines no variable.
    const QStringList list{"Operator", "Ann", "Lab", "B2", "Unpaired"};
    TResult result;
    result.AddString("FileName", "stones.png");
    result.AddDouble("Area", 1234.5);
    // An item of Kind 3 with text "17" is defined as the number 17, as the expected calls show.
    auto count = std::make_unique<TResultItem>();
    count->Kind = 3;
    count->Text = "17";
    result.AddItem(std::move(count), "Count");

    TDataFrame frame;
    struct Col {
        const char* name;
        int kind;
        QVariant value;
    };
    // Traced against the expected calls: kinds 5 and 3 give numbers, 9 gives dates, 256 and 7 give
    // text; 45000.25 days give "2023-03-15 06:00:00"; a Null cell gives the frame's MissingText
    // "n/a"; a float in a 256 column is written with the German comma, in a 5 column with a point.
    const Col cols[] = {
        {"Ratio", 5, 1.5},           {"Objects", 3, 42},     {"Taken", 9, 45000.25},
        {"Day", 9, 45000.0},         {"Note", 256, "fine"},  {"Missing", 5, QVariant()},
        {"Stamp", 7, "yesterday"},   {"Share", 256, 0.1f},   {"ShareDot", 5, 0.1f},
    };
    for (const auto& c : cols) {
        frame.AddCol(c.name);
        frame.Columns.back()->TypeCode = c.kind;
    }
    // Only row 0 is filled; the second row shows that variables are taken from row 0 alone.
    frame.AddRow();
    frame.AddRow();
    for (std::size_t i = 0; i < std::size(cols); ++i)
        frame.Columns[i]->Cells[0]->Value = cols[i].value;
    frame.MissingText = "n/a";

    auto r = driver();
    r->StringListSource = &list;
    r->ResultSource = &result;
    r->FrameSource = &frame;
    r->DefineVariables();
    german.reset();

    // One LlDefineVariableStart, then the string list, then the result items, then the frame's row
    // 0, each in its own order.
    EXPECT_EQ(job().calls, QStringList({
                               "LlDefineVariableStart",
                               "LlDefineVariableExt(Operator|Ann|text)",
                               "LlDefineVariableExt(Lab|B2|text)",
                               "LlDefineVariableExt(FileName|stones.png|text)",
                               "LlDefineVariableExt(Area|1234.5|number)",
                               "LlDefineVariableExt(Count|17|number)",
                               "LlDefineVariableExt(Ratio|1.5|number)",
                               "LlDefineVariableExt(Objects|42|number)",
                               "LlDefineVariableExt(Taken|2023-03-15 06:00:00|date)",
                               "LlDefineVariableExt(Day|2023-03-15|date)",
                               "LlDefineVariableExt(Note|fine|text)",
                               "LlDefineVariableExt(Missing|n/a|text)",
                               "LlDefineVariableExt(Stamp|yesterday|text)",
                               "LlDefineVariableExt(Share|0,1|text)",
                               "LlDefineVariableExt(ShareDot|0.1|number)",
                           }));
}

TEST_F(DriverTest, FieldsOfEachKindAndTheirPlaceholders)
{
    // A point locale so the expected decimal texts do not depend on the machine's settings.
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    TDataFrame table;
    for (auto [name, kind] : {std::pair{"Size", 5}, {"Count", 3}, {"When", 9}, {"Status", 256}}) {
        table.AddCol(name);
        table.Columns.back()->TypeCode = kind;
    }
    auto r = driver();
    r->TableSource = &table;
    // Placeholders for missing cells: the expected calls show NANumber used for the kind 5 column
    // but "NA" for the kind 3 column, NADate 0.5 written as "12:00:00", and NAText for text.
    r->NANumber = -1e39;
    r->NADate = 0.5;
    r->NAText = "none";

    // An empty table: placeholders.
    r->DefineFields(-1);
    EXPECT_EQ(job().calls, QStringList({"LlDefineFieldExt(Size|-1E39|number)", "LlDefineFieldExt(Count|NA|number)",
                                        "LlDefineFieldExt(When|12:00:00|date)", "LlDefineFieldExt(Status|none|text)"}));

    // Row -1 of a filled table is row 0; a Null cell is missing.
    table.AddRow();
    // The When cell stays Null, so it still gets the date placeholder although the row exists.
    table.Columns[0]->Cells[0]->Value = 2.25;
    table.Columns[1]->Cells[0]->Value = 3;
    table.Columns[3]->Cells[0]->Value = "Auto";
    job().calls.clear();
    r->DefineFields(-1);
    EXPECT_EQ(job().calls, QStringList({"LlDefineFieldExt(Size|2.25|number)", "LlDefineFieldExt(Count|3|number)",
                                        "LlDefineFieldExt(When|12:00:00|date)", "LlDefineFieldExt(Status|Auto|text)"}));

    // Everything as text: missing cells give the table's missing text.
    r->FieldsAsText = true;
    job().calls.clear();
    r->DefineFields(0);
    EXPECT_EQ(job().calls, QStringList({"LlDefineFieldExt(Size|2.25|text)", "LlDefineFieldExt(Count|3|text)",
                                        "LlDefineFieldExt(When|NA|text)", "LlDefineFieldExt(Status|Auto|text)"}));
}

// Day counts start at 1899-12-30: a whole number gives only the date, a value below one day with a
// fraction gives only the time (0.5 is "12:00:00"), otherwise both, e.g. 1.25 is the next day at
// 06:00.
TEST_F(DriverTest, DateTextsOfDayCounts)
{
    const struct {
        double days;
        const char* text;
    } cases[] = {
        {0.0, "1899-12-30"}, {0.5, "12:00:00"}, {45000.0, "2023-03-15"},
        {45000.75, "2023-03-15 18:00:00"}, {1.25, "1899-12-31 06:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TReport::DateTimeText(c.days), c.text) << c.days;
}

TEST_F(DriverTest, PrintRunOfThreeRowsCallsTheEngineInOrderWithProgress)
{
    TDataFrame table;
    addTextColumn(table, "Size", {"10", "20", "30"});
    auto r = driver();
    r->TableSource = &table;
    // The medium the recording job answers to LlPrintGetOptionString; "PRN" keeps this run away
    // from the preview.
    job().medium = "PRN";

    EXPECT_EQ(r->PrintReport(0), 0);
    // Fields are defined from row 0 before the start, then once per row; the progress value is row
    // number times 100 over the row count in integer division: 100/3=33, 200/3=66, 300/3=100.
    EXPECT_EQ(job().calls, QStringList({
                               "LlDefineVariableStart", "LlDefineFieldStart", "LlDefineVariableStart",
                               "LlDefineFieldExt(Size|10|text)",
                               "LlPrintWithBoxStart(2|/reports/objects.lst|0x0|2|Printing ...)",
                               "SetSortVariables(0)", "LlPrintGetOptionString(2)", "LlDefineVariableStart", "LlPrint",
                               "LlPrintSetBoxText(Printing ...|33)", "LlDefineFieldExt(Size|10|text)", "LlPrintFields",
                               "LlPrintSetBoxText(Printing ...|66)", "LlDefineFieldExt(Size|20|text)", "LlPrintFields",
                               "LlPrintSetBoxText(Printing ...|100)", "LlDefineFieldExt(Size|30|text)", "LlPrintFields",
                               "LlPrintFieldsEnd", "LlPrintEnd(0)",
                           }));
    // After the run the driver drops its table pointer, so a later operation cannot reach a table
    // the host may have freed.
    EXPECT_EQ(r->TableSource, nullptr);

    // A table without rows: its fields are defined once, with placeholders, and no line is printed.
    TDataFrame empty;
    empty.AddCol("Size");
    empty.Columns.back()->TypeCode = 5;
    r = driver();
    r->TableSource = &empty;
    r->NANumber = -1e39;
    EXPECT_EQ(r->PrintReport(0), 0);
    // The empty table still gets one definition pass with the placeholder, but no line, no
    // progress text, and the run ends as usual.
    EXPECT_EQ(job().callsOf("LlDefineFieldExt"), QStringList({"LlDefineFieldExt(Size|-1E39|number)"}));
    EXPECT_FALSE(job().calls.contains("LlPrintFields"));
    EXPECT_TRUE(job().callsOf("LlPrintSetBoxText").isEmpty());
    EXPECT_EQ(job().calls.mid(job().calls.size() - 2), QStringList({"LlPrintFieldsEnd", "LlPrintEnd(0)"}));
}

TEST_F(DriverTest, ALineThatDidNotFitIsRepeatedOnANewPageAndAnEndlessRefusalStops)
{
    TDataFrame table;
    addTextColumn(table, "Size", {"10", "20", "30"});
    auto r = driver();
    r->TableSource = &table;
    r->ShowErrors = true;
    // Row 1 needs a new page; row 2 is refused even on the fresh page.
    job().answer("LlPrintFields", {0, Ll::RepeatData, 0, Ll::RepeatData, Ll::RepeatData});
    ScriptedDialogs dialogs;
    dialogs.expectBox("Internal Report Error: -998 LL_WRN_REPEAT_DATA");

    EXPECT_EQ(r->PrintReport(0), 0);
    const int first = static_cast<int>(job().calls.indexOf("LlDefineFieldExt(Size|20|text)"));
    // On a repeat the driver sets the progress text again, starts a page with LlPrint and calls
    // LlPrintFields again without redefining the fields.
    EXPECT_EQ(job().calls.mid(first, 6), QStringList({"LlDefineFieldExt(Size|20|text)", "LlPrintFields",
                                                      "LlPrintSetBoxText(Printing ...|66)", "LlPrint", "LlPrintFields",
                                                      "LlPrintSetBoxText(Printing ...|100)"}));
    EXPECT_EQ(job().calls.count("LlPrintFields"), 5);
    EXPECT_EQ(job().calls.last(), "LlPrintEnd(0)");
}

TEST_F(DriverTest, ExportFileSetsThePdfMediumAndItsParameters)
{
    auto r = driver();
    // The export file is split into a directory with its trailing slash and a bare file name.
    r->ExportFile = "/data/out/report.pdf";
    // ShowExportResult reaches the engine as Export.ShowResult 0; Export.Quiet is sent as 1 in
    // this run.
    r->ShowExportResult = false;
    EXPECT_EQ(r->PrintReport(0), 0);
    const int start = static_cast<int>(job().calls.indexOf(QRegularExpression("^LlPrintWithBoxStart.*")));
    EXPECT_EQ(job().calls.mid(start + 1, 6), QStringList({
                                                 "LlPrintSetOptionString(2|PDF)",
                                                 "LlXSetParameter(1|PDF|Export.Path|/data/out/)",
                                                 "LlXSetParameter(1|PDF|Export.File|report.pdf)",
                                                 "LlXSetParameter(1|PDF|Export.Quiet|1)",
                                                 "LlXSetParameter(1|PDF|Export.ShowResult|0)",
                                                 "SetSortVariables(0)",
                                             }));
    // A card project: no fields, no lines.
    EXPECT_TRUE(job().callsOf("LlDefineFieldExt").isEmpty());
    EXPECT_EQ(job().calls.count("LlPrintFields"), 0);
    // Even without a table the list part is closed once with LlPrintFieldsEnd.
    EXPECT_EQ(job().calls.count("LlPrintFieldsEnd"), 1);
}

TEST_F(DriverTest, CancelsEndTheOperations)
{
    TDataFrame table;
    addTextColumn(table, "Size", {"1"});
    {
        // The file dialog: nothing follows it.
        auto r = driver();
        r->SelectFile = true;
        r->TableSource = &table;
        // A cancelled file dialog returns the abort code, sends nothing after the dialog and still
        // forgets the table.
        job().answer("LlSelectFileDlg", {Ll::UserAborted});
        EXPECT_EQ(r->PrintReport(0), Ll::UserAborted);
        EXPECT_EQ(job().calls.last(), "LlSelectFileDlg(2|/reports/objects.lst)");
        EXPECT_EQ(r->TableSource, nullptr);
    }
    {
        // The print options: the job is aborted.
        auto r = driver();
        r->ShowPrintOptions = true;
        // A cancelled print options dialog is followed by LlPrintAbort instead of LlPrintEnd.
        job().answer("LlPrintOptionsDialog", {Ll::UserAborted});
        EXPECT_EQ(r->PrintReport(0), Ll::UserAborted);
        EXPECT_EQ(job().calls.mid(job().calls.size() - 2),
                  QStringList({"LlPrintOptionsDialog(Configure printing parameters)", "LlPrintAbort"}));
    }
    {
        // A cancel during the run (the PDF file's dialog, the progress box): no further line is
        // defined or printed, and the engine ends the run, which is no error.
        TDataFrame three;
        addTextColumn(three, "Size", {"10", "20", "30"});
        auto r = driver();
        r->ShowErrors = true;   // the double fails the test on any message
        ScriptedDialogs dialogs;
        r->TableSource = &three;
        // The second line is cancelled, so the third is never defined; LlPrintEnd answering the
        // abort code shows no box, since ScriptedDialogs here expects none.
        job().answer("LlPrintFields", {0, Ll::UserAborted}).answer("LlPrintEnd", {Ll::UserAborted});
        EXPECT_EQ(r->PrintReport(0), Ll::UserAborted);
        EXPECT_EQ(job().calls.count("LlPrintFields"), 2);
        EXPECT_TRUE(job().callsOf("LlDefineFieldExt(Size|30").isEmpty());
        EXPECT_EQ(job().calls.mid(job().calls.size() - 2), QStringList({"LlPrintFieldsEnd", "LlPrintEnd(0)"}));
    }
    {
        // The printer setup.
        auto r = driver();
        // A cancelled printer setup is also followed by LlPrintAbort.
        job().answer("LlPrinterSetup", {Ll::UserAborted});
        EXPECT_EQ(r->PrinterSetup(), Ll::UserAborted);
        EXPECT_EQ(job().calls, QStringList({"LlPrinterSetup(3|/reports/objects.lst)", "LlPrintAbort"}));
    }
    {
        // The designer's file dialog.
        auto r = driver();
        r->SelectFile = true;
        // The designer's own file dialog is cancelled, so LlDefineLayout is never called.
        job().answer("LlSelectFileDlgTitle", {Ll::UserAborted});
        EXPECT_EQ(r->DesignReport(), Ll::UserAborted);
        EXPECT_TRUE(job().callsOf("LlDefineLayout").isEmpty());
    }
}

TEST_F(DriverTest, PreviewIsShownAndDeletedAndItsFirstFailureIsTheResult)
{
    const struct {
        int options;
        QString medium;
        int end, display, deletion, expected;
    } cases[] = {
        {0x200, "PRV", 0, 0, 0, 0},
        {0x200, "", 0, Ll::ErrNoPreviewFiles, 0, Ll::ErrNoPreviewFiles},
        {0x200, "", Ll::ErrPrinting, 0, Ll::ErrNoPreviewFiles, Ll::ErrPrinting},
        {0, "PRV", 0, 0, Ll::ErrNoPreviewFiles, Ll::ErrNoPreviewFiles},
    };
    // The result is the first failure among end, display and deletion, in that order; display and
    // deletion run even when LlPrintEnd failed, and option bits 0x200 or the medium "PRV" each
    // lead to the preview.
    for (const auto& c : cases) {
        auto r = driver();
        job().medium = c.medium;
        job().answer("LlPrintEnd", {c.end}).answer("LlPreviewDisplay", {c.display}).answer("LlPreviewDeleteFiles", {c.deletion});
        EXPECT_EQ(r->PrintReport(c.options), c.expected) << c.options << " " << c.end << c.display << c.deletion;
        const qsizetype end = job().calls.indexOf("LlPrintEnd(0)");
        ASSERT_GE(end, 0);
        // The preview's temporary path is set right after LlPrintEnd and always ends in a slash.
        EXPECT_TRUE(job().calls[end + 1].startsWith("LlPreviewSetTempPath("));
        EXPECT_TRUE(job().calls[end + 1].endsWith("/)"));
        EXPECT_EQ(job().calls.mid(end + 2), QStringList({"LlPreviewDisplay(/reports/objects.lst|)",
                                                         "LlPreviewDeleteFiles(/reports/objects.lst|)"}));
    }
    // Without preview option and medium: no preview.
    auto r = driver();
    job().medium = "PRN";
    r->PrintReport(0);
    EXPECT_TRUE(job().callsOf("LlPreview").isEmpty());
}

TEST_F(DriverTest, AFailedStartIsShownOnceAndEndsTheRun)
{
    TDataFrame table;
    addTextColumn(table, "Size", {"1"});
    auto r = driver();
    r->ShowErrors = true;
    r->TableSource = &table;
    r->ExportFile = "/tmp/x.pdf";
    // A failed start returns its code, shows exactly one box, sends nothing more (not even the
    // export settings) and forgets the table.
    job().answer("LlPrintWithBoxStart", {Ll::ErrCfgNotFound});
    ScriptedDialogs dialogs;
    dialogs.expectBox("Internal Report Error: -22 LL_ERR_CFGNOTFOUND");
    EXPECT_EQ(r->PrintReport(0x200), Ll::ErrCfgNotFound);
    EXPECT_TRUE(job().calls.last().startsWith("LlPrintWithBoxStart"));
    EXPECT_EQ(r->TableSource, nullptr);
}

TEST_F(DriverTest, DesignAndPrinterSetupPassTitleTypeAndChosenFile)
{
    TDataFrame table;
    addTextColumn(table, "Size", {"1"});
    QStringList list{"A", "1"};
    auto r = driver();
    r->SelectFile = true;
    r->SortVariables = true;
    r->TableSource = &table;
    r->StringListSource = &list;
    // The file the recording job's dialog hands back; the designer and the later printer setup use
    // it, while the dialog keeps starting from ProjectFile.
    job().chosenFile = "/reports/chosen.lst";
    EXPECT_EQ(r->DesignReport(), 0);
    // The project type passed is 2 here, where a table is set; the printer setup below, after the
    // table was forgotten, passes 3.
    EXPECT_EQ(job().calls, QStringList({
                               "LlDefineVariableStart", "LlDefineFieldStart", "LlDefineVariableStart",
                               "LlDefineVariableExt(A|1|text)", "LlDefineFieldExt(Size|1|text)",
                               "LlSelectFileDlgTitle(Report|2|/reports/objects.lst)", "SetSortVariables(1)",
                               "SetProjectKept(0)", "LlDefineLayout(Report Designer|2|/reports/chosen.lst)",
                           }));
    EXPECT_EQ(r->StringListSource, nullptr);
    EXPECT_EQ(r->TableSource, nullptr);

    job().calls.clear();
    EXPECT_EQ(r->PrinterSetup(), 0);
    EXPECT_EQ(job().calls, QStringList({"LlSelectFileDlgTitle(Report|3|/reports/objects.lst)",
                                        "LlPrinterSetup(3|/reports/chosen.lst)"}));
}

TEST_F(DriverTest, ErrorTextsAndTheirDisplay)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {-1, "Internal Report Error: -1 LL_ERR_BAD_JOBHANDLE"},
        {-3, "Internal Report Error: -3 LL_ERR_BAD_OBJECTTYPE "},
        {-7, "Internal Report Error: -7 NOT_YET_PRINTING"},
        {-8, "Internal Report Error: -8 "},
        {-9, "Internal Report Error: -9 "},
        {-21, "Internal Report Error: -21 "},
        {-26, "Internal Report Error: -26 "},
        {-47, "Internal Report Error: -47 NODESTINATION"},
        {-99, "Internal Report Error: -99 LL_ERR_USER_ABORTED"},
        {-100, "Internal Report Error: -100 LL_ERR_BAD_DLLS "},
        {-104, "Internal Report Error: -104 EXCEPTION"},
        {-998, "Internal Report Error: -998 LL_WRN_REPEAT_DATA"},
        {-1010, "Internal Report Error: -1010 LL_ERR_STG_CANNOTGETMETAFILE"},
        {5, "Internal Report Error: 5 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TReport::ErrorText(c.code), c.text);
    // Counts the codes from -2000 to 0 that have a name; 61 pins the size of the name table.
    int named = 0;
    for (int code = -2000; code <= 0; ++code)
        named += TReport::ErrorName(code).isEmpty() ? 0 : 1;
    EXPECT_EQ(named, 61);

    auto r = driver();
    ScriptedDialogs dialogs;
    // driver() turned ShowErrors off, so the message is dropped and the expecting double sees no
    // box.
    r->ShowError(-3);   // switched off: nothing
    r->ShowErrors = true;
    // With no text given, any box satisfies the expectation.
    dialogs.expectBox();
    r->ShowError(-3);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(dialogs.texts()[0], "Internal Report Error: -3 LL_ERR_BAD_OBJECTTYPE ");
}

TEST_F(DriverTest, WithoutAnEngineJobEveryOperationFailsAndForgetsItsData)
{
    // The throwing factory makes the constructor show an internal error and leave Job null; the
    // previous factory is restored at once so later drivers get recording jobs again.
    auto previous = TReport::SetJobFactory([]() -> std::unique_ptr<TL10_> { throw std::runtime_error("no engine"); });
    ScriptedDialogs dialogs;
    dialogs.expectBox("Internal Error: __fastcall TReport::TReport() : TObject()");
    TReport r(2);
    TReport::SetJobFactory(previous);
    EXPECT_EQ(r.Job, nullptr);
    TDataFrame table;
    r.TableSource = &table;
    // Each operation answers ErrBadJobHandle, and the print run still forgets its table.
    EXPECT_EQ(r.PrintReport(0), Ll::ErrBadJobHandle);
    EXPECT_EQ(r.TableSource, nullptr);
    EXPECT_EQ(r.DesignReport(), Ll::ErrBadJobHandle);
    EXPECT_EQ(r.PrinterSetup(), Ll::ErrBadJobHandle);
    EXPECT_EQ(r.SetOutputOptionString(2, "PDF"), Ll::ErrBadJobHandle);
    EXPECT_EQ(r.SetOutputParameter(1, "PDF", "Export.File", "x.pdf"), Ll::ErrBadJobHandle);
}

// --- the facade ---

TEST_F(DriverTest, FacadeGateRunsOnlyWithAProjectFileOrAFileChoice)
{
    TestDir dir;
    TQuorbis q(2);
    // A file that does not exist is refused; ReportFile is then empty, and with SelectFile off the
    // operations below return 0 without any engine call.
    EXPECT_FALSE(q.SetReportFile(dir.file("missing.lst").toUtf8().constData()));
    TDataFrame table;
    q.SelectFile = false;
    q.SetTable(&table);
    job().calls.clear();
    EXPECT_EQ(q.MakeReport(0), 0);
    EXPECT_EQ(q.DesignReport(), 0);
    EXPECT_EQ(q.PrinterSetup(), 0);
    EXPECT_TRUE(job().calls.isEmpty());
    EXPECT_EQ(q.Report->TableSource, nullptr) << "data of an operation that did not run is forgotten too";

    q.SelectFile = true;
    q.ShowPrintOptions = false;
    // The chosen file is written so it exists; the run then prints from it with type 3, as no
    // table is set any more.
    job().chosenFile = dir.write("chosen.lst", "{}");
    EXPECT_EQ(q.MakeReport(0), 0);
    EXPECT_TRUE(job().calls.contains("LlPrintWithBoxStart(3|" + job().chosenFile + "|0x0|2|Printing ...)"));

    // An existing file is accepted, and the printer setup then goes straight to it without a file
    // dialog.
    EXPECT_TRUE(q.SetReportFile(job().chosenFile.toUtf8().constData()));
    q.SelectFile = false;
    job().calls.clear();
    EXPECT_EQ(q.PrinterSetup(), 0);
    EXPECT_EQ(job().calls, QStringList({"LlPrinterSetup(3|" + job().chosenFile + ")"}));
}

TEST_F(DriverTest, FacadeReportFileIsCutAndZeroFilled)
{
    TQuorbis q(2);
    const std::string longPath(9000, 'a');
    EXPECT_FALSE(q.SetReportFile(longPath.c_str()));
    // A path longer than the array is cut to 8191 characters, leaving room for the terminating
    // zero, and the call reports false.
    EXPECT_EQ(std::strlen(q.ReportFile), 8191u);
    q.SetReportFile("/short");
    EXPECT_STREQ(q.ReportFile, "/short");
    // Every byte after a shorter path is zero, so nothing of the long path remains.
    for (std::size_t i = 6; i < sizeof q.ReportFile; ++i)
        ASSERT_EQ(q.ReportFile[i], 0) << i;
    // A null path is refused and empties ReportFile.
    EXPECT_FALSE(q.SetReportFile(nullptr));
    EXPECT_STREQ(q.ReportFile, "");
}

TEST_F(DriverTest, FacadeCopiesItsSwitchesPerOperationAndForgetsTheDataAfterwards)
{
    TQuorbis q(2);
    EXPECT_TRUE(q.Report->ShowErrors) << "the driver's switch is on until an operation copies the facade's";
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox("Internal Report Error: -18 LL_ERR_PARAMETER");
        // Before any operation, the facade's ShowError follows the driver's switch, which is still
        // on.
        q.ShowError(-18);
    }
    QStringList list{"Operator", "Ann"};
    TResult result;
    result.AddString("FileName", "a.png");
    TDataFrame table;
    addTextColumn(table, "Size", {"1"});
    q.SelectFile = true;
    q.ShowPrintOptions = false;
    q.SortVariables = true;
    q.NAText = "-";
    q.SetVariables(&list);
    // Both sources are kept: the list and the result each reach the engine as variables in the run
    // below.
    q.SetVariables(&result);
    q.SetTable(&table);
    job().calls.clear();
    EXPECT_EQ(q.MakeReport(0), 0);
    EXPECT_TRUE(job().calls.contains("LlDefineVariableExt(Operator|Ann|text)"));
    EXPECT_TRUE(job().calls.contains("LlDefineVariableExt(FileName|a.png|text)"));
    EXPECT_TRUE(job().calls.contains("SetSortVariables(1)"));
    EXPECT_EQ(q.Report->ProjectFile, q.ReportFile) << "the driver reads the facade's own array";
    // The facade's ShowErrors was never set here, and the run copied it over the driver's on.
    EXPECT_FALSE(q.Report->ShowErrors);
    q.ShowError(-18);   // now switched off: no box

    // A second run without new data: a card project without variables or fields.
    job().calls.clear();
    EXPECT_EQ(q.MakeReport(0), 0);
    EXPECT_TRUE(job().callsOf("LlDefineVariableExt").isEmpty());
    EXPECT_TRUE(job().callsOf("LlDefineFieldExt").isEmpty());
    // The data was forgotten after the first run, so this one defines nothing, passes type 3 and
    // an empty file to the dialog.
    EXPECT_TRUE(job().calls.contains("LlSelectFileDlg(3|)"));

    // The printer setup copies only ShowErrors, SelectFile, ShowPrintOptions and the project.
    q.SortVariables = false;
    q.NAText = "changed";
    q.ShowErrors = true;
    job().calls.clear();
    q.PrinterSetup();
    // The printer setup left SortVariables and NAText as the print run copied them, but did copy
    // ShowErrors.
    EXPECT_TRUE(q.Report->SortVariables);
    EXPECT_EQ(q.Report->NAText, "-");
    EXPECT_TRUE(q.Report->ShowErrors);

    // Pass-through calls reach the engine at once.
    job().calls.clear();
    // The pass-through returns whatever the engine answers, here ErrParameter, without any
    // mapping.
    job().answer("LlXSetParameter", {Ll::ErrParameter});
    EXPECT_EQ(q.SetOutputParameter(1, "PDF", "Export.Quiet", "0"), Ll::ErrParameter);
    EXPECT_EQ(q.SetOutputOptionString(2, "PRV"), 0);
    EXPECT_EQ(job().calls, QStringList({"LlXSetParameter(1|PDF|Export.Quiet|0)", "LlPrintSetOptionString(2|PRV)"}));
}

TEST_F(DriverTest, FacadeWithoutADriverAnswersAnErrorInsteadOfCrashing)
{
    TQuorbis q(2);
    delete q.Report;
    q.Report = nullptr;
    q.SelectFile = true;
    TDataFrame table;
    q.SetTable(&table);
    // Without a driver, every operation answers -104 and ShowError returns without doing anything.
    EXPECT_EQ(q.MakeReport(0), -104);
    EXPECT_EQ(q.DesignReport(), -104);
    EXPECT_EQ(q.PrinterSetup(), -104);
    EXPECT_EQ(q.SetOutputOptionString(2, "PDF"), -104);
    q.ShowError(-1);
}

}  // namespace
