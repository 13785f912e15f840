// The binary-mask region: planes, simple operations, bit quads, labelling and its uses, resampling
// and rotation.
#include "imaging/Qlisttemplate.h"
#include "imaging/Qplane.h"
#include "imaging/Qroil.h"
#include "imaging/Qstatus.h"
#include "platform/Services.h"
#include "tests/support/ScriptedDialogs.h"

#include <QImage>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// A mask from rows of text: '.' 0, '1' 1, '2' 2; rows top to bottom.
TQROIL MaskOf(const std::vector<std::string>& rows)
{
    // Rows are taken to be as long as the first one, and an empty list gives a 0 x 0 mask. Mask is
    // indexed [x][y], so the character's column in the text is the first index. A digit becomes
    // its value by subtracting '0', so '2' stores 2.
    const int height = int(rows.size());
    const int width = height ? int(rows[0].size()) : 0;
    TQROIL mask(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask.Mask[x][y] = rows[size_t(y)][size_t(x)] == '.' ? 0 : rows[size_t(y)][size_t(x)] - '0';
    return mask;
}

// The inverse of MaskOf: 0 shows as '.' and any other value v as the character '0' + v. The round
// trip therefore holds only for values 0 to 9.
std::vector<std::string> RowsOf(const TQROIL& mask)
{
    std::vector<std::string> rows(size_t(mask.Height), std::string(size_t(mask.Width), '.'));
    for (int y = 0; y < mask.Height; ++y)
        for (int x = 0; x < mask.Width; ++x)
            if (mask.Mask[x][y])
                rows[size_t(y)][size_t(x)] = char('0' + mask.Mask[x][y]);
    return rows;
}

using Rows = std::vector<std::string>;

// A region class of its own, to see that components keep the class of their source.
class DerivedMask : public TQROIL {
public:
    using TQROIL::TQROIL;
    // Returning the derived class here is what lets SplitComponents be checked with dynamic_cast
    // for pieces of the source's own class.
    TQROIL* NewInstance(int width, int height) const override { return new DerivedMask(width, height); }
};

// The labelling as its steps read: every search starts again at row 0 of the scan column.
int LiteralLabel(const TQROIL& m, std::vector<int>& labels, char connectivity)
{
    // Labels are kept flat with index x * h + y, the same column-major layout as TQPlane (see the
    // Planes test). This lets the result be compared element by element with labels.Block().
    const int w = m.Width, h = m.Height;
    labels.assign(size_t(w) * size_t(h), 0);
    auto at = [&](int x, int y) -> int& { return labels[size_t(x) * size_t(h) + size_t(y)]; };
    // Start states: 0 marks a set cell still unlabelled, and -1 marks everything else, including
    // cells holding 2, which are never labelled.
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            at(x, y) = m.Mask[x][y] == 1 ? 0 : -1;
    // Each cell is queued at most once, because it is labelled from 0 to count at the moment it is
    // queued. A queue as long as the mask therefore cannot overflow.
    std::vector<int> qx(labels.size()), qy(labels.size());
    size_t head = 0, tail = 0;
    // The first four offsets are the 4-neighbours and the last four the diagonals, so connectivity
    // 0 walks only the first four.
    const int dx[8] = {1, -1, 0, 0, 1, 1, -1, -1}, dy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
    int count = 0, scan = 0;
    for (;;) {
        // count is raised before each search, so the final failed search leaves it one above the
        // number of components. Five components give 6, and an empty mask gives 1.
        ++count;
        int sx = -1, sy = -1;
        // When a seed is found, the inner break still lets ++scan run once before the sx test ends
        // the loop, so scan ends one past the seed column.
        for (; scan < w && sx < 0; ++scan)
            for (int y = 0; y < h; ++y)
                if (at(scan, y) == 0 && m.Mask[scan][y] == 1) {
                    sx = scan;
                    sy = y;
                    break;
                }
        if (sx < 0)
            break;
        // Resetting scan to the seed column makes the next search read that column again from row
        // 0. Columns left of it hold no unlabelled cell, because every earlier component was
        // flooded completely.
        scan = sx;
        at(sx, sy) = count;
        qx[tail] = sx;
        qy[tail++] = sy;
        while (head < tail) {
            const int x = qx[head], y = qy[head++];
            for (int k = 0; k < (connectivity == 0 ? 4 : 8); ++k) {
                const int nx = x + dx[k], ny = y + dy[k];
                if (nx >= 0 && nx < w && ny >= 0 && ny < h && at(nx, ny) == 0 && m.Mask[nx][ny] == 1) {
                    at(nx, ny) = count;
                    qx[tail] = nx;
                    qy[tail++] = ny;
                }
            }
        }
    }
    return count;
}

}  // namespace

TEST(Planes, ColumnsAreContiguousAndCopiesDeep)
{
    // Columns are contiguous: column x starts at Block() + x * height, here x * 4. Every element
    // starts at 0.
    TQPlane<int> plane(3, 4);
    ASSERT_TRUE(plane);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(plane[x], plane.Block() + x * 4);
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(plane[x][y], 0);
    }
    plane[2][3] = 7;
    TQPlane<int> copy;
    // CopyPlane copies the elements, so a later write to the source does not reach the copy.
    CopyPlane(copy, plane);
    plane[2][3] = 1;
    EXPECT_EQ(copy[2][3], 7);
    EXPECT_EQ(copy.Width(), 3);

    // A zero width gives a null plane with no column table, and copying a null plane yields
    // another null plane.
    AllocPlane(plane, 0, 5);
    EXPECT_TRUE(plane.IsNull());
    EXPECT_EQ(plane.Table(), nullptr);
    TQPlane<int> fromNothing;
    CopyPlane(fromNothing, plane);
    EXPECT_TRUE(fromNothing.IsNull());
}

TEST(Masks, ConstructionCopyAssignAndSetSize)
{
    TQImage surface;
    TQROIL source = MaskOf({"1.2", "..1"});
    source.OffsetX = 4;
    source.OffsetY = 5;
    source.SetImage(&surface);

    // The copy constructor keeps the image link and the offsets, and copies the mask elements
    // deeply.
    TQROIL copy(source);
    EXPECT_EQ(copy.Image, &surface);
    EXPECT_EQ(copy.OffsetX, 4);
    EXPECT_EQ(RowsOf(copy), (Rows{"1.2", "..1"}));
    source.Mask[0][0] = 0;
    EXPECT_EQ(copy.Mask[0][0], 1);

    TQROIL target(7, 7);
    // Assign takes size, offsets and elements, but the image link stays null. Assigning a mask to
    // itself succeeds and leaves it as it was.
    EXPECT_TRUE(target.Assign(&copy));
    EXPECT_EQ(target.Image, nullptr);
    EXPECT_EQ(target.Width, 3);
    EXPECT_EQ(target.OffsetY, 5);
    EXPECT_EQ(RowsOf(target), (Rows{"1.2", "..1"}));
    EXPECT_TRUE(target.Assign(&target));
    EXPECT_EQ(RowsOf(target), (Rows{"1.2", "..1"}));

    // NewInstance makes a fresh mask of the given size with offsets 0, not a copy of this one.
    std::unique_ptr<TQROIL> made(copy.NewInstance(2, 3));
    EXPECT_EQ(made->Width, 2);
    EXPECT_EQ(made->Height, 3);
    EXPECT_EQ(made->OffsetX, 0);

    // A zero dimension clears the plane, and a negative width is clamped to 0.
    target.SetSize(0, 4);
    EXPECT_TRUE(target.Mask.IsNull());
    TQROIL negative(-3, 2);
    EXPECT_EQ(negative.Width, 0);
    EXPECT_TRUE(negative.Mask.IsNull());
}

TEST(Masks, FillBorderInvertAreaCentroid)
{
    TQROIL m(4, 3);
    // Area(false) counts every element holding 2 as well, giving 12 for 4 x 3.
    m.Fill(2);
    EXPECT_EQ(m.Area(false), 12);
    m.SetBorder(0);
    EXPECT_EQ(RowsOf(m), (Rows{"....", ".22.", "...."}));
    // Invert maps any non-zero value to 0 and 0 to 1, so the two inner 2s vanish and the frame
    // becomes 1. That leaves 10 set elements, while Area(true) reports 12.
    m.Invert();
    EXPECT_EQ(RowsOf(m), (Rows{"1111", "1..1", "1111"}));
    EXPECT_EQ(m.Area(false), 10);
    EXPECT_EQ(m.Area(true), 12);

    double x = 9, y = 9;
    TQROIL c = MaskOf({"....", ".2..", "...1"});
    c.OffsetX = 100;
    // The 2 at (1, 1) and the 1 at (3, 2) weigh the same: x = (1 + 3) / 2 = 2 and y = (1 + 2) / 2
    // = 1.5. OffsetX is not added.
    ASSERT_TRUE(c.Centroid(x, y));
    EXPECT_DOUBLE_EQ(x, 2);
    EXPECT_DOUBLE_EQ(y, 1.5);
    TQROIL empty(3, 3);
    // With nothing set, Centroid returns false and zeroes both outputs.
    EXPECT_FALSE(empty.Centroid(x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(Masks, OrWith)
{
    TQROIL a = MaskOf({"1..", "2.."});
    TQROIL b = MaskOf({".1.", "..."});
    // The result is normalised to 1, so the stored 2 becomes 1. The return value reports whether
    // any element changed, which is why the same OR a second time gives false.
    EXPECT_TRUE(a.OrWith(&b));
    EXPECT_EQ(RowsOf(a), (Rows{"11.", "1.."}));
    EXPECT_FALSE(a.OrWith(&b));

    TQROIL stored2 = MaskOf({"2"}), zero = MaskOf({"."});
    EXPECT_TRUE(stored2.OrWith(&zero));   // 2 becoming 1 is a change
    EXPECT_EQ(stored2.Mask[0][0], 1);

    TQROIL other = MaskOf({"11", "11"});
    // Masks of different size are refused: the call returns false and neither mask changes.
    EXPECT_FALSE(a.OrWith(&other));
    EXPECT_EQ(RowsOf(a), (Rows{"11.", "1.."}));
    EXPECT_EQ(RowsOf(other), (Rows{"11", "11"}));
}

TEST(Masks, OverlayPlacesByOffsets)
{
    TQROIL base = MaskOf({"1111", "1111", "1111"});
    base.OffsetX = 10;
    base.OffsetY = 20;
    TQROIL small = MaskOf({"2.", ".."});
    // small's element (0, 0) lands on base's (12 - 10, 21 - 20) = (2, 1).
    small.OffsetX = 12;
    small.OffsetY = 21;

    TQROIL setOnly(base);
    // With false only the set elements are copied, and the value 2 is kept as it is. With true the
    // zeros are copied too and clear base at (3, 1), (2, 2) and (3, 2).
    EXPECT_TRUE(setOnly.Overlay(&small, false));
    EXPECT_EQ(RowsOf(setOnly), (Rows{"1111", "1121", "1111"}));
    TQROIL all(base);
    EXPECT_TRUE(all.Overlay(&small, true));
    EXPECT_EQ(RowsOf(all), (Rows{"1111", "112.", "11.."}));

    // The other way round (the loop runs over the smaller region), partly outside.
    TQROIL big = MaskOf({"1.1.1", ".....", "1...."});
    big.OffsetX = 11;
    big.OffsetY = 19;
    TQROIL target = MaskOf({"...", "..."});
    target.OffsetX = 10;
    target.OffsetY = 20;
    // target's (x, y) reads big's (x - 1, y + 1). Column 0 falls left of big and stays as it was,
    // and target's (1, 1) takes big's (0, 2), which is 1.
    EXPECT_TRUE(target.Overlay(&big, false));
    EXPECT_EQ(RowsOf(target), (Rows{"...", ".1."}));
    TQROIL full = MaskOf({"111", "111"});
    full.OffsetX = 10;
    full.OffsetY = 20;
    EXPECT_TRUE(full.Overlay(&big, true));
    EXPECT_EQ(RowsOf(full), (Rows{"1..", "11."}));
}

TEST(Masks, BitQuadMeasures)
{
    struct Case {
        Rows rows;
        double area, perimeter, circularity;
        bool result;
    } cases[] = {
        {{"1"}, 1.0, 2.8284268, 2.8284268 * 2.8284268 / (4 * M_PI), true},
        {{"...", "..."}, 0.0, 0.0, -1.0, false},
        {{"11", "11"}, 4.0, 4 + 4 * 0.7071067, (4 + 4 * 0.7071067) * (4 + 4 * 0.7071067) / (4 * M_PI * 4), true},
        {{"2.", ".1"}, 2.25, 8 * 0.7071067, 64 * 0.7071067 * 0.7071067 / (4 * M_PI * 2.25), true},   // diagonal pair
        {{"111", "111", "111"}, 9.0, 8 + 4 * 0.7071067, (8 + 4 * 0.7071067) * (8 + 4 * 0.7071067) / (4 * M_PI * 9),
         true},
        {{}, 0.0, 0.0, -1.0, false},
    };
    for (const Case& c : cases) {
        TQROIL m = MaskOf(c.rows);
        double area, perimeter, circularity;
        EXPECT_EQ(m.BitQuadMeasures(area, perimeter, circularity), c.result);
        EXPECT_NEAR(area, c.area, 1e-12);
        EXPECT_NEAR(perimeter, c.perimeter, 1e-12);
        EXPECT_NEAR(circularity, c.circularity, 1e-12);
        EXPECT_EQ(m.BitQuadArea(), area);
    }
    TQROIL one = MaskOf({"1"});
    double area, perimeter, circularity;
    one.BitQuadMeasures(area, perimeter, circularity);
    // For one element, 8 / (4 pi) is about 0.6366.
    EXPECT_NEAR(circularity, 0.6366, 5e-5);
}

TEST(Labelling, SeedOrderBoxesAndConnectivity)
{
    TQROIL m = MaskOf({
        "..1..1",
        "1.1...",
        "....2.",
        ".1...1",
    });
    TQPlane<int> labels;
    std::vector<int> xMin, xMax, yMin, yMax;
    int count = 0;
    // With 4-neighbours the five set cells of value 1 are separate components, labelled in
    // column-major order: (0, 1), (1, 3), then the pair in column 2, then (5, 0) and (5, 3).
    ASSERT_TRUE(m.Label(labels, xMin, xMax, yMin, yMax, count, 0));
    EXPECT_EQ(count, 6);
    // Seeds column by column, each column from the top.
    EXPECT_EQ(labels[0][1], 1);
    EXPECT_EQ(labels[1][3], 2);
    EXPECT_EQ(labels[2][0], 3);
    EXPECT_EQ(labels[2][1], 3);
    EXPECT_EQ(labels[5][0], 4);
    EXPECT_EQ(labels[5][3], 5);
    EXPECT_EQ(labels[4][2], -1);   // 2 is not labelled
    EXPECT_EQ(labels[0][0], -1);
    // Box vectors have count entries. Slot 0 has no component and keeps its start values: xMin =
    // width 6, xMax = -1, yMin = height 4, yMax = -1.
    EXPECT_EQ(xMin, (std::vector<int>{6, 0, 1, 2, 5, 5}));
    EXPECT_EQ(xMax, (std::vector<int>{-1, 0, 1, 2, 5, 5}));
    EXPECT_EQ(yMin, (std::vector<int>{4, 1, 3, 0, 0, 3}));
    EXPECT_EQ(yMax, (std::vector<int>{-1, 1, 3, 1, 0, 3}));

    TQROIL corner = MaskOf({"1.", ".1"});
    ASSERT_TRUE(corner.Label(labels, xMin, xMax, yMin, yMax, count, 1));
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(corner.Label(labels, xMin, xMax, yMin, yMax, count, 0));
    EXPECT_EQ(count, 3);
    ASSERT_TRUE(corner.Label(labels, xMin, xMax, yMin, yMax, count, 7));   // any other value: 8 neighbours
    EXPECT_EQ(count, 2);

    TQROIL empty(4, 4);
    // An empty mask still returns one box slot holding the start values. A default mask returns a
    // null label plane.
    ASSERT_TRUE(empty.Label(labels, xMin, xMax, yMin, yMax, count, 1));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(xMin, (std::vector<int>{4}));
    TQROIL none;
    ASSERT_TRUE(none.Label(labels, xMin, xMax, yMin, yMax, count, 1));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(labels.IsNull());
}

TEST(Labelling, SameLabelsAsTheLiteralSearchOnRandomMasks)
{
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        // Sizes run from 1 to 30 and densities from 5 to 94 percent. Set cells whose draw is a
        // multiple of 17 become 2, so the labelling must step over values it does not label.
        const int w = int(random() % 30) + 1, h = int(random() % 30) + 1;
        const int density = int(random() % 90) + 5;
        TQROIL m(w, h);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                const int r = int(random() % 100);
                // The fixed seed makes every round repeatable, and the failing round number is
                // streamed with each assertion.
                m.Mask[x][y] = r < density ? (r % 17 == 0 ? 2 : 1) : 0;
            }
        for (char connectivity : {char(0), char(1)}) {
            std::vector<int> expected;
            const int expectedCount = LiteralLabel(m, expected, connectivity);
            TQPlane<int> labels;
            std::vector<int> xMin, xMax, yMin, yMax;
            int count = 0;
            m.Label(labels, xMin, xMax, yMin, yMax, count, connectivity);
            ASSERT_EQ(count, expectedCount) << round;
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), labels.Block())) << round;
        }
    }
}

TEST(Labelling, StepsOncePerComponentAtDueColumnsAndStopsOnAbort)
{
    TQStatus* status = EnsureQStatus();
    std::vector<int> pumpsAt;
    int pumps = 0;
    // The handler counts every event pump, the progress setup as well as the per-search steps.
    Services::SetPumpHandler([&] { ++pumps; });

    // Components seeded in columns 0, 0, 3 and 25: the three searches that start at column 0 step,
    // those starting at columns 3 and 25 (not multiples of 20) do not.
    TQROIL m(30, 5);
    // These four cells are not neighbours, so even with 8-neighbours they form four components and
    // count is 5. The third search starts at column 0 and runs on to column 3.
    m.Mask[0][0] = m.Mask[0][2] = m.Mask[3][4] = m.Mask[25][1] = 1;
    TQPlane<int> labels;
    std::vector<int> xMin, xMax, yMin, yMax;
    int count = 0;
    m.Label(labels, xMin, xMax, yMin, yMax, count, 1);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(pumps, 1 + 3 + 0 + 0);   // SetProgress, three steps at column 0

    // Abort at the third pump (the second step): the first component stays complete, the rest keep 0.
    pumps = 0;
    // Pump 1 is the progress setup and pump 2 the first search's step. Pump 3 comes at the second
    // search, which restarts at column 0, and it sets Abort.
    Services::SetPumpHandler([&] {
        if (++pumps == 3)
            status->Abort = true;
    });
    TQROIL two = MaskOf({"11..", "...1"});
    two.Label(labels, xMin, xMax, yMin, yMax, count, 1);
    // Abort and the handler are reset before checking, so no later test sees them.
    status->Abort = false;
    Services::SetPumpHandler({});
    EXPECT_EQ(count, 2);
    EXPECT_EQ(labels[0][0], 1);
    EXPECT_EQ(labels[1][0], 1);
    // The abort leaves the 8-connected pair labelled 1, while (3, 1) keeps the 0 of an unlabelled
    // set cell.
    EXPECT_EQ(labels[3][1], 0);
}

TEST(Labelling, SplitComponentsKeepsClassOffsetsAndOrder)
{
    DerivedMask m(6, 4);
    const Rows rows = {
        "11...1",
        ".1..11",
        "......",
        "..111.",
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            m.Mask[x][y] = rows[size_t(y)][size_t(x)] == '1';
    m.OffsetX = 100;
    m.OffsetY = 200;
    TQImage surface;
    m.SetImage(&surface);

    // With 8-neighbours there are three components. Each piece is cut to its bounding box and
    // given offset + box corner: the right-hand one spans columns 4 to 5 and rows 0 to 1, giving
    // (104, 200).
    auto list = m.SplitComponents(1);
    ASSERT_EQ(list->Count(), 3);
    struct Expected {
        int ox, oy;
        Rows rows;
    } expected[] = {
        {100, 200, {"11", ".1"}},
        {102, 203, {"111"}},
        {104, 200, {".1", "11"}},
    };
    // Pieces come in seed order by column: first columns 0, 2 and 4.
    for (int i = 0; i < 3; ++i) {
        TQROIL* item = list->Items(i);
        EXPECT_NE(dynamic_cast<DerivedMask*>(item), nullptr);
        EXPECT_EQ(item->OffsetX, expected[i].ox) << i;
        EXPECT_EQ(item->OffsetY, expected[i].oy) << i;
        EXPECT_EQ(RowsOf(*item), expected[i].rows) << i;
        EXPECT_EQ(item->Image, nullptr);   // linked to the new list's surface
    }

    TQROIL empty(3, 3);
    EXPECT_EQ(empty.SplitComponents(0)->Count(), 0);
}

TEST(Labelling, FillHoles)
{
    struct Case {
        Rows rows;
        char connectivity;
        bool changed;
        Rows expected;
    } cases[] = {
        // A ring around a hole.
        {{"1111111", "1111111", "11...11", "11...11", "1111111", "1111111"},
         0, true,
         {".......", ".11111.", ".11111.", ".11111.", ".11111.", "......."}},
        // No hole: the frame is still cleared.
        {{"1111", "1111", "1111"}, 0, false, {"....", ".11.", "...."}},
        // A hole that reaches the outside only through a corner: a hole for 4-neighbour background only.
        {{".......", "..1111.", ".1...1.", ".1...1.", ".11111.", "......."},
         0, true,
         {".......", "..1111.", ".11111.", ".11111.", ".11111.", "......."}},
        {{".......", "..1111.", ".1...1.", ".1...1.", ".11111.", "......."},
         1, false,
         {".......", "..1111.", ".1...1.", ".1...1.", ".11111.", "......."}},
        // Two holes.
        {{"......", ".1111.", ".1.11.", ".1111.", ".11.1.", ".1111.", "......"},
         0, true,
         {"......", ".1111.", ".1111.", ".1111.", ".1111.", ".1111.", "......"}},
        {{}, 0, false, {}},
    };
    for (const Case& c : cases) {
        TQROIL m = MaskOf(c.rows);
        m.OffsetX = 3;
        m.OffsetY = 4;
        // The frame is cleared in every case, but the return value reports only filled holes, as
        // the case without a hole shows.
        EXPECT_EQ(m.FillHoles(c.connectivity), c.changed);
        EXPECT_EQ(RowsOf(m), c.expected);
    }
}

TEST(Resampling, ScaleTruncatesAndCornersMapExactly)
{
    TQROIL square(5, 5);
    square.Fill(1);
    // 5 * 0.5 = 2.5 truncates to 2 in both directions.
    square.Scale(0.5, 1);
    EXPECT_EQ(square.Width, 2);
    EXPECT_EQ(square.Height, 2);

    TQROIL corners = MaskOf({"1..1", "....", "....", "....", "1..1"});
    corners.OffsetX = 7;
    for (char mode : {char(0), char(1)}) {
        TQROIL m(corners);
        // Both modes map the end elements onto each other, target x to x * (4 - 1) / (9 - 1), so
        // the four corners stay set and the middle stays clear.
        m.Resize(9, 7, mode);
        EXPECT_EQ(m.Width, 9);
        EXPECT_EQ(m.OffsetX, 7);
        EXPECT_EQ(m.Mask[0][0], 1);
        EXPECT_EQ(m.Mask[8][0], 1);
        EXPECT_EQ(m.Mask[0][6], 1);
        EXPECT_EQ(m.Mask[8][6], 1);
        EXPECT_EQ(m.Mask[4][3], 0);
    }

    // Bilinear: set as soon as a neighbour with a non-zero weight is set.
    TQROIL dot(5, 5);
    dot.Mask[2][2] = 1;
    // Target x reads source x / 2: x = 3, 4, 5 read 1.5, 2.0, 2.5, each with a non-zero weight on
    // 2, while x = 2 reads exactly 1.0 and stays clear.
    dot.Resize(9, 9, 0);
    EXPECT_EQ(RowsOf(dot), (Rows{".........", ".........", ".........", "...111...", "...111...", "...111...",
                                 ".........", ".........", "........."}));
    TQROIL nearest(5, 5);
    nearest.Mask[2][2] = 1;
    nearest.Resize(9, 9, 1);   // positions 1.5 and 2.0 round to 2, 2.5 to 3
    EXPECT_EQ(RowsOf(nearest), (Rows{".........", ".........", ".........", "...11....", "...11....", ".........",
                                     ".........", ".........", "........."}));
}

TEST(Resampling, SizeOneAndZeroAreSafe)
{
    // An elongated object scaled to width 100 becomes one row high.
    TQROIL fibre(150, 2);
    for (int x = 0; x < 150; ++x) {
        fibre.Mask[x][0] = x < 75 ? 1 : 0;
        fibre.Mask[x][1] = 1;
    }
    // 2 * 2/3 truncates to height 1, and the width may land on 99 through rounding of 100 / 150 *
    // 150.
    fibre.Scale(100.0 / 150.0, 0);
    ASSERT_EQ(fibre.Height, 1);
    ASSERT_GE(fibre.Width, 99);
    EXPECT_EQ(fibre.Mask[0][0], 1);                  // row 0 of the source
    EXPECT_EQ(fibre.Mask[fibre.Width - 1][0], 0);

    // Sources of one row or column are sampled with weight 1.
    TQROIL row = MaskOf({"1..1"});
    // x reads source x / 2: x = 1 reads 0.5 and x = 5 reads 2.5, each touching a set end, while x
    // = 3 reads 1.5 between two zeros.
    row.Resize(7, 3, 0);
    EXPECT_EQ(RowsOf(row), (Rows{"11...11", "11...11", "11...11"}));
    TQROIL column = MaskOf({"1", ".", "1"});
    column.Resize(2, 5, 0);
    EXPECT_EQ(RowsOf(column), (Rows{"11", "11", "..", "11", "11"}));

    TQROIL single = MaskOf({"1"});
    single.Resize(3, 2, 0);
    EXPECT_EQ(RowsOf(single), (Rows{"111", "111"}));
    single.Resize(1, 1, 1);
    EXPECT_EQ(RowsOf(single), (Rows{"1"}));

    // A target of 1 x 1 takes the source's element (0, 0).
    TQROIL box = MaskOf({".1", "11"});
    box.Resize(1, 1, 0);
    EXPECT_EQ(RowsOf(box), (Rows{"."}));

    TQROIL shrink = MaskOf({"11", "11"});
    // A zero width clears the plane but keeps the height. Resizing from that state gives an
    // all-zero plane of the new size.
    shrink.Resize(0, 3, 0);
    EXPECT_EQ(shrink.Width, 0);
    EXPECT_EQ(shrink.Height, 3);
    EXPECT_TRUE(shrink.Mask.IsNull());
    EXPECT_EQ(shrink.Area(false), 0);
    shrink.Resize(4, 4, 0);   // from no plane: all 0
    EXPECT_EQ(shrink.Area(false), 0);
    TQROIL tiny = MaskOf({"11", "11"});
    // 2 * 0.2 = 0.4 truncates to 0. The negative and NaN factors that follow leave width 0 and
    // must not fail.
    tiny.Scale(0.2, 1);
    EXPECT_TRUE(tiny.Mask.IsNull());
    tiny.Scale(-1, 0);
    tiny.Scale(std::numeric_limits<double>::quiet_NaN(), 0);
    EXPECT_EQ(tiny.Width, 0);
}

TEST(Resampling, UndefinedModeIsReportedOncePerCall)
{
    ScriptedDialogs dialogs;
    dialogs.expectBox("Internal error: Undefinded interpolation function in method resize.");
    TQROIL m(3, 3);
    m.Fill(1);
    // An unknown mode still resizes, but every element stays 0, and only one box is shown for the
    // whole call.
    m.Resize(6, 5, 2);
    EXPECT_EQ(m.Width, 6);
    EXPECT_EQ(m.Area(false), 0);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(dialogs.texts()[0], "Internal error: Undefinded interpolation function in method resize.");

    dialogs.expectBox("Undefinded interpolation");
    TQROIL r(4, 4);
    r.Fill(1);
    // The turn by 30 degrees samples and shows the box. Quarter turns take a separate path.
    r.Rotate(30, 3);
    EXPECT_EQ(dialogs.texts().size(), 2);
    r.Rotate(90, 3);   // quarter turns do not sample
    EXPECT_EQ(dialogs.texts().size(), 2);
}

TEST(Rotation, QuarterAndHalfTurns)
{
    const TQROIL source = MaskOf({"12.", "..1"});   // 3 x 2
    struct Case {
        double angle;
        Rows expected;
    } cases[] = {
        {90, {".1", "2.", "1."}},
        {450, {".1", "2.", "1."}},
        {-270, {".1", "2.", "1."}},
        {270, {".1", ".2", "1."}},
        {-90, {".1", ".2", "1."}},
        {180, {"1..", ".21"}},
        {-180, {"1..", ".21"}},
        {0, {"12.", "..1"}},
        {360, {"12.", "..1"}},
        {-720, {"12.", "..1"}},
        {std::numeric_limits<double>::quiet_NaN(), {"12.", "..1"}},
        {std::numeric_limits<double>::infinity(), {"12.", "..1"}},
    };
    for (const Case& c : cases) {
        TQROIL m(source);
        m.OffsetX = 5;
        m.Rotate(c.angle, 0);
        EXPECT_EQ(RowsOf(m), c.expected) << c.angle;
        EXPECT_EQ(m.OffsetX, 5);
    }
    // Rotate(90) of 3 x 2: element (0, 2) is the source's (0, 0).
    TQROIL m(source);
    m.Rotate(90, 1);
    EXPECT_EQ(m.Width, 2);
    EXPECT_EQ(m.Height, 3);
    EXPECT_EQ(m.Mask[0][2], source.Mask[0][0]);

    TQROIL direct(source);
    direct.Rotate90or270(-90);
    EXPECT_EQ(RowsOf(direct), (Rows{".1", ".2", "1."}));
    direct.Rotate90or270(45);   // not a quarter turn: nothing
    EXPECT_EQ(RowsOf(direct), (Rows{".1", ".2", "1."}));
}

TEST(Rotation, RotatedSizeAndArbitraryAngles)
{
    struct Case {
        int w, h;
        double angle;
        int expectedW, expectedH;
    } cases[] = {
        {10, 4, 0, 10, 4}, {10, 4, 30, 12, 10}, {5, 5, 45, 8, 8}, {7, 3, 180, 8, 4}, {0, 0, 30, 0, 0},
    };
    for (const Case& c : cases) {
        TQROIL m(c.w, c.h);
        int w = -1, h = -1;
        m.RotatedSize(c.angle, w, h);
        EXPECT_EQ(w, c.expectedW) << c.w << "x" << c.h << " " << c.angle;
        EXPECT_EQ(h, c.expectedH) << c.w << "x" << c.h << " " << c.angle;
    }

    for (char mode : {char(0), char(1)}) {
        TQROIL m(10, 4);
        m.Fill(1);
        m.Rotate(30, mode);
        EXPECT_EQ(m.Width, 12);
        EXPECT_EQ(m.Height, 10);
        EXPECT_EQ(m.Mask[6][5], 1);     // the centre stays inside
        EXPECT_EQ(m.Mask[0][0], 0);     // corners outside the turned source
        EXPECT_EQ(m.Mask[11][9], 0);
        EXPECT_EQ(m.Mask[0][9], 0);
        EXPECT_EQ(m.Mask[11][0], 0);
        // The inside test truncates toward zero, so positions from -1 on count: a turned block of
        // about 11 x 5.
        EXPECT_GE(m.Area(false), 40);
        EXPECT_LE(m.Area(false), 60);
    }

    // Angles are brought into [0, 360): -330 and 390 turn like 30, even a huge one ends.
    TQROIL a(10, 4), b(10, 4), ref(10, 4);
    a.Fill(1);
    b.Fill(1);
    ref.Fill(1);
    a.Rotate(-330, 1);
    b.Rotate(390, 1);
    ref.Rotate(30, 1);
    EXPECT_EQ(RowsOf(a), RowsOf(ref));
    EXPECT_EQ(RowsOf(b), RowsOf(ref));
    TQROIL huge(3, 3);
    huge.Fill(1);
    // An angle of 1e300 must still end with a usable mask.
    huge.Rotate(1e300, 0);
    EXPECT_GT(huge.Width, 0);
}

TEST(Masks, DrawAndAutoGrow)
{
    TQROIL m = MaskOf({"1.", "21"});
    for (QImage::Format format : {QImage::Format_BGR888, QImage::Format_RGB32}) {
        QImage bitmap(3, 3, format);
        bitmap.fill(Qt::black);
        m.OffsetX = 2;
        // Element (0, 1), value 2, lands on pixel (2, 0) and is drawn white like a 1. The other
        // set elements fall outside and are skipped, in both the 24- and 32-bit formats.
        m.OffsetY = -1;   // the first row falls above the bitmap, the second column right of it
        m.Draw(&bitmap);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                const bool white = (x == 2 && y == 0);
                EXPECT_EQ(bitmap.pixel(x, y), white ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) << x << "," << y;
            }
    }

    QImage bitmap(2, 6, QImage::Format_BGR888);
    TQImage surface;
    surface.Bitmap = &bitmap;
    TQROIL big(5, 4);
    big.SetImage(&surface);   // AutoGrow off
    EXPECT_EQ(bitmap.width(), 2);
    surface.AutoGrow = 1;
    // With AutoGrow the bitmap widens to the mask's 5, while its height 6, already at least 4, is
    // kept.
    big.SetImage(&surface);
    EXPECT_EQ(bitmap.width(), 5);
    EXPECT_EQ(bitmap.height(), 6);
    EXPECT_EQ(big.Image, &surface);
}
