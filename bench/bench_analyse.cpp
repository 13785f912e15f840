// One whole analysis at the default options of a 4096 x 4096 picture with about 5000 objects: discs
// of radius 3 .. 14 and pairs of touching discs, grey about 200 on a background of about 40, both
// with some noise. The picture holder and its grey conversion are measured apart.
#include "analysis/Analysisdata.h"
#include "app/Main.h"
#include "analysis/Analysisimage.h"
#include "platform/Services.h"
#include "settings/Language.h"
#include "settings/Options.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr int kSize = 4096;

QString PictureFile()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pelvane-bench-XXXXXX"));
    static const QString file = [] {
        QImage picture(kSize, kSize, QImage::Format_RGB888);
        std::mt19937 rng(2025);
        std::uniform_int_distribution<int> noise(-6, 6);
        for (int y = 0; y < kSize; ++y) {
            uchar* line = picture.scanLine(y);
            for (int x = 0; x < kSize; ++x) {
                const int v = 40 + noise(rng);
                line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = static_cast<uchar>(v);
            }
        }
        const int cells = 71;   // 5041 objects
        const int cell = kSize / cells;
        std::uniform_int_distribution<int> radius(3, 14), jitter(-2, 2), pair(0, 3);
        for (int i = 0; i < cells; ++i)
            for (int j = 0; j < cells; ++j) {
                const int r = radius(rng);
                const bool twin = pair(rng) == 0;
                const int cx = i * cell + cell / 2 - (twin ? r / 2 : 0) + jitter(rng), cy = j * cell + cell / 2 + jitter(rng);
                for (int k = 0; k < (twin ? 2 : 1); ++k) {
                    const int dx = cx + k * (3 * r / 2);
                    for (int y = cy - r; y <= cy + r; ++y)
                        for (int x = dx - r; x <= dx + r; ++x)
                            if (x >= 0 && y >= 0 && x < kSize && y < kSize &&
                                (x - dx) * (x - dx) + (y - cy) * (y - cy) <= r * r) {
                                uchar* p = picture.scanLine(y) + 3 * x;
                                p[0] = p[1] = p[2] = static_cast<uchar>(200 + noise(rng));
                            }
                }
            }
        const QString name = dir.filePath(QStringLiteral("objects.bmp"));
        picture.save(name);
        return name;
    }();
    return file;
}

struct Setup {
    TFormLanguage language;
    TFormOptions options;
    ImageView view;
    Setup()
    {
        FormLanguage = &language;
        FormOptions = &options;
        options.LoadOptions(&options, QStringLiteral(PELVANE_SOURCE_DIR "/resources/VXPVdefault.ini"));
        options.ReadSettingsFromControls();
    }
};

Setup& Environment()
{
    static Setup setup;
    return setup;
}

std::unique_ptr<TAnalysisImage> Prepared()
{
    Setup& s = Environment();
    auto image = std::make_unique<TAnalysisImage>(&s.view, 1, PictureFile());
    AbortFlag = 0;
    s.options.ReadSettingsFromControls();
    s.options.FitRegionsToPicture(QSize(image->Width, image->Height));
    image->GreyPlane->ClearAnalysisRegion();
    return image;
}

void BM_Analyse(benchmark::State& state)
{
    Environment();
    PictureFile();
    size_t objects = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto image = Prepared();
        state.ResumeTiming();
        image->Analyse();
        state.PauseTiming();
        objects = image->SingleResult->ResultObjects.size();
        image.reset();
        state.ResumeTiming();
    }
    state.counters["objects"] = double(objects);
}
BENCHMARK(BM_Analyse)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LoadAndGreyConversion(benchmark::State& state)
{
    Environment();
    PictureFile();
    for (auto _ : state) {
        TAnalysisImage image(&Environment().view, 1, PictureFile());
        benchmark::DoNotOptimize(image.GreyPlane.get());
    }
}
BENCHMARK(BM_LoadAndGreyConversion)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What the user waits for: Open (picture and analysis object loaded, region outlined), then Start
// (picture loaded again, analysis, marked pictures drawn and kept) through the main window, shown on
// the offscreen platform. Compare with BM_Analyse.
void BM_OpenStartDisplay(benchmark::State& state)
{
    Setup& s = Environment();
    PictureFile();
    TFormMain window;
    window.show();
    // The window is measured as the options stand; its deferred start does not run.
    window.Timer1->stop();
    QCoreApplication::processEvents();
    s.options.EditExclX->setText(QString::number(kSize / 2));
    s.options.EditExclY->setText(QString::number(kSize / 2));
    s.options.EditExclDiam->setText(QString::number(kSize));
    s.options.EditSmallExclLeft->setText(QStringLiteral("1"));
    s.options.EditSmallExclUp->setText(QStringLiteral("1"));
    s.options.EditSmallWidth->setText(QStringLiteral("10"));
    s.options.EditSmallHeight->setText(QStringLiteral("10"));
    for (auto _ : state) {
        s.options.PicturePath = PictureFile();
        window.OpenAnalysisPicture();
        window.ActionStartExecute();
        QCoreApplication::processEvents();
        if (window.ProgramState != 3)
            state.SkipWithError("the analysis did not finish");
    }
    state.counters["objects"] = window.AnalysisImage ? double(window.AnalysisImage->SingleResult->ResultObjects.size()) : 0.0;
}
BENCHMARK(BM_OpenStartDisplay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
