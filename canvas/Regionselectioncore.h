#pragma once
// The region selection dialog TFormRegionSelection: the three regions of the analysis (inclusion
// circle, exclusion frame, test area) as shapes on a drawing canvas over the picture, moved and resized
// with the mouse, with edits beside the canvas that show their numbers. Shapes and edits stay in step in
// both directions: an edit confirmed with Enter or left reshapes its region, and the edits of every
// shape a gesture moved or resized are refreshed 50 ms after the gesture ends.
// The dialog knows nothing of the options dialog: whoever opens it copies the values in and back.
#include "canvas/cad.h"

#include <QDialog>
#include <QString>
#include <vector>

class ColorBox;
class Panel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QResizeEvent;
class QPushButton;
class QScrollArea;
class QSlider;
class QStatusBar;
class QTimer;

// A region in whole pixels: corners (Left, Top) and (Right, Bottom).
struct RegionCorners {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const RegionCorners&) const = default;
};

class TFormRegionSelection : public QDialog {
    Q_OBJECT
public:
    // Region names: the shapes' component names.
    static const QString Inclusion;   // "Inclusion"
    static const QString Exclusion;   // "Exclusion"
    static const QString TestArea;    // "TestArea"
    // Numbers read from the edits are kept within +-EditLimit, so that the corner arithmetic and the
    // zoom stay far inside the integer range.
    static constexpr int EditLimit = 1000000;

    explicit TFormRegionSelection(QWidget* owner = nullptr);
    ~TFormRegionSelection() override;

    double ZoomFactor = 1.0;        // the zoom that the track bar set last
    bool SquareResizing = false;    // a resize of the inclusion circle is under way
    int PictureWidth = 0;
    int PictureHeight = 0;
    int LastShapeId = -1;           // the shape moved or resized last

    // The picture (a BMP file in memory) under the canvas: the canvas takes its size and a copy, then
    // the zoom is applied. A picture that cannot be decoded leaves the canvas empty (size 0, no
    // background), is reported, and gives false.
    bool LoadPicture(const QByteArray& stream);
    // Checks the three region boxes and sets them back, so that every shape is made once from the edits.
    void ToggleRegionCheckBoxes();
    // The pens of the three shapes take the colours of their colour boxes.
    void ApplyShapeColours();
    // The shape of that name, if there is one, gets the colour for its pen.
    void SetShapeColour(const QString& name, TColor colour);
    // The corners of the shape of that name, if there is one, from the region's edits (picture pixels).
    void UpdateShapeFromEdits(const QString& name);
    // Keeps the grabbed corner of the circle's bounding box on a 45-degree diagonal through FromPoint.
    static void KeepSquare(QPoint fromPoint, QPoint& toPoint, int hotPoint);

    // An edit's text as a whole number, the default when it is none, kept within +-EditLimit.
    static int EditNumber(const QString& text, int defaultValue);
    // The whole numbers an edit takes on the picture: the circle's centre inside the picture and its
    // diameter from 2 to twice the picture's longer side; the frame's margins from 0 on, leaving at
    // least one pixel between them; the test area at least one pixel inside the picture's border and
    // at least one pixel in size. Where a limit depends on the region's other edit, that edit counts
    // as its smallest allowed value while it holds no allowed number. Without a picture: any number.
    struct EditRange {
        int Min = 0, Max = 0;
    };
    EditRange AllowedRange(const QLineEdit* edit) const;
    // The edit holds a whole number within its range.
    bool EditIsValid(const QLineEdit* edit) const;
    // The message for an edit that does not (the label LabelWholeNumber with the range).
    QString InvalidEditText(const QLineEdit* edit) const;
    // The region's corners from its edits, each scaled by zoom and truncated (the test area's right and
    // bottom corners are sums of the scaled position and size). Zoom 1 gives picture pixels.
    RegionCorners CornersFromEdits(const QString& name, double zoom) const;
    // The canvas's shape of the region, or null.
    TMyShape* RegionShape(const QString& name) const;
    // The status bar's text.
    QString StatusText() const;

    // Handlers.
    void CheckBoxInclusionClick();
    void CheckBoxExclusionClick();
    void CheckBoxTestAreaClick();
    void EditInclKeyDown(int key);
    void EditExclKeyDown(int key);
    void EditTestKeyDown(int key);
    void EditInclExit();
    void EditExclExit();
    void EditTestExit();
    void ColorBoxInclusionChange();
    void ColorBoxExclusionChange();
    void ColorBoxTestAreaChange();
    void TrackBarZoomChange();
    void MyCADSelectionShapeMouseResizing(TMyShape* shape, QPoint fromPoint, QPoint& toPoint);
    void MyCADSelectionShapeMouseResized(TMyShape* shape, QPoint fromPoint, QPoint& toPoint);
    void TimerRefreshTimer();
    void FormShow();
    // OK or Cancel; edits still waiting for the refresh timer are refreshed first. OK is refused while an
    // edit holds no allowed number: the message says so and the edit takes the focus.
    void done(int result) override;

    // Components.
    QScrollArea* ScrollBoxDraw = nullptr;
    TMyCAD* MyCADSelection = nullptr;
    Panel* PanelRight = nullptr;
    QCheckBox* CheckBoxInclusion = nullptr;
    QLabel* LabelInclDiameter = nullptr;
    QLineEdit* EditInclDiameter = nullptr;
    QLabel* LabelInclCenterX = nullptr;
    QLineEdit* EditInclCenterX = nullptr;
    QLabel* LabelInclCenterY = nullptr;
    QLineEdit* EditInclCenterY = nullptr;
    ColorBox* ColorBoxInclusion = nullptr;
    QCheckBox* CheckBoxExclusion = nullptr;
    QLabel* LabelExclLeft = nullptr;
    QLineEdit* EditExclLeft = nullptr;
    QLabel* LabelExclRight = nullptr;
    QLineEdit* EditExclRight = nullptr;
    QLabel* LabelExclTop = nullptr;
    QLineEdit* EditExclTop = nullptr;
    QLabel* LabelExclBottom = nullptr;
    QLineEdit* EditExclBottom = nullptr;
    ColorBox* ColorBoxExclusion = nullptr;
    QCheckBox* CheckBoxTestArea = nullptr;
    QLabel* LabelTestAreaLeft = nullptr;
    QLineEdit* EditTestAreaLeft = nullptr;
    QLabel* LabelTestAreaTop = nullptr;
    QLineEdit* EditTestAreaTop = nullptr;
    QLabel* LabelTestAreaWidth = nullptr;
    QLineEdit* EditTestAreaWidth = nullptr;
    QLabel* LabelTestAreaHeight = nullptr;
    QLineEdit* EditTestAreaHeight = nullptr;
    ColorBox* ColorBoxTestArea = nullptr;
    QLabel* LabelZoom = nullptr;
    QSlider* TrackBarZoom = nullptr;
    Panel* PanelRightBottom = nullptr;
    QPushButton* BitBtnOk = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* TimerRefresh = nullptr;
    // Not shown: the format of the message for an edit without an allowed number ("%s" the range).
    QLabel* LabelWholeNumber = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    void SetUpCanvas();
    void ConnectHandlers();
    void RegionCheckBoxClick(const QString& name);
    // The region whose edits include the widget, or an empty name.
    QString RegionOfEdit(const QObject* edit) const;
    QCheckBox* RegionCheckBox(const QString& name) const;
    ColorBox* RegionColorBox(const QString& name) const;
    // The edits of the region from the geometry of its shape.
    void WriteEditsFromShape(TMyShape* shape);
    std::vector<QLineEdit*> RegionEdits(const QString& name) const;
    // Marks the region's edits that hold no allowed number (their tool tip says what they take) and
    // unmarks the others; gives the first marked one (none when all are allowed). With showTip its tool
    // tip is shown at it.
    QLineEdit* MarkRegionEdits(const QString& name, bool showTip);
    // The allowed movement of the selected regions, in picture pixels, on each axis.
    struct MoveRange {
        double Lo, Hi;
    };
    void SelectionMoveRange(MoveRange& x, MoveRange& y) const;
    // The mouse held within the picture while a button is down.
    bool ClampMouse(QMouseEvent* event);
    // A region's shape brought back within its allowed ranges after a gesture.
    void KeepShapeInPicture(TMyShape* shape);
    // Before the canvas takes a press: the region under the pointer is the innermost one whose area
    // holds it (the frames are drawn over the whole picture, the circle lies inside them); when it is
    // not selected it becomes the selection, so that a drag moves it. A press on a hot point of the
    // selection (a resize) or with Shift (adding to the selection) is left to the canvas.
    void SelectRegionUnderPointer(const QMouseEvent* event);
    // The track bar reaches down to a zoom that shows the whole picture in the drawing area.
    void FitZoomRangeToPicture();
    // Ids of the shapes whose edits the timer refreshes.
    std::vector<int> m_movedShapes;
    QLabel* m_statusText = nullptr;
};
