#pragma once
// Unit cad: link lines and link points. A link line connects link points of other shapes; in the
// style lldsHV it runs as horizontal and vertical segments that the canvas routes, in lldsFree as one
// straight segment. A link point is a small square marker; a junction (TMyLineLinkLine) is a dot on a
// link line that offers its centre as the one link point. The canvas's link services (find, attach,
// split, reroute, route) are members of TMyCAD, defined in cadLink.cpp.
#include "canvas/cad.h"

// 1 for a horizontal segment (|dx| >= |dy|), 2 for a vertical one.
int SegmentOrientation(TMyPoint a, TMyPoint b);
// The handle of segment A-B: halfway along it, on the line through A.
TMyPoint SegmentHandlePoint(TMyPoint a, TMyPoint b);

// The tidying of a link line's points (stored units) before it is drawn: exact duplicates go, nearly
// straight bends (within 10 units) are straightened when the line has more than four points or a free
// end, and an attached line left with two points is rebuilt as S, two corners, E.
void TidyLinkPoints(TArrMyPoint& points, bool startAttached, bool endAttached, TMyPoint s, TMyPoint e);

// What a horizontal segment with hops is drawn as: straight pieces and upper half circles.
struct THopPiece {
    bool Arc = false;   // an upper half circle around A with radius R; otherwise the line A-B
    QPoint A, B;
    int R = 0;
    bool operator==(const THopPiece&) const = default;
};
// The pieces of segment P-Q (zoomed) crossed at the given points, with hop radius r (zoomed pixels).
std::vector<THopPiece> HopPieces(TMyPoint p, TMyPoint q, std::vector<TMyPoint> crossings, int r);

// An orthogonal route from S to E (zoomed pixels): each end with a leg of 15 pixels in its direction
// (0 left, 1 down, 2 right, 3 up; -1 for none), corners between the legs, and detours around the
// obstacles (zoomed boxes) that the first ten steps of 15 pixels meet. Always ends.
// Lengths are given in pixels; pixel is the length of a pixel in the units of the points.
TArrMyPoint RouteOrthogonal(TMyPoint s, int startDir, TMyPoint e, int endDir, const std::vector<TMyBounds>& obstacles,
                            double pixel = 1.0);

class TMyLinkLine : public TMyLine {
public:
    explicit TMyLinkLine(TMyCAD* owner);
    QString ClassName() const override { return QStringLiteral("TMyLinkLine"); }

    int StartShapeIndex = -1, StartLinkPointIndex = -1;
    int EndShapeIndex = -1, EndLinkPointIndex = -1;
    // True: the whole path is routed anew when an attached shape moves; False keeps a shaped middle.
    bool AutoRoute = true;
    int HopRadius = 8;

    TLinkLineDrawStyle LinkLineDrawStyle() const { return m_style; }
    // Switching to lldsFree leaves the first and last points; back to lldsHV routes the line again.
    void SetLinkLineDrawStyle(TLinkLineDrawStyle style);
    // The style alone, the points unchanged (a line made from another one).
    void InitLinkLineDrawStyle(TLinkLineDrawStyle style) { m_style = style; }

    // An end is attached when its shape index names a shape of the canvas and its link-point index one
    // of that shape's link points; anything else (-1, or an index a damaged drawing left) is free.
    bool StartAttached() const;
    bool EndAttached() const;
    TMyShape* GetStartShape() const;
    TMyShape* GetEndShape() const;
    // Zoomed: the attached link point, or the line's own first (last) point for a free end.
    TMyPoint GetStartPoint() const;
    TMyPoint GetEndPoint() const;
    // The same in stored units, exactly the link point (or the line's own point).
    TMyPoint StoredStartPoint() const;
    TMyPoint StoredEndPoint() const;

    // Tidies the stored points (run by Draw).
    void TidyPoints();
    // The crossings of a straight horizontal segment P-Q (zoomed) with the straight vertical segments
    // of the canvas's link lines; none for any other segment.
    std::vector<TMyPoint> FindCrossings(TMyPoint p, TMyPoint q);
    // The zoomed points ResizeByHotPoint would give for a drag of the grabbed hot point.
    TArrMyPoint ResizedPoints(QPoint from, QPoint to);
    // Completes a drawn line: attaches the end at the release point, puts both ends on their link
    // points and splits a link line that a free end was dropped on.
    void ResetRotationCenterAt(QPoint press, QPoint release);
    // While the line is drawn: the link point under the mouse becomes its end and the line is routed.
    void TrackCreate(QPoint from, QPoint to);

    void MoveBy(double dx, double dy) override;
    void DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    void ResetRotationCenter() override;
    void DrawHotPoints(TCanvas& canvas) override;
    void DrawCreateTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    Qt::CursorShape CursorAt(int x, int y) override;
    bool IsComplete() override;
    void ResizeByHotPoint(QPoint from, QPoint to) override;
    void DrawResizeTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    void CopyShape(const TMyShape& source) override;
    void Draw(TCanvas& canvas) override;
    int HotPointAt(QPoint point) override;
    // With the hops, the link points at attached ends and the room tidying may take.
    QRectF PaintedBounds(TCanvas& canvas) override;

    bool IsLinkLine() const override { return true; }
    std::pair<int, int> LinkEndShapes() const override { return {StartShapeIndex, EndShapeIndex}; }
    void FreeEndsAt(int k) override;
    void ShiftEndsAbove(int k) override;

protected:
    bool ReadRecord(CadReader& in) override;
    void WriteRecord(CadWriter& out) override;
    void AssignState(const TMyShape& other) override;

private:
    void RouteCreateTrace(QPoint from, QPoint to);
    void DrawSegment(TCanvas& canvas, TMyPoint p, TMyPoint q);
    TLinkLineDrawStyle m_style = lldsHV;
};

class TMyLinkPoint : public TMyRectangle {
public:
    explicit TMyLinkPoint(TMyCAD* owner) : TMyRectangle(owner) {}
    QString ClassName() const override { return QStringLiteral("TMyLinkPoint"); }
    bool ShowsInfoText() const override { return false; }

    uint8_t Size() const { return m_size; }
    void SetSize(uint8_t v) { m_size = v; }

    void DrawCreateTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    // Only the first call counts: a square of side Size (stored units) centred on the point.
    void AddPoint(QPoint point) override;
    void Draw(TCanvas& canvas) override;
    // A link point has no hot points.
    int HotPointAt(QPoint) override { return -1; }

protected:
    bool ReadRecord(CadReader& in) override;
    void WriteRecord(CadWriter& out) override;
    void AssignState(const TMyShape& other) override;
    // The shape's pen with a solid brush in the pen colour; false while the square is not built.
    bool PrepareMark(TCanvas& canvas);

private:
    uint8_t m_size = 8;
};

class TMyLineLinkLine : public TMyLinkPoint {
public:
    using TMyLinkPoint::TMyLinkPoint;
    QString ClassName() const override { return QStringLiteral("TMyLineLinkLine"); }

    // Drops the junction onto the link line under its centre and cuts that line there.
    void ResetRotationCenter() override;
    void DrawHotPoints(TCanvas& canvas) override;
    // The square, with its centre as the one link point.
    void AddPoint(QPoint point) override;
    void Draw(TCanvas& canvas) override;

private:
    void DrawDot(TCanvas& canvas);
};
