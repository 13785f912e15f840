// The detail view: clicks in its modes against the object list, the pending statuses and their
// colours, OK and Cancel, zoom, fit, the information grid and adding objects near the edge.
#include "tests/detail/DetailFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <random>
#include <set>

namespace {

// A number text written with a point, as the view shows it: with QLocale()'s separator.
QString Shown(const char* text)
{
    return QString::fromLatin1(text).replace(u'.', QLocale().decimalPoint());
}

class DetailViewTest : public DetailFixture {
protected:
    void SetUp() override
    {
        DetailFixture::SetUp();
        view = std::make_unique<TFormManualSelection>();
    }
    void TearDown() override
    {
        view.reset();
        DetailFixture::TearDown();
    }
    // The view shown on screen, prepared as the command does.
    void Show()
    {
        view->SetSource(Source());
        view->FormShow();
        view->show();
        QApplication::processEvents();
    }
    // One showing as the command runs it, its source given anew: `inside` runs while the view is on
    // screen as the modal form and gives the button that closes it. The view's modal result.
    int Showing(const std::function<int()>& inside)
    {
        view->SetSource(Source());
        ScriptedDialogs dialogs;
        dialogs.expectModal([&](QObject* form) {
            EXPECT_EQ(form, view.get());
            view->show();
            return inside();
        });
        return view->Execute();
    }
    // A left click on picture pixel (x, y) at the current zoom.
    void Click(int x, int y)
    {
        QTest::mouseClick(view->ImageManuell, Qt::LeftButton, {},
                          QPoint(int(x * view->Zoom + view->Zoom / 2), int(y * view->Zoom + view->Zoom / 2)));
    }
    // Qt drops a move to where the pointer already is, so the pointer passes a neighbouring place first.
    void Hover(int x, int y)
    {
        const QPoint to(int(x * view->Zoom), int(y * view->Zoom));
        QTest::mouseMove(view->ImageManuell, to + QPoint(to.x() > 0 ? -1 : 1, 0));
        QTest::mouseMove(view->ImageManuell, to);
        QApplication::processEvents();
    }
    void Mode(int mode) { view->RadioGroupObject->button(mode)->click(); }
    void ViewMode(int mode) { view->RadioGroupView->button(mode)->click(); }
    // The colour (0x00BBGGRR red part) the view shows at a picture pixel: its bitmap is made at the size
    // shown, so the first bitmap pixel that shows the picture pixel.
    int ColourAt(int x, int y) const
    {
        const TViewSampling& s = view->Picture->Sampling;
        return qRed(view->ImageManuell->Bitmap().pixel(s.ColumnSpan(x, x + 1).first, s.RowSpan(y, y + 1).first));
    }
    QString Cell(int row, int col) const
    {
        const QTableWidgetItem* item = view->ManualDrawGrid->item(row, col);
        return item ? item->text() : QString();
    }

    std::unique_ptr<TFormManualSelection> view;
};

}  // namespace

TEST_F(DetailViewTest, ShowingPreparesPictureLegendStatusBarAndInformationMode)
{
    OpenPicture(40, 30);
    TResultObject* o = AddSquare(5, 5, 4, 4);
    o->Status = 8;   // excluded by hand in an earlier showing
    Show();
    EXPECT_EQ(view->windowTitle(), QString::fromUtf8("Detailansicht"));
    EXPECT_EQ(o->PendingStatus, 8) << "pending := status at show";
    EXPECT_EQ(view->RadioGroupObject->itemIndex(), 0);
    EXPECT_EQ(view->ImageManuell->Bitmap().size(), QSize(40, 30));
    EXPECT_EQ(view->ImageManuell->size(), QSize(40, 30));
    EXPECT_EQ(ColourAt(5, 5), ManualExcl) << "outlines in the pending status colours";
    EXPECT_EQ(view->StatusPanels[0]->text(), "picture.png");
    EXPECT_FALSE(view->StatusPanels[1]->text().isEmpty());
    EXPECT_TRUE(view->StatusPanels[2]->text().endsWith(" Byte"));
    EXPECT_EQ(view->StatusPanels[3]->text(), "TP: 100; T: 90");
    EXPECT_EQ(view->PanelColorShape->color(), ColorBox::toQColor(Shape));
    EXPECT_EQ(view->PanelButtonFarbeKreis->color(), ColorBox::toQColor(Excl));
    EXPECT_EQ(view->PanelButtonFarbeExclAna->color(), ColorBox::toQColor(AutoExcl));
    EXPECT_EQ(view->ManualDrawGrid->rowCount(), 1);
    EXPECT_EQ(TAnalysisImage::DetailPicture, view->Picture.get());
    view->FormClose(Mr::Cancel);
    EXPECT_EQ(TAnalysisImage::DetailPicture, nullptr);
    EXPECT_EQ(view->Picture, nullptr);
}

TEST_F(DetailViewTest, ClicksChangePendingStatusesAndTheirColours)
{
    // Start status, object mode, then the pending status and outline colour after each click.
    struct Step {
        int pending;
        int colour;
    };
    struct Case {
        const char* what;
        int analysis;
        int mode;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"included by the analysis, include/exclude", 4, 1, {{8, ManualExcl}, {4, AutoIncl}, {8, ManualExcl}}},
        {"excluded by the analysis, include/exclude", 6, 1, {{9, ManualIncl}, {6, AutoExcl}}},
        {"excluded for brightness, reset", 12, 2, {{12, AutoExcl}}},
        {"included, information", 4, 0, {{13, Shape}, {4, AutoIncl}, {13, Shape}}},
        {"excluded, information does nothing", 6, 0, {{6, AutoExcl}}},
    };
    OpenPicture(40, 30);
    for (const Case& c : cases) {
        analysis->SingleResult->ResultObjects.clear();
        TResultObject* o = AddSquare(10, 10, 5, c.analysis);
        Show();
        Mode(c.mode);
        for (const Step& s : c.steps) {
            Click(12, 12);
            EXPECT_EQ(o->PendingStatus, s.pending) << c.what;
            EXPECT_EQ(ColourAt(10, 10), s.colour) << c.what;
            EXPECT_EQ(o->Status, c.analysis) << c.what << ": the status waits for OK";
        }
        view->FormClose(Mr::Cancel);
        EXPECT_EQ(o->Status, c.analysis);
    }
    // A manual exclusion confirmed earlier is reset to the analysis status.
    analysis->SingleResult->ResultObjects.clear();
    TResultObject* o = AddSquare(10, 10, 5, 4);
    o->Status = 8;
    Show();
    Mode(2);
    Click(12, 12);
    EXPECT_EQ(o->PendingStatus, 4);
    EXPECT_FALSE(o->Changed);
    view->FormClose(Mr::Ok);
    EXPECT_EQ(o->Status, 4);
}

TEST_F(DetailViewTest, SequencesEndingWithOkOrCancel)
{
    // Each sequence: clicks (mode, x, y) in one showing, then OK or Cancel; the statuses of the two
    // analysed objects and of the objects added afterwards, and whether the results were gathered.
    struct Click3 {
        int mode, x, y;
    };
    struct Case {
        const char* what;
        std::vector<Click3> clicks;
        bool ok;
        std::vector<int> statuses;   // in list order
        int included;                // the count of included objects of the results
    };
    const std::vector<Case> cases = {
        {"exclude one, OK", {{1, 6, 6}}, true, {8, 6}, 0},
        {"exclude one, Cancel", {{1, 6, 6}}, false, {4, 6}, 1},
        {"include the excluded, OK", {{1, 21, 6}}, true, {4, 9}, 2},
        {"add on empty area, OK", {{1, 30, 20}}, true, {4, 6, 9}, 2},
        {"add on empty area, Cancel", {{1, 30, 20}}, false, {4, 6}, 1},
        {"add, remove it again, OK", {{1, 30, 20}, {1, 30, 20}}, true, {4, 6}, 1},
        {"add, reset it, OK", {{1, 30, 20}, {2, 30, 20}}, true, {4, 6}, 1},
        {"exclude, then reset, OK", {{1, 6, 6}, {2, 6, 6}}, true, {4, 6}, 1},
        {"pin information, OK", {{0, 6, 6}}, true, {4, 6}, 1},
        {"reset mode on empty area adds nothing", {{2, 30, 20}}, true, {4, 6}, 1},
    };
    OpenPicture(40, 30);
    for (const Case& c : cases) {
        analysis->SingleResult->ResultObjects.clear();
        AddSquare(5, 5, 4, 4);
        AddSquare(20, 5, 4, 6);
        int gathered = 0;
        view->SetGatherResults([&gathered] { ++gathered; });
        const int result = Showing([&] {
            for (const Click3& k : c.clicks) {
                Mode(k.mode);
                Click(k.x, k.y);
            }
            return c.ok ? Mr::Ok : Mr::Cancel;
        });
        EXPECT_EQ(result, c.ok ? Mr::Ok : Mr::Cancel);
        std::vector<int> statuses;
        for (const auto& r : Objects())
            statuses.push_back(r->Status);
        EXPECT_EQ(statuses, c.statuses) << c.what;
        EXPECT_EQ(analysis->SingleResult->GetIncludedCount(), c.included) << c.what;
        EXPECT_EQ(gathered, c.ok ? 1 : 0) << c.what;
        EXPECT_FALSE(analysis->ObjectEditOpen()) << c.what;
        EXPECT_EQ(view->InfoObject, nullptr);
        EXPECT_EQ(view->HoverObject, nullptr);
    }
}

TEST_F(DetailViewTest, AnObjectAddedIsADiscIncludedByHandAndCancelTakesOnlyThisShowingsChanges)
{
    OpenPicture(40, 30);
    AddSquare(5, 5, 4, 4);
    // First showing: add a disc at (30, 20) and confirm.
    Showing([&] {
        Mode(1);
        Click(30, 20);
        EXPECT_EQ(Objects().size(), 2u);
        const TResultObject& added = *Objects().back();
        EXPECT_EQ(added.Region->Area(), 29) << "a disc of radius 3";
        EXPECT_EQ(added.Region->OffsetX, 27);
        EXPECT_EQ(added.Region->OffsetY, 17);
        EXPECT_EQ(added.AnalysisStatus, 9);
        EXPECT_EQ(added.PendingStatus, 9);
        EXPECT_EQ(ColourAt(27, 20), ManualIncl);
        return Mr::Ok;
    });
    ASSERT_EQ(Objects().size(), 2u);
    TResultObject* added = Objects().back().get();
    EXPECT_EQ(added->Status, 9);
    EXPECT_EQ(analysis->SingleResult->GetManualInclCount(), 1);

    // Second showing: remove it (it leaves the list at once), pin and exclude others, then Cancel.
    TResultObject* first = Objects().front().get();
    Showing([&] {
        Hover(30, 20);
        EXPECT_EQ(view->HoverObject, added);
        Mode(1);
        Click(30, 20);
        EXPECT_EQ(Objects().size(), 1u) << "excluding an added object removes it";
        EXPECT_EQ(view->HoverObject, nullptr) << "no pointer to an object that went";
        Click(6, 6);
        EXPECT_EQ(first->PendingStatus, 8);
        return Mr::Cancel;
    });
    ASSERT_EQ(Objects().size(), 2u) << "Cancel gives the removed object back";
    EXPECT_EQ(Objects()[0].get(), first);
    EXPECT_EQ(Objects()[1].get(), added);
    EXPECT_EQ(added->Status, 9);
    EXPECT_EQ(first->Status, 4);
    EXPECT_EQ(first->PendingStatus, 4) << "pending statuses as they were";

    // Third showing: the reset button removes it; OK makes that final.
    Showing([&] {
        Mode(1);
        Click(6, 6);
        view->ButtonReset->click();
        EXPECT_EQ(Objects().size(), 1u);
        EXPECT_EQ(first->PendingStatus, 4);
        return Mr::Ok;
    });
    ASSERT_EQ(Objects().size(), 1u);
    EXPECT_EQ(Objects()[0].get(), first);
}

// A press and its release act only when both are over the picture; the view adds nothing and changes
// no status for a drag that starts or ends beside it.
TEST_F(DetailViewTest, OnlyAPressAndReleaseOverThePictureAct)
{
    // A null place stands for the target on the picture: empty area, or the square.
    struct Case {
        const char* what;
        QPoint press, release;
        bool acts;
    };
    const Case cases[] = {
        {"press on the picture, release far outside", {}, {-400, -300}, false},
        {"press on the picture, release right of it", {}, {170, 85}, false},
        {"press on the picture, release below it", {}, {110, 125}, false},
        {"press outside, release on the picture", {-20, 85}, {}, false},
        {"press and release on the picture", {}, {}, true},
    };
    OpenPicture(160, 120);
    TResultObject* square = AddSquare(20, 20, 6, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QPoint target : {QPoint(110, 85), QPoint(22, 22)}) {
            Showing([&] {
                Mode(1);
                QTest::mousePress(view->ImageManuell, Qt::LeftButton, {}, c.press.isNull() ? target : c.press);
                QTest::mouseRelease(view->ImageManuell, Qt::LeftButton, {}, c.release.isNull() ? target : c.release);
                const bool onSquare = target == QPoint(22, 22);
                EXPECT_EQ(Objects().size(), c.acts && !onSquare ? 2u : 1u);
                EXPECT_EQ(square->PendingStatus, c.acts && onSquare ? 8 : 4);
                return Mr::Cancel;
            });
        }
    }
}

TEST_F(DetailViewTest, ObjectsAddedAtTheEdgeAreClippedToThePicture)
{
    OpenPicture(20, 15);
    Show();
    view->CBZoom->setCurrentText("200");
    Mode(1);
    for (const QPoint p : {QPoint(0, 0), QPoint(19, 14), QPoint(19, 0)}) {
        Click(p.x(), p.y());
        EXPECT_EQ(analysis->FindObjectAt(p.x(), p.y()), Objects().back().get());
    }
    ASSERT_EQ(Objects().size(), 3u);
    EXPECT_EQ(Objects()[0]->Region->OffsetX, -3);
    EXPECT_EQ(view->ImageManuell->size(), QSize(40, 30));
    EXPECT_EQ(view->ImageManuell->Bitmap().size(), QSize(40, 30)) << "made at the size shown";
    // The corner disc's outline inside the picture is drawn.
    EXPECT_EQ(ColourAt(0, 3), ManualIncl);
    const QImage saved = view->RenderPicture();
    EXPECT_EQ(saved.size(), QSize(20, 15));
    view->FormClose(Mr::Cancel);
    EXPECT_TRUE(Objects().empty());
}

TEST_F(DetailViewTest, InformationValuesShowWholeAtAnyScale)
{
    // A fine scale makes long values; the grid's columns take what their texts need, the panel grows
    // for them, and each row's tool tip holds it whole.
    for (const double measure : {2.0, 1e-4, 1e-7}) {
        SCOPED_TRACE(measure);
        view = std::make_unique<TFormManualSelection>();
        options->CheckListResults->clear();
        UseMillimetres();
        options->Measure = measure;
        for (int i = 0; i < 22; ++i)
            options->CheckListResults->addItem(QString::number(i));
        for (const int i : {0, 1, 2, 3, 6, 10})
            options->CheckListResults->setChecked(i, true);
        OpenPicture(40, 30);
        AddSquare(5, 5, 4, 4);
        Show();
        Hover(6, 6);
        QTableWidget* grid = view->ManualDrawGrid;
        ASSERT_EQ(grid->rowCount(), 7);
        const QFontMetrics metrics(grid->font());
        // Qt's item views keep this margin on either side of a cell's text and cut what does not fit.
        const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        int shown = 0;
        for (int row = 1; row < grid->rowCount(); ++row)
            for (int col = 0; col < 3; ++col) {
                const QString text = Cell(row, col);
                if (text.isEmpty())
                    continue;
                EXPECT_LE(metrics.horizontalAdvance(text) + margin, grid->columnWidth(col)) << text.toStdString();
                EXPECT_TRUE(grid->item(row, col)->toolTip().contains(Cell(row, 1))) << row;
                ++shown;
            }
        EXPECT_GE(shown, 12);
        int sum = 0;
        for (int col = 0; col < 3; ++col)
            sum += grid->columnWidth(col);
        EXPECT_LE(sum, grid->viewport()->width()) << "no column runs out of the grid";
        view->FormClose(Mr::Cancel);
    }
}

TEST_F(DetailViewTest, InformationIsPinnedAndShownScaledWithItsUnit)
{
    UseMillimetres();
    for (int i = 0; i < 22; ++i)
        options->CheckListResults->addItem(QString::number(i));
    options->CheckListResults->setChecked(0, true);   // Size
    options->CheckListResults->setChecked(1, true);   // Perimeter
    options->CheckListResults->setChecked(6, true);   // Form
    OpenPicture(40, 30);
    AddSquare(5, 5, 4, 4);       // size 16, perimeter 16
    AddSquare(20, 5, 6, 4);      // size 36, perimeter 24
    Show();

    Hover(6, 6);
    ASSERT_EQ(view->ManualDrawGrid->rowCount(), 4);
    EXPECT_EQ(Cell(0, 0), "Selected object");
    EXPECT_EQ(Cell(1, 0), "Size");
    EXPECT_EQ(Cell(1, 1), Shown("4.00")) << "16 px / 2²";
    EXPECT_EQ(Cell(1, 2), QString::fromUtf8("mm²")) << "the unit in the third column";
    EXPECT_EQ(Cell(2, 1), Shown("8.00")) << "16 px / 2";
    EXPECT_EQ(Cell(2, 2), "mm");
    EXPECT_EQ(Cell(3, 0), "Form factor");
    EXPECT_EQ(Cell(3, 1), Shown("0.75")) << "no unit, unscaled, to two decimals as in the object grid";
    EXPECT_EQ(Cell(3, 2), "");
    EXPECT_NE(Objects()[0]->DiamFeretMax, -1.0) << "the Feret diameters are measured again";

    Hover(35, 25);
    EXPECT_EQ(Cell(1, 1), " - ") << "no object: empty values";

    // Pin the first object: its values stay while the pointer moves over the second.
    Click(6, 6);
    EXPECT_EQ(view->InfoObject, Objects()[0].get());
    EXPECT_TRUE(view->InfoPinned);
    EXPECT_EQ(ColourAt(5, 5), Shape);
    Hover(22, 7);
    EXPECT_EQ(Cell(1, 1), Shown("4.00"));
    // Clicking the second moves the selection to it.
    Click(22, 7);
    EXPECT_EQ(Objects()[0]->PendingStatus, 4);
    EXPECT_EQ(Objects()[1]->PendingStatus, 13);
    EXPECT_EQ(Cell(1, 1), Shown("9.00"));
    // Switching to include/exclude drops the selection.
    Mode(1);
    EXPECT_EQ(view->InfoObject, nullptr);
    EXPECT_FALSE(view->InfoPinned);
    EXPECT_EQ(Objects()[1]->PendingStatus, 4);
    EXPECT_EQ(ColourAt(20, 5), AutoIncl);
    view->FormClose(Mr::Ok);
    EXPECT_EQ(Objects()[1]->Status, 4);
}

TEST_F(DetailViewTest, ViewModesChooseThePictureAndOnlyMarkedViewsTakeClicks)
{
    OpenPicture(40, 30);
    TResultObject* o = AddSquare(10, 10, 5, 4);
    Show();
    Mode(0);
    Click(12, 12);
    ASSERT_EQ(o->PendingStatus, 13);
    struct Case {
        int mode;
        QRgb inside;    // a pixel of the object's inner part: the picture's own colour
        int outline;    // red part of the outline pixel; -1: the picture's colour
        bool clicks;
    };
    const Case cases[] = {
        {1, qRgb(10, 20, 30), -1, false},
        {2, qRgb(90, 90, 90), AutoIncl, true},
        {3, qRgb(90, 90, 90), -1, false},
        {0, qRgb(10, 20, 30), AutoIncl, true},
    };
    for (const Case& c : cases) {
        ViewMode(c.mode);
        EXPECT_EQ(view->InfoObject, nullptr) << "a view change drops the selection";
        EXPECT_EQ(view->ImageManuell->Bitmap().pixel(12, 12), c.inside) << c.mode;
        if (c.outline >= 0)
            EXPECT_EQ(ColourAt(10, 10), c.outline) << c.mode;
        else
            EXPECT_EQ(view->ImageManuell->Bitmap().pixel(10, 10), view->ImageManuell->Bitmap().pixel(12, 12));
        EXPECT_EQ(view->RadioGroupObject->isEnabled(), c.clicks);
        EXPECT_EQ(view->ButtonReset->isEnabled(), c.clicks);
        if (!c.clicks) {
            EXPECT_EQ(view->RadioGroupObject->itemIndex(), 0);
            view->RadioGroupObject->setItemIndex(1);
            Click(12, 12);
            EXPECT_EQ(o->PendingStatus, 4) << "a click in a view without marks does nothing";
            EXPECT_EQ(Objects().size(), 1u);
        }
    }
    // The view mode stays for the next rendering.
    ViewMode(3);
    view->FormClose(Mr::Cancel);
    EXPECT_TRUE(view->RenderPicture().isNull()) << "a closed showing forgets the host's analysis";
    view->SetSource(Source());
    const QImage rendered = view->RenderPicture();
    EXPECT_EQ(rendered.pixel(10, 10), qRgb(90, 90, 90)) << "grey picture without marks";
}

TEST_F(DetailViewTest, ZoomTextsFitAndPictureCoordinates)
{
    struct Text {
        const char* text;
        int percent;
    };
    const Text texts[] = {{"100", 100}, {"200", 200}, {"25", 25}, {" 75 ", 75}, {"abc", 100}, {"", 100},
                          {"12.5", 100}, {"0", 1}, {"-50", 1}, {"1600", 1600}, {"100000", 1600},
                          {"99999999999999999999", 100}};
    for (const Text& t : texts)
        EXPECT_EQ(TFormManualSelection::ZoomPercentOf(QString::fromLatin1(t.text)), t.percent) << t.text;

    OpenPicture(80, 60);
    TResultObject* o = AddObject(50, 25, {"#"}, 4);
    Show();
    view->CBZoom->setCurrentText("200");
    EXPECT_DOUBLE_EQ(view->Zoom, 2.0);
    EXPECT_EQ(view->ImageManuell->size(), QSize(160, 120));
    Mode(1);
    QTest::mouseClick(view->ImageManuell, Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(o->PendingStatus, 8) << "(100, 50) at 200 % is picture pixel (50, 25)";
    view->CBZoom->setCurrentText("0");
    EXPECT_EQ(view->ImageManuell->size(), QSize(1, 1)) << "the smallest zoom, never zero";
    view->CBZoom->setCurrentText("33");
    EXPECT_EQ(view->ImageManuell->size(), QSize(26, 19)) << "sizes truncated";
    view->FormClose(Mr::Cancel);

    // Fit: a picture twice as wide as the scroll box's client area and as high as it.
    view->resize(700, 600);
    view->show();
    QApplication::processEvents();
    const QSize client = view->ScrollBox1->maximumViewportSize();
    OpenPicture(2 * client.width(), client.height());
    view->SetSource(Source());
    view->FormShow();
    view->BitBtnFit->click();
    EXPECT_EQ(view->CBZoom->currentText(), "50");
    EXPECT_DOUBLE_EQ(view->Zoom, 0.5);
    view->FormClose(Mr::Cancel);
}

// Return in the zoom box, while the view runs modally as the command opens it, applies the zoom typed
// there and leaves the view open: it does not press OK (which would take the pending statuses).
TEST_F(DetailViewTest, ReturnInTheZoomBoxAppliesTheZoomAndKeepsTheViewOpen)
{
    OpenPicture(80, 60);
    TResultObject* o = AddObject(50, 25, {"#"}, 4);
    bool openAfterReturn = false;
    QSize sizeAfterReturn;
    const int result = Showing([&] {
        QMetaObject::invokeMethod(
            view.get(),
            [&] {
                Mode(1);
                Click(50, 25);   // pending: excluded
                QLineEdit* edit = view->CBZoom->lineEdit();
                edit->setFocus();
                edit->selectAll();
                QTest::keyClicks(edit, "300");
                QTest::keyClick(edit, Qt::Key_Return);
                QTest::keyClick(edit, Qt::Key_Enter);
                openAfterReturn = view->isVisible();
                sizeAfterReturn = view->ImageManuell->size();
                view->reject();
            },
            Qt::QueuedConnection);
        return view->exec() == QDialog::Accepted ? Mr::Ok : Mr::Cancel;
    });
    EXPECT_EQ(result, Mr::Cancel) << "Return pressed OK";
    EXPECT_TRUE(openAfterReturn);
    EXPECT_EQ(sizeAfterReturn, QSize(240, 180));
    EXPECT_EQ(o->Status, 4) << "the pending status was not taken";
}

TEST_F(DetailViewTest, WithoutAnAnalysisNothingHappens)
{
    view->SetSource(TManualSelectionSource{});
    view->FormShow();
    view->ImageManuellMouseUp(5, 5);
    view->ImageManuellMouseMove(5, 5);
    view->ButtonFitClick();
    view->ButtonResetClick();
    EXPECT_TRUE(view->RenderPicture().isNull());
    view->FormClose(Mr::Ok);
    EXPECT_EQ(view->Picture, nullptr);
}

TEST_F(DetailViewTest, TheLanguageFileTranslatesTheView)
{
    ASSERT_TRUE(TFormLanguage::TranslateForm(QStringLiteral(PELVANE_SOURCE_DIR "/resources/PVLang.ini"), view.get()));
    EXPECT_EQ(view->windowTitle(), "Detail view");
    EXPECT_EQ(view->RadioGroupView->items().at(2), "Grey picture with marked objects");
    EXPECT_EQ(view->RadioGroupObject->items().at(1), "Include / exclude");
    EXPECT_EQ(view->BitBtnFit->text(), "Fit");
    EXPECT_EQ(view->BitBtnCancel->text(), "Cancel");
}

TEST_F(DetailViewTest, AnEditOfTheObjectListIsUndoneWholeOrKeptWhole)
{
    OpenPicture(40, 30);
    TResultObject* a = AddSquare(1, 1, 3, 4);
    TResultObject* u1 = AddSquare(6, 1, 3, 9);
    TResultObject* b = AddSquare(11, 1, 3, 6);
    TResultObject* u2 = AddSquare(16, 1, 3, 9);
    b->PendingStatus = 9;
    b->Changed = true;
    const std::vector<TResultObject*> before = {a, u1, b, u2};
    const auto list = [this] {
        std::vector<TResultObject*> l;
        for (const auto& r : Objects())
            l.push_back(r.get());
        return l;
    };
    for (const bool commit : {false, true}) {
        analysis->BeginObjectEdit();
        analysis->SetObjectStatus(nullptr, 10, 8);   // removes u1 and u2, resets a and b
        EXPECT_EQ(list(), std::vector<TResultObject*>({a, b}));
        AddSquare(25, 20, 3, 9);                      // added during the edit
        analysis->SetObjectStatus(a, 8, 0);
        if (!commit) {
            analysis->CancelObjectEdit();
            EXPECT_EQ(list(), before) << "the removed objects at their places, the added one gone";
            EXPECT_EQ(a->PendingStatus, 4);
            EXPECT_EQ(b->PendingStatus, 9);
            EXPECT_TRUE(b->Changed);
        } else {
            analysis->CommitObjectEdit();
            ASSERT_EQ(Objects().size(), 3u);
            EXPECT_EQ(list()[0], a);
            EXPECT_EQ(list()[1], b);
            EXPECT_EQ(a->PendingStatus, 8);
        }
        EXPECT_FALSE(analysis->ObjectEditOpen());
    }
    // Without an edit, removals free at once; a cancel without an edit changes nothing.
    analysis->SetObjectStatus(Objects().back().get(), 10, 0);
    EXPECT_EQ(Objects().size(), 2u);
    analysis->CancelObjectEdit();
    EXPECT_EQ(Objects().size(), 2u);
}

namespace {

// A picture of random colours: a picture shown a pixel off shows other colours.
QImage NoisePicture(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, 0xFF000000u | (rng() & 0xFFFFFFu));
    return image;
}

// The part of a control as painted on screen.
QImage Painted(QWidget* control, const QRect& part)
{
    return control->grab(part).toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// What the view shows against the literal picture: the whole picture stream decoded, every outline
// drawn over it at the picture's size, and that stretched over the zoomed size as a view of the whole
// picture draws it. A picture the scroll box shows whole and one larger than the view, reduced, at its
// own size and enlarged beyond the size shown, scrolled, in the marked colour and grey views.
TEST_F(DetailViewTest, ShownPartIsTheWholeMarkedPictureScaledAsShown)
{
    struct Case {
        int width, height, zoom, mode;
        double scrollX, scrollY;   // share of the scroll range
    };
    const Case cases[] = {
        {40, 30, 100, 0, 0, 0},      {40, 30, 400, 2, 0, 0},       {900, 700, 25, 0, 0, 0},
        {900, 700, 37, 2, 0, 0},     {900, 700, 100, 0, 0.5, 0.3}, {900, 700, 150, 2, 0.2, 0.9},
        {900, 700, 400, 0, 1, 0.7},  {900, 700, 1600, 0, 0.3, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.zoom << " %, view " << c.mode);
        OpenPicture(c.width, c.height);
        left = BmpFromImage(NoisePicture(c.width, c.height, 1));
        greyStream = BmpFromImage(NoisePicture(c.width, c.height, 2));
        std::mt19937 rng(3);
        const int statuses[] = {4, 8, 9, 2};
        for (int k = 0; k < 12; ++k)
            AddSquare(int(rng() % unsigned(c.width - 8)), int(rng() % unsigned(c.height - 8)), 3 + int(rng() % 6),
                      statuses[k % 4]);
        view->CBZoom->setCurrentText(QString::number(c.zoom));
        Show();
        ViewMode(c.mode);
        QScrollBar* h = view->ScrollBox1->horizontalScrollBar();
        QScrollBar* v = view->ScrollBox1->verticalScrollBar();
        h->setValue(int(h->maximum() * c.scrollX));
        v->setValue(int(v->maximum() * c.scrollY));
        QApplication::processEvents();

        // The literal picture, and a view that stretches it over the zoomed size.
        ImageView wholeView;
        const QByteArray& stream = c.mode == 2 ? greyStream : left;
        TPVImage whole(&wholeView, 1, &stream);
        ASSERT_FALSE(whole.LoadFailed);
        analysis->DrawObjectOutlines(&whole);
        ImageView stretched;
        stretched.SetStretch(true);
        stretched.SetBitmap(wholeView.Bitmap());
        stretched.resize(view->ImageManuell->size());

        const QRect part = QRect(-view->ImageManuell->pos(), view->ScrollBox1->viewport()->size())
                           & view->ImageManuell->rect();
        ASSERT_FALSE(part.isEmpty());
        EXPECT_LE(qint64(view->ImageManuell->Bitmap().width()) * view->ImageManuell->Bitmap().height(),
                  qint64(part.width()) * part.height())
            << "the bitmap holds no more than the part shown";
        EXPECT_TRUE(Painted(view->ImageManuell, part) == Painted(&stretched, part));
        // Saved whole at the picture's size, as the literal picture.
        EXPECT_TRUE(view->RenderPicture() == wholeView.Bitmap());
        view->FormClose(Mr::Cancel);
        view->hide();
        analysis.reset();
    }
}

// With all 22 features in German, the right-hand panel takes its width as the view opens: its radio
// buttons stay where they are while the pointer passes over every object (a click aimed at one hits
// it), and the grid's captions are whole at the opening size.
TEST_F(DetailViewTest, ThePanelKeepsItsPlacesWhileThePointerPassesOverTheObjects)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELVANE_SOURCE_DIR "/resources/PVLang.de.ini"), dir.file("PVLang.de.ini")));
    languageFile = dir.file("PVLang.de.ini");
    view = std::make_unique<TFormManualSelection>();
    ASSERT_TRUE(TFormLanguage::TranslateForm(languageFile, view.get()));
    options->CheckListResults->clear();
    UseMillimetres();
    options->Measure = 1e-4;   // long values
    for (int i = 0; i < 22; ++i) {
        options->CheckListResults->addItem(QString::number(i));
        options->CheckListResults->setChecked(i, true);
    }
    OpenPicture(60, 40);
    const std::vector<std::pair<int, int>> places = {{3, 3}, {20, 5}, {40, 10}, {10, 25}, {45, 30}};
    int side = 3;
    for (const auto& [x, y] : places)
        AddSquare(x, y, side++, 4);
    Show();
    std::vector<QRadioButton*> buttons;
    for (const RadioGroup* group : {view->RadioGroupView, view->RadioGroupObject})
        for (int i = 0; i < group->count(); ++i)
            buttons.push_back(group->button(i));
    const auto placesOfButtons = [&] {
        std::vector<QRect> rects;
        for (const QRadioButton* b : buttons)
            rects.emplace_back(b->mapTo(view.get(), QPoint(0, 0)), b->size());
        return rects;
    };
    const std::vector<QRect> opened = placesOfButtons();
    const int panel = view->PanelRight->width();
    QTableWidget* grid = view->ManualDrawGrid;
    const QFontMetrics metrics(grid->font());
    const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    side = 3;
    for (const auto& [x, y] : places) {
        SCOPED_TRACE(x);
        Hover(x + side / 2, y + side / 2);
        ++side;
        ASSERT_EQ(grid->rowCount(), 23);
        EXPECT_NE(Cell(1, 1), " - ");
        EXPECT_EQ(placesOfButtons(), opened);
        EXPECT_EQ(view->PanelRight->width(), panel);
        for (int row = 1; row < grid->rowCount(); ++row) {
            EXPECT_FALSE(Cell(row, 0).isEmpty()) << row;
            EXPECT_LE(metrics.horizontalAdvance(Cell(row, 0)) + margin, grid->columnWidth(0)) << Cell(row, 0).toStdString();
            EXPECT_LE(metrics.horizontalAdvance(Cell(row, 1)) + margin, grid->columnWidth(1)) << Cell(row, 1).toStdString();
        }
    }
    Hover(58, 1);   // beside every object
    EXPECT_EQ(placesOfButtons(), opened);
    view->FormClose(Mr::Cancel);
}
