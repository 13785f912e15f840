#include "analysis/Analysisimage.h"

#include "analysis/Picturememory.h"

#include "analysis/Analysisdata.h"
#include "analysis/Calcgeneralcircumcircle.h"
#include "analysis/Resultobject.h"
#include "analysis/Watershed.h"
#include "imaging/Qedge.h"
#include "imaging/Qline.h"
#include "imaging/Qroil.h"
#include "imaging/Qroiu.h"
#include "platform/Dialogs.h"
#include "platform/MessageFormat.h"
#include "platform/Numbers.h"
#include "platform/Services.h"
#include "settings/Language.h"
#include "settings/Options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <exception>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <unordered_map>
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

TPVImage* TAnalysisImage::DetailPicture = nullptr;
QString TAnalysisImage::ThresholdText;

void SetAnalysisProgress(int position)
{
    Services::SetProgressPosition(position);
}

TAnalysisImage::TAnalysisImage(ImageView* view, int kind, const QString& fileName)
    : TPVImage(view, kind, fileName)
{
    Prepare();
}

TAnalysisImage::TAnalysisImage(ImageView* view, int kind, const TPVImage& source) : TPVImage(view, kind, source)
{
    Prepare();
}

TAnalysisImage::TAnalysisImage(ImageView* view, int kind, const TPVImage& source, TViewSampling sampling)
    : TPVImage(view, kind, source)
{
    Sampling = std::move(sampling);
    Prepare();
}

void TAnalysisImage::Prepare()
{
    GreyChannel = FormOptions ? FormOptions->ColorChannel : 0;
    GreyPlane = std::make_unique<TAnalysisData>(Width, Height);
    SingleResult = std::make_unique<TSingleResult>();
    Preview = nullptr;
    StepWise = false;
    if (!LoadFailed) {
        GreyFromBitmap(GreyPlane.get());
        ShowGreyPlane(GreyPlane.get(), true);
    }
    // A preview made at the size shown is never analysed (an analysis takes the picture whole): it has
    // no region plane, and Analyse refuses it.
    if (!Sampling.IsNone())
        return;
    // The region plane serves the analysis region's mask, its area and its border; nothing reads its
    // grey, so only the mask (and what else the plane carries) is copied and the grey stays zero,
    // without taking memory until something writes it.
    RegionPlane = std::make_unique<TAnalysisData>(Width, Height);
    if (GreyPlane->Mask.Size() > 0)
        std::memcpy(RegionPlane->Mask.Data(), GreyPlane->Mask.Data(), GreyPlane->Mask.Size());
    RegionPlane->MeanGrey = GreyPlane->MeanGrey;
    RegionPlane->Boundary = GreyPlane->Boundary;
    RegionPlane->Skeleton = GreyPlane->Skeleton;
}

// Preview is never freed here.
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

// The outline of the wrapping rule over the 8-connected contour of m (m's coordinates): starting at
// the contour point with the smallest x (then y), from each hull point the later contour point with
// the smallest turn in degrees, the later one among equal turns, until the last contour point.
// contourPoints receives the contour from the start; fewer than 3 points give no outline.
std::vector<Pt> WrapContour(const TQROIL* m, std::vector<Pt>& contourPoints)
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
            if (d <= best) {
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

std::int64_t Cross(const Pt& o, const Pt& a, const Pt& b)
{
    return std::int64_t(a.x - o.x) * (b.y - o.y) - std::int64_t(a.y - o.y) * (b.x - o.x);
}

// Whether every set pixel of m lies inside the closed outline (last point joined to the first) or on
// one of its edges, by the even-odd rule, exactly in integers. Row by row: each edge that crosses the
// row adds the smallest integer x right of its crossing, each edge through a pixel centre marks it.
bool OutlineHoldsMask(const TQROIL* m, const std::vector<Pt>& outline)
{
    const int width = m->Width, height = m->Height;
    std::vector<std::vector<int>> crossings(size_t(std::max(height, 0)));
    std::vector<std::vector<int>> onEdge(size_t(std::max(height, 0)));
    const size_t k = outline.size();
    for (size_t i = 0; i < k; ++i) {
        const Pt& a = outline[i];
        const Pt& b = outline[(i + 1) % k];
        const int y0 = std::max(std::min(a.y, b.y), 0), y1 = std::min(std::max(a.y, b.y), height - 1);
        for (int y = y0; y <= y1; ++y) {
            auto& marks = onEdge[size_t(y)];
            if (a.y == b.y) {
                for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x)
                    marks.push_back(x);
                continue;
            }
            // The crossing x = a.x + num / den with den > 0.
            std::int64_t num = std::int64_t(y - a.y) * (b.x - a.x), den = b.y - a.y;
            if (den < 0) {
                num = -num;
                den = -den;
            }
            const std::int64_t fl = num >= 0 ? num / den : -((-num + den - 1) / den);
            if (fl * den == num)
                marks.push_back(int(a.x + fl));
            if ((a.y > y) != (b.y > y))
                crossings[size_t(y)].push_back(int(a.x + fl + 1));   // px < crossing <=> px < this
        }
    }
    for (int y = 0; y < height; ++y) {
        auto& c = crossings[size_t(y)];
        auto& marks = onEdge[size_t(y)];
        std::sort(c.begin(), c.end());
        std::sort(marks.begin(), marks.end());
        size_t passed = 0;   // crossings at or left of x
        for (int x = 0; x < width; ++x) {
            while (passed < c.size() && c[passed] <= x)
                ++passed;
            if (!m->Mask[x][y])
                continue;
            if (((c.size() - passed) % 2) == 1)
                continue;
            if (!std::binary_search(marks.begin(), marks.end(), x))
                return false;
        }
    }
    return true;
}

// The corners of the convex hull of the points, starting at the point with the smallest x (then y) and
// running anticlockwise on screen (y grows downwards), as the contour runs.
std::vector<Pt> CornersOfHull(std::vector<Pt> pts)
{
    std::sort(pts.begin(), pts.end(), [](const Pt& a, const Pt& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    pts.erase(std::unique(pts.begin(), pts.end(), [](const Pt& a, const Pt& b) { return a.x == b.x && a.y == b.y; }),
              pts.end());
    if (pts.size() < 3)
        return pts;
    // Monotone chain with turns of one sign only (collinear points dropped): with y downwards, a
    // negative cross product turns anticlockwise on screen.
    std::vector<Pt> h(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && Cross(h[k - 2], h[k - 1], pts[i]) >= 0)
            --k;
        h[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Cross(h[k - 2], h[k - 1], pts[i]) >= 0)
            --k;
        h[k++] = pts[i];
    }
    h.resize(k - 1);   // the last point is the first again
    return h;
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

// The outline the hull is drawn from (m's coordinates) and whether it is closed by a drawn segment: the
// wrapping's outline where it holds every pixel of m (its last point is then a neighbour of the start and
// the object's own pixels close it), else the corners of the convex hull of the contour.
std::vector<Pt> HullOutline(const TQROIL* m, bool& closed)
{
    std::vector<Pt> contourPoints;
    std::vector<Pt> outline = WrapContour(m, contourPoints);
    closed = false;
    if (outline.empty() || OutlineHoldsMask(m, outline))
        return outline;
    closed = true;
    return CornersOfHull(std::move(contourPoints));
}

}  // namespace

namespace ConvexHullDetail {

std::unique_ptr<TQROIL> WrappedHull(const TQROIL* region)
{
    if (!region)
        return nullptr;
    auto m = MarginCopy(region);
    std::vector<Pt> contourPoints;
    DrawOpenOutline(m.get(), WrapContour(m.get(), contourPoints));
    return FinishHull(region, m.get());
}

std::vector<std::pair<int, int>> HullOutline(const TQROIL* region, bool wrapped)
{
    std::vector<std::pair<int, int>> out;
    if (!region)
        return out;
    auto m = MarginCopy(region);
    std::vector<Pt> contourPoints;
    bool closed = false;
    const std::vector<Pt> outline = wrapped ? WrapContour(m.get(), contourPoints) : ::HullOutline(m.get(), closed);
    for (const Pt& p : outline)
        out.emplace_back(p.x - 1, p.y - 1);
    return out;
}

}  // namespace ConvexHullDetail

std::unique_ptr<TQROIL> TAnalysisImage::ConvexHullOfObject(const TQROIL* region)
{
    if (!region)
        return nullptr;
    auto m = MarginCopy(region);
    bool closed = false;
    const std::vector<Pt> outline = HullOutline(m.get(), closed);
    DrawOpenOutline(m.get(), outline);
    if (closed && outline.size() > 1)
        DrawHullSegment(m.get(), outline.back(), outline.front());
    return FinishHull(region, m.get());
}

TEdgeMarks::TEdgeMarks(int width, int height)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)),
      m_bits((size_t(m_width) * size_t(m_height) + 63) / 64, 0)
{
}

void TEdgeMarks::Set(int x, int y)
{
    if (x < 0 || x >= m_width || y < 0 || y >= m_height)
        return;
    const size_t at = size_t(x) * size_t(m_height) + size_t(y);
    m_bits[at / 64] |= std::uint64_t(1) << (at % 64);
}

bool TEdgeMarks::Test(int x, int y) const
{
    if (x < 0 || x >= m_width || y < 0 || y >= m_height)
        return false;
    const size_t at = size_t(x) * size_t(m_height) + size_t(y);
    return (m_bits[at / 64] >> (at % 64)) & 1;
}

namespace {

// The measures of the object after its size and edge flag: maskCopy is its mask as a region of its own.
void MeasureShape(TResultObject* object, const TQROIL* maskCopy)
{
    TAnalysisData& o = *object->Region;
    const int width = o.Width, height = o.Height;
    const TQROIL& q = *maskCopy;
    const double perimeter = TAnalysisImage::ObjectPerimeter(&q);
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

    const auto hull = TAnalysisImage::ConvexHullOfObject(&u);
    const double hullPerimeter = TAnalysisImage::ObjectPerimeter(hull.get());
    object->ConvexityRatio = hullPerimeter / p;
    object->RugosityCoefficient = p / hullPerimeter;
    object->Solidity = a / hull->BitQuadArea();
}

// Measures the object; atEdge(x, y) tells whether the picture position (x, y) lies on the border of
// the analysed region (null: nothing does).
template <class AtEdge>
void MeasureObject(TResultObject* object, const AtEdge* atEdge)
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
            if (m && atEdge && !object->AtEdge && (*atEdge)(x + o.OffsetX, y + o.OffsetY))
                object->AtEdge = true;
        }
    MeasureShape(object, &q);
}

}  // namespace

void TAnalysisImage::MeasureResultObject(TResultObject* object, const TAnalysisData* edgePlane)
{
    const auto atEdge = [edgePlane](int ex, int ey) {
        return ex >= 0 && ex < edgePlane->Width && ey >= 0 && ey < edgePlane->Height && edgePlane->Mask[ex][ey] != 0;
    };
    MeasureObject(object, edgePlane ? &atEdge : nullptr);
}

void TAnalysisImage::MeasureResultObject(TResultObject* object, const TEdgeMarks* edgeMarks)
{
    const auto atEdge = [edgeMarks](int ex, int ey) { return edgeMarks->Test(ex, ey); };
    MeasureObject(object, edgeMarks ? &atEdge : nullptr);
}


// ---------------------------------------------------------------------------------------------------
// The analysis

namespace {

QString StepCaption(QLabel* TFormLanguage::*label)
{
    return FormLanguage && FormLanguage->*label ? (FormLanguage->*label)->text() : QString();
}

// trunc(v) clamped to 0 .. 255 (NaN gives 0).
std::uint8_t ClampToByte(double v)
{
    const int t = TruncToInt(v);
    return static_cast<std::uint8_t>(std::clamp(t, 0, 255));
}

// A mask region of the object's size, mask and offset.
std::unique_ptr<TQROIL> MaskRegionOf(const TAnalysisData& o)
{
    auto r = std::make_unique<TQROIL>(o.Width, o.Height);
    r->OffsetX = o.OffsetX;
    r->OffsetY = o.OffsetY;
    if (r->Mask)
        for (int x = 0; x < o.Width; ++x)
            std::copy_n(o.Mask[x], o.Height, r->Mask[x]);
    return r;
}

// The steps of Analyse; returns early at a check that finds AbortFlag set.
class AnalysisRun {
public:
    explicit AnalysisRun(TAnalysisImage& image) : self(image), options(*FormOptions) {}
    void Run();

private:
    static bool Aborted() { return AbortFlag != 0; }
    // Pump, then the check: true when the run must end.
    static bool PumpAndCheck()
    {
        Services::Pump();
        return Aborted();
    }
    bool Split();
    // The limits of the split's area and form checks: converted once per run, when first needed.
    double AreaLimit()
    {
        if (!m_areaLimit)
            m_areaLimit = TFormOptions::ParseFloat(options.EditAreaExclusion->text(), true);
        return *m_areaLimit;
    }
    double FormLimit()
    {
        if (!m_formLimit)
            m_formLimit = TFormOptions::ParseFloat(options.EditFormExclusion->text(), true);
        return *m_formLimit;
    }

    TAnalysisImage& self;
    TFormOptions& options;
    std::optional<double> m_areaLimit;
    std::optional<double> m_formLimit;
};

constexpr double kFourPiForm = 12.566370614359172;

void AnalysisRun::Run()
{
    TAnalysisData& grey = *self.GreyPlane;
    TAnalysisDataList& objects = self.Objects;

    // 1. The analysis region.
    SetAnalysisProgress(5);
    if (!self.TakeRegionFromGreyPlane())
        self.RegionPlane->ClearAnalysisRegion();
    SetAnalysisProgress(6);
    SetAnalysisProgress(7);
    if (PumpAndCheck())
        return;

    // 2. Background correction: the difference to a median of the region pixels above 0, centred on 128.
    if (options.MedianBackgroundRadius > 0) {
        auto background = std::make_unique<TAnalysisData>(grey);
        background->ThresholdRegion(0, false, false);
        background->QuantileFilter(options.MedianBackgroundRadius, 0.5f, Services::MainProgressBar(), 8, 25);
        grey.QuantileFilter(1, 0.5f, Services::MainProgressBar(), 26, 30);
        background->DifferenceImage(&grey);
        grey.Swap(background.get());
    }
    SetAnalysisProgress(31);
    if (PumpAndCheck())
        return;

    // 3. Absolute difference to the median grey.
    if (options.CheckBoxAbsoluteValueDifference->isChecked()) {
        const int m = grey.MedianGrey(true);
        std::uint8_t* g = grey.Grey.Data();
        const size_t n = grey.PixelCount();
        for (size_t i = 0; i < n; ++i)
            g[i] = static_cast<std::uint8_t>(std::abs(int(g[i]) - m));
        grey.StretchGrey();
    }
    SetAnalysisProgress(32);
    if (PumpAndCheck())
        return;

    // 4. Mean filter.
    if (options.MeanFilterRadius > 0)
        grey.ColumnMeanFilter(options.MeanFilterRadius);
    SetAnalysisProgress(33);
    if (PumpAndCheck())
        return;

    // 5. Median filter.
    const double median = TFormOptions::ParseFloat(options.EditMedian->text(), true);
    if (median > 0.0)
        grey.QuantileFilter(TruncToInt(median), 0.5f, nullptr, 0, 100);
    SetAnalysisProgress(34);
    self.ShowGreyPlane(&grey, true);
    self.ShowAnalysisStep(StepCaption(&TFormLanguage::LabelStepAnaBackground));
    SetAnalysisProgress(35);
    if (PumpAndCheck())
        return;

    // 6. The automatic threshold.
    const int kind = options.ComboBoxThresholdKind->currentIndex();
    std::uint8_t tp = 0;
    switch (kind) {
    case 0:
        tp = static_cast<std::uint8_t>(std::clamp(grey.GradientSum(), 0, 255));
        break;
    case 1:
        tp = grey.VarianceSplitThreshold(false);
        break;
    case 2:
        tp = grey.VarianceSplitThreshold(true);
        break;
    case 3:
        tp = 0;
        break;
    default:
        // The analysis goes on as with a fixed threshold's automatic value.
        Dialogs::ShowMessage(QStringLiteral(
            "Internal Error: void TAnalysisImage::Analyse(); switch (FormOptions->ComboBoxThresholdKind->ItemIndex)"));
        tp = 0;
        break;
    }
    TAnalysisImage::ThresholdText = QStringLiteral("TP: ") + QString::number(tp);
    SetAnalysisProgress(36);
    // The thresholds only read the plane: unless the step display drew on the view, it shows the
    // plane already.
    if (!self.ShowsPlaneAsIs(&grey, true))
        self.ShowGreyPlane(&grey, true);
    if (PumpAndCheck())
        return;

    // 7. Artefact correction: objects of the preliminary threshold removed by their form factor.
    if (options.CheckBoxExclFormPre->isChecked()) {
        auto copy = std::make_unique<TAnalysisData>(grey);
        if (PumpAndCheck())
            return;
        const std::uint8_t tf = ClampToByte(static_cast<float>(tp) * options.RelThresForm);
        copy->ThresholdRegion(tf, false, false);
        copy->ThresholdRegion(tf, false, true);
        if (PumpAndCheck())
            return;
        grey.Clear();
        copy->LabelComponents(objects);
        const bool lower = options.CheckBoxExclFormLower->isChecked();
        const double limit = options.FormExcl;
        size_t kept = 0;
        for (size_t i = 0; i < objects.size(); ++i) {
            TAnalysisData& o = *objects[i];
            const double area = o.Area();
            const auto region = MaskRegionOf(o);
            const double p = TAnalysisImage::ObjectPerimeter(region.get());
            const double form = kFourPiForm * area / (p * p);
            if (lower ? form < limit : form > limit) {
                grey.PasteObject(&o);
                objects[kept++] = std::move(objects[i]);
            }
        }
        objects.resize(kept);
    }
    SetAnalysisProgress(37);
    if (PumpAndCheck())
        return;

    // 8. The final threshold.
    std::uint8_t t = 0;
    if (kind == 3) {
        // Read as every option is, so that a file written under any locale gives the same threshold.
        const QString text = options.EditThresFixed->text();
        const std::optional<double> value = ReadNumber(text);
        if (!value) {
            // The conversion's own message; the run ends as an abort.
            Dialogs::ShowMessage(FormatMessage(QStringLiteral("'%s' is not a valid floating point value"), {text}));
            AbortFlag = 1;
            return;
        }
        t = ClampToByte(*value);
    } else {
        t = ClampToByte(static_cast<float>(tp) * options.RelThresCol);
    }
    TAnalysisImage::ThresholdText += QStringLiteral("; T: ") + QString::number(t);
    grey.ThresholdRegion(t, false, false);
    SetAnalysisProgress(38);
    if (PumpAndCheck())
        return;

    // 9. Holes.
    objects.clear();
    if (options.CheckBoxRemoveHoles->isChecked())
        grey.FillHoles();
    self.ShowGreyPlane(&grey, true);
    self.ShowAnalysisStep(StepCaption(&TFormLanguage::LabelStepRegionsThres));

    // 10. The objects.
    grey.LabelComponents(objects);
    if (PumpAndCheck())
        return;
    SetAnalysisProgress(39);
    self.SingleResult->AnalysedArea = self.RegionPlane->Area();
    if (PumpAndCheck())
        return;

    // 11. Split of touching objects.
    if (options.CheckBoxSeparation->isChecked() && !Split())
        return;

    // 12.
    if (PumpAndCheck())
        return;
    SetAnalysisProgress(61);
    if (PumpAndCheck())
        return;

    // 13. The result objects, with the processed grey values under their masks.
    for (const auto& o : objects) {
        auto c = std::make_unique<TAnalysisData>(*o);
        for (int x = 0; x < c->Width; ++x) {
            const int gx = x + o->OffsetX;
            const bool columnInside = gx >= 0 && gx < grey.Width;
            for (int y = 0; y < c->Height; ++y) {
                if (!c->Mask[x][y])
                    continue;
                const int gy = y + o->OffsetY;
                if (columnInside && gy >= 0 && gy < grey.Height)
                    c->Grey[x][y] = grey.Grey[gx][gy];
            }
        }
        self.SingleResult->AddResultObject(std::move(c), ResultObjectStatus::AutoIncluded);
    }
    SetAnalysisProgress(62);
    self.ShowAnalysisStep(StepCaption(&TFormLanguage::LabelStepSeparationObjects));
    if (Aborted())
        return;

    // 14. The edge plane: the border of the analysis region.
    if (PumpAndCheck())
        return;
    {
        // One bit per pixel instead of a picture-size mask plane.
        auto edge = std::make_unique<TEdgeMarks>(self.Width, self.Height);
        const TPVImagePoints& border = self.RegionPlane->Boundary;
        for (int k = 0; k < border.Count; ++k)
            edge->Set(border.X[k], border.Y[k]);
        if (PumpAndCheck())
            return;
        SetAnalysisProgress(63);

        // 15. Measuring.
        auto& records = self.SingleResult->ResultObjects;
        const size_t n = records.size();
        const double step = n > 0 ? 25.0 / double(n) : 1.0;
        for (size_t i = 0; i < n; ++i) {
            SetAnalysisProgress(TruncToInt(double(i) * step) + 65);
            if (PumpAndCheck())
                return;
            TAnalysisImage::MeasureResultObject(records[i].get(), edge.get());
        }
    }
    SetAnalysisProgress(89);
    self.ShowAnalysisStep(StepCaption(&TFormLanguage::LabelStepOptionsSize));
    if (Aborted() || PumpAndCheck())
        return;

    auto& records = self.SingleResult->ResultObjects;
    // 16. Brightness (an object without a measured brightness is not tested).
    for (auto& r : records)
        if (r->Brightness >= 0.0f && (r->Brightness < options.MinBright || r->Brightness > options.MaxBright))
            r->Status = ResultObjectStatus::BrightnessExcluded;
    self.ShowAnalysisStep(StepCaption(&TFormLanguage::LabelStepBright));
    if (Aborted() || PumpAndCheck())
        return;

    // 17. Size.
    for (auto& r : records)
        if (r->Size < options.MinSize || r->Size > options.MaxSize)
            r->Status = ResultObjectStatus::SizeExcluded;
    if (PumpAndCheck())
        return;

    // 18. Form factor, and the centre of every object.
    for (auto& r : records) {
        if (r->FormFactor < options.MinFormFactor || r->FormFactor > options.MaxFormFactor)
            r->Status = ResultObjectStatus::FormFactorExcluded;
        const TAnalysisData* o = r->Region.get();
        if (!o)
            continue;
        std::int64_t sx = 0, sy = 0, count = 0;
        for (int x = 0; x < o->Width; ++x) {
            const std::uint8_t* column = o->Mask[x];
            for (int y = 0; y < o->Height; ++y)
                if (column[y]) {
                    sx += x;
                    sy += y;
                    ++count;
                }
        }
        if (count > 0) {
            r->X = static_cast<float>(double(sx) / double(count) + double(o->OffsetX));
            r->Y = static_cast<float>(double(sy) / double(count) + double(o->OffsetY));
        }
    }
    self.ShowAnalysisStep(StepCaption(&TFormLanguage::LabelStepForm));
    if (Aborted())
        return;

    // 19.
    self.SingleResult->StoreAnalysisStatus();
}

bool AnalysisRun::Split()
{
    TAnalysisDataList& objects = self.Objects;
    self.ShowObjectList(objects, true);

    std::vector<std::unique_ptr<TQROIL>> a;
    a.reserve(objects.size());
    for (const auto& o : objects)
        a.push_back(MaskRegionOf(*o));
    std::vector<std::unique_ptr<TQROIL>> b;
    const double convexityLimit = TFormOptions::ParseFloat(options.EditConvexity->text(), true);
    const double step = a.empty() ? 1.0 : 20.0 / double(a.size());
    const bool convexity = options.CheckBoxConvexity->isChecked();
    const bool area = options.CheckBoxArea->isChecked();
    const bool form = options.CheckBoxForm->isChecked();
    const bool exact = options.RadioButtonExactWS->isChecked();
    const double percentile = options.WaterShedPercentile;

    for (size_t i = 0; i < a.size(); ++i) {
        SetAnalysisProgress(TruncToInt(double(i) * step) + 40);
        if (PumpAndCheck())
            return false;
        bool split = true;
        auto r = std::make_unique<TQROIL>(*a[i]);
        if (convexity) {
            const auto hull = TAnalysisImage::ConvexHullOfObject(r.get());
            const double ratio = TAnalysisImage::ObjectPerimeter(hull.get()) / TAnalysisImage::ObjectPerimeter(r.get());
            if (ratio > convexityLimit)
                split = false;
        }
        if (area && r->Area(false) < AreaLimit())
            split = false;
        if (form) {
            const double p = TAnalysisImage::ObjectPerimeter(r.get());
            const double f = kFourPiForm * r->Area(false) / (p * p);
            if (f > FormLimit())
                split = false;
        }
        if (split) {
            auto parts = exact ? SplitObjects(r.get(), 0, 1, percentile)
                               : SplitObjectsScaled(r.get(), 100, 0, 1, percentile);
            r.reset();
            if (parts)
                for (int k = 0; k < parts->Count(); ++k)
                    b.push_back(std::make_unique<TQROIL>(*parts->Items(k)));
        } else {
            b.push_back(std::move(r));
        }
    }
    a.clear();
    SetAnalysisProgress(60);

    objects.clear();
    objects.reserve(b.size());
    for (const auto& region : b) {
        auto o = std::make_unique<TAnalysisData>(region->Width, region->Height);
        o->OffsetX = region->OffsetX;
        o->OffsetY = region->OffsetY;
        if (region->Mask)
            for (int x = 0; x < region->Width; ++x)
                std::copy_n(region->Mask[x], region->Height, o->Mask[x]);
        objects.push_back(std::move(o));
    }
    return true;
}

}  // namespace

void TAnalysisImage::NoteGreyPlaneHoldsRegion()
{
    m_greyRegion = TAnalysisRegion::FromOptions();
}

bool TAnalysisImage::TakeRegionFromGreyPlane()
{
    const std::optional<TAnalysisRegion> noted = std::exchange(m_greyRegion, std::nullopt);
    if (!noted || !FormOptions || *noted != TAnalysisRegion::FromOptions() || !GreyPlane || !RegionPlane
        || GreyPlane->Width != RegionPlane->Width || GreyPlane->Height != RegionPlane->Height
        || GreyPlane->Mask.Size() != RegionPlane->Mask.Size())
        return false;
    if (GreyPlane->Mask.Size() > 0)
        std::memcpy(RegionPlane->Mask.Data(), GreyPlane->Mask.Data(), GreyPlane->Mask.Size());
    RegionPlane->Boundary = GreyPlane->Boundary;
    return true;
}

void TAnalysisImage::Analyse()
{
    if (!FormOptions || !GreyPlane || !RegionPlane || !SingleResult) {
        AbortFlag = 1;
        return;
    }
    try {
        AnalysisRun(*this).Run();
    } catch (const std::bad_alloc&) {
        // The working planes are gone with the run; the picture and its planes stay.
        AbortFlag = 1;
        PictureMemory::ShowShortage(QSize(Width, Height));
    } catch (const std::exception& e) {
        Dialogs::ShowMessage(QString::fromLocal8Bit(e.what()));
        AbortFlag = 1;
    } catch (...) {
        Dialogs::ShowMessage(QStringLiteral("Internal error: the analysis failed."));
        AbortFlag = 1;
    }
}

void TAnalysisImage::ShowAnalysisStep(const QString& text)
{
    if (!Preview)
        return;
    ShowGreyPlane(GreyPlane.get(), true);
    DrawObjectOutlines(this);

    // The margins cut off.
    // Margins outside 0 .. the picture's size (a text that is no number gives the most negative int)
    // are taken as the nearest size that fits.
    const auto margin = [](int index, int size) {
        return FormOptions ? std::clamp(FormOptions->ExclMargins[index], 0, size) : 0;
    };
    const int left = margin(0, Width), right = margin(1, Width);
    const int top = margin(2, Height), bottom = margin(3, Height);
    const int w = Width - left - right, h = Height - top - bottom;
    if (w > 0 && h > 0) {
        QImage cut(w, h, QImage::Format_RGB32);
        PictureMemory::Require(cut);
        cut.fill(Qt::white);
        {
            QPainter painter(&cut);
            painter.drawImage(-left, -top, Preview->Bitmap());
        }
        Preview->SetBitmap(cut);
    }

    if (StepWise) {
        const QString e;
        if (TFormLanguage::LanguageMessageBox(text, 65, e, e, e, e, e, e, e, e, e, e) != Mb::IdOk)
            AbortFlag = 1;
    }
}

// ---------------------------------------------------------------------------------------------------
// Grey conversion, grey display, outlines and statuses

namespace {

// The pixel layout of a BMP file in memory: rows bottom-up, or top-down where the height is negative.
struct BmpLayout {
    qint64 dataOffset = 0;
    int bytesPerPixel = 0;
    qint64 rowBytes = 0;   // with the padding
    qint64 size = 0;
    bool topDown = false;

    BmpLayout(const QByteArray& bmp, int width)
    {
        size = bmp.size();
        const auto* b = reinterpret_cast<const unsigned char*>(bmp.constData());
        if (size >= 30) {
            dataOffset = qint64(b[10]) | (qint64(b[11]) << 8) | (qint64(b[12]) << 16) | (qint64(b[13]) << 24);
            topDown = (b[25] & 0x80) != 0;
            bytesPerPixel = (int(b[28]) | (int(b[29]) << 8)) / 8;
        }
        const qint64 line = qint64(bytesPerPixel) * width;
        const qint64 padding = line % 4 == 0 ? 0 : 4 - line % 4;
        rowBytes = line + padding;
    }
    qint64 Offset(int x, int y, int height) const
    {
        return dataOffset + qint64(bytesPerPixel) * x + qint64(topDown ? y : height - 1 - y) * rowBytes;
    }
};

// Rows per block of the picture-size loops.
constexpr int kBlockRows = 64;

// The marked background of the grey display: blue, green, red from the lowest byte up.
constexpr quint32 kBackgroundPixel = 0x0014508cu;

// flags[i] := (mask[i] == 1) for i < n.
void MarkOnes(const std::uint8_t* __restrict mask, std::uint8_t* __restrict flags, int n)
{
    for (int i = 0; i < n; ++i)
        flags[i] = mask[i] == 1;
}

// One row of the grey display for B bytes per pixel: the stream's pixels at p take the grey of the
// block buffers (g, and in for mask 1, both kBlockRows apart per pixel), or the background colour when
// Mark. A pixel of 4 bytes takes the grey (or 0 for the background) as its fourth byte, unless Opaque:
// then 255, as the view's bitmap that reads the stream needs it. Gives the bits in which the pixels
// changed (for Opaque; 0 otherwise).
template <int B, bool Mark, bool Opaque>
quint32 ShowRow(unsigned char* p, const std::uint8_t* g, const std::uint8_t* in, int columns)
{
    quint32 difference = 0;
    for (int k = 0; k < columns; ++k, p += B, g += kBlockRows, in += kBlockRows) {
        const std::uint8_t v = *g;
        const bool set = *in != 0;
        if (!Mark && !set)
            continue;
        const quint32 pixel = set ? QRgb(v) * 0x010101u : kBackgroundPixel;
        // The pixel's bytes blue, green, red (and for 4 bytes the fourth) in one store; for 3 bytes only
        // where the fourth byte written is the next pixel's and that one is written too.
        if (B == 4) {
            const quint32 bytes = pixel | (Opaque ? 0xff000000u : set ? quint32(v) << 24 : 0u);
            if (Opaque) {
                quint32 old;
                std::memcpy(&old, p, 4);
                difference |= old ^ bytes;
            }
            std::memcpy(p, &bytes, 4);
        } else if (Mark && k + 1 < columns) {
            std::memcpy(p, &pixel, 4);
        } else {
            p[0] = std::uint8_t(pixel);
            p[1] = std::uint8_t(pixel >> 8);
            p[2] = std::uint8_t(pixel >> 16);
        }
    }
    return difference;
}

#if defined(__SSE2__)
// Transposes 16 x 16 bytes: afterwards v[j] holds byte j of every former v[i], in the order of i.
inline void Transpose16(__m128i v[16])
{
    __m128i a[16], b[16];
    for (int i = 0; i < 8; ++i) {
        a[i] = _mm_unpacklo_epi8(v[2 * i], v[2 * i + 1]);
        a[i + 8] = _mm_unpackhi_epi8(v[2 * i], v[2 * i + 1]);
    }
    // a[i]: 16-bit pairs of rows 2i, 2i + 1 (bytes 0..7 for i < 8, bytes 8..15 for i >= 8).
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 4; ++i) {
            b[8 * h + i] = _mm_unpacklo_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
            b[8 * h + i + 4] = _mm_unpackhi_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
        }
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i < 2; ++i) {
            a[4 * q + i] = _mm_unpacklo_epi32(b[4 * q + 2 * i], b[4 * q + 2 * i + 1]);
            a[4 * q + i + 2] = _mm_unpackhi_epi32(b[4 * q + 2 * i], b[4 * q + 2 * i + 1]);
        }
    for (int o = 0; o < 8; ++o) {
        const int k = 2 * o;
        v[k] = _mm_unpacklo_epi64(a[k], a[k + 1]);
        v[k + 1] = _mm_unpackhi_epi64(a[k], a[k + 1]);
    }
}
#endif

// The grey display on a stream of the holder's own layout (4 bytes per pixel, rows top-down, fourth
// byte 255), rows yb .. yb + rows - 1 all within the stream: rows in groups of 16, in tiles of 256 x 256
// pixels (so that the pages and cache lines of a tile's columns and rows are all at hand); a tile's
// plane columns are read 16 at a time, turned into rows in registers, and written row by row. first
// is the pixel (x0, yb). Gives the number of rows done (a multiple of 16; 0 without the vector
// instructions) and adds the bits in which the pixels changed to difference.
template <bool Mark>
int ShowOwnRows(const TAnalysisData* plane, int x0, int x1, int yb, int rows, unsigned char* first, qint64 rowBytes,
                quint32& difference)
{
#if defined(__SSE2__)
    constexpr int kTileRows = 256, kTileColumns = 256;
    const int done = rows / 16 * 16;
    const int wide = (x1 - x0) / 16 * 16;
    const __m128i one = _mm_set1_epi8(1), opaque = _mm_set1_epi8(char(0xff));
    const __m128i background = _mm_set1_epi32(int(0xff000000u | kBackgroundPixel));
    __m128i changed = _mm_setzero_si128();
    quint32 tailDifference = 0;
    for (int ty = 0; ty < done; ty += kTileRows) {
        const int tileRows = std::min(kTileRows, done - ty);
        for (int tx = 0; tx < wide; tx += kTileColumns) {
            const int tileColumns = std::min(kTileColumns, wide - tx);
            for (int r0 = ty; r0 < ty + tileRows; r0 += 16) {
                const int py = yb + r0 - plane->OffsetY;
                unsigned char* rowStart = first + qint64(r0) * rowBytes;
                for (int k = tx; k < tx + tileColumns; k += 16) {
                    __m128i g[16], m[16];
                    for (int i = 0; i < 16; ++i) {
                        const int px = x0 + k + i - plane->OffsetX;
                        g[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane->Grey[px] + py));
                        m[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane->Mask[px] + py));
                        // The columns' next cache lines, read four groups of rows later (a hint only).
                        if ((r0 & 63) == 0) {
                            _mm_prefetch(reinterpret_cast<const char*>(plane->Grey[px] + py + 64), _MM_HINT_T0);
                            _mm_prefetch(reinterpret_cast<const char*>(plane->Mask[px] + py + 64), _MM_HINT_T0);
                        }
                    }
                    Transpose16(g);
                    Transpose16(m);
                    for (int j = 0; j < 16; ++j) {
                        auto* out = reinterpret_cast<__m128i*>(rowStart + qint64(j) * rowBytes + qint64(4) * k);
                        const __m128i set = _mm_cmpeq_epi8(m[j], one);
                        const __m128i gg = _mm_unpacklo_epi8(g[j], g[j]), ga = _mm_unpacklo_epi8(g[j], opaque);
                        const __m128i hh = _mm_unpackhi_epi8(g[j], g[j]), ha = _mm_unpackhi_epi8(g[j], opaque);
                        const __m128i ss = _mm_unpacklo_epi8(set, set), tt = _mm_unpackhi_epi8(set, set);
                        const __m128i pixel[4] = {_mm_unpacklo_epi16(gg, ga), _mm_unpackhi_epi16(gg, ga),
                                                  _mm_unpacklo_epi16(hh, ha), _mm_unpackhi_epi16(hh, ha)};
                        const __m128i mask[4] = {_mm_unpacklo_epi16(ss, ss), _mm_unpackhi_epi16(ss, ss),
                                                 _mm_unpacklo_epi16(tt, tt), _mm_unpackhi_epi16(tt, tt)};
                        for (int q = 0; q < 4; ++q) {
                            const __m128i old = _mm_loadu_si128(out + q);
                            const __m128i other = Mark ? background : old;
                            const __m128i value =
                                _mm_or_si128(_mm_and_si128(mask[q], pixel[q]), _mm_andnot_si128(mask[q], other));
                            changed = _mm_or_si128(changed, _mm_xor_si128(old, value));
                            _mm_storeu_si128(out + q, value);
                        }
                    }
                }
            }
        }
    }
    // The columns beyond the last group of 16, pixel by pixel.
    for (int x = x0 + wide; x < x1; ++x) {
        const std::uint8_t* grey = plane->Grey[x - plane->OffsetX] + (yb - plane->OffsetY);
        const std::uint8_t* mask = plane->Mask[x - plane->OffsetX] + (yb - plane->OffsetY);
        unsigned char* p = first + qint64(4) * (x - x0);
        for (int r = 0; r < done; ++r, p += rowBytes) {
            const bool set = mask[r] == 1;
            if (!Mark && !set)
                continue;
            const quint32 bytes = set ? 0xff000000u | quint32(grey[r]) * 0x010101u : 0xff000000u | kBackgroundPixel;
            quint32 old;
            std::memcpy(&old, p, 4);
            tailDifference |= old ^ bytes;
            std::memcpy(p, &bytes, 4);
        }
    }
    alignas(16) quint32 lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), changed);
    difference |= lanes[0] | lanes[1] | lanes[2] | lanes[3] | tailDifference;
    return done;
#else
    Q_UNUSED(plane); Q_UNUSED(x0); Q_UNUSED(x1); Q_UNUSED(yb); Q_UNUSED(rows); Q_UNUSED(first);
    Q_UNUSED(rowBytes); Q_UNUSED(difference);
    return 0;
#endif
}

void ReportStreamEnd(const BmpLayout& layout)
{
    if (!FormLanguage)
        return;
    const QString e;
    TFormLanguage::ShowLanguageMessage(FormLanguage->InternalError1, QString::number(layout.size),
                                       QString::number(layout.bytesPerPixel), e, e, e, e, e, e, e, e);
}

}  // namespace

bool TAnalysisImage::GreyFromBitmap(TAnalysisData* plane)
{
    const BmpLayout layout(BmpStream, Width);
    const int b = layout.bytesPerPixel;
    if (b < 3) {
        const QString e;
        if (FormLanguage)
            TFormLanguage::ShowLanguageMessage(FormLanguage->TrueColor, e, e, e, e, e, e, e, e, e, e);
        return false;
    }
    if (!plane)
        return true;
    const bool invert = FormOptions && FormOptions->CheckBoxInvertImage && FormOptions->CheckBoxInvertImage->isChecked();
    const int channel = GreyChannel;
    const auto* data = reinterpret_cast<const unsigned char*>(BmpStream.constData());
    const int width = std::min(Width, plane->Width), height = std::min(Height, plane->Height);
    bool reported = false;
    // The grey value of the pixel at p, -1 for no channel.
    const auto value = [channel, invert](const unsigned char* p) {
        int v = -1;
        switch (channel) {
        case 0:
            v = (p[0] + p[1] + p[2]) / 3;
            break;
        case 1:
            v = p[2];
            break;
        case 2:
            v = p[1];
            break;
        case 3:
            v = p[0];
            break;
        default:
            return -1;
        }
        return invert ? 255 - v : v;
    };
    // Blocks of rows: each row of the stream is read in order into a block buffer, and the block goes
    // into the plane's columns in order. A row that does not lie wholly within the stream is taken
    // pixel by pixel.
    std::vector<std::uint8_t> block(size_t(std::max(width, 0)) * kBlockRows);
    for (int y0 = 0; y0 < height; y0 += kBlockRows) {
        // A large picture takes a while: the window repaints meanwhile.
        Services::PumpWhileBusy();
        const int rows = std::min(kBlockRows, height - y0);
        bool whole[kBlockRows];
        for (int r = 0; r < rows; ++r) {
            const int y = y0 + r;
            const qint64 first = layout.Offset(0, y, Height);
            whole[r] = width > 0 && channel >= 0 && channel <= 3 && first >= 0 &&
                       first + qint64(b) * (width - 1) + 2 < layout.size;
            if (whole[r]) {
                const unsigned char* p = data + first;
                std::uint8_t* out = block.data() + r;
                if (channel == 0 && !invert)
                    for (int x = 0; x < width; ++x, p += b, out += kBlockRows)
                        *out = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
                else
                    for (int x = 0; x < width; ++x, p += b, out += kBlockRows)
                        *out = static_cast<std::uint8_t>(value(p));
                continue;
            }
            for (int x = 0; x < width; ++x) {
                const qint64 o = layout.Offset(x, y, Height);
                if (o < 0 || o + 2 >= layout.size) {
                    if (!reported)
                        ReportStreamEnd(layout);
                    reported = true;
                    continue;
                }
                const int v = value(data + o);
                if (v >= 0)
                    plane->Grey[x][y] = static_cast<std::uint8_t>(v);
                plane->Mask[x][y] = 1;
            }
        }
        const bool all = std::all_of(whole, whole + rows, [](bool w) { return w; });
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* in = block.data() + size_t(x) * kBlockRows;
            std::uint8_t* grey = plane->Grey[x] + y0;
            std::uint8_t* mask = plane->Mask[x] + y0;
            if (all) {
                std::memcpy(grey, in, size_t(rows));
                std::memset(mask, 1, size_t(rows));
                continue;
            }
            for (int r = 0; r < rows; ++r)
                if (whole[r]) {
                    grey[r] = in[r];
                    mask[r] = 1;
                }
        }
    }
    return true;
}

void TAnalysisImage::ShowGreyPlane(const TAnalysisData* plane, bool markBackground)
{
    if (!plane)
        return;
    if (!Sampling.IsNone()) {
        ShowSampledPlane(plane, markBackground);
        return;
    }
    const BmpLayout layout(BmpStream, Width);
    const int b = layout.bytesPerPixel;
    if (b <= 0) {
        Reload();
        return;
    }
    // The rectangle of the plane within the picture.
    const int x0 = std::max(0, plane->OffsetX), y0 = std::max(0, plane->OffsetY);
    const int x1 = int(std::min<qint64>(Width, qint64(plane->OffsetX) + plane->Width));
    const int y1 = int(std::min<qint64>(Height, qint64(plane->OffsetY) + plane->Height));
    // A stream in the holder's own layout (4 bytes per pixel, rows top-down) is what the view reads:
    // its pixels are written once, where the view reads them, and a view whose pixels came out as they
    // were is not repainted. Other layouts are written and then shown by a reload.
    const bool own = b == 4 && layout.topDown;
    const bool viewShowedStream = ViewShowsStream();
    ReleaseStreamFromView();
    // A stream still shared with the holder it came from (the analysis object's first display) is
    // written in memory of its own: when the display writes every pixel, the shared pixels are not
    // copied first, only the bytes around them.
    bool fresh = false;
    if (own && markBackground && !BmpStream.isDetached() && x0 == 0 && y0 == 0 && x1 == Width && y1 == Height
        && layout.rowBytes == qint64(4) * Width && layout.dataOffset >= 0
        && layout.dataOffset + layout.rowBytes * Height <= layout.size) {
        const qint64 end = layout.dataOffset + layout.rowBytes * Height;
        try {
            QByteArray memory(qsizetype(layout.size), Qt::Uninitialized);
            AdviseHugePages(memory.data(), size_t(memory.size()));
            std::memcpy(memory.data(), BmpStream.constData(), size_t(layout.dataOffset));
            std::memcpy(memory.data() + end, BmpStream.constData() + end, size_t(layout.size - end));
            BmpStream = std::move(memory);
            fresh = true;
        } catch (const std::bad_alloc&) {
            // Copied as the stream is written below.
        }
    }
    unsigned char* data = nullptr;
    try {
        data = reinterpret_cast<unsigned char*>(BmpStream.data());
    } catch (const std::bad_alloc&) {
        // The stream as it was: the view shows it again before the failure goes on.
        ShowStream(true);
        throw;
    }
    bool reported = false;
    static constexpr unsigned char background[3] = {std::uint8_t(kBackgroundPixel), std::uint8_t(kBackgroundPixel >> 8),
                                                    std::uint8_t(kBackgroundPixel >> 16)};
    quint32 difference = 0;
    const int columns = std::max(0, x1 - x0);
    // Blocks of rows: the plane's columns are read in order into block buffers (grey, and whether the
    // mask is 1), then the stream's rows are written in order. A row that does not lie wholly within
    // the stream, or a stream of more than 4 bytes per pixel, goes pixel by pixel.
    // On the holder's own layout the vector code does the rows in groups of 16; the rest go by blocks.
    int yStart = y0;
    if (own && columns > 0 && y1 > y0) {
        const qint64 top = layout.Offset(x0, y0, Height), bottom = layout.Offset(x0, y1 - 1, Height);
        if (top >= 0 && bottom + qint64(4) * columns <= layout.size)
            yStart += markBackground
                          ? ShowOwnRows<true>(plane, x0, x1, y0, y1 - y0, data + top, layout.rowBytes, difference)
                          : ShowOwnRows<false>(plane, x0, x1, y0, y1 - y0, data + top, layout.rowBytes, difference);
    }
    std::vector<std::uint8_t> greyBlock, inBlock;
    if (yStart < y1) {
        greyBlock.resize(size_t(columns) * kBlockRows);
        inBlock.resize(size_t(columns) * kBlockRows);
    }
    for (int yb = yStart; yb < y1; yb += kBlockRows) {
        const int rows = std::min(kBlockRows, y1 - yb);
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* grey = plane->Grey[x - plane->OffsetX] + (yb - plane->OffsetY);
            const std::uint8_t* mask = plane->Mask[x - plane->OffsetX] + (yb - plane->OffsetY);
            std::memcpy(greyBlock.data() + size_t(x - x0) * kBlockRows, grey, size_t(rows));
            MarkOnes(mask, inBlock.data() + size_t(x - x0) * kBlockRows, rows);
        }
        for (int r = 0; r < rows; ++r) {
            const int y = yb + r;
            const qint64 first = layout.Offset(x0, y, Height);
            if ((b == 3 || b == 4) && columns > 0 && first >= 0 && first + qint64(b) * columns <= layout.size) {
                unsigned char* p = data + first;
                const std::uint8_t* g = greyBlock.data() + r;
                const std::uint8_t* in = inBlock.data() + r;
                if (own)
                    difference |= markBackground ? ShowRow<4, true, true>(p, g, in, columns) : ShowRow<4, false, true>(p, g, in, columns);
                else if (b == 4)
                    markBackground ? ShowRow<4, true, false>(p, g, in, columns) : ShowRow<4, false, false>(p, g, in, columns);
                else
                    markBackground ? ShowRow<3, true, false>(p, g, in, columns) : ShowRow<3, false, false>(p, g, in, columns);
                continue;
            }
            for (int x = x0; x < x1; ++x) {
                const qint64 o = layout.Offset(x, y, Height);
                if (o < 0 || o + b > layout.size) {
                    if (!reported)
                        ReportStreamEnd(layout);
                    reported = true;
                    continue;
                }
                const size_t at = size_t(x - x0) * kBlockRows + size_t(r);
                if (inBlock[at]) {
                    std::fill_n(data + o, b, greyBlock[at]);
                    if (own)
                        data[o + 3] = 255;
                } else if (markBackground) {
                    for (int k = 0; k < b; ++k)
                        data[o + k] = k < 3 ? background[k] : k == 3 && own ? 255 : 0;
                }
                difference = 1;
            }
        }
    }
    // The view reads the stream again; it is repainted only where what it shows has changed.
    ShowStream(fresh || !own || !viewShowedStream || difference != 0);
    m_shown = {plane, markBackground, View ? View->Bitmap().cacheKey() : 0};
}

void TAnalysisImage::ShowSampledPlane(const TAnalysisData* plane, bool markBackground)
{
    if (!View)
        return;
    // Pixels the plane leaves alone keep what the bitmap shows; a new bitmap shows the picture there.
    QImage bitmap = View->Bitmap();
    if (bitmap.size() != Sampling.Size() || bitmap.format() != QImage::Format_RGB32)
        bitmap = SampleBmp(BmpStream, Sampling);
    PictureMemory::Require(bitmap);
    PictureMemory::Bits(bitmap);   // memory of its own before the rows are written
    const QRgb background = 0xFF000000u | kBackgroundPixel;
    for (int j = 0; j < bitmap.height(); ++j) {
        const int y = Sampling.Rows[size_t(j)] - plane->OffsetY;
        if (y < 0 || y >= plane->Height)
            continue;
        auto* out = reinterpret_cast<QRgb*>(bitmap.scanLine(j));
        for (int i = 0; i < bitmap.width(); ++i) {
            const int x = Sampling.Columns[size_t(i)] - plane->OffsetX;
            if (x < 0 || x >= plane->Width)
                continue;
            if (plane->Mask[x][y] == 1)
                out[i] = 0xFF000000u | QRgb(plane->Grey[x][y]) * 0x010101u;
            else if (markBackground)
                out[i] = background;
        }
    }
    View->SetBitmap(bitmap);
    m_shown = {plane, markBackground, View->Bitmap().cacheKey()};
}

bool TAnalysisImage::ShowsPlaneAsIs(const TAnalysisData* plane, bool markBackground) const
{
    return plane && View && plane == m_shown.plane && markBackground == m_shown.markBackground &&
           !View->Bitmap().isNull() && View->Bitmap().cacheKey() == m_shown.viewKey;
}

void TAnalysisImage::ShowObjectList(const TAnalysisDataList& objects, bool markBackground)
{
    auto plane = std::make_unique<TAnalysisData>(Width, Height);
    for (const auto& o : objects)
        plane->PasteObject(o.get());
    ShowGreyPlane(plane.get(), markBackground);
}

namespace {
// Holds a view's repaints back while it lives; the view repaints once at its end.
class HeldRepaint {
public:
    explicit HeldRepaint(ImageView* view) : m_view(view), m_updates(view && view->updatesEnabled())
    {
        if (m_view && m_updates)
            m_view->setUpdatesEnabled(false);
    }
    ~HeldRepaint()
    {
        if (!m_view)
            return;
        if (m_updates)
            m_view->setUpdatesEnabled(true);
        m_view->update();
    }
    HeldRepaint(const HeldRepaint&) = delete;
    HeldRepaint& operator=(const HeldRepaint&) = delete;

private:
    ImageView* m_view;
    bool m_updates;
};
}  // namespace

void TAnalysisImage::DrawObjectBoundary(const TPVImageData* object, int colour, TPVImage* target, bool exact)
{
    if (!object || !target)
        return;
    // The view repaints once, after all points.
    const HeldRepaint repaint(target->View);
    const TPVImagePoints& boundary = object->Boundary;
    // The points both lists hold in one call; any further point (a list shorter than Count) through the
    // checked access, as one by one.
    const int held = boundary.Held();
    target->DrawPixels(boundary.X.Data(), boundary.Y.Data(), held, object->OffsetX, object->OffsetY, colour, exact);
    for (int k = held; k < boundary.Count; ++k)
        target->DrawPixel(boundary.X[k] + object->OffsetX, boundary.Y[k] + object->OffsetY, colour, exact);
}

int TAnalysisImage::StatusColour(int status)
{
    const TFormOptions::TColours colours = FormOptions ? FormOptions->Colours : TFormOptions::TColours{};
    switch (status) {
    case 4:
        return colours.ColorAutoIncl;
    case 9:
        return colours.ColorManualIncl;
    case 8:
        return colours.ColorManualExcl;
    case 13:
        return colours.ColorShape;
    default:   // 2, 6, 12, and any status the program does not give
        return colours.ColorAutoExcl;
    }
}

void TAnalysisImage::DrawObjectOutlines(TPVImage* target)
{
    if (!target)
        return;
    const bool pending = target == DetailPicture;
    const HeldRepaint repaint(target->View);
    for (const auto& r : SingleResult->ResultObjects)
        DrawObjectBoundary(r->Region.get(), StatusColour(pending ? r->PendingStatus : r->Status), target, true);
}

void TAnalysisImage::DrawIncludedOutlines(TPVImage* target)
{
    if (!target)
        return;
    const int colour = FormOptions ? FormOptions->Colours.ColorAutoIncl : TFormOptions::TColours{}.ColorAutoIncl;
    const HeldRepaint repaint(target->View);
    for (const auto& r : SingleResult->ResultObjects)
        if (r->Status == 4 || r->Status == 9)
            DrawObjectBoundary(r->Region.get(), colour, target, true);
}

TResultObject* TAnalysisImage::FindObjectAt(int x, int y) const
{
    for (const auto& r : SingleResult->ResultObjects) {
        const TAnalysisData* o = r->Region.get();
        if (!o)
            continue;
        const int rx = x - o->OffsetX, ry = y - o->OffsetY;
        if (o->IsInside(rx, ry) && o->Mask[rx][ry] != 0)
            return r.get();
    }
    return nullptr;
}

void TAnalysisImage::SetPendingStatus(TResultObject* object, int status)
{
    if (!object)
        return;
    if (status == ResultObjectStatus::Restore) {
        object->PendingStatus = object->AnalysisStatus;
        object->Changed = false;
    } else {
        object->PendingStatus = static_cast<signed char>(status);
        object->Changed = true;
    }
}

void TAnalysisImage::SetObjectStatus(TResultObject* object, int status, int scope)
{
    if (status == -1)
        return;
    auto& records = SingleResult->ResultObjects;
    if (scope == 0) {
        if (!object)
            return;
        const int a = object->AnalysisStatus;
        if (a == 9 && (status == 8 || status == 10)) {
            const auto it = std::find_if(records.begin(), records.end(),
                                         [object](const auto& r) { return r.get() == object; });
            if (it != records.end())
                RemoveResultObject(std::size_t(it - records.begin()));
            return;
        }
        if (a == 4 && (status == 8 || status == 10))
            SetPendingStatus(object, status);
        if (a == 4 && status == 9)
            SetPendingStatus(object, 10);
        if (a != 4 && a != 9 && (status == 8 || status == 10))
            SetPendingStatus(object, 10);
        if (a != 4 && status == 9)
            SetPendingStatus(object, 9);
        if (a == 4 && status == 13)
            SetPendingStatus(object, 13);
        if (status == 10)
            SetPendingStatus(object, 10);
        if (a == 4 && status == 4)
            SetPendingStatus(object, 4);
    } else if (scope == 8) {
        if (status == 10)
            for (size_t i = records.size(); i-- > 0;)
                if (records[i]->AnalysisStatus == 9)
                    RemoveResultObject(i);
        for (auto& r : records)
            SetPendingStatus(r.get(), status);
    }
}

void TAnalysisImage::RemoveResultObject(std::size_t index)
{
    auto& records = SingleResult->ResultObjects;
    if (index >= records.size())
        return;
    std::unique_ptr<TResultObject> record = std::move(records[index]);
    records.erase(records.begin() + std::ptrdiff_t(index));
    if (m_editOpen)
        m_editRemoved.push_back(std::move(record));
}

void TAnalysisImage::BeginObjectEdit()
{
    if (m_editOpen)
        CancelObjectEdit();
    m_editStart.clear();
    m_editRemoved.clear();
    for (const auto& r : SingleResult->ResultObjects)
        m_editStart.push_back({r.get(), r->PendingStatus, r->Changed});
    m_editOpen = true;
}

void TAnalysisImage::CommitObjectEdit()
{
    m_editOpen = false;
    m_editStart.clear();
    m_editRemoved.clear();
}

void TAnalysisImage::CancelObjectEdit()
{
    if (!m_editOpen)
        return;
    // Every record alive now, by address: those in the list and those removed during the edit.
    std::vector<std::unique_ptr<TResultObject>> alive;
    alive.reserve(SingleResult->ResultObjects.size() + m_editRemoved.size());
    for (auto& r : SingleResult->ResultObjects)
        alive.push_back(std::move(r));
    for (auto& r : m_editRemoved)
        alive.push_back(std::move(r));
    SingleResult->ResultObjects.clear();
    m_editRemoved.clear();
    std::unordered_map<const TResultObject*, std::size_t> index;
    for (std::size_t i = 0; i < alive.size(); ++i)
        index.emplace(alive[i].get(), i);
    for (const EditEntry& e : m_editStart) {
        const auto it = index.find(e.Object);
        if (it == index.end() || !alive[it->second])
            continue;   // not removed through this edit: cannot be given back
        std::unique_ptr<TResultObject>& record = alive[it->second];
        record->PendingStatus = e.PendingStatus;
        record->Changed = e.Changed;
        SingleResult->ResultObjects.push_back(std::move(record));
    }
    // What remains in alive was added during the edit and is freed here.
    m_editStart.clear();
    m_editOpen = false;
}
