#include "analysis/Analysisdata.h"

TAnalysisData::TAnalysisData(int width, int height) : TPVImageData(width, height) {}

TAnalysisData::TAnalysisData(const TAnalysisData& other) : TPVImageData(other) {}

TAnalysisData::~TAnalysisData() = default;
