// The shape measures of one object: perimeter codes, convex hull, Feret diameters, the circles and the
// 22 features of a result object.
#include "analysis/Analysisdata.h"
#include "analysis/Analysisimage.h"
#include "analysis/Calcgeneralcircumcircle.h"
#include "analysis/Resultobject.h"
#include "imaging/Qfilter.h"
#include "imaging/Qfilterset.h"
#include "imaging/Qroii.h"
#include "imaging/Qroil.h"
#include "imaging/Qvxnr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// The square root of two, the length PerimeterTable gives the diagonal codes checked below.
constexpr double kR = 1.4142135623730951;
constexpr double kPi = 3.141592653589793;

using Inside = std::function<bool(int, int)>;

// Builds a bare TQROIL of the given size whose Mask is 1 exactly where the predicate holds. Masks
// are indexed [x][y].
std::unique_ptr<TQROIL> MaskOf(int width, int height, const Inside& inside)
{
    auto r = std::make_unique<TQROIL>(width, height);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            r->Mask[x][y] = inside(x, y) ? 1 : 0;
    return r;
}

// A result object whose region holds the shape (grey 100) at the given offset, its boundary computed.
std::unique_ptr<TResultObject> ObjectOf(int width, int height, const Inside& inside, int ox = 0, int oy = 0)
{
    // The region is built here and moved into the result object below, which is its only owner
    // afterwards.
    auto region = std::make_unique<TAnalysisData>(width, height);
    region->OffsetX = ox;
    region->OffsetY = oy;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            if (inside(x, y)) {
                region->Mask[x][y] = 1;
                region->Grey[x][y] = 100;
            }
    // The boundary list must exist before measuring, because FeretDiameters reads
    // Region->Boundary. The Feret test below projects those same points itself.
    region->ComputeBoundary();
    auto object = std::make_unique<TResultObject>();
    object->Region = std::move(region);
    return object;
}

// Measures with no edge information. The cast picks the TEdgeMarks overload of
// MeasureResultObject, since the tests also call it with a TAnalysisData plane.
std::unique_ptr<TResultObject> Measured(int width, int height, const Inside& inside)
{
    auto object = ObjectOf(width, height, inside);
    TAnalysisImage::MeasureResultObject(object.get(), static_cast<const TEdgeMarks*>(nullptr));
    return object;
}

Inside Disc(double cx, double cy, double r)
{
    // A pixel belongs when its centre lies in the closed disc, so Disc(10, 10, 10) on 21 x 21
    // reaches (0, 10) and (20, 10).
    return [=](int x, int y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

// A rectangle of length a and width b turned by angle radians about (cx, cy).
Inside TurnedRectangle(double cx, double cy, double a, double b, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return [=](int x, int y) {
        // u is the coordinate along the length a and v the one across it, found by turning the
        // pixel back by the angle. The pixel is inside when both lie within half their side.
        const double u = (x - cx) * c + (y - cy) * s, v = -(x - cx) * s + (y - cy) * c;
        return std::fabs(u) <= a / 2 && std::fabs(v) <= b / 2;
    };
}

// The perimeter as first built: the weights as a 3 x 3 kernel applied through a kernel set to the 0/1
// mask with a margin of 10, then the table summed over the codes.
double PerimeterByKernel(const TQROIL* region)
{
    // The margin of 10 keeps the 3 x 3 kernel inside the plane at every mask pixel, so neighbours
    // beyond the object's box are read as 0.
    auto m = AddMaskMargin(region, 10);
    TQFilter kernel(3);
    // Each neighbour has its own power of two and the centre has 0, so the filtered value is a
    // code from 0 to 255 telling which of the eight neighbours are set.
    const int weights[3][3] = {{1, 8, 32}, {2, 0, 64}, {4, 16, 128}};   // [x][y]
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            kernel.Kernel[x][y] = weights[x][y];
    TQFilterSet set;
    set.Build(&kernel, 2, false);
    TQROII v(m->Width, m->Height);
    for (int x = 0; x < m->Width; ++x)
        for (int y = 0; y < m->Height; ++y) {
            v.Mask[x][y] = m->Mask[x][y];
            // Values hold 1 inside the object and 0 outside, so the weighted window sum adds
            // exactly the weights of the set neighbours.
            v.Values[x][y] = m->Mask[x][y] ? 1 : 0;
        }
    v.ApplyFilterSet(&set, nullptr);
    // Only object pixels are summed. A pixel with all eight neighbours set has code 255, which the
    // table maps to 0, so inner pixels add nothing.
    double sum = 0;
    for (int x = 0; x < v.Width; ++x)
        for (int y = 0; y < v.Height; ++y)
            if (v.Mask[x][y])
                sum += PerimeterTable[v.Values[x][y]];
    return sum;
}

std::unique_ptr<TQROIL> RandomBlob(std::mt19937& rng, int size)
{
    // Seed centres stay at least two pixels from every side.
    std::uniform_int_distribution<int> coordinate(2, size - 3);
    std::vector<std::pair<int, int>> seeds;
    const int n = std::uniform_int_distribution<int>(1, 6)(rng);
    for (int i = 0; i < n; ++i)
        seeds.emplace_back(coordinate(rng), coordinate(rng));
    // One radius is shared by all seeds, from half a pixel up to a third of the side. The blob is
    // the union of these discs and may fall into several pieces.
    const double r = std::uniform_real_distribution<double>(0.5, size / 3.0)(rng);
    // The lambda captures seeds and r by reference, which holds because MaskOf calls it before
    // returning.
    return MaskOf(size, size, [&](int x, int y) {
        for (const auto& [sx, sy] : seeds)
            if ((x - sx) * (x - sx) + (y - sy) * (y - sy) <= r * r)
                return true;
        return false;
    });
}

// Two masks count as equal when size and offsets match and every pixel is set in both or in
// neither; the stored nonzero values may differ.
bool Same(const TQROIL& a, const TQROIL& b)
{
    if (a.Width != b.Width || a.Height != b.Height || a.OffsetX != b.OffsetX || a.OffsetY != b.OffsetY)
        return false;
    for (int x = 0; x < a.Width; ++x)
        for (int y = 0; y < a.Height; ++y)
            if ((a.Mask[x][y] != 0) != (b.Mask[x][y] != 0))
                return false;
    return true;
}

TEST(ObjectPerimeter, CodesAndSmallShapes)
{
    // Among them the codes of a 3 x 3 square (corners 208, 104, 22, 11; edge middles 248, 214, 107, 31)
    // and of a row of pixels (ends 16 and 8, inner pixels 24).
    const std::pair<int, double> codes[] = {{0, 4},   {19, kR},  {24, 2},   {144, kR}, {208, 2}, {104, 2},
                                            {22, 2},  {11, 2},   {248, 1},  {214, 1},  {107, 1}, {31, 1},
                                            {16, 3},  {8, 3},    {224, 2 * kR}, {255, 0}};
    // Each listed code must map to its length exactly. For example the isolated pixel (code 0)
    // counts all four sides and the inner pixel (255) counts none.
    for (const auto& [code, length] : codes)
        EXPECT_DOUBLE_EQ(PerimeterTable[code], length) << code;

    const struct {
        int w, h;
        double perimeter;
    } cases[] = {{1, 1, 4}, {3, 3, 12}, {5, 1, 12}, {2, 2, 8}};
    // Worked totals: 1 x 1 is one code-0 pixel, giving 4. 3 x 3 has four corners of 2, four edge
    // middles of 1 and a centre of 0, giving 12. 5 x 1 has two ends of 3 and three inner pixels of
    // 2, giving 12. 2 x 2 has four corners of 2, giving 8.
    for (const auto& c : cases) {
        auto r = MaskOf(c.w, c.h, [](int, int) { return true; });
        EXPECT_DOUBLE_EQ(TAnalysisImage::ObjectPerimeter(r.get()), c.perimeter) << c.w << "x" << c.h;
    }
    TQROIL empty(4, 4);
    // A plane with no set pixel sums nothing and gives 0.
    EXPECT_DOUBLE_EQ(TAnalysisImage::ObjectPerimeter(&empty), 0.0);
}

TEST(ObjectPerimeter, EqualsTheKernelSetSumOnRandomMasks)
{
    // A fixed seed makes the hundred random masks the same on every run.
    std::mt19937 rng(5);
    for (int round = 0; round < 100; ++round) {
        const int w = std::uniform_int_distribution<int>(1, 25)(rng), h = std::uniform_int_distribution<int>(1, 25)(rng);
        // fill out of 10 is the chance that a pixel is set, from 10% to 90%.
        const int fill = std::uniform_int_distribution<int>(1, 9)(rng);
        auto r = MaskOf(w, h, [&](int, int) { return std::uniform_int_distribution<int>(0, 9)(rng) < fill; });
        // The comparison is exact, so the two sums must agree bit for bit and not only to a
        // tolerance.
        ASSERT_EQ(TAnalysisImage::ObjectPerimeter(r.get()), PerimeterByKernel(r.get())) << round;
    }
}

TEST(MaskMargin, AddAndRemove)
{
    auto r = MaskOf(3, 2, [](int x, int y) { return x == y; });
    r->OffsetX = 9;
    // With margin 2 each side grows by 4, so 3 x 2 becomes 7 x 6. The offset becomes 0, as checked
    // next, rather than carrying over the 9.
    auto m = AddMaskMargin(r.get(), 2);
    EXPECT_EQ(m->Width, 7);
    EXPECT_EQ(m->Height, 6);
    EXPECT_EQ(m->OffsetX, 0);
    // Area(false) counts the two diagonal pixels (0,0) and (1,1). The margin moves (1,1) to (3,3).
    EXPECT_EQ(m->Area(false), 2);
    EXPECT_EQ(m->Mask[3][3], 1);
    TQROIL back(3, 2);
    // back is filled with 1 first, so the check below shows that RemoveMaskMargin also writes the
    // unset pixels.
    back.Mask.Fill(1);
    RemoveMaskMargin(m.get(), &back, 2);
    EXPECT_TRUE(back.Mask[0][0] && back.Mask[1][1] && !back.Mask[2][0] && !back.Mask[0][1]);
}

TEST(FeretDiameters, AxisAlignedRectangleAndSinglePixel)
{
    // ObjectOf computes the boundary that FeretDiameters projects.
    auto rect = ObjectOf(10, 3, [](int, int) { return true; });
    double lo, hi, ratio;
    EXPECT_TRUE(rect->Region->FeretDiameters(90, &lo, &hi, &ratio));
    // The tables are null after the call, so FeretDiameters leaves no angle tables on the region.
    EXPECT_EQ(rect->Region->CosTable, nullptr);
    EXPECT_EQ(rect->Region->SinTable, nullptr);
    // The narrowest width of a 10 x 3 block is its height, 3 pixels.
    EXPECT_DOUBLE_EQ(lo, 3.0);
    // The largest width by the projections of the boundary points, computed here directly.
    double expected = -1e39;
    const auto& b = rect->Region->Boundary;
    for (int i = 0; i < 90; ++i) {
        // Step i of 90 over a quarter turn. Each angle is also tried with a right angle added, so
        // the projections cover half a turn.
        const double s = i * (1.5707963267948966 / 90);
        for (double a : {s, s + 1.5707963267948966}) {
            double mn = 1e39, mx = -1e39;
            for (int k = 0; k < b.Count; ++k) {
                const double u = b.X[k] * std::cos(a) - b.Y[k] * std::sin(a);
                mn = std::min(mn, u);
                mx = std::max(mx, u);
            }
            // A width is the spread of the projected boundary pixel centres plus one pixel.
            expected = std::max(expected, 1.0 + mx - mn);
        }
    }
    EXPECT_NEAR(hi, expected, 1e-9);
    // For the block the widest direction runs between opposite corner pixel centres, 9 across and
    // 2 down, so about 1 + sqrt(85) ≈ 10.22. The tolerance allows for the finite angle steps.
    EXPECT_NEAR(hi, 1.0 + std::sqrt(81.0 + 4.0), 0.05);
    EXPECT_DOUBLE_EQ(ratio, lo / hi);

    auto pixel = ObjectOf(1, 1, [](int, int) { return true; });
    pixel->Region->FeretDiameters(90, &lo, &hi, &ratio);
    // A single pixel is one wide in every direction, so both diameters and their ratio are 1.
    EXPECT_DOUBLE_EQ(lo, 1.0);
    EXPECT_DOUBLE_EQ(hi, 1.0);
    EXPECT_DOUBLE_EQ(ratio, 1.0);

    TAnalysisData empty(4, 4);
    empty.FeretDiameters(90, &lo, &hi, &ratio);
    // With no boundary points the extremes keep their starting values: the minimum stays 1e39, and
    // the maximum and the ratio are -1e39.
    EXPECT_EQ(lo, 1e39);
    EXPECT_EQ(hi, -1e39);
    EXPECT_EQ(ratio, -1e39);
}

TEST(CircumCircle, DiscAndObjective)
{
    auto disc = MaskOf(21, 21, Disc(10, 10, 10));
    TCalcGeneralCircumCircle fit;
    double cx, cy, radius;
    // The disc's outermost pixel centres lie 10 from (10, 10), so the fitted radius is about 10.
    // Adding half a pixel gives the outer edge at 10.5.
    fit.Calc(disc.get(), &cx, &cy, &radius);
    EXPECT_NEAR(cx, 10.0, 0.05);
    EXPECT_NEAR(cy, 10.0, 0.05);
    EXPECT_NEAR(radius + 0.5, 10.5, 0.05);

    NRVec centre(2);
    // Outside a running Calc there is no contour to measure, and the objective returns -1.
    EXPECT_EQ(CircumCircleObjective(centre), -1.0);   // no fit running: no contour

    TQROIL empty(3, 3);
    fit.Calc(&empty, &cx, &cy, &radius);
    // A mask with no set pixel gives radius 0.
    EXPECT_EQ(radius, 0.0);
}

TEST(ConvexHull, LShapeFillsItsCorner)
{
    // An L shape made of the left column and the bottom row of a 3 x 3 box.
    auto l = MaskOf(3, 3, [](int x, int y) { return x == 0 || y == 2; });
    l->OffsetX = 7;
    l->OffsetY = 8;
    auto hull = TAnalysisImage::ConvexHullOfObject(l.get());
    EXPECT_EQ(hull->OffsetX, 7);
    EXPECT_EQ(hull->OffsetY, 8);
    // The hull is every pixel with x <= y, the triangle below the diagonal from (0,0) to (2,2). Of
    // these, (1,1) is the only pixel not already in the L.
    auto golden = MaskOf(3, 3, [](int x, int y) { return x <= y; });
    golden->OffsetX = 7;
    golden->OffsetY = 8;
    EXPECT_TRUE(Same(*hull, *golden));

    auto object = Measured(3, 3, [](int x, int y) { return x == 0 || y == 2; });
    // Because the L is not convex, each ratio falls on its far side of 1.
    EXPECT_LT(object->ConvexityRatio, 1.0);
    EXPECT_GT(object->RugosityCoefficient, 1.0);
    EXPECT_LT(object->Solidity, 1.0);
}

// True when every set pixel lies inside the closed outline or on one of its edges (even-odd rule).
bool OutlineHoldsMask(const TQROIL& region, const std::vector<std::pair<int, int>>& outline)
{
    // An empty outline is treated as holding any mask.
    if (outline.empty())
        return true;
    const auto holds = [&](int px, int py) {
        bool inside = false;
        // j trails i by one and starts at the last vertex, so every pair (j, i) is an edge,
        // including the closing edge from last to first.
        for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
            const auto [ax, ay] = outline[j];
            const auto [bx, by] = outline[i];
            // The cross product is taken in 64 bits so the product of two int differences cannot
            // overflow. Zero means the point lies on the edge's line.
            const std::int64_t cross = std::int64_t(bx - ax) * (py - ay) - std::int64_t(by - ay) * (px - ax);
            // A point on that line and within the edge's box lies on the edge itself, and counts
            // as inside at once.
            if (cross == 0 && px >= std::min(ax, bx) && px <= std::max(ax, bx) && py >= std::min(ay, by) &&
                py <= std::max(ay, by))
                return true;
            // The half-open test counts an edge only when it straddles the point's row. A vertex
            // on that row is then counted once for its two edges, and horizontal edges never reach
            // the division.
            if ((ay > py) != (by > py)) {
                const double xCross = ax + double(py - ay) * (bx - ax) / (by - ay);
                // Crossings are counted to the right of the point, and an odd count means inside.
                if (px < xCross)
                    inside = !inside;
            }
        }
        return inside;
    };
    // Every set pixel is tested, and the first one left outside ends the search with false.
    for (int x = 0; x < region.Width; ++x)
        for (int y = 0; y < region.Height; ++y)
            if (region.Mask[x][y] && !holds(x, y))
                return false;
    return true;
}

// The 8-connected component of the first set pixel in row order (the one the contour traces).
std::unique_ptr<TQROIL> FirstComponent(const TQROIL& region)
{
    auto out = std::make_unique<TQROIL>(region.Width, region.Height);
    std::vector<std::pair<int, int>> todo;
    // The outer loop runs over rows, so the seed is the leftmost set pixel of the topmost row.
    // Both loops stop once it is found.
    for (int y = 0; y < region.Height && todo.empty(); ++y)
        for (int x = 0; x < region.Width && todo.empty(); ++x)
            if (region.Mask[x][y])
                todo.emplace_back(x, y);
    while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        // Checks are made on popping, so neighbours that are outside the plane, unset or already
        // visited can be pushed freely and are dropped here. This is also what ends the search.
        if (x < 0 || y < 0 || x >= region.Width || y >= region.Height || !region.Mask[x][y] || out->Mask[x][y])
            continue;
        out->Mask[x][y] = 1;
        // All nine offsets are pushed, the pixel itself included, which is dropped on popping as
        // already marked.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                todo.emplace_back(x + dx, y + dy);
    }
    return out;
}

// Where the wrapping's outline holds every pixel, the hull is the wrapping's bit for bit; elsewhere the
// drawn outline is the convex hull of the contour and holds every pixel.
TEST(ConvexHull, KeepsTheWrappingWhereItHoldsEveryPixel)
{
    std::vector<std::unique_ptr<TQROIL>> shapes;
    // Discs of growing radius centred in a 53 x 53 plane.
    for (double r = 1.5; r <= 25; r += 0.75)
        shapes.push_back(MaskOf(53, 53, Disc(26, 26, r)));
    // A 50 x 9 bar turned through about half a turn in steps of 0.13 radians.
    for (double angle = 0; angle < 3.2; angle += 0.13)
        shapes.push_back(MaskOf(60, 60, TurnedRectangle(30, 30, 50, 9, angle)));
    for (int w = 2; w <= 6; ++w)
        shapes.push_back(MaskOf(w, 7, [](int, int) { return true; }));
    // Discs with a spur one pixel wide in each of eight directions, in their tight boxes.
    const int dx[8] = {1, 0, -1, 0, 1, 1, -1, -1}, dy[8] = {0, 1, 0, -1, 1, -1, 1, -1};
    for (int d = 0; d < 8; ++d)
        for (int length : {3, 6, 10}) {
            const Inside disc = Disc(20, 20, 8);
            const Inside f = [=](int x, int y) {
                for (int k = 0; k < length; ++k)
                    if (x == 20 + dx[d] * (9 + k) && y == 20 + dy[d] * (9 + k))
                        return true;
                return disc(x, y);
            };
            // FirstComponent leaves one 8-connected piece per shape. A diagonal spur starting 9
            // from the centre does not touch the disc of radius 8, so here only one of the two
            // drawn parts may remain.
            shapes.push_back(FirstComponent(*MaskOf(41, 41, f)));
        }
    std::mt19937 rng(17);
    // Even rounds add a union of discs and odd rounds a random scatter with 30% to 70% of pixels
    // set; both are reduced to their first component.
    for (int round = 0; round < 400; ++round) {
        if (round % 2 == 0) {
            shapes.push_back(FirstComponent(*RandomBlob(rng, 30)));
        } else {
            const int fill = std::uniform_int_distribution<int>(3, 7)(rng);
            shapes.push_back(FirstComponent(
                *MaskOf(15, 15, [&](int, int) { return std::uniform_int_distribution<int>(0, 9)(rng) < fill; })));
        }
    }
    int kept = 0, replaced = 0;
    for (size_t i = 0; i < shapes.size(); ++i) {
        const TQROIL* shape = shapes[i].get();
        // The outline drawn with false must hold every pixel of every shape.
        EXPECT_TRUE(OutlineHoldsMask(*shape, ConvexHullDetail::HullOutline(shape, false))) << i;
        auto wrapped = ConvexHullDetail::WrappedHull(shape);
        auto hull = TAnalysisImage::ConvexHullOfObject(shape);
        // When the outline drawn with true holds every pixel, the hull must equal the wrapping
        // exactly. Otherwise nothing is asserted about the two.
        if (OutlineHoldsMask(*shape, ConvexHullDetail::HullOutline(shape, true))) {
            ++kept;
            EXPECT_TRUE(Same(*wrapped, *hull)) << i;
        } else {
            ++replaced;
        }
    }
    // The lower bounds make sure both branches are taken often enough for each check to count.
    EXPECT_GT(kept, 50);
    EXPECT_GT(replaced, 5);
}

TEST(ConvexHull, ReproducersAreHeldByTheirOutline)
{
    struct Case {
        const char* name;
        int width, height;
        Inside inside;
        double convexity, solidity;   // 0: not checked
    };
    const Inside disc = Disc(8, 8, 8);
    // For each case the wrapping's outline leaves a pixel outside, as the first check in the loop
    // confirms. The expected ratios are pinned to four decimals.
    const std::vector<Case> cases = {
        {"disc with a spur", 17, 27, [=](int x, int y) { return disc(x, y) || (x == 8 && y > 16); }, 0.9778, 0.7348},
        {"open triangle", 15, 15, [](int x, int y) { return x == 0 || x == y; }, 0.5830, 0.2669},
        {"V", 3, 2, [](int x, int y) { return (x == 1) == (y == 1); }, 0.5547, 0.8235},
        {"thin arm out and back", 16, 21, [](int x, int y) { return x < 5 || y < 5 || (y == 20 && x < 16); }, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shape = MaskOf(c.width, c.height, c.inside);
        EXPECT_FALSE(OutlineHoldsMask(*shape, ConvexHullDetail::HullOutline(shape.get(), true)));
        // Even so, the outline drawn with false holds every pixel.
        EXPECT_TRUE(OutlineHoldsMask(*shape, ConvexHullDetail::HullOutline(shape.get(), false)));
        auto object = Measured(c.width, c.height, c.inside);
        if (c.convexity > 0) {
            // The tolerance 5e-5 is half a unit of the fourth decimal.
            EXPECT_NEAR(object->ConvexityRatio, c.convexity, 5e-5);
            EXPECT_NEAR(object->Solidity, c.solidity, 5e-5);
        }
        // In every case, including the unpinned one, the convexity stays at or below 1.
        EXPECT_LE(object->ConvexityRatio, 1.0);
    }
}

TEST(Features, SinglePixel)
{
    auto o = Measured(1, 1, [](int, int) { return true; });
    EXPECT_DOUBLE_EQ(o->Size, 1.0);
    EXPECT_DOUBLE_EQ(o->Perimeter, 4.0);
    // FormFactor is 4π times the area over the perimeter squared, stored as a float: 4π · 1 / 4² =
    // π/4 ≈ 0.785.
    EXPECT_FLOAT_EQ(o->FormFactor, static_cast<float>(12.566370614359172 / 16));
    EXPECT_DOUBLE_EQ(o->DiamFeretMin, 1.0);
    EXPECT_DOUBLE_EQ(o->DiamFeretMax, 1.0);
    EXPECT_DOUBLE_EQ(o->DiamFeretRatio, 1.0);
    // The inner circle of a single pixel has radius half a pixel, its Feret minimum halved.
    EXPECT_DOUBLE_EQ(o->RadiusInnerCircle, 0.5);
    EXPECT_NEAR(o->RadiusOuterCircle, 0.5, 1e-3);
    EXPECT_DOUBLE_EQ(o->ConvexityRatio, 1.0);
    EXPECT_DOUBLE_EQ(o->RugosityCoefficient, 1.0);
    EXPECT_DOUBLE_EQ(o->Solidity, 1.0);
    // The diameter from the perimeter is P / π, here 4 / π.
    EXPECT_DOUBLE_EQ(o->CircleDiameterFromPerimeter, 4 * 0.3183098861837907);
    EXPECT_DOUBLE_EQ(o->HortonCompactnessFactor, 1.0 / o->DegreeOfCircularity);
    EXPECT_FALSE(o->AtEdge);
}

TEST(Features, DigitalDiscsSquaresAndTurnedRectangles)
{
    for (double r : {5.0, 10.0, 20.0}) {
        // n = 2r + 1 pixels is the disc's bounding box, with the centre at (r, r).
        const int n = int(2 * r) + 1;
        auto o = Measured(n, n, Disc(r, r, r));
        SCOPED_TRACE(r);
        // The tolerance is half a pixel times the circumference, π r, since digitising moves the
        // edge by up to about half a pixel.
        EXPECT_NEAR(o->Size, kPi * r * r, 2 * kPi * r * 0.5);
        EXPECT_NEAR(o->DiamFeretMin, 2 * r + 1, 1.0);
        EXPECT_NEAR(o->DiamFeretMax, 2 * r + 1, 1.0);
        EXPECT_NEAR(o->RadiusOuterCircle, r + 0.5, 0.1);
        EXPECT_NEAR(o->RadiusInnerCircle, r + 0.5, 1.0);
        EXPECT_NEAR(o->CircleDiameterFromArea, 2 * r, 1.0);
        // The neighbour codes give a digital disc an outline about a fifth longer than its circle.
        EXPECT_NEAR(o->Perimeter / (2 * kPi * r), 1.2, 0.15);
        EXPECT_NEAR(o->FormFactor, 0.7, 0.1);
        // The exact match with the float of 4π · Size / Perimeter² shows how FormFactor is derived
        // from the measured values.
        EXPECT_DOUBLE_EQ(o->FormFactor, static_cast<float>(12.566370614359172 * o->Size / (o->Perimeter * o->Perimeter)));
        EXPECT_NEAR(o->RadiiRatio, 1.0, 0.1);
        // The hull's outline is drawn through truncated points, which adds a few pixels outside (on a
        // small disc whose wrapping cuts a pixel off, a closed outline all round).
        EXPECT_NEAR(o->ConvexityRatio, 1.0, 0.06);
        EXPECT_NEAR(o->Solidity, 1.0, 0.13);
        EXPECT_NEAR(o->TickelRatio, 1.0, 0.15);
    }
    {
        auto o = Measured(12, 12, [](int, int) { return true; });
        EXPECT_DOUBLE_EQ(o->Size, 144.0);
        EXPECT_DOUBLE_EQ(o->Perimeter, 4 * 2.0 + 40 * 1.0);   // corners 2, edge pixels 1
        EXPECT_DOUBLE_EQ(o->DiamFeretMin, 12.0);
        // The widest direction runs between opposite corner pixel centres, 11√2, plus one pixel.
        EXPECT_NEAR(o->DiamFeretMax, 1.0 + 11 * std::sqrt(2.0), 1e-9);
        EXPECT_DOUBLE_EQ(o->RadiusInnerCircle, 6.0);
        // The circle through the corner pixel centres has radius half that diagonal, with half a
        // pixel added.
        EXPECT_NEAR(o->RadiusOuterCircle, 11 * std::sqrt(2.0) / 2 + 0.5, 0.05);
        // ExtentRatio is the area over the product of the two Feret diameters: 144 / (12 · (1 +
        // 11√2)).
        EXPECT_DOUBLE_EQ(o->ExtentRatio, 144.0 / (12.0 * o->DiamFeretMax));
        EXPECT_DOUBLE_EQ(o->ConvexityRatio, 1.0);
        EXPECT_DOUBLE_EQ(o->Solidity, 1.0);
    }
    for (double angle : {0.3, 0.7, 1.1}) {
        SCOPED_TRACE(angle);
        // A 40 x 10 rectangle turned in a 60 x 60 plane. The narrow width is about 10 plus one
        // pixel, and the wide one is the diagonal plus one.
        auto o = Measured(60, 60, TurnedRectangle(30, 30, 40, 10, angle));
        EXPECT_NEAR(o->DiamFeretMin, 11.0, 1.5);
        EXPECT_NEAR(o->DiamFeretMax, std::hypot(40.0, 10.0) + 1, 1.5);
        EXPECT_NEAR(o->Size, 400.0, 25.0);
        EXPECT_NEAR(o->RadiusInnerCircle, 5.5, 1.0);
        EXPECT_NEAR(o->RadiusOuterCircle, std::hypot(20.0, 5.0) + 0.5, 1.0);
        EXPECT_NEAR(o->Solidity, 1.0, 0.15);
        EXPECT_NEAR(o->ConvexityRatio, 1.0, 0.06);
    }
}

TEST(Features, InnerCircleIsLimitedByTheNarrowestWidth)
{
    auto bar = Measured(20, 3, [](int, int) { return true; });
    EXPECT_DOUBLE_EQ(bar->DiamFeretMin, 3.0);
    // The inner radius is half the narrowest width, 3 / 2, however long the bar is.
    EXPECT_DOUBLE_EQ(bar->RadiusInnerCircle, 1.5);
    // ModificationRatio is that inner radius over the Feret maximum.
    EXPECT_DOUBLE_EQ(bar->ModificationRatio, 1.5 / bar->DiamFeretMax);
}

TEST(Features, FormFactorAboveOneIsStoredAsOne)
{
    // 4π · 100 / 30² ≈ 1.40 exceeds 1 and is stored as 1.
    EXPECT_EQ(FormFactorOf(100.0, 30.0), 1.0f);
    EXPECT_EQ(FormFactorOf(1.0, 4.0), static_cast<float>(12.566370614359172 / 16));
    // Area and perimeter both 4π give exactly 4π · 4π / (4π)² = 1, the boundary case, which is
    // stored unchanged.
    EXPECT_EQ(FormFactorOf(12.566370614359172, 12.566370614359172), 1.0f);
}

TEST(Features, AtEdgeWhenAPixelLiesOnTheEdgePlane)
{
    // The edge plane and the edge marks both mark the whole top row y = 0 of a 50 x 50 picture.
    TAnalysisData edge(50, 50);
    TEdgeMarks marks(50, 50);
    for (int x = 0; x < 50; ++x) {
        edge.Mask[x][0] = 1;
        marks.Set(x, 0);
    }
    // A 5 x 5 block placed at (10, 10) never reaches row 0, so neither form of edge information
    // marks it.
    auto inner = ObjectOf(5, 5, [](int, int) { return true; }, 10, 10);
    TAnalysisImage::MeasureResultObject(inner.get(), &edge);
    EXPECT_FALSE(inner->AtEdge);
    TAnalysisImage::MeasureResultObject(inner.get(), &marks);
    EXPECT_FALSE(inner->AtEdge);
    // A cross at offset (10, -2). Its horizontal arm, local row 2, lies on picture row 0, and its
    // vertical arm starts two rows above the picture.
    auto touching = ObjectOf(5, 5, [](int x, int y) { return x == 2 || y == 2; }, 10, -2);
    TAnalysisImage::MeasureResultObject(touching.get(), &edge);
    EXPECT_TRUE(touching->AtEdge);
    // The flag is cleared so that the second measurement must set it by itself.
    touching->AtEdge = false;
    TAnalysisImage::MeasureResultObject(touching.get(), &marks);
    EXPECT_TRUE(touching->AtEdge);
}

// The edge marks (one bit per pixel) against the edge plane they replace in the analysis: random
// borders (also of sizes whose bits do not fill whole words, and points outside the picture) and
// random objects, partly outside the picture, give the same edge flag and the same features.
TEST(Features, EdgeMarksMeasureAsTheEdgePlane)
{
    std::mt19937 rng(21);
    for (int round = 0; round < 40; ++round) {
        // Picture sizes run from 1 to 70, including widths whose bits do not fill whole words.
        const int w = 1 + int(rng() % 70), h = 1 + int(rng() % 70);
        TAnalysisData edge(w, h);
        TEdgeMarks marks(w, h);
        const int points = int(rng() % 60);
        for (int k = 0; k < points; ++k) {
            // Points may fall up to three pixels outside the picture. marks.Set is given every
            // one, but only those inside go into the plane.
            const int x = int(rng() % (w + 6)) - 3, y = int(rng() % (h + 6)) - 3;
            marks.Set(x, y);
            if (x >= 0 && x < w && y >= 0 && y < h)
                edge.Mask[x][y] = 1;
        }
        // Every point of the picture and a two-pixel ring around it must test as it is in the
        // plane, so points outside never test as marked.
        for (int x = -2; x < w + 2; ++x)
            for (int y = -2; y < h + 2; ++y)
                ASSERT_EQ(marks.Test(x, y), x >= 0 && x < w && y >= 0 && y < h && edge.Mask[x][y] != 0);
        for (int o = 0; o < 5; ++o) {
            const int ow = 1 + int(rng() % 12), oh = 1 + int(rng() % 12);
            const unsigned seed = rng();
            // Pixel (0,0) is always set so no object is empty; every other pixel takes two bits of
            // the seed chosen by its position.
            const Inside inside = [seed](int x, int y) { return (x == 0 && y == 0) || ((seed >> ((x * 7 + y * 3) % 29)) & 3) != 0; };
            // Offsets run from -8 up to the size plus one, so objects may hang off any side or lie
            // wholly outside.
            const int ox = int(rng() % (w + 10)) - 8, oy = int(rng() % (h + 10)) - 8;
            // Two identical objects, one measured against each form of edge information.
            auto byPlane = ObjectOf(ow, oh, inside, ox, oy);
            auto byMarks = ObjectOf(ow, oh, inside, ox, oy);
            TAnalysisImage::MeasureResultObject(byPlane.get(), &edge);
            TAnalysisImage::MeasureResultObject(byMarks.get(), &marks);
            // Besides the edge flag, size, perimeter and solidity must match exactly.
            ASSERT_EQ(byMarks->AtEdge, byPlane->AtEdge) << round << " " << o;
            ASSERT_EQ(byMarks->Size, byPlane->Size);
            ASSERT_EQ(byMarks->Perimeter, byPlane->Perimeter);
            ASSERT_EQ(byMarks->Solidity, byPlane->Solidity);
        }
    }
}

}  // namespace
