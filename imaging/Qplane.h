#pragma once
// Pixel planes of the imaging library and the resampling helpers shared by all regions.
//
// A plane is one block of width x height elements plus a table of width column pointers:
// column x starts at block + x * height, so element (x, y) is plane[x][y], x the column (0 at the
// left), y the row (0 at the top, growing downwards). Columns are contiguous. A plane of width or
// height 0 holds nothing (its table is null). Elements start at 0. Copies are deep and explicit.
#include "imaging/Qobject.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>

template <class T>
class TQPlane {
public:
    TQPlane() = default;
    TQPlane(int width, int height) { Allocate(width, height); }
    TQPlane(const TQPlane&) = delete;
    TQPlane& operator=(const TQPlane&) = delete;
    TQPlane(TQPlane&&) noexcept = default;
    TQPlane& operator=(TQPlane&&) noexcept = default;

    // A new plane of width x height (nothing for a size of 0 or less); the old one is released.
    void Allocate(int width, int height)
    {
        Release();
        if (width <= 0 || height <= 0)
            return;
        const size_t count = size_t(width) * size_t(height);
        m_block.reset(new T[count]());
        m_table.reset(new T*[size_t(width)]);
        for (int x = 0; x < width; ++x)
            m_table[size_t(x)] = m_block.get() + size_t(x) * size_t(height);
        m_width = width;
        m_height = height;
    }
    void Release() noexcept
    {
        m_table.reset();
        m_block.reset();
        m_width = 0;
        m_height = 0;
    }
    // A deep copy.
    TQPlane Copy() const
    {
        TQPlane copy(m_width, m_height);
        if (m_block)
            std::copy(m_block.get(), m_block.get() + Count(), copy.m_block.get());
        return copy;
    }
    void Fill(T value)
    {
        if (m_block)
            std::fill(m_block.get(), m_block.get() + Count(), value);
    }

    explicit operator bool() const { return m_block != nullptr; }
    bool IsNull() const { return m_block == nullptr; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    size_t Count() const { return size_t(m_width) * size_t(m_height); }

    T* operator[](int x) { return m_table[size_t(x)]; }
    const T* operator[](int x) const { return m_table[size_t(x)]; }
    T** Table() { return m_table.get(); }
    T* Block() { return m_block.get(); }
    const T* Block() const { return m_block.get(); }

private:
    std::unique_ptr<T[]> m_block;
    std::unique_ptr<T*[]> m_table;
    int m_width = 0;
    int m_height = 0;
};

// The plane routines by their usual names.
template <class T>
void AllocPlane(TQPlane<T>& plane, int width, int height)
{
    plane.Allocate(width, height);
}
template <class T>
void CopyPlane(TQPlane<T>& plane, const TQPlane<T>& source)
{
    plane = source.Copy();
}

// Corner-aligned resampling: the source position of target index i when a source of sourceSize
// elements is resampled to targetSize: ((sourceSize - 1) * i) / (targetSize - 1.0), the product
// formed in integers. A target size of 1 maps to position 0.
inline double ResamplePosition(int sourceSize, int i, int targetSize)
{
    if (targetSize <= 1)
        return 0.0;
    return double((std::int64_t(sourceSize) - 1) * std::int64_t(i)) / (targetSize - 1.0);
}

// Bilinear interpolation at (x, y) of a plane of width x height (both at least 1):
// x0 = min(width - 2, trunc(x)), x1 = x0 + 1 (rows alike);
// a = (x - x0) v[x1][y0] + (x1 - x) v[x0][y0]; b the same in row y1; result (y - y0) b + (y1 - y) a.
// A source of width (height) 1 is sampled in its one column (row) with weight 1.
template <class T>
double SampleBilinearPlane(const TQPlane<T>& v, int width, int height, double x, double y)
{
    int y0 = 0, y1 = 0;
    if (height >= 2) {
        y0 = std::clamp(TruncToInt(y), 0, height - 2);
        y1 = y0 + 1;
    }
    double a, b;
    if (width >= 2) {
        const int x0 = std::clamp(TruncToInt(x), 0, width - 2);
        const int x1 = x0 + 1;
        a = (x - x0) * double(v[x1][y0]) + (x1 - x) * double(v[x0][y0]);
        b = (x - x0) * double(v[x1][y1]) + (x1 - x) * double(v[x0][y1]);
    } else {
        a = double(v[0][y0]);
        b = double(v[0][y1]);
    }
    if (height >= 2)
        return (y - y0) * b + (y1 - y) * a;
    return a;
}

// Nearest element: v[min(width - 1, trunc(x + 0.5))][min(height - 1, trunc(y + 0.5))].
template <class T>
T SampleNearestPlane(const TQPlane<T>& v, int width, int height, double x, double y)
{
    const int xi = std::clamp(TruncToInt(x + 0.5), 0, width - 1);
    const int yi = std::clamp(TruncToInt(y + 0.5), 0, height - 1);
    return v[xi][yi];
}

// Degrees to radians as the regions compute it: angle * pi * (1 / 180).
inline double DegreesToRadians(double angle)
{
    constexpr double inv180 = 1.0 / 180.0;
    return angle * 3.141592653589793 * inv180;
}

// An angle in degrees brought into [0, 360); false for a non-finite angle.
inline bool NormaliseDegrees(double& angle)
{
    if (!std::isfinite(angle))
        return false;
    angle = std::fmod(angle, 360.0);
    if (angle < 0)
        angle += 360.0;
    if (angle >= 360.0)
        angle -= 360.0;
    return true;
}

// Turns a region of width x height about its centre by angle degrees into target, a plane of the turned
// size (targetWidth x targetHeight): each target element whose source position, truncated, lies inside
// the region takes sample(sx, sy); the others keep their value. stopBefore(i) runs before column i and
// ends the turn when it returns true.
template <class T, class Sample, class StopBefore>
void RotateIntoPlane(TQPlane<T>& target, int targetWidth, int targetHeight, int width, int height, double angle,
                     Sample sample, StopBefore stopBefore)
{
    const double r = DegreesToRadians(angle);
    const double cx = width * 0.5, cy = height * 0.5;
    const double ncx = targetWidth * 0.5, ncy = targetHeight * 0.5;
    const double c = std::cos(-r), s = std::sin(-r);
    for (int i = 0; i < targetWidth; ++i) {
        if (stopBefore(i))
            break;
        T* column = target[i];
        for (int j = 0; j < targetHeight; ++j) {
            const double sx = (i - ncx) * c + cx + (j - ncy) * s;
            const double sy = cy - (i - ncx) * s + (j - ncy) * c;
            const int tx = TruncToInt(sx), ty = TruncToInt(sy);
            if (tx >= 0 && tx < width && ty >= 0 && ty < height)
                column[j] = sample(sx, sy);
        }
    }
}

// The plane of a width x height region turned by a quarter turn, k = 90 or 270 degrees
// (height x width).
template <class T>
TQPlane<T> QuarterTurnPlane(const TQPlane<T>& source, int width, int height, int k)
{
    TQPlane<T> plane(height, width);
    if (!source)
        return plane;
    for (int x = 0; x < width; ++x) {
        const T* column = source[x];
        for (int y = 0; y < height; ++y) {
            if (k == 90)
                plane[y][width - 1 - x] = column[y];
            else
                plane[height - 1 - y][x] = column[y];
        }
    }
    return plane;
}
