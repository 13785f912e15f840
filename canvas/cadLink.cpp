// Unit cad: link lines, link points and junctions, and the canvas's link services: finding link
// points and link-line segments, attaching ends, splitting, re-routing and orthogonal routing.
#include "canvas/cadLink.h"

#include "canvas/cadMore.h"
#include "canvas/cadPoints.h"

#include <QPainter>
#include <algorithm>
#include <deque>

namespace {
constexpr double kLeg = 15;        // length of the leg that leaves a shape, and of a routing step
constexpr double kNear = 20;       // a routing step this close to its corner (in X and Y) reaches it
constexpr int kCheckedSteps = 10;  // steps that look for obstacles; later corners are taken as they are
constexpr double kTidyNear = 10;   // bends closer than this to straight are straightened

using CadPoints::InSquare;
using CadPoints::Scaled;

// Directions are 0 for -X, 1 for +Y, 2 for +X and 3 for -Y, and any other value counts as 3. The
// opposite of a direction is (dir + 2) % 4. For example, Step((10,10), 2, 15) gives (25,10).
TMyPoint Step(TMyPoint p, int dir, double length)
{
    switch (dir) {
    case 0: return MakeMyPoint(p.X - length, p.Y);
    case 1: return MakeMyPoint(p.X, p.Y + length);
    case 2: return MakeMyPoint(p.X + length, p.Y);
    default: return MakeMyPoint(p.X, p.Y - length);
    }
}

// Grows the box by grow on every side, and the edges count as inside.
bool Inside(const TMyBounds& b, double grow, TMyPoint p)
{
    return p.X >= b.Left - grow && p.X <= b.Right + grow && p.Y >= b.Top - grow && p.Y <= b.Bottom + grow;
}

// The direction in which a link line leaves the shape at the (zoomed) link point: towards the side of
// the shape's box that the point lies nearest to.
int LegDirection(TMyShape* shape, TMyPoint p)
{
    // The X comparison comes first, so any horizontal offset of the outside point picks 0 or 2. If
    // the X values are equal and the Y values are equal as well, the result is 1.
    const TMyPoint o = shape->PointOutsideShape(p);
    if (o.X < p.X)
        return 0;
    if (o.X > p.X)
        return 2;
    return o.Y < p.Y ? 3 : 1;
}

// Inclusive, so two coordinates exactly kTidyNear apart still count as near. In TidyLinkPoints
// this is applied to stored coordinates, so the tolerance does not change with zoom.
bool IsNear(double a, double b) { return std::fabs(a - b) <= kTidyNear; }
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Free routines

int SegmentOrientation(TMyPoint a, TMyPoint b) { return std::fabs(a.X - b.X) >= std::fabs(a.Y - b.Y) ? 1 : 2; }

// Halves only the dominant axis and keeps a's other coordinate, so the handle sits on the
// axis-aligned part that starts at a. For example, a=(0,0) and b=(10,2) are horizontal, which
// gives (5,0).
TMyPoint SegmentHandlePoint(TMyPoint a, TMyPoint b)
{
    if (SegmentOrientation(a, b) == 1)
        return MakeMyPoint(a.X + (double(b.X) - a.X) / 2, a.Y);
    return MakeMyPoint(a.X, a.Y + (double(b.Y) - a.Y) / 2);
}

// Works on stored points in three stages: exact duplicates go first, then nearly straight bends,
// then an attached line that was cut down to two points is rebuilt. s and e are the link points in
// the same stored units as p.
void TidyLinkPoints(TArrMyPoint& p, bool startAttached, bool endAttached, TMyPoint s, TMyPoint e)
{
    // Exact duplicates.
    for (bool again = true; again && p.size() >= 2;) {
        // After each erase the scan restarts from the front, and it stops once fewer than two
        // points remain.
        again = false;
        for (size_t i = 1; i < p.size(); ++i)
            if (p[i] == p[i - 1]) {
                p.erase(p.begin() + i);
                again = true;
                break;
            }
    }
    // Nearly straight bends. Whether this step runs is decided once, on the count before it.
    if (p.size() > 4 || !startAttached || !endAttached) {
        for (bool changed = true; changed;) {
            changed = false;
            // For example, take (0,0),(5,50),(3,100) with a free end. p[1].X is near both
            // neighbours, so p[2].X becomes 0 and p[1] is erased, leaving (0,0),(0,100). On the
            // segment just before an attached end, the earlier point is moved instead, so the end
            // keeps its place on the link point.
            for (size_t i = 1; i + 1 < p.size(); ++i) {
                const bool endLeg = endAttached && i + 1 == p.size() - 1;
                if (IsNear(p[i].X, p[i - 1].X) && IsNear(p[i].X, p[i + 1].X)) {
                    if (endLeg)
                        p[i - 1].X = p[i + 1].X;
                    else
                        p[i + 1].X = p[i - 1].X;
                } else if (IsNear(p[i].Y, p[i - 1].Y) && IsNear(p[i].Y, p[i + 1].Y)) {
                    if (endLeg)
                        p[i - 1].Y = p[i + 1].Y;
                    else
                        p[i + 1].Y = p[i - 1].Y;
                } else {
                    continue;
                }
                p.erase(p.begin() + i);
                changed = true;
                break;
            }
        }
        // A short attached line is rebuilt between its link points.
        if (p.size() <= 2 && startAttached && endAttached && !(!p.empty() && p.front() == s && p.back() == e)) {
            const double dx = std::fabs(double(s.X) - e.X), dy = std::fabs(double(s.Y) - e.Y);
            // The longer axis gets the middle segment. For example, s=(0,0) and e=(100,40) give
            // m=50 and the points (0,0),(50,0),(50,40),(100,40). A tie takes the else branch.
            if (dx > dy) {
                const double m = std::min(s.X, e.X) + dx / 2;
                p = {s, MakeMyPoint(m, s.Y), MakeMyPoint(m, e.Y), e};
            } else {
                const double m = std::min(s.Y, e.Y) + dy / 2;
                p = {s, MakeMyPoint(s.X, m), MakeMyPoint(e.X, m), e};
            }
        }
    }
}

// Builds the pieces from left to right, whichever order p and q come in. Crossings are taken by
// value, so sorting them leaves the caller's list alone. Every piece is drawn at the Y of the left
// end.
std::vector<THopPiece> HopPieces(TMyPoint p, TMyPoint q, std::vector<TMyPoint> crossings, int r)
{
    std::vector<THopPiece> pieces;
    const TMyPoint a = q.X < p.X ? q : p, b = q.X < p.X ? p : q;
    TMyPoint cur = a;
    std::stable_sort(crossings.begin(), crossings.end(), [](TMyPoint u, TMyPoint v) { return u.X < v.X; });
    for (const TMyPoint& c : crossings) {
        const TMyPoint h1 = MakeMyPoint(double(c.X) - r, cur.Y), h2 = MakeMyPoint(double(c.X) + r, cur.Y);
        if (b.X > h2.X && h1.X > cur.X) {
            pieces.push_back({false, ToPoint(cur), ToPoint(h1), 0});
            pieces.push_back({true, ToPoint(c), ToPoint(c), r});
            cur = h2;
        }
    }
    pieces.push_back({false, ToPoint(cur), ToPoint(b), 0});
    return pieces;
}

// Builds an axis-aligned path in the units of s and e. pixel is the size of one screen pixel in
// those units, so the legs are kLeg pixels long. A direction below zero means that end has no leg.
// The result always starts at s, and its corners are the targets of the pieces plus any detour
// points.
TArrMyPoint RouteOrthogonal(TMyPoint s, int startDir, TMyPoint e, int endDir, const std::vector<TMyBounds>& obstacles,
                            double pixel)
{
    const double leg = kLeg * pixel, nearby = kNear * pixel;
    // The end's leg point is e moved outwards along endDir. The route is planned to this point,
    // and the last piece comes back in to e.
    const TMyPoint endLeg = endDir >= 0 ? Step(e, endDir, leg) : e;
    // The pieces from a point (reached in the direction mode, 4 for none) to the end.
    const auto toEnd = [&](TMyPoint from, int mode) {
        std::deque<TDirAndPoint> pieces;
        for (const TDirAndPoint& leg : OrthogonalLegs(from, endLeg, mode))
            pieces.push_back(leg);
        if (endDir >= 0)
            pieces.push_back({uint8_t((endDir + 2) % 4), e});
        return pieces;
    };
    std::deque<TDirAndPoint> pieces;
    if (startDir >= 0) {
        const TMyPoint startLeg = Step(s, startDir, leg);
        // The pieces after the start leg are planned as if already moving in startDir. The leg
        // itself is then put in front of them.
        pieces = toEnd(startLeg, startDir);
        pieces.push_front({uint8_t(startDir), startLeg});
    } else {
        pieces = toEnd(s, 4);
    }
    TArrMyPoint out{s};
    // Drops a point equal to the last one, so a piece that ends where it starts adds no duplicate.
    const auto append = [&out](TMyPoint p) {
        if (!(out.back() == p))
            out.push_back(p);
    };
    TMyPoint cur = s;
    int steps = 0;
    // Each piece is walked from cur in steps of one leg and checked for obstacles. Only its target
    // corner is appended, not the steps. The step budget is shared by all pieces, so once it runs
    // out the remaining pieces are appended as planned.
    while (!pieces.empty()) {
        const TDirAndPoint piece = pieces.front();
        pieces.pop_front();
        bool detoured = false;
        // Every step counts towards the bound, so the walk ends whatever the obstacles are.
        while (steps < kCheckedSteps) {
            const TMyPoint p = Step(cur, piece.Dir, leg);
            ++steps;
            const auto hit = std::find_if(obstacles.begin(), obstacles.end(), [&](const TMyBounds& b) {
                // An obstacle whose grown box already holds the piece's target is not avoided, so
                // a route may run into a box it has to end in.
                return Inside(b, 10 * pixel, p) && !Inside(b, 10 * pixel, piece.Point);
            });
            if (hit != obstacles.end()) {
                // The last free step point becomes a bend, so the line turns before the obstacle.
                append(cur);
                const float g = static_cast<float>(20 * pixel);
                const TMyBounds big{hit->Left - g, hit->Top - g, hit->Right + g, hit->Bottom + g};
                const TMyPoint t = piece.Point;
                TMyPoint d;
                int dir = 0;
                // A vertical piece sidesteps to the side of the obstacle's box (grown by 20
                // pixels) nearer the target's X. For example, with the target at X 120 and the box
                // from 0 to 200, the right side wins because 80 < 120.
                if (piece.Dir == 1 || piece.Dir == 3) {
                    const double x = std::fabs(big.Left - t.X) < std::fabs(big.Right - t.X) ? big.Left : big.Right;
                    d = MakeMyPoint(x, cur.Y);
                    dir = x < cur.X ? 0 : 2;
                } else {
                    const double y = std::fabs(big.Top - t.Y) < std::fabs(big.Bottom - t.Y) ? big.Top : big.Bottom;
                    d = MakeMyPoint(cur.X, y);
                    dir = y < cur.Y ? 3 : 1;
                }
                // The rest of the plan is thrown away and replanned from the detour point. The
                // detour piece comes first and is itself checked while steps remain.
                pieces = toEnd(d, dir);
                pieces.push_front({uint8_t(dir), d});
                detoured = true;
                break;
            }
            // Within nearby of the target in both X and Y, the walk stops and the exact target is
            // appended below.
            if (std::fabs(double(p.X) - piece.Point.X) <= nearby && std::fabs(double(p.Y) - piece.Point.Y) <= nearby)
                break;
            cur = p;
        }
        if (detoured)
            continue;
        append(piece.Point);
        cur = piece.Point;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// TMyLinkLine

TMyLinkLine::TMyLinkLine(TMyCAD* owner) : TMyLine(owner)
{
    // Takes the canvas's current link-line style. Without an owner, the style member keeps its
    // default.
    if (owner)
        m_style = owner->LinkLineDrawStyle;
}

namespace {
// An end counts as attached only when the shape index resolves on the canvas and the link index
// lies in that shape's range, so an index of -1 always means free.
bool ValidEnd(const TMyCAD* cad, int shapeIndex, int linkIndex)
{
    const TMyShape* s = cad ? cad->ShapeByIndex(shapeIndex) : nullptr;
    return s && linkIndex >= 0 && linkIndex < s->LinkPointCount();
}
}  // namespace

bool TMyLinkLine::StartAttached() const { return ValidEnd(Owner(), StartShapeIndex, StartLinkPointIndex); }
bool TMyLinkLine::EndAttached() const { return ValidEnd(Owner(), EndShapeIndex, EndLinkPointIndex); }
// Null whenever the end is not attached, even if an index is stored.
TMyShape* TMyLinkLine::GetStartShape() const { return StartAttached() ? Owner()->ShapeByIndex(StartShapeIndex) : nullptr; }
TMyShape* TMyLinkLine::GetEndShape() const { return EndAttached() ? Owner()->ShapeByIndex(EndShapeIndex) : nullptr; }

// In zoomed pixels. StoredStartPoint gives the same point in stored units.
TMyPoint TMyLinkLine::GetStartPoint() const
{
    return ZoomPoint(StoredStartPoint());
}

// An attached end follows the shape's current link point rather than the line's first point. A
// free end uses the first point, and a line with no points gives a default point.
TMyPoint TMyLinkLine::StoredStartPoint() const
{
    if (TMyShape* s = GetStartShape())
        return s->GetLinkPoint(StartLinkPointIndex);
    return S.Points.empty() ? TMyPoint{} : S.Points.front();
}

TMyPoint TMyLinkLine::StoredEndPoint() const
{
    if (TMyShape* s = GetEndShape())
        return s->GetLinkPoint(EndLinkPointIndex);
    return S.Points.empty() ? TMyPoint{} : S.Points.back();
}

TMyPoint TMyLinkLine::GetEndPoint() const
{
    return ZoomPoint(StoredEndPoint());
}

// Any style other than lldsFree becomes lldsHV. Going to free style keeps only the first and last
// points. Going to HV turns AutoRoute on and reroutes from the stored ends, with direction 4 so
// that the start leg comes from the start shape.
void TMyLinkLine::SetLinkLineDrawStyle(TLinkLineDrawStyle style)
{
    if (style == m_style)
        return;
    if (style == lldsFree) {
        if (PointCount() >= 2) {
            const TMyPoint last = S.Points.back();
            S.Points.resize(1);
            S.Points.push_back(last);
        }
        m_style = lldsFree;
        return;
    }
    AutoRoute = true;
    m_style = lldsHV;
    if (PointCount() >= 2 && Owner())
        Owner()->RouteLinkLineStored(this, StoredEndPoint(), GetEndShape(), StoredStartPoint(), GetStartShape(), 4);
}

void TMyLinkLine::TidyPoints()
{
    const double z = Zoom();
    // S.Points are stored points, so the zoomed end points are divided by the zoom before the
    // comparison.
    TidyLinkPoints(S.Points, StartAttached(), EndAttached(), Scaled(GetStartPoint(), 1 / z), Scaled(GetEndPoint(), 1 / z));
}

std::vector<TMyPoint> TMyLinkLine::FindCrossings(TMyPoint p, TMyPoint q)
{
    // Hops belong to straight horizontal segments crossed by straight vertical ones: a slanted segment
    // of a free-style line would otherwise be drawn along its start's Y up to the hop, and a slanted
    // crossing one would get its hop where it does not cross.
    const auto straight = [](double a, double b) { return std::fabs(a - b) < 1; };
    std::vector<TMyPoint> crossings;
    if (SegmentOrientation(p, q) != 1 || !straight(p.Y, q.Y))
        return crossings;
    std::vector<TMyLinkLine*> lines;
    if (TMyCAD* cad = Owner())
        for (int i = 0; i < cad->ShapeCount(); ++i)
            if (auto* l = dynamic_cast<TMyLinkLine*>(cad->ShapeByIndex(i)); l && l->Visible())
                lines.push_back(l);
    if (std::find(lines.begin(), lines.end(), this) == lines.end())
        lines.push_back(this);
    const auto between = [](double v, double a, double b) { return (a < v && v < b) || (b < v && v < a); };
    for (TMyLinkLine* l : lines)
        for (int j = 0; j + 1 < l->PointCount(); ++j) {
            const TMyPoint r = l->GetZoomedHotPoint(j), t = l->GetZoomedHotPoint(j + 1);
            if (SegmentOrientation(r, t) == 2 && straight(r.X, t.X) && between(p.Y, r.Y, t.Y) && between(r.X, p.X, q.X))
                crossings.push_back(TMyPoint{r.X, p.Y});
        }
    return crossings;
}

void TMyLinkLine::DrawSegment(TCanvas& canvas, TMyPoint p, TMyPoint q)
{
    std::vector<TMyPoint> crossings;
    // Hops are drawn only when the canvas's CrossLine option is on. Otherwise the segment is one
    // straight line.
    if (Owner() && Owner()->CrossLine)
        crossings = FindCrossings(p, q);
    if (crossings.empty()) {
        DrawLineBetween(canvas, p, q);
        return;
    }
    // The hop radius is HopRadius scaled by the zoom and rounded to whole pixels.
    for (const THopPiece& piece : HopPieces(p, q, crossings, Rnd(Zoom() * HopRadius))) {
        if (!piece.Arc) {
            canvas.MoveTo(piece.A.x(), piece.A.y());
            canvas.LineTo(piece.B.x(), piece.B.y());
            continue;
        }
        canvas.Apply();
        canvas.Painter().setBrush(Qt::NoBrush);
        const int r = piece.R;
        // Qt angles are in sixteenths of a degree, counter-clockwise from three o'clock, so 0 to
        // 180*16 draws the upper half circle, centred on the crossing.
        canvas.Painter().drawArc(QRect(piece.A.x() - r, piece.A.y() - r, 2 * r, 2 * r), 0, 180 * 16);
    }
}

void TMyLinkLine::Draw(TCanvas& canvas)
{
    ApplyShapePen(canvas);
    const std::optional<TPen> previous = SelectGeometricPen(canvas, S.Pen.Color, S.Pen.Width, S.Pen.Style);
    // Tidies the stored points on every draw, so drawing can change the line's points.
    TidyPoints();
    for (int k = 0; k + 1 < PointCount(); ++k)
        DrawSegment(canvas, GetZoomedHotPoint(k), GetZoomedHotPoint(k + 1));
    // The shape's geometric pen is restored before the arrow heads, so the heads do not use the
    // line's width and style.
    canvas.GeometricPen = previous;
    ApplyArrowPen(canvas);
    const int n = PointCount();
    if (n >= 2) {
        // ALeft or ADouble draws a head at the last point, and ARight or ADouble draws one at the
        // first. The second argument is the neighbouring point.
        if (ArrowStyle() == ALeft || ArrowStyle() == ADouble)
            DrawArrowHead(canvas, GetZoomedHotPoint(n - 1), GetZoomedHotPoint(n - 2));
        if (ArrowStyle() == ARight || ArrowStyle() == ADouble)
            DrawArrowHead(canvas, GetZoomedHotPoint(0), GetZoomedHotPoint(1));
    }
    ApplyShapePen(canvas);
    DrawShapeText(canvas);
}

QRectF TMyLinkLine::PaintedBounds(TCanvas& canvas)
{
    QRectF box = TMyLine::PaintedBounds(canvas);
    const double z = Zoom();
    for (TMyPoint p : {GetStartPoint(), GetEndPoint()})
        box = box.united(QRectF(p.X - 1, p.Y - 1, 2, 2));
    // The margin covers hop arcs that rise above a segment and bends that tidying may shift by up
    // to kTidyNear, both zoomed, plus two pixels. For example, HopRadius 6 at zoom 2 gives 12 + 20
    // + 2 = 34.
    const double m = std::fabs(HopRadius * z) + kTidyNear * z + 2;
    return box.adjusted(-m, -m, m, m);
}

void TMyLinkLine::DrawHotPoints(TCanvas& canvas)
{
    SetMarkPen(canvas);
    // A locked line shows its marks with a gray fill.
    if (S.Locked)
        canvas.Brush.Color = clGray;
    const int h = HotSizeSetting();
    const auto square = [&](TMyPoint c, bool outlined) {
        canvas.Pen.Style = outlined ? psSolid : psClear;
        canvas.Rectangle(Rnd(c.X - h), Rnd(c.Y - h), Rnd(c.X + h), Rnd(c.Y + h));
    };
    const auto diamond = [&](TMyPoint c) {
        canvas.Pen.Style = psClear;
        canvas.Polygon({QPoint(Rnd(c.X - h), Rnd(c.Y)), QPoint(Rnd(c.X), Rnd(c.Y - h)), QPoint(Rnd(c.X + h), Rnd(c.Y)),
                        QPoint(Rnd(c.X), Rnd(c.Y + h))});
    };
    const int n = PointCount();
    // Free style gets an outlined square at every point. HV style gets diamonds at the inner
    // bends, plain squares at each segment's true midpoint and outlined squares at the two ends.
    for (int i = 0; i < n; ++i) {
        const TMyPoint c = GetZoomedHotPoint(i);
        if (m_style == lldsFree) {
            square(c, true);
            continue;
        }
        if (i > 0 && i < n - 1)
            diamond(c);
        if (i <= n - 2) {
            const TMyPoint d = GetZoomedHotPoint(i + 1);
            square(MakeMyPoint(c.X + (double(d.X) - c.X) / 2, c.Y + (double(d.Y) - c.Y) / 2), false);
        }
        if (i == 0 || i == n - 1)
            square(c, true);
    }
    SetMarkPen(canvas);
    DrawInfoAnchorMark(canvas, ZoomPoint(S.InfoAnchor));
}

int TMyLinkLine::HotPointAt(QPoint point)
{
    // No hot point is offered while the rotate-select tool is active.
    if (Owner() && Owner()->ShapeTool() == SpRotateSelecting)
        return -1;
    S.GrabbedHotPoint = LastHotPointAt(point);
    const int h = HotSizeSetting(), n = PointCount();
    // Hot indices 0..n-1 are points and n+k is segment k's handle. Handles are checked after
    // points and regardless of style, so a handle overrides a point under it, and the last
    // matching segment wins.
    for (int k = 0; k + 1 < n; ++k)
        if (InSquare(ToPoint(SegmentHandlePoint(GetZoomedHotPoint(k), GetZoomedHotPoint(k + 1))), h, point))
            S.GrabbedHotPoint = n + k;
    return S.GrabbedHotPoint;
}

Qt::CursorShape TMyLinkLine::CursorAt(int x, int y)
{
    const int h = HotPointAt(QPoint(x, y)), n = PointCount();
    if (h >= 0 && h < n)
        return Qt::SizeAllCursor;
    // A vertical segment (orientation 2) is moved sideways, so it gets the horizontal size cursor,
    // and a horizontal one gets the vertical cursor.
    if (h >= n) {
        const int k = h - n;
        return SegmentOrientation(GetZoomedHotPoint(k), GetZoomedHotPoint(k + 1)) == 2 ? Qt::SizeHorCursor
                                                                                    : Qt::SizeVerCursor;
    }
    if (TMyCAD* cad = Owner()) {
        const uint8_t mode = cad->MouseModeValue();
        QPoint p(x, y);
        // Over a segment while drawing or resizing: the plain arrow (the cursor that is no size cursor).
        if ((mode == MouseMode::Drawing || mode == MouseMode::Resizing) && cad->FindLinkLineSegmentAt(p, nullptr).second)
            return Qt::ArrowCursor;
    }
    return Qt::CrossCursor;
}

bool TMyLinkLine::IsComplete() { return PointCount() >= 2; }

void TMyLinkLine::MoveBy(double dx, double dy)
{
    TMyLine::MoveBy(dx, dy);
    TMyCAD* cad = Owner();
    // A move of the whole drawing keeps the attachments: the shapes at the ends move as well, some of
    // them only after this line.
    if (!cad || cad->SelectedCount() > 1 || cad->MouseModeValue() == MouseMode::DraggingWhole || PointCount() == 0)
        return;
    // Moved on its own, each end takes the link point under it, or none.
    QPoint first = ToPoint(GetZoomedHotPoint(0)), last = ToPoint(GetZoomedHotPoint(PointCount() - 1));
    // AttachLinkLineEnd either attaches each end to the link point under it or sets both indices
    // to -1. The snapped points are not used further here.
    cad->AttachLinkLineEnd(this, 0, first);
    cad->AttachLinkLineEnd(this, 1, last);
}

void TMyLinkLine::DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to) { TMyLine::DrawMoveTrace(canvas, from, to); }

void TMyLinkLine::ResetRotationCenter()
{
    // Uses the canvas's press and current mouse points, so the end is handled where the mouse was
    // let go.
    if (Owner())
        ResetRotationCenterAt(Owner()->PressPoint(), Owner()->CurrentPoint());
    else
        TMyShape::ResetRotationCenter();
}

void TMyLinkLine::ResetRotationCenterAt(QPoint, QPoint release)
{
    TMyShape::ResetRotationCenter();
    TMyCAD* cad = Owner();
    if (!cad || PointCount() == 0)
        return;
    QPoint end = release;
    // Only the end (index 1) is reattached here. end is a copy, so release keeps the raw mouse
    // point for the split search below.
    cad->AttachLinkLineEnd(this, 1, end);
    const double z = Zoom();
    // Attached ends are placed exactly on their link points, divided back to stored units.
    if (StartAttached())
        SetPoint(0, Scaled(GetStartPoint(), 1 / z));
    if (EndAttached()) {
        SetPoint(PointCount() - 1, Scaled(GetEndPoint(), 1 / z));
        return;
    }
    // A free end dropped on another link line cuts that line and ends at the junction made there.
    QPoint at = release;
    const auto [k, line] = cad->FindLinkLineSegmentAt(at, this);
    if (line && k >= 0)
        cad->SplitLinkLine(line, k, at, nullptr, this);
}

void TMyLinkLine::TrackCreate(QPoint from, QPoint to)
{
    if (TMyCAD* cad = Owner()) {
        // The end indices are written directly, with -1 and -1 when no link point is under the
        // mouse, and no shape's list of lines is touched. This makes the attachment only tentative
        // while the line is being drawn.
        const auto [shape, link] = cad->FindLinkPointAt(to);
        EndShapeIndex = shape;
        EndLinkPointIndex = link;
    }
    // Over a link point the route already ends where the end will be attached.
    RouteCreateTrace(from, EndAttached() ? ToPoint(GetEndPoint()) : to);
}

void TMyLinkLine::RouteCreateTrace(QPoint from, QPoint to)
{
    // Only HV lines are routed while they are created. Free lines are traced as a straight line by
    // DrawCreateTrace.
    if (m_style != lldsHV || !Owner())
        return;
    const QPoint s = StartAttached() ? ToPoint(GetStartPoint()) : from;
    // RouteLinkLine takes the end first, and direction 4 lets the start shape choose the start
    // leg.
    Owner()->RouteLinkLine(this, to, GetEndShape(), s, GetStartShape(), 4);
}

void TMyLinkLine::DrawCreateTrace(TCanvas& canvas, QPoint from, QPoint to)
{
    // The route itself was made as the mouse moved (TrackCreate); the trace shows it.
    if (m_style == lldsHV) {
        TArrPoint points;
        for (int i = 0; i < PointCount(); ++i)
            points.push_back(ToPoint(GetZoomedHotPoint(i)));
        if (points.size() >= 2)
            canvas.Polyline(points);
        return;
    }
    const QPoint s = StartAttached() ? ToPoint(GetStartPoint()) : from;
    canvas.MoveTo(s.x(), s.y());
    canvas.LineTo(to.x(), to.y());
}

// Works on a zoomed copy and leaves the line unchanged, so the same result serves both the trace
// and the resize. Valid grabs are 0..2n-2, that is n points and n-1 segment handles. Anything else
// returns the points unmoved.
TArrMyPoint TMyLinkLine::ResizedPoints(QPoint from, QPoint to)
{
    TArrMyPoint w;
    for (int i = 0; i < PointCount(); ++i)
        w.push_back(GetZoomedHotPoint(i));
    const int n = PointCount(), g = S.GrabbedHotPoint;
    const double dx = to.x() - from.x(), dy = to.y() - from.y();
    const auto moveAcross = [&](int neighbour, int i) {
        if (neighbour < 0 || neighbour >= int(w.size()))
            return;
        if (SegmentOrientation(w[i], w[neighbour]) == 1)
            w[neighbour].Y = static_cast<float>(w[neighbour].Y + dy);
        else
            w[neighbour].X = static_cast<float>(w[neighbour].X + dx);
    };
    if (g < 0 || g >= 2 * n - 1)
        return w;
    // In free style only a grabbed point moves. A segment handle has no effect.
    if (m_style == lldsFree) {
        if (g < n)
            w[g] = MakeMyPoint(w[g].X + dx, w[g].Y + dy);
        return w;
    }
    // When a point is dragged in HV style, each neighbour moves only across the segment it shares
    // with it, so segments stay axis-aligned. For example, with (0,0),(50,0),(50,80), dragging
    // point 1 by (10,5) gives (0,5),(60,5),(60,80).
    if (g < n) {
        int i = g;
        // Next to an attached start, two copies of the first segment's handle are inserted. The
        // copy, not the link point, becomes the neighbour that moves, and i moves past the
        // inserted pair.
        if (StartAttached() && i == 1) {
            const TMyPoint m = SegmentHandlePoint(w[0], w[1]);
            w.insert(w.begin() + 1, {m, m});
            i = 3;
        }
        // The same applies before an attached end: the inserted copy takes the move, so the last
        // point stays on its link point.
        if (EndAttached() && i == int(w.size()) - 2) {
            const TMyPoint m = SegmentHandlePoint(w[i], w[i + 1]);
            w.insert(w.begin() + i + 1, {m, m});
        }
        moveAcross(i + 1, i);
        moveAcross(i - 1, i);
        w[i] = MakeMyPoint(w[i].X + dx, w[i].Y + dy);
        return w;
    }
    int k = g - n;
    // For a segment next to an attached end, two copies of a point a quarter of the way along are
    // inserted, so the end keeps a short leg. For example, with both ends attached, (0,0),(100,0)
    // dragged by dy=20 becomes (0,0),(25,0),(25,20),(81.25,20),(81.25,0),(100,0).
    if (StartAttached() && k == 0) {
        const TMyPoint m = SegmentHandlePoint(w[0], SegmentHandlePoint(w[0], w[1]));
        w.insert(w.begin() + 1, {m, m});
        k = 2;
    }
    if (EndAttached() && k == int(w.size()) - 2) {
        const TMyPoint m = SegmentHandlePoint(SegmentHandlePoint(w[k], w[k + 1]), w[k + 1]);
        w.insert(w.begin() + k + 1, {m, m});
    }
    // A segment moves perpendicular to itself: both of its points take dy if it is horizontal, or
    // dx if it is vertical.
    if (SegmentOrientation(w[k], w[k + 1]) == 1) {
        w[k].Y = static_cast<float>(w[k].Y + dy);
        w[k + 1].Y = static_cast<float>(w[k + 1].Y + dy);
    }
    if (SegmentOrientation(w[k], w[k + 1]) == 2) {
        w[k].X = static_cast<float>(w[k].X + dx);
        w[k + 1].X = static_cast<float>(w[k + 1].X + dx);
    }
    return w;
}

void TMyLinkLine::ResizeByHotPoint(QPoint from, QPoint to)
{
    const int n = PointCount(), g = S.GrabbedHotPoint;
    const QPoint d = to - from;
    if (TMyCAD* cad = Owner()) {
        // Dragging an end point reattaches it to the link point under the new position, or sets it
        // free.
        if (n > 0 && g == 0) {
            QPoint p = ToPoint(GetZoomedHotPoint(0)) + d;
            cad->AttachLinkLineEnd(this, 0, p);
        }
        if (n > 0 && g == n - 1) {
            QPoint p = ToPoint(GetZoomedHotPoint(n - 1)) + d;
            cad->AttachLinkLineEnd(this, 1, p);
        }
    }
    // Any drag of a bend or a segment keeps the shape the user gave the path.
    if (m_style == lldsHV && g > 0 && g != n - 1 && !d.isNull())
        AutoRoute = false;
    // The resized zoomed points replace the stored points after being divided by the zoom.
    const TArrMyPoint w = ResizedPoints(from, to);
    const double z = Zoom();
    S.Points.clear();
    for (const TMyPoint& p : w)
        S.Points.push_back(Scaled(p, 1 / z));
    S.RotationCenter = GetBoundsCorner(4);
}

void TMyLinkLine::DrawResizeTrace(TCanvas& canvas, QPoint from, QPoint to)
{
    const int g = S.GrabbedHotPoint;
    // In free style only point drags draw a trace, using the base class.
    if (m_style == lldsFree) {
        if (g >= 0 && g < PointCount())
            TMyLine::DrawResizeTrace(canvas, from, to);
        return;
    }
    TArrPoint points;
    for (const TMyPoint& p : ResizedPoints(from, to))
        points.push_back(ToPoint(p));
    if (points.size() >= 2)
        canvas.Polyline(points);
}

void TMyLinkLine::CopyShape(const TMyShape& source)
{
    TMyLine::CopyShape(source);
    // On a copy onto itself the base copy is the only step.
    if (&source == this)
        return;
    // Copies the attachment indices and the style. AutoRoute and HopRadius are not copied here,
    // whereas AssignState copies them.
    if (const auto* l = dynamic_cast<const TMyLinkLine*>(&source)) {
        StartShapeIndex = l->StartShapeIndex;
        StartLinkPointIndex = l->StartLinkPointIndex;
        EndShapeIndex = l->EndShapeIndex;
        EndLinkPointIndex = l->EndLinkPointIndex;
        m_style = l->m_style;
    }
}

void TMyLinkLine::AssignState(const TMyShape& other)
{
    TMyLine::AssignState(other);
    if (const auto* l = dynamic_cast<const TMyLinkLine*>(&other)) {
        StartShapeIndex = l->StartShapeIndex;
        StartLinkPointIndex = l->StartLinkPointIndex;
        EndShapeIndex = l->EndShapeIndex;
        EndLinkPointIndex = l->EndLinkPointIndex;
        m_style = l->m_style;
        AutoRoute = l->AutoRoute;
        HopRadius = l->HopRadius;
    }
}

// Called for a shape index k that is being removed: each end on k becomes free. This must run
// before ShiftEndsAbove for the same k, otherwise an end on k+1 would be shifted to k and then
// freed.
void TMyLinkLine::FreeEndsAt(int k)
{
    if (StartShapeIndex == k)
        StartShapeIndex = StartLinkPointIndex = -1;
    if (EndShapeIndex == k)
        EndShapeIndex = EndLinkPointIndex = -1;
}

// Indices above the removed one go down by one to follow the shorter list.
void TMyLinkLine::ShiftEndsAbove(int k)
{
    if (StartShapeIndex > k)
        --StartShapeIndex;
    if (EndShapeIndex > k)
        --EndShapeIndex;
}

bool TMyLinkLine::ReadRecord(CadReader& in)
{
    if (!TMyLine::ReadRecord(in))
        return false;
    StartShapeIndex = in.i32();
    StartLinkPointIndex = in.i32();
    EndShapeIndex = in.i32();
    EndLinkPointIndex = in.i32();
    // The style byte is read only for the versions listed. For any other version the line keeps
    // the style it already has.
    if (ReadVersionIn(*this, {"XP.5", "XP.6", "XP.7", "XP.8", "XP.9", "XP.a", "XP.e", "XP.h"}))
        m_style = static_cast<TLinkLineDrawStyle>(in.ordinal(lldsFree));
    return in.ok();
}

void TMyLinkLine::WriteRecord(CadWriter& out)
{
    TMyLine::WriteRecord(out);
    out.i32(StartShapeIndex);
    out.i32(StartLinkPointIndex);
    out.i32(EndShapeIndex);
    out.i32(EndLinkPointIndex);
    // The style is always written, last, after the same four indices that ReadRecord reads.
    out.u8(m_style);
}

// ---------------------------------------------------------------------------------------------------
// TMyLinkPoint and TMyLineLinkLine

void TMyLinkPoint::AddPoint(QPoint point)
{
    // Only the first call adds points. It places the four corners of a square m_size pixels wide,
    // scaled by the zoom and centred on the click, starting top-left and going clockwise on
    // screen. For example, m_size 8 at zoom 2 gives a half-width of 8.
    if (PointCount() > 0)
        return;
    const double half = Zoom() * m_size / 2;
    const double x = point.x(), y = point.y();
    for (const auto& [cx, cy] : {std::pair{x - half, y - half}, {x + half, y - half}, {x + half, y + half}, {x - half, y + half}})
        AppendPoint(MakeMyPoint(cx, cy));
}

bool TMyLinkPoint::PrepareMark(TCanvas& canvas)
{
    ApplyShapePen(canvas);
    canvas.Brush.Color = S.Pen.Color;
    canvas.Brush.Style = bsSolid;
    // Nothing is drawn until all four corners exist.
    return PointCount() >= 4;
}

void TMyLinkPoint::Draw(TCanvas& canvas)
{
    if (!PrepareMark(canvas))
        return;
    // The two diagonals, corner 0 to corner 2 and corner 1 to corner 3, draw a cross.
    DrawLineBetween(canvas, GetZoomedHotPoint(0), GetZoomedHotPoint(2));
    DrawLineBetween(canvas, GetZoomedHotPoint(1), GetZoomedHotPoint(3));
}

void TMyLinkPoint::DrawCreateTrace(TCanvas& canvas, QPoint from, QPoint)
{
    // The trace is a circle m_size pixels wide with its top-left corner at the press point.
    canvas.Ellipse(from.x(), from.y(), from.x() + m_size, from.y() + m_size);
}

bool TMyLinkPoint::ReadRecord(CadReader& in)
{
    if (!TMyRectangle::ReadRecord(in))
        return false;
    // The size is one byte after the rectangle record, as WriteRecord writes it.
    m_size = in.u8();
    return in.ok();
}

void TMyLinkPoint::WriteRecord(CadWriter& out)
{
    TMyRectangle::WriteRecord(out);
    out.u8(m_size);
}

void TMyLinkPoint::AssignState(const TMyShape& other)
{
    TMyRectangle::AssignState(other);
    if (const auto* p = dynamic_cast<const TMyLinkPoint*>(&other))
        m_size = p->m_size;
}

void TMyLineLinkLine::AddPoint(QPoint point)
{
    TMyLinkPoint::AddPoint(point);
    // Once the square is complete, the junction has a single link point at its centre.
    // SplitLinkLine relies on this point being index 0.
    if (PointCount() == 4) {
        ClearLinkPoints();
        AppendLinkPoint(GetCenter());
    }
}

void TMyLineLinkLine::DrawDot(TCanvas& canvas)
{
    const QPoint a = ToPoint(GetZoomedHotPoint(0)), b = ToPoint(GetZoomedHotPoint(2));
    // A circle inscribed in the box between corners 0 and 2.
    canvas.Ellipse(a.x(), a.y(), b.x(), b.y());
}

void TMyLineLinkLine::Draw(TCanvas& canvas)
{
    if (PrepareMark(canvas))
        DrawDot(canvas);
}

void TMyLineLinkLine::DrawHotPoints(TCanvas& canvas)
{
    if (!PrepareMark(canvas))
        return;
    // When selected, the junction is drawn as a lime dot with a black outline.
    canvas.Brush.Color = clLime;
    canvas.Pen.Color = clBlack;
    DrawDot(canvas);
}

void TMyLineLinkLine::ResetRotationCenter()
{
    TMyCAD* cad = Owner();
    if (!cad || PointCount() < 4)
        return;
    // When the junction's centre lies on a segment of a link line, the line is split there and
    // this junction joins the parts. FindLinkLineSegmentAt snaps c onto the segment.
    QPoint c = ToPoint(ZoomPoint(GetCenter()));
    const auto [k, line] = cad->FindLinkLineSegmentAt(c, nullptr);
    if (!line || k < 0)
        return;
    cad->SplitLinkLine(line, k, c, this);
    // AddPoint only acts on an empty shape, so the points are cleared first. The square is then
    // rebuilt around the snapped centre, and its link point with it.
    ClearPoints();
    AddPoint(c);
}

// ---------------------------------------------------------------------------------------------------
// The canvas's link services

std::pair<int, int> TMyCAD::FindLinkPointAt(QPoint point)
{
    // When more than one shape is selected, the selected shapes are skipped because they are
    // moving together. A single selected shape still counts. The first match in list order wins.
    const bool single = SelectedCount() == 1;
    for (int i = 0; i < ShapeCount(); ++i) {
        TMyShape* s = m_shapes[i].get();
        if (s->LinkPointCount() == 0 || (IndexInSelection(s) >= 0 && !single))
            continue;
        const int j = s->LinkPointAt(point);
        if (j >= 0)
            return {i, j};
    }
    // Clears any highlight when no link point is found.
    if (m_highlightShape)
        SetHighlight(nullptr, -1);
    return {-1, -1};
}

// point is in and out: it is snapped to the zoomed link point when one is found, and left
// unchanged otherwise. end 0 is the start and anything else is the end. The indices are always
// overwritten, with -1 and -1 when nothing is under point.
void TMyCAD::AttachLinkLineEnd(TMyLinkLine* line, int end, QPoint& point)
{
    if (!line)
        return;
    const auto [shapeIndex, linkIndex] = FindLinkPointAt(point);
    int& endShape = end == 0 ? line->StartShapeIndex : line->EndShapeIndex;
    int& endLink = end == 0 ? line->StartLinkPointIndex : line->EndLinkPointIndex;
    const int other = end == 0 ? line->EndShapeIndex : line->StartShapeIndex;
    const int n = line->ListIndex();
    // The old shape keeps the line in its list while the other end is still attached to it.
    if (TMyShape* old = ShapeByIndex(endShape); old && endShape != other)
        old->DetachLinkLine(n);
    endShape = shapeIndex;
    endLink = linkIndex;
    if (TMyShape* s = ShapeByIndex(shapeIndex)) {
        // The new shape records the line's list index, so that moving it reroutes the line.
        s->AttachLinkLine(uint32_t(n));
        point = ToPoint(s->GetZoomedLinkPoint(linkIndex));
    }
}

// Only segments exactly vertical or horizontal in whole zoomed pixels can be hit. The tolerance is
// HotSize across the segment and the segment's own extent along it, both inclusive. For example, a
// segment from (100,20) to (100,80) with the point (103,50) and HotSize 4 is a hit, and point
// becomes (100,50).
std::pair<int, TMyLinkLine*> TMyCAD::FindLinkLineSegmentAt(QPoint& point, TMyLinkLine* excluded)
{
    const int h = HotSize;
    for (const auto& shape : m_shapes) {
        auto* line = dynamic_cast<TMyLinkLine*>(shape.get());
        if (!line || line == excluded)
            continue;
        for (int k = 0; k + 1 < line->PointCount(); ++k) {
            const QPoint a = ToPoint(line->GetZoomedHotPoint(k)), b = ToPoint(line->GetZoomedHotPoint(k + 1));
            if (a.x() == b.x() && std::abs(point.x() - a.x()) <= h && point.y() >= std::min(a.y(), b.y()) &&
                point.y() <= std::max(a.y(), b.y())) {
                point.setX(a.x());
                return {k, line};
            }
            if (a.y() == b.y() && std::abs(point.y() - a.y()) <= h && point.x() >= std::min(a.x(), b.x()) &&
                point.x() <= std::max(a.x(), b.x())) {
                point.setY(a.y());
                return {k, line};
            }
        }
    }
    return {-1, nullptr};
}

namespace {
// Appends a shape the canvas made itself, named like a drawn one; none when the canvas refused it.
TMyShape* AddMadeShape(TMyCAD& cad, std::unique_ptr<TMyShape> shape)
{
    // The new shape takes the next list index, so it lands at the end of the list.
    const int id = cad.NextShapeId();
    shape->SetListIndex(cad.ShapeCount());
    shape->SetId(id);
    shape->SetName(QStringLiteral("Shape%1").arg(id));
    // The qualified call skips the overrides, such as the junction's, which would look for a
    // segment to split.
    shape->TMyShape::ResetRotationCenter();
    TMyShape* added = shape.get();
    if (!cad.AddShapeToList(std::move(shape), false, false))
        return nullptr;
    // Undo is recorded only for a shape the canvas accepted.
    cad.RecordUndoAction({added}, QStringLiteral("ACT_ADD"));
    return added;
}
}  // namespace

// k must name an existing segment. The line keeps its points up to and including k and then ends
// at the cut, and a new line runs from the cut through the rest. For example, A,B,C,D split at k=1
// gives A,B,cut and cut,C,D. Both new ends attach to link point 0 of the junction, which is made
// at point unless one is given.
TMyLineLinkLine* TMyCAD::SplitLinkLine(TMyLinkLine* line, int k, QPoint point, TMyLineLinkLine* junction,
                                       TMyLinkLine* attach)
{
    if (!line || k < 0 || k + 1 >= line->PointCount())
        return nullptr;
    RecordUndoAction({line}, QStringLiteral("ACT_CHANGE"));
    if (!junction) {
        auto made = std::make_unique<TMyLineLinkLine>(this);
        made->AddPoint(point);
        junction = static_cast<TMyLineLinkLine*>(AddMadeShape(*this, std::move(made)));
        if (!junction)
            return nullptr;
    }
    const int j = junction->ListIndex(), l = line->ListIndex();
    // The cut is in stored units, and point is in zoomed pixels.
    const TMyPoint cut = MakeMyPoint(point.x() / m_zoom, point.y() / m_zoom);
    const TArrMyPoint points = line->Points();

    // The far part continues from the junction to the old end.
    auto far = std::make_unique<TMyLinkLine>(this);
    far->InitLinkLineDrawStyle(line->LinkLineDrawStyle());
    far->SetPen(line->Pen());
    far->SetFont(line->Font());
    far->AutoRoute = line->AutoRoute;
    // AppendPoint divides by the zoom, so stored points are scaled up first.
    far->AppendPoint(Scaled(cut, m_zoom));
    for (size_t i = k + 1; i < points.size(); ++i)
        far->AppendPoint(Scaled(points[i], m_zoom));
    far->StartShapeIndex = j;
    far->StartLinkPointIndex = 0;
    far->EndShapeIndex = line->EndShapeIndex;
    far->EndLinkPointIndex = line->EndLinkPointIndex;
    TMyLinkLine* continued = static_cast<TMyLinkLine*>(AddMadeShape(*this, std::move(far)));
    if (!continued)
        return nullptr;
    const int c = continued->ListIndex();
    // The old end shape hands the line over to the new part. It keeps the old line only when that
    // line's start is on the same shape.
    if (TMyShape* endShape = ShapeByIndex(line->EndShapeIndex)) {
        if (line->StartShapeIndex != line->EndShapeIndex)
            endShape->DetachLinkLine(l);
        endShape->AttachLinkLine(uint32_t(c));
    }

    // The near part ends at the junction.
    TArrMyPoint near(points.begin(), points.begin() + k + 1);
    near.push_back(cut);
    line->ClearPoints();
    for (const TMyPoint& p : near)
        line->AppendPoint(Scaled(p, m_zoom));
    line->EndShapeIndex = j;
    line->EndLinkPointIndex = 0;
    junction->AttachLinkLine(uint32_t(l));
    junction->AttachLinkLine(uint32_t(c));
    // A line given as attach also ends at the junction, with its last stored point set exactly on
    // the cut.
    if (attach && attach->PointCount() > 0) {
        attach->EndShapeIndex = j;
        attach->EndLinkPointIndex = 0;
        attach->SetPoint(attach->PointCount() - 1, cut);
        junction->AttachLinkLine(uint32_t(attach->ListIndex()));
    }
    update();
    return junction;
}

namespace {
// The first (or last) three points of an unmarked line rebuilt from the moved link point: a leg out
// of the shape, then across to the fourth point, which stays with everything beyond it.
void RebuildEnd(TMyLinkLine& line, TMyShape& shape, TMyPoint linkPoint, bool atStart)
{
    const int n = line.PointCount();
    if (n < 4)
        return;
    // In stored units, so that the end lies exactly on the link point.
    TArrMyPoint w = line.Points();
    if (!atStart)
        std::reverse(w.begin(), w.end());
    const double z = line.Zoom();
    // LegDirection expects zoomed points, while the leg length is divided by the zoom so that it
    // stays kLeg pixels on screen.
    const int dir = LegDirection(&shape, Scaled(linkPoint, z));
    const TMyPoint leg = Step(linkPoint, dir, kLeg / z);
    w[0] = linkPoint;
    w[1] = leg;
    // The corner lines up with the fourth point. For example, a link point at (100,50) leaving
    // right at zoom 1 gives a leg at (115,50), and with the fourth point at (200,90) the corner
    // becomes (115,90).
    w[2] = (dir == 0 || dir == 2) ? TMyPoint{leg.X, w[3].Y} : TMyPoint{w[3].X, leg.Y};
    if (!atStart)
        std::reverse(w.begin(), w.end());
    for (int i = 0; i < n; ++i)
        line.SetPoint(i, w[i]);
}
}  // namespace

void TMyCAD::RerouteLinks(TMyShape* shape)
{
    if (!shape)
        return;
    // Visits the shape and the shapes ForEachInTree reaches from it, and handles every link line
    // listed by each of them.
    ForEachInTree(shape, true, [this](TMyShape* s) {
        for (uint32_t index : TMyShapeNo(s->LinkLines())) {
            auto* line = dynamic_cast<TMyLinkLine*>(ShapeByIndex(int(index)));
            if (!line || line == s)
                continue;
            // A line with fewer than four points cannot have an end rebuilt, so it goes back to
            // full routing.
            if (line->PointCount() < 4)
                line->AutoRoute = true;
            if (line->AutoRoute) {
                RouteLinkLineStored(line, line->StoredEndPoint(), line->GetEndShape(), line->StoredStartPoint(),
                                    line->GetStartShape(), 4);
                continue;
            }
            // A line with a user-shaped path keeps its middle, and only the end or ends on this
            // shape are rebuilt.
            if (line->GetStartShape() == s)
                RebuildEnd(*line, *s, line->StoredStartPoint(), true);
            if (line->GetEndShape() == s)
                RebuildEnd(*line, *s, line->StoredEndPoint(), false);
        }
    });
    update();
}

void TMyCAD::ReleaseLinkEnds(std::pair<int, int> endShapes, int listIndex)
{
    // Both end shapes drop the line's index. When both ends share a shape, that shape is asked
    // twice.
    for (int k : {endShapes.first, endShapes.second})
        if (TMyShape* s = ShapeByIndex(k))
            s->DetachLinkLine(listIndex);
}

void TMyCAD::RouteLinkLine(TMyLinkLine* line, QPoint end, TMyShape* endShape, QPoint start, TMyShape* startShape,
                           int direction)
{
    // Converts zoomed pixels to stored units by dividing by the canvas zoom.
    RouteLinkLineStored(line, MakeMyPoint(end.x() / m_zoom, end.y() / m_zoom), endShape,
                        MakeMyPoint(start.x() / m_zoom, start.y() / m_zoom), startShape, direction);
}

void TMyCAD::RouteLinkLineStored(TMyLinkLine* line, TMyPoint end, TMyShape* endShape, TMyPoint start,
                                 TMyShape* startShape, int direction)
{
    if (!line)
        return;
    // Routed in stored units (a pixel is 1 / Zoom of them), so that the ends are the given points.
    TArrMyPoint points;
    if (line->LinkLineDrawStyle() == lldsFree) {
        points = {start, end};
    } else {
        const TMyPoint zs = Scaled(start, m_zoom), ze = Scaled(end, m_zoom);
        // A direction from 0 to 3 forces the start leg. Otherwise, such as with the 4 that callers
        // pass, the start shape chooses the leg, and a free start gets none.
        const int startDir = direction >= 0 && direction <= 3 ? direction : (startShape ? LegDirection(startShape, zs) : -1);
        const int endDir = endShape ? LegDirection(endShape, ze) : -1;
        std::vector<TMyBounds> obstacles;
        // When LinklineAroundShape is on, the bounds of every combined shape are obstacles.
        if (LinklineAroundShape)
            for (const auto& shape : m_shapes)
                if (dynamic_cast<TMyCombine*>(shape.get()))
                    obstacles.push_back(GetShapesBounds({shape.get()}));
        points = RouteOrthogonal(start, startDir, end, endDir, obstacles, 1 / m_zoom);
    }
    line->ClearPoints();
    for (const TMyPoint& p : points)
        line->AppendPoint(Scaled(p, m_zoom));
    // Appending divides by the zoom again; the stored points themselves are the route's.
    for (int i = 0; i < int(points.size()); ++i)
        line->SetPoint(i, points[i]);
    update();
}

void RegisterLinkShapes()
{
    // Each link shape type is registered under its class name with a factory that builds it for a
    // given canvas.
    ShapeRegistry::Register(QStringLiteral("TMyLinkLine"), [](TMyCAD* o) { return std::make_unique<TMyLinkLine>(o); });
    ShapeRegistry::Register(QStringLiteral("TMyLinkPoint"), [](TMyCAD* o) { return std::make_unique<TMyLinkPoint>(o); });
    ShapeRegistry::Register(QStringLiteral("TMyLineLinkLine"),
                            [](TMyCAD* o) { return std::make_unique<TMyLineLinkLine>(o); });
}
