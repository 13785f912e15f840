#include "app/Gathering.h"

#include "analysis/Result.h"
#include "analysis/Sha_main.h"
#include "analysis/Singleresult.h"
#include "settings/Options.h"
#include "settings/Vxutil_core.h"

#include <QComboBox>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

QString FeatureKeyOf(const QString& writtenName)
{
    for (const FeatureKey& f : FeatureTable)
        if (writtenName == QLatin1String(f.WrittenName))
            return QString::fromLatin1(f.Key);
    return writtenName;
}

QString WrittenNameOf(const QString& key)
{
    for (const FeatureKey& f : FeatureTable)
        if (key == QLatin1String(f.Key))
            return QString::fromLatin1(f.WrittenName);
    return key;
}

const std::vector<RecordFeature>& RecordFeatures()
{
    static const std::vector<RecordFeature> features = [] {
        std::vector<RecordFeature> list;
        for (const ResultFeature& f : WrittenFeatures()) {
            // The record keeps the short names of the two features the files spell out.
            list.push_back({FeatureKeyOf(QString::fromLatin1(f.Name)), f.Dimension});
        }
        return list;
    }();
    return features;
}

void AddScaledResult(TResult& record, const QString& name, double value, const ScaleSettings& units)
{
    record.AddDouble(name, value);
    if (!units.WithUnits())
        return;
    const double m = units.Measure;
    double u = value / m;
    if (name == u"Area" || name == u"ObjectArea")
        u = value / (m * m);
    else if (name == u"Density")
        u = value == -1.0 ? -1.0 : value * m * m;   // "no area" stays the sentinel
    record.AddDouble(name + QStringLiteral("Unit"), u);
}

void AddFeatureStatistics(TResult& record, const QString& key, double mean, double sd, double median, bool scaled,
                          bool found, const ScaleSettings& units)
{
    if (!found)
        return;
    record.AddDouble(key + QStringLiteral("Mean"), mean);
    record.AddDouble(key + QStringLiteral("SD"), sd);
    record.AddDouble(key + QStringLiteral("Median"), median);
    if (!scaled || !units.WithUnits())
        return;
    const double d = key == u"Size" ? units.Measure * units.Measure : units.Measure;
    record.AddDouble(key + QStringLiteral("MeanUnit"), mean / d);
    record.AddDouble(key + QStringLiteral("SDUnit"), sd == -1.0 ? -1.0 : sd / d);
    record.AddDouble(key + QStringLiteral("MedianUnit"), median / d);
}

QString RecordDateText(const QDateTime& now)
{
    return DateLocale().toString(now.date(), QLocale::ShortFormat);
}

QString RecordTimeText(const QDateTime& now)
{
    const QLocale locale = DateLocale();
    return locale.toString(now.time(), LongTimeFormat(locale));
}

QString ResultDigest(const TResult& record)
{
    QString joined;
    for (const auto& item : record.Items)
        if (item->Name != u"Date" && item->Name != u"Time")
            joined += item->Text;
    const QByteArray bytes = joined.toUtf8();
    return HashBufferSha(bytes.constData(), int(bytes.size()), 256);
}

namespace {

bool Readable(const QString& fileName)
{
    QFile f(fileName);
    return !fileName.isEmpty() && QFileInfo(fileName).isFile() && f.open(QIODevice::ReadOnly);
}

}  // namespace

QString OptionsDigest(TFormOptions& options)
{
    if (!options.OptionsModified && Readable(options.OptionsFileName))
        return HashFileSha(options.OptionsFileName, 256);
    // The options in force exist only in the dialog: hash a snapshot of them.
    const QString snapshot = TempFileName(QStringLiteral("sSHAtmp"), QStringLiteral("ini"));
    if (snapshot.isEmpty())
        return QString();
    QString digest;
    if (options.SaveOptions(&options, snapshot))
        digest = HashFileSha(snapshot, 256);
    QFile::remove(snapshot);
    return digest;
}

void GatherResultRecord(TResult& record, const GatherInputs& in)
{
    // 1. The prepared entries.
    if (in.FillResultGrids)
        in.FillResultGrids(record);
    else
        record.Clear();
    if (!in.Results)
        return;
    const TSingleResult& r = *in.Results;
    const ScaleSettings& units = in.Units;

    // 2. - 4. File, date and time (taken once by the caller), unit.
    const QFileInfo picture(in.PicturePath);
    record.AddString(QStringLiteral("FileName"), picture.fileName());
    QString folder = in.PicturePath.left(in.PicturePath.size() - picture.fileName().size());
    record.AddString(QStringLiteral("FilePath"), folder);
    record.AddString(QStringLiteral("Date"), RecordDateText(in.Now));
    record.AddString(QStringLiteral("Time"), RecordTimeText(in.Now));
    record.AddString(QStringLiteral("Unit"), units.WithUnits() ? units.UnitEntry : QStringLiteral("px"));

    // 5. Areas and density.
    const double area = r.AnalysedArea;
    const double objectArea = r.GetObjectArea();
    AddScaledResult(record, QStringLiteral("Area"), area, units);
    AddScaledResult(record, QStringLiteral("ObjectArea"), objectArea, units);
    AddScaledResult(record, QStringLiteral("Density"), r.GetDensity(), units);

    // 6. Counts.
    record.AddDouble(QStringLiteral("Count"), r.GetIncludedCount());
    record.AddDouble(QStringLiteral("ManIncl"), r.GetManualInclCount());
    record.AddDouble(QStringLiteral("ManExcl"), r.GetManualExclCount());

    // 7. Porosity and the share of objects at the edge.
    record.AddDouble(QStringLiteral("Porosity"), area != 0 ? objectArea / area : 0.0);
    record.AddDouble(QStringLiteral("EdgePercent"), r.GetEdgePercent());

    // 8. - 9. Digests of the picture file and of the options.
    record.AddString(QStringLiteral("SHAFile"), HashFileSha(in.PicturePath, 256));
    record.AddString(QStringLiteral("SHAOptions"), in.OptionsDigest ? in.OptionsDigest() : QString());

    // 10. The statistics of every feature, in the order of the written files.
    const auto& written = WrittenFeatures();
    const auto& keys = RecordFeatures();
    for (std::size_t i = 0; i < written.size(); ++i) {
        double mean = 0, sd = 0, median = 0;
        const bool found = r.GetStatistics(written[i].Value, &mean, &sd, &median);
        AddFeatureStatistics(record, keys[i].Key, mean, sd, median, keys[i].Dimension != 0, found, units);
    }

    // 11. The digest of the record's own texts (the prepared "SHAResult" is still empty here).
    record.AddString(QStringLiteral("SHAResult"), ResultDigest(record));
}
