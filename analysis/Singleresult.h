#pragma once
// TSingleResult: the object records of one picture with the analysed area. It answers what the result
// record, the grids, the histogram and the test analysis ask about them: counts by status, density,
// object area, the share of objects at the edge, and per shape feature the minimum and maximum and
// the mean, sample standard deviation and median over the included, measured objects (Status 4 or 9,
// not added by the user). It also writes the per-object detail file: one row per included object, as
// a text line or a workbook row.
#include "analysis/Resultobject.h"

#include <QString>
#include <memory>
#include <vector>

class ProgressBar;
class TResult;
class QDateTime;

// The date and time of the detail file: the locale's short date with a four-digit year, and the long
// time without a time zone unless the time is midnight.
QString DateTimeText(const QDateTime& when);

// The value of one shape feature of a record (float fields widened to double).
using FeatureValue = double (*)(const TResultObject&);

// One shape feature as the written files name it, and its value.
struct ResultFeature {
    const char* Name;
    FeatureValue Value;
    int Dimension;   // 2 an area, 1 a length, 0 no unit
};
// The 22 features in the order of the written files ("Brightness" and "FormFactor" sixth and seventh,
// "RugosityCoefficient" before "ConvexityRatio").
const std::vector<ResultFeature>& WrittenFeatures();

// Mean and sample standard deviation of values[0 .. n-1]: false and nothing written for n < 1;
// sd -1.0 for n = 1.
bool MeanAndDeviation(const double* values, int n, double* mean, double* sd);
// Median of values[0 .. n-1], sorting them ascending in place; n <= 0 shows
// "Internal error calculating median (GetMedian(double *Scores, int Count))" and gives 0.0.
double GetMedian(double* values, int n);

class TSingleResult {
public:
    TSingleResult();
    ~TSingleResult();
    TSingleResult(const TSingleResult&) = delete;
    TSingleResult& operator=(const TSingleResult&) = delete;

    std::vector<std::unique_ptr<TResultObject>> ResultObjects;
    int AnalysedArea = 0;   // pixels of the analysed region

    // A new record owning the object: the object's boundary is computed, its mean grey gives
    // Brightness (-1.0 when it has no mask pixel), Status := status; appended and returned.
    TResultObject* AddResultObject(std::unique_ptr<TAnalysisData> object, signed char status);
    // AnalysisStatus := Status for every record.
    void StoreAnalysisStatus();

    int GetIncludedCount() const;     // Status 4 or 9
    int GetManualInclCount() const;   // Status 9
    int GetManualExclCount() const;   // Status 8
    // Included count / AnalysedArea; -1.0 when AnalysedArea is not positive.
    double GetDensity() const;
    // Sum of Size over the included records not added by the user.
    double GetObjectArea() const;
    // (100 * included records at the edge, an integer) / included count, divided as doubles;
    // 0 when nothing is included.
    double GetEdgePercent() const;

    // Over the included records not added by the user: min starts at 1e37 and max at -1e37; true
    // when any record was used.
    bool GetMinMax(FeatureValue value, double* min, double* max) const;
    // The values of the same records, in list order: median by GetMedian (sorting them), then mean
    // and deviation of the sorted values. False and nothing written without values.
    bool GetStatistics(FeatureValue value, double* mean, double* sd, double* median) const;

    bool GetMinMaxSize(double* min, double* max) const;
    bool GetStatisticsSize(double* mean, double* sd, double* median) const;
    bool GetMinMaxPerimeter(double* min, double* max) const;
    bool GetStatisticsPerimeter(double* mean, double* sd, double* median) const;
    bool GetMinMaxDiamFeretMin(double* min, double* max) const;
    bool GetStatisticsDiamFeretMin(double* mean, double* sd, double* median) const;
    bool GetMinMaxDiamFeretMax(double* min, double* max) const;
    bool GetStatisticsDiamFeretMax(double* mean, double* sd, double* median) const;
    bool GetMinMaxDiamFeretRatio(double* min, double* max) const;
    bool GetStatisticsDiamFeretRatio(double* mean, double* sd, double* median) const;
    bool GetMinMaxBrightness(double* min, double* max) const;
    bool GetStatisticsBrightness(double* mean, double* sd, double* median) const;
    bool GetMinMaxFormFactor(double* min, double* max) const;
    bool GetStatisticsFormFactor(double* mean, double* sd, double* median) const;
    bool GetMinMaxRadiusInnerCircle(double* min, double* max) const;
    bool GetStatisticsRadiusInnerCircle(double* mean, double* sd, double* median) const;
    bool GetMinMaxRadiusOuterCircle(double* min, double* max) const;
    bool GetStatisticsRadiusOuterCircle(double* mean, double* sd, double* median) const;
    bool GetMinMaxRadiiRatio(double* min, double* max) const;
    bool GetStatisticsRadiiRatio(double* mean, double* sd, double* median) const;
    bool GetMinMaxCircleDiameterFromArea(double* min, double* max) const;
    bool GetStatisticsCircleDiameterFromArea(double* mean, double* sd, double* median) const;
    bool GetMinMaxCircleDiameterFromPerimeter(double* min, double* max) const;
    bool GetStatisticsCircleDiameterFromPerimeter(double* mean, double* sd, double* median) const;
    bool GetMinMaxWadellCircularityShapeRatio(double* min, double* max) const;
    bool GetStatisticsWadellCircularityShapeRatio(double* mean, double* sd, double* median) const;
    bool GetMinMaxDegreeOfCircularity(double* min, double* max) const;
    bool GetStatisticsDegreeOfCircularity(double* mean, double* sd, double* median) const;
    bool GetMinMaxHortonCompactnessFactor(double* min, double* max) const;
    bool GetStatisticsHortonCompactnessFactor(double* mean, double* sd, double* median) const;
    bool GetMinMaxTickelRatio(double* min, double* max) const;
    bool GetStatisticsTickelRatio(double* mean, double* sd, double* median) const;
    bool GetMinMaxPentlandProjectionSphericityRatio(double* min, double* max) const;
    bool GetStatisticsPentlandProjectionSphericityRatio(double* mean, double* sd, double* median) const;
    bool GetMinMaxModificationRatio(double* min, double* max) const;
    bool GetStatisticsModificationRatio(double* mean, double* sd, double* median) const;
    bool GetMinMaxExtentRatio(double* min, double* max) const;
    bool GetStatisticsExtentRatio(double* mean, double* sd, double* median) const;
    bool GetMinMaxConvexityRatio(double* min, double* max) const;
    bool GetStatisticsConvexityRatio(double* mean, double* sd, double* median) const;
    bool GetMinMaxRugosityCoefficient(double* min, double* max) const;
    bool GetStatisticsRugosityCoefficient(double* mean, double* sd, double* median) const;
    bool GetMinMaxSolidity(double* min, double* max) const;
    bool GetStatisticsSolidity(double* mean, double* sd, double* median) const;

    // The detail file: one row per included record, in list order, with the columns "DateTime" (the
    // time of the export), "FileName" and "FilePath" (the picture's name and its folder with the
    // trailing "/"), "Status" ("Auto" for 4, "ManualIncl" for 9), "X", "Y", "Unit" ("px", or with
    // the options' CheckBoxUseUnit characters 7 and 8 of ComboBoxMeasureUnit's item), "Measure" (the
    // options' Measure), then the 22 features of WrittenFeatures(); with units, areas are divided by
    // Measure squared and lengths by Measure. An object added by the user gets its Size, Brightness
    // and FormFactor as they are and empty texts for the features it never had.
    // Text rows are appended to fileName (a header line when it is new); with workbook, rows go into
    // the workbook fileName unless the options mark the workbook as unavailable (RadioGroupSaveKind's
    // dynamic property "Tag" is -1). The first failure ends the export and shows LSaveResult with
    // fileName once. The bar (may be null) counts the records. True when every row was written.
    bool ExportSingleResults(const QString& picturePath, const QString& fileName, bool workbook, ProgressBar* bar);
    // The rows of the detail file as ExportSingleResults writes them, through result: text rows are
    // appended to the file, workbook rows go into result's open workbook, which is neither saved nor
    // closed (the caller saves it with CloseExcel, or drops it with DiscardExcel). No message; false
    // at the first failure (result.LastError says why for a workbook).
    bool WriteSingleResults(TResult& result, const QString& picturePath, const QString& fileName, bool workbook,
                            ProgressBar* bar);
};
