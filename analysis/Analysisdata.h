#pragma once
// The region type of the analysis: a raster region that adds the angle tables of the Feret
// measurement.
#include "analysis/Pvimagedata.h"

class TAnalysisData : public TPVImageData {
public:
    // Both planes cleared; angle tables null.
    TAnalysisData(int width, int height);
    // Deep copy of the raster region; angle tables null.
    TAnalysisData(const TAnalysisData& other);
    TAnalysisData& operator=(const TAnalysisData&) = delete;
    ~TAnalysisData() override;

    // The cos and sin tables of the Feret angles: not owned outside one call, null otherwise.
    double* CosTable = nullptr;
    double* SinTable = nullptr;
};
