// The forms as the program itself makes them (ProgramForms, as main() does): the places of the main window
// and of the views it opens go into PVGeneral.ini when the window manager closes the main window, and the
// next start puts them back.
#include "app/Histogram.h"
#include "app/Main.h"
#include "app/Manualselection.h"
#include "app/Measure.h"
#include "app/ProgramForms.h"
#include "analysis/Result.h"
#include "report/engine/EngineDialogs.h"
#include "report/engine/PageModel.h"
#include "report/engine/Project.h"
#include "platform/IniFile.h"
#include "platform/ScreenFit.h"
#include "settings/Options.h"
#include "tests/app/MainFixture.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QFontMetrics>
#include <QImage>
#include <QProcess>
#include <QStatusBar>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

class ProgramFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Paths::SetProgramFolderForTesting(dir.path());
        for (const char* name : {"PVLang.ini", "VXPVdefault.ini"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(PELVANE_SOURCE_DIR "/resources/") + name, dir.file(name)));
        picture = dir.file("discs.png");
        ASSERT_TRUE(Discs(120, 90, {{30, 30, 8}, {80, 40, 10}, {50, 70, 6}}).save(picture));
        // The close of the last window must not end the test program.
        quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override
    {
        QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
        TFormLanguage::LoadQtTranslations(QString());
        Paths::SetProgramFolderForTesting(QString());
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    // The main window shown as at start-up, with its deferred start run.
    static TFormMain* Start(ProgramForms& forms)
    {
        TFormMain* main = forms.Main();
        main->show();
        main->Timer1Timer();
        return main;
    }

    // The next modal form runs as the Qt dialog seam runs it (exec); once shown, the user puts it at
    // `place` (or only notes where it opened) and closes it with Cancel.
    static void MoveAndCancel(ScriptedDialogs& dialogs, const QRect& place, QRect* opened = nullptr)
    {
        dialogs.expectModal([place, opened](QObject* form) {
            auto* dialog = qobject_cast<QDialog*>(form);
            EXPECT_NE(dialog, nullptr);
            if (!dialog)
                return Mr::Cancel;
            QMetaObject::invokeMethod(
                dialog,
                [dialog, place, opened] {
                    if (opened)
                        *opened = dialog->geometry();
                    else
                        dialog->setGeometry(place);
                    dialog->reject();
                },
                Qt::QueuedConnection);
            return dialog->exec() == QDialog::Accepted ? Mr::Ok : Mr::Cancel;
        });
    }

    // A place on the screen for a form of that size, a few pixels in from the screen's bottom right.
    static QRect PlaceFor(const QWidget* form, int inset)
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize size = form->minimumSize().expandedTo(form->minimumSizeHint()).boundedTo(screen.size());
        return QRect(QPoint(screen.right() + 1 - size.width() - inset, screen.bottom() + 1 - size.height() - inset),
                     size);
    }

    TestDir dir;
    QString picture;
    bool quitOnLastWindowClosed = true;
};

}  // namespace

TEST_F(ProgramFormsTest, PlacesOfTheWindowsSurviveAWindowManagerClose)
{
    struct View {
        const char* name;
        QRect place;
    };
    std::vector<View> views;
    QRect mainPlace;
    {
        ScriptedDialogs dialogs;
        ProgramForms forms;
        TFormMain* main = Start(forms);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        mainPlace = QRect(screen.topLeft() + QPoint(7, 5), main->minimumSize());
        main->setGeometry(mainPlace);

        // A picture analysed, so that every view can be opened by its command.
        FormOptions->CheckBoxActivateCircle->setChecked(false);
        FormOptions->EditSmallExclLeft->setText("1");
        FormOptions->EditSmallExclUp->setText("1");
        FormOptions->EditSmallWidth->setText("10");
        FormOptions->EditSmallHeight->setText("10");
        FormOptions->ReadSettingsFromControls();
        FormOptions->PicturePath = picture;
        main->OpenAnalysisPicture();
        main->ActionStart->trigger();
        ASSERT_EQ(main->ProgramState, 3);

        views = {{"FormManualSelection", PlaceFor(FormManualSelection, 3)},
                 {"FormHistogram", PlaceFor(FormHistogram, 11)},
                 {"FormMeasure", PlaceFor(FormMeasure, 17)}};
        MoveAndCancel(dialogs, views[0].place);
        main->ActionDetail->trigger();
        MoveAndCancel(dialogs, views[1].place);
        main->sp_XYPlotSizeClick();
        MoveAndCancel(dialogs, views[2].place);
        QString measure = QStringLiteral("1");
        int unit = 2;
        main->ShowScaleWindow(picture, measure, unit);
        // The options dialog takes its place back from its snapshot on Cancel: it is kept where it was.
        MoveAndCancel(dialogs, PlaceFor(FormOptions, 23));
        main->ActionOptChange->trigger();
        views.push_back({"FormOptions", FormOptions->geometry()});
        EXPECT_EQ(dialogs.pending(), 0);

        // The window manager closes the main window.
        QCloseEvent close;
        QCoreApplication::sendEvent(main->windowHandle(), &close);
        EXPECT_TRUE(close.isAccepted());
    }
    {
        const IniFile general(dir.file("PVGeneral.ini"));
        views.push_back({"FormMain", mainPlace});
        for (const View& v : views) {
            const QString n = QString::fromLatin1(v.name);
            const QRect saved(general.readInteger("FormOptions", n + "Left", -1),
                              general.readInteger("FormOptions", n + "Top", -1),
                              general.readInteger("FormOptions", n + "Width", -1),
                              general.readInteger("FormOptions", n + "Height", -1));
            EXPECT_EQ(saved, v.place) << v.name;
        }
        views.pop_back();
    }

    // The next start: the main window and the views are where they were left (the options dialog takes
    // its place from the option file it loads, as option files keep it).
    ScriptedDialogs dialogs;
    ProgramForms forms;
    TFormMain* main = Start(forms);
    EXPECT_EQ(main->geometry(), mainPlace);
    EXPECT_EQ(FormManualSelection->geometry(), views[0].place);
    EXPECT_EQ(FormHistogram->geometry(), views[1].place);
    QRect opened;
    MoveAndCancel(dialogs, {}, &opened);
    QString measure = QStringLiteral("1");
    int unit = 2;
    main->ShowScaleWindow(picture, measure, unit);
    EXPECT_EQ(opened, views[2].place) << "the scale window opens where it was closed";
}

namespace {

// How both result grids show their texts, as their cells draw them: each text's width in the grid's
// font, with the indent its cell draws it at, against the cell's width (a header title, bold, against
// the row). Every text fits its cell or is cut visibly, and the row's tool tip holds it whole. The
// values come first: a value, second value or unit is cut only where the captions have given way as
// far as they go. `whole`: what must fit besides.
enum class Whole { Nothing, Values, Everything };
void ExpectGridTexts(const TFormMain& main, Whole whole)
{
    for (const DrawGrid* grid : {main.GlobalDrawGrid, main.ResultDrawGrid}) {
        SCOPED_TRACE(grid->objectName().toStdString());
        const QFontMetrics metrics(grid->font());
        QFont boldFont = grid->font();
        boldFont.setBold(true);
        const QFontMetrics bold(boldFont);
        const int s = std::max(grid->font().pointSize(), 1);
        const QString suffix = grid->Model()->ValueSuffix ? grid->Model()->ValueSuffix() : QString();
        int sum = 0;
        for (int c = 0; c < 4; ++c)
            sum += grid->columnWidth(c);
        EXPECT_LE(sum, grid->ClientWidth()) << "the columns lie inside the grid";
        const int leastCaption = grid->LeastWidths()[0];
        for (int n = 0; n < grid->Model()->rowCount(); ++n) {
            const TGridResult* row = grid->Model()->Row(n);
            ASSERT_NE(row, nullptr);
            SCOPED_TRACE(row->Caption.toStdString());
            EXPECT_FALSE(row->Caption.isEmpty());
            const QRect caption = grid->visualRect(grid->Model()->index(n, 0));
            const QString tip = grid->Model()->data(grid->Model()->index(n, 0), Qt::ToolTipRole).toString();
            if (row->IsHeader) {
                // A title gives way with the captions.
                if (s + bold.horizontalAdvance(row->Caption) > caption.width()) {
                    EXPECT_NE(whole, Whole::Everything) << "title cut in " << caption.width();
                    EXPECT_EQ(tip, row->Caption);
                }
                continue;
            }
            const struct {
                int column;
                QString text;
                int indent;
            } cells[] = {{0, row->Caption, 2 * s},
                         {1, row->ValueText + suffix, 0},
                         {2, row->SecondText, 0},
                         {3, row->UnitText, s}};
            for (const auto& cell : cells) {
                const int width = grid->visualRect(grid->Model()->index(n, cell.column)).width();
                if (cell.text.isEmpty() || cell.indent + metrics.horizontalAdvance(cell.text) <= width)
                    continue;
                EXPECT_TRUE(whole == Whole::Nothing || (whole == Whole::Values && cell.column == 0))
                    << cell.column << ": " << cell.text.toStdString() << " in " << width;
                if (cell.column != 0) {
                    EXPECT_LE(caption.width(), leastCaption) << "a value cut before the captions gave way";
                }
                // Cut visibly, as the cell draws it: the value before what the column appends to it.
                const QString text = cell.column == 1 ? row->ValueText : cell.text;
                const int room = width - cell.indent - (cell.column == 1 ? metrics.horizontalAdvance(suffix) : 0);
                EXPECT_TRUE(GridFormat::FitText(metrics, text, room).endsWith(QStringLiteral("…")))
                    << cell.column << ": " << text.toStdString() << " in " << room;
                const QString wholeText = cell.column == 1 && !row->WholeValueText.isEmpty() ? row->WholeValueText
                                                                                              : cell.text.trimmed();
                EXPECT_TRUE(tip.contains(wholeText)) << tip.toStdString();
            }
        }
    }
}

}  // namespace

// Both result grids show their values whole at the size the window opens with, at its smallest and when
// it is made larger, in English and in German, before an analysis and with the long numbers of a
// 4096 x 4096 picture: the captions give way where the room ends, and show whole once there is room.
TEST_F(ProgramFormsTest, TheGridsShowTheirValuesWholeAtEverySize)
{
    const QString large = dir.file("large.png");
    {
        QImage image = Discs(4096, 4096, {{300, 300, 40}, {2000, 1500, 120}, {3500, 3800, 25}});
        ASSERT_TRUE(image.convertToFormat(QImage::Format_Grayscale8).save(large));
    }
    for (const char* language : {"PVLang.ini", "PVLang.de.ini"}) {
        SCOPED_TRACE(language);
        QFile::remove(dir.file("PVLang.ini"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELVANE_SOURCE_DIR "/resources/") + language, dir.file("PVLang.ini")));
        ScriptedDialogs dialogs;
        // (as the window reckons it before any window of the program is framed)
        const QSize expected = TFormMain::OpeningSize(QGuiApplication::primaryScreen()->availableGeometry());
        ProgramForms forms;
        TFormMain* main = Start(forms);
        QApplication::processEvents();
        const QSize opening = main->size();
        EXPECT_EQ(opening, expected);
        {
            SCOPED_TRACE("opening size, nothing analysed");
            ExpectGridTexts(*main, Whole::Everything);
        }
        FormOptions->PicturePath = large;
        main->OpenAnalysisPicture();
        main->ActionStart->trigger();
        ASSERT_EQ(main->ProgramState, 3);
        QApplication::processEvents();
        EXPECT_TRUE(main->GlobalGridRows[7]->ValueText.contains("E+07")) << main->GlobalGridRows[7]->ValueText.toStdString();
        struct Size {
            const char* what;
            QSize size;
            Whole whole;
        };
        for (const Size& size : {Size{"opening size", opening, Whole::Values},
                                 Size{"smallest", main->minimumSize(), Whole::Values},
                                 Size{"larger", QSize(1200, 860), Whole::Everything},
                                 Size{"opening size again", opening, Whole::Values}}) {
            SCOPED_TRACE(size.what);
            main->resize(size.size);
            QApplication::processEvents();
            ASSERT_EQ(main->size(), size.size);
            ExpectGridTexts(*main, size.whole);
            // The histogram keeps a width of its own beside the grids.
            EXPECT_GE(main->PanelHistogram->width(), 150);
        }
        EXPECT_EQ(dialogs.pending(), 0);
        main->Timer1->stop();
    }
}

namespace {

// The main window as the program shows it, its deferred start run and the events it posted handled.
TFormMain* ShowStarted(ProgramForms& forms)
{
    TFormMain* main = forms.Main();
    main->show();
    main->Timer1Timer();
    QApplication::processEvents();
    return main;
}

}  // namespace

// The program on the screens users have: a projector's 1280 x 720, a laptop's 1366 x 768, 1920 x 1080
// scaled for large fonts (144 dpi), and 1280 x 720 with large text alone (fonts at 144 dpi, as a desktop
// set to 150 % text has them, the window's pixels not scaled). Each runs this test program once more on
// an offscreen screen of that size (the platform's configuration file), where the next test does the
// work.
TEST(ScreenSizes, EveryWindowOpensWhollyOnTheScreensUsersHave)
{
    if (qEnvironmentVariableIsSet("PELVANE_SCREEN_RUN"))
        GTEST_SKIP() << "the run on one screen";
    struct Screen {
        int width, height, dpi, fontDpi;
    };
    for (const Screen& s : {Screen{1280, 720, 96, 0}, Screen{1366, 768, 96, 0}, Screen{1920, 1080, 144, 0},
                            Screen{1280, 720, 96, 144}}) {
        SCOPED_TRACE(QString("%1 x %2 at %3 dpi, fonts at %4 dpi")
                         .arg(s.width).arg(s.height).arg(s.dpi).arg(s.fontDpi ? s.fontDpi : s.dpi).toStdString());
        TestDir dir;
        const QString config = dir.write(
            "screens.json", QString(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1, "height": %2,
                                        "logicalDpi": %3, "logicalBaseDpi": 96, "dpr": 1}]})")
                                .arg(s.width).arg(s.height).arg(s.dpi).toUtf8());
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
        env.insert("PELVANE_SCREEN_RUN", QString("%1x%2").arg(s.width).arg(s.height));
        if (s.fontDpi)
            env.insert("QT_FONT_DPI", QString::number(s.fontDpi));
        else
            env.remove("QT_FONT_DPI");
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_filter=ScreenSizes.*OnThisScreen"});
        ASSERT_TRUE(run.waitForFinished(300000));
        const QString output = QString::fromUtf8(run.readAll());
        EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << output.toStdString();
    }
}

TEST(ScreenSizes, TheMainWindowAndItsViewsOnThisScreen)
{
    const QString size = qEnvironmentVariable("PELVANE_SCREEN_RUN");
    if (size.isEmpty())
        GTEST_SKIP() << "run on each screen by EveryWindowOpensWhollyOnTheScreensUsersHave";
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Large fonts scale the screen's pixels as the window system does with them (144 dpi: 1.5).
    const QSize pixels = screen->size() * screen->devicePixelRatio();
    ASSERT_EQ(QString("%1x%2").arg(pixels.width()).arg(pixels.height()), size);
    const QRect area = screen->availableGeometry();
    TestDir dir;
    Paths::SetProgramFolderForTesting(dir.path());
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELVANE_SOURCE_DIR "/resources/PVLang.de.ini"), dir.file("PVLang.ini")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELVANE_SOURCE_DIR "/resources/VXPVdefault.ini"), dir.file("VXPVdefault.ini")));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const auto onScreen = [&](const QWidget* window, const char* what) {
        const QRect framed = window->geometry().marginsAdded(ScreenFit::FrameMargins(window));
        EXPECT_TRUE(area.contains(framed)) << what << " at " << framed.x() << "," << framed.y() << " "
                                           << framed.width() << " x " << framed.height();
    };
    for (const bool savedOnALargerScreen : {false, true}) {
        SCOPED_TRACE(savedOnALargerScreen ? "places saved on a larger screen" : "first start");
        if (savedOnALargerScreen) {
            IniFile general(dir.file("PVGeneral.ini"));
            for (const auto& [form, place] : {std::pair{"FormMain", QRect(934, 413, 1152, 677)},
                                              std::pair{"FormManualSelection", QRect(1500, 700, 1100, 900)},
                                              std::pair{"FormOptions", QRect(1700, 900, 1000, 700)}}) {
                general.writeInteger("FormOptions", QString(form) + "Left", place.x());
                general.writeInteger("FormOptions", QString(form) + "Top", place.y());
                general.writeInteger("FormOptions", QString(form) + "Width", place.width());
                general.writeInteger("FormOptions", QString(form) + "Height", place.height());
            }
            ASSERT_TRUE(general.updateFile());
        }
        ScriptedDialogs dialogs;
        ProgramForms forms;
        TFormMain* main = ShowStarted(forms);
        onScreen(main, "main window");
        // Its status bar (picture, size, option file, progress) in view.
        const QRect status(main->StatusBarMain->mapToGlobal(QPoint(0, 0)), main->StatusBarMain->size());
        EXPECT_TRUE(main->StatusBarMain->isVisible());
        EXPECT_TRUE(area.contains(status)) << status.bottom();
        // The views it opens.
        for (QWidget* view : std::initializer_list<QWidget*>{FormManualSelection, FormOptions}) {
            ASSERT_NE(view, nullptr);
            if (savedOnALargerScreen)
                TFormOptions::LoadWindowGeometry(view);
            view->show();
            QApplication::processEvents();
            onScreen(view, view->objectName().toLatin1().constData());
            view->hide();
        }
        main->Timer1->stop();
        EXPECT_EQ(dialogs.pending(), 0);
    }
    Paths::SetProgramFolderForTesting(QString());
}

// No window's least size is more than the screen holds, frame and all, before and after an analysis:
// what cannot shrink further scrolls, while the main window's status bar, the detail view's and the
// designer's buttons stay on the screen; the objects grid shows its means, not only their cut; the
// options dialog shows all its tabs whole. Run on each screen by EveryWindowOpensWhollyOnTheScreensUsersHave.
TEST(ScreenSizes, LeastSizesOnThisScreen)
{
    if (!qEnvironmentVariableIsSet("PELVANE_SCREEN_RUN"))
        GTEST_SKIP() << "run on each screen by EveryWindowOpensWhollyOnTheScreensUsersHave";
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    TestDir dir;
    Paths::SetProgramFolderForTesting(dir.path());
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELVANE_SOURCE_DIR "/resources/PVLang.de.ini"), dir.file("PVLang.ini")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELVANE_SOURCE_DIR "/resources/VXPVdefault.ini"), dir.file("VXPVdefault.ini")));
    // A real picture, with the numbers of its coins.
    const QString picture = dir.file("coins.png");
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELVANE_TESTDATA_DIR "/coins.png"), picture));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    const auto leastFits = [&](const QWidget* window, const char* what) {
        const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
        const QSize framed = least.grownBy(ScreenFit::FrameMargins(window));
        EXPECT_LE(framed.width(), area.width()) << what << ": least size " << least.width() << " x " << least.height();
        EXPECT_LE(framed.height(), area.height()) << what << ": least size " << least.width() << " x " << least.height();
    };
    const auto inView = [&](const QWidget* widget, const char* what) {
        EXPECT_TRUE(widget->isVisible()) << what;
        const QRect place(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        EXPECT_TRUE(area.contains(place)) << what << " at " << place.x() << "," << place.y() << " " << place.width()
                                          << " x " << place.height();
    };

    ScriptedDialogs dialogs;
    ProgramForms forms;
    TFormMain* main = ShowStarted(forms);
    leastFits(main, "main window");
    leastFits(FormManualSelection, "detail view");
    leastFits(FormOptions, "options dialog");

    FormOptions->CheckBoxActivateCircle->setChecked(false);
    FormOptions->ReadSettingsFromControls();
    FormOptions->PicturePath = picture;
    main->OpenAnalysisPicture();
    main->ActionStart->trigger();
    ASSERT_EQ(main->ProgramState, 3);
    QApplication::processEvents();
    ASSERT_GE(main->ResultGridRows.size(), 2u);
    leastFits(main, "main window after an analysis");
    for (const QSize size : {main->size(), main->minimumSize()}) {
        SCOPED_TRACE(QString("main window at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
        main->resize(size);
        QApplication::processEvents();
        inView(main->StatusBarMain, "status bar");
        // Every value, deviation and unit of both grids whole, the captions giving way for them.
        ExpectGridTexts(*main, Whole::Values);
    }

    // The detail view as the command opens it.
    dialogs.expectModal([&](QObject* form) {
        auto* view = qobject_cast<TFormManualSelection*>(form);
        EXPECT_NE(view, nullptr);
        if (!view)
            return Mr::Cancel;
        view->show();
        QApplication::processEvents();
        leastFits(view, "detail view with an analysis");
        inView(view->BitBtnOk, "OK");
        inView(view->BitBtnCancel, "Abbrechen");
        view->hide();
        return Mr::Cancel;
    });
    main->ActionDetail->trigger();

    // The report designer on the shipped template, with the variables of this analysis.
    ReportProject project;
    ASSERT_EQ(ReportProject::Load(QStringLiteral(PELVANE_SOURCE_DIR "/resources/PVReport.lst"), project), 0);
    ReportValues variables, fields;
    for (int i = 0; i < main->CurrentResult->Count(); ++i) {
        const TResultItem* item = main->CurrentResult->Item(i);
        variables.define(item->Name, item->Text, 0x10000000);
    }
    ReportDesigner designer(main, QStringLiteral("Report Designer"), project, variables, fields, false,
                            EngineUi::German);
    leastFits(&designer, "report designer");
    designer.show();
    QApplication::processEvents();
    leastFits(&designer, "report designer shown");
    inView(designer.findChild<QDialogButtonBox*>(QStringLiteral("Buttons")), "Speichern / Abbrechen");
    designer.hide();

    main->Timer1->stop();
    EXPECT_EQ(dialogs.pending(), 0);
    Paths::SetProgramFolderForTesting(QString());

    // The options dialog at its opening size: every tab whole, no scroll arrows, where the screen is
    // wide enough; else as wide as the screen.
    FormOptions->show();
    QApplication::processEvents();
    leastFits(FormOptions, "options dialog shown");
    const QTabBar* tabs = FormOptions->PageControl1->tabBar();
    const QMargins frame = ScreenFit::FrameMargins(FormOptions);
    if (tabs->sizeHint().width() + FormOptions->width() - FormOptions->PageControl1->width() + frame.left()
            + frame.right() > area.width()) {
        EXPECT_EQ(FormOptions->width() + frame.left() + frame.right(), area.width());
        FormOptions->hide();
        return;
    }
    for (const QToolButton* arrow : tabs->findChildren<QToolButton*>())
        EXPECT_FALSE(arrow->isVisible()) << "scroll arrows";
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabVisible(i))
            continue;
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i)));
        EXPECT_GT(tabs->tabRect(i).width(), tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)));
    }
    FormOptions->hide();
}
