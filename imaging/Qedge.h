#pragma once
// The outer boundary of the set elements of a binary mask, as an ordered point list.
//
// Direction codes (dx, dy), y pointing down:
//   8-neighbourhood (connectivity 1): 0 (1, 0), 1 (1, -1), 2 (0, -1), 3 (-1, -1), 4 (-1, 0), 5 (-1, 1),
//   6 (0, 1), 7 (1, 1); 4-neighbourhood (connectivity 0): 0 (1, 0), 1 (0, -1), 2 (-1, 0), 3 (0, 1).
// The next code after d is (d + 1) modulo 8 or 4.
#include "imaging/Qlistpoint.h"

class TQROIL;

class TQEdge : public TQListPoint {
public:
    TQEdge();   // empty, colour 0xFF0000

    // The next code after d for connectivity 1 (8 neighbours) or 0 (4 neighbours); -1 for any other
    // connectivity.
    static int NextDirection(int d, char connectivity);

    // Moore boundary following from the first set element in row order (rows top to bottom, columns
    // left to right), stopping when the start is reached again with the same step to the second point.
    // The points are in mask coordinates (offset 0); the start occurs once and the last point is a
    // neighbour of it. One isolated element gives one point, an empty mask an empty list. Only the
    // component of the start is traced. Steps leaving the mask count as unset. True; false (and an
    // empty list) for a connectivity other than 0 or 1.
    bool TraceContour(const TQROIL* mask, char connectivity);
};
