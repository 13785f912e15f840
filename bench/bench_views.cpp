// The scale window showing a 3000 x 2250 picture in a window of its designed size: one repaint at 10 %
// (the whole picture reduced), 400 % and 1600 %, and a change of the zoom with its repaint. The cost
// follows the window, not the zoomed picture.
#include "analysis/Pvimage.h"
#include "app/DlgLaenge.h"
#include "app/Measure.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <benchmark/benchmark.h>

namespace {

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

#include "bench/QtBenchMain.h"
