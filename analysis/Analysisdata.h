#pragma once
// The region type of the analysis: a raster region that adds the angle tables of the Feret
// measurement.
#include "analysis/Pvimagedata.h"

#include <array>

// The analysis region of the options as ClearAnalysisRegion reads them: the four margins (left,
// right, up, down) and the inclusion circle.
struct TAnalysisRegion {
    std::array<int, 4> margins{};
    float centerX = 0.0f, centerY = 0.0f, radius = 0.0f;
    bool operator==(const TAnalysisRegion&) const = default;
    // The region of FormOptions (all zero without options).
    static TAnalysisRegion FromOptions();
};

class TAnalysisData : public TPVImageData {
public:
    // Both planes cleared; angle tables null.
    TAnalysisData(int width, int height);
    // Deep copy of the raster region; angle tables null.
    TAnalysisData(const TAnalysisData& other);
    TAnalysisData& operator=(const TAnalysisData&) = delete;
    ~TAnalysisData() override;

    // Clears the mask outside the analysis region of the options (a picture-size plane): the four
    // margins (each at most the plane's size), then every pixel farther than CircleRadius from
    // (CircleCenterX, CircleCenterY) (a pixel on the circle stays); then ComputeBoundary.
    void ClearAnalysisRegion();
    // Fills the holes of the objects of the mask: the outermost frame is cleared first (object pixels
    // there are lost); then every pixel that is not 8-connected background reachable from the frame
    // becomes 1, the rest 0.
    void FillHoles();

    // CosTable[i] := cos(i s) and SinTable[i] := sin(i s) for i = 0 .. n - 1, s a quarter turn / n
    // (earlier tables are freed first).
    void BuildAngleTables(int n);
    // Feret widths of the Boundary points over n angles of a quarter turn, each angle giving two
    // perpendicular widths 1 + max - min of the projections: the smallest into min, the largest into
    // max, min / max into ratio (when max > 0). Without boundary points min, max and ratio stay 1e39,
    // -1e39 and -1e39. The angle tables exist only during the call. Always true.
    bool FeretDiameters(int n, double* min, double* max, double* ratio);

    // The cos and sin tables of the Feret angles: made by BuildAngleTables, freed by FeretDiameters
    // (and by the destructor when still there); null otherwise.
    double* CosTable = nullptr;
    double* SinTable = nullptr;
};
