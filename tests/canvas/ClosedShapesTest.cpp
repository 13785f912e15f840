// Rectangle, ellipse, group, polyline, polygon and arc shapes.
#include "canvas/cad.h"
#include "tests/canvas/ShapeStream.h"

#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

namespace {
constexpr double kPi = std::numbers::pi;
TMyPoint P(double x, double y) { return MakeMyPoint(x, y); }

class CadClosed : public ::testing::Test {
protected:
    void SetUp() override
    {
        cad.SetPixelsPerInch(96);
        // At 96 pixels per inch and the pixel unit, lengths in the size and area texts read in
        // pixel(s) until a test switches the unit; 96 pixels are then exactly one inch, so 96
        // pixels show as 25.40 mm.
        cad.SetTheUNIT(pixel);
    }
    // Adds through AddShape as a drawing tool does, then finds the shape by its id; the
    // dynamic_cast gives nullptr when the tool made another class, as a rectangle tool asked for a
    // TMyGroup does.
    template <class T = TMyRectangle> T* Add(TDrawTool tool, const TArrMyPoint& points, double angle = 0)
    {
        const int id = cad.AddShape(&cad, tool, "s", points, angle, "");
        return dynamic_cast<T*>(cad.FindShapeById(id));
    }
    // A canvas of w x h pixels without grid lines.
    void PlainCanvas(int w, int h)
    {
        cad.SetControlSize(w, h);
        TGridObject noGrid;
        noGrid.GridType = gNone;
        cad.SetGridOperation(noGrid);
    }
    // The whole canvas painted with nothing selected.
    QImage Painted(int w, int h)
    {
        // Clearing the selection keeps the hot-point marks of the shape just added off the pixels
        // the tests read.
        cad.ClearSelection();
        // The clip passed below is the whole image, so the painted background covers every pixel
        // and the image needs no fill first.
        QImage img(w, h, QImage::Format_RGB32);
        {
            QPainter painter(&img);
            cad.PaintTo(painter, QRect(0, 0, w, h));
        }
        return img;
    }
    // An upright box from (10, 10) to (110, 60), 100 by 50 with its centre at (60, 35); the
    // expected points in several tests come from these numbers.
    TMyEllipse* Ellipse() { return Add<TMyEllipse>(SpEllipse, {P(10, 10), P(110, 10), P(110, 60), P(10, 60)}); }
    TMyCAD cad;
};

// Each axis separately within d, which allows for outline points rounded to whole pixels.
bool Near(QPoint a, QPoint b, int d) { return std::abs(a.x() - b.x()) <= d && std::abs(a.y() - b.y()) <= d; }
}  // namespace

TEST_F(CadClosed, EllipseCentreAndHotPoints)
{
    TMyEllipse* e = Ellipse();
    ASSERT_TRUE(e);
    // The centre is the middle of the corners: ((10 + 110) / 2, (10 + 60) / 2) = (60, 35).
    EXPECT_EQ(e->GetCenter(), P(60, 35));
    // Hot points 4 to 7 are the middles of the top, right, bottom and left sides.
    EXPECT_EQ(e->GetHotPoint(4), P(60, 10));
    EXPECT_EQ(e->GetHotPoint(5), P(110, 35));
    EXPECT_EQ(e->GetHotPoint(6), P(60, 60));
    EXPECT_EQ(e->GetHotPoint(7), P(10, 35));
    // An index outside 0 to 7 gives the origin.
    EXPECT_EQ(e->GetHotPoint(-1), P(0, 0));
    EXPECT_EQ(e->GetHotPoint(8), P(0, 0));
    EXPECT_FLOAT_EQ(e->GetWidth(), 100);
    EXPECT_FLOAT_EQ(e->GetHeight(), 50);
}

TEST_F(CadClosed, HotPointsAndCursors)
{
    TMyEllipse* e = Ellipse();
    const struct {
        QPoint at;
        int hot;
        Qt::CursorShape cursor;
    } cases[] = {
        {{106, 6}, 1, Qt::SizeBDiagCursor},  {{114, 14}, -1, Qt::CrossCursor}, {{110, 60}, 2, Qt::SizeFDiagCursor},
        {{10, 10}, 0, Qt::SizeFDiagCursor},  {{10, 60}, 3, Qt::SizeBDiagCursor}, {{60, 10}, 4, Qt::SizeVerCursor},
        {{110, 35}, 5, Qt::SizeHorCursor},   {{60, 63}, 6, Qt::SizeVerCursor},  {{7, 35}, 7, Qt::SizeHorCursor},
        {{60, 35}, -1, Qt::CrossCursor},
    };
    // Each case checks the index HotPointAt returns, that the shape keeps it as its grabbed point,
    // and the cursor: corners 0 and 2 take the falling diagonal, 1 and 3 the rising one, sides the
    // vertical or horizontal arrow. (106, 6) and (114, 14) both lie 4 units from corner 1 on each
    // axis, yet only the first hits, so the reach around a hot point is not the same on every
    // side.
    for (const auto& c : cases) {
        EXPECT_EQ(e->HotPointAt(c.at), c.hot) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(e->GrabbedHotPoint(), c.hot);
        EXPECT_EQ(e->CursorAt(c.at.x(), c.at.y()), c.cursor) << c.at.x() << "," << c.at.y();
    }
    // With side hot points off, the side middles no longer hit, while the corners still do.
    e->SetShowSideHot(false);
    EXPECT_EQ(e->HotPointAt(QPoint(60, 10)), -1);
    EXPECT_EQ(e->CursorAt(60, 10), Qt::CrossCursor);
    EXPECT_EQ(e->HotPointAt(QPoint(110, 60)), 2);
    e->SetShowSideHot(true);
    cad.SetShapeTool(SpRotateSelecting);
    EXPECT_EQ(e->HotPointAt(QPoint(60, 10)), -1);   // only corners while rotating
    cad.SetShapeTool(SpSelecting);

    // Zoomed and turned: the hot points follow the drawn rectangle.
    cad.SetZoom(2);
    // At zoom 2, corner 2 at (110, 60) is drawn at (220, 120), and that is where it is hit.
    EXPECT_EQ(e->HotPointAt(QPoint(220, 120)), 2);
    cad.SetZoom(1);
    // A quarter turn about the centre (60, 35).
    e->SetAngle(float(kPi / 2));
    // Corner 0 turned a quarter about (60, 35): (85, -15).
    EXPECT_EQ(e->HotPointAt(QPoint(85, -15)), 0);
}

TEST_F(CadClosed, ResizingByHotPoint)
{
    const TArrMyPoint start{P(10, 10), P(110, 10), P(110, 60), P(10, 60)};
    const struct {
        int hot;
        QPoint to;
        TArrMyPoint corners;   // empty: refused
    } cases[] = {
        {2, {160, 90}, {P(10, 10), P(160, 10), P(160, 90), P(10, 90)}},
        {2, {5, 5}, {}},
        {5, {150, 30}, {P(10, 10), P(150, 10), P(150, 60), P(10, 60)}},
        {5, {150, 100}, {}},
        {0, {0, 0}, {P(0, 0), P(110, 0), P(110, 60), P(0, 60)}},
        {1, {130, -10}, {P(10, -10), P(130, -10), P(130, 60), P(10, 60)}},
        {3, {-5, 80}, {P(-5, 10), P(110, 10), P(110, 80), P(-5, 80)}},
        {4, {33, 0}, {P(10, 0), P(110, 0), P(110, 60), P(10, 60)}},
        {6, {90, 70}, {P(10, 10), P(110, 10), P(110, 70), P(10, 70)}},
        {7, {30, 50}, {P(30, 10), P(110, 10), P(110, 60), P(30, 60)}},
        // The tolerance of 2 units: the target may come to 2 units of the opposite corner.
        {2, {12, 12}, {P(10, 10), P(12, 10), P(12, 12), P(10, 12)}},
        {2, {11, 40}, {}},
    };
    for (const auto& c : cases) {
        // A fresh rectangle for each row, so one drag never starts from the result of another.
        TMyRectangle* r = Add(SpRectangle, start);
        ASSERT_EQ(r->ClassName(), "TMyRectangle");
        // The hot point is grabbed through HotPointAt before ResizeByHotPoint is called, as a
        // mouse press comes before the drag.
        const QPoint hot = ToPoint(r->ZoomedHotPoints()[c.hot]);
        ASSERT_EQ(r->HotPointAt(hot), c.hot);
        r->ResizeByHotPoint(hot, c.to);
        EXPECT_EQ(r->Points(), c.corners.empty() ? start : c.corners) << c.hot << " to " << c.to.x() << "," << c.to.y();
        // After every drag, refused or not, the rotation centre equals bounds corner 4.
        EXPECT_EQ(r->RotationCenter(), r->GetBoundsCorner(4));
    }

    // Zoomed: the target is divided by the zoom.
    cad.SetZoom(2);
    TMyRectangle* zoomed = Add(SpRectangle, {P(20, 20), P(220, 20), P(220, 120), P(20, 120)});
    ASSERT_EQ(zoomed->HotPointAt(QPoint(220, 120)), 2);
    // The stored corner (110, 60) is drawn at (220, 120); the target (320, 140) divided by the
    // zoom gives (160, 70).
    zoomed->ResizeByHotPoint(QPoint(220, 120), QPoint(320, 140));
    EXPECT_EQ(zoomed->Points()[2], P(160, 70));
    cad.SetZoom(1);

    // Turned by a quarter: dragging corner 2 keeps corner 0 where it is and the angle as it was.
    TMyRectangle* turned = Add(SpRectangle, start, kPi / 2);
    const TMyPoint opposite = turned->Points()[0];
    const QPoint corner = ToPoint(turned->Points()[2]);
    ASSERT_EQ(turned->HotPointAt(corner), 2);
    turned->ResizeByHotPoint(corner, corner + QPoint(-20, 30));
    EXPECT_NEAR(turned->Points()[0].X, opposite.X, 1e-3);
    EXPECT_NEAR(turned->Points()[0].Y, opposite.Y, 1e-3);
    EXPECT_NEAR(turned->Points()[2].X, corner.x() - 20, 1e-3);
    EXPECT_NEAR(turned->Points()[2].Y, corner.y() + 30, 1e-3);
    // The screen move (-20, 30) runs along the turned box, so the width grows 100 + 30 = 130 and
    // the height 50 + 20 = 70.
    EXPECT_FLOAT_EQ(turned->GetWidth(), 130);
    EXPECT_FLOAT_EQ(turned->GetHeight(), 70);
}

TEST_F(CadClosed, ResizeTraceLeavesTheShape)
{
    TMyRectangle* r = Add(SpRectangle, {P(10, 10), P(110, 10), P(110, 60), P(10, 60)});
    const TArrMyPoint before = r->Points();
    // Grabs corner 2, so the trace below is drawn for that corner.
    r->HotPointAt(QPoint(110, 60));
    QImage img(200, 120, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter painter(&img);
        TCanvas canvas(painter);
        // The trace is drawn with the pen SetTracePen sets on the canvas.
        SetTracePen(canvas);
        r->DrawResizeTrace(canvas, QPoint(110, 60), QPoint(150, 100));
    }
    // Drawing the trace moves no point of the shape.
    EXPECT_EQ(r->Points(), before);
    int lit = 0;
    for (int y = 0; y < 120; ++y)
        lit += img.pixelColor(150, y) != QColor(Qt::black);
    EXPECT_GT(lit, 20);   // the traced right side at x = 150
}

TEST_F(CadClosed, HitTests)
{
    TMyEllipse* e = Ellipse();
    const struct {
        QPoint p;
        bool hit;
    } cases[] = {{{12, 12}, true}, {{10, 10}, true}, {{109, 59}, true}, {{110, 35}, false}, {{60, 60}, false}, {{9, 30}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(e->ContainsPoint(c.p), c.hit) << c.p.x() << "," << c.p.y();

    TMyPolygon* triangle = Add<TMyPolygon>(SpPolygon, {P(0, 0), P(100, 0), P(0, 100)});
    ASSERT_TRUE(triangle);
    EXPECT_EQ(triangle->PointCount(), 4);   // closed: the first point repeats
    EXPECT_EQ(triangle->Points().back(), P(0, 0));
    EXPECT_TRUE(triangle->ContainsPoint(QPoint(20, 20)));
    EXPECT_FALSE(triangle->ContainsPoint(QPoint(70, 70)));
}

TEST_F(CadClosed, TooFewCornersAreHandled)
{
    // With only two corners the rectangle has no hot points, is never hit, and keeps both points
    // when dragged; the drawing calls at the end only need to return.
    TMyRectangle* r = Add(SpRectangle, {P(10, 10), P(50, 50)});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->HotPointAt(QPoint(10, 10)), -1);
    EXPECT_FALSE(r->ContainsPoint(QPoint(20, 20)));
    EXPECT_EQ(r->GetHotPoint(5), P(0, 0));
    r->HotPointAt(QPoint(50, 50));
    r->ResizeByHotPoint(QPoint(50, 50), QPoint(70, 70));
    EXPECT_EQ(r->PointCount(), 2);
    QImage img(100, 100, QImage::Format_RGB32);
    QPainter painter(&img);
    TCanvas canvas(painter);
    r->Draw(canvas);
    r->DrawHotPoints(canvas);
    r->DrawMoveTrace(canvas, QPoint(0, 0), QPoint(5, 5));

    // No width: the diagonals do not cross, and the centre is the middle.
    TMyRectangle* flat = Add(SpRectangle, {P(10, 20), P(50, 20), P(50, 20), P(10, 20)});
    EXPECT_EQ(flat->GetCenter(), P(30, 20));
}

TEST_F(CadClosed, DrawingPointByPoint)
{
    TMyRectangle rect(&cad);
    // Two clicks make a rectangle: the second spans the four corners from the first, and a third
    // click adds nothing.
    rect.AddPoint(QPoint(10, 10));
    EXPECT_FALSE(rect.IsComplete());
    rect.AddPoint(QPoint(50, 30));
    EXPECT_TRUE(rect.IsComplete());
    EXPECT_EQ(rect.Points(), (TArrMyPoint{P(10, 10), P(50, 10), P(50, 30), P(10, 30)}));
    rect.AddPoint(QPoint(90, 90));
    EXPECT_EQ(rect.PointCount(), 4);

    TMyPolyLine polyline(&cad);
    EXPECT_EQ(polyline.ArrowStyle(), ANone);
    for (QPoint p : {QPoint(0, 0), QPoint(10, 0), QPoint(10, 10)})
        polyline.AddPoint(p);
    EXPECT_FALSE(polyline.IsComplete());
    polyline.AddPoint(QPoint(10, 10));   // a double click places the last point twice
    EXPECT_TRUE(polyline.IsComplete());
    EXPECT_EQ(polyline.PointCount(), 3);

    TMyPolygon polygon(&cad);
    for (QPoint p : {QPoint(0, 0), QPoint(50, 0), QPoint(50, 50)})
        polygon.AddPoint(p);
    // A click far from the first point leaves the polygon open; a click within HotSize of it, such
    // as (3, 2), closes it with the first point itself, so the polygon holds 3 corners plus the
    // closing point, 4 in all.
    EXPECT_FALSE(polygon.IsCompleteAt(Qt::LeftButton, QPoint(20, 40)));
    polygon.AddPoint(QPoint(3, 2));
    EXPECT_TRUE(polygon.IsCompleteAt(Qt::LeftButton, QPoint(3, 2)));   // within HotSize of the first
    EXPECT_EQ(polygon.Points().back(), P(0, 0));
    EXPECT_EQ(polygon.PointCount(), 4);

    // Moving the first point of a polygon moves its closing point too.
    TMyPolygon* closed = Add<TMyPolygon>(SpPolygon, {P(0, 0), P(100, 0), P(100, 100), P(0, 100)});
    ASSERT_EQ(closed->HotPointAt(QPoint(0, 0)), 4);   // the closing point lies on top
    closed->ResizeByHotPoint(QPoint(0, 0), QPoint(-10, 5));
    EXPECT_EQ(closed->Points().front(), P(-10, 5));
    EXPECT_EQ(closed->Points().back(), P(-10, 5));
}

TEST_F(CadClosed, SizeAndAreaTexts)
{
    TMyRectangle* r = Add(SpRectangle, {P(10, 10), P(110, 10), P(110, 60), P(10, 60)});
    // 40 by 20 pixels; the first value has a space before its unit and the second has none.
    EXPECT_EQ(r->GetSizeText(QPoint(10, 10), QPoint(50, 30)), "m=    40.00 pixel(s)\rn=    20.00pixel(s)");
    cad.SetTheUNIT(mm);
    // 96 by 48 pixels at 96 per inch is 1 by 0.5 inch, that is 25.40 by 12.70 mm.
    EXPECT_EQ(r->GetSizeText(QPoint(10, 10), QPoint(106, 58)), "m=    25.40 mm\rn=    12.70mm");
    cad.SetTheUNIT(inch);
    EXPECT_EQ(r->GetSizeText(QPoint(10, 10), QPoint(106, 58)), "m=     1.00 in\rn=     0.50in");

    cad.SetTheUNIT(pixel);
    // At ratio 2 the area 100 × 50 = 5000 pixels shows as 20000, four times as much, since the
    // ratio counts along both sides.
    cad.SetRatio(2);
    r->UpdateMeasureCaption();
    EXPECT_EQ(r->Info(), "Area= 20000.00pixel(s)2");
    cad.SetRatio(1);
    TMyEllipse* e = Ellipse();
    e->UpdateMeasureCaption();
    // The ellipse's area is π times its half-axes, 50 and 25.
    EXPECT_EQ(e->Info(), "Area=" + QString::asprintf("%9.2f", kPi * 50 * 25) + "pixel(s)2");
    cad.SetTheUNIT(cm);
    r->UpdateMeasureCaption();
    // 5000 square pixels turned into square inches and then square centimetres, at ratio 1 again.
    EXPECT_EQ(r->Info(), "Area=" + QString::asprintf("%9.2f", 5000 / (96.0 * 96) * 2.54 * 2.54) + "cm2");

    cad.SetTheUNIT(pixel);
    TMyPolygon* square = Add<TMyPolygon>(SpPolygon, {P(0, 0), P(10, 0), P(10, 10), P(0, 10)});
    EXPECT_DOUBLE_EQ(square->PixelArea(), 100);
    square->UpdateMeasureCaption();
    EXPECT_EQ(square->Info(), "Area=   100.00pixel(s)2");
    TMyPolygon* triangle = Add<TMyPolygon>(SpPolygon, {P(0, 0), P(100, 0), P(0, 100)});
    EXPECT_NEAR(triangle->PixelArea(), 5000, 200);
    TMyPolygon* huge = Add<TMyPolygon>(SpPolygon, {P(0, 0), P(100000, 0), P(100000, 100000), P(0, 100000)});
    // 1e10 lies beyond the range of a 32-bit int, yet the area comes out exact.
    EXPECT_DOUBLE_EQ(huge->PixelArea(), 1e10);
}

TEST_F(CadClosed, ArcThroughThreePoints)
{
    // The three points lie on the circle of radius 10 about (10, 0), which GetCenter returns.
    TMyElliArc* arc = Add<TMyElliArc>(SpElliArc, {P(0, 0), P(10, 10), P(20, 0)});
    ASSERT_TRUE(arc);   // symmetric points make an arc, not a line
    EXPECT_EQ(arc->GetCenter(), P(10, 0));
    const TArrPoint outline = TMyElliArc::CircleArc(QPoint(0, 0), QPoint(10, 10), QPoint(20, 0));
    EXPECT_EQ(outline.front(), QPoint(0, 0));
    EXPECT_TRUE(Near(outline.back(), QPoint(20, 0), 1));
    EXPECT_TRUE(std::any_of(outline.begin(), outline.end(), [](QPoint p) { return Near(p, QPoint(10, 10), 1); }));
    // The outline stays on the side of its middle point: no point lies more than one pixel above y
    // = 0.
    EXPECT_FALSE(std::any_of(outline.begin(), outline.end(), [](QPoint p) { return p.y() < -1; }));
    // The mirror image runs the other way round, through its own middle point.
    const TArrPoint upper = TMyElliArc::CircleArc(QPoint(0, 0), QPoint(10, -10), QPoint(20, 0));
    EXPECT_TRUE(std::any_of(upper.begin(), upper.end(), [](QPoint p) { return Near(p, QPoint(10, -10), 1); }));

    // Points on one line: a straight segment, both as outline and as the shape AddShape makes.
    EXPECT_EQ(TMyElliArc::CircleArc(QPoint(0, 0), QPoint(5, 5), QPoint(10, 10)), (TArrPoint{{0, 0}, {10, 10}}));
    EXPECT_EQ(TMyElliArc::Conic(QPoint(0, 0), QPoint(0, 0), QPoint(0, 0)), (TArrPoint{{0, 0}, {0, 0}}));
    TMyShape* line = cad.FindShapeById(cad.AddShape(&cad, SpElliArc, "l", {P(0, 0), P(5, 5), P(10, 10)}, 0, ""));
    EXPECT_EQ(line->ClassName(), "TMyLine");
    EXPECT_EQ(line->Points(), (TArrMyPoint{P(0, 0), P(10, 10)}));
    // Nearly on one line, far apart: a huge radius, but a bounded outline.
    const TArrPoint flat = TMyElliArc::CircleArc(QPoint(0, 0), QPoint(10000, 1), QPoint(20000, 0));
    EXPECT_LE(flat.size(), 20001u);

    // The conic passes its ends.
    const TArrPoint conic = TMyElliArc::Conic(QPoint(0, 0), QPoint(10, 10), QPoint(20, 0));
    EXPECT_EQ(conic.front(), QPoint(0, 0));
    EXPECT_EQ(conic.back(), QPoint(20, 0));

    EXPECT_TRUE(arc->ContainsPoint(QPoint(10, 5)));    // inside the triangle
    // (3, 12) lies about 13.9 from the centre (10, 0), some 3.9 outside the circle, and still
    // counts as near the outline.
    EXPECT_TRUE(arc->ContainsPoint(QPoint(3, 12)));    // near the outline
    EXPECT_FALSE(arc->ContainsPoint(QPoint(10, 40)));
    EXPECT_EQ(arc->HotPointAt(QPoint(20, 0)), 2);
    arc->ResizeByHotPoint(QPoint(20, 0), QPoint(30, 0));
    EXPECT_EQ(arc->Points()[2], P(30, 0));
    arc->FlipHorz();
    EXPECT_EQ(arc->Points().front().X, arc->GetBoundsCorner(0).X);
}

TEST_F(CadClosed, ArcCompletionAndStream)
{
    TMyElliArc arc(&cad);
    // A point that repeats the one before is dropped, so the arc completes only on its third
    // distinct point.
    arc.AddPoint(QPoint(0, 0));
    arc.AddPoint(QPoint(0, 0));
    EXPECT_FALSE(arc.IsComplete());
    EXPECT_EQ(arc.PointCount(), 1);
    arc.AddPoint(QPoint(10, 10));
    arc.AddPoint(QPoint(10, 10));
    EXPECT_FALSE(arc.IsComplete());
    EXPECT_EQ(arc.PointCount(), 2);
    arc.AddPoint(QPoint(20, 0));
    EXPECT_TRUE(arc.IsComplete());

    arc.SetArcMode(amEllipse);
    arc.SetArcStyle(asSector);
    // Save and Load, from the stream helpers, carry the arc mode and style along with the points.
    const QByteArray bytes = Save(arc);
    TMyElliArc copy(&cad);
    ASSERT_TRUE(Load(copy, bytes));
    EXPECT_EQ(copy.ArcMode(), amEllipse);
    EXPECT_EQ(copy.ArcStyle(), asSector);
    EXPECT_EQ(copy.Points(), arc.Points());
    QByteArray bad = bytes;
    bad[bad.size() - 1] = char(3);
    // Load reports failure for the stream with its last byte changed.
    EXPECT_FALSE(Load(copy, bad));
    TMyElliArc copied(&cad);
    // CopyShape carries the arc style as well.
    copied.CopyShape(arc);
    EXPECT_EQ(copied.ArcStyle(), asSector);
}

TEST_F(CadClosed, DrawingFillsAndOutlines)
{
    PlainCanvas(200, 100);
    TBrush brush;
    brush.Color = clYellow;
    cad.SetBrush(brush);
    cad.SetPen(TPen{clBlue, pmCopy, psSolid, 1});
    Ellipse();
    TMyGroup* group = Add<TMyGroup>(SpRectangle, {P(0, 0), P(1, 1)});
    EXPECT_EQ(group, nullptr);   // the tool makes rectangles, not groups
    const QImage img = Painted(200, 100);
    // The yellow brush fills the ellipse and the blue pen draws its outline at the side middles;
    // the box corners outside the ellipse keep the white background.
    EXPECT_EQ(img.pixelColor(60, 35), QColor(Qt::yellow));
    EXPECT_EQ(img.pixelColor(12, 12), QColor(Qt::white));   // inside the corners, outside the ellipse
    EXPECT_EQ(img.pixelColor(110, 35), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(60, 10), QColor(Qt::blue));

    TMyGroup drawnGroup(&cad);
    for (TMyPoint p : {P(0, 0), P(50, 0), P(50, 50), P(0, 50)})
        drawnGroup.AppendPoint(p);
    QImage blank(60, 60, QImage::Format_RGB32);
    blank.fill(Qt::white);
    {
        QPainter painter(&blank);
        TCanvas canvas(painter);
        drawnGroup.Draw(canvas);
    }
    EXPECT_EQ(blank.pixelColor(0, 0), QColor(Qt::white));   // a group draws no outline
}

TEST_F(CadClosed, WideOutlinesCloseTheirCorners)
{
    PlainCanvas(100, 100);
    TBrush clear;
    clear.Style = bsClear;
    cad.SetBrush(clear);
    cad.SetPen(TPen{clRed, pmCopy, psSolid, 3});
    Add(SpRectangle, {P(20, 20), P(80, 20), P(80, 60), P(20, 60)});
    const QImage img = Painted(100, 100);
    // A pen 3 wide colours one pixel on each side of an edge, at 19 and 21 around x = 20; the
    // outer corners (19, 19) and (81, 61) are painted too, so the corners are closed.
    for (QPoint p : {QPoint(19, 40), QPoint(21, 40), QPoint(50, 19), QPoint(81, 50), QPoint(19, 19), QPoint(81, 61)})
        EXPECT_EQ(img.pixelColor(p), QColor(Qt::red)) << p.x() << "," << p.y();
    // Three pixels from an edge, and inside the box, nothing is painted.
    for (QPoint p : {QPoint(16, 40), QPoint(24, 40), QPoint(16, 16), QPoint(50, 40)})
        EXPECT_EQ(img.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
}

namespace {
// Whether the point lies exactly on an edge of the polygon: there the window system's scan conversion
// and the exact crossing test may decide a tie differently.
bool OnAnEdge(const TArrPoint& polygon, QPoint p)
{
    for (size_t i = 0; i < polygon.size(); ++i) {
        // The edge after the last corner runs back to the first.
        const QPoint a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        // A zero cross product puts p on the line through a and b; the products are taken in 64
        // bits, and the box test below keeps only points between a and b.
        const int64_t cross = int64_t(p.x() - a.x()) * (b.y() - a.y()) - int64_t(p.y() - a.y()) * (b.x() - a.x());
        if (cross == 0 && p.x() >= std::min(a.x(), b.x()) && p.x() <= std::max(a.x(), b.x()) &&
            p.y() >= std::min(a.y(), b.y()) && p.y() <= std::max(a.y(), b.y()))
            return true;
    }
    return false;
}
}  // namespace

TEST_F(CadClosed, HitTestsAnswerAsThePolygonRegionDid)
{
    // Random turned rectangles and polygons of 3 to 8 corners against every point of their box: the
    // crossing test answers as the polygon region (alternate rule) did, except for points exactly on
    // an edge, where the two may settle the tie differently (not compared).
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> coord(0, 60);
    int compared = 0, ties = 0;
    for (int round = 0; round < 300; ++round) {
        TArrPoint polygon;
        // round % 6 makes the number of corners cycle from 3 to 8.
        const int corners = 3 + round % 6;
        for (int k = 0; k < corners; ++k)
            polygon.push_back(QPoint(coord(rng), coord(rng)));
        // The odd-even fill rule is the alternate rule that PolygonContains is compared with.
        const QRegion region(QPolygon(QList<QPoint>(polygon.begin(), polygon.end())), Qt::OddEvenFill);
        // Points from -1 to 61 reach one beyond the coordinates, which run from 0 to 60, so points
        // just outside every polygon are tested as well.
        for (int y = -1; y <= 61; ++y)
            for (int x = -1; x <= 61; ++x) {
                const QPoint p(x, y);
                if (OnAnEdge(polygon, p)) {
                    ++ties;
                    continue;
                }
                ++compared;
                ASSERT_EQ(PolygonContains(polygon, p), region.contains(p)) << round << " at " << x << "," << y;
            }
    }
    // 300 rounds of 63 × 63 points make 1,190,700 points, so more than a million compared means
    // few were set aside as ties.
    EXPECT_GT(compared, 1000000);
    // At least one tie shows that the edge case was met and skipped, not merely absent.
    EXPECT_GT(ties, 0);
    // The edges of an upright rectangle follow the region's rule: left and top in, right and bottom out.
    const TArrPoint box{{10, 10}, {110, 10}, {110, 60}, {10, 60}};
    EXPECT_TRUE(PolygonContains(box, QPoint(10, 10)));
    EXPECT_TRUE(PolygonContains(box, QPoint(109, 59)));
    EXPECT_FALSE(PolygonContains(box, QPoint(110, 35)));
    EXPECT_FALSE(PolygonContains(box, QPoint(60, 60)));
    // A turned rectangle 2000 units tall at zoom 6.31 is hit where it lies, at once.
    cad.SetZoom(6.31);
    // AddShape divides by the zoom, storing 200 by 2000 units (1262 / 6.31 and 12620 / 6.31),
    // turned by 0.3 radians.
    TMyRectangle* tall = Add(SpRectangle, {P(0, 0), P(1262, 0), P(1262, 12620), P(0, 12620)}, 0.3);
    const TMyPoint c = tall->GetZoomedCenter();
    EXPECT_TRUE(tall->ContainsPoint(ToPoint(c)));
    // Turned by 0.3, the drawn box reaches about (1262 × cos 0.3 + 12620 × sin 0.3) / 2, roughly
    // 2470 pixels, to each side of its centre, so 6000 to the right lies outside it.
    EXPECT_FALSE(tall->ContainsPoint(ToPoint(c) + QPoint(6000, 0)));
}
