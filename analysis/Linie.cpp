#include "analysis/Linie.h"

#include <cmath>

TLinie::TLinie(float x1, float y1, float x2, float y2) : X1(x1), Y1(y1), X2(x2), Y2(y2) {}

bool TLinie::PointAlongLine(float t, float* x, float* y, bool within) const
{
    const float dx = X2 - X1;
    const float dy = Y2 - Y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0f))
        return false;
    if (within && (t == 0.0f || t > length))
        return false;
    if (x)
        *x = dx * t / length + X1;
    if (y)
        *y = dy * t / length + Y1;
    return true;
}
