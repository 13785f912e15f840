// Reports of the program's own data at real sizes: the list template that ships beside the program
// prints the record once and thousands of objects with every number whole; blocks print on the pages
// they are meant for; a number is never broken; a line taller than a page goes on over the next ones;
// nothing of a project lies past the printable area.
#include "analysis/Dataframe.h"
#include "analysis/Result.h"
#include "platform/IniFile.h"
#include "platform/Numbers.h"
#include "platform/Services.h"
#include "report/Report.h"
#include "report/engine/EngineDialogs.h"
#include "report/engine/PageModel.h"
#include "report/engine/ReportJob.h"

#include "tests/report/EngineSupport.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/SystemLocale.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QSplitter>
#include <tuple>
#include <QSpinBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>

#include <cmath>
#include <functional>

namespace {

using EngineSupport::kColumns;
using EngineSupport::kFeatures;

QString squeezed(const QString& text)
{
    return QString(text).remove(QRegularExpression("[\\s-]"));
}

// A folder of that many characters, of words and separators as folders have them.
QString folderOf(int length)
{
    QString folder = "/home/operator/pictures";
    for (int i = 0; folder.size() < length - 1; ++i)
        folder += QString("/series-%1-microscope").arg(i);
    folder.truncate(length - 1);
    return folder + '/';
}

// The record of an analysis as the program gathers it.
void fillRecord(TResult& result, const QString& folder)
{
    result.AddString("FileName", "hubble-deep-field.png");
    result.AddString("FilePath", folder);
    result.AddString("Date", "2026-12-15");
    result.AddString("Time", "22:31:07");
    result.AddString("Unit", "px");
    result.AddDouble("Area", 16777216);
    result.AddDouble("ObjectArea", 1234567);
    result.AddDouble("Density", 0.000178813934326172);
    result.AddDouble("Count", 3000);
    result.AddDouble("ManIncl", 0);
    result.AddDouble("ManExcl", 0);
    result.AddDouble("Porosity", 0.0735853910446167);
    result.AddDouble("EdgePercent", 1.5);
    result.AddString("SHAFile", "3f79bb7b435b05321651daefd374cdc681dc06faa65e374e38337b88ca046dea");
    result.AddString("SHAOptions", "9a1c0e5d2b7f4a3c8e6d1b0a9f8e7d6c5b4a39281706f5e4d3c2b1a0f9e8d7c6");
    result.AddString("SHAResult", "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");
    for (const auto& f : kFeatures) {
        result.AddDouble(f + "Mean", 1234.56789012345);
        result.AddDouble(f + "SD", 98.7654321098765);
        result.AddDouble(f + "Median", 1111.11111111111);
    }
}

// The object table as the program builds it: rows of plausible objects of a 4096 x 4096 picture, X
// unique per row (row + 0.25); or rows all alike.
void fillTable(TDataFrame& table, int rows, const QString& folder, bool alike = false)
{
    for (const auto& c : kColumns)
        table.AddCol(c);
    for (int row = 0; row < rows; ++row) {
        const int r = alike ? 0 : row;
        table.AddRow();
        int c = 0;
        const auto set = [&](const QVariant& v) {
            table.Columns[static_cast<std::size_t>(c++)]->Cells[static_cast<std::size_t>(row)]->Value = v;
        };
        set("2026-12-15 22:31:07");
        set("hubble-deep-field.png");
        set(folder);
        set(r % 7 ? "Auto" : "ManualIncl");
        set(QVariant::fromValue(static_cast<float>(r + 0.25)));
        set(QVariant::fromValue(static_cast<float>((r * 37) % 4096 + 0.5)));
        set("px");
        set(12.0 + (r % 500) * 1999.123456789);   // up to about a million pixels
        for (int k = 0; k < 2; ++k)
            set(3.0 + (r % 300) * 13.3333333333);
        set(1.0 + (r % 40) * 0.7654321);
        set(QVariant::fromValue(static_cast<float>(r % 256)));
        set(QVariant::fromValue(static_cast<float>(0.5 + (r % 50) / 100.0)));
        set(10.0 + (r % 400) * 41.2345678);
        for (int k = 0; k < 2; ++k)
            set(1.5 + (r % 300) * 6.6666666);
        set(1.0 + (r % 30) * 0.333333333);
        for (int k = 0; k < 2; ++k)
            set(2.0 + (r % 300) * 13.0);
        while (c < kColumns.size())
            set(0.123456789 + (r % 90) * 0.1);
    }
}

// An analysis as the program hands it to the report: its record and its object table.
struct Analysis {
    Analysis(int rows, const QString& folder, const QString& recordFolder = QString(), bool alike = false)
    {
        fillRecord(result, recordFolder.isEmpty() ? folder : recordFolder);
        fillTable(table, rows, folder, alike);
    }
    TResult result;
    TDataFrame table;
};

// The variables and fields of a row as the driver defines them (all of the program's fields are texts).
void defineRow(const TDataFrame& table, int row, ReportValues& fields)
{
    for (const auto& col : table.Columns)
        fields.define(col->Name, TReport::CellText(col->Cells[static_cast<std::size_t>(row)]->Value), Ll::TypeText);
}

void defineRecord(const TResult& result, ReportValues& variables)
{
    for (int i = 0; i < result.Count(); ++i) {
        const TResultItem* item = result.Item(i);
        variables.define(item->Name, item->Kind == 1 ? QString::number(item->Value, 'g', 15) : item->Text,
                         item->Kind == 1 ? Ll::TypeNumber : Ll::TypeText);
    }
}

// Lays the whole table out as the driver does.
std::vector<ReportPage> layOut(const ReportProject& project, const TResult& result, const TDataFrame& table)
{
    Paginator pages(project);
    ReportValues variables, fields;
    defineRecord(result, variables);
    EXPECT_EQ(pages.startPage(variables), 0);
    for (int r = 0; r < table.RowCount; ++r) {
        defineRow(table, r, fields);
        int rc = pages.addLine(fields, variables);
        if (rc == Ll::RepeatData) {
            EXPECT_EQ(pages.startPage(variables), 0);
            rc = pages.addLine(fields, variables);
        }
        EXPECT_EQ(rc, 0) << pages.errorText().toStdString();
        if (rc != 0)
            break;
    }
    return pages.takePages();
}

QString shippedTemplate()
{
    return QCoreApplication::applicationDirPath() + "/PVReport.lst";
}

class Printable : public ::testing::Test {
protected:
    int print(const QString& project, const TDataFrame& table, const TResult& result, const QString& pdf)
    {
        const QByteArray file = project.toUtf8();
        EngineSupport::PdfRun run(pdf);
        run.report.ShowErrors = true;
        run.report.ProjectFile = file.constData();
        run.report.TableSource = &table;
        run.report.ResultSource = &result;
        return run.report.PrintReport(0);
    }
    TestDir dir;
};

TEST_F(Printable, TheShippedTemplatePrintsThousandsOfObjectsWholeWithTheRecordOnce)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    ReportProject project;
    QString why;
    ASSERT_EQ(ReportProject::Load(shippedTemplate(), project, &why), 0) << why.toStdString();
    EXPECT_TRUE(project.landscape);
    EXPECT_EQ(project.pageSize, "A4");
    for (const auto& c : project.columns) {
        EXPECT_FALSE(QStringList({"DateTime", "FileName", "FilePath"}).contains(c.field)) << "the record shows it";
        EXPECT_EQ(c.decimals, c.field == "Status" || c.field == "Unit" ? -1 : 2) << c.field.toStdString();
    }

    const Analysis analysis(3000, folderOf(1000));
    const TResult& result = analysis.result;
    const TDataFrame& table = analysis.table;
    ScriptedDialogs none;
    const QString pdf = dir.file("objects.pdf");
    ASSERT_EQ(print(shippedTemplate(), table, result, pdf), 0);
    const int pageCount = PdfSupport::Pages(pdf);
    EXPECT_GE(pageCount, 2);
    EXPECT_LE(pageCount, 102);

    // The same layout in the model: every number cell one whole line at the column's decimals, the
    // record on the first page only, the header on every page, at least 30 lines on a later page.
    const std::vector<ReportPage> pages = layOut(project, result, table);
    ASSERT_EQ(static_cast<int>(pages.size()), pageCount);
    const std::size_t n = project.columns.size();
    std::size_t lines = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto& items = pages[p].items;
        ASSERT_GE(items.size(), n + 1);
        EXPECT_EQ(items[0].text, "Status") << "the header on page " << p + 1;
        const std::size_t rows = (items.size() - n - 1) / n;
        if (p > 0 && p + 1 < pages.size()) {
            EXPECT_GE(rows, 30u) << "page " << p + 1;
        }
        lines += rows;
        QString blocks;
        for (const auto& b : *pages[p].blocks)
            blocks += b.text;
        EXPECT_EQ(blocks.contains("Porosity"), p == 0) << "the record once, page " << p + 1;
        EXPECT_TRUE(blocks.contains(QString("Page %1").arg(p + 1)));
    }
    EXPECT_EQ(lines, 3000u);
    ReportValues fields;
    std::size_t row = 0;
    for (const auto& page : pages)
        for (std::size_t i = n + 1; i + n <= page.items.size(); i += n, ++row) {
            defineRow(table, static_cast<int>(row), fields);
            for (std::size_t c = 0; c < n; ++c)
                ASSERT_EQ(page.items[i + c].text,
                          Paginator::CellText(project.columns[c], fields.find(project.columns[c].field)))
                    << "row " << row << " column " << project.columns[c].field.toStdString();
        }
    EXPECT_EQ(PdfSupport::Text(pdf, 1).count("Porosity"), 1);

    // Every object's X, whole, in the PDF.
    const QStringList words = PdfSupport::Run("/usr/bin/pdftotext", {pdf, "-"}).split(QRegularExpression("\\s+"));
    const QSet<QString> found(words.begin(), words.end());
    int missing = 0;
    for (int r = 0; r < 3000; ++r)
        missing += found.contains(QString("%1.25").arg(r)) ? 0 : 1;
    EXPECT_EQ(missing, 0);

    // No ink outside the places of the texts on the first page and a later one: nothing runs into a
    // neighbour or past the paper.
    for (const int p : {1, 2}) {
        const QImage picture = PdfSupport::Picture(pdf, p, 100, dir.file(QString("page%1").arg(p)));
        ASSERT_FALSE(picture.isNull());
        int ink = 0;
        EXPECT_EQ(PdfSupport::InkOutside(picture, 100, pages[static_cast<std::size_t>(p - 1)].allItems(), &ink), 0) << "page " << p;
        EXPECT_GT(ink, 5000);
    }
}

// A run that cannot get the memory its pages need ends with -102 and says why and what helps: before it
// starts where the table tells the need, else when memory runs out. The PDF file's name keeps what it
// held, and no part of the report lies beside it.
TEST_F(Printable, ARunWithoutTheMemoryItNeedsEndsWithoutAHalfWrittenFile)
{
    struct Restore {
        ~Restore()
        {
            Services::SetAvailableMemoryForTesting(-1);
            ReportJob::FailOutputForTesting(0);
        }
    } restore;
    const Analysis analysis(300, folderOf(100));
    const QString pdf = dir.write("objects.pdf", "kept");
    const auto nothingWritten = [&] {
        EXPECT_EQ(dir.read("objects.pdf"), QByteArray("kept"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"objects.pdf"});
    };
    // Megabytes: the need rounded up, what is free rounded down.
    EXPECT_TRUE(ReportJob::NoMemoryText(EngineUi::English, (3 << 20) + 1, (2 << 20) - 1)
                    .contains("about 4 MB of memory, but only 1 MB are free"));
    const qint64 need = ReportMemory::TableNeed(300, qint64(analysis.table.Columns.size()));
    EXPECT_GT(need, 300 * 29 * 100) << "a cell costs its item and its text";
    {
        Services::SetAvailableMemoryForTesting(need - 1);
        ScriptedDialogs answers;
        answers.expectBox(QString("The report needs about %1 MB of memory, but only %2 MB are free. Close other "
                                  "programs and print again.")
                              .arg((need + (1 << 20) - 1) >> 20)
                              .arg((need - 1) >> 20));
        EXPECT_EQ(print(shippedTemplate(), analysis.table, analysis.result, pdf), Ll::ErrNoMemory);
        EXPECT_EQ(answers.pending(), 0);
        nothingWritten();
    }
    Services::SetAvailableMemoryForTesting(need);
    for (const int page : {1, 6}) {
        SCOPED_TRACE(page);
        ReportJob::FailOutputForTesting(page);
        ScriptedDialogs answers;
        answers.expectBox("The report needs more memory than is free. Close other programs and print again.");
        EXPECT_EQ(print(shippedTemplate(), analysis.table, analysis.result, pdf), Ll::ErrNoMemory);
        EXPECT_EQ(answers.pending(), 0);
        nothingWritten();
    }
    // With the memory there, the report takes the name.
    ScriptedDialogs none;
    ASSERT_EQ(print(shippedTemplate(), analysis.table, analysis.result, pdf), 0);
    EXPECT_GE(PdfSupport::Pages(pdf), 6);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"objects.pdf"});
}

TEST_F(Printable, ALineTallerThanAPageGoesOnOverTheNextPages)
{
    const QString longest = folderOf(4096);
    const Analysis analysis(4, longest);
    const TResult& result = analysis.result;
    const TDataFrame& table = analysis.table;

    // The shipped template shows the folder in the record.
    {
        ScriptedDialogs none;
        EXPECT_EQ(print(shippedTemplate(), table, result, dir.file("shipped.pdf")), 0);
        EXPECT_TRUE(squeezed(PdfSupport::Text(dir.file("shipped.pdf"), 1)).contains(squeezed(longest.right(200))));
    }

    // The designer's new template shows it in a narrow column of every line: each line goes on over
    // pages, the header above it on each, and no character is lost.
    // Lines whose numbers are those of the first, for which the template is made.
    const Analysis designedFor(4, longest, folderOf(200), true);
    const TDataFrame& alike = designedFor.table;
    QStringList samples;
    ReportValues fields, variables;
    defineRow(alike, 0, fields);
    defineRecord(designedFor.result, variables);
    for (const auto& name : fields.names())
        samples << fields.find(name)->contents;
    QStringList values;
    for (const auto& name : variables.names())
        values << variables.find(name)->contents;
    const ReportProject project =
        ReportProject::Default(Ll::ProjectList, variables.names(), fields.names(), samples, values);
    ASSERT_EQ(project.check(), "");
    ASSERT_EQ(project.save(dir.file("designed.lst")), 0);
    {
        ScriptedDialogs none;
        EXPECT_EQ(print(dir.file("designed.lst"), alike, designedFor.result, dir.file("designed.pdf")), 0);
    }
    const std::vector<ReportPage> pages = layOut(project, designedFor.result, alike);
    const std::size_t n = project.columns.size(), path = static_cast<std::size_t>(kColumns.indexOf("FilePath"));
    EXPECT_GT(pages.size(), 4u);
    QString shown;
    for (const auto& page : pages) {
        ASSERT_GE(page.items.size(), n + 1);
        for (std::size_t i = n + 1 + path; i < page.items.size(); i += n)
            shown += page.items[i].text;
        // Nothing below the printable area.
        for (const auto& item : page.items)
            EXPECT_LE(item.rect.bottom(), project.paperHeight() - project.marginBottom + 1e-6);
    }
    EXPECT_EQ(squeezed(shown), squeezed(longest.repeated(4)));
    for (const auto& page : pages)
        EXPECT_EQ(page.items[0].text, "DateTime") << "the header on every page";
    EXPECT_EQ(PdfSupport::Pages(dir.file("designed.pdf")), static_cast<int>(pages.size()));
}

// A tall line that follows others starts below them whatever room is left there (none, less than a
// cell's padding, a few lines), and every one of its text lines lands within the printable area.
TEST_F(Printable, ATallLineStartsBelowTheLinesOfAPage)
{
    const QString tall = QStringList(QList<QString>(120, "line")).join('\n');
    for (double top = 30; top < 37; top += 0.25) {
        SCOPED_TRACE(top);
        ReportProject p = EngineSupport::ListProject();
        p.tableTop = top;
        Paginator pages(p);
        ReportValues fields, none;
        fields.define("Size", "1.5", Ll::TypeText);
        int rc = 0;
        while ((rc = pages.addLine(fields, none)) == 0) {
        }
        ASSERT_EQ(rc, Ll::RepeatData) << "a page full of short lines";
        fields.define("Size", tall, Ll::TypeText);
        ASSERT_EQ(pages.addLine(fields, none), 0);
        QString shown;
        for (const auto& page : pages.pages())
            for (std::size_t i = 3; i < page.items.size(); i += 2) {
                EXPECT_LE(page.items[i].rect.bottom(), p.paperHeight() - p.marginBottom + 1e-6);
                if (page.items[i].text.startsWith("line"))
                    shown += page.items[i].text + '\n';
            }
        EXPECT_EQ(shown.chopped(1), tall);
    }
}

TEST_F(Printable, BlocksPrintOnTheirPagesAndVersionOneFilesStillLoad)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    ReportProject p = EngineSupport::ListProject();
    p.texts[0].text = "Every {Page}";
    ReportTextBlock first = p.texts[0], later = p.texts[0];
    first.y = later.y = 25;
    first.height = later.height = 30;
    first.text = "First {A}";
    first.pages = ReportTextBlock::FirstPage;
    first.decimals = 1;
    later.text = "Later {A}";
    later.pages = ReportTextBlock::LaterPages;
    p.texts.push_back(first);
    p.texts.push_back(later);
    p.tableTop = 60;
    p.tableTopLater = 30;
    ASSERT_EQ(p.check(), "");
    ReportValues variables;
    variables.define("A", "2.26", Ll::TypeNumber);
    Paginator pages(p);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(pages.startPage(variables), 0);
    const struct {
        QStringList blocks;
        double tableTop;
    } expected[] = {{{"Every 1", "First 2.3"}, 60}, {{"Every 2", "Later 2.26"}, 30}, {{"Every 3", "Later 2.26"}, 30}};
    for (std::size_t i = 0; i < 3; ++i) {
        QStringList texts;
        for (const auto& b : *pages.pages()[i].blocks)
            texts << b.text;
        EXPECT_EQ(texts, expected[i].blocks) << "page " << i + 1;
        EXPECT_DOUBLE_EQ(pages.pages()[i].items[0].rect.top(), expected[i].tableTop + 0.8) << "page " << i + 1;
    }

    // Only the table's top differs on the later pages.
    ReportProject tops = EngineSupport::ListProject();
    tops.tableTopLater = 20;
    Paginator topsOnly(tops);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(topsOnly.startPage(variables), 0);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(topsOnly.pages()[i].items[0].rect.top(), (i == 0 ? 30 : 20) + 0.8) << "page " << i + 1;

    // The designer: a later top that follows the first page's goes on following it until it is set.
    {
        const ReportProject following = EngineSupport::ListProject();
        ReportDesigner same(nullptr, "Report Designer", following, ReportValues(), ReportValues(), false);
        EXPECT_EQ(same.spinTableTopLater->value(), following.tableTop);
        EXPECT_EQ(same.project().tableTopLater, -1);
        same.spinTableTopLater->setValue(25);
        EXPECT_EQ(same.project().tableTopLater, 25);
        tops.tableTopLater = -2;
        EXPECT_TRUE(tops.check().contains("top on the later pages")) << tops.check().toStdString();
    }

    // What the format gained round-trips; a version 1 file has every block on every page and one top.
    ASSERT_EQ(p.save(dir.file("v2.lst")), 0);
    ReportProject back;
    ASSERT_EQ(ReportProject::Load(dir.file("v2.lst"), back), 0);
    EXPECT_EQ(back.toJson(), p.toJson());
    EXPECT_EQ(back.toJson()["version"].toInt(), 2);
    dir.write("v1.lst", R"({"format": "Quorbis report project", "version": 1, "type": 2,
        "page": {"size": "A4", "landscape": false, "margins": [15, 15, 15, 15]},
        "texts": [{"x": 15, "y": 15, "width": 180, "height": 8, "text": "Title"}],
        "table": {"top": 42, "columns": [{"field": "Size", "header": "Size", "width": 30, "decimals": 2}]}})");
    ASSERT_EQ(ReportProject::Load(dir.file("v1.lst"), back), 0);
    EXPECT_EQ(back.texts[0].pages, ReportTextBlock::EveryPage);
    EXPECT_EQ(back.texts[0].decimals, -1);
    EXPECT_EQ(back.tableTopLater, -1);
    EXPECT_EQ(back.laterTop(), 42);

    // The designer's new template: the record on the first page, the table at the top of the others,
    // number columns at the decimals the program's grids show.
    const ReportProject designed = ReportProject::Default(Ll::ProjectList, {"FileName", "Count"}, {"Status", "Size"},
                                                          {"Auto", "137.174210013717"}, {"x.png", "3"});
    for (const auto& b : designed.texts)
        EXPECT_EQ(b.pages, ReportTextBlock::FirstPage);
    EXPECT_EQ(designed.tableTopLater, designed.marginTop);
    EXPECT_EQ(designed.columns[0].decimals, -1);
    EXPECT_EQ(designed.columns[1].decimals, 2);
    for (const auto& b : ReportProject::Default(Ll::ProjectCard, {"FileName"}, {}, {}, {"x.png"}).texts)
        EXPECT_EQ(b.pages, ReportTextBlock::EveryPage) << "a card shows the variables of each page";
}

// A number alone in its cell drops decimals first, then shrinks its font for its whole part, and
// takes the exponent form (at least four significant digits) only when its whole part does not fit
// even in the smallest font; what fits in none of these fails with the value and the room it needs.
TEST_F(Printable, ANumberIsNeverBrokenAcrossLines)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    ReportProject p;
    p.type = Ll::ProjectList;
    p.tableFont.size = 8;
    const struct {
        const char* value;
        double width;
        bool fails;
        QStringList lines;   // the cell's lines when it prints; none: more than one
        bool smaller;        // in a smaller font than the table's
    } cases[] = {
        {"1234.56", 20, false, {"1234.56"}, false},
        {"1234567.89", 15, false, {"1234568"}, false},
        {"50007.25", 12, false, {"50007"}, false},
        {"50007.25", 13, false, {"50007.3"}, false},
        {"50007.25", 8, false, {"50007"}, true},
        {"0.00", 10, false, {"0.00"}, false},
        {"-3e-05", 12, false, {"-3e-05"}, false},
        // A small value keeps its significant digits: never "0.01" or "0" for 0.00928.
        {"0.00928", 13, false, {"0.00928"}, false},
        {"0.00928", 10.5, false, {"0.00928"}, true},
        {"2026-12-15 22:31:07", 20, false, {"2026-12-15", "22:31:07"}, false},
        // A whole part that fits in a smaller font takes it; one too wide even in the smallest font
        // takes the exponent form with as many significant digits as fit there (four at least).
        {"123456789012.5", 20, false, {"123456789013"}, true},
        {"1234567890123456.5", 20, false, {"exponent"}, true},
        {"1,2345678901234E20", 14, false, {"exponent"}, true},
        {"-1234567890123456789012.5", 16.5, false, {"exponent"}, true},
        {"123456789012.5", 12, true, {}, false},
        {"7", 1.5, true, {}, false},
        {"22:31:07", 6, true, {}, false},
        // A text may wrap anywhere (the lines are not given).
        {"/home/operator/pictures/2026/", 12, false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " in " + QByteArray::number(c.width).toStdString() + " mm");
        p.columns = {{"Name", "N", 20, 0, -1}, {"Value", "V", c.width, 2, -1}};
        Paginator pages(p);
        ReportValues fields;
        fields.define("Name", "x", Ll::TypeText);
        fields.define("Value", c.value, Ll::TypeText);
        const int rc = pages.addLine(fields, ReportValues());
        if (c.fails) {
            EXPECT_EQ(rc, Ll::ErrNoValidPages);
            // The value, and the room it needs: more than the column has.
            const QRegularExpression why(QString("The value \"?%1\"? of the column 2 \\(Value\\) .*needs a column of "
                                                 "([0-9.]+) mm")
                                             .arg(QRegularExpression::escape(c.value)));
            const QRegularExpressionMatch m = why.match(pages.errorText());
            ASSERT_TRUE(m.hasMatch()) << pages.errorText().toStdString();
            EXPECT_GT(m.captured(1).toDouble(), c.width);
            continue;
        }
        ASSERT_EQ(rc, 0) << pages.errorText().toStdString();
        const PageItem& cell = pages.pages()[0].items.back();
        if (c.lines == QStringList{"exponent"}) {
            // At least four significant digits, and they are the value's; one more would not fit.
            EXPECT_FALSE(cell.text.contains('\n'));
            ASSERT_TRUE(cell.text.contains('E')) << cell.text.toStdString();
            double shown = 0, value = 0;
            ASSERT_TRUE(Paginator::ReadNumber(cell.text, shown));
            ASSERT_TRUE(Paginator::ReadNumber(QString(c.value), value));
            const int digits = static_cast<int>(cell.text.indexOf('E') - (cell.text.contains('.') ? 1 : 0)
                                                - (value < 0 ? 1 : 0));
            EXPECT_GE(digits, 4) << cell.text.toStdString();
            EXPECT_LE(std::fabs(shown - value), std::fabs(value) * 0.5 * std::pow(10.0, 1 - digits) * 1.000001)
                << cell.text.toStdString();
            const QString more = FloatToStrExponent(value, digits + 1, 2);
            if (!more.section('E', 0, 0).endsWith('0')) {
                EXPECT_GT(TextFit::Width(more, cell.font) * 1.01, cell.rect.width()) << "one digit more would not fit";
            }
        } else if (c.lines.isEmpty()) {
            EXPECT_GT(cell.text.count('\n'), 0);
            EXPECT_EQ(QString(cell.text).remove('\n'), c.value);
        } else {
            EXPECT_EQ(cell.text.split('\n'), c.lines);
        }
        EXPECT_EQ(cell.font.size < p.tableFont.size, c.smaller);
        EXPECT_GE(cell.font.size, TextFit::MinCellFontSize);
        for (const auto& line : cell.text.split('\n'))
            EXPECT_LE(TextFit::Width(line, cell.font), cell.rect.width());
    }
}

// All numbers alone in their cells of one column print in one font size on a page: a number that
// needs a smaller one gives it to those before it, which then show the digits that fit there.
TEST_F(Printable, TheNumbersOfAColumnOnAPageShareOneFontSize)
{
    const PointLocale point;
    ReportProject p;
    p.type = Ll::ProjectList;
    p.tableFont.size = 8;
    p.columns = {{"Value", "V", 12, 2, 2}, {"Other", "O", 30, 2, 2}};
    Paginator pages(p);
    ReportValues fields;
    const auto add = [&](double value) {
        fields.define("Value", QString::number(value, 'g', 17), Ll::TypeNumber);
        fields.define("Other", "1.5", Ll::TypeNumber);
        return pages.addLine(fields, ReportValues());
    };
    ASSERT_EQ(add(50007.25), 0);   // "50007" in the table's font
    ASSERT_EQ(add(1.25), 0);
    ASSERT_EQ(add(12345678.25), 0);   // needs a smaller font for its whole part
    ASSERT_EQ(add(3.5), 0);          // placed later: takes that size at once
    // A value too small for its decimals, in the grids' exponent form with the digits that fit.
    p.columns[0].width = 10;
    Paginator small(p);
    fields.define("Value", "0.00928", Ll::TypeNumber);
    ASSERT_EQ(small.addLine(fields, ReportValues()), 0) << small.errorText().toStdString();
    EXPECT_EQ(small.pages()[0].items[p.columns.size() + 1].text, "9.3E-03");
    const auto& items = pages.pages()[0].items;
    std::vector<PageItem> values, others;
    for (std::size_t i = 3; i + 1 < items.size(); i += 2) {
        values.push_back(items[i]);
        others.push_back(items[i + 1]);
    }
    ASSERT_EQ(values.size(), 4u);
    const double size = values[2].font.size;
    EXPECT_LT(size, p.tableFont.size);
    for (const PageItem& v : values) {
        EXPECT_EQ(v.font.size, size) << v.text.toStdString();
        EXPECT_LE(TextFit::Width(v.text, v.font), v.rect.width());
    }
    EXPECT_EQ(values[2].text, "12345678");
    EXPECT_EQ(values[0].text, "50007.25") << "in the smaller font its decimals fit again";
    EXPECT_EQ(values[1].text, "1.25");
    for (const PageItem& o : others)
        EXPECT_EQ(o.font.size, p.tableFont.size) << "another column keeps its own size";

    // A new page starts again from the table's font.
    ASSERT_EQ(pages.startPage(ReportValues()), 0);
    ASSERT_EQ(add(1.25), 0);
    EXPECT_EQ(pages.pages()[1].items.back().font.size, p.tableFont.size);
}

TEST_F(Printable, WhatLiesOnThePaperLoadsAndOnlyWhatLiesPastItIsRefused)
{
    const auto portrait = [] {
        return EngineSupport::ListProject();   // A4 portrait, margins of 15 mm
    };
    const struct {
        const char* what;
        std::function<void(ReportProject&)> change;
        const char* reason;   // empty: the project is fine
    } cases[] = {
        {"a page number in the bottom margin", [](ReportProject& p) { p.texts[0] = {15, 285, 180, 5, {}, 0, "Page {Page}"}; },
         ""},
        {"a block in the left margin", [](ReportProject& p) { p.texts[0].x = 5; }, ""},
        {"a block to the paper's corner", [](ReportProject& p) { p.texts[0] = {0, 0, 210, 297, {}, 0, "x"}; }, ""},
        {"a table in the top margin", [](ReportProject& p) { p.tableTop = 5; }, ""},
        {"columns into the right margin", [](ReportProject& p) { p.columns[1].width = 155; }, ""},
        {"a block past the right edge", [](ReportProject& p) { p.texts[0].x = 120; p.texts[0].width = 150; },
         "Text block 1 reaches from 120 mm, 15 mm to 270 mm, 25 mm, past the edge of the A4 portrait paper, which is "
         "210 mm wide and 297 mm high"},
        {"a block past the bottom edge", [](ReportProject& p) { p.texts[0].y = 290; }, "Text block 1 reaches from"},
        {"three columns of 90 mm",
         [](ReportProject& p) { p.columns = {{"A", "A", 90, 0, -1}, {"B", "B", 90, 0, -1}, {"C", "C", 90, 0, -1}}; },
         "The table's columns reach from the left margin at 15 mm to 285 mm, past the edge of the A4 portrait paper, "
         "which is 210 mm wide"},
        {"a later top without room", [](ReportProject& p) { p.tableTopLater = 280; }, "move the table up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReportProject p = portrait();
        ASSERT_EQ(p.check(), "");
        c.change(p);
        ReportProject back;
        QString why;
        if (QString(c.reason).isEmpty()) {
            EXPECT_EQ(p.check(), "");
            ASSERT_EQ(p.save(dir.file("p.lst")), 0);
            EXPECT_EQ(ReportProject::Load(dir.file("p.lst"), back, &why), 0) << why.toStdString();
            continue;
        }
        EXPECT_TRUE(p.check().contains(c.reason)) << p.check().toStdString();
        EXPECT_EQ(p.save(dir.file("p.lst")), Ll::ErrCfgBadFile);
        dir.write("p.lst", QJsonDocument(p.toJson()).toJson());
        EXPECT_EQ(ReportProject::Load(dir.file("p.lst"), back, &why), Ll::ErrCfgBadFile);
        EXPECT_EQ(why, p.check());
    }

    // The designer shows the reason and stays open until it is mended.
    ReportDesigner designer(nullptr, "Report Designer", portrait(), ReportValues(), ReportValues(), false);
    designer.gridTexts->item(0, 0)->setText("120");
    designer.gridTexts->item(0, 2)->setText("150");
    const auto save = [&designer] {
        designer.findChild<QDialogButtonBox*>("Buttons")->button(QDialogButtonBox::Save)->click();
    };
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox("Text block 1 reaches from 120 mm");
        save();
        EXPECT_NE(designer.result(), QDialog::Accepted);
        EXPECT_EQ(dialogs.pending(), 0);
    }
    designer.gridTexts->item(0, 2)->setText("90");
    save();
    EXPECT_EQ(designer.result(), QDialog::Accepted);
    EXPECT_EQ(designer.project().texts[0].x + designer.project().texts[0].width, 210);
}

// A project of the first format with a page number in the bottom margin loads and prints with the
// footer on the page; a project that fails its check still opens in the designer, which says why and
// saves it only once it is mended.
TEST_F(Printable, AFooterInTheMarginPrintsAndABrokenProjectOpensInTheDesigner)
{
    const QString project = dir.write("footer.lst", R"({"format": "Quorbis report project", "version": 1, "type": 2,
        "page": {"size": "A4", "landscape": false, "margins": [15, 15, 15, 15]},
        "texts": [{"x": 15, "y": 15, "width": 180, "height": 8, "text": "Objects of {FileName}"},
                  {"x": 15, "y": 285, "width": 180, "height": 5, "align": 1, "text": "Page {Page}"}],
        "table": {"top": 30, "columns": [{"field": "Size", "header": "Size", "width": 40, "align": 2},
                                         {"field": "Status", "header": "Status", "width": 40}]}})");
    ReportProject loaded;
    QString why;
    ASSERT_EQ(ReportProject::Load(project, loaded, &why), 0) << why.toStdString();
    TDataFrame table;
    EngineSupport::FillTable(table, 120);
    TResult result;
    result.AddString("FileName", "discs.png");
    ScriptedDialogs none;
    const QString pdf = dir.file("footer.pdf");
    ASSERT_EQ(print(project, table, result, pdf), 0);
    const int pages = PdfSupport::Pages(pdf);
    ASSERT_GE(pages, 2);
    for (int page = 1; page <= pages; ++page) {
        EXPECT_EQ(PdfSupport::TextIn(pdf, page, QRectF(15, 284, 180, 8)).simplified(), QString("Page %1").arg(page));
        // Its ink lies within the footer's place, below the table's last line.
        const int dpi = 50;
        const QImage picture = PdfSupport::Picture(pdf, page, dpi, dir.file(QString("footer-%1").arg(page)));
        ASSERT_FALSE(picture.isNull());
        const auto row = [dpi](double mm) { return static_cast<int>(mm * dpi / 25.4); };
        int ink = 0, below = 0;
        for (int y = row(282); y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qGray(picture.pixel(x, y)) < 128)
                    ++(y <= row(291) ? ink : below);
        EXPECT_GT(ink, 0) << "page " << page;
        EXPECT_EQ(below, 0) << "page " << page;
    }

    // A block past the paper: the designer opens, says why, and saves only what is mended.
    QJsonObject broken = loaded.toJson();
    QJsonArray texts = broken["texts"].toArray();
    QJsonObject footer = texts[1].toObject();
    footer["y"] = 295;
    texts[1] = footer;
    broken["texts"] = texts;
    const QByteArray bytes = QJsonDocument(broken).toJson();
    dir.write("broken.lst", bytes);
    ReportJob job;
    const auto design = [&](bool mend) {
        ScriptedDialogs dialogs;
        dialogs.expectBox("Text block 2 reaches from 15 mm, 295 mm to 195 mm, 300 mm, past the edge");
        dialogs.expectModal([mend](QObject* form) {
            auto* designer = qobject_cast<ReportDesigner*>(form);
            EXPECT_NE(designer, nullptr);
            if (!designer)
                return Mr::Cancel;
            EXPECT_EQ(designer->gridTexts->item(1, 1)->text().toDouble(), 295);
            if (mend)
                designer->gridTexts->item(1, 1)->setText("286");
            return Mr::Ok;
        });
        QString file = dir.file("broken.lst");
        const int rc = job.LlDefineLayout(nullptr, "Report Designer", Ll::ProjectList, file);
        EXPECT_EQ(dialogs.pending(), 0);
        return rc;
    };
    EXPECT_EQ(design(false), Ll::ErrCfgBadFile);
    EXPECT_TRUE(job.LlGetErrorText(Ll::ErrCfgBadFile).contains("past the edge"));
    EXPECT_EQ(dir.read("broken.lst"), bytes) << "nothing broken is saved";
    EXPECT_EQ(design(true), 0);
    ASSERT_EQ(ReportProject::Load(dir.file("broken.lst"), loaded, &why), 0) << why.toStdString();
    EXPECT_EQ(loaded.texts[1].y, 286);
}

// A project with a value outside what the engine prints opens in the designer with that value in its
// control brought to the nearest one in range, and the designer says what it changed, in its language;
// Save pressed as the designer shows it writes a project that loads and prints.
TEST_F(Printable, TheDesignerMendsEveryValueOutOfRange)
{
    struct Case {
        const char* what;
        const char* page;        // the project's "page" and "printer" members
        const char* tableFont;   // its table's font
        int language;
        const char* told;        // what the designer says it changed (numbers as its cells show them)
        std::function<void(const ReportDesigner&)> shown;
    };
    const Case cases[] = {
        {"bottom margin of 120 mm", R"("page": {"size": "A4", "landscape": false, "margins": [15, 15, 15, 120]})",
         R"({"family": "DejaVu Sans", "size": 9})", EngineUi::English, "Bottom margin: 120 mm \u2192 100 mm",
         [](const ReportDesigner& d) { EXPECT_EQ(d.spinMarginBottom->value(), 100); }},
        {"no copies",
         R"("page": {"size": "A4", "landscape": false, "margins": [15, 15, 15, 15]}, "printer": {"copies": 0})",
         R"({"family": "DejaVu Sans", "size": 9})", EngineUi::German, "Kopien: 0 \u2192 1",
         [](const ReportDesigner& d) { EXPECT_EQ(d.spinCopies->value(), 1); }},
        {"table font of 0.5 pt", R"("page": {"size": "A4", "landscape": false, "margins": [15, 15, 15, 15]})",
         R"({"family": "DejaVu Sans", "size": 0.5})", EngineUi::English, "Table font size: 0.5 \u2192 1",
         [](const ReportDesigner& d) { EXPECT_EQ(d.spinTableFontSize->value(), 1); }},
    };
    TDataFrame table;
    EngineSupport::FillTable(table, 30);
    TResult result;
    result.AddString("FileName", "discs.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString told = QString::fromUtf8(c.told).replace(u'.', QLocale().decimalPoint());
        const QString file = dir.write("mend.lst", QString(R"({"format": "Quorbis report project", "version": 2,
            "type": 2, %1,
            "texts": [{"x": 15, "y": 15, "width": 180, "height": 8, "text": "Objects of {FileName}"}],
            "table": {"top": 30, "font": %2,
                      "columns": [{"field": "Size", "header": "Size", "width": 40, "align": 2}]}})")
                                                           .arg(c.page, c.tableFont).toUtf8());
        ReportProject project;
        QString why;
        ASSERT_NE(ReportProject::Load(file, project, &why), 0) << "the loader refuses it";
        ASSERT_EQ(ReportProject::Load(file, project, &why, false), 0) << why.toStdString();
        ReportJob job;
        job.SetLanguage(c.language);
        {
            ScriptedDialogs dialogs;
            // Told once, as the designer opens, of the change and nothing else.
            dialogs.expectBox(told);
            dialogs.expectModal([&c, &told](QObject* form) {
                auto* designer = qobject_cast<ReportDesigner*>(form);
                EXPECT_NE(designer, nullptr);
                if (!designer)
                    return Mr::Cancel;
                c.shown(*designer);
                EXPECT_TRUE(designer->labelChanges->text().contains(told))
                    << designer->labelChanges->text().toStdString();
                EXPECT_FALSE(designer->labelChanges->isHidden());
                designer->findChild<QDialogButtonBox*>("Buttons")->button(QDialogButtonBox::Save)->click();
                EXPECT_EQ(designer->result(), QDialog::Accepted) << "Save takes the project as shown";
                return designer->result() == QDialog::Accepted ? Mr::Ok : Mr::Cancel;
            });
            QString designed = file;
            EXPECT_EQ(job.LlDefineLayout(nullptr, "Report Designer", Ll::ProjectList, designed), 0);
            EXPECT_EQ(dialogs.pending(), 0);
            for (const QString& text : dialogs.texts())
                EXPECT_FALSE(text.contains("cannot be") || text.contains("kann so nicht")) << text.toStdString();
        }
        ASSERT_EQ(ReportProject::Load(file, project, &why), 0) << why.toStdString();
        const QString pdf = dir.file("mend.pdf");
        ScriptedDialogs none;
        ASSERT_EQ(print(file, table, result, pdf), 0);
        EXPECT_TRUE(PdfSupport::Text(pdf).contains("discs.png"));
    }
}

// The designer's lists show the program's variables and fields whole, in German too, each with its
// whole text as its tip; their panel is widened by its handle and keeps its width when the designer
// is made wider or narrower.
TEST_F(Printable, TheDesignersListsShowTheirEntriesWhole)
{
    TResult result;
    fillRecord(result, "/home/operator/pictures/");
    ReportValues variables, fields;
    for (int i = 0; i < result.Count(); ++i)
        variables.define(result.Item(i)->Name, result.Item(i)->Text,
                         result.Item(i)->Kind == 1 ? Ll::TypeNumber : Ll::TypeText);
    for (const auto& f : kFeatures)
        fields.define(f, "1234.56789012345", Ll::TypeNumber);
    fields.define("FileName", "coins.png", Ll::TypeText);
    for (const int language : {int(EngineUi::English), int(EngineUi::German)}) {
        SCOPED_TRACE(language);
        ReportDesigner designer(nullptr, "Report Designer", EngineSupport::ListProject(), variables, fields, false,
                                language);
        designer.resize(1100, 700);   // the size it opens with on a screen of 1280 x 720
        designer.show();
        QApplication::processEvents();
        for (const QListWidget* list : {designer.listVariables, designer.listFields}) {
            for (int i = 0; i < list->count(); ++i) {
                const QListWidgetItem* item = list->item(i);
                EXPECT_EQ(item->toolTip(), item->text());
                // The hashes are longer than any panel: they scroll, and their tips hold them.
                if (item->text().contains("SHA"))
                    continue;
                const int needs = list->fontMetrics().horizontalAdvance(item->text());
                EXPECT_LE(needs, list->viewport()->width()) << item->text().toStdString();
            }
        }
        auto* splitter = designer.findChild<QSplitter*>();
        ASSERT_NE(splitter, nullptr);
        // The handle dragged 60 pixels to the right.
        QSplitterHandle* handle = splitter->handle(1);
        const int before = splitter->sizes()[0];
        for (const auto& [type, x, buttons] : {std::tuple{QEvent::MouseButtonPress, 2, Qt::LeftButton},
                                               std::tuple{QEvent::MouseMove, 62, Qt::LeftButton},
                                               std::tuple{QEvent::MouseButtonRelease, 62, Qt::NoButton}}) {
            const QPointF at(x, 10);
            QMouseEvent mouse(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(handle, &mouse);
        }
        const int widened = splitter->sizes()[0];
        EXPECT_EQ(widened, before + 60);
        designer.resize(designer.width() + 100, designer.height());
        QApplication::processEvents();
        EXPECT_EQ(splitter->sizes()[0], widened);
        designer.resize(designer.width() - 100, designer.height());
        QApplication::processEvents();
        EXPECT_EQ(splitter->sizes()[0], widened);
    }
}

// The program's table with a calibrated scale: lengths that many times their pixel values, areas the
// square, as the program divides them by the scale.
void calibrate(TDataFrame& table, double times)
{
    for (const auto& col : table.Columns) {
        const double factor = col->Name == "Size" ? times * times
                              : QStringList({"DiamFeretMin", "DiamFeretMax", "Perimeter", "RadiusOuterCircle",
                                             "RadiusInnerCircle", "CircleDiameterFromArea",
                                             "CircleDiameterFromPerimeter"}).contains(col->Name)
                                  ? times
                                  : 1.0;
        for (const auto& cell : col->Cells) {
            if (col->Name == "Unit")
                cell->Value = "nm";
            else if (factor != 1.0)
                cell->Value = cell->Value.toDouble() * factor;
        }
    }
}

// Every number cell of the laid-out table: one line, a number, and the value of its field to the
// digits it shows. Answers the cells' texts.
QStringList checkNumberCells(const ReportProject& project, const std::vector<ReportPage>& pages, const TDataFrame& table)
{
    QStringList texts;
    const std::size_t n = project.columns.size();
    ReportValues fields;
    int row = 0;
    for (const auto& page : pages)
        for (std::size_t i = n + 1; i + n <= page.items.size(); i += n, ++row) {
            defineRow(table, row, fields);
            for (std::size_t c = 0; c < n; ++c) {
                const ReportColumn& column = project.columns[c];
                const QString& text = page.items[i + c].text;
                double value = 0, shown = 0;
                if (column.decimals < 0 || !Paginator::ReadNumber(fields.find(column.field)->contents, value))
                    continue;
                EXPECT_FALSE(text.contains('\n')) << text.toStdString();
                EXPECT_TRUE(Paginator::ReadNumber(text, shown)) << text.toStdString();
                // To the last digit shown: its decimals, or the digits of the exponent form.
                const qsizetype e = text.indexOf('E');
                const qsizetype point = std::max(text.indexOf('.'), text.indexOf(','));   // either separator
                const int digits = static_cast<int>(e - (point >= 0 ? 1 : 0) - (value < 0 ? 1 : 0));
                const int decimals = e >= 0 || point < 0 ? 0 : static_cast<int>(text.size() - point - 1);
                EXPECT_LE(decimals, column.decimals);
                const double tolerance = e < 0 ? 0.5 * std::pow(10.0, -decimals) * 1.000001 + std::fabs(value) * 1e-15
                                               : std::fabs(value) * 0.5 * std::pow(10.0, 1 - digits) * 1.000001;
                EXPECT_LE(std::fabs(shown - value), tolerance) << column.field.toStdString() << ": " << text.toStdString();
                texts << text;
            }
        }
    return texts;
}

// The texts that are not words of a text (as pdftotext reads a PDF: words between blanks).
QStringList notAmongWords(const QStringList& texts, const QString& text)
{
    const QStringList words = text.split(QRegularExpression("\\s+"));
    const QSet<QString> found(words.begin(), words.end());
    QStringList missing;
    for (const auto& t : texts)
        if (!found.contains(t))
            missing << t;
    return missing;
}

// With a nm scale the shipped template prints every length (up to 1e7) and area (up to 1e14) with at
// least four significant digits, X and Y (up to 65,535.99 pixels) whole, each number whole on one line
// and as pdftotext reads it, the numbers of a column on a page in one font size.
TEST_F(Printable, TheShippedTemplatePrintsCalibratedValuesWholeOnOneLine)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    ReportProject project;
    ASSERT_EQ(ReportProject::Load(shippedTemplate(), project), 0);
    const QStringList lengths = {"DiamFeretMin", "DiamFeretMax", "Perimeter", "RadiusOuterCircle", "RadiusInnerCircle",
                                 "CircleDiameterFromArea", "CircleDiameterFromPerimeter"};
    for (const double times : {1e3, 2e4}) {
        SCOPED_TRACE(times);
        Analysis analysis(120, "/data/fifo/");
        calibrate(analysis.table, times);
        // And rows of the largest values: lengths of 1e7, areas of 1e14, X and Y of 65535.99.
        for (const double scale : {0.98765432123, 1.0, 0.12345678912}) {
            const int row = analysis.table.AddRow();
            for (const auto& col : analysis.table.Columns) {
                QVariant& v = col->Cells[static_cast<std::size_t>(row)]->Value;
                if (col->Name == "X" || col->Name == "Y")
                    v = 65535.99 * scale;
                else if (col->Name == "Size")
                    v = 1e14 * scale;
                else if (lengths.contains(col->Name))
                    v = 1e7 * scale;
                else if (col->Name == "Status")
                    v = "Auto";
                else if (col->Name == "Unit")
                    v = "nm";
                else
                    v = col->Cells[0]->Value;   // ratios in their own range
            }
        }
        const QString pdf = dir.file(QString("calibrated-%1.pdf").arg(times));
        {
            ScriptedDialogs none;
            ASSERT_EQ(print(shippedTemplate(), analysis.table, analysis.result, pdf), 0);
        }
        const std::vector<ReportPage> pages = layOut(project, analysis.result, analysis.table);
        ASSERT_EQ(static_cast<int>(pages.size()), PdfSupport::Pages(pdf));
        const QStringList cells = checkNumberCells(project, pages, analysis.table);
        const auto numbers = std::count_if(project.columns.begin(), project.columns.end(),
                                           [](const ReportColumn& c) { return c.decimals >= 0; });
        EXPECT_EQ(cells.size(), 123 * numbers);

        // Lengths and areas of a thousand and more with four significant digits at least; X and Y whole;
        // one font size per column and page.
        const std::size_t n = project.columns.size();
        ReportValues fields;
        int row = 0;
        for (const auto& page : pages) {
            std::vector<double> sizes(n, 0);
            for (std::size_t i = n + 1; i + n <= page.items.size(); i += n, ++row) {
                defineRow(analysis.table, row, fields);
                for (std::size_t c = 0; c < n; ++c) {
                    const ReportColumn& column = project.columns[c];
                    const PageItem& item = page.items[i + c];
                    double value = 0, shown = 0;
                    if (column.decimals < 0 || !Paginator::ReadNumber(fields.find(column.field)->contents, value)
                        || !Paginator::ReadNumber(item.text, shown))
                        continue;
                    SCOPED_TRACE(column.field.toStdString() + ": " + item.text.toStdString());
                    if (sizes[c] == 0)
                        sizes[c] = item.font.size;
                    EXPECT_EQ(item.font.size, sizes[c]) << "one size in a column of a page";
                    if (column.field == "X" || column.field == "Y") {
                        EXPECT_FALSE(item.text.contains('E'));
                        EXPECT_LE(std::fabs(shown - value), 0.5);
                    }
                    if ((column.field == "Size" || lengths.contains(column.field)) && std::fabs(value) >= 1000) {
                        QString mantissa = item.text.section('E', 0, 0);
                        mantissa.remove(QRegularExpression("[^0-9]"));
                        mantissa.remove(QRegularExpression("^0+"));
                        if (!item.text.contains('E')) {
                            EXPECT_GE(mantissa.size(), 4);
                        }
                        EXPECT_LE(std::fabs(shown - value), std::fabs(value) * 0.5e-3 * 1.000001)
                            << "four significant digits";
                    }
                }
            }
        }
        EXPECT_GT(cells.filter("E+").size(), 0) << "the exponent form where a whole part does not fit";
        const QStringList missing = notAmongWords(cells, PdfSupport::Text(pdf));
        EXPECT_TRUE(missing.isEmpty()) << missing.join(' ').left(400).toStdString();
    }
}

// Each language file names its edition of the shipped template. Both editions print an analysis whose
// lengths run to 1e10 and beyond and its areas to 1e20, in the number form of their language: the
// widest exponent form of four significant digits ("-1,235E+10") fits every length and area column,
// every number reads back whole from the PDF, each column header prints as written (in at most three
// lines), a later page holds 37 lines, and the record shows the names the result grids show in that
// language.
TEST_F(Printable, TheShippedTemplatesPrintLengthsOfTenBillionInTheirLanguage)
{
    const struct {
        const char* languageFile;
        const char* locale;
        QStringList shown;
        QStringList notShown;
    } cases[] = {
        {"PVLang.ini", "en_US.UTF-8", {"Report ", "Page 1", "Feature (in pixels)", "Perimeter", "Horton"},
         {"Bericht", "Seite", "Merkmal", "Umfang"}},
        {"PVLang.de.ini", "de_DE.UTF-8", {"Bericht ", "Seite 1", "Merkmal (in Pixel)", "Umfang", "Horton"},
         {"Report", "Page", "Feature", "Perimeter", "Number of objects"}},
    };
    const QStringList recordNames = QStringList(kFeatures)
                                    << "Count" << "ManIncl" << "ManExcl" << "Area" << "ObjectArea" << "Density"
                                    << "Porosity" << "EdgePercent" << "SHAFile" << "SHAOptions" << "SHAResult";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.languageFile);
        const QString languageFile = QCoreApplication::applicationDirPath() + '/' + c.languageFile;
        const IniFile language(languageFile, IniFile::Buffered);
        const QString edition = language.readString("LL10", "ReportTemplate", QString());
        ASSERT_FALSE(edition.isEmpty());
        const QString file = QCoreApplication::applicationDirPath() + '/' + edition;
        const SystemLocale locale(c.locale);
        const QString point = QLocale().decimalPoint();
        ReportProject project;
        QString why;
        ASSERT_EQ(ReportProject::Load(file, project, &why), 0) << why.toStdString();

        // The lengths of a picture calibrated at a billion lengths per pixel, and rows of the widest
        // values a length and an area column may show: the first of the Feret diameter of 1.2e10, with
        // ratios, form factors and brightness too small for two decimals (a long thin object's).
        Analysis analysis(120, "/data/fifo/");
        calibrate(analysis.table, 1e9);
        const QStringList lengths = {"DiamFeretMin", "DiamFeretMax", "Perimeter", "RadiusOuterCircle",
                                     "RadiusInnerCircle", "CircleDiameterFromArea", "CircleDiameterFromPerimeter"};
        const QStringList notRatios = {"DateTime", "FileName", "FilePath", "Status", "X", "Y", "Unit", "Size"};
        for (const auto& [length, area] : {std::pair{1.2e10, 1.44e20}, std::pair{-1.23456e10, -1.23456e20},
                                           std::pair{9.87654e99, 9.87654e99}}) {
            const std::size_t row = static_cast<std::size_t>(analysis.table.AddRow());
            for (const auto& col : analysis.table.Columns) {
                QVariant& v = col->Cells[row]->Value;
                v = col->Cells[0]->Value;
                if (lengths.contains(col->Name))
                    v = length;
                else if (col->Name == "Size")
                    v = area;
                else if (row == 120 && !notRatios.contains(col->Name))
                    v = 0.00212;
            }
        }
        const QString pdf = dir.file(QString("ten-billion-%1.pdf").arg(c.languageFile));
        {
            ScriptedDialogs none;
            ASSERT_EQ(print(file, analysis.table, analysis.result, pdf), 0);
        }
        const std::vector<ReportPage> pages = layOut(project, analysis.result, analysis.table);
        ASSERT_EQ(static_cast<int>(pages.size()), PdfSupport::Pages(pdf));
        ASSERT_GE(pages.size(), 3u);
        const QStringList cells = checkNumberCells(project, pages, analysis.table);
        EXPECT_TRUE(cells.contains("-1" + point + "235E+10")) << cells.filter("E+10").join(' ').toStdString();
        EXPECT_TRUE(cells.contains("1" + point + "2E+10")) << cells.filter("E+10").join(' ').toStdString();

        const std::size_t n = project.columns.size();
        for (std::size_t p = 0; p < pages.size(); ++p) {
            for (std::size_t k = 0; k < n; ++k) {
                EXPECT_EQ(pages[p].items[k].text.toStdString(), project.columns[k].header.toStdString()) << "page " << p + 1;
                EXPECT_LE(project.columns[k].header.count('\n'), 2) << project.columns[k].field.toStdString();
            }
            if (p > 0 && p + 1 < pages.size()) {
                EXPECT_EQ((pages[p].items.size() - n - 1) / n, 37u) << "lines on page " << p + 1;
            }
        }

        const QString text = PdfSupport::Text(pdf);
        const QStringList missing = notAmongWords(cells, text);
        EXPECT_TRUE(missing.isEmpty()) << missing.join(' ').left(400).toStdString();
        for (const QString& name : recordNames) {
            const QString shown =
                language.readString("FormLanguage", "FormLanguage.ValueListEditorResultNames." + name, QString());
            EXPECT_FALSE(shown.isEmpty()) << name.toStdString();
            EXPECT_TRUE(text.contains(shown)) << shown.toStdString();
        }
        for (const QString& shown : c.shown)
            EXPECT_TRUE(text.contains(shown)) << shown.toStdString();
        for (const QString& other : c.notShown)
            EXPECT_FALSE(text.contains(other)) << other.toStdString();
    }
}

// Names and paths read back from the PDF letter for letter: no ligature of "fi", "fl", "ff"; the
// record shows the names of the result grids and its numbers as they show them; the page says which
// unit the table's lengths and areas are in.
TEST_F(Printable, TheShippedTemplateShowsNamesLetterForLetterAndSaysItsUnits)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    Analysis analysis(5, "/data/fifo/offline-staff/");
    calibrate(analysis.table, 1e3);
    for (const auto& item : analysis.result.Items)
        if (item->Name == "Unit")
            item->Text = "nm";
    const QString pdf = dir.file("names.pdf");
    {
        ScriptedDialogs none;
        ASSERT_EQ(print(shippedTemplate(), analysis.table, analysis.result, pdf), 0);
    }
    const QString text = PdfSupport::Run("/usr/bin/pdftotext", {"-layout", pdf, "-"});
    for (const QChar ligature : {QChar(0xFB00), QChar(0xFB01), QChar(0xFB02), QChar(0xFB03), QChar(0xFB04)})
        EXPECT_FALSE(text.contains(ligature)) << text.toStdString();
    for (const char* shown : {"Picture: /data/fifo/offline-staff/hubble-deep-field.png", "Modification ratio",
                              "Rugosity coefficient", "Number of objects: 3000", "Included by hand: 0",
                              "Objects at the edge (%): 1.50", "Density (objects per area): 1.79E-04",
                              "Feature (in pixels)", "Record, X, Y in pixels; table in the unit of its column Unit",
                              "Min. Feret diameter"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
    EXPECT_EQ(text.count(QRegularExpression("Auto +[0-9.]+ +[0-9.]+ +nm ")), 4) << "the unit of each line";
    for (const char* key : {"ManIncl", "EdgePercent", "DiamFeretMin", "Bright\n", "0.000178813934326172"})
        EXPECT_FALSE(text.contains(key)) << key;
}

// A German program prints every number of a report with the decimal comma: the record (handed over
// with points), the table (handed over in the program's own texts), whole and fractional alike.
TEST_F(Printable, AGermanReportHasOneDecimalSeparator)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Analysis analysis(40, "/daten/bilder/");
    for (int r = 0; r < 4; ++r) {
        analysis.table.Columns[7]->Cells[static_cast<std::size_t>(r)]->Value = 137.0 + r;    // Size: whole
        analysis.table.Columns[10]->Cells[static_cast<std::size_t>(r)]->Value = 1.25;        // Feret ratio
    }
    analysis.table.Columns[7]->Cells[4]->Value = 1.2345678901234e20;   // Size: exponent form, with a comma
    const QString pdf = dir.file("german.pdf");
    int rc = 0;
    {
        ScriptedDialogs none;
        rc = print(shippedTemplate(), analysis.table, analysis.result, pdf);
    }
    const QString text = PdfSupport::Run("/usr/bin/pdftotext", {"-layout", pdf, "-"});
    QLocale::setDefault(before);
    ASSERT_EQ(rc, 0);
    for (const char* shown : {"137,00", "138,00", "1,25", "Number of objects: 3000", "1,79E-04", "1234,57", "98,77",
                              "1,50", "0,07"})
        EXPECT_TRUE(text.contains(shown)) << shown;
    EXPECT_TRUE(text.contains(QRegularExpression("1,234\\d*E\\+20"))) << "the exponent form, with its comma";
    const QRegularExpression point("\\d\\.\\d");
    EXPECT_FALSE(text.contains(point)) << text.mid(text.indexOf(point) - 40, 80).toStdString();
}

}  // namespace
