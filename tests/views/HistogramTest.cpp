// The histogram of a shape feature: classes, bounds, the warning line, axes, table rows, and its
// drawing on the main chart and in the histogram window.
#include "tests/views/ViewsFixtures.h"
#include "app/Histogram.h"
#include "platform/Numbers.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/SystemLocale.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

constexpr double kAuto = -1e10;

HistogramInput SizeInput(const TSingleResult& r, int classes = 8, double lo = kAuto, double hi = kAuto)
{
    HistogramInput in;
    in.Kind = 0;
    in.KindText = QString::fromUtf8("Größe");
    in.Results = &r;
    in.Classes = classes;
    in.OptionMin = lo;
    in.OptionMax = hi;
    return in;
}

}  // namespace

TEST(Histogram, ClassesBoundsAndWarning)
{
    const LocaleScope de(German());
    struct Case {
        const char* name;
        std::vector<double> sizes;   // objects of status 4
        int classes;
        double optMin, optMax;
        double lo, hi;
        float width;
        std::vector<int> counts;
        int below, above;
        const char* warning;
    };
    const Case cases[] = {
        {"one object of 50", {50}, 8, kAuto, kAuto, 0, 50, 6.3125f, {0, 0, 0, 0, 0, 0, 0, 1}, 0, 0, ""},
        {"all values 0", {0, 0}, 5, kAuto, kAuto, 0, 10, 2.02f, {2, 0, 0, 0, 0}, 0, 0, ""},
        {"automatic bounds hold every value", {3, 4, 9, 12}, 3, kAuto, kAuto, 3, 12, 3.03f, {2, 1, 1}, 0, 0, ""},
        // Below the lower bound is below, even within one class width of it.
        {"bounds 10 .. 20", {5, 9.5, 15, 25}, 8, 10, 20, 10, 20, 1.2625f, {0, 0, 0, 1, 0, 0, 0, 0}, 2, 1,
         "WARNUNG: 1 von 4 (25,0%) dargestellt"},
        {"only an upper bound", {1, 2, 3}, 2, kAuto, 2, 1, 2, 0.505f, {1, 1}, 0, 1,
         "WARNUNG: 2 von 3 (66,7%) dargestellt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSingleResult r;
        for (double s : c.sizes)
            AddObject(r, 4, s);
        const HistogramData h = ComputeHistogram(SizeInput(r, c.classes, c.optMin, c.optMax));
        EXPECT_TRUE(h.HasData);
        EXPECT_FALSE(h.BoundsRefused);
        EXPECT_EQ(h.Lo, c.lo);
        EXPECT_EQ(h.Hi, c.hi);
        EXPECT_EQ(h.Width, c.width);
        EXPECT_EQ(h.Counts, c.counts);
        EXPECT_EQ(h.Below, c.below);
        EXPECT_EQ(h.Above, c.above);
        EXPECT_EQ(h.Total, int(c.sizes.size()));
        EXPECT_EQ(h.Warning, QString::fromUtf8(c.warning));
        ASSERT_EQ(h.Centres.size(), c.classes);
        EXPECT_DOUBLE_EQ(h.Centres[0], c.lo + 0.5 * double(c.width));
    }
}

TEST(Histogram, OnlyObjectsIncludedByTheAnalysisAreCounted)
{
    TSingleResult r;
    AddObject(r, 4, 10);
    AddObject(r, 4, 20);
    AddObject(r, 9, 100, 1.0, 8);   // included by hand: widens the bounds, counts nowhere
    AddObject(r, 6, 500);           // excluded
    const HistogramData h = ComputeHistogram(SizeInput(r, 4));
    EXPECT_EQ(h.Lo, 10);
    EXPECT_EQ(h.Hi, 100);
    EXPECT_EQ(h.Total, 2);
    EXPECT_EQ(h.Counts, std::vector<int>({2, 0, 0, 0}));
    EXPECT_TRUE(h.Warning.isEmpty());
}

TEST(Histogram, LeftAxisTopAndLabelFormat)
{
    const struct {
        int equal;      // objects of one value
        int top;
    } tops[] = {{7, 10}, {10, 15}, {4, 5}, {5, 10}};
    for (const auto& t : tops) {
        TSingleResult r;
        for (int i = 0; i < t.equal; ++i)
            AddObject(r, 4, 30);
        AddObject(r, 4, 60);
        EXPECT_EQ(ComputeHistogram(SizeInput(r)).LeftTop, t.top) << t.equal;
    }

    const struct {
        double a, b;
        const char* format;
    } formats[] = {{0.5, 0.52, "0.00"}, {0.5, 0.51, "0.0000"}, {0.5, 0.5005, "0.00000"}, {0.5, 0.5, "0.00000"}};
    for (const auto& f : formats) {
        TSingleResult r;
        AddObject(r, 4, 10, f.a);
        AddObject(r, 4, 10, f.b);
        HistogramInput in = SizeInput(r);
        in.Kind = 6;   // form factor
        EXPECT_EQ(ComputeHistogram(in).LabelFormat, f.format) << f.a << " .. " << f.b;
    }
}

TEST(Histogram, ClassCountsOutsideTheUsualRange)
{
    TSingleResult r;
    AddObject(r, 4, 10);
    AddObject(r, 4, 20);
    for (int classes : {0, -3}) {
        const HistogramData h = ComputeHistogram(SizeInput(r, classes));
        EXPECT_TRUE(h.HasData);
        EXPECT_EQ(h.Classes, 0);
        EXPECT_TRUE(h.Centres.isEmpty());
        EXPECT_TRUE(h.Rows.empty());
        EXPECT_EQ(h.BottomTicks, classes + 1);
        EXPECT_EQ(h.UnitCaption, QString::fromUtf8("Größe [px]"));
    }
    EXPECT_EQ(ComputeHistogram(SizeInput(r, 3)).BottomTicks, 4);
    EXPECT_EQ(ComputeHistogram(SizeInput(r, 5)).BottomTicks, 5);
    const HistogramData many = ComputeHistogram(SizeInput(r, 2000000000));
    EXPECT_EQ(many.Classes, HistogramData::MaxClasses);
    EXPECT_EQ(many.Centres.size(), HistogramData::MaxClasses);
    EXPECT_EQ(many.Shown, 2);

    // Far outliers beyond the int range are counted above or below without overflow.
    TSingleResult far;
    AddObject(far, 4, 1);
    AddObject(far, 4, 2);
    AddObject(far, 4, 1e300);
    AddObject(far, 4, -1e300);
    const HistogramData h = ComputeHistogram(SizeInput(far, 4, 1, 2));
    EXPECT_EQ(h.Above, 1);
    EXPECT_EQ(h.Below, 1);
    EXPECT_EQ(h.Shown, 2);

    // A range so small that the class width is 0 in single precision draws no classes.
    TSingleResult tiny;
    AddObject(tiny, 4, 0);
    AddObject(tiny, 4, 1e-320);
    const HistogramData t = ComputeHistogram(SizeInput(tiny, 8));
    EXPECT_TRUE(t.HasData);
    EXPECT_EQ(t.Width, 0.0f);
    EXPECT_EQ(t.Classes, 0);
    EXPECT_TRUE(t.Centres.isEmpty());

    // Bounds so far apart that the class width lies beyond single precision draw no classes.
    const HistogramData wide = ComputeHistogram(SizeInput(r, 8, -1e300, 1e300));
    EXPECT_TRUE(wide.HasData);
    EXPECT_EQ(wide.Classes, 0);
    EXPECT_EQ(wide.Lo, -1e300);
    EXPECT_TRUE(wide.Centres.isEmpty());

    // No object with a value: only the caption.
    TSingleResult none;
    const HistogramData empty = ComputeHistogram(SizeInput(none));
    EXPECT_FALSE(empty.HasData);
    EXPECT_EQ(empty.UnitCaption, QString::fromUtf8("Größe [px]"));
}

TEST(Histogram, UnitsScaleValuesAndCaptions)
{
    TSingleResult r;
    AddObject(r, 4, 40, 6);
    AddObject(r, 4, 80, 10);
    const struct {
        int kind;
        bool units;
        const char* caption;
        double hi;
    } cases[] = {
        {0, true, "K [mm²]", 20}, {0, false, "K [px]", 80}, {1, true, "K [mm]", 5}, {1, false, "K [px]", 10},
        {6, true, "K", 10},      {11, true, "K [mm]", 5},
    };
    for (const auto& c : cases) {
        HistogramInput in = SizeInput(r);
        in.Kind = c.kind;
        in.KindText = "K";
        in.Units.UseUnit = c.units;
        in.Units.Measure = 2;
        in.Units.UnitEntry = "Pixel/mm";
        const HistogramData h = ComputeHistogram(in);
        EXPECT_EQ(h.UnitCaption, QString::fromUtf8(c.caption)) << c.kind;
        EXPECT_EQ(h.Hi, c.hi) << c.kind;
    }
}

TEST(Histogram, TableRows)
{
    const LocaleScope de(German());
    TSingleResult r;
    for (double s : {5.0, 9.5, 15.0, 25.0})
        AddObject(r, 4, s);
    const HistogramData h = ComputeHistogram(SizeInput(r, 8, 10, 20));
    ASSERT_EQ(h.Rows.size(), 10u);
    EXPECT_EQ(h.Rows.front().Range, "< 10,00");
    EXPECT_EQ(h.Rows.front().Count, 2);
    EXPECT_EQ(h.Rows[1].Range, "10,00 ... < 11,26");
    EXPECT_EQ(h.Rows[4].Range, "13,79 ... < 15,05");
    EXPECT_EQ(h.Rows[4].Count, 1);
    EXPECT_EQ(h.Rows.back().Range, "> 20,10");
    EXPECT_EQ(h.Rows.back().Count, 1);

    // Classes narrower than the row texts show share one row; the later count stands.
    TSingleResult narrow;
    AddObject(narrow, 4, 1.0);
    AddObject(narrow, 4, 1.0);
    AddObject(narrow, 4, 1.001);
    const HistogramData n = ComputeHistogram(SizeInput(narrow, 4));
    EXPECT_EQ(n.Counts, std::vector<int>({2, 0, 0, 1}));
    ASSERT_EQ(n.Rows.size(), 3u);
    EXPECT_EQ(n.Rows[0].Range, "< 1,00");
    EXPECT_EQ(n.Rows[1].Range, "1,00 ... < 1,00");
    EXPECT_EQ(n.Rows[1].Count, 1);
    EXPECT_EQ(n.Rows[2].Range, "> 1,00");
}

// The warning's percentage (4 significant digits, 1 decimal) and the table's bounds (2 decimals,
// rounded from the value: no zero that is not its digit).
TEST(Histogram, FixedTexts)
{
    const LocaleScope c(QLocale::c());
    const struct {
        double v;
        const char* percent;   // none: no percentage
        const char* bound;
    } cases[] = {
        {25.0, "25.0", "25.00"},     {66.66666, "66.7", "66.67"},      {100, "100.0", "100.00"},
        {1.2625, "1.3", "1.26"},     {12345.678, nullptr, "12345.68"}, {123456, nullptr, "1.2346E+05"},
        {0, "0.0", "0.00"},          {-3.14159, nullptr, "-3.14"},     {1314.98, nullptr, "1314.98"},
        {0.125, nullptr, "0.13"},    {-0.001, nullptr, "0.00"},
    };
    for (const auto& t : cases) {
        if (t.percent) {
            EXPECT_EQ(FloatToStrFixed(t.v, 4, 1), t.percent) << t.v;
        }
        EXPECT_EQ(FloatToStrFixed(t.v, 5, 2), t.bound) << t.v;
    }
}

TEST(Histogram, DrawnOnTheChartAndInTheWindow)
{
    const LocaleScope de(German());
    TSingleResult r;
    for (double s : {5.0, 9.5, 15.0, 25.0})
        AddObject(r, 4, s);
    XYPlot chart;
    chart.resize(400, 200);
    QLabel unitX, part;
    part.setText("vorher");
    TFormHistogram window;

    DrawHistogram(ComputeHistogram(SizeInput(r, 8, 10, 20)), chart, &unitX, &part, &window);
    EXPECT_EQ(unitX.text(), QString::fromUtf8("Größe [px]"));
    EXPECT_EQ(part.text(), "WARNUNG: 1 von 4 (25,0%) dargestellt");
    EXPECT_EQ(chart.barCount(), 8);
    EXPECT_EQ(chart.barHeights()[3], 1);
    EXPECT_EQ(window.sp_XYPlotSize->barHeights(), chart.barHeights());
    // The value axis ends where the table's last class ends; the count axis counts whole objects.
    EXPECT_EQ(chart.bottomAxis().Min, 10);
    EXPECT_NEAR(chart.bottomAxis().Max, 20.1, 1e-5);
    EXPECT_EQ(chart.bottomAxis().Ticks, 5);
    EXPECT_EQ(chart.leftAxis(), (PlotAxis{0, 5, 6, "0"}));
    EXPECT_EQ(window.ValueListEditorHistogram->rowCount(), 10);
    EXPECT_EQ(window.ValueListEditorHistogram->value("< 10,00"), "2");
    EXPECT_EQ(window.ValueListEditorHistogram->value("> " + FloatToStrFixed(chart.bottomAxis().Max, 5, 2)), "1");
    // The count axis's labels (left of the plot, beside its ticks): whole counts only.
    QStringList counts;
    for (const XYPlot::Label& label : chart.tickLabels())
        if (!label.Text.contains(',') && label.Rect.right() < chart.width() / 4)
            counts << label.Text;
    EXPECT_EQ(counts, QStringList({"0", "1", "2", "3", "4", "5"}));
    EXPECT_EQ(chart.barLineWidth(), int(chart.contentsRect().width() * 0.67 / 8));

    // A drawing in which every object is shown keeps the warning line; the bars are replaced.
    DrawHistogram(ComputeHistogram(SizeInput(r, 2)), chart, &unitX, &part, &window);
    EXPECT_EQ(part.text(), "WARNUNG: 1 von 4 (25,0%) dargestellt");
    EXPECT_EQ(chart.barCount(), 2);
    EXPECT_EQ(window.ValueListEditorHistogram->rowCount(), 4);

    // Bounds the wrong way round: the message, and the data's bounds.
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox("Minimum das Maximum");
        DrawHistogram(ComputeHistogram(SizeInput(r, 4, 30, 20)), chart, &unitX, &part, &window);
        EXPECT_EQ(chart.bottomAxis().Min, 5);
        EXPECT_NEAR(chart.bottomAxis().Max, 25.2, 1e-5) << "4 classes of 5.05";
    }

    // No values: the caption changes, nothing is drawn.
    TSingleResult none;
    DrawHistogram(ComputeHistogram(SizeInput(none)), chart, &unitX, &part, &window);
    EXPECT_EQ(chart.barCount(), 0);
    EXPECT_EQ(window.ValueListEditorHistogram->rowCount(), 0);
}

TEST(Histogram, ChartPaintsBarsWithinItsAxes)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    XYPlot chart;
    chart.resize(400, 200);
    chart.setBottomAxis({0, 10, 5, "0.00"});
    chart.setLeftAxis({0, 5, 3, "0"});
    chart.setBars({9.5}, {5});
    chart.setBarLineWidth(20);
    const QImage image = chart.grab().toImage();
    const QColor bar = chart.palette().color(QPalette::Highlight);
    int left = 0, right = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == bar)
                (x < 300 ? left : right) += 1;
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 20 * 100);
    EXPECT_EQ(XYPlot::AxisLabel({0, 1, 5, "0.0000"}, 0.5), "0.5000");
}

// The axis labels are the program's number texts, as the grids show numbers: the label format's
// decimals with the decimal separator of QLocale(), values of more than five whole digits and those
// below 0.01 in the exponent form, no digit that the value does not have.
TEST(Histogram, AxisLabelsUseTheProgramsNumberTexts)
{
    const struct {
        const char* format;
        double value;
        const char* c;
        const char* german;
    } cases[] = {
        {"0.00", 37.5, "37.50", "37,50"},
        {"0.00", 12976.88, "12976.88", "12976,88"},
        {"0.00", 1314.98, "1314.98", "1314,98"},
        {"0.00", 123456, "1.2346E+05", "1,2346E+05"},
        {"0.00", 1e8, "1.0000E+08", "1,0000E+08"},
        {"0.00", 222384996352.0, "2.2238E+11", "2,2238E+11"},
        {"0.00", 1e19, "1.0000E+19", "1,0000E+19"},
        {"0.00", 9999999999999983616.0, "1.0000E+19", "1,0000E+19"},
        {"0.00", -2.5e20, "-2.5000E+20", "-2,5000E+20"},
        {"0.00", 0.001, "1.00E-03", "1,00E-03"},
        {"0.00", -0.001, "0.00", "0,00"},
        {"0.00", 0.0, "0.00", "0,00"},
        {"0.00000", 0.001, "1.00E-03", "1,00E-03"},
        {"0.00000", 0.0123456, "0.01235", "0,01235"},
        {"0.0000", 0.5, "0.5000", "0,5000"},
        {"0", 2.5, "3", "3"},
        {"", 2.5, "2.5", "2,5"},
    };
    const QLocale before;
    for (const auto& [locale, german] : {std::pair(QLocale::c(), false),
                                         std::pair(QLocale(QLocale::German, QLocale::Germany), true)}) {
        QLocale::setDefault(locale);
        for (const auto& c : cases)
            EXPECT_EQ(XYPlot::AxisLabel({0, 1, 5, c.format}, c.value), german ? c.german : c.c)
                << c.format << " " << c.value << (german ? " German" : " C");
    }

    // A German chart up to 1e19 draws short labels, every one with the comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    XYPlot chart;
    chart.resize(600, 200);
    chart.setLeftAxis({0, 5, 3, "0.00"});
    chart.setBottomAxis({0, 9999999999999983616.0, 5, "0.00"});
    chart.setBars({5e18}, {4});
    QStringList texts;
    for (const XYPlot::Label& l : chart.tickLabels())
        texts << l.Text;
    QLocale::setDefault(before);
    EXPECT_TRUE(texts.contains("2,50")) << texts.join(' ').toStdString();
    EXPECT_TRUE(texts.contains("1,0000E+19")) << texts.join(' ').toStdString();
    for (const QString& t : texts) {
        EXPECT_FALSE(t.contains(u'.')) << t.toStdString();
        EXPECT_LE(t.size(), 12) << t.toStdString();
    }
}

// The axis labels are drawn whole: inside the chart, as wide as their texts and not over each other,
// at every size of the main window's chart and of the histogram window, with the top count and both
// end bounds of the classes among them wherever the chart has room for them.
TEST(Histogram, AxisLabelsAreWholeAtEverySize)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    const auto check = [](const XYPlot& chart, bool roomy) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(chart.width()).arg(chart.height()).toStdString());
        const QFontMetrics fm(chart.font());
        const QVector<XYPlot::Label> labels = chart.tickLabels();
        QStringList texts;
        for (qsizetype i = 0; i < labels.size(); ++i) {
            const XYPlot::Label& l = labels[i];
            texts << l.Text;
            EXPECT_TRUE(chart.rect().contains(l.Rect)) << l.Text.toStdString();
            EXPECT_GE(l.Rect.width(), fm.horizontalAdvance(l.Text)) << l.Text.toStdString();
            EXPECT_GE(l.Rect.height(), fm.height()) << l.Text.toStdString();
            for (qsizetype j = 0; j < i; ++j)
                EXPECT_FALSE(l.Rect.intersects(labels[j].Rect)) << l.Text.toStdString() << " " << labels[j].Text.toStdString();
        }
        if (roomy) {
            EXPECT_TRUE(texts.contains("3275.00"));
            EXPECT_TRUE(texts.contains("0.50"));
            EXPECT_TRUE(texts.contains("12976.88"));
        }
    };
    const auto axes = [](XYPlot& chart) {
        chart.setLeftAxis({0, 3275, 5, "0.00"});
        chart.setBottomAxis({0.5, 12976.88, 5, "0.00"});
        chart.setBars({1000, 5000}, {1110, 3275});
    };
    XYPlot chart;
    axes(chart);
    for (const QSize size : {QSize(120, 80), QSize(160, 90), QSize(250, 140), QSize(380, 160), QSize(900, 400)}) {
        chart.resize(size);
        check(chart, size.width() >= 250);
    }
    TFormHistogram window;
    axes(*window.sp_XYPlotSize);
    window.show();
    for (const QSize size : {QSize(300, 200), QSize(640, 480), QSize(1400, 900)}) {
        window.resize(size);
        QApplication::processEvents();
        check(*window.sp_XYPlotSize, window.sp_XYPlotSize->width() >= 250);
    }
}

// Areas at a nm scale (1e10 and more): the value axis is labelled in the grids' exponent form, with no
// digit that the values do not have (neither ",00" nor the digits of a single-precision class width),
// and its labels stay whole and apart at every size of the main chart and of the histogram window.
TEST(Histogram, AxisLabelsOfHugeValuesInTheGridsForm)
{
    const SystemLocale de("de_DE.UTF-8");
    TSingleResult r;
    for (double s : {3.2e10, 1.5e11, 4.0869e11})
        AddObject(r, 4, s);
    const HistogramData h = ComputeHistogram(SizeInput(r, 8));
    EXPECT_EQ(h.Rows.front().Range, "< 3,2000E+10") << "the table's bounds in the same form";
    const auto check = [](const XYPlot& plot) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(plot.width()).arg(plot.height()).toStdString());
        const QRegularExpression gridForm("^-?(\\d{1,5},\\d\\d|\\d,\\d{4}E[+-]\\d\\d)$");
        const QVector<XYPlot::Label> labels = plot.tickLabels();
        QStringList values;
        for (qsizetype i = 0; i < labels.size(); ++i) {
            for (qsizetype j = 0; j < i; ++j)
                EXPECT_FALSE(labels[i].Rect.intersects(labels[j].Rect)) << labels[i].Text.toStdString();
            EXPECT_TRUE(plot.rect().contains(labels[i].Rect)) << labels[i].Text.toStdString();
            if (labels[i].Text.contains(u','))
                values << labels[i].Text;
        }
        ASSERT_FALSE(values.isEmpty());
        for (const QString& t : values)
            EXPECT_TRUE(gridForm.match(t).hasMatch()) << t.toStdString();
        EXPECT_EQ(values.front(), "3,2000E+10");
    };
    XYPlot chart;
    TFormHistogram window;
    DrawHistogram(h, chart, nullptr, nullptr, &window);
    for (const QSize size : {QSize(160, 90), QSize(250, 140), QSize(380, 160), QSize(900, 400)}) {
        chart.resize(size);
        check(chart);
    }
    ScriptedDialogs dialogs;
    dialogs.expectModal([&](QObject*) {
        window.show();
        for (const QSize size : {QSize(850, 499), QSize(600, 450), QSize(1400, 900)}) {
            window.resize(size);
            QApplication::processEvents();
            check(*window.sp_XYPlotSize);
        }
        return Mr::Cancel;
    });
    ShowHistogramWindow(window, "nm.png", "", "", chart);
}
