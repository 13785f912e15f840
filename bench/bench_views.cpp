// One repaint of the scale window showing a 3000 x 2250 picture at 400 % and at 1600 %, and at 10 % (the
// whole picture reduced), in a window of its designed size: the cost follows the window, not the
// zoomed picture.
#include "app/DlgLaenge.h"
#include "app/Measure.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <benchmark/benchmark.h>

namespace {

void Repaint(benchmark::State& state)
{
    QImage picture(3000, 2250, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x + y) & 0xFF));
    TMeasureDlgForm lengthDialog;
    TFormMeasure window;
    window.SetWorkingBitmap(&picture);
    window.show();
    window.Timer1Timer();
    window.ComboBoxZoom->setCurrentText(QStringLiteral("%1%").arg(state.range(0)));
    QApplication::processEvents();
    for (auto _ : state)
        window.ImageMess->repaint();
}

}  // namespace

BENCHMARK(Repaint)->Arg(10)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
