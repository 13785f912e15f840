#pragma once
// The analysis of one picture: a picture holder whose picture is turned into grey planes and
// analysed into objects and their shape features.
//
// This unit also holds the shape measures of single object masks: the perimeter from the 3 x 3
// neighbour codes, the convex hull, and the measuring of one result object into its 22 features.
#include "analysis/Pvimage.h"

#include <memory>
#include <utility>
#include <vector>

class TAnalysisData;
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

class TAnalysisImage : public TPVImage {
public:
    TAnalysisImage(ImageView* view, int kind, const QString& fileName);
    ~TAnalysisImage() override;

    // The perimeter of the region's mask: the sum of PerimeterTable over the neighbour codes of its
    // set pixels, column by column (neighbours outside the region count as unset).
    static double ObjectPerimeter(const TQROIL* region);
    // A new region of the region's size and offset whose mask is the convex hull of region's mask:
    // the outline found by wrapping the 8-connected contour of its first component (the smallest turn
    // wins, the later point among equal turns, except a nearer point on the same ray whose pixel the
    // contour has visited before, running back along a part one pixel wide), drawn in steps of a
    // quarter pixel and filled together with the mask.
    static std::unique_ptr<TQROIL> ConvexHullOfObject(const TQROIL* region);
    // Measures one result object (its Region set, its Boundary computed) into Size, AtEdge, Perimeter,
    // FormFactor, the Feret diameters, the inner and outer circles and the ratios; edgePlane is a
    // picture-size plane whose mask marks the border of the analysed region (null: never at the edge).
    static void MeasureResultObject(TResultObject* object, const TAnalysisData* edgePlane);
};

// The pieces of the convex hull, for tests.
namespace ConvexHullDetail {
// The hull as the wrapping rule gives it when the later of equal turns always wins, also where the
// contour runs back along a part one pixel wide (that part is then left outside the outline).
std::unique_ptr<TQROIL> WrappedHull(const TQROIL* region);
// The corners of the outline of the wrapping in the region's coordinates: as ConvexHullOfObject finds
// it (runBack true) or as WrappedHull does (false).
std::vector<std::pair<int, int>> WrappedOutline(const TQROIL* region, bool runBack);
}
