// The data table: unique column names, Null cells, growth and the out-of-bounds messages.
#include "analysis/Dataframe.h"
#include "tests/support/ScriptedDialogs.h"

#include <gtest/gtest.h>

TEST(DataFrame, AddColMakesNamesUnique)
{
    const struct {
        QStringList given;
        QStringList used;
    } cases[] = {
        {{"", ""}, {"Col1", "Col2"}},
        {{"Size", "Size", "Size"}, {"Size", "Size1", "Size2"}},
        {{"Col1", ""}, {"Col1", "Col2"}},
        {{"Size1", "Size", "Size"}, {"Size1", "Size", "Size2"}},
        {{"size", "Size"}, {"size", "Size"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.join(',').toStdString());
        TDataFrame frame;
        QStringList used;
        for (const QString& name : c.given)
            used << frame.AddCol(name);
        EXPECT_EQ(used, c.used);
        ASSERT_EQ(frame.ColCount(), c.used.size());
        for (int i = 0; i < frame.ColCount(); ++i) {
            EXPECT_EQ(frame.Col(i)->Name, c.used[i]);
            EXPECT_EQ(frame.Col(i)->TypeCode, 256);
            EXPECT_EQ(frame.FindCol(c.used[i]), i);
        }
    }
}

TEST(DataFrame, LateColumnGetsNullCellsAndRowsGrowEveryColumn)
{
    TDataFrame frame;
    EXPECT_EQ(frame.MissingText, "NA");
    EXPECT_EQ(frame.RowCount, 0);
    frame.AddCol("A");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frame.AddRow(), i);
    frame.Cell(0, 1)->Value = 4.5;

    frame.AddCol("B");
    ASSERT_EQ(frame.Col(1)->Count(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_TRUE(frame.Cell(1, r)->Value.isNull());

    EXPECT_EQ(frame.AddRow(), 3);
    EXPECT_EQ(frame.RowCount, 4);
    for (int c = 0; c < frame.ColCount(); ++c) {
        EXPECT_EQ(frame.Col(c)->Count(), 4);
        EXPECT_TRUE(frame.Cell(c, 3)->Value.isNull());
    }
    EXPECT_EQ(frame.Cell(0, 1)->Value.toDouble(), 4.5);
    EXPECT_EQ(frame.FindCol("C"), -1);

    frame.Clear();
    EXPECT_EQ(frame.ColCount(), 0);
    EXPECT_EQ(frame.RowCount, 0);
    EXPECT_EQ(frame.AddCol(""), "Col1");
    EXPECT_EQ(frame.Col(0)->Count(), 0);
}

TEST(DataFrame, OutOfBoundsCellsShowTheMessageAndGiveNull)
{
    TDataFrame frame;
    frame.AddCol("Area");
    frame.AddCol("Size");
    frame.AddCol("");
    for (int i = 0; i < 5; ++i)
        frame.AddRow();

    ScriptedDialogs dialogs;
    dialogs.expectBox()
        .expectBox()
        .expectBox()
        .expectBox()
        .expectBox();
    EXPECT_EQ(frame.Cell(0, 5), nullptr);
    EXPECT_EQ(frame.Cell(1, -1), nullptr);
    EXPECT_EQ(frame.Cell(3, 0), nullptr);
    EXPECT_EQ(frame.Cell(-2, 9), nullptr);   // the column is checked first
    EXPECT_EQ(frame.Col(1)->Cell(5), nullptr);
    EXPECT_EQ(dialogs.texts(), QStringList({
                                   "Error in DataFrame: Row (5) out of bounds",
                                   "Error in DataFrame: Row (-1) out of bounds",
                                   "Error in DataFrame: Column (3) out of bounds",
                                   "Error in DataFrame: Column (-2) out of bounds",
                                   "Error in column: Row (5) in column 'Size' out of bounds",
                               }));
    for (const auto& box : dialogs.boxes())
        EXPECT_EQ(box.flags, Mb::Ok);

    // Column lookups out of range are silent; the scripted dialogs fail on any further box.
    EXPECT_EQ(frame.Col(7), nullptr);
    EXPECT_EQ(frame.Col(3), nullptr);
    EXPECT_EQ(frame.Col(-1), nullptr);
    EXPECT_NE(frame.Cell(2, 4), nullptr);
}
