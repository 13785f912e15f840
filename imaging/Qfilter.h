#pragma once
// A square integer kernel with a quantised principal direction.
//
// Kernel is a Size x Size int plane, element (x, y) = Kernel[x][y]. Direction, once computed, holds
// two opposite unit steps (x, y) and (-x, -y) giving the kernel's direction.
#include "imaging/Qlistpoint.h"
#include "imaging/Qplane.h"

#include <memory>

class TQFilter {
public:
    int Id = 0;                                // process-wide running number: 0 for the first kernel
    int Size = 0;                              // the kernel is Size x Size
    TQPlane<int> Kernel;                       // [x][y], 0 after construction
    std::unique_ptr<TQListPoint> Direction;    // null until ComputeDirection

    explicit TQFilter(int size);               // next Id, all elements 0, no direction
    TQFilter(const TQFilter& source);          // next Id (not the source's), deep copies
    TQFilter& operator=(const TQFilter&) = delete;
    virtual ~TQFilter();

    // Quarter turns: for (angle + 360) mod 360 = 90 element (x, y) moves to (y, Size - 1 - x), for
    // 270 to (Size - 1 - y, x); other angles change nothing.
    void Rotate90or270(int angle);
    // (x, y) moves to (Size - 1 - x, Size - 1 - y).
    void Rotate180();
    // (x, y) moves to (x, Size - 1 - y): the rows reversed.
    void Mirror();
    // Same size and every element equal.
    bool Equal(const TQFilter* other) const;
    // Same size and every element the negative of the other's.
    bool EqualNegated(const TQFilter* other) const;
    // Same size and Equal or EqualNegated.
    bool Equivalent(const TQFilter* other) const;
    // Replaces Direction: the principal axis of the positive cells, turned by +90 degrees and folded
    // into [0, pi], quantised to the nearest of the four step pairs (0 and pi/4 .. 3pi/4 sectors
    // bounded at pi/8 + k pi/4). A kernel without a positive cell gets an empty list.
    void ComputeDirection();

    // The number the next kernel made will get.
    static int NextId();

private:
    static int s_nextId;
};
