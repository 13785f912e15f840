#pragma once
// The gathering of one analysis into the result record: file, date and time, unit, areas, density,
// counts, porosity, edge share, the digests of the picture file and of the options, the statistics of
// the 22 shape features and the digest of the record's own texts. The main window's GatherResults runs
// it on its record; everything it reads comes in through GatherInputs, so it can run without a window.
//
// Record order: the caller's FillResultGrids makes the prepared entries first (they keep their
// place and only take their texts here); every other entry is appended in the order the gathering adds
// it: "FilePath", "Unit", with units "Area", "ObjectArea", "Density", then per feature in the order of
// the written files the statistic entries the preparation did not make.
#include "settings/Scale.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class TFormOptions;
class TResult;
class TSingleResult;

// The 22 shape features in the order of the feature list (check list, grids, histogram choice, detail
// view): the record's key, the name the written files and the report give it, and the dimension (2 an
// area, 1 a length, 0 none).
struct FeatureKey {
    const char* Key;
    const char* WrittenName;
    int Dimension;
};
inline constexpr std::array<FeatureKey, 22> FeatureTable = {{
    {"Size", "Size", 2},
    {"Perimeter", "Perimeter", 1},
    {"DiamFeretMin", "DiamFeretMin", 1},
    {"DiamFeretMax", "DiamFeretMax", 1},
    {"DiamFeretRatio", "DiamFeretRatio", 0},
    {"Bright", "Brightness", 0},
    {"Form", "FormFactor", 0},
    {"RadiusInnerCircle", "RadiusInnerCircle", 1},
    {"RadiusOuterCircle", "RadiusOuterCircle", 1},
    {"RadiiRatio", "RadiiRatio", 0},
    {"CircleDiameterFromArea", "CircleDiameterFromArea", 1},
    {"CircleDiameterFromPerimeter", "CircleDiameterFromPerimeter", 1},
    {"WadellCircularityShapeRatio", "WadellCircularityShapeRatio", 0},
    {"DegreeOfCircularity", "DegreeOfCircularity", 0},
    {"HortonCompactnessFactor", "HortonCompactnessFactor", 0},
    {"TickelRatio", "TickelRatio", 0},
    {"PentlandProjectionSphericityRatio", "PentlandProjectionSphericityRatio", 0},
    {"ModificationRatio", "ModificationRatio", 0},
    {"ExtentRatio", "ExtentRatio", 0},
    {"ConvexityRatio", "ConvexityRatio", 0},
    {"RugosityCoefficient", "RugosityCoefficient", 0},
    {"Solidity", "Solidity", 0},
}};
// The record's key of a written name ("Bright" for "Brightness"); the name itself when none.
QString FeatureKeyOf(const QString& writtenName);
// The written name of a record key ("Brightness" for "Bright"); the key itself when none.
QString WrittenNameOf(const QString& key);

// The shape features as the record keys name them ("Bright", "Form"), in the order of the written
// files, with their dimension (2 area, 1 length, 0 none).
struct RecordFeature {
    QString Key;
    int Dimension;
};
const std::vector<RecordFeature>& RecordFeatures();

struct GatherInputs {
    QString PicturePath;                    // TFormOptions::PicturePath
    QDateTime Now;                          // taken once by the caller
    ScaleSettings Units;
    const TSingleResult* Results = nullptr; // the analysis object's objects and analysed area
    // Step 1: the caller's FillResultGrids (empties the record and makes the prepared entries).
    std::function<void(TResult&)> FillResultGrids;
    // The digest of the options in force (OptionsDigest in the program).
    std::function<QString()> OptionsDigest;
};

// Steps 1 to 11 of the gathering on the record. Without a TSingleResult only the preparation runs.
void GatherResultRecord(TResult& record, const GatherInputs& in);

// A number and, with units, its unit form: "Area" and "ObjectArea" divided by M², "Density" times M²
// (its sentinel -1 stays -1), any other name divided by M.
void AddScaledResult(TResult& record, const QString& name, double value, const ScaleSettings& units);
// The statistic entries of one feature: nothing unless found; key + "Mean", "SD", "Median", and when
// scaled their "Unit" forms (divided by M² for "Size", else by M; an SD of -1 stays -1).
void AddFeatureStatistics(TResult& record, const QString& key, double mean, double sd, double median, bool scaled,
                          bool found, const ScaleSettings& units);

// The date and time texts of the record: the locale's short date, its long time without a time zone.
QString RecordDateText(const QDateTime& now);
QString RecordTimeText(const QDateTime& now);

// SHA-256 over the texts of all entries in record order except "Date" and "Time", joined without a
// separator and taken as UTF-8.
QString ResultDigest(const TResult& record);
// SHA-256 of the options in force: of the option file on disk when the options are unchanged and the
// file can be read; otherwise of a snapshot of the current options written into a new file of the
// private temporary folder (made exclusively, removed after). Empty when no snapshot could be made.
QString OptionsDigest(TFormOptions& options);
