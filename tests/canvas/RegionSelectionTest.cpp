// The region selection dialog on its own: corner rules, the circle kept square, zoom, the picture, the
// check boxes and their shapes, edits typed, and the regions moved and resized with the mouse.
#include "canvas/Regionselectioncore.h"
#include "platform/Widgets.h"
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <cmath>

namespace {

constexpr QRgb kGrey = 0xFF808080u;

QByteArray Bmp(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

QImage GreyPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kGrey);
    return image;
}

TMyPoint P(double x, double y) { return MakeMyPoint(x, y); }
TArrMyPoint Corners(double l, double t, double r, double b) { return {P(l, t), P(r, t), P(r, b), P(l, b)}; }

class RegionDialog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dialog.LoadPicture(Bmp(GreyPicture(640, 480)))); }
    void TearDown() override { dialog.hide(); }

    void Show()
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    TMyCAD& cad() { return *dialog.MyCADSelection; }
    TMyShape* Shape(const QString& name) { return dialog.RegionShape(name); }

    void Press(QPoint p, Qt::KeyboardModifiers m = {}) { QTest::mousePress(&cad(), Qt::LeftButton, m, p); }
    void Release(QPoint p) { QTest::mouseRelease(&cad(), Qt::LeftButton, {}, p); }
    void Move(QPoint p)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), cad().mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&cad(), &e);
    }
    void Drag(QPoint from, QPoint to)
    {
        Press(from);
        Move((from + to) / 2);
        Move(to);
        Release(to);
    }
    // The refresh of the edits that a gesture starts (50 ms later), run at once: waiting for the
    // timer would make the test depend on the machine's load.
    void WaitForRefresh()
    {
        EXPECT_TRUE(dialog.TimerRefresh->isActive());
        dialog.TimerRefreshTimer();
        EXPECT_FALSE(dialog.TimerRefresh->isActive());
    }
    QStringList Texts(std::initializer_list<QLineEdit*> edits)
    {
        QStringList texts;
        for (QLineEdit* e : edits)
            texts << e->text();
        return texts;
    }
    void TypeAndEnter(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    TFormRegionSelection dialog;
};

}  // namespace

TEST(RegionSelectionRules, KeepSquareMovesTheCornerAlongADiagonal)
{
    const struct {
        int hot;
        QPoint drag, expected;
    } cases[] = {
        {2, {30, 10}, {30, 30}},    {0, {-10, -30}, {-30, -30}}, {1, {30, 10}, {-30, 30}},
        {1, {30, -10}, {30, -30}},  {3, {10, -30}, {30, -30}},   {3, {-10, 30}, {-30, 30}},
        {2, {20, -20}, {-20, -20}},  // a tie: the vertical distance wins
        {0, {0, 0}, {0, 0}},
    };
    const QPoint from(100, 200);
    for (const auto& c : cases) {
        QPoint to = from + c.drag;
        TFormRegionSelection::KeepSquare(from, to, c.hot);
        EXPECT_EQ(to, from + c.expected) << "hot " << c.hot << " drag " << c.drag.x() << "," << c.drag.y();
    }
}

TEST(RegionSelectionRules, EditNumbersAreWholeNumbersWithinTheLimit)
{
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"120", 120},   {" -7 ", -7},          {"99.5", 20}, {"", 20},
                 {"abc", 20},    {"4000000000", 20},    {"2000000", TFormRegionSelection::EditLimit},
                 {"-2000000", -TFormRegionSelection::EditLimit}};
    for (const auto& c : cases)
        EXPECT_EQ(TFormRegionSelection::EditNumber(c.text, 20), c.expected) << c.text;
}

TEST_F(RegionDialog, CornerRulesFromTheEdits)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> edits;
        double zoom;
        RegionCorners expected;
    };
    const double z30 = std::pow(10.0, 0.3);
    const Case cases[] = {
        {"Inclusion", {}, 1.0, {150, 150, 250, 250}},
        {"Inclusion", {{"EditInclDiameter", "101"}}, 1.0, {150, 150, 250, 250}},   // r = trunc(50.5)
        {"Inclusion", {{"EditInclDiameter", "99.5"}}, 1.0, {190, 190, 210, 210}},  // counts as 20
        {"Inclusion", {{"EditInclCenterX", "x"}}, 1.0, {-30, 150, 70, 250}},     // the centre counts as 20
        {"Inclusion", {}, z30, {299, 299, 498, 498}},
        {"Inclusion", {{"EditInclDiameter", "2000000000"}, {"EditInclCenterX", "2000000000"}}, 6.25,
         {3125000, -3123750, 9375000, 3126250}},   // kept within the limit: no overflow
        {"Exclusion", {}, 1.0, {5, 5, 635, 475}},
        {"Exclusion", {{"EditExclRight", "25"}, {"EditExclBottom", "?"}}, 1.0, {5, 5, 615, 478}},
        {"Exclusion", {}, z30, {9, 9, 1266, 947}},
        {"TestArea", {}, 1.0, {5, 5, 55, 55}},
        {"TestArea", {}, z30, {9, 9, 108, 108}},   // sums of the truncated position and size
    };
    for (const Case& c : cases) {
        TFormRegionSelection fresh;
        fresh.PictureWidth = 640;
        fresh.PictureHeight = 480;
        for (const auto& [edit, text] : c.edits)
            fresh.findChild<QLineEdit*>(QString::fromUtf8(edit))->setText(QString::fromUtf8(text));
        EXPECT_EQ(fresh.CornersFromEdits(c.name, c.zoom), c.expected) << c.name << " zoom " << c.zoom;
    }
}

TEST_F(RegionDialog, PictureAndZoom)
{
    EXPECT_EQ(dialog.PictureWidth, 640);
    EXPECT_EQ(dialog.PictureHeight, 480);
    EXPECT_FALSE(cad().isHidden());
    EXPECT_EQ(cad().BkBitmap().size(), QSize(640, 480));
    EXPECT_EQ(cad().BkBitmapMode(), Stretch);
    const struct {
        int position;
        QSize size;
        const char* status;
    } cases[] = {{0, {640, 480}, "Zoom 100.0%"},
                 {30, {1276, 957}, "Zoom 199.5%"},
                 {-80, {101, 76}, "Zoom 15.8%"},
                 {80, {4038, 3028}, "Zoom 631.0%"}};
    for (const auto& c : cases) {
        dialog.TrackBarZoom->setValue(c.position);
        EXPECT_DOUBLE_EQ(dialog.ZoomFactor, std::pow(10.0, c.position * 0.01));
        EXPECT_DOUBLE_EQ(cad().Zoom(), dialog.ZoomFactor);
        EXPECT_EQ(cad().size(), c.size) << c.position;
        // With the system's decimal separator.
        EXPECT_EQ(dialog.StatusText(), QString::fromUtf8(c.status).replace(u'.', QLocale().decimalPoint()));
    }
}

TEST_F(RegionDialog, APictureThatCannotBeDecodedLeavesTheCanvasEmptyAndSaysSo)
{
    ScriptedDialogs dialogs;
    dialogs.expectBox("kann nicht gelesen werden");
    EXPECT_FALSE(dialog.LoadPicture(QByteArray("BM not really a bitmap")));
    EXPECT_EQ(dialog.PictureWidth, 0);
    EXPECT_EQ(dialog.PictureHeight, 0);
    EXPECT_TRUE(cad().BkBitmap().isNull());
    EXPECT_EQ(cad().size(), QSize(0, 0));
    EXPECT_TRUE(cad().isHidden());
}

TEST_F(RegionDialog, CheckBoxesMakeAndRemoveTheirShapes)
{
    EXPECT_EQ(cad().ColorOfHot(), clGray);
    EXPECT_EQ(HotPointColor(), clGray);

    // All three off: toggling changes no box and leaves no shape.
    dialog.ToggleRegionCheckBoxes();
    EXPECT_EQ(cad().ShapeCount(), 0);
    EXPECT_FALSE(dialog.CheckBoxInclusion->isChecked() || dialog.CheckBoxExclusion->isChecked() ||
                 dialog.CheckBoxTestArea->isChecked());

    dialog.CheckBoxTestArea->setChecked(true);
    TMyShape* test = Shape("TestArea");
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->ClassName(), "TMyRectangle");
    EXPECT_EQ(test->Points(), Corners(5, 5, 55, 55));
    EXPECT_EQ(test->Pen().Color, clYellow);

    dialog.CheckBoxInclusion->setChecked(true);
    TMyShape* circle = Shape("Inclusion");
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->ClassName(), "TMyEllipse");
    EXPECT_FALSE(static_cast<TMyRectangle*>(circle)->ShowSideHot());
    EXPECT_EQ(circle->Pen().Color, clLime);

    // Toggling keeps the checked regions' shapes as they are.
    dialog.ToggleRegionCheckBoxes();
    EXPECT_EQ(cad().ShapeCount(), 2);
    EXPECT_EQ(Shape("TestArea"), test);
    EXPECT_EQ(Shape("Inclusion"), circle);
    EXPECT_EQ(Shape("Exclusion"), nullptr);
    EXPECT_TRUE(dialog.CheckBoxTestArea->isChecked() && dialog.CheckBoxInclusion->isChecked());

    // Colours: a colour box recolours its shape at once; ApplyShapeColours takes all three.
    dialog.ColorBoxTestArea->setSelected(clBlue);
    EXPECT_EQ(test->Pen().Color, clBlue);
    TPen pen = circle->Pen();
    pen.Color = clBlack;
    circle->SetPen(pen);
    dialog.ApplyShapeColours();
    EXPECT_EQ(circle->Pen().Color, clLime);

    dialog.CheckBoxTestArea->setChecked(false);
    EXPECT_EQ(Shape("TestArea"), nullptr);
    EXPECT_EQ(cad().ShapeCount(), 1);

    // Made at zoom position 30, a region covers the same picture pixels up to the truncation.
    dialog.TrackBarZoom->setValue(30);
    dialog.CheckBoxExclusion->setChecked(true);
    const TMyShape* frame = Shape("Exclusion");
    ASSERT_NE(frame, nullptr);
    const TArrMyPoint expected = Corners(5, 5, 635, 475);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(frame->Points()[i].X, expected[i].X, 1.0) << i;
        EXPECT_NEAR(frame->Points()[i].Y, expected[i].Y, 1.0) << i;
    }
}

TEST_F(RegionDialog, AnEditConfirmedOrLeftReshapesItsRegionAtAnyZoom)
{
    Show();
    dialog.CheckBoxInclusion->setChecked(true);
    dialog.CheckBoxExclusion->setChecked(true);
    dialog.TrackBarZoom->setValue(30);

    // Enter reshapes the circle in picture pixels, whatever the zoom, and leaves the dialog open.
    TypeAndEnter(dialog.EditInclDiameter, "120");
    EXPECT_EQ(Shape("Inclusion")->Points(), Corners(140, 140, 260, 260));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    TypeAndEnter(dialog.EditInclDiameter, "99.5");   // not a whole number: the circle stays
    EXPECT_EQ(Shape("Inclusion")->Points(), Corners(140, 140, 260, 260));
    EXPECT_FALSE(dialog.EditInclDiameter->toolTip().isEmpty());
    TypeAndEnter(dialog.EditInclDiameter, "120");

    // Leaving an edit does the same.
    dialog.EditExclLeft->setText("25");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(dialog.EditExclLeft, &out);
    EXPECT_EQ(Shape("Exclusion")->Points(), Corners(25, 5, 635, 475));
    // An edit of a region without a shape changes nothing.
    TypeAndEnter(dialog.EditTestAreaLeft, "30");
    EXPECT_EQ(cad().ShapeCount(), 2);
}

TEST_F(RegionDialog, TheCircleResizedWithTheMouseStaysACircleAndItsEditsFollow)
{
    Show();
    dialog.CheckBoxInclusion->setChecked(true);   // (150, 150) .. (250, 250), selected
    TMyShape* circle = Shape("Inclusion");
    ASSERT_EQ(cad().Selection(), std::vector<TMyShape*>{circle});

    // The bottom-right corner dragged by (+30, +10) moves by (+30, +30).
    Drag(QPoint(250, 250), QPoint(280, 260));
    EXPECT_EQ(circle->Points(), Corners(150, 150, 280, 280));
    EXPECT_FALSE(dialog.SquareResizing);
    EXPECT_EQ(dialog.LastShapeId, circle->Id());
    WaitForRefresh();
    EXPECT_EQ(Texts({dialog.EditInclDiameter, dialog.EditInclCenterX, dialog.EditInclCenterY}),
              (QStringList{"130", "215", "215"}));

    // The top-right corner dragged by (+30, +10) moves by (-30, +30).
    Drag(QPoint(280, 150), QPoint(310, 160));
    EXPECT_EQ(circle->Points(), Corners(150, 180, 250, 280));
    WaitForRefresh();
    EXPECT_EQ(Texts({dialog.EditInclDiameter, dialog.EditInclCenterX, dialog.EditInclCenterY}),
              (QStringList{"100", "200", "230"}));

    // The side hot points are off: the middle of the right side grabs nothing and moves the circle.
    Drag(QPoint(249, 230), QPoint(266, 230));
    EXPECT_EQ(circle->Points(), Corners(167, 180, 267, 280));
    WaitForRefresh();
    EXPECT_EQ(dialog.EditInclCenterX->text(), "217");

    // At a zoom of about 200 % a move keeps the diameter a whole number that reads back as itself.
    dialog.TrackBarZoom->setValue(30);
    Drag(QPoint(433, 459), QPoint(470, 459));
    WaitForRefresh();
    EXPECT_EQ(dialog.EditInclDiameter->text(), "100");
    EXPECT_EQ(dialog.EditInclCenterX->text(), "236") << "moved by 37 / 1.995 picture pixels";
    EXPECT_EQ(dialog.CornersFromEdits("Inclusion", 1.0).Right - dialog.CornersFromEdits("Inclusion", 1.0).Left, 100);
}

TEST_F(RegionDialog, MovingRegionsRefreshesTheEditsOfEveryMovedShape)
{
    Show();
    dialog.EditExclRight->setText("25");
    dialog.CheckBoxExclusion->setChecked(true);   // (5, 5) .. (615, 475)
    dialog.CheckBoxTestArea->setChecked(true);    // (5, 5) .. (55, 55), selected
    const QImage picture = cad().BkBitmap();

    // Shift-click adds the frame to the selection; a drag of both by 10 to the right.
    Press(QPoint(300, 300), Qt::ShiftModifier);
    QTest::mouseRelease(&cad(), Qt::LeftButton, Qt::ShiftModifier, QPoint(300, 300));
    ASSERT_EQ(cad().SelectedCount(), 2);
    Press(QPoint(300, 300));
    Move(QPoint(310, 300));
    // While the mouse moves, the trace lies over the picture and the shapes stay.
    const QImage screen = cad().grab().toImage();
    EXPECT_NE(screen.pixel(15, 200), kGrey) << "the frame's trace";
    EXPECT_EQ(Shape("Exclusion")->Points()[0], P(5, 5));
    Release(QPoint(310, 300));
    EXPECT_EQ(cad().BkBitmap(), picture) << "the picture is never drawn on";
    EXPECT_EQ(Shape("Exclusion")->Points(), Corners(15, 5, 625, 475));
    EXPECT_EQ(Shape("TestArea")->Points(), Corners(15, 5, 65, 55));

    WaitForRefresh();
    EXPECT_EQ(Texts({dialog.EditExclLeft, dialog.EditExclRight, dialog.EditExclTop, dialog.EditExclBottom}),
              (QStringList{"15", "15", "5", "5"}));
    EXPECT_EQ(Texts({dialog.EditTestAreaLeft, dialog.EditTestAreaTop, dialog.EditTestAreaWidth,
                     dialog.EditTestAreaHeight}),
              (QStringList{"15", "5", "50", "50"}));
}

TEST_F(RegionDialog, OkRightAfterAGestureStillRefreshesTheEdits)
{
    Show();
    dialog.CheckBoxTestArea->setChecked(true);
    Drag(QPoint(30, 30), QPoint(110, 30));   // the sides come to 85 and 135, no grid line near
    ASSERT_TRUE(dialog.TimerRefresh->isActive());
    dialog.BitBtnOk->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.EditTestAreaLeft->text(), "85");
}

TEST_F(RegionDialog, EditsTakeOnlyWholeNumbersWithinThePicture)
{
    ASSERT_TRUE(dialog.LoadPicture(Bmp(GreyPicture(384, 303))));
    Show();
    dialog.EditInclCenterX->setText("190");
    dialog.EditInclCenterY->setText("150");
    for (QCheckBox* box : {dialog.CheckBoxInclusion, dialog.CheckBoxExclusion, dialog.CheckBoxTestArea})
        box->setChecked(true);
    struct Case {
        QLineEdit* edit;
        const char* text;
        const char* range;   // null: allowed
    };
    const Case cases[] = {
        {dialog.EditExclLeft, "abc", "0 bis 378"},   {dialog.EditExclLeft, "5.7", "0 bis 378"},
        {dialog.EditExclLeft, "-1", "0 bis 378"},    {dialog.EditExclRight, "500", "0 bis 378"},
        {dialog.EditExclRight, "378", nullptr},      {dialog.EditExclBottom, "298", "0 bis 297"},
        {dialog.EditExclBottom, "0", nullptr},       {dialog.EditInclDiameter, "-100", "2 bis 768"},
        {dialog.EditInclDiameter, "abc", "2 bis 768"}, {dialog.EditInclDiameter, "768", nullptr},
        {dialog.EditInclCenterX, "384", "0 bis 383"}, {dialog.EditInclCenterY, "302", nullptr},
        {dialog.EditTestAreaLeft, "0", "1 bis 333"},  {dialog.EditTestAreaWidth, "378", nullptr},
        {dialog.EditTestAreaWidth, "379", "1 bis 378"}, {dialog.EditTestAreaHeight, " 40 ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit->objectName().toStdString() + " = " + c.text);
        const QString before = c.edit->text();
        const QString region = c.edit->objectName().startsWith("EditIncl")   ? "Inclusion"
                               : c.edit->objectName().startsWith("EditExcl") ? "Exclusion"
                                                                              : "TestArea";
        const TArrMyPoint shape = Shape(region)->Points();
        TypeAndEnter(c.edit, c.text);
        EXPECT_EQ(dialog.EditIsValid(c.edit), !c.range);
        if (c.range) {
            // Told at the edit; the shape stays as it was.
            EXPECT_EQ(c.edit->toolTip(), QString("Bitte eine ganze Zahl von %1 eingeben.").arg(c.range));
            EXPECT_NE(c.edit->palette().color(QPalette::Base), dialog.palette().color(QPalette::Base));
            EXPECT_EQ(Shape(region)->Points(), shape);
        } else {
            EXPECT_TRUE(c.edit->toolTip().isEmpty());
            EXPECT_EQ(c.edit->palette().color(QPalette::Base), dialog.palette().color(QPalette::Base));
            EXPECT_NE(Shape(region)->Points(), shape);
        }
        TypeAndEnter(c.edit, before);
        EXPECT_TRUE(c.edit->toolTip().isEmpty());
        EXPECT_EQ(Shape(region)->Points(), shape);
    }
}

TEST_F(RegionDialog, OkIsRefusedWhileAnEditHoldsNoAllowedNumber)
{
    Show();
    QApplication::setActiveWindow(&dialog);
    // Unchecked regions count too: their values go back to the options all the same.
    for (QLineEdit* edit : {dialog.EditExclLeft, dialog.EditTestAreaWidth}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        const QString before = edit->text();
        edit->setText("abc");
        {
            ScriptedDialogs dialogs;
            dialogs.expectBox("Bitte eine ganze Zahl von");
            dialog.BitBtnOk->click();
        }
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_TRUE(edit->hasFocus());
        EXPECT_FALSE(edit->toolTip().isEmpty());
        edit->setText(before);
    }
    {
        ScriptedDialogs none;
        dialog.EditExclLeft->setText("x");
        dialog.BitBtn1->click();   // Cancel is never refused
    }
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    Show();
    dialog.EditExclLeft->setText("7");
    dialog.BitBtnOk->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(RegionDialog, RegionsDraggedPastThePicturesEdgeStayInIt)
{
    ASSERT_TRUE(dialog.LoadPicture(Bmp(GreyPicture(384, 303))));
    Show();
    cad().Snap = false;   // exact positions
    struct Case {
        QCheckBox* box;
        QPoint from, to;   // the mouse, released at `to` (outside the canvas)
        std::vector<QLineEdit*> edits;
        QStringList expected;
    };
    const Case cases[] = {
        // The frame (5, 5) .. (379, 298) moved far left: it stops at the picture's left edge.
        {dialog.CheckBoxExclusion, {200, 150}, {-100, 150},
         {dialog.EditExclLeft, dialog.EditExclRight, dialog.EditExclTop, dialog.EditExclBottom},
         {"0", "10", "5", "5"}},
        // Its bottom-right corner pulled out of the picture: it stops at the corner.
        {dialog.CheckBoxExclusion, {379, 298}, {600, 500},
         {dialog.EditExclLeft, dialog.EditExclRight, dialog.EditExclTop, dialog.EditExclBottom},
         {"5", "0", "5", "0"}},
        // The test area (5, 5) .. (55, 55) keeps one pixel from the border.
        {dialog.CheckBoxTestArea, {30, 30}, {900, 900},
         {dialog.EditTestAreaLeft, dialog.EditTestAreaTop, dialog.EditTestAreaWidth, dialog.EditTestAreaHeight},
         {"333", "252", "50", "50"}},
        // The circle (150, 150) .. (250, 250): its centre stays on the picture.
        {dialog.CheckBoxInclusion, {200, 200}, {700, 700},
         {dialog.EditInclDiameter, dialog.EditInclCenterX, dialog.EditInclCenterY}, {"100", "383", "302"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->objectName().toStdString() + " to " + std::to_string(c.to.x()));
        for (QCheckBox* box : {dialog.CheckBoxInclusion, dialog.CheckBoxExclusion, dialog.CheckBoxTestArea})
            box->setChecked(false);
        for (QLineEdit* edit : {dialog.EditExclLeft, dialog.EditExclRight, dialog.EditExclTop, dialog.EditExclBottom,
                                dialog.EditTestAreaLeft, dialog.EditTestAreaTop})
            edit->setText("5");
        c.box->setChecked(true);   // made from the edits, selected
        Press(c.from);
        Move((c.from + c.to) / 2);
        Move(c.to);
        Release(c.to);
        WaitForRefresh();
        QStringList texts;
        for (QLineEdit* edit : c.edits)
            texts << edit->text();
        EXPECT_EQ(texts, c.expected);
        for (QLineEdit* edit : c.edits)
            EXPECT_TRUE(dialog.EditIsValid(edit)) << edit->objectName().toStdString();
    }
}


// The frame lies over the whole picture, the circle inside it: a drag that starts on the circle moves the
// circle, whether nothing or the frame was selected before; one that starts beside the circle moves the
// frame.
TEST_F(RegionDialog, ADragMovesTheRegionUnderThePointer)
{
    // As the options dialog fills the dialog: the circle's box first, then the frame's, so that the frame
    // lies above the circle.
    dialog.EditInclCenterX->setText("200");
    dialog.EditInclCenterY->setText("200");
    dialog.EditInclDiameter->setText("100");
    dialog.CheckBoxInclusion->setChecked(true);   // (150, 150) .. (250, 250)
    dialog.EditExclRight->setText("45");
    dialog.CheckBoxExclusion->setChecked(true);   // (5, 5) .. (595, 475)
    Show();
    const TArrMyPoint frame = Shape("Exclusion")->Points();
    const auto circleAt = [&](double l, double t) { return Corners(l, t, l + 100, t + 100); };
    struct Step {
        const char* name;
        QPoint from, to;
        TArrMyPoint circle, frame;
    };
    const Step steps[] = {
        {"nothing selected: on the circle", {200, 200}, {240, 220}, circleAt(190, 170), frame},
        {"the circle selected: beside it, on the frame", {400, 300}, {420, 300}, circleAt(190, 170),
         Corners(25, 5, 615, 475)},
        {"the frame selected: on the circle", {240, 220}, {200, 260}, circleAt(150, 210),
         Corners(25, 5, 615, 475)},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Drag(s.from, s.to);
        EXPECT_EQ(Shape("Inclusion")->Points(), s.circle);
        EXPECT_EQ(Shape("Exclusion")->Points(), s.frame);
        dialog.TimerRefreshTimer();
    }
}

// At the smallest zoom a large picture is shown whole in the drawing area, as the dialog is sized; a small
// one keeps the track bar's range.
TEST_F(RegionDialog, TheSmallestZoomShowsTheWholePicture)
{
    Show();
    EXPECT_EQ(dialog.TrackBarZoom->minimum(), -80) << "640 x 480 fits at the designed smallest zoom";
    for (const QSize size : {QSize(4096, 4096), QSize(6000, 900)}) {
        SCOPED_TRACE(size.width());
        TFormRegionSelection large;
        QImage picture(size, QImage::Format_Mono);
        picture.fill(1);
        ASSERT_TRUE(large.LoadPicture(Bmp(picture)));
        large.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&large));
        for (const QSize dialogSize : {QSize(526, 450), QSize(900, 700), QSize(450, 450)}) {
            large.resize(dialogSize);
            QApplication::processEvents();
            large.TrackBarZoom->setValue(large.TrackBarZoom->minimum());
            const QSize area = large.ScrollBoxDraw->maximumViewportSize();
            EXPECT_LE(large.MyCADSelection->width(), area.width()) << dialogSize.width();
            EXPECT_LE(large.MyCADSelection->height(), area.height()) << dialogSize.width();
            EXPECT_GT(large.MyCADSelection->width() * 2, area.width()) << "not needlessly small";
        }
        large.hide();
    }
}

// Pictures of one or two pixels a side leave the test area no room for its pixel of border: the frame
// and the test area brought back after a gesture lie within the picture all the same, at least one
// pixel large; from three pixels on the test area keeps its border.
TEST_F(RegionDialog, RegionsOfPicturesOneOrTwoPixelsWideAreKeptInThem)
{
    struct Case {
        int w, h;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 1}, Case{1, 2}, Case{2, 2}, Case{3, 1}, Case{3, 3}}) {
        ASSERT_TRUE(dialog.LoadPicture(Bmp(GreyPicture(c.w, c.h))));
        for (QCheckBox* box : {dialog.CheckBoxExclusion, dialog.CheckBoxTestArea}) {
            SCOPED_TRACE(box->objectName().toStdString() + " " + std::to_string(c.w) + " x " + std::to_string(c.h));
            box->setChecked(false);
            box->setChecked(true);
            TMyShape* shape = Shape(box == dialog.CheckBoxTestArea ? "TestArea" : "Exclusion");
            ASSERT_NE(shape, nullptr);
            for (const TArrMyPoint& moved : {Corners(-50, -40, -20, -10), Corners(20, 10, 60, 50), Corners(-9, -9, 9, 9)}) {
                for (int i = 0; i < 4; ++i)
                    shape->SetPoint(i, moved[size_t(i)]);
                dialog.LastShapeId = shape->Id();
                dialog.TimerRefreshTimer();
                const TMyPoint tl = shape->GetTopLeft(), br = shape->GetBottomRight();
                const double inX = box == dialog.CheckBoxTestArea && c.w >= 3 ? 1 : 0;
                const double inY = box == dialog.CheckBoxTestArea && c.h >= 3 ? 1 : 0;
                EXPECT_GE(tl.X, inX);
                EXPECT_GE(tl.Y, inY);
                EXPECT_LE(br.X, c.w - inX);
                EXPECT_LE(br.Y, c.h - inY);
                EXPECT_GE(br.X - tl.X, 1);
                EXPECT_GE(br.Y - tl.Y, 1);
            }
        }
    }
}
