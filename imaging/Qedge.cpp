#include "imaging/Qedge.h"

#include "imaging/Qroil.h"

#include <cstdint>

namespace {

constexpr int kStep8X[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kStep8Y[8] = {0, -1, -1, -1, 0, 1, 1, 1};
constexpr int kStep4X[4] = {1, 0, -1, 0};
constexpr int kStep4Y[4] = {0, -1, 0, 1};

}  // namespace

TQEdge::TQEdge() = default;

int TQEdge::NextDirection(int d, char connectivity)
{
    if (connectivity == 1)
        return (d + 1) % 8;
    if (connectivity == 0)
        return (d + 1) % 4;
    return -1;
}

bool TQEdge::TraceContour(const TQROIL* mask, char connectivity)
{
    Clear();
    if (connectivity != 0 && connectivity != 1)
        return false;
    if (!mask || !mask->Mask)
        return true;
    const int width = mask->Width, height = mask->Height;
    const auto isSet = [&](int x, int y) {
        return x >= 0 && x < width && y >= 0 && y < height && mask->Mask[x][y] != 0;
    };

    int sx = -1, sy = -1;
    for (int y = 0; y < height && sx < 0; ++y) {
        for (int x = 0; x < width; ++x) {
            if (mask->Mask[x][y]) {
                sx = x;
                sy = y;
                break;
            }
        }
    }
    if (sx < 0)
        return true;
    AddPoint(sx, sy, 0, 0);

    const bool eight = connectivity == 1;
    const int n = eight ? 8 : 4;
    const int* stepX = eight ? kStep8X : kStep4X;
    const int* stepY = eight ? kStep8Y : kStep4Y;
    int d = eight ? 7 : 3;

    // Turns d back, then tries the n directions from (cx, cy) counter-clockwise; the first set
    // neighbour is returned in (nx, ny), d keeping the step that reached it.
    const auto search = [&](int cx, int cy, int& nx, int& ny) {
        if (eight)
            d = (d % 2 != 0) ? (d + 6) % 8 : (d + 7) % 8;
        else
            d = (d + 3) % 4;
        for (int k = 0; k < n; ++k) {
            nx = cx + stepX[d];
            ny = cy + stepY[d];
            if (isSet(nx, ny))
                return true;
            d = NextDirection(d, connectivity);
        }
        return false;
    };

    int p2x, p2y;
    if (!search(sx, sy, p2x, p2y))
        return true;
    AddPoint(p2x, p2y, 0, 0);

    // Every element is entered from at most n directions, so the walk is bounded; the bound only
    // guards against a fault, the stop rule ends every trace well before it.
    const std::int64_t limit = std::int64_t(n) * width * height + 16;
    int cx = p2x, cy = p2y;
    for (std::int64_t steps = 0; steps < limit; ++steps) {
        int nx, ny;
        if (!search(cx, cy, nx, ny))
            break;
        if (cx == sx && cy == sy && nx == p2x && ny == p2y)
            break;
        if (nx != sx || ny != sy)
            AddPoint(nx, ny, 0, 0);
        cx = nx;
        cy = ny;
    }
    return true;
}
