/*
 * Builds the same picture on every call from one generator with a fixed seed: the noisy background
 * first, then one disc or a touching pair of discs in each cell of a 71 x 71 grid.
 */
#pragma once
// The synthetic picture of the benchmarks: 4096 x 4096 pixels, about 5000 objects on a dark noisy
// background: discs of radius 3 .. 14 and pairs of touching discs, grey about 200 on about 40, both with
// some noise.
#include <QImage>

#include <random>

constexpr int kObjectsPictureSize = 4096;

inline QImage ObjectsPicture()
{
    constexpr int kSize = kObjectsPictureSize;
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
    // 4096 / 71 = 57, so the grid covers 4047 pixels and leaves an empty strip 49 pixels wide at
    // the right and bottom.
    const int cell = kSize / cells;
    std::uniform_int_distribution<int> radius(3, 14), jitter(-2, 2), pair(0, 3);
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            const int r = radius(rng);
            // About one cell in four holds a pair.
            const bool twin = pair(rng) == 0;
            // A pair's first centre moves left by r / 2 so that the pair sits near the middle of
            // its cell.
            const int cx = i * cell + cell / 2 - (twin ? r / 2 : 0) + jitter(rng), cy = j * cell + cell / 2 + jitter(rng);
            for (int k = 0; k < (twin ? 2 : 1); ++k) {
                // The second disc lies 3r / 2 to the right: for r = 10 the centres are 15 apart,
                // so the two discs overlap.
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
    return picture;
}
