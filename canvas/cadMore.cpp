// Unit cad: the image, Bezier, ruler and text shapes.
#include "canvas/cadMore.h"
#include "canvas/cadPoints.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;

using CadPoints::Plus;
using CadPoints::Rounded;

// Strokes the curve that CurvePath builds from the points with the painter's current pen and never
// fills it. canvas.Apply() runs first so the stroke uses the pen the canvas has set up. Move,
// rotate, create and resize traces all draw through this.
void DrawCurve(TCanvas& canvas, const TArrPoint& points)
{
    canvas.Apply();
    canvas.Painter().strokePath(TMyPolyBezier::CurvePath(points), canvas.Painter().pen());
}
}  // namespace

// Returns true when the owner's read version, trimmed, equals one of the tags exactly. A shape
// without an owner is treated as version "XP.h". The ReadRecord methods use this to decide whether
// the stream holds the optional trailing fields.
bool ReadVersionIn(const TMyShape& shape, std::initializer_list<const char*> tags)
{
    const QString v = (shape.Owner() ? shape.Owner()->ReadVersion() : QStringLiteral("XP.h")).trimmed();
    for (const char* t : tags)
        if (v == QLatin1String(t))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------------
// TMyImage

TBitmap AdjustedPicture(const TBitmap& picture, bool grey, int contrast, int brightness, bool flipHorz, bool flipVert)
{
    // Works on a copy, so the source bitmap is never changed. It is converted to BGR888 so that
    // each bitmap helper gets one pixel format. The steps run in a fixed order: greyscale,
    // contrast, brightness, then mirroring. Contrast and brightness are clamped to -255..255
    // first.
    TBitmap copy = picture;
    if (!copy.Image.isNull())
        copy.Image = copy.Image.convertToFormat(QImage::Format_BGR888);
    GreyscaleBitmap(copy, grey);
    ContrastBitmap(copy, std::clamp(contrast, -255, 255));
    BrightenBitmap(copy, std::clamp(brightness, -255, 255));
    MirrorBitmap(copy, flipHorz, flipVert);
    return copy;
}

TMyImage::TMyImage(TMyCAD* owner) : TMyRectangle(owner) {}

// A null image clears the picture but keeps the shape's points. Otherwise point 0 stays where it
// is and the other three corners are set so the box is the picture's size divided by the zoom. One
// picture pixel then covers one zoomed pixel: a 200-pixel-wide picture at zoom 2 gives a width of
// 100 stored units.
void TMyImage::SetBitmap(const QImage& image)
{
    if (image.isNull()) {
        m_bitmap.Image = QImage();
        return;
    }
    m_bitmap.Image = image.convertToFormat(QImage::Format_BGR888);
    // A shape with no points yet starts at the origin.
    const TMyPoint c0 = PointCount() > 0 ? GetHotPoint(0) : TMyPoint{};
    const double z = Zoom();
    const TArrMyPoint corners{c0, MakeMyPoint(c0.X + image.width() / z, c0.Y),
                              MakeMyPoint(c0.X + image.width() / z, c0.Y + image.height() / z),
                              MakeMyPoint(c0.X, c0.Y + image.height() / z)};
    // A shape without its four corners gets them.
    while (PointCount() < 4)
        AppendPoint(ZoomPoint(c0));
    // Point 0 is not touched, so the picture keeps its top-left corner.
    for (int i = 1; i < 4; ++i)
        SetPoint(i, corners[i]);
}

// Returns a reference to the cached m_adjusted picture. The reference stays valid until a later
// call rebuilds the cache. The cache key holds the six settings together with the source image's
// cacheKey, so replacing the image also forces a rebuild.
const TBitmap& TMyImage::Adjusted()
{
    // Made again only when the picture or a setting that adjusts it changed.
    const std::array<int, 6> key{m_grayScale, m_contrast, m_brightness, IsFlipHorz(), IsFlipVert(), m_bitmap.Transparent};
    if (m_adjusted.Empty() || key != m_adjustedKey || m_adjustedFrom != m_bitmap.Image.cacheKey()) {
        m_adjusted = AdjustedPicture(m_bitmap, m_grayScale, m_contrast, m_brightness, IsFlipHorz(), IsFlipVert());
        m_adjustedKey = key;
        m_adjustedFrom = m_bitmap.Image.cacheKey();
    }
    return m_adjusted;
}

// A value outside -255..255 is ignored, and the current brightness stays.
void TMyImage::SetBrightness(int v)
{
    if (v >= -255 && v <= 255)
        m_brightness = v;
}

// As for brightness, an out-of-range contrast leaves the old value.
void TMyImage::SetContrast(int v)
{
    if (v >= -255 && v <= 255)
        m_contrast = v;
}

// Keeps the shape's flag and the bitmap's flag in step. Turning transparency on selects mode 0,
// the mode Draw treats as automatic.
void TMyImage::SetTransparent(bool v)
{
    m_transparent = v;
    m_bitmap.Transparent = v;
    if (v)
        m_bitmap.TransparentMode = 0;
}

// The base copy runs first. The image fields are copied only when the source's class name is
// exactly "TMyImage", which is why a static_cast is enough here. Transparency goes through
// SetTransparent so that m_bitmap's flag follows.
void TMyImage::CopyShape(const TMyShape& source)
{
    TMyRectangle::CopyShape(source);
    if (&source == this || source.ClassName() != QLatin1String("TMyImage"))
        return;
    const auto& o = static_cast<const TMyImage&>(source);
    m_bitmap.Image = o.m_bitmap.Image;
    SetTransparent(o.m_transparent);
    m_border = o.m_border;
    m_brightness = o.m_brightness;
    m_contrast = o.m_contrast;
    m_grayScale = o.m_grayScale;
}

// Unlike CopyShape, this accepts any TMyImage found by dynamic_cast and copies the whole bitmap
// record, not just its image.
void TMyImage::AssignState(const TMyShape& other)
{
    TMyRectangle::AssignState(other);
    if (const auto* o = dynamic_cast<const TMyImage*>(&other)) {
        m_bitmap = o->m_bitmap;
        m_border = o->m_border;
        m_brightness = o->m_brightness;
        m_contrast = o->m_contrast;
        m_grayScale = o->m_grayScale;
        m_transparent = o->m_transparent;
    }
}

void TMyImage::Draw(TCanvas& canvas)
{
    // p holds the four zoomed corners, rounded. A shape without exactly four of them draws only
    // its text.
    const TArrPoint p = Rounded(ZoomedCorners());
    ApplyShapePen(canvas);
    if (p.size() == 4) {
        if (m_bitmap.Empty()) {
            // Without a picture, a grey placeholder is drawn: the outline, then both diagonals (0
            // to 2 and 1 to 3).
            canvas.Pen = TPen{clGray, pmCopy, psSolid, 1};
            canvas.MoveTo(p[0].x(), p[0].y());
            for (int i : {1, 2, 3, 0})
                canvas.LineTo(p[i].x(), p[i].y());
            canvas.MoveTo(p[0].x(), p[0].y());
            canvas.LineTo(p[2].x(), p[2].y());
            canvas.MoveTo(p[1].x(), p[1].y());
            canvas.LineTo(p[3].x(), p[3].y());
        } else {
            const double z = Zoom();
            const TBitmap& adjusted = Adjusted();
            // w and h are the picture's target size in zoomed pixels. The shape's angle is negated
            // before it goes to the rotate-and-stretch helpers.
            const int w = Rnd(GetWidth() * z), h = Rnd(GetHeight() * z);
            const double a = -double(Angle());
            QPainter& painter = canvas.Painter();
            // Only the part of the turned picture that can be seen is made: the view (the painter's
            // clip, else its device) within the outline's box. The outline clips it (winding rule).
            const QPoint at = ToPoint(ZoomPoint(GetTopLeft()));
            const QSize full = RotatedStretchedSize(w, h, a);
            const QRect view = PaintableRect(painter);
            const QRect outline = QPolygon(QList<QPoint>(p.begin(), p.end())).boundingRect();
            // part is the region that is visible, inside the outline's box and inside the turned
            // picture's rectangle at its top-left. When it is empty, no image is built at all.
            const QRect part = view.intersected(outline).intersected(QRect(at, full));
            if (!part.isEmpty()) {
                // The helper works in the picture's own coordinates, so part is shifted by -at. It
                // is shifted back when drawImage places the result at part.topLeft().
                QImage shown = RotatedStretchedPart(adjusted.Image, w, h, a, part.translated(-at));
                if (m_bitmap.Transparent) {
                    // Automatic mode: the colour of the picture's bottom-left pixel is see-through.
                    const QRgb key = adjusted.Image.pixel(0, adjusted.Image.height() - 1);
                    // The colour test ignores alpha, and every matching pixel becomes fully
                    // transparent (0).
                    shown = shown.convertToFormat(QImage::Format_ARGB32);
                    for (int y = 0; y < shown.height(); ++y) {
                        auto* row = reinterpret_cast<QRgb*>(shown.scanLine(y));
                        for (int x = 0; x < shown.width(); ++x)
                            if ((row[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                                row[x] = 0;
                    }
                }
                // save and restore keep the clip and the composition mode from leaking into the
                // border and text drawn afterwards.
                painter.save();
                QPainterPath clip;
                clip.addPolygon(QPolygonF(QPolygon(QList<QPoint>(p.begin(), p.end()))));
                clip.closeSubpath();
                clip.setFillRule(Qt::WindingFill);
                // An existing clip is intersected rather than replaced, so the view's own clip
                // still holds.
                painter.setClipPath(clip, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                painter.drawImage(part.topLeft(), shown);
                painter.restore();
            }
            if (m_border) {
                // The outline only: a fill with the shape's brush would hide the picture.
                ApplyShapePen(canvas);
                // The polygon is closed by repeating its first corner.
                TArrPoint polygon = p;
                polygon.push_back(p.front());
                FillShapePolygon(canvas, polygon, false);
            }
        }
    }
    // The pen is applied again because the placeholder and the border change the canvas pen before
    // the text is drawn.
    ApplyShapePen(canvas);
    DrawShapeText(canvas);
}

bool TMyImage::ReadRecord(CadReader& in)
{
    // The fields are read in the order WriteRecord writes them. Older versions stop earlier, and
    // the fields they lack keep their current values.
    if (!TMyRectangle::ReadRecord(in))
        return false;
    QImage picture;
    // A bitmap that cannot be read marks the reader as failed, but the remaining fields are still
    // read. The final result is in.ok().
    if (!ReadBitmapFromStream(in.device(), picture))
        in.fail();
    m_bitmap.Image = picture.isNull() ? QImage() : picture.convertToFormat(QImage::Format_BGR888);
    SetTransparent(in.u8() != 0);
    if (ReadVersionIn(*this, {"XP.7", "XP.8", "XP.9", "XP.a", "XP.e", "XP.h"}))
        m_border = in.u8() != 0;
    if (ReadVersionIn(*this, {"XP.9", "XP.a", "XP.e", "XP.h"})) {
        m_grayScale = in.u8() != 0;
        // Through the setters: a value outside -255..255 keeps the old one.
        SetBrightness(in.i32());
        SetContrast(in.i32());
    }
    return in.ok();
}

void TMyImage::WriteRecord(CadWriter& out)
{
    // Every field is written unconditionally, in the order ReadRecord reads them for its newest
    // listed versions. The bitmap is written only while the writer is still ok.
    TMyRectangle::WriteRecord(out);
    if (out.ok() && !WriteBitmapToStream(out.device(), m_bitmap.Image))
        out.fail();
    out.u8(m_transparent);
    out.u8(m_border);
    out.u8(m_grayScale);
    out.i32(m_brightness);
    out.i32(m_contrast);
}

// ---------------------------------------------------------------------------------------------------
// TMyPolyBezier

QPainterPath TMyPolyBezier::CurvePath(const TArrPoint& points)
{
    // The path starts at the first point, and each following full triple becomes one cubic segment
    // (two controls and an end anchor). One or two leftover points are ignored: with 6 points only
    // 1-2-3 is drawn, and with 7 points, 1-2-3 and 4-5-6. A single point gives a path with no
    // segments.
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points[0]);
    for (size_t i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    return path;
}

void TMyPolyBezier::AddPoint(QPoint point)
{
    // After the append, n counts the clicked point. The extra point is added when n reaches 4, 7,
    // 10 and so on, which leaves 5, 8, 11 points: anchors sit at 0, 3, 6, and each new segment
    // already has its first control. For example, if point 2 is (0,0) and the click is at (10,4),
    // anchor 3 becomes (5,2) and point 4 is (10,4).
    AppendPoint(ToMyPoint(point));
    const int n = PointCount();
    if (n != 4 && !(n >= 5 && (n - 4) % 3 == 0))
        return;
    // The clicked point becomes the first control point of the next segment; the anchor before it
    // moves halfway between its two control points.
    AppendPoint(ToMyPoint(point));
    const TMyPoint a = GetHotPoint(n - 2), b = GetHotPoint(n - 1);
    SetPoint(n - 1, MakeMyPoint((b.X - a.X) / 2.0 + a.X, (b.Y - a.Y) / 2.0 + a.Y));
}

bool TMyPolyBezier::IsCompleteAt(Qt::MouseButton, QPoint point)
{
    // A finished curve shows up as a repeated click: the last two points are equal. The duplicate
    // is removed first.
    if (PointCount() < 4)
        return false;
    const TMyPoint last = GetHotPoint(PointCount() - 1), before = GetHotPoint(PointCount() - 2);
    if (last.X != before.X || last.Y != before.Y)
        return false;
    S.Points.pop_back();
    const int n = PointCount();
    if (n == 4)
        return true;
    if (n < 5)
        return false;
    // Pads with the release point until the count is 1 more than a multiple of 3, so only whole
    // segments remain. For example, 6 points get 1 more (7), and 8 points get 2 more (10).
    const int r = (n - 1) % 3;
    if (r != 0)
        for (int i = 0; i < 3 - r; ++i)
            AppendPoint(ToMyPoint(point));
    return true;
}

bool TMyPolyBezier::IsComplete()
{
    // The last point's own zoomed position serves as the padding point.
    return PointCount() > 0 && IsCompleteAt(Qt::LeftButton, ToPoint(GetZoomedHotPoint(PointCount() - 1)));
}

TArrPoint TMyPolyBezier::CreateTracePoints(QPoint mouse)
{
    // m is the point count once the segment being drawn is complete, and the mouse fills every
    // missing point. For example, 1 point gives m = 4, and 5 points give m = 7.
    const int n = PointCount();
    const int m = ((n - 4) / 3 + 1) * 3 + 4;
    TArrPoint points;
    for (int i = 0; i < n; ++i)
        points.push_back(ToPoint(GetZoomedHotPoint(i)));
    while (int(points.size()) < m)
        points.push_back(mouse);
    return points;
}

void TMyPolyBezier::DrawCreateTrace(TCanvas& canvas, QPoint, QPoint p2) { DrawCurve(canvas, CreateTracePoints(p2)); }

void TMyPolyBezier::DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to)
{
    // Every point is shifted by the mouse offset in zoomed pixels. The stored points are not
    // changed.
    const QPoint d = to - from;
    TArrMyPoint points;
    for (int i = 0; i < PointCount(); ++i)
        points.push_back(Plus(GetZoomedHotPoint(i), d.x(), d.y()));
    DrawCurve(canvas, Rounded(points));
}

void TMyPolyBezier::DrawRotateTrace(TCanvas& canvas, TMyPoint centre, double angle)
{
    TArrMyPoint points;
    for (int i = 0; i < PointCount(); ++i)
        points.push_back(RotatePoint(GetZoomedHotPoint(i), centre, angle));
    DrawCurve(canvas, Rounded(points));
}

TMyPolyBezier::Dragged TMyPolyBezier::DraggedPoints(QPoint from, QPoint to)
{
    // Returns the zoomed points with the drag applied, along with an optional helper line from
    // LineFrom to LineTo for the trace. Nothing is stored here. ResizeByHotPoint and
    // DrawResizeTrace both start from this result.
    Dragged r;
    const int n = PointCount();
    for (int k = 0; k < n; ++k)
        r.Points.push_back(GetZoomedHotPoint(k));
    const int i = GrabbedHotPoint();
    if (i < 0 || i >= n)
        return r;
    const double dx = to.x() - from.x(), dy = to.y() - from.y();
    const auto move = [&](int k) { r.Points[k] = Plus(r.Points[k], dx, dy); };
    // The first anchor and its control (0, 1) and the last control and anchor (n-2, n-1) each move
    // alone.
    if (i < 2 || i >= n - 2) {
        move(i);
        return r;
    }
    const TMyPoint f = ToMyPoint(from), t = ToMyPoint(to);
    // For inner points, i % 3 gives the role: 0 is an anchor, 2 is the control before anchor i+1,
    // and 1 is the control after anchor i-1. With 10 points, grabbing 4 turns point 2 about anchor
    // 3, and grabbing 5 turns point 7 about anchor 6.
    switch (i % 3) {
    case 0:
        // An anchor carries both of its controls with it. The helper line then joins those two
        // controls.
        move(i - 1);
        move(i);
        move(i + 1);
        r.LineFrom = i - 1;
        r.LineTo = i + 1;
        break;
    case 2: {
        // The control point before anchor i + 1: the one after it turns with it about the anchor.
        move(i);
        const TMyPoint anchor = r.Points[i + 1];
        r.Points[i + 2] = RotatePoint(r.Points[i + 2], anchor, RotationAngle(f, t, anchor, true));
        r.LineFrom = i;
        r.LineTo = i + 2;
        break;
    }
    default: {
        move(i);
        const TMyPoint anchor = r.Points[i - 1];
        r.Points[i - 2] = RotatePoint(r.Points[i - 2], anchor, RotationAngle(f, t, anchor, true));
        r.LineFrom = i;
        r.LineTo = i - 2;
        break;
    }
    }
    return r;
}

void TMyPolyBezier::ResizeByHotPoint(QPoint from, QPoint to)
{
    // The dragged zoomed points replace all stored points. The rotation centre is then taken from
    // the new bounds.
    const Dragged d = DraggedPoints(from, to);
    for (int k = 0; k < PointCount(); ++k)
        SetPointZoomed(k, d.Points[k]);
    SetRotationCenter(GetBoundsCorner(4));
}

void TMyPolyBezier::DrawResizeTrace(TCanvas& canvas, QPoint from, QPoint to)
{
    const Dragged d = DraggedPoints(from, to);
    // The helper line is drawn only when an inner point is dragged.
    if (d.LineFrom >= 0)
        DrawLineBetween(canvas, d.Points[d.LineFrom], d.Points[d.LineTo]);
    DrawCurve(canvas, Rounded(d.Points));
}

void TMyPolyBezier::DrawHotPoints(TCanvas& canvas)
{
    // Every point gets a mark. Beyond four points, a grey line joins the two controls on either
    // side of each inner anchor: k and k+2 around anchor k+1. With 7 points that is 2 to 4, around
    // anchor 3.
    if (!HotShowSetting())
        return;
    const int n = PointCount();
    for (int i = 0; i < n; ++i)
        DrawHotPointMark(canvas, GetZoomedHotPoint(i));
    if (n > 4) {
        canvas.Pen = TPen{clGray, pmCopy, psSolid, 1};
        for (int k = 2; k < n - 2; k += 3)
            DrawLineBetween(canvas, GetZoomedHotPoint(k), GetZoomedHotPoint(k + 2));
    }
    DrawInfoAnchorMark(canvas, ZoomPoint(InfoAnchor()));
}

int TMyPolyBezier::HotPointAt(QPoint point)
{
    // The result is also stored as the grabbed point, and DraggedPoints reads it back during the
    // drag.
    SetGrabbedHotPoint(LastHotPointAt(point));
    return GrabbedHotPoint();
}

bool TMyPolyBezier::ContainsPoint(QPoint point)
{
    // The curve is flattened into polygons, and the point hits when any polygon vertex lies closer
    // than 10 zoomed pixels. Only the vertices are tested, not the lines between them.
    TArrMyPoint zoomed;
    for (int i = 0; i < PointCount(); ++i)
        zoomed.push_back(GetZoomedHotPoint(i));
    const QPainterPath path = CurvePath(Rounded(zoomed));
    for (const QPolygonF& polygon : path.toSubpathPolygons())
        for (const QPointF& v : polygon)
            if (RoundedDistance(MakeMyPoint(v.x(), v.y()), ToMyPoint(point)) < 10)
                return true;
    return false;
}

void TMyPolyBezier::Draw(TCanvas& canvas)
{
    ApplyShapePen(canvas);
    // A geometric pen is selected just for the curve, and the previous pen is restored afterwards.
    const std::optional<TPen> previous = SelectGeometricPen(canvas, S.Pen.Color, S.Pen.Width, S.Pen.Style);
    TArrMyPoint zoomed;
    for (int i = 0; i < PointCount(); ++i)
        zoomed.push_back(GetZoomedHotPoint(i));
    const QPainterPath path = CurvePath(Rounded(zoomed));
    canvas.Apply();
    QPainter& painter = canvas.Painter();
    // With a brush set, drawPath fills and strokes the path. Otherwise it is stroked only.
    if (S.Brush.Style != bsClear)
        painter.drawPath(path);
    else
        painter.strokePath(path, painter.pen());
    canvas.GeometricPen = previous;
    ApplyShapePen(canvas);
    DrawShapeText(canvas);
}

// ---------------------------------------------------------------------------------------------------
// TMyRuleLine

TMyRuleLine::TMyRuleLine(TMyCAD* owner) : TMyLine(owner)
{
    // A ruler starts with an 8-point font and arrows at both ends, with angle 10 and length 20.
    TFont font = Font();
    font.Size = 8;
    SetFont(font);
    SetArrowAngle(10);
    SetArrowLength(20);
    SetArrowStyle(ADouble);
}

void TMyRuleLine::CopyShape(const TMyShape& source)
{
    // Only the user text is copied here. The flag and tick style are copied in AssignState.
    TMyLine::CopyShape(source);
    if (&source == this)
        return;
    if (const auto* o = dynamic_cast<const TMyRuleLine*>(&source))
        m_userInfo = o->m_userInfo;
}

void TMyRuleLine::AssignState(const TMyShape& other)
{
    TMyLine::AssignState(other);
    if (const auto* o = dynamic_cast<const TMyRuleLine*>(&other)) {
        m_showUserInfo = o->m_showUserInfo;
        m_tickStyle = o->m_tickStyle;
        m_userInfo = o->m_userInfo;
    }
}

double TMyRuleLine::Direction(TMyPoint p0, TMyPoint p1) { return DirectionAngle(p1, p0); }

TMyRuleLine::Layout TMyRuleLine::ComputeLayout(const std::function<QSize(const QString&)>& extent)
{
    // The layout is in zoomed pixels. The extent callback measures the label, which lets Draw and
    // PaintedBounds share one layout.
    Layout l;
    if (PointCount() < 2)
        return l;
    const TMyPoint p0 = GetZoomedHotPoint(0), p1 = GetZoomedHotPoint(1);
    l.Angle = Direction(p0, p1);
    double a = l.Angle;
    // The text angle is turned by π when the line's angle lies strictly between π/2 and 3π/2, so
    // the label is not drawn upside down. For example, an angle of 2 gives a text angle of 2 + π.
    if (a > kPi / 2 && a < 3 * kPi / 2)
        a += kPi;
    l.TextAngle = a;
    const TMyPoint c = GetZoomedCenter();
    // Both ends are turned by -a about the centre, so the line lies horizontal. Ticks go 10 pixels
    // above and below each end and are then turned back. Ticks[0..1] belong to the first end and
    // Ticks[2..3] to the second.
    const TMyPoint q0 = RotatePoint(p0, c, -a), q1 = RotatePoint(p1, c, -a);
    int k = 0;
    for (const TMyPoint e : {q0, q1}) {
        const TMyPoint top = MakeMyPoint(Rnd(e.X), Rnd(e.Y - 10)), bottom = MakeMyPoint(Rnd(e.X), Rnd(e.Y + 10));
        l.Ticks[k++] = ToPoint(RotatePoint(top, c, a));
        l.Ticks[k++] = ToPoint(RotatePoint(bottom, c, a));
    }
    l.Label = m_showUserInfo ? m_userInfo : GetSizeText(ToPoint(q0), ToPoint(q1));
    const QSize e = extent(l.Label);
    const double length = Rnd(std::hypot(double(q1.X) - q0.X, double(q1.Y) - q0.Y));
    // The label is centred along the horizontal line and placed so its bottom sits 3 pixels above
    // it. Its position is then turned back by a.
    const TMyPoint pos = MakeMyPoint(std::min(q0.X, q1.X) + (length - e.width()) / 2, q0.Y - e.height() - 3);
    l.LabelPos = ToPoint(RotatePoint(pos, c, a));
    return l;
}

void TMyRuleLine::Draw(TCanvas& canvas)
{
    // The base segments and arrows are drawn even when there are fewer than two points.
    DrawSegmentsAndArrows(canvas);
    if (PointCount() < 2)
        return;
    const double z = Zoom();
    const Layout l = ComputeLayout(
        [&](const QString& t) { return TMyCAD::TextExtentRotated(this, canvas, t, S.Font, 0, z); });
    // Drawing writes the line's angle into S.Angle. Unless user text is shown, it also replaces
    // S.Info with the measured label.
    S.Angle = static_cast<float>(l.Angle);
    if (!m_showUserInfo)
        S.Info = l.Label;
    ApplyShapePen(canvas);
    const std::optional<TPen> previous = SelectGeometricPen(canvas, S.Pen.Color, S.Pen.Width, S.Pen.Style);
    if (m_tickStyle == tsLine)
        for (int k = 0; k < 4; k += 2) {
            canvas.MoveTo(l.Ticks[k].x(), l.Ticks[k].y());
            canvas.LineTo(l.Ticks[k + 1].x(), l.Ticks[k + 1].y());
        }
    canvas.GeometricPen = previous;
    TMyCAD::TextOutRotated(this, canvas, l.LabelPos.x(), l.LabelPos.y(), l.Label, S.Font, l.TextAngle, z);
}

QRectF TMyRuleLine::PaintedBounds(TCanvas& canvas)
{
    // The box is grown by a margin of max(1, pen width) + 2 pixels around each tick end.
    QRectF box = TMyLine::PaintedBounds(canvas);
    if (PointCount() < 2)
        return box;
    const double z = Zoom();
    QSize e;   // the label's extent, measured by the layout
    const Layout l = ComputeLayout(
        [&](const QString& t) { return e = TMyCAD::TextExtentRotated(this, canvas, t, S.Font, 0, z); });
    const double m = std::max(1, S.Pen.Width) + 2.0;
    for (QPoint t : l.Ticks)
        box = box.united(QRectF(t.x() - m, t.y() - m, 2 * m, 2 * m));
    // The label turns about its top-left corner: within its diagonal of it all round.
    const double r = std::hypot(e.width(), e.height()) + 2;
    return box.united(QRectF(l.LabelPos.x() - r, l.LabelPos.y() - r, 2 * r, 2 * r));
}

bool TMyRuleLine::ReadRecord(CadReader& in)
{
    if (!TMyLine::ReadRecord(in))
        return false;
    // The order here matches WriteRecord: the user-text flag, the tick style, then the user text.
    m_showUserInfo = in.u8() != 0;
    m_tickStyle = static_cast<TTickStyle>(in.ordinal(tsNone));
    m_userInfo = in.str();
    return in.ok();
}

void TMyRuleLine::WriteRecord(CadWriter& out)
{
    TMyLine::WriteRecord(out);
    out.u8(m_showUserInfo);
    out.u8(m_tickStyle);
    out.str(m_userInfo);
}

// ---------------------------------------------------------------------------------------------------
// TMyText

void TMyText::CopyShape(const TMyShape& source)
{
    // A self-copy returns before the base copy runs.
    if (&source == this)
        return;
    TMyRectangle::CopyShape(source);
    if (const auto* o = dynamic_cast<const TMyText*>(&source)) {
        m_isBorder = o->m_isBorder;
        m_isSolid = o->m_isSolid;
        m_lines = o->m_lines;
        m_hAlignment = o->m_hAlignment;
        m_vAlignment = o->m_vAlignment;
    }
}

void TMyText::AssignState(const TMyShape& other)
{
    TMyRectangle::AssignState(other);
    if (const auto* o = dynamic_cast<const TMyText*>(&other)) {
        m_hAlignment = o->m_hAlignment;
        m_isBorder = o->m_isBorder;
        m_isSolid = o->m_isSolid;
        m_lines = o->m_lines;
        m_vAlignment = o->m_vAlignment;
        m_wordWrap = o->m_wordWrap;
    }
}

void TMyText::SwapCorners(int a, int b)
{
    // Exchanges stored points a and b. With fewer than four points it does nothing.
    if (PointCount() < 4)
        return;
    const TMyPoint pa = GetHotPoint(a);
    SetPoint(a, GetHotPoint(b));
    SetPoint(b, pa);
}

void TMyText::FlipHorz()
{
    // After the base flip, the corner pairs are swapped, and a non-zero angle is turned by π.
    TMyRectangle::FlipHorz();
    SwapCorners(0, 1);
    SwapCorners(2, 3);
    if (S.Angle != 0)
        S.Angle = static_cast<float>(S.Angle + kPi);
}

void TMyText::FlipVert()
{
    // After the base flip, the corner pairs 0-3 and 1-2 are swapped.
    TMyRectangle::FlipVert();
    SwapCorners(0, 3);
    SwapCorners(1, 2);
    if (S.Angle != 0)
        S.Angle = static_cast<float>(S.Angle + 2 * kPi);
}

void TMyText::NormalizeCorners()
{
    if (PointCount() < 4)
        return;
    // The points are rebuilt as an axis-aligned box from bounds corners 0 and 2, in the order
    // top-left, top-right, bottom-right, bottom-left.
    const TMyPoint tl = GetBoundsCorner(0), br = GetBoundsCorner(2);
    SetPoint(0, tl);
    SetPoint(1, MakeMyPoint(br.X, tl.Y));
    SetPoint(2, br);
    SetPoint(3, MakeMyPoint(tl.X, br.Y));
}

QStringList TMyText::WrapLines(const QStringList& lines, int width, const std::function<QSize(const QString&)>& extent)
{
    QStringList out;
    for (const QString& entry : lines) {
        // Each entry is wrapped on its own. An empty entry has nothing to probe, so lo == rest ==
        // 0 with broken false, and it stays as one empty line.
        const int n = int(entry.size());
        int start = 0;
        bool broken = false;
        for (;;) {
            const int rest = n - start;
            const auto fits = [&](int k) { return extent(entry.mid(start, k)).width() <= width; };
            // The longest prefix of the rest that fits: lengths 1, 2, 4, ... until one does not, then
            // halving between the last that fits and the first that does not. Prefixes grow wider
            // with every character, so this is the prefix that growing one character at a time
            // finds, measured about log2 of its length times instead of once per character.
            int lo = 0, hi = -1;
            // When probe reaches rest, the next step is rest + 1, which ends the loop. With 10
            // characters, the probes are 1, 2, 4, 8, 10. If 8 fits and 10 does not, halving tries
            // 9.
            for (int probe = 1; probe <= rest; probe = probe == rest ? rest + 1 : std::min(2 * probe, rest)) {
                if (!fits(probe)) {
                    hi = probe;
                    break;
                }
                lo = probe;
            }
            if (lo == rest) {
                // The rest fits whole: a line of its own (nothing when breaking used it all up).
                if (!broken || rest > 0)
                    out << entry.mid(start);
                break;
            }
            while (hi - lo > 1) {
                const int mid = lo + (hi - lo) / 2;
                if (fits(mid))
                    lo = mid;
                else
                    hi = mid;
            }
            // A character wider than the box goes alone.
            const int k = std::max(1, lo);
            out << entry.mid(start, k);
            start += k;
            broken = true;
        }
    }
    return out;
}

QStringList TMyText::WrappedLines(int width, const std::function<QSize(const QString&)>& extent, const QFont& font) const
{
    // Kept until the lines, the width or the font change.
    if (!m_wrapped || m_wrapWidth != width || m_wrapFont != font || m_wrapSource != m_lines) {
        m_wrapped = WrapLines(m_lines, width, extent);
        m_wrapWidth = width;
        m_wrapFont = font;
        m_wrapSource = m_lines;
    }
    return *m_wrapped;
}

std::vector<TMyText::Placed> TMyText::LayoutLines(int W, int H, QPointF o,
                                                  const std::function<QSize(const QString&)>& extent,
                                                  const QFont* font) const
{
    // Positions are top-left corners of lines inside a W by H box whose top-left corner is o.
    // Without lines, S.Info is centred in the box.
    std::vector<Placed> placed;
    if (m_lines.isEmpty()) {
        const QSize e = extent(S.Info);
        placed.push_back({S.Info, QPointF((W - e.width()) / 2.0 + o.x(), (H - e.height()) / 2.0 + o.y())});
        return placed;
    }
    // Wrapping uses the cache only when a font is given. Otherwise the lines are wrapped anew on
    // every call.
    const QStringList lines =
        !m_wordWrap ? m_lines : (font ? WrappedLines(W, extent, *font) : WrapLines(m_lines, W, extent));
    const int n = int(lines.size());
    for (int i = 0; i < n; ++i) {
        const QSize e = extent(lines[i]);
        const double w = e.width(), h = e.height();
        double x = (W - w) / 2 + o.x();
        if (m_hAlignment == taLeftJustify)
            x = o.x();
        else if (m_hAlignment == taRightJustify)
            x = W + o.x() - w;
        // Each line is placed with its own height h times n. For example, with H = 100, h = 20 and
        // n = 3, centred lines start 20 pixels down, and bottom-aligned lines start at H - 60.
        double y = (H - h * n) / 2 + o.y() + h * i;
        if (m_vAlignment == vaTop)
            y = h * i + o.y();
        else if (m_vAlignment == vaBottom)
            y = H + o.y() - (n - i) * h;
        placed.push_back({lines[i], QPointF(x, y)});
    }
    return placed;
}

void TMyText::Draw(TCanvas& canvas)
{
    ApplyShapePen(canvas);
    // The border uses the rectangle's own drawing. The text is laid out only when the shape has
    // its four corners.
    if (m_isBorder)
        TMyRectangle::Draw(canvas);
    if (PointCount() < 4)
        return;
    const double z = Zoom(), a = S.Angle;
    const QFont font = TMyCAD::MakeFont(this, canvas, S.Font, z);
    QPainterPath hollow;
    for (const Placed& line : PlacedOnCanvas(canvas, font)) {
        const QPoint at = line.Pos.toPoint();
        if (m_isSolid) {
            TMyCAD::TextOutRotated(this, canvas, at.x(), at.y(), line.Text, S.Font, a, z);
        } else {
            // The glyph outlines go into one path, stroked with the current pen at the end.
            QPainterPath glyphs;
            // Glyphs are added at the font's ascent so that the path's top lies at the line's
            // position. The transform then moves the glyphs there and turns them about that point
            // by the angle in degrees, rounded to a tenth; π/6 gives 30.0.
            glyphs.addText(0, QFontMetrics(font).ascent(), font, line.Text);
            QTransform turn;
            turn.translate(at.x(), at.y());
            turn.rotate(Rnd(a * 180 / kPi * 10) / 10.0);
            hollow.addPath(turn.map(glyphs));
        }
    }
    if (!m_isSolid) {
        ApplyShapePen(canvas);
        canvas.Apply();
        // All hollow lines are stroked in one call, with the pen applied after the loop.
        canvas.Painter().strokePath(hollow, canvas.Painter().pen());
    }
}

std::vector<TMyText::Placed> TMyText::PlacedOnCanvas(TCanvas& canvas, const QFont& font)
{
    // The box size is in zoomed pixels, and the centre is that of the topmost group holding the
    // text, or the text's own centre. Point 0 is turned back about that centre to give the
    // unrotated box origin, the lines are laid out there, and each position is turned forward
    // again.
    const double z = Zoom();
    const int W = Rnd(GetWidth() * z), H = Rnd(GetHeight() * z);
    const TMyPoint c = TopGroupOrSelf()->GetZoomedCenter();
    const double a = S.Angle;
    const TMyPoint o = RotatePoint(GetZoomedHotPoint(0), c, -a);
    const auto extent = [&](const QString& t) { return TMyCAD::TextExtentRotated(this, canvas, t, S.Font, a, z); };
    std::vector<Placed> placed = LayoutLines(W, H, QPointF(o.X, o.Y), extent, &font);
    for (Placed& line : placed)
        line.Pos = ToPoint(RotatePoint(MakeMyPoint(line.Pos.x(), line.Pos.y()), c, a));
    return placed;
}

QRectF TMyText::PaintedBounds(TCanvas& canvas)
{
    // Each line adds a square with a half-side of its diagonal plus 2 pixels, centred on the
    // line's position.
    QRectF box = TMyRectangle::PaintedBounds(canvas);
    if (PointCount() < 4)
        return box;
    const double z = Zoom();
    const QFont font = TMyCAD::MakeFont(this, canvas, S.Font, z);
    // Each line turns about its top-left corner: within its diagonal of it all round.
    for (const Placed& line : PlacedOnCanvas(canvas, font)) {
        const QSize e = TMyCAD::TextExtentRotated(this, canvas, line.Text, S.Font, S.Angle, z);
        const double r = std::hypot(e.width(), e.height()) + 2;
        box = box.united(QRectF(line.Pos.x() - r, line.Pos.y() - r, 2 * r, 2 * r));
    }
    return box;
}

bool TMyText::ReadRecord(CadReader& in)
{
    // Older versions store only the border and solid flags. Newer ones add the lines, the
    // alignments and word wrap.
    if (!TMyRectangle::ReadRecord(in))
        return false;
    m_isBorder = in.u8() != 0;
    m_isSolid = in.u8() != 0;
    if (ReadVersionIn(*this, {"XP.a", "XP.e", "XP.h"})) {
        const int32_t n = in.count(4);
        // Reading stops at the first failure, and a line that failed to read is not kept.
        for (int32_t i = 0; i < n && in.ok(); ++i) {
            const QString line = in.str();
            if (in.ok())
                m_lines << line;
        }
        m_vAlignment = static_cast<TVAlignment>(in.ordinal(vaBottom));
        m_hAlignment = static_cast<TAlignment>(in.ordinal(taCenter));
        m_wordWrap = in.u8() != 0;
    }
    return in.ok();
}

void TMyText::WriteRecord(CadWriter& out)
{
    // The line count is written as a 32-bit value ahead of the strings. The alignments and word
    // wrap follow as bytes.
    TMyRectangle::WriteRecord(out);
    out.u8(m_isBorder);
    out.u8(m_isSolid);
    out.i32(static_cast<int32_t>(m_lines.size()));
    for (const QString& line : m_lines)
        out.str(line);
    out.u8(m_vAlignment);
    out.u8(m_hAlignment);
    out.u8(m_wordWrap);
}

// ---------------------------------------------------------------------------------------------------

void RegisterMoreShapes()
{
    // Each factory is registered under the same name its class returns from ClassName(), which
    // TMyImage::CopyShape also compares against.
    ShapeRegistry::Register(QStringLiteral("TMyImage"), [](TMyCAD* o) { return std::make_unique<TMyImage>(o); });
    ShapeRegistry::Register(QStringLiteral("TMyPolyBezier"),
                            [](TMyCAD* o) { return std::make_unique<TMyPolyBezier>(o); });
    ShapeRegistry::Register(QStringLiteral("TMyRuleLine"), [](TMyCAD* o) { return std::make_unique<TMyRuleLine>(o); });
    ShapeRegistry::Register(QStringLiteral("TMyText"), [](TMyCAD* o) { return std::make_unique<TMyText>(o); });
}
