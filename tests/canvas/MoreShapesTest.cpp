// The image, Bezier, ruler and text shapes: picture adjustment and drawing, Bezier construction and
// editing, ruler angle and label, text wrapping and layout, flips, copies and the stream records with
// older drawing versions and damaged streams.
#include "tests/canvas/ShapeStream.h"
#include "canvas/cadMore.h"

#include <QBuffer>
#include <QPainter>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <numbers>
#include <random>

namespace {
constexpr double kPi = std::numbers::pi;

TMyPoint P(double x, double y) { return MakeMyPoint(x, y); }

// Little-endian Int32 at a byte offset.
void PutI32(QByteArray& bytes, qsizetype at, int32_t v)
{
    // Writes the four bytes lowest first, so 0x01020304 becomes 04 03 02 01. The offset must leave
    // four bytes inside the array, because operator[] does not grow it.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
}

// Sets a shape's two corners from unzoomed coordinates. Each one is scaled by the shape's zoom and
// truncated to whole pixels, as a mouse would give them, so at zoom 2 the corner (10, 20) is added
// as pixel (20, 40).
void Corners(TMyShape& shape, double l, double t, double r, double b)
{
    // Clearing first makes the two points replace any earlier ones instead of extending them.
    shape.ClearPoints();
    shape.AddPoint(QPoint(int(l * shape.Zoom()), int(t * shape.Zoom())));
    shape.AddPoint(QPoint(int(r * shape.Zoom()), int(b * shape.Zoom())));
    // Recentres the turning point on the new corners, so later turns pivot about the middle of
    // this box; the turned text and image checks rely on that centre.
    shape.ResetRotationCenter();
}

// Draws one shape onto a white picture through the canvas wrapper, so any pixel still white
// afterwards is one the shape did not touch.
QImage Paint(TMyShape& shape, QSize size = QSize(200, 200))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    TCanvas canvas(painter);
    shape.Draw(canvas);
    return img;
}

// A one-colour picture in 32-bit RGB, the format the image tests later expect to see converted.
QImage Filled(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Every character 10 pixels wide, "W" 30; lines 12 high.
QSize FixedExtent(const QString& t)
{
    int w = 0;
    for (QChar c : t)
        w += c == QLatin1Char('W') ? 30 : 10;
    return QSize(w, 12);
}

// gtest builds a fresh fixture for each test, so zoom, read version and other settings changed in
// one test never reach the next.
class MoreShapes : public ::testing::Test {
protected:
    TMyCAD cad;
};

// ---------------------------------------------------------------------------------------------------
// Registry

TEST_F(MoreShapes, CanvasCreatesTheClassesByNameAndByTool)
{
    // Each of the four class names must give a shape that reports that same name back.
    for (const char* name : {"TMyImage", "TMyPolyBezier", "TMyRuleLine", "TMyText"}) {
        const auto shape = cad.CreateShapeByClassName(QString::fromLatin1(name));
        ASSERT_TRUE(shape) << name;
        EXPECT_EQ(shape->ClassName(), QLatin1String(name));
    }
    // AddShape returns the new shape's id, which FindShapeById turns back into the shape; the info
    // text passed last must end up on the text.
    const int text = cad.AddShape(nullptr, SpText, "T", {P(10, 10), P(110, 10), P(110, 60), P(10, 60)}, 0, "info");
    ASSERT_GE(text, 0);
    auto* t = dynamic_cast<TMyText*>(cad.FindShapeById(text));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Info(), "info");
    EXPECT_NE(dynamic_cast<TMyRuleLine*>(cad.FindShapeById(cad.AddShape(nullptr, SpRuleLine, "R", {P(0, 0), P(50, 0)}, 0, ""))),
              nullptr);
    EXPECT_NE(dynamic_cast<TMyPolyBezier*>(
                  cad.FindShapeById(cad.AddShape(nullptr, SpPolyBezier, "B", {P(0, 0), P(1, 1), P(2, 2), P(3, 3)}, 0, ""))),
              nullptr);
    // An image cannot be built from a single point, and AddShape reports -1 instead of an id.
    EXPECT_EQ(cad.AddShape(nullptr, SpImage, "I", {P(0, 0)}, 0, ""), -1);
}

// ---------------------------------------------------------------------------------------------------
// Image

TEST_F(MoreShapes, PictureAdjustmentByByte)
{
    // value is the grey level of every pixel before adjustment, and expected is the red byte after
    // it.
    struct Case {
        int value;
        bool grey;
        int contrast, brightness;
        int expected;
    };
    // Brightness alone is added and clamped: 100 + 20 gives 120, 250 + 10 stops at 255 and 10 -
    // 255 stops at 0. Full contrast sends 200 to 255 and 0 to 0 while 127 stays. The last case
    // turns 0 into 0 by contrast first and only then adds 100.
    const Case cases[] = {
        {0, false, 255, 0, 0},      {200, false, 255, 0, 255}, {127, false, 255, 0, 127},
        {0, false, -255, 0, 127},   {100, false, 100, 0, 90},   {200, false, -100, 0, 172},
        {10, false, 0, -255, 0},    {250, false, 0, 10, 255},   {100, false, 0, 20, 120},
        {0, false, 255, 100, 100},  // contrast first, then brightness
    };
    for (const Case& c : cases) {
        TBitmap pic;
        pic.Image = Filled(2, 1, QColor(c.value, c.value, c.value));
        // AdjustedPicture returns a new picture; the second check shows the input pixel is left as
        // it was.
        const TBitmap out = AdjustedPicture(pic, c.grey, c.contrast, c.brightness, false, false);
        EXPECT_EQ(qRed(out.Image.pixel(0, 0)), c.expected) << c.value << " c=" << c.contrast << " b=" << c.brightness;
        EXPECT_EQ(qRed(pic.Image.pixel(0, 0)), c.value) << "the picture itself stays";
    }
    // Grey is the mean of the three bytes, truncated; mirroring follows the flags.
    TBitmap pic;
    pic.Image = QImage(2, 1, QImage::Format_RGB32);
    // The mean of 10, 20 and 31 is 61 / 3 = 20.33, which truncates to 20.
    pic.Image.setPixel(0, 0, qRgb(10, 20, 31));
    pic.Image.setPixel(1, 0, qRgb(255, 255, 255));
    // The first flag after brightness mirrors left to right, so pixel 0's grey is expected at
    // pixel 1 and the white moves to pixel 0; the result comes back in 24-bit BGR.
    const TBitmap grey = AdjustedPicture(pic, true, 0, 0, true, false);
    EXPECT_EQ(grey.Image.format(), QImage::Format_BGR888);
    EXPECT_EQ(grey.Image.pixel(1, 0), qRgb(20, 20, 20));
    EXPECT_EQ(grey.Image.pixel(0, 0), qRgb(255, 255, 255));
}

TEST_F(MoreShapes, ImageSettersAndPicturePlacement)
{
    TMyImage image(&cad);
    // Values outside -255..255 are ignored rather than clamped: 300 leaves -255 in place and -256
    // leaves 255.
    image.SetBrightness(-255);
    image.SetBrightness(300);
    image.SetContrast(255);
    image.SetContrast(-256);
    EXPECT_EQ(image.Brightness(), -255);
    EXPECT_EQ(image.Contrast(), 255);

    // At zoom 2 the corners go in as doubled pixels but are stored unzoomed, as the expected
    // points show.
    cad.SetZoom(2.0);
    Corners(image, 10, 20, 30, 40);
    const QImage source = Filled(40, 30, Qt::red);
    // The 40 x 30 picture keeps its aspect in the 20-wide box: the width stays 20 and the height
    // becomes 20 * 30 / 40 = 15, so the bottom moves from 40 to 35. The caller's picture keeps its
    // own format.
    image.SetBitmap(source);
    EXPECT_EQ(source.format(), QImage::Format_RGB32) << "the caller's picture is not changed";
    EXPECT_EQ(image.Bitmap().Image.format(), QImage::Format_BGR888);
    const TArrMyPoint expected{P(10, 20), P(30, 20), P(30, 35), P(10, 35)};
    EXPECT_EQ(image.Points(), expected);
    // An empty picture clears the bitmap but leaves the fitted corners as they were.
    image.SetBitmap(QImage());
    EXPECT_TRUE(image.Bitmap().Empty());
    EXPECT_EQ(image.Points(), expected) << "emptying keeps the corners";

    // Switching transparency on also sets the bitmap's own flag, with mode 0.
    image.SetTransparent(true);
    EXPECT_TRUE(image.Bitmap().Transparent);
    EXPECT_EQ(image.Bitmap().TransparentMode, 0);
}

TEST_F(MoreShapes, ImageDrawsPlaceholderOrAdjustedPictureInsideItsCorners)
{
    // Without a picture, a grey placeholder is drawn: the outline and both diagonals. A clear
    // brush leaves every other pixel white.
    TMyImage image(&cad);
    image.SetBrush(TBrush{clWhite, bsClear, {}});
    Corners(image, 20, 20, 120, 80);
    QImage img = Paint(image);
    // (70, 20) lies on the top edge and (70, 50) is the centre of the box, x 20..120 and y 20..80.
    EXPECT_EQ(img.pixel(70, 20), qRgb(128, 128, 128)) << "outline";
    EXPECT_EQ(img.pixel(70, 50), qRgb(128, 128, 128)) << "diagonals cross at the centre";
    EXPECT_EQ(img.pixel(45, 30), qRgb(255, 255, 255));

    // The 100 x 60 picture fits the 100 x 60 box exactly, so its pixel (0, 59) lands on canvas
    // (20, 79).
    QImage pic = Filled(100, 60, QColor(200, 100, 0));
    pic.setPixel(0, 59, qRgb(0, 0, 255));   // bottom-left: the transparent colour
    image.SetBitmap(pic);
    img = Paint(image);
    EXPECT_EQ(img.pixel(70, 50), qRgb(200, 100, 0));
    EXPECT_EQ(img.pixel(10, 10), qRgb(255, 255, 255)) << "nothing outside the corners";
    EXPECT_EQ(img.pixel(20, 79), qRgb(0, 0, 255));
    EXPECT_EQ(image.Bitmap().Image.pixel(5, 5), qRgb(200, 100, 0)) << "painting never changes the picture";

    // The grey of (200, 100, 0) is (200 + 100 + 0) / 3 = 100. With transparency on, the
    // bottom-left colour is left out and the white behind shows.
    image.SetGrayScale(true);
    image.SetTransparent(true);
    img = Paint(image);
    EXPECT_EQ(img.pixel(70, 50), qRgb(100, 100, 100));
    EXPECT_EQ(img.pixel(20, 79), qRgb(255, 255, 255)) << "transparent pixel shows the background";

    // Border draws the outline over the picture, whatever the brush.
    image.SetGrayScale(false);
    image.SetTransparent(false);
    // With a border, the pen outline is drawn over the picture even though the brush is solid
    // white.
    image.SetBorder(true);
    image.SetBrush(TBrush{clWhite, bsSolid, {}});
    image.SetPen(TPen{clBlue, pmCopy, psSolid, 1});
    img = Paint(image);
    EXPECT_EQ(img.pixel(70, 50), qRgb(200, 100, 0));
    EXPECT_EQ(img.pixel(70, 20), qRgb(0, 0, 255));
    image.SetBorder(false);

    // Turned by a quarter: the clip keeps the picture inside the turned corners.
    image.SetAngle(float(kPi / 2));
    img = Paint(image);
    EXPECT_EQ(img.pixel(70, 50), qRgb(200, 100, 0));
    EXPECT_EQ(img.pixel(30, 50), qRgb(255, 255, 255)) << "outside the turned box";
    EXPECT_EQ(img.pixel(70, 5), qRgb(200, 100, 0)) << "inside the turned box";
}

TEST_F(MoreShapes, ImageZoomedFarIsDrawnWhereTheViewShowsIt)
{
    // A picture zoomed beyond the largest picture side (300 x 200 at zoom 60: 18000 pixels wide) is
    // drawn, turned too, and only the part in view is made.
    cad.SetZoom(60);
    // At zoom 60 the 300 x 200 picture covers 18000 x 12000 pixels, so the control is made large
    // enough to hold it.
    cad.SetControlSize(20000, 14000);
    TGridObject noGrid;
    // The grid is switched off so the white background check at the end sees no grid lines.
    noGrid.GridType = gNone;
    cad.SetGridOperation(noGrid);
    QImage pic = Filled(300, 200, QColor(200, 0, 0));
    // The right half of the picture, x 150 and up, turns blue while the left half stays red.
    for (int y = 0; y < 200; ++y)
        for (int x = 150; x < 300; ++x)
            pic.setPixel(x, y, qRgb(0, 0, 200));
    auto image = std::make_unique<TMyImage>(&cad);
    image->SetBitmap(pic);
    Corners(*image, 0, 0, 300, 200);
    image->SetBrush(TBrush{clWhite, bsClear, {}});
    TMyImage* shown = image.get();
    // The drawing now owns the image; shown keeps a plain pointer so the test can turn it later.
    ASSERT_TRUE(cad.AddShapeToList(std::move(image), false, false));
    cad.ClearSelection();
    // Paints only a 40 x 40 window whose top-left is at, shifting the painter so that canvas point
    // maps to view (0, 0). The sampled view pixel (20, 20) is therefore canvas point at + (20,
    // 20).
    const auto pixelAt = [&](QPoint at) {
        QImage view(40, 40, QImage::Format_RGB32);
        QPainter painter(&view);
        painter.translate(-at);
        cad.PaintTo(painter, QRect(at, QSize(40, 40)));
        painter.end();
        return view.pixel(20, 20);
    };
    // Unturned, canvas x below 9000 shows the red half and x above it the blue half.
    EXPECT_EQ(pixelAt(QPoint(3000, 6000)), qRgb(200, 0, 0));
    EXPECT_EQ(pixelAt(QPoint(15000, 6000)), qRgb(0, 0, 200));
    // Turned by a quarter about its centre (9000, 6000): the left half lies above, the right below.
    shown->SetAngle(float(kPi / 2));
    // After the quarter turn the picture spans x 3000..15000 and y -3000..15000, so (1020, 6020)
    // is background while points above and below the centre show the two halves.
    EXPECT_EQ(pixelAt(QPoint(8980, 3000)), qRgb(200, 0, 0));
    EXPECT_EQ(pixelAt(QPoint(8980, 9000)), qRgb(0, 0, 200));
    EXPECT_EQ(pixelAt(QPoint(1000, 6000)), qRgb(255, 255, 255));
}

TEST_F(MoreShapes, ImageRecordRoundTripAndOlderVersions)
{
    TMyImage image(&cad);
    Corners(image, 5, 5, 45, 35);
    QImage pic = Filled(4, 3, QColor(1, 2, 3));
    pic.setPixel(3, 2, qRgb(250, 0, 9));
    image.SetBitmap(pic);
    image.SetTransparent(true);
    image.SetBorder(true);
    image.SetGrayScale(true);
    image.SetBrightness(-40);
    image.SetContrast(77);
    // Every adjustable field is set away from its default so the round trip has something to
    // prove.
    const QByteArray bytes = Save(image);

    TMyImage back(&cad);
    ASSERT_TRUE(Load(back, bytes));
    // Both pictures are brought to RGB32 before comparing, because the shape keeps the picture in
    // its own format.
    EXPECT_EQ(back.Bitmap().Image.convertToFormat(QImage::Format_RGB32), pic.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(back.Transparent());
    EXPECT_TRUE(back.Bitmap().Transparent);
    EXPECT_TRUE(back.Border());
    EXPECT_TRUE(back.GrayScale());
    EXPECT_EQ(back.Brightness(), -40);
    EXPECT_EQ(back.Contrast(), 77);
    EXPECT_EQ(back.Points(), image.Points());

    // Older drawings: "XP.8" has Border but not the three adjustments; "XP.6" neither.
    struct Old {
        const char* version;
        int dropped;
        bool border;
    };
    // The version written with spaces around it is expected to read like XP.8. Each old image
    // still gets its picture, while the fields its record lacks keep their defaults.
    for (const Old& o : {Old{"XP.8", 9, true}, Old{" XP.7 ", 9, true}, Old{"XP.6", 10, false}}) {
        cad.SetReadVersion(QString::fromLatin1(o.version));
        TMyImage old(&cad);
        ASSERT_TRUE(Load(old, bytes.left(bytes.size() - o.dropped))) << o.version;
        EXPECT_EQ(old.Border(), o.border) << o.version;
        EXPECT_FALSE(old.GrayScale());
        EXPECT_EQ(old.Brightness(), 0);
        EXPECT_EQ(old.Contrast(), 0);
        EXPECT_FALSE(old.Bitmap().Empty());
    }
    // Sets the newer read version for the loads that follow, since the fixture's drawing object is
    // shared by them.
    cad.SetReadVersion(QStringLiteral("XP.h"));

    // An empty picture is the length 0 alone and reads as no picture.
    TMyImage empty(&cad);
    Corners(empty, 0, 0, 10, 10);
    TMyImage withPicture(&cad);
    withPicture.SetBitmap(pic);
    // Loading a record saved with no picture over an image that has one must clear the picture,
    // not keep it.
    ASSERT_TRUE(Load(withPicture, Save(empty)));
    EXPECT_TRUE(withPicture.Bitmap().Empty());
}

TEST_F(MoreShapes, ImageRecordFromDamagedStreams)
{
    TMyImage image(&cad);
    Corners(image, 5, 5, 45, 35);
    image.SetBitmap(Filled(4, 3, Qt::green));
    image.SetContrast(20);
    const QByteArray bytes = Save(image);
    // Where the picture block starts: the record without the picture, minus its extension.
    TMyImage plain(&cad);
    Corners(plain, 5, 5, 45, 35);
    plain.SetContrast(20);
    // Offset where the 64-bit picture length is overwritten below, worked out from the size of the
    // same record saved without a picture.
    const qsizetype blockAt = Save(plain).size() - 8 - 11;

    TMyImage target(&cad);
    // A marker brightness and an empty shape let each failed load show that it changed nothing.
    target.SetBrightness(9);
    const auto unchanged = [&] {
        EXPECT_EQ(target.Brightness(), 9);
        EXPECT_TRUE(target.Bitmap().Empty());
        EXPECT_EQ(target.PointCount(), 0);
    };
    // Each forged length is written lowest byte first over the stored one; every one must make the
    // load fail and leave target untouched, so reading is all or nothing.
    for (int64_t length : {int64_t(1) << 40, int64_t(bytes.size()), int64_t(50)}) {
        QByteArray bad = bytes;
        for (int i = 0; i < 8; ++i)
            bad[blockAt + i] = char((uint64_t(length) >> (8 * i)) & 0xFF);
        EXPECT_FALSE(Load(target, bad)) << length;
        unchanged();
    }
    // A record missing only its last byte must fail as well.
    EXPECT_FALSE(Load(target, bytes.left(bytes.size() - 1)));
    unchanged();

    // Adjustments outside -255..255 are ignored on reading, as by the setters.
    QByteArray wild = bytes;
    PutI32(wild, wild.size() - 4, 100000);
    PutI32(wild, wild.size() - 8, -70000);
    ASSERT_TRUE(Load(target, wild));
    EXPECT_EQ(target.Contrast(), 0);
    EXPECT_EQ(target.Brightness(), 9);
}

TEST_F(MoreShapes, ImageCopyTakesPictureOnlyFromAnImage)
{
    TMyImage source(&cad);
    Corners(source, 0, 0, 10, 10);
    source.SetBitmap(Filled(3, 3, Qt::blue));
    source.SetBorder(true);
    source.SetContrast(-3);
    TMyImage copy(&cad);
    // An image-to-image copy carries the picture, the border and the adjustments.
    copy.CopyShape(source);
    EXPECT_FALSE(copy.Bitmap().Empty());
    EXPECT_TRUE(copy.Border());
    EXPECT_EQ(copy.Contrast(), -3);

    TMyText text(&cad);
    Corners(text, 0, 0, 20, 20);
    // Copying from a text shape takes its corners but leaves the earlier picture in place.
    copy.CopyShape(text);
    EXPECT_FALSE(copy.Bitmap().Empty()) << "a text shape brings no picture";
    EXPECT_EQ(copy.Points(), text.Points());
}

// ---------------------------------------------------------------------------------------------------
// Bezier

TEST_F(MoreShapes, BezierClicksBuildSmoothJointsAndDoubleClickCompletes)
{
    for (double zoom : {1.0, 2.0}) {
        cad.SetZoom(zoom);
        TMyPolyBezier b(&cad);
        // Clicks are given in unzoomed units and sent as zoomed pixels, so both zoom levels must
        // store the same points.
        const auto click = [&](int x, int y) { b.AddPoint(QPoint(int(x * zoom), int(y * zoom))); };
        click(0, 0);
        click(10, 40);
        click(40, 40);
        EXPECT_FALSE(b.IsComplete());
        // The fourth click first adds (50, 20), the midpoint of (40, 40) and (60, 0), as an
        // anchor; the control points on either side then lie on one straight line, which makes the
        // joint smooth.
        click(60, 0);
        const TArrMyPoint five{P(0, 0), P(10, 40), P(40, 40), P(50, 20), P(60, 0)};
        EXPECT_EQ(b.Points(), five) << zoom;
        // IsCompleteAt does not complete while the last two points differ, and it leaves the
        // points alone.
        EXPECT_FALSE(b.IsCompleteAt(Qt::LeftButton, QPoint(0, 0))) << "last two differ";
        EXPECT_EQ(b.Points(), five);
        click(90, 30);
        // The repeated click leaves 8 points. IsCompleteAt at that spot trims them to 7: a start
        // point plus two whole segments of three.
        click(90, 30);   // double click
        EXPECT_EQ(b.PointCount(), 8);
        EXPECT_TRUE(b.IsCompleteAt(Qt::LeftButton, QPoint(int(90 * zoom), int(30 * zoom))));
        const TArrMyPoint seven{P(0, 0), P(10, 40), P(40, 40), P(50, 20), P(60, 0), P(90, 30), P(90, 30)};
        EXPECT_EQ(b.Points(), seven) << zoom;
    }
}

TEST_F(MoreShapes, BezierDrawnWithTheMouseEndsOnADoubleClick)
{
    // Snapping is off so each stored point is exactly where it was clicked.
    cad.Snap = false;
    cad.SetControlSize(300, 200);
    cad.SetShapeTool(SpPolyBezier);
    // A click is a press followed by a release at the same pixel.
    const auto click = [&](QPoint p) {
        cad.MouseDown(Qt::LeftButton, Qt::NoModifier, p.x(), p.y());
        cad.MouseUp(Qt::LeftButton, Qt::NoModifier, p.x(), p.y());
    };
    for (QPoint p : {QPoint(0, 0), QPoint(10, 40), QPoint(40, 40), QPoint(60, 0), QPoint(90, 30)})
        click(p);
    EXPECT_EQ(cad.ShapeCount(), 0) << "single clicks go on drawing";
    // Repeating the last click completes the curve and adds it to the drawing as its only shape.
    click(QPoint(90, 30));
    ASSERT_EQ(cad.ShapeCount(), 1);
    EXPECT_EQ(cad.ShapeByIndex(0)->ClassName(), "TMyPolyBezier");
    EXPECT_EQ(cad.ShapeByIndex(0)->Points(),
              (TArrMyPoint{P(0, 0), P(10, 40), P(40, 40), P(50, 20), P(60, 0), P(90, 30), P(90, 30)}));
}

TEST_F(MoreShapes, BezierCompletionPadsToWholeSegments)
{
    struct Case {
        int points;   // before the double click's duplicate
        bool complete;
        int after;
    };
    // points counts the points before the duplicate a double click adds; after is the count once
    // completion has run. Fewer than 4 points never complete. With 5, two copies of the query
    // point (500, 500) pad the curve to 7.
    for (const Case& c : {Case{2, false, 3}, Case{3, false, 3}, Case{4, true, 4}, Case{5, true, 7}, Case{6, true, 7},
                          Case{7, true, 7}, Case{8, true, 10}}) {
        TMyPolyBezier b(&cad);
        for (int i = 0; i < c.points; ++i)
            b.AppendPoint(P(i * 10, i % 2 * 10));
        // Appends a copy of the last point, as a double click leaves it.
        b.AppendPoint(P((c.points - 1) * 10, (c.points - 1) % 2 * 10));
        EXPECT_EQ(b.IsCompleteAt(Qt::LeftButton, QPoint(500, 500)), c.complete) << c.points;
        EXPECT_EQ(b.PointCount(), c.after) << c.points;
        if (c.complete && c.after > c.points) {
            EXPECT_EQ(b.Points().back(), P(500, 500));
        }
    }
    // Two equal points are not enough to complete, and the count stays at 2.
    TMyPolyBezier few(&cad);
    few.AppendPoint(P(1, 1));
    few.AppendPoint(P(1, 1));
    EXPECT_FALSE(few.IsCompleteAt(Qt::LeftButton, QPoint(0, 0)));
    EXPECT_EQ(few.PointCount(), 2);
}

TEST_F(MoreShapes, BezierCreateTracePadsWithTheMousePoint)
{
    // Each pair gives the stored point count and the trace length. With 4 points, the trace is
    // those 4 followed by 3 copies of the mouse point, 7 in all.
    const std::pair<int, int> counts[] = {{1, 4}, {2, 7}, {4, 7}, {6, 7}, {7, 10}, {10, 13}};
    for (auto [n, m] : counts) {
        TMyPolyBezier b(&cad);
        for (int i = 0; i < n; ++i)
            b.AppendPoint(P(i, i));
        const TArrPoint t = b.CreateTracePoints(QPoint(99, 98));
        ASSERT_EQ(int(t.size()), m) << n;
        EXPECT_EQ(t[0], QPoint(0, 0));
        for (int i = n; i < m; ++i)
            EXPECT_EQ(t[i], QPoint(99, 98));
    }
}

TEST_F(MoreShapes, BezierDragOfEndsAnchorsAndControlPoints)
{
    // Anchors sit at indexes 0, 3 and 6, and control points at 1, 2, 4 and 5.
    const TArrMyPoint chain{P(0, 0), P(10, 40), P(40, 40), P(50, 20), P(60, 0), P(90, 30), P(100, 30)};
    const auto make = [&] {
        auto b = std::make_unique<TMyPolyBezier>(&cad);
        for (TMyPoint p : chain)
            b->AppendPoint(p);
        return b;
    };
    // Ends and the points beside them move alone; an inner anchor takes its two neighbours along.
    struct Move {
        int grabbed;
        std::vector<int> moved;
    };
    // grabbed is the dragged index, and moved lists every index expected to shift by the same (5,
    // -7).
    for (const Move& m : {Move{0, {0}}, Move{1, {1}}, Move{5, {5}}, Move{6, {6}}, Move{3, {2, 3, 4}}}) {
        auto b = make();
        const TMyPoint g = b->GetHotPoint(m.grabbed);
        // The hot point must be found at its own spot first, as a mouse press would select it
        // before the drag.
        ASSERT_EQ(b->HotPointAt(ToPoint(g)), m.grabbed);
        b->ResizeByHotPoint(ToPoint(g), ToPoint(g) + QPoint(5, -7));
        for (int k = 0; k < 7; ++k) {
            const bool moves = std::find(m.moved.begin(), m.moved.end(), k) != m.moved.end();
            const TMyPoint want = moves ? P(chain[k].X + 5, chain[k].Y - 7) : chain[k];
            EXPECT_EQ(b->Points()[k], want) << "grabbed " << m.grabbed << " point " << k;
        }
        // Each drag must also move the rotation centre to the value GetBoundsCorner(4) gives for
        // the new points.
        EXPECT_EQ(b->RotationCenter(), b->GetBoundsCorner(4));
    }
    // Mouse offsets are zoomed pixels; the points are stored unzoomed.
    cad.SetZoom(2.0);
    auto zoomed = make();
    zoomed->HotPointAt(QPoint(0, 0));
    // A pixel offset of (10, -6) at zoom 2 moves point 0 by (5, -3) in stored units.
    zoomed->ResizeByHotPoint(QPoint(0, 0), QPoint(10, -6));
    EXPECT_EQ(zoomed->Points()[0], P(5, -3));
    cad.SetZoom(1.0);

    // A control point beside an inner anchor turns the opposite one about the anchor, at its distance.
    for (int grabbed : {2, 4}) {
        auto b = make();
        // Index 3 is the anchor between controls 2 and 4, so grabbing one control turns the other
        // one.
        const int opposite = grabbed == 2 ? 4 : 2;
        const TMyPoint anchor = chain[3];
        b->HotPointAt(ToPoint(chain[grabbed]));
        const QPoint from = ToPoint(chain[grabbed]);
        // Turn the grabbed control point a quarter about the anchor.
        const QPoint to = ToPoint(RotatePoint(chain[grabbed], anchor, kPi / 2));
        b->ResizeByHotPoint(from, to);
        EXPECT_EQ(b->Points()[grabbed], ToMyPoint(to));
        const TMyPoint turned = b->Points()[opposite];
        // The opposite control keeps its distance to the anchor while turning through the same
        // quarter, which keeps the joint smooth.
        EXPECT_NEAR(std::hypot(turned.X - anchor.X, turned.Y - anchor.Y),
                    std::hypot(chain[opposite].X - anchor.X, chain[opposite].Y - anchor.Y), 1e-3);
        const TMyPoint want = RotatePoint(chain[opposite], anchor, kPi / 2);
        EXPECT_NEAR(turned.X, want.X, 1e-3) << grabbed;
        EXPECT_NEAR(turned.Y, want.Y, 1e-3) << grabbed;
        // The ends, the anchor and the points of the other segments must not move.
        for (int k : {0, 1, 3, 5, 6})
            EXPECT_EQ(b->Points()[k], chain[k]);
    }
}

TEST_F(MoreShapes, BezierHitTestsAndDrawing)
{
    auto b = std::make_unique<TMyPolyBezier>(&cad);
    // The curve's middle (t = 0.5) lies at (55, 30).
    for (TMyPoint p : {P(10, 90), P(10, 10), P(100, 10), P(100, 90)})
        b->AppendPoint(p);
    // (55, 38), 8 below the curve, still hits; (55, 45), 15 below it, does not.
    EXPECT_TRUE(b->ContainsPoint(QPoint(55, 30)));
    EXPECT_TRUE(b->ContainsPoint(QPoint(55, 38)));
    EXPECT_FALSE(b->ContainsPoint(QPoint(55, 45)));
    EXPECT_FALSE(b->ContainsPoint(QPoint(150, 50)));
    // Hot squares exclude their right and bottom edges; the last hit wins.
    EXPECT_EQ(b->HotPointAt(QPoint(6, 86)), 0);
    EXPECT_EQ(b->HotPointAt(QPoint(14, 90)), -1);
    // Moving point 1 to (12, 88) makes its square overlap point 0's. (10, 88) lies in both, and
    // the later index is returned.
    b->SetPoint(1, P(12, 88));
    EXPECT_EQ(b->HotPointAt(QPoint(10, 88)), 1);
    b->SetPoint(1, P(10, 10));
    TMyPolyBezier none(&cad);
    // A curve with no points contains nothing.
    EXPECT_FALSE(none.ContainsPoint(QPoint(0, 0)));

    b->SetPen(TPen{clBlack, pmCopy, psSolid, 3});
    b->SetBrush(TBrush{clWhite, bsClear, {}});
    // (55, 50) lies inside the area closed by the curve: clear with a clear brush and red with a
    // solid one.
    const QImage img = Paint(*b);
    EXPECT_EQ(img.pixel(55, 30), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(55, 50), qRgb(255, 255, 255)) << "clear brush: not filled";
    b->SetBrush(TBrush{clRed, bsSolid, {}});
    EXPECT_EQ(Paint(*b).pixel(55, 50), qRgb(255, 0, 0));
}

// ---------------------------------------------------------------------------------------------------
// Ruler

TEST_F(MoreShapes, RulerDefaultsAndCopy)
{
    // The arrow offset set on the drawing is taken by a ruler built afterwards.
    cad.SetArrowOffset(3);
    TMyRuleLine r(&cad);
    EXPECT_EQ(r.Font().Size, 8);
    EXPECT_EQ(r.ArrowAngle(), 10);
    EXPECT_EQ(r.ArrowLength(), 20);
    EXPECT_EQ(r.ArrowStyle(), ADouble);
    EXPECT_EQ(r.ArrowOffset(), 3);
    EXPECT_EQ(r.TickStyle(), tsLine);

    r.SetUserInfo("5 km");
    r.SetShowUserInfo(true);
    r.SetTickStyle(tsNone);
    TMyRuleLine copy(&cad);
    // CopyShape takes the user text but not the show flag or the tick style, which come back as
    // false and tsLine.
    copy.CopyShape(r);
    EXPECT_EQ(copy.UserInfo(), "5 km");
    EXPECT_FALSE(copy.ShowUserInfo());
    EXPECT_EQ(copy.TickStyle(), tsLine);
}

TEST_F(MoreShapes, RulerDirectionByQuadrant)
{
    struct Case {
        TMyPoint a, b;
        double angle;
    };
    // Angles are measured with y growing downward and fall in 0..2π: straight down, (0, 10), is
    // π/2 and straight up is 3π/2. Two equal points give π/2.
    const Case cases[] = {
        {P(100, 100), P(0, 100), kPi},           {P(0, 0), P(0, 10), kPi / 2},       {P(0, 10), P(0, 0), 3 * kPi / 2},
        {P(0, 0), P(10, 10), kPi / 4},          {P(0, 0), P(-10, 10), 3 * kPi / 4}, {P(0, 0), P(-10, -10), 5 * kPi / 4},
        {P(0, 0), P(10, -10), 7 * kPi / 4},     {P(5, 5), P(5, 5), kPi / 2},        {P(0, 0), P(10, 0), 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TMyRuleLine::Direction(c.a, c.b), c.angle, 1e-9) << c.b.X << "," << c.b.Y;
}

TEST_F(MoreShapes, RulerTicksAndUprightLabel)
{
    TMyRuleLine r(&cad);
    r.AppendPoint(P(100, 100));
    r.AppendPoint(P(0, 100));
    r.ResetRotationCenter();
    // Every label measures 40 x 12 here, so its place can be worked out by hand.
    const auto l = r.ComputeLayout([](const QString&) { return QSize(40, 12); });
    EXPECT_NEAR(l.Angle, kPi, 1e-9);
    // A leftward line keeps its text upright by adding a half turn: π + π = 2π.
    EXPECT_NEAR(l.TextAngle, 2 * kPi, 1e-9);
    // The middle of the line is x 50, so half of 40 gives x 30; y is 100 - 3 - 12 = 85.
    EXPECT_EQ(l.LabelPos, QPoint(30, 85)) << "centred over the line, 3 pixels above it";
    // Ticks reach 10 above and 10 below each end of the horizontal line.
    const std::array<QPoint, 4> ticks{QPoint(100, 90), QPoint(100, 110), QPoint(0, 90), QPoint(0, 110)};
    EXPECT_EQ(l.Ticks, ticks);
    EXPECT_EQ(l.Label, r.GetSizeText(QPoint(100, 100), QPoint(0, 100)));

    // Going up: the label turns with the line, on its left side when looking along it.
    TMyRuleLine up(&cad);
    up.AppendPoint(P(50, 100));
    up.AppendPoint(P(50, 0));
    up.ResetRotationCenter();
    const auto u = up.ComputeLayout([](const QString&) { return QSize(40, 12); });
    EXPECT_NEAR(u.Angle, 3 * kPi / 2, 1e-9);
    EXPECT_NEAR(u.TextAngle, 3 * kPi / 2, 1e-9);
    // Looking up the line, its left side has smaller x: 50 - 3 - 12 = 35. The text runs upward
    // from y 50 + 40 / 2 = 70.
    EXPECT_EQ(u.LabelPos, QPoint(35, 70));

    // Drawing stores the angle and, without a user text, the measured size as Info.
    cad.SetTheUNIT(pixel);
    // Drawing in pixel units must store the line's angle and, with no user text shown, the
    // measured size as Info.
    Paint(r);
    EXPECT_NEAR(r.Angle(), kPi, 1e-6);
    EXPECT_EQ(r.Info(), r.GetSizeText(QPoint(100, 100), QPoint(0, 100)));
    r.SetInfo("kept");
    r.SetUserInfo("label");
    r.SetShowUserInfo(true);
    // With ShowUserInfo on, the label is the user text, and drawing then leaves Info alone.
    EXPECT_EQ(r.ComputeLayout(FixedExtent).Label, "label");
    Paint(r);
    EXPECT_EQ(r.Info(), "kept");
}

TEST_F(MoreShapes, RulerDrawsTicksOnlyWithTickStyleLine)
{
    TMyRuleLine r(&cad);
    r.AppendPoint(P(50, 100));
    r.AppendPoint(P(150, 100));
    r.ResetRotationCenter();
    // An empty user text with ShowUserInfo, and no arrows, leave only the line and the ticks to
    // darken (50, 108), 8 below the start.
    r.SetUserInfo("");
    r.SetShowUserInfo(true);
    r.SetArrowStyle(ANone);
    EXPECT_EQ(Paint(r).pixel(50, 108), qRgb(0, 0, 0));
    r.SetTickStyle(tsNone);
    EXPECT_EQ(Paint(r).pixel(50, 108), qRgb(255, 255, 255));
}

TEST_F(MoreShapes, RulerRecordRoundTripAndDamagedText)
{
    TMyRuleLine r(&cad);
    r.AppendPoint(P(1, 2));
    r.AppendPoint(P(30, 40));
    r.SetShowUserInfo(true);
    r.SetTickStyle(tsNone);
    // A 300-character user text, so the length field and the text can be found from the end of the
    // record.
    r.SetUserInfo(QString(300, QLatin1Char('x')));
    const QByteArray bytes = Save(r);
    TMyRuleLine back(&cad);
    ASSERT_TRUE(Load(back, bytes));
    EXPECT_TRUE(back.ShowUserInfo());
    EXPECT_EQ(back.TickStyle(), tsNone);
    EXPECT_EQ(back.UserInfo(), QString(300, QLatin1Char('x')));
    EXPECT_EQ(back.ArrowStyle(), ADouble);

    // Offset of the Int32 length: the test takes the user text as the last 300 bytes, with that
    // length just before them.
    const qsizetype lengthAt = bytes.size() - 300 - 4;
    // Minus one, one more than the bytes left, and a huge count must each fail and leave the user
    // text empty.
    for (int32_t bad : {-1, 301, 0x7FFFFFFF}) {
        QByteArray b = bytes;
        PutI32(b, lengthAt, bad);
        TMyRuleLine t(&cad);
        EXPECT_FALSE(Load(t, b)) << bad;
        EXPECT_TRUE(t.UserInfo().isEmpty());
    }
    QByteArray badTick = bytes;
    // The byte before the length holds the tick style; the value 2 in it must fail the load.
    badTick[lengthAt - 1] = 2;
    TMyRuleLine t(&cad);
    EXPECT_FALSE(Load(t, badTick));
}

// ---------------------------------------------------------------------------------------------------
// Text

TEST_F(MoreShapes, TextWrapBreaksOnlyTooWideEntries)
{
    struct Case {
        QStringList in;
        int width;
        QStringList out;
    };
    // At 10 pixels a character, a 40-wide box holds 4 per line. Only entries wider than the box
    // are split. In "aWb" at width 25, "aW" is already 40, and "W" alone at 30 still gets a line
    // of its own. Width 0 puts every character on its own line.
    const Case cases[] = {
        {{"abcdef"}, 40, {"abcd", "ef"}},
        {{"abcd", "ab"}, 40, {"abcd", "ab"}},
        {{"abcdefghij"}, 40, {"abcd", "efgh", "ij"}},
        {{"abcdefgh"}, 40, {"abcd", "efgh"}},
        {{"aWb"}, 25, {"a", "W", "b"}},          // a character wider than the box stands alone
        {{"abc"}, 0, {"a", "b", "c"}},
        {{""}, 40, {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMyText::WrapLines(c.in, c.width, FixedExtent), c.out) << c.in.join('|').toStdString();
}

TEST_F(MoreShapes, TextWrapGivesTheLinesOfGrowingPrefixesWithFewMeasures)
{
    // The rule as written: the prefix grows one character at a time, the whole rest measured first.
    const auto byGrowing = [](const QStringList& lines, int width, const std::function<QSize(const QString&)>& extent) {
        QStringList out;
        for (const QString& entry : lines) {
            QString rest = entry;
            bool broken = false;
            while (extent(rest).width() > width) {
                int k = 1;
                // k starts at 1, so every piece holds at least one character, even one wider than
                // the box.
                while (k < rest.size() && extent(rest.left(k + 1)).width() <= width)
                    ++k;
                out << rest.left(k);
                rest = rest.mid(k);
                broken = true;
            }
            // An entry that fits is kept whole, even when empty; a broken entry adds its rest only
            // if something is left.
            if (!broken || !rest.isEmpty())
                out << rest;
        }
        return out;
    };
    // Real font metrics, as the shape measures: random words, widths from 1 pixel up.
    QImage device(10, 10, QImage::Format_RGB32);
    QPainter painter(&device);
    TCanvas canvas(painter);
    TMyText text(&cad);
    // Real measures from the shape's font on a small painter, so the comparison covers actual
    // glyph widths.
    const auto real = [&](const QString& t) { return TMyCAD::TextExtentRotated(&text, canvas, t, text.Font(), 0, 1.3); };
    // A fixed seed makes every run draw the same random lines and widths.
    std::mt19937 rng(11);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzWMil .,;AVTo");
    for (int round = 0; round < 40; ++round) {
        QStringList lines;
        for (int l = 0; l < 3; ++l) {
            QString line;
            for (int c = int(rng() % 60); c > 0; --c)
                line += letters[int(rng() % letters.size())];
            lines << line;
        }
        // The first five rounds use widths 0 to 4, below any glyph, and the rest use random widths
        // under 200.
        const int width = round < 5 ? round : int(rng() % 200);
        EXPECT_EQ(TMyText::WrapLines(lines, width, real), byGrowing(lines, width, real)) << width;
    }
    // 3000 characters in a 1-pixel box: a line per character, each measured a few times, not the
    // whole rest again for each line.
    int measured = 0;
    // Adds up how many characters get measured, as a rough cost of the wrap.
    const auto counting = [&](const QString& t) {
        measured += int(t.size());
        return FixedExtent(t);
    };
    const QStringList wrapped = TMyText::WrapLines({QString(3000, QLatin1Char('x'))}, 1, counting);
    EXPECT_EQ(wrapped.size(), 3000);
    // Measuring the whole rest again for every line would cost about 3000 * 3000 / 2 characters;
    // the bound allows fewer than 8 per line.
    EXPECT_LT(measured, 3000 * 8);
    measured = 0;
    TMyText::WrapLines({QString(3000, QLatin1Char('x'))}, 100, counting);
    // At width 100 each line holds 10 characters, and the bound allows fewer than 12 measured per
    // character.
    EXPECT_LT(measured, 3000 * 12);
}

TEST_F(MoreShapes, TextWrapIsKeptUntilTheTextTheFontOrTheBoxChanges)
{
    TMyText text(&cad);
    // The box is 100 wide and 180 high, with wrapping on.
    Corners(text, 10, 10, 110, 190);
    text.SetWordWrap(true);
    text.SetLines({QString(300, QLatin1Char('m'))});
    int measured = 0;
    const auto counting = [&](const QString& t) {
        measured += int(t.size());
        return FixedExtent(t);
    };
    QFont font("Sans");
    font.setPixelSize(12);
    const auto linesBy = [&](int W, const std::function<QSize(const QString&)>& extent) {
        QStringList out;
        for (const auto& placed : text.LayoutLines(W, 180, QPointF(10, 10), extent, &font))
            out << placed.Text;
        return out;
    };
    const auto lines = [&](int W) { return linesBy(W, counting); };
    // At 10 pixels a character, 100 / 10 gives 10 per line, so 300 characters make 30 lines.
    const QStringList first = lines(100);
    EXPECT_EQ(first.size(), 30);
    const int once = measured;
    measured = 0;
    EXPECT_EQ(lines(100), first);
    // Laying out the same text, font and width again reuses the kept wrap, so fewer characters are
    // measured.
    EXPECT_LT(measured, once);          // only the lines themselves are measured again
    // A 50-wide box gives 5 per line, 60 lines.
    EXPECT_EQ(lines(50).size(), 60);     // a narrower box
    text.SetLines({"mm", "m"});
    // New lines replace the kept wrap, and entries that fit come back unchanged.
    EXPECT_EQ(lines(50), (QStringList{"mm", "m"}));
    // Measured twice as wide now: the kept lines stand until the font changes.
    const auto wide = [](const QString& t) { return QSize(20 * int(t.size()), 24); };
    text.SetLines({QString(10, QLatin1Char('m'))});
    // 10 characters at 5 per line make 2 lines.
    EXPECT_EQ(lines(50).size(), 2);
    // The wider measure would split the text into 5 lines, yet the kept 2 stand, since only the
    // measure changed and not the font.
    EXPECT_EQ(linesBy(50, wide).size(), 2);
    font.setPixelSize(24);
    // A new font size drops the kept wrap: 50 / 20 gives 2 characters per line, so 10 characters
    // make 5 lines.
    EXPECT_EQ(linesBy(50, wide).size(), 5);
}

TEST_F(MoreShapes, TextLayoutByAlignment)
{
    TMyText t(&cad);
    t.SetLines({"ab", "abcd", "a"});
    const QPointF o(10, 20);
    struct Case {
        TAlignment h;
        TVAlignment v;
        std::vector<QPointF> pos;
    };
    // The lines measure 20, 40 and 10 wide and 12 high each, 36 in all, in a 100 x 100 box at (10,
    // 20). Right: 10 + 100 - 20 = 90. Bottom: 20 + 100 - 36 = 84. Centre: 10 + (100 - 20) / 2 =
    // 50. Middle: 20 + (100 - 36) / 2 = 52.
    const Case cases[] = {
        {taLeftJustify, vaTop, {{10, 20}, {10, 32}, {10, 44}}},
        {taRightJustify, vaBottom, {{90, 84}, {70, 96}, {100, 108}}},
        {taCenter, vaMiddle, {{50, 52}, {40, 64}, {55, 76}}},
    };
    for (const Case& c : cases) {
        t.SetHAlignment(c.h);
        t.SetVAlignment(c.v);
        const auto placed = t.LayoutLines(100, 100, o, FixedExtent);
        ASSERT_EQ(placed.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(placed[i].Pos, c.pos[i]) << int(c.h) << int(c.v) << " line " << i;
    }
    // Wrapping happens before placing; with no lines the info text is centred.
    t.SetLines({"abcdef"});
    t.SetWordWrap(true);
    t.SetVAlignment(vaTop);
    t.SetHAlignment(taLeftJustify);
    // A 40-wide box holds 4 characters, so "ef" becomes the second line, one line height below the
    // top at y 32.
    const auto wrapped = t.LayoutLines(40, 100, o, FixedExtent);
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(wrapped[1].Text, "ef");
    EXPECT_EQ(wrapped[1].Pos, QPointF(10, 32));
    t.SetLines({});
    t.SetInfo("abc");
    // With no lines, the 30 x 12 info text sits in the middle of a 100 x 50 box: 10 + 35 = 45 and
    // 20 + 19 = 39.
    const auto info = t.LayoutLines(100, 50, o, FixedExtent);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].Text, "abc");
    EXPECT_EQ(info[0].Pos, QPointF(45, 39));
}

TEST_F(MoreShapes, TextFlipsKeepReadingDirection)
{
    struct Case {
        bool horizontal;
        float angle;
        TArrMyPoint corners;
        float angleAfter;
    };
    const TArrMyPoint same{P(10, 10), P(110, 10), P(110, 60), P(10, 60)};
    // An unturned text flips without moving its corners or changing its angle, and only the
    // matching flip flag is set.
    for (const Case& c : {Case{true, 0, same, 0}, Case{false, 0, same, 0}}) {
        TMyText t(&cad);
        Corners(t, 10, 10, 110, 60);
        c.horizontal ? t.FlipHorz() : t.FlipVert();
        EXPECT_EQ(t.Points(), c.corners);
        EXPECT_EQ(c.horizontal ? t.IsFlipHorz() : t.IsFlipVert(), true);
        EXPECT_EQ(t.Angle(), c.angleAfter);
    }
    // A turned text: the base flip changes the angle, then a half or a whole turn is added.
    TMyText t(&cad);
    Corners(t, 10, 10, 110, 60);
    t.SetAngle(0.5f);
    t.FlipHorz();
    // π - 0.5 mirrors the angle across the vertical, then another half turn keeps the letters
    // reading left to right.
    EXPECT_NEAR(t.Angle(), kPi - 0.5 + kPi, 1e-5);
    TMyText v(&cad);
    Corners(v, 10, 10, 110, 60);
    v.SetAngle(0.5f);
    v.FlipVert();
    // -0.5 mirrors the angle across the horizontal, then a whole turn is added.
    EXPECT_NEAR(v.Angle(), -0.5 + 2 * kPi, 1e-5);
}

TEST_F(MoreShapes, TextCopyAndMeasureCaption)
{
    TMyText source(&cad);
    Corners(source, 0, 0, 50, 20);
    source.SetLines({"one", "two"});
    source.SetIsBorder(true);
    source.SetIsSolid(false);
    source.SetHAlignment(taRightJustify);
    source.SetVAlignment(vaBottom);
    source.SetWordWrap(true);
    source.SetInfo("note");
    TMyText copy(&cad);
    copy.CopyShape(source);
    EXPECT_EQ(copy.Lines(), source.Lines());
    EXPECT_TRUE(copy.IsBorder());
    EXPECT_FALSE(copy.IsSolid());
    EXPECT_EQ(copy.HAlignment(), taRightJustify);
    EXPECT_EQ(copy.VAlignment(), vaBottom);
    // Every field but WordWrap is copied; wrapping comes back off.
    EXPECT_FALSE(copy.WordWrap());
    source.SetLines({"changed"});
    // The copy keeps its own lines after the source changes.
    EXPECT_EQ(copy.Lines(), QStringList({"one", "two"}));
    copy.UpdateMeasureCaption();
    // Updating the measure caption must not overwrite the copied info text.
    EXPECT_EQ(copy.Info(), "note");
}

TEST_F(MoreShapes, TextDrawsSolidOrHollowInsideItsBox)
{
    TMyText t(&cad);
    Corners(t, 20, 20, 180, 80);
    TFont font = t.Font();
    font.Size = 20;
    font.Color = clBlack;
    font.Style = fsBold;
    t.SetFont(font);
    t.SetLines({"MMMM"});
    t.SetCaption("caption");
    // Counts the pixels darker than mid grey inside an inclusive rectangle.
    const auto dark = [](const QImage& img, QRect area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += qGray(img.pixel(x, y)) < 128;
        return n;
    };
    const QImage solid = Paint(t);
    const int inside = dark(solid, QRect(20, 20, 160, 60));
    EXPECT_GT(inside, 50);
    // Rows 82 to 199 stay light, so the caption set on the shape is not drawn below the box.
    EXPECT_EQ(dark(solid, QRect(0, 82, 200, 118)), 0) << "no caption under the text";
    t.SetIsSolid(false);
    const QImage hollow = Paint(t);
    // Hollow text still leaves dark pixels inside the box, but a different picture from the solid
    // text.
    EXPECT_GT(dark(hollow, QRect(20, 20, 160, 60)), 0);
    EXPECT_NE(hollow, solid);

    // Turned a quarter about its centre (100, 100): the line runs down inside x 80..120.
    TMyText turned(&cad);
    // The 80 x 40 box is centred on (100, 100); a quarter turn makes it 40 wide, x 80..120, and 80
    // high, y 60..140.
    Corners(turned, 60, 80, 140, 120);
    turned.SetFont(font);
    turned.SetLines({"MMMM"});
    turned.SetAngle(float(kPi / 2));
    const QImage upright = Paint(turned);
    EXPECT_GT(dark(upright, QRect(80, 60, 41, 81)), 50);
    EXPECT_EQ(dark(upright, QRect(0, 0, 78, 200)), 0);
    EXPECT_EQ(dark(upright, QRect(123, 0, 77, 200)), 0);
}

TEST_F(MoreShapes, TextRecordVersionsAndDamagedCounts)
{
    TMyText t(&cad);
    Corners(t, 0, 0, 50, 20);
    // Three lines, one long and one empty, make sure the count, long text and empty entries all
    // survive the round trip.
    t.SetLines({"first", QString(300, QLatin1Char('y')), ""});
    t.SetIsBorder(true);
    t.SetIsSolid(false);
    t.SetHAlignment(taLeftJustify);
    t.SetVAlignment(vaBottom);
    t.SetWordWrap(true);
    const QByteArray bytes = Save(t);
    TMyText back(&cad);
    ASSERT_TRUE(Load(back, bytes));
    EXPECT_EQ(back.Lines(), t.Lines());
    EXPECT_TRUE(back.IsBorder());
    EXPECT_FALSE(back.IsSolid());
    EXPECT_EQ(back.HAlignment(), taLeftJustify);
    EXPECT_EQ(back.VAlignment(), vaBottom);
    EXPECT_TRUE(back.WordWrap());

    // Before "XP.a" the record ends after IsSolid.
    TMyText plain(&cad);
    Corners(plain, 0, 0, 50, 20);
    // Offset of the Int32 line count, taken from the size of a record with no lines; records read
    // as older than XP.a end right there.
    const qsizetype countAt = Save(plain).size() - 4 - 3;
    cad.SetReadVersion(QStringLiteral("XP.9"));
    TMyText old(&cad);
    ASSERT_TRUE(Load(old, bytes.left(countAt)));
    EXPECT_TRUE(old.IsBorder());
    EXPECT_FALSE(old.IsSolid());
    EXPECT_TRUE(old.Lines().isEmpty());
    // Fields a cut record lacks keep their defaults, centred and middle.
    EXPECT_EQ(old.HAlignment(), taCenter);
    EXPECT_EQ(old.VAlignment(), vaMiddle);
    cad.SetReadVersion(QStringLiteral("XP.e"));
    // XP.e expects the lines and alignments after IsSolid, so the same cut record must fail.
    EXPECT_FALSE(Load(old, bytes.left(countAt))) << "XP.e has the lines";

    // Minus one, a huge count and 4, one more than the three stored lines, must each fail with no
    // lines taken.
    for (int32_t bad : {-1, 100000000, 4}) {
        QByteArray b = bytes;
        PutI32(b, countAt, bad);
        TMyText target(&cad);
        EXPECT_FALSE(Load(target, b)) << bad;
        EXPECT_TRUE(target.Lines().isEmpty());
    }
    QByteArray badAlign = bytes;
    // An alignment byte of 3 is out of range and must fail the load.
    badAlign[badAlign.size() - 3] = 3;
    TMyText target(&cad);
    EXPECT_FALSE(Load(target, badAlign));
}

}  // namespace
