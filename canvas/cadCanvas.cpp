// Unit cad: the drawing canvas TMyCAD: shape list, layers, selection, undo records, page and zoom,
// painting and the rotated text of shapes.
#include "canvas/cad.h"

#include "platform/Dialogs.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <numbers>
#include <set>

namespace {
// TextOutRotated uses this to turn radians into degrees.
constexpr double kPi = std::numbers::pi;
// The most pixels a stretched background keeps as a scaled copy (64 MB at 4 bytes a pixel).
constexpr qint64 kMaxCachedBackground = 4096LL * 4096;

// Width and height of a standard page in millimetres.
struct PageSize {
    unsigned w, h;
};
// Standard sizes in millimetres, portrait, in the order of TPageStyle.
constexpr PageSize kPages[] = {{841, 1189}, {594, 841}, {420, 594}, {297, 420}, {210, 297},
                               {148, 210},  {353, 500}, {257, 364}, {182, 257}};
}  // namespace

// SetPageStyle sizes the widget first. AddLayer makes the new layer current, which AddShapeToList
// requires before it accepts any shape.
TMyCAD::TMyCAD(QWidget* parent) : QWidget(parent)
{
    SetPageStyle(A4);
    AddLayer(QStringLiteral("Layer0"), true);
    SetColorOfBackGround(clWhite);
    m_undoRedoSize = 10;
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

TMyCAD::~TMyCAD()
{
    // The raw pointers into the shape list are cleared before the owning list and the undo copies
    // are released.
    m_selection.clear();
    m_currentShape = m_childCandidate = m_clickThroughShape = m_hoveredShape = m_highlightShape = nullptr;
    m_drawing.reset();
    m_shapes.clear();
    m_undo.clear();
    m_layers.clear();
}

// A positive m_ppi overrides the screen's logical DPI.
double TMyCAD::PixelsPerInch() const { return m_ppi > 0 ? m_ppi : logicalDpiX(); }

// ---------------------------------------------------------------------------------------------------
// Shapes

int TMyCAD::AddShape(TMyCAD* owner, TDrawTool tool, const QString& name, const TArrMyPoint& points, double angle,
                     const QString& text)
{
    // The points are worked on as a copy and flipped to match XYMode. Under Mode1 with a height of
    // 600, a Y of 100 becomes 500.
    TArrMyPoint pts = points;
    for (TMyPoint& p : pts) {
        switch (XYMode) {
        case Mode1: p.Y = static_cast<float>(height() - p.Y); break;
        case Mode2:
            p.X = static_cast<float>(width() - p.X);
            p.Y = static_cast<float>(height() - p.Y);
            break;
        case Mode3: p.X = static_cast<float>(width() - p.X); break;
        default: break;
        }
    }
    // Three points on one line make a straight line instead of an arc.
    if (tool == SpElliArc && pts.size() >= 3) {
        // This is the cross product of p1-p0 and p2-p0; zero means the three points are collinear.
        // Only the first and last points are then kept.
        const double det = (double(pts[1].X) - pts[0].X) * (double(pts[2].Y) - pts[0].Y) -
                           (double(pts[1].Y) - pts[0].Y) * (double(pts[2].X) - pts[0].X);
        if (det == 0) {
            pts[1] = pts[2];
            pts.resize(2);
        }
    }
    // The class the drawing tool makes, but no link lines, link points or pictures, and a line for an
    // arc without three points.
    QString className;
    // Link lines, link points and images leave className empty, so the call returns -1.
    if (tool != SpLinkLine && tool != SpLinkPoint && tool != SpImage)
        className = tool == SpElliArc && pts.size() != 3 ? QStringLiteral("TMyLine") : ClassOfDrawingTool(tool);
    if (className.isEmpty())
        return -1;
    // Without an owner, the new shape belongs to this canvas.
    std::unique_ptr<TMyShape> shape = ShapeRegistry::Create(className, owner ? owner : this);
    if (!shape)
        return -1;
    if (tool == SpText)
        shape->SetInfo(text);
    for (const TMyPoint& p : pts)
        shape->AppendPoint(p);
    shape->ClearLinkPoints();
    // A polygon is closed by repeating its first point.
    if (className == QLatin1String("TMyPolygon") && !pts.empty())
        shape->AppendPoint(pts.front());
    // The link-line class gets its first point a second time through AddPoint rather than
    // AppendPoint.
    if (className == QLatin1String("TMyLineLinkLine") && !pts.empty())
        shape->AddPoint(ToPoint(pts.front()));
    shape->SetName(name);
    shape->SetLayerId(m_currentLayer);
    // The id is the counter's current value; AddShapeToList then increments it because keepId is
    // false.
    shape->SetId(m_nextShapeId);
    // The count before insertion equals the position push_back will give the shape.
    shape->SetListIndex(ShapeCount());
    // The centre is set before the angle, so the shape turns about its own centre; afterwards the
    // centre and the info anchor are set again from the turned points (the anchor below them).
    const auto placeCentreAndAnchor = [&shape] {
        const TMyPoint centre = shape->GetBoundsCorner(4);
        shape->SetRotationCenter(centre);
        shape->SetInfoAnchor(MakeMyPoint(centre.X, shape->GetBottomRight().Y + 10.0));
    };
    placeCentreAndAnchor();
    shape->SetAngle(static_cast<float>(angle));
    placeCentreAndAnchor();
    TMyShape* added = shape.get();
    // When the list refuses the shape, the unique_ptr is consumed and the shape destroyed, so
    // nothing stays behind.
    if (!AddShapeToList(std::move(shape), false, false))
        return -1;
    m_currentShape = added;
    if (OnShapeAdded) {
        TMyShape* s = added;
        // The callback receives the count after the shape was added.
        OnShapeAdded(s, ShapeCount());
    }
    // The undo record is made after insertion, so the copy holds the final points and list index.
    RecordUndoAction({added}, QStringLiteral("ACT_ADD"));
    ClearSelection();
    SelectShape(added);
    // Set again because ClearSelection, through DeselectShape, clears m_currentShape when it
    // pointed at this shape.
    m_currentShape = added;
    update();
    return added->Id();
}

bool TMyCAD::AddShapeToList(std::unique_ptr<TMyShape> shape, bool keepLayer, bool keepId)
{
    if (!shape)
        return false;
    // m_currentLayer is -1 after DeleteAllLayers, or after DeleteLayer removed the last layer.
    if (m_layers.empty() || m_currentLayer < 0) {
        // Refused; the program goes on.
        Dialogs::ShowMessage(QStringLiteral("Error!There is no Layer!"));
        return false;
    }
    if (!keepLayer)
        shape->SetLayerId(m_currentLayer);
    // With keepId, the caller's id is kept and the counter is left alone.
    if (!keepId)
        ++m_nextShapeId;
    m_shapes.push_back(std::move(shape));
    return true;
}

TMyShape* TMyCAD::FindShapeById(int id) const
{
    // Ids at or above the counter were never handed out by it, so the list is not searched for
    // them. Otherwise the first shape with that id wins.
    if (id < 0 || id >= m_nextShapeId)
        return nullptr;
    for (const auto& s : m_shapes)
        if (s->Id() == id)
            return s.get();
    return nullptr;
}

TMyShape* TMyCAD::FindShapeByName(const QString& name) const
{
    // The first shape with the name wins; names are not forced to be unique.
    for (const auto& s : m_shapes)
        if (s->Name() == name)
            return s.get();
    return nullptr;
}

TMyShape* TMyCAD::ShapeByIndex(int index) const
{
    return index >= 0 && index < ShapeCount() ? m_shapes[index].get() : nullptr;
}

int TMyCAD::IndexOfId(int id) const
{
    // The loop keeps overwriting found, so with duplicate ids the last index wins.
    int found = -1;
    for (int i = 0; i < ShapeCount(); ++i)
        if (m_shapes[i]->Id() == id)
            found = i;
    return found;
}

std::unique_ptr<TMyShape> TMyCAD::CreateShapeByClassName(const QString& className, TMyCAD* owner)
{
    static const QStringList known = {"TMyRectangle", "TMyLinkPoint", "TMyLineLinkLine", "TMyEllipse", "TMyLine",
                                      "TMyRuleLine",  "TMyPolyLine",  "TMyPolygon",      "TMyPolyBezier", "TMyText",
                                      "TMyImage",     "TMyElliArc",   "TMyLinkLine",     "TMyCombine", "TMyGroup"};
    // Names outside this list return nullptr even if the registry could build them.
    if (!known.contains(className))
        return nullptr;
    return ShapeRegistry::Create(className, owner ? owner : this);
}

TMyBounds TMyCAD::GetShapesBounds(const std::vector<TMyShape*>& shapes) const
{
    TArrMyPoint all;
    // Null entries are skipped. Only each shape's own points count, not those of its group
    // members.
    for (TMyShape* s : shapes)
        if (s)
            all.insert(all.end(), s->Points().begin(), s->Points().end());
    return MyPointsBounds(all);
}

TMyBounds TMyCAD::GetZoomedShapesBounds(const std::vector<TMyShape*>& shapes) const
{
    TMyBounds b = GetShapesBounds(shapes);
    const float z = static_cast<float>(m_zoom);
    // Each edge is multiplied by the zoom; a box from 10 to 20 at zoom 2 becomes 20 to 40.
    return TMyBounds{b.Left * z, b.Top * z, b.Right * z, b.Bottom * z};
}

std::vector<TMyShape*> TMyCAD::ShapesOfLayer(int layerId) const
{
    std::vector<TMyShape*> result;
    // Without a current layer the result is empty, whichever layer was asked for.
    if (m_currentLayer == -1)
        return result;
    for (const auto& s : m_shapes)
        if (s->LayerId() == layerId && !s->IsGroupMember())
            result.push_back(s.get());
    return result;
}

TMyShape* TMyCAD::TopGroupOf(TMyShape* shape) const
{
    // Bounded: a damaged chain of group indices (out of range or circular) ends the walk.
    for (int steps = 0; shape && shape->IsGroupMember() && steps < ShapeCount(); ++steps) {
        // Each step climbs to the shape named by the group index; ShapeByIndex gives null for an
        // index out of range.
        TMyShape* group = ShapeByIndex(shape->GroupIndex());
        if (!group || group == shape)
            break;
        shape = group;
    }
    return shape;
}

namespace {
// Visits a shape's group tree once per shape, members resolved through the canvas's list.
void VisitTree(const TMyCAD& cad, TMyShape* shape, std::set<TMyShape*>& seen, bool membersFirst,
               const std::function<void(TMyShape*)>& f)
{
    // Every shape is visited at most once per walk, so circular member lists stop here.
    if (!shape || !seen.insert(shape).second)
        return;
    // membersFirst picks post-order, where members come before their group; otherwise the group
    // comes first.
    if (!membersFirst)
        f(shape);
    for (uint32_t index : shape->Members())
        VisitTree(cad, cad.ShapeByIndex(int(index)), seen, membersFirst, f);
    if (membersFirst)
        f(shape);
}
}  // namespace

void TMyCAD::ForEachInTree(TMyShape* shape, bool membersFirst, const std::function<void(TMyShape*)>& f) const
{
    // Each call starts with an empty visited set.
    std::set<TMyShape*> seen;
    VisitTree(*this, shape, seen, membersFirst, f);
}

void TMyCAD::SetLockedTree(TMyShape* shape, bool locked)
{
    ForEachInTree(shape, true, [locked](TMyShape* s) { s->SetLockedField(locked); });
}

void TMyCAD::FlipSelection(TMyShape* shape, bool horizontal)
{
    if (!shape || shape->IsLinkLine())
        return;
    // The undo copy is taken before anything is flipped.
    RecordUndoAction({shape}, QStringLiteral("ACT_CHANGE"));
    ForEachInTree(shape, true, [horizontal](TMyShape* s) {
        // A locked shape is skipped, but the walk still reaches its members.
        if (s->Locked())
            return;
        if (horizontal)
            s->FlipHorz();
        else
            s->FlipVert();
    });
    // Links attached to the tree are rerouted after it was flipped.
    RerouteLinks(shape);
    update();
}

void TMyCAD::RotateShapeTree(TMyShape* shape, TMyPoint centre, float angle)
{
    // The group is turned before its members, all about the same centre.
    ForEachInTree(shape, false, [&](TMyShape* s) {
        if (!s->Locked())
            s->RotateAround(centre, angle);
    });
}

void TMyCAD::CollectForDeletion(TMyShape* shape, std::vector<TMyShape*>& collected, std::set<TMyShape*>& seen)
{
    // Each shape once, marked before its members are visited: a member list that leads back to a
    // shape already on the way (two groups naming each other) ends there.
    if (!shape || !seen.insert(shape).second)
        return;
    // The loop iterates a copy of the member list, so changes made during the recursion leave it
    // intact.
    for (uint32_t index : TMyShapeNo(shape->Members())) {
        TMyShape* member = ShapeByIndex(int(index));
        if (!member || seen.count(member))
            continue;
        if (member->Locked()) {
            // A locked member stays with everything it holds, as a shape of its own.
            member->SetGroupIndex(-1);
            continue;
        }
        CollectForDeletion(member, collected, seen);
    }
    // Every other shape frees link ends pointing at this shape's list index.
    const int k = shape->ListIndex();
    for (const auto& other : m_shapes)
        if (other.get() != shape)
            other->FreeEndsAt(k);
    if (shape->IsLinkLine()) {
        // A link line is detached from the shapes at both of its ends.
        const auto [start, end] = shape->LinkEndShapes();
        for (int e : {start, end})
            if (TMyShape* s = ShapeByIndex(e))
                s->DetachLinkLine(k);
    }
    // Members are pushed before their group, so the collected list is post-order.
    collected.push_back(shape);
}

void TMyCAD::RepairGroups()
{
    const int n = ShapeCount();
    // A list index is the position in the list.
    for (int i = 0; i < n; ++i)
        m_shapes[i]->SetListIndex(i);
    // Member lists keep the shapes of the list, each once, never the group itself.
    for (int i = 0; i < n; ++i) {
        TMyShapeNo& members = m_shapes[i]->MembersRef();
        TMyShapeNo kept;
        for (uint32_t index : members)
            if (int64_t(index) < n && int64_t(index) != i && std::find(kept.begin(), kept.end(), index) == kept.end())
                kept.push_back(index);
        members = kept;
    }
    // A member list that leads back to a shape above it closes a circle: that entry goes. Every shape
    // is walked from once, depth first; a shape on the current path is "open".
    std::vector<uint8_t> state(size_t(n), 0);   // 0 not seen, 1 open, 2 done
    const std::function<void(int)> walk = [&](int i) {
        state[i] = 1;
        TMyShapeNo& members = m_shapes[i]->MembersRef();
        for (size_t m = 0; m < members.size();) {
            const int j = int(members[m]);
            if (state[j] == 1) {
                // The entry is erased without advancing m, so the next member slides into place
                // and is checked next.
                members.erase(members.begin() + m);
                continue;
            }
            if (state[j] == 0)
                walk(j);
            ++m;
        }
        state[i] = 2;
    };
    for (int i = 0; i < n; ++i)
        if (state[i] == 0)
            walk(i);
    // A shape belongs to one group, the first that holds it, and its group index names that group.
    std::vector<int> holder(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        TMyShapeNo& members = m_shapes[i]->MembersRef();
        for (size_t m = 0; m < members.size();) {
            // Groups are scanned in list order. If shapes 2 and 5 both hold 7, shape 5 loses the
            // entry and shape 7 gets group index 2.
            if (holder[members[m]] >= 0) {
                members.erase(members.begin() + m);
                continue;
            }
            holder[members[m]] = i;
            ++m;
        }
    }
    // A shape no group holds gets -1.
    for (int i = 0; i < n; ++i)
        m_shapes[i]->SetGroupIndex(holder[i]);
}

void TMyCAD::RemoveShapeAt(int k)
{
    // Drops k and moves higher indices down by one, so with k = 3 the list {1, 3, 5} becomes {1,
    // 4}.
    const auto shiftList = [k](TMyShapeNo& list) {
        TMyShapeNo kept;
        for (uint32_t v : list) {
            if (int64_t(v) == k)
                continue;
            kept.push_back(int64_t(v) > k ? v - 1 : v);
        }
        list = kept;
    };
    for (int i = 0; i < ShapeCount(); ++i) {
        if (i == k)
            continue;
        TMyShape* s = m_shapes[i].get();
        // A shape whose group is being removed becomes a shape of its own.
        if (s->GroupIndex() == k)
            s->SetGroupIndex(-1);
        else if (s->GroupIndex() > k)
            s->SetGroupIndex(s->GroupIndex() - 1);
        shiftList(s->MembersRef());
        shiftList(s->LinkLinesRef());
        s->ShiftEndsAbove(k);
    }
    // Raw pointers to the shape are cleared before erase destroys it.
    TMyShape* removed = m_shapes[k].get();
    if (m_hoveredShape == removed)
        m_hoveredShape = nullptr;
    if (m_highlightShape == removed) {
        m_highlightShape = nullptr;
        m_highlightIndex = -1;
    }
    if (m_clickThroughShape == removed)
        m_clickThroughShape = nullptr;
    DeselectShape(removed);
    m_shapes.erase(m_shapes.begin() + k);
    // Shapes after k moved up one place, so their list indices are renumbered from k.
    for (int i = k; i < ShapeCount(); ++i)
        m_shapes[i]->SetListIndex(i);
    // Undo copies shift their link-line lists the same way, so they keep naming the same shapes.
    for (TSavedShape& r : m_undo)
        if (r.Shape)
            shiftList(r.Shape->LinkLinesRef());
}

bool TMyCAD::DeleteShape(int id, bool recordUndo)
{
    const int index = IndexOfId(id);
    if (index < 0)
        return false;
    TMyShape* shape = m_shapes[index].get();
    // A locked top shape is refused as a whole, and nothing is recorded.
    if (shape->Locked())
        return false;
    if (OnShapeDeleted)
        OnShapeDeleted(shape);
    // The undo copies are taken while the whole tree is still in the list.
    if (recordUndo)
        RecordUndoAction({shape}, QStringLiteral("ACT_DELETE"));
    std::vector<TMyShape*> collected;
    std::set<TMyShape*> seen;
    // The collected list holds members before their groups and leaves locked members out.
    CollectForDeletion(shape, collected, seen);
    // Removed by identity: ids read from a stream need not be unique.
    for (TMyShape* s : collected) {
        // Each removal renumbers the list, so every shape is looked up again by pointer.
        const auto it = std::find_if(m_shapes.begin(), m_shapes.end(), [s](const auto& p) { return p.get() == s; });
        if (it != m_shapes.end())
            RemoveShapeAt(int(it - m_shapes.begin()));
    }
    // The selection is emptied and the current shape and child candidate are dropped, even when
    // they were not deleted.
    ClearSelection();
    m_currentShape = m_childCandidate = nullptr;
    update();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Selection

void TMyCAD::SelectShape(TMyShape* shape)
{
    if (!shape)
        return;
    // Clicking a member selects its topmost group instead.
    if (shape->IsGroupMember())
        shape = TopGroupOf(shape);
    // A shape already selected is not added twice.
    if (std::find(m_selection.begin(), m_selection.end(), shape) == m_selection.end())
        m_selection.push_back(shape);
}

void TMyCAD::DeselectShape(TMyShape* shape)
{
    const auto it = std::find(m_selection.begin(), m_selection.end(), shape);
    if (it != m_selection.end())
        m_selection.erase(it);
    // Deselecting also drops the shape as current shape and child candidate.
    if (m_currentShape == shape)
        m_currentShape = nullptr;
    if (m_childCandidate == shape)
        m_childCandidate = nullptr;
}

void TMyCAD::ClearSelection()
{
    // The front is taken each time because DeselectShape erases it from the vector.
    while (!m_selection.empty())
        DeselectShape(m_selection.front());
}

int TMyCAD::IndexInSelection(TMyShape* shape) const
{
    int found = -1;
    // The last match wins, though SelectShape keeps entries unique.
    for (int i = 0; i < SelectedCount(); ++i)
        if (m_selection[i] == shape)
            found = i;
    return found;
}

// ---------------------------------------------------------------------------------------------------
// Layers

int TMyCAD::AddLayer(const QString& name, bool visible)
{
    // A duplicate name returns -1 and changes nothing.
    for (const LayerRec& l : m_layers)
        if (l.Name == name)
            return -1;
    const int id = m_nextLayerId;
    m_layers.push_back({name, id, visible});
    // The new layer becomes current. The callback runs before the counter moves on.
    m_currentLayer = id;
    if (OnNewLayer)
        OnNewLayer(id, name, visible);
    ++m_nextLayerId;
    return id;
}

bool TMyCAD::DeleteLayer(int id)
{
    // The selection is cleared even when the id names no layer.
    ClearSelection();
    m_currentShape = nullptr;
    const int index = LayerIndexById(id);
    if (index < 0)
        return false;
    std::vector<int> ids;
    // Only top-level shapes are listed, since members go with their group. Ids are gathered first
    // because deletion reshapes the list.
    for (const auto& s : m_shapes)
        if (s->LayerId() == id && !s->IsGroupMember())
            ids.push_back(s->Id());
    bool result = true;
    for (int shapeId : ids) {
        // Unlocked with everything it holds: a locked member would otherwise outlive its layer.
        if (TMyShape* s = FindShapeById(shapeId))
            SetLockedTree(s, false);
        // result holds only the outcome of the last deletion; a layer with no shapes keeps true.
        result = DeleteShape(shapeId, true);
    }
    // The layer goes only when result is true. The first remaining layer, if any, becomes current,
    // and -1 otherwise.
    if (result) {
        const LayerRec layer = m_layers[index];
        m_layers.erase(m_layers.begin() + index);
        if (OnDeleteLayer)
            OnDeleteLayer(layer.Id, layer.Name, layer.Visible);
        m_currentLayer = m_layers.empty() ? -1 : m_layers.front().Id;
    }
    update();
    return result;
}

bool TMyCAD::DeleteAllLayers()
{
    std::vector<int> ids;
    for (const LayerRec& l : m_layers)
        ids.push_back(l.Id);
    // With no layers this returns false. Otherwise it carries the last DeleteLayer's result, and
    // only a true result resets the layer counter.
    bool result = false;
    for (int id : ids)
        result = DeleteLayer(id);
    if (result) {
        m_currentLayer = -1;
        m_nextLayerId = 0;
    }
    return result;
}

int TMyCAD::LayerIndexById(int id) const
{
    // The last layer with the id wins.
    int found = -1;
    for (int i = 0; i < LayerCount(); ++i)
        if (m_layers[i].Id == id)
            found = i;
    return found;
}

bool TMyCAD::IsLayerVisible(int id) const
{
    const int i = LayerIndexById(id);
    // An unknown layer id counts as not visible.
    return i >= 0 && m_layers[i].Visible;
}

// ---------------------------------------------------------------------------------------------------
// Undo records

void TMyCAD::SaveForUndo(TMyShape* shape, int actionNo, const QString& action, bool withMembers)
{
    ForEachInTree(shape, false, [&](TMyShape* s) {
        // Without withMembers only the given shape is copied, though the walk still passes its
        // members.
        if (!withMembers && s != shape)
            return;
        std::unique_ptr<TMyShape> copy = ShapeRegistry::Create(s->ClassName(), this);
        if (!copy)
            return;
        copy->CopyShape(*s);
        // The copy's link-line list is emptied, and the name is cut to 255 characters.
        copy->LinkLinesRef().clear();
        m_undo.push_back(TSavedShape{actionNo, s->Name().left(255), std::move(copy), action});
    });
}

void TMyCAD::RecordUndoAction(const std::vector<TMyShape*>& shapes, const QString& action)
{
    // An undo size of 0 records nothing.
    if (m_undoRedoSize == 0)
        return;
    const auto last = [this] { return m_undo.empty() ? -1 : m_undo.back().ActionNo; };
    // The oldest actions go until one more fits, also after the size was lowered.
    while (!m_undo.empty() && last() >= m_undoRedoSize - 1) {
        const int oldest = m_undo.front().ActionNo;
        m_undo.erase(std::remove_if(m_undo.begin(), m_undo.end(),
                                    [oldest](const TSavedShape& r) { return r.ActionNo == oldest; }),
                     m_undo.end());
        for (TSavedShape& r : m_undo)
            --r.ActionNo;
    }
    // The new action number is one past the last, or 0 when there are no records.
    const int actionNo = last() + 1;
    if (action == QLatin1String("ACT_DELETE") || action == QLatin1String("ACT_CHANGE")) {
        // Shapes are saved in reverse order. Delete and change save whole trees; add saves only
        // the shapes themselves.
        for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
            if (*it)
                SaveForUndo(*it, actionNo, action, true);
    } else if (action == QLatin1String("ACT_ADD")) {
        for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
            if (*it)
                SaveForUndo(*it, actionNo, action, false);
    } else if (action == QLatin1String("ACT_GROUP") || action == QLatin1String("ACT_BRINGTOFRONT") ||
               action == QLatin1String("ACT_BRINGTOFRONTBYSTEP") || action == QLatin1String("ACT_SENDTOBACK") ||
               action == QLatin1String("ACT_SENDTOBACKBYSTEP")) {
        // These actions save only the first shape.
        if (!shapes.empty() && shapes.front())
            SaveForUndo(shapes.front(), actionNo, action, false);
    } else if (action == QLatin1String("ACT_UNGROUP")) {
        // Ungroup saves each member of the first shape, which is then still a group.
        if (!shapes.empty() && shapes.front())
            for (uint32_t index : shapes.front()->Members())
                if (TMyShape* member = ShapeByIndex(int(index)))
                    SaveForUndo(member, actionNo, action, false);
    }
}

void TMyCAD::SetUndoRedoSize(uint8_t v)
{
    // Lowering the size trims nothing here; the next RecordUndoAction drops the surplus. A size of
    // 0 clears at once.
    if (v == m_undoRedoSize)
        return;
    m_undoRedoSize = v;
    if (v == 0)
        ClearUndoRecords();
}

// ---------------------------------------------------------------------------------------------------
// Page and zoom

void TMyCAD::ApplySizeFromPage()
{
    // f is pixels per millimetre. An A4 width of 210 at 96 DPI and zoom 1 gives about 793.7 before
    // Rnd.
    const double f = m_zoom * PixelsPerInch() / 25.4;
    const int h = Rnd(m_pageHeight * f), w = Rnd(m_pageWidth * f);
    // m_updating and m_ownSize stop resizeEvent from working the page back out of the size just
    // set.
    m_updating = true;
    m_ownSize = QSize(std::max(0, w), std::max(0, h));
    resize(m_ownSize);
    m_updating = false;
}

void TMyCAD::PageFromSize()
{
    // This is the inverse of ApplySizeFromPage; afterwards the page style is matched against the
    // new millimetres.
    const double f = 25.4 / (PixelsPerInch() * m_zoom);
    m_pageHeight = static_cast<unsigned>(std::max(0, Rnd(height() * f)));
    m_pageWidth = static_cast<unsigned>(std::max(0, Rnd(width() * f)));
    m_pageStyle = MatchingStyle();
}

TPageStyle TMyCAD::MatchingStyle() const
{
    for (int s = A0; s < CustomerPage; ++s) {
        // Sizes are swapped for landscape and must match exactly; this relies on kPages following
        // the TPageStyle order from A0.
        unsigned w = kPages[s].w, h = kPages[s].h;
        if (m_pageOrientation == poLandscape)
            std::swap(w, h);
        if (w == m_pageWidth && h == m_pageHeight)
            return static_cast<TPageStyle>(s);
    }
    return CustomerPage;
}

void TMyCAD::SetPageStyle(TPageStyle s)
{
    m_pageStyle = s;
    // A custom page keeps its width, height and widget size.
    if (s == CustomerPage)
        return;
    m_pageWidth = kPages[s].w;
    m_pageHeight = kPages[s].h;
    if (m_pageOrientation == poLandscape)
        std::swap(m_pageWidth, m_pageHeight);
    ApplySizeFromPage();
}

void TMyCAD::SetPageOrientation(TPrinterOrientation o)
{
    if (o == m_pageOrientation)
        return;
    m_pageOrientation = o;
    // Re-applying the style swaps the sides. For a custom page SetPageStyle returns early, so the
    // sides stay.
    SetPageStyle(m_pageStyle);
}

void TMyCAD::SetPageWidth(unsigned v)
{
    m_pageWidth = v;
    // The widget is resized only when the new sides form a standard page. For example, a width of
    // 297 with a height of 420 in portrait becomes A3.
    m_pageStyle = MatchingStyle();
    if (m_pageStyle != CustomerPage)
        ApplySizeFromPage();
}

void TMyCAD::SetPageHeight(unsigned v)
{
    m_pageHeight = v;
    m_pageStyle = MatchingStyle();
    if (m_pageStyle != CustomerPage)
        ApplySizeFromPage();
}

void TMyCAD::SetZoom(double z)
{
    // The test also rejects NaN, which fails any comparison.
    if (!(z > 0))
        return;
    z = std::clamp(z, kMinZoom, kMaxZoom);
    if (z == m_zoom)
        return;
    m_zoom = z;
    ApplySizeFromPage();
    update();
}

void TMyCAD::SetControlSize(int width, int height)
{
    // m_ownSize is set before resize, so resizeEvent ignores this size; the page then follows the
    // size unless an update is running.
    m_ownSize = QSize(width, height);
    resize(m_ownSize);
    if (!m_updating)
        PageFromSize();
}

void TMyCAD::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Sizes the canvas gave itself (or was given through SetControlSize) are accounted for already.
    if (m_updating || event->size() == m_ownSize)
        return;
    m_ownSize = event->size();
    PageFromSize();
}

// ---------------------------------------------------------------------------------------------------
// Properties

void TMyCAD::SetBkBitmap(const QImage& image)
{
    // The picture is kept as RGB888, and the scaled cache is dropped so the next paint rebuilds
    // it.
    m_bkBitmap = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB888);
    m_bkCache = QPixmap();
    update();
}

void TMyCAD::SetBkBitmapMode(TBkBitmapMode m)
{
    m_bkBitmapMode = m;
    m_bkCache = QPixmap();
    update();
}

void TMyCAD::SetColorOfBackGround(TColor c)
{
    if (c == m_colorOfBackGround)
        return;
    m_colorOfBackGround = c;
    update();
}

void TMyCAD::SetColorOfHot(TColor c)
{
    m_colorOfHot = c;
    SetHotPointColor(c);
    update();
}

void TMyCAD::SetGridOperation(const TGridObject& g)
{
    m_grid = g;
    update();
}

void TMyCAD::SetOperateAllLayer(bool v)
{
    if (v == m_operateAllLayer)
        return;
    m_operateAllLayer = v;
    // Switching between one layer and all layers empties the selection.
    ClearSelection();
    update();
}

void TMyCAD::SetSnapPixels(int v)
{
    // The snap distance must be below both grid steps; other values are ignored.
    if (v >= 0 && v < m_grid.GridWidth && v < m_grid.GridHeight)
        m_snapPixels = static_cast<uint8_t>(v);
}

void TMyCAD::SetShapeTool(TDrawTool tool)
{
    // A shape under construction is given up; it never was in the list.
    if (m_drawing) {
        if (m_currentShape == m_drawing.get())
            m_currentShape = nullptr;
        // Link ends the unfinished shape held on other shapes are released before it is destroyed.
        ReleaseLinkEnds(m_drawing->LinkEndShapes(), m_drawing->ListIndex());
        m_drawing.reset();
    }
    m_shapeTool = tool;
    switch (tool) {
    case SpClose: m_mouseMode = MouseMode::None; break;
    case SpSelecting: m_mouseMode = MouseMode::Selecting; break;
    case SpRotateSelecting: m_mouseMode = MouseMode::RotateSelecting; break;
    case SpPolylinePolygonPointRemoving: m_mouseMode = MouseMode::RemovingPoints; break;
    case SpPolylinePolygonPointAdding: m_mouseMode = MouseMode::AddingPoints; break;
    case SpDragWhole: m_mouseMode = MouseMode::DraggingWhole; break;
    case SpBrowse: m_mouseMode = MouseMode::Browsing; break;
    default:
        // Any drawing tool drops the current shape and clears the link-point highlight.
        m_mouseMode = MouseMode::Drawing;
        m_currentShape = nullptr;
        SetHighlight(nullptr, -1);
        break;
    }
    update();
}

void TMyCAD::SetHighlight(TMyShape* shape, int index)
{
    m_highlightShape = shape;
    // Without a shape the index is always -1.
    m_highlightIndex = shape ? index : -1;
    update();
}

QPoint TMyCAD::ConvertXY(QPoint p) const
{
    // These are the same flips AddShape applies to incoming points.
    switch (XYMode) {
    case Mode1: return QPoint(p.x(), height() - p.y());
    case Mode2: return QPoint(width() - p.x(), height() - p.y());
    case Mode3: return QPoint(width() - p.x(), p.y());
    default: return p;
    }
}

// ---------------------------------------------------------------------------------------------------
// Rotated text

QFont TMyCAD::MakeFont(TMyShape* shape, TCanvas& canvas, const TFont& font, double scale)
{
    QFont f(font.Name);
    const bool printer = canvas.IsPrinter();
    // The printer ignores the scale.
    const double s = printer ? 1.0 : scale;
    if (shape && shape->LogUse()) {
        // A shape with LogUse sets a pixel height from LogHeight; otherwise the font's point size
        // is used. Both are at least 1 and never negative.
        f.setPixelSize(std::max(1, std::abs(Rnd(shape->LogHeight() * s))));
    } else {
        f.setPointSize(std::max(1, std::abs(Rnd(font.Size * s))));
    }
    f.setItalic(font.Style & fsItalic);
    f.setUnderline(font.Style & fsUnderline);
    f.setStrikeOut(font.Style & fsStrikeOut);
    f.setWeight((font.Style & fsBold) ? QFont::Bold : QFont::Normal);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

void TMyCAD::TextOutRotated(TMyShape* shape, TCanvas& canvas, int x, int y, const QString& text, const TFont& font,
                            double angle, double scale)
{
    QPainter& p = canvas.Painter();
    const QFont f = MakeFont(shape, canvas, font, scale);
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setFont(f);
    p.setPen(ToQColor(font.Color));
    // Translating before rotating turns the text about (x, y).
    p.translate(x, y);
    // The escapement turns counter-clockwise for positive values; the angle is clockwise on the screen.
    p.rotate(Rnd(angle * 180 / kPi * 10) / 10.0);
    // The ascent as y makes (x, y) the top-left of the text rather than its baseline.
    p.drawText(0, QFontMetrics(f).ascent(), text);
    p.restore();
}

// The angle is ignored: the size returned is the unrotated width and line height.
QSize TMyCAD::TextExtentRotated(TMyShape* shape, TCanvas& canvas, const QString& text, const TFont& font, double,
                                double scale)
{
    const QFontMetrics fm(MakeFont(shape, canvas, font, scale));
    return QSize(fm.horizontalAdvance(text), fm.height());
}

// ---------------------------------------------------------------------------------------------------
// Painting

std::vector<int> TMyCAD::GridLines(double step, int from, int to)
{
    std::vector<int> lines;
    // A step of zero, below zero or NaN gives no lines.
    if (!(step > 0))
        return lines;
    // Every line whose rounded place lies within from .. to: a line just outside the range in exact
    // terms may round into it (and an area painted alone must show what a whole paint shows there).
    for (double k = std::ceil((from - 0.5) / step); k * step <= to + 0.5; k += 1) {
        const int at = Rnd(k * step);
        if (at >= from && at <= to)
            lines.push_back(at);
    }
    return lines;
}

void TMyCAD::DrawBackground(QPainter& painter)
{
    if (m_bkBitmap.isNull())
        return;
    const int w = width(), h = height();
    // Only Stretch scales the picture to the widget; the other modes use its own size.
    const QSize want = m_bkBitmapMode == Stretch ? QSize(w, h) : m_bkBitmap.size();
    // A widget of 5000 by 4000 is 20 million pixels, above the cap of about 16.8 million.
    if (m_bkBitmapMode == Stretch && qint64(w) * h > kMaxCachedBackground) {
        // A large zoom would make a scaled copy of gigabytes: only the part painted is scaled, from the
        // picture itself (the painter's clip bounds the work).
        m_bkCache = QPixmap();
        painter.drawImage(QRect(0, 0, w, h), m_bkBitmap);
        return;
    }
    // The cache is rebuilt when the wanted size changes; the picture and mode setters empty it.
    if (m_bkCache.isNull() || m_bkCacheSize != want) {
        // The scaled picture is made once per size and zoom, not per paint.
        m_bkCache = QPixmap::fromImage(m_bkBitmapMode == Stretch
                                           ? m_bkBitmap.scaled(want, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                           : m_bkBitmap);
        m_bkCacheSize = want;
    }
    const int bw = m_bkBitmap.width(), bh = m_bkBitmap.height();
    switch (m_bkBitmapMode) {
    case LeftTop: painter.drawPixmap(0, 0, m_bkCache); break;
    // A picture larger than the widget gets negative offsets and is cut evenly on both sides.
    case Center: painter.drawPixmap((w - bw) / 2, (h - bh) / 2, m_bkCache); break;
    case Stretch: painter.drawPixmap(0, 0, m_bkCache); break;
    case Tiled:
        if (bw > 0 && bh > 0)
            painter.drawTiledPixmap(QRect(0, 0, (w / bw + 1) * bw, (h / bh + 1) * bh), m_bkCache);
        break;
    }
}

void TMyCAD::DrawGrid(QPainter& painter, const QRect& clip)
{
    const TGridObject& g = m_grid;
    // A zero step, a hidden grid or no grid type paints nothing.
    if (g.GridType == gNone || g.GridWidth == 0 || g.GridHeight == 0 || !g.GridShow)
        return;
    const int ps = g.GridPenSize;
    // Widening the range by the pen size keeps lines just outside the clip whose width reaches
    // into it.
    const std::vector<int> xs = GridLines(g.GridWidth, clip.left() - ps, clip.right() + ps);
    const std::vector<int> ys = GridLines(g.GridHeight, clip.top() - ps, clip.bottom() + ps);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QColor colour = ToQColor(g.GridColor);
    if (g.GridType == gLine) {
        // Whole pixels, across the whole clip: a line drawn with a pen would leave out its last pixel
        // (flat cap), and a wide one would round its sides by where it starts, so an area painted
        // alone would not show what a whole paint shows there.
        const int w = std::max(1, ps);
        for (int x : xs)
            painter.fillRect(QRect(x - w / 2, clip.top(), w, clip.height()), colour);
        for (int y : ys)
            painter.fillRect(QRect(clip.left(), y - w / 2, clip.width(), w), colour);
    } else {
        for (int x : xs)
            for (int y : ys)
                painter.fillRect(QRect(QPoint(x - ps, y - ps), QPoint(x + ps - 1, y + ps - 1)), colour);
    }
    painter.restore();
}

bool TMyCAD::ShapeInClip(TCanvas& canvas, TMyShape* shape, const QRect& clip)
{
    // What the shape and its members really paint (arrow heads, an arc's bulge, labels, texts wider
    // than their box); compared in floating point, so a box far outside the integer range is simply
    // outside the clip.
    QRectF box;
    ForEachInTree(shape, false, [&](TMyShape* s) {
        const QRectF b = s->PaintedBounds(canvas);
        if (!b.isNull())
            box = box.isNull() ? b : box.united(b);
    });
    // A tree that paints nothing is never drawn.
    if (box.isNull())
        return false;
    // The one-pixel margin keeps shapes that only touch the clip edge.
    return box.left() <= clip.right() + 1 && box.right() >= clip.left() - 1 && box.top() <= clip.bottom() + 1 &&
           box.bottom() >= clip.top() - 1;
}

void TMyCAD::DrawShapeTree(TCanvas& canvas, TMyShape* shape, std::vector<bool>& drawn)
{
    const int i = shape->ListIndex();
    // Marking by list index draws each shape once, even when it is reached twice.
    if (i < 0 || i >= int(drawn.size()) || drawn[i])
        return;
    drawn[i] = true;
    // Members are drawn before their group, so the group paints over them. Members of a hidden
    // group are still drawn.
    for (uint32_t index : shape->Members())
        if (TMyShape* member = ShapeByIndex(int(index)))
            DrawShapeTree(canvas, member, drawn);
    if (shape->Visible())
        shape->Draw(canvas);
}

void TMyCAD::DrawTextTree(TCanvas& canvas, TMyShape* shape, std::vector<bool>& drawn)
{
    const int i = shape->ListIndex();
    if (i < 0 || i >= int(drawn.size()) || drawn[i])
        return;
    drawn[i] = true;
    // Unlike shapes, a group's text comes before its members' texts.
    if (shape->Visible())
        shape->DrawTextLayer(canvas);
    for (uint32_t index : shape->Members())
        if (TMyShape* member = ShapeByIndex(int(index)))
            DrawTextTree(canvas, member, drawn);
}

void TMyCAD::PaintTo(QPainter& painter, const QRect& clip)
{
    painter.save();
    // Nothing outside the clip is touched. Paint order is background colour, picture, grid,
    // shapes, texts, highlight, hot points and overlay.
    painter.setClipRect(clip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(clip, ToQColor(m_colorOfBackGround));
    DrawBackground(painter);
    DrawGrid(painter, clip);

    TCanvas canvas(painter);
    std::vector<TMyShape*> toDraw;
    // Only top-level shapes on visible layers that reach the clip are drawn; members come with
    // their groups.
    for (const auto& s : m_shapes)
        if (!s->IsGroupMember() && IsLayerVisible(s->LayerId()) && ShapeInClip(canvas, s.get(), clip))
            toDraw.push_back(s.get());
    // All shapes first, then the texts and link points of all of them, so that no later shape hides
    // the text of an earlier one.
    canvas.DeferShapeText = true;
    std::vector<bool> drawn(m_shapes.size(), false);
    for (TMyShape* s : toDraw)
        DrawShapeTree(canvas, s, drawn);
    std::vector<bool> texts(m_shapes.size(), false);
    for (TMyShape* s : toDraw)
        DrawTextTree(canvas, s, texts);
    canvas.DeferShapeText = false;
    // The highlighted link point is drawn over all shapes and texts.
    if (m_highlightShape && m_highlightIndex >= 0)
        m_highlightShape->DrawLinkPointHighlight(canvas, m_highlightShape->GetZoomedLinkPoint(m_highlightIndex));

    if (HotShow) {
        // A child candidate shows its own hot points in place of those of the selection.
        if (m_childCandidate) {
            if (m_childCandidate->Visible())
                m_childCandidate->DrawHotPoints(canvas);
        } else {
            for (TMyShape* s : m_selection)
                if (IsLayerVisible(s->LayerId()) && s->Visible())
                    s->DrawHotPoints(canvas);
        }
    }
    DrawOverlay(canvas);
    painter.restore();
}

void TMyCAD::paintEvent(QPaintEvent* event)
{
    // A paint that arrives while m_updating is set is dropped.
    if (m_updating)
        return;
    m_updating = true;
    QPainter painter(this);
    PaintTo(painter, event->rect());
    painter.end();
    // The callback runs after the painter has ended.
    if (OnPaint)
        OnPaint(this);
    m_updating = false;
}

void TMyCAD::enterEvent(QEnterEvent* event)
{
    // The base handler runs before the callback.
    QWidget::enterEvent(event);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TMyCAD::leaveEvent(QEvent* event)
{
    // The base handler runs before the callback.
    QWidget::leaveEvent(event);
    if (OnMouseLeave)
        OnMouseLeave(this);
}
