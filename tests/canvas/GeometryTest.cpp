// Free routines of the drawing canvas: geometry, point arrays, gradients, bitmaps, stream helpers.
#include "canvas/cad.h"

#include <QBuffer>
#include <QPolygon>
#include <QRegion>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace {
// Full turns in the angle tests are multiples of this, so the expected values stay in double
// precision.
constexpr double kPi = std::numbers::pi;

// Compares X and Y separately against the same absolute tolerance, so small rounding differences
// from the trigonometric routines still pass.
void ExpectNear(TMyPoint actual, TMyPoint expected, double tolerance = 1e-4)
{
    EXPECT_NEAR(actual.X, expected.X, tolerance);
    EXPECT_NEAR(actual.Y, expected.Y, tolerance);
}

// Pixel of a 24-bit picture as 0x00BBGGRR.
TColor Pixel(const QImage& img, int x, int y)
{
    // Reads raw bytes at 3 per pixel, so the image must be 24-bit with blue in byte 0 and red in
    // byte 2, as in Format_BGR888; red ends up in the low byte of the TColor.
    const uchar* p = img.constScanLine(y) + 3 * x;
    return TColor(p[2] | (p[1] << 8) | (p[0] << 16));
}

// Builds a Format_BGR888 image so that Pixel can read it back; for example Filled(1, 1, 0x406080)
// gives red 0x80, green 0x60 and blue 0x40.
TBitmap Filled(int w, int h, TColor c)
{
    TBitmap b;
    b.Image = QImage(w, h, QImage::Format_BGR888);
    b.Image.fill(ToQColor(c));
    return b;
}
}  // namespace

TEST(CadGeometry, RoundingAndConversions)
{
    // Ties round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    EXPECT_EQ(Rnd(2.5), 2);
    EXPECT_EQ(Rnd(3.5), 4);
    EXPECT_EQ(Rnd(-2.5), -2);
    // A value above the int range saturates at the largest int, and NaN gives 0 rather than an
    // undefined conversion.
    EXPECT_EQ(Rnd(1e300), 2147483647);
    EXPECT_EQ(Rnd(std::nan("")), 0);
    // ToPoint rounds each coordinate the same way, so 0.5 becomes 0 and 1.5 becomes 2.
    EXPECT_EQ(ToPoint(MakeMyPoint(0.5, 1.5)), QPoint(0, 2));
    // The same rounding gives 0.5 to 0, 1.5 to 2, 2.5 to 2 and 3.6 to 4.
    EXPECT_EQ(ToRect(0.5f, 1.5f, 2.5f, 3.6f), (TRect{0, 2, 2, 4}));
    // The 3-4-5 triangle gives an exact distance of 5.
    EXPECT_EQ(RoundedDistance(MakeMyPoint(0, 0), MakeMyPoint(3, 4)), 5);
    // Corners given in any order come out with left <= right and top <= bottom.
    EXPECT_EQ(NormalizedRect(QPoint(10, 2), QPoint(3, 8)), (TRect{3, 2, 10, 8}));
    // Each side moves outward by the amount, so the width grows by 4.
    EXPECT_EQ(InflatedRect(TRect{0, 0, 10, 10}, 2), (TRect{-2, -2, 12, 12}));
    // An inflation beyond the integer range is refused and leaves the rectangle as it was.
    EXPECT_EQ(InflatedRect(TRect{0, 0, 2147483640, 10}, 10), (TRect{0, 0, 2147483640, 10}));
    // An empty list yields a default-constructed bounds value, not min/max sentinels.
    EXPECT_EQ(MyPointsBounds({}), (TMyBounds{}));
    EXPECT_EQ(MyPointsBounds({MakeMyPoint(5, -1), MakeMyPoint(-2, 7)}), (TMyBounds{-2, -1, 5, 7}));
    // The delta is the second point minus the first: (4 - 1, 0 - 2).
    EXPECT_EQ(MyPointDelta(MakeMyPoint(1, 2), MakeMyPoint(4, 0)), MakeMyPoint(3, -2));
}

TEST(CadGeometry, AnglesAndDirections)
{
    // Each input loses whole turns until it lies inside (-2pi, 2pi): 20 needs three turns, and -1
    // is already inside.
    const struct {
        double in, out;
    } normalize[] = {{7.0, 7.0 - 2 * kPi}, {-7.0, -7.0 + 2 * kPi}, {-1.0, -1.0}, {20.0, 20.0 - 6 * kPi}};
    for (const auto& c : normalize) {
        double a = c.in;
        NormalizeAngle(a);
        EXPECT_NEAR(a, c.out, 1e-12) << c.in;
    }
    // Ordinary angles keep the bits the turn-by-turn subtraction gives; huge ones come into range at
    // once (a loop would take seconds or never end); one that is no number has no turn.
    const auto stepwise = [](double a) {
        // The loop is entered only for values strictly beyond 2pi, so exactly 2pi comes back
        // unchanged; inside the loop, >= keeps subtracting until the value is below 2pi.
        if (a > 2 * kPi)
            while (a >= 2 * kPi)
                a -= 2 * kPi;
        else if (a < -2 * kPi)
            while (a <= -2 * kPi)
                a += 2 * kPi;
        return a;
    };
    // Compared bit for bit, so NormalizeAngle must give the same rounding as repeated subtraction
    // for these values; 2pi itself stays 2pi and 6.3 becomes 6.3 - 2pi.
    for (double v : {2 * kPi, 6.3, 12.6, -12.6, 100.0, -150.5, 199.0, 2 * kPi * 31.5}) {
        double a = v;
        NormalizeAngle(a);
        EXPECT_EQ(a, stepwise(v)) << v;
    }
    // For these magnitudes only the range and the sine are checked, against fmod's exact remainder
    // within 1e-9.
    for (double v : {1e10, -1e10, 1e17, 1e300, -3.4e38}) {
        double a = v;
        NormalizeAngle(a);
        EXPECT_TRUE(std::fabs(a) < 2 * kPi) << v;
        EXPECT_NEAR(std::sin(a), std::sin(std::fmod(v, 2 * kPi)), 1e-9) << v;
    }
    // Infinities and NaN all map to 0.
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        double a = v;
        NormalizeAngle(a);
        EXPECT_EQ(a, 0.0) << v;
    }
    // Each row is an offset from (3, 3) and its expected direction in [0, 2pi); (0, 1) gives pi/2
    // and (0, -1) gives 3pi/2, so angles grow toward positive Y.
    const struct {
        float dx, dy;
        double angle;
    } directions[] = {{1, 0, 0}, {0, 1, kPi / 2}, {-1, 0, kPi}, {0, -1, 3 * kPi / 2}, {-1, -1, 5 * kPi / 4}, {1, -1, 7 * kPi / 4}};
    // The first argument is the far point and the second is the origin of the direction.
    for (const auto& c : directions)
        EXPECT_NEAR(DirectionAngle(MakeMyPoint(c.dx + 3, c.dy + 3), MakeMyPoint(3, 3)), c.angle, 1e-12) << c.dx << "," << c.dy;

    // A positive quarter turn carries +X onto +Y, in the same sense as DirectionAngle.
    ExpectNear(RotatePoint(MakeMyPoint(10, 0), MakeMyPoint(0, 0), kPi / 2), MakeMyPoint(0, 10));
    // Around (2, 5), the offset +10 on X becomes -10 after a half turn, which lands on -8.
    ExpectNear(RotatePoint(MakeMyPoint(12, 5), MakeMyPoint(2, 5), kPi), MakeMyPoint(-8, 5));
    ExpectNear(PointTowards(MakeMyPoint(0, 0), MakeMyPoint(0, 10), 3), MakeMyPoint(0, 3));
    ExpectNear(PointTowards(MakeMyPoint(0, 0), MakeMyPoint(-10, 0), 3), MakeMyPoint(-3, 0));
    // The target is 50 away, so moving 5 along the line goes a tenth of the way, to (3, 4).
    ExpectNear(PointTowards(MakeMyPoint(0, 0), MakeMyPoint(30, 40), 5), MakeMyPoint(3, 4));

    // Wings of an arrow 30 long at +-10 degrees, tip at (100, 0) pointing away from (0, 0).
    const auto [w1, w2] = ArrowWingPoints(MakeMyPoint(100, 0), MakeMyPoint(0, 0), 30, 10 * kPi / 180);
    // Each wing lies 30 back from the tip toward the tail and is turned 10 degrees off the shaft;
    // the first wing is on the positive-Y side.
    ExpectNear(w1, MakeMyPoint(100 - 30 * std::cos(10 * kPi / 180), 30 * std::sin(10 * kPi / 180)));
    ExpectNear(w2, MakeMyPoint(100 - 30 * std::cos(10 * kPi / 180), -30 * std::sin(10 * kPi / 180)));
}

TEST(CadGeometry, LineIntersectionAndItsParallelCases)
{
    const auto p = [](double x, double y) { return MakeMyPoint(x, y); };
    // The diagonals of the square from 5 to 55 cross at its centre, (30, 30).
    const auto diagonals = LineIntersection(p(5, 5), p(55, 55), p(55, 5), p(5, 55));
    ASSERT_TRUE(diagonals);
    ExpectNear(*diagonals, p(30, 30));
    // The first line is x = 10 and the second is y = 2x, so they meet at y = 20. A vertical line
    // has no finite slope, so it is tried in each argument position.
    const auto firstVertical = LineIntersection(p(10, 0), p(10, 50), p(0, 0), p(20, 40));
    ASSERT_TRUE(firstVertical);
    ExpectNear(*firstVertical, p(10, 20));
    const auto secondVertical = LineIntersection(p(0, 0), p(20, 40), p(10, 0), p(10, 50));
    ASSERT_TRUE(secondVertical);
    ExpectNear(*secondVertical, p(10, 20));
    // Parallel lines have no crossing: no answer, and nobody is asked.
    EXPECT_FALSE(LineIntersection(p(0, 0), p(0, 10), p(5, 0), p(5, 10)));
    EXPECT_FALSE(LineIntersection(p(0, 0), p(10, 10), p(0, 5), p(10, 15)));
    // Collinear, overlapping lines also give no answer.
    EXPECT_FALSE(LineIntersection(p(0, 0), p(10, 0), p(0, 0), p(20, 0)));
}

TEST(CadGeometry, QuadrantTestsUseTheirTolerance)
{
    const TMyPoint s = MakeMyPoint(10, 10);
    // Each row gives, for a point f against s = (10, 10), the expected result of the four quadrant
    // tests. Points near (12, 12) probe the edges of the tolerance; far from s, "down" means
    // larger Y.
    const struct {
        float x, y;
        bool upLeft, downLeft, upRight, downRight;
    } cases[] = {
        {12, 12, true, true, true, true},          // the boundary counts on every side
        {12.5f, 11, false, false, true, false},
        {0, 20, false, true, false, false},
        {20, 0, false, false, true, false},
        {20, 20, false, false, false, true},
        {11.9f, 12.1f, false, true, false, false},
    };
    for (const auto& c : cases) {
        const TMyPoint f = MakeMyPoint(c.x, c.y);
        EXPECT_EQ(IsUpLeftOf(f, s), c.upLeft) << c.x << "," << c.y;
        EXPECT_EQ(IsDownLeftOf(f, s), c.downLeft) << c.x << "," << c.y;
        EXPECT_EQ(IsUpRightOf(f, s), c.upRight) << c.x << "," << c.y;
        EXPECT_EQ(IsDownRightOf(f, s), c.downRight) << c.x << "," << c.y;
    }
}

TEST(CadGeometry, OrthogonalLegs)
{
    const auto p = [](double x, double y) { return MakeMyPoint(x, y); };
    // Each entry pairs a direction code with the corner it reaches. In these rows 0 is leftward, 1
    // downward, 2 rightward and 3 upward; mode 4 runs the horizontal leg first, and mode 0 runs
    // the vertical leg first.
    EXPECT_EQ(OrthogonalLegs(p(0, 0), p(10, 20), 4), (TArrDirAndPoints{{2, p(10, 0)}, {1, p(10, 20)}}));
    EXPECT_EQ(OrthogonalLegs(p(0, 0), p(10, 20), 0), (TArrDirAndPoints{{1, p(0, 20)}, {2, p(10, 20)}}));
    EXPECT_EQ(OrthogonalLegs(p(10, 20), p(0, 0), 1), (TArrDirAndPoints{{0, p(0, 20)}, {3, p(0, 0)}}));
    // When the points already share a Y, only one leg remains.
    EXPECT_EQ(OrthogonalLegs(p(0, 0), p(10, 0), 4), (TArrDirAndPoints{{2, p(10, 0)}}));
    // Mode 7 produces no legs, and coinciding points produce none in any mode.
    EXPECT_TRUE(OrthogonalLegs(p(0, 0), p(10, 20), 7).empty());
    EXPECT_TRUE(OrthogonalLegs(p(3, 3), p(3, 3), 2).empty());
}

TEST(CadGeometry, PointArrays)
{
    TArrMyPoint pts;
    // Inserting is allowed only before an existing point, so the empty array refuses index 0 and
    // AppendMyPoint is the only way to start it.
    EXPECT_FALSE(InsertMyPoint(MakeMyPoint(1, 1), 0, pts));
    EXPECT_TRUE(pts.empty());
    EXPECT_TRUE(AppendMyPoint(MakeMyPoint(5, 5), pts));
    EXPECT_TRUE(InsertMyPoint(MakeMyPoint(1, 1), 0, pts));
    EXPECT_EQ(pts, (TArrMyPoint{MakeMyPoint(1, 1), MakeMyPoint(5, 5)}));
    EXPECT_FALSE(InsertMyPoint(MakeMyPoint(9, 9), 2, pts));   // never after the last point
    EXPECT_FALSE(InsertMyPoint(MakeMyPoint(9, 9), -1, pts));
    // Out-of-range indices are ignored by DeleteMyPoint rather than rejected loudly, so the size
    // stays at 2.
    DeleteMyPoint(2, pts);
    DeleteMyPoint(-1, pts);
    EXPECT_EQ(pts.size(), 2u);
    DeleteMyPoint(0, pts);
    EXPECT_EQ(pts, (TArrMyPoint{MakeMyPoint(5, 5)}));
    EXPECT_TRUE(IsValidPointIndex(0, pts));
    EXPECT_FALSE(IsValidPointIndex(1, pts));
}

TEST(CadGeometry, PolygonClippedToARectangle)
{
    // Within the rectangle: unchanged.
    const QPolygon triangle({QPoint(10, 10), QPoint(90, 20), QPoint(40, 80)});
    // A polygon that lies wholly inside the rectangle comes back point for point.
    EXPECT_EQ(PolygonClippedTo(triangle, QRect(0, 0, 100, 100)), triangle);
    // An outline of a hundred million pixels around the rectangle: the rectangle.
    const QPolygon huge({QPoint(-100000000, -100000000), QPoint(100000000, -100000000), QPoint(100000000, 100000000),
                         QPoint(-100000000, 100000000)});
    const QPolygon cut = PolygonClippedTo(huge, QRect(20, 30, 400, 300));
    // The clipped corners sit at (20, 30) and (420, 330), one past QRect's inclusive right and
    // bottom edges. That gives a 401 x 301 bounding rect, while the filled region equals the 400 x
    // 300 rectangle.
    EXPECT_EQ(cut.boundingRect(), QRect(20, 30, 401, 301));
    EXPECT_EQ(QRegion(cut, Qt::WindingFill), QRegion(QRect(20, 30, 400, 300)));
    // A star whose middle is wound twice keeps its winding numbers inside the rectangle: the middle
    // stays filled by the winding rule and empty by the odd-even rule.
    const QPolygon star({QPoint(0, -1000), QPoint(600, 800), QPoint(-950, -300), QPoint(950, -300), QPoint(-600, 800)});
    const QPolygon middle = PolygonClippedTo(star, QRect(-20, -20, 40, 40));
    EXPECT_TRUE(QRegion(middle, Qt::WindingFill).contains(QPoint(0, 0)));
    EXPECT_FALSE(QRegion(middle, Qt::OddEvenFill).contains(QPoint(0, 0)));
    // A polygon entirely outside the rectangle clips to an empty polygon.
    EXPECT_TRUE(PolygonClippedTo(triangle, QRect(200, 200, 10, 10)).isEmpty());
}

TEST(CadGradient, RampAndLinearPicture)
{
    // The ramp has 256 entries, running from the first colour at index 0 to the second at index
    // 255.
    const std::vector<TColor> ramp = GradientRamp(clWhite, clBlack);
    EXPECT_EQ(ramp[0], clWhite);
    EXPECT_EQ(ramp[255], clBlack);
    // Index 128 gives 255 - 128 x 255 / 255 = 127 on each falling channel, so the result is
    // 0x7F7F7F.
    EXPECT_EQ(ramp[128], 0x7F7F7F);
    // Truncation toward zero on a rising channel: 1 x 200 / 255 is 0.
    EXPECT_EQ(GradientRamp(0, 200)[1] & 0xFF, 0);

    TBitmap pic;
    // gsLinearV lays the ramp along X in a 256 x 1 picture.
    BuildGradient(pic, gsLinearV, clWhite, clBlack);
    ASSERT_EQ(pic.Image.size(), QSize(256, 1));
    EXPECT_EQ(Pixel(pic.Image, 0, 0), clWhite);
    EXPECT_EQ(Pixel(pic.Image, 255, 0), clBlack);
    EXPECT_EQ(Pixel(pic.Image, 128, 0), 0x7F7F7F);

    TBitmap untouched = Filled(3, 3, clYellow);
    // gsNone leaves the bitmap as it was, in both size and pixels.
    BuildGradient(untouched, gsNone, clWhite, clBlack);
    EXPECT_EQ(untouched.Image.size(), QSize(3, 3));
    EXPECT_EQ(Pixel(untouched.Image, 1, 1), clYellow);
}

TEST(CadGradient, EveryStyleHasItsSizeAndItsEnds)
{
    // Begin red, end blue: where the ramp index is 0 the pixel is red, where it is 255 blue.
    const struct {
        TGradientStyle style;
        int w, h;
        QPoint begin, end;   // begin (-1, -1): no pixel reaches index 0
    } cases[] = {
        {gsRadialC, 362, 362, {180, 181}, {0, 0}},   {gsRadialT, 362, 181, {181, 0}, {0, 180}},
        {gsRadialB, 362, 181, {180, 180}, {0, 0}},   {gsRadialL, 181, 362, {0, 181}, {180, 0}},
        {gsRadialR, 181, 362, {180, 180}, {0, 0}},   {gsRadialTL, 181, 181, {0, 0}, {180, 180}},
        {gsRadialTR, 181, 181, {180, 0}, {0, 180}},  {gsRadialBL, 181, 181, {0, 180}, {180, 0}},
        {gsRadialBR, 181, 181, {180, 180}, {0, 0}},  {gsLinearH, 1, 256, {0, 0}, {0, 255}},
        {gsLinearV, 256, 1, {0, 0}, {255, 0}},       {gsReflectedH, 1, 512, {0, 256}, {0, 511}},
        {gsReflectedV, 512, 1, {255, 0}, {0, 0}},    {gsDiagonalLF, 128, 129, {127, 0}, {0, 128}},
        {gsDiagonalLB, 128, 129, {0, 0}, {127, 128}}, {gsDiagonalRF, 256, 256, {9, 9}, {255, 0}},
        {gsDiagonalRB, 256, 256, {200, 55}, {0, 0}}, {gsArrowL, 129, 256, {128, 127}, {0, 0}},
        {gsArrowR, 129, 256, {0, 127}, {128, 255}},  {gsArrowU, 256, 129, {127, 128}, {0, 0}},
        {gsArrowD, 256, 129, {127, 0}, {255, 128}},  {gsDiamond, 256, 256, {-1, -1}, {255, 255}},
        {gsButterfly, 256, 256, {-1, -1}, {127, 0}},
    };
    // The size checks run for every style before the colour checks; when a size is wrong, the
    // later pixel reads would be out of range, so ASSERT stops that case.
    for (const auto& c : cases) {
        TBitmap pic;
        BuildGradient(pic, c.style, clRed, clBlue);
        ASSERT_EQ(pic.Image.size(), QSize(c.w, c.h)) << int(c.style);
        if (c.begin.x() >= 0) {
            EXPECT_EQ(Pixel(pic.Image, c.begin.x(), c.begin.y()), clRed) << int(c.style);
        }
        EXPECT_EQ(Pixel(pic.Image, c.end.x(), c.end.y()), clBlue) << int(c.style);
    }
    // All three tested corners of the diamond are at the far end of the ramp.
    TBitmap diamond;
    BuildGradient(diamond, gsDiamond, clRed, clBlue);
    for (QPoint corner : {QPoint(0, 0), QPoint(255, 0), QPoint(0, 255)})
        EXPECT_EQ(Pixel(diamond.Image, corner.x(), corner.y()), clBlue);
    TBitmap radial;
    BuildGradient(radial, gsRadialC, clRed, clBlue);
    // Each of the three pixels next to the centre of the 362 x 362 picture reaches ramp index 0.
    for (QPoint centre : {QPoint(180, 180), QPoint(181, 181), QPoint(180, 181)})
        EXPECT_EQ(Pixel(radial.Image, centre.x(), centre.y()), clRed);
}

TEST(CadGradient, InnerPixelsFollowTheirStylesFormula)
{
    // Black to white makes ramp entry i the grey (i, i, i), so a pixel shows its ramp index. The
    // indices are worked out by hand from each style's rule, one or more per branch of the rule.
    const struct {
        TGradientStyle style;
        int x, y, index;
    } cases[] = {
        {gsRadialC, 100, 50, 153},  {gsRadialT, 300, 20, 121},  {gsRadialB, 10, 100, 188},
        {gsRadialL, 30, 200, 36},   {gsRadialR, 30, 200, 151},  {gsRadialTL, 30, 40, 50},
        {gsRadialTR, 30, 40, 155},  {gsRadialBL, 30, 40, 143},  {gsRadialBR, 30, 40, 205},
        {gsLinearH, 0, 77, 77},     {gsLinearV, 77, 0, 77},     {gsReflectedH, 0, 10, 245},
        {gsReflectedH, 0, 300, 44}, {gsReflectedV, 300, 0, 44}, {gsDiagonalLF, 20, 50, 157},
        {gsDiagonalLB, 20, 50, 70}, {gsDiagonalRF, 200, 50, 150}, {gsDiagonalRB, 20, 50, 185},
        {gsDiagonalRB, 200, 100, 45}, {gsArrowL, 20, 50, 185},  {gsArrowL, 20, 200, 180},
        {gsArrowR, 20, 50, 97},     {gsArrowR, 20, 200, 92},    {gsArrowU, 50, 20, 185},
        {gsArrowU, 200, 20, 180},   {gsArrowD, 50, 20, 97},     {gsArrowD, 200, 20, 92},
        {gsDiamond, 20, 50, 185},   {gsDiamond, 200, 50, 150},  {gsDiamond, 20, 200, 180},
        {gsDiamond, 200, 200, 145}, {gsButterfly, 20, 50, 98},  {gsButterfly, 200, 50, 133},
        {gsButterfly, 20, 200, 92}, {gsButterfly, 200, 200, 128},
    };
    // For example, gsReflectedH is 512 tall, with index 0 at row 256 and 255 at rows 0 and 511.
    // Row 10 therefore gives 255 - 10 = 245, and row 300 gives 300 - 256 = 44.
    for (const auto& c : cases) {
        TBitmap pic;
        BuildGradient(pic, c.style, clBlack, clWhite);
        EXPECT_EQ(Pixel(pic.Image, c.x, c.y), c.index | (c.index << 8) | (c.index << 16))
            << int(c.style) << " at " << c.x << "," << c.y;
    }
}

TEST(CadBitmaps, MirrorAndAdjustments)
{
    // A single red pixel at (0, 0) makes each mirror visible. It moves to (2, 0) after the
    // horizontal flip and to (2, 1) after the vertical one, and flipping both ways again restores
    // the original. The Transparent flag survives the flips.
    TBitmap pic = Filled(3, 2, clBlack);
    pic.Image.setPixelColor(0, 0, QColor(255, 0, 0));
    pic.Transparent = true;
    const QImage original = pic.Image;
    MirrorBitmap(pic, true, false);
    EXPECT_EQ(Pixel(pic.Image, 2, 0), clRed);
    MirrorBitmap(pic, false, true);
    EXPECT_EQ(Pixel(pic.Image, 2, 1), clRed);
    EXPECT_TRUE(pic.Transparent);
    MirrorBitmap(pic, true, true);
    EXPECT_EQ(pic.Image, original);

    // Each row gives a grey level, a contrast amount and the level it must become. Levels 127 and
    // 128 stay where they are; with k = 255, 100 falls to 73 and 200 clamps at 255; k = -255 pulls
    // 200 to 127.
    const struct {
        int value, k, contrasted;
    } contrast[] = {{100, 255, 73}, {200, 255, 255}, {127, 255, 127}, {128, 100, 128}, {200, -255, 127}};
    for (const auto& c : contrast) {
        TBitmap b = Filled(1, 1, c.value | (c.value << 8) | (c.value << 16));
        ContrastBitmap(b, c.k);
        EXPECT_EQ(Pixel(b.Image, 0, 0) & 0xFF, c.contrasted) << c.value << " k " << c.k;
    }
    TBitmap dark = Filled(2, 2, 0x406080);
    // Subtracting 300 clamps every channel at 0.
    BrightenBitmap(dark, -300);
    EXPECT_EQ(Pixel(dark.Image, 1, 1), 0);
    TBitmap bright = Filled(1, 1, 0x406080);
    BrightenBitmap(bright, 100);
    // Each channel gains 100: 0x40 becomes 0xA4, 0x60 becomes 0xC4 and 0x80 becomes 0xE4.
    EXPECT_EQ(Pixel(bright.Image, 0, 0), 0xA4C4E4);
    TBitmap grey = Filled(1, 1, 0x0A141E);   // R 30, G 20, B 10
    GreyscaleBitmap(grey, true);
    // Red 30, green 20 and blue 10 all become 20, their mean.
    EXPECT_EQ(Pixel(grey.Image, 0, 0), 0x141414);
    // Values outside 0..255 are clamped to the nearest end.
    EXPECT_EQ(ClampByte(-1), 0);
    EXPECT_EQ(ClampByte(256), 255);
}

TEST(CadBitmaps, APartOfTheTurnedPictureHasTheSamePixels)
{
    // Every source pixel has its own colour, so any misplaced sample shows up as a wrong value.
    QImage source(7, 5, QImage::Format_BGR888);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            source.setPixel(x, y, qRgb(x * 30, y * 50, 90));
    TBitmap picture;
    picture.Image = source;
    // For several angles, each requested window of the turned picture must match the same window
    // of the whole result, pixel for pixel.
    for (double a : {0.0, 0.3, kPi / 2, -1.1, 2.5}) {
        const TBitmap whole = RotatedStretchedBitmap(picture, 61, 37, a);
        ASSERT_EQ(RotatedStretchedSize(61, 37, a), whole.Image.size()) << a;
        // The windows cover the whole picture, an inner part, a part hanging off the top left and
        // a part hanging off the bottom right.
        for (const QRect part : {QRect(0, 0, 61, 37), QRect(13, 7, 20, 9), QRect(-5, -4, 30, 20),
                                 QRect(whole.Image.width() - 10, whole.Image.height() - 3, 25, 9)}) {
            const QImage got = RotatedStretchedPart(source, 61, 37, a, part);
            ASSERT_EQ(got.size(), part.size());
            for (int y = 0; y < part.height(); ++y)
                for (int x = 0; x < part.width(); ++x) {
                    const QPoint at = part.topLeft() + QPoint(x, y);
                    // Positions outside the whole picture must read as white in the part.
                    const QRgb want = whole.Image.rect().contains(at) ? whole.Image.pixel(at) : qRgb(255, 255, 255);
                    ASSERT_EQ(got.pixel(x, y), want) << a << " at " << at.x() << "," << at.y();
                }
        }
    }
}

TEST(CadBitmaps, RotatedStretchedPicture)
{
    TBitmap two;
    two.Image = QImage(2, 1, QImage::Format_BGR888);
    two.Image.setPixelColor(0, 0, QColor(255, 0, 0));
    two.Image.setPixelColor(1, 0, QColor(0, 0, 255));
    two.TransparentMode = 1;
    // Stretching 2 x 1 to 4 x 2 makes each source pixel a 2 x 2 block, so (1, 1) is red and (2, 0)
    // is blue. TransparentMode is carried over.
    const TBitmap stretched = RotatedStretchedBitmap(two, 4, 2, 0);
    ASSERT_EQ(stretched.Image.size(), QSize(4, 2));
    EXPECT_EQ(Pixel(stretched.Image, 1, 1), clRed);
    EXPECT_EQ(Pixel(stretched.Image, 2, 0), clBlue);
    EXPECT_EQ(stretched.TransparentMode, 1);

    const TBitmap black = Filled(10, 10, clBlack);
    const TBitmap quarter = RotatedStretchedBitmap(black, 100, 40, kPi / 2);
    // A quarter turn swaps the target width and height.
    EXPECT_EQ(quarter.Image.size(), QSize(40, 100));
    EXPECT_EQ(Pixel(quarter.Image, 20, 50), clBlack);
    const TBitmap eighth = RotatedStretchedBitmap(black, 100, 100, kPi / 4);
    // A 100 x 100 square turned 45 degrees needs 100 x sqrt(2), about 141.4, so the result is 141
    // pixels wide. The corners fall outside the turned square and stay white.
    ASSERT_EQ(eighth.Image.size(), QSize(141, 141));
    for (QPoint corner : {QPoint(0, 0), QPoint(140, 0), QPoint(0, 140), QPoint(140, 140)})
        EXPECT_EQ(Pixel(eighth.Image, corner.x(), corner.y()), clWhite);
    EXPECT_EQ(Pixel(eighth.Image, 70, 70), clBlack);
    // A quarter turn maps every pixel exactly: column x of the turned picture is row x of the source,
    // read from its right end down.
    TBitmap grid;
    grid.Image = QImage(4, 2, QImage::Format_BGR888);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            grid.Image.setPixelColor(x, y, QColor(10 * x, 100 * y, 7));
    const TBitmap turned = RotatedStretchedBitmap(grid, 4, 2, kPi / 2);
    ASSERT_EQ(turned.Image.size(), QSize(2, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(turned.Image.pixelColor(x, y), grid.Image.pixelColor(3 - y, x)) << x << "," << y;
    // A size no picture can have gives no picture instead of exhausting the memory.
    EXPECT_TRUE(RotatedStretchedBitmap(black, 100000, 100000, 0.3).Empty());
}

TEST(CadStreams, BitmapBlocksAndCharacterRuns)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(WriteBitmapToStream(out, QImage()));
    // A null image is written as just an 8-byte length of zero.
    EXPECT_EQ(bytes, QByteArray(8, '\0'));
    QImage picture(3, 2, QImage::Format_RGB888);
    picture.fill(QColor(10, 20, 30));
    // The writer accepts an RGB888 picture, while the readback below compares it as a QColor.
    EXPECT_TRUE(WriteBitmapToStream(out, picture));
    EXPECT_TRUE(WriteCharsToStream(out, QString(300, QChar('x')) + "y"));
    out.close();

    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    // The target starts non-null, so the test proves that a zero-length block resets it to a null
    // image.
    QImage read(1, 1, QImage::Format_RGB888);
    EXPECT_TRUE(ReadBitmapFromStream(in, read));
    EXPECT_TRUE(read.isNull());
    EXPECT_TRUE(ReadBitmapFromStream(in, read));
    ASSERT_EQ(read.size(), QSize(3, 2));
    EXPECT_EQ(read.pixelColor(2, 1), QColor(10, 20, 30));
    QString text;
    // Exactly 301 characters come back. The next read finds nothing left and reports failure.
    EXPECT_TRUE(ReadCharsFromStream(in, 301, text));
    EXPECT_EQ(text.size(), 301);
    EXPECT_FALSE(ReadCharsFromStream(in, 1, text));

    // A length beyond the stream, and bytes that are no picture, fail the read.
    const auto readsBack = [](QByteArray block) {
        QBuffer b(&block);
        b.open(QIODevice::ReadOnly);
        QImage img;
        return ReadBitmapFromStream(b, img);
    };
    // The length field claims 100 bytes, but only 3 follow.
    QByteArray tooLong(8, '\0');
    tooLong[0] = char(100);
    tooLong += "abc";
    EXPECT_FALSE(readsBack(tooLong));
    // The length matches the 4 bytes that follow, but they do not decode as a picture.
    QByteArray garbage(8, '\0');
    garbage[0] = char(4);
    garbage += "abcd";
    EXPECT_FALSE(readsBack(garbage));
    // Five bytes cannot hold the 8-byte length field.
    EXPECT_FALSE(readsBack(QByteArray(5, '\0')));
}

TEST(CadStreams, APictureLargerThanItsBytesCanDescribeIsRefused)
{
    // Prefixes the bytes with their count as an 8-byte int64 in host byte order, the same framing
    // the writer produces.
    const auto block = [](const QByteArray& bmp) {
        QByteArray bytes(8, 0);
        const int64_t n = bmp.size();
        std::memcpy(bytes.data(), &n, 8);
        return bytes + bmp;
    };
    // A header of 15794178 x 2 pixels at 24 bits with 16 bytes of pixels: refused, not decoded.
    QByteArray header("BM", 2);
    const auto le32 = [&header](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header.append(char((v >> (8 * i)) & 0xFF));
    };
    // Fields in order: file size 70, reserved, pixel data offset 54 and info header size 40.
    le32(70);
    le32(0);
    le32(54);
    le32(40);
    le32(15794178);
    le32(2);
    // Planes 1 and 24 bits per pixel share one 32-bit word; the six zeros that follow fill the
    // rest of the 40-byte info header.
    le32(1u | (24u << 16));
    for (int i = 0; i < 6; ++i)
        le32(0);
    // 54 header bytes plus 16 pixel bytes make the declared 70.
    header.append(QByteArray(16, char(7)));
    QByteArray bytes = block(header);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QImage picture(3, 3, QImage::Format_RGB32);
    // The existing 3 x 3 target lets the next read show that a successful read replaces it.
    EXPECT_FALSE(ReadBitmapFromStream(in, picture));
    // A picture as the writer stores it reads back.
    QImage big(600, 400, QImage::Format_RGB888);
    big.fill(QColor(10, 20, 30));
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteBitmapToStream(out, big));
    QBuffer back(&written);
    back.open(QIODevice::ReadOnly);
    ASSERT_TRUE(ReadBitmapFromStream(back, picture));
    // The 600 x 400 picture replaces the earlier 3 x 3 contents of the target.
    EXPECT_EQ(picture.size(), QSize(600, 400));
}

TEST(CadStreams, WriteFailuresAreReported)
{
    QByteArray bytes;
    QBuffer readOnly(&bytes);
    readOnly.open(QIODevice::ReadOnly);
    QImage picture(2, 2, QImage::Format_RGB888);
    picture.fill(Qt::red);
    // Both writers return false when the device is open only for reading.
    EXPECT_FALSE(WriteBitmapToStream(readOnly, picture));
    EXPECT_FALSE(WriteCharsToStream(readOnly, "abc"));
}
