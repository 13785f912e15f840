#pragma once
// The smallest circle around a region's contour, fitted by a downhill simplex.
#include "imaging/Qvxnr.h"

class TQROIL;
class TAnalysisData;

class TCalcGeneralCircumCircle {
public:
    TCalcGeneralCircumCircle();
    virtual ~TCalcGeneralCircumCircle();
    TCalcGeneralCircumCircle(const TCalcGeneralCircumCircle&) = delete;
    TCalcGeneralCircumCircle& operator=(const TCalcGeneralCircumCircle&) = delete;

    // The circle around the 8-connected contour of the region (the component of its first pixel in
    // row order): centre in the region's own coordinates and radius. The simplex starts at the mask's
    // centroid with steps of 0.2 x the larger extent of the contour + 1 and stops at a relative
    // tolerance of 0.001; the centre is the mean of its three final vertices, the radius the mean of
    // their distances to the farthest contour point. A fit that runs out of evaluations gives the
    // circle of the simplex's last state. A region without set pixels gives the centroid (0, 0) and
    // radius 0.
    void Calc(const TQROIL* region, double* cx, double* cy, double* radius);
};

// The largest squared distance from centre to a point of the contour being fitted; -1.0 for an empty
// contour (or outside a fit).
double CircumCircleObjective(NRVec& centre);

// RadiusOuterCircle of an object: the fitted radius of its region's mask + 0.5 (0.5 without a
// region).
double RadiusOuterCircleOf(const TAnalysisData* region);
