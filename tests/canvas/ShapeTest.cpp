// The shape base and the line shape: points, rotation and flips, texts, link points, the stream
// record, hit tests, resizing and drawing.
#include "tests/canvas/ShapeStream.h"
#include "canvas/cad.h"

#include <QBuffer>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <functional>
#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;

TMyPoint P(double x, double y) { return MakeMyPoint(x, y); }

// Points are given in units and multiplied by the line's zoom, because AppendPoint takes zoomed
// pixels and stores units. At zoom 2, P(10, 0) is appended as (20, 0) and reads back from Points()
// as (10, 0).
std::unique_ptr<TMyLine> Line(TMyCAD* cad, std::initializer_list<TMyPoint> points)
{
    auto line = std::make_unique<TMyLine>(cad);
    for (TMyPoint p : points)
        line->AppendPoint(MakeMyPoint(p.X * line->Zoom(), p.Y * line->Zoom()));
    // Puts the rotation centre at the middle of the appended points, for example (5, 0) for (0, 0)
    // and (10, 0). SetAngle and the flips turn and mirror about this centre.
    line->ResetRotationCenter();
    return line;
}

// A polyline as far as the line cares: a descendant with its own class name.
class NamedLine : public TMyLine {
public:
    NamedLine(TMyCAD* owner, QString name) : TMyLine(owner), m_name(std::move(name)) {}
    // UpdateMeasureCaption and ResizeByHotPoint act differently for the names "TMyPolyLine" and
    // "TMyRuleLine", as the resizing test shows.
    QString ClassName() const override { return m_name; }

private:
    QString m_name;
};

// A polygon through the zoomed corners, closed, with a red-to-blue gradient from left to right.
std::unique_ptr<NamedLine> GradientPolygon(TMyCAD* cad, const TArrPoint& corners)
{
    auto polygon = std::make_unique<NamedLine>(cad, "TMyPolygon");
    // The corners are zoomed pixels, and AppendPoint stores them in units. At zoom 6 the corner
    // (18000, 600) is stored as (3000, 100).
    for (QPoint p : corners)
        polygon->AppendPoint(ToMyPoint(p));
    polygon->ResetRotationCenter();
    polygon->SetGradientStyle(gsLinearV);
    polygon->SetColorBegin(clRed);
    polygon->SetColorEnd(clBlue);
    return polygon;
}

// The filled outline of the shape on white, the picture's top-left at origin (zoomed pixels).
QImage FilledOutline(TMyShape& shape, QSize size, QPoint origin)
{
    TArrPoint outline;
    for (int i = 0; i < shape.PointCount(); ++i)
        outline.push_back(ToPoint(shape.GetZoomedHotPoint(i)));
    // Repeats the first hot point so the polygon passed to FillShapePolygon is closed. front()
    // needs at least one point, and each caller's shape has several.
    outline.push_back(outline.front());
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    // Shifts the drawing so that image pixel (0, 0) shows drawing pixel `origin`. A view at (250,
    // 160) therefore matches the whole picture cropped at (250, 160).
    painter.translate(-origin);
    TCanvas canvas(painter);
    // Sets the pen first, so the outline is stroked in the shape's pen. The tests read its black
    // edge at x = 10.
    shape.ApplyShapePen(canvas);
    shape.FillShapePolygon(canvas, outline, true);
    return img;
}

class CadShape : public ::testing::Test {
protected:
    void SetUp() override
    {
        // At 96 pixels per inch and pixel units, a 96-pixel distance is one inch. The size-text
        // expectations depend on this: 25.40 mm, 2.54 cm and 1.00 in.
        cad.SetPixelsPerInch(96);
        cad.SetTheUNIT(pixel);
    }
    TMyCAD cad;
};
}  // namespace

TEST_F(CadShape, NewShapeWithoutPoints)
{
    TMyLine line(&cad);
    // With no points, the top-left, bounds corner 4 and hot point 0 all read the origin, without
    // failing.
    EXPECT_EQ(line.GetTopLeft(), P(0, 0));
    EXPECT_EQ(line.GetBoundsCorner(4), P(0, 0));
    EXPECT_EQ(line.GetHotPoint(0), P(0, 0));
    EXPECT_FALSE(line.IsComplete());
    // An empty shape offers the cross cursor anywhere, and nothing lies inside it.
    EXPECT_EQ(line.CursorAt(1, 1), Qt::CrossCursor);
    EXPECT_FALSE(line.ContainsPoint(QPoint(0, 0)));
    // Writing the angle of a shape without points stores it.
    line.SetAngle(0.25f);
    EXPECT_FLOAT_EQ(line.Angle(), 0.25f);
    // Single-point setters ignore an index outside the list.
    line.SetPoint(3, P(1, 1));
    line.MovePointBy(0, 5, 5);
    EXPECT_EQ(line.PointCount(), 0);
    // The new line takes the canvas's arrow settings.
    EXPECT_EQ(line.ArrowAngle(), 10);
    EXPECT_EQ(line.ArrowLength(), 30);
    // Without a canvas there are no settings to take: the arrow length is 0 and the style is
    // ANone.
    TMyLine lone(nullptr);
    EXPECT_EQ(lone.ArrowLength(), 0);
    EXPECT_EQ(lone.ArrowStyle(), ANone);
}

TEST_F(CadShape, NameSetsAnEmptyCaption)
{
    TMyLine line(&cad);
    // SetName fills the caption only while the caption is empty, so the second name leaves
    // "Shape1" in place.
    line.SetName("Shape1");
    EXPECT_EQ(line.Caption(), "Shape1");
    line.SetName("Other");
    EXPECT_EQ(line.Caption(), "Shape1");
}

TEST_F(CadShape, AngleSetterTurnsAndAddsUp)
{
    auto line = Line(&cad, {P(0, 0), P(10, 0)});
    line->SetAngle(0.5f);
    // SetAngle turns by the given amount on top of the current angle, so 0.5 twice adds up to 1.0.
    line->SetAngle(0.5f);
    EXPECT_NEAR(line->Angle(), 1.0, 1e-6);
    // Turned about its centre (5, 0) by 1 radian in all.
    EXPECT_NEAR(line->Points()[1].X, 5 + 5 * std::cos(1.0), 1e-4);
    EXPECT_NEAR(line->Points()[1].Y, 5 * std::sin(1.0), 1e-4);
    // Turning by −1 brings the angle back to 0 and the end point back to (10, 0).
    line->SetAngle(-1.0f);
    EXPECT_NEAR(line->Angle(), 0.0, 1e-6);
    EXPECT_NEAR(line->Points()[1].X, 10, 1e-4);

    auto other = Line(&cad, {P(0, 0), P(10, 0)});
    // Angles wrap by whole turns but keep their sign. 7 becomes 7 − 2π ≈ 0.717. Two further turns
    // of −7 from there end at −7 + 2π ≈ −0.717, not at a positive angle.
    other->RotateAround(P(0, 0), 7.0f);
    EXPECT_NEAR(other->Angle(), 7.0 - 2 * kPi, 1e-5);
    other->RotateAround(P(0, 0), -7.0f);
    other->RotateAround(P(0, 0), -7.0f);
    EXPECT_NEAR(other->Angle(), -7.0 + 2 * kPi, 1e-5);
}

TEST_F(CadShape, FlipsMirrorAboutTheCentreAndToggle)
{
    auto line = Line(&cad, {P(0, 0), P(10, 4)});
    const TArrMyPoint original = line->Points();
    line->FlipHorz();
    // Mirrored about the centre (5, 2): the point (0, 0) goes to (10, 0), and the unturned angle
    // stays 0.
    EXPECT_EQ(line->Points()[0], P(10, 0));
    EXPECT_FLOAT_EQ(line->Angle(), 0);
    EXPECT_TRUE(line->IsFlipHorz());
    line->FlipHorz();
    EXPECT_EQ(line->Points(), original);
    EXPECT_FALSE(line->IsFlipHorz());

    line->RotateAround(line->GetCenter(), 0.3f);
    line->FlipHorz();
    // A horizontal flip maps the angle a to π − a, so 0.3 becomes π − 0.3. A vertical flip maps it
    // to −a.
    EXPECT_NEAR(line->Angle(), kPi - 0.3, 1e-6);
    auto vertical = Line(&cad, {P(0, 0), P(10, 4)});
    vertical->RotateAround(vertical->GetCenter(), 0.3f);
    vertical->FlipVert();
    EXPECT_NEAR(vertical->Angle(), -0.3, 1e-6);

    // Any write of the flag flips through the canvas: False on an unflipped shape leaves it True.
    auto flag = Line(&cad, {P(0, 0), P(10, 4)});
    flag->SetIsFlipHorz(false);
    EXPECT_TRUE(flag->IsFlipHorz());
    EXPECT_EQ(flag->Points()[0], P(10, 0));
}

TEST_F(CadShape, MovingAndWidthWithZoom)
{
    cad.SetZoom(2.0);
    auto line = Line(&cad, {P(0, 0), P(10, 0)});
    const TArrMyPoint before = line->Points();
    line->MoveBy(0, 0);
    EXPECT_EQ(line->Points(), before);
    // Moves are in zoomed pixels. At zoom 2, 10 pixels are 5 units: (0, 0) becomes (5, 0), and the
    // zoomed second point becomes (10 + 5) × 2 = 30.
    line->MoveBy(10, 0);
    EXPECT_EQ(line->Points()[0], P(5, 0));
    EXPECT_EQ(line->GetZoomedHotPoint(1), P(30, 0));
    EXPECT_FLOAT_EQ(line->GetHeight(), 0);
    // GetWidth and GetHeight are in units, so the zoom does not double them.
    EXPECT_FLOAT_EQ(line->GetWidth(), 10);

    // A 10 x 4 outline turned about its centre keeps its unturned width and height.
    TMyLine outline(&cad);
    for (TMyPoint p : {P(0, 0), P(10, 0), P(10, 4), P(0, 4)})
        outline.AppendPoint(MakeMyPoint(p.X * 2, p.Y * 2));
    outline.ResetRotationCenter();
    outline.RotateAround(outline.GetCenter(), 0.7f);
    EXPECT_FLOAT_EQ(outline.GetWidth(), 10);
    EXPECT_FLOAT_EQ(outline.GetHeight(), 4);
    // GetWidth and GetHeight keep the unturned 10 × 4 size. BoundsHeight measures the turned
    // outline's bounding box, which grows past 4.
    EXPECT_GT(outline.BoundsHeight(), 4);
}

TEST_F(CadShape, SizeTextByUnit)
{
    TMyLine line(&cad);
    const struct {
        TUnits unit;
        double zoom;
        const char* text;
    } cases[] = {
        {mm, 1, "    25.40 mm"}, {pixel, 1, "    96.00 pixel(s)"}, {pixel, 2, "    48.00 pixel(s)"},
        {cm, 1, "     2.54 cm"}, {inch, 1, "     1.00 in"},         {m, 1, "     0.03 m"},
    };
    // The number is right-aligned in nine characters with two decimals, followed by the unit. One
    // inch in metres, 0.0254, shows as 0.03. Zoom 2 halves the 96 drawn pixels to 48.
    for (const auto& c : cases) {
        cad.SetTheUNIT(c.unit);
        cad.SetZoom(c.zoom);
        EXPECT_EQ(line.GetSizeText(QPoint(0, 0), QPoint(96, 0)), QString::fromLatin1(c.text)) << c.text;
    }
    cad.SetZoom(1);
    cad.SetTheUNIT(pixel);
    cad.SetRatio(2);
    // The distance from (0, 0) to (30, 40) is √(900 + 1600) = 50 pixels. The ratio 2 scales it to
    // 100.
    EXPECT_EQ(line.GetSizeText(QPoint(0, 0), QPoint(30, 40)), "   100.00 pixel(s)");
}

TEST_F(CadShape, TextLayout)
{
    auto line = Line(&cad, {P(0, 0), P(100, 0)});
    line->SetInfoAnchor(P(50, 20));
    // Each character measures 10 × 8, so "ab" is 20 wide and "abcd" is 40 wide. The two lines
    // together make a block 40 × 16 whose top-left is (50 − 20, 20 − 8) = (30, 12).
    const auto extent = [](const QString& t) { return QSize(10 * t.size(), 8); };
    line->SetMultiInfo({"ab", "abcd"});
    auto lines = line->ShapeTextLayout(extent);
    ASSERT_EQ(lines.size(), 2u);
    // A block 40 wide and 16 high centred on (50, 20); centred lines.
    EXPECT_EQ(lines[0], std::make_pair(QString("ab"), QPoint(40, 12)));
    // Centring "ab" in the 40-wide block gives x = 30 + (40 − 20) / 2 = 40. The second line starts
    // 8 lower, at y = 20.
    EXPECT_EQ(lines[1], std::make_pair(QString("abcd"), QPoint(30, 20)));
    line->SetMultiInfoAlignment(taRightJustify);
    // Right-justified, "ab" ends at the block's right edge: x = 30 + 40 − 20 = 50.
    EXPECT_EQ(line->ShapeTextLayout(extent)[0].second, QPoint(50, 12));
    line->SetMultiInfoAlignment(taLeftJustify);
    EXPECT_EQ(line->ShapeTextLayout(extent)[0].second, QPoint(30, 12));
    // The info text wins over the lines.
    line->SetInfo("A");
    lines = line->ShapeTextLayout(extent);
    ASSERT_EQ(lines.size(), 1u);
    // "A" alone is 10 × 8, centred on (50, 20) at (45, 16).
    EXPECT_EQ(lines[0], std::make_pair(QString("A"), QPoint(45, 16)));
    line->SetCaptionShow(false);
    // With the caption hidden, the layout holds no lines at all, not even the info text.
    EXPECT_TRUE(line->ShapeTextLayout(extent).empty());
}

TEST_F(CadShape, LinkPointsAndTheirHighlight)
{
    auto a = Line(&cad, {P(0, 0), P(100, 0)});
    auto b = Line(&cad, {P(0, 50), P(100, 50)});
    a->AppendLinkPoint(P(10, 10));
    a->AppendLinkPoint(P(12, 10));
    b->AppendLinkPoint(P(50, 50));
    // Both squares, around (10, 10) and (12, 10), hold (14, 14). The first in list order is
    // returned, and the canvas highlight records its shape.
    EXPECT_EQ(a->LinkPointAt(QPoint(14, 14)), 0);   // first hit wins
    EXPECT_EQ(cad.HighlightShape(), a.get());
    EXPECT_EQ(a->LinkPointAt(QPoint(17, 10)), -1);  // right edges of the squares excluded
    EXPECT_EQ(a->LinkPointAt(QPoint(16, 10)), 1);
    // A hit on another shape moves the canvas's highlight to that shape and index.
    EXPECT_EQ(b->LinkPointAt(QPoint(50, 50)), 0);
    EXPECT_EQ(cad.HighlightShape(), b.get());
    EXPECT_EQ(cad.HighlightIndex(), 0);
    EXPECT_EQ(b->LinkPointAt(QPoint(0, 0)), -1);
    // A miss clears the highlight, leaving no shape.
    EXPECT_EQ(cad.HighlightShape(), nullptr);

    a->AttachLinkLine(4);
    a->AttachLinkLine(4);
    a->AttachLinkLine(7);
    // Attaching 4 a second time adds nothing, so the list keeps one entry per number.
    EXPECT_EQ(a->LinkLines(), (TMyShapeNo{4, 7}));
    a->DetachLinkLine(-1);
    // Detaching a number that is not in the list, such as −1, is ignored.
    a->DetachLinkLine(4);
    EXPECT_EQ(a->LinkLines(), (TMyShapeNo{7}));
    // Index 9 is past the one link point, and the origin comes back.
    EXPECT_EQ(a->GetLinkPoint(9), P(0, 0));
}

TEST_F(CadShape, StreamRoundTripKeepsEveryField)
{
    auto line = Line(&cad, {P(1.5, 2.25), P(100, 50), P(30, 70)});
    line->SetName("Shape7");
    line->SetCaption(QString(300, QChar(0x00E9)));   // 600 bytes in the stream
    line->SetId(7);
    line->SetLayerId(2);
    line->SetGroupIndex(3);
    line->MembersRef() = {4, 5};
    line->AttachLinkLine(9);
    line->AppendLinkPoint(P(5, 6));
    line->SetTag(-12);
    line->SetInfo("info");
    line->SetMultiInfo({"one", "two"});
    line->SetMultiInfoAlignment(taRightJustify);
    line->UserData().Add("k1", "v1");
    line->UserData().Add("k2", "v2");
    line->SetPen(TPen{0x123456, pmXor, psDash, 3});
    TFont font;
    font.Name = "Liberation Sans";
    font.Style = fsBold | fsUnderline;
    font.Size = 11;
    line->SetFont(font);
    line->SetGradientStyle(gsRadialTL);
    line->SetColorBegin(clRed);
    line->SetIsFlipVert(true);
    line->SetLogUse(true);
    line->SetLogHeight(17);
    line->SetArrowStyle(ADouble);
    line->SetArrowOffset(5);
    line->SetLockedField(true);
    line->SetVisible(false);

    // Save and Load come from ShapeStream.h and write and read one shape's record.
    const QByteArray bytes = Save(*line);
    TMyLine copy(&cad);
    ASSERT_TRUE(Load(copy, bytes));
    EXPECT_EQ(copy.Name(), "Shape7");
    EXPECT_EQ(copy.Caption(), line->Caption());
    EXPECT_EQ(copy.Id(), 7);
    EXPECT_EQ(copy.LayerId(), 2);
    EXPECT_EQ(copy.GroupIndex(), 3);
    EXPECT_EQ(copy.Members(), (TMyShapeNo{4, 5}));
    EXPECT_EQ(copy.LinkLines(), (TMyShapeNo{9}));
    EXPECT_EQ(copy.Points(), line->Points());
    EXPECT_EQ(copy.LinkPoints(), line->LinkPoints());
    EXPECT_EQ(copy.InfoAnchor(), line->InfoAnchor());
    EXPECT_EQ(copy.Tag(), -12);
    EXPECT_EQ(copy.Info(), "info");
    EXPECT_EQ(copy.MultiInfo(), (QStringList{"one", "two"}));
    EXPECT_EQ(copy.MultiInfoAlignment(), taRightJustify);
    EXPECT_EQ(copy.UserData(), line->UserData());
    EXPECT_EQ(copy.Pen(), line->Pen());
    EXPECT_EQ(copy.Font(), line->Font());
    EXPECT_EQ(copy.GradientStyle(), gsRadialTL);
    EXPECT_EQ(copy.ColorBegin(), clRed);
    EXPECT_TRUE(copy.IsFlipVert());
    EXPECT_EQ(copy.GradientPicture().Image, line->GradientPicture().Image);   // mirrored alike
    EXPECT_TRUE(copy.LogUse());
    EXPECT_EQ(copy.LogHeight(), 17);
    EXPECT_TRUE(copy.Locked());
    EXPECT_FALSE(copy.Visible());
    EXPECT_EQ(copy.ArrowStyle(), ADouble);
    EXPECT_EQ(copy.ArrowOffset(), 5);
    // Expects the canvas's arrow angle of 10, which both shapes had on construction.
    EXPECT_EQ(copy.ArrowAngle(), 10);
    // Writing the copy gives exactly the original bytes, so each field read comes back out in the
    // same form.
    EXPECT_EQ(Save(copy), bytes);

    // With every string and list empty the base record takes 145 bytes, the line adds 7.
    TMyLine minimal(nullptr);
    TFont noName;
    noName.Name.clear();
    minimal.SetFont(noName);
    EXPECT_EQ(Save(minimal).size(), 145 + 7);
}

TEST_F(CadShape, StreamBrushBitmapKeepsTheBrushSettings)
{
    auto line = Line(&cad, {P(0, 0), P(10, 0)});
    TBrush brush;
    brush.Bitmap = QImage(4, 4, QImage::Format_RGB888);
    brush.Bitmap.fill(Qt::blue);
    brush.Color = clRed;
    brush.Style = bsCross;
    line->SetBrush(brush);
    const QByteArray bytes = Save(*line);

    TMyLine target(&cad);
    TBrush before;
    before.Color = clYellow;
    before.Style = bsVertical;
    target.SetBrush(before);
    // The target starts with yellow and vertical settings so the test can tell whose brush
    // settings survive the read.
    ASSERT_TRUE(Load(target, bytes));
    ASSERT_FALSE(target.Brush().Bitmap.isNull());
    EXPECT_EQ(target.Brush().Bitmap.size(), QSize(4, 4));
    // The bitmap comes from the stream, but the target keeps its own yellow colour and vertical
    // style rather than the source's red cross.
    EXPECT_EQ(target.Brush().Color, clYellow);
    EXPECT_EQ(target.Brush().Style, bsVertical);
}

TEST_F(CadShape, BadStreamsFailWithoutTouchingTheShape)
{
    auto line = Line(&cad, {P(0, 0), P(10, 0), P(20, 5)});
    line->SetName("Source");
    line->UserData().Add("key", "value");
    line->SetMultiInfo({"x"});
    const QByteArray bytes = Save(*line);

    TMyLine target(&cad);
    target.SetName("Target");
    target.AppendPoint(P(3, 3));
    // The target's own record is the reference: after each failed read it must write the same
    // bytes.
    const QByteArray untouched = Save(target);
    // Every truncation fails and leaves the shape as it was.
    for (int size = 0; size < bytes.size(); size += 3) {
        EXPECT_FALSE(Load(target, bytes.left(size))) << size;
        ASSERT_EQ(Save(target), untouched) << size;
    }

    // Hostile counts and ordinals. The name "Source" takes 4 + 6 bytes; id, index, layer and group
    // follow, then the member count at 26, the link-line count at 30 and the point count at 34.
    const auto patched = [&](int offset, QByteArray value) {
        QByteArray b = bytes;
        // Overwrites `value.size()` bytes in a copy of the good record, so only the field at
        // `offset` changes.
        b.replace(offset, value.size(), value);
        return b;
    };
    const QByteArray huge("\xff\xff\xff\x7f", 4), negative("\xff\xff\xff\xff", 4);
    for (int offset : {26, 30, 34}) {
        // A huge count and a negative count both fail the read, for the members, the link lines
        // and the points alike.
        EXPECT_FALSE(Load(target, patched(offset, huge))) << offset;
        EXPECT_FALSE(Load(target, patched(offset, negative))) << offset;
        EXPECT_EQ(Save(target), untouched);
    }
    EXPECT_FALSE(Load(target, patched(0, huge)));   // the name's length
    // The arrow style is the last byte of the record: 3 is the largest.
    EXPECT_FALSE(Load(target, patched(bytes.size() - 1, QByteArray(1, char(4)))));
    // Ordinal 3 is read as ADouble, so the record's last byte is the arrow style.
    EXPECT_TRUE(Load(target, patched(bytes.size() - 1, QByteArray(1, char(3)))));
    EXPECT_EQ(target.ArrowStyle(), ADouble);
}

TEST_F(CadShape, StreamRefusesNumbersADrawingCannotHold)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Exposes the protected state S, so a case can write values that the setters might not allow.
    struct Open : TMyLine {
        using TMyLine::S;
        using TMyLine::TMyLine;
    };
    const struct {
        const char* what;
        std::function<void(Open&)> spoil;
    } cases[] = {
        {"a point that is no number", [&](Open& l) { l.SetPoint(0, P(nan, 0)); }},
        {"an infinite point", [&](Open& l) { l.SetPoint(1, P(0, -inf)); }},
        {"a point beyond the range", [&](Open& l) { l.SetPoint(1, P(2e6, 0)); }},
        {"a link point beyond the range", [&](Open& l) { l.AppendLinkPoint(P(0, 1.5e6)); }},
        {"an infinite info anchor", [&](Open& l) { l.SetInfoAnchor(P(inf, 0)); }},
        {"an infinite angle", [&](Open& l) { l.S.Angle = inf; }},
        {"an angle that is no number", [&](Open& l) { l.S.Angle = nan; }},
        {"a pen a million wide", [&](Open& l) { l.S.Pen.Width = 1000000; }},
        {"a font of 100000 points", [&](Open& l) { l.S.Font.Size = 100000; }},
        {"a logical font height of INT_MIN", [&](Open& l) { l.S.LogHeight = std::numeric_limits<int>::min(); }},
    };
    for (const auto& c : cases) {
        Open source(&cad);
        source.AppendPoint(P(10, 10));
        source.AppendPoint(P(90, 10));
        // Each case spoils a fresh two-point source, so exactly one bad value is in each record.
        c.spoil(source);
        TMyLine target(&cad);
        target.AppendPoint(P(3, 3));
        const QByteArray untouched = Save(target);
        EXPECT_FALSE(Load(target, Save(source))) << c.what;
        EXPECT_EQ(Save(target), untouched) << c.what;
    }
    // The limits themselves are fine; an angle of any size is taken and brought into range later.
    Open edge(&cad);
    // A coordinate of magnitude 1e6 sits on the accepted limit, whereas 1.5e6 and 2e6 above were
    // refused.
    edge.AppendPoint(P(-1e6, 1e6));
    edge.S.Angle = 1e30f;
    edge.S.Pen.Width = kMaxPenWidth;
    TMyLine target(&cad);
    EXPECT_TRUE(Load(target, Save(edge)));
}

TEST_F(CadShape, AReadShapeTurnsAndFlipsAboutTheMiddleOfItsPoints)
{
    // The record holds no rotation centre: a line read into a fresh shape mirrors in place.
    auto line = Line(&cad, {P(200, 40), P(300, 40)});
    // List index 2 makes member 2 and group index 2 refer to the shape itself.
    line->SetListIndex(2);
    line->MembersRef() = {2, 5, 5};   // itself, and another shape twice
    line->SetGroupIndex(2);            // itself
    TMyLine fresh(&cad);
    ASSERT_TRUE(Load(fresh, Save(*line)));
    // The centre comes from the points read: the middle of (200, 40) and (300, 40).
    EXPECT_EQ(fresh.GetCenter(), P(250, 40));
    fresh.FlipHorz();
    EXPECT_EQ(fresh.Points(), (TArrMyPoint{P(300, 40), P(200, 40)}));
    fresh.RotateAround(fresh.GetCenter(), float(kPi / 2));
    // A quarter turn about (250, 40) stands both points on x = 250.
    EXPECT_NEAR(fresh.GetTopLeft().X, 250, 1e-3);
    // A group does not hold itself, nor a shape twice, nor belong to itself.
    EXPECT_EQ(fresh.Members(), TMyShapeNo{5});
    EXPECT_EQ(fresh.GroupIndex(), -1);
}

TEST_F(CadShape, StreamOrdinalsOutOfRangeFailTheRead)
{
    // A base record with every string and list empty has its one-byte ordinals at fixed places.
    TMyLine minimal(nullptr);
    TFont noName;
    noName.Name.clear();
    minimal.SetFont(noName);
    // With no canvas and no font name, every string and list in the record is empty, so each
    // one-byte ordinal sits at a known offset.
    const QByteArray bytes = Save(minimal);
    ASSERT_EQ(bytes.size(), 145 + 7);
    const struct {
        int offset;
        char firstBad;
        const char* field;
    } cases[] = {
        {64, 8, "brush style"}, {94, 3, "font pitch"}, {99, 16, "font style"}, {108, 24, "gradient style"},
        {117, 16, "pen mode"},  {118, 7, "pen style"}, {134, 3, "alignment"},
    };
    TMyLine target(&cad);
    target.SetName("Target");
    for (const auto& c : cases) {
        // Recomputed each time, because every good read below changes the target.
        const QByteArray untouched = Save(target);
        QByteArray bad = bytes;
        // `firstBad` is the first value out of range for the field, for example 8 for the brush
        // style.
        bad[c.offset] = c.firstBad;
        EXPECT_FALSE(Load(target, bad)) << c.field;
        EXPECT_EQ(Save(target), untouched) << c.field;
        QByteArray good = bytes;
        // One less is the largest valid value, for example 7 for the brush style, and the read
        // succeeds.
        good[c.offset] = char(c.firstBad - 1);
        EXPECT_TRUE(Load(target, good)) << c.field;
    }
    EXPECT_EQ(target.MultiInfoAlignment(), taCenter);   // the last good value read, 2
}

TEST_F(CadShape, StreamUserDataKeepsPresentKeys)
{
    auto line = Line(&cad, {P(0, 0), P(10, 0)});
    line->UserData().Add("a", "new");
    line->UserData().Add("b", "2");
    const QByteArray bytes = Save(*line);
    TMyLine target(&cad);
    target.UserData().Add("a", "old");
    ASSERT_TRUE(Load(target, bytes));
    ASSERT_EQ(target.UserData().Count(), 2);
    // Key "a" already in the target keeps "old". Key "b", which the target lacked, is added after
    // it.
    EXPECT_EQ(target.UserData().Items()[0].Value, "old");
    EXPECT_EQ(target.UserData().Items()[1].Key, "b");
}

TEST_F(CadShape, LineSegmentHitTest)
{
    const struct {
        TMyPoint a, b;
        QPoint p;
        bool hit;
    } cases[] = {
        {P(0, 0), P(100, 0), {50, 7}, true},    {P(0, 0), P(100, 0), {50, 8}, false},
        {P(0, 0), P(100, 0), {50, -8}, true},   {P(0, 0), P(100, 0), {100, 0}, false},
        {P(0, 0), P(100, 0), {0, 0}, true},     {P(0, 0), P(100, 50), {50, 30}, true},
        {P(0, 0), P(100, 50), {50, 34}, false}, {P(0, 0), P(100, 50), {50, 17}, true},
        {P(0, 0), P(0, 100), {7, 50}, true},    {P(0, 0), P(0, 100), {8, 50}, false},
        {P(0, 0), P(0, 100), {-8, 50}, true},   {P(0, 0), P(30, 100), {15, 50}, true},
        {P(0, 0), P(30, 100), {24, 50}, false},
    };
    for (const auto& c : cases) {
        auto line = Line(&cad, {c.a, c.b});
        EXPECT_EQ(line->ContainsPoint(c.p), c.hit) << c.b.X << "," << c.b.Y << " at " << c.p.x() << "," << c.p.y();
    }
    auto single = Line(&cad, {P(5, 5)});
    // A single point is no segment: it contains nothing, and the line is not complete.
    EXPECT_FALSE(single->ContainsPoint(QPoint(5, 5)));
    EXPECT_FALSE(single->IsComplete());

    auto poly = Line(&cad, {P(0, 0), P(100, 0), P(100, 100)});
    // Segments are counted from 1. (103, 50) lies near the second segment, from (100, 0) to (100,
    // 100), and (50, 2) near the first.
    EXPECT_EQ(poly->SegmentAt(QPoint(103, 50)), std::make_pair(true, 2));
    EXPECT_EQ(poly->SegmentAt(QPoint(50, 2)), std::make_pair(true, 1));
    // (50, 50) is far from both segments, so SegmentAt reports no hit.
    EXPECT_FALSE(poly->SegmentAt(QPoint(50, 50)).first);

    // Zoomed: the points scale, the 8-pixel band does not.
    cad.SetZoom(2);
    auto zoomed = Line(&cad, {P(0, 0), P(100, 0)});
    EXPECT_TRUE(zoomed->ContainsPoint(QPoint(150, 7)));
    EXPECT_FALSE(zoomed->ContainsPoint(QPoint(150, 8)));
}

TEST_F(CadShape, LineHotPointsAndResizing)
{
    auto line = Line(&cad, {P(0, 0), P(5, 0), P(100, 0)});
    // Points 0 and 1 are 5 apart, so their squares overlap at (3, 0).
    EXPECT_EQ(line->HotPointAt(QPoint(3, 0)), 1);   // both squares hold it: the later wins
    EXPECT_EQ(line->HotPointAt(QPoint(-4, -4)), 0);
    // (−4, −4) reaches point 0's square, but (104, 0) falls outside point 2's square at (100, 0).
    EXPECT_EQ(line->HotPointAt(QPoint(104, 0)), -1);
    // HotPointAt by itself leaves no point grabbed.
    EXPECT_EQ(line->GrabbedHotPoint(), -1);

    cad.SetZoom(2);
    auto zoomed = Line(&cad, {P(0, 0), P(100, 0)});
    ASSERT_EQ(zoomed->HotPointAt(QPoint(200, 0)), 1);
    // At zoom 2 the drag of (20, 40) pixels moves point 1 by (10, 20) units, from (100, 0) to
    // (110, 20). The rotation centre moves to the new middle, (55, 10).
    zoomed->ResizeByHotPoint(QPoint(200, 0), QPoint(220, 40));
    EXPECT_EQ(zoomed->Points()[1], P(110, 20));
    EXPECT_EQ(zoomed->RotationCenter(), P(55, 10));
    EXPECT_EQ(zoomed->Points()[0], P(0, 0));

    // The measurement caption belongs to the line and the ruler only.
    cad.SetZoom(1);
    auto measured = Line(&cad, {P(0, 0), P(96, 0)});
    // A plain line's info becomes the size text of its length: 96 pixels here.
    measured->UpdateMeasureCaption();
    EXPECT_EQ(measured->Info(), "    96.00 pixel(s)");
    NamedLine polyline(&cad, "TMyPolyLine");
    polyline.AppendPoint(P(0, 0));
    polyline.AppendPoint(P(96, 0));
    polyline.SetInfo("kept");
    // For the polyline name, UpdateMeasureCaption leaves the info untouched.
    polyline.UpdateMeasureCaption();
    EXPECT_EQ(polyline.Info(), "kept");
    // A ruler line also takes the angle and the trimmed size text on resizing.
    NamedLine ruler(&cad, "TMyRuleLine");
    ruler.AppendPoint(P(0, 0));
    ruler.AppendPoint(P(10, 0));
    ASSERT_EQ(ruler.HotPointAt(QPoint(10, 0)), 1);
    // Dragging the end from (10, 0) to (10, 10) gives the angle atan2(10, 10) = π/4 and a size
    // text without its leading spaces.
    ruler.ResizeByHotPoint(QPoint(10, 0), QPoint(10, 10));
    EXPECT_NEAR(ruler.Angle(), kPi / 4, 1e-6);
    EXPECT_EQ(ruler.Info(), "14.00 pixel(s)");
}

TEST_F(CadShape, ArrowHeadsAndCopies)
{
    auto line = Line(&cad, {P(0, 0), P(100, 0)});
    line->SetArrowStyle(ALeft);
    // The tip is the first point. The base lies 30 back along the line at 10°: 100 − 30·cos 10° ≈
    // 70.5, rounded to 70. The half-width is 30·sin 10° ≈ 5.2, rounded to 5.
    EXPECT_EQ(line->ArrowHead(P(100, 0), P(0, 0)), (TArrPoint{{100, 0}, {70, 5}, {70, -5}}));
    line->SetArrowOffset(5);
    // The offset of 5 moves the tip 5 pixels back toward the other point.
    EXPECT_EQ(line->ArrowHead(P(100, 0), P(0, 0))[0], QPoint(95, 0));
    cad.SetZoom(2);
    // The length grows with the zoom, the offset does not.
    const TArrPoint zoomed = line->ArrowHead(P(200, 0), P(0, 0));
    EXPECT_EQ(zoomed[0], QPoint(195, 0));
    // At zoom 2 the length is 60, but the tip is still 5 pixels back, at 195.
    const int back = Rnd(195 - 60 * std::cos(10 * kPi / 180)), side = Rnd(60 * std::sin(10 * kPi / 180));
    // The two back corners are compared by y, since their order in the head is not what the test
    // checks.
    EXPECT_EQ(std::min(zoomed[1], zoomed[2], [](QPoint a, QPoint b) { return a.y() < b.y(); }), QPoint(back, -side));
    EXPECT_EQ(std::max(zoomed[1], zoomed[2], [](QPoint a, QPoint b) { return a.y() < b.y(); }), QPoint(back, side));

    TMyLine copy(&cad);
    line->SetArrowAngle(25);
    line->SetArrowLength(44);
    line->SetTag(3);
    line->SetCaptionShow(false);
    copy.CopyShape(*line);
    EXPECT_EQ(copy.ArrowStyle(), ALeft);
    EXPECT_EQ(copy.ArrowOffset(), 5);
    EXPECT_EQ(copy.ArrowAngle(), 25);
    EXPECT_EQ(copy.ArrowLength(), 44);
    EXPECT_EQ(copy.Tag(), 3);
    EXPECT_EQ(copy.Points(), line->Points());
    // CaptionShow stays at the target's own value, true, while the arrow settings, tag and points
    // are copied.
    EXPECT_TRUE(copy.CaptionShow());   // not copied
    EXPECT_EQ(copy.GrabbedHotPoint(), -1);
}

TEST_F(CadShape, LineTracesFollowTheGesture)
{
    auto line = Line(&cad, {P(0, 10), P(50, 10), P(100, 10)});
    QImage img(120, 80, QImage::Format_RGB32);
    const auto trace = [&](const std::function<void(TCanvas&)>& draw) {
        img.fill(Qt::white);
        QPainter painter(&img);
        // Shifting by 10 lets points above the line, down to y = −10, land in the image. The
        // `black` helper adds the same 10 back.
        painter.translate(0, 10);   // room above the line
        TCanvas canvas(painter);
        canvas.Pen = TPen{clBlack, pmCopy, psSolid, 1};
        draw(canvas);
    };
    const auto black = [&](int x, int y) { return img.pixelColor(x, y + 10) == QColor(Qt::black); };
    // Moved by (0, 20): every segment 20 lower.
    trace([&](TCanvas& c) { line->DrawMoveTrace(c, QPoint(5, 5), QPoint(5, 25)); });
    EXPECT_TRUE(black(25, 30));
    EXPECT_TRUE(black(75, 30));
    EXPECT_FALSE(black(25, 10));
    // The middle point dragged down by 30: the lines to both neighbours.
    ASSERT_EQ(line->HotPointAt(QPoint(50, 10)), 1);
    // Only the segments touching the dragged point are traced, from (0, 10) and (100, 10) to (50,
    // 40). They pass through (25, 25) and (75, 25), and the old place (50, 10) stays white.
    trace([&](TCanvas& c) { line->DrawResizeTrace(c, QPoint(50, 10), QPoint(50, 40)); });
    EXPECT_TRUE(black(25, 25));
    EXPECT_TRUE(black(75, 25));
    EXPECT_FALSE(black(50, 10));
    // The first point has one neighbour only.
    ASSERT_EQ(line->HotPointAt(QPoint(0, 10)), 0);
    trace([&](TCanvas& c) { line->DrawResizeTrace(c, QPoint(0, 10), QPoint(0, 40)); });
    EXPECT_TRUE(black(25, 25));
    EXPECT_FALSE(black(75, 10));
    EXPECT_FALSE(black(75, 25));
    // A quarter turn about the middle point: the points stand on one vertical line.
    trace([&](TCanvas& c) { line->DrawRotateTrace(c, P(50, 10), kPi / 2); });
    EXPECT_TRUE(black(50, -5));
    EXPECT_TRUE(black(50, 40));
    EXPECT_FALSE(black(25, 10));
}

TEST_F(CadShape, RotationAngleAndItsSteps)
{
    const struct {
        TMyPoint a, b;
        int step;
        double angle;
    } cases[] = {
        {P(10, 0), P(0, 10), 0, kPi / 2},          {P(0, 10), P(-10, 0), 0, kPi / 2},
        {P(10, 0), P(0, -10), 0, 3 * kPi / 2},     {P(-10, -10), P(10, -10), 0, kPi / 2},
        {P(0, -10), P(10, 0), 0, -3 * kPi / 2},    {P(10, 0), P(10, 1), 15, 0},
        {P(10, 0), P(10, 3), 15, 15 * kPi / 180}, {P(10, 0), P(10, -3), 15, 2 * kPi - 15 * kPi / 180},
    };
    for (const auto& c : cases) {
        cad.SetRotateConstraintDegree(c.step);
        TMyLine line(&cad);
        // The step applies whatever the constrained flag says.
        for (bool constrained : {false, true})
            EXPECT_NEAR(line.RotationAngle(c.a, c.b, P(0, 0), constrained), c.angle, 1e-9)
                << c.a.X << "," << c.a.Y << " to " << c.b.X << "," << c.b.Y << " step " << c.step;
    }
}

TEST_F(CadShape, InfoTextHandleAndCopyWithoutLinks)
{
    auto line = Line(&cad, {P(0, 0), P(100, 0)});
    line->SetInfoAnchor(P(50, 20));
    // Around the anchor (50, 20) the text handle runs from 46 to 53: 4 pixels left and up, 3 right
    // and down.
    EXPECT_TRUE(line->InfoTextAt(QPoint(46, 16)));    // left and top edges inside
    EXPECT_TRUE(line->InfoTextAt(QPoint(53, 23)));
    EXPECT_FALSE(line->InfoTextAt(QPoint(54, 20)));   // right edge outside
    cad.SetZoom(2);
    // The anchor is zoomed too: at zoom 2 the handle sits around (100, 40), and (50, 20) misses.
    EXPECT_TRUE(line->InfoTextAt(QPoint(100, 40)));
    EXPECT_FALSE(line->InfoTextAt(QPoint(50, 20)));
    cad.SetZoom(1);

    line->SetTag(5);
    line->SetListIndex(4);
    line->SetGroupIndex(2);
    line->MembersRef() = {7};
    line->AttachLinkLine(8);
    line->SetMultiInfo({"source"});
    TMyLine target(&cad);
    target.SetListIndex(1);
    target.SetMultiInfo({"kept"});
    target.SetMultiInfoAlignment(taLeftJustify);
    // Copies the tag, points and anchor, but not the list index, group, members, link lines, lines
    // of text or their alignment. The group becomes −1 and the lists are empty.
    target.CopyShapeWithoutLinks(*line);
    EXPECT_EQ(target.Tag(), 5);
    EXPECT_EQ(target.Points(), line->Points());
    EXPECT_EQ(target.InfoAnchor(), P(50, 20));
    EXPECT_EQ(target.ListIndex(), 1);
    EXPECT_EQ(target.GroupIndex(), -1);
    EXPECT_TRUE(target.Members().empty());
    EXPECT_TRUE(target.LinkLines().empty());
    EXPECT_EQ(target.MultiInfo(), QStringList{"kept"});
    EXPECT_EQ(target.MultiInfoAlignment(), taLeftJustify);
    // The full copy takes the bookkeeping too.
    target.CopyShape(*line);
    EXPECT_EQ(target.ListIndex(), 4);
    EXPECT_EQ(target.GroupIndex(), 2);
    EXPECT_EQ(target.Members(), TMyShapeNo{7});
    EXPECT_EQ(target.LinkLines(), TMyShapeNo{8});
    EXPECT_EQ(target.MultiInfo(), QStringList{"source"});
}

TEST_F(CadShape, LineDrawsSegmentsAndFilledArrowHeads)
{
    QImage img(120, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    auto line = Line(&cad, {P(10, 20), P(110, 20)});
    line->SetPen(TPen{clRed, pmCopy, psSolid, 1});
    const auto draw = [&] {
        img.fill(Qt::white);
        QPainter painter(&img);
        TCanvas canvas(painter);
        // Draw takes the pen set on the line, red and 1 wide.
        line->Draw(canvas);
    };
    line->SetArrowStyle(ALeft);
    draw();
    EXPECT_EQ(img.pixelColor(50, 20), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(50, 23), QColor(Qt::white));
    // Inside the head near the tip, off the line itself: filled in the line colour.
    EXPECT_EQ(img.pixelColor(100, 21), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(20, 22), QColor(Qt::white));
    // Both ends: the head at the first point points away from the second.
    line->SetArrowStyle(ADouble);
    draw();
    EXPECT_EQ(img.pixelColor(100, 21), QColor(Qt::red));
    // ADouble adds the mirrored head at the first point, (10, 20).
    EXPECT_EQ(img.pixelColor(20, 21), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(20, 23), QColor(Qt::white));
}

TEST_F(CadShape, HotPointMarksUseTheSharedColourAndGreyWhenLocked)
{
    // The hot-point colour is shared by all shapes, so the test saves it here and restores it at
    // the end.
    const TColor previous = HotPointColor();
    SetHotPointColor(clLime);
    QImage img(100, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    auto line = Line(&cad, {P(20, 20), P(80, 20)});
    auto locked = Line(&cad, {P(20, 20), P(80, 20)});
    locked->SetLockedField(true);
    {
        QPainter painter(&img);
        TCanvas canvas(painter);
        line->DrawHotPoints(canvas);
    }
    EXPECT_EQ(img.pixelColor(20, 20), QColor(0, 255, 0));
    // The mark is a filled square with a black outline, whose corner reaches (16, 16), 4 from the
    // point.
    EXPECT_EQ(img.pixelColor(16, 16), QColor(Qt::black));   // the outline
    {
        QPainter painter(&img);
        TCanvas canvas(painter);
        locked->DrawHotPoints(canvas);
    }
    // A locked shape's marks are filled grey, (128, 128, 128), instead of the shared colour.
    EXPECT_EQ(img.pixelColor(80, 20), QColor(128, 128, 128));
    SetHotPointColor(previous);
}

TEST_F(CadShape, HotPointMarksWhileRotatingAndTheInfoAnchorDiamond)
{
    const TColor previous = HotPointColor();
    SetHotPointColor(clLime);
    auto line = Line(&cad, {P(20, 20), P(80, 20)});
    line->SetInfoAnchor(P(50, 40));
    QImage img(100, 60, QImage::Format_RGB32);
    const auto marks = [&] {
        img.fill(Qt::white);
        QPainter painter(&img);
        TCanvas canvas(painter);
        line->DrawHotPoints(canvas);
    };
    marks();
    EXPECT_EQ(img.pixelColor(16, 16), QColor(Qt::black));   // a square: its corner is drawn
    EXPECT_EQ(img.pixelColor(50, 40), QColor(Qt::white));   // no text, no diamond
    line->SetInfo("label");
    marks();
    // The diamond at the info anchor appears only once there is info text.
    EXPECT_EQ(img.pixelColor(50, 40), QColor(0, 255, 0));   // the diamond, filled like the marks
    EXPECT_EQ(img.pixelColor(47, 37), QColor(Qt::white));   // a diamond has no corners there
    // While rotating, an ellipse of HotSize about the point, and nothing when rotating is off.
    cad.SetMouseModeValue(MouseMode::RotateSelecting);
    marks();
    // The ellipse fills the point but does not reach the square's corner at (16, 16).
    EXPECT_EQ(img.pixelColor(20, 20), QColor(0, 255, 0));
    EXPECT_EQ(img.pixelColor(16, 16), QColor(Qt::white));
    cad.RotateEnable = false;
    marks();
    // With RotateEnable off, rotating mode draws no marks.
    EXPECT_EQ(img.pixelColor(20, 20), QColor(Qt::white));
    SetHotPointColor(previous);
}

TEST_F(CadShape, FilledOutlineShowsTheGradientThroughAClearBrush)
{
    auto square = GradientPolygon(&cad, {{10, 10}, {110, 10}, {110, 60}, {10, 60}});
    square->SetPen(TPen{clBlack, pmCopy, psSolid, 1});
    const auto paint = [&](TBrushStyle style) {
        TBrush brush;
        brush.Color = clYellow;
        brush.Style = style;
        square->SetBrush(brush);
        return FilledOutline(*square, QSize(130, 80), QPoint(0, 0));
    };
    const QImage clear = paint(bsClear);
    // With a clear brush the gradient shows inside the outline: red near the left edge, x = 13,
    // and blue near the right, x = 107.
    EXPECT_GT(clear.pixelColor(13, 30).red(), 200);    // the begin colour at the left
    EXPECT_GT(clear.pixelColor(107, 30).blue(), 200);  // the end colour at the right
    EXPECT_EQ(clear.pixelColor(10, 30), QColor(Qt::black));
    EXPECT_EQ(clear.pixelColor(120, 30), QColor(Qt::white));   // nothing outside the outline
    const QImage solid = paint(bsSolid);
    // A solid yellow brush covers the gradient.
    EXPECT_EQ(solid.pixelColor(60, 30), QColor(Qt::yellow));
}

TEST_F(CadShape, GradientOfAShapeZoomedLargeIsStillDrawn)
{
    // 3000 x 100 units at zoom 6: 18000 pixels wide, more than any one picture may be.
    cad.SetZoom(6);
    auto band = GradientPolygon(&cad, {{0, 0}, {18000, 0}, {18000, 600}, {0, 600}});
    TBrush clear;
    clear.Style = bsClear;
    band->SetBrush(clear);
    const auto view = [&](int left) { return FilledOutline(*band, QSize(100, 100), QPoint(left, 200)); };
    // The middle view's centre is 8950 + 50 = 9000 pixels, half of 18000. Red and blue should be
    // near half each there.
    const QImage left = view(0), middle = view(8950), right = view(17900);
    EXPECT_GT(left.pixelColor(20, 50).red(), 240);
    EXPECT_LT(left.pixelColor(20, 50).blue(), 15);
    EXPECT_GT(right.pixelColor(80, 50).blue(), 240);
    EXPECT_LT(right.pixelColor(80, 50).red(), 15);
    EXPECT_NEAR(middle.pixelColor(50, 50).red(), 128, 4);
    EXPECT_NEAR(middle.pixelColor(50, 50).blue(), 127, 4);
}

// The gradient is clipped to the part of the outline within the view: a small view shows what the
// same place of a view of the whole shape shows, up to single pixels along the edges that leave the
// view (their cut corners lie on whole pixels), and the inside of the outline in full.
TEST_F(CadShape, AViewOfAGradientShapeShowsWhatTheWholeShowsThere)
{
    const std::vector<TArrPoint> outlines = {
        {{5, 7}, {590, 40}, {330, 395}},                                          // a triangle
        {{300, 5}, {380, 390}, {10, 130}, {590, 140}, {200, 380}},                // a star: its middle wound twice
        {{20, 20}, {580, 20}, {580, 380}, {300, 200}, {20, 380}},                 // not convex
    };
    const QSize whole(600, 400), view(100, 80);
    for (size_t i = 0; i < outlines.size(); ++i) {
        auto shape = GradientPolygon(&cad, outlines[i]);
        TBrush clear;
        clear.Style = bsClear;
        shape->SetBrush(clear);
        // A white pen keeps the outline's own stroke out of the comparison with the white
        // background.
        shape->SetPen(TPen{clWhite, pmCopy, psSolid, 1});
        const QImage all = FilledOutline(*shape, whole, QPoint(0, 0));
        for (const QPoint origin : {QPoint(0, 0), QPoint(250, 160), QPoint(500, 320), QPoint(0, 100), QPoint(280, 320), QPoint(498, 2),
                                    QPoint(150, 60), QPoint(40, 300)}) {
            SCOPED_TRACE(std::to_string(i) + " at " + std::to_string(origin.x()) + "," + std::to_string(origin.y()));
            const QImage part = FilledOutline(*shape, view, origin);
            // The same place, cropped from the picture of the whole shape.
            const QImage expected = all.copy(QRect(origin, view));
            // Pixels that differ lie on an edge: their centre within a pixel of it.
            const auto onEdge = [&](QPointF c) {
                const TArrPoint& o = outlines[i];
                for (size_t k = 0; k < o.size(); ++k) {
                    const QPointF a = o[k], b = o[(k + 1) % o.size()], ab = b - a;
                    // `t` is the projection of c onto the edge from a to b, clamped to [0, 1] so
                    // the nearest point lies on the segment.
                    const double t = std::clamp(QPointF::dotProduct(c - a, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0);
                    const QPointF d = c - (a + t * ab);
                    if (d.x() * d.x() + d.y() * d.y() <= 1.0)
                        return true;
                }
                return false;
            };
            for (int y = 0; y < view.height(); ++y)
                for (int x = 0; x < view.width(); ++x)
                    if (part.pixel(x, y) != expected.pixel(x, y)) {
                        // A differing pixel is accepted only within one pixel of some edge,
                        // measured from its centre.
                        EXPECT_TRUE(onEdge(QPointF(origin.x() + x + 0.5, origin.y() + y + 0.5))) << x << "," << y;
                    }
        }
    }
}

TEST_F(CadShape, RotatedTextTurnsClockwise)
{
    TFont font;
    font.Name = "Liberation Sans";
    font.Color = clBlack;
    font.Size = 20;
    const auto inkBox = [&](double angle) {
        QImage img(200, 200, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter painter(&img);
            TCanvas canvas(painter);
            // Draws at (100, 100) with no shape, at zoom 1.
            TMyCAD::TextOutRotated(nullptr, canvas, 100, 100, "WWWWW", font, angle, 1.0);
        }
        QRect box;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if (img.pixelColor(x, y).lightness() < 128)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect flat = inkBox(0);
    EXPECT_GE(flat.left(), 100);
    EXPECT_GT(flat.width(), flat.height());
    // A positive angle turns the text clockwise on screen: the ink runs downward from y = 100 and
    // stays left of x = 100.
    const QRect down = inkBox(std::numbers::pi / 2);   // clockwise on the screen: the text runs down
    EXPECT_GT(down.height(), down.width());
    EXPECT_GE(down.top(), 100);
    EXPECT_LE(down.right(), 100);
}

TEST_F(CadShape, PointOutsideTheShapeAndLinkPointCrosses)
{
    auto line = Line(&cad, {P(10, 10), P(110, 60)});
    const struct {
        TMyPoint p, out;
    } cases[] = {
        {P(12, 30), P(-15, 30)}, {P(105, 30), P(135, 30)}, {P(50, 11), P(50, -15)}, {P(50, 58), P(50, 85)},
        {P(60, 35), P(60, 85)},   // equal distances to top and bottom: the last one wins
    };
    for (const auto& c : cases)
        EXPECT_EQ(line->PointOutsideShape(c.p), c.out) << c.p.X << "," << c.p.Y;

    line->AppendLinkPoint(P(50, 20));
    QImage img(120, 80, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter painter(&img);
        TCanvas canvas(painter);
        line->DrawLinkPoints(canvas);
    }
    // The link-point cross is blue, and its diagonal arm reaches (48, 18).
    EXPECT_EQ(img.pixelColor(50, 20), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(48, 18), QColor(Qt::blue));
    // With ShowHotLink off, no link points are drawn.
    cad.ShowHotLink = false;
    img.fill(Qt::white);
    {
        QPainter painter(&img);
        TCanvas canvas(painter);
        line->DrawLinkPoints(canvas);
    }
    EXPECT_EQ(img.pixelColor(50, 20), QColor(Qt::white));
}

TEST_F(CadShape, PositionsAtTheEndOfTheIntegerRangeHitAndDrawWithoutOverflow)
{
    // A host may place points anywhere: zoomed, they saturate at the integer range, and the hot-point
    // squares, hit tests and rectangles around them are worked out wide.
    for (float far : {3e9f, -3e9f}) {
        // The zoomed coordinates of ±3e9 saturate at the ends of the integer range.
        auto line = Line(&cad, {P(far, far), P(far, 0)});
        EXPECT_EQ(line->HotPointAt(QPoint(0, 0)), -1);
        // The point at the positive end is hit from 2147483646 and the one at the negative end
        // from −2147483647, so the square around the point is worked out without wrapping.
        EXPECT_EQ(line->HotPointAt(QPoint(far > 0 ? 2147483646 : -2147483647, far > 0 ? 2147483646 : -2147483647)), 0);
        QImage img(20, 20, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        TCanvas canvas(painter);
        line->DrawHotPointMark(canvas, line->GetZoomedHotPoint(0));
        // The rectangle spans the whole integer range in x, yet its top edge at row 5 is expected
        // to be drawn black across the image.
        canvas.Rectangle(std::numeric_limits<int>::min(), 5, std::numeric_limits<int>::max(), 10);
        painter.end();
        EXPECT_EQ(img.pixel(10, 5), qRgb(0, 0, 0));
    }
}
