/*
 * Answers statistics over one picture's object records and writes them out per object. Records
 * enter through AddResultObject and are owned by ResultObjects. StoreAnalysisStatus copies each
 * Status into AnalysisStatus, and from then on a record whose AnalysisStatus is 9 counts as added
 * by the user. The counts, density and edge share read Status alone, while the object area and
 * every per-feature minimum, maximum, mean, deviation and median also skip the user-added records.
 * ExportSingleResults wraps WriteSingleResults, which fills one TResult row per included record
 * and saves it as a text line or a workbook row, then closes the workbook and reports the first
 * failure once.
 */
#include "analysis/Singleresult.h"

#include "analysis/Excelole.h"
#include "analysis/Result.h"
#include "platform/Dialogs.h"
#include "platform/Services.h"
#include "platform/Widgets.h"
#include "settings/Language.h"
#include "settings/Options.h"
#include "settings/Scale.h"
#include "settings/Vxutil_core.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLocale>

#include <cmath>

// Built once, on the first call, as a function-local static and returned by reference. Each
// entry's Dimension decides in WriteSingleResults whether the value is divided by Measure squared
// (2), by Measure (1) or left alone (0). The order here is the column order of every written row.
const std::vector<ResultFeature>& WrittenFeatures()
{
    // Each lambda captures nothing, so it converts to the plain FeatureValue function pointer the
    // struct holds; the float fields Brightness and FormFactor are widened here.
    static const std::vector<ResultFeature> features = {
        {"Size", [](const TResultObject& o) { return static_cast<double>(o.Size); }, 2},
        {"Perimeter", [](const TResultObject& o) { return static_cast<double>(o.Perimeter); }, 1},
        {"DiamFeretMin", [](const TResultObject& o) { return static_cast<double>(o.DiamFeretMin); }, 1},
        {"DiamFeretMax", [](const TResultObject& o) { return static_cast<double>(o.DiamFeretMax); }, 1},
        {"DiamFeretRatio", [](const TResultObject& o) { return static_cast<double>(o.DiamFeretRatio); }, 0},
        {"Brightness", [](const TResultObject& o) { return static_cast<double>(o.Brightness); }, 0},
        {"FormFactor", [](const TResultObject& o) { return static_cast<double>(o.FormFactor); }, 0},
        {"RadiusInnerCircle", [](const TResultObject& o) { return static_cast<double>(o.RadiusInnerCircle); }, 1},
        {"RadiusOuterCircle", [](const TResultObject& o) { return static_cast<double>(o.RadiusOuterCircle); }, 1},
        {"RadiiRatio", [](const TResultObject& o) { return static_cast<double>(o.RadiiRatio); }, 0},
        {"CircleDiameterFromArea", [](const TResultObject& o) { return static_cast<double>(o.CircleDiameterFromArea); }, 1},
        {"CircleDiameterFromPerimeter", [](const TResultObject& o) { return static_cast<double>(o.CircleDiameterFromPerimeter); }, 1},
        {"WadellCircularityShapeRatio", [](const TResultObject& o) { return static_cast<double>(o.WadellCircularityShapeRatio); }, 0},
        {"DegreeOfCircularity", [](const TResultObject& o) { return static_cast<double>(o.DegreeOfCircularity); }, 0},
        {"HortonCompactnessFactor", [](const TResultObject& o) { return static_cast<double>(o.HortonCompactnessFactor); }, 0},
        {"TickelRatio", [](const TResultObject& o) { return static_cast<double>(o.TickelRatio); }, 0},
        {"PentlandProjectionSphericityRatio", [](const TResultObject& o) { return static_cast<double>(o.PentlandProjectionSphericityRatio); }, 0},
        {"ModificationRatio", [](const TResultObject& o) { return static_cast<double>(o.ModificationRatio); }, 0},
        {"ExtentRatio", [](const TResultObject& o) { return static_cast<double>(o.ExtentRatio); }, 0},
        {"RugosityCoefficient", [](const TResultObject& o) { return static_cast<double>(o.RugosityCoefficient); }, 0},
        {"ConvexityRatio", [](const TResultObject& o) { return static_cast<double>(o.ConvexityRatio); }, 0},
        {"Solidity", [](const TResultObject& o) { return static_cast<double>(o.Solidity); }, 0},
    };
    return features;
}

// Makes two passes: first the mean, then the squared distances from it, divided by n - 1 for the
// sample deviation. Example: 2, 4 and 6 give mean 4 and squares 4 + 0 + 4 = 8; 8 / 2 = 4, so sd =
// 2.
bool MeanAndDeviation(const double* values, int n, double* mean, double* sd)
{
    if (n < 1)
        return false;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += values[i];
    const double m = sum / n;
    *mean = m;
    // With one value, n - 1 would be zero, so the deviation is marked -1.0 instead of being
    // divided.
    if (n == 1) {
        *sd = -1.0;
        return true;
    }
    double squares = 0.0;
    for (int i = 0; i < n; ++i)
        squares += (values[i] - m) * (values[i] - m);
    *sd = std::sqrt(squares / (n - 1));
    return true;
}

namespace {

// Quicksort with the middle element as pivot, ascending; the scans are kept inside the range so that
// values that do not compare (NaN) cannot run them past its ends.
void QuickSort(double* a, int left, int right)
{
    // Example: 3, 1, 2 takes pivot 1. i stops at 0 and j walks down to 1, and the swap gives 1, 3,
    // 2 and ends the pass with i = 1, j = 0. The left part is empty, so the loop goes on with 3, 2
    // alone and sorts it, giving 1, 2, 3.
    while (left < right) {
        int i = left;
        int j = right;
        // left + (right - left) / 2 picks the middle without forming left + right, which could
        // overflow for very large indices.
        const double pivot = a[left + (right - left) / 2];
        do {
            while (i < right && a[i] < pivot)
                ++i;
            while (j > left && a[j] > pivot)
                --j;
            // Elements equal to the pivot stop both scans and are swapped too, which keeps the two
            // parts balanced when many values are equal.
            if (i <= j) {
                const double t = a[i];
                a[i] = a[j];
                a[j] = t;
                ++i;
                --j;
            }
        } while (i <= j);
        // The smaller part recursively, the larger one in the loop: the depth stays logarithmic.
        if (j - left < right - i) {
            // A part of one element needs no call.
            if (left < j)
                QuickSort(a, left, j);
            left = i;
        } else {
            if (i < right)
                QuickSort(a, i, right);
            right = j;
        }
    }
}

// Status 4 (included by the analysis) or 9 (included by hand); every other status, pending ones
// included, counts as not included.
bool IsIncluded(const TResultObject& o)
{
    return o.Status == 4 || o.Status == 9;
}

// Included and measured: the records every feature statistic reads.
bool IsMeasuredIncluded(const TResultObject& o)
{
    // AnalysisStatus is 9 for records the user added, and also for any record that had Status 9
    // when StoreAnalysisStatus ran; their shape features count as never measured, so feature
    // statistics skip them.
    return IsIncluded(o) && o.AnalysisStatus != 9;
}

}  // namespace

// The date and the time are formatted separately, each with the conventions of DateLocale, and
// joined by one space.
QString DateTimeText(const QDateTime& when)
{
    const QLocale locale = DateLocale();
    // The locale's short date with its year widened to four digits ("dd.MM.yy" -> "dd.MM.yyyy").
    QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    // Static, so the pattern is built once. It replaces every run of y's, so "yy", "yyyy" and a
    // lone "y" all become "yyyy".
    static const QRegularExpression year(QStringLiteral("y+"));
    dateFormat.replace(year, QStringLiteral("yyyy"));
    QString text = locale.toString(when.date(), dateFormat);
    // At exactly midnight the time is left out, so a value with no time of day writes the date
    // alone.
    if (when.time() != QTime(0, 0))
        text += u' ' + locale.toString(when.time(), LongTimeFormat(locale));
    return text;
}

namespace {

// The program's message, with below it what the workbook connection knows of the cause.
void ShowSaveResult(const QString& fileName, const QString& cause)
{
    Dialogs::ShowMessage(LanguageText(&TFormLanguage::LSaveResult, {fileName}, cause));
}

}  // namespace

// Sorts the caller's array in place, so the caller must pass values it may reorder; GetStatistics
// passes its own copy.
double GetMedian(double* values, int n)
{
    if (n <= 0) {
        Dialogs::ShowMessage(QStringLiteral("Internal error calculating median (GetMedian(double *Scores, int Count))"));
        return 0.0;
    }
    // A single value needs no sorting.
    if (n == 1)
        return values[0];
    QuickSort(values, 0, n - 1);
    // An odd n takes the middle element, an even n the mean of the two middle ones. Example:
    // sorted 1, 2, 3, 4 gives (2 + 3) * 0.5 = 2.5, and 1, 2, 3 gives 2.
    if (n % 2 == 1)
        return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

TSingleResult::TSingleResult() = default;

TSingleResult::~TSingleResult() = default;

// A null object is accepted: the record then has no region and keeps Brightness -1.0. The returned
// pointer stays valid as the vector grows, since the vector moves only the owning pointers and
// never the records.
TResultObject* TSingleResult::AddResultObject(std::unique_ptr<TAnalysisData> object, signed char status)
{
    auto record = std::make_unique<TResultObject>();
    if (object) {
        object->ComputeBoundary();
        double grey = -1.0;
        // grey is read only when ComputeMeanGrey returns true; otherwise Brightness is -1.0
        // whatever grey holds.
        record->Brightness = object->ComputeMeanGrey(&grey) ? static_cast<float>(grey) : -1.0f;
    }
    record->Region = std::move(object);
    // Status is set after the measurements, and AnalysisStatus stays -1 until StoreAnalysisStatus
    // runs.
    record->Status = status;
    ResultObjects.push_back(std::move(record));
    return ResultObjects.back().get();
}

// Call this once the analysis has set every Status. Any record with Status 9 at that moment gets
// AnalysisStatus 9 and is from then on treated as added by the user, so every feature statistic
// and the object area skip it.
void TSingleResult::StoreAnalysisStatus()
{
    for (auto& o : ResultObjects)
        o->AnalysisStatus = o->Status;
}

// Counts user-added records too, unlike the feature statistics and GetObjectArea.
int TSingleResult::GetIncludedCount() const
{
    int n = 0;
    for (const auto& o : ResultObjects)
        n += IsIncluded(*o) ? 1 : 0;
    return n;
}

int TSingleResult::GetManualInclCount() const
{
    int n = 0;
    for (const auto& o : ResultObjects)
        n += o->Status == 9 ? 1 : 0;
    return n;
}

int TSingleResult::GetManualExclCount() const
{
    int n = 0;
    for (const auto& o : ResultObjects)
        n += o->Status == 8 ? 1 : 0;
    return n;
}

// Example: 50 included objects in 10000 analysed pixels give 0.005 objects per pixel.
double TSingleResult::GetDensity() const
{
    if (AnalysedArea <= 0)
        return -1.0;
    return static_cast<double>(GetIncludedCount()) / AnalysedArea;
}

// Records added by the user are left out even when they are included, so the sum holds only sizes
// the analysis measured.
double TSingleResult::GetObjectArea() const
{
    double sum = 0.0;
    for (const auto& o : ResultObjects)
        if (IsMeasuredIncluded(*o))
            sum += o->Size;
    return sum;
}

// Both counts include user-added records. Example: 3 of 8 included records at the edge give 300 /
// 8 = 37.5.
double TSingleResult::GetEdgePercent() const
{
    const int included = GetIncludedCount();
    if (included == 0)
        return 0.0;
    // The count is long long, so 100 * atEdge is formed in 64 bits before the division.
    long long atEdge = 0;
    for (const auto& o : ResultObjects)
        if (IsIncluded(*o) && o->AtEdge)
            ++atEdge;
    return static_cast<double>(100 * atEdge) / included;
}

// When no record is used, min and max stay at 1e37 and -1e37, and the false result tells the
// caller to ignore them.
bool TSingleResult::GetMinMax(FeatureValue value, double* min, double* max) const
{
    *min = 1e37;
    *max = -1e37;
    bool any = false;
    for (const auto& o : ResultObjects) {
        if (!IsMeasuredIncluded(*o))
            continue;
        // value is one of the captureless lambdas of the typed wrappers below, or the Value of a
        // WrittenFeatures entry.
        const double v = value(*o);
        if (v < *min)
            *min = v;
        if (v > *max)
            *max = v;
        any = true;
    }
    return any;
}

bool TSingleResult::GetStatistics(FeatureValue value, double* mean, double* sd, double* median) const
{
    // values is a local copy, so the sort inside GetMedian reorders it and never the records.
    std::vector<double> values;
    for (const auto& o : ResultObjects)
        if (IsMeasuredIncluded(*o))
            values.push_back(value(*o));
    if (values.empty())
        return false;
    const int n = static_cast<int>(values.size());
    *median = GetMedian(values.data(), n);
    return MeanAndDeviation(values.data(), n, mean, sd);
}

// Each typed pair below passes a captureless lambda that reads one field to GetMinMax or
// GetStatistics. A new feature needs its own pair here, and an entry in WrittenFeatures if it is
// to be written.
bool TSingleResult::GetMinMaxSize(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.Size); }, min, max);
}
bool TSingleResult::GetStatisticsSize(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.Size); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxPerimeter(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.Perimeter); }, min, max);
}
bool TSingleResult::GetStatisticsPerimeter(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.Perimeter); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxDiamFeretMin(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.DiamFeretMin); }, min, max);
}
bool TSingleResult::GetStatisticsDiamFeretMin(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.DiamFeretMin); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxDiamFeretMax(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.DiamFeretMax); }, min, max);
}
bool TSingleResult::GetStatisticsDiamFeretMax(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.DiamFeretMax); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxDiamFeretRatio(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.DiamFeretRatio); }, min, max);
}
bool TSingleResult::GetStatisticsDiamFeretRatio(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.DiamFeretRatio); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxBrightness(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.Brightness); }, min, max);
}
bool TSingleResult::GetStatisticsBrightness(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.Brightness); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxFormFactor(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.FormFactor); }, min, max);
}
bool TSingleResult::GetStatisticsFormFactor(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.FormFactor); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxRadiusInnerCircle(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.RadiusInnerCircle); }, min, max);
}
bool TSingleResult::GetStatisticsRadiusInnerCircle(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.RadiusInnerCircle); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxRadiusOuterCircle(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.RadiusOuterCircle); }, min, max);
}
bool TSingleResult::GetStatisticsRadiusOuterCircle(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.RadiusOuterCircle); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxRadiiRatio(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.RadiiRatio); }, min, max);
}
bool TSingleResult::GetStatisticsRadiiRatio(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.RadiiRatio); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxCircleDiameterFromArea(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.CircleDiameterFromArea); }, min, max);
}
bool TSingleResult::GetStatisticsCircleDiameterFromArea(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.CircleDiameterFromArea); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxCircleDiameterFromPerimeter(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.CircleDiameterFromPerimeter); }, min, max);
}
bool TSingleResult::GetStatisticsCircleDiameterFromPerimeter(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.CircleDiameterFromPerimeter); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxWadellCircularityShapeRatio(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.WadellCircularityShapeRatio); }, min, max);
}
bool TSingleResult::GetStatisticsWadellCircularityShapeRatio(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.WadellCircularityShapeRatio); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxDegreeOfCircularity(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.DegreeOfCircularity); }, min, max);
}
bool TSingleResult::GetStatisticsDegreeOfCircularity(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.DegreeOfCircularity); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxHortonCompactnessFactor(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.HortonCompactnessFactor); }, min, max);
}
bool TSingleResult::GetStatisticsHortonCompactnessFactor(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.HortonCompactnessFactor); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxTickelRatio(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.TickelRatio); }, min, max);
}
bool TSingleResult::GetStatisticsTickelRatio(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.TickelRatio); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxPentlandProjectionSphericityRatio(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.PentlandProjectionSphericityRatio); }, min, max);
}
bool TSingleResult::GetStatisticsPentlandProjectionSphericityRatio(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.PentlandProjectionSphericityRatio); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxModificationRatio(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.ModificationRatio); }, min, max);
}
bool TSingleResult::GetStatisticsModificationRatio(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.ModificationRatio); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxExtentRatio(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.ExtentRatio); }, min, max);
}
bool TSingleResult::GetStatisticsExtentRatio(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.ExtentRatio); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxConvexityRatio(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.ConvexityRatio); }, min, max);
}
bool TSingleResult::GetStatisticsConvexityRatio(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.ConvexityRatio); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxRugosityCoefficient(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.RugosityCoefficient); }, min, max);
}
bool TSingleResult::GetStatisticsRugosityCoefficient(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.RugosityCoefficient); }, mean, sd, median);
}
bool TSingleResult::GetMinMaxSolidity(double* min, double* max) const
{
    return GetMinMax([](const TResultObject& o) { return static_cast<double>(o.Solidity); }, min, max);
}
bool TSingleResult::GetStatisticsSolidity(double* mean, double* sd, double* median) const
{
    return GetStatistics([](const TResultObject& o) { return static_cast<double>(o.Solidity); }, mean, sd, median);
}

// Rows are written one at a time. result is cleared before each record, filled with that record's
// columns and saved before the next record, so it never holds more than one row.
bool TSingleResult::WriteSingleResults(TResult& result, const QString& picturePath, const QString& fileName,
                                       bool workbook, ProgressBar* bar)
{
    // Taken once, so every row of this export carries the same time.
    const QString dateTime = DateTimeText(QDateTime::currentDateTime());
    if (bar)
        bar->setMaximum(static_cast<int>(ResultObjects.size()));

    // Without a "/", lastIndexOf gives -1, so the whole path becomes the name and the folder is
    // empty. Example: "C:/pics/a.tif" gives "a.tif" and "C:/pics/".
    const qsizetype slash = picturePath.lastIndexOf(u'/');
    const QString pictureName = picturePath.mid(slash + 1);
    const QString pictureFolder = picturePath.left(slash + 1);

    // A scale that is not above 0 counts as no units.
    const ScaleSettings scale = ScaleSettings::FromOptions(FormOptions);
    const bool units = scale.WithUnits();
    const QString unit = scale.ShortUnit();
    // Without options, Measure is -1.0, and that value is what the Measure column gets.
    const double measure = FormOptions ? FormOptions->Measure : -1.0;
    // Computed once, before the loop. When it is true, workbook rows are neither saved nor counted
    // as failures.
    const bool workbookUnavailable = FormOptions && FormOptions->RadioGroupSaveKind
        && FormOptions->RadioGroupSaveKind->property("Tag").toInt() == -1;

    bool failed = false;
    // The loop stops after the first failed save, and later records stay unwritten.
    for (std::size_t i = 0; i < ResultObjects.size() && !failed; ++i) {
        if (bar)
            bar->setPosition(static_cast<int>(i) + 1);
        // The three leading columns are added before the status check; for a record that is
        // skipped, the next Clear drops them unsaved.
        result.Clear();
        result.AddString(QStringLiteral("DateTime"), dateTime);
        result.AddString(QStringLiteral("FileName"), pictureName);
        result.AddString(QStringLiteral("FilePath"), pictureFolder);

        const TResultObject& o = *ResultObjects[i];
        if (!IsIncluded(o))
            continue;
        // Only statuses 4 and 9 reach this line, so any status other than 4 is written as
        // "ManualIncl".
        result.AddString(QStringLiteral("Status"), o.Status == 4 ? QStringLiteral("Auto") : QStringLiteral("ManualIncl"));
        result.AddDouble(QStringLiteral("X"), o.X);
        result.AddDouble(QStringLiteral("Y"), o.Y);
        result.AddString(QStringLiteral("Unit"), unit);
        result.AddDouble(QStringLiteral("Measure"), measure);
        // Every feature adds one column, even an empty one, so all rows have the same columns in
        // the same order.
        for (const ResultFeature& f : WrittenFeatures()) {
            const QString name = QString::fromLatin1(f.Name);
            // An object added by hand was never measured: only its size, form factor and brightness
            // were ever set.
            if (o.IsUserAdded() && name != u"Size" && name != u"FormFactor" && name != u"Brightness") {
                // An empty text keeps the column in place instead of writing the -1.0 that the
                // unmeasured field holds.
                result.AddString(name, QString());
                continue;
            }
            // What was set for an object added by hand is written as it is.
            double v = f.Value(o);
            // Example with Measure 2.0: Size 100 becomes 100 / 4 = 25, Perimeter 40 becomes 20,
            // and ratios keep their values.
            if (units && !o.IsUserAdded()) {
                if (f.Dimension == 2)
                    v = v / (measure * measure);
                else if (f.Dimension == 1)
                    v = v / measure;
            }
            result.AddDouble(name, v);
        }

        // SaveToFileAsText alone decides whether a text row failed.
        if (!workbook) {
            failed = !result.SaveToFileAsText(fileName);
        } else if (!workbookUnavailable) {
            int status = 0;
            failed = !result.SaveToFileAsExcel(fileName, &status);
        }
    }
    return !failed;
}

// One TExcelOLE::Quiet lives for the whole export, including the call to CloseExcel.
bool TSingleResult::ExportSingleResults(const QString& picturePath, const QString& fileName, bool workbook,
                                        ProgressBar* bar)
{
    // The first failure ends the export with one box.
    TExcelOLE::Quiet quiet;
    TResult result;
    // CloseExcel is called even after a failed write, and its own failure also fails the export.
    bool failed = !WriteSingleResults(result, picturePath, fileName, workbook, bar);
    if (!result.CloseExcel())
        failed = true;
    // The message appears once, with result.LastError as the cause, whichever step failed.
    if (failed)
        ShowSaveResult(fileName, result.LastError);
    return !failed;
}
