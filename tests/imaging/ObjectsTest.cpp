// Object base, status object, drawing surface, points and lines.
#include "imaging/Qline.h"
#include "imaging/Qobject.h"
#include "imaging/Qpoint.h"
#include "imaging/Qroil.h"
#include "imaging/Qstatus.h"
#include "platform/Services.h"

#include <QImage>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// A progress bar that records every call.
class RecordingBar : public ProgressBar {
public:
    // Starting every field at -100 lets a test tell a field no setter has written from one that
    // was set, since no test sets -100.
    int min = -100, max = -100, pos = -100;
    std::vector<int> positions;
    // Records the order of the setter calls; the first test expects SetProgress to set the
    // position, then the maximum, then the minimum.
    std::vector<char> calls;   // 'p' position, 'M' maximum, 'm' minimum
    int minimum() const override { return min; }
    int maximum() const override { return max; }
    int position() const override { return pos; }
    void setPosition(int p) override { pos = p; positions.push_back(p); calls.push_back('p'); }
    void setMaximum(int m) override { max = m; calls.push_back('M'); }
    void setMinimum(int m) override { min = m; calls.push_back('m'); }
};

// Registers a bar in a slot of the status object and counts pumps; undoes both at the end.
class StatusFixture : public ::testing::Test {
protected:
    // SetUp fetches the shared status object and routes every pump to a counter, then to onPump
    // when one is set, so a test can act at an exact pump, such as raising Abort on the third.
    void SetUp() override
    {
        status = EnsureQStatus();
        Services::SetPumpHandler([this] {
            ++pumps;
            if (onPump)
                onPump();
        });
    }
    void TearDown() override
    {
        // The status object outlives the fixture while bar is destroyed with it, so every slot is
        // cleared; a slot left pointing at bar would dangle in the next test.
        Services::SetPumpHandler({});
        for (auto*& bar : status->ProgressBars)
            bar = nullptr;
        status->Abort = false;
        // Abort and RowsPerStep go back to the values a fresh status object has (false and 20),
        // because later tests share the same object.
        status->RowsPerStep = 20;
    }
    TQStatus* status = nullptr;
    RecordingBar bar;
    int pumps = 0;
    std::function<void()> onPump;
};

// The same loop pattern the library's long loops follow.
std::vector<int> StepsOfLoop(TQStatus* status, int slot, int n)
{
    // Sets the slot's range to 0 .. n - 1 at position 0, then steps only at indices StepDue
    // accepts; the returned indices show the cadence.
    std::vector<int> steps;
    status->SetProgress(slot, 0, n - 1, 0);
    for (int i = 0; i < n; ++i)
        if (status->StepDue(i)) {
            steps.push_back(i);
            // A true return means Abort is set, so the loop ends before any later index is
            // visited.
            if (status->StepProgress(slot, i))
                break;
        }
    return steps;
}

}  // namespace

TEST_F(StatusFixture, SetProgressSetsPositionThenRangeAndPumps)
{
    status->ProgressBars[4] = &bar;
    // SetProgress returns false while Abort is clear, and it pumps once after writing position,
    // maximum and minimum.
    EXPECT_FALSE(status->SetProgress(4, 0, 44, 0));
    EXPECT_EQ(bar.calls, (std::vector<char>{'p', 'M', 'm'}));
    EXPECT_EQ(bar.max, 44);
    EXPECT_EQ(bar.min, 0);
    EXPECT_EQ(bar.pos, 0);
    EXPECT_EQ(pumps, 1);

    // StepProgress moves only the position and pumps once; the maximum set before stays.
    EXPECT_FALSE(status->StepProgress(4, 20));
    EXPECT_EQ(bar.pos, 20);
    EXPECT_EQ(bar.max, 44);
    EXPECT_EQ(pumps, 2);

    // A null slot and slots outside 0 .. 99 only pump.
    EXPECT_FALSE(status->StepProgress(5, 3));
    EXPECT_FALSE(status->StepProgress(-1, 3));
    EXPECT_FALSE(status->SetProgress(100, 3, 5, 0));
    EXPECT_FALSE(status->SetProgress(char(-56), 3, 5, 0));
    // Two pumps from the earlier calls plus one for each of the four rejected calls gives 6.
    EXPECT_EQ(pumps, 6);
    EXPECT_EQ(bar.pos, 20);
}

TEST_F(StatusFixture, LoopCadenceStepsEveryTwentiethIndexFromZero)
{
    status->ProgressBars[2] = &bar;
    // With the default RowsPerStep of 20, a 7-element loop steps only at index 0.
    EXPECT_EQ(StepsOfLoop(status, 2, 7), (std::vector<int>{0}));
    bar.positions.clear();
    EXPECT_EQ(StepsOfLoop(status, 2, 45), (std::vector<int>{0, 20, 40}));
    // The first 0 is SetProgress's position and the rest are the steps at 0, 20 and 40; clearing
    // positions first keeps the 7-element run's entries out.
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 0, 20, 40}));
}

TEST_F(StatusFixture, AbortStopsTheNextStepAndStaysSet)
{
    // Pump 1 is SetProgress, pump 2 the step at 0 and pump 3 the step at 20, so that step returns
    // true and 40, 60 and 80 are never reached; slot 1 holds no bar, yet the pumps still happen.
    onPump = [this] {
        if (pumps == 3)
            status->Abort = true;
    };
    EXPECT_EQ(StepsOfLoop(status, 1, 100), (std::vector<int>{0, 20}));
    // The loop does not clear Abort, so a later step reports true at once.
    EXPECT_TRUE(status->StepProgress(1, 0));
    EXPECT_TRUE(status->Abort);
}

TEST(Status, LibraryObjectsMakeExactlyOneStatusObject)
{
    // The test expects deleting the status object to leave QStatus null, so the next library
    // object has to create a new one.
    delete QStatus;
    ASSERT_EQ(QStatus, nullptr);
    TQPoint first;
    TQStatus* made = QStatus;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->RowsPerStep, 20);
    EXPECT_FALSE(made->Abort);
    for (ProgressBar* bar : made->ProgressBars)
        EXPECT_EQ(bar, nullptr);
    // A copy and a region both reuse the status object the first point made.
    TQPoint second(first);
    TQROIL region(3, 3);
    EXPECT_EQ(QStatus, made);
}

TEST(Surface, DrawPixelFillsTheExtentBlock)
{
    QImage bitmap(8, 8, QImage::Format_RGB32);
    bitmap.fill(Qt::black);
    TQImage surface;
    surface.Bitmap = &bitmap;

    // Scans rows top to bottom, left to right, so lit pixels come out in row-major order.
    auto setPixels = [&] {
        std::vector<std::pair<int, int>> set;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (bitmap.pixel(x, y) != qRgb(0, 0, 0))
                    set.emplace_back(x, y);
        return set;
    };

    surface.DrawPixel(2, 3, 0x0000FF);   // red in 0x00BBGGRR
    EXPECT_EQ(setPixels(), (std::vector<std::pair<int, int>>{{2, 3}}));
    EXPECT_EQ(bitmap.pixel(2, 3), qRgb(255, 0, 0));

    bitmap.fill(Qt::black);
    // With both extents 2, one DrawPixel fills x and y from 4 to 6 inclusive: a 3 x 3 block of 9
    // pixels.
    surface.DotExtentX = 2.0;
    surface.DotExtentY = 2.0;
    surface.DrawPixel(4, 4, 0xFF0000);
    const auto block = setPixels();
    ASSERT_EQ(block.size(), 9u);
    EXPECT_EQ(block.front(), (std::pair<int, int>{4, 4}));
    EXPECT_EQ(block.back(), (std::pair<int, int>{6, 6}));
    // 0xFF0000 is blue in the 0x00BBGGRR layout.
    EXPECT_EQ(bitmap.pixel(5, 5), qRgb(0, 0, 255));
}

TEST(Surface, ThinLineAndDrawingWithoutSurface)
{
    QImage bitmap(10, 10, QImage::Format_RGB32);
    bitmap.fill(Qt::black);
    TQImage surface;
    surface.Bitmap = &bitmap;

    // The first two arguments are the offsets (1, 1) and the line runs from (0, 0) to (5, 0), so
    // it covers x 1 to 5 of row 1.
    TQLine line(1, 1, 0, 0, 5, 0);
    line.Draw(nullptr);   // no surface: nothing drawn, no crash
    TQPoint point(1, 1, 0, 0);
    point.Draw(nullptr);
    EXPECT_EQ(bitmap.pixel(1, 1), qRgb(0, 0, 0));

    line.SetImage(&surface);
    line.Draw(nullptr);
    for (int x = 1; x < 6; ++x)
        EXPECT_NE(bitmap.pixel(x, 1), qRgb(0, 0, 0)) << x;
    // Rows 0 and 2 stay black, so the line is one pixel thick.
    EXPECT_EQ(bitmap.pixel(3, 0), qRgb(0, 0, 0));
    EXPECT_EQ(bitmap.pixel(3, 2), qRgb(0, 0, 0));

    point.SetImage(&surface);
    point.X = 3;
    point.Y = 7;
    point.Draw(nullptr);
    EXPECT_EQ(bitmap.pixel(3, 7), qRgb(0, 0, 255));
}

TEST(Points, ConstructionCopyAndAssign)
{
    TQImage surfaceA, surfaceB;
    // The arguments are X, Y, OffsetX, OffsetY.
    TQPoint a(3, 4, 10, 20);
    EXPECT_EQ(a.Colour, 0xFF0000);
    EXPECT_EQ(a.Image, nullptr);
    a.SetImage(&surfaceA);
    a.Colour = 0x123456;

    // The copy constructor copies the surface link along with coordinates and colour.
    TQPoint copy(a);
    EXPECT_EQ(copy.Image, &surfaceA);
    EXPECT_EQ(copy.X, 3);
    EXPECT_EQ(copy.OffsetY, 20);
    EXPECT_EQ(copy.Colour, 0x123456);

    TQPoint b;
    b.SetImage(&surfaceB);
    // Assign copies coordinates, offsets and colour but keeps the target's own surface link.
    EXPECT_TRUE(b.Assign(&a));
    EXPECT_EQ(b.Image, &surfaceB);   // the own link stays
    EXPECT_EQ(b.X, 3);
    EXPECT_EQ(b.Y, 4);
    EXPECT_EQ(b.OffsetX, 10);
    EXPECT_EQ(b.OffsetY, 20);
    EXPECT_EQ(b.Colour, 0x123456);

    // Assigning a point to a line copies the offsets only.
    TQLine line(0, 0, 1, 2, 3, 4);
    line.SetImage(&surfaceB);
    EXPECT_TRUE(line.Assign(&a));
    EXPECT_EQ(line.OffsetX, 10);
    EXPECT_EQ(line.OffsetY, 20);
    EXPECT_EQ(line.X2, 3);
    EXPECT_EQ(line.Image, &surfaceB);
}

TEST(Lines, Angle)
{
    // Angle runs from the positive x axis towards positive y within [0, 2π): (0, -5) gives 3π/2
    // and a zero-length line gives 0.
    struct Case {
        double x2, y2, angle;
    } cases[] = {
        {0, 5, std::numbers::pi / 2},   {0, -5, 3 * std::numbers::pi / 2}, {-1, 0, std::numbers::pi},
        {0, 0, 0},                      {3, 0, 0},                         {1, 1, std::numbers::pi / 4},
        {1, -1, 7 * std::numbers::pi / 4},
    };
    for (const Case& c : cases) {
        TQLine line(0, 0, 0, 0, c.x2, c.y2);
        EXPECT_DOUBLE_EQ(line.Angle(), c.angle) << c.x2 << "," << c.y2;
    }
}

TEST(Lines, SetNormalAndPointAt)
{
    TQLine line(7, 8, 0, 0, 3, 4);
    // The endpoints (0, 0) and (3, 4) make a 3-4-5 triangle, so Length is 5 and the unit direction
    // is (0.6, 0.8).
    EXPECT_DOUBLE_EQ(line.Length, 5);
    EXPECT_DOUBLE_EQ(line.UX, 0.6);
    EXPECT_DOUBLE_EQ(line.UY, 0.8);
    // A zero-length line gets Length and unit direction 0 instead of a division by zero.
    line.Set(1, 1, 1, 1);
    EXPECT_EQ(line.Length, 0);
    EXPECT_EQ(line.UX, 0);
    EXPECT_EQ(line.UY, 0);

    TQLine horizontal(5, 6, 0, 0, 4, 0);
    horizontal.Colour = 0x00FF00;
    // The normal of the horizontal line, through (2, 3), is the unit segment to (2, 4), and it
    // keeps the parent's offsets and colour.
    auto normal = horizontal.Normal(2, 3);
    EXPECT_EQ(normal->X1, 2);
    EXPECT_EQ(normal->Y1, 3);
    EXPECT_EQ(normal->X2, 2);
    EXPECT_EQ(normal->Y2, 4);
    EXPECT_EQ(normal->OffsetX, 5);
    EXPECT_EQ(normal->OffsetY, 6);
    EXPECT_EQ(normal->Colour, 0x00FF00);
    EXPECT_DOUBLE_EQ(normal->Length, 1);

    // PointAt truncates toward zero and keeps the offsets.
    TQLine diagonal(2, 3, 0.5, -0.5, -3.5, -3.5);   // direction (-0.8, -0.6)
    // The delta (-4, -3) has length 5, so one unit from (0.5, -0.5) reaches (-0.3, -1.1).
    auto p = diagonal.PointAt(1.0);
    EXPECT_EQ(p->X, 0);    // trunc(-0.3)
    EXPECT_EQ(p->Y, -1);   // trunc(-1.1)
    EXPECT_EQ(p->OffsetX, 2);
    EXPECT_EQ(p->OffsetY, 3);
    auto far = diagonal.PointAt(std::numeric_limits<double>::infinity());
    EXPECT_EQ(far->X, std::numeric_limits<int>::min());
}

TEST(Lines, FromTwoPointsTakesTheSmallerOffsets)
{
    TQPoint p1(1, 1, 10, 20), p2(2, 2, 12, 18);
    // The offsets are the smaller of each pair, (10, 18), and each endpoint is re-expressed in
    // that frame: p1 at (11, 21) becomes (1, 3) and p2 at (14, 20) becomes (4, 2).
    TQLine line(&p1, &p2);
    EXPECT_EQ(line.OffsetX, 10);
    EXPECT_EQ(line.OffsetY, 18);
    EXPECT_EQ(line.X1, 1);
    EXPECT_EQ(line.Y1, 3);
    EXPECT_EQ(line.X2, 4);
    EXPECT_EQ(line.Y2, 2);
    EXPECT_EQ(line.Colour, 0xFF0000);
}
