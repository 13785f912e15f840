// Frames of the drawing canvas, hit tests, a zoomed picture and text wrapping. One frame while the mouse edits: 1000 lines, rectangles and ellipses over a 4096 x 4096 background
// picture, at zoom 1 (the part a scroll box shows, 1280 x 1024) and at zoom 0.25 (the whole canvas,
// 1024 x 1024), and at zoom 6.31 (a 1280 x 1024 part of a canvas 25845 pixels a side). The aim is under 16 ms
// per frame.
#include "canvas/cad.h"
#include "canvas/cadMore.h"

#include <QApplication>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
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

// An ellipse of 12,000 x 9,000 units with a gradient at zoom 10 (120,000 x 90,000 pixels): a 1000 x 800
// view on its middle and one on its left edge. The work is that of the view, not of the whole outline.
void PaintGradientEllipse(benchmark::State& state, QPoint viewCentre)
{
    TMyCAD cad;
    cad.SetZoom(10);
    cad.SetControlSize(120000, 90000);
    TGridObject noGrid;
    noGrid.GridType = gNone;
    cad.SetGridOperation(noGrid);
    const int id = cad.AddShape(&cad, SpEllipse, "Ellipse",
                                {MakeMyPoint(0, 0), MakeMyPoint(120000, 0), MakeMyPoint(120000, 90000), MakeMyPoint(0, 90000)}, 0, "");
    TMyShape* ellipse = cad.FindShapeById(id);
    ellipse->SetGradientStyle(gsRadialC);
    ellipse->SetColorBegin(clRed);
    ellipse->SetColorEnd(clBlue);
    const QRect view(viewCentre - QPoint(500, 400), QSize(1000, 800));
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.translate(-view.topLeft());
        cad.PaintTo(painter, view);
    }
}
void BM_GradientEllipseZoomTenMiddle(benchmark::State& state) { PaintGradientEllipse(state, QPoint(60000, 45000)); }
void BM_GradientEllipseZoomTenEdge(benchmark::State& state) { PaintGradientEllipse(state, QPoint(0, 45000)); }

void BM_FrameZoom1(benchmark::State& state) { PaintFrames(state, 1.0, QRect(1024, 1024, 1280, 1024)); }
void BM_FrameZoomQuarter(benchmark::State& state) { PaintFrames(state, 0.25, QRect(0, 0, 1024, 1024)); }
// The region selection dialog's largest zoom: the canvas is far larger than any scaled copy kept.
void BM_FrameZoomSix(benchmark::State& state) { PaintFrames(state, 6.31, QRect(8192, 8192, 1280, 1024)); }

// Hover over a rectangle 200 x 2000 units turned by 0.3, at zoom 6.31 (about 12600 pixels tall): one hit
// test per mouse move, at points inside and outside. The second form is the polygon region the hit
// test used to build on every call, for comparison.
TArrPoint TallTurnedCorners(TMyCAD& cad, std::unique_ptr<TMyRectangle>& shape)
{
    cad.SetZoom(6.31);
    shape = std::make_unique<TMyRectangle>(&cad);
    for (const TMyPoint p : {MakeMyPoint(0, 0), MakeMyPoint(200, 0), MakeMyPoint(200, 2000), MakeMyPoint(0, 2000)})
        shape->AppendPoint(MakeMyPoint(p.X * 6.31, p.Y * 6.31));
    shape->ResetRotationCenter();
    shape->RotateAround(shape->GetCenter(), 0.3f);
    TArrPoint corners;
    for (int i = 0; i < 4; ++i)
        corners.push_back(ToPoint(shape->GetZoomedHotPoint(i)));
    return corners;
}

void BM_HitTestTallTurned(benchmark::State& state)
{
    TMyCAD cad;
    std::unique_ptr<TMyRectangle> shape;
    TallTurnedCorners(cad, shape);
    const QPoint c = ToPoint(shape->GetZoomedCenter());
    int k = 0;
    for (auto _ : state) {
        const QPoint p = c + QPoint((k % 7) * 300 - 900, (k % 11) * 900 - 4500);
        benchmark::DoNotOptimize(shape->ContainsPoint(p));
        ++k;
    }
}

void BM_HitTestTallTurnedAsRegion(benchmark::State& state)
{
    TMyCAD cad;
    std::unique_ptr<TMyRectangle> shape;
    const TArrPoint corners = TallTurnedCorners(cad, shape);
    const QPoint c = ToPoint(shape->GetZoomedCenter());
    int k = 0;
    for (auto _ : state) {
        const QPoint p = c + QPoint((k % 7) * 300 - 900, (k % 11) * 900 - 4500);
        benchmark::DoNotOptimize(QRegion(QPolygon(QList<QPoint>(corners.begin(), corners.end())), Qt::OddEvenFill).contains(p));
        ++k;
    }
}

// An image shape of a 2400 x 1800 picture at zoom 6.31 (15144 x 11358 pixels) painted in a 1280 x 1024
// view. The second form makes the whole stretched picture (half a gigabyte), as each paint used to.
struct ImageScene {
    TMyCAD cad;
    TMyImage* image = nullptr;
    ImageScene()
    {
        cad.SetZoom(6.31);
        cad.SetControlSize(16000, 12000);
        QImage picture(2400, 1800, QImage::Format_RGB888);
        for (int y = 0; y < 1800; ++y) {
            uchar* row = picture.scanLine(y);
            for (int x = 0; x < 2400 * 3; ++x)
                row[x] = static_cast<uchar>((x / 3 ^ y) & 0xFF);
        }
        auto shape = std::make_unique<TMyImage>(&cad);
        shape->AppendPoint(MakeMyPoint(0, 0));
        shape->SetBitmap(picture);
        const TArrMyPoint corners{MakeMyPoint(0, 0), MakeMyPoint(2400, 0), MakeMyPoint(2400, 1800), MakeMyPoint(0, 1800)};
        for (int i = 0; i < 4; ++i)
            shape->SetPoint(i, corners[i]);
        shape->ResetRotationCenter();
        image = shape.get();
        cad.AddShapeToList(std::move(shape), false, false);
        cad.ClearSelection();
    }
};

void BM_ImageZoomSix(benchmark::State& state)
{
    ImageScene scene;
    const QRect frame(6000, 4000, 1280, 1024);
    QImage target(frame.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.translate(-frame.topLeft());
        scene.cad.PaintTo(painter, frame);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_ImageZoomSixWholePicture(benchmark::State& state)
{
    ImageScene scene;
    TMyImage& image = *scene.image;
    for (auto _ : state) {
        const double z = image.Zoom();
        const TBitmap turned = RotatedStretchedBitmap(image.Bitmap(), Rnd(image.GetWidth() * z),
                                                      Rnd(image.GetHeight() * z), -double(image.Angle()));
        benchmark::DoNotOptimize(turned.Image.constBits());
    }
}

// 3000 characters wrapped into a box 100 pixels wide, laid out as a paint does: the first layout wraps,
// later ones keep the lines. The second form wraps every time, growing each prefix by one character.
void BM_TextWrap3000(benchmark::State& state)
{
    TMyCAD cad;
    TMyText text(&cad);
    text.SetWordWrap(true);
    QString line;
    for (int i = 0; i < 3000; ++i)
        line += QChar(u'a' + i % 26);
    text.SetLines({line});
    QImage device(10, 10, QImage::Format_RGB32);
    QPainter painter(&device);
    TCanvas canvas(painter);
    const QFont font = TMyCAD::MakeFont(&text, canvas, text.Font(), 1);
    const auto extent = [&](const QString& t) { return TMyCAD::TextExtentRotated(&text, canvas, t, text.Font(), 0, 1); };
    for (auto _ : state)
        benchmark::DoNotOptimize(text.LayoutLines(100, 1000, QPointF(0, 0), extent, &font).size());
}

void BM_TextWrap3000Growing(benchmark::State& state)
{
    TMyCAD cad;
    TMyText text(&cad);
    QImage device(10, 10, QImage::Format_RGB32);
    QPainter painter(&device);
    TCanvas canvas(painter);
    const auto extent = [&](const QString& t) { return TMyCAD::TextExtentRotated(&text, canvas, t, text.Font(), 0, 1); };
    QString line;
    for (int i = 0; i < 3000; ++i)
        line += QChar(u'a' + i % 26);
    for (auto _ : state) {
        QStringList out;
        QString rest = line;
        while (extent(rest).width() > 100) {
            int k = 1;
            while (k < rest.size() && extent(rest.left(k + 1)).width() <= 100)
                ++k;
            out << rest.left(k);
            rest = rest.mid(k);
        }
        out << rest;
        benchmark::DoNotOptimize(out.size());
    }
}

}  // namespace

BENCHMARK(BM_HitTestTallTurned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTestTallTurnedAsRegion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageZoomSix)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ImageZoomSixWholePicture)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TextWrap3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextWrap3000Growing)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GradientEllipseZoomTenMiddle)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GradientEllipseZoomTenEdge)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FrameZoom1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FrameZoomQuarter)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FrameZoomSix)->Unit(benchmark::kMillisecond)->MinTime(1.0);

#include "bench/QtBenchMain.h"
