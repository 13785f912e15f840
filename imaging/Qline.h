#pragma once
// A segment with double end points relative to its offset, keeping its length and unit direction.
#include "imaging/Qobject.h"

#include <memory>

class TQPoint;

class TQLine : public TQObject {
public:
    double X1 = 0.0;
    double X2 = 0.0;
    double Y1 = 0.0;
    double Y2 = 0.0;
    double Length = 0.0;   // distance of the end points
    double UX = 0.0;       // unit direction; (0, 0) when Length is not positive
    double UY = 0.0;
    int Colour = 0xFF0000;

    TQLine();   // offset (0, 0), both ends (0, 0)
    TQLine(int offsetX, int offsetY, double x1, double y1, double x2, double y2);
    // The line between two points: its offset is the smaller of their offsets in each axis, its
    // ends are the points' picture positions relative to that offset.
    TQLine(const TQPoint* p1, const TQPoint* p2);
    TQLine(const TQLine& source);   // surface link, offsets, ends and colour

    // Stores the ends and recomputes Length, UX and UY.
    void Set(double x1, double y1, double x2, double y2);
    // A copy of this line (offsets, colour) set to the unit segment from (x, y) along this line's
    // direction turned by +90 degrees: (x, y) - (x - UY, y + UX).
    std::unique_ptr<TQLine> Normal(double x, double y) const;
    // The point (trunc(X1 + t * UX), trunc(Y1 + t * UY)) with this line's offsets.
    std::unique_ptr<TQPoint> PointAt(double t) const;
    // Direction angle in [0, 2 pi), recomputing UX and UY from the ends and Length.
    double Angle();

    // Draws through Image (nothing without one); target is ignored.
    void Draw(QImage* target) override;
    // Not overridden: assigning to a line copies only the offsets.
};
