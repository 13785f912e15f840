/*
 * Keeps a square integer kernel whose Id comes from a counter shared by all filters, and changes
 * it in place by quarter turns, half turns and mirroring. Filters compare as exactly equal or as
 * equal with every sign flipped. ComputeDirection turns the kernel's positive cells into a pair of
 * opposite unit steps stored in Direction.
 */
#include "imaging/Qfilter.h"

#include "imaging/Qline.h"

#include <algorithm>
#include <cstdint>

#include <numbers>

int TQFilter::s_nextId = 0;

// Gives the Id the next filter will receive, without using it up.
int TQFilter::NextId()
{
    return s_nextId;
}

TQFilter::TQFilter(int size) : Id(s_nextId++), Size(size > 0 ? size : 0), Kernel(Size, Size)
{
}

// A copy takes a fresh Id, not the source's; Direction is duplicated only when the source has one.
TQFilter::TQFilter(const TQFilter& source)
    : Id(s_nextId++), Size(source.Size), Kernel(source.Kernel.Copy()),
      Direction(source.Direction ? std::make_unique<TQListPoint>(*source.Direction) : nullptr)
{
}

TQFilter::~TQFilter() = default;

void TQFilter::Rotate90or270(int angle)
{
    // Brings the angle into 0..359, so -90 counts as 270; any other angle, or an empty kernel,
    // leaves the kernel as it is.
    const int k = ((angle % 360) + 360) % 360;
    if ((k != 90 && k != 270) || !Kernel)
        return;
    TQPlane<int> plane(Size, Size);
    for (int x = 0; x < Size; ++x) {
        for (int y = 0; y < Size; ++y) {
            if (k == 90)
                plane[y][Size - 1 - x] = Kernel[x][y];
            else
                plane[Size - 1 - y][x] = Kernel[x][y];
        }
    }
    Kernel = std::move(plane);
}

void TQFilter::Rotate180()
{
    // Reversing the whole flat block maps (x, y) to (Size-1-x, Size-1-y), which is a half turn.
    if (Kernel)
        std::reverse(Kernel.Block(), Kernel.Block() + Kernel.Count());
}

void TQFilter::Mirror()
{
    for (int x = 0; x < Size; ++x)
        std::reverse(Kernel[x], Kernel[x] + Size);
}

bool TQFilter::Equal(const TQFilter* other) const
{
    if (!other || other->Size != Size)
        return false;
    return std::equal(Kernel.Block(), Kernel.Block() + Kernel.Count(), other->Kernel.Block());
}

bool TQFilter::EqualNegated(const TQFilter* other) const
{
    if (!other || other->Size != Size)
        return false;
    const int* a = Kernel.Block();
    const int* b = other->Kernel.Block();
    for (size_t i = 0, n = Kernel.Count(); i < n; ++i) {
        // Widened to 64 bits so that negating INT_MIN cannot overflow.
        if (std::int64_t(a[i]) != -std::int64_t(b[i]))
            return false;
    }
    return true;
}

bool TQFilter::Equivalent(const TQFilter* other) const
{
    return Equal(other) || EqualNegated(other);
}

void TQFilter::ComputeDirection()
{
    auto direction = std::make_unique<TQListPoint>();
    TQListPoint cells;
    for (int x = 0; x < Size; ++x)
        for (int y = 0; y < Size; ++y)
            if (Kernel[x][y] > 0)
                cells.AddPoint(x, y, 0, 0);
    std::unique_ptr<TQLine> axis = cells.PrincipalAxis();
    if (axis) {
        // Integer halving: Size 3 gives centre 1, Size 4 gives 2.
        const double c = Size / 2;
        std::unique_ptr<TQLine> normal = axis->Normal(c, c);
        axis.reset();
        double a = normal->Angle();
        if (a > std::numbers::pi)
            a -= std::numbers::pi;
        int dx, dy;
        // Bins of pi/4 centred on the four line directions: a = 1.0 is below 3pi/8 (about 1.178)
        // and gives (1, 1); above 7pi/8 wraps back to (1, 0).
        if (a < 0.39269908169872414) {
            dx = 1, dy = 0;
        } else if (a < 0.39269908169872414 + 0.7853981633974483) {
            dx = 1, dy = 1;
        } else if (a < 0.39269908169872414 + 1.5707963267948966) {
            dx = 0, dy = 1;
        } else if (a < 0.39269908169872414 + 2.356194490192345) {
            dx = -1, dy = 1;
        } else {
            dx = 1, dy = 0;
        }
        direction->AddPoint(dx, dy, 0, 0);
        direction->AddPoint(-dx, -dy, 0, 0);
    }
    // Without a principal axis, Direction becomes an empty list rather than null.
    Direction = std::move(direction);
}
