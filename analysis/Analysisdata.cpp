#include "analysis/Analysisdata.h"

#include "settings/Options.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

TAnalysisRegion TAnalysisRegion::FromOptions()
{
    TAnalysisRegion region;
    if (FormOptions) {
        region.margins = FormOptions->ExclMargins;
        region.centerX = FormOptions->CircleCenterX;
        region.centerY = FormOptions->CircleCenterY;
        region.radius = FormOptions->CircleRadius;
    }
    return region;
}

TAnalysisData::TAnalysisData(int width, int height) : TPVImageData(width, height) {}

TAnalysisData::TAnalysisData(const TAnalysisData& other) : TPVImageData(other) {}

TAnalysisData::~TAnalysisData()
{
    // Null except after a BuildAngleTables that no FeretDiameters followed.
    delete[] CosTable;
    delete[] SinTable;
}

void TAnalysisData::ClearAnalysisRegion()
{
    const int width = Width, height = Height;
    if (width > 0 && height > 0 && FormOptions) {
        // A negative margin clears nothing, as a margin of 0 (a margin read from a text that is no
        // number is the most negative int, which width - right could not hold).
        const int left = std::clamp(FormOptions->ExclMargins[0], 0, width);
        const int right = std::clamp(FormOptions->ExclMargins[1], 0, width);
        const int top = std::clamp(FormOptions->ExclMargins[2], 0, height);
        const int bottom = std::clamp(FormOptions->ExclMargins[3], 0, height);
        for (int x = 0; x < left; ++x)
            std::fill_n(Mask[x], height, std::uint8_t(0));
        for (int x = width - right; x < width; ++x)
            std::fill_n(Mask[x], height, std::uint8_t(0));
        for (int x = 0; x < width; ++x) {
            std::uint8_t* column = Mask[x];
            if (top > 0)
                std::fill_n(column, top, std::uint8_t(0));
            if (bottom > 0)
                std::fill_n(column + (height - bottom), bottom, std::uint8_t(0));
        }

        // The differences are single-precision values; their squares and sum are exact in double, so a
        // pixel on the circle stays for pictures of any size.
        const float cx = FormOptions->CircleCenterX, cy = FormOptions->CircleCenterY;
        const double r = FormOptions->CircleRadius;
        const double r2 = r * r;
        std::vector<double> dy2(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            const double dy = static_cast<float>(static_cast<float>(y) - cy);
            dy2[size_t(y)] = dy * dy;
        }
        for (int x = 0; x < width; ++x) {
            const double dx = static_cast<float>(static_cast<float>(x) - cx);
            const double dx2 = dx * dx;
            std::uint8_t* column = Mask[x];
            for (int y = 0; y < height; ++y)
                if (dx2 + dy2[size_t(y)] > r2)
                    column[y] = 0;
        }
    }
    ComputeBoundary();
}

void TAnalysisData::FillHoles()
{
    const int width = Width, height = Height;
    if (width <= 0 || height <= 0)
        return;
    const size_t h = static_cast<size_t>(height);
    std::fill_n(Mask[0], height, std::uint8_t(0));
    std::fill_n(Mask[width - 1], height, std::uint8_t(0));
    for (int x = 0; x < width; ++x) {
        Mask[x][0] = 0;
        Mask[x][height - 1] = 0;
    }

    // The outer background: every 0 pixel 8-connected to the (cleared) frame. Its component is the
    // only background component that starts at the region's corner; everything else becomes object.
    // It is found in the mask itself: object pixels become 1 first, then the outer background is
    // filled with kOuter run by run down the columns, and at the end every kOuter becomes 0 and
    // everything else 1.
    constexpr std::uint8_t kOuter = 2, kWaiting = 3;   // kWaiting: filled, its neighbours not yet visited
    std::uint8_t* mask = Mask.Data();
    const size_t n = PixelCount();
    for (size_t i = 0; i < n; ++i)
        mask[i] = mask[i] != 0;

    // Runs of filled pixels whose neighbour columns are still to be visited. The stack holds at most
    // as many runs as the plane has rows; a run found while it is full is marked kWaiting in the mask,
    // counted for its column, and taken up (and followed at once) by sweeps over the columns that hold
    // such runs once the stack is empty.
    struct Run {
        int x, y0, y1;
    };
    std::vector<Run> stack;
    stack.reserve(h);
    std::vector<int> waitingIn(static_cast<size_t>(width), 0);
    size_t waiting = 0;
    auto push = [&](int x, int y0, int y1) {
        std::uint8_t* column = mask + size_t(x) * h;
        if (stack.size() < h) {
            std::fill(column + y0, column + y1 + 1, kOuter);
            stack.push_back({x, y0, y1});
        } else {
            std::fill(column + y0, column + y1 + 1, kWaiting);
            ++waitingIn[size_t(x)];
            ++waiting;
        }
    };
    // Every 0 run of column x that touches rows from .. to is filled and pushed.
    auto visit = [&](int x, int from, int to) {
        const std::uint8_t* column = mask + size_t(x) * h;
        for (int y = std::max(0, from); y <= std::min(height - 1, to); ++y) {
            if (column[y] != 0)
                continue;
            int y0 = y, y1 = y;
            while (y0 > 0 && column[y0 - 1] == 0)
                --y0;
            while (y1 + 1 < height && column[y1 + 1] == 0)
                ++y1;
            push(x, y0, y1);
            y = y1 + 1;
        }
    };
    auto drain = [&] {
        while (!stack.empty()) {
            const Run run = stack.back();
            stack.pop_back();
            if (run.x > 0)
                visit(run.x - 1, run.y0 - 1, run.y1 + 1);
            if (run.x + 1 < width)
                visit(run.x + 1, run.y0 - 1, run.y1 + 1);
        }
    };
    // The frame is 0 and connected, so its first column reaches all of it.
    push(0, 0, height - 1);
    drain();
    for (size_t taken = 1; waiting > 0 && taken > 0;) {   // every sweep takes up a waiting run
        taken = 0;
        for (int x = 0; x < width; ++x) {
            if (waitingIn[size_t(x)] == 0)
                continue;
            std::uint8_t* column = mask + size_t(x) * h;
            for (int y = 0; y < height && waitingIn[size_t(x)] > 0; ++y) {
                if (column[y] != kWaiting)
                    continue;
                int y1 = y;
                while (y1 + 1 < height && column[y1 + 1] == kWaiting)
                    ++y1;
                --waitingIn[size_t(x)];
                --waiting;
                ++taken;
                std::fill(column + y, column + y1 + 1, std::uint8_t(0));
                push(x, y, y1);
                drain();
                y = y1;
            }
        }
    }
    for (size_t i = 0; i < n; ++i)
        mask[i] = mask[i] != kOuter;
}

void TAnalysisData::BuildAngleTables(int n)
{
    delete[] CosTable;
    delete[] SinTable;
    CosTable = nullptr;
    SinTable = nullptr;
    const size_t count = n > 0 ? size_t(n) : 0;
    CosTable = new double[count];
    SinTable = new double[count];
    const double s = 1.5707963267948966 / n;
    for (int i = 0; i < n; ++i) {
        CosTable[i] = std::cos(i * s);
        SinTable[i] = std::sin(i * s);
    }
}

bool TAnalysisData::FeretDiameters(int n, double* min, double* max, double* ratio)
{
    BuildAngleTables(n);
    double lo = 1e39, hi = -1e39, r = -1e39;
    const int count = Boundary.Count;
    if (count > 0) {
        std::vector<int> xs(static_cast<size_t>(count)), ys(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            xs[size_t(k)] = Boundary.X[k];
            ys[size_t(k)] = Boundary.Y[k];
        }
        for (int i = 0; i < n; ++i) {
            const double c = CosTable[i], s = SinTable[i];
            double uMin = 1e39, uMax = -1e39, vMin = 1e39, vMax = -1e39;
            for (int k = 0; k < count; ++k) {
                const double x = xs[size_t(k)], y = ys[size_t(k)];
                const double u = x * c - y * s;
                const double v = x * s + y * c;
                if (u < uMin)
                    uMin = u;
                if (u > uMax)
                    uMax = u;
                if (v < vMin)
                    vMin = v;
                if (v > vMax)
                    vMax = v;
            }
            const double wu = 1.0 + uMax - uMin;
            const double wv = 1.0 + vMax - vMin;
            if (wu < lo)
                lo = wu;
            if (wv < lo)
                lo = wv;
            if (wu > hi)
                hi = wu;
            if (wv > hi)
                hi = wv;
        }
        if (hi > 0.0)
            r = lo / hi;
    }
    if (min)
        *min = lo;
    if (max)
        *max = hi;
    if (ratio)
        *ratio = r;
    delete[] CosTable;
    delete[] SinTable;
    CosTable = nullptr;
    SinTable = nullptr;
    return true;
}
