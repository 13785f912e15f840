// The watershed split and the measuring of the shape features, over about 5000 objects of a
// 4096 x 4096 picture: each object two overlapping discs of radius 3 .. 14 (so that every split finds
// two basins), labelled from the picture as the analysis labels them.
#include "analysis/Analysisdata.h"
#include "analysis/Analysisimage.h"
#include "analysis/Calcgeneralcircumcircle.h"
#include "analysis/Resultobject.h"
#include "analysis/Watershed.h"
#include "imaging/Qroil.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kSize = 4096;

// The labelled objects of the picture (mask 1 and grey 200 inside the discs), boundaries computed.
const TAnalysisDataList& Objects()
{
    static const TAnalysisDataList objects = [] {
        TAnalysisData picture(kSize, kSize);
        std::mt19937 rng(2024);
        const int cells = 76;
        const int cell = kSize / cells;
        std::uniform_int_distribution<int> radius(3, 14), jitter(-2, 2);
        for (int i = 0; i < cells; ++i)
            for (int j = 0; j < cells; ++j) {
                const int r = radius(rng);
                const int cx = i * cell + cell / 2 - r / 2 + jitter(rng), cy = j * cell + cell / 2 + jitter(rng);
                for (int k = 0; k < 2; ++k) {
                    const int dx = cx + k * (3 * r / 2);
                    for (int x = dx - r; x <= dx + r; ++x)
                        for (int y = cy - r; y <= cy + r; ++y)
                            if (picture.IsInside(x, y) && (x - dx) * (x - dx) + (y - cy) * (y - cy) <= r * r) {
                                picture.Mask[x][y] = 1;
                                picture.Grey[x][y] = 200;
                            }
                }
            }
        TAnalysisDataList out;
        picture.LabelComponents(out);
        for (auto& o : out)
            o->ComputeBoundary();
        return out;
    }();
    return objects;
}

// The objects as mask regions at their picture positions, as the split receives them.
const std::vector<std::unique_ptr<TQROIL>>& Masks()
{
    static const std::vector<std::unique_ptr<TQROIL>> masks = [] {
        std::vector<std::unique_ptr<TQROIL>> out;
        for (const auto& o : Objects()) {
            auto m = std::make_unique<TQROIL>(o->Width, o->Height);
            m->OffsetX = o->OffsetX;
            m->OffsetY = o->OffsetY;
            for (int x = 0; x < o->Width; ++x)
                for (int y = 0; y < o->Height; ++y)
                    m->Mask[x][y] = o->Mask[x][y];
            out.push_back(std::move(m));
        }
        return out;
    }();
    return masks;
}

void BM_SplitObjects(benchmark::State& state)
{
    const bool scaled = state.range(0) != 0;
    size_t parts = 0;
    for (auto _ : state) {
        parts = 0;
        for (const auto& m : Masks()) {
            auto list = scaled ? SplitObjectsScaled(m.get(), 100, 0, 1, 1.0) : SplitObjects(m.get(), 0, 1, 1.0);
            parts += size_t(list->Count());
        }
    }
    state.counters["objects"] = static_cast<double>(Masks().size());
    state.counters["parts"] = static_cast<double>(parts);
}
BENCHMARK(BM_SplitObjects)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MeasureObjects(benchmark::State& state)
{
    std::vector<std::unique_ptr<TResultObject>> results;
    for (const auto& o : Objects()) {
        auto r = std::make_unique<TResultObject>();
        r->Region = std::make_unique<TAnalysisData>(*o);
        results.push_back(std::move(r));
    }
    const TEdgeMarks edge(kSize, kSize);
    for (auto _ : state)
        for (auto& r : results)
            TAnalysisImage::MeasureResultObject(r.get(), &edge);
    state.counters["objects"] = static_cast<double>(results.size());
}
BENCHMARK(BM_MeasureObjects)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The parts of the measuring, each over all objects.
void BM_MeasureSteps(benchmark::State& state)
{
    const int step = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<TAnalysisData>> copies;
    for (const auto& o : Objects())
        copies.push_back(std::make_unique<TAnalysisData>(*o));
    double sink = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < copies.size(); ++i) {
            const TQROIL& m = *Masks()[i];
            switch (step) {
            case 0:
                sink += TAnalysisImage::ObjectPerimeter(&m);
                break;
            case 1:
                sink += TAnalysisImage::ConvexHullOfObject(&m)->Width;
                break;
            case 2: {
                double lo, hi, ratio;
                copies[i]->FeretDiameters(90, &lo, &hi, &ratio);
                sink += lo;
                break;
            }
            case 3: {
                TResultObject r;
                r.Region = std::make_unique<TAnalysisData>(*copies[i]);
                r.ComputeRadiusOuterCircle();
                sink += r.RadiusOuterCircle;
                break;
            }
            default: {
                auto d = DistanceMap(&m, 0, 1);
                sink += d->Width;
            }
            }
        }
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_MeasureSteps)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The lost-pixel search of the scaled split on a thin diagonal two pixels wide whose only label sits
// at its far end: it should grow with the number of pixels, not with its cube.
void BM_RestoreLostPixels(benchmark::State& state)
{
    const int w = int(state.range(0));
    TQROII outline(w, w), start(w, w);
    start.Values.Fill(-1);
    for (int x = 0; x + 1 < w; ++x) {
        outline.Mask[x][x + 1] = 1;
        outline.Mask[x + 1][x] = 1;
    }
    start.Values[w - 1][w - 2] = 1;
    start.Mask[w - 1][w - 2] = 1;
    for (auto _ : state) {
        TQROII v(start);
        WatershedDetail::RestoreLostPixels(&v, &outline);
        benchmark::DoNotOptimize(v.Values[0][1]);
    }
}
BENCHMARK(BM_RestoreLostPixels)->Arg(298)->Arg(496)->Arg(991)->Unit(benchmark::kMillisecond);

// Hostile planes for the same search, with one label in a far corner. On a diagonal one pixel wide
// every search walks up the diagonal pixel by pixel (each leg that meets one stops there and the next
// legs miss the rest), so it runs until its spiral has left the plane: literally the cube of the width.
// The plane where every pixel is lost has two such searches and many short ones.
void BM_RestoreLostPixelsFarLabel(benchmark::State& state)
{
    const int w = int(state.range(0));
    const bool diagonal = state.range(1) != 0;
    TQROII outline(w, w), start(w, w);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < w; ++y)
            outline.Mask[x][y] = !diagonal || x == y;
    start.Values.Fill(-1);
    const int labelX = w - 1, labelY = diagonal ? 0 : w - 1;
    start.Values[labelX][labelY] = 1;
    start.Mask[labelX][labelY] = 1;
    outline.Mask[labelX][labelY] = 1;
    for (auto _ : state) {
        TQROII v(start);
        WatershedDetail::RestoreLostPixels(&v, &outline);
        benchmark::DoNotOptimize(v.Values[0][0]);
    }
}
BENCHMARK(BM_RestoreLostPixelsFarLabel)
    ->ArgsProduct({{124, 248, 496, 991}, {1, 0}})
    ->ArgNames({"w", "diagonal"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
