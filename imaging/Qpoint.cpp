/*
 * Implements the point: Draw paints one dot at the picture position through the linked surface,
 * and Assign copies position and colour only from a source that is a point.
 */
#include "imaging/Qpoint.h"

TQPoint::TQPoint() = default;

TQPoint::TQPoint(int x, int y, int offsetX, int offsetY) : X(x), Y(y)
{
    OffsetX = offsetX;
    OffsetY = offsetY;
}

TQPoint::TQPoint(const TQPoint& source) : TQObject(source), X(source.X), Y(source.Y), Colour(source.Colour)
{
}

void TQPoint::Draw(QImage* /*target*/)
{
    if (Image)
        Image->DrawPixel(X + OffsetX, Y + OffsetY, Colour);
}

bool TQPoint::Assign(TQObject* source)
{
    TQObject::Assign(source);
    if (auto* point = dynamic_cast<TQPoint*>(source)) {
        X = point->X;
        Y = point->Y;
        Colour = point->Colour;
    }
    return true;
}
