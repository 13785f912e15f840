#pragma once
// Small point helpers the shape units share; not part of the canvas's interface.
#include "canvas/cad.h"
#include "platform/Numbers.h"

namespace CadPoints {
inline TMyPoint Scaled(TMyPoint p, double f) { return MakeMyPoint(p.X * f, p.Y * f); }
inline TMyPoint Plus(TMyPoint p, double dx, double dy) { return MakeMyPoint(p.X + dx, p.Y + dy); }

inline TArrPoint Rounded(const TArrMyPoint& points)
{
    TArrPoint out;
    out.reserve(points.size());
    for (const TMyPoint& p : points)
        out.push_back(ToPoint(p));
    return out;
}

// A measure as the shapes' texts show it: two decimals with a point, right-aligned in nine places.
inline QString MeasureText(double v) { return FloatToStrDecimals(v, 2, u'.', TrailingZeros::Keep).rightJustified(9); }

// The square of half side h around centre, right and bottom edges outside.
inline bool InSquare(QPoint centre, int h, QPoint p)
{
    // Computed wide: a centre near the end of the integer range has its square beyond it.
    const int64_t cx = centre.x(), cy = centre.y(), x = p.x(), y = p.y();
    return x >= cx - h && x < cx + h && y >= cy - h && y < cy + h;
}
}  // namespace CadPoints
