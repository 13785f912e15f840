// The four-corner behaviour of the image and text shapes.
#include "canvas/cadBox.h"

#include <QPolygon>

// Two clicks build the box. The first click stores corner 0. The second click adds corners 1, 2
// and 3, each taking one coordinate from each click. At zoom 1, clicks at (10,20) and (50,80) give
// (10,20), (50,20), (50,80) and (10,80). Any further click adds nothing.
void TMyBoxShape::AddPoint(QPoint point)
{
    if (PointCount() == 0) {
        AppendPoint(ToMyPoint(point));
    } else if (PointCount() == 1) {
        // The stored first corner is passed through ZoomPoint before its coordinates are mixed
        // with those of the second click.
        const TMyPoint a = ZoomPoint(GetHotPoint(0));
        const TMyPoint b = ToMyPoint(point);
        AppendPoint(MakeMyPoint(b.X, a.Y));
        AppendPoint(b);
        AppendPoint(MakeMyPoint(a.X, b.Y));
    }
}

// Only four points make a finished box, so a box left after its first click stays incomplete.
bool TMyBoxShape::IsComplete() { return PointCount() == 4; }

TMyPoint TMyBoxShape::GetCenter()
{
    // With fewer than four corners there are no diagonals, so the centre comes from
    // GetBoundsCorner(4).
    if (PointCount() < 4)
        return GetBoundsCorner(4);
    // The diagonals run from 0 to 2 and from 1 to 3. When they have no crossing point, the code
    // falls back to GetBoundsCorner(4).
    const std::optional<TMyPoint> c = LineIntersection(GetHotPoint(0), GetHotPoint(2), GetHotPoint(1), GetHotPoint(3));
    return c ? *c : GetBoundsCorner(4);
}

TMyPoint TMyBoxShape::GetZoomedCenter() { return ZoomPoint(GetCenter()); }

TArrPoint TMyBoxShape::ZoomedCorners()
{
    TArrPoint corners;
    // The std::min bound lets a box with fewer than four points yield just the corners it has.
    for (int i = 0; i < std::min(4, PointCount()); ++i)
        corners.push_back(ToPoint(GetZoomedHotPoint(i)));
    return corners;
}

bool TMyBoxShape::ContainsPoint(QPoint point)
{
    const TArrPoint c = ZoomedCorners();
    // A box with fewer than four corners is never hit; odd-even fill decides inside for the
    // four-corner polygon.
    return c.size() == 4 && QPolygon(QList<QPoint>(c.begin(), c.end())).containsPoint(point, Qt::OddEvenFill);
}

int TMyBoxShape::HotPointAt(QPoint point)
{
    // The grab is reset first, so a miss returns -1.
    SetGrabbedHotPoint(-1);
    const int h = HotSizeSetting();
    const TArrPoint c = ZoomedCorners();
    // Each corner owns a square reaching h pixels either side. Later corners overwrite earlier
    // ones, so where squares overlap the highest index wins.
    for (int i = 0; i < int(c.size()); ++i)
        if (TRect{c[i].x() - h, c[i].y() - h, c[i].x() + h, c[i].y() + h}.Contains(point))
            SetGrabbedHotPoint(i);
    return GrabbedHotPoint();
}

void TMyBoxShape::ResizeByHotPoint(QPoint, QPoint to)
{
    // The grabbed corner follows the mouse, the opposite corner stays, the two others keep the box
    // a rectangle in its own (unrotated) frame; a drag across the opposite corner is refused.
    const int k = GrabbedHotPoint();
    if (PointCount() == 4 && k >= 0 && k < 4) {
        const TMyPoint c = GetCenter();
        const double a = Angle();
        const auto back = [&](TMyPoint p) { return RotatePoint(p, c, -a); };
        const auto forward = [&](TMyPoint p) { return RotatePoint(p, c, a); };
        // The mouse position is unzoomed and then turned back about the centre, so all comparisons
        // happen in the box's own frame.
        const TMyPoint t = back(MakeMyPoint(to.x() / Zoom(), to.y() / Zoom()));
        const TMyPoint opposite = back(GetHotPoint((k + 2) % 4));
        // From the corner order, 0 and 3 are on the left, and 0 and 1 are on the top.
        const bool left = k == 0 || k == 3, top = k == 0 || k == 1;
        // The grabbed corner must stay at least 2 units on its own side of the opposite corner on
        // both axes. Dragging corner 0 to the right of corner 2, for example, is refused.
        const bool ok = (left ? t.X + 2 <= opposite.X : t.X >= opposite.X + 2) &&
                        (top ? t.Y + 2 <= opposite.Y : t.Y >= opposite.Y + 2);
        if (ok) {
            // Neighbour sharing the row (same Y) and the one sharing the column (same X).
            const int row = k ^ 1, column = 3 - k;
            TMyPoint r = back(GetHotPoint(row)), col = back(GetHotPoint(column));
            r.Y = t.Y;
            col.X = t.X;
            SetPoint(k, forward(t));
            SetPoint(row, forward(r));
            SetPoint(column, forward(col));
        }
    }
    // The rotation centre is reset from the bounds even when the drag was refused.
    SetRotationCenter(GetBoundsCorner(4));
}

void TMyBoxShape::DrawOutline(TCanvas& canvas, const TArrMyPoint& corners)
{
    // The modulo joins the last corner back to the first; an empty list draws nothing.
    for (size_t i = 0; i < corners.size(); ++i)
        DrawLineBetween(canvas, corners[i], corners[(i + 1) % corners.size()]);
}

void TMyBoxShape::DrawHotPoints(TCanvas& canvas)
{
    // With the setting off, neither the corner marks nor the info anchor mark are drawn.
    if (!HotShowSetting())
        return;
    for (int i = 0; i < std::min(4, PointCount()); ++i)
        DrawHotPointMark(canvas, GetZoomedHotPoint(i));
    DrawInfoAnchorMark(canvas, ZoomPoint(InfoAnchor()));
}

void TMyBoxShape::DrawCreateTrace(TCanvas& canvas, QPoint p1, QPoint p2)
{
    // While the box is being created, the trace is a plain rectangle between the two mouse points.
    canvas.Rectangle(p1.x(), p1.y(), p2.x(), p2.y());
}

void TMyBoxShape::DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to)
{
    // The zoomed corners are shifted by the mouse offset for display only; the shape's points stay
    // unchanged.
    const QPoint d = to - from;
    TArrMyPoint corners;
    for (int i = 0; i < std::min(4, PointCount()); ++i) {
        const TMyPoint p = GetZoomedHotPoint(i);
        corners.push_back(MakeMyPoint(p.X + d.x(), p.Y + d.y()));
    }
    DrawOutline(canvas, corners);
}

void TMyBoxShape::DrawRotateTrace(TCanvas& canvas, TMyPoint centre, double angle)
{
    TArrMyPoint corners;
    for (int i = 0; i < std::min(4, PointCount()); ++i)
        corners.push_back(RotatePoint(GetZoomedHotPoint(i), centre, angle));
    DrawOutline(canvas, corners);
}

void TMyBoxShape::Draw(TCanvas& canvas)
{
    ApplyShapePen(canvas);
    TArrPoint polygon = ZoomedCorners();
    // Repeating the first corner closes the polygon before it is filled.
    if (!polygon.empty())
        polygon.push_back(polygon.front());
    FillShapePolygon(canvas, polygon, true);
    if (ClassName() != QLatin1String("TMyText"))
        DrawShapeText(canvas);
}
