// Free routines of unit cad: geometry, point arrays, pens, gradients and bitmaps, stream helpers,
// host data and the shape registry.
#include "canvas/cad.h"

#include "platform/TextCodec.h"

#include <QBuffer>
#include <QIODevice>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <limits>
#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;
// Largest side, in pixels, of a picture RotatedStretchedBitmap builds; a larger request gives a
// result with no image.
constexpr int kMaxPictureSide = 16384;
// Largest size in bytes of one stored bitmap that ReadBitmapFromStream accepts.
constexpr qint64 kMaxBitmapBlock = 256LL * 1024 * 1024;
}  // namespace

// Rounds to the nearest integer in the current rounding mode, which by default sends halves to the
// even neighbour (2.5 gives 2, 3.5 gives 4). NaN gives 0, and values beyond the int range,
// infinities included, saturate at its ends.
int Rnd(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = std::nearbyint(v);
    if (r >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (r <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

// True only for finite values within kMaxCoordinate of zero on either side.
bool IsSoundCoordinate(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

// ---------------------------------------------------------------------------------------------------
// Conversions and measures

TMyPoint MakeMyPoint(double x, double y) { return TMyPoint{static_cast<float>(x), static_cast<float>(y)}; }
QPoint ToPoint(TMyPoint p) { return QPoint(Rnd(p.X), Rnd(p.Y)); }
TMyPoint ToMyPoint(QPoint p) { return MakeMyPoint(p.x(), p.y()); }
TRect ToRect(float left, float top, float right, float bottom)
{
    // Each edge is rounded on its own, so the width comes from the rounded edges: left 0.5 and
    // right 2.5 give 0 and 2.
    return TRect{Rnd(left), Rnd(top), Rnd(right), Rnd(bottom)};
}
// The vector from a to b, that is b minus a.
TMyPoint MyPointDelta(TMyPoint a, TMyPoint b) { return TMyPoint{b.X - a.X, b.Y - a.Y}; }
QPoint PointDelta(QPoint a, QPoint b) { return b - a; }
TMyPoint PointDeltaF(QPoint a, QPoint b) { return MakeMyPoint(b.x() - a.x(), b.y() - a.y()); }

// Differences are taken in double, so far-apart float coordinates keep their precision before
// squaring; (0,0) to (3,4) gives 5.
int RoundedDistance(TMyPoint a, TMyPoint b)
{
    const double dx = double(b.X) - a.X, dy = double(b.Y) - a.Y;
    return Rnd(std::sqrt(dx * dx + dy * dy));
}

// Corners may come in any order: (5,1) and (2,7) give left 2, top 1, right 5, bottom 7.
TRect NormalizedRect(QPoint a, QPoint b)
{
    return TRect{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
}

TRect InflatedRect(const TRect& r, int d)
{
    // The window system refuses an inflation whose coordinates leave the integer range.
    const int64_t l = int64_t(r.Left) - d, t = int64_t(r.Top) - d, rr = int64_t(r.Right) + d, b = int64_t(r.Bottom) + d;
    const auto fits = [](int64_t v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); };
    // An edge that would leave the int range returns the rectangle unchanged rather than clipped;
    // a negative d shrinks it.
    if (!fits(l) || !fits(t) || !fits(rr) || !fits(b))
        return r;
    return TRect{int(l), int(t), int(rr), int(b)};
}

// Bounds start at the first point, so they cover only the given points and never take in the
// origin by default; an empty array gives a default-built TMyBounds.
TMyBounds MyPointsBounds(const TArrMyPoint& points)
{
    if (points.empty())
        return {};
    TMyBounds b{points[0].X, points[0].Y, points[0].X, points[0].Y};
    for (const TMyPoint& p : points) {
        b.Left = std::min(b.Left, p.X);
        b.Top = std::min(b.Top, p.Y);
        b.Right = std::max(b.Right, p.X);
        b.Bottom = std::max(b.Bottom, p.Y);
    }
    return b;
}

void OffsetMyRect(TMyPoint& a, TMyPoint& b, float dx, float dy)
{
    a.X += dx;
    a.Y += dy;
    b.X += dx;
    b.Y += dy;
}

// ---------------------------------------------------------------------------------------------------
// Angles and directions

TMyPoint RotatePoint(TMyPoint p, TMyPoint c, double a)
{
    // Turns p about c by a radians with the usual rotation matrix. With y growing downward, a
    // positive angle turns clockwise on screen: (1,0) about (0,0) by pi/2 lands near (0,1).
    const double ca = std::cos(a), sa = std::sin(a);
    const double dx = double(p.X) - c.X, dy = double(p.Y) - c.Y;
    return MakeMyPoint(dx * ca - dy * sa + c.X, dx * sa + dy * ca + c.Y);
}

void NormalizeAngle(double& a)
{
    // An angle that is no number has no turn: it becomes 0.
    if (!std::isfinite(a)) {
        a = 0;
        return;
    }
    constexpr double full = 2 * kPi;
    // A few turns are taken off one at a time, which keeps the bits ordinary angles always had; a
    // larger angle is brought into range at once.
    constexpr double stepped = 32 * full;
    // The sign is kept and the result lies in [-2pi, 2pi]: 7 becomes about 0.717 and -7 about
    // -0.717, while exactly 2pi or -2pi is left as it is.
    if (a > full) {
        if (a >= stepped)
            a = std::fmod(a, full);
        while (a >= full)
            a -= full;
    } else if (a < -full) {
        if (a <= -stepped)
            a = std::fmod(a, full);
        while (a <= -full)
            a += full;
    }
}

void NormalizeAngle(float& a)
{
    // Goes through double, so both overloads reduce alike.
    double d = a;
    NormalizeAngle(d);
    a = static_cast<float>(d);
}

// Angle in [0, 2pi) of the vector from a to b (the second argument to the first), measured from
// the +x axis towards +y. atan gives the angle within its half-plane and the branches place it by
// quadrant. From (0,0), (1,1) gives pi/4, (-1,0) gives pi and (0,-1) gives 3pi/2; equal points
// give pi/2.
double DirectionAngle(TMyPoint b, TMyPoint a)
{
    const double dx = double(b.X) - a.X, dy = double(b.Y) - a.Y;
    const double t = dx == 0 ? kPi / 2 : std::atan(dy / dx);
    if (dx >= 0 && dy >= 0)
        return t;
    if (dx < 0 && dy >= 0)
        return t + kPi;
    if (dx < 0 && dy < 0)
        return std::fabs(t) + kPi;
    return 2 * kPi - std::fabs(t);
}

namespace {
// Angle between the line p-q and the vertical, folded into [0, pi/2]; a horizontal line, or p
// equal to q, gives pi/2.
double TowardsAngle(TMyPoint p, TMyPoint q)
{
    return p.Y == q.Y ? kPi / 2 : std::fabs(std::atan((double(p.X) - q.X) / (double(p.Y) - q.Y)));
}
// Steps d from p, with horizontal part d sin t and vertical part d cos t, each signed to head
// towards q's side on its axis.
TMyPoint TowardsPoint(TMyPoint p, TMyPoint q, double d, double t)
{
    const double x = p.X <= q.X ? p.X + d * std::sin(t) : p.X - d * std::sin(t);
    const double y = p.Y <= q.Y ? p.Y + d * std::cos(t) : p.Y - d * std::cos(t);
    return MakeMyPoint(x, y);
}
}  // namespace

// Point at distance d from p along the line to q. With p (0,0), q (3,4) and d 5, t = atan(3/4), so
// sin is 0.6, cos is 0.8, and the result is (3,4). When p equals q it moves d in +x.
TMyPoint PointTowards(TMyPoint p, TMyPoint q, double d) { return TowardsPoint(p, q, d, TowardsAngle(p, q)); }

// Two points at distance l from p, turned by -a and +a off the direction from p to q, one either
// side of that line.
std::pair<TMyPoint, TMyPoint> ArrowWingPoints(TMyPoint p, TMyPoint q, double l, double a)
{
    const double t = TowardsAngle(p, q);
    return {TowardsPoint(p, q, l, t - a), TowardsPoint(p, q, l, t + a)};
}

// Meeting point of the infinite lines through p,r and q,s, not of the segments. A vertical line is
// handled by its x alone, since its slope is undefined. Parallel lines, both vertical or with
// equal slopes, give nothing, even when they coincide.
std::optional<TMyPoint> LineIntersection(TMyPoint p, TMyPoint r, TMyPoint q, TMyPoint s)
{
    const bool firstVertical = p.X == r.X, secondVertical = q.X == s.X;
    if (firstVertical && secondVertical)
        return std::nullopt;
    if (firstVertical) {
        const double x = p.X;
        return MakeMyPoint(x, (x - q.X) * (double(s.Y) - q.Y) / (double(s.X) - q.X) + q.Y);
    }
    const double k1 = (double(r.Y) - p.Y) / (double(r.X) - p.X);
    if (secondVertical) {
        const double x = q.X;
        return MakeMyPoint(x, (x - p.X) * k1 + p.Y);
    }
    const double k2 = (double(s.Y) - q.Y) / (double(s.X) - q.X);
    if (k2 == k1)
        return std::nullopt;
    // Solves (x - p.x) k1 + p.y = (x - q.x) k2 + q.y for x. With p (0,0), r (1,1), q (0,2) and s
    // (2,0), k1 is 1 and k2 is -1, so x = -2 / -2 = 1 and the point is (1,1).
    const double x = (k2 * q.X - q.Y - k1 * p.X + p.Y) / (k2 - k1);
    return MakeMyPoint(x, (x - p.X) * k1 + p.Y);
}

// Each test compares f with s shifted by 2 on both axes, so f equal to s counts as up-left and as
// none of the other three.
bool IsUpLeftOf(TMyPoint f, TMyPoint s) { return f.X <= s.X + 2 && f.Y <= s.Y + 2; }
bool IsDownLeftOf(TMyPoint f, TMyPoint s) { return f.X <= s.X + 2 && f.Y >= s.Y + 2; }
bool IsUpRightOf(TMyPoint f, TMyPoint s) { return f.X >= s.X + 2 && f.Y <= s.Y + 2; }
bool IsDownRightOf(TMyPoint f, TMyPoint s) { return f.X >= s.X + 2 && f.Y >= s.Y + 2; }

// Up to two axis-parallel legs from b to a, each with a direction code and an end point.
// Horizontal legs get 0 when a lies left of b, else 2; vertical legs get 3 when a lies above b,
// else 1. Modes 1, 3 and 4 go across first, modes 0 and 2 go up or down first, and any other mode
// gives none. A leg of zero length is left out: b (0,0), a (5,3) and mode 1 give code 2 to (5,0),
// then code 1 to (5,3).
TArrDirAndPoints OrthogonalLegs(TMyPoint b, TMyPoint a, int mode)
{
    TArrDirAndPoints legs;
    const auto horizontal = [&](TMyPoint end) {
        if (a.X != b.X)
            legs.push_back({uint8_t(a.X < b.X ? 0 : 2), end});
    };
    const auto vertical = [&](TMyPoint end) {
        if (a.Y != b.Y)
            legs.push_back({uint8_t(a.Y < b.Y ? 3 : 1), end});
    };
    if (mode == 1 || mode == 3 || mode == 4) {
        horizontal(TMyPoint{a.X, b.Y});
        vertical(a);
    } else if (mode == 0 || mode == 2) {
        vertical(TMyPoint{b.X, a.Y});
        horizontal(a);
    }
    return legs;
}

bool PolygonContains(const TArrPoint& polygon, QPoint p)
{
    // Crossings of the row through the point with the edges to its right; an edge counts for the rows
    // from its upper end (included) to its lower end (excluded), and the point is inside when it
    // lies left of the crossing: so left and top edges hold their points, right and bottom ones not.
    // Products of coordinates are formed exactly, whatever the coordinates.
    const size_t n = polygon.size();
    // Fewer than three vertices enclose nothing.
    if (n < 3)
        return false;
    // With the square (0,0), (10,0), (10,10), (0,10), the corner (0,0) is inside, crossing only
    // the right edge, while (10,5) on the right edge is outside.
    bool inside = false;
    const __int128 x = p.x(), y = p.y();
    for (size_t i = 0; i < n; ++i) {
        QPoint a = polygon[i], b = polygon[(i + 1) % n];
        // A horizontal edge never crosses a row at a single point and adds nothing.
        if (a.y() == b.y())
            continue;
        // Orders the edge so that a is its upper end.
        if (a.y() > b.y())
            std::swap(a, b);
        if (y < a.y() || y >= b.y())
            continue;
        // x < a.x + (y - a.y) (b.x - a.x) / (b.y - a.y), with b.y - a.y > 0.
        if ((x - a.x()) * (__int128(b.y()) - a.y()) < (y - a.y()) * (__int128(b.x()) - a.x()))
            inside = !inside;
    }
    return inside;
}

bool AppendMyPoint(TMyPoint p, TArrMyPoint& points)
{
    points.push_back(p);
    return true;
}

// i must name an existing point, which the new one goes before; i equal to the size is refused and
// the array left unchanged.
bool InsertMyPoint(TMyPoint p, int i, TArrMyPoint& points)
{
    if (!IsValidPointIndex(i, points))
        return false;
    points.insert(points.begin() + i, p);
    return true;
}

// An index out of range leaves the array unchanged, without a report.
void DeleteMyPoint(int i, TArrMyPoint& points)
{
    if (IsValidPointIndex(i, points))
        points.erase(points.begin() + i);
}

bool IsValidPointIndex(int i, const TArrMyPoint& points) { return i >= 0 && i < static_cast<int>(points.size()); }

// Constant answers: no printer is ever reported monochrome, and the NT test always holds.
bool PrinterIsMonochrome() { return false; }
bool IsWinNT() { return true; }

// ---------------------------------------------------------------------------------------------------
// Colours and the drawing target

TColor ColorToRGB(TColor c)
{
    // A non-negative TColor is a plain colour with red in its low byte, and only its low 24 bits
    // count: 0x7F123456 gives 0x123456. A negative one names a system colour by its low byte.
    if (c >= 0)
        return c & 0xFFFFFF;
    // The window system's default colours, as 0xRRGGBB, by system colour index.
    static const uint32_t rgb[] = {
        0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000,
        0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000,
        0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF,
        0xF0F0F0};
    const unsigned index = static_cast<uint32_t>(c) & 0xFF;
    const uint32_t v = index < std::size(rgb) ? rgb[index] : 0;
    // Swaps the table's 0xRRGGBB into TColor's order, red in the low byte; an index beyond the
    // table gives 0.
    return static_cast<TColor>(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
}

QColor ToQColor(TColor c)
{
    const TColor v = ColorToRGB(c);
    // Red comes from the low byte and blue from the third: 0x123456 gives red 0x56, green 0x34,
    // blue 0x12.
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

namespace {
// Styles without a case, solid included, draw solid lines.
Qt::PenStyle QtPenStyle(TPenStyle s)
{
    switch (s) {
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    case psClear: return Qt::NoPen;
    default: return Qt::SolidLine;
    }
}
// pmCopy and any mode without a case draw normally over the target; the other modes map to the
// matching raster operation.
QPainter::CompositionMode QtPenMode(TPenMode m)
{
    switch (m) {
    case pmNot: return QPainter::RasterOp_NotDestination;
    case pmNotCopy: return QPainter::RasterOp_NotSource;
    case pmMergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
    case pmMaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
    case pmMergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
    case pmMaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
    case pmMerge: return QPainter::RasterOp_SourceOrDestination;
    case pmNotMerge: return QPainter::RasterOp_NotSourceAndNotDestination;
    case pmMask: return QPainter::RasterOp_SourceAndDestination;
    case pmNotMask: return QPainter::RasterOp_NotSourceOrNotDestination;
    case pmXor: return QPainter::RasterOp_SourceXorDestination;
    case pmNotXor: return QPainter::RasterOp_NotSourceXorDestination;
    case pmBlack: return QPainter::RasterOp_ClearDestination;
    case pmWhite: return QPainter::RasterOp_SetDestination;
    case pmNop: return QPainter::CompositionMode_Destination;
    default: return QPainter::CompositionMode_SourceOver;
    }
}
Qt::BrushStyle QtBrushStyle(TBrushStyle s)
{
    switch (s) {
    case bsClear: return Qt::NoBrush;
    case bsHorizontal: return Qt::HorPattern;
    case bsVertical: return Qt::VerPattern;
    case bsFDiagonal: return Qt::BDiagPattern;
    case bsBDiagonal: return Qt::FDiagPattern;
    case bsCross: return Qt::CrossPattern;
    case bsDiagCross: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
    }
}
}  // namespace

// Keeps a reference to the painter, which must outlive the canvas.
TCanvas::TCanvas(QPainter& painter, bool printer) : m_painter(painter), m_printer(printer) {}

// Copies the canvas's pen and brush onto the painter. Each drawing call runs it first, so changes
// made to Pen or Brush between calls take effect on the next shape.
void TCanvas::Apply()
{
    // A geometric pen, when set, takes the place of Pen and draws with square caps; Pen draws with
    // flat caps.
    const TPen& pen = GeometricPen ? *GeometricPen : Pen;
    if (pen.Style == psClear) {
        m_painter.setPen(Qt::NoPen);
    } else {
        // A width of 0 or below is drawn 1 pixel wide.
        QPen q(ToQColor(pen.Color), std::max(1, pen.Width), QtPenStyle(pen.Style));
        if (GeometricPen) {
            q.setCapStyle(Qt::SquareCap);
            q.setJoinStyle(Qt::MiterJoin);
        } else {
            q.setCapStyle(Qt::FlatCap);
            q.setJoinStyle(Qt::MiterJoin);
        }
        m_painter.setPen(q);
    }
    // A brush bitmap, unless the style is clear, fills with the picture and ignores the colour and
    // pattern.
    if (!Brush.Bitmap.isNull() && Brush.Style != bsClear)
        m_painter.setBrush(QBrush(Brush.Bitmap));
    else
        m_painter.setBrush(QBrush(ToQColor(Brush.Color), QtBrushStyle(Brush.Style)));
    // The mode comes from the pen in use, so it also governs the brush fill.
    m_painter.setCompositionMode(QtPenMode(pen.Mode));
}

// Moves the pen position only. LineTo draws from it and moves it on, so successive LineTo calls
// chain into a path.
void TCanvas::MoveTo(int x, int y) { m_penPos = QPoint(x, y); }

void TCanvas::LineTo(int x, int y)
{
    Apply();
    m_painter.drawLine(m_penPos, QPoint(x, y));
    m_penPos = QPoint(x, y);
}

namespace {
// A wide solid outline drawn as one square-capped band per segment: the caps close the joins as
// mitred joins do at the angles outlines have, and the bands fill much faster than a stroked path.
bool DrawWideSegments(QPainter& painter, const TArrPoint& points, bool closed)
{
    // Only solid pens wider than 1 pixel, drawn plainly over the target, take the fast path; false
    // sends the caller back to the painter's own stroke.
    const QPen pen = painter.pen();
    if (pen.style() != Qt::SolidLine || pen.widthF() <= 1 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    // Each band reaches h past both ends (u) and h to either side (v); a zero-length segment gives
    // a square of side 2h about its point.
    const double h = pen.widthF() / 2;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(pen.color());
    const size_t n = points.size();
    // An open outline has one segment fewer than it has points, so callers must pass at least two
    // points.
    const size_t segments = closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        const QPointF a = points[i], b = points[(i + 1) % n];
        const QPointF d = b - a;
        const double len = std::hypot(d.x(), d.y());
        const QPointF u = len > 0 ? d / len * h : QPointF(h, 0);
        const QPointF v(-u.y(), u.x());
        const QPointF quad[4] = {a - u + v, b + u + v, b + u - v, a - u - v};
        painter.drawConvexPolygon(quad, 4);
    }
    painter.restore();
    return true;
}
}  // namespace

void TCanvas::Polygon(const TArrPoint& points)
{
    Apply();
    // A filled polygon goes to drawPolygon, which fills and outlines together; only unfilled ones
    // may take the bands.
    if (points.size() < 2 || m_painter.brush().style() != Qt::NoBrush ||
        !DrawWideSegments(m_painter, points, true))
        m_painter.drawPolygon(points.data(), static_cast<int>(points.size()));
}

void TCanvas::Polyline(const TArrPoint& points)
{
    Apply();
    if (points.size() < 2 || !DrawWideSegments(m_painter, points, false))
        m_painter.drawPolyline(points.data(), static_cast<int>(points.size()));
}

namespace {
// The class library's rectangle covers [l, r) x [t, b), its outline included: the rectangle a painter
// outlines so, normalised, worked out wide and brought into the integer range.
QRect OutlinedRect(int l, int t, int r, int b)
{
    const int64_t x0 = std::min<int64_t>(l, r), x1 = std::max<int64_t>(l, r), y0 = std::min<int64_t>(t, b),
                  y1 = std::max<int64_t>(t, b);
    // Clamped to plus or minus 2^30, so the 2 taken off the far corner cannot leave the int range.
    const auto fit = [](int64_t v) { return int(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30)); };
    // QRect's far corner is inclusive, and a 1-pixel pen outlines one pixel beyond it, hence the
    // 2: (0,0,10,10) becomes (0,0)-(8,8), which the painter outlines over pixels 0 to 9.
    return QRect(QPoint(fit(x0), fit(y0)), QPoint(fit(x1 - 2), fit(y1 - 2)));
}
}  // namespace

void TCanvas::Rectangle(int l, int t, int r, int b)
{
    Apply();
    m_painter.drawRect(OutlinedRect(l, t, r, b));
}

void TCanvas::Ellipse(int l, int t, int r, int b)
{
    Apply();
    m_painter.drawEllipse(OutlinedRect(l, t, r, b));
}

// Fills with the brush Apply has just set, over the rectangle's width and height, with no outline.
void TCanvas::FillRect(const TRect& r)
{
    Apply();
    m_painter.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), m_painter.brush());
}

namespace {
// One mark fill colour shared by every canvas; SetMarkPen reads it.
TColor g_hotPointColor = clLime;
}
TColor HotPointColor() { return g_hotPointColor; }
void SetHotPointColor(TColor c) { g_hotPointColor = c; }

void DrawLineBetween(TCanvas& canvas, TMyPoint a, TMyPoint b)
{
    // Each end is rounded to whole pixels before drawing.
    canvas.MoveTo(Rnd(a.X), Rnd(a.Y));
    canvas.LineTo(Rnd(b.X), Rnd(b.Y));
}

void SetMarkPen(TCanvas& canvas)
{
    canvas.Pen.Width = 1;
    canvas.Pen.Color = clBlack;
    canvas.Pen.Style = psSolid;
    canvas.Pen.Mode = pmCopy;
    canvas.Brush.Style = bsSolid;
    // Clears any brush picture, since Apply would otherwise fill the marks with it rather than
    // with the colour.
    canvas.Brush.Bitmap = QImage();
    canvas.Brush.Color = HotPointColor();
}

void SetLockedMarkPen(TCanvas& canvas)
{
    SetMarkPen(canvas);
    canvas.Brush.Color = clGray;
}

void SetTracePen(TCanvas& canvas)
{
    canvas.Brush.Style = bsClear;
    canvas.Pen.Color = clWhite;
    canvas.Pen.Style = psDot;
    canvas.Pen.Width = 1;
    // XOR drawing: drawing the same trace again restores the pixels beneath, so a trace can be
    // erased by repeating it.
    canvas.Pen.Mode = pmXor;
}

// ---------------------------------------------------------------------------------------------------
// Gradients and bitmaps

std::vector<TColor> GradientRamp(TColor begin, TColor end)
{
    // Works in plain RGB, so system colours blend by their actual values.
    begin = ColorToRGB(begin);
    end = ColorToRGB(end);
    std::vector<TColor> ramp(256);
    for (int i = 0; i < 256; ++i) {
        TColor c = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const int b = (begin >> shift) & 0xFF, e = (end >> shift) & 0xFF;
            // Each channel moves linearly from begin (index 0) to end (index 255), truncating
            // toward zero. From 255 to 0, index 1 gives 255 + (-255)/255 = 254; from 0 to 255,
            // index 128 gives 128.
            c |= ((b + (i * (e - b)) / 255) & 0xFF) << shift;
        }
        ramp[i] = c;
    }
    return ramp;
}

namespace {
// Distance squared from the pixel to the centre between pixels 180 and 181 of a 362-pixel axis.
int Sq362(int x) { return x <= 180 ? (180 - x) * (180 - x) : (x - 181) * (x - 181); }

// Picture size per style; styles without a case, such as the diamond, butterfly and right
// diagonals, use 256 by 256.
QSize GradientSize(TGradientStyle s)
{
    switch (s) {
    case gsRadialC: return {362, 362};
    case gsRadialT: case gsRadialB: return {362, 181};
    case gsRadialL: case gsRadialR: return {181, 362};
    case gsRadialTL: case gsRadialTR: case gsRadialBL: case gsRadialBR: return {181, 181};
    case gsLinearH: return {1, 256};
    case gsLinearV: return {256, 1};
    case gsReflectedH: return {1, 512};
    case gsReflectedV: return {512, 1};
    case gsDiagonalLF: case gsDiagonalLB: return {128, 129};
    case gsArrowL: case gsArrowR: return {129, 256};
    case gsArrowU: case gsArrowD: return {256, 129};
    default: return {256, 256};
    }
}

// Distance rounded and capped at 255: the corner of the 362 by 362 picture, sqrt(2 x 180^2), about
// 254.6, gives 255.
int RadialIndex(int sumOfSquares) { return std::min(255, Rnd(std::sqrt(double(sumOfSquares)))); }

// The ramp index of pixel (x, y) of the style's picture.
int GradientIndex(TGradientStyle s, int x, int y)
{
    switch (s) {
    case gsRadialC: return RadialIndex(Sq362(x) + Sq362(y));
    case gsRadialT: return RadialIndex(Sq362(x) + y * y);
    case gsRadialB: return RadialIndex(Sq362(x) + (180 - y) * (180 - y));
    case gsRadialL: return RadialIndex(x * x + Sq362(y));
    case gsRadialR: return RadialIndex((180 - x) * (180 - x) + Sq362(y));
    case gsRadialTL: return RadialIndex(x * x + y * y);
    case gsRadialTR: return RadialIndex((180 - x) * (180 - x) + y * y);
    case gsRadialBL: return RadialIndex(x * x + (180 - y) * (180 - y));
    case gsRadialBR: return RadialIndex((180 - x) * (180 - x) + (180 - y) * (180 - y));
    case gsLinearH: return y;
    case gsLinearV: return x;
    // Both ends map to 255 and the middle to 0: y 0 gives 255, y 255 and y 256 give 0, and y 511
    // gives 255.
    case gsReflectedH: return y < 256 ? 255 - y : 255 - (511 - y);
    case gsReflectedV: return x < 256 ? 255 - x : 255 - (511 - x);
    // Runs from 0 at (127,0) to 255 at (0,128) on the 128 by 129 picture.
    case gsDiagonalLF: return y - x + 127;
    case gsDiagonalLB: return x + y;
    case gsDiagonalRF: return std::abs(y - x);
    case gsDiagonalRB: return x + y < 255 ? 255 - (x + y) : x + y - 255;
    case gsArrowL: return y < 128 ? 255 - (x + y) : y - x;
    case gsArrowR: return y < 128 ? x - y + 127 : x + y - 128;
    case gsArrowU: return x < 128 ? 255 - (x + y) : x - y;
    case gsArrowD: return x < 128 ? y - x + 127 : x + y - 128;
    case gsDiamond:
        if (y < 128)
            return x < 128 ? 255 - (x + y) : x - y;
        return x < 128 ? y - x : x + y - 255;
    case gsButterfly:
        if (y < 128)
            return x < 128 ? x - y + 128 : 383 - (x + y);
        return x < 128 ? x + y - 128 : y - x + 128;
    // An unknown style gives index 0, the begin colour.
    default: return 0;
    }
}

// Writes one pixel of a BGR888 row. TColor holds red in its low byte while the format stores blue
// first, so the bytes go in reverse.
void SetPixel(QImage& img, int x, int y, TColor c)
{
    uchar* p = img.scanLine(y) + 3 * x;
    p[0] = (c >> 16) & 0xFF;
    p[1] = (c >> 8) & 0xFF;
    p[2] = c & 0xFF;
}

// Converts the picture to BGR888 in place, then maps every colour byte of every row through f. Row
// padding past width x 3 is left alone, and a null picture is untouched.
template <class F> void ForEachByte(TBitmap& picture, F f)
{
    QImage& img = picture.Image;
    if (img.isNull())
        return;
    if (img.format() != QImage::Format_BGR888)
        img = img.convertToFormat(QImage::Format_BGR888);
    const int bytes = img.width() * 3;
    for (int y = 0; y < img.height(); ++y) {
        uchar* row = img.scanLine(y);
        for (int i = 0; i < bytes; ++i)
            row[i] = static_cast<uchar>(f(row[i]));
    }
}
}  // namespace

void BuildGradient(TBitmap& picture, TGradientStyle style, TColor begin, TColor end)
{
    // gsNone and later values leave the picture as it was.
    if (style >= gsNone)
        return;
    const std::vector<TColor> ramp = GradientRamp(begin, end);
    const QSize size = GradientSize(style);
    QImage img(size, QImage::Format_BGR888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            SetPixel(img, x, y, ramp[std::clamp(GradientIndex(style, x, y), 0, 255)]);
    // Only the image is replaced; the picture's other fields stay.
    picture.Image = img;
}

void MirrorBitmap(TBitmap& picture, bool horizontal, bool vertical)
{
    // No flip asked for, or no image, leaves the picture as it was.
    if ((!horizontal && !vertical) || picture.Image.isNull())
        return;
    picture.Image = picture.Image.mirrored(horizontal, vertical);
}

// What the painter can paint on, in its own coordinates: its clip within its device.
QRect PaintableRect(const QPainter& painter)
{
    QRectF rect;
    if (const QPaintDevice* device = painter.device()) {
        bool invertible = false;
        // Maps the device's pixel area back into the painter's coordinates; without an inverse and
        // without a clip, the result is empty.
        const QTransform back = painter.combinedTransform().inverted(&invertible);
        if (invertible)
            rect = back.mapRect(QRectF(0, 0, device->width(), device->height()));
    }
    if (painter.hasClipping())
        rect = rect.isNull() ? painter.clipBoundingRect() : rect.intersected(painter.clipBoundingRect());
    // Within the integer range, so that the margin around it cannot overflow.
    constexpr double kLimit = 1 << 29;
    return rect.intersected(QRectF(-kLimit, -kLimit, 2 * kLimit, 2 * kLimit)).toAlignedRect();
}

// Clips a polygon to a rectangle one side at a time in the Sutherland-Hodgman manner, working in
// double and rounding the points back with Rnd at the end. The right and bottom lines lie at left
// plus width and top plus height, one past QRect's inclusive edge.
QPolygon PolygonClippedTo(const QPolygon& polygon, const QRect& rect)
{
    struct P {
        double x, y;
    };
    std::vector<P> points, next;
    points.reserve(static_cast<size_t>(polygon.size()));
    for (const QPoint& p : polygon)
        points.push_back({double(p.x()), double(p.y())});
    // One side after the other: the points on the inner side of the line (axis 0: x, 1: y) are kept,
    // and a point is put where an edge crosses it.
    const auto clip = [&](int axis, double line, bool keepAbove) {
        next.clear();
        const auto coordinate = [axis](const P& p) { return axis == 0 ? p.x : p.y; };
        // A point exactly on the line counts as inside.
        const auto inside = [&](const P& p) { return keepAbove ? coordinate(p) >= line : coordinate(p) <= line; };
        // An empty list passes every side unchanged, so an empty polygon gives an empty one.
        for (size_t i = 0; i < points.size(); ++i) {
            const P& a = points[i];
            const P& b = points[(i + 1) % points.size()];
            const bool inA = inside(a), inB = inside(b);
            if (inA)
                next.push_back(a);
            if (inA != inB) {
                // inA differing from inB means the two coordinates differ, so the division is
                // never by zero.
                const double t = (line - coordinate(a)) / (coordinate(b) - coordinate(a));
                next.push_back(axis == 0 ? P{line, a.y + t * (b.y - a.y)} : P{a.x + t * (b.x - a.x), line});
            }
        }
        points.swap(next);
    };
    clip(0, rect.left(), true);
    clip(0, double(rect.left()) + rect.width(), false);
    clip(1, rect.top(), true);
    clip(1, double(rect.top()) + rect.height(), false);
    QPolygon out;
    out.reserve(static_cast<qsizetype>(points.size()));
    for (const P& p : points)
        out.append(QPoint(Rnd(p.x), Rnd(p.y)));
    return out;
}

// Stretches the source to w by h, then turns it by a radians about its centre into a picture large
// enough for the turned frame; pixels with no source come out white. The transparency settings are
// copied even when the result has no image.
TBitmap RotatedStretchedBitmap(const TBitmap& source, int w, int h, double a)
{
    TBitmap result;
    result.Transparent = source.Transparent;
    result.TransparentMode = source.TransparentMode;
    // A side outside 1..kMaxPictureSide gives a result with no image.
    if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide)
        return result;
    // The source stretched onto a white picture, nearest pixel.
    QImage temp(w, h, QImage::Format_BGR888);
    temp.fill(Qt::white);
    const QImage src = source.Image.isNull() ? QImage() : source.Image.convertToFormat(QImage::Format_BGR888);
    if (!src.isNull()) {
        const int sw = src.width(), sh = src.height();
        for (int y = 0; y < h; ++y) {
            // Row y takes source row y x sh / h, truncated; the product is formed in 64 bits so it
            // cannot overflow.
            const uchar* srow = src.constScanLine(int(int64_t(y) * sh / h));
            uchar* drow = temp.scanLine(y);
            for (int x = 0; x < w; ++x)
                std::memcpy(drow + 3 * x, srow + 3 * int(int64_t(x) * sw / w), 3);
        }
    }
    if (a == 0) {
        result.Image = temp;
        return result;
    }
    const int cx = w / 2, cy = h / 2;
    const double c = std::cos(a), s = std::sin(a);
    // Bounding box of the turned frame: w 100, h 50 and a pi/2 give 50 by 100.
    const int nw = Rnd(std::fabs(h * s) + std::fabs(w * c));
    const int nh = Rnd(std::fabs(w * s) + std::fabs(h * c));
    if (nw <= 0 || nh <= 0 || nw > kMaxPictureSide || nh > kMaxPictureSide)
        return result;
    QImage out(nw, nh, QImage::Format_BGR888);
    // Offsets that put the centre of the stretched picture at the centre of the new one.
    const int ox = (nw - w) / 2 + cx, oy = (nh - h) / 2 + cy;
    for (int y = 0; y < nh; ++y) {
        uchar* drow = out.scanLine(y);
        // Doubled coordinates plus 1 name pixel centres exactly in integers: u and v are twice the
        // offset of the output pixel's centre from the centre.
        const double v = 2.0 * (y - oy) + 1;
        for (int x = 0; x < nw; ++x) {
            const double u = 2.0 * (x - ox) + 1;
            // Rotates the doubled centre offset and halves it back to a pixel index in the
            // stretched picture; an output pixel landing outside it is painted white.
            const int px = (Rnd(u * c - v * s) - 1) / 2 + cx;
            const int py = (Rnd(u * s + v * c) - 1) / 2 + cy;
            if (px >= 0 && px < w && py >= 0 && py < h)
                std::memcpy(drow + 3 * x, temp.constScanLine(py) + 3 * px, 3);
            else
                std::memset(drow + 3 * x, 255, 3);
        }
    }
    result.Image = out;
    return result;
}

// The size RotatedStretchedBitmap gives, without its side limit. A side of 0 or less gives an
// empty size, and a 0 angle gives w by h.
QSize RotatedStretchedSize(int w, int h, double a)
{
    if (w <= 0 || h <= 0)
        return {};
    if (a == 0)
        return {w, h};
    const double c = std::cos(a), s = std::sin(a);
    return {std::max(0, Rnd(std::fabs(h * s) + std::fabs(w * c))), std::max(0, Rnd(std::fabs(w * s) + std::fabs(h * c)))};
}

// Renders only the window part of the picture RotatedStretchedBitmap would build from the same
// source, size and angle, by the same mapping, without making the whole picture. Window pixels
// outside that picture, or with no source, stay white. Coordinates are 64-bit, so a window far
// from the origin does not overflow.
QImage RotatedStretchedPart(const QImage& source, int w, int h, double a, const QRect& part)
{
    QImage out(part.size(), QImage::Format_BGR888);
    // An empty window gives a null image.
    if (out.isNull())
        return out;
    out.fill(Qt::white);
    const QImage src = source.isNull() ? QImage() : source.convertToFormat(QImage::Format_BGR888);
    if (src.isNull() || w <= 0 || h <= 0)
        return out;
    const int64_t sw = src.width(), sh = src.height();
    // Pixel (px, py) of the picture stretched to w x h, nearest pixel.
    const auto stretched = [&](int64_t px, int64_t py) { return src.constScanLine(int(py * sh / h)) + 3 * (px * sw / w); };
    if (a == 0) {
        for (int y = 0; y < part.height(); ++y) {
            const int64_t py = int64_t(part.top()) + y;
            if (py < 0 || py >= h)
                continue;
            uchar* drow = out.scanLine(y);
            for (int x = 0; x < part.width(); ++x) {
                const int64_t px = int64_t(part.left()) + x;
                if (px >= 0 && px < w)
                    std::memcpy(drow + 3 * x, stretched(px, py), 3);
            }
        }
        return out;
    }
    const QSize size = RotatedStretchedSize(w, h, a);
    const int64_t cx = w / 2, cy = h / 2;
    const double c = std::cos(a), s = std::sin(a);
    const int64_t ox = (size.width() - int64_t(w)) / 2 + cx, oy = (size.height() - int64_t(h)) / 2 + cy;
    for (int y = 0; y < part.height(); ++y) {
        const int64_t ry = int64_t(part.top()) + y;
        if (ry < 0 || ry >= size.height())
            continue;
        uchar* drow = out.scanLine(y);
        const double v = 2.0 * double(ry - oy) + 1;
        for (int x = 0; x < part.width(); ++x) {
            const int64_t rx = int64_t(part.left()) + x;
            if (rx < 0 || rx >= size.width())
                continue;
            const double u = 2.0 * double(rx - ox) + 1;
            const int64_t px = (int64_t(Rnd(u * c - v * s)) - 1) / 2 + cx;
            const int64_t py = (int64_t(Rnd(u * s + v * c)) - 1) / 2 + cy;
            if (px >= 0 && px < w && py >= 0 && py < h)
                std::memcpy(drow + 3 * x, stretched(px, py), 3);
        }
    }
    return out;
}

// Sets each pixel's three bytes to their truncated mean; on false the picture is left as it was.
void GreyscaleBitmap(TBitmap& picture, bool on)
{
    if (!on || picture.Image.isNull())
        return;
    QImage& img = picture.Image;
    if (img.format() != QImage::Format_BGR888)
        img = img.convertToFormat(QImage::Format_BGR888);
    for (int y = 0; y < img.height(); ++y) {
        uchar* p = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x, p += 3)
            p[0] = p[1] = p[2] = static_cast<uchar>((p[0] + p[1] + p[2]) / 3);
    }
}

// Adds delta to every colour byte, clamped to 0..255: delta 40 turns 230 into 255.
void BrightenBitmap(TBitmap& picture, int delta)
{
    if (delta != 0)
        ForEachByte(picture, [delta](int v) { return ClampByte(v + delta); });
}

void ContrastBitmap(TBitmap& picture, int k)
{
    if (k == 0)
        return;
    ForEachByte(picture, [k](int v) {
        // Moves each byte away from the middle by |v - 127| x k / 255. With k 255, 200 becomes 255
        // and 50 becomes 0. A negative k pulls toward the middle instead, and k -255 takes both to
        // 127.
        const int m = std::abs(v - 127) * k / 255;
        return v < 128 ? ClampByte(v - m) : ClampByte(v + m);
    });
}

int ClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// ---------------------------------------------------------------------------------------------------
// Streams

bool CadReader::bytes(char* out, qint64 n)
{
    // Failure is sticky: once any read fails, every later one fails at once and the typed readers
    // return 0. A negative length also fails the reader.
    if (!m_ok || n < 0)
        return m_ok = false;
    // A zero-length read succeeds without touching the device.
    if (n == 0)
        return true;
    if (m_device.read(out, n) != n)
        m_ok = false;
    return m_ok;
}

// What the device reports it can still deliver; count uses it to reject counts larger than the
// data.
qint64 CadReader::remaining() const { return m_device.bytesAvailable(); }

namespace {
// Assembles the bytes low byte first, whatever the host's order; a failed read gives a zero value.
// Floats come back from their bit pattern.
template <class T> T ReadLe(CadReader& r)
{
    unsigned char b[sizeof(T)] = {};
    if (!r.bytes(reinterpret_cast<char*>(b), sizeof(T)))
        return T{};
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= uint64_t(b[i]) << (8 * i);
    T out;
    if constexpr (sizeof(T) == 8) {
        std::memcpy(&out, &v, 8);
    } else {
        const uint32_t v32 = static_cast<uint32_t>(v);
        std::memcpy(&out, &v32, sizeof(T));
    }
    return out;
}
// Copies the value into a 64-bit word and writes the low sizeof(T) bytes of that word, least
// significant first.
template <class T> void WriteLe(CadWriter& w, T value)
{
    uint64_t v = 0;
    std::memcpy(&v, &value, sizeof(T));
    char b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    w.bytes(b, sizeof(T));
}
}  // namespace

int32_t CadReader::i32() { return ReadLe<int32_t>(*this); }
uint32_t CadReader::u32() { return ReadLe<uint32_t>(*this); }
int64_t CadReader::i64() { return ReadLe<int64_t>(*this); }
float CadReader::f32() { return ReadLe<float>(*this); }
// A failed read leaves c at 0, so it returns 0.
uint8_t CadReader::u8()
{
    char c = 0;
    bytes(&c, 1);
    return static_cast<uint8_t>(c);
}

// Values above max fail the reader and give 0: with max 3, a stored 4 gives 0 and a failed reader.
uint8_t CadReader::ordinal(uint8_t max)
{
    const uint8_t v = u8();
    if (v > max) {
        m_ok = false;
        return 0;
    }
    return v;
}

// Reads an element count and refuses it, failing the reader, when it is negative or when that many
// elements of elementSize bytes exceed what remains: 1000 elements of 8 bytes with 4000 bytes left
// fail. An elementSize below 1 counts as 1.
int32_t CadReader::count(int elementSize)
{
    const int32_t n = i32();
    if (!m_ok)
        return 0;
    if (n < 0 || int64_t(n) * std::max(1, elementSize) > remaining()) {
        m_ok = false;
        return 0;
    }
    return n;
}

// Reads a length in bytes, then that many bytes, decoded by DecodeText. On any failure count gives
// 0 and bytes then reports the failure, so the result is empty.
QString CadReader::str()
{
    const int32_t n = count(1);
    QByteArray b(n, Qt::Uninitialized);
    if (!bytes(b.data(), n))
        return {};
    return DecodeText(b);
}

// Writes nothing after a failure or for a length of 0 or less; a short write fails the writer for
// good.
void CadWriter::bytes(const char* data, qint64 n)
{
    if (m_ok && n > 0 && m_device.write(data, n) != n)
        m_ok = false;
}
void CadWriter::i32(int32_t v) { WriteLe(*this, v); }
void CadWriter::u32(uint32_t v) { WriteLe(*this, v); }
void CadWriter::i64(int64_t v) { WriteLe(*this, v); }
void CadWriter::f32(float v) { WriteLe(*this, v); }
void CadWriter::u8(uint8_t v) { WriteLe(*this, v); }
// The stored length counts the UTF-8 bytes, not the characters: "é" writes 2, then two bytes.
void CadWriter::str(const QString& s)
{
    const QByteArray b = s.toUtf8();
    i32(static_cast<int32_t>(b.size()));
    bytes(b.constData(), b.size());
}

// Needs exactly count bytes; fewer, or a negative count, return false and leave s unchanged.
bool ReadCharsFromStream(QIODevice& stream, int count, QString& s)
{
    if (count < 0)
        return false;
    const QByteArray b = stream.read(count);
    if (b.size() != count)
        return false;
    s = DecodeText(b);
    return true;
}

// count limits the UTF-8 bytes written, not the characters. A negative count writes all, and a
// shorter text is written as is, not padded.
bool WriteCharsToStream(QIODevice& stream, const QString& text, int count)
{
    QByteArray b = text.toUtf8();
    if (count >= 0)
        b.truncate(count);
    return stream.write(b) == b.size();
}

// Reads a 64-bit length, then the BMP bytes, as WriteBitmapToStream stores them.
bool ReadBitmapFromStream(QIODevice& stream, QImage& bitmap)
{
    CadReader in(stream);
    const int64_t n = in.i64();
    if (!in.ok())
        return false;
    // A length of 0 or less stands for no picture and succeeds with a null image.
    if (n <= 0) {
        bitmap = QImage();
        return true;
    }
    // A length beyond what the stream still holds, or beyond kMaxBitmapBlock, is refused before
    // reading.
    if (n > in.remaining() || n > kMaxBitmapBlock)
        return false;
    const QByteArray bytes = stream.read(n);
    if (bytes.size() != n)
        return false;
    // A picture larger than its bytes can describe (even run-length coded, at most 128 pixels a byte)
    // is refused before it is decoded: a few bytes would otherwise make one of hundreds of megabytes.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "BMP");
    const QSize declared = reader.size();
    // The 4096 lets any picture of up to 4096 pixels through, whatever its size in bytes.
    if (!declared.isValid() || int64_t(declared.width()) * declared.height() > 128 * int64_t(n) + 4096)
        return false;
    const QImage img = reader.read();
    if (img.isNull())
        return false;
    bitmap = img;
    return true;
}

// A null picture is stored as length 0, which ReadBitmapFromStream reads back as a null image;
// otherwise the BMP encoding follows its 64-bit length.
bool WriteBitmapToStream(QIODevice& stream, const QImage& bitmap)
{
    QByteArray bytes;
    if (!bitmap.isNull()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!bitmap.save(&buffer, "BMP"))
            return false;
    }
    CadWriter out(stream);
    out.i64(bytes.size());
    out.bytes(bytes.constData(), bytes.size());
    return out.ok();
}

// ---------------------------------------------------------------------------------------------------
// Host data and the registry

bool TUserData::Add(const QString& key, const QString& value)
{
    // A key already present is refused and keeps its first value; the search is linear.
    for (const Record& r : m_items)
        if (r.Key == key)
            return false;
    m_items.push_back({key, value});
    return true;
}

// The shape classes of this library (cadShapes.cpp and the files of later classes).
void RegisterCadShapes();
// The image, Bezier, ruler and text shapes (cadMore.cpp).
void RegisterMoreShapes();

namespace ShapeRegistry {
namespace {
// A function-local static is built on its first call, so it exists before any Register call,
// whatever order the files are initialised in.
std::map<QString, Factory>& Table()
{
    static std::map<QString, Factory> table;
    return table;
}
std::map<QString, Factory>& Filled()
{
    // Runs both registration functions once, on the first lookup; their Register calls go to Table
    // directly, not back through Filled. Since Register replaces, a built-in class registered then
    // overwrites a same-named factory registered before the first lookup.
    static const bool once = (RegisterCadShapes(), RegisterMoreShapes(), true);
    (void)once;
    return Table();
}
}  // namespace
// Replaces any factory already held under the name.
void Register(const QString& className, Factory factory) { Table()[className] = std::move(factory); }
// An unknown name gives nullptr; the factory receives the owner.
std::unique_ptr<TMyShape> Create(const QString& className, TMyCAD* owner)
{
    const auto it = Filled().find(className);
    return it == Filled().end() ? nullptr : it->second(owner);
}
// Also triggers the built-in registration on first use.
bool Knows(const QString& className) { return Filled().count(className) != 0; }
}  // namespace ShapeRegistry
