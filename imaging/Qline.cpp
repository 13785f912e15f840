/*
 * Keeps a segment's ends, length and unit direction together: every constructor and Normal go
 * through Set, which derives Length, UX and UY from the ends, and PointAt, Angle and Draw read
 * them back.
 */
#include "imaging/Qline.h"

#include "imaging/Qpoint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

TQLine::TQLine()
{
    Set(0, 0, 0, 0);
}

TQLine::TQLine(int offsetX, int offsetY, double x1, double y1, double x2, double y2)
{
    OffsetX = offsetX;
    OffsetY = offsetY;
    Set(x1, y1, x2, y2);
}

TQLine::TQLine(const TQPoint* p1, const TQPoint* p2)
{
    OffsetX = std::min(p1->OffsetX, p2->OffsetX);
    OffsetY = std::min(p1->OffsetY, p2->OffsetY);
    // Ends are shifted so picture positions stay: p1 with X 2 at offset 10 and p2 with X 5 at
    // offset 4 give OffsetX 4, X1 8 and X2 5.
    Set(double(p1->X) + p1->OffsetX - OffsetX, double(p1->Y) + p1->OffsetY - OffsetY,
        double(p2->X) + p2->OffsetX - OffsetX, double(p2->Y) + p2->OffsetY - OffsetY);
}

TQLine::TQLine(const TQLine& source) : TQObject(source), Colour(source.Colour)
{
    Set(source.X1, source.Y1, source.X2, source.Y2);
}

void TQLine::Set(double x1, double y1, double x2, double y2)
{
    X1 = x1;
    Y1 = y1;
    X2 = x2;
    Y2 = y2;
    Length = std::sqrt((X2 - X1) * (X2 - X1) + (Y2 - Y1) * (Y2 - Y1));
    if (Length > 0) {
        UX = (X2 - X1) / Length;
        UY = (Y2 - Y1) / Length;
    } else {
        UX = 0;
        UY = 0;
    }
}

std::unique_ptr<TQLine> TQLine::Normal(double x, double y) const
{
    auto line = std::make_unique<TQLine>(*this);
    // (UX, UY) turned by +90 degrees is (-UY, UX); with y growing downwards, a line pointing right
    // gets a normal pointing down.
    line->Set(x, y, x - UY, y + UX);
    return line;
}

std::unique_ptr<TQPoint> TQLine::PointAt(double t) const
{
    return std::make_unique<TQPoint>(TruncToInt(X1 + t * UX), TruncToInt(Y1 + t * UY), OffsetX, OffsetY);
}

double TQLine::Angle()
{
    if (Length > 0) {
        UX = (X2 - X1) / Length;
        UY = (Y2 - Y1) / Length;
    } else {
        UX = 0;
        UY = 0;
    }
    double angle;
    // A vertical or zero-length direction is set directly: UY -1 gives -pi/2, which the shift
    // below turns into 3 pi/2.
    if (UX == 0)
        angle = UY > 0 ? std::numbers::pi / 2 : (UY < 0 ? -std::numbers::pi / 2 : 0.0);
    else
        angle = std::atan2(UY, UX);
    if (angle < 0)
        angle += 2 * std::numbers::pi;
    return angle;
}

void TQLine::Draw(QImage* /*target*/)
{
    if (Image)
        Image->DrawLine(TruncToInt(OffsetX + X1), TruncToInt(OffsetY + Y1), TruncToInt(OffsetX + X2),
                        TruncToInt(OffsetY + Y2), Colour);
}
