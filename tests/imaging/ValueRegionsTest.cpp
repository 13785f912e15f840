// The value-plane regions: the template's copying, arithmetic, resampling, rotation and loading, and
// the double, integer and byte regions' own operations.
#include "imaging/Qroid.h"
#include "imaging/Qroii.h"
#include "imaging/Qroitemplate.h"
#include "imaging/Qroiu.h"
#include "imaging/Qstatus.h"
#include "platform/Services.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <QImage>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// A region from rows of values (rows top to bottom); a negative value marks an element outside the
// mask, with value 0.
template <class R>
R RegionOf(const std::vector<std::vector<double>>& rows)
{
    // Values are indexed [x][y]; the width is taken from the first row, so every row must be as
    // long.
    const int height = int(rows.size());
    const int width = int(rows[0].size());
    R region(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double v = rows[size_t(y)][size_t(x)];
            // A negative entry means outside the mask and is stored as 0, so tests can spell holes
            // as -1.
            region.Mask[x][y] = v < 0 ? 0 : 1;
            region.Values[x][y] = static_cast<typename R::ValueType>(v < 0 ? 0 : v);
        }
    }
    return region;
}

// Values by rows, as doubles.
template <class R>
std::vector<std::vector<double>> ValuesOf(const R& region)
{
    // Transposes the [x][y] planes into rows[y][x], so expectations read like the picture they
    // describe.
    std::vector<std::vector<double>> rows(size_t(region.Height), std::vector<double>(size_t(region.Width)));
    for (int y = 0; y < region.Height; ++y)
        for (int x = 0; x < region.Width; ++x)
            rows[size_t(y)][size_t(x)] = double(region.Values[x][y]);
    return rows;
}

std::vector<std::vector<int>> MaskRowsOf(const TQROIL& region)
{
    std::vector<std::vector<int>> rows(size_t(region.Height), std::vector<int>(size_t(region.Width)));
    for (int y = 0; y < region.Height; ++y)
        for (int x = 0; x < region.Width; ++x)
            rows[size_t(y)][size_t(x)] = region.Mask[x][y];
    return rows;
}

using Grid = std::vector<std::vector<double>>;
using MaskGrid = std::vector<std::vector<int>>;

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The template

TEST(ValueTemplate, ConstructionCopiesAndAssign)
{
    TQROII region(3, 2);
    EXPECT_EQ(region.Values.Width(), 3);
    EXPECT_EQ(region.Values[2][1], 0);
    region.Values[2][1] = 9;
    region.Mask[2][1] = 1;
    region.OffsetX = 4;

    // The copy owns its own plane: writing to it leaves the original's 9.
    TQROII copy(region);
    copy.Values[2][1] = 1;
    EXPECT_EQ(region.Values[2][1], 9);
    EXPECT_EQ(copy.OffsetX, 4);

    // AssignAll copies values; Assign copies the mask only and keeps values of an equal size.
    TQROII other(3, 2);
    other.Values[0][0] = 5;
    // AssignAll replaces the values too, so the 5 written before becomes the source's 0.
    other.AssignAll(&region);
    EXPECT_EQ(other.Values[2][1], 9);
    EXPECT_EQ(other.Values[0][0], 0);
    TQROII same(3, 2);
    same.Values[0][0] = 5;
    // With equal sizes, Assign brings mask and offsets but leaves the value plane, so the 5
    // survives.
    same.Assign(&region);
    EXPECT_EQ(same.Values[0][0], 5);
    EXPECT_EQ(same.Mask[2][1], 1);
    EXPECT_EQ(same.OffsetX, 4);

    // Assign from a region of another size brings a value plane of that size (all 0).
    TQROII small(1, 1);
    small.Values[0][0] = 3;
    // A size change through Assign reallocates the plane to 3 x 2 filled with 0, and the old 3 is
    // gone.
    small.Assign(&region);
    EXPECT_EQ(small.Width, 3);
    EXPECT_EQ(small.Values.Width(), 3);
    EXPECT_EQ(small.Values.Height(), 2);
    EXPECT_EQ(small.Values[2][1], 0);
    TQROIL mask(5, 4);
    // Assigning from a plain 5 x 4 mask region also resizes the value plane, which keeps the write
    // below in bounds.
    small.Assign(&mask);
    EXPECT_EQ(small.Values.Width(), 5);
    small.Values[4][3] = 1;   // inside the new plane

    region.SetSize(4, 5);
    EXPECT_EQ(region.Values.Width(), 4);
    EXPECT_EQ(region.Values.Height(), 5);

    // A default byte region has no plane and an all-zero lookup table.
    TQROIU empty;
    EXPECT_EQ(empty.Width, 0);
    EXPECT_TRUE(empty.Values.IsNull());
    EXPECT_EQ(empty.LookupTable[200], 0);
}

TEST(ValueTemplate, CopyPixelPasteSetValueMinMax)
{
    TQROID target(3, 3);
    // The source masks only (0, 0) = 1.5 and (1, 1) = 2.5; its offset (1, 1) places it one step
    // into the target.
    TQROID source = RegionOf<TQROID>({{1.5, -1}, {-1, 2.5}});
    source.OffsetX = 1;
    source.OffsetY = 1;
    // SetValue with true writes all nine values while the target's mask stays empty.
    target.SetValue(7, true);
    // Without all, Paste copies only the source's masked elements, to (1, 1) and (2, 2), together
    // with their mask; the other target values keep 7.
    ASSERT_TRUE(target.Paste(&source, false));
    EXPECT_EQ(ValuesOf(target), (Grid{{7, 7, 7}, {7, 1.5, 7}, {7, 7, 2.5}}));
    EXPECT_EQ(MaskRowsOf(target), (MaskGrid{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    // With all, the unmasked source elements are pasted too, and their 0s replace the 7s at (2, 1)
    // and (1, 2).
    ASSERT_TRUE(target.Paste(&source, true));
    EXPECT_EQ(ValuesOf(target), (Grid{{7, 7, 7}, {7, 1.5, 0}, {7, 0, 2.5}}));

    // The first pair names the target element and the second the source element: source (1, 1),
    // holding 2.5 with mask 1, lands on target (0, 0).
    target.CopyPixel(&source, 0, 0, 1, 1);
    EXPECT_EQ(target.Values[0][0], 2.5);
    EXPECT_EQ(target.Mask[0][0], 1);

    TQROII region = RegionOf<TQROII>({{4, -1, 9}, {-1, 2, -1}});
    region.Values[1][0] = 100;   // outside the mask
    int min = -7, max = -7;
    // Only masked elements count, 4, 9 and 2; the 100 is ignored.
    ASSERT_TRUE(region.MinMax(min, max, false));
    EXPECT_EQ(min, 2);
    EXPECT_EQ(max, 9);
    ASSERT_TRUE(region.MinMax(min, max, true));
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 100);
    // Without all, SetValue writes only where the mask is set, so the 100 and the unmasked 0s
    // stay.
    region.SetValue(3, false);
    EXPECT_EQ(ValuesOf(region), (Grid{{3, 100, 3}, {0, 3, 0}}));
    region.Fill(0);
    min = max = -7;
    // Fill(0) clears the mask, so no element counts: MinMax returns false and leaves both outputs
    // untouched.
    EXPECT_FALSE(region.MinMax(min, max, false));
    EXPECT_EQ(min, -7);
    EXPECT_EQ(max, -7);
}

TEST(ValueTemplate, ElementArithmetic)
{
    // Subtract: where only this mask is set, the mask is cleared and the value kept.
    TQROII a = RegionOf<TQROII>({{10, 20, -1}});
    TQROII b = RegionOf<TQROII>({{3, -1, 5}});
    b.Values[1][0] = 4;
    // Where both masks are set, 10 - 3 gives 7; in the middle only a is set, so its mask is
    // cleared and 20 kept; on the right only b is set, and a stays unset with 0.
    ASSERT_TRUE(a.Subtract(&b, false));
    EXPECT_EQ(ValuesOf(a), (Grid{{7, 20, 0}}));
    EXPECT_EQ(MaskRowsOf(a), (MaskGrid{{1, 0, 0}}));
    TQROII c = RegionOf<TQROII>({{10, 20, -1}});
    ASSERT_TRUE(c.Add(&b, true));   // everywhere, masks untouched
    // With all, every pair is added regardless of mask: 10 + 3, 20 + 4 and 0 + 5; Multiply then
    // gives 13 x 3, 24 x 4 and 5 x 5.
    EXPECT_EQ(ValuesOf(c), (Grid{{13, 24, 5}}));
    EXPECT_EQ(MaskRowsOf(c), (MaskGrid{{1, 1, 0}}));
    ASSERT_TRUE(c.Multiply(&b, true));
    EXPECT_EQ(ValuesOf(c), (Grid{{39, 96, 25}}));

    // A smaller other region is refused before anything changes (also by the byte overrides).
    TQROII wide = RegionOf<TQROII>({{1, 2, 3}, {4, 5, 6}});
    TQROII narrow = RegionOf<TQROII>({{1, 1}, {1, 1}});
    TQROII low = RegionOf<TQROII>({{1, 1, 1}});
    // narrow is one column short and low one row short; either shortfall, like a null region,
    // makes every operation return false.
    for (TQROII* other : {&narrow, &low}) {
        EXPECT_FALSE(wide.Subtract(other, false));
        EXPECT_FALSE(wide.Add(other, true));
        EXPECT_FALSE(wide.Multiply(other, false));
        EXPECT_FALSE(wide.Subtract(nullptr, false));
    }
    EXPECT_EQ(ValuesOf(wide), (Grid{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(MaskRowsOf(wide), (MaskGrid{{1, 1, 1}, {1, 1, 1}}));
    TQROIU bytes = RegionOf<TQROIU>({{200, 100, 50}});
    TQROIU byte = RegionOf<TQROIU>({{1}});
    EXPECT_FALSE(bytes.Subtract(&byte, false));
    EXPECT_FALSE(bytes.Add(&byte, false));   // nothing rescaled either
    EXPECT_FALSE(bytes.Multiply(&byte, false));
    EXPECT_EQ(ValuesOf(bytes), (Grid{{200, 100, 50}}));
    EXPECT_EQ(MaskRowsOf(bytes), (MaskGrid{{1, 1, 1}}));

    // Scalars: int truncates toward zero; the byte template keeps the low 8 bits while the byte
    // region clamps; NaN never reaches a value.
    struct Case {
        const char* what;
        double start;
        double s;
        double intResult;
        double byteTemplate;
        double byteRegion;
    };
    // Each case puts start in one masked element and adds s. For 254 + 2.7, int truncates to 256,
    // the template wraps to 0 and the byte region clamps to 255. In the third case 3 - 5.5 = -2.5,
    // which truncates to -2, wraps to 254 and clamps to 0.
    const Case cases[] = {
        {"2.7", 5, 2.7, 7, 7, 7},
        {"254 + 2.7", 254, 2.7, 256, 0, 255},
        {"-0.5", 3, -5.5, -2, 254, 0},
        {"huge", 1, 1e20, 2147483647, 255, 255},
        {"nan", 9, std::nan(""), 0, 0, 0},
    };
    for (const Case& k : cases) {
        TQROII i = RegionOf<TQROII>({{k.start}});
        // The generic template built for bytes is checked apart from TQROIU, whose own overrides
        // behave differently.
        TQROITemplate<unsigned char> t(1, 1);
        t.Mask[0][0] = 1;
        t.Values[0][0] = static_cast<unsigned char>(k.start);
        TQROIU u = RegionOf<TQROIU>({{k.start}});
        EXPECT_TRUE(i.AddScalar(k.s, false));
        EXPECT_TRUE(t.AddScalar(k.s, false));
        EXPECT_TRUE(u.AddScalar(k.s, false));
        EXPECT_EQ(i.Values[0][0], k.intResult) << k.what;
        EXPECT_EQ(t.Values[0][0], k.byteTemplate) << k.what;
        EXPECT_EQ(u.Values[0][0], k.byteRegion) << k.what;
    }
    TQROII scaled = RegionOf<TQROII>({{5, -1}});
    scaled.Values[1][0] = 5;
    // Only the masked 5 is scaled, and 7.5 truncates to 7; the unmasked 5 stays.
    scaled.MultiplyScalar(1.5, false);
    EXPECT_EQ(ValuesOf(scaled), (Grid{{7, 5}}));
    TQROITemplate<unsigned char> t(1, 1);
    t.Values[0][0] = 100;
    t.MultiplyScalar(3, true);   // 300: low 8 bits
    // 300 - 256 = 44.
    EXPECT_EQ(t.Values[0][0], 44);

    // Negate ignores the mask; the byte template negates modulo 256, the byte region inverts.
    TQROID d = RegionOf<TQROID>({{1.5, -1}});
    d.Values[1][0] = -2;
    // Both elements change, the unmasked -2 included.
    d.Negate();
    EXPECT_EQ(ValuesOf(d), (Grid{{-1.5, 2}}));
    t.Values[0][0] = 1;
    t.Negate();
    EXPECT_EQ(t.Values[0][0], 255);
    TQROIU u = RegionOf<TQROIU>({{1, -1}});
    u.Negate();
    // The byte region maps v to 255 - v, so 1 becomes 254 and the unmasked 0 becomes 255.
    EXPECT_EQ(ValuesOf(u), (Grid{{254, 255}}));
    TQROII extreme(1, 1);
    extreme.Values[0][0] = std::numeric_limits<int>::min();
    extreme.Negate();   // wraps, no overflow
    EXPECT_EQ(extreme.Values[0][0], std::numeric_limits<int>::min());
}

TEST(ValueTemplate, ScaleRoundsWhileTheMaskTruncates)
{
    struct Case {
        int width, height;
        double factor;
        int valueWidth, valueHeight;   // value region: rounded
        int maskWidth, maskHeight;     // mask alone: truncated
    };
    // Value regions round each size while the mask alone truncates: 2.5 gives 3 against 2, 1.5
    // gives 2 against 1, 12.6 gives 13 against 12, and 0.3 gives 0 for both.
    const Case cases[] = {
        {5, 5, 0.5, 3, 3, 2, 2},
        {4, 3, 0.5, 2, 2, 2, 1},
        {10, 4, 1.26, 13, 5, 12, 5},
        {3, 3, 0.1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TQROII region(c.width, c.height);
        TQROIL mask(c.width, c.height);
        region.Fill(1);
        region.Scale(c.factor, 1);
        mask.Scale(c.factor, 1);
        EXPECT_EQ(region.Width, c.valueWidth);
        EXPECT_EQ(region.Height, c.valueHeight);
        EXPECT_EQ(region.Values.Width(), c.valueWidth);
        EXPECT_EQ(region.Values.Height(), c.valueHeight);
        EXPECT_EQ(mask.Width, c.maskWidth);
        EXPECT_EQ(mask.Height, c.maskHeight);
    }
    TQROID xy(4, 2);
    // 4 x 0.5 = 2 and 2 x 2.6 = 5.2 give 2 and 5.
    xy.ScaleXY(0.5, 2.6, 0);
    EXPECT_EQ(xy.Width, 2);
    EXPECT_EQ(xy.Height, 5);
}

TEST(ValueTemplate, ResampleValuesCornerAligned)
{
    TQROII row = RegionOf<TQROII>({{0, 10}});
    // Mode 0 interpolates linearly with the corners aligned: the three targets sit at source
    // positions 0, 0.5 and 1.
    row.Resize(3, 1, 0);
    EXPECT_EQ(ValuesOf(row), (Grid{{0, 5, 10}}));
    // From 3 elements to 5 the positions are 0, 0.5, 1, 1.5 and 2, giving 0, 2.5, 5, 7.5 and 10
    // before the int truncation.
    row.Resize(5, 1, 0);
    EXPECT_EQ(ValuesOf(row), (Grid{{0, 2, 5, 7, 10}}));   // 2.5 and 7.5 truncated
    TQROID drow = RegionOf<TQROID>({{0, 10}});
    drow.Resize(5, 1, 0);
    EXPECT_EQ(ValuesOf(drow), (Grid{{0, 2.5, 5, 7.5, 10}}));
    TQROII nearest = RegionOf<TQROII>({{0, 10, 20}});
    // In mode 1 a half position takes the higher element: 0.5 gives 10 and 1.5 gives 20.
    nearest.Resize(5, 1, 1);   // positions 0, 0.5, 1, 1.5, 2
    EXPECT_EQ(ValuesOf(nearest), (Grid{{0, 10, 10, 20, 20}}));

    // Corners map onto corners.
    TQROID grid = RegionOf<TQROID>({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    grid.Resize(7, 5, 0);
    EXPECT_EQ(grid.Values[0][0], 1);
    EXPECT_EQ(grid.Values[6][0], 3);
    EXPECT_EQ(grid.Values[0][4], 7);
    EXPECT_EQ(grid.Values[6][4], 9);
    // The mask is resampled along with the values, so all 7 x 5 = 35 elements are set.
    EXPECT_EQ(grid.Area(false), 35);

    // Size 1 on either side: target 1 maps to the first source element, a source of 1 is spread.
    TQROII line = RegionOf<TQROII>({{4, 8, 12}});
    line.Resize(1, 1, 0);
    EXPECT_EQ(ValuesOf(line), (Grid{{4}}));
    // The single source column is copied to every target column and the single row to both rows.
    line.Resize(3, 2, 0);
    EXPECT_EQ(ValuesOf(line), (Grid{{4, 4, 4}, {4, 4, 4}}));
    line.Resize(0, 2, 0);
    EXPECT_EQ(line.Width, 0);
    EXPECT_TRUE(line.Values.IsNull());

    // An undefined mode is reported once per call; values and mask stay 0.
    ScriptedDialogs dialogs;
    dialogs.expectBox("Internal error: Undefinded interpolation function in method resize.");
    TQROII odd = RegionOf<TQROII>({{1, 2}, {3, 4}});
    // Mode 2 is not defined, so nothing is interpolated and the new 3 x 3 values and mask stay 0.
    odd.Resize(3, 3, 2);
    EXPECT_EQ(ValuesOf(odd), (Grid{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(odd.Area(false), 0);
}

TEST(ValueTemplate, ResampleStepsSlotTwoAndStops)
{
    TQStatus* status = EnsureQStatus();
    // The status object is shared, so RowsPerStep, Abort and the pump handler are restored after
    // the call.
    const int rowsPerStep = status->RowsPerStep;
    status->RowsPerStep = 2;
    int pumps = 0;
    // Pump 1 is SetProgress, pump 2 the step at column 0 and pump 3 the step at column 2, where
    // the abort is raised.
    Services::SetPumpHandler([&] {
        if (++pumps == 3)   // SetProgress, the step at column 0, the step at column 2
            status->Abort = true;
    });
    TQROII region(2, 2);
    region.SetValue(9, true);
    region.Fill(1);
    // Columns 0 and 1 get the nearest value 9 before the abort stops the value loop at column 2,
    // leaving 0 from there on, while all 12 mask elements still end set.
    region.Resize(6, 2, 1);
    status->Abort = false;
    status->RowsPerStep = rowsPerStep;
    Services::SetPumpHandler({});
    EXPECT_EQ(ValuesOf(region), (Grid{{9, 9, 0, 0, 0, 0}, {9, 9, 0, 0, 0, 0}}));
    EXPECT_EQ(region.Area(false), 12);   // the mask is resampled whole
}

TEST(ValueTemplate, Rotation)
{
    // Quarter turns move values with the mask: 90 sends (x, y) to (y, Width - 1 - x).
    const TQROII source = RegionOf<TQROII>({{1, 2, 3}, {4, -1, 6}});
    // The source is 3 wide and 2 high, and the centre of its bottom row is outside the mask.
    struct Case {
        double angle;
        Grid values;
        MaskGrid mask;
    };
    // At 90 degrees (0, 0) with 1 goes to (0, 2) and (2, 0) with 3 goes to (0, 0), giving a region
    // 2 wide and 3 high; 450 and 720 reduce modulo 360, and -90 to 270.
    const Case cases[] = {
        {90, {{3, 6}, {2, 0}, {1, 4}}, {{1, 1}, {1, 0}, {1, 1}}},
        {450, {{3, 6}, {2, 0}, {1, 4}}, {{1, 1}, {1, 0}, {1, 1}}},
        {270, {{4, 1}, {0, 2}, {6, 3}}, {{1, 1}, {0, 1}, {1, 1}}},
        {-90, {{4, 1}, {0, 2}, {6, 3}}, {{1, 1}, {0, 1}, {1, 1}}},
        {180, {{6, 0, 4}, {3, 2, 1}}, {{1, 0, 1}, {1, 1, 1}}},
        {0, {{1, 2, 3}, {4, 0, 6}}, {{1, 1, 1}, {1, 0, 1}}},
        {720, {{1, 2, 3}, {4, 0, 6}}, {{1, 1, 1}, {1, 0, 1}}},
    };
    for (const Case& c : cases) {
        TQROII region(source);
        region.Rotate(c.angle, 0);
        EXPECT_EQ(ValuesOf(region), c.values) << c.angle;
        EXPECT_EQ(MaskRowsOf(region), c.mask) << c.angle;
    }
    // The exact turns called through the mask type keep the values in step as well.
    for (const Case& c : cases) {
        TQROII region(source);
        // The exact-turn calls go through a TQROIL reference, and the test expects the value plane
        // to turn with the mask.
        TQROIL& mask = region;
        // Brings the angle into 0 .. 359, so -90 becomes 270 and 720 becomes 0; 0 also goes
        // through Rotate90or270.
        const int k = ((int(c.angle) % 360) + 360) % 360;
        if (k == 180)
            mask.Flip180();
        else
            mask.Rotate90or270(k);
        EXPECT_EQ(ValuesOf(region), c.values) << c.angle;
        EXPECT_EQ(MaskRowsOf(region), c.mask) << c.angle;
        EXPECT_EQ(region.Values.Width(), region.Width) << c.angle;
    }

    // 30 degrees of a 10 x 4 region: the turned bounding box, corners outside the source are empty.
    TQROID region(10, 4);
    region.Fill(1);
    region.SetValue(5, true);
    int w, h;
    // The exact turned extents, 10 cos 30° + 4 sin 30° ≈ 10.66 and 10 sin 30° + 4 cos 30° ≈ 8.46,
    // fit in the 12 x 10 box the test expects.
    region.RotatedSize(30, w, h);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 10);
    region.Rotate(30, 0);
    ASSERT_EQ(region.Width, 12);
    ASSERT_EQ(region.Height, 10);
    ASSERT_EQ(region.Values.Width(), 12);
    // Each corner of the box lies outside the turned source rectangle, so mask and value stay 0
    // there.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{11, 0}, std::pair{0, 9}, std::pair{11, 9}}) {
        EXPECT_EQ(region.Mask[x][y], 0);
        EXPECT_EQ(region.Values[x][y], 0);
    }
    EXPECT_EQ(region.Mask[6][5], 1);
    EXPECT_DOUBLE_EQ(region.Values[6][5], 5);
    region.Rotate(std::nan(""), 0);   // nothing
    EXPECT_EQ(region.Width, 12);
}

TEST(ValueTemplate, LoadFromBitmapReadsChannelsByName)
{
    // One pixel with the bytes blue 10, green 20, red 30 in memory.
    QImage bgr(1, 1, QImage::Format_BGR888);
    // The three images hold one colour in three byte layouts, so each channel has to be read by
    // meaning, not by byte position.
    bgr.scanLine(0)[0] = 10;
    bgr.scanLine(0)[1] = 20;
    bgr.scanLine(0)[2] = 30;
    QImage rgb(1, 1, QImage::Format_RGB888);
    rgb.scanLine(0)[0] = 30;
    rgb.scanLine(0)[1] = 20;
    rgb.scanLine(0)[2] = 10;
    QImage rgb32(1, 1, QImage::Format_RGB32);
    rgb32.scanLine(0)[0] = 10;   // B, G, R, X in memory
    rgb32.scanLine(0)[1] = 20;
    rgb32.scanLine(0)[2] = 30;
    rgb32.scanLine(0)[3] = 0xFF;
    struct Case {
        int channel;
        int expected;
    };
    // Channel 1 is red, 2 green and 3 blue; 0 gives 20, the mean of 10, 20 and 30, and the test
    // expects 7 to give 20 as well.
    const Case cases[] = {{1, 30}, {2, 20}, {3, 10}, {0, 20}, {7, 20}};
    for (const QImage* image : {&bgr, &rgb, &rgb32}) {
        for (const Case& c : cases) {
            TQROIU region;
            ASSERT_TRUE(region.LoadFromBitmap(image, c.channel));
            ASSERT_EQ(region.Width, 1);
            EXPECT_EQ(region.Values[0][0], c.expected) << image->format() << " channel " << c.channel;
            EXPECT_EQ(region.Mask[0][0], 1);
        }
    }

    // Narrow formats are read whole, never past their rows.
    QImage grey(3, 2, QImage::Format_Grayscale8);
    grey.fill(90);
    QImage rgb16(3, 2, QImage::Format_RGB16);
    rgb16.fill(QColor(255, 0, 0));
    TQROID d(1, 1);
    // The region grows from 1 x 1 to the picture's 3 x 2, every element gets mask 1, and grey 90
    // reads back as 90.
    ASSERT_TRUE(d.LoadFromBitmap(&grey, 1));
    EXPECT_EQ(d.Width, 3);
    EXPECT_EQ(d.Height, 2);
    EXPECT_EQ(d.Values[2][1], 90);
    EXPECT_EQ(d.Area(false), 6);
    TQROII i(1, 1);
    ASSERT_TRUE(i.LoadFromBitmap(&rgb16, 1));
    EXPECT_EQ(i.Values[2][1], 255);
    // Channel 0 of the full-red pixel gives 85, which matches 255 / 3.
    ASSERT_TRUE(i.LoadFromBitmap(&rgb16, 0));
    EXPECT_EQ(i.Values[0][0], 85);

    // A wider picture: columns and rows land where they belong.
    QImage wide(4, 3, QImage::Format_BGR888);
    // Pixel (x, y) gets red 10 x + y, so Values[x][y] should read that number back.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            wide.setPixelColor(x, y, QColor(10 * x + y, 0, 0));
    ASSERT_TRUE(i.LoadFromBitmap(&wide, 1));
    EXPECT_EQ(i.Values[3][2], 32);
    EXPECT_EQ(i.Values[1][2], 12);

    // A null pointer and a null image are refused, and the region keeps the 4 x 3 size of the last
    // load.
    EXPECT_FALSE(i.LoadFromBitmap(nullptr, 1));
    QImage null;
    EXPECT_FALSE(i.LoadFromBitmap(&null, 1));
    EXPECT_EQ(i.Width, 4);
}

// ---------------------------------------------------------------------------------------------------
// Double, integer and byte regions

TEST(ValueRegions, Rescale)
{
    TQROII values = RegionOf<TQROII>({{5, 7, 9, -1}});
    values.Values[3][0] = 100;   // outside the mask: neither counted nor changed
    // The masked 5, 7 and 9 span 4, and each becomes (v - 5) x (20 - 10) / 4, giving 0, 5 and 10.
    EXPECT_TRUE(values.Rescale(10, 20));
    EXPECT_EQ(ValuesOf(values), (Grid{{0, 5, 10, 100}}));

    TQROII equal = RegionOf<TQROII>({{7, 7}});
    // Equal counted values give no spread to divide by; the call succeeds and changes nothing.
    EXPECT_TRUE(equal.Rescale(10, 20));
    EXPECT_EQ(ValuesOf(equal), (Grid{{7, 7}}));
    TQROII refused = RegionOf<TQROII>({{5, 9}});
    // A reversed or empty target range is refused and leaves the values as they were.
    EXPECT_FALSE(refused.Rescale(20, 10));
    EXPECT_FALSE(refused.Rescale(10, 10));
    EXPECT_EQ(ValuesOf(refused), (Grid{{5, 9}}));
    // The widest range on the widest spread: the products need more than 64 bits.
    TQROII wide(3, 1);
    wide.Fill(1);
    wide.Values[0][0] = std::numeric_limits<int>::min();
    wide.Values[2][0] = std::numeric_limits<int>::max();
    // Both spans are 2^32 - 1, so each result is v - min before narrowing: 0, 2^31 and 2^32 - 1,
    // which wrap to 0, the smallest int and -1.
    EXPECT_TRUE(wide.Rescale(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    EXPECT_EQ(ValuesOf(wide), (Grid{{0, std::numeric_limits<int>::min(), -1}}))
        << "(v - min) (hi - lo) / (max - min), wrapped to int";
    TQROII none = RegionOf<TQROII>({{-1, -1}});
    // With no counted element there is nothing to stretch, and the call still succeeds.
    EXPECT_TRUE(none.Rescale(0, 255));

    // The watershed stretches labels onto 0 .. 255.
    TQROII labels = RegionOf<TQROII>({{1, 2, 3, 4}});
    labels.Rescale(0, 255);
    // (v - 1) x 255 / 3 gives 0, 85, 170 and 255.
    EXPECT_EQ(ValuesOf(labels), (Grid{{0, 85, 170, 255}}));
    TQROID d = RegionOf<TQROID>({{1, 2, 4}});
    d.Rescale(0, 1);
    EXPECT_EQ(ValuesOf(d), (Grid{{0, 1.0 / 3, 1}}));
    TQROIU u = RegionOf<TQROIU>({{50, 100, 250}});
    u.Rescale(0, 127);
    // (v - 50) x 127 / 200 turns 100 into 31.75, truncated to 31.
    EXPECT_EQ(ValuesOf(u), (Grid{{0, 31, 127}}));
}

namespace {

// The box mean with every window summed afresh (int values).
void LiteralBoxMean(std::vector<std::vector<int>>& v, std::vector<std::vector<int>>& m, int r, bool all)
{
    // Runs a row pass, then a column pass, and each pass reads copies of values and mask as they
    // stood before it.
    const int h = int(v.size()), w = int(v[0].size());
    for (int pass = 0; pass < 2; ++pass) {
        const auto cv = v;
        const auto cm = m;
        const int lines = pass == 0 ? h : w, length = pass == 0 ? w : h;
        for (int line = 0; line < lines; ++line) {
            const auto mask = [&](int p) { return pass == 0 ? cm[size_t(line)][size_t(p)] : cm[size_t(p)][size_t(line)]; };
            const auto value = [&](int p) { return pass == 0 ? cv[size_t(line)][size_t(p)] : cv[size_t(p)][size_t(line)]; };
            for (int p = 0; p < length; ++p) {
                // Only elements whose mask is exactly 1 are filtered unless all is set; a mask of
                // 2 is neither filtered nor counted.
                if (!(all || mask(p) == 1))
                    continue;
                long long sum = 0, n = 0;
                // The window is clipped at the ends of the line, and only neighbours with mask 1
                // enter the sum.
                for (int q = std::max(0, p - r); q <= std::min(length - 1, p + r); ++q) {
                    if (mask(q) == 1) {
                        sum += value(q);
                        ++n;
                    }
                }
                // With no counted neighbour the element keeps its value and mask.
                if (n == 0)
                    continue;
                // Adding 0.5 before the int conversion rounds positive halves up; negative means
                // still truncate toward zero.
                const int mean = int(double(sum) / double(n) + 0.5);
                if (pass == 0) {
                    v[size_t(line)][size_t(p)] = mean;
                    // A written element always ends with mask 1, so a mask-2 element filtered
                    // under all becomes an ordinary one.
                    m[size_t(line)][size_t(p)] = 1;
                } else {
                    v[size_t(p)][size_t(line)] = mean;
                    m[size_t(p)][size_t(line)] = 1;
                }
            }
        }
    }
}

}  // namespace

TEST(ValueRegions, BoxMean)
{
    TQROII row = RegionOf<TQROII>({{0, 3, 6}});
    EXPECT_TRUE(row.BoxMean(1, false));
    // At the ends the window holds two elements: (0 + 3) / 2 = 1.5 rounds to 2 and (3 + 6) / 2 =
    // 4.5 to 5; the column pass over one row changes nothing.
    EXPECT_EQ(ValuesOf(row), (Grid{{2, 3, 5}}));
    // Radius 0 and negative radii are refused without touching the values.
    EXPECT_FALSE(row.BoxMean(0, false));
    EXPECT_FALSE(row.BoxMean(-2, false));
    EXPECT_EQ(ValuesOf(row), (Grid{{2, 3, 5}}));

    // The double region keeps the mean plus 0.5, its running sum truncated to an integer after every
    // change: the row pass gives 0 / 2 + 0.5, 2 / 3 + 0.5 and 1 / 2 + 0.5, and the column pass of one
    // row truncates and adds 0.5 once more.
    TQROID d = RegionOf<TQROID>({{0.6, 0.6, 2.5}});
    d.BoxMean(1, false);
    EXPECT_EQ(ValuesOf(d), (Grid{{0.5, 1.5, 1.5}}));

    // Against a window summed afresh, on random masks (values 0, 1 and 2 in the mask).
    std::mt19937 random(3);
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + int(random() % 9), h = 1 + int(random() % 9), r = 1 + int(random() % 3);
        const bool all = round % 3 == 0;
        std::vector<std::vector<int>> v(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w)));
        std::vector<std::vector<int>> m = v;
        TQROII region(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // About a quarter of the elements fall outside the mask, and a few get mask 2 to
                // check that it counts as unset.
                const int mask = random() % 4 == 0 ? 0 : (random() % 8 == 0 ? 2 : 1);
                const int value = int(random() % 200) - 50;
                region.Mask[x][y] = static_cast<unsigned char>(mask);
                region.Values[x][y] = value;
                m[size_t(y)][size_t(x)] = mask;
                v[size_t(y)][size_t(x)] = value;
            }
        }
        region.BoxMean(r, all);
        LiteralBoxMean(v, m, r, all);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(region.Values[x][y], v[size_t(y)][size_t(x)]) << round << " at " << x << "," << y;
                ASSERT_EQ(region.Mask[x][y], m[size_t(y)][size_t(x)]) << round << " at " << x << "," << y;
            }
        }
    }
}

TEST(ValueRegions, RankFilter)
{
    TQROIU nine = RegionOf<TQROIU>({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    // The centre's window holds 1 to 9, and fraction 0.5 picks index 4 of the sorted window, the
    // 5.
    EXPECT_TRUE(nine.RankFilter(1, 0.5, false));
    EXPECT_EQ(nine.Values[1][1], 5);
    EXPECT_EQ(nine.Values[0][0], 4);   // window 1, 2, 4, 5: rank 2, the upper middle
    // Unlike BoxMean, RankFilter accepts radius 0.
    EXPECT_TRUE(nine.RankFilter(0, 0.5, false));

    // Against a sorted window, on random masks and fractions (1.0 gives the largest value).
    std::mt19937 random(8);
    const double fractions[] = {0.5, 0.0, 0.25, 1.0, 0.9};
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + int(random() % 9), h = 1 + int(random() % 9), r = 1 + int(random() % 2);
        const double q = fractions[round % 5];
        const bool all = round % 4 == 0;
        TQROIU region(w, h);
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) {
                region.Mask[x][y] = random() % 3 != 0;
                region.Values[x][y] = static_cast<unsigned char>(random() % 256);
            }
        }
        const TQROIU before(region);
        region.RankFilter(r, q, all);
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) {
                // Rank filtering never changes the mask.
                ASSERT_EQ(region.Mask[x][y], before.Mask[x][y]);
                if (!(all || before.Mask[x][y])) {
                    ASSERT_EQ(region.Values[x][y], before.Values[x][y]);
                    continue;
                }
                std::vector<int> window;
                for (int i = std::max(0, x - r); i <= std::min(w - 1, x + r); ++i)
                    for (int j = std::max(0, y - r); j <= std::min(h - 1, y + r); ++j)
                        if (all || before.Mask[i][j])
                            window.push_back(before.Values[i][j]);
                std::sort(window.begin(), window.end());
                // The rank index is size x q truncated and capped at the last index, so 1.0 picks
                // the maximum; a filtered element always lies in its own window, so the window is
                // never empty.
                const size_t t = std::min(window.size() - 1, size_t(double(window.size()) * q));
                ASSERT_EQ(region.Values[x][y], window[t]) << round << " at " << x << "," << y;
            }
        }
    }
}

TEST(ValueRegions, ByteArithmetic)
{
    struct Case {
        int a, b, difference;
    };
    // Each expected value is 128 plus the difference halved toward zero: 10 - 20 gives -5 and 123,
    // 0 - 255 gives -127 and 1, and equal values give 128.
    const Case cases[] = {{10, 20, 123}, {20, 10, 133}, {0, 255, 1}, {255, 0, 255}, {7, 7, 128}};
    for (const Case& c : cases) {
        TQROIU a = RegionOf<TQROIU>({{double(c.a)}});
        TQROIU b = RegionOf<TQROIU>({{double(c.b)}});
        ASSERT_TRUE(a.Subtract(&b, false));
        EXPECT_EQ(a.Values[0][0], c.difference) << c.a << " - " << c.b;
    }
    TQROIU masked = RegionOf<TQROIU>({{10, 10}});
    TQROIU holes = RegionOf<TQROIU>({{20, -1}});
    // Only the first element has both masks; the second keeps its 10 and loses its mask.
    masked.Subtract(&holes, false);
    EXPECT_EQ(ValuesOf(masked), (Grid{{123, 10}}));
    EXPECT_EQ(MaskRowsOf(masked), (MaskGrid{{1, 0}}));

    // Add: both stretched onto 0 .. 127 first (the other one through a copy).
    TQROIU a = RegionOf<TQROIU>({{0, 254, 100}});
    TQROIU b = RegionOf<TQROIU>({{10, 20, -1}});
    // a stretches 0 .. 254 onto 0 .. 127 (0, 127, 50) and b stretches 10 .. 20 (0, 127); the sums
    // are 0 and 254, and the third element, set only in a, keeps 50 and loses its mask.
    ASSERT_TRUE(a.Add(&b, false));
    EXPECT_EQ(ValuesOf(a), (Grid{{0, 254, 50}}));
    EXPECT_EQ(MaskRowsOf(a), (MaskGrid{{1, 1, 0}}));
    // The stretch of b happened on a copy, so b is unchanged.
    EXPECT_EQ(ValuesOf(b), (Grid{{10, 20, 0}}));

    // Multiply: products stretched from [minA minB, maxA maxB] onto 0 .. 255.
    TQROIU m = RegionOf<TQROIU>({{1, 2, 2}});
    TQROIU n = RegionOf<TQROIU>({{3, 4, 3}});
    // The products 3, 8 and 6 span [1 x 3, 2 x 4] = [3, 8], and (p - 3) x 255 / 5 gives 0, 255 and
    // 153.
    ASSERT_TRUE(m.Multiply(&n, false));
    EXPECT_EQ(ValuesOf(m), (Grid{{0, 255, 153}}));
    TQROIU flat = RegionOf<TQROIU>({{2, 2}});
    TQROIU flat2 = RegionOf<TQROIU>({{3, 3}});
    // Both regions are constant, so the product range is a single value and the call fails.
    EXPECT_FALSE(flat.Multiply(&flat2, false));
    TQROIU empty = RegionOf<TQROIU>({{-1, -1}});
    EXPECT_FALSE(flat.Multiply(&empty, false));   // no counted element in the other region
    EXPECT_FALSE(empty.Multiply(&flat, false));
    EXPECT_EQ(ValuesOf(flat), (Grid{{2, 2}}));

    TQROIU s = RegionOf<TQROIU>({{2, 3, 4}});
    ASSERT_TRUE(s.MultiplyScalar(1.5, false));   // 3, 4, 6 over [3, 6]
    EXPECT_EQ(ValuesOf(s), (Grid{{0, 85, 255}}));
    // A constant region or one with no counted element has no span to stretch, so both calls fail.
    EXPECT_FALSE(flat.MultiplyScalar(2, false));
    EXPECT_FALSE(empty.MultiplyScalar(2, false));

    // The lookup table is all 0 until someone fills it.
    TQROIU lut = RegionOf<TQROIU>({{3, -1}});
    lut.Values[1][0] = 4;
    // The table is applied to every element, masked or not, so both become entry 0 of the
    // still-zero table.
    lut.ApplyLookupTable();
    EXPECT_EQ(ValuesOf(lut), (Grid{{0, 0}}));
    for (int i = 0; i < 256; ++i)
        lut.LookupTable[size_t(i)] = static_cast<unsigned char>(255 - i);
    lut.Values[0][0] = 3;
    lut.ApplyLookupTable();
    // Under the table 255 - i, the 3 becomes 252 and the second element, now 0, becomes 255.
    EXPECT_EQ(ValuesOf(lut), (Grid{{252, 255}}));
}

TEST(ValueRegions, ToByteRegion)
{
    TQROID constant = RegionOf<TQROID>({{3, 3, -1}});
    constant.OffsetX = 2;
    constant.OffsetY = 5;
    // With lo and hi both 0, the range comes from the masked values; a single value 3 gives no
    // span and all 0, while mask and offsets carry over.
    auto bytes = constant.ToByteRegion(0, 0);
    EXPECT_EQ(ValuesOf(*bytes), (Grid{{0, 0, 0}}));
    EXPECT_EQ(MaskRowsOf(*bytes), (MaskGrid{{1, 1, 0}}));
    EXPECT_EQ(bytes->OffsetX, 2);
    EXPECT_EQ(bytes->OffsetY, 5);

    TQROID spread = RegionOf<TQROID>({{0, 5, 10, -1}});
    spread.Values[3][0] = 1000;   // outside the mask: not part of the range, grey 0
    // Over the masked range 0 .. 10, 5 maps to 127.5, truncated to 127.
    EXPECT_EQ(ValuesOf(*spread.ToByteRegion(0, 0)), (Grid{{0, 127, 255, 0}}));
    // Under the range 2 .. 4, 0 clamps to 0 and both 5 and 10 clamp to 255.
    EXPECT_EQ(ValuesOf(*spread.ToByteRegion(2, 4)), (Grid{{0, 255, 255, 0}}));
    // a range the wrong way round is taken from the values
    EXPECT_EQ(ValuesOf(*spread.ToByteRegion(4, 2)), (Grid{{0, 127, 255, 0}}));
    TQROID withNan = RegionOf<TQROID>({{0, 10, 4}});
    withNan.Values[2][0] = std::nan("");
    // NaN maps to grey 0 while the other values still map across 0 .. 10.
    EXPECT_EQ(ValuesOf(*withNan.ToByteRegion(0, 10)), (Grid{{0, 255, 0}}));

    TQROII ints = RegionOf<TQROII>({{7, 7}});
    EXPECT_EQ(ValuesOf(*ints.ToByteRegion(0, 0)), (Grid{{0, 0}}));
    TQROII wide = RegionOf<TQROII>({{0, 100, 200}});
    wide.Values[0][0] = std::numeric_limits<int>::min();
    wide.Values[2][0] = std::numeric_limits<int>::max();
    EXPECT_EQ(ValuesOf(*wide.ToByteRegion(0, 0)), (Grid{{0, 127, 255}}));
    // The extremes clamp, and 100 gives (100 - 50) x 255 / 100 = 127.5, truncated to 127.
    EXPECT_EQ(ValuesOf(*wide.ToByteRegion(50, 150)), (Grid{{0, 127, 255}}));
    TQROII none = RegionOf<TQROII>({{-1}});
    // A region with no counted element still yields a byte region, all 0.
    EXPECT_EQ(ValuesOf(*none.ToByteRegion(0, 0)), (Grid{{0}}));
}

TEST(ValueRegions, GradientAndRadialRemap)
{
    TQROII row = RegionOf<TQROII>({{1, 5, 2, 8}});
    // Each interior element gets the absolute difference of its two neighbours along a line, |1 -
    // 2| = 1 and |5 - 8| = 3; the end elements lack a neighbour, so they lose their mask and keep
    // their values.
    ASSERT_TRUE(row.Gradient(false));
    EXPECT_EQ(ValuesOf(row), (Grid{{1, 1, 3, 8}}));
    EXPECT_EQ(MaskRowsOf(row), (MaskGrid{{0, 1, 1, 0}}));

    // The larger difference wins; unset neighbours are not used unless all.
    TQROID d = RegionOf<TQROID>({{-1, 0, -1}, {1, 7, 2.9}, {-1, 9.5, -1}});
    // Copied before the first Gradient, so the second run starts from the same data.
    TQROID d2(d);
    d.Gradient(false);
    EXPECT_EQ(d.Values[1][1], 9);   // |0 - 9.5| truncated beats |1 - 2.9| truncated
    EXPECT_EQ(MaskRowsOf(d), (MaskGrid{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}));
    // Clearing the top neighbour's mask leaves only the horizontal pair.
    d2.Mask[1][0] = 0;              // vertical no longer available
    d2.Gradient(false);
    EXPECT_EQ(d2.Values[1][1], 1);
    TQROII full = RegionOf<TQROII>({{-1, 50, -1}, {0, 0, 4}, {-1, 0, -1}});
    // With all, unset neighbours count too: vertical |50 - 0| = 50 beats horizontal |0 - 4| = 4.
    full.Gradient(true);
    EXPECT_EQ(full.Values[1][1], 50);

    // RadialRemap(0) copies every element onto itself and sets the whole mask.
    TQROIU u = RegionOf<TQROIU>({{1, -1, 3}, {4, 5, -1}});
    u.Values[1][0] = 2;
    ASSERT_TRUE(u.RadialRemap(0));
    // The unmasked 2 and 0 keep their values while the mask becomes full.
    EXPECT_EQ(ValuesOf(u), (Grid{{1, 2, 3}, {4, 5, 0}}));
    EXPECT_EQ(MaskRowsOf(u), (MaskGrid{{1, 1, 1}, {1, 1, 1}}));
    // A huge distortion sends everything but the centre outside: no overflow, the rest empty.
    TQROID far = RegionOf<TQROID>({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    ASSERT_TRUE(far.RadialRemap(1e300));
    // The centre, at distance 0, maps onto itself, and only its mask stays set.
    EXPECT_EQ(MaskRowsOf(far), (MaskGrid{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}));
    EXPECT_EQ(far.Values[1][1], 5);
    EXPECT_EQ(far.Values[0][0], 1);   // untouched value under a cleared mask
    // A small one moves the corners of a 5 x 5 region outwards: r' = r + 0.1 r^3.
    TQROII five(5, 5);
    five.SetValue(1, true);
    five.Values[1][1] = 42;   // dx = dy = -1, r = sqrt 2: x' = trunc(-1.2 + 2) = 0
    five.RadialRemap(0.1);
    EXPECT_EQ(five.Values[0][0], 42);
    EXPECT_EQ(five.Mask[1][1], 0);
}

TEST(ValueRegions, SplitByLabelKeepsClassesAndValues)
{
    TQROID d = RegionOf<TQROID>({{1.5, -1, -1}, {-1, -1, 2.5}, {-1, 3.5, 4.5}});
    d.OffsetX = 10;
    d.OffsetY = 20;
    // The masked elements form two components, (0, 0) alone and the three at the lower right; each
    // part is cut to its bounding box and offset by the box's corner.
    auto parts = d.SplitByLabel(1);
    ASSERT_EQ(parts->Count(), 2);
    const TQROID* first = parts->Items(0);
    EXPECT_EQ(first->Width, 1);
    EXPECT_EQ(first->Values[0][0], 1.5);
    EXPECT_EQ(first->OffsetX, 10);
    const TQROID* second = parts->Items(1);
    // The second box starts at column 1, row 1, so its offsets are 10 + 1 and 20 + 1.
    EXPECT_EQ(second->OffsetX, 11);
    EXPECT_EQ(second->OffsetY, 21);
    EXPECT_EQ(ValuesOf(*second), (Grid{{0, 2.5}, {3.5, 4.5}}));
    EXPECT_EQ(MaskRowsOf(*second), (MaskGrid{{0, 1}, {1, 1}}));
    // Argument 0 gives the same two parts; the two groups touch neither by a side nor by a corner.
    EXPECT_EQ(d.SplitByLabel(0)->Count(), 2);

    // A box that holds part of another component: those elements get mask 0.
    TQROIU u = RegionOf<TQROIU>({{7, 7, 7}, {7, -1, -1}, {7, -1, 9}});
    std::unique_ptr<TQListROIU> pieces = u.SplitByLabel(0);
    ASSERT_EQ(pieces->Count(), 2);
    // The L-shaped component's box covers the whole 3 x 3 region, including (2, 2) of the other
    // component, which gets mask 0 there.
    EXPECT_EQ(MaskRowsOf(*pieces->Items(0)), (MaskGrid{{1, 1, 1}, {1, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(pieces->Items(1)->Values[0][0], 9);

    // The mask split of a value region keeps its class.
    TQROII i = RegionOf<TQROII>({{1, -1, 2}});
    auto masks = i.SplitComponents(1);
    ASSERT_EQ(masks->Count(), 2);
    // SplitComponents on an integer region yields integer regions, and NewInstance on a byte
    // region yields a byte region.
    EXPECT_NE(dynamic_cast<TQROII*>(masks->Items(1)), nullptr);
    EXPECT_NE(dynamic_cast<TQROIU*>(std::unique_ptr<TQROIL>(u.NewInstance(1, 1)).get()), nullptr);
}

TEST(ValueRegions, SaveAsTextInTheCLocale)
{
    TestDir dir;
    TQROID d = RegionOf<TQROID>({{0.5, -1}, {-2.25, 3}});
    d.Values[1][0] = 1e6;
    d.Values[0][1] = -2.25;
    // Rows give x (i), y (j), mask (l) and value (g), with y outer and x inner; unmasked elements
    // are written too, and doubles carry six decimals with a dot.
    d.SaveAsText(dir.file("d.txt"));
    EXPECT_EQ(dir.read("d.txt"),
              QByteArray("i\tj\tl\tg\n0\t0\t1\t0.500000\n1\t0\t0\t1000000.000000\n0\t1\t0\t-2.250000\n"
                         "1\t1\t1\t3.000000\n"));
    TQROII i = RegionOf<TQROII>({{0, 12}});
    i.Values[0][0] = -7;
    i.SaveAsText(dir.file("i.txt"));
    EXPECT_EQ(dir.read("i.txt"), QByteArray("i\tj\tl\tg\n0\t0\t1\t-7\n1\t0\t1\t12\n"));
    TQROIU u = RegionOf<TQROIU>({{255}});
    u.SaveAsText(dir.file("u.txt"));
    EXPECT_EQ(dir.read("u.txt"), QByteArray("i\tj\tl\tg\n0\t0\t1\t255\n"));
    // The directory does not exist, so the file cannot be opened and none appears.
    u.SaveAsText(dir.file("missing/u.txt"));   // cannot be opened: nothing happens
    EXPECT_FALSE(QFile::exists(dir.file("missing/u.txt")));
}

TEST(ValueRegions, DrawGreyPixels)
{
    QImage target(4, 3, QImage::Format_BGR888);
    target.fill(Qt::black);
    TQROIU u = RegionOf<TQROIU>({{100, -1}, {200, 50}});
    u.OffsetX = 3;
    u.OffsetY = 1;
    // Element (x, y) lands at pixel (x + 3, y + 1); the unmasked (1, 0) is not drawn, and (1, 1)
    // would fall at x 4, past the 4-pixel width.
    u.Draw(&target);
    EXPECT_EQ(target.pixelColor(3, 1), QColor(100, 100, 100));
    EXPECT_EQ(target.pixelColor(3, 2), QColor(200, 200, 200));
    EXPECT_EQ(target.pixelColor(2, 2), QColor(Qt::black));
    u.Draw(nullptr);

    // Double and integer regions draw their grey conversion.
    QImage second(2, 1, QImage::Format_BGR888);
    second.fill(Qt::black);
    TQROID d = RegionOf<TQROID>({{1, 3}});
    // The values 1 and 3 stretch onto 0 and 255, with the range taken from the values.
    d.Draw(&second);
    EXPECT_EQ(second.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(second.pixelColor(1, 0), QColor(255, 255, 255));
    TQROII i = RegionOf<TQROII>({{-1, 5}});
    i.OffsetX = -1;   // its left element would fall outside
    second.fill(Qt::black);
    i.Draw(&second);
    // Only the 5 is masked and it lands at pixel 0; a single value has no span and draws 0.
    EXPECT_EQ(second.pixelColor(0, 0), QColor(0, 0, 0));   // a single value maps to 0
    d.Draw(nullptr);
}

namespace {

class PositionBar : public ProgressBar {
public:
    // Keeps every position set, but no call order.
    int min = 0, max = 0, pos = 0;
    std::vector<int> positions;
    int minimum() const override { return min; }
    int maximum() const override { return max; }
    int position() const override { return pos; }
    void setPosition(int p) override { positions.push_back(pos = p); }
    void setMaximum(int m) override { max = m; }
    void setMinimum(int m) override { min = m; }
};

}  // namespace

// Each long loop reports on its own slot at every RowsPerStep-th column or row, and stops when the
// status object says so.
TEST(ValueRegions, LongLoopsReportOnTheirSlotsAndStop)
{
    TQStatus* status = EnsureQStatus();
    // With RowsPerStep 2, loops step at rows or columns 0, 2 and 4.
    status->RowsPerStep = 2;
    struct Case {
        const char* what;
        int slot;
        std::function<void()> run;
        std::vector<int> positions;   // SetProgress's 0, then the steps
        int maximum;
    };
    QImage picture(5, 3, QImage::Format_BGR888);
    picture.fill(QColor(30, 20, 10));
    TQROIU u(5, 3);
    u.Fill(1);
    TQROID d(5, 3);
    d.Fill(1);
    // RankFilter and BoxMean step over the 3 rows, up to maximum 2; Resize and LoadFromBitmap step
    // over the 5 columns, up to maximum 4; Rotate by 45 degrees widens the 5 x 3 region to 6
    // columns, maximum 5, and still steps at 0, 2 and 4.
    const Case cases[] = {
        {"RankFilter rows", 0, [&] { u.RankFilter(1, 0.5, false); }, {0, 0, 2}, 2},
        {"BoxMean rows", 1, [&] { u.BoxMean(1, false); }, {0, 0, 2}, 2},
        {"Resize columns", 2, [&] { d.Resize(5, 3, 0); }, {0, 0, 2, 4}, 4},
        {"LoadFromBitmap columns", 3, [&] { u.LoadFromBitmap(&picture, 1); }, {0, 0, 2, 4}, 4},
        {"Rotate columns", 5, [&] { d.Rotate(45, 1); }, {0, 0, 2, 4}, 5},   // 6 columns
    };
    for (const Case& c : cases) {
        PositionBar bar;
        status->ProgressBars[c.slot] = &bar;
        c.run();
        // Cleared before bar goes out of scope at the end of the iteration.
        status->ProgressBars[c.slot] = nullptr;
        EXPECT_EQ(bar.positions, c.positions) << c.what;
        EXPECT_EQ(bar.max, c.maximum) << c.what;
    }

    // A stop at the step of column 2 leaves the columns from 2 on unread.
    int pumps = 0;
    Services::SetPumpHandler([&] {
        // Pump 1 is SetProgress, 2 the step at column 0 and 3 the step at column 2, which raises
        // Abort.
        if (++pumps == 3)
            status->Abort = true;
    });
    TQROII loaded(1, 1);
    loaded.LoadFromBitmap(&picture, 1);
    status->Abort = false;
    status->RowsPerStep = 20;
    Services::SetPumpHandler({});
    // Red 30 reaches only columns 0 and 1, yet all 15 mask elements are set although the value
    // loop stopped.
    EXPECT_EQ(ValuesOf(loaded), (Grid{{30, 30, 0, 0, 0}, {30, 30, 0, 0, 0}, {30, 30, 0, 0, 0}}));
    EXPECT_EQ(loaded.Area(false), 15);
}

// Regions of width above 0 and height 0 (or the other way), as the library itself makes them: no
// plane, and every operation touches nothing.
TEST(ValueRegions, RegionsWithoutAPlaneTouchNothing)
{
    TQROIL scaled(150, 1);
    scaled.Fill(1);
    // 150 x 2/3 gives width 100, while the height of 1 x 2/3 truncates to 0, so there is no plane.
    scaled.Scale(100.0 / 150, 0);
    EXPECT_EQ(scaled.Width, 100);
    EXPECT_EQ(scaled.Height, 0);
    TQROII resized(4, 4);
    resized.Fill(1);
    resized.Resize(3, 0, 0);
    TQROID turned(0, 5);
    TQROIU bytes(7, 0);

    TQPlane<int> labels;
    std::vector<int> xMin, xMax, yMin, yMax;
    int count = -1;
    // Labelling still succeeds, and the test expects a count of 1.
    EXPECT_TRUE(scaled.Label(labels, xMin, xMax, yMin, yMax, count, 1));
    EXPECT_EQ(count, 1);
    // With no elements the splits yield no parts, and FillHoles reports failure.
    EXPECT_EQ(scaled.SplitComponents(1)->Count(), 0);
    EXPECT_FALSE(scaled.FillHoles(0));
    EXPECT_EQ(resized.SplitByLabel(1)->Count(), 0);
    EXPECT_EQ(turned.SplitByLabel(0)->Count(), 0);
    EXPECT_EQ(bytes.SplitByLabel(1)->Count(), 0);

    int lo = 0, hi = 0;
    // MinMax fails for lack of counted elements, while the element-wise operations succeed with
    // nothing to do.
    EXPECT_FALSE(resized.MinMax(lo, hi, true));
    EXPECT_TRUE(resized.Negate());
    EXPECT_TRUE(resized.Gradient(true));
    EXPECT_TRUE(resized.BoxMean(2, true));
    EXPECT_TRUE(resized.Rescale(0, 10));
    EXPECT_TRUE(resized.RadialRemap(0.1));

    QImage picture(8, 8, QImage::Format_BGR888);
    picture.fill(0);
    // Each whole-region transform and Draw runs on a region without a plane; the area stays 0,
    // Centroid fails and the picture must stay all black.
    for (TQROIL* r : std::initializer_list<TQROIL*>{&scaled, &resized, &turned, &bytes}) {
        r->SetBorder(1);
        r->Invert();
        r->Rotate90or270(90);
        r->Flip180();
        r->Rotate(30, 0);
        r->Draw(&picture);
        EXPECT_EQ(r->Area(false), 0);
        double x, y;
        EXPECT_FALSE(r->Centroid(x, y));
    }
    EXPECT_EQ(picture, [] {
        QImage black(8, 8, QImage::Format_BGR888);
        black.fill(0);
        return black;
    }());
}
