// The drawing canvas's shape records: up to four records of any shape class, read at any version tag
// and zoom, then everything the canvas does with shapes. A failed read leaves the shape as it was; a
// record read, written and read into a fresh shape writes the same bytes; painting, hit tests,
// gestures, flips, turns, resizing, rerouting, undo records and deletion all end.
//
// Input: byte 0 the version tag, byte 1 the zoom (top bit: groups left unmended), byte 2 the number of records (1 to 4) and the tool
// of the gestures, then per record one byte for the class followed by the record itself; the bytes
// after the last record give the mouse positions.
#include "fuzz/FuzzTarget.h"

#include "canvas/cad.h"
#include "canvas/cadLink.h"
#include "canvas/cadMore.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <array>
#include <memory>
#include <vector>

namespace {

const char* const kClasses[] = {"TMyRectangle", "TMyLinkPoint", "TMyLineLinkLine", "TMyEllipse", "TMyLine",
                                "TMyRuleLine",  "TMyPolyLine",  "TMyPolygon",      "TMyPolyBezier", "TMyText",
                                "TMyImage",     "TMyElliArc",   "TMyLinkLine",     "TMyCombine", "TMyGroup"};
const char* const kVersions[] = {"XP.2", "XP.3", "XP.4", "XP.5", "XP.6", "XP.7",
                                 "XP.8", "XP.9", "XP.a", "XP.e", "XP.h"};
const double kZooms[] = {1.0, 0.158, 6.31, 0.5, 2.0, 0.01, 100.0, 1.37, 0.25, 4.0, 10.0, 0.75, 1.5, 3.0, 7.0, 0.1};
// The tools the gestures run in; drawing tools that open dialogs (text) or take pictures are left out.
const TDrawTool kTools[] = {SpSelecting, SpRotateSelecting, SpPolylinePolygonPointRemoving,
                            SpPolylinePolygonPointAdding, SpDragWhole, SpBrowse, SpLinkLine, SpLine,
                            SpRectangle, SpPolyLine, SpElliArc, SpPolyBezier};

QByteArray Saved(TMyShape& shape)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    FUZZ_CHECK(shape.SaveToStream(b));
    return bytes;
}

bool Loaded(TMyShape& shape, QByteArray bytes)
{
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    return shape.LoadFromStream(b);
}

// Mouse positions from the tail of the input, within (and a little beyond) the painted area.
class Positions {
public:
    Positions(const QByteArray& bytes, int from) : m_bytes(bytes), m_at(from) {}
    QPoint Next()
    {
        const int x = Byte() * 3 - 40, y = Byte() * 3 - 40;
        return QPoint(x, y);
    }
    int Byte()
    {
        if (m_bytes.isEmpty())
            return 0;
        if (m_at >= m_bytes.size())
            m_at = 0;
        return static_cast<uint8_t>(m_bytes[m_at++]);
    }

private:
    const QByteArray& m_bytes;
    int m_at;
};

void Paint(TMyCAD& cad)
{
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    cad.PaintTo(painter, QRect(0, 0, 400, 300));
    painter.end();
    // A partial repaint of a strip, as when the canvas scrolls.
    QImage strip(400, 50, QImage::Format_ARGB32_Premultiplied);
    QPainter p2(&strip);
    p2.translate(0, -120);
    cad.PaintTo(p2, QRect(0, 120, 400, 50));
}

}  // namespace

FUZZ_TARGET(canvas)
{
    Fuzz::QuietDialogs();
    if (size < 4)
        return 0;
    const QByteArray input = Fuzz::Bytes(data, size);
    TMyCAD cad;
    cad.SetPixelsPerInch(96);
    cad.SetReadVersion(QString::fromLatin1(kVersions[data[0] % std::size(kVersions)]));
    cad.SetZoom(kZooms[data[1] % std::size(kZooms)]);
    const int records = (data[2] & 3) + 1;
    const TDrawTool tool = kTools[(data[2] >> 2) % std::size(kTools)];

    QByteArray stream = input.mid(3);
    QBuffer buffer(&stream);
    buffer.open(QIODevice::ReadOnly);
    std::vector<std::unique_ptr<TMyShape>> read;
    for (int r = 0; r < records && !buffer.atEnd(); ++r) {
        char c = 0;
        buffer.getChar(&c);
        const QString className = QString::fromLatin1(kClasses[static_cast<uint8_t>(c) % std::size(kClasses)]);
        std::unique_ptr<TMyShape> shape = cad.CreateShapeByClassName(className);
        FUZZ_CHECK(shape);
        const QByteArray before = Saved(*shape);
        if (!shape->LoadFromStream(buffer)) {
            // A failed read changes nothing; the records after it are not read.
            FUZZ_CHECK_SAY(Saved(*shape) == before, className);
            break;
        }
        const QByteArray written = Saved(*shape);
        std::unique_ptr<TMyShape> fresh = cad.CreateShapeByClassName(className);
        FUZZ_CHECK_SAY(Loaded(*fresh, written), className);
        FUZZ_CHECK_SAY(Saved(*fresh) == written, className);
        read.push_back(std::move(shape));
    }
    if (read.empty())
        return 0;

    for (auto& shape : read)
        FUZZ_CHECK(cad.AddShapeToList(std::move(shape), true, true));
    // Unless the zoom byte's top bit says otherwise, the group structure is mended as a host that
    // reads a drawing does; without it, every walk of a damaged structure must end all the same.
    if (!(data[1] & 0x80))
        cad.RepairGroups();
    Positions at(input, int(buffer.pos()) + 3);

    Paint(cad);
    for (int i = 0; i < cad.ShapeCount(); ++i) {
        TMyShape* s = cad.ShapeByIndex(i);
        const QPoint p = at.Next();
        (void)s->ContainsPoint(p);
        (void)s->HotPointAt(p);
        (void)s->CursorAt(p.x(), p.y());
        (void)s->LinkPointAt(p);
        (void)s->GetWidth();
        (void)s->GetHeight();
        (void)s->GetCenter();
        (void)s->GetSizeText(p, at.Next());
        s->UpdateMeasureCaption();
    }

    // Gestures in the selecting tool, then in the chosen one.
    for (TDrawTool t : {SpSelecting, tool}) {
        cad.SetShapeTool(t);
        for (int g = 0; g < 3; ++g) {
            const QPoint press = at.Next(), move = at.Next(), release = at.Next();
            const Qt::KeyboardModifiers mods = at.Byte() & 1 ? Qt::ShiftModifier : Qt::NoModifier;
            cad.MouseDown(Qt::LeftButton, mods, press.x(), press.y());
            cad.MouseMove(mods, move.x(), move.y());
            cad.MouseMove(mods, release.x(), release.y());
            cad.MouseUp(Qt::LeftButton, mods, release.x(), release.y());
        }
    }
    cad.SetShapeTool(SpSelecting);
    Paint(cad);

    // Flips, turns, resizing and rerouting of every shape, with undo records.
    for (int i = 0; i < cad.ShapeCount(); ++i) {
        TMyShape* s = cad.ShapeByIndex(i);
        const int op = at.Byte();
        if (op & 1)
            s->SetIsFlipHorz(true);
        if (op & 2)
            s->SetIsFlipVert(true);
        if (op & 4)
            s->SetAngle(float((at.Byte() - 128) * 0.05));
        if (op & 8) {
            const QPoint from = at.Next(), to = at.Next();
            s->HotPointAt(from);
            cad.ResizeShape(s, from, to);
        }
        if (op & 16)
            s->MoveBy(at.Byte() - 128, at.Byte() - 128);
        cad.RerouteLinks(s);
        cad.RecordUndoAction({s}, QStringLiteral("ACT_CHANGE"));
    }
    Paint(cad);

    // Deletion of every shape, first to last by id; each one at most once.
    std::vector<int> ids;
    for (int i = 0; i < cad.ShapeCount(); ++i)
        ids.push_back(cad.ShapeByIndex(i)->Id());
    for (int id : ids) {
        if (TMyShape* s = cad.ShapeByIndex(cad.IndexOfId(id)))
            cad.SetLockedTree(s, false);
        cad.DeleteShape(id, true);
    }
    FUZZ_CHECK(cad.ShapeCount() <= int(ids.size()));
    Paint(cad);
    return 0;
}
