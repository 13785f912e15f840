// One whole analysis of a 4096 x 4096 picture with about 5000 objects (at the default options, with
// holes filled, and with every step of the main road on): discs
// of radius 3 .. 14 and pairs of touching discs, grey about 200 on a background of about 40, both
// with some noise. The picture holder and its grey conversion are measured apart.
#include "analysis/Analysisdata.h"
#include "bench/CpuTime.h"
#include "bench/ObjectsPicture.h"
#include "bench/PeakMemory.h"
#include "app/Main.h"
#include "analysis/Analysisimage.h"
#include "platform/Services.h"
#include "settings/Language.h"
#include "settings/Options.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <QTemporaryDir>
#include <FreeImage.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <malloc.h>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace {

constexpr int kSize = kObjectsPictureSize;

// The file formats the load is measured on.
enum Format { kBmp, kPng, kTiff, kJpeg };

// The synthetic picture as a BMP file (png false) or a PNG file.
QString PictureFile(bool png = false);

// The synthetic picture in one of the formats; TIFF (uncompressed) and JPEG (quality 90) are written
// by FreeImage.
QString PictureFile(Format format)
{
    if (format == kBmp || format == kPng)
        return PictureFile(format == kPng);
    static const QString tiff = QFileInfo(PictureFile(false)).path() + QStringLiteral("/objects.tif");
    static const QString jpeg = QFileInfo(PictureFile(false)).path() + QStringLiteral("/objects.jpg");
    const QString& name = format == kTiff ? tiff : jpeg;
    if (!QFileInfo::exists(name)) {
        const QByteArray bmp = QFile::encodeName(PictureFile(false));
        FIBITMAP* dib = FreeImage_Load(FIF_BMP, bmp.constData(), 0);
        FreeImage_Save(format == kTiff ? FIF_TIFF : FIF_JPEG, dib, QFile::encodeName(name).constData(),
                       format == kTiff ? TIFF_NONE : JPEG_QUALITYGOOD);
        FreeImage_Unload(dib);
    }
    return name;
}

QString PictureFile(bool png)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pelvane-bench-XXXXXX"));
    static const QImage picture = ObjectsPicture();
    static const QString bmp = [] {
        const QString name = dir.filePath(QStringLiteral("objects.bmp"));
        picture.save(name);
        return name;
    }();
    static const QString pngFile = [] {
        const QString name = dir.filePath(QStringLiteral("objects.png"));
        picture.save(name);
        return name;
    }();
    return png ? pngFile : bmp;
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

// The set-up lives until main ends it, while the application still exists (its widgets cannot be
// destroyed after it).
std::unique_ptr<Setup>& EnvironmentHolder()
{
    static std::unique_ptr<Setup> setup;
    return setup;
}

Setup& Environment()
{
    std::unique_ptr<Setup>& setup = EnvironmentHolder();
    if (!setup)
        setup = std::make_unique<Setup>();
    return *setup;
}

// The options of a run: 0 the defaults; 1 the defaults with holes filled; 2 the main road with every
// step on (median filter radius 1, variance-split threshold, holes filled, split).
void SetRoad(int road)
{
    Setup& s = Environment();
    s.options.EditMedian->setText(road == 2 ? QStringLiteral("1") : QStringLiteral("0"));
    s.options.ComboBoxThresholdKind->setCurrentIndex(road == 2 ? 1 : 0);
    s.options.CheckBoxRemoveHoles->setChecked(road >= 1);
    s.options.CheckBoxSeparation->setChecked(road == 2);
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
    SetRoad(static_cast<int>(state.range(0)));
    size_t objects = 0;
    const long long start = ResetPeak();
    // The peak over all runs (every peak is read before the next reset), and the most an analysis
    // added to the resident bytes it started with (the picture loaded).
    long long overallPeak = 0, analysisAdded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto image = Prepared();
        overallPeak = std::max(overallPeak, PeakBytes());
        const long long loaded = ResetPeak();
        state.ResumeTiming();
        image->Analyse();
        state.PauseTiming();
        overallPeak = std::max(overallPeak, PeakBytes());
        analysisAdded = std::max(analysisAdded, PeakBytes() - loaded);
        objects = image->SingleResult->ResultObjects.size();
        image.reset();
        state.ResumeTiming();
    }
    state.counters["objects"] = double(objects);
    const double grey = double(kSize) * kSize;
    state.counters["peak_x_grey"] = start > 0 ? double(overallPeak - start) / grey : 0.0;
    state.counters["analysis_add_x_grey"] = start > 0 ? double(analysisAdded) / grey : 0.0;
}
BENCHMARK(BM_Analyse)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One grey display of the whole picture (the analysis shows its grey plane three times a run).
void BM_GreyDisplay(benchmark::State& state)
{
    auto image = Prepared();
    for (auto _ : state)
        image->ShowGreyPlane(image->GreyPlane.get(), true);
    state.SetItemsProcessed(state.iterations() * kSize * kSize);   // pixels
}
BENCHMARK(BM_GreyDisplay)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Loading the BMP (0), PNG (1), TIFF (2) or JPEG (3) file into a picture holder with its grey plane.
// Each run also decodes the file with FreeImage alone (not timed): x_decode is the load's processor
// time over the decode's, from runs taken in turn.
void BM_LoadAndGreyConversion(benchmark::State& state)
{
    Environment();
    const QString file = PictureFile(Format(state.range(0)));
    const QByteArray name = QFile::encodeName(file);
    double loadSeconds = 0, decodeSeconds = 0;
    long long overallPeak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double decodeStart = CpuSeconds();
        FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(name.constData(), 0), name.constData(), 0);
        benchmark::DoNotOptimize(dib);
        FreeImage_Unload(dib);
        decodeSeconds += CpuSeconds() - decodeStart;
        const long long start = ResetPeak();
        const double loadStart = CpuSeconds();
        state.ResumeTiming();
        {
            TAnalysisImage image(&Environment().view, 1, file);
            benchmark::DoNotOptimize(image.GreyPlane.get());
        }
        state.PauseTiming();
        loadSeconds += CpuSeconds() - loadStart;
        overallPeak = std::max(overallPeak, PeakBytes() - start);
        state.ResumeTiming();
    }
    state.counters["x_decode"] = decodeSeconds > 0 ? loadSeconds / decodeSeconds : 0.0;
    state.counters["peak_x_grey"] = double(overallPeak) / (double(kSize) * kSize);
}
BENCHMARK(BM_LoadAndGreyConversion)->DenseRange(kBmp, kJpeg)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// FreeImage's own decode of the same files, for comparison.
void BM_FreeImageDecode(benchmark::State& state)
{
    const QByteArray file = QFile::encodeName(PictureFile(Format(state.range(0))));
    for (auto _ : state) {
        FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(file.constData(), 0), file.constData(), 0);
        benchmark::DoNotOptimize(dib);
        FreeImage_Unload(dib);
    }
}
BENCHMARK(BM_FreeImageDecode)->DenseRange(kBmp, kJpeg)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// What the user waits for: Open (picture and analysis object loaded, region outlined), then Start
// (the picture and analysis object of Open reused as the file is unchanged, analysis, marked pictures
// drawn and kept) through the main window, shown on the offscreen platform, at the default options
// (road 0 of BM_Analyse) with the analysis region over the whole picture. Each run also loads the
// picture and analyses it on the same options without the window (not timed): x_load_analyse is the
// window's processor time over that (x_fresh for the first run, x_next for the others). Peaks above the resident bytes before Open, as multiples of the grey
// picture: peak_fresh for the first picture of a new window, peak_next for a further one in it.
void BM_OpenStartDisplay(benchmark::State& state)
{
    Setup& s = Environment();
    PictureFile();
    SetRoad(0);
    s.options.EditExclX->setText(QString::number(kSize / 2));
    s.options.EditExclY->setText(QString::number(kSize / 2));
    s.options.EditExclDiam->setText(QString::number(kSize));
    s.options.EditSmallExclLeft->setText(QStringLiteral("1"));
    s.options.EditSmallExclUp->setText(QStringLiteral("1"));
    s.options.EditSmallWidth->setText(QStringLiteral("10"));
    s.options.EditSmallHeight->setText(QStringLiteral("10"));
    std::unique_ptr<TFormMain> window;
    double windowSeconds = 0, plainSeconds = 0;
    double windowFresh = 0, plainFresh = 0;
    long long peakFresh = 0, peakNext = 0;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            const double plainStart = CpuSeconds();
            auto image = Prepared();
            image->Analyse();
            plainSeconds += CpuSeconds() - plainStart;
        }
        if (!window) {
            window = std::make_unique<TFormMain>();
            window->show();
            // The window is measured as the options stand; its deferred start does not run.
            window->Timer1->stop();
            QCoreApplication::processEvents();
        }
        // Memory the plain run freed goes back to the system first, so that the window's peak counts
        // what it takes itself.
        malloc_trim(0);
        const long long start = ResetPeak();
        const double windowStart = CpuSeconds();
        state.ResumeTiming();
        s.options.PicturePath = PictureFile();
        window->OpenAnalysisPicture();
        window->ActionStartExecute();
        QCoreApplication::processEvents();
        state.PauseTiming();
        windowSeconds += CpuSeconds() - windowStart;
        if (run == 0) {
            windowFresh = windowSeconds;
            plainFresh = plainSeconds;
        }
        long long& peak = run++ == 0 ? peakFresh : peakNext;
        peak = std::max(peak, PeakBytes() - start);
        if (window->ProgramState != 3)
            state.SkipWithError("the analysis did not finish");
        state.ResumeTiming();
    }
    state.counters["objects"] = window && window->AnalysisImage ? double(window->AnalysisImage->SingleResult->ResultObjects.size()) : 0.0;
    state.counters["x_load_analyse"] = plainSeconds > 0 ? windowSeconds / plainSeconds : 0.0;
    // The first picture of the new window (its memory is new to the process) and the further ones.
    state.counters["x_fresh"] = plainFresh > 0 ? windowFresh / plainFresh : 0.0;
    state.counters["x_next"] = plainSeconds > plainFresh ? (windowSeconds - windowFresh) / (plainSeconds - plainFresh) : 0.0;
    const double grey = double(kSize) * kSize;
    state.counters["peak_fresh_x_grey"] = double(peakFresh) / grey;
    state.counters["peak_next_x_grey"] = double(peakNext) / grey;
    window.reset();
}
BENCHMARK(BM_OpenStartDisplay)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    EnvironmentHolder().reset();
    FormOptions = nullptr;
    FormLanguage = nullptr;
    return 0;
}
