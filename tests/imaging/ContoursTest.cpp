// Contour tracing, kernels and kernel sets, and the kernel set applied to an integer region.
#include "imaging/Qedge.h"
#include "imaging/Qfilter.h"
#include "imaging/Qfilterset.h"
#include "imaging/Qroii.h"
#include "imaging/Qroil.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<int, int>>;

TQROIL MaskOf(const std::vector<std::string>& rows)
{
    const int height = int(rows.size());
    const int width = height ? int(rows[0].size()) : 0;
    TQROIL mask(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask.Mask[x][y] = rows[size_t(y)][size_t(x)] == '1' ? 1 : 0;
    return mask;
}

Points PointsOf(const TQListPoint& list)
{
    Points points;
    for (int i = 0; i < list.Count(); ++i)
        points.emplace_back(list.Items(i)->X, list.Items(i)->Y);
    return points;
}

Points Trace(const std::vector<std::string>& rows, char connectivity)
{
    TQROIL mask = MaskOf(rows);
    TQEdge edge;
    EXPECT_TRUE(edge.TraceContour(&mask, connectivity));
    return PointsOf(edge);
}

// A 3 x 3 kernel from its rows (y top to bottom), element (x, y) = rows[y][x].
std::unique_ptr<TQFilter> KernelOf(const std::vector<std::vector<int>>& rows)
{
    const int size = int(rows.size());
    auto kernel = std::make_unique<TQFilter>(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            kernel->Kernel[x][y] = rows[size_t(y)][size_t(x)];
    return kernel;
}

std::vector<std::vector<int>> RowsOf(const TQFilter& kernel)
{
    std::vector<std::vector<int>> rows(size_t(kernel.Size), std::vector<int>(size_t(kernel.Size)));
    for (int y = 0; y < kernel.Size; ++y)
        for (int x = 0; x < kernel.Size; ++x)
            rows[size_t(y)][size_t(x)] = kernel.Kernel[x][y];
    return rows;
}

}  // namespace

TEST(Contours, WorkedOrders)
{
    const Points square = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}};
    EXPECT_EQ(Trace({"111", "111", "111"}, 1), square);
    EXPECT_EQ(Trace({"111", "111", "111"}, 0), square);

    // A U open at the top: the trace runs into the notch and back along its inner side.
    EXPECT_EQ(Trace({"1.1", "1.1", "111"}, 1),
              (Points{{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {2, 1}, {1, 2}, {0, 1}}));

    // The start is the first set element in row order, whatever lies further left below it.
    EXPECT_EQ(Trace({"..1", ".11"}, 1), (Points{{2, 0}, {1, 1}, {2, 1}}));

    struct Case {
        std::vector<std::string> rows;
        char connectivity;
        Points expected;
    };
    const Case cases[] = {
        {{"..", ".."}, 1, {}},
        {{"...", ".1.", "..."}, 1, {{1, 1}}},
        {{"...", ".1.", "..."}, 0, {{1, 1}}},
        {{"1.", ".1"}, 1, {{0, 0}, {1, 1}}},
        {{"1.", ".1"}, 0, {{0, 0}}},
        // only the component of the start is traced
        {{"1..1", "1..1"}, 1, {{0, 0}, {0, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Trace(c.rows, c.connectivity), c.expected) << c.rows[0] << " conn " << int(c.connectivity);

    // Tracing again replaces the old points; another connectivity is refused with an empty list.
    TQROIL mask = MaskOf({"11"});
    TQEdge edge;
    edge.TraceContour(&mask, 1);
    edge.TraceContour(&mask, 1);
    EXPECT_EQ(PointsOf(edge), (Points{{0, 0}, {1, 0}}));
    EXPECT_EQ(edge.Items(0)->Colour, 0xFF0000);
    EXPECT_FALSE(edge.TraceContour(&mask, 2));
    EXPECT_EQ(edge.Count(), 0);

    EXPECT_EQ(TQEdge::NextDirection(7, 1), 0);
    EXPECT_EQ(TQEdge::NextDirection(3, 0), 0);
    EXPECT_EQ(TQEdge::NextDirection(2, 0), 3);
    EXPECT_EQ(TQEdge::NextDirection(2, 2), -1);
    EXPECT_EQ(TQEdge::NextDirection(2, -1), -1);
}

// On random masks every trace ends, and its points are boundary elements of the start's component,
// each a neighbour of the one before (and the last of the start), the start occurring once.
TEST(Contours, RandomMasksGiveClosedBoundaries)
{
    std::mt19937 random(5);
    for (int round = 0; round < 400; ++round) {
        const int w = 1 + int(random() % 9), h = 1 + int(random() % 9);
        TQROIL mask(w, h);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                mask.Mask[x][y] = random() % 3 != 0 ? 1 : 0;
        for (char connectivity : {char(0), char(1)}) {
            TQEdge edge;
            ASSERT_TRUE(edge.TraceContour(&mask, connectivity));
            const Points points = PointsOf(edge);
            if (mask.Area(false) == 0) {
                EXPECT_TRUE(points.empty());
                continue;
            }
            ASSERT_FALSE(points.empty());
            const auto set = [&](int x, int y) { return x >= 0 && x < w && y >= 0 && y < h && mask.Mask[x][y]; };
            const auto neighbours = [&](std::pair<int, int> a, std::pair<int, int> b) {
                const int dx = std::abs(a.first - b.first), dy = std::abs(a.second - b.second);
                return connectivity == 1 ? std::max(dx, dy) == 1 : dx + dy == 1;
            };
            int starts = 0;
            for (size_t i = 0; i < points.size(); ++i) {
                const auto [x, y] = points[i];
                ASSERT_TRUE(set(x, y));
                // a boundary element has an unset neighbour (or lies on the frame): a 4-neighbour for
                // connectivity 1, an 8-neighbour for connectivity 0
                bool open = !set(x - 1, y) || !set(x + 1, y) || !set(x, y - 1) || !set(x, y + 1);
                if (connectivity == 0)
                    open = open || !set(x - 1, y - 1) || !set(x + 1, y - 1) || !set(x - 1, y + 1) || !set(x + 1, y + 1);
                EXPECT_TRUE(open);
                starts += points[i] == points[0];
                // the walk may pass through the start again, which is not appended a second time
                const auto next = points[(i + 1) % points.size()];
                if (points.size() > 1) {
                    EXPECT_TRUE(neighbours(points[i], next) ||
                                (neighbours(points[i], points[0]) && neighbours(points[0], next)))
                        << "conn " << int(connectivity) << " at " << x << "," << y;
                }
            }
            EXPECT_EQ(starts, 1);
        }
    }
}

TEST(Kernels, IdsCopiesAndTransformations)
{
    TQFilter a(3);
    EXPECT_EQ(a.Id + 1, TQFilter::NextId());
    EXPECT_EQ(a.Kernel[2][2], 0);
    EXPECT_EQ(a.Direction, nullptr);
    a.Kernel[2][1] = 5;
    a.ComputeDirection();

    TQFilter b(a);
    EXPECT_EQ(b.Id, a.Id + 1);
    EXPECT_TRUE(b.Equal(&a));
    ASSERT_NE(b.Direction, nullptr);
    EXPECT_NE(b.Direction.get(), a.Direction.get());
    EXPECT_EQ(b.Direction->Count(), 2);

    // The right-hand cell goes to the top by a quarter turn, to the bottom by three quarters.
    TQFilter turned(a);
    turned.Rotate90or270(90);
    EXPECT_EQ(turned.Kernel[1][0], 5);
    turned.Rotate90or270(-90);   // taken as 270
    EXPECT_TRUE(turned.Equal(&a));
    turned.Rotate90or270(45);    // not a quarter turn: nothing
    EXPECT_TRUE(turned.Equal(&a));

    // Compositions on a kernel of distinct values.
    auto k = KernelOf({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    TQFilter half(*k), quarters(*k), mirrored(*k);
    half.Rotate180();
    EXPECT_EQ(RowsOf(half), (std::vector<std::vector<int>>{{9, 8, 7}, {6, 5, 4}, {3, 2, 1}}));
    quarters.Rotate90or270(90);
    EXPECT_EQ(RowsOf(quarters), (std::vector<std::vector<int>>{{3, 6, 9}, {2, 5, 8}, {1, 4, 7}}));
    quarters.Rotate90or270(90);
    EXPECT_TRUE(quarters.Equal(&half));
    mirrored.Mirror();
    EXPECT_EQ(RowsOf(mirrored), (std::vector<std::vector<int>>{{7, 8, 9}, {4, 5, 6}, {1, 2, 3}}));

    // Equality, negation, sizes.
    auto negated = KernelOf({{-1, -2, -3}, {-4, -5, -6}, {-7, -8, -9}});
    EXPECT_FALSE(k->Equal(negated.get()));
    EXPECT_TRUE(k->EqualNegated(negated.get()));
    EXPECT_TRUE(k->Equivalent(negated.get()));
    EXPECT_FALSE(k->Equivalent(&half));
    TQFilter zero3(3), zero5(5);
    EXPECT_TRUE(zero3.Equivalent(&zero3));
    EXPECT_FALSE(zero3.Equivalent(&zero5));
    EXPECT_FALSE(zero3.Equal(&zero5));
}

TEST(Kernels, ComputeDirection)
{
    struct Case {
        std::vector<std::vector<int>> rows;
        Points expected;
    };
    const Case cases[] = {
        {{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {{1, 0}, {-1, 0}}},    // right-hand column
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 1}, {1, -1}}},   // main diagonal
        {{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, {{1, 1}, {-1, -1}}},   // other diagonal
        {{{1, 1, 1}, {0, 0, 0}, {-1, -1, -1}}, {{0, 1}, {0, -1}}}, // top row (negative cells ignored)
        {{{0, 0, 0}, {0, 0, 0}, {-1, 0, 0}}, {}},                   // nothing positive: empty list
    };
    for (const Case& c : cases) {
        auto kernel = KernelOf(c.rows);
        kernel->ComputeDirection();
        ASSERT_NE(kernel->Direction, nullptr);
        EXPECT_EQ(PointsOf(*kernel->Direction), c.expected);
    }
    // A new computation replaces the old list.
    auto kernel = KernelOf({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    kernel->ComputeDirection();
    kernel->Kernel[2][0] = kernel->Kernel[2][1] = kernel->Kernel[2][2] = 0;
    kernel->Kernel[0][0] = kernel->Kernel[1][1] = kernel->Kernel[2][2] = 1;
    kernel->ComputeDirection();
    EXPECT_EQ(PointsOf(*kernel->Direction), (Points{{-1, 1}, {1, -1}}));
}

TEST(KernelSets, BuildOrderAndDuplicates)
{
    // One cell right of the centre: four distinct turns.
    auto right = KernelOf({{0, 0, 0}, {0, 0, 1}, {0, 0, 0}});
    const int first = TQFilter::NextId();
    TQFilterSet set;
    set.Build(right.get(), 0, false);
    ASSERT_EQ(set.Count(), 4);
    const std::pair<int, int> cells[] = {{2, 1}, {1, 0}, {0, 1}, {1, 2}};   // kernel, 90, 180, 270
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(set.Items(i)->Id, first + i);
        EXPECT_EQ(set.Items(i)->Kernel[cells[i].first][cells[i].second], 1);
        ASSERT_NE(set.Items(i)->Direction, nullptr);
        EXPECT_EQ(set.Items(i)->Direction->Count(), 2);
    }
    EXPECT_EQ(right->Id, first - 1);   // the caller's kernel is untouched
    EXPECT_EQ(right->Direction, nullptr);

    // With mirror: this kernel is its own mirror image, so of every equal pair the mirrored (later)
    // copies stay, with their later Ids.
    TQFilterSet mirrored;
    const int next = TQFilter::NextId();
    mirrored.Build(right.get(), 0, true);
    ASSERT_EQ(mirrored.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mirrored.Items(i)->Id, next + 4 + i);
        EXPECT_EQ(mirrored.Items(i)->Kernel[cells[i].first][cells[i].second], 1);
    }

    // Symmetric under a quarter turn: one kernel stays (the last copy).
    auto ring = KernelOf({{1, 1, 1}, {1, 0, 1}, {1, 1, 1}});
    TQFilterSet one;
    const int ringFirst = TQFilter::NextId();
    one.Build(ring.get(), 0, false);
    ASSERT_EQ(one.Count(), 1);
    EXPECT_EQ(one.Items(0)->Id, ringFirst + 3);

    // A half turn that gives the negation counts as a duplicate: the turned copy stays.
    auto edge = KernelOf({{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}});
    TQFilterSet halves;
    const int edgeFirst = TQFilter::NextId();
    halves.Build(edge.get(), 1, false);
    ASSERT_EQ(halves.Count(), 1);
    EXPECT_EQ(halves.Items(0)->Id, edgeFirst + 1);
    EXPECT_EQ(halves.Items(0)->Kernel[0][1], 2);
    EXPECT_EQ(PointsOf(*halves.Items(0)->Direction), (Points{{1, 0}, {-1, 0}}));

    // The perimeter measure's use: mode 2 without mirror keeps the kernel alone.
    TQFilterSet single;
    single.Build(right.get(), 2, false);
    ASSERT_EQ(single.Count(), 1);
    EXPECT_TRUE(single.Items(0)->Equal(right.get()));

    // Delete, Clear, index errors.
    set.Delete(0);
    EXPECT_EQ(set.Count(), 3);
    EXPECT_EQ(set.Items(0)->Id, first + 1);
    EXPECT_THROW(set.Items(3), std::out_of_range);
    EXPECT_THROW(set.Delete(-1), std::out_of_range);
    set.Clear();
    EXPECT_EQ(set.Count(), 0);
}

namespace {

// A 0/1 integer region from rows, values equal to the mask.
TQROII BinaryRegion(const std::vector<std::string>& rows)
{
    const int height = int(rows.size()), width = int(rows[0].size());
    TQROII region(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            region.Mask[x][y] = region.Values[x][y] = rows[size_t(y)][size_t(x)] == '1' ? 1 : 0;
    return region;
}

}  // namespace

// The perimeter code: weights 1 .. 128 on the eight neighbours, 0 at the centre; every set element
// gets the sum of the weights of its set neighbours (neighbours outside the region count as unset).
TEST(KernelSets, ApplyFilterSetGivesNeighbourCodes)
{
    const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    const int dy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    TQFilter kernel(3);
    for (int k = 0; k < 8; ++k)
        kernel.Kernel[dx[k] + 1][dy[k] + 1] = 1 << k;
    TQFilterSet set;
    set.Build(&kernel, 2, false);
    ASSERT_EQ(set.Count(), 1);

    std::mt19937 random(11);
    for (int round = 0; round < 30; ++round) {
        const int w = 1 + int(random() % 8), h = 1 + int(random() % 8);
        TQROII region(w, h);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                region.Mask[x][y] = region.Values[x][y] = random() % 2;
        TQROII before(region);
        TQROII winner(w, h);
        winner.Fill(1);
        ASSERT_TRUE(region.ApplyFilterSet(&set, &winner));
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) {
                int code = 0;
                for (int k = 0; k < 8; ++k) {
                    const int nx = x + dx[k], ny = y + dy[k];
                    if (nx >= 0 && nx < w && ny >= 0 && ny < h && before.Values[nx][ny])
                        code += 1 << k;
                }
                if (!before.Mask[x][y]) {
                    EXPECT_EQ(region.Values[x][y], 0);
                    EXPECT_EQ(winner.Mask[x][y], 0);
                    continue;
                }
                EXPECT_EQ(region.Values[x][y], code);
                EXPECT_EQ(region.Mask[x][y], 1);
                // the kernel wins where the code is not 0
                EXPECT_EQ(winner.Mask[x][y], code != 0 ? 1 : 0);
                if (code != 0) {
                    EXPECT_EQ(winner.Values[x][y], set.Items(0)->Id);
                }
            }
        }
    }
}

TEST(KernelSets, ApplyFilterSetTiesUnsetElementsAndRefusals)
{
    // Two kernels: right neighbour and (turned) left neighbour. The middle of "111" answers 1 to
    // both: the first kernel wins the tie.
    TQFilter right(3);
    right.Kernel[2][1] = 1;
    TQFilterSet set;
    set.Build(&right, 1, false);
    ASSERT_EQ(set.Count(), 2);
    TQROII region = BinaryRegion({"111.1"});
    region.Values[3][0] = 7;   // unset, but its value is still read by neighbours and kept
    TQROII winner(5, 1);
    ASSERT_TRUE(region.ApplyFilterSet(&set, &winner));
    EXPECT_EQ(region.Values[0][0], 1);
    EXPECT_EQ(region.Values[1][0], 1);
    EXPECT_EQ(region.Values[2][0], 7);   // the right neighbour's 7 beats the left one's 1
    EXPECT_EQ(region.Values[3][0], 7);
    EXPECT_EQ(region.Values[4][0], 7);
    const int idRight = set.Items(0)->Id, idLeft = set.Items(1)->Id;
    EXPECT_EQ(winner.Values[0][0], idRight);
    EXPECT_EQ(winner.Values[1][0], idRight);
    EXPECT_EQ(winner.Values[2][0], idRight);
    EXPECT_EQ(winner.Values[4][0], idLeft);
    EXPECT_EQ(winner.Mask[3][0], 0);

    // Without a winner region; a winner of another size or no set is refused before any change.
    TQROII plain = BinaryRegion({"11"});
    EXPECT_TRUE(plain.ApplyFilterSet(&set, nullptr));
    EXPECT_EQ(plain.Values[0][0], 1);
    TQROII unchanged = BinaryRegion({"11"});
    TQROII small(1, 1);
    small.Mask[0][0] = 1;
    EXPECT_FALSE(unchanged.ApplyFilterSet(&set, &small));
    EXPECT_FALSE(unchanged.ApplyFilterSet(nullptr, nullptr));
    EXPECT_EQ(unchanged.Values[0][0], 1);
    EXPECT_EQ(small.Mask[0][0], 1);
}
