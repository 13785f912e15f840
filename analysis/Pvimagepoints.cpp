/*
 * Implements the point list's edits, copies and farthest-pair search on the two parallel arrays X
 * and Y, keeping Count in step with them. Most edits change both arrays at the same index and move
 * Count by one. RemoveValue filters each array on its own, so Count falls to the shorter one.
 * MaxDistancePair reads only the Held() points.
 */
#include "analysis/Pvimagepoints.h"

#include <algorithm>
#include <cmath>
#include <utility>

void TPVImagePoints::Reset(int n, int fill)
{
    X.SetSize(n, fill);
    Y.SetSize(n, fill);
    Count = std::max(0, n);
}

void TPVImagePoints::Add(int x, int y)
{
    X.Append(x);
    Y.Append(y);
    ++Count;
}

void TPVImagePoints::InsertAt(int index, int x, int y)
{
    if (index < 0 || index > Count)
        index = -1;   // appends
    X.InsertAt(index, x);
    Y.InsertAt(index, y);
    ++Count;
}

void TPVImagePoints::RemoveAt(int index)
{
    if (index < 0 || index >= Count)
        return;
    X.RemoveAt(index);
    Y.RemoveAt(index);
    --Count;
}

void TPVImagePoints::RemoveValue(int v)
{
    X.RemoveValue(v);
    Y.RemoveValue(v);
    Count = std::min(X.Count(), Y.Count());
}

void TPVImagePoints::Assign(const TPVImagePoints& other)
{
    if (&other == this)
        return;
    X.Assign(other.X);
    Y.Assign(other.Y);
    Count = other.Count;
}

void TPVImagePoints::Swap(TPVImagePoints& other)
{
    X.Swap(other.X);
    Y.Swap(other.Y);
    std::swap(Count, other.Count);
}

void TPVImagePoints::MaxDistancePair(int* x1, int* y1, int* x2, int* y2) const
{
    const int n = Held();
    const int* px = X.Data();
    const int* py = Y.Data();
    // Best starts at 0, so when every point coincides no pair replaces bi = bj = 0, and both ends
    // are the first point.
    double best = 0.0;
    int bi = 0;
    int bj = 0;
    for (int i = 0; i < n; ++i) {
        // With j starting at i, each pair is tested once, and the strict > keeps the first
        // largest. For example, with (0,0), (3,4) and (0,5), pairs 0-1 and 0-2 both measure 5, and
        // pair 0-1 wins.
        for (int j = i; j < n; ++j) {
            const double dx = double(px[i]) - double(px[j]);
            const double dy = double(py[i]) - double(py[j]);
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d > best) {
                best = d;
                bi = i;
                bj = j;
            }
        }
    }
    // With no point at all the pair stays at (0, 0) twice.
    const int ax = n > 0 ? px[bi] : 0, ay = n > 0 ? py[bi] : 0;
    const int bx = n > 0 ? px[bj] : 0, by = n > 0 ? py[bj] : 0;
    // A null output pointer is skipped.
    if (x1) *x1 = ax;
    if (y1) *y1 = ay;
    if (x2) *x2 = bx;
    if (y2) *y2 = by;
}
