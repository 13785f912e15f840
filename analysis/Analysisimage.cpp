#include "analysis/Analysisimage.h"

#include "analysis/Analysisdata.h"
#include "analysis/Calcgeneralcircumcircle.h"
#include "analysis/Resultobject.h"
#include "analysis/Watershed.h"
#include "imaging/Qedge.h"
#include "imaging/Qline.h"
#include "imaging/Qroil.h"
#include "imaging/Qroiu.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr double R = 1.4142135623730951;    // sqrt(2.0)
constexpr double R2 = 2.8284271247461903;   // 2 sqrt(2.0)
constexpr double kPi = 3.141592653589793;
constexpr double kInvPi = 0.3183098861837907;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;

}  // namespace

const double PerimeterTable[256] = {
    4.0, 4.0, 3.0, R, 4.0, 4.0, R, R2, 3.0, R, 2.0, 2.0, 3.0, R, R, R2,  // 0
    3.0, 3.0, 2.0, R, R, R, 2.0, R, 2.0, 2.0, 1.0, 1.0, 2.0, 2.0, 1.0, 1.0,  // 16
    4.0, 4.0, 3.0, R, 4.0, 4.0, 3.0, 3.0, R, R2, R, R2, 3.0, 3.0, R, R2,  // 32
    3.0, 3.0, 2.0, 2.0, 3.0, 3.0, 2.0, 2.0, 2.0, 2.0, 1.0, R, 2.0, 2.0, 1.0, 1.0,  // 48
    3.0, 3.0, 2.0, 2.0, 3.0, 3.0, 2.0, 2.0, 2.0, R, 1.0, 1.0, 2.0, 2.0, 1.0, R,  // 64
    2.0, 2.0, 1.0, 1.0, R, 2.0, 1.0, R, 1.0, 1.0, 0.0, 0.0, 1.0, 2.0, 0.0, 0.0,  // 80
    R, R, 2.0, 2.0, 3.0, 3.0, 2.0, 2.0, 2.0, R, 1.0, 1.0, 2.0, 2.0, 1.0, 1.0,  // 96
    R, 2.0, 1.0, 2.0, R, R, 1.0, 1.0, 1.0, R, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0,  // 112
    4.0, 4.0, 3.0, 3.0, 4.0, 4.0, R, 3.0, 3.0, 3.0, 2.0, 2.0, 3.0, 3.0, 2.0, 2.0,  // 128
    R, 3.0, R, R, R2, 3.0, R, R, 2.0, 2.0, 1.0, 1.0, 2.0, 2.0, R, 1.0,  // 144
    4.0, 4.0, 3.0, 3.0, 4.0, 4.0, 3.0, 3.0, R, 3.0, 2.0, 2.0, 3.0, 3.0, R, R,  // 160
    R, 3.0, 2.0, R, 3.0, 3.0, 2.0, R, 2.0, 2.0, 2.0, 1.0, 2.0, R, 1.0, 1.0,  // 176
    R, 3.0, 2.0, 2.0, R, 3.0, 2.0, 2.0, R, R, 1.0, 1.0, 2.0, R, 2.0, 1.0,  // 192
    2.0, 2.0, 1.0, 1.0, R, 2.0, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, R, 1.0, 0.0, 0.0,  // 208
    R2, 3.0, 2.0, 2.0, 3.0, 3.0, 2.0, R, R, R, R, 1.0, 2.0, R, 1.0, 1.0,  // 224
    R, 2.0, R, 1.0, R, R, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0,  // 240
};

float FormFactorOf(double area, double perimeter)
{
    const float form = static_cast<float>(kFourPi * area / (perimeter * perimeter));
    return form > 1.0f ? 1.0f : form;
}

std::unique_ptr<TQROIL> AddMaskMargin(const TQROIL* region, int margin)
{
    const int width = region ? region->Width : 0, height = region ? region->Height : 0;
    auto m = std::make_unique<TQROIL>(width + 2 * margin, height + 2 * margin);
    if (!region || !region->Mask || !m->Mask)
        return m;
    for (int x = 0; x < width; ++x) {
        const int tx = x + margin;
        if (tx < 0 || tx >= m->Width)
            continue;
        for (int y = 0; y < height; ++y) {
            const int ty = y + margin;
            if (ty >= 0 && ty < m->Height)
                m->Mask[tx][ty] = region->Mask[x][y];
        }
    }
    return m;
}

void RemoveMaskMargin(const TQROIL* source, TQROIL* target, int margin)
{
    if (!target || !target->Mask)
        return;
    target->Mask.Fill(0);
    if (!source || !source->Mask)
        return;
    for (int x = 0; x < target->Width; ++x) {
        const int sx = x + margin;
        if (sx < 0 || sx >= source->Width)
            continue;
        for (int y = 0; y < target->Height; ++y) {
            const int sy = y + margin;
            if (sy >= 0 && sy < source->Height)
                target->Mask[x][y] = source->Mask[sx][sy];
        }
    }
}

TAnalysisImage::TAnalysisImage(ImageView* view, int kind, const QString& fileName) : TPVImage(view, kind, fileName) {}

TAnalysisImage::~TAnalysisImage() = default;

double TAnalysisImage::ObjectPerimeter(const TQROIL* region)
{
    // The neighbour code of every set pixel, neighbours outside the region counting as unset (the
    // same codes as a 3 x 3 kernel of the weights applied to the 0/1 mask within a margin of 10).
    double sum = 0.0;
    if (!region || !region->Mask)
        return sum;
    const int width = region->Width, height = region->Height;
    const auto& mask = region->Mask;
    const auto set = [&](int x, int y) { return x >= 0 && x < width && y >= 0 && y < height && mask[x][y] != 0; };
    for (int x = 0; x < width; ++x) {
        const unsigned char* column = mask[x];
        for (int y = 0; y < height; ++y) {
            if (!column[y])
                continue;
            int code = 0;
            if (set(x - 1, y - 1))
                code += 1;
            if (set(x, y - 1))
                code += 2;
            if (set(x + 1, y - 1))
                code += 4;
            if (set(x - 1, y))
                code += 8;
            if (set(x + 1, y))
                code += 16;
            if (set(x - 1, y + 1))
                code += 32;
            if (set(x, y + 1))
                code += 64;
            if (set(x + 1, y + 1))
                code += 128;
            sum += PerimeterTable[code];
        }
    }
    return sum;
}

namespace {

struct Pt {
    int x, y;
};

std::int64_t Distance2(const Pt& a, const Pt& b)
{
    return std::int64_t(b.x - a.x) * (b.x - a.x) + std::int64_t(b.y - a.y) * (b.y - a.y);
}

// The outline of the wrapping rule over the 8-connected contour of m (m's coordinates): starting at
// the contour point with the smallest x (then y), from each hull point the later contour point with
// the smallest turn in degrees, the later one among equal turns, until the last contour point.
// contourPoints receives the contour from the start; fewer than 3 points give no outline.
//
// With runBack, a later point of equal turn that lies nearer to the current point than the one chosen
// so far does not win when its pixel was visited before: the contour is then running back along a
// part one pixel wide, and taking the nearer point would leave that whole part outside the outline.
std::vector<Pt> WrapContour(const TQROIL* m, std::vector<Pt>& contourPoints, bool runBack)
{
    TQEdge contour;
    contour.TraceContour(m, 1);
    const int n = contour.Count();
    contourPoints.clear();
    std::vector<Pt> hull;
    if (n <= 2) {
        for (int i = 0; i < n; ++i)
            contourPoints.push_back(Pt{contour.Items(i)->X, contour.Items(i)->Y});
        return hull;
    }
    int start = 0, sx = 9999, sy = 9999;
    for (int i = 0; i < n; ++i) {
        const TQPoint* p = contour.Items(i);
        if (p->X < sx || (p->X == sx && p->Y < sy)) {
            sx = p->X;
            sy = p->Y;
            start = i;
        }
    }
    contour.Rotate(start);
    std::vector<Pt> w;
    w.reserve(size_t(n) + 1);
    for (int i = 0; i < n; ++i)
        w.push_back(Pt{contour.Items(i)->X, contour.Items(i)->Y});
    contourPoints = w;
    // For every contour point, whether its pixel occurred earlier in the contour.
    std::vector<char> revisit(w.size(), 0);
    if (runBack) {
        TQPlane<int> first(m->Width, m->Height);
        first.Fill(-1);
        for (int i = 0; i < n; ++i) {
            int& f = first[w[size_t(i)].x][w[size_t(i)].y];
            if (f < 0)
                f = i;
            else
                revisit[size_t(i)] = 1;
        }
    }
    w.push_back(w[0]);
    hull.push_back(w[0]);
    int prev = 0, cur = 1, next;
    do {
        TQLine l0(0, 0, w[size_t(prev)].x, w[size_t(prev)].y, w[size_t(cur)].x, w[size_t(cur)].y);
        const double a0 = kTwoPi - l0.Angle();
        double best = 1e33;
        next = -1;
        for (int j = cur + 1; j <= n - 1; ++j) {
            TQLine line(0, 0, w[size_t(cur)].x, w[size_t(cur)].y, w[size_t(j)].x, w[size_t(j)].y);
            const double a = kTwoPi - line.Angle();
            double d = (a - a0) * 180.0 * kInvPi;
            if (d < 0)
                d += 360.0;
            if (d < best || (d == best && !(revisit[size_t(j)] && next > 0 &&
                                            Distance2(w[size_t(cur)], w[size_t(j)]) <
                                                Distance2(w[size_t(cur)], w[size_t(next)])))) {
                best = d;
                next = j;
            }
        }
        if (next > 0) {
            prev = cur;
            cur = next;
            hull.push_back(w[size_t(cur)]);
        }
    } while (next != -1);
    return hull;
}

// Both end points set, and the points of the segment at t = 0, 0.25, 0.5, ... up to its length + 0.25.
void DrawHullSegment(TQROIL* m, const Pt& a, const Pt& b)
{
    const auto put = [m](int x, int y) {
        if (x >= 0 && x < m->Width && y >= 0 && y < m->Height)
            m->Mask[x][y] = 1;
    };
    put(a.x, a.y);
    put(b.x, b.y);
    const TQLine line(0, 0, a.x, a.y, b.x, b.y);
    for (double t = 0.0; t <= line.Length + 0.25; t += 0.25)
        put(TruncToInt(line.X1 + t * line.UX), TruncToInt(line.Y1 + t * line.UY));
}

std::unique_ptr<TQROIL> FinishHull(const TQROIL* region, TQROIL* m)
{
    m->FillHoles(0);
    auto r = std::make_unique<TQROIL>(*region);
    RemoveMaskMargin(m, r.get(), 1);
    return r;
}

std::unique_ptr<TQROIL> MarginCopy(const TQROIL* region)
{
    auto m = AddMaskMargin(region, 1);
    m->OffsetX = region->OffsetX;
    m->OffsetY = region->OffsetY;
    return m;
}

void DrawOpenOutline(TQROIL* m, const std::vector<Pt>& outline)
{
    for (size_t i = 0; i + 1 < outline.size(); ++i)
        DrawHullSegment(m, outline[i], outline[i + 1]);
}

}  // namespace

namespace ConvexHullDetail {

std::unique_ptr<TQROIL> WrappedHull(const TQROIL* region)
{
    if (!region)
        return nullptr;
    auto m = MarginCopy(region);
    std::vector<Pt> contourPoints;
    const std::vector<Pt> outline = WrapContour(m.get(), contourPoints, false);
    DrawOpenOutline(m.get(), outline);
    return FinishHull(region, m.get());
}

std::vector<std::pair<int, int>> WrappedOutline(const TQROIL* region, bool runBack)
{
    std::vector<std::pair<int, int>> out;
    if (!region)
        return out;
    auto m = MarginCopy(region);
    std::vector<Pt> contourPoints;
    for (const Pt& p : WrapContour(m.get(), contourPoints, runBack))
        out.emplace_back(p.x - 1, p.y - 1);
    return out;
}

}  // namespace ConvexHullDetail

std::unique_ptr<TQROIL> TAnalysisImage::ConvexHullOfObject(const TQROIL* region)
{
    if (!region)
        return nullptr;
    auto m = MarginCopy(region);
    std::vector<Pt> contourPoints;
    // The outline is not closed by a drawn segment: its last point is a neighbour of the start.
    DrawOpenOutline(m.get(), WrapContour(m.get(), contourPoints, true));
    return FinishHull(region, m.get());
}

void TAnalysisImage::MeasureResultObject(TResultObject* object, const TAnalysisData* edgePlane)
{
    if (!object || !object->Region)
        return;
    TAnalysisData& o = *object->Region;
    const int width = o.Width, height = o.Height;

    double area = 0.0, bitQuadPerimeter = 0.0;
    o.BitQuadMeasures(&area, &bitQuadPerimeter);
    object->Size = area;

    object->AtEdge = false;
    TQROIL q(width, height);
    q.OffsetX = o.OffsetX;
    q.OffsetY = o.OffsetY;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            const std::uint8_t m = o.Mask[x][y];
            q.Mask[x][y] = m;
            if (m && edgePlane && !object->AtEdge) {
                const int ex = x + o.OffsetX, ey = y + o.OffsetY;
                if (ex >= 0 && ex < edgePlane->Width && ey >= 0 && ey < edgePlane->Height && edgePlane->Mask[ex][ey])
                    object->AtEdge = true;
            }
        }

    const double perimeter = ObjectPerimeter(&q);
    object->Perimeter = perimeter;
    object->FormFactor = FormFactorOf(object->Size, perimeter);

    o.FeretDiameters(90, &object->DiamFeretMin, &object->DiamFeretMax, &object->DiamFeretRatio);

    TQROIU u(width, height);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            u.Mask[x][y] = o.Mask[x][y];
            u.Values[x][y] = o.Grey[x][y];
        }
    {
        const auto distance = DistanceMap(&u, 0, 1);
        double lo = 0.0, hi = 0.0;
        distance->MinMax(lo, hi, false);
        object->RadiusInnerCircle = hi;
    }
    object->ComputeRadiusOuterCircle();
    if (object->DiamFeretMin * 0.5 < object->RadiusInnerCircle)
        object->RadiusInnerCircle = object->DiamFeretMin * 0.5;

    const double a = object->Size;
    const double p = object->Perimeter;
    const double rIn = object->RadiusInnerCircle;
    const double rOut = object->RadiusOuterCircle;
    const double feretMin = object->DiamFeretMin;
    const double feretMax = object->DiamFeretMax;
    object->RadiiRatio = rIn / rOut;
    object->CircleDiameterFromArea = 2 * std::sqrt(a * kInvPi);
    object->CircleDiameterFromPerimeter = p * kInvPi;
    object->WadellCircularityShapeRatio = object->CircleDiameterFromArea / feretMax;
    object->DegreeOfCircularity = 2 * std::sqrt(kPi * a) / p;
    object->HortonCompactnessFactor = 1.0 / object->DegreeOfCircularity;
    object->TickelRatio = 4 * a / (kFourPi * rOut * rOut);
    object->PentlandProjectionSphericityRatio = 4 * a / (kPi * feretMax * feretMax);
    object->ModificationRatio = rIn / feretMax;
    object->ExtentRatio = a / (feretMin * feretMax);

    const auto hull = ConvexHullOfObject(&u);
    const double hullPerimeter = ObjectPerimeter(hull.get());
    object->ConvexityRatio = hullPerimeter / p;
    object->RugosityCoefficient = p / hullPerimeter;
    object->Solidity = a / hull->BitQuadArea();
}
