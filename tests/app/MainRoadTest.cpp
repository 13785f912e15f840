// The main road through the real main window with every form the program makes: open a picture of
// known discs, analyse it, the record, both grids and the histogram, corrections in the detail view,
// the result file as text and as a workbook, the marked picture, the digests, the about box, the
// report printed to a PDF file and the designer holding the close.
#include "analysis/Picturememory.h"
#include "analysis/Pvimage.h"
#include "analysis/Singleresult.h"
#include "app/About.h"
#include "app/DlgLaenge.h"
#include "app/Gathering.h"
#include "app/Histogram.h"
#include "app/Manualselection.h"
#include "app/Measure.h"
#include "app/Saving.h"
#include "app/Shadlg.h"
#include "platform/IniFile.h"
#include "platform/Services.h"
#include "platform/Workbook.h"
#include "platform/QtDialogs.h"
#include "platform/Widgets.h"
#include "settings/Vxutil_core.h"
#include "report/Report.h"
#include "report/engine/ReportJob.h"
#include "tests/analysis/Openpyxl.h"
#include "tests/app/MainFixture.h"
#include "tests/report/RecordingJob.h"
#include "tests/support/ProgramLock.h"
#include "tests/support/SystemLocale.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <stdexcept>
#include <unistd.h>

namespace {

// While it lives, every report driver gets a recording engine job, whose calls are kept when the
// driver goes.
class RecordedReports {
public:
    RecordedReports()
        : m_previous(TReport::SetJobFactory([this] {
              auto job = std::make_unique<KeptJob>();
              job->kept = &calls;
              job->savedAs = savedAs;
              job->results = answers;
              return job;
          }))
    {
    }
    ~RecordedReports() { TReport::SetJobFactory(m_previous); }
    RecordedReports(const RecordedReports&) = delete;
    RecordedReports& operator=(const RecordedReports&) = delete;

    QStringList calls;
    QString savedAs;                              // the designer's jobs save into this file
    QMap<QString, std::deque<int>> answers;       // what the jobs answer

private:
    struct KeptJob : RecordingJob {
        QStringList* kept = nullptr;
        ~KeptJob() override { *kept = calls; }
    };
    TReport::JobFactory m_previous;
};

class MainRoadTest : public MainFixture {
protected:
    void SetUp() override
    {
        MainFixture::SetUp();
        about = std::make_unique<TAboutBox>();
        AboutBox = about.get();
        detail = std::make_unique<TFormManualSelection>();
        FormManualSelection = detail.get();
        length = std::make_unique<TMeasureDlgForm>();
        MeasureDlgForm = length.get();
        histogram = std::make_unique<TFormHistogram>();
        FormHistogram = histogram.get();
        measure = std::make_unique<TFormMeasure>();
        FormMeasure = measure.get();
        digests = std::make_unique<TFormSHADlg>();
        FormSHADlg = digests.get();
        for (QWidget* form : Forms())
            StartupForms::Register(form);

        picture = dir.file("discs.png");
        ASSERT_TRUE(Discs(120, 90, {{30, 30, 8}, {80, 40, 10}, {50, 70, 6}}).save(picture));
        Start();
        FitRegions(false);
        // Size and brightness, 2 pixels per mm.
        for (int i = 0; i < 22; ++i)
            options->CheckListResults->setChecked(i, i == 0 || i == 5);
        options->CheckBoxUseUnit->setChecked(true);
        options->EditMeasure->setText("2");
        options->ComboBoxMeasureUnit->setCurrentIndex(2);
        options->ComboBoxHistogramKind->setCurrentIndex(0);
        options->RadioGroupSaveKind->setItemIndex(0);
        options->EditResultFile->setText(dir.file("results.txt"));
        options->CheckBoxResultDetail->setChecked(false);
        options->ReadSettingsFromControls();
        window->ExcelProbe = [] { return true; };
    }
    void TearDown() override
    {
        Stop();
        for (QWidget* form : Forms())
            StartupForms::Unregister(form);
        FormSHADlg = nullptr;
        FormMeasure = nullptr;
        FormHistogram = nullptr;
        MeasureDlgForm = nullptr;
        FormManualSelection = nullptr;
        AboutBox = nullptr;
        digests.reset();
        measure.reset();
        histogram.reset();
        length.reset();
        detail.reset();
        about.reset();
        MainFixture::TearDown();
    }
    std::vector<QWidget*> Forms() const
    {
        return {about.get(), detail.get(), length.get(), histogram.get(), measure.get(), digests.get()};
    }

    void OpenAndStart()
    {
        {
            ScriptedDialogs answers;
            answers.expectOpen(picture);
            window->ActionOpen->trigger();
        }
        window->ActionStart->trigger();
        ASSERT_EQ(window->ProgramState, 3);
    }
    // A template of one table column, the objects' status, in the options.
    void UseStatusTemplate()
    {
        options->EditPrintFile->setText(dir.write("objects.lst", R"({
            "format": "Quorbis report project", "version": 1, "type": 2,
            "page": {"size": "A4", "landscape": false, "margins": [15, 15, 15, 15]},
            "table": {"top": 30, "columns": [{"field": "Status", "header": "Status", "width": 30}]}
        })"));
    }
    // "Drucken" to a PDF file chosen in the print options; the text of the PDF.
    QString PrintToPdf(const QString& pdf)
    {
        {
            ScriptedDialogs answers;
            ExpectPrintToPdf(answers, pdf);
            window->ActionPrintResult->trigger();
            EXPECT_EQ(answers.pending(), 0);
        }
        QProcess p;
        p.start("/usr/bin/pdftotext", {"-layout", pdf, "-"});
        EXPECT_TRUE(p.waitForFinished(60000));
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QString Entry(const char* key) const
    {
        const TResultItem* item = window->CurrentResult->FindItem(key);
        return item ? item->Text : QStringLiteral("<none>");
    }
    double Value(const char* key) const
    {
        const TResultItem* item = window->CurrentResult->FindItem(key);
        return item ? item->Value : -12345;
    }
    QStringList Lines(const QString& file) const
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll()).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    }

    std::unique_ptr<TAboutBox> about;
    std::unique_ptr<TFormManualSelection> detail;
    std::unique_ptr<TMeasureDlgForm> length;
    std::unique_ptr<TFormHistogram> histogram;
    std::unique_ptr<TFormMeasure> measure;
    std::unique_ptr<TFormSHADlg> digests;
    QString picture;
};

TEST_F(MainRoadTest, AnalysisFillsTheRecordTheGridsAndTheHistogram)
{
    EXPECT_EQ(detail->CBZoom->currentText(), "100") << "set by the deferred start";
    OpenAndStart();

    QStringList keys;
    for (int i = 0; i < window->CurrentResult->Count() && i < 27; ++i)
        keys << window->CurrentResult->Item(i)->Name;
    EXPECT_EQ(keys, QStringList({"FileName", "Date", "Time", "Count", "ManIncl", "ManExcl", "AreaUnit",
                                 "DensityUnit", "ObjectAreaUnit", "Porosity", "EdgePercent", "SHAFile",
                                 "SHAOptions", "SHAResult", "SizeMeanUnit", "SizeSDUnit", "BrightMean", "BrightSD",
                                 "FilePath", "Unit", "Area", "ObjectArea", "Density", "SizeMean", "SizeSD",
                                 "SizeMedian", "SizeMedianUnit"}));
    EXPECT_EQ(Entry("FileName"), "discs.png");
    EXPECT_EQ(Entry("Count"), "3");
    EXPECT_EQ(Entry("Unit"), "Pixel/mm");
    EXPECT_DOUBLE_EQ(Value("SizeMeanUnit"), Value("SizeMean") / 4);
    EXPECT_DOUBLE_EQ(Value("AreaUnit"), Value("Area") / 4);
    EXPECT_NEAR(Value("SizeMean"), (201 + 317 + 113) / 3.0, 15);
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(Entry("SHAFile"), QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());

    // The grids.
    EXPECT_EQ(window->GlobalGridRows[1]->ValueText, "discs.png");
    EXPECT_EQ(window->GlobalGridRows[4]->ValueText, "3");
    EXPECT_EQ(window->GlobalGridRows[7]->UnitText, "mm²");
    EXPECT_EQ(window->GlobalGridRows[12]->ValueText, Entry("SHAFile").left(8) + "...");
    EXPECT_EQ(window->ResultRowCount, 3);
    EXPECT_EQ(window->ResultGridRows[1]->UnitText, "mm²");
    EXPECT_EQ(window->ResultGridRows[1]->ValueText, GridFormat::Fixed(Value("SizeMeanUnit"), 2));
    EXPECT_NE(window->ResultGridRows[2]->ValueText, " - ");

    // The histogram of the sizes in mm², in the main window and in the histogram window.
    const XYPlot& chart = *window->sp_XYPlotSize;
    ASSERT_GT(chart.barCount(), 0);
    double counted = 0;
    for (double h : chart.barHeights())
        counted += h;
    EXPECT_EQ(counted, 3);
    EXPECT_GT(chart.barLineWidth(), 0);
    EXPECT_TRUE(window->StaticTextHistogramUnitX->text().endsWith("[mm²]"));
    EXPECT_GT(histogram->ValueListEditorHistogram->rowCount(), 0);
    {
        ScriptedDialogs answers;
        answers.expectModal([&](QObject* form) {
            EXPECT_EQ(form, histogram.get());
            EXPECT_EQ(histogram->StatusBar->currentMessage(), picture);
            EXPECT_EQ(histogram->LabelHistogramUnitX->text(), window->StaticTextHistogramUnitX->text());
            EXPECT_EQ(histogram->sp_XYPlotSize->barHeights(), chart.barHeights());
            return Mr::Cancel;
        });
        emit window->sp_XYPlotSize->clicked();
    }

    // Options changed: the displays are cleared, the histogram window too.
    window->ClearResultDisplay();
    EXPECT_EQ(chart.barCount(), 0);
    EXPECT_EQ(histogram->sp_XYPlotSize->barCount(), 0);
    EXPECT_EQ(chart.bottomAxis().Max, 1);
    EXPECT_EQ(chart.leftAxis().Max, 2);
    {
        ScriptedDialogs none;   // not in state 1: no window
        window->ProgramState = 1;
        emit window->sp_XYPlotSize->clicked();
    }
}

// Options applied after an analysis take the histogram's caption away with its bars: it never names a
// feature whose bars are not shown.
TEST_F(MainRoadTest, OptionsAppliedTakeTheHistogramCaptionWithTheBars)
{
    struct Case {
        const char* what;
        std::function<void()> apply;
    };
    const Case cases[] = {
        {"default options loaded", [this] { window->ActionOptLoadDefault->trigger(); }},
        {"options dialog confirmed",
         [this] {
             ScriptedDialogs answers;
             answers.expectModal([](QObject*) { return Mr::Ok; });
             window->ActionOptChange->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FitRegions(false);
        options->ComboBoxHistogramKind->setCurrentIndex(5);
        options->ReadSettingsFromControls();
        OpenAndStart();
        EXPECT_FALSE(window->StaticTextHistogramUnitX->text().isEmpty());
        options->ComboBoxHistogramKind->setCurrentIndex(0);
        c.apply();
        EXPECT_EQ(window->sp_XYPlotSize->barCount(), 0);
        EXPECT_EQ(window->StaticTextHistogramUnitX->text(), "");
    }
}

TEST_F(MainRoadTest, DetailViewCorrectionsChangeTheRecordOnlyWithOk)
{
    OpenAndStart();
    const QByteArray unmarked = window->PictureStreams[1];
    const QByteArray marked = window->PictureStreams[0];
    const QRgb incl = ColorBox::toQColor(options->Colours.ColorAutoIncl).rgb();
    // Whether the left marked stream outlines the disc at (30, 30) in the analysis' colour.
    const auto firstDiscOutlined = [&] {
        const QImage s0 = ImageFromBmp(window->PictureStreams[0]);
        for (int x = 20; x < 40; ++x)
            if (s0.pixel(x, 30) == incl)
                return true;
        return false;
    };
    ASSERT_TRUE(firstDiscOutlined());

    struct Step {
        const char* what;
        int x, y;   // clicked in mode "include / exclude"
        bool ok;
        const char* count;
        const char* manIncl;
        const char* manExcl;
        bool firstOutlined;
    };
    const Step steps[] = {
        {"exclude a disc", 30, 30, true, "2", "0", "1", false},
        {"exclude another, Cancel", 80, 40, false, "2", "0", "1", false},
        {"add an object on empty ground", 105, 80, true, "3", "1", "1", false},
        {"the first disc back", 30, 30, true, "4", "1", "0", true},
    };
    for (const Step& s : steps) {
        const QString digest = Entry("SHAResult");
        ScriptedDialogs answers;
        answers.expectModal([&](QObject* form) {
            EXPECT_EQ(form, detail.get());
            detail->show();
            detail->RadioGroupObject->button(1)->click();
            const double z = detail->Zoom;
            QTest::mouseClick(detail->ImageManuell, Qt::LeftButton, {},
                              QPoint(int(s.x * z + z / 2), int(s.y * z + z / 2)));
            detail->hide();
            return s.ok ? Mr::Ok : Mr::Cancel;
        });
        window->ImageClicked();   // a click on a picture in state 3
        EXPECT_EQ(answers.pending(), 0) << s.what;
        EXPECT_EQ(Entry("Count"), s.count) << s.what;
        EXPECT_EQ(Entry("ManIncl"), s.manIncl) << s.what;
        EXPECT_EQ(Entry("ManExcl"), s.manExcl) << s.what;
        EXPECT_EQ(window->GlobalGridRows[4]->ValueText, s.count) << s.what;
        EXPECT_EQ(Entry("SHAResult") != digest, s.ok) << s.what;
        EXPECT_EQ(firstDiscOutlined(), s.firstOutlined) << s.what;
        EXPECT_EQ(window->PictureStreams[1], unmarked) << s.what;
    }
    EXPECT_NE(window->PictureStreams[0], marked);
}

// "Übernehmen" in the options dialog keeps the analysis with its corrections by hand unless an option
// the analysis reads changed. With no option other than when it opened it is a Cancel: grids,
// histogram, marked pictures and the options' mark stay as they were. Options the analysis does not
// read (result file, features shown, scale) are taken over and the record and grids made anew from the
// kept analysis. An option the analysis reads asks first while there are corrections by hand: OK
// drops the analysis, Cancel keeps it and puts the previous options back.
TEST_F(MainRoadTest, ApplyingOptionsKeepsTheAnalysisAndItsCorrectionsUnlessTheAnalysisChanges)
{
    const QString otherResults = dir.file("andere.txt");
    struct Case {
        const char* what;
        std::function<void(TFormOptions&)> edit;
        int answer;      // to the question about the corrections; 0: not asked
        bool modified;   // the options are marked as changed afterwards
        bool kept;       // the analysis and its correction stay
        const char* message = nullptr;   // a message the edit meets, answered with OK
    };
    const Case cases[] = {
        {"nothing touched", [](TFormOptions&) {}, 0, false, true},
        {"walked through sheets and edits, the dialog moved",
         [](TFormOptions& f) {
             f.ShowControlPage(f.EditMinSize);
             f.ShowControlPage(f.EditMaxSize);
             f.ShowControlPage(f.LabeledEditHistogramMin->edit());
             f.PageControl1->setCurrentWidget(f.TabSheetMarker);
             f.move(f.pos() + QPoint(40, 30));
             f.resize(f.size() + QSize(20, 10));
         },
         0, false, true},
        {"a value changed and changed back",
         [](TFormOptions& f) {
             const QString before = f.EditMinSize->text();
             f.ShowControlPage(f.EditMinSize);
             f.EditMinSize->setText("7");
             f.ShowControlPage(f.EditMaxSize);
             f.EditMinSize->setText(before);
         },
         0, false, true},
        {"a value changed, then Cancel",
         [](TFormOptions& f) {
             f.EditMinSize->setText("7");
             f.BitBtnCancel->click();
         },
         0, false, true},
        {"units without a scale refused by OK, then Cancel",
         [](TFormOptions& f) {
             f.CheckBoxUseUnit->setChecked(true);
             f.EditMeasure->setText("");
             f.BitBtnOk->click();
             f.BitBtnCancel->click();
         },
         0, false, true, "(pixels per unit)"},
        {"only the result file name changed",
         [&](TFormOptions& f) {
             f.PageControl1->setCurrentWidget(f.TabSheetResultSaving);
             f.EditResultFile->setText(otherResults);
         },
         0, true, true},
        {"a feature less shown and another scale",
         [](TFormOptions& f) {
             f.CheckListResults->setChecked(5, false);
             f.EditMeasure->setText("4");
         },
         0, true, true},
        {"a value the analysis reads changed, the corrections dropped",
         [](TFormOptions& f) { f.EditMinSize->setText("7"); }, Mb::IdOk, true, false},
        {"a value the analysis reads changed, Cancel at the question",
         [](TFormOptions& f) { f.EditMinSize->setText("7"); }, Mb::IdCancel, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options->EditMinSize->setText("0");
        options->EditMeasure->setText("2");
        options->CheckListResults->setChecked(5, true);
        options->EditResultFile->setText(dir.file("results.txt"));
        options->ReadSettingsFromControls();
        options->SetOptionsModified(false);
        window->SetStatusPanelText(4, QString());   // no "*" left from the case before
        window->ShowOptionFileName();
        OpenAndStart();
        // A correction by hand: the first disc excluded in the detail view.
        {
            ScriptedDialogs answers;
            answers.expectModal([&](QObject*) {
                detail->show();
                detail->RadioGroupObject->button(1)->click();
                const double z = detail->Zoom;
                QTest::mouseClick(detail->ImageManuell, Qt::LeftButton, {}, QPoint(int(30 * z + z / 2), int(30 * z + z / 2)));
                detail->hide();
                return Mr::Ok;
            });
            window->ActionDetail->trigger();
        }
        ASSERT_EQ(Entry("Count"), "2");
        ASSERT_EQ(Entry("ManExcl"), "1");
        const auto shown = [&] { return GridTexts(*window); };
        const QStringList grids = shown();
        const int objectRows = window->ResultDrawGrid->Model()->rowCount();
        const auto bars = window->sp_XYPlotSize->barHeights();
        ASSERT_FALSE(bars.empty());
        const QString panel4 = window->StatusPanelText(4);
        ASSERT_FALSE(panel4.startsWith('*'));
        const QImage left = window->Image1->Bitmap().copy();
        const QImage right = window->Image2->Bitmap().copy();
        const IniFile optionsBefore = options->TakeSnapshot();

        // The dialog as the program runs it: shown modally, the user's edits, then "Übernehmen".
        {
            ScriptedDialogs answers;
            answers.expectModal([&](QObject* form) -> int {
                auto* dialog = qobject_cast<TFormOptions*>(form);
                EXPECT_EQ(dialog, options.get());
                if (!dialog)
                    return Mr::Cancel;
                QMetaObject::invokeMethod(
                    dialog,
                    [&, dialog] {
                        c.edit(*dialog);
                        if (dialog->isVisible())
                            dialog->BitBtnOk->click();
                        if (dialog->isVisible()) {
                            ADD_FAILURE() << "the dialog stayed open";
                            dialog->reject();
                        }
                    },
                    Qt::QueuedConnection);
                return QtDialogsDetail::ModalResultOf(dialog->exec());
            });
            if (c.message)
                answers.expectBox(QString::fromUtf8(c.message));
            if (c.answer)
                answers.expectBox("corrections by hand (1)", c.answer);
            window->ActionOptChange->trigger();
            EXPECT_EQ(answers.pending(), 0);
        }
        EXPECT_EQ(options->OptionsModified, c.modified);
        EXPECT_EQ(window->StatusPanelText(4).startsWith('*'), c.modified) << window->StatusPanelText(4).toStdString();
        if (!c.kept) {
            EXPECT_EQ(window->ProgramState, 1);
            EXPECT_EQ(Entry("Count"), "");
            EXPECT_EQ(window->sp_XYPlotSize->barCount(), 0);
            EXPECT_NE(shown(), grids);
            EXPECT_EQ(options->MinSize, 7);
        } else {
            EXPECT_EQ(window->ProgramState, 3);
            EXPECT_TRUE(window->ActionDetail->isEnabled());
            EXPECT_TRUE(window->ActionPrintResult->isEnabled());
            EXPECT_TRUE(window->ImageClickOpensDetail());
            EXPECT_EQ(Entry("Count"), "2");
            EXPECT_EQ(Entry("ManExcl"), "1");
            EXPECT_EQ(window->AnalysisImage->SingleResult->GetIncludedCount(), 2);
            EXPECT_EQ(window->GlobalGridRows[4]->ValueText, "2");
            EXPECT_EQ(options->MinSize, 0);
            EXPECT_EQ(options->EditMinSize->text(), "0");
            // The views show the marked pictures of the analysis as they were.
            EXPECT_EQ(window->Image1->Bitmap(), left);
            EXPECT_EQ(window->Image2->Bitmap(), right);
            if (!c.modified) {
                EXPECT_EQ(shown(), grids);
                EXPECT_EQ(window->sp_XYPlotSize->barHeights(), bars);
                EXPECT_EQ(window->StatusPanelText(4), panel4);
                IniFile now = options->TakeSnapshot();
                for (const QString& key : optionsBefore.readSection("FormOptions"))
                    if (!key.startsWith("FormOptions"))   // the dialog's place and size: no option
                        EXPECT_EQ(now.readString("FormOptions", key, "-"),
                                  optionsBefore.readString("FormOptions", key, ""))
                            << key.toStdString();
            } else {
                // The record is that of the options now in force.
                EXPECT_EQ(Entry("SHAOptions"), OptionsDigest(*options));
                EXPECT_EQ(window->ResultDrawGrid->Model()->rowCount(),
                          options->CheckListResults->checked(5) ? objectRows : objectRows - 1);
            }
        }
        if (c.kept && options->EditResultFile->text() == otherResults) {
            // The results go into the new file, with the correction.
            window->ActionSaveResult->trigger();
            const QStringList lines = Lines(otherResults);
            ASSERT_EQ(lines.size(), 2);
            const QStringList keys = lines[0].split('\t');
            const QStringList values = lines[1].split('\t');
            ASSERT_EQ(values.size(), keys.size());
            EXPECT_EQ(values[keys.indexOf("ManExcl")], "1");
            EXPECT_EQ(values[keys.indexOf("Count")], "2");
        }
        // Closing asks about the options only when they changed.
        {
            ScriptedDialogs answers;
            if (c.modified)
                answers.expectBox(Mb::IdCancel);
            bool canClose = true;
            window->FormCloseQuery(canClose);
            EXPECT_EQ(canClose, !c.modified);
            EXPECT_EQ(answers.pending(), 0);
        }
    }
}

TEST_F(MainRoadTest, SavingResultsAndTheMarkedPicture)
{
    OpenAndStart();
    // Text: a header of the 83 names, then one line per save.
    window->ActionSaveResult->trigger();
    EXPECT_EQ(window->ProgramState, 3);
    window->ActionSaveResult->trigger();
    const QStringList lines = Lines(dir.file("results.txt"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].split('\t'), SavedRecordKeys());
    EXPECT_EQ(SavedRecordKeys().size(), 83);
    const QStringList values = lines[1].split('\t');
    ASSERT_EQ(values.size(), 83);
    EXPECT_EQ(values[1], "discs.png");
    EXPECT_EQ(values[3], "mm");
    EXPECT_EQ(values[4], "3");

    // Workbook: read back by the independent reader.
    options->RadioGroupSaveKind->setItemIndex(1);
    options->EditResultFile->setText(dir.file("results.xlsx"));
    options->ReadSettingsFromControls();
    window->ActionSaveResult->trigger();
    QString error;
    const QJsonObject book = openpyxl::Read(dir.file("results.xlsx"), false, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QStringList header;
    QString fileName;
    for (const QJsonValue& v : book["cells"].toObject()["Tabelle1"].toArray()) {
        const QJsonArray cell = v.toArray();
        if (cell[0].toInt() == 1)
            header << cell[3].toString();
        if (cell[0].toInt() == 2 && cell[1].toInt() == 2)
            fileName = cell[3].toString();
    }
    EXPECT_EQ(header, SavedRecordKeys());
    EXPECT_EQ(fileName, "discs.png");
    // The counts, kept as texts in the record, are numbers in the workbook, so that its sums count them.
    EXPECT_EQ(openpyxl::Cell(book, "Tabelle1", 2, 5), (QJsonArray{"n", 3}));

    // The marked picture: JPEG and BMP by the extension in any case; ".jpeg" is refused.
    struct Case {
        const char* name;
        bool written;
    };
    for (const Case& c : {Case{"marked.JPG", true}, Case{"marked.bmp", true}, Case{"marked.jpeg", false}}) {
        ScriptedDialogs answers;
        answers.expectSave(dir.file(c.name));
        if (!c.written)
            answers.expectBox(c.name);
        window->ActionSaveImage->trigger();
        EXPECT_EQ(answers.pending(), 0) << c.name;
        EXPECT_EQ(QFile::exists(dir.file(c.name)), c.written) << c.name;
        if (c.written) {
            EXPECT_EQ(QImage(dir.file(c.name)).size(), QSize(120, 90)) << c.name;
        }
    }

    // The save runs in state 4 and leaves it on every way out, also when the save throws.
    window->ExcelProbe = [this]() -> bool {
        EXPECT_EQ(window->ProgramState, 4);
        EXPECT_FALSE(window->ActionSaveResult->isEnabled());
        throw std::runtime_error("workbook layer broken");
    };
    {
        ScriptedDialogs answers;
        answers.expectBox("workbook layer broken");
        window->ActionSaveResult->trigger();
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_EQ(window->ProgramState, 3);
    EXPECT_TRUE(window->ActionSaveResult->isEnabled());
    EXPECT_TRUE(window->ActionDetail->isEnabled());
}

// A result workbook open in another program (its lock file beside it) is left alone, saying so once,
// from the language file, with who holds it since when; the result stays in the window, and saving it
// again once the workbook was closed there appends it.
TEST_F(MainRoadTest, AWorkbookOpenInAnotherProgramIsLeftAloneUntilItIsClosed)
{
    OpenAndStart();
    const QString file = dir.file("offen.xlsx");
    options->RadioGroupSaveKind->setItemIndex(1);
    options->EditResultFile->setText(file);
    options->ReadSettingsFromControls();
    window->ActionSaveResult->trigger();
    ASSERT_TRUE(QFile::exists(file));
    const QString lock = dir.file(".~lock.offen.xlsx#");
    {
        QFile f(lock);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(",jemand,rechner,15.12.2026 10:00,file:///home/jemand/.config/libreoffice/4;\n");
    }
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    {
        ScriptedDialogs answers;
        const QString locked = QStringLiteral("The workbook \"%1\" is held by another program: jemand (rechner) has had "
                                              "it open since 15.12.2026 10:00 (lock file \"%2\"). Close it there first; if "
                                              "that program no longer runs, the lock file may be deleted. Nothing was "
                                              "written; save again afterwards.").arg(file, lock);
        // One box: the program's own message, saying why below it.
        answers.expectBox(QStringLiteral("Cannot save as '%1'!\n\n").arg(file) + locked);
        window->ActionSaveResult->trigger();
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(answers.boxes().size(), 1u);
    }
    EXPECT_EQ(window->ProgramState, 3);
    EXPECT_TRUE(window->ActionSaveResult->isEnabled());
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before);
    saved.close();

    ASSERT_TRUE(QFile::remove(lock));
    window->ActionSaveResult->trigger();
    QString error;
    const QJsonObject book = openpyxl::Read(file, false, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(book["max_row"].toObject()["Tabelle1"].toInt(), 3);
    EXPECT_EQ(openpyxl::Cell(book, "Tabelle1", 3, 2), (QJsonArray{"s", "discs.png"}));
}

// A save of both workbooks is one save: a refusal of either writes neither, in one box that says which
// file and why (a result workbook without the sheet written into names its sheets and what to do; a
// detail workbook held by another program names who holds it); saving again once the cause is gone
// writes every row exactly once.
TEST_F(MainRoadTest, ARefusedWorkbookSaveWritesNeitherFileAndSavingAgainWritesEveryRowOnce)
{
    OpenAndStart();
    const QString result = dir.file("ergebnis.xlsx");
    const QString detailFile = dir.file("detail.xlsx");
    options->RadioGroupSaveKind->setItemIndex(1);
    options->EditResultFile->setText(result);
    options->EditResultFileDetail->setText(detailFile);
    options->CheckBoxResultDetail->setChecked(true);
    options->ReadSettingsFromControls();
    const auto rows = [](const QString& file) {
        return openpyxl::Read(file)["max_row"].toObject()["Tabelle1"].toInt();
    };
    const auto bytes = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString noneWritten = QStringLiteral("\n\nNothing was written into either file.");

    // The result workbook has only a sheet "Sheet", as openpyxl and an English LibreOffice name it.
    {
        auto book = Workbook::Create("Sheet");
        ASSERT_TRUE(book->SetCell(0, 1, 1, QStringLiteral("Notiz")));
        ASSERT_TRUE(book->Save(result));
    }
    QByteArray before = bytes(result);
    {
        ScriptedDialogs answers;
        answers.expectBox(QStringLiteral("Cannot save as '%1'!\n\nThe workbook \"%1\" has no sheet \"Tabelle1\"; the "
                                         "program writes the results into that sheet. The workbook has the sheets: "
                                         "\"Sheet\". Rename one of them to \"Tabelle1\" (or give another file in the "
                                         "options). Nothing was written.").arg(result) + noneWritten);
        window->ActionSaveResult->trigger();
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(answers.boxes().size(), 1u);
    }
    EXPECT_EQ(bytes(result), before);
    EXPECT_FALSE(QFileInfo::exists(detailFile));
    {
        auto book = Workbook::Create("Tabelle1");
        ASSERT_TRUE(book->Save(result));
    }
    {
        ScriptedDialogs none;
        window->ActionSaveResult->trigger();
    }
    EXPECT_EQ(rows(result), 2);
    const int objects = rows(detailFile) - 1;
    ASSERT_GT(objects, 0);

    // The detail workbook held by another program: the result workbook is not written either.
    const QString lock = dir.write(".~lock.detail.xlsx#", ",jemand,rechner,15.12.2026 10:00,file:///home/jemand/.config/libreoffice/4;");
    before = bytes(result);
    const QByteArray detailBefore = bytes(detailFile);
    {
        ScriptedDialogs answers;
        answers.expectBox(QStringLiteral("Cannot save as '%1'!\n\nThe workbook \"%1\" is held by another program: jemand "
                                         "(rechner)").arg(detailFile));
        window->ActionSaveResult->trigger();
        EXPECT_EQ(answers.pending(), 0);
        ASSERT_EQ(answers.boxes().size(), 1u);
        EXPECT_TRUE(answers.boxes()[0].text.endsWith(noneWritten));
    }
    EXPECT_EQ(bytes(result), before);
    EXPECT_EQ(bytes(detailFile), detailBefore);
    ASSERT_TRUE(QFile::remove(lock));
    {
        ScriptedDialogs none;
        window->ActionSaveResult->trigger();
    }
    EXPECT_EQ(rows(result), 3);
    EXPECT_EQ(rows(detailFile), 1 + 2 * objects);
}

// A save that finds another save of the workbook running waits for it in a box with the wait and a
// cancel button, the window repainting meanwhile; cancelling writes nothing and says so once.
TEST_F(MainRoadTest, AWaitForAnotherSaveShowsABoxThatCancels)
{
    OpenAndStart();
    const QString file = dir.file("geteilt.xlsx");
    options->RadioGroupSaveKind->setItemIndex(1);
    options->EditResultFile->setText(file);
    options->ReadSettingsFromControls();
    // A save of this computer that runs: the process is this test's parent.
    const qint64 parent = ::getppid();
    const QByteArray held = ProgramLock(QSysInfo::machineHostName(), parent, ProcessStartOf(parent), BootIdOfThisComputer());
    const QString lock = dir.write(".~lock.geteilt.xlsx#", held);
    int pumped = 0;
    QString shown;
    Services::SetPumpHandler([&] {
        QCoreApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QLatin1String("WorkbookWaitBox") || !w->isVisible())
                continue;
            shown = w->findChild<QLabel*>()->text();
            auto* cancel = w->findChild<QPushButton*>("ButtonCancel");
            ASSERT_TRUE(cancel);
            EXPECT_EQ(cancel->text(), "Cancel");
            if (++pumped == 3)
                QTest::mouseClick(cancel, Qt::LeftButton);
        }
    });
    {
        ScriptedDialogs answers;
        answers.expectBox(QStringLiteral("Cannot save as '%1'!\n\nThe wait for the workbook \"%1\" was cancelled. Nothing "
                                         "was written; save again later.").arg(file));
        window->ActionSaveResult->trigger();
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(answers.boxes().size(), 1u);
    }
    Services::SetPumpHandler({});
    EXPECT_GE(pumped, 3);
    EXPECT_EQ(shown, QStringLiteral("The workbook \"%1\" is being saved by Kollegin (%2) right now. The save waits until "
                                    "that save has ended.").arg(file, QSysInfo::machineHostName()));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(dir.read(".~lock.geteilt.xlsx#"), held);
    EXPECT_EQ(window->ProgramState, 3);
}

// Result files, the detail file and the report template given as Windows paths (or in a folder that does
// not exist) are refused with a message naming them: nothing is written, least of all a file named
// after the whole text in the current folder.
TEST_F(MainRoadTest, FilesTheOptionsNameWithWindowsPathsAreRefusedAndNothingIsWritten)
{
    OpenAndStart();
    TestDir current;
    struct CurrentFolder {
        QString previous = QDir::currentPath();
        ~CurrentFolder() { QDir::setCurrent(previous); }
    } restore;
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    const QString refused = QStringLiteral("These paths cannot be used as file names here; nothing was written. "
                                           "Please give paths of this computer in the options:\n\n");
    const QString drive = QString::fromUtf8("C:\\Messungen\\Größe_µm\\Ergebnis.xlsx");
    const QString unc = QString::fromUtf8("\\\\server\\share\\Müller\\Detail.txt");
    const QString missing = dir.file("kein/Ordner/Ergebnis.txt");
    struct Case {
        const char* name;
        int kind;
        QString result;
        QString detail;
        QString message;
    } cases[] = {
        {"workbook under a drive letter", 1, drive, {}, drive + " (a Windows path)"},
        {"text file under a UNC path", 0, unc, {}, unc + " (a Windows path)"},
        {"detail file under a UNC path", 0, dir.file("results.txt"), unc, unc + " (a Windows path)"},
        {"both, one in a missing folder", 1, missing, drive,
         missing + " (the folder " + dir.file("kein/Ordner") + " does not exist)\n" + drive + " (a Windows path)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options->RadioGroupSaveKind->setItemIndex(c.kind);
        options->EditResultFile->setText(c.result);
        options->EditResultFileDetail->setText(c.detail);
        options->CheckBoxResultDetail->setChecked(!c.detail.isEmpty());
        options->ReadSettingsFromControls();
        window->ExcelProbe = [] {
            ADD_FAILURE() << "the workbook layer was started";
            return true;
        };
        ScriptedDialogs answers;
        answers.expectBox(refused + c.message);
        window->ActionSaveResult->trigger();
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(answers.boxes().size(), 1u);
        EXPECT_EQ(window->ProgramState, 3);
        EXPECT_TRUE(QDir(current.path()).isEmpty()) << QDir(current.path()).entryList().join(' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.file("results.txt")));
        EXPECT_FALSE(QFileInfo::exists(dir.file("kein")));
    }

    // Printing and the designer with a report template under a Windows path: refused before the report
    // library asks anything.
    const QString report = QStringLiteral("C:\\Vorlagen\\PVReport.lst");
    options->EditPrintFile->setText(report);
    for (QAction* action : {window->ActionPrintResult, window->MOptManuscript}) {
        ScriptedDialogs answers;
        answers.expectBox(refused + report + " (a Windows path)");
        action->trigger();
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(window->ProgramState, 3);
    }
    EXPECT_TRUE(QDir(current.path()).isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList({"*Vorlagen*"}).isEmpty());
}

// Saving the per-object file counts the objects on the progress bar; afterwards the bar has its range
// of 0 to 100 again, with as many objects as with none (where a maximum of 0 would show it busy).
TEST_F(MainRoadTest, SavingTheObjectFileLeavesTheProgressBarsRange)
{
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "no object" : "three objects");
        if (empty) {
            ASSERT_TRUE(Discs(120, 90, {}).save(picture));
        }
        // The check box asks for a file when its edit is empty.
        options->EditResultFileDetail->setText(dir.file(empty ? "none.txt" : "objects.txt"));
        options->CheckBoxResultDetail->setChecked(true);
        options->ReadSettingsFromControls();
        OpenAndStart();
        window->ActionSaveResult->trigger();
        EXPECT_EQ(window->ProgramState, 3);
        EXPECT_EQ(QFile::exists(options->ResultFileDetail), !empty);
        EXPECT_EQ(window->ProgressBar->minimum(), 0);
        EXPECT_EQ(window->ProgressBar->maximum(), 100);
        EXPECT_EQ(window->ProgressBar->value(), 0);
    }
}

TEST_F(MainRoadTest, DigestsAboutBoxAndScaleWindow)
{
    OpenAndStart();
    {
        ScriptedDialogs answers;
        answers.expectModal([&](QObject* form) {
            EXPECT_EQ(form, digests.get());
            EXPECT_EQ(digests->EditSHAFile->text(), Entry("SHAFile"));
            EXPECT_EQ(digests->EditSHAOptions->text(), Entry("SHAOptions"));
            EXPECT_EQ(digests->EditSHAResult->text(), Entry("SHAResult"));
            for (const QLineEdit* e : {digests->EditSHAFile, digests->EditSHAOptions, digests->EditSHAResult})
                EXPECT_EQ(e->text().size(), 64);
            return Mr::Ok;
        });
        answers.expectModal([&](QObject* form) {
            EXPECT_EQ(form, about.get());
            return Mr::Ok;
        });
        window->ActionSHA->trigger();
        window->ActionInfo->trigger();
        EXPECT_EQ(answers.pending(), 0);
    }
    // The options dialog's scale button opens the scale window on the working bitmap.
    {
        ScriptedDialogs answers;
        answers.expectModal([&](QObject* form) {
            EXPECT_EQ(form, measure.get());
            EXPECT_EQ(measure->PicturePath, picture);
            EXPECT_EQ(measure->EditMeasure->text(), "2");
            EXPECT_EQ(measure->ComboBoxMeasureUnit->currentIndex(), 2);
            measure->EditMeasure->setText("20.00");
            measure->ComboBoxMeasureUnit->setCurrentIndex(3);
            return Mr::Ok;
        });
        answers.expectModal([&](QObject*) {
            measure->EditMeasure->setText("99");
            return Mr::Cancel;
        });
        options->ButtonMeasure->click();
        EXPECT_EQ(options->EditMeasure->text(), "20.00");
        EXPECT_EQ(options->ComboBoxMeasureUnit->currentIndex(), 3);
        options->ButtonMeasure->click();
        EXPECT_EQ(options->EditMeasure->text(), "20.00") << "Cancel keeps the scale";
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_EQ(options->Host().LanguageFile(), window->LanguageFile);
}

// A value shown in a grid is the record's value to the digits it shows: rounded there, no zero that is
// not its digit, the exponent form only for a whole part of more than five digits.
void ExpectShownToItsDigits(const QString& shown, double value, int decimals, const QString& what)
{
    SCOPED_TRACE(what.toStdString() + ": " + shown.toStdString());
    const QLocale locale;
    const QString text = shown.trimmed();
    bool ok = false;
    const double number = locale.toDouble(QString(text).replace(u'E', u'e'), &ok);
    ASSERT_TRUE(ok);
    if (text.contains(u'E')) {
        // "1.2346E+06": five significant digits (three for a value below 0.01).
        const int digits = static_cast<int>(text.indexOf(u'E') - 1 - (value < 0 ? 1 : 0));
        EXPECT_TRUE(std::fabs(value) >= 99999.5 || std::fabs(value) < 0.01);
        EXPECT_LE(std::fabs(number - value), std::fabs(value) * 0.5 * std::pow(10.0, 1 - digits) * 1.000001);
        return;
    }
    const qsizetype point = text.indexOf(locale.decimalPoint());
    EXPECT_EQ(point < 0 ? 0 : text.size() - point - 1, decimals);
    EXPECT_LE(std::fabs(number - value), 0.5 * std::pow(10.0, -decimals) * 1.000001 + std::fabs(value) * 1e-15);
}

// A scale drawn in the scale window over a line of known length (the length dialog refusing 0 first)
// reaches the options' field with six significant digits and the analysis from there; the grids then
// show the record's values to their digits, also with a scale that makes areas of millions.
TEST_F(MainRoadTest, ADrawnScaleReachesTheAnalysisAndTheGridsShowTheRecordsValues)
{
    for (int i = 0; i < 22; ++i)
        options->CheckListResults->setChecked(i, true);
    OpenAndStart();
    {
        ScriptedDialogs answers;
        answers.expectModal([&](QObject* form) {
            EXPECT_EQ(form, measure.get());
            measure->show();
            measure->Timer1Timer();   // what the window's timer does once it shows
            answers.expectModal([&](QObject* dialog) {
                EXPECT_EQ(dialog, length.get());
                length->show();
                EXPECT_EQ(length->LabelPixel->text(), QLocale().toString(110.0, 'f', 2));
                answers.expectBox(QStringLiteral("Not a valid floating-point number"));
                length->EditLaenge->setText("0");
                length->BitBtn1->click();
                EXPECT_TRUE(length->isVisible()) << "0 is refused";
                length->EditLaenge->setText("2300");
                length->ComboBoxMeasureUnit->setCurrentIndex(1);
                length->BitBtn1->click();
                return length->result() == QDialog::Accepted ? Mr::Ok : Mr::Cancel;
            });
            QTest::mousePress(measure->ImageMess, Qt::LeftButton, Qt::NoModifier, QPoint(5, 20));
            QTest::mouseMove(measure->ImageMess, QPoint(60, 20));
            QTest::mouseRelease(measure->ImageMess, Qt::LeftButton, Qt::NoModifier, QPoint(115, 20));
            measure->BitBtnOk->click();
            return measure->result() == QDialog::Accepted ? Mr::Ok : Mr::Cancel;
        });
        options->ButtonMeasure->click();
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_EQ(options->EditMeasure->text(), QLocale().toString(0.0478261, 'f', 7));
    EXPECT_EQ(options->ComboBoxMeasureUnit->currentIndex(), 1);

    for (const char* scale : {"drawn", "0.0137 pixel per mm"}) {
        SCOPED_TRACE(scale);
        if (QString(scale) != "drawn")
            options->EditMeasure->setText(QLocale().toString(0.0137));
        ScriptedDialogs none;
        options->ReadSettingsFromControls();
        window->ActionStart->trigger();
        ASSERT_EQ(window->ProgramState, 3);
        const double s = TFormOptions::ParseFloat(options->EditMeasure->text(), false);
        if (QString(scale) == "drawn") {
            EXPECT_NEAR(options->Measure * 2300 / 110, 1.0, 1e-6) << "the scale to six digits";
        }
        EXPECT_NEAR(Value("SizeMeanUnit"), Value("SizeMean") / (s * s), Value("SizeMean") / (s * s) * 1e-12);
        int shown = 0;
        for (int i = 14; i < window->CurrentResult->Count(); ++i) {
            const TResultItem* item = window->CurrentResult->Item(i);
            if (item->GridRow <= 0 || item->Text.isEmpty() || item->Text == "-1")
                continue;
            const TGridResult& row = *window->ResultGridRows[std::size_t(item->GridRow)];
            ExpectShownToItsDigits(item->IsSecondary ? row.SecondText : row.ValueText, item->Value, 2, item->Name);
            ++shown;
        }
        EXPECT_GE(shown, 22) << "every checked feature's mean";
        for (int i = 0; i < 14; ++i) {
            const TResultItem* item = window->CurrentResult->Item(i);
            const QStringList texts = {"FileName", "Date", "Time", "SHAFile", "SHAOptions", "SHAResult"};
            if (item->GridRow > 0 && !item->Text.isEmpty() && !texts.contains(item->Name))
                ExpectShownToItsDigits(window->GlobalGridRows[std::size_t(item->GridRow)]->ValueText, item->Value,
                                       item->Decimals, item->Name);
        }
    }
}

TEST_F(MainRoadTest, PrintToPdfTemplateWithoutDataAndTheDesignerHoldsTheClose)
{
    const QString project = dir.write("objects.lst", R"({
        "format": "Quorbis report project", "version": 1, "type": 2,
        "page": {"size": "A4", "landscape": false, "margins": [15, 15, 15, 15]},
        "texts": [{"x": 15, "y": 15, "width": 180, "height": 8, "text": "Picture {FileName}: {Count} objects"}],
        "table": {"top": 30, "columns": [{"field": "Status", "header": "Status", "width": 30},
                                         {"field": "Unit", "header": "Unit", "width": 30}]}
    })");
    options->EditPrintFile->setText(project);
    {
        ScriptedDialogs answers;
        answers.expectOpen(picture);
        window->ActionOpen->trigger();
    }
    // No analysis: nothing to print.
    {
        ScriptedDialogs answers;
        answers.expectBox("There is no data to print");
        window->MOptManuscriptClick();
        EXPECT_EQ(answers.pending(), 0);
    }
    window->ActionStart->trigger();
    ASSERT_EQ(window->ProgramState, 3);

    // Printed to a PDF file chosen in the print options.
    const QString text = PrintToPdf(dir.file("report.pdf"));
    EXPECT_TRUE(text.contains("Picture discs.png: 3 objects")) << text.toStdString();
    EXPECT_EQ(text.count("Auto"), 3) << text.toStdString();
    EXPECT_TRUE(text.contains("mm")) << text.toStdString();

    // The designer window holds the close while it is open.
    {
        ScriptedDialogs answers;
        answers.expectModal([&](QObject* form) {
            auto* designer = qobject_cast<QWidget*>(form);
            designer->show();
            EXPECT_EQ(window->ReportDesignerWindow.data(), designer);
            bool canClose = true;
            window->FormCloseQuery(canClose);
            EXPECT_FALSE(canClose);
            EXPECT_EQ(TFormMain::ReportDesignerFound, 1);
            designer->hide();
            return Mr::Cancel;
        });
        window->MOptManuscript->trigger();
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_EQ(window->ReportDesignerWindow.data(), nullptr);
    options->SetOptionsModified(false);
    bool canClose = false;
    window->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
}

TEST_F(MainRoadTest, WhileAReportRunsTheCommandsAreOffAndTheWindowStaysOpen)
{
    UseStatusTemplate();
    OpenAndStart();
    const TAnalysisImage* analysis = window->AnalysisImage.get();
    QAction* const commands[] = {window->ActionOpen,      window->ActionStart,       window->ActionOptChange,
                                 window->ActionOptLoad,   window->ActionDetail,      window->ActionSaveResult,
                                 window->ActionSaveImage, window->ActionPrintResult, window->MOptManuscript,
                                 window->ActionSHA};
    // What the user can reach while the report runs: every command is off, Ctrl+A and loading the
    // default options change nothing, and the window refuses to close.
    int checks = 0;
    const auto checkHeld = [&](const char* where) {
        SCOPED_TRACE(where);
        ++checks;
        EXPECT_EQ(window->ProgramState, 4);
        for (QAction* command : commands)
            EXPECT_FALSE(command->isEnabled()) << command->objectName().toStdString();
        window->ActionStart->trigger();
        window->ActionOptLoadDefault->trigger();
        EXPECT_EQ(window->ProgramState, 4);
        EXPECT_EQ(window->AnalysisImage.get(), analysis) << "no analysis ran inside the report";
        EXPECT_FALSE(window->close());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the dialogs keep the normal cursor";
    };
    const auto checkFree = [&] {
        EXPECT_EQ(window->ProgramState, 3);
        for (QAction* command : commands)
            EXPECT_TRUE(command->isEnabled()) << command->objectName().toStdString();
    };
    // Printed to PDF: held in the print options and in the print's own event pumping, where the
    // progress box keeps every other window from input.
    bool progressModal = false;
    {
        ScriptedDialogs answers;
        answers.expectModal([&](QObject* form) {
            checkHeld("print options");
            QTimer::singleShot(0, window.get(), [&] {
                checkHeld("printing");
                auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
                progressModal = box && box->isVisible();
            });
            auto* medium = form->findChild<QComboBox*>("ComboBoxMedium");
            medium->setCurrentIndex(medium->findData("PDF"));
            return Mr::Ok;
        });
        answers.expectSave(dir.file("report.pdf"));
        window->ActionPrintResult->trigger();
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_EQ(checks, 2);
    EXPECT_TRUE(progressModal) << "the progress box is modal";
    EXPECT_TRUE(QFile::exists(dir.file("report.pdf")));
    checkFree();

    // A print that fails, or that the user cancels, and the designer, give the window back as well.
    {
        ScriptedDialogs answers;
        answers.expectModal([&](QObject* form) {
            auto* medium = form->findChild<QComboBox*>("ComboBoxMedium");
            medium->setCurrentIndex(medium->findData("PDF"));
            return Mr::Ok;
        });
        answers.expectSave(dir.file("missing/report.pdf"));
        answers.expectBox("-47");
        answers.expectModal([&](QObject*) {
            checkHeld("cancelled print options");
            return Mr::Cancel;
        });
        answers.expectModal([&](QObject*) {
            checkHeld("designer");
            return Mr::Cancel;
        });
        window->ActionPrintResult->trigger();
        checkFree();
        window->ActionPrintResult->trigger();
        checkFree();
        window->MOptManuscript->trigger();
        checkFree();
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_EQ(checks, 4);
    options->SetOptionsModified(false);
    bool canClose = false;
    window->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
}

// A print that cannot get the memory it needs says so, and that closing other programs helps: before
// anything is asked where the need can be told, else when memory ran out; the file chosen keeps what
// it held, and the window its analysis.
TEST_F(MainRoadTest, APrintWithoutTheMemoryItNeedsSaysSoAndTheWindowKeepsItsAnalysis)
{
    UseStatusTemplate();
    OpenAndStart();
    const TAnalysisImage* analysis = window->AnalysisImage.get();
    const QString pdf = dir.write("report.pdf", "the report printed yesterday");
    const auto windowKept = [&] {
        EXPECT_EQ(window->ProgramState, 3);
        EXPECT_EQ(window->AnalysisImage.get(), analysis);
        EXPECT_TRUE(window->ActionPrintResult->isEnabled());
        EXPECT_EQ(Entry("Count"), "3");
        EXPECT_EQ(dir.read("report.pdf"), QByteArray("the report printed yesterday"));
        EXPECT_EQ(QDir(dir.path()).entryList({"*.pdf*", "report*"}, QDir::Files), QStringList{"report.pdf"});
    };
    struct Restore {
        ~Restore()
        {
            Services::SetAvailableMemoryForTesting(-1);
            ReportJob::FailOutputForTesting(0);
        }
    } restore;

    // Known before: nothing is asked, nothing laid out.
    Services::SetAvailableMemoryForTesting(1024);
    {
        ScriptedDialogs answers;
        answers.expectBox("The report needs about 1 MB of memory, but only 0 MB are free. Close other programs and "
                          "print again.");
        window->ActionPrintResult->trigger();
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_FALSE(answers.texts().join(' ').contains("Pixel")) << "never the picture";
    }
    windowKept();
    Services::SetAvailableMemoryForTesting(-1);

    // Run out of while the PDF file is written.
    ReportJob::FailOutputForTesting(1);
    {
        ScriptedDialogs answers;
        answers.expectModal([&](QObject* form) {
            auto* medium = form->findChild<QComboBox*>("ComboBoxMedium");
            medium->setCurrentIndex(medium->findData("PDF"));
            return Mr::Ok;
        });
        answers.expectSave(pdf);
        answers.expectBox("The report needs more memory than is free. Close other programs and print again.");
        window->ActionPrintResult->trigger();
        EXPECT_EQ(answers.pending(), 0);
        ASSERT_EQ(answers.texts().size(), 1);
        EXPECT_TRUE(answers.texts()[0].startsWith("Internal Report Error: -102 LL_ERR_NO_MEMORY"));
    }
    windowKept();
}

TEST_F(MainRoadTest, ReportCommandsHandTheRecordAndTheTableToTheReportLibrary)
{
    RecordedReports recorded;
    QStringList& calls = recorded.calls;
    const QString project = dir.write("objects.lst", "{}");
    options->EditPrintFile->setText(project);
    OpenAndStart();

    // Printing: the template of the options, the print options, the record as variables and one
    // table line per object of the report table.
    window->ActionPrintResult->trigger();
    EXPECT_TRUE(calls.filter("LlSelectFileDlg").isEmpty()) << "the template exists";
    EXPECT_EQ(calls.filter("LlPrintWithBoxStart(").value(0).section('|', 0, 1),
              "LlPrintWithBoxStart(" + QString::number(Ll::ProjectList) + "|" + project);
    EXPECT_EQ(calls.filter("LlPrintOptionsDialog(").size(), 1);
    EXPECT_TRUE(calls.contains("LlDefineVariableExt(FileName|discs.png|text)"));
    EXPECT_TRUE(calls.contains("LlDefineVariableExt(SHAResult|" + Entry("SHAResult") + "|text)"));
    EXPECT_TRUE(calls.contains("LlDefineVariableExt(Count|3|number)"));
    QStringList fields;
    for (const QString& call : calls.filter("LlDefineFieldExt(")) {
        const QString name = call.section('(', 1).section('|', 0, 0);
        if (!fields.contains(name))
            fields << name;
    }
    EXPECT_EQ(fields.size(), 29);
    EXPECT_EQ(fields.mid(0, 8), QStringList({"DateTime", "FileName", "FilePath", "Status", "X", "Y", "Unit", "Size"}));
    EXPECT_EQ(calls.filter("LlDefineFieldExt(Status|Auto|").size(), 4) << "the first row defined, then the 3 lines";
    EXPECT_EQ(calls.filter("LlDefineFieldExt(Unit|mm|").size(), 4);
    EXPECT_EQ(calls.filter(QRegularExpression("^LlPrintFields$")).size(), 3);

    // Changing the template opens the designer on the same template with the same data.
    calls.clear();
    window->MOptManuscript->trigger();
    EXPECT_EQ(calls.filter("LlDefineLayout(").value(0),
              "LlDefineLayout(Report Designer|" + QString::number(Ll::ProjectList) + "|" + project + ")");
    EXPECT_TRUE(calls.contains("LlDefineVariableExt(FileName|discs.png|text)"));
    EXPECT_EQ(calls.filter("LlDefineFieldExt(Status|Auto|").size(), 1);
    EXPECT_EQ(window->ReportDesignerWindow.data(), nullptr);

    // A template that does not exist: the library lets the user choose one before printing.
    calls.clear();
    options->EditPrintFile->setText(dir.file("missing.lst"));
    window->ActionPrintResult->trigger();
    EXPECT_EQ(calls.filter("LlSelectFileDlg(").size(), 1);
    EXPECT_EQ(calls.filter(QRegularExpression("^LlPrintFields$")).size(), 3);
}

// The shipped template prints in the language of the language file: the file names its edition
// beside the program, which printing and the designer use in its place. A template of the user's own
// is used as it is; an edition that is not there, or a name that points into another folder, leaves
// the shipped template.
TEST_F(MainRoadTest, TheShippedTemplateComesInTheLanguageFilesLanguage)
{
    RecordedReports recorded;
    QStringList& calls = recorded.calls;
    OpenAndStart();
    const QString english = dir.file("PVReport.lst"), german = dir.file("PVReport.de.lst");
    const QString own = dir.write("mine.lst", "{}");
    const QString resources = QStringLiteral(PELVANE_SOURCE_DIR "/resources/");
    const struct {
        const char* languageFile;   // copied over PVLang.ini
        const char* edition;        // else the language file's entry is replaced by this one
        QString named;              // the options' template
        bool germanThere;
        QString printed;
    } cases[] = {
        {"PVLang.ini", nullptr, "PVReport.lst", true, english},
        {"PVLang.de.ini", nullptr, "PVReport.lst", true, german},
        {"PVLang.de.ini", nullptr, english, true, german},
        {"PVLang.de.ini", nullptr, own, true, own},
        {"PVLang.ini", nullptr, german, true, german},
        {"PVLang.de.ini", nullptr, "PVReport.lst", false, english},
        {"PVLang.de.ini", "../PVReport.de.lst", "PVReport.lst", true, english},
        {"PVLang.de.ini", "sub/PVReport.de.lst", "PVReport.lst", true, english},
        {"PVLang.de.ini", "", "PVReport.lst", true, english},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.languageFile) + " " + (c.edition ? c.edition : "-") + " "
                     + c.named.toStdString() + (c.germanThere ? "" : " without the German edition"));
        QFile::remove(window->LanguageFile);
        ASSERT_TRUE(QFile::copy(resources + c.languageFile, window->LanguageFile));
        if (c.edition)
            IniFile(window->LanguageFile).writeString("LL10", "ReportTemplate", c.edition);
        QFile::remove(german);
        QFile::remove(english);
        dir.write("PVReport.lst", "{}");
        ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
        dir.write("sub/PVReport.de.lst", "{}");
        if (c.germanThere)
            dir.write("PVReport.de.lst", "{}");
        options->EditPrintFile->setText(c.named);

        calls.clear();
        window->ActionPrintResult->trigger();
        EXPECT_TRUE(calls.filter("LlSelectFileDlg").isEmpty());
        EXPECT_EQ(calls.filter("LlPrintWithBoxStart(").value(0).section('|', 1, 1), c.printed);
        calls.clear();
        window->MOptManuscript->trigger();
        EXPECT_EQ(calls.filter("LlDefineLayout(").value(0).section('|', 2, 2), c.printed + ")");
        EXPECT_EQ(calls.contains("SetProjectKept(1)"), c.printed != own) << "a shipped template is kept as shipped";
        EXPECT_EQ(options->EditPrintFile->text(), c.named) << "the options keep their template";
    }
}

// The designer saves the shipped template only under a name of the user's own; the options then name that
// template (marked changed, their digest in the record taken anew), and printing uses it. A designer
// cancelled, or one that saved into the template it opened, leaves the options as they are.
TEST_F(MainRoadTest, ATemplateSavedUnderAnotherNameIsTheOneTheOptionsNameThen)
{
    RecordedReports recorded;
    QStringList& calls = recorded.calls;
    dir.write("PVReport.lst", "{}");
    options->EditPrintFile->setText("PVReport.lst");
    OpenAndStart();
    options->SetOptionsModified(false);
    const QString digest = Entry("SHAOptions");
    const QString mine = dir.file("eigene/mine.lst");

    // Cancelled, and saved into the template it opened: nothing changes.
    recorded.answers["LlDefineLayout"] = {Ll::UserAborted};
    recorded.savedAs = mine;
    window->MOptManuscript->trigger();
    recorded.answers.clear();
    recorded.savedAs.clear();
    window->MOptManuscript->trigger();
    EXPECT_EQ(options->EditPrintFile->text(), "PVReport.lst");
    EXPECT_FALSE(options->OptionsModified);

    recorded.savedAs = mine;
    calls.clear();
    window->MOptManuscript->trigger();
    EXPECT_TRUE(calls.contains("SetProjectKept(1)"));
    EXPECT_EQ(options->EditPrintFile->text(), mine);
    EXPECT_TRUE(options->OptionsModified);
    EXPECT_TRUE(window->StatusPanelText(4).startsWith('*')) << window->StatusPanelText(4).toStdString();
    EXPECT_NE(Entry("SHAOptions"), digest);
    EXPECT_EQ(window->ProgramState, 3) << "the analysis stays";

    ASSERT_TRUE(QDir(dir.path()).mkpath("eigene"));
    dir.write("eigene/mine.lst", "{}");
    recorded.savedAs.clear();
    calls.clear();
    window->ActionPrintResult->trigger();
    EXPECT_EQ(calls.filter("LlPrintWithBoxStart(").value(0).section('|', 1, 1), mine);
    calls.clear();
    window->MOptManuscript->trigger();
    EXPECT_TRUE(calls.contains("SetProjectKept(0)")) << "a template of the user's own is saved into";
}

// A fresh install prints without any set-up: the default options name the list template that ships
// beside the program, by a name without a folder, which is looked for in the program's folder.
TEST_F(MainRoadTest, DruckenOnAFreshInstallPrintsWithTheShippedTemplate)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELVANE_SOURCE_DIR "/resources/PVReport.lst"), dir.file("PVReport.lst")));
    const QString named = IniReadString("EditPrintFile", "FormOptions", dir.file("VXPVdefault.ini"), QString());
    ASSERT_EQ(named, "PVReport.lst");
    options->EditPrintFile->setText(named);
    // A folder whose letters a font would join ("fi", "fl", "ff", "ffi") reads back letter for letter,
    // whatever the temporary folder above it is called.
    ASSERT_TRUE(QDir(dir.path()).mkpath("data/fifo/flaws-of-office"));
    const QString moved = dir.file("data/fifo/flaws-of-office/discs.png");
    ASSERT_TRUE(QFile::rename(picture, moved));
    picture = moved;
    OpenAndStart();
    // No question for a template, no error.
    const QString text = PrintToPdf(dir.file("report.pdf"));
    EXPECT_TRUE(text.contains("Picture: " + QFileInfo(picture).absoluteFilePath())) << text.toStdString();
    EXPECT_TRUE(text.contains("/data/fifo/flaws-of-office/discs.png")) << text.toStdString();
    for (const QChar ligature : {QChar(0xFB00), QChar(0xFB01), QChar(0xFB02), QChar(0xFB03), QChar(0xFB04)})
        EXPECT_FALSE(text.contains(ligature)) << text.toStdString();
    // The record with the names the grids show, the table with its unit.
    EXPECT_TRUE(text.contains("Number of objects: 3")) << text.toStdString();
    EXPECT_TRUE(text.contains("Record, X, Y in pixels; table in the unit of its column Unit")) << text.toStdString();
    EXPECT_EQ(text.count(QRegularExpression("Auto +[0-9.]+ +[0-9.]+ +mm ")), 3) << text.toStdString();
    EXPECT_EQ(text.count("Auto"), 3) << text.toStdString();
    EXPECT_EQ(window->ProgramState, 3);
}

// "Drucken" with the report language of either shipped language file: the print options, the PDF
// file's dialog and the progress box speak it, and the PDF file is asked for before the first line
// is laid out (the progress box has not moved yet).
TEST_F(MainRoadTest, DruckenSpeaksTheLanguageFilesReportLanguageAndAsksForThePdfFileFirst)
{
    UseStatusTemplate();
    OpenAndStart();
    struct Case {
        const char* languageFile;
        const char* options;
        const char* saveTitle;
        const char* progress;
        const char* cancel;
    };
    for (const Case& c : {Case{"PVLang.ini", "Print options", "Export to PDF", "Printing ...", "Cancel"},
                          Case{"PVLang.de.ini", "Druckoptionen", "Als PDF-Datei speichern", "Wird gedruckt ...",
                               "Abbrechen"}}) {
        SCOPED_TRACE(c.languageFile);
        ASSERT_TRUE(options->ReadReportLanguage(QStringLiteral(PELVANE_SOURCE_DIR "/resources/") + c.languageFile));
        const QString pdf = dir.file(QStringLiteral("report-%1.pdf").arg(options->ReportLanguage));
        QString optionsTitle, progressTitle, progressText, progressCancel;
        int progressWhenAsked = -1;
        bool progressShownWhenAsked = true;
        {
            WatchingDialogs answers;
            answers.expectModal([&](QObject* form) {
                optionsTitle = qobject_cast<QWidget*>(form)->windowTitle();
                // Seen in the print's own event pumping, once it runs.
                QTimer::singleShot(0, window.get(), [&] {
                    if (auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
                        progressTitle = box->windowTitle();
                        progressText = box->labelText();
                        if (auto* button = box->findChild<QPushButton*>())
                            progressCancel = button->text();
                    }
                });
                auto* medium = form->findChild<QComboBox*>("ComboBoxMedium");
                medium->setCurrentIndex(medium->findData("PDF"));
                return Mr::Ok;
            });
            answers.onSave = [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QProgressDialog*>(w)) {
                        progressWhenAsked = box->value();
                        progressShownWhenAsked = box->isVisible();
                    }
            };
            answers.expectSave(pdf);
            window->ActionPrintResult->trigger();
            EXPECT_EQ(answers.pending(), 0);
            ASSERT_EQ(answers.fileRequests().size(), 1u);
            EXPECT_EQ(answers.fileRequests()[0].title, c.saveTitle);
        }
        EXPECT_EQ(optionsTitle, c.options);
        EXPECT_EQ(progressTitle, c.progress);
        EXPECT_EQ(progressText, c.progress);
        EXPECT_EQ(progressCancel, c.cancel);
        EXPECT_EQ(progressWhenAsked, 0) << "the box has not moved when the file is asked for";
        EXPECT_FALSE(progressShownWhenAsked);
        EXPECT_TRUE(QFile::exists(pdf));
        EXPECT_EQ(window->ProgramState, 3);
    }
}

// On a picture the view shows reduced, the analysed region's outline marks each boundary pixel with a
// block centred on it: in the saved marked picture the bands along opposite edges are equally wide.
TEST_F(MainRoadTest, MarkedBoundaryBlocksAreCentredOnTheirPixels)
{
    window->show();
    // The deferred start ran already: its timer must not run it again while events are processed.
    window->Timer1->stop();
    QApplication::processEvents();
    picture = dir.file("large.png");
    ASSERT_TRUE(Discs(1600, 1200, {{400, 300, 40}, {1200, 900, 60}}).save(picture));
    options->CheckBoxActivateCircle->setChecked(false);
    options->CheckBoxActivateBorder->setChecked(false);   // margins of 1: the boundary one pixel inside
    options->ColorBoxInclusion->setSelected(0x00FFFF);    // yellow
    options->ReadSettingsFromControls();
    OpenAndStart();
    ASSERT_GE(window->SourceImage->ScaleX, 2.0) << "the view shows the picture reduced";
    const int side = int(window->SourceImage->ScaleX) + 1;
    {
        ScriptedDialogs answers;
        answers.expectSave(dir.file("marked.bmp"));
        window->ActionSaveImage->trigger();
        EXPECT_EQ(answers.pending(), 0);
    }
    const QImage marked = QImage(dir.file("marked.bmp")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(marked.size(), QSize(1600, 1200));
    const QRgb yellow = qRgb(255, 255, 0);
    // The width of the band of outline pixels that runs from (x, y) in the direction (dx, dy).
    const auto band = [&](int x, int y, int dx, int dy) {
        int n = 0;
        while (marked.valid(x, y) && marked.pixel(x, y) == yellow) {
            ++n;
            x += dx;
            y += dy;
        }
        return n;
    };
    const int left = band(0, 600, 1, 0), right = band(1599, 600, -1, 0);
    const int top = band(800, 0, 0, 1), bottom = band(800, 1199, 0, -1);
    // The boundary pixels lie at x = 1 and x = width - 2: the blocks around them reach the edges.
    EXPECT_EQ(left, 2 + side / 2);
    EXPECT_EQ(right, 2 + (side - 1) / 2);
    EXPECT_LE(std::abs(left - right), 1);
    EXPECT_LE(std::abs(top - bottom), 1);
}

TEST_F(MainRoadTest, PositionsOfTheViewsAreKeptInPVGeneral)
{
    struct Case {
        QWidget* form;
        const char* name;
        QRect geometry;
    };
    Case cases[] = {
        {detail.get(), "FormManualSelection", QRect(30, 30, 700, 530)},
        {measure.get(), "FormMeasure", QRect(50, 40, 740, 480)},
        {histogram.get(), "FormHistogram", QRect(20, 50, 770, 510)},
    };
    // Each view was open once in this run (no smaller than it can be: a view larger than the test's
    // screen comes back at the screen's top).
    for (Case& c : cases) {
        c.geometry.setSize(c.geometry.size().expandedTo(c.form->minimumSize()));
        c.form->show();
        c.form->setGeometry(c.geometry);
        c.form->hide();
    }
    window->FormClose();
    const IniFile general(dir.file("PVGeneral.ini"));
    for (const Case& c : cases) {
        const QString n = QString::fromLatin1(c.name);
        EXPECT_EQ(general.readInteger("FormOptions", n + "Width", 0), c.geometry.width()) << c.name;
        EXPECT_EQ(general.readInteger("FormOptions", n + "Height", 0), c.geometry.height()) << c.name;
        EXPECT_EQ(general.readInteger("FormOptions", n + "Left", 0), c.geometry.x()) << c.name;
        EXPECT_EQ(general.readInteger("FormOptions", n + "Top", 0), c.geometry.y()) << c.name;
        c.form->setGeometry(0, 0, 600, 590);
    }
    Start();   // the deferred start restores them
    for (const Case& c : cases)
        EXPECT_EQ(c.form->geometry(), c.geometry) << c.name;
}

}  // namespace

// The options dialog makes its previews of the picture Open loaded, without loading the file again,
// while the file is as Open found it; a picture changed on disk since is loaded anew, once for both
// previews, and shown.
TEST_F(MainRoadTest, OptionsPreviewsTakeThePictureOpenLoaded)
{
    OpenAndStart();
    const auto showOptions = [&](const std::function<void()>& inside) {
        ScriptedDialogs answers;
        answers.expectModal([&](QObject* form) {
            EXPECT_EQ(form, options.get());
            options->show();
            QApplication::processEvents();
            inside();
            return Mr::Cancel;
        });
        window->ActionOptChange->trigger();
        options->hide();
        EXPECT_EQ(answers.pending(), 0);
    };
    showOptions([&] {
        ASSERT_TRUE(options->OptionsPreview && options->TestPreview);
        EXPECT_EQ(options->Host().LoadedPicture(picture), window->SourceImage.get());
        EXPECT_EQ(options->OptionsPreview->BmpStream.constData(), window->SourceImage->BmpStream.constData())
            << "the picture of Open, not loaded again";
        EXPECT_EQ(options->TestPreview->BmpStream.constData(), window->SourceImage->BmpStream.constData());
    });

    // The file changes on disk: white everywhere.
    QImage white(QImage(picture).size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(picture));
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    file.close();
    EXPECT_EQ(options->Host().LoadedPicture(picture), nullptr);
    showOptions([&] {
        ASSERT_TRUE(options->OptionsPreview && options->TestPreview);
        EXPECT_NE(options->OptionsPreview->BmpStream.constData(), window->SourceImage->BmpStream.constData());
        EXPECT_EQ(options->OptionsPreview->BmpStream.constData(), options->TestPreview->BmpStream.constData())
            << "loaded once for both previews";
        const QImage shown = options->ImageOpt->Bitmap();
        EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(255, 255, 255));
    });
}

// The detail view opened from the window shows its picture streams, sampled as they are (their files
// are not written for it): in each view mode without marks the bitmap is the stream's file sampled at
// the size shown; with marks, the outlines are drawn over it.
TEST_F(MainRoadTest, DetailViewShowsThePictureStreamsAtTheSizeShown)
{
    OpenAndStart();
    ASSERT_FALSE(window->PictureStreams[1].isEmpty());
    ScriptedDialogs answers;
    answers.expectModal([&](QObject* form) -> int {
        EXPECT_EQ(form, detail.get());
        detail->show();
        detail->CBZoom->setCurrentText("300");
        QApplication::processEvents();
        for (int mode : {1, 3, 0}) {
            detail->RadioGroupView->button(mode)->click();
            const TViewSampling& sampling = detail->Picture->Sampling;
            if (sampling.IsNone()) {
                ADD_FAILURE() << "no sampling";
                break;
            }
            const TPictureStream& stream = window->PictureStreams[mode == 3 ? 2 : 1];
            const QImage expected = sampling.Sample(ImageFromBmp(TPictureStream(stream).Bytes()));
            const QImage shown = detail->ImageManuell->Bitmap();
            EXPECT_EQ(shown.size(), expected.size());
            if (shown.size() != expected.size())
                break;
            int differing = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    differing += shown.pixel(x, y) != expected.pixel(x, y);
            if (mode == 0)
                EXPECT_GT(differing, 0) << "the outlines drawn over the left picture";
            else
                EXPECT_EQ(differing, 0) << "view mode " << mode;
        }
        return Mr::Cancel;
    });
    window->ActionDetail->trigger();
    EXPECT_EQ(answers.pending(), 0);
}

namespace {

// Notes the override cursor at every message box.
class CursorNotingDialogs : public ScriptedDialogs {
public:
    int messageBox(const QString& text, const QString& caption, int flags) override
    {
        const QCursor* cursor = QApplication::overrideCursor();
        cursors.push_back(cursor ? int(cursor->shape()) : -1);
        return ScriptedDialogs::messageBox(text, caption, flags);
    }
    std::vector<int> cursors;
};

// Answers every message box with OK and keeps its text.
class BoxRecordingDialogs : public ScriptedDialogs {
public:
    int messageBox(const QString& text, const QString&, int) override
    {
        texts << text;
        return Mb::IdOk;
    }
    QStringList texts;
};

// Memory that runs out at a picture-sized copy, made to happen at the nth such copy from now on.
struct FailingCopy {
    explicit FailingCopy(int nth) { PictureMemory::FailCheckForTesting(nth); }
    ~FailingCopy() { PictureMemory::FailCheckForTesting(0); }
};

}  // namespace

// Memory that runs out at any picture-sized copy of an analysis ends it with the message, and the
// window keeps its picture, ready to analyse it again with the same result; saving the marked picture
// and the detail view stop alike and leave the results.
TEST_F(MainRoadTest, MemoryThatRunsOutStopsTheStepAndKeepsThePicture)
{
    const QString shortage = QStringLiteral("There is not enough memory for a picture of 120 x 90 pixels. The step was "
                                            "stopped. Close other programs or use a smaller picture.");
    const auto open = [&] {
        ScriptedDialogs answers;
        answers.expectOpen(picture);
        window->ActionOpen->trigger();
        ASSERT_EQ(window->ProgramState, 1);
    };
    open();
    int checks = 0;
    {
        FailingCopy counting(std::numeric_limits<int>::max());
        window->ActionStart->trigger();
        checks = PictureMemory::ChecksForTesting();
    }
    ASSERT_EQ(window->ProgramState, 3);
    const QString count = Entry("Count");
    ASSERT_GT(checks, 0);
    int stopped = 0;
    for (int nth = 1; nth <= checks; ++nth) {
        SCOPED_TRACE(nth);
        open();
        QStringList boxes;
        {
            FailingCopy failing(nth);
            BoxRecordingDialogs answers;
            window->ActionStart->trigger();
            boxes = answers.texts;
        }
        // A copy with a way around it (the view drawing on a copy Qt makes) lets the analysis finish.
        if (boxes.isEmpty()) {
            EXPECT_EQ(window->ProgramState, 3);
            EXPECT_EQ(Entry("Count"), count);
            continue;
        }
        ++stopped;
        EXPECT_EQ(boxes.join(u'|').toStdString(), shortage.toStdString());
        EXPECT_EQ(window->ProgramState, 1);
        EXPECT_TRUE(window->ActionStart->isEnabled());
        EXPECT_FALSE(window->ActionAbort->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        ASSERT_TRUE(window->SourceImage && !window->SourceImage->LoadFailed);
        EXPECT_EQ(window->Image1->Bitmap().size(), QSize(120, 90));
        EXPECT_EQ(window->Image2->Bitmap().size(), QSize(120, 90));
        window->ActionStart->trigger();
        ASSERT_EQ(window->ProgramState, 3);
        EXPECT_EQ(Entry("Count"), count);
    }
    EXPECT_GT(stopped, checks / 2);

    // A shortage in an event the analysis lets through (its pump) stops the analysis at its next check:
    // nothing it works on goes before it has returned.
    open();
    {
        bool thrown = false;
        Services::SetPumpHandler([&] {
            if (window->ProgramState == 2 && !std::exchange(thrown, true))
                TFormMain::RunGuarded([] { throw std::bad_alloc(); });
        });
        ScriptedDialogs answers;
        answers.expectBox(shortage);
        window->ActionStart->trigger();
        Services::SetPumpHandler({});
        EXPECT_TRUE(thrown);
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_EQ(window->ProgramState, 1);
    window->ActionStart->trigger();
    ASSERT_EQ(window->ProgramState, 3);
    EXPECT_EQ(Entry("Count"), count);

    // The marked picture and the detail view, each cut off at their first picture-sized copy.
    {
        FailingCopy failing(1);
        ScriptedDialogs answers;
        answers.expectSave(dir.file("marked.bmp"));
        answers.expectBox(shortage);
        window->ActionSaveImage->trigger();
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_FALSE(QFile::exists(dir.file("marked.bmp")));
    {
        FailingCopy failing(1);
        ScriptedDialogs answers;
        answers.expectBox(shortage);
        window->ActionDetail->trigger();
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_EQ(window->ProgramState, 3);
    EXPECT_EQ(Entry("Count"), count);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ScriptedDialogs answers;
    answers.expectSave(dir.file("marked.bmp"));
    window->ActionSaveImage->trigger();
    EXPECT_EQ(QImage(dir.file("marked.bmp")).size(), QSize(120, 90));
}

// A picture whose analysis cannot fit in the memory left is refused as it is opened, under the busy
// cursor, and the window is left without a picture; one that fits shows its size whole.
TEST_F(MainRoadTest, OpeningSaysWhenThePictureCannotFitAndShowsItsSizeWhole)
{
    {
        PictureMemory::SetAvailableForTesting(PictureMemory::MainRoadPeak(120, 90) - 1);
        CursorNotingDialogs answers;
        answers.expectOpen(picture);
        answers.expectBox(QStringLiteral("(120 x 90 pixels) needs about 1 MB of memory"));
        window->ActionOpen->trigger();
        PictureMemory::SetAvailableForTesting(-1);
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(answers.cursors, std::vector<int>{int(Qt::WaitCursor)});
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(window->ProgramState, 0);
    EXPECT_FALSE(window->ActionStart->isEnabled());
    EXPECT_TRUE(window->Image1->Bitmap().isNull());
    EXPECT_TRUE(window->StatusPanelText(3).isEmpty());

    {
        ScriptedDialogs answers;
        answers.expectOpen(picture);
        window->ActionOpen->trigger();
    }
    EXPECT_EQ(window->ProgramState, 1);
    EXPECT_EQ(window->StatusPanelText(3), "120 x 90");
    // The panel of the size grows for the longest size a picture can have.
    auto* panel = window->findChild<QLabel*>("StatusPanel3");
    ASSERT_NE(panel, nullptr);
    const int narrow = panel->width();
    for (const char* size : {"14142 x 14142", "26000 x 27531"}) {
        window->SetStatusPanelText(3, size);
        EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(size)) << size;
    }
    window->SetStatusPanelText(3, "120 x 90");
    EXPECT_EQ(panel->width(), narrow);
}
