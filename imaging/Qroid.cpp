/*
 * Implements the double-valued region by forwarding its operations to the TQROITemplate<double>
 * routines. Drawing converts it to a byte region: ToByteRegion maps masked values linearly from
 * [lo, hi] onto 0..255, taking the range from the masked values when lo < hi fails.
 */
#include "imaging/Qroid.h"

#include <cmath>

TQROID::TQROID(int width, int height) : TQROITemplate<double>(width, height)
{
}

TQROID::TQROID(const TQROID& source) = default;

TQROID::~TQROID() = default;

void TQROID::Draw(QImage* target)
{
    if (!target)
        return;
    // Range (0, 0) makes ToByteRegion use the values' own minimum and maximum; the temporary byte
    // region is freed after drawing.
    ToByteRegion(0, 0)->Draw(target);
}

TQROID* TQROID::NewInstance(int width, int height) const
{
    return new TQROID(width, height);
}

std::unique_ptr<TQListTemplate<TQROID>> TQROID::SplitByLabel(char connectivity) const
{
    return SplitByLabelInto<TQROID, TQListTemplate<TQROID>>(connectivity);
}

bool TQROID::Gradient(bool all)
{
    return GradientValues(all);
}

bool TQROID::BoxMean(int radius, bool all)
{
    return BoxMeanValues(radius, all);
}

bool TQROID::Rescale(double lo, double hi)
{
    return RescaleValues(lo, hi);
}

bool TQROID::RadialRemap(double k)
{
    return RadialRemapValues(k);
}

void TQROID::SaveAsText(const QString& fileName) const
{
    SaveValuesAsText(fileName);
}

std::unique_ptr<TQROIU> TQROID::ToByteRegion(double lo, double hi) const
{
    auto bytes = std::make_unique<TQROIU>(Width, Height);
    bytes->OffsetX = OffsetX;
    bytes->OffsetY = OffsetY;
    if (!Mask || !Values)
        return bytes;
    bytes->Mask = Mask.Copy();
    // A range given the wrong way round is taken from the values as an empty one is.
    if (!(lo < hi)) {
        double min = 1e300, max = -1e300;
        bool any = false;
        for (int x = 0; x < Width; ++x) {
            for (int y = 0; y < Height; ++y) {
                if (!Mask[x][y])
                    continue;
                const double v = Values[x][y];
                any = true;
                if (v < min)
                    min = v;
                if (v > max)
                    max = v;
            }
        }
        if (!any)
            return bytes;
        // A flat region gets a slightly larger max so hi exceeds lo: all values 4 give hi about
        // 4.00004, and every masked value then maps to 0.
        if (std::fabs(max - min) < 1e-30)
            max = std::fabs(max) * 1e-5 + 1e-30 + max;
        lo = min;
        hi = max;
        // Also reached when every masked value is NaN: no comparison updates min or max, so lo
        // stays 1e300, above hi.
        if (!(lo < hi))
            return bytes;
    }
    for (int x = 0; x < Width; ++x) {
        for (int y = 0; y < Height; ++y) {
            if (!Mask[x][y])
                continue;
            double v = Values[x][y];
            if (v < lo)
                v = lo;
            if (v > hi)
                v = hi;
            // Example: lo 0, hi 10 and v 5 give 127.5 before LowByteOf.
            bytes->Values[x][y] = LowByteOf((v - lo) * 255.0 / (hi - lo));
        }
    }
    return bytes;
}
