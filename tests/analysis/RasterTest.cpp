// The raster region's data model and simple operations: the growable array, point lists, lines,
// construction, copying, pasting, grey statistics and the boundary.
#include "analysis/Analysisdata.h"
#include "analysis/Daten.h"
#include "analysis/Linie.h"
#include "analysis/Pvimagedata.h"
#include "analysis/Pvimagepoints.h"
#include "tests/support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<int, int>>;

// Pairs X[i] with Y[i] only for i below Count, so when X and Y end up with different lengths the
// extra tail of the longer one is not shown.
Points PointsOf(const TPVImagePoints& p)
{
    Points out;
    for (int i = 0; i < p.Count; ++i)
        out.emplace_back(p.X.Data()[i], p.Y.Data()[i]);
    return out;
}

// A region whose mask is set (to maskValue) and grey given at the listed pixels.
void SetPixels(TPVImageData& r, const std::vector<std::pair<int, int>>& pixels, int grey, int maskValue = 1)
{
    for (const auto& [x, y] : pixels) {
        r.Grey[x][y] = static_cast<std::uint8_t>(grey);
        r.Mask[x][y] = static_cast<std::uint8_t>(maskValue);
    }
}

void FillMask(TPVImageData& r, int x0, int y0, int x1, int y1, int maskValue = 1)
{
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            r.Mask[x][y] = static_cast<std::uint8_t>(maskValue);
}

}  // namespace

// Large blocks come from the system fresh, zero until written, and go back to it when freed; a freed
// block's contents never show in a new zeroed one.
TEST(LargeBlocks, ZeroedBlocksAreZeroAndCopiesAreWhole)
{
    // n = 5 * 1048576 + 123 = 5243003 bytes, so a tail past a round size is checked too; n / 4
    // truncates to 1310750 ints.
    const size_t n = (size_t(5) << 20) + 123;
    auto allZero = [](const std::uint8_t* p, size_t count) {
        return std::all_of(p, p + count, [](std::uint8_t v) { return v == 0; });
    };
    // Each round fills its block with 0xab before the block is freed at the end of the iteration,
    // so a later zeroed request that reused those bytes would fail the all-zero check.
    for (int round = 0; round < 3; ++round) {
        TLargeArray<std::uint8_t> block = MakeLargeArray<std::uint8_t>(n, true);
        ASSERT_TRUE(allZero(block.get(), n)) << round;
        std::fill(block.get(), block.get() + n, std::uint8_t(0xab));
        // Passing false asks for no zeroing, so only a written element is read back: index n / 4 -
        // 1 = 1310749, the last one.
        TLargeArray<int> ints = MakeLargeArray<int>(n / 4, false);
        ints[n / 4 - 1] = 7;
        EXPECT_EQ(ints[n / 4 - 1], 7);
    }
    // 2100 * 1500 = 3150000 bytes, which must read as zero straight after construction.
    TBytePlane plane(2100, 1500);
    ASSERT_TRUE(allZero(plane.Data(), plane.Size()));
    for (size_t i = 0; i < plane.Size(); ++i)
        plane.Data()[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const TBytePlane copy(plane);
    EXPECT_TRUE(std::equal(plane.Data(), plane.Data() + plane.Size(), copy.Data()));
    // [2099][1499] is the last column and row, the far corner of the plane.
    EXPECT_EQ(copy[2099][1499], plane[2099][1499]);
}

TEST(Daten, GrowsInsertsRemovesAndSwaps)
{
    Daten<int> d;
    EXPECT_EQ(d.Count(), 0);
    // i % 3 cycles 0, 1, 2, giving 334 zeros, 333 ones and 333 twos; RemoveValue(1) drops every 1,
    // leaving 667.
    for (int i = 0; i < 1000; ++i)
        d.Append(i % 3);
    EXPECT_EQ(d.Count(), 1000);
    d.RemoveValue(1);
    EXPECT_EQ(d.Count(), 667);
    // The three kept elements were 0, 2, 0 and all read 7 afterwards, so the fill value is written
    // to every element, not only to new ones.
    d.SetSize(3, 7);
    EXPECT_EQ(d.Items(), (std::vector<int>{7, 7, 7}));
    // Trace: {7,7,7} becomes {1,7,7,7}; indices 4, -1 and 99 each append; InsertAt(2, 5) then
    // gives {1,7,5,7,7,2,3,4}.
    d.InsertAt(0, 1);
    d.InsertAt(4, 2);     // at Count: appends
    d.InsertAt(-1, 3);    // below 0: appends
    d.InsertAt(99, 4);    // above Count: appends
    d.InsertAt(2, 5);
    EXPECT_EQ(d.Items(), (std::vector<int>{1, 7, 5, 7, 7, 2, 3, 4}));
    // With Count 8, both -1 and 8 are out of range and leave the list as it is; only RemoveAt(0)
    // takes the leading 1 away.
    d.RemoveAt(-1);
    d.RemoveAt(8);
    d.RemoveAt(0);
    EXPECT_EQ(d.Items(), (std::vector<int>{7, 5, 7, 7, 2, 3, 4}));
    Daten<int> e;
    // A size of zero or below yields an empty array rather than an error.
    e.SetSize(0, 1);
    EXPECT_EQ(e.Count(), 0);
    e.SetSize(-4, 1);
    EXPECT_EQ(e.Count(), 0);
    e.Swap(d);
    EXPECT_EQ(d.Count(), 0);
    EXPECT_EQ(e.Count(), 7);
    // Assign gives d its own storage: writing d[0] leaves e[0] at 7.
    d.Assign(e);
    d[0] = 9;
    EXPECT_EQ(e[0], 7);
    EXPECT_EQ(d[0], 9);
}

TEST(Daten, OutOfBoundsAccessShowsTheMessageAndYieldsAScratchElement)
{
    // One scripted message box per out-of-range access; texts() returns the shown messages in
    // order.
    ScriptedDialogs dialogs;
    dialogs.expectBox().expectBox().expectBox();
    Daten<int> d;
    d.SetSize(3, 5);
    // Index 3 equals the size and so is already out of range; the returned scratch element reads
    // 0.
    EXPECT_EQ(d[3], 0);
    d[-1] = 42;   // lost
    // Reading 0 here after 42 was written through d[-1] shows the scratch element does not keep an
    // earlier write.
    EXPECT_EQ(d[7], 0);
    EXPECT_EQ(d.Items(), (std::vector<int>{5, 5, 5}));
    // The expected texts are compared literally, including the missing space between the index and
    // "size".
    EXPECT_EQ(dialogs.texts(), (QStringList{"Internal error: access violation [i:3size:3",
                                            "Internal error: access violation [i:-1size:3",
                                            "Internal error: access violation [i:7size:3"}));
}

TEST(PVImagePoints, ListOperations)
{
    TPVImagePoints p;
    // Reset(2, -1) leaves two points, each (-1, -1).
    p.Reset(2, -1);
    EXPECT_EQ(p.Count, 2);
    p.Add(3, 4);
    p.InsertAt(0, 1, 2);
    p.InsertAt(9, 5, 6);   // outside 0 .. Count: appends
    // Trace: (-1,-1),(-1,-1) plus Add(3,4); InsertAt(0) puts (1,2) first, and InsertAt(9) appends
    // (5,6).
    EXPECT_EQ(PointsOf(p), (Points{{1, 2}, {-1, -1}, {-1, -1}, {3, 4}, {5, 6}}));
    // Both coordinates of the two reset points are -1, so removing the value from X and from Y
    // separately still drops whole pairs here.
    p.RemoveValue(-1);
    EXPECT_EQ(PointsOf(p), (Points{{1, 2}, {3, 4}, {5, 6}}));
    // RemoveAt(1) drops (3, 4); index 5 is past Count 2 and changes nothing.
    p.RemoveAt(1);
    p.RemoveAt(5);
    EXPECT_EQ(PointsOf(p), (Points{{1, 2}, {5, 6}}));

    // X and Y lose their matching elements separately; Count is the shorter length.
    TPVImagePoints q;
    q.Add(7, 1);
    q.Add(2, 7);
    q.Add(7, 7);
    // X goes from {7,2,7} to {2} and Y from {1,7,7} to {1}, so the one remaining pair (2, 1) is
    // not any point that was added.
    q.RemoveValue(7);
    EXPECT_EQ(q.Count, 1);
    EXPECT_EQ(q.X.Items(), (std::vector<int>{2}));
    EXPECT_EQ(q.Y.Items(), (std::vector<int>{1}));

    TPVImagePoints r;
    // Assign copies, so adding to r leaves p at 2 points; Swap then exchanges the whole lists and
    // their counts.
    r.Assign(p);
    r.Add(0, 0);
    EXPECT_EQ(p.Count, 2);
    r.Swap(p);
    EXPECT_EQ(p.Count, 3);
    EXPECT_EQ(r.Count, 2);
}

TEST(PVImagePoints, MaxDistancePairTakesTheFirstFarthestPair)
{
    const struct {
        Points pts;
        int x1, y1, x2, y2;
    } cases[] = {
        {{{0, 0}, {3, 4}, {1, 1}}, 0, 0, 3, 4},
        {{{0, 0}, {2, 0}, {0, 2}, {2, 2}}, 0, 0, 2, 2},   // two diagonals of equal length: the first
        {{{0, 2}, {2, 0}, {0, 0}, {2, 2}}, 0, 2, 2, 0},
        {{{5, 5}, {5, 5}}, 5, 5, 5, 5},                    // all coincide: point 0 twice
        {{}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TPVImagePoints p;
        for (const auto& [x, y] : c.pts)
            p.Add(x, y);
        // The -9 starting values show that all four outputs are written, including for an empty
        // list, where they become 0.
        int x1 = -9, y1 = -9, x2 = -9, y2 = -9;
        p.MaxDistancePair(&x1, &y1, &x2, &y2);
        EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{c.x1, c.y1, c.x2, c.y2}));
    }
}

TEST(Linie, PointAlongLine)
{
    TLinie zero;
    EXPECT_EQ(zero.X1, 0.0f);
    EXPECT_EQ(zero.OffsetY, 0.0f);
    float x = -1, y = -1;
    // A default line has both ends at 0, so its length is 0 and no point can be placed.
    EXPECT_FALSE(zero.PointAlongLine(1.0f, &x, &y, false));   // no length

    // dx = 3 and dy = 4, so the length is sqrt(9 + 16) = 5.
    TLinie l(1, 2, 4, 6);   // length 5
    l.OffsetX = 7;
    const TLinie copy(l);
    EXPECT_EQ(copy.OffsetX, 7.0f);
    EXPECT_EQ(copy.X2, 4.0f);
    // At distance 2.5, half of 5: (1 + 3 * 0.5, 2 + 4 * 0.5) = (2.5, 4); the OffsetX of 7 is not
    // added.
    ASSERT_TRUE(l.PointAlongLine(2.5f, &x, &y, true));
    EXPECT_FLOAT_EQ(x, 2.5f);
    EXPECT_FLOAT_EQ(y, 4.0f);
    // With the flag true, distances 0 and 5.5 are refused and 5 is accepted, so the accepted range
    // is above 0 up to the length.
    EXPECT_FALSE(l.PointAlongLine(0.0f, &x, &y, true));
    EXPECT_FALSE(l.PointAlongLine(5.5f, &x, &y, true));
    EXPECT_TRUE(l.PointAlongLine(5.0f, &x, &y, true));
    // With the flag false, the point is extrapolated past the end: distance 10 is twice the
    // length, giving (1 + 6, 2 + 8) = (7, 10), and distance 0 is accepted too.
    ASSERT_TRUE(l.PointAlongLine(10.0f, &x, &y, false));
    EXPECT_FLOAT_EQ(x, 7.0f);
    EXPECT_FLOAT_EQ(y, 10.0f);
    EXPECT_TRUE(l.PointAlongLine(0.0f, &x, &y, false));
}

TEST(PVImageData, NewRegionAndCopies)
{
    TAnalysisData r(5, 4);
    EXPECT_EQ(r.Width, 5);
    EXPECT_EQ(r.Height, 4);
    EXPECT_EQ(r.MeanGrey, -1.0);
    EXPECT_EQ(r.OffsetX, 0);
    EXPECT_EQ(r.Boundary.Count, 0);
    EXPECT_EQ(r.Skeleton.Count, 0);
    EXPECT_EQ(r.SkeletonNodes.Count, 0);
    EXPECT_EQ((std::vector<int>{r.FarX1, r.FarY1, r.FarX2, r.FarY2}), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(r.CosTable, nullptr);
    EXPECT_EQ(r.SinTable, nullptr);
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 4; ++y)
            ASSERT_EQ(r.Grey[x][y] | r.Mask[x][y], 0);
    // Column-major block: [x][y] is Data()[x * Height + y].
    r.Grey[3][2] = 77;
    // With Height 4, [3][2] is element 3 * 4 + 2 = 14 of the block.
    EXPECT_EQ(r.Grey.Data()[3 * 4 + 2], 77);

    r.Mask[1][1] = 1;
    r.OffsetX = 10;
    r.OffsetY = 20;
    r.MeanGrey = 12.5;
    r.Boundary.Add(1, 1);
    r.Skeleton.Add(2, 2);
    r.SkeletonNodes.Add(3, 3);
    r.ComputeFarthestPair();
    double data[2] = {1, 2};
    r.CosTable = data;
    // The copy is taken while r holds a point in each list and a non-null CosTable; the checks
    // below show which of these the copy carries over.
    const TAnalysisData c(r);
    r.CosTable = nullptr;
    // Changing r after the copy must not reach c, which shows the planes are not shared.
    r.Grey[3][2] = 1;
    EXPECT_EQ(c.Grey[3][2], 77);   // deep
    EXPECT_EQ(c.Mask[1][1], 1);
    EXPECT_EQ(c.OffsetX, 10);
    EXPECT_EQ(c.OffsetY, 20);
    EXPECT_EQ(c.MeanGrey, 12.5);
    EXPECT_EQ(PointsOf(c.Boundary), (Points{{1, 1}}));
    EXPECT_EQ(PointsOf(c.Skeleton), (Points{{2, 2}}));
    // SkeletonNodes had a point in r, yet the copy's list is empty; CosTable is null in the copy
    // too.
    EXPECT_EQ(c.SkeletonNodes.Count, 0);
    EXPECT_EQ(c.FarX1, -1);
    EXPECT_EQ(c.CosTable, nullptr);

    // Degenerate sizes make empty planes.
    TPVImageData empty(0, 7);
    EXPECT_EQ(empty.PixelCount(), 0u);
    empty.ComputeBoundary();
    EXPECT_EQ(empty.Boundary.Count, 0);
    // A negative width becomes 0, just as a zero width gives an empty plane.
    TPVImageData negative(-3, 2);
    EXPECT_EQ(negative.Width, 0);
}

TEST(PVImageData, SwapAndAssignKeepSizeAndOffsetsAndRefuseBadSizes)
{
    TPVImageData a(3, 2), b(3, 2), small(2, 2), big(4, 3);
    a.OffsetX = 1;
    b.OffsetX = 2;
    a.Grey[0][0] = 10;
    b.Grey[0][0] = 20;
    b.Mask[2][1] = 1;
    a.Boundary.Add(0, 0);
    b.MeanGrey = 5.0;
    // Pixels, Boundary and MeanGrey change places while each region keeps its own OffsetX.
    ASSERT_TRUE(a.Swap(&b));
    EXPECT_EQ(a.Grey[0][0], 20);
    EXPECT_EQ(a.Mask[2][1], 1);
    EXPECT_EQ(b.Grey[0][0], 10);
    EXPECT_EQ(a.Boundary.Count, 0);
    EXPECT_EQ(b.Boundary.Count, 1);
    EXPECT_EQ(a.MeanGrey, 5.0);
    EXPECT_EQ(a.OffsetX, 1);
    EXPECT_EQ(b.OffsetX, 2);

    // A size mismatch or a null argument returns false and leaves a's pixels unchanged: Grey[0][0]
    // is still 20.
    EXPECT_FALSE(a.Swap(&small));
    EXPECT_FALSE(a.Swap(nullptr));
    EXPECT_EQ(a.Grey[0][0], 20);

    big.Grey[2][1] = 99;
    big.Grey[3][2] = 55;
    big.Skeleton.Add(3, 3);
    big.OffsetX = 40;
    // The 4 x 3 source fills the 3 x 2 target from its top-left part, taking big's pixels, mask,
    // Skeleton and MeanGrey (-1) while a keeps its own OffsetX and Width.
    ASSERT_TRUE(a.Assign(&big));
    EXPECT_EQ(a.Grey[2][1], 99);
    EXPECT_EQ(a.Grey[0][0], 0);
    EXPECT_EQ(a.Mask[2][1], 0);
    EXPECT_EQ(a.Skeleton.Count, 1);
    EXPECT_EQ(a.MeanGrey, -1.0);
    EXPECT_EQ(a.OffsetX, 1);
    EXPECT_EQ(a.Width, 3);
    // The source must be at least as large as the target: 4 x 3 into 3 x 2 works, the reverse is
    // refused.
    EXPECT_FALSE(big.Assign(&a));   // a is smaller than big
    EXPECT_FALSE(a.Assign(nullptr));
}

TEST(PVImageData, PasteObjectClipsPixelsAndShiftsEveryPoint)
{
    TPVImageData target(4, 4);
    target.Grey[0][0] = 9;
    target.Boundary.Add(0, 0);
    TAnalysisData object(3, 3);
    // With the target at offset 0, object pixel (x, y) lands at target (x + 2, y - 1); object row
    // 0 therefore falls above the target and object column 2 past its right edge.
    object.OffsetX = 2;
    object.OffsetY = -1;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) {
            // Grey 10 * x + y + 1 is distinct per pixel, so each target value names its source
            // pixel: 13 is object (1, 2).
            object.Grey[x][y] = static_cast<std::uint8_t>(10 * x + y + 1);
            object.Mask[x][y] = (x == 1 && y == 1) ? 0 : (x == 0 && y == 2 ? 2 : 1);
        }
    object.Boundary.Add(0, 0);   // lands at (2, -1): outside the target
    object.Boundary.Add(2, 2);
    object.Skeleton.Add(1, 0);
    target.PasteObject(&object);
    // Columns 2 and 3 of the target take object columns 0 and 1, rows 0 and 1 take object rows 1 and 2.
    EXPECT_EQ(target.Grey[2][0], 2);
    EXPECT_EQ(target.Mask[2][0], 1);
    EXPECT_EQ(target.Grey[2][1], 3);
    // The object's mask value 2 is copied as it is, not turned into 1.
    EXPECT_EQ(target.Mask[2][1], 2);
    EXPECT_EQ(target.Grey[3][0], 0);   // object mask 0 there: unchanged
    EXPECT_EQ(target.Mask[3][0], 0);
    EXPECT_EQ(target.Grey[3][1], 13);
    EXPECT_EQ(target.Grey[0][0], 9);
    // Target row 2 would need object row 3, which does not exist, so it stays 0.
    EXPECT_EQ(target.Mask[2][2] | target.Mask[3][2], 0);
    // Target points are kept and the object's are appended shifted by (2, -1) without clipping:
    // (2,2) becomes (4,1).
    EXPECT_EQ(PointsOf(target.Boundary), (Points{{0, 0}, {2, -1}, {4, 1}}));
    EXPECT_EQ(PointsOf(target.Skeleton), (Points{{3, -1}}));
}

TEST(PVImageData, GreyStatistics)
{
    TPVImageData r(4, 3);
    double mean = 0, dev = 0;
    EXPECT_FALSE(r.GreyDeviation(&dev));   // mean not computed
    EXPECT_EQ(dev, -1.0);
    EXPECT_FALSE(r.ComputeMeanGrey(&mean));
    EXPECT_EQ(mean, -1.0);
    // With no mask-1 pixel, MinGrey returns 0 and MaxGrey returns 255.
    EXPECT_EQ(r.MinGrey(), 0);
    EXPECT_EQ(r.MaxGrey(), 255);
    r.Grey[1][1] = 40;
    r.StretchGrey();   // no mask pixel: nothing changes
    EXPECT_EQ(r.Grey[1][1], 40);
    float cx = 0, cy = 0;
    EXPECT_FALSE(r.Centroid(&cx, &cy));

    SetPixels(r, {{0, 0}}, 10);
    SetPixels(r, {{1, 2}}, 20);
    SetPixels(r, {{3, 1}}, 60);
    SetPixels(r, {{2, 2}}, 200, 2);   // counts for the mean, not for the 1-only operations
    EXPECT_TRUE(r.ComputeMeanGrey(&mean));
    // The mean takes all four set pixels: (10 + 20 + 60 + 200) / 4 = 72.5, and it is stored in
    // MeanGrey as well.
    EXPECT_DOUBLE_EQ(mean, 72.5);
    EXPECT_DOUBLE_EQ(r.MeanGrey, 72.5);
    EXPECT_TRUE(r.GreyDeviation(&dev));
    // The deviation uses only the mask-1 pixels 10, 20 and 60 around the stored mean of 72.5 and
    // divides by n - 1 = 2.
    EXPECT_DOUBLE_EQ(dev, std::sqrt(((10 - 72.5) * (10 - 72.5) + (20 - 72.5) * (20 - 72.5) + (60 - 72.5) * (60 - 72.5)) / 2.0));
    EXPECT_EQ(r.MinGrey(), 10);
    EXPECT_EQ(r.MaxGrey(), 60);
    EXPECT_EQ(r.Area(), 3);
    ASSERT_TRUE(r.Centroid(&cx, &cy));
    // Centroid of the mask-1 pixels (0,0), (1,2), (3,1): x = 4 / 3 and y = 3 / 3 = 1.
    EXPECT_FLOAT_EQ(cx, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(cy, 1.0f);
    // Stretching maps the mask-1 range 10 to 60 onto 0 to 255: (g - 10) * 255 / 50.
    r.StretchGrey();
    EXPECT_EQ(r.Grey[0][0], 0);
    EXPECT_EQ(r.Grey[1][2], 51);    // trunc(10 * 255 / 50)
    EXPECT_EQ(r.Grey[3][1], 255);
    EXPECT_EQ(r.Grey[2][2], 200);   // mask 2: untouched
    EXPECT_EQ(r.Grey[1][1], 40);

    TPVImageData one(2, 1);
    SetPixels(one, {{0, 0}}, 5);
    one.ComputeMeanGrey(&mean);
    // With one pixel, n - 1 is 0, so no deviation is given even though a mean was computed.
    EXPECT_FALSE(one.GreyDeviation(&dev));   // one pixel
    EXPECT_EQ(dev, -1.0);
}

TEST(PVImageData, GreyQuantileAndMedian)
{
    const struct {
        std::vector<int> values;
        float q;
        int expected;
    } cases[] = {
        {{10, 20, 30}, 0.5f, 21},
        {{}, 0.5f, 0},
        {{255, 255, 255}, 0.5f, 255},       // no value qualifies
        {{0, 255, 255}, 0.5f, 255},
        {{0, 0, 255, 255}, 0.5f, 1},
        {{7}, 0.5f, 8},
        {{10, 20, 30, 40}, 0.25f, 11},
        {{10, 20, 30, 40}, 0.0f, 0},
    };
    for (const auto& c : cases) {
        // One extra column holds an unmasked pixel of grey 3 after the listed values.
        TPVImageData r(static_cast<int>(c.values.size()) + 1, 1);
        for (size_t i = 0; i < c.values.size(); ++i)
            SetPixels(r, {{static_cast<int>(i), 0}}, c.values[i]);
        r.Grey[static_cast<int>(c.values.size())][0] = 3;   // unmasked: counts only without maskOnly
        EXPECT_EQ(r.GreyQuantile(c.q, true), c.expected);
        // MedianGrey(true) is checked against the same expected values as GreyQuantile at q 0.5.
        if (c.q == 0.5f) {
            EXPECT_EQ(r.MedianGrey(true), c.expected);
        }
    }
    TPVImageData r(4, 1);
    SetPixels(r, {{0, 0}}, 10);
    SetPixels(r, {{1, 0}}, 20);
    SetPixels(r, {{2, 0}}, 30);
    r.Grey[3][0] = 3;
    // Without maskOnly the unmasked 3 counts: 4 values, a target of 2, first reached at g 11.
    EXPECT_EQ(r.MedianGrey(false), 11);   // 3, 10, 20, 30
}

TEST(PVImageData, DifferenceAndProductImages)
{
    TPVImageData a(3, 1), b(3, 1), other(2, 1);
    SetPixels(a, {{0, 0}}, 10);
    SetPixels(b, {{0, 0}}, 13);
    SetPixels(a, {{1, 0}}, 200);
    SetPixels(b, {{1, 0}}, 200);
    SetPixels(a, {{2, 0}}, 255);
    b.Grey[2][0] = 0;   // b's mask 0 there
    // a2 keeps a's pixels from before a is overwritten, for the reverse difference below.
    TPVImageData a2(a);
    EXPECT_FALSE(a.DifferenceImage(&other));
    // Each pixel becomes (other's grey - own grey) / 2 + 128: (13 - 10) / 2 + 128 = 129 and (200 -
    // 200) / 2 + 128 = 128; where b's mask is 0 the result mask is 0.
    ASSERT_TRUE(a.DifferenceImage(&b));
    EXPECT_EQ(a.Grey[0][0], 129);
    EXPECT_EQ(a.Grey[1][0], 128);
    EXPECT_EQ(a.Mask[2][0], 0);
    ASSERT_TRUE(b.DifferenceImage(&a2));
    EXPECT_EQ(b.Grey[0][0], 127);   // (10 - 13) / 2 + 128, truncated toward zero

    TPVImageData p(2, 2), q(2, 2);
    SetPixels(p, {{0, 0}}, 2);
    SetPixels(p, {{1, 0}}, 4);
    SetPixels(p, {{0, 1}}, 3);
    SetPixels(q, {{0, 0}}, 1);
    SetPixels(q, {{1, 0}}, 5);
    SetPixels(q, {{0, 1}}, 2);
    SetPixels(q, {{1, 1}}, 9);
    ASSERT_TRUE(p.ProductImage(&q));   // lo = 2 * 1, hi = 4 * 9
    EXPECT_EQ(p.Grey[0][0], 0);
    // Pixel (1, 0) has the product 4 * 5 = 20, and 20 - 2 = 18 over the range 36 - 2 = 34.
    EXPECT_EQ(p.Grey[1][0], 135);      // trunc(18 * 255 / 34)
    EXPECT_EQ(p.Grey[0][1], 30);       // trunc(4 * 255 / 34)
    EXPECT_EQ(p.Mask[1][1], 0);
    TPVImageData flat(1, 1), flat2(1, 1);
    SetPixels(flat, {{0, 0}}, 4);
    SetPixels(flat2, {{0, 0}}, 4);
    // Both regions hold only grey 4, so lo and hi are both 16 and the zero range is refused.
    EXPECT_FALSE(flat.ProductImage(&flat2));
    // p is 2 x 2 and flat is 1 x 1; a size mismatch is refused.
    EXPECT_FALSE(p.ProductImage(&flat));
}

TEST(PVImageData, BoundaryInColumnOrder)
{
    TPVImageData r(5, 5);
    FillMask(r, 1, 1, 3, 3);
    r.ComputeBoundary();
    // The 3 x 3 block's eight edge pixels, ordered by x and then y; its centre (2, 2) has all four
    // neighbours set and is left out.
    EXPECT_EQ(PointsOf(r.Boundary), (Points{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 3}, {3, 1}, {3, 2}, {3, 3}}));

    // A filled plane: the pixels on the region's outer rows and columns; mask 2 counts as set.
    TPVImageData f(3, 3);
    FillMask(f, 0, 0, 2, 2);
    f.Mask[1][1] = 2;
    // Pixels on the plane's edge count as boundary, since neighbours past the edge are not set.
    f.ComputeBoundary();
    EXPECT_EQ(PointsOf(f.Boundary), (Points{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}));
    EXPECT_EQ(f.Boundary.X.Count(), 8);
}

TEST(PVImageData, SmallHelpers)
{
    // ThinOutBoundary keeps points 0, k, 2k, ...; k < 1 is refused.
    TPVImageData r(4, 4);
    for (int i = 0; i < 10; ++i)
        r.Boundary.Add(i, 0);
    // k = 0 returns false and leaves all 10 points in place.
    EXPECT_FALSE(r.ThinOutBoundary(0));
    EXPECT_EQ(r.Boundary.Count, 10);
    ASSERT_TRUE(r.ThinOutBoundary(3));
    // X.Count dropping to 4 shows the coordinate arrays themselves shrink, not just Count.
    EXPECT_EQ(PointsOf(r.Boundary), (Points{{0, 0}, {3, 0}, {6, 0}, {9, 0}}));
    EXPECT_EQ(r.Boundary.X.Count(), 4);

    // Downscale(2) of 4 x 4 gives 3 x 3 whose last row and column stay 0; factor 0 is refused.
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            r.Grey[x][y] = static_cast<std::uint8_t>(10 * x + y + 1);
            r.Mask[x][y] = 1;
        }
    EXPECT_EQ(r.Downscale(0), nullptr);
    const auto d = r.Downscale(2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Width, 3);
    EXPECT_EQ(d->Height, 3);
    // Output (i, j) takes source pixel (2i, 2j) rather than an average: (1, 0) gets source (2, 0)
    // = 21 and (1, 1) gets source (2, 2) = 23.
    EXPECT_EQ(d->Grey[0][0], 1);
    EXPECT_EQ(d->Grey[1][0], 21);
    EXPECT_EQ(d->Grey[1][1], 23);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d->Grey[2][i] | d->Mask[2][i] | d->Grey[i][2] | d->Mask[i][2], 0);
    }

    // HasNeighbour4 looks at the four neighbours inside the region only.
    TPVImageData h(3, 3);
    h.Mask[1][1] = 2;
    // Only (1, 1) is set, with mask 2; (1, 0) and (2, 1) are next to it, while (1, 1) does not
    // count itself and (0, 0) touches it only diagonally.
    EXPECT_TRUE(h.HasNeighbour4(1, 0));
    EXPECT_TRUE(h.HasNeighbour4(2, 1));
    EXPECT_FALSE(h.HasNeighbour4(1, 1));
    EXPECT_FALSE(h.HasNeighbour4(0, 0));
    EXPECT_TRUE(h.IsInside(2, 2));
    EXPECT_FALSE(h.IsInside(3, 0));
    EXPECT_FALSE(h.IsInside(0, -1));

    // MaskFromPointList sets the points inside and reports those outside.
    TPVImagePoints pts;
    pts.Add(0, 0);
    pts.Add(5, 5);
    pts.Add(2, 1);
    // (5, 5) lies outside the 3 x 3 region, so false is returned, yet (0, 0) and (2, 1) are still
    // set to 1.
    EXPECT_FALSE(h.MaskFromPointList(&pts));
    EXPECT_EQ(h.Mask[0][0], 1);
    EXPECT_EQ(h.Mask[2][1], 1);

    // SetGreyWhereMask / CopyGreyWhereMask by mask value; the copy follows the offsets.
    h.SetGreyWhereMask(50, 1);
    EXPECT_EQ(h.Grey[0][0], 50);
    EXPECT_EQ(h.Grey[1][1], 0);
    TPVImageData src(2, 2);
    src.OffsetX = 1;
    src.Grey[0][0] = 7;   // picture (1, 0)
    src.Grey[1][1] = 8;   // picture (2, 1)
    h.OffsetX = 0;
    h.Mask[1][0] = 1;
    // With src at offset 1 and h at 0, h pixel (x, y) reads src (x - 1, y): (1, 0) gets 7, (2, 1)
    // gets 8, and (0, 0) would need src column -1.
    h.CopyGreyWhereMask(&src, 1);
    EXPECT_EQ(h.Grey[1][0], 7);
    EXPECT_EQ(h.Grey[2][1], 8);
    EXPECT_EQ(h.Grey[0][0], 50);   // outside src
    h.CopyGreyWhereMask(&src, 2);
    EXPECT_EQ(h.Grey[1][1], 0);    // picture (1, 1) = src (0, 1)

    // ComputeFarthestPair fills the farthest pair from Boundary.
    TPVImageData fp(1, 1);
    fp.Boundary.Add(0, 0);
    fp.Boundary.Add(3, 0);
    fp.Boundary.Add(0, 4);
    fp.ComputeFarthestPair();
    // Distances are 3, 4 and 5, so (3, 0) and (0, 4) are chosen; the points lie outside the 1 x 1
    // plane and are still used.
    EXPECT_EQ((std::vector<int>{fp.FarX1, fp.FarY1, fp.FarX2, fp.FarY2}), (std::vector<int>{3, 0, 0, 4}));
}
