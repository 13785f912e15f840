/*
 * Paints on a surface's bitmap through a QPainter made per call, and holds the base object's
 * surface link and offsets; both drawing routines do nothing without a non-null bitmap.
 */
#include "imaging/Qobject.h"

#include "imaging/Qstatus.h"

#include <QImage>
#include <QPainter>
#include <QPen>

void TQImage::DrawPixel(int x, int y, int colour)
{
    if (!Bitmap || Bitmap->isNull())
        return;
    const int right = TruncToInt(x + DotExtentX) + 1;
    const int bottom = TruncToInt(y + DotExtentY) + 1;
    // With DotExtentX 0, right is x + 1 and the rectangle is the single pixel; a negative extent
    // such as -2 at x 5 gives right 4 and draws nothing.
    if (right <= x || bottom <= y)
        return;
    QPainter painter(Bitmap);
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRect(QPoint(x, y), QPoint(right - 1, bottom - 1)), ColourToQColor(colour));
}

void TQImage::DrawLine(int x1, int y1, int x2, int y2, int colour)
{
    if (!Bitmap || Bitmap->isNull())
        return;
    QPainter painter(Bitmap);
    QPen pen(ColourToQColor(colour));
    pen.setWidth(TruncToInt((DotExtentX + DotExtentY + 1) * 0.5));
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    painter.drawLine(x1, y1, x2, y2);
}

TQObject::TQObject()
{
    EnsureQStatus();
}

TQObject::TQObject(const TQObject& source)
    : Image(source.Image), OffsetX(source.OffsetX), OffsetY(source.OffsetY)
{
    EnsureQStatus();
}

TQObject::~TQObject() = default;

void TQObject::SetImage(TQImage* value)
{
    Image = value;
}

bool TQObject::Assign(TQObject* source)
{
    // A null source leaves the offsets unchanged and still reports true.
    if (source) {
        OffsetX = source->OffsetX;
        OffsetY = source->OffsetY;
    }
    return true;
}
