#pragma once
// An integer point with a colour, relative to its own offset: its picture position is
// (X + OffsetX, Y + OffsetY).
#include "imaging/Qobject.h"

class TQPoint : public TQObject {
public:
    int X = 0;
    int Y = 0;
    int Colour = 0xFF0000;   // 0x00BBGGRR, blue after every constructor

    TQPoint();
    TQPoint(int x, int y, int offsetX, int offsetY);
    TQPoint(const TQPoint& source);   // surface link, offsets, X, Y and Colour

    // Draws the pixel at the picture position through Image (nothing without one); target is ignored.
    void Draw(QImage* target) override;
    // Offsets, and X, Y and Colour when source is a point; true.
    bool Assign(TQObject* source) override;
};
