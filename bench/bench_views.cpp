// The windows that show the picture, on a 4096 x 4096 picture with about 5000 objects analysed in the
// main window (offscreen platform): how long the options dialog and the detail view take to open, each
// against Open on the same picture, and the process's peak memory with the windows open. Then the scale
// window showing a 3000 x 2250 picture in a window of its designed size: one repaint at 10 % (the whole
// picture reduced), 400 % and 1600 %, and a change of the zoom with its repaint. The cost follows the
// window, not the zoomed picture.
#include "analysis/Analysisimage.h"
#include "analysis/Pvimage.h"
#include "analysis/Singleresult.h"
#include "app/DlgLaenge.h"
#include "app/Main.h"
#include "app/Manualselection.h"
#include "app/Measure.h"
#include "bench/CpuTime.h"
#include "bench/ObjectsPicture.h"
#include "bench/PeakMemory.h"
#include "bench/QtBenchMain.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "settings/Language.h"
#include "settings/Options.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <functional>
#include <malloc.h>
#include <memory>

namespace {

// Modal forms as the user meets them: shown, laid out and painted; then the handler runs (it may open
// further windows from the form), and the form is closed with Cancel. Boxes are answered OK.
class ShowingDialogs : public DialogService {
public:
    std::function<void(QDialog*)> shown;

    int messageBox(const QString&, const QString&, int) override { return Mb::IdOk; }
    QString openFileName(const FileDialogRequest&) override { return {}; }
    QString saveFileName(const FileDialogRequest&) override { return {}; }
    bool chooseColor(int&) override { return false; }
    int execModal(QObject* form) override
    {
        auto* dialog = qobject_cast<QDialog*>(form);
        if (!dialog)
            return Mr::Cancel;
        dialog->show();
        QCoreApplication::processEvents();
        // The scale window prepares its picture once it is shown.
        if (auto* measure = qobject_cast<TFormMeasure*>(dialog); measure && measure->Timer1->isActive()) {
            measure->Timer1->stop();
            measure->Timer1Timer();
        }
        dialog->repaint();
        QCoreApplication::processEvents();
        if (shown) {
            const std::function<void(QDialog*)> handler = std::exchange(shown, nullptr);
            handler(dialog);
        }
        dialog->reject();
        QCoreApplication::processEvents();
        return Mr::Cancel;
    }
};

// The program's forms as main() makes them, in a program folder with the shipped language and default
// option files, the synthetic picture as a BMP file, opened and analysed at the default options with the
// analysis region over the whole picture.
struct Program {
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/pelvane-bench-XXXXXX")};
    QString picture;
    ShowingDialogs dialogs;
    std::unique_ptr<TFormMain> window;
    std::unique_ptr<TFormManualSelection> detail;
    std::unique_ptr<TMeasureDlgForm> lengthDialog;
    std::unique_ptr<TFormMeasure> measure;
    std::unique_ptr<TFormLanguage> language;
    std::unique_ptr<TFormOptions> options;

    Program()
    {
        Paths::SetProgramFolderForTesting(folder.path());
        for (const char* name : {"PVLang.ini", "VXPVdefault.ini"})
            QFile::copy(QStringLiteral(PELVANE_SOURCE_DIR "/resources/") + name, folder.filePath(name));
        Dialogs::Install(&dialogs);
        window = std::make_unique<TFormMain>();
        FormMain = window.get();
        detail = std::make_unique<TFormManualSelection>();
        FormManualSelection = detail.get();
        lengthDialog = std::make_unique<TMeasureDlgForm>();
        MeasureDlgForm = lengthDialog.get();
        measure = std::make_unique<TFormMeasure>();
        FormMeasure = measure.get();
        measure->SetWorkingBitmap(&window->WorkingBitmap);
        language = std::make_unique<TFormLanguage>();
        FormLanguage = language.get();
        options = std::make_unique<TFormOptions>();
        FormOptions = options.get();
        window->show();
        window->Timer1Timer();
        QCoreApplication::processEvents();
        options->EditExclX->setText(QString::number(kObjectsPictureSize / 2));
        options->EditExclY->setText(QString::number(kObjectsPictureSize / 2));
        options->EditExclDiam->setText(QString::number(kObjectsPictureSize));
        options->EditSmallExclLeft->setText(QStringLiteral("1"));
        options->EditSmallExclUp->setText(QStringLiteral("1"));
        options->EditSmallWidth->setText(QStringLiteral("100"));
        options->EditSmallHeight->setText(QStringLiteral("100"));
        options->ReadSettingsFromControls();
        picture = folder.filePath(QStringLiteral("objects.bmp"));
        ObjectsPicture().save(picture);
        options->PicturePath = picture;
    }
    ~Program()
    {
        Dialogs::Install(nullptr);
        window.reset();
        FormMain = nullptr;
        FormOptions = nullptr;
        options.reset();
        FormLanguage = nullptr;
        language.reset();
        FormMeasure = nullptr;
        measure.reset();
        MeasureDlgForm = nullptr;
        lengthDialog.reset();
        FormManualSelection = nullptr;
        detail.reset();
        Paths::SetProgramFolderForTesting(QString());
    }

    // Open: the picture loaded into the main window; its processor time.
    double Open()
    {
        const double start = CpuSeconds();
        window->OpenAnalysisPicture();
        QCoreApplication::processEvents();
        return CpuSeconds() - start;
    }
    // Open and Start: the picture analysed, as the windows find it.
    void Analyse()
    {
        Open();
        window->ActionStartExecute();
        QCoreApplication::processEvents();
    }
};

// The program lives until main ends it, while the application still exists.
Program& TheProgram()
{
    static std::unique_ptr<Program> program;
    if (!program) {
        program = std::make_unique<Program>();
        QtBenchCleanups().push_back([] { program.reset(); });
    }
    return *program;
}

// The options dialog (0) or the detail view (1) opened from the main window on the analysed picture:
// the processor time from the command until the window is shown and painted, and before each run an
// Open of the same picture (not timed). x_open is the window's processor time over Open's; objects the
// analysis found.
void BM_OpenWindow(benchmark::State& state)
{
    Program& p = TheProgram();
    p.Analyse();
    if (p.window->ProgramState != 3) {
        state.SkipWithError("the analysis did not finish");
        return;
    }
    const bool detail = state.range(0) == 1;
    double openSeconds = 0, windowSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Open alone, then the analysis again for the window (its time is not counted).
        openSeconds += p.Open();
        p.window->ActionStartExecute();
        QCoreApplication::processEvents();
        double shown = 0;
        p.dialogs.shown = [&](QDialog*) { shown = CpuSeconds(); };
        const double start = CpuSeconds();
        state.ResumeTiming();
        if (detail)
            p.window->ActionDetailExecute();
        else
            p.window->ActionOptChangeExecute();
        state.PauseTiming();
        windowSeconds += shown - start;
        state.ResumeTiming();
    }
    state.counters["objects"] = double(p.window->AnalysisImage->SingleResult->ResultObjects.size());
    state.counters["open_ms"] = openSeconds * 1000.0 / double(state.iterations());
    state.counters["window_ms"] = windowSeconds * 1000.0 / double(state.iterations());
    state.counters["x_open"] = openSeconds > 0 ? windowSeconds / openSeconds : 0.0;
}
BENCHMARK(BM_OpenWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The process's memory on the analysed picture, in MB: resident after the analysis, and the peaks while
// the options dialog and the scale window it opens are shown, and while the detail view is shown.
void BM_MemoryWithWindows(benchmark::State& state)
{
    Program& p = TheProgram();
    long long analysed = 0, options = 0, detail = 0;
    for (auto _ : state) {
        p.Analyse();
        QCoreApplication::processEvents();
        malloc_trim(0);
        analysed = ResetPeak();
        p.dialogs.shown = [&](QDialog*) {
            p.dialogs.shown = [&](QDialog*) { options = PeakBytes(); };
            p.options->ButtonMeasureClick();
        };
        p.window->ActionOptChangeExecute();
        malloc_trim(0);
        ResetPeak();
        p.dialogs.shown = [&](QDialog*) { detail = PeakBytes(); };
        p.window->ActionDetailExecute();
    }
    constexpr double MB = 1024.0 * 1024.0;
    state.counters["analysed_MB"] = double(analysed) / MB;
    state.counters["options_scale_peak_MB"] = double(options) / MB;
    state.counters["detail_peak_MB"] = double(detail) / MB;
}
BENCHMARK(BM_MemoryWithWindows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

struct ScaleWindow {
    QImage picture{3000, 2250, QImage::Format_RGB32};
    TWorkingPicture working;
    TMeasureDlgForm lengthDialog;
    TFormMeasure window;
    ScaleWindow()
    {
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x + y) & 0xFF));
        working = TWorkingPicture(picture);
        window.SetWorkingBitmap(&working);
        window.show();
        window.Timer1Timer();
    }
};

// A repaint at a zoom already shown.
void Repaint(benchmark::State& state)
{
    ScaleWindow s;
    s.window.ComboBoxZoom->setCurrentText(QStringLiteral("%1%").arg(state.range(0)));
    QApplication::processEvents();
    for (auto _ : state)
        s.window.ImageMess->repaint();
}

// The zoom changed between the given zoom and half of it, and the window repainted each time.
void ZoomAndRepaint(benchmark::State& state)
{
    ScaleWindow s;
    QApplication::processEvents();
    bool half = false;
    for (auto _ : state) {
        half = !half;
        s.window.ComboBoxZoom->setCurrentText(QStringLiteral("%1%").arg(half ? state.range(0) / 2 : state.range(0)));
        s.window.ImageMess->repaint();
    }
}

}  // namespace

BENCHMARK(Repaint)->Arg(10)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK(ZoomAndRepaint)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);
