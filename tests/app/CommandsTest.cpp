// The main window's commands: open a picture, start and abort an analysis, the marker, the options
// dialog, the option-file commands with their reserved names and the status text of the option file,
// the manual and the web page.
#include "analysis/Pvimage.h"
#include "platform/IniFile.h"
#include "platform/QtDialogs.h"
#include "platform/Services.h"
#include "platform/Widgets.h"
#include "tests/app/MainFixture.h"

#include <QPushButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

class CommandsTest : public MainFixture {
protected:
    void SetUp() override
    {
        MainFixture::SetUp();
        picture = dir.file("discs.png");
        ASSERT_TRUE(Discs(120, 90, {{30, 30, 8}, {80, 40, 10}, {50, 70, 6}}).save(picture));
        Start();
        // An inclusion circle and a test area that fit the picture: no correction at Start.
        FitRegions(false);
    }
    void Open()
    {
        ScriptedDialogs answers;
        answers.expectOpen(picture);
        window->ActionOpen->trigger();
    }
    QString Panel(int i) const { return window->StatusPanelText(i); }

    QString picture;
};

TEST_F(CommandsTest, OpenStartAndMarker)
{
    {
        ScriptedDialogs answers;
        answers.expectOpen(picture);
        window->ActionOpen->trigger();
        ASSERT_EQ(answers.fileRequests().size(), 1u);
        // The filter of the language file.
        EXPECT_TRUE(answers.fileRequests()[0].filter.startsWith(
            "All (*.bmp; *.jpg; *.pcx; *.pgm; *.png; *.ppm; *.tga; *.tif)|"));
        EXPECT_TRUE(answers.fileRequests()[0].filter.endsWith("|All files (*.*)|*.*"));
    }
    EXPECT_EQ(options->PicturePath, picture);
    EXPECT_EQ(window->ProgramState, 1);
    EXPECT_EQ(Panel(0), "discs.png");
    EXPECT_EQ(Panel(3), "120 x 90");
    EXPECT_EQ(window->WorkingBitmap.size(), QSize(120, 90));
    EXPECT_EQ(window->WorkingBitmap.Picture(), window->Image1->Bitmap());
    EXPECT_TRUE(window->ActionStart->isEnabled());
    EXPECT_TRUE(window->ActionOptChange->isEnabled());
    EXPECT_FALSE(window->ActionDetail->isEnabled());

    // Progress as the pump sees it.
    std::vector<int> seen;
    Services::SetPumpHandler([&] { seen.push_back(window->ProgressBar->value()); });
    window->ActionStart->trigger();
    Services::SetPumpHandler({});

    EXPECT_EQ(window->ProgramState, 3);
    EXPECT_EQ(window->ProgressBar->value(), 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 1) << "the first pump runs in state 2 at position 1";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(Panel(0), "discs.png");
    EXPECT_EQ(Panel(3), "120 x 90");
    EXPECT_FALSE(TFormMain::ThresholdText.isEmpty());
    ASSERT_TRUE(window->AnalysisImage);
    EXPECT_EQ(window->AnalysisImage->SingleResult->GetIncludedCount(), 3);
    EXPECT_TRUE(window->ActionDetail->isEnabled());
    EXPECT_TRUE(window->ActionMarker->isChecked());
    EXPECT_TRUE(window->LabelClickDetail->isVisibleTo(window.get()));
    EXPECT_TRUE(window->ImageClickOpensDetail());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The streams: [1] and [2] without objects, [0] and [3] with them.
    for (const QByteArray& s : window->PictureStreams)
        ASSERT_FALSE(ImageFromBmp(s).isNull());
    const QImage s0 = ImageFromBmp(window->PictureStreams[0]);
    const QImage s1 = ImageFromBmp(window->PictureStreams[1]);
    const QImage s2 = ImageFromBmp(window->PictureStreams[2]);
    const QImage s3 = ImageFromBmp(window->PictureStreams[3]);
    EXPECT_EQ(s0.size(), QSize(120, 90));
    EXPECT_NE(s0, s1);
    EXPECT_NE(s3, s2);
    // The included outline is drawn on a disc's edge.
    const QRgb incl = ColorBox::toQColor(options->Colours.ColorAutoIncl).rgb();
    bool outlined = false;
    for (int x = 20; x < 40 && !outlined; ++x)
        outlined = s0.pixel(x, 30) == incl;
    EXPECT_TRUE(outlined);
    EXPECT_EQ(window->Image1->Bitmap().convertToFormat(QImage::Format_RGB32), s0);

    // The marker switches the left picture between the streams without another analysis.
    window->ActionMarker->trigger();
    EXPECT_FALSE(window->ActionMarker->isChecked());
    EXPECT_EQ(window->Image1->Bitmap().convertToFormat(QImage::Format_RGB32), s1);
    EXPECT_EQ(window->ProgramState, 3);
    window->ActionMarker->trigger();
    EXPECT_TRUE(window->ActionMarker->isChecked());
    EXPECT_EQ(window->Image1->Bitmap().convertToFormat(QImage::Format_RGB32), s0);
}

// A file that is no picture (a report project chosen as one) frees the picture held before: the views show
// no picture, while the status bar names the file that failed and the picture commands are off.
// The open dialog itself (Qt's, on a folder of real files): each entry shows its text as the language
// file gives it and lists the files the loader reads whatever the case of their names, ".tiff",
// ".jpeg" and the DICOM files under the entry for every picture.
TEST_F(CommandsTest, OpenDialogListsTheFilesTheLoaderReads)
{
    const QString folder = dir.file("pictures");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList names = {"scan.tiff", "foto.jpeg", "IMG_0001.JPG", "SCAN.TIF", "Bild.Png", "ct.dcm",
                               "MR0001.DCM", "alt.dc3", "notes.txt", "scan.tif.bak"};
    for (const QString& name : names) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    FileDialogRequest request;
    {
        ScriptedDialogs answers;
        answers.expectOpen(QString());
        window->ActionOpen->trigger();
        ASSERT_EQ(answers.fileRequests().size(), 1u);
        request = answers.fileRequests()[0];
    }
    request.initialDir = folder;

    // Entry text -> the names listed under it.
    QMap<QString, QStringList> listed;
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                dialog = d;
        ASSERT_NE(dialog, nullptr);
        // The dialog goes on every way out of here.
        const std::unique_ptr<QFileDialog, void (*)(QFileDialog*)> closing(dialog, [](QFileDialog* d) { d->reject(); });
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_TRUE(types && view);
        const auto shown = [&] {
            QStringList found;
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                found << view->model()->index(r, 0, root).data().toString();
            found.sort(Qt::CaseInsensitive);
            return found;
        };
        // The folder is read in the background: every file is there under the last entry once it has been.
        dialog->selectNameFilter(dialog->nameFilters().constLast());
        QTRY_COMPARE_WITH_TIMEOUT(shown().size(), names.size(), 5000);
        for (int i = 0; i < types->count(); ++i) {
            dialog->selectNameFilter(dialog->nameFilters().at(i));
            QTest::qWait(100);
            listed.insert(types->itemText(i), shown());
        }
    });
    QtDialogs qtDialogs;
    EXPECT_TRUE(qtDialogs.openFileName(request).isEmpty());

    const auto sorted = [](QStringList list) {
        list.sort(Qt::CaseInsensitive);
        return list;
    };
    const QString all = "All (*.bmp; *.jpg; *.pcx; *.pgm; *.png; *.ppm; *.tga; *.tif)";
    ASSERT_TRUE(listed.contains(all)) << listed.keys().join(" | ").toStdString();
    EXPECT_EQ(listed.value(all), sorted({"scan.tiff", "foto.jpeg", "IMG_0001.JPG", "SCAN.TIF", "Bild.Png", "ct.dcm",
                                         "MR0001.DCM", "alt.dc3"}));
    EXPECT_EQ(listed.value("Tagged Image File Format (*.tif)"), sorted({"scan.tiff", "SCAN.TIF"}));
    EXPECT_EQ(listed.value("JPEG picture (*.jpg)"), sorted({"foto.jpeg", "IMG_0001.JPG"}));
    EXPECT_EQ(listed.value("Portable Network Graphics (*.png)"), QStringList{"Bild.Png"});
    EXPECT_EQ(listed.value("All files (*.*)"), sorted(names));
    EXPECT_EQ(listed.size(), 10);
}

// A large picture takes a while to load: meanwhile the progress bar shows how far its file has been
// read and the window repaints, while clicks and keys wait; afterwards the bar is back at 0.
TEST_F(CommandsTest, TheWindowRepaintsWhileALargePictureLoads)
{
    QImage noise(1200, 800, QImage::Format_RGB888);
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        uchar* line = noise.scanLine(y);
        for (int x = 0; x < 3 * noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = uchar(state >> 24);
        }
    }
    const QString large = dir.file("large.png");
    ASSERT_TRUE(noise.save(large));
    // Every chance to repaint is taken, so that what is shown does not depend on the machine's speed.
    Services::SetBusyPumpIntervalForTesting(0);
    QList<int> shown;
    const QMetaObject::Connection watch =
        QObject::connect(window->ProgressBar, &QProgressBar::valueChanged, [&](int value) { shown << value; });
    const int pumpsBefore = Services::BusyPumpsForTesting();
    {
        ScriptedDialogs answers;
        answers.expectOpen(large);
        window->ActionOpen->trigger();
    }
    QObject::disconnect(watch);
    Services::SetBusyPumpIntervalForTesting(-1);
    EXPECT_EQ(window->ProgramState, 1);
    EXPECT_EQ(Panel(3), "1200 x 800");
    EXPECT_GE(Services::BusyPumpsForTesting() - pumpsBefore, 2);
    // Forward through the file, then back to 0.
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown.constLast(), 0);
    shown.removeLast();
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GE(shown.constLast(), 90);
    EXPECT_EQ(window->ProgressBar->value(), 0);
}

TEST_F(CommandsTest, AFailedOpenLeavesNoStalePictureOnShow)
{
    for (bool analysed : {false, true}) {
        SCOPED_TRACE(analysed ? "after an analysis" : "after an open");
        Open();
        if (analysed) {
            window->ActionStart->trigger();
            ASSERT_EQ(window->ProgramState, 3);
        }
        ASSERT_FALSE(window->Image1->Bitmap().isNull());
        ASSERT_FALSE(window->Image2->Bitmap().isNull());
        const QString project = dir.write("report.lst", R"({ "format": "Quorbis report project", "version": 1 })");
        {
            ScriptedDialogs answers;
            answers.expectOpen(project);
            answers.expectBox();   // the loader says why
            window->ActionOpen->trigger();
            EXPECT_EQ(answers.pending(), 0);
        }
        EXPECT_EQ(window->ProgramState, 0);
        EXPECT_EQ(Panel(0), "report.lst");
        EXPECT_FALSE(window->ActionStart->isEnabled());
        EXPECT_FALSE(window->ActionOptChange->isEnabled());
        EXPECT_TRUE(window->Image1->Bitmap().isNull()) << "the left view still shows the previous picture";
        EXPECT_TRUE(window->Image2->Bitmap().isNull()) << "the right view still shows the previous picture";
    }
    // A picture again: both views show it.
    Open();
    EXPECT_EQ(window->Image1->Bitmap().size(), QSize(120, 90));
    EXPECT_EQ(window->Image2->Bitmap().size(), QSize(120, 90));
}

// Opening a picture clears the results shown, whether the picture loads or not: no grid and no histogram
// shows the results of a picture other than the one on show. A cancelled file dialog opens nothing and
// keeps them.
TEST_F(CommandsTest, OpeningAPictureClearsTheResultsShown)
{
    const QString other = dir.file("other.png");
    ASSERT_TRUE(Discs(150, 100, {{40, 40, 12}}).save(other));
    const QString broken = dir.write("broken.png", "no picture");
    struct Case {
        const char* what;
        QString file;   // "" = the dialog cancelled
        bool loaderBox;
        int state;
    };
    const Case cases[] = {
        {"another picture", other, false, 1},
        {"a file that does not load", broken, true, 0},
        {"the dialog cancelled", QString(), false, 3},
    };
    const auto grids = [&] { return GridTexts(*window); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        const QStringList empty = grids();
        window->ActionStart->trigger();
        ASSERT_EQ(window->ProgramState, 3);
        ASSERT_EQ(window->CurrentResult->GetText("Count"), "3");
        ASSERT_GT(window->sp_XYPlotSize->barCount(), 0);
        const QStringList analysed = grids();
        ASSERT_NE(analysed, empty);
        {
            ScriptedDialogs answers;
            answers.expectOpen(c.file);
            if (c.loaderBox)
                answers.expectBox();
            window->ActionOpen->trigger();
            EXPECT_EQ(answers.pending(), 0);
        }
        EXPECT_EQ(window->ProgramState, c.state);
        const bool cleared = !c.file.isEmpty();
        EXPECT_EQ(grids(), cleared ? empty : analysed);
        EXPECT_EQ(window->CurrentResult->GetText("Count"), cleared ? "" : "3");
        EXPECT_EQ(window->sp_XYPlotSize->barCount() == 0, cleared);
        EXPECT_EQ(window->StaticTextHistogramUnitX->text().isEmpty(), cleared);
        if (cleared) {
            // The file name "-", every other value " - ".
            EXPECT_EQ(window->GlobalDrawGrid->Model()->index(1, 1).data().toString(), "-");
            EXPECT_EQ(window->GlobalDrawGrid->Model()->index(4, 1).data().toString(), " - ");
            EXPECT_EQ(window->ResultDrawGrid->Model()->index(1, 1).data().toString(), " - ");
            EXPECT_EQ(window->ResultDrawGrid->Model()->index(1, 2).data().toString(), " - ");
        }
    }
}

// The marked streams hold the views' bitmaps instead of their files: each reads as the file written
// from the view at the end of Start, after the marker switched the left view, after the detail view's
// gathering drew them again and after another picture was opened.
TEST_F(CommandsTest, MarkedStreamsReadAsTheViewsFilesAtTheEndOfStart)
{
    Open();
    // The unmarked streams: the views' files as they were before the objects were outlined.
    QByteArray unmarkedLeft, unmarkedRight;
    const QMetaObject::Connection watching =
        QObject::connect(window->ProgressBar, &QProgressBar::valueChanged, window.get(), [&](int position) {
            if (position == 94) {
                unmarkedLeft = BmpFromImage(window->Image1->Bitmap());
                unmarkedRight = BmpFromImage(window->Image2->Bitmap());
            }
        });
    window->ActionStart->trigger();
    QObject::disconnect(watching);
    ASSERT_EQ(window->ProgramState, 3);
    ASSERT_FALSE(unmarkedLeft.isEmpty());
    EXPECT_EQ(window->PictureStreams[1], unmarkedLeft);
    EXPECT_EQ(window->PictureStreams[2], unmarkedRight);
    EXPECT_NE(unmarkedLeft, BmpFromImage(window->Image1->Bitmap()));
    EXPECT_NE(unmarkedRight, BmpFromImage(window->Image2->Bitmap()));
    const QByteArray left = BmpFromImage(window->Image1->Bitmap());
    const QByteArray right = BmpFromImage(window->Image2->Bitmap());
    EXPECT_EQ(window->PictureStreams[0].Bitmap().constBits(), window->Image1->Bitmap().constBits());
    EXPECT_EQ(window->PictureStreams[3].Bitmap().constBits(), window->Image2->Bitmap().constBits());

    // The views drawn on while they show the held bitmaps leave the streams as they were.
    window->SourceImage->DrawPixel(0, 0, 0x123456, true);
    window->AnalysisImage->DrawPixel(0, 0, 0x123456, true);
    EXPECT_EQ(window->PictureStreams[0], left);
    EXPECT_EQ(window->PictureStreams[3], right);

    for (bool marked : {false, true}) {
        window->ActionMarker->trigger();
        ASSERT_EQ(window->ActionMarker->isChecked(), marked);
        EXPECT_EQ(BmpFromImage(window->Image1->Bitmap()), window->PictureStreams[marked ? 0 : 1]) << marked;
        EXPECT_EQ(window->PictureStreams[0], left) << marked;
    }
    // Drawn again from the unmarked streams, with the left view marked or not.
    for (bool marked : {true, false}) {
        window->ActionMarker->setChecked(marked);
        window->GatherResults();
        EXPECT_EQ(window->PictureStreams[0], left) << marked;
        EXPECT_EQ(window->PictureStreams[3], right) << marked;
        EXPECT_EQ(BmpFromImage(window->Image2->Bitmap()), right) << marked;
        EXPECT_EQ(BmpFromImage(window->Image1->Bitmap()), window->PictureStreams[marked ? 0 : 1]) << marked;
    }

    window->ActionMarker->setChecked(true);
    window->GatherResults();
    picture = dir.file("other.png");
    ASSERT_TRUE(Discs(60, 40, {{20, 20, 5}}).save(picture));
    Open();
    ASSERT_EQ(window->ProgramState, 1);
    EXPECT_EQ(window->PictureStreams[0], left);
    EXPECT_EQ(window->PictureStreams[3], right);
    EXPECT_TRUE(window->PictureStreams[0].Bitmap().isNull()) << "the views' memory is no longer held";
    EXPECT_TRUE(window->PictureStreams[3].Bitmap().isNull());
}

// The unmarked streams are the views' files before the objects were outlined, also when another
// picture is opened before they are read (each then made of its marked stream's file).
TEST_F(CommandsTest, UnmarkedStreamsReadAsTheViewsFilesBeforeTheOutlines)
{
    Open();
    QByteArray unmarked[2];
    const QMetaObject::Connection watching =
        QObject::connect(window->ProgressBar, &QProgressBar::valueChanged, window.get(), [&](int position) {
            if (position == 94) {
                unmarked[0] = BmpFromImage(window->Image1->Bitmap());
                unmarked[1] = BmpFromImage(window->Image2->Bitmap());
            }
        });
    window->ActionStart->trigger();
    QObject::disconnect(watching);
    ASSERT_EQ(window->ProgramState, 3);
    const QByteArray marked[2] = {BmpFromImage(window->Image1->Bitmap()), BmpFromImage(window->Image2->Bitmap())};
    EXPECT_NE(unmarked[0], marked[0]);
    EXPECT_NE(unmarked[1], marked[1]);
    picture = dir.file("other.png");
    ASSERT_TRUE(Discs(60, 40, {{20, 20, 5}}).save(picture));
    Open();
    ASSERT_EQ(window->ProgramState, 1);
    for (const TPictureStream& stream : window->PictureStreams)
        EXPECT_TRUE(stream.Bitmap().isNull()) << "the views' memory is no longer held";
    EXPECT_EQ(window->PictureStreams[1], unmarked[0]);
    EXPECT_EQ(window->PictureStreams[2], unmarked[1]);
    EXPECT_EQ(window->PictureStreams[0], marked[0]);
    EXPECT_EQ(window->PictureStreams[3], marked[1]);
    EXPECT_NE(window->PictureStreams[1].Bytes().constData(), window->PictureStreams[0].Bytes().constData());
}

// The outline of the analysed region is as thin as the scale of the view demands, from the first run
// of a window just shown at its opening size on: a pixel of the picture is marked by a block no larger
// than the picture pixels one view pixel covers.
TEST_F(CommandsTest, TheFirstRunOutlinesTheAnalysedRegionThinly)
{
    struct Case {
        int w, h;
    };
    for (const Case& c : {Case{120, 90}, Case{550, 660}, Case{1400, 900}}) {
        SCOPED_TRACE(c.w);
        Start();
        picture = dir.file(QStringLiteral("discs%1.png").arg(c.w));
        ASSERT_TRUE(Discs(c.w, c.h, {{c.w / 2, c.h / 2, c.h / 10}}).save(picture));
        FitRegions(true);
        options->EditExclX->setText(QString::number(c.w / 2));
        options->EditExclY->setText(QString::number(c.h / 2));
        options->EditExclDiam->setText(QString::number(std::min(c.w, c.h) * 8 / 10));
        options->ColorBoxInclusion->setSelected(0x00FF00);
        options->ReadSettingsFromControls();
        window->show();
        // The deferred start ran already: its timer must not run it again while events are processed.
        window->Timer1->stop();
        QApplication::processEvents();
        Open();
        window->ActionStart->trigger();
        ASSERT_EQ(window->ProgramState, 3);
        const int border = window->AnalysisImage->RegionPlane->Boundary.Count;
        ASSERT_GT(border, 0);
        const long block = long(double(c.w) / window->Image1->width() + 1) * long(double(c.h) / window->Image1->height() + 1);
        for (int s : {1, 2}) {
            const QImage shown = ImageFromBmp(window->PictureStreams[size_t(s)]).convertToFormat(QImage::Format_RGB32);
            long lime = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    lime += shown.pixel(x, y) == qRgb(0, 255, 0);
            EXPECT_GE(lime, border / 2) << "stream " << s;
            EXPECT_LE(lime, border * block) << "stream " << s;
        }
    }
}

TEST_F(CommandsTest, StartAnalysesThePictureAsItIsOnDisk)
{
    // Start after Open analyses what Open loaded; a picture changed on disk since is loaded again.
    Open();
    const QImage shownAtOpen = window->Image1->Bitmap().copy();
    window->ActionStart->trigger();
    EXPECT_EQ(window->AnalysisImage->SingleResult->GetIncludedCount(), 3);
    Open();
    QThread::msleep(20);
    ASSERT_TRUE(Discs(120, 90, {{30, 30, 8}, {80, 40, 10}, {50, 70, 6}, {100, 70, 7}}).save(picture));
    window->ActionStart->trigger();
    EXPECT_EQ(window->ProgramState, 3);
    EXPECT_EQ(window->AnalysisImage->SingleResult->GetIncludedCount(), 4);
    // A second Start loads anew as well: the analysis object serves one analysis.
    window->ActionStart->trigger();
    EXPECT_EQ(window->AnalysisImage->SingleResult->GetIncludedCount(), 4);
    EXPECT_NE(window->Image1->Bitmap().convertToFormat(QImage::Format_RGB32), shownAtOpen.convertToFormat(QImage::Format_RGB32));
}

TEST_F(CommandsTest, StartAfterOpenGivesWhatAFreshLoadGives)
{
    // Start keeps the region and outline of Open where they still hold. Whatever happened between
    // Open and Start, the run must give, bit for bit, what a second Start gives (which loads the
    // picture anew and clears and outlines the region on a fresh mask).
    struct Case {
        const char* name;
        std::function<void()> betweenOpenAndStart;
        bool corrected;   // the fitting at Start corrects the region
    };
    const Case cases[] = {
        {"nothing changed", [] {}, false},
        {"another circle read before Start",
         [this] {
             options->EditExclDiam->setText("70");
             options->ReadSettingsFromControls();
         },
         false},
        {"a circle that the fitting at Start moves",
         [this] { options->EditExclX->setText("500"); }, true},
        {"the left picture drawn on", [this] { window->SourceImage->DrawPixel(60, 45, 0x00FF00, true); }, false},
    };
    options->Colours.ColorExcl = 0xFF0000;
    options->ColorBoxInclusion->setSelected(0x00FFFF);
    struct Run {
        std::array<TPictureStream, 4> streams;
        QImage left;
        QByteArray region;
        int border = 0;
        int included = 0;
    };
    const auto start = [this](bool corrected) {
        ScriptedDialogs answers;
        if (corrected)
            answers.expectBox("did not fit the picture");
        window->ActionStart->trigger();
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(window->ProgramState, 3);
        Run run;
        run.streams = window->PictureStreams;
        run.left = window->Image1->Bitmap().copy();
        const TAnalysisData& plane = *window->AnalysisImage->RegionPlane;
        run.region = QByteArray(reinterpret_cast<const char*>(plane.Mask.Data()), qsizetype(plane.Mask.Size()));
        run.border = plane.Boundary.Count;
        run.included = window->AnalysisImage->SingleResult->GetIncludedCount();
        return run;
    };
    // The window's first run settles the views' scales, which the outlines of the streams follow.
    Open();
    start(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options->CheckBoxActivateCircle->setChecked(true);
        options->EditExclX->setText("60");
        options->EditExclY->setText("45");
        options->EditExclDiam->setText("80");
        options->ReadSettingsFromControls();
        Open();
        c.betweenOpenAndStart();
        const Run afterOpen = start(c.corrected);
        const Run fresh = start(false);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(afterOpen.streams[size_t(i)], fresh.streams[size_t(i)]) << "stream " << i;
        EXPECT_EQ(afterOpen.left, fresh.left);
        EXPECT_EQ(afterOpen.region, fresh.region);
        EXPECT_EQ(afterOpen.border, fresh.border);
        EXPECT_EQ(afterOpen.included, fresh.included);
        EXPECT_GT(afterOpen.border, 0);
    }
}

TEST_F(CommandsTest, AbortInTheMiddle)
{
    Open();
    window->ActionStart->trigger();
    ASSERT_EQ(window->ProgramState, 3);
    const auto before = window->PictureStreams;

    // Abort is pressed while the analysis pumps, once it is past its own first steps.
    ScriptedDialogs answers;
    answers.expectBox("The analysis was aborted by the user.");
    bool pressed = false;
    Services::SetPumpHandler([&] {
        if (!pressed && window->ProgressBar->value() >= 5 && window->ActionAbort->isEnabled()) {
            pressed = true;
            window->ActionAbort->trigger();
        }
    });
    window->ActionStart->trigger();
    Services::SetPumpHandler({});
    ASSERT_TRUE(pressed);
    EXPECT_EQ(answers.pending(), 0);
    EXPECT_EQ(window->ProgramState, 1);
    EXPECT_TRUE(window->ActionStart->isEnabled());
    EXPECT_FALSE(window->ActionDetail->isEnabled());
    EXPECT_FALSE(window->ActionAbort->isEnabled());
    EXPECT_EQ(AbortFlag, 1);
    // Nothing was drawn into the streams after the abort.
    EXPECT_EQ(window->PictureStreams, before);
    // The record holds the prepared entries only, all empty.
    EXPECT_EQ(window->CurrentResult->GetText("Count"), "");
    EXPECT_EQ(window->CurrentResult->Count(), 14 + 44);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(CommandsTest, CommandsAfterAbortWaitUntilTheAnalysisHasReturned)
{
    // Abort gives state 1 at once, so the picture commands are enabled while the analysis is still
    // on its way out of the pump it was in. Pressed then, they do nothing: no dialog, and nothing
    // frees the picture or the analysis object under it.
    Open();
    ScriptedDialogs answers;
    answers.expectBox("The analysis was aborted by the user.");
    bool pressed = false;
    Services::SetPumpHandler([&] {
        if (pressed || window->ProgramState != 2 || window->ProgressBar->value() < 5)
            return;
        pressed = true;
        window->ActionAbort->trigger();
        ASSERT_EQ(window->ProgramState, 1);
        for (QAction* a : {window->ActionStart, window->ActionOpen, window->ActionOptChange, window->ActionOptLoad,
                           window->ActionOptLoadDefault}) {
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
            a->trigger();
        }
    });
    window->ActionStart->trigger();
    Services::SetPumpHandler({});
    ASSERT_TRUE(pressed);
    EXPECT_EQ(answers.pending(), 0);
    EXPECT_EQ(window->ProgramState, 1);
    EXPECT_EQ(window->CurrentResult->GetText("Count"), "");
    // Once it has returned, the commands work again.
    window->ActionStart->trigger();
    EXPECT_EQ(window->ProgramState, 3);
    EXPECT_EQ(window->CurrentResult->GetText("Count"), "3");
}

TEST_F(CommandsTest, AbortAtEveryCheck)
{
    // Each pump of a run is a point where Abort can come in. Whichever it is: the analysis stops,
    // nothing more is drawn, no stream is rewritten and no result is gathered.
    options->Colours.ColorAutoIncl = 0x0000FF;
    Open();
    int pumps = 0;
    Services::SetPumpHandler([&] { pumps += window->ProgramState == 2 ? 1 : 0; });
    window->ActionStart->trigger();
    Services::SetPumpHandler({});
    ASSERT_EQ(window->ProgramState, 3);
    ASSERT_GT(pumps, 2);
    const auto before = window->PictureStreams;
    const QRgb included = ColorBox::toQColor(options->Colours.ColorAutoIncl).rgb();
    const auto outlined = [&](const QImage& picture) {
        const QImage p = picture.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x)
                if (p.pixel(x, y) == included)
                    return true;
        return false;
    };
    ASSERT_TRUE(outlined(window->Image1->Bitmap()));

    for (int at = 0; at < pumps; ++at) {
        SCOPED_TRACE(at);
        ScriptedDialogs answers;
        answers.expectBox("The analysis was aborted by the user.");
        int seen = 0;
        Services::SetPumpHandler([&] {
            if (window->ProgramState == 2 && seen++ == at)
                window->ActionAbort->trigger();
        });
        window->ActionStart->trigger();
        Services::SetPumpHandler({});
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(window->ProgramState, 1);
        EXPECT_TRUE(window->ActionStart->isEnabled());
        EXPECT_FALSE(window->ActionAbort->isEnabled());
        EXPECT_FALSE(window->ImageClickOpensDetail());
        EXPECT_EQ(window->PictureStreams, before);
        EXPECT_FALSE(outlined(window->Image1->Bitmap())) << "no object outlined after the abort";
        EXPECT_FALSE(outlined(window->Image2->Bitmap()));
        EXPECT_EQ(window->CurrentResult->GetText("Count"), "");
        EXPECT_EQ(window->ProgressBar->value(), 0);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // The next run goes through.
    window->ActionStart->trigger();
    EXPECT_EQ(window->ProgramState, 3);
    EXPECT_EQ(window->CurrentResult->GetText("Count"), "3");
}

TEST_F(CommandsTest, SmallAnalysisRegionOnlyWarns)
{
    // The region's outline: in the exclusion colour after Open, in the inclusion box's colour in the
    // unmarked picture of the analysis (drawn on the picture as loaded again).
    FitRegions(true);
    options->Colours.ColorExcl = 0xFF0000;
    options->ColorBoxInclusion->setSelected(0x00FFFF);
    const auto count = [](const QImage& picture, int colour) {
        const QImage p = picture.convertToFormat(QImage::Format_RGB32);
        const QRgb rgb = ColorBox::toQColor(colour).rgb();
        int n = 0;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x)
                n += p.pixel(x, y) == rgb ? 1 : 0;
        return n;
    };
    Open();
    EXPECT_GT(count(window->Image1->Bitmap(), 0xFF0000), 20);
    EXPECT_EQ(count(window->Image1->Bitmap(), 0x00FFFF), 0);
    // The scale window's picture is the view's as Open left it, made from the picture as loaded, also
    // once the analysis has drawn on the view.
    const QImage opened = window->Image1->Bitmap().copy();
    EXPECT_EQ(window->WorkingBitmap.Picture(), opened);
    EXPECT_EQ(window->WorkingBitmap.size(), opened.size());
    ScriptedDialogs answers;
    answers.expectBox("smaller than 10 percent of the picture");
    window->ActionStart->trigger();
    EXPECT_EQ(answers.pending(), 0);
    EXPECT_EQ(window->ProgramState, 3);
    EXPECT_NE(window->Image1->Bitmap(), opened);
    EXPECT_EQ(window->WorkingBitmap.Picture(), opened);
    EXPECT_EQ(window->WorkingBitmap.Picture(QImage::Format_RGB888), opened.convertToFormat(QImage::Format_RGB888));
    const QImage unmarked = ImageFromBmp(window->PictureStreams[1]);
    EXPECT_EQ(count(unmarked, 0xFF0000), 0);
    EXPECT_GT(count(unmarked, 0x00FFFF), 20);
    EXPECT_GT(count(ImageFromBmp(window->PictureStreams[2]), 0x00FFFF), 20);
}

TEST_F(CommandsTest, PictureThatCannotBeLoaded)
{
    const QString bad = dir.write("broken.png", "no picture");
    {
        ScriptedDialogs answers;
        answers.expectOpen(bad);
        answers.expectBox();   // the loader's own message
        window->ActionOpen->trigger();
    }
    EXPECT_EQ(window->ProgramState, 0);
    EXPECT_FALSE(window->ActionStart->isEnabled());
    EXPECT_FALSE(window->ActionOptChange->isEnabled());
    EXPECT_EQ(Panel(0), "broken.png");
    EXPECT_EQ(Panel(3), "");
}

TEST_F(CommandsTest, OptionsDialogConfirmed)
{
    Open();
    window->ActionStart->trigger();
    ASSERT_EQ(window->ProgramState, 3);
    {
        ScriptedDialogs answers;
        answers.expectModal([&](QObject* form) {
            EXPECT_EQ(form, options.get());
            return Mr::Ok;
        });
        window->ActionOptChange->trigger();
    }
    EXPECT_TRUE(options->OptionsModified);
    EXPECT_EQ(Panel(4), "*  - DEFAULT OPTIONS - ");
    EXPECT_EQ(window->ProgramState, 1);
    EXPECT_FALSE(window->ImageClickOpensDetail());
    EXPECT_EQ(window->CurrentResult->GetText("Count"), "");
    EXPECT_TRUE(window->ActionOptSaveAs->isEnabled());
    EXPECT_FALSE(window->ActionOptSave->isEnabled()) << "the default file is saved by its own command";

    {
        ScriptedDialogs answers;
        answers.expectModal([](QObject*) { return Mr::Cancel; });
        window->ActionOptChange->trigger();
    }
    EXPECT_EQ(window->ProgramState, 1);
    EXPECT_TRUE(options->OptionsModified) << "changes made before are still not saved";
    EXPECT_EQ(Panel(4), "*  - DEFAULT OPTIONS - ");
}

// OK refused for a missing scale, then Abbrechen: the options, their mark and its text as before.
TEST_F(CommandsTest, OptionsDialogCancelledAfterARefusedOk)
{
    Open();
    window->ActionStart->trigger();
    ASSERT_EQ(window->ProgramState, 3);
    ASSERT_FALSE(options->OptionsModified);
    {
        ScriptedDialogs answers;
        answers.expectModal([&](QObject*) {
            options->show();
            options->CheckBoxUseUnit->setChecked(true);
            options->EditMeasure->setText("");
            answers.expectBox("(pixels per unit)");
            options->BitBtnOk->click();
            EXPECT_TRUE(options->isVisible());
            options->BitBtnCancel->click();
            EXPECT_FALSE(options->isVisible());
            return options->result() == QDialog::Accepted ? Mr::Ok : Mr::Cancel;
        });
        window->ActionOptChange->trigger();
    }
    EXPECT_FALSE(options->OptionsModified);
    EXPECT_FALSE(options->CheckBoxUseUnit->isChecked());
    EXPECT_EQ(Panel(4), " - DEFAULT OPTIONS - ");
    EXPECT_EQ(window->ProgramState, 3) << "the analysis stays";
}

TEST_F(CommandsTest, StatusTextOfTheOptionFile)
{
    const QString user = dir.file("my.ini");
    ASSERT_TRUE(options->SaveOptions(options.get(), user));
    struct Case {
        QString file;
        bool modified;
        const char* text;
    };
    const std::vector<Case> cases = {
        {options->DefaultOptionsFile, false, " - DEFAULT OPTIONS - "},
        {options->DefaultOptionsFile, true, "*  - DEFAULT OPTIONS - "},
        {user, false, "my.ini"},
        {user, true, "* my.ini"},
        {options->WorkingOptionsFile, false, ""},
        {dir.file("gone.ini"), false, ""},
    };
    for (const Case& c : cases) {
        window->SetStatusPanelText(4, QString());
        options->OptionsModified = c.modified;
        options->SetOptionsFileName(c.file);
        EXPECT_EQ(Panel(4), c.text) << c.file.toStdString() << " " << c.modified;
    }
    // A shown mark stays until a command removes it.
    options->OptionsModified = true;
    options->SetOptionsFileName(user);
    options->OptionsModified = false;
    window->ShowOptionFileName();
    EXPECT_EQ(Panel(4), "* my.ini");
}

TEST_F(CommandsTest, ReservedNamesAreRefused)
{
    options->SetOptionsModified(true);
    window->EnableActionsByOptions();
    // The working copy exists while the dialog is open; here its name is reserved all the same.
    const QString working = options->WorkingOptionsFile;
    ASSERT_FALSE(working.isEmpty());
    const QByteArray defaults = dir.read("VXPVdefault.ini");
    const QStringList names = {
        working.toLower(),
        QFileInfo(options->DefaultOptionsFile).absolutePath().toUpper() + "/vxPVdefault.INI",
        dir.path() + "/./VXPVdefault.ini",
        dir.path() + "/sub/../VXPVDEFAULT.ini",
    };
    for (const QString& name : names) {
        ScriptedDialogs answers;
        answers.expectSave(name);
        answers.expectBox(name + " is a reserved file name.");
        window->ActionOptSaveAs->trigger();
        EXPECT_EQ(answers.pending(), 0) << name.toStdString();
        EXPECT_TRUE(options->OptionsModified);
        EXPECT_EQ(Panel(4), "*  - DEFAULT OPTIONS - ");
    }
    EXPECT_EQ(dir.read("VXPVdefault.ini"), defaults);
    EXPECT_FALSE(QFileInfo::exists(working.toLower()) && working.toLower() != working);

    // Save into the current file: reserved for the default file, refused for a file that is gone.
    {
        ScriptedDialogs answers;
        answers.expectBox("VXPVdefault.ini is a reserved file name.");
        window->ActionOptSaveExecute();
    }
    const QString user = dir.file("user.ini");
    {
        ScriptedDialogs answers;
        answers.expectSave(user);
        window->ActionOptSaveAs->trigger();
    }
    EXPECT_EQ(options->OptionsFileName, user);
    EXPECT_FALSE(options->OptionsModified);
    EXPECT_TRUE(IniFile(user).readString("FormOptions", "EditProgram", "") == "VXKQ001");
    options->SetOptionsModified(true);
    QFile::remove(user);
    {
        ScriptedDialogs answers;
        answers.expectBox("Error while saving: the file " + user + " does not exist.");
        window->ActionOptSaveExecute();
    }
    EXPECT_TRUE(options->OptionsModified);
    EXPECT_FALSE(QFile::exists(user));
}

TEST_F(CommandsTest, OptionFileCommandsWaitWhileAnAnalysisRunsOrResultsAreSaved)
{
    options->SetOptionsModified(true);
    window->EnableActionsByOptions();
    const QByteArray defaults = dir.read("VXPVdefault.ini");
    for (int state : {2, 4}) {
        window->ProgramState = static_cast<signed char>(state);
        window->UpdateCommandState();
        ScriptedDialogs none;   // any dialog fails the test
        window->ActionOptLoadDefault->trigger();
        window->ActionOptSaveAs->trigger();
        window->ActionOptSaveAsDefault->trigger();
        window->ActionOptSaveExecute();
        window->ActionOptLoadExecute();
        EXPECT_EQ(window->ProgramState, state);
        EXPECT_TRUE(options->OptionsModified);
    }
    EXPECT_EQ(dir.read("VXPVdefault.ini"), defaults);
}

TEST_F(CommandsTest, LoadingAfterYesToTheSaveQuestionGoesOnOnlyWhenTheOptionsWereSaved)
{
    Open();
    QByteArray good = dir.read("VXPVdefault.ini");
    good.replace("EditMinSize=0", "EditMinSize=7");
    const QString goodFile = dir.write("good.ini", good);
    const QString user = dir.file("user.ini");
    {
        ScriptedDialogs answers;
        answers.expectSave(user);
        window->ActionOptSaveAs->trigger();
    }
    ASSERT_EQ(options->OptionsFileName, user);
    options->EditMinSize->setText("3");
    options->SetOptionsModified(true);

    // Yes, then the file chooser of Save As cancelled: the changed options stay.
    {
        ScriptedDialogs answers;
        answers.expectOpen(goodFile);
        answers.expectBox("Do you want to save the options?", Mb::IdYes);
        answers.expectSave("");
        window->ActionOptLoad->trigger();
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_EQ(options->EditMinSize->text(), "3");
    EXPECT_EQ(options->OptionsFileName, user);
    EXPECT_TRUE(options->OptionsModified);

    // The file in use vanished: Yes saves nothing, and the changed options stay.
    window->EnableActionsByOptions();
    ASSERT_TRUE(window->ActionOptSave->isEnabled());
    QFile::remove(user);
    {
        ScriptedDialogs answers;
        answers.expectOpen(goodFile);
        answers.expectBox("Do you want to save the options?", Mb::IdYes);
        answers.expectBox("Error while saving: the file " + user + " does not exist.");
        window->ActionOptLoad->trigger();
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_EQ(options->EditMinSize->text(), "3");
    EXPECT_EQ(options->OptionsFileName, user);
    EXPECT_TRUE(options->OptionsModified);

    // Saved, the new file is loaded.
    dir.write("user.ini", good);
    {
        ScriptedDialogs answers;
        answers.expectOpen(goodFile);
        answers.expectBox("Do you want to save the options?", Mb::IdYes);
        window->ActionOptLoad->trigger();
    }
    EXPECT_EQ(IniFile(user).readString("FormOptions", "EditMinSize", ""), "3");
    EXPECT_EQ(options->OptionsFileName, goodFile);
    EXPECT_EQ(options->EditMinSize->text(), "7");
    EXPECT_FALSE(options->OptionsModified);
}

TEST_F(CommandsTest, LoadingOptionFiles)
{
    Open();
    const QByteArray defaults = dir.read("VXPVdefault.ini");
    QByteArray good = defaults;
    good.replace("EditMinSize=0", "EditMinSize=7");
    ASSERT_NE(good, defaults);
    const QString goodFile = dir.write("good.ini", good);
    QByteArray bad = defaults;
    bad.replace("EditMinBright=0", "EditMinBright=200").replace("EditMaxBright=255", "EditMaxBright=100");
    const QString badFile = dir.write("bad.ini", bad);
    const QString foreign = dir.write("foreign.ini", "[FormOptions]\nEditMinSize=9\n");

    // A file that fails its check: both messages, and the options stay as they were.
    options->EditMinSize->setText("3");
    options->SetOptionsModified(true);
    struct Failing {
        QString file;
        QString firstMessage;
    };
    for (const Failing& f : std::vector<Failing>{
             {badFile, "Minimum brightness must be less than maximum brightness!"},
             {foreign, "Invalid or missing file"}}) {
        ScriptedDialogs answers;
        answers.expectOpen(f.file);
        answers.expectBox("Do you want to overwrite the default options", Mb::IdNo);
        answers.expectBox(f.firstMessage);
        answers.expectBox("The options could not be loaded from " + f.file);
        window->ActionOptLoad->trigger();
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(options->OptionsFileName, options->DefaultOptionsFile);
        EXPECT_EQ(options->EditMinSize->text(), "3");
        EXPECT_EQ(options->EditMinBright->text(), "0");
        EXPECT_TRUE(options->OptionsModified);
        EXPECT_EQ(Panel(4), "*  - DEFAULT OPTIONS - ");
    }

    // Cancel at the question keeps everything.
    {
        ScriptedDialogs answers;
        answers.expectOpen(goodFile);
        answers.expectBox("Do you want to overwrite the default options", Mb::IdCancel);
        window->ActionOptLoad->trigger();
    }
    EXPECT_EQ(options->EditMinSize->text(), "3");

    // A good file.
    {
        ScriptedDialogs answers;
        answers.expectOpen(goodFile);
        answers.expectBox("Do you want to overwrite the default options", Mb::IdNo);
        window->ActionOptLoad->trigger();
    }
    EXPECT_EQ(options->OptionsFileName, goodFile);
    EXPECT_EQ(options->EditMinSize->text(), "7");
    EXPECT_EQ(options->MinSize, 7);
    EXPECT_FALSE(options->OptionsModified);
    EXPECT_EQ(Panel(4), " good.ini");
    EXPECT_EQ(window->ProgramState, 1);

    // The default options again.
    window->ActionOptLoadDefault->trigger();
    EXPECT_EQ(options->OptionsFileName, options->DefaultOptionsFile);
    EXPECT_EQ(options->EditMinSize->text(), "0");
    EXPECT_EQ(Panel(4), " - DEFAULT OPTIONS - ");
    EXPECT_EQ(window->ProgramState, 1);

    // Saving them as the default writes the default file without asking.
    options->EditMinSize->setText("5");
    options->SetOptionsModified(true);
    window->ActionOptSaveAsDefault->trigger();
    EXPECT_FALSE(options->OptionsModified);
    EXPECT_TRUE(dir.read("VXPVdefault.ini").contains("EditMinSize=5"));
}

// With units on, a scale that is no number above 0 is refused when an option file is loaded and when an
// analysis starts, with the options' message: never results in pixels that pass for results in units.
TEST_F(CommandsTest, AScaleThatIsNoNumberAboveZeroWithUnitsIsRefused)
{
    Open();
    const QString scale = "The scale (pixels per unit) must be a number greater than 0!";
    const QByteArray defaults = dir.read("VXPVdefault.ini");
    options->SetOptionsModified(false);
    for (const char* measure : {"0", "0,00", "-2", "", "abc"}) {
        SCOPED_TRACE(measure);
        QByteArray bytes = defaults;
        bytes.replace("CheckBoxUseUnit=0", "CheckBoxUseUnit=1")
            .replace("EditMeasure=\n", "EditMeasure=" + QByteArray(measure) + "\n");
        const QString file = dir.write("scale.ini", bytes);
        ScriptedDialogs answers;
        answers.expectOpen(file);
        answers.expectBox(scale);
        answers.expectBox("The options could not be loaded from " + file);
        window->ActionOptLoad->trigger();
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_FALSE(options->CheckBoxUseUnit->isChecked());
        EXPECT_EQ(options->OptionsFileName, options->DefaultOptionsFile);
    }

    // Options that hold such a scale without a check (the default file read at start-up): Start says so
    // and analyses nothing.
    options->CheckBoxUseUnit->setChecked(true);
    options->ComboBoxMeasureUnit->setCurrentIndex(2);
    for (const char* measure : {"0", "-2", ""}) {
        SCOPED_TRACE(measure);
        options->EditMeasure->setText(measure);
        options->ReadSettingsFromControls();
        ScriptedDialogs answers;
        answers.expectBox(scale);
        window->ActionStart->trigger();
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(window->ProgramState, 1);
        EXPECT_TRUE(window->CurrentResult->GetText("Count").isEmpty());
    }
    options->EditMeasure->setText("2,5");
    options->ReadSettingsFromControls();
    window->ActionStart->trigger();
    EXPECT_EQ(window->ProgramState, 3);
    EXPECT_EQ(window->CurrentResult->GetText("Unit"), "Pixel/mm");
}

// "Standardoptionen laden" asks about changed options as every other way of leaving them does: Cancel
// keeps them, No drops them for the default options, Yes saves them first.
TEST_F(CommandsTest, LoadingTheDefaultOptionsAsksAboutChangedOptionsFirst)
{
    Open();
    QByteArray good = dir.read("VXPVdefault.ini");
    good.replace("EditMinSize=0", "EditMinSize=7");
    const QString user = dir.write("user.ini", good);
    ASSERT_TRUE(window->ApplyOptionFile(user));
    options->SetOptionsModified(false);
    const QByteArray defaults = dir.read("VXPVdefault.ini");
    // As the options dialog confirmed with a change leaves them.
    const auto change = [this] {
        options->EditMinSize->setText("3");
        options->SetOptionsModified(true);
        window->EnableActionsByOptions();
    };
    change();
    {
        ScriptedDialogs answers;
        answers.expectBox("Do you want to save the options?", Mb::IdCancel);
        window->ActionOptLoadDefault->trigger();
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_EQ(options->EditMinSize->text(), "3");
    EXPECT_EQ(options->OptionsFileName, user);
    EXPECT_TRUE(options->OptionsModified);
    EXPECT_EQ(Panel(4), "* user.ini");

    {
        ScriptedDialogs answers;
        answers.expectBox("Do you want to save the options?", Mb::IdNo);
        window->ActionOptLoadDefault->trigger();
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_EQ(options->EditMinSize->text(), "0");
    EXPECT_EQ(options->OptionsFileName, options->DefaultOptionsFile);
    EXPECT_FALSE(options->OptionsModified);
    EXPECT_EQ(Panel(4), " - DEFAULT OPTIONS - ");
    EXPECT_EQ(dir.read("user.ini"), good) << "No saves nothing";

    ASSERT_TRUE(window->ApplyOptionFile(user));
    options->SetOptionsModified(false);
    change();
    {
        ScriptedDialogs answers;
        answers.expectBox("Do you want to save the options?", Mb::IdYes);
        window->ActionOptLoadDefault->trigger();
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_TRUE(dir.read("user.ini").contains("EditMinSize=3")) << "Yes saves the changes into their file";
    EXPECT_EQ(options->EditMinSize->text(), "0");
    EXPECT_EQ(options->OptionsFileName, options->DefaultOptionsFile);
    EXPECT_EQ(dir.read("VXPVdefault.ini"), defaults);

    // Unchanged options: no question.
    window->ActionOptLoadDefault->trigger();
    EXPECT_EQ(options->OptionsFileName, options->DefaultOptionsFile);
}

TEST_F(CommandsTest, ManualAndWebPage)
{
    std::vector<QUrl> opened;
    const auto saved = TFormMain::OpenUrl;
    TFormMain::OpenUrl = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    {
        ScriptedDialogs answers;
        answers.expectBox("The manual was not found.");
        window->MManual->trigger();
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_TRUE(opened.empty());
    dir.write("manual.pdf", "%PDF-1.4");
    window->MManual->trigger();
    window->MWWW->trigger();
    TFormMain::OpenUrl = saved;
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(dir.file("manual.pdf")));
    EXPECT_EQ(opened[1].scheme(), "https");
}

TEST_F(CommandsTest, CommandTable)
{
    struct Row {
        QAction* action;
        const char* caption;
        QKeySequence shortcut;
    };
    const std::vector<Row> rows = {
        {window->ActionOpen, "Bild laden", QKeySequence("Ctrl+L")},
        {window->ActionClose, "Beenden", {}},
        {window->ActionStart, "Start", QKeySequence("Ctrl+A")},
        {window->ActionAbort, "Abbrechen", {}},
        {window->ActionDetail, "Details", {}},
        {window->ActionMarker, "Markierung", {}},
        {window->ActionSaveImage, "Bild speichern", {}},
        {window->ActionSaveResult, "Speichern", {}},
        {window->ActionPrintResult, "Drucken", QKeySequence("Ctrl+P")},
        {window->ActionOptLoad, "Optionen laden", QKeySequence("Ctrl+O")},
        {window->ActionOptLoadDefault, "Standardoptionen laden", {}},
        {window->ActionOptChange, "Optionen", {}},
        {window->ActionOptSave, "Optionen speichern", {}},
        {window->ActionOptSaveAs, "Optionen speichern unter ...", {}},
        {window->ActionOptSaveAsDefault, "Optionen als Standard speichern", {}},
        {window->ActionSHA, "SHA-Werte anzeigen", {}},
        {window->ActionInfo, "Info", {}},
        {window->MOptManuscript, "Druckvorlage ändern", {}},
        {window->MManual, "Handbuch", {}},
        {window->MWWW, "Pelvane im WWW", {}},
    };
    // The language file translates the captions; the built-in ones are checked on a fresh window.
    TFormMain fresh;
    for (const Row& row : rows) {
        QAction* same = fresh.findChild<QAction*>(row.action->objectName());
        ASSERT_NE(same, nullptr) << row.caption;
        EXPECT_EQ(same->text(), QString::fromUtf8(row.caption));
        EXPECT_EQ(row.action->shortcut(), row.shortcut) << row.caption;
    }
    // Tool bar, left to right, each with an icon.
    const std::vector<std::pair<QToolButton*, QAction*>> buttons = {
        {window->ToolButton1, window->ActionOpen},      {window->ToolButton8, window->ActionOptLoad},
        {window->ToolButton2, window->ActionStart},     {window->ToolButton6, window->ActionOptChange},
        {window->ToolButton7, window->ActionPrintResult}, {window->ToolButton3, window->ActionSaveResult},
        {window->ToolButton4, window->ActionAbort},     {window->ToolButton5, window->ActionDetail},
    };
    ASSERT_EQ(window->ToolBar1->actions().size(), static_cast<qsizetype>(buttons.size()));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const auto& [button, action] = buttons[i];
        EXPECT_EQ(button->defaultAction(), action);
        EXPECT_EQ(window->ToolBar1->actions()[static_cast<qsizetype>(i)], action);
        EXPECT_FALSE(action->icon().isNull()) << action->objectName().toStdString();
    }
    EXPECT_EQ(fresh.ToolButton7->toolTip(), "Aktuelle Analyse in Form eines Berichtes drucken");
    EXPECT_EQ(window->ToolButton7->toolTip(), "Print the current analysis as a report");
    EXPECT_EQ(window->ActionOpen->text(), "Open picture") << "translated by the language file";
    // Separators of the menus.
    const auto layout = [](QMenu* menu) {
        QStringList items;
        for (QAction* a : menu->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return items.join(u' ');
    };
    EXPECT_EQ(layout(window->MFile), "ActionOpen - ActionClose");
    EXPECT_EQ(layout(window->MAnalysis),
              "ActionStart ActionAbort - ActionDetail ActionMarker ActionSaveImage - ActionSaveResult "
              "ActionPrintResult");
    EXPECT_EQ(layout(window->MOptions),
              "ActionOptLoad ActionOptLoadDefault - ActionOptChange - ActionOptSave ActionOptSaveAs "
              "ActionOptSaveAsDefault - MOptManuscript - ActionSHA");
    EXPECT_EQ(layout(window->MHelp), "MManual - MWWW ActionInfo");
}

}  // namespace
