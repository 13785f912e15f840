#include "app/Histogram.h"

#include "analysis/Singleresult.h"
#include "app/FormParts.h"
#include "platform/Dialogs.h"
#include "platform/MessageFormat.h"
#include "platform/Numbers.h"
#include "settings/Language.h"
#include "settings/Options.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

TFormHistogram* FormHistogram = nullptr;

const std::vector<HistogramKind>& HistogramKinds()
{
    static const std::vector<HistogramKind> kinds = [] {
        std::vector<HistogramKind> list;
        for (const FeatureKey& f : FeatureTable)
            list.push_back({QString::fromLatin1(f.WrittenName), f.Dimension});
        return list;
    }();
    return kinds;
}

QString HistogramBoundsMessage()
{
    return LanguageCaption(&TFormLanguage::LHistogramBounds);
}

HistogramInput HistogramInput::FromOptions(const TFormOptions& options, const TSingleResult* results)
{
    HistogramInput in;
    in.Kind = options.ComboBoxHistogramKind->currentIndex();
    in.KindText = options.ComboBoxHistogramKind->currentText();
    in.Results = results;
    in.OptionMin = options.HistogramMin;
    in.OptionMax = options.HistogramMax;
    in.Classes = options.HistogramClasses;
    in.Units = ScaleSettings::FromOptions(options);
    return in;
}

namespace {

FeatureValue ValueOf(const QString& name)
{
    for (const ResultFeature& f : WrittenFeatures())
        if (name == QLatin1String(f.Name))
            return f.Value;
    return nullptr;
}

}  // namespace

HistogramData ComputeHistogram(const HistogramInput& in)
{
    HistogramData h;
    const auto& kinds = HistogramKinds();
    if (in.Kind < 0 || in.Kind >= int(kinds.size())) {
        h.UnitCaption = in.KindText;
        return h;
    }
    const HistogramKind& kind = kinds[std::size_t(in.Kind)];
    const QString unit = in.Units.ShortUnit();
    QString suffix;
    if (kind.Dimension == 2)
        suffix = unit == u"px" ? QStringLiteral(" [px]") : QStringLiteral(" [") + unit + QString::fromUtf8("²]");
    else if (kind.Dimension == 1)
        suffix = QStringLiteral(" [") + unit + u']';
    h.UnitCaption = in.KindText + suffix;

    const FeatureValue value = ValueOf(kind.Name);
    const double s = in.Units.Scale();
    const double divisor = kind.Dimension == 2 ? s * s : kind.Dimension == 1 ? s : 1.0;
    double lo = 0, hi = 0;
    if (!in.Results || !value || !in.Results->GetMinMax(value, &lo, &hi))
        return h;
    h.HasData = true;
    lo /= divisor;
    hi /= divisor;
    const double dataLo = lo;
    const double dataHi = hi;

    // The label format follows the range of the data.
    if (hi - lo <= 0.001)
        h.LabelFormat = QStringLiteral("0.00000");
    else if (hi - lo <= 0.01)
        h.LabelFormat = QStringLiteral("0.0000");
    const int c = std::min(in.Classes, HistogramData::MaxClasses);
    h.BottomTicks = c + 1 < 6 ? c + 1 : 5;

    if (in.OptionMin != TFormOptions::NoNumber)
        lo = in.OptionMin;
    if (in.OptionMax != TFormOptions::NoNumber)
        hi = in.OptionMax;
    if (hi < lo) {
        lo = dataLo;
        hi = dataHi;
        h.BoundsRefused = true;
    }
    if (hi == lo)
        lo = 0;
    if (hi == lo)
        hi = 10;
    h.Lo = lo;
    h.Hi = hi;
    if (c <= 0)
        return h;
    // A width that single precision cannot hold (or a range turned round by the rules above) draws
    // no classes; a width beyond the float range is never converted.
    const double width = (hi - lo) * 1.01 / c;
    if (!(width > 0) || !(width <= double(std::numeric_limits<float>::max())))
        return h;
    const float w = static_cast<float>(width);
    h.Width = w;
    if (!(w > 0))
        return h;

    // Counting: the class of x is floor((x - lo) / w), worked out in double before any conversion.
    h.Classes = c;
    h.Counts.assign(std::size_t(c), 0);
    const auto& objects = in.Results->ResultObjects;
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        const TResultObject& o = **it;
        if (o.Status != 4)
            continue;
        const double index = std::floor((value(o) / divisor - lo) / double(w));
        ++h.Total;
        if (index >= 0 && index < c) {
            ++h.Counts[std::size_t(index)];
            ++h.Shown;
        } else if (index >= c) {
            ++h.Above;
        } else {
            ++h.Below;
        }
    }
    if (h.Shown != h.Total) {
        const double percent = h.Total ? h.Shown * 100.0 / h.Total : 100.0;
        h.Warning = FormatMessage(LanguageCaption(&TFormLanguage::LHistogramPart),
                                  {QString::number(h.Shown), QString::number(h.Total), FloatToStrFixed(percent, 4, 1) + u'%'});
    }

    h.End = lo + c * double(w);
    const int most = *std::max_element(h.Counts.begin(), h.Counts.end());
    int top = TruncToInt(1.1 * most);
    h.LeftTop = top + (5 - top % 5);

    const auto f = [](double x) { return FloatToStrFixed(x, 5, 2); };
    const auto setRow = [&h](const QString& range, int count) {
        for (HistogramRow& r : h.Rows)
            if (r.Range == range) {
                r.Count = count;
                return;
            }
        h.Rows.push_back({range, count});
    };
    setRow(QStringLiteral("< ") + f(lo), h.Below);
    for (int j = 0; j < c; ++j) {
        h.Centres.append(lo + (j + 0.5) * w);
        h.Heights.append(h.Counts[std::size_t(j)]);
        setRow(f(lo + j * double(w)) + QStringLiteral(" ... < ") + f(lo + (j + 1) * double(w)), h.Counts[std::size_t(j)]);
    }
    setRow(QStringLiteral("> ") + f(lo + c * double(w)), h.Above);
    return h;
}

void ResizeHistogramBars(XYPlot& chart)
{
    if (chart.barCount() > 0)
        chart.setBarLineWidth(TruncToInt(chart.contentsRect().width() * 0.67 / chart.barCount()));
}

void DrawHistogram(const HistogramData& h, XYPlot& chart, QLabel* unitXText, QLabel* partText,
                   TFormHistogram* window)
{
    chart.clearBars();
    if (window)
        window->Clear();
    if (unitXText)
        unitXText->setText(h.UnitCaption);
    if (h.HasData) {
        if (h.BoundsRefused)
            Dialogs::ShowMessage(HistogramBoundsMessage());
        PlotAxis bottom = chart.bottomAxis();
        bottom.LabelFormat = h.LabelFormat;
        bottom.Ticks = h.BottomTicks;
        if (h.Classes > 0) {
            if (partText && !h.Warning.isEmpty())
                partText->setText(h.Warning);
            PlotAxis left = chart.leftAxis();
            left.Min = 0;
            left.Max = h.LeftTop;
            left.Ticks = HistogramData::LeftTicks;
            left.LabelFormat = HistogramData::LeftLabelFormat;
            chart.setLeftAxis(left);
            // The axis ends where the table's last class ends, so the last bar lies wholly on it.
            bottom.Min = h.Lo;
            bottom.Max = h.End;
            chart.setBars(h.Centres, h.Heights);
            if (window) {
                window->sp_XYPlotSize->setBars(h.Centres, h.Heights);
                for (const HistogramRow& r : h.Rows)
                    window->ValueListEditorHistogram->setValue(r.Range, QString::number(r.Count));
            }
        }
        chart.setBottomAxis(bottom);
    }
    ResizeHistogramBars(chart);
}

void UpdateHistogram(const TFormOptions& options, const TSingleResult* results, XYPlot& chart, QLabel* unitXText,
                     QLabel* partText, TFormHistogram* window)
{
    DrawHistogram(ComputeHistogram(HistogramInput::FromOptions(options, results)), chart, unitXText, partText,
                  window);
}

int ShowHistogramWindow(TFormHistogram& window, const QString& picturePath, const QString& unitXText,
                        const QString& unitYText, const XYPlot& chart)
{
    window.StatusBar->showMessage(picturePath);
    window.LabelHistogramUnitX->setText(unitXText);
    window.LabelHistogramUnitY->setText(unitYText);
    const auto copy = [](PlotAxis own, const PlotAxis& from) {
        own.Min = from.Min;
        own.Max = from.Max;
        own.Ticks = from.Ticks;
        own.LabelFormat = from.LabelFormat;
        return own;
    };
    window.sp_XYPlotSize->setBottomAxis(copy(window.sp_XYPlotSize->bottomAxis(), chart.bottomAxis()));
    window.sp_XYPlotSize->setLeftAxis(copy(window.sp_XYPlotSize->leftAxis(), chart.leftAxis()));
    return Dialogs::Service().execModal(&window);
}

// ---------------------------------------------------------------------------------------------------------------
// TFormHistogram

TFormHistogram::TFormHistogram(QWidget* parent) : QDialog(parent)
{
    using namespace FormParts;
    setObjectName(QStringLiteral("FormHistogram"));
    setWindowTitle(QStringLiteral("Histogramm"));
    resize(850, 499);

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    auto* body = new QHBoxLayout;
    form->addLayout(body, 1);

    PanelClient = Add(this, VclClass::Panel, new Panel(this), "PanelClient");
    PanelClient->setMinimumSize(450, 450);
    PanelHistogramClient = Add(this, VclClass::Panel, new Panel(PanelClient), "PanelHistogramClient");
    (new QVBoxLayout(PanelClient))->addWidget(PanelHistogramClient);
    auto* plotLayout = new QVBoxLayout(PanelHistogramClient);
    LabelHistogramUnitY = Label(this, PanelHistogramClient, "LabelHistogramUnitY", "Anzahl");
    sp_XYPlotSize = Add(this, VclClass::XYPlot, new XYPlot(PanelHistogramClient), "sp_XYPlotSize");
    LabelHistogramUnitX = Label(this, PanelHistogramClient, "LabelHistogramUnitX", "Größe [Pixel]");
    LabelHistogramUnitX->setAlignment(Qt::AlignHCenter);
    plotLayout->addWidget(LabelHistogramUnitY);
    plotLayout->addWidget(sp_XYPlotSize, 1);
    plotLayout->addWidget(LabelHistogramUnitX);
    body->addWidget(PanelClient, 1);

    PanelRight = Add(this, VclClass::Panel, new Panel(this), "PanelRight");
    PanelRight->setFixedWidth(210);
    auto* right = new QVBoxLayout(PanelRight);
    ValueListEditorHistogram =
        Add(this, VclClass::ValueListEditor, new ValueListEditor(PanelRight), "ValueListEditorHistogram");
    ValueListEditorHistogram->setHorizontalHeaderLabels({QStringLiteral("Bereich"), QStringLiteral("Anzahl")});
    ValueListEditorHistogram->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ValueListEditorHistogram->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ValueListEditorHistogram->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ValueListEditorHistogram->horizontalHeader()->setStretchLastSection(false);
    Panel1 = Add(this, VclClass::Panel, new Panel(PanelRight), "Panel1");
    BitBtnClose = Button(this, Panel1, "BitBtnClose", "Schließen");
    (new QHBoxLayout(Panel1))->addWidget(BitBtnClose);
    right->addWidget(ValueListEditorHistogram, 1);
    right->addWidget(Panel1);
    body->addWidget(PanelRight);

    StatusBar = Add(this, VclClass::StatusBar, new QStatusBar(this), "StatusBar");
    StatusBar->setSizeGripEnabled(false);
    form->addWidget(StatusBar);

    connect(BitBtnClose, &QPushButton::clicked, this, &QDialog::reject);
    if (!FormHistogram)
        FormHistogram = this;
}

TFormHistogram::~TFormHistogram()
{
    if (FormHistogram == this)
        FormHistogram = nullptr;
}

void TFormHistogram::Clear()
{
    sp_XYPlotSize->clearBars();
    ValueListEditorHistogram->clearEntries();
}

void TFormHistogram::FormShow()
{
    ResizeHistogramBars(*sp_XYPlotSize);
}

void TFormHistogram::FormResize()
{
    ResizeHistogramBars(*sp_XYPlotSize);
}

void TFormHistogram::FormKeyUp(int key)
{
    if (key == Qt::Key_Escape)
        reject();
}

void TFormHistogram::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TFormHistogram::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TFormHistogram::keyReleaseEvent(QKeyEvent* event)
{
    QDialog::keyReleaseEvent(event);
    FormKeyUp(event->key());
}
