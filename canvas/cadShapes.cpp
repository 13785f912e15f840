// Unit cad: the shape base TMyShape and the line shape TMyLine.
#include "canvas/cad.h"
#include "canvas/cadPoints.h"

#include <QBuffer>
#include <QIODevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <algorithm>
#include <numbers>

namespace {
// Radians throughout: used for the quadrant offsets in RotationAngle, the horizontal mirror of the
// angle, the vertical case of the rule line's angle and the degree conversions for arrows and
// angle snapping.
constexpr double kPi = std::numbers::pi;

using CadPoints::InSquare;
using CadPoints::Plus;
using CadPoints::Scaled;

// Element i of a point list, or null when i is outside it.
TMyPoint* Slot(TArrMyPoint& list, int i) { return IsValidPointIndex(i, list) ? &list[i] : nullptr; }
}  // namespace

// ---------------------------------------------------------------------------------------------------
// TMyShape

TMyShape::TMyShape(TMyCAD* owner) : m_owner(owner)
{
    // Without an owner the shape keeps the State defaults for pen, brush, font and ResizeEnable;
    // every later use of m_owner in this unit is guarded, so an ownerless shape still works.
    if (owner) {
        S.Pen = owner->Pen();
        S.Brush = owner->Brush();
        S.Font = owner->Font();
        S.ResizeEnable = owner->ResizeEnable;
    }
    // The gradient picture starts empty; RebuildGradient fills it, and only when GradientStyle is
    // not gsNone.
    S.Gradient.Image = QImage();
}

TMyShape::~TMyShape() = default;

// Points are stored unzoomed; screen position is stored position times Zoom. Without an owner the
// zoom is 1, so both coincide.
double TMyShape::Zoom() const { return m_owner ? m_owner->Zoom() : 1.0; }
// Defaults without an owner: hot marks are shown and their half size is 4 pixels.
bool TMyShape::HotShowSetting() const { return m_owner ? m_owner->HotShow : true; }
int TMyShape::HotSizeSetting() const { return m_owner ? m_owner->HotSize : 4; }

// ReadRecord calls this before reading the caption, so there the caption read later replaces the
// one copied here.
void TMyShape::SetName(const QString& name)
{
    S.Name = name;
    // The caption follows the name only while it is empty, so a caption already set survives a
    // rename.
    if (S.Caption.isEmpty())
        S.Caption = name;
}

// The move is the screen difference between the two mouse positions.
void TMyShape::MoveByPoints(QPoint from, QPoint to) { MoveBy(to.x() - from.x(), to.y() - from.y()); }

void TMyShape::MoveBy(double dx, double dy)
{
    // A zero move returns at once and touches nothing.
    if (dx == 0 && dy == 0)
        return;
    const double z = Zoom();
    // Screen pixels become stored units by dividing by the zoom: at zoom 2 a drag of 10 pixels
    // moves every stored point by 5.
    const double sx = dx / z, sy = dy / z;
    for (TMyPoint& p : S.Points)
        p = Plus(p, sx, sy);
    for (TMyPoint& p : S.LinkPoints)
        p = Plus(p, sx, sy);
    // The rotation centre and the text anchor move with the points, so the shape keeps turning
    // about the same place on itself and its text stays with it (OffsetPoints leaves the centre
    // where it is).
    S.RotationCenter = Plus(S.RotationCenter, sx, sy);
    S.InfoAnchor = Plus(S.InfoAnchor, sx, sy);
}

// The base shape draws no trace while moving; TMyLine draws its segments.
void TMyShape::DrawMoveTrace(TCanvas&, QPoint, QPoint) {}

void TMyShape::ResetRotationCenter()
{
    // Corner 4 is the default branch of GetBoundsCorner, the middle of the points' axis-aligned
    // box.
    const TMyPoint c = GetBoundsCorner(4);
    S.RotationCenter = c;
    // The text anchor goes to the middle column, 10 stored units below the lowest point.
    S.InfoAnchor = MakeMyPoint(c.X, GetBottomRight().Y + 10.0);
}

void TMyShape::DrawHotPoints(TCanvas&) {}
void TMyShape::DrawCreateTrace(TCanvas&, QPoint, QPoint) {}

// Converts the rounded pixel distance between two screen points into the canvas's unit. Example:
// ratio 1, zoom 1, 96 pixels per inch, points 96 pixels apart give 1 inch, so in mm 25.4, shown as
// "    25.40 mm". At zoom 2 the same pixels are half as far in the drawing: 12.70 mm.
QString TMyShape::GetSizeText(QPoint p1, QPoint p2)
{
    const double ratio = m_owner ? m_owner->Ratio() : 1.0;
    const double ppi = m_owner ? m_owner->PixelsPerInch() : 96.0;
    const TUnits unit = m_owner ? m_owner->TheUNIT() : mm;
    // The canvas ratio is divided by the zoom because the distance is measured in screen pixels,
    // which grow with the zoom.
    const double r = ratio / Zoom();
    // The distance is rounded to whole pixels first, so measures step by one pixel's worth.
    const int d = RoundedDistance(ToMyPoint(p1), ToMyPoint(p2));
    const double i = d / ppi;
    double v = 0;
    QString suffix;
    switch (unit) {
    // For pixels, ppi cancels out: the value is r times the pixel distance.
    case pixel: v = r * i * ppi; suffix = QStringLiteral(" pixel(s)"); break;
    case mm: v = r * i * 25.4; suffix = QStringLiteral(" mm"); break;
    case cm: v = r * i * 25.4 / 10; suffix = QStringLiteral(" cm"); break;
    case dm: v = r * i * 25.4 / 100; suffix = QStringLiteral(" dm"); break;
    case m: v = r * i * 25.4 / 1000; suffix = QStringLiteral(" m"); break;
    case inch: v = r * i; suffix = QStringLiteral(" in"); break;
    }
    return CadPoints::MeasureText(v) + suffix;
}

// Defaults for a shape kind that overrides none of these: cross cursor, never complete, so
// creation ends only when IsCompleteAt is overridden.
Qt::CursorShape TMyShape::CursorAt(int, int) { return Qt::CrossCursor; }
bool TMyShape::IsComplete() { return false; }
bool TMyShape::IsCompleteAt(Qt::MouseButton, QPoint) { return IsComplete(); }

void TMyShape::RotateAround(TMyPoint centre, float angle)
{
    // A turn that is no number would leave no point a number.
    if (!std::isfinite(angle) || !std::isfinite(centre.X) || !std::isfinite(centre.Y))
        return;
    // Every point, the link points, the text anchor and the rotation centre turn about the given
    // centre; when that centre is the rotation centre itself it stays put.
    for (TMyPoint& p : S.Points)
        p = RotatePoint(p, centre, angle);
    for (TMyPoint& p : S.LinkPoints)
        p = RotatePoint(p, centre, angle);
    S.InfoAnchor = RotatePoint(S.InfoAnchor, centre, angle);
    S.RotationCenter = RotatePoint(S.RotationCenter, centre, angle);
    // The turn is added to the stored angle in double, brought back into range by NormalizeAngle
    // and stored as float.
    double a = double(S.Angle) + angle;
    NormalizeAngle(a);
    S.Angle = static_cast<float>(a);
}

void TMyShape::DrawRotateTrace(TCanvas&, TMyPoint, double) {}
void TMyShape::ResizeByHotPoint(QPoint, QPoint) {}
void TMyShape::DrawResizeTrace(TCanvas&, QPoint, QPoint) {}
// AddPoint takes a screen point; AppendPoint divides it by the zoom before storing.
void TMyShape::AddPoint(QPoint point) { AppendPoint(ToMyPoint(point)); }

void TMyShape::CopyShape(const TMyShape& source)
{
    // Copying onto itself is a no-op.
    if (&source == this)
        return;
    const State& o = source.S;
    S.Tag = o.Tag;
    S.Caption = o.Caption;
    S.Id = o.Id;
    S.LayerId = o.LayerId;
    // The copy never starts with a grabbed hot point, so it is not in the middle of a resize.
    S.GrabbedHotPoint = -1;
    S.Gradient = o.Gradient;
    S.ColorBegin = o.ColorBegin;
    S.ColorEnd = o.ColorEnd;
    S.GradientStyle = o.GradientStyle;
    S.IsFlipHorz = o.IsFlipHorz;
    S.IsFlipVert = o.IsFlipVert;
    S.Locked = o.Locked;
    S.Info = o.Info;
    S.Pen = o.Pen;
    S.Brush = o.Brush;
    S.Font = o.Font;
    // Name, Visible and CaptionShow are not among the fields taken; the target keeps its own.
    S.Points = o.Points;
    S.LinkPoints = o.LinkPoints;
    S.ListIndex = o.ListIndex;
    S.Members = o.Members;
    S.LinkLines = o.LinkLines;
    S.GroupIndex = o.GroupIndex;
    S.Angle = o.Angle;
    // The rotation centre is not copied but recomputed as the middle of the points just taken, so
    // this must come after the points are assigned.
    S.RotationCenter = GetBoundsCorner(4);
    S.InfoAnchor = o.InfoAnchor;
    S.UserData.Assign(o.UserData);
    S.MultiInfo = o.MultiInfo;
    S.MultiInfoAlignment = o.MultiInfoAlignment;
}

// Copies the source's look and geometry but keeps this shape's place in the list, its group,
// members, link lines and multi-line text: these are saved first and written back after CopyShape.
void TMyShape::CopyShapeWithoutLinks(const TMyShape& source)
{
    if (&source == this)
        return;
    const int listIndex = S.ListIndex, groupIndex = S.GroupIndex;
    const TMyShapeNo members = S.Members, links = S.LinkLines;
    const QStringList multiInfo = S.MultiInfo;
    const TAlignment alignment = S.MultiInfoAlignment;
    CopyShape(source);
    S.ListIndex = listIndex;
    S.GroupIndex = groupIndex;
    S.Members = members;
    S.LinkLines = links;
    S.MultiInfo = multiInfo;
    S.MultiInfoAlignment = alignment;
}

// The base shape draws only its text; kinds with an outline override this.
void TMyShape::Draw(TCanvas& canvas) { DrawShapeText(canvas); }

TMyShape* TMyShape::TopGroupOrSelf()
{
    // A group member with an owner that finds its topmost group answers with that group; otherwise
    // the shape itself. FlipCentre and SetAngle use it so a member flips and turns about the whole
    // group's centre.
    if (m_owner && IsGroupMember())
        if (TMyShape* top = m_owner->TopGroupOf(this))
            return top;
    return this;
}

TMyPoint TMyShape::FlipCentre() { return TopGroupOrSelf()->GetCenter(); }

void TMyShape::Mirror(bool horizontal)
{
    // Each coordinate is reflected about the group's or shape's centre: with centre X 50, a point
    // at X 20 goes to 80.
    const TMyPoint c = FlipCentre();
    const auto mirror = [&](TMyPoint& p) {
        if (horizontal)
            p.X = static_cast<float>(2.0 * c.X - p.X);
        else
            p.Y = static_cast<float>(2.0 * c.Y - p.Y);
    };
    for (TMyPoint& p : S.Points)
        mirror(p);
    for (TMyPoint& p : S.LinkPoints)
        mirror(p);
    mirror(S.RotationCenter);
    mirror(S.InfoAnchor);
    // A horizontal mirror turns angle a into pi minus a, a vertical one into minus a; an unrotated
    // shape keeps angle 0 in both cases.
    if (S.Angle != 0)
        S.Angle = static_cast<float>(horizontal ? kPi - S.Angle : -S.Angle);
    // The flag toggles, so two flips the same way return the shape and its flag to where they
    // were.
    bool& flag = horizontal ? S.IsFlipHorz : S.IsFlipVert;
    flag = !flag;
    // The canvas is asked to repaint.
    if (m_owner)
        m_owner->update();
}

void TMyShape::FlipHorz() { Mirror(true); }
void TMyShape::FlipVert() { Mirror(false); }

// This is the stored rotation centre, not a centre freshly computed from the points.
TMyPoint TMyShape::GetCenter() { return S.RotationCenter; }
TMyPoint TMyShape::GetZoomedCenter() { return Scaled(GetCenter(), Zoom()); }
void TMyShape::UpdateMeasureCaption() {}
// An index outside the points gives a default-constructed point instead of failing.
TMyPoint TMyShape::GetHotPoint(int i) { return IsValidPointIndex(i, S.Points) ? S.Points[i] : TMyPoint{}; }
// The base shape has no hot point to grab.
int TMyShape::HotPointAt(QPoint) { return -1; }

// All points are tested and the highest index whose square holds the point wins. With half size 4
// and a mark at (100,100), x from 96 to 103 and y from 96 to 103 hit.
int TMyShape::LastHotPointAt(QPoint point)
{
    int hit = -1;
    const int h = HotSizeSetting();
    for (int i = 0; i < PointCount(); ++i)
        if (InSquare(ToPoint(GetZoomedHotPoint(i)), h, point))
            hit = i;
    return hit;
}
bool TMyShape::ContainsPoint(QPoint) { return false; }

// Points ---------------------------------------------------------------------------------------------

TMyPoint TMyShape::GetZoomedHotPoint(int i) { return Scaled(GetHotPoint(i), Zoom()); }
// The argument is in screen coordinates; it is stored divided by the zoom.
void TMyShape::AppendPoint(TMyPoint zoomed) { S.Points.push_back(Scaled(zoomed, 1.0 / Zoom())); }

void TMyShape::SetPoint(int i, TMyPoint p)
{
    // Out-of-range indices are ignored silently.
    if (TMyPoint* slot = Slot(S.Points, i))
        *slot = p;
}
void TMyShape::SetPointZoomed(int i, TMyPoint p) { SetPoint(i, Scaled(p, 1.0 / Zoom())); }
void TMyShape::SetPointX(int i, float x)
{
    if (TMyPoint* slot = Slot(S.Points, i))
        slot->X = x;
}
void TMyShape::SetPointY(int i, float y)
{
    if (TMyPoint* slot = Slot(S.Points, i))
        slot->Y = y;
}
// The move is in screen units and is divided by the zoom, as in MoveBy.
void TMyShape::MovePointBy(int i, double dx, double dy)
{
    if (TMyPoint* slot = Slot(S.Points, i))
        *slot = Plus(*slot, dx / Zoom(), dy / Zoom());
}

// Returns false, changing nothing, when i is not a valid point index.
bool TMyShape::RemovePointAt(int i)
{
    if (!IsValidPointIndex(i, S.Points))
        return false;
    DeleteMyPoint(i, S.Points);
    return true;
}

// Applies f to the points, link points, rotation centre and text anchor alike, so a transform
// keeps them in step.
void TMyShape::TransformAll(const std::function<TMyPoint(TMyPoint)>& f)
{
    for (TMyPoint& p : S.Points)
        p = f(p);
    for (TMyPoint& p : S.LinkPoints)
        p = f(p);
    S.RotationCenter = f(S.RotationCenter);
    S.InfoAnchor = f(S.InfoAnchor);
}

// The offset is in stored units, not divided by the zoom, and the rotation centre is not moved,
// unlike MoveBy and TransformAll.
void TMyShape::OffsetPoints(float dx, float dy)
{
    for (TMyPoint& p : S.Points)
        p = Plus(p, dx, dy);
    for (TMyPoint& p : S.LinkPoints)
        p = Plus(p, dx, dy);
    S.InfoAnchor = Plus(S.InfoAnchor, dx, dy);
}

// The corners are those of the axis-aligned box of the current (possibly turned) points; link
// points do not count.
TMyPoint TMyShape::GetTopLeft() const
{
    const TMyBounds b = MyPointsBounds(S.Points);
    return {b.Left, b.Top};
}
TMyPoint TMyShape::GetTopRight() const
{
    const TMyBounds b = MyPointsBounds(S.Points);
    return {b.Right, b.Top};
}
TMyPoint TMyShape::GetBottomRight() const
{
    const TMyBounds b = MyPointsBounds(S.Points);
    return {b.Right, b.Bottom};
}
TMyPoint TMyShape::GetBottomLeft() const
{
    const TMyBounds b = MyPointsBounds(S.Points);
    return {b.Left, b.Bottom};
}

// k 0 to 3 are the corners clockwise from top-left; any other k gives the middle. Differences are
// taken in double: Left 10 and Right 30 give X 20.
TMyPoint TMyShape::GetBoundsCorner(int k) const
{
    switch (k) {
    case 0: return GetTopLeft();
    case 1: return GetTopRight();
    case 2: return GetBottomRight();
    case 3: return GetBottomLeft();
    default: {
        const TMyPoint tl = GetTopLeft(), br = GetBottomRight();
        return MakeMyPoint(tl.X + (double(br.X) - tl.X) / 2, tl.Y + (double(br.Y) - tl.Y) / 2);
    }
    }
}

// The axis-aligned extent of the turned points; GetWidth gives the shape's own width instead.
float TMyShape::BoundsWidth() const
{
    const TMyBounds b = MyPointsBounds(S.Points);
    return std::fabs(b.Right - b.Left);
}
float TMyShape::BoundsHeight() const
{
    const TMyBounds b = MyPointsBounds(S.Points);
    return std::fabs(b.Bottom - b.Top);
}

namespace {
// Turns every point back by the shape's angle about centre and takes the box of the result, giving
// the extent the shape has unturned. A 10-by-10 square turned 45 degrees has an axis-aligned box
// about 14.14 wide, but this box is 10 wide.
TMyBounds UnrotatedBounds(TMyShape& shape, TMyPoint centre)
{
    // Turning by 0 gives every point back exactly; it is left out.
    const double a = shape.Angle();
    TArrMyPoint turned;
    turned.reserve(shape.PointCount());
    for (int i = 0; i < shape.PointCount(); ++i)
        turned.push_back(a == 0 ? shape.GetHotPoint(i) : RotatePoint(shape.GetHotPoint(i), centre, -a));
    return MyPointsBounds(turned);
}
}  // namespace

float TMyShape::GetWidth()
{
    const TMyBounds b = UnrotatedBounds(*this, S.RotationCenter);
    // The width is rounded to a whole number of stored units.
    return static_cast<float>(Rnd(double(b.Right) - b.Left));
}
float TMyShape::GetHeight()
{
    const TMyBounds b = UnrotatedBounds(*this, S.RotationCenter);
    return static_cast<float>(Rnd(double(b.Bottom) - b.Top));
}

// Link points -----------------------------------------------------------------------------------------

TMyPoint TMyShape::GetLinkPoint(int i) const { return IsValidPointIndex(i, S.LinkPoints) ? S.LinkPoints[i] : TMyPoint{}; }
// Link points, like hot points, are stored unzoomed and scaled for the screen.
TMyPoint TMyShape::GetZoomedLinkPoint(int i) const { return Scaled(GetLinkPoint(i), Zoom()); }
void TMyShape::SetLinkPoint(int i, TMyPoint p)
{
    if (TMyPoint* slot = Slot(S.LinkPoints, i))
        *slot = p;
}
void TMyShape::SetLinkPointX(int i, float x)
{
    if (TMyPoint* slot = Slot(S.LinkPoints, i))
        slot->X = x;
}
void TMyShape::SetLinkPointY(int i, float y)
{
    if (TMyPoint* slot = Slot(S.LinkPoints, i))
        slot->Y = y;
}
void TMyShape::MoveLinkPointBy(int i, double dx, double dy)
{
    if (TMyPoint* slot = Slot(S.LinkPoints, i))
        *slot = Plus(*slot, dx / Zoom(), dy / Zoom());
}

// Unlike LastHotPointAt, the first hit wins, and the square has a fixed half size of 5 pixels
// rather than the hot size setting.
int TMyShape::LinkPointAt(QPoint point)
{
    int hit = -1;
    for (int i = 0; i < LinkPointCount() && hit < 0; ++i)
        if (InSquare(ToPoint(GetZoomedLinkPoint(i)), 5, point))
            hit = i;
    // The canvas keeps the one highlighted link point; the mark follows it at the next paint.
    if (m_owner) {
        if (hit >= 0) {
            // The highlight is set only when it changes, so moving within the same mark does not
            // set it again.
            if (m_owner->HighlightShape() != this || m_owner->HighlightIndex() != hit)
                m_owner->SetHighlight(this, hit);
        } else if (m_owner->HighlightShape()) {
            // With no hit, any highlight is cleared, even one held by another shape.
            m_owner->SetHighlight(nullptr, -1);
        }
    }
    return hit;
}

// Finds the side of the shape's box nearest to p (in zoomed coordinates) and returns a point 25
// zoomed units beyond that side on p's row or column. Example at zoom 1, box 0..100 by 0..50, p
// (10,25): distances 10, 90, 25, 25 pick the left side, giving (-25,25).
TMyPoint TMyShape::PointOutsideShape(TMyPoint p)
{
    TMyBounds zb{};
    if (m_owner) {
        zb = m_owner->GetZoomedShapesBounds({this});
    } else {
        zb = MyPointsBounds(S.Points);
    }
    const double left = Rnd(zb.Left), top = Rnd(zb.Top), right = Rnd(zb.Right), bottom = Rnd(zb.Bottom);
    const double d[4] = {p.X - left, right - p.X, p.Y - top, bottom - p.Y};
    int side = 0;
    // Sides are compared in the order left, right, top, bottom, and with <= a tie goes to the
    // later side.
    for (int k = 1; k < 4; ++k)
        if (d[k] <= d[side])
            side = k;
    const double leg = 25 * Zoom();
    switch (side) {
    case 0: return MakeMyPoint(left - leg, p.Y);
    case 1: return MakeMyPoint(right + leg, p.Y);
    case 2: return MakeMyPoint(p.X, top - leg);
    default: return MakeMyPoint(p.X, bottom + leg);
    }
}

void TMyShape::AttachLinkLine(uint32_t n)
{
    // A link line number is added at most once.
    if (std::find(S.LinkLines.begin(), S.LinkLines.end(), n) == S.LinkLines.end())
        S.LinkLines.push_back(n);
}

void TMyShape::DetachLinkLine(int n)
{
    // Negative numbers are ignored.
    if (n < 0)
        return;
    // The search runs backwards, so only the last occurrence is removed; std::next(it).base()
    // turns the reverse iterator into a forward one pointing at that same element.
    const auto it = std::find(S.LinkLines.rbegin(), S.LinkLines.rend(), uint32_t(n));
    if (it != S.LinkLines.rend())
        S.LinkLines.erase(std::next(it).base());
}

// Texts and marks -------------------------------------------------------------------------------------

std::vector<std::pair<QString, QPoint>> TMyShape::ShapeTextLayout(const std::function<QSize(const QString&)>& extent)
{
    std::vector<std::pair<QString, QPoint>> lines;
    // A hidden caption lays out no lines at all.
    if (!S.CaptionShow)
        return lines;
    const QPoint a = ToPoint(Scaled(S.InfoAnchor, Zoom()));
    // A single-line Info takes precedence over MultiInfo and is centred on the zoomed text anchor.
    if (!S.Info.isEmpty()) {
        const QSize e = extent(S.Info);
        lines.push_back({S.Info, QPoint(Rnd(a.x() - e.width() / 2.0), Rnd(a.y() - e.height() / 2.0))});
        return lines;
    }
    if (S.MultiInfo.isEmpty())
        return lines;
    // The block is as wide as its widest line and as tall as the sum of the line heights, and is
    // centred on the anchor.
    std::vector<QSize> sizes;
    int w = 0, h = 0;
    for (const QString& line : S.MultiInfo) {
        sizes.push_back(extent(line));
        w = std::max(w, sizes.back().width());
        h += sizes.back().height();
    }
    // Every line advances by the last line's height, not its own.
    const int step = sizes.back().height();
    const int x0 = Rnd(a.x() - w / 2.0);
    int y = Rnd(a.y() - h / 2.0);
    for (int i = 0; i < S.MultiInfo.size(); ++i) {
        int x = x0;
        if (S.MultiInfoAlignment == taRightJustify)
            x = x0 + w - sizes[i].width();
        else if (S.MultiInfoAlignment == taCenter)
            x = x0 + Rnd((w - sizes[i].width()) / 2.0);
        lines.push_back({S.MultiInfo[i], QPoint(x, y)});
        y += step;
    }
    return lines;
}

void TMyShape::DrawShapeText(TCanvas& canvas)
{
    // While the canvas defers shape text, nothing is drawn here; DrawTextLayer draws it later.
    if (canvas.DeferShapeText)
        return;
    const double z = Zoom();
    // Text is measured and drawn with angle 0, so it stays level whatever the shape's angle.
    const auto lines = ShapeTextLayout(
        [&](const QString& t) { return TMyCAD::TextExtentRotated(this, canvas, t, S.Font, 0, z); });
    for (const auto& [text, pos] : lines)
        TMyCAD::TextOutRotated(this, canvas, pos.x(), pos.y(), text, S.Font, 0, z);
}

void TMyShape::DrawTextLayer(TCanvas& canvas)
{
    // The defer flag is cleared only for this call, so DrawShapeText draws, and then put back as
    // it was.
    const bool deferred = canvas.DeferShapeText;
    canvas.DeferShapeText = false;
    if (ShowsInfoText()) {
        ApplyShapePen(canvas);
        DrawShapeText(canvas);
    }
    // Link point marks are drawn in this layer whether or not the text is shown.
    DrawLinkPoints(canvas);
    canvas.DeferShapeText = deferred;
}

QRectF TMyShape::PaintedBounds(TCanvas& canvas)
{
    const double z = Zoom();
    QRectF box;
    // The first rectangle starts the box; later ones are united with it.
    const auto add = [&box](const QRectF& r) { box = box.isNull() ? r : box.united(r); };
    if (!S.Points.empty()) {
        const TMyBounds b = MyPointsBounds(S.Points);
        // The pen reaches beyond the outline by half its width (more at a mitred corner).
        const double m = std::max(1, S.Pen.Width) + 2.0;
        add(QRectF(QPointF(b.Left * z - m, b.Top * z - m), QPointF(b.Right * z + m, b.Bottom * z + m)));
    }
    for (const TMyPoint& p : S.LinkPoints)
        add(QRectF(p.X * z - 4, p.Y * z - 4, 8, 8));
    if (ShowsInfoText()) {
        // The layout measures each line once, in order: its sizes are the lines' extents.
        std::vector<QSize> sizes;
        const auto lines = ShapeTextLayout([&](const QString& t) {
            return sizes.emplace_back(TMyCAD::TextExtentRotated(this, canvas, t, S.Font, 0, z));
        });
        for (std::size_t i = 0; i < lines.size(); ++i)
            add(QRectF(lines[i].second, sizes[i]).adjusted(-2, -2, 2, 2));
    }
    return box;
}

void TMyShape::DrawLinkPoints(TCanvas& canvas)
{
    // Link marks are hidden when hot marks are off or when the canvas hides link marks.
    if (!HotShowSetting() || (m_owner && !m_owner->ShowHotLink))
        return;
    for (int i = 0; i < LinkPointCount(); ++i) {
        const TMyPoint p = GetZoomedLinkPoint(i);
        // The mark pen is set up for each point and then given copy mode and blue.
        SetMarkPen(canvas);
        canvas.Pen.Mode = pmCopy;
        canvas.Pen.Color = clBlue;
        // Each mark is a cross of two diagonals 5 pixels across, centred on the zoomed link point.
        DrawLineBetween(canvas, Plus(p, -2.5, -2.5), Plus(p, 2.5, 2.5));
        DrawLineBetween(canvas, Plus(p, 2.5, -2.5), Plus(p, -2.5, 2.5));
    }
}

void TMyShape::DrawLinkPointHighlight(TCanvas& canvas, TMyPoint p)
{
    // A locked shape shows no highlight.
    if (S.Locked)
        return;
    SetMarkPen(canvas);
    canvas.Pen.Width = 2;
    canvas.Pen.Color = clRed;
    // In not-xor mode drawing the same square a second time restores the pixels beneath, so the
    // highlight can be taken off by drawing it again.
    canvas.Pen.Mode = pmNotXor;
    canvas.Brush.Style = bsClear;
    canvas.Rectangle(Rnd(p.X - 5), Rnd(p.Y - 5), Rnd(p.X + 5), Rnd(p.Y + 5));
}

void TMyShape::DrawHotPointMark(TCanvas& canvas, TMyPoint p)
{
    if (!HotShowSetting())
        return;
    const int hotSize = HotSizeSetting();
    // Group members get half-size marks, by integer division: hot size 5 gives 2.
    const double h = IsGroupMember() ? hotSize / 2 : hotSize;
    const auto square = [&] { canvas.Rectangle(Rnd(p.X - h), Rnd(p.Y - h), Rnd(p.X + h), Rnd(p.Y + h)); };
    // A locked shape shows only the locked-pen square, in every mouse mode.
    if (S.Locked) {
        SetLockedMarkPen(canvas);
        square();
        return;
    }
    SetMarkPen(canvas);
    const uint8_t mode = m_owner ? m_owner->MouseModeValue() : uint8_t(MouseMode::Selecting);
    // Outside the rotate modes the mark is a square; in them, when rotation is enabled, ordinary
    // shapes get a full-size circle and group members a square. With rotation disabled nothing is
    // drawn in those modes. Without an owner the mode counts as selecting.
    if (mode != MouseMode::RotateSelecting && mode != MouseMode::Rotating) {
        square();
    } else if (!m_owner || m_owner->RotateEnable) {
        if (IsGroupMember())
            square();
        else
            canvas.Ellipse(Rnd(p.X - hotSize), Rnd(p.Y - hotSize), Rnd(p.X + hotSize), Rnd(p.Y + hotSize));
    }
}

void TMyShape::DrawInfoAnchorMark(TCanvas& canvas, TMyPoint p)
{
    // TMyText shapes and shapes with no text get no anchor mark; the others get a diamond of half
    // size h.
    if (ClassName() == QLatin1String("TMyText") || (S.Info.isEmpty() && S.MultiInfo.isEmpty()))
        return;
    const int h = HotSizeSetting();
    canvas.Polygon({QPoint(Rnd(p.X - h), Rnd(p.Y)), QPoint(Rnd(p.X), Rnd(p.Y - h)), QPoint(Rnd(p.X + h), Rnd(p.Y)),
                    QPoint(Rnd(p.X), Rnd(p.Y + h))});
}

bool TMyShape::InfoTextAt(QPoint point)
{
    // The text anchor is grabbed within the hot square around its zoomed position.
    return InSquare(ToPoint(Scaled(S.InfoAnchor, Zoom())), HotSizeSetting(), point);
}

void TMyShape::ApplyShapePen(TCanvas& canvas)
{
    // The brush picture is always cleared first.
    canvas.Brush.Bitmap = QImage();
    // On screen the shape's pen and brush are taken as they are.
    if (!canvas.IsPrinter()) {
        canvas.Pen.Color = S.Pen.Color;
        canvas.Pen.Style = S.Pen.Style;
        canvas.Pen.Width = S.Pen.Width;
        canvas.Pen.Mode = pmCopy;
        canvas.Brush.Color = S.Brush.Color;
        canvas.Brush.Style = S.Brush.Style;
        return;
    }
    canvas.Brush.Style = S.Brush.Style;
    if (PrinterIsMonochrome()) {
        const auto grey = [](TColor c) {
            c = ColorToRGB(c);
            // A monochrome printer gets the average of the colour's three low bytes repeated in
            // each byte: 0x0000FF gives 255/3 = 85, so 0x555555.
            const int g = ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3;
            return TColor(g | (g << 8) | (g << 16));
        };
        canvas.Pen.Color = grey(S.Pen.Color);
        canvas.Brush.Color = grey(S.Brush.Color);
    } else {
        canvas.Pen.Color = S.Pen.Color;
        canvas.Brush.Color = S.Brush.Color;
    }
    if (S.Brush.Style == bsClear)
        canvas.Brush.Style = bsClear;
    canvas.Pen.Style = S.Pen.Style;
    canvas.Pen.Width = S.Pen.Width;
    canvas.Pen.Mode = pmCopy;
}

// Returns the canvas's previous geometric pen so the caller can put it back. When IsWinNT is false
// nothing changes, but the previous pen is still returned.
std::optional<TPen> TMyShape::SelectGeometricPen(TCanvas& canvas, TColor color, int width, TPenStyle style)
{
    const std::optional<TPen> previous = canvas.GeometricPen;
    if (!IsWinNT())
        return previous;
    // On a printer the width is scaled by the zoom and kept at least 1: width 2 at zoom 1.5 gives
    // 3. On screen the width is used as given.
    const int w = canvas.IsPrinter() ? std::max(1, Rnd(Zoom() * width)) : width;
    canvas.GeometricPen = TPen{color, canvas.Pen.Mode, style, w};
    return previous;
}

void TMyShape::ApplyArrowPen(TCanvas& canvas)
{
    canvas.Font = S.Font;
    canvas.Pen.Color = S.Pen.Color;
    canvas.Pen.Style = S.Pen.Style;
    canvas.Pen.Width = S.Pen.Width;
    canvas.Pen.Mode = pmCopy;
    canvas.Brush.Bitmap = QImage();
    canvas.Brush.Style = bsSolid;
    // The brush is solid in the pen colour, so arrowheads are filled in the line's colour.
    canvas.Brush.Color = S.Pen.Color;
}

// Paints in three steps: the gradient clipped to the outline, then the brush fill over it, then
// the closed outline; fills happen only when filled is set and there are points.
void TMyShape::FillShapePolygon(TCanvas& canvas, const TArrPoint& points, bool filled)
{
    QPainter& painter = canvas.Painter();
    const int n = static_cast<int>(points.size());
    if (filled && n > 0) {
        if (S.GradientStyle != gsNone) {
            // The gradient is clipped to the outline (winding rule), to the part of it that can show:
            // the outline zoomed far runs over millions of pixel rows, which a region of it would
            // go through one by one. The outline is cut a few pixels outside the painted area, so its
            // cut does not show.
            const QRect view = PaintableRect(painter);
            const QPolygon polygon = PolygonClippedTo(QPolygon(QList<QPoint>(points.begin(), points.end())),
                                                      view.adjusted(-64, -64, 64, 64));
            const double z = Zoom();
            // The picture is the shape's own, unturned size, zoomed.
            const int w = Rnd(z * GetWidth()), h = Rnd(z * GetHeight());
            const double a = -double(S.Angle);
            TMyPoint topLeft = GetTopLeft();
            // For a polygon, the picture's top-left is that of the box around its unturned box
            // turned forward, not that of its points, whose box can be smaller.
            if (ClassName() == QLatin1String("TMyPolygon")) {
                TArrMyPoint back;
                for (int i = 0; i < PointCount(); ++i)
                    back.push_back(RotatePoint(GetHotPoint(i), S.RotationCenter, -double(S.Angle)));
                const TMyBounds b = MyPointsBounds(back);
                TArrMyPoint corners{{b.Left, b.Top}, {b.Right, b.Top}, {b.Right, b.Bottom}, {b.Left, b.Bottom}};
                for (TMyPoint& c : corners)
                    c = RotatePoint(c, S.RotationCenter, S.Angle);
                const TMyBounds turned = MyPointsBounds(corners);
                topLeft = {turned.Left, turned.Top};
            }
            // Of the turned picture (at full size from its top-left corner) only the part that can show
            // is made: the view within the outline's box. (In floating point: the picture's far corner
            // may lie beyond the integer range.)
            const QPoint at = ToPoint(Scaled(topLeft, z));
            const QSize full = RotatedStretchedSize(w, h, a);
            const QRect part = QRectF(view)
                                   .intersected(QRectF(polygon.boundingRect()))
                                   .intersected(QRectF(at.x(), at.y(), full.width(), full.height()))
                                   .toAlignedRect();
            if (!polygon.isEmpty() && !part.isEmpty()) {
                painter.save();
                // The outline clip is combined with any clipping already set rather than replacing
                // it.
                painter.setClipRegion(QRegion(polygon, Qt::WindingFill), painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                // The part's offset within the full picture is computed in 64 bits, since the
                // picture may start far outside the integer range of the view.
                const QRect inPicture(int(qint64(part.x()) - at.x()), int(qint64(part.y()) - at.y()), part.width(), part.height());
                painter.drawImage(part.topLeft(), RotatedStretchedPart(S.Gradient.Image, w, h, a, inPicture));
                painter.restore();
            }
        }
        // The brush fills only when neither the shape's nor the canvas's brush style is clear; a
        // brush picture, when set, is used instead of the colour.
        if (S.Brush.Style != bsClear && canvas.Brush.Style != bsClear) {
            painter.save();
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setPen(Qt::NoPen);
            painter.setBrush(S.Brush.Bitmap.isNull() ? QBrush(ToQColor(canvas.Brush.Color)) : QBrush(S.Brush.Bitmap));
            painter.drawPolygon(points.data(), n, Qt::WindingFill);
            painter.restore();
        }
    }
    // The outline, closed.
    const std::optional<TPen> previous = SelectGeometricPen(canvas, S.Pen.Color, S.Pen.Width, S.Pen.Style);
    // The outline is stroked with the brush cleared so canvas.Polygon does not fill; the brush and
    // the previous geometric pen are then put back.
    const TBrush brush = canvas.Brush;
    canvas.Brush.Style = bsClear;
    canvas.Polygon(points);
    canvas.Brush = brush;
    canvas.GeometricPen = previous;
}

TMyPoint TMyShape::ZoomPoint(TMyPoint p) const { return Scaled(p, Zoom()); }

// Gives the turn from the direction of a to that of b as seen from c, each direction taken in 0 to
// 2 pi. Example: c (0,0), a (1,0) gives 0 and b (0,1) gives pi/2, so the result is pi/2. It can be
// negative.
double TMyShape::RotationAngle(TMyPoint a, TMyPoint b, TMyPoint c, bool)
{
    const auto direction = [&](TMyPoint p) {
        const double dx = double(p.X) - c.X, dy = double(p.Y) - c.Y;
        // On a vertical ray: down the y axis gives pi/2, up it 3pi/2; the centre itself gives 0.
        if (dx == 0)
            return dy > 0 ? kPi / 2 : (dy < 0 ? 3 * kPi / 2 : 0.0);
        const double t = std::atan(dy / dx);
        // Left of the centre, atan's result is shifted by pi; right of it and above, 2 pi minus
        // its size.
        if (dx < 0)
            return t + kPi;
        if (dy < 0)
            return 2 * kPi - std::fabs(t);
        return t;
    };
    double result = direction(b) - direction(a);
    const int step = m_owner ? m_owner->RotateConstraintDegree() : 0;
    // A step snaps the turn to whole steps in degrees: step 15 and 0.3 rad (17.19 degrees) give
    // 1.15 steps, rounded to 1, so 15 degrees, 0.2618 rad.
    if (step > 0) {
        const int k = Rnd(result * 180 / kPi / step);
        result = k * step * kPi / 180;
    }
    return result;
}

// Properties --------------------------------------------------------------------------------------------

void TMyShape::SetAngle(float value)
{
    // A value that is not finite is ignored.
    if (!std::isfinite(value))
        return;
    // A shape without points just stores the angle.
    if (S.Points.empty()) {
        S.Angle = value;
        return;
    }
    // Otherwise the value goes on as a turn about the group's or shape's centre: without an owner
    // RotateAround adds it to the current angle, and a locked shape does not turn.
    const TMyPoint centre = TopGroupOrSelf()->GetCenter();
    if (m_owner)
        m_owner->RotateShapeTree(this, centre, value);
    else if (!S.Locked)
        RotateAround(centre, value);
}

void TMyShape::RebuildGradient()
{
    // With no gradient style the old picture is left as it is.
    if (S.GradientStyle == gsNone)
        return;
    BuildGradient(S.Gradient, S.GradientStyle, S.ColorBegin, S.ColorEnd);
    // The new picture is mirrored to match the shape's flip flags.
    MirrorBitmap(S.Gradient, S.IsFlipHorz, S.IsFlipVert);
}

void TMyShape::ChangeGradientColour(TColor& field, TColor c)
{
    // An unchanged colour does nothing; otherwise the gradient is rebuilt, members take the
    // colour, and the canvas repaints.
    if (c == field)
        return;
    field = c;
    RebuildGradient();
    PropagateStyleToMembers();
    if (m_owner)
        m_owner->update();
}

void TMyShape::SetColorBegin(TColor c) { ChangeGradientColour(S.ColorBegin, c); }
void TMyShape::SetColorEnd(TColor c) { ChangeGradientColour(S.ColorEnd, c); }

void TMyShape::SetGradientStyle(TGradientStyle g)
{
    if (g == S.GradientStyle)
        return;
    // Members take the style before this shape's own picture is rebuilt.
    S.GradientStyle = g;
    PropagateStyleToMembers();
    RebuildGradient();
    if (m_owner)
        m_owner->update();
}

void TMyShape::SetIsFlipHorz(bool)
{
    // The argument is not read: each call flips once, through the canvas's selection when there is
    // an owner, and the gradient is then rebuilt for the new flags.
    if (m_owner)
        m_owner->FlipSelectionHorz(this);
    else
        FlipHorz();
    RebuildGradient();
}

void TMyShape::SetIsFlipVert(bool)
{
    if (m_owner)
        m_owner->FlipSelectionVert(this);
    else
        FlipVert();
    RebuildGradient();
}

void TMyShape::SetLocked(bool v)
{
    if (v == S.Locked)
        return;
    if (m_owner) {
        // With an owner the canvas sets the lock on the shape's tree and repaints.
        m_owner->SetLockedTree(this, v);
        m_owner->update();
    } else {
        S.Locked = v;
    }
}

void TMyShape::SetMultiInfo(const QStringList& lines)
{
    S.MultiInfo = lines;
    if (m_owner)
        m_owner->update();
}

void TMyShape::SetPen(const TPen& p)
{
    S.Pen = p;
    // The new pen (or brush below) is passed on to the group's members.
    PropagateStyleToMembers();
}
void TMyShape::SetBrush(const TBrush& b)
{
    S.Brush = b;
    PropagateStyleToMembers();
}
void TMyShape::SetFont(const TFont& f)
{
    S.Font = f;
    PropagateFontToMembers();
}

void TMyShape::PropagateStyleToMembers()
{
    // A member list that leads back to this shape (a damaged drawing) ends here.
    if (!m_owner || m_owner->Loading() || m_propagating)
        return;
    m_propagating = true;
    for (uint32_t index : S.Members) {
        // Members are found by list index; indices with no shape are skipped.
        TMyShape* member = m_owner->ShapeByIndex(int(index));
        if (!member || member->m_propagating)
            continue;
        // Pen, brush and font are set directly, then passed further down; the gradient setters
        // rebuild and repaint a member only where its value differs.
        member->S.Pen = S.Pen;
        member->S.Brush = S.Brush;
        member->S.Font = S.Font;
        member->PropagateStyleToMembers();
        member->SetColorBegin(S.ColorBegin);
        member->SetColorEnd(S.ColorEnd);
        member->SetGradientStyle(S.GradientStyle);
    }
    m_propagating = false;
}

void TMyShape::PropagateFontToMembers()
{
    if (!m_owner || m_owner->Loading() || m_propagating)
        return;
    m_propagating = true;
    for (uint32_t index : S.Members) {
        TMyShape* member = m_owner->ShapeByIndex(int(index));
        if (!member || member->m_propagating)
            continue;
        member->S.Font = S.Font;
        member->PropagateFontToMembers();
    }
    m_propagating = false;
}

// Stream record ----------------------------------------------------------------------------------------

bool TMyShape::LoadFromStream(QIODevice& stream)
{
    // The record is read into a copy, which the shape takes over only when all of it was sound.
    std::unique_ptr<TMyShape> work = ShapeRegistry::Create(ClassName(), m_owner);
    // A class name the registry does not know fails the load.
    if (!work)
        return false;
    // The copy starts from the current state, so fields the record does not carry keep their
    // values.
    work->AssignState(*this);
    CadReader in(stream);
    // On any failure this shape is left unchanged.
    if (!work->ReadRecord(in) || !in.ok())
        return false;
    // Subclasses extend AssignState: TMyLine also takes the arrow settings.
    AssignState(*work);
    return true;
}

bool TMyShape::SaveToStream(QIODevice& stream)
{
    CadWriter out(stream);
    WriteRecord(out);
    // Success is whether the writer stayed sound through the whole record.
    return out.ok();
}

void TMyShape::AssignState(const TMyShape& other) { S = other.S; }

namespace {
void ReadIndices(CadReader& in, TMyShapeNo& list)
{
    // The list is sized first and filled while the reader is sound; entries after a failure stay
    // 0.
    const int32_t n = in.count(4);
    list.assign(n, 0);
    for (int32_t i = 0; i < n && in.ok(); ++i)
        list[i] = in.u32();
}
void ReadPoints(CadReader& in, TArrMyPoint& list)
{
    // Each point is two 32-bit floats, X then Y.
    const int32_t n = in.count(8);
    list.assign(n, TMyPoint{});
    for (int32_t i = 0; i < n && in.ok(); ++i) {
        list[i].X = in.f32();
        list[i].Y = in.f32();
    }
}
void WriteIndices(CadWriter& out, const TMyShapeNo& list)
{
    // Each list is written as its count followed by its items, the order the readers expect.
    out.i32(static_cast<int32_t>(list.size()));
    for (uint32_t v : list)
        out.u32(v);
}
void WritePoints(CadWriter& out, const TArrMyPoint& list)
{
    out.i32(static_cast<int32_t>(list.size()));
    for (const TMyPoint& p : list) {
        out.f32(p.X);
        out.f32(p.Y);
    }
}
}  // namespace

// Reads the fields in exactly the order WriteRecord writes them; a change to one needs the same
// change to the other.
bool TMyShape::ReadRecord(CadReader& in)
{
    const QString name = in.str();
    if (!in.ok())
        return false;
    SetName(name);
    S.Id = in.i32();
    S.ListIndex = in.i32();
    S.LayerId = in.i32();
    S.GroupIndex = in.i32();
    ReadIndices(in, S.Members);
    ReadIndices(in, S.LinkLines);
    ReadPoints(in, S.Points);
    ReadPoints(in, S.LinkPoints);
    S.InfoAnchor.X = in.f32();
    S.InfoAnchor.Y = in.f32();
    S.Tag = in.i32();
    S.Angle = in.f32();
    // The fixed part is checked before its values are used.
    if (!in.ok())
        return false;
    // Positions and the angle are numbers within the drawing's range; a record with others is refused.
    const auto sound = [](const TArrMyPoint& list) {
        return std::all_of(list.begin(), list.end(),
                           [](TMyPoint p) { return IsSoundCoordinate(p.X) && IsSoundCoordinate(p.Y); });
    };
    if (!sound(S.Points) || !sound(S.LinkPoints) || !IsSoundCoordinate(S.InfoAnchor.X) ||
        !IsSoundCoordinate(S.InfoAnchor.Y) || !std::isfinite(S.Angle))
        return false;
    // The record holds no rotation centre: the shape turns about the middle of its points.
    S.RotationCenter = GetBoundsCorner(4);
    // A group does not hold itself, nor a shape twice, nor belong to itself.
    TMyShapeNo members;
    // Entries equal to the shape's own list index and repeats are dropped, keeping first
    // occurrences in order: [3,5,3,7] with list index 5 gives [3,7].
    for (uint32_t index : S.Members)
        if (int64_t(index) != S.ListIndex && std::find(members.begin(), members.end(), index) == members.end())
            members.push_back(index);
    S.Members = members;
    // A group index pointing at the shape itself or below -1 becomes -1, no group.
    if (S.GroupIndex == S.ListIndex || S.GroupIndex < -1)
        S.GroupIndex = -1;
    QImage bitmap;
    // A failed picture marks the reader failed, so every later read fails too.
    if (!ReadBitmapFromStream(in.device(), bitmap))
        in.fail();
    // Colour and style are always read to keep the record in step, but are applied only when there
    // is no brush picture.
    const TColor brushColor = static_cast<TColor>(in.u32());
    const TBrushStyle brushStyle = static_cast<TBrushStyle>(in.ordinal(bsDiagCross));
    if (!bitmap.isNull()) {
        S.Brush.Bitmap = bitmap;
    } else {
        S.Brush.Bitmap = QImage();
        S.Brush.Color = brushColor;
        S.Brush.Style = brushStyle;
    }
    S.Caption = in.str();
    S.ColorBegin = static_cast<TColor>(in.u32());
    S.ColorEnd = static_cast<TColor>(in.u32());
    S.Font.Name = in.str();
    S.Font.Charset = in.u8();
    S.Font.Color = static_cast<TColor>(in.u32());
    S.Font.Height = in.i32();
    S.Font.Size = in.i32();
    S.Font.Pitch = static_cast<TFontPitch>(in.ordinal(fpFixed));
    S.Font.PixelsPerInch = in.i32();
    S.Font.Style = in.ordinal(fsBold | fsItalic | fsUnderline | fsStrikeOut);
    // Two 32-bit fields are skipped; WriteRecord writes zeros there.
    in.i32();
    in.i32();
    S.GradientStyle = static_cast<TGradientStyle>(in.ordinal(gsNone));
    S.Info = in.str();
    S.Pen.Color = static_cast<TColor>(in.u32());
    S.Pen.Mode = static_cast<TPenMode>(in.ordinal(pmNotXor));
    S.Pen.Style = static_cast<TPenStyle>(in.ordinal(psInsideFrame));
    S.Pen.Width = in.i32();
    // Pen widths and font sizes beyond the limits refuse the record.
    if (std::abs(int64_t(S.Pen.Width)) > kMaxPenWidth || std::abs(int64_t(S.Font.Size)) > kMaxFontSize ||
        std::abs(int64_t(S.Font.Height)) > kMaxFontSize)
        return false;
    const int32_t pairs = in.count(8);
    for (int32_t i = 0; i < pairs && in.ok(); ++i) {
        const QString key = in.str();
        const QString value = in.str();
        // Only pairs read whole are added to the user data.
        if (in.ok())
            S.UserData.Add(key, value);
    }
    S.IsFlipHorz = in.u8() != 0;
    S.IsFlipVert = in.u8() != 0;
    S.Visible = in.u8() != 0;
    const int32_t lines = in.count(4);
    for (int32_t i = 0; i < lines && in.ok(); ++i) {
        const QString line = in.str();
        if (in.ok())
            S.MultiInfo << line;
    }
    S.MultiInfoAlignment = static_cast<TAlignment>(in.ordinal(taCenter));
    S.LogHeight = in.i32();
    S.LogUse = in.u8() != 0;
    S.LogWidth = in.i32();
    S.Locked = in.u8() != 0;
    // The last check covers all reads since the limits above and the log sizes.
    if (!in.ok() || std::abs(int64_t(S.LogHeight)) > kMaxFontSize || std::abs(int64_t(S.LogWidth)) > kMaxFontSize)
        return false;
    // The gradient picture is not in the record; it is built again from the colours, style and
    // flags just read.
    RebuildGradient();
    return true;
}

void TMyShape::WriteRecord(CadWriter& out)
{
    out.str(S.Name);
    out.i32(S.Id);
    out.i32(S.ListIndex);
    out.i32(S.LayerId);
    out.i32(S.GroupIndex);
    WriteIndices(out, S.Members);
    WriteIndices(out, S.LinkLines);
    WritePoints(out, S.Points);
    WritePoints(out, S.LinkPoints);
    out.f32(S.InfoAnchor.X);
    out.f32(S.InfoAnchor.Y);
    out.i32(S.Tag);
    out.f32(S.Angle);
    // The brush picture is written only while the writer is sound; a failed write marks it failed.
    if (out.ok() && !WriteBitmapToStream(out.device(), S.Brush.Bitmap))
        out.fail();
    out.u32(static_cast<uint32_t>(S.Brush.Color));
    out.u8(S.Brush.Style);
    out.str(S.Caption);
    out.u32(static_cast<uint32_t>(S.ColorBegin));
    out.u32(static_cast<uint32_t>(S.ColorEnd));
    out.str(S.Font.Name);
    out.u8(S.Font.Charset);
    out.u32(static_cast<uint32_t>(S.Font.Color));
    out.i32(S.Font.Height);
    out.i32(S.Font.Size);
    out.u8(S.Font.Pitch);
    out.i32(S.Font.PixelsPerInch);
    out.u8(S.Font.Style);
    // Two zero fields where ReadRecord skips two.
    out.i32(0);
    out.i32(0);
    out.u8(S.GradientStyle);
    out.str(S.Info);
    out.u32(static_cast<uint32_t>(S.Pen.Color));
    out.u8(S.Pen.Mode);
    out.u8(S.Pen.Style);
    out.i32(S.Pen.Width);
    out.i32(S.UserData.Count());
    for (const TUserData::Record& r : S.UserData.Items()) {
        out.str(r.Key);
        out.str(r.Value);
    }
    out.u8(S.IsFlipHorz);
    out.u8(S.IsFlipVert);
    out.u8(S.Visible);
    out.i32(static_cast<int32_t>(S.MultiInfo.size()));
    for (const QString& line : S.MultiInfo)
        out.str(line);
    out.u8(S.MultiInfoAlignment);
    out.i32(S.LogHeight);
    out.u8(S.LogUse);
    out.i32(S.LogWidth);
    out.u8(S.Locked);
}

// ---------------------------------------------------------------------------------------------------
// TMyLine

TMyLine::TMyLine(TMyCAD* owner) : TMyShape(owner)
{
    // A new line takes the canvas's current arrow settings; without an owner it keeps the member
    // defaults.
    if (owner) {
        m_arrowOffset = owner->ArrowOffset();
        m_arrowLength = owner->ArrowLength();
        m_arrowAngle = owner->ArrowAngle();
        m_arrowStyle = owner->ArrowStyle();
    }
}

void TMyLine::CopyShape(const TMyShape& source)
{
    // The base copy runs first and handles copying onto itself; arrow settings come only from
    // another line.
    TMyShape::CopyShape(source);
    if (&source == this)
        return;
    if (const auto* line = dynamic_cast<const TMyLine*>(&source))
        TakeArrowFrom(*line);
}

void TMyLine::AssignState(const TMyShape& other)
{
    // LoadFromStream copies through AssignState both ways, so this keeps the arrow settings across
    // a load.
    TMyShape::AssignState(other);
    if (const auto* line = dynamic_cast<const TMyLine*>(&other))
        TakeArrowFrom(*line);
}

void TMyLine::TakeArrowFrom(const TMyLine& other)
{
    m_arrowLength = other.m_arrowLength;
    m_arrowAngle = other.m_arrowAngle;
    m_arrowStyle = other.m_arrowStyle;
    m_arrowOffset = other.m_arrowOffset;
}

// A line is complete once it has exactly two points.
bool TMyLine::IsComplete() { return PointCount() == 2; }

TArrPoint TMyLine::ArrowHead(TMyPoint p, TMyPoint q)
{
    const TMyPoint tip = PointTowards(p, q, m_arrowOffset);
    // The angle is in degrees and the length in stored units: angle 30 gives 0.5236 rad, and
    // length 10 at zoom 2 gives 20 pixels.
    const double a = m_arrowAngle * kPi / 180;
    const int l = Rnd(Zoom() * m_arrowLength);
    const auto [w1, w2] = ArrowWingPoints(tip, q, l, a);
    // The three corners of the head are rounded to pixels.
    return {ToPoint(tip), ToPoint(w1), ToPoint(w2)};
}

void TMyLine::DrawArrowHead(TCanvas& canvas, TMyPoint p, TMyPoint q) { canvas.Polygon(ArrowHead(p, q)); }

void TMyLine::Draw(TCanvas& canvas)
{
    DrawSegmentsAndArrows(canvas);
    // The shape pen is applied again for the text, since ApplyArrowPen changed the font and brush.
    ApplyShapePen(canvas);
    DrawShapeText(canvas);
}

void TMyLine::DrawSegmentsAndArrows(TCanvas& canvas)
{
    ApplyShapePen(canvas);
    const std::optional<TPen> previous = SelectGeometricPen(canvas, S.Pen.Color, S.Pen.Width, S.Pen.Style);
    // Each pair of consecutive zoomed points is joined by one segment.
    for (int i = 0; i + 1 < PointCount(); ++i)
        DrawLineBetween(canvas, GetZoomedHotPoint(i), GetZoomedHotPoint(i + 1));
    // The previous geometric pen is put back before the heads, so they use the ordinary pen.
    canvas.GeometricPen = previous;
    ApplyArrowPen(canvas);
    const int n = PointCount();
    if (n >= 2) {
        // ALeft builds a head from the last two points, ARight from the first two, ADouble both;
        // fewer than two points give none.
        if (m_arrowStyle == ALeft || m_arrowStyle == ADouble)
            DrawArrowHead(canvas, GetZoomedHotPoint(n - 1), GetZoomedHotPoint(n - 2));
        if (m_arrowStyle == ARight || m_arrowStyle == ADouble)
            DrawArrowHead(canvas, GetZoomedHotPoint(0), GetZoomedHotPoint(1));
    }
}

QRectF TMyLine::PaintedBounds(TCanvas& canvas)
{
    QRectF box = TMyShape::PaintedBounds(canvas);
    const int n = PointCount();
    // Each head corner is covered by the same pen margin the base uses for the outline.
    if (n >= 2 && m_arrowStyle != ANone) {
        const double m = std::max(1, S.Pen.Width) + 2.0;
        std::vector<TArrPoint> heads;
        if (m_arrowStyle == ALeft || m_arrowStyle == ADouble)
            heads.push_back(ArrowHead(GetZoomedHotPoint(n - 1), GetZoomedHotPoint(n - 2)));
        if (m_arrowStyle == ARight || m_arrowStyle == ADouble)
            heads.push_back(ArrowHead(GetZoomedHotPoint(0), GetZoomedHotPoint(1)));
        for (const TArrPoint& head : heads)
            for (QPoint p : head)
                box = box.united(QRectF(p.x() - m, p.y() - m, 2 * m, 2 * m));
    }
    return box;
}

void TMyLine::DrawHotPoints(TCanvas& canvas)
{
    if (!HotShowSetting())
        return;
    for (int i = 0; i < PointCount(); ++i)
        DrawHotPointMark(canvas, GetZoomedHotPoint(i));
    // Besides a mark on every point, the text anchor gets its diamond.
    DrawInfoAnchorMark(canvas, ZoomPoint(S.InfoAnchor));
}

int TMyLine::HotPointAt(QPoint point)
{
    // The grabbed index is kept for ResizeByHotPoint and DrawResizeTrace; -1 when nothing is hit.
    S.GrabbedHotPoint = LastHotPointAt(point);
    return S.GrabbedHotPoint;
}

// Returns true and the index of the segment's end point for the first segment within 8 pixels of
// point. Vertical and horizontal segments widen their box by 8; others need the point inside their
// box and then measure along the shorter axis. Example: a (0,0), b (100,50), point (40,25): line y
// 20 there, 5 off, a hit giving index 1.
std::pair<bool, int> TMyLine::SegmentAt(QPoint point)
{
    const int px = point.x(), py = point.y();
    for (int i = 0; i + 1 < PointCount(); ++i) {
        const QPoint a = ToPoint(GetZoomedHotPoint(i)), b = ToPoint(GetZoomedHotPoint(i + 1));
        const int x1 = a.x(), y1 = a.y(), x2 = b.x(), y2 = b.y();
        const int minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
        bool hit = false;
        if (x1 == x2) {
            hit = TRect{minX - 8, minY, maxX + 8, maxY}.Contains(point);
        } else if (y1 == y2) {
            hit = TRect{minX, minY - 8, maxX, maxY + 8}.Contains(point);
        } else if (TRect{minX, minY, maxX, maxY}.Contains(point)) {
            // Shallow segments measure the vertical distance, steep ones the horizontal; neither
            // divides by zero, since vertical and horizontal segments were handled above.
            if (std::abs(x2 - x1) > std::abs(y2 - y1)) {
                const double yl = double(y2 - y1) / (x2 - x1) * (px - x1) + y1;
                hit = yl - 8 <= py && py <= yl + 8;
            } else {
                const double xl = double(x2 - x1) / (y2 - y1) * (py - y1) + x1;
                hit = xl - 8 <= px && px <= xl + 8;
            }
        }
        if (hit)
            return {true, i + 1};
    }
    return {false, -1};
}

bool TMyLine::ContainsPoint(QPoint point) { return SegmentAt(point).first; }

void TMyLine::ResizeByHotPoint(QPoint from, QPoint to)
{
    const QPoint d = to - from;
    // The grabbed point moves by the screen difference; with no point grabbed (-1) nothing moves.
    MovePointBy(S.GrabbedHotPoint, d.x(), d.y());
    if (ClassName() == QLatin1String("TMyRuleLine")) {
        const TMyPoint p0 = GetHotPoint(0), p1 = GetHotPoint(1);
        const double dx = double(p1.X) - p0.X;
        // A rule line's angle is the atan of its first two points' slope, so in -pi/2 to pi/2, and
        // pi/2 when they share an X; its text is the measured length without the padding.
        S.Angle = static_cast<float>(dx == 0 ? kPi / 2 : std::atan((double(p1.Y) - p0.Y) / dx));
        S.Info = GetSizeText(ToPoint(ZoomPoint(p0)), ToPoint(ZoomPoint(p1))).trimmed();
    }
    // The rotation centre follows the new middle of the points.
    S.RotationCenter = GetBoundsCorner(4);
}

void TMyLine::UpdateMeasureCaption()
{
    const QString name = ClassName();
    // Only these two exact class names measure; other line kinds keep their text.
    if (name != QLatin1String("TMyLine") && name != QLatin1String("TMyRuleLine"))
        return;
    // Here the text keeps its leading padding, unlike in ResizeByHotPoint.
    S.Info = GetSizeText(ToPoint(GetZoomedHotPoint(0)), ToPoint(GetZoomedHotPoint(1)));
}

void TMyLine::DrawCreateTrace(TCanvas& canvas, QPoint p1, QPoint p2)
{
    canvas.MoveTo(p1.x(), p1.y());
    canvas.LineTo(p2.x(), p2.y());
}

void TMyLine::DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to)
{
    const QPoint d = to - from;
    // The trace draws every segment offset by the drag.
    for (int i = 0; i + 1 < PointCount(); ++i)
        DrawLineBetween(canvas, Plus(GetZoomedHotPoint(i), d.x(), d.y()), Plus(GetZoomedHotPoint(i + 1), d.x(), d.y()));
}

void TMyLine::DrawRotateTrace(TCanvas& canvas, TMyPoint centre, double angle)
{
    for (int i = 0; i < PointCount(); ++i) {
        // Points are turned in zoomed coordinates, so centre is taken in the same.
        const QPoint p = ToPoint(RotatePoint(GetZoomedHotPoint(i), centre, angle));
        if (i == 0)
            canvas.MoveTo(p.x(), p.y());
        else
            canvas.LineTo(p.x(), p.y());
    }
}

void TMyLine::DrawResizeTrace(TCanvas& canvas, QPoint from, QPoint to)
{
    const int g = S.GrabbedHotPoint;
    // With no valid grabbed point no trace is drawn.
    if (!IsValidPointIndex(g, S.Points))
        return;
    const QPoint d = to - from;
    const TMyPoint moved = Plus(GetZoomedHotPoint(g), d.x(), d.y());
    // Only the segments that touch the grabbed point are drawn, from its moved place to its
    // neighbours.
    if (g >= 1)
        DrawLineBetween(canvas, moved, GetZoomedHotPoint(g - 1));
    if (PointCount() > g + 1)
        DrawLineBetween(canvas, moved, GetZoomedHotPoint(g + 1));
}

bool TMyLine::ReadRecord(CadReader& in)
{
    if (!TMyShape::ReadRecord(in))
        return false;
    // The arrow fields follow the base record; length and offset take one byte each.
    m_arrowAngle = in.i32();
    m_arrowLength = in.u8();
    m_arrowOffset = in.u8();
    m_arrowStyle = static_cast<TArrowStyle>(in.ordinal(ADouble));
    return in.ok();
}

void TMyLine::WriteRecord(CadWriter& out)
{
    TMyShape::WriteRecord(out);
    out.i32(m_arrowAngle);
    out.u8(m_arrowLength);
    out.u8(m_arrowOffset);
    out.u8(m_arrowStyle);
}

// ---------------------------------------------------------------------------------------------------
// The classes this unit defines, known to the registry.

void RegisterClosedShapes();
void RegisterLinkShapes();

void RegisterCadShapes()
{
    // Registers TMyLine under the name LoadFromStream passes to ShapeRegistry::Create; the closed
    // and link shapes are registered after it.
    ShapeRegistry::Register(QStringLiteral("TMyLine"), [](TMyCAD* owner) { return std::make_unique<TMyLine>(owner); });
    RegisterClosedShapes();
    RegisterLinkShapes();
}
