// Link lines, link points and junctions with the canvas's link services: tidying, hops, hot points,
// attaching, following a moved shape, splitting, routing, the style switch, the stream records (also
// of an older drawing version and damaged streams) and the drawing of link lines with the mouse.
#include "tests/canvas/ShapeStream.h"
#include "canvas/StrsEdit.h"
#include "canvas/cadLink.h"
#include "canvas/cadMore.h"
#include "tests/support/ScriptedDialogs.h"

#include <QPlainTextEdit>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Shorthand so the point tables below can be written as P(x, y).
TMyPoint P(double x, double y) { return MakeMyPoint(x, y); }
using Pts = TArrMyPoint;

// Fixture with one canvas and helpers that add shapes at the end of its list, so a shape's list
// index is the number of shapes added before it; the tests count on this, e.g. with two rectangles
// first, the next line is index 2.
class Links : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixed pixel density and control size, so the coordinates and painted pixels checked
        // below come out the same on every run.
        cad.SetPixelsPerInch(96);
        cad.SetControlSize(600, 400);
    }
    // A rectangle with the given link points.
    TMyShape* Rect(double l, double t, double r, double b, const Pts& linkPoints)
    {
        // Corners are given clockwise from the top-left; AddShape returns an id, which is looked
        // up to get the shape itself.
        TMyShape* s = cad.FindShapeById(cad.AddShape(&cad, SpRectangle, "r", {P(l, t), P(r, t), P(r, b), P(l, b)}, 0, ""));
        for (const TMyPoint& p : linkPoints)
            s->AppendLinkPoint(p);
        // Tests start with nothing selected, since the selection changes how moves and link-point
        // lookups behave (see the attaching and moving tests).
        cad.ClearSelection();
        return s;
    }
    // Builds a link line directly, not through the mouse, so its points are stored exactly as
    // given, with no routing or tidying applied.
    TMyLinkLine* Line(const Pts& points, TLinkLineDrawStyle style = lldsHV)
    {
        auto shape = cad.CreateShapeByClassName("TMyLinkLine");
        auto* line = static_cast<TMyLinkLine*>(shape.get());
        line->InitLinkLineDrawStyle(style);
        for (const TMyPoint& p : points)
            line->AppendPoint(p);
        // The line goes last in the list, matching the index rule the fixture relies on.
        line->SetListIndex(cad.ShapeCount());
        line->SetId(cad.NextShapeId());
        // The name is "Shape" plus the next id; in the splitting test this makes the second shape
        // on the canvas Shape1, which its undo records check.
        line->SetName(QStringLiteral("Shape%1").arg(cad.NextShapeId()));
        // The canvas takes the created shape; the raw pointer returned below is what the tests
        // keep using.
        EXPECT_TRUE(cad.AddShapeToList(std::move(shape), false, false));
        return line;
    }
    // Sets both sides of an attachment by hand: the line's shape and link-point indices for an
    // end, and that shape's list of attached lines. A null shape leaves that end free, and each
    // end is handled on its own.
    static void Attach(TMyLinkLine* line, TMyShape* start, int startLink, TMyShape* end, int endLink)
    {
        if (start) {
            line->StartShapeIndex = start->ListIndex();
            line->StartLinkPointIndex = startLink;
            start->AttachLinkLine(line->ListIndex());
        }
        if (end) {
            line->EndShapeIndex = end->ListIndex();
            line->EndLinkPointIndex = endLink;
            end->AttachLinkLine(line->ListIndex());
        }
    }
    // One canvas per test; every shape in a test lives in its list.
    TMyCAD cad;
};

// ---------------------------------------------------------------------------------------------------
// Geometry, tidying and hops

TEST(LinkGeometry, SegmentOrientationAndHandles)
{
    // 1 means horizontal and 2 vertical: (0,0)-(10,10) has dx = dy = 10 and counts as horizontal;
    // (9,10) has the larger dy and counts as vertical.
    EXPECT_EQ(SegmentOrientation(P(0, 0), P(10, 10)), 1);   // a tie counts as horizontal
    EXPECT_EQ(SegmentOrientation(P(0, 0), P(9, 10)), 2);
    // The handle sits mid-segment along the main direction and keeps the first point's other
    // coordinate: x = (10+30)/2 = 20 with y 5; then, for a vertical segment, x 10 with y =
    // (5+45)/2 = 25.
    EXPECT_EQ(SegmentHandlePoint(P(10, 5), P(30, 9)), P(20, 5));
    EXPECT_EQ(SegmentHandlePoint(P(10, 5), P(12, 45)), P(10, 25));
}

TEST(LinkGeometry, TidyingStraightensBendsAndRebuildsShortAttachedLines)
{
    // Each case is tidied in place; s and e are the link points, used only for an attached end.
    // Worked traces: the slanted (105,50) drops out; an attached end at (105,100) pulls the bend
    // to x 105; the 4-pixel steps of a 60-wide, 8-tall line are rebuilt around a vertical middle
    // leg at x 30, while a 60-tall, 8-wide line gets a horizontal one at y 30.
    struct Case {
        const char* what;
        Pts in;
        bool startAttached, endAttached;
        TMyPoint s, e;
        Pts out;
    } cases[] = {
        {"both free", {P(0, 0), P(100, 0), P(105, 50), P(100, 100), P(200, 100)}, false, false, {}, {},
         {P(0, 0), P(100, 0), P(100, 100), P(200, 100)}},
        {"end attached keeps its last point",
         {P(0, 0), P(100, 0), P(100, 50), P(105, 100)}, false, true, {}, P(105, 100), {P(0, 0), P(105, 0), P(105, 100)}},
        {"small steps collapse, then the rebuild",
         {P(0, 0), P(30, 0), P(30, 4), P(60, 4), P(60, 8)}, true, true, P(0, 0), P(60, 8),
         {P(0, 0), P(30, 0), P(30, 8), P(60, 8)}},
        {"taller than wide: horizontal middle leg", {P(0, 0), P(0, 2), P(4, 2), P(4, 60), P(8, 60)}, true, true, P(0, 0),
         P(8, 60), {P(0, 0), P(0, 30), P(8, 30), P(8, 60)}},
        {"duplicates go", {P(0, 0), P(0, 0), P(50, 0), P(50, 0), P(50, 0)}, false, false, {}, {}, {P(0, 0), P(50, 0)}},
        {"three attached points stay", {P(0, 0), P(3, 0), P(3, 60)}, true, true, P(0, 0), P(3, 60),
         {P(0, 0), P(3, 0), P(3, 60)}},
        {"four attached points stay", {P(0, 0), P(5, 0), P(5, 5), P(9, 5)}, true, true, P(0, 0), P(9, 5),
         {P(0, 0), P(5, 0), P(5, 5), P(9, 5)}},
        {"two attached points on their link points stay", {P(0, 0), P(9, 5)}, true, true, P(0, 0), P(9, 5),
         {P(0, 0), P(9, 5)}},
    };
    // Non-const loop variable, because TidyLinkPoints rewrites c.in.
    for (Case& c : cases) {
        TidyLinkPoints(c.in, c.startAttached, c.endAttached, c.s, c.e);
        EXPECT_EQ(c.in, c.out) << c.what;
    }
}

TEST(LinkGeometry, HopsBridgeCrossingsWithRoom)
{
    using H = THopPiece;
    // Radius 8 around the crossing at x 50 yields a straight piece to 42, a hop piece at (50,50)
    // of radius 8, and a straight piece from 58. As the values show, each piece is a hop flag,
    // start, end and radius.
    EXPECT_EQ(HopPieces(P(0, 50), P(100, 50), {P(50, 50)}, 8),
              (std::vector<H>{{false, {0, 50}, {42, 50}, 0}, {true, {50, 50}, {50, 50}, 8}, {false, {58, 50}, {100, 50}, 0}}));
    // Drawn from right to left the same; the second of two close crossings gets no hop.
    EXPECT_EQ(HopPieces(P(100, 50), P(0, 50), {P(60, 50), P(50, 50)}, 8),
              (std::vector<H>{{false, {0, 50}, {42, 50}, 0}, {true, {50, 50}, {50, 50}, 8}, {false, {58, 50}, {100, 50}, 0}}));
    // No room before the end: straight through.
    EXPECT_EQ(HopPieces(P(0, 50), P(100, 50), {P(95, 50)}, 8), (std::vector<H>{{false, {0, 50}, {100, 50}, 0}}));
}

// Only the horizontal line h is queried; the other lines supply the crossings.
TEST_F(Links, CrossingsComeFromVerticalSegmentsOfLinkLinesOnly)
{
    TMyLinkLine* h = Line({P(0, 50), P(100, 50)});
    Line({P(50, 0), P(50, 100)});
    Line({P(70, 50), P(70, 100)});                          // touches at its end: no crossing
    cad.AddShape(&cad, SpLine, "plain", {P(30, 0), P(30, 100)}, 0, "");   // not a link line
    // Of the vertical segments, only the link line at x 50 crosses: the one at x 70 starts on y
    // 50, and the plain line at x 30 is not a link line.
    EXPECT_EQ(h->FindCrossings(P(0, 50), P(100, 50)), (Pts{P(50, 50)}));
    EXPECT_TRUE(h->FindCrossings(P(50, 0), P(50, 100)).empty());   // a vertical segment has none
    // Slanted segments of free-style lines neither hop nor are hopped over: a hop sits on a straight
    // horizontal segment, where a vertical one crosses it.
    Line({P(90, 0), P(95, 100)}, lldsFree);
    // The slanted free-style segment from (90,0) to (95,100) adds no crossing.
    EXPECT_EQ(h->FindCrossings(P(0, 50), P(100, 50)), (Pts{P(50, 50)}));
    TMyLinkLine* slanted = Line({P(0, 20), P(100, 60)}, lldsFree);
    // The slanted line passes x 50 at y 40, inside the vertical line's 0..100, yet reports no
    // crossing because the segment is not horizontal.
    EXPECT_TRUE(slanted->FindCrossings(P(0, 20), P(100, 60)).empty());

    // Painted: the crossing is bridged by an upper half circle, or crossed straight without CrossLine.
    const auto paint = [&] {
        // The image covers h's 0..100 span along y 50; only h is drawn, so the other lines leave
        // no pixels.
        QImage img(120, 120, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        TCanvas canvas(painter);
        h->Draw(canvas);
        return img;
    };
    QImage img = paint();
    // Away from the crossing, h is drawn as a plain black line.
    EXPECT_EQ(img.pixelColor(30, 50), Qt::black);
    EXPECT_EQ(img.pixelColor(50, 50), Qt::white) << "the gap under the hop";
    bool arcAbove = false;
    // A hop of radius 8 peaks near y 42; the scan over 40..44 allows for pen width and
    // antialiasing.
    for (int y = 40; y <= 44; ++y)
        arcAbove = arcAbove || img.pixelColor(50, y) == Qt::black;
    EXPECT_TRUE(arcAbove);
    // With CrossLine off, FindCrossings still reports the crossing, but the painted line goes
    // straight through it.
    cad.CrossLine = false;
    img = paint();
    EXPECT_EQ(img.pixelColor(50, 50), Qt::black);
}

// ---------------------------------------------------------------------------------------------------
// Hot points, cursors and the style switch

TEST_F(Links, HotPointsSegmentHandlesAndCursors)
{
    // Hot indices 0..2 are the three points; from 3 on they are the segment handles, so 3 is
    // (50,0) and 4 is (100,50).
    TMyLinkLine* line = Line({P(0, 0), P(100, 0), P(100, 100)});
    // (101,2) falls in the square around point 1 at (100,0).
    EXPECT_EQ(line->HotPointAt(QPoint(101, 2)), 1);
    EXPECT_EQ(line->HotPointAt(QPoint(50, 3)), 3);     // handle of segment 0
    EXPECT_EQ(line->HotPointAt(QPoint(104, 50)), -1);  // right edge of the square excluded
    // The square around the handle at (100,50) takes x 103 but not x 104.
    EXPECT_EQ(line->HotPointAt(QPoint(103, 50)), 4);
    // Over a point the cursor moves everything; over a handle it shows the direction the segment
    // can move; off the line it is the cross.
    EXPECT_EQ(line->CursorAt(0, 0), Qt::SizeAllCursor);
    EXPECT_EQ(line->CursorAt(100, 50), Qt::SizeHorCursor);   // a vertical segment moves sideways
    EXPECT_EQ(line->CursorAt(50, 0), Qt::SizeVerCursor);
    EXPECT_EQ(line->CursorAt(20, 20), Qt::CrossCursor);
    // With the select tool, a place on a segment that is not a handle gives the cross.
    cad.SetShapeTool(SpSelecting);
    EXPECT_EQ(line->CursorAt(100, 70), Qt::CrossCursor);
    cad.SetShapeTool(SpRectangle);   // drawing: over a link-line segment the plain arrow
    EXPECT_EQ(line->CursorAt(100, 70), Qt::ArrowCursor);

    // Where a point's square and a segment handle's square overlap, the handle wins.
    TMyLinkLine* shortLine = Line({P(0, 200), P(6, 200)});
    // The short line's handle sits at (3,200) and point 1 at (6,200); (4,200) lies in both squares
    // and returns 2, the first handle index of a two-point line.
    EXPECT_EQ(shortLine->HotPointAt(QPoint(4, 200)), 2);
    // With the rotate tool no hot points are found, even on point 0 itself.
    cad.SetShapeTool(SpRotateSelecting);
    EXPECT_EQ(shortLine->HotPointAt(QPoint(0, 200)), -1);
}

TEST_F(Links, StyleSwitchKeepsTheEndsAndRoutesAgain)
{
    TMyShape* a = Rect(0, 0, 40, 40, {P(40, 20)});
    TMyShape* b = Rect(200, 100, 240, 140, {P(200, 120)});
    TMyLinkLine* line = Line({P(40, 20), P(55, 20), P(55, 120), P(185, 120), P(200, 120)});
    Attach(line, a, 0, b, 0);
    // With AutoRoute off, the free style still keeps only the two ends.
    line->AutoRoute = false;
    line->SetLinkLineDrawStyle(lldsFree);
    EXPECT_EQ(line->Points(), (Pts{P(40, 20), P(200, 120)}));
    // Back to the HV style, AutoRoute is switched on and the line is routed with 15-pixel legs:
    // 40+15 = 55 out of A, 200-15 = 185 into B.
    line->SetLinkLineDrawStyle(lldsHV);
    EXPECT_TRUE(line->AutoRoute);
    EXPECT_EQ(line->Points(), (Pts{P(40, 20), P(55, 20), P(55, 120), P(185, 120), P(200, 120)}));
    // A new line takes the canvas's style.
    cad.LinkLineDrawStyle = lldsFree;
    const auto made = cad.CreateShapeByClassName("TMyLinkLine");
    EXPECT_EQ(static_cast<TMyLinkLine*>(made.get())->LinkLineDrawStyle(), lldsFree);
}

// ---------------------------------------------------------------------------------------------------
// Attaching and moving

TEST_F(Links, AttachingEndsKeepsTheAttachedListsInStep)
{
    // A is index 0, B index 1 and the line index 2. Each step drops one end at a point and checks
    // the end's indices, where the point was moved, and both shapes' lists of lines.
    TMyShape* a = Rect(0, 0, 40, 40, {P(40, 20)});
    TMyShape* b = Rect(200, 100, 240, 140, {P(200, 120), P(220, 100)});
    TMyLinkLine* line = Line({P(40, 20), P(200, 120)});
    struct Step {
        int end;
        QPoint at;
        int shape, link;
        QPoint placed;
        TMyShapeNo aLines, bLines;
    } steps[] = {
        {1, {202, 118}, 1, 0, {200, 120}, {}, {2}},
        {1, {221, 99}, 1, 1, {220, 100}, {}, {2}},      // another link point of the same shape
        {0, {40, 20}, 0, 0, {40, 20}, {2}, {2}},
        {1, {300, 300}, -1, -1, {300, 300}, {2}, {}},   // nothing there: the end is free
        {1, {41, 21}, 0, 0, {40, 20}, {2}, {}},         // both ends on one shape
        {0, {500, 500}, -1, -1, {500, 500}, {2}, {}},   // still listed: the other end is there
    };
    // A copy of the step's point, because AttachLinkLineEnd rewrites it to the link point it
    // snapped to.
    for (Step& s : steps) {
        QPoint p = s.at;
        cad.AttachLinkLineEnd(line, s.end, p);
        const int shape = s.end == 0 ? line->StartShapeIndex : line->EndShapeIndex;
        const int link = s.end == 0 ? line->StartLinkPointIndex : line->EndLinkPointIndex;
        // Each failure is labelled with the step's x, which is unique among the steps.
        EXPECT_EQ(std::make_pair(shape, link), std::make_pair(s.shape, s.link)) << s.at.x();
        EXPECT_EQ(p, s.placed) << s.at.x();
        EXPECT_EQ(a->LinkLines(), s.aLines) << s.at.x();
        EXPECT_EQ(b->LinkLines(), s.bLines) << s.at.x();
    }
    // Link points of selected shapes are not found while more than one shape is selected.
    cad.SelectShape(a);
    EXPECT_EQ(cad.FindLinkPointAt(QPoint(40, 20)), std::make_pair(0, 0));
    cad.SelectShape(b);
    // With A and B both selected nothing is found, and no shape is highlighted.
    EXPECT_EQ(cad.FindLinkPointAt(QPoint(40, 20)), std::make_pair(-1, -1));
    EXPECT_EQ(cad.HighlightShape(), nullptr);
}

TEST_F(Links, ALineMovedAloneReattachesItsEnds)
{
    TMyShape* a = Rect(0, 0, 40, 40, {P(40, 20)});
    TMyShape* b = Rect(200, 100, 240, 140, {P(200, 120)});
    // C has no link points; it only provides a second selected shape.
    TMyShape* c = Rect(300, 300, 340, 340, {});
    TMyLinkLine* line = Line({P(40, 20), P(200, 120)});
    Attach(line, a, 0, b, 0);
    // Moved together with another shape: the attachments stay.
    cad.SelectShape(line);
    cad.SelectShape(c);
    // Moved 100 to the right alongside another selected shape, the line keeps its ends on shapes 0
    // and 1 although they no longer meet the link points.
    line->MoveBy(100, 0);
    EXPECT_EQ(line->StartShapeIndex, 0);
    EXPECT_EQ(line->EndShapeIndex, 1);
    line->MoveBy(-100, 0);
    // Alone: a small move finds the same link points, a large one frees both ends.
    cad.ClearSelection();
    cad.SelectShape(line);
    // Moved alone by (3,3), the ends are still near (40,20) and (200,120) and reattach there.
    line->MoveBy(3, 3);
    EXPECT_EQ(std::make_pair(line->StartShapeIndex, line->EndShapeIndex), std::make_pair(0, 1));
    // At 100 pixels away nothing is near, so both ends go free with indices -1, and both shapes
    // drop the line from their lists.
    line->MoveBy(100, 0);
    EXPECT_EQ(std::make_pair(line->StartShapeIndex, line->EndShapeIndex), std::make_pair(-1, -1));
    EXPECT_EQ(line->StartLinkPointIndex, -1);
    EXPECT_TRUE(a->LinkLines().empty());
    EXPECT_TRUE(b->LinkLines().empty());
}

TEST_F(Links, DraggingTheWholeDrawingKeepsTheAttachments)
{
    // The line comes first in the list, so it moves before the shapes it connects.
    TMyLinkLine* line = Line({P(40, 20), P(200, 120)});
    TMyShape* a = Rect(0, 0, 40, 40, {P(40, 20)});
    TMyShape* b = Rect(200, 100, 240, 140, {P(200, 120)});
    Attach(line, a, 0, b, 0);
    // Dragging the whole drawing by (40,20) puts A's link at (80,40) and B's at (240,140); the
    // line is routed again with legs 80+15 = 95 and 240-15 = 225, and the indices 1 and 2 stay.
    cad.SetShapeTool(SpDragWhole);
    cad.MouseDown(Qt::LeftButton, {}, 10, 10);
    cad.MouseMove({}, 50, 30);
    cad.MouseUp(Qt::LeftButton, {}, 50, 30);
    EXPECT_EQ(std::make_tuple(line->StartShapeIndex, line->EndShapeIndex), std::make_tuple(1, 2));
    EXPECT_EQ(a->LinkLines(), (TMyShapeNo{0}));
    EXPECT_EQ(b->LinkLines(), (TMyShapeNo{0}));
    EXPECT_EQ(line->Points(), (Pts{P(80, 40), P(95, 40), P(95, 140), P(225, 140), P(240, 140)}));
}

TEST_F(Links, MovingAnAttachedShapeReroutesItsLines)
{
    TMyShape* a = Rect(0, 0, 40, 40, {P(40, 20)});
    TMyShape* b = Rect(200, 100, 240, 140, {P(200, 120)});
    TMyLinkLine* routed = Line({P(40, 20), P(200, 120)});
    TMyLinkLine* shaped = Line({P(40, 20), P(55, 20), P(55, 60), P(120, 60), P(120, 120), P(200, 120)});
    Attach(routed, a, 0, b, 0);
    Attach(shaped, a, 0, b, 0);
    shaped->AutoRoute = false;
    // B dragged 40 down with the mouse.
    cad.MouseDown(Qt::LeftButton, {}, 220, 130);
    cad.MouseMove({}, 220, 170);
    cad.MouseUp(Qt::LeftButton, {}, 220, 170);
    ASSERT_EQ(b->GetLinkPoint(0), P(200, 160));
    // In the shaped line, the last three points (120,60), (120,120), (200,120) become (185,60),
    // (185,160), (200,160): the bend takes the 185 leg and keeps the previous point's y of 60.
    struct Case {
        TMyLinkLine* line;
        Pts points;
    } cases[] = {
        // Two points: routed anew, leaving A to the right and entering B from the left.
        {routed, {P(40, 20), P(55, 20), P(55, 160), P(185, 160), P(200, 160)}},
        // Shaped by the user: only the last three points are rebuilt, the rest stays.
        {shaped, {P(40, 20), P(55, 20), P(55, 60), P(185, 60), P(185, 160), P(200, 160)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.line->Points(), c.points);
    // Rerouting leaves each line's AutoRoute flag as it was.
    EXPECT_TRUE(routed->AutoRoute);
    EXPECT_FALSE(shaped->AutoRoute);
}

TEST_F(Links, ReroutedLinesEndExactlyOnTheirLinkPoints)
{
    // At any zoom the rerouted line starts and ends on the link points themselves (no whole zoomed
    // pixel between), and its segments stay horizontal or vertical.
    for (double zoom : {0.158, 1.0, 6.31}) {
        cad.SetZoom(zoom);
        TMyShape* a = Rect(0, 0, 40, 40, {});
        TMyShape* b = Rect(200, 100, 240, 140, {});
        a->AppendLinkPoint(P(40.3, 17.77));
        b->AppendLinkPoint(P(200.1, 121.41));
        // The routed line's starting points are unrelated to its link points; the reroute alone
        // must bring it onto them.
        TMyLinkLine* routed = Line({P(0, 0), P(10, 10)});
        TMyLinkLine* shaped = Line({P(40.3, 17.77), P(55, 17.77), P(55, 60), P(120, 60), P(120, 121.41), P(200.1, 121.41)});
        Attach(routed, a, 0, b, 0);
        Attach(shaped, a, 0, b, 0);
        shaped->AutoRoute = false;
        cad.MoveShapeTree(b, 13.7 * zoom, 41.9 * zoom);
        cad.RerouteLinks(b);
        cad.MoveShapeTree(a, -3.3 * zoom, 7.1 * zoom);
        cad.RerouteLinks(a);
        for (TMyLinkLine* line : {routed, shaped}) {
            const Pts& p = line->Points();
            ASSERT_GE(p.size(), 2u);
            EXPECT_EQ(p.front(), a->GetLinkPoint(0)) << zoom;
            EXPECT_EQ(p.back(), b->GetLinkPoint(0)) << zoom;
            for (size_t i = 0; i + 1 < p.size(); ++i)
                EXPECT_TRUE(p[i].X == p[i + 1].X || p[i].Y == p[i + 1].Y) << zoom << " segment " << i;
        }
        // Every shape is removed so that the next zoom starts over with A at index 0 and B at
        // index 1.
        while (cad.ShapeCount() > 0)
            cad.DeleteShape(cad.ShapeByIndex(0)->Id(), false);
    }
}

// ---------------------------------------------------------------------------------------------------
// Routing

TEST_F(Links, RoutingLeavesEachShapeOnTheSideOfItsLinkPoint)
{
    // The same line is routed again in each case; RouteLinkLine takes the end point and shape
    // first, then the start, then a direction, where 4 lets each link point's side choose its leg.
    TMyShape* a = Rect(0, 0, 40, 40, {P(40, 20), P(20, 40)});
    TMyShape* b = Rect(200, 100, 240, 140, {P(200, 120), P(240, 120), P(220, 100), P(220, 140)});
    TMyLinkLine* line = Line({P(0, 0), P(1, 1)});
    // Legs are 15 pixels out of the shape's side: 185 before B's left side, 255 after its right
    // side (240+15), 85 above its top (100-15), and 155 below its bottom (140+15); A's bottom link
    // (20,40) starts going down to (20,55). A null shape gets no leg, so a free start runs
    // straight across to (185,20).
    struct Case {
        const char* what;
        TMyShape* start;
        QPoint s;
        TMyShape* end;
        QPoint e;
        Pts points;
    } cases[] = {
        {"into the left side", a, {40, 20}, b, {200, 120}, {P(40, 20), P(55, 20), P(55, 120), P(185, 120), P(200, 120)}},
        {"into the right side", a, {40, 20}, b, {240, 120}, {P(40, 20), P(55, 20), P(55, 120), P(255, 120), P(240, 120)}},
        {"into the top", a, {40, 20}, b, {220, 100}, {P(40, 20), P(55, 20), P(55, 85), P(220, 85), P(220, 100)}},
        {"into the bottom", a, {40, 20}, b, {220, 140}, {P(40, 20), P(55, 20), P(55, 155), P(220, 155), P(220, 140)}},
        {"out of the bottom", a, {20, 40}, b, {200, 120}, {P(20, 40), P(20, 55), P(185, 55), P(185, 120), P(200, 120)}},
        {"free end: no leg there", a, {40, 20}, nullptr, {200, 120}, {P(40, 20), P(55, 20), P(55, 120), P(200, 120)}},
        {"free start", nullptr, {40, 20}, b, {200, 120}, {P(40, 20), P(185, 20), P(185, 120), P(200, 120)}},
    };
    for (const Case& c : cases) {
        cad.RouteLinkLine(line, c.e, c.end, c.s, c.start, 4);
        EXPECT_EQ(line->Points(), c.points) << c.what;
    }
    // A preset direction replaces the start's side; the free style is one straight segment.
    cad.RouteLinkLine(line, QPoint(200, 120), b, QPoint(40, 20), a, 1);
    EXPECT_EQ(line->Points(), (Pts{P(40, 20), P(40, 35), P(185, 35), P(185, 120), P(200, 120)}));
    // InitLinkLineDrawStyle changes only the style here, so the next route gives one straight
    // segment.
    line->InitLinkLineDrawStyle(lldsFree);
    cad.RouteLinkLine(line, QPoint(200, 120), b, QPoint(40, 20), a, 4);
    EXPECT_EQ(line->Points(), (Pts{P(40, 20), P(200, 120)}));
}

TEST_F(Links, RoutingDetoursAroundCombinedShapes)
{
    // A combined shape spanning (40,30) to (80,70) stands between two free ends on y 50.
    auto combine = cad.CreateShapeByClassName("TMyCombine");
    combine->AddPoint(QPoint(40, 30));
    combine->AddPoint(QPoint(80, 70));
    combine->SetListIndex(cad.ShapeCount());
    ASSERT_TRUE(cad.AddShapeToList(std::move(combine), false, false));
    TMyLinkLine* line = Line({P(0, 0), P(1, 1)});
    cad.RouteLinkLine(line, QPoint(200, 50), nullptr, QPoint(0, 50), nullptr, 4);
    // The route leaves with a 15-pixel leg to x 15, passes below the shape at y 90, and climbs
    // back to (200,50).
    EXPECT_EQ(line->Points(), (Pts{P(0, 50), P(15, 50), P(15, 90), P(200, 90), P(200, 50)}));
    // With the avoidance flag off, the route goes straight through.
    cad.LinklineAroundShape = false;
    cad.RouteLinkLine(line, QPoint(200, 50), nullptr, QPoint(0, 50), nullptr, 4);
    EXPECT_EQ(line->Points(), (Pts{P(0, 50), P(200, 50)}));
    // Only the first ten steps of 15 pixels look for obstacles: one met later is crossed.
    cad.LinklineAroundShape = true;
    // From x -200 the obstacle starts 240 pixels away, beyond ten steps of 15 (150 pixels), so it
    // is not avoided.
    cad.RouteLinkLine(line, QPoint(400, 50), nullptr, QPoint(-200, 50), nullptr, 4);
    EXPECT_EQ(line->Points(), (Pts{P(-200, 50), P(400, 50)}));
}

TEST(LinkGeometry, RoutingEndsWhateverTheObstacles)
{
    // The start lies inside an obstacle: every detour leads back into it. The bounded walk still ends
    // at the end point.
    const Pts route = RouteOrthogonal(P(0, 0), -1, P(300, 0), -1, {TMyBounds{-50, -50, 50, 50}});
    ASSERT_FALSE(route.empty());
    EXPECT_EQ(route.front(), P(0, 0));
    EXPECT_EQ(route.back(), P(300, 0));
    EXPECT_LT(route.size(), 30u);
    // Nested obstacles on the whole way.
    std::vector<TMyBounds> boxes;
    // Fifty boxes 10 wide, one every 20 pixels from x 0 to x 990, each spanning y -30..30, so the
    // straight path meets all of them.
    for (int i = 0; i < 50; ++i)
        boxes.push_back(TMyBounds{float(20 * i), -30, float(20 * i + 10), 30});
    EXPECT_EQ(RouteOrthogonal(P(0, 0), 2, P(1000, 0), 0, boxes).back(), P(1000, 0));
}

// ---------------------------------------------------------------------------------------------------
// Dragging points and segments

TEST_F(Links, DraggingPointsAndSegmentsKeepsThePathOrthogonal)
{
    // A's link point (0,0) is the line's first point, which is used when the case attaches the
    // start.
    TMyShape* a = Rect(-20, -20, 0, 0, {P(0, 0)});
    // Hot indices 0..3 are the points and 4..6 the segment handles. Traces: moving bend 1 by
    // (10,20) gives (110,20), with point 0 following to y 20 and point 2 to x 110; handle 5 on the
    // vertical segment moves only x, 100 to 110; handle 4 on the horizontal segment moves only y,
    // 0 to -30. An attached start stays on (0,0) and gains a leg instead. In the free style only
    // the dragged point moves, handles do nothing, and AutoRoute stays on.
    struct Case {
        const char* what;
        TLinkLineDrawStyle style;
        bool startAttached;
        int hot;
        QPoint d;
        Pts points;
        bool autoRoute;
    } cases[] = {
        {"bend: neighbours follow across their segments", lldsHV, false, 1, {10, 20},
         {P(0, 20), P(110, 20), P(110, 100), P(200, 100)}, false},
        {"vertical segment moves sideways", lldsHV, false, 5, {10, 20}, {P(0, 0), P(110, 0), P(110, 100), P(200, 100)}, false},
        {"horizontal segment moves up; a drag left or up also keeps the shaping", lldsHV, false, 4, {-5, -30},
         {P(0, -30), P(100, -30), P(100, 100), P(200, 100)}, false},
        {"first segment of an attached start keeps a leg", lldsHV, true, 4, {0, 20},
         {P(0, 0), P(25, 0), P(25, 20), P(100, 20), P(100, 100), P(200, 100)}, false},
        {"point 1 of an attached start keeps a leg", lldsHV, true, 1, {0, 20},
         {P(0, 0), P(50, 0), P(50, 20), P(100, 20), P(100, 100), P(200, 100)}, false},
        {"free style: the point alone", lldsFree, false, 1, {10, 20}, {P(0, 0), P(110, 20), P(100, 100), P(200, 100)}, true},
        {"free style: a segment handle moves nothing", lldsFree, false, 5, {10, 20},
         {P(0, 0), P(100, 0), P(100, 100), P(200, 100)}, true},
        {"no offset leaves the routing on", lldsHV, false, 5, {0, 0}, {P(0, 0), P(100, 0), P(100, 100), P(200, 100)}, true},
    };
    for (const Case& c : cases) {
        // A new line for each case; it is index 1 after A, and it is deleted at the end so the
        // next one is index 1 again.
        TMyLinkLine* line = Line({P(0, 0), P(100, 0), P(100, 100), P(200, 100)}, c.style);
        if (c.startAttached)
            Attach(line, a, 0, nullptr, 0);
        // For a handle, the grab point is the midpoint of segment hot-4; e.g. hot 5 is the handle
        // of (100,0)-(100,100), at (100,50).
        const QPoint from = ToPoint(c.hot < 4 ? line->GetZoomedHotPoint(c.hot)
                                              : SegmentHandlePoint(line->GetZoomedHotPoint(c.hot - 4),
                                                                   line->GetZoomedHotPoint(c.hot - 3)));
        // The resize below acts on the hot point this call finds, so it also has to come before
        // ResizeByHotPoint.
        ASSERT_EQ(line->HotPointAt(from), c.hot) << c.what;
        // The trace shows the same points that the resize stores.
        const Pts traced = line->ResizedPoints(from, from + c.d);
        line->ResizeByHotPoint(from, from + c.d);
        EXPECT_EQ(line->Points(), c.points) << c.what;
        EXPECT_EQ(traced, c.points) << c.what;
        EXPECT_EQ(line->AutoRoute, c.autoRoute) << c.what;
        cad.DeleteShape(line->Id(), false);
    }
}

TEST_F(Links, DraggingAnEndOntoALinkPointAttachesIt)
{
    // B is index 0 and the line index 1.
    TMyShape* b = Rect(200, 100, 240, 140, {P(200, 120)});
    TMyLinkLine* line = Line({P(0, 0), P(100, 0), P(100, 100), P(180, 100)});
    line->HotPointAt(QPoint(180, 100));
    line->ResizeByHotPoint(QPoint(180, 100), QPoint(199, 119));
    EXPECT_EQ(line->EndShapeIndex, 0);
    EXPECT_EQ(b->LinkLines(), (TMyShapeNo{1}));
    line->HotPointAt(QPoint(199, 119));
    // Dragged away to (150,300), the end is freed and B's list empties.
    line->ResizeByHotPoint(QPoint(199, 119), QPoint(150, 300));
    EXPECT_EQ(line->EndShapeIndex, -1);
    EXPECT_TRUE(b->LinkLines().empty());
}

// ---------------------------------------------------------------------------------------------------
// Splitting

TEST_F(Links, SplittingCutsTheLineAtANewJunction)
{
    // B is index 0 and the line index 1, with its end on B.
    TMyShape* b = Rect(300, 80, 340, 120, {P(300, 100)});
    TMyLinkLine* line = Line({P(0, 0), P(100, 0), P(100, 100), P(300, 100)});
    Attach(line, nullptr, 0, b, 0);
    // Undo records are cleared, so the check below sees only the records the split makes.
    cad.ClearUndoRecords();
    QPoint at(103, 50);
    // (103,50) is 3 pixels from segment 1, the vertical one at x 100; the call also moves the
    // point onto that segment.
    const auto [k, found] = cad.FindLinkLineSegmentAt(at, nullptr);
    ASSERT_EQ(found, line);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(at, QPoint(100, 50));   // placed onto the segment
    // The split adds the junction at index 2 and the far half at 3, named Shape2 and Shape3 from
    // the next ids.
    TMyLineLinkLine* junction = cad.SplitLinkLine(line, k, at);
    ASSERT_TRUE(junction);
    ASSERT_EQ(cad.ShapeCount(), 4);
    auto* far = dynamic_cast<TMyLinkLine*>(cad.ShapeByIndex(3));
    ASSERT_TRUE(far);
    EXPECT_EQ(junction->ListIndex(), 2);
    EXPECT_EQ(junction->LinkPoints(), (Pts{P(100, 50)}));
    EXPECT_EQ(junction->Name(), "Shape2");
    EXPECT_EQ(far->Name(), "Shape3");
    struct Row {
        TMyLinkLine* line;
        Pts points;
        int start, end;
    } rows[] = {
        {line, {P(0, 0), P(100, 0), P(100, 50)}, -1, 2},
        {far, {P(100, 50), P(100, 100), P(300, 100)}, 2, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.line->Points(), r.points) << r.line->Name().toStdString();
        EXPECT_EQ(r.line->StartShapeIndex, r.start) << r.line->Name().toStdString();
        EXPECT_EQ(r.line->EndShapeIndex, r.end) << r.line->Name().toStdString();
    }
    EXPECT_EQ(junction->LinkLines(), (TMyShapeNo{1, 3}));
    EXPECT_EQ(b->LinkLines(), (TMyShapeNo{3}));
    QStringList actions;
    for (const TSavedShape& r : cad.UndoRecords())
        actions << r.Action + ":" + r.Name;
    // The split records the change to the cut line first, then the two additions in the order they
    // were made.
    EXPECT_EQ(actions, QStringList({"ACT_CHANGE:Shape1", "ACT_ADD:Shape2", "ACT_ADD:Shape3"}));
    // Nowhere near a segment; a segment that does not exist.
    QPoint away(50, 50);
    EXPECT_EQ(cad.FindLinkLineSegmentAt(away, nullptr).second, nullptr);
    // A four-point line has segments 0..2, so segment 5 gives no junction.
    EXPECT_EQ(cad.SplitLinkLine(line, 5, QPoint(0, 0)), nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Link points and junctions

TEST_F(Links, LinkPointsAndJunctionsBuildTheirSquareOnce)
{
    // At zoom 2 the press at (100,100) is the unzoomed centre (50,50), and the square spans ±4
    // around it: 46..54.
    cad.SetZoom(2);
    for (const char* name : {"TMyLinkPoint", "TMyLineLinkLine"}) {
        auto shape = cad.CreateShapeByClassName(name);
        ASSERT_TRUE(shape) << name;
        shape->AddPoint(QPoint(100, 100));
        shape->AddPoint(QPoint(300, 300));   // ignored
        EXPECT_EQ(shape->Points(), (Pts{P(46, 46), P(54, 46), P(54, 54), P(46, 54)})) << name;
        // (92,92) is the zoomed corner (46,46), yet neither shape offers a hot point there.
        EXPECT_EQ(shape->HotPointAt(QPoint(92, 92)), -1) << name;
        // Only the junction has a link point, at its centre; the plain link point has none.
        EXPECT_EQ(shape->LinkPoints(), QLatin1String(name) == QLatin1String("TMyLinkPoint") ? Pts{} : Pts{P(50, 50)});
    }
    // A junction is a dot in its pen colour; a link point a cross.
    cad.SetZoom(1);
    TMyLineLinkLine junction(&cad);
    TMyLinkPoint marker(&cad);
    TPen red;
    red.Color = clRed;
    junction.SetPen(red);
    marker.SetPen(red);
    junction.AddPoint(QPoint(20, 20));
    marker.AddPoint(QPoint(60, 20));
    QImage img(100, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter painter(&img);
        TCanvas canvas(painter);
        junction.Draw(canvas);
        marker.Draw(canvas);
    }
    // (19,21) is next to the junction's centre (20,20) and is filled red.
    EXPECT_EQ(img.pixelColor(19, 21), Qt::red);
    // The link point is a cross through (60,20): (58,18) is on a diagonal, while (58,21) is off it
    // and stays white.
    EXPECT_EQ(img.pixelColor(58, 18), Qt::red);   // on the diagonal
    EXPECT_EQ(img.pixelColor(58, 21), Qt::white); // off it: not filled
}

// ---------------------------------------------------------------------------------------------------
// Deleting and streams

TEST_F(Links, DeletingAShapeFreesTheEndsOnIt)
{
    TMyShape* a = Rect(0, 0, 40, 40, {P(40, 20)});
    TMyShape* b = Rect(200, 100, 240, 140, {P(200, 120)});
    TMyLinkLine* line = Line({P(40, 20), P(200, 120)});
    Attach(line, a, 0, b, 0);
    // Deleting A (index 0) frees the start and moves B to 0 and the line to 1, so B now lists 1.
    ASSERT_TRUE(cad.DeleteShape(a->Id(), false));
    EXPECT_EQ(std::make_pair(line->StartShapeIndex, line->StartLinkPointIndex), std::make_pair(-1, -1));
    EXPECT_EQ(line->EndShapeIndex, 0);   // B moved down one place
    EXPECT_EQ(b->LinkLines(), (TMyShapeNo{1}));
    // Deleting the line removes it from B's list as well.
    ASSERT_TRUE(cad.DeleteShape(line->Id(), false));
    EXPECT_TRUE(b->LinkLines().empty());
}

TEST_F(Links, StreamRecordsWithVersionsAndDamage)
{
    TMyShape* a = Rect(0, 0, 40, 40, {P(40, 20)});
    TMyLinkLine* line = Line({P(40, 20), P(55, 20), P(200, 120)}, lldsFree);
    Attach(line, a, 0, nullptr, 0);
    // Only two shapes exist, so end index 7 names no shape; it is saved and read back as it is.
    line->EndShapeIndex = 7;   // kept as it is, used as a free end
    line->EndLinkPointIndex = 3;
    const QByteArray bytes = Save(*line);
    TMyLinkLine plainLink(&cad);
    TMyLine plainLine(&cad);
    // The link line's record adds 17 bytes to a plain line's: four Int32 indices (16) and the
    // style byte.
    EXPECT_EQ(Save(plainLink).size(), Save(plainLine).size() + 17) << "the line's record, four Int32 and the style byte";

    // The saved record ends with the style byte. Without it, the version that has no style byte
    // reads the default HV, while the same cut fails otherwise, as does cutting 9 bytes (the style
    // byte plus the last two Int32 indices). The padded version string reads the full record too.
    struct Case {
        const char* version;
        QByteArray bytes;
        bool ok;
        TLinkLineDrawStyle style;
    } cases[] = {
        {"XP.h", bytes, true, lldsFree},
        {" XP.5 ", bytes, true, lldsFree},
        {"XP.3", bytes.left(bytes.size() - 1), true, lldsHV},   // no style byte in that version
        {"XP.h", bytes.left(bytes.size() - 1), false, lldsHV},
        {"XP.h", bytes.left(bytes.size() - 9), false, lldsHV},   // cut in the indices
    };
    for (const Case& c : cases) {
        cad.SetReadVersion(c.version);
        TMyLinkLine read(&cad);
        // Every new line starts in the HV style; a read that fails leaves it there.
        ASSERT_EQ(read.LinkLineDrawStyle(), lldsHV);
        EXPECT_EQ(Load(read, c.bytes), c.ok) << c.version << " " << c.bytes.size();
        EXPECT_EQ(read.LinkLineDrawStyle(), c.style) << c.version;
        if (c.ok) {
            EXPECT_EQ(read.Points(), line->Points());
            EXPECT_EQ(std::make_tuple(read.StartShapeIndex, read.StartLinkPointIndex, read.EndShapeIndex, read.EndLinkPointIndex),
                      std::make_tuple(0, 0, 7, 3));
        } else {
            EXPECT_TRUE(read.Points().empty()) << "a failed read changes nothing";
        }
    }
    cad.SetReadVersion("XP.h");
    // A style out of range is refused.
    QByteArray bad = bytes;
    // The style byte is the last one; 2 is outside the two styles and makes the read fail.
    bad[bad.size() - 1] = 2;
    TMyLinkLine refused(&cad);
    EXPECT_FALSE(Load(refused, bad));

    // An end index naming no shape (or no link point) is a free end everywhere.
    EXPECT_TRUE(line->StartAttached());
    EXPECT_FALSE(line->EndAttached());
    EXPECT_EQ(line->GetEndShape(), nullptr);
    EXPECT_EQ(line->GetEndPoint(), P(200, 120));
    // A has one link point, so link index 4 also counts as free; the start point falls back to the
    // line's first point, (40,20).
    line->StartLinkPointIndex = 4;
    EXPECT_EQ(line->GetStartShape(), nullptr);
    EXPECT_EQ(line->GetStartPoint(), P(40, 20));
    // A lists the line even though the line's start names no link point of A; rerouting and
    // drawing here need only return.
    a->AttachLinkLine(line->ListIndex());
    cad.RerouteLinks(a);   // nothing to route from, nothing breaks
    QImage img(50, 50, QImage::Format_RGB32);
    QPainter painter(&img);
    TCanvas canvas(painter);
    line->Draw(canvas);

    // The link point's size byte, in every version.
    TMyLinkPoint marker(&cad);
    // The size is 20 instead of 8, so the check can tell a read size from the default.
    marker.SetSize(20);
    marker.AddPoint(QPoint(50, 50));
    const QByteArray markerBytes = Save(marker);
    for (const char* version : {"XP.3", "XP.h"}) {
        cad.SetReadVersion(version);
        TMyLinkPoint back(&cad);
        ASSERT_TRUE(Load(back, markerBytes)) << version;
        EXPECT_EQ(back.Size(), 20);
        EXPECT_EQ(back.Points(), marker.Points());
        TMyLinkPoint cut(&cad);
        // Without its last byte the marker's record fails in both versions; Size then still reads
        // 8, not the saved 20.
        EXPECT_FALSE(Load(cut, markerBytes.left(markerBytes.size() - 1))) << version;
        EXPECT_EQ(cut.Size(), 8);
    }
}

// ---------------------------------------------------------------------------------------------------
// Drawing with the mouse. The gestures go through the canvas's mouse handlers directly, so that no paint
// (which tidies the points) comes between them and the checks.

class LinkDrawing : public Links {
protected:
    // The widget is shown and exposed before any gesture, because the rendering and mouse clicks
    // below need a live window.
    void SetUp() override
    {
        Links::SetUp();
        cad.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cad));
    }
    // No modifier keys; each helper calls the canvas handler directly.
    void Press(QPoint p) { cad.MouseDown(Qt::LeftButton, {}, p.x(), p.y()); }
    void Release(QPoint p) { cad.MouseUp(Qt::LeftButton, {}, p.x(), p.y()); }
    void Move(QPoint p) { cad.MouseMove({}, p.x(), p.y()); }
};

TEST_F(LinkDrawing, ALineDrawnBetweenLinkPointsIsAttachedAndRouted)
{
    TMyShape* a = Rect(0, 0, 40, 40, {P(40, 20)});
    TMyShape* b = Rect(200, 100, 240, 140, {P(200, 120)});
    cad.SetShapeTool(SpLinkLine);
    // The press near A's link point (40,20) starts the line there, and the move near (200,120)
    // highlights B.
    Press(QPoint(42, 22));
    Move(QPoint(120, 80));
    Move(QPoint(202, 121));
    EXPECT_EQ(cad.HighlightShape(), b);
    Release(QPoint(202, 121));
    // Release completes the line at index 2, attached at both ends, routed with 15-pixel legs, and
    // the tool goes back to selecting.
    ASSERT_EQ(cad.ShapeCount(), 3);
    auto* line = dynamic_cast<TMyLinkLine*>(cad.ShapeByIndex(2));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Name(), "Shape2");
    EXPECT_EQ(std::make_tuple(line->StartShapeIndex, line->StartLinkPointIndex, line->EndShapeIndex, line->EndLinkPointIndex),
              std::make_tuple(0, 0, 1, 0));
    EXPECT_EQ(line->Points(), (Pts{P(40, 20), P(55, 20), P(55, 120), P(185, 120), P(200, 120)}));
    EXPECT_EQ(a->LinkLines(), (TMyShapeNo{2}));
    EXPECT_EQ(b->LinkLines(), (TMyShapeNo{2}));
    EXPECT_EQ(cad.ShapeTool(), SpSelecting);
    // The next paint tidies the route: the end leg continues the last segment.
    QImage shown(cad.size(), QImage::Format_RGB32);
    // Rendering paints, and the paint tidies: (185,120) lies between (55,120) and (200,120) on one
    // horizontal, so it drops out.
    cad.render(&shown);
    EXPECT_EQ(line->Points(), (Pts{P(40, 20), P(55, 20), P(55, 120), P(200, 120)}));
}

TEST_F(LinkDrawing, AFreeStyleLineTakesTwoClicks)
{
    TMyShape* a = Rect(0, 0, 40, 40, {P(40, 20)});
    TMyShape* b = Rect(200, 100, 240, 140, {P(200, 120)});
    cad.LinkLineDrawStyle = lldsFree;
    cad.SetShapeTool(SpLinkLine);
    // In the free style the first press and release only set the first point, snapped from (41,19)
    // to (40,20); no shape is added yet.
    Press(QPoint(41, 19));
    Move(QPoint(150, 90));
    Release(QPoint(150, 90));
    ASSERT_EQ(cad.ShapeCount(), 2) << "one point: not complete yet";
    // The second click, near B's (200,120), completes a straight line attached at both ends.
    Press(QPoint(199, 121));
    Release(QPoint(199, 121));
    ASSERT_EQ(cad.ShapeCount(), 3);
    auto* line = dynamic_cast<TMyLinkLine*>(cad.ShapeByIndex(2));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->LinkLineDrawStyle(), lldsFree);
    EXPECT_EQ(line->Points(), (Pts{P(40, 20), P(200, 120)}));
    EXPECT_EQ(std::make_pair(line->StartShapeIndex, line->EndShapeIndex), std::make_pair(0, 1));
    EXPECT_EQ(a->LinkLines(), (TMyShapeNo{2}));
    EXPECT_EQ(b->LinkLines(), (TMyShapeNo{2}));
}

TEST_F(LinkDrawing, ALineGivenUpWhileDrawnLeavesNoAttachmentBehind)
{
    TMyShape* a = Rect(0, 0, 40, 40, {P(40, 20)});
    cad.SetShapeTool(SpLinkLine);
    // While the line is drawn it sits at index 1 and A already lists it.
    Press(QPoint(41, 21));
    Move(QPoint(120, 80));
    EXPECT_EQ(a->LinkLines(), (TMyShapeNo{1})) << "the start is attached while the line is drawn";
    // Changing the tool discards the unfinished line, and A's list is emptied with it.
    cad.SetShapeTool(SpSelecting);
    EXPECT_TRUE(a->LinkLines().empty());
    // The line that takes the given-up line's place in the list is no line of A: moving A leaves it.
    TMyLinkLine* other = Line({P(100, 300), P(300, 380)});
    // Dragging A 40 down moves its link point from (40,20) to (40,60); the other line's points
    // stay as they were.
    Press(QPoint(20, 20));
    Move(QPoint(20, 60));
    Release(QPoint(20, 60));
    ASSERT_EQ(a->GetLinkPoint(0), P(40, 60));
    EXPECT_EQ(other->Points(), (Pts{P(100, 300), P(300, 380)}));
}

TEST_F(LinkDrawing, AFreeEndDroppedOnALinkLineSplitsIt)
{
    // Target is index 0; the drawn line from (100,200) is dropped near (60,100) on it.
    TMyLinkLine* target = Line({P(0, 100), P(200, 100)});
    cad.SetShapeTool(SpLinkLine);
    Press(QPoint(100, 200));
    Move(QPoint(60, 102));
    Release(QPoint(60, 102));
    // The drawn line becomes index 1, then the split adds the junction at 2 and the far half at 3.
    ASSERT_EQ(cad.ShapeCount(), 4);
    auto* drawn = dynamic_cast<TMyLinkLine*>(cad.ShapeByIndex(1));
    auto* junction = dynamic_cast<TMyLineLinkLine*>(cad.ShapeByIndex(2));
    auto* far = dynamic_cast<TMyLinkLine*>(cad.ShapeByIndex(3));
    ASSERT_TRUE(drawn && junction && far);
    // The drawn end moves onto the target at (60,100), and the route reaches it with a vertical
    // last segment from (60,200).
    EXPECT_EQ(drawn->Points(), (Pts{P(100, 200), P(60, 200), P(60, 100)}));
    EXPECT_EQ(drawn->EndShapeIndex, 2);
    EXPECT_EQ(target->Points(), (Pts{P(0, 100), P(60, 100)}));
    EXPECT_EQ(target->EndShapeIndex, 2);
    EXPECT_EQ(far->Points(), (Pts{P(60, 100), P(200, 100)}));
    // The junction lists the cut line, the far half and then the drawn line, in the order they
    // were attached.
    EXPECT_EQ(junction->LinkLines(), (TMyShapeNo{0, 3, 1}));
}

TEST_F(LinkDrawing, AJunctionDroppedOnALinkLineSplitsIt)
{
    TMyLinkLine* target = Line({P(0, 100), P(100, 100), P(100, 300)});
    cad.SetShapeTool(SpLineLinkLine);
    // With snapping off, the press point (103,200) is used as given, and the junction itself then
    // moves it onto the segment at x 100.
    cad.Snap = false;
    Press(QPoint(103, 200));
    Release(QPoint(103, 200));
    ASSERT_EQ(cad.ShapeCount(), 3);
    auto* junction = dynamic_cast<TMyLineLinkLine*>(cad.ShapeByIndex(1));
    auto* far = dynamic_cast<TMyLinkLine*>(cad.ShapeByIndex(2));
    ASSERT_TRUE(junction && far);
    EXPECT_EQ(junction->LinkPoints(), (Pts{P(100, 200)}));   // moved onto the segment
    EXPECT_EQ(target->Points(), (Pts{P(0, 100), P(100, 100), P(100, 200)}));
    EXPECT_EQ(far->Points(), (Pts{P(100, 200), P(100, 300)}));
    // The junction at index 1 ends the target's near half and starts the far half at index 2.
    EXPECT_EQ(std::make_pair(target->EndShapeIndex, far->StartShapeIndex), std::make_pair(1, 1));
    // Away from every line a junction is just placed.
    cad.SetShapeTool(SpLineLinkLine);
    // (300,50) is far from both line pieces, so the junction is only added, with its link point
    // where it was pressed, and nothing is split.
    Press(QPoint(300, 50));
    Release(QPoint(300, 50));
    EXPECT_EQ(cad.ShapeCount(), 4);
    EXPECT_EQ(cad.ShapeByIndex(3)->LinkPoints(), (Pts{P(300, 50)}));
}

TEST_F(LinkDrawing, ATextDrawnTowardsTheTopLeftHasItsCornersInReadingOrder)
{
    ScriptedDialogs dialogs;
    // The text editor is cancelled, yet the shape is still added.
    dialogs.expectModal([](QObject*) { return int(Mr::Cancel); });
    cad.SetShapeTool(SpText);
    cad.Snap = false;
    // The first corner is (120,80) and the second (20,20); the stored corners still start top-left
    // and run clockwise.
    Press(QPoint(120, 80));
    Release(QPoint(120, 80));
    Press(QPoint(20, 20));
    Release(QPoint(20, 20));
    ASSERT_EQ(cad.ShapeCount(), 1);
    EXPECT_EQ(cad.ShapeByIndex(0)->Points(), (Pts{P(20, 20), P(120, 20), P(120, 80), P(20, 80)}));
}

TEST_F(LinkDrawing, ADrawnTextShapeTakesItsLinesFromTheEditor)
{
    ScriptedDialogs dialogs;
    // The first editor is confirmed with two lines; the second is cancelled after its text was
    // changed, so that shape gets no lines.
    dialogs.expectModal([](QObject* form) {
        auto* editor = qobject_cast<TfrmStrings*>(form);
        EXPECT_TRUE(editor);
        if (editor)
            editor->redStrings->setPlainText("north\nsouth");
        return int(Mr::Ok);
    });
    dialogs.expectModal([](QObject* form) {
        qobject_cast<TfrmStrings*>(form)->redStrings->setPlainText("dropped");
        return int(Mr::Cancel);
    });
    std::vector<QStringList> linesWhenAdded;
    // The hook records the lines at the moment each shape is added, which shows that the editor's
    // text is set before the add.
    cad.OnShapeAdded = [&](TMyShape*& shape, int) { linesWhenAdded.push_back(static_cast<TMyText*>(shape)->Lines()); };
    for (int i = 0; i < 2; ++i) {
        cad.SetShapeTool(SpText);
        // Real mouse clicks go through the widget's event handling this time; the second text is
        // placed 100 pixels lower.
        QTest::mouseClick(&cad, Qt::LeftButton, {}, QPoint(20, 20 + 100 * i));
        QTest::mouseClick(&cad, Qt::LeftButton, {}, QPoint(120, 80 + 100 * i));
    }
    ASSERT_EQ(cad.ShapeCount(), 2);
    EXPECT_EQ(static_cast<TMyText*>(cad.ShapeByIndex(0))->Lines(), QStringList({"north", "south"}));
    EXPECT_TRUE(static_cast<TMyText*>(cad.ShapeByIndex(1))->Lines().isEmpty());
    EXPECT_EQ(linesWhenAdded, (std::vector<QStringList>{{"north", "south"}, {}}));
}
}  // namespace
