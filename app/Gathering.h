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
#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

class TFormOptions;
class TResult;
class TSingleResult;

// The scale settings every consumer of a scale shares. With units means that the options ask for units
// and the scale (pixels per unit) is above 0; a scale of 0 or below counts as no units, so nothing is
// ever divided by it.
struct ScaleSettings {
    bool UseUnit = false;   // CheckBoxUseUnit
    double Measure = 1.0;   // TFormOptions::Measure, pixels per unit
    QString UnitEntry;      // the selected item of ComboBoxMeasureUnit ("Pixel/mm")

    static ScaleSettings FromOptions(const TFormOptions& options);
    bool WithUnits() const { return UseUnit && Measure > 0; }
    // The scale to divide by: Measure with units, else 1.
    double Scale() const { return WithUnits() ? Measure : 1.0; }
    // Characters 7 and 8 of the unit entry with units ("mm" from "Pixel/mm"), else "px".
    QString ShortUnit() const;
};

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
