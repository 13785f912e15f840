#pragma once
// The analysis of one picture: a picture holder whose picture is turned into grey planes and
// analysed into objects and their shape features.
//
// This unit also holds the shape measures of single object masks: the perimeter from the 3 x 3
// neighbour codes, the convex hull, and the measuring of one result object into its 22 features.
#include "analysis/Analysisdata.h"
#include "analysis/Pvimage.h"
#include "analysis/Singleresult.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class TQROIL;
class TResultObject;

// The length of a mask pixel's share of the outline by its neighbour code: the sum of the weights of
// its set neighbours (x - 1, y - 1) 1, (x, y - 1) 2, (x + 1, y - 1) 4, (x - 1, y) 8, (x + 1, y) 16,
// (x - 1, y + 1) 32, (x, y + 1) 64, (x + 1, y + 1) 128.
extern const double PerimeterTable[256];

// The form factor of a result object: 4 pi area / perimeter^2 as a float, 1.0 when above 1.0.
float FormFactorOf(double area, double perimeter);

// A cleared region of width + 2 margin by height + 2 margin holding region's mask at
// (x + margin, y + margin); its offset is (0, 0), left for the caller.
std::unique_ptr<TQROIL> AddMaskMargin(const TQROIL* region, int margin);
// Clears target's mask, then target (x, y) := source (x + margin, y + margin) for every position of
// target (positions beyond source stay 0).
void RemoveMaskMargin(const TQROIL* source, TQROIL* target, int margin);

// The border of the analysed region as one bit per picture pixel (column by column, as the planes
// are stored): the marks an edge plane's mask holds, in an eighth of its memory.
class TEdgeMarks {
public:
    TEdgeMarks(int width, int height);
    // Marks (x, y); positions outside the picture are left out.
    void Set(int x, int y);
    // Whether (x, y) is marked; false outside the picture.
    bool Test(int x, int y) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint64_t> m_bits;
};

// Sets the program's progress bar (0 .. 100) through the platform's progress service.
void SetAnalysisProgress(int position);

class TAnalysisImage : public TPVImage {
public:
    // Loads the picture into the view (every caller passes kind 1); the grey channel from the options;
    // when the picture loaded, the grey plane from it, shown in the view on the background colour.
    // RegionPlane has GreyPlane's mask (also when the load failed); its grey stays 0, as nothing reads it.
    TAnalysisImage(ImageView* view, int kind, const QString& fileName);
    // The same from the picture that source holds (its file name, stream and view's picture), without
    // loading the file a second time.
    TAnalysisImage(ImageView* view, int kind, const TPVImage& source);
    // The same, the view's bitmap made at the size the view shows the picture (sampling): the grey
    // displays are made from the planes at that size, and drawing sets the pixels that show what is drawn.
    // Such a preview is not analysed: it has no RegionPlane.
    TAnalysisImage(ImageView* view, int kind, const TPVImage& source, TViewSampling sampling);
    ~TAnalysisImage() override;

    int GreyChannel = 0;                    // 0 mean of the three channels, 1 red, 2 green, 3 blue
    TAnalysisDataList Objects;              // the object regions of the last analysis
    std::unique_ptr<TAnalysisData> GreyPlane;     // the working plane; its mask holds the object pixels
    std::unique_ptr<TAnalysisData> RegionPlane;   // the analysis region's mask (its grey plane stays 0)
    std::unique_ptr<TSingleResult> SingleResult;  // the result records and the analysed area
    ImageView* Preview = nullptr;           // the step display's image control (not owned); null: no display
    bool StepWise = false;                  // each step display waits for OK or Cancel (with Preview)

    // The detail view's picture holder while the view is open (set and cleared by the detail view):
    // outlines drawn on it take the objects' pending statuses.
    static TPVImage* DetailPicture;
    // The thresholds of the last analysis: "TP: " and the automatic threshold, then "; T: " and the
    // threshold used. Empty until the first analysis; the main window shows it as its ThresholdText.
    static QString ThresholdText;

    // The analysis of the grey plane into SingleResult. The caller clears AbortFlag and restricts
    // GreyPlane's mask to the analysis region (GreyPlane->ClearAnalysisRegion()) first, and checks
    // AbortFlag afterwards: when it is clear, SingleResult holds every object with its features and
    // statuses and ThresholdText the thresholds used. Settings are read from FormOptions
    // when they are needed. No exception leaves it: a fault is reported and ends the run as an abort
    // (AbortFlag set), as does a fixed threshold that is not a number. Analyse once per object.
    void Analyse();
    // The caller has just restricted GreyPlane's mask, as this object made it, to the analysis region
    // of the options as they are: the next Analyse takes that mask and its border for RegionPlane
    // (which starts from the same mask) instead of clearing the region a second time, unless the
    // options' region has changed by then.
    void NoteGreyPlaneHoldsRegion();
    // Where the note still holds (same region, planes of one size): RegionPlane takes GreyPlane's mask
    // and border, and true. The note is used up either way. Analyse calls it first.
    bool TakeRegionFromGreyPlane();
    // The step display: without Preview nothing; otherwise the grey plane with the outlines of the
    // result objects so far, the margins cut off into Preview; with StepWise an OK / Cancel prompt
    // with the text, any answer but OK setting AbortFlag.
    void ShowAnalysisStep(const QString& text);

    // --- grey conversion, grey display, outlines and statuses ---

    // Fills the plane (picture size) from BmpStream by GreyChannel (inverted with the options'
    // CheckBoxInvertImage), every mask element 1. False (message TrueColor, plane unchanged) for
    // fewer than 3 bytes per pixel.
    bool GreyFromBitmap(TAnalysisData* plane);
    // Writes the plane's grey where its mask is 1 into BmpStream (within the plane's rectangle; the
    // other pixels of the rectangle get the background colour when markBackground), then Reload.
    void ShowGreyPlane(const TAnalysisData* plane, bool markBackground);
    // Whether the last grey display showed this plane with this markBackground and the view was not
    // drawn on, reloaded or replaced since; the stream is written only through this holder. Whether the
    // plane itself is still as it was then is for the caller to know: where it is, showing it again
    // would change nothing and may be left out.
    bool ShowsPlaneAsIs(const TAnalysisData* plane, bool markBackground) const;
    // All regions of the list pasted into one picture-size plane, shown by ShowGreyPlane.
    void ShowObjectList(const TAnalysisDataList& objects, bool markBackground);
    // The object's Boundary points (moved by its offset) drawn on the target's view.
    static void DrawObjectBoundary(const TPVImageData* object, int colour, TPVImage* target, bool exact);
    // Every result object's boundary in the colour of its status (its pending status when target is
    // DetailPicture).
    void DrawObjectOutlines(TPVImage* target);
    // The boundaries of the included objects (status 4 or 9) in ColorAutoIncl.
    void DrawIncludedOutlines(TPVImage* target);
    // The first result object whose mask holds the picture pixel (x, y), or null.
    TResultObject* FindObjectAt(int x, int y) const;
    // A status request of the detail view: scope 0 the one object, scope 8 all objects. An object
    // the user added is deleted (and removed from the results) when it is excluded or reset.
    void SetObjectStatus(TResultObject* object, int status, int scope);
    // Status 10: back to the analysis status (Changed false); any other: that status (Changed true).
    static void SetPendingStatus(TResultObject* object, int status);
    // The outline colour of a status (0x00BBGGRR) from the options' colours.
    static int StatusColour(int status);

    // An edit of the object list by the detail view. Between BeginObjectEdit and its end, objects
    // that SetObjectStatus removes leave the list but stay alive; CommitObjectEdit frees them,
    // CancelObjectEdit gives back the list exactly as it was at the beginning (the removed objects
    // at their places, objects added since then freed, every pending status and Changed flag as
    // they were). A new beginning cancels an edit left open; the destructor frees what it holds.
    void BeginObjectEdit();
    void CommitObjectEdit();
    void CancelObjectEdit();
    bool ObjectEditOpen() const { return m_editOpen; }

    // The perimeter of the region's mask: the sum of PerimeterTable over the neighbour codes of its
    // set pixels, column by column (neighbours outside the region count as unset).
    static double ObjectPerimeter(const TQROIL* region);
    // A new region of the region's size and offset whose mask is the convex hull of region's mask:
    // the outline found by wrapping the 8-connected contour of its first component (the smallest turn
    // wins, the later point among equal turns) where that outline holds every pixel of the mask, else
    // the corners of the convex hull of the contour points, closed; drawn in steps of a quarter pixel
    // and filled together with the mask.
    static std::unique_ptr<TQROIL> ConvexHullOfObject(const TQROIL* region);
    // Measures one result object (its Region set, its Boundary computed) into Size, AtEdge, Perimeter,
    // FormFactor, the Feret diameters, the inner and outer circles and the ratios; edgePlane is a
    // picture-size plane whose mask marks the border of the analysed region (null: never at the edge).
    static void MeasureResultObject(TResultObject* object, const TAnalysisData* edgePlane);
    // The same with the border given as marks (null: never at the edge); what the analysis uses.
    static void MeasureResultObject(TResultObject* object, const TEdgeMarks* edgeMarks);

private:
    std::optional<TAnalysisRegion> m_greyRegion;   // NoteGreyPlaneHoldsRegion's region
    // The construction after the picture is held: grey channel, planes, results, the grey display.
    void Prepare();
    // ShowGreyPlane on a bitmap at the size shown.
    void ShowSampledPlane(const TAnalysisData* plane, bool markBackground);
    // Takes the record out of the result list: kept for the open edit, freed otherwise.
    void RemoveResultObject(std::size_t index);

    struct EditEntry {
        TResultObject* Object;
        signed char PendingStatus;
        bool Changed;
    };
    struct ShownPlane {
        const TAnalysisData* plane = nullptr;
        bool markBackground = false;
        qint64 viewKey = 0;   // the view's bitmap right after the display
    };
    ShownPlane m_shown;   // the last grey display
    bool m_editOpen = false;
    std::vector<EditEntry> m_editStart;                        // the list at the beginning of the edit
    std::vector<std::unique_ptr<TResultObject>> m_editRemoved;  // removed during the edit
};

// The pieces of the convex hull, for tests.
namespace ConvexHullDetail {
// The hull as the wrapping rule alone gives it, also where its outline leaves pixels outside.
std::unique_ptr<TQROIL> WrappedHull(const TQROIL* region);
// The corners of the outline in the region's coordinates: the wrapping's (wrapped true) or the one
// ConvexHullOfObject draws (false).
std::vector<std::pair<int, int>> HullOutline(const TQROIL* region, bool wrapped);
}
