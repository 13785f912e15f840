// Region operations on a 4096 x 4096 synthetic picture with about 5000 objects: labelling, hole
// filling, the two background filters, the automatic threshold and the region threshold.
#include "analysis/Analysisdata.h"
#include "analysis/Pvimagedata.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

constexpr int kSize = 4096;

// Grey background around 100 with noise and a slow gradient; discs of radius 4 .. 20 and grey around 200
// on a jittered 71 x 71 grid (5041 objects). The whole mask is 1.
const TAnalysisData& Picture()
{
    static const std::unique_ptr<TAnalysisData> picture = [] {
        auto p = std::make_unique<TAnalysisData>(kSize, kSize);
        std::mt19937 rng(2024);
        std::uniform_int_distribution<int> noise(-12, 12);
        for (int x = 0; x < kSize; ++x)
            for (int y = 0; y < kSize; ++y) {
                p->Grey[x][y] = static_cast<std::uint8_t>(std::clamp(90 + (x + y) / 400 + noise(rng), 0, 255));
                p->Mask[x][y] = 1;
            }
        const int cells = 71;
        const int cell = kSize / cells;
        std::uniform_int_distribution<int> radius(4, 20), jitter(-5, 5), bright(185, 225);
        for (int i = 0; i < cells; ++i)
            for (int j = 0; j < cells; ++j) {
                const int r = radius(rng);
                const int cx = i * cell + cell / 2 + jitter(rng), cy = j * cell + cell / 2 + jitter(rng);
                const int g = bright(rng);
                for (int x = cx - r; x <= cx + r; ++x)
                    for (int y = cy - r; y <= cy + r; ++y)
                        if (p->IsInside(x, y) && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                            p->Grey[x][y] = static_cast<std::uint8_t>(std::clamp(g + noise(rng), 0, 255));
            }
        return p;
    }();
    return *picture;
}

// The picture with its mask reduced to the objects (grey > 150) and its boundary computed.
const TAnalysisData& Objects()
{
    static const std::unique_ptr<TAnalysisData> objects = [] {
        auto p = std::make_unique<TAnalysisData>(Picture());
        p->ThresholdRegion(150, false, true);
        return p;
    }();
    return *objects;
}

void BM_LabelComponents(benchmark::State& state)
{
    TAnalysisData plane(Objects());
    size_t count = 0;
    for (auto _ : state) {
        TAnalysisDataList out;
        plane.LabelComponents(out);
        count = out.size();
        state.PauseTiming();
        out.clear();
        state.ResumeTiming();
    }
    state.counters["objects"] = static_cast<double>(count);
}
BENCHMARK(BM_LabelComponents)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Holes filled in the objects' mask (0) and in a mask of random pixels, half of them set (1), whose
// background is a maze of narrow runs.
void BM_FillHoles(benchmark::State& state)
{
    TAnalysisData source(Objects());
    if (state.range(0) == 1) {
        std::mt19937 rng(7);
        std::uint8_t* m = source.Mask.Data();
        for (size_t i = 0; i < source.PixelCount(); ++i)
            m[i] = static_cast<std::uint8_t>(rng() & 1);
    }
    TAnalysisData plane(source);
    for (auto _ : state) {
        state.PauseTiming();
        plane.Assign(&source);
        state.ResumeTiming();
        plane.FillHoles();
    }
}
BENCHMARK(BM_FillHoles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_QuantileFilter(benchmark::State& state)
{
    TAnalysisData plane(Picture());
    for (auto _ : state) {
        state.PauseTiming();
        plane.Assign(&Picture());
        state.ResumeTiming();
        plane.QuantileFilter(static_cast<int>(state.range(0)), 0.5f, nullptr, 0, 0);
    }
}
BENCHMARK(BM_QuantileFilter)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(10)->Arg(11)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ColumnMeanFilter(benchmark::State& state)
{
    TAnalysisData plane(Picture());
    for (auto _ : state) {
        state.PauseTiming();
        plane.Assign(&Picture());
        state.ResumeTiming();
        plane.ColumnMeanFilter(static_cast<int>(state.range(0)));
    }
}
BENCHMARK(BM_ColumnMeanFilter)->Arg(25)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_VarianceSplitThreshold(benchmark::State& state)
{
    TAnalysisData plane(Picture());
    for (auto _ : state)
        benchmark::DoNotOptimize(plane.VarianceSplitThreshold(state.range(0) != 0));
}
BENCHMARK(BM_VarianceSplitThreshold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ThresholdRegion(benchmark::State& state)
{
    TAnalysisData plane(Picture());
    for (auto _ : state) {
        state.PauseTiming();
        plane.Assign(&Picture());
        state.ResumeTiming();
        plane.ThresholdRegion(150, false, true);
    }
}
BENCHMARK(BM_ThresholdRegion)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
