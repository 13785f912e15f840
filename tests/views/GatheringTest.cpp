// The gathering of an analysis into the result record: its key order, its values with and without
// units, the cases without objects or area, and the three digests.
#include "tests/views/ViewsFixtures.h"
#include "app/Gathering.h"
#include "analysis/Result.h"
#include "platform/Paths.h"
#include "settings/Options.h"
#include "tests/support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// The record keys of the features in the order of the feature table, and in that of the written files.
const QStringList kTableOrder = {
    "Size", "Perimeter", "DiamFeretMin", "DiamFeretMax", "DiamFeretRatio", "Bright", "Form", "RadiusInnerCircle",
    "RadiusOuterCircle", "RadiiRatio", "CircleDiameterFromArea", "CircleDiameterFromPerimeter",
    "WadellCircularityShapeRatio", "DegreeOfCircularity", "HortonCompactnessFactor", "TickelRatio",
    "PentlandProjectionSphericityRatio", "ModificationRatio", "ExtentRatio", "ConvexityRatio",
    "RugosityCoefficient", "Solidity"};
const QStringList kWrittenOrder = {
    "Size", "Perimeter", "DiamFeretMin", "DiamFeretMax", "DiamFeretRatio", "Bright", "Form", "RadiusInnerCircle",
    "RadiusOuterCircle", "RadiiRatio", "CircleDiameterFromArea", "CircleDiameterFromPerimeter",
    "WadellCircularityShapeRatio", "DegreeOfCircularity", "HortonCompactnessFactor", "TickelRatio",
    "PentlandProjectionSphericityRatio", "ModificationRatio", "ExtentRatio", "RugosityCoefficient",
    "ConvexityRatio", "Solidity"};
const QStringList kDimensioned = {"Size", "Perimeter", "DiamFeretMin", "DiamFeretMax", "RadiusInnerCircle",
                                  "RadiusOuterCircle", "CircleDiameterFromArea", "CircleDiameterFromPerimeter"};

// What the main window's FillResultGrids makes: the prepared entries with empty texts.
void Prepare(TResult& record, const QStringList& checked, bool withUnits)
{
    record.Clear();
    QStringList names = {"FileName", "Date", "Time", "Count", "ManIncl", "ManExcl"};
    names += withUnits ? QStringList{"AreaUnit", "DensityUnit", "ObjectAreaUnit"}
                       : QStringList{"Area", "Density", "ObjectArea"};
    names += {"Porosity", "EdgePercent", "SHAFile", "SHAOptions", "SHAResult"};
    for (const QString& key : kTableOrder)
        if (checked.contains(key)) {
            const QString unit = withUnits && kDimensioned.contains(key) ? "Unit" : "";
            names += {key + "Mean" + unit, key + "SD" + unit};
        }
    for (const QString& n : names)
        record.AddString(n, "");
}

QStringList Keys(const TResult& record)
{
    QStringList keys;
    for (const auto& item : record.Items)
        keys << item->Name;
    return keys;
}

const QDateTime kClock(QDate(2026, 3, 14), QTime(14, 3, 7));

struct Gathering {
    TSingleResult objects;
    TResult record;
    QStringList checked;
    ScaleSettings units;
    QString picture = "/data/pictures/probe.png";
    QDateTime now = kClock;

    void run()
    {
        GatherInputs in;
        in.PicturePath = picture;
        in.Now = now;
        in.Units = units;
        in.Results = &objects;
        in.FillResultGrids = [this](TResult& r) { Prepare(r, checked, units.WithUnits()); };
        in.OptionsDigest = [] { return QStringLiteral("options-digest"); };
        GatherResultRecord(record, in);
    }
};

ScaleSettings Millimetres(double measure)
{
    ScaleSettings s;
    s.UseUnit = true;
    s.Measure = measure;
    s.UnitEntry = QString::fromUtf8("Pixel/mm");
    return s;
}

}  // namespace

TEST(Gathering, KeyOrderWithAndWithoutUnits)
{
    struct Case {
        const char* name;
        bool units;
        QStringList checked;
        QStringList head;   // the prepared entries and the first appended ones
        int count;
    };
    const Case cases[] = {
        {"no units, Size and Bright checked", false, {"Size", "Bright"},
         {"FileName", "Date", "Time", "Count", "ManIncl", "ManExcl", "Area", "Density", "ObjectArea", "Porosity",
          "EdgePercent", "SHAFile", "SHAOptions", "SHAResult", "SizeMean", "SizeSD", "BrightMean", "BrightSD",
          "FilePath", "Unit"},
         82},
        {"units, Size checked", true, {"Size"},
         {"FileName", "Date", "Time", "Count", "ManIncl", "ManExcl", "AreaUnit", "DensityUnit", "ObjectAreaUnit",
          "Porosity", "EdgePercent", "SHAFile", "SHAOptions", "SHAResult", "SizeMeanUnit", "SizeSDUnit", "FilePath",
          "Unit", "Area", "ObjectArea", "Density"},
         109},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gathering g;
        AddObject(g.objects, 4, 40, 2.0);
        AddObject(g.objects, 4, 60, 3.0);
        g.objects.AnalysedArea = 1000;
        g.checked = c.checked;
        if (c.units)
            g.units = Millimetres(2);
        g.run();

        // After the head, feature after feature in the order of the written files, the statistic
        // entries the preparation did not make.
        QStringList expected = c.head;
        for (const QString& key : kWrittenOrder) {
            QStringList names = {key + "Mean", key + "SD", key + "Median"};
            if (c.units && kDimensioned.contains(key))
                names += {key + "MeanUnit", key + "SDUnit", key + "MedianUnit"};
            for (const QString& n : names)
                if (!expected.contains(n))
                    expected << n;
        }
        EXPECT_EQ(expected.size(), c.count);
        EXPECT_EQ(Keys(g.record), expected);
        for (const auto& item : g.record.Items)
            EXPECT_FALSE(item->Text.isEmpty()) << qPrintable(item->Name) << " stays empty";
    }
}

TEST(Gathering, ValuesWithUnits)
{
    const LocaleScope c(QLocale::c());
    Gathering g;
    AddObject(g.objects, 4, 40, 2.0, 4, true);
    AddObject(g.objects, 4, 60, 3.0);
    AddObject(g.objects, 9, 100, 5.0, 8);   // included by hand
    AddObject(g.objects, 8, 500, 9.0);      // excluded by hand
    AddObject(g.objects, 6, 700, 9.0);      // excluded by the analysis
    g.objects.AnalysedArea = 1000;
    g.units = Millimetres(2);
    g.run();
    const TResult& r = g.record;

    EXPECT_EQ(r.GetText("FileName"), "probe.png");
    EXPECT_EQ(r.GetText("FilePath"), "/data/pictures/");
    EXPECT_EQ(r.GetText("Unit"), "Pixel/mm");
    EXPECT_EQ(r.GetDouble("Count"), 3);
    EXPECT_EQ(r.GetDouble("ManIncl"), 1);
    EXPECT_EQ(r.GetDouble("ManExcl"), 1);
    EXPECT_EQ(r.GetDouble("Area"), 1000);
    EXPECT_EQ(r.GetDouble("AreaUnit"), 250);
    EXPECT_EQ(r.GetDouble("ObjectArea"), 200);
    EXPECT_EQ(r.GetDouble("ObjectAreaUnit"), 50);
    EXPECT_DOUBLE_EQ(r.GetDouble("Density"), 0.003);
    EXPECT_DOUBLE_EQ(r.GetDouble("DensityUnit"), 0.012);
    EXPECT_DOUBLE_EQ(r.GetDouble("Porosity"), 0.2);
    EXPECT_NEAR(r.GetDouble("EdgePercent"), 100.0 / 3, 1e-12);

    // Areas by M², lengths by M, the rest as they are; statistics over the measured included objects.
    EXPECT_EQ(r.GetDouble("SizeMean"), 200.0 / 3);
    EXPECT_EQ(r.GetDouble("SizeMeanUnit"), 200.0 / 3 / 4);
    EXPECT_EQ(r.GetDouble("SizeMedianUnit"), 15);
    EXPECT_EQ(r.GetDouble("PerimeterMedian"), 3);
    EXPECT_EQ(r.GetDouble("PerimeterMedianUnit"), 1.5);
    EXPECT_DOUBLE_EQ(r.GetDouble("PerimeterSDUnit"), r.GetDouble("PerimeterSD") / 2);
    EXPECT_EQ(r.GetDouble("FormMedian"), 3);
    EXPECT_FALSE(r.Contains("FormMeanUnit"));
    EXPECT_FALSE(r.Contains("BrightMedianUnit"));
}

TEST(Gathering, NoAreaNoObjectOneObject)
{
    const LocaleScope c(QLocale::c());
    {
        SCOPED_TRACE("an analysed area of 0");
        Gathering g;
        AddObject(g.objects, 4, 40);
        g.units = Millimetres(2);
        g.run();
        EXPECT_EQ(g.record.GetDouble("Porosity"), 0.0);
        EXPECT_EQ(g.record.GetDouble("Density"), -1.0);
        EXPECT_EQ(g.record.GetDouble("DensityUnit"), -1.0) << "the sentinel is not scaled";
    }
    {
        SCOPED_TRACE("no included object");
        Gathering g;
        AddObject(g.objects, 6, 40);
        AddObject(g.objects, 8, 50);
        g.objects.AnalysedArea = 500;
        g.checked = {"Size", "Form"};
        g.run();
        const TResult& r = g.record;
        for (const char* name : {"Count", "ObjectArea", "Porosity", "EdgePercent"})
            EXPECT_EQ(r.GetText(name), "0") << name;
        for (const char* name : {"SizeMean", "SizeSD", "FormMean", "FormSD"}) {
            ASSERT_TRUE(r.Contains(name)) << name;
            EXPECT_EQ(r.GetText(name), "") << name;
        }
        for (const auto& item : r.Items)
            EXPECT_FALSE(item->Name.endsWith("Median") || item->Name.startsWith("Perimeter"))
                << qPrintable(item->Name) << ": a statistic without values";
        EXPECT_EQ(r.GetText("SHAResult").size(), 64);
    }
    {
        SCOPED_TRACE("one object");
        Gathering g;
        AddObject(g.objects, 4, 40, 7.0);
        g.objects.AnalysedArea = 500;
        g.units = Millimetres(2);
        g.run();
        EXPECT_EQ(g.record.GetDouble("SizeSD"), -1.0);
        EXPECT_EQ(g.record.GetDouble("SizeSDUnit"), -1.0);
        EXPECT_EQ(g.record.GetDouble("PerimeterSDUnit"), -1.0);
        EXPECT_EQ(g.record.GetDouble("PerimeterMeanUnit"), 3.5);
    }
}

TEST(Gathering, ScaleNotAboveZeroCountsAsNoUnits)
{
    for (double measure : {0.0, -1.0}) {
        Gathering g;
        AddObject(g.objects, 4, 40);
        g.objects.AnalysedArea = 100;
        g.units = Millimetres(measure);
        g.run();
        EXPECT_EQ(g.record.GetText("Unit"), "px") << measure;
        for (const auto& item : g.record.Items)
            EXPECT_FALSE(item->Name.endsWith("Unit") && item->Name != u"Unit") << qPrintable(item->Name);
    }
}

TEST(Gathering, DateAndTimeFromTheClockWithoutTimeZone)
{
    const LocaleScope de(German());
    Gathering g;
    AddObject(g.objects, 4, 40);
    g.run();
    EXPECT_EQ(g.record.GetText("Date"), "14.03.26");
    EXPECT_EQ(g.record.GetText("Time"), "14:03:07");
}

TEST(Gathering, ResultDigestLeavesOutDateAndTime)
{
    const LocaleScope de(German());
    TestDir dir;
    Gathering first;
    first.picture = dir.write(QString::fromUtf8("Probe ä.png"), "picture bytes");
    AddObject(first.objects, 4, 40, 2.5);
    AddObject(first.objects, 4, 41, 3.25);
    first.objects.AnalysedArea = 700;
    first.checked = {"Size"};
    first.run();

    // An independent SHA-256 over the texts in record order, Date and Time left out, as UTF-8.
    QByteArray joined;
    for (const auto& item : first.record.Items)
        if (item->Name != u"Date" && item->Name != u"Time" && item->Name != u"SHAResult")
            joined += item->Text.toUtf8();
    EXPECT_TRUE(joined.contains("2,875")) << "numbers as the record keeps them";
    EXPECT_TRUE(joined.contains(QString::fromUtf8("Probe ä.png").toUtf8()));
    EXPECT_EQ(first.record.GetText("SHAResult"),
              QString::fromLatin1(QCryptographicHash::hash(joined, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(first.record.GetText("SHAFile"),
              QString::fromLatin1(QCryptographicHash::hash("picture bytes", QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(first.record.GetText("SHAOptions"), "options-digest");

    Gathering later;
    later.picture = first.picture;
    AddObject(later.objects, 4, 40, 2.5);
    AddObject(later.objects, 4, 41, 3.25);
    later.objects.AnalysedArea = 700;
    later.checked = {"Size"};
    later.now = kClock.addDays(400).addSecs(3600);
    later.run();
    EXPECT_NE(later.record.GetText("Time"), first.record.GetText("Time"));
    EXPECT_NE(later.record.GetText("Date"), first.record.GetText("Date"));
    EXPECT_EQ(later.record.GetText("SHAResult"), first.record.GetText("SHAResult"));

    // An empty record hashes zero bytes.
    TResult empty;
    EXPECT_EQ(ResultDigest(empty), QString::fromLatin1(QCryptographicHash::hash("", QCryptographicHash::Sha256).toHex()));
}

TEST(Gathering, OptionsDigestOfFileOrSnapshot)
{
    TestDir dir;
    Paths::SetProgramFolderForTesting(dir.path());
    TFormOptions options;
    const QString sha = [](const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
    }("");
    const auto snapshots = [] {
        return QDir(Paths::PrivateTempFolder()).entryList({"sSHAtmp*"}, QDir::Files);
    };

    // Unchanged options with their file on disk: the digest of that file.
    const QString file = dir.file("mine.ini");
    ASSERT_TRUE(options.SaveOptions(&options, file));
    options.SetOptionsFileName(file);
    options.SetOptionsModified(false);
    const QByteArray bytes = dir.read("mine.ini");
    const QString ofFile = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(OptionsDigest(options), ofFile);

    // Changed options: a snapshot of them, removed afterwards; the same options give the same digest.
    options.EditMedian->setText("7");
    options.SetOptionsModified(true);
    const QString changed = OptionsDigest(options);
    EXPECT_EQ(changed.size(), 64);
    EXPECT_NE(changed, ofFile);
    EXPECT_NE(changed, sha);
    EXPECT_EQ(OptionsDigest(options), changed);
    EXPECT_TRUE(snapshots().isEmpty()) << qPrintable(snapshots().join(", "));

    // Unchanged options whose file cannot be read: a snapshot too, never the digest of nothing.
    options.SetOptionsModified(false);
    options.SetOptionsFileName(dir.file("gone.ini"));
    const QString missing = OptionsDigest(options);
    EXPECT_NE(missing, sha);
    EXPECT_EQ(missing.size(), 64);
    EXPECT_TRUE(snapshots().isEmpty());
    Paths::SetProgramFolderForTesting({});
}
