// Unit cad: mouse editing of the canvas: selecting, moving, resizing and rotating shapes, the
// marquee, drawing new shapes point by point, adding and removing points, dragging the whole
// drawing, snapping and the constraints. Traces of a gesture are drawn over the picture at the next
// paint; the shapes change only when the button is released.
#include "canvas/cad.h"
#include "canvas/StrsEdit.h"
#include "canvas/cadLink.h"
#include "canvas/cadMore.h"
#include "canvas/cadPoints.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;

// Kind tests go by dynamic_cast, so derived classes count too: TMyImage and TMyText are rectangle
// kinds and TMyRuleLine is a line kind.
bool IsRectangleKind(const TMyShape* s) { return dynamic_cast<const TMyRectangle*>(s) != nullptr; }
bool IsGroupKind(const TMyShape* s) { return dynamic_cast<const TMyGroup*>(s) != nullptr; }
bool IsLineKind(const TMyShape* s) { return dynamic_cast<const TMyLine*>(s) != nullptr; }
bool IsPointPath(const TMyShape* s) { return dynamic_cast<const TMyPolyLine*>(s) != nullptr; }
bool IsPolygon(const TMyShape* s) { return dynamic_cast<const TMyPolygon*>(s) != nullptr; }
// True when either the single Info text or the MultiInfo list has content; the info-text drag in
// SelectingDown is offered only then.
bool HasInfoText(const TMyShape* s) { return !s->Info().isEmpty() || !s->MultiInfo().isEmpty(); }

using CadPoints::Plus;

// The zoomed bounds of one shape, rounded to whole pixels.
TRect ZoomedRect(const TMyCAD& cad, TMyShape* shape)
{
    const TMyBounds b = cad.GetZoomedShapesBounds({shape});
    return ToRect(b.Left, b.Top, b.Right, b.Bottom);
}

// Touching edges count as inside, so a shape whose bounds equal the outer rectangle passes; the
// marquee and the click-through search both use this.
bool InsideInclusive(const TRect& inner, const TRect& outer)
{
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right && inner.Bottom <= outer.Bottom;
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Qt's mouse events

void TMyCAD::mousePressEvent(QMouseEvent* event)
{
    // The floating point position is rounded to a whole pixel before it enters the integer gesture
    // code.
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TMyCAD::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press like the first.
    mousePressEvent(event);
}

void TMyCAD::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    MouseMove(event->modifiers(), p.x(), p.y());
}

void TMyCAD::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    MouseUp(event->button(), event->modifiers(), p.x(), p.y());
}

// ---------------------------------------------------------------------------------------------------
// Helpers

bool TMyCAD::SnapPoint(int& x, int& y)
{
    // Snaps a zoomed point in two stages: first to the grid and, only if that moved nothing, to
    // the edges of other shapes. It gives true when it snapped.
    bool snapped = false;
    if (Snap) {
        const auto snap = [&](int& v, double step) {
            // A zero, negative or NaN grid step leaves that axis unsnapped.
            if (!(step > 0))
                return;
            // Example with step 10 and m_snapPixels 4: x = 21 gives n = 2 and r = 1, so x becomes
            // 20; x = 26 gives n = 3 and r = -4, which is not under 4, so it stays.
            const int n = Rnd(v / step);
            const double r = v - n * step;
            if (std::fabs(r) < m_snapPixels) {
                const int to = Rnd(n * step);
                // Only a real change counts. A point already on the grid reports false, so shape
                // edges are still tried below.
                snapped = snapped || to != v;
                v = to;
            }
        };
        snap(x, m_grid.GridWidth);
        snap(y, m_grid.GridHeight);
    }
    // Grid snapping that moved the point ends the search; shape edges are tried only when it did
    // not and SnapShape is on.
    if (snapped || !SnapShape)
        return snapped;
    // Edges of the other shapes: the nearest one of each kind wins.
    std::optional<int> offL, offR, offT, offB;
    const double sp = m_snapPixels;
    // Group members and the shape being drawn or edited are skipped. For each edge kind, the last
    // shape in list order whose edge is within reach sets the offset, replacing earlier ones.
    for (const auto& s : m_shapes) {
        if (s->IsGroupMember() || s.get() == m_currentShape)
            continue;
        const TMyBounds b = GetZoomedShapesBounds({s.get()});
        // The band scales with the coordinates: a shape with Top 100 and Bottom 200 offers its
        // left and right edges for y between 80 and 240.
        if (0.8 * b.Top < y && y < 1.2 * b.Bottom) {
            if (b.Left - sp < x && x < b.Left + sp)
                offL = Rnd(x - b.Left);
            if (b.Right - sp < x && x < b.Right + sp)
                offR = Rnd(x - b.Right);
        }
        if (0.8 * b.Left < x && x < 1.2 * b.Right) {
            if (b.Top - sp < y && y < b.Top + sp)
                offT = Rnd(y - b.Top);
            if (b.Bottom - sp < y && y < b.Bottom + sp)
                offB = Rnd(y - b.Bottom);
        }
    }
    // Picks the nonzero offset of smaller size. Zero offsets are ignored, so an exact hit leaves
    // the coordinate as it is.
    const auto smallest = [](std::optional<int> a, std::optional<int> b) -> std::optional<int> {
        std::optional<int> best;
        for (std::optional<int> v : {a, b})
            if (v && *v != 0 && (!best || std::abs(*v) < std::abs(*best)))
                best = v;
        return best;
    };
    if (const auto dx = smallest(offL, offR))
        x -= *dx;
    if (const auto dy = smallest(offT, offB))
        y -= *dy;
    // True whenever any edge was within reach, even when every offset was zero and the point did
    // not move.
    return offL || offR || offT || offB;
}

// Each corner of the rectangle is snapped on its own, and (x, y) moves by the smallest nonzero
// correction per axis: corrections of -3 and 2 on X move x by 2.
void TMyCAD::SnapRect(const TRect& rect, int& x, int& y)
{
    std::optional<int> moveX, moveY;
    const QPoint corners[] = {{rect.Left, rect.Top}, {rect.Left, rect.Bottom}, {rect.Right, rect.Top}, {rect.Right, rect.Bottom}};
    for (QPoint c : corners) {
        int cx = c.x(), cy = c.y();
        if (!SnapPoint(cx, cy))
            continue;
        const int mx = cx - c.x(), my = cy - c.y();
        if (mx != 0 && (!moveX || std::abs(mx) < std::abs(*moveX)))
            moveX = mx;
        if (my != 0 && (!moveY || std::abs(my) < std::abs(*moveY)))
            moveY = my;
    }
    if (moveX)
        x += *moveX;
    if (moveY)
        y += *moveY;
}

// dgHorz keeps the press's Y so only horizontal movement remains; dgVert keeps its X.
void TMyCAD::ApplyDragMode(QPoint press, QPoint& point) const
{
    if (DragMode == dgHorz)
        point.setY(press.y());
    else if (DragMode == dgVert)
        point.setX(press.x());
}

void TMyCAD::ApplyShiftConstraint(TMyShape* shape, QPoint reference, QPoint& point, bool shift) const
{
    if (!shift || !shape)
        return;
    // Lines become horizontal or vertical from the reference, whichever axis moved more; equal
    // moves go horizontal. Shapes that are neither lines nor rectangles are left unchanged.
    if (IsLineKind(shape)) {
        if (std::abs(point.x() - reference.x()) >= std::abs(point.y() - reference.y()))
            point.setY(reference.y());
        else
            point.setX(reference.x());
    } else if (IsRectangleKind(shape)) {
        // Rectangles become squares of the shorter side with the signs kept: reference (10, 10)
        // and point (40, 25) give side 15 and (25, 25). A zero difference is treated as 1, so the
        // square is at least one pixel.
        int dx = point.x() - reference.x(), dy = point.y() - reference.y();
        if (dx == 0)
            dx = 1;
        if (dy == 0)
            dy = 1;
        const int side = std::min(std::abs(dx), std::abs(dy));
        point = reference + QPoint(dx < 0 ? -side : side, dy < 0 ? -side : side);
    }
}

void TMyCAD::ApplyResizeConstraint(TMyShape* shape, QPoint& point, bool shift)
{
    if (!shift || !shape)
        return;
    // For rectangles only the corner hot points 0 to 3 are constrained; side hot points are left
    // free.
    const int g = shape->GrabbedHotPoint();
    if (IsRectangleKind(shape)) {
        if (g < 0 || g > 3 || shape->PointCount() < 4)
            return;
        // Corner 0 pairs with 2 and 1 with 3; the opposite corner is the fixed end of the
        // diagonal.
        static const int opposite[] = {2, 3, 0, 1};
        const TMyPoint c = shape->GetZoomedCenter();
        const double a = shape->Angle();
        // Both points are turned back by the shape's angle about its zoomed centre, so the square
        // is formed in the shape's own frame and turned again at the end.
        const TMyPoint o = RotatePoint(shape->GetZoomedHotPoint(opposite[g]), c, -a);
        TMyPoint p = RotatePoint(ToMyPoint(point), c, -a);
        const double dx = double(p.X) - o.X, dy = double(p.Y) - o.Y;
        // Corners 0 and 2 force dy equal to dx; corners 1 and 3 force dy equal to -dx.
        const int direction = (g == 0 || g == 2) ? 1 : -1;
        // The longer axis is cut to the shorter one: opposite corner (0, 0) and grabbed corner 2
        // at (30, 50) give (30, 30).
        if (std::fabs(dy) >= std::fabs(dx))
            p.Y = static_cast<float>(o.Y + direction * dx);
        else
            p.X = static_cast<float>(o.X + direction * dy);
        point = ToPoint(RotatePoint(p, c, a));
    } else if ((shape->ClassName() == QLatin1String("TMyLine") || shape->ClassName() == QLatin1String("TMyRuleLine")) &&
               shape->PointCount() == 2 && (g == 0 || g == 1)) {
        // Only plain TMyLine and TMyRuleLine by exact class name, with two points and an end
        // grabbed: that end goes horizontal or vertical from the other end.
        const QPoint other = ToPoint(shape->GetZoomedHotPoint(1 - g));
        if (std::abs(point.x() - other.x()) >= std::abs(point.y() - other.y()))
            point.setY(other.y());
        else
            point.setX(other.x());
    }
}

void TMyCAD::MoveShapeTree(TMyShape* shape, double dx, double dy)
{
    // The shape and each shape ForEachInTree hands over with true move by the same offset; locked
    // shapes keep their place.
    ForEachInTree(shape, true, [dx, dy](TMyShape* s) {
        if (!s->Locked())
            s->MoveBy(dx, dy);
    });
}

TRect TMyCAD::SelectionRect() const
{
    // Bounds of the whole selection in zoomed pixels, used for move snapping and for keeping the
    // selection inside the control.
    const TMyBounds b = GetZoomedShapesBounds(m_selection);
    return ToRect(b.Left, b.Top, b.Right, b.Bottom);
}

void TMyCAD::ResizeShape(TMyShape* shape, QPoint from, QPoint to)
{
    // Locked shapes and shapes with resizing off are left alone.
    if (!shape || shape->Locked() || !shape->ResizeEnable())
        return;
    const double a = shape->Angle();
    // A group is resized by scaling every point of its tree about the corner that stays, rather
    // than by its own resize alone.
    if (IsGroupKind(shape)) {
        auto* group = static_cast<TMyGroup*>(shape);
        const int g = group->GrabbedHotPoint();
        if (g < 0 || g > 7 || group->PointCount() < 4)
            return;
        // Side hot points 4 to 7 share the opposite corners of 0 to 3: 4 pairs with 2, 5 with 3, 6
        // with 0 and 7 with 1.
        static const int opposite[] = {2, 3, 0, 1, 2, 3, 0, 1};
        const TMyPoint oldCentre = group->GetCenter();
        // The corner that stays, in the group's unturned frame about its old centre.
        const TMyPoint anchor = RotatePoint(group->GetHotPoint(opposite[g]), oldCentre, -a);
        const TArrMyPoint before = group->Points();
        const TMyPoint centreBefore = group->RotationCenter();
        const float oldW = group->GetWidth(), oldH = group->GetHeight();
        // The group's own resize only measures the new size. Its points and rotation centre are
        // put back right after, and the scaling below does the real change.
        group->ResizeByHotPoint(from, to);
        const float newW = group->GetWidth(), newH = group->GetHeight();
        for (int i = 0; i < int(before.size()); ++i)
            group->SetPoint(i, before[i]);
        group->SetRotationCenter(centreBefore);
        // A result under 5 in either direction, or an empty old size, leaves the group as it was,
        // since its points were already restored.
        if (newW < 5.0f || newH < 5.0f || oldW <= 0 || oldH <= 0)
            return;
        // Scaled in the group's unturned frame about the corner that stays.
        const double sx = newW / oldW, sy = newH / oldH;
        const auto scale = [&](TMyPoint p) {
            const TMyPoint q = RotatePoint(p, oldCentre, -a);
            return RotatePoint(MakeMyPoint(anchor.X + (q.X - anchor.X) * sx, anchor.Y + (q.Y - anchor.Y) * sy), oldCentre, a);
        };
        ForEachInTree(group, true, [&](TMyShape* s) {
            // The group itself is always scaled; its members are scaled unless locked or not
            // resizable.
            if (s == group || (!s->Locked() && s->ResizeEnable()))
                s->TransformAll(scale);
        });
        return;
    }
    // Measured with the angle turned back, in one frame about the old centre.
    const TMyPoint centre = shape->GetCenter();
    const auto unturned = [&] {
        TArrMyPoint pts;
        for (int i = 0; i < shape->PointCount(); ++i)
            pts.push_back(RotatePoint(shape->GetHotPoint(i), centre, -a));
        return MyPointsBounds(pts);
    };
    // Other shapes resize themselves; the bounds before and after are measured only to move the
    // info anchor in proportion.
    const TMyBounds before = unturned();
    shape->ResizeByHotPoint(from, to);
    const TMyBounds after = unturned();
    const double oldW = double(before.Right) - before.Left, oldH = double(before.Bottom) - before.Top;
    const double newW = double(after.Right) - after.Left, newH = double(after.Bottom) - after.Top;
    // The side that moved less is taken as the one that stayed; ties keep Left and Top.
    const bool leftStays = std::fabs(after.Left - before.Left) <= std::fabs(after.Right - before.Right);
    const bool topStays = std::fabs(after.Top - before.Top) <= std::fabs(after.Bottom - before.Bottom);
    TMyPoint q = RotatePoint(shape->InfoAnchor(), centre, -a);
    // Example: before Left 0 and Right 100, after Left 0 and Right 200. The left stays, and an
    // anchor at X 30 goes to 0 + 30 * 200 / 100 = 60. A zero old width leaves X alone instead of
    // dividing by zero.
    if (oldW != 0) {
        const double ref = leftStays ? before.Left : before.Right, refAfter = leftStays ? after.Left : after.Right;
        q.X = static_cast<float>(refAfter + (q.X - ref) * newW / oldW);
    }
    if (oldH != 0) {
        const double ref = topStays ? before.Top : before.Bottom, refAfter = topStays ? after.Top : after.Bottom;
        q.Y = static_cast<float>(refAfter + (q.Y - ref) * newH / oldH);
    }
    shape->SetInfoAnchor(RotatePoint(q, centre, a));
}

void TMyCAD::ClampToBounds(int& x, int& y) const
{
    // The selection may not leave the control: the move is held within what keeps it inside.
    const TRect r = SelectionRect();
    // The offset from the press is clamped against the selection's current place, which has not
    // moved yet: with Left 10, Right 90 and a control 100 wide, dx stays in -10..10. std::max
    // keeps the range valid when the selection is wider than the control.
    const int dx = std::clamp(x - m_pressPoint.x(), -r.Left, std::max(-r.Left, width() - r.Right));
    const int dy = std::clamp(y - m_pressPoint.y(), -r.Top, std::max(-r.Top, height() - r.Bottom));
    x = m_pressPoint.x() + dx;
    y = m_pressPoint.y() + dy;
}

// The registry class name for a drawing tool; any tool not listed gives an empty name.
QString TMyCAD::ClassOfDrawingTool(TDrawTool tool) const
{
    switch (tool) {
    case SpLinkLine: return QStringLiteral("TMyLinkLine");
    case SpLine: return QStringLiteral("TMyLine");
    case SpRuleLine: return QStringLiteral("TMyRuleLine");
    case SpPolyLine: return QStringLiteral("TMyPolyLine");
    case SpRectangle: return QStringLiteral("TMyRectangle");
    case SpLinkPoint: return QStringLiteral("TMyLinkPoint");
    case SpLineLinkLine: return QStringLiteral("TMyLineLinkLine");
    case SpEllipse: return QStringLiteral("TMyEllipse");
    case SpText: return QStringLiteral("TMyText");
    case SpImage: return QStringLiteral("TMyImage");
    case SpPolygon: return QStringLiteral("TMyPolygon");
    case SpPolyBezier: return QStringLiteral("TMyPolyBezier");
    case SpElliArc: return QStringLiteral("TMyElliArc");
    default: return {};
    }
}

std::vector<TMyShape*> TMyCAD::WholeDragShapes() const
{
    std::vector<TMyShape*> shapes;
    // With all layers, every shape including group members is listed, so each moves once by
    // itself. Otherwise only top-level shapes of the current layer are listed, and their members
    // move with them through MoveShapeTree.
    for (const auto& s : m_shapes)
        if (m_operateAllLayer || (s->LayerId() == m_currentLayer && !s->IsGroupMember()))
            shapes.push_back(s.get());
    return shapes;
}

// ---------------------------------------------------------------------------------------------------
// Mouse down

void TMyCAD::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y)
{
    // OnMouseDown hears every button in every mode, before the filter below.
    if (OnMouseDown)
        OnMouseDown(button, modifiers, x, y);
    // Only the left button starts a gesture; for anything else MouseUp later sees m_mouseIsDown
    // false.
    if (button != Qt::LeftButton || m_mouseMode == MouseMode::None)
        return;
    m_pressPoint = m_currentPoint = QPoint(x, y);
    m_mouseIsDown = true;
    // Leftovers of the last gesture are cleared; SelectingDown may set them again.
    m_childCandidate = nullptr;
    m_clickThroughShape = nullptr;
    switch (m_mouseMode) {
    case MouseMode::Drawing: DrawingDown(modifiers, x, y); break;
    case MouseMode::Selecting:
    case MouseMode::RotateSelecting:
    case MouseMode::Browsing: SelectingDown(modifiers); break;
    // Other modes, such as adding or removing points and dragging the whole drawing, only record
    // the press here and act on release.
    default: break;
    }
    update();
}

void TMyCAD::DrawingDown(Qt::KeyboardModifiers modifiers, int x, int y)
{
    // Drawing always starts from an empty selection.
    ClearSelection();
    // The mode DrawingUp goes back to when ReturnToSelecting is on.
    m_savedMode = ReturnToSelecting ? MouseMode::Selecting : MouseMode::Drawing;
    SnapPoint(x, y);
    m_pressPoint = m_currentPoint = QPoint(x, y);
    // The first press creates the shape; later presses add points to the same m_drawing until
    // DrawingUp finds it complete.
    if (!m_drawing) {
        m_drawing = ShapeRegistry::Create(ClassOfDrawingTool(m_shapeTool), this);
        // With no shape created, the press does nothing more.
        if (!m_drawing)
            return;
        m_drawing->SetListIndex(ShapeCount());
        // A new link line starts on the link point under the press.
        if (auto* line = dynamic_cast<TMyLinkLine*>(m_drawing.get()))
            AttachLinkLineEnd(line, 0, m_currentPoint);
    }
    TMyShape* shape = m_drawing.get();
    m_currentShape = shape;
    if (shape->PointCount() > 0) {
        // The Shift constraint is taken from the last point for point paths, so each segment is
        // straight from the previous point, and from point 0 for other shapes.
        const int ref = IsPointPath(shape) ? shape->PointCount() - 1 : 0;
        ApplyShiftConstraint(shape, ToPoint(shape->GetZoomedHotPoint(ref)), m_currentPoint,
                             modifiers & Qt::ShiftModifier);
    }
    shape->AddPoint(m_currentPoint);
    // The current point goes back to the snapped press without the Shift constraint. The press
    // point becomes the point as the shape stored it, so the next trace and constraint start
    // there.
    m_currentPoint = QPoint(x, y);
    m_pressPoint = ToPoint(shape->GetZoomedHotPoint(shape->PointCount() - 1));
}

void TMyCAD::SelectingDown(Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    m_savedMode = m_mouseMode;
    // A copy, since DeselectShape and the other calls below change m_selection.
    const std::vector<TMyShape*> selected = m_selection;
    // First pass: hot points and info texts of the selected shapes.
    for (TMyShape* s : selected) {
        m_currentShape = s;
        // The last member of a selected shape under the press becomes the child candidate; MouseUp
        // selects it alone if the button comes up without moving.
        for (uint32_t index : s->Members())
            if (TMyShape* member = ShapeByIndex(int(index)); member && member->ContainsPoint(m_pressPoint))
                m_childCandidate = member;
        const int hot = s->HotPointAt(m_pressPoint);
        if (hot >= 0) {
            // Corner hot points (below 4) of shapes other than link lines move the press onto the
            // hot point itself, so the resize starts from the exact corner rather than from where
            // the mouse hit.
            if (!s->IsLinkLine() && hot < 4)
                m_pressPoint = ToPoint(s->GetZoomedHotPoint(hot));
            // Hot points lead to resizing only in Selecting mode with ResizeEnable, and to
            // rotating only in RotateSelecting with RotateEnable. Otherwise the mode stays, and
            // the press still ends here.
            if (m_mouseMode == MouseMode::Selecting && ResizeEnable)
                m_mouseMode = MouseMode::Resizing;
            else if (m_mouseMode == MouseMode::RotateSelecting && RotateEnable)
                m_mouseMode = MouseMode::Rotating;
            m_currentPoint = m_pressPoint;
            return;
        }
        if (HasInfoText(s) && !s->Locked() && s->InfoTextAt(m_pressPoint)) {
            // The press is set to the anchor itself, so the trace mark follows the mouse and
            // MouseUp can store the release point as the new anchor.
            m_pressPoint = ToPoint(s->ZoomPoint(s->InfoAnchor()));
            m_currentPoint = m_pressPoint;
            if (m_mouseMode == MouseMode::Selecting)
                m_mouseMode = MouseMode::MovingInfo;
            return;
        }
    }
    // Second pass: a press on a selected shape.
    for (TMyShape* s : selected) {
        if (!s->Visible())
            continue;
        // A hit on any member counts as a hit on the selected shape.
        bool hit = s->ContainsPoint(m_pressPoint);
        for (uint32_t index : s->Members())
            if (TMyShape* member = ShapeByIndex(int(index)); member && member->ContainsPoint(m_pressPoint))
                hit = true;
        if (!hit)
            continue;
        // Shift on a selected shape removes it from the selection and starts no move.
        if (shift) {
            DeselectShape(s);
            return;
        }
        m_currentShape = s;
        // Click-through: another shape under the press whose top group lies within this shape's
        // bounds, such as a small shape over a large one. A group member stands for its holding
        // group. It is selected in MouseUp if the button comes up unmoved.
        const TRect outer = ZoomedRect(*this, s);
        for (const auto& t : m_shapes) {
            if (t.get() == s || !t->ContainsPoint(m_pressPoint))
                continue;
            TMyShape* top = TopGroupOf(t.get());
            if (top == s || !InsideInclusive(ZoomedRect(*this, top), outer))
                continue;
            TMyShape* candidate = t.get();
            if (candidate->IsGroupMember())
                if (TMyShape* holder = ShapeByIndex(candidate->GroupIndex()))
                    candidate = holder;
            m_clickThroughShape = candidate;
            break;
        }
        // Browsing never moves shapes.
        if (m_mouseMode != MouseMode::Browsing)
            m_mouseMode = MouseMode::Moving;
        // The same shape as old and new tells the host the press hit the current selection.
        if (OnShapeSelected)
            OnShapeSelected(s, s);
        if (s->OnClick)
            s->OnClick(this);
        return;
    }
    // No selected shape was hit: the topmost other shape under the press.
    if (!m_selection.empty() && OnShapeSelected)
        OnShapeSelected(m_selection.front(), nullptr);
    std::vector<TMyShape*> candidates;
    // Back to front, so the topmost shape comes first. Selected shapes, hidden ones, hidden layers
    // and, unless all layers are operated, other layers are skipped.
    for (auto it = m_shapes.rbegin(); it != m_shapes.rend(); ++it) {
        TMyShape* s = it->get();
        if (IndexInSelection(s) >= 0 || !s->Visible() || !s->ContainsPoint(m_pressPoint) || !IsLayerVisible(s->LayerId()))
            continue;
        if (!m_operateAllLayer && s->LayerId() != m_currentLayer)
            continue;
        candidates.push_back(s);
    }
    TMyShape* taken = nullptr;
    // A TMyLineLinkLine under the press wins over every other shape, even one drawn above it;
    // group members are never taken directly.
    for (TMyShape* s : candidates)
        if (s->ClassName() == QLatin1String("TMyLineLinkLine") && !s->IsGroupMember()) {
            taken = s;
            break;
        }
    if (!taken)
        for (TMyShape* s : candidates)
            if (s->ClassName() != QLatin1String("TMyLineLinkLine") && !s->IsGroupMember()) {
                taken = s;
                break;
            }
    // A press on empty space clears the selection. The mode stays, so a drag draws a marquee.
    if (!taken) {
        ClearSelection();
        return;
    }
    m_currentShape = taken;
    // Shift adds the shape to the selection and returns before the Moving mode, so a drag after it
    // draws a marquee.
    if (shift) {
        SelectShape(taken);
        if (OnShapeSelected)
            OnShapeSelected(nullptr, taken);
        return;
    }
    if (!m_selection.empty()) {
        TMyShape* last = m_selection.front();
        ClearSelection();
        SelectShape(taken);
        m_currentShape = taken;
        // With a previous selection, a TMyLineLinkLine reports the selection change before its
        // OnClick, and every other shape reports it after.
        if (taken->ClassName() == QLatin1String("TMyLineLinkLine")) {
            if (OnShapeSelected)
                OnShapeSelected(last, taken);
            if (taken->OnClick)
                taken->OnClick(this);
        } else {
            if (taken->OnClick)
                taken->OnClick(this);
            if (OnShapeSelected)
                OnShapeSelected(last, taken);
        }
    } else {
        SelectShape(taken);
        if (OnShapeSelected)
            OnShapeSelected(nullptr, taken);
        if (taken->OnClick)
            taken->OnClick(this);
    }
    if (m_mouseMode != MouseMode::Browsing)
        m_mouseMode = MouseMode::Moving;
}

// ---------------------------------------------------------------------------------------------------
// Mouse move

void TMyCAD::UpdateHover(int x, int y)
{
    // Topmost top-level shape under the mouse, found back to front.
    TMyShape* found = nullptr;
    for (auto it = m_shapes.rbegin(); it != m_shapes.rend() && !found; ++it)
        if (!(*it)->IsGroupMember() && (*it)->ContainsPoint(QPoint(x, y)))
            found = it->get();
    // On a change, OnMouseEnterShape for the new shape runs before OnMouseLeaveShape for the old
    // one.
    if (found != m_hoveredShape) {
        if (found && OnMouseEnterShape)
            OnMouseEnterShape(found);
        if (m_hoveredShape && OnMouseLeaveShape)
            OnMouseLeaveShape(m_hoveredShape);
        m_hoveredShape = found;
    }
    // The tool tip is set and shown only when the caption differs from the current one, so it is
    // not shown again on every move.
    if (ShowHint && m_hoveredShape && toolTip() != m_hoveredShape->Caption()) {
        setToolTip(m_hoveredShape->Caption());
        QToolTip::showText(QCursor::pos(), m_hoveredShape->Caption(), this);
    }
}

void TMyCAD::MouseMove(Qt::KeyboardModifiers modifiers, int x, int y)
{
    if (OnMouseMove)
        OnMouseMove(modifiers, x, y);
    const bool shift = modifiers & Qt::ShiftModifier;
    // The mode is read once, so changes made later in this call do not switch its branch.
    const uint8_t mode = m_mouseMode;
    if (mode == MouseMode::Drawing && m_drawing) {
        // Link lines are not snapped while drawn.
        if (m_shapeTool != SpLinkLine)
            SnapPoint(x, y);
        m_currentPoint = QPoint(x, y);
        // The constraint is taken from m_pressPoint, which DrawingDown set to the last stored
        // point.
        ApplyShiftConstraint(m_drawing.get(), m_pressPoint, m_currentPoint, shift);
        if (auto* line = dynamic_cast<TMyLinkLine*>(m_drawing.get()))
            line->TrackCreate(m_pressPoint, m_currentPoint);
        if (m_labelValue)
            m_labelValue->setText(m_drawing->GetSizeText(m_pressPoint, m_currentPoint));
        update();
    }
    if (mode == MouseMode::Selecting || mode == MouseMode::RotateSelecting) {
        if (MouseEffect) {
            Qt::CursorShape shape = Qt::CrossCursor;
            // The first selected shape that asks for a cursor other than the cross decides it.
            for (TMyShape* s : m_selection) {
                shape = s->CursorAt(x, y);
                if (shape != Qt::CrossCursor)
                    break;
            }
            setCursor(shape);
        }
        // Hover and hints are tracked only while no button is down.
        if (!m_mouseIsDown)
            UpdateHover(x, y);
    }
    if (mode != MouseMode::None && m_labelXY) {
        const QPoint c = ConvertXY(QPoint(x, y));
        m_labelXY->setText(QStringLiteral("(%1,%2)").arg(c.x()).arg(c.y()));
    }
    // Everything below belongs to a gesture in progress.
    if (!m_mouseIsDown)
        return;
    TMyShape* shape = m_currentShape;
    switch (mode) {
    case MouseMode::Selecting:
    case MouseMode::RotateSelecting: m_currentPoint = QPoint(x, y); break;
    case MouseMode::Resizing:
        if (shape && !shape->Locked() && shape->ResizeEnable()) {
            m_currentPoint = QPoint(x, y);
            // Link lines are not snapped; when one of their ends is grabbed, FindLinkPointAt is
            // called with the mouse point instead.
            if (!shape->IsLinkLine())
                SnapPoint(m_currentPoint.rx(), m_currentPoint.ry());
            ApplyResizeConstraint(shape, m_currentPoint, shift);
            if (const int g = shape->GrabbedHotPoint(); shape->IsLinkLine() && (g == 0 || g == shape->PointCount() - 1))
                FindLinkPointAt(m_currentPoint);
            // The host gets the press and the mouse in ConvertXY's coordinates and may change the
            // target. Its answer is passed back through ConvertXY, except for side hot points (4
            // and up) of rectangles without AssociateSideResizing, whose answer is ignored.
            if (OnShapeMouseResizing) {
                QPoint to = ConvertXY(m_currentPoint);
                OnShapeMouseResizing(shape, ConvertXY(m_pressPoint), to);
                const bool side = IsRectangleKind(shape) && shape->GrabbedHotPoint() >= 4 &&
                                  !static_cast<TMyRectangle*>(shape)->AssociateSideResizing();
                if (!side)
                    m_currentPoint = ConvertXY(to);
            }
            if (m_labelValue)
                m_labelValue->setText(shape->GetSizeText(m_pressPoint, m_currentPoint));
        }
        break;
    case MouseMode::Moving: {
        // The selection's rectangle as it would stand after this move is snapped, not the mouse,
        // and the mouse follows by the same correction.
        if ((Snap || SnapShape) && QPoint(x, y) != m_pressPoint) {
            TRect r = SelectionRect();
            const int dx = x - m_pressPoint.x(), dy = y - m_pressPoint.y();
            r = TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
            SnapRect(r, x, y);
        }
        // Clamping comes after snapping, so the snapped move is also held inside the control.
        if (LockBound)
            ClampToBounds(x, y);
        // m_currentPoint is reset for each selected shape before the host sees it, so only the
        // last shape's answer to OnShapeMouseDragging is kept.
        for (TMyShape* s : m_selection) {
            m_currentPoint = QPoint(x, y);
            ApplyDragMode(m_pressPoint, m_currentPoint);
            if (OnShapeMouseDragging) {
                QPoint to = ConvertXY(m_currentPoint);
                OnShapeMouseDragging(s, ConvertXY(m_pressPoint), to);
                m_currentPoint = ConvertXY(to);
            }
        }
        break;
    }
    case MouseMode::MovingInfo: m_currentPoint = QPoint(x, y); break;
    case MouseMode::Rotating:
        m_currentPoint = QPoint(x, y);
        if (OnShapeMouseRotating && shape) {
            QPoint to = ConvertXY(m_currentPoint);
            OnShapeMouseRotating(shape, ConvertXY(m_pressPoint), to);
            m_currentPoint = ConvertXY(to);
        }
        break;
    case MouseMode::DraggingWhole:
        m_currentPoint = QPoint(x, y);
        ApplyDragMode(m_pressPoint, m_currentPoint);
        break;
    default: break;
    }
    // The traces are drawn at the next paint from m_pressPoint and m_currentPoint; the shapes
    // themselves do not change until release.
    update();
}

// ---------------------------------------------------------------------------------------------------
// Mouse up

void TMyCAD::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y)
{
    // A release without a started gesture (another button, or the None mode) only goes to
    // OnMouseUp.
    if (!m_mouseIsDown) {
        if (OnMouseUp)
            OnMouseUp(button, modifiers, x, y);
        return;
    }
    m_currentPoint = QPoint(x, y);
    // A still release is a click; any movement, however small, makes it a drag.
    const bool still = m_currentPoint == m_pressPoint;
    if (m_childCandidate) {
        // A click on a member of a selected shape selects that member alone if the host agrees.
        // The mode set at the press, such as Moving, is replaced by the saved mode with no move
        // done.
        if (still) {
            bool accept = true;
            TMyShape* candidate = m_childCandidate;
            if (OnChildShapeSelected)
                OnChildShapeSelected(candidate, accept);
            if (accept) {
                ClearSelection();
                SelectShape(candidate);
                m_currentShape = candidate;
                m_childCandidate = candidate;
            } else {
                m_childCandidate = nullptr;
            }
            m_mouseIsDown = false;
            m_mouseMode = m_savedMode;
            update();
            if (OnMouseUp)
                OnMouseUp(button, modifiers, x, y);
            return;
        }
        // A drag drops the candidate and carries on as a normal gesture.
        m_childCandidate = nullptr;
    }
    // A click on the click-through shape selects it alone and always leaves the canvas in
    // Selecting mode.
    if (m_clickThroughShape && still) {
        TMyShape* previous = m_currentShape;
        TMyShape* through = m_clickThroughShape;
        ClearSelection();
        SelectShape(through);
        m_clickThroughShape = nullptr;
        m_mouseIsDown = false;
        m_mouseMode = MouseMode::Selecting;
        update();
        if (OnShapeSelected)
            OnShapeSelected(previous, through);
        if (through->OnClick)
            through->OnClick(this);
        if (OnMouseUp)
            OnMouseUp(button, modifiers, x, y);
        return;
    }
    m_clickThroughShape = nullptr;
    switch (m_mouseMode) {
    case MouseMode::Drawing:
        if (button == Qt::LeftButton)
            DrawingUp(button, modifiers);
        break;
    case MouseMode::Selecting:
    case MouseMode::RotateSelecting: MarqueeUp(); break;
    case MouseMode::Resizing: ResizingUp(modifiers); break;
    case MouseMode::Moving: MovingUp(); break;
    case MouseMode::MovingInfo:
        // The anchor is stored unzoomed. The press was placed on the old anchor, so the release
        // point is the new one.
        if (m_currentShape)
            m_currentShape->SetInfoAnchor(MakeMyPoint(m_currentPoint.x() / m_zoom, m_currentPoint.y() / m_zoom));
        m_mouseMode = m_savedMode;
        break;
    case MouseMode::Rotating: RotatingUp(); break;
    case MouseMode::RemovingPoints: RemovingPointUp(); break;
    case MouseMode::AddingPoints: AddingPointUp(); break;
    case MouseMode::DraggingWhole: DraggingWholeUp(); break;
    default: break;
    }
    m_mouseIsDown = false;
    if (MouseEffect)
        setCursor(Qt::CrossCursor);
    update();
    if (OnMouseUp)
        OnMouseUp(button, modifiers, x, y);
}

void TMyCAD::DrawingUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    TMyShape* shape = m_drawing.get();
    if (!shape)
        return;
    // Snap and constraint as in MouseMove, so the stored point matches the trace.
    if (m_shapeTool != SpLinkLine)
        SnapPoint(m_currentPoint.rx(), m_currentPoint.ry());
    ApplyShiftConstraint(shape, m_pressPoint, m_currentPoint, modifiers & Qt::ShiftModifier);
    // An incomplete shape stays in m_drawing, and the next press adds its next point.
    if (!shape->IsCompleteAt(button, m_currentPoint))
        return;
    // The finished shape takes the next list place and id, and a name built from that id.
    shape->SetListIndex(ShapeCount());
    shape->SetId(m_nextShapeId);
    shape->SetName(QStringLiteral("Shape%1").arg(m_nextShapeId));
    if (m_currentShape == shape)
        m_currentShape = nullptr;
    // Text corners are put in reading order before the shape is added.
    if (auto* text = dynamic_cast<TMyText*>(shape))
        text->NormalizeCorners();
    // AddShapeToList takes ownership; on failure nothing is recorded or selected.
    if (!AddShapeToList(std::move(m_drawing), false, false))
        return;
    // The undo step is recorded after the add, naming the shape that was added.
    RecordUndoAction({shape}, QStringLiteral("ACT_ADD"));
    ClearSelection();
    SelectShape(shape);
    shape->ResetRotationCenter();
    // A new text shape takes its lines from the string editor only when the editor gives a result.
    if (auto* t = dynamic_cast<TMyText*>(shape))
        if (auto lines = EditStrings(this))
            t->SetLines(*lines);
    if (OnShapeAdded) {
        TMyShape* s = shape;
        OnShapeAdded(s, ShapeCount());
    }
    m_currentShape = nullptr;
    // m_savedMode is Selecting here, as DrawingDown set it.
    if (ReturnToSelecting) {
        if (OnActionToolToSelecting)
            OnActionToolToSelecting();
        m_mouseMode = m_savedMode;
        SetShapeTool(SpSelecting);
    }
}

void TMyCAD::MarqueeUp()
{
    // Only top-level, visible shapes lying wholly inside the marquee (touching edges included) are
    // added; the current selection is not cleared here.
    const TRect area = NormalizedRect(m_pressPoint, m_currentPoint);
    for (const auto& s : m_shapes) {
        if (s->IsGroupMember() || !s->Visible() || (!m_operateAllLayer && s->LayerId() != m_currentLayer))
            continue;
        if (InsideInclusive(ZoomedRect(*this, s.get()), area))
            SelectShape(s.get());
    }
}

void TMyCAD::ResizingUp(Qt::KeyboardModifiers modifiers)
{
    TMyShape* shape = m_currentShape;
    // The saved mode is restored first, so the early return also leaves the canvas out of
    // Resizing.
    m_mouseMode = m_savedMode;
    if (!shape || shape->Locked() || !shape->ResizeEnable())
        return;
    if (m_shapeTool != SpLinkLine)
        SnapPoint(m_currentPoint.rx(), m_currentPoint.ry());
    // The undo step is recorded before any change.
    RecordUndoAction({shape}, QStringLiteral("ACT_CHANGE"));
    const bool rectangle = IsRectangleKind(shape);
    const int g = shape->GrabbedHotPoint();
    // The press moves onto the grabbed hot point; for a rectangle's side hot points 4 to 7, that
    // is corner g - 4.
    if (!shape->IsLinkLine() && g >= 0)
        m_pressPoint = ToPoint(shape->GetZoomedHotPoint(rectangle && g >= 4 ? g - 4 : g));
    ApplyResizeConstraint(shape, m_currentPoint, modifiers & Qt::ShiftModifier);
    ResizeShape(shape, m_pressPoint, m_currentPoint);
    // Without the host callback, the resize stands as done.
    if (!OnShapeMouseResized) {
        RerouteLinks(shape);
        return;
    }
    if (rectangle) {
        // Undone first, so that the host's answer decides where the hot point ends.
        ResizeShape(shape, m_currentPoint, m_pressPoint);
        QPoint to = ConvertXY(m_currentPoint);
        OnShapeMouseResized(shape, ConvertXY(m_pressPoint), to);
        // A side hot point without AssociateSideResizing keeps the mouse target; otherwise the
        // host's target, passed back through ConvertXY, is used.
        const bool side = g >= 4 && !static_cast<TMyRectangle*>(shape)->AssociateSideResizing();
        const QPoint target = side ? m_currentPoint : ConvertXY(to);
        ResizeShape(shape, m_pressPoint, target);
        m_currentPoint = target;
    } else {
        // For other shapes the host is told after the resize, and its answer is not used.
        QPoint to = ConvertXY(m_currentPoint);
        OnShapeMouseResized(shape, ConvertXY(m_pressPoint), to);
    }
    // RerouteLinks runs after the final size is set.
    RerouteLinks(shape);
}

void TMyCAD::MovingUp()
{
    m_mouseMode = m_savedMode;
    // Drag mode and clamping are applied again on the release point, matching the trace.
    ApplyDragMode(m_pressPoint, m_currentPoint);
    if (LockBound)
        ClampToBounds(m_currentPoint.rx(), m_currentPoint.ry());
    QPoint d = m_currentPoint - m_pressPoint;
    // A release where it was pressed changes nothing and records no undo step.
    if (d.isNull())
        return;
    // The final place is snapped like the trace: the corners of the moved selection rectangle,
    // then the offset is recomputed.
    if (Snap || SnapShape) {
        const TRect r = SelectionRect();
        int x = m_currentPoint.x(), y = m_currentPoint.y();
        SnapRect(TRect{r.Left + d.x(), r.Top + d.y(), r.Right + d.x(), r.Bottom + d.y()}, x, y);
        m_currentPoint = QPoint(x, y);
        d = m_currentPoint - m_pressPoint;
    }
    // One undo step before the move covers all selected shapes.
    RecordUndoAction(m_selection, QStringLiteral("ACT_CHANGE"));
    for (TMyShape* s : m_selection)
        MoveShapeTree(s, d.x(), d.y());
    // Links are rerouted only after every selected shape has moved, so each sees the others' final
    // places.
    for (TMyShape* s : m_selection)
        RerouteLinks(s);
    // Only m_currentShape is offered to the host; a changed answer moves the whole selection by
    // the extra difference.
    if (OnShapeMouseDragged && m_currentShape) {
        const QPoint handed = ConvertXY(m_currentPoint);
        QPoint to = handed;
        OnShapeMouseDragged(m_currentShape, ConvertXY(m_pressPoint), to);
        if (to != handed) {
            // The difference is taken in the canvas's own coordinates.
            const QPoint extra = ConvertXY(to) - m_currentPoint;
            for (TMyShape* s : m_selection)
                MoveShapeTree(s, extra.x(), extra.y());
            for (TMyShape* s : m_selection)
                RerouteLinks(s);
            m_currentPoint += extra;
        }
    }
}

void TMyCAD::RotatingUp()
{
    m_mouseMode = m_savedMode;
    TMyShape* shape = m_currentShape;
    if (!shape)
        return;
    RecordUndoAction({shape}, QStringLiteral("ACT_CHANGE"));
    TMyShape* top = TopGroupOf(shape);
    // The centre is the top group's, so a member rotates with its group about the same point. It
    // is zoomed for the angle because press and mouse are zoomed pixels.
    const TMyPoint centre = top->GetCenter();
    const double angle = shape->RotationAngle(ToMyPoint(m_pressPoint), ToMyPoint(m_currentPoint),
                                              shape->ZoomPoint(centre), false);
    // RotateShapeTree gets the unzoomed centre.
    RotateShapeTree(shape, centre, static_cast<float>(angle));
    RerouteLinks(shape);
    // The host is told after the rotation; its answer is not used.
    if (OnShapeMouseRotated) {
        QPoint to = ConvertXY(m_currentPoint);
        OnShapeMouseRotated(shape, ConvertXY(m_pressPoint), to);
    }
}

void TMyCAD::RemovingPointUp()
{
    // Only a single selected point path is handled.
    if (m_selection.size() != 1 || !IsPointPath(m_selection.front()))
        return;
    TMyShape* shape = m_selection.front();
    const int i = shape->HotPointAt(m_pressPoint);
    const int n = shape->PointCount();
    // Codes passed to OnNodeDeleted: -9 means no hot point was pressed (no call), -8 too few
    // points, -7 the last point of a polygon, and otherwise the removed index.
    int code = -9;
    if (i >= 0) {
        if (!IsPolygon(shape)) {
            code = -8;
            // A path other than a polygon keeps at least two points.
            if (n >= 3) {
                RecordUndoAction({shape}, QStringLiteral("ACT_CHANGE"));
                shape->RemovePointAt(i);
                code = i;
            }
        } else if (n <= 4) {
            code = -8;
        } else if (i == n - 1) {
            code = -7;
        } else {
            RecordUndoAction({shape}, QStringLiteral("ACT_CHANGE"));
            shape->RemovePointAt(i);
            // Removing point 0 of a polygon copies the new first point into the last, keeping the
            // last point equal to the first.
            if (i == 0)
                shape->SetPoint(shape->PointCount() - 1, shape->Points().front());
            code = i;
        }
    }
    update();
    if (code != -9 && OnNodeDeleted)
        OnNodeDeleted(shape, code);
}

void TMyCAD::AddingPointUp()
{
    // Iterates a copy of the selection. Each selected point path with a segment under the release
    // gets its own point, undo step and OnNodeAdded call.
    for (TMyShape* s : std::vector<TMyShape*>(m_selection)) {
        auto* path = dynamic_cast<TMyPolyLine*>(s);
        if (!path)
            continue;
        const auto [hit, index] = path->SegmentAt(m_currentPoint);
        if (!hit)
            continue;
        RecordUndoAction({s}, QStringLiteral("ACT_CHANGE"));
        // The new point is stored unzoomed, at the index SegmentAt gave.
        s->InsertPointAt(index, MakeMyPoint(m_currentPoint.x() / m_zoom, m_currentPoint.y() / m_zoom));
        update();
        if (OnNodeAdded)
            OnNodeAdded(s, index);
    }
}

void TMyCAD::DraggingWholeUp()
{
    ApplyDragMode(m_pressPoint, m_currentPoint);
    const QPoint d = m_currentPoint - m_pressPoint;
    // No undo step is recorded for dragging the whole drawing.
    if (d.isNull())
        return;
    for (TMyShape* s : WholeDragShapes()) {
        // With all layers, each listed shape (members included) moves once by itself; otherwise
        // each top-level shape moves with its tree.
        if (m_operateAllLayer)
            s->MoveBy(d.x(), d.y());
        else
            MoveShapeTree(s, d.x(), d.y());
    }
    for (TMyShape* s : WholeDragShapes())
        RerouteLinks(s);
    if (OnWholeDragged)
        OnWholeDragged();
}

// ---------------------------------------------------------------------------------------------------
// Traces

void TMyCAD::DrawTraces(TCanvas& canvas)
{
    // Read once, so both overlay passes trace the same points.
    const QPoint press = m_pressPoint, current = m_currentPoint;
    // The drawing trace is shown even with the button up, so between clicks the next segment
    // follows the mouse.
    if (m_mouseMode == MouseMode::Drawing && m_drawing) {
        m_drawing->DrawCreateTrace(canvas, press, current);
        return;
    }
    if (!m_mouseIsDown)
        return;
    TMyShape* shape = m_currentShape;
    switch (m_mouseMode) {
    case MouseMode::Selecting:
    case MouseMode::RotateSelecting: {
        const TRect r = NormalizedRect(press, current);
        // The rectangle is one pixel wider and taller than NormalizedRect gives.
        canvas.Rectangle(r.Left, r.Top, r.Right + 1, r.Bottom + 1);
        break;
    }
    case MouseMode::Resizing:
        if (shape && !shape->Locked() && shape->ResizeEnable())
            shape->DrawResizeTrace(canvas, press, current);
        break;
    case MouseMode::Moving:
        // DragTrace switches move traces off; ForEachInTree with false decides which shapes of
        // each selected tree draw.
        if (DragTrace)
            for (TMyShape* s : m_selection)
                ForEachInTree(s, false, [&](TMyShape* t) {
                    if (!t->Locked())
                        t->DrawMoveTrace(canvas, press, current);
                });
        break;
    case MouseMode::MovingInfo:
        if (shape) {
            const TMyPoint anchor = shape->ZoomPoint(shape->InfoAnchor());
            // The mark sits at the mouse shifted by the anchor's offset from the press. Since
            // SelectingDown set the press on the anchor, that is the mouse point.
            shape->DrawInfoAnchorMark(canvas, Plus(ToMyPoint(current), anchor.X - press.x(), anchor.Y - press.y()));
        }
        break;
    case MouseMode::Rotating:
        if (shape) {
            TMyShape* top = TopGroupOf(shape);
            // The same centre and angle RotatingUp will use, zoomed. Shapes with members draw no
            // trace of their own; their members do.
            const TMyPoint centre = top->GetZoomedCenter();
            const double angle = shape->RotationAngle(ToMyPoint(press), ToMyPoint(current), centre, false);
            ForEachInTree(top, false, [&](TMyShape* t) {
                if (!t->Locked() && !t->HasMembers())
                    t->DrawRotateTrace(canvas, centre, angle);
            });
        }
        break;
    case MouseMode::DraggingWhole:
        for (TMyShape* s : WholeDragShapes())
            s->DrawMoveTrace(canvas, press, current);
        break;
    default: break;
    }
}

void TMyCAD::DrawOverlay(TCanvas& canvas)
{
    const bool drawing = m_mouseMode == MouseMode::Drawing && m_drawing;
    // Nothing is drawn between gestures unless a shape is being drawn.
    if (!drawing && !m_mouseIsDown)
        return;
    // The shape being drawn is painted in full under its trace.
    if (drawing)
        m_drawing->Draw(canvas);
    // Traces go over the picture as a white line under a dotted one, visible on any background.
    const bool marquee = m_mouseMode == MouseMode::Selecting || m_mouseMode == MouseMode::RotateSelecting;
    // The marquee's dotted colour is halfway between the pen colour's value and 16777215 as whole
    // numbers; a pen of 0 gives 8388607.
    const TColor dotted = marquee ? TColor((int64_t(ColorToRGB(m_pen.Color)) + 16777215) / 2) : clBlack;
    // Pass 0 draws solid white, and pass 1 draws the dotted line over it.
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass starts from a plain pen and a clear brush with no pattern, whatever the last
        // trace left on the canvas.
        canvas.GeometricPen.reset();
        canvas.Brush.Style = bsClear;
        canvas.Brush.Bitmap = QImage();
        canvas.Pen = TPen{pass == 0 ? clWhite : dotted, pmCopy, pass == 0 ? psSolid : psDot, 1};
        DrawTraces(canvas);
    }
}
