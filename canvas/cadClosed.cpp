// Unit cad: the rectangle, ellipse, group, polyline, polygon and arc shapes.
#include "canvas/cad.h"
#include "canvas/cadPoints.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <algorithm>
#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;
// Longest outline an arc or a conic is given (an arc through nearly collinear points has a huge radius).
constexpr int kMaxArcPoints = 20000;
// Pictures larger than this are not drawn to count a polygon's pixels; the area is computed instead.
constexpr int64_t kMaxCountedPixels = 4096LL * 4096;

using CadPoints::InSquare;
using CadPoints::Plus;
using CadPoints::Rounded;
using CadPoints::Scaled;

QString F(double v) { return CadPoints::MeasureText(v); }

// Takes the points by value so the closing copy of the first point never reaches the caller; an
// empty list draws nothing, and a single point draws a zero-length line back to itself.
void ClosedOutline(TCanvas& canvas, TArrPoint points)
{
    if (points.empty())
        return;
    points.push_back(points.front());
    canvas.Polyline(points);
}

// Defaults used when a shape has no owner: ratio 1, zoom 1, 96 pixels per inch and millimetres.
struct CanvasUnits {
    double ratio = 1, zoom = 1, ppi = 96;
    TUnits unit = mm;
};
CanvasUnits UnitsOf(const TMyShape& shape)
{
    CanvasUnits u;
    if (const TMyCAD* cad = shape.Owner()) {
        u.ratio = cad->Ratio();
        u.zoom = cad->Zoom();
        u.ppi = cad->PixelsPerInch();
        u.unit = cad->TheUNIT();
    }
    return u;
}

// "Area=" and the area in the canvas's unit.
QString AreaCaption(const TMyShape& shape, double area)
{
    // The area arrives in unzoomed canvas pixels; ratio squared scales it to drawing pixels, and
    // dividing by ppi squared gives square inches.
    const CanvasUnits u = UnitsOf(shape);
    const double r2 = u.ratio * u.ratio, p2 = u.ppi * u.ppi;
    // Example: area 9216, ratio 1, ppi 96 gives 9216 / 9216 = 1 square inch, which is 645.16 mm2,
    // 6.4516 cm2 and 0.064516 dm2.
    const double inMm = area * r2 / p2 * 25.4 * 25.4;
    switch (u.unit) {
    case pixel: return "Area=" + F(area * r2) + "pixel(s)2";
    case mm: return "Area=" + F(inMm) + "mm2";
    case cm: return "Area=" + F(inMm / 100) + "cm2";
    case dm: return "Area=" + F(inMm / 10000) + "dm2";
    case m: return "Area=" + F(inMm / 1000000) + "m2";
    default: return "Area=" + F(area * r2 / p2) + "inch2";
    }
}

// Projects p onto the segment, clamps the parameter to [0, 1] so the nearest point stays between a
// and b, and measures to it. Example: a=(0,0), b=(10,0), p=(15,3) gives t=1.5, clamped to 1, so
// q=(10,0) and the distance is hypot(5,3) ≈ 5.83. A zero-length segment uses t=0, the distance to
// a.
double DistanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double len2 = ab.x() * ab.x() + ab.y() * ab.y();
    double t = len2 > 0 ? ((p.x() - a.x()) * ab.x() + (p.y() - a.y()) * ab.y()) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF q = a + t * ab;
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

// Circumcentre of three points; none when they lie on one line.
std::optional<QPointF> Circumcentre(QPointF p0, QPointF p1, QPointF p2)
{
    const double x0 = p0.x(), y0 = p0.y(), x1 = p1.x(), y1 = p1.y(), x2 = p2.x(), y2 = p2.y();
    const double a = (x0 + x1) * (x0 - x1) + (y0 + y1) * (y0 - y1);
    const double b = (x2 + x1) * (x2 - x1) + (y2 + y1) * (y2 - y1);
    // d is zero exactly when the points are collinear or two coincide; nearly collinear points
    // give a tiny d and a very distant centre.
    const double d = (x0 - x1) * (y2 - y1) - (x1 - x2) * (y1 - y0);
    if (d == 0)
        return std::nullopt;
    // Example: (0,0), (2,0), (0,2) give a=-4, b=0, d=-4, so the centre is (-8/-8, -8/-8) = (1,1).
    return QPointF(((y2 - y1) * a + (y1 - y0) * b) / (2 * d), ((x1 - x2) * a + (x0 - x1) * b) / (2 * d));
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// TMyRectangle

TMyRectangle::TMyRectangle(TMyCAD* owner) : TMyShape(owner) {}

// The base state is always copied; the side-resizing and side-mark flags only when the other shape
// is also a rectangle.
void TMyRectangle::AssignState(const TMyShape& other)
{
    TMyShape::AssignState(other);
    if (const auto* r = dynamic_cast<const TMyRectangle*>(&other)) {
        m_associateSideResizing = r->m_associateSideResizing;
        m_showSideHot = r->m_showSideHot;
    }
}

void TMyRectangle::AddPoint(QPoint point)
{
    // Stored points are unzoomed, so the mouse position is divided by the zoom first.
    const TMyPoint q = Scaled(ToMyPoint(point), 1.0 / Zoom());
    if (S.Points.empty()) {
        S.Points.push_back(q);
    } else if (S.Points.size() == 1) {
        const TMyPoint p0 = S.Points[0];
        S.Points.push_back(TMyPoint{q.X, p0.Y});
        S.Points.push_back(q);
        S.Points.push_back(TMyPoint{p0.X, q.Y});
    }
}

// Complete once the second click has produced the four corners.
bool TMyRectangle::IsComplete() { return PointCount() == 4; }

// Indices 0 to 3 are the stored corners; 4 to 7 are the middles of the sides 0–1, 1–2, 2–3 and
// 3–0, each taking the x or y of one corner as it stands. Other indices, or fewer than four
// points, fall back to the base shape.
TMyPoint TMyRectangle::GetHotPoint(int i)
{
    if (PointCount() < 4 || i < 0 || i > 7)
        return TMyShape::GetHotPoint(i);
    const TArrMyPoint& c = S.Points;
    switch (i) {
    case 4: return MakeMyPoint((double(c[0].X) + c[1].X) / 2, c[0].Y);
    case 5: return MakeMyPoint(c[1].X, (double(c[1].Y) + c[2].Y) / 2);
    case 6: return MakeMyPoint((double(c[3].X) + c[2].X) / 2, c[2].Y);
    case 7: return MakeMyPoint(c[0].X, (double(c[1].Y) + c[2].Y) / 2);
    default: return c[i];
    }
}

TMyPoint TMyRectangle::GetCenter()
{
    if (PointCount() < 4)
        return TMyShape::GetCenter();
    const TArrMyPoint& c = S.Points;
    // A rectangle without width or height has diagonals that do not cross: its middle then.
    if (const auto crossing = LineIntersection(c[0], c[2], c[1], c[3]))
        return *crossing;
    return MakeMyPoint((double(c[0].X) + c[2].X) / 2, (double(c[0].Y) + c[2].Y) / 2);
}

TMyPoint TMyRectangle::GetZoomedCenter() { return Scaled(GetCenter(), Zoom()); }

bool TMyRectangle::HotSidesShown() const
{
    // Without an owner the mode counts as Selecting, so side marks then follow the flag alone.
    const uint8_t mode = Owner() ? Owner()->MouseModeValue() : uint8_t(MouseMode::Selecting);
    // Side handles are hidden during rotation, which leaves only the corner handles 0 to 3 to be
    // hit.
    return m_showSideHot && mode != MouseMode::RotateSelecting && mode != MouseMode::Rotating;
}

TArrMyPoint TMyRectangle::ZoomedCorners()
{
    TArrMyPoint corners;
    // Yields up to four zoomed corners, fewer while the rectangle is still being created.
    for (int i = 0; i < std::min(4, PointCount()); ++i)
        corners.push_back(GetZoomedHotPoint(i));
    return corners;
}

TArrMyPoint TMyRectangle::ZoomedHotPoints()
{
    TArrMyPoint points = ZoomedCorners();
    if (points.size() < 4)
        return points;
    // Corners are first turned back by the angle about the centre so the sides are axis-aligned,
    // the side middles are built there, and everything is turned forward again. The resulting
    // indices match those of GetHotPoint and the table in ResizeCorners.
    const TMyPoint c = GetZoomedCenter();
    const double a = S.Angle;
    for (TMyPoint& p : points)
        p = RotatePoint(p, c, -a);
    if (HotSidesShown()) {
        const TArrMyPoint k = points;
        points.push_back(MakeMyPoint((double(k[0].X) + k[1].X) / 2, k[0].Y));
        points.push_back(MakeMyPoint(k[1].X, (double(k[1].Y) + k[2].Y) / 2));
        points.push_back(MakeMyPoint((double(k[3].X) + k[2].X) / 2, k[2].Y));
        points.push_back(MakeMyPoint(k[0].X, (double(k[1].Y) + k[2].Y) / 2));
    }
    for (TMyPoint& p : points)
        p = RotatePoint(p, c, a);
    return points;
}

int TMyRectangle::HotPointIndexAt(QPoint point)
{
    const TArrMyPoint candidates = ZoomedHotPoints();
    if (candidates.size() < 4)
        return -1;
    // The loop keeps the last hit, so where marks overlap a side handle (4 to 7) wins over a
    // corner.
    int hit = -1;
    for (int i = 0; i < int(candidates.size()); ++i)
        if (InSquare(ToPoint(candidates[i]), HotSizeSetting(), point))
            hit = i;
    return hit;
}

int TMyRectangle::HotPointAt(QPoint point)
{
    // The grabbed index is kept in the state for ResizeByHotPoint and DrawResizeTrace; -1 when
    // nothing is hit.
    S.GrabbedHotPoint = HotPointIndexAt(point);
    return S.GrabbedHotPoint;
}

Qt::CursorShape TMyRectangle::CursorAt(int x, int y)
{
    const int hot = HotPointIndexAt(QPoint(x, y));
    if (hot < 0)
        return Qt::CrossCursor;
    // Top and bottom side handles resize vertically, left and right ones horizontally.
    if (hot == 4 || hot == 6)
        return Qt::SizeVerCursor;
    if (hot == 5 || hot == 7)
        return Qt::SizeHorCursor;
    // For a corner the diagonal cursor is chosen by the mouse's quadrant around the zoomed centre;
    // each later test overrides an earlier one that also matched.
    const TMyPoint f = MakeMyPoint(x, y), c = GetZoomedCenter();
    Qt::CursorShape cursor = Qt::CrossCursor;
    if (IsUpLeftOf(f, c))
        cursor = Qt::SizeFDiagCursor;
    if (IsDownLeftOf(f, c))
        cursor = Qt::SizeBDiagCursor;
    if (IsUpRightOf(f, c))
        cursor = Qt::SizeBDiagCursor;
    if (IsDownRightOf(f, c))
        cursor = Qt::SizeFDiagCursor;
    return cursor;
}

bool TMyRectangle::ContainsPoint(QPoint point)
{
    if (PointCount() < 4)
        return false;
    return PolygonContains(Rounded(ZoomedCorners()), point);
}

void TMyRectangle::Draw(TCanvas& canvas)
{
    ApplyShapePen(canvas);
    if (PointCount() >= 4) {
        TArrPoint outline = Rounded(ZoomedCorners());
        // The first corner is repeated so the filled outline closes.
        outline.push_back(outline.front());
        FillShapePolygon(canvas, outline, true);
    }
    if (ShowsInfoText())
        DrawShapeText(canvas);
}

void TMyRectangle::DrawCreateTrace(TCanvas& canvas, QPoint p1, QPoint p2)
{
    // During creation only the two drag points exist, so an upright rectangle between them is
    // drawn.
    const TRect r = NormalizedRect(p1, p2);
    canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
}

void TMyRectangle::DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to)
{
    // The drag offset is in screen pixels and is added to zoomed corners, so no division by zoom
    // is needed here.
    const QPoint d = to - from;
    TArrMyPoint corners = ZoomedCorners();
    for (TMyPoint& p : corners)
        p = Plus(p, d.x(), d.y());
    ClosedOutline(canvas, Rounded(corners));
}

void TMyRectangle::DrawRotateTrace(TCanvas& canvas, TMyPoint centre, double angle)
{
    TArrMyPoint corners = ZoomedCorners();
    for (TMyPoint& p : corners)
        p = RotatePoint(p, centre, angle);
    ClosedOutline(canvas, Rounded(corners));
}

void TMyRectangle::DrawHotPoints(TCanvas& canvas)
{
    if (HotShowSetting())
        for (const TMyPoint& p : ZoomedHotPoints())
            DrawHotPointMark(canvas, p);
    DrawInfoAnchorMark(canvas, ZoomPoint(S.InfoAnchor));
}

// Moves one handle of a rectangle, possibly rotated, within its unrotated frame. Returns false,
// leaving corners untouched, for a bad index, fewer than four corners, or a target that would flip
// the rectangle across the opposite corner.
bool TMyRectangle::ResizeCorners(TArrMyPoint& corners, TMyPoint centre, double angle, int hot, TMyPoint target)
{
    // Each row is {moved corner k, neighbour n1, neighbour n2}. For corners 0 to 3, n1 and n2 are
    // the adjacent corners; for sides 4 to 7, n1 equals k and n2 is the other end of that side.
    static const int table[8][3] = {{0, 1, 3}, {1, 0, 2}, {2, 3, 1}, {3, 2, 0}, {0, 0, 1}, {1, 1, 2}, {2, 2, 3}, {3, 3, 0}};
    if (corners.size() < 4 || hot < 0 || hot > 7)
        return false;
    const int k = table[hot][0], n1 = table[hot][1], n2 = table[hot][2];
    TArrMyPoint back(4);
    for (int i = 0; i < 4; ++i)
        back[i] = RotatePoint(corners[i], centre, -angle);
    const TMyBounds b = MyPointsBounds(back);
    const TMyPoint tl{b.Left, b.Top}, br{b.Right, b.Bottom}, tr{b.Right, b.Top}, bl{b.Left, b.Bottom};
    const TMyPoint p = back[k];
    const TMyPoint t = RotatePoint(target, centre, -angle);
    // Accepted when the grabbed corner lies in some quadrant of the centre and the target stays in
    // that same direction from the opposite bounding corner. Example: corner 0 at (10,20), centre
    // (30,40), target (0,10) is up-left of (50,60) and is accepted.
    const bool accepted = (IsUpLeftOf(p, centre) && IsUpLeftOf(t, br)) ||
                          (IsDownRightOf(p, centre) && IsDownRightOf(t, tl)) ||
                          (IsUpRightOf(p, centre) && IsUpRightOf(t, bl)) ||
                          (IsDownLeftOf(p, centre) && IsDownLeftOf(t, tr));
    if (!accepted)
        return false;
    double dx = double(t.X) - p.X, dy = double(t.Y) - p.Y;
    const bool side = hot >= 4;
    // A side handle moves along one axis only: top and bottom sides (k 0 or 2) keep dy, left and
    // right sides keep dx.
    if (side) {
        if (k == 0 || k == 2)
            dx = 0;
        else
            dy = 0;
    } else {
        back[k] = t;
    }
    // For a corner, n1 takes only dy and n2 only dx. Example: grabbing corner 0 of
    // (10,20),(50,20),(50,60),(10,60) toward (0,10) gives (0,10),(50,10),(50,60),(0,60). For a
    // side both ends take the shift.
    back[n1] = MakeMyPoint(back[n1].X + (side ? dx : 0), back[n1].Y + dy);
    back[n2] = MakeMyPoint(back[n2].X + dx, back[n2].Y + (side ? dy : 0));
    // Only the changed corners are rotated back; the opposite corner keeps its exact value.
    for (int i : {k, n1, n2})
        corners[i] = RotatePoint(back[i], centre, angle);
    return true;
}

void TMyRectangle::ResizeByHotPoint(QPoint, QPoint to)
{
    if (PointCount() >= 4) {
        TArrMyPoint corners(S.Points.begin(), S.Points.begin() + 4);
        // The target is unzoomed to match the stored corners, and the result is written back only
        // when the move is accepted.
        if (ResizeCorners(corners, GetCenter(), S.Angle, S.GrabbedHotPoint, Scaled(ToMyPoint(to), 1.0 / Zoom())))
            std::copy(corners.begin(), corners.end(), S.Points.begin());
    }
    // The rotation centre is reset from the bounds after every resize, even a refused one.
    S.RotationCenter = GetBoundsCorner(4);
}

void TMyRectangle::DrawResizeTrace(TCanvas& canvas, QPoint, QPoint to)
{
    TArrMyPoint corners = ZoomedCorners();
    // Works in zoomed coordinates; a refused move leaves the trace at the current corners.
    ResizeCorners(corners, GetZoomedCenter(), S.Angle, S.GrabbedHotPoint, ToMyPoint(to));
    ClosedOutline(canvas, Rounded(corners));
}

QString TMyRectangle::GetSizeText(QPoint p1, QPoint p2)
{
    const CanvasUnits u = UnitsOf(*this);
    const TMyPoint corner = MakeMyPoint(p2.x(), p1.y());
    // m is the horizontal distance from p1 to the corner (p2.x, p1.y) and n is the vertical
    // distance from p2 to it.
    const double mv = RoundedDistance(ToMyPoint(p1), corner), nv = RoundedDistance(ToMyPoint(p2), corner);
    // Screen distances are divided by zoom and multiplied by ratio; inMm then converts at 25.4 mm
    // per inch. Example: mv 96 at zoom 1, ratio 1, 96 ppi gives m=25.4 mm or 2.54 cm. QChar(13)
    // separates the two lines.
    const double s = u.ratio / u.zoom;
    const auto inMm = [&](double v) { return v * 25.4 / u.ppi; };
    const auto text = [](double a, double b, const QString& unit) {
        return "m=" + F(a) + " " + unit + QChar(13) + "n=" + F(b) + unit;
    };
    switch (u.unit) {
    case pixel: return "m=" + F(mv * s) + " pixel(s)" + QChar(13) + "n=" + F(nv * s) + "pixel(s)";
    case mm: return text(inMm(mv) * s, inMm(nv) * s, "mm");
    case cm: return text(inMm(mv) * s / 10, inMm(nv) * s / 10, "cm");
    case dm: return text(inMm(mv) * s / 100, inMm(nv) * s / 100, "dm");
    case m: return text(inMm(mv) * s / 1000, inMm(nv) * s / 1000, "m");
    default: return text(inMm(mv) * s / 25.4, inMm(nv) * s / 25.4, "in");
    }
}

// Width times height in unzoomed pixels; AreaCaption applies ratio and unit.
double TMyRectangle::MeasuredArea() { return double(GetWidth()) * GetHeight(); }

void TMyRectangle::UpdateMeasureCaption() { S.Info = AreaCaption(*this, MeasuredArea()); }

// ---------------------------------------------------------------------------------------------------
// TMyEllipse and the groups

TArrPoint TMyEllipse::OutlinePoints(TMyPoint c)
{
    // The sines and cosines of the 73 steps of 5 degrees, computed once.
    static const auto steps = [] {
        // 73 entries for k = 0 to 72 in steps of 5 degrees (k·π/36), so the last point repeats the
        // first and the outline closes.
        std::array<std::pair<double, double>, 73> t{};
        for (int k = 0; k <= 72; ++k)
            t[k] = {std::sin(k * kPi / 36), std::cos(k * kPi / 36)};
        return t;
    }();
    const double z = Zoom();
    // Semi-axes come from the unzoomed width and height times zoom. Each point (sin·a, cos·b) is
    // rotated by S.Angle about c, so k=0 starts b below the centre before rotation.
    const double a = z * GetWidth() / 2, b = z * GetHeight() / 2;
    const double ct = std::cos(double(S.Angle)), st = std::sin(double(S.Angle));
    TArrPoint points;
    points.reserve(73);
    for (const auto& [su, cu] : steps) {
        const double ex = su * a, ey = cu * b;
        points.push_back(QPoint(Rnd(ex * ct - ey * st + c.X), Rnd(ex * st + ey * ct + c.Y)));
    }
    return points;
}

void TMyEllipse::Draw(TCanvas& canvas)
{
    ApplyShapePen(canvas);
    // The outline needs the four stored points; the text is drawn in any case.
    if (PointCount() >= 4)
        FillShapePolygon(canvas, OutlinePoints(GetZoomedCenter()), true);
    DrawShapeText(canvas);
}

void TMyEllipse::DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to)
{
    if (PointCount() < 4)
        return;
    const QPoint d = to - from;
    canvas.Polygon(OutlinePoints(Plus(GetZoomedCenter(), d.x(), d.y())));
}

void TMyEllipse::DrawCreateTrace(TCanvas& canvas, QPoint p1, QPoint p2)
{
    const TRect r = NormalizedRect(p1, p2);
    canvas.Ellipse(r.Left, r.Top, r.Right, r.Bottom);
}

// π·a·b with half the width and height as semi-axes. Example: width 20, height 10 give π·10·5 ≈
// 157.08.
double TMyEllipse::MeasuredArea() { return kPi * (GetWidth() / 2.0) * (GetHeight() / 2.0); }

// A group paints only its text.
void TMyGroup::Draw(TCanvas& canvas) { DrawShapeText(canvas); }

// ---------------------------------------------------------------------------------------------------
// TMyPolyLine and TMyPolygon

TMyPolyLine::TMyPolyLine(TMyCAD* owner) : TMyLine(owner) { SetArrowStyle(ANone); }

bool TMyPolyLine::IsComplete()
{
    const int n = PointCount();
    // A repeated final point, as a double click leaves, ends the polyline; the duplicate is
    // dropped. At least three points are needed, so the line keeps two points or more.
    if (n > 2 && S.Points[n - 1] == S.Points[n - 2]) {
        S.Points.pop_back();
        return true;
    }
    return false;
}

void TMyPolygon::Draw(TCanvas& canvas)
{
    ApplyShapePen(canvas);
    TArrPoint points;
    // Every point is drawn, including the last one, which IsCompleteAt sets equal to the first.
    for (int i = 0; i < PointCount(); ++i)
        points.push_back(ToPoint(GetZoomedHotPoint(i)));
    if (!points.empty())
        FillShapePolygon(canvas, points, true);
    DrawShapeText(canvas);
}

void TMyPolygon::DrawHotPoints(TCanvas& canvas)
{
    if (HotShowSetting())
        for (int i = 0; i + 1 < PointCount(); ++i)
            DrawHotPointMark(canvas, GetZoomedHotPoint(i));
    DrawInfoAnchorMark(canvas, ZoomPoint(S.InfoAnchor));
}

bool TMyPolygon::ContainsPoint(QPoint point)
{
    if (PointCount() < 3)
        return false;
    TArrPoint points;
    for (int i = 0; i < PointCount(); ++i)
        points.push_back(ToPoint(GetZoomedHotPoint(i)));
    return PolygonContains(points, point);
}

bool TMyPolygon::IsCompleteAt(Qt::MouseButton, QPoint point)
{
    const int n = PointCount();
    // The last point is the one being placed, so at least two fixed points must exist first.
    if (n <= 2)
        return false;
    const int h = HotSizeSetting();
    const auto near = [&](int i) {
        const QPoint p = ToPoint(GetZoomedHotPoint(i));
        return std::abs(point.x() - p.x()) < h && std::abs(point.y() - p.y()) < h;
    };
    // Completes when the mouse is within the hot size, strictly, of the first point or of the
    // previously placed point. The moving point then becomes a copy of the first so the outline
    // closes.
    if (!near(0) && !near(n - 2))
        return false;
    S.Points[n - 1] = S.Points[0];
    return true;
}

void TMyPolygon::ResizeByHotPoint(QPoint from, QPoint to)
{
    const int g = S.GrabbedHotPoint, last = PointCount() - 1;
    if (!IsValidPointIndex(g, S.Points))
        return;
    const QPoint d = to - from;
    MovePointBy(g, d.x(), d.y());
    // The first and last points are twins on a closed polygon, so moving either moves the other
    // too.
    if (last > 0 && g == 0)
        MovePointBy(last, d.x(), d.y());
    else if (last > 0 && g == last)
        MovePointBy(0, d.x(), d.y());
}

void TMyPolygon::DrawResizeTrace(TCanvas& canvas, QPoint from, QPoint to)
{
    const int g = S.GrabbedHotPoint, n = PointCount();
    if (!IsValidPointIndex(g, S.Points))
        return;
    TMyLine::DrawResizeTrace(canvas, from, to);
    const QPoint d = to - from;
    // The base trace covers the edges next to the grabbed index; for a twin, the edge at the other
    // end is drawn as well, from the shifted twin to point 1 or to point n-2.
    if (g == n - 1 && n > 1)
        DrawLineBetween(canvas, Plus(GetZoomedHotPoint(0), d.x(), d.y()), GetZoomedHotPoint(1));
    if (g == 0 && n > 1)
        DrawLineBetween(canvas, Plus(GetZoomedHotPoint(n - 1), d.x(), d.y()), GetZoomedHotPoint(n - 2));
}

// Counts the pixels a filled drawing of the rounded outline covers, edge pixels included by the
// one-pixel pen. Bounds with zero width or height give 0.
double TMyPolygon::PixelArea() const
{
    const TArrPoint points = Rounded(S.Points);
    if (points.size() < 3)
        return 0;
    int minX = points[0].x(), minY = points[0].y(), maxX = minX, maxY = minY;
    for (QPoint p : points) {
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    // int64 keeps w·h from overflowing for very wide outlines.
    const int64_t w = int64_t(maxX) - minX, h = int64_t(maxY) - minY;
    if (w <= 0 || h <= 0)
        return 0;
    if (w * h > kMaxCountedPixels) {
        // Too large to draw: the area enclosed by the outline.
        double twice = 0;
        // Shoelace sum over the edges, wrapping from the last point to the first; a closing
        // duplicate point adds zero. Example: (0,0), (10,0), (10,10), (0,10) sum to 200, so the
        // area is 100.
        for (size_t i = 0; i < points.size(); ++i) {
            const QPoint a = points[i], b = points[(i + 1) % points.size()];
            twice += double(a.x()) * b.y() - double(b.x()) * a.y();
        }
        return std::fabs(twice) / 2;
    }
    QImage img(int(w), int(h), QImage::Format_Grayscale8);
    // A black background means that only pixels painted white are counted.
    img.fill(0);
    {
        // The painter lives in its own scope so drawing is finished before the pixels are read.
        QPainter painter(&img);
        painter.translate(-minX, -minY);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::white);
        painter.drawPolygon(points.data(), int(points.size()), Qt::OddEvenFill);
    }
    int64_t count = 0;
    for (int y = 0; y < img.height(); ++y) {
        const uchar* row = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x)
            count += row[x] != 0;
    }
    return double(count);
}

void TMyPolygon::UpdateMeasureCaption() { S.Info = AreaCaption(*this, PixelArea()); }

// ---------------------------------------------------------------------------------------------------
// TMyElliArc

TMyElliArc::TMyElliArc(TMyCAD* owner) : TMyShape(owner) {}

void TMyElliArc::CopyShape(const TMyShape& source)
{
    TMyShape::CopyShape(source);
    // Arc settings are copied only from another arc, and copying onto itself is skipped.
    if (const auto* arc = dynamic_cast<const TMyElliArc*>(&source); arc && arc != this) {
        m_arcMode = arc->m_arcMode;
        m_arcStyle = arc->m_arcStyle;
    }
}

void TMyElliArc::AssignState(const TMyShape& other)
{
    TMyShape::AssignState(other);
    if (const auto* arc = dynamic_cast<const TMyElliArc*>(&other)) {
        m_arcMode = arc->m_arcMode;
        m_arcStyle = arc->m_arcStyle;
    }
}

bool TMyElliArc::ReadRecord(CadReader& in)
{
    if (!TMyShape::ReadRecord(in))
        return false;
    // Mode then style, in the order WriteRecord writes them after the base record; the result
    // reports whether the whole read succeeded.
    m_arcMode = static_cast<TArcMode>(in.ordinal(amEllipse));
    m_arcStyle = static_cast<TArcStyle>(in.ordinal(asSector));
    return in.ok();
}

void TMyElliArc::WriteRecord(CadWriter& out)
{
    TMyShape::WriteRecord(out);
    out.u8(m_arcMode);
    out.u8(m_arcStyle);
}

TMyPoint TMyElliArc::GetCenter()
{
    if (PointCount() < 3)
        return TMyShape::GetCenter();
    // The centre is the circumcentre of start, middle and end point.
    if (const auto c = Circumcentre(QPointF(S.Points[0].X, S.Points[0].Y), QPointF(S.Points[1].X, S.Points[1].Y),
                                    QPointF(S.Points[2].X, S.Points[2].Y)))
        return MakeMyPoint(c->x(), c->y());
    // On one line there is no circle: the middle of the points.
    return GetBoundsCorner(4);
}

TMyPoint TMyElliArc::GetZoomedCenter() { return Scaled(GetCenter(), Zoom()); }

int TMyElliArc::HotPointAt(QPoint point)
{
    S.GrabbedHotPoint = LastHotPointAt(point);
    return S.GrabbedHotPoint;
}

bool TMyElliArc::IsComplete()
{
    // A repeated click at the second or the third point is dropped and creation waits for a new
    // point; three points with the last two different complete the arc.
    const int n = PointCount();
    if (n == 2 && S.Points[0] == S.Points[1]) {
        S.Points.pop_back();
        return false;
    }
    if (n != 3)
        return false;
    if (S.Points[2] == S.Points[1]) {
        S.Points.pop_back();
        return false;
    }
    return true;
}

void TMyElliArc::FlipHorz()
{
    TMyShape::FlipHorz();
    // The base flip moves the points; the ends are then exchanged, and Conic treats its first and
    // last point differently, so this order matters.
    if (PointCount() >= 3)
        std::swap(S.Points[0], S.Points[2]);
}

void TMyElliArc::FlipVert()
{
    TMyShape::FlipVert();
    if (PointCount() >= 3)
        std::swap(S.Points[0], S.Points[2]);
}

void TMyElliArc::ResizeByHotPoint(QPoint from, QPoint to)
{
    const QPoint d = to - from;
    // Moves only the grabbed point by the screen drag offset, then recentres rotation on the
    // bounds.
    MovePointBy(S.GrabbedHotPoint, d.x(), d.y());
    S.RotationCenter = GetBoundsCorner(4);
}

std::array<QPoint, 3> TMyElliArc::ZoomedPoints(QPoint dragOffset, int moved)
{
    // Always returns three points: each missing one repeats the one before it, and with no points
    // all three stay (0,0). moved == -2 shifts every point by dragOffset; moved == i shifts only
    // point i.
    std::array<QPoint, 3> p{};
    const int n = std::min(3, PointCount());
    for (int i = 0; i < 3; ++i) {
        if (i < n) {
            TMyPoint z = GetZoomedHotPoint(i);
            if (moved == -2 || moved == i)
                z = Plus(z, dragOffset.x(), dragOffset.y());
            p[i] = ToPoint(z);
        } else if (i > 0) {
            p[i] = p[i - 1];
        }
    }
    return p;
}

TArrPoint TMyElliArc::CircleArc(QPoint p0, QPoint p1, QPoint p2)
{
    const auto centre = Circumcentre(p0, p1, p2);
    // Collinear points, or a middle equal to the end, give just the straight segment from start to
    // end.
    if (!centre || p1 == p2)
        return {p0, p2};
    const double cx = centre->x(), cy = centre->y();
    const double r = std::hypot(p0.x() - cx, p0.y() - cy);
    const double a0 = std::atan2(p0.y() - cy, p0.x() - cx);
    const double a1 = std::atan2(p2.y() - cy, p2.x() - cx);
    const double am = std::atan2(p1.y() - cy, p1.x() - cx);
    // The sweep goes from the start to the end through the middle point: clockwise on the screen
    // (growing angle) when that passes it, else the other way round.
    const auto ahead = [a0](double a) { return a < a0 ? a + 2 * kPi : a; };
    const bool clockwise = ahead(am) <= ahead(a1);
    const double span = clockwise ? ahead(a1) - a0 : 2 * kPi - (ahead(a1) - a0);
    // The step is the angle for a chord of about 25.4·s pixels, with s smaller on small radii.
    // Example: r=100 gives s=0.15 and step ≈ 0.0381 rad; a half circle gives span/step ≈ 82.5.
    const double s = r < 5.08 ? 0.015 : r < 7.62 ? 0.06 : r < 25.4 ? 0.075 : 0.15;
    const double step = 25.4 * s / r;
    int64_t n = Rnd(span / step + 0.5);
    // A zero count happens when start and end nearly coincide; a full turn is drawn then.
    if (n == 0)
        n = Rnd(6.28319 / step + 0.5);
    n = std::clamp<int64_t>(n, 1, kMaxArcPoints);
    const double delta = clockwise ? step : -step;
    TArrPoint points;
    points.reserve(size_t(n) + 1);
    for (int64_t k = 0; k <= n; ++k)
        points.push_back(QPoint(Rnd(cx + r * std::cos(a0 + k * delta)), Rnd(cy + r * std::sin(a0 + k * delta))));
    return points;
}

TArrPoint TMyElliArc::Conic(QPoint p0, QPoint p1, QPoint p2)
{
    // q(t) = (a·t² + b·t + p0)/(t² + 1) gives p0 at t=0 and p2 at t=1, since a + b + p0 = 2·p2.
    const QPointF a = QPointF(p0) - 2 * QPointF(p1) + 2 * QPointF(p2);
    const QPointF b = 2 * (QPointF(p1) - QPointF(p0));
    // The point count grows with the square root of |a|. Example: |a| = 100 gives sqrt(10000) =
    // 100 points.
    const int n = std::min(kMaxArcPoints, Rnd(std::sqrt(100 * std::hypot(a.x(), a.y()))));
    if (n <= 0)
        return {p0, p2};
    TArrPoint points{p0};
    for (int k = 1; k <= n + 1; ++k) {
        const double t = double(k) / n;
        const QPointF q = (a * t * t + b * t + QPointF(p0)) / (t * t + 1);
        points.push_back(QPoint(Rnd(q.x()), Rnd(q.y())));
    }
    points.push_back(p2);
    return points;
}

TArrPoint TMyElliArc::Outline(QPoint p0, QPoint p1, QPoint p2, bool) const
{
    TArrPoint points = m_arcMode == amCircle ? CircleArc(p0, p1, p2) : Conic(p0, p1, p2);
    if (points.empty())
        return points;
    // Chord joins the end straight back to the start; sector goes through the circumcentre first,
    // or behaves as chord when the points are collinear. asArc stays open.
    if (m_arcStyle == asChord) {
        points.push_back(points.front());
    } else if (m_arcStyle == asSector) {
        const auto centre = Circumcentre(p0, p1, p2);
        if (centre)
            points.push_back(QPoint(Rnd(centre->x()), Rnd(centre->y())));
        points.push_back(points.front());
    }
    return points;
}

void TMyElliArc::DrawOutline(TCanvas& canvas, const std::array<QPoint, 3>& p)
{
    canvas.Polyline(Outline(p[0], p[1], p[2], false));
}

void TMyElliArc::Draw(TCanvas& canvas)
{
    ApplyShapePen(canvas);
    if (PointCount() > 0) {
        const std::array<QPoint, 3> p = ZoomedPoints();
        const TArrPoint points = Outline(p[0], p[1], p[2], true);
        // Arcs are never filled; other styles are filled with the brush colour or bitmap, without
        // a pen. save/restore keeps the canvas painter state for the outline that follows.
        if (m_arcStyle != asArc && S.Brush.Style != bsClear && points.size() > 2) {
            QPainter& painter = canvas.Painter();
            painter.save();
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setPen(Qt::NoPen);
            painter.setBrush(S.Brush.Bitmap.isNull() ? QBrush(ToQColor(S.Brush.Color)) : QBrush(S.Brush.Bitmap));
            painter.drawPolygon(points.data(), int(points.size()), Qt::WindingFill);
            painter.restore();
        }
        // The outline uses a geometric pen from the shape's pen, and the previous one is put back
        // afterwards.
        const std::optional<TPen> previous = SelectGeometricPen(canvas, S.Pen.Color, S.Pen.Width, S.Pen.Style);
        canvas.Polyline(points);
        canvas.GeometricPen = previous;
    }
    DrawShapeText(canvas);
}

void TMyElliArc::DrawCreateTrace(TCanvas& canvas, QPoint, QPoint mouse)
{
    const int n = std::min(3, PointCount());
    if (n == 0)
        return;
    const std::array<QPoint, 3> p = ZoomedPoints();
    // Ellipse mode draws the curve live, using the mouse for the points not yet placed.
    if (m_arcMode == amEllipse) {
        DrawOutline(canvas, {p[0], n >= 2 ? p[1] : mouse, mouse});
        return;
    }
    // Circle mode marks the placed points and shows the arc only once two are fixed.
    for (int i = 0; i < n; ++i)
        DrawHotPointMark(canvas, ToMyPoint(p[i]));
    SetTracePen(canvas);
    if (n == 2)
        DrawOutline(canvas, {p[0], p[1], mouse});
}

void TMyElliArc::DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to) { DrawOutline(canvas, ZoomedPoints(to - from, -2)); }

void TMyElliArc::DrawRotateTrace(TCanvas& canvas, TMyPoint centre, double angle)
{
    std::array<QPoint, 3> p = ZoomedPoints();
    for (QPoint& q : p)
        q = ToPoint(RotatePoint(ToMyPoint(q), centre, angle));
    DrawOutline(canvas, p);
}

void TMyElliArc::DrawResizeTrace(TCanvas& canvas, QPoint from, QPoint to)
{
    DrawOutline(canvas, ZoomedPoints(to - from, S.GrabbedHotPoint));
}

void TMyElliArc::DrawHotPoints(TCanvas& canvas)
{
    if (HotShowSetting())
        for (int i = 0; i < PointCount(); ++i)
            DrawHotPointMark(canvas, GetZoomedHotPoint(i));
    DrawInfoAnchorMark(canvas, ZoomPoint(S.InfoAnchor));
}

QRectF TMyElliArc::PaintedBounds(TCanvas& canvas)
{
    QRectF box = TMyShape::PaintedBounds(canvas);
    if (PointCount() == 0)
        return box;
    const std::array<QPoint, 3> p = ZoomedPoints();
    const TArrPoint outline = Outline(p[0], p[1], p[2], true);
    if (outline.empty())
        return box;
    const QRectF arc = QRectF(QPolygon(QList<QPoint>(outline.begin(), outline.end())).boundingRect());
    // The curve can bulge outside the stored points, so its own bounds are added, widened by the
    // pen width (at least 1) plus 2 pixels.
    const double m = std::max(1, Pen().Width) + 2.0;
    return box.united(arc.adjusted(-m, -m, m, m));
}

bool TMyElliArc::ContainsPoint(QPoint point)
{
    if (PointCount() == 0)
        return false;
    const std::array<QPoint, 3> p = ZoomedPoints();
    // A hit is inside the triangle of the three points, or within 10 pixels of any outline
    // segment.
    if (PolygonContains({p[0], p[1], p[2]}, point))
        return true;
    const TArrPoint outline = Outline(p[0], p[1], p[2], false);
    for (size_t i = 0; i + 1 < outline.size(); ++i)
        if (DistanceToSegment(point, outline[i], outline[i + 1]) < 10)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------------

void RegisterClosedShapes()
{
    // Each name maps to a factory that creates that shape for the given owner.
    ShapeRegistry::Register("TMyRectangle", [](TMyCAD* o) { return std::make_unique<TMyRectangle>(o); });
    ShapeRegistry::Register("TMyEllipse", [](TMyCAD* o) { return std::make_unique<TMyEllipse>(o); });
    ShapeRegistry::Register("TMyGroup", [](TMyCAD* o) { return std::make_unique<TMyGroup>(o); });
    ShapeRegistry::Register("TMyCombine", [](TMyCAD* o) { return std::make_unique<TMyCombine>(o); });
    ShapeRegistry::Register("TMyPolyLine", [](TMyCAD* o) { return std::make_unique<TMyPolyLine>(o); });
    ShapeRegistry::Register("TMyPolygon", [](TMyCAD* o) { return std::make_unique<TMyPolygon>(o); });
    ShapeRegistry::Register("TMyElliArc", [](TMyCAD* o) { return std::make_unique<TMyElliArc>(o); });
}
