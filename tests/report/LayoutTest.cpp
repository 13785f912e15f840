// The page model keeps every row, every line of text and every digit: rows and text blocks that cannot
// be shown whole fail the run with a code and a message instead of vanishing or being cut; text blocks
// wrap and grow; table cells shrink a single word or wrap; the designer lets no project go that its
// own loader would refuse; Cancel acts while the pages are written.
#include "analysis/Dataframe.h"
#include "analysis/Result.h"
#include "platform/Services.h"
#include "report/Report.h"
#include "report/engine/EngineDialogs.h"
#include "report/engine/ReportJob.h"

#include "tests/report/EngineSupport.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// A text without blanks and line breaks; without hyphens too, which a reader of the PDF drops where
// a line ends in one. (Letters are compared as they are: the PDF holds no ligatures.)
QString squeezed(const QString& text)
{
    return QString(text).remove(QRegularExpression("[\\s-]"));
}

using EngineSupport::FillTable;
using EngineSupport::PdfRun;

ReportProject tableProject()
{
    return EngineSupport::ListProject();
}

// Writes a project's JSON as it is, without the checks of ReportProject::save.
void writeRaw(const TestDir& dir, const QString& name, const QJsonObject& json)
{
    dir.write(name, QJsonDocument(json).toJson());
}

class ReportLayout : public ::testing::Test {
protected:
    // Prints the project file with the table to out.pdf, messages on, in the language; the result code.
    int print(const QString& projectName, const TDataFrame& table, const TResult* result = nullptr,
              int language = EngineUi::English)
    {
        const QByteArray file = dir.file(projectName).toUtf8();
        PdfRun run(dir.file("out.pdf"), language);
        run.report.ShowErrors = true;
        run.report.ProjectFile = file.constData();
        run.report.TableSource = &table;
        run.report.ResultSource = result;
        return run.report.PrintReport(0);
    }
    TestDir dir;
};

TEST_F(ReportLayout, EveryRowIsPrintedOrTheRunFailsWithItsReason)
{
    const QJsonObject base = tableProject().toJson();
    const auto withTable = [&base](const std::function<void(QJsonObject&)>& change) {
        QJsonObject json = base, table = base["table"].toObject();
        change(table);
        json["table"] = table;
        return json;
    };
    const auto withHeader = [&](const QString& header, double width) {
        return withTable([&](QJsonObject& table) {
            QJsonArray columns = table["columns"].toArray();
            QJsonObject first = columns[0].toObject();
            first["header"] = header;
            first["width"] = width;
            columns[0] = first;
            table["columns"] = columns;
        });
    };
    const struct {
        const char* what;
        QJsonObject project;
        QString tallCell;   // a cell of row 1, when not empty
        int code;
        const char* reason;
    } cases[] = {
        {"a table top that leaves no room below the header",
         withTable([](QJsonObject& t) { t["top"] = 276; }), {}, Ll::ErrCfgBadFile, "move the table up"},
        {"a header of more lines than the page has", withHeader(QString("H\n").repeated(80) + "H", 40), {},
         Ll::ErrCfgBadFile, "move the table up"},
        {"a header that wraps into more lines than the page has", withHeader(QString(4000, 'X'), 6), {},
         Ll::ErrNoValidPages, "header row is taller than the page"},
        {"a time wider than its column", base, QString("12:").repeated(60) + "00", Ll::ErrNoValidPages,
         "The value \"12:12:12:12:12:12:12:12:12:12:12:12:12:1...\" of the column 1 (Size) does not fit its width of "
         "40.0 mm even in the smallest font of 6 points"},
        {"a time wider than its column in a font below the floor",
         withTable([](QJsonObject& t) {
             QJsonObject font = t["font"].toObject();
             font["size"] = 5.5;
             t["font"] = font;
         }),
         QString("12:").repeated(60) + "00", Ll::ErrNoValidPages,
         "does not fit its width of 40.0 mm even in the smallest font of 5.5 points"},
    };
    // A German run's reasons write their millimetres with the comma, as its numbers are written.
    const QRegularExpression pointLength("\\d\\.\\d+ mm");
    for (const int language : {int(EngineUi::English), int(EngineUi::German)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == EngineUi::German ? " (German)" : ""));
            writeRaw(dir, "p.lst", c.project);
            TDataFrame table;
            FillTable(table, 3, c.tallCell.isEmpty() ? -1 : 1, c.tallCell);
            ScriptedDialogs dialogs;
            dialogs.expectBox(TReport::ErrorText(c.code));
            EXPECT_EQ(print("p.lst", table, nullptr, language), c.code);
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            const QString& text = dialogs.boxes()[0].text;
            QString reason = c.reason;
            if (language == EngineUi::German) {
                reason.replace(QRegularExpression("(\\d)\\.(\\d)"), "\\1,\\2");
                EXPECT_FALSE(text.contains(pointLength)) << text.toStdString();
            }
            EXPECT_TRUE(text.contains(reason)) << text.toStdString();
            EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf"))) << "no report with rows missing";
        }
    }

    // The page model: a line that cannot be shown whole fails the run, and so does everything after it.
    const ReportProject project = tableProject();
    Paginator pages(project);
    ReportValues variables, fields;
    fields.define("Size", QString("12:").repeated(60), Ll::TypeText);
    EXPECT_EQ(pages.addLine(fields, variables), Ll::ErrNoValidPages);
    fields.define("Size", "small", Ll::TypeText);
    EXPECT_EQ(pages.addLine(fields, variables), Ll::ErrNoValidPages);
    EXPECT_EQ(pages.startPage(variables), Ll::ErrNoValidPages);
    EXPECT_EQ(pages.error(), Ll::ErrNoValidPages);
}

TEST_F(ReportLayout, TextBlocksWrapAndGrowAndPushTheTableDown)
{
    QStringList words;
    for (int i = 1; i <= 400; ++i)
        words << QString("w%1").arg(i);
    ReportProject p = tableProject();
    ReportTextBlock block;
    block.x = 15;
    block.y = 30;
    block.width = 180;
    block.height = 60;
    block.text = words.join(' ');
    p.texts.push_back(block);
    p.tableTop = 95;
    ASSERT_EQ(p.save(dir.file("words.lst")), 0);

    TDataFrame table;
    FillTable(table, 3);
    EXPECT_EQ(print("words.lst", table), 0);
    const QString text = PdfSupport::Text(dir.file("out.pdf"));
    for (const auto& w : words)
        EXPECT_TRUE(text.contains(QRegularExpression("\\b" + w + "\\b"))) << w.toStdString();

    // In the model: every line of the block fits its width, and the table starts below its last line.
    Paginator pages(p);
    ASSERT_EQ(pages.startPage(ReportValues()), 0);
    const PageItem& laid = (*pages.pages()[0].blocks)[1];
    const QStringList lines = laid.text.split('\n');
    EXPECT_GT(lines.size(), 14) << "more lines than the 60 mm block holds";
    for (const auto& line : lines)
        EXPECT_LE(TextFit::Width(line, laid.font), block.width) << line.toStdString();
    EXPECT_EQ(lines.join(' '), block.text);
    const double textBottom = block.y + lines.size() * Paginator::LineHeight(block.font);
    EXPECT_GT(pages.pages()[0].items[0].rect.top(), textBottom) << "the header below the grown block";

    // A block that no page can hold fails the run.
    p.texts.back().text = words.join(' ').repeated(20);
    ASSERT_EQ(p.save(dir.file("words.lst")), 0);
    QFile::remove(dir.file("out.pdf"));
    ScriptedDialogs dialogs;
    dialogs.expectBox("does not fit on the page");
    EXPECT_EQ(print("words.lst", table), Ll::ErrNoValidPages);
    EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
}

TEST_F(ReportLayout, CellsShrinkASingleWordOrWrapButKeepEveryCharacter)
{
    const PointLocale point;
    ReportProject p;
    p.type = Ll::ProjectList;
    const QString digest = "3f79bb7b435b05321651daefd374cdc681dc06faa65e374e38337b88ca046dea";
    const QString path = "/home/operator/pictures/2026/series-07/";
    const struct {
        const char* text;
        bool shrunk;      // one line in a smaller font
        int minLines;     // else at least this many lines
        const char* shown = nullptr;   // a number: as it shows (its decimals go before the font shrinks)
    } cases[] = {
        {"1234567890123.5", true, 1, "1234567890124"},
        {"137.174210013717", false, 1, "137.174210014"},
        {"PentlandProjectionSphericityRatio", false, 2},
        {"Picture of the first series taken today", false, 2},
        {"short", false, 1},
    };
    p.tableFont.size = 10;
    for (const auto& c : cases)
        p.columns.push_back({c.text, c.text, 30, 0, -1});
    p.columns.push_back({"digest", "digest", 30, 0, -1});
    p.columns.push_back({"path", "path", 30, 0, -1});
    Paginator pages(p);
    ReportValues fields;
    for (const auto& c : cases)
        fields.define(c.text, c.text, Ll::TypeText);
    fields.define("digest", digest, Ll::TypeText);
    fields.define("path", path, Ll::TypeText);
    ASSERT_EQ(pages.addLine(fields, ReportValues()), 0);
    const std::vector<PageItem>& items = pages.pages()[0].items;
    const std::size_t n = p.columns.size();
    ASSERT_EQ(items.size(), 2 * n + 1);   // header, rule, line
    const auto cellOf = [&](std::size_t column) { return items[n + 1 + column]; };
    for (std::size_t i = 0; i < n; ++i) {
        const PageItem header = items[i], cell = cellOf(i);
        for (const PageItem& item : {header, cell}) {
            for (const auto& line : item.text.split('\n'))
                EXPECT_LE(TextFit::Width(line, item.font), item.rect.width() + 1e-9) << line.toStdString();
            EXPECT_GE(item.font.size, std::min(TextFit::MinCellFontSize, p.tableFont.size));
        }
        EXPECT_EQ(squeezed(header.text), squeezed(p.columns[i].header)) << "the header whole";
        const QString value = fields.find(p.columns[i].field)->contents;
        if (i < std::size(cases) && cases[i].shown)
            EXPECT_EQ(cell.text, cases[i].shown);
        else
            EXPECT_EQ(squeezed(cell.text), squeezed(value)) << "the value whole";
        if (i < std::size(cases)) {
            const auto& c = cases[i];
            EXPECT_EQ(cell.font.size < p.tableFont.size, c.shrunk) << c.text;
            EXPECT_GE(cell.text.count('\n') + 1, c.minLines) << c.text;
        }
    }
    EXPECT_TRUE(items[2].text.startsWith("Pentland\n")) << "a wrapped header breaks between words of a name";
    EXPECT_GT(cellOf(5).text.count('\n'), 1) << "a digest too long for the smallest font wraps";
    EXPECT_TRUE(cellOf(6).text.split('\n')[0].endsWith('/')) << "a path breaks after its separators";
}

// The program's own new template: every variable of the result record and every column of the object
// table, read back from the PDF cell by cell, whole, and no ink outside the place of its text.
TEST_F(ReportLayout, TheProgramsNewTemplateShowsEveryFieldWhole)
{
    const QStringList& features = EngineSupport::kFeatures;
    const QString digest = "3f79bb7b435b05321651daefd374cdc681dc06faa65e374e38337b88ca046dea";
    TResult result;
    result.AddString("FileName", "stones-of-the-northern-field.png");
    result.AddString("FilePath", "/home/operator/pictures/2026/december/series-07/");
    result.AddString("Date", "2026-12-15");
    result.AddString("Time", "00:24:17");
    result.AddString("Unit", "mm");
    for (const char* name : {"Count", "ManIncl", "ManExcl", "Area", "ObjectArea", "Density", "Porosity", "EdgePercent"})
        result.AddString(name, "123456789.5");
    for (const char* name : {"SHAFile", "SHAOptions", "SHAResult"})
        result.AddString(name, digest);
    for (const auto& f : features)
        for (const char* stat : {"Mean", "SD", "Median"})
            result.AddString(f + stat, "137.174210013717");
    const QStringList& columns = EngineSupport::kColumns;
    TDataFrame table;
    for (const auto& c : columns)
        table.AddCol(c);
    const auto valueOf = [](const QString& column, int row) -> QString {
        if (column == "DateTime")
            return "2026-12-15 00:24:17";
        if (column == "FileName")
            return "stones-of-the-northern-field.png";
        if (column == "FilePath")
            return "/home/operator/pictures/2026/december/series-07/";
        if (column == "Status")
            return row % 2 ? "ManualIncl" : "Auto";
        if (column == "Unit")
            return "mm";
        if (column == "Size")
            return QString("12345678%1.5").arg(row);
        return QString("137.17421001371%1").arg(row);
    };
    for (int r = 0; r < 3; ++r) {
        table.AddRow();
        for (int c = 0; c < columns.size(); ++c)
            table.Columns[static_cast<std::size_t>(c)]->Cells[static_cast<std::size_t>(r)]->Value = valueOf(columns[c], r);
    }

    // The designer makes the template from the data, as the program's "Druckvorlage ändern" does.
    const QByteArray file = dir.file("program.lst").toUtf8();
    {
        TReport report(2);
        report.SelectFile = false;
        report.ShowErrors = false;
        report.ProjectFile = file.constData();
        report.ResultSource = &result;
        report.TableSource = &table;
        ScriptedDialogs dialogs;
        dialogs.expectModal([](QObject*) { return Mr::Ok; });
        ASSERT_EQ(report.DesignReport(), 0);
    }
    ScriptedDialogs none;
    ASSERT_EQ(print("program.lst", table, &result), 0);
    const QString pdf = dir.file("out.pdf");

    // The same layout in the model, to know where each text is.
    ReportProject project;
    ASSERT_EQ(ReportProject::Load(dir.file("program.lst"), project), 0);
    Paginator pages(project);
    ReportValues variables, fields;
    for (int i = 0; i < result.Count(); ++i)
        variables.define(result.Item(i)->Name, result.Item(i)->Text, Ll::TypeText);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < columns.size(); ++c)
            fields.define(columns[c], valueOf(columns[c], r), Ll::TypeText);
        const int rc = pages.addLine(fields, variables);
        ASSERT_TRUE(rc == 0 || (r > 0 && rc == Ll::RepeatData));
        if (rc != 0)
            break;   // the rest is on the next page
    }
    const std::vector<PageItem> items = pages.pages()[0].allItems();

    // Each variable's value and each header and cell of the first line, read from its place.
    const QString blocks = squeezed([&] {
        QString all;
        for (const auto& item : *pages.pages()[0].blocks)
            all += PdfSupport::TextIn(pdf, 1, item.rect.adjusted(-0.3, -0.3, 0.3, 0.3));
        return all;
    }());
    for (int i = 0; i < result.Count(); ++i)
        EXPECT_TRUE(blocks.contains(squeezed(result.Item(i)->Name + ":" + result.Item(i)->Text)))
            << result.Item(i)->Name.toStdString();
    const std::vector<PageItem>& cells = pages.pages()[0].items;
    ASSERT_GE(cells.size(), 2 * columns.size() + 1);
    for (int c = 0; c < columns.size(); ++c) {
        const auto at = [&](const PageItem& item) {
            return squeezed(PdfSupport::TextIn(pdf, 1, item.rect.adjusted(-0.3, -0.3, 0.3, 0.3)));
        };
        EXPECT_EQ(at(cells[static_cast<std::size_t>(c)]), columns[c]) << "header " << c;
        // Numbers at the decimals of their column.
        const ReportValue value{valueOf(columns[c], 0), Ll::TypeText};
        const QString shown = Paginator::CellText(project.columns[static_cast<std::size_t>(c)], &value);
        EXPECT_EQ(shown.size() < value.contents.size(), value.contents.startsWith("137.")) << columns[c].toStdString();
        EXPECT_EQ(at(cells[columns.size() + 1 + static_cast<std::size_t>(c)]), squeezed(shown))
            << "cell " << columns[c].toStdString();
    }

    // No ink outside the places of the texts and the rule: nothing spills into a neighbour.
    const int dpi = 150;
    const QImage page = PdfSupport::Picture(pdf, 1, dpi, dir.file("page"));
    ASSERT_FALSE(page.isNull());
    int ink = 0;
    const int stray = PdfSupport::InkOutside(page, dpi, items, &ink);
    EXPECT_GT(ink, 1000);
    EXPECT_EQ(stray, 0);
    // No two texts on top of each other.
    for (std::size_t a = 0; a < items.size(); ++a)
        for (std::size_t b = a + 1; b < items.size(); ++b)
            if (items[a].kind == PageItem::Text && items[b].kind == PageItem::Text && !items[a].text.isEmpty()
                && !items[b].text.isEmpty()) {
                const QRectF inner = items[a].rect.adjusted(1e-6, 1e-6, -1e-6, -1e-6);
                EXPECT_FALSE(inner.intersects(items[b].rect))
                    << items[a].text.left(20).toStdString() << " / " << items[b].text.left(20).toStdString();
            }
}

TEST_F(ReportLayout, TextBlocksAreLaidOutOnceUnlessTheyShowThePage)
{
    ReportProject p = tableProject();
    ReportTextBlock fixed = p.texts[0];
    fixed.y = 22;
    fixed.text = "The same on every page";
    p.texts.push_back(fixed);
    ReportValues variables;
    for (const bool withPage : {false, true}) {
        p.texts[0].text = withPage ? "Page {Page}" : "No number";
        Paginator pages(p);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(pages.startPage(variables), 0);
        const auto& all = pages.pages();
        EXPECT_EQ(all[0].blocks == all[2].blocks, !withPage) << "pages share blocks that read the same";
        EXPECT_EQ((*all[2].blocks)[0].text, withPage ? "Page 3" : "No number");
        EXPECT_EQ((*all[2].blocks)[1].text, "The same on every page");
    }
    // New values of the variables are laid out anew.
    p.texts[0].text = "{A}";
    Paginator pages(p);
    variables.define("A", "one", Ll::TypeText);
    pages.startPage(variables);
    variables.define("A", "two", Ll::TypeText);
    pages.startPage(variables);
    EXPECT_EQ((*pages.pages()[1].blocks)[0].text, "two");
}

TEST_F(ReportLayout, DesignerRefusesWhatItsLoaderWouldRefuse)
{
    ReportProject p = tableProject();
    p.marginTop = p.marginBottom = 80;   // room on A4 portrait, none on A5 landscape
    p.texts[0].y = 80;
    p.tableTop = p.tableTopLater = 95;
    ASSERT_EQ(p.save(dir.file("margins.lst")), 0);
    const QByteArray before = dir.read("margins.lst");
    const auto toA5Across = [](ReportDesigner* designer) {
        designer->comboPageSize->setCurrentText("A5");
        designer->comboOrientation->setCurrentIndex(1);
    };
    const auto save = [](ReportDesigner* designer) {
        designer->findChild<QDialogButtonBox*>("Buttons")->button(QDialogButtonBox::Save)->click();
    };

    {
        // Save with the paper that leaves no room: told why, and the designer stays open to mend it.
        ReportDesigner designer(nullptr, "Report Designer", p, ReportValues(), ReportValues(), false);
        ScriptedDialogs dialogs;
        dialogs.expectBox("top and bottom margins");
        toA5Across(&designer);
        save(&designer);
        EXPECT_NE(designer.result(), QDialog::Accepted);
        designer.comboPageSize->setCurrentText("A4");
        save(&designer);
        EXPECT_EQ(designer.result(), QDialog::Accepted);
    }
    ReportJob job;
    {
        // A designer that answers OK with such a project anyway: nothing written, the reason kept.
        ScriptedDialogs dialogs;
        dialogs.expectModal([&](QObject* form) {
            toA5Across(qobject_cast<ReportDesigner*>(form));
            return Mr::Ok;
        });
        QString file = dir.file("margins.lst");
        EXPECT_EQ(job.LlDefineLayout(nullptr, "Report Designer", Ll::ProjectList, file),
                  Ll::ErrCfgBadFile);
        EXPECT_EQ(dir.read("margins.lst"), before);
        EXPECT_TRUE(job.LlGetErrorText(Ll::ErrCfgBadFile).contains("top and bottom margins"));
    }
    {
        // The loader's limits: no more columns than it reads, no table top that leaves no room.
        ReportProject full = tableProject();
        full.columns.assign(ReportProject::MaxItems, ReportColumn{"Size", "Size", 1, 0, -1});
        ReportDesigner designer(nullptr, "Report Designer", full, ReportValues(), ReportValues(), false);
        ScriptedDialogs dialogs;
        dialogs.expectBox("at most 1000 columns");
        designer.addColumn();
        EXPECT_EQ(designer.project().columns.size(), ReportProject::MaxItems);
        dialogs.expectBox("move the table up");
        designer.spinTableTop->setValue(276);
        save(&designer);
        EXPECT_NE(designer.result(), QDialog::Accepted);
    }
}

TEST_F(ReportLayout, CancelActsWhileThePagesAreWritten)
{
    ASSERT_EQ(tableProject().save(dir.file("p.lst")), 0);
    TDataFrame table;
    FillTable(table, 400);
    const QByteArray file = dir.file("p.lst").toUtf8();
    PdfRun run(dir.file("out.pdf"));
    TReport& report = run.report;
    report.ProjectFile = file.constData();
    report.TableSource = &table;
    auto* job = static_cast<ReportJob*>(report.Job.get());
    int pumpsWhileWriting = 0;
    Services::SetPumpHandler([&] {
        QProgressDialog* box = job->progressBox();
        if (box && box->labelText() == "Writing ..." && ++pumpsWhileWriting == 2)
            box->findChild<QPushButton*>()->click();
    });
    const int rc = report.PrintReport(0);
    Services::SetPumpHandler({});
    EXPECT_EQ(rc, Ll::UserAborted);
    EXPECT_EQ(pumpsWhileWriting, 2) << "the pages are written one at a time, with a look at Cancel after each";
    EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
}

}  // namespace
