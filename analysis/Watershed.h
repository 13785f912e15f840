#pragma once
// Distance map and watershed split of touching objects.
//
// Every connected component of a region gets a distance map (the distance of each of its pixels to
// the nearest pixel outside it), optionally capped at a percentile of its values; a watershed by
// immersion on the negated map divides the component into catchment basins, one per distance peak,
// and every basin becomes a part. SplitObjects works at full resolution; SplitObjectsScaled shrinks a
// large component to at most maxSize pixels of width (or of height) first and maps the result back.
//
// Regions are the imaging library's, indexed [x][y]; every returned object and list belongs to the
// caller. None of these loops tests the abort flag; the lost-pixel search of the scaled split pumps
// the message loop, and the component labelling they start does, through the status object.
#include "imaging/Qlisttemplate.h"
#include "imaging/Qroid.h"
#include "imaging/Qroii.h"
#include "imaging/Qroil.h"
#include "imaging/Qroiu.h"

#include <cstddef>
#include <memory>
#include <vector>

// A pixel's level and its position in the plane.
struct TQPixel {
    int Value = 0;
    int X = 0;
    int Y = 0;
};

// Label values of the watershed.
namespace WatershedLabel {
constexpr int Mask = -2;          // waiting at the current level
constexpr int Wshed = 0;          // watershed pixel
constexpr int Init = -1;          // not part of the input
constexpr int Fictitious = -3;    // all three fields of the queue's level marker
}
// Plane positions outside the component in the scaled variant.
constexpr int WatershedOutside = -9999;

// First-in first-out queue of pixels. Pops advance a read position: nothing is moved, and the
// storage is reused once the queue has run empty.
class TQPixelQueue {
public:
    void Push(const TQPixel& p) { m_items.push_back(p); }
    TQPixel Pop()
    {
        const TQPixel p = m_items[m_head++];
        if (m_head == m_items.size()) {
            m_items.clear();
            m_head = 0;
        }
        return p;
    }
    bool IsEmpty() const { return m_head == m_items.size(); }
    size_t Size() const { return m_items.size() - m_head; }

private:
    std::vector<TQPixel> m_items;
    size_t m_head = 0;
};

void QueuePush(TQPixelQueue& queue, int value, int x, int y);
// Removes and returns the first pixel; the queue must not be empty.
TQPixel QueuePop(TQPixelQueue& queue);
bool QueueIsEmpty(const TQPixelQueue& queue);
// True when one of the 8 neighbours of (x, y) inside the plane carries a label >= 0 (a basin or a
// watershed pixel).
bool HasLabelledNeighbour(const TQROII* labels, int x, int y);

// Sorts keys k[lo .. hi] ascending and moves index[] alike: the middle element (integer division)
// is the pivot, elements equal to it are exchanged, and the two sides are sorted in turn. The order
// of equal keys that this gives decides the watershed's tie-breaks, so it is kept exactly.
void QuickSortKeys(double* k, int* index, int lo, int hi);
// Sorts pixels by Value with QuickSortKeys (keys as doubles, then item i := old item index[i]).
void SortPixelList(std::vector<TQPixel>& list);

// A new double region of the region's size, mask and offset: 0 outside the mask, otherwise the
// distance to the nearest pixel outside the mask, positions outside the plane counting as outside.
// kind 1 city-block, 2 chessboard (two chamfer passes), 0 Euclidean steps within a square window of
// the given radius (two passes). Another kind leaves 1e300 at the mask pixels.
std::unique_ptr<TQROID> DistanceMap(const TQROIL* region, char kind, int radius);
// Sorts the truncated distances of the mask pixels; from index trunc(count * p) on, every pixel gets
// the (integer) value at that index. p is taken within 0 .. 1 (NaN as 1); 1 changes nothing.
void CapDistancePercentile(TQROID* map, double percentile);
// Watershed by immersion (Vincent and Soille) on the truncated values of the mask pixels: a new int
// region of the same size and offset whose basins carry 1, 2, ... (in the order their minima were
// found) with mask 1, watershed pixels 0 with mask 0, pixels outside the input -1 with mask 0.
std::unique_ptr<TQROII> WatershedByImmersion(const TQROID* levels);
// One byte region per distinct label among the mask pixels, in ascending order of the labels: the
// label's bounding box, offset relative to the labels' plane, mask 1 and value (the label's low byte)
// at its pixels.
std::unique_ptr<TQListTemplate<TQROIU>> LabelsToRegions(const TQROII* labels);

// Splits every 8-connected component of the region into its basins; the parts in picture
// coordinates. Basins are grouped by their own label (also with more than 256 basins).
std::unique_ptr<TQListTemplate<TQROIL>> SplitObjects(const TQROIL* region, char kind, int radius,
                                                     double percentile);
// The same on each component shrunk to at most maxSize pixels of width (or, when the width is within
// bounds, of height); the basins are mapped back to full size, the dividing lines and the pixels the
// scaling lost given to a neighbouring part. A component the scaling would make less than 2 pixels
// wide or high stays one part.
std::unique_ptr<TQListTemplate<TQROIL>> SplitObjectsScaled(const TQROIL* region, int maxSize, char kind,
                                                           int radius, double percentile);

// The steps of the scaled variant, for tests.
namespace WatershedDetail {
// The scale factor of a component: maxSize / width when the width exceeds maxSize, else maxSize /
// height when the height does, else 1.
double ScaleFactor(int width, int height, int maxSize);
// Positions of ring k (k >= 1, the positions at chessboard distance k) in the order the square spiral
// around a position visits them: up 1, right 1, down 2, left 2, up 3, right 3, ...
void SpiralRing(int k, std::vector<int>& dx, std::vector<int>& dy);
// Every position of target with mask 0 and label 0 takes the label of the first mask pixel of source
// that the square spiral around it meets (positions outside the plane skipped), and mask 1. A position
// for which no such pixel exists stays as it is. target and source have the same size.
void FillDividingLines(TQROII* target, const TQROII* source);
// Columns outer, rows inner: a pixel of outline (mask set) that target lacks is searched for on the
// square spiral in cycles of one vertical and one horizontal leg; within a leg the first position
// inside the plane whose label in target is >= 0 and which lies in the outline gives its label (mask
// 1) and ends the leg there, the next leg going on from it; after each cycle the search goes on only
// while the last position visited inside the plane had a negative label (at most 2 max(width, height)
// + 4 cycles). A position of target outside the outline loses mask and label (-9999).
// Each cycle costs a few word operations (a leg's first stop is looked up, not stepped to) and a
// search ends as soon as its spiral has left the plane, so a search costs O(width + height) at most;
// the message pump runs every so many cycles.
void RestoreLostPixels(TQROII* target, const TQROII* outline);
}
