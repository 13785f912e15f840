#pragma once
// The detail view TFormManualSelection: a modal window that shows the analysed picture enlarged, the
// measured features of single objects, and lets the user include or exclude objects by clicking them
// or add an object where the analysis found none.
//
// The view is transactional: every change is a pending status (or a pending addition or removal) of
// the analysis's object list until the window closes. OK makes the pending statuses the statuses and
// runs the host's "gather the results again"; Cancel gives back the object list exactly as it was
// when the view was shown.
//
// The view takes everything it needs from its host through SetSource: the analysis object, the two
// picture streams, the threshold text, the picture file, the colours, the unit and the feature list.
#include "platform/Widgets.h"
#include "settings/Options.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class ImageView;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QTableWidget;
class TAnalysisImage;
class TPVImage;
class TPictureStream;
struct TViewSampling;
class TResult;
class TResultItem;
class TResultObject;

// The unit of a save or a display: with the options' CheckBoxUseUnit and a scale above 0, the
// selected item of ComboBoxMeasureUnit without its first six characters ("Pixel/mm" gives "mm") and
// the options' Measure; otherwise "px" and 1.0.
struct TUnitScale {
    QString Unit = QStringLiteral("px");
    double Scale = 1.0;
};
TUnitScale UnitScaleOf(const TFormOptions* options);

// One entry of the program's shape-feature list: its key ("Size", ..., "Bright", "Form", ...), its
// dimension (2 an area, 1 a length, 0 no unit) and whether the options' CheckListResults checks it.
struct TDetailFeature {
    QString Key;
    int Dimension = 0;
    bool Checked = false;
};
// The 22 entries in the order of the feature list, checked as item i of the options' CheckListResults
// is (unchecked when the options or the item are missing).
std::vector<TDetailFeature> FeatureListOf(const TFormOptions* options);

// One row of the information grid.
struct TDetailGridRow {
    bool IsHeader = false;
    QString Caption;     // column 0
    QString ValueText;   // column 1
    QString UnitText;    // column 2
    int HeaderBackground = 0x9B8787;
    int HeaderText = 0xFFFFFF;
    int EvenBackground = 0xCDE1E1;
    int EvenText = 0;
    int OddBackground = 0xFFFFFF;
    int OddText = 0;
};


// What the view shows and edits; the host fills it before every showing and every rendering (a
// showing forgets it when it closes).
struct TManualSelectionSource {
    TAnalysisImage* Analysis = nullptr;       // the analysis of the current picture (not owned)
    const QByteArray* LeftPicture = nullptr;  // BMP of the left picture with the analysed region's outline
    const QByteArray* GreyPicture = nullptr;  // BMP of the grey picture with that outline
    // Where set, the same two pictures as streams, taken in place of the files (which are not written).
    const TPictureStream* LeftStream = nullptr;
    const TPictureStream* GreyStream = nullptr;
    QString PicturePath;                      // the analysed picture file
    QString ThresholdText;                    // the thresholds of the last analysis
    QString LanguageFile;                     // for the names of the information grid
    TFormOptions::TColours Colours;           // legend colours
    TUnitScale Unit;                          // unit and scale of the information
    std::vector<TDetailFeature> Features;     // the feature list with its check marks
};

// The source of the main window's detail view: its analysis, its picture streams [1] (left picture)
// and [2] (grey picture), the thresholds, the language file, and from the options the picture file,
// the colours, the unit and the feature check marks.
TManualSelectionSource DetailSourceOf(TAnalysisImage* analysis, const QByteArray* leftPicture,
                                      const QByteArray* greyPicture, const QString& thresholdText,
                                      const QString& languageFile, const TFormOptions* options);

class TFormManualSelection : public QDialog {
    Q_OBJECT
public:
    explicit TFormManualSelection(QWidget* parent = nullptr);
    ~TFormManualSelection() override;

    // The zoom limits in percent.
    static constexpr int MinZoomPercent = 1;
    static constexpr int MaxZoomPercent = 1600;
    // The decimals of the information grid's values: those of the main window's object grid.
    static constexpr int ValueDecimals = 2;

    void SetSource(const TManualSelectionSource& source);
    const TManualSelectionSource& Source() const { return m_source; }
    // Runs after a showing that ended with OK, once the statuses are committed.
    void SetGatherResults(std::function<void()> gather) { m_gather = std::move(gather); }

    // Shows the view modally through the dialog seam: FormShow, the modal run, FormClose, and on OK
    // the host's gathering. The modal result (Mr::Ok or Mr::Cancel).
    int Execute();
    // The picture of the view mode last chosen, drawn at the picture's own size, without showing the
    // form and without touching the object list's statuses; a null image without a picture.
    QImage RenderPicture();

    // --- the form's handlers ---
    void FormShow();
    void FormClose(int modalResult);
    void CBZoomChange();
    void ButtonFitClick();
    void RadioGroupViewClick();
    void RadioGroupObjectClick();
    void ButtonResetClick();
    // Mouse positions in ImageManuell's coordinates. A release acts only when it and the press before
    // it were over the picture.
    void ImageManuellMouseDown(int x, int y);
    void ImageManuellMouseMove(int x, int y);
    void ImageManuellMouseUp(int x, int y);

    // The integer of a zoom text clamped to MinZoomPercent .. MaxZoomPercent; 100 for a text that is
    // not an integer.
    static int ZoomPercentOf(const QString& text);

    // --- members ---
    std::vector<std::unique_ptr<TDetailGridRow>> InfoRows;   // rows of ManualDrawGrid
    bool InfoPinned = false;                       // the information of InfoObject stays in the grid
    TResultObject* HoverObject = nullptr;          // under the pointer at the last move or click
    TResultObject* InfoObject = nullptr;           // selected for information (pending status 13)
    double Zoom = 1.0;                             // display scale of the picture
    std::unique_ptr<TPVImage> Picture;             // the view's picture holder on ImageManuell

    // --- components ---
    QScrollArea* ScrollBox1 = nullptr;
    ImageView* ImageManuell = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    std::array<QLabel*, 4> StatusPanels{};
    Panel* PanelRight = nullptr;
    Panel* PanelControl = nullptr;
    QLabel* LabelZoom = nullptr;
    QComboBox* CBZoom = nullptr;
    QPushButton* BitBtnFit = nullptr;
    RadioGroup* RadioGroupView = nullptr;
    RadioGroup* RadioGroupObject = nullptr;
    QTableWidget* ManualDrawGrid = nullptr;
    QGroupBox* GroupBoxColor = nullptr;
    Panel* PanelButtonFarbeFound = nullptr;
    Panel* PanelButtonFarbeManualIncl = nullptr;
    Panel* PanelButtonFarbeExclAna = nullptr;
    Panel* PanelButtonFarbeManualExcl = nullptr;
    Panel* PanelButtonFarbeKreis = nullptr;
    Panel* PanelColorShape = nullptr;
    QPushButton* ButtonReset = nullptr;
    QPushButton* BitBtnOk = nullptr;
    QPushButton* BitBtnCancel = nullptr;

private:
    void BuildForm();
    // Pending := status, a new picture holder, the zoom applied, drawn; false without a picture.
    // whole: drawn at the picture's own size (see Draw).
    bool PreparePicture(bool whole = false);
    void ReleasePicture();
    void ApplyZoom();
    // The picture of the view mode with the marks. The view's bitmap holds only the part of the zoomed
    // picture that the scroll box shows, made at that size from the picture stream; whole: the whole
    // picture at its own size.
    void Draw(bool whole = false);
    // The size of the left picture of the source (empty without one), and the bitmap of a sampling of
    // its left or grey picture.
    QSize SourceSize() const;
    QImage SampleSource(bool grey, const TViewSampling& sampling) const;
    // The part of ImageManuell that the scroll box shows, in its coordinates.
    QRect VisiblePart() const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The object's information into the grid (when nothing is pinned); null shows empty values.
    void ShowObjectInfo(TResultObject* object);
    void FillGrid(const TResult& values);
    void ReadDisplayNames();
    void PaintGrid();
    // The grid's columns fitted to their texts, the panel grown where they need it.
    void FitGrid();
    // The right-hand panel's width for its grid, set as the view opens.
    void SizePanelForGrid();
    int GridCellMargin() const;
    // Drops pointers to objects that left the list, and the selection that is no longer pending 13.
    void ForgetStaleObjects();
    // The request for the object selected for information, then the selection dropped.
    void ReleaseInfoObject(int request);
    bool MarkedView() const;
    int PictureX(int x) const;
    int PictureY(int y) const;
    // Whether a view position lies on the picture.
    bool OverPicture(int x, int y) const;

    TManualSelectionSource m_source;
    std::function<void()> m_gather;
    bool m_editing = false;   // an edit of the object list is open (between FormShow and FormClose)
    bool m_pressedOnPicture = false;          // the last press of a button was over the picture
    QHash<QString, QString> m_displayNames;   // feature key -> name in the information grid
    QString m_gridCaption;
    bool m_gridValid = false;                 // the grid shows the values of m_gridObject
    bool m_drawing = false;                   // Draw is on the stack
    const TResultObject* m_gridObject = nullptr;
};

// The detail view made at start-up (set by whoever creates it).
extern TFormManualSelection* FormManualSelection;
