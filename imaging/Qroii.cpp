/*
 * The integer value region. Most operations forward to the shared routines of TQROITemplate<int>.
 * ToByteRegion maps the set values onto 0 .. 255, and Draw paints that byte region. ApplyFilterSet
 * replaces every set element by the strongest absolute kernel response, computed on the values as
 * they were before the call.
 */
#include "imaging/Qroii.h"

#include <cstdint>
#include <cstdlib>

TQROII::TQROII(int width, int height) : TQROITemplate<int>(width, height)
{
}

TQROII::TQROII(const TQROII& source) = default;

TQROII::~TQROII() = default;

void TQROII::Draw(QImage* target)
{
    if (!target)
        return;
    ToByteRegion(0, 0)->Draw(target);
}

TQROII* TQROII::NewInstance(int width, int height) const
{
    return new TQROII(width, height);
}

std::unique_ptr<TQListTemplate<TQROII>> TQROII::SplitByLabel(char connectivity) const
{
    return SplitByLabelInto<TQROII, TQListTemplate<TQROII>>(connectivity);
}

bool TQROII::Gradient(bool all)
{
    return GradientValues(all);
}

bool TQROII::BoxMean(int radius, bool all)
{
    return BoxMeanValues(radius, all);
}

bool TQROII::Rescale(int lo, int hi)
{
    return RescaleValues(lo, hi);
}

bool TQROII::RadialRemap(double k)
{
    return RadialRemapValues(k);
}

void TQROII::SaveAsText(const QString& fileName) const
{
    SaveValuesAsText(fileName);
}

std::unique_ptr<TQROIU> TQROII::ToByteRegion(int lo, int hi) const
{
    auto bytes = std::make_unique<TQROIU>(Width, Height);
    bytes->OffsetX = OffsetX;
    bytes->OffsetY = OffsetY;
    if (!Mask || !Values)
        return bytes;
    bytes->Mask = Mask.Copy();
    // The arithmetic is 64-bit, so high - low (up to 2^32 - 1) and (v - low) * 255 cannot
    // overflow.
    std::int64_t low = lo, high = hi;
    // Automatic range example: for set values 10 .. 20, low is 10 and high is 20, so a value of 15
    // gives 5 * 255 / 10 = 127 after truncation.
    if (high <= low) {
        std::int64_t min = 2147483647, max = -2147483647;
        bool any = false;
        for (int x = 0; x < Width; ++x) {
            for (int y = 0; y < Height; ++y) {
                if (!Mask[x][y])
                    continue;
                any = true;
                min = std::min<std::int64_t>(min, Values[x][y]);
                max = std::max<std::int64_t>(max, Values[x][y]);
            }
        }
        // With no set element the byte region keeps all its values at 0.
        if (!any)
            return bytes;
        // When all set values are equal, say 7, high becomes 8, so each gets 0 and the division
        // never has a divisor of zero.
        if (max - min < 1)
            max += 1;
        low = min;
        high = max;
    }
    for (int x = 0; x < Width; ++x) {
        for (int y = 0; y < Height; ++y) {
            if (!Mask[x][y])
                continue;
            const std::int64_t v = std::clamp<std::int64_t>(Values[x][y], low, high);
            bytes->Values[x][y] = static_cast<unsigned char>((v - low) * 255 / (high - low));
        }
    }
    return bytes;
}

bool TQROII::ApplyFilterSet(const TQFilterSet* set, TQROII* winner)
{
    if (!set)
        return false;
    if (winner && (winner->Width != Width || winner->Height != Height))
        return false;
    // Fill clears only the winner's mask; its values are overwritten only where a kernel wins.
    if (winner)
        winner->Fill(0);
    if (!Mask || !Values)
        return true;
    // Responses read this copy, so elements already replaced earlier in the scan do not feed the
    // kernels of later elements.
    const TQPlane<int> values = Values.Copy();
    SetValue(0, false);
    for (int x = 0; x < Width; ++x) {
        for (int y = 0; y < Height; ++y) {
            if (!Mask[x][y])
                continue;
            const TQFilter* best = nullptr;
            std::int64_t stored = 0;
            // stored starts at 0 and only a strictly larger magnitude replaces it, so the first
            // kernel wins ties and a magnitude of 0 never picks a kernel.
            for (int k = 0; k < set->Count(); ++k) {
                const TQFilter* kernel = set->Items(k);
                const int half = kernel->Size / 2;
                std::int64_t response = 0;
                // Kernel cell [i + half][j + half] lies over (x + i, y + j). For an even Size such
                // as 4, half is 2 and i runs -2 .. 1, so there is one more cell before the element
                // than after it.
                for (int i = -half; i < kernel->Size - half; ++i) {
                    const int sx = x + i;
                    if (sx < 0 || sx >= Width)
                        continue;
                    const int* column = kernel->Kernel[i + half];
                    for (int j = -half; j < kernel->Size - half; ++j) {
                        const int sy = y + j;
                        const int weight = column[j + half];
                        if (weight == 0 || sy < 0 || sy >= Height)
                            continue;
                        response += std::int64_t(weight) * values[sx][sy];
                    }
                }
                const std::int64_t magnitude = response < 0 ? -response : response;
                if (magnitude > stored) {
                    stored = magnitude;
                    best = kernel;
                }
            }
            // Magnitudes beyond the int range are stored as 2147483647.
            Values[x][y] = stored > 2147483647 ? 2147483647 : int(stored);
            if (winner && best) {
                winner->Values[x][y] = best->Id;
                winner->Mask[x][y] = 1;
            }
        }
    }
    return true;
}
