/*
 * The binary-mask region, a Width x Height plane of elements placed in the picture by its offset.
 * Geometry operations (resize, rotation, quarter and half turns) build a new plane and then set
 * Width and Height, through virtual calls that the value regions extend to carry their values
 * along. Label underlies the component tools: SplitComponents cuts its labels into boxed regions,
 * PasteComponents overlays them back, and FillHoles combines the two on the inverted mask. Area,
 * Centroid and the bit-quad measures read the mask without changing it.
 */
#include "imaging/Qroil.h"

#include "imaging/Qstatus.h"
#include "platform/Dialogs.h"

#include <QImage>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr char kUndefinedMode[] = "Internal error: Undefinded interpolation function in method resize.";

// Modes 0 (bilinear) and 1 (nearest) are the only ones Resize and Rotate sample with.
bool IsDefinedMode(char mode)
{
    return mode == 0 || mode == 1;
}

}  // namespace

TQROIL::TQROIL() = default;

TQROIL::TQROIL(int width, int height)
{
    SetSize(width, height);
}

TQROIL::TQROIL(const TQROIL& source)
    : TQObject(source), Width(source.Width), Height(source.Height), Mask(source.Mask.Copy())
{
}

TQROIL::~TQROIL() = default;

void TQROIL::ReportUndefinedMode()
{
    Dialogs::ShowMessage(QString::fromLatin1(kUndefinedMode));
}

void TQROIL::SetImage(TQImage* value)
{
    TQObject::SetImage(value);
    if (!value || value->AutoGrow == 0 || !value->Bitmap)
        return;
    QImage& bitmap = *value->Bitmap;
    // An empty bitmap becomes a black 24-bit picture of the region's size; with a width or height
    // of 0 it stays empty.
    if (bitmap.isNull()) {
        if (Width > 0 && Height > 0) {
            bitmap = QImage(Width, Height, QImage::Format_BGR888);
            bitmap.fill(0);
        }
        return;
    }
    // QImage::copy with a rectangle larger than the picture keeps the pixels and fills the added
    // area with 0. Width and height grow in two separate steps, so a picture smaller in both
    // dimensions grows in both.
    if (bitmap.width() < Width)
        bitmap = bitmap.copy(0, 0, Width, bitmap.height());
    if (bitmap.height() < Height)
        bitmap = bitmap.copy(0, 0, bitmap.width(), Height);
}

void TQROIL::Draw(QImage* target)
{
    PaintGrey(target, [](int, int) { return 255; });
}

bool TQROIL::Assign(TQObject* source)
{
    auto* region = dynamic_cast<TQROIL*>(source);
    // The mask copy is taken before any field changes, so assigning a region to itself keeps its
    // mask. A source that is not a mask region leaves a 0 x 0 region with no plane.
    TQPlane<unsigned char> copy = region ? region->Mask.Copy() : TQPlane<unsigned char>();
    TQObject::Assign(source);
    if (region) {
        Width = region->Width;
        Height = region->Height;
    } else {
        Width = 0;
        Height = 0;
    }
    Mask = std::move(copy);
    return true;
}

TQROIL* TQROIL::NewInstance(int width, int height) const
{
    return new TQROIL(width, height);
}

void TQROIL::SetSize(int width, int height)
{
    Width = std::max(0, width);
    Height = std::max(0, height);
    Mask.Allocate(Width, Height);
}

bool TQROIL::Overlay(TQROIL* other, bool all)
{
    if (!other || !Mask || !other->Mask)
        return true;
    // this (x, y) corresponds to other (x + dx, y + dy)
    const int dx = OffsetX - other->OffsetX;
    const int dy = OffsetY - other->OffsetY;
    // Example: this region at offset (5, 5) and other at (3, 4) give dx 2 and dy 1. This x then
    // maps to other x + 2, running from 0 to the smaller of Width and other->Width - 2; an empty
    // overlap gives an empty loop.
    const int x0 = std::max(0, -dx), x1 = std::min(Width, other->Width - dx);
    const int y0 = std::max(0, -dy), y1 = std::min(Height, other->Height - dy);
    for (int x = x0; x < x1; ++x) {
        unsigned char* to = Mask[x];
        const unsigned char* from = other->Mask[x + dx];
        for (int y = y0; y < y1; ++y) {
            const unsigned char v = from[y + dy];
            if (all || v)
                to[y] = v;
        }
    }
    return true;
}

unsigned char TQROIL::SampleBilinear(double x, double y) const
{
    // Any non-zero interpolated result counts as set.
    return SampleBilinearPlane(Mask, Width, Height, x, y) != 0 ? 1 : 0;
}

unsigned char TQROIL::SampleNearest(double x, double y) const
{
    return SampleNearestPlane(Mask, Width, Height, x, y);
}

void TQROIL::Resize(int width, int height, char mode)
{
    width = std::max(0, width);
    height = std::max(0, height);
    // A target size of 0 gives a null plane, so the mask becomes null and nothing is reported,
    // whatever the mode.
    TQPlane<unsigned char> plane(width, height);
    if (plane) {
        // An undefined mode, or a region with no mask, leaves the new plane at 0 elements; the
        // size still changes.
        if (!IsDefinedMode(mode)) {
            ReportUndefinedMode();
        } else if (Mask) {
            for (int i = 0; i < width; ++i) {
                const double x = ResamplePosition(Width, i, width);
                unsigned char* column = plane[i];
                for (int j = 0; j < height; ++j) {
                    const double y = ResamplePosition(Height, j, height);
                    column[j] = mode == 0 ? SampleBilinear(x, y) : SampleNearest(x, y);
                }
            }
        }
    }
    Mask = std::move(plane);
    Width = width;
    Height = height;
}

void TQROIL::Scale(double factor, char mode)
{
    // Scaling truncates here: Width 10 with factor 0.55 gives 5, where the value regions' Scale
    // rounds to 6.
    Resize(TruncToInt(Width * factor), TruncToInt(Height * factor), mode);
}

void TQROIL::RotatedSize(double angle, int& width, int& height) const
{
    // The half extents of the box are the larger projections of the two corner diagonals. A 4 x 4
    // mask at 45 degrees gives ceil(2.83) = 3 on each side, so the box is 6 x 6.
    const double a = DegreesToRadians(angle);
    const double c = std::cos(a), s = std::sin(a);
    const double hw = Width * 0.5, hh = Height * 0.5;
    const double w = std::max(std::ceil(std::fabs(c * hw + s * hh)), std::ceil(std::fabs(-c * hw + s * hh)));
    const double h = std::max(std::ceil(std::fabs(-s * hw + c * hh)), std::ceil(std::fabs(s * hw + c * hh)));
    width = TruncToInt(2 * w);
    height = TruncToInt(2 * h);
}

void TQROIL::Rotate(double angle, char mode)
{
    if (!NormaliseDegrees(angle))
        return;
    if (angle == 0 || angle == 90 || angle == 180 || angle == 270) {
        const int k = (TruncToInt(angle) + 360) % 360;
        if (k == 180)
            Flip180();
        else if (k == 90 || k == 270)
            Rotate90or270(k);
        return;
    }
    int width, height;
    RotatedSize(angle, width, height);
    TQPlane<unsigned char> plane(width, height);
    if (plane) {
        if (!IsDefinedMode(mode)) {
            ReportUndefinedMode();
        } else {
            // The mask rotation has no progress slot, so its stop callback never stops.
            RotateIntoPlane(
                plane, width, height, Width, Height, angle,
                [&](double sx, double sy) { return mode == 0 ? SampleBilinear(sx, sy) : SampleNearest(sx, sy); },
                [](int) { return false; });
        }
    }
    Mask = std::move(plane);
    Width = width;
    Height = height;
}

void TQROIL::Rotate90or270(int angle)
{
    const int k = ((angle % 360) + 360) % 360;
    if (k != 90 && k != 270)
        return;
    // The swap must follow the turn, which reads the old Width and Height.
    Mask = QuarterTurnPlane(Mask, Width, Height, k);
    std::swap(Width, Height);
}

void TQROIL::Flip180()
{
    if (Mask)
        std::reverse(Mask.Block(), Mask.Block() + Mask.Count());
}

void TQROIL::Fill(unsigned char value)
{
    Mask.Fill(value);
}

void TQROIL::SetBorder(unsigned char value)
{
    if (!Mask)
        return;
    // With a width or height of 1, the first and last column or row coincide, and the whole mask
    // becomes value.
    for (int y = 0; y < Height; ++y) {
        Mask[0][y] = value;
        Mask[Width - 1][y] = value;
    }
    for (int x = 0; x < Width; ++x) {
        Mask[x][0] = value;
        Mask[x][Height - 1] = value;
    }
}

void TQROIL::Invert()
{
    if (!Mask)
        return;
    unsigned char* p = Mask.Block();
    for (size_t i = 0, n = Mask.Count(); i < n; ++i)
        p[i] = p[i] == 0 ? 1 : 0;
}

bool TQROIL::OrWith(const TQROIL* other)
{
    if (!other || other->Width != Width || other->Height != Height)
        return false;
    if (!Mask || !other->Mask)
        return false;
    bool changed = false;
    unsigned char* p = Mask.Block();
    const unsigned char* q = other->Mask.Block();
    for (size_t i = 0, n = Mask.Count(); i < n; ++i) {
        // A set element holding another non-zero value, such as 2, becomes 1 and counts as a
        // change.
        const unsigned char v = (p[i] || q[i]) ? 1 : 0;
        if (v != p[i]) {
            p[i] = v;
            changed = true;
        }
    }
    return changed;
}

int TQROIL::Area(bool all) const
{
    if (all) {
        const std::int64_t n = std::int64_t(Width) * Height;
        return n > 2147483647 ? 2147483647 : int(n);
    }
    std::int64_t n = 0;
    if (Mask) {
        const unsigned char* p = Mask.Block();
        for (size_t i = 0, count = Mask.Count(); i < count; ++i)
            n += p[i] != 0;
    }
    return n > 2147483647 ? 2147483647 : int(n);
}

bool TQROIL::Centroid(double& x, double& y) const
{
    x = 0;
    y = 0;
    std::int64_t n = 0, sx = 0, sy = 0;
    // The Mask test in the loop condition skips the scan for a region with no plane, leaving n at
    // 0.
    for (int i = 0; i < Width && Mask; ++i) {
        const unsigned char* column = Mask[i];
        for (int j = 0; j < Height; ++j) {
            if (column[j]) {
                ++n;
                sx += i;
                sy += j;
            }
        }
    }
    if (n == 0)
        return false;
    x = double(sx) / double(n);
    y = double(sy) / double(n);
    return true;
}

namespace {

// Tallies of the 2 x 2 quads over the mask surrounded by a frame of zeros, by 3a + b + c + 3d.
void CountBitQuads(const TQPlane<unsigned char>& mask, int width, int height, std::int64_t t[9])
{
    for (int k = 0; k < 9; ++k)
        t[k] = 0;
    if (!mask)
        return;
    // Starting at -1 and reading positions outside the mask as 0 adds the zero frame, giving
    // (Width + 1) x (Height + 1) quads in all.
    for (int x = -1; x < width; ++x) {
        const unsigned char* left = x >= 0 ? mask[x] : nullptr;
        const unsigned char* right = x + 1 < width ? mask[x + 1] : nullptr;
        for (int y = -1; y < height; ++y) {
            const bool top = y >= 0, bottom = y + 1 < height;
            const int a = left && top && left[y] ? 1 : 0;
            const int b = right && top && right[y] ? 1 : 0;
            const int c = left && bottom && left[y + 1] ? 1 : 0;
            const int d = right && bottom && right[y + 1] ? 1 : 0;
            // The key 3a + b + c + 3d separates the patterns: 0 means no set corner, 1 or 3 one, 4
            // two side by side, 2 and 6 the two diagonal pairs, 5 or 7 three, and 8 all four.
            ++t[3 * a + b + c + 3 * d];
        }
    }
}

double QuadArea(const std::int64_t t[9])
{
    // In the area, one-corner quads weigh 1/4, adjacent pairs 1/2, triples 7/8, full quads 1 and
    // diagonal pairs 3/4.
    return 0.25 * double(t[1] + t[3]) + 0.5 * double(t[4]) + 0.875 * double(t[5] + t[7]) + double(t[8]) +
           0.75 * double(t[2] + t[6]);
}

}  // namespace

bool TQROIL::BitQuadMeasures(double& area, double& perimeter, double& circularity) const
{
    area = perimeter = circularity = -1.0;
    std::int64_t t[9];
    CountBitQuads(Mask, Width, Height, t);
    area = QuadArea(t);
    // A single set element lies in four one-corner quads. That gives area 1, perimeter 4 x 0.7071
    // = 2.83 and circularity 2.83^2 / (4 pi) = 0.64.
    perimeter = double(t[4]) + 0.7071067 * double(t[1] + t[3] + t[5] + t[7] + 2 * (t[2] + t[6]));
    if (area > 0 && perimeter > 0)
        circularity = perimeter * perimeter * (1.0 / (4.0 * 3.141592653589793)) / area;
    return area > 0;
}

double TQROIL::BitQuadArea() const
{
    std::int64_t t[9];
    CountBitQuads(Mask, Width, Height, t);
    return QuadArea(t);
}

bool TQROIL::Label(TQPlane<int>& labels, std::vector<int>& xMin, std::vector<int>& xMax, std::vector<int>& yMin,
                   std::vector<int>& yMax, int& count, char connectivity) const
{
    labels.Allocate(Width, Height);
    // A count of 1, with only the empty entry-0 box, makes SplitComponents find no component.
    if (!labels || !Mask) {
        // No plane (a width or height of 0): no element, no component.
        count = 1;
        xMin.assign(1, Width);
        xMax.assign(1, -1);
        yMin.assign(1, Height);
        yMax.assign(1, -1);
        return true;
    }
    {
        const unsigned char* m = Mask.Block();
        int* l = labels.Block();
        for (size_t i = 0, n = labels.Count(); i < n; ++i)
            l[i] = m[i] == 1 ? 0 : -1;
    }

    // The queue is large enough for every element: it never grows and never rewinds.
    std::vector<int> queueX(labels.Count()), queueY(labels.Count());
    size_t head = 0, tail = 0;
    // The first four steps are the 4-neighbours, so connectivity 0 simply stops after them.
    static constexpr int stepX[8] = {1, -1, 0, 0, 1, 1, -1, -1};
    static constexpr int stepY[8] = {0, 0, 1, -1, 1, -1, 1, -1};
    const int neighbours = connectivity == 0 ? 4 : 8;

    TQStatus* status = EnsureQStatus();
    count = 0;
    int scanColumn = 0, scanRow = 0;
    status->SetProgress(4, 0, Width - 1, 0);
    for (;;) {
        // count is raised before each search. After the last component the failing search leaves
        // it at components + 1, with labels starting at 1.
        ++count;
        if (status->StepDue(scanColumn) && status->StepProgress(4, scanColumn))
            break;
        // The search resumes at the last seed: everything before it is labelled or outside the mask.
        bool found = false;
        // scanRow is reset only when scanColumn advances, so the search resumes inside the seed's
        // column.
        for (; scanColumn < Width; ++scanColumn, scanRow = 0) {
            const int* column = labels[scanColumn];
            for (; scanRow < Height; ++scanRow) {
                if (column[scanRow] == 0) {
                    found = true;
                    break;
                }
            }
            if (found)
                break;
        }
        if (!found)
            break;
        // Elements are labelled when queued, not when taken, so none is queued twice and the Width
        // x Height queue cannot overflow.
        labels[scanColumn][scanRow] = count;
        queueX[tail] = scanColumn;
        queueY[tail] = scanRow;
        ++tail;
        while (head < tail) {
            const int qx = queueX[head], qy = queueY[head];
            ++head;
            for (int k = 0; k < neighbours; ++k) {
                const int nx = qx + stepX[k], ny = qy + stepY[k];
                if (nx < 0 || nx >= Width || ny < 0 || ny >= Height)
                    continue;
                int& label = labels[nx][ny];
                if (label == 0) {
                    label = count;
                    queueX[tail] = nx;
                    queueY[tail] = ny;
                    ++tail;
                }
            }
        }
    }

    xMin.assign(size_t(count), Width);
    xMax.assign(size_t(count), -1);
    yMin.assign(size_t(count), Height);
    yMax.assign(size_t(count), -1);
    for (int x = 0; x < Width; ++x) {
        const int* column = labels[x];
        for (int y = 0; y < Height; ++y) {
            const int k = column[y];
            if (k > 0) {
                xMin[size_t(k)] = std::min(xMin[size_t(k)], x);
                xMax[size_t(k)] = std::max(xMax[size_t(k)], x);
                yMin[size_t(k)] = std::min(yMin[size_t(k)], y);
                yMax[size_t(k)] = std::max(yMax[size_t(k)], y);
            }
        }
    }
    return true;
}

std::unique_ptr<TQListTemplate<TQROIL>> TQROIL::SplitComponents(char connectivity) const
{
    TQPlane<int> labels;
    std::vector<int> xMin, xMax, yMin, yMax;
    int count = 0;
    Label(labels, xMin, xMax, yMin, yMax, count, connectivity);
    auto list = std::make_unique<TQListTemplate<TQROIL>>();
    for (int k = 1; k < count; ++k) {
        const size_t kk = size_t(k);
        // An empty box (xMax < xMin) marks a label with no element, which gives no region.
        if (xMax[kk] < xMin[kk])
            continue;
        // NewInstance makes a region of this one's class, but only its mask is filled here; any
        // values stay 0.
        TQROIL* region = NewInstance(xMax[kk] - xMin[kk] + 1, yMax[kk] - yMin[kk] + 1);
        list->Add(region);
        region->OffsetX = xMin[kk] + OffsetX;
        region->OffsetY = yMin[kk] + OffsetY;
        for (int x = 0; x < region->Width; ++x) {
            const int* labelColumn = labels[xMin[kk] + x] + yMin[kk];
            const unsigned char* maskColumn = Mask[xMin[kk] + x] + yMin[kk];
            unsigned char* to = region->Mask[x];
            for (int y = 0; y < region->Height; ++y)
                to[y] = labelColumn[y] == k ? maskColumn[y] : 0;
        }
    }
    return list;
}

bool TQROIL::PasteComponents(TQListTemplate<TQROIL>* list, TQROIL* target)
{
    // Overlaying with all false only sets elements, so later items never clear what earlier ones
    // set.
    target->Fill(0);
    for (int i = 0; i < list->Count(); ++i)
        target->Overlay(list->Items(i), false);
    return true;
}

bool TQROIL::FillHoles(char connectivity)
{
    // Once the frame is cleared, the inverted copy is 1 all round its edge. The background
    // touching the frame is then one component whose box starts at the corner, so its offset
    // equals this region's.
    SetBorder(0);
    TQROIL copy(*this);
    copy.Invert();
    auto list = copy.SplitComponents(connectivity);
    for (int i = 0; i < list->Count(); ++i) {
        const TQROIL* item = list->Items(i);
        // That component is the outer background; deleting it leaves only the holes.
        if (item->OffsetX == OffsetX && item->OffsetY == OffsetY) {
            list->Delete(i);
            break;
        }
    }
    // PasteComponents clears copy and overlays the holes into it; OrWith then sets them here and
    // returns whether any stored value changed.
    PasteComponents(list.get(), &copy);
    return OrWith(&copy);
}
