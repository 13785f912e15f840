#pragma once
// The histogram of one shape feature: its computation from the objects of a picture and the options'
// bounds and class count, its drawing on the main window's chart and in the histogram window, and the
// histogram window TFormHistogram itself (a large copy of the chart with the table of class counts).
#include "app/Gathering.h"
#include "platform/Widgets.h"

#include <QDialog>
#include <QString>
#include <QVector>
#include <vector>

class QLabel;
class QPushButton;
class QStatusBar;
class TFormOptions;
class TSingleResult;

// The kinds of the histogram choice, in the order of the feature table: the feature's name as the
// written files spell it and its dimension (2 area, 1 length, 0 none).
struct HistogramKind {
    QString Name;
    int Dimension;
};
const std::vector<HistogramKind>& HistogramKinds();

struct HistogramInput {
    int Kind = 0;                 // the selected index of ComboBoxHistogramKind
    QString KindText;             // its item text
    const TSingleResult* Results = nullptr;
    double OptionMin = -1e10;     // TFormOptions::HistogramMin; -1e10: from the data
    double OptionMax = -1e10;
    int Classes = 8;              // TFormOptions::HistogramClasses
    ScaleSettings Units;

    static HistogramInput FromOptions(const TFormOptions& options, const TSingleResult* results);
};

struct HistogramRow {
    QString Range;   // "< 1.00", "1.00 ... < 2.00", "> 9.00"
    int Count = 0;
};

// Everything one drawing shows.
struct HistogramData {
    // The most classes a drawing makes; a larger setting is taken as this.
    static constexpr int MaxClasses = 1000;

    QString UnitCaption;                  // StaticTextHistogramUnitX
    bool HasData = false;                 // the feature has at least one value
    bool BoundsRefused = false;           // the options' minimum lay above their maximum
    QString LabelFormat = QStringLiteral("0.00");   // of the bottom axis
    int BottomTicks = 5;
    double Lo = 0, Hi = 0;                // the bounds drawn
    int Classes = 0;                      // classes counted (0: no bars, no rows)
    float Width = 0;                      // class width, single precision
    std::vector<int> Counts;              // per class
    int Shown = 0, Below = 0, Above = 0, Total = 0;
    QString Warning;                      // the warning line; empty when every counted object is shown
    int LeftTop = 0;                      // maximum of the left axis, a multiple of 5
    // The left axis counts objects: 6 ticks on 0 .. LeftTop fall on whole counts, labelled as such.
    static constexpr int LeftTicks = 6;
    static inline const QString LeftLabelFormat = QStringLiteral("0");
    double End = 0;                       // the last class bound, lo + classes x width: the bottom axis ends there
    QVector<double> Centres, Heights;     // the bars
    std::vector<HistogramRow> Rows;       // the table, rows of the same text merged (the later count)
};

// The message shown when the options' minimum lies above their maximum.
QString HistogramBoundsMessage();

HistogramData ComputeHistogram(const HistogramInput& in);

// The bar width that fits the chart: client width x 0.67 / number of bars, truncated; nothing
// without bars.
void ResizeHistogramBars(XYPlot& chart);

class TFormHistogram : public QDialog {
    Q_OBJECT
public:
    explicit TFormHistogram(QWidget* parent = nullptr);
    ~TFormHistogram() override;

    QWidget* PanelClient = nullptr;
    QWidget* PanelHistogramClient = nullptr;
    QLabel* LabelHistogramUnitY = nullptr;
    XYPlot* sp_XYPlotSize = nullptr;
    QLabel* LabelHistogramUnitX = nullptr;
    QWidget* PanelRight = nullptr;
    ValueListEditor* ValueListEditorHistogram = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* BitBtnClose = nullptr;
    QStatusBar* StatusBar = nullptr;

    // Empties the bars and the table.
    void Clear();
    void FormShow();
    void FormResize();
    void FormKeyUp(int key);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

extern TFormHistogram* FormHistogram;

// Draws a computed histogram: the main window's chart, its axis caption and warning line (the line
// keeps its text when every object is shown), and the histogram window's bars and table. Shows the
// bounds message when the options' bounds were refused. Either label or the window may be null.
void DrawHistogram(const HistogramData& h, XYPlot& chart, QLabel* unitXText, QLabel* partText,
                   TFormHistogram* window);

// The main window's histogram drawn anew from the options and the objects (TFormMain::UpdateHistogram).
void UpdateHistogram(const TFormOptions& options, const TSingleResult* results, XYPlot& chart, QLabel* unitXText,
                     QLabel* partText, TFormHistogram* window);

// The histogram window shown for the main window's chart (sp_XYPlotSizeClick): the picture path in its
// status bar, the two axis captions and the axes of the chart; shown modally. Its modal result.
int ShowHistogramWindow(TFormHistogram& window, const QString& picturePath, const QString& unitXText,
                        const QString& unitYText, const XYPlot& chart);
