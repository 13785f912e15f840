#pragma once
// The point list of a region: integer points in region coordinates, kept as two parallel arrays.
#include "analysis/Daten.h"

#include <algorithm>

class TPVImagePoints {
public:
    TPVImagePoints() = default;
    TPVImagePoints(const TPVImagePoints& other) = default;
    TPVImagePoints& operator=(const TPVImagePoints& other) = default;

    // Both arrays n elements of fill; Count = n (0 for n <= 0).
    void Reset(int n, int fill);
    void Add(int x, int y);
    // Inserts before index; an index outside 0 .. Count appends.
    void InsertAt(int index, int x, int y);
    // Removes the point at index; ignored for an index outside 0 .. Count - 1.
    void RemoveAt(int index);
    // Removes every element equal to v from X and, separately, from Y; Count = the shorter length.
    void RemoveValue(int v);
    void Assign(const TPVImagePoints& other);
    void Swap(TPVImagePoints& other);
    // The two points farthest apart: the first pair (i, j >= i) with the largest distance; (0, 0)
    // twice when no two points differ (also for an empty list).
    void MaxDistancePair(int* x1, int* y1, int* x2, int* y2) const;
    // The points both arrays hold: at most Count (0 for a negative Count).
    int Held() const { return std::max(0, std::min({Count, X.Count(), Y.Count()})); }

    int Count = 0;
    Daten<int> X;
    Daten<int> Y;
};
