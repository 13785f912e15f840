// Printing on a printer, against the test's own printers (FakePrinters): a printer with hard margins
// gets every block and column where the PDF file has them, printed directly and from the preview;
// what lies in its hard margins is reported before the job is sent and never moved; the print
// options name the printer and let the user choose another; without a default printer, or when it
// went away, the user is asked and no other printer is taken; a stopped queue and one that refuses
// jobs are named before the job is sent; every job carries the report's name.
#include "analysis/Dataframe.h"
#include "report/Report.h"
#include "report/engine/EngineDialogs.h"
#include "report/engine/Printers.h"

#include "tests/report/EngineSupport.h"
#include "tests/report/FakePrinters.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>

namespace {

using EngineSupport::onForm;

// The box around a page picture's dark pixels.
QRect inkBox(const QImage& page)
{
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Pixels whose darkness differs between two pictures of the same size.
int differing(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += (qGray(a.pixel(x, y)) < 128) != (qGray(b.pixel(x, y)) < 128);
    return n;
}

QString problemText(const PrinterProblemDialog* problem)
{
    return problem->findChild<QLabel*>("LabelProblem")->text();
}

// The offered choices of a problem dialog, by its buttons.
int offered(const PrinterProblemDialog* problem)
{
    int choices = 0;
    for (const auto c : {PrinterProblemDialog::PrintAnyway, PrinterProblemDialog::ChoosePrinter,
                         PrinterProblemDialog::Preview, PrinterProblemDialog::PdfFile})
        choices |= problem->button(c) ? c : 0;
    return choices;
}

// Answers the printer choice with the printer of that name.
std::function<int(QObject*)> choose(const QString& name)
{
    return onForm<PrinterChoiceDialog>([name](PrinterChoiceDialog* choice) {
        const int i = choice->comboPrinter->findData(name);
        EXPECT_GE(i, 0) << name.toStdString();
        choice->comboPrinter->setCurrentIndex(i);
        return Mr::Ok;
    });
}

std::function<int(QObject*)> previewShown(bool& shown)
{
    return onForm<QPrintPreviewDialog>([&shown](QPrintPreviewDialog*) {
        shown = true;
        return Mr::Ok;
    });
}

class Printing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(EngineSupport::ListProject().save(projectFile), 0);
        EngineSupport::FillTable(table, 3);
    }
    // A driver that prints the project with the table; the print options only when asked for.
    std::unique_ptr<TReport> driver(bool options = false)
    {
        auto report = std::make_unique<TReport>(2);
        report->SelectFile = false;
        report->ShowPrintOptions = options;
        report->ShowErrors = false;
        report->ProjectFile = project.constData();
        report->TableSource = &table;
        return report;
    }
    // A project with a text block 3 mm from the paper's left edge, inside a laser printer's margin.
    void projectWithAnEdgeNote()
    {
        ReportProject p = EngineSupport::ListProject();
        ReportTextBlock note;
        note.x = 3;
        note.y = 100;
        note.width = 40;
        note.height = 6;
        note.text = "Edge note";
        p.texts.push_back(note);
        ASSERT_EQ(p.save(projectFile), 0);
    }
    // Whether a printer has printed anything.
    bool printed() const
    {
        for (const QString& file : printers.files)
            if (QFileInfo::exists(file))
                return true;
        return false;
    }

    TestDir dir;
    const QString projectFile = dir.file("objects.lst");
    const QByteArray project = projectFile.toUtf8();
    TDataFrame table;
    FakePrinters printers{dir.path()};
};

TEST_F(Printing, APrinterWithHardMarginsGetsThePagesWhereThePdfFileHasThem)
{
    printers.add("Laser");
    printers.byDefault = "Laser";
    const QString pdf = dir.file("file.pdf");
    {
        EngineSupport::PdfRun run(pdf);
        run.report.ProjectFile = project.constData();
        run.report.TableSource = &table;
        ASSERT_EQ(run.report.PrintReport(0), 0);
    }
    const QImage expected = PdfSupport::Picture(pdf, 1, 100, dir.file("file"));
    ASSERT_FALSE(expected.isNull());
    const QRect expectedInk = inkBox(expected);
    ASSERT_LT(expectedInk.left(), 70) << "the title starts 15 mm from the paper's edge";

    for (const bool fromPreview : {false, true}) {
        SCOPED_TRACE(fromPreview ? "from the preview" : "directly");
        const auto report = driver();
        ScriptedDialogs dialogs;
        if (fromPreview)
            dialogs.expectModal(onForm<QPrintPreviewDialog>([](QPrintPreviewDialog* preview) {
                preview->findChild<QPrintPreviewWidget*>()->print();
                return Mr::Ok;
            }));
        EXPECT_EQ(report->PrintReport(fromPreview ? Ll::OptionPreview : 0), 0);
        ASSERT_FALSE(printers.files.isEmpty());
        EXPECT_EQ(printers.opened.last(), "Laser");
        const QString job = printers.files.last();
        const QImage page = PdfSupport::Picture(job, 1, 100, dir.file(fromPreview ? "preview" : "direct"));
        ASSERT_EQ(page.size(), expected.size());
        EXPECT_EQ(inkBox(page), expectedInk);
        EXPECT_LT(differing(page, expected), 50);
        // The job's name: the report's.
        EXPECT_TRUE(PdfSupport::Run("/usr/bin/pdfinfo", {job}).contains(QRegularExpression("Title:\\s+objects\n")));
    }
}

TEST_F(Printing, WhatLiesInAPrintersHardMarginsIsReportedBeforeTheJobAndNeverMoved)
{
    projectWithAnEdgeNote();
    printers.add("Laser").add("Inkjet", PrinterStatus::Ready, {}, 3.0);
    printers.byDefault = "Laser";
    const QString pdf = dir.file("instead.pdf");
    struct Case {
        const char* name;
        int answer;
        int result;
        const char* printer;   // where it was printed; "" nowhere
    };
    for (const Case& c : {Case{"printed anyway", PrinterProblemDialog::PrintAnyway, 0, "Laser"},
                          Case{"on a printer that reaches the edge", PrinterProblemDialog::ChoosePrinter, 0, "Inkjet"},
                          Case{"as a PDF file", PrinterProblemDialog::PdfFile, 0, ""},
                          Case{"cancelled", Mr::Cancel, Ll::UserAborted, ""}}) {
        SCOPED_TRACE(c.name);
        printers.opened.clear();
        printers.files.clear();
        const auto report = driver();
        ScriptedDialogs dialogs;
        dialogs.expectModal(onForm<PrinterProblemDialog>([&](PrinterProblemDialog* problem) {
            const QString text = problemText(problem);
            EXPECT_TRUE(text.contains("\"Laser\"") && text.contains("left 6.35, top 6.35") && text.contains("not moved")
                        && text.contains("Page 1: \"Edge note\""))
                << text.toStdString();
            EXPECT_EQ(offered(problem), PrinterProblemDialog::PrintAnyway | PrinterProblemDialog::ChoosePrinter
                                            | PrinterProblemDialog::Preview | PrinterProblemDialog::PdfFile);
            EXPECT_FALSE(printed()) << "said before the job is sent";
            return c.answer;
        }));
        if (c.answer == PrinterProblemDialog::ChoosePrinter)
            dialogs.expectModal(choose("Inkjet"));
        if (c.answer == PrinterProblemDialog::PdfFile)
            dialogs.expectSave(pdf);
        EXPECT_EQ(report->PrintReport(0), c.result);
        const QString where = QString::fromLatin1(c.printer);
        EXPECT_EQ(printed(), !where.isEmpty());
        const QString output = where.isEmpty() ? pdf : printers.files.last();
        if (c.result == 0) {
            if (!where.isEmpty()) {
                EXPECT_EQ(printers.opened.last(), where);
            }
            // Where the project has it: 3 mm from the left edge, 100 mm down.
            EXPECT_TRUE(PdfSupport::TextIn(output, 1, QRectF(2, 99, 25, 8)).contains("Edge note"));
            EXPECT_FALSE(PdfSupport::TextIn(output, 1, QRectF(6, 99, 40, 8)).contains("Edge"));
        }
        EXPECT_EQ(QFileInfo::exists(pdf), c.answer == PrinterProblemDialog::PdfFile);
        QFile::remove(pdf);
    }

    // From the preview, the same before its print: printed anyway or not at all.
    for (const int answer : {int(Mr::Cancel), int(PrinterProblemDialog::PrintAnyway)}) {
        printers.files.clear();
        const auto report = driver();
        ScriptedDialogs dialogs;
        dialogs.expectModal(onForm<QPrintPreviewDialog>([&](QPrintPreviewDialog* preview) {
            preview->findChild<QPrintPreviewWidget*>()->print();
            return Mr::Ok;
        }));
        dialogs.expectModal(onForm<PrinterProblemDialog>([&](PrinterProblemDialog* problem) {
            EXPECT_TRUE(problemText(problem).contains("Page 1: \"Edge note\""));
            EXPECT_EQ(offered(problem), PrinterProblemDialog::PrintAnyway);
            return answer;
        }));
        EXPECT_EQ(report->PrintReport(Ll::OptionPreview), 0);
        EXPECT_EQ(printed(), answer == PrinterProblemDialog::PrintAnyway);
    }
}

TEST_F(Printing, ThePrintOptionsNameThePrinterAndLetTheUserChooseAnother)
{
    printers.add("Laser").add("Inkjet", PrinterStatus::Stopped, "media-empty");
    printers.byDefault = "Laser";
    const auto report = driver(true);
    ScriptedDialogs dialogs;
    dialogs.expectModal(onForm<PrintOptionsDialog>([&](PrintOptionsDialog* options) {
        EXPECT_EQ(options->labelPrinter->text(), "Laser: ready");
        EXPECT_EQ(options->medium(), "PRN");
        options->comboMedium->setCurrentIndex(options->comboMedium->findData("PDF"));
        options->buttonChoosePrinter->click();
        EXPECT_EQ(options->labelPrinter->text(), "Inkjet: stopped (media-empty)");
        EXPECT_EQ(options->medium(), "PRN") << "a printer chosen is a printer to print on";
        return Mr::Ok;
    }));
    dialogs.expectModal(onForm<PrinterChoiceDialog>([](PrinterChoiceDialog* choice) {
        QStringList items;
        for (int i = 0; i < choice->comboPrinter->count(); ++i)
            items << choice->comboPrinter->itemText(i);
        EXPECT_EQ(items, QStringList({"Laser: ready", "Inkjet: stopped (media-empty)"}));
        EXPECT_EQ(choice->chosen(), "Laser");
        choice->comboPrinter->setCurrentIndex(1);
        return Mr::Ok;
    }));
    dialogs.expectModal(onForm<PrinterProblemDialog>([](PrinterProblemDialog*) {
        return PrinterProblemDialog::PrintAnyway;
    }));
    EXPECT_EQ(report->PrintReport(0), 0);
    EXPECT_EQ(printers.opened, QStringList{"Inkjet"});
    EXPECT_TRUE(printed());
    ReportProject back;
    ASSERT_EQ(ReportProject::Load(projectFile, back), 0);
    EXPECT_EQ(back.printerName, "") << "the choice holds for the run; the project keeps its own";
}

TEST_F(Printing, WithoutADefaultPrinterTheUserIsAskedAndNoOtherPrinterIsTaken)
{
    struct Case {
        const char* name;
        bool defaultGoesWhileRunning;   // else there is none from the start
        int answer;
        const char* printer;   // "" nowhere
    };
    for (const Case& c : {Case{"none, another chosen", false, PrinterProblemDialog::ChoosePrinter, "Inkjet"},
                          Case{"none, cancelled", false, Mr::Cancel, ""},
                          Case{"removed while running, another chosen", true, PrinterProblemDialog::ChoosePrinter, "Inkjet"},
                          Case{"removed while running, cancelled", true, Mr::Cancel, ""}}) {
        SCOPED_TRACE(c.name);
        printers.queues.clear();
        printers.opened.clear();
        printers.files.clear();
        printers.add("Laser").add("Inkjet");
        printers.byDefault = c.defaultGoesWhileRunning ? "Laser" : "";
        const auto report = driver(true);
        ScriptedDialogs dialogs;
        dialogs.expectModal(onForm<PrintOptionsDialog>([&](PrintOptionsDialog* options) {
            const QString shown = options->labelPrinter->text();
            EXPECT_EQ(shown, c.defaultGoesWhileRunning ? "Laser: ready" : "No printer chosen: there is no default printer.");
            if (c.defaultGoesWhileRunning)
                printers.remove("Laser");
            return Mr::Ok;
        }));
        dialogs.expectModal(onForm<PrinterProblemDialog>([&](PrinterProblemDialog* problem) {
            EXPECT_EQ(problemText(problem), c.defaultGoesWhileRunning
                                                ? "The printer \"Laser\" is not installed any more."
                                                : "There is no default printer. Choose the printer for this report.");
            EXPECT_EQ(offered(problem), PrinterProblemDialog::ChoosePrinter | PrinterProblemDialog::Preview
                                            | PrinterProblemDialog::PdfFile);
            return c.answer;
        }));
        if (c.answer == PrinterProblemDialog::ChoosePrinter)
            dialogs.expectModal(choose("Inkjet"));
        const QString where = QString::fromLatin1(c.printer);
        EXPECT_EQ(report->PrintReport(0), where.isEmpty() ? Ll::UserAborted : 0);
        EXPECT_EQ(printers.opened, where.isEmpty() ? QStringList() : QStringList{where});
        EXPECT_EQ(printed(), !where.isEmpty());
    }
}

TEST_F(Printing, AStoppedOrRefusingPrinterIsNamedBeforeTheJobIsSent)
{
    const QString pdf = dir.file("instead.pdf");
    struct Case {
        const char* name;
        PrinterStatus::Kind kind;
        int answer;
        const char* printer;   // where it was printed; "" nowhere
    };
    for (const Case& c : {Case{"stopped, printed anyway", PrinterStatus::Stopped, PrinterProblemDialog::PrintAnyway, "Laser"},
                          Case{"stopped, previewed", PrinterStatus::Stopped, PrinterProblemDialog::Preview, ""},
                          Case{"refusing, another chosen", PrinterStatus::NotAccepting, PrinterProblemDialog::ChoosePrinter, "Inkjet"},
                          Case{"refusing, a PDF file", PrinterStatus::NotAccepting, PrinterProblemDialog::PdfFile, ""},
                          Case{"refusing, cancelled", PrinterStatus::NotAccepting, Mr::Cancel, ""}}) {
        SCOPED_TRACE(c.name);
        printers.queues.clear();
        printers.opened.clear();
        printers.files.clear();
        printers.add("Laser", c.kind, "Paused by the admin").add("Inkjet");
        printers.byDefault = "Laser";
        const auto report = driver();
        ScriptedDialogs dialogs;
        dialogs.expectModal(onForm<PrinterProblemDialog>([&](PrinterProblemDialog* problem) {
            EXPECT_EQ(problemText(problem),
                      c.kind == PrinterStatus::Stopped
                          ? "The printer \"Laser\" is stopped (Paused by the admin): the report would wait in its "
                            "queue until the printer is started again."
                          : "The printer \"Laser\" does not accept jobs (Paused by the admin): it would refuse the "
                            "report.");
            // A queue that refuses jobs would lose the report: it is not offered.
            EXPECT_EQ(offered(problem) & PrinterProblemDialog::PrintAnyway,
                      c.kind == PrinterStatus::Stopped ? PrinterProblemDialog::PrintAnyway : 0);
            EXPECT_TRUE(printers.opened.isEmpty()) << "before anything goes to the printer";
            return c.answer;
        }));
        bool previewed = false;
        if (c.answer == PrinterProblemDialog::Preview)
            dialogs.expectModal(previewShown(previewed));
        if (c.answer == PrinterProblemDialog::ChoosePrinter)
            dialogs.expectModal(choose("Inkjet"));
        if (c.answer == PrinterProblemDialog::PdfFile)
            dialogs.expectSave(pdf);
        const QString where = QString::fromLatin1(c.printer);
        EXPECT_EQ(report->PrintReport(0), c.answer == Mr::Cancel ? Ll::UserAborted : 0);
        EXPECT_EQ(printed(), !where.isEmpty());
        if (!where.isEmpty()) {
            EXPECT_EQ(printers.opened.last(), where);
        }
        EXPECT_EQ(previewed, c.answer == PrinterProblemDialog::Preview);
        EXPECT_EQ(QFileInfo::exists(pdf), c.answer == PrinterProblemDialog::PdfFile);
        QFile::remove(pdf);
    }
}

TEST(PrinterMargins, TheInkOfEachLineAndRuleIsCheckedWhereItsAlignmentPutsIt)
{
    // A4 portrait, hard margins of 6.35 mm: the printable area runs from 6.35 to 203.65 across and
    // to 290.65 down.
    const ReportFont font;   // 10 points: 4.41 mm a line
    const double wide = TextFit::Width("Right", font);
    ReportPage page;
    const auto text = [&](double x, double y, double width, int align, const QString& lines) {
        page.items.push_back({PageItem::Text, QRectF(x, y, width, 10), lines, font, align});
    };
    text(10, 20, 195, 2, "Right");          // its ink ends at 205: into the margin
    text(10, 30, 195, 0, "Left");           // ends well inside
    text(10, 40, 195, 1, "Centred");        // in the middle
    text(150, 284, 50, 0, "first\nsecond");   // the second line reaches down to 292.8
    text(10, 50, 195, 2, "");               // nothing to print
    page.items.push_back({PageItem::Line, QRectF(QPointF(5, 100), QPointF(100, 100)), {}, font, 0});
    page.items.push_back({PageItem::Line, QRectF(QPointF(10, 110), QPointF(203, 110)), {}, font, 0});
    const auto parts = Printers::UnprintableParts({page}, QSizeF(210, 297), QMarginsF(6.35, 6.35, 6.35, 6.35));
    QStringList found;
    for (const auto& part : parts)
        found << QStringLiteral("%1:%2").arg(part.page).arg(part.text.isEmpty() ? "rule" : part.text);
    EXPECT_EQ(found, QStringList({"1:Right", "1:second", "1:rule"}));
    ASSERT_FALSE(parts.empty());
    EXPECT_NEAR(parts[0].extent.left(), 205 - wide, 1e-9);
    EXPECT_TRUE(Printers::UnprintableParts({page}, QSizeF(210, 297), QMarginsF()).empty())
        << "a printer without hard margins prints it all";
    EXPECT_TRUE(Printers::UnprintableParts({page}, QSizeF(210, 310), QMarginsF(3, 3, 3, 3)).empty());
}

}  // namespace
