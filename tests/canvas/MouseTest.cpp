// Mouse editing of the canvas, driven with real mouse events on a shown offscreen canvas and checked
// against the shapes.
#include "canvas/cad.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <numbers>

namespace {
// Angles are compared after folding them into the range 0 to two pi, so a quarter turn matches
// whichever sign the canvas stores.
constexpr double kPi = std::numbers::pi;
TMyPoint P(double x, double y) { return MakeMyPoint(x, y); }

// Each test gets a fresh 400 by 300 canvas that is really shown, so the QTest and hand-built mouse
// events go through the widget's own event handling.
class CadMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Size and pixel density are set before show(), so the first exposed frame already has the
        // final geometry.
        cad.SetPixelsPerInch(96);
        cad.SetControlSize(400, 300);
        cad.show();
        // Waiting for exposure lets events and grab() work on a painted window; if it never
        // appears, the ASSERT stops the test before any step runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cad));
    }
    void Press(QPoint p, Qt::KeyboardModifiers m = {}) { QTest::mousePress(&cad, Qt::LeftButton, m, p); }
    void Release(QPoint p, Qt::KeyboardModifiers m = {}) { QTest::mouseRelease(&cad, Qt::LeftButton, m, p); }
    void Move(QPoint p, Qt::MouseButtons buttons = Qt::LeftButton, Qt::KeyboardModifiers m = {})
    {
        // The move event is built by hand so it can carry the buttons held and the modifiers the
        // test chooses; passing Qt::NoButton for buttons gives a plain hover move.
        QMouseEvent e(QEvent::MouseMove, QPointF(p), cad.mapToGlobal(QPointF(p)), Qt::NoButton, buttons, m);
        QApplication::sendEvent(&cad, &e);
    }
    void Click(QPoint p, Qt::KeyboardModifiers m = {})
    {
        Press(p, m);
        Release(p, m);
    }
    // Press, two moves and a release, so the canvas sees motion between press and release.
    // Handlers called once per move, such as OnShapeMouseDragging, therefore run twice per Drag,
    // while release handlers run once.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers m = {})
    {
        Press(from, m);
        Move((from + to) / 2, Qt::LeftButton, m);
        Move(to, Qt::LeftButton, m);
        Release(to, m);
    }
    TMyShape* Add(TDrawTool tool, const TArrMyPoint& points)
    {
        // AddShape returns an id, which is looked up again to get the shape; clearing the
        // selection afterwards lets every test choose its own selection.
        TMyShape* s = cad.FindShapeById(cad.AddShape(&cad, tool, "s", points, 0, ""));
        cad.ClearSelection();
        return s;
    }
    // Corners go top-left, top-right, bottom-right, bottom-left, so Points()[1] is the top-right
    // corner and Points()[2] the bottom-right corner the resize tests aim at.
    TMyShape* Rect(double l, double t, double r, double b) { return Add(SpRectangle, {P(l, t), P(r, t), P(r, b), P(l, b)}); }
    TMyCAD cad;
};
}  // namespace

TEST_F(CadMouse, PressSelectsAndDragMovesWithSnapping)
{
    TMyShape* r = Rect(45, 45, 105, 85);
    std::vector<std::pair<TMyShape*, TMyShape*>> selections;
    // Records each selection change as a (previous, new) pair.
    cad.OnShapeSelected = [&](TMyShape* last, TMyShape* now) { selections.push_back({last, now}); };
    std::vector<std::pair<QPoint, QPoint>> dragged;
    cad.OnShapeMouseDragged = [&](TMyShape*, QPoint from, QPoint& to) { dragged.push_back({from, to}); };
    int clicks = 0;
    // Counts only the clicks whose sender is this canvas.
    r->OnClick = [&](TMyCAD* sender) { clicks += sender == &cad; };
    // Drops the record left by adding the rectangle, so the click's empty undo list proves the
    // click itself changed nothing.
    cad.ClearUndoRecords();

    // A click without movement selects and moves nothing.
    Click(QPoint(70, 60));
    EXPECT_EQ(cad.Selection(), (std::vector<TMyShape*>{r}));
    EXPECT_EQ(selections.back(), std::make_pair((TMyShape*)nullptr, r));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(cad.UndoRecords().empty());
    EXPECT_TRUE(dragged.empty());
    EXPECT_EQ(cad.MouseModeValue(), MouseMode::Selecting);

    // Moved by 17: its left side would come to 62 and snaps to the grid line at 60.
    Drag(QPoint(70, 60), QPoint(87, 60));
    // Rectangle 45..105 moved by 15, not 17: left side 45 + 15 = 60, right side 105 + 15 = 120.
    EXPECT_EQ(r->Points()[0], P(60, 45));
    EXPECT_EQ(r->Points()[2], P(120, 85));
    ASSERT_EQ(dragged.size(), 1u);
    // The handler sees the snapped target, 70 + 15 = 85, not the raw mouse x of 87.
    EXPECT_EQ(dragged[0], std::make_pair(QPoint(70, 60), QPoint(85, 60)));
    EXPECT_EQ(cad.UndoRecords().back().Action, "ACT_CHANGE");
    EXPECT_EQ(cad.UndoRecords().back().Shape->Points()[0], P(45, 45));   // the state before
    EXPECT_FALSE(cad.MouseIsDown());

    // Without snapping, vertical drag mode keeps X.
    cad.Snap = false;
    // With dgVert the drag from (80,60) to (99,73) moves by only the 13 pixels in y, so Y goes 45
    // → 58 while X stays at 60.
    cad.DragMode = dgVert;
    Drag(QPoint(80, 60), QPoint(99, 73));
    EXPECT_EQ(r->Points()[0], P(60, 58));
}

TEST_F(CadMouse, DraggedHandlerMovesFurtherInTheHostsCoordinates)
{
    cad.Snap = false;
    TMyShape* r = Rect(100, 100, 150, 150);
    cad.XYMode = Mode1;   // y grows upwards for the host
    // In Mode1 the handler's (5, 10) is in host coordinates, so on screen it means 5 right and 10
    // up.
    cad.OnShapeMouseDragged = [](TMyShape*, QPoint, QPoint& to) { to += QPoint(5, 10); };
    Drag(QPoint(120, 120), QPoint(130, 120));
    // 10 right by the mouse, then 5 right and 10 up by the host.
    EXPECT_EQ(r->Points()[0], P(115, 90));
}

TEST_F(CadMouse, LockBoundKeepsTheSelectionInside)
{
    cad.Snap = false;
    cad.LockBound = true;
    TMyShape* r = Rect(300, 200, 380, 280);
    // An unclamped move of (59, 59) would carry the bottom-right corner to (439, 339); it stops at
    // the canvas size, (400, 300).
    Drag(QPoint(340, 240), QPoint(399, 299));
    EXPECT_EQ(r->Points()[2], P(400, 300));
    // The rectangle now spans 320..400 by 220..300, so the press at (340,240) still hits it; the
    // move of (−339, −239) would put its top-left corner at (−19, −19), and it is clamped to (0,
    // 0).
    Drag(QPoint(340, 240), QPoint(1, 1));   // (0, 0) would mean the middle to QTest
    EXPECT_EQ(r->Points()[0], P(0, 0));
}

TEST_F(CadMouse, MarqueeSelectsShapesLyingInside)
{
    TMyShape* inside = Rect(50, 50, 100, 100);
    TMyShape* across = Rect(150, 50, 260, 100);
    TMyShape* second = Add(SpLine, {P(60, 150), P(180, 160)});
    // Only shapes wholly inside the marquee 10..200 are taken: the line at 60..180 qualifies, the
    // rectangle reaching x = 260 does not. The selection keeps the order the shapes were added.
    Drag(QPoint(10, 10), QPoint(200, 200));
    EXPECT_EQ(cad.Selection(), (std::vector<TMyShape*>{inside, second}));
    EXPECT_EQ(cad.IndexInSelection(across), -1);
    // Shift on a selected shape takes it out of the selection.
    Click(QPoint(70, 70), Qt::ShiftModifier);
    EXPECT_EQ(cad.Selection(), (std::vector<TMyShape*>{second}));
}

TEST_F(CadMouse, ResizingSnapsTheReleasePoint)
{
    // Releasing a resize at x = 42 gives 40, at 44 stays 44, at 37 gives 40.
    const struct {
        int x, expected;
    } cases[] = {{42, 40}, {44, 44}, {37, 40}};
    for (const auto& c : cases) {
        TMyShape* r = Rect(10, 10, 30, 50);   // corner 2 at (30, 50)
        cad.SelectShape(r);
        Drag(QPoint(31, 51), QPoint(c.x, 70));   // the press lands on the corner exactly
        EXPECT_EQ(r->Points()[2], P(c.expected, 70)) << c.x;
        // Removing the rectangle lets each case start from the same fresh shape.
        cad.DeleteShape(r->Id(), false);
    }
}

TEST_F(CadMouse, ResizeEventsAndTheirAnswers)
{
    cad.Snap = false;
    TMyShape* e = Add(SpEllipse, {P(10, 10), P(110, 10), P(110, 60), P(10, 60)});
    // Added straight through AddShape, so the clear and select below give a selection of the
    // ellipse alone, while "under" lies above it in drawing order.
    cad.AddShape(&cad, SpRectangle, "under", {P(100, 50), P(150, 50), P(150, 90), P(100, 90)}, 0, "");
    cad.ClearSelection();
    cad.SelectShape(e);
    // Near a corner of the selected ellipse the press resizes it, although another shape lies there.
    std::vector<QPoint> resizing;
    cad.OnShapeMouseResizing = [&](TMyShape*, QPoint, QPoint& to) { resizing.push_back(to); };
    cad.OnShapeMouseResized = [](TMyShape*, QPoint, QPoint& to) { to = QPoint(130, 70); };
    // The press lands near corner (110,60), which is inside "under" too, yet the selected
    // ellipse's hot point wins.
    Drag(QPoint(108, 58), QPoint(160, 90));
    EXPECT_FALSE(resizing.empty());
    // Resizing reports the raw mouse point; only the Resized answer is applied.
    EXPECT_EQ(resizing.back(), QPoint(160, 90));
    // The host's answer decides: the corner goes to (130, 70).
    EXPECT_EQ(e->Points(), (TArrMyPoint{P(10, 10), P(130, 10), P(130, 70), P(10, 70)}));
    EXPECT_EQ(cad.Selection(), (std::vector<TMyShape*>{e}));

    // A side hot point ignores a changed answer unless side resizing is associated.
    cad.OnShapeMouseResizing = [](TMyShape*, QPoint, QPoint& to) { to += QPoint(0, 25); };
    cad.OnShapeMouseResized = [](TMyShape*, QPoint, QPoint& to) { to += QPoint(30, 0); };
    // After the first resize the ellipse spans 10..130 by 10..70, so (130, 40) is the middle of
    // its right side.
    Drag(QPoint(130, 40), QPoint(150, 40));   // side 5
    // The side moves to the mouse at 150: the Resized +30 and the Resizing +25 in y are both
    // ignored.
    EXPECT_EQ(e->Points()[1], P(150, 10));
    static_cast<TMyRectangle*>(e)->SetAssociateSideResizing(true);
    Drag(QPoint(150, 40), QPoint(160, 40));
    // Once associated, the Resized answer applies: 160 + 30 = 190.
    EXPECT_EQ(e->Points()[1], P(190, 10));

    // For a polygon the answer changes nothing.
    TMyShape* polygon = Add(SpPolygon, {P(200, 200), P(300, 200), P(300, 280)});
    cad.SelectShape(polygon);
    // The callbacks still add offsets, yet the polygon's vertex lands exactly on the mouse point.
    Drag(QPoint(300, 280), QPoint(320, 290));
    EXPECT_EQ(polygon->Points()[2], P(320, 290));
}

TEST_F(CadMouse, TheCanvasSwitchStartsAResizeAndTheShapesSwitchAllowsIt)
{
    cad.Snap = false;
    cad.ResizeEnable = false;
    TMyShape* r = Rect(100, 100, 200, 200);
    // The canvas switch is copied into each new shape when it is created.
    EXPECT_FALSE(r->ResizeEnable()) << "a new shape takes the canvas's switch";
    cad.SelectShape(r);
    // Without the canvas's switch a press on a corner starts nothing.
    Drag(QPoint(200, 200), QPoint(240, 230));
    // With the canvas switch off, the press on the corner starts nothing and the corner stays at
    // (200,200).
    EXPECT_EQ(r->Points()[2], P(200, 200));
    // With it the resize starts, but the shape's own switch still refuses it.
    cad.ResizeEnable = true;
    cad.SelectShape(r);
    // The canvas now lets the resize start, but the shape still holds the false it was created
    // with.
    Drag(QPoint(200, 200), QPoint(240, 230));
    EXPECT_EQ(r->Points()[2], P(200, 200));
    r->SetResizeEnable(true);
    Drag(QPoint(200, 200), QPoint(240, 230));
    EXPECT_EQ(r->Points()[2], P(240, 230));
}

TEST_F(CadMouse, ShiftKeepsASquareCornerOnTheDiagonal)
{
    cad.Snap = false;
    TMyShape* r = Rect(100, 100, 200, 200);
    cad.SelectShape(r);
    Drag(QPoint(200, 200), QPoint(260, 230), Qt::ShiftModifier);
    // The offsets are 60 and 30; the corner takes the smaller, 30, on both axes, leaving a 130 by
    // 130 square.
    EXPECT_EQ(r->Points()[2], P(230, 230));
}

TEST_F(CadMouse, RotatingAboutTheCentre)
{
    cad.Snap = false;
    // Rotation angles snap to multiples of 15 degrees.
    cad.SetRotateConstraintDegree(15);
    TMyShape* r = Rect(100, 100, 200, 160);
    cad.SetShapeTool(SpRotateSelecting);
    cad.SelectShape(r);
    std::vector<QPoint> rotated;
    cad.OnShapeMouseRotated = [&](TMyShape*, QPoint, QPoint& to) { rotated.push_back(to); };
    // From corner 1 (200, 100) about (150, 130) to about a quarter turn: snapped to 90 degrees.
    Drag(QPoint(200, 100), QPoint(181, 178));
    EXPECT_NEAR(r->Points()[1].X, 180, 1e-3);
    EXPECT_NEAR(r->Points()[1].Y, 180, 1e-3);
    EXPECT_NEAR(std::fmod(r->Angle() + 2 * kPi, 2 * kPi), kPi / 2, 1e-5);
    EXPECT_EQ(rotated.size(), 1u);
    EXPECT_EQ(cad.MouseModeValue(), MouseMode::RotateSelecting);
    // The width is measured without rotation, so it stays at 100 after the turn.
    EXPECT_FLOAT_EQ(r->GetWidth(), 100);
}

TEST_F(CadMouse, DrawingAPolygonPointByPointThenAddingAndRemovingPoints)
{
    int backToSelecting = 0;
    cad.OnActionToolToSelecting = [&] { ++backToSelecting; };
    std::vector<int> added;
    cad.OnShapeAdded = [&](TMyShape*&, int count) { added.push_back(count); };
    cad.SetShapeTool(SpPolygon);
    Click(QPoint(20, 20));
    Click(QPoint(120, 20));
    // A hover move with no button held only moves the rubber band; no point is added.
    Move(QPoint(120, 90), Qt::NoButton);
    EXPECT_EQ(cad.CurrentPoint(), QPoint(120, 90));   // the rubber band follows the mouse
    Click(QPoint(120, 100));
    // The shape is not in the list until it is closed.
    EXPECT_EQ(cad.ShapeCount(), 0);
    ASSERT_TRUE(cad.ShapeBeingDrawn());
    Click(QPoint(21, 22));   // snaps to (20, 20), the first point: the polygon closes
    ASSERT_EQ(cad.ShapeCount(), 1);
    TMyShape* polygon = cad.ShapeByIndex(0);
    EXPECT_EQ(polygon->ClassName(), "TMyPolygon");
    // The closing point is stored as a fourth point equal to the first.
    EXPECT_EQ(polygon->Points(), (TArrMyPoint{P(20, 20), P(120, 20), P(120, 100), P(20, 20)}));
    EXPECT_EQ(polygon->Name(), "Shape0");
    EXPECT_EQ(cad.Selection(), (std::vector<TMyShape*>{polygon}));
    EXPECT_EQ(added, (std::vector<int>{1}));
    // After the shape is finished the tool returns to selecting, and the callback fires once.
    EXPECT_EQ(backToSelecting, 1);
    EXPECT_EQ(cad.ShapeTool(), SpSelecting);
    EXPECT_EQ(cad.UndoRecords().back().Action, "ACT_ADD");

    std::vector<int> nodes;
    cad.OnNodeAdded = [&](TMyShape*& s, int index) { nodes.push_back(s == polygon ? index : -100); };
    cad.SetShapeTool(SpPolylinePolygonPointAdding);
    // (70,23) lies 3 pixels from the top edge (20,20)–(120,20), which is close enough; the new
    // node goes in at index 1, between the two corners of that edge.
    Click(QPoint(70, 23));
    EXPECT_EQ(nodes, (std::vector<int>{1}));
    EXPECT_EQ(polygon->Points()[1], P(70, 23));
    Click(QPoint(90, 40));   // off the outline: nothing
    // Four points plus the added one make five.
    EXPECT_EQ(polygon->PointCount(), 5);

    std::vector<int> codes;
    cad.OnNodeDeleted = [&](TMyShape*&, int code) { codes.push_back(code); };
    cad.SetShapeTool(SpPolylinePolygonPointRemoving);
    // Removal acts on the selected polygon, which is still selected from drawing.
    Click(QPoint(20, 20));   // the closing point lies on top of the first: refused
    EXPECT_EQ(polygon->PointCount(), 5);
    Click(QPoint(70, 23));
    EXPECT_EQ(polygon->PointCount(), 4);
    Click(QPoint(120, 100)); // four points left: refused
    Click(QPoint(300, 250)); // no point: no answer
    // One code per answered click, in order: −7 for the refusal at the first point, 1 for the
    // removal, −8 for the four-point refusal; the miss adds nothing.
    EXPECT_EQ(codes, (std::vector<int>{-7, 1, -8}));
    EXPECT_EQ(polygon->PointCount(), 4);
}

TEST_F(CadMouse, RemovingPointsOfAPolyline)
{
    cad.Snap = false;
    TMyShape* polyline = Add(SpPolyLine, {P(10, 10), P(60, 10), P(60, 60)});
    TMyShape* hexagon = Add(SpPolygon, {P(200, 10), P(260, 10), P(290, 60), P(260, 110), P(200, 110)});
    std::vector<int> codes;
    cad.OnNodeDeleted = [&](TMyShape*&, int code) { codes.push_back(code); };
    cad.SetShapeTool(SpPolylinePolygonPointRemoving);
    cad.SelectShape(polyline);
    Click(QPoint(60, 10));
    // The middle vertex is removed and the ends are kept.
    EXPECT_EQ(polyline->Points(), (TArrMyPoint{P(10, 10), P(60, 60)}));
    Click(QPoint(10, 10));
    // With two points left, the removal is refused and reported as −8.
    EXPECT_EQ(polyline->PointCount(), 2);
    EXPECT_EQ(codes, (std::vector<int>{1, -8}));
    // Two selected shapes: nothing is removed.
    cad.SelectShape(hexagon);
    Click(QPoint(260, 10));
    // The polygon stores a closing point, so its five given points count as six.
    EXPECT_EQ(hexagon->PointCount(), 6);
}

TEST_F(CadMouse, DrawingAShiftSquareAndALine)
{
    cad.Snap = false;
    cad.SetShapeTool(SpRectangle);
    Click(QPoint(10, 10));
    // Offsets 40 and 20: Shift keeps the smaller, giving a 20 by 20 square from (10,10).
    Click(QPoint(50, 30), Qt::ShiftModifier);
    ASSERT_EQ(cad.ShapeCount(), 1);
    EXPECT_EQ(cad.ShapeByIndex(0)->Points(), (TArrMyPoint{P(10, 10), P(30, 10), P(30, 30), P(10, 30)}));

    cad.ReturnToSelecting = false;
    cad.SetShapeTool(SpLine);
    QLabel label;
    cad.SetLabelValue(&label);
    cad.SetTheUNIT(pixel);
    Click(QPoint(100, 100));
    Move(QPoint(130, 140), Qt::NoButton);
    // The rubber-band length from (100,100) to (130,140) is sqrt(30² + 40²) = 50, shown with two
    // decimals in a right-aligned field.
    EXPECT_EQ(label.text(), "    50.00 pixel(s)");
    Click(QPoint(130, 140));
    ASSERT_EQ(cad.ShapeCount(), 2);
    EXPECT_EQ(cad.ShapeByIndex(1)->Points(), (TArrMyPoint{P(100, 100), P(130, 140)}));
    EXPECT_EQ(cad.ShapeTool(), SpLine);   // stays with the drawing tool
    // Changing the tool gives up a shape begun.
    Click(QPoint(200, 200));
    EXPECT_TRUE(cad.ShapeBeingDrawn());
    cad.SetShapeTool(SpSelecting);
    EXPECT_FALSE(cad.ShapeBeingDrawn());
    EXPECT_EQ(cad.ShapeCount(), 2);
}

TEST_F(CadMouse, ClickThroughSelectsTheShapeInside)
{
    cad.Snap = false;
    TMyShape* big = Rect(50, 50, 250, 250);
    TMyShape* small = Rect(100, 100, 150, 150);
    // Topmost first: a press inside both selects the small one; once the big one is selected, a
    // press on it keeps it, and a click without movement passes through to the small one.
    Click(QPoint(120, 120));
    EXPECT_EQ(cad.Selection(), (std::vector<TMyShape*>{small}));
    Click(QPoint(60, 60));
    EXPECT_EQ(cad.Selection(), (std::vector<TMyShape*>{big}));
    std::vector<std::pair<TMyShape*, TMyShape*>> selections;
    cad.OnShapeSelected = [&](TMyShape* last, TMyShape* now) { selections.push_back({last, now}); };
    Click(QPoint(120, 120));
    EXPECT_EQ(cad.Selection(), (std::vector<TMyShape*>{small}));
    EXPECT_EQ(selections.back(), std::make_pair(big, small));
    // With movement the big one moves instead.
    Click(QPoint(60, 60));
    Drag(QPoint(120, 120), QPoint(130, 120));
    // Once movement follows the press, the big shape moves by 10 and the small one stays.
    EXPECT_EQ(big->Points()[0], P(60, 50));
    EXPECT_EQ(small->Points()[0], P(100, 100));
}

TEST_F(CadMouse, BrowsingSelectsButMovesNothing)
{
    TMyShape* r = Rect(50, 50, 100, 100);
    int clicks = 0, selected = 0;
    r->OnClick = [&](TMyCAD*) { ++clicks; };
    cad.OnShapeSelected = [&](TMyShape*, TMyShape*) { ++selected; };
    cad.SetShapeTool(SpBrowse);
    // The browse tool selects on press, firing OnClick and OnShapeSelected once each, but ignores
    // the drag.
    Drag(QPoint(70, 70), QPoint(150, 150));
    EXPECT_EQ(cad.Selection(), (std::vector<TMyShape*>{r}));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(r->Points()[0], P(50, 50));
    Drag(QPoint(70, 70), QPoint(150, 150));
    EXPECT_EQ(r->Points()[0], P(50, 50));
}

TEST_F(CadMouse, DraggingTheWholeDrawing)
{
    cad.Snap = false;
    TMyShape* a = Rect(50, 50, 100, 100);
    TMyShape* b = Add(SpLine, {P(200, 200), P(250, 210)});
    int whole = 0;
    cad.OnWholeDragged = [&] { ++whole; };
    cad.SetShapeTool(SpDragWhole);
    // The press lands on empty canvas, yet every shape moves by (10, 5).
    Drag(QPoint(10, 10), QPoint(20, 15));
    EXPECT_EQ(a->Points()[0], P(60, 55));
    EXPECT_EQ(b->Points()[1], P(260, 215));
    EXPECT_EQ(whole, 1);
    Click(QPoint(30, 30));
    // A click without movement does not fire OnWholeDragged.
    EXPECT_EQ(whole, 1);
}

TEST_F(CadMouse, HoverLabelsAndOtherButtons)
{
    TMyShape* r = Rect(50, 50, 100, 100);
    std::vector<QString> events;
    cad.OnMouseEnterShape = [&](TMyShape* s) { events.push_back("enter " + QString::number(s == r)); };
    cad.OnMouseLeaveShape = [&](TMyShape* s) { events.push_back("leave " + QString::number(s == r)); };
    QLabel xy;
    cad.SetLabelXY(&xy);
    cad.XYMode = Mode1;
    Move(QPoint(70, 70), Qt::NoButton);
    // In Mode1 the label shows y as 300 − 70 = 230.
    EXPECT_EQ(xy.text(), "(70,230)");
    Move(QPoint(75, 70), Qt::NoButton);
    Move(QPoint(10, 10), Qt::NoButton);
    // Enter fires only once for the two moves inside the shape, and leave fires when the mouse
    // leaves it.
    EXPECT_EQ(events, (std::vector<QString>{"enter 1", "leave 1"}));
    EXPECT_EQ(cad.HoveredShape(), nullptr);

    // The right button does nothing but the host's own handling.
    int hostDowns = 0;
    cad.OnMouseDown = [&](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++hostDowns; };
    QTest::mouseClick(&cad, Qt::RightButton, {}, QPoint(70, 70));
    EXPECT_EQ(hostDowns, 1);
    EXPECT_TRUE(cad.Selection().empty());
    // Under SpClose a left click selects nothing either.
    cad.SetShapeTool(SpClose);
    Click(QPoint(70, 70));
    EXPECT_TRUE(cad.Selection().empty());
}

TEST_F(CadMouse, GroupsResizeTheirMembersAndRefuseToShrinkAway)
{
    cad.Snap = false;
    // This rectangle takes list index 0, so the group below gets index 1 and the line member index
    // 2.
    Add(SpRectangle, {P(300, 0), P(310, 0), P(310, 10), P(300, 10)});
    // A group made by hand: the group rectangle and one member.
    auto g = cad.CreateShapeByClassName("TMyGroup");
    for (TMyPoint p : {P(0, 0), P(100, 0), P(100, 100), P(0, 100)})
        g->AppendPoint(p);
    // The rotation centre is reset after the points are appended, so it is taken from the group's
    // corners.
    g->ResetRotationCenter();
    TMyGroup* gp = static_cast<TMyGroup*>(g.get());
    g->SetId(cad.NextShapeId());
    g->SetListIndex(cad.ShapeCount());
    ASSERT_TRUE(cad.AddShapeToList(std::move(g), false, false));
    TMyShape* member = Add(SpLine, {P(50, 50), P(100, 100)});
    // Membership is recorded both ways: the group lists the member's list index, and the member
    // stores the group's list index.
    gp->MembersRef() = {uint32_t(member->ListIndex())};
    member->SetGroupIndex(gp->ListIndex());

    ASSERT_EQ(gp->HotPointAt(QPoint(100, 100)), 2);
    cad.ResizeShape(gp, QPoint(100, 100), QPoint(200, 150));
    EXPECT_EQ(gp->Points()[2], P(200, 150));
    // The corner goes from (100,100) to (200,150) with (0,0) fixed: x scales by 2 and y by 1.5, so
    // (50,50) becomes (100,75).
    EXPECT_EQ(member->Points()[0], P(100, 75));
    EXPECT_EQ(member->Points()[1], P(200, 150));
    ASSERT_EQ(gp->HotPointAt(QPoint(200, 150)), 2);
    // Shrinking the group to (3,3) is refused: the group and its member keep their points.
    cad.ResizeShape(gp, QPoint(200, 150), QPoint(3, 3));
    EXPECT_EQ(gp->Points()[2], P(200, 150));
    EXPECT_EQ(member->Points()[1], P(200, 150));
}

TEST_F(CadMouse, InfoTextIsDraggedByItsAnchor)
{
    cad.Snap = false;
    TMyShape* r = Rect(100, 100, 200, 150);   // anchor (150, 160)
    r->SetInfo("label");
    cad.SelectShape(r);
    // The press at (151,161) is near the anchor, so only the text moves and the rectangle stays
    // put.
    Drag(QPoint(151, 161), QPoint(181, 201));   // the anchor goes where the mouse is let go
    EXPECT_EQ(r->InfoAnchor(), P(181, 201));
    EXPECT_EQ(r->Points()[0], P(100, 100));
    // A locked shape's text stays.
    r->SetLockedField(true);
    Drag(QPoint(181, 201), QPoint(120, 220));
    EXPECT_EQ(r->InfoAnchor(), P(181, 201));
}

TEST_F(CadMouse, ResizingScalesTheInfoAnchorFromTheSideThatStays)
{
    cad.Snap = false;
    TMyShape* r = Rect(0, 0, 100, 100);   // anchor (50, 110)
    cad.SelectShape(r);
    Drag(QPoint(100, 100), QPoint(200, 200));
    EXPECT_EQ(r->Points()[2], P(200, 200));
    // With (0,0) fixed and a scale of 2, the anchor (50,110) becomes (100,220), its offset below
    // the shape scaled too.
    EXPECT_EQ(r->InfoAnchor(), P(100, 220));
}

TEST_F(CadMouse, AClickOnAMemberOfASelectedGroupPicksIt)
{
    cad.Snap = false;
    auto g = cad.CreateShapeByClassName("TMyGroup");
    for (TMyPoint p : {P(50, 50), P(250, 50), P(250, 250), P(50, 250)})
        g->AppendPoint(p);
    g->ResetRotationCenter();
    TMyShape* group = g.get();
    g->SetId(cad.NextShapeId());
    // No list index is set here by hand, unlike in the group resize test; the membership below
    // reads the index the group ends up with.
    ASSERT_TRUE(cad.AddShapeToList(std::move(g), false, false));
    TMyShape* member = Rect(100, 100, 150, 150);
    group->MembersRef() = {uint32_t(member->ListIndex())};
    member->SetGroupIndex(group->ListIndex());
    cad.SelectShape(group);
    TMyShape* offered = nullptr;
    cad.OnChildShapeSelected = [&](TMyShape* child, bool& accept) { offered = child, accept = true; };
    // The click lands inside both the member and the selected group; the member is offered to the
    // host.
    Click(QPoint(120, 120));
    EXPECT_EQ(offered, member);
    EXPECT_EQ(cad.ChildCandidate(), member);
    EXPECT_EQ(cad.Selection(), (std::vector<TMyShape*>{group}));   // its group stays selected
    // Refused: the candidate is forgotten.
    cad.OnChildShapeSelected = [&](TMyShape*, bool& accept) { accept = false; };
    Click(QPoint(120, 120));
    // The refused click also leaves the group selected and forgets the earlier accepted candidate.
    EXPECT_EQ(cad.ChildCandidate(), nullptr);
}

TEST_F(CadMouse, SnappingToTheEdgesOfOtherShapes)
{
    cad.Snap = false;
    cad.SnapShape = true;
    Rect(100, 100, 200, 200);
    int x = 103, y = 150;
    // With only shape snapping on, x = 103 moves to the left edge at 100.
    EXPECT_TRUE(cad.SnapPoint(x, y));
    EXPECT_EQ(QPoint(x, y), QPoint(100, 150));
    x = 150, y = 197;
    EXPECT_TRUE(cad.SnapPoint(x, y));
    EXPECT_EQ(QPoint(x, y), QPoint(150, 200));
    x = 150, y = 150;
    // The centre is 50 pixels from every edge, so nothing snaps.
    EXPECT_FALSE(cad.SnapPoint(x, y));
    // The grid comes first.
    cad.Snap = true;
    x = 103, y = 150;
    EXPECT_TRUE(cad.SnapPoint(x, y));
    EXPECT_EQ(QPoint(x, y), QPoint(100, 150));
    x = 52, y = 70;
    cad.Snap = false;
    cad.SnapShape = false;
    // With both kinds of snapping off, SnapPoint returns false.
    EXPECT_FALSE(cad.SnapPoint(x, y));
}

TEST_F(CadMouse, LockedShapesKeepTheirPlaceSizeAndAngleAndDrawNoTrace)
{
    cad.Snap = false;
    TMyShape* r = Rect(100, 100, 200, 160);
    r->SetLocked(true);
    const TArrMyPoint before = r->Points();
    cad.SelectShape(r);

    // While the body is dragged nothing is traced: the screen stays as it was.
    const QImage still = cad.grab().toImage();
    Press(QPoint(150, 130));
    Move(QPoint(170, 150));
    Move(QPoint(190, 170));
    EXPECT_EQ(cad.grab().toImage(), still);
    Release(QPoint(190, 170));
    EXPECT_EQ(r->Points(), before) << "moved";

    Drag(QPoint(200, 160), QPoint(260, 230));
    EXPECT_EQ(r->Points(), before) << "resized";

    cad.SetShapeTool(SpRotateSelecting);
    cad.SelectShape(r);
    // The same corner and mouse path that gave a quarter turn in the rotation test leave the
    // locked shape unturned.
    Drag(QPoint(200, 100), QPoint(181, 178));
    EXPECT_EQ(r->Points(), before) << "rotated";
    EXPECT_FLOAT_EQ(r->Angle(), 0);
}

TEST_F(CadMouse, TheCursorShowsWhatAPressWouldDo)
{
    cad.Snap = false;
    TMyShape* r = Rect(100, 100, 200, 160);   // centre (150, 130)
    TMyShape* e = Add(SpEllipse, {P(250, 50), P(350, 50), P(350, 150), P(250, 150)});
    // With side hot points hidden, the ellipse's side middle (350,100) shows the cross cursor.
    static_cast<TMyRectangle*>(e)->SetShowSideHot(false);
    cad.SelectShape(r);
    cad.SelectShape(e);
    const struct {
        QPoint at;
        Qt::CursorShape cursor;
    } cases[] = {
        {{100, 100}, Qt::SizeFDiagCursor}, {{200, 100}, Qt::SizeBDiagCursor}, {{200, 160}, Qt::SizeFDiagCursor},
        {{100, 160}, Qt::SizeBDiagCursor}, {{150, 100}, Qt::SizeVerCursor},   {{200, 130}, Qt::SizeHorCursor},
        {{150, 130}, Qt::CrossCursor},     {{350, 150}, Qt::SizeFDiagCursor}, {{350, 100}, Qt::CrossCursor},
    };
    for (const auto& c : cases) {
        Move(c.at, Qt::NoButton);
        EXPECT_EQ(cad.cursor().shape(), c.cursor) << c.at.x() << "," << c.at.y();
    }
    // After a resize the cursor is the cross again; without the mouse effect a hot point changes nothing.
    Move(QPoint(200, 160), Qt::NoButton);
    // The moved corner ends at (223,187).
    Drag(QPoint(200, 160), QPoint(223, 187));
    EXPECT_EQ(cad.cursor().shape(), Qt::CrossCursor);
    cad.MouseEffect = false;
    Move(QPoint(223, 187), Qt::NoButton);   // the moved corner
    EXPECT_EQ(cad.cursor().shape(), Qt::CrossCursor);
}

TEST_F(CadMouse, DraggingAndRotatingEventsSteerTheTraceOnly)
{
    cad.Snap = false;
    TMyShape* a = Rect(50, 50, 100, 100);
    TMyShape* b = Rect(150, 50, 200, 100);
    cad.XYMode = Mode1;   // y grows upwards for the host: 300 - y
    cad.SelectShape(a);
    cad.SelectShape(b);
    std::vector<std::pair<TMyShape*, QPoint>> dragging;
    cad.OnShapeMouseDragging = [&](TMyShape* s, QPoint from, QPoint& to) {
        // The press at screen (70,70) is (70, 230) for the host.
        EXPECT_EQ(from, QPoint(70, 230));
        dragging.push_back({s, to});
        to.setY(from.y());   // the host keeps the trace level
    };
    Press(QPoint(70, 70));
    Move(QPoint(80, 90));
    // Each selected shape gets its own call; screen (80,90) is host (80,210).
    EXPECT_EQ(dragging, (std::vector<std::pair<TMyShape*, QPoint>>{{a, {80, 210}}, {b, {80, 210}}}));
    // The host kept y at 230, so the trace stays at screen y 70.
    EXPECT_EQ(cad.CurrentPoint(), QPoint(80, 70)) << "the trace follows the answer";
    EXPECT_EQ(a->Points()[0], P(50, 50)) << "nothing moves before the release";
    Release(QPoint(80, 90));
    // The release at (80,90) means a move of (10, 20) for both shapes, whatever the answer was.
    EXPECT_EQ(a->Points()[0], P(60, 70)) << "the release point decides";
    EXPECT_EQ(b->Points()[0], P(160, 70));

    cad.SetShapeTool(SpRotateSelecting);
    cad.ClearSelection();
    cad.SelectShape(a);   // corners (60, 70) .. (110, 120), centre (85, 95)
    int rotating = 0;
    cad.OnShapeMouseRotating = [&](TMyShape* s, QPoint from, QPoint& to) {
        rotating += s == a;
        EXPECT_EQ(from, QPoint(110, 230));
        to = from;   // the trace shows no turn
    };
    Press(QPoint(110, 70));
    // From centre (85,95) the vector turns from (25, −25) to (25, 25), a quarter turn.
    Move(QPoint(110, 120));
    EXPECT_EQ(rotating, 1);
    // The host's answer, equal to the press point, keeps the trace at the starting corner.
    EXPECT_EQ(cad.CurrentPoint(), QPoint(110, 70));
    Release(QPoint(110, 120));
    EXPECT_NEAR(std::fmod(a->Angle() + 2 * kPi, 2 * kPi), kPi / 2, 1e-5) << "a quarter turn all the same";
}
