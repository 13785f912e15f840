// The drawing canvas: shape list, ids, layers, groups and deletion, undo records, page and zoom,
// the class registry, and painting offscreen.
#include "canvas/cad.h"

#include "tests/support/ScriptedDialogs.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {
TMyPoint P(double x, double y) { return MakeMyPoint(x, y); }

class CadCanvas : public ::testing::Test {
protected:
    void SetUp() override { cad.SetPixelsPerInch(96); }
    int AddLine(const QString& name, TMyPoint a, TMyPoint b)
    {
        return cad.AddShape(&cad, SpLine, name, {a, b}, 0, QString());
    }
    // Three lines, the first the group of the other two.
    void MakeGroup()
    {
        AddLine("G", P(0, 0), P(100, 100));
        AddLine("A", P(10, 10), P(20, 10));
        AddLine("B", P(30, 30), P(40, 30));
        cad.ShapeByIndex(0)->MembersRef() = {1, 2};
        cad.ShapeByIndex(1)->SetGroupIndex(0);
        cad.ShapeByIndex(2)->SetGroupIndex(0);
    }
    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < cad.ShapeCount(); ++i)
            names << cad.ShapeByIndex(i)->Name();
        return names;
    }
    QImage Render(const QRect& clip)
    {
        QImage img(cad.size(), QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter painter(&img);
        cad.PaintTo(painter, clip);
        return img;
    }
    TMyCAD cad;
};

// A class that arrives later and is known only through the registry.
class LaterShape : public TMyLine {
public:
    using TMyLine::TMyLine;
    QString ClassName() const override { return QStringLiteral("TMyPolyBezier"); }
};
}  // namespace

TEST_F(CadCanvas, NewCanvasAndIds)
{
    ASSERT_EQ(cad.LayerCount(), 1);
    EXPECT_EQ(cad.Layers()[0].Name, "Layer0");
    EXPECT_EQ(cad.Layers()[0].Id, 0);
    EXPECT_TRUE(cad.IsLayerVisible(0));
    EXPECT_EQ(cad.CurrentLayer(), 0);
    EXPECT_EQ(cad.ShapeCount(), 0);
    EXPECT_EQ(cad.ColorOfHot(), clGray);
    EXPECT_EQ(cad.Version(), "XP.h");

    std::vector<int> added;
    cad.OnShapeAdded = [&](TMyShape*& s, int count) { added.push_back(count), (void)s; };
    EXPECT_EQ(AddLine("one", P(0, 0), P(10, 10)), 0);
    EXPECT_EQ(AddLine("two", P(0, 0), P(10, 10)), 1);
    EXPECT_EQ(added, (std::vector<int>{1, 2}));
    EXPECT_EQ(cad.SelectedCount(), 1);
    EXPECT_EQ(cad.Selection()[0]->Name(), "two");
    EXPECT_EQ(cad.FindShapeById(1)->Name(), "two");
    EXPECT_EQ(cad.FindShapeById(-1), nullptr);
    EXPECT_EQ(cad.FindShapeById(2), nullptr);   // not issued yet
    EXPECT_EQ(cad.FindShapeByName("one")->Id(), 0);
    EXPECT_EQ(cad.FindShapeByName("One"), nullptr);
    EXPECT_EQ(cad.ShapeByIndex(2), nullptr);
    // Tools that make no shape, and classes nobody has registered, add nothing.
    EXPECT_EQ(cad.AddShape(&cad, SpSelecting, "x", {P(0, 0)}, 0, ""), -1);
    EXPECT_EQ(cad.AddShape(&cad, SpImage, "x", {P(0, 0)}, 0, ""), -1);
    EXPECT_EQ(cad.ShapeCount(), 2);
    EXPECT_EQ(cad.NextShapeId(), 2);
    EXPECT_EQ(cad.CreateShapeByClassName("TMyLine")->ClassName(), "TMyLine");
    EXPECT_EQ(cad.CreateShapeByClassName("tmyline"), nullptr);
}

TEST_F(CadCanvas, AddShapeMakesTheToolsClass)
{
    const TArrMyPoint four = {P(10, 10), P(60, 10), P(60, 40), P(10, 40)};
    const TArrMyPoint arc = {P(0, 0), P(10, 10), P(20, 0)};
    const struct {
        TDrawTool tool;
        TArrMyPoint points;
        const char* className;   // none: the tool adds nothing
    } cases[] = {
        {SpLine, four, "TMyLine"},
        {SpRuleLine, four, "TMyRuleLine"},
        {SpPolyLine, four, "TMyPolyLine"},
        {SpRectangle, four, "TMyRectangle"},
        {SpLineLinkLine, four, "TMyLineLinkLine"},
        {SpEllipse, four, "TMyEllipse"},
        {SpText, four, "TMyText"},
        {SpPolygon, four, "TMyPolygon"},
        {SpPolyBezier, four, "TMyPolyBezier"},
        {SpElliArc, arc, "TMyElliArc"},
        {SpElliArc, four, "TMyLine"},   // an arc needs exactly three points
        {SpLinkLine, four, nullptr},
        {SpLinkPoint, four, nullptr},
        {SpImage, four, nullptr},
    };
    for (const auto& c : cases) {
        const int id = cad.AddShape(&cad, c.tool, "s", c.points, 0, "");
        if (!c.className) {
            EXPECT_EQ(id, -1) << int(c.tool);
            continue;
        }
        ASSERT_GE(id, 0) << int(c.tool);
        EXPECT_EQ(cad.FindShapeById(id)->ClassName(), c.className) << int(c.tool);
    }
}

TEST_F(CadCanvas, AddShapeDividesByZoomAndTurnsAboutTheShapesCentre)
{
    cad.SetZoom(2.0);
    const int id = cad.AddShape(&cad, SpLine, "L", {P(40, 40), P(140, 40)}, 0, "");
    TMyShape* line = cad.FindShapeById(id);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Points(), (TArrMyPoint{P(20, 20), P(70, 20)}));
    EXPECT_EQ(line->RotationCenter(), P(45, 20));
    EXPECT_EQ(line->InfoAnchor(), P(45, 30));
    EXPECT_EQ(line->Caption(), "L");
    line->SetPoint(1, P(99, 99));
    EXPECT_EQ(line->Points()[1], P(99, 99));

    // A line added with a quarter turn turns about its own centre, not about the origin.
    cad.SetZoom(1.0);
    TMyShape* turned = cad.FindShapeById(cad.AddShape(&cad, SpLine, "T", {P(0, 0), P(10, 0)}, 1.5707963, ""));
    EXPECT_NEAR(turned->Points()[0].X, 5, 1e-4);
    EXPECT_NEAR(turned->Points()[0].Y, -5, 1e-4);
    EXPECT_NEAR(turned->Angle(), 1.5707963, 1e-6);
    // Centre and info anchor are those of the turned line: the anchor lies below it, not beside it.
    EXPECT_NEAR(turned->RotationCenter().X, 5, 1e-4);
    EXPECT_NEAR(turned->RotationCenter().Y, 0, 1e-4);
    EXPECT_NEAR(turned->InfoAnchor().X, 5, 1e-4);
    EXPECT_NEAR(turned->InfoAnchor().Y, 15, 1e-4);
    EXPECT_EQ(cad.UndoRecords().back().Action, "ACT_ADD");
}

TEST_F(CadCanvas, XYModeFlipsPointsAndIsItsOwnInverse)
{
    cad.SetControlSize(200, 100);
    cad.XYMode = Mode1;
    TMyShape* line = cad.FindShapeById(AddLine("L", P(10, 10), P(20, 30)));
    EXPECT_EQ(line->Points(), (TArrMyPoint{P(10, 90), P(20, 70)}));
    for (TXYMode mode : {Mode0, Mode1, Mode2, Mode3}) {
        cad.XYMode = mode;
        EXPECT_EQ(cad.ConvertXY(cad.ConvertXY(QPoint(13, 17))), QPoint(13, 17));
    }
    cad.XYMode = Mode2;
    EXPECT_EQ(cad.ConvertXY(QPoint(13, 17)), QPoint(187, 83));
}

TEST_F(CadCanvas, ClassesRegisteredLaterAreCreatedByName)
{
    if (!ShapeRegistry::Knows("TMyPolyBezier"))
        ShapeRegistry::Register("TMyPolyBezier", [](TMyCAD* owner) { return std::make_unique<LaterShape>(owner); });
    const int id = cad.AddShape(&cad, SpPolyBezier, "B", {P(0, 0), P(1, 1), P(2, 2), P(3, 3)}, 0, "");
    ASSERT_GE(id, 0);
    EXPECT_EQ(cad.FindShapeById(id)->ClassName(), "TMyPolyBezier");
    EXPECT_EQ(cad.CreateShapeByClassName("TMyPolyBezier")->ClassName(), "TMyPolyBezier");
    // The undo record's copy is of the same class.
    EXPECT_EQ(cad.UndoRecords().back().Shape->ClassName(), "TMyPolyBezier");
}

TEST_F(CadCanvas, DeletionRenumbersAndRecords)
{
    AddLine("a", P(0, 0), P(1, 1));
    AddLine("b", P(0, 0), P(1, 1));
    AddLine("c", P(0, 0), P(1, 1));
    cad.ClearUndoRecords();
    std::vector<QString> deleted;
    cad.OnShapeDeleted = [&](TMyShape* s) { deleted.push_back(s->Name()); };
    EXPECT_TRUE(cad.DeleteShape(0, false));
    EXPECT_EQ(Names(), (QStringList{"b", "c"}));
    EXPECT_EQ(cad.ShapeByIndex(0)->ListIndex(), 0);
    EXPECT_EQ(cad.ShapeByIndex(1)->ListIndex(), 1);
    EXPECT_EQ(cad.ShapeByIndex(1)->Id(), 2);
    EXPECT_TRUE(cad.UndoRecords().empty());
    EXPECT_EQ(cad.SelectedCount(), 0);
    EXPECT_EQ(deleted, (std::vector<QString>{"a"}));

    EXPECT_FALSE(cad.DeleteShape(0, true));   // gone already
    cad.ShapeByIndex(0)->SetLocked(true);
    EXPECT_FALSE(cad.DeleteShape(1, true));
    EXPECT_EQ(deleted.size(), 1u);
    EXPECT_TRUE(cad.UndoRecords().empty());
    EXPECT_EQ(AddLine("d", P(0, 0), P(1, 1)), 3);   // ids are never reused
}

TEST_F(CadCanvas, DeletingAGroupTakesItsMembersAndRecordsThem)
{
    MakeGroup();
    AddLine("after", P(0, 0), P(5, 5));
    cad.ShapeByIndex(3)->AttachLinkLine(2);
    cad.ShapeByIndex(3)->AttachLinkLine(5);
    cad.ClearUndoRecords();
    EXPECT_TRUE(cad.DeleteShape(0, true));
    EXPECT_EQ(Names(), (QStringList{"after"}));
    EXPECT_EQ(cad.ShapeByIndex(0)->ListIndex(), 0);
    // The entry of a removed shape goes, later entries move down.
    EXPECT_EQ(cad.ShapeByIndex(0)->LinkLines(), (TMyShapeNo{2}));
    ASSERT_EQ(cad.UndoRecords().size(), 3u);
    for (const TSavedShape& r : cad.UndoRecords()) {
        EXPECT_EQ(r.Action, "ACT_DELETE");
        EXPECT_EQ(r.ActionNo, 0);
    }
    EXPECT_EQ(cad.UndoRecords()[0].Name, "G");
    EXPECT_EQ(cad.UndoRecords()[1].Name, "A");
}

TEST_F(CadCanvas, DeletingAGroupKeepsALockedMemberWithItsOwnMembers)
{
    MakeGroup();
    AddLine("C", P(50, 50), P(60, 50));   // a member of A
    cad.ShapeByIndex(1)->MembersRef() = {3};
    cad.ShapeByIndex(3)->SetGroupIndex(1);
    cad.ShapeByIndex(1)->SetLockedField(true);
    EXPECT_TRUE(cad.DeleteShape(0, false));
    EXPECT_EQ(Names(), (QStringList{"A", "C"}));
    TMyShape* a = cad.FindShapeByName("A");
    TMyShape* c = cad.FindShapeByName("C");
    EXPECT_EQ(a->GroupIndex(), -1);
    EXPECT_EQ(a->Members(), (TMyShapeNo{1}));
    EXPECT_EQ(c->GroupIndex(), 0);
    EXPECT_EQ(cad.TopGroupOf(c), a);
    EXPECT_EQ(cad.ShapesOfLayer(0), (std::vector<TMyShape*>{a}));
}

TEST_F(CadCanvas, DeletingGroupsThatNameEachOtherTakesEachShapeOnce)
{
    // A damaged drawing: G and A hold each other, A also itself; deleting either ends, takes G, A and
    // B once each and leaves the rest.
    MakeGroup();
    AddLine("rest", P(0, 0), P(5, 5));
    cad.ShapeByIndex(1)->MembersRef() = {0, 1, 2};
    EXPECT_TRUE(cad.DeleteShape(cad.ShapeByIndex(1)->Id(), true));
    EXPECT_EQ(Names(), (QStringList{"rest"}));
    // Ids read from a stream may repeat: the shapes collected go, not others with their ids.
    EXPECT_TRUE(cad.DeleteShape(cad.ShapeByIndex(0)->Id(), false));
    MakeGroup();
    AddLine("C", P(0, 0), P(5, 5));
    cad.ShapeByIndex(1)->SetId(cad.ShapeByIndex(3)->Id());   // A takes C's id
    cad.ShapeByIndex(1)->MembersRef() = {0};
    EXPECT_TRUE(cad.DeleteShape(cad.ShapeByIndex(0)->Id(), false));
    EXPECT_EQ(Names(), (QStringList{"C"}));
}

TEST_F(CadCanvas, RepairGroupsMendsWhatAStreamMayHold)
{
    for (int i = 0; i < 4; ++i)
        AddLine(QString("S%1").arg(i), P(i * 10, 0), P(i * 10 + 5, 5));
    const struct {
        std::vector<TMyShapeNo> members;
        std::vector<int> groups;
        std::vector<TMyShapeNo> members2;
        std::vector<int> groups2;
    } cases[] = {
        // A circle of two: the entry that closes it goes, the group index follows.
        {{{1}, {0}, {}, {}}, {1, 0, -1, -1}, {{1}, {}, {}, {}}, {-1, 0, -1, -1}},
        // The group itself, a missing shape, a repeated entry.
        {{{0, 9, 2, 2}, {}, {}, {}}, {-1, 5, 0, 3}, {{2}, {}, {}, {}}, {-1, -1, 0, -1}},
        // A circle of three through a sound group.
        {{{1}, {2}, {0, 3}, {}}, {2, 0, 1, 2}, {{1}, {2}, {3}, {}}, {-1, 0, 1, 2}},
        // Two groups holding one shape: it stays with the first; group indices follow the lists.
        {{{2}, {2, 3}, {}, {}}, {-1, -1, 1, 0}, {{2}, {3}, {}, {}}, {-1, -1, 0, 1}},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 4; ++i) {
            cad.ShapeByIndex(i)->MembersRef() = c.members[i];
            cad.ShapeByIndex(i)->SetGroupIndex(c.groups[i]);
            cad.ShapeByIndex(i)->SetListIndex(7);
        }
        cad.RepairGroups();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(cad.ShapeByIndex(i)->Members(), c.members2[i]) << i;
            EXPECT_EQ(cad.ShapeByIndex(i)->GroupIndex(), c.groups2[i]) << i;
            EXPECT_EQ(cad.ShapeByIndex(i)->ListIndex(), i);
        }
    }
}

TEST_F(CadCanvas, GroupWalksAreBounded)
{
    MakeGroup();
    TMyShape* g = cad.ShapeByIndex(0);
    TMyShape* a = cad.ShapeByIndex(1);
    EXPECT_EQ(cad.TopGroupOf(a), g);
    // A damaged drawing: a circle of group indices and an index beyond the list.
    g->SetGroupIndex(1);
    EXPECT_NE(cad.TopGroupOf(a), nullptr);
    g->SetGroupIndex(77);
    EXPECT_EQ(cad.TopGroupOf(a), g);
    g->SetGroupIndex(-1);
    // Locking and styling run down the tree once, also when it leads back to its top.
    a->MembersRef() = {0};
    cad.SetLockedTree(g, true);
    EXPECT_TRUE(a->Locked());
    EXPECT_TRUE(g->Locked());
    g->SetPen(TPen{clRed, pmCopy, psDot, 2});
    EXPECT_EQ(cad.ShapeByIndex(2)->Pen().Color, clRed);
    g->SetColorBegin(clBlue);
    EXPECT_EQ(a->ColorBegin(), clBlue);
    // Selecting a member selects its group.
    cad.ClearSelection();
    cad.SelectShape(cad.ShapeByIndex(2));
    EXPECT_EQ(cad.Selection(), (std::vector<TMyShape*>{g}));
}

TEST_F(CadCanvas, AngleTurnsTheTreeAboutTheTopGroupsCentre)
{
    MakeGroup();
    TMyShape* g = cad.ShapeByIndex(0);
    TMyShape* a = cad.ShapeByIndex(1);
    TMyShape* b = cad.ShapeByIndex(2);
    b->SetLockedField(true);
    const TArrMyPoint lockedBefore = b->Points();
    // A member alone turns about its group's centre (50, 50).
    a->SetAngle(3.14159265f);
    EXPECT_NEAR(a->Points()[0].X, 90, 1e-3);
    EXPECT_NEAR(a->Points()[0].Y, 90, 1e-3);
    EXPECT_NEAR(g->Points()[0].X, 0, 1e-3);
    // The group turns with its unlocked members; the locked one stays.
    g->SetAngle(3.14159265f);
    EXPECT_NEAR(g->Points()[0].X, 100, 1e-3);
    EXPECT_NEAR(a->Points()[0].X, 10, 1e-3);
    EXPECT_NEAR(a->Points()[0].Y, 10, 1e-3);
    EXPECT_EQ(b->Points(), lockedBefore);
}

TEST_F(CadCanvas, UndoRingKeepsWholeActions)
{
    AddLine("a", P(0, 0), P(1, 1));
    cad.ClearUndoRecords();
    cad.SetUndoRedoSize(2);
    TMyShape* s = cad.ShapeByIndex(0);
    s->SetTag(1);
    cad.RecordUndoAction({s}, "ACT_CHANGE");
    s->SetTag(2);
    cad.RecordUndoAction({s}, "ACT_CHANGE");
    s->SetTag(3);
    cad.RecordUndoAction({s}, "ACT_CHANGE");
    ASSERT_EQ(cad.UndoRecords().size(), 2u);
    EXPECT_EQ(cad.UndoRecords()[0].ActionNo, 0);
    EXPECT_EQ(cad.UndoRecords()[0].Shape->Tag(), 2);
    EXPECT_EQ(cad.UndoRecords()[1].ActionNo, 1);
    EXPECT_EQ(cad.UndoRecords()[1].Shape->Tag(), 3);
    cad.RecordUndoAction({s}, "ACT_UNKNOWN");   // numbered, nothing saved
    EXPECT_EQ(cad.UndoRecords().size(), 1u);

    // Lowering the size keeps the records; the next action brings the ring down to the new size.
    cad.SetUndoRedoSize(10);
    for (int i = 0; i < 9; ++i)
        cad.RecordUndoAction({s}, "ACT_CHANGE");
    EXPECT_EQ(cad.UndoRecords().back().ActionNo, 9);
    cad.SetUndoRedoSize(5);
    EXPECT_EQ(cad.UndoRecords().size(), 10u);
    cad.RecordUndoAction({s}, "ACT_CHANGE");
    EXPECT_EQ(cad.UndoRecords().size(), 5u);
    EXPECT_EQ(cad.UndoRecords().front().ActionNo, 0);
    EXPECT_EQ(cad.UndoRecords().back().ActionNo, 4);
    cad.SetUndoRedoSize(0);
    EXPECT_TRUE(cad.UndoRecords().empty());
    cad.RecordUndoAction({s}, "ACT_CHANGE");
    EXPECT_TRUE(cad.UndoRecords().empty());
}

TEST_F(CadCanvas, UndoRecordsOfGroupsAndFlips)
{
    MakeGroup();
    cad.ClearUndoRecords();
    TMyShape* g = cad.ShapeByIndex(0);
    g->AttachLinkLine(2);
    cad.RecordUndoAction({g}, "ACT_ADD");
    cad.RecordUndoAction({g}, "ACT_UNGROUP");
    ASSERT_EQ(cad.UndoRecords().size(), 3u);
    EXPECT_EQ(cad.UndoRecords()[0].Name, "G");
    EXPECT_TRUE(cad.UndoRecords()[0].Shape->LinkLines().empty());   // the copy holds no links
    EXPECT_EQ(cad.UndoRecords()[1].Name, "A");
    EXPECT_EQ(cad.UndoRecords()[2].Name, "B");
    EXPECT_EQ(cad.UndoRecords()[2].ActionNo, 1);

    // Flipping through the property records a change of the tree and flips its unlocked shapes.
    cad.ShapeByIndex(2)->SetLockedField(true);
    const TArrMyPoint lockedBefore = cad.ShapeByIndex(2)->Points();
    g->SetIsFlipVert(true);
    EXPECT_EQ(cad.UndoRecords().back().Action, "ACT_CHANGE");
    EXPECT_TRUE(g->IsFlipVert());
    EXPECT_TRUE(cad.ShapeByIndex(1)->IsFlipVert());
    EXPECT_EQ(cad.ShapeByIndex(1)->Points()[0], P(10, 90));
    EXPECT_EQ(cad.ShapeByIndex(2)->Points(), lockedBefore);
}

TEST_F(CadCanvas, Layers)
{
    std::vector<int> events;
    cad.OnNewLayer = [&](int id, const QString&, bool) { events.push_back(id); };
    cad.OnDeleteLayer = [&](int id, const QString&, bool) { events.push_back(100 + id); };
    EXPECT_EQ(cad.AddLayer("Layer0", true), -1);
    EXPECT_EQ(cad.AddLayer("L1", false), 1);
    EXPECT_EQ(cad.CurrentLayer(), 1);
    EXPECT_FALSE(cad.IsLayerVisible(1));
    EXPECT_FALSE(cad.IsLayerVisible(5));
    AddLine("on1", P(0, 0), P(1, 1));
    EXPECT_EQ(cad.ShapeByIndex(0)->LayerId(), 1);
    cad.ShapeByIndex(0)->SetLockedField(true);
    EXPECT_FALSE(cad.DeleteLayer(7));
    EXPECT_TRUE(cad.DeleteLayer(1));   // its shapes go too, locked or not
    EXPECT_EQ(cad.ShapeCount(), 0);
    EXPECT_EQ(cad.CurrentLayer(), 0);
    EXPECT_EQ(events, (std::vector<int>{1, 101}));
}

TEST_F(CadCanvas, DeletingALayerTakesLockedGroupMembersToo)
{
    ASSERT_EQ(cad.AddLayer("L1", true), 1);
    MakeGroup();
    AddLine("other", P(0, 0), P(1, 1));
    cad.ShapeByIndex(3)->SetLayerId(0);
    cad.ShapeByIndex(1)->SetLockedField(true);   // a locked member of an unlocked group
    EXPECT_TRUE(cad.DeleteLayer(1));
    // Nothing is left on the layer that is gone; the shape of the other layer stays.
    EXPECT_EQ(Names(), (QStringList{"other"}));
}

TEST_F(CadCanvas, WithoutALayerAShapeIsRefusedAndTheProgramGoesOn)
{
    AddLine("a", P(0, 0), P(1, 1));
    EXPECT_TRUE(cad.DeleteAllLayers());
    EXPECT_EQ(cad.LayerCount(), 0);
    EXPECT_EQ(cad.CurrentLayer(), -1);
    EXPECT_TRUE(cad.ShapesOfLayer(0).empty());
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox("Error!There is no Layer!");
        EXPECT_EQ(AddLine("b", P(0, 0), P(1, 1)), -1);
    }
    EXPECT_EQ(cad.ShapeCount(), 0);
    EXPECT_EQ(cad.AddLayer("again", true), 0);   // layer ids start over
    EXPECT_EQ(AddLine("c", P(0, 0), P(1, 1)), 1);
}

TEST_F(CadCanvas, PageAndZoom)
{
    cad.SetPageStyle(A4);
    EXPECT_EQ(cad.size(), QSize(794, 1123));
    cad.SetPageOrientation(poLandscape);
    EXPECT_EQ(cad.size(), QSize(1123, 794));
    EXPECT_EQ(cad.PageWidth(), 297u);
    cad.SetPageOrientation(poPortrait);
    cad.SetZoom(2.0);
    EXPECT_EQ(cad.size(), QSize(1587, 2245));
    cad.SetZoom(1.0);
    cad.SetPageWidth(100);
    EXPECT_EQ(cad.PageStyle(), CustomerPage);
    EXPECT_EQ(cad.width(), 794);
    cad.SetPageWidth(148);
    cad.SetPageHeight(210);
    EXPECT_EQ(cad.PageStyle(), A5);
    EXPECT_EQ(cad.size(), QSize(559, 794));
    // The host sets the size: the page follows in millimetres for the current zoom.
    cad.SetZoom(0.5);
    cad.SetControlSize(378, 189);
    EXPECT_EQ(cad.PageWidth(), 200u);
    EXPECT_EQ(cad.PageHeight(), 100u);
    EXPECT_EQ(cad.PageStyle(), CustomerPage);
    EXPECT_EQ(cad.size(), QSize(378, 189));

    cad.SetSnapPixels(25);
    EXPECT_EQ(cad.SnapPixels(), 4);
    cad.SetSnapPixels(6);
    EXPECT_EQ(cad.SnapPixels(), 6);
    cad.SetArrowAngle(360);
    cad.SetArrowLength(9);
    cad.SetRotateConstraintDegree(-5);
    EXPECT_EQ(cad.ArrowAngle(), 10);
    EXPECT_EQ(cad.ArrowLength(), 30);
    EXPECT_EQ(cad.RotateConstraintDegree(), 0);
    cad.SetShapeTool(SpRotateSelecting);
    EXPECT_EQ(cad.MouseModeValue(), MouseMode::RotateSelecting);
    cad.SetShapeTool(SpPolygon);
    EXPECT_EQ(cad.MouseModeValue(), MouseMode::Drawing);
}

TEST_F(CadCanvas, ResizingTheShownControlRecomputesThePage)
{
    cad.SetZoom(0.5);
    cad.show();
    cad.resize(378, 189);   // as a host or a layout does, through the widget's own resize
    EXPECT_EQ(cad.PageWidth(), 200u);
    EXPECT_EQ(cad.PageHeight(), 100u);
    EXPECT_EQ(cad.PageStyle(), CustomerPage);
    // Sizes the canvas gives itself leave the page alone.
    cad.SetPageStyle(A5);
    EXPECT_EQ(cad.size(), QSize(280, 397));
    EXPECT_EQ(cad.PageWidth(), 148u);
    EXPECT_EQ(cad.PageStyle(), A5);
}

TEST_F(CadCanvas, PaintingTheWidgetFiresOnPaint)
{
    cad.SetControlSize(120, 80);
    cad.SetColorOfBackGround(clRed);
    int painted = 0;
    cad.OnPaint = [&](TMyCAD* sender) { painted += sender == &cad; };
    const QImage shot = cad.grab().toImage();
    EXPECT_GE(painted, 1);
    EXPECT_EQ(shot.pixelColor(61, 41), QColor(Qt::red));   // off the grid lines
}

TEST_F(CadCanvas, ColorOfHotSetsTheSharedColour)
{
    const TColor shared = HotPointColor();
    TMyCAD other;
    EXPECT_EQ(other.ColorOfHot(), clGray);
    EXPECT_EQ(HotPointColor(), shared);   // constructing does not change it
    other.SetColorOfHot(clRed);
    EXPECT_EQ(HotPointColor(), clRed);
    SetHotPointColor(shared);
}

TEST(CadGrid, LinesLieAtMultiplesOfTheGrid)
{
    EXPECT_EQ(TMyCAD::GridLines(20, 30, 100), (std::vector<int>{40, 60, 80, 100}));
    EXPECT_EQ(TMyCAD::GridLines(20, 0, 40), (std::vector<int>{0, 20, 40}));
    EXPECT_EQ(TMyCAD::GridLines(7.5, 10, 30), (std::vector<int>{15, 22, 30}));
    EXPECT_TRUE(TMyCAD::GridLines(0, 0, 40).empty());
    // A line whose place rounds into the range belongs to it, at either end.
    // (256.7, 258.4 and 260.1.)
    EXPECT_EQ(TMyCAD::GridLines(1.7, 257, 260), (std::vector<int>{257, 258, 260}));
}

// A part of the canvas painted alone (as when it scrolls or a shape moves) shows the grid as a whole
// paint does, up to its edges, for grid steps that fall between pixels too.
TEST_F(CadCanvas, APartPaintedAloneShowsTheGridOfAWholePaint)
{
    cad.SetControlSize(320, 120);
    cad.SetColorOfBackGround(clYellow);
    const QRect strip(60, 0, 200, 120);
    for (TGridType type : {gPixel, gLine})
        for (double step : {1.7, 2.1, 5.7, 6.1, 20.0})
            for (int pen : {1, 2, 3}) {
                SCOPED_TRACE(QStringLiteral("type %1 step %2 pen %3").arg(int(type)).arg(step).arg(pen).toStdString());
                TGridObject grid;
                grid.GridColor = clBlue;
                grid.GridType = type;
                grid.GridWidth = grid.GridHeight = step;
                grid.GridPenSize = uint8_t(pen);
                cad.SetGridOperation(grid);
                const QImage whole = Render(QRect(QPoint(0, 0), cad.size()));
                const QImage part = Render(strip);
                EXPECT_EQ(part.copy(strip), whole.copy(strip));
            }
}

TEST_F(CadCanvas, PaintsBackgroundGridAndShapes)
{
    cad.SetControlSize(200, 150);
    cad.SetColorOfBackGround(clYellow);
    TGridObject grid;
    grid.GridColor = clBlue;
    cad.SetGridOperation(grid);
    const QImage img = Render(QRect(30, 0, 170, 150));
    EXPECT_EQ(img.pixelColor(35, 5), QColor(Qt::yellow));
    EXPECT_EQ(img.pixelColor(40, 5), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(60, 7), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(35, 20), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(20, 5), QColor(Qt::black));   // outside the clip nothing is painted

    grid.GridType = gPixel;
    grid.GridPenSize = 2;
    cad.SetGridOperation(grid);
    const QImage dots = Render(QRect(0, 0, 200, 150));
    EXPECT_EQ(dots.pixelColor(41, 41), QColor(Qt::blue));
    EXPECT_EQ(dots.pixelColor(38, 38), QColor(Qt::blue));
    EXPECT_EQ(dots.pixelColor(50, 41), QColor(Qt::yellow));
    grid.GridShow = false;
    cad.SetGridOperation(grid);
    EXPECT_EQ(Render(QRect(0, 0, 200, 150)).pixelColor(40, 40), QColor(Qt::yellow));

    // A background picture stretched over the control.
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixelColor(0, 0, Qt::red);
    picture.setPixelColor(1, 0, Qt::green);
    cad.SetBkBitmap(picture);
    cad.SetBkBitmapMode(Stretch);
    const QImage stretched = Render(QRect(0, 0, 200, 150));
    EXPECT_EQ(stretched.pixelColor(10, 140), QColor(Qt::red));
    EXPECT_EQ(stretched.pixelColor(190, 10), QColor(Qt::green));
    // Stretched far beyond what is kept as a scaled copy: the painted part is scaled all the same.
    cad.SetControlSize(20000, 15000);
    QImage huge(20, 10, QImage::Format_RGB32);
    huge.fill(Qt::black);
    {
        QPainter painter(&huge);
        painter.translate(-9990, -7000);
        cad.PaintTo(painter, QRect(9990, 7000, 20, 10));
    }
    EXPECT_EQ(huge.pixelColor(1, 5), QColor(Qt::red));      // x 9991
    EXPECT_EQ(huge.pixelColor(18, 5), QColor(Qt::green));   // x 10008
    cad.SetControlSize(200, 150);
    cad.SetBkBitmapMode(LeftTop);
    const QImage leftTop = Render(QRect(0, 0, 200, 150));
    EXPECT_EQ(leftTop.pixelColor(1, 0), QColor(Qt::green));
    EXPECT_EQ(leftTop.pixelColor(2, 0), QColor(Qt::yellow));
    // Centred at ((200 - 2) div 2, (150 - 1) div 2) = (99, 74); tiled from (0, 0) over the control.
    cad.SetBkBitmapMode(Center);
    const QImage centred = Render(QRect(0, 0, 200, 150));
    EXPECT_EQ(centred.pixelColor(99, 74), QColor(Qt::red));
    EXPECT_EQ(centred.pixelColor(100, 74), QColor(Qt::green));
    EXPECT_EQ(centred.pixelColor(99, 75), QColor(Qt::yellow));
    cad.SetBkBitmapMode(Tiled);
    const QImage tiled = Render(QRect(50, 50, 100, 100));
    EXPECT_EQ(tiled.pixelColor(50, 60), QColor(Qt::red));
    EXPECT_EQ(tiled.pixelColor(51, 60), QColor(Qt::green));
    EXPECT_EQ(tiled.pixelColor(149, 149), QColor(Qt::green));
}

TEST_F(CadCanvas, PaintingLeavesTheShapesAsTheyWere)
{
    cad.SetControlSize(300, 300);
    cad.SetZoom(3.0);
    cad.SetControlSize(300, 300);
    TGridObject noGrid;
    noGrid.GridType = gNone;
    cad.SetGridOperation(noGrid);
    AddLine("diagonal", P(90, 180), P(180, 90));   // stored (30, 60) to (60, 30)
    TMyShape* line = cad.ShapeByIndex(0);
    line->SetPoint(0, P(30.1f, 60.1f));
    cad.ClearSelection();
    const TArrMyPoint before = line->Points();
    for (int i = 0; i < 20; ++i)
        Render(QRect(37 + i, 41, 200, 200));
    EXPECT_EQ(line->Points(), before);
    // The line crosses the clip although both of its ends lie outside: it is drawn.
    const QImage img = Render(QRect(130, 130, 200, 200));
    int dark = 0;
    for (int x = 130; x < 140; ++x)
        for (int y = 130; y < 140; ++y)
            dark += img.pixelColor(x, y) == QColor(Qt::black);
    EXPECT_GT(dark, 0);
}

TEST_F(CadCanvas, PaintsTheSelectionsHotPointsAndSkipsHiddenLayers)
{
    const TColor shared = HotPointColor();
    SetHotPointColor(clRed);
    cad.SetControlSize(200, 200);
    TGridObject noGrid;
    noGrid.GridType = gNone;
    cad.SetGridOperation(noGrid);
    const int id = AddLine("l", P(20, 100), P(180, 100));
    TMyShape* line = cad.FindShapeById(id);
    line->SetPen(TPen{clBlue, pmCopy, psSolid, 1});
    QImage img = Render(QRect(0, 0, 200, 200));
    EXPECT_EQ(img.pixelColor(100, 100), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(20, 100), QColor(Qt::red));   // selected: hot point marks
    cad.ClearSelection();
    img = Render(QRect(0, 0, 200, 200));
    EXPECT_EQ(img.pixelColor(20, 100), QColor(Qt::blue));
    line->SetVisible(false);
    EXPECT_EQ(Render(QRect(0, 0, 200, 200)).pixelColor(100, 100), QColor(Qt::white));
    line->SetVisible(true);
    cad.AddLayer("hidden", false);
    line->SetLayerId(1);
    EXPECT_EQ(Render(QRect(0, 0, 200, 200)).pixelColor(100, 100), QColor(Qt::white));
    SetHotPointColor(shared);
}

TEST_F(CadCanvas, APaintOfStripsEqualsAPaintOfTheWhole)
{
    // Shapes that paint beyond their points: an arrow head, an arc that bulges beyond its three points,
    // a ruler's label above its line, a text line wider than its box, a wide pen. Painted in tiles, as
    // a scrolled canvas repaints, they come out pixel for pixel as painted whole.
    cad.SetControlSize(400, 300);
    TGridObject noGrid;
    noGrid.GridType = gNone;
    cad.SetGridOperation(noGrid);
    cad.SetArrowStyle(ALeft);
    cad.SetArrowAngle(40);
    AddLine("arrow", P(40, 60), P(150, 60));
    cad.SetArrowStyle(ANone);
    cad.AddShape(&cad, SpElliArc, "arc", {P(200, 150), P(210, 120), P(330, 150)}, 0, QString());
    const int ruler = cad.AddShape(&cad, SpRuleLine, "ruler", {P(40, 220), P(180, 220)}, 0, QString());
    ASSERT_GE(ruler, 0);
    const int text = cad.AddShape(&cad, SpText, "text", {P(250, 230), P(290, 230), P(290, 250), P(250, 250)}, 0,
                                  QStringLiteral("A text much wider than its box"));
    ASSERT_GE(text, 0);
    TPen wide;
    wide.Width = 9;
    cad.SetPen(wide);
    AddLine("wide", P(60, 120), P(160, 120));
    cad.ClearSelection();

    QImage whole = Render(QRect(0, 0, 400, 300));
    QImage tiled(whole.size(), whole.format());
    tiled.fill(Qt::black);
    for (int y = 0; y < 300; y += 17)
        for (int x = 0; x < 400; x += 23) {
            QPainter painter(&tiled);
            cad.PaintTo(painter, QRect(x, y, 23, 17));
        }
    int differing = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            differing += whole.pixel(x, y) != tiled.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST_F(CadCanvas, TextsComeAfterEveryShape)
{
    // The info text of a lower shape stays readable over a later, filled shape.
    cad.SetControlSize(300, 200);
    TGridObject noGrid;
    noGrid.GridType = gNone;
    cad.SetGridOperation(noGrid);
    const int lower = AddLine("lower", P(40, 40), P(200, 40));
    cad.FindShapeById(lower)->SetInfo(QStringLiteral("MMMMMMMM"));
    const TMyPoint anchor = cad.FindShapeById(lower)->InfoAnchor();
    TBrush red;
    red.Color = clRed;
    cad.SetBrush(red);
    cad.AddShape(&cad, SpRectangle, "upper", {P(20, 20), P(280, 20), P(280, 90), P(20, 90)}, 0, QString());
    cad.ClearSelection();
    const QImage img = Render(QRect(0, 0, 300, 200));
    int dark = 0;
    for (int y = int(anchor.Y) - 8; y <= int(anchor.Y) + 8; ++y)
        for (int x = int(anchor.X) - 40; x <= int(anchor.X) + 40; ++x)
            dark += qRed(img.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
    EXPECT_EQ(img.pixel(30, 80), qRgb(255, 0, 0));
}
