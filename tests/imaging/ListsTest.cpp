// The owning list template and the point list.
#include "imaging/Qline.h"
#include "imaging/Qlistpoint.h"
#include "imaging/Qlisttemplate.h"
#include "imaging/Qpoint.h"
#include "imaging/Qroil.h"
#include "platform/Errors.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace {

// A point that counts how many of its kind are alive and can fail when linked or drawn.
class CountedPoint : public TQPoint {
public:
    static int alive;
    bool failOnLink = false;
    bool failOnDraw = false;
    CountedPoint(int x) : TQPoint(x, 0, 0, 0) { ++alive; }
    ~CountedPoint() override { --alive; }
    // Linking throws std::runtime_error only when failOnLink is set and the image is non-null; a
    // nullptr link always passes through to TQPoint::SetImage.
    void SetImage(TQImage* value) override
    {
        if (failOnLink && value)
            throw std::runtime_error("link");
        TQPoint::SetImage(value);
    }
    // Throws an int rather than a std::exception, so the list must turn even non-standard
    // exceptions into InternalError, as the test below checks.
    void Draw(QImage* target) override
    {
        if (failOnDraw)
            throw 42;
        TQPoint::Draw(target);
    }
};
int CountedPoint::alive = 0;

// Collects each item's X in index order, so list contents can be compared with one vector.
std::vector<int> Xs(const TQListTemplate<TQPoint>& list)
{
    std::vector<int> xs;
    for (int i = 0; i < list.Count(); ++i)
        xs.push_back(list.Items(i)->X);
    return xs;
}

// The list takes ownership of each point allocated here.
void Fill(TQListTemplate<TQPoint>& list, std::vector<int> xs)
{
    for (int x : xs)
        list.Add(new TQPoint(x, 0, 0, 0));
}

}  // namespace

// Insert at index Count appends, so Insert(3, ...) on three items puts 4 last. Add and Insert link
// each item to the list's current image. An index past Count throws, and the list keeps its four
// items.
TEST(Lists, AddInsertLinkItemsAndIndexErrors)
{
    TQImage surface;
    TQListTemplate<TQPoint> list;
    list.SetImage(&surface);
    Fill(list, {1, 3});
    EXPECT_TRUE(list.Insert(1, new TQPoint(2, 0, 0, 0)));
    EXPECT_TRUE(list.Insert(3, new TQPoint(4, 0, 0, 0)));
    EXPECT_EQ(Xs(list), (std::vector<int>{1, 2, 3, 4}));
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.Items(i)->Image, &surface);

    EXPECT_THROW(list.Items(4), std::out_of_range);
    EXPECT_THROW(list.Items(-1), std::out_of_range);
    EXPECT_THROW(list.Insert(6, new TQPoint()), std::out_of_range);   // the item is freed, not leaked
    EXPECT_FALSE(list.Add(nullptr));
    EXPECT_EQ(list.Count(), 4);

    TQImage other;
    list.SetImage(&other);
    EXPECT_EQ(list.Items(3)->Image, &other);
}

// Destroying the list or calling Delete frees the items. DetachAll empties the list without
// freeing, so the caller must delete kept itself. The alive counter shows both outcomes.
TEST(Lists, OwnershipClearDetachAndDelete)
{
    {
        TQListTemplate<TQPoint> list;
        list.Add(new CountedPoint(1));
        list.Add(new CountedPoint(2));
        EXPECT_EQ(CountedPoint::alive, 2);
    }
    EXPECT_EQ(CountedPoint::alive, 0);

    auto* kept = new CountedPoint(7);
    {
        TQListTemplate<TQPoint> list;
        list.Add(kept);
        list.Add(new CountedPoint(8));
        list.Delete(1);
        EXPECT_EQ(CountedPoint::alive, 1);
        EXPECT_THROW(list.Delete(1), std::out_of_range);
        list.DetachAll();
        EXPECT_EQ(list.Count(), 0);
    }
    EXPECT_EQ(CountedPoint::alive, 1);
    delete kept;

    // The template also holds regions. Delete(0) drops the 2 x 2 region, leaving the 3 x 1 one at
    // index 0.
    TQListTemplate<TQROIL> regions;
    regions.Add(new TQROIL(2, 2));
    regions.Add(new TQROIL(3, 1));
    regions.Delete(0);
    ASSERT_EQ(regions.Count(), 1);
    EXPECT_EQ(regions.Items(0)->Width, 3);
    regions.Clear();
    EXPECT_EQ(regions.Count(), 0);
}

// Exceptions from an item's SetImage or Draw come out as InternalError, whose text names the
// template method. TransferAll below instead lets the original runtime_error through.
TEST(Lists, FailuresInsideSetImageAndDrawBecomeInternalErrors)
{
    TQListTemplate<TQPoint> list;
    auto* point = new CountedPoint(1);
    list.Add(point);
    point->failOnLink = true;
    TQImage surface;
    try {
        list.SetImage(&surface);
        FAIL() << "no exception";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "Internal error: TQListTemplate<T>::SetImage(TQImage* value)");
    }
    point->failOnLink = false;
    point->failOnDraw = true;
    try {
        list.Draw(nullptr);
        FAIL() << "no exception";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "Internal error: TQListTemplate<T>::Draw()");
    }
}

// The counter is reset so this test starts from zero. Trace: point 1 moves and links, point 2
// moves into target and then throws while linking, and point 3 stays in source. Each point is
// owned by exactly one list (3 alive), and destroying both lists frees all three.
TEST(Lists, TransferAllKeepsOneOwnerWhenLinkingFails)
{
    CountedPoint::alive = 0;
    {
        TQImage surface;
        TQListTemplate<TQPoint> target;
        target.SetImage(&surface);
        TQListTemplate<TQPoint> source;
        auto* failing = new CountedPoint(2);
        source.Add(new CountedPoint(1));
        source.Add(failing);
        source.Add(new CountedPoint(3));
        failing->failOnLink = true;
        EXPECT_THROW(target.TransferAll(&source), std::runtime_error);
        EXPECT_EQ(Xs(target), (std::vector<int>{1, 2}));
        EXPECT_EQ(Xs(source), (std::vector<int>{3}));
        EXPECT_EQ(CountedPoint::alive, 3);
    }
    EXPECT_EQ(CountedPoint::alive, 0);   // each freed once (the sanitizer reports a second free)
}

// Only point lists copy (deeply); a region list would slice value regions into masks.
static_assert(std::is_copy_constructible_v<TQListTemplate<TQPoint>>);
static_assert(!std::is_copy_constructible_v<TQListTemplate<TQROIL>>);

// Rotate(k) moves the first k mod n items to the end, taking k modulo the count with a
// non-negative result. For n = 5, 7 acts as 2, -1 as 4 (last item first) and -12 as 3. An empty
// list stays empty.
TEST(Lists, RotateTransferAndDeepCopy)
{
    struct Case {
        std::vector<int> items;
        int k;
        std::vector<int> expected;
    } cases[] = {
        {{1, 2, 3, 4, 5}, 2, {3, 4, 5, 1, 2}},
        {{1, 2, 3, 4, 5}, 0, {1, 2, 3, 4, 5}},
        {{1, 2, 3, 4, 5}, 7, {3, 4, 5, 1, 2}},
        {{1, 2, 3, 4, 5}, -1, {5, 1, 2, 3, 4}},
        {{1, 2, 3, 4, 5}, -12, {4, 5, 1, 2, 3}},
        {{}, 3, {}},
    };
    TQImage surface;
    for (const Case& c : cases) {
        TQListTemplate<TQPoint> list;
        Fill(list, c.items);
        list.Image = &surface;   // the link alone; Rotate links every item again
        list.Rotate(c.k);
        EXPECT_EQ(Xs(list), c.expected) << c.k;
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_EQ(list.Items(i)->Image, &surface);
    }

    // TransferAll appends the source's items in order as the same pointers, links them to the
    // target's image and empties the source. Transferring a list into itself leaves its four items
    // in place.
    TQListTemplate<TQPoint> a, b;
    Fill(a, {1, 2});
    Fill(b, {3, 4});
    TQPoint* moved = b.Items(0);
    a.SetImage(&surface);
    a.TransferAll(&b);
    EXPECT_EQ(Xs(a), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(a.Items(2), moved);
    EXPECT_EQ(moved->Image, &surface);
    a.TransferAll(&a);
    EXPECT_EQ(a.Count(), 4);

    // The copy holds new item objects with equal coordinates, and it copies OffsetX and the image
    // link.
    a.OffsetX = 5;
    TQListTemplate<TQPoint> copy(a);
    EXPECT_EQ(Xs(copy), Xs(a));
    EXPECT_NE(copy.Items(0), a.Items(0));
    EXPECT_EQ(copy.OffsetX, 5);
    EXPECT_EQ(copy.Image, &surface);
}

// Centroid returns false and zeroes both outputs on an empty list. New points default to colour
// 0xFF0000. SetColour recolours existing points and sets the colour for later AddPoint calls.
// Centroid of (0,0), (3,1), (3,5), (2,2) is (8/4, 8/4) = (2, 2); the offset 100 on the first point
// is ignored.
TEST(PointLists, ColourCentroidAndCopy)
{
    TQListPoint list;
    double x = 9, y = 9;
    EXPECT_FALSE(list.Centroid(x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    list.AddPoint(0, 0, 100, 100);
    list.AddPoint(3, 1, 0, 0);
    list.AddPoint(3, 5, 0, 0);
    EXPECT_EQ(list.Items(1)->Colour, 0xFF0000);
    list.SetColour(0x00FF00);
    list.AddPoint(2, 2, 0, 0);
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.Items(i)->Colour, 0x00FF00);

    ASSERT_TRUE(list.Centroid(x, y));   // offsets are not added
    EXPECT_DOUBLE_EQ(x, 2);
    EXPECT_DOUBLE_EQ(y, 2);

    TQListPoint copy(list);
    EXPECT_EQ(copy.Colour, 0x00FF00);
    ASSERT_EQ(copy.Count(), 4);
    EXPECT_EQ(copy.Items(0)->OffsetX, 100);
    EXPECT_NE(copy.Items(0), list.Items(0));
}

// PrincipalAxis gives a line from the centroid (X1, Y1) to the centroid plus a unit direction (X2,
// Y2). For example, points on y = 0 have centroid (2, 0) and end at (3, 0). The points' offsets of
// 40 and 50 are not carried to the line, which has offsets 0.
TEST(PointLists, PrincipalAxis)
{
    struct Case {
        std::vector<std::pair<int, int>> points;
        double x1, y1, x2, y2;
    } cases[] = {
        {{{0, 0}, {2, 0}, {4, 0}}, 2, 0, 3, 0},
        {{{5, 7}}, 5, 7, 5, 8},               // zero matrix: the later unit vector comes first
        {{{1, 0}, {1, 2}, {1, 4}}, 1, 2, 1, 3},
    };
    for (const Case& c : cases) {
        TQListPoint list;
        for (auto [px, py] : c.points)
            list.AddPoint(px, py, 40, 50);
        auto axis = list.PrincipalAxis();
        ASSERT_TRUE(axis);
        EXPECT_EQ(axis->OffsetX, 0);
        EXPECT_EQ(axis->OffsetY, 0);
        EXPECT_DOUBLE_EQ(axis->X1, c.x1);
        EXPECT_DOUBLE_EQ(axis->Y1, c.y1);
        EXPECT_EQ(axis->X2, c.x2);
        EXPECT_EQ(axis->Y2, c.y2);
    }

    // The diagonal: direction (1, 1) / sqrt 2 up to the sign.
    TQListPoint diagonal;
    for (int i = 0; i < 4; ++i)
        diagonal.AddPoint(i, i, 0, 0);
    auto axis = diagonal.PrincipalAxis();
    EXPECT_NEAR(std::abs(axis->UX), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(axis->UX, axis->UY, 1e-12);

    // With no points there is no axis, and the result is null.
    TQListPoint empty;
    EXPECT_EQ(empty.PrincipalAxis(), nullptr);
}

// The output is a header line, then index, x and y per point, separated by tabs. The offsets (9,
// 9) are not written. The old, longer content is gone, so the file is truncated.
TEST(PointLists, SaveAsText)
{
    TestDir dir;
    TQListPoint list;
    list.AddPoint(3, 4, 9, 9);
    list.AddPoint(-1, 12, 0, 0);
    const QString path = dir.path() + "/points.txt";
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("a much longer old content that must disappear\n");
    }
    list.SaveAsText(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("i\tx\ty\n0\t3\t4\n1\t-1\t12\n"));

    list.SaveAsText(dir.path() + "/missing/points.txt");   // cannot be opened: nothing happens
    EXPECT_FALSE(QFile::exists(dir.path() + "/missing/points.txt"));
}
