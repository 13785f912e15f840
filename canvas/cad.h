#pragma once
// Unit cad: the drawing canvas TMyCAD, its shapes and the free routines they share.
//
// Points of shapes are TMyPoint values in stored units: one unit is one screen pixel at Zoom 1.0.
// Everything that comes from or goes to the screen is in zoomed pixels. Rounding is to the nearest
// whole number with halves to the even neighbour (Rnd); angles are radians, positive clockwise on the
// screen (y grows downwards).
//
// Colours are the class library's 0x00BBGGRR integers; pens, brushes and fonts are value records that
// keep the class library's fields, turned into Qt objects only when painting.
#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QPolygon>
#include <QRectF>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cmath>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QIODevice;
class QPainter;
class TMyCAD;
class TMyShape;
class TMyLinkLine;
class TMyLineLinkLine;

// ---------------------------------------------------------------------------------------------------
// Numbers, points and rectangles

// Nearest whole number, halves to the even neighbour; out-of-range values saturate, NaN gives 0.
int Rnd(double v);

// What a drawing may hold: stored coordinates within +-kMaxCoordinate and zooms within kMinZoom ..
// kMaxZoom keep every zoomed pixel position far inside the integer range, so that sums and
// differences of positions cannot overflow. Pen widths and font sizes have limits of their own.
constexpr double kMaxCoordinate = 1.0e6;
constexpr double kMinZoom = 0.01, kMaxZoom = 100.0;
constexpr int kMaxPenWidth = 1000;
constexpr int kMaxFontSize = 4096;
// Finite and within +-kMaxCoordinate.
bool IsSoundCoordinate(double v);

struct TMyPoint {
    float X = 0;
    float Y = 0;
    bool operator==(const TMyPoint&) const = default;
};
using TArrMyPoint = std::vector<TMyPoint>;
using TArrPoint = std::vector<QPoint>;
using TMyShapeNo = std::vector<uint32_t>;

// The class library's rectangle: right and bottom lie outside it.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRect&) const = default;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    // Left and top edges inside, right and bottom edges outside.
    bool Contains(QPoint p) const { return p.x() >= Left && p.x() < Right && p.y() >= Top && p.y() < Bottom; }
};

// Four Singles: left, top, right, bottom.
struct TMyBounds {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TMyBounds&) const = default;
};

TMyPoint MakeMyPoint(double x, double y);
QPoint ToPoint(TMyPoint p);
TMyPoint ToMyPoint(QPoint p);
TRect ToRect(float left, float top, float right, float bottom);
TMyPoint MyPointDelta(TMyPoint a, TMyPoint b);
QPoint PointDelta(QPoint a, QPoint b);
TMyPoint PointDeltaF(QPoint a, QPoint b);
int RoundedDistance(TMyPoint a, TMyPoint b);
TRect NormalizedRect(QPoint a, QPoint b);
TRect InflatedRect(const TRect& r, int d);
TMyBounds MyPointsBounds(const TArrMyPoint& points);
void OffsetMyRect(TMyPoint& a, TMyPoint& b, float dx, float dy);

// Angles and directions.
TMyPoint RotatePoint(TMyPoint p, TMyPoint c, double a);
void NormalizeAngle(double& a);
void NormalizeAngle(float& a);
double DirectionAngle(TMyPoint b, TMyPoint a);
TMyPoint PointTowards(TMyPoint p, TMyPoint q, double d);
std::pair<TMyPoint, TMyPoint> ArrowWingPoints(TMyPoint p, TMyPoint q, double l, double a);
// The crossing of the line through P and R with the line through Q and S; none for parallel lines
// (both vertical, or equal slopes), where the crossing does not exist. Never asks the user.
std::optional<TMyPoint> LineIntersection(TMyPoint p, TMyPoint r, TMyPoint q, TMyPoint s);

// Quadrant tests with a tolerance of 2 units.
bool IsUpLeftOf(TMyPoint f, TMyPoint s);
bool IsDownLeftOf(TMyPoint f, TMyPoint s);
bool IsUpRightOf(TMyPoint f, TMyPoint s);
bool IsDownRightOf(TMyPoint f, TMyPoint s);

// One leg of an orthogonal path: direction (0 left, 1 down, 2 right, 3 up) and the point it ends at.
struct TDirAndPoint {
    uint8_t Dir = 0;
    TMyPoint Point;
    bool operator==(const TDirAndPoint&) const = default;
};
using TArrDirAndPoints = std::vector<TDirAndPoint>;
// Legs from B to A; mode is the direction of the leg before (0..3) or 4 for none.
TArrDirAndPoints OrthogonalLegs(TMyPoint b, TMyPoint a, int mode);

// Whether the point lies inside the polygon by the alternate (even-odd) rule, as the window system's
// polygon region decides: a point on a left or top edge is inside, one on a right or bottom edge is
// not. The cost grows with the number of corners only, not with the polygon's size.
bool PolygonContains(const TArrPoint& polygon, QPoint p);

// Point arrays.
bool AppendMyPoint(TMyPoint p, TArrMyPoint& points);
bool InsertMyPoint(TMyPoint p, int i, TArrMyPoint& points);
void DeleteMyPoint(int i, TArrMyPoint& points);
bool IsValidPointIndex(int i, const TArrMyPoint& points);

// Platform tests. The canvas never prints here, so the printer counts as a colour printer; the
// geometric pens of the NT family exist everywhere.
bool PrinterIsMonochrome();
bool IsWinNT();

// ---------------------------------------------------------------------------------------------------
// Colours, pens, brushes, fonts

using TColor = int32_t;   // 0x00BBGGRR; a negative value names a system colour (0x800000nn)
constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clGray = 0x808080, clSilver = 0xC0C0C0,
                 clRed = 0x0000FF, clLime = 0x00FF00, clBlue = 0xFF0000, clYellow = 0x00FFFF;
constexpr TColor clWindowText = static_cast<TColor>(0x80000008);
// System colours resolved to their RGB values (the usual defaults of the window system).
TColor ColorToRGB(TColor c);
QColor ToQColor(TColor c);

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode : uint8_t {
    pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, pmMergeNotPen,
    pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum TBrushStyle : uint8_t { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TFontStyleBit : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A 24-bit picture (bytes blue, green, red) with the class library's transparency settings.
struct TBitmap {
    QImage Image;   // Format_BGR888, or null when empty
    bool Transparent = false;
    int TransparentMode = 0;   // 0 automatic, 1 fixed
    bool Empty() const { return Image.isNull(); }
};

struct TPen {
    TColor Color = clBlack;
    TPenMode Mode = pmCopy;
    TPenStyle Style = psSolid;
    int Width = 1;
    bool operator==(const TPen&) const = default;
};
struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
    QImage Bitmap;   // null when the brush has none
    bool operator==(const TBrush& o) const { return Color == o.Color && Style == o.Style && Bitmap == o.Bitmap; }
};
struct TFont {
    QString Name = QStringLiteral("MS Sans Serif");
    uint8_t Charset = 1;
    TColor Color = clWindowText;
    int Height = -11;
    int Size = 8;
    TFontPitch Pitch = fpDefault;
    int PixelsPerInch = 96;
    uint8_t Style = 0;   // TFontStyleBit set
    bool operator==(const TFont&) const = default;
};

// A drawing target: a painter with the class library's current pen, brush and pen position.
// Shapes draw on the control's own canvas or (in a host) on a printer's.
class TCanvas {
public:
    explicit TCanvas(QPainter& painter, bool printer = false);
    QPainter& Painter() { return m_painter; }
    bool IsPrinter() const { return m_printer; }

    TPen Pen;
    TBrush Brush;
    TFont Font;
    // A geometric pen (square caps, mitred joins, width in pixels) replaces the cosmetic pen while set.
    std::optional<TPen> GeometricPen;
    // While the canvas paints its shapes, their texts wait for the text layer, which comes after all
    // shapes (so that no later shape hides a text); shapes drawn alone draw them at once.
    bool DeferShapeText = false;

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Polygon(const TArrPoint& points);
    void Polyline(const TArrPoint& points);
    void Rectangle(int l, int t, int r, int b);
    void Ellipse(int l, int t, int r, int b);
    void FillRect(const TRect& r);
    QPoint PenPos() const { return m_penPos; }
    // The painter takes the pen and brush (and raster operation of the pen mode).
    void Apply();

private:
    QPainter& m_painter;
    bool m_printer;
    QPoint m_penPos;
};

// The hot-point colour shared by every canvas: green at start.
TColor HotPointColor();
void SetHotPointColor(TColor c);

void DrawLineBetween(TCanvas& canvas, TMyPoint a, TMyPoint b);
void SetMarkPen(TCanvas& canvas);
void SetLockedMarkPen(TCanvas& canvas);
void SetTracePen(TCanvas& canvas);

// ---------------------------------------------------------------------------------------------------
// Gradients and bitmaps

enum TGradientStyle : uint8_t {
    gsRadialC, gsRadialT, gsRadialB, gsRadialL, gsRadialR, gsRadialTL, gsRadialTR, gsRadialBL, gsRadialBR,
    gsLinearH, gsLinearV, gsReflectedH, gsReflectedV, gsDiagonalLF, gsDiagonalLB, gsDiagonalRF, gsDiagonalRB,
    gsArrowL, gsArrowR, gsArrowU, gsArrowD, gsDiamond, gsButterfly, gsNone
};

// 256 colours (0x00BBGGRR) from begin to end.
std::vector<TColor> GradientRamp(TColor begin, TColor end);
// Fills the picture for the style from the ramp; gsNone leaves it unchanged.
void BuildGradient(TBitmap& picture, TGradientStyle style, TColor begin, TColor end);
void MirrorBitmap(TBitmap& picture, bool horizontal, bool vertical);
// The source stretched to W x H and turned by a; pixels outside the turned picture are white.
// Sizes are limited to 16384 pixels a side; a larger request gives an empty picture.
TBitmap RotatedStretchedBitmap(const TBitmap& source, int w, int h, double a);
// The size of that turned picture, and the pixels of one rectangle of it (pixels outside the turned
// picture white), the same pixels for any size: the work is that of the rectangle alone.
QSize RotatedStretchedSize(int w, int h, double a);
QImage RotatedStretchedPart(const QImage& source, int w, int h, double a, const QRect& part);
// The part of a polygon within the rectangle (Sutherland-Hodgman): at every point inside the
// rectangle it has the winding number of the whole polygon. Its corners on the rectangle's sides are
// rounded to whole pixels; corners inside the rectangle are kept as they are.
QPolygon PolygonClippedTo(const QPolygon& polygon, const QRect& rect);
// What the painter can paint on, in its own coordinates: its clip within its device, kept within +-2^29.
QRect PaintableRect(const QPainter& painter);
void GreyscaleBitmap(TBitmap& picture, bool on);
void BrightenBitmap(TBitmap& picture, int delta);
void ContrastBitmap(TBitmap& picture, int k);
int ClampByte(int v);

// ---------------------------------------------------------------------------------------------------
// Streams (little-endian). Strings are an Int32 byte count followed by all their bytes (UTF-8).
// Readers check every count against the bytes left before they allocate; a short or bad stream makes
// the reader fail.

class CadReader {
public:
    explicit CadReader(QIODevice& device) : m_device(device) {}
    QIODevice& device() { return m_device; }
    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    bool bytes(char* out, qint64 n);
    int32_t i32();
    uint32_t u32();
    int64_t i64();
    float f32();
    uint8_t u8();
    // An ordinal byte that must not exceed max.
    uint8_t ordinal(uint8_t max);
    // A count whose elements take at least elementSize bytes each.
    int32_t count(int elementSize);
    QString str();
    qint64 remaining() const;

private:
    QIODevice& m_device;
    bool m_ok = true;
};

class CadWriter {
public:
    explicit CadWriter(QIODevice& device) : m_device(device) {}
    QIODevice& device() { return m_device; }
    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    void bytes(const char* data, qint64 n);
    void i32(int32_t v);
    void u32(uint32_t v);
    void i64(int64_t v);
    void f32(float v);
    void u8(uint8_t v);
    void str(const QString& s);

private:
    QIODevice& m_device;
    bool m_ok = true;
};

// s becomes the next count bytes of the stream; false when the stream has fewer.
bool ReadCharsFromStream(QIODevice& stream, int count, QString& s);
// The bytes of the text (all of them when count is negative, else the first count bytes).
bool WriteCharsToStream(QIODevice& stream, const QString& text, int count = -1);
// Int64 length N, then N bytes of a BMP file. Reading fails on a length beyond the stream or a block
// that is no picture; N <= 0 reads as no bitmap.
bool ReadBitmapFromStream(QIODevice& stream, QImage& bitmap);
bool WriteBitmapToStream(QIODevice& stream, const QImage& bitmap);

// ---------------------------------------------------------------------------------------------------
// Host data

class TUserData {
public:
    struct Record {
        QString Key, Value;
        bool operator==(const Record&) const = default;
    };
    // False, and nothing added, when the key is present.
    bool Add(const QString& key, const QString& value);
    int Count() const { return static_cast<int>(m_items.size()); }
    const std::vector<Record>& Items() const { return m_items; }
    void Assign(const TUserData& other) { m_items = other.m_items; }
    void Clear() { m_items.clear(); }
    bool operator==(const TUserData&) const = default;

private:
    std::vector<Record> m_items;
};

// ---------------------------------------------------------------------------------------------------
// Enumerations of the canvas

enum TDrawTool : uint8_t {
    SpLinkLine, SpSelecting, SpRotateSelecting, SpLine, SpRuleLine, SpPolyLine, SpRectangle, SpLinkPoint,
    SpLineLinkLine, SpEllipse, SpText, SpImage, SpPolygon, SpPolyBezier, SpElliArc, SpClose,
    SpPolylinePolygonPointRemoving, SpPolylinePolygonPointAdding, SpDragWhole, SpBrowse
};
enum TBkBitmapMode : uint8_t { Tiled, Stretch, Center, LeftTop };
enum TDragMode : uint8_t { dgHorz, dgVert, dgBoth };
enum TGridType : uint8_t { gPixel, gLine, gNone };
enum TLinkLineDrawStyle : uint8_t { lldsHV, lldsFree };
enum TPageStyle : uint8_t { A0, A1, A2, A3, A4, A5, B3, B4, B5, CustomerPage };
enum TPrinterOrientation : uint8_t { poPortrait, poLandscape };
enum TUnits : uint8_t { pixel, mm, cm, dm, m, inch };
enum TXYMode : uint8_t { Mode0, Mode1, Mode2, Mode3 };
enum TArrowStyle : uint8_t { ANone, ALeft, ARight, ADouble };

// Mouse modes of the canvas.
namespace MouseMode {
enum : uint8_t { None = 0, Drawing = 1, Selecting = 2, RotateSelecting = 3, Resizing = 4, Moving = 5,
                 MovingInfo = 6, Rotating = 7, RemovingPoints = 8, AddingPoints = 9, DraggingWhole = 10,
                 Browsing = 11 };
}

// ---------------------------------------------------------------------------------------------------
// The shape base

class TMyShape {
public:
    explicit TMyShape(TMyCAD* owner);
    virtual ~TMyShape();
    TMyShape(const TMyShape&) = delete;
    TMyShape& operator=(const TMyShape&) = delete;

    // The class name the registry knows the shape by ("TMyLine").
    virtual QString ClassName() const = 0;
    TMyCAD* Owner() const { return m_owner; }

    // Component name; setting it also sets an empty Caption.
    QString Name() const { return S.Name; }
    void SetName(const QString& name);

    // Virtual operations (zoomed positions unless stated).
    virtual void MoveByPoints(QPoint from, QPoint to);
    virtual void MoveBy(double dx, double dy);
    virtual void DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to);
    virtual void ResetRotationCenter();
    virtual void DrawHotPoints(TCanvas& canvas);
    virtual void DrawCreateTrace(TCanvas& canvas, QPoint p1, QPoint p2);
    virtual QString GetSizeText(QPoint p1, QPoint p2);
    virtual Qt::CursorShape CursorAt(int x, int y);
    virtual bool IsComplete();
    // Whether the shape being drawn is complete after a release of the button at the point; the
    // shapes that finish by a click (the polygon) override it.
    virtual bool IsCompleteAt(Qt::MouseButton button, QPoint point);
    virtual void RotateAround(TMyPoint centre, float angle);
    virtual void DrawRotateTrace(TCanvas& canvas, TMyPoint centre, double angle);
    virtual void ResizeByHotPoint(QPoint from, QPoint to);
    virtual void DrawResizeTrace(TCanvas& canvas, QPoint from, QPoint to);
    virtual void AddPoint(QPoint point);
    virtual void CopyShape(const TMyShape& source);
    virtual void CopyShapeWithoutLinks(const TMyShape& source);
    virtual void Draw(TCanvas& canvas);
    virtual void FlipHorz();
    virtual void FlipVert();
    virtual TMyPoint GetCenter();
    virtual TMyPoint GetZoomedCenter();
    virtual void UpdateMeasureCaption();
    virtual TMyPoint GetHotPoint(int i);
    virtual int HotPointAt(QPoint point);
    virtual bool ContainsPoint(QPoint point);
    // Link lines (a later class) override these: whether the shape is one, the list indices of the
    // shapes its two ends are attached to (-1 for a free end), an end attached to a shape that goes
    // away becomes free, and end indices above a removed list index move down by one.
    virtual bool IsLinkLine() const { return false; }
    virtual std::pair<int, int> LinkEndShapes() const { return {-1, -1}; }
    virtual void FreeEndsAt(int) {}
    virtual void ShiftEndsAbove(int) {}
    // Reads one record; on failure (short stream, bad count or ordinal) the shape is left unchanged.
    bool LoadFromStream(QIODevice& stream);
    // False when the stream refused a write.
    bool SaveToStream(QIODevice& stream);

    // Points and hot points.
    int PointCount() const { return static_cast<int>(S.Points.size()); }
    const TArrMyPoint& Points() const { return S.Points; }
    TMyPoint GetZoomedHotPoint(int i);
    void AppendPoint(TMyPoint zoomed);
    // The single-point setters ignore an index outside the list.
    void SetPoint(int i, TMyPoint p);
    void SetPointZoomed(int i, TMyPoint p);
    void SetPointX(int i, float x);
    void SetPointY(int i, float y);
    void MovePointBy(int i, double dx, double dy);
    void OffsetPoints(float dx, float dy);
    void ClearPoints() { S.Points.clear(); }
    // Point editing of polylines and polygons (stored units); false for an index outside the list.
    bool InsertPointAt(int i, TMyPoint p) { return InsertMyPoint(p, i, S.Points); }
    bool RemovePointAt(int i);
    // Every point, link point, the rotation centre and the info anchor mapped through f (stored units).
    void TransformAll(const std::function<TMyPoint(TMyPoint)>& f);
    TMyPoint GetTopLeft() const;
    TMyPoint GetTopRight() const;
    TMyPoint GetBottomRight() const;
    TMyPoint GetBottomLeft() const;
    TMyPoint GetBoundsCorner(int k) const;
    float BoundsWidth() const;
    float BoundsHeight() const;
    float GetWidth();
    float GetHeight();

    // Link points.
    int LinkPointCount() const { return static_cast<int>(S.LinkPoints.size()); }
    const TArrMyPoint& LinkPoints() const { return S.LinkPoints; }
    void AppendLinkPoint(TMyPoint p) { S.LinkPoints.push_back(p); }
    void ClearLinkPoints() { S.LinkPoints.clear(); }
    TMyPoint GetLinkPoint(int i) const;
    TMyPoint GetZoomedLinkPoint(int i) const;
    void SetLinkPoint(int i, TMyPoint p);
    void SetLinkPointX(int i, float x);
    void SetLinkPointY(int i, float y);
    void MoveLinkPointBy(int i, double dx, double dy);
    int LinkPointAt(QPoint point);
    TMyPoint PointOutsideShape(TMyPoint p);

    // Groups and attached link lines.
    bool IsGroupMember() const { return S.GroupIndex > -1; }
    bool HasMembers() const { return !S.Members.empty(); }
    bool HasLinkLines() const { return !S.LinkLines.empty(); }
    void AttachLinkLine(uint32_t n);
    void DetachLinkLine(int n);
    const TMyShapeNo& Members() const { return S.Members; }
    TMyShapeNo& MembersRef() { return S.Members; }
    const TMyShapeNo& LinkLines() const { return S.LinkLines; }
    TMyShapeNo& LinkLinesRef() { return S.LinkLines; }

    // Texts and marks.
    void DrawShapeText(TCanvas& canvas);
    // The text layer of the canvas's paint: the info text (or lines) of the shapes that show it, and
    // the link points.
    void DrawTextLayer(TCanvas& canvas);
    // Whether the shape shows its info text (the text, ruler and link-point shapes do not).
    virtual bool ShowsInfoText() const { return true; }
    // The zoomed box of everything the shape paints (Draw and its text layer), a little generous.
    virtual QRectF PaintedBounds(TCanvas& canvas);
    void DrawLinkPoints(TCanvas& canvas);
    void DrawHotPointMark(TCanvas& canvas, TMyPoint p);
    void DrawInfoAnchorMark(TCanvas& canvas, TMyPoint p);
    void DrawLinkPointHighlight(TCanvas& canvas, TMyPoint p);
    bool InfoTextAt(QPoint point);
    void ApplyShapePen(TCanvas& canvas);
    // Selects the geometric pen; gives the previous one to restore.
    std::optional<TPen> SelectGeometricPen(TCanvas& canvas, TColor color, int width, TPenStyle style);
    void ApplyArrowPen(TCanvas& canvas);
    void FillShapePolygon(TCanvas& canvas, const TArrPoint& points, bool filled);
    TMyPoint ZoomPoint(TMyPoint p) const;
    double RotationAngle(TMyPoint a, TMyPoint b, TMyPoint c, bool constrained);
    // The lines the text layer draws, each with its top-left position, given how texts measure.
    std::vector<std::pair<QString, QPoint>> ShapeTextLayout(const std::function<QSize(const QString&)>& extent);

    // Bookkeeping the canvas assigns.
    int Id() const { return S.Id; }
    void SetId(int id) { S.Id = id; }
    int ListIndex() const { return S.ListIndex; }
    void SetListIndex(int i) { S.ListIndex = i; }
    int LayerId() const { return S.LayerId; }
    void SetLayerId(int id) { S.LayerId = id; }
    int GroupIndex() const { return S.GroupIndex; }
    void SetGroupIndex(int i) { S.GroupIndex = i; }
    int GrabbedHotPoint() const { return S.GrabbedHotPoint; }
    void SetGrabbedHotPoint(int i) { S.GrabbedHotPoint = i; }
    TMyPoint RotationCenter() const { return S.RotationCenter; }
    void SetRotationCenter(TMyPoint c) { S.RotationCenter = c; }
    TMyPoint InfoAnchor() const { return S.InfoAnchor; }
    void SetInfoAnchor(TMyPoint p) { S.InfoAnchor = p; }
    const TBitmap& GradientPicture() const { return S.Gradient; }
    void RebuildGradient();
    void PropagateStyleToMembers();
    void PropagateFontToMembers();

    // Properties.
    float Angle() const { return S.Angle; }
    void SetAngle(float value);
    const TBrush& Brush() const { return S.Brush; }
    void SetBrush(const TBrush& b);
    QString Caption() const { return S.Caption; }
    void SetCaption(const QString& c) { S.Caption = c; }
    bool CaptionShow() const { return S.CaptionShow; }
    void SetCaptionShow(bool v) { S.CaptionShow = v; }
    TColor ColorBegin() const { return S.ColorBegin; }
    void SetColorBegin(TColor c);
    TColor ColorEnd() const { return S.ColorEnd; }
    void SetColorEnd(TColor c);
    const TFont& Font() const { return S.Font; }
    void SetFont(const TFont& f);
    TGradientStyle GradientStyle() const { return S.GradientStyle; }
    void SetGradientStyle(TGradientStyle g);
    QString Info() const { return S.Info; }
    void SetInfo(const QString& s) { S.Info = s; }
    bool IsFlipHorz() const { return S.IsFlipHorz; }
    void SetIsFlipHorz(bool);
    bool IsFlipVert() const { return S.IsFlipVert; }
    void SetIsFlipVert(bool);
    bool Locked() const { return S.Locked; }
    void SetLocked(bool v);
    void SetLockedField(bool v) { S.Locked = v; }
    int LogHeight() const { return S.LogHeight; }
    void SetLogHeight(int v) { S.LogHeight = v; }
    bool LogUse() const { return S.LogUse; }
    void SetLogUse(bool v) { S.LogUse = v; }
    int LogWidth() const { return S.LogWidth; }
    void SetLogWidth(int v) { S.LogWidth = v; }
    const QStringList& MultiInfo() const { return S.MultiInfo; }
    void SetMultiInfo(const QStringList& lines);
    TAlignment MultiInfoAlignment() const { return S.MultiInfoAlignment; }
    void SetMultiInfoAlignment(TAlignment a) { S.MultiInfoAlignment = a; }
    std::function<void(TMyCAD* sender)> OnClick;
    const TPen& Pen() const { return S.Pen; }
    void SetPen(const TPen& p);
    bool ResizeEnable() const { return S.ResizeEnable; }
    void SetResizeEnable(bool v) { S.ResizeEnable = v; }
    int Tag() const { return S.Tag; }
    void SetTag(int t) { S.Tag = t; }
    TUserData& UserData() { return S.UserData; }
    const TUserData& UserData() const { return S.UserData; }
    bool Visible() const { return S.Visible; }
    void SetVisible(bool v) { S.Visible = v; }

    // Canvas settings the shape reads (defaults when the shape has no canvas).
    double Zoom() const;

protected:
    // Reads the record into this shape (the caller has made it a copy to work on).
    virtual bool ReadRecord(CadReader& in);
    virtual void WriteRecord(CadWriter& out);
    // Takes over every value of another shape of the same class (used to commit a read).
    virtual void AssignState(const TMyShape& other);
    TMyShape* TopGroupOrSelf();
    TMyPoint FlipCentre();
    // Mirrors every point about the flip centre, left-right or top-bottom, and toggles the flag.
    void Mirror(bool horizontal);
    void ChangeGradientColour(TColor& field, TColor c);
    // Canvas settings, or the canvas defaults when the shape has none.
    bool HotShowSetting() const;
    int HotSizeSetting() const;
    // The last of the hot points 0 .. PointCount() - 1 whose square holds the (zoomed) point, or -1.
    int LastHotPointAt(QPoint point);

    struct State {
        QString Name;
        float Angle = 0;
        TBrush Brush;
        QString Caption;
        bool CaptionShow = true;
        TColor ColorBegin = clWhite;
        TColor ColorEnd = clBlack;
        TFont Font;
        TGradientStyle GradientStyle = gsNone;
        QString Info;
        bool IsFlipHorz = false;
        bool IsFlipVert = false;
        bool Locked = false;
        int LogHeight = 10;
        bool LogUse = false;
        int LogWidth = 10;
        QStringList MultiInfo;
        TAlignment MultiInfoAlignment = taCenter;
        TPen Pen;
        bool ResizeEnable = true;
        int Tag = 0;
        TUserData UserData;
        bool Visible = true;
        TBitmap Gradient;
        TMyPoint RotationCenter;
        TMyShapeNo Members;
        int LayerId = 0;
        int GroupIndex = -1;
        int GrabbedHotPoint = -1;
        int Id = 0;
        int ListIndex = 0;
        TMyPoint InfoAnchor;
        TArrMyPoint Points;
        TArrMyPoint LinkPoints;
        TMyShapeNo LinkLines;
    } S;

private:
    TMyCAD* m_owner;
    bool m_propagating = false;
};

// Creates shapes by class name; the canvas and the stream readers use it, so they know classes
// that are added later without naming them.
namespace ShapeRegistry {
using Factory = std::function<std::unique_ptr<TMyShape>(TMyCAD* owner)>;
void Register(const QString& className, Factory factory);
std::unique_ptr<TMyShape> Create(const QString& className, TMyCAD* owner);
bool Knows(const QString& className);
}  // namespace ShapeRegistry

// ---------------------------------------------------------------------------------------------------
// The line shape

class TMyLine : public TMyShape {
public:
    explicit TMyLine(TMyCAD* owner);
    QString ClassName() const override { return QStringLiteral("TMyLine"); }

    int ArrowAngle() const { return m_arrowAngle; }
    void SetArrowAngle(int v) { m_arrowAngle = v; }
    uint8_t ArrowLength() const { return m_arrowLength; }
    void SetArrowLength(uint8_t v) { m_arrowLength = v; }
    uint8_t ArrowOffset() const { return m_arrowOffset; }
    void SetArrowOffset(uint8_t v) { m_arrowOffset = v; }
    TArrowStyle ArrowStyle() const { return m_arrowStyle; }
    void SetArrowStyle(TArrowStyle v) { m_arrowStyle = v; }

    void DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    void DrawHotPoints(TCanvas& canvas) override;
    void DrawCreateTrace(TCanvas& canvas, QPoint p1, QPoint p2) override;
    bool IsComplete() override;
    void DrawRotateTrace(TCanvas& canvas, TMyPoint centre, double angle) override;
    void ResizeByHotPoint(QPoint from, QPoint to) override;
    void DrawResizeTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    void CopyShape(const TMyShape& source) override;
    void Draw(TCanvas& canvas) override;
    void UpdateMeasureCaption() override;
    int HotPointAt(QPoint point) override;
    bool ContainsPoint(QPoint point) override;
    // With the arrow heads.
    QRectF PaintedBounds(TCanvas& canvas) override;

    // The segment under the point and the index at which a point on it is inserted.
    std::pair<bool, int> SegmentAt(QPoint point);
    // The arrow head with its tip at P pointing away from Q (zoomed): tip, wing 1, wing 2, rounded.
    TArrPoint ArrowHead(TMyPoint p, TMyPoint q);

protected:
    bool ReadRecord(CadReader& in) override;
    void WriteRecord(CadWriter& out) override;
    void AssignState(const TMyShape& other) override;
    void DrawArrowHead(TCanvas& canvas, TMyPoint p, TMyPoint q);
    // The segments and the arrow heads, without the caption.
    void DrawSegmentsAndArrows(TCanvas& canvas);

private:
    void TakeArrowFrom(const TMyLine& other);

    int m_arrowAngle = 0;
    uint8_t m_arrowLength = 0;
    uint8_t m_arrowOffset = 0;
    TArrowStyle m_arrowStyle = ANone;
};

// ---------------------------------------------------------------------------------------------------
// Closed shapes: rectangle, ellipse, group, polyline, polygon and arc

class TMyRectangle : public TMyShape {
public:
    explicit TMyRectangle(TMyCAD* owner);
    QString ClassName() const override { return QStringLiteral("TMyRectangle"); }

    bool AssociateSideResizing() const { return m_associateSideResizing; }
    void SetAssociateSideResizing(bool v) { m_associateSideResizing = v; }
    bool ShowSideHot() const { return m_showSideHot; }
    void SetShowSideHot(bool v) { m_showSideHot = v; }

    void DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    void DrawHotPoints(TCanvas& canvas) override;
    void DrawCreateTrace(TCanvas& canvas, QPoint p1, QPoint p2) override;
    QString GetSizeText(QPoint p1, QPoint p2) override;
    Qt::CursorShape CursorAt(int x, int y) override;
    bool IsComplete() override;
    void DrawRotateTrace(TCanvas& canvas, TMyPoint centre, double angle) override;
    void ResizeByHotPoint(QPoint from, QPoint to) override;
    void DrawResizeTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    void AddPoint(QPoint point) override;
    void Draw(TCanvas& canvas) override;
    TMyPoint GetCenter() override;
    TMyPoint GetZoomedCenter() override;
    void UpdateMeasureCaption() override;
    TMyPoint GetHotPoint(int i) override;
    int HotPointAt(QPoint point) override;
    bool ContainsPoint(QPoint point) override;

    // The hot points in zoomed pixels as they are shown (corners, then sides where they count).
    TArrMyPoint ZoomedHotPoints();
    // The hot point under the zoomed point (the last that holds it), -1 when none.
    int HotPointIndexAt(QPoint point);
    // The resize rule on four corners (any units): the grabbed hot point's corner follows the target,
    // a side moves across itself only; false (and the corners unchanged) when the drag would turn
    // the rectangle inside out.
    static bool ResizeCorners(TArrMyPoint& corners, TMyPoint centre, double angle, int hot, TMyPoint target);

protected:
    void AssignState(const TMyShape& other) override;
    // The area in pixels that the measurement caption shows.
    virtual double MeasuredArea();
    bool HotSidesShown() const;
    TArrMyPoint ZoomedCorners();

private:
    bool m_associateSideResizing = false;
    bool m_showSideHot = true;
};

class TMyEllipse : public TMyRectangle {
public:
    using TMyRectangle::TMyRectangle;
    QString ClassName() const override { return QStringLiteral("TMyEllipse"); }
    void DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    void DrawCreateTrace(TCanvas& canvas, QPoint p1, QPoint p2) override;
    void Draw(TCanvas& canvas) override;
    // The 73 outline points (zoomed, rounded) about the given zoomed centre.
    TArrPoint OutlinePoints(TMyPoint zoomedCentre);

protected:
    double MeasuredArea() override;
};

class TMyGroup : public TMyRectangle {
public:
    using TMyRectangle::TMyRectangle;
    QString ClassName() const override { return QStringLiteral("TMyGroup"); }
    void Draw(TCanvas& canvas) override;
};

class TMyCombine : public TMyGroup {
public:
    using TMyGroup::TMyGroup;
    QString ClassName() const override { return QStringLiteral("TMyCombine"); }
};

class TMyPolyLine : public TMyLine {
public:
    explicit TMyPolyLine(TMyCAD* owner);
    QString ClassName() const override { return QStringLiteral("TMyPolyLine"); }
    bool IsComplete() override;
};

class TMyPolygon : public TMyPolyLine {
public:
    using TMyPolyLine::TMyPolyLine;
    QString ClassName() const override { return QStringLiteral("TMyPolygon"); }
    void DrawHotPoints(TCanvas& canvas) override;
    bool IsCompleteAt(Qt::MouseButton button, QPoint point) override;
    void ResizeByHotPoint(QPoint from, QPoint to) override;
    void DrawResizeTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    void Draw(TCanvas& canvas) override;
    void UpdateMeasureCaption() override;
    bool ContainsPoint(QPoint point) override;
    // The pixels the polygon covers (of its stored points, rounded).
    double PixelArea() const;
};

enum TArcMode : uint8_t { amCircle, amEllipse };
enum TArcStyle : uint8_t { asArc, asChord, asSector };

class TMyElliArc : public TMyShape {
public:
    explicit TMyElliArc(TMyCAD* owner);
    QString ClassName() const override { return QStringLiteral("TMyElliArc"); }

    TArcMode ArcMode() const { return m_arcMode; }
    void SetArcMode(TArcMode v) { m_arcMode = v; }
    TArcStyle ArcStyle() const { return m_arcStyle; }
    void SetArcStyle(TArcStyle v) { m_arcStyle = v; }

    void DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    void DrawHotPoints(TCanvas& canvas) override;
    void DrawCreateTrace(TCanvas& canvas, QPoint p1, QPoint p2) override;
    bool IsComplete() override;
    void DrawRotateTrace(TCanvas& canvas, TMyPoint centre, double angle) override;
    void ResizeByHotPoint(QPoint from, QPoint to) override;
    void DrawResizeTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    void CopyShape(const TMyShape& source) override;
    void Draw(TCanvas& canvas) override;
    void FlipHorz() override;
    void FlipVert() override;
    TMyPoint GetCenter() override;
    TMyPoint GetZoomedCenter() override;
    int HotPointAt(QPoint point) override;
    bool ContainsPoint(QPoint point) override;
    // With the part of the arc that bulges beyond the three points.
    QRectF PaintedBounds(TCanvas& canvas) override;

    // The outline through three integer points: the circular arc or the conic by ArcMode, closed
    // for a chord or a sector by ArcStyle when closed is asked for. Three points on one line give the
    // straight segment from the first to the last.
    TArrPoint Outline(QPoint p0, QPoint p1, QPoint p2, bool closed) const;
    static TArrPoint CircleArc(QPoint p0, QPoint p1, QPoint p2);
    static TArrPoint Conic(QPoint p0, QPoint p1, QPoint p2);
    // The zoomed points, rounded, the missing ones repeating the last given.
    std::array<QPoint, 3> ZoomedPoints(QPoint dragOffset = {}, int moved = -1);

protected:
    bool ReadRecord(CadReader& in) override;
    void WriteRecord(CadWriter& out) override;
    void AssignState(const TMyShape& other) override;

private:
    void DrawOutline(TCanvas& canvas, const std::array<QPoint, 3>& p);
    TArcMode m_arcMode = amCircle;
    TArcStyle m_arcStyle = asArc;
};

// ---------------------------------------------------------------------------------------------------
// The canvas

struct LayerRec {
    QString Name;
    int Id = 0;
    bool Visible = true;
};

struct TSavedShape {
    int ActionNo = 0;
    QString Name;
    std::unique_ptr<TMyShape> Shape;
    QString Action;
};

struct TGridObject {
    TColor GridColor = clSilver;
    double GridHeight = 20.0;
    uint8_t GridPenSize = 1;
    bool GridShow = true;
    TGridType GridType = gLine;
    double GridWidth = 20.0;
};

class TMyCAD : public QWidget {
    Q_OBJECT
public:
    explicit TMyCAD(QWidget* parent = nullptr);
    ~TMyCAD() override;

    // Shapes.
    int AddShape(TMyCAD* owner, TDrawTool tool, const QString& name, const TArrMyPoint& points, double angle,
                 const QString& text);
    bool DeleteShape(int id, bool recordUndo);
    TMyShape* FindShapeById(int id) const;
    TMyShape* FindShapeByName(const QString& name) const;
    int ShapeCount() const { return static_cast<int>(m_shapes.size()); }
    TMyShape* ShapeByIndex(int index) const;
    int IndexOfId(int id) const;
    std::unique_ptr<TMyShape> CreateShapeByClassName(const QString& className, TMyCAD* owner = nullptr);
    TMyBounds GetShapesBounds(const std::vector<TMyShape*>& shapes) const;
    TMyBounds GetZoomedShapesBounds(const std::vector<TMyShape*>& shapes) const;
    std::vector<TMyShape*> ShapesOfLayer(int layerId) const;
    TMyShape* TopGroupOf(TMyShape* shape) const;
    void SetLockedTree(TMyShape* shape, bool locked);
    void FlipSelectionHorz(TMyShape* shape) { FlipSelection(shape, true); }
    void FlipSelectionVert(TMyShape* shape) { FlipSelection(shape, false); }
    // Records a change of the shape, then flips every unlocked shape of its tree, members first.
    void FlipSelection(TMyShape* shape, bool horizontal);
    // Mends the group structure of the list, as a drawing read from a stream may need: member lists
    // keep shapes of the list, each once and never the group itself; an entry that closes a circle
    // (two groups naming each other) goes; a shape stays with the first group that holds it, and its
    // group index names that group (-1 when none does).
    void RepairGroups();
    // Calls f once for every shape of the group tree (the shape and its members, recursively).
    void ForEachInTree(TMyShape* shape, bool membersFirst, const std::function<void(TMyShape*)>& f) const;
    // Each unlocked shape of the tree turned about the centre, the shape before its members.
    void RotateShapeTree(TMyShape* shape, TMyPoint centre, float angle);
    // Appends a shape made outside (drawing, a host). False when there is no layer; the shape is
    // then not taken (and freed).
    bool AddShapeToList(std::unique_ptr<TMyShape> shape, bool keepLayer, bool keepId);
    int NextShapeId() const { return m_nextShapeId; }

    // Selection.
    void SelectShape(TMyShape* shape);
    void DeselectShape(TMyShape* shape);
    void ClearSelection();
    int SelectedCount() const { return static_cast<int>(m_selection.size()); }
    int IndexInSelection(TMyShape* shape) const;
    const std::vector<TMyShape*>& Selection() const { return m_selection; }
    TMyShape* CurrentShape() const { return m_currentShape; }
    TMyShape* ChildCandidate() const { return m_childCandidate; }

    // Layers.
    int AddLayer(const QString& name, bool visible);
    bool DeleteLayer(int id);
    bool DeleteAllLayers();
    int LayerCount() const { return static_cast<int>(m_layers.size()); }
    int LayerIndexById(int id) const;
    bool IsLayerVisible(int id) const;
    const std::vector<LayerRec>& Layers() const { return m_layers; }
    int CurrentLayer() const { return m_currentLayer; }

    // Undo records.
    void RecordUndoAction(const std::vector<TMyShape*>& shapes, const QString& action);
    void ClearUndoRecords() { m_undo.clear(); }
    const std::vector<TSavedShape>& UndoRecords() const { return m_undo; }

    // Rotated text of shapes.
    static void TextOutRotated(TMyShape* shape, TCanvas& canvas, int x, int y, const QString& text,
                               const TFont& font, double angle, double scale);
    static QSize TextExtentRotated(TMyShape* shape, TCanvas& canvas, const QString& text, const TFont& font,
                                   double angle, double scale);
    // The font the rotated text is drawn with.
    static QFont MakeFont(TMyShape* shape, TCanvas& canvas, const TFont& font, double scale);

    // Mouse editing. The widget's mouse events come here; tests and hosts may call them directly.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void MouseMove(Qt::KeyboardModifiers modifiers, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    // The host's own handling of the mouse, run first (down, move) or last (up).
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseDown, OnMouseUp;
    std::function<void(Qt::KeyboardModifiers, int x, int y)> OnMouseMove;
    bool MouseIsDown() const { return m_mouseIsDown; }
    QPoint PressPoint() const { return m_pressPoint; }
    QPoint CurrentPoint() const { return m_currentPoint; }
    TMyShape* ShapeBeingDrawn() const { return m_drawing.get(); }
    TMyShape* HoveredShape() const { return m_hoveredShape; }

    // Editing helpers (zoomed pixels).
    bool SnapPoint(int& x, int& y);
    void SnapRect(const TRect& rect, int& x, int& y);
    void ApplyDragMode(QPoint press, QPoint& point) const;
    void ApplyShiftConstraint(TMyShape* shape, QPoint reference, QPoint& point, bool shift) const;
    void ApplyResizeConstraint(TMyShape* shape, QPoint& point, bool shift);
    void ResizeShape(TMyShape* shape, QPoint from, QPoint to);
    // Each unlocked shape of the tree moved by (dx, dy) zoomed pixels, members first.
    void MoveShapeTree(TMyShape* shape, double dx, double dy);
    // The zoomed bounding rectangle of the selection, rounded.
    TRect SelectionRect() const;

    // Link lines (cadLink.cpp; zoomed pixels). The link point under the point, of a shape that is not
    // selected (or of the only selected one): (shape index, link-point index), (-1, -1) for none; the
    // point found is highlighted.
    std::pair<int, int> FindLinkPointAt(QPoint point);
    // Attaches the line's start (end 0) or end (end 1) to the link point under the point, or frees it
    // when there is none; the attached lists of the old and the new shape follow, and the point moves
    // onto the link point.
    void AttachLinkLineEnd(TMyLinkLine* line, int end, QPoint& point);
    // The first segment of a link line (other than the excluded one) within HotSize of the point:
    // (segment index, line), the point moved onto the segment; (-1, none) when there is none.
    std::pair<int, TMyLinkLine*> FindLinkLineSegmentAt(QPoint& point, TMyLinkLine* excluded);
    // Cuts segment k of the line at the point (zoomed, on the segment): the line ends at the junction,
    // a new link line continues from it to the old end. The junction is the given one (already in the
    // list) or a new one; the end of the attach line, when given, is attached to it too. Gives the
    // junction; none when the segment does not exist or the canvas refused a shape.
    TMyLineLinkLine* SplitLinkLine(TMyLinkLine* line, int k, QPoint point, TMyLineLinkLine* junction = nullptr,
                                   TMyLinkLine* attach = nullptr);
    // The link lines attached to the shape and its group members follow them.
    void RerouteLinks(TMyShape* shape);
    // Routes the line from S (with its start shape, or none) to E (with its end shape, or none). The
    // direction 0 to 3 presets the leg at the start; 4 lets each attached end leave its shape on the
    // side its link point lies on; a free end gets no leg.
    void RouteLinkLine(TMyLinkLine* line, QPoint end, TMyShape* endShape, QPoint start, TMyShape* startShape,
                       int direction = 4);
    // The same with the ends in stored units; the line's first and last points are exactly them.
    void RouteLinkLineStored(TMyLinkLine* line, TMyPoint end, TMyShape* endShape, TMyPoint start, TMyShape* startShape,
                             int direction = 4);
    // A link line given up while it was drawn (it never entered the list) leaves the attached lists of
    // the shapes at its ends, which hold it under the list index it was to take.
    void ReleaseLinkEnds(std::pair<int, int> endShapes, int listIndex);

    // Coordinates for the host (XYMode); applying it twice gives the point back.
    QPoint ConvertXY(QPoint p) const;

    // Painting: renders the area of the control into a painter in control coordinates.
    void PaintTo(QPainter& painter, const QRect& clip);
    // The positions of the grid lines within a clip range of one axis (control pixels).
    static std::vector<int> GridLines(double step, int from, int to);

    // Properties.
    int ArrowAngle() const { return m_arrowAngle; }
    void SetArrowAngle(int v) { if (v >= 0 && v <= 359) m_arrowAngle = v; }
    uint8_t ArrowLength() const { return m_arrowLength; }
    void SetArrowLength(int v) { if (v >= 10 && v <= 80) m_arrowLength = static_cast<uint8_t>(v); }
    uint8_t ArrowOffset() const { return m_arrowOffset; }
    void SetArrowOffset(uint8_t v) { m_arrowOffset = v; }
    TArrowStyle ArrowStyle() const { return m_arrowStyle; }
    void SetArrowStyle(TArrowStyle v) { m_arrowStyle = v; }
    const QImage& BkBitmap() const { return m_bkBitmap; }
    void SetBkBitmap(const QImage& image);
    TBkBitmapMode BkBitmapMode() const { return m_bkBitmapMode; }
    void SetBkBitmapMode(TBkBitmapMode m);
    const TBrush& Brush() const { return m_brush; }
    void SetBrush(const TBrush& b) { m_brush = b; }
    TColor ColorOfBackGround() const { return m_colorOfBackGround; }
    void SetColorOfBackGround(TColor c);
    TColor ColorOfHot() const { return m_colorOfHot; }
    void SetColorOfHot(TColor c);
    bool CrossLine = true;
    TDragMode DragMode = dgBoth;
    bool DragTrace = true;
    const TFont& Font() const { return m_font; }
    void SetFont(const TFont& f) { m_font = f; }
    const TGridObject& GridOperation() const { return m_grid; }
    void SetGridOperation(const TGridObject& g);
    bool HotShow = true;
    uint8_t HotSize = 4;
    QLabel* LabelValue() const { return m_labelValue; }
    void SetLabelValue(QLabel* l) { m_labelValue = l; }
    QLabel* LabelXY() const { return m_labelXY; }
    void SetLabelXY(QLabel* l) { m_labelXY = l; }
    bool LinklineAroundShape = true;
    TLinkLineDrawStyle LinkLineDrawStyle = lldsHV;
    bool LockBound = false;
    bool MouseEffect = true;
    bool OperateAllLayer() const { return m_operateAllLayer; }
    void SetOperateAllLayer(bool v);
    QString PageFoot, PageHead;
    TAlignment PageFootAlignment = taRightJustify;
    TAlignment PageHeadAlignment = taCenter;
    TFont PageFootFont, PageHeadFont;
    uint8_t PageFootToBottom = 15, PageHeadToTop = 15;
    unsigned PageHeight() const { return m_pageHeight; }
    void SetPageHeight(unsigned mmValue);
    unsigned PageWidth() const { return m_pageWidth; }
    void SetPageWidth(unsigned mmValue);
    TPrinterOrientation PageOrientation() const { return m_pageOrientation; }
    void SetPageOrientation(TPrinterOrientation o);
    TPageStyle PageStyle() const { return m_pageStyle; }
    void SetPageStyle(TPageStyle s);
    const TPen& Pen() const { return m_pen; }
    void SetPen(const TPen& p) { m_pen = p; }
    bool PrintABorder = true;
    uint8_t PrintABordertoBottom = 20, PrintABordertoLeft = 20, PrintABordertoRight = 20, PrintABordertoTop = 20;
    bool PrintBackground = false;
    double Ratio() const { return m_ratio; }
    void SetRatio(double r) { m_ratio = r; update(); }
    bool ResizeEnable = true;
    bool ReturnToSelecting = true;
    int RotateConstraintDegree() const { return m_rotateConstraintDegree; }
    void SetRotateConstraintDegree(int v) { if (v >= 0) m_rotateConstraintDegree = v; }
    bool RotateEnable = true;
    TDrawTool ShapeTool() const { return m_shapeTool; }
    void SetShapeTool(TDrawTool tool);
    bool ShowHotLink = true;
    // Show the hovered shape's caption as a hint.
    bool ShowHint = false;
    bool Snap = true;
    uint8_t SnapPixels() const { return m_snapPixels; }
    void SetSnapPixels(int v);
    bool SnapShape = false;
    TUnits TheUNIT() const { return m_unit; }
    void SetTheUNIT(TUnits u) { m_unit = u; update(); }
    uint8_t UndoRedoSize() const { return m_undoRedoSize; }
    void SetUndoRedoSize(uint8_t v);
    TUserData UserData;
    QString Version() const { return QStringLiteral("XP.h"); }
    TXYMode XYMode = Mode0;
    double Zoom() const { return m_zoom; }
    // Values outside kMinZoom .. kMaxZoom are brought to the nearer limit; 0, negatives and NaN are ignored.
    void SetZoom(double z);

    // The version of the drawing being read; the shapes' readers may branch on it ("XP.h" unless set).
    QString ReadVersion() const { return m_readVersion; }
    void SetReadVersion(const QString& v) { m_readVersion = v; }
    // Screen pixels per inch (the screen's logical value unless set).
    double PixelsPerInch() const;
    void SetPixelsPerInch(double ppi) { m_ppi = ppi; }
    // The control's size in pixels, set from outside (recomputes the page size as a resize does).
    void SetControlSize(int width, int height);

    // State used by the shapes and the mouse editing.
    uint8_t MouseModeValue() const { return m_mouseMode; }
    void SetMouseModeValue(uint8_t m) { m_mouseMode = m; }
    bool Loading() const { return m_loading; }
    void SetLoading(bool v) { m_loading = v; }
    TMyShape* HighlightShape() const { return m_highlightShape; }
    int HighlightIndex() const { return m_highlightIndex; }
    void SetHighlight(TMyShape* shape, int index);

    // Events.
    std::function<void()> OnActionToolToSelecting;
    std::function<void(TMyShape* child, bool& accept)> OnChildShapeSelected;
    std::function<void(int id, const QString& name, bool visible)> OnDeleteLayer, OnNewLayer;
    std::function<void(TMyCAD*)> OnMouseEnter, OnMouseLeave;
    std::function<void(TMyShape*)> OnMouseEnterShape, OnMouseLeaveShape;
    std::function<void(TMyShape*& shape, int index)> OnNodeAdded, OnNodeDeleted;
    std::function<void(TMyCAD*)> OnPaint;
    std::function<void(TMyShape*& shape, int count)> OnShapeAdded;
    std::function<void(TMyShape*, float dx, float dy)> OnShapeCodeDragging;
    std::function<void(TMyShape*, float angle)> OnShapeCodeRotating;
    std::function<void(TMyShape*)> OnShapeDeleted;
    using MouseEvent = std::function<void(TMyShape*, QPoint from, QPoint& to)>;
    MouseEvent OnShapeMouseDragging, OnShapeMouseDragged, OnShapeMouseResizing, OnShapeMouseResized,
        OnShapeMouseRotating, OnShapeMouseRotated;
    std::function<void(TMyShape* last, TMyShape* selected)> OnShapeSelected;
    std::function<void()> OnWholeDragged;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void DrawingDown(Qt::KeyboardModifiers modifiers, int x, int y);
    void SelectingDown(Qt::KeyboardModifiers modifiers);
    void DrawingUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void MarqueeUp();
    void ResizingUp(Qt::KeyboardModifiers modifiers);
    void MovingUp();
    void RotatingUp();
    void RemovingPointUp();
    void AddingPointUp();
    void DraggingWholeUp();
    void UpdateHover(int x, int y);
    void ClampToBounds(int& x, int& y) const;
    std::vector<TMyShape*> WholeDragShapes() const;
    void DrawTraces(TCanvas& canvas);
    void DrawOverlay(TCanvas& canvas);
    QString ClassOfDrawingTool(TDrawTool tool) const;

    uint8_t m_savedMode = MouseMode::Selecting;
    QPoint m_pressPoint, m_currentPoint;
    std::unique_ptr<TMyShape> m_drawing;   // the shape being drawn, not yet in the list
    void ApplySizeFromPage();
    void PageFromSize();
    TPageStyle MatchingStyle() const;
    void RemoveShapeAt(int k);
    void CollectForDeletion(TMyShape* shape, std::vector<TMyShape*>& collected, std::set<TMyShape*>& seen);
    void SaveForUndo(TMyShape* shape, int actionNo, const QString& action, bool withMembers);
    void DrawShapeTree(TCanvas& canvas, TMyShape* shape, std::vector<bool>& drawn);
    void DrawTextTree(TCanvas& canvas, TMyShape* shape, std::vector<bool>& drawn);
    void DrawBackground(QPainter& painter);
    void DrawGrid(QPainter& painter, const QRect& clip);
    bool ShapeInClip(TCanvas& canvas, TMyShape* shape, const QRect& clip);

    int m_arrowAngle = 10;
    uint8_t m_arrowLength = 30;
    uint8_t m_arrowOffset = 0;
    TArrowStyle m_arrowStyle = ANone;
    QImage m_bkBitmap;
    TBkBitmapMode m_bkBitmapMode = Center;
    QPixmap m_bkCache;
    QSize m_bkCacheSize;
    TBrush m_brush;
    TColor m_colorOfBackGround = clWhite;
    TColor m_colorOfHot = clGray;
    TFont m_font;
    TGridObject m_grid;
    QPointer<QLabel> m_labelValue, m_labelXY;
    bool m_operateAllLayer = true;
    unsigned m_pageHeight = 297, m_pageWidth = 210;
    TPrinterOrientation m_pageOrientation = poPortrait;
    TPageStyle m_pageStyle = A4;
    TPen m_pen;
    double m_ratio = 1.0;
    int m_rotateConstraintDegree = 0;
    TDrawTool m_shapeTool = SpSelecting;
    uint8_t m_snapPixels = 4;
    TUnits m_unit = mm;
    uint8_t m_undoRedoSize = 10;
    double m_zoom = 1.0;
    double m_ppi = 0;

    bool m_mouseIsDown = false;
    uint8_t m_mouseMode = MouseMode::Selecting;
    int m_currentLayer = -1;
    QString m_readVersion = QStringLiteral("XP.h");
    TMyShape* m_hoveredShape = nullptr;
    int m_highlightIndex = -1;
    TMyShape* m_highlightShape = nullptr;
    std::vector<LayerRec> m_layers;
    int m_nextLayerId = 0;
    bool m_updating = false;
    QSize m_ownSize;   // the size the canvas last gave itself
    bool m_loading = false;
    TMyShape* m_clickThroughShape = nullptr;
    std::vector<TSavedShape> m_undo;
    TMyShape* m_currentShape = nullptr;
    TMyShape* m_childCandidate = nullptr;
    std::vector<std::unique_ptr<TMyShape>> m_shapes;
    int m_nextShapeId = 0;
    std::vector<TMyShape*> m_selection;
};
