// Distance maps, the pixel sort and its tie order, the watershed by immersion, the grouping of labels
// into regions and both split variants.
#include "analysis/Watershed.h"
#include "platform/Services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pixels = std::set<std::pair<int, int>>;

// A mask region of the given size and offset whose pixels satisfy inside(x, y) (region coordinates).
std::unique_ptr<TQROIL> MaskOf(int width, int height, const std::function<bool(int, int)>& inside, int ox = 0,
                               int oy = 0)
{
    // Mask is indexed [x][y], with x across the width, so the loops run x outermost. The offsets
    // place the region in picture coordinates, which PixelsOf adds back.
    auto r = std::make_unique<TQROIL>(width, height);
    r->OffsetX = ox;
    r->OffsetY = oy;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            r->Mask[x][y] = inside(x, y) ? 1 : 0;
    return r;
}

bool InDisc(int x, int y, double cx, double cy, double r)
{
    // Compares squared distances, so pixels exactly on the radius count as inside.
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// The set pixels of a region in picture coordinates.
Pixels PixelsOf(const TQROIL& r)
{
    Pixels out;
    for (int x = 0; x < r.Width; ++x)
        for (int y = 0; y < r.Height; ++y)
            if (r.Mask[x][y])
                out.emplace(x + r.OffsetX, y + r.OffsetY);
    return out;
}

// The parts of a split as pixel sets; fails when two parts share a pixel.
std::vector<Pixels> PartsOf(const TQListTemplate<TQROIL>& parts)
{
    std::vector<Pixels> out;
    // all gathers every pixel seen so far. insert returning false flags a pixel already taken by
    // an earlier part.
    Pixels all;
    for (int i = 0; i < parts.Count(); ++i) {
        out.push_back(PixelsOf(*parts.Items(i)));
        for (const auto& p : out.back())
            EXPECT_TRUE(all.insert(p).second) << "pixel in two parts";
    }
    return out;
}

// The sort as first written: both sides of every partition sorted by recursion, left first.
void RecursiveQuickSortKeys(double* k, int* index, int lo, int hi)
{
    // Hoare partition around the middle key. Keys and index move together, so index ends up
    // recording which original position lands where. Equal keys can change their relative order.
    int i = lo, j = hi;
    // The pivot key is copied before the swaps can move its slot.
    const double pivot = k[(lo + hi) / 2];
    do {
        while (k[i] < pivot)
            ++i;
        while (k[j] > pivot)
            --j;
        if (i <= j) {
            std::swap(k[i], k[j]);
            std::swap(index[i], index[j]);
            ++i;
            --j;
        }
    } while (i <= j);
    // The left side is sorted first, then the right. SortPixelList is expected to give this same
    // order even among equal keys, so this order of recursion decides the tie result.
    if (j > lo)
        RecursiveQuickSortKeys(k, index, lo, j);
    if (i < hi)
        RecursiveQuickSortKeys(k, index, i, hi);
}

std::vector<int> Order(const std::vector<TQPixel>& list)
{
    // In these tests X carries each pixel's original position, so the list of X values is the
    // order the sort produced.
    std::vector<int> out;
    for (const auto& p : list)
        out.push_back(p.X);
    return out;
}

TEST(PixelSort, EqualKeysKeepTheOrderOfThePartition)
{
    std::vector<TQPixel> list;
    const int keys[] = {2, 1, 2, 1, 2};
    for (int i = 0; i < 5; ++i)
        list.push_back(TQPixel{keys[i], i, 0});
    SortPixelList(list);
    // Trace: pivot 2 swaps positions 0 and 4, then 2 and 3, giving the index order 4, 1, 3, 2, 0.
    // Sorting the left three around key 1 swaps their ends to give 3, 1, 4, and the right two swap
    // to 0, 2. The result is 3, 1, 4, 0, 2.
    EXPECT_EQ(Order(list), (std::vector<int>{3, 1, 4, 0, 2}));

    std::vector<TQPixel> empty;
    SortPixelList(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(PixelSort, MatchesTheRecursiveSortOnRandomKeys)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        // Up to 400 keys drawn from at most 25 values force many ties, which is where an unstable
        // sort's order shows.
        const int n = std::uniform_int_distribution<int>(1, 400)(rng);
        const int range = std::uniform_int_distribution<int>(1, 12)(rng);
        std::vector<TQPixel> list;
        std::vector<double> k;
        std::vector<int> index;
        for (int i = 0; i < n; ++i) {
            const int key = std::uniform_int_distribution<int>(-range, range)(rng);
            list.push_back(TQPixel{key, i, 0});
            k.push_back(key);
            index.push_back(i);
        }
        // n is at least 1, so hi = n - 1 is a valid index.
        RecursiveQuickSortKeys(k.data(), index.data(), 0, n - 1);
        SortPixelList(list);
        ASSERT_EQ(Order(list), index) << "round " << round;
    }
}

TEST(PixelQueue, FirstInFirstOut)
{
    TQPixelQueue queue;
    EXPECT_TRUE(QueueIsEmpty(queue));
    // The three arguments go to Value, X and Y in that order, as the pops below read them back.
    QueuePush(queue, 1, 2, 3);
    QueuePush(queue, 4, 5, 6);
    // Pops come out in push order even when a push falls between pops: first Value 1, then X 5,
    // then Y 9.
    EXPECT_EQ(QueuePop(queue).Value, 1);
    QueuePush(queue, 7, 8, 9);
    EXPECT_EQ(QueuePop(queue).X, 5);
    EXPECT_EQ(QueuePop(queue).Y, 9);
    EXPECT_TRUE(QueueIsEmpty(queue));

    TQROII labels(3, 3);
    labels.Values.Fill(WatershedLabel::Init);
    EXPECT_FALSE(HasLabelledNeighbour(&labels, 1, 1));
    labels.Values[2][2] = WatershedLabel::Wshed;
    // A watershed mark counts as labelled, and so does a diagonal neighbour. (2, 2) is next to (1,
    // 1) but two steps from (0, 0).
    EXPECT_TRUE(HasLabelledNeighbour(&labels, 1, 1));
    EXPECT_FALSE(HasLabelledNeighbour(&labels, 0, 0));
}

TEST(DistanceMap, KnownDistances)
{
    auto pixel = MaskOf(1, 1, [](int, int) { return true; });
    // A set pixel's distance is measured to the nearest position outside the mask. A lone pixel,
    // whose neighbours all lie outside, therefore gets 1.
    EXPECT_DOUBLE_EQ(DistanceMap(pixel.get(), 0, 1)->Values[0][0], 1.0);

    auto block3 = MaskOf(3, 3, [](int, int) { return true; }, 4, 5);
    auto d3 = DistanceMap(block3.get(), 0, 1);
    // In a 3 x 3 block the centre is two steps from outside and a corner is one step.
    EXPECT_DOUBLE_EQ(d3->Values[1][1], 2.0);
    EXPECT_DOUBLE_EQ(d3->Values[0][0], 1.0);
    EXPECT_EQ(d3->OffsetX, 4);
    EXPECT_EQ(d3->OffsetY, 5);

    auto block5 = MaskOf(5, 5, [](int, int) { return true; });
    // Kinds 1 and 2 agree at the centre of a 5 x 5 block: three steps either way.
    EXPECT_DOUBLE_EQ(DistanceMap(block5.get(), 1, 0)->Values[2][2], 3.0);
    EXPECT_DOUBLE_EQ(DistanceMap(block5.get(), 2, 0)->Values[2][2], 3.0);

    // A hole: its neighbours are at distance 1; diagonal steps cost sqrt(2) in the Euclidean kind.
    auto ring = MaskOf(7, 7, [](int x, int y) { return !(x == 3 && y == 3); });
    auto dr = DistanceMap(ring.get(), 0, 1);
    EXPECT_DOUBLE_EQ(dr->Values[3][3], 0.0);
    EXPECT_DOUBLE_EQ(dr->Values[3][2], 1.0);
    EXPECT_DOUBLE_EQ(dr->Values[2][2], std::sqrt(2.0));
    EXPECT_EQ(dr->Mask[3][3], 0);
}

TEST(DistanceMap, ChamferKindsAreTheExactCityBlockAndChessboardDistances)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 30; ++round) {
        // Sizes from 1 x 1 upward include single rows and columns, and regions with no set pixel.
        const int w = std::uniform_int_distribution<int>(1, 14)(rng), h = std::uniform_int_distribution<int>(1, 14)(rng);
        // About one pixel in six is cleared, leaving holes inside the region.
        auto region = MaskOf(w, h, [&](int, int) { return std::uniform_int_distribution<int>(0, 5)(rng) > 0; });
        for (char kind : {char(1), char(2)}) {
            auto d = DistanceMap(region.get(), kind, 0);
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y) {
                    double expected = 0;
                    if (region->Mask[x][y]) {
                        expected = 1e9;
                        // Positions from -1 to w and from -1 to h include the frame just outside
                        // the region. Every set pixel therefore has an outside position to measure
                        // to, and the 1e9 start is always replaced.
                        for (int nx = -1; nx <= w; ++nx)
                            for (int ny = -1; ny <= h; ++ny) {
                                const bool outside = nx < 0 || nx >= w || ny < 0 || ny >= h || !region->Mask[nx][ny];
                                if (!outside)
                                    continue;
                                const int dx = std::abs(nx - x), dy = std::abs(ny - y);
                                // Kind 1 is expected to give dx + dy, and kind 2 max(dx, dy), to
                                // the nearest outside position. Cleared pixels expect 0.
                                expected = std::min(expected, double(kind == 1 ? dx + dy : std::max(dx, dy)));
                            }
                    }
                    ASSERT_DOUBLE_EQ(d->Values[x][y], expected) << int(kind) << " at " << x << "," << y;
                }
        }
    }
}

TEST(CapDistancePercentile, CapsFromTheIndexOfThePercentile)
{
    auto region = MaskOf(10, 1, [](int, int) { return true; });
    // Each case gets a fresh map because the cap changes the map in place.
    const auto fresh = [&] {
        auto d = std::make_unique<TQROID>(10, 1);
        for (int x = 0; x < 10; ++x) {
            d->Mask[x][0] = 1;
            d->Values[x][0] = x + 0.5;   // keys 0 .. 9
        }
        return d;
    };
    auto d = fresh();
    CapDistancePercentile(d.get(), 0.5);   // k = 5: the keys 5 .. 9 become 5, the lower keep fractions
    for (int x = 0; x < 10; ++x)
        EXPECT_DOUBLE_EQ(d->Values[x][0], x < 5 ? x + 0.5 : 5.0) << x;

    // A percentile of 1, any value above it, and NaN each leave all ten values as they were.
    for (double p : {1.0, 7.0, std::nan("")}) {
        auto same = fresh();
        CapDistancePercentile(same.get(), p);
        for (int x = 0; x < 10; ++x)
            EXPECT_DOUBLE_EQ(same->Values[x][0], x + 0.5) << p;
    }
    auto low = fresh();
    CapDistancePercentile(low.get(), -3.0);   // taken as 0: everything becomes the smallest key
    for (int x = 0; x < 10; ++x)
        EXPECT_DOUBLE_EQ(low->Values[x][0], 0.0);
}

TEST(LabelsToRegions, OneRegionPerLabelInAscendingOrder)
{
    TQROII labels(8, 8);
    labels.Values[2][3] = 7;
    labels.Mask[2][3] = 1;
    labels.Values[4][5] = 7;
    labels.Mask[4][5] = 1;
    auto regions = LabelsToRegions(&labels);
    // Both pixels carry label 7, so they form one region whose box spans (2, 3) to (4, 5). That
    // box is 3 by 3, and Area counts only the two masked pixels.
    ASSERT_EQ(regions->Count(), 1);
    const TQROIU* r = regions->Items(0);
    EXPECT_EQ(r->OffsetX, 2);
    EXPECT_EQ(r->OffsetY, 3);
    EXPECT_EQ(r->Width, 3);
    EXPECT_EQ(r->Height, 3);
    EXPECT_EQ(r->Area(false), 2);
    EXPECT_EQ(r->Values[0][0], 7);
    EXPECT_EQ(r->Values[2][2], 7);

    labels.Values[0][0] = 300;   // a sparse label; its value is its low byte
    labels.Mask[0][0] = 1;
    labels.Values[7][7] = 3;
    labels.Mask[7][7] = 1;
    labels.Values[6][6] = 9;   // not a mask pixel: ignored
    regions = LabelsToRegions(&labels);
    ASSERT_EQ(regions->Count(), 3);
    // Regions come in the label order 3, 7, 300, so the label-3 pixel at x 7 comes first. The
    // unmasked 9 gives no region.
    EXPECT_EQ(regions->Items(0)->OffsetX, 7);
    EXPECT_EQ(regions->Items(1)->OffsetX, 2);
    EXPECT_EQ(regions->Items(2)->Values[0][0], 300 & 0xFF);
}

TEST(Watershed, TwoPeaksGiveTwoBasinsAndALine)
{
    // Levels along one row: two minima (-3) with a ridge (-1) between them.
    const int levels[] = {-1, -2, -3, -2, -1, -2, -3, -2, -1};
    TQROID plane(9, 1);
    for (int x = 0; x < 9; ++x) {
        plane.Mask[x][0] = 1;
        plane.Values[x][0] = levels[x];
    }
    auto labels = WatershedByImmersion(&plane);
    // Each basin floods out from its -3 minimum. The -1 at x 4 is reached from both basins, so it
    // is left as a line with value 0 and mask 0. The -1s at the ends border only one basin and
    // join it.
    const int expected[] = {1, 1, 1, 1, 0, 2, 2, 2, 2};
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(labels->Values[x][0], expected[x]) << x;
        EXPECT_EQ(labels->Mask[x][0], expected[x] > 0 ? 1 : 0) << x;
    }

    plane.Mask[0][0] = 0;   // not part of the input
    labels = WatershedByImmersion(&plane);
    // An unmasked input pixel is never flooded, so it keeps the initial value and stays outside
    // the mask.
    EXPECT_EQ(labels->Values[0][0], WatershedLabel::Init);
    EXPECT_EQ(labels->Mask[0][0], 0);
}

// The watershed as first written: a level list searched before every append, the whole sorted pixel
// list scanned once per level, and a queue popped from its front.
std::unique_ptr<TQROII> LiteralWatershed(const TQROID& levels)
{
    using namespace WatershedLabel;
    const int w = levels.Width, h = levels.Height;
    auto l = std::make_unique<TQROII>(w, h);
    // Every pixel starts as Init. Pixels of a level are switched to Mask only when that level
    // comes up.
    l->Values.Fill(Init);
    // dist holds each pixel's ring distance from the labelled area while one level floods; 0 means
    // not yet queued.
    std::vector<std::vector<int>> dist(size_t(w), std::vector<int>(size_t(h), 0));
    std::vector<TQPixel> pixels, levelList;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            if (levels.Mask[x][y]) {
                // Levels are truncated to int, so -0.3 and -0.9 both fall on level 0 and are
                // flooded together.
                const int v = static_cast<int>(levels.Values[x][y]);
                pixels.push_back(TQPixel{v, x, y});
                // levelList keeps one entry per distinct level. It is sorted below, so levels are
                // handled from the lowest up.
                if (std::none_of(levelList.begin(), levelList.end(), [v](const TQPixel& p) { return p.Value == v; }))
                    levelList.push_back(TQPixel{v, 0, 0});
            }
    SortPixelList(pixels);
    SortPixelList(levelList);
    std::deque<TQPixel> queue;
    // Entry 0 is the pixel itself. The conditions below never act on it, because its own dist is
    // neither below curdist nor 0. The other eight offsets are visited in a fixed order, which
    // decides ties.
    const int nx[9] = {0, -1, -1, -1, 0, 1, 1, 1, 0}, ny[9] = {0, -1, 0, 1, 1, 1, 0, -1, -1};
    const auto inside = [&](int x, int y) { return x >= 0 && x < w && y >= 0 && y < h; };
    int curlab = 0;
    for (const auto& level : levelList) {
        for (const auto& p : pixels) {
            if (p.Value != level.Value)
                continue;
            l->Values[p.X][p.Y] = Mask;
            l->Mask[p.X][p.Y] = 1;
            // Only the pixels of this level that touch a label or a line seed the flooding, at
            // distance 1.
            if (HasLabelledNeighbour(l.get(), p.X, p.Y)) {
                dist[size_t(p.X)][size_t(p.Y)] = 1;
                queue.push_back(p);
            }
        }
        int curdist = 1;
        // The marker pixel (-3, -3, -3) separates one distance ring from the next in the queue.
        queue.push_back(TQPixel{-3, -3, -3});
        for (;;) {
            TQPixel p = queue.front();
            queue.pop_front();
            // When the marker comes out, an empty queue ends this level's flooding. Otherwise the
            // marker goes back to the end, the distance grows by one and the next real pixel is
            // taken.
            if (p.Value == -3 && p.X == -3 && p.Y == -3) {
                if (queue.empty())
                    break;
                queue.push_back(TQPixel{-3, -3, -3});
                ++curdist;
                p = queue.front();
                queue.pop_front();
            }
            int& lp = l->Values[p.X][p.Y];
            for (int k = 0; k < 9; ++k) {
                const int qx = p.X + nx[k], qy = p.Y + ny[k];
                if (!inside(qx, qy))
                    continue;
                const int lq = l->Values[qx][qy];
                // A neighbour already reached at a smaller distance, holding a label or a line,
                // decides p's value.
                if (dist[size_t(qx)][size_t(qy)] < curdist && (lq > 0 || lq == Wshed)) {
                    if (lq > 0) {
                        // p takes the first label it meets, and a second, different label turns it
                        // into a line. A line can still be overwritten by a later label.
                        if (lp == Mask || lp == Wshed) {
                            lp = lq;
                            l->Mask[p.X][p.Y] = 1;
                        } else if (lp != lq) {
                            lp = Wshed;
                            l->Mask[p.X][p.Y] = 0;
                        }
                    } else if (lp == Mask) {
                        lp = Wshed;
                        l->Mask[p.X][p.Y] = 0;
                    }
                } else if (lq == Mask && dist[size_t(qx)][size_t(qy)] == 0) {
                    dist[size_t(qx)][size_t(qy)] = curdist + 1;
                    queue.push_back(TQPixel{level.Value, qx, qy});
                }
            }
        }
        // Any pixel of this level still left as Mask after flooding touches no earlier basin, so
        // it starts a new minimum. Its dist is reset first, ready for the next level.
        for (const auto& p : pixels) {
            if (p.Value != level.Value)
                continue;
            dist[size_t(p.X)][size_t(p.Y)] = 0;
            if (l->Values[p.X][p.Y] != Mask)
                continue;
            // Labels are numbered 1, 2, ... in the order the sorted list reaches new minima. The
            // queue is empty here, because flooding ends only on an empty queue.
            ++curlab;
            l->Values[p.X][p.Y] = curlab;
            l->Mask[p.X][p.Y] = 1;
            queue.push_back(p);
            // Flood fill over this level's Mask pixels, giving the whole plateau the new label.
            while (!queue.empty()) {
                const TQPixel q = queue.front();
                queue.pop_front();
                for (int k = 0; k < 9; ++k) {
                    const int rx = q.X + nx[k], ry = q.Y + ny[k];
                    if (inside(rx, ry) && l->Values[rx][ry] == Mask) {
                        queue.push_back(TQPixel{level.Value, rx, ry});
                        l->Values[rx][ry] = curlab;
                        l->Mask[rx][ry] = 1;
                    }
                }
            }
        }
    }
    return l;
}

TEST(Watershed, MatchesTheLiteralImmersionOnRandomPlanes)
{
    std::mt19937 rng(23);
    for (int round = 0; round < 80; ++round) {
        const int w = std::uniform_int_distribution<int>(1, 30)(rng), h = std::uniform_int_distribution<int>(1, 30)(rng);
        TQROID plane(w, h);
        if (round % 2 == 0) {
            // random levels on a random mask
            const int range = std::uniform_int_distribution<int>(1, 8)(rng);
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y) {
                    plane.Mask[x][y] = std::uniform_int_distribution<int>(0, 9)(rng) > 0;
                    // Negative real levels, truncated to whole levels by the watershed, make
                    // plateaus of many pixels.
                    plane.Values[x][y] = -std::uniform_real_distribution<double>(0, range)(rng);
                }
        } else {
            // negated distance maps of random blobs, with plateaus from a cap
            auto blob = MaskOf(w, h, [&](int, int) { return std::uniform_int_distribution<int>(0, 5)(rng) > 0; });
            auto d = DistanceMap(blob.get(), 0, 1);
            CapDistancePercentile(d.get(), std::uniform_real_distribution<double>(0.3, 1.0)(rng));
            // Negating turns the blob centres, the pixels farthest from the edge, into the lowest
            // levels, so they become the minima.
            d->Negate();
            plane.AssignAll(d.get());
        }
        auto fast = WatershedByImmersion(&plane);
        auto literal = LiteralWatershed(plane);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                // Both the label value and the mask must agree at every pixel, including lines and
                // unmasked pixels.
                ASSERT_EQ(fast->Values[x][y], literal->Values[x][y]) << round << ": " << x << "," << y;
                ASSERT_EQ(fast->Mask[x][y], literal->Mask[x][y]) << round << ": " << x << "," << y;
            }
    }
}

TEST(SplitObjects, OneDiscIsOnePart)
{
    // Radius 14 centred at 15 fits the 31 x 31 box. The offset checks that the parts come back in
    // picture coordinates.
    auto disc = MaskOf(31, 31, [](int x, int y) { return InDisc(x, y, 15, 15, 14); }, 100, 200);
    for (bool scaled : {false, true}) {
        auto parts = scaled ? SplitObjectsScaled(disc.get(), 100, 0, 1, 1.0) : SplitObjects(disc.get(), 0, 1, 1.0);
        ASSERT_EQ(parts->Count(), 1);
        EXPECT_EQ(PixelsOf(*parts->Items(0)), PixelsOf(*disc));
    }
}

TEST(SplitObjects, TwoTouchingDiscsAreSeparatedByAWatershedLine)
{
    // Centres 27 apart with radius 14 overlap, so the mask is one component with a narrow neck
    // around region x 28 to 29.
    auto pair = MaskOf(60, 31, [](int x, int y) { return InDisc(x, y, 15, 15, 14) || InDisc(x, y, 42, 15, 14); }, 10, 20);
    auto parts = SplitObjects(pair.get(), 0, 1, 1.0);
    ASSERT_EQ(parts->Count(), 2);
    const auto sets = PartsOf(*parts);
    const Pixels all = PixelsOf(*pair);
    Pixels line = all;
    for (const auto& s : sets) {
        // A disc of radius 14 covers roughly 615 pixels, so more than 400 per part means neither
        // part is cut down to a sliver.
        EXPECT_GT(s.size(), 400u);
        for (const auto& p : s)
            line.erase(p);
    }
    // The line lies in the neck between the two centres; each part keeps to its own side of it.
    ASSERT_FALSE(line.empty());
    for (const auto& [x, y] : line) {
        EXPECT_GE(x, 10 + 25);
        EXPECT_LE(x, 10 + 32);
    }
    // left is whichever part holds the left centre, so the check does not depend on the order of
    // the parts.
    const auto& left = sets[0].count({10 + 15, 20 + 15}) ? sets[0] : sets[1];
    const auto& right = &left == &sets[0] ? sets[1] : sets[0];
    EXPECT_TRUE(right.count({10 + 42, 20 + 15}));
    for (const auto& [x, y] : left)
        EXPECT_LE(x, 10 + 32);
    for (const auto& [x, y] : right)
        EXPECT_GE(x, 10 + 25);
}

TEST(SplitObjects, PeaksOnOnePlateauStayOnePart)
{
    auto pair = MaskOf(60, 31, [](int x, int y) { return InDisc(x, y, 15, 15, 14) || InDisc(x, y, 42, 15, 14); });
    EXPECT_EQ(SplitObjects(pair.get(), 0, 1, 1.0)->Count(), 2);
    // Capped at the 10 % level almost the whole component is one plateau.
    EXPECT_EQ(SplitObjects(pair.get(), 0, 1, 0.1)->Count(), 1);
}

// A chain of n squares of 5 x 5 joined by bridges one pixel long: one component with n basins.
std::unique_ptr<TQROIL> Chain(int n)
{
    // Columns with x % 6 == 5 keep only row 2, the one-pixel bridge. A width of 6n - 1 ends on a
    // square: n = 2 gives squares at x 0 to 4 and 6 to 10, with the bridge at x 5.
    return MaskOf(6 * n - 1, 5, [](int x, int y) { return x % 6 != 5 || y == 2; });
}

TEST(SplitObjects, GroupsBasinsByTheirOwnLabels)
{
    // Up to 256 basins the parts are those of the labels stretched onto 0 .. 255.
    auto chain = Chain(40);
    auto map = DistanceMap(chain.get(), 0, 1);
    map->Negate();
    auto labels = WatershedByImmersion(map.get());
    // Stretching 40 labels onto 0 .. 255 keeps them distinct, so grouping the stretched labels
    // gives 40 regions to compare part by part.
    labels->Rescale(0, 255);
    auto stretched = LabelsToRegions(labels.get());
    auto parts = SplitObjects(chain.get(), 0, 1, 1.0);
    ASSERT_EQ(parts->Count(), 40);
    ASSERT_EQ(stretched->Count(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(PixelsOf(*parts->Items(i)), PixelsOf(*stretched->Items(i))) << i;

    // With 300 basins every square stays a part of its own.
    auto longChain = Chain(300);
    parts = SplitObjects(longChain.get(), 0, 1, 1.0);
    ASSERT_EQ(parts->Count(), 300);
    // A width of at most 7 leaves room for a 5-pixel square plus one bridge pixel on each side, so
    // no two squares were merged.
    for (int i = 0; i < 300; ++i)
        EXPECT_LE(parts->Items(i)->Width, 7) << i;
}

TEST(SplitObjectsScaled, ScaleFactorTestsTheWidthFirst)
{
    // A width of 300 over the limit of 100 gives 100 / 300.
    EXPECT_DOUBLE_EQ(WatershedDetail::ScaleFactor(300, 50, 100), 100.0 / 300);
    EXPECT_DOUBLE_EQ(WatershedDetail::ScaleFactor(50, 300, 100), 100.0 / 300);
    // With both sides over the limit the width decides, giving 100 / 300 rather than 100 / 400. A
    // side equal to the limit gives 1.
    EXPECT_DOUBLE_EQ(WatershedDetail::ScaleFactor(300, 400, 100), 100.0 / 300);
    EXPECT_DOUBLE_EQ(WatershedDetail::ScaleFactor(100, 100, 100), 1.0);
}

TEST(SplitObjectsScaled, TwoLargeDiscsGiveTwoTouchingPartsCoveringTheComponent)
{
    // Centres 135 apart with radius 74 overlap. The width of 300 is over the limit of 100, so the
    // scaled path runs.
    auto pair = MaskOf(300, 151, [](int x, int y) { return InDisc(x, y, 75, 75, 74) || InDisc(x, y, 210, 75, 74); }, 5, 7);
    auto parts = SplitObjectsScaled(pair.get(), 100, 0, 1, 1.0);
    ASSERT_EQ(parts->Count(), 2);
    const auto sets = PartsOf(*parts);
    const Pixels all = PixelsOf(*pair);
    // The parts touch: the dividing lines and the pixels the scaling lost are given back to them, apart
    // from the few lost pixels whose spiral search stops at a position outside the component.
    size_t joined = 0;
    for (const auto& s : sets) {
        joined += s.size();
        for (const auto& p : s)
            EXPECT_TRUE(all.count(p));
    }
    // At most one pixel in a thousand of the component may end up in no part.
    EXPECT_GT(joined, all.size() - all.size() / 1000);
    const auto& left = sets[0].count({5 + 75, 7 + 75}) ? sets[0] : sets[1];
    const auto& right = &left == &sets[0] ? sets[1] : sets[0];
    // (15, 82) lies near the left end and (285, 82) near the right end, each in the part of its
    // own disc.
    EXPECT_TRUE(left.count({5 + 10, 7 + 75}));
    EXPECT_TRUE(right.count({5 + 280, 7 + 75}));
    int touching = 0;
    // Counts the left pixels whose right-hand neighbour is in the right part. More than 50 such
    // pairs means the parts meet along a boundary without a gap.
    for (const auto& [x, y] : left)
        touching += int(right.count({x + 1, y}));
    EXPECT_GT(touching, 50);
}

TEST(SplitObjectsScaled, ThinComponentsStayOnePart)
{
    // 150 x 2: the scaling would leave a height of 1; 500 x 3 one of 0.
    for (auto [w, h] : {std::pair{150, 2}, std::pair{500, 3}, std::pair{2, 400}}) {
        // The last size is tall rather than wide, so the height case is covered too.
        auto bar = MaskOf(w, h, [](int, int) { return true; }, 3, 4);
        auto parts = SplitObjectsScaled(bar.get(), 100, 0, 1, 0.5);
        ASSERT_EQ(parts->Count(), 1) << w << "x" << h;
        EXPECT_EQ(PixelsOf(*parts->Items(0)), PixelsOf(*bar));
    }
    // A thin diagonal that every sampled position of the scaling misses, and one that the scaling keeps
    // a few pixels of: one part each, the whole component.
    for (int w : {298, 397, 496, 694, 991}) {
        // These are the two lines beside the main diagonal, which is itself left out; the lines
        // meet only corner to corner.
        auto diagonal = MaskOf(w, w, [](int x, int y) { return x == y + 1 || y == x + 1; }, 5, 6);
        auto parts = SplitObjectsScaled(diagonal.get(), 100, 0, 1, 1.0);
        ASSERT_EQ(parts->Count(), 1) << w;
        EXPECT_EQ(PixelsOf(*parts->Items(0)), PixelsOf(*diagonal)) << w;
    }
    // Two components: each handled by itself.
    auto two = MaskOf(150, 10, [](int, int y) { return y < 2 || y > 7; });
    // Rows 0 to 1 and rows 8 to 9 form two separate bands.
    EXPECT_EQ(SplitObjectsScaled(two.get(), 100, 0, 1, 1.0)->Count(), 2);
}

// The square spiral as first written: legs up 1, right 1, down 2, left 2, ...; the first position
// inside the plane that is a mask pixel of source, at most `rings` rings out.
bool LiteralSpiral(const TQROII& source, int x, int y, int rings, int& label)
{
    // The start position itself is never tested; the first step goes up.
    int cx = x, cy = y;
    // len runs up to 2 * rings + 1. Odd lengths walk up and then right, even lengths down and then
    // left.
    for (int len = 1; len <= 2 * rings + 1; ++len) {
        const int vy = len % 2 != 0 ? -1 : 1, hx = len % 2 != 0 ? 1 : -1;
        for (int leg = 0; leg < 2; ++leg)
            for (int s = 0; s < len; ++s) {
                if (leg == 0)
                    cy += vy;
                else
                    cx += hx;
                // Positions off the plane are skipped but still walked through, so the spiral
                // keeps its shape at the edges.
                if (cx >= 0 && cx < source.Width && cy >= 0 && cy < source.Height && source.Mask[cx][cy]) {
                    label = source.Values[cx][cy];
                    return true;
                }
            }
    }
    return false;
}

TEST(SplitObjectsScaled, RingWalkVisitsTheSpiralsOrder)
{
    // The spiral's positions, ring by ring.
    std::vector<std::pair<int, int>> spiral;
    int cx = 0, cy = 0;
    // Lengths 1 to 12 give 156 positions, more than the 120 that rings 1 to 5 need.
    for (int len = 1; len <= 12; ++len)
        for (int leg = 0; leg < 2; ++leg)
            for (int s = 0; s < len; ++s) {
                if (leg == 0)
                    cy += len % 2 != 0 ? -1 : 1;
                else
                    cx += len % 2 != 0 ? 1 : -1;
                spiral.emplace_back(cx, cy);
            }
    size_t at = 0;
    // Each ring k must hold 8k offsets, and the rings laid end to end must repeat the spiral's
    // positions in order.
    for (int k = 1; k <= 5; ++k) {
        std::vector<int> dx, dy;
        WatershedDetail::SpiralRing(k, dx, dy);
        ASSERT_EQ(dx.size(), size_t(8 * k));
        for (size_t i = 0; i < dx.size(); ++i, ++at)
            ASSERT_EQ(std::make_pair(dx[i], dy[i]), spiral[at]) << "ring " << k << " item " << i;
    }
}

TEST(SplitObjectsScaled, DividingLinesTakeTheLabelTheSpiralFindsFirst)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        const int w = std::uniform_int_distribution<int>(1, 40)(rng), h = std::uniform_int_distribution<int>(1, 40)(rng);
        // Densities from 0 to 30 percent include planes with no label at all.
        const int density = std::uniform_int_distribution<int>(0, 30)(rng);
        TQROII source(w, h);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                const int pick = std::uniform_int_distribution<int>(0, 99)(rng);
                if (pick < density) {
                    source.Mask[x][y] = 1;
                    source.Values[x][y] = std::uniform_int_distribution<int>(1, 9)(rng);
                } else {
                    // Unlabelled pixels are split between value 0, which the fill treats as a
                    // line, and -1, which it leaves alone.
                    source.Values[x][y] = pick % 3 == 0 ? 0 : -1;   // lines and pixels outside
                }
            }
        TQROII fast(source);
        // The copy is filled while source stays untouched, so lines filled earlier never feed
        // later searches.
        WatershedDetail::FillDividingLines(&fast, &source);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                // Labelled pixels, and pixels holding any value other than 0, must come through
                // unchanged.
                if (source.Mask[x][y] || source.Values[x][y] != 0) {
                    ASSERT_EQ(fast.Values[x][y], source.Values[x][y]);
                    ASSERT_EQ(fast.Mask[x][y], source.Mask[x][y]);
                    continue;
                }
                int label = 0;
                // The search goes max(w, h) rings out. A miss leaves the pixel unmasked with value
                // 0.
                const bool found = LiteralSpiral(source, x, y, std::max(w, h), label);
                ASSERT_EQ(fast.Mask[x][y], found ? 1 : 0) << round << ": " << x << "," << y;
                ASSERT_EQ(fast.Values[x][y], found ? label : 0) << round << ": " << x << "," << y;
            }
    }
}

// The lost-pixel search as first written: every leg stepped through, the bound always run out.
void LiteralRestoreLostPixels(TQROII* v, const TQROII* outline)
{
    const int width = v->Width, height = v->Height;
    // The bound grows with the longer side, plus 4.
    const int maxCycles = 2 * std::max(width, height) + 4;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            // Pixels inside the outline but without a part are searched for; pixels with a part
            // but outside the outline are cleared.
            if (outline->Mask[x][y] && !v->Mask[x][y]) {
                int cx = x, cy = y;
                // lastNegative tracks only the last in-plane position looked at; off-plane steps
                // leave it unchanged.
                bool lastNegative = true;
                for (int cycle = 1; cycle <= maxCycles; ++cycle) {
                    for (int leg = 0; leg < 2; ++leg) {
                        const int sx = leg == 0 ? 0 : (cycle % 2 != 0 ? 1 : -1);
                        const int sy = leg == 0 ? (cycle % 2 != 0 ? -1 : 1) : 0;
                        for (int s = 0; s < cycle; ++s) {
                            cx += sx;
                            cy += sy;
                            if (cx < 0 || cx >= width || cy < 0 || cy >= height)
                                continue;
                            // Labels are read from v while it is being filled, so a pixel restored
                            // earlier can pass its label on to a later one.
                            const int label = v->Values[cx][cy];
                            lastNegative = label < 0;
                            if (label >= 0 && outline->Mask[cx][cy]) {
                                v->Values[x][y] = label;
                                v->Mask[x][y] = 1;
                                break;
                            }
                        }
                    }
                    // The outer loop stops after a cycle whose last in-plane position held a label
                    // of 0 or more, whether or not that position was in the outline.
                    if (!lastNegative)
                        break;
                }
            } else if (!outline->Mask[x][y] && v->Mask[x][y]) {
                v->Mask[x][y] = 0;
                v->Values[x][y] = WatershedOutside;
            }
        }
}

// The search on a copy of v against the literal search on another: the same labels and masks.
void ExpectLiteralLostPixels(const TQROII& v, const TQROII& outline, const std::string& what)
{
    // Each search runs on its own copy of v, so neither sees the other's writes.
    TQROII literal(v), fast(v);
    LiteralRestoreLostPixels(&literal, &outline);
    WatershedDetail::RestoreLostPixels(&fast, &outline);
    for (int x = 0; x < v.Width; ++x)
        for (int y = 0; y < v.Height; ++y) {
            ASSERT_EQ(fast.Mask[x][y], literal.Mask[x][y]) << what << ": " << x << "," << y;
            ASSERT_EQ(fast.Values[x][y], literal.Values[x][y]) << what << ": " << x << "," << y;
        }
}

TEST(SplitObjectsScaled, LostPixelsSearchGivesTheLiteralResult)
{
    std::mt19937 rng(23);
    for (int round = 0; round < 400; ++round) {
        // Small planes, and now and then planes wider or higher than one word of positions.
        const int limit = round % 20 == 0 ? 100 : 30;
        const int w = std::uniform_int_distribution<int>(1, limit)(rng), h = std::uniform_int_distribution<int>(1, limit)(rng);
        // From planes without a label to planes full of them; outlines from sparse to full.
        const int labelled = std::uniform_int_distribution<int>(0, round % 3 == 0 ? 2 : 60)(rng);
        const int inside = std::uniform_int_distribution<int>(10, 100)(rng);
        TQROII v(w, h), outline(w, h);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                outline.Mask[x][y] = std::uniform_int_distribution<int>(0, 99)(rng) < inside;
                const int pick = std::uniform_int_distribution<int>(0, 99)(rng);
                if (pick < labelled) {
                    // Labelled values may sit on unmasked pixels, and the search still reads them
                    // as labels.
                    v.Mask[x][y] = pick % 2;
                    v.Values[x][y] = std::uniform_int_distribution<int>(0, 5)(rng);
                } else {
                    v.Values[x][y] = pick % 2 ? -1 : WatershedOutside;
                }
            }
        ExpectLiteralLostPixels(v, outline, "round " + std::to_string(round));
    }
}

TEST(SplitObjectsScaled, LostPixelsSearchGivesTheLiteralResultOnHostilePlanes)
{
    // Planes where searches run far: few labels far apart, one label on a large plane, sparse
    // outlines, long thin planes (more than 4096 positions in a row), and the thin diagonals.
    struct Case {
        std::string name;
        int width, height;
        std::function<bool(int, int)> inOutline;
        std::vector<std::array<int, 3>> labels;   // x, y, label
    };
    // The outline predicates are the whole plane, about one pixel in seventeen, and diagonal plus
    // horizontal stripes.
    const auto all = [](int, int) { return true; };
    const auto sparse = [](int x, int y) { return (x * 7 + y * 13) % 17 == 0; };
    const auto stripes = [](int x, int y) { return (x + y) % 9 == 0 || y % 11 == 0; };
    std::vector<Case> cases = {
        {"one label in the far corner", 200, 200, all, {{199, 199, 1}}},
        {"one label in the middle, sparse outline", 180, 150, sparse, {{90, 75, 2}}},
        {"three labels far apart", 150, 90, all, {{0, 89, 1}, {149, 0, 2}, {75, 45, 3}}},
        {"labels on anti-diagonal stripes", 120, 130, stripes, {{0, 0, 1}, {119, 129, 4}}},
        {"a label outside the outline", 100, 100, sparse, {{50, 50, 5}, {85, 85, 6}}},
        {"a long row", 5000, 3, all, {{4999, 2, 1}, {2500, 0, 2}}},
        {"a long column", 3, 5000, all, {{1, 4999, 1}, {0, 100, 2}}},
    };
    // Each diagonal case puts its one label on the line x == y + 1, near the far corner, at (w -
    // 1, w - 2).
    for (int w : {298, 496, 991})
        cases.push_back({"diagonal " + std::to_string(w), w, w, [](int x, int y) { return x == y + 1 || y == x + 1; },
                         {{w - 1, w - 2, 1}}});
    for (const Case& c : cases) {
        TQROII v(c.width, c.height), outline(c.width, c.height);
        // Every pixel starts at -1, so only the listed positions carry labels.
        v.Values.Fill(-1);
        for (int x = 0; x < c.width; ++x)
            for (int y = 0; y < c.height; ++y)
                outline.Mask[x][y] = c.inOutline(x, y);
        for (const auto& [x, y, label] : c.labels) {
            v.Values[x][y] = label;
            v.Mask[x][y] = 1;
        }
        ExpectLiteralLostPixels(v, outline, c.name);
    }
}

TEST(SplitObjectsScaled, LostPixelsSearchPumps)
{
    // One label in the far corner: the first pixel's search crosses the whole plane.
    TQROII v(400, 400), outline(400, 400);
    v.Values.Fill(-1);
    outline.Mask.Fill(1);
    v.Values[399][399] = 3;
    v.Mask[399][399] = 1;
    int pumps = 0;
    // The handler counts the calls made during the long search. Clearing it afterwards stops later
    // code from calling into this test's counter.
    Services::SetPumpHandler([&] { ++pumps; });
    WatershedDetail::RestoreLostPixels(&v, &outline);
    Services::SetPumpHandler({});
    EXPECT_GT(pumps, 0);
    // Every one of the 160000 pixels ends up in the part of the single label 3.
    EXPECT_EQ(v.Area(false), 400 * 400);
    EXPECT_EQ(v.Values[0][0], 3);
}

TEST(SplitObjectsScaled, LostPixelsSearchEndsWithoutLabels)
{
    // No labelled pixel anywhere: the search gives up, the pixel stays without a part.
    TQROII v(5, 5), outline(5, 5);
    v.Values.Fill(-1);
    outline.Mask.Fill(1);
    WatershedDetail::RestoreLostPixels(&v, &outline);
    // With no label to find, every pixel stays outside the mask.
    EXPECT_EQ(v.Area(false), 0);

    // One label: the pixel above the lost one gives it on the first leg.
    v.Values[2][1] = 4;
    v.Mask[2][1] = 1;
    // (4, 4) is taken out of the outline while it still has a part, so the search clears it to
    // WatershedOutside.
    outline.Mask[4][4] = 0;
    v.Mask[4][4] = 1;
    v.Values[4][4] = 4;
    WatershedDetail::RestoreLostPixels(&v, &outline);
    EXPECT_EQ(v.Mask[2][2], 1);
    EXPECT_EQ(v.Values[2][2], 4);
    EXPECT_EQ(v.Mask[4][4], 0);
    EXPECT_EQ(v.Values[4][4], WatershedOutside);
}

}  // namespace
