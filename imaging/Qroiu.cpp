/*
 * Grey-level operations for the byte region. Most methods forward to template helpers, and the
 * arithmetic methods pass per-element lambdas to Combine or ForCounted. Results are kept in 0 ..
 * 255 by clamping, by halving and offsetting, or by stretching a MinMax-derived range. RankFilter
 * reads copies of both planes while it writes Values, sliding a per-row histogram across each row.
 */
#include "imaging/Qroiu.h"

#include <cmath>
#include <cstdint>

TQROIU::TQROIU() = default;

TQROIU::TQROIU(int width, int height) : TQROITemplate<unsigned char>(width, height)
{
}

TQROIU::TQROIU(const TQROIU& source) = default;

TQROIU::~TQROIU() = default;

void TQROIU::Draw(QImage* target)
{
    DrawGrey(target);
}

TQROIU* TQROIU::NewInstance(int width, int height) const
{
    return new TQROIU(width, height);
}

bool TQROIU::Negate()
{
    unsigned char* v = Values.Block();
    for (size_t i = 0, n = Values.Count(); i < n; ++i)
        v[i] = static_cast<unsigned char>(255 - v[i]);
    return true;
}

bool TQROIU::Subtract(const TQROITemplate* other, bool all)
{
    return Combine(other, all, [](unsigned char a, unsigned char b) {
        // The difference is halved and shifted so it cannot leave the byte range: a=10, b=200
        // gives -190/2+128 = 33, and a=0, b=255 gives -127+128 = 1.
        return static_cast<unsigned char>((int(a) - int(b)) / 2 + 128);
    });
}

bool TQROIU::Add(const TQROITemplate* other, bool all)
{
    // Checked before any rescale, so a failing call leaves this region untouched.
    if (!OtherCovers(other))
        return false;
    TQROIU copy;
    copy.AssignAll(other);
    // Both operands end up in 0 .. 127, so a sum is at most 254 and never wraps.
    copy.Rescale(0, 127);
    Rescale(0, 127);
    return Combine(&copy, all, [](unsigned char a, unsigned char b) {
        return static_cast<unsigned char>(int(a) + int(b));
    });
}

bool TQROIU::AddScalar(double s, bool all)
{
    ForCounted(all, [&](int x, int y) {
        const int v = TruncToInt(Values[x][y] + s);
        Values[x][y] = static_cast<unsigned char>(std::clamp(v, 0, 255));
    });
    return true;
}

bool TQROIU::Multiply(const TQROITemplate* other, bool all)
{
    if (!OtherCovers(other))
        return false;
    unsigned char minA, maxA, minB, maxB;
    if (!MinMax(minA, maxA, all) || !other->MinMax(minB, maxB, all))
        return false;
    // The product range is computed in 64 bits. With minA=10, maxA=20, minB=1 and maxB=2, lo is 10
    // and hi is 40, so a=15, b=2 maps to (30-10)*255/30 = 170.
    const std::int64_t lo = std::int64_t(minA) * minB, hi = std::int64_t(maxA) * maxB;
    // Equal bounds would make the stretch below divide by zero.
    if (lo == hi)
        return false;
    return Combine(other, all, [&](unsigned char a, unsigned char b) {
        return WrapElement<unsigned char>((std::int64_t(a) * b - lo) * 255 / (hi - lo));
    });
}

bool TQROIU::MultiplyScalar(double s, bool all)
{
    unsigned char min, max;
    if (!MinMax(min, max, all))
        return false;
    // Element min always maps to 0 and max to 255, even for negative s. With s=-1, min=10 and
    // max=20, value 15 maps to (-15+10)*255/(-10) = 127.
    const std::int64_t lo = TruncToInt(min * s), hi = TruncToInt(max * s);
    if (lo == hi)
        return false;
    ForCounted(all, [&](int x, int y) {
        const std::int64_t scaled = TruncToInt(Values[x][y] * s);
        Values[x][y] = WrapElement<unsigned char>((scaled - lo) * 255 / (hi - lo));
    });
    return true;
}

std::unique_ptr<TQListROIU> TQROIU::SplitByLabel(char connectivity) const
{
    return SplitByLabelInto<TQROIU, TQListROIU>(connectivity);
}

bool TQROIU::Gradient(bool all)
{
    return GradientValues(all);
}

bool TQROIU::RankFilter(int radius, double fraction, bool all)
{
    if (radius <= 0 || !Mask || !Values)
        return true;
    // The filter reads from copies, so values already written earlier in the pass do not feed
    // later windows.
    const TQPlane<unsigned char> mask = Mask.Copy();
    const TQPlane<unsigned char> values = Values.Copy();
    TQStatus* status = EnsureQStatus();
    status->SetProgress(0, 0, Height - 1, 0);
    std::int64_t histogram[256];
    for (int y = 0; y < Height; ++y) {
        if (status->StepDue(y) && status->StepProgress(0, y))
            break;
        // The window is built in full at the first counted column of a row, then slid one column
        // per step.
        int first = 0;
        while (first < Width && !(all || mask[first][y]))
            ++first;
        if (first >= Width)
            continue;
        std::fill(std::begin(histogram), std::end(histogram), 0);
        std::int64_t n = 0;
        const int top = std::max(0, y - radius), bottom = std::min(Height - 1, y + radius);
        const auto column = [&](int x, int sign) {
            if (x < 0 || x >= Width)
                return;
            for (int j = top; j <= bottom; ++j) {
                if (all || mask[x][j]) {
                    histogram[values[x][j]] += sign;
                    n += sign;
                }
            }
        };
        for (int x = first; x < Width; ++x) {
            if (x == first) {
                for (int i = x - radius; i <= x + radius; ++i)
                    column(i, 1);
            } else {
                column(x - radius - 1, -1);
                column(x + radius, 1);
            }
            // The window is still slid at uncounted positions, so the histogram stays right for
            // later ones.
            if (!(all || mask[x][y]) || n <= 0)
                continue;
            // the value of rank t (0-based) among the window's counted values
            const std::int64_t t = std::clamp<std::int64_t>(TruncToInt(double(n) * fraction), 0, n - 1);
            std::int64_t below = 0;
            int m = 0;
            // Walks the cumulative counts up to rank t. With window values 3,7,7,9,9, n=5 and
            // fraction 0.5, t is 2 and the walk stops at m=7; the m<255 bound yields 255 when the
            // rank lies in the last bin.
            while (m < 255 && below + histogram[m] <= t) {
                below += histogram[m];
                ++m;
            }
            Values[x][y] = static_cast<unsigned char>(m);
        }
    }
    return true;
}

bool TQROIU::BoxMean(int radius, bool all)
{
    return BoxMeanValues(radius, all);
}

bool TQROIU::Rescale(unsigned char lo, unsigned char hi)
{
    return RescaleValues(lo, hi);
}

bool TQROIU::RadialRemap(double k)
{
    return RadialRemapValues(k);
}

void TQROIU::ApplyLookupTable()
{
    // Every stored element is looked up through the flat block, whether its mask is set or not.
    unsigned char* v = Values.Block();
    for (size_t i = 0, n = Values.Count(); i < n; ++i)
        v[i] = LookupTable[v[i]];
}

void TQROIU::SaveAsText(const QString& fileName) const
{
    SaveValuesAsText(fileName);
}
