#include "app/Main.h"

#include "analysis/Analysisdata.h"
#include "analysis/Dataframe.h"
#include "app/About.h"
#include "app/Gathering.h"
#include "app/Histogram.h"
#include "app/Manualselection.h"
#include "app/Measure.h"
#include "app/Saving.h"
#include "app/Shadlg.h"
#include "report/Dll_quorbis.h"
#include "analysis/Analysisimage.h"
#include "analysis/Picturememory.h"
#include "analysis/Pvimage.h"
#include "analysis/Vxfreeimage.h"
#include "imaging/Qobject.h"
#include "imaging/Qstatus.h"
#include "platform/Components.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/ScreenFit.h"
#include "platform/Widgets.h"
#include "settings/Language.h"
#include "settings/Options.h"
#include "settings/Scale.h"
#include "settings/Vxutil_core.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QScreen>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

TFormMain* FormMain = nullptr;
QString& TFormMain::ThresholdText = TAnalysisImage::ThresholdText;
unsigned char TFormMain::ReportDesignerFound = 0;
const char* const TFormMain::WebPage = "https://www.pelvane.org/";
std::function<bool(const QUrl&)> TFormMain::OpenUrl = [](const QUrl& url) {
    return QDesktopServices::openUrl(url);
};

namespace {

// Row colours of every grid row the window builds (0x00BBGGRR).
constexpr int kHeaderBackground = 0x9B8787;
constexpr int kWhite = 0xFFFFFF;
constexpr int kEvenBackground = 0xCDE1E1;
constexpr int kGlobalRows = 15;
constexpr int kStatusWidths[6] = {250, 130, 70, 80, 200, 50};

const QString kLangSection = QStringLiteral("FormLanguage");

// The window's progress bar as the program's progress service.
class WindowProgressBar : public ProgressBar {
public:
    explicit WindowProgressBar(QProgressBar* bar) : m_bar(bar) {}
    int minimum() const override { return m_bar->minimum(); }
    int maximum() const override { return m_bar->maximum(); }
    int position() const override { return m_bar->value(); }
    void setPosition(int position) override { m_bar->setValue(position); }
    void setMinimum(int minimum) override { m_bar->setMinimum(minimum); }
    void setMaximum(int maximum) override { m_bar->setMaximum(maximum); }

private:
    QProgressBar* m_bar;
};

// The main window as the options dialog's host.
class MainOptionsHost : public OptionsHost {
public:
    explicit MainOptionsHost(TFormMain* window) : m_window(window) {}
    void ShowOptionFileName() override { m_window->ShowOptionFileName(); }
    void SetMainStatusText(int panel, const QString& text) override { m_window->SetMainStatusText(panel, text); }
    void UpdateHistogram() override { m_window->UpdateHistogram(); }
    QString LanguageFile() const override
    {
        return m_window->LanguageFile.isEmpty() ? OptionsHost::LanguageFile() : m_window->LanguageFile;
    }
    int ShowScaleWindow(const QString& picturePath, QString& measure, int& unitIndex) override
    {
        return m_window->ShowScaleWindow(picturePath, measure, unitIndex);
    }
    const TPVImage* LoadedPicture(const QString& picturePath) const override
    {
        return m_window->LoadedPicture(picturePath);
    }

private:
    TFormMain* m_window;
};

// The title of the report library's designer window.
const QString kReportDesignerTitle = QStringLiteral("Report Designer");

// The window in program state `during` until the guard ends, then in `after`, whichever way it ends.
TStateGuard HoldState(TFormMain* window, int during, int after)
{
    return TStateGuard(
        [window](int state) {
            window->ProgramState = static_cast<signed char>(state);
            window->UpdateCommandState();
        },
        during, after);
}

std::unique_ptr<TGridResult> NewGridRow()
{
    auto row = std::make_unique<TGridResult>();
    row->HighlightColumn = -1;
    row->HeaderBackground = kHeaderBackground;
    row->HeaderText = kWhite;
    row->EvenBackground = kEvenBackground;
    row->EvenText = 0;
    row->OddBackground = kWhite;
    row->OddText = 0;
    return row;
}

void MakeRows(GridRows& rows, int count)
{
    rows.clear();
    for (int i = 0; i < count; ++i)
        rows.push_back(NewGridRow());
}

QString LanguageText(const QString& key, const QString& section, const QString& file)
{
    return IniReadString(key, section, file, QString());
}

QString CleanPath(const QString& file)
{
    return QDir::cleanPath(QFileInfo(file).absoluteFilePath());
}

bool SameFile(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty() && CleanPath(a).compare(CleanPath(b), Qt::CaseInsensitive) == 0;
}

// The list template that ships beside the program, as the default options name it, and its German edition.
const QString kShippedTemplate = QStringLiteral("PVReport.lst");
const QString kShippedGermanTemplate = QStringLiteral("PVReport.de.lst");

// The edition of the shipped template the language file names (section "LL10", key "ReportTemplate");
// empty without one, or when it names anything but a file name: the language file points into no other
// folder.
QString ShippedEdition(const QString& languageFile)
{
    const QString edition =
        IniReadString(QStringLiteral("ReportTemplate"), QStringLiteral("LL10"), languageFile, QString()).trimmed();
    if (edition == u'.' || edition == QLatin1String("..") || QFileInfo(edition).fileName() != edition)
        return {};
    return edition;
}

// The report template a print or the designer uses: the one the options name (a name without a folder
// is the one beside the program). The shipped template comes in the language of the language file,
// which names its edition beside the program (section "LL10", key "ReportTemplate"); without that
// entry, or when the file it names is not there, the shipped template itself. A template of the
// user's own is used as it is.
QString ReportTemplateOf(const QString& named, const QString& languageFile)
{
    const QDir folder(Paths::ProgramFolder());
    QString name = named;
    if (!name.isEmpty() && QFileInfo(name).isRelative())
        name = folder.filePath(name);
    if (!SameFile(name, folder.filePath(kShippedTemplate)))
        return name;
    const QString edition = ShippedEdition(languageFile);
    if (edition.isEmpty())
        return name;
    const QString file = folder.filePath(edition);
    return QFileInfo(file).isFile() ? file : name;
}

// Whether the template is one the program ships beside itself (the one the language file names
// among them): the designer keeps it as shipped.
bool IsShippedTemplate(const QString& file, const QString& languageFile)
{
    const QDir folder(Paths::ProgramFolder());
    const QString names[] = {kShippedTemplate, kShippedGermanTemplate, ShippedEdition(languageFile)};
    return std::any_of(std::begin(names), std::end(names), [&](const QString& name) {
        return !name.isEmpty() && SameFile(file, folder.filePath(name));
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Number formats and grid geometry

namespace GridFormat {

QString Fixed(double value, int decimals)
{
    return FloatToStrFixed(value, 5, decimals);
}

QString Exponent(double value, int digits)
{
    if (!std::isfinite(value) || value == 0.0)
        return Fixed(value, 2);
    return FloatToStrExponent(value, 3, digits);
}

QString Value(const QString& text, double value, int decimals)
{
    if (text.isEmpty())
        return QStringLiteral(" - ");
    return FloatToStrGrid(value, decimals, decimals);
}

QString Count(const QString& text, double value)
{
    if (text.isEmpty())
        return QStringLiteral(" - ");
    return FloatToStrFixed(value, 18, 0);
}

std::array<int, 4> ObjectGridColumns(int rows, int width, int clientWidth)
{
    const double base = (rows >= 12 ? clientWidth : width) / 8.5;
    return {TruncToInt(4 * base), TruncToInt(2 * base), TruncToInt(1.5 * base), TruncToInt(base)};
}

std::array<int, 4> GlobalGridColumns(int clientWidth)
{
    const double base = clientWidth / 6.5;
    return {TruncToInt(4 * base), TruncToInt(1.5 * base), 1, TruncToInt(base)};
}

std::array<int, 4> FitColumns(const std::array<int, 4>& requested, const std::array<int, 4>& needed,
                              const std::array<int, 4>& least, int client)
{
    std::array<int, 4> widths{};
    std::array<int, 4> need{};
    int sum = 0;
    for (std::size_t c = 0; c < 4; ++c) {
        need[c] = std::max(needed[c], 1);
        widths[c] = std::max(requested[c], need[c]);
        sum += widths[c];
    }
    int excess = sum - client;
    const auto give = [&](std::size_t c, int floor) {
        const int taken = std::clamp(widths[c] - std::max(floor, 1), 0, std::max(excess, 0));
        widths[c] -= taken;
        excess -= taken;
    };
    for (const std::size_t c : {0u, 1u, 2u, 3u})
        give(c, need[c]);
    // The values are what the grid is for: the captions give way first. Then the second value (a
    // deviation) gives way before the value it belongs to (a mean).
    for (const std::size_t c : {0u, 2u, 1u, 3u})
        give(c, least[c]);
    for (const std::size_t c : {0u, 1u, 2u, 3u})
        give(c, 1);
    return widths;
}

std::pair<int, int> GridPanelWidths(int bottom, GridNeeds global, GridNeeds objects)
{
    // The histogram beside the grids keeps a quarter of the bottom and at least 200 pixels, or 150
    // where the grids' captions and the per-object means need more.
    constexpr int kHistogramFloor = HistogramFloor;
    const int least = global.least + objects.least;
    const int restGlobal = std::max(global.whole - global.least, 0);
    const int restObjects = std::max(objects.whole - objects.least, 0);
    const int values = global.values + objects.values;
    const int histogram = std::max(200, bottom / 4);
    int panel = std::max(bottom / 2, std::min(least + restGlobal + restObjects, bottom - histogram));
    panel = std::max(panel, std::min(std::max(least + restObjects, values), bottom - kHistogramFloor));
    panel = std::min(std::max(panel, least), std::max(bottom - kHistogramFloor, bottom / 2));
    const int whole = least + restGlobal + restObjects;
    int width = 0;
    if (panel >= whole) {
        width = objects.least + restObjects + TruncToInt(0.6 * (panel - whole));
    } else if (panel >= values) {
        // The values whole in both grids; the captions share the rest by what each grid lacks.
        const int lackGlobal = std::max(global.whole - global.values, 0);
        const int lackObjects = std::max(objects.whole - objects.values, 0);
        width = objects.values
                + TruncToInt(double(panel - values) * lackObjects / std::max(lackGlobal + lackObjects, 1));
    } else {
        width = values > 0 ? TruncToInt(double(panel) * objects.values / values) : panel / 2;
    }
    return {panel, std::clamp(width, 0, panel)};
}

std::pair<int, int> RowColours(const TGridResult& row, int n, int h)
{
    if (row.IsHeader)
        return {row.HeaderBackground, row.HeaderText};
    if ((n - h) % 2 != 0)
        return {row.OddBackground, row.OddText};
    return {row.EvenBackground, row.EvenText};
}

QString FitText(const QFontMetrics& metrics, const QString& text, int width)
{
    return metrics.horizontalAdvance(text) <= width ? text : metrics.elidedText(text, Qt::ElideRight, width);
}

QString RowText(const TGridResult& row, const QString& valueSuffix)
{
    if (row.IsHeader)
        return row.Caption.trimmed();
    const QString& value = row.WholeValueText.isEmpty() ? row.ValueText : row.WholeValueText;
    QString values = (value + valueSuffix + QLatin1Char(' ') + row.SecondText).simplified();
    if (!row.UnitText.isEmpty())
        values += QLatin1Char(' ') + row.UnitText;
    return (row.Caption.trimmed() + QStringLiteral(": ") + values).trimmed();
}

}  // namespace GridFormat

// ---------------------------------------------------------------------------------------------------------------
// Grid model, delegate and view

GridModel::GridModel(GridRows* rows, QObject* parent) : QAbstractTableModel(parent), m_rows(rows) {}

int GridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

const TGridResult* GridModel::Row(int n) const
{
    return n >= 0 && n < static_cast<int>(m_rows->size()) ? (*m_rows)[static_cast<std::size_t>(n)].get() : nullptr;
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    const TGridResult* row = Row(index.row());
    if (row && role == Qt::ToolTipRole) {
        const QString text = GridFormat::RowText(*row, ValueSuffix ? ValueSuffix() : QString());
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    if (!row || role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case 0: return row->Caption;
    case 1: return row->ValueText;
    case 2: return row->SecondText;
    case 3: return row->UnitText;
    default: return {};
    }
}

void GridModel::Refresh()
{
    beginResetModel();
    m_count = static_cast<int>(m_rows->size());
    endResetModel();
}

GridDelegate::GridDelegate(const GridModel* model, std::function<QString()> valueSuffix, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model), m_valueSuffix(std::move(valueSuffix))
{
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int n = index.row();
    const int c = index.column();
    const TGridResult* row = m_model->Row(n);
    if (!row)
        return;
    // The nearest header row at or above this one starts the alternation.
    int h = 0;
    for (int i = n; i >= 0; --i) {
        const TGridResult* r = m_model->Row(i);
        if (r && r->IsHeader) {
            h = i;
            break;
        }
    }
    const QRect R = option.rect;
    const int s = std::max(option.font.pointSize(), 1);
    painter->save();
    const auto [background, text] = GridFormat::RowColours(*row, n, h);
    painter->fillRect(R, ColorBox::toQColor(background));
    QFont font = option.font;
    QColor pen = ColorBox::toQColor(text);
    if (row->IsHeader) {
        if (c == 0) {
            font.setBold(true);
            painter->setFont(font);
            painter->setPen(pen);
            // The row spans the grid: a title wider than the grid is cut with "…" at its edge.
            const QRect title(R.left() + s, R.top() + 1, R.width() - s, R.height() - 1);
            painter->drawText(title, Qt::AlignLeft | Qt::AlignTop,
                              GridFormat::FitText(QFontMetrics(font), row->Caption, title.width()));
        }
        painter->restore();
        return;
    }
    if (row->HighlightColumn == c)
        pen = Qt::white;
    painter->setFont(font);
    painter->setPen(pen);
    const QRect area(R.left(), R.top() + 1, R.width(), R.height() - 1);
    // A text wider than its column is cut with "…" (the whole row is the row's tool tip).
    const QFontMetrics metrics(font);
    const auto draw = [&](const QRect& r, int align, const QString& text) {
        painter->drawText(r, align, GridFormat::FitText(metrics, text, r.width()));
    };
    switch (c) {
    case 0:
        draw(area.adjusted(2 * s, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, row->Caption);
        break;
    case 1: {
        const QString value = m_valueSuffix ? m_valueSuffix() : QString();
        if (!m_valueSuffix || !value.isNull()) {
            const QString fitted =
                GridFormat::FitText(metrics, row->ValueText, area.width() - metrics.horizontalAdvance(value));
            painter->drawText(area, Qt::AlignRight | Qt::AlignTop, fitted + value);
        }
        break;
    }
    case 2:
        draw(area, Qt::AlignRight | Qt::AlignTop, row->SecondText);
        break;
    case 3:
        draw(area.adjusted(s, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, row->UnitText);
        break;
    default:
        break;
    }
    painter->restore();
}

DrawGrid::DrawGrid(GridRows* rows, std::function<QString()> valueSuffix, QWidget* parent)
    : QTableView(parent), m_model(new GridModel(rows, this))
{
    m_model->ValueSuffix = valueSuffix;
    setModel(m_model);
    setItemDelegate(new GridDelegate(m_model, std::move(valueSuffix), this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(16);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setMinimumSectionSize(1);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setShowGrid(true);
    setWordWrap(false);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        SpanHeaderRows();
        FitColumns();
        emit RowsChanged();
    });
    SpanHeaderRows();
}

void DrawGrid::SpanHeaderRows()
{
    clearSpans();
    const int columns = m_model->columnCount();
    if (columns < 2)
        return;
    for (int n = 0; n < m_model->rowCount(); ++n)
        if (const TGridResult* row = m_model->Row(n); row && row->IsHeader)
            setSpan(n, 0, 1, columns);
}

void DrawGrid::SetColumnWidths(const std::array<int, 4>& widths)
{
    m_requested = widths;
    FitColumns();
}

int DrawGrid::NeededWidth(int c) const
{
    // As the delegate draws: the value with its suffix right-aligned, the unit after an indent of the
    // font's size in points.
    const QFontMetrics metrics(font());
    const int s = std::max(font().pointSize(), 1);
    const QString suffix = m_model->ValueSuffix ? m_model->ValueSuffix() : QString();
    int needed = 0;
    for (int n = 0; n < m_model->rowCount(); ++n) {
        const TGridResult* row = m_model->Row(n);
        if (!row || row->IsHeader)
            continue;
        switch (c) {
        case 0:
            if (!row->Caption.isEmpty())
                needed = std::max(needed, 2 * s + metrics.horizontalAdvance(row->Caption) + 2);
            break;
        case 1: needed = std::max(needed, metrics.horizontalAdvance(row->ValueText + suffix) + 2); break;
        case 2:
            if (!row->SecondText.isEmpty())
                needed = std::max(needed, metrics.horizontalAdvance(row->SecondText) + 2);
            break;
        case 3:
            if (!row->UnitText.isEmpty())
                needed = std::max(needed, s + metrics.horizontalAdvance(row->UnitText) + 2);
            break;
        default: break;
        }
    }
    return needed;
}

int DrawGrid::TitleWidth() const
{
    // As the delegate draws a title: bold, after an indent of the font's size in points.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int s = std::max(font().pointSize(), 1);
    int needed = 0;
    for (int n = 0; n < m_model->rowCount(); ++n)
        if (const TGridResult* row = m_model->Row(n); row && row->IsHeader && !row->Caption.isEmpty())
            needed = std::max(needed, s + metrics.horizontalAdvance(row->Caption) + 2);
    return needed;
}

std::array<int, 4> DrawGrid::LeastWidths() const
{
    // A column that gives way keeps room for "…" (besides what the value column appends to the value
    // and the unit column's indent), so that its cut stays visible. A caption keeps its first dozen
    // characters or so after its indent, enough to tell the rows apart.
    constexpr int kCaptionCharacters = 12;
    const QFontMetrics metrics(font());
    const int ellipsis = metrics.horizontalAdvance(QStringLiteral("…")) + 2;
    const QString suffix = m_model->ValueSuffix ? m_model->ValueSuffix() : QString();
    const int s = std::max(font().pointSize(), 1);
    const std::array<int, 4> beside = {2 * s + kCaptionCharacters * metrics.averageCharWidth(),
                                       metrics.horizontalAdvance(suffix), 0, s};
    std::array<int, 4> least{};
    for (std::size_t c = 0; c < 4; ++c)
        least[c] = std::clamp(NeededWidth(int(c)), 1, ellipsis + beside[c]);
    return least;
}

GridFormat::GridNeeds DrawGrid::Needs() const
{
    // Beside the client area: the frame on both sides and the scroll bar, which is always there.
    const int frame = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    const int title = TitleWidth();
    const std::array<int, 4> least = LeastWidths();
    int captions = std::max(NeededWidth(0), 1);
    int whole = captions;
    int values = least[0];
    for (int c = 1; c < 4; ++c) {
        captions += least[static_cast<std::size_t>(c)];
        const int need = std::max(NeededWidth(c), 1);
        whole += need;
        values += need;
    }
    return {frame + std::max(captions, title), frame + std::max(whole, title), frame + values};
}

void DrawGrid::FitColumns()
{
    if (m_requested == std::array<int, 4>{})
        return;   // no widths asked for yet
    const std::array<int, 4> needed = {NeededWidth(0), NeededWidth(1), NeededWidth(2), NeededWidth(3)};
    const std::array<int, 4> widths = GridFormat::FitColumns(m_requested, needed, LeastWidths(), ClientWidth());
    for (int c = 0; c < 4; ++c)
        setColumnWidth(c, std::max(widths[static_cast<std::size_t>(c)], 1));
}

int DrawGrid::ClientWidth() const
{
    return viewport()->width();
}

// ---------------------------------------------------------------------------------------------------------------
// Construction

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    FormMain = this;
    setWindowTitle(Dialogs::ApplicationTitle());
    // This window and every other one of the program open wholly on their screen.
    ScreenFit::InstallForApplication();
    BuildForm();
    BuildCommands();

    ProgressBar = new QProgressBar(StatusBarMain);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedWidth(kStatusWidths[5]);
    StatusBarMain->addWidget(ProgressBar);
    ComponentList::Of(this).add(VclClass::ProgressBar, ProgressBar, QStringLiteral("ProgressBar"));
    m_progress = std::make_unique<WindowProgressBar>(ProgressBar);
    Services::SetMainProgressBar(m_progress.get());

    if (!QStatus) {
        m_status = std::make_unique<TQStatus>();
        QStatus = m_status.get();
    }
    ProgramState = 0;
    AbortFlag = 0;
    CurrentResult = std::make_unique<TResult>();
    m_host = std::make_unique<MainOptionsHost>(this);
    ExcelProbe = [] { return StartExcel(); };
    connect(sp_XYPlotSize, &XYPlot::clicked, this, [this] { RunGuarded([this] { sp_XYPlotSizeClick(); }); });

    // FormCreate: both grids with one header row.
    MakeRows(ResultGridRows, 1);
    ResultGridRows[0] = std::make_unique<TGridResult>();
    ResultGridRows[0]->IsHeader = true;
    ResultRowCount = 1;
    MakeRows(GlobalGridRows, 1);
    GlobalGridRows[0] = std::make_unique<TGridResult>();
    GlobalGridRows[0]->IsHeader = true;
    GlobalRowCount = 1;
    ResultDrawGrid->Model()->Refresh();
    GlobalDrawGrid->Model()->Refresh();
    UpdateCommandState();
}

TFormMain::~TFormMain()
{
    SetBusy(false);
    if (FormOptions && &FormOptions->Host() == m_host.get())
        FormOptions->SetHost(nullptr);
    if (Services::MainProgressBar() == m_progress.get())
        Services::SetMainProgressBar(nullptr);
    // The owned objects: pictures, analysis, record, rows, feature entries and the status object.
    SourceImage.reset();
    AnalysisImage.reset();
    CurrentResult.reset();
    m_status.reset();
    if (FormMain == this)
        FormMain = nullptr;
}

QSize TFormMain::OpeningSize(const QRect& available)
{
    const QSize designed(782, 627 + 50);
    const QSize room(TruncToInt(0.9 * available.width()), TruncToInt(0.9 * available.height()));
    QSize size = designed.expandedTo(room.boundedTo(QSize(1200, 860)));
    // Never more than the screen holds with the window's frame (a projector's 1280 x 720); on a screen
    // too narrow for the designed width to leave a tenth free, the whole width, for the grids' values.
    if (available.isEmpty())
        return size;
    const QSize most = available.marginsRemoved(ScreenFit::FrameMargins(nullptr)).size();
    if (designed.width() > room.width())
        size.setWidth(most.width());
    return size.boundedTo(most);
}

void TFormMain::BuildForm()
{
    ComponentList& c = ComponentList::Of(this);
    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(OpeningSize(screen ? screen->availableGeometry() : QRect()));
    ScreenFit::SetLeastSize(this, QSize(780, 566));
    move(88, 47);

    StatusBarMain = c.add(VclClass::StatusBar, new QStatusBar(this), QStringLiteral("StatusBarMain"));
    setStatusBar(StatusBarMain);
    StatusBarMain->setSizeGripEnabled(false);
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(StatusBarMain);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // The option-file panel gives way when the window is narrow, so the progress bar stays in view.
        if (i < 4)
            label->setFixedWidth(kStatusWidths[i]);
        else
            label->setMinimumWidth(kStatusWidths[i] / 2);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setTextFormat(Qt::PlainText);
        StatusBarMain->addWidget(label, i < 4 ? 0 : 1);
        m_statusPanels[static_cast<std::size_t>(i)] = label;
    }

    // Where the screen is too small for the window's least size, its content scrolls above the status
    // bar, which stays in view.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("FormMainScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("FormMainClient"));
    scroll->setWidget(central);
    setCentralWidget(scroll);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Top strip: tool bar and the file name.
    PanelTopTop = c.add(VclClass::Panel, new Panel(central), QStringLiteral("PanelTopTop"));
    PanelTopTop->setFixedHeight(23 + 4);
    auto* top = new QHBoxLayout(PanelTopTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    PanelToolBar = c.add(VclClass::Panel, new Panel(PanelTopTop), QStringLiteral("PanelToolBar"));
    PanelToolBar->setFixedWidth(201 + 40);
    auto* toolRow = new QHBoxLayout(PanelToolBar);
    toolRow->setContentsMargins(0, 0, 0, 0);
    ToolBar1 = new QToolBar(PanelToolBar);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolRow->addWidget(ToolBar1);
    Panel1 = c.add(VclClass::Panel, new Panel(PanelTopTop), QStringLiteral("Panel1"));
    auto* fileRow = new QHBoxLayout(Panel1);
    fileRow->setContentsMargins(2, 2, 2, 2);
    EditFileName = c.add(VclClass::Edit, new QLineEdit(Panel1), QStringLiteral("EditFileName"));
    EditFileName->setReadOnly(true);
    EditFileName->setFocusPolicy(Qt::NoFocus);
    {
        QPalette pal = EditFileName->palette();
        pal.setColor(QPalette::Base, ColorBox::toQColor(0xEEEEEE));
        EditFileName->setPalette(pal);
    }
    fileRow->addWidget(EditFileName);
    top->addWidget(PanelToolBar);
    top->addWidget(Panel1, 1);
    column->addWidget(PanelTopTop);

    // The two pictures, placed by FormResize.
    PanelTop = c.add(VclClass::Panel, new Panel(central), QStringLiteral("PanelTop"));
    PanelTop->installEventFilter(this);
    PanelImageLeft = c.add(VclClass::Panel, new Panel(PanelTop), QStringLiteral("PanelImageLeft"));
    PanelImageRight = c.add(VclClass::Panel, new Panel(PanelTop), QStringLiteral("PanelImageRight"));
    for (Panel* p : {PanelImageLeft, PanelImageRight})
        p->setColor(ColorBox::toQColor(0xC0C0C0));
    Image1 = c.add(VclClass::Image, new ImageView(PanelImageLeft), QStringLiteral("Image1"));
    Image2 = c.add(VclClass::Image, new ImageView(PanelImageRight), QStringLiteral("Image2"));
    for (ImageView* image : {Image1, Image2}) {
        image->SetStretch(true);
        connect(image, &ImageView::clicked, this, [this] { RunGuarded([this] { ImageClicked(); }); });
    }
    Image1->setProperty("tag", 1);
    Image2->setProperty("tag", 2);
    LabelClickDetail = c.add(VclClass::Label, new QLabel(QStringLiteral("Bild anklicken für Detailansicht"),
                                                         PanelImageLeft),
                             QStringLiteral("LabelClickDetail"));
    {
        QPalette pal = LabelClickDetail->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 255, 255));
        LabelClickDetail->setPalette(pal);
    }
    LabelClickDetail->setAttribute(Qt::WA_TransparentForMouseEvents);
    LabelClickDetail->move(4, 2);
    LabelClickDetail->hide();
    column->addWidget(PanelTop, 1);

    // Histogram and grids.
    PanelBottom = c.add(VclClass::Panel, new Panel(central), QStringLiteral("PanelBottom"));
    PanelBottom->setFixedHeight(222);
    auto* bottom = new QHBoxLayout(PanelBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    PanelHistogram = c.add(VclClass::Panel, new Panel(PanelBottom), QStringLiteral("PanelHistogram"));
    auto* hist = new QGridLayout(PanelHistogram);
    hist->setContentsMargins(2, 0, 2, 2);
    hist->setSpacing(0);
    StaticText1 = c.add(VclClass::StaticText, new QLabel(QStringLiteral("Histogramm"), PanelHistogram),
                        QStringLiteral("StaticText1"));
    StaticText1->setAutoFillBackground(true);
    {
        QPalette pal = StaticText1->palette();
        pal.setColor(QPalette::Window, ColorBox::toQColor(0x9B8787));
        pal.setColor(QPalette::WindowText, Qt::white);
        StaticText1->setPalette(pal);
        QFont f = StaticText1->font();
        f.setBold(true);
        StaticText1->setFont(f);
    }
    StaticTextHistogramPart = c.add(VclClass::StaticText, new QLabel(PanelHistogram),
                                    QStringLiteral("StaticTextHistogramPart"));
    StaticTextHistogramUnitY = c.add(VclClass::StaticText, new QLabel(QStringLiteral("Anzahl"), PanelHistogram),
                                     QStringLiteral("StaticTextHistogramUnitY"));
    StaticTextHistogramUnitX = c.add(VclClass::StaticText, new QLabel(PanelHistogram),
                                     QStringLiteral("StaticTextHistogramUnitX"));
    StaticTextHistogramUnitX->setAlignment(Qt::AlignHCenter);
    sp_XYPlotSize = c.add(VclClass::XYPlot, new XYPlot(PanelHistogram), QStringLiteral("sp_XYPlotSize"));
    sp_XYPlotSize->installEventFilter(this);
    hist->addWidget(StaticText1, 0, 0, 1, 2);
    hist->addWidget(StaticTextHistogramPart, 1, 0, 1, 2);
    hist->addWidget(StaticTextHistogramUnitY, 2, 0, Qt::AlignTop);
    hist->addWidget(sp_XYPlotSize, 2, 1);
    hist->addWidget(StaticTextHistogramUnitX, 3, 0, 1, 2);
    hist->setRowStretch(2, 1);
    hist->setColumnStretch(1, 1);
    for (QLabel* l : {StaticTextHistogramPart, StaticTextHistogramUnitY, StaticTextHistogramUnitX})
        l->setTextFormat(Qt::PlainText);

    PanelForDrawGridResults = c.add(VclClass::Panel, new Panel(PanelBottom), QStringLiteral("PanelForDrawGridResults"));
    PanelForDrawGridResults->setFixedWidth(303);
    PanelForDrawGridResults->installEventFilter(this);
    auto* grids = new QHBoxLayout(PanelForDrawGridResults);
    grids->setContentsMargins(0, 0, 0, 0);
    grids->setSpacing(0);
    GlobalDrawGrid = c.add(VclClass::DrawGrid, new DrawGrid(&GlobalGridRows, {}, PanelForDrawGridResults),
                           QStringLiteral("GlobalDrawGrid"));
    ResultDrawGrid = c.add(VclClass::DrawGrid,
                           new DrawGrid(&ResultGridRows,
                                        [] {
                                            // " ±" after the mean for the standard deviation, two
                                            // blanks for the median, nothing without a choice.
                                            const int i = FormOptions ? FormOptions->ComboBoxStatistic->currentIndex()
                                                                      : -1;
                                            if (i == 0)
                                                return QStringLiteral(" ±");
                                            if (i == 1)
                                                return QStringLiteral("  ");
                                            return QString();
                                        },
                                        PanelForDrawGridResults),
                           QStringLiteral("ResultDrawGrid"));
    grids->addWidget(GlobalDrawGrid, 1);
    grids->addWidget(ResultDrawGrid);
    // What the grids show decides their widths.
    for (DrawGrid* grid : {GlobalDrawGrid, ResultDrawGrid})
        connect(grid, &DrawGrid::RowsChanged, this, &TFormMain::LayoutResultGrids);
    // The layout sizes the grids after the panel's own resize: their columns follow their own size.
    GlobalDrawGrid->viewport()->installEventFilter(this);
    ResultDrawGrid->viewport()->installEventFilter(this);
    bottom->addWidget(PanelHistogram, 1);
    bottom->addWidget(PanelForDrawGridResults);
    column->addWidget(PanelBottom);
    // The content's own least size (it scrolls below it): both pictures with some room, the bottom
    // whole. Given here, so that the grids' widths, which follow the window, never hold it wider.
    central->setMinimumSize(600, PanelTopTop->minimumHeight() + 100 + PanelBottom->minimumHeight());

    Timer1 = c.add(VclClass::Timer, new QTimer(this), QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, [this] { RunGuarded([this] { Timer1Timer(); }); });

    OpenPictureDialog1.Filter = QStringLiteral(
        "Alle (*.bmp; *.jpg; *.pcx; *.pgm; *.png; *.ppm; *.tga; *.tif)|*.bmp; *.jpg; *.pcx; *.pgm; *.png; *.ppm; "
        "*.tga; *.tif|Bitmap (*.bmp)|*.bmp|JPEG-Grafikdatei (*.jpg)|*.jpg|Zsoft Paintbrush (*.pcx)|*.pcx|"
        "Portable Graymap (*.pgm)|*.pgm|Portable Network Graphics (*.png)|*.png|Portable Pixelmap (*.ppm)|*.ppm|"
        "Truevision Targa (*.tga)|*.tga|Tagged Image File Format (*.tif)|*.tif|Alle Dateien (*.*)|*.*");
    SavePictureDialog1.Filter = QStringLiteral("JPEG-Grafikdatei (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp");
}

void TFormMain::TranslateTexts(const IniFile& ini)
{
    TranslateFileDialog(ini, objectName(), QStringLiteral("OpenPictureDialog1"), nullptr, &OpenPictureDialog1.Filter);
    TranslateFileDialog(ini, objectName(), QStringLiteral("SavePictureDialog1"), nullptr, &SavePictureDialog1.Filter);
}

QAction* TFormMain::MakeAction(const QString& name, const QString& caption)
{
    auto* action = new QAction(caption, this);
    ComponentList::Of(this).add(VclClass::Action, action, name);
    return action;
}

void TFormMain::Connect(QAction* action, void (TFormMain::*handler)())
{
    connect(action, &QAction::triggered, this, [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
}

void TFormMain::BuildCommands()
{
    ComponentList& c = ComponentList::Of(this);
    auto* actionList = new QObject(this);
    c.add(VclClass::ActionList, actionList, QStringLiteral("ActionList"));
    QStyle* st = style();

    ActionOpen = MakeAction(QStringLiteral("ActionOpen"), QStringLiteral("Bild laden"));
    ActionOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    ActionOpen->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
    ActionClose = MakeAction(QStringLiteral("ActionClose"), QStringLiteral("Beenden"));
    ActionStart = MakeAction(QStringLiteral("ActionStart"), QStringLiteral("Start"));
    ActionStart->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    ActionStart->setIcon(st->standardIcon(QStyle::SP_MediaPlay));
    ActionAbort = MakeAction(QStringLiteral("ActionAbort"), QStringLiteral("Abbrechen"));
    ActionAbort->setIcon(st->standardIcon(QStyle::SP_BrowserStop));
    ActionDetail = MakeAction(QStringLiteral("ActionDetail"), QStringLiteral("Details"));
    ActionDetail->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));
    ActionMarker = MakeAction(QStringLiteral("ActionMarker"), QStringLiteral("Markierung"));
    ActionMarker->setCheckable(true);
    ActionMarker->setChecked(true);
    ActionSaveImage = MakeAction(QStringLiteral("ActionSaveImage"), QStringLiteral("Bild speichern"));
    ActionSaveResult = MakeAction(QStringLiteral("ActionSaveResult"), QStringLiteral("Speichern"));
    ActionSaveResult->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
    ActionPrintResult = MakeAction(QStringLiteral("ActionPrintResult"), QStringLiteral("Drucken"));
    ActionPrintResult->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    ActionPrintResult->setIcon(QIcon::fromTheme(QStringLiteral("document-print"),
                                                st->standardIcon(QStyle::SP_FileDialogInfoView)));
    ActionOptLoad = MakeAction(QStringLiteral("ActionOptLoad"), QStringLiteral("Optionen laden"));
    ActionOptLoad->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ActionOptLoad->setIcon(st->standardIcon(QStyle::SP_DirOpenIcon));
    ActionOptLoadDefault = MakeAction(QStringLiteral("ActionOptLoadDefault"), QStringLiteral("Standardoptionen laden"));
    ActionOptChange = MakeAction(QStringLiteral("ActionOptChange"), QStringLiteral("Optionen"));
    ActionOptChange->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    ActionOptSave = MakeAction(QStringLiteral("ActionOptSave"), QStringLiteral("Optionen speichern"));
    ActionOptSaveAs = MakeAction(QStringLiteral("ActionOptSaveAs"), QStringLiteral("Optionen speichern unter ..."));
    ActionOptSaveAsDefault =
        MakeAction(QStringLiteral("ActionOptSaveAsDefault"), QStringLiteral("Optionen als Standard speichern"));
    ActionSHA = MakeAction(QStringLiteral("ActionSHA"), QStringLiteral("SHA-Werte anzeigen"));
    ActionInfo = MakeAction(QStringLiteral("ActionInfo"), QStringLiteral("Info"));
    ActionOptSave->setEnabled(false);

    MOptManuscript = new QAction(QStringLiteral("Druckvorlage ändern"), this);
    c.add(VclClass::MenuItem, MOptManuscript, QStringLiteral("MOptManuscript"));
    MManual = new QAction(QStringLiteral("Handbuch"), this);
    c.add(VclClass::MenuItem, MManual, QStringLiteral("MManual"));
    MWWW = new QAction(QStringLiteral("Pelvane im WWW"), this);
    c.add(VclClass::MenuItem, MWWW, QStringLiteral("MWWW"));

    Connect(ActionOpen, &TFormMain::ActionOpenExecute);
    Connect(ActionClose, &TFormMain::ActionCloseExecute);
    Connect(ActionStart, &TFormMain::ActionStartExecute);
    Connect(ActionAbort, &TFormMain::ActionAbortExecute);
    Connect(ActionDetail, &TFormMain::ActionDetailExecute);
    Connect(ActionMarker, &TFormMain::ActionMarkerExecute);
    Connect(ActionSaveImage, &TFormMain::ActionSaveImageExecute);
    Connect(ActionSaveResult, &TFormMain::ActionSaveResultExecute);
    Connect(ActionPrintResult, &TFormMain::ActionPrintResultExecute);
    Connect(ActionOptLoad, &TFormMain::ActionOptLoadExecute);
    Connect(ActionOptLoadDefault, &TFormMain::ActionOptLoadDefaultExecute);
    Connect(ActionOptChange, &TFormMain::ActionOptChangeExecute);
    Connect(ActionOptSave, &TFormMain::ActionOptSaveExecute);
    Connect(ActionOptSaveAs, &TFormMain::ActionOptSaveAsExecute);
    Connect(ActionOptSaveAsDefault, &TFormMain::ActionOptSaveAsDefaultExecute);
    Connect(ActionSHA, &TFormMain::ActionSHAExecute);
    Connect(ActionInfo, &TFormMain::ActionInfoExecute);
    Connect(MOptManuscript, &TFormMain::MOptManuscriptClick);
    Connect(MManual, &TFormMain::MManualClick);
    Connect(MWWW, &TFormMain::MWWWClick);

    // Menus.
    QMenuBar* bar = c.add(VclClass::MainMenu, new QMenuBar(this), QStringLiteral("MainMenu"));
    setMenuBar(bar);
    const auto menu = [&](const QString& name, const QString& caption) {
        QMenu* m = bar->addMenu(caption);
        m->setObjectName(name);
        c.add(VclClass::MenuItem, m->menuAction(), name);
        return m;
    };
    MFile = menu(QStringLiteral("MFile"), QStringLiteral("Datei"));
    MFile->addAction(ActionOpen);
    MFile->addSeparator();
    MFile->addAction(ActionClose);
    MAnalysis = menu(QStringLiteral("MAnalysis"), QStringLiteral("Analyse"));
    MAnalysis->addAction(ActionStart);
    MAnalysis->addAction(ActionAbort);
    MAnalysis->addSeparator();
    MAnalysis->addAction(ActionDetail);
    MAnalysis->addAction(ActionMarker);
    MAnalysis->addAction(ActionSaveImage);
    MAnalysis->addSeparator();
    MAnalysis->addAction(ActionSaveResult);
    MAnalysis->addAction(ActionPrintResult);
    MOptions = menu(QStringLiteral("MOptions"), QStringLiteral("Optionen"));
    MOptions->addAction(ActionOptLoad);
    MOptions->addAction(ActionOptLoadDefault);
    MOptions->addSeparator();
    MOptions->addAction(ActionOptChange);
    MOptions->addSeparator();
    MOptions->addAction(ActionOptSave);
    MOptions->addAction(ActionOptSaveAs);
    MOptions->addAction(ActionOptSaveAsDefault);
    MOptions->addSeparator();
    MOptions->addAction(MOptManuscript);
    MOptions->addSeparator();
    MOptions->addAction(ActionSHA);
    MHelp = menu(QStringLiteral("MHelp"), QStringLiteral("Hilfe"));
    MHelp->addAction(MManual);
    MHelp->addSeparator();
    MHelp->addAction(MWWW);
    MHelp->addAction(ActionInfo);

    // Tool bar, left to right.
    const auto button = [&](QAction* action, const QString& name) {
        ToolBar1->addAction(action);
        auto* b = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(action));
        b->setObjectName(name);
        c.add(VclClass::ToolButton, b, name);
        return b;
    };
    ToolButton1 = button(ActionOpen, QStringLiteral("ToolButton1"));
    ToolButton8 = button(ActionOptLoad, QStringLiteral("ToolButton8"));
    ToolButton2 = button(ActionStart, QStringLiteral("ToolButton2"));
    ToolButton6 = button(ActionOptChange, QStringLiteral("ToolButton6"));
    ToolButton7 = button(ActionPrintResult, QStringLiteral("ToolButton7"));
    // The button shows its action's hint.
    ActionPrintResult->setToolTip(QStringLiteral("Aktuelle Analyse in Form eines Berichtes drucken"));
    ToolButton3 = button(ActionSaveResult, QStringLiteral("ToolButton3"));
    ToolButton4 = button(ActionAbort, QStringLiteral("ToolButton4"));
    ToolButton5 = button(ActionDetail, QStringLiteral("ToolButton5"));
}

// ---------------------------------------------------------------------------------------------------------------
// Services

void TFormMain::SetProgressPosition(int position)
{
    Services::SetProgressPosition(position);
}

ProgressBar* TFormMain::ProgressBarService() const
{
    return m_progress.get();
}

void TFormMain::RunGuarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::bad_alloc&) {
        if (FormMain)
            FormMain->RecoverFromMemoryShortage();
        PictureMemory::ShowShortage();
    } catch (const std::exception& e) {
        Dialogs::ShowMessage(QString::fromUtf8(e.what()));
    } catch (...) {
        Dialogs::ShowMessage(QStringLiteral("Internal error: unknown exception"));
    }
}

QString TFormMain::StatusPanelText(int panel) const
{
    return panel >= 0 && panel < 5 ? m_statusPanels[static_cast<std::size_t>(panel)]->text() : QString();
}

void TFormMain::SetStatusPanelText(int panel, const QString& text)
{
    if (panel < 0 || panel >= 5)
        return;
    QLabel* label = m_statusPanels[static_cast<std::size_t>(panel)];
    label->setText(text);
    // The picture's size is shown whole: its panel grows for a longer text.
    if (panel == 3) {
        const int need = label->fontMetrics().horizontalAdvance(text) + 2 * label->frameWidth() + 2 * label->margin() + 6;
        label->setFixedWidth(std::max(kStatusWidths[3], need));
    }
}

void TFormMain::SetMainStatusText(int panel, const QString& text)
{
    SetStatusPanelText(panel, text);
}

bool TFormMain::WithUnits()
{
    return ScaleSettings::FromOptions(FormOptions).WithUnits();
}

QString TFormMain::ShortUnit()
{
    return ScaleSettings::FromOptions(FormOptions).ShortUnit();
}

void TFormMain::SetBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------------------------------------------
// Life cycle

void TFormMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFormMain::FormShow()
{
    TFormOptions::LoadWindowGeometry(this);
    Timer1->start();
}

void TFormMain::Timer1Timer()
{
    Timer1->stop();
    // 2. The language file translates every form.
    LanguageFile = Paths::ProgramFolder() + QStringLiteral("/PVLang.ini");
    if (!TFormLanguage::TranslateAllForms(LanguageFile))
        Dialogs::ShowMessage(QStringLiteral("Sprachdatei fehlt.\nNo language file.\n\n[%1]").arg(LanguageFile));
    // Qt's own texts (file dialogs, standard buttons) and the dates in the language of the file.
    TFormLanguage::LoadQtTranslations(LanguageFile);
    // 3., 4.
    if (FormOptions)
        FormOptions->ReadReportLanguage(LanguageFile);
    if (FormManualSelection)
        FormManualSelection->CBZoom->setCurrentText(QStringLiteral("100"));
    setWindowTitle(Dialogs::ApplicationTitle());
    // 5. Word wrap for the options dialog's help texts.
    if (FormOptions) {
        for (Memo* memo : {FormOptions->MemoColor, FormOptions->MemoExclusion, FormOptions->MemoAnalysisI,
                           FormOptions->MemoAnalysisII, FormOptions->MemoWaterShed, FormOptions->MemoResults,
                           FormOptions->MemoSelectParams, FormOptions->MemoMeasure, FormOptions->MemoHistogram,
                           FormOptions->MemoMarker, FormOptions->MemoResultSaving, FormOptions->MemoPrint})
            if (memo)
                memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    }
    // 6. The feature entries, their names and their default selection.
    const QString defaults = Paths::ProgramFolder() + QStringLiteral("/VXPVdefault.ini");
    if (FormOptions) {
        FormOptions->CheckListResults->clear();
        FormOptions->ComboBoxHistogramKind->clear();
    }
    for (std::size_t i = 0; i < FeatureTable.size(); ++i) {
        auto item = std::make_unique<TCheckListBoxResultItem>();
        item->Key = QString::fromLatin1(FeatureTable[i].Key);
        item->Dimension = QString::number(FeatureTable[i].Dimension);
        item->DisplayName =
            LanguageText(QStringLiteral("FormLanguage.ValueListEditorResultNames.") + item->Key, kLangSection, LanguageFile);
        if (FormOptions) {
            const bool checked = IniReadBool(QStringLiteral("CheckListResults") + QString::number(i),
                                             QStringLiteral("FormOptions"), defaults, false);
            FormOptions->CheckListResults->addItem(item->DisplayName, checked);
            FormOptions->CheckListResults->item(static_cast<int>(i))->setData(Qt::UserRole, item->Key);
            FormOptions->ComboBoxHistogramKind->addItem(item->DisplayName, item->Key);
        }
        FeatureItems[i] = std::move(item);
    }
    // 7., 8. Both grids with their rows and captions.
    RefreshResultGrids();
    // 9.
    for (int i = 0; i < 5; ++i)
        SetStatusPanelText(i, QString());
    // 10. Positions of the other forms.
    for (QWidget* form : StartupForms::All()) {
        const QString name = form->objectName();
        if (name == u"FormOptions" || name == u"FormManualSelection" || name == u"FormMeasure"
            || name == u"FormHistogram")
            TFormOptions::LoadWindowGeometry(form);
    }
    // 11.
    if (FormOptions) {
        FormOptions->SetHost(m_host.get());
        FormOptions->InitOptions();
        if (FormOptions->ComboBoxThresholdKind->currentIndex() < 0 && FormOptions->ComboBoxThresholdKind->count() > 0)
            FormOptions->ComboBoxThresholdKind->setCurrentIndex(0);
    }
    // 12., 13.
    EnableActionsByOptions();
    ProgramState = 0;
    ClearResultDisplay();
    // 14.
    FormResize();
    StaticTextHistogramUnitX->clear();
    if (FormOptions)
        FormOptions->SetOptionsModified(false);
}

void TFormMain::UpdateCommandState()
{
    const int s = std::clamp<int>(ProgramState, 0, 4);
    struct Row {
        QAction* action;
        std::array<bool, 5> on;
    };
    const Row table[] = {
        {ActionOpen, {true, true, false, true, false}},
        {ActionStart, {false, true, false, true, false}},
        {ActionAbort, {false, false, true, false, false}},
        {ActionOptChange, {false, true, false, true, false}},
        {ActionOptLoad, {true, true, false, true, false}},
        {ActionDetail, {false, false, false, true, false}},
        {ActionMarker, {false, false, false, true, false}},
        {ActionSaveResult, {false, false, false, true, false}},
        {ActionSaveImage, {false, false, false, true, false}},
        {ActionPrintResult, {false, false, false, true, false}},
        {MOptManuscript, {false, false, false, true, false}},
        {ActionSHA, {false, false, false, true, false}},
    };
    for (const Row& row : table)
        row.action->setEnabled(row.on[static_cast<std::size_t>(s)]);
    ActionMarker->setChecked(s == 3);
    LabelClickDetail->setVisible(s == 3);
    SetBusy(s == 2 || s == 4);
    if (s == 0 || s == 1)
        SetImageClick(false);
    else if (s == 3)
        SetImageClick(true);
}

void TFormMain::SetImageClick(bool on)
{
    m_imageClick = on;
    const Qt::CursorShape shape = on ? Qt::PointingHandCursor : Qt::ArrowCursor;
    Image1->setCursor(shape);
    Image2->setCursor(shape);
    sp_XYPlotSize->setCursor(shape);
}

void TFormMain::ImageClicked()
{
    if (m_imageClick && ProgramState == 3)
        ActionDetailExecute();
}

void TFormMain::EnableActionsByOptions()
{
    if (FormOptions && FormOptions->OptionsModified) {
        ActionOptSaveAs->setEnabled(true);
        ActionOptSaveAsDefault->setEnabled(true);
        ActionOptSave->setEnabled(!FormOptions->OptionsFileName.isEmpty()
                                  && !IsReservedOptionsFile(FormOptions->OptionsFileName));
    } else {
        ActionOptSave->setEnabled(false);
    }
}

bool TFormMain::IsReservedOptionsFile(const QString& file)
{
    if (!FormOptions)
        return false;
    return SameFile(file, FormOptions->WorkingOptionsFile) || SameFile(file, FormOptions->DefaultOptionsFile);
}

void TFormMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == PanelTop)
            FormResize();
        else if (watched == PanelForDrawGridResults)
            PanelForDrawGridResultsResize();
        else if (watched == sp_XYPlotSize)
            ResizeHistogramBars();   // the grids beside it take more or less room
        else if (GlobalDrawGrid && watched == GlobalDrawGrid->viewport())
            GlobalDrawGrid->SetColumnWidths(GridFormat::GlobalGridColumns(GlobalDrawGrid->ClientWidth()));
        else if (ResultDrawGrid && watched == ResultDrawGrid->viewport())
            ResultDrawGrid->SetColumnWidths(GridFormat::ObjectGridColumns(12, 0, ResultDrawGrid->ClientWidth()));
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormMain::LayoutImage(Panel* panel, ImageView* image)
{
    const QImage& bitmap = image->Bitmap();
    const qint64 w = bitmap.width();
    const qint64 h = bitmap.height();
    if (w <= 0 || h <= 0)
        return;
    const int pw = panel->width();
    const int ph = panel->height();
    int iw = 0;
    int ih = 0;
    if (h * pw <= w * ph) {
        iw = pw - 8;
        ih = TruncToInt(iw * static_cast<double>(h) / static_cast<double>(w));
    } else {
        ih = ph - 8;
        iw = TruncToInt(ih / (static_cast<double>(h) / static_cast<double>(w)));
    }
    iw = std::max(iw, 0);
    ih = std::max(ih, 0);
    image->setGeometry((pw - iw) / 2, (ph - ih) / 2, iw, ih);
}

void TFormMain::FormResize()
{
    if (!PanelTop)
        return;
    const int w = std::max(PanelTop->width() / 2 - 12, 0);
    const int h = std::max(PanelTop->height() - 16, 0);
    PanelImageLeft->setGeometry(8, 8, w, h);
    PanelImageRight->setGeometry(w + 16, 8, w, h);
    LayoutImage(PanelImageLeft, Image1);
    LayoutImage(PanelImageRight, Image2);
    // Pens and marked pixels are sized from the scale at which the views now show the pictures.
    for (TPVImage* holder : {static_cast<TPVImage*>(SourceImage.get()), static_cast<TPVImage*>(AnalysisImage.get())})
        if (holder)
            holder->ComputeScales();
    ResizeHistogramBars();
    LayoutResultGrids();
}

void TFormMain::LayoutResultGrids()
{
    if (!PanelBottom || !GlobalDrawGrid || !ResultDrawGrid)
        return;
    // The panel's own frame lies around both grids: the global grid, which takes the rest, counts it.
    const int frame = PanelForDrawGridResults->width() - PanelForDrawGridResults->contentsRect().width();
    GridFormat::GridNeeds global = GlobalDrawGrid->Needs();
    global.least += frame;
    global.whole += frame;
    // The histogram is never narrower than its own least width (its axis texts at the font's size):
    // what that takes beyond its floor is not the grids'.
    const int histogram = PanelHistogram->minimumSizeHint().width();
    const int bottom = PanelBottom->width() - std::max(histogram - GridFormat::HistogramFloor, 0);
    const auto [panel, objects] = GridFormat::GridPanelWidths(bottom, global, ResultDrawGrid->Needs());
    if (PanelForDrawGridResults->width() != panel)
        PanelForDrawGridResults->setFixedWidth(panel);
    if (ResultDrawGrid->width() != objects)
        ResultDrawGrid->setFixedWidth(objects);
}

void TFormMain::StatusBarMainResize()
{
    // The progress bar sits in the status bar's last panel; the layout places it.
}

void TFormMain::ResizeHistogramBars()
{
    ::ResizeHistogramBars(*sp_XYPlotSize);
    HistogramBarWidth = sp_XYPlotSize->barLineWidth();
}

void TFormMain::sp_XYPlotSizeClick()
{
    // The chart opens the histogram window only while a click on the pictures opens the detail view.
    if (ProgramState != 3 || !m_imageClick || !FormHistogram || !FormOptions)
        return;
    ShowHistogramWindow(*FormHistogram, FormOptions->PicturePath, StaticTextHistogramUnitX->text(),
                        StaticTextHistogramUnitY->text(), *sp_XYPlotSize);
}

void TFormMain::PanelForDrawGridResultsResize()
{
    LayoutResultGrids();
    ResultDrawGrid->SetColumnWidths(GridFormat::ObjectGridColumns(12, 0, ResultDrawGrid->ClientWidth()));
    GlobalDrawGrid->SetColumnWidths(GridFormat::GlobalGridColumns(GlobalDrawGrid->ClientWidth()));
}

int TFormMain::AskSaveChangedOptions()
{
    const QString e;
    const QLabel* label = nullptr;
    const bool isDefault = FormOptions && SameFile(FormOptions->OptionsFileName, FormOptions->DefaultOptionsFile);
    if (FormLanguage)
        label = isDefault ? FormLanguage->DefaultSaveOptions : FormLanguage->DSaveOptions;
    const QString name = FormOptions ? FormOptions->OptionsFileName : QString();
    const int answer = TFormLanguage::LabelMessageBox(label, Mb::YesNoCancel | Mb::IconQuestion, name, e, e, e, e, e,
                                                      e, e, e, e);
    if (answer == Mb::IdYes) {
        if (isDefault)
            ActionOptSaveAsDefaultExecute();
        else if (ActionOptSave->isEnabled())
            ActionOptSaveExecute();
        else
            ActionOptSaveAsExecute();
    }
    return answer;
}

void TFormMain::FormCloseQuery(bool& canClose)
{
    canClose = true;
    // A picture loads: it finishes first.
    if (m_loading) {
        canClose = false;
        return;
    }
    // An analysis or a save is running inside the event loop: it is aborted or finishes first.
    if (ProgramState == 2) {
        canClose = false;
        ActionAbortExecute();
        return;
    }
    ReportDesignerFound = 0;
    if (ReportDesignerWindow && ReportDesignerWindow->isVisible()) {
        ReportDesignerFound = 1;
        ReportDesignerWindow->showNormal();
        ReportDesignerWindow->raise();
        ReportDesignerWindow->activateWindow();
        canClose = false;
        return;
    }
    // A save or a report runs: it finishes first.
    if (ProgramState == 4) {
        canClose = false;
        return;
    }
    canClose = ChangedOptionsMayGo();
}

bool TFormMain::ChangedOptionsMayGo()
{
    if (!FormOptions || !FormOptions->OptionsModified)
        return true;
    // Yes counts only when the save happened (a Save As can be cancelled, a file can vanish).
    const int answer = AskSaveChangedOptions();
    return answer == Mb::IdNo || (answer == Mb::IdYes && !FormOptions->OptionsModified);
}

void TFormMain::FormClose()
{
    // Positions and sizes; a failed write does not keep the program open.
    TFormOptions::SaveWindowGeometry(this);
    const QList<QWidget*> forms = StartupForms::All();
    for (const char* name : {"FormOptions", "FormManualSelection", "FormMeasure", "FormHistogram"})
        for (QWidget* form : forms)
            if (form->objectName() == QLatin1String(name))
                TFormOptions::SaveWindowGeometry(form);
    // The owned objects live until the window is destroyed; no file is deleted.
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    RunGuarded([&] { FormCloseQuery(canClose); });
    if (!canClose) {
        event->ignore();
        return;
    }
    RunGuarded([&] { FormClose(); });
    event->accept();
}

// ---------------------------------------------------------------------------------------------------------------
// Result record and grids

void TFormMain::PrepareResultItem(const QString& name, int row, int decimals, const QString& unitText, bool secondary)
{
    CurrentResult->AddString(name, QString());
    TResultItem* item = CurrentResult->FindItem(name);
    if (!item)
        return;
    item->GridRow = row;
    item->UnitText = unitText;
    item->Decimals = decimals;
    item->IsSecondary = secondary;
    if (!secondary) {
        QString key = name;
        if (key.endsWith(QLatin1String("Unit")))
            key.chop(4);
        if (key.endsWith(QLatin1String("Mean")))
            key.chop(4);
        item->DisplayName =
            LanguageText(QStringLiteral("FormLanguage.ValueListEditorResultNames.") + key, kLangSection, LanguageFile);
    }
}

void TFormMain::PrepareFeatureRow(const QString& key, int row, int decimals, bool scaled)
{
    PrepareResultItem(key + (scaled ? QStringLiteral("MeanUnit") : QStringLiteral("Mean")), row, decimals, QString(),
                      false);
    PrepareResultItem(key + (scaled ? QStringLiteral("SDUnit") : QStringLiteral("SD")), row, decimals, QString(), true);
}

void TFormMain::FillResultGrids()
{
    CurrentResult->Clear();
    const bool units = WithUnits();
    const QString e;
    PrepareResultItem(QStringLiteral("FileName"), 1, 0, e, false);
    PrepareResultItem(QStringLiteral("Date"), 2, 0, e, false);
    PrepareResultItem(QStringLiteral("Time"), 3, 0, e, false);
    PrepareResultItem(QStringLiteral("Count"), 4, 0, e, false);
    PrepareResultItem(QStringLiteral("ManIncl"), 5, 0, e, false);
    PrepareResultItem(QStringLiteral("ManExcl"), 6, 0, e, false);
    if (units) {
        PrepareResultItem(QStringLiteral("AreaUnit"), 7, 2, e, false);
        PrepareResultItem(QStringLiteral("DensityUnit"), 8, 2, e, false);
        PrepareResultItem(QStringLiteral("ObjectAreaUnit"), 9, 2, e, false);
    } else {
        PrepareResultItem(QStringLiteral("Area"), 7, 0, e, false);
        PrepareResultItem(QStringLiteral("Density"), 8, 0, e, false);
        PrepareResultItem(QStringLiteral("ObjectArea"), 9, 0, e, false);
    }
    PrepareResultItem(QStringLiteral("Porosity"), 10, 2, e, false);
    PrepareResultItem(QStringLiteral("EdgePercent"), 11, 2, e, false);
    PrepareResultItem(QStringLiteral("SHAFile"), 12, 0, e, false);
    PrepareResultItem(QStringLiteral("SHAOptions"), 13, 0, e, false);
    PrepareResultItem(QStringLiteral("SHAResult"), 14, 0, e, false);
    if (!FormOptions)
        return;
    int r = 1;
    for (std::size_t i = 0; i < FeatureItems.size(); ++i) {
        const int index = static_cast<int>(i);
        if (!FeatureItems[i] || index >= FormOptions->CheckListResults->count()
            || !FormOptions->CheckListResults->checked(index))
            continue;
        PrepareFeatureRow(FeatureItems[i]->Key, r, 2, units && FeatureItems[i]->Dimension != u"0");
        ++r;
    }
}

void TFormMain::ShowResultItem(const TResultItem* item, GridRows& rows)
{
    if (!item || item->GridRow < 0 || item->GridRow >= static_cast<int>(rows.size()))
        return;
    TGridResult& row = *rows[static_cast<std::size_t>(item->GridRow)];
    const QString& t = item->Text;
    const double v = item->Value;
    const QString& name = item->Name;
    if (name == u"FileName" || name == u"Date" || name == u"Time") {
        row.Caption = item->DisplayName;
        row.WholeValueText.clear();
        if (t.isEmpty()) {
            row.ValueText = QStringLiteral("-");
        } else if (name == u"FileName" && t.size() > 16) {
            row.ValueText = t.left(16) + QStringLiteral("...");
            row.WholeValueText = t;
        } else {
            row.ValueText = t;
        }
        return;
    }
    if (name == u"SHAFile" || name == u"SHAOptions" || name == u"SHAResult") {
        row.Caption = item->DisplayName;
        row.ValueText = t.isEmpty() ? QStringLiteral(" - ") : t.left(8) + QStringLiteral("...");
        row.WholeValueText = t;
        return;
    }
    if (item->IsSecondary) {
        row.SecondText = t == u"-1" ? QStringLiteral(" - ") : GridFormat::Value(t, v, item->Decimals);
        row.UnitText = item->UnitText;
        return;
    }
    row.Caption = item->DisplayName;
    const bool count = name == u"Count" || name == u"ManIncl" || name == u"ManExcl";
    row.ValueText = count ? GridFormat::Count(t, v) : GridFormat::Value(t, v, item->Decimals);
    row.WholeValueText.clear();
    row.UnitText = item->UnitText;
}

void TFormMain::BindGlobalGrid()
{
    const QString u = ShortUnit();
    const bool units = WithUnits();
    for (int i = 0; i < 14 && i < CurrentResult->Count(); ++i) {
        TResultItem* item = CurrentResult->Item(i);
        const QString& name = item->Name;
        item->Decimals = (name == u"Density" || name == u"DensityUnit" || name == u"Porosity") ? 2 : 0;
        if (name == u"ObjectArea" || name == u"Area" || name == u"ObjectAreaUnit" || name == u"AreaUnit") {
            item->UnitText = u == u"px" ? u : u + QStringLiteral("²");
            if (units)
                item->Decimals = 2;
        } else if (name == u"Density" || name == u"DensityUnit") {
            item->UnitText = QStringLiteral("1/") + u + (u == u"px" ? QString() : QStringLiteral("²"));
            if (units)
                item->Decimals = 2;
        } else if (name == u"EdgePercent") {
            item->Decimals = 2;
            item->UnitText = QStringLiteral("%");
        } else {
            item->UnitText.clear();
        }
        ShowResultItem(item, GlobalGridRows);
    }
    GlobalDrawGrid->Model()->Refresh();
}

void TFormMain::RebuildObjectRows()
{
    int checked = 0;
    if (FormOptions)
        for (int i = 0; i < FormOptions->CheckListResults->count() && i < 22; ++i)
            checked += FormOptions->CheckListResults->checked(i) ? 1 : 0;
    MakeRows(ResultGridRows, checked + 1);
    ResultRowCount = checked + 1;
    ResultGridRows[0]->Caption = LanguageText(QStringLiteral("FormMain.ResObjects.Caption"), QStringLiteral("FormMain"),
                                              LanguageFile);
    ResultGridRows[0]->IsHeader = true;
}

void TFormMain::BindObjectGrid()
{
    RebuildObjectRows();
    const QString unit = ShortUnit();
    const bool units = WithUnits();
    const int statistic = FormOptions ? FormOptions->ComboBoxStatistic->currentIndex() : -1;
    int r = 0;
    for (std::size_t i = 0; FormOptions && i < FeatureItems.size(); ++i) {
        const int index = static_cast<int>(i);
        const TCheckListBoxResultItem* e = FeatureItems[i].get();
        if (!e || index >= FormOptions->CheckListResults->count() || !FormOptions->CheckListResults->checked(index))
            continue;
        QString unitText;
        if (e->Dimension == u"2")
            unitText = unit == u"px" ? unit : unit + QStringLiteral("²");
        else if (e->Dimension == u"1")
            unitText = unit;
        TResultItem* mean = nullptr;
        bool unitForm = false;
        if (units && (mean = CurrentResult->FindItem(e->Key + QStringLiteral("MeanUnit"))))
            unitForm = true;
        else
            mean = CurrentResult->FindItem(e->Key + QStringLiteral("Mean"));
        if (!mean)
            continue;
        ++r;
        if (r >= static_cast<int>(ResultGridRows.size()))
            break;
        mean->GridRow = r;
        mean->UnitText = unitText;
        mean->Decimals = 2;
        mean->DisplayName = e->DisplayName;
        ShowResultItem(mean, ResultGridRows);
        TResultItem* second = mean;
        const QString suffix = unitForm ? QStringLiteral("Unit") : QString();
        if (statistic == 0)
            second = CurrentResult->FindItem(e->Key + QStringLiteral("SD") + suffix);
        else if (statistic == 1)
            second = CurrentResult->FindItem(e->Key + QStringLiteral("Median") + suffix);
        if (second) {
            second->IsSecondary = true;
            second->GridRow = r;
            second->UnitText = unitText;
            second->Decimals = 2;
            ShowResultItem(second, ResultGridRows);
        }
    }
    ResultDrawGrid->Model()->Refresh();
}

void TFormMain::ResetGlobalRows()
{
    MakeRows(GlobalGridRows, kGlobalRows);
    GlobalRowCount = kGlobalRows;
}

void TFormMain::RefreshResultGrids()
{
    CurrentResult->Clear();
    RebuildObjectRows();
    FillResultGrids();
    for (int i = 14; i < CurrentResult->Count(); ++i)
        ShowResultItem(CurrentResult->Item(i), ResultGridRows);
    ResetGlobalRows();
    ResultDrawGrid->Model()->Refresh();
    GlobalDrawGrid->Model()->Refresh();
    ResultDrawGrid->SetColumnWidths(
        GridFormat::ObjectGridColumns(ResultRowCount, ResultDrawGrid->width(), ResultDrawGrid->ClientWidth()));
    GlobalDrawGrid->SetColumnWidths(GridFormat::GlobalGridColumns(GlobalDrawGrid->ClientWidth()));
    GlobalGridRows[0]->Caption = LanguageText(QStringLiteral("FormMain.ResGlobal.Caption"), QStringLiteral("FormMain"),
                                              LanguageFile);
    GlobalGridRows[0]->IsHeader = true;
    for (int i = 0; i <= 13 && i < CurrentResult->Count(); ++i)
        ShowResultItem(CurrentResult->Item(i), GlobalGridRows);
    GlobalDrawGrid->Model()->Refresh();
}

void TFormMain::ClearResultDisplay()
{
    StaticTextHistogramPart->clear();
    // The caption names the feature of the bars shown; with the bars it goes.
    StaticTextHistogramUnitX->clear();
    sp_XYPlotSize->clearBars();
    sp_XYPlotSize->setBottomAxis({0, 1, 5, QStringLiteral("0.00")});
    sp_XYPlotSize->setLeftAxis({0, 2, 3, HistogramData::LeftLabelFormat});
    if (FormHistogram)
        FormHistogram->Clear();
    RefreshResultGrids();
    UpdateCommandState();
}

void TFormMain::UpdateHistogram()
{
    if (FormOptions)
        ::UpdateHistogram(*FormOptions, AnalysisImage ? AnalysisImage->SingleResult.get() : nullptr, *sp_XYPlotSize,
                          StaticTextHistogramUnitX, StaticTextHistogramPart, FormHistogram);
    ResizeHistogramBars();
}

void TFormMain::GatherResults()
{
    if (!FormOptions)
        return;
    // 1. - 11.: the record.
    GatherInputs in;
    in.PicturePath = FormOptions->PicturePath;
    in.Now = QDateTime::currentDateTime();
    in.Units = ScaleSettings::FromOptions(*FormOptions);
    in.Results = AnalysisImage ? AnalysisImage->SingleResult.get() : nullptr;
    in.FillResultGrids = [this](TResult&) { FillResultGrids(); };
    in.OptionsDigest = [] { return OptionsDigest(*FormOptions); };
    GatherResultRecord(*CurrentResult, in);
    // 12., 13.: the grids and the histogram.
    BindGlobalGrid();
    BindObjectGrid();
    GlobalDrawGrid->viewport()->update();
    ResultDrawGrid->viewport()->update();
    UpdateHistogram();
    // 14.: the marked pictures drawn again from the unmarked ones, with the statuses as they are now.
    if (m_streamsCurrent) {
        m_streamsCurrent = false;   // the analysis has just drawn them
        return;
    }
    if (!AnalysisImage || PictureStreams[1].isEmpty() || PictureStreams[2].isEmpty())
        return;
    const bool marked = ActionMarker->isChecked();
    if (Image1->LoadBitmapFromBmp(PictureStreams[1]) && SourceImage) {
        AnalysisImage->DrawIncludedOutlines(SourceImage.get());
        if (marked) {
            PictureStreams[0].SetPicture(Image1->Bitmap());
        } else {
            PictureStreams[0].Write(Image1->Bitmap());
            Image1->LoadBitmapFromBmp(PictureStreams[1]);
        }
        Image1->update();
    }
    if (Image2->LoadBitmapFromBmp(PictureStreams[2])) {
        AnalysisImage->DrawObjectOutlines(AnalysisImage.get());
        PictureStreams[3].SetPicture(Image2->Bitmap());
        Image2->update();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Commands

void TFormMain::RemoveLeadingStar()
{
    const QString text = StatusPanelText(4);
    if (text.startsWith(u'*'))
        SetStatusPanelText(4, text.mid(1));
}

void TFormMain::ShowOptionFileName()
{
    if (!FormOptions)
        return;
    const QString current = StatusPanelText(4);
    const bool marked = FormOptions->OptionsModified || current.startsWith(u'*');
    const QString name = FormOptions->OptionsFileName;
    QString text;
    if (!name.isEmpty() && !IsReservedOptionsFile(name) && QFileInfo(name).isFile())
        text = (marked ? QStringLiteral("* ") : QString()) + QFileInfo(name).fileName();
    if (SameFile(name, FormOptions->DefaultOptionsFile))
        text = marked ? QStringLiteral("*  - DEFAULT OPTIONS - ") : QStringLiteral(" - DEFAULT OPTIONS - ");
    SetStatusPanelText(4, text);
}

void TFormMain::ActionAbortExecute()
{
    AbortFlag = 1;
    ProgramState = 1;
    UpdateCommandState();
    Dialogs::ShowMessage(LanguageText(QStringLiteral("FormLanguage.UserAbort"), kLangSection, LanguageFile));
}

void TFormMain::ActionCloseExecute()
{
    AbortFlag = 1;
    close();
}

void TFormMain::ActionOptSaveExecute()
{
    if (!FormOptions || ProgramState == 2 || ProgramState == 4)
        return;
    const QString file = FormOptions->OptionsFileName;
    if (IsReservedOptionsFile(file)) {
        LanguageMessage(&TFormLanguage::SettingsReservedFileName, file);
        return;
    }
    if (!QFileInfo(file).isFile()) {
        LanguageMessage(&TFormLanguage::LOptSaveErrorFileNotExist, file);
        return;
    }
    FormOptions->SetOptionsModified(false);
    RemoveLeadingStar();
    // A failed write reports itself and marks the options changed again.
    FormOptions->SaveOptions(FormOptions, file);
}

void TFormMain::ActionOptSaveAsExecute()
{
    if (!FormOptions || ProgramState == 2 || ProgramState == 4)
        return;
    const QString file = Dialogs::Service().saveFileName(FormOptions->SaveDialogEinstellungen);
    if (file.isEmpty())
        return;
    if (IsReservedOptionsFile(file)) {
        LanguageMessage(&TFormLanguage::SettingsReservedFileName, file);
        return;
    }
    FormOptions->SetOptionsModified(false);
    RemoveLeadingStar();
    if (FormOptions->SaveOptions(FormOptions, file))
        FormOptions->SetOptionsFileName(file);
}

void TFormMain::ActionOptSaveAsDefaultExecute()
{
    if (!FormOptions || ProgramState == 2 || ProgramState == 4)
        return;
    if (!FormOptions->SaveOptions(FormOptions, FormOptions->DefaultOptionsFile))
        return;
    FormOptions->SetOptionsModified(false);
    RemoveLeadingStar();
}

namespace {

// The hourglass while a command works; Qt's override cursor is a stack.

class HourGlass {
public:
    HourGlass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourGlass() { QGuiApplication::restoreOverrideCursor(); }
    HourGlass(const HourGlass&) = delete;
    HourGlass& operator=(const HourGlass&) = delete;
};

}  // namespace

void TFormMain::ActionOpenExecute()
{
    if (!FormOptions || m_analysing)
        return;
    FileDialogRequest request;
    request.title = ActionOpen->text();
    // The entries keep their texts and take every file the loader reads.
    request.filter = TVXFreeImage::OpenFilter(OpenPictureDialog1.Filter);
    request.fileName = OpenPictureDialog1.FileName;
    const QString file = Dialogs::Service().openFileName(request);
    if (file.isEmpty())
        return;
    OpenPictureDialog1.FileName = file;
    FormOptions->PicturePath = file;
    OpenAnalysisPicture();
}

void TFormMain::OpenAnalysisPicture()
{
    if (!FormOptions)
        return;
    // The results shown belong to the picture shown before: they go, whether the new one loads or not.
    ClearResultDisplay();
    for (int i = 0; i < 4; ++i)
        SetStatusPanelText(i, QString());
    const QString path = FormOptions->PicturePath;
    SetStatusPanelText(0, path);
    {
        HourGlass busy;
        if (PrepareAnalysis()) try {
            AnalysisImage->GreyPlane->ClearAnalysisRegion();
            const TAnalysisData* plane = AnalysisImage->GreyPlane.get();
            const int colour = FormOptions->Colours.ColorExcl;
            TAnalysisImage::DrawObjectBoundary(plane, colour, SourceImage.get(), true);
            Image1->update();
            // The view shows the picture just loaded with the outline's pixels set: the working picture
            // is made of the same, from the holder's stream, when it is asked for.
            WorkingBitmap = TWorkingPicture(SourceImage->BmpStream, SourceImage->Width, SourceImage->Height);
            const TPVImagePoints& outline = plane->Boundary;
            WorkingBitmap.SetPixels(outline.X.Data(), outline.Y.Data(), outline.Held(), plane->OffsetX, plane->OffsetY,
                                    ColourToQColor(colour).rgb());
            m_prepared.region = TAnalysisRegion::FromOptions();
            m_prepared.leftKey = Image1->Bitmap().cacheKey();
        } catch (const std::bad_alloc&) {
            // The picture stays without its region's outline; Start draws it again.
            m_prepared.region.reset();
            PictureMemory::ShowShortage();
        }
        Services::Pump();
    }
    SetStatusPanelText(0, QFileInfo(path).fileName());
    EditFileName->setText(path);
    m_imageClick = false;
}

bool TFormMain::PrepareAnalysis()
{
    // The views show another picture now: the streams that hold their bitmaps are written out first.
    SettleStreams();
    SourceImage.reset();
    AnalysisImage.reset();
    bool success = false;
    const QString path = FormOptions ? FormOptions->PicturePath : QString();
    if (!path.isEmpty()) {
        // The hourglass while the picture loads, on every way out; the progress bar shows how far the
        // file has been read, and the window repaints meanwhile.
        HourGlass busy;
        const QScopedValueRollback<bool> loading(m_loading, true);
        const Services::BusyPumping repaints;
        try {
            SourceImage = std::make_unique<TPVImage>(Image1, 1, path);
            if (!SourceImage->LoadFailed) {
                // The analysis object takes the picture just loaded; the file is decoded once.
                AnalysisImage = std::make_unique<TAnalysisImage>(Image2, 1, *SourceImage);
                success = !AnalysisImage->LoadFailed;
            }
        } catch (const std::bad_alloc&) {
            // What was made of the picture goes; the window is left without one.
            AnalysisImage.reset();
            SourceImage.reset();
            Image1->SetBitmap(QImage());
            Image2->SetBitmap(QImage());
            PictureMemory::ShowShortage();
        }
        Services::SetProgressPosition(0);
    }
    if (!success) {
        // The picture shown before is no longer held: the views show none rather than a stale one.
        Image1->SetBitmap(QImage());
        Image2->SetBitmap(QImage());
    }
    m_prepared = {};
    if (success) {
        const QFileInfo info(path);
        m_prepared.path = path;
        m_prepared.size = info.size();
        m_prepared.modified = info.lastModified();
        m_prepared.channel = FormOptions->ColorChannel;
        m_prepared.invert = FormOptions->CheckBoxInvertImage->isChecked();
        m_prepared.fresh = true;
    }
    if (success && AnalysisImage->GreyPlane)
        SetStatusPanelText(3, QString::number(AnalysisImage->GreyPlane->Width) + QStringLiteral(" x ")
                                  + QString::number(AnalysisImage->GreyPlane->Height));
    ProgramState = success ? 1 : 0;
    UpdateCommandState();
    FormResize();
    return success;
}

void TFormMain::ActionStartExecute()
{
    if (m_analysing)
        return;
    // With units on, a scale that is no number above 0 (a default file may hold one) is refused with the
    // options' message before anything is cleared: results in pixels would pass for results in units.
    if (const ScaleSettings scale = ScaleSettings::FromOptions(FormOptions); scale.UseUnit && !scale.WithUnits()) {
        LanguageMessage(&TFormLanguage::SettingsMeasure);
        return;
    }
    ProgressBar->setMaximum(100);
    SetProgressPosition(0);
    ClearResultDisplay();
    if (ReusePreparedPicture() || PrepareAnalysis()) {
        // The fitting only corrects the settings; it never stops the analysis.
        FormOptions->FitRegionsToPicture(QSize(AnalysisImage->Width, AnalysisImage->Height));
        RunAnalysis();
    }
    SetProgressPosition(0);
}

bool TFormMain::OpenedRegionHolds() const
{
    return m_prepared.region && FormOptions && *m_prepared.region == TAnalysisRegion::FromOptions() && Image1
        && !Image1->Bitmap().isNull() && Image1->Bitmap().cacheKey() == m_prepared.leftKey;
}

bool TFormMain::ReusePreparedPicture()
{
    // The picture and analysis object that Open made serve one analysis as they are, unless the file
    // changed since or the grey conversion would now differ.
    if (!m_prepared.fresh || !AnalysisImage || !SourceImage || !AnalysisImage->GreyPlane || !FormOptions)
        return false;
    const QFileInfo info(FormOptions->PicturePath);
    if (m_prepared.path != FormOptions->PicturePath || !info.isFile() || info.size() != m_prepared.size
        || info.lastModified() != m_prepared.modified || m_prepared.channel != FormOptions->ColorChannel
        || m_prepared.invert != FormOptions->CheckBoxInvertImage->isChecked())
        return false;
    // As freshly loaded: the whole plane in the region, the left picture without drawings. Where the
    // mask holds Open's region and the picture only its outline, both stay: clearing the same region
    // again changes nothing, and the outline is drawn over the same pixels.
    m_prepared.regionKept = OpenedRegionHolds();
    m_prepared.refilled = !m_prepared.regionKept;
    if (!m_prepared.regionKept) {
        AnalysisImage->GreyPlane->Mask.Fill(1);
        SourceImage->Reload();
    }
    ProgramState = 1;
    UpdateCommandState();
    FormResize();
    return true;
}

void TFormMain::RunAnalysis()
{
    TAnalysisImage* image = AnalysisImage.get();
    if (!image || image->LoadFailed || !SourceImage || !FormOptions) {
        ActionAbort->setEnabled(false);
        return;
    }
    // The steps run while nothing aborted the analysis and its object is still the window's.
    const auto running = [this, image] { return AbortFlag == 0 && AnalysisImage.get() == image; };
    // Abort leaves state 1 at once, while the analysis returns only at its next check: until then
    // nothing may free what it works on.
    const QScopedValueRollback<bool> analysing(m_analysing, true);
    const int inclusion = FormOptions->ColorBoxInclusion->selected();
    TAnalysisData* plane = image->GreyPlane.get();
    // The region the analysis worked on: the grey plane's own outline is gone once the analysis has
    // thresholded it, the region plane keeps the analysed region and its border.
    const TAnalysisData* analysed = image->RegionPlane ? image->RegionPlane.get() : plane;

    // 2.
    m_prepared.fresh = false;
    SetStatusPanelText(0, QFileInfo(image->FileName).fileName());
    AbortFlag = 0;
    ProgramState = 2;
    UpdateCommandState();
    SetProgressPosition(1);
    Services::Pump();
    // 3., 4.
    if (AnalysisImage.get() == image) {
        // The fitting may have moved the region since Start kept Open's.
        const bool kept = std::exchange(m_prepared.regionKept, false);
        const bool holds = kept && OpenedRegionHolds();
        // The region plane starts from the mask the analysis object made: the analysis takes the grey
        // plane's region for it only where the grey plane started from that mask as well.
        const bool ownMask = !std::exchange(m_prepared.refilled, false) && (holds || !kept);
        m_prepared.region.reset();
        if (kept && !holds) {
            plane->Mask.Fill(1);
            SourceImage->Reload();
        }
        if (!holds)
            plane->ClearAnalysisRegion();
        SetProgressPosition(2);
        TAnalysisImage::DrawObjectBoundary(plane, inclusion, SourceImage.get(), true);
        Image1->update();
        SetProgressPosition(3);
        // 5. A small analysis region only warns.
        if (running() && plane->Area() < 0.1 * double(plane->Width) * double(plane->Height))
            LanguageMessage(&TFormLanguage::LWarnSmallAnaRegion);
        // 6.
        SetProgressPosition(4);
        if (running()) {
            if (ownMask)
                image->NoteGreyPlaneHoldsRegion();
            image->Analyse();
        }
    }
    // 7. - 15.: each step runs only while nothing aborted; the progress moves on in any case.
    const std::pair<std::function<void()>, int> steps[] = {
        {[&] {
             // The analysis leaves the plane as its last display showed it; unless something was shown
             // or drawn since (a split's objects, the step display), the view shows it already.
             if (!image->ShowsPlaneAsIs(plane, true))
                 image->ShowGreyPlane(plane, true);
         },
         90},
        {[&] {
             TAnalysisImage::DrawObjectBoundary(analysed, inclusion, SourceImage.get(), false);
             Image1->update();
         },
         91},
        {[&] {
             TAnalysisImage::DrawObjectBoundary(analysed, inclusion, image, false);
             Image2->update();
         },
         92},
        {[&] { PictureStreams[1].SetPicture(Image1->Bitmap()); }, 93},
        {[&] { PictureStreams[2].SetPicture(Image2->Bitmap()); }, 94},
        {[&] {
             DrawOverStream(SourceImage.get(), PictureStreams[1], [&] { image->DrawIncludedOutlines(SourceImage.get()); });
             Image1->update();
         },
         95},
        {[&] {
             DrawOverStream(image, PictureStreams[2], [&] { image->DrawObjectOutlines(image); });
             Image2->update();
         },
         96},
        {[&] { PictureStreams[3].SetPicture(Image2->Bitmap()); }, 97},
        {[&] {
             PictureStreams[0].SetPicture(Image1->Bitmap());
             m_streamsCurrent = true;
         },
         98},
    };
    for (const auto& [step, position] : steps) {
        if (running())
            step();
        SetProgressPosition(position);
    }
    // 16., 17.
    const bool done = running();
    if (!done && AnalysisImage.get() == image && Image2->Bitmap().isNull())
        image->Reload();   // a display that ran out of memory half-way left the view without a bitmap
    m_streamsCurrent = m_streamsCurrent && done;
    ProgramState = done ? 3 : 1;
    if (done)
        GatherResults();
    SetProgressPosition(99);
    UpdateCommandState();
    SetProgressPosition(100);
}

void TFormMain::RecoverFromMemoryShortage()
{
    // Other steps leave the window in its state (saving and reports hold theirs by guards); a load
    // that failed has left it without a picture already.
    if (ProgramState != 2)
        return;
    // An analysis still under way (the shortage came in an event it let through) stops at its next
    // check and ends as aborted; what it works on stays until then.
    if (m_analysing) {
        AbortFlag = 1;
        return;
    }
    m_prepared = {};
    m_streamsCurrent = false;
    for (TPictureStream& stream : PictureStreams)
        stream = TPictureStream();
    const bool held = SourceImage && !SourceImage->LoadFailed && AnalysisImage && !AnalysisImage->LoadFailed;
    if (held) {
        SourceImage->Reload();
        // A display cut off half-way has left the right view without a bitmap: it shows the analysis
        // object's stream again (read in place, no copy).
        if (Image2->Bitmap().isNull())
            AnalysisImage->Reload();
    }
    ProgramState = held ? 1 : 0;
    ClearResultDisplay();
    SetProgressPosition(0);
}

void TFormMain::SettleStreams()
{
    // An unmarked stream holding its marked stream's picture with notes takes the marked one's file:
    // one file is written for the two.
    PictureStreams[1].SettleOnto(PictureStreams[0]);
    PictureStreams[2].SettleOnto(PictureStreams[3]);
    for (const TPictureStream& stream : PictureStreams)
        stream.Settle();
}

void TFormMain::DrawOverStream(TPVImage* holder, TPictureStream& stream, const std::function<void()>& draw)
{
    const bool held = holder && holder->View && !stream.Bitmap().isNull()
                      && stream.Bitmap().cacheKey() == holder->View->Bitmap().cacheKey();
    if (!held) {
        draw();
        return;
    }
    // The stream lets go of the view's picture while it is drawn on, so that drawing copies nothing, and
    // then holds the drawn picture with the pixels drawn noted: its file is the picture as it was. Every
    // pixel is noted before it changes, so this holds also when the drawing stops half-way.
    std::vector<TPixelNote> notes;
    stream.SetPicture(QImage());
    struct Noting {
        TPVImage* holder;
        TPictureStream& stream;
        std::vector<TPixelNote>& notes;
        ~Noting()
        {
            holder->PixelNotes = nullptr;
            stream.SetPicture(holder->View->Bitmap(), std::move(notes));
        }
    } noting{holder, stream, notes};
    holder->PixelNotes = &notes;
    draw();
}

void TFormMain::ActionMarkerExecute()
{
    // The action flips its own check mark when it is triggered.
    const bool marked = ActionMarker->isChecked();
    // The view shows the other picture now: the streams that hold its bitmap are written out first.
    SettleStreams();
    const QByteArray& stream = PictureStreams[marked ? 0 : 1];
    if (stream.isEmpty())
        return;
    SourceImage.reset();
    SourceImage = std::make_unique<TPVImage>(Image1, 1, &stream);
}

void TFormMain::ActionOptChangeExecute()
{
    if (!FormOptions || m_analysing)
        return;
    const QString optionFileText = StatusPanelText(4);
    const bool modifiedBefore = FormOptions->OptionsModified;
    if (Dialogs::Service().execModal(FormOptions) != Mr::Ok) {
        // Cancel put every option back as it was when the dialog opened; so are the mark of changes not
        // saved (a refused OK sets it, Cancel clears it) and its text in the status bar.
        FormOptions->OptionsModified = modifiedBefore;
        SetStatusPanelText(4, optionFileText);
    } else {
        const QStringList changed = FormOptions->OptionsChangedSinceShown();
        const bool analysisChanged = std::any_of(changed.cbegin(), changed.cend(), &TFormOptions::IsAnalysisOption);
        const bool analysed = ProgramState == 3 && AnalysisImage && AnalysisImage->SingleResult;
        if (analysed && analysisChanged && !CorrectionsMayGo(optionFileText))
            return;
        FormOptions->SetOptionsModified(true);
        EnableActionsByOptions();
        if (analysed && !analysisChanged) {
            // The analysis stays as it is, with its corrections by hand: the record, the grids, the
            // histogram and the marks are made anew from it with what the options now ask for.
            GatherResults();
        } else {
            ClearResultDisplay();
            PrepareAnalysis();
            UpdateCommandState();
            m_imageClick = false;
        }
    }
    // The outline of the analysis region again; not over the marked pictures of an analysis on show
    // (the options are as they were, and the outline would cover the objects' marks).
    if (AnalysisImage && ProgramState != 3)
        RedrawOverlay();
}

void TFormMain::UseReportTemplate(const QString& file)
{
    if (!FormOptions || FormOptions->EditPrintFile->text() == file)
        return;
    // A change of the options that the analysis does not read, as if made in the options dialog: the
    // options are marked changed, and the record takes their digest anew.
    FormOptions->EditPrintFile->setText(file);
    FormOptions->SetOptionsModified(true);
    if (ProgramState == 3 && AnalysisImage && AnalysisImage->SingleResult)
        GatherResults();
}

bool TFormMain::CorrectionsMayGo(const QString& optionFileText)
{
    const TSingleResult& results = *AnalysisImage->SingleResult;
    const int corrections = results.GetManualInclCount() + results.GetManualExclCount();
    if (corrections == 0)
        return true;
    const int answer = Dialogs::ApplicationMessageBox(
        LanguageText(&TFormLanguage::LDropCorrections, {QString::number(corrections)}), Mb::OkCancel | Mb::IconWarning);
    if (answer == Mb::IdOk)
        return true;
    FormOptions->RevertToShown();
    SetStatusPanelText(4, optionFileText);
    EnableActionsByOptions();
    return false;
}

void TFormMain::RedrawOverlay()
{
    if (!AnalysisImage || !AnalysisImage->GreyPlane || !SourceImage || !FormOptions)
        return;
    m_prepared.region.reset();
    AnalysisImage->GreyPlane->ClearAnalysisRegion();
    TAnalysisImage::DrawObjectBoundary(AnalysisImage->GreyPlane.get(), FormOptions->ColorBoxInclusion->selected(),
                                       SourceImage.get(), true);
    Image1->update();
    Services::Pump();
}

bool TFormMain::LoadAndApplyOptions(const QString& file, bool& loaded)
{
    loaded = false;
    // What is in force now, to be put back when the new file fails its check.
    const QString previousName = FormOptions->OptionsFileName;
    const bool previousModified = FormOptions->OptionsModified;
    IniFile snapshot = FormOptions->TakeSnapshot();
    bool applied = false;
    if (FormOptions->LoadOptionsFile(file)) {
        loaded = true;
        if (FormOptions->ValidateAndSaveOptions()) {
            FormOptions->ReadSettingsFromControls();
            FormOptions->SetOptionsFileName(file);
            ClearResultDisplay();
            PrepareAnalysis();
            UpdateCommandState();
            applied = true;
        } else {
            FormOptions->RestoreSnapshot(snapshot);
            FormOptions->ReadSettingsFromControls();
            FormOptions->OptionsModified = previousModified;
            FormOptions->SetOptionsFileName(previousName);
        }
    }
    return applied;
}

bool TFormMain::ApplyOptionFile(const QString& file)
{
    if (!FormOptions)
        return false;
    bool applied = false;
    {
        HourGlass busy;
        bool loaded = false;
        applied = LoadAndApplyOptions(file, loaded);
    }
    if (!applied)
        LanguageMessage(&TFormLanguage::LLoadOptionsError, file);
    return applied;
}

void TFormMain::ActionOptLoadExecute()
{
    if (!FormOptions || ProgramState == 2 || ProgramState == 4 || m_analysing)
        return;
    const QString file = Dialogs::Service().openFileName(FormOptions->OpenDialogEinstellungen);
    if (file.isEmpty())
        return;
    if (!ChangedOptionsMayGo())
        return;
    // A file that fails leaves the previous options, their file and their mark in force.
    if (!ApplyOptionFile(file))
        return;
    FormOptions->SetOptionsModified(false);
    RemoveLeadingStar();
}

void TFormMain::ActionOptLoadDefaultExecute()
{
    if (!FormOptions || ProgramState == 2 || ProgramState == 4 || m_analysing)
        return;
    // Changed options are offered for saving first, as before any other option file; Cancel keeps them.
    if (!ChangedOptionsMayGo())
        return;
    const QString file = FormOptions->DefaultOptionsFile;
    bool loaded = false;
    if (LoadAndApplyOptions(file, loaded)) {
        RemoveLeadingStar();
        FormOptions->SetOptionsModified(false);
        return;
    }
    LanguageMessage(&TFormLanguage::LLoadOptionsError, file);
}

void TFormMain::MManualClick()
{
    const QString manual = Paths::ProgramFolder() + QStringLiteral("/manual.pdf");
    if (QFileInfo(manual).isFile())
        OpenUrl(QUrl::fromLocalFile(manual));
    else
        Dialogs::ShowMessage(LanguageText(QStringLiteral("FormLanguage.NoManual"), kLangSection, LanguageFile));
}

void TFormMain::MWWWClick()
{
    OpenUrl(QUrl(QString::fromLatin1(WebPage)));
}

// The commands of the detail view, the saving and report commands, the digest dialog and the about
// box are connected by their units.
// While the report library's designer is open (it runs modally inside the command), the window it
// shows is the main window's ReportDesignerWindow.
class TFormMain::DesignerWatch : public QObject {
public:
    explicit DesignerWatch(TFormMain* window) : m_window(window) { qApp->installEventFilter(this); }
    ~DesignerWatch() override
    {
        qApp->removeEventFilter(this);
        m_window->ReportDesignerWindow = nullptr;
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && widget->windowTitle() == kReportDesignerTitle)
                m_window->ReportDesignerWindow = widget;
        }
        return false;
    }

private:
    TFormMain* m_window;
};

TManualSelectionSource TFormMain::DetailSource() const
{
    // The view samples the streams as they are, without writing their files.
    TManualSelectionSource source =
        DetailSourceOf(AnalysisImage.get(), nullptr, nullptr, ThresholdText, LanguageFile, FormOptions);
    source.LeftStream = &PictureStreams[1];
    source.GreyStream = &PictureStreams[2];
    return source;
}

void TFormMain::ActionDetailExecute()
{
    if (!AnalysisImage || ProgramState != 3 || !FormManualSelection)
        return;
    FormManualSelection->SetSource(DetailSource());
    FormManualSelection->SetGatherResults([this] { GatherResults(); });
    FormManualSelection->Execute();
}

void TFormMain::ActionSaveImageExecute()
{
    if (!AnalysisImage || ProgramState != 3 || !FormManualSelection)
        return;
    FormManualSelection->SetSource(DetailSource());
    SaveMarkedPictureCommand(*FormManualSelection, SavePictureDialog1.Filter);
}

void TFormMain::ActionSaveResultExecute()
{
    if (!AnalysisImage || ProgramState != 3 || !FormOptions)
        return;
    // State 4 while saving, state 3 again on every way out.
    const TStateGuard saving = HoldState(this, 4, 3);
    Services::Pump();
    TSaveResultsInput in;
    in.Current = CurrentResult.get();
    in.Analysis = AnalysisImage.get();
    in.Options = FormOptions;
    in.LanguageFile = LanguageFile;
    in.Bar = ProgressBarService();
    in.Probe = ExcelProbe;
    bool started = ExcelStarted != 0;
    SaveResultFiles(in, started);
    ExcelStarted = started ? 1 : 0;
}

std::unique_ptr<TDataFrame> TFormMain::BuildReportTable() const
{
    if (!AnalysisImage || !AnalysisImage->SingleResult || !CurrentResult || !FormOptions)
        return nullptr;
    return ::BuildReportTable(*CurrentResult, *AnalysisImage->SingleResult, FormOptions->PicturePath,
                              UnitScaleOf(FormOptions));
}

void TFormMain::ShowNoPrintData() const
{
    Dialogs::ShowMessage(LanguageText(QStringLiteral("FormLanguage.NoPrintData"), kLangSection, LanguageFile));
}

int TFormMain::RunReport(const TDataFrame* table, bool design, QString* designed)
{
    // A template name that cannot be used here (a name without a folder is the one beside the program)
    // is refused before the library sees it.
    if (!FilePathsUsable({FormOptions->EditPrintFile->text()}, Paths::ProgramFolder()))
        return -1;
    // While the report runs (its print pumps events) the commands are off and the window stays open,
    // as while saving; the library's dialogs keep the normal cursor.
    const TStateGuard running = HoldState(this, 4, 3);
    SetBusy(false);
    TQuorbis report(FormOptions->ReportLanguage);
    // The template of the options, the shipped one in the language file's language; when it does not
    // exist the library lets the user choose one.
    const QString templateFile = ReportTemplateOf(FormOptions->EditPrintFile->text(), LanguageFile);
    const QByteArray file = templateFile.toUtf8();
    report.SelectFile = !report.SetReportFile(file.constData());
    // The designer never writes over a shipped template: its Save asks for a name of the user's own.
    report.KeepReportFile = IsShippedTemplate(templateFile, LanguageFile);
    report.ShowErrors = true;
    // Printing asks for the medium: printer, preview or a PDF file.
    report.ShowPrintOptions = true;
    report.SetVariables(CurrentResult.get());
    report.SetTable(table);
    if (!design)
        return report.MakeReport(0);
    // While the designer is open it holds the main window's close.
    DesignerWatch watch(this);
    const int result = report.DesignReport();
    // Saved under another name (or into the template chosen for a missing one): that template is the
    // one the options name from now on.
    const QString saved = QString::fromUtf8(report.ReportFile);
    if (designed && result >= 0 && !saved.isEmpty() && !SameFile(saved, templateFile))
        *designed = saved;
    return result;
}

void TFormMain::MOptManuscriptClick()
{
    ReportGuarded([this] {
        const std::unique_ptr<TDataFrame> table = BuildReportTable();
        QString designed;
        if (table && ProgramState == 3 && FormOptions)
            RunReport(table.get(), true, &designed);
        else
            ShowNoPrintData();
        if (!designed.isEmpty())
            UseReportTemplate(designed);
    });
}

void TFormMain::ActionPrintResultExecute()
{
    if (ProgramState != 3 || !FormOptions)
        return;
    ReportGuarded([this] {
        const std::unique_ptr<TDataFrame> table = BuildReportTable();
        if (!table) {
            ShowNoPrintData();
            return;
        }
        RunReport(table.get(), false);
    });
}

void TFormMain::ReportGuarded(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::bad_alloc&) {
        // The report's table or its run took what memory was left; what they held is gone again and the
        // analysis stays as it was: it is the report that needs more, not the picture.
        Dialogs::ShowMessage(LanguageCaption(&TFormLanguage::LReportMemory));
    }
}

void TFormMain::ActionSHAExecute()
{
    if (FormSHADlg && CurrentResult)
        ShowDigests(*FormSHADlg, *CurrentResult);
}

void TFormMain::ActionInfoExecute()
{
    if (AboutBox)
        Dialogs::Service().execModal(AboutBox);
}

const TPVImage* TFormMain::LoadedPicture(const QString& picturePath) const
{
    // The picture Open loaded, while the file is unchanged (a holder made of a marked picture has
    // another file name).
    if (!SourceImage || SourceImage->LoadFailed || picturePath.isEmpty() || SourceImage->FileName != picturePath
        || m_prepared.path != picturePath)
        return nullptr;
    const QFileInfo info(picturePath);
    if (!info.exists() || info.size() != m_prepared.size || info.lastModified() != m_prepared.modified)
        return nullptr;
    return SourceImage.get();
}

int TFormMain::ShowScaleWindow(const QString& picturePath, QString& measure, int& unitIndex)
{
    if (!FormMeasure)
        return OptionsHost::NotAvailable;
    FormMeasure->SetWorkingBitmap(&WorkingBitmap);
    return FormMeasure->AskScale(picturePath, measure, unitIndex) ? Mr::Ok : Mr::Cancel;
}
