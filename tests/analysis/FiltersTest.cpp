// Thresholds, sliding-window filters, labelling, morphology, skeleton, contour, distance and bit quads
// of the raster region. The fast forms are compared with the literal algorithms, kept here as oracles,
// on random masked planes.
#include "analysis/Analysisdata.h"
#include "analysis/Pvimagedata.h"
#include "platform/Services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

using u8 = std::uint8_t;
using Points = std::vector<std::pair<int, int>>;

Points PointsOf(const TPVImagePoints& p)
{
    Points out;
    for (int i = 0; i < p.Count; ++i)
        out.emplace_back(p.X.Data()[i], p.Y.Data()[i]);
    return out;
}

std::vector<u8> GreyOf(const TPVImageData& r)
{
    return std::vector<u8>(r.Grey.Data(), r.Grey.Data() + r.PixelCount());
}
std::vector<u8> MaskOf(const TPVImageData& r)
{
    return std::vector<u8>(r.Mask.Data(), r.Mask.Data() + r.PixelCount());
}

// A plane drawn from text rows: '.' mask 0, '#' mask 1, '2' mask 2.
TAnalysisData FromRows(const std::vector<std::string>& rows)
{
    TAnalysisData r(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < r.Height; ++y)
        for (int x = 0; x < r.Width; ++x)
            r.Mask[x][y] = rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#' ? 1
                : rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '2'          ? 2
                                                                                        : 0;
    return r;
}

std::vector<std::string> RowsOf(const TPVImageData& r)
{
    std::vector<std::string> rows(static_cast<size_t>(r.Height), std::string(static_cast<size_t>(r.Width), '.'));
    for (int x = 0; x < r.Width; ++x)
        for (int y = 0; y < r.Height; ++y)
            if (r.Mask[x][y])
                rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = r.Mask[x][y] == 1 ? '#' : '2';
    return rows;
}

// A random plane: each pixel's mask is 1 with probability pMask (2 with probability pTwo), its grey
// uniform in greyLo .. greyHi.
TAnalysisData RandomPlane(std::mt19937& rng, int w, int h, double pMask, int greyLo, int greyHi, double pTwo = 0.0)
{
    TAnalysisData r(w, h);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> g(greyLo, greyHi);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            r.Grey[x][y] = static_cast<u8>(g(rng));
            const double p = u(rng);
            r.Mask[x][y] = p < pMask ? 1 : (p < pMask + pTwo ? 2 : 0);
        }
    return r;
}

// --- literal algorithms (oracles) ---

// Quantile of the clipped square window of the mask-1 pixels, by sorting, where the mask is 1.
std::vector<u8> LiteralQuantile(const TPVImageData& in, int r, float q)
{
    std::vector<u8> out = GreyOf(in);
    std::vector<int> window;
    for (int y = 0; y < in.Height; ++y)
        for (int x = 0; x < in.Width; ++x) {
            if (in.Mask[x][y] != 1)
                continue;
            window.clear();
            for (int i = std::max(0, x - r); i <= std::min(in.Width - 1, x + r); ++i)
                for (int j = std::max(0, y - r); j <= std::min(in.Height - 1, y + r); ++j)
                    if (in.Mask[i][j] == 1)
                        window.push_back(in.Grey[i][j]);
            std::sort(window.begin(), window.end());
            const int n = static_cast<int>(window.size());
            const int pos = std::clamp(static_cast<int>(static_cast<float>(n) * q), 0, n - 1);
            out[static_cast<size_t>(x) * static_cast<size_t>(in.Height) + static_cast<size_t>(y)]
                = static_cast<u8>(window[static_cast<size_t>(pos)]);
        }
    return out;
}

std::vector<u8> LiteralColumnMean(const TPVImageData& in, int r)
{
    std::vector<u8> out = GreyOf(in);
    for (int y = 0; y < in.Height; ++y)
        for (int x = 0; x < in.Width; ++x) {
            if (in.Mask[x][y] != 1)
                continue;
            long long S = 0, N = 0;
            for (int i = std::max(0, x - r); i <= std::min(in.Width - 1, x + r); ++i)
                for (int j = std::max(0, y - r); j <= std::min(in.Height - 1, y + r); ++j)
                    if (in.Mask[i][j] == 1) {
                        S += in.Grey[i][j];
                        ++N;
                    }
            out[static_cast<size_t>(x) * static_cast<size_t>(in.Height) + static_cast<size_t>(y)]
                = static_cast<u8>(S / N);
        }
    return out;
}

// The split over the sorted values, every total variance a sequential two-pass double sum rounded to
// single precision. near counts the inputs whose two smallest candidate costs lie within a few ulps.
u8 LiteralVarianceSplit(const TPVImageData& r, bool logarithmic, bool* nearTie = nullptr)
{
    std::vector<int> values;
    for (int x = 0; x < r.Width; ++x)
        for (int y = 0; y < r.Height; ++y)
            if (r.Mask[x][y])
                values.push_back(r.Grey[x][y]);
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n == 0)
        return 0;
    if (n == 1)
        return static_cast<u8>(values[0]);
    std::vector<double> A(n);
    for (size_t i = 0; i < n; ++i)
        A[i] = logarithmic ? std::log(values[i] + 1.0) : static_cast<double>(values[i]);
    auto tv = [&](size_t lo, size_t hi) {   // inclusive
        double s = 0.0;
        for (size_t i = lo; i <= hi; ++i)
            s += A[i];
        const double mean = s / static_cast<double>(hi - lo + 1);
        double t = 0.0;
        for (size_t i = lo; i <= hi; ++i) {
            const double d = A[i] - mean;
            t += d * d;
        }
        return static_cast<float>(t);
    };
    size_t kStar = n / 2 + 1;
    float best = 1e31f;
    std::vector<float> costs;
    for (size_t k = 1; k <= n - 1; ++k) {
        if (k == 1 || k == n - 1 || A[k - 1] != A[k]) {
            const float cost = tv(0, k - 1) + tv(k, n - 1);
            costs.push_back(cost);
            if (cost < best) {
                best = cost;
                kStar = k;
            }
        }
    }
    if (nearTie) {
        std::sort(costs.begin(), costs.end());
        *nearTie = costs.size() >= 2 && costs[1] - costs[0] <= 4 * (std::nextafter(costs[0], 1e38f) - costs[0]);
    }
    return static_cast<u8>((values[kStar - 1] + values[kStar]) * 0.5);
}

// Labelling as the algorithm states it: seed search from the column of the last seed, breadth-first
// growth, then one pass over the whole plane per label.
void LiteralLabel(const TPVImageData& in, std::vector<std::unique_ptr<TAnalysisData>>& out)
{
    const int W = in.Width, H = in.Height;
    std::vector<std::vector<int>> label(static_cast<size_t>(W), std::vector<int>(static_cast<size_t>(H)));
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y)
            label[x][y] = in.Mask[x][y] == 1 ? 0 : -1;
    static const int nb[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    int current = 0, sx = 0;
    for (;;) {
        int fx = -1, fy = -1;
        for (int x = sx; x < W && fx < 0; ++x)
            for (int y = 0; y < H; ++y)
                if (label[x][y] == 0) {
                    fx = x;
                    fy = y;
                    break;
                }
        if (fx < 0)
            break;
        sx = fx;
        ++current;
        std::vector<std::pair<int, int>> queue{{fx, fy}};
        label[fx][fy] = current;
        for (size_t h = 0; h < queue.size(); ++h)
            for (const auto& d : nb) {
                const int nx = queue[h].first + d[0], ny = queue[h].second + d[1];
                if (in.IsInside(nx, ny) && label[nx][ny] == 0 && in.Mask[nx][ny] == 1) {
                    label[nx][ny] = current;
                    queue.emplace_back(nx, ny);
                }
            }
    }
    std::vector<TAnalysisData*> made;
    for (int l = 1; l <= current; ++l) {
        int x0 = W, y0 = H, x1 = -1, y1 = -1;
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y)
                if (label[x][y] == l) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
        auto reg = std::make_unique<TAnalysisData>(x1 - x0 + 1, y1 - y0 + 1);
        reg->OffsetX = x0 + in.OffsetX;
        reg->OffsetY = y0 + in.OffsetY;
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y)
                if (label[x][y] == l) {
                    reg->Grey[x - x0][y - y0] = in.Grey[x][y];
                    reg->Mask[x - x0][y - y0] = in.Mask[x][y];
                }
        made.push_back(reg.get());
        out.push_back(std::move(reg));
    }
    for (int i = 0; i < in.Boundary.Count; ++i) {
        const int x = in.Boundary.X.Data()[i], y = in.Boundary.Y.Data()[i];
        if (in.IsInside(x, y) && label[x][y] >= 1) {
            TAnalysisData* reg = made[static_cast<size_t>(label[x][y] - 1)];
            reg->Boundary.Add(x - reg->OffsetX, y - reg->OffsetY);
        }
    }
}

// The repeated sweeps in int until nothing changes, stored capped at 255.
std::vector<u8> LiteralChamfer(const TPVImageData& in)
{
    const int W = in.Width, H = in.Height;
    std::vector<std::vector<int>> d(static_cast<size_t>(W), std::vector<int>(static_cast<size_t>(H), 0));
    for (bool changed = true; changed;) {
        changed = false;
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y) {
                if (!in.Mask[x][y])
                    continue;
                int m = INT_MAX;
                for (int i = -1; i <= 1; ++i)
                    for (int j = -1; j <= 1; ++j) {
                        if (!in.IsInside(x + i, y + j) || !in.Mask[x + i][y + j])
                            m = 0;
                        else if (m != 0 && d[x + i][y + j] != 0)
                            m = std::min(m, d[x + i][y + j]);
                    }
                if (m == INT_MAX)
                    m = 0;   // cannot happen after the first column; kept for safety
                if (d[x][y] != m + 1) {
                    d[x][y] = m + 1;
                    changed = true;
                }
            }
    }
    std::vector<u8> out;
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y)
            out.push_back(static_cast<u8>(std::min(d[x][y], 255)));
    return out;
}

// Holes filled as written: the frame cleared, the mask inverted, the background labelled, and every
// pixel outside the component at the region's corner made object.
std::vector<u8> LiteralFillHoles(TAnalysisData r)
{
    const int w = r.Width, h = r.Height;
    for (int x = 0; x < w; ++x)
        r.Mask[x][0] = r.Mask[x][h - 1] = 0;
    for (int y = 0; y < h; ++y)
        r.Mask[0][y] = r.Mask[w - 1][y] = 0;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            r.Mask[x][y] = r.Mask[x][y] == 0 ? 1 : 0;
    TAnalysisDataList parts;
    LiteralLabel(r, parts);
    const TAnalysisData* outer = nullptr;
    for (const auto& p : parts)
        if (p->OffsetX == r.OffsetX && p->OffsetY == r.OffsetY) {
            outer = p.get();
            break;
        }
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            if (!outer)
                r.Mask[x][y] = r.Mask[x][y] == 0 ? 1 : 0;
            else
                r.Mask[x][y] = outer->IsInside(x, y) && outer->Mask[x][y] != 0 ? 0 : 1;
        }
    return MaskOf(r);
}

class RecordingBar : public ProgressBar {
public:
    int minimum() const override { return 0; }
    int maximum() const override { return 100; }
    int position() const override { return positions.empty() ? 0 : positions.back(); }
    void setPosition(int p) override { positions.push_back(p); }
    std::vector<int> positions;
};

// Restores the pump handler and the abort flag after a test.
class ServicesGuard {
public:
    ~ServicesGuard()
    {
        Services::SetPumpHandler({});
        AbortFlag = 0;
    }
};

}  // namespace

// --- thresholds ---

TEST(RegionThreshold, KeepsMaskOneByStrictComparisonAndLeavesOtherMasks)
{
    const struct {
        bool below;
        std::vector<int> kept;
    } cases[] = {{false, {101, 200}}, {true, {0, 99}}};
    for (const auto& c : cases) {
        TPVImageData r(6, 2);
        const int greys[6] = {0, 99, 100, 101, 200, 150};
        for (int x = 0; x < 6; ++x) {
            r.Grey[x][0] = static_cast<u8>(greys[x]);
            r.Mask[x][0] = 1;
            r.Grey[x][1] = static_cast<u8>(greys[x]);
            r.Mask[x][1] = 2;
        }
        r.Mask[5][0] = 0;
        r.Boundary.Add(9, 9);
        r.ThresholdRegion(100, c.below, false);
        EXPECT_EQ(r.Boundary.Count, 0);
        std::vector<int> kept;
        for (int x = 0; x < 6; ++x) {
            if (r.Mask[x][0] == 1)
                kept.push_back(greys[x]);
            EXPECT_EQ(r.Mask[x][1], 2);
            EXPECT_EQ(r.Grey[x][0], greys[x]);
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(r.Mask[5][0], 0);
    }
    // With boundary the list is computed from the new mask.
    TPVImageData r(3, 1);
    r.Grey[0][0] = 5;
    r.Grey[1][0] = 50;
    r.Grey[2][0] = 60;
    for (int x = 0; x < 3; ++x)
        r.Mask[x][0] = 1;
    r.ThresholdRegion(10, false, true);
    EXPECT_EQ(PointsOf(r.Boundary), (Points{{1, 0}, {2, 0}}));
}

TEST(RegionThreshold, GradientSum)
{
    TPVImageData flat(5, 5);
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 5; ++y) {
            flat.Grey[x][y] = 80;
            flat.Mask[x][y] = 1;
        }
    EXPECT_EQ(flat.GradientSum(), 0);

    // One inner pixel: the larger of the vertical and horizontal differences weights its grey.
    TPVImageData r(3, 3);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            r.Mask[x][y] = 1;
    r.Mask[1][1] = 0;   // the pixel itself is not tested
    r.Grey[1][0] = 10;
    r.Grey[1][2] = 30;
    r.Grey[0][1] = 0;
    r.Grey[2][1] = 50;
    r.Grey[1][1] = 77;
    EXPECT_EQ(r.GradientSum(), 77);
    r.Grey[2][1] = 1;   // g = 20
    EXPECT_EQ(r.GradientSum(), 77);
    r.Grey[1][2] = 11;   // g = 1: weight not above 1
    r.Grey[2][1] = 0;
    EXPECT_EQ(r.GradientSum(), 0);
    r.Grey[2][1] = 20;
    r.Mask[0][1] = 0;    // a 4-neighbour outside the mask: no weight
    EXPECT_EQ(r.GradientSum(), 0);
}

TEST(VarianceSplit, WorkedExampleAndFewValues)
{
    auto make = [](const std::vector<int>& values) {
        TPVImageData r(static_cast<int>(values.size()) + 1, 1);
        for (size_t i = 0; i < values.size(); ++i) {
            r.Grey[static_cast<int>(i)][0] = static_cast<u8>(values[i]);
            r.Mask[static_cast<int>(i)][0] = i % 2 ? 2 : 1;   // any set mask counts
        }
        r.Grey[static_cast<int>(values.size())][0] = 250;    // unmasked
        return r;
    };
    EXPECT_EQ(make({10, 200, 10, 200}).VarianceSplitThreshold(false), 105);
    EXPECT_EQ(make({}).VarianceSplitThreshold(false), 0);
    EXPECT_EQ(make({77}).VarianceSplitThreshold(true), 77);
    EXPECT_EQ(make({40, 40}).VarianceSplitThreshold(false), 40);
    EXPECT_EQ(make({40, 41}).VarianceSplitThreshold(true), 40);
    // Candidates k = 1 and k = n - 1 inside runs of equal values.
    for (bool lg : {false, true}) {
        TPVImageData r = make({10, 10, 10, 10, 10, 10, 10, 200});
        EXPECT_EQ(r.VarianceSplitThreshold(lg), LiteralVarianceSplit(r, lg));
        EXPECT_EQ(r.VarianceSplitThreshold(lg), 105);
    }
}

TEST(VarianceSplit, HistogramFormMatchesTheLiteralSplitIncludingNearTies)
{
    std::mt19937 rng(1234);
    int nearTies = 0;
    for (int trial = 0; trial < 400; ++trial) {
        // A few grey values with random counts; half the inputs mirrored (equal costs in exact arithmetic).
        std::uniform_int_distribution<int> distinct(1, 6), grey(0, 255), small(1, 4);
        const int k = distinct(rng);
        std::map<int, int> counts;
        const int maxCount = trial % 5 == 0 ? 3000 : 40;
        std::uniform_int_distribution<int> cnt(1, maxCount);
        const bool mirrored = trial % 2 == 1;
        const int centre = grey(rng);
        for (int i = 0; i < k; ++i) {
            const int c = trial % 7 == 0 ? small(rng) : cnt(rng);
            if (mirrored) {
                const int off = std::uniform_int_distribution<int>(0, 40)(rng);
                counts[std::clamp(centre - off, 0, 255)] += c;
                counts[std::clamp(centre + off, 0, 255)] += c;
            } else {
                counts[grey(rng)] += c;
            }
        }
        std::vector<int> values;
        for (const auto& [v, c] : counts)
            values.insert(values.end(), static_cast<size_t>(c), v);
        std::shuffle(values.begin(), values.end(), rng);
        const int w = 64;
        TPVImageData r(w, static_cast<int>(values.size() / w) + 2);
        for (size_t i = 0; i < values.size(); ++i) {
            r.Grey[static_cast<int>(i % w)][static_cast<int>(i / w)] = static_cast<u8>(values[i]);
            r.Mask[static_cast<int>(i % w)][static_cast<int>(i / w)] = (i % 3 == 0) ? 2 : 1;
        }
        for (bool lg : {false, true}) {
            bool nearTie = false;
            const u8 expected = LiteralVarianceSplit(r, lg, &nearTie);
            nearTies += nearTie;
            ASSERT_EQ(r.VarianceSplitThreshold(lg), expected) << "trial " << trial << " log " << lg;
        }
    }
    EXPECT_GT(nearTies, 0);   // the inputs did reach near-ties

    // Random planes of all grey values.
    for (int trial = 0; trial < 20; ++trial) {
        TPVImageData r = RandomPlane(rng, 40, 30, 0.6, trial % 2 ? 0 : 100, trial % 2 ? 255 : 110, 0.1);
        for (bool lg : {false, true})
            ASSERT_EQ(r.VarianceSplitThreshold(lg), LiteralVarianceSplit(r, lg)) << trial;
    }
}

TEST(VarianceSplit, RepeatedAdditionGivesTheBitsOfTheSequentialSum)
{
    auto sequential = [](double acc, double v, std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i)
            acc += v;
        return acc;
    };
    const double two52 = 4503599627370496.0;
    const struct {
        double acc, value;
        std::uint64_t count;
    } cases[] = {
        {0.0, 0.1, 100000},
        {two52 + 1, 0.5, 1000},      // ties from an odd place, then from even places
        {two52, 0.5, 1000},
        {two52 + 1, 1.5, 1000},
        {two52, 2.5, 1000},
        {two52 + 1, 3.5, 1000},
        {two52 / 2, 0.25, 1000},
        {two52 / 2 + 0.5, 0.75, 1000},
        {1.0, 1e-17, 1000},          // below half an ulp: no change
        {1.0, 0.0, 10},
        {0.0, 0.0, 10},
        {1e15, 3.0, 1000000},        // across binades
        {8.0 - 1.0 / 1024, 1.0 / 3, 500000},
        {0.0, std::log(201.0), 250000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddRepeatedly(c.acc, c.value, c.count), sequential(c.acc, c.value, c.count))
            << c.acc << " + " << c.value << " x " << c.count;

    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 300; ++i) {
        const double acc = i % 3 == 0 ? 0.0 : std::ldexp(unit(rng), static_cast<int>(rng() % 60) - 10);
        double value = std::ldexp(unit(rng), static_cast<int>(rng() % 40) - 20);
        if (i % 4 == 0)   // few mantissa bits: ties and exact steps
            value = std::ldexp(static_cast<double>(rng() % 64), static_cast<int>(rng() % 20) - 15);
        const std::uint64_t n = rng() % 50000;
        ASSERT_EQ(AddRepeatedly(acc, value, n), sequential(acc, value, n)) << acc << " " << value << " " << n;
    }
}

// --- sliding-window filters ---

TEST(QuantileFilter, WorkedExamples)
{
    TPVImageData r(5, 5);
    int v = 1;
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) {
            r.Grey[x][y] = static_cast<u8>(v++);
            r.Mask[x][y] = 1;
        }
    r.Grey[0][0] = 200;   // not masked: not in any window
    r.QuantileFilter(1, 0.5f, nullptr, 0, 0);
    EXPECT_EQ(r.Grey[2][2], 5);
    EXPECT_EQ(r.Grey[1][1], 4);   // window 1, 2, 4, 5 of the grey before the filter: position 2
    EXPECT_EQ(r.Grey[0][0], 200);

    TPVImageData four(2, 2);
    const int g[4] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        four.Grey[i / 2][i % 2] = static_cast<u8>(g[i]);
        four.Mask[i / 2][i % 2] = 1;
    }
    four.QuantileFilter(1, 0.5f, nullptr, 0, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(four.Grey[i / 2][i % 2], 3);   // the upper middle value

    // q = 1 is clamped to the last value; radius 0 does nothing.
    TPVImageData top(four);
    for (int i = 0; i < 4; ++i)
        top.Grey[i / 2][i % 2] = static_cast<u8>(g[i]);
    TPVImageData same(top);
    top.QuantileFilter(1, 1.0f, nullptr, 0, 0);
    EXPECT_EQ(top.Grey[0][0], 4);
    same.QuantileFilter(0, 0.5f, nullptr, 0, 0);
    EXPECT_EQ(GreyOf(same), (std::vector<u8>{1, 2, 3, 4}));
}

TEST(QuantileFilter, MatchesTheSortedWindowOnRandomMaskedPlanes)
{
    std::mt19937 rng(7);
    const struct {
        int w, h, r;
        float q;
        int lo, hi;
    } cases[] = {
        {30, 30, 1, 0.5f, 0, 255},  {45, 20, 1, 0.1f, 0, 255},  {37, 18, 1, 1.0f, 0, 255}, {30, 30, 3, 0.5f, 0, 255},  {23, 41, 5, 0.25f, 0, 255},
        {41, 23, 10, 0.5f, 90, 110}, {40, 35, 11, 0.5f, 0, 255}, {40, 35, 12, 0.75f, 120, 125},
        {50, 20, 15, 0.5f, 0, 255},  {20, 50, 24, 0.1f, 0, 255}, {33, 29, 40, 0.5f, 0, 255},
        {7, 9, 1000, 0.5f, 0, 255},  {64, 3, 14, 0.5f, 0, 255},  {3, 64, 14, 0.9f, 0, 255},
        // Every small radius, and radius 1 down columns of several blocks of sixteen windows.
        {35, 30, 2, 0.5f, 0, 255},   {30, 35, 2, 0.3f, 100, 104}, {26, 33, 4, 0.5f, 0, 255}, {33, 26, 6, 0.6f, 0, 255},
        {30, 30, 7, 0.5f, 0, 40},    {31, 29, 8, 0.5f, 0, 255},   {29, 31, 9, 0.2f, 0, 255},  {3, 70, 1, 0.5f, 0, 255},
        {12, 53, 1, 0.5f, 0, 255},   {9, 40, 1, 0.0f, 0, 255},    {5, 5, 2, 0.5f, 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r << " q " << c.q);
        for (double p : {1.0, 0.9, 0.3}) {
            TAnalysisData r = RandomPlane(rng, c.w, c.h, p, c.lo, c.hi, p < 1.0 ? 0.02 : 0.0);
            const std::vector<u8> expected = LiteralQuantile(r, c.r, c.q);
            const std::vector<u8> mask = MaskOf(r);
            r.QuantileFilter(c.r, c.q, nullptr, 0, 0);
            ASSERT_EQ(GreyOf(r), expected);
            ASSERT_EQ(MaskOf(r), mask);
        }
    }
}

// Radius 2 to 4: the median of full windows comes from a merging network, sixteen rows at a time in
// strips of 64 rows; edges, windows with pixels of another mask and other quantiles are taken on their
// own. Heights around the blocks and strips, widths around the window, every quantile form.
TEST(QuantileFilter, SmallRadiiMatchTheSortedWindowAroundBlocksAndStrips)
{
    std::mt19937 rng(21);
    for (int r : {2, 3, 4}) {
        const int k = 2 * r + 1;
        for (int h : {k - 1, 2 * r + 15, 2 * r + 16, 2 * r + 17, 2 * r + 63, 2 * r + 65, 2 * r + 150}) {
            for (int w : {1, k - 1, k, k + 1, 2 * k + 3}) {
                for (float q : {0.5f, 0.49f, 0.9f}) {
                    for (double p : {1.0, 0.97, 0.4}) {
                        SCOPED_TRACE(testing::Message() << w << "x" << h << " r " << r << " q " << q << " mask " << p);
                        const bool narrow = rng() % 2 == 0;   // many equal values
                        TAnalysisData plane = RandomPlane(rng, w, h, p, narrow ? 100 : 0, narrow ? 102 : 255, p < 1.0 ? 0.01 : 0.0);
                        const std::vector<u8> expected = LiteralQuantile(plane, r, q);
                        plane.QuantileFilter(r, q, nullptr, 0, 0);
                        ASSERT_EQ(GreyOf(plane), expected);
                    }
                }
            }
        }
    }
    // Extremes in every lane: each window's median at a different rank of its sorted columns.
    for (int r : {2, 3, 4}) {
        TAnalysisData plane(40, 2 * r + 64);
        for (int x = 0; x < plane.Width; ++x)
            for (int y = 0; y < plane.Height; ++y) {
                plane.Grey[x][y] = static_cast<u8>((x * 37 + y * 11) % 7 == 0 ? 255 : (x + 3 * y) % 5 == 0 ? 0 : (x * y) % 256);
                plane.Mask[x][y] = 1;
            }
        const std::vector<u8> expected = LiteralQuantile(plane, r, 0.5f);
        plane.QuantileFilter(r, 0.5f, nullptr, 0, 0);
        EXPECT_EQ(GreyOf(plane), expected) << "r " << r;
    }
}

// A window wider than 65535 columns: one row of it holds more values than 16 bits count. On a single
// row the window is an interval, whose histogram is counted as it slides.
TEST(QuantileFilter, WindowsWiderThanSixteenBitsCount)
{
    std::mt19937 rng(3);
    const int w = 70000, r = 40000;
    TAnalysisData plane(w, 1);
    for (int x = 0; x < w; ++x) {
        plane.Grey[x][0] = static_cast<u8>(rng() % 100 < 97 ? 100 : rng() % 256);   // one value counted most
        plane.Mask[x][0] = rng() % 200 == 0 ? 0 : 1;
    }
    std::vector<u8> expected = GreyOf(plane);
    std::array<int, 256> h{};
    int n = 0, mostOfOne = 0;
    for (int x = 0, lo = 0, hi = -1; x < w; ++x) {
        for (; hi < std::min(w - 1, x + r); ++hi)
            if (plane.Mask[hi + 1][0] == 1) {
                ++h[plane.Grey[hi + 1][0]];
                ++n;
            }
        for (; lo < x - r; ++lo)
            if (plane.Mask[lo][0] == 1) {
                --h[plane.Grey[lo][0]];
                --n;
            }
        mostOfOne = std::max(mostOfOne, h[100]);
        if (plane.Mask[x][0] != 1)
            continue;
        const int pos = std::clamp(static_cast<int>(static_cast<float>(n) * 0.5f), 0, n - 1);
        int v = 0;
        for (int below = 0; below + h[static_cast<size_t>(v)] <= pos; ++v)
            below += h[static_cast<size_t>(v)];
        expected[static_cast<size_t>(x)] = static_cast<u8>(v);
    }
    ASSERT_GT(mostOfOne, 65535);
    plane.QuantileFilter(r, 0.5f, nullptr, 0, 0);
    EXPECT_EQ(GreyOf(plane), expected);
}

TEST(QuantileFilter, MovesTheBarOncePerRowAndDoesNotPump)
{
    ServicesGuard guard;
    int pumps = 0;
    Services::SetPumpHandler([&] { ++pumps; });
    for (int radius : {1, 2, 30}) {
        TPVImageData r(6, 4);
        r.Mask[2][2] = 1;   // rows without mask pixels move the bar too
        RecordingBar bar;
        r.QuantileFilter(radius, 0.5f, &bar, 10, 20);
        EXPECT_EQ(bar.positions, (std::vector<int>{10, 12, 15, 17}));   // 10 + trunc(y * 2.5)
        RecordingBar back;
        r.QuantileFilter(radius, 0.5f, &back, 50, 40);
        EXPECT_EQ(back.positions, (std::vector<int>{50, 48, 45, 43}));
    }
    // A plane tall enough for the strips of the small radii.
    std::vector<int> rows;
    for (int y = 0; y < 150; ++y)
        rows.push_back(10 + static_cast<int>(y * (10.0 / 150)));
    for (int radius : {1, 2, 4, 30}) {
        TPVImageData r(30, 150);
        std::fill(r.Mask.Data(), r.Mask.Data() + r.PixelCount(), u8(1));
        RecordingBar bar;
        r.QuantileFilter(radius, 0.5f, &bar, 10, 20);
        EXPECT_EQ(bar.positions, rows) << radius;
    }
    RecordingBar none;
    TPVImageData r(3, 3);
    r.QuantileFilter(0, 0.5f, &none, 0, 100);
    EXPECT_TRUE(none.positions.empty());
    EXPECT_EQ(pumps, 0);
}

TEST(ColumnMeanFilter, MatchesTheWindowMeanOnRandomMaskedPlanes)
{
    std::mt19937 rng(11);
    const struct {
        int w, h, r;
    } cases[] = {{30, 30, 1}, {30, 30, 4}, {17, 40, 9}, {40, 17, 25}, {9, 9, 1000}, {1, 20, 2}, {20, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r);
        for (double p : {0.95, 0.4}) {
            TAnalysisData r = RandomPlane(rng, c.w, c.h, p, 0, 255, 0.05);
            const std::vector<u8> expected = LiteralColumnMean(r, c.r);
            r.ColumnMeanFilter(c.r);
            ASSERT_EQ(GreyOf(r), expected);
        }
    }
    TAnalysisData r = RandomPlane(rng, 5, 5, 0.5, 0, 255);
    const std::vector<u8> before = GreyOf(r);
    r.ColumnMeanFilter(0);
    EXPECT_EQ(GreyOf(r), before);
}

// --- labelling ---

TEST(LabelComponents, CornerContactOrderAndContents)
{
    ServicesGuard guard;
    TAnalysisData r = FromRows({
        "..#.....",
        ".#...##.",
        "......#.",
        "#.......",
        "#..2..##",
    });
    for (int x = 0; x < r.Width; ++x)
        for (int y = 0; y < r.Height; ++y)
            r.Grey[x][y] = static_cast<u8>(10 * x + y);
    r.OffsetX = 100;
    r.OffsetY = 200;
    TAnalysisDataList out;
    r.LabelComponents(out);
    ASSERT_EQ(out.size(), 4u);
    // Leftmost column first, then the topmost pixel in it: (0,3) (1,1) (5,1) (6,4).
    const int expected[4][4] = {{100, 203, 1, 2}, {101, 200, 2, 2}, {105, 201, 2, 2}, {106, 204, 2, 1}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i]->OffsetX, expected[i][0]);
        EXPECT_EQ(out[i]->OffsetY, expected[i][1]);
        EXPECT_EQ(out[i]->Width, expected[i][2]);
        EXPECT_EQ(out[i]->Height, expected[i][3]);
    }
    EXPECT_EQ(RowsOf(*out[1]), (std::vector<std::string>{".#", "#."}));   // touching at a corner
    EXPECT_EQ(out[1]->Grey[0][1], 11);
    EXPECT_EQ(out[1]->Grey[1][0], 20);
    EXPECT_EQ(out[1]->Grey[0][0], 0);
    EXPECT_EQ(RowsOf(*out[2]), (std::vector<std::string>{"##", ".#"}));
    EXPECT_EQ(out[3]->MeanGrey, -1.0);
}

TEST(LabelComponents, DistributesTheBoundaryAndSkipsPointsOutsideThePlane)
{
    ServicesGuard guard;
    TAnalysisData r = FromRows({
        "##...",
        "##..#",
        "....#",
    });
    r.ComputeBoundary();
    r.Boundary.Add(-5, 0);     // outside: skipped
    r.Boundary.Add(2, 0);      // not on any component
    r.Boundary.Add(40, 40);
    TAnalysisDataList out;
    r.LabelComponents(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(PointsOf(out[0]->Boundary), (Points{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    EXPECT_EQ(PointsOf(out[1]->Boundary), (Points{{0, 0}, {0, 1}}));
}

TEST(LabelComponents, MatchesTheLiteralLabellingOnRandomPlanes)
{
    ServicesGuard guard;
    std::mt19937 rng(5);
    for (int trial = 0; trial < 30; ++trial) {
        TAnalysisData r = RandomPlane(rng, 20 + trial, 25, trial % 3 == 0 ? 0.6 : 0.35, 0, 255, 0.1);
        r.OffsetX = trial;
        r.ComputeBoundary();
        TAnalysisDataList fast, literal;
        r.LabelComponents(fast);
        LiteralLabel(r, literal);
        ASSERT_EQ(fast.size(), literal.size());
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i]->Width, literal[i]->Width);
            ASSERT_EQ(fast[i]->Height, literal[i]->Height);
            ASSERT_EQ(fast[i]->OffsetX, literal[i]->OffsetX);
            ASSERT_EQ(fast[i]->OffsetY, literal[i]->OffsetY);
            ASSERT_EQ(GreyOf(*fast[i]), GreyOf(*literal[i]));
            ASSERT_EQ(MaskOf(*fast[i]), MaskOf(*literal[i]));
            ASSERT_EQ(PointsOf(fast[i]->Boundary), PointsOf(literal[i]->Boundary));
        }
    }
}

TEST(LabelComponents, PumpsBeforeEverySeedSearchAndStopsOnAbort)
{
    ServicesGuard guard;
    TAnalysisData r = FromRows({
        "#.#.#.#",
        ".......",
        "#.#.#.#",
    });
    int pumps = 0;
    Services::SetPumpHandler([&] { ++pumps; });
    TAnalysisDataList out;
    r.LabelComponents(out);
    EXPECT_EQ(out.size(), 8u);
    EXPECT_EQ(pumps, 9);   // one search per component and the last one that finds nothing

    // Abort raised while the loop runs (during the third search): the list is left empty.
    for (int abortAt : {1, 3, 9}) {
        pumps = 0;
        AbortFlag = 0;
        Services::SetPumpHandler([&] {
            if (++pumps == abortAt)
                AbortFlag = 1;
        });
        TAnalysisDataList aborted;
        aborted.push_back(std::make_unique<TAnalysisData>(1, 1));
        r.LabelComponents(aborted);
        EXPECT_TRUE(aborted.empty()) << abortAt;
        EXPECT_EQ(pumps, abortAt);
    }
    AbortFlag = 0;
    Services::SetPumpHandler({});
    TPVImageData empty(0, 0);
    TAnalysisDataList none;
    empty.LabelComponents(none);
    EXPECT_TRUE(none.empty());
}

// --- holes ---

TEST(FillHoles, MatchesTheLiteralFillOnRandomPlanes)
{
    ServicesGuard guard;
    std::mt19937 rng(11);
    // Narrow and flat planes, and plain ones: the fill keeps at most one run per row waiting and must
    // pick up the ones it set aside (many runs per column on the low planes).
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 5}, {3, 3}, {40, 30}, {300, 6}, {6, 300}, {250, 9}, {64, 64}};
    for (const auto& size : sizes)
        for (double p : {0.3, 0.45, 0.55, 0.7}) {
            SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " p " << p);
            TAnalysisData r = RandomPlane(rng, size.w, size.h, p, 0, 255, 0.05);
            r.OffsetX = 5;
            r.OffsetY = -3;
            const std::vector<u8> expected = LiteralFillHoles(r);
            const std::vector<u8> grey = GreyOf(r);
            r.FillHoles();
            ASSERT_EQ(MaskOf(r), expected);
            ASSERT_EQ(GreyOf(r), grey);
        }
}

TEST(FillHoles, FollowsAWindingCorridor)
{
    // A square spiral wall whose corridor winds from the outside to the centre: open, nothing is a
    // hole; with the corridor's mouth closed, all of it is.
    const int n = 41;
    auto spiral = [&](bool closed) {
        TAnalysisData r(n, n);
        int x = 2, y = 2;
        r.Mask[x][y] = 1;
        const int step[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        std::vector<int> lengths{n - 5, n - 5, n - 5};
        for (int l = n - 7; l > 0; l -= 2)
            lengths.insert(lengths.end(), {l, l});
        for (size_t d = 0; d < lengths.size(); ++d)
            for (int i = 0; i < lengths[d]; ++i) {
                x += step[d % 4][0];
                y += step[d % 4][1];
                r.Mask[x][y] = 1;
            }
        r.Mask[2][3] = closed;   // the corridor's mouth
        return r;
    };
    for (bool closed : {false, true}) {
        TAnalysisData r = spiral(closed);
        const std::vector<u8> expected = LiteralFillHoles(r);
        const double before = r.Area();
        r.FillHoles();
        EXPECT_EQ(MaskOf(r), expected) << closed;
        if (closed)
            EXPECT_GT(r.Area(), before + 200);
        else
            EXPECT_EQ(r.Area(), before);
    }
}

// --- morphology and skeleton ---

TEST(Morphology, ErodeDilateOpenClose)
{
    TAnalysisData r = FromRows({
        ".......",
        ".###...",
        ".#2#...",
        ".###...",
        ".......",
    });
    TAnalysisData e(r);
    e.Erode();
    EXPECT_EQ(RowsOf(e), (std::vector<std::string>{".......", ".......", "..#....", ".......", "......."}));

    TAnalysisData d = FromRows({"#....", ".....", "...2.", "....."});
    d.Dilate();   // the pixel itself keeps its value; the frame is cleared
    EXPECT_EQ(RowsOf(d), (std::vector<std::string>{".....", "..##.", "..#2.", "....."}));

    TAnalysisData o(r);
    o.Open();
    EXPECT_EQ(RowsOf(o), (std::vector<std::string>{".......", ".###...", ".###...", ".###...", "......."}));
    TAnalysisData c = FromRows({".......", ".##.##.", ".##.##.", ".......", "......."});
    c.Close();   // the cleared frame after Dilate takes the top row away again
    EXPECT_EQ(RowsOf(c), (std::vector<std::string>{".......", ".......", "..###..", ".......", "......."}));

    TAnalysisData full = FromRows({"####", "####", "####"});
    full.Dilate();
    EXPECT_EQ(RowsOf(full), (std::vector<std::string>{"....", ".##.", "...."}));
}

TEST(Morphology, ThinPutsTheSkeletonIntoItsListOnly)
{
    TAnalysisData r = FromRows({
        "#........",
        ".#######.",
        ".#######.",
        ".#######.",
        ".........",
    });
    r.Grey[3][2] = 9;
    r.Thin();
    EXPECT_EQ(PointsOf(r.Skeleton), (Points{{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}));
    // The mask is as before apart from the cleared frame; the grey is untouched.
    EXPECT_EQ(RowsOf(r), (std::vector<std::string>{".........", ".#######.", ".#######.", ".#######.", "........."}));
    EXPECT_EQ(r.Grey[3][2], 9);

    TAnalysisData sq = FromRows({".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......."});
    sq.Thin();
    EXPECT_EQ(PointsOf(sq.Skeleton), (Points{{3, 3}}));
}

TEST(Morphology, SkeletonNodesAndBridgesAndSpurs)
{
    TAnalysisData r(9, 9);
    // A horizontal line with a branch going down from its middle, and a 3 x 3 crowd.
    for (int x = 1; x <= 5; ++x)
        r.Skeleton.Add(x, 1);
    r.Skeleton.Add(3, 2);
    r.Skeleton.Add(3, 3);
    for (int x = 6; x <= 8; ++x)
        for (int y = 6; y <= 8; ++y)
            r.Skeleton.Add(x, y);
    r.FindSkeletonNodes();
    // Line ends (count 2), the branch end; in the corner block every point has 4 or more set around
    // it; (7,7) has 9, the corners 4, the edges 6.
    EXPECT_EQ(PointsOf(r.SkeletonNodes),
              (Points{{1, 1}, {5, 1}, {3, 3}, {6, 7}, {7, 6}, {7, 7}, {7, 8}, {8, 7}}));

    TAnalysisData b = FromRows({
        "##....",
        "##.###",
        "..#...",
        "#####.",
        "......",
    });
    b.Mask[3][1] = 1;
    b.RemoveBridgesAndSpurs();
    // Pass 1 clears the middles of the one-pixel lines (4,1), (1,3), (3,3); pass 2 then clears the
    // pixels left with exactly one 4-neighbour, (2,2) and (2,3); pixels left alone stay.
    EXPECT_EQ(RowsOf(b), (std::vector<std::string>{"##....", "##.#.#", "......", "#...#.", "......"}));
    EXPECT_EQ(b.Boundary.Count, 8);
}

// --- contour and distance ---

TEST(Contour, ShrinkWrapContour)
{
    // The border points move in the order right, down, left, up, each as far as it can, and stop on
    // the first mask pixel they reach; points left without a 4-neighbour in the mask are dropped.
    TAnalysisData r = FromRows({
        "....",
        ".##.",
        ".##.",
        "....",
    });
    r.ShrinkWrapContour();
    EXPECT_EQ(PointsOf(r.Boundary), (Points{{1, 0}, {2, 1}, {3, 1}, {2, 2}, {2, 3}, {1, 3}, {1, 2}, {1, 1}}));

    TAnalysisData none(5, 4);
    none.Boundary.Add(1, 1);
    none.ShrinkWrapContour();
    EXPECT_EQ(none.Boundary.Count, 0);
}

TEST(Contour, NarrowestChord)
{
    TPVImageData r(3, 3);
    r.OffsetX = 4;
    r.OffsetY = 5;
    const Points ring{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    for (const auto& [x, y] : ring)
        r.Boundary.Add(x, y);
    auto line = r.NarrowestChord();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ((std::vector<float>{line->X1, line->Y1, line->X2, line->Y2, line->OffsetX, line->OffsetY}),
              (std::vector<float>{1, 0, 1, 2, 4, 5}));
    TPVImageData few(3, 3);
    for (int i = 0; i < 5; ++i)
        few.Boundary.Add(i, 0);
    line = few.NarrowestChord();
    EXPECT_EQ((std::vector<float>{line->X1, line->Y1, line->X2, line->Y2}), (std::vector<float>{0, 0, 0, 0}));

    // Contours of more than 92,680 points take steps k beyond 46,340: k squared needs more than an int.
    EXPECT_FLOAT_EQ(NarrowestChordDetail::ChordMeasure(3, 4, 46341), 25.0f / 2147488281.0f);
    EXPECT_FLOAT_EQ(NarrowestChordDetail::ChordMeasure(-60000, 0, 60000), 1.0f);
}

TEST(Contour, ChamferDistance)
{
    TAnalysisData r(5, 5);
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 5; ++y) {
            r.Mask[x][y] = 1;
            r.Grey[x][y] = 200;
        }
    r.ChamferDistance();
    const std::vector<u8> expected{1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 2, 3, 2, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(GreyOf(r), expected);

    std::mt19937 rng(3);
    for (int trial = 0; trial < 40; ++trial) {
        TAnalysisData p = RandomPlane(rng, 12 + trial % 9, 10 + trial % 7, trial % 2 ? 0.97 : 0.8, 0, 255, 0.05);
        const std::vector<u8> want = LiteralChamfer(p);
        p.ChamferDistance();
        ASSERT_EQ(GreyOf(p), want) << trial;
    }
    // Distances beyond 255 are stored as 255.
    TAnalysisData big(600, 600);
    big.Mask.Fill(1);
    big.ChamferDistance();
    EXPECT_EQ(big.Grey[0][0], 1);
    EXPECT_EQ(big.Grey[254][300], 255);
    EXPECT_EQ(big.Grey[253][300], 254);
    EXPECT_EQ(big.Grey[300][300], 255);
}

TEST(Contour, BitQuadMeasures)
{
    const struct {
        std::vector<std::string> rows;
        double area, perimeter;
    } cases[] = {
        {{"...", ".#.", "..."}, 1.0, 4 * 0.7071067},
        {{"2"}, 1.0, 4 * 0.7071067},                        // any set value counts
        {{"##", "##"}, 4.0, 4 + 0.7071067 * 4},             // 4 corners Q1, 4 sides Q2, 1 Q4
        {{"#.", ".#"}, 0.25 * 6 + 0.75 * 1, 0.7071067 * 8}, // one diagonal window
    };
    for (const auto& c : cases) {
        TAnalysisData r = FromRows(c.rows);
        double area = -1, perimeter = -1;
        EXPECT_TRUE(r.BitQuadMeasures(&area, &perimeter));
        EXPECT_DOUBLE_EQ(area, c.area);
        EXPECT_DOUBLE_EQ(perimeter, c.perimeter);
    }
    TAnalysisData empty(3, 3);
    double area = -1, perimeter = -1;
    EXPECT_FALSE(empty.BitQuadMeasures(&area, &perimeter));
    EXPECT_EQ(area, 0.0);
}
