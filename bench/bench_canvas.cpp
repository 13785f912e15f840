// One frame of the drawing canvas while the mouse edits: 1000 lines, rectangles and ellipses over a 4096 x 4096 background
// picture, at zoom 1 (the part a scroll box shows, 1280 x 1024) and at zoom 0.25 (the whole canvas,
// 1024 x 1024), and at zoom 6.31 (a 1280 x 1024 part of a canvas 25845 pixels a side). The aim is under 16 ms
// per frame.
#include "canvas/cad.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int kPicture = 4096;

std::unique_ptr<TMyCAD> MakeCanvas(double zoom)
{
    auto cad = std::make_unique<TMyCAD>();
    QImage picture(kPicture, kPicture, QImage::Format_RGB888);
    for (int y = 0; y < kPicture; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < kPicture * 3; ++x)
            row[x] = static_cast<uchar>((x / 3 + y) & 0xFF);
    }
    cad->SetBkBitmap(picture);
    cad->SetBkBitmapMode(Stretch);
    cad->SetZoom(zoom);
    cad->SetControlSize(int(kPicture * zoom), int(kPicture * zoom));
    TBrush clear;
    clear.Style = bsClear;
    cad->SetBrush(clear);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(0, kPicture), len(-150, 150);
    for (int i = 0; i < 1000; ++i) {
        const double x = pos(rng), y = pos(rng);
        TPen pen;
        pen.Color = static_cast<TColor>(rng() & 0xFFFFFF);
        pen.Width = 1 + i % 3;
        cad->SetPen(pen);
        // Lines, rectangles and ellipses in turn, the closed shapes with a clear brush.
        const double x2 = x + len(rng), y2 = y + len(rng);
        const TMyPoint a = MakeMyPoint(x * zoom, y * zoom), b = MakeMyPoint(x2 * zoom, y2 * zoom);
        const TDrawTool tool = i % 3 == 0 ? SpLine : i % 3 == 1 ? SpRectangle : SpEllipse;
        const TArrMyPoint points = tool == SpLine ? TArrMyPoint{a, b}
                                                  : TArrMyPoint{a, MakeMyPoint(b.X, a.Y), b, MakeMyPoint(a.X, b.Y)};
        cad->AddShape(cad.get(), tool, QString("Shape%1").arg(i), points, 0, "");
    }
    return cad;
}

void PaintFrames(benchmark::State& state, double zoom, QRect frame)
{
    const std::unique_ptr<TMyCAD> cad = MakeCanvas(zoom);
    QImage target(frame.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.translate(-frame.topLeft());
        cad->PaintTo(painter, frame);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_FrameZoom1(benchmark::State& state) { PaintFrames(state, 1.0, QRect(1024, 1024, 1280, 1024)); }
void BM_FrameZoomQuarter(benchmark::State& state) { PaintFrames(state, 0.25, QRect(0, 0, 1024, 1024)); }
// The region selection dialog's largest zoom: the canvas is far larger than any scaled copy kept.
void BM_FrameZoomSix(benchmark::State& state) { PaintFrames(state, 6.31, QRect(8192, 8192, 1280, 1024)); }

}  // namespace

BENCHMARK(BM_FrameZoom1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FrameZoomQuarter)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FrameZoomSix)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
