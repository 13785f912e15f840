// Our report engine, headless: projects and their files, pagination into the page model, PDF export
// read back with pdftotext and pdfinfo, the preview file, the progress box's Cancel, and the engine's
// own dialogs opened and closed on the offscreen platform through the dialog seam.
#include "analysis/Dataframe.h"
#include "analysis/Result.h"
#include "report/Report.h"
#include "report/engine/EngineDialogs.h"
#include "report/engine/ReportJob.h"

#include "tests/report/EngineSupport.h"
#include "tests/report/FakePrinters.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/SystemLocale.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDialogButtonBox>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLocale>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>

namespace {

using EngineSupport::onForm;
using EngineSupport::PdfRun;
using PdfSupport::Pages;
using PdfSupport::Text;

// Local shorthand for the shared list project: a title block at 15 mm by 15 mm that reads the
// FileName variable and the page number, and a table that starts 30 mm down with a Size column and
// a Status column.
ReportProject listProject()
{
    return EngineSupport::ListProject();
}

// Fills the table with no special row, so row r holds the size text "<1000 + r>.25" and the status
// "Auto" on even rows and "ManualIncl" on odd ones.
void fillTable(TDataFrame& table, int rows)
{
    EngineSupport::FillTable(table, rows);
}

// The real engine job, noting how often its progress box was set and how many pages its run had laid
// out when the run ended.
struct WatchedJob : ReportJob {
    // Counts every call of LlPrintSetBoxText, whether the engine makes it during a run or a test
    // makes it.
    int boxUpdates = 0;
    // Stays -1 until a run ends, or is aborted while it prints.
    int laidOutAtEnd = -1;
    // Gives -1 while runPages() is null, that is, when no run has pages; otherwise it gives how
    // many pages the run has laid out so far.
    int laidOut() const { return runPages() ? static_cast<int>(runPages()->size()) : -1; }
    // Counts the call and then forwards it, so the real progress box still gets its text and
    // percentage.
    int LlPrintSetBoxText(const QString& text, int percentage) override
    {
        ++boxUpdates;
        return ReportJob::LlPrintSetBoxText(text, percentage);
    }
    // The count is taken before the base class is asked to end the run, so it reflects the run as
    // it stood when the end was asked for.
    int LlPrintEnd(int pages) override
    {
        laidOutAtEnd = laidOut();
        return ReportJob::LlPrintEnd(pages);
    }
    // Only an abort during a run records the count; an abort with no run leaves laidOutAtEnd at
    // -1.
    int LlPrintAbort() override
    {
        if (printing())
            laidOutAtEnd = laidOut();
        return ReportJob::LlPrintAbort();
    }
};

// A driver on a WatchedJob.
std::unique_ptr<TReport> watchedDriver(int language, WatchedJob*& job)
{
    // Installs a factory for the next driver only. The lambda keeps a reference to the caller's
    // pointer and stores the raw address of the job it makes, while the driver takes ownership
    // through the unique_ptr. The caller's pointer is set only if the driver calls the factory
    // while it is being built, between these two SetJobFactory calls.
    const TReport::JobFactory previous = TReport::SetJobFactory([&job] {
        auto made = std::make_unique<WatchedJob>();
        job = made.get();
        return made;
    });
    auto report = std::make_unique<TReport>(language);
    // Puts the previous factory back, so later drivers get their usual job and this lambda, which
    // refers to the caller's pointer, is never called again.
    TReport::SetJobFactory(previous);
    return report;
}

// Every text a dialog of ours shows: its title, labels, buttons, group titles, the items of its
// choices (but the paper names) and lists, and its column headers.
QStringList shownTexts(const QWidget* dialog)
{
    // The window title comes first. findChildren searches recursively, so widgets nested inside
    // group boxes and layouts are collected too.
    QStringList texts{dialog->windowTitle()};
    for (const QObject* o : dialog->findChildren<QObject*>()) {
        // Each object is matched by the first kind that fits. QAbstractButton also covers check
        // and radio buttons. The combo branch skips the box named ComboBoxPageSize, because paper
        // names may read the same in both languages.
        if (const auto* label = qobject_cast<const QLabel*>(o))
            texts << label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(o))
            texts << button->text();
        else if (const auto* group = qobject_cast<const QGroupBox*>(o))
            texts << group->title();
        else if (const auto* combo = qobject_cast<const QComboBox*>(o); combo && combo->objectName() != "ComboBoxPageSize")
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        else if (const auto* list = qobject_cast<const QListWidget*>(o))
            for (int i = 0; i < list->count(); ++i)
                texts << list->item(i)->text();
        else if (const auto* grid = qobject_cast<const QTableWidget*>(o))
            for (int i = 0; i < grid->columnCount(); ++i)
                texts << grid->horizontalHeaderItem(i)->text();
    }
    // Drops empty strings, such as those of unlabelled buttons or picture labels, so that text
    // common to both languages does not upset the comparison at the end of the language test.
    texts.removeAll(QString());
    return texts;
}

// Every test has a folder of its own with the list project saved in it as objects.lst.
class ReportEngine : public ::testing::Test {
protected:
    // Every test starts with objects.lst written from the list project; save returns 0 on success,
    // and the test stops at once otherwise.
    void SetUp() override { ASSERT_EQ(listProject().save(projectFile), 0); }

    // Declared first because members are built in declaration order: projectFile, project and
    // printers all need the folder.
    TestDir dir;
    const QString projectFile = dir.file("objects.lst");
    // Kept as a member because the driver's ProjectFile takes a const char* from constData(),
    // which stays valid only while this byte array lives.
    const QByteArray project = projectFile.toUtf8();   // as the driver takes it
    // No printer is installed, whatever the machine has.
    FakePrinters printers{dir.path()};
};

TEST_F(ReportEngine, ListProjectExportsToPdfWithTheVariableAndEveryCell)
{
    // The record supplies the FileName variable that the title block expands.
    TResult result;
    result.AddString("FileName", "stones.png");
    TDataFrame table;
    fillTable(table, 3);

    // English driver that exports to out.pdf with no dialogs at all.
    PdfRun run(dir.file("out.pdf"));
    run.report.ProjectFile = project.constData();
    run.report.ResultSource = &result;
    run.report.TableSource = &table;
    // PrintReport returns 0 on success; 0 asks for no options.
    EXPECT_EQ(run.report.PrintReport(0), 0);
    const QString text = Text(dir.file("out.pdf"));
    // {FileName} is expanded from the record and {Page} becomes 1.
    EXPECT_TRUE(text.contains("Objects of stones.png, page 1")) << text.toStdString();
    // The three sizes, the status of row 1 and the column's header all appear in the PDF's text.
    for (const char* cell : {"1000.25", "1001.25", "1002.25", "ManualIncl", "Object size"})
        EXPECT_TRUE(text.contains(cell)) << cell;
    EXPECT_EQ(Pages(dir.file("out.pdf")), 1);
}

// 80 rows are more than one page holds, so the table must break across pages.
TEST_F(ReportEngine, LongTableRunsOverPagesWithTheHeaderOnEach)
{
    TDataFrame table;
    fillTable(table, 80);

    PdfRun run(dir.file("long.pdf"));
    run.report.ProjectFile = project.constData();
    run.report.TableSource = &table;
    EXPECT_EQ(run.report.PrintReport(0), 0);
    // Pages gives -1 when pdfinfo fails, which the assertion also catches.
    const int pages = Pages(dir.file("long.pdf"));
    ASSERT_GE(pages, 2);
    QString all;
    // Each page is read on its own, so the header and the title's page number are checked page by
    // page.
    for (int p = 1; p <= pages; ++p) {
        const QString text = Text(dir.file("long.pdf"), p);
        EXPECT_TRUE(text.contains("Object size")) << "page " << p;
        EXPECT_TRUE(text.contains(QString("page %1").arg(p))) << "page " << p;
        all += text;
    }
    // Each size text is unique, so a count of exactly one over all pages shows that no row was
    // dropped or repeated at a page break.
    for (int r = 0; r < 80; ++r)
        EXPECT_EQ(all.count(QString("%1.25").arg(1000 + r)), 1) << "row " << r << " once, none lost";
}

TEST_F(ReportEngine, PlacesAndNumberColumns)
{
    // The system locale is set to C for the whole test, so the system's own number format cannot
    // change what is shown.
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    ReportValues values;
    values.define("A", "alpha", Ll::TypeText);
    // The lookup gives the defined value, or whatever find returns for an unknown name; the cases
    // expect an unknown place to expand to nothing.
    const auto lookup = [&values](const QString& n) { return values.find(n); };
    // Each text paired with its expansion at page 3. An unmatched brace stays as it is, an extra
    // brace before or after a place is kept as plain text ("{{A}}" gives "{alpha}"), and a place
    // can follow another directly ("{Page}{A}{" gives "3alpha{").
    const struct {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"{A}", "alpha"}, {"p. {Page}", "p. 3"}, {"[{Unknown}]", "[]"}, {"{{A}", "{alpha"},
        {"a}b{", "a}b{"}, {"{A} and {A}", "alpha and alpha"}, {"", ""}, {"{{{", "{{{"}, {"{{A}}", "{alpha}"},
        {"}{A", "}{A"}, {"{Page}{A}{", "3alpha{"},
    };
    // Expand takes the text, the page number to put in for {Page}, and the lookup for the other
    // names.
    for (const auto& c : cases)
        EXPECT_EQ(Paginator::Expand(c.text, 3, lookup), c.expanded) << c.text;

    // A column that asks for two decimals: 1234.5678 is shown rounded as 1234.57.
    ReportColumn column{"Size", "Size", 20, 2, 2};
    // The same digits typed as a number and as a text, and an NA typed as a number.
    const ReportValue number{"1234.5678", Ll::TypeNumber}, text{"1234.5678", Ll::TypeText}, na{"NA", Ll::TypeNumber};
    EXPECT_EQ(Paginator::CellText(column, &number), "1234.57");
    // A text that reads as a number is shown as one too (the program hands its numbers over as texts).
    EXPECT_EQ(Paginator::CellText(column, &text), "1234.57");
    // Texts and how a column with two decimals shows them. Small magnitudes take exponent form
    // ("0.004" gives "4.00E-03"), whole numbers gain the decimals ("137" gives "137.00"), and a
    // lone comma is read as the decimal mark. A text with grouping ("1,234.5"), a value beyond
    // double's range ("1e400"), units, a date or several dots stays as it is.
    const struct {
        const char* text;
        const char* shown;
    } texts[] = {{"-3e-05", "-3.00E-05"}, {"12 mm", "12 mm"}, {"2026-12-15", "2026-12-15"}, {"1.2.3", "1.2.3"},
                 {".5", "0.50"}, {"1e400", "1e400"}, {"", ""}, {"0", "0.00"}, {"0.004", "4.00E-03"},
                 {"1234,5678", "1234.57"}, {"1,234.5", "1,234.5"}, {"1,5E20", "1.5E+20"}, {"137", "137.00"}};
    // Every case is handed over as a text value, the way the program passes its numbers.
    for (const auto& t : texts) {
        const ReportValue value{t.text, Ll::TypeText};
        EXPECT_EQ(Paginator::CellText(column, &value), t.shown) << t.text;
    }
    // With decimals at -1 the number's own text is shown unchanged.
    column.decimals = -1;
    EXPECT_EQ(Paginator::CellText(column, &number), "1234.5678") << "no decimals: as given";
    // NA is kept even when it is typed as a number.
    EXPECT_EQ(Paginator::CellText(column, &na), "NA");
    // A missing value (null) gives an empty cell.
    EXPECT_EQ(Paginator::CellText(column, nullptr), "");

    // In a German program every number shows the decimal comma, whole or not, given with a point (as
    // the driver hands the record's numbers over) or a comma (as the program writes its own texts).
    // A text without decimals asked for stays as it is.
    const QLocale before;
    // Only EXPECTs follow, so the old default locale is always restored at the end of the test,
    // even when a case fails.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // NumberText cases under a German locale. "1.000" as text with three decimals reads as one,
    // not as a thousand, and gives "1,000". "0.000288906009244992" with two decimals gives
    // "2,89E-04". "1.5" as text with no decimals asked for stays "1.5".
    const struct {
        const char* contents;
        int type;
        int decimals;
        const char* shown;
    } german[] = {
        {"1234.5678", Ll::TypeNumber, -1, "1234,5678"}, {"1234.5678", Ll::TypeNumber, 2, "1234,57"},
        {"137", Ll::TypeNumber, 2, "137,00"}, {"1.25", Ll::TypeText, 2, "1,25"}, {"1,25", Ll::TypeText, 2, "1,25"},
        {"1.000", Ll::TypeText, 3, "1,000"}, {"1.5", Ll::TypeText, -1, "1.5"},
        {"1.2345678901234E20", Ll::TypeNumber, -1, "1,2345678901234E20"},
        {"1,2345678901234E20", Ll::TypeText, 2, "1,2345678901234E+20"},
        {"0.000288906009244992", Ll::TypeNumber, 2, "2,89E-04"}, {"NA", Ll::TypeNumber, 2, "NA"},
    };
    for (const auto& g : german) {
        const ReportValue value{g.contents, g.type};
        EXPECT_EQ(Paginator::NumberText(&value, g.decimals), g.shown) << g.contents << " " << g.decimals;
    }
    // Restores the locale saved before the German cases.
    QLocale::setDefault(before);
}

TEST_F(ReportEngine, ProjectFileRoundTripAndDamagedFiles)
{
    // Every kind of saved setting gets a value other than the default, so a field that is lost on
    // the round trip shows up.
    ReportProject p = listProject();
    p.landscape = true;
    p.pageSize = "A5";
    p.printerName = "Office";
    p.copies = 3;
    p.texts[0].font = {"DejaVu Serif", 12.5, true};
    p.texts[0].align = 1;
    ASSERT_EQ(p.save(dir.file("p.lst")), 0);
    ReportProject back;
    ASSERT_EQ(ReportProject::Load(dir.file("p.lst"), back), 0);
    // Comparing the whole JSON catches any field that does not survive saving and loading.
    EXPECT_EQ(back.toJson(), p.toJson());
    EXPECT_EQ(back.columns.size(), 2u);
    EXPECT_EQ(back.texts[0].font.family, "DejaVu Serif");

    // A missing file gets its own code, ErrCfgNotFound, which is distinct from the code for a
    // damaged file.
    EXPECT_EQ(ReportProject::Load(dir.file("none.lst"), back), Ll::ErrCfgNotFound);
    // Each damaged case below is the good file with exactly one text replaced.
    const QByteArray good = dir.read("p.lst");
    // Every damaged file must be refused as ErrCfgBadFile: wrong shape, wrong format name, newer
    // version, values out of range, and whole numbers that do not fit an int, are fractional or
    // are given as text.
    const struct {
        const char* what;
        QByteArray bytes;
    } bad[] = {
        {"not JSON", "<xml/>"},
        {"an array", "[1,2]"},
        {"another format", QByteArray(good).replace("Quorbis report project", "Other")},
        {"a newer version", QByteArray(good).replace("\"version\": 2", "\"version\": 3")},
        {"an unknown type", QByteArray(good).replace("\"type\": 2", "\"type\": 5")},
        {"a negative width", QByteArray(good).replace("\"width\": 40", "\"width\": -40")},
        {"an unknown paper", QByteArray(good).replace("\"A5\"", "\"B17\"")},
        // Whole numbers beyond int are refused, not wrapped or replaced by a default.
        {"copies of 2^32 + 1", QByteArray(good).replace("\"copies\": 3", "\"copies\": 4294967297")},
        {"copies of 1.5", QByteArray(good).replace("\"copies\": 3", "\"copies\": 1.5")},
        {"copies as text", QByteArray(good).replace("\"copies\": 3", "\"copies\": \"3\"")},
        {"an alignment of 2^32", QByteArray(good).replace("\"align\": 1", "\"align\": 4294967296")},
        {"decimals of 2^32", QByteArray(good).replace("\"decimals\": -1", "\"decimals\": 4294967296")},
        {"a version of 2^32 + 1", QByteArray(good).replace("\"version\": 2", "\"version\": 4294967297")},
        {"pages of 3", QByteArray(good).replace("\"pages\": 0", "\"pages\": 3")},
        {"block decimals of 16", QByteArray(good).replace("\"decimals\": -1,\n            \"font\"",
                                                           "\"decimals\": 16,\n            \"font\"")},
    };
    for (const auto& b : bad) {
        // If a replacement found nothing to change, the bytes still equal the good file and the
        // case would test nothing; the assertion stops the test instead.
        ASSERT_NE(b.bytes, good) << b.what;
        // The same bad.lst is overwritten for each case.
        dir.write("bad.lst", b.bytes);
        EXPECT_EQ(ReportProject::Load(dir.file("bad.lst"), back), Ll::ErrCfgBadFile) << b.what;
    }
    // Margins that leave no room on the paper (A5 across is 148 mm high).
    ReportProject crowded = p;
    // 80 mm top plus 80 mm bottom is 160 mm, more than the 148 mm height of landscape A5.
    crowded.marginTop = crowded.marginBottom = 80;
    // save refuses a project that Load would refuse.
    EXPECT_EQ(crowded.save(dir.file("bad.lst")), Ll::ErrCfgBadFile) << "what is saved always loads";
    // Writes the JSON directly, which bypasses save's check, so Load's own check is the one
    // exercised.
    dir.write("bad.lst", QJsonDocument(crowded.toJson()).toJson());
    QString why;
    // The optional third argument receives the reason for the refusal.
    EXPECT_EQ(ReportProject::Load(dir.file("bad.lst"), back, &why), Ll::ErrCfgBadFile);
    EXPECT_TRUE(why.contains("top and bottom margins")) << why.toStdString();
    // back still holds p from the successful load above, since every failed load since then has
    // left it untouched.
    EXPECT_EQ(back.toJson(), p.toJson()) << "a failed load leaves the project as it was";
}

// A project saved on a German system loads on an English one as it was, and the reverse: its lengths,
// sizes and margins keep their fractions.
TEST_F(ReportEngine, AProjectSavedUnderOneLocaleLoadsEqualUnderAnother)
{
    // Fractional values that a reader would get wrong if a locale's decimal comma leaked into the
    // file or its reading.
    ReportProject p = listProject();
    p.texts[0].font = {"DejaVu Serif", 12.5, true};
    p.texts[0].x = 20.25;
    p.texts[0].width = 100.125;
    p.marginLeft = 12.5;
    p.tableTop = 40.75;
    p.columns[0].width = 33.3333333333333;
    // Each way names a writer locale and a reader locale.
    for (const LocaleWay& way : kGermanAndEnglish) {
        SCOPED_TRACE(way.name());
        // The file is named after the writer's locale, so each way writes its own file.
        const QString file = dir.file(QStringLiteral("%1.lst").arg(QString::fromLatin1(way.writer)));
        {
            // The writer's locale lasts only for this block; the reader's locale is set after it
            // ends.
            const SystemLocale writer(way.writer);
            ASSERT_EQ(p.save(file), 0);
        }
        const SystemLocale reader(way.reader);
        ReportProject back;
        QString why;
        // The reason for a refusal is printed if the load fails.
        ASSERT_EQ(ReportProject::Load(file, back, &why), 0) << why.toStdString();
        EXPECT_EQ(back.toJson(), p.toJson());
        // Exact equality: the fractions must come back bit for bit, not merely close.
        EXPECT_EQ(back.texts[0].font.size, 12.5);
        EXPECT_EQ(back.columns[0].width, 33.3333333333333);
    }
}

TEST_F(ReportEngine, PdfIntoAMissingFolderFailsAndAMissingProjectCannotStart)
{
    {
        // A folder path that does not exist, two levels deep.
        PdfRun run(dir.file("no/such/folder/out.pdf"));
        run.report.ProjectFile = project.constData();
        // The export is refused as ErrNoDestination, and the next check confirms that no folder
        // was created on the way.
        EXPECT_EQ(run.report.PrintReport(0), Ll::ErrNoDestination);
        EXPECT_FALSE(QFileInfo::exists(dir.file("no")));
    }
    {
        PdfRun run(dir.file("out.pdf"));
        const QByteArray missing = dir.file("missing.lst").toUtf8();
        run.report.ProjectFile = missing.constData();
        // Errors are shown here, so the scripted dialogs must receive exactly the expected box.
        run.report.ShowErrors = true;
        ScriptedDialogs dialogs;
        // The box names the code and its symbolic name.
        dialogs.expectBox("Internal Report Error: -22 LL_ERR_CFGNOTFOUND");
        EXPECT_EQ(run.report.PrintReport(0), Ll::ErrCfgNotFound);
        // A run that cannot start writes nothing.
        EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
    }
}

TEST_F(ReportEngine, WithoutItsPrinterTheUserIsOfferedThePreviewOrAPdfFile)
{
    // A printer that no machine has: the run cannot print, whatever this machine has installed.
    ReportProject p = listProject();
    // A printer name that no machine has, so the run cannot print whatever is installed.
    p.printerName = "Pelvane-No-Such-Printer";
    // Overwrites the fixture's objects.lst with this project.
    ASSERT_EQ(p.save(projectFile), 0);
    TDataFrame table;
    fillTable(table, 3);
    const QString pdf = dir.file("instead.pdf");
    // For each case: the answer given to the printer problem dialog and the result PrintReport
    // must then return.
    struct Case {
        const char* name;
        int answer;
        int result;
    };
    for (const Case& c : {Case{"preview", PrinterProblemDialog::Preview, 0}, Case{"PDF file", PrinterProblemDialog::PdfFile, 0},
                          Case{"cancelled", Mr::Cancel, Ll::UserAborted}}) {
        SCOPED_TRACE(c.name);
        // A fresh driver for each case; printing without print options goes straight to the
        // problem dialog.
        TReport report(2);
        report.SelectFile = false;
        report.ShowPrintOptions = false;
        report.ShowErrors = true;   // no "Internal Report Error" follows: the double fails on it
        report.ProjectFile = project.constData();
        report.TableSource = &table;
        ScriptedDialogs dialogs;
        QString offer;
        // The handler records the offer's text and checks which buttons are offered; button()
        // gives null for a button that is not there.
        dialogs.expectModal(onForm<PrinterProblemDialog>([&](PrinterProblemDialog* problem) {
            offer = problem->findChild<QLabel*>("LabelProblem")->text();
            EXPECT_TRUE(problem->button(PrinterProblemDialog::Preview) && problem->button(PrinterProblemDialog::PdfFile));
            EXPECT_FALSE(problem->button(PrinterProblemDialog::PrintAnyway) || problem->button(PrinterProblemDialog::ChoosePrinter))
                << "nothing to print on, nothing to choose";
            return c.answer;
        }));
        // Stays -1 unless the preview case's handler runs.
        int pages = -1;
        if (c.answer == PrinterProblemDialog::Preview)
            dialogs.expectModal(onForm<QPrintPreviewDialog>([&](QPrintPreviewDialog* preview) {
                // Showing the preview and processing events lets the preview widget lay out its
                // pages before they are counted.
                preview->show();
                QApplication::processEvents();
                pages = preview->findChild<QPrintPreviewWidget*>()->pageCount();
                preview->close();
                // Closing the preview is no error: the case still expects 0.
                return Mr::Cancel;
            }));
        // The save dialog is answered with the PDF's name.
        if (c.answer == PrinterProblemDialog::PdfFile)
            dialogs.expectSave(pdf);
        EXPECT_EQ(report.PrintReport(0), c.result);
        // No message box was shown in any case.
        EXPECT_TRUE(dialogs.boxes().empty());
        // FakePrinters leaves the machine with no printer, hence this offer.
        EXPECT_EQ(offer, "No printer is installed.");
        if (c.answer == PrinterProblemDialog::Preview) {
            // Three rows fit on a single page.
            EXPECT_EQ(pages, 1);
        }
        // Only the PDF case writes the file; it is removed so the next case starts without it.
        EXPECT_EQ(QFileInfo::exists(pdf), c.answer == PrinterProblemDialog::PdfFile);
        QFile::remove(pdf);
    }

    // The print options say so and offer the preview; the printer cannot be chosen.
    TReport report(2);
    // ShowPrintOptions keeps its initial value here, and the test expects the print options dialog
    // to open.
    report.SelectFile = false;
    report.ShowErrors = true;
    report.ProjectFile = project.constData();
    ScriptedDialogs dialogs;
    dialogs.expectModal(onForm<PrintOptionsDialog>([](PrintOptionsDialog* options) {
        const QLabel* note = options->findChild<QLabel*>("LabelNoPrinter");
        EXPECT_TRUE(note && note->text().contains("installed") && note->text().contains("preview"));
        // With no printer, the preview is the medium chosen at first.
        EXPECT_EQ(options->medium(), "PRV");
        // The medium combo's model is a standard item model; the printer's item is there but
        // disabled.
        const auto* model = qobject_cast<QStandardItemModel*>(options->comboMedium->model());
        EXPECT_FALSE(model->item(options->comboMedium->findData("PRN"))->isEnabled());
        return Mr::Cancel;
    }));
    // Cancelling the print options ends the run as UserAborted.
    EXPECT_EQ(report.PrintReport(0), Ll::UserAborted);
}

TEST_F(ReportEngine, CallsOutOfOrderAndUnknownOptionsAreRefused)
{
    // A fresh job with no run started.
    ReportJob job;
    QString value;
    // The calls that need a run are all refused before one starts.
    EXPECT_EQ(job.LlPrint(), Ll::ErrNotYetPrinting);
    EXPECT_EQ(job.LlPrintFields(), Ll::ErrNotYetPrinting);
    EXPECT_EQ(job.LlPrintEnd(0), Ll::ErrNotYetPrinting);
    // Index 2 takes the medium, as the cancel test sets "PDF" there; an unknown medium is refused,
    // and so are option index 7 and a get of index 3.
    EXPECT_EQ(job.LlPrintSetOptionString(2, "XYZ"), Ll::ErrParameter);
    EXPECT_EQ(job.LlPrintSetOptionString(7, "PDF"), Ll::ErrParameter);
    EXPECT_EQ(job.LlPrintGetOptionString(3, value), Ll::ErrParameter);
    // The same parameter set with 1 as its first argument is accepted in the cancel test; here 2
    // is refused.
    EXPECT_EQ(job.LlXSetParameter(2, "PDF", "Export.File", "x"), Ll::ErrParameter);
    // A project with no preview files has none to show or delete.
    EXPECT_EQ(job.LlPreviewDisplay("/none.lst", "", nullptr), Ll::ErrNoPreviewFiles);
    EXPECT_EQ(job.LlPreviewDeleteFiles("/none.lst", ""), Ll::ErrNoPreviewFiles);
    // Fields replace their namesakes and keep their first place.
    job.LlDefineFieldExt("A", "1", Ll::TypeText);
    // Defining A again replaces its contents and type but keeps its place before B.
    job.LlDefineFieldExt("B", "2", Ll::TypeText);
    job.LlDefineFieldExt("A", "3", Ll::TypeNumber);
    EXPECT_EQ(job.fields().names(), QStringList({"A", "B"}));
    EXPECT_EQ(job.fields().find("A")->contents, "3");
    EXPECT_EQ(job.fields().find("A")->type, Ll::TypeNumber);

    // Starting a run works once; a second start during that run is refused.
    EXPECT_EQ(job.LlPrintWithBoxStart(2, projectFile, 0, 0, nullptr, "x"), 0);
    EXPECT_EQ(job.LlPrintWithBoxStart(2, projectFile, 0, 0, nullptr, "x"), Ll::ErrAlreadyPrinting);
    // An abort ends the run, so printing() is false afterwards.
    EXPECT_EQ(job.LlPrintAbort(), 0);
    EXPECT_FALSE(job.printing());
}

TEST_F(ReportEngine, CancelInTheProgressBoxStopsTheRunWithoutOutput)
{
    ReportJob job;
    // One field, so that LlPrintFields has a line to print.
    job.LlDefineFieldExt("Size", "1", Ll::TypeText);
    // Index 2 sets the medium to PDF; the next two calls set the export folder, with a trailing
    // slash, and the file name.
    job.LlPrintSetOptionString(2, "PDF");
    job.LlXSetParameter(1, "PDF", "Export.Path", dir.path() + "/");
    job.LlXSetParameter(1, "PDF", "Export.File", "cancelled.pdf");
    // The last argument becomes the progress box's title.
    ASSERT_EQ(job.LlPrintWithBoxStart(2, projectFile, 0, 2, nullptr, "Printing ..."), 0);
    // The box belongs to the job; the test only reads it and clicks it.
    QProgressDialog* box = job.progressBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "Printing ...");
    EXPECT_EQ(job.LlPrint(), 0);
    // Setting the box text at 50 percent moves the box's value to 50.
    EXPECT_EQ(job.LlPrintSetBoxText("Printing ...", 50), 0);
    EXPECT_EQ(box->value(), 50);
    // One line is printed before the cancel, so the abort comes in the middle of a run.
    EXPECT_EQ(job.LlPrintFields(), 0);

    // The first push button found in the box is its Cancel button.
    box->findChild<QPushButton*>()->click();
    // The cancel is reported by the next line and again by the end, and the run is over with no
    // file written.
    EXPECT_EQ(job.LlPrintFields(), Ll::UserAborted);
    EXPECT_EQ(job.LlPrintEnd(0), Ll::UserAborted);
    EXPECT_FALSE(job.printing());
    EXPECT_FALSE(QFileInfo::exists(dir.file("cancelled.pdf")));

    // The medium and the export target of the cancelled run do not carry over.
    QString medium;
    // After the cancelled run the medium reads back empty.
    job.LlPrintGetOptionString(2, medium);
    EXPECT_EQ(medium, "");
}

// The PDF file is asked for before anything is laid out, whether the print options chose the PDF or
// the host did without a file name; a cancel there lays out nothing and ends the run quietly.
TEST_F(ReportEngine, ThePdfFileIsAskedForBeforeAnyPageIsLaidOut)
{
    // 120 rows make three pages, as the successful cases check.
    TDataFrame table;
    fillTable(table, 120);   // three pages
    struct Case {
        const char* name;
        bool printOptions;
        // An empty name makes the save dialog answer with a cancel.
        const char* file;   // "" cancels the file dialog
    };
    for (const Case& c : {Case{"chosen in the print options", true, "options.pdf"},
                          Case{"print options, file dialog cancelled", true, ""},
                          Case{"medium set by the host", false, "host.pdf"},
                          Case{"medium set by the host, file dialog cancelled", false, ""}}) {
        SCOPED_TRACE(c.name);
        WatchedJob* job = nullptr;
        // The driver's job is a WatchedJob, so its state can be read while the save dialog is
        // open.
        const auto report = watchedDriver(2, job);
        report->SelectFile = false;
        // A cancelled file dialog must show no message, so any box fails the test.
        report->ShowErrors = true;   // a cancel is no error: the double fails on any message
        report->ShowPrintOptions = c.printOptions;
        report->ProjectFile = project.constData();
        report->TableSource = &table;
        // These dialogs also run a callback when the save dialog is asked for, and report how many
        // scripted answers are left.
        WatchingDialogs dialogs;
        if (c.printOptions)
            dialogs.expectModal(onForm<PrintOptionsDialog>([](PrintOptionsDialog* options) {
                // Chooses PDF in the print options without naming a file.
                options->comboMedium->setCurrentIndex(options->comboMedium->findData("PDF"));
                return Mr::Ok;
            }));
        else
            report->SetOutputOptionString(Ll::OptionIndexMedium, "PDF");   // and no file named
        // Starting values that fail the checks below if the save dialog was never asked for.
        int laidOutWhenAsked = -1;
        int updatesWhenAsked = -1;
        bool boxShownWhenAsked = true;
        // Captures the run's state at the moment the file is asked for: pages laid out, box
        // updates, and whether the box is on screen.
        dialogs.onSave = [&] {
            laidOutWhenAsked = job->laidOut();
            updatesWhenAsked = job->boxUpdates;
            // A job with no box counts as no box shown.
            boxShownWhenAsked = job->progressBox() && job->progressBox()->isVisible();
        };
        // A null string when the case's name is empty; expectSave treats it as a cancel.
        const QString pdf = *c.file ? dir.file(c.file) : QString();
        dialogs.expectSave(pdf);

        // Cancelling the file dialog ends the run as UserAborted; a named file ends it with 0.
        EXPECT_EQ(report->PrintReport(0), pdf.isEmpty() ? Ll::UserAborted : 0);
        // Every scripted dialog was used.
        EXPECT_EQ(dialogs.pending(), 0);
        EXPECT_EQ(laidOutWhenAsked, 0);
        EXPECT_EQ(updatesWhenAsked, 0) << "no progress before the file is known";
        EXPECT_FALSE(boxShownWhenAsked);
        if (pdf.isEmpty()) {
            // A cancel leaves the run with no pages, and at most one box update.
            EXPECT_EQ(job->laidOutAtEnd, 0) << "a cancelled file dialog lays out nothing";
            EXPECT_LE(job->boxUpdates, 1) << "the run stops at its first line";
        } else {
            // A completed run laid out three pages, and the PDF has all three.
            EXPECT_EQ(job->laidOutAtEnd, 3);
            EXPECT_EQ(Pages(pdf), 3);
        }
        // The folder holds the chosen PDF and nothing else, or no PDF at all after a cancel.
        EXPECT_EQ(QDir(dir.path()).entryList({"*.pdf"}), pdf.isEmpty() ? QStringList() : QStringList(c.file));
        // Removed so the next case starts with an empty folder.
        QFile::remove(pdf);
    }
}

// The progress box's Cancel button and Escape cancel the run; Return and Enter do not.
TEST_F(ReportEngine, ProgressBoxCancelsOnItsButtonAndEscapeButNotOnReturn)
{
    struct Case {
        const char* name;
        std::function<void(ProgressBox*)> act;
        bool cancels;
    };
    // Puts the focus on the Cancel button and sends the key to the focused widget, or to the box
    // when no widget has focus.
    const auto key = [](Qt::Key k) {
        return [k](ProgressBox* box) {
            box->buttonCancel->setFocus();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, k);
        };
    };
    // Return and Enter must not cancel; Escape and a click on the button must.
    for (const Case& c : {Case{"Return", key(Qt::Key_Return), false}, Case{"Enter", key(Qt::Key_Enter), false},
                          Case{"Escape", key(Qt::Key_Escape), true},
                          Case{"Cancel button", [](ProgressBox* box) { box->buttonCancel->click(); }, true}}) {
        SCOPED_TRACE(c.name);
        ReportJob job;
        job.LlDefineFieldExt("Size", "1", Ll::TypeText);
        // The run starts with the preview option, so no file is involved.
        ASSERT_EQ(job.LlPrintWithBoxStart(2, projectFile, Ll::OptionPreview, 2, nullptr, "Printing ..."), 0);
        auto* box = qobject_cast<ProgressBox*>(job.progressBox());
        ASSERT_NE(box, nullptr);
        // Making the box the active window and processing events lets the key presses reach it.
        QApplication::setActiveWindow(box);
        QApplication::processEvents();
        // A line printed before the action, so the action happens in the middle of a run.
        EXPECT_EQ(job.LlPrintFields(), 0);
        c.act(box);
        QApplication::processEvents();
        // A cancel sets wasCanceled and hides the box; the other keys leave it shown.
        EXPECT_EQ(box->wasCanceled(), c.cancels);
        EXPECT_EQ(box->isVisible(), !c.cancels);
        EXPECT_EQ(job.LlPrintFields(), c.cancels ? Ll::UserAborted : 0);
        // Ends the run, so the next case can start a new one.
        job.LlPrintAbort();
    }
}

// The engine's dialogs and messages speak the language the host handed the driver: German (1) or
// English (2), with no text of the one among the other.
TEST_F(ReportEngine, DialogsSpeakTheLanguageTheHostHandedTheDriver)
{
    // A second project whose printer is missing, which brings up the print options note and the
    // printer problem dialog.
    ReportProject away = listProject();
    away.printerName = "Pelvane-No-Such-Printer";
    ASSERT_EQ(away.save(dir.file("away.lst")), 0);
    const QByteArray awayProject = dir.file("away.lst").toUtf8();
    // Pairs of name and value, here the variable Operator with the value Ann.
    QStringList list{"Operator", "Ann"};
    TDataFrame table;
    fillTable(table, 2);

    std::map<int, QStringList> shown;
    // 1 is German and 2 is English, the numbers the host hands the driver.
    for (const int language : {int(EngineUi::German), int(EngineUi::English)}) {
        SCOPED_TRACE(language);
        // Every text seen in this language goes into its own list.
        QStringList& texts = shown[language];
        {
            // The print options, for a project whose printer is not there.
            TReport report(language);
            report.SelectFile = false;
            report.ShowErrors = false;
            report.ProjectFile = awayProject.constData();
            ScriptedDialogs dialogs;
            // The handler collects the texts of the print options shown for the project whose
            // printer is missing.
            dialogs.expectModal(onForm<PrintOptionsDialog>([&](PrintOptionsDialog* options) {
                texts << shownTexts(options);
                return Mr::Cancel;
            }));
            EXPECT_EQ(report.PrintReport(0), Ll::UserAborted);
        }
        {
            // Printing without the options to that project: the offer of the preview or a PDF file,
            // and the PDF file's dialog.
            TReport report(language);
            report.SelectFile = false;
            report.ShowPrintOptions = false;
            report.ShowErrors = false;
            report.ProjectFile = awayProject.constData();
            ScriptedDialogs dialogs;
            // Choosing a PDF file leads to the save dialog, which is then cancelled; its title and
            // filter are collected.
            dialogs.expectModal(onForm<PrinterProblemDialog>([&](PrinterProblemDialog* problem) {
                texts << shownTexts(problem);
                return PrinterProblemDialog::PdfFile;
            }));
            dialogs.expectSave("");
            EXPECT_EQ(report.PrintReport(0), Ll::UserAborted);
            ASSERT_EQ(dialogs.fileRequests().size(), 1u);
            texts << dialogs.fileRequests()[0].title << dialogs.fileRequests()[0].filter;
        }
        {
            // The progress box.
            ReportJob job;
            job.SetLanguage(language);
            // A run is started only so the progress box exists.
            ASSERT_EQ(job.LlPrintWithBoxStart(2, projectFile, 0, 2, nullptr, "Printing ..."), 0);
            texts << shownTexts(job.progressBox());
            // The driver's text for each line of the table.
            job.LlPrintSetBoxText("Printing ...", 50);
            texts << job.progressBox()->labelText();
            job.LlPrintAbort();
        }
        {
            // The project's file dialog and the designer, with a variable and the fields.
            TReport report(language);
            // SelectFile keeps its initial value, and the test expects the project's file dialog
            // to come first, answered with the project's own name.
            report.ShowErrors = false;
            report.ProjectFile = project.constData();
            report.StringListSource = &list;
            report.TableSource = &table;
            ScriptedDialogs dialogs;
            dialogs.expectSave(projectFile);
            dialogs.expectModal(onForm<ReportDesigner>([&](ReportDesigner* designer) {
                // The title is the same in both languages, so it is in the list of shared texts at
                // the end.
                EXPECT_EQ(designer->windowTitle(), "Report Designer") << "the title the program looks for";
                texts << shownTexts(designer);
                return Mr::Cancel;
            }));
            EXPECT_EQ(report.DesignReport(), Ll::UserAborted);
            // The first file request is the project's file dialog.
            texts << dialogs.fileRequests()[0].title << dialogs.fileRequests()[0].filter;
        }
        {
            // A stopped default printer: the print options' printer line, the choice of another
            // printer and the warning before the job is sent.
            printers.add("Laser", PrinterStatus::Stopped, "paused");
            // A stopped printer is the default, so it is the one the print options show.
            printers.byDefault = "Laser";
            TReport report(language);
            report.SelectFile = false;
            report.ShowErrors = false;
            report.ProjectFile = project.constData();
            ScriptedDialogs dialogs;
            dialogs.expectModal(onForm<PrintOptionsDialog>([&](PrintOptionsDialog* options) {
                // The click opens the printer choice dialog modally, which the next handler
                // answers, before the options' texts are collected.
                options->buttonChoosePrinter->click();
                texts << shownTexts(options);
                return Mr::Ok;
            }));
            dialogs.expectModal(onForm<PrinterChoiceDialog>([&](PrinterChoiceDialog* choice) {
                texts << shownTexts(choice);
                return Mr::Cancel;
            }));
            // Accepting the options on a stopped printer warns before the job is sent; cancelling
            // the warning ends the run.
            dialogs.expectModal(onForm<PrinterProblemDialog>([&](PrinterProblemDialog* problem) {
                texts << shownTexts(problem);
                return Mr::Cancel;
            }));
            EXPECT_EQ(report.PrintReport(0), Ll::UserAborted);
            // Removed so the next language starts with no printer.
            printers.remove("Laser");
        }
        {
            // The printer setup's title (the rest of it is Qt's own dialog).
            ReportJob job;
            job.SetLanguage(language);
            ScriptedDialogs dialogs;
            dialogs.expectModal(onForm<QPrintDialog>([&](QPrintDialog* setup) {
                texts << setup->windowTitle();
                return Mr::Cancel;
            }));
            // Only the setup dialog's title is the engine's own; cancelling it gives UserAborted.
            EXPECT_EQ(job.LlPrinterSetup(nullptr, 2, projectFile), Ll::UserAborted);
        }
    }

    const QStringList& german = shown[EngineUi::German];
    const QStringList& english = shown[EngineUi::English];
    // Texts the German dialogs must show.
    for (const char* text :
         {"Druckoptionen", "Druckparameter einstellen", "Ausgabe auf:", "Drucker", "Vorschau", "PDF-Datei", "Kopien:",
          "OK", "Abbrechen", "Drucken", "Als PDF-Datei speichern", "PDF-Dateien (*.pdf)|*.pdf", "Wird gedruckt ...",
          "Bericht", "Berichtsprojekte (*.lst)|*.lst", "Papier:", "Hochformat", "Querformat", "Variablen", "Felder",
          "Operator (Text): Ann", "Breite", "Überschrift", "Spalte hinzufügen", "Speichern", "Druckereinrichtung",
          "Drucker:", "Drucker wählen ...", "Laser: angehalten (paused)", "Trotzdem drucken"})
        EXPECT_TRUE(german.contains(text)) << text;
    // The same texts as the English dialogs must show them.
    for (const char* text :
         {"Print options", "Configure printing parameters", "Output to:", "Printer", "Preview", "PDF file", "Copies:",
          "OK", "Cancel", "Print", "Export to PDF", "PDF files (*.pdf)|*.pdf", "Printing ...", "Report",
          "Report projects (*.lst)|*.lst", "Paper:", "Portrait", "Landscape", "Variables", "Fields",
          "Operator (text): Ann", "Width", "Header", "Add column", "Save", "Printer setup", "Printer:",
          "Choose printer ...", "Laser: stopped (paused)", "Print anyway"})
        EXPECT_TRUE(english.contains(text)) << text;
    // True when any collected text contains the part; used for messages longer than a single
    // label.
    const auto says = [](const QStringList& texts, const char* part) {
        return !texts.filter(QString::fromUtf8(part)).isEmpty();
    };
    EXPECT_TRUE(says(german, "installiert. Wählen Sie die Vorschau oder eine PDF-Datei."));
    EXPECT_TRUE(says(german, "Es ist kein Drucker installiert."));
    EXPECT_TRUE(says(german, "Der Drucker \"Laser\" ist angehalten (paused): der Bericht würde in seiner Warteschlange"));
    EXPECT_TRUE(says(english, "installed. Choose the preview or a PDF file."));
    EXPECT_TRUE(says(english, "The printer \"Laser\" is stopped (paused): the report would wait in its queue"));
    EXPECT_EQ(german.count("Wird gedruckt ..."), 3) << "the box's title, its text at first and for each line";
    // No text of the English dialogs among the German ones, but names and texts the same in both.
    const QStringList same{"OK", "X", "Y", "Text", "Report Designer"};
    // A German text may appear among the English ones only if it is listed as shared.
    for (const QString& text : german)
        EXPECT_TRUE(same.contains(text) || !english.contains(text)) << text.toStdString();
}

TEST_F(ReportEngine, PreviewIsShownFromItsFileAndDeletedAfterwards)
{
    TDataFrame table;
    fillTable(table, 3);
    // TEMP points at the test's folder, so the preview file is written there; it is unset after
    // the run.
    qputenv("TEMP", dir.path().toUtf8());   // the preview folder

    TReport report(2);
    report.SelectFile = false;
    report.ShowPrintOptions = false;
    report.ShowErrors = false;
    report.ProjectFile = project.constData();
    report.TableSource = &table;
    // The driver's job, seen as a ReportJob so its preview file can be read.
    auto* job = static_cast<ReportJob*>(report.Job.get());
    QString shownFile;
    ScriptedDialogs dialogs;
    dialogs.expectModal(onForm<QPrintPreviewDialog>([&](QPrintPreviewDialog* preview) {
        // Read while the preview is open, that is, while its file exists.
        shownFile = job->previewFile(QString::fromUtf8(project));
        preview->show();   // renders the stored pages
        QApplication::processEvents();
        EXPECT_TRUE(preview->isVisible());
        preview->close();
        return Mr::Ok;
    }));
    // The preview is asked for as an option of this one run.
    EXPECT_EQ(report.PrintReport(Ll::OptionPreview), 0);
    qunsetenv("TEMP");
    // The preview file is named after the project, with a suffix.
    EXPECT_TRUE(shownFile.startsWith(dir.path() + "/objects-")) << shownFile.toStdString();
    EXPECT_FALSE(QFileInfo::exists(shownFile)) << "deleted after the preview";
    // After the run no preview file is left for the project.
    EXPECT_EQ(job->previewFile(QString::fromUtf8(project)), "");
}

TEST_F(ReportEngine, PrintOptionsDialogChoosesTheMedium)
{
    TReport report(2);
    report.SelectFile = false;
    report.ShowErrors = false;
    report.ProjectFile = project.constData();
    ScriptedDialogs dialogs;
    dialogs.expectModal(onForm<PrintOptionsDialog>([](PrintOptionsDialog* options) {
        // Shown so that its labels and other top-level windows can be inspected.
        options->show();
        EXPECT_EQ(options->findChild<QLabel*>("LabelText")->text(), "Configure printing parameters");
        // Nothing runs yet: no progress box stands behind the choice.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QProgressDialog*>(window)) {
                EXPECT_FALSE(box->isVisible());
            }
        }
        // Without a printer, the preview (the printer cannot be chosen).
        EXPECT_EQ(options->medium(), "PRV");
        // Chooses PDF, and the dialog still answers Ok after it is closed.
        options->comboMedium->setCurrentIndex(options->comboMedium->findData("PDF"));
        options->close();
        return Mr::Ok;
    }));
    // A PDF chosen in the options asks for its file.
    dialogs.expectSave(dir.file("chosen.pdf"));
    // The PDF is written to the file given in the save dialog.
    EXPECT_EQ(report.PrintReport(0), 0);
    EXPECT_TRUE(Text(dir.file("chosen.pdf")).contains("Object size"));

    // A handler that answers any form with Cancel.
    dialogs.expectModal([](QObject*) { return Mr::Cancel; });
    // Errors are shown now, so a message box for the cancel would fail the test.
    report.ShowErrors = true;   // a cancel is no error: nothing shown
    EXPECT_EQ(report.PrintReport(0), Ll::UserAborted);
}

TEST_F(ReportEngine, DesignerMakesANewProjectWithEveryVariableAndFieldAndSavesEdits)
{
    // new.lst does not exist yet, so the designer starts from a new project.
    const QByteArray newProject = dir.file("new.lst").toUtf8();
    // Two variables: Operator with Ann and Lab with B2.
    QStringList list{"Operator", "Ann", "Lab", "B2"};
    TDataFrame table;
    fillTable(table, 2);
    TReport report(2);
    report.SelectFile = false;
    report.ShowErrors = false;
    // The variables are listed sorted by name, so Lab comes before Operator.
    report.SortVariables = true;
    report.ProjectFile = newProject.constData();
    report.StringListSource = &list;
    report.TableSource = &table;

    ScriptedDialogs dialogs;
    dialogs.expectModal(onForm<ReportDesigner>([this](ReportDesigner* designer) {
        designer->show();
        QApplication::processEvents();
        EXPECT_EQ(designer->windowTitle(), "Report Designer");
        // The list shows one entry for each pair in the string list.
        EXPECT_EQ(designer->listVariables->count(), 2);
        EXPECT_TRUE(designer->listVariables->item(0)->text().startsWith("Lab (text): B2")) << "sorted";
        // The new project has one column for each of the table's fields.
        EXPECT_EQ(designer->gridColumns->rowCount(), 2);
        EXPECT_EQ(designer->gridColumns->item(0, 0)->text(), "Size");
        // Edit: a text block with a variable, a column header, remove the second column.
        designer->addTextBlock();
        designer->listVariables->setCurrentRow(1);
        designer->insertVariable();
        // Column 1 of the grid is the column's header.
        designer->gridColumns->item(0, 1)->setText("Area");
        // Selects the second column and removes it, leaving Size alone.
        designer->gridColumns->setCurrentCell(1, 0);
        designer->findChild<QPushButton*>("ButtonRemoveColumn")->click();
        // Save writes the project to the file the designer was given.
        designer->findChild<QDialogButtonBox*>("Buttons")->button(QDialogButtonBox::Save)->click();
        EXPECT_EQ(designer->savedFile(), dir.file("new.lst"));
        // The answer follows the designer's own result.
        return designer->result() == QDialog::Accepted ? Mr::Ok : Mr::Cancel;
    }));
    EXPECT_EQ(report.DesignReport(), 0);
    ReportProject saved;
    ASSERT_EQ(ReportProject::Load(dir.file("new.lst"), saved), 0);
    EXPECT_EQ(saved.type, Ll::ProjectList);
    ASSERT_EQ(saved.columns.size(), 1u);
    EXPECT_EQ(saved.columns[0].header, "Area");
    QStringList texts;
    for (const auto& t : saved.texts)
        texts << t.text;
    // The new project has a text block that lists every variable as a place, in the string list's
    // order.
    EXPECT_TRUE(texts.contains("Operator: {Operator}\nLab: {Lab}")) << texts.join(" / ").toStdString();
    // The block added in the designer is the last one.
    EXPECT_EQ(texts.last(), "Text{Operator}");

    // Cancel keeps the file as it is.
    const QByteArray before = dir.read("new.lst");
    // A cancelled designer leaves new.lst unchanged, byte for byte.
    dialogs.expectModal([](QObject*) { return Mr::Cancel; });
    EXPECT_EQ(report.DesignReport(), Ll::UserAborted);
    EXPECT_EQ(dir.read("new.lst"), before);
}

// The designer lists the numbers of the record (handed over with a point) and of the table (with the
// program's separator) alike, with the program's separator; the project file and the texts stay as given.
TEST_F(ReportEngine, DesignerListsVariablesAndFieldsWithTheProgramsSeparator)
{
    // Run once under a German and once under an English system locale.
    for (const char* name : {"de_DE.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(name);
        const SystemLocale locale(name);
        // The separator the system locale uses, which the lists must show.
        const QString point = QLocale().decimalPoint();
        TResult result;
        // A number of the record, handed over as a double.
        result.AddDouble("Measure", 0.0418940327407147);
        result.AddString("FileName", "disc.1.png");
        TDataFrame table;
        table.AddCol("Size");
        table.AddRow();
        // A number of the table, set as a double in its cell.
        table.Columns[0]->Cells[0]->Value = 17208.7971085153;
        // A new project for each locale; no such file exists yet.
        const QByteArray project = dir.file(QStringLiteral("separator-%1.lst").arg(name)).toUtf8();
        TReport report(2);
        report.SelectFile = false;
        report.ShowErrors = false;
        report.ProjectFile = project.constData();
        report.ResultSource = &result;
        report.TableSource = &table;
        ScriptedDialogs dialogs;
        QStringList shown;
        // Collects every entry of the variables list and the fields list.
        dialogs.expectModal(onForm<ReportDesigner>([&shown](ReportDesigner* designer) {
            for (const QListWidget* list : {designer->listVariables, designer->listFields})
                for (int i = 0; i < list->count(); ++i)
                    shown << list->item(i)->text();
            return Mr::Cancel;
        }));
        // The cancel's result is not checked here.
        report.DesignReport();
        // Entries end with ": " and their value, so the values are matched as endings.
        const auto has = [&shown](const QString& text) {
            return std::any_of(shown.begin(), shown.end(), [&](const QString& s) { return s.endsWith(text); });
        };
        // All the digits are kept, with only the separator changed.
        EXPECT_TRUE(has(": 0" + point + "0418940327407147")) << shown.join(" / ").toStdString();
        EXPECT_TRUE(has(": 17208" + point + "7971085153")) << shown.join(" / ").toStdString();
        // A text containing dots is shown unchanged.
        EXPECT_TRUE(has(": disc.1.png")) << shown.join(" / ").toStdString();
    }
}

TEST_F(ReportEngine, ANewProjectKeepsEveryVariableAndEveryColumnOnThePaper)
{
    // As many variables and fields as the program's result record and object table have.
    const auto names = [](const QString& stem, int n) {
        QStringList out;
        for (int i = 1; i <= n; ++i)
            out << stem + QString::number(i);
        return out;
    };
    // A narrow table of three fields and a wide one of 29, as many as the program's object table,
    // each with 82 variables.
    for (const int fieldCount : {3, 29}) {
        const QStringList variables = names("Var", 82), fields = names("Field", fieldCount);
        // The default list project for these variables and fields, with one column for each field.
        const ReportProject p = ReportProject::Default(Ll::ProjectList, variables, fields);
        ASSERT_EQ(p.columns.size(), static_cast<std::size_t>(fieldCount));
        Paginator pages(p);
        ReportValues values, fieldValues;
        for (const auto& v : variables)
            values.define(v, "1", Ll::TypeText);
        for (const auto& f : fields)
            fieldValues.define(f, "1", Ll::TypeText);
        // Lays out a single line of the table, so the first page holds the title, the variables
        // and one row.
        ASSERT_EQ(pages.addLine(fieldValues, values), 0);
        // The part of the paper inside the margins, in millimetres.
        const QRectF paper(p.marginLeft, p.marginTop, p.paperWidth() - p.marginLeft - p.marginRight,
                           p.paperHeight() - p.marginTop - p.marginBottom);
        QString shown;
        // A millionth of a millimetre of slack for rounding at the edges.
        const QRectF inside = paper.adjusted(-1e-6, -1e-6, 1e-6, 1e-6);
        for (const auto& item : pages.pages()[0].allItems()) {
            // A line's rectangle may have no width or height, so its two ends are tested as points
            // instead.
            const bool onPaper = item.kind == PageItem::Line
                                     ? inside.contains(item.rect.topLeft()) && inside.contains(item.rect.bottomRight())
                                     : inside.contains(item.rect);
            EXPECT_TRUE(onPaper)
                << fieldCount << " fields: " << item.text.left(20).toStdString() << " at " << item.rect.x() << ","
                << item.rect.y() << " " << item.rect.width() << "x" << item.rect.height();
            // The '|' ends each text, so "Field1|" cannot match Field10 or Field12.
            shown += QString(item.text).remove('\n') + '|';   // a header may wrap
        }
        for (const auto& f : fields)
            EXPECT_TRUE(shown.contains(f + '|')) << f.toStdString();
        // Three fields fit in portrait at their natural width of 25 mm.
        if (fieldCount == 3) {
            EXPECT_FALSE(p.landscape);
            EXPECT_EQ(p.columns[0].width, 25) << "a narrow table keeps its natural widths";
        }
    }
}

TEST_F(ReportEngine, DesignerTextEditorFollowsAnEditInTheGrid)
{
    ReportProject p = listProject();
    // A designer built directly, with no variables and no fields.
    ReportDesigner designer(nullptr, "Report Designer", p, ReportValues(), ReportValues(), false);
    // Selecting column 9, the text of the first block, loads that text into the editor.
    designer.gridTexts->setCurrentCell(0, 9);
    ASSERT_EQ(designer.editText->toPlainText(), p.texts[0].text);
    // The text typed into the grid's cell, then more typed in the editor: both are kept.
    designer.gridTexts->item(0, 9)->setText("Edited in the grid");
    EXPECT_EQ(designer.editText->toPlainText(), "Edited in the grid");
    designer.editText->insertPlainText(" and the editor");
    // Both the grid's edit and the editor's addition end up in the project.
    EXPECT_EQ(designer.project().texts[0].text, "Edited in the grid and the editor");
}

TEST_F(ReportEngine, DesignerKeepsTheTableTopTheUserSetsBackAfterAnEdit)
{
    ReportProject p = listProject();
    // Shown with one decimal, so the box reads 50.0 while the project keeps 50.04.
    p.tableTop = 50.04;   // shown rounded as 50.0
    ReportDesigner designer(nullptr, "Report Designer", p, ReportValues(), ReportValues(), false);
    // Without any edit the project keeps its own top, not the rounded one the box shows.
    EXPECT_EQ(designer.project().tableTop, 50.04) << "untouched, the project keeps its own top";
    designer.spinTableTop->setValue(60);
    designer.addTextBlock();
    // After an edit, the box's value is the table top.
    EXPECT_EQ(designer.project().tableTop, 60);
    designer.spinTableTop->setValue(50);
    // Setting 50 back is kept as 50, even though the box already showed 50.0 at first.
    EXPECT_EQ(designer.project().tableTop, 50) << "what the box shows after an edit is what is saved";
}

// In a German program the designer's number cells show the decimal comma as its spin boxes do, and a
// number typed with either separator is saved as that number.
TEST_F(ReportEngine, DesignerNumberCellsUseTheProgramsDecimalSeparator)
{
    const QLocale before;
    // A German default locale for the first designer.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ReportProject p = listProject();
    p.texts[0].x = 10.5;
    p.columns[0].width = 12.8;
    p.tableTop = 92;
    {
        ReportDesigner designer(nullptr, "Report Designer", p, ReportValues(), ReportValues(), false);
        // Column 0 of the text grid is the block's x; column 2 of the column grid is the width.
        EXPECT_EQ(designer.gridTexts->item(0, 0)->text(), "10,5");
        EXPECT_EQ(designer.gridColumns->item(0, 2)->text(), "12,8");
        // The spin box shows one decimal with a comma.
        EXPECT_EQ(designer.spinTableTop->text(), "92,0");
        EXPECT_EQ(designer.project().texts[0].x, 10.5) << "untouched cells keep their values";
        EXPECT_EQ(designer.project().columns[0].width, 12.8);

        // Either separator and surrounding spaces are read, as is an exponent. A text that cannot
        // be read ("13,5,1", "zwölf") gives back the value the designer was built with: 12.8 for
        // the width and 10.5 for x, not the last value typed.
        const struct {
            const char* typed;
            double saved;
        } cases[] = {{"13,5", 13.5}, {"13.5", 13.5}, {" 14 ", 14}, {"1,25e1", 12.5}, {"13,5,1", 12.8}, {"zwölf", 12.8}};
        // The same text is typed into both cells each time.
        for (const auto& c : cases) {
            designer.gridColumns->item(0, 2)->setText(c.typed);
            designer.gridTexts->item(0, 0)->setText(c.typed);
            EXPECT_EQ(designer.project().columns[0].width, c.saved) << c.typed;
            EXPECT_EQ(designer.project().texts[0].x, c.saved == 12.8 ? 10.5 : c.saved) << c.typed;
        }
    }
    // The second designer runs under the C locale.
    QLocale::setDefault(QLocale::c());
    {
        ReportDesigner designer(nullptr, "Report Designer", p, ReportValues(), ReportValues(), false);
        EXPECT_EQ(designer.gridColumns->item(0, 2)->text(), "12.8") << "the C locale keeps the point";
        // A comma is still read as the decimal mark under the C locale.
        designer.gridColumns->item(0, 2)->setText("13,5");
        EXPECT_EQ(designer.project().columns[0].width, 13.5);
    }
    // Restores the locale saved at the start.
    QLocale::setDefault(before);
}

TEST_F(ReportEngine, DesignerSavesAnExistingProjectAsTheKindItIs)
{
    // A host that designs without a table (a card run) must not lose the table of a list project.
    ReportJob job;
    ScriptedDialogs dialogs;
    dialogs.expectModal(onForm<ReportDesigner>([](ReportDesigner* designer) {
        // The designer shows the list project's two columns even though a card project was asked
        // for.
        EXPECT_EQ(designer->gridColumns->rowCount(), 2);
        return Mr::Ok;
    }));
    QString file = projectFile;
    // The project is designed as a card, with the file passed by reference.
    EXPECT_EQ(job.LlDefineLayout(nullptr, "Report Designer", Ll::ProjectCard, file), 0);
    ReportProject back;
    ASSERT_EQ(ReportProject::Load(projectFile, back), 0);
    // The file is saved as the list project it was, with its table.
    EXPECT_EQ(back.type, Ll::ProjectList);
    EXPECT_EQ(back.columns.size(), 2u);
}

TEST_F(ReportEngine, PrinterSetupIsStoredInTheProject)
{
    ReportJob job;
    ScriptedDialogs dialogs;
    dialogs.expectModal(onForm<QPrintDialog>([](QPrintDialog* setup) {
        // The changes made in the printer setup are expected in the project file.
        setup->printer()->setCopyCount(4);
        setup->printer()->setPageSize(QPageSize(QPageSize::A5));
        setup->printer()->setPageOrientation(QPageLayout::Landscape);
        return Mr::Ok;
    }));
    // A confirmed setup returns 0 and saves the copies, paper and orientation into the project.
    EXPECT_EQ(job.LlPrinterSetup(nullptr, 2, projectFile), 0);
    ReportProject back;
    ASSERT_EQ(ReportProject::Load(projectFile, back), 0);
    EXPECT_EQ(back.copies, 4);
    EXPECT_TRUE(back.landscape);
    EXPECT_EQ(back.pageSize, "A5");
    // Only the printer settings change; the columns stay.
    EXPECT_EQ(back.columns.size(), 2u) << "the rest of the project stays";

    dialogs.expectModal([](QObject*) { return Mr::Cancel; });
    // A cancelled setup gives UserAborted.
    EXPECT_EQ(job.LlPrinterSetup(nullptr, 2, projectFile), Ll::UserAborted);
}

TEST_F(ReportEngine, FileDialogsAskForProjects)
{
    ReportJob job;
    ScriptedDialogs dialogs;
    // Three answers, used in order: an open, a cancelled save and a save with a name.
    dialogs.expectOpen("/r/chosen.lst").expectSave("").expectSave("/r/new.lst");
    QString file = "/r/old.lst";
    // The open dialog gets the project filter and starts in the folder of the current file.
    EXPECT_EQ(job.LlSelectFileDlg(nullptr, 2, file), 0);
    EXPECT_EQ(file, "/r/chosen.lst");
    EXPECT_EQ(dialogs.fileRequests()[0].filter, "Report projects (*.lst)|*.lst");
    EXPECT_EQ(dialogs.fileRequests()[0].initialDir, "/r");
    // A cancelled save returns UserAborted and leaves the file name as it was.
    EXPECT_EQ(job.LlSelectFileDlgTitle(nullptr, "Report", 2, file), Ll::UserAborted);
    EXPECT_EQ(file, "/r/chosen.lst");
    EXPECT_EQ(job.LlSelectFileDlgTitle(nullptr, "Report", 2, file), 0);
    EXPECT_EQ(file, "/r/new.lst");
    // The second request carries the title that was passed in.
    EXPECT_EQ(dialogs.fileRequests()[1].title, "Report");
}

}  // namespace
