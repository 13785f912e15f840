/*
 * Fits the smallest circle around a region's contour by searching, with a downhill simplex, for
 * the centre whose farthest contour point is nearest. Calc traces the contour into file-level
 * arrays that CircumCircleObjective reads during each of Amoeba's evaluations, so they are filled
 * before the first evaluation and emptied after the fit; RadiusOuterCircleOf runs Calc on an
 * analysis mask.
 */
#include "analysis/Calcgeneralcircumcircle.h"

#include "analysis/Analysisdata.h"
#include "analysis/Resultobject.h"
#include "imaging/Qedge.h"
#include "imaging/Qroil.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The contour of the fit in progress, which the objective reads: the traced point list and its
// coordinates as doubles.
std::unique_ptr<TQEdge> s_contour;
std::vector<double> s_x, s_y;

}  // namespace

// Scans every contour point and keeps the largest squared distance; starting at -1.0 makes an
// empty contour give -1.0. Squares avoid a root per point, and Calc takes the roots of the final
// values.
double CircumCircleObjective(NRVec& centre)
{
    double best = -1.0;
    const double cx = centre[0], cy = centre[1];
    for (size_t i = 0, n = s_x.size(); i < n; ++i) {
        const double dx = s_x[i] - cx;
        const double dy = s_y[i] - cy;
        const double d = dx * dx + dy * dy;
        if (d > best)
            best = d;
    }
    return best;
}

TCalcGeneralCircumCircle::TCalcGeneralCircumCircle() = default;

TCalcGeneralCircumCircle::~TCalcGeneralCircumCircle() = default;

void TCalcGeneralCircumCircle::Calc(const TQROIL* region, double* cx, double* cy, double* radius)
{
    double x0 = 0, y0 = 0;
    // A fresh contour and cleared arrays each call, so points of an earlier fit never enter this
    // one.
    s_contour = std::make_unique<TQEdge>();
    s_x.clear();
    s_y.clear();
    if (region) {
        s_contour->TraceContour(region, 1);
        region->Centroid(x0, y0);
    }
    const int n = s_contour->Count();
    // No fit without contour points: the centre is the centroid, or (0, 0) for a null region, and
    // the radius 0.
    if (n == 0) {
        s_contour.reset();
        *cx = x0;
        *cy = y0;
        *radius = 0.0;
        return;
    }
    s_x.reserve(size_t(n));
    s_y.reserve(size_t(n));
    int xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    for (int i = 0; i < n; ++i) {
        const TQPoint* p = s_contour->Items(i);
        s_x.push_back(p->X);
        s_y.push_back(p->Y);
        if (i == 0 || p->X < xMin)
            xMin = p->X;
        if (i == 0 || p->X > xMax)
            xMax = p->X;
        if (i == 0 || p->Y < yMin)
            yMin = p->Y;
        if (i == 0 || p->Y > yMax)
            yMax = p->Y;
    }
    // The simplex step: a contour over x 10..30 and y 5..15 gives max(20, 10) x 0.2 + 1 = 5; the +
    // 1 keeps the step above 0 for a one-pixel contour.
    const double lambda = std::max(xMax - xMin, yMax - yMin) * 0.2 + 1.0;

    NRMat simplex(3, 2);
    NRVec values(3);
    simplex[0][0] = x0;
    simplex[0][1] = y0;
    simplex[1][0] = x0 + lambda;
    simplex[1][1] = y0;
    simplex[2][0] = x0;
    simplex[2][1] = y0 + lambda;
    // Amoeba starts from the objective value of each vertex, so the three are evaluated first.
    for (int i = 0; i < 3; ++i) {
        NRVec vertex(2);
        vertex[0] = simplex[i][0];
        vertex[1] = simplex[i][1];
        values[i] = CircumCircleObjective(vertex);
    }
    int evaluations = 0;
    try {
        Amoeba(simplex, values, 0.001, CircumCircleObjective, evaluations);
    } catch (const InternalError&) {
        // Out of evaluations: the simplex holds its last state, which gives the circle.
    }
    *cx = (simplex[0][0] + simplex[1][0] + simplex[2][0]) / 3.0;
    *cy = (simplex[0][1] + simplex[1][1] + simplex[2][1]) / 3.0;
    // The values are squared distances, so each root is one vertex's radius before the mean.
    const double sum = std::sqrt(values[0]) + std::sqrt(values[1]) + std::sqrt(values[2]);
    *radius = static_cast<double>(static_cast<long double>(sum) * (1.0L / 3.0L));
    s_contour.reset();
    s_x.clear();
    s_y.clear();
}

double RadiusOuterCircleOf(const TAnalysisData* region)
{
    if (!region)
        return 0.5;
    // Calc measures a TQROIL, so the mask is copied into one of the same size and offset.
    TQROIL mask(region->Width, region->Height);
    mask.OffsetX = region->OffsetX;
    mask.OffsetY = region->OffsetY;
    for (int x = 0; x < region->Width; ++x)
        for (int y = 0; y < region->Height; ++y)
            mask.Mask[x][y] = region->Mask[x][y];
    TCalcGeneralCircumCircle fit;
    double cx = 0, cy = 0, radius = 0;
    fit.Calc(&mask, &cx, &cy, &radius);
    return radius + 0.5;
}
