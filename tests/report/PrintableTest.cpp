// Reports of the program's own data at real sizes: the list template that ships beside the program
// prints the record once and thousands of objects with every number whole; blocks print on the pages
// they are meant for; a number is never broken; a line taller than a page goes on over the next ones;
// nothing of a project lies past the printable area.
#include "analysis/Dataframe.h"
#include "analysis/Result.h"
#include "report/Report.h"
#include "report/engine/EngineDialogs.h"
#include "report/engine/PageModel.h"

#include "tests/report/EngineSupport.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>

namespace {

using EngineSupport::kColumns;
using EngineSupport::kFeatures;

QString squeezed(const QString& text)
{
    return text.normalized(QString::NormalizationForm_KC).remove(QRegularExpression("[\\s-]"));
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
    ReportProject project;
    QString why;
    ASSERT_EQ(ReportProject::Load(shippedTemplate(), project, &why), 0) << why.toStdString();
    EXPECT_TRUE(project.landscape);
    EXPECT_EQ(project.pageSize, "A4");
    for (const auto& c : project.columns) {
        EXPECT_FALSE(QStringList({"DateTime", "FileName", "FilePath"}).contains(c.field)) << "the record shows it";
        EXPECT_EQ(c.decimals, c.field == "Status" ? -1 : 2) << c.field.toStdString();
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

TEST_F(Printable, ANumberIsNeverBrokenAcrossLines)
{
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
        {"1234567.89", 15, false, {"1234567.89"}, true},
        {"-3e-05", 12, false, {"-3e-05"}, false},
        {"2026-12-15 22:31:07", 20, false, {"2026-12-15", "22:31:07"}, false},
        {"50007.25", 12, false, {"50007.25"}, true},
        {"123456789012.5", 12, true, {}, false},
        {"22:31:07", 6, true, {}, false},
        // A text may wrap anywhere (the lines are not given).
        {"/home/operator/pictures/2026/", 12, false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        p.columns = {{"Name", "N", 20, 0, -1}, {"Value", "V", c.width, 2, -1}};
        Paginator pages(p);
        ReportValues fields;
        fields.define("Name", "x", Ll::TypeText);
        fields.define("Value", c.value, Ll::TypeText);
        const int rc = pages.addLine(fields, ReportValues());
        if (c.fails) {
            EXPECT_EQ(rc, Ll::ErrNoValidPages);
            EXPECT_TRUE(pages.errorText().contains(QString("The value \"%1\" of the column 2 (Value)").arg(c.value)))
                << pages.errorText().toStdString();
            continue;
        }
        ASSERT_EQ(rc, 0) << pages.errorText().toStdString();
        const PageItem& cell = pages.pages()[0].items.back();
        if (c.lines.isEmpty()) {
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

TEST_F(Printable, NothingOfAProjectLiesPastThePrintableArea)
{
    const auto portrait = [] {
        ReportProject p = EngineSupport::ListProject();   // A4 portrait, margins of 15 mm
        return p;
    };
    const struct {
        const char* what;
        std::function<void(ReportProject&)> change;
        const char* reason;
    } cases[] = {
        {"a block past the right edge", [](ReportProject& p) { p.texts[0].x = 120; p.texts[0].width = 150; },
         "Text block 1 reaches from 120 mm, 15 mm to 270 mm, 25 mm, past the printable area of A4 portrait paper, "
         "which runs from 15 mm, 15 mm to 195 mm, 282 mm"},
        {"a block in the bottom margin", [](ReportProject& p) { p.texts[0].y = 280; }, "Text block 1 reaches from"},
        {"a block in the left margin", [](ReportProject& p) { p.texts[0].x = 5; }, "Text block 1 reaches from 5 mm"},
        {"three columns of 90 mm",
         [](ReportProject& p) { p.columns = {{"A", "A", 90, 0, -1}, {"B", "B", 90, 0, -1}, {"C", "C", 90, 0, -1}}; },
         "The table's columns reach from the left margin at 15 mm to 285 mm, past the printable area of A4 portrait "
         "paper, which ends at 195 mm"},
        {"a table above the top margin", [](ReportProject& p) { p.tableTop = 10; }, "above the printable area"},
        {"a later top without room", [](ReportProject& p) { p.tableTopLater = 280; }, "move the table up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReportProject p = portrait();
        ASSERT_EQ(p.check(), "");
        c.change(p);
        EXPECT_TRUE(p.check().contains(c.reason)) << p.check().toStdString();
        EXPECT_EQ(p.save(dir.file("p.lst")), Ll::ErrCfgBadFile);
        dir.write("p.lst", QJsonDocument(p.toJson()).toJson());
        ReportProject back;
        QString why;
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
    designer.gridTexts->item(0, 2)->setText("75");
    save();
    EXPECT_EQ(designer.result(), QDialog::Accepted);
    EXPECT_EQ(designer.project().texts[0].x + designer.project().texts[0].width, 195);
}

}  // namespace
