#pragma once
// Base of the imaging library's drawable objects (points, lines, point lists, contours, regions and
// lists of regions), and the drawing surface they may draw on.
//
// Coordinates: x grows to the right, y downwards. Every object keeps its geometry relative to its own
// origin, which sits at (OffsetX, OffsetY) in picture coordinates.
//
// Colours are the class library's 0x00BBGGRR integers.
#include <QColor>
#include "platform/Numbers.h"

#include <cmath>
#include <cstdint>
#include <limits>

class QImage;

// A 0x00BBGGRR colour as a QColor.
inline QColor ColourToQColor(int colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// The drawing surface: a bitmap (not owned) with how far a drawn pixel extends beyond itself.
class TQImage {
public:
    QImage* Bitmap = nullptr;   // drawn on; not owned
    double DotExtentX = 0.0;    // extension of a drawn pixel to the right, in bitmap pixels
    double DotExtentY = 0.0;    // extension of a drawn pixel downwards
    int AutoGrow = 0;           // non-zero: regions linked to the surface enlarge Bitmap to their size

    // Fills the rectangle from (x, y) to trunc(x + DotExtentX) + 1, trunc(y + DotExtentY) + 1
    // (right and bottom exclusive) with colour.
    void DrawPixel(int x, int y, int colour);
    // A line from (x1, y1) to (x2, y2), pen width trunc((DotExtentX + DotExtentY + 1) * 0.5)
    // (0 is the thinnest line).
    void DrawLine(int x1, int y1, int x2, int y2, int colour);
};

class TQObject {
public:
    TQImage* Image = nullptr;   // the surface drawn on; not owned
    int OffsetX = 0;            // picture position of the object's element (0, 0)
    int OffsetY = 0;

    TQObject();                              // no surface, offset (0, 0)
    TQObject(const TQObject& source);        // surface link and offsets copied
    TQObject& operator=(const TQObject&) = delete;   // use Assign
    virtual ~TQObject();

    virtual void SetImage(TQImage* value);
    // Points and lines draw through Image and ignore target; regions paint into target; lists
    // forward target to every item.
    virtual void Draw(QImage* target) = 0;
    // Copies the offsets of source (not its surface link); true.
    virtual bool Assign(TQObject* source);
};
