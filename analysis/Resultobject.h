#pragma once
// TResultObject: the record of one found object: its region, its status flags and its 22 shape
// features. The analysis fills and measures it; the detail view changes its statuses and adds
// objects by hand.
#include "analysis/Analysisdata.h"

#include <memory>

// Object statuses.
namespace ResultObjectStatus {
enum : signed char {
    FormFactorExcluded = 2,   // excluded by the analysis for its form factor
    AutoIncluded = 4,         // included by the analysis
    New = 5,                  // not yet classified
    SizeExcluded = 6,         // excluded by the analysis for its size
    ManualExcluded = 8,       // excluded by hand
    ManualIncluded = 9,       // included by hand, or added by the user (then AnalysisStatus is 9 too)
    Restore = 10,             // request only: return to AnalysisStatus (never stored in Status)
    BrightnessExcluded = 12,  // excluded by the analysis for its brightness
    Information = 13,         // pending only: selected for information in the detail view
};
}

class TResultObject {
public:
    TResultObject();
    ~TResultObject();
    TResultObject(const TResultObject&) = delete;
    TResultObject& operator=(const TResultObject&) = delete;

    // Status 4 or 9.
    bool IsIncluded() const { return Status == 4 || Status == 9; }
    // Added by the user (AnalysisStatus 9): never measured.
    bool IsUserAdded() const { return AnalysisStatus == 9; }
    // RadiusOuterCircle := the radius of the circle fitted around the region's contour + 0.5.
    void ComputeRadiusOuterCircle();

    bool Changed = false;   // the detail view changed the pending status
    bool AtEdge = false;    // the object touches the edge of the analysed region
    std::unique_ptr<TAnalysisData> Region;   // the object's pixels
    signed char Status = 5;
    signed char AnalysisStatus = -1;   // -1 before the analysis ends; 9 for an object the user added
    signed char PendingStatus = 5;     // the status shown and edited while the detail view is open
    double Size = -1.0;                // area in pixels
    float FormFactor = -1.0f;
    float Brightness = -1.0f;          // mean grey; -1.0 when the region has no mask pixel
    float X = -1.0f;                   // centre in picture coordinates
    float Y = -1.0f;
    // The features the analysis measures; -1.0 until then (an object added by hand keeps them unset,
    // and every reader skips it).
    double DiamFeretMin = -1.0;
    double DiamFeretMax = -1.0;
    double DiamFeretRatio = -1.0;
    double Perimeter = -1.0;
    double RadiusOuterCircle = -1.0;
    double RadiusInnerCircle = -1.0;
    double RadiiRatio = -1.0;
    double CircleDiameterFromArea = -1.0;
    double CircleDiameterFromPerimeter = -1.0;
    double WadellCircularityShapeRatio = -1.0;
    double DegreeOfCircularity = -1.0;
    double HortonCompactnessFactor = -1.0;
    double TickelRatio = -1.0;
    double PentlandProjectionSphericityRatio = -1.0;
    double ModificationRatio = -1.0;
    double ExtentRatio = -1.0;
    double ConvexityRatio = -1.0;
    double RugosityCoefficient = -1.0;
    double Solidity = -1.0;
};
