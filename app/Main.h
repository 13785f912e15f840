#pragma once
// The main window TFormMain: the two picture views, the histogram panel, the two result grids, the
// status bar with its progress bar, the commands with their menus and tool bar, the program states
// that enable them, the deferred start after the first showing and the rules for closing.
//
// The window offers other units: its progress bar (SetProgressPosition, which forwards to the
// platform's progress service), the threshold text of the last analysis (ThresholdText, which is the
// analysis' own), the analysis object and the picture streams, the result record and its grids, the
// histogram refresh and the display of the option file. Through OptionsHostOf it is the options
// dialog's host: its option-file display, status bar, histogram and language file, and the scale window.
#include "analysis/Analysisimage.h"
#include "analysis/Result.h"
#include "platform/Services.h"
#include "settings/Language.h"
#include "settings/OptionsHost.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDateTime>
#include <QFontMetrics>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QTableView>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ImageView;
class Panel;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class TAnalysisImage;
class TDataFrame;
class TPVImage;
struct TManualSelectionSource;
class TQStatus;
class XYPlot;

// One row of a result grid.
class TGridResult {
public:
    bool IsHeader = false;
    QString Caption;      // column 0
    QString ValueText;    // column 1
    QString UnitText;     // column 3
    QString SecondText;   // column 2
    // The whole value where column 1 shows it cut (a long file name, a digest); the row's tool tip
    // shows it. Empty otherwise.
    QString WholeValueText;
    int HighlightColumn = 0;   // the column whose text is drawn white; -1 none
    // Row colours, 0x00BBGGRR.
    int HeaderBackground = 0;
    int HeaderText = 0;
    int EvenBackground = 0;
    int EvenText = 0;
    int OddBackground = 0;
    int OddText = 0;
};
using GridRows = std::vector<std::unique_ptr<TGridResult>>;

// One shape feature: behind the items of the feature check list and of the histogram choice.
class TCheckListBoxResultItem {
public:
    QString DisplayName;
    QString Key;         // "Size", "Perimeter", ...
    QString Dimension;   // "2" an area, "1" a length, "0" no unit
};

// The texts of the result grids.
namespace GridFormat {
// Fixed format: the value rounded to `decimals` decimals and written with them, so that every digit
// shown is the value's (1314.98 is "1314.98", never "1315.00"); with more than 5 digits before the
// separator the exponent form "1.2346E+05". The locale's decimal separator.
QString Fixed(double value, int decimals);
// Exponent format with precision 3: "5.00E-03", the exponent with at least `digits` digits.
QString Exponent(double value, int digits);
// A record value as the grids and the detail view show it: " - " for an empty text, the exponent form
// for 0 < value < 0.01, else the fixed form.
QString Value(const QString& text, double value, int decimals);
// A count as the grids show it: " - " for an empty text, else the whole number in full ("125320").
QString Count(const QString& text, double value);
// Column widths of the per-object grid: base = (clientWidth from 12 rows on, else width) / 8.5;
// 4, 2, 1.5 and 1 times the base, truncated.
std::array<int, 4> ObjectGridColumns(int rows, int width, int clientWidth);
// Column widths of the global grid: base = clientWidth / 6.5; 4 and 1.5 times the base, 1 pixel, 1 times
// the base, truncated.
std::array<int, 4> GlobalGridColumns(int clientWidth);
// The widths of a grid's columns in `client` pixels: each column as asked (requested) and at least as
// wide as its texts need (needed), as far as the room goes. Where it does not, the columns first give
// what they hold beyond their need (the caption column first), then the captions give way down to
// `least` (cut visibly, the row's tool tip shows them whole), so that the values keep their room; only
// then the second value gives way down to its `least`, then the value it belongs to and the unit; the
// columns' last pixels go last, the captions' first.
std::array<int, 4> FitColumns(const std::array<int, 4>& requested, const std::array<int, 4>& needed,
                              const std::array<int, 4>& least, int client);
// What a grid needs: `least` for its captions and titles whole, `whole` for every text whole, `values`
// for every value, second value and unit whole beside the captions at their least width.
struct GridNeeds {
    int least = 0;
    int whole = 0;
    int values = 0;
};
// The grids beside the histogram in a bottom panel `bottom` pixels wide: the width of their panel and
// of the per-object grid in it (the global grid takes the rest). The panel takes half the bottom, more
// where the grids need it to show every text whole (the histogram keeping a quarter and at least 200
// pixels, or 150 for the per-object values and for every value whole), and at least what their
// captions need (the histogram keeping 150). Where the panel holds every text whole, each grid has what
// it needs and 60 % of the room beyond goes to the per-object grid. Where it does not, each grid has
// the room for its values whole, and what is left goes to the captions by what they lack; only where
// even that room is missing the grids share the panel by it.
std::pair<int, int> GridPanelWidths(int bottom, GridNeeds global, GridNeeds objects);
// The least width the histogram keeps beside the grids.
constexpr int HistogramFloor = 150;
// The rows' colours after a header row: background and text of row n below the header row h.
std::pair<int, int> RowColours(const TGridResult& row, int n, int h);
// A cell text as it fits into `width` pixels: whole, or cut at its end with "…", so that a clipped
// number never reads as a different, shorter one.
QString FitText(const QFontMetrics& metrics, const QString& text, int width);
// The whole row in one line (caption: value, second value, unit) for the row's tool tip; a header
// row's title, which the grid's edge may cut.
QString RowText(const TGridResult& row, const QString& valueSuffix);
}

// The model of a draw grid over its row array: four columns, the row texts as display data.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(GridRows* rows, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The row array changed (rows made or texts set).
    void Refresh();
    const TGridResult* Row(int n) const;
    // What the value column appends to the value (the per-object grid's " ±"); the row tool tips show it.
    std::function<QString()> ValueSuffix;

private:
    GridRows* m_rows;
    int m_count = 0;
};

// Paints a cell of a result grid in the row's colours: header rows filled and bold, the rows after a
// header alternating white and the even colour, values right-aligned.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // valueSuffix: what column 1 appends to the value text (the per-object grid's " ±").
    GridDelegate(const GridModel* model, std::function<QString()> valueSuffix, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const GridModel* m_model;
    std::function<QString()> m_valueSuffix;
};

// A draw grid: a table view without headers, rows of 16 pixels, whole rows selected.
class DrawGrid : public QTableView {
    Q_OBJECT
public:
    DrawGrid(GridRows* rows, std::function<QString()> valueSuffix, QWidget* parent = nullptr);
    GridModel* Model() const { return m_model; }
    // The widths asked for, fitted to the texts (GridFormat::FitColumns): the captions give way before
    // the values. The widths are fitted again whenever the rows change.
    void SetColumnWidths(const std::array<int, 4>& widths);
    int ClientWidth() const;
    // The width column c needs to show every text of its rows whole (the captions with their indent).
    int NeededWidth(int c) const;
    // The width the header rows' titles need (they run across the whole row).
    int TitleWidth() const;
    // The least width of each column: the captions their first characters and "…", the other columns
    // room for a visible cut.
    std::array<int, 4> LeastWidths() const;
    // The grid's widths for its captions and titles whole, for every text whole, and for the values
    // whole beside the shortest captions: its client area and its frame and scroll bar.
    GridFormat::GridNeeds Needs() const;

signals:
    // The rows were made or their texts set: what the grid needs may have changed.
    void RowsChanged();

private:
    void FitColumns();
    // A header row's title runs across the whole row, so that it is cut only by the grid's edge.
    void SpanHeaderRows();

    GridModel* m_model;
    std::array<int, 4> m_requested{};
};

class TFormMain : public QMainWindow, public LanguageTexts {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // --- services for other units ---
    // The thresholds of the last analysis (the analysis writes them).
    static QString& ThresholdText;
    // Sets the position (0 .. 100) of the program's progress bar; nothing while none is registered.
    static void SetProgressPosition(int position);
    ::ProgressBar* ProgressBarService() const;
    // The size the window opens with before any saved position applies: the designed 782 x 677, larger
    // on a screen with room for it (so that the result grids can show their values), at most 1200 x 860
    // and 90 % of the screen's available area; the whole width of a screen where the designed width
    // would take more than 90 %.
    static QSize OpeningSize(const QRect& available);
    // Opens a web or file address (the desktop's handler; tests record it). True when it was handed on.
    static std::function<bool(const QUrl&)> OpenUrl;
    // The web page of the Help menu.
    static const char* const WebPage;

    // --- members ---
    std::array<std::unique_ptr<TCheckListBoxResultItem>, 22> FeatureItems;
    signed char ProgramState = 0;   // 0 nothing, 1 picture ready, 2 running, 3 done, 4 saving
    unsigned char ExcelStarted = 0;
    GridRows ResultGridRows;
    GridRows GlobalGridRows;
    int GlobalRowCount = 0;
    int ResultRowCount = 0;
    QProgressBar* ProgressBar = nullptr;
    std::unique_ptr<TPVImage> SourceImage;
    std::unique_ptr<TAnalysisImage> AnalysisImage;
    // Complete BMP files of the views after an analysis: [0] left with the included outlines, [1] left
    // with the analysed region's outline only, [2] right with that outline only, [3] right with every
    // object in the colour of its status. [0] and [3] hold the views' bitmaps, written as files when
    // read or before the views show another picture; [1] and [2] hold the same bitmaps with the pixels
    // the outlines changed noted, and then take the files of [0] and [3] with their notes.
    std::array<TPictureStream, 4> PictureStreams;
    std::unique_ptr<TResult> CurrentResult;
    // The loaded picture at its own size with the region outline Open drew, made when the scale window
    // asks for it.
    TWorkingPicture WorkingBitmap;
    QString LanguageFile;
    // The report designer window of the report commands, while one is open: it holds the close.
    QPointer<QWidget> ReportDesignerWindow;
    static unsigned char ReportDesignerFound;
    // Width of the histogram bars, set by ResizeHistogramBars.
    int HistogramBarWidth = 0;

    // --- components ---
    QStatusBar* StatusBarMain = nullptr;
    Panel* PanelTopTop = nullptr;
    Panel* PanelToolBar = nullptr;
    QToolBar* ToolBar1 = nullptr;
    Panel* Panel1 = nullptr;
    QLineEdit* EditFileName = nullptr;
    Panel* PanelTop = nullptr;
    Panel* PanelImageLeft = nullptr;
    ImageView* Image1 = nullptr;
    QLabel* LabelClickDetail = nullptr;
    Panel* PanelImageRight = nullptr;
    ImageView* Image2 = nullptr;
    Panel* PanelBottom = nullptr;
    Panel* PanelHistogram = nullptr;
    XYPlot* sp_XYPlotSize = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* StaticTextHistogramPart = nullptr;
    QLabel* StaticTextHistogramUnitY = nullptr;
    QLabel* StaticTextHistogramUnitX = nullptr;
    Panel* PanelForDrawGridResults = nullptr;
    DrawGrid* GlobalDrawGrid = nullptr;
    DrawGrid* ResultDrawGrid = nullptr;
    QTimer* Timer1 = nullptr;

    // Commands (captions are the built-in German texts; the language file may replace them).
    QAction* ActionOpen = nullptr;
    QAction* ActionClose = nullptr;
    QAction* ActionStart = nullptr;
    QAction* ActionAbort = nullptr;
    QAction* ActionDetail = nullptr;
    QAction* ActionMarker = nullptr;
    QAction* ActionSaveImage = nullptr;
    QAction* ActionSaveResult = nullptr;
    QAction* ActionPrintResult = nullptr;
    QAction* ActionOptLoad = nullptr;
    QAction* ActionOptLoadDefault = nullptr;
    QAction* ActionOptChange = nullptr;
    QAction* ActionOptSave = nullptr;
    QAction* ActionOptSaveAs = nullptr;
    QAction* ActionOptSaveAsDefault = nullptr;
    QAction* ActionSHA = nullptr;
    QAction* ActionInfo = nullptr;
    QAction* MOptManuscript = nullptr;   // menu only
    QAction* MManual = nullptr;          // menu only
    QAction* MWWW = nullptr;             // menu only
    QMenu* MFile = nullptr;
    QMenu* MAnalysis = nullptr;
    QMenu* MOptions = nullptr;
    QMenu* MHelp = nullptr;
    // Tool buttons, left to right: open, load options, start, options, print, save, abort, details.
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton8 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ToolButton6 = nullptr;
    QToolButton* ToolButton7 = nullptr;
    QToolButton* ToolButton3 = nullptr;
    QToolButton* ToolButton4 = nullptr;
    QToolButton* ToolButton5 = nullptr;
    // The file dialog of the Open command.
    struct FileDialog {
        QString Filter;
        QString FileName;
    } OpenPictureDialog1, SavePictureDialog1;

    // --- status bar ---
    QString StatusPanelText(int panel) const;
    void SetStatusPanelText(int panel, const QString& text);

    // The filters of the picture dialogs from the language file.
    void TranslateTexts(const IniFile& ini) override;

    // --- life cycle ---
    void FormShow();
    // The deferred start: runs once, 10 ms after the first showing.
    void Timer1Timer();
    void FormResize();
    void StatusBarMainResize();
    void FormCloseQuery(bool& canClose);
    void FormClose();
    // Applies the table of enabled commands of ProgramState.
    void UpdateCommandState();
    void EnableActionsByOptions();
    // Yes (6), No (7) or Cancel (2).
    int AskSaveChangedOptions();
    // Changed options may be left (closing, another option file): not changed, the user said No, or
    // said Yes and they were saved. Asks when they are changed.
    bool ChangedOptionsMayGo();
    void ResizeHistogramBars();
    // True while a click on a picture opens the detail view (program state 3).
    bool ImageClickOpensDetail() const { return m_imageClick; }
    void ImageClicked();

    // --- results ---
    void FillResultGrids();
    void PrepareResultItem(const QString& name, int row, int decimals, const QString& unitText, bool secondary);
    void PrepareFeatureRow(const QString& key, int row, int decimals, bool scaled);
    // Puts one record entry into the row of `rows` that its GridRow names.
    static void ShowResultItem(const TResultItem* item, GridRows& rows);
    void BindGlobalGrid();
    void BindObjectGrid();
    void RefreshResultGrids();
    void ClearResultDisplay();
    void PanelForDrawGridResultsResize();
    // The widths of the grids' panel and of the per-object grid, from the bottom panel's width and what
    // the grids need (GridFormat::GridPanelWidths).
    void LayoutResultGrids();
    // Filled by the result gathering: the record of the current analysis, its grids and histogram.
    void GatherResults();
    // Whether the options use a scale, and the short unit ("mm" from "Pixel/mm"; "px" without units).
    static bool WithUnits();
    static QString ShortUnit();
    // The per-object grid's rows for the checked features (header row included).
    void RebuildObjectRows();

    // --- analysis driving and commands ---
    bool PrepareAnalysis();
    void RunAnalysis();
    // Runs draw, which draws on the holder's view, where stream holds the view's picture as it is now.
    void DrawOverStream(TPVImage* holder, TPictureStream& stream, const std::function<void()>& draw);
    // Writes the files of the streams that hold the views' pictures, so that the views' memory is no
    // longer read.
    void SettleStreams();
    void OpenAnalysisPicture();
    bool ApplyOptionFile(const QString& file);
    void RedrawOverlay();
    // The working copy or the default option file (cleaned absolute paths, any letter case).
    static bool IsReservedOptionsFile(const QString& file);

    void ActionOpenExecute();
    void ActionCloseExecute();
    void ActionStartExecute();
    void ActionAbortExecute();
    void ActionDetailExecute();
    void ActionMarkerExecute();
    void ActionSaveImageExecute();
    void ActionSaveResultExecute();
    void ActionPrintResultExecute();
    void ActionOptLoadExecute();
    void ActionOptLoadDefaultExecute();
    void ActionOptChangeExecute();
    void ActionOptSaveExecute();
    void ActionOptSaveAsExecute();
    void ActionOptSaveAsDefaultExecute();
    void ActionSHAExecute();
    void ActionInfoExecute();
    void MOptManuscriptClick();
    void MManualClick();
    void MWWWClick();

    // --- the options dialog's host ---
    void ShowOptionFileName();
    void SetMainStatusText(int panel, const QString& text);
    void UpdateHistogram();
    // The picture holder of Open while it holds picturePath as the file is now; else null.
    const TPVImage* LoadedPicture(const QString& picturePath) const;
    // The scale window on the working bitmap (Mr::Ok with the scale text and unit index back, else
    // Mr::Cancel; OptionsHost::NotAvailable without a scale window).
    int ShowScaleWindow(const QString& picturePath, QString& measure, int& unitIndex);
    // What the window installs with TFormOptions::SetHost: forwards to the members above and gives
    // LanguageFile.
    OptionsHost* OptionsHostOf() const { return m_host.get(); }

    // --- histogram, detail view, saving, report ---
    // A click on the main window's chart: the histogram window, in state 3 only.
    void sp_XYPlotSizeClick();
    // What the detail view shows and edits: the analysis, streams [1] and [2], the options' settings.
    TManualSelectionSource DetailSource() const;
    // The per-object report table of the current analysis; null without one.
    std::unique_ptr<TDataFrame> BuildReportTable() const;
    // Hands the record and the table to the report library: the designer (design) or the print run.
    // The library's result; -1 when the options' template name cannot be used here (said in a message).
    // designed (with design): the template the designer saved into when it is another than the one
    // the options name.
    int RunReport(const TDataFrame* table, bool design, QString* designed = nullptr);
    // The options name this report template from now on.
    void UseReportTemplate(const QString& file);
    // Whether the workbook layer can be started (the save command's probe); tests replace it.
    std::function<bool()> ExcelProbe;

    // Runs a command; what it throws is shown and the program goes on. Memory that ran out (a
    // std::bad_alloc) is said as such for the picture on show, after the window has left the step
    // that was cut off (RecoverFromMemoryShortage).
    static void RunGuarded(const std::function<void()>& handler);
    // After memory ran out in a step: an analysis cut off half-way ends as aborted, its marked pictures
    // go, and the window shows its picture again, ready to analyse (state 1).
    void RecoverFromMemoryShortage();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    void BuildCommands();
    QAction* MakeAction(const QString& name, const QString& caption);
    void Connect(QAction* action, void (TFormMain::*handler)());
    void SetImageClick(bool on);
    void SetBusy(bool busy);
    void RemoveLeadingStar();
    void LayoutImage(Panel* panel, ImageView* image);
    void ResetGlobalRows();
    // Loads, checks and applies an option file; on a failed check the options, their file name and
    // their mark are put back as they were. loaded: the file itself was a valid option file.
    bool LoadAndApplyOptions(const QString& file, bool& loaded);
    // Start uses the picture and analysis object of Open when nothing has changed since.
    bool ReusePreparedPicture();
    // Options just accepted in the options dialog that change the analysis on show while it holds
    // corrections by hand: whether they may go (asked; Cancel puts the options back as they were).
    bool CorrectionsMayGo(const QString& optionFileText);

    // Runs a report command; a report that runs out of memory says so (never that the picture is too large).
    void ReportGuarded(const std::function<void()>& command);
    void ShowNoPrintData() const;

    // Watches for the report library's designer window while it is open (ReportDesignerWindow).
    class DesignerWatch;
    std::unique_ptr<OptionsHost> m_host;
    // The marked streams were drawn by the analysis that has just ended: the gathering keeps them.
    bool m_streamsCurrent = false;
    // An analysis is on the stack (also after Abort, until it has returned): the commands that would
    // free its picture and analysis object wait.
    bool m_analysing = false;
    // A picture loads (the window repaints meanwhile, without taking input): the window stays open.
    bool m_loading = false;
    std::unique_ptr<::ProgressBar> m_progress;
    std::unique_ptr<TQStatus> m_status;
    std::array<QLabel*, 5> m_statusPanels{};
    bool m_shown = false;
    bool m_imageClick = false;
    bool m_busy = false;
    // What PrepareAnalysis loaded: the file as it was, the grey conversion's settings, and whether its
    // analysis object is still unanalysed.
    struct Prepared {
        QString path;
        qint64 size = 0;
        QDateTime modified;
        int channel = 0;
        bool invert = false;
        bool fresh = false;
        // Open's analysis region on the grey plane's mask, drawn on the left picture (whose bitmap
        // then had the key leftKey); empty when the mask or the picture may hold something else.
        std::optional<TAnalysisRegion> region;
        qint64 leftKey = 0;
        // Start reuses Open's mask and left picture as they are; the analysis checks the region again
        // once the regions are fitted to the picture.
        bool regionKept = false;
        // Start filled the mask anew instead of keeping the one the analysis object made.
        bool refilled = false;
    } m_prepared;
    // Open's region and left picture still hold what a fresh mask and picture would give after the
    // region is cleared and outlined with the options as they are now.
    bool OpenedRegionHolds() const;
};

// The main window made at start-up (set by its constructor, cleared by its destructor).
extern TFormMain* FormMain;
