#pragma once
// The analysis's raster region: a rectangle of the picture with a grey plane and a mask plane of
// bytes, its position in the picture, its mean grey value, the farthest pair of its boundary points
// and three point lists.
//
// Planes are indexed [x][y] (x the column, y the row counted downwards). Each plane is one zeroed
// block of Width * Height bytes, column after column, with a table of column pointers, so that
// plane[x] is column x and plane.Data()[x * Height + y] the same byte. All coordinates are region
// coordinates (0 .. Width - 1, 0 .. Height - 1) unless an offset is named.
//
// Mask values: 0 = outside the region's shape, 1 = inside; value 2 may occur. Each operation says
// whether it takes "set" (any value other than 0) or "1" (the value 1 exactly).
#include "analysis/Linie.h"
#include "analysis/Pvimagepoints.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ProgressBar;

// acc after count sequential IEEE double additions of value (acc += value, count times), computed
// without doing each addition where that gives the same bits.
double AddRepeatedly(double acc, double value, std::uint64_t count);
class TAnalysisData;

// The analysis's owning list of regions.
using TAnalysisDataList = std::vector<std::unique_ptr<TAnalysisData>>;

// Memory for whole-picture planes and work arrays. Blocks of 2 MiB and more are asked for in huge
// pages where the system offers them: a 16-megapixel plane then costs a few page faults instead of
// thousands, and a scan across its columns does not miss the address cache at every column. Zeroed
// ones are fresh from the system and cost nothing until their pages are written.
struct TLargeFree {
    void operator()(void* p) const noexcept;
};
template <class T>
using TLargeArray = std::unique_ptr<T[], TLargeFree>;
// n elements of a trivial type, zeroed when zero is true; throws std::bad_alloc when memory runs out.
void* AllocateLarge(size_t bytes, bool zero);
// Asks for huge pages under the whole 2 MiB blocks of memory from elsewhere (a large QByteArray) that
// is written next, and has the system map all of its pages at once.
void AdviseHugePages(void* p, size_t bytes);
template <class T>
TLargeArray<T> MakeLargeArray(size_t n, bool zero = true)
{
    return TLargeArray<T>(static_cast<T*>(AllocateLarge(n * sizeof(T), zero)));
}

// A byte plane [x][y] of one block with column pointers; zeroed on construction.
class TBytePlane {
public:
    TBytePlane() = default;
    TBytePlane(int width, int height);
    TBytePlane(const TBytePlane& other);
    TBytePlane& operator=(const TBytePlane&) = delete;
    TBytePlane(TBytePlane&&) noexcept = default;
    TBytePlane& operator=(TBytePlane&&) noexcept = default;

    std::uint8_t* operator[](int x) { return m_columns[static_cast<size_t>(x)]; }
    const std::uint8_t* operator[](int x) const { return m_columns[static_cast<size_t>(x)]; }
    std::uint8_t* Data() { return m_block.get(); }
    const std::uint8_t* Data() const { return m_block.get(); }
    size_t Size() const { return m_size; }
    void Fill(std::uint8_t value);
    void Swap(TBytePlane& other) noexcept;

private:
    TBytePlane(int width, int height, bool zero);

    TLargeArray<std::uint8_t> m_block;
    std::unique_ptr<std::uint8_t*[]> m_columns;
    int m_width = 0;
    int m_height = 0;
    size_t m_size = 0;
};

class TPVImageData {
public:
    TPVImageData(int width, int height);
    TPVImageData(const TPVImageData& other);
    TPVImageData& operator=(const TPVImageData&) = delete;
    virtual ~TPVImageData();

    // --- virtual operations, in slot order ---

    // Pixels with mask 1 keep mask 1 only where grey > t (below false) or grey < t (below true),
    // else mask 0; other pixels are unchanged.
    virtual void Threshold(std::uint8_t t, bool below);
    // 3 x 3 erosion / dilation of the mask on the inner pixels; the outer frame becomes 0.
    virtual void Erode();
    virtual void Dilate();
    // Both planes to 0.
    virtual void Clear();
    // Exchanges planes, Boundary, Skeleton and MeanGrey with other; size and offsets stay.
    // Refused (false, nothing changes) when other is null or of another size.
    virtual bool Swap(TPVImageData* other);
    // Copies this region's Width x Height pixels of both planes from other, its Boundary, Skeleton
    // and MeanGrey; size and offsets stay. Refused (false) when other is null or smaller.
    virtual bool Assign(const TPVImageData* other);
    // Pastes src's set pixels (grey and mask) at src's offset into this region, clipped to it;
    // appends src's Boundary and Skeleton points shifted by src's offset (all of them).
    virtual void PasteObject(const TPVImageData* src);
    // Quantile (median for q = 0.5) of the square window of the mask-1 pixels, written where the
    // mask is 1. With a bar, its position becomes fromPos + trunc(y * (toPos - fromPos) / Height) at
    // the start of every row y. Radius 0 (or less) does nothing.
    virtual void QuantileFilter(int radius, float q, ProgressBar* bar, int fromPos, int toPos);
    // Mean (integer division) of the square window of the mask-1 pixels, written where the mask is 1.
    virtual void ColumnMeanFilter(int radius);
    // Empties Boundary, Threshold(t, below), then ComputeBoundary when boundary.
    virtual void ThresholdRegion(std::uint8_t t, bool below, bool boundary);
    // Appends one new region per 8-connected component of the mask-1 pixels, in the order of their
    // first pixel in a column scan. Lets the message loop run before each seed search and tests the
    // abort flag; on abort the list is left empty. This region's Boundary points go to the region of
    // their label.
    virtual void LabelComponents(TAnalysisDataList& out);
    // MaxDistancePair of Boundary into FarX1, FarY1, FarX2, FarY2.
    virtual void ComputeFarthestPair();
    // Skeleton of the mask into Skeleton; the mask keeps its value apart from a cleared frame.
    virtual void Thin();
    // Mean grey where the mask is set, into MeanGrey and *out; -1.0 and false without such a pixel.
    virtual bool ComputeMeanGrey(double* out);
    // Standard deviation of the grey (around MeanGrey) where the mask is 1; -1.0 and false when
    // MeanGrey is not computed or fewer than 2 pixels count.
    virtual bool GreyDeviation(double* out);
    // Gradient-weighted mean grey: the automatic threshold of kind 0.
    virtual int GradientSum();
    // (other grey - grey) / 2 + 128 where both masks are set, mask 0 elsewhere. False for another size.
    virtual bool DifferenceImage(const TPVImageData* other);
    // Product of the two grey planes stretched to 0 .. 255 where both masks are set, mask 0 elsewhere.
    virtual bool ProductImage(const TPVImageData* other);
    // End points and crowded points of Skeleton into SkeletonNodes.
    virtual void FindSkeletonNodes();
    // Removes one-pixel bridges, then line ends, from the mask; then ComputeBoundary.
    virtual void RemoveBridgesAndSpurs();
    // Ordered outer contour of the mask into Boundary.
    virtual void ShrinkWrapContour();
    // Whether a 4-neighbour inside the region has its mask set.
    virtual bool HasNeighbour4(int x, int y) const;
    // Smallest / largest grey where the mask is 1; 0 / 255 without such a pixel.
    virtual std::uint8_t MinGrey() const;
    virtual std::uint8_t MaxGrey() const;
    // Stretches the grey where the mask is 1 from MinGrey .. MaxGrey to 0 .. 255 (when min < max).
    virtual void StretchGrey();
    // Keeps only Boundary points 0, k, 2k, ...; refused (false) for k < 1.
    virtual bool ThinOutBoundary(int k);
    // Number of pixels whose mask is 1.
    virtual int Area() const;
    // Centroid of the mask-1 pixels (single-precision sums); false without such a pixel.
    virtual bool Centroid(float* cx, float* cy) const;
    // Mask 1 at every point inside the region; false when a point lies outside.
    virtual bool MaskFromPointList(const TPVImagePoints* points);
    // Chessboard distance of every set pixel to the nearest pixel outside the mask or the region, into
    // Grey (other pixels 0); distances beyond 255 are stored as 255.
    virtual void ChamferDistance();
    // grey = value wherever the mask equals maskValue.
    virtual void SetGreyWhereMask(std::uint8_t value, std::uint8_t maskValue);
    // Where the mask equals maskValue, the grey of src at the same picture position (when inside src).
    virtual void CopyGreyWhereMask(const TPVImageData* src, std::uint8_t maskValue);
    // Every factor-th pixel into a new region of (Width / factor + 1) x (Height / factor + 1);
    // null for factor < 1.
    virtual std::unique_ptr<TPVImageData> Downscale(int factor) const;
    // GreyQuantile(0.5, maskOnly).
    virtual std::uint8_t MedianGrey(bool maskOnly) const;
    // Smallest v with (number of values below v) / n >= q over the grey values (where the mask is set
    // when maskOnly); 0 without values, 255 when no v qualifies.
    virtual std::uint8_t GreyQuantile(float q, bool maskOnly) const;
    virtual bool IsInside(int x, int y) const;
    // Narrowest waist of the ordered contour in Boundary, as a new line with the region's offset.
    virtual std::unique_ptr<TLinie> NarrowestChord() const;
    // Dilate then Erode; Erode then Dilate.
    virtual void Close();
    virtual void Open();
    // Boundary := every set pixel on the region's edge or with a 4-neighbour of mask 0, in column order.
    virtual void ComputeBoundary();

    // --- not virtual ---

    // Automatic threshold of kinds 1 (false) and 2 (logarithmic, true): the split of the sorted grey
    // values of the set pixels into two classes of least summed total variance; the midpoint of the
    // two values at the split. 0 without values, the value itself for one.
    std::uint8_t VarianceSplitThreshold(bool logarithmic);
    // Bit-quad area and perimeter of the mask (any non-zero value counts as set); true when area > 0.
    bool BitQuadMeasures(double* area, double* perimeter) const;

    // --- members ---
    double MeanGrey = -1.0;
    TBytePlane Grey;
    TBytePlane Mask;
    int Width = 0;
    int Height = 0;
    int OffsetX = 0;
    int OffsetY = 0;
    int FarX1 = -1;
    int FarY1 = -1;
    int FarX2 = -1;
    int FarY2 = -1;
    TPVImagePoints Boundary;
    TPVImagePoints Skeleton;
    TPVImagePoints SkeletonNodes;

    // Number of pixels of a plane (Width * Height).
    size_t PixelCount() const { return static_cast<size_t>(Width) * static_cast<size_t>(Height); }
};

namespace NarrowestChordDetail {
// The measure NarrowestChord minimises for two contour points k steps apart, (dx, dy) apart: the squared
// distance over k squared, in floats (k squared taken in 64 bits: k goes beyond 46,340 on long contours).
float ChordMeasure(int dx, int dy, int k);
}
