#pragma once
// A segment in single-precision floats, with the offset of the region it belongs to.

class TLinie {
public:
    TLinie() = default;
    TLinie(float x1, float y1, float x2, float y2);
    TLinie(const TLinie& other) = default;
    TLinie& operator=(const TLinie& other) = default;

    // The point at distance t from (X1, Y1) towards (X2, Y2). False when the segment has no length,
    // and with within also when t is 0 or beyond the segment's end.
    bool PointAlongLine(float t, float* x, float* y, bool within) const;

    float X1 = 0.0f;
    float Y1 = 0.0f;
    float X2 = 0.0f;
    float Y2 = 0.0f;
    float OffsetX = 0.0f;
    float OffsetY = 0.0f;
};
